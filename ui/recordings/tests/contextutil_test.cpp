// The shared dialogs on a real context manager and dialog loop: what each
// shows and answers for keys and time-outs, the unlock dialog against the
// user broker's real lock code, the showing event's bytes, the status line
// and the VBR settings of the stored signal sources.
#include "ui/recordings/contextutil.h"

#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/config/dbsetupphoneconfig.h"
#include "db/config/dbsetuputil.h"
#include "db/config/dbvxstateutil.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/tvdbutil.h"
#include "db/schema/dbsignalsource.h"
#include "graphics/osdregion.h"
#include "pvr/scheduler/sourceutil.h"
#include "ui/framework/ratingslimits.h"
#include "ui/framework/uitextbuild.h"
#include "ui/recordings/tests/recfixture.h"

namespace {

constexpr int32_t kDay = 11386;

class ContextUtilTest : public rectest::RecBox {
 protected:
  // The fetch needs a job, but the reference outlives it, so tests can hand the recording to a
  // dialog afterwards.
  ref<DbRecording> Recording() {
    const DbObjId station = LineupStation("KAAA", 5);
    const DbObjId id = NewRecording(6, NewProgram(0, -1), station, kDay, 3600, 1800, 0);
    ref<DbRecording> r;
    EXPECT_EQ(InJob([&]() { return DbRecordingBase::Fetch(id, &r); }), 0);
    return r;
  }
  // Falls back to an empty dialog when none was shown, because back() on an empty vector is
  // undefined; the expectation then fails in the normal way. The reference points into the list,
  // so use it before another dialog is added.
  const rectest::ShownDialog& Last() {
    static const rectest::ShownDialog none;
    return dialogs->shown.empty() ? none : dialogs->shown.back();
  }
  // Appends the digits and a SELECT without clearing the list, so three calls with "9999" leave 15
  // keys. The digits must be '0' to '9', as they are turned into keys by their distance from '0'.
  static void Code(std::vector<int32_t>* keys, const char* digits) {
    for (const char* c = digits; *c; c++) keys->push_back(kKeyNum0 + (*c - '0'));
    keys->push_back(kKeySelect);
  }
  // An empty list presses nothing, which is how a case lets its dialog time out.
  void Press(const std::vector<int32_t>& keys) {
    for (int32_t k : keys) Keys({k});
  }
};

TEST_F(ContextUtilTest, InternalErrorDialogsShowTheirTextsAndNeedAScreen) {
  // Queued before the call, since the dialog runs to its end inside it.
  Keys({kKeySelect});
  RunInternalErrorDialog(pool, nullptr, 0x30001);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_TRUE(Last().Has("An internal error occurred:\n\n<No Information Available>")) << Last().dump;
  EXPECT_TRUE(Last().Has(rectest::RecBox::Res(kRmInternalErrorTitle)));
  EXPECT_TRUE(LoggedText("RunInternalErrorDialog: <No Information Available> ("));

  Keys({kKeySelect});
  InternalErrorFromScheduler(pool, "CreateExplicitSelection returned err x.");
  ASSERT_EQ(dialogs->shown.size(), 2u);
  EXPECT_TRUE(Last().Has(UiFormatRes(kRmSchedulerErrorText, {"CreateExplicitSelection returned err x."})));

  // A null message is only logged. The count of shown dialogs, checked at the end of the test,
  // stays at 2.
  InternalErrorFromScheduler(pool, nullptr);
  EXPECT_TRUE(LoggedText("InternalErrorFromScheduler: NULL pMessageStr"));
  // Without a current screen nothing is shown.
  GetUiLibGlobals()->SetContextManager(nullptr);
  RunInternalErrorDialog(pool, "m", 0);
  InternalErrorFromScheduler(pool, "m");
  // Put back before the checks, so that the rest of the test and the fixture's teardown have the
  // context manager again.
  GetUiLibGlobals()->SetContextManager(contexts.get());
  EXPECT_EQ(dialogs->shown.size(), 2u);
  const std::vector<std::string> logged = Logged();
  int32_t noScreen = 0;
  for (const std::string& r : logged) noScreen += r.find("NULL active context") != std::string::npos;
  // One line from each of the two calls made while there was no context manager.
  EXPECT_EQ(noScreen, 2);
}

TEST_F(ContextUtilTest, ConfirmationsAnswerTheFirstChoiceOnly) {
  ref<DbRecording> r = Recording();
  struct Case {
    std::vector<int32_t> keys;
    int32_t want;
  } cases[] = {
      {{kKeySelect}, 1},
      {{kKeyDown, kKeySelect}, 0},
      {{}, 0},  // time-out
  };
  for (const Case& c : cases) {
    // The keys are queued again for the second dialog below, because the first one has used them
    // up.
    Press(c.keys);
    EXPECT_EQ(ContextUtil::ConfirmDeleteRecording(pool, r.get(), 1, 1), c.want);
    EXPECT_TRUE(Last().Has("Show")) << Last().dump;
    EXPECT_TRUE(Last().Has(rectest::RecBox::Res(0x110059)));
    Press(c.keys);
    EXPECT_EQ(ContextUtil::ConfirmCancelRecording(pool, r.get(), 1), c.want);
    EXPECT_TRUE(Last().Has(rectest::RecBox::Res(0x11005D))) << Last().dump;
  }
  Keys({kKeySelect});
  // The last argument decides on text 0x110059: it was 1 in the loop, where the text appeared, and
  // is 0 here.
  ContextUtil::ConfirmDeleteRecording(pool, r.get(), 1, 0);
  EXPECT_FALSE(Last().Has(rectest::RecBox::Res(0x110059)));
}

TEST_F(ContextUtilTest, DisplacedRecordingStartsOnItsLastChoiceAndTimesOutThere) {
  const DbObjId station = LineupStation("KAAA", 5);
  const DbObjId program = NewProgram(0, -1);
  NewRecording(6, program, station, kDay, 3600, 1800, 0);
  NewRecording(6, program, station, kDay, 7200, 1800, 0);
  // The items are gathered in an array that lives outside the job, because the list and its
  // iterator are gone when the job ends.
  ZelCoreArray items(pool, kOwnerZel);
  ASSERT_EQ(InJob([&]() -> ZelStatus {
              ref<DbRecordingList> list;
              if (ZelStatus s = TvGetRecordingList(&list)) return s;
              for (ref<DbRecordingList::Iterator> it = list->CreateIterator(); it->FValid(); it->Next())
                items.Append(it->GetItem().get());
              return kZelOk;
            }),
            0);
  ASSERT_EQ(items.Count(), 2);
  auto* a = static_cast<DbRecordingListItem*>(items.Get(0).get());
  auto* b = static_cast<DbRecordingListItem*>(items.Get(1).get());
  // No key is queued, so this is the time-out, and it answers 2, the index of the last choice.
  EXPECT_EQ(ContextUtil::DisplacedRecordingDialog(pool, 0, 1, a, b), 2);
  EXPECT_TRUE(Last().Has(rectest::RecBox::Res(0x20145))) << Last().dump;
  EXPECT_TRUE(Last().Has(rectest::RecBox::Res(0x2014C)));
  EXPECT_TRUE(Last().Has("\nby:\n\t<15>Show")) << Last().dump;
  // Time-out above; SELECT takes the highlight, which starts on the last choice.
  Keys({kKeySelect});
  EXPECT_EQ(ContextUtil::DisplacedRecordingDialog(pool, 0, 0, a, b), 2);
  EXPECT_TRUE(Last().Has(rectest::RecBox::Res(0x2014B)));
  EXPECT_FALSE(Last().Has("by:"));
  // The highlight starts on choice 2, so two steps up reach choice 0. This call also shows that
  // the dialog works without a second item.
  Keys({kKeyUp, kKeyUp, kKeySelect});
  EXPECT_EQ(ContextUtil::DisplacedRecordingDialog(pool, 0, 2, a, nullptr), 0);
}

TEST_F(ContextUtilTest, UnlockWithoutACodeAsksNothing) {
  EXPECT_EQ(ContextUtil::RunUnlockDialog(pool, nullptr, 1, 0), 1);
  EXPECT_EQ(ContextUtil::UnlockForLock(pool, 1, nullptr), 1);
  EXPECT_TRUE(dialogs->shown.empty());
  // Kind 0 never asks and never lets the viewer on.
  SetLockCode("1234");
  // A lock code is set by now, so the 0 comes from the kind and not from the code being absent as
  // in the calls above.
  EXPECT_EQ(ContextUtil::UnlockForLock(pool, 0, nullptr), 0);
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(ContextUtilTest, WrongCodesKeepTheDialogWithTheRetryTextsAndCancelChangesNothing) {
  SetLockCode("1234");
  const int32_t before = GetLocksState();
  std::vector<int32_t> keys;
  for (int32_t i = 0; i < 3; i++) Code(&keys, "9999");
  Press(keys);
  EXPECT_EQ(ContextUtil::RunUnlockDialog(pool, nullptr, 1, 0), 0);
  // The first prompt, then one retry dialog for each of the three wrong codes. The fourth finds no
  // keys left and times out, which gives the 0. The assertion also guards the indexes used below.
  ASSERT_EQ(dialogs->shown.size(), 4u);
  EXPECT_TRUE(dialogs->shown[0].Has(rectest::RecBox::Res(kRmUnlockTitle)));
  EXPECT_TRUE(dialogs->shown[0].Has(rectest::RecBox::Res(kRmUnlockPrompt)));
  for (size_t i = 1; i < 4; i++) {
    EXPECT_TRUE(dialogs->shown[i].Has(rectest::RecBox::Res(kRmUnlockRetryTitle))) << i;
    EXPECT_TRUE(dialogs->shown[i].Has(rectest::RecBox::Res(kRmUnlockRetryText))) << i;
  }
  EXPECT_EQ(GetLocksState(), before);
}

TEST_F(ContextUtilTest, ARightCodeUnlocksExceptForTheLocksOwnKind) {
  SetLockCode("1234");
  SetLocksState(1);
  struct Case {
    int32_t kind;
    RmId text;
    int32_t wantState;
  } cases[] = {
      {2, 0x20107, 1},  // asked with the dialog flags 1, never unlocks
      {1, 0x20106, 2},
      {7, 0x2010C, 2},
      {12, kRmUnlockPrompt, 2},
  };
  for (const Case& c : cases) {
    // The case before may have left the state at 2, which would hide a code that no longer
    // unlocks.
    SetLocksState(1);
    std::vector<int32_t> keys;
    Code(&keys, "1234");
    Press(keys);
    // A right code answers 1 for every kind in the table, even for kind 2. Only the state tells
    // whether the locks were really opened.
    EXPECT_EQ(ContextUtil::UnlockForLock(pool, c.kind, nullptr), 1) << c.kind;
    EXPECT_EQ(GetLocksState(), c.wantState) << c.kind;
    EXPECT_TRUE(Last().Has(rectest::RecBox::Res(c.text))) << c.kind << Last().dump;
  }
}

TEST_F(ContextUtilTest, DemoModeAsksEvenWithoutACodeAndTakesAnyCode) {
  ASSERT_EQ(SetFDemoMode(pool, 1), 0);
  std::vector<int32_t> keys;
  Code(&keys, "0000");
  Press(keys);
  EXPECT_EQ(ContextUtil::RunUnlockDialog(pool, nullptr, 1, 0), 1);
  // This test sets no lock code, yet the dialog opens. A single one means that "0000" was taken at
  // the first try, as a wrong code would bring up a retry.
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_TRUE(Last().Has(rectest::RecBox::Res(kRmUnlockDemoHint))) << Last().dump;
  EXPECT_EQ(GetLocksState(), 2);
  // Demo mode is switched off again so that it does not outlast the test.
  ASSERT_EQ(SetFDemoMode(pool, 0), 0);
}

TEST_F(ContextUtilTest, RatingLocksNameTheRatingInTheirMessage) {
  SetLockCode("1234");
  ref<RatingsLimits> result = new (pool) RatingsLimits();
  result->fMpaaExceededM = 1;
  result->nMpaaLimitM = 4;  // R
  // Both kinds build their message from the same limits, so both must name the rating and leave no
  // "%s" behind.
  for (int32_t kind : {4, 9}) {
    std::vector<int32_t> keys;
    Code(&keys, "1234");
    Press(keys);
    EXPECT_EQ(ContextUtil::UnlockForLock(pool, kind, result.get()), 1);
    EXPECT_TRUE(Last().Has("rated [R]")) << Last().dump;
    EXPECT_FALSE(Last().Has("%s"));
  }
}

TEST_F(ContextUtilTest, LockMessageAddsThePromptAndTheRelockHint) {
  EXPECT_EQ(UiText(ContextUtil::BuildLockMessage(pool, 0x20106, 0, 0).get()), rectest::RecBox::Res(0x20106));
  // The hint depends on the relock setting, so the test reads the setting instead of assuming its
  // value.
  const std::string hint = GetAutoRelock() ? rectest::RecBox::Res(0x20105) : rectest::RecBox::Res(0x20104);
  EXPECT_EQ(UiText(ContextUtil::BuildLockMessage(pool, 0x20106, 1, 1).get()),
            rectest::RecBox::Res(0x20106) + rectest::RecBox::Res(kRmUnlockPrompt) + hint);
}

TEST_F(ContextUtilTest, ShowingEventCarriesTheLocalStartStationAndProgramId) {
  const DbObjId station = LineupStation("KAAA", 5);
  const DbObjId program = NewProgram(0, -1);
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbProgram> p;
              if (ZelStatus s = DbProgram::Fetch(program, &p)) return s;
              p->SetTmsId(Text("EP0000001234").get());
              return kZelOk;
            }),
            0);
  const uint64_t packed = TvDbUtil::PackTmsId("EP0000001234");
  // If the upper half were 0, the comparison at byte 20 could not tell a written value from bytes
  // left at zero.
  ASSERT_NE(packed >> 32, 0u);
  const DbObjId id = NewRecording(6, program, station, kDay, 3600, 1800, 0);
  ref<DbShowing> showing;
  ASSERT_EQ(InJob([&]() -> ZelStatus {
              ref<DbRecording> r;
              if (ZelStatus s = DbRecordingBase::Fetch(id, &r)) return s;
              return r->GetShowingObject(&showing);
            }),
            0);
  // Without a showing or without a context nothing may be logged; the check for an empty sink
  // covers both calls at once.
  ContextUtil::LogShowingEvent(3, showing.get(), nullptr);
  ContextUtil::LogShowingEvent(3, nullptr, contexts->GetCurrentContext());
  EXPECT_TRUE(sink->With(kShowingEventWord).empty());
  ContextUtil::LogShowingEvent(3, showing.get(), contexts->GetCurrentContext());
  const std::vector<EvtEvent> events = sink->With(kShowingEventWord);
  ASSERT_EQ(events.size(), 1u);
  const uint8_t* b = events[0].Bytes();
  // Reads four bytes with the highest first: 00 0C 00 2D gives 0x000C002D. The casts come before
  // the shifts so that a byte of 0x80 or more does not run into the sign bit.
  auto word = [&](int at) { return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]; };
  EXPECT_EQ(word(0), 0x000C002Du);
  EXPECT_EQ(b[4], 3);
  ZelTime start;
  showing->GetStartTime(&start);
  // The event carries the start in local time, cut down from nanoseconds to whole seconds.
  EXPECT_EQ(word(8), static_cast<uint32_t>(TvToLocal(start).Value() / ZelTime::kNsPerSec));
  EXPECT_EQ(word(12), station.idFile);
  EXPECT_EQ(word(20), static_cast<uint32_t>(packed >> 32));
  EXPECT_EQ(word(24), static_cast<uint32_t>(packed));
  // Together with the fields above, this accounts for all 32 bytes from 0 to 31.
  for (int at : {5, 6, 7, 16, 17, 18, 19, 28, 29, 30, 31}) EXPECT_EQ(b[at], 0) << at;
}

