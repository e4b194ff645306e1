// The program-actions screen's actions on the real scheduler, recorder
// database and dialog manager: recording a showing with its events and
// confirmation, the options a new request starts from, the repeat days,
// series passes, keep longer (its 0 keeps two days, not none), delete,
// undelete, expunge, cancel with and without CLEAR, watch now and leave,
// and the pay-per-view purchases (a purchase whose recording failed says
// so).
#include "ui/guide/programactions.h"
#include "ui/recordings/episodepickerdata.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/scheddisk.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/seriespass.h"
#include "pvr/scheduler/sourceutil.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/cammsgppv.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/userbroker.h"
#include "ui/recordings/contextutil.h"
#include "ui/recordings/conflictmanager.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/recordactions.h"
#include "ui/recordings/recordingoptions.h"
#include "ui/recordings/showingrecordings.h"
#include "ui/recordings/tests/recfixture.h"

namespace {

// Where the last screen change landed.
struct Landing {
  int32_t id = 0;
  int32_t argument = 0;
  ref<ZelCore> object;
};
// Reset to Landing{} before a step under test, so that id 0 afterwards means no screen change
// happened. It also holds a reference to the argument object, which TearDown lets go before the
// fixture's pool is torn down.
Landing gLanding;

// Stands in for the screens the actions lead to. It notes what it was entered with and does
// nothing more, so a test can check the target, its argument and the record passed along.
class LandingScreen : public VxContext {
 public:
  explicit LandingScreen(const ContextRow* row) : VxContext(row) {}
  void Enter(ContextArgs* args, int32_t, BaseContext*) override {
    gLanding = {GetContextId(), args->argument, args->object};
  }
};
ZelStatus MakeLanding(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) LandingScreen(row);
  return 0;
}

// The recording-options screen as the viewer uses it: what it was shown,
// then the script's edit (keep days, or a cancel).
struct OptionsScript {
  int32_t runs = 0;
  int32_t argument = -1;
  int32_t shownKind = -1;
  int32_t shownKeepDays = -99;
  // The marker cannot be -1 or 0, as both are real choices: -1 keeps the recording until it is
  // deleted and 0 asks for the default keep.
  int32_t setKeepDays = -99;  // -99 leaves it
  int32_t cancel = 0;
};
OptionsScript gOptions;

// Edits the very RecordingOptionsInfo the action passed in, which is how the action learns the
// viewer's choice. The values shown are noted before the edit, so a test sees what the action
// proposed and not what the script made of it.
class ScriptedOptions : public VxContext {
 public:
  explicit ScriptedOptions(const ContextRow* row) : VxContext(row) {}
  void Enter(ContextArgs* args, int32_t, BaseContext*) override {
    auto* options = static_cast<RecordingOptionsInfo*>(args->object.get());
    gOptions.runs++;
    gOptions.argument = args->argument;
    gOptions.shownKind = options->eKindM;
    gOptions.shownKeepDays = options->nKeepDaysM;
    if (gOptions.setKeepDays != -99) options->nKeepDaysM = gOptions.setKeepDays;
    // Written on every visit, also when it is 0, so the script decides the cancel flag whatever
    // the action left in it.
    options->fCancelledM = gOptions.cancel;
  }
};
ZelStatus MakeOptions(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ScriptedOptions(row);
  return 0;
}

// The screen's side: counts what the actions asked of it.
class ActionsHost : public ProgramActionsScreen {
 public:
  // The context is a plain pointer into the context manager's screens. SetUp therefore makes the
  // host once the actions context is current, and TearDown drops the host before the contexts go.
  ActionsHost(ZelMempool* pool, BaseContext* context) : ProgramActionsScreen(pool), contextM(context) {}
  BaseContext* ActionsContext() override { return contextM; }
  void RedrawAll(int32_t) override { redraws++; }
  void UpdateScreenInfo(int32_t) override { updates++; }
  void ShowBusy() override { busy++; }
  // A null text is kept as an empty string, so an error without words still counts as one in the
  // list.
  void ShowInternalError(const char* text) override { errors.push_back(text ? text : ""); }
  int32_t redraws = 0, updates = 0, busy = 0;
  std::vector<std::string> errors;

 private:
  BaseContext* contextM;
};

// A price record: the card's 100 bytes with the price at 48.
class TestOffer : public PayPerView {
 public:
  explicit TestOffer(int32_t cents) : PayPerView(kCamHandlePurchaseOffer, 200) {
    memset(recordM, 0, sizeof recordM);
    // The price is in cents, high byte first. For 499 the bytes are 1 and 243, and 1 * 256 + 243
    // gives 499 again, which the dialog shows as $4.99.
    recordM[48] = static_cast<uint8_t>(cents >> 8);
    recordM[49] = static_cast<uint8_t>(cents);
  }
  // Copies the whole record, so dest must have room for kPpvDataBytes.
  void GetText(uint8_t* dest) override { memcpy(dest, recordM, sizeof recordM); }

 private:
  uint8_t recordM[kPpvDataBytes];
};

int32_t gPurchases = 0;
// A purchase that succeeds. The comma expression counts the call and then returns 0, so gPurchases
// tells whether an action got as far as buying.
ZelStatus BuyOk(ZelMempool*, PayPerView*, uint32_t, ref<ZelString>*) { return gPurchases++, 0; }

constexpr int32_t kActions = kActionsShowingMode;
// The first number is the menu item and the second the context it shows. Items 1, 16, 17 and 18
// share context 6, so WatchNow's test has to look at the item on the stack to tell them apart.
const MenuRow kRows[] = {
    {1, 6, 0, -1, nullptr, -1},     {16, 6, 0, -1, nullptr, -1},  {17, 6, 0, -1, nullptr, -1},
    {18, 6, 0, -1, nullptr, -1},    {142, 86, 0, -1, nullptr, -1}, {143, 2, 0, -1, nullptr, -1},
    {200, kActions, 0, -1, nullptr, -1},
};
const NamedEntry kNamed[] = {{2, "WatchLiveChannel", 6, nullptr}};

