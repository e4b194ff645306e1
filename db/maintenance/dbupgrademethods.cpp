// The conversion's tables: the upgrade methods of each type and version,
// the collectors of the types found by reference, and the whole-database
// steps that follow the passes.
#include <cstring>

#include "db/cache/dbutil.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbidlist.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbstatus.h"
#include "db/maintenance/dbmasterindexer.h"
#include "db/maintenance/dbupgrader.h"
#include "mfs/nmscan.h"
#include "runtime/mempool.h"

namespace {

// The schema's id of a type's attribute by its name.
DbAttrId A(uint16_t type, const char* name) { return DbAttrIdByName(type, name); }

// The single value, or otherwise when the attribute does not hold exactly one.
int32_t One(DbObject* o, DbAttrId id, int32_t otherwise) {
  return o->GetCount(id) == 1 ? o->GetInt(id) : otherwise;
}

ZelStatus TouchObject(ZelMempool*, DbObject* o) {
  o->Touch();
  return kZelOk;
}

// ------------------------------------------------------------ recordings

constexpr uint16_t kRec = 14;

ZelStatus RecordingAddPlaceholderShowing(ZelMempool* pool, DbObject* rec) {
  if (rec->GetCount(A(kRec, "Showing")) > 0) return kZelOk;
  ref<DbObject> program, station, showing;
  ZelStatus err = DbDatabase::CreateObject(pool, 3, &program);
  if (err) return err;
  program->SetStringUtf8(A(3, "Title"), "");
  if ((err = DbDatabase::CreateObject(pool, 5, &station))) return err;
  station->SetStringUtf8(A(5, "Name"), "");
  station->SetStringUtf8(A(5, "CallSign"), "");
  if ((err = DbDatabase::CreateSubobject(pool, 7, rec, &showing))) return err;
  showing->SetObject(A(7, "Program"), program.get());
  showing->SetObject(A(7, "Station"), station.get());
  for (const char* n : {"Date", "Time", "Duration"}) showing->SetInt(A(7, n), 0);
  rec->SetObject(A(kRec, "Showing"), showing.get());
  return kZelOk;
}

ZelStatus RecordingClearDeletionDate(ZelMempool*, DbObject* rec) {
  int32_t state = One(rec, A(kRec, "State"), -1);
  if (state == 3 || state == 4 || state == 6 || state == 7) {
    rec->RemoveAttribute(A(kRec, "DeletionTime"));
    rec->RemoveAttribute(A(kRec, "DeletionDate"));
  }
  return kZelOk;
}

// The behaviour subobject the recording names, when it names exactly one.
ZelStatus OpenBehavior(DbObject* rec, ref<DbObject>* out) {
  *out = nullptr;
  if (rec->GetCount(A(kRec, "RecordingBehavior")) != 1) return kZelOk;
  return rec->GetObject(A(kRec, "RecordingBehavior"), 0, out);
}

struct BehaviorRow {
  int32_t tuner, disk, guide, presentation, partition, usedBy, createdBy;  // -1: left unset
};

// The behaviours of a content and selection code; disk -1 stands for D1, -2 for D2.
BehaviorRow Behaviors(int32_t content, int32_t selection) {
  switch (content) {
    case 1:
      switch (selection) {
        case 1: case 2: case 3: case 4: case 8: case 11: case 12: case 14: return {1, -1, 1, 1, 10, -1, -1};
        case 5: case 15: return {1, -1, 3, 1, 10, -1, -1};
        case 6: case 7: return {7, 10, 5, 6, 10, -1, -1};
        case 9: return {2, -2, 2, 2, 10, -1, -1};
        case 10: return {2, -2, 3, 2, 10, -1, -1};
        case 13: return {2, -2, 2, 3, 10, -1, -1};
        case 16: return {1, 5, 1, 1, 10, -1, -1};
        case 17: return {5, 8, 5, 8, 10, -1, -1};
        default: return {0, 0, 0, 0, 10, -1, -1};
      }
    case 2: return {8, 2, 6, 8, 11, 6, 4};
    case 3: return {8, 12, 6, 8, 10, -1, -1};
    case 4: return {6, 5, 5, 5, 11, -1, -1};
    case 5: return {4, 7, 4, 8, 10, -1, -1};
    case 6: return {8, 2, 6, 1, 10, 1, 4};
    case 7: return {5, 8, 5, 8, 10, -1, -1};
    case 8: return {9, 15, 5, 8, 10, -1, -1};
    case 9: return {8, 2, 6, 8, 12, 5, -1};
    default: return {0, 0, 0, 0, 10, -1, -1};
  }
}

ZelStatus RecordingAddBehavior(ZelMempool* pool, DbObject* rec) {
  constexpr uint16_t kBeh = 126;
  ref<DbObject> old;
  ZelStatus err = OpenBehavior(rec, &old);
  if (err) return err;
  if (old) {
    if (One(old.get(), A(kBeh, "TunerBehavior"), 0) != 0) return kZelOk;  // already converted
    rec->RemoveAttribute(A(kRec, "RecordingBehavior"));
  }
  int32_t selection = One(rec, A(kRec, "SelectionType"), 0);
  int32_t content = One(rec, A(kRec, "ContentType"), 1);
  bool never = One(rec, A(kRec, "ExpirationDate"), 0) == 24855 && rec->GetCount(A(kRec, "ExpirationDate")) == 1;
  bool extended = rec->GetCount(A(kRec, "ExpirationExtended")) == 1 && rec->GetInt(A(kRec, "ExpirationExtended")) == 1;
  BehaviorRow b = Behaviors(content, selection);
  if (b.disk == -1) b.disk = never ? 2 : (extended || selection == 14 || selection == 15) ? 4 : 5;
  if (b.disk == -2) b.disk = never ? 3 : 5;
  ref<DbObject> beh;
  if ((err = DbDatabase::CreateSubobject(pool, kBeh, rec, &beh))) return err;
  beh->SetInt(A(kBeh, "TunerBehavior"), b.tuner);
  beh->SetInt(A(kBeh, "DiskBehavior"), b.disk);
  beh->SetInt(A(kBeh, "ProgramGuideBehavior"), b.guide);
  beh->SetInt(A(kBeh, "PresentationBehavior"), b.presentation);
  rec->SetInt(A(kRec, "DiskPartitionId"), b.partition);
  rec->SetObject(A(kRec, "RecordingBehavior"), beh.get());
  if (b.usedBy >= 0) rec->SetInt(A(kRec, "UsedBy"), b.usedBy);
  if (b.createdBy >= 0) rec->SetInt(A(kRec, "CreatedBy"), b.createdBy);
  rec->RemoveAttribute(A(kRec, "ContentType"));
  return kZelOk;
}

ZelStatus RecordingSetSubPriority(ZelMempool*, DbObject* rec) {
  ref<DbObject> beh;
  ZelStatus err = OpenBehavior(rec, &beh);
  if (err || !beh) return err;
  int32_t score = One(rec, A(kRec, "Score"), 0);
  if (beh->GetIntOr(A(126, "TunerBehavior"), 0) == 7 && score != 0) rec->SetInt(A(kRec, "SubPriority"), score);
  return kZelOk;
}

ZelStatus RecordingFixDiskBehavior(ZelMempool*, DbObject* rec) {
  ref<DbObject> beh;
  ZelStatus err = OpenBehavior(rec, &beh);
  if (err || !beh) return err;
  DbAttrId disk = A(126, "DiskBehavior");
  int32_t d = beh->GetIntOr(disk, 0);
  if (d == 6 || d == 9 || d == 11 || d == 13) beh->SetInt(disk, 5);
  return kZelOk;
}

ZelStatus ScheduledActionRetire(ZelMempool*, DbObject* action) {
  ZelStatus err = kZelOk;
  if (action->GetCount(0x230013) == 1) {
    ref<DbObject> rec;
    err = action->GetObject(0x230013, 0, &rec);
    if (!err) rec->SetInt(A(kRec, "State"), 6);
  }
  action->SetBit(kDbAttrBits, 0, true);
  return err;
}

// ------------------------------------------------------------ users, channels, sources

ZelStatus UserMoveAutoLock(ZelMempool*, DbObject* user) {
  const char* login = user->GetStringIfSet(A(68, "Login"));
  if (!login || strcmp(login, "LOCK") != 0) return kZelOk;
  DbAttrId oldLock = A(68, "AutoLockOBSOLETE"), relock = A(68, "AutoRelock");
  if (user->GetCount(oldLock) == 1) {
    user->SetInt(relock, user->GetInt(oldLock));
    user->RemoveAttribute(oldLock);
  } else if (user->GetCount(relock) == 0) {
    user->SetInt(relock, 1);
  }
  return kZelOk;
}

ZelStatus UserRetireUnlock(ZelMempool*, DbObject* user) {
  const char* login = user->GetStringIfSet(A(68, "Login"));
  if (login && strcmp(login, "UNLO") == 0) user->SetBit(kDbAttrBits, 0, true);
  return kZelOk;
}

ZelStatus ChannelCopySurfToRecord(ZelMempool*, DbObject* channel) {
  channel->SetInt(A(24, "Record"), One(channel, A(24, "Surf"), 1));
  return kZelOk;
}

ZelStatus SignalSourceSetVariableBitrate(ZelMempool* pool, DbObject* source) {
  ref<DbObject> setup;
  ZelStatus err = DbDatabase::OpenObject(pool, "/Setup", &setup);
  if (err) return err;
  int32_t q = One(setup.get(), A(43, "RecordQualityOBSOLETE"), 100);
  DbAttrId typeId = A(42, "SignalType"), vbr = A(42, "VariableBitrate");
  if (source->GetCount(typeId) != 1 || source->GetCount(vbr) != 0) return kZelOk;
  switch (source->GetInt(typeId)) {
    case 1: source->SetInt(vbr, 0); break;
    case 2: case 5: source->SetInt(vbr, q >= 75 ? 1 : 0); break;
    case 3: source->SetInt(vbr, q >= 40 ? 1 : 0); break;
    case 4: case 6: break;
    default: source->SetInt(vbr, 0); break;
  }
  return kZelOk;
}

ZelStatus SignalSourceFixRemoteMethod(ZelMempool*, DbObject* source) {
  DbAttrId typeId = A(42, "SignalType"), remote = A(42, "DBSRemoteMethod");
  if (One(source, typeId, 0) == 5 && One(source, remote, 0) == 1) source->SetInt(remote, 2);
  return kZelOk;
}

// ------------------------------------------------------------ episodia

ZelStatus EpisodiaSetKeepTime(ZelMempool*, DbObject* e) {
  DbAttrId keep = A(48, "KeepTime");
  if (!(e->GetCount(keep) == 1 && e->GetInt(keep) == 0)) e->SetInt(keep, 172800);
  return kZelOk;
}

ZelStatus EpisodiaSetShowStatus(ZelMempool*, DbObject* e) {
  DbAttrId status = A(48, "ShowStatus"), firstRun = A(48, "FirstRunOBSOLETE");
  if (e->GetCount(status) != 0) return kZelOk;
  int32_t v = 0;
  if (e->GetCount(firstRun) > 0) {
    v = e->GetInt(firstRun);
    e->RemoveAttribute(firstRun);
  }
  e->SetInt(status, v != 0 ? 1 : 0);
  return kZelOk;
}

// ------------------------------------------------------------ the method table

struct MethodRow {
  uint16_t type;
  int32_t version;
  DbUpgradeMethod methods[8];  // null-ended
};

const MethodRow kMethodRows[] = {
    {35, 1, {ScheduledActionRetire}},
    {14, 1, {RecordingAddPlaceholderShowing, TouchObject}},
    {14, 2, {RecordingClearDeletionDate, TouchObject}},
    {14, 3, {TouchObject}},
    {14, 4, {TouchObject}},
    {14, 5, {RecordingAddBehavior, RecordingSetSubPriority, RecordingFixDiskBehavior, TouchObject}},
    {43, 2, {TouchObject}},
    {43, 5, {TouchObject}},
    {97, 2, {TouchObject}},
    {48, 1, {EpisodiaSetKeepTime}},
    {48, 5, {TouchObject, EpisodiaSetShowStatus}},
    {6, 1, {TouchObject}},
    {60, 1, {TouchObject}},
    {60, 3, {TouchObject}},
    {18, 1, {TouchObject}},
    {75, 3, {TouchObject}},
    {24, 2, {ChannelCopySurfToRecord}},
    {68, 3, {UserMoveAutoLock}},
    {68, 5, {UserRetireUnlock}},
    {42, 3, {SignalSourceSetVariableBitrate}},
    {42, 5, {SignalSourceFixRemoteMethod}},
    {121, 4, {TouchObject}},
    {129, 5, {TouchObject}},
    {128, 5, {TouchObject}},
    {127, 5, {TouchObject}},
    {109, 5, {TouchObject}},
    {139, 5, {TouchObject}},
};

// ------------------------------------------------------------ collectors

// errDbNotFound and a missing name are no error: the list stays empty.
ZelStatus CheckGetIdsResult(ZelStatus err, uint16_t type, ZelLogger* logger, const char* name,
                            const char* name2, DbIdList* list) {
  if (!err) return kZelOk;
  list->Clear();
  if (err == errDbNotFound || err == errNmNameNotFound) {
    logger->LogAtDefault("No %s Object ", name);
    return kZelOk;
  }
  logger->Log(3, "Error getting %s: %s for type: %d", name2, ZelErrorName(err), type);
  return err;
}

ZelStatus GetSetupIds(ZelMempool* pool, ZelLogger* logger, uint16_t type, DbIdList* out) {
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    out->Clear();
    ref<DbObject> setup;
    ZelStatus s = DbDatabase::OpenObject(pool, "/Setup", &setup);
    if (!s) out->Append(setup->GetObjIdOf());
    return s;
  });
  return CheckGetIdsResult(err, type, logger, "Setup", "Setup", out);
}

