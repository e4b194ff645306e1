#pragma once
// A simulated device in a process of its own, a child of the caller that
// dies with it.
#include <sys/types.h>

#include <functional>

// Forks the simulator: in the child, open() prepares it (answers whether
// it is ready to serve), then serve() runs until it is told to stop. The
// parent returns once the child said whether it is ready: the child's pid,
// or -1 when it could not start (the child is reaped then).
pid_t KeluStartSimulator(const std::function<bool()>& open, const std::function<void()>& serve);

// The far end of a simulated serial line: a raw pseudo-terminal whose
// device the box's name (under KELU_ROOT) links to. The terminal end stays
// open in the simulator so the line never hangs up between the box's opens.
bool KeluOpenLinkedPty(const char* boxName, int* master, int* terminal);
