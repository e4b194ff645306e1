// The conversion's driver: the stored version, the pass table and the
// per-object transaction. The methods and collectors are in
// dbupgrademethods.cpp.
#include "db/maintenance/dbupgrader.h"

#include <string>

#include "db/core/dbdatabase.h"
#include "db/core/dbidlist.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbstatus.h"
#include "db/core/dbthreadstate.h"
#include "events/mcpaction.h"
#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "mfs/nmscan.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zelprogram.h"
#include "runtime/zelstring.h"

namespace {

// How a pass finds its objects.
enum : int32_t { kByCollector = 0, kByNameSpace = 1 };

// One pass of the conversion. The type selects the collector or the directories to search, and an
// object found there has to be of that type to be upgraded.
struct DbUpgradePass {
  uint16_t type;
  int32_t mode;
  const uint16_t* accepted;  // 0-ended; null accepts every type silently
};

// Accepts no other type, so each mismatch is logged. The accepted lists govern the log alone: an
// object of another type is skipped in either case.
const uint16_t kAcceptNone[] = {0};
const uint16_t kAcceptVideoClip[] = {60, 0};

// Run goes through the rows from top to bottom. Scheduled actions (35) come before recordings (14)
// because ScheduledActionRetire changes the state of a recording, which the recording methods then
// read.
const DbUpgradePass kPasses[] = {
    {35, kByNameSpace, kAcceptNone},  {14, kByNameSpace, kAcceptVideoClip}, {43, kByCollector, kAcceptNone},
    {97, kByCollector, kAcceptNone},  {48, kByNameSpace, kAcceptNone},      {6, kByNameSpace, kAcceptNone},
    {60, kByNameSpace, kAcceptNone},  {18, kByNameSpace, kAcceptNone},      {75, kByNameSpace, kAcceptNone},
    {24, kByCollector, kAcceptNone},  {68, kByNameSpace, kAcceptNone},      {42, kByCollector, kAcceptNone},
    {121, kByNameSpace, kAcceptNone}, {129, kByCollector, kAcceptNone},     {128, kByCollector, kAcceptNone},
    {127, kByCollector, kAcceptNone}, {109, kByNameSpace, kAcceptNone},     {139, kByCollector, kAcceptNone},
};

// The directories of one type. At most four fit before the closing null, as many as type 48 uses.
struct DbNameSpaceRow {
  uint16_t type;
  const char* paths[5];  // null-ended
};

// Each kByNameSpace pass has its row here; without one, NameSpacePaths gives null and the pass
// would search nothing.
const DbNameSpaceRow kNameSpaces[] = {
    {35, {"/ScheduledAction", nullptr}},
    {14, {"/Recording", nullptr}},
    {48, {"/Episodia", "/KeluClipPass", "/CrEpisodia", "/SpecialEpisodia", nullptr}},
    {6, {"/StationDay", nullptr}},
    {60, {"/Resource/VideoClip", nullptr}},
    {18, {"/Showcase", nullptr}},
    {75, {"/Theme", nullptr}},
    {68, {"/User", nullptr}},
    {121, {"/MenuItem", nullptr}},
    {109, {"/CaptureRequest", nullptr}},
};

const char* const* NameSpacePaths(uint16_t type) {
  for (const DbNameSpaceRow& r : kNameSpaces)
    if (r.type == type) return r.paths;
  return nullptr;
}

// True when the list is not null and holds no such code.
bool FUnexpectedType(const uint16_t* accepted, uint16_t type) {
  // Null gives false for any type, a list holding just the 0 gives true for any type, and {60, 0}
  // gives false for 60 alone.
  if (!accepted) return false;
  for (const uint16_t* p = accepted; *p; p++)
    if (*p == type) return false;
  return true;
}

// The thread database's conversion state: schema rules are not enforced
// while it is set. The process's ignore-schema switch is that state; a
// caller that had it set on purpose gets it back after the object.
void SetConverting(bool on) { DbSetIgnoreSchema(on); }

// Holds no step, just the ending null. Run still goes through it, so a step to run before the
// passes can be added here.
const DbMiscUpgradeMethod kDbMiscUpgradeMethodsBefore[] = {nullptr};

}  // namespace

void DbShowProgressPicture(const char* picture) {
  std::string tool = KeluPath("/tvbin/osdwriter");
  std::string path = KeluPath(picture);
  // The argument vector wants writable characters, hence the addresses into the two strings. Both
  // live until the program has ended, because the call waits for it.
  char* const argv[] = {&tool[0], &path[0], nullptr};
  ZelRunProgramWait(argv);
}

