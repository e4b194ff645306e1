#pragma once
// The capture driver's control device "/dev/mswitch0", as far as the
// capability probe uses it.
//
// This host has no capture board: the device is the small text file
// KeluPath("/dev/mswitch0") holding the answers as
//
//     "kind=N digital=N analog=N"
//
// (whitespace or newlines between the pairs, any order). A missing file is
// a device that cannot be opened; a key the file lacks fails its request
// with -1, as the driver would.
#include <cstdint>

// Requests: each an ioctl with no argument whose return value is the answer.
constexpr uint32_t kMswitchGetBoardKind = 0x10000000;      // 1..5 or 255
constexpr uint32_t kMswitchGetDigitalTuners = 0x10000003;
constexpr uint32_t kMswitchGetAnalogTuners = 0x10000004;

// Opens the control device (box path, e.g. "/dev/mswitch0"); a descriptor
// or -1 with errno set.
int KeluMswitchOpen(const char* boxPath, int flags);
// One request: the answer, or -1 with errno set.
int32_t KeluMswitchIoctl(int fd, uint32_t request);
int KeluMswitchClose(int fd);
