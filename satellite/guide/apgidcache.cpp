#include "satellite/guide/apgidcache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/cache/dbjob.h"
#include "db/cache/dbwatchtable.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbunloader.h"
#include "db/schema/dbapgcategorysystem.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbstation.h"
#include "mfs/fslock.h"
#include "mfs/nmscan.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zelarray.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"
#include "satellite/guide/apgchannelcache.h"

namespace {

const char kIdent[] = "ApgIdInfoCache";
const char kAuditIdent[] = "AuditCache";

constexpr uint8_t kBitValid = 0x01;

uint8_t MakeBits(int32_t valid, int32_t state, uint8_t typeIndex) {
  return static_cast<uint8_t>((valid ? kBitValid : 0) | ((state & 3) << 1) | (typeIndex << 3));
}
int32_t StateOf(uint8_t bits) { return (bits >> 1) & 3; }
uint8_t TypeIndexOf(uint8_t bits) { return bits >> 3; }

const uint16_t kTypeTable[] = {0, 76, 79, 80, 78, 81, 77, 82, 92, 4, 24, 87, 88, 96, 8, 3, 43, 7, 42, 5, 6};
constexpr uint8_t kTypeCount = sizeof(kTypeTable) / sizeof(kTypeTable[0]);

bool Transient(ZelStatus s) { return s == 0x21001 || s == 0x21005 || s == 0x10001; }

}  // namespace

uint8_t ApgIdInfoCache::TypeIndex(uint16_t typeCode) {
  for (uint8_t i = 1; i < kTypeCount; i++)
    if (kTypeTable[i] == typeCode) return i;
  return 0;
}

uint16_t ApgIdInfoCache::TypeCodeAt(uint8_t index) { return index < kTypeCount ? kTypeTable[index] : 0; }

ApgIdInfoCache::ApgIdInfoCache(ZelMempool* pool, int32_t allocOwner, uint32_t idSlots, int32_t sourceIdBuckets,
                               uint32_t seriesSlots, int32_t channelCacheBuckets)
    : pPoolM(pool),
      nOwnerM(DbWatchTable()->NewOwnerId()),
      idsM(pool, allocOwner, sizeof(uint32_t), idSlots, &HashId, idSlots),
      fsidsM(pool, allocOwner, sizeof(uint32_t), idSlots, &HashId, idSlots),
      versionsM(pool, allocOwner, sizeof(uint8_t), idSlots, &HashId, idSlots),
      bitsM(pool, allocOwner, sizeof(uint8_t), idSlots, &HashId, idSlots),
      sourceIdsM(pool, sourceIdBuckets, 0, allocOwner),
      seriesM(pool, allocOwner, sizeof(SeriesIdEntry), seriesSlots, &HashSeries, seriesSlots) {
  channelCacheM = new (pool) ApgChannelCache(pool, allocOwner, this, channelCacheBuckets, 1);
  Watch();
}

ApgIdInfoCache::~ApgIdInfoCache() {
  DbWatchTable()->Unwatch(nOwnerM, 0);
  channelCacheM = nullptr;
  DbWatchTable()->FreeOwnerId(nOwnerM);
}

ZelStatus ApgIdInfoCache::Watch() { return DbWatchTable()->Watch(nOwnerM, 0); }

ZelStatus ApgIdInfoCache::CheckWatch() { return DbWatchTable()->CheckWatch(nOwnerM, 0); }

ZelStatus ApgIdInfoCache::CheckAndRenewWatch() {
  if (CheckWatch() == kZelOk) return kZelOk;
  ZelLog(0, priinfo, kIdent, "Watch Broken!! Clearing ApgIdInfoCache tables!!");
  Clear();
  // The file system may refuse watches for a while; the writer must go on,
  // so after a few tries this pass gives up and the next one tries again.
  for (int32_t i = 0; i < watchTriesM; i++) {
    DbWatchTable()->Unwatch(nOwnerM, 0);
    if (Watch() == kZelOk) return kZelOk;
    ZelLog(0, prierr, kIdent, "*** Could not make new watch!! ***");
    if (i + 1 < watchTriesM && watchPauseMsM > 0) ZelSleepTicks((watchPauseMsM * 60 + 999) / 1000);
  }
  return kZelOk;
}

