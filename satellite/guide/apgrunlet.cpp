/*
 * Collects the database records built for one guide object into a clump and passes clumps through
 * a bounded queue to the thread that stores them. NewItem makes a clump and sets its id, version
 * and type. RefForGuideId and AddRecord then fill it, and AddItem queues it unless a record was
 * refused. References that cannot be resolved yet are numbers with idFile 0, whose range tells the
 * two reference lists and the same-clump handles apart. One spin lock guards the queue, with a
 * semaphore for each side's wait, and Put notes ids in the id cache under that lock.
 */
#include "satellite/guide/apgrunlet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "db/cache/dbcached.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbtypelayout.h"
#include "runtime/spinlock.h"
#include "runtime/zelarray.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"
#include "runtime/zelstring.h"
#include "satellite/guide/apgcam.h"
#include "satellite/guide/evalcontext.h"
#include "satellite/guide/objchannel.h"
#include "satellite/guide/objsmall.h"

namespace {
const char kIdent[] = "ApgRunlet";
constexpr uint8_t kTypeSchedule = 0x90;
constexpr uint8_t kTypeVendor = 0x94;
}  // namespace

// ---------------------------------------------------------------- ApgClump

ApgClump::ApgClump(int32_t kind) : kindM(kind) {}

ApgClump::~ApgClump() = default;

// The id goes into a list parallel to the objects, so both must grow together for GetObjectId to
// pair them by index. The version is stamped only on types that have server id fields, and a
// refused object is left untouched.
ZelStatus ApgClump::AddObject(DbCached* object, uint32_t id, int32_t version) {
  if (Registered() >= kMaxObjects) return errApgClumpFull;
  DbFieldIndex sid = 0, sv = 0, un = 0;
  if (object->GetServerIdFields(&sid, &sv, &un) == kZelOk) object->SetIntAt(sv, version);
  objectsM.push_back(object);
  idsM.push_back(id);
  return kZelOk;
}

ZelStatus ApgClump::AddSpecial(DbCached* object, uint32_t id, int32_t version) {
  if (Registered() >= kMaxObjects) return errApgClumpFull;
  (void)version;  // a line-up channel's ServerVersion is its channel object id
  specialsM.push_back(object);
  specialIdsM.push_back(id);
  return kZelOk;
}

// Children do not count towards Registered(), but none is taken once 30 objects and specials are
// held. The parent is kept as a plain pointer, so something else must keep it alive.
ZelStatus ApgClump::AddSubobject(DbCached* child, DbCached* parent) {
  if (Registered() >= kMaxObjects) return errApgClumpFull;
  childrenM.push_back(child);
  parentsM.push_back(parent);
  return kZelOk;
}

// Placeholders count from 1 because 0 means no reference: the third entry is 3 in space 0 and
// 0x10003 in space 1. The search matches by id alone, so a repeated id keeps the type it was first
// listed with.
int32_t ApgClump::AddOutgoingRef(uint32_t id, uint16_t type, int32_t space, DbObjId* placeholder) {
  ApgPoolList<Ref>& refs = refsM[space & 1];
  int32_t base = (space & 1) ? kSpace1Base : 0;
  for (size_t i = 0; i < refs.size(); i++) {
    if (refs[i].id == id) {
      *placeholder = DbObjId{0, base + static_cast<int32_t>(i) + 1};
      return 1;
    }
  }
  // The cap keeps the highest number at 0xFFFE, inside the range SpaceOf accepts. A full list also
  // returns 0, as a new entry does, so callers must look at the placeholder to tell the two apart.
  if (refs.size() >= 0xFFFE) {
    *placeholder = DbNullObjId;
    return 0;
  }
  refs.push_back(Ref{id, type});
  *placeholder = DbObjId{0, base + static_cast<int32_t>(refs.size())};
  return 0;
}

// For example, 5 is in space 0 and 0x10005 in space 1, while 0, 0x10000 and the same-clump handles
// from 0x20000 up give -1.
int32_t ApgClump::SpaceOf(DbObjId ref) {
  if (ref.idFile != 0) return -1;
  if (ref.idSubobject > 0 && ref.idSubobject < 0xFFFF) return 0;
  if (ref.idSubobject > kSpace1Base && ref.idSubobject < kSpace1Base + 0xFFFF) return 1;
  return -1;
}

