// The record road on the real scheduler: the record and already-scheduled
// dialogs by key and time-out, the result pairs, the activity events byte
// for byte, the explicit recording the scheduler stores, the source cancel
// confirmation and the shared recording and series-pass cancels.
#include "ui/recordings/recordactions.h"

#include <cstdlib>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "platform/kelupath.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/hwcap.h"
#include "testing/kelutest.h"
#include "pvr/scheduler/scheddisk.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/seriespass.h"
#include "pvr/scheduler/sourceutil.h"
#include "ui/framework/userbroker.h"
#include "ui/recordings/contextutil.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/showingrecordings.h"
#include "ui/recordings/tests/recfixture.h"

namespace {

// Reads four bytes as one big-endian word, the highest byte first: 00 04 00 2D at offset 0 gives
// 0x0004002D. The casts come before the shifts so that a high byte is never shifted into the sign
// of an int. The caller must keep at + 3 inside the event.
uint32_t WordAt(const EvtEvent& e, int at) {
  const uint8_t* b = e.Bytes();
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Gives each test a live scheduler, one station with its channel, one stored program and a
// detached showing of it an hour ahead. Tests queue their answers with Keys, call the dialog
// through Run, then read the sink, the shown dialogs and the recording list.
class RecordActionsTest : public rectest::RecBox {
 protected:
  void SetUp() override {
    // The variables are set before the base fixture and the scheduler are built, and TearDown
    // removes them after both are gone, so no later test in the process inherits them.
    setenv("TUNER_COUNT", "1", 1);
    setenv("KELU_SIMULATED_DISK_SIZE", "1", 1);
    setenv("KELU_SCHED_ABORT_PAUSE_TICKS", "0", 1);
    RecBox::SetUp();
    controller = new (pool) SchedulerController(nullptr);
    scheduler = TvScheduler::Get();
    ASSERT_TRUE(scheduler);
    scheduler->pDiskAllocationsM = new (pool) TvSchedDiskManager();
    // The scheduler's single partition is put in place by hand before a test asks for a recording.
    scheduler->pDiskAllocationsM->AddPartition(new (pool) TvSchedPartitionInfo(10, 100000000, 0));
    station = LineupStation("KAAA", 5);
    // The lambda hands back the first nonzero status, so comparing with 0 checks every step in it.
    // The channel found here is the one Run uses unless a test passes another.
    ASSERT_EQ(InJob([&]() -> ZelStatus {
                ref<DbChannelList> list;
                if (ZelStatus s = DbGetChannelList(&list)) return s;
                return list->GetChannelForStation(station, false, 0, nullptr, &channel);
              }),
              0);
    program = NewProgram(0, -1);
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> p;
                if (ZelStatus s = DbProgram::Fetch(program, &p)) return s;
                // The activity events carry this id in packed form; ActivityEventsByteForByte
                // packs the same text and compares, so the two strings must stay equal.
                p->SetTmsId(Text("EP0000004321").get());
                return kZelOk;
              }),
              0);
    // Comes last because Showing() copies the station and program references, which are null until
    // the steps above have run.
    showing = Showing(3600);
  }
  // Undoes SetUp backwards: the references are dropped and the global scheduler is cleared while
  // the base fixture still stands, and only then does RecBox tear down.
  void TearDown() override {
    showing = nullptr;
    channel = nullptr;
    scheduler = nullptr;
    PVRGlobals::SetScheduler(nullptr);
    controller = nullptr;
    RecBox::TearDown();
    unsetenv("TUNER_COUNT");
    unsetenv("KELU_SIMULATED_DISK_SIZE");
    unsetenv("KELU_SCHED_ABORT_PAUSE_TICKS");
  }
  // A guide showing of the program on the station, starting in ahead seconds.
  ref<DbShowing> Showing(int64_t ahead) {
    ZelTime now;
    now.SetNow();
    int32_t day = 0, second = 0;
    // The offset is added to the absolute time before it is split, so a start past midnight lands
    // on the next day: 3600 seconds after 23:30 is second 1800 of the following day.
    ZelTime(now.Value() + ahead * ZelTime::kNsPerSec).ToDaySeconds(&day, &second);
    ref<DbShowing> s;
    // The showing is built in the pool and not stored in the database, so station and program are
    // attached afterwards by reference.
    DbShowingBase::NewDetached(&s, pool, day, 1800, second);
    s->SetStationRef(station);
    s->SetProgramRef(program);
    return s;
  }
  // Collects what RunRecordDialog writes through its pointers. purchased starts at -1 so that a 0
  // written by the dialog can be told from a value never touched.
  struct Outcome {
    ref<DbShowing> showing;
    RecordDialogResult result;
    int32_t purchased = -1, paused = 0;
  };
  // Runs the dialog to its end inside the call, so the answering keys must be queued beforehand;
  // with none queued it ends by time-out. A null showing or channel is replaced by the fixture's
  // own.
  Outcome Run(int32_t fSessionRequest, DbShowing* which = nullptr, DbChannelListItem* on = nullptr) {
    Outcome o;
    RunRecordDialog(pool, nullptr, on ? on : channel.get(), which ? which : showing.get(), 1, fSessionRequest, 0,
                    &o.showing, &o.result, &o.purchased, &o.paused, 1);
    return o;
  }
  // The recording-list states of the showing's time on the station.
  std::vector<int32_t> States(DbShowing* s) {
    std::vector<int32_t> out;
    EXPECT_EQ(InJob([&]() -> ZelStatus {
                // Emptied inside the job, so running the function a second time would not list the
                // states twice.
                out.clear();
                ZelCoreArray items(pool, kOwnerZel);
                if (ZelStatus st = GetRecordingListItems(s, &items)) return st;
                for (int32_t i = 0; i < items.Count(); i++)
                  out.push_back(static_cast<DbRecordingListItem*>(items.Get(i).get())->GetState());
                return kZelOk;
              }),
              0);
    return out;
  }
  // Lists byte 4 of each record-choice event, oldest first. The list grows over several runs until
  // the test clears sink->events.
  std::vector<int32_t> Choices() {
    std::vector<int32_t> out;
    for (const EvtEvent& e : sink->With(kRecordChoiceEventWord)) out.push_back(e.Byte(4));
    return out;
  }
  // Records the showing through the dialog's first choice.
  void Record() {
    // The key is queued before Run, which takes it as the answer to the dialog it opens.
    Keys({kKeySelect});
    Outcome o = Run(0);
    ASSERT_EQ(o.showing.get(), showing.get());
    ASSERT_EQ(States(showing.get()), std::vector<int32_t>{6});
    // Forgets the events and dialogs of this preparation, so that the calling test counts only its
    // own.
    sink->events.clear();
    dialogs->shown.clear();
  }

  ref<SchedulerController> controller;
  ref<TvScheduler> scheduler;
  DbObjId station = DbNullObjId, program = DbNullObjId;
  ref<DbChannelListItem> channel;
  ref<DbShowing> showing;
};

