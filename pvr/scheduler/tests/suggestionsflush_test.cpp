// The engine's suggestions reach the scheduler of its own process: the
// list's flush writes the pending recordings and tells the scheduler, whose
// rebuild then takes them on in the room the viewer's own sources leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstationday.h"
#include "events/evtpipe.h"
#include "platform/clock.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/prioritizerstart.h"
#include "pvr/scheduler/recordingkinds.h"
#include "pvr/scheduler/repeatingmanual.h"
#include "pvr/scheduler/scheddisk.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/schedulesimulator.h"
#include "pvr/scheduler/tests/sourcefixture.h"
#include "pvr/suggestions/thumbsfunctions.h"

namespace {

constexpr int32_t kHour = 3600;

// The process's link to the switcher: what reaches it goes to the other
// processes, never back to this one.
class SwitcherLink : public EvtPipeElem {
 public:
  explicit SwitcherLink(EvtPipeControl* control) : EvtPipeElem(control, "EvtPipeElem") { SubscribeAll(); }
  int32_t Classify(EvtEvent event) override {
    if (event.Type() == kEvtSchedDataChanged) changes.push_back(event.SubCode());
    return CONSUMED;
  }
  std::vector<uint16_t> changes;
};

ZelStatus QuietHook(ZelMempool*, uint32_t) { return kZelOk; }

struct SuggestionsFlush : sourcetest::SourceVolume {
  ref<EvtPipeControl> control;
  ref<SwitcherLink> link;
  ref<SchedulerController> controller;
  ref<TvScheduler> scheduler;
  ref<Prioritizer> engine;
  DbObjId station = DbNullObjId, series = DbNullObjId;
  int32_t tomorrow = 0;

  void SetUp() override {
    setenv("TUNER_COUNT", "1", 1);
    setenv("KELU_SIMULATED_DISK_SIZE", "1", 1);
    setenv("KELU_SCHED_ABORT_PAUSE_TICKS", "0", 1);
    SourceVolume::SetUp();
    const int64_t day = 86400 * ZelTime::kNsPerSec;
    const int64_t today = KeluClockNow() / day;
    ASSERT_TRUE(KeluClockSetWall(today * day + 8 * kHour * ZelTime::kNsPerSec));
    tomorrow = static_cast<int32_t>(today + 1);
    // A rebuild logs more than an undrained sink holds.
    log.reset();
    PVRGlobals::Create();
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheEpisodiaList | kDbCacheRecordingList | kDbCachePendingList | kDbCacheChannelList,
                           0, 0, &manager);
    station = LineupStation(5, "KSUG");
    ref<DbSeries> made;
    ASSERT_EQ(Commit([&]() { return DbSeries::New(Text("Liked"), &made); }), 0);
    series = made->GetObjectRef();
    DbThumbsRating liked;
    liked.SetLevel(3, 3);
    ASSERT_EQ(SetThumbsForSeries(series, "a", liked), 0);

    control = new (pool) EvtPipeControl();
    link = new (pool) SwitcherLink(control.get());
    control->SetMaster(link.get());
    // The scheduler as its start makes it, without its thread: the test
    // runs the rebuild that master control would trigger there.
    controller = new (pool) SchedulerController(nullptr);
    PVRGlobals::SetSchedulerController(controller.get());
    control->Connect(link.get(), controller.get());
    controller->Subscribe(kEvtSchedDataChanged);
    controller->Start(4);
    // As the scheduler's start has it: the plans see the recorded programs.
    SetSimNoReRecordCheck(TvDbUtil::FindNoReRecordEntry);
    scheduler = TvScheduler::Get();
    ASSERT_TRUE(scheduler);
    ref<TvSchedDiskManager> disk = new (pool) TvSchedDiskManager();
    disk->AddPartition(new (pool) TvSchedPartitionInfo(10, 100000000, 0));
    scheduler->pDiskAllocationsM = disk;
    scheduler->SetOtherDataChanged(&QuietHook);

