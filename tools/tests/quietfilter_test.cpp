// The runs' output filter (tools/run-common.sh's quiet_output over
// tools/run-quiet.awk) as a newcomer has it: on a terminal, a run that
// writes slowly shows each line before it writes the next, under Debian's
// default awk (mawk) and under gawk; Ctrl-C stops the run, not the filter,
// and what the run says while it stops still comes, the summary last.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "testing/kelutest.h"

namespace {

// The run's part: its lines from the test, one at a time, as a run
// prints its steps; its exit trap ends as the runs' clean-up does.
constexpr const char* kRun = R"(
. tools/run-common.sh
quiet_output
trap 'echo "the run stops"; quiet_done' EXIT
trap 'exit 130' INT
while IFS= read -r line; do printf '%s\n' "$line"; done
)";

class Terminal {
 public:
  // Starts the run on a new terminal, with `awk` the awk it finds first.
  explicit Terminal(const std::string& awk) {
    const std::string bin = kelutest::Root() + "/bin-" + std::to_string(getpid()) + "-" +
                            awk.substr(awk.rfind('/') + 1);
    mkdir(bin.c_str(), 0700);
    unlink((bin + "/awk").c_str());
    EXPECT_EQ(symlink(awk.c_str(), (bin + "/awk").c_str()), 0);
    const std::string path = bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    int slave = -1;
    int lines[2];
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0 || pipe(lines) != 0) {
      ADD_FAILURE() << "no terminal: " << errno;
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(lines[0], 0);
      dup2(slave, 1);
      dup2(slave, 2);
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      if (chdir(KELU_SOURCE_DIR) != 0) _exit(126);
      setenv("PATH", path.c_str(), 1);
      execl("/bin/bash", "bash", "-c", kRun, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(slave);
    close(lines[0]);
    in_ = lines[1];
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Terminal() {
    if (pid_ > 0 && !ended_) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) close(in_);
    if (master_ >= 0) close(master_);
  }
  bool Started() const { return pid_ > 0 && master_ >= 0; }
  void Write(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // What the terminal showed so far, its line ends as written.
  const std::string& Shown() {
    char buf[4096];
    ssize_t n;
    while ((n = read(master_, buf, sizeof buf)) > 0) {
      for (ssize_t i = 0; i < n; ++i)
        if (buf[i] != '\r') shown_ += buf[i];
    }
    return shown_;
  }
  // Whether `line` shows as a whole line, waiting for it (bounded).
  bool Shows(const std::string& line) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kelutest::kPatienceMs);
    while (!kelutest::HasLine(Shown(), line)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      poll(&p, 1, static_cast<int>(left.count()));
    }
    return true;
  }
  // Ctrl-C, as the terminal sends it: SIGINT to its foreground group.
  void Interrupt() { kill(-pid_, SIGINT); }
  // The run's exit status once it has ended (bounded), -1 if it has not.
  int Ended() {
    int status = 0;
    if (!kelutest::Eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) return -1;
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }

 private:
  int master_ = -1;
  int in_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string shown_;
};

TEST(QuietFilter, EachLineReachesTheTerminalAsItIsWrittenAndCtrlCLeavesTheSummary) {
  for (const std::string awk : {"/usr/bin/mawk", "/usr/bin/gawk"}) {
    SCOPED_TRACE(awk);
    if (access(awk.c_str(), X_OK) != 0) {
      // Debian always has mawk; gawk only where it was installed.
      EXPECT_NE(awk, "/usr/bin/mawk") << "Debian's default awk is missing";
      continue;
    }
    Terminal t(awk);
    ASSERT_TRUE(t.Started());
    // Each line shows before the next is written: nothing waits on a
    // buffer to fill or on the run's end.
    t.Write("--- the first step");
    ASSERT_TRUE(t.Shows("--- the first step")) << t.Shown();
    t.Write("Not going to start tvlauncher");
    t.Write("the box is live: open http://127.0.0.1:1/?t=x; Ctrl-C stops it");
    ASSERT_TRUE(t.Shows("the box is live: open http://127.0.0.1:1/?t=x; Ctrl-C stops it")) << t.Shown();
    EXPECT_EQ(t.Shown().find("Not going to start"), std::string::npos) << t.Shown();
    // Ctrl-C: the run says it stops, then the filter's summary, all before
    // the run has ended (before the shell's prompt).
    t.Interrupt();
    EXPECT_EQ(t.Ended(), 130);
    const std::string shown = t.Shown();
    EXPECT_NE(shown.find("Ctrl-C stops it\nthe run stops\n--- left out above\n"
                         "1 x \"Not going to start ...\": services this run does not build or start\n"),
              std::string::npos)
        << shown;
  }
}

}  // namespace
