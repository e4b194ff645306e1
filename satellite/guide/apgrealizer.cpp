#include "satellite/guide/apgrealizer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "db/cache/dbcached.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbidlist.h"
#include "db/core/dbobject.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgupdatelist.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbtypelayout.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "mfs/fsfile.h"
#include "mfs/fslock.h"
#include "mfs/tmtrans.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"
#include "runtime/zelstring.h"
#include "satellite/guide/apgidcache.h"
#include "satellite/guide/apgrunlet.h"
#include "satellite/guide/apgstatus.h"
#include "satellite/guide/condexpr.h"
#include "satellite/guide/evalcontext.h"
#include "satellite/guide/apgcam.h"
#include "satellite/guide/objchannel.h"

namespace {

const char kIdent[] = "ApgRealizer";
constexpr int32_t kPrimary = -1;
constexpr ZelStatus kErrFileLimit = 0x30019;
constexpr int64_t kSeriesFreshSeconds = 86400;

bool Transient(ZelStatus s) {
  return s == 0x21001 || s == 0x21005 || s == 0x10014 || s == 0x10001 || s == 0x30021;
}

template <class T>
T* FieldOf(DbCached* handle, DbFieldIndex d) {
  DbCachedData* record = handle->PrepareSet(kDbCachedDirtyWithRefs);
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(record) + DbFieldPosition(d));
}

// The ServerId text and version of a record with server identity.
bool ServerIdentity(DbCached* o, ref<ZelString>* serverId, int32_t* version) {
  DbFieldIndex sid = 0, sv = 0, un = 0;
  if (o->GetServerIdFields(&sid, &sv, &un) != kZelOk) return false;
  o->GetStringAt(sid, serverId);
  *version = o->GetIntAt(sv);
  return true;
}

// Whether the channel's CanBeViewed has a value of its own.
bool CanBeViewedSet(DbCached* channel) {
  const DbTypeLayout* l = DbGetTypeLayout(DbApgChannel::kTypeCode);
  for (uint16_t i = 0; l && i < l->fieldCount; i++)
    if (strcmp(l->fields[i].name, "CanBeViewed") == 0)
      return l->fields[i].hasBit == kDbNoHasBit || channel->IsSetAt(l->fields[i].hasBit);
  return false;
}

// Which of the source's channels may be the one with this ServerVersion
// and an ApgChannel, read in one walk of the source's records in the
// transaction: opening each channel to ask costs a search of the file per
// channel, for every channel of the line-up, in every channel clump.
// Whatever the walk cannot answer as a fetch would (a handle the job holds,
// another file, a record the walk did not list as a live Channel) answers
// true, and the caller fetches it as before.
class ChannelMatches {
 public:
  ChannelMatches(ZelMempool* pool, uint32_t sourceFile, int32_t serverVersion) : sourceFileM(sourceFile) {
    DbJob* job = DbJob::CurrentIfAny();
    if (sourceFile == 0 || !job || !TmTransaction::FCurrent()) return;
    ref<DbObject> source;
    if (DbDatabase::OpenPrimaryObject(pool, sourceFile, &source) != kZelOk) return;
    Mapper mapper(serverVersion);
    uint32_t* pairs = nullptr;
    int32_t n = source->ListObjectsOfType(pool, DbChannel::kTypeCode, &mapper, &pairs);
    for (int32_t i = 0; i < n; i++)
      mayM.emplace_back(static_cast<int32_t>(pairs[2 * i]), pairs[2 * i + 1] != 0);
    if (pairs) pool->Free(pairs);
    // A number listed twice is left to the fetch, which takes the first.
    std::stable_sort(mayM.begin(), mayM.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    walkedM = true;
  }

  bool May(const DbObjId& id) const {
    if (!walkedM || id.idFile != sourceFileM) return true;
    DbJob* job = DbJob::CurrentIfAny();
    if (!job || job->FindEnvelope(id)) return true;
    auto at = std::lower_bound(mayM.begin(), mayM.end(), id.idSubobject,
                               [](const std::pair<int32_t, bool>& e, int32_t n) { return e.first < n; });
    if (at == mayM.end() || at->first != id.idSubobject) return true;
    if (at + 1 != mayM.end() && (at + 1)->first == id.idSubobject) return true;
    return at->second;
  }

 private:
  class Mapper : public DbRecordMapper {
   public:
    explicit Mapper(int32_t serverVersion) : versionM(serverVersion) {}
    uint32_t Map(const DbObjectHeader* record) override {
      const DbAttr* version = record->FindAttribute(DbChannelBaseData::kAttrServerVersion);
      const DbAttr* apg = record->FindAttribute(DbChannelBaseData::kAttrApgChannel);
      return version && version->Count() == 1 && version->Kind() == kDbKindInt &&
             DbGetIntValue(version->Values()) == versionM && apg && apg->Count() == 1 &&
             apg->Kind() == kDbKindObject;
    }

   private:
    int32_t versionM;
  };

  uint32_t sourceFileM;
  bool walkedM = false;
  std::vector<std::pair<int32_t, bool>> mayM;  // by record number
};

}  // namespace

