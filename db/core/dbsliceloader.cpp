// The slice loader's object building: finding a loaded object's copy by
// server id, versions, the new copy built as the file's secondary,
// placeholders for objects not there yet, subobjects and data files.
#include "db/core/dbsliceloader.h"

#include <cstring>
#include <initializer_list>

#include "db/core/dbactive.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbloadgeneric.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbretry.h"
#include "db/core/dbsliceformat.h"
#include "mfs/fsfile.h"
#include "mfs/fsglobals.h"
#include "mfs/fslock.h"
#include "mfs/fsstream.h"
#include "mfs/fsvolume.h"
#include "mfs/nmdir.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "mfs/tmtrans.h"
#include "runtime/zelstring.h"

namespace {

constexpr uint32_t kMaxRecordBytes = 0xFFFE;  // a record's 16-bit size
// Room a loaded value leaves in its record for what the load and the commit
// still add: the ServerId and its "/Server/" name (at most 512 characters
// each) and a few more names and index links. A record that indexing
// still cannot grow fails its commit.
constexpr uint32_t kIndexingRoom = 2048;
constexpr uint32_t kMaxLoadedBytes = kMaxRecordBytes - kIndexingRoom;

// The copies of these types go in the loading transaction when nothing
// indexes through them.
bool FDeletedAtOnce(uint16_t type) {
  return type == 3 || type == 4 || type == 5 || type == kDbTypePlaceHolder || type == 46;
}

// Entries of the subobject map: server sub id, local number, and the
// action that made it (entries of actions not yet committed go on a retry).
constexpr int32_t kMapWidth = 3;

FsDibs* DbWatchTable() { return pVolumeG && pVolumeG->Globals() ? pVolumeG->Globals()->pDibsM : nullptr; }

}  // namespace

DbSliceLoader::DbSliceLoader(int32_t mode, ZelStatus* status)
    : DbLoader(mode, status),
      placeHoldersM(Pool(), kOwnerDatabase),
      loadedM(Pool(), kOwnerDatabase),
      subMapM(Pool(), kOwnerDatabase),
      subHandlesM(Pool(), kOwnerDatabase),
      fCreatedM(0),
      fHasVersionM(0), nVersionM(0), tyCurrentM(0),
      fSecExistsM(0), tySecM(0),
      fSecWaitingM(0), nSecVersionM(0),
      fsidFileM(0), fStreamOpenM(0) {}

DbSliceLoader::~DbSliceLoader() {
  if (FsDibs* dibs = DbWatchTable(); dibs && watchOwnerM) dibs->FreeOwnerId(watchOwnerM);
}

void DbSliceLoader::ResetTransactionState() {
  placeHoldersM.Remove(0, placeHoldersM.Count());
  loadedM.Remove(0, loadedM.Count());
  subHandlesM.Remove(0, subHandlesM.Count());
  pCurMainObjectM = nullptr;
  pCurSubObjectM = nullptr;
}

void DbSliceLoader::ResetPacketState() {
  // A batch starting at action min keeps the subobjects earlier batches of
  // the packet made and committed; a packet's first batch starts empty.
  for (int32_t i = subMapM.Count() - kMapWidth; i >= 0; i -= kMapWidth)
    if (static_cast<int32_t>(subMapM.Get(i + 2)) >= nActionMinM) {
      subMapM.Remove(i, kMapWidth);
      if (i / kMapWidth < subHandlesM.Count()) subHandlesM.Remove(i / kMapWidth, 1);
    }
}

ZelStatus DbSliceLoader::DeleteSecondary(uint32_t fsid) {
  // A copy that is no primary has no names: the map's watch stays.
  FsDibs* dibs = DbWatchTable();
  if (dibs && watchOwnerM) FsDibs::PushExempt(watchOwnerM);
  ZelStatus status = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> copy;
    ZelStatus err = DbActive::OpenObject(Pool(), fsid, kDbIdSecondary, &copy);
    if (err == errDbNotFound) return kZelOk;
    return err ? err : copy->Delete();
  });
  if (dibs && watchOwnerM) FsDibs::PopExempt();
  return status;
}

