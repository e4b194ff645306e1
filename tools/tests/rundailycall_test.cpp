// The daily call's run: a call over the fake modem with the dial prefix's
// backdoor code, signed downloads loaded and a runme run, the new software
// installed by a reboot at 02:00, and the restarted box recording the call
// and holding what it loaded.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "testing/kelurun.h"
#include "testing/kelutest.h"

namespace {

using kelutest::LineAfter;

// The section under the header `title`, the whole header line.
std::string Section(const std::string& out, const std::string& title) { return kelutest::Section(out, title + "\n"); }

TEST(RunDailyCall, LoadsTheSlicesAndInstallsTheSoftwareAtTwo) {
  // The run says something at least every 10 s; a step stuck far longer is
  // ended, with two minutes for the run's own cleanup.
  kelutest::Outcome r = kelutest::RunProgram(KELU_SOURCE_DIR "/tools/run-dailycall", {"run-dailycall"}, "", {}, 300, 120);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string out = "\n" + r.out;

  // Both slices hold their object: an empty one would load as a success.
  std::string slices = Section(out, "kelush: the slices, cut on a scratch disk");
  for (const char* line : {"\nsliced /daily/pkg/guide.slice\n", "\nsliced /daily/pkg/software.slice\n"})
    EXPECT_NE(slices.find(line), std::string::npos) << line << slices;
  std::string station = LineAfter(slices, "Station ");
  ASSERT_FALSE(station.empty()) << slices;

  EXPECT_NE(out.find("\nDialPrefix: ,#034\n"), std::string::npos) << out;
  // The dialogue up to the login; the prefix's code sets the modem's mode
  // and leaves nothing to dial before the number.
  std::string dialogue = Section(out, "the modem's dialogue");
  size_t connect = dialogue.find("\nCONNECT 31200\n");
  ASSERT_NE(connect, std::string::npos) << dialogue;
  EXPECT_NE(dialogue.find("\nLogin is complete.\n", connect), std::string::npos) << dialogue;
  std::string service = Section(out, "the service log before the reboot");
  EXPECT_NE(service.find(" CODE=1 PHONE=5551212 PREFIX= "), std::string::npos) << service;
  EXPECT_NE(service.find(" MODEM_MODE=0\n"), std::string::npos) << service;

  // pppd up and down, the runme checked and run, both slices loaded in
  // their order, then the software system found inactive.
  std::string call = Section(out, "the call in the log");
  size_t at = 0;
  for (const char* step : {"]: Pppd::Start: exit (succeeded)\n", "]: Pppd::Stop: exit\n",
                           "]: /var/packages/hello.runme succeeded.\n", "]: Starting DB Loading\n",
                           "Loader ProcessFile(/var/packages/guide.slice): Process ok\n",
                           "Loader ProcessFile(/var/packages/software.slice): Process ok\n",
                           "]: There went Avalanche->Start! (err = 0x0)\n",
                           "]: NewSoftware: SwSystem mainline is present but NOT active.\n",
                           "]: NewSoftware: software is not active, new software will be installed at 02:00.\n"}) {
    size_t next = call.find(step, at);
    ASSERT_NE(next, std::string::npos) << step << "\n" << call;
    at = next;
  }
  // The reboot waits for 02:00 on the box's clock.
  size_t reboot = call.find("]: NewSoftware: rebooting to install new software...\n", at);
  ASSERT_NE(reboot, std::string::npos) << call;
  size_t line = call.rfind('\n', reboot) + 1;
  EXPECT_NE(call.substr(line, reboot - line).find(" 02:00:"), std::string::npos) << call;
  std::string reboots = Section(out, "the reboots");
  EXPECT_EQ(reboots.find("no reboot"), std::string::npos) << reboots;
  EXPECT_NE(service.find("SCRIPT=/var/packages/hello.runme SIG=OK STATUS=1\n"), std::string::npos) << service;
  EXPECT_NE(service.find(" STATUS=SUCCESS SRC=phone\n"), std::string::npos) << service;
  EXPECT_NE(service.find("\nthe runme ran\n"), std::string::npos) << service;
  // The call ends pending the restart: its result comes after it.
  EXPECT_EQ(service.find("vrclient_result"), std::string::npos) << service;

  std::string restarted = Section(out, "switcherstart -m, -l: the box restarted");
  EXPECT_NE(restarted.find(" STATUS=Succeeded CODE=1\n"), std::string::npos) << restarted;
  std::string loaded = Section(out, "kelush: what the call loaded");
  EXPECT_NE(loaded.find("\nthe slice's Station: KDLY {Daily Call}\n"), std::string::npos) << loaded;
  // The restart says which system is active and that the new one could not
  // be installed here.
  EXPECT_NE(loaded.find("; SwSystem mainline Active: 0\n"), std::string::npos) << loaded;
  EXPECT_NE(loaded.find("\nactive software system: "), std::string::npos) << loaded;
  EXPECT_NE(loaded.find("\nthe new software system mainline was not installed: installing software cannot happen on this "
                        "host\n"),
            std::string::npos)
      << loaded;
}

// A run ended from outside while its box runs (as a test ends a stuck one:
// SIGTERM to its group) stops every process of its root and removes it.
TEST(RunDailyCall, EndedWhileItsBoxRunsItLeavesNothingBehind) {
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setpgid(0, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    execl(KELU_SOURCE_DIR "/tools/run-dailycall", "run-dailycall", static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  close(out[1]);
  // Reads until `until` is said (null: until the output ends); a run silent
  // for two minutes is stuck.
  std::string said = "\n";
  auto readUntil = [&](const char* until) {
    pollfd p = {out[0], POLLIN, 0};
    while ((!until || said.find(until) == std::string::npos) && poll(&p, 1, 120000) == 1) {
      char buf[4096];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) return;
      said.append(buf, static_cast<size_t>(n));
    }
  };
  // The box is up once its software is being set.
  readUntil("\n--- kelush: the running software");
  const std::string root = kelutest::LineAfter(said, "daily call box root: ");
  const bool up = said.find("\n--- kelush: the running software") != std::string::npos;
  kill(-pid, SIGTERM);
  readUntil(nullptr);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(up) << said;
  ASSERT_FALSE(root.empty()) << said;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status << said;
  struct stat st;
  EXPECT_NE(stat(root.c_str(), &st), 0) << root;
  // Nothing carries the root: its processes were all ended before it went.
  kelutest::Outcome left = kelutest::RunProgram(
      "/bin/sh", {"sh", "-c", "grep -l -z -s -x -F \"KELU_ROOT=$0\" /proc/[0-9]*/environ || true", root});
  EXPECT_EQ(left.out, "") << said;
}

}  // namespace