ApgRealizer::ApgRealizer(ZelMempool* pool, ApgClump* clump, ApgWriter::Observer* observer, ApgWriter* writer)
    : pPoolM(pool), clumpM(clump), writerM(writer), pObserverM(observer) {}

ApgRealizer::~ApgRealizer() = default;

uint32_t ApgRealizer::GuideIdOf(DbCached* object) const {
  int64_t id = clumpM->GetObjectId(object);
  return id < 0 ? clumpM->GuideId() : static_cast<uint32_t>(id);
}

ZelStatus ApgRealizer::Realize() {
  ApgIdInfoCache* idInfo = writerM->IdInfo();
  idInfo->CheckAndRenewWatch();
  FsDibs::PushExempt(idInfo->OwnerId());
  ZelStatus s = CreateOutgoingReferences();
  if (s != kZelOk) {
    if (!Transient(s))
      ZelLog(0, priwarn, kIdent, "Skipping Clump because of %s\n during creation of outgoing references",
             ApgStatusName(s));
    FsDibs::PopExempt();
    return s;
  }
  if (clumpM->CompleteReferences()) {
    for (int32_t space = 0; space < 2; space++)
      for (const Resolved& r : resolvedM[space])
        if (r.incomplete) completeM = 0;
  }
  {
    DbTxnGuard guard;
    for (const ref<DbCached>& o : clumpM->Objects()) {
      bool save = false;
      if ((s = ShouldSave(o.get(), &save)) != kZelOk) break;
      DbCached* stored = nullptr;
      if (save && (s = RealizeObject(o.get(), 0, &stored)) != kZelOk) break;
    }
    for (size_t i = 0; s == kZelOk && i < clumpM->Specials().size(); i++) {
      DbCached* o = clumpM->Specials()[i].get();
      bool save = false;
      if ((s = ShouldSave(o, &save)) != kZelOk) break;
      DbCached* stored = nullptr;
      if (save && (s = RealizeObject(o, 1, &stored)) != kZelOk) break;
    }
    s = guard.End(s);
  }
  FsDibs::PopExempt();
  if (s != kZelOk) {
    if (!Transient(s)) ZelLog(0, priwarn, kIdent, "Failed to complete realization txn: %s", ApgStatusName(s));
    return s;
  }
  if (pObserverM) {
    for (DbCached* key : savedOrderM) {
      ZelStatus o = pObserverM->ObjectSaved(realizedM[key].get());
      if (o != kZelOk) return o;
    }
    if (clumpM->GetGuideObject()) pObserverM->ObjectRealized(clumpM->GetGuideObject());
  }
  return kZelOk;
}

ZelStatus ApgRealizer::CreateOutgoingReferences() {
  wantedM.clear();
  for (int32_t space = 0; space < 2; space++) {
    resolvedM[space].assign(clumpM->GetOutgoingRefCount(space), Resolved());
    for (int32_t i = 0; i < clumpM->GetOutgoingRefCount(space); i++) {
      Wanted w{0, 0, space};
      clumpM->GetOutgoingRef(i, space, &w.id, &w.type);
      wantedM.push_back(w);
    }
  }
  ZelStatus s = kZelOk;
  size_t first = 0;
  int32_t chunk = kRefChunk;
  while (first < wantedM.size()) {
    size_t n = std::min(wantedM.size() - first, static_cast<size_t>(chunk));
    chunkTriesM.push_back(static_cast<int32_t>(n));
    s = failAboveM > 0 && static_cast<int32_t>(n) > failAboveM ? kErrFileLimit
                                                               : CreateOutgoingReferencesChunk(first, n);
    if (s == kErrFileLimit && chunk > 1) {
      // The transaction touched too many files: the same references again,
      // half as many at a time.
      chunk /= 2;
      continue;
    }
    if (s != kZelOk) break;
    first += n;
  }
  if (s != kZelOk)
    for (const Wanted& w : wantedM) writerM->ForgetFsid(w.space, w.id);
  return s;
}

