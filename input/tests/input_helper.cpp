// Shared by the input tests: a pool and main thread, a pty pair playing
// the micro's line, a source that records what the device loop calls.
#include "input/tests/inputtest.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/kelupath.h"
#include "runtime/zellog.h"

namespace inputtest {

// Called from the device loop's thread while the test reads through Calls, so both take the mutex.
void RecordingSource::Add(const std::string& what) {
  std::lock_guard<std::mutex> hold(mM);
  aCallsM.push_back(what);
}
// Returns a copy, so a test can walk the list while the loop keeps appending.
std::vector<std::string> RecordingSource::Calls() {
  std::lock_guard<std::mutex> hold(mM);
  return aCallsM;
}
// Tests compare these lines literally: code, source and address, in that order, separated by
// single spaces.
void RecordingSource::KeyUp(TvKeyCode code, int32_t source, int32_t address) {
  Add("up " + std::to_string(code) + " " + std::to_string(source) + " " + std::to_string(address));
}
void RecordingSource::KeyDown(TvKeyCode code, int32_t source, int32_t address) {
  Add("down " + std::to_string(code) + " " + std::to_string(source) + " " + std::to_string(address));
}
void RecordingSource::KeyRepeat() { Add("repeat"); }
void RecordingSource::PostCommandDone(uint16_t tag, int32_t value) {
  Add("done " + std::to_string(tag) + " " + std::to_string(value));
}

void NoSleep(int64_t) {}

void Fixture::SetUp() {
  setenv("ZEL_RTPRI", "none", 1);
  ZelLogToStdout(1);
  ASSERT_EQ(0, ZelMempool::CreatePrivate("inputtest", 8 << 20, nullptr, &pool));
  main = ZelThread::CreateMainThread(pool, "input_test");
  InputSetSleepForTesting(NoSleep);
  setenv("KELU_MICRO_REPLY_MS", "60000", 1);
  char name[128];
  ASSERT_EQ(0, openpty(&micro, &slave, name, nullptr, nullptr));
  termios t;
  tcgetattr(micro, &t);
  // Raw mode stops the terminal layer from echoing, translating line ends or acting on control
  // characters, any of which would corrupt binary packets.
  cfmakeraw(&t);
  tcsetattr(micro, TCSANOW, &t);
  ASSERT_TRUE(KeluMakeDirs(KeluPath("/dev")));
  // symlink fails if the name already exists, so each test needs a root without this link.
  ASSERT_EQ(0, symlink(name, KeluPath("/dev/ttyS0").c_str()));
}

void Fixture::TearDown() {
  InputSetSleepForTesting(nullptr);
  InputSetClockForTesting(nullptr);
  // Descriptors still at -1 were never opened because SetUp stopped early.
  if (micro >= 0) close(micro);
  if (slave >= 0) close(slave);
  ZelCore::Unref(main);
  ZelThread::SetCurrentPool(nullptr);
  pool->~ZelMempool();
}

std::vector<uint8_t> Fixture::ReadMicro(size_t n) {
  std::vector<uint8_t> got;
  while (got.size() < n) {
    pollfd p = {micro, POLLIN, 0};
    // The patience applies to each wait, not to the whole read; a timeout or error returns what
    // has arrived so far.
    if (poll(&p, 1, kelutest::kPatienceMs) <= 0) break;
    uint8_t b[4096];
    // Never asks for more than is still missing, so bytes beyond n stay queued for the next call.
    ssize_t k = read(micro, b, n - got.size() < sizeof b ? n - got.size() : sizeof b);
    if (k <= 0) break;
    got.insert(got.end(), b, b + k);
  }
  return got;
}

void Fixture::WriteMicro(const std::vector<uint8_t>& bytes) {
  // A short write counts as a failure, but the assertion leaves only this function and the calling
  // test goes on.
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(micro, bytes.data(), bytes.size()));
}

std::vector<uint8_t> NecPacket(uint32_t code, int32_t address) {
  uint8_t p[5];
  MicroNecBytes(code, address, p);
  return {0x80 | IRPACK_NEC, p[0], p[1], p[2], p[3], p[4]};
}

std::vector<uint8_t> Sony20Packet(uint8_t command, uint32_t category) {
  // The category is split into its low 7 bits and the next 8: 0x1234 gives 0x34 and 0x24. Two
  // zeros pad the packet to six bytes, the same size as the NEC one.
  return {0x80 | IRPACK_SONY20, command, static_cast<uint8_t>(category & 0x7F), static_cast<uint8_t>(category >> 7),
          0, 0};
}

}  // namespace inputtest
