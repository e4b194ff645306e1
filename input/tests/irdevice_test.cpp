// The device loop over a pty: presses, releases by silence, replaced keys,
// dropped codes and addresses, the marker sequence; the key-rate gate and
// the repeat timer on the test's clock; the event source's key events.
#include "input/irdevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "events/evtpipe.h"
#include "input/tests/inputtest.h"
#include "platform/clock.h"
#include "platform/devshim.h"

namespace {

using inputtest::Fixture;
using inputtest::RecordingSource;

// Each byte is a key; the byte before a key, when 0xF0 + n, its address n.
class ByteDevice : public IrDevice {
 public:
  int32_t Initialize() override {
    nFdM = KeluDevOpen("/dev/ttyS0", O_RDWR | O_NOCTTY);
    return nFdM >= 0;
  }
  // An address byte yields no key and stays in force until the next one: 0xF2, 28, 29 gives keys
  // 28 and 29, both at address 2. The return value says whether key and address were filled in.
  int32_t DecodeByte(uint8_t byte, TvKeyCode* key, int32_t* address) override {
    if (byte >= 0xF0) {
      nNextAddressM = byte - 0xF0;
      return 0;
    }
    *key = byte;
    *address = nNextAddressM;
    return 1;
  }
  int32_t nNextAddressM = 0;
};

class IrDeviceTest : public Fixture {
 protected:
  void Run() {
    device = new (pool) ByteDevice();
    ASSERT_EQ(1, device->Initialize());
    source = new (pool) RecordingSource();
    // The thread reaches device and source through `this`, so both must be set before it starts
    // and stay until it is joined.
    loop = std::thread([this] { device->Start(source.get()); });
  }
  // Joins the loop ahead of dropping the refs, because the thread still uses both objects.
  // joinable() is false if Run stopped at an assertion or the test has joined the thread itself.
  void TearDown() override {
    if (loop.joinable()) {
      device->Stop();
      loop.join();
    }
    source = nullptr;
    device = nullptr;
    Fixture::TearDown();
  }
  // Waits until the source saw `n` calls.
  std::vector<std::string> Calls(size_t n) {
    // The list is read again after the wait, so it may hold more than `n` calls; comparing the
    // whole vector then also catches an extra one. A timeout fails the test but still returns what
    // there is.
    EXPECT_TRUE(kelutest::Eventually([&] { return source->Calls().size() >= n; }));
    return source->Calls();
  }

