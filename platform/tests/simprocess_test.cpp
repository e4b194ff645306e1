// The simulators start as fresh images of the test program, which have
// nothing of the caller but the environment and the description: each must
// serve what it was started with, and one that cannot open must not linger.
#include "platform/simprocess.h"

#include <fcntl.h>
#include <sys/wait.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/avdecoder.h"
#include "platform/devshim.h"
#include "platform/fakemodem.h"
#include "platform/frontpanel.h"
#include "platform/satdevice.h"
#include "platform/satreceiver.h"
#include "platform/serialpeer.h"
#include "testing/kelutest.h"

namespace {

struct Simulator {
  const char* name;
  std::function<pid_t()> start;
  // Whether it serves what it was started with.
  std::function<bool()> answers;
  std::function<void(pid_t)> stop;
};

std::vector<Simulator> Simulators() {
  return {
      {"modem", [] { return KeluFakeModemStart({{"5551212", "CONNECT 2400"}}); },
       [] { return KeluFakeModemWaitCommands(0, 0); }, KeluFakeModemStop},
      {"decoder", KeluStartDecoderSimulator,
       [] {
         int fd = KeluDevOpen("/dev/mixaud2", O_RDWR);
         KeluMixerStatus status{};
         bool ok = fd >= 0 && KeluDevIoctl(fd, kMixStatus, reinterpret_cast<uintptr_t>(&status)) == 0;
         if (fd >= 0) KeluDevClose(fd);
         return ok;
       },
       KeluStopDecoderSimulator},
      {"cable box",
       [] {
         KeluCableBoxKnobs knobs;
         knobs.channel = 42;
         return KeluSerialPeerStartCableBox(knobs);
       },
       [] { return KeluSerialPeerChannel() == 42; }, KeluSerialPeerStop},
      {"satellite receiver", KeluSatReceiverStart,
       [] {
         int fd = KeluSatOpen("/dev/apg", 0);
         uint32_t counters[2] = {};
         bool ok = fd >= 0 && KeluSatIoctl(fd, kSatIoFrameStats, reinterpret_cast<uintptr_t>(counters)) == 0;
         if (fd >= 0) KeluSatClose(fd);
         return ok;
       },
       KeluSatReceiverStop},
      {"front panel", [] { return KeluFrontPanelStart("/dev/ttyS3", "4.5.6"); },
       [] { return KeluFrontPanelControl("status", "/dev/ttyS3").find(" version=4.5.6 ") != std::string::npos; },
       [](pid_t pid) { KeluFrontPanelStop(pid, "/dev/ttyS3"); }},
  };
}

TEST(SimulatorStartTest, EachServesWhatItWasStartedWith) {
  for (const Simulator& s : Simulators()) {
    SCOPED_TRACE(s.name);
    pid_t pid = s.start();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(s.answers());
    s.stop(pid);
  }
}

TEST(SimulatorStartTest, OneThatCannotOpenAnswersMinusOneAndIsReaped) {
  // No box path to link the line to.
  EXPECT_EQ(-1, KeluFrontPanelStart("", "1.2.3"));
  errno = 0;
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
  EXPECT_EQ(ECHILD, errno);
}

}  // namespace