void ApgIdInfoCache::Clear() {
  ZelSpinLock::Lock(&lockIdsM);
  ZelSpinLock::Lock(&lockSourceIdsM);
  ZelSpinLock::Lock(&lockSeriesM);
  idsM.Clear();
  fsidsM.Clear();
  versionsM.Clear();
  bitsM.Clear();
  sourceIdsM.RemoveAll();
  seriesM.Clear();
  ZelSpinLock::Unlock(&lockSeriesM);
  ZelSpinLock::Unlock(&lockSourceIdsM);
  ZelSpinLock::Unlock(&lockIdsM);
}

// --------------------------------------------------------------- by ApgId

void ApgIdInfoCache::StoreLocked(uint32_t slot, uint32_t id, uint32_t objectId, uint8_t version, uint8_t bits) {
  *idsM.Slot(slot) = id;
  *fsidsM.Slot(slot) = objectId;
  *versionsM.Slot(slot) = version;
  *bitsM.Slot(slot) = bits;
}

void ApgIdInfoCache::NoteLocked(uint32_t id, uint8_t version, int32_t state) {
  uint32_t slot = IdSlot(id, idsM.SlotCount());
  bool present = *idsM.Slot(slot) == id;
  uint32_t objectId = present ? *fsidsM.Slot(slot) : 0;
  uint8_t type = present ? TypeIndexOf(*bitsM.Slot(slot)) : 0;
  StoreLocked(slot, id, objectId, version, MakeBits(1, state, type));
}

void ApgIdInfoCache::NoteVersion(uint32_t id, uint8_t version) {
  ZelSpinGuard g(&lockIdsM);
  NoteLocked(id, version, kStateNoted);
}

void ApgIdInfoCache::NoteComplete(uint32_t id, uint8_t version) {
  ZelSpinGuard g(&lockIdsM);
  NoteLocked(id, version, kStateComplete);
}

ZelStatus ApgIdInfoCache::Lookup(uint32_t id, uint8_t* version, int32_t* state) {
  ZelSpinGuard g(&lockIdsM);
  uint32_t slot = IdSlot(id, idsM.SlotCount());
  if (id == 0 || *idsM.Slot(slot) != id || !(*bitsM.Slot(slot) & kBitValid)) return errApgIdNotCached;
  *version = *versionsM.Slot(slot);
  *state = StateOf(*bitsM.Slot(slot));
  return kZelOk;
}

void ApgIdInfoCache::Remember(uint32_t id, uint16_t typeCode, uint32_t objectId, int32_t state) {
  ZelSpinGuard g(&lockIdsM);
  uint32_t slot = IdSlot(id, idsM.SlotCount());
  bool present = *idsM.Slot(slot) == id;
  uint8_t version = present ? *versionsM.Slot(slot) : 0;
  int32_t valid = present ? (*bitsM.Slot(slot) & kBitValid) : 0;
  StoreLocked(slot, id, objectId, version, MakeBits(valid, state, TypeIndex(typeCode)));
}

ZelStatus ApgIdInfoCache::FindFsid(uint32_t id, uint16_t typeCode, int32_t diskFallback, uint32_t* objectId,
                                   int32_t* state) {
  *state = 0;
  ZelStatus status = errApgIdNotCached;
  {
    ZelSpinGuard g(&lockIdsM);
    uint32_t slot = IdSlot(id, idsM.SlotCount());
    if (id != 0 && *idsM.Slot(slot) == id && *fsidsM.Slot(slot) != 0) {
      uint8_t bits = *bitsM.Slot(slot);
      if (typeCode == 0 || TypeCodeAt(TypeIndexOf(bits)) == typeCode) {
        *objectId = *fsidsM.Slot(slot);
        *state = StateOf(bits);
        status = kZelOk;
      } else {
        StoreLocked(slot, 0, 0, 0, 0);
      }
    }
  }
  if (status == errApgIdNotCached && diskFallback) return FindFsidOnDisk(id, typeCode, objectId, state);
  return status;
}

