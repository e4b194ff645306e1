// Manual recording: default times from the virtual clock, the field steps,
// the stop that follows the start, the date's bounds, the checks of SELECT
// with their dialogs, the confirmation's default, the limits' lock kinds and
// the made-up channel of a number outside the lineup.
#include "ui/recordings/manualrecordingcontext.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "graphics/osddrawlist.h"
#include "graphics/vxosdscreen.h"
#include "platform/clock.h"
#include "platform/kelupath.h"
#include "runtime/hwcap.h"
#include "testing/kelutest.h"
#include "pvr/recorder/pvrglobals.h"
#include "ui/framework/userbroker.h"
#include "db/schema/dbshowing.h"
#include "pvr/scheduler/repeatingmanual.h"
#include "ui/framework/ratingslimits.h"
#include "ui/recordings/conflictmanager.h"
#include "ui/recordings/contextutil.h"
#include "ui/recordings/tests/recordingsfixture.h"

namespace {

constexpr uint32_t kSaturday = 20001;  // day numbers count from a Thursday

class ProbeManual : public ManualRecordingContext {
 public:
  explicit ProbeManual(const ContextRow* row) : ManualRecordingContext(row) {}
  int32_t ProposeSpecifiedShowing() override {
    once++;
    return 0;
  }
  int32_t ProposeManualEpisodia() override {
    repeating++;
    return 0;
  }
  ref<DbChannelListItem> channel;
  int32_t once = 0, repeating = 0, bonks = 0, backs = 0;

 protected:
  ref<DbChannelListItem> WatchedChannel() override { return channel; }
  void PlayBonk() override { bonks++; }
  void PlaySound(int32_t) override {}
};

// The proposals go through; creation is recorded instead of stored.
class CreatingManual : public ManualRecordingContext {
 public:
  explicit CreatingManual(const ContextRow* row) : ManualRecordingContext(row) {}
  ref<DbChannelListItem> channel;
  int32_t explicitCreated = 0, sourcesCreated = 0, backs = 0;
  ZelStatus createStatus = 0;
  int32_t bonks = 0;