DbObject* DbSliceLoader::Current() const {
  return Generic()->FInMain() ? pCurMainObjectM.get() : pCurSubObjectM.get();
}

ZelStatus DbSliceLoader::CheckAttr(uint32_t attr, int32_t kind, uint32_t size) {
  DbObject* o = Current();
  if (!o) {
    errM.Printf("No object for attr=x%x ty=%d", attr, kind);
    return errDbBadSlice;
  }
  DbAttrId id = attr;
  bool known = DbSchemaFValidAttribute(id) && (DbAttrType(id) == 0 || DbAttrType(id) == o->GetType());
  if (!known || DbSchemaAttrKind(id) != kind || DbSchemaFDerived(id)) {
    errM.Printf("Attribute refused: attr=x%x ty=%d in type %d", attr, kind, o->GetType());
    return errDbBadSlice;
  }
  if (o->Header()->SObject() + DbAlign4(size) + kDbAttrHeaderBytes > kMaxLoadedBytes) {
    errM.Printf("Value too large: attr=x%x size=%u in type %d", attr, size, o->GetType());
    return errDbBadSlice;
  }
  return kZelOk;
}

// --- finding objects ---

namespace {

// The ids whose "/Server" name is their own text: a satellite-guide id
// ("A...") is named with its type and version, and a look-up by the id
// never finds it, so the map must not either.
bool FMapped(const char* serverId) { return serverId[0] != 'A'; }

// A "/Server" name some id's look-up could reach.
bool FServerName(const char* path) { return strncmp(path, "/Server/", 8) == 0 && path[8] != 'A'; }

}  // namespace

uint32_t DbSliceLoader::Recent::SlotOf(std::string_view id) {
  uint32_t h = 2166136261u;  // FNV-1a: the ids are short
  for (char c : id) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h % kSlots;
}

const DbSliceLoader::Known* DbSliceLoader::Recent::Find(std::string_view id) const {
  if (id.empty() || id.size() >= kIdBytes) return nullptr;
  const Slot& s = slots[SlotOf(id)];
  return id.compare(s.id) == 0 ? &s.known : nullptr;
}

void DbSliceLoader::Recent::Put(std::string_view id, Known known) {
  if (id.empty() || id.size() >= kIdBytes) return;
  Slot& s = slots[SlotOf(id)];
  memcpy(s.id, id.data(), id.size());
  s.id[id.size()] = '\0';
  s.known = known;
}

void DbSliceLoader::Recent::Forget(std::string_view id) {
  if (id.empty() || id.size() >= kIdBytes) return;
  Slot& s = slots[SlotOf(id)];
  if (id.compare(s.id) == 0) s.id[0] = '\0';
}

void DbSliceLoader::Recent::Clear() {
  for (Slot& s : slots) s.id[0] = '\0';
}

ZelStatus DbSliceLoader::MapUsable(bool* usable) {
  *usable = false;
  FsDibs* dibs = DbWatchTable();
  TmTransaction* trans = TmTransaction::Current();
  if (!dibs) return kZelOk;
  if (checkedTidM == trans->Id()) {
    *usable = mapUsableM;
    return kZelOk;
  }
  checkedTidM = trans->Id();
  mapUsableM = false;
  // Held by this transaction, the directory takes no other process's change
  // until it ends, so a watch that stands now holds for all of it.
  NmActive* dir = nullptr;
  ZelStatus err = NmPath::ResolveDirectory(Pool(), "/Server", &dir);
  if (err == errNmNameNotFound || err == errNmNotDirectory) return kZelOk;
  if (err) return err;
  uint32_t fsid = dir->Id();
  if (!watchOwnerM) watchOwnerM = dibs->NewOwnerId();
  if (watchDirM != fsid || dibs->CheckWatch(watchOwnerM, fsid) != kZelOk) {
    DropMap();
    if (dibs->Watch(watchOwnerM, fsid) != kZelOk) return kZelOk;  // names only, this time
    watchDirM = fsid;
    ReadNames(dir);
  }
  *usable = mapUsableM = true;
  return kZelOk;
}

