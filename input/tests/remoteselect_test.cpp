// Which device "KELU_REMOTE" chooses, the text of an unknown choice, and the
// front-panel table and protocol flags after the resource file's values.
#include "input/remoteselect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "graphics/tests/resourcefixture.h"
#include "input/jmremote.h"
#include "input/remotenone.h"
#include "input/remotesimulator.h"
#include "input/serialremote.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"

namespace {

// Checks the choice of input device from the environment and the settings read from the resource
// file. The first two tests set KELU_REMOTE and qsvcon, which belong to the whole process, so each
// case sets or unsets what it depends on and KELU_REMOTE is removed at the end. The PanelResources
// tests write a small resource volume for each case, load it, and then read back the front-panel
// table or the protocol flags built from it.
TEST(RemoteSelect, ByTheEnvironment) {
  // An unset KELU_REMOTE acts like KELU. That choice turns into the serial device when serial is
  // 1, unless qsvcon is "true" or satIr is 1; NONE is kept even with serial at 1.
  struct Case {
    const char* remote;  // null: unset
    const char* qsvcon;
    int32_t serial, satIr;
    RemoteDeviceKind kind;
  } cases[] = {
      {nullptr, nullptr, 0, 0, kRemoteDeviceKelu},
      {nullptr, nullptr, 1, 0, kRemoteDeviceSerial},
      {"KELU", "false", 1, 0, kRemoteDeviceSerial},
      {"KELU", "true", 1, 0, kRemoteDeviceKelu},
      {"KELU", nullptr, 1, 1, kRemoteDeviceKelu},
      {"NONE", nullptr, 1, 0, kRemoteDeviceNone},
      {"KEYBOARD", nullptr, 0, 0, kRemoteDeviceKeyboard},
      {"MICRO", nullptr, 0, 0, kRemoteDeviceMicro},
  };
  for (const Case& c : cases) {
    c.remote ? setenv("KELU_REMOTE", c.remote, 1) : unsetenv("KELU_REMOTE");
    c.qsvcon ? setenv("qsvcon", c.qsvcon, 1) : unsetenv("qsvcon");
    EXPECT_EQ(SelectRemoteDevice(c.serial, c.satIr), c.kind) << (c.remote ? c.remote : "(unset)");
  }
  // Names are matched by case: the lower-case form is unknown and prints the list of choices.
  setenv("KELU_REMOTE", "kelu", 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SelectRemoteDevice(0, 0), kRemoteDeviceUnknown);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "KELU_REMOTE unrecognized device for input\n"
            "Use one of:\n"
            "\"export KELU_REMOTE=NONE\"\n"
            "\"export KELU_REMOTE=KEYBOARD\"\n"
            "\"export KELU_REMOTE=MICRO\"\n"
            "\"export KELU_REMOTE=KELU\"\n");
  // An unknown choice creates nothing and gives null, even with no pool to allocate from. The
  // capture only keeps the repeated help text out of the test's output.
  testing::internal::CaptureStdout();
  EXPECT_EQ(CreateRemoteDevice(nullptr, 1, 1, 1, 1, 0, 0, 0, 0).get(), nullptr);
  testing::internal::GetCapturedStdout();
  unsetenv("KELU_REMOTE");
}

// Each choice makes its own device class, initialised; none of their lines
// exists here, so each runs without one.
TEST(RemoteSelect, EachChoiceMakesItsDevice) {
  ZelMempool* pool = nullptr;
  ASSERT_EQ(0, ZelMempool::CreatePrivate("remoteselect", 4 << 20, nullptr, &pool));
  ZelThread* main = ZelThread::CreateMainThread(pool, "remoteselect");
  unsetenv("qsvcon");
  struct Case {
    const char* remote;
    int32_t serial;
    bool (*is)(IrDevice*);
  } cases[] = {
      {"NONE", 0, [](IrDevice* d) { return dynamic_cast<RemoteNone*>(d) != nullptr; }},
      {"KEYBOARD", 0, [](IrDevice* d) { return dynamic_cast<RemoteSimulator*>(d) != nullptr; }},
      {"MICRO", 0, [](IrDevice* d) { return dynamic_cast<JMRemote*>(d) != nullptr; }},
      {"KELU", 1, [](IrDevice* d) { return dynamic_cast<SerialRemote*>(d) != nullptr; }},
      {"KELU", 0, [](IrDevice* d) {
         // A cast to a base class also succeeds for a derived object, so the serial device is
         // ruled out by name.
         return dynamic_cast<KeluRemote*>(d) != nullptr && dynamic_cast<SerialRemote*>(d) == nullptr;
       }},
  };
  for (const Case& c : cases) {
    setenv("KELU_REMOTE", c.remote, 1);
    testing::internal::CaptureStdout();
    ref<IrDevice> device = CreateRemoteDevice(pool, 1, 1, 1, 1, 0, 0, 0, c.serial);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(device) << c.remote;
    EXPECT_TRUE(c.is(device.get())) << c.remote << " " << c.serial;
  }
  // This still answers 1 although the last device made was the plain one with serial 0.
  EXPECT_EQ(1, RemoteUsesSerialLink());
  unsetenv("KELU_REMOTE");
  // The devices went at the end of each pass. The thread was made in the pool, so it is released
  // and the current pool cleared before the pool's destructor is run by hand.
  ZelCore::Unref(main);
  ZelThread::SetCurrentPool(nullptr);
  pool->~ZelMempool();
}