 protected:
  ref<DbChannelListItem> WatchedChannel() override { return channel; }
  ZelStatus CreateExplicitSelection() override {
    explicitCreated++;
    return createStatus;
  }
  ZelStatus CreateProgramSource() override {
    sourcesCreated++;
    return createStatus;
  }
  void PlaySound(int32_t) override {}
  void PlayBonk() override { bonks++; }
};

// No conflicts: every proposal has nothing to confirm.
class QuietSources : public ConflictSources {
 public:
  ZelStatus ProposeExplicitSelection(TvExplicitSelectionInfo*) override { return proposals++, 0; }
  ZelStatus ProposeSource(TvProgramSourceInfo* r) override {
    fMax.push_back(r->fMax);
    return proposals++, 0;
  }
  int32_t TunerCount(ZelMempool*) override { return 1; }
  int32_t FIsRecording(const DbObjId&) override { return 0; }
  int32_t DigitalTunerCount() override { return 0; }
  int32_t proposals = 0;
  std::vector<int32_t> fMax;
};

ref<DbChannelListItem> gChannel;

ZelStatus MakeCreating(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  auto* probe = new (pool) ProbeManual(row);
  probe->channel = gChannel;
  *out = probe;
  return 0;
}

ZelStatus MakeCreating(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  auto* screen = new (pool) CreatingManual(row);
  screen->channel = gChannel;
  *out = screen;
  return 0;
}

struct ManualTest : rectest::RecordingsVolume {
  void SetUp() override {
    RecordingsVolume::SetUp();
    PVRGlobals::Create();
    broker = new (pool) UserBroker(pool, 0);
    ASSERT_EQ(broker->Start(), 0);
    PVRGlobals::SetUserBroker(broker.get());
    uint32_t entry[kDbEntryWords] = {};
    entry[kDbEntryNumber] = 7;
    gChannel = new (pool) DbChannelListItem(0, 0, entry, nullptr);
  }
  void TearDown() override {
    gChannel = nullptr;
    KeluClockSetOffset(0);
    PVRGlobals::SetUserBroker(nullptr);
    broker = nullptr;
    RecordingsVolume::TearDown();
  }
  ref<UserBroker> broker;
  // Enters the screen with the local clock at second of day on day.
  ProbeManual* EnterAt(uint32_t day, int32_t second) { return static_cast<ProbeManual*>(EnterWith(MakeProbe, day, second)); }
  ManualRecordingContext* EnterWith(ContextFactory factory, uint32_t day, int32_t second) {
    // Missing resource groups are logged at every look-up; an unread log
    // would block the test.
    log->Drain(0);
    ZelTime at;
    at.FromDaySeconds(static_cast<int32_t>(day), second);
    EXPECT_TRUE(KeluClockSetWall(at.Value()));
    ContextStatus* status = contexts->FindContextStatus(ManualRecordingContext::kContextId);
    status->rowM.factory = factory;
    status->screenM = nullptr;
    status->nStateM = 0;
    contexts->GotoContext(ManualRecordingContext::kContextId, 0, nullptr);
    EXPECT_EQ(contexts->GetCurrentContextId(), ManualRecordingContext::kContextId);
    return static_cast<ManualRecordingContext*>(contexts->GetCurrentContext());
  }
  static std::vector<int32_t> Start(ManualRecordingContext* s) {
    int32_t h, m, pm;
    s->GetStart(&h, &m, &pm);
    return {h, m, pm};
  }
  static std::vector<int32_t> Stop(ManualRecordingContext* s) {
    int32_t h, m, pm;
    s->GetStop(&h, &m, &pm);
    return {h, m, pm};
  }
  // Moves the focus to field with RIGHT from field 0.
  void Focus(ManualRecordingContext* s, int32_t field) {
    log->Drain(0);
    while (s->GetFocus() < field) s->OnLeftRight(1);
  }
  // Sets a time field to the wanted hour, minutes and half of day by steps.
  void SetTime(ManualRecordingContext* s, bool stop, int32_t hours, int32_t minutes, int32_t pm) {
    Focus(s, stop ? ManualRecordingContext::kStopHour : ManualRecordingContext::kStartHour);
    auto now = [&] { return stop ? Stop(s) : Start(s); };
    while (now()[0] != hours) s->OnUpDown(1), log->Drain(0);
    s->OnLeftRight(1);
    while (now()[1] != minutes) s->OnUpDown(1);
    s->OnLeftRight(1);
    if (now()[2] != pm) s->OnUpDown(1);
  }
};

TEST_F(ManualTest, RowElevenIsTheManualRecordingScreenWhereItIsLinked) {
  EXPECT_EQ(FindContextRow(ManualRecordingContext::kContextId)->factory, MakeManualRecordingContext);
}

TEST_F(ManualTest, DefaultTimesFollowTheClockAtEntry) {
  struct Case {
    int32_t second;
    std::vector<int32_t> start, stop;
    uint32_t day;
  } cases[] = {
      {14 * 3600 + 10 * 60, {2, 30, 1}, {3, 0, 1}, kSaturday},
      {14 * 3600 + 40 * 60, {3, 0, 1}, {3, 30, 1}, kSaturday},
      {23 * 3600 + 40 * 60, {12, 0, 0}, {12, 30, 0}, kSaturday + 1},
      {11 * 3600 + 45 * 60, {12, 0, 1}, {12, 30, 1}, kSaturday},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    ProbeManual* s = EnterAt(kSaturday, c.second);
    EXPECT_EQ(Start(s), c.start);
    EXPECT_EQ(Stop(s), c.stop);
    EXPECT_EQ(s->GetRecordDate().GetDay(), c.day);
    EXPECT_EQ(s->GetRecordDate().GetSecondOfDay(), 0u);
    EXPECT_EQ(s->GetRecordType(), 0);
    EXPECT_EQ(s->GetRepeatType(), 0);
  }
}

TEST_F(ManualTest, TwelveHourConversionAndRepeatMasks) {
  struct Case {
    int32_t hours, minutes, pm, seconds;
  } times[] = {{12, 0, 0, 0}, {12, 30, 1, 12 * 3600 + 1800}, {1, 5, 0, 3600 + 300}, {11, 55, 1, 23 * 3600 + 3300}};
  for (const Case& c : times)
    EXPECT_EQ(ManualRecordingContext::HoursMinutesPmToSeconds(c.hours, c.minutes, c.pm), c.seconds) << c.hours;
  const uint32_t masks[] = {0, 0x3e, 0x7f, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0};
  for (int32_t type = 0; type <= 10; type++) EXPECT_EQ(ManualRecordingContext::RepeatTypeToDays(type), masks[type]);
}

// Hours wrap 12 -> 1 and flip the half of day at 12; minutes move by 5;
// the stop follows the start until the viewer moves it, then CLEAR resets.
TEST_F(ManualTest, StepsWrapAndTheStopFollowsTheStartUntilChanged) {
  ProbeManual* s = EnterAt(kSaturday, 10 * 3600 + 40 * 60);  // 11:00 am
  ASSERT_EQ(Start(s), (std::vector<int32_t>{11, 0, 0}));
  Focus(s, ManualRecordingContext::kStartHour);
  s->OnUpDown(1);
  EXPECT_EQ(Start(s), (std::vector<int32_t>{12, 0, 1}));
  EXPECT_EQ(Stop(s), (std::vector<int32_t>{12, 30, 1}));
  s->OnUpDown(0);
  EXPECT_EQ(Start(s), (std::vector<int32_t>{11, 0, 0}));
  s->OnUpDown(1);
  s->OnUpDown(1);
  EXPECT_EQ(Start(s), (std::vector<int32_t>{1, 0, 1}));
  s->OnLeftRight(1);
  s->OnUpDown(0);
  EXPECT_EQ(Start(s), (std::vector<int32_t>{1, 55, 1}));
  EXPECT_EQ(Stop(s), (std::vector<int32_t>{2, 25, 1}));
  s->OnUpDown(1);
  EXPECT_EQ(Start(s)[1], 0);

  Focus(s, ManualRecordingContext::kStopMin);
  s->OnUpDown(1);
  EXPECT_TRUE(s->FStopChanged());
  std::vector<int32_t> stop = Stop(s);
  EXPECT_EQ(stop, (std::vector<int32_t>{1, 35, 1}));
  while (s->GetFocus() > ManualRecordingContext::kStartHour) s->OnLeftRight(0);
  s->OnUpDown(1);
  EXPECT_EQ(Stop(s), stop);

  s->OnClear();
  EXPECT_FALSE(s->FStopChanged());
  EXPECT_EQ(s->GetFocus(), 0);
  EXPECT_EQ(Start(s), (std::vector<int32_t>{11, 0, 0}));
  // LEFT on the first field leaves; RIGHT on the last acts as SELECT.
  Focus(s, ManualRecordingContext::kStopAmPm);
  s->OnLeftRight(1);
  EXPECT_EQ(s->once, 1);
}

TEST_F(ManualTest, TheDateStaysWithinTodayAndFourYears) {
  ProbeManual* s = EnterAt(kSaturday, 9 * 3600);
  Focus(s, ManualRecordingContext::kRecordOn);
  s->OnUpDown(0);
  EXPECT_EQ(s->bonks, 1);
  EXPECT_EQ(s->GetRecordDate().GetDay(), kSaturday);
  s->OnSurf(1);
  EXPECT_EQ(s->bonks, 2);
  s->OnSurf(0);
  EXPECT_EQ(s->GetRecordDate().GetDay(), kSaturday + 7);
  s->OnSurf(1);
  EXPECT_EQ(s->GetRecordDate().GetDay(), kSaturday);
  EXPECT_EQ(s->StepRecordDate(1460), 1);
  EXPECT_EQ(s->StepRecordDate(1), 0);
  EXPECT_EQ(s->GetRecordDate().GetDay(), kSaturday + ManualRecordingContext::kLastDay);
  EXPECT_EQ(s->StepRecordDate(0), 0);
}

// Each check that stops shows its dialog and proposes nothing.
TEST_F(ManualTest, SelectChecksTimesInOrderBeforeProposing) {
  struct Case {
    const char* name;
    std::vector<int32_t> start, stop;
    RmId dialogTitle;  // 0: none
    int32_t proposals;
    uint32_t duration;
  } cases[] = {
      {"same", {6, 0, 1}, {6, 0, 1}, 0x2008f, 0, 0},
      {"long", {8, 0, 0}, {4, 5, 1}, 0x20088, 0, 8 * 3600 + 300},
      {"eight hours", {8, 0, 0}, {4, 0, 1}, 0, 1, 8 * 3600},
      {"past midnight", {11, 30, 1}, {12, 30, 0}, 0, 1, 3600},
      {"over", {6, 0, 0}, {6, 30, 0}, 0x2008c, 0, 1800},
      {"started", {7, 0, 0}, {10, 0, 0}, 0x20039, 0, 3 * 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeManual* s = EnterAt(kSaturday, 7 * 3600 + 5 * 60);
    SetTime(s, false, c.start[0], c.start[1], c.start[2]);
    SetTime(s, true, c.stop[0], c.stop[1], c.stop[2]);
    ClearDump();
    Snap();
    s->OnSelect();
    Shown shown = Collect();
    if (c.dialogTitle) {
      EXPECT_EQ(shown.header, Res(c.dialogTitle));
    } else {
      EXPECT_EQ(shown.header, "");
    }
    EXPECT_EQ(s->once, c.proposals);
    EXPECT_EQ(s->GetDuration().GetSeconds(), c.duration);
  }
  ProbeManual* s = EnterAt(kSaturday, 7 * 3600);
  SetTime(s, false, 11, 30, 1);
  SetTime(s, true, 12, 30, 0);
  s->OnSelect();
  EXPECT_EQ(s->GetRealStopTime().GetDay(), kSaturday + 1);
  EXPECT_EQ(s->GetStartTime().GetDay(), kSaturday);
}

TEST_F(ManualTest, ARepeatingMondayToFridayRecordingMadeOnSaturdayStartsMonday) {
  ProbeManual* s = EnterAt(kSaturday, 9 * 3600);
  s->OnUpDown(1);
  ASSERT_EQ(s->GetRecordType(), 1);
  EXPECT_EQ(s->GetRepeatType(), 2);
  s->OnLeftRight(1);
  s->OnUpDown(0);
  ASSERT_EQ(s->GetRepeatType(), 1);
  s->OnUpDown(0);
  EXPECT_EQ(s->bonks, 1);
  // Past times do not stop a repeating recording.
  SetTime(s, false, 6, 0, 0);
  s->OnSelect();
  EXPECT_EQ(s->repeating, 1);
  EXPECT_EQ(s->GetStartTime().GetDay(), kSaturday + 2);
  EXPECT_EQ(s->GetStartTime().GetSecondOfDay(), 6u * 3600);
}

// A cancelled or timed-out confirmation opens the recording options.
TEST_F(ManualTest, TheConfirmationOffersThreeChoicesAndDefaultsToTheOptions) {
  ProbeManual* s = EnterAt(kSaturday, 9 * 3600);
  s->OnSelect();
  Snap();
  EXPECT_EQ(s->ConfirmRecording(), 2);
  Shown shown = Collect();
  EXPECT_EQ(shown.header, Res(0x2003e));
  EXPECT_EQ(shown.choices, (std::vector<std::string>{Res(0x20041), Res(0x11001c), Res(0x20043)}));
  EXPECT_NE(shown.text.find(Res(0x2008a)), std::string::npos) << shown.text;
  Press(kKeyDown);
  Press(kKeyDown);
  Press(kKeySelect);
  EXPECT_EQ(s->ConfirmRecording(), 1);
}

// A channel whose limits cannot be checked asks for the code while locks
// are on; a cancelled code entry records nothing.
TEST_F(ManualTest, AnUncheckableChannelAsksForTheCodeWhileLocksAreOn) {
  ASSERT_EQ(SetLockCode("1234"), 0);
  SetLocksState(1);
  ProbeManual* s = EnterAt(kSaturday, 9 * 3600);
  log->Drain(0);
  ClearDump();
  Snap();
  s->OnSelect();
  EXPECT_EQ(s->once, 0);
  EXPECT_NE(Dump().find("dialog {"), std::string::npos);
  EXPECT_TRUE(LoggedText("ERROR: Channel item could not get channel"));
  // The right code lets the recording go on.
  for (int32_t key : {kKeyNum0 + 1, kKeyNum0 + 2, kKeyNum0 + 3, kKeyNum0 + 4}) Press(key);
  s->OnSelect();
  EXPECT_EQ(s->once, 1);
}

// RECORD on the confirmation: the explicit request carries the made-up
// showing, then the scheduled dialog; a repeating one makes its manual pass
// and proposes it as a new source.
TEST_F(ManualTest, ConfirmedRecordingsAreProposedAndCreated) {
  QuietSources sources;
  SetConflictSources(&sources);
  auto* once = static_cast<CreatingManual*>(EnterWith(MakeCreating, kSaturday, 9 * 3600));
  Press(kKeySelect);  // record
  Press(kKeySelect);  // the scheduled dialog
  once->OnSelect();
  EXPECT_EQ(sources.proposals, 1);
  EXPECT_EQ(once->explicitCreated, 1);
  const TvExplicitSelectionInfo& request = once->GetExplicitRequest();
  ASSERT_TRUE(request.pShowingM);
  EXPECT_EQ(static_cast<uint32_t>(request.pShowingM->GetDate()), kSaturday);
  EXPECT_EQ(request.pShowingM->GetTime(), 9 * 3600 + 1800);
  EXPECT_EQ(request.pShowingM->GetDuration(), 1800);
  EXPECT_EQ(request.pShowingM->GetReason(), 4);
  EXPECT_EQ(request.fManM, 1);

  auto* repeating = static_cast<CreatingManual*>(EnterWith(MakeCreating, kSaturday, 9 * 3600));
  repeating->OnUpDown(1);
  Press(kKeySelect);
  Press(kKeySelect);
  repeating->OnSelect();
  EXPECT_EQ(repeating->sourcesCreated, 1);
  ASSERT_TRUE(repeating->GetManualSource());
  TvRepeatingManual* source = repeating->GetManualSource();
  EXPECT_EQ(source->GetDays(), 0x7f);
  EXPECT_EQ(source->GetStartTime(), 9 * 3600 + 1800);
  EXPECT_EQ(source->GetDuration(), 1800);
  EXPECT_EQ(source->GetPriority(), 5000);
  EXPECT_EQ(source->GetId(), DbNullObjId);

  // A scheduler error is logged and shown; the screen stays.
  auto* failing = static_cast<CreatingManual*>(EnterWith(MakeCreating, kSaturday, 9 * 3600));
  failing->createStatus = 0x30001;
  log->Drain(0);
  Press(kKeySelect);
  ClearDump();
  Snap();
  failing->OnSelect();
  EXPECT_TRUE(LoggedText("ByTime: Error from CreateExplicitSelection: "));
  EXPECT_EQ(Collect().header, Res(kRmInternalErrorTitle));
  EXPECT_EQ(contexts->GetCurrentContextId(), ManualRecordingContext::kContextId);
  SetConflictSources(nullptr);
}

TEST_F(ManualTest, LimitsDialogLockKinds) {
  auto limits = [&](DbObjId station, int32_t mpaa, int32_t spending) {
    ref<RatingsLimits> r = new (pool) RatingsLimits();
    r->stationM = station;
    r->fMpaaExceededM = mpaa;
    r->fSpendingLimitExceededM = spending;
    return r;
  };
  EXPECT_EQ(ChooseLimitsLockKind(4, nullptr), 3);
  EXPECT_EQ(ChooseLimitsLockKind(4, limits(DbObjId{9, -1}, 1, 1).get()), 6);
  EXPECT_EQ(ChooseLimitsLockKind(4, limits(DbNullObjId, 1, 0).get()), 4);
  EXPECT_EQ(ChooseLimitsLockKind(5, limits(DbNullObjId, 1, 0).get()), 5);
  EXPECT_EQ(ChooseLimitsLockKind(5, limits(DbNullObjId, 1, 1).get()), 7);
  EXPECT_EQ(ChooseLimitsLockKind(5, limits(DbNullObjId, 0, 1).get()), 1);
  EXPECT_EQ(ChooseLimitsLockKind(5, limits(DbNullObjId, 0, 0).get()), 8);
}

TEST_F(ManualTest, DumpNamesItsFields) {
  ProbeManual* s = EnterAt(kSaturday, 9 * 3600);
  ClearDump();
  contexts->WriteContextStatus();
  std::string dump = Dump();
  for (const char* name : {"nQualityChoiceM", "mDirtyBitsM", "tyPrevUIStateM", "tyUIStateM", "recordDateM", "nowLocalM",
                           "startHoursM", "stopPmM", "fStopChangedM", "pRecordChannelM", "startTimeM", "realStopTimeM",
                           "durationM", "RecordType", "RepeatType", "pTitleTextCtrlM", "pChannelTextCtrlM",
                           "pStopArrowCtrlM"})
    EXPECT_NE(dump.find(name), std::string::npos) << name;
  EXPECT_NE(dump.find("tyUIStateM {Record Type}"), std::string::npos);
  (void)s;
}

// What the screen shows, from the OSD's list of what it drew: one text run
// a line, with the widget that drew it.
struct DrawnRun {
  int32_t left, top, right, bottom, cut;
  std::string widget, text;
};
std::vector<DrawnRun> DrawnTexts(BaseContext* screen) {
  screen->GetDrawingScreen()->Update();
  std::vector<DrawnRun> runs;
  std::istringstream in(osddraws::Lines());
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string kind;
    DrawnRun r;
    std::string clear;  // the share on the bare picture, not looked at here
    if (!(f >> kind >> r.left >> r.top >> r.right >> r.bottom >> r.cut >> clear >> r.widget) || kind != "text")
      continue;
    std::getline(f, r.text);
    r.text.erase(0, 1);
    runs.push_back(r);
  }
  return runs;
}

// Different texts over each other: of two widgets, or two on one line (a
// list's rows share their drawing control; a text's shadow is the same
// text, a wrapped text's next line lower down).
std::vector<std::string> Overprints(const std::vector<DrawnRun>& runs) {
  std::vector<std::string> found;
  for (size_t i = 0; i < runs.size(); i++)
    for (size_t j = i + 1; j < runs.size(); j++) {
      const DrawnRun &a = runs[i], &b = runs[j];
      if (a.text == b.text || a.widget == "-" || b.widget == "-") continue;
      if (a.widget == b.widget && std::abs(a.top - b.top) > 2) continue;
      if (std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom))
        found.push_back(a.text + " / " + b.text);
    }
  return found;
}

