#pragma once
// The satellite screens that talk to the access card, for tests: the
// simulated receiver playing the card, a Cam in the process's globals, a
// context manager with the real navigation tables, a user broker, and a
// dialog manager that keeps the state dump of every dialog it closes and
// never waits (a time-out is an empty key queue).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "events/evtpipe.h"
#include "graphics/tests/fontmodule.h"
#include "graphics/tvfontmanager.h"
#include "input/usersource.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/userbroker.h"
#include "runtime/hwcap.h"
#include "runtime/zeldumper.h"
#include "satellite/card/cam.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammanager.h"
#include "satellite/card/cammsg.h"
#include "testing/cardpeer.h"
#include "testing/kelutest.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/menunavigation.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/tests/uifixture.h"

namespace cardui {

using kelutest::Bytes;
using kelutest::CardMessage;

class KeptDialogs : public DialogManager {
 public:
  using DialogManager::DialogManager;
  std::vector<std::string> shown;
  // Beside each: the help text on show ("" when off or none).
  std::vector<std::string> helps;
  // The label of the last code entry that played a sound.
  std::string entryLabel;
  int32_t bonks = 0;

 protected:
  void PlaySound(int32_t effect) override {
    // 7 chooses, 10 cancels: the dialog is still there to read.
    DialogControl* dialog = GetDialog();
    if (!dialog) return;
    if (const ZelString* label = dialog->GetEntryLabel() ? dialog->GetEntryLabel()->GetText() : nullptr)
      entryLabel = label->Utf8();
    if (effect != 7 && effect != 10) return;
    shown.push_back(Dump());
    ref<ZelString> help = dialog->FHelpTexts() ? dialog->GetCurrentHelpText() : nullptr;
    helps.push_back(help ? help->Utf8() : "");
  }
  void PlayBonk() override { bonks++; }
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

// Where the screens send the viewer on: a screen that lets everything pass.
class ProbeScreen : public VxContext {
 public:
  explicit ProbeScreen(const ContextRow* row) : VxContext(row) {}
};

inline ZelStatus MakeProbeScreen(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeScreen(row);
  return 0;
}

// Keys queued before a dialog stay for it.
class NoFlushPolicy : public ContextMgrPolicy {
 public:
  int32_t FAllowInputFlush() override { return 0; }
};

struct CardScreenBox : uitest::UiDrawVolume {
  ref<EvtPipeControl> graph;
  ref<ContextManager> contexts;
  ref<NavigationMgr> navigation;
  ref<KeptDialogs> dialogs;
  ref<UserBroker> broker;
  std::unique_ptr<kelutest::CardPeer> peer;
  ref<Cam> cam;

  void SetUp() override {
    UiDrawVolume::SetUp();
    // Dialogs and the screens behind log each missing resource; a bound
    // socket nobody reads would fill and stop the test.
    log.reset();
    Standard(0);
    kelutest::WriteFile(kelutest::Root() + "/dev/mswitch0", "kind=2 digital=1 analog=1\n");
    ZelHwCap::ResetProbeForTesting();
    fonttest::InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
    PVRGlobals::Create();
    broker = new (pool) UserBroker(pool, 0);
    ASSERT_EQ(broker->Start(), 0);
    PVRGlobals::SetUserBroker(broker.get());
    graph = new (pool) EvtPipeControl();
    contexts = new (pool) ContextManager(graph.get());
    GetUiLibGlobals()->SetContextManager(contexts.get());
    dialogs = new (pool) KeptDialogs(contexts.get());
    contexts->SetDialogManager(dialogs.get());
    contexts->SetPolicy(new (pool) NoFlushPolicy());
    navigation = new (pool) NavigationMgr(contexts.get());
    InstallMenuTables(navigation.get(), 0, 1);
    contexts->SetNavigationMgr(navigation.get());
    // Live TV and the central menu as probes: nothing behind the screens.
    for (int32_t id : {kContextLiveTv, kContextMainMenu})
      contexts->FindContextStatus(id)->rowM.factory = MakeProbeScreen;
    timeval quick = {0, 50000};
    CamManagerSetReadTimeout(quick);
    peer = std::make_unique<kelutest::CardPeer>();
    cam = new (pool) Cam(graph.get());
    CamGlobals::Create(pool);
    SetCamGlobalsCam(cam.get());
  }
  void TearDown() override {
    SetCamGlobalsCam(nullptr);
    CamGlobals::Destroy();
    if (cam) cam->Stop();
    cam = nullptr;
    peer.reset();
    contexts->SetNavigationMgr(nullptr);
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) {
      globals->SetContextManager(nullptr);
      globals->SetCurrentScreen(nullptr);
    }
    navigation = nullptr;
    dialogs = nullptr;
    contexts = nullptr;
    graph->Shutdown();
    graph = nullptr;
    PVRGlobals::SetUserBroker(nullptr);
    broker = nullptr;
    TvFontManagerShutdown();
    UiDrawVolume::TearDown();
  }

  // Keys for the next modal loop, in order.
  void Keys(std::initializer_list<int32_t> keys) {
    for (int32_t key : keys) {
      ZelTime now;
      now.SetNow();
      contexts->Enqueue(MakeKeyEvent(kKeyPress, static_cast<TvKeyCode>(key), 0, kKeySourceRemote, now));
    }
  }
  // What the box wrote to the card with the command (12 bits), in order.
  std::vector<kelutest::CardPeer::HostRequest> Sent(uint16_t command) {
    std::vector<kelutest::CardPeer::HostRequest> v;
    for (auto& r : peer->Recorded())
      if (!r.message.empty() && r.Command() == command) v.push_back(r);
    return v;
  }
  bool WaitSent(uint16_t command, size_t n = 1) {
    return kelutest::Eventually([&] { return Sent(command).size() >= n; });
  }
  // A message from the card, cached as the card manager does; the event a
  // screen sees for it.
  EvtEvent Incoming(const Bytes& message) {
    Bytes buffer(kCamReceiveBufferBytes, 0);
    std::copy(message.begin(), message.end(), buffer.begin());
    cam->HandleIncomingMessage(buffer.data());
    EvtEvent e = EvtEvent::Make(kEvtCamMessage);
    e.SetWord(1, static_cast<uint32_t>(CamMsgGetCommand(buffer.data())) << 16);
    e.SetWord(2, (uint32_t{buffer[8]} << 24) | (uint32_t{buffer[9]} << 16) | (uint32_t{buffer[10]} << 8) | buffer[11]);
    return e;
  }
  BaseContext* Current() { return contexts->GetCurrentContext(); }
  int32_t CurrentId() { return contexts->GetCurrentContextId(); }
};

}  // namespace cardui
