// The kelush personality: mode selection, the Tcl pool, the interpreter's
// initialisation and the shell's commands.
//
// Tcl and [incr Tcl] keep their own memory on the C heap: the library has
// no allocation hooks and no cache of freed objects to empty. The shell's
// own objects, buffers and queues are in the Tcl pool (the process's main
// pool), through the allocator below.
#include "shell/kelush.h"

#include <itcl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/personalities.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zelinit.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "shell/zeltclinterp.h"
#include "shell/zeltclprocdb.h"
#include "shell/zeltclprocevent.h"
#include "shell/zeltclprocpool.h"
#include "shell/zeltclproctrans.h"
#include "shell/zeltclprocutil.h"

KelushState kelushG;

namespace {

constexpr long kMinPoolSize = 4096;
constexpr long kMaxPoolSize = 104857600;

bool InTclPool(const void* block) {
  const char* start = reinterpret_cast<const char*>(kelushG.pTclPool);
  const char* at = static_cast<const char*>(block);
  return kelushG.pTclPool && kelushG.fInPool && at >= start && at <= start + kelushG.pTclPool->Size();
}

int32_t TclMempoolEmpty(ZelMempool* pool) {
  if (pool != kelushG.pTclPool) ZelAssertionFailure("pool == tclPool", __FILE__, 121, "TclMempoolEmpty");
  pool->Check();
  pool->PrintStatistics();
  return TclEmptyObjectCache() > 0 ? 1 : 0;
}

// The libraries' folders under the box root, before either library starts.
void SetLibraryFolders(Tcl_Interp* interp) {
  Tcl_SetVar(interp, "tcl_library", KeluPath("/tvlib/tcl").c_str(), TCL_GLOBAL_ONLY);
}

char* KeepInteractive(ClientData, Tcl_Interp* interp, const char*, const char*, int) {
  Tcl_UntraceVar(interp, "tcl_interactive", TCL_TRACE_WRITES | TCL_GLOBAL_ONLY, KeepInteractive, nullptr);
  Tcl_SetVar(interp, "tcl_interactive", "1", TCL_GLOBAL_ONLY);
  return nullptr;
}

int KelusetupCmd(ClientData, Tcl_Interp* interp, int, Tcl_Obj* const[]) {
  ZelLogToStdout(0);
  InitShellCommands(interp);
  Tcl_DeleteCommand(interp, "kelusetup");
  return TCL_OK;
}

void RegisterShellCommands(ZelTclInterp* wrapper) {
  wrapper->Append(new ZelTclProcTrans(wrapper));
  wrapper->Append(new ZelTclProcDbSlice(wrapper));
  wrapper->Append(new ZelTclProcUtil(wrapper));
  auto* db = new ZelTclProcDbOpen(wrapper);
  wrapper->Append(db);
  wrapper->pDbProcM = db;
  wrapper->Append(new ZelTclProcPool(wrapper));
  wrapper->Append(new ZelTclProcEvent(wrapper));
}

}  // namespace

void SetUpTclPool(int32_t requested) {
  long size = requested == 0 ? 0x40000 : requested;
  if (const char* env = getenv("KELUSH_POOLSIZE")) size = ZelTclStrtol32(env);
  if (size >= kMinPoolSize && size <= kMaxPoolSize)
    kelushG.nPoolSize = static_cast<int32_t>(size);
  else
    fprintf(stderr, "kelush: bad pool size requested: %d\n", static_cast<int>(size));
  static ZelInitInfo kelushInfo("kelush", 0, nullptr);
  static char name[] = "kelush";
  static char* args[] = {name, nullptr};
  int count = 1;
  InitializeProgramOrDie(&count, args, static_cast<uint32_t>(kelushG.nPoolSize), &kelushInfo);
  kelushG.pTclPool = ZelThread::CurrentPool();
  kelushG.pTclPool->SetOutOfSpaceHandler(TclMempoolEmpty);
  ZelLog(0, priinfo, "tcl", "Tcl created pool of %d bytes", static_cast<int>(kelushG.nPoolSize));
}

void* TclPoolAlloc(size_t size) {
  if (kelushG.pTclPool && kelushG.fInPool) {
    if (size > UINT32_MAX) return nullptr;
    return kelushG.pTclPool->Alloc(static_cast<uint32_t>(size), kOwnerTcl);
  }
  return malloc(size);
}

void TclPoolFree(void* block) {
  if (!block) return;
  if (InTclPool(block))
    kelushG.pTclPool->Free(block);
  else
    free(block);
}

void* TclPoolRealloc(void* block, size_t size) {
  if (!block) return TclPoolAlloc(size);
  if (InTclPool(block)) return size > UINT32_MAX ? nullptr : kelushG.pTclPool->Realloc(block, static_cast<uint32_t>(size));
  return realloc(block, size);
}

int32_t TclEmptyObjectCache() { return 0; }

int ShellAppInit(Tcl_Interp* interp) {
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGCHLD, &dfl, nullptr);
  SetLibraryFolders(interp);
  if (Tcl_Init(interp) == TCL_ERROR) return TCL_ERROR;
  if (InitItcl(interp) == TCL_ERROR) return TCL_ERROR;
  InitShellCommands(interp);
  return TCL_OK;
}

