#pragma once
// A simulated device in a process of its own, a child of the caller that
// dies with it.
//
// A simulator runs in a fresh image of the calling program, not in a bare
// fork of it: a test process has other threads (a log collector, say), and
// a fork taken while one of them held an allocator lock leaves the lock
// held for ever in the child, which allocates at every turn. The image is
// told in one environment variable which simulator to play and with what;
// each simulator's source serves it from a static initializer, before the
// program's main, with KeluServeSimulatorIfAsked. The image inherits the
// caller's environment (KELU_ROOT, the simulator's settings) and nothing
// else: no descriptor, no state in memory beyond the description. Serving
// before main, a simulator may use no global of another file that needs a
// constructor (that file's may not have run yet); a function's own static
// is made at its first use and is safe.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Starts this program afresh to serve the simulator `kind` (a name without
// ':') with `description`; returns once the image said whether it is
// ready: its pid, or -1 when it could not start (the image is reaped then).
pid_t KeluSpawnSimulator(const char* kind, const std::string& description);

// For a simulator's static initializer: in an image started for `kind`,
// open(description) makes the simulator and answers whether it is ready,
// serve() runs it until it is told to stop, and the process ends there,
// never reaching main. In any other process it returns at once.
void KeluServeSimulatorIfAsked(const char* kind, const std::function<bool(const std::string&)>& open,
                               const std::function<void()>& serve);

// A description made of text fields (any bytes), and back; false when the
// text is not one.
std::string KeluSimulatorFields(const std::vector<std::string>& fields);
bool KeluSimulatorParseFields(const std::string& description, std::vector<std::string>* fields);

// Forks the simulator: in the child, open() prepares it (answers whether
// it is ready to serve), then serve() runs until it is told to stop. The
// parent returns once the child said whether it is ready: the child's pid,
// or -1 when it could not start (the child is reaped then). Only for a
// caller that is one thread when it starts it (a benchmark's echo): with
// another thread about, the child may stop at its first allocation.
pid_t KeluStartSimulator(const std::function<bool()>& open, const std::function<void()>& serve);

// The far end of a simulated serial line: a raw pseudo-terminal whose
// device the box's name (under KELU_ROOT) links to. The terminal end stays
// open in the simulator so the line never hangs up between the box's opens.
bool KeluOpenLinkedPty(const char* boxName, int* master, int* terminal);