// True when v lies above the starting major and not above the target. Going from 3 to 5 passes 4
// and 5, but not 3.
bool FCrossesMajor(const DbUpgradeContext* context, int32_t v) {
  return context->major < v && v <= context->targetMajor;
}

bool DbNormaliseVersion(int32_t* major, int32_t* minor) {
  if (*major != 1) return true;
  if (*minor == 21) return true;
  if (*minor == 31) {
    *major = 2;
  } else if (*minor == 38) {
    *major = 3;
  } else if (*minor >= 32 && *minor <= 37) {
    *major = 3;
    *minor = 37;
  } else {
    return false;
  }
  return true;
}

DbUpgrader::DbUpgrader(ZelMempool* pool) : ZelCore(kOwnerDatabase), pPoolM(pool), fSchemaCheckFailed(0) {
  pLoggerM = McpMakeLogger(pool, 5, "DbUpgrader");
  DbInitThreadDatabase(pool);
}

DbUpgrader::~DbUpgrader() = default;

// Fills two pairs: the version as stored, for steps that depend on the exact release, and the
// normalised one that chooses the upgrade steps. The two differ only where DbNormaliseVersion
// changes something.
void DbUpgrader::GetOldVersion(int32_t* storedMajor, int32_t* storedMinor, int32_t* major, int32_t* minor) {
  ref<ZelString> path;
  DbStateDatabasePath(&path, pPoolM);
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    *storedMajor = *storedMinor = *major = *minor = 0;
    ref<DbObject> state;
    ZelStatus s = DbDatabase::OpenObject(pPoolM, path->Utf8(), &state);
    if (s) return s;
    // Without exactly one value the number stays 0, so a state object with no version counts as
    // the oldest.
    if (state->GetCount(kDbAttrVersionMajor) == 1) *storedMajor = *major = state->GetInt(kDbAttrVersionMajor);
    if (state->GetCount(kDbAttrVersionMinor) == 1) *storedMinor = *minor = state->GetInt(kDbAttrVersionMinor);
    return kZelOk;
  });
  if (err) {
    *storedMajor = *storedMinor = *major = *minor = 0;
    // A database without the state object is an ordinary case and is not logged. For this and
    // other errors the version is 0.0, which makes every upgrade step apply.
    if (err != errDbNotFound)
      pLoggerM->Log(3, "Error getting old version: %s.  Assuming oldest possible.", ZelErrorName(err));
    return;
  }
  pLoggerM->LogAtDefault("majorVersionNum:%ld\n", static_cast<long>(*major));
  pLoggerM->LogAtDefault("minorVersionNum:%ld\n", static_cast<long>(*minor));
  // An unknown version is logged but not refused. The major printed can be the constant 1, because
  // normalising fails for that major alone.
  if (!DbNormaliseVersion(major, minor))
    pLoggerM->Log(3, "Not a valid version number:%ld:%ld\n", 1L, static_cast<long>(*minor));
  pLoggerM->LogAtDefault("converted majorVersionNum:%ld\n", static_cast<long>(*major));
  pLoggerM->LogAtDefault("converted minorVersionNum:%ld\n", static_cast<long>(*minor));
}

void DbUpgrader::SetNewVersionNum(int32_t major, int32_t minor) {
  ref<ZelString> path;
  DbStateDatabasePath(&path, pPoolM);
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> state;
    ZelStatus s = DbDatabase::OpenObject(pPoolM, path->Utf8(), &state);
    // A missing state object is made here, so the first conversion has somewhere to record its
    // version.
    if (s == errDbNotFound) s = DbDatabase::CreateObject(pPoolM, 74, &state);
    if (s) return s;
    state->SetInt(kDbAttrVersionMajor, major);
    state->SetInt(kDbAttrVersionMinor, minor);
    return kZelOk;
  });
  // A failure is logged and not returned, so Run carries on as if the version had been written.
  if (err) pLoggerM->Log(3, "SetNewVersionNum failed: %s.", ZelErrorName(err));
}

void DbUpgrader::ShowProgress(const char* picture) { DbShowProgressPicture(picture); }