// With room for the screen's own regions on the display.
struct ManualDrawnTest : ManualTest {
  void SetUp() override {
    osdBytes = 2 * 1024 * 1024;
    ManualTest::SetUp();
  }
};

// Stepping the date redraws its rows over the old ones: the old day is
// gone, no two texts overprint, and the instructions are whole.
TEST_F(ManualDrawnTest, TheRowsAreReadableAfterEachStep) {
  osddraws::Reset();
  ProbeManual* s = EnterAt(kSaturday, 9 * 3600);
  // The pixels of the channel rows' numbers, where the date list's
  // rectangle reaches into the channel column.
  auto channelInk = [&] {
    OsdRegion* rows = s->GetMainRegion()->GetOsdRegion();
    int32_t ink = 0;
    for (int32_t y = 86; y < 186; y++)
      for (int32_t x = 440; x < 461; x++) ink += rows->GetPixel(x, y) != 0;
    return ink;
  };
  const int32_t channelBefore = channelInk();
  Focus(s, ManualRecordingContext::kRecordOn);
  for (int32_t step = 0; step < 3; step++) {
    s->OnUpDown(1);
    s->DisplayEverything(1, 1, 0);
  }
  s->OnUpDown(0);
  s->DisplayEverything(1, 1, 0);
  std::vector<DrawnRun> runs = DrawnTexts(s);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(Overprints(runs), std::vector<std::string>{});
  // Clearing the date's rows leaves the channel rows beside them whole.
  EXPECT_EQ(channelInk(), channelBefore);
  EXPECT_GT(channelBefore, 0);
  std::string instructions;
  for (const DrawnRun& r : runs)
    if (r.widget.find("TextControl") == 0 && r.top >= 300 && r.left >= 430) instructions += r.text + " ";
  EXPECT_NE(instructions.find("SELECT."), std::string::npos) << instructions;
  EXPECT_EQ(instructions.find("..."), std::string::npos) << instructions;
}