// Every value of the object attribute of the object at path.
ZelStatus GetRefs(ZelMempool* pool, const char* path, DbAttrId attr, DbIdList* out) {
  return DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    out->Clear();
    ref<DbObject> o;
    ZelStatus s = DbDatabase::OpenObject(pool, path, &o);
    if (!s) o->GetObjIdList(attr, out);
    return s;
  });
}

ZelStatus GetLogoGroupIds(ZelMempool* pool, ZelLogger* logger, uint16_t type, DbIdList* out) {
  return CheckGetIdsResult(GetRefs(pool, "/DataSet/LogoVersion", 0x410012, out), type, logger, "Logo Ver",
                           "Logo Group", out);
}

ZelStatus GetSignalSourceIds(ZelMempool* pool, ZelLogger* logger, uint16_t type, DbIdList* out) {
  return CheckGetIdsResult(GetRefs(pool, "/Setup", 0x2b0011, out), type, logger, "Setup", "Signal Source", out);
}

ZelStatus GetChannelIds(ZelMempool* pool, ZelLogger* logger, uint16_t type, DbIdList* out) {
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    out->Clear();
    ref<DbObject> setup;
    ZelStatus s = DbDatabase::OpenObject(pool, "/Setup", &setup);
    if (s) return s;
    for (int32_t i = 0; i < setup->GetCount(0x2b0011); i++) {
      ref<DbObject> source;
      if ((s = setup->GetObject(0x2b0011, i, &source))) return s;
      for (int32_t j = 0; j < source->GetCount(0x2a0013); j++) out->Append(source->GetObjIdAt(0x2a0013, j));
    }
    return kZelOk;
  });
  return CheckGetIdsResult(err, type, logger, "Setup", "Channel", out);
}