class ProgramActionsTest : public rectest::RecBox {
 protected:
  // The demonstration refusal's pause: none here.
  Groups_t Groups() override {
    // Takes the base fixture's texts and changes a single one: the item whose group and number
    // match kPause becomes "0". The other texts stay as they are, so tests can still compare
    // dialogs with Res().
    Groups_t groups = RecBox::Groups();
    constexpr RmId kPause = 0x23001F;
    for (auto& [number, items] : groups)
      for (auto& item : items)
        if (number == RmGroupOf(kPause) && item.number == static_cast<int32_t>(RmItemOf(kPause))) item.text = "0";
    return groups;
  }
  void SetUp() override {
    // The environment is set before the base fixture and the scheduler are made, so both start
    // with these values. TearDown unsets them, as they would otherwise last for the whole process.
    setenv("TUNER_COUNT", "1", 1);
    setenv("KELU_SIMULATED_DISK_SIZE", "1", 1);
    setenv("KELU_SCHED_ABORT_PAUSE_TICKS", "0", 1);
    RecBox::SetUp();
    controller = new (pool) SchedulerController(nullptr);
    scheduler = TvScheduler::Get();
    // A fatal check, because the next lines go through the pointer. SetUp then stops here, but
    // TearDown still runs, so it has to cope with members that were not set.
    ASSERT_TRUE(scheduler);
    scheduler->pDiskAllocationsM = new (pool) TvSchedDiskManager();
    scheduler->pDiskAllocationsM->AddPartition(new (pool) TvSchedPartitionInfo(10, 100000000, 0));
    for (int32_t id : {2, 6, 7, 70, 81, 86, 113, 121}) {
      ContextStatus* status = contexts->FindContextStatus(id);
      status->rowM.factory = MakeLanding;
      // Drops any screen the manager already holds for this context and puts its state back to 0,
      // so that the next visit builds one with the new factory instead of showing the old one.
      status->screenM = nullptr;
      status->nStateM = 0;
    }
    contexts->FindContextStatus(72)->rowM.factory = MakeOptions;
    contexts->FindContextStatus(kActions)->rowM.factory = rectest::MakeProbeScreen;
    // The actions context has to be current before the host is made below, since the host takes
    // the current context as its own.
    contexts->GotoContext(kActions, 0, nullptr);
    ASSERT_EQ(contexts->GetCurrentContextId(), kActions);
    navigation = new (pool) NavigationMgr(contexts.get());
    navigation->SetMenuTables(kRows, static_cast<int32_t>(sizeof kRows / sizeof kRows[0]), nullptr, 0);
    navigation->SetNamedEntries(1, kNamed);
    contexts->SetNavigationMgr(navigation.get());
    gLanding = Landing{};
    gOptions = OptionsScript{};
    station = LineupStation("KAAA", 5);
    // The series is stored first and remembered by its id, because the program is linked to it in
    // a later commit that fetches both again. The link is what gives the actions a series to make
    // a pass for.
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSeries> s;
                if (ZelStatus st = DbSeries::New(Text("Serial").get(), &s)) return st;
                s->SetEpisodic(1);
                series = s->GetObjectRef();
                return kZelOk;
              }),
              0);
    program = NewProgram(1, -1);
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> p;
                if (ZelStatus s = DbProgram::Fetch(program, &p)) return s;
                p->SetTmsId(Text("EP0000004321").get());
                ref<DbSeries> s;
                if (ZelStatus st = DbSeries::Fetch(series, &s)) return st;
                p->SetSeries(s.get());
                return kZelOk;
              }),
              0);
    host = std::make_unique<ActionsHost>(pool, contexts->GetCurrentContext());
    // The screen the viewer came from. LeaveActions goes back there, which is why tests of a
    // finished action expect to land on 2.
    host->idFromContextM = 2;
  }
  void TearDown() override {
    SetPpvPurchaseFn(nullptr);
    // The host goes first, since it holds the info with its recordings and showings. The
    // navigation manager is detached before it is released, and the global scheduler is cleared
    // before the controller goes. The base fixture, which everything above was built on, is torn
    // down last.
    host.reset();
    gLanding = Landing{};
    // The contexts may be missing when SetUp failed early, and this still runs then.
    if (contexts) contexts->SetNavigationMgr(nullptr);
    navigation = nullptr;
    scheduler = nullptr;
    PVRGlobals::SetScheduler(nullptr);
    controller = nullptr;
    RecBox::TearDown();
    unsetenv("TUNER_COUNT");
    unsetenv("KELU_SIMULATED_DISK_SIZE");
    unsetenv("KELU_SCHED_ABORT_PAUSE_TICKS");
  }

  // A stored guide showing of the program starting in ahead seconds.
  ref<DbShowing> Showing(int64_t ahead, int32_t duration = 1800) {
    ZelTime now;
    now.SetNow();
    int32_t day = 0, second = 0;
    // Split into day and second after adding, so a start past midnight moves to the next day. At
    // second 84600 with 3600 ahead the sum is 88200, which gives the next day at second 1800. A
    // negative ahead gives a showing that has already begun.
    ZelTime(now.Value() + ahead * ZelTime::kNsPerSec).ToDaySeconds(&day, &second);
    ref<DbShowing> s;
    // The duration comes before the start second. Both are plain integers, so swapping them would
    // compile and give a showing at the wrong time.
    DbShowingBase::NewDetached(&s, pool, day, duration, second);
    s->SetStationRef(station);
    s->SetProgramRef(program);
    return s;
  }
  // The host's info made for showing, as the originating screen makes it.
  void UseShowing(DbShowing* showing) {
    // Makes the info anew instead of refreshing it. A test calls this again after an action,
    // because the info made before knows nothing of a recording or pass that came into being
    // since.
    ASSERT_EQ(InJob([&]() { return FindActionsInfo::CreateForShowing(pool, showing, &host->info); }), 0);
  }
  // Records the showing through the record action (no dialogs asked).
  void RecordIt(DbShowing* showing) {
    // Queued before the action runs, because the action shows its confirmation and waits for the
    // key inside the call.
    UseShowing(showing);
    Keys({kKeySelect});
    ASSERT_EQ(SelectRecord(host.get()), 0);
    ASSERT_EQ(States(showing), std::vector<int32_t>{6});
    // The first info was made before there was a recording, so it has to be made again for
    // pRecordingM to be filled.
    UseShowing(showing);
    ASSERT_TRUE(host->info->pRecordingM);
    // Back on the actions screen, as the viewer would come back to it.
    contexts->GotoContext(kActions, 0, nullptr);
    gLanding = Landing{};
    // Forgets the events and dialogs of the recording itself, so that the calling test counts what
    // its own action causes.
    sink->events.clear();
    dialogs->shown.clear();
  }
  // One state for each recording the showing has, and an empty list when nothing is scheduled. A
  // cancelled recording leaves this list even though the stored object can still be fetched by its
  // id.
  std::vector<int32_t> States(DbShowing* s) {
    std::vector<int32_t> out;
    EXPECT_EQ(InJob([&]() -> ZelStatus {
                // Starts from an empty list inside the job, so the states would not be listed
                // twice if the body ran more than once.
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
  // Fetches the recording in a job of its own, so a test sees what the action stored and not an
  // object it was holding from before.
  ref<DbRecording> Stored(const DbObjId& id) {
    ref<DbRecording> r;
    EXPECT_EQ(InJob([&]() { return DbRecordingBase::Fetch(id, &r); }), 0);
    return r;
  }
  // A finished recording whose showing started days ago; the host's info
  // is made for it, as the recordings list makes it.
  DbObjId Finished(int32_t daysAgo, ZelTime* start = nullptr, int32_t contentType = 0) {
    ZelTime now;
    now.SetNow();
    int32_t day = 0, second = 0;
    // Widened to 64 bits before multiplying. One day is 86400 * 10^9 nanoseconds, far more than 32
    // bits hold.
    ZelTime(now.Value() - int64_t(daysAgo) * 86400 * ZelTime::kNsPerSec).ToDaySeconds(&day, &second);
    ref<DbRecording> made;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> p;
                ref<DbStation> st;
                if (ZelStatus e = DbProgram::Fetch(program, &p)) return e;
                if (ZelStatus e = DbStation::Fetch(station, &st)) return e;
                if (ZelStatus e = DbRecordingBase::New(5000, day + 2, 0, 1, 6, 4, &made)) return e;
                ref<DbShowing> showing;
                // The showing, the behavior and the part are created inside the recording and then
                // also set on it. The recording is finished in this one commit, so nobody can
                // fetch it half built.
                if (ZelStatus e = DbShowingBase::NewIn(made.get(), day, 1800, p, st, second, &showing)) return e;
                made->SetShowing(showing.get());
                made->SetContentType(contentType);
                ref<DbRecordingBehavior> b;
                if (ZelStatus e = DbRecordingBehaviorBase::NewIn(made.get(), 1, 1, 1, 1, &b)) return e;
                made->SetRecordingBehavior(b.get());
                ref<DbRecordingPart> part;
                if (ZelStatus e = DbRecordingPartBase::NewIn(made.get(), 0, &part)) return e;
                made->AddPart(part.get());
                ZelTime at;
                at.FromDaySeconds(day, second);
                made->SetStartTime(at);
                // The stop is 1800 seconds after the start, the same length the showing was given
                // above.
                at.FromDaySeconds(day, second + 1800);
                made->SetStopTime(at);
                return kZelOk;
              }),
              0);
    // The pointer is empty when the commit failed, and the null id is then used instead of reading
    // through it.
    const DbObjId id = made ? made->GetObjectRef() : DbNullObjId;
    if (start) start->FromDaySeconds(day, second);
    ref<DbRecording> r = Stored(id);
    EXPECT_EQ(InJob([&]() { return FindActionsInfo::CreateForRecording(pool, r.get(), &host->info); }), 0);
    return id;
  }
  // The action codes in the order they were sent. Byte 4 of an event is the code and byte 5 the
  // context, which has to be the actions screen for every one of them.
  std::vector<int32_t> ActionCodes() {
    std::vector<int32_t> out;
    for (const EvtEvent& e : sink->With(kShowingActionEventWord)) {
      EXPECT_EQ(e.Byte(5), kActions);
      out.push_back(e.Byte(4));
    }
    return out;
  }
  // Comparing whole days and seconds of the day apart lets a test say "two days later at the same
  // time" without working in nanoseconds.
  static int32_t DayOf(const ZelTime& t) {
    int32_t day = 0, second = 0;
    t.ToDaySeconds(&day, &second);
    return day;
  }
  static int32_t SecondOf(const ZelTime& t) {
    int32_t day = 0, second = 0;
    t.ToDaySeconds(&day, &second);
    return second;
  }
  static int32_t Today() {
    ZelTime now;
    now.SetNow();
    return DayOf(now);
  }

  ref<SchedulerController> controller;
  ref<TvScheduler> scheduler;
  ref<NavigationMgr> navigation;
  std::unique_ptr<ActionsHost> host;
  DbObjId station = DbNullObjId, program = DbNullObjId, series = DbNullObjId;
};