TEST_F(RecordActionsTest, BadArgumentsShowNothing) {
  // The first pass has a showing but no channel, the second a channel but no showing; either gap
  // alone must be refused.
  for (bool noChannel : {true, false}) {
    Outcome o;
    // Called directly, because Run would replace the null argument with the fixture's channel or
    // showing and the check would never be reached.
    RunRecordDialog(pool, nullptr, noChannel ? nullptr : channel.get(), noChannel ? showing.get() : nullptr, 1, 0, 0,
                    &o.showing, &o.result, &o.purchased, &o.paused, 1);
    EXPECT_FALSE(o.showing);
    EXPECT_EQ(o.result.contextId, 0);
    EXPECT_EQ(o.result.argument, 0);
    EXPECT_TRUE(LoggedText("RunRecordDialog: Bad arguments!"));
  }
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_TRUE(sink->With(kRecordChoiceEventWord).empty());
}

TEST_F(RecordActionsTest, RecordDialogAnswersAndTheirResultPairs) {
  // The recording case has to stay last: its recording remains in the list, and the cases before
  // it expect that list to be empty.
  struct Case {
    std::vector<int32_t> keys;
    int32_t choice;
    RecordDialogResult result;
    bool recorded;
  } cases[] = {
      {{}, kRecordChoiceDontRecord, {0, 0}, false},  // time-out: the default, do not record
      {{kKeyDown, kKeyDown, kKeySelect}, kRecordChoiceDontRecord, {0, 0}, false},
      {{kKeyDown, kKeySelect}, kRecordChoiceOptions, {12, 12}, false},
      {{kKeySelect}, kRecordChoiceRecord, {0, 0}, true},
  };
  for (const Case& c : cases) {
    sink->events.clear();
    dialogs->shown.clear();
    for (int32_t k : c.keys) Keys({k});
    Outcome o = Run(0);
    ASSERT_EQ(dialogs->shown.size(), 1u) << c.choice;
    EXPECT_TRUE(dialogs->shown[0].Has(rectest::RecBox::Res(0x200C9)));
    EXPECT_TRUE(dialogs->shown[0].Has(rectest::RecBox::Res(0x2009F)));
    EXPECT_EQ(Choices(), std::vector<int32_t>{c.choice});
    EXPECT_EQ(o.result.contextId, c.result.contextId) << c.choice;
    EXPECT_EQ(o.result.argument, c.result.argument) << c.choice;
    EXPECT_EQ(static_cast<bool>(o.showing), c.recorded) << c.choice;
    EXPECT_EQ(States(showing.get()).size(), c.recorded ? 1u : 0u) << c.choice;
  }
  // The recording made: the two showing actions, then the schedule changed.
  const std::vector<EvtEvent> actions = sink->With(kShowingActionEventWord);
  // Every pass clears the sink at its start, so the events left here belong to the last case, the
  // one that records.
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].Byte(4), kShowingActionRequested);
  EXPECT_EQ(actions[1].Byte(4), kShowingActionCreated);
  EXPECT_EQ(sink->With(kScheduleChangedEventWord).size(), 1u);
}

