// The card's own menus against the simulated card: the entry-point
// exchange, each display request acknowledged and answered under its
// cookie with the viewer's choice, the bounds on what the card asks to
// show, a request that comes while a dialog is open, and leaving.
#include "ui/satellite/dynamiccammenus.h"

#include <cstring>

#include "ui/satellite/tests/cardscreenbox.h"

namespace {

using cardui::Bytes;
using cardui::CardMessage;

class SoundMenus : public DynamicCamMenusContext {
 public:
  using DynamicCamMenusContext::DynamicCamMenusContext;
  int32_t bonks = 0;

 protected:
  void PlayBonk() override { bonks++; }
};

ZelStatus MakeSoundMenus(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SoundMenus(row);
  return 0;
}

void Put(Bytes* payload, size_t at, const std::string& text) { std::copy(text.begin(), text.end(), payload->begin() + at); }

struct MenusTest : cardui::CardScreenBox {
  static constexpr int32_t kItemCardMenu = 144;
  void SetUp() override {
    CardScreenBox::SetUp();
    contexts->FindContextStatus(DynamicCamMenusContext::kContextId)->rowM.factory = MakeSoundMenus;
  }
  // The menu screen from the central menu, the card answering the
  // entry-point request with answer.
  SoundMenus* Open(const Bytes& answer) {
    navigation->ResetTo(2);
    peer->Answer(kCamCaMenuEntryPoint, answer);
    navigation->GotoMenuItem(kItemCardMenu, nullptr);
    if (CurrentId() != DynamicCamMenusContext::kContextId) return nullptr;
    return static_cast<SoundMenus*>(Current());
  }
  SoundMenus* OpenAccepted() { return Open(CardMessage(kCamCaMenuEntryPointResponse, 32, 0, {0})); }
  static Bytes Menu(uint32_t cookie, uint8_t count) {
    Bytes payload(kCaMenuRecordBytes, 0);
    payload[1] = count;
    Put(&payload, 2, "Card menu");
    for (int32_t i = 0; i < 8; i++) {
      Put(&payload, 38 + 120 * i, "Item " + std::to_string(i));
      Put(&payload, 79 + 120 * i, "About item " + std::to_string(i));
    }
    return CardMessage(kCamCaDisplayMenu, 12 + kCaMenuRecordBytes, cookie, payload);
  }
  static Bytes DialogBox(uint32_t cookie, uint8_t count) {
    Bytes payload(kCaDialogRecordBytes, 0);
    payload[1] = count;
    for (int32_t i = 0; i < 4; i++) Put(&payload, 2 + 7 * i, "Ch " + std::to_string(i));
    Put(&payload, 30, "Question");
    Put(&payload, 63, "Are you sure?");
    return CardMessage(kCamDisplayCaDialogBox, 12 + kCaDialogRecordBytes, cookie, payload);
  }
  static Bytes Entry(uint32_t cookie, uint8_t digits) {
    Bytes payload(kCaTextEntryRecordBytes, 0);
    payload[1] = digits;
    Put(&payload, 3, "PIN");
    Put(&payload, 14, "Enter your PIN");
    Put(&payload, 45, "Four digits");
    return CardMessage(kCamDisplayCaTextEntry, 12 + kCaTextEntryRecordBytes, cookie, payload);
  }
  // The last message the box sent with the command: its cookie and byte 12.
  std::pair<uint32_t, uint8_t> Last(uint16_t command) {
    EXPECT_TRUE(WaitSent(command)) << std::hex << command;
    auto sent = Sent(command);
    if (sent.empty() || sent.back().message.size() < 13) return {0, 0};
    return {sent.back().Cookie(), sent.back().message[12]};
  }
  std::string EnteredText() {
    EXPECT_TRUE(WaitSent(kCamCaTextEntryDone));
    auto sent = Sent(kCamCaTextEntryDone);
    if (sent.empty() || sent.back().message.size() < 23) return "<none>";
    return std::string(reinterpret_cast<const char*>(&sent.back().message[12]));
  }
};

TEST_F(MenusTest, AMenuShowsAtMostEightItemsAndAnswersTheChosenIndexUnderItsCookie) {
  SoundMenus* page = OpenAccepted();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Sent(kCamCaMenuEntryPoint).size(), 1u);
  EvtEvent menu = Incoming(Menu(0x4411, 12));
  // Down past the end stays on the last of the eight.
  Keys({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeySelect});
  page->OnCardMessage(menu);
  EXPECT_EQ(Last(kCamCaDisplayMenuResponse), std::make_pair(0x4411u, uint8_t{0}));
  EXPECT_EQ(Last(kCamCaSelectionDone), std::make_pair(0x4411u, uint8_t{7}));
  ASSERT_FALSE(dialogs->shown.empty());
  EXPECT_NE(dialogs->shown.back().find("Item 7"), std::string::npos);
  EXPECT_EQ(dialogs->helps.back(), "About item 7");  // the item's explanatory text
  EXPECT_EQ(page->FDialogRunning(), 0);

