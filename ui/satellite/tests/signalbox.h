#pragma once
// The signal meter's box for tests and benchmarks: the satellite video
// manager with two inputs, the simulated receiver playing the card, the
// real navigation tables, and the meter entered with its setup session's
// events handed to it in order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "db/config/dbsetupavconfig.h"
#include "db/schema/dbsatconfig.h"
#include "graphics/tests/fontmodule.h"
#include "graphics/tvfontmanager.h"
#include "media/clips/mediaglobals.h"
#include "platform/kelupath.h"
#include "pvr/recorder/pvrglobals.h"
#include "runtime/hwcap.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsgtune.h"
#include "satellite/card/satconfig.h"
#include "satellite/card/tests/cardfixture.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/menunavigation.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/satellite/apgstatemachine.h"
#include "ui/satellite/setupsignalstrength.h"
#include "ui/satellite/tests/satlogdrain.h"
#include "video/satvideomanager.h"
#include "video/tests/videofixture.h"
#include "video/tunerpolicy.h"
#include "video/videoproxy.h"
#include "video/videostate.h"

namespace sigtest {

using kelutest::Bytes;
using kelutest::CardMessage;

inline std::string Utf8Of(const ZelString* s) { return s ? s->Utf8() : "<null>"; }

// Where the setup session's events land, in order.
class SessionSink : public EvtPipeElem {
 public:
  explicit SessionSink(EvtPipeControl* control) : EvtPipeElem(control, "session") { SubscribeAll(); }
  int32_t Classify(EvtEvent event) override {
    events.push_back(event);
    return 3;
  }
  std::vector<EvtEvent> events;
};

class ProbeSignal : public SetupSignalStrength {
 public:
  ProbeSignal(const ContextRow* row, EvtPipeElem* target) : SetupSignalStrength(row), targetM(target) {}
  std::vector<int32_t> sounds;
  // The tone's holds and releases, in order.
  std::vector<int32_t> tone;
  int32_t bonks = 0;
  bool FHasConflictHandler() const { return conflictHandlerM != nullptr; }
  void UseConflictHandler(VideoConflictHandler* handler) { conflictHandlerM = handler; }

 protected:
  EvtPipeElem* SessionTarget() override { return targetM; }
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
  void PlayBonk() override { bonks++; }
  void HoldTone(int32_t on) override { tone.push_back(on); }
  // The viewer is always just there: live TV is not part of these tests.
  int32_t IdleSeconds() override { return 0; }

 private:
  EvtPipeElem* targetM;
};

// Two digital inputs on the satellite video manager, the simulated
// receiver playing the card with a Cam in the globals, the real navigation
// tables in a context manager; Open() enters the meter with its session's
// events handed to it.
struct SignalBox : uitest::UiVolume {
  void SetUp() override {
    UiVolume::SetUp();
    drain = std::make_unique<sattest::LogDrain>(log.get());
    kelutest::WriteFile(KeluPath("/dev/mswitch0"), "kind=2 digital=2 analog=0\n");
    ZelHwCap::ResetProbeForTesting();
    Standard(0);
    fonttest::InstallBuiltInFaces();
    ASSERT_TRUE(KeluOsdDeviceCreate(osdBytes));
    OsdManager::Create(pool);
    ASSERT_EQ(Osd::Create(pool), 0);
    ASSERT_EQ(CreateUiLibGlobals(), 0);
    VxOsdManager::Create(pool);
    ASSERT_EQ(TvFontManagerInit(pool), 0);
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
    navigation = new (pool) NavigationMgr(manager.get());
    InstallMenuTables(navigation.get(), 0, 1);
    manager->SetNavigationMgr(navigation.get());
    // The meter's next page, auto-configuration, holds every tuner through a
    // video manager this fixture does not wire: a stand-in there.
    manager->GetStatus(84)->rowM.factory = manager->GetStatus(41)->rowM.factory;

    // The satellite video manager with two inputs.
    ASSERT_EQ(CreateMediaGlobals(), 0);
    control = new (pool) EvtPipeControl();
    sessions = new (pool) SessionSink(control.get());
    guts = new (pool) TvVideoStelvixGuts(pool, control.get(), 0);
    guts->SetLinks(nullptr, &tuner);
    guts->SetSettleWaitMs(0);
    ref<MediaGlobals> globals;
    GetMediaGlobals(&globals);
    globals->SetVideoManager(guts.get());
    {
      TvVideoLocker hold(guts.get());
      guts->CreateStelvixInputs();
      for (int32_t id = 0; id < guts->GetInputCount(); id++)
        if (guts->GetInputState(id)->GetState() == kInputDisabled) guts->GetInputState(id)->EnableTuner();
    }
    guts->SetPolicy(kTvPolicyToggle);

    // The card.
    timeval quick = {0, 50000};
    CamManagerSetReadTimeout(quick);
    peer = std::make_unique<kelutest::CardPeer>();
    cam = new (pool) Cam(control.get());
    ASSERT_TRUE(cam->Manager());
    sink = new (pool) cardtest::Sink(control.get());
    control->Connect(cam->Manager(), sink.get());
    CamGlobals::Create(pool);
    SetCamGlobalsCam(cam.get());

    navigation->ResetTo(173);
    navigation->PushItem(180);
  }
  void TearDown() override {
    if (screen && entered) screen->Exit(nullptr);
    screen = nullptr;
    VxApgStateMachine::Shutdown();
    if (fPvrGlobals) PVRGlobals::Destroy();
    SetCamGlobalsCam(nullptr);
    CamGlobals::Destroy();
    if (cam) cam->Stop();
    cam = nullptr;
    sink = nullptr;
    ref<MediaGlobals> globals;
    GetMediaGlobals(&globals);
    if (globals) globals->SetVideoManager(nullptr);
    globals = nullptr;
    guts = nullptr;
    sessions = nullptr;
    control->Shutdown();
    control = nullptr;
    DestroyMediaGlobals();
    peer.reset();
    manager->SetNavigationMgr(nullptr);
    GetUiLibGlobals()->SetContextManager(nullptr);
    navigation = nullptr;
    manager = nullptr;
    if (ref<UiLibGlobals> ui = GetUiLibGlobals()) ui->SetCurrentScreen(nullptr);
    TvFontManagerShutdown();
    VxOsdManager::Release();
    RemoveUiLibGlobals();
    Osd::Destroy();
    OsdManager::Destroy();
    unlink(KeluPath("/dev/mswitch0").c_str());
    drain.reset();
    UiVolume::TearDown();
  }

