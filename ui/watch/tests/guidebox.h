#pragma once
// The guide's box for tests: the guide-index lineup (stations 0 to 2 on
// channels 10 to 12) with a day of hour-long showings per station, the
// cache manager running queries on its task manager, the toolkit's texts
// and pictures, the simulated OSD with the built-in faces and one region,
// and a pipe element that hands query events to whoever listens on the
// test's thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/query/dbquery.h"
#include "db/query/tests/guideindexfixture.h"
#include "events/evtpipe.h"
#include "graphics/osd.h"
#include "graphics/tests/fontmodule.h"
#include "graphics/tvfontmanager.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "mfs/fsrunlog.h"
#include "mfs/fszone.h"
#include "platform/osddevice.h"
#include "runtime/zeldumper.h"
#include "runtime/zelthread.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/uiresources.h"
#include "ui/framework/uitime.h"

namespace guidebox {

using namespace guidetest;

// Hands query events to a callback on the test's thread. Lives in the
// shared pool: the task manager's process may drop the last reference.
class Forwarder : public EvtPipeElem {
 public:
  using Callback = void (*)(void* owner, int32_t kind, int32_t queryId, int32_t index);
  explicit Forwarder(EvtPipeControl* control) : EvtPipeElem(control, "guidetest") {}
  int32_t Classify(EvtEvent) override { return QEVENT; }
  int32_t Handle(EvtEvent event) override {
    if (callback && event.Type() == kDbQueryEventType)
      callback(owner, event.SubCode(), static_cast<int32_t>(event.Word(1)), static_cast<int32_t>(event.Word(2)));
    return CONSUMED;
  }
  Callback callback = nullptr;
  void* owner = nullptr;
};

struct GuideBox : ShowingIndexTest {
  static constexpr int32_t kHours = 24;
  ZelThread* main = nullptr;
  ref<EvtPipeControl> control;
  ref<Forwarder> forwarder;
  ref<VxOsdScreen> screen;
  ref<VxOsdRegion> region;
  // programs[s][h]: the program station s shows at hour h, titled "S<s> h<h>".
  std::vector<std::vector<DbObjId>> programs;
  // showings[s][h]: station s's showing at hour h.
  std::vector<std::vector<DbObjId>> showings;

  void SetUp() override {
    setenv("MFS_HOLDOFF_SECONDS", "0", 1);
    ShowingIndexTest::SetUp();
    // The run log registers itself from its own file, which nothing else in
    // this program reaches: without it every allocation is refused.
    fsZoneLinksG.recordRun = FsRunLogRecordRun;
    // The database globals hang on the thread group the main thread makes.
    manager = nullptr;
    DbCacheManager::Destroy();
    main = ZelThread::CreateMainThread(pool, "guidetest");
    ZelThread::SetCurrentPool(pool);
    DbCacheManager::Create(pool, kDbCacheIndexReaders | kDbCacheChannelList, 0, 0, &manager);
    UseToolkitResources();
    for (int32_t s = 0; s < 3; s++) {
      programs.push_back(Programs(s));
      showings.push_back(MakeShowings(s, programs.back()));
    }
    // Written first: the queries run on the task manager this cache adds.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCachePollTask | kDbCacheIndexReaders | kDbCacheChannelList, 0, 1, &manager);
    ASSERT_TRUE(KeluOsdDeviceCreate(256 * 1024));
    OsdManager::Create(pool);
    ASSERT_EQ(Osd::Create(pool), 0);
    ASSERT_EQ(CreateUiLibGlobals(), 0);
    VxOsdManager::Create(pool);
    fonttest::InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
    screen = new (pool) VxOsdScreen();
    region = screen->CreateRegion(54, 42, 600, 394);
    control = new (pool) EvtPipeControl();
    forwarder = new (pool) Forwarder(control.get());
    forwarder->Subscribe(kDbQueryEventType);
  }
  void TearDown() override {
    if (forwarder) forwarder->callback = nullptr;
    forwarder = nullptr;
    control = nullptr;
    region = nullptr;
    screen = nullptr;
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetCurrentScreen(nullptr);
    TvFontManagerShutdown();
    VxOsdManager::Release();
    RemoveUiLibGlobals();
    Osd::Destroy();
    OsdManager::Destroy();
    DestroyResourceManagerState();
    manager = nullptr;
    DbCacheManager::Destroy();
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(pool);
    ShowingIndexTest::TearDown();
    unsetenv("MFS_HOLDOFF_SECONDS");
  }