// A placeholder read in the wrong space is refused by the range test. In space 1, 3 gives k = 3 -
// 0x10000, below 1; in space 0, 0x10003 gives 65539, above the most a list can hold.
ZelStatus ApgClump::ResolveOutgoingRef(DbObjId placeholder, int32_t space, uint32_t* id, uint16_t* type) const {
  const ApgPoolList<Ref>& refs = refsM[space & 1];
  int64_t k = static_cast<int64_t>(placeholder.idSubobject) - ((space & 1) ? kSpace1Base : 0);
  if (placeholder.idFile != 0 || k < 1 || k > static_cast<int64_t>(refs.size())) return errApgBadOutgoingRef;
  *id = refs[k - 1].id;
  *type = refs[k - 1].type;
  return kZelOk;
}

void ApgClump::GetOutgoingRef(int32_t index, int32_t space, uint32_t* id, uint16_t* type) const {
  const Ref& r = refsM[space & 1].at(index);
  *id = r.id;
  *type = r.type;
}

// The result is 64 bits wide so that -1 cannot be mistaken for the id 0xFFFFFFFF. Children are not
// searched and also give -1.
int64_t ApgClump::GetObjectId(const DbCached* object) const {
  for (size_t i = 0; i < objectsM.size(); i++)
    if (objectsM[i].get() == object) return idsM[i];
  for (size_t i = 0; i < specialsM.size(); i++)
    if (specialsM[i].get() == object) return specialIdsM[i];
  return -1;
}

DbCached* ApgClump::GetParent(const DbCached* child) const {
  for (size_t i = 0; i < childrenM.size(); i++)
    if (childrenM[i].get() == child) return parentsM[i];
  return nullptr;
}

DbCached* ApgClump::SameClumpObject(DbObjId ref) const {
  if (!FSameClumpRef(ref)) return nullptr;
  size_t i = static_cast<size_t>(ref.idSubobject - kSameClumpBase);
  return i < handledM.size() ? handledM[i] : nullptr;
}

void ApgClump::GiveHandle(DbCached* record) {
  // A record not yet stored stands for itself by a handle above both
  // placeholder ranges, so a parent's reference to it can be told apart.
  if (record->GetObjectRef().idFile != 0) return;
  // The handle is the record's index in handledM before the append, so the first record gets
  // 0x20000 and SameClumpObject finds it again by subtracting the base.
  record->Data()->subobjectIndexM = kSameClumpBase + static_cast<int32_t>(handledM.size());
  handledM.push_back(record);
}

// The object's own id, version and type replace those set by NewItem. Passing null drops the
// object but keeps these values, and the complete-references flag is only ever switched on here.
void ApgClump::SetGuideObject(ApgObject* object) {
  guideObjectM = object;
  if (object) {
    guideIdM = object->object_idM;
    guideVersionM = object->object_versionM;
    guideTypeM = static_cast<uint8_t>(object->GetObjectType());
    // A schedule's events must all reach stored programs.
    if (guideTypeM == kTypeSchedule) completeRefsM = 1;
  }
}

// Stations get a list of their own because entries are matched by id alone: a station's id may
// equal another object's guide id, and in one list the two would share an entry.
ZelStatus ApgClump::RefForGuideId(uint32_t guideId, uint16_t dbType, DbObjId* out) {
  int32_t space = dbType == DbStation::kTypeCode ? 0 : 1;
  AddOutgoingRef(guideId, dbType, space, out);
  return out->idSubobject == 0 ? static_cast<ZelStatus>(errApgBadOutgoingRef) : kZelOk;
}