ZelStatus GetCorrelationPartHolderIds(ZelMempool* pool, ZelLogger* logger, uint16_t type, DbIdList* out) {
  ZelStatus err = kZelOk;
  NmScanNoTrans scan(pool, "/DataSet", nullptr, "CP");
  for (; scan.FValid(); scan.Next()) {
    uint32_t fsid = scan.GetFsId();
    err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      out->Clear();
      ref<DbObject> set;
      ZelStatus s = DbDatabase::OpenPrimaryObject(pool, fsid, &set);
      if (!s && set->GetType() == 65) set->GetObjIdList(0x410012, out);
      return s;
    });
  }
  if (!err) err = scan.Error();
  return CheckGetIdsResult(err, type, logger, "CorrelationPartHolder", "CorrelationPartHolder", out);
}

struct CollectorRow {
  uint16_t type;
  DbIdCollector collector;
};

const CollectorRow kCollectors[] = {
    {43, GetSetupIds},         {97, GetLogoGroupIds}, {24, GetChannelIds},
    {42, GetSignalSourceIds},  {139, GetCorrelationPartHolderIds}, {0, nullptr},
};

// ------------------------------------------------------------ whole-database steps

ZelStatus RemoveOldGuideData(DbUpgradeContext* c) {
  for (const char* path : {"/GenreShowing", "/ProgramIndex", "/ProgramIndexTemp", "/Showing", "/StationDay"})
    if (ZelStatus err = DbRemoveTree(c->pool, path)) return err;
  if (FCrossesMajor(c, 1))
    for (const char* path : {"/GuideIndex", "/GuideIndex.temp"})
      if (ZelStatus err = DbRemoveTree(c->pool, path)) return err;
  return DbUnlinkPathRetried(c->pool, "/StationDayIndex");
}

ZelStatus RemoveReserve(DbUpgradeContext* c) { return DbUnlinkPathRetried(c->pool, "/Reserve"); }

ZelStatus UpgradeGuideIndex(DbUpgradeContext* c) {
  if (!FCrossesMajor(c, 5)) return kZelOk;
  if (c->storedMajor == 5 && c->storedMinor > 66) return DbRemoveTree(c->pool, "/GuideIndex");
  return ConvertGuideIndex(c->pool);
}

}  // namespace

const DbMiscUpgradeMethod kDbMiscUpgradeMethodsAfter[] = {RemoveOldGuideData, RemoveReserve, UpgradeGuideIndex,
                                                          nullptr};

const DbUpgradeMethod* DbFindUpgradeMethods(uint16_t type, int32_t version) {
  for (const MethodRow& r : kMethodRows)
    if (r.type == type && r.version == version) return r.methods;
  return nullptr;
}

int32_t DbUpgradeMethodRowCount() { return static_cast<int32_t>(sizeof kMethodRows / sizeof kMethodRows[0]); }

DbIdCollector DbFindIdCollector(uint16_t type) {
  for (const CollectorRow* r = kCollectors; r->type; r++)
    if (r->type == type) return r->collector;
  return nullptr;
}
