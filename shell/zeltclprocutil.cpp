// The utility command.
#include "shell/zeltclprocutil.h"

#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/boxprocess.h"
#include "runtime/mempool.h"
#include "runtime/reboot.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "runtime/zelrandom.h"
#include "runtime/zelstring.h"
#include "shell/kelush.h"

namespace {

const char* const kUtilNames[] = {"util", "log",      "sync",          "ioctl",  "kill",   "link",  "unlink",
                                  "reboot", "shaketcl", "cleanchildren", "random", "setpri", "getpri"};

constexpr size_t kIoctlScratchMin = 4096;

// Tcl 8.6 names a terminal's channel "tty" where the older library said
// "file": a serial port or console takes ioctls as before.
const char* const kIoctlTypes[] = {"file", "socket", "characterSpecial", "blockSpecial", "fifo", "tty"};

const char* PolicyName(int policy) {
  switch (policy) {
    case SCHED_OTHER:
      return "ts";
    case SCHED_FIFO:
      return "fifo";
    case SCHED_RR:
      return "rr";
    default:
      return "unknown";
  }
}

}  // namespace

ZelTclLogger::ZelTclLogger(ZelLogger* logger) : pLoggerM(logger) { SetName("log"); }

ZelTclProcUtil::ZelTclProcUtil(ZelTclInterp* wrapper)
    : ZelTclProc(wrapper, kUtilNames, 13), loggerTableM(wrapper) {}

int ZelTclProcUtil::Command(int objc, Tcl_Obj* const objv[]) {
  const char* name = Tcl_GetString(objv[0]);
  if (strcmp(name, "log") == 0) return Log(objc, objv);
  if (strcmp(name, "sync") == 0) {
    sync();
    return TCL_OK;
  }
  if (strcmp(name, "ioctl") == 0) return Ioctl(objc, objv);
  if (strcmp(name, "kill") == 0) return Kill(objc, objv);
  if (strcmp(name, "random") == 0) return Random(objc, objv);
  if (strcmp(name, "setpri") == 0) return SetPri(objc, objv);
  if (strcmp(name, "getpri") == 0) return GetPri(objc, objv);
  if (strcmp(name, "cleanchildren") == 0) return CleanChildren();
  if (strcmp(name, "reboot") == 0) {
    ZelReboot(0);
  }
  if (strcmp(name, "shaketcl") == 0) {
    Tcl_SetObjResult(Interp(), Tcl_NewIntObj(TclEmptyObjectCache()));
    return TCL_OK;
  }
  if (strcmp(name, "link") == 0) return Link(objc, objv);
  if (strcmp(name, "unlink") == 0) return Unlink(objc, objv);
  if (objc > 1 && strcmp(Tcl_GetString(objv[1]), "cleanpool") == 0) {
    for (int i = 2; i < objc; i++) ZelMempool::RemoveKeyFile(Tcl_GetString(objv[i]));
    return TCL_OK;
  }
  return ZelTclError(Interp(), "unrecognized util command");
}

int ZelTclProcUtil::Log(int objc, Tcl_Obj* const objv[]) {
  if (objc < 2) return ZelTclError(Interp(), "insufficient arguments");
  const char* first = Tcl_GetString(objv[1]);
  if (strcmp(first, "facilities") == 0) {
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (int id = 0; id <= 1; id++)
      Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(ZelLogFacilityName(id), -1));
    Tcl_SetObjResult(Interp(), list);
    return TCL_OK;
  }
  if (strcmp(first, "priorities") == 0) {
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (int level = priemerg; level <= priinfo; level++)
      Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(ZelLogLevelName(level), -1));
    Tcl_SetObjResult(Interp(), list);
    return TCL_OK;
  }
  if (strcmp(first, "open") == 0) return LogOpen(objc, objv);
  if (objc != 3 && objc != 4) return ZelTclError(Interp(), "usage: log <LOGID> {close|<MSG> [<PRIORITY>]}");
  ZelTclObject* found = loggerTableM.Lookup(first);
  auto* handle = dynamic_cast<ZelTclLogger*>(found);
  if (!handle) return ZelTclError(Interp(), "unknown log: %s", first);
  const char* message = Tcl_GetString(objv[2]);
  if (objc == 3 && strcmp(message, "close") == 0) {
    loggerTableM.RemoveObject(handle);
    delete handle;
    return TCL_OK;
  }
  // The message is text, never a format.
  if (objc == 4) {
    int level = ZelLogLevelFromName(Tcl_GetString(objv[3]));
    if (level < 0) return ZelTclError(Interp(), "unknown priority: %s", Tcl_GetString(objv[3]));
    handle->pLoggerM->Log(level, "%s", message);
  } else {
    handle->pLoggerM->LogAtDefault("%s", message);
  }
  return TCL_OK;
}