TEST_F(RecordActionsTest, AScheduledShowingAsksTwoChoicesUnlessASessionAsks) {
  Record();
  // The screens hand over stored showings: the scheduled recording's own.
  ref<FindActionsInfo> info;
  // Looks up the recording made for the detached showing; the next job replaces the fixture's
  // showing with the one that recording holds. TearDown releases whichever of the two is current.
  ASSERT_EQ(InJob([&]() { return FindActionsInfo::CreateForShowing(pool, showing.get(), &info); }), 0);
  ASSERT_TRUE(info->pRecordingM);
  ASSERT_EQ(InJob([&]() { return info->pRecordingM->GetShowingObject(&showing); }), 0);
  // Time-out keeps the schedule.
  Outcome kept = Run(0);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_TRUE(dialogs->shown[0].Has(rectest::RecBox::Res(0x200CA)));
  EXPECT_TRUE(dialogs->shown[0].Has(rectest::RecBox::Res(0x2009D)));
  // The same object must come back, not merely an equal one: the pointers are compared.
  EXPECT_EQ(kept.showing.get(), showing.get());
  EXPECT_EQ(kept.result.contextId, 0);
  EXPECT_EQ(Choices(), std::vector<int32_t>{kRecordChoiceKeep});
  // The second choice opens the options.
  Keys({kKeyDown, kKeySelect});
  Outcome options = Run(0);
  EXPECT_EQ(options.result.contextId, 12);
  EXPECT_EQ(options.result.argument, 12);
  // The sink was not cleared between the two runs, so the choice of the first still stands before
  // that of the second.
  EXPECT_EQ(Choices(), (std::vector<int32_t>{kRecordChoiceKeep, kRecordChoiceScheduledOptions}));
  // A session request asks the three-choice question instead.
  dialogs->shown.clear();
  // No keys are queued, so this dialog ends by time-out; only its texts are checked.
  Run(1);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_TRUE(dialogs->shown[0].Has(rectest::RecBox::Res(0x200CB)));
  EXPECT_TRUE(dialogs->shown[0].Has(rectest::RecBox::Res(0x20042)));
}