    PrioritizerServices services = MakeBoxPrioritizerServices(pool);
    engine = new (pool) Prioritizer(control.get(), 3, 0, services);
    engine->Start(9);
    engine->Initialize();
  }
  void TearDown() override {
    if (engine) {
      engine->StopSecondaryThread();
      control->DisconnectAll(engine.get());
    }
    engine = nullptr;
    scheduler = nullptr;
    controller = nullptr;
    PVRGlobals::SetSchedulerController(nullptr);
    PVRGlobals::SetScheduler(nullptr);
    SetSimNoReRecordCheck(nullptr);
    if (control) control->Shutdown();
    link = nullptr;
    control = nullptr;
    SourceVolume::TearDown();
    unsetenv("TUNER_COUNT");
    unsetenv("KELU_SIMULATED_DISK_SIZE");
    unsetenv("KELU_SCHED_ABORT_PAUSE_TICKS");
  }
  // Tomorrow's guide on the station, an episode of the series at each hour
  // for half an hour, each showing offered to the engine's list.
  void Guide(const std::vector<int32_t>& hours) {
    std::vector<DbObjId> programs;
    for (size_t i = 0; i < hours.size(); i++) {
      ref<DbProgram> p;
      EXPECT_EQ(Commit([&]() -> ZelStatus {
                  if (ZelStatus s = DbProgram::New(Text("Liked").get(), &p)) return s;
                  ref<DbSeries> owner;
                  if (ZelStatus s = DbSeries::Fetch(series, &owner)) return s;
                  p->SetSeries(owner.get());
                  p->SetIsEpisode(1);
                  // The guide's server id: the program's key for the history.
                  p->SetServerId(Text(("EP" + std::to_string(700 + i)).c_str()).get());
                  return kZelOk;
                }),
                0);
      programs.push_back(p->GetObjectRef());
    }
    std::vector<DbObjId> showings;
    Vouch vouch;
    EXPECT_EQ(InJob([&]() -> ZelStatus {
                showings.clear();
                DbTxnGuard guard;
                ref<DbStation> where;
                ref<DbStationDay> day;
                if (ZelStatus s = DbStationBase::Fetch(station, &where)) return guard.End(s);
                if (ZelStatus s = DbStationDayBase::New(tomorrow, where, &day)) return guard.End(s);
                day->ReserveShowings(static_cast<int32_t>(hours.size()));
                for (size_t i = 0; i < hours.size(); i++) {
                  ref<DbProgram> program;
                  if (ZelStatus s = DbProgramBase::Fetch(programs[i], &program)) return guard.End(s);
                  ref<DbShowing> showing;
                  if (ZelStatus s = DbShowingBase::NewIn(day, tomorrow, 1800, program, where, hours[i] * kHour, &showing))
                    return guard.End(s);
                  if (ZelStatus s = day->AddShowing(showing->GetObjectRef(), hours[i] * kHour)) return guard.End(s);
                  showings.push_back(showing->GetObjectRef());
                }
                return guard.End(DbJob::SaveAll());
              }),
              0);
    manager->Flush();
    EXPECT_EQ(showings.size(), hours.size());
    for (size_t i = 0; i < showings.size(); i++) {
      Top100::Offered offered;
      offered.entry.programM = programs[i];
      offered.entry.showingM = showings[i];
      offered.entry.seriesM = series;
      offered.entry.tEndM = (int64_t{tomorrow} * 86400 + hours[i] * kHour + 1800);
      offered.entry.sTitleM = "Liked";
      DbThumbsRating rating;
      EXPECT_EQ(GetThumbsForSeries(series, "a", &rating), 0);
      Top100* list = engine->GetTop100();
      list->Lock();
      EXPECT_EQ(list->Offer(offered, rating, true), 0);
      list->Unlock();
    }
  }
  // The pending recordings the list made, by the showing's hour.
  std::vector<std::pair<int32_t, int32_t>> HoursAndStates() {
    std::vector<DbObjId> ids;
    Top100* list = engine->GetTop100();
    list->Lock();
    for (int i = 0; i < list->GetCount(); i++) ids.push_back(list->GetRecordingRefAt(i));
    list->Unlock();
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const DbObjId& id : ids) {
      EXPECT_EQ(InJob([&]() -> ZelStatus {
                  ref<DbRecording> r;
                  ref<DbShowing> showing;
                  if (ZelStatus s = DbRecordingBase::Fetch(id, &r)) return s;
                  if (ZelStatus s = r->GetShowingObject(&showing)) return s;
                  EXPECT_EQ(r->GetSelectionType(), 6);
                  out.emplace_back(showing->GetTime() / kHour, r->GetState());
                  return kZelOk;
                }),
                0);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The hours (tomorrow) of the scheduled recordings of the suggestions'
  // source.
  std::vector<int32_t> ScheduledSuggestions() {
    std::vector<int32_t> out;
    ref<TvProgramSource> fuzzy;
    EXPECT_EQ(GetFuzzySource(pool, &fuzzy), 0);
    if (!fuzzy) return out;
    EXPECT_EQ(InJob([&]() -> ZelStatus {
                out.clear();
                ref<DbCacheList> l;
                if (ZelStatus s = manager->GetRecordingList(&l)) return s;
                ref<DbRecordingList::Iterator> it = static_cast<DbRecordingList*>(l.get())->CreateIterator();
                for (; it->FValid(); it->Next()) {
                  ref<DbRecording> r;
                  ref<DbShowing> showing;
                  if (ZelStatus s = it->GetItem()->FetchRecording(&r)) return s;
                  if (r->GetState() != kRecStateScheduled) continue;
                  const bool suggested =
                      r->GetProgramSourceCount() > 0 && r->GetProgramSource(0).idFile == fuzzy->GetId().idFile;
                  // A scheduled suggestion still says it is one; the viewer's own recordings do not.
                  EXPECT_EQ(r->GetSelectionType(), suggested ? 6 : 3);
                  if (!suggested) continue;
                  if (ZelStatus s = r->GetShowingObject(&showing)) return s;
                  EXPECT_EQ(showing->GetDate(), tomorrow);
                  out.push_back(showing->GetTime() / kHour);
                }
                return kZelOk;
              }),
              0);
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The viewer's own daily recording holds the one tuner at 12:00: the
// suggestions at 10:00 and 14:00 are taken on, the one at 12:00 waits.
TEST_F(SuggestionsFlush, TheFlushTellsTheSchedulerWhichTakesTheSuggestionsOnInTheRoomLeft) {
  ref<TvRepeatingManual> manual;
  ASSERT_EQ(TvRepeatingManual::CreateAndSave(pool, 50, 3, 0, 0, station, 1800, 12 * kHour, 0x7f, &manual), 0);
  Guide({10, 12, 14});
  LinkPrioritizerToScheduler(engine.get());

  engine->RunAction(PrioritizerAction::kFlushTop100);
  using HS = std::vector<std::pair<int32_t, int32_t>>;
  ASSERT_EQ(HoursAndStates(), (HS{{10, 1}, {12, 1}, {14, 1}}));
  // Both the other processes and this one's scheduler hear of it.
  EXPECT_EQ(link->changes, std::vector<uint16_t>{0});
  ASSERT_EQ(controller->PeekPendingFlags() & kSchedChangedSchedule, kSchedChangedSchedule);

  HandleDataChangedAction* rebuild = controller->DataChangedAction();
  ASSERT_TRUE(rebuild);
  testing::internal::CaptureStdout();
  rebuild->Trigger(controller.get(), 0);
  const std::string logged = testing::internal::GetCapturedStdout();
  // The suggestions' candidates are made inside the rebuild's own job.
  EXPECT_NE(logged.find("Fuzzy:ScheduleOne"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("Nested RETRY"), std::string::npos) << logged;
  EXPECT_EQ(controller->PeekPendingFlags(), 0u);
  EXPECT_EQ(ScheduledSuggestions(), (std::vector<int32_t>{10, 14}));
  // The pending ones stay as the engine wrote them.
  EXPECT_EQ(HoursAndStates(), (HS{{10, 1}, {12, 1}, {14, 1}}));

  // A flush that changes nothing tells nobody.
  engine->RunAction(PrioritizerAction::kFlushTop100);
  EXPECT_EQ(link->changes.size(), 1u);
  EXPECT_EQ(controller->PeekPendingFlags(), 0u);
}

}  // namespace
