// Server identities, subtree removal and the character buffer.
#include "db/cache/dbutil.h"

#include <cstring>
#include <string>
#include <vector>

#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbschema.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"

namespace {

// Builds and splits server identity texts, removes whole directory trees and collects characters
// in a growing buffer. DbRemoveTree lists a directory, hands each entry to RemoveEntry, which
// comes back to DbRemoveTree for subdirectories, and removes the directory last. Each removal runs
// in its own DbRetriedTransaction, so a tree does not vanish in one step, and names already gone
// count as removed, so a repeated call can finish the work.
constexpr int32_t kAccumulatorStart = 16;

// Decimal with an optional sign, up to the first character that is not a
// digit; kept within 32 bits.
int32_t ParseDecimal(const char* text) {
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') text++;
  int64_t value = 0;
  // Once the value reaches INT32_MAX further digits are skipped, so the 64-bit value cannot
  // overflow: "99999999999" stops growing at 9999999999 and is then cut to 2147483647.
  for (; *text >= '0' && *text <= '9'; text++)
    if (value < INT32_MAX) value = value * 10 + (*text - '0');
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(negative ? -value : value);
}

struct TreeEntry {
  std::string name;
  uint32_t fsid;
  uint8_t kind;
};

// Makes the object rubbish: its commit takes it out of every directory.
ZelStatus MakeRubbish(ZelMempool* pool, uint32_t fsid) {
  return DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> object;
    ZelStatus status = DbDatabase::OpenPrimaryObject(pool, fsid, &object);
    // A transient status is passed on for the retry; another failure to open counts as nothing
    // left to remove.
    if (status != kZelOk) return DbFTransient(status) ? status : ZelStatus{kZelOk};
    object->SetBit(kDbAttrBits, 0, true);
    return kZelOk;
  });
}

ZelStatus RemoveEntry(ZelMempool* pool, const std::string& child, const TreeEntry& entry) {
  switch (entry.kind) {
    case FsFile::tyFile:
    case FsFile::tyStream:
      return DbUnlinkPathRetried(pool, child.c_str());
    case FsFile::tyDir:
      return DbRemoveTree(pool, child.c_str());
    case FsFile::tyDb:
      return MakeRubbish(pool, entry.fsid);
    default:
      // Entries of other kinds are left in place, and the later Rmdir decides the result.
      return kZelOk;
  }
}

}  // namespace

void DbMakeApgServerId(ref<ZelString>* out, ZelMempool* pool, uint32_t value) {
  // The value 31 gives "A0000001f".
  ZelString::Format(out, pool, "A%08lx", static_cast<unsigned long>(value));
}

// Splits from the right, so the name may contain colons itself: "a:b:3:12:1" gives name length 3,
// type 3, version 12 and bit1 1. With fewer than three colons it answers 1 and leaves the outputs
// untouched. A negative version is stored, but hasVersion is 0.
int32_t DbParseServerKey(const char* key, uint16_t* nameLength, uint16_t* type, int32_t* version,
                         int32_t* hasVersion, int32_t* bit1) {
  std::string copy(key ? key : "");
  size_t last = copy.rfind(':');
  // A colon at position 0 has nothing before it, and 0 - 1 would wrap and search the whole text
  // again.
  size_t middle = last == std::string::npos || last == 0 ? std::string::npos : copy.rfind(':', last - 1);
  size_t first = middle == std::string::npos || middle == 0 ? std::string::npos : copy.rfind(':', middle - 1);
  if (first == std::string::npos) return 1;
  *bit1 = copy[last + 1] == '1' ? 1 : 0;
  copy[last] = '\0';
  *version = ParseDecimal(copy.c_str() + middle + 1);
  *hasVersion = *version >= 0 ? 1 : 0;
  copy[middle] = '\0';
  *type = static_cast<uint16_t>(ParseDecimal(copy.c_str() + first + 1));
  *nameLength = static_cast<uint16_t>(first);
  return 0;
}

ZelStatus DbUnlinkPathRetried(ZelMempool* pool, const char* path) {
  ZelStatus status = DbRetriedTransaction([&](TmTransaction*) { return NmPath::Unlink(pool, path); });
  return status == errNmNameNotFound ? ZelStatus{kZelOk} : status;
}

ZelStatus DbRemoveTree(ZelMempool* pool, const char* path) {
  // Entries are copied out and the scan is closed by the inner block before the first removal, so
  // the directory does not change under an open scan.
  std::vector<TreeEntry> entries;
  {
    NmScanNoTrans scan(pool, path, nullptr, nullptr);
    for (; scan.FValid(); scan.Next()) entries.push_back({scan.GetName(), scan.GetFsId(), scan.GetType()});
    // An empty directory scans as errNmNameNotFound too: it still goes, and
    // a missing one is answered by the Rmdir below.
    if (scan.Error() != kZelOk && scan.Error() != errNmNameNotFound) return scan.Error();
  }
  for (const TreeEntry& entry : entries) {
    std::string child = std::string(path) + "/" + entry.name;
    // The first failure stops the walk, leaving the remaining entries and the directory itself.
    if (ZelStatus status = RemoveEntry(pool, child, entry)) return status;
  }
  ZelStatus status = DbRetriedTransaction([&](TmTransaction*) { return NmPath::Rmdir(pool, path); });
  return status == errNmNameNotFound ? ZelStatus{kZelOk} : status;
}

// --- DbStringAccumulator ---

DbStringAccumulator::DbStringAccumulator()
    : ZelCore(kOwnerDatabase),
      pBufferM(static_cast<char*>(Pool()->Alloc(kAccumulatorStart, kOwnerDatabase))),
      capacityM(kAccumulatorStart),
      lengthM(0) {}

DbStringAccumulator::~DbStringAccumulator() { Pool()->Free(pBufferM); }

void DbStringAccumulator::Append(char c) {
  // The buffer may be completely full between calls; the 17th character makes it grow from 16 to
  // 32.
  if (lengthM == capacityM) Grow();
  pBufferM[lengthM++] = c;
}

const char* DbStringAccumulator::GetString() {
  // A full buffer needs one more byte for the terminator. That byte is not counted in lengthM, so
  // the next Append overwrites it.
  if (lengthM == capacityM) Grow();
  pBufferM[lengthM] = '\0';
  // The buffer still belongs to the accumulator: the pointer ends with the next Grow or the
  // destructor.
  return pBufferM;
}

void DbStringAccumulator::Grow() {
  char* bigger = static_cast<char*>(Pool()->Alloc(static_cast<uint32_t>(capacityM) * 2, kOwnerDatabase));
  // Copies just the characters in use, before the old buffer is freed.
  memcpy(bigger, pBufferM, static_cast<size_t>(lengthM));
  Pool()->Free(pBufferM);
  pBufferM = bigger;
  capacityM *= 2;
}
