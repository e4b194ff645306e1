#include "runtime/zelserversocket.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/kelupath.h"
#include "testing/kelutest.h"

namespace {

// A real Unix socket file at `path`; listening while the object lives when
// `listen` is set, else closed at once (the file stays, nobody serves it).
class SocketFile {
 public:
  SocketFile(const std::string& path, bool listening) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    EXPECT_EQ(0, bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr)) << path;
    if (listening) {
      EXPECT_EQ(0, listen(fd_, 5));
    } else {
      close(fd_);
      fd_ = -1;
    }
  }
  ~SocketFile() {
    if (fd_ >= 0) close(fd_);
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// The pid of a process that has ended and been reaped.
pid_t GonePid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string Tmp() { return KeluTmpDir(); }

TEST(ZelServerSocketTest, TmpDirFollowsTheBoxSetting) {
  EXPECT_EQ(std::string(getenv("TMP_DIR")), ZelTmpDir());
}

TEST(ZelServerSocketTest, StaleSocketIsRemovedAndLiveOneFound) {
  const std::string gone = Tmp() + "/S_EventSwitcherSocket" + std::to_string(GonePid());
  SocketFile dead(gone, false);
  ASSERT_TRUE(Exists(gone));
  char path[4095];
  pid_t pid = -7;
  EXPECT_EQ(errZelNoServerSocket, ZelFindSocketPath("EventSwitcherSocket", path, sizeof path, &pid));
  EXPECT_FALSE(Exists(gone));
  EXPECT_EQ(-7, pid);

  const std::string live = Tmp() + "/S_EventSwitcherSocket" + std::to_string(getpid());
  SocketFile server(live, true);
  SocketFile dead2(gone, false);
  EXPECT_EQ(kZelOk, ZelFindSocketPath("EventSwitcherSocket", path, sizeof path, &pid));
  EXPECT_EQ(live, path);
  EXPECT_EQ(getpid(), pid);
  // The live one stays; the stale one goes whenever the search meets it.
  EXPECT_TRUE(Exists(live));
  pid = 0;
  EXPECT_EQ(kZelOk, ZelFindServerSocket("EventSwitcherSocket", &pid));
  EXPECT_EQ(getpid(), pid);
}

// A server killed (as by the reboot stand-in) whose parent has not waited for
// it yet: its socket is stale at once, so a new switcher can start.
TEST(ZelServerSocketTest, AZombieServersSocketIsStale) {
  pid_t server = fork();
  if (server == 0) {
    for (;;) pause();
  }
  const std::string path = Tmp() + "/S_EventSwitcherSocket" + std::to_string(server);
  SocketFile dead(path, false);
  kill(server, SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(0, waitid(P_PID, server, &info, WEXITED | WNOWAIT));  // ended, not reaped
  EXPECT_EQ(errZelNoServerSocket, ZelFindServerSocket("EventSwitcherSocket", nullptr));
  EXPECT_FALSE(Exists(path));
  waitpid(server, nullptr, 0);
}

TEST(ZelServerSocketTest, OnlySocketsWithAPositiveNumberCount) {
  const std::string self = std::to_string(getpid());
  // A plain file, a zero, a longer server name and another name's socket.
  kelutest::WriteFile(Tmp() + "/S_Mcp" + self, "x");
  SocketFile zero(Tmp() + "/S_Mcp0", false);
  SocketFile longer(Tmp() + "/S_McpServer" + self, true);
  SocketFile other(Tmp() + "/S_Other" + self, true);
  char path[4095];
  pid_t pid = 0;
  EXPECT_EQ(errZelNoServerSocket, ZelFindSocketPath("Mcp", path, sizeof path, &pid));
  // None of them is stale, so none is removed.
  EXPECT_TRUE(Exists(Tmp() + "/S_Mcp" + self));
  EXPECT_TRUE(Exists(Tmp() + "/S_Mcp0"));
  EXPECT_TRUE(Exists(Tmp() + "/S_McpServer" + self));
  EXPECT_EQ(kZelOk, ZelFindSocketPath("McpServer", path, sizeof path, &pid));
  EXPECT_EQ(Tmp() + "/S_McpServer" + self, path);
}

TEST(ZelServerSocketTest, AbsoluteNameIsItsOwnPath) {
  char path[4095];
  EXPECT_EQ(kZelOk, ZelFindSocketPath("/var/run/x.sock", path, sizeof path, nullptr));
  EXPECT_STREQ("/var/run/x.sock", path);
  pid_t pid = 0;
  EXPECT_EQ(errZelNoServerSocket, ZelFindSocketPath("/var/run/x.sock", path, sizeof path, &pid));
}

TEST(ZelServerSocketTest, MissingDirectoryFindsNothing) {
  setenv("TMP_DIR", (kelutest::Root() + "/nowhere").c_str(), 1);
  pid_t pid = 0;
  EXPECT_EQ(errZelNoServerSocket, ZelFindServerSocket("EventSwitcherSocket", &pid));
}

}  // namespace