// --- record ---

TEST_F(ProgramActionsTest, RecordSchedulesConfirmsAndLeaves) {
  ref<DbShowing> showing = Showing(3600);
  UseShowing(showing.get());
  Keys({kKeySelect});
  ASSERT_EQ(SelectRecord(host.get()), 0);
  EXPECT_EQ(States(showing.get()), std::vector<int32_t>{6});
  // Two events for one recording, 0 and then 2. A series pass sends 1 and then 3 instead.
  EXPECT_EQ(ActionCodes(), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(sink->With(kScheduleChangedEventWord).size(), 1u);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_TRUE(dialogs->shown[0].Has(Res(0x11004C))) << dialogs->shown[0].dump;
  EXPECT_TRUE(dialogs->shown[0].Has(Res(0x11004D)));
  // Its last line says how long the recording is kept, not how long it lasts.
  EXPECT_TRUE(dialogs->shown[0].Has("It will be kept until ")) << dialogs->shown[0].dump;
  EXPECT_EQ(gLanding.id, 2);
  // The default keep: two days from the showing's start, not a fixed keep.
  UseShowing(showing.get());
  ZelTime start;
  showing->GetStartTime(&start);
  const ZelTime expiry = host->info->pRecordingM->GetExpirationTime();
  EXPECT_EQ(DayOf(expiry), DayOf(start) + 2);
  EXPECT_EQ(SecondOf(expiry), SecondOf(start));
}

TEST_F(ProgramActionsTest, ALockedShowingRecordsOnlyWithTheCode) {
  SetLockCode("1234");
  ASSERT_EQ(broker->ChangeLockState(kLocksOn), 0);
  // The rating is stored before the info is made, so the action finds a program that the locks
  // apply to.
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbProgram> p;
              if (ZelStatus s = DbProgram::Fetch(program, &p)) return s;
              p->SetTvRating(6);
              return kZelOk;
            }),
            0);
  ref<DbShowing> showing = Showing(3600);
  UseShowing(showing.get());
  // The code entry times out: nothing is asked of the scheduler.
  const int32_t redraws = host->redraws;
  // No keys are queued, so the code entry gets no answer. The action still returns 0, as a viewer
  // who gives up is not an error. The empty state list and the redraw are what show that nothing
  // was scheduled.
  EXPECT_EQ(SelectRecord(host.get()), 0);
  EXPECT_TRUE(States(showing.get()).empty());
  EXPECT_EQ(host->redraws, redraws + 1);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_TRUE(dialogs->shown[0].Has(Res(kRmUnlockTitle)));
  Keys({kKeyNum0 + 1, kKeyNum0 + 2, kKeyNum0 + 3, kKeyNum0 + 4, kKeySelect});
  EXPECT_EQ(SelectRecord(host.get()), 0);
  EXPECT_EQ(States(showing.get()), std::vector<int32_t>{6});
}

