#pragma once
// Status codes: 0 is success, otherwise (module << 16) | code.
#include <cstdint>

using ZelStatus = int32_t;

enum : ZelStatus {
  kZelOk = 0,
};

// Modules that own status codes.
enum ZelStatusModule : int32_t {
  kModFs = 1,
  kModTm = 2,
  kModDb = 3,
  kModZel = 5,
  kModNm = 7,
  kModTvBus = 0x18,
  kModEvt = 0x19,
};

constexpr ZelStatus ZelMakeStatus(int32_t module, int32_t code) { return (module << 16) | code; }

// Runtime (module 5) codes.
enum : ZelStatus {
  errZelSegmentInUse = 0x50001,     // segment exists and is in use (or exists and not forced)
  errZelSegmentCreate = 0x50002,    // cannot create/attach segment or write key file
  errZelNoSegment = 0x50003,        // key file without segment
  errZelKeyFile = 0x50004,          // key file unreadable, private segment failed
  errZelSystemCall = 0x50005,       // a system call failed (files and sockets)
  errZelShortReceive = 0x50006,     // a receive delivered fewer bytes than asked for
  errZelNoNamedPool = 0x50010,      // no named pool of that name
};

// Named codes (the ones ZelErrorName knows).
enum : ZelStatus {
  errFsLockConflict = 0x10001,
  errTmActiveLockConflict = 0x21001,
  errTmBackgroundHoldoff = 0x21005,
  errDbNotFound = 0x30001,
  errDbUnsatisfiedDependency = 0x3000C,
  errNmNameNotFound = 0x70001,
  errNmNameAlreadyExists = 0x70002,
  errNmDirectoryNotEmpty = 0x70006,
};

// Name of a status code, or "0x%lx" in a static buffer shared by the process.
const char* ZelErrorName(ZelStatus code);