void DbSliceLoader::ReadNames(NmActive* dir) {
  fNamesWholeM = false;
  // A larger directory is read name by name as ids come, as it always was:
  // reading it whole could cost a short slice far more than its look-ups.
  if (!dir->FRoot() || !dir->FLeaf()) return;
  NmScan scan(Pool(), dir->Id(), nullptr);
  // A satellite-guide key's name no plain id reaches.
  for (; scan.FValid(); scan.Next())
    if (scan.GetName()[0] != 'A') knownM.try_emplace(scan.GetName(), Known{0, kNameOnly});
  if (scan.Error()) return;  // the entries made stand for names: each is looked up
  fNamesWholeM = true;
}

bool DbSliceLoader::FPlainId(std::string_view id) {
  // Such an id is its own name (nothing to sanitise, no "." or ".."), and
  // one beginning with 'A' is named otherwise.
  if (id.empty() || id.size() > 64 || id[0] == 'A') return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'))
      return false;
  return true;
}

void DbSliceLoader::NoteName(const char* serverId) {
  // A satellite-guide id is named by its key, which no plain id reaches.
  if (serverId[0] == 'A') return;
  TranId tid = TmTransaction::Current()->Id();
  if (pendingNamesTidM != tid) pendingNamesM.clear();
  pendingNamesTidM = tid;
  if (FPlainId(serverId)) {
    pendingNamesM.emplace_back(serverId);
    return;
  }
  ref<ZelString> path;
  DbServerPath(&path, Pool(), serverId);
  pendingNamesM.emplace_back(path->Utf8() + 8);
}

void DbSliceLoader::DropMap() {
  knownM.clear();
  recentM.Clear();
  fNamesWholeM = false;
  if (FsDibs* dibs = DbWatchTable(); dibs && watchDirM) dibs->Unwatch(watchOwnerM, watchDirM);
  watchDirM = 0;
}

void DbSliceLoader::NoteMade(const char* serverId, uint32_t fsid, uint32_t type) {
  TranId tid = TmTransaction::Current()->Id();
  if (pendingTidM != tid) pendingM.clear();
  pendingTidM = tid;
  pendingM.insert_or_assign(std::string(serverId), Known{fsid, type});
}

ZelStatus DbSliceLoader::ResolveServerId(const char* serverId, Known* known, ref<DbObject>* out) {
  *out = nullptr;
  // This transaction's objects have no names yet. A completed copy that
  // waits is its file's secondary: references go to the file's primary.
  TmTransaction* trans = TmTransaction::Current();
  if (pendingTidM == trans->Id() && !pendingM.empty()) {
    auto it = pendingM.find(std::string_view(serverId));
    if (it != pendingM.end()) {
      *known = it->second;
      return kZelOk;
    }
  }
  bool usable = false;
  ZelStatus err = MapUsable(&usable);
  if (err) return err;
  if (usable) {
    if (const Known* recent = recentM.Find(serverId)) {
      *known = *recent;
      return kZelOk;
    }
    auto it = knownM.find(std::string_view(serverId));
    if (it != knownM.end() && it->second.type != kNameOnly) {
      *known = it->second;
      recentM.Put(serverId, *known);
      return kZelOk;
    }
    // Known to have no name: not there, as the look-up would answer.
    if (it == knownM.end() && fNamesWholeM && FPlainId(serverId)) return errDbNotFound;
  }
  nNameLookupsM++;
  ref<ZelString> path;
  DbServerPath(&path, Pool(), serverId);
  err = DbDatabase::OpenObjectForLoading(Pool(), path->Utf8(), out);
  if (err) return err;
  DbObject* o = out->get();
  bool plain = o->GetType() != kDbTypePlaceHolder && !(o->Header()->Bits() & DbObjectHeader::INDEX_OBJECT);
  *known = Known{o->GetFsId(), plain ? o->GetType() : kTypeUnknown};
  if (usable && FMapped(serverId)) {
    knownM.insert_or_assign(std::string(serverId), *known);
    recentM.Forget(serverId);
  }
  return kZelOk;
}

