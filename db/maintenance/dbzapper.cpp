// The zapper: GetZapRequest, PreZap, Zap, PostZap, ClearZapRequests.
#include "db/maintenance/dbzapper.h"

#include <initializer_list>

#include "db/cache/dbutil.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbstatus.h"
#include "db/maintenance/dbgc.h"
#include "db/maintenance/dbgcrootdetectors.h"
#include "db/maintenance/dbupgrader.h"
#include "events/mcpaction.h"
#include "mfs/nmscan.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"

namespace {

constexpr DbAttrId kSetupSource = 0x2b0011;
constexpr DbAttrId kRecShowing = 0xe0011;
constexpr DbAttrId kRecActualShowing = 0xe002b;
constexpr DbAttrId kRecRelatedPrefs = 0xe0025;
constexpr DbAttrId kRecProgramSource = 0xe002a;
constexpr DbAttrId kRecConflicts = 0xe002e;
constexpr DbAttrId kShowingProgram = 0x70010;
constexpr DbAttrId kProgramSeries = 0x30012;

ZelStatus NotFoundIsOk(ZelStatus err) { return err == errDbNotFound ? kZelOk : err; }

// The objects the run deleted (its sweep counts refusals too).
int64_t Deleted(DbGc* run) {
  int64_t n = 0;
  for (int32_t t = 0; t < DbGcStats::kRows; t++) n += run->Stats()->RowOf(t).nCollected;
  return n;
}

}  // namespace

DbZapper::DbZapper(ZelMempool* pool) : ZelCore(kOwnerDatabase), pPoolM(pool) {
  pLoggerM = McpMakeLogger(pool, 5, "convert-db");
  DbInitThreadDatabase(pool);
}

DbZapper::~DbZapper() = default;

void DbZapper::LogErr(ZelStatus err, int32_t line) {
  pLoggerM->Log(3, "err == %s in %s, line %d", ZelErrorName(err), "DbZapper", line);
}

void DbZapper::ShowProgress(const char* picture) { DbShowProgressPicture(picture); }

template <class Change>
ZelStatus DbZapper::ChangeDatabaseState(Change change) {
  ref<ZelString> path;
  DbStateDatabasePath(&path, pPoolM);
  return DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> state;
    ZelStatus s = DbDatabase::OpenObject(pPoolM, path->Utf8(), &state);
    if (!s) change(state.get());
    return NotFoundIsOk(s);
  });
}

ZelStatus DbZapper::GetZapRequest(int32_t* request) {
  return ChangeDatabaseState([&](DbObject* state) {
    *request = state->GetCount(kDbAttrZapRequest) > 0 ? state->GetIntAt(kDbAttrZapRequest, 0) : 0;
  });
}

ZelStatus DbZapper::ClearZapRequests() {
  return ChangeDatabaseState([&](DbObject* state) { state->RemoveAttribute(kDbAttrZapRequest); });
}

ZelStatus DbZapper::ProcessZapRequests() {
  int32_t request = 0;
  ZelStatus err = GetZapRequest(&request);
  if (err) {
    LogErr(err, 649);
    return err;
  }
  if (request == 0) {
    pLoggerM->LogAtDefault("no pending ZapRequests");
  } else if (request == 1 || request == 2) {
    ShowProgress(request == 1 ? "/tvbin/factoryReset.png" : "/tvbin/zapPgdEtc.png");
    err = PreZap(request);
    if (!err) err = Zap(request);
    if (!err) err = PostZap(request);
    if (err) {
      LogErr(err, 649);
      return err;
    }
  } else {
    pLoggerM->Log(3, "Unexpected zapRequest (%ld) -- ignoring!", static_cast<long>(request));
  }
  err = ClearZapRequests();
  if (err) LogErr(err, 649);
  return err;
}

