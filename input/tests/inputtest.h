#pragma once
// Fixtures of the input tests.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "input/inputclock.h"
#include "input/keluremote.h"
#include "input/usersource.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace inputtest {

// Records the loop's calls as lines: "down 28 1 0", "up 28 1 0", "repeat",
// "done <tag> <value>".
class RecordingSource : public UserSource {
 public:
  void PostCommandDone(uint16_t tag, int32_t value) override;
  void KeyUp(TvKeyCode code, int32_t source, int32_t address) override;
  void KeyDown(TvKeyCode code, int32_t source, int32_t address) override;
  void KeyRepeat() override;
  int32_t GetRepeatDelay(TvKeyCode) override { return 0; }
  int32_t GetRepeatRate(TvKeyCode) override { return 0; }
  int32_t GetInputFd() override { return -1; }
  void ProcessInput() override {}
  void ClearKeyRepeat(TvKeyCode) override {}
  void SetKeyRepeat(TvKeyCode, int32_t, int32_t) override {}
  std::vector<std::string> Calls();

 private:
  void Add(const std::string& what);
  std::mutex mM;
  std::vector<std::string> aCallsM;
};

// A pool, a main thread, sleeps that return at once, and a pty whose far
// end KeluPath("/dev/ttyS0") names; `micro` is the test's end.
class Fixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Reads exactly n bytes the box sent to the micro (fewer only on a fault).
  std::vector<uint8_t> ReadMicro(size_t n);
  void WriteMicro(const std::vector<uint8_t>& bytes);

  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  int micro = -1;
  int slave = -1;  // held open so that the test's end never sees a hang-up
};

std::vector<uint8_t> NecPacket(uint32_t code, int32_t address);
std::vector<uint8_t> Sony20Packet(uint8_t command, uint32_t category);

}  // namespace inputtest