ZelStatus DbSliceLoader::LookupByServerId(const char* serverId, ref<DbObject>* out) {
  Known known{};
  ZelStatus err = ResolveServerId(serverId, &known, out);
  if (err || *out) return err;
  return DbActive::OpenObject(Pool(), known.fsid, kDbIdPrimary, out);
}

void DbSliceLoader::TransactionEnded(ZelStatus status) {
  bool made = pendingTidM == checkedTidM && mapUsableM;
  // Names come also from a packet's range that completes nothing.
  bool named = !pendingNamesM.empty();
  bool namesFollowed = named && pendingNamesTidM == checkedTidM && mapUsableM;
  if (status || fOwnNamesChangedM) {
    // An abort takes its objects along; a name the map cannot follow drops it.
    if (fOwnNamesChangedM) DropMap();
  } else if (made || named) {
    // Names made by a commit the map did not follow leave the names unknown.
    if (named && !namesFollowed) fNamesWholeM = false;
    FsDibs* dibs = DbWatchTable();
    if (dibs && watchDirM && dibs->CheckWatch(watchOwnerM, watchDirM) == kZelOk) {
      if (fNamesWholeM && namesFollowed)
        for (std::string& name : pendingNamesM) knownM.try_emplace(std::move(name), Known{0, kNameOnly});
      if (made)
        for (auto& [id, known] : pendingM)
          if (FMapped(id.c_str())) {
            knownM.insert_or_assign(id, known);
            recentM.Forget(id);
          }
    } else {
      DropMap();
    }
  }
  pendingM.clear();
  pendingNamesM.clear();
  pendingTidM = pendingNamesTidM = TranId{0, 0};
  checkedTidM = TranId{0, 0};
  mapUsableM = false;
  fOwnNamesChangedM = false;
}

void DbSliceLoader::RunEnded() {
  DropMap();
  pendingM.clear();
  pendingNamesM.clear();
  pendingTidM = checkedTidM = pendingNamesTidM = TranId{0, 0};
  mapUsableM = fOwnNamesChangedM = false;
  if (FsDibs* dibs = DbWatchTable(); dibs && watchOwnerM) dibs->FreeOwnerId(watchOwnerM);
  watchOwnerM = 0;
}

ZelStatus DbSliceLoader::CreatePlaceHolder(const char* serverId, ref<DbObject>* out) {
  ZelStatus err = DbDatabase::CreateObject(Pool(), kDbTypePlaceHolder, out);
  if (err) {
    AddDetail("PlaceHolder(%s) CreateObj", serverId);
    return err;
  }
  (*out)->SetStringUtf8(kDbAttrServerId, serverId);
  placeHoldersM.Append(*out);
  NoteMade(serverId, (*out)->GetFsId(), kTypeUnknown);
  NoteName(serverId);
  return kZelOk;
}

ZelStatus DbSliceLoader::GetObjStatus(const char* serverId) {
  idCurrentM = 0;
  fHasVersionM = nVersionM = fSecExistsM = fSecWaitingM = nSecVersionM = 0;
  ref<DbObject> primary;
  ZelStatus err = LookupByServerId(serverId, &primary);
  if (err == errDbNotFound) return kZelOk;
  if (err) {
    AddDetail("GetObjStatus(%s):openObj", serverId);
    return err;
  }
  idCurrentM = primary->GetFsId();
  tyCurrentM = primary->GetType();
  bool set = false;
  int32_t v = primary->GetIntIfSet(kDbAttrServerVersion, &set);
  if (tyCurrentM != kDbTypePlaceHolder && set) {
    fHasVersionM = 1;
    nVersionM = v;
  }
  ref<DbObject> copy;
  err = DbActive::OpenObject(Pool(), idCurrentM, kDbIdSecondary, &copy);
  if (err == errDbNotFound) return kZelOk;
  if (err) {
    AddDetail("GetObjStatus(%s): end", serverId);
    return err;
  }
  fSecExistsM = 1;
  tySecM = copy->GetType();
  if (copy->GetCount(kDbAttrServerId) == 1 && copy->GetCount(kDbAttrUnsatisfied) > 0) {
    fSecWaitingM = 1;
    v = copy->GetIntIfSet(kDbAttrServerVersion, &set);
    if (set) nSecVersionM = v;
  }
  return kZelOk;
}