  ref<ByteDevice> device;
  ref<RecordingSource> source;
  std::thread loop;
};

TEST_F(IrDeviceTest, PressReleaseAndReplacedKey) {
  Run();
  WriteMicro({TVKEY_PLAY, TVKEY_PLAY, TVKEY_PLAY});
  EXPECT_EQ((std::vector<std::string>{"down 28 1 0", "up 28 1 0"}), Calls(2));
  // A different key while one is held: release, then press.
  WriteMicro({TVKEY_UP, TVKEY_DOWN});
  // Calls pile up over the test: the first part's two are still at the front, so six are awaited.
  auto calls = Calls(6);
  EXPECT_EQ((std::vector<std::string>{"down 28 1 0", "up 28 1 0", "down 0 1 0", "up 0 1 0", "down 1 1 0",
                                      "up 1 1 0"}),
            calls);
}

TEST_F(IrDeviceTest, CodesAbove174AndForeignAddressesDropped) {
  Run();
  device->SetAcceptedAddress(3);
  // 0xF2 puts TVKEY_PLAY at address 2, which is refused; 0xF3 puts TVKEY_PAUSE at the accepted
  // address 3.
  WriteMicro({175, 200, 0xF2, TVKEY_PLAY, 0xF3, TVKEY_PAUSE});
  auto calls = Calls(2);
  EXPECT_EQ((std::vector<std::string>{"down 29 1 3", "up 29 1 3"}), calls);
  EXPECT_EQ(3, device->LastAddress());
}

TEST_F(IrDeviceTest, MarkerSequenceLogsOnce) {
  testing::internal::CaptureStdout();
  Run();
  // Each key is released before the next (the release waits for silence).
  for (TvKeyCode k : {TVKEY_NUM9, TVKEY_NUM1, TVKEY_NUM2, TVKEY_NUM9, TVKEY_NUM1, TVKEY_NUM1, TVKEY_CLEAR}) {
    // Counts from here to wait for this key's press and release. Without the wait the two
    // TVKEY_NUM1 in a row would merge into one held key.
    size_t before = source->Calls().size();
    WriteMicro({static_cast<uint8_t>(k)});
    Calls(before + 2);
  }
  // The loop ends before the capture is read, so its thread can print nothing late.
  device->Stop();
  loop.join();
  std::string out = testing::internal::GetCapturedStdout();
  size_t first = out.find("**911 TIMESTAMP**");
  EXPECT_NE(std::string::npos, first) << out;
  EXPECT_EQ(std::string::npos, out.find("**911 TIMESTAMP**", first + 1)) << out;
}

std::atomic<int> autoKeysG{0};

TEST_F(IrDeviceTest, AutomaticKeyTestPressesItsKeysWhenIdle) {
  autoKeysG = 1;
  // exchange(0) returns 1 on the first call and 0 afterwards, so the hook gives TVKEY_PLAY once
  // and then TVKEY_NONE. It captures nothing, hence the counter at namespace scope.
  IrDevice::SetAutoTest([]() -> TvKeyCode { return autoKeysG.exchange(0) ? TVKEY_PLAY : TVKEY_NONE; }, nullptr);
  Run();
  EXPECT_EQ((std::vector<std::string>{"down 28 1 0", "up 28 1 0"}), Calls(2));
  // The hook belongs to the class, not to this device, so left in place it would outlast the test.
  IrDevice::SetAutoTest(nullptr, nullptr);
}

TEST(KeyRateGate, RepeatsOnlyAboveFourBytesPerPeriod) {
  // period 200, low 3, high 4
  struct Case {
    const char* what;
    int64_t elapsed;
    // The bytes of a period are those counted plus the growth of the queue, scaled in integers to
    // 200 ms: 6 * 200 / 210 = 5 is above 4 and turns the gate on, 4 bytes give 3 and change
    // nothing, 2 bytes give 1 and turn it off. In the third row 2 counted and 6 - 2 queued make
    // the 6.
    int32_t waitingBefore, waitingNow, counted;
    int32_t before, after;
  };
  const Case cases[] = {
      {"5 bytes in 200+ ms rounds to 4: unchanged", 201, 0, 0, 5, 0, 0},
      {"6 bytes: on", 210, 0, 0, 6, 0, 1},
      {"queued bytes count", 210, 2, 6, 2, 0, 1},
      {"4 bytes (rate 3) keeps it on", 210, 0, 0, 4, 1, 1},
      {"2 bytes: off", 210, 0, 0, 2, 1, 0},
      {"fewer queued than before counts as none", 210, 9, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    KeyRateGate gate;
    int32_t counter = 0;
    gate.Update(1000, c.waitingBefore, 4, 3, &counter, 200);
    gate.nAnswerM = c.before;
    counter = 99;
    // Exactly 200 ms is still within the period, so the old answer comes back and the counter
    // keeps its 99.
    EXPECT_EQ(c.before, gate.Update(1000 + 200, c.waitingBefore, 4, 3, &counter, 200)) << c.what;
    EXPECT_EQ(99, counter) << c.what << ": no measurement within the period";
    counter = c.counted;
    // Sets the start of the measurement by hand, so that elapsed time and queue growth come from
    // the row alone.
    gate.nLastMs = 1000;
    gate.nLastWaitingM = c.waitingBefore;
    EXPECT_EQ(c.after, gate.Update(1000 + c.elapsed, c.waitingNow, 4, 3, &counter, 200)) << c.what;
    EXPECT_EQ(0, counter) << c.what;
  }
}

int64_t nowG = 0;

class EventSourceTest : public Fixture {};

TEST_F(EventSourceTest, RepeatTableAndRepeatTimer) {
  InputSetClockForTesting([] { return nowG; });
  ref<EvtPipeControl> graph = new (pool) EvtPipeControl();
  ref<UserEventSource> events = new (pool) UserEventSource(graph.get());
  struct Row {
    TvKeyCode key;
    int32_t delay, rate;
  };
  // Keys without a repeat and codes outside the table, 200 and -1, both read as 0, 0.
  for (Row r : {Row{TVKEY_UP, 500, 150}, Row{TVKEY_RIGHT, 500, 150}, Row{TVKEY_SURFDOWN, 500, 250},
                Row{TVKEY_SELECT, 0, 0}, Row{200, 0, 0}, Row{-1, 0, 0}}) {
    EXPECT_EQ(r.delay, events->GetRepeatDelay(r.key)) << r.key;
    EXPECT_EQ(r.rate, events->GetRepeatRate(r.key)) << r.key;
  }
  events->SetKeyRepeat(200, 100, 100);
  EXPECT_EQ(0, events->GetRepeatDelay(200));
  events->SetKeyRepeat(TVKEY_PLAY, 300, 50);
  EXPECT_EQ(300, events->GetRepeatDelay(TVKEY_PLAY));
  events->ClearKeyRepeat(TVKEY_PLAY);
  EXPECT_EQ(0, events->GetRepeatRate(TVKEY_PLAY));

  ref<RecordingSource> source = new (pool) RecordingSource();
  Repeater timer;
  nowG = 1000;
  timer.Start(source.get(), 500, 150);
  // The timer starts at 1000. At 1500 exactly 500 ms have passed, which is not enough; 1501 fires.
  // From there 1651 is exactly 150 ms on and 1652 fires, then 1803 likewise: three repeats.
  for (int64_t t : {1000, 1500, 1501, 1651, 1652, 1802, 1803}) {
    nowG = t;
    timer.HeartBeat();
  }
  // Repeats after more than 500 ms, then more than 150 ms apart.
  EXPECT_EQ(3u, source->Calls().size());
  timer.Stop();
  // Long past the next repeat, so silence here can come only from Stop.
  nowG = 5000;
  timer.HeartBeat();
  EXPECT_EQ(3u, source->Calls().size());
}

// Takes every event offered.
class Listener : public EvtPipeElem {
 public:
  explicit Listener(EvtPipeControl* control) : EvtPipeElem(control, "listener") { SubscribeAll(); }
  int32_t Classify(EvtEvent event) override {
    // Events beyond the eighth are still consumed but neither stored nor counted, which keeps the
    // write inside the array.
    if (n < 8) got[n++] = event;
    return CONSUMED;
  }
  EvtEvent got[8];
  int n = 0;
};

TEST_F(EventSourceTest, KeyAndTuneDoneEventWords) {
  ref<EvtPipeControl> graph = new (pool) EvtPipeControl();
  ref<EvtPipeElem> from = new (pool) EvtPipeElem(graph.get(), "from");
  ref<Listener> to = new (pool) Listener(graph.get());
  graph->Connect(from.get(), to.get());
  ref<UserEventSource> events = new (pool) UserEventSource(graph.get());
  ZelTime before;
  before.SetNow();
  events->KeyDown(TVKEY_UP, 1, 2);
  // KeyRepeat takes no arguments: its event must carry the values of the KeyDown before it, so the
  // order of these calls matters.
  events->KeyRepeat();
  events->KeyUp(TVKEY_UP, 1, 2);
  events->PostCommandDone(0xBEEF, 3);
  ASSERT_EQ(4, to->n);
  for (int i = 0; i < 3; i++) {
    const EvtEvent& e = to->got[i];
    // The shift binds before the OR: the low half is 28, the high half 0 for down, 2 for repeat
    // and 1 for up. KeyDown's arguments 1 and 2 come back in words 3 and 2.
    EXPECT_EQ(28u | static_cast<uint32_t>(i == 0 ? 0 : i == 1 ? 2 : 1) << 16, e.Word(0)) << i;
    EXPECT_EQ(0u, e.Word(1));
    EXPECT_EQ(2u, e.Word(2));
    EXPECT_EQ(1u, e.Word(3));
    EXPECT_EQ(0u, e.Word(4));
    EXPECT_GE(ZelTime(static_cast<int32_t>(e.Word(5)), e.Word(6)), before);
    EXPECT_EQ(0u, e.Word(7));
  }
  const EvtEvent& done = to->got[3];
  EXPECT_EQ(72u, done.Word(0));
  EXPECT_EQ(3u, done.Word(1));
  EXPECT_EQ(0xBEEFu, done.Word(2));
  EXPECT_EQ(0u, done.Word(5));
  graph->Shutdown();
}

TEST_F(EventSourceTest, UserActivityNeedsADeviceAndNeverGoesNegative) {
  EXPECT_EQ(nullptr, GetRemoteGlobals().get());
  RecordUserActivity();
  EXPECT_EQ(ZelTime(), GetLastUserActivityTime());
  {
    // The remote globals live as long as a device does, so the block's end, which drops the ref,
    // must remove them.
    ref<ByteDevice> device = new (pool) ByteDevice();
    ASSERT_NE(nullptr, GetRemoteGlobals().get());
    RecordUserActivity();
    EXPECT_NE(ZelTime(), GetLastUserActivityTime());
    // The clock set back an hour: no time since the activity.
    ASSERT_TRUE(KeluClockSetOffset(KeluClockOffset() - 3600 * ZelTime::kNsPerSec));
    EXPECT_EQ(ZelTime(), GetTimeSinceUserActivity());
    // The offset is now 7200 - 3600 = 3600 seconds ahead of where it began; the bound leaves one
    // second of slack.
    ASSERT_TRUE(KeluClockSetOffset(KeluClockOffset() + 7200 * ZelTime::kNsPerSec));
    EXPECT_GE(GetTimeSinceUserActivity().Value(), 3599 * ZelTime::kNsPerSec);
  }
  EXPECT_EQ(nullptr, GetRemoteGlobals().get()) << "removed with its device";
}

TEST(KeyNames, TablesAndWarnings) {
  EXPECT_STREQ("TVKEY_NONE", IrDevice::EventToString(-1));
  EXPECT_STREQ("TVKEY_UP", IrDevice::EventToString(0));
  EXPECT_STREQ("TVKEY_NUM9", IrDevice::EventToString(25));
  EXPECT_STREQ("*undefined*", IrDevice::EventToString(52));
  EXPECT_STREQ("TVKEY_Z", IrDevice::EventToString(85));
  EXPECT_STREQ("TVKEY_F16", IrDevice::EventToString(133));
  EXPECT_STREQ("ORQBACK", IrDevice::EventToString(175));
  testing::internal::CaptureStdout();
  // 176 is one past the last entry: the caller gets a fixed text, and the warning goes to stdout.
  EXPECT_STREQ("IrDevice::EventToString: unknown event", IrDevice::EventToString(176));
  EXPECT_EQ("*** WARNING: IrDevice::EventToString(): unknown event 176 (max 175)...\n",
            testing::internal::GetCapturedStdout());
  EXPECT_STREQ("*** Unused TvKeyCode (-1) ***", IR_code_to_string(-1));
  EXPECT_STREQ("tyStelvix", IR_code_to_string(13));
  EXPECT_STREQ("IR_code_to_string: unknown code", IR_code_to_string(14));
  EXPECT_STREQ("tyNum9", IR_code_to_string(25));
  EXPECT_STREQ("tyReverse", IR_code_to_string(32));
  EXPECT_STREQ("tyMouseDown", IR_code_to_string(181));
  EXPECT_TRUE(IsTvControlKey(TVKEY_POWER) && IsTvControlKey(TVKEY_MUTE));
  EXPECT_FALSE(IsTvControlKey(TVKEY_INPUT) || IsTvControlKey(TVKEY_TVSTANDBY));
  EXPECT_EQ(TVKEY_PLAY, TvKeyFromName("PLAY"));
  EXPECT_EQ(TVKEY_NONE, TvKeyFromName("undefined"));
}

}  // namespace
