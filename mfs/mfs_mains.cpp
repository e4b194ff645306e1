// Entries of the file-system personalities.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "events/evtwire.h"
#include "mfs/fsinit.h"
#include "mfs/fsvolume.h"
#include "mfs/tmsystem.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/poolregistry.h"
#include "runtime/reboot.h"
#include "runtime/zelinit.h"
#include "runtime/zellog.h"
#include "runtime/zelprogram.h"
#include "runtime/zelsema.h"
#include "runtime/zelserversocket.h"
#include "runtime/zelthread.h"
#include "runtime/zelwrite.h"

// Adds the add-on disk pair to the volume.
int mfsadd_main(int argc, char** argv) {
  static ZelInitInfo mfsaddInfo("mfsadd", 0, nullptr);
  InitializeProgramOrDie(&argc, argv, 12000, &mfsaddInfo);
  // The request has to be made before FsInit, which does the mount.
  FsSetCreateHeapRequest(true);
  ZelStatus status = FsInit();
  if (status != kZelOk) {
    // No volume to add to: nothing was changed.
    FsShutdown();
    CommonShutdown();
    return 0;
  }
  FsInitParams params = FsDefaultInitParams();
  // Both partitions go in as one string, separated by a space. The status is kept across the
  // shutdown calls so that the exit code still tells whether AddDisk worked.
  status = pVolumeG->AddDisk(&params, "/dev/hdb2 /dev/hdb3");
  if (status != kZelOk) fprintf(stderr, "AddDisk failed, 0x%08X\n", static_cast<unsigned>(status));
  FsShutdown();
  CommonShutdown();
  return status != kZelOk ? 1 : 0;
}


// --- mfsd ---