ZelStatus DbSliceLoader::LookupSubobject(int32_t subId, ref<DbObject>* out) {
  *out = nullptr;
  for (int32_t i = 0; i < subMapM.Count(); i += kMapWidth) {
    if (static_cast<int32_t>(subMapM.Get(i)) != subId) continue;
    if (i / kMapWidth < subHandlesM.Count())
      if (ZelCore* kept = subHandlesM.Get(i / kMapWidth).get()) {
        *out = static_cast<DbObject*>(kept);
        return kZelOk;
      }
    ZelStatus err = DbActive::OpenObject(Pool(), idCurrentM, static_cast<int32_t>(subMapM.Get(i + 1)), out);
    if (err)
      errM.Printf("LookupSubobjectcouldn't find %ld, server sub %ld\n", static_cast<long>(idCurrentM),
                  static_cast<long>(subId));
    return err;
  }
  return kZelOk;
}

// --- the main object ---

ZelStatus DbSliceLoader::BeginMainObj(const ZelString* serverId, int32_t version, int32_t type, int32_t* skip) {
  *skip = 0;
  pServerIdM = const_cast<ZelString*>(serverId);
  const char* id = serverId->Utf8();
  if (FNextAction()) {
    ZelStatus err = GetObjStatus(id);
    if (err) {
      AddDetail("BeginMainObj:GetObjStatus(%s)", id);
      return err;
    }
    fCreatedM = 0;
  }
  if (fHasVersionM && nVersionM >= version) {
    if (type != tyCurrentM) return errDbBadSlice;
    // A coded packet of version 0 is always loaded.
    if (tyPacketM == tyPktGeneric || (tyPacketM == tyPktSnow && version != 0)) {
      *skip = 1;
      return kZelOk;
    }
  }
  if (fSecWaitingM && nSecVersionM >= version) {
    if (type != tySecM) return errDbBadSlice;
    *skip = 1;
    return kZelOk;
  }
  if (fSecExistsM) {
    AddDetail("BeginMainObj sec exists");
    return errDbHasSecondary;
  }
  if (FNextAction()) return CreateMainCopy(serverId, version, type);
  if (fCreatedM) {
    ZelStatus err = DbActive::OpenObject(Pool(), idCurrentM, kDbIdSecondary, &pCurMainObjectM);
    if (err) AddDetail("BeginMainObj openObj if created id=%d", static_cast<int>(idCurrentM));
    return err;
  }
  return kZelOk;
}

ZelStatus DbSliceLoader::CreateMainCopy(const ZelString* serverId, int32_t version, int32_t type) {
  if (!DbSchemaFValidType(static_cast<uint32_t>(type)) || DbSchemaFSubobjectType(static_cast<uint32_t>(type))) {
    errM.Printf("BeginMainObj: type %d is no object type", type);
    return errDbBadSlice;
  }
  ref<DbObject> primary;
  ZelStatus err;
  if (idCurrentM) {
    err = DbActive::OpenObject(Pool(), idCurrentM, kDbIdPrimary, &primary);
    if (err) {
      AddDetail("BeginMainObj createObjUnderConst id=%d", static_cast<int>(idCurrentM));
      return err;
    }
  } else {
    err = DbDatabase::CreateObject(Pool(), kDbTypePlaceHolder, &primary);
    if (err) {
      AddDetail("BeginMainObj createObj");
      return err;
    }
    idCurrentM = primary->GetFsId();
    primary->SetString(kDbAttrServerId, serverId);
    NoteName(serverId->Utf8());
  }
  err = CreateSecondaryObject(Pool(), static_cast<uint16_t>(type), primary, 0, &pCurMainObjectM);
  if (err) {
    AddDetail("BeginMainObj createSecObj");
    return err;
  }
  fCreatedM = 1;
  pCurMainObjectM->SetInt(kDbAttrServerVersion, version);
  return kZelOk;
}

