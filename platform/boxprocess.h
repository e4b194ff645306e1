#pragma once
// Which processes of this host belong to the box. The box signals only its
// own processes: those whose initial environment holds the caller's
// "KELU_ROOT" exactly, the process groups such processes lead, and the
// caller's own process group. Process and group ids 0 and 1 never qualify.
#include <sys/types.h>

// True when /proc/<pid>/environ holds "KELU_ROOT=<the caller's root>"
// exactly. False with "KELU_ROOT" unset or empty, or when unreadable.
bool KeluProcessHasBoxRoot(pid_t pid);
// A process of the box: pid > 1 and either it holds the box root, or it
// names no other root and its group (> 1) is the caller's own group or is
// led by a process holding it. (Boxes started side by side from one shell
// share its group: a root of its own makes a process another box's.)
bool KeluIsBoxProcess(pid_t pid);
// A process group of the box: group > 1 and either the caller's own group or
// one with a member that holds the box root.
bool KeluIsBoxGroup(pid_t group);
// kill() for box processes (and, for a negative pid, box groups) only;
// anything else fails with EPERM and is not signalled.
int KeluSignalBoxProcess(pid_t pid, int signal);
