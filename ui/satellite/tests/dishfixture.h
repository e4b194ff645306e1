#pragma once
// The dish set-up screens' box: the toolkit's texts and pictures on a
// mounted database, the simulated OSD with the built-in faces, a context
// manager with the real navigation tables and a dialog manager that never
// waits, a video manager whose inputs setup sessions hold, the simulated
// receiver playing the access card with a Cam on top, and a reader that
// drains the log socket all the time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/config/dbsetupavconfig.h"
#include "db/schema/dbsatconfig.h"
#include "db/schema/dbsatnetworkportinfo.h"
#include "events/evtpipe.h"
#include "graphics/tests/fontmodule.h"
#include "graphics/tvfontmanager.h"
#include "media/clips/mediaglobals.h"
#include "pvr/recorder/pvrglobals.h"
#include "runtime/hwcap.h"
#include "runtime/tests/logcapture.h"
#include "runtime/tests/logdrain.h"
#include "runtime/zellog.h"
#include "satellite/card/cam.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammanager.h"
#include "satellite/card/satconfig.h"
#include "testing/cardpeer.h"
#include "ui/satellite/apgstatemachine.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/menunavigation.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/vismoraglobals.h"
#include "video/tunerpolicy.h"
#include "video/videolinks.h"
#include "video/videomanager.h"
#include "video/videostate.h"

namespace dishtest {

using kelutest::Bytes;
using kelutest::CardMessage;

using logtest::LogDrain;

// Dialogs time out at once (no wait resource); each one opened is counted.
class CountingDialogs : public DialogManager {
 public:
  using DialogManager::DialogManager;
  int32_t shown = 0;

 protected:
  void PlaySound(int32_t effect) override {
    if (effect == 12) shown++;
  }
  void PlayBonk() override {}
  void Delay(bool) override {}
};

// The tuner side the setup sessions need: nothing to tune.
struct NoTuners : TvVideoTunerLink {
  void LoadTunersLocked() override {}
  int32_t GrabTunerLocked(TuningData*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int32_t FBlackChannelChange(TuningData*) override { return 0; }
  ref<DbChannelListItem> GetStartChannel() override { return nullptr; }
  ref<DbChannelListItem> GetDefaultChannel() override { return nullptr; }
  void Heartbeat() override {}
  void SetIrDevice(ZelCore*) override {}
  void SetCallbacks(TunerManager::QualityFn, TunerManager::ResolutionFn, TunerManager::BitRateFn,
                    TunerManager::FilterFn) override {}
  EvtPipeElem* Element() override { return nullptr; }
};

// A stored port entry: network, polarization and port of each side.
struct Port {
  int32_t network, polarizationA, portA, polarizationB, portB;
};

struct DishBox : uitest::UiDrawVolume {
  ref<EvtPipeControl> graph;
  ref<ContextManager> contexts;
  ref<NavigationMgr> navigation;
  ref<CountingDialogs> dialogs;
  ref<TvVideoGuts> guts;
  NoTuners tuners;
  std::unique_ptr<kelutest::CardPeer> peer;
  ref<Cam> cam;
  std::unique_ptr<LogDrain> drain;

  void SetUp() override {
    UiDrawVolume::SetUp();
    drain = std::make_unique<LogDrain>(log.get());
    Standard(0);
    kelutest::WriteFile(kelutest::Root() + "/dev/mswitch0", "kind=2 digital=2 analog=0\n");
    ZelHwCap::ResetProbeForTesting();
    fonttest::InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    PVRGlobals::Create();
    graph = new (pool) EvtPipeControl();
    contexts = new (pool) ContextManager(graph.get());
    GetUiLibGlobals()->SetContextManager(contexts.get());
    navigation = new (pool) NavigationMgr(contexts.get());
    InstallMenuTables(navigation.get(), 0, 1);
    contexts->SetNavigationMgr(navigation.get());
    dialogs = new (pool) CountingDialogs(contexts.get());
    contexts->SetDialogManager(dialogs.get());
    ASSERT_EQ(CreateMediaGlobals(), 0);
    // The idle time-out fires only when the idle time crosses its limit
    // between two heartbeats: remembered past it, it never does here.
    SetRememberedIdleTime(1 << 30);
  }
  void TearDown() override {
    if (contexts) contexts->GotoContext(40, 0, nullptr);  // leave the screen: its tuners go back
    VxApgStateMachine::Shutdown();  // its boot session goes before the video manager
    if (cam) {
      if (cam->Manager()) graph->DisconnectAll(contexts.get());
      cam->Stop();
    }
    SetCamGlobalsCam(nullptr);
    CamGlobals::Destroy();
    cam = nullptr;
    peer.reset();
    if (guts) {
      ref<MediaGlobals> globals;
      GetMediaGlobals(&globals);
      if (globals) globals->SetVideoManager(nullptr);
      guts = nullptr;
    }
    DestroyMediaGlobals();
    contexts->SetNavigationMgr(nullptr);
    contexts->SetDialogManager(nullptr);
    GetUiLibGlobals()->SetContextManager(nullptr);
    dialogs = nullptr;
    navigation = nullptr;
    contexts = nullptr;
    graph = nullptr;
    PVRGlobals::Destroy();
    RemoveVismoraGlobals();
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetCurrentScreen(nullptr);
    TvFontManagerShutdown();
    unsetenv("INPUT_COUNT");
    // Read on until the volume's own tear-down has logged.
    UiDrawVolume::TearDown();
    drain.reset();
  }