// The dump holds the second row's list and the channel row's form that the
// screen shows; the other keeps its name, empty.
TEST_F(ManualTest, TheDumpHoldsTheRowsOnScreen) {
  ProbeManual* s = EnterAt(kSaturday, 9 * 3600);
  auto block = [](const std::string& dump, const std::string& name) {
    size_t at = dump.find(name + " {");
    if (at == std::string::npos) return std::string("(missing)");
    size_t end = dump.find("\n", at);
    size_t close = dump.find("}", at);
    return dump.substr(end + 1, close - end - 1);
  };
  ClearDump();
  contexts->WriteContextStatus();
  std::string once = Dump();
  EXPECT_EQ(once.find("Mon-Fri"), std::string::npos) << once;
  EXPECT_NE(block(once, "pRecordDayListCtrlM").find("iTop"), std::string::npos) << once;
  EXPECT_EQ(block(once, "pRecordRepeatListCtrlM").find_first_not_of(" \n"), std::string::npos) << once;
  EXPECT_EQ(block(once, "pChannelTextCtrlM").find_first_not_of(" \n"), std::string::npos) << once;

  Focus(s, ManualRecordingContext::kRecordType);
  s->OnUpDown(1);
  ClearDump();
  contexts->WriteContextStatus();
  std::string repeating = Dump();
  EXPECT_NE(repeating.find("string {Every day}"), std::string::npos) << repeating;
  EXPECT_EQ(block(repeating, "pRecordDayListCtrlM").find_first_not_of(" \n"), std::string::npos) << repeating;
}

