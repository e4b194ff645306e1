// Showcase index lookups: each walks its index from a key, seeking on from
// every entry it passes over.
#include "db/query/dbshowcaseindex.h"

#include <cstring>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/core/dbindexreader.h"
#include "runtime/zelarray.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

namespace {

// An identifier entry has 64 bytes: the identifier in 0 to 47, the expiry day and seconds at 48
// and 52, the object reference at 56 and 60.
constexpr int32_t kIdentBytes = 48;
// A clip entry holds the object id at 0, the expiry at 4 and 8, and the clip identifier from 12
// on: 12 + 52 = 64.
constexpr int32_t kClipBytes = 52;

using IndexGetter = void (DbCacheManager::*)(ref<DbIndexReader>*);

// Null when there is no cache manager or the getter sets no reader, so callers test the result
// before seeking.
ref<DbIndexReader> Index(IndexGetter get) {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbIndexReader> index;
  if (manager) (manager.get()->*get)(&index);
  return index;
}

// The entry's day and seconds (big-endian at offset) against now.
bool FUnexpired(const uint8_t* entry, int32_t offset, const ZelTime& now) {
  ZelTime expiry;
  expiry.FromDaySeconds(static_cast<int32_t>(ZelGetBe32(entry + offset)),
                        static_cast<int32_t>(ZelGetBe32(entry + offset + 4)));
  // An expiry equal to now already counts as passed.
  return expiry > now;
}

ZelTime Now() {
  ZelTime now;
  now.SetNow();
  return now;
}

}  // namespace

ZelStatus DbFindShowcaseByIdent(ZelMempool*, const ZelString* ident, DbObjId* out) {
  *out = DbNullObjId;
  if (!ident) return kZelOk;
  const char* text = ident->Utf8();
  size_t length = strlen(text);
  if (length == 0 || length > kIdentBytes) return kZelOk;
  ref<DbIndexReader> index = Index(&DbCacheManager::GetShowcaseIdentIndex);
  if (!index) return errDbNotFound;
  uint8_t cursor[64] = {};
  // Seek answers entries after its key, so the cursor must sort before the wanted entry. A
  // 48-character identifier is cut to 47 and a zero byte for that reason.
  memcpy(cursor, text, length < kIdentBytes ? length : kIdentBytes - 1);
  ZelTime now = Now();
  for (;;) {
    uint8_t entry[64];
    // The end of the index leaves the loop here too, with Seek's own status and out still null.
    if (ZelStatus status = index->Seek(cursor, entry, nullptr)) return status;
    // An identifier of 48 characters fills its field without a terminator, hence strnlen.
    bool same = strnlen(reinterpret_cast<const char*>(entry), kIdentBytes) == length &&
                memcmp(entry, text, length) == 0;
    if (same && FUnexpired(entry, kIdentBytes, now)) {
      *out = DbObjId{ZelGetBe32(entry + 56), static_cast<int32_t>(ZelGetBe32(entry + 60))};
      return kZelOk;
    }
    // The whole entry becomes the key, so the next seek moves past it.
    memcpy(cursor, entry, sizeof cursor);
  }
}

int32_t DbFShowcaseProgramIndexNotEmpty() {
  ref<DbIndexReader> index = Index(&DbCacheManager::GetShowcaseProgramIndex);
  uint32_t count = 0;
  return index && index->Count(&count) == kZelOk && count > 0;
}

int32_t DbFProgramHasShowcase(uint32_t programId) {
  ref<DbIndexReader> index = Index(&DbCacheManager::GetShowcaseProgramIndex);
  if (!index) return 0;
  int32_t day = 0;
  int32_t seconds = 0;
  Now().ToDaySeconds(&day, &seconds);
  // The key starts at the current day and second, so the program's entries that expired earlier
  // are never read.
  uint8_t cursor[16] = {};
  ZelPutBe32(cursor, programId);
  ZelPutBe32(cursor + 4, static_cast<uint32_t>(day));
  ZelPutBe32(cursor + 8, static_cast<uint32_t>(seconds));
  for (;;) {
    uint8_t entry[16];
    // Entries sort by program id first, so another id means that the program has no more. A failed
    // seek also answers 0.
    if (index->Seek(cursor, entry, nullptr) != kZelOk || ZelGetBe32(entry) != programId) return 0;
    if (ZelGetBe32(entry + 12) == 1) return 1;
    memcpy(cursor, entry, sizeof cursor);
  }
}

ZelStatus DbGetShowcaseClipIdents(ZelMempool* pool, uint32_t objectId, ZelCoreArray* out) {
  out->Remove(0, out->Count());
  ref<DbIndexReader> index = Index(&DbCacheManager::GetShowcaseClipIndex);
  if (!index) return kZelOk;
  uint8_t cursor[64] = {};
  ZelPutBe32(cursor, objectId);
  ZelTime now = Now();
  for (;;) {
    uint8_t entry[64];
    ZelStatus status = index->Seek(cursor, entry, nullptr);
    if (status == errDbNotFound) return kZelOk;
    // Identifiers appended before a failure stay in out.
    if (status != kZelOk) return status;
    if (ZelGetBe32(entry) != objectId) return kZelOk;
    if (FUnexpired(entry, 4, now)) {
      const char* clip = reinterpret_cast<const char*>(entry + 12);
      // A clip identifier may fill all 52 bytes without a terminator, so its length is bounded.
      ref<ZelString> s = new (pool) ZelString(clip, static_cast<int32_t>(strnlen(clip, kClipBytes)));
      out->Append(s.get());
    }
    memcpy(cursor, entry, sizeof cursor);
  }
}
