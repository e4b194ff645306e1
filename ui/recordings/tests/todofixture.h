/*
 * Builds the database, display and context manager a To Do screen needs, then drives the screen
 * through a probe subclass. Enter installs the probe's factory and joins screen and forwarder;
 * query events then reach the screen as UntilFilled polls the forwarder, until the count of
 * completed fills rises. Recordings and passes are committed to the database, and their ids can be
 * compared with the screen's explicit index. Probe and forwarder point at each other without
 * owning, so the box holds references to both, and TearDown stops the query and unlinks the screen
 * before taking the rest down.
 */
#pragma once
// The To Do list's box: a mounted database whose cache manager keeps the
// recording and series-pass lists and runs the to-do query on its task
// manager, the toolkit's and the recording screens' texts and pictures, the
// simulated OSD with the built-in faces, a context manager and a probe
// screen whose query events come back on the test's thread.
#include <gtest/gtest.h>

#include "ui/recordings/kelustodocontext.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/query/dbtodolistquery.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "events/evtpipe.h"
#include "graphics/osd.h"
#include "graphics/tests/fontmodule.h"
#include "graphics/tvfontmanager.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "platform/osddevice.h"
#include "pvr/scheduler/repeatingmanual.h"
#include "pvr/scheduler/seriespass.h"
#include "pvr/scheduler/tests/sourcefixture.h"
#include "runtime/zeldumper.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/uiresources.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/tests/slidefixture.h"

namespace todotest {


// The day shared by the showings' dates and by At(), so a recording's start and stop times fall on
// the day of its showing.
inline constexpr int32_t kDay = 12000;

// Hands the query's events to the screen on the test's thread. Lives in
// the shared pool: the task manager's process may drop the last reference.
class Forwarder : public EvtPipeElem {
 public:
  explicit Forwarder(EvtPipeControl* control) : EvtPipeElem(control, "todo") {}
  // Events are queued rather than handled on arrival, so Handle runs when UntilFilled polls.
  int32_t Classify(EvtEvent) override { return QEVENT; }
  // Subscribed from SetUp on, but without a screen until Enter sets one; an event that comes
  // earlier, or is of another type, is consumed without effect.
  int32_t Handle(EvtEvent event) override {
    if (screen && event.Type() == kDbQueryEventType) screen->OnQuery(event.SubCode(), event);
    return CONSUMED;
  }
  // Not owned. Enter sets it and TearDown clears it before the contexts are released.
  BaseContext* screen = nullptr;
};

// Replaces the screen's ways out to the user and the database with counters and lists, so a test
// can check what a key led to without dialogs, sounds or a real cancellation.
class ProbeToDo : public KelusToDoContext {
 public:
  explicit ProbeToDo(const ContextRow* row) : KelusToDoContext(row) {}
  // Not owned; the box keeps the reference. It must be set before the screen is entered, because
  // the query takes its listener from QueryListener.
  Forwarder* forwarder = nullptr;
  int32_t bonks = 0, backs = 0, backdoors = 0;
  std::vector<int32_t> sounds;
  std::vector<DbObjId> cancelledRecordings, cancelledPasses;
  // What a confirmed cancellation does to the database.
  std::function<void(const DbObjId&)> cancel;

 protected:
  EvtPipeElem* QueryListener() override { return forwarder; }
  // The id is noted before the callback runs, so the attempt is recorded whatever the callback
  // does to the database. With no callback set the result is 0, as for a cancellation that did not
  // take place.
  int32_t CancelRecordingRow(DbRecording* recording) override {
    cancelledRecordings.push_back(recording->GetObjectRef());
    if (cancel) cancel(recording->GetObjectRef());
    return cancel ? 1 : 0;
  }
  // A pass is noted but reported as not cancelled, so nothing changes in the database.
  int32_t CancelPassRow(TvProgramSource* source) override {
    cancelledPasses.push_back(source->GetId());
    return 0;
  }
  // Answers from the probe's own field, so a test can switch the hidden functions without touching
  // the globals.
  int32_t FBackdoorsEnabled() override { return backdoors; }