// A screen that offers the record dialog on SELECT, as the guide does for
// a later showing.
class SelectOffersRecording : public VxContext {
 public:
  using VxContext::VxContext;
  std::function<void()> onSelect;
  // Does nothing until a test sets onSelect, and does not pass the key on to the base class.
  void OnSelect() override {
    if (onSelect) onSelect();
  }
};

// Has the signature of a context row's factory, so a test can put it into the row of an existing
// screen and have that screen built as this class.
ZelStatus MakeSelectOffersRecording(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SelectOffersRecording(row);
  return 0;
}

TEST_F(RecordActionsTest, SelectHeldOnKeepItScheduledClosesTheDialogForGood) {
  Record();
  ref<FindActionsInfo> info;
  ASSERT_EQ(InJob([&]() { return FindActionsInfo::CreateForShowing(pool, showing.get(), &info); }), 0);
  ASSERT_EQ(InJob([&]() { return info->pRecordingM->GetShowingObject(&showing); }), 0);
  ContextStatus* status = contexts->FindContextStatus(kContextGuide);
  ASSERT_TRUE(status);
  // The factory must be replaced before GotoContext, which builds the screen from the row; the
  // cast below proves that the replacement was used.
  status->rowM.factory = MakeSelectOffersRecording;
  status->nStateM = 0;
  contexts->GotoContext(kContextGuide, 0, nullptr);
  auto* offering = dynamic_cast<SelectOffersRecording*>(contexts->GetCurrentContext());
  ASSERT_NE(offering, nullptr);
  int32_t opened = 0;
  offering->onSelect = [&]() {
    // Counted before Run, which works off the queued keys while the outer DispatchKey call is
    // still under way.
    opened++;
    Run(0);
  };
  // SELECT opens the dialog and, held on "Keep it scheduled", repeats.
  ZelTime now;
  now.SetNow();
  // The first press opens the dialog. The second press answers it with its default, and the two
  // repeats after it belong to that same hold: reaching the screen as a new SELECT, they would
  // raise opened to 2.
  for (uint16_t sub : {kKeyPress, kKeyRelease, kKeyPress, kKeyRepeat, kKeyRepeat, kKeyRelease})
    contexts->Enqueue(MakeKeyEvent(sub, TVKEY_SELECT, 0, kKeySourceRemote, now));
  EvtEvent event;
  int64_t none = 0;
  // Ends when the queue gives no further event; events other than keys are taken out and dropped.
  while (contexts->GetNextInputEvent(&none, &event))
    if (event.Type() == kEvtKey) contexts->DispatchKey(contexts->GetCurrentContext(), event);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(Choices(), std::vector<int32_t>{kRecordChoiceKeep});
  // The hold over, the next SELECT offers the dialog again.
  contexts->Enqueue(MakeKeyEvent(kKeyPress, TVKEY_SELECT, 0, kKeySourceRemote, now));
  while (contexts->GetNextInputEvent(&none, &event))
    if (event.Type() == kEvtKey) contexts->DispatchKey(contexts->GetCurrentContext(), event);
  EXPECT_EQ(opened, 2);
}

TEST_F(RecordActionsTest, ASatelliteUnitWithoutItsPhoneSetUpGoesThereFirst) {
  kelutest::WriteFile(KeluPath("/dev/mswitch0"), "kind=2 digital=1 analog=1");
  // The hardware probe keeps its result, so it is reset once after the device file is written and
  // again after it is removed. Without the second reset, later tests would still see a satellite
  // unit.
  ZelHwCap::ResetProbeForTesting();
  Outcome o = Run(0);
  unlink(KeluPath("/dev/mswitch0").c_str());
  ZelHwCap::ResetProbeForTesting();
  EXPECT_EQ(o.result.contextId, 14);
  EXPECT_EQ(o.result.argument, 68);
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_TRUE(LoggedText("RunRecordDialog: Entering phone setup mode"));
}