  static void UseToolkitResources() {
    std::map<uint32_t, std::vector<rmtest::Item>> groups;
    int32_t n = 0;
    const UiResourceText* texts = UiResourceTexts(&n);
    for (int32_t i = 0; i < n; i++)
      groups[RmGroupOf(texts[i].id)].push_back({static_cast<int32_t>(RmItemOf(texts[i].id)), texts[i].text});
    const RmId* images = UiResourceImages(&n);
    for (int32_t i = 0; i < n; i++) {
      rmtest::Item item{static_cast<int32_t>(RmItemOf(images[i]))};
      item.objectType = kRmImageType;
      item.file = rmtest::ResourceVolume::PutFile(uitest::UiVolume::Picture(images[i]));
      groups[RmGroupOf(images[i])].push_back(item);
    }
    std::vector<DbObjId> ids;
    for (const auto& [number, items] : groups) ids.push_back(rmtest::ResourceVolume::MakeGroup(number, items));
    ASSERT_NE(rmtest::ResourceVolume::MakeSystem(ids), 0u);
    ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
  }
  // A program per hour; every even hour's program is in genre 100.
  std::vector<DbObjId> Programs(int32_t station) {
    std::vector<DbObjId> out;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                for (int32_t h = 0; h < kHours; h++) {
                  ref<DbProgram> program;
                  std::string title = "S" + std::to_string(station) + " h" + std::to_string(h);
                  if (ZelStatus s = DbProgram::New(Text(title.c_str()).get(), &program)) return s;
                  if (h % 2 == 0) program->AddGenre(100);
                  out.push_back(program->GetObjectRef());
                }
                return kZelOk;
              }),
              0);
    return out;
  }
  // Station s's day: programs[k] at hour k, an hour each.
  std::vector<DbObjId> MakeShowings(int32_t station, const std::vector<DbObjId>& shown) {
    std::vector<DbObjId> out;
    // The save validates the showings' references: vouch until the commit.
    std::unique_ptr<Vouch> vouch;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                out.clear();
                ref<DbStation> st;
                if (ZelStatus s = DbStation::Fetch(stations[station], &st)) return s;
                ref<DbStationDay> day;
                if (ZelStatus s = DbStationDay::New(kDay, st, &day)) return s;
                vouch.reset();
                vouch = std::make_unique<Vouch>();
                day->ReserveShowings(static_cast<int32_t>(shown.size()));
                for (size_t k = 0; k < shown.size(); k++) {
                  ref<DbProgram> program;
                  if (ZelStatus s = DbProgram::Fetch(shown[k], &program)) return s;
                  ref<DbShowing> showing;
                  int32_t time = static_cast<int32_t>(k) * kHour;
                  if (ZelStatus s = DbShowing::NewIn(day, kDay, kHour, program, st, time, &showing)) return s;
                  if (ZelStatus s = day->AddShowing(showing->GetObjectRef(), time)) return s;
                  out.push_back(showing->GetObjectRef());
                }
                return kZelOk;
              }),
              0);
    manager->Flush();
    return out;
  }
  // Station s's showing at hour h with its program.
  void ShowingAt(int32_t s, int32_t h, ref<DbShowing>* showing, ref<DbProgram>* program) {
    ASSERT_EQ(Job([&]() -> ZelStatus {
                if (ZelStatus st = DbShowing::Fetch(showings[s][h], showing)) return st;
                return DbProgram::Fetch(programs[s][h], program);
              }),
              0);
  }
  static std::string Res(RmId id) { return uitest::UiVolume::Res(id); }
  ref<DbChannelListItem> Channel(int32_t station) {
    ref<DbChannelList> list;
    EXPECT_EQ(Job([&] { return DbGetChannelList(&list); }), 0);
    ref<DbChannelListItem> item;
    if (list) {
      EXPECT_EQ(list->GetChannelForStation(stations[station], false, 0, nullptr, &item), 0);
    }
    return item;
  }
  static UiTime AtUi(int32_t seconds) {
    UiTime t;
    t.SetDaysSeconds(kDay, static_cast<uint32_t>(seconds));
    return t;
  }
  // Handles the queued events until done() holds and nothing is left that
  // came before it (a query queues its events before it counts as settled).
  // Bounded, for a busy machine.
  bool PumpUntil(const std::function<bool()>& done) {
    for (int32_t i = 0; i < 6000; i++) {
      bool ready = done();
      int32_t handled = 0;
      while (forwarder->PollEventNow() != NOEVENT) handled++;
      if (ready && handled == 0) return true;
      if (handled == 0) {
        ZelTime wait(10 * 1000 * 1000);
        forwarder->PollEvent(&wait);
      }
    }
    return false;
  }
  // The dump a control or engine writes.
  template <class Dumpable>
  static std::string DumpOf(Dumpable* object) {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    {
      ZelDumper dumper(f);
      object->DumpState(&dumper);
    }
    fclose(f);
    std::string out(text, size);
    free(text);
    return out;
  }

};

}  // namespace guidebox