ZelStatus ApgRealizer::CreateOutgoingReferencesChunk(size_t first, size_t count) {
  size_t index[2] = {0, 0};
  for (size_t i = 0; i < first; i++) index[wantedM[i].space]++;
  // What the id-information cache knows needs nothing of the database: a
  // transaction is begun only for the references it does not know, so a
  // clump whose targets were all stored before commits nothing here.
  std::vector<std::pair<const Wanted*, Resolved*>> unknown;
  for (size_t i = first; i < first + count; i++) {
    const Wanted& w = wantedM[i];
    Resolved& r = resolvedM[w.space][index[w.space]++];
    int32_t complete = 0;
    if (writerM->LookupFsid(w.space, w.id, w.type, 0, &r.objectId, &complete) == kZelOk) {
      r.incomplete = w.space == 1 && !complete;
    } else {
      unknown.emplace_back(&w, &r);
    }
  }
  if (unknown.empty()) return kZelOk;
  DbTxnGuard guard;
  ZelStatus s = kZelOk;
  for (size_t k = 0; s == kZelOk && k < unknown.size(); k++) {
    const Wanted& w = *unknown[k].first;
    s = writerM->EnsureFsid(w.id, w.type, w.space, &unknown[k].second->objectId, &unknown[k].second->incomplete);
  }
  return guard.End(s);
}

void ApgConditionalExprBytes(const DbApgChannel* channel, std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (!channel->HasConditionalDescriptorExpr()) return;
  // Stored as the byte count, then the bytes in big-endian words.
  uint32_t n = static_cast<uint32_t>(channel->GetConditionalDescriptorExpr(0));
  int32_t words = channel->GetConditionalDescriptorExprCount() - 1;
  if (n > static_cast<uint32_t>(words) * 4) n = static_cast<uint32_t>(words) * 4;
  bytes->resize(n);
  for (uint32_t i = 0; i < n; i++)
    (*bytes)[i] = static_cast<uint8_t>(static_cast<uint32_t>(channel->GetConditionalDescriptorExpr(1 + i / 4)) >>
                                       (24 - 8 * (i % 4)));
}

ZelStatus ApgRealizer::EvaluateChannelConditions(DbCached* object) {
  auto* channel = static_cast<DbApgChannel*>(object);
  if (!channel->HasConditionalDescriptorExpr()) return kZelOk;
  std::vector<uint8_t> bytes;
  ApgConditionalExprBytes(channel, &bytes);
  uint32_t n = static_cast<uint32_t>(bytes.size());
  ApgRunletQueue* runlet = writerM->Runlet();
  ref<ApgExprEvaluator> evaluator =
      new (pPoolM) ApgExprEvaluator(pPoolM, runlet->SystemInfo(), runlet->CardInterface(), 1, 1);
  evaluator->SetExpression(bytes.data(), static_cast<int32_t>(n));
  evaluator->SetApgChannel(channel);
  int32_t result = 0;
  ZelStatus s = evaluator->Evaluate(&result);
  if (s == kZelOk) {
    // An unset CanBeViewed is the type's default, viewable.
    bool stored = CanBeViewedSet(channel) ? channel->GetCanBeViewed() != 0 : true;
    int32_t viewable = stored && result ? 1 : 0;
    if (clumpM->GuideType() == 0x84 && clumpM->GetGuideObject())
      static_cast<ApgChannelObject*>(clumpM->GetGuideObject())->SetViewable(static_cast<uint32_t>(viewable));
    channel->SetCanBeViewed(viewable);
    return kZelOk;
  }
  if (!Transient(s)) {
    long id = -1, version = -1;
    if (clumpM->GetGuideObject()) {
      id = static_cast<long>(clumpM->GuideId());
      version = clumpM->GuideVersion();
    }
    ZelLog(0, priinfo, kIdent, "Conditional Descriptor Evaluation of ApgChannel (ApgId %ld, v%ld) returns err %s", id,
           version, ApgStatusName(s));
  }
  return s;
}