TEST_F(RecordActionsTest, APayPerViewShowingNotWatchedGoesToItsActionsUnbought) {
  const DbObjId paid = LineupStation("PPV1", 7);
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbStation> st;
              if (ZelStatus s = DbStation::Fetch(paid, &st)) return s;
              st->SetPayPerView(1);
              return kZelOk;
            }),
            0);
  ref<DbShowing> s = Showing(3600);
  // Showing() attached the fixture's station, so it is overridden here. Run still passes the
  // fixture's channel, which means only the showing points at the pay-per-view station.
  s->SetStationRef(paid);
  Outcome o = Run(0, s.get());
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_EQ(o.result.contextId, 107);
  EXPECT_EQ(o.result.argument, 12);
  // Outcome starts this at -1, so 0 shows that the dialog itself reported the showing as not
  // bought.
  EXPECT_EQ(o.purchased, 0);
  EXPECT_FALSE(o.showing);
  EXPECT_TRUE(States(s.get()).empty());
}

TEST_F(RecordActionsTest, ALockedShowingRecordsOnlyAfterTheRightCode) {
  SetLockCode("1234");
  ASSERT_EQ(broker->ChangeLockState(kLocksOn), 0);
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbProgram> p;
              if (ZelStatus s = DbProgram::Fetch(program, &p)) return s;
              // Changed in the stored program; the showing made in SetUp refers to that program by
              // id, so it needs no rebuilding.
              p->SetTvRating(6);
              return kZelOk;
            }),
            0);
  // SELECT records; the code entry then times out.
  Keys({kKeySelect});
  // The single queued key is used up by the record dialog, which leaves the code entry without
  // input.
  Outcome refused = Run(0);
  EXPECT_FALSE(refused.showing);
  EXPECT_TRUE(States(showing.get()).empty());
  EXPECT_TRUE(sink->With(kShowingActionEventWord).empty());
  ASSERT_EQ(dialogs->shown.size(), 2u);
  EXPECT_TRUE(dialogs->shown[1].Has(rectest::RecBox::Res(kRmUnlockTitle)));
  // The first SELECT chooses to record, the four digits spell the code 1234 set above, and the
  // last SELECT confirms it. kKeyNum0 + n is the key for digit n.
  Keys({kKeySelect, kKeyNum0 + 1, kKeyNum0 + 2, kKeyNum0 + 3, kKeyNum0 + 4, kKeySelect});
  Outcome recorded = Run(0);
  EXPECT_EQ(recorded.showing.get(), showing.get());
  EXPECT_EQ(States(showing.get()), std::vector<int32_t>{6});
}

TEST_F(RecordActionsTest, ActivityEventsByteForByte) {
  const uint64_t packed = TvDbUtil::PackTmsId("EP0000004321");
  RecordActions::LogRecordChoice(pool, showing.get(), kRecordChoiceOptions);
  RecordActions::LogShowingAction(pool, kShowingActionCreated, 47, showing.get());
  // Without a showing nothing is logged: the count of showing actions below stays at 1 although
  // two were requested.
  RecordActions::LogShowingAction(pool, kShowingActionCreated, 47, nullptr);
  ASSERT_EQ(sink->With(kRecordChoiceEventWord).size(), 1u);
  ASSERT_EQ(sink->With(kShowingActionEventWord).size(), 1u);
  const EvtEvent choice = sink->With(kRecordChoiceEventWord)[0];
  EXPECT_EQ(WordAt(choice, 0), 0x0004002Du);
  EXPECT_EQ(choice.Byte(4), 3);
  // The 64-bit packed id is split over two words, the upper half first, at 12 and 16 here and at
  // 20 and 24 in the showing action.
  EXPECT_EQ(WordAt(choice, 12), static_cast<uint32_t>(packed >> 32));
  EXPECT_EQ(WordAt(choice, 16), static_cast<uint32_t>(packed));
  for (int at : {5, 6, 7, 8, 9, 10, 11, 20, 24, 28}) EXPECT_EQ(choice.Byte(at), 0) << at;
  const EvtEvent action = sink->With(kShowingActionEventWord)[0];
  ZelTime start;
  showing->GetStartTime(&start);
  EXPECT_EQ(WordAt(action, 0), 0x0007002Du);
  EXPECT_EQ(action.Byte(4), 2);
  // The value handed to LogShowingAction as its third argument, carried in a single byte.
  EXPECT_EQ(action.Byte(5), 47);
  EXPECT_EQ(WordAt(action, 8), station.idFile);
  // The start is logged as whole seconds of local time, so it is converted from the showing's own
  // time first and then divided down from nanoseconds.
  EXPECT_EQ(WordAt(action, 12), static_cast<uint32_t>(TvToLocal(start).Value() / ZelTime::kNsPerSec));
  EXPECT_EQ(WordAt(action, 16), 0u);
  EXPECT_EQ(WordAt(action, 20), static_cast<uint32_t>(packed >> 32));
  EXPECT_EQ(WordAt(action, 24), static_cast<uint32_t>(packed));
}

