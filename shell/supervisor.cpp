// The start-up supervisor: the shell executive runs the start-up script in a
// child; when it ends, however it ends, a second child runs the end script,
// and the supervisor then only collects children, for ever.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kelupath.h"
#include "platform/processid.h"
#include "shell/kelush.h"

namespace {

// The handler runs with no extra signals blocked. The result of sigaction is dropped, so callers
// may list signals the kernel won't change.
void Disposition(int signal, void (*handler)(int), int flags) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);  // SIGSTOP is refused; that is fine
}

// Returns twice, as fork does: 0 in the child, the child's id in the parent. Callers get no
// negative value, as a failed fork is tried again after two seconds.
pid_t ForkRetrying() {
  for (;;) {
    pid_t pid = fork();
    if (pid >= 0) return pid;
    printf("Unable to fork shell executive, error %d.\n", errno);
    // Text left in the buffer would be copied into the next child and printed twice.
    fflush(stdout);
    sleep(2);
  }
}

// open takes the lowest free descriptor, which may already be fd; otherwise the file is moved
// there and the spare descriptor closed.
void Reopen(int fd, const char* boxPath, int flags) {
  close(fd);
  std::string path = KeluPath(boxPath);
  int got = open(path.c_str(), flags);
  if (got >= 0 && got != fd) {
    dup2(got, fd);
    close(got);
  }
}

// The shell executive or the end-script child.
[[noreturn]] void ShellChild(int argc, char** argv) {
  // Must come before descriptor 0 is turned to /dev/null below, since the terminal is set up
  // through it.
  PrepareConsole();
  if (kelushG.fStarting) {
    for (int i = 0; i < argc; i++) {
      if (strncmp(argv[i], "-rc=", 4) != 0) continue;
      printf("-rc %s found\n", argv[i]);
      kelushG.fRcScript = 1;
      // Points into argv, past the four characters of "-rc=": "-rc=/etc/x" gives "/etc/x". The
      // last such argument wins.
      kelushG.pRcScript = argv[i] + 4;
    }
  }
  if (kelushG.fProcessOne) {
    Reopen(0, "/dev/null", O_RDONLY);
    // Appending: on this host the console may be a plain file.
    Reopen(1, "/dev/console", O_WRONLY | O_APPEND);
    close(2);
    dup2(1, 2);
  }
  printf(kelushG.fStarting ? "Kelu Center is starting\n" : "Kelu Center is shutting down\n");
  fflush(stdout);
  kelushG.fInPool = 1;
  SetUpTclPool(kKelushShellPoolSize);
  // Tcl_Main would take a first argument without a dash as a script to run, so it sees just the
  // program name.
  char* only[] = {argv[0], nullptr};
  Tcl_Main(1, only, SupervisorAppInit);
  exit(0);
}

}  // namespace

void IgnoreSupervisorSignals() {
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGSEGV, SIGBUS, SIGTERM, SIGUSR1, SIGUSR2, SIGSTOP, SIGCONT,
                SIGTTIN, SIGTTOU})
    Disposition(s, SIG_IGN, SA_NOCLDSTOP);
  // With SIGCHLD ignored the kernel would discard the exit statuses that the supervisor waits for.
  Disposition(SIGCHLD, SIG_DFL, 0);
  setenv("PATH", ("/bin:/sbin:/usr/sbin:" + KeluPath("/tvbin")).c_str(), 1);
}

void PrepareConsole() {
  // Ignored signals stay ignored across fork, so the child has to restore the defaults itself.
  for (int s : {SIGHUP, SIGQUIT, SIGILL, SIGSEGV, SIGBUS}) Disposition(s, SIG_DFL, 0);
  for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGSTOP, SIGCONT, SIGTTIN, SIGTTOU}) Disposition(s, SIG_IGN, 0);
  struct termios t;
  if (tcgetattr(0, &t) == 0) {
    t.c_iflag = BRKINT | ISTRIP | ICRNL | IXON | IXOFF | IXANY | IMAXBEL;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag |= CLOCAL;
    t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOCTL;
    t.c_cc[VINTR] = 3;
    t.c_cc[VQUIT] = 28;
    t.c_cc[VERASE] = 8;
    t.c_cc[VEOF] = 4;
    t.c_cc[VEOL] = 13;
    t.c_cc[VSWTC] = 0;
    t.c_cc[VSUSP] = 26;
    t.c_cc[VSTART] = 0;
    t.c_cc[VSTOP] = 0;
    tcsetattr(0, TCSANOW, &t);
  }
  if (!kelushG.fLogin) {
    // The new session comes first: TIOCSCTTY gives a terminal to a session leader that has none.
    if (KeluNewSession() < 0) fprintf(stderr, "can't establish session, err = %d\n", errno);
    if (ioctl(0, TIOCSCTTY, 0) != 0) fprintf(stderr, "can't set controlling tty, err = %d\n", errno);
  }
  struct rlimit core = {2147483647, 2147483647};
  setrlimit(RLIMIT_CORE, &core);
}

void RunStartupSupervisor(int argc, char** argv) {
  IgnoreSupervisorSignals();
  pid_t executive = ForkRetrying();
  if (executive == 0) ShellChild(argc, argv);
  int status = 0;
  for (;;) {
    pid_t pid = wait(&status);
    if (pid == executive) break;
    if (pid < 0 && errno != EINTR && errno != ECHILD) sleep(1);
  }
  // This is the raw wait status: exit code 1 prints as 0x100, death by signal 9 as 0x9.
  printf("The shell executive died with status 0x%x.\n", static_cast<unsigned>(status));
  fflush(stdout);
  // Set before the fork, so that the second child inherits it, skips the "-rc=" search and keeps
  // the end script named here.
  kelushG.fStarting = 0;
  kelushG.fRcScript = 1;
  kelushG.pRcScript = "/etc/rc.keluend";
  if (ForkRetrying() == 0) ShellChild(argc, argv);
  // Collect whatever ends; with no children left, look again now and then.
  for (;;)
    if (wait(&status) < 0 && errno == ECHILD) sleep(1);
}
