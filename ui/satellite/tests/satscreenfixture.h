#pragma once
// The satellite screens on a drawing volume with the real context manager
// and navigation tables, fonts, the interface's globals and, when a test
// asks, the simulated receiver with its card behind the process's Cam.
#include <memory>
#include <string>
#include <vector>

#include "events/evtpipe.h"
#include "graphics/tests/fontmodule.h"
#include "graphics/tvfontmanager.h"
#include "input/usersource.h"
#include "pvr/recorder/pvrglobals.h"
#include "runtime/hwcap.h"
#include "satellite/card/cam.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammanager.h"
#include "satellite/card/cammsg.h"
#include "testing/cardpeer.h"
#include "testing/kelutest.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/menunavigation.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/userbroker.h"

namespace sattest {

using kelutest::Bytes;
using kelutest::CardMessage;

inline std::string Utf8Of(const ZelString* s) { return s ? s->Utf8() : "<null>"; }

inline EvtEvent Key(int32_t code) {
  ZelTime now;
  now.SetNow();
  return MakeKeyEvent(kKeyPress, static_cast<TvKeyCode>(code), 0, kKeySourceRemote, now);
}

// A card message as the Cam announces it: command in word 1's high half,
// cookie in word 2.
inline EvtEvent CardEvent(uint16_t command, uint32_t cookie = 0) {
  EvtEvent e = EvtEvent::Make(kEvtCamMessage);
  e.SetWord(1, static_cast<uint32_t>(command) << 16);
  e.SetWord(2, cookie);
  return e;
}

class KeepKeysPolicy : public ContextMgrPolicy {
 public:
  int32_t FAllowInputFlush() override { return 0; }
};

class SatScreenTest : public uitest::UiDrawVolume {
 protected:
  void SetUp() override {
    UiDrawVolume::SetUp();
    // Missing resources are logged; a bound socket nobody reads would fill.
    log.reset();
    Standard(0);
    PVRGlobals::Create();
    broker = new (pool) UserBroker(pool, 0);
    ASSERT_EQ(broker->Start(), 0);
    PVRGlobals::SetUserBroker(broker.get());
    fonttest::InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
    control = new (pool) EvtPipeControl();
    manager = new (pool) ContextManager(control.get());
    GetUiLibGlobals()->SetContextManager(manager.get());
    navigation = new (pool) NavigationMgr(manager.get());
    InstallMenuTables(navigation.get(), 0, 1);
    manager->SetNavigationMgr(navigation.get());
    // Keys queued for a modal loop stay queued when it starts.
    manager->SetPolicy(new (pool) KeepKeysPolicy());
  }
  void TearDown() override {
    if (cam) {
      SetCamGlobalsCam(nullptr);
      CamGlobals::Destroy();
      cam->Stop();
      cam = nullptr;
    }
    peer.reset();
    manager->FlushQueue();
    manager->SetNavigationMgr(nullptr);
    GetUiLibGlobals()->SetContextManager(nullptr);
    navigation = nullptr;
    manager = nullptr;
    if (control) control->Shutdown();
    control = nullptr;
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetCurrentScreen(nullptr);
    TvFontManagerShutdown();
    PVRGlobals::SetUserBroker(nullptr);
    broker = nullptr;
    ZelThread::CurrentGroup()->SetCardGlobals(nullptr);
    UiDrawVolume::TearDown();
  }
  // The simulated receiver and its card, the Cam the screens find.
  void StartCard() {
    kelutest::WriteFile(kelutest::Root() + "/dev/mswitch0", "kind=2 digital=1 analog=1\n");
    ZelHwCap::ResetProbeForTesting();
    timeval quick = {0, 50000};
    CamManagerSetReadTimeout(quick);
    peer = std::make_unique<kelutest::CardPeer>();
    cam = new (pool) Cam(control.get());
    ASSERT_TRUE(cam->Manager());
    CamGlobals::Create(pool);
    SetCamGlobalsCam(cam.get());
  }
  // What the box sent the card with the command.
  std::vector<kelutest::CardPeer::HostRequest> Sent(uint16_t command) {
    std::vector<kelutest::CardPeer::HostRequest> v;
    for (auto& r : peer->Recorded())
      if (!r.message.empty() && r.Command() == command) v.push_back(r);
    return v;
  }
  // The message as the card sent it, cached by the Cam; its event.
  EvtEvent Incoming(const Bytes& message) {
    Bytes buffer(kCamReceiveBufferBytes, 0);
    std::copy(message.begin(), message.end(), buffer.begin());
    cam->HandleIncomingMessage(buffer.data());
    return CardEvent(static_cast<uint16_t>((message[2] << 8 | message[3]) & 0x0FFF),
                     static_cast<uint32_t>(message[8]) << 24 | static_cast<uint32_t>(message[9]) << 16 |
                         static_cast<uint32_t>(message[10]) << 8 | message[11]);
  }
  template <class Screen>
  Screen* Go(int32_t id, int32_t argument = 0, ZelCore* object = nullptr) {
    manager->GotoContext(id, argument, object);
    EXPECT_EQ(manager->GetCurrentContextId(), id);
    return dynamic_cast<Screen*>(manager->GetCurrentContext());
  }
  static std::string Row(ListControl* list, int32_t i) { return Utf8Of(list->GetString(i)); }

  ref<ContextManager> manager;
  ref<NavigationMgr> navigation;
  ref<EvtPipeControl> control;
  std::unique_ptr<kelutest::CardPeer> peer;
  ref<Cam> cam;
  ref<UserBroker> broker;
};

}  // namespace sattest