TEST_F(ProgramActionsTest, NothingToRecordWithoutAShowing) {
  // An info made from a program alone has no showing. The action then answers with
  // kActionNothingToDo, which differs from 0, and sends no event.
  ASSERT_EQ(InJob([&]() -> ZelStatus {
              ref<DbProgram> p;
              if (ZelStatus s = DbProgram::Fetch(program, &p)) return s;
              return FindActionsInfo::CreateForProgram(pool, p.get(), &host->info);
            }),
            0);
  EXPECT_EQ(SelectRecord(host.get()), kActionNothingToDo);
  EXPECT_TRUE(sink->With(kShowingActionEventWord).empty());
}

// What the options screen opens with for a new request, by what the item
// has: a pass's keep time of exactly two days is the default keep (0).
TEST_F(ProgramActionsTest, NewRequestOptionsFromThePassAndPayPerView) {
  // Without a pass the kind is 4, with one it is 3. A pass keep time of 0 seconds becomes -1,
  // until deleted; 172800 is two days and becomes the default 0; 259200 / 86400 gives 3 days.
  // Pay-per-view overrides the pass: the same 172800 then shows -1, with argument 50.
  struct Case {
    int32_t passKeepSeconds;  // -1: no pass
    int32_t ppv;
    int32_t kind, keepDays, argument;
  } cases[] = {
      {-1, 0, 4, 0, 0},
      {0, 0, 3, -1, 0},
      {172800, 0, 3, 0, 0},
      {259200, 0, 3, 3, 0},
      {172800, 1, 3, -1, 50},
  };
  for (const Case& c : cases) {
    ref<DbShowing> showing = Showing(7200);
    UseShowing(showing.get());
    if (c.passKeepSeconds >= 0) {
      ref<TvEpisodia> pass;
      // The pass is put straight into the info and not saved, so a case does not leave a stored
      // pass behind for the next one.
      TvEpisodia::Create(pool, 60, 0, c.passKeepSeconds, 0, series, station, &pass);
      host->info->pEpisodiaSourceM = pass.get();
    }
    host->info->SetPpv(c.ppv);
    host->bOptionsSelectM = 1;
    gOptions = OptionsScript{};
    // Cancelling in the options screen ends the request: the call returns 1 and nothing is
    // scheduled, so the cases do not add recordings while the shown options are still noted.
    gOptions.cancel = 1;
    const int32_t redraws = host->redraws;
    EXPECT_EQ(PrepareRecordRequest(host.get()), 1);
    EXPECT_EQ(gOptions.runs, 1);
    EXPECT_EQ(gOptions.shownKind, c.kind) << c.passKeepSeconds;
    EXPECT_EQ(gOptions.shownKeepDays, c.keepDays) << c.passKeepSeconds << " ppv " << c.ppv;
    EXPECT_EQ(gOptions.argument, c.argument);
    EXPECT_EQ(host->redraws, redraws + 1);
    EXPECT_TRUE(States(showing.get()).empty());
  }
}

TEST_F(ProgramActionsTest, KeepUntilDeletedRecordsWithTheOpenEndedExpiry) {
  ref<DbShowing> showing = Showing(3600);
  UseShowing(showing.get());
  host->bOptionsSelectM = 1;
  gOptions.setKeepDays = -1;
  Keys({kKeySelect});
  ASSERT_EQ(SelectRecord(host.get()), 0);
  UseShowing(showing.get());
  ASSERT_TRUE(host->info->pRecordingM);
  // Until deleted is stored as the largest time there is, not as a missing expiry, so code that
  // compares expiry times needs no special case for it.
  EXPECT_EQ(host->info->pRecordingM->GetExpirationTime(), TvDbUtil::MaxTime());
}

TEST_F(ProgramActionsTest, RepeatDaysByItem) {
  // Day 0 of the epoch was a Thursday: Saturday is bit 6.
  struct Case {
    std::initializer_list<int32_t> keys;
    int32_t weekday, mask;
  } cases[] = {
      {{kKeySelect}, 6, 0x3E},
      {{kKeyDown, kKeySelect}, 6, 0x7F},
      {{kKeyDown, kKeyDown, kKeySelect}, 6, 0x40},
      {{kKeyDown, kKeyDown, kKeySelect}, 0, 0x01},
      {{kKeyDown, kKeyDown, kKeyDown, kKeySelect}, 3, 0},
      {{}, 3, 0},
  };
  for (const Case& c : cases) {
    Keys(c.keys);
    EXPECT_EQ(AskRepeatDays(pool, c.weekday), c.mask) << c.weekday;
  }
  EXPECT_TRUE(dialogs->shown.back().Has(Res(0x11006E)));
}

// --- series pass ---

