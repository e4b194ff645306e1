#pragma once
// One request from the device shim (devshim_wire.h) on an open file of the
// driver: its packet decoded into the caller's memory segments, the driver
// entry point called under the kernel lock with those segments as user
// memory, and the answer packet with the writable segments carried back.
#include <cstddef>
#include <vector>

#include "drivers/fpga/board.h"

// `proc`: the file is the "/proc/fpga" report, which only reads. A packet
// whose table and bytes do not add up is answered -EINVAL, the driver not
// called. REQUIRES: the caller does not hold the kernel lock; `f` is open.
std::vector<unsigned char> HostServeRequest(file* f, bool proc, const unsigned char* packet, size_t n);
