// The interface's input factory over a mounted database and a real pipe
// graph: no graph, no device; otherwise the device and the interface's event
// source land in the globals, share the repeat timer, and presses (not
// repeats) stamp the interface's activity time while every key reaches the
// graph.
#include "input/remoteinput/makeremoteinput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "events/evtpipe.h"
#include "graphics/tests/resourcefixture.h"
#include "graphics/uilibglobals.h"
#include "ui/framework/vismoraeventsource.h"

namespace {

class KeyProbe : public EvtPipeElem {
 public:
  KeyProbe() : EvtPipeElem(nullptr, "probe") {}
  int32_t Classify(EvtEvent event) override {
    if (event.Type() == kEvtKey) subCodes.push_back(event.SubCode());
    return EvtPipeElem::Classify(event);
  }
  std::vector<int32_t> subCodes;
};

struct RemoteInput : rmtest::ResourceVolume {
  void SetUp() override {
    ResourceVolume::SetUp();
    // The protocols and every front-panel adjustment, so no look-up misses.
    std::vector<rmtest::Item> items;
    for (int32_t number : {0x14, 0x15, 0x18, 0x19}) items.push_back({number, "1"});
    for (int32_t number = 0x24; number <= 0x31; number++)
      if (number != 0x26) items.push_back({number, "0"});
    ASSERT_NE(MakeSystem({MakeGroup(0x1F, items)}), 0u);
    ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
    setenv("KELU_REMOTE", "NONE", 1);
  }
  void TearDown() override {
    unsetenv("KELU_REMOTE");
    RemoveUiLibGlobals();
    ResourceVolume::TearDown();
  }
};

TEST_F(RemoteInput, NoGraphNoDevice) {
  EXPECT_EQ(MakeRemoteInput(pool, nullptr).get(), nullptr);
  EXPECT_EQ(GetUiLibGlobals().get(), nullptr);
}

TEST_F(RemoteInput, DeviceAndSourceShareTheTimerAndPressesStampTheActivity) {
  ref<EvtPipeControl> graph = new (pool) EvtPipeControl();
  ref<KeyProbe> sender = new (pool) KeyProbe();
  ref<KeyProbe> probe = new (pool) KeyProbe();
  graph->Connect(sender.get(), probe.get());
  probe->Subscribe(kEvtKey);
  testing::internal::CaptureStdout();
  ref<IrDevice> device = MakeRemoteInput(pool, graph.get());
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(device);
  ref<UiLibGlobals> globals = GetUiLibGlobals();
  ASSERT_TRUE(globals);
  EXPECT_EQ(globals->GetIrDevice().get(), device.get());
  auto* source = dynamic_cast<VismoraEventSource*>(globals->GetInputSource().get());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(device->pRepeaterM, &source->Timer());

  // The arrows and surf keys repeat; SELECT does not.
  EXPECT_EQ(source->GetRepeatDelay(TVKEY_UP), 500);
  EXPECT_EQ(source->GetRepeatRate(TVKEY_UP), 150);
  EXPECT_EQ(source->GetRepeatRate(TVKEY_SURFDOWN), 250);
  EXPECT_EQ(source->GetRepeatDelay(TVKEY_SELECT), 0);

  globals->SetLastUserActivity(ZelTime(0));
  source->KeyRepeat();
  EXPECT_EQ(globals->GetLastUserActivity().Value(), 0);
  source->KeyDown(TVKEY_UP, kKeySourceRemote, 0);
  ZelTime pressed = globals->GetLastUserActivity();
  EXPECT_GT(pressed.Value(), 0);
  globals->SetLastUserActivity(ZelTime(1));
  source->KeyRepeat();
  source->KeyUp(TVKEY_UP, kKeySourceRemote, 0);
  EXPECT_EQ(globals->GetLastUserActivity().Value(), 1);
  EXPECT_EQ(probe->subCodes, (std::vector<int32_t>{kKeyRepeat, kKeyPress, kKeyRepeat, kKeyRelease}));
  source->Timer().Stop();
  globals->SetInputSource(nullptr);
  globals->SetIrDevice(nullptr);
}

}  // namespace