TEST_F(ProgramActionsTest, NewSeriesPassIsMadeAndConfirmed) {
  ref<DbShowing> showing = Showing(3600);
  UseShowing(showing.get());
  ASSERT_TRUE(host->info->pSeriesM);
  // Checked first so that the pass found at the end must have come from this action.
  ASSERT_FALSE(host->info->pEpisodiaSourceM);
  Keys({kKeySelect});
  ASSERT_EQ(SelectEpisodia(host.get()), 0);
  EXPECT_EQ(ActionCodes(), (std::vector<int32_t>{1, 3}));
  // The event goes out when a pass is made too, not just when one is cancelled as its name
  // suggests.
  EXPECT_EQ(sink->With(kSourceCancelledEventWord).size(), 1u);
  ASSERT_FALSE(dialogs->shown.empty());
  EXPECT_TRUE(dialogs->shown.back().Has(Res(0x11004E))) << dialogs->shown.back().dump;
  UseShowing(showing.get());
  ASSERT_TRUE(host->info->pEpisodiaSourceM);
  // 172800 seconds are two days, the same default keep a single recording gets.
  EXPECT_EQ(host->info->pEpisodiaSourceM->GetKeepTime(), 172800);
  EXPECT_EQ(gLanding.id, 2);
}

TEST_F(ProgramActionsTest, NoPassForAProgramWithoutASeries) {
  // Replaces the fixture's program before the showing is made, because Showing() reads this
  // member. The new program is not linked to the series.
  program = NewProgram(0, -1);
  ref<DbShowing> showing = Showing(3600);
  UseShowing(showing.get());
  ASSERT_FALSE(host->info->pSeriesM);
  EXPECT_EQ(SelectEpisodia(host.get()), kActionNothingToDo);
  EXPECT_TRUE(dialogs->shown.empty());
}

// Upcoming episodes open the picker on the series, with a record that
// chains back to the one these actions keep (made here when none came).
TEST_F(ProgramActionsTest, UpcomingEpisodesOpenThePickerOnTheSeries) {
  ref<DbShowing> showing = Showing(3600);
  UseShowing(showing.get());
  ASSERT_TRUE(host->info->pSeriesM);
  // A value unlike the 2 in idFromContextM, so the checks below can tell the record's opener from
  // the context to go back to.
  host->idThisContextM = 12;
  ASSERT_EQ(SelectUpcomingEpisodes(host.get()), 0);
  EXPECT_EQ(gLanding.id, 70);
  auto* record = dynamic_cast<EpisodePickerData*>(gLanding.object.get());
  ASSERT_NE(record, nullptr);
  // A fatal check, since the next line reads the first id.
  ASSERT_EQ(record->idsM.Count(), 1);
  EXPECT_EQ(record->idsM.GetAt(0), series);
  EXPECT_EQ(record->fReloadM, 1);
  EXPECT_EQ(record->fOfferEpisodesM, 0);
  auto* parent = dynamic_cast<EpisodePickerData*>(host->argumentObject.get());
  ASSERT_NE(parent, nullptr);
  // The parent has to be the very object the host now keeps, not a copy, or changes made to one
  // would not be seen through the other.
  EXPECT_EQ(record->pParentM.get(), parent);
  EXPECT_EQ(parent->idBackContextM, 2);
  EXPECT_EQ(parent->idOpenerContextM, 12);
  // A record the picker handed over keeps its opener, so the picker
  // reloads its own list when the viewer goes back to it.
  ref<EpisodePickerData> handed = new (pool) EpisodePickerData();
  handed->idOpenerContextM = 70;
  host->argumentObject = handed.get();
  ASSERT_EQ(SelectUpcomingEpisodes(host.get()), 0);
  EXPECT_EQ(handed->idOpenerContextM, 70);
  auto* chained = dynamic_cast<EpisodePickerData*>(gLanding.object.get());
  ASSERT_NE(chained, nullptr);
  EXPECT_EQ(chained->pParentM.get(), handed.get());
  // Lets go of the handed record, so that the next call starts without one.
  host->argumentObject = nullptr;

  // Without a series there is nothing to list.
  program = NewProgram(0, -1);
  ref<DbShowing> plain = Showing(7200);
  UseShowing(plain.get());
  // Otherwise the id would still be 70 from the calls above, and the check below could not tell
  // that no screen was opened.
  gLanding = Landing{};
  EXPECT_EQ(SelectUpcomingEpisodes(host.get()), kActionNothingToDo);
  EXPECT_EQ(gLanding.id, 0);
}

// --- keep longer ---

// N days count from today at the showing's time of day; 0 is the default
// keep of two days (it used to expire the recording at once); -1 keeps it.
TEST_F(ProgramActionsTest, KeepLongerCountsFromTodayAndZeroIsTheDefault) {
  // The showing began three days ago on purpose. Counted from its start, the default keep of two
  // days would have ended yesterday. Counted from today it ends in two days, so the 0 case tells
  // the two ways apart.
  ZelTime start;
  const DbObjId id = Finished(3, &start);
  struct Case {
    int32_t days, dayOffset, kf;
  } cases[] = {{5, 5, 0}, {0, 2, 0}, {-1, -1, 1}};
  for (const Case& c : cases) {
    gOptions = OptionsScript{};
    gOptions.setKeepDays = c.days;
    // Set beforehand to show that the action clears it; the cancelled case in the next test
    // expects the same.
    host->fMoveWienerM = 1;
    // The options screen comes back again after a change; the second visit
    // cancels.
    ASSERT_EQ(SelectKeepLonger(host.get()), 0) << c.days;
    const ZelTime expiry = Stored(id)->GetExpirationTime();
    if (c.kf) {
      // There is no day to work out here, since keeping until deleted stores the open-ended time.
      EXPECT_EQ(expiry, TvDbUtil::MaxTime());
    } else {
      EXPECT_EQ(DayOf(expiry), Today() + c.dayOffset) << c.days;
      EXPECT_EQ(SecondOf(expiry), SecondOf(start));
      ZelTime now;
      now.SetNow();
      EXPECT_GT(expiry.Value(), now.Value()) << c.days;
    }
    EXPECT_EQ(host->fMoveWienerM, 0);
    ASSERT_TRUE(host->info);
    // The info has to name the same recording after the change, because the viewer stays on the
    // screen and may choose another action for it.
    EXPECT_EQ(host->info->pRecordingM->GetObjectRef().idFile, id.idFile);
  }
  EXPECT_TRUE(host->errors.empty());
}

