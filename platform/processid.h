#pragma once
// The calling process's id and process group, kept in process globals so
// that locks, wait queues and owner tests cost no system call. Every fork
// sets them again in the child (an at-fork handler), and the process-group
// changes below refresh them; change the caller's group only through these.
#include <sys/types.h>

#include <cstdint>

// The caller's process id.
int32_t KeluSelfPid();
// The calling thread's host id (gettid), kept per thread and set again in a
// forked child.
int32_t KeluSelfThreadId();
// The caller's process group as last set by this process or inherited at fork.
int32_t KeluSelfGroup();
// setpgid(pid, group); refreshes the kept group when the caller is the one moved.
int KeluSetProcessGroup(pid_t pid, pid_t group);
// setsid(); the caller becomes leader of a new group. Answers setsid's result.
pid_t KeluNewSession();