// A lineup of channel 2 on an antenna source; the viewer typed 9.
struct FakeChannelTest : ManualTest {
  ref<DbChannelList> list;
  QuietSources sources;
  void SetUp() override {
    ManualTest::SetUp();
    cacheM = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheChannelList, 0, 0, &cacheM);
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSetup> setup;
                if (DbSetup::FetchDefault(&setup) != kZelOk)
                  if (ZelStatus s = DbSetup::New(&setup)) return s;
                ref<DbSignalSource> source;
                if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
                source->SetSignalType(1);
                setup->AddSource(source.get());
                ref<DbStation> station;
                if (ZelStatus s = DbStation::New(Text("TWO").get(), Text("n").get(), &station)) return s;
                ref<DbChannel> channel;
                if (ZelStatus s = DbChannel::New(setup.get(), 2, station.get(), &channel)) return s;
                source->AddChannel(channel.get());
                return kZelOk;
              }),
              0);
    ASSERT_EQ(Job([&] { return DbGetChannelList(&list); }), 0);
    ASSERT_TRUE(list);
    gChannel = list->GetBestChannelForNumber(9, 0);
    ASSERT_EQ(gChannel->indexM, -1);
    SetConflictSources(&sources);
  }
  void TearDown() override {
    SetConflictSources(nullptr);
    list = nullptr;
    unlink(KeluPath("/dev/mswitch0").c_str());
    ZelHwCap::ResetProbeForTesting();
    ManualTest::TearDown();
  }
  // Enters, records once through the confirmation and the scheduled dialog.
  CreatingManual* RecordOnce() {
    auto* s = static_cast<CreatingManual*>(EnterWith(MakeCreating, kSaturday, 9 * 3600));
    log->Drain(0);
    Press(kKeySelect);
    Press(kKeySelect);
    s->OnSelect();
    return s;
  }
};

