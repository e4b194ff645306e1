#pragma once
// The kelush personality's process-wide state and its start-up: the mode,
// the Tcl pool, the interpreter's initialisation and the shell's commands.
// Plain globals: the shell is single-threaded.
#include <tcl.h>

#include <cstddef>
#include <cstdint>

class ZelMempool;

struct KelushState {
  int fLogin = 0;
  int fProcessOne = 0;
  int fStarting = 1;
  int fRcScript = 0;
  const char* pRcScript = nullptr;
  ZelMempool* pTclPool = nullptr;
  int32_t nPoolSize = 0x40000;
  int fInPool = 0;
  int fInteractive = 0;
};
extern KelushState kelushG;

constexpr int32_t kKelushShellPoolSize = 0x164000;

// Runs once per process before the interpreter exists: the pool size (or
// "KELUSH_POOLSIZE"), the runtime with the main pool of that size, which
// becomes the Tcl pool, and its out-of-space handler.
void SetUpTclPool(int32_t requested);

// The shell's allocator: the Tcl pool (owner "tcl") while it exists and the
// in-pool flag is set, else the C heap. Free and Realloc choose by address.
void* TclPoolAlloc(size_t size);
void TclPoolFree(void* block);
void* TclPoolRealloc(void* block, size_t size);

// Tcl's own objects are on the C heap here: there is no cache of freed
// objects the shell could empty, so this answers 0 released.
int32_t TclEmptyObjectCache();

// Application initialisations handed to Tcl_Main.
int ShellAppInit(Tcl_Interp* interp);
int SupervisorAppInit(Tcl_Interp* interp);
// Loads [incr Tcl] from its library folder and imports its commands.
int InitItcl(Tcl_Interp* interp);
// The wrapper and every command of the shell, then "tv/tv.ini".
void InitShellCommands(Tcl_Interp* interp);

// The start-up supervisor (never returns) and its console preparation.
[[noreturn]] void RunStartupSupervisor(int argc, char** argv);
void IgnoreSupervisorSignals();
void PrepareConsole();
