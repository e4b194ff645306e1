// The automatic key test: the unlock sequence (from its setting), the
// unlocked keys, the backdoor refusal, the five patterns, and keys injected
// by the device loop's idle passes.
#include "input/autotest.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "input/tests/inputtest.h"
#include "platform/devshim.h"

namespace {

// Drives the automatic key test through its key hook and its idle wake-up, and checks the printed
// text, the state and the callback's counts. The first fixture calls both functions directly, so
// the order of keys and passes is exact; a wake-up between two presses of one key makes them
// separate presses instead of one held key. The second runs a device loop on its own thread, fed
// from the micro's line, and checks the calls its source recorded. State and callback outlive a
// single test, so both fixtures reset them before and after.
class Callback : public AutoTestCallback {
 public:
  int32_t BackdoorsEnabled() override { return enabled; }
  void OnAutoTestStart() override { starts++; }
  void OnAutoTestStop() override { stops++; }
  int32_t enabled = 1;
  int starts = 0, stops = 0;
};

class AutoTestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KELU_AUTOTEST_UNLOCK");
    AutoTestResetForTesting();
    SetAutoTestCallback(&callback);
  }
  void TearDown() override {
    // The callback is a member of this fixture, so it must be detached before the fixture is
    // destroyed.
    SetAutoTestCallback(nullptr);
    AutoTestResetForTesting();
    unsetenv("KELU_AUTOTEST_UNLOCK");
  }
  static void Keys(std::initializer_list<TvKeyCode> keys) {
    for (TvKeyCode k : keys) AutoTestKeyHook(k);
  }
  static void Unlock() { Keys({TVKEY_CLEAR, TVKEY_ENTER, TVKEY_THUMBSDOWN, TVKEY_THUMBSUP}); }
  // What the keys printed.
  static std::string Printed(std::initializer_list<TvKeyCode> keys) {
    testing::internal::CaptureStdout();
    Keys(keys);
    fflush(stdout);
    // The log's copy on stdout is not the printed text.
    std::string all = testing::internal::GetCapturedStdout(), out;
    size_t at = 0;
    while (at < all.size()) {
      size_t end = all.find('\n', at);
      // The newline stays with its line; a last line without one ends at the end of the text,
      // which also ends the loop.
      end = end == std::string::npos ? all.size() : end + 1;
      // The prefix is ten characters long, and lines starting with it are left out.
      if (all.compare(at, 10, "ZelLogger:") != 0) out += all.substr(at, end - at);
      at = end;
    }
    return out;
  }
  Callback callback;
};

TEST_F(AutoTestTest, UnlockSequenceCountsHeldKeysOnceAndStartsOverOnAWrongKey) {
  struct Case {
    const char* what;
    std::vector<TvKeyCode> keys;
    int32_t unlocked;
  };
  // In the third case PLAY throws away the progress made by CLEAR and ENTER. The two thumbs keys
  // after it do not begin the sequence, so the state stays locked; the fourth case unlocks because
  // CLEAR comes again.
  const Case cases[] = {
      {"the sequence", {TVKEY_CLEAR, TVKEY_ENTER, TVKEY_THUMBSDOWN, TVKEY_THUMBSUP}, 1},
      {"held keys repeat", {TVKEY_CLEAR, TVKEY_CLEAR, TVKEY_ENTER, TVKEY_ENTER, TVKEY_THUMBSDOWN, TVKEY_THUMBSUP}, 1},
      {"wrong key in the middle", {TVKEY_CLEAR, TVKEY_ENTER, TVKEY_PLAY, TVKEY_THUMBSDOWN, TVKEY_THUMBSUP}, 0},
      {"start over after it", {TVKEY_CLEAR, TVKEY_PLAY, TVKEY_CLEAR, TVKEY_ENTER, TVKEY_THUMBSDOWN, TVKEY_THUMBSUP}, 1},
      {"three of four", {TVKEY_CLEAR, TVKEY_ENTER, TVKEY_THUMBSDOWN}, 0},
  };
  for (const Case& c : cases) {
    AutoTestResetForTesting();
    for (TvKeyCode k : c.keys) AutoTestKeyHook(k);
    EXPECT_EQ(c.unlocked, AutoTestStateForTesting()->unlocked) << c.what;
  }
  AutoTestResetForTesting();
  std::string out = Printed({TVKEY_CLEAR, TVKEY_ENTER, TVKEY_THUMBSDOWN, TVKEY_THUMBSUP});
  EXPECT_EQ(
      "***** Auto_test mode unlocked! *****\n"
      "--> current test is: 0  'Bullwinkle mode (random keys, no numbers)'\n"
      "--> auto_test_delay is: 20 (= approx 3.0 sec).\n",
      out);
}