ZelStatus DbSliceLoader::EndGeneric(int32_t* done) {
  *done = 0;
  if (!FNextAction()) return kZelOk;
  if (!pCurMainObjectM) {
    errM.Printf("!pCurMainObject error: actionMin=%d actionMax=%d actionCurrent=%d fcreated=%d ", nActionMinM,
                nActionMaxM, nActionCurM, fCreatedM);
    return errDbBadSlice;
  }
  pCurMainObjectM->SetString(kDbAttrServerId, pServerIdM);
  loadedM.Append(pCurMainObjectM);
  // With dependencies missing it stays the file's secondary and waits.
  if (pCurMainObjectM->GetCount(kDbAttrUnsatisfied) > 0) {
    NoteMade(pServerIdM->Utf8(), idCurrentM, kTypeUnknown);
    *done = 1;
    return kZelOk;
  }
  ref<DbObject> old;
  ZelStatus err = DbActive::OpenObject(Pool(), idCurrentM, kDbIdPrimary, &old);
  if (err) {
    AddDetail("EndGen primary idCurrent=%d", static_cast<int>(idCurrentM));
    AddDetail("EndGeneric end");
    return err;
  }
  // The old copy's names go at the commit: one the map may hold goes with it.
  ref<ZelString> own;
  DbServerPath(&own, Pool(), pServerIdM->Utf8());
  for (int32_t i = 0; i < old->GetCount(kDbAttrIndexPath) && !fOwnNamesChangedM; i++) {
    const char* name = old->GetStringAt(kDbAttrIndexPath, i);
    if (FServerName(name) && strcmp(name, own->Utf8()) != 0) fOwnNamesChangedM = true;
  }
  CompleteReplacement(old, pCurMainObjectM);
  NoteMade(pServerIdM->Utf8(), idCurrentM, pCurMainObjectM->GetType());
  fDelSecondaryM = 1;
  if (FDeletedAtOnce(old->GetType())) {
    if (old->GetCount(kDbAttrIndexUsedBy) > 0) {
      infoM.Printf("err=x%x delbygc, idCurrent=%d", errDbStillIndexed, static_cast<int>(idCurrentM));
    } else if ((err = old->Delete()) != 0) {
      errM.Printf("EndGeneric got error %s, fsid = %ld", ZelErrorName(err), static_cast<long>(idCurrentM));
      AddDetail("EndGeneric end");
      return err;
    } else {
      fDelSecondaryM = 0;
    }
  }
  *done = 1;
  return kZelOk;
}

// --- subobjects and values ---

ZelStatus DbSliceLoader::BeginSubObj(int32_t subId, int32_t type) {
  ZelStatus err = LookupSubobject(subId, &pCurSubObjectM);
  if (err) {
    AddDetail("BeginSubObj lookupSubObj idSub=%d", subId);
    return err;
  }
  if (!pCurSubObjectM || pCurSubObjectM->GetType() != type) {
    errM.Printf("GenericSubobject pobject=%p pSubObject-Type(%d)!=%d", static_cast<void*>(pCurSubObjectM.get()),
                pCurSubObjectM ? pCurSubObjectM->GetType() : -1, type);
    pCurSubObjectM = nullptr;
    return errDbBadSlice;
  }
  return kZelOk;
}

ZelStatus DbSliceLoader::EndSubObj(int32_t subId, int32_t type, ZelStatus status) {
  pCurSubObjectM = nullptr;
  if (status) return RptErr(status, "EndSubObj id=%d ty=%d", subId, type);
  return kZelOk;
}

