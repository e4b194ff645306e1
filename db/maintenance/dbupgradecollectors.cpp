// The collectors of the types that the conversion finds by reference
// rather than by name: the setup and what it lists, the logo groups, the
// correlation holders and the resource chain of the software systems.
#include <cstring>

#include "db/core/dbdatabase.h"
#include "db/core/dbidlist.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbschema.h"
#include "db/core/dbstatus.h"
#include "db/maintenance/dbupgrader.h"
#include "mfs/nmscan.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"

namespace {

// errDbNotFound and a missing name are no error: the list stays empty.
ZelStatus CheckGetIdsResult(ZelStatus err, uint16_t type, ZelLogger* logger, const char* name,
                            const char* name2, DbIdList* list) {
  // On success the list stays as the caller filled it. Both kinds of failure empty it, so a
  // half-gathered list does not reach the upgrade pass, and the harmless kind then returns as
  // success.
  if (!err) return kZelOk;
  list->Clear();
  if (err == errDbNotFound || err == errNmNameNotFound) {
    logger->LogAtDefault("No %s Object ", name);
    return kZelOk;
  }
  logger->Log(3, "Error getting %s: %s for type: %d", name2, ZelErrorName(err), type);
  return err;
}

// Yields one id, that of the object "/Setup" itself, where GetSignalSourceIds and GetChannelIds
// yield what that object refers to.
ZelStatus GetSetupIds(ZelMempool* pool, ZelLogger* logger, uint16_t type, DbIdList* out) {
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    // Cleared inside the body because a retried transaction runs the body again; without this a
    // second attempt would append the id twice.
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
    // Same rule as in GetSetupIds: each attempt starts from an empty list.
    out->Clear();
    ref<DbObject> o;
    ZelStatus s = DbDatabase::OpenObject(pool, path, &o);
    if (!s) o->GetObjIdList(attr, out);
    return s;
  });
}

// Reads the references held in attribute 0x410012 of the logo version data set. If that path does
// not exist, CheckGetIdsResult turns the error into an empty list and the pass has nothing to do.
ZelStatus GetLogoGroupIds(ZelMempool* pool, ZelLogger* logger, uint16_t type, DbIdList* out) {
  return CheckGetIdsResult(GetRefs(pool, "/DataSet/LogoVersion", 0x410012, out), type, logger, "Logo Ver",
                           "Logo Group", out);
}

// The references come from attribute 0x2b0011 of "/Setup", the same list that GetChannelIds walks
// to reach the channels.
ZelStatus GetSignalSourceIds(ZelMempool* pool, ZelLogger* logger, uint16_t type, DbIdList* out) {
  return CheckGetIdsResult(GetRefs(pool, "/Setup", 0x2b0011, out), type, logger, "Setup", "Signal Source", out);
}

// A two-level walk, from the setup to its sources (0x2b0011) and from each source to its channels
// (0x2a0013), inside one transaction. Ids are appended without a repeat test, so a channel listed
// by two sources appears twice and is upgraded twice.
ZelStatus GetChannelIds(ZelMempool* pool, ZelLogger* logger, uint16_t type, DbIdList* out) {
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    out->Clear();
    ref<DbObject> setup;
    ZelStatus s = DbDatabase::OpenObject(pool, "/Setup", &setup);
    if (s) return s;
    for (int32_t i = 0; i < setup->GetCount(0x2b0011); i++) {
      ref<DbObject> source;
      // A source that cannot be opened ends the walk. If the error is "not found",
      // CheckGetIdsResult empties the whole list, including the channels of earlier sources, and
      // reports success.
      if ((s = setup->GetObject(0x2b0011, i, &source))) return s;
      for (int32_t j = 0; j < source->GetCount(0x2a0013); j++) out->Append(source->GetObjIdAt(0x2a0013, j));
    }
    return kZelOk;
  });
  return CheckGetIdsResult(err, type, logger, "Setup", "Channel", out);
}