int SupervisorAppInit(Tcl_Interp* interp) {
  SetLibraryFolders(interp);
  if (Tcl_Init(interp) == TCL_ERROR || InitItcl(interp) == TCL_ERROR) return TCL_ERROR;
  if (kelushG.fLogin) {
    InitShellCommands(interp);
    return TCL_OK;
  }
  std::string rc;
  if (kelushG.fRcScript) {
    printf("rc_script %s\n", kelushG.pRcScript);
    fflush(stdout);
    // A script named on the command line is the host's path as given.
    rc = kelushG.fStarting ? kelushG.pRcScript : KeluPath(kelushG.pRcScript);
  } else {
    rc = KeluPath("/etc/rc.keluinit");
  }
  Tcl_SetVar(interp, "tcl_rcFileName", rc.c_str(), TCL_GLOBAL_ONLY);
  Tcl_CreateObjCommand(interp, "kelusetup", KelusetupCmd, nullptr, nullptr);
  return TCL_OK;
}

int InitItcl(Tcl_Interp* interp) {
  // Its script library is installed beside Tcl's under the box root.
  Tcl_Eval(interp, "namespace eval ::itcl {}");
  Tcl_SetVar(interp, "::itcl::library", KeluPath("/tvlib/itcl").c_str(), TCL_GLOBAL_ONLY);
  if (Itcl_Init(interp) == TCL_ERROR) return TCL_ERROR;
  Tcl_StaticPackage(interp, "Itcl", Itcl_Init, Itcl_SafeInit);
  if (Tcl_Import(interp, Tcl_GetGlobalNamespace(interp), "::itcl::*", 1) != TCL_OK) return TCL_ERROR;
  if (!Tcl_SetVar(interp, "::itcl::native", "1", TCL_LEAVE_ERR_MSG)) return TCL_ERROR;
  return TCL_OK;
}

void InitShellCommands(Tcl_Interp* interp) {
  const char* interactive = Tcl_GetVar(interp, "tcl_interactive", TCL_GLOBAL_ONLY);
  if (interactive && strcmp(interactive, "1") == 0) {
    kelushG.fInteractive = 1;
  } else if (getenv("KELUSH_INTERACTIVE")) {
    Tcl_SetVar(interp, "tcl_interactive", "1", TCL_GLOBAL_ONLY);
    kelushG.fInteractive = 1;
    // Tcl_Main links the variable to its own terminal test once it reads
    // standard input; the first write after this one is undone.
    Tcl_TraceVar(interp, "tcl_interactive", TCL_TRACE_WRITES | TCL_GLOBAL_ONLY, KeepInteractive, nullptr);
  }
  if (kelushG.fInteractive)
    Tcl_SetVar(interp, "tcl_prompt1", "puts -nonewline \"kelush% \"; flush stdout", TCL_GLOBAL_ONLY);
  struct rlimit core = {2147483647, 2147483647};
  if (setrlimit(RLIMIT_CORE, &core) != 0) fprintf(stderr, "WARNING: couldn't set core file limit\n");
  const char* library = Tcl_GetVar(interp, "tcl_library", TCL_GLOBAL_ONLY);
  if (!library) library = "";
  auto* wrapper = new ZelTclInterp(interp);
  ZelTclInterp::SetProcess(wrapper);
  RegisterShellCommands(wrapper);

  size_t length = strlen(library) + sizeof "/tv/tv.ini";
  auto* path = static_cast<char*>(TclPoolAlloc(length));
  if (!path) return;  // no room even for the script's name: the shell starts without it
  snprintf(path, length, "%s/%s", library, "tv/tv.ini");
  // A missing script is only the first warning, never an error result.
  int status = access(path, R_OK) == 0 ? Tcl_EvalFile(interp, path) : TCL_CONTINUE;
  if (status != TCL_OK) {
    fprintf(stderr, "WARNING: couldn't scan startup script %s\n", path);
    if (status == TCL_ERROR) fprintf(stderr, "WARNING: eval result : %s", Tcl_GetStringResult(interp));
  }
  Tcl_ResetResult(interp);
  TclPoolFree(path);
}

int kelush_main(int argc, char** argv) {
  kelushG.fProcessOne = getpid() == 1;
  if (kelushG.fProcessOne || (argc > 1 && strcmp(argv[1], "-init") == 0)) RunStartupSupervisor(argc, argv);
  if (argc > 1 && strcmp(argv[1], "-login") == 0) {
    kelushG.fLogin = 1;
    kelushG.fInPool = 1;
    SetUpTclPool(kKelushShellPoolSize);
    IgnoreSupervisorSignals();
    PrepareConsole();
    Tcl_Main(argc, argv, SupervisorAppInit);
    return 0;
  }
  kelushG.fInPool = 1;
  SetUpTclPool(kKelushShellPoolSize);
  Tcl_Main(argc, argv, ShellAppInit);
  return 0;
}
