// fpgahost: the capture driver's kernel on this host.
//
//   fpgahost [sTVStandard=NTSC|PAL|SECAM] [sDecoderKind=SAA7112|SAA7114|SAA7118]
//
// Starts the simulated board, loads the module as insmod would with the
// given parameters, and serves each node of the box as a SOCK_SEQPACKET
// socket (mode 0600) under "KELU_ROOT": KeluPath("/dev/<node>"), and the
// report under "KELU_ROOT/proc/fpga". Each connection is one open file.
// "/var/run/fpgahost.pid" appears once every node accepts. SIGTERM or
// SIGINT unload the module and end the program. "KELU_KERNEL_LOGLEVEL"
// (0..7, default 6) is the console log level: records above it are dropped,
// so 7 keeps the driver's debug traces. "KELU_KERNEL_SKIP_SLEEPS=1" lets the
// driver's timed sleeps pass at once (hostkernel.h).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "drivers/fpga/board.h"
#include "drivers/fpga/host/hostkernel.h"
#include "drivers/fpga/host/hostrequest.h"
#include "platform/captureboard.h"
#include "platform/captureboard_player.h"
#include "platform/devshim_wire.h"
#include "platform/kelupath.h"
#include "runtime/zellog.h"

extern "C" {
extern const char* sTVStandard;
extern const char* sDecoderKind;
int init_module(void);
void cleanup_module(void);
}

namespace {

struct Node {
  const char* name;  // null: the /proc report
  unsigned int minor;
  std::string path;
  int fd = -1;
};

std::vector<Node> gNodes = {
    {"mswitch0", 0, "", -1},      {"mswitch0a", 4, "", -1}, {"mswitch0v", 8, "", -1},
    {"mswitch0e", 16, "", -1},    {"mswitch2e", 16, "", -1}, {"mswitch0vsync", 20, "", -1},
    {"mswitch0i", 28, "", -1},    {"mswitch2v", 9, "", -1}, {"mswitch2a", 5, "", -1},
    {"mswitch4v", 10, "", -1},    {"mswitch4a", 6, "", -1}, {nullptr, 0, "", -1},
};

bool Listen(Node* node) {
  node->path = node->name ? KeluPath(std::string("/dev/") + node->name) : KeluRoot() + "/proc/fpga";
  KeluMakeDirs(node->path.substr(0, node->path.rfind('/')));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (node->path.size() >= sizeof addr.sun_path) return false;
  memcpy(addr.sun_path, node->path.c_str(), node->path.size() + 1);
  // Only a stale socket is replaced; a capability file there is not ours.
  struct stat st;
  if (lstat(node->path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      fprintf(stderr, "fpgahost: %s exists and is not a socket\n", node->path.c_str());
      return false;
    }
    unlink(node->path.c_str());
  }
  node->fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  mode_t old = umask(077);
  int rc = node->fd < 0 ? -1 : bind(node->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  return rc == 0 && listen(node->fd, 16) == 0;
}

void Serve(int fd, unsigned int minor, bool proc) {
  file f{minor, 0, nullptr};
  DevOpenAnswer opened{0};
  HostLock();
  const file_operations* fops = HostCharDevice();
  if (!proc) opened.result = fops ? fops->open(nullptr, &f) : -ENODEV;
  HostUnlock();
  if (send(fd, &opened, sizeof opened, MSG_NOSIGNAL) != sizeof opened || opened.result < 0) {
    if (opened.result == 0 && !proc) {
      HostLock();
      fops->release(nullptr, &f);
      HostUnlock();
    }
    close(fd);
    return;
  }
  std::vector<unsigned char> packet(kDevMaxPacket);
  for (;;) {
    ssize_t n = recv(fd, packet.data(), packet.size(), 0);
    if (n <= 0) break;
    std::vector<unsigned char> reply = HostServeRequest(&f, proc, packet.data(), static_cast<size_t>(n));
    if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
  }
  if (!proc) {
    HostLock();
    if (HostCharDevice()) fops->release(nullptr, &f);
    HostUnlock();
  }
  close(fd);
}

// Only the box's own user reaches the driver.
bool SameUser(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == getuid();
}

void AcceptLoop() {
  std::vector<pollfd> fds;
  for (const Node& node : gNodes) fds.push_back({node.fd, POLLIN, 0});
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      if (!SameUser(fd)) {
        close(fd);
        continue;
      }
      std::thread(Serve, fd, gNodes[i].minor, gNodes[i].name == nullptr).detach();
    }
  }
}

std::string gParameters[2];

void Parameters(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("sTVStandard=", 0) == 0) gParameters[0] = arg.substr(12), sTVStandard = gParameters[0].c_str();
    if (arg.rfind("sDecoderKind=", 0) == 0) gParameters[1] = arg.substr(13), sDecoderKind = gParameters[1].c_str();
  }
}

// Once the interrupt thread runs, exit handlers would destroy what it
// waits on: failures end the program at once.
[[noreturn]] void Fail(const std::string& why) {
  fprintf(stderr, "fpgahost: %s\n", why.c_str());
  fflush(stdout);
  _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  Parameters(argc, argv);
  if (const char* level = getenv("KELU_KERNEL_LOGLEVEL")) {
    int n = atoi(level);
    if (n >= 0 && n <= 7) ZelSetLogMin(n);
  }
  // Signals are taken by the main thread alone, outside any handler.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string error;
  if (!CaptureBoard::Start({HostDmaWrapped, HostIrqRaised, HostDrainInterrupts}, &error)) Fail(error);
  ms_base_addr = CaptureBoard::Registers();
  HostStartInterrupts();
  HostLock();
  int loaded = init_module();
  HostUnlock();
  if (loaded != 0) Fail("init_module answered " + std::to_string(loaded));
  for (Node& node : gNodes)
    if (!Listen(&node)) Fail("cannot serve " + node.path);
  if (!CaptureBoardPlayer::Start(&error)) Fail(error);
  if (!CaptureBoard::StartControl(&error)) Fail(error);
  std::thread(AcceptLoop).detach();
  std::string pidPath = KeluPath("/var/run/fpgahost.pid");
  KeluMakeDirs(KeluPath("/var/run"));
  std::string pid = std::to_string(getpid()) + "\n";
  int pidFd = open(pidPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (pidFd >= 0) {
    if (write(pidFd, pid.data(), pid.size()) < 0) perror("fpgahost: pid file");
    close(pidFd);
  }

  int signal;
  sigwait(&stop, &signal);
  HostLock();
  CaptureBoardPlayer::Stop();
  cleanup_module();
  for (const Node& node : gNodes) unlink(node.path.c_str());
  CaptureBoard::Stop();
  unlink(pidPath.c_str());
  fflush(stdout);
  _exit(0);
}
