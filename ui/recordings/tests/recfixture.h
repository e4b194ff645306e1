#pragma once
// The recording screens' box for tests: a mounted database with the source,
// recording, pending and channel lists, one signal source whose lineup the
// test fills, the toolkit's and the recording screens' texts and pictures,
// the recorder registry with a user broker, the simulated OSD with the
// built-in faces, a context manager on a probe screen, and a dialog manager
// that keeps the state dump of every dialog it shows and never waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/schema/dbchannel.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "events/evtevent.h"
#include "events/evtpipe.h"
#include "graphics/tests/fontmodule.h"
#include "graphics/tvfontmanager.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "input/usersource.h"
#include "platform/osddevice.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/scheduler/tests/sourcefixture.h"
#include "runtime/tests/logcapture.h"
#include "runtime/tests/logdrain.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/uiresources.h"
#include "ui/framework/user.h"
#include "ui/framework/userbroker.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/tests/slidefixture.h"

namespace rectest {

using slidetest::Slides;
using slidetest::SlidInto;

using logtest::LogDrain;

// What one dialog showed, from its state dump as it closed.
struct ShownDialog {
  std::string dump;
  bool Has(const std::string& text) const { return dump.find(text) != std::string::npos; }
};

// Records the dialog of every choice and cancel, and the sounds.
class RecordingDialogs : public DialogManager {
 public:
  using DialogManager::DialogManager;
  std::vector<ShownDialog> shown;
  std::vector<int32_t> sounds;

 protected:
  void PlaySound(int32_t effect) override {
    sounds.push_back(effect);
    // 7 chooses, 10 cancels: the dialog is still there to read.
    if ((effect == 7 || effect == 10) && GetDialog()) shown.push_back({Dump()});
  }
  void PlayBonk() override { sounds.push_back(-1); }
  void Delay(bool) override {}

 private:
  std::string Dump() {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    {
      ZelDumper dumper(f);
      GetDialog()->DumpState(&dumper);
    }
    fclose(f);
    std::string out(text, size);
    free(text);
    return out;
  }
};

// A screen that lets everything pass.
class ProbeScreen : public VxContext {
 public:
  explicit ProbeScreen(const ContextRow* row) : VxContext(row) {}
};

inline ZelStatus MakeProbeScreen(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeScreen(row);
  return 0;
}

// Every event the context manager sends along its out-edges.
class EventSink : public EvtPipeElem {
 public:
  explicit EventSink(EvtPipeControl* control) : EvtPipeElem(control, "sink") { SubscribeAll(); }
  int32_t Classify(EvtEvent event) override {
    events.push_back(event);
    return CONSUMED;
  }
  // The events whose word 0 is word0.
  std::vector<EvtEvent> With(uint32_t word0) const {
    std::vector<EvtEvent> out;
    for (const EvtEvent& e : events)
      if (e.Word(0) == word0) out.push_back(e);
    return out;
  }
  std::vector<EvtEvent> events;
};

class NoFlushPolicy : public ContextMgrPolicy {
 public:
  int32_t FAllowInputFlush() override { return 0; }
};

struct RecBox : sourcetest::SourceVolume {
  static constexpr int32_t kProbeContext = 2;
  static constexpr RmId kDialogSecondsId = 0x18004F;
  ref<EvtPipeControl> graph;
  ref<EventSink> sink;
  ref<ContextManager> contexts;
  ref<RecordingDialogs> dialogs;
  ref<UserBroker> broker;
  ref<VxOsdScreen> screen;

  std::unique_ptr<LogDrain> drain;