TEST_F(FakeChannelTest, ATypedNumberIsRecordedOnOneMadeUpStation) {
  CreatingManual* first = RecordOnce();
  ASSERT_EQ(first->explicitCreated, 1);
  DbObjId station = first->GetExplicitRequest().pShowingM->GetStation();
  ASSERT_NE(station.idFile, 0u);
  ref<DbStation> made;
  ASSERT_EQ(Job([&] { return DbStation::Fetch(station, &made); }), 0);
  ref<ZelString> callSign, name;
  made->GetCallSign(&callSign);
  made->GetName(&name);
  EXPECT_STREQ(callSign->Utf8(), "Channel 9");
  EXPECT_EQ(std::string(name->Utf8()), Res(0x200C3));
  EXPECT_EQ(first->GetRecordChannel(), gChannel.get());  // the typed item stays

  // A repeating recording of the same number finds that station again.
  auto* again = static_cast<CreatingManual*>(EnterWith(MakeCreating, kSaturday, 9 * 3600));
  again->OnUpDown(1);
  Press(kKeySelect);
  Press(kKeySelect);
  again->OnSelect();
  ASSERT_EQ(again->sourcesCreated, 1);
  EXPECT_EQ(again->GetManualSource()->GetStation(), station);
  ASSERT_EQ(list->LoadNow(), 0);
  int32_t n = 0, changes = 0;
  list->GetCounts(&n, &changes);
  EXPECT_EQ(n, 2);
}