ZelStatus DbZapper::PreZap(int32_t zapType) {
  pLoggerM->LogAtDefault("Enter PreZap(%ld)", static_cast<long>(zapType));
  if (zapType == 1 || zapType == 2) {
    ref<ZelHwCap> cap = new (pPoolM) ZelHwCap();
    if (cap->UsesApg()) {
      if (ZelStatus err = RemoveSignalSources()) {
        LogErr(err, 473);
        return err;
      }
    }
  }
  if (zapType == 2) {
    if (ZelStatus err = CleanupNowShowing()) {
      LogErr(err, 485);
      return err;
    }
  }
  pLoggerM->LogAtDefault("Exit PreZap(%ld) --> %s", static_cast<long>(zapType), ZelErrorName(kZelOk));
  return kZelOk;
}

ZelStatus DbZapper::RemoveSignalSources() {
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> setup;
    ZelStatus s = DbDatabase::OpenObject(pPoolM, "/Setup", &setup);
    if (!s) setup->RemoveAttribute(kSetupSource);
    return NotFoundIsOk(s);
  });
  pLoggerM->LogAtDefault("Exit RemoveSignalSources() --> %s", ZelErrorName(err));
  return err;
}

ZelStatus DbZapper::CleanupNowShowing() {
  pLoggerM->LogAtDefault("Enter CleanupNowShowing()");
  ZelArray programs(pPoolM, kOwnerDatabase), series(pPoolM, kOwnerDatabase);
  ZelStatus err = CleanupActiveRecordings(&programs);
  if (!err) err = RemoveProgramServerIds(programs, &series);
  if (!err) err = RemoveSeriesServerIds(series);
  pLoggerM->LogAtDefault("Leave CleanupNowShowing() --> %s", ZelErrorName(err));
  return err;
}

ZelStatus DbZapper::CleanupActiveRecordings(ZelArray* programs) {
  ref<ZelString> path;
  DbRecordingActivePath(&path, pPoolM);
  NmScanNoTrans scan(pPoolM, path->Utf8(), nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) {
    ZelStatus err = CleanupRecording(scan.GetFsId(), scan.GetName(), programs);
    if (err && err != errDbNotFound && err != errNmNameNotFound) {
      pLoggerM->Log(3, "Error with /Recording/Active/%s: %s", scan.GetName(), ZelErrorName(err));
      return err;
    }
  }
  ZelStatus err = scan.Error() == errNmNameNotFound ? kZelOk : scan.Error();
  if (err) pLoggerM->Log(3, "Error cleaning up NowShowing: %s", ZelErrorName(err));
  return err;
}

ZelStatus DbZapper::CleanupRecording(uint32_t fsid, const char* name, ZelArray* programs) {
  return DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> rec;
    ZelStatus s = DbDatabase::OpenPrimaryObject(pPoolM, fsid, &rec);
    if (s) return s;
    if (rec->GetType() != 14) {
      pLoggerM->Log(3, "/Recording/Active/%s is type %d, not dbtRecording!", name, rec->GetType());
      return errDbNotFound;
    }
    s = CollectShowingPrograms(rec.get(), kRecShowing, programs);
    if (!s) s = CollectShowingPrograms(rec.get(), kRecActualShowing, programs);
    if (s) return s;
    for (DbAttrId id : {kRecRelatedPrefs, kRecProgramSource, kRecConflicts}) rec->RemoveAttribute(id);
    return kZelOk;
  });
}

ZelStatus DbZapper::CollectShowingPrograms(DbObject* recording, DbAttrId attr, ZelArray* programs) {
  for (int32_t i = 0; i < recording->GetCount(attr); i++) {
    ref<DbObject> showing;
    if (ZelStatus err = recording->GetObject(attr, i, &showing)) return err;
    if (showing->GetCount(kShowingProgram) == 0) continue;
    uint32_t fsid = showing->GetObjId(kShowingProgram).idFile;
    if (!programs->Contains(fsid)) programs->Append(fsid);
  }
  return kZelOk;
}

