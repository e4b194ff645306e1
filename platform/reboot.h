#pragma once
// The box's reboot on this host. The machine is never restarted: the box
// records the reboot, ends its own processes and then the caller.
//
// Record: one line "<box time, seconds since 1970> <pid> <reason>\n"
// appended to KeluPath("/var/log/reboots") (folder made, mode 0600).
//
// The box's processes are those whose /proc/<pid>/environ holds exactly the
// caller's "KELU_ROOT" value, and the process groups they lead. Process
// groups 0 and 1 and the caller's own group are never signalled unless that
// group's leader is itself a box process; with "KELU_ROOT" unset or empty
// no other process is touched.
#include <cstdint>

[[noreturn]] void KeluReboot(int32_t reason);

// The steps of KeluReboot, for tests and tools.
// Appends the record line; false when the file cannot be written.
bool KeluRebootRecord(int32_t reason);
// Sends SIGKILL to every process of the box except the caller; the number
// of processes and groups signalled.
int KeluRebootEndBoxProcesses();