TEST_F(FakeChannelTest, ASatelliteUnitLogsAndRefusesTheTypedNumber) {
  kelutest::WriteFile(KeluPath("/dev/mswitch0"), "kind=2 digital=1 analog=1\n");
  ZelHwCap::ResetProbeForTesting();
  ref<ZelHwCap> probe = new (pool) ZelHwCap();  // probes again
  ASSERT_EQ(probe->GetDigitalTunerCount(), 1);
  // The satellite lineup holds no channel the typed number could be near.
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbSetup> setup;
              ref<DbSignalSource> source;
              if (ZelStatus s = DbSetup::FetchDefault(&setup)) return s;
              if (ZelStatus s = setup->GetSourceObject(0, &source)) return s;
              source->RemoveChannelAt(0);
              return kZelOk;
            }),
            0);
  ASSERT_EQ(Job([&] { return list->LoadInJob(); }), 0);
  ASSERT_TRUE(list->GetBestChannelForNumber(2, 0)->indexM == -1);
  for (int32_t repeating : {0, 1}) {
    SCOPED_TRACE(repeating);
    auto* s = static_cast<CreatingManual*>(EnterWith(MakeCreating, kSaturday, 9 * 3600));
    if (repeating) s->OnUpDown(1);
    log->Drain(0);
    Press(kKeySelect);
    s->OnSelect();
    std::vector<std::string> lines = Logged();
    auto logged = [&](const std::string& text) {
      for (const std::string& l : lines)
        if (l.find(text) != std::string::npos) return true;
      return false;
    };
    EXPECT_TRUE(logged("GetCurrentChannel: Could not create fake channel! (")) << lines.size();
    EXPECT_TRUE(logged(repeating ? "Error in ProposeManualEpisodia: Could not create a fake channel!"
                                 : "Error in ProposeSpecifiedShowing: Could not create a fake channel!"));
    EXPECT_EQ(s->bonks, 1);
    EXPECT_EQ(s->explicitCreated + s->sourcesCreated, 0);
    EXPECT_EQ(sources.proposals, 0);
  }
}

}  // namespace