  EvtEvent box = Incoming(DialogBox(0x4412, 6));
  Keys({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeySelect});
  page->OnCardMessage(box);
  EXPECT_EQ(Last(kCamDisplayCaDialogBoxResponse), std::make_pair(0x4412u, uint8_t{0}));
  EXPECT_EQ(Last(kCamCaDialogDone), std::make_pair(0x4412u, uint8_t{3}));
  EXPECT_EQ(dialogs->helps.back(), "");  // a dialog box's choices have none
}

TEST_F(MenusTest, ANumberEntryIsPaddedToItsDigitsAndACancelSendsAnEmptyText) {
  SoundMenus* page = OpenAccepted();
  ASSERT_NE(page, nullptr);
  EvtEvent entry = Incoming(Entry(0x5501, 4));
  Keys({kKeyNum0, kKeyNum0, kKeyNum0 + 4, kKeyNum0 + 2, kKeySelect});
  page->OnCardMessage(entry);
  EXPECT_EQ(Last(kCamDisplayCaTextEntryResponse), std::make_pair(0x5501u, uint8_t{0}));
  EXPECT_EQ(EnteredText(), "0042");
  EXPECT_EQ(dialogs->entryLabel, "PIN");
  EXPECT_EQ(Last(kCamCaTextEntryDone).first, 0x5501u);

  // The card asks for more digits than fit: ten at most.
  EvtEvent wide = Incoming(Entry(0x5502, 14));
  Keys({kKeyNum0 + 1, kKeyNum0 + 2, kKeyNum0 + 3, kKeyNum0 + 4, kKeyNum0 + 5, kKeyNum0 + 6, kKeyNum0 + 7,
        kKeyNum0 + 8, kKeyNum0 + 9, kKeyNum0 + 1, kKeyNum0 + 2, kKeySelect});
  page->OnCardMessage(wide);
  const std::string ten = EnteredText();
  EXPECT_LE(ten.size(), 10u) << ten;

  const size_t before = Sent(kCamCaTextEntryDone).size();
  EvtEvent cancelled = Incoming(Entry(0x5503, 4));
  Keys({kKeyLeft});
  page->OnCardMessage(cancelled);
  ASSERT_TRUE(WaitSent(kCamCaTextEntryDone, before + 1));
  EXPECT_EQ(EnteredText(), "");
}

// A request that comes while a dialog is open must not take over the open
// dialog's cookie: its answers still go under the request it belongs to.
TEST_F(MenusTest, ARequestDuringADialogIsDroppedAndTheOpenOneKeepsItsCookie) {
  SoundMenus* page = OpenAccepted();
  ASSERT_NE(page, nullptr);
  EvtEvent first = Incoming(Menu(0x6601, 3));
  EvtEvent second = Incoming(DialogBox(0x6602, 2));
  contexts->Enqueue(second);
  Keys({kKeyDown, kKeySelect});
  page->OnCardMessage(first);
  EXPECT_EQ(Last(kCamCaSelectionDone), std::make_pair(0x6601u, uint8_t{1}));
  EXPECT_EQ(page->GetCookie(), 0x6601u);
  for (auto& r : Sent(kCamDisplayCaDialogBoxResponse)) EXPECT_NE(r.Cookie(), 0x6602u);
  EXPECT_TRUE(Sent(kCamCaDialogDone).empty());
}

TEST_F(MenusTest, TheCardsExitTakesTheViewerBackAndTheCardIsTold) {
  SoundMenus* page = OpenAccepted();
  ASSERT_NE(page, nullptr);
  for (int32_t key : {kKeyLeft, kKeyRight, kKeySelect, kKeyGuide, kKeyLiveTv, kKeyKelu}) page->OnKey(key);
  EXPECT_EQ(page->bonks, 6);
  EXPECT_EQ(CurrentId(), DynamicCamMenusContext::kContextId);
  EXPECT_EQ(page->FAllowLiveTvTimeout(), 0);
  EXPECT_EQ(page->FAllowStandby(), 0);
  EXPECT_TRUE(Sent(kCamCaMenuClosed).empty());
  page->OnCardMessage(Incoming(CardMessage(kCamCaPlainMessage, 32, 0x7701)));
  EXPECT_EQ(CurrentId(), kContextMainMenu);
  EXPECT_TRUE(WaitSent(kCamCaMenuClosed));
}

TEST_F(MenusTest, ARefusedShortOrForeignEntryAnswerGoesStraightBack) {
  const Bytes answers[] = {CardMessage(kCamCaMenuEntryPointResponse, 32, 0, {1}),
                           CardMessage(kCamCaMenuEntryPointResponse, 12, 0),
                           CardMessage(kCamCopyStatus, 32, 0, {0})};
  for (const Bytes& answer : answers) {
    EXPECT_EQ(Open(answer), nullptr);
    EXPECT_EQ(CurrentId(), kContextMainMenu);
  }
  SetCamGlobalsCam(nullptr);
  const size_t asked = Sent(kCamCaMenuEntryPoint).size();
  EXPECT_EQ(OpenAccepted(), nullptr);
  EXPECT_EQ(Sent(kCamCaMenuEntryPoint).size(), asked);
}

}  // namespace
