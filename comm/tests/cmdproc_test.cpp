#include "comm/cmdproc.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

#include "comm/tests/commtest.h"
#include "platform/kelupath.h"

namespace {

using commtest::CommTest;
using kelutest::ReadFile;
using kelutest::Root;

class CmdProcTest : public CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    cmd = new (pool) CmdProc(CommGlobals::GetLogger(), 1, 1);
  }
  void TearDown() override {
    cmd = nullptr;
    CommTest::TearDown();
  }
  ref<CmdProc> cmd;
};

TEST_F(CmdProcTest, OutputLinesAreJoined) {
  ref<ZelString> out;
  EXPECT_EQ(cmd->Run("/bin/printf", 0, &out, "%s", "'a\\nb\\nc\\n'"), 1);
  EXPECT_STREQ(out->Utf8(), "abc");
  EXPECT_TRUE(logs->Has("Command Output: b"));
  EXPECT_TRUE(logs->Has("About to execute: '/bin/printf' 'a\\nb\\nc\\n' 2>&1"));
}

TEST_F(CmdProcTest, OutsideTextIsOneArgument) {
  const char* hostile[] = {"x; touch pwned", "$(touch pwned)", "`touch pwned`", "a' ; touch pwned; echo '",
                           "> pwned", "x\ntouch pwned"};
  chdir(Root().c_str());
  for (const char* text : hostile) {
    ref<ZelString> out;
    EXPECT_EQ(cmd->Run("/bin/printf", 0, &out, "%%s %s", CmdProc::Quote(text).c_str()), 1) << text;
    EXPECT_STREQ(out->Utf8(), std::string(text).erase(std::string(text).find('\n') == std::string::npos
                                                           ? std::string(text).size()
                                                           : std::string(text).find('\n'), 1)
                                  .c_str())
        << text;
  }
  EXPECT_NE(access((Root() + "/pwned").c_str(), F_OK), 0);
  // The redirection's file is quoted as well.
  kelutest::WriteFile(Root() + "/var/tmp/keep", "");
  EXPECT_EQ(cmd->RunToFile("/bin/echo", 0, nullptr, "/var/tmp/out; touch pwned", 0, "hi"), 1);
  EXPECT_EQ(ReadFile(Root() + "/var/tmp/out; touch pwned"), "hi\n");
  EXPECT_NE(access((Root() + "/pwned").c_str(), F_OK), 0);
  chdir("/");
}