// What the rows show besides their texts, read from the test pictures'
// colours: the focused row's arrows (UpdateArrows decides which), the time
// boxes behind the times, focused in the row that holds the focus, and the
// marker beside the three upper rows.
TEST_F(ManualDrawnTest, TheFocusedRowShowsItsArrowsAndTheTimesStandInBoxes) {
  osddraws::Reset();
  ProbeManual* s = EnterAt(kSaturday, 9 * 3600);
  OsdRegion* rows = s->GetMainRegion()->GetOsdRegion();
  // A picture drawn with its top-left at (x, y) covers (x + 2, y + 2).
  auto shows = [&](RmId id, int32_t x, int32_t y) {
    return rows->GetPixel(x + 2, y + 2) == static_cast<uint32_t>(UiImagePaletteIndex(id));
  };
  constexpr RmId kUp = 0x2c0015, kDown = 0x2c0012, kBox = 0x1c0014, kFocusedBox = 0x1c0017, kMarker = 0x2a0024;
  // The arrows of a row whose arrow control stands at (x, top): the
  // up arrow 28 above it, the down arrow 38 below, 4 pixels in. A list's
  // stand 28 left of its rows.
  auto arrows = [&](int32_t x, int32_t top) {
    return std::vector<bool>{shows(kUp, x + 4, top - 28), shows(kDown, x + 4, top + 38)};
  };
  const std::vector<bool> none{false, false}, downOnly{false, true}, both{true, true};
  auto ink = [&](const Rect& r) {
    int32_t lit = 0;
    for (int32_t y = r.top; y < r.bottom; y++)
      for (int32_t x = r.left; x < r.right; x++) lit += rows->GetPixel(x, y) != 0;
    return lit;
  };
  // Where the start's up arrows reach over its label.
  const Rect startLabel(100, 210, 260, 240);
  const int32_t startInk = ink(startLabel);
  ASSERT_GT(startInk, 0);
  // Once is the first record type; the date today the first day.
  EXPECT_EQ(arrows(54 - 28, 82), downOnly);
  for (int32_t x : {88, 260, 475}) EXPECT_TRUE(shows(kMarker, x, 73)) << x;
  // The boxes are drawn 34 above their times' tops, as a menu draws its bar.
  for (int32_t x : {88, 150, 195, 284, 342, 385}) EXPECT_TRUE(shows(kBox, x, 274 - 34)) << x;

  Focus(s, ManualRecordingContext::kRecordOn);
  EXPECT_EQ(arrows(54 - 28, 82), none) << "the row left behind loses its arrows";
  EXPECT_EQ(arrows(226 - 28, 82), downOnly);
  s->OnUpDown(1);
  EXPECT_EQ(arrows(226 - 28, 82), both) << "tomorrow";
  Focus(s, ManualRecordingContext::kChannel);
  EXPECT_EQ(arrows(440 - 28, 82), both) << "the channel walk wraps";

  Focus(s, ManualRecordingContext::kStartMin);
  EXPECT_EQ(arrows(440 - 28, 82), none);
  EXPECT_EQ(arrows(54 + 98, 240), both) << "over the start's minutes";
  EXPECT_EQ(arrows(54 + 50, 240), none) << "the arrows left the hours";
  for (int32_t x : {88, 150, 195}) EXPECT_TRUE(shows(kFocusedBox, x, 274 - 34)) << x;
  for (int32_t x : {284, 342, 385}) EXPECT_TRUE(shows(kBox, x, 274 - 34)) << x;
  Focus(s, ManualRecordingContext::kStopHour);
  EXPECT_EQ(arrows(250 + 44, 240), both);
  EXPECT_EQ(arrows(54 + 147, 240), none);
  for (int32_t x : {88, 150, 195}) EXPECT_TRUE(shows(kBox, x, 274 - 34)) << x;
  for (int32_t x : {284, 342, 385}) EXPECT_TRUE(shows(kFocusedBox, x, 274 - 34)) << x;
  // The arrows went from over the label, and the label is whole again.
  EXPECT_EQ(ink(startLabel), startInk);
}

// The times stand in the middle of their boxes: centred across, and their
// base line high enough on the bar (which ends 24 under the box's top) that
// the letters under the line stay on it.
TEST_F(ManualDrawnTest, TheTimesStandInTheMiddleOfTheirBoxes) {
  osddraws::Reset();
  ProbeManual* s = EnterAt(kSaturday, 9 * 3600);
  OsdRegion* rows = s->GetMainRegion()->GetOsdRegion();
  struct Box {
    int32_t left, width;
  };
  const Box boxes[] = {{88, 40}, {135, 10}, {150, 40}, {195, 40}, {284, 40}, {331, 10}, {342, 40}, {385, 40}};
  constexpr int32_t kBoxTop = 274, kBarBottom = kBoxTop + 24, kUnderLine = 5;
  int32_t seen = 0;
  for (const DrawnRun& r : DrawnTexts(s)) {
    const int32_t left = r.left - rows->GetX(), right = r.right - rows->GetX(), baseline = r.bottom - rows->GetY();
    if (baseline < kBoxTop || baseline > kBoxTop + 40) continue;
    for (const Box& b : boxes) {
      if (left < b.left - 1 || right > b.left + b.width + 1) continue;
      seen++;
      EXPECT_LE(std::abs((left - b.left) - (b.left + b.width - right)), 1) << r.text << " at " << left << ".." << right;
      EXPECT_LE(baseline + kUnderLine, kBarBottom) << r.text;
      break;
    }
  }
  EXPECT_EQ(seen, 8);
}

// The rows are 24-point text standing on the row's bottom edge: without a
// gap under them the letters below the line (g, y, p) were cut off, so
// nothing was drawn under a row's base line.
TEST_F(ManualDrawnTest, LettersBelowTheLineShowInTheRows) {
  osddraws::Reset();
  ProbeManual* s = EnterAt(kSaturday, 9 * 3600);
  std::vector<DrawnRun> runs = DrawnTexts(s);
  OsdRegion* rows = s->GetMainRegion()->GetOsdRegion();
  int32_t seen = 0;
  for (const DrawnRun& r : runs) {
    if (r.widget.find("TextControl") != 0) continue;
    if (r.text != "Repeating" && r.text.find("day ") == std::string::npos) continue;
    seen++;
    // The run ends on its base line; look at the six lines under it.
    const int32_t baseline = r.bottom - rows->GetY(), left = r.left - rows->GetX(), right = r.right - rows->GetX();
    int32_t ink = 0;
    for (int32_t y = baseline + 1; y <= baseline + 6; y++)
      for (int32_t x = left; x < right; x++) ink += rows->GetPixel(x, y) != 0;
    EXPECT_GT(ink, 0) << r.text << " at " << r.top << ".." << r.bottom;
  }
  EXPECT_GE(seen, 2);
}
