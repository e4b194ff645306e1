/*
 * Runs the driver program as a child process and gives a test its log, its control socket and its
 * proc text. The constructor forks, and returns once the pid file exists, the child has died or
 * the wait has run out. pid_ is positive only while there is a child still to be reaped, and
 * Stop() and the destructor rely on that. Board() opens a new connection for each command.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "fpgahost_fixture.h"
#include "platform/captureboard.h"
#include "platform/devshim.h"
#include "platform/kelupath.h"
#include "testing/kelutest.h"

namespace fpgatest {

std::string HostProgram() {
  const char* name = getenv("KELU_FPGAHOST");
  return name && *name ? name : "fpgahost";
}

FpgaHost::FpgaHost(int kind, const std::vector<std::string>& parameters) {
  log_ = kelutest::Root() + "/fpgahost.log";
  std::string program = kelutest::Program(HostProgram());
  pid_ = fork();
  if (pid_ == 0) {
    int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    setenv("KELU_BOARD_KIND", std::to_string(kind).c_str(), 1);
    std::vector<char*> argv{const_cast<char*>("fpgahost")};
    for (const std::string& p : parameters) argv.push_back(const_cast<char*>(p.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // _exit, not exit: the child must not run the test program's exit handlers or flush its copied
    // stdio buffers.
    _exit(127);
  }
  std::string pidFile = KeluPath("/var/run/fpgahost.pid");
  bool up = kelutest::Eventually([&] {
    int status;
    // A child that dies early ends the wait at once. It is reaped here, so pid_ is cleared and
    // Running() is false.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return true;
    }
    return access(pidFile.c_str(), F_OK) == 0;
  });
  if (!up || pid_ < 0) Stop();
}

FpgaHost::~FpgaHost() { Stop(); }

int FpgaHost::Stop() {
  // Makes a second Stop() harmless; kill() with -1 would signal every process it may reach.
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
}

std::string FpgaHost::Log() const { return kelutest::ReadFile(log_); }

std::string FpgaHost::Board(const std::string& command) const {
  std::string path = KeluPath(kCaptureBoardControlPath);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // SEQPACKET keeps message boundaries, so one send is one command and one recv is one answer, cut
  // at 127 bytes.
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return "no board";
  }
  char answer[128] = {};
  if (send(fd, command.data(), command.size(), 0) < 0 || recv(fd, answer, sizeof answer - 1, 0) < 0)
    answer[0] = '\0';
  close(fd);
  return answer;
}

uint32_t Be(uint32_t v) { return __builtin_bswap32(v); }

std::string ReadProc(size_t first, std::string* second) {
  int fd = KeluDevOpen("/proc/fpga", O_RDONLY);
  if (fd < 0) return "no proc";
  char buffer[4096];
  ssize_t n = KeluDevRead(fd, buffer, first ? first : sizeof buffer);
  std::string text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  if (second) {
    ssize_t m = KeluDevRead(fd, buffer, sizeof buffer);
    *second = std::string(buffer, m > 0 ? static_cast<size_t>(m) : 0);
  }
  KeluDevClose(fd);
  return text;
}

}  // namespace fpgatest