// The holders of every "CP" data set, once each. An entry of another type,
// or one gone since the scan, adds nothing and takes nothing away; another
// error ends the gathering.
ZelStatus GetCorrelationPartHolderIds(ZelMempool* pool, ZelLogger* logger, uint16_t type, DbIdList* out) {
  out->Clear();
  ZelStatus err = kZelOk;
  DbIdList found(pool);
  NmScanNoTrans scan(pool, "/DataSet", nullptr, "CP");
  for (; !err && scan.FValid(); scan.Next()) {
    uint32_t fsid = scan.GetFsId();
    err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      // Emptied before the open, so that after a failed open or a type other than 65 the merge
      // below finds nothing left over from the previous entry.
      found.Clear();
      ref<DbObject> set;
      ZelStatus s = DbDatabase::OpenPrimaryObject(pool, fsid, &set);
      if (!s && set->GetType() == 65) set->GetObjIdList(0x410012, &found);
      return s;
    });
    // With the error reset the loop goes on to the next entry. Another error stays set, which
    // skips the merge and ends the loop.
    if (err == errDbNotFound) err = kZelOk;
    for (int32_t i = 0; !err && i < found.Count(); i++)
      if (!out->FContains(found.GetAt(i))) out->Append(found.GetAt(i));
  }
  // A scan error counts only when no object error came first. A missing "/DataSet" directory
  // surfaces here and becomes an empty list.
  if (!err) err = scan.Error();
  return CheckGetIdsResult(err, type, logger, "CorrelationPartHolder", "CorrelationPartHolder", out);
}

// Every entry of the directory as (fsid, -1), without repeats.
ZelStatus ScanIds(ZelMempool* pool, const char* path, DbIdList* out) {
  out->Clear();
  NmScanNoTrans scan(pool, path, nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) {
    DbObjId id{scan.GetFsId(), -1};
    if (!out->FContains(id)) out->Append(id);
  }
  // After a scan error the entries gathered so far are still in the list; the callers pass the
  // result through CheckGetIdsResult, which empties it.
  return scan.Error();
}

ZelStatus GetSwSystemIds(ZelMempool* pool, ZelLogger* logger, uint16_t type, DbIdList* out) {
  return CheckGetIdsResult(ScanIds(pool, "/SwSystem", out), type, logger, "SwSystem", "SwSystem", out);
}

ZelStatus GetQeloResourceStateIds(ZelMempool* pool, ZelLogger* logger, uint16_t type, DbIdList* out) {
  ref<ZelString> path;
  // Builds "/QeloRes/State", whose entries are the second starting point of
  // GetQeloResourceGroupIds.
  ZelString::Format(&path, pool, "/%s/%s", "QeloRes", "State");
  return CheckGetIdsResult(ScanIds(pool, path->Utf8(), out), type, logger, "QeloResourceState",
                           "QeloResourceState", out);
}

// The values of attr of every object of input, appended to output once each.
ZelStatus FollowReferences(ZelMempool* pool, ZelLogger* logger, uint16_t type, const DbIdList& input, DbAttrId attr,
                           DbIdList* output, const char* name, const char* name2) {
  // Staging list for one input object. Output is touched only after that object's transaction has
  // ended, so a retry cannot leave partial or doubled values there. Output is not emptied at the
  // start, which lets a caller collect from several inputs into one list.
  DbIdList found(pool);
  for (int32_t i = 0; i < input.Count(); i++) {
    DbObjId id = input.GetAt(i);
    ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      found.Clear();
      ref<DbObject> o;
      ZelStatus s = DbDatabase::OpenObjectByObjId(pool, id, &o);
      if (s) return s;
      // A multi-valued attribute is copied whole. For a single-valued one the count is tested
      // first, so an unset attribute adds nothing.
      if (DbSchemaFMulti(attr)) o->GetObjIdList(attr, &found);
      else if (o->GetCount(attr) > 0) found.Append(o->GetObjId(attr));
      return kZelOk;
    });
    // An input object that no longer exists comes back as success with found empty, and the loop
    // goes on. Any other error empties output, including what an earlier call with the same list
    // had put there.
    if ((err = CheckGetIdsResult(err, type, logger, name, name2, &found))) {
      output->Clear();
      return err;
    }
    for (int32_t j = 0; j < found.Count(); j++)
      if (!output->FContains(found.GetAt(j))) output->Append(found.GetAt(j));
  }
  return kZelOk;
}

