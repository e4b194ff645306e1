// Identifier lookups: walk the index from the key and open each candidate.
#include "db/query/dbtmslookup.h"

#include <cstdio>
#include <cstring>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbindexreader.h"
#include "db/core/dbobject.h"
#include "db/core/dbschema.h"
#include "db/core/dbtmskey.h"
#include "runtime/zelarray.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

constexpr uint32_t kRelatedMask = 0x7FFFFF;  // bits 22..0: an empty slot when 0
constexpr uint32_t kUnpack = 978655;         // inverse of 544031 modulo 2^20

// Compares bytes 0 to 2 and 4 to 11 and skips byte 3, so entries that differ from the key only
// there, or in the object id held in bytes 12 to 15, still match.
bool FSameIdentifier(const uint8_t* a, const uint8_t* b) {
  return memcmp(a, b, 3) == 0 && memcmp(a + 4, b + 4, 8) == 0;
}

// Whether the primary object exists and is not marked deleted.
bool FLive(uint32_t fsid) {
  // Each candidate is checked in its own read-only transaction. Any failure to open the object
  // counts as not live, so an index entry whose object is gone is passed over instead of ending
  // the search.
  DbReadOnlyTxnGuard guard;
  ref<DbObject> object;
  if (DbDatabase::OpenPrimaryObject(ZelThread::CurrentPool(), fsid, &object) != kZelOk) return false;
  return !object->GetBit(kDbAttrBits, 0);
}

// Several entries can carry one identifier, so this steps through them until one leads to a live
// object. The output is set to the null id first and stays so on every failure.
ZelStatus FindByKey(const DbTmsKey& key, DbObjId* out) {
  *out = DbNullObjId;
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbIndexReader> index;
  if (manager) manager->GetTmsIndex(&index);
  if (!index) return errDbNotFound;
  uint8_t cursor[16];
  memcpy(cursor, key.Bytes(), sizeof cursor);
  for (;;) {
    uint8_t entry[16];
    if (ZelStatus status = index->Seek(cursor, entry, nullptr)) return status;
    if (!FSameIdentifier(entry, key.Bytes())) return errDbNotFound;
    uint32_t fsid = ZelGetBe32(entry + 12);
    if (FLive(fsid)) {
      *out = DbObjId{fsid, -1};
      return kZelOk;
    }
    // The entry just rejected becomes the next cursor. The loop relies on Seek to move past it,
    // and ends at the first entry with another identifier or at Seek's own error.
    memcpy(cursor, entry, sizeof cursor);
  }
}

// Each related word of the program's entries, in entry order and within an
// entry last, third, second.
ZelStatus CollectRelated(uint32_t packed, ZelArray* words) {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbIndexReader> index;
  if (manager) manager->GetCorrelationIndex(&index);
  if (!index) return errDbNotFound;
  uint8_t cursor[16] = {};
  ZelPutBe32(cursor, packed);
  for (;;) {
    uint8_t entry[16];
    ZelStatus status = index->Seek(cursor, entry, nullptr);
    // Running off the index and reaching another program's entries both mean the end. Only an
    // empty collection is then reported as not found; other errors are returned as they are.
    if (status == errDbNotFound || (status == kZelOk && ZelGetBe32(entry) != packed)) {
      return words->Count() > 0 ? ZelStatus{kZelOk} : ZelStatus{errDbNotFound};
    }
    if (status != kZelOk) return status;
    for (int32_t slot = 3; slot >= 1; slot--) {
      uint32_t word = ZelGetBe32(entry + 4 * slot);
      // The test ignores bits 23 and up, so a slot with only its high byte set still counts as
      // empty.
      if (word & kRelatedMask) words->Append(word);
    }
    memcpy(cursor, entry, sizeof cursor);
  }
}

}  // namespace

ZelStatus DbSimpleQuery::FindProgramByTmsId(const char* id, int32_t series, DbObjId* out) {
  DbTmsKey key;
  key.Parse(id, 0, static_cast<uint8_t>(series ? 1 : 0));
  return FindByKey(key, out);
}

ZelStatus DbSimpleQuery::FindProgramByTmsParts(char letter1, char letter2, uint32_t numberHigh, uint32_t numberLow,
                                               int32_t series, DbObjId* out) {
  DbTmsKey key;
  key.Init(letter1, letter2, numberHigh, numberLow, static_cast<uint8_t>(series ? 1 : 0), 0);
  return FindByKey(key, out);
}

void DbUnpackTmsId(uint32_t packed, char out[9]) {
  static const char* const kKinds[] = {"SH", "EP", "SP", "MV"};
  uint32_t kind = packed >> 20 & 7;
  const char* letters = kind >= 2 && kind <= 5 ? kKinds[kind - 2] : "??";
  // Multiplying by the inverse modulo 2^20 undoes the packing: low bits 544031 give 1, so with
  // kind 3 the text is "EP000001". A 20-bit result can reach 1048575, and the remainder keeps it
  // to six digits, which with two letters and the terminator fill the nine bytes.
  uint32_t n = static_cast<uint32_t>((uint64_t{packed & 0xFFFFF} * kUnpack) & 0xFFFFF) % 1000000;
  snprintf(out, 9, "%s%06u", letters, n);
}

ZelStatus DbGetCorrelatedProgramIds(ZelMempool* pool, const ZelString* id, ZelCoreArray* ids, ZelArray* values) {
  if (!id || id->Length() < 8) return errDbNotFound;
  uint32_t packed[2] = {0, 0};
  const char* text = id->Utf8();
  if (DbTmsHashKey(packed, text) == text) return errDbNotFound;
  ZelArray words(pool, kOwnerDatabase);
  if (ZelStatus status = CollectRelated(packed[0], &words)) return status;
  // The caller's arrays are emptied only once the collection has succeeded, so an earlier error
  // return leaves their contents alone.
  ids->Remove(0, ids->Count());
  values->Remove(0, values->Count());
  // Going backwards also reverses the slot order within an entry, so its words come out second,
  // third, last. Both arrays are appended to together, which keeps each identifier and its value
  // at the same index.
  for (int32_t i = words.Count() - 1; i >= 0; i--) {
    char related[9];
    DbUnpackTmsId(words.Get(i), related);
    ref<ZelString> s = new (pool) ZelString(related);
    ids->Append(s.get());
    values->Append(words.Get(i) >> 24);
  }
  return kZelOk;
}
