#include "runtime/zelstatus.h"

#include <cstdio>

const char* ZelErrorName(ZelStatus code) {
  switch (code) {
    case errFsLockConflict: return "errFsLockConflict";
    case errTmActiveLockConflict: return "errTmActiveLockConflict";
    case errTmBackgroundHoldoff: return "errTmBackgroundHoldoff";
    case errDbNotFound: return "errDbNotFound";
    case errDbUnsatisfiedDependency: return "errDbUnsatisfiedDependency";
    case errNmNameNotFound: return "errNmNameNotFound";
    case errNmNameAlreadyExists: return "errNmNameAlreadyExists";
    case errNmDirectoryNotEmpty: return "errNmDirectoryNotEmpty";
    default: break;
  }
  // One buffer per process, overwritten by the next unnamed code.
  static char bufferG[16];
  snprintf(bufferG, sizeof bufferG, "0x%lx", static_cast<unsigned long>(static_cast<uint32_t>(code)));
  return bufferG;
}