// There is no status to return, so the first refusal is kept in addStatusM, and AddItem later
// returns it instead of queuing the clump. Top-level channels become specials, which keeps
// AddObject from overwriting their ServerVersion.
void ApgClump::AddRecord(DbCached* record, DbCached* parent) {
  GiveHandle(record);
  ZelStatus s;
  if (parent) {
    s = AddSubobject(record, parent);
  } else if (record->GetTypeCode() == DbChannel::kTypeCode) {
    s = AddSpecial(record, guideIdM, guideVersionM);
  } else {
    uint32_t id = guideIdM;
    if (record->GetTypeCode() == DbStation::kTypeCode) {
      // A station is known by its source id, which its ServerId carries.
      DbFieldIndex sid = 0, sv = 0, un = 0;
      ref<ZelString> name;
      if (record->GetServerIdFields(&sid, &sv, &un) == kZelOk) record->GetStringAt(sid, &name);
      // A ServerId of "AStation1234" gives id 1234; with any other form the station keeps the
      // guide object's id.
      if (name && strncmp(name->Utf8(), "AStation", 8) == 0) id = static_cast<uint32_t>(atol(name->Utf8() + 8));
    }
    s = AddObject(record, id, guideVersionM);
  }
  if (s != kZelOk && addStatusM == kZelOk) addStatusM = s;
}

void ApgClump::Dump(const char* ident) const {
  ZelLog(0, priinfo, ident, "Clump %p\n{\n", static_cast<const void*>(this));
  ZelLog(0, priinfo, ident, "  OutgoingRefs\n  {\n");
  for (int32_t space = 0; space < 2; space++)
    for (const Ref& r : refsM[space]) {
      const DbTypeLayout* l = DbGetTypeLayout(r.type);
      ZelLog(0, priinfo, ident, "   id=%ld type=%s (spc=%d)\n", static_cast<long>(r.id), l ? l->name : "?", space);
    }
  ZelLog(0, priinfo, ident, "  }\n");
  ZelLog(0, priinfo, ident, "  Objects\n  {\n");
  for (size_t i = 0; i < objectsM.size(); i++)
    ZelLog(0, priinfo, ident, "   id=%ld type=%d\n", static_cast<long>(idsM[i]), objectsM[i]->GetTypeCode());
  ZelLog(0, priinfo, ident, "  }\n");
  ZelLog(0, priinfo, ident, "  Specials\n  {\n");
  for (size_t i = 0; i < specialsM.size(); i++)
    ZelLog(0, priinfo, ident, "   id=%ld type=%d\n", static_cast<long>(specialIdsM[i]), specialsM[i]->GetTypeCode());
  ZelLog(0, priinfo, ident, "  }\n");
  ZelLog(0, priinfo, ident, "}\n");
}

// ---------------------------------------------------------------- the queue

ApgRunletQueue::ApgRunletQueue(ZelMempool* pool)
    : notEmptyM(new (pool) ZelSema(0)),
      notFullM(new (pool) ZelSema(0)),
      idInfoM(pool, 16, 131071, 1021, 16381, 2039),
      cardM(new (pool) ApgCamInterfaceForApg(pool)),
      systemInfoM(new (pool) ApgSystemInfo(pool)) {}

ref<ApgRunletQueue> ApgRunletQueue::CreateWithCard(ZelMempool* pool) {
  ref<ApgRunletQueue> q = new (pool) ApgRunletQueue(pool);
  ref<ApgCamInterfaceBase> card;
  ApgCamInterfaceForApg::Create(pool, &card);
  q->cardM = static_cast<ApgCamInterfaceForApg*>(card.get());
  return q;
}

// Members are destroyed in reverse order of declaration, which would leave the queue until after
// the id cache and the card interface. Clearing it here releases the clumps while those still
// exist.
ApgRunletQueue::~ApgRunletQueue() { queueM.clear(); }