ZelStatus ApgRealizer::ShouldSave(DbCached* object, bool* save) {
  *save = true;
  pAbsentOnDiskM = nullptr;
  if (object->GetTypeCode() == DbApgChannel::kTypeCode) {
    ZelStatus e = EvaluateChannelConditions(object);
    if (e != kZelOk) return e;
  }
  ApgIdInfoCache* idInfo = writerM->IdInfo();
  uint16_t type = object->GetTypeCode();
  ref<ZelString> serverId;
  int32_t version = 0;
  bool identity = ServerIdentity(object, &serverId, &version);
  if (type == DbSeries::kTypeCode) {
    ref<ZelString> tms;
    static_cast<DbSeries*>(object)->GetTmsId(&tms);
    uint32_t series = 0, fsid = 0;
    bool parsed = tms && tms->Utf8()[0] && idInfo->ParseTmsId(tms->Utf8(), &series) == kZelOk;
    if (parsed && idInfo->FindSeries(series, &fsid) == kZelOk) {
      *save = false;
      return kZelOk;
    }
    // A series stored under its server id within the last day is not
    // written again; its TmsId then goes into the cache.
    if (!identity || !serverId->Utf8()[0]) return kZelOk;
    ApgIdInfoCache::DiskEntry e;
    ZelStatus s = idInfo->FindOnDisk(serverId->Utf8(), &e);
    if (Transient(s)) return s;
    if (s != kZelOk) return kZelOk;
    uint32_t date = 0;
    s = FsFile::GetModdate(TmTransaction::Current(), e.objectId, &date);
    if (Transient(s)) return s;
    if (s != kZelOk) return kZelOk;
    ZelTime now;
    now.SetNow();
    int64_t age = now.Value() / ZelTime::kNsPerSec - static_cast<int64_t>(date);
    if (age >= 0 && age < kSeriesFreshSeconds) {
      *save = false;
      if (parsed) idInfo->AddSeries(series, e.objectId);
    }
    return kZelOk;
  }
  if (type == DbStation::kTypeCode) {
    ApgIdInfoCache::DiskEntry e;
    ZelStatus s = idInfo->FindSourceIdOnDisk(clumpM->GetObjectSourceId(object), &e);
    if (s == kZelOk && e.versionValid && e.version == version) *save = false;
    return Transient(s) ? s : kZelOk;
  }
  if (type == DbChannel::kTypeCode) {
    *save = !pObserverM || pObserverM->ShouldWriteChannel(clumpM->GetGuideObject());
    return kZelOk;
  }
  if (!object->IsPrimary() || !identity) return kZelOk;
  int32_t stored = 0, state = 0;
  bool absent = false;
  ZelStatus s = idInfo->LookupOnDisk(GuideIdOf(object), type, &stored, &state, &absent);
  if (Transient(s)) return s;
  if (s != kZelOk) {
    if (absent) pAbsentOnDiskM = object;
    return kZelOk;
  }
  if (state == ApgIdInfoCache::kStateIncomplete && completeM) return kZelOk;
  if (stored != version) return kZelOk;
  *save = false;
  RecordObject(object, nullptr);
  return kZelOk;
}

ZelStatus ApgRealizer::FindExisting(DbCached* object, uint32_t* objectId) {
  ApgIdInfoCache* idInfo = writerM->IdInfo();
  uint16_t type = object->GetTypeCode();
  ZelStatus s;
  if (type == DbSeries::kTypeCode) {
    ref<ZelString> tms;
    static_cast<DbSeries*>(object)->GetTmsId(&tms);
    uint32_t series = 0;
    if (tms && tms->Utf8()[0] && idInfo->ParseTmsId(tms->Utf8(), &series) == kZelOk &&
        idInfo->FindSeries(series, objectId) == kZelOk)
      return kZelOk;
    ref<ZelString> serverId;
    int32_t version = 0;
    if (!ServerIdentity(object, &serverId, &version) || !serverId->Utf8()[0]) return errDbNotFound;
    ApgIdInfoCache::DiskEntry e;
    s = idInfo->FindOnDisk(serverId->Utf8(), &e);
    if (s == errNmNameNotFound) return errDbNotFound;
    *objectId = e.objectId;
    return s;
  }
  if (type == DbApgUpdateList::kTypeCode) return FindUpdateList(static_cast<DbApgUpdateList*>(object), objectId);
  if (type == DbStation::kTypeCode) {
    s = idInfo->FindSourceId(clumpM->GetObjectSourceId(object), 1, objectId);
  } else {
    int32_t state = 0;
    // Just found nameless in this transaction: the memory alone can still
    // know it, the disk cannot.
    bool absent = pAbsentOnDiskM == object;
    pAbsentOnDiskM = nullptr;
    s = idInfo->FindFsid(GuideIdOf(object), type, absent ? 0 : 1, objectId, &state);
  }
  return s == errApgIdNotCached ? static_cast<ZelStatus>(errDbNotFound) : s;
}