TEST_F(ProgramActionsTest, KeepLongerCancelledChangesNothing) {
  const DbObjId id = Finished(1);
  const ZelTime before = Stored(id)->GetExpirationTime();
  gOptions.cancel = 1;
  // The script writes the nine days into the options as well as the cancel, so this shows that a
  // cancel wins over an edit already made.
  gOptions.setKeepDays = 9;
  host->fMoveWienerM = 1;
  const int32_t redraws = host->redraws;
  EXPECT_EQ(SelectKeepLonger(host.get()), 0);
  EXPECT_EQ(Stored(id)->GetExpirationTime(), before);
  EXPECT_EQ(host->fMoveWienerM, 0);
  EXPECT_EQ(host->redraws, redraws + 1);
}

// --- delete, undelete, expunge, cancel ---

TEST_F(ProgramActionsTest, DeleteUndeleteExpunge) {
  const DbObjId id = Finished(1);
  // In this mode the actions go back to context 7, the recordings side, instead of the 2 in
  // idFromContextM.
  host->idThisContextM = kActionsRecordingMode;
  // Declined: nothing happens.
  Keys({kKeyDown, kKeySelect});
  EXPECT_EQ(SelectDeleteNow(host.get()), 0);
  EXPECT_EQ(Stored(id)->GetState(), 4);
  EXPECT_TRUE(dialogs->shown.back().Has(Res(0x110059)));
  Keys({kKeySelect});
  EXPECT_EQ(SelectDeleteNow(host.get()), 0);
  // The states run 4 for a finished recording, 5 once deleted, 4 again after the undelete and 2
  // after the expunge. The deleted recording can still be fetched, which is what makes the
  // undelete possible.
  EXPECT_EQ(Stored(id)->GetState(), 5);
  EXPECT_EQ(sink->With(0x00020017).size(), 1u);
  EXPECT_EQ(gLanding.id, 7);
  // Cleared because delete landed on 7 too; the check below then proves that the undelete left the
  // screen as well.
  gLanding = Landing{};
  EXPECT_EQ(SelectUndelete(host.get()), 0);
  EXPECT_EQ(Stored(id)->GetState(), 4);
  // The undelete leaves a reason on the recording, so a restored one can be told from one that was
  // not deleted, although both are in state 4.
  EXPECT_EQ(Stored(id)->GetCancelReason(), 19);
  EXPECT_EQ(gLanding.id, 7);
  EXPECT_EQ(SelectExpunge(host.get()), 0);
  EXPECT_EQ(Stored(id)->GetState(), 2);
}

TEST_F(ProgramActionsTest, DemonstrationModeKeepsItsRecordings) {
  const DbObjId id = Finished(1, nullptr, 6);
  host->idThisContextM = kActionsRecordingMode;
  DbSetCachedDemoMode(1);
  // This key would accept the deletion if the question were asked. The unchanged state therefore
  // comes from the refusal and not from a dialog that got no answer.
  Keys({kKeySelect});
  const int32_t redraws = host->redraws;
  EXPECT_EQ(SelectDeleteNow(host.get()), 0);
  // The mode is global, so it is switched off right after the call and before the results are
  // read.
  DbSetCachedDemoMode(0);
  EXPECT_EQ(Stored(id)->GetState(), 4);
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_EQ(host->redraws, redraws + 1);
  EXPECT_EQ(gLanding.id, 0);
}

TEST_F(ProgramActionsTest, CancelWithClearAsksAndSaysNothingAfter) {
  ref<DbShowing> showing = Showing(3600);
  RecordIt(showing.get());
  const DbObjId id = host->info->pRecordingM->GetObjectRef();
  host->fClearM = 1;
  // Refused: the screen stays.
  EXPECT_EQ(SelectCancelRecording(host.get()), 0);
  EXPECT_EQ(States(showing.get()), std::vector<int32_t>{6});
  EXPECT_EQ(gLanding.id, 0);
  Keys({kKeySelect});
  EXPECT_EQ(SelectCancelRecording(host.get()), 0);
  EXPECT_TRUE(States(showing.get()).empty());
  // The recording is out of the showing's list but still stored, now with the reason for its
  // cancel.
  EXPECT_EQ(Stored(id)->GetCancelReason(), 24);
  // Two dialogs in all, one question for each call. A result dialog after the second would make it
  // three.
  ASSERT_EQ(dialogs->shown.size(), 2u);
  EXPECT_TRUE(dialogs->shown[1].Has(Res(0x11005B)));
  EXPECT_EQ(sink->With(kScheduleChangedEventWord).size(), 1u);
  EXPECT_EQ(gLanding.id, 2);
}

TEST_F(ProgramActionsTest, CancelChoiceSaysSoWithoutAsking) {
  ref<DbShowing> showing = Showing(3600);
  RecordIt(showing.get());
  // Without fClearM there is no question, so this key goes to the dialog that tells the result.
  Keys({kKeySelect});
  EXPECT_EQ(SelectCancelRecording(host.get()), 0);
  EXPECT_TRUE(States(showing.get()).empty());
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_TRUE(dialogs->shown[0].Has(Res(0x110046))) << dialogs->shown[0].dump;
  EXPECT_EQ(gLanding.id, 2);
}

TEST_F(ProgramActionsTest, CancelOfAFinishedRecordingIsRefused) {
  // The action returns 0 without a dialog or a screen change, so a finished recording cannot be
  // cancelled by way of this choice.
  const DbObjId id = Finished(1);
  EXPECT_EQ(SelectCancelRecording(host.get()), 0);
  EXPECT_EQ(Stored(id)->GetState(), 4);
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_EQ(gLanding.id, 0);
}

TEST_F(ProgramActionsTest, CancelSourceWithClearConfirmsThenLeaves) {
  ref<TvEpisodia> pass;
  TvEpisodia::Create(pool, 60, 0, 0, 0, series, station, &pass);
  // The pass has to be saved before the info is made, since the info finds it in the store through
  // the showing's series and station.
  ASSERT_EQ(TvProgramSource::Save(pass.get()), 0);
  ref<DbShowing> showing = Showing(3600);
  UseShowing(showing.get());
  ASSERT_TRUE(host->info->pEpisodiaSourceM);
  host->fClearM = 1;
  EXPECT_EQ(SelectCancelSource(host.get()), 0);
  EXPECT_TRUE(sink->With(kSourceCancelledEventWord).empty());
  Keys({kKeySelect});
  EXPECT_EQ(SelectCancelSource(host.get()), 0);
  EXPECT_EQ(sink->With(kSourceCancelledEventWord).size(), 1u);
  EXPECT_EQ(dialogs->shown.size(), 2u);  // the two confirmations, no result
  UseShowing(showing.get());
  EXPECT_FALSE(host->info->pEpisodiaSourceM);
  EXPECT_EQ(gLanding.id, 2);
}