void ApgIdInfoCache::Forget(uint32_t id, int32_t remove) {
  ZelSpinGuard g(&lockIdsM);
  uint32_t slot = IdSlot(id, idsM.SlotCount());
  if (id == 0 || *idsM.Slot(slot) != id) return;
  if (remove) {
    StoreLocked(slot, 0, 0, 0, 0);
  } else {
    StoreLocked(slot, id, 0, *versionsM.Slot(slot), MakeBits(*bitsM.Slot(slot) & kBitValid, 0, 0));
  }
}

// --------------------------------------------------------------- source ids

void ApgIdInfoCache::AddSourceId(uint16_t sourceId, uint32_t objectId) {
  ZelSpinGuard g(&lockSourceIdsM);
  sourceIdsM.RemoveKey(sourceId);
  sourceIdsM.Store(sourceId, objectId);
}

ZelStatus ApgIdInfoCache::FindSourceId(uint16_t sourceId, int32_t diskFallback, uint32_t* objectId) {
  uint32_t found = 0;
  int32_t held;
  {
    ZelSpinGuard g(&lockSourceIdsM);
    held = sourceIdsM.LookupValue(sourceId, &found);
  }
  if (held) {
    *objectId = found;
    return kZelOk;
  }
  if (!diskFallback) return errApgIdNotCached;
  DiskEntry e;
  ZelStatus s = FindSourceIdOnDisk(sourceId, &e);
  *objectId = e.objectId;
  return s;
}

void ApgIdInfoCache::RemoveSourceId(uint16_t sourceId) {
  ZelSpinGuard g(&lockSourceIdsM);
  sourceIdsM.RemoveKey(sourceId);
}

// --------------------------------------------------------------- series

ZelStatus ApgIdInfoCache::ParseTmsId(const char* tmsId, uint32_t* seriesId) {
  *seriesId = 0;
  uint32_t kind = 0;
  if (tmsId && strncmp(tmsId, "SH", 2) == 0) kind = 1;
  if (tmsId && strncmp(tmsId, "MV", 2) == 0) kind = 2;
  if (tmsId && strncmp(tmsId, "SP", 2) == 0) kind = 3;
  if (kind == 0) {
    ZelLog(0, prierr, kIdent, "Unknown TMSID format: %s", tmsId ? tmsId : "(null)");
    return errApgBadTmsId;
  }
  uint32_t number = 0;
  for (int32_t i = 2; i < 8 && tmsId[i] >= '0' && tmsId[i] <= '9'; i++) number = number * 10 + (tmsId[i] - '0');
  *seriesId = (number << 8) | (kind << 5);
  return kZelOk;
}

void ApgIdInfoCache::AddSeries(uint32_t seriesId, uint32_t objectId) {
  uint32_t kind = (seriesId >> 5) & 7;
  if (kind != 1 && kind != 2) return;
  ZelSpinGuard g(&lockSeriesM);
  *seriesM.Lookup(seriesId) = SeriesIdEntry{objectId, seriesId};
}

ZelStatus ApgIdInfoCache::FindSeries(uint32_t seriesId, uint32_t* objectId) {
  ZelSpinGuard g(&lockSeriesM);
  SeriesIdEntry* e = seriesM.Lookup(seriesId);
  if (seriesId == 0 || e->seriesId != seriesId) return errApgIdNotCached;
  *objectId = e->objectId;
  return kZelOk;
}

void ApgIdInfoCache::ForgetSeries(uint32_t seriesId) {
  ZelSpinGuard g(&lockSeriesM);
  SeriesIdEntry* e = seriesM.Lookup(seriesId);
  if (e->seriesId == seriesId) *e = SeriesIdEntry{0, 0};
}

// --------------------------------------------------------------- on disk

void ApgIdInfoCache::ServerIdName(char* out, size_t size, uint32_t id, uint16_t typeCode) {
  if (typeCode == 4) {
    snprintf(out, size, "ASeries%ld", static_cast<long>(id));
  } else if (typeCode == 5) {
    snprintf(out, size, "AStation%ld", static_cast<long>(id));
  } else {
    snprintf(out, size, "A%08lx", static_cast<unsigned long>(id));
  }
}