  void SetUp() override {
    setenv(kWrongCodeDelaySetting, "0", 1);
    slidetest::Record();
    SourceVolume::SetUp();
    drain = std::make_unique<LogDrain>(log.get());
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheEpisodiaList | kDbCacheRecordingList | kDbCachePendingList | kDbCacheChannelList,
                           0, 0, &manager);
    PVRGlobals::Create();
    broker = new (pool) UserBroker(pool, 0);
    ASSERT_EQ(broker->Start(), 0);
    PVRGlobals::SetUserBroker(broker.get());
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    ASSERT_TRUE(KeluOsdDeviceCreate(256 * 1024));
    OsdManager::Create(pool);
    ASSERT_EQ(Osd::Create(pool), 0);
    ASSERT_EQ(CreateUiLibGlobals(), 0);
    VxOsdManager::Create(pool);
    fonttest::InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
    graph = new (pool) EvtPipeControl();
    contexts = new (pool) ContextManager(graph.get());
    sink = new (pool) EventSink(graph.get());
    graph->Connect(contexts.get(), sink.get());
    GetUiLibGlobals()->SetContextManager(contexts.get());
    dialogs = new (pool) RecordingDialogs(contexts.get());
    contexts->SetDialogManager(dialogs.get());
    contexts->SetPolicy(new (pool) NoFlushPolicy());
    ContextStatus* status = contexts->FindContextStatus(kProbeContext);
    status->rowM.factory = MakeProbeScreen;
    contexts->GotoContext(kProbeContext, 0, nullptr);
    ASSERT_EQ(contexts->GetCurrentContextId(), kProbeContext);
  }
  void TearDown() override {
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) {
      globals->SetContextManager(nullptr);
      globals->SetCurrentScreen(nullptr);
    }
    dialogs = nullptr;
    if (graph) graph->DisconnectAll(sink.get());
    sink = nullptr;
    contexts = nullptr;
    graph = nullptr;
    screen = nullptr;
    TvFontManagerShutdown();
    VxOsdManager::Release();
    RemoveUiLibGlobals();
    Osd::Destroy();
    OsdManager::Destroy();
    RemoveVismoraGlobals();
    PVRGlobals::SetUserBroker(nullptr);
    broker = nullptr;
    // Read on until the volume's own tear-down has logged.
    SourceVolume::TearDown();
    drain.reset();
    unsetenv(kWrongCodeDelaySetting);
    slidetest::Stop();
  }

  struct GuideShow {
    const char* title;
    DbObjId series;  // null: the program has none
    const char* serverId = nullptr;  // set: an episode with this server id
  };
  struct GuideShowing {
    DbObjId showing, program, series;
  };
  // The guide day `day` of station: shows[k] at hour k, an hour each.
  std::vector<GuideShowing> GuideDay(DbObjId station, int32_t day, const std::vector<GuideShow>& shows) {
    constexpr int32_t kHourSeconds = 3600;
    std::vector<GuideShowing> out;
    // The save validates the showings' references: vouch until the commit.
    std::unique_ptr<Vouch> vouch;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                out.clear();
                ref<DbStation> st;
                if (ZelStatus s = DbStation::Fetch(station, &st)) return s;
                ref<DbStationDay> stationDay;
                if (ZelStatus s = DbStationDay::New(day, st, &stationDay)) return s;
                vouch.reset();
                vouch = std::make_unique<Vouch>();
                stationDay->ReserveShowings(static_cast<int32_t>(shows.size()));
                for (size_t k = 0; k < shows.size(); k++) {
                  const GuideShow& show = shows[k];
                  ref<DbProgram> program;
                  if (ZelStatus s = DbProgram::New(Text(show.title).get(), &program)) return s;
                  if (!(show.series == DbNullObjId)) {
                    ref<DbSeries> series;
                    if (ZelStatus s = DbSeries::Fetch(show.series, &series)) return s;
                    program->SetSeries(series.get());
                  }
                  if (show.serverId) {
                    program->SetServerId(Text(show.serverId).get());
                    program->SetIsEpisode(1);
                  }
                  ref<DbShowing> showing;
                  const int32_t time = static_cast<int32_t>(k) * kHourSeconds;
                  if (ZelStatus s = DbShowing::NewIn(stationDay.get(), day, kHourSeconds, program, st, time, &showing))
                    return s;
                  if (ZelStatus s = stationDay->AddShowing(showing->GetObjectRef(), time)) return s;
                  out.push_back({showing->GetObjectRef(), program->GetObjectRef(), show.series});
                }
                return kZelOk;
              }),
              0);
    manager->Flush();
    return out;
  }

  // The scheduler's numbers, the toolkit's texts and the recording
  // screens', grouped by resource group.
  Groups_t Groups() override {
    std::map<uint32_t, std::vector<rmtest::Item>> groups;
    for (const auto& [number, items] : SourceVolume::Groups()) groups[number] = items;
    auto add = [&](const UiResourceText& t) {
      groups[RmGroupOf(t.id)].push_back({static_cast<int32_t>(RmItemOf(t.id)), t.text});
    };
    int32_t n = 0;
    const UiResourceText* texts = UiResourceTexts(&n);
    for (int32_t i = 0; i < n; i++) add(texts[i]);
    RecordingTexts::ForEach(add);
    // Dialogs end once the queued keys are spent: a time-out is an empty
    // queue, never a wait.
    for (auto& item : groups[RmGroupOf(kDialogSecondsId)])
      if (item.number == static_cast<int32_t>(RmItemOf(kDialogSecondsId))) item.text = "0";
    // The pictures too: a missing one is logged at every draw.
    const RmId* images = UiResourceImages(&n);
    for (int32_t i = 0; i < n; i++) {
      rmtest::Item item{static_cast<int32_t>(RmItemOf(images[i]))};
      item.objectType = kRmImageType;
      item.file = PutFile(uitest::UiVolume::Picture(images[i]));
      groups[RmGroupOf(images[i])].push_back(item);
    }
    return Groups_t(groups.begin(), groups.end());
  }

  // The lineup's one signal source, made on first use; a station on
  // channel number of it.
  static DbObjId LineupStation(const char* callSign, int32_t number) {
    DbObjId out = DbNullObjId;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSetup> setup;
                ref<DbSignalSource> source;
                if (ZelStatus s = DbSetup::FetchDefault(&setup)) return s;
                if (setup->GetSourceCount() == 0) {
                  if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
                  setup->AddSource(source.get());
                } else if (ZelStatus s = setup->GetSourceObject(0, &source)) {
                  return s;
                }
                ref<DbStation> station;
                if (ZelStatus s = DbStation::New(Text(callSign).get(), Text("n").get(), &station)) return s;
                ref<DbChannel> channel;
                if (ZelStatus s = DbChannel::New(setup.get(), number, station.get(), &channel)) return s;
                source->AddChannel(channel.get());
                out = station->GetObjectRef();
                return kZelOk;
              }),
              0);
    return out;
  }

  // The records logged since the last call (hides the volume's own).
  std::vector<std::string> Logged() { return drain->Take(); }
  bool LoggedText(const std::string& text) {
    for (const std::string& r : Logged())
      if (r.find(text) != std::string::npos) return true;
    return false;
  }

  // Keys for the next modal loop, in order.
  void Keys(std::initializer_list<int32_t> keys) {
    for (int32_t key : keys) {
      ZelTime now;
      now.SetNow();
      contexts->Enqueue(MakeKeyEvent(kKeyPress, static_cast<TvKeyCode>(key), 0, kKeySourceRemote, now));
    }
  }
  // The text of a resource id, from the toolkit's or the screens' tables.
  static std::string Res(RmId id) {
    std::string out;
    bool found = false;
    auto look = [&](const UiResourceText& t) {
      if (t.id == id && !found) out = t.text, found = true;
    };
    int32_t n = 0;
    const UiResourceText* texts = UiResourceTexts(&n);
    for (int32_t i = 0; i < n; i++) look(texts[i]);
    RecordingTexts::ForEach(look);
    if (!found) ADD_FAILURE() << std::hex << "no text 0x" << id;
    return out;
  }
  void SetLockCode(const char* code) { ASSERT_EQ(broker->SetLockCode(code), 0); }
};

}  // namespace rectest