int ZelTclProcUtil::LogOpen(int objc, Tcl_Obj* const objv[]) {
  if (objc < 5) return ZelTclError(Interp(), "usage: log open <NAME> <FACILITY> <PRIORITY>");
  int facility = ZelLogFacilityFromName(Tcl_GetString(objv[3]));
  if (facility < 0) return ZelTclError(Interp(), "unknown facility: %s", Tcl_GetString(objv[3]));
  int level = ZelLogLevelFromName(Tcl_GetString(objv[4]));
  if (level < 0) return ZelTclError(Interp(), "unknown priority: %s", Tcl_GetString(objv[4]));
  ZelMempool* pool = kelushG.pTclPool;
  ref<ZelLogger> logger = new (pool) ZelLogger();
  logger->nLogIdM = facility;
  logger->nDefaultLevelM = level;
  logger->pNameM = new (pool) ZelString(Tcl_GetString(objv[2]));
  return loggerTableM.InsertObject(new ZelTclLogger(logger), 1);
}

int ZelTclProcUtil::Ioctl(int objc, Tcl_Obj* const objv[]) {
  if (objc < 3) return ZelTclError(Interp(), "insufficient arguments");
  const char* name = Tcl_GetString(objv[1]);
  Tcl_Channel channel = Tcl_GetChannel(Interp(), name, nullptr);
  if (!channel) return ZelTclError(Interp(), "no such channel: %s", name);
  const char* type = Tcl_ChannelName(Tcl_GetChannelType(channel));
  bool allowed = false;
  for (const char* t : kIoctlTypes) allowed |= strcmp(type, t) == 0;
  if (!allowed) return ZelTclError(Interp(), "can't ioctl on file of type %s", type);
  ClientData handle = nullptr;
  if (Tcl_GetChannelHandle(channel, TCL_READABLE, &handle) != TCL_OK)
    return ZelTclError(Interp(), "can't get handle to channel %s", type);
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(handle));
  int command = 0;
  if (Tcl_GetIntFromObj(Interp(), objv[2], &command) != TCL_OK) return TCL_ERROR;
  unsigned long request = static_cast<unsigned int>(command);
  int result = 0;
  if (objc == 3) {
    result = ioctl(fd, request, 0);
  } else if (objc == 4) {
    return ZelTclError(Interp(), "usage: ioctl <CHANNEL> <CMD> [-out <STRING> | -param <STRING>]");
  } else if (strcmp(Tcl_GetString(objv[3]), "-out") == 0) {
    // The device writes into a scratch copy, never into the Tcl string's
    // own storage: as large as the request's encoded size, and at least a
    // page for the old requests that encode none.
    int length = 0;
    const char* text = Tcl_GetStringFromObj(objv[4], &length);
    size_t size = static_cast<size_t>(length) + 1;
    if (size < kIoctlScratchMin) size = kIoctlScratchMin;
    if (_IOC_SIZE(request) > size) size = _IOC_SIZE(request);
    char* scratch = static_cast<char*>(calloc(1, size));
    if (!scratch) return ZelTclError(Interp(), "out of memory");
    memcpy(scratch, text, static_cast<size_t>(length));
    result = ioctl(fd, request, scratch);
    free(scratch);
  } else if (strcmp(Tcl_GetString(objv[3]), "-param") == 0) {
    int param = 0;
    if (Tcl_GetIntFromObj(Interp(), objv[4], &param) != TCL_OK) return TCL_ERROR;
    result = ioctl(fd, request, static_cast<intptr_t>(param));
  } else {
    return ZelTclError(Interp(), "unknown argument: %s", Tcl_GetString(objv[3]));
  }
  Tcl_SetObjResult(Interp(), Tcl_NewIntObj(result));
  return TCL_OK;
}

