#pragma once
// Outside programs and other processes: run and wait, find on "PATH", wait
// with a time-out, signal, install signal handlers.
#include <sys/types.h>

#include <cstdint>

#include "runtime/zelstatus.h"

class ZelTime;

// Status codes of these operations.
constexpr ZelStatus errZelRunProgram = 0x50008;     // not executable, fork failed or wait failed
constexpr ZelStatus errZelNoSuchProcess = 0x5000c;  // ZelProcessExists: no such process
constexpr ZelStatus errZelWaitProcess = 0x5000d;    // ZelWaitForProcess: time-out or failure
constexpr ZelStatus errZelProgramFailed = 0x5000e;  // the program ended with anything but exit 0

// Runs argv[0] (a path) with the process environment. With `pid` the child's
// pid is stored and the call returns at once; a SIGCHLD handler then reaps
// the child when it ends (its status is not kept). Without, the call waits
// and answers 0 only for exit status 0, errZelProgramFailed for any other
// exit or a death by signal.
ZelStatus ZelRunProgram(char* const* argv, pid_t* pid);
ZelStatus ZelRunProgramWait(char* const* argv);

// The first "PATH" directory holding an executable `name` (names without
// "/"), else a copy of the name. The caller frees the text with free().
char* ZelFindProgram(const char* name);

// Reaps pid. 0 when it was reaped or is no child of ours; errZelWaitProcess
// on a time-out (at least 1 ms counts) or any other failure. Null: no limit.
ZelStatus ZelWaitForProcess(pid_t pid, const ZelTime* timeout);

// SIGKILL to every process of the group, when the group is one of the box's.
void ZelKillProcessGroup(pid_t group);

// 0 when pid >= 1, signal 0 reaches it and it is no zombie (an ended
// process not yet waited for), else errZelNoSuchProcess.
ZelStatus ZelProcessExists(pid_t pid);

// Installs the handler (null: ignore the signal); perror("Setting signal")
// when that fails.
void ZelSetSignal(int signal, void (*handler)(int));