  // A video manager with `tuners` inputs under the policy.
  void Tuners(int32_t count, int32_t policy = kTvPolicyToggle) {
    ASSERT_EQ(SetTunerCount(pool, count), 0);
    setenv("INPUT_COUNT", std::to_string(count).c_str(), 1);
    guts = new (pool) TvVideoGuts(pool, graph.get(), 0);
    guts->SetLinks(nullptr, &tuners);
    guts->SetSettleWaitMs(0);
    ref<MediaGlobals> globals;
    GetMediaGlobals(&globals);
    globals->SetVideoManager(guts.get());
    guts->CreateInputs();
    guts->SetPolicy(policy);
  }
  // The receiver and the Cam, whose messages reach the context manager.
  void Card() {
    timeval quick = {0, 50000};
    CamManagerSetReadTimeout(quick);
    peer = std::make_unique<kelutest::CardPeer>();
    cam = new (pool) Cam(graph.get());
    ASSERT_TRUE(cam->Manager());
    CamGlobals::Create(pool);
    SetCamGlobalsCam(cam.get());
    graph->Connect(cam->Manager(), contexts.get());
  }
  // Hands the context manager what is queued for it, until nothing is.
  void Pump() {
    while (contexts->PollEventNow() != NOEVENT) {
    }
  }

  // "/SatConfig" with the dish type, switch kind and port map.
  void Store(int32_t dish, int32_t connection, const std::vector<Port>& ports) {
    ASSERT_EQ(DbRetryJob(pool,
                         [&]() -> ZelStatus {
                           DbTxnGuard guard;
                           ref<DbSatConfig> config;
                           ZelStatus s = GetSatConfigNoRetry(&config);
                           if (s) return guard.End(s);
                           config->SetDishType(dish);
                           config->SetConnectionType(connection);
                           config->ClearNetworkPortInfo();
                           for (const Port& p : ports) {
                             ref<DbSatNetworkPortInfo> info;
                             s = DbSatNetworkPortInfo::NewIn(config.get(), p.network, p.polarizationA,
                                                             p.polarizationB, p.portA, p.portB, &info);
                             if (!s) s = DbJobSaveObject(info.get());
                             if (s) return guard.End(s);
                             config->AddNetworkPortInfo(info.get());
                           }
                           return guard.End(DbJobSaveObject(config.get()));
                         }),
              0);
  }
  // What "/SatConfig" holds now.
  struct Stored {
    int32_t dish = -1, connection = -1;
    std::vector<std::vector<int32_t>> ports;  // network, stacked, polA, portA, polB, portB
  };
  Stored Read() {
    Stored out;
    EXPECT_EQ(DbRetryJob(pool,
                         [&]() -> ZelStatus {
                           out = Stored();
                           ref<DbSatConfig> config;
                           if (ZelStatus s = GetSatConfigNoRetry(&config)) return s;
                           out.dish = config->GetDishType();
                           out.connection = config->GetConnectionType();
                           for (int32_t i = 0; i < config->GetNetworkPortInfoCount(); i++) {
                             ref<DbSatNetworkPortInfo> p;
                             if (ZelStatus s = config->GetNetworkPortInfoObject(i, &p)) return s;
                             out.ports.push_back({p->GetNetworkId(), p->GetIsStacked(), p->GetPolarizationA(),
                                                  p->GetPortNumberA(), p->GetPolarizationB(), p->GetPortNumberB()});
                           }
                           return kZelOk;
                         }),
              0);
    return out;
  }

  // The card's requests of a command (12 bits), in order.
  std::vector<kelutest::CardPeer::HostRequest> Sent(uint16_t command) {
    std::vector<kelutest::CardPeer::HostRequest> v;
    for (auto& r : peer->Recorded())
      if (!r.message.empty() && r.Command() == command) v.push_back(r);
    return v;
  }
  // A results message: switch kind, entries (8 bytes each) from 16.
  static Bytes Results(uint8_t kind, const std::vector<Bytes>& entries, int32_t claimed = -1, uint16_t input = 0) {
    Bytes payload(4, 0);
    const uint16_t count = static_cast<uint16_t>(claimed >= 0 ? claimed : static_cast<int32_t>(entries.size()));
    payload[0] = static_cast<uint8_t>(count >> 8);
    payload[1] = static_cast<uint8_t>(count);
    payload[2] = kind;
    for (const Bytes& e : entries) payload.insert(payload.end(), e.begin(), e.end());
    return CardMessage(static_cast<uint16_t>(kCamAutoConfigureResultsReport | input),
                       static_cast<uint32_t>(12 + payload.size()), 0, payload);
  }
  static Bytes Entry(uint16_t network, uint8_t polA, uint8_t portA, uint8_t polB, uint8_t portB) {
    return Bytes{static_cast<uint8_t>(network >> 8), static_cast<uint8_t>(network), 0, polA, portA, polB, portB, 0};
  }
  // A progress report: done, total, status.
  static Bytes Progress(uint16_t done, uint16_t total, uint8_t status) {
    Bytes payload{static_cast<uint8_t>(done >> 8), static_cast<uint8_t>(done), static_cast<uint8_t>(total >> 8),
                  static_cast<uint8_t>(total), status};
    return CardMessage(kCamAutoConfigureProgressReport, 32, 0, payload);
  }

  std::vector<std::string> Logged() { return drain->Take(); }
  static bool Has(const std::vector<std::string>& records, const std::string& text) {
    for (const std::string& r : records)
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
  static std::string Utf8(const ZelString* s) { return s ? s->Utf8() : "<null>"; }
};

}  // namespace dishtest