// The local reference keeps the clump alive while the caller is blocked. Closing the queue ends
// the wait, and the clump is then appended even if the queue is at its limit.
ZelStatus ApgRunletQueue::Put(ApgClump* clump, int64_t id, uint8_t version, uint8_t type) {
  ref<ApgClump> keep = clump;
  ZelSpinLock::Lock(&lockM);
  while (static_cast<int32_t>(queueM.size()) >= maxClumpsM && !closedM) {
    if (!blockWhenFullM) {
      ZelSpinLock::Unlock(&lockM);
      return errApgRunletFull;
    }
    // The wait gives up the lock, so it must be taken again before the loop retests the size;
    // another putter may have used the free place first.
    notFullM->WaitUnlocking(&lockM, nullptr);
    ZelSpinLock::Lock(&lockM);
  }
  queueM.push_back(keep);
  // Noting the id under the same lock as the append means AuditCache, which also takes the lock,
  // cannot see a queued clump whose id is still to be noted.
  if (id != -1) {
    uint32_t oid = static_cast<uint32_t>(id);
    switch (type) {
      case 0x85:
      case 0x86:
      case 0x87:
      case 0x89:
      case 0x91:
        break;
      case kTypeVendor: {
        auto* vendor = static_cast<ApgVendorObject*>(clump->GetGuideObject());
        // A vendor object is noted as complete at once unless IsDealerPip() holds or the clump has
        // no guide object; in those cases only its version is noted, as for ordinary types.
        if (vendor && !vendor->IsDealerPip()) {
          idInfoM.NoteComplete(oid, version);
        } else {
          idInfoM.NoteVersion(oid, version);
        }
        break;
      }
      default:
        idInfoM.NoteVersion(oid, version);
    }
  }
  notEmptyM->UpIfWaiting();
  ZelSpinLock::Unlock(&lockM);
  return kZelOk;
}

// Clumps left after Close are still handed out; only a closed and empty queue gives
// errApgNothingTaken. The wait is not repeated, so a wake-up that finds the queue empty gives that
// status too.
ZelStatus ApgRunletQueue::Get(ref<ApgClump>* out, int32_t timeoutMs) {
  *out = nullptr;
  ZelSpinLock::Lock(&lockM);
  if (!closedM && queueM.empty()) {
    // ZelTime counts nanoseconds. The cast comes before the multiplication because 10000 ms
    // becomes 10,000,000,000, which does not fit in 32 bits.
    ZelTime limit(static_cast<int64_t>(timeoutMs) * 1000000);
    int32_t r = notEmptyM->WaitUnlocking(&lockM, timeoutMs < 0 ? nullptr : &limit);
    ZelSpinLock::Lock(&lockM);
    // A clump may arrive between the timeout and retaking the lock, so the timeout is reported
    // only if the queue is still empty.
    if (r == kZelWaitTimeout && queueM.empty()) {
      ZelSpinLock::Unlock(&lockM);
      return errApgRunletTimeout;
    }
  }
  if (!queueM.empty()) {
    *out = queueM.front();
    queueM.erase(queueM.begin());
    notFullM->UpIfWaiting();
  }
  ZelSpinLock::Unlock(&lockM);
  return *out ? kZelOk : static_cast<ZelStatus>(errApgNothingTaken);
}

int32_t ApgRunletQueue::IsEmpty() {
  ZelSpinGuard g(&lockM);
  return queueM.empty();
}

int32_t ApgRunletQueue::GetCount() {
  ZelSpinGuard g(&lockM);
  return static_cast<int32_t>(queueM.size());
}

void ApgRunletQueue::Close() {
  ZelSpinGuard g(&lockM);
  closedM = 1;
  notEmptyM->UpIfWaiting();
  notFullM->UpIfWaiting();
}

ZelStatus ApgRunletQueue::FlushRedDye() {
  // The red-dye marker follows the request through the reader; if the
  // reader is stuck it never comes, and the state machine must not hang on
  // it: a bounded wait, then a failed flush.
  ZelTime start;
  start.Now();
  for (;;) {
    ZelTime now;
    now.Now();
    int64_t left = static_cast<int64_t>(flushWaitMsM) - (now - start).Value() / 1000000;
    // All rounds share one time budget: with 10000 ms allowed and 4000 used, the next Get waits at
    // most 6000. This test also keeps a negative value from Get, which would take it as a wait
    // without limit.
    if (left <= 0) return errApgRunletTimeout;
    ref<ApgClump> clump;
    ZelStatus s = Get(&clump, static_cast<int32_t>(left));
    if (s != kZelOk) return s;
    DiscardClump(clump.get(), 1);
    if (clump->Kind() == ApgClump::kKindRedDye) {
      ZelLog(0, priinfo, kIdent, "Runlet detected red dye");
      return kZelOk;
    }
  }
}