ZelStatus DbSliceLoader::EndAttr(uint32_t attr, int32_t kind, ZelStatus status) {
  // A failed file reference aborts the transaction without a status here.
  if (!status && TmTransaction::FCurrent()) status = TmTransaction::Current()->Status();
  if (status) return RptErr(status, "endAttr attr=x%x ty=%d", attr, kind);
  return kZelOk;
}

ZelStatus DbSliceLoader::AttrInt(uint32_t attr, int32_t value) {
  ZelStatus err = CheckAttr(attr, kDbKindInt, 4);
  if (!err) Current()->AddInt(attr, value);
  return err;
}

ZelStatus DbSliceLoader::AttrString(uint32_t attr, ZelString* value) {
  ZelStatus err = CheckAttr(attr, kDbKindString, static_cast<uint32_t>(strlen(value->Utf8())) + 1);
  if (err) return err;
  // A Path under "/Server" names what the map would not know of.
  if (attr == kDbAttrPath && FServerName(value->Utf8())) fOwnNamesChangedM = true;
  // A ServerId value may give a record a name of its own.
  if (attr == kDbAttrServerId) NoteName(value->Utf8());
  Current()->AddString(attr, value);
  return kZelOk;
}

ZelStatus DbSliceLoader::AttrObj(uint32_t attr, const char* serverId, int32_t type) {
  ZelStatus err = CheckAttr(attr, kDbKindObject, 8);
  if (err) return err;
  ref<DbObject> target;
  Known known{};
  err = ResolveServerId(serverId, &known, &target);
  if (err == errDbNotFound) {
    // Neither this transaction's objects nor the name have it: no second look.
    err = CreatePlaceHolder(serverId, &target);
    if (err) AddDetail("AttrObj placeHolder attr=x%x id=%s type=%d", attr, serverId, type);
  } else if (!err && !target && (known.type == kTypeUnknown || known.fsid == Current()->GetFsId())) {
    err = DbActive::OpenObject(Pool(), known.fsid, kDbIdPrimary, &target);
  }
  if (err && err != errDbNotFound) AddDetail("AttrObj openObj attr=x%x id=%s type=%d", attr, serverId, type);
  if (err) return err;
  uint32_t targetType = target ? target->GetType() : known.type;
  if (DbSchemaFDependency(attr) && targetType == kDbTypePlaceHolder) {
    uint32_t size = static_cast<uint32_t>(strlen(serverId)) + 1;
    if (pCurMainObjectM->Header()->SObject() + DbAlign4(size) + kDbAttrHeaderBytes > kMaxLoadedBytes) {
      errM.Printf("Too many dependencies: attr=x%x id=%s", attr, serverId);
      return errDbBadSlice;
    }
    pCurMainObjectM->AddStringUtf8(kDbAttrUnsatisfied, serverId);
  }
  if (target)
    Current()->AddObjectWithoutSchemaCheck(attr, target);
  else
    Current()->AddPrimaryReferenceWithoutSchemaCheck(attr, known.fsid);
  return kZelOk;
}

ZelStatus DbSliceLoader::AttrSubObj(uint32_t attr, int32_t subId, int32_t type) {
  DbObject* current = Current();
  if (!current) return kZelOk;
  ZelStatus err = CheckAttr(attr, kDbKindObject, 8);
  if (err) return err;
  ref<DbObject> sub;
  err = LookupSubobject(subId, &sub);
  if (err) {
    AddDetail("AttrSubObj err attr=x%x subid=%d type=%d", attr, subId, type);
    return err;
  }
  if (!sub) {
    if (!DbSchemaFValidType(static_cast<uint32_t>(type)) || !DbSchemaFSubobjectType(static_cast<uint32_t>(type))) {
      errM.Printf("GenericAttrSubobject type %d is no subobject type", type);
      return errDbBadSlice;
    }
    err = DbObject::CreateSubobject(current, static_cast<uint16_t>(type), 0, &sub);
    if (err) {
      AddDetail("AttrSubObj createSub attr=x%x subid=%d type=%d", attr, subId, type);
      return err;
    }
    SetConstruction(sub, true);
    subMapM.Append(static_cast<uint32_t>(subId));
    subMapM.Append(static_cast<uint32_t>(sub->Header()->IdSubobject()));
    subMapM.Append(static_cast<uint32_t>(nActionCurM - 1));
    subHandlesM.SetCount(subMapM.Count() / kMapWidth - 1);
    subHandlesM.Append(sub.get());
  } else if (sub->GetType() != type) {
    errM.Printf("GenericAttrSubobject pTarget->Type(%d)!=%d", sub->GetType(), type);
    return errDbBadSlice;
  }
  current->AddObjectWithoutSchemaCheck(attr, sub);
  return kZelOk;
}

