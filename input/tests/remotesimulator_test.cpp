// The keyboard simulator: its key map with the escape window, and the
// console it reads, a pty linked at "/dev/tty".
#include "input/remotesimulator.h"

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "input/tests/inputtest.h"
#include "platform/kelupath.h"

namespace {

using inputtest::Fixture;
using inputtest::RecordingSource;

class RemoteSimulatorTest : public Fixture {};

TEST_F(RemoteSimulatorTest, TypedBytesGiveTheMapsKeys) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<TvKeyCode> keys;
  };
  const Case cases[] = {
      {"down arrow, not surf down", "\x1b[B", {TVKEY_DOWN}},
      {"surf down alone", "[", {TVKEY_SURFDOWN}},
      {"arrows", "\x1b[A\x1b[D\x1b[C", {TVKEY_UP, TVKEY_LEFT, TVKEY_RIGHT}},
      {"after the window", "\x1b[A[", {TVKEY_UP, TVKEY_SURFDOWN}},
      {"letters", "tludyvcgs", {TVKEY_KELU, TVKEY_LIVETV, TVKEY_THUMBSUP, TVKEY_THUMBSDOWN, TVKEY_DISPLAY,
                                TVKEY_STELVIX, TVKEY_CLEAR, TVKEY_GUIDE, TVKEY_PLAYSLOW}},
      {"marks", " .']-=_/fr", {TVKEY_SELECT, TVKEY_PLAY, TVKEY_PAUSE, TVKEY_SURFUP, TVKEY_REPLAY, TVKEY_CATCHUP,
                               TVKEY_DELIMITER, TVKEY_RECORD, TVKEY_FORWARD, TVKEY_REVERSE}},
      {"enter both ways", "e\r", {TVKEY_ENTER, TVKEY_ENTER}},
      {"digits", "0729", {TVKEY_NUM0, TVKEY_NUM7, TVKEY_NUM2, TVKEY_NUM9}},
      {"exit", "x", {kTvKeyExit}},
      {"unmapped", "qQ\x01", {}},
  };
  for (const Case& c : cases) {
    ref<RemoteSimulator> r = new (pool) RemoteSimulator();
    std::vector<TvKeyCode> keys;
    for (char b : c.bytes) {
      TvKeyCode key = TVKEY_NONE;
      int32_t address = -1;
      if (r->DecodeByte(static_cast<uint8_t>(b), &key, &address)) {
        EXPECT_EQ(0, address) << c.what;
        keys.push_back(key);
      }
    }
    EXPECT_EQ(c.keys, keys) << c.what;
  }
}

TEST_F(RemoteSimulatorTest, ReadsTheConsoleRawAndKeepsItsOutputProcessing) {
  int console = -1, far = -1;
  char name[128];
  ASSERT_EQ(0, openpty(&console, &far, name, nullptr, nullptr));
  ASSERT_EQ(0, symlink(name, KeluPath("/dev/tty").c_str()));
  termios before;
  ASSERT_EQ(0, tcgetattr(far, &before));
  ref<RemoteSimulator> r = new (pool) RemoteSimulator();
  ASSERT_EQ(1, r->Initialize());
  termios now;
  ASSERT_EQ(0, tcgetattr(far, &now));
  EXPECT_EQ(before.c_oflag, now.c_oflag);
  EXPECT_EQ(0u, now.c_lflag & (ICANON | ECHO));
  ref<RecordingSource> source = new (pool) RecordingSource();
  std::thread loop([&] { r->Start(source.get()); });
  ASSERT_EQ(4, write(console, "\x1b[B.", 4));
  EXPECT_TRUE(kelutest::Eventually([&] { return source->Calls().size() >= 3; }));
  r->Stop();
  loop.join();
  EXPECT_EQ((std::vector<std::string>{"down 1 1 0", "up 1 1 0", "down 28 1 0", "up 28 1 0"}), source->Calls());
  r = nullptr;
  ASSERT_EQ(0, tcgetattr(far, &now));
  EXPECT_NE(0u, now.c_lflag & ICANON);  // the console's settings come back
  close(console);
  close(far);
}

TEST_F(RemoteSimulatorTest, WithoutAConsoleTheDeviceIdles) {
  ref<RemoteSimulator> r = new (pool) RemoteSimulator();
  EXPECT_EQ(0, r->Initialize());
  EXPECT_EQ(-1, r->Descriptor());
}

}  // namespace