ZelStatus DbZapper::RemoveProgramServerIds(const ZelArray& programs, ZelArray* series) {
  ZelStatus err = kZelOk;
  for (int32_t i = 0; i < programs.Count(); i++) {
    err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      ref<DbObject> program;
      ZelStatus s = DbDatabase::OpenPrimaryObject(pPoolM, programs.Get(i), &program);
      if (s) return NotFoundIsOk(s);
      if (program->GetType() != 3) return kZelOk;
      if (program->GetCount(kProgramSeries) > 0) {
        uint32_t fsid = program->GetObjId(kProgramSeries).idFile;
        if (!series->Contains(fsid)) series->Append(fsid);
      }
      if (program->GetCount(kDbAttrServerId) > 0) program->RemoveAttribute(kDbAttrServerId);
      return kZelOk;
    });
  }
  return err;
}

ZelStatus DbZapper::RemoveSeriesServerIds(const ZelArray& series) {
  ZelStatus err = kZelOk;
  for (int32_t i = 0; i < series.Count(); i++) {
    err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      ref<DbObject> object;
      ZelStatus s = DbDatabase::OpenPrimaryObject(pPoolM, series.Get(i), &object);
      if (s) return NotFoundIsOk(s);
      if (object->GetCount(kDbAttrServerId) > 0) object->RemoveAttribute(kDbAttrServerId);
      return kZelOk;
    });
  }
  return err;
}

ZelStatus DbZapper::Zap(int32_t zapType) {
  pLoggerM->LogAtDefault("Enter Zap(%ld)", static_cast<long>(zapType));
  bool more = true;
  while (more) {
    ref<DbGc> run = new (pPoolM) DbGc(pPoolM);
    DbGcZapPolicy::ConfigureForZap(pPoolM, run.get(), zapType);
    pLoggerM->LogAtDefault("Zap() about to GC");
    int32_t outcome = run->Run(1);
    pLoggerM->LogAtDefault("GC yields %s", DbGcOutcomeName(outcome));
    more = false;
    if (outcome == eSucceeded) {
      more = run->FMoreToCollect() != 0;
      pLoggerM->LogAtDefault("FMoreToCollect is %d", more ? 1 : 0);
      // Garbage counts when masked, not when deleted: after a run that
      // deleted nothing, the next would find the same garbage, without end.
      if (Deleted(run.get()) == 0) more = false;
    }
    run = nullptr;
  }
  pLoggerM->LogAtDefault("Exit Zap(%ld) --> %s", static_cast<long>(zapType), ZelErrorName(kZelOk));
  return kZelOk;
}

ZelStatus DbZapper::PostZap(int32_t zapType) {
  pLoggerM->LogAtDefault("Enter PostZap(%ld)", static_cast<long>(zapType));
  ZelStatus err = kZelOk;
  if (zapType == 1 || zapType == 2) {
    err = RemoveNonDbVersionAttrsFromDatabaseState();
    if (!err) err = DbRemoveTree(pPoolM, "/GuideIndexV2");
    if (!err) err = DbRemoveTree(pPoolM, "/GuideIndexV2.temp");
  }
  pLoggerM->LogAtDefault("Exit PostZap(%ld) --> %s", static_cast<long>(zapType), ZelErrorName(err));
  return err;
}

ZelStatus DbZapper::RemoveNonDbVersionAttrsFromDatabaseState() {
  ZelStatus err = ChangeDatabaseState([&](DbObject* state) {
    for (DbAttrId id : {kDbGcAttrGcCompletionDate, kDbGcAttrGcCompletionTime, kDbGcAttrGcIndexCompletionDate,
                        kDbGcAttrGcIndexCompletionTime})
      state->RemoveAttribute(id);
  });
  pLoggerM->LogAtDefault("Exit RemoveNonDbVersionAttrsFromDatabaseState() --> %s", ZelErrorName(err));
  return err;
}