// Call Resources before reading a table or flags, since they come from the resource manager it
// creates in the pool.
struct PanelResources : rmtest::ResourceVolume {
  // Integer resources of group 0x1F, by item number.
  void Resources(const std::map<int32_t, const char*>& values) {
    std::vector<rmtest::Item> items;
    for (const auto& [number, text] : values) items.push_back({number, text});
    ASSERT_NE(MakeSystem({MakeGroup(0x1F, items)}), 0u);
    ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
  }
  // Walks the table up to the entry whose buttons value is 0 and frees it, as the caller owns it.
  // Rows are counted apart from the map, where a repeated button mask would hide an earlier row;
  // adjustments must leave the count at 14.
  static std::map<uint32_t, TvKeyCode> Table() {
    std::map<uint32_t, TvKeyCode> m;
    FrontPanelEntry* t = BuildFrontPanelTable();
    int rows = 0;
    for (FrontPanelEntry* e = t; e->buttons; e++, rows++) m[e->buttons] = e->key;
    EXPECT_EQ(rows, 14);
    free(t);
    return m;
  }
};

// Adjustments build on each other: 0x24 = 1 moves LIVETV to button 0x8 and GUIDE to 0x400, and
// 0x2D = 1 then turns 0x8 into GUIDE while 0x400 keeps its key. A value of 2 for 0x24 changes
// neither.
TEST_F(PanelResources, AdjustmentsInOrder) {
  struct Case {
    std::map<int32_t, const char*> resources;
    TvKeyCode button8, button400;
  } cases[] = {
      {{}, TVKEY_STELVIX, TVKEY_LIVETV},
      {{{0x24, "1"}}, TVKEY_LIVETV, TVKEY_GUIDE},
      {{{0x24, "2"}}, TVKEY_STELVIX, TVKEY_LIVETV},
      {{{0x31, "1"}}, TVKEY_GUIDE, TVKEY_LIVETV},
      {{{0x24, "1"}, {0x2D, "1"}}, TVKEY_GUIDE, TVKEY_GUIDE},
      {{{0x27, "1"}, {0x25, "1"}}, TVKEY_LIVETV, TVKEY_GUIDE},
  };
  for (const Case& c : cases) {
    // Each case needs an empty volume and a new pool. Ending the framework's set-up first and
    // starting another leaves one open for the framework's own TearDown after the last case.
    TearDown();
    SetUp();
    Resources(c.resources);
    std::map<uint32_t, TvKeyCode> t = Table();
    EXPECT_EQ(t[0x8], c.button8) << c.resources.size();
    EXPECT_EQ(t[0x400], c.button400) << c.resources.size();
    EXPECT_EQ(t[0x1], TVKEY_STANDBY);
    EXPECT_EQ(t[0x40200], TVKEY_DISPLAYANDUP);
  }
}

// The flags are not independent: 0x18 alone sets just the second value, but together with 0x14 it
// comes with the fifth set as well.
TEST_F(PanelResources, ProtocolFlags) {
  struct Case {
    std::map<int32_t, const char*> resources;
    RemoteProtocolFlags flags;
  } cases[] = {
      {{}, {0, 0, 0, 0, 0, 0}},
      {{{0x14, "1"}, {0x18, "1"}}, {1, 1, 0, 0, 1, 0}},
      {{{0x14, "1"}, {0x19, "1"}, {0x15, "1"}}, {1, 0, 1, 1, 0, 1}},
      {{{0x18, "1"}}, {0, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Resources(c.resources);
    RemoteProtocolFlags f = ReadRemoteProtocolFlags();
    EXPECT_EQ(f.sony20, c.flags.sony20);
    EXPECT_EQ(f.sony15, c.flags.sony15);
    EXPECT_EQ(f.sony12, c.flags.sony12);
    EXPECT_EQ(f.nec, c.flags.nec);
    EXPECT_EQ(f.standAloneOff, c.flags.standAloneOff) << c.resources.size();
    EXPECT_EQ(f.comboOff, c.flags.comboOff) << c.resources.size();
  }
}

}  // namespace
