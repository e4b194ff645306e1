// pppd: the outside program that carries the call once the modem is connected.
#include "comm/pppd.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "comm/commglobals.h"
#include "platform/kelupath.h"

namespace {

constexpr char kAddressFile[] = "/var/tmp/pppaddr";

// The handler's own copies: it must not reach into the pools.
volatile sig_atomic_t gPppdPid = 0;
volatile sig_atomic_t gPppdExited = 0;

int32_t CheckMs() {
  const char* text = getenv("PPPD_CHECK_MS");
  if (!text || !*text) return 3000;
  char* end = nullptr;
  long ms = strtol(text, &end, 10);
  return *end == '\0' && ms >= 0 && ms <= 60000 ? static_cast<int32_t>(ms) : 3000;
}

void PauseMs(int32_t ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void NoteExit(CommLogger* logger) {
  if (!gPppdExited) return;
  gPppdExited = 0;
  logger->Notice("Pppd child handler invoked");
}

}  // namespace

void PppdChildHandler(int) {
  int saved = errno;
  pid_t pid = gPppdPid;
  if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) {
    gPppdPid = 0;
    gPppdExited = 1;
    CommGlobals::SetNetState(0);
  }
  errno = saved;
}

Pppd::Pppd() : ZelCore(kOwnerCommModem) { sigaction(SIGCHLD, nullptr, &savedM); }

Pppd::~Pppd() { Stop(); }

ZelStatus Pppd::Start(int32_t serial, int32_t baud, const char* user) {
  ref<CommLogger> logger = CommGlobals::GetLogger();
  logger->Notice("Pppd:Start: enter");
  std::string address = KeluPath(kAddressFile);
  if (access(address.c_str(), F_OK) == 0) {
    int status = unlink(address.c_str());
    logger->Notice("Pppd::Start: unlink(/var/tmp/pppaddr)ed (status = %d", status);
  }
  struct sigaction action {};
  action.sa_handler = PppdChildHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigaction(SIGCHLD, &action, nullptr);

  // Everything the child needs is made before the fork.
  std::string program = KeluPath("/sbin/pppd");
  std::string speed = std::to_string(baud);
  const char* serialArgs[] = {"pppd", "/dev/ttyQSV", speed.c_str(), "nodetach", "nocrtscts", "local", nullptr};
  const char* modemArgs[] = {"pppd", "nodetach", user ? "user" : nullptr, user, nullptr};
  if (serial) logger->Notice("Pppd::Start: spawning pppd on /dev/ttyQSV at %s baud", speed.c_str());
  else logger->Notice("Pppd::Start: spawning pppd");
  gPppdExited = 0;
  pid_t pid = fork();
  if (pid == 0) {
    execv(program.c_str(), const_cast<char* const*>(serial ? serialArgs : modemArgs));
    logger->Notice("Pppd::Start: execl() failed (status = %d)", -1);
    // Not 0: a pppd that never ran is not one that ended cleanly.
    _exit(127);
  }
  logger->Notice("Pppd::Start: fork()ed (pid = %d)", pid);
  if (pid < 0) {
    Stop();
    logger->Notice("Pppd::Start: exit (failure)");
    return 0xffff;
  }
  nPidM = pid;
  gPppdPid = pid;
  CommGlobals::SetPppdPid(pid);
  logger->Notice("Pppd::Start: storing child pid as %d", pid);
  int32_t pause = CheckMs();
  for (int i = 1; i <= 10; i++) {
    logger->Notice("Pppd::Start: waiting for PPP - %d", i);
    NoteExit(logger.get());
    if (access(address.c_str(), F_OK) == 0) {
      logger->Notice("Pppd::Start: exit (succeeded)");
      return 0;
    }
    PauseMs(pause);
  }
  Stop();
  logger->Notice("Pppd::Start: exit (failure)");
  return 0xffff;
}

void Pppd::Stop() {
  sigaction(SIGCHLD, &savedM, nullptr);
  if (nPidM == 0) return;
  ref<CommLogger> logger = CommGlobals::GetLogger();
  NoteExit(logger.get());
  logger->Notice("Pppd::Stop: enter");
  // Once the handler reaped it the pid may belong to another process.
  bool reaped = gPppdPid != nPidM;
  int status = reaped ? -1 : kill(nPidM, SIGTERM);
  logger->Notice("Pppd::Stop: killed (pid = %d, status = %d)", nPidM, status);
  status = reaped ? -1 : waitpid(nPidM, nullptr, 0);
  logger->Notice("Pppd::Stop: waited (pid = %d, status = %d)", nPidM, status);
  nPidM = 0;
  gPppdPid = 0;
  CommGlobals::SetPppdPid(0);
  logger->Notice("Pppd::Stop: exit");
}
