#include "runtime/fatal.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/kelupath.h"
#include "runtime/backtrace.h"
#include "runtime/reboot.h"
#include "runtime/zellog.h"
#include "runtime/zelprogram.h"
#include "runtime/zelsignaltext.h"
#include "runtime/zelthread.h"
#include "runtime/zelwrite.h"

extern char** environ;

volatile int32_t _fWaitForDebugger = 0;

namespace {

// Set while the handler reports, so a fault inside the report skips it.
volatile sig_atomic_t fInHandlerG = 0;
// Set once a debugger arrangement started; the launcher's pid with it.
volatile sig_atomic_t fDebuggerAttachedG = 0;
volatile pid_t nDebuggerLauncherG = 0;
// "ZEL_DEBUGGER" as it stood when the process prepared its handler.
volatile sig_atomic_t fDebuggerSetG = 0;

// The environment variable that makes a program image the reboot stand-in.
constexpr char kStandInVariable[] = "KELU_REBOOT_STANDIN";

// Seam for the thread layer: the current thread's name, null without one.
const char* CurrentThreadName() { return ZelThread::CurrentName(); }  // threads: current thread's name

void SleepSeconds(time_t seconds) {
  timespec left = {seconds, 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The flag is raised before anything tells a debugger to come: one that
// clears it at once must not leave the thread asleep for good.
void RaiseWaitFlag() { _fWaitForDebugger = 1; }

void WaitForDebugger() {
  while (_fWaitForDebugger) SleepSeconds(1);
}

const char* NameOrNull() { return CurrentThreadName() ? CurrentThreadName() : "NULL Thread"; }

void Alert(const char* ident, const ZelSignalText& text) {
  ZelLogSignalSafe(0, prialert, ident, text.Text());
}

// The frame chain from the handler's own frame, into one line.
void LogBacktrace(const char* ident, int32_t signal) {
  enum { kMaxFrames = 64 };
  uintptr_t addresses[kMaxFrames];
  ZelBacktrace(0, kMaxFrames, addresses);
  ZelSignalText text;
  for (int i = 0; i < kMaxFrames && addresses[i]; i++) {
    ZelSignalText one;
    one.AddHex(addresses[i]).AddChar(' ');
    one.WriteTo(2);
    if (text.Size() + one.Size() < 512) text.Add(one.Text());
    if (text.Size() > 500) {
      ZelSignalText().Add("bt overflow.\n").WriteTo(2);
      break;
    }
  }
  ZelSignalText line;
  line.Add(signal == SIGUSR2 ? "SIGUSR2 " : "").Add("Zel Thread Backtrace: ").Add(text.Text());
  Alert(ident, line);
}

// The reboot's work (its wait, the log, reading /proc, ending processes)
// needs the C library, which the interrupted code may hold: this process
// becomes a fresh image of its own program, which does it before main.
[[noreturn]] void RebootThroughStandIn(int32_t reason) {
  enum { kMaxEnvironment = 1024 };
  static char* environment[kMaxEnvironment + 2];
  static ZelSignalText variable;
  variable.Cut(0);
  variable.Add(kStandInVariable).AddChar('=').AddDecimal(reason);
  const size_t nameBytes = sizeof kStandInVariable - 1;
  size_t n = 0;
  for (char** e = environ; e && *e && n < kMaxEnvironment; ++e) {
    if (strncmp(*e, kStandInVariable, nameBytes) == 0 && (*e)[nameBytes] == '=') continue;
    environment[n++] = *e;
  }
  environment[n++] = const_cast<char*>(variable.Text());
  environment[n] = nullptr;
  static char title[] = "reboot";
  char* argv[] = {title, nullptr};
  execve("/proc/self/exe", argv, environment);
  // No stand-in: reboot from here, as well as it goes.
  ZelFatalWait(5);
  sync();
  ZelReboot(reason);
}

// A program started as the stand-in reboots before anything else runs.
__attribute__((constructor(101))) void RunRebootStandIn() {
  const char* value = getenv(kStandInVariable);
  if (!value) return;
  int32_t reason = static_cast<int32_t>(strtol(value, nullptr, 10));
  unsetenv(kStandInVariable);
  // Interval timers outlive exec; their signal must not end the stand-in.
  signal(SIGALRM, SIG_IGN);
  ZelFatalWait(5);
  sync();
  ZelReboot(reason);
}

// Texts inside an Emacs Lisp string.
std::string LispQuoted(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::vector<char*> ArgvOf(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  return argv;
}

// Runs a debugging tool from its argument vector; no shell is involved.
// `replace`: the calling process becomes the tool.
pid_t Execute(std::vector<std::string> args, bool replace) {
  if (args.empty()) return -1;
  if (args[0].find('/') == std::string::npos) {
    char* found = ZelFindProgram(args[0].c_str());
    args[0] = found;
    free(found);
  }
  std::vector<char*> argv = ArgvOf(args);
  if (replace) {
    execv(argv[0], argv.data());
    dprintf(2, "execl returned %s\n", strerror(errno));
    return -1;
  }
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

void WaitChild(pid_t child) {
  if (child > 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

bool WriteScript(int fd, const std::string& text) { return ZelWriteAll(fd, text.data(), text.size()); }

// The launcher: writes the script and starts the debugger. Never returns.
[[noreturn]] void RunLauncher(ZelDebuggerSetup setup) {
  bool remote = setup.mode.compare(0, 6, "remote") == 0;
  if (remote) {
    const char* host = getenv("HOSTNAME");
    if (!host) {
      for (;;) SleepSeconds(3600);
    }
    setup.hostName = host;
    std::string debugHost = setup.mode.size() > 7 ? setup.mode.substr(7) : std::string();
    std::string mountDir = KeluPath("/var/tmp/debughost/tmp");
    KeluMakeDirs(mountDir);
    WaitChild(Execute(ZelDebuggerMountCommand(debugHost, mountDir), false));
    char name[64];
    snprintf(name, sizeof name, "/KeluRDebug%d", static_cast<int>(ZelDebuggerPort(setup.pid)));
    setup.script = mountDir + name;
    unlink(setup.script.c_str());
    int fd = open(setup.script.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      WriteScript(fd, ZelDebuggerScript(setup));
      close(fd);
    }
  } else {
    std::string templ = KeluTmpDir() + "/HookXXXXXX";
    int fd = mkstemp(&templ[0]);
    if (fd >= 0) {
      WriteScript(fd, ZelDebuggerScript(setup));
      close(fd);
    }
    setup.script = templ;
  }
  ZelDebuggerLaunch launch = ZelDebuggerCommand(setup);
  dprintf(2, "%s", launch.message.c_str());
  if (launch.execDirectly) {
    Execute(launch.argv, true);
    _exit(1);
  }
  WaitChild(Execute(launch.argv, false));
  _exit(0);
}

bool DebuggerLauncherExists() {
  ZelSignalText path;
  path.Add("/proc/").AddDecimal(nDebuggerLauncherG).Add("/cmdline");
  int fd = open(path.Text(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace

void _BreakPoint() { asm volatile(""); }

int32_t _BreakPoint(int32_t value) {
  _BreakPoint();
  return value;
}

int32_t ZelDebuggerAttached() { return fDebuggerAttachedG; }

int32_t ZelDebuggerPort(pid_t pid) { return static_cast<int32_t>(pid % 8000) + 1000; }

std::vector<std::string> ZelDebuggerMountCommand(const std::string& debugHost,
                                                 const std::string& mountDir) {
  return {KeluPath("/bin/mount"), debugHost + ":/tmp", mountDir};
}

std::string ZelDebuggerScript(const ZelDebuggerSetup& setup) {
  std::string s;
  if (setup.mode.compare(0, 6, "remote") == 0) {
    s += "shell echo Trying to attach to remote gdbserver\n";
    s += "shell sleep 1\n";
    s += "target remote " + setup.hostName + ":" + std::to_string(ZelDebuggerPort(setup.pid)) + "\n";
  } else {
    s += "attach " + std::to_string(setup.pid) + "\n";
  }
  s += "handle SIGUSR1 noprint\n"
       "handle SIGUSR2 noprint\n"
       "shell echo Setting trap\n"
       "b _Z11_BreakPointv\n"
       "commands\n"
       "n\nn\nn\nn\nf\n"
       "fin\nfin\nfin\nf\n"
       "end\n"
       "shell echo Walking up to the loop\n"
       "frame 2\n"
       "shell echo Unlocking variable\n"
       "set variable _fWaitForDebugger = 0\n";
  return s;
}

ZelDebuggerLaunch ZelDebuggerCommand(const ZelDebuggerSetup& setup) {
  ZelDebuggerLaunch l;
  const std::string& mode = setup.mode;
  const std::string pid = std::to_string(setup.pid);
  if (mode == "ddd" || mode == "insight") {
    l.message = "Starting debugger (" + mode + ")\n";
    l.argv = {mode, "--quiet", "--command=" + setup.script, setup.target};
  } else if (mode == "gdb") {
    l.message = "Starting debugger for " + setup.target + " (gdb local)\n";
    // The developer's own tools, not the box's.
    l.argv = {"/usr/bin/screen", "/usr/bin/gdb", "-command=" + setup.script, setup.target};
    l.execDirectly = true;
  } else if (mode.compare(0, 6, "emacs-") == 0) {
    std::string program = mode.substr(6);
    l.message = "Starting debugger for " + setup.target + " (" + program + " local)\n";
    char* found = ZelFindProgram(program.c_str());
    std::string path = found;
    free(found);
    std::string dir = !setup.target.empty() && setup.target[0] == '/' ? std::string() : setup.workDir;
    std::string inner = path + " -x " + setup.script + " " + dir + "/" + setup.target;
    l.argv = {"emacs", "--eval", "(gdb \"" + LispQuoted(inner) + "\")"};
  } else if (mode == "screen") {
    l.message = "Starting debugger (screen)\n";
    l.argv = {"screen", "-t", "{" + setup.threadName + "}", "gdb", "-command=" + setup.script, setup.target};
  } else if (mode.compare(0, 6, "remote") == 0) {
    l.message = "Starting debugger (gdbserver)\n";
    l.argv = {KeluPath("/devbin/gdbserver"), setup.hostName + ":" + std::to_string(ZelDebuggerPort(setup.pid)),
              "-attach", pid};
    l.execDirectly = true;
  } else {
    l.message = "Starting debugger (gdb in xterm)\n";
    l.argv = {"xterm", "-title", "Process" + pid, "-n", pid, "-e", "gdb", "-command=" + setup.script, setup.target};
  }
  return l;
}

void ZelAttachDebugger(int32_t /*realSignal*/) {
  fDebuggerAttachedG = 1;
  const char* mode = getenv("ZEL_DEBUGGER");
  if (!mode) mode = "";
  const char* name = CurrentThreadName() ? CurrentThreadName() : "NULL Thread";
  RaiseWaitFlag();
  if (strcmp(mode, "sleep") == 0) {
    char title[ZelThread::kNameBytes];
    snprintf(title, sizeof title, "***%s", name);
    if (ZelThread* thread = ZelThread::Current()) snprintf(thread->aNameM, sizeof thread->aNameM, "%s", title);
    ZelSetProcessTitle(title);
    dprintf(2, "Changing thread name to %s\n", title);
    dprintf(2, "Start debugger remote while I sleep\n");
    WaitForDebugger();
    return;
  }
  ZelDebuggerSetup setup;
  setup.mode = mode;
  setup.pid = getpid();
  const char* target = getenv("DEBUG_TARGET");
  setup.target = target ? target : "/proc/" + std::to_string(setup.pid) + "/exe";
  setup.threadName = name;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) setup.workDir = cwd;
  fflush(nullptr);
  pid_t launcher = fork();
  if (launcher == 0) RunLauncher(setup);
  nDebuggerLauncherG = launcher;
  dprintf(2, "Waiting for a debugger (%d)\n", static_cast<int>(setup.pid));
  WaitForDebugger();
}

void ZelFatalPrepare() {
  ZelLogPrepareSignalSafe();
  fDebuggerSetG = getenv("ZEL_DEBUGGER") != nullptr;
}

void ZelDumpRegisters(const ucontext_t* context) {
  const greg_t* r = context->uc_mcontext.gregs;
  const char* ident = NameOrNull();
  ZelSignalText head;
  head.Add("RIP ").AddAltHex08(static_cast<uint64_t>(r[REG_RIP]));
  head.Add(" rsp ").AddAltHex08(static_cast<uint64_t>(r[REG_RSP]));
  head.Add(" rbp ").AddAltHex08(static_cast<uint64_t>(r[REG_RBP]));
  Alert(ident, head);
  head.AddChar('\n').WriteTo(2);
  static const struct {
    const char* name;
    int reg;
  } kRegsG[16] = {
      {"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX}, {"RDX", REG_RDX},
      {"RSI", REG_RSI}, {"RDI", REG_RDI}, {"RBP", REG_RBP}, {"RSP", REG_RSP},
      {"R08", REG_R8},  {"R09", REG_R9},  {"R10", REG_R10}, {"R11", REG_R11},
      {"R12", REG_R12}, {"R13", REG_R13}, {"R14", REG_R14}, {"R15", REG_R15},
  };
  for (int line = 0; line < 4; line++) {
    ZelSignalText text;
    for (int i = line * 4; i < line * 4 + 4; i++)
      text.Add(kRegsG[i].name).Add(" 0x").AddHex(static_cast<uint64_t>(r[kRegsG[i].reg]), 8).Add("  ");
    Alert(ident, text);
    text.AddChar('\n').WriteTo(2);
  }
}

// Only async-signal-safe calls until the debugger or the reboot stand-in
// takes over: the signal may have stopped the process inside malloc, stdio
// or the time-zone code.
void ZelFatalSignalHandler(int32_t signal, const ucontext_t* context) {
  // Called directly, the process is not inside a handler: look again.
  if (signal <= 0) ZelFatalPrepare();
  const int savedErrno = errno;
  const char* name = NameOrNull();
  if (fInHandlerG) {
    Alert(name, ZelSignalText().Add("Zel recursive _stray_ call, signal ").AddDecimal(signal));
  } else {
    fInHandlerG = 1;
    int32_t pid = ZelThread::CurrentPid();
    if (signal != SIGUSR2) {
      ZelSignalText line;
      line.Add("Zel Fatal Error: Thread ").Add(name).Add(" <").AddDecimal(pid);
      line.Add("> died due to signal ").AddDecimal(signal);
      Alert(name, line);
      line.AddChar('\n').WriteTo(2);
      if (context) ZelDumpRegisters(context);
    }
    LogBacktrace(name, signal);
    if (signal == SIGUSR2) {
      fInHandlerG = 0;
      errno = savedErrno;
      return;
    }
  }
  if (fDebuggerSetG) {
    if (fDebuggerAttachedG) {
      if (!DebuggerLauncherExists()) {
        ZelSignalText().Add("noticed that the debugger has gone\n").WriteTo(2);
        fDebuggerAttachedG = 0;
        exit(0);
      }
      _BreakPoint();
    } else {
      ZelAttachDebugger(signal > 0 ? 1 : 0);
    }
    if (signal == 0) abort();
    return;
  }
  Alert(name, ZelSignalText().Add("Zel Fatal Error: Thread died due to signal ").AddDecimal(signal));
  Alert(name, ZelSignalText().Add("Invoking rule 834: rebooting system"));
  RebootThroughStandIn(1);
}
