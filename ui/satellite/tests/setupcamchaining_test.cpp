// The card chaining page against the simulated card: the CopyCard it
// sends, each state's text, sound and way on, and answers that say nothing.
#include "ui/satellite/setupcamchaining.h"

#include "satellite/card/cammsgcard.h"
#include "ui/satellite/tests/cardscreenbox.h"
#include "ui/satellite/tests/shortcardwait.h"

namespace {

using cardui::Bytes;
using cardui::CardMessage;

// Records its sounds: 5 the chained sound, -1 the error sound.
class SoundChaining : public SetupCamChainingContext {
 public:
  using SetupCamChainingContext::SetupCamChainingContext;
  std::vector<int32_t> sounds;

 protected:
  // Key clicks are not this screen's.
  void PlaySound(int32_t effect) override {
    if (effect == 5) sounds.push_back(effect);
  }
  void PlayBonk() override { sounds.push_back(-1); }
};

ZelStatus MakeSoundChaining(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SoundChaining(row);
  return 0;
}

struct ChainingTest : cardui::CardScreenBox {
  void SetUp() override {
    CardScreenBox::SetUp();
    contexts->FindContextStatus(SetupCamChainingContext::kContextId)->rowM.factory = MakeSoundChaining;
  }
  SoundChaining* Open() {
    navigation->ResetTo(2);
    contexts->GotoContext(SetupCamChainingContext::kContextId, 0, nullptr);
    EXPECT_EQ(CurrentId(), SetupCamChainingContext::kContextId);
    return static_cast<SoundChaining*>(Current());
  }
  void CardAnswers(const Bytes& copyStatus) { peer->Answer(kCamCopyCard, copyStatus); }
  static Bytes Status(uint8_t state) { return CardMessage(kCamCopyStatus, 32, 0, {state}); }
  std::string Info(SoundChaining* s) { return Str(ref<ZelString>(const_cast<ZelString*>(s->GetInfoText()))); }
};

TEST_F(ChainingTest, EntryIsSilentAndAChainedCardLeadsToLiveTv) {
  SoundChaining* page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetState(), 2);
  EXPECT_EQ(Info(page), Res(0x220042));
  EXPECT_TRUE(page->sounds.empty());

  CardAnswers(Status(0));
  // Without the log socket the log lines go to the console.
  testing::internal::CaptureStdout();
  page->OnKey(kKeySelect);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("Vismora"), std::string::npos);
  EXPECT_NE(console.find("Cam Chaining Status = 0"), std::string::npos);
  auto sent = Sent(kCamCopyCard);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_GE(sent[0].message.size(), 13u);
  EXPECT_EQ(sent[0].message[12], 0);
  EXPECT_EQ(page->GetState(), 0);
  EXPECT_EQ(Info(page), Res(0x220049));
  EXPECT_EQ(page->sounds, std::vector<int32_t>{5});

  page->OnKey(kKeySelect);
  EXPECT_EQ(CurrentId(), kContextLiveTv);
  EXPECT_EQ(navigation->GetCurrentItem(), 2);
  EXPECT_EQ(Sent(kCamCopyCard).size(), 1u);  // leaving sends nothing more
}

TEST_F(ChainingTest, EachStateShowsItsTextAndSoundAndDecidesTheNextSelect) {
  struct Case {
    Bytes answer;
    int32_t state;
    RmId text;
    int32_t sound;  // 0 none
    bool chainsAgain;
  } cases[] = {
      {Status(1), 1, 0x220043, 0, true},   {Status(3), 3, 0x220046, -1, false},
      {Status(5), 5, 0x220047, -1, false}, {Status(6), 6, 0x220048, -1, true},
      {Status(7), 7, 0x220044, 0, true},   {Status(8), 8, 0x220045, -1, true},
      {Status(9), 9, 0x220044, -1, true},  {Status(200), 10, 0x220047, -1, false},
      // A bare header and an answer of another kind say nothing: no answer.
      {CardMessage(kCamCopyStatus, 12, 0), 4, 0x220047, -1, false},
      {CardMessage(kCamSetCamConfig, 32, 0, {0}), 4, 0x220047, -1, false},
  };
  for (const Case& c : cases) {
    SoundChaining* page = Open();
    ASSERT_NE(page, nullptr);
    CardAnswers(c.answer);
    page->sounds.clear();
    page->OnKey(kKeySelect);
    EXPECT_EQ(page->GetState(), c.state) << c.state;
    EXPECT_EQ(Info(page), Res(c.text)) << c.state;
    EXPECT_EQ(page->sounds, c.sound ? std::vector<int32_t>{c.sound} : std::vector<int32_t>{}) << c.state;
    const size_t before = Sent(kCamCopyCard).size();
    CardAnswers(Status(2));
    page->OnKey(kKeySelect);
    EXPECT_EQ(Sent(kCamCopyCard).size(), before + (c.chainsAgain ? 1 : 0)) << c.state;
    EXPECT_EQ(CurrentId(), c.chainsAgain ? SetupCamChainingContext::kContextId : kContextLiveTv) << c.state;
  }
}

TEST_F(ChainingTest, TheScreenHoldsTheViewerAndWorksWithoutACard) {
  SoundChaining* page = Open();
  ASSERT_NE(page, nullptr);
  for (int32_t key : {kKeyLeft, kKeyGuide, kKeyLiveTv, kKeyKelu}) page->OnKey(key);
  EXPECT_EQ(page->sounds, (std::vector<int32_t>{-1, -1, -1, -1}));
  EXPECT_EQ(CurrentId(), SetupCamChainingContext::kContextId);
  EXPECT_EQ(page->FAllowLiveTvTimeout(), 0);
  EXPECT_EQ(page->FAllowStandby(), 0);

  SetCamGlobalsCam(nullptr);
  page->sounds.clear();
  page->OnKey(kKeySelect);
  EXPECT_EQ(page->GetState(), 2);
  EXPECT_EQ(Info(page), Res(0x220042));
  EXPECT_TRUE(Sent(kCamCopyCard).empty());
}

TEST_F(ChainingTest, ASilentCardCountsAsNoAnswer) {
  SoundChaining* page = Open();
  ASSERT_NE(page, nullptr);
  cardui::ShortCardWait quick;
  peer->SetSilent(true);
  page->OnKey(kKeySelect);
  EXPECT_EQ(page->GetState(), SetupCamChainingContext::kStateNoAnswer);
  EXPECT_EQ(Info(page), Res(0x220047));
  EXPECT_EQ(page->sounds, std::vector<int32_t>{-1});
}

}  // namespace