// The scheduler goes away once it proposed: what comes after fails.
struct SchedulerGoneAfterProposal : ConflictSources {
  ZelStatus ProposeExplicitSelection(TvExplicitSelectionInfo* r) override {
    // The proposal is an argument, so it has finished before Gone runs and clears the scheduler.
    return Gone(ConflictSources::ProposeExplicitSelection(r));
  }
  ZelStatus ProposeSource(TvProgramSourceInfo* r) override { return Gone(ConflictSources::ProposeSource(r)); }
  static ZelStatus Gone(ZelStatus s) {
    PVRGlobals::SetScheduler(nullptr);
    return s;
  }
};

// A pass the scheduler did not make is not announced as made.
TEST_F(ProgramActionsTest, AFailedPassCreationIsNotConfirmed) {
  ref<DbShowing> showing = Showing(3600);
  UseShowing(showing.get());
  SchedulerGoneAfterProposal gone;
  SetConflictSources(&gone);
  Keys({kKeySelect});
  const ZelStatus s = SelectEpisodia(host.get());
  // The sources are a global pointer to a local object. They are put back before the fatal check
  // below, which could leave the test early with the pointer still set.
  SetConflictSources(nullptr);
  EXPECT_NE(s, 0);
  ASSERT_FALSE(dialogs->shown.empty());
  // Goes through every dialog, because a confirmation shown before the error would be just as
  // wrong as one shown last.
  for (const rectest::ShownDialog& d : dialogs->shown) EXPECT_FALSE(d.Has(Res(0x11004E))) << d.dump;
  EXPECT_TRUE(dialogs->shown.back().Has("CreateSource returned err"));
  EXPECT_EQ(gLanding.id, 0);
}

// A pass the scheduler could not cancel is not reported cancelled.
TEST_F(ProgramActionsTest, AFailedSourceCancelIsNotReportedDone) {
  ref<TvEpisodia> pass;
  TvEpisodia::Create(pool, 60, 0, 0, 0, series, station, &pass);
  ASSERT_EQ(TvProgramSource::Save(pass.get()), 0);
  ref<DbShowing> showing = Showing(3600);
  UseShowing(showing.get());
  // Taken away after the pass was saved and found, so the cancel is the step that fails.
  PVRGlobals::SetScheduler(nullptr);
  EXPECT_NE(SelectCancelSource(host.get()), 0);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_FALSE(dialogs->shown[0].Has(Res(0x110045)));
  EXPECT_TRUE(dialogs->shown[0].Has("CancelSource returned err")) << dialogs->shown[0].dump;
}

// --- navigation ---

TEST_F(ProgramActionsTest, WatchNowPushesTheModesItemAndTunesTheChannel) {
  // The item depends on the screen the actions were opened in: 12 gives 1, 40 gives 18, 47 gives
  // 17 and 107 gives 16. Context 6 is shown each time.
  for (auto [mode, item] : {std::pair{12, 1}, {40, 18}, {47, 17}, {107, 16}}) {
    // Began a minute ago and lasts 1800 seconds, so it is on now.
    ref<DbShowing> showing = Showing(-60);
    UseShowing(showing.get());
    host->idThisContextM = mode;
    navigation->ResetTo(200);
    gLanding = Landing{};
    ASSERT_EQ(WatchNow(host.get()), 0);
    EXPECT_EQ(gLanding.id, 6);
    // The base item 200, the mode's item above it and one more entry on top. The fatal check
    // guards the ItemAt(1) below.
    ASSERT_EQ(navigation->GetEntryCount(), 3);
    EXPECT_EQ(navigation->ItemAt(1)->item, item) << mode;
    NavDataObject* channel = navigation->FindNavData("Channel");
    ASSERT_TRUE(channel);
    // The channel travels as text in the navigation data, so the station's file id is compared as
    // a string.
    EXPECT_EQ(std::string(channel->GetValue("idFile")), std::to_string(station.idFile));
  }
  host->idThisContextM = kActionsRecordingMode;
  // A recording has no channel to tune to, so the action goes back to the context in
  // idFromContextM instead.
  EXPECT_EQ(WatchNow(host.get()), 0);
  EXPECT_EQ(gLanding.id, 2);
}

TEST_F(ProgramActionsTest, LeaveGoesBackWhereItCameFrom) {
  struct Case {
    // Going back to 6 or 121 passes argument 14, while going back to 7 passes 0.
    int32_t from, id, argument;
  } cases[] = {{6, 6, 14}, {121, 121, 14}, {7, 7, 0}};
  for (const Case& c : cases) {
    host->idFromContextM = c.from;
    gLanding = Landing{};
    EXPECT_EQ(LeaveActions(host.get()), 0);
    EXPECT_EQ(gLanding.id, c.id);
    EXPECT_EQ(gLanding.argument, c.argument);
  }
  // On top of the navigation stack: back to the entry below.
  navigation->ResetTo(143);
  // The stack now holds 143 with 200 on top, and going back shows 143's context 2. The host still
  // has 7 in idFromContextM from the last case, so the stack comes before that field.
  navigation->PushItem(200);
  gLanding = Landing{};
  EXPECT_EQ(LeaveActions(host.get()), 0);
  EXPECT_EQ(gLanding.id, 2);
  EXPECT_EQ(navigation->GetCurrentItem(), 143);
}

// --- pay-per-view ---

struct PpvTest : ProgramActionsTest {
  void SetUp() override {
    ProgramActionsTest::SetUp();
    SetPpvPurchaseFn(BuyOk);
    gPurchases = 0;
  }
};

TEST_F(PpvTest, WithoutAPriceNothingIsBought) {
  ref<DbShowing> showing = Showing(600, 0);
  UseShowing(showing.get());
  host->info->SetPpv(1);
  // The confirmation's second item buys; then there is no price record.
  Keys({kKeyDown, kKeySelect});
  // The viewer has agreed, but without a price record the action stops with this status before the
  // purchase function is reached, and the screen stays.
  EXPECT_EQ(SelectPurchase(host.get()), 0x150008);
  EXPECT_EQ(gPurchases, 0);
  EXPECT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(gLanding.id, 0);
}