namespace {

// PostStarter finds the semaphore by this key in the pool of the name below, so the program
// waiting for the daemon must register it under the same pair.
constexpr int32_t kMfsdSemaphoreKey = 1234;
constexpr const char kMfsdPoolName[] = "MfsdSemaphore";
constexpr ZelStatus kMfsdNoSemaphore = 0xffff;
constexpr int kMfsdCannotRun = 42;

void DaemonLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Text beyond 511 characters is cut. The finished text is handed on through "%s", so a percent
// sign in it is not read as a format again.
void DaemonLog(int level, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ZelLog(0, level, "MfsDaemon", "%s", text);
}

// Runs a program of "/tvbin/" with its arguments and waits for it. A repair
// tool that cannot be run at all ends the daemon with 42: before the
// semaphore is posted the switcher sees the daemon gone and stops the start.
// The picture writer only shows the repair; without it the repair goes on.
bool RunBoxProgram(const char* name, std::vector<std::string> args, bool required = true) {
  std::string path = KeluPath(std::string("/tvbin/") + name);
  if (getenv("KELU_ROOT")) DaemonLog(0, "KELU_ROOT is set -- exec'ing %s", path.c_str());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  // The pointers borrow from path and from the by-value args, which both live until the program
  // has ended.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ZelStatus status = ZelRunProgramWait(argv.data());
  if (status == kZelOk) {
    DaemonLog(6, "%s appears to have terminated normally", name);
    return true;
  }
  // This status means that the program ran but ended badly, and the caller decides what follows.
  // Any other failure means that it was never run.
  if (status == errZelProgramFailed) {
    DaemonLog(6, "%s appears to have exited abnormally", name);
    return false;
  }
  DaemonLog(0, "Unable to run %s, OS error", name);
  if (!required) return false;
  exit(kMfsdCannotRun);
}

[[noreturn]] void RebootStep() {
  ZelFatalWait(5);
  // Flushes the kernel's dirty buffers, which the reboot would otherwise lose.
  sync();
  ZelReboot();
}

// The backing-store name is joined into a path the daemon unlinks: only a
// plain name inside the temporary folder.
bool BackingStoreNameOk(const char* name) {
  // Only whole names are compared with the dot entries: "fsmem" and "..x" pass, while "", "a/b",
  // "." and ".." are refused.
  return *name && strchr(name, '/') == nullptr && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

ZelStatus PostStarter() {
  ZelMempool* pool = nullptr;
  ZelStatus status = ZelMempool::Attach(kMfsdPoolName, &pool);
  if (status != kZelOk || !pool) return status != kZelOk ? status : kMfsdNoSemaphore;
  auto* ready = static_cast<ZelSema*>(pool->GetRegistry()->Lookup(kMfsdSemaphoreKey));
  if (ready) ready->Up();
  // The semaphore was looked up in this pool's registry, so Up must come before the detach;
  // afterwards the pointer is only tested for null.
  pool->~ZelMempool();
  return ready ? kZelOk : kMfsdNoSemaphore;
}

// Works as a small state machine until the volume is mounted, then posts the starter, announces
// itself to the event switcher and runs the transaction system. A failed mount goes through show,
// repair and check to a reboot and never back to mounting in this process. Any nonzero result
// makes mfsd_main log an alert and exit with 1.
ZelStatus MfsDaemon() {
  DaemonLog(6, "MFS Daemon started, id is %d", static_cast<int>(ZelThread::CurrentPid()));
  const char* name = getenv("MFS_BACKING_STORE");
  if (!name) name = "fsmem";
  if (!BackingStoreNameOk(name)) {
    DaemonLog(0, "MFS_BACKING_STORE %s is not a name in the temporary folder", name);
    return errZelSystemCall;
  }
  std::string backing = KeluTmpDir() + "/" + name;

  enum Step { kMount, kShow, kRepair, kCheck, kReboot };
  const char* repairEnv = getenv("REPAIRMFS");
  // REPAIRMFS forces the repair by being set, even to an empty value; the mount is then not tried
  // at all.
  Step step = repairEnv ? kShow : kMount;
  for (;;) {
    // Runs on each pass, so that no step meets a file left by the one before. A missing file is
    // normal, hence the ignored result.
    unlink(backing.c_str());
    if (step == kMount) {
      DaemonLog(6, "Initializing MFS");
      FsSetCreateHeapRequest(true);
      // This break is the only way to the code after the loop; the repair path ends in a reboot or
      // in exit 42.
      if (FsInit() == kZelOk) break;
      DaemonLog(0, "Unable to initialize MFS");
      step = kShow;
    } else if (step == kShow) {
      RunBoxProgram("osdwriter", {KeluPath("/tvbin/SevereError.png")}, false);
      step = kRepair;
    } else if (step == kRepair) {
      DaemonLog(6, "Running fsfix");
      std::vector<std::string> args = {"-nokill", "-salvage", "-syslog"};
      if (repairEnv && strcmp(repairEnv, "nolog") == 0) args.push_back("-nolog");
      // A failed fsfix skips mfscheck and goes straight to the reboot, whereas the result of
      // mfscheck changes only what is logged.
      if (RunBoxProgram("fsfix", args)) {
        step = kCheck;
      } else {
        DaemonLog(6, "fsfix failed reported errors, rebooting");
        step = kReboot;
      }
    } else if (step == kCheck) {
      DaemonLog(6, "Running mfscheck");
      if (!RunBoxProgram("mfscheck", {"-nokill", "-fix", "-syslog"}))
        DaemonLog(6, "mfscheck reported errors");
      step = kReboot;
    } else {
      fprintf(stderr, "*** Exiting mfsd.\n");
      fflush(stderr);
      RebootStep();
    }
  }

  DaemonLog(6, "The MfsDaemon is starting up");
  // Must precede the redirection: text still buffered by stdio would otherwise end up in
  // /dev/null.
  fflush(nullptr);
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // If a standard descriptor was closed at the start, open may have returned 0, 1 or 2; closing
    // that would undo the redirection.
    if (null > 2) close(null);
  }

  // The starter is released only once the volume is mounted. If it cannot be told, the box
  // reboots.
  if (PostStarter() != kZelOk) RebootStep();

  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  if (ZelFindSocketPath(kEvtSwitcherSocketName, addr.sun_path, sizeof addr.sun_path, nullptr) != kZelOk) {
    DaemonLog(1, "No EventSwitcher is active; quitting");
    return 1;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    DaemonLog(1, "Can't connect to EventSwitcher: %s", ZelErrorName(errEvtNoSwitcher));
    if (fd >= 0) close(fd);
    return 1;
  }
  EvtHandshake handshake;  // key all zero
  handshake.transport = EVT_TRANSPORT_EVENT;
  handshake.groupId = static_cast<uint32_t>(ZelThread::CurrentPid());
  uint8_t image[kEvtHandshakeSize];
  EvtEncodeHandshake(handshake, image);
  uint8_t event[kEvtWireEventSize];
  const uint32_t self = static_cast<uint32_t>(ZelThread::CurrentPid());
  EvtEncodeControl(MFS_ACTIVE, self, self, 0, event);
  // The handshake must be the first bytes on the stream, with the event right behind it. Both
  // carry this process's id.
  if (!ZelSendAll(fd, image, sizeof image) || !ZelSendAll(fd, event, sizeof event)) {
    DaemonLog(1, "Can't connect to EventSwitcher: %s", ZelErrorName(errEvtNoSwitcher));
    close(fd);
    return 1;
  }

  ZelStatus status = TmSystem::Daemon();
  // The connection is held open for as long as Daemon runs and is closed only after it returns.
  close(fd);
  if (status == kZelOk) return 0;
  DaemonLog(0, "MFS Daemon Died, err = %x", static_cast<unsigned>(status));
  return 1;
}

}  // namespace

