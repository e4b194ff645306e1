#pragma once
// Small routines beside the object cache: the server identities of the
// satellite guide's objects, the removal of a whole name-space subtree, and
// a growable character buffer.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ZelMempool;
class ZelString;

// The ServerId text "A%08lx" of value (A and eight lower-case hex digits).
void DbMakeApgServerId(ref<ZelString>* out, ZelMempool* pool, uint32_t value);

// Splits a server key "name:type:version:bit1" from its end: 0, or 1 (the
// outputs untouched) when it has fewer than three colons. The version is
// kept whole (a version of 200 is 200); hasVersion is 1 when it is not
// negative, bit1 is 1 when the last field begins with "1".
int32_t DbParseServerKey(const char* key, uint16_t* nameLength, uint16_t* type, int32_t* version,
                         int32_t* hasVersion, int32_t* bit1);

// Unlinks path in transactions of its own, again after the transient
// conflicts; a missing name counts as done (0).
ZelStatus DbUnlinkPathRetried(ZelMempool* pool, const char* path);
// Removes path with everything under it: plain entries are unlinked,
// directories removed in turn, database objects made rubbish (Bits bit 0),
// which takes them out of every directory on commit. The first failing
// entry stops the walk with its status; a missing path answers 0.
// REQUIRES: no current transaction.
ZelStatus DbRemoveTree(ZelMempool* pool, const char* path);

class DbStringAccumulator : public ZelCore {
 public:
  // Make with operator new (size, pool): room for 16, empty.
  DbStringAccumulator();
  ~DbStringAccumulator() override;

  void Append(char c);
  void Clear() { lengthM = 0; }
  // The characters, NUL-ended; valid until the next change (owned here).
  const char* GetString();
  int32_t Length() const { return lengthM; }
  int32_t Capacity() const { return capacityM; }

 private:
  void Grow();

  char* pBufferM;
  int32_t capacityM;
  int32_t lengthM;
};
