// The pppd supervisor over pppd's stand-in: the argument lists, the old
// address file, the ten checks, pppd's own end and its stop.
#include "comm/pppd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "comm/tests/commtest.h"
#include "platform/fakemodem.h"
#include "platform/modemlines.h"

namespace {

using kelutest::ReadFile;
using kelutest::Root;

class PppdTest : public commtest::CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    // A link that must come gets ten seconds, however busy the machine.
    setenv("PPPD_CHECK_MS", "1000", 1);
    unsetenv("PPPD_MODE");
    mkdir((Root() + "/sbin").c_str(), 0700);
    mkdir((Root() + "/var").c_str(), 0700);
    mkdir((Root() + "/var/tmp").c_str(), 0700);
  }
  void TearDown() override {
    if (port >= 0) close(port);
    KeluFakeModemStop(modemPid);
    unsetenv("PPPD_MODE");
    CommTest::TearDown();
  }
  void Install() { ASSERT_EQ(0, symlink(kelutest::Program("boxbin/pppd").c_str(), (Root() + "/sbin/pppd").c_str())); }
  // A modem that has answered CONNECT: its carrier is up.
  void Connected() {
    modemPid = KeluFakeModemStart({{"5551234", "CONNECT 31200"}});
    ASSERT_GT(modemPid, 0);
    port = open((Root() + "/dev/cua1").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(port, 0);
    ASSERT_EQ(12, write(port, "ATDT5551234\r", 12));
    ASSERT_TRUE(kelutest::Eventually([&] {
      uint32_t status = 0;
      return KeluSerialIoctl(port, kSerialIoLineStatus, &status) == 0 && (status & kSerialStatusCarrier);
    }));
  }
  std::string Argv() { return ReadFile(Root() + "/var/tmp/pppd.argv"); }
  bool LinkFile() { return access((Root() + "/var/tmp/pppaddr").c_str(), F_OK) == 0; }
  pid_t modemPid = -1;
  int port = -1;
};

TEST_F(PppdTest, SerialLinkUpThenStopped) {
  Install();
  ref<Pppd> pppd = new (pool) Pppd();
  ASSERT_EQ(0, pppd->Start(1, 38400, nullptr));
  EXPECT_EQ("pppd\n/dev/ttyQSV\n38400\nnodetach\nnocrtscts\nlocal\n", Argv());
  int32_t pid = pppd->Pid();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(pid, CommGlobals::GetPppdPid());
  pppd->Stop();
  EXPECT_TRUE(logs->Has("Pppd::Stop: killed (pid = " + std::to_string(pid) + ", status = 0)"));
  std::string reaped = std::to_string(pid);
  EXPECT_TRUE(logs->Has("Pppd::Stop: waited (pid = " + reaped + ", status = " + reaped + ")"));
  EXPECT_EQ(0, pppd->Pid());
  EXPECT_EQ(0, CommGlobals::GetPppdPid());
  struct sigaction now {};
  sigaction(SIGCHLD, nullptr, &now);
  EXPECT_EQ(SIG_DFL, now.sa_handler) << "the previous child action is back";
}

TEST_F(PppdTest, ModemLinkNeedsTheCarrierAndTakesTheUser) {
  Install();
  Connected();
  ref<Pppd> pppd = new (pool) Pppd();
  ASSERT_EQ(0, pppd->Start(0, 0, "boxuser"));
  EXPECT_EQ("pppd\nnodetach\nuser\nboxuser\n", Argv());
  EXPECT_TRUE(logs->Has("Pppd::Start: exit (succeeded)"));
  pppd = nullptr;  // stops it
  EXPECT_TRUE(logs->Has("Pppd::Stop: exit"));
}

TEST_F(PppdTest, FailuresAfterTenChecks) {
  struct Case {
    const char* name;
    const char* mode;
    bool install;
    bool stale;
    const char* line;
    const char* checkMs;
  } cases[] = {
      // pppd must have ended before the ten checks run out, however busy
      // the machine: these checks are slow.
      {"no carrier: pppd ends at once", "up", true, false, "Pppd child handler invoked", "500"},
      {"an old address file does not count", "never", true, true,
       "Pppd::Start: unlink(/var/tmp/pppaddr)ed (status = 0", "10"},
      {"no link ever", "never", true, false, "Pppd::Stop: killed", "10"},
      {"the exec fails", "up", false, false, "Pppd::Start: execl() failed (status = -2)", "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No link comes in these: the checks may be quick where nothing waits on them.
    setenv("PPPD_CHECK_MS", c.checkMs, 1);
    unlink((Root() + "/sbin/pppd").c_str());
    unlink((Root() + "/var/tmp/pppaddr").c_str());
    if (c.install) Install();
    if (c.stale) kelutest::WriteFile(Root() + "/var/tmp/pppaddr", "10.0.0.9\n");
    setenv("PPPD_MODE", c.mode, 1);
    CommGlobals::SetNetState(1);
    ref<Pppd> pppd = new (pool) Pppd();
    EXPECT_EQ(0xffff, pppd->Start(0, 0, nullptr));
    EXPECT_EQ(0, pppd->Pid());
    EXPECT_TRUE(logs->Has("Pppd::Start: waiting for PPP - 10"));
    EXPECT_TRUE(logs->Has("Pppd::Start: exit (failure)"));
    // The child's end is logged by its handler, whenever its signal comes.
    EXPECT_TRUE(logs->Saw(c.line));
    EXPECT_FALSE(LinkFile());
    logs->Clear();
  }
}

TEST_F(PppdTest, PppdDyingClearsTheNetState) {
  Install();
  setenv("PPPD_MODE", "die:0", 1);
  CommGlobals::SetNetState(1);
  ref<Pppd> pppd = new (pool) Pppd();
  ASSERT_EQ(0, pppd->Start(1, 57600, nullptr));
  EXPECT_TRUE(kelutest::Eventually([] { return CommGlobals::GetNetState() == 0; }));
  pppd->Stop();
  EXPECT_TRUE(logs->Has("Pppd child handler invoked"));
  EXPECT_TRUE(logs->Has("status = -1)")) << "a reaped pppd is not signalled again";
}

}  // namespace
