// Path resolution down to the longest existing prefix.
#include "db/cache/dbresolvepath.h"

#include <cstring>
#include <string>

#include "mfs/nmpath.h"
#include "runtime/zelstatus.h"

// Looks the path up and, on each miss, cuts the last component off a copy and looks again with
// exact cleared. For "/a/b" where just "/a" exists, the second lookup answers, with exact 0.
ZelStatus DbCacheResolvePath(ZelMempool* pool, const char* path, int32_t* exact, uint32_t* fsid, uint8_t* type) {
  *exact = 0;
  *fsid = 0;
  *type = 0;
  if (!path || path[0] != '/') return errDbNotFound;
  std::string at(path);
  for (int32_t whole = 1;; whole = 0) {
    ZelStatus status = NmPath::Lookup(pool, at.c_str(), fsid, type);
    if (status == kZelOk) {
      *exact = whole;
      return kZelOk;
    }
    if (status != errNmNameNotFound && status != errNmNotDirectory) return status;
    size_t slash = at.find_last_of('/');
    at.resize(slash == 0 ? 1 : slash);
  }
}