// --- files ---

ZelStatus DbSliceLoader::BeginAttrDataFile(uint32_t attr, int32_t size) {
  fsidFileM = 0;
  ZelStatus err = CheckAttr(attr, kDbKindFile, 4);
  if (!err) err = FsFile::Allocate(TmTransaction::Current(), FsFile::tyFile, static_cast<uint32_t>(size), &fsidFileM);
  if (err) AddDetail("BeginAttrDataFile attr=x%x sFile=%d", attr, size);
  return err;
}

ZelStatus DbSliceLoader::AttrDataFileChunk(uint32_t attr, const uint8_t* bytes, int32_t length, int32_t offset) {
  ZelStatus err = FsFile::SetPart(TmTransaction::Current(), FsFile::tyFile, fsidFileM, static_cast<uint32_t>(offset),
                                  bytes, static_cast<uint32_t>(length));
  if (err) AddDetail("AttrDataFileChunk attr=x%x sData=%d offset=%d", attr, length, offset);
  return err;
}

ZelStatus DbSliceLoader::EndDataFile(uint32_t attr, ZelStatus status) {
  if (status) {
    AddDetail("EndDataFile attr=x%x", attr);
    return status;
  }
  Current()->AddFile(attr, fsidFileM);
  return kZelOk;
}

ZelStatus DbSliceLoader::BeginAttrStreamFile(uint32_t attr, int32_t nRec, int32_t sRec) {
  fsidFileM = 0;
  fStreamOpenM = 0;
  infoM.Printf("BeginAttrStreamFile nRec=%ld sRec=%ld", static_cast<long>(nRec), static_cast<long>(sRec));
  ZelStatus err = CheckAttr(attr, kDbKindFile, 4);
  if (!err) err = BeginClipStream(nRec, sRec);
  if (err) return err;
  uint32_t cRec = static_cast<uint32_t>(nRec);
  err = FsStream::Create(TmTransaction::Current(), static_cast<uint32_t>(sRec), &cRec, &fsidFileM);
  if (err) {
    infoM.Printf("create returns %s", ZelErrorName(err));
    return err;
  }
  err = FsStream::Record(TmTransaction::Current(), fsidFileM, static_cast<uint32_t>(sRec), 0);
  if (err) {
    infoM.Printf("record returns %s", ZelErrorName(err));
    return err;
  }
  fStreamOpenM = 1;
  return kZelOk;
}

ZelStatus DbSliceLoader::AttrStreamFileChunk(uint32_t, const uint8_t* bytes, int32_t length, int32_t record) {
  ZelStatus err = FsStream::Write(fsidFileM, static_cast<uint32_t>(record), bytes, static_cast<uint32_t>(length));
  if (err)
    infoM.Printf("AttrStreamFileChunk(size=%ld rec=%d) returns %s", static_cast<long>(length), record,
                 ZelErrorName(err));
  return err;
}

ZelStatus DbSliceLoader::EndStreamFile(uint32_t attr, ZelStatus status) {
  EndClipStream(fsidFileM, status);
  if (!status) Current()->AddFile(attr, fsidFileM);
  if (fStreamOpenM) FsStream::Stop(fsidFileM);
  fStreamOpenM = 0;
  return status;
}