int ZelTclProcUtil::Kill(int objc, Tcl_Obj* const objv[]) {
  if (objc < 2) return ZelTclError(Interp(), "usage: kill [-SIGNUM] {<pid> <pid> ...}");
  int signal = SIGTERM, first = 1;
  const char* arg = Tcl_GetString(objv[1]);
  if (arg[0] == '-') {
    signal = ZelTclStrtol32(arg + 1);
    if (signal > 32 || signal < 0) return ZelTclError(Interp(), "invalid signal number");
    first = 2;
  }
  for (int i = first; i < objc; i++) {
    int count = 0;
    Tcl_Obj** ids = nullptr;
    if (Tcl_ListObjGetElements(Interp(), objv[i], &count, &ids) != TCL_OK) return TCL_ERROR;
    for (int j = 0; j < count; j++) {
      int pid = 0;
      if (Tcl_GetIntFromObj(Interp(), ids[j], &pid) != TCL_OK) return TCL_ERROR;
      // Only the box's own processes are signalled.
      if (KeluSignalBoxProcess(pid, signal) != 0) return ZelTclError(Interp(), "can't kill %d with %d", pid, signal);
    }
  }
  return TCL_OK;
}

int ZelTclProcUtil::Random(int objc, Tcl_Obj* const objv[]) {
  if (objc < 3) return ZelTclError(Interp(), "usage: random low high");
  // Saturated, not cut: a cut high bound could fall below the low one.
  int32_t low = ZelTclStrtol32(Tcl_GetString(objv[1])), high = ZelTclStrtol32(Tcl_GetString(objv[2]));
  if (high < low) return ZelTclError(Interp(), "High must be greater >= low.");
  ZelTclMessage(Interp(), "%ld", static_cast<long>(ZelRandomRange(low, high)));
  return TCL_OK;
}

int ZelTclProcUtil::SetPri(int objc, Tcl_Obj* const objv[]) {
  static const char kUsage[] = "usage: setpri ts|rr|fifo [<PRI> [<PID>]]";
  if (objc < 2 || objc > 4) return ZelTclError(Interp(), kUsage);
  int priority = 0, pid = 0;
  if (objc > 2 && Tcl_GetIntFromObj(Interp(), objv[2], &priority) != TCL_OK) return TCL_ERROR;
  if (objc > 3 && Tcl_GetIntFromObj(Interp(), objv[3], &pid) != TCL_OK) return TCL_ERROR;
  const char* name = Tcl_GetString(objv[1]);
  int policy;
  const char* label;
  if (strcmp(name, "ts") == 0) {
    policy = SCHED_OTHER;
    label = "TS";
  } else if (strcmp(name, "rr") == 0) {
    policy = SCHED_RR;
    label = "RR";
  } else if (strcmp(name, "fifo") == 0) {
    policy = SCHED_FIFO;
    label = "FIFO";
  } else {
    return ZelTclError(Interp(), kUsage);
  }
  sched_param param = {};
  param.sched_priority = priority;
  if (sched_setscheduler(pid, policy, &param) != 0)
    return ZelTclError(Interp(), "can't set %s priority to %d, err = %d", label, priority, errno);
  return TCL_OK;
}

int ZelTclProcUtil::GetPri(int objc, Tcl_Obj* const objv[]) {
  if (objc > 2) return ZelTclError(Interp(), "usage: getpri [<PID>]");
  int pid = 0;
  if (objc == 2 && Tcl_GetIntFromObj(Interp(), objv[1], &pid) != TCL_OK) return TCL_ERROR;
  int policy = sched_getscheduler(pid);
  sched_param param = {};
  sched_getparam(pid, &param);
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(PolicyName(policy), -1));
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(param.sched_priority));
  Tcl_SetObjResult(Interp(), list);
  return TCL_OK;
}

int ZelTclProcUtil::CleanChildren() {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (;;) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) break;
    Tcl_Obj* pair[2] = {Tcl_NewIntObj(pid), Tcl_NewIntObj(status)};
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewListObj(2, pair));
  }
  Tcl_SetObjResult(Interp(), list);
  return TCL_OK;
}

int ZelTclProcUtil::Link(int objc, Tcl_Obj* const objv[]) {
  if (objc < 3) return ZelTclError(Interp(), "usage: link <SRCFILE> <DESTFILE>");
  const char* from = Tcl_GetString(objv[1]);
  const char* to = Tcl_GetString(objv[2]);
  if (link(from, to) != 0) return ZelTclError(Interp(), "link %s -> %s: %s", from, to, strerror(errno));
  return TCL_OK;
}

int ZelTclProcUtil::Unlink(int objc, Tcl_Obj* const objv[]) {
  if (objc < 2) return ZelTclError(Interp(), "usage: unlink <FILENAME>");
  const char* name = Tcl_GetString(objv[1]);
  if (unlink(name) != 0) return ZelTclError(Interp(), "unlink %s: %s", name, strerror(errno));
  return TCL_OK;
}
