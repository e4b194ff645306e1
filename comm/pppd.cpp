// pppd: the outside program that carries the call once the modem is connected.
#include "comm/pppd.h"

#include <spawn.h>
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
// The action Pppd replaced: the runtime's reaper of programs it did not
// wait for still gets its signal.
struct sigaction gSavedChild {};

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

void PppdChildHandler(int signal) {
  int saved = errno;
  pid_t pid = gPppdPid;
  if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) {
    gPppdPid = 0;
    gPppdExited = 1;
    CommGlobals::SetNetState(0);
  }
  if (!(gSavedChild.sa_flags & SA_SIGINFO) && gSavedChild.sa_handler != SIG_DFL && gSavedChild.sa_handler != SIG_IGN &&
      gSavedChild.sa_handler != PppdChildHandler)
    gSavedChild.sa_handler(signal);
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
  gSavedChild = savedM;
  sigaction(SIGCHLD, &action, nullptr);

  std::string program = KeluPath("/sbin/pppd");
  std::string speed = std::to_string(baud);
  const char* serialArgs[] = {"pppd", "/dev/ttyQSV", speed.c_str(), "nodetach", "nocrtscts", "local", nullptr};
  const char* modemArgs[] = {"pppd", "nodetach", user ? "user" : nullptr, user, nullptr};
  if (serial) logger->Notice("Pppd::Start: spawning pppd on /dev/ttyQSV at %s baud", speed.c_str());
  else logger->Notice("Pppd::Start: spawning pppd");
  gPppdExited = 0;
  // Spawned, not forked: a fork would run the database's fork handlers in a
  // child that only execs. A program that cannot be executed ends as 127.
  // SIGCHLD held until the pid is stored, so the handler knows it.
  sigset_t none, chld, old;
  sigemptyset(&none);
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &old);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), nullptr, &attr,
                            const_cast<char* const*>(serial ? serialArgs : modemArgs), environ);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) {
    logger->Notice("Pppd::Start: execl() failed (status = %d)", -spawned);
    pid = -1;
  }
  logger->Notice("Pppd::Start: fork()ed (pid = %d)", pid);
  // Without a program the checks still run out, as after a failed exec.
  if (pid > 0) {
    nPidM = pid;
    gPppdPid = pid;
    CommGlobals::SetPppdPid(pid);
    // Another thread of the process may have taken the signal while this
    // one held it, before the pid was known: a pppd that is gone already
    // is reaped here.
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      gPppdPid = 0;
      gPppdExited = 1;
      CommGlobals::SetNetState(0);
    }
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (pid > 0) logger->Notice("Pppd::Start: storing child pid as %d", pid);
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
