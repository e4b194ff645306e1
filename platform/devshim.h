#pragma once
// Every device call of the box by the box's device name goes through here
// and reaches whatever plays that device on this host.
//
// - The capture driver's nodes ("/dev/mswitch0", "/dev/mswitch0a", ...) and
//   its report "/proc/fpga": the user-space kernel `fpgahost` serves each as
//   a SOCK_SEQPACKET socket (KeluPath of the node; "/proc/fpga" under
//   "KELU_ROOT"). Each ioctl carries the command's record from the caller's
//   memory and back (devshim_wire.h); a record the caller's memory does not
//   hold fails with EFAULT before the driver sees it. Exclusivity is the
//   driver's.
// - "/dev/mswitch0" while no board runs (the path is not a socket): the
//   capability file of platform/mswitch.h, as before.
// - "/dev/mem": the board's memory file; KeluDevMmap maps it at its fixed
//   address. Its ioctl 1 answers the contiguous input memory's physical
//   start (0x80800000, negative as an int32_t: read it as unsigned), 2 its
//   length; others fail with EINVAL.
//
// Results follow the system calls: -1 with errno set on failure (a
// driver's negative answer -E becomes errno E), else the answer.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// A descriptor for the box device `boxName`, or -1 with errno (ENODEV for a
// name the shim does not know, ENXIO for a node no kernel serves).
int KeluDevOpen(const char* boxName, int flags);
int32_t KeluDevIoctl(int fd, uint32_t command, uintptr_t argument);
ssize_t KeluDevRead(int fd, void* buffer, size_t count);
ssize_t KeluDevWrite(int fd, const void* buffer, size_t count);
// "/dev/mem" only: maps `length` bytes of board memory from physical
// address `physical` at the window's fixed address; null on failure.
void* KeluDevMmap(int fd, size_t length, uint32_t physical);
int KeluDevClose(int fd);
