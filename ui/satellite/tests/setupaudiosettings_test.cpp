// The alternate audio chooser run as a sub-screen over its track list, and
// the aspect, Dolby Digital and language pages storing what the viewer
// selects in the audio/video settings.
#include "ui/satellite/setupaudiosettings.h"

#include <string>

#include "db/config/dbsetupavconfig.h"
#include "input/tuningdata.h"
#include "ui/satellite/tests/satscreenfixture.h"

namespace {

using sattest::Key;
using sattest::Utf8Of;

int32_t gPlaying = -1;
int32_t PlayingStream() { return gPlaying; }
int32_t gReapplied = 0;
void Reapply() { gReapplied++; }

// The pages without their confirmation pause.
class QuickPage : public SetupAudioVideoPage {
 public:
  using SetupAudioVideoPage::SetupAudioVideoPage;

 protected:
  void ConfirmPause() override {}
};

ZelStatus MakeQuickPage(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  const auto kind = row->id == SetupAudioVideoPage::kAspectContextId ? SetupAudioVideoPage::kAspectRatio
                    : row->id == SetupAudioVideoPage::kDolbyContextId ? SetupAudioVideoPage::kDolbyDigital
                                                                       : SetupAudioVideoPage::kAudioLanguage;
  *out = new (pool) QuickPage(row, kind);
  return 0;
}

class AudioSettingsTest : public sattest::SatScreenTest {
 protected:
  void SetUp() override {
    SatScreenTest::SetUp();
    for (int32_t id : {SetupAudioVideoPage::kAspectContextId, SetupAudioVideoPage::kDolbyContextId,
                       SetupAudioVideoPage::kLanguageContextId})
      manager->FindContextStatus(id)->rowM.factory = MakeQuickPage;
    gPlaying = -1;
    gReapplied = 0;
    SetPlayingAudioStreamSource(PlayingStream);
    SetReapplyAudioSettingsHook(Reapply);
  }
  void TearDown() override {
    SetPlayingAudioStreamSource(nullptr);
    SetReapplyAudioSettingsHook(nullptr);
    SatScreenTest::TearDown();
  }
  // count tracks, stream ids 100 + i, English; track 0 labelled "Main".
  ref<AlternateAudioTracksInfo> Tracks(int32_t count) {
    ref<AlternateAudioTracksInfo> t = new (pool) AlternateAudioTracksInfo();
    t->nCountM = count;
    for (int32_t i = 0; i < count; i++) {
      t->aStreamIdM[i] = static_cast<uint16_t>(100 + i);
      t->aStreamTypeM[i] = 0;
      t->aLanguageM[i] = 0x656E67;
      ref<ZelString> label = i == 0 ? ref<ZelString>(new (pool) ZelString("Main")) : nullptr;
      t->serviceLabelsM.Append(label.get());
    }
    return t;
  }
  // Runs the chooser with the keys queued; STANDBY ends a run they leave open.
  ref<ZelCore> Run(AlternateAudioTracksInfo* tracks, std::vector<int32_t> keys) {
    for (int32_t k : keys) manager->Enqueue(Key(k));
    manager->Enqueue(Key(kKeyStandby));
    ref<ZelCore> result = manager->GosubContext(AlternateAudioContext::kContextId, 0, tracks, 60);
    manager->FlushQueue();
    return result;
  }
  AlternateAudioContext* Chooser() {
    ContextStatus* status = manager->FindContextStatus(AlternateAudioContext::kContextId);
    return status ? static_cast<AlternateAudioContext*>(status->screenM.get()) : nullptr;
  }
};

TEST_F(AudioSettingsTest, TheChooserListsTheTracksAndEndsWithTheChosenOrThePlayingOne) {
  gPlaying = 101;
  struct Case {
    std::vector<int32_t> keys;
    int32_t chosen;
  } cases[] = {
      {{kKeySelect}, 1},                    // the playing track is highlighted
      {{kKeyDown, kKeySelect}, 2},          // SELECT takes the highlight
      {{kKeyDown, kKeyRight}, 2},           // RIGHT as SELECT
      {{kKeyDown, kKeyLeft}, 1},            // LEFT never changes the sound
      {{kKeyUp, kKeyClear}, 1},             // nor does CLEAR
  };
  for (const Case& c : cases) {
    ref<AlternateAudioTracksInfo> tracks = Tracks(3);
    ref<ZelCore> result = Run(tracks.get(), c.keys);
    ASSERT_EQ(result.get(), tracks.get());
    EXPECT_EQ(tracks->nSelectedM, c.chosen);
  }
  // The rows: the label, else the numbered wording from 1; the language.
  AlternateAudioContext* chooser = Chooser();
  ASSERT_TRUE(chooser);
  ref<AlternateAudioTracksInfo> tracks = Tracks(3);
  manager->Enqueue(Key(kKeyStandby));
  manager->GosubContext(AlternateAudioContext::kContextId, 0, tracks.get(), 60);
  ListControl* list = chooser->GetTrackList();
  ASSERT_EQ(list->GetItemCount(), 3);
  EXPECT_NE(Row(list, 0).find("Main ("), std::string::npos) << Row(list, 0);
  EXPECT_NE(Row(list, 1).find("Audio track 2 ("), std::string::npos) << Row(list, 1);
  EXPECT_EQ(Row(list, 1).find(RmGetString(0x20241)->Utf8()), std::string::npos);
  EXPECT_NE(Row(list, 2).find("Audio track 3"), std::string::npos);
  manager->FlushQueue();
}

TEST_F(AudioSettingsTest, TheExplanationCountsTheAlternatesAndAnUnknownStreamIsTrackZero) {
  gPlaying = 555;  // matches no track
  ref<AlternateAudioTracksInfo> two = Tracks(2);
  Run(two.get(), {kKeyLeft});
  EXPECT_EQ(two->nSelectedM, 0);
  std::string text = Utf8Of(Chooser()->GetExplanation());
  EXPECT_NE(text.find("has 1 alternate audio track."), std::string::npos) << text;
  gPlaying = -1;
  ref<AlternateAudioTracksInfo> three = Tracks(3);
  Run(three.get(), {kKeyClear});
  EXPECT_EQ(three->nSelectedM, 0);
  text = Utf8Of(Chooser()->GetExplanation());
  EXPECT_NE(text.find("has 2 alternate audio tracks."), std::string::npos) << text;
}

// Without a track list the chooser used to stop the process; now the run
// ends without a result, and the next run works.
TEST_F(AudioSettingsTest, WithoutATrackListTheChooserEndsWithoutAResult) {
  manager->Enqueue(Key(kKeySelect));
  ref<ZelCore> result = manager->GosubContext(AlternateAudioContext::kContextId, 0, nullptr, 60);
  EXPECT_EQ(result.get(), nullptr);
  EXPECT_EQ(Chooser()->GetTracks(), nullptr);
  // Its time-out ends it the same way.
  result = manager->GosubContext(AlternateAudioContext::kContextId, 0, nullptr, 0);
  EXPECT_EQ(result.get(), nullptr);
  ref<AlternateAudioTracksInfo> tracks = Tracks(2);
  EXPECT_EQ(Run(tracks.get(), {kKeyDown, kKeySelect}).get(), tracks.get());
  EXPECT_EQ(tracks->nSelectedM, 1);
}

TEST_F(AudioSettingsTest, EachPageMarksTheStoredValueAndStoresTheSelectedRow) {
  struct Case {
    int32_t id;
    int32_t moves;  // DOWN presses before SELECT
    int32_t (*read)();
    int32_t stored;
    int32_t reapplied;
  } cases[] = {
      {SetupAudioVideoPage::kAspectContextId, 1, GetAspectRatio, 2, 0},
      {SetupAudioVideoPage::kDolbyContextId, 1, FDolbyDigital, 1, 1},
      {SetupAudioVideoPage::kLanguageContextId, 6, GetAudioLanguage, 7, 1},
  };
  ASSERT_EQ(SetAspectRatio(pool, 1), 0);
  ASSERT_EQ(SetDolbyDigital(pool, 0), 0);
  ASSERT_EQ(SetAudioLanguage(pool, 1), 0);
  for (const Case& c : cases) {
    gReapplied = 0;
    auto* page = Go<SetupAudioVideoPage>(c.id);
    ASSERT_TRUE(page) << c.id;
    EXPECT_EQ(page->GetMarkedRow(), 0);
    for (int32_t i = 0; i < c.moves; i++) page->OnKey(kKeyDown);
    EXPECT_EQ(page->GetMenuSelection(), c.moves);
    page->OnKey(kKeySelect);
    EXPECT_EQ(c.read(), c.stored) << c.id;
    EXPECT_EQ(gReapplied, c.reapplied) << c.id;
    // Entered again, the mark is on the new value.
    page = Go<SetupAudioVideoPage>(c.id);
    EXPECT_EQ(page->GetMarkedRow(), c.moves) << c.id;
  }
}

TEST_F(AudioSettingsTest, ThePictureFollowsTheHighlightWithoutStoringAndAStrayValueMarksRowZero) {
  ASSERT_EQ(SetAspectRatio(pool, 1), 0);
  auto* page = Go<SetupAudioVideoPage>(SetupAudioVideoPage::kAspectContextId);
  EXPECT_EQ(page->GetPicture(), 0x1A003Bu);
  page->OnKey(kKeyDown);
  EXPECT_EQ(page->GetPicture(), 0x1A003Cu);
  EXPECT_EQ(GetAspectRatio(), 1);
  page->OnKey(kKeyDown);  // past the end: refused, nothing moves
  EXPECT_EQ(page->GetMenuSelection(), 1);

  // A language outside the eight: row 0 marked, nothing rewritten.
  ASSERT_EQ(SetAudioLanguage(pool, 12), 0);
  const int32_t stored = GetAudioLanguage();
  auto* language = Go<SetupAudioVideoPage>(SetupAudioVideoPage::kLanguageContextId);
  EXPECT_EQ(language->GetMarkedRow(), 0);
  EXPECT_EQ(language->GetMenu()->GetItemCount(), 8);
  EXPECT_EQ(GetAudioLanguage(), stored);
}

}  // namespace