// A network's update list is stored under its network id; one that names
// another list (its server id differs in the first 9 characters) leaves the
// id-info cache.
ZelStatus ApgRealizer::FindUpdateList(DbApgUpdateList* list, uint32_t* objectId) {
  char path[48];
  snprintf(path, sizeof path, "/ApgNetwork/ULO%ld", static_cast<long>(list->GetNetworkId()));
  ref<DbApgUpdateList> stored;
  ZelStatus s = DbApgUpdateList::FetchByPath(path, &stored);
  if (s == errNmNameNotFound || s == errDbNotFound) return errDbNotFound;
  if (s != kZelOk) return s;
  ref<ZelString> was, now;
  stored->GetServerId(&was);
  list->GetServerId(&now);
  const char* a = was ? was->Utf8() : "";
  const char* b = now ? now->Utf8() : "";
  unsigned long old = 0;
  if (strncmp(a, b, 9) != 0 && sscanf(a, "A%lx", &old) == 1)
    writerM->IdInfo()->Forget(static_cast<uint32_t>(old), 1);
  *objectId = stored->GetObjectRef().idFile;
  return kZelOk;
}

ZelStatus ApgRealizer::RealizePrimary(DbCached* object, ref<DbCached>* stored) {
  uint32_t fsid = 0;
  ZelStatus s = FindExisting(object, &fsid);
  if (s == kZelOk) {
    s = DbCachedFetchAnyType(DbObjId{fsid, kPrimary}, stored);
    if (s == kZelOk) (*stored)->AssignFrom(object);
    // A stale name: make the object afresh.
    if (s == errDbNotFound) s = object->CreatePrimaryObject(stored);
    return s;
  }
  if (s == errDbNotFound) return object->CreatePrimaryObject(stored);
  return s;
}

ZelStatus ApgRealizer::RealizeObject(DbCached* object, int32_t special, DbCached** out) {
  auto it = realizedM.find(object);
  if (it != realizedM.end()) {
    *out = it->second.get();
    return kZelOk;
  }
  ref<DbCached> stored;
  ZelStatus s;
  bool isNew = false, changed = true;
  if (special) {
    s = MergeChannel(object, &stored, &isNew, &changed);
  } else if (object->IsPrimary()) {
    s = RealizePrimary(object, &stored);
  } else {
    DbCached* parent = clumpM->GetParent(object);
    DbCached* parentStored = nullptr;
    if (!parent) return errApgBadOutgoingRef;
    if ((s = RealizeObject(parent, 0, &parentStored)) != kZelOk) return s;
    s = object->CreateSubobject(parentStored, &stored);
  }
  if (s != kZelOk) return s;
  realizedM[object] = stored;
  savedOrderM.push_back(object);
  if ((s = PatchObjectReferences(stored.get())) != kZelOk) return s;
  if (special && isNew && (s = AddChannelToSource(stored.get())) != kZelOk) return s;
  if (stored->IsPrimary()) stored->SetBitsFlag1(completeM ? 0 : 1);
  if (changed) {
    if (stored->GetTypeCode() == DbChannel::kTypeCode && !isNew) {
      auto* ch = static_cast<DbChannel*>(stored.get());
      ZelLog(0, priinfo, kIdent, "Steady-State Modify of Channel %ld(StationId %ld, ApgId %ld, SubobjectId %ld)",
             static_cast<long>(ch->GetNumber()), static_cast<long>(ch->GetStation().idFile),
             static_cast<long>(ch->GetServerVersion()), static_cast<long>(ch->GetObjectRef().idSubobject));
    }
    if ((s = DbJobSaveObject(stored.get())) != kZelOk) return s;
  }
  if (object->IsPrimary() && !special) RecordObject(object, stored.get());
  *out = stored.get();
  return kZelOk;
}

