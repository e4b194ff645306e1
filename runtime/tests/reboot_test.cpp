/*
 * Runs ZelReboot in a child process and checks the traces it leaves: exit status 0, a syslog
 * record and an entry in the reboot log.
 */
#include "runtime/reboot.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "platform/kelupath.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "testing/kelutest.h"

namespace {

TEST(ZelRebootTest, LogsRecordsAndEndsTheCaller) {
  logtest::BoundSocket sink("/dev/log");
  ZelLogToStdout(0);
  // The child leaves with 9 if ZelReboot returns, so status 0 shows that the call itself ended the
  // process.
  logtest::ChildResult r = logtest::RunChild([] {
    ZelReboot(1);
    _exit(9);  // not reached
  });
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  std::string record = sink.Next();
  EXPECT_EQ(record.substr(0, 5), "<134>");  // info, local0
  EXPECT_NE(record.find("ZelReboot["), std::string::npos);
  EXPECT_EQ(logtest::Body(record), "Programatic box reboot initiated");
  std::string log = kelutest::ReadFile(KeluPath("/var/log/reboots"));
  EXPECT_EQ(log.substr(log.size() - 3), " 1\n");
}

}  // namespace