TEST_F(ContextUtilTest, StatusLineDrawsInItsBoxAndPutsTheRampBack) {
  screen = new (pool) VxOsdScreen();
  ref<VxOsdRegion> region = screen->CreateRegion(100, 400, 600, 80);
  ASSERT_TRUE(region);
  ref<ZelString> text = new (pool) ZelString("Recording saved");
  ContextUtil::DrawStatusLine(pool, region.get(), screen.get(), text.get());
  // Drawing may change the region's current ramp, and later drawing would inherit it, so it must
  // be back at 0.
  EXPECT_EQ(region->GetOsdRegion()->GetCurrentRamp(), 0);
  int32_t inside = 0, outside = 0;
  for (int32_t y = 0; y < 80; y++)
    for (int32_t x = 0; x < 600; x++) {
      if (region->GetOsdRegion()->GetPixel(x, y) == 0) continue;
      // The box starts at 49, 23 within the region, and its right and lower edges are exclusive.
      const bool in = x >= 49 && x < 49 + kStatusLineWidth && y >= 23 && y < 23 + kStatusLineHeight;
      (in ? inside : outside)++;
    }
  // Without this, a call that draws nothing would pass the check for stray pixels.
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0);
}

TEST_F(ContextUtilTest, RestartingTheSetUpVideoAuthorisesTollFreeUnlessItIsThree) {
  for (int32_t before : {0, 2, 3}) {
    // The value 3 is the one that must survive; 0 and 2 both have to become 1.
    ASSERT_EQ(SetTollFreeAuth(pool, before), 0);
    ContextUtil::RestartSetupVideo(pool);
    EXPECT_EQ(GetAuthTollFree(), before == 3 ? 3 : 1) << before;
  }
}