TEST_F(CmdProcTest, TheProgramIsOneWord) {
  // A downloaded script's name runs as that one program, with the root or
  // without it.
  std::string name = "/var/packages/x;touch${IFS}pwned;.runme";
  kelutest::WriteFile(Root() + name, "#!/bin/sh\necho ran\n");
  ASSERT_EQ(chmod((Root() + name).c_str(), 0700), 0);
  ASSERT_EQ(chdir(Root().c_str()), 0);
  for (int32_t useRoot : {0, 1}) {
    ref<ZelString> out;
    std::string command = useRoot ? name : Root() + name;
    EXPECT_EQ(cmd->Run(command.c_str(), useRoot, &out, "%s", ""), 1) << useRoot;
    EXPECT_STREQ(out ? out->Utf8() : "", "ran") << useRoot;
  }
  EXPECT_NE(access((Root() + "/pwned").c_str(), F_OK), 0);
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(CmdProcTest, TheLineMustFitItsBuffer) {
  // "'/bin/true' " + arguments + " 2>&1" and the zero: exactly 1024 bytes.
  std::string args(1024 - 12 - 5 - 1, 'a');
  EXPECT_EQ(cmd->Run("/bin/true", 0, nullptr, "%s", args.c_str()), 1);
  EXPECT_STREQ(cmd->GetErrorText(), "");
  EXPECT_EQ(cmd->Run("/bin/true", 0, nullptr, "%s", (args + "a").c_str()), 0);
  EXPECT_STREQ(cmd->GetErrorText(), "Buffer too small");
}

TEST_F(CmdProcTest, FailuresAndTheCommandLogFlag) {
  kelutest::WriteFile(Root() + "/bin/fails", "#!/bin/sh\necho one\necho two\nexit 3\n");
  chmod((Root() + "/bin/fails").c_str(), 0700);
  ref<ZelString> out;
  EXPECT_EQ(cmd->RunToFile("/bin/fails", 1, &out, "/var/tmp/fails.out", 0, "%s", "arg"), 0);
  EXPECT_STREQ(out->Utf8(), "one\ntwo\n");
  EXPECT_TRUE(logs->Has("Command: '" + Root() + "/bin/fails' arg 1>'" + Root() + "/var/tmp/fails.out' 2>&1, failed: 3"));
  logs->Clear();
  cmd->SetLogCommand(0);
  EXPECT_EQ(cmd->Run("/bin/fails", 1, nullptr, "%s", "secret-arg"), 0);
  EXPECT_TRUE(logs->Has("Command: /bin/fails, failed: 3"));
  EXPECT_FALSE(logs->Has("secret-arg"));
}

TEST_F(CmdProcTest, GzipCopyAndFileHelpers) {
  EXPECT_EQ(cmd->WriteZip("/var/tmp/missing"), -1);
  EXPECT_NE(access((Root() + "/var/tmp/missing.gz").c_str(), F_OK), 0);
  std::string data(5000, 'z');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 % 251);
  kelutest::WriteFile(Root() + "/var/tmp/plain", data);
  ASSERT_EQ(cmd->WriteZip("/var/tmp/plain"), 0);
  gzFile gz = gzopen((Root() + "/var/tmp/plain.gz").c_str(), "rb");
  ASSERT_TRUE(gz);
  std::string back(6000, '\0');
  back.resize(static_cast<size_t>(gzread(gz, back.data(), 6000)));
  gzclose(gz);
  EXPECT_EQ(back, data);
  EXPECT_EQ(cmd->FileSize("/var/tmp/", "plain"), 5000);
  EXPECT_EQ(cmd->FileSize("/var/tmp/", "none"), -1);
  EXPECT_EQ(cmd->FileSize(("/" + std::string(130, 'd')).c_str(), nullptr), 0);
  EXPECT_EQ(cmd->RemoveFile("/var/tmp/plain", nullptr), 0);
  EXPECT_NE(access((Root() + "/var/tmp/plain").c_str(), F_OK), 0);
}

TEST_F(CmdProcTest, OversizedLogsGoAndTheSinkIsTold) {
  setenv("COMM_SYSLOG_SETTLE_SECONDS", "0", 1);
  kelutest::WriteFile(Root() + "/var/log/messages", std::string(4000000, 'm'));
  kelutest::WriteFile(Root() + "/var/log/tverr", std::string(4000001, 'e'));
  // A stand-in sink named "syslogd": the hang-up ends it.
  KeluMakeDirs(Root() + "/bin");
  ASSERT_EQ(symlink("/bin/sleep", (Root() + "/bin/syslogd").c_str()), 0);
  pid_t sink = fork();
  if (sink == 0) {
    execl((Root() + "/bin/syslogd").c_str(), "syslogd", "600", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(kelutest::Eventually(
      [&] { return ReadFile("/proc/" + std::to_string(sink) + "/comm") == "syslogd\n"; }, 5000));
  LogHousekeeping::TruncateLogs(CommGlobals::GetLogger(), "sw7");
  int status = 0;
  ASSERT_EQ(waitpid(sink, &status, 0), sink);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP);
  EXPECT_EQ(ReadFile(Root() + "/var/log/messages").size(), 4000000u);
  EXPECT_NE(access((Root() + "/var/log/tverr").c_str(), F_OK), 0);
  EXPECT_NE(ReadFile(Root() + "/var/log/svclog").find("vrphonehome_logtrunc"), std::string::npos);
  EXPECT_NE(ReadFile(Root() + "/var/log/svclog").find("FILE=/var/log/tverr SIZE=4000001 SWVER=sw7"), std::string::npos);
  EXPECT_TRUE(logs->Has("Log file rotation complete."));
  // Rotation moves each log to its "O" copy.
  kelutest::WriteFile(Root() + "/var/log/vrclient", "v");
  kelutest::WriteFile(Root() + "/var/log/http", "h");
  LogHousekeeping::RotateLogFiles(CommGlobals::GetLogger());
  EXPECT_EQ(ReadFile(Root() + "/var/log/Ovrclient"), "v");
  EXPECT_EQ(ReadFile(Root() + "/var/log/Omessages").size(), 4000000u);
  EXPECT_NE(access((Root() + "/var/log/http").c_str(), F_OK), 0);
  unsetenv("COMM_SYSLOG_SETTLE_SECONDS");
}

}  // namespace