ZelStatus ApgIdInfoCache::ParseServerName(const char* name, size_t* serverIdLen, DiskEntry* out) {
  const char* colons[3] = {nullptr, nullptr, nullptr};  // last, second last, third last
  int32_t found = 0;
  for (const char* p = name + strlen(name); p > name && found < 3;) {
    --p;
    if (*p == ':') colons[found++] = p;
  }
  if (found < 3) return 1;
  out->state = colons[0][1] == '1' ? kStateIncomplete : kStateComplete;
  out->version = atoi(colons[1] + 1);
  out->versionValid = out->version >= 0;
  out->typeCode = static_cast<uint16_t>(atoi(colons[2] + 1));
  *serverIdLen = static_cast<size_t>(colons[2] - name);
  return kZelOk;
}

ZelStatus ApgIdInfoCache::FindOnDisk(const char* serverId, DiskEntry* out) {
  DbTxnGuard guard;
  ZelStatus status = errNmNameNotFound;
  bool matched = false;
  {
    std::string prefix = std::string(serverId) + ":";
    NmPrefixScan scan(pPoolM, "/Server", prefix.c_str());
    for (; scan.FValid(); scan.Next()) {
      size_t len = 0;
      DiskEntry e;
      if (ParseServerName(scan.GetName(), &len, &e) != kZelOk) {
        status = 1;
        break;
      }
      if (len != strlen(serverId) || strncmp(scan.GetName(), serverId, len) != 0) continue;
      e.objectId = scan.GetFsId();
      *out = e;
      matched = true;
      status = kZelOk;
      break;
    }
    if (!matched && status != 1 && scan.Error() != kZelOk) status = scan.Error();
  }
  if (matched && DbWatchTable()->FMarked(out->objectId)) {
    ZelStatus m = DbMarkRubbish(pPoolM, out->objectId);
    status = m != kZelOk ? m : errNmNameNotFound;
  }
  return guard.End(status);
}

ZelStatus ApgIdInfoCache::LookupOnDisk(uint32_t id, uint16_t typeCode, int32_t* version, int32_t* state,
                                       bool* absent) {
  *version = 0;
  if (absent) *absent = false;
  char name[32];
  ServerIdName(name, sizeof name, id, 0);
  DiskEntry e;
  ZelStatus s = FindOnDisk(name, &e);
  if (s == errNmNameNotFound) {
    if (absent) *absent = true;
    return errApgIdNotCached;
  }
  if (s != kZelOk) return s;
  if (e.objectId != 0 && e.typeCode != 0) {
    if (typeCode != 0 && typeCode != e.typeCode) {
      ZelStatus r = Rubbish(id, e.objectId);
      return r != kZelOk ? r : errApgIdNotCached;
    }
    Remember(id, e.typeCode, e.objectId, e.state);
  }
  if (!e.versionValid) return errApgIdNotCached;
  *version = e.version;
  *state = e.state;
  return kZelOk;
}

ZelStatus ApgIdInfoCache::FindFsidOnDisk(uint32_t id, uint16_t typeCode, uint32_t* objectId, int32_t* state) {
  *state = 0;
  char name[32];
  ServerIdName(name, sizeof name, id, typeCode);
  DiskEntry e;
  ZelStatus s = FindOnDisk(name, &e);
  if (s == errNmNameNotFound) return errApgIdNotCached;
  if (s != kZelOk) return s;
  if (typeCode != 0 && typeCode != e.typeCode) {
    ZelStatus r = Rubbish(id, e.objectId);
    return r != kZelOk ? r : errApgIdNotCached;
  }
  Remember(id, typeCode, e.objectId, e.state);
  *objectId = e.objectId;
  *state = e.state;
  return kZelOk;
}