TEST_F(PpvTest, DecliningThePurchaseChangesNothing) {
  ref<DbShowing> showing = Showing(600, 0);
  UseShowing(showing.get());
  host->info->SetPpv(1);
  host->info->SetPpvMessage(new (pool) TestOffer(499));
  // The first item declines, so SELECT alone is not enough to spend money. Buying takes a DOWN
  // first.
  Keys({kKeySelect});
  const int32_t redraws = host->redraws;
  EXPECT_EQ(SelectPurchase(host.get()), 0);
  EXPECT_EQ(gPurchases, 0);
  EXPECT_EQ(host->redraws, redraws + 1);
  EXPECT_EQ(host->info->fPurchasedM, 0);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_TRUE(dialogs->shown[0].Has("$4.99")) << dialogs->shown[0].dump;
}

TEST_F(PpvTest, APurchaseIsConfirmedAndMarked) {
  ref<DbShowing> showing = Showing(600, 0);
  UseShowing(showing.get());
  host->info->SetPpv(1);
  host->info->SetPpvMessage(new (pool) TestOffer(299));
  // DOWN and SELECT buy, and the last SELECT closes the dialog that confirms it.
  Keys({kKeyDown, kKeySelect, kKeySelect});
  EXPECT_EQ(SelectPurchase(host.get()), 0);
  EXPECT_EQ(gPurchases, 1);
  EXPECT_EQ(host->info->fPurchasedM, 1);
  EXPECT_EQ(sink->With(0x000C002D).size(), 1u);
  ASSERT_EQ(dialogs->shown.size(), 2u);
  // Compares just the first eight characters of the text; the rest of the line is not checked.
  EXPECT_TRUE(dialogs->shown[1].Has(Res(0x110082).substr(0, 8))) << dialogs->shown[1].dump;
  EXPECT_EQ(gLanding.id, 2);
}

// The viewer paid for a recording the scheduler would not make: the done
// dialog says it will not be recorded instead of promising it.
TEST_F(PpvTest, APurchaseWhoseRecordingFailedSaysSo) {
  ref<DbShowing> showing = Showing(600);
  UseShowing(showing.get());
  host->info->SetPpv(1);
  host->info->SetPpvMessage(new (pool) TestOffer(299));
  // The scheduler goes away after the proposal: the creation fails.
  SchedulerGoneAfterProposal gone;
  SetConflictSources(&gone);
  Keys({kKeyDown, kKeySelect, kKeySelect, kKeySelect});
  const ZelStatus s = SelectPurchaseAndRecord(host.get());
  SetConflictSources(nullptr);
  // The purchase went through, so the action reports success in spite of the failed recording.
  // What the viewer is told is checked in the dialogs.
  EXPECT_EQ(s, 0);
  EXPECT_EQ(gPurchases, 1);
  EXPECT_TRUE(States(showing.get()).empty());
  bool said = false, promised = false;
  for (const rectest::ShownDialog& d : dialogs->shown) {
    // Both flags look at the dialogs as a whole, so the order they were shown in does not matter,
    // but a single promise among them fails the test.
    said = said || d.Has(Res(0x110096));
    promised = promised || d.Has(Res(0x110084));
  }
  EXPECT_TRUE(said);
  EXPECT_FALSE(promised);
}

TEST_F(PpvTest, TuneToBuyTooEarlyShowsTheErrorAndDoesNotTune) {
  ref<DbShowing> showing = Showing(3 * 86400);
  UseShowing(showing.get());
  host->info->SetPpv(1);
  EXPECT_EQ(SelectTuneToBuy(host.get()), 0);
  EXPECT_EQ(host->fKeyLockM, 0);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_TRUE(dialogs->shown[0].Has(Res(0x11008F))) << dialogs->shown[0].dump;
  // Near the start the tune would begin; without a tune-away session
  // nothing would end the wait, so the keys are not locked.
  host->info->pShowingM = Showing(600);
  EXPECT_EQ(SelectTuneToBuy(host.get()), 0);
  EXPECT_EQ(host->fKeyLockM, 0);
  EXPECT_EQ(host->busy, 0);
}

TEST_F(PpvTest, APurchasedShowingWithARecordingIsNeverOfferedThePurchase) {
  ref<DbShowing> showing = Showing(3600);
  RecordIt(showing.get());
  host->info->SetPpv(1);
  host->info->SetPpvMessage(new (pool) TestOffer(299));
  std::vector<ProgramActionChoice> choices;
  // Building the menu also marks the info as purchased, because the showing already has a
  // recording. The choices then leave out both ways to buy.
  BuyActionsMenu(host.get(), &choices);
  EXPECT_EQ(host->info->fPurchasedM, 1);
  std::vector<RmId> ids;
  for (const ProgramActionChoice& c : choices) {
    EXPECT_NE(c.action, SelectPurchase);
    EXPECT_NE(c.action, SelectPurchaseAndRecord);
    ids.push_back(c.textId);
  }
  EXPECT_EQ(ids, (std::vector<RmId>{0x110012, 0x11002D, 0x110014}));
  // The first choice is the one selected at the start, and the last is the one the CLEAR key
  // takes.
  EXPECT_EQ(choices[0].fInit, 1);
  EXPECT_EQ(choices.back().fClear, 1);
}

TEST_F(PpvTest, AnUnpricedShowingOffersTheTune) {
  ref<DbShowing> showing = Showing(-60);
  UseShowing(showing.get());
  host->info->SetPpv(1);
  std::vector<ProgramActionChoice> choices;
  BuyActionsMenu(host.get(), &choices);
  // Fatal, because the checks below read the first two choices by index.
  ASSERT_GE(choices.size(), 3u);
  EXPECT_EQ(choices[0].action, WatchNow);
  EXPECT_EQ(choices[1].action, SelectTuneToBuy);
  // This choice carries a text of its own instead of a resource id, so code that lists the choices
  // must look at the text when the id is 0.
  EXPECT_EQ(choices[1].textId, 0u);
  EXPECT_TRUE(choices[1].text);
  EXPECT_EQ(choices.back().action, LeaveActions);
  EXPECT_EQ(choices.back().fBack, 1);
}

}  // namespace
