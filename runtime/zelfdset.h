#pragma once
// Descriptor sets for select() and the select() wrapper with its retry and
// progress rules.
//
// The 32 words hold descriptors 0 to 1023, bit d of word d / 32, the same
// bit order as the system's fd_set, so a set goes to select() as it is.
#include <sys/select.h>

#include <cstdint>
#include <cstring>

#include "runtime/zeltime.h"

// Called during a long wait with the time elapsed so far; 1 goes on waiting.
typedef int32_t (*ZelSelectProgress)(const ZelTime& elapsed);

class ZelFdSet {
 public:
  static constexpr int32_t kWords = 32;
  static constexpr int32_t kMaxFds = kWords * 32;

  ZelFdSet() { Zero(); }

  void Zero() {
    memset(bitsM, 0, sizeof(bitsM));
    fdMaxM = 0;
  }
  // Raises fdMaxM to fd + 1 when higher. Out-of-range descriptors are ignored.
  void Set(int fd) {
    if (fd < 0 || fd >= kMaxFds) return;
    bitsM[fd / 32] |= 1u << (fd % 32);
    if (fd + 1 > fdMaxM) fdMaxM = fd + 1;
  }
  // fdMaxM is left as it is (select() only needs an upper bound).
  void Clear(int fd) {
    if (fd < 0 || fd >= kMaxFds) return;
    bitsM[fd / 32] &= ~(1u << (fd % 32));
  }
  bool IsSet(int fd) const {
    if (fd < 0 || fd >= kMaxFds) return false;
    return (bitsM[fd / 32] >> (fd % 32)) & 1u;
  }
  // Any descriptor set at all.
  bool Any() const {
    for (uint32_t w : bitsM)
      if (w) return true;
    return false;
  }

  fd_set* AsFdSet() { return reinterpret_cast<fd_set*>(bitsM); }
  const fd_set* AsFdSet() const { return reinterpret_cast<const fd_set*>(bitsM); }

  // Any set may be null; timeout null waits without limit. Returns select()'s
  // result: the number of ready descriptors, 0 on time-out (or when the
  // progress function asks to stop, or on ENOSYS with the sets cleared), or
  // the negative result of a failure.
  // EINTR is retried with the time left, ENOMEM a few times; the sets hold
  // the ready descriptors afterwards.
  static int Select(ZelFdSet* readSet, ZelFdSet* writeSet, ZelFdSet* exceptSet,
                    const ZelTime* timeout, ZelSelectProgress progress = nullptr);

  uint32_t bitsM[kWords];
  int32_t fdMaxM;
};

static_assert(sizeof(fd_set) == sizeof(uint32_t) * ZelFdSet::kWords,
              "ZelFdSet words must cover exactly one fd_set");