// Each record is forgotten under the key that suits its type: a series by the number parsed from
// its TMS id, a station by its 16-bit source id, the rest by their recorded id. Only the last form
// uses remove.
void ApgRunletQueue::DiscardClump(ApgClump* clump, int32_t remove) {
  auto forget = [&](DbCached* o, uint32_t id) {
    if (o->GetTypeCode() == DbSeries::kTypeCode) {
      ref<ZelString> tms;
      static_cast<DbSeries*>(o)->GetTmsId(&tms);
      uint32_t series = 0;
      if (tms && idInfoM.ParseTmsId(tms->Utf8(), &series) == kZelOk) idInfoM.ForgetSeries(series);
    } else if (o->GetTypeCode() == DbStation::kTypeCode) {
      idInfoM.RemoveSourceId(static_cast<uint16_t>(id));
    } else {
      idInfoM.Forget(id, remove);
    }
  };
  for (const ref<DbCached>& o : clump->Objects()) forget(o.get(), static_cast<uint32_t>(clump->GetObjectId(o.get())));
  for (const ref<DbCached>& o : clump->Specials()) forget(o.get(), static_cast<uint32_t>(clump->GetObjectId(o.get())));
  // A clump without top records gives the loops above nothing to forget, yet Put may have noted
  // its guide id, so that id is forgotten directly.
  if (clump->Kind() == ApgClump::kKindObject && clump->Objects().empty() && clump->Specials().empty() &&
      clump->GuideId() != 0)
    idInfoM.Forget(clump->GuideId(), remove);
}

int32_t ApgRunletQueue::AuditCache() {
  ZelSpinGuard g(&lockM);
  ZelLog(0, priinfo, kIdent, "AuditCache() entered");
  ZelArray ids(idInfoM.Pool(), 16);
  for (const ref<ApgClump>& c : queueM)
    if (c->Kind() == ApgClump::kKindObject) ids.Append(c->GuideId());
  return idInfoM.AuditCache(&ids);
}

int32_t ApgRunletQueue::IsPending(uint32_t id) {
  ZelSpinGuard g(&lockM);
  for (const ref<ApgClump>& c : queueM)
    if (c->Kind() == ApgClump::kKindObject && c->GuideId() == id) return 1;
  return 0;
}

// The header must be set before parsing starts, because AddRecord takes the id and version for its
// records from it.
ZelStatus ApgRunletQueue::NewItem(uint32_t objectId, uint8_t version, uint8_t type, ref<ApgRunletItem>* out) {
  ref<ApgClump> c = new (idInfoM.Pool()) ApgClump(ApgClump::kKindObject);
  c->SetGuideHeader(objectId, version, type);
  *out = c.get();
  return kZelOk;
}

// The cast requires an item made by NewItem. A clump with a refused record is neither queued nor
// noted in the id cache, and a null item counts as success.
ZelStatus ApgRunletQueue::AddItem(ApgRunletItem* item, uint32_t objectId, uint8_t version, uint8_t type) {
  auto* clump = static_cast<ApgClump*>(item);
  if (!clump) return kZelOk;
  if (clump->AddStatus() != kZelOk) return clump->AddStatus();
  return Put(clump, objectId, version, type);
}

// Markers use the same queue as objects, so they keep their place in the order and count towards
// its limit. The id -1 leaves the id cache alone, and any kind other than red dye becomes an end
// of stream.
ZelStatus ApgRunletQueue::AddMarker(int32_t kind, uint32_t, uint8_t, uint8_t) {
  int32_t k = kind == kApgMarkerRedDye ? ApgClump::kKindRedDye : ApgClump::kKindEndOfStream;
  ref<ApgClump> c = new (idInfoM.Pool()) ApgClump(k);
  return Put(c.get(), -1, 0, 0);
}

// An unknown id, a different version or an incomplete entry all give 0, so the reader does not
// skip the object.
int32_t ApgRunletQueue::IdInfoHolds(uint32_t objectId, uint8_t version) {
  uint8_t v = 0;
  int32_t state = 0;
  if (idInfoM.Lookup(objectId, &v, &state) != kZelOk) return 0;
  return v == version && state != ApgIdInfoCache::kStateIncomplete;
}