TEST_F(ContextUtilTest, VbrFollowsEachSourcesSignalType) {
  const int32_t types[] = {1, 2, 4, 5};
  for (int32_t i = 0; i < 4; i++) ASSERT_EQ(CreateSignalSource(pool, types[i], 0, -1, -1), 0);
  // The box may already have sources, and the four new ones are taken to be the last. With one
  // there before, the count is 5 and base is 1.
  const int32_t base = GetNumSignalSources(pool) - 4;
  ASSERT_GE(base, 0);
  // No type sets 7 itself, so a 7 found afterwards means that the setting was left alone, as is
  // expected for type 4.
  for (int32_t i = 0; i < 4; i++) ASSERT_EQ(SetVBRSetting(pool, base + i, 7), 0);
  ContextUtil::ApplyVbrSettings(pool);
  const int32_t want[] = {0, 1, 7, 1};
  for (int32_t i = 0; i < 4; i++) {
    int32_t value = -1;
    ASSERT_EQ(InJob([&]() -> ZelStatus {
                ref<DbSignalSource> source;
                if (ZelStatus s = GetSignalSourceNoRetry(base + i, &source)) return s;
                // A source without the attribute reads as -1, so it cannot pass for the 0 expected
                // of type 1.
                value = source->HasVariableBitrate() ? source->GetVariableBitrate() : -1;
                return kZelOk;
              }),
              0);
    EXPECT_EQ(value, want[i]) << "type " << types[i];
  }
}

}  // namespace