TEST_F(AutoTestTest, UnlockSequenceComesFromItsSetting) {
  // Set after the fixture's reset and before the first key, so the whole sequence is judged by
  // this setting.
  setenv("KELU_AUTOTEST_UNLOCK", "PLAY,PAUSE,NUM1,NUM2", 1);
  Unlock();
  EXPECT_EQ(0, AutoTestStateForTesting()->unlocked);
  Keys({TVKEY_PLAY, TVKEY_PAUSE, TVKEY_NUM1, TVKEY_NUM2});
  EXPECT_EQ(1, AutoTestStateForTesting()->unlocked);
  // A setting that is not four key names leaves the default.
  for (const char* bad : {"PLAY,PAUSE,NUM1", "PLAY,PAUSE,NUM1,NUM2,NUM3", "PLAY,NOPE,NUM1,NUM2", ""}) {
    AutoTestResetForTesting();
    setenv("KELU_AUTOTEST_UNLOCK", bad, 1);
    Unlock();
    EXPECT_EQ(1, AutoTestStateForTesting()->unlocked) << bad;
  }
}

TEST_F(AutoTestTest, UnlockedKeysStartStopChooseTheTestAndTheDelay) {
  EXPECT_EQ("", Printed({TVKEY_NUM4}));  // locked: nothing
  EXPECT_EQ(0, AutoTestStateForTesting()->running);
  Unlock();
  AutoTestState* s = AutoTestStateForTesting();
  EXPECT_EQ("***** start_auto_test()...\n", Printed({TVKEY_NUM4}));
  EXPECT_EQ(1, s->running);
  EXPECT_EQ(1, callback.starts);
  wakeup_auto_test();
  // The first NUM4 stops the test. If the second were not taken as the same key held down, it
  // would start the test again and running would be 1.
  EXPECT_EQ("***** stop_auto_test()...\n", Printed({TVKEY_NUM4, TVKEY_NUM4}));  // held: once
  EXPECT_EQ(0, s->running);
  EXPECT_EQ(1, callback.stops);

  EXPECT_EQ("--> current test is now: 1  'Arrow up/down/left/right random'\n", Printed({TVKEY_NUM5}));
  // The press above moved the test from 0 to 1; four more go through 2, 3 and 4 and wrap round to
  // 0, as there are five tests.
  for (int i = 0; i < 4; i++) {
    wakeup_auto_test();  // an idle pass between presses of the same key
    Keys({TVKEY_NUM5});
  }
  EXPECT_EQ(0, s->test);

  // The delay moves in steps of 2 and a step that would go below zero is not taken: 2 becomes 0,
  // but 1 stays 1.
  const struct {
    int32_t before;
    TvKeyCode key;
    int32_t after;
  } delays[] = {{1, TVKEY_NUM7, 1}, {2, TVKEY_NUM7, 0}, {0, TVKEY_NUM7, 0}, {20, TVKEY_NUM8, 22}, {20, TVKEY_NUM7, 18}};
  for (const auto& d : delays) {
    s->delay = d.before;
    wakeup_auto_test();
    Keys({d.key});
    EXPECT_EQ(d.after, s->delay) << d.before << " " << d.key;
  }
  // The printed time is 0.15 seconds for each unit of delay: 4 + 2 = 6 gives 0.9, as the default
  // 20 gives 3.0.
  s->delay = 4;
  wakeup_auto_test();
  EXPECT_EQ("--> auto_test_delay now 6 (= approx 0.9 sec).\n", Printed({TVKEY_NUM8}));
}

TEST_F(AutoTestTest, WithoutBackdoorsNothingStarts) {
  Unlock();
  callback.enabled = 0;
  EXPECT_EQ("start_auto_test(): Backdoors aren't enabled!\n", Printed({TVKEY_NUM4}));
  EXPECT_EQ(0, AutoTestStateForTesting()->running);
  EXPECT_EQ(0, callback.starts);
  // At the default delay of 20 a running test makes a key every 21 passes, so 100 passes would
  // have shown one.
  for (int i = 0; i < 100; i++) EXPECT_EQ(TVKEY_NONE, wakeup_auto_test());
  // Having no callback at all counts as backdoors not enabled. The wake-up that follows keeps the
  // next NUM4 from being taken for a held key.
  SetAutoTestCallback(nullptr);
  wakeup_auto_test();
  EXPECT_EQ("start_auto_test(): Backdoors aren't enabled!\n", Printed({TVKEY_NUM4}));
}