void ApgRealizer::RecordObject(DbCached* object, DbCached* stored) {
  ApgIdInfoCache* idInfo = writerM->IdInfo();
  uint16_t type = object->GetTypeCode();
  if (!stored) {
    // Skipped as held: what LookupOnDisk remembered stands.
    return;
  }
  uint32_t fsid = stored->GetObjectRef().idFile;
  if (type == DbSeries::kTypeCode) {
    ref<ZelString> tms;
    static_cast<DbSeries*>(object)->GetTmsId(&tms);
    uint32_t series = 0;
    if (tms && tms->Utf8()[0] && idInfo->ParseTmsId(tms->Utf8(), &series) == kZelOk) idInfo->AddSeries(series, fsid);
  } else if (type == DbStation::kTypeCode) {
    writerM->RecordFsid(0, clumpM->GetObjectSourceId(object), type, fsid, 1);
  } else {
    writerM->RecordFsid(1, GuideIdOf(object), type, fsid, completeM);
  }
}

ZelStatus ApgRealizer::PatchObjectReferences(DbCached* stored) {
  ZelStatus s = kZelOk;
  for (const DbReferenceRow* row = stored->GetReferenceTable(); s == kZelOk && row->target != 0; row++) {
    uint32_t hasBit = DbFieldHasBit(row->field);
    switch (row->kind) {
      case kDbRefOptional:
        if (!stored->IsSetAt(hasBit)) break;
        [[fallthrough]];
      case kDbRefSingle:
      case 2: {
        DbObjId ref = *FieldOf<DbObjId>(stored, row->field);
        s = PatchReference(stored, &ref);
        if (s == kZelOk) *FieldOf<DbObjId>(stored, row->field) = ref;
        break;
      }
      case kDbRefMulti: {
        DbIdList* list = FieldOf<DbIdList>(stored, row->field);
        for (int32_t i = 0; s == kZelOk && i < list->Count(); i++) {
          DbObjId ref = list->GetAt(i);
          s = PatchReference(stored, &ref);
          if (s != kZelOk) break;
          uint32_t* words = list->GetFsId(i);
          words[0] = ref.idFile;
          words[1] = static_cast<uint32_t>(ref.idSubobject);
        }
        break;
      }
      default:
        s = 0xFFFF;
    }
  }
  // A day keeps its showings in a table of its own, by subobject index.
  if (s == kZelOk && stored->GetTypeCode() == DbStationDay::kTypeCode) {
    auto* day = static_cast<DbStationDay*>(stored);
    for (int32_t i = 0; s == kZelOk && i < day->GetShowingCount(); i++) {
      DbObjId ref = day->GetShowingId(i);
      ref.idFile = 0;
      if (!ApgClump::FSameClumpRef(ref)) continue;
      if ((s = PatchReference(stored, &ref)) == kZelOk) s = day->SetShowingId(i, ref);
    }
  }
  return s;
}

ZelStatus ApgRealizer::PatchReference(DbCached* stored, DbObjId* ref) {
  if (ref->idFile != 0 || ref->idSubobject == 0) return kZelOk;
  int32_t space = ApgClump::SpaceOf(*ref);
  if (space >= 0) {
    uint32_t id = 0;
    uint16_t type = 0;
    ZelStatus s = clumpM->ResolveOutgoingRef(*ref, space, &id, &type);
    if (s != kZelOk) return s;
    uint32_t fsid = 0;
    int32_t complete = 0;
    if (writerM->LookupFsid(space, id, type, 1, &fsid, &complete) != kZelOk) return errApgBadOutgoingRef;
    if (clumpM->CompleteReferences() && completeM && !complete && !writerM->IsPending(id)) {
      ZelLog(0, prierr, kIdent,
             "Found an incomplete fsid %ld for an outgoing reference that previously was thought to be complete.",
             static_cast<long>(fsid));
      completeM = 0;
    }
    *ref = DbObjId{fsid, kPrimary};
    return kZelOk;
  }
  DbCached* target = clumpM->SameClumpObject(*ref);
  if (!target) return errApgBadOutgoingRef;
  if (target->IsPrimary() && realizedM.find(target) == realizedM.end()) {
    uint32_t fsid = 0;
    ZelStatus s = FindExisting(target, &fsid);
    if (s == kZelOk) {
      *ref = DbObjId{fsid, kPrimary};
      return kZelOk;
    }
    if (s != errDbNotFound) return s;
  }
  DbCached* targetStored = nullptr;
  ZelStatus s = RealizeObject(target, 0, &targetStored);
  if (s != kZelOk) return s;
  DbObjId real = targetStored->GetObjectRef();
  if (real.idFile != stored->GetObjectRef().idFile) real.idSubobject = kPrimary;
  *ref = real;
  return kZelOk;
}