ZelStatus ApgIdInfoCache::FindSourceIdOnDisk(uint16_t sourceId, DiskEntry* out) {
  char name[32];
  ServerIdName(name, sizeof name, sourceId, 5);
  ZelStatus s = FindOnDisk(name, out);
  if (s == errNmNameNotFound) return errApgIdNotCached;
  if (s != kZelOk) return s;
  if (out->typeCode != 5) {
    ZelLog(0, prierr, kIdent, "Cache Mismatch on Disk: srcId %d fsid %ld, expect type %d got %d", sourceId,
           static_cast<long>(out->objectId), 5, out->typeCode);
    out->objectId = 0;
    return errApgCacheTypeMismatch;
  }
  if (out->state == kStateComplete) AddSourceId(sourceId, out->objectId);
  return kZelOk;
}

// --------------------------------------------------------------- rubbish

ZelStatus ApgIdInfoCache::Rubbish(uint32_t id, uint32_t objectId) {
  Forget(id, 1);
  DbTxnGuard guard;
  ZelStatus s;
  {
    // The object's handle must be gone before the guard commits.
    ref<DbObject> o;
    s = DbDatabase::OpenPrimaryObject(pPoolM, objectId, &o);
    if (s == kZelOk) {
      ZelLog(0, priinfo, kIdent, "APG is Rubbishing id %ld at fsid %ld of dbtype %d", static_cast<long>(id),
             static_cast<long>(objectId), o->GetType());
      o->SetBit(kDbAttrBits, 0, true);
    }
  }
  return guard.End(s);
}

ZelStatus ApgIdInfoCache::RubbishById(uint32_t id) {
  uint32_t objectId = 0;
  int32_t state = 0;
  ZelStatus s = FindFsid(id, 0, 1, &objectId, &state);
  if (s == kZelOk) return Rubbish(id, objectId);
  if (s == errApgIdNotCached) return kZelOk;
  return s;
}

ZelStatus ApgIdInfoCache::RubbishRange(uint32_t low, uint32_t high) {
  if (high < low) return kZelOk;
  char start[32];
  ServerIdName(start, sizeof start, low, 0);
  std::string resume = start;  // the next batch starts here
  std::string last;            // the last name a committed batch handled
  rubbishBatchesM = 0;
  for (;;) {
    TmTransaction trans;
    ZelStatus status = kZelOk;
    bool done = false;
    std::string handled = last;
    {
      // Each batch counts its own entries and resumes after the last name
      // the previous one handled: the names stay while the collector has
      // not yet removed the rubbish, so starting over at low would see
      // them again.
      NmScan scan(pPoolM, "/Server", resume.c_str());
      int32_t count = 0;
      for (; scan.FValid(); scan.Next()) {
        const char* name = scan.GetName();
        if (!last.empty() && strcmp(name, last.c_str()) <= 0) continue;
        char* end = nullptr;
        if (name[0] != 'A' || !isxdigit(static_cast<unsigned char>(name[1]))) {
          done = true;
          break;
        }
        unsigned long n = strtoul(name + 1, &end, 16);
        if (n > high) {
          done = true;
          break;
        }
        handled = name;
        if (n >= low) {
          ZelStatus r = Rubbish(static_cast<uint32_t>(n), scan.GetFsId());
          if (r != kZelOk) status = r;
          if (++count >= kRubbishBatch) break;
        }
      }
      if (!scan.FValid() && !done) done = true;
      if (status == kZelOk) status = scan.Error();
    }
    ZelStatus commit = TmTransaction::CommitOrAbort(&trans, status);
    if (Transient(commit)) {
      TmRetryBackoff();
      continue;
    }
    rubbishBatchesM++;
    last = handled;
    resume = handled.empty() ? resume : handled;
    if (done || commit != kZelOk) return commit;
  }
}

// --------------------------------------------------------------- stubs