TEST_F(AutoTestTest, EachTestMakesItsKeysEveryDelayPlusOnePasses) {
  Unlock();
  Keys({TVKEY_NUM4});
  AutoTestState* s = AutoTestStateForTesting();
  ASSERT_EQ(1, s->running);
  // A delay of 3 means three empty passes and then a key, so 40 passes make 40 / 4 = 10 keys.
  s->delay = 3;
  int produced = 0;
  for (int i = 0; i < 40; i++)
    if (wakeup_auto_test() != TVKEY_NONE) produced++;
  EXPECT_EQ(10, produced);
  EXPECT_EQ(10, s->keys);
  // With no delay each pass must return a key, which the loop below asserts before it checks the
  // range.
  s->delay = 0;
  for (int32_t test = 0; test < 5; test++) {
    s->test = test;
    // Several patterns are random, so one draw proves little; 300 make a key outside the range
    // likely to show up.
    for (int i = 0; i < 300; i++) {
      TvKeyCode k = wakeup_auto_test();
      ASSERT_NE(TVKEY_NONE, k);
      switch (test) {
        // Tests 0 and 3 share the range 0 to 30, but test 0 must leave out the digits.
        case 0: EXPECT_TRUE(k >= 0 && k <= 30 && (k < TVKEY_NUM0 || k > TVKEY_NUM9)) << k; break;
        case 1: EXPECT_TRUE(k >= TVKEY_UP && k <= TVKEY_RIGHT) << k; break;
        case 2: EXPECT_EQ(TVKEY_KELU, k); break;
        case 3: EXPECT_TRUE(k >= 0 && k <= 30) << k; break;
        case 4: EXPECT_TRUE(k >= TVKEY_UP && k <= TVKEY_KELU) << k; break;
      }
    }
  }
}

// The device loop: each byte a key; idle passes inject the test's keys.
class ByteDevice : public IrDevice {
 public:
  int32_t Initialize() override {
    nFdM = KeluDevOpen("/dev/ttyS0", O_RDWR | O_NOCTTY);
    return nFdM >= 0;
  }
  // The byte is the key code itself, so the test can write TVKEY_ values straight to the line, and
  // every byte completes a key.
  int32_t DecodeByte(uint8_t byte, TvKeyCode* key, int32_t* address) override {
    *key = byte;
    *address = 0;
    return 1;
  }
};

class AutoTestLoopTest : public inputtest::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    unsetenv("KELU_AUTOTEST_UNLOCK");
    AutoTestResetForTesting();
    SetAutoTestCallback(&callback);
  }
  void TearDown() override {
    SetAutoTestCallback(nullptr);
    AutoTestResetForTesting();
    Fixture::TearDown();
  }
  Callback callback;
};

TEST_F(AutoTestLoopTest, KeysFromTheRemoteUnlockAndIdlePassesInjectKeys) {
  ref<ByteDevice> device = new (pool) ByteDevice();
  ASSERT_EQ(1, device->Initialize());
  ref<inputtest::RecordingSource> source = new (pool) inputtest::RecordingSource();
  // Set before the thread starts, because the loop's thread uses this state from then on. Choosing
  // a test that makes one fixed key lets the calls be compared exactly.
  AutoTestStateForTesting()->test = 2;  // always TVKEY_KELU
  AutoTestStateForTesting()->delay = 0;
  std::thread loop([&] { device->Start(source.get()); });
  WriteMicro({TVKEY_CLEAR, TVKEY_ENTER, TVKEY_THUMBSDOWN, TVKEY_THUMBSUP, TVKEY_NUM4});
  // Key 5 is TVKEY_KELU, which is not among the five keys written, so seeing it proves that an
  // idle pass injected it. Stopping without this wait could end the loop before any idle pass.
  EXPECT_TRUE(kelutest::Eventually([&] {
    for (const std::string& c : source->Calls())
      if (c == "down 5 1 0") return true;
    return false;
  }));
  device->Stop();
  // The loop's thread changes the callback's plain counters, so they are read only after the join.
  loop.join();
  EXPECT_EQ(1, callback.starts);
  std::vector<std::string> calls = source->Calls();
  // The remote's five keys, then the injected ones, each pressed and released.
  ASSERT_GE(calls.size(), 11u);
  // Five keys with a press and a release each fill calls 0 to 9: CLEAR (27) is first, NUM4 (20) is
  // at 8 and 9, and the first injected key is at 10.
  EXPECT_EQ("down 27 1 0", calls[0]);
  EXPECT_EQ("down 20 1 0", calls[8]);
  EXPECT_EQ("up 20 1 0", calls[9]);
  EXPECT_EQ("down 5 1 0", calls[10]);
}

}  // namespace