// Reads the version, leaves early if there is nothing to do, then runs the steps before, the
// passes, the steps after, and records the new version. Errors in single objects or steps are
// logged along the way and do not stop it.
ZelStatus DbUpgrader::Run() {
  int32_t storedMajor = 0, storedMinor = 0, major = 0, minor = 0;
  GetOldVersion(&storedMajor, &storedMinor, &major, &minor);
  pLoggerM->LogAtDefault("Existing version: %ld.%ld", static_cast<long>(major), static_cast<long>(minor));
  if (major > kDbTargetMajor || minor > kDbTargetMinor) return kZelOk;  // newer than this program
  if (major < 0) {
    pLoggerM->Log(3, "Major version too far away from target.");
    return kZelOk;
  }
  if (major == kDbTargetMajor && minor == kDbTargetMinor) {
    pLoggerM->LogAtDefault("Database is already up to date.");
    return kZelOk;
  }
  if (major == kDbTargetMajor) {
    pLoggerM->LogAtDefault("Minor Version # outdated, do last major again.");
    // Lowering the major by one makes the steps of the target major apply again. The methods of
    // that major therefore have to cope with objects they have already converted.
    major = kDbTargetMajor - 1;
  }
  ShowProgress("/tvbin/dbconvert.png");
  DbInitThreadDatabase(pPoolM);
  RunMiscUpgradeMethods(storedMajor, storedMinor, major, minor, kDbTargetMajor, kDbMiscUpgradeMethodsBefore);
  for (int32_t row = 0; row < static_cast<int32_t>(sizeof kPasses / sizeof kPasses[0]); row++) RunPass(row, major);
  RunMiscUpgradeMethods(storedMajor, storedMinor, major, minor, kDbTargetMajor, kDbMiscUpgradeMethodsAfter);
  // Written after the passes and steps, so a conversion cut short before this point starts again
  // from the old version.
  SetNewVersionNum(kDbTargetMajor, kDbTargetMinor);
  // Comes after the version is recorded, so once that write has succeeded a restart does not
  // repeat the conversion.
  if (fSchemaCheckFailed == 1) {
    pLoggerM->Log(3, "fSchemaCheckFailed -> Rebooting and running mfsFix.");
    FsAssertFailure("false", "DbUpgrader", 1949, "int DbUpgrader::Run()");
  }
  pLoggerM->LogAtDefault("Conversion to version %ld.%ld complete", static_cast<long>(kDbTargetMajor),
                         static_cast<long>(kDbTargetMinor));
  return kZelOk;
}

// Runs one row of the pass table, either by searching directories or by asking a collector. A
// collector error ends this pass, and the next row still runs.
void DbUpgrader::RunPass(int32_t row, int32_t fromMajor) {
  const DbUpgradePass& p = kPasses[row];
  if (p.mode == kByNameSpace) {
    UpgradeObjectsInNameSpace(p.type, fromMajor, kDbTargetMajor, p.accepted);
    return;
  }
  if (p.mode != kByCollector) return;
  DbIdList ids(pPoolM);
  ZelStatus err = GetObjIdsOfType(p.type, &ids);
  if (err) {
    pLoggerM->Log(3, "Error getting obj id's to upgrade:%s", ZelErrorName(err));
    return;
  }
  if (ids.Count() == 0) {
    pLoggerM->LogAtDefault("No objs of type %d to upgrade", p.type);
    return;
  }
  // The id list is complete before the first object is changed, so the upgrades cannot disturb the
  // gathering.
  for (int32_t i = 0; i < ids.Count(); i++) UpgradeObject(p.type, ids.GetAt(i), fromMajor, kDbTargetMajor, p.accepted);
}

ZelStatus DbUpgrader::GetObjIdsOfType(uint16_t type, DbIdList* list) {
  list->Clear();
  DbIdCollector collector = DbFindIdCollector(type);
  // A type without a collector gives an empty list and success, which RunPass reports as no
  // objects.
  return collector ? collector(pPoolM, pLoggerM.get(), type, list) : kZelOk;
}

void DbUpgrader::UpgradeObjectsInNameSpace(uint16_t type, int32_t fromMajor, int32_t toMajor,
                                           const uint16_t* accepted) {
  // Recordings once stood anywhere under "/Database".
  if (type == 14) UpgradeDirectory("/Database", type, fromMajor, toMajor, nullptr);
  // For recordings this is a second search, after the one of "/Database". That first one passes
  // null for accepted, because objects of many types can be met there and would each be logged.
  const char* const* paths = NameSpacePaths(type);
  for (int32_t i = 0; paths && paths[i]; i++) UpgradeDirectory(paths[i], type, fromMajor, toMajor, accepted);
}

