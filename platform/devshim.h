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
// - The disks ("/dev/hd..." and every name of the disk table): the disk
//   layer of platform/diskio.h; sectors move by KeluDevTransfer, the size
//   query is an ioctl.
// - "/dev/mpeg0v": the simulated OSD (platform/osddevice.h).
// - The satellite receiver's nodes ("/dev/cam", "/dev/apg", ...): the
//   receiver simulator (platform/satdevice.h); KeluDevMmap maps a node's
//   area (physical 0).
// - "/dev/i2c": the clock chip's register image (platform/i2c.h).
// - "/dev/cua1": the fake modem's terminal, its lines by ioctl
//   (platform/modemlines.h); "/dev/ttyQSV": the terminal of the serial
//   peer when one runs (platform/serialpeer.h), else the diagnostic port's
//   capture file (created 0600 when the flags ask); "/dev/ttyS..." the
//   front panel's terminal (platform/frontpanel.h); "/dev/tty": the console,
//   a pty a test links there (none: the open fails).
// - "/dev/urandom": platform/random.h's source.
// The descriptors of the terminal, the capture files, "/dev/mem" and the
// disks are host descriptors: select and termios work on them.
//
// Results follow the system calls: -1 with errno set on failure (a
// driver's negative answer -E becomes errno E), else the answer.
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

// A descriptor for the box device `boxName`, or -1 with errno (ENODEV for a
// name the shim does not know, ENXIO for a node no kernel serves).
int KeluDevOpen(const char* boxName, int flags);
int32_t KeluDevIoctl(int fd, uint32_t command, uintptr_t argument);
ssize_t KeluDevRead(int fd, void* buffer, size_t count);
ssize_t KeluDevWrite(int fd, const void* buffer, size_t count);
// Disks only: moves the vector to (write) or from the device from byte
// sector * 512 on; the bytes moved, or -1 with errno (ENOTTY for another
// descriptor). See KeluDiskTransfer.
int64_t KeluDevTransfer(int fd, int32_t write, uint32_t sector, const struct iovec* vector, int32_t entries);
// "/dev/mem": maps `length` bytes of board memory from physical address
// `physical` at the window's fixed address. A receiver node: maps its area
// read-only (`physical` 0). Null on failure.
void* KeluDevMmap(int fd, size_t length, uint32_t physical);
int KeluDevClose(int fd);
