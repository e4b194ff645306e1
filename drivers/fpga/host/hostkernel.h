#pragma once
// The user-space kernel's own side of the board services: the one kernel
// lock, the caller's memory of the request being served, the interrupt
// thread, and what the module registered.
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/fpga/board.h"

// The kernel lock: requests and interrupts run under it, one at a time.
void HostLock();
void HostUnlock();

// The caller's memory a request carries (address, bytes); the driver's
// user-memory copies reach only these.
struct HostUserSegment {
  uint64_t address;
  std::vector<unsigned char> bytes;
  bool writable;
};
// Set for the request this thread serves; null when none.
void HostSetUserMemory(std::vector<HostUserSegment>* segments);

// Starts the interrupt thread; the board raises through these. With
// "KELU_KERNEL_SKIP_SLEEPS" set to 1 a timed sleep does not wait out its
// time: once the interrupts raised before it are handled and none woke it,
// the kernel clock moves to its end. For runs that need the driver's logic,
// not its pace; a wake-up from another request would come too late.
void HostStartInterrupts();
void HostDmaWrapped(int channel);
void HostIrqRaised(int line);
// Returns once every interrupt raised before the call has been handled.
void HostDrainInterrupts();

// What the module registered.
const file_operations* HostCharDevice();
ProcGetInfo HostProcEntry(const std::string& name);
// The module use count.
int HostUseCount();