ZelStatus DbUpgrader::UpgradeDirectory(const char* path, uint16_t type, int32_t fromMajor, int32_t toMajor,
                                       const uint16_t* accepted) {
  NmScanNoTrans scan(pPoolM, path, nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) {
    // Directories are searched to any depth. The result of an inner search is not examined, so an
    // error there does not stop the outer one.
    if (scan.GetType() == FsFile::tyDir) {
      ref<ZelString> sub;
      ZelString::Format(&sub, pPoolM, "%s/%s", path, scan.GetName());
      UpgradeDirectory(sub->Utf8(), type, fromMajor, toMajor, accepted);
    } else if (scan.GetType() == FsFile::tyDb) {
      // The index -1 with the file id is the same form that ScanIds builds. Entries that are
      // neither directory nor database object are passed over.
      UpgradeObject(type, DbObjId{scan.GetFsId(), -1}, fromMajor, toMajor, accepted);
    }
  }
  ZelStatus err = scan.Error();
  // A missing directory is no error, since a database need not hold each of the listed paths.
  return err == errNmNameNotFound ? kZelOk : err;
}

// Opens one object, runs the methods of the versions it has to pass and checks the schema, in one
// transaction. Errors are logged here and not returned, so the pass goes on with the next object.
void DbUpgrader::UpgradeObject(uint16_t type, DbObjId id, int32_t fromMajor, int32_t toMajor,
                               const uint16_t* accepted) {
  const bool before = DbFIgnoreSchema();
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    // Set inside the body so that each attempt opens and changes the object with schema rules off,
    // whatever state the one before it ended in.
    SetConverting(true);
    ref<DbObject> object;
    ZelStatus s = DbDatabase::OpenObjectByObjId(pPoolM, id, &object);
    if (s) return s;
    uint16_t got = object->GetType();
    if (got != type) {
      // Both branches return the same code, which skips the object; the accepted list decides
      // whether a message is written first.
      if (!FUnexpectedType(accepted, got)) return kDbUpgradeWrongType;
      pLoggerM->Log(3, "Open object has wrong type %d expected %d", got, type);
      return kDbUpgradeWrongType;
    }
    // Going from 2 to 5 runs the methods for 3, 4 and 5 in that order, so a method can rely on
    // what those of lower versions have done.
    for (int32_t v = fromMajor + 1; v <= toMajor; v++) {
      s = RunUpgradeMethods(object.get(), v);
      if (s) return s;
    }
    // The check is made with schema rules in force. They are switched off again before the body
    // returns, so what the transaction still has to do runs in the conversion state.
    SetConverting(false);
    s = object->Header()->CheckSchema();
    if (s) {
      pLoggerM->Log(3, "Check Schema failed on objId:%ld type:%d", static_cast<long>(id.idFile), type);
      // Lives in the upgrader and not in the database, so it outlasts the failed transaction. Run
      // reads it at the end.
      fSchemaCheckFailed = 1;
    }
    SetConverting(true);
    return s;
  });
  // An object under construction or of the wrong type is an expected case and is skipped without
  // this message.
  if (err && err != errDbUnderConstruction && err != kDbUpgradeWrongType)
    pLoggerM->Log(3, "Error in obj Upgrade trans:%s id:%ld", ZelErrorName(err), static_cast<long>(id.idFile));
  // Reached on success and failure alike, because the early returns above leave the body and not
  // this method.
  SetConverting(before);
}

// Runs the methods of one version in table order and stops at the first error. A type without a
// row for the version succeeds unchanged.
ZelStatus DbUpgrader::RunUpgradeMethods(DbObject* object, int32_t v) {
  uint16_t type = object->GetType();
  const DbUpgradeMethod* methods = DbFindUpgradeMethods(type, v);
  if (!methods) return kZelOk;
  for (int32_t i = 0; methods[i]; i++) {
    ZelStatus err = methods[i](pPoolM, object);
    if (!err) continue;
    // These errors are left out of the log because they go back to the surrounding retried
    // transaction, which can run the object again.
    if (!DbFTransient(err) && err != errFsWatchBroken && err != errDbRetryNow)
      pLoggerM->Log(3, "Error from an upgrade method: %s objType: %d index: %d", ZelErrorName(err), type, i);
    return err;
  }
  return kZelOk;
}

void DbUpgrader::RunMiscUpgradeMethods(int32_t storedMajor, int32_t storedMinor, int32_t major, int32_t minor,
                                       int32_t targetMajor, const DbMiscUpgradeMethod* list) {
  for (int32_t i = 0; list[i]; i++) {
    // Built anew for each step, so a step that alters its context does not affect the next.
    DbUpgradeContext context{pPoolM, pLoggerM.get(), storedMajor, storedMinor, major, minor, targetMajor};
    ZelStatus err = list[i](&context);
    // An error is logged with the step's place in the list, and the following steps still run.
    if (err) pLoggerM->Log(3, "Error from a misc upgrade method: %s at index: %d.", ZelErrorName(err), i);
  }
}