ZelStatus ApgRealizer::MergeChannel(DbCached* object, ref<DbCached>* out, bool* isNew, bool* changed) {
  auto* channel = static_cast<DbChannel*>(object);
  ref<DbSetup> setup;
  ref<DbSignalSource> source;
  ZelStatus s = writerM->FindSatelliteSource(&setup, &source);
  if (s != kZelOk) return s;
  // Its Station and ApgChannel: real, realized in this clump, or known.
  DbObjId station = channel->GetStation();
  if (ApgClump::FSameClumpRef(station)) {
    DbCached* target = clumpM->SameClumpObject(station);
    DbCached* st = nullptr;
    if (target && (s = RealizeObject(target, 0, &st)) != kZelOk) return s;
    station = st ? DbObjId{st->GetObjectRef().idFile, kPrimary} : DbNullObjId;
  } else if (station.idFile == 0 && station.idSubobject != 0) {
    PatchReference(object, &station);
  }
  DbObjId apg = channel->HasApgChannel() ? channel->GetApgChannel() : DbNullObjId;
  if (ApgClump::FSameClumpRef(apg)) {
    DbCached* target = clumpM->SameClumpObject(apg);
    DbCached* ac = nullptr;
    if (target && (s = RealizeObject(target, 0, &ac)) != kZelOk) return s;
    apg = ac ? DbObjId{ac->GetObjectRef().idFile, kPrimary} : DbNullObjId;
  }
  if (apg.idFile == 0) return errApgNoApgChannel;
  if (!channel->HasServerVersion()) return errDbNotFound;
  int32_t serverVersion = channel->GetServerVersion();
  ChannelMatches matches(pPoolM, source->GetObjectRef().idFile, serverVersion);
  for (int32_t i = 0; i < source->GetChannelCount(); i++) {
    if (!matches.May(source->GetChannel(i))) continue;
    ref<DbChannel> have;
    if ((s = source->GetChannelObject(i, &have)) != kZelOk) return s;
    if (!have->HasServerVersion() || have->GetServerVersion() != serverVersion || !have->HasApgChannel()) continue;
    *changed = false;
    if (!(have->GetStation() == station)) {
      have->SetStationRef(station);
      *changed = true;
    }
    if (!(have->GetApgChannel() == apg)) {
      have->SetApgChannelRef(apg);
      *changed = true;
    }
    if (have->GetNumber() != channel->GetNumber()) {
      have->SetNumber(channel->GetNumber());
      *changed = true;
    }
    *out = have.get();
    return kZelOk;
  }
  *isNew = true;
  *changed = true;
  channel->SetStationRef(station);
  channel->SetApgChannelRef(apg);
  return object->CreateSubobject(setup.get(), out);
}

ZelStatus ApgRealizer::AddChannelToSource(DbCached* stored) {
  ref<DbSetup> setup;
  ref<DbSignalSource> source;
  ZelStatus s = writerM->FindSatelliteSource(&setup, &source);
  if (s != kZelOk) return s;
  auto* ch = static_cast<DbChannel*>(stored);
  ZelLog(0, priinfo, kIdent, "Steady-State Add of Channel %ld(StationId %ld, ApgId %ld, SubobjectId %ld)",
         static_cast<long>(ch->GetNumber()), static_cast<long>(ch->GetStation().idFile),
         static_cast<long>(ch->GetServerVersion()), static_cast<long>(ch->GetObjectRef().idSubobject));
  source->AddChannel(stored);
  return DbJobSaveObject(source.get());
}