  void Dish(int32_t type, int32_t tuners) {
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSatConfig> config;
                if (ZelStatus s = GetSatConfigNoRetry(&config)) return s;
                config->SetDishType(type);
                return 0;
              }),
              0);
    ASSERT_EQ(SetTunerCount(pool, tuners), 0);
  }
  // The screen entered as the sequence's step, its session's events handed on.
  ProbeSignal* Open() {
    screen = new (pool) ProbeSignal(FindContextRow(SetupSignalStrength::kContextId), sessions.get());
    EXPECT_EQ(screen->Initialize(), 0);
    ContextArgs args;
    screen->Enter(&args, 0, nullptr);
    entered = true;
    Pump();
    return screen.get();
  }
  void Pump() {
    while (delivered < sessions->events.size()) screen->HandleVideoSessionEvent(sessions->events[delivered++]);
  }
  // The setup session's event with that code, as the video manager sends it.
  EvtEvent SessionEvent(int32_t code) {
    EvtEvent e(static_cast<uint32_t>(code) << 16 | kEvtVideoSession);
    e.SetWord(TvSessionEventLayout::kWordSession, static_cast<uint32_t>(screen->GetProxy()->GetSessionId()));
    return e;
  }
  std::vector<kelutest::CardPeer::HostRequest> Written(uint16_t command) {
    std::vector<kelutest::CardPeer::HostRequest> v;
    for (auto& r : peer->Recorded())
      if (r.request == kSatIoWrite && r.Command() == command) v.push_back(r);
    return v;
  }
  static bool Second(const kelutest::CardPeer::HostRequest& r) { return (r.message[2] & 0x10) != 0; }
  // The card's channel changes end: its answers complete the tunings.
  void FinishTuning() {
    for (const auto& r : Written(kCamChannelChange)) {
      Bytes answer = CardMessage(static_cast<uint16_t>(kCamChannelChangeResponse | (Second(r) ? kCamInputFlag : 0)),
                                 32, r.Cookie());
      answer.resize(kCamReceiveBufferBytes, 0);
      ref<CamMsg> m = new (pool) CamMsg(answer.data());
      guts->HandleCamMessage(m.get());
    }
    Pump();
  }
  // Heartbeats until the card has been asked n times in all, then every
  // announced message handed to the screen.
  void Beat(int32_t beats, size_t answers) {
    for (int32_t i = 0; i < beats; i++) screen->OnHeartbeat();
    ASSERT_TRUE(cardtest::WaitFor([&] { return static_cast<size_t>(sink->nCountM) >= handed + answers; }));
    while (handed < static_cast<size_t>(sink->nCountM)) screen->OnCardMessage(sink->aEventsM[handed++]);
  }
  // The card's next signal reports.
  void Report(uint8_t strength, uint8_t locked) {
    peer->Answer(kCamQuerySignalStrength, CardMessage(kCamSignalStrengthReport, 32, 0, {strength, locked}));
  }
  std::string Line(int32_t i) { return Utf8Of(screen->GetLine(i)->GetText()); }
  std::string Value(int32_t i) { return Utf8Of(screen->GetValueText(i)->GetText()); }

  // OSD memory: the tests' small device takes the smaller regions only.
  uint32_t osdBytes = 256 * 1024;
  std::unique_ptr<sattest::LogDrain> drain;
  ref<ContextManager> manager;
  ref<NavigationMgr> navigation;
  videotest::TunerCalls tuner;
  ref<EvtPipeControl> control;
  ref<SessionSink> sessions;
  ref<TvVideoStelvixGuts> guts;
  std::unique_ptr<kelutest::CardPeer> peer;
  ref<Cam> cam;
  ref<cardtest::Sink> sink;
  ref<ProbeSignal> screen;
  bool entered = false;
  bool fPvrGlobals = false;
  size_t delivered = 0;
  size_t handed = 0;
};

}  // namespace sigtest
