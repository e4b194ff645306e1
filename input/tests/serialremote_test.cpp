// The terminal's key map and the terminal line beside the micro's.
#include "input/serialremote.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "input/tests/inputtest.h"
#include "platform/devshim.h"
#include "platform/kelupath.h"

namespace {

std::string Feed(TerminalKeyMap* map, const std::string& bytes, std::string* answers) {
  std::string keys;
  for (char c : bytes) {
    char answer = 0;
    TvKeyCode key = map->Feed(static_cast<uint8_t>(c), &answer);
    if (key != TVKEY_NONE) keys += (keys.empty() ? "" : " ") + std::string(TvKeyEventToString(key < 176 ? key : -1));
    if (answer) *answers += answer;
  }
  return keys;
}

TEST(TerminalKeyMap, RowsEscapesAndAnswers) {
  struct Case {
    std::string bytes, keys, answers;
  };
  const Case cases[] = {
      {"\x1b[A", "TVKEY_UP", "A"},
      {"\x1b[B.", "TVKEY_DOWN TVKEY_PLAY", "AA"},
      {"[", "TVKEY_SURFDOWN", "A"},
      {"y7q", "TVKEY_UP TVKEY_NUM7", "AAN"},
      {"\r ", "TVKEY_SELECT TVKEY_SELECT", "AA"},
      {"\x1b[Z", "", "N"},
      {"x", "TVKEY_NONE", "A"},  // exit: a key of the map, dropped by the remote
  };
  for (const Case& c : cases) {
    TerminalKeyMap map;
    std::string answers;
    EXPECT_EQ(c.keys, Feed(&map, c.bytes, &answers)) << c.bytes;
    EXPECT_EQ(c.answers, answers) << c.bytes;
  }
}

class SerialRemoteTest : public inputtest::Fixture {};

TEST_F(SerialRemoteTest, TerminalKeysArePressAndReleaseFromSourceFour) {
  int terminal = -1, far = -1;
  char name[128];
  ASSERT_EQ(0, openpty(&terminal, &far, name, nullptr, nullptr));
  termios t;
  tcgetattr(terminal, &t);
  cfmakeraw(&t);
  tcsetattr(terminal, TCSANOW, &t);
  ASSERT_EQ(0, symlink(name, KeluPath("/dev/ttyS1").c_str()));
  ref<SerialRemote> remote = new (pool) SerialRemote(1, 1, 1, 1, 0, 0);
  ASSERT_EQ(1, remote->OpenTerminal("/dev/ttyS1"));
  // The terminal is read in the passes without a byte from the micro.
  remote->nFdM = KeluDevOpen("/dev/ttyS0", O_RDWR | O_NOCTTY);
  ASSERT_GE(remote->nFdM, 0);
  ref<inputtest::RecordingSource> source = new (pool) inputtest::RecordingSource();
  std::thread loop([&] { remote->Start(source.get()); });
  ASSERT_EQ(4, write(terminal, "\x1b[Ax", 4));
  EXPECT_TRUE(kelutest::Eventually([&] { return source->Calls().size() >= 2; }));
  char answers[2];
  ASSERT_EQ(2, read(terminal, answers, 2));
  EXPECT_EQ('A', answers[0]);
  EXPECT_EQ('A', answers[1]);
  remote->Stop();
  loop.join();
  EXPECT_EQ((std::vector<std::string>{"down 0 4 0", "up 0 4 0"}), source->Calls());
  close(terminal);
  close(far);
}

}  // namespace