 public:
  // The next entry refills, as after a change to the recordings.
  void ForgetChanges() { nLastToDoRefreshCountM = -2; }

 protected:
  void Pause(int32_t) override {}
  void GoBack() override { backs++; }
  void PlayBonk() override { bonks++; }
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
};

inline ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeToDo(row);
  return 0;
}

struct ToDoBox : sourcetest::SourceVolume {
  Groups_t Groups() override {
    Groups_t groups = SourceVolume::Groups();
    // Texts and pictures are gathered by group number first, since a group may get items from
    // several sources; each number is then pushed once with all its items.
    std::map<uint32_t, std::vector<rmtest::Item>> byGroup;
    auto add = [&](const UiResourceText& t) {
      byGroup[RmGroupOf(t.id)].push_back({static_cast<int32_t>(RmItemOf(t.id)), t.text});
    };
    int32_t n = 0;
    const UiResourceText* texts = UiResourceTexts(&n);
    for (int32_t i = 0; i < n; i++) add(texts[i]);
    RecordingTexts::ForEach(add);
    const RmId* images = UiResourceImages(&n);
    for (int32_t i = 0; i < n; i++) {
      rmtest::Item item{static_cast<int32_t>(RmItemOf(images[i]))};
      item.objectType = kRmImageType;
      // The picture itself is written as a file of the volume, and the resource item refers to
      // that file.
      item.file = PutFile(uitest::UiVolume::Picture(images[i]));
      byGroup[RmGroupOf(images[i])].push_back(item);
    }
    for (auto& [number, items] : byGroup) groups.push_back({number, items});
    return groups;
  }
  void SetUp() override {
    // The screen's reads are not held off behind the cache's poll task.
    setenv("MFS_HOLDOFF_SECONDS", "0", 1);
    slidetest::Record();
    SourceVolume::SetUp();
    manager = nullptr;
    // The base fixture's cache manager is replaced by one with the lists this screen reads. The
    // box's own reference is dropped first, so it does not hold on to the old manager.
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCachePollTask | kDbCacheEpisodiaList | kDbCacheRecordingList, 0, 1, &manager);
    // The display is built from the bottom up: device, manager, OSD, toolkit globals, screen
    // manager, then faces and fonts. TearDown takes it apart in the opposite order.
    ASSERT_TRUE(KeluOsdDeviceCreate(256 * 1024));
    OsdManager::Create(pool);
    ASSERT_EQ(Osd::Create(pool), 0);
    ASSERT_EQ(CreateUiLibGlobals(), 0);
    VxOsdManager::Create(pool);
    fonttest::InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
    contexts = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(contexts.get());
    control = new (pool) EvtPipeControl();
    forwarder = new (pool) Forwarder(control.get());
    forwarder->Subscribe(kDbQueryEventType);
    ref<DbStation> made;
    ASSERT_EQ(Commit([&]() { return DbStation::New(Text("KABC Network").get(), Text("KABC").get(), &made); }), 0);
    station = made->GetObjectRef();
    // One program serves all recordings made by Recording(), so rows differ by state, hour,
    // presentation and source rather than by title.
    program = NewProgram(0, -1);
  }
  void TearDown() override {
    unsetenv("MFS_HOLDOFF_SECONDS");
    slidetest::Stop();
    // The cast leaves a null screen null, so a test that entered nothing skips this. A query still
    // running is stopped while its screen and forwarder exist.
    if (auto* s = static_cast<ProbeToDo*>(screen.get()); s && s->GetQuery()) s->GetQuery()->Stop();
    screen = nullptr;
    forwarder->screen = nullptr;
    // Moves off the To Do screen while the context manager and the display are still in place.
    contexts->GotoContext(2, 0, nullptr);
    GetUiLibGlobals()->SetContextManager(nullptr);
    contexts = nullptr;
    forwarder = nullptr;
    control = nullptr;
    GetUiLibGlobals()->SetCurrentScreen(nullptr);
    TvFontManagerShutdown();
    VxOsdManager::Release();
    RemoveUiLibGlobals();
    Osd::Destroy();
    OsdManager::Destroy();
    SourceVolume::TearDown();
  }

  // A recording at hour h of the fixture's day, its presentation given.
  DbObjId Recording(int32_t state, int32_t hour, int32_t presentation = 1, DbObjId source = DbNullObjId) {
    // Declared outside the job so that the id can be read after the commit.
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> p;
                ref<DbStation> st;
                if (ZelStatus s = DbProgram::Fetch(program, &p)) return s;
                if (ZelStatus s = DbStation::Fetch(station, &st)) return s;
                if (ZelStatus s = DbRecordingBase::New(5000, kDay + 30, 0, 1, 6, state, &r)) return s;
                ref<DbShowing> showing;
                // The showing and the behavior are made inside the recording, then set on it; both
                // steps are needed for the recording to refer to them.
                if (ZelStatus s = DbShowingBase::NewIn(r.get(), kDay, 1800, p, st, hour * 3600, &showing)) return s;
                r->SetShowing(showing.get());
                ref<DbRecordingBehavior> b;
                if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r.get(), 1, presentation, 1, 1, &b)) return s;
                r->SetRecordingBehavior(b.get());
                // Begun ones have a part and their times.
                if (state == 3 || state == 4 || state == 5 || state == 7) {
                  ref<DbRecordingPart> part;
                  if (ZelStatus s = DbRecordingPartBase::NewIn(r.get(), 0, &part)) return s;
                  r->AddPart(part.get());
                }
                // State 3 gets a start but no stop, 4 and 5 get both, and 7 has a part without
                // times. For hour 20 the start is second 72000 and the stop 73800, the end of the
                // 1800-second showing.
                if (state == 3 || state == 4 || state == 5) r->SetStartTime(At(hour * 3600));
                if (state == 4 || state == 5) r->SetStopTime(At(hour * 3600 + 1800));
                if (source != DbNullObjId) {
                  ref<DbEpisodia> pass;
                  if (ZelStatus s = DbEpisodia::Fetch(source, &pass)) return s;
                  r->AddProgramSource(pass.get());
                }
                return kZelOk;
              }),
              0);
    // The expectation above does not end the function, so a job that made no recording gives the
    // null id.
    return r ? r->GetObjectRef() : DbNullObjId;
  }
  static ZelTime At(int32_t second) {
    ZelTime t;
    t.FromDaySeconds(kDay, second);
    return t;
  }
  // The series is committed first because the pass refers to it by id; the pass gets its own id to
  // return once it is saved.
  DbObjId SeriesPass(const char* title) {
    ref<DbSeries> series;
    EXPECT_EQ(Commit([&]() { return DbSeries::New(Text(title), &series); }), 0);
    ref<TvEpisodia> pass;
    TvEpisodia::Create(pool, 50, 0, 0, 0, series->GetObjectRef(), station, &pass);
    EXPECT_EQ(TvProgramSource::Save(pass.get()), 0);
    return pass->GetId();
  }
  DbObjId ManualPass() {
    ref<TvRepeatingManual> manual;
    EXPECT_EQ(TvRepeatingManual::CreateAndSave(pool, 50, 0, 0, 0, station, 1800, 3600, 0x3e, &manual), 0);
    return manual->GetId();
  }
  void SetState(const DbObjId& id, int32_t state) {
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbRecording> r;
                if (ZelStatus s = DbRecordingBase::Fetch(id, &r)) return s;
                ref<DbRecordingPart> part;
                if (ZelStatus s = DbRecordingPartBase::NewIn(r.get(), 0, &part)) return s;
                r->AddPart(part.get());
                // The times run from second 0 to 1800 of the day whatever hour the showing has, so
                // a test must not expect them to match it.
                r->SetStartTime(At(0));
                r->SetStopTime(At(1800));
                r->SetState(state);
                return kZelOk;
              }),
              0);
  }

  // Enters the screen through the context manager (value -1: a fresh entry).
  ProbeToDo* Enter(int32_t value = -1) {
    ContextStatus* status = contexts->GetStatus(KelusToDoContext::kContextId);
    // The row's factory is replaced on each entry, so a screen the context manager makes itself
    // would be a probe too.
    status->rowM.factory = MakeProbe;
    // The screen is made by hand the first time, because the forwarder has to be linked before
    // GotoContext enters it and the query starts. Later entries find the same screen and keep its
    // fill count.
    if (!status->screenM) {
      MakeProbe(&status->screenM, pool, &status->rowM);
      auto* made = static_cast<ProbeToDo*>(status->screenM.get());
      made->forwarder = forwarder.get();
      forwarder->screen = made;
    }
    screen = static_cast<ProbeToDo*>(status->screenM.get());
    contexts->GotoContext(KelusToDoContext::kContextId, value, nullptr);
    EXPECT_EQ(contexts->GetCurrentContextId(), KelusToDoContext::kContextId);
    return static_cast<ProbeToDo*>(screen.get());
  }
  // The log records come since the last call; a fixture whose socket a
  // drain reads all along takes them from the drain.
  virtual std::vector<std::string> TakeLog() { return log->Drain(0); }
  // Handles the query's events until the fill stored its change count.
  bool UntilFilled(ProbeToDo* s, int32_t fillsBefore) {
    // At most 400 rounds of a quarter second each, so a fill that does not come fails after about
    // 100 seconds instead of hanging.
    for (int32_t i = 0; i < 400; i++) {
      // Checked before polling, so a fill already completed during the entry returns at once.
      if (s->CompletedFills() > fillsBefore) return true;
      // The cache's poll task logs; an unread log would block it.
      for (std::string& r : TakeLog()) logged.push_back(std::move(r));
      ZelTime timeout(ZelTime::kNsPerSec / 4);
      forwarder->PollEvent(&timeout);
    }
    return false;
  }
  ProbeToDo* EnterAndFill(int32_t value = -1) {
    // The count is taken before entering; taken afterwards, a fill completed during the entry
    // would be missed. With no screen yet it is 0.
    int32_t before = screen ? static_cast<ProbeToDo*>(screen.get())->CompletedFills() : 0;
    ProbeToDo* s = Enter(value);
    EXPECT_TRUE(UntilFilled(s, before));
    return s;
  }
  std::vector<DbObjId> Index(ProbeToDo* s) {
    std::vector<DbObjId> out;
    for (int32_t i = 0; i < s->GetExplicitIndex().Count(); i++) out.push_back(s->GetExplicitIndex().GetAt(i));
    return out;
  }
  static std::string Cell(ProbeToDo* s, int32_t column, int32_t row) {
    ListControl* list = s->GetColumn(column);
    const ZelString* text = list->GetString(row);
    return text ? text->Utf8() : "<none>";
  }
  static std::string Res(RmId id) { return RmGetString(id)->Utf8(); }
  void Press(ProbeToDo* s, int32_t key) { s->OnRemoteEvent(0, key, nullptr); }

  // Whether a record the fills logged holds text.
  bool FillLogged(const std::string& text) const {
    // Searches what UntilFilled collected while polling; records still unread in the log are not
    // seen.
    for (const std::string& r : logged)
      if (r.find(text) != std::string::npos) return true;
    return false;
  }

  std::vector<std::string> logged;
  ref<ContextManager> contexts;
  ref<EvtPipeControl> control;
  ref<Forwarder> forwarder;
  ref<BaseContext> screen;
  DbObjId station = DbNullObjId, program = DbNullObjId;
};

}  // namespace todotest