int mfsd_main(int argc, char** argv) {
  static ZelInitInfo mfsdInfo("mfsd", 0, nullptr);
  InitializeProgramOrDie(&argc, argv, 12000, &mfsdInfo);
  ZelStatus status = MfsDaemon();
  if (status != kZelOk) ZelLog(0, prialert, "MfsDaemon", "Couldn't Start the Mfs Daemon: %s", ZelErrorName(status));
  CommonShutdown();
  return status != kZelOk ? 1 : 0;
}

// --- mfsassert ---

namespace {
// The box's user owns its root folder ("/" on the board, KELU_ROOT here).
bool IsBoxUser() {
  struct stat root;
  if (stat(KeluPath("/").c_str(), &root) != 0) return false;
  // Real and effective user must agree, so a set-user-id start by someone else is refused, as is a
  // root folder that cannot be read.
  return getuid() == geteuid() && getuid() == root.st_uid;
}
}  // namespace

int fsassert_main(int argc, char** argv) {
  if (argc < 2 || strcmp(argv[1], "-please") != 0) {
    fprintf(stderr,
            "usage: %s -please\n   -please\n      marks your mfs very dirty and reboots\n"
            "      your box so it can be cleaned\n",
            argv[0]);
    return 1;
  }
  // Marking the volume stops the box: only its own user may ask.
  if (!IsBoxUser()) {
    fprintf(stderr, "%s: only the box's own user may mark the volume\n", argv[0]);
    return 1;
  }
  // Unlike mfsd, this program does not call FsInit itself but names the file system as a
  // dependency. The count passed with the list must match its length.
  static ZelInitInfo* const deps[] = {&mfsInitInfoG};
  static ZelInitInfo info("fsassert_main", 1, deps);
  InitializeProgramOrDie(&argc, argv, 4096, &info);
  // The condition, function and line are fixed texts for the report, not this position. No return
  // follows, so the call must not come back.
  FsAssertFailure("false && \"mfsassert\"", "fsassert_main", 40, "int fsassert_main(int, char **)");
}