TEST_F(RecordActionsTest, CancelRecordingAsksFirstAndRemovesTheScheduledOne) {
  Record();
  ref<FindActionsInfo> info;
  ASSERT_EQ(InJob([&]() { return FindActionsInfo::CreateForShowing(pool, showing.get(), &info); }), 0);
  ASSERT_TRUE(info->pRecordingM);
  // Time-out refuses: nothing changes.
  EXPECT_EQ(CancelRecordingWithConfirm(contexts->GetCurrentContext(), info.get()), 0);
  // Only the first ten characters of the text are looked for; what follows them in the dialog is
  // not checked.
  EXPECT_TRUE(dialogs->shown.back().Has(rectest::RecBox::Res(0x11005C).substr(0, 10)));
  EXPECT_EQ(States(showing.get()), std::vector<int32_t>{6});
  Keys({kKeySelect});
  EXPECT_EQ(CancelRecordingWithConfirm(contexts->GetCurrentContext(), info.get()), 1);
  EXPECT_TRUE(States(showing.get()).empty());
  // Record() emptied the sink, so this one event comes from the confirmed cancel and the refused
  // one added none.
  EXPECT_EQ(sink->With(kScheduleChangedEventWord).size(), 1u);
  ref<DbRecording> stored;
  // Read again from the database by reference, so that the stored cancel reason is checked and not
  // the one in the object info already holds.
  ASSERT_EQ(InJob([&]() { return DbRecordingBase::Fetch(info->pRecordingM->GetObjectRef(), &stored); }), 0);
  EXPECT_EQ(stored->GetCancelReason(), 24);
}

TEST_F(RecordActionsTest, SeriesPassCancelAsksWithItsTitleThenTheSchedulerCancels) {
  DbObjId series = DbNullObjId;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbSeries> s;
              if (ZelStatus st = DbSeries::New(Text("Serial").get(), &s)) return st;
              s->SetEpisodic(1);
              // Carried out of the commit by reference, because the pass below is created for a
              // series id and the series object itself ends with the lambda.
              series = s->GetObjectRef();
              return kZelOk;
            }),
            0);
  ref<TvEpisodia> pass;
  TvEpisodia::Create(pool, 60, 0, 0, 0, series, station, &pass);
  ASSERT_EQ(TvProgramSource::Save(pass.get()), 0);
  // Taken after Save and kept, so that the pass can be looked for once it has been cancelled.
  const DbObjId id = pass->GetId();
  EXPECT_EQ(CancelEpisodiaWithConfirm(contexts->GetCurrentContext(), pass.get()), 0);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_TRUE(dialogs->shown[0].Has("Serial")) << dialogs->shown[0].dump;
  // The refused question must leave the pass alone, so the single event counted after the second
  // call comes from the confirmed cancel.
  EXPECT_TRUE(sink->With(kSourceCancelledEventWord).empty());
  Keys({kKeySelect});
  EXPECT_EQ(CancelEpisodiaWithConfirm(contexts->GetCurrentContext(), pass.get()), 1);
  EXPECT_EQ(sink->With(kSourceCancelledEventWord).size(), 1u);
  ref<TvProgramSource> reopened;
  ZelArray ids(pool, kOwnerZel);
  ASSERT_EQ(GetProgramSourceIds(pool, &ids), 0);
  // The listed ids are plain file ids, so they are compared with idFile; an empty list passes as
  // well, since the cancelled pass is then absent too.
  for (int32_t i = 0; i < ids.Count(); i++) EXPECT_NE(ids.Get(i), id.idFile);
}

}  // namespace