// Groups are reached by two routes: systems to templates (0xc0018) to groups (0x830010), and
// states to groups (0x820011). Both routes append to out, and FollowReferences skips ids already
// there, so a group found by both is listed once.
ZelStatus GetQeloResourceGroupIds(ZelMempool* pool, ZelLogger* logger, uint16_t type, DbIdList* out) {
  out->Clear();
  DbIdList systems(pool), templates(pool), states(pool);
  ZelStatus err = GetSwSystemIds(pool, logger, type, &systems);
  if (!err) err = FollowReferences(pool, logger, type, systems, 0xc0018, &templates, "SwSystem",
                                   "QeloResourceStateTemplate");
  if (!err) err = FollowReferences(pool, logger, type, templates, 0x830010, out, "QeloResourceStateTemplate",
                                   "QeloResourceGroup");
  if (!err) err = GetQeloResourceStateIds(pool, logger, type, &states);
  if (!err) err = FollowReferences(pool, logger, type, states, 0x820011, out, "QeloResourceState",
                                   "QeloResourceGroup");
  // Needed when listing the states fails: by then out already holds the groups of the first route.
  if (err) out->Clear();
  return err;
}

// One step beyond the groups, by attribute 0x810010. The chain is walked afresh on each call, so
// it reflects references as the passes before this one left them.
ZelStatus GetQeloResourceHolderIds(ZelMempool* pool, ZelLogger* logger, uint16_t type, DbIdList* out) {
  out->Clear();
  DbIdList groups(pool);
  ZelStatus err = GetQeloResourceGroupIds(pool, logger, type, &groups);
  if (err) return err;
  return FollowReferences(pool, logger, type, groups, 0x810010, out, "QeloResourceGroup", "QeloResourceHolder");
}

// The last link of the chain, from the holders by attribute 0x800011. A failure in an earlier link
// returns with out still empty.
ZelStatus GetQeloResourceIds(ZelMempool* pool, ZelLogger* logger, uint16_t type, DbIdList* out) {
  out->Clear();
  DbIdList holders(pool);
  ZelStatus err = GetQeloResourceHolderIds(pool, logger, type, &holders);
  if (err) return err;
  return FollowReferences(pool, logger, type, holders, 0x800011, out, "QeloResourceHolder", "QeloResource");
}

struct CollectorRow {
  uint16_t type;
  DbIdCollector collector;
};

// Looked up by type, so the row order has no effect; the row with type 0 ends the search. The
// eight types are those that the pass table in dbupgrader.cpp marks kByCollector, and a new pass
// of that mode needs a row here.
const CollectorRow kCollectors[] = {
    {43, GetSetupIds},         {97, GetLogoGroupIds}, {24, GetChannelIds},
    {42, GetSignalSourceIds},  {129, GetQeloResourceGroupIds}, {128, GetQeloResourceHolderIds},
    {127, GetQeloResourceIds}, {139, GetCorrelationPartHolderIds}, {0, nullptr},
};

}  // namespace

// Null means that the type has no collector. GetObjIdsOfType takes that as an empty list and not
// as an error.
DbIdCollector DbFindIdCollector(uint16_t type) {
  for (const CollectorRow* r = kCollectors; r->type; r++)
    if (r->type == type) return r->collector;
  return nullptr;
}