ZelStatus ApgIdInfoCache::CreateStub(const char* serverId, uint16_t typeCode, DbObjId* out) {
  ref<DbCached> object;
  ZelStatus s;
  if (typeCode == DbProgram::kTypeCode) {
    ref<DbProgram> p;
    s = DbProgram::New(ref<ZelString>(new (pPoolM) ZelString("To Be Announced")).get(), &p);
    object = p.get();
  } else if (typeCode == DbStation::kTypeCode) {
    ref<ZelString> w = new (pPoolM) ZelString("WWWWww");
    ref<DbStation> st;
    s = DbStation::New(w.get(), w.get(), &st);
    object = st.get();
  } else if (typeCode == DbApgCategorySystem::kTypeCode) {
    ref<DbApgCategorySystem> c;
    s = DbApgCategorySystem::New(ref<ZelString>(new (pPoolM) ZelString("Misc.")).get(), &c);
    object = c.get();
  } else {
    return 1;
  }
  if (s != kZelOk) return s;
  ref<ZelString> id = new (pPoolM) ZelString(serverId);
  if (typeCode == DbProgram::kTypeCode) static_cast<DbProgram*>(object.get())->SetServerId(id.get());
  if (typeCode == DbStation::kTypeCode) static_cast<DbStation*>(object.get())->SetServerId(id.get());
  if (typeCode == DbApgCategorySystem::kTypeCode)
    static_cast<DbApgCategorySystem*>(object.get())->SetServerId(id.get());
  *out = object->GetObjectRef();
  object->SetBitsFlag1(1);
  s = DbJobSaveObject(object.get());
  if (typeCode == DbStation::kTypeCode)
    ZelLog(0, priinfo, kIdent, "!! Created Stub Station %s at fsid %ld !!", serverId,
           static_cast<long>(out->idFile));
  return s;
}

// --------------------------------------------------------------- audit

int32_t ApgIdInfoCache::AuditCache(const ZelArray* ids) {
  ZelSpinLock::Lock(&lockIdsM);
  ZelSpinLock::Lock(&lockSourceIdsM);
  ZelSpinLock::Lock(&lockSeriesM);
  ZelLog(0, priinfo, kAuditIdent, "Beginning cache auditing");
  int32_t passed = 1;
  for (uint32_t slot = 0; slot < idsM.SlotCount(); slot++) {
    uint32_t id = *idsM.Slot(slot);
    if (id == 0) continue;
    uint32_t objectId = *fsidsM.Slot(slot);
    uint8_t version = *versionsM.Slot(slot);
    uint8_t bits = *bitsM.Slot(slot);
    int32_t state = StateOf(bits);
    uint16_t type = TypeCodeAt(TypeIndexOf(bits));
    char name[32];
    ServerIdName(name, sizeof name, id, type);
    ZelLog(0, priinfo, kAuditIdent, "Checking %s on disk", name);
    DiskEntry e;
    ZelStatus s = DbRetryJob(pPoolM, [&]() { return FindOnDisk(name, &e); });
    if (s != kZelOk) {
      if (state != kStateNoted) {
        ZelLog(0, priinfo, kAuditIdent, "Could not find cached ApgId %ld on disk", static_cast<long>(id));
        passed = 0;
      }
      continue;
    }
    bool queued = ids && ids->Contains(id);
    if (state != e.state && !(queued && state == kStateIncomplete)) {
      ZelLog(0, prierr, kAuditIdent, "Completeness state on %ld is %d in cache, %d on disk", static_cast<long>(id),
             state, e.state);
      passed = 0;
    }
    if (objectId != 0 && objectId != e.objectId) {
      ZelLog(0, prierr, kAuditIdent, "FsId on %ld is %ld in cache, %ld on disk", static_cast<long>(id),
             static_cast<long>(objectId), static_cast<long>(e.objectId));
      passed = 0;
    }
    if (objectId != 0 && type != e.typeCode) {
      ZelLog(0, prierr, kAuditIdent, "Type on %ld is %d in cache, %d on disk", static_cast<long>(id), type,
             e.typeCode);
      passed = 0;
    }
    if ((bits & kBitValid) && e.versionValid && state == kStateComplete && version != e.version) {
      ZelLog(0, prierr, kAuditIdent, "Version %d for %ld marked complete in cache doesn't match %d on disk", version,
             static_cast<long>(id), e.version);
      passed = 0;
    }
  }
  if (passed) {
    ZelLog(0, priinfo, kAuditIdent, "AuditCache() passed");
  } else {
    ZelLog(0, prierr, kAuditIdent, "AuditCache() failed");
  }
  ZelSpinLock::Unlock(&lockSeriesM);
  ZelSpinLock::Unlock(&lockSourceIdsM);
  ZelSpinLock::Unlock(&lockIdsM);
  return passed;
}
