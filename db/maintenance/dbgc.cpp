/*
 * Scans the volume's database objects, feeds them to the indexers and, when collecting, deletes
 * those that no visited object refers to and no root rule keeps. Go scans the node pages, works
 * off a queue of ids left over or changed meanwhile, and with the transaction gate closed turns
 * the marks into a garbage set; SweepOne deletes from that set one id at a time. Prepare must come
 * first and Finish last. marksM holds bit 0 for visited and bit 1 for live, and the loops run on
 * nStateM and nOutcomeM, where a failure is final.
 */
#include "db/maintenance/dbgc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <cstdlib>
#include <vector>

#include "db/core/dbactive.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbretry.h"
#include "db/core/dbthreadstate.h"
#include "db/core/dbunloader.h"
#include "db/maintenance/dbgcrootdetectors.h"
#include "db/maintenance/dbmasterindexer.h"
#include "db/maintenance/dbshowcaseindexer.h"
#include "events/evtpipe.h"
#include "events/mcpaction.h"
#include "mfs/fsfile.h"
#include "mfs/fsglobals.h"
#include "mfs/fslock.h"
#include "mfs/fsnodetable.h"
#include "mfs/fsnotifier.h"
#include "mfs/fsscan.h"
#include "mfs/fsvolume.h"
#include "mfs/nmpath.h"
#include "mfs/tmsystem.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"

namespace {

constexpr uint16_t kTypeSwSystem = 12;
constexpr uint16_t kTypeServiceConfig = 140;
constexpr uint32_t kAttrSwSystemName = 0x8c0010;
constexpr int32_t kBurpThreshold = 35;

FsDibs* Dibs() { return pVolumeG ? pVolumeG->Globals()->pDibsM : nullptr; }

bool NotFound(ZelStatus err) { return err == errFsNoSuchId || err == errDbNotFound; }

}  // namespace

const char* DbGcStateName(int32_t state) {
  static const char* const names[] = {"eVirgin",           "eBefored",
                                      "eMarkingActive",    "eMarkingReactive",
                                      "eTryingToInstallGcMask", "eInstallingGcMask",
                                      "eSweeping",         "eFinished"};
  return state >= 0 && state <= eFinished ? names[state] : "?";
}

const char* DbGcOutcomeName(int32_t outcome) {
  static const char* const names[] = {"eSucceeded", "eScanFailed",     "eMfsTooFast", "eMcpStopped", "eFailed",
                                      "eFsDibsSaidStop", "eIndexNow", "eGcNow",      "eTestMasterSaidStop"};
  return outcome >= 0 && outcome <= eTestMasterSaidStop ? names[outcome] : "?";
}

int32_t DbGc::FDebugMarks() {
  if (!getenv("DBGC_DEBUGMARKS")) return 0;
  ZelLog(0, 6, "dbGc FDebugMarks()", "Debugging GC \"Marks\"");
  return 1;
}

// marksM gets its third bit per id from fDebugMarksM, which must therefore stay declared before
// it, since members are initialised in declaration order. The default young horizon is 86400
// seconds, one day, and the margin for dates ahead of the clock is 3600 seconds, one hour.
DbGc::DbGc(ZelMempool* pool)
    : ZelCore(kOwnerDbgc),
      pPoolM(pool),
      pNotifierM(nullptr),
      detectorsM(pool, 64, 1, kOwnerDbgc),
      indexersM(pool, kOwnerDbgc),
      fIndexersDoneM(0),
      nDefaultRootM(0),
      nYoungHorizonM(86400),
      nFutureMarginM(3600),
      fYoungAreRootsM(1),
      fIndexM(1),
      fCollectM(1),
      nRequester1M(0),
      nRequester2M(0),
      fStatusTextsM(0),
      nLastPhaseM(-1),
      nLastPercentM(-1),
      nLastStatusPercentM(-1),
      fDebugMarksM(FDebugMarks()),
      queueAM(pool, kOwnerDbgc),
      queueBM(pool, kOwnerDbgc),
      pCurrentQueueM(&queueAM),
      marksM(pool, fDebugMarksM ? 3 : 2, 4, 8, kOwnerDbgc),
      garbageM(pool, 1, 4, 8, kOwnerDbgc),
      fMaskInstalledM(0),
      nSweptM(0),
      nGarbageM(0),
      nYoungLimitM(0),
      nStateM(eGcVirgin),
      nOutcomeM(eSucceeded),
      nWhyStoppingM(eSucceeded),
      fSwCheckEnabledM(0),
      fSwCheckDoneM(0),
      visitFailuresM(pool, 16, 1, kOwnerDbgc) {
  pLoggerM = McpMakeLogger(pool, 6, "DbGc");
  pStatsM = new (pool) DbGcStats(pool);
  DbInitThreadDatabase(pool);
  // Collector mode: masked objects still open for their deletion.
  DbSetOpenGoneObjects(true);
}

DbGc::~DbGc() {
  delete pNotifierM;
  pSweepM = nullptr;
  detectorsM.RemoveAll();
}

ref<DbGc> DbGc::Create(ZelMempool* pool) {
  ref<DbGc> run = new (pool) DbGc(pool);
  DbGcInstallDefaultPolicy(pool, run.get());
  run->AddIndexer(new (pool) DbMasterIndexer());
  run->AddIndexer(new (pool) DbGcShowcaseIndexer());
  run->EnableSwSystemCheck(1);
  return run;
}

void DbGc::SetDetector(uint16_t type, DbGcRootDetector* detector) {
  if (detector)
    detectorsM.Store(type, detector);
  else
    detectorsM.RemoveKey(type);
}

DbGcRootDetector* DbGc::Detector(uint16_t type) {
  auto* pair = detectorsM.LookupPair(type);
  return pair ? pair->value : nullptr;
}

// value1 and value2 are not interpreted here; they go back unchanged in words 3 and 4 of the
// progress events.
void DbGc::SetProgressTarget(EvtPipeElem* target, int32_t value1, int32_t value2, int32_t statusTexts) {
  pProgressTargetM = target;
  nRequester1M = value1;
  nRequester2M = value2;
  fStatusTextsM = statusTexts;
}

int32_t DbGc::NowSeconds() {
  ZelTime now;
  now.Now();
  int32_t s = 0, ns = 0;
  now.ToSecondsNs(&s, &ns);
  return s;
}

// Refused changes are dropped silently: nothing leaves eFinished, and once an outcome other than
// eSucceeded is stored the state stays as it is. Steps other than to the next state are logged but
// made, such as the fall back from 4 to 3 after a failed mask attempt.
void DbGc::SetState(int32_t state) {
  if (state == nStateM || (nStateM == eFinished && state != eFinished) || nOutcomeM != eSucceeded) return;
  if (state != nStateM + 1)
    pLoggerM->LogAtDefault("  Non-linear state transition %s --> %s", DbGcStateName(nStateM), DbGcStateName(state));
  if (state == eSweeping) pStatsM->nSweepStartM = NowSeconds();
  if (nStateM == eSweeping) pStatsM->secSweepingM += NowSeconds() - pStatsM->nSweepStartM;
  nStateM = state;
}

// The state goes first, because SetState refuses to move once nOutcomeM holds a failure. A later
// failure code replaces an earlier one, while eSucceeded is ignored and cannot clear a failure.
void DbGc::SetOutcome(int32_t code) {
  if (code != eSucceeded) {
    SetState(eFinished);
    nOutcomeM = code;
  }
}

// Records the reason and nothing else; the run's own loop turns it into an outcome in CheckStop,
// so this call does not change the state in the middle of a visit or a deletion.
void DbGc::StopEarly(int32_t reason) {
  if (nWhyStoppingM != eSucceeded) {
    pLoggerM->LogAtDefault("StopEarly( %s ): already planning on stopping early for %s -- ignoring",
                           DbGcOutcomeName(reason), DbGcOutcomeName(nWhyStoppingM));
    return;
  }
  nWhyStoppingM = reason;
}

void DbGc::CheckStop(const char* caller) {
  FsDibs* dibs = Dibs();
  if (nWhyStoppingM == eSucceeded && dibs && !dibs->FOkToGC()) StopEarly(eFsDibsSaidStop);
  if (nWhyStoppingM != eSucceeded) {
    pLoggerM->LogAtDefault("%s: whyStoppingM = %s", caller, DbGcOutcomeName(nWhyStoppingM));
    SetOutcome(nWhyStoppingM);
  }
}

void DbGc::Prepare() {
  if (FsDibs* dibs = Dibs()) dibs->SetGcRunning(1);
  for (ZelHashIterator it(&detectorsM); it.IsValid(); it.Next())
    reinterpret_cast<ZelHashIntToCore<DbGcRootDetector>::Pair*>(it.Current())->value->Prepare();
  if (fIndexM) {
    uint64_t t0 = ZelReadTimeBase();
    for (int32_t i = 0; i < indexersM.Count(); i++) static_cast<DbGcIndexer*>(indexersM.Get(i).get())->Start();
    pStatsM->msIndexingM += DbGcMsSince(t0);
  }
  SetState(eBefored);
}

int32_t DbGc::Go() {
  // The notifier must listen before the scan starts: an object written behind the scanner's
  // position would otherwise keep stale marks. An index-only run goes without it and takes no
  // account of later changes.
  if (fCollectM) {
    pNotifierM = FsNotifier::Create();
    ZelStatus err = pNotifierM ? pNotifierM->Init(kMfsNoticeCreated | kMfsNoticeWritten, 100) : errFsNoMemory;
    if (err != kZelOk) {
      ZelLog(0, 6, "DbGc::Go()", "FsNotifier() --> %s\n", ZelErrorName(err));
      delete pNotifierM;
      pNotifierM = nullptr;
      SetOutcome(eFailed);
      return nOutcomeM;
    }
    if (FsDibs* dibs = Dibs()) dibs->ClearMarks();
  }
  nYoungLimitM = NowSeconds() - nYoungHorizonM;
  SetState(eMarkingActive);
  uint64_t t0 = ZelReadTimeBase();
  MarkActive();
  pStatsM->msMarkActiveM += DbGcMsSince(t0);
  if (nStateM == eMarkingActive) {
    SetState(eMarkingReactive);
    // Marking and mask attempts alternate until an attempt finds no new work. An index-only run
    // leaves after its first round, and a stop or failure leaves nStateM at eFinished.
    while (nStateM == eMarkingReactive && !fMaskInstalledM) {
      t0 = ZelReadTimeBase();
      MarkReactive();
      pStatsM->msMarkReactiveM += DbGcMsSince(t0);
      if (nStateM != eMarkingReactive) break;
      if (!fCollectM) {
        SetState(eFinished);
        break;
      }
      fMaskInstalledM = InstallGcMask();
    }
  }
  delete pNotifierM;
  pNotifierM = nullptr;
  // A completed mask attempt leaves eInstallingGcMask behind; a failed or index-only run has
  // another state here and does not reach the sweep.
  if (nStateM == eInstallingGcMask) SetState(eSweeping);
  AfterIndexers();
  return nOutcomeM;
}

void DbGc::MarkActive() {
  uint32_t bytes = kDbGcScanBlockBytes;
  void* block = pPoolM->Alloc(bytes, kOwnerDbgc);
  if (!block) {
    pLoggerM->Log(3, "MarkActive: couldn't get block of size %d bytes falling back to %d bytes",
                  static_cast<int32_t>(kDbGcScanBlockBytes), static_cast<int32_t>(kDbGcFallbackBlockBytes));
    bytes = kDbGcFallbackBlockBytes;
    block = pPoolM->Alloc(bytes, kOwnerDbgc);
    if (!block) {
      pLoggerM->Log(3, "MarkActive: couldn't get fallback block either!");
      SetOutcome(eScanFailed);
      return;
    }
  }
  bool failed = false;
  {
    ref<FsNodeScanner> scanner = new (pPoolM) FsNodeScanner(block, bytes, false);
    while (nStateM == eMarkingActive && scanner->Valid()) {
      ScanNode(scanner->Current());
      scanner->Next();
      // Notices are drained after each node so that they do not pile up and get lost, which would
      // end the run. They share the queue with the nodes that have no inline data, and it is
      // worked off once it holds more than 35 ids.
      AwaitNotification(0);
      if (pCurrentQueueM->Count() > kBurpThreshold) BurpQueue();
      CheckStop("MarkActive");
      uint32_t done = 0, total = 0;
      scanner->Progress(1, &done, &total);
      Progress(0, done, total);
    }
    failed = scanner->Failed();
  }
  pPoolM->Free(block);
  if (failed) {
    SetOutcome(eScanFailed);
    pLoggerM->Log(3, "FsIter failed -- aborting in MarkActive!");
  }
}

// One scanned node: objects whose data lie in the node open from the page
// itself; the others are visited later, in slot order.
void DbGc::ScanNode(const uint8_t* page) {
  FsNode node;
  node.Decode(page);
  if (node.typeM != tyDb) return;
  uint32_t flags = FsGet32(page + kNodePageFlags);
  if (!(flags & kFsNodeFlagInline)) {
    Enqueue(node.idM);
    return;
  }
  // The borrowed file may grow its buffer, so it gets a copy of its own.
  alignas(8) uint8_t content[kFsNodeInlineBytes];
  memcpy(content, page + kNodePageBody, sizeof content);
  DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> object;
    ZelStatus err = DbOpenObjectInBuffer(pPoolM, node.idM, -1, sizeof content, content, &object);
    if (err == kZelOk) VisitObject(node.dateM, object.get());
    return kZelOk;
  });
}

int32_t DbGc::FLive(uint32_t fsid) const {
  return marksM.TestFlag(fsid, 1) || (fDebugMarksM && marksM.TestFlag(fsid, 2));
}

void DbGc::VisitObject(uint32_t modDate, DbObject* object) {
  DbGcStats::Row& row = pStatsM->RowOf(object->GetType());
  (pStatsM->fBurpM ? row.nQueued : row.nInMemory)++;
  const uint32_t fsid = object->GetFsId();
  if (fIndexM) {
    uint64_t t0 = ZelReadTimeBase();
    // Bit 0 is still unset on a first visit because it is set further down. Revisits, caused by
    // notices or repeated tries, reach just the indexers that ask for them. An index-only run
    // returns before bit 0 is set, so there each visit counts as a first.
    for (int32_t i = 0; i < indexersM.Count(); i++) {
      auto* indexer = static_cast<DbGcIndexer*>(indexersM.Get(i).get());
      if (indexer->FWantsRevisits() || !marksM.TestFlag(fsid, 0)) indexer->Visit(object);
    }
    pStatsM->msIndexingM += DbGcMsSince(t0);
  }
  if (!fCollectM) return;
  ZelArray refs(pPoolM, kOwnerDbgc);
  object->GetReferencedFiles(&refs);
  // References count whether or not this object itself survives. If A refers to B and nothing
  // refers to A, this run can collect A but keeps B, which becomes garbage in a later run at the
  // earliest. Marks are not withdrawn, so a reference dropped during the run still protects its
  // target. Debug mode puts these marks in bit 2 to tell them from roots.
  for (int32_t i = 0; i < refs.Count(); i++) MarkLive(refs.Get(i), fDebugMarksM ? 2 : 1);
  // A rubbish object cannot be its own root, however young it is, but a reference from another
  // object still keeps it.
  if (!object->GetBit(kDbAttrBits, kDbBitRubbish) && IsRoot(object, modDate)) MarkLive(fsid, 1);
  marksM.SetFlag(fsid, 0, 1);
  if (object->GetType() == kTypeServiceConfig) {
    const char* name = object->GetStringIfSet(kAttrSwSystemName);
    bool same = name && pActiveSwSystemM && strcmp(name, pActiveSwSystemM->Utf8()) == 0;
    if (!same && (name || pActiveSwSystemM)) {
      pActiveSwSystemM = name ? new (pPoolM) ZelString(name) : nullptr;
      fSwCheckDoneM = 0;
    }
  } else if (object->GetType() == kTypeSwSystem) {
    fSwCheckDoneM = 0;
  }
}

// Youth comes first, then the type's detector, then the default answer. With nYoungLimitM at
// 913600 and the clock at 1000000, dates from 913601 to 1003600 are young; a date further ahead
// goes on to the detector. The 64-bit type keeps a large unsigned date from turning negative and
// the sum from overflowing.
int32_t DbGc::IsRoot(DbObject* object, uint32_t modDate) {
  const int64_t date = modDate;
  if (fYoungAreRootsM && date > nYoungLimitM && date <= static_cast<int64_t>(NowSeconds()) + nFutureMarginM)
    return 1;
  if (DbGcRootDetector* detector = Detector(object->GetType())) return detector->FIsRoot(modDate, object);
  return nDefaultRootM;
}

// Duplicates are dropped within the current queue only; an id that BurpQueue is working off may be
// queued again, which the retries in MaybeVisit need.
void DbGc::Enqueue(uint32_t fsid) {
  if (!pCurrentQueueM->Contains(fsid)) pCurrentQueueM->Append(fsid);
}

// Swapping the queues first lets visits and notices append to the other one, so emptying the old
// queue at the end loses no new entry.
void DbGc::BurpQueue() {
  pStatsM->fBurpM = 1;
  ZelArray* old = pCurrentQueueM;
  pCurrentQueueM = old == &queueAM ? &queueBM : &queueAM;
  std::vector<uint32_t> order;
  for (int32_t i = 0; i < old->Count(); i++) order.push_back(old->Get(i));
  FsNodeTable* table = FsTheNodeTable();
  // Highest home slot first, ids of equal slots in queue order: slots 5, 90, 40 are visited as 90,
  // 40, 5. Without a node table the queue order stands.
  if (table)
    std::stable_sort(order.begin(), order.end(),
                     [table](uint32_t a, uint32_t b) { return table->HomeSlot(a) > table->HomeSlot(b); });
  for (size_t i = 0; i < order.size() && nOutcomeM == eSucceeded; i++) {
    MaybeVisit(order[i]);
    if (nStateM == eMarkingReactive) Progress(1, static_cast<uint32_t>(i + 1), static_cast<uint32_t>(order.size()));
  }
  old->Remove(0, old->Count());  // SetCount only grows
  pStatsM->fBurpM = 0;
}

// Visits one queued id in a transaction of its own. An id that now belongs to something other than
// a database object passes without an error and without a visit. A commit that fails after the
// visit counts as a failure too, and the repeated visit can only add marks.
void DbGc::MaybeVisit(uint32_t fsid) {
  ZelStatus err;
  {
    TmTransaction trans;
    uint8_t type = 0;
    uint32_t date = 0;
    err = FsFile::GetType(&trans, fsid, &type);
    if (!err && type == tyDb) err = FsFile::GetModdate(&trans, fsid, &date);
    if (!err && type == tyDb) {
      ref<DbObject> object;
      err = DbActive::OpenObject(pPoolM, fsid, -1, &object);
      if (!err) VisitObject(date, object.get());
    }
    err = TmTransaction::CommitOrAbort(&trans, err);
  }
  if (!err) return;
  if (NotFound(err)) {
    pLoggerM->Log(3, "MaybeVisit: %ld isn't found? skipping!", static_cast<long>(fsid));
    return;
  }
  if (err == errTmActiveLockConflict || err == errTmBackgroundHoldoff) {
    DbGcStats& s = *pStatsM;
    int32_t& counter = nStateM == eMarkingActive
                           ? (s.fBurpM ? s.nConflictsMarkActiveBurpM : s.nConflictsMarkActiveM)
                           : nStateM == eMarkingReactive
                                 ? (s.fBurpM ? s.nConflictsMarkReactiveBurpM : s.nConflictsMarkReactiveM)
                                 : s.nConflictsSweepingM;
    counter++;
    if (err == errTmBackgroundHoldoff) ZelSleepTicks(60);
  }
  CountVisitFailure(fsid);
  if (nOutcomeM == eSucceeded) Enqueue(fsid);
}

// Failures add up over the whole run, as a success does not reset them; the twentieth ends it with
// eFailed.
void DbGc::CountVisitFailure(uint32_t fsid) {
  auto* pair = visitFailuresM.LookupPair(fsid);
  uint32_t failures = (pair ? pair->value : 0) + 1;
  visitFailuresM.Store(fsid, failures);
  if (failures >= static_cast<uint32_t>(kDbGcMaxVisitFailures)) {
    pLoggerM->Log(3, "MaybeVisit: %ld failed %d times -- giving up", static_cast<long>(fsid),
                  static_cast<int32_t>(failures));
    SetOutcome(eFailed);
  }
}

// Zero polls and returns when nothing is waiting. With a wait, the timeout starts again after each
// notice, so 250 ms can stretch while changes keep coming. A run without a notifier simply sleeps.
void DbGc::AwaitNotification(int32_t milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  if (!pNotifierM) {
    if (milliseconds > 0) usleep(static_cast<useconds_t>(milliseconds) * 1000);
    return;
  }
  const ZelTime timeout(static_cast<int64_t>(milliseconds) * 1000000);
  for (;;) {
    MfsNotification notice;
    ZelStatus err = milliseconds ? pNotifierM->AwaitNotification(&notice, &timeout)
                                 : pNotifierM->PollNotification(&notice);
    if (err == errFsTimedOut) return;
    // With notices lost, the run cannot know which objects changed, and a missed reference could
    // turn a live object into garbage.
    if (err == errFsNoticesLost) {
      SetOutcome(eMfsTooFast);
      return;
    }
    if (err != kZelOk) {
      pLoggerM->Log(6, "AwaitNotification: unexpected status %d (%s)", static_cast<int32_t>(err), ZelErrorName(err));
      continue;
    }
    if ((notice.typeWordM >> 24) == tyDb && (notice.kindM & (kMfsNoticeCreated | kMfsNoticeWritten)))
      Enqueue(notice.fsidM);
  }
}

int32_t DbGc::FSwSystemCheckDue() const { return fSwCheckEnabledM && pActiveSwSystemM && !fSwCheckDoneM; }

int32_t DbGc::FReactiveWork() {
  AwaitNotification(0);
  return pCurrentQueueM->Count() > 0 || FSwSystemCheckDue();
}

// Works off the queue and the notices; a stop reason or a failed outcome
// ends it, so that a visit that fails every time cannot keep the run alive.
void DbGc::MarkReactive() {
  while (nOutcomeM == eSucceeded && FReactiveWork()) {
    BurpQueue();
    if (FSwSystemCheckDue()) CheckActiveSwSystem();
    // Failed visits put their ids back in the queue, so without this wait the loop would retry
    // them at full speed.
    if (pCurrentQueueM->Count() > 0 || FSwSystemCheckDue()) AwaitNotification(250);
    CheckStop("MarkReactive");
  }
}

void DbGc::CheckActiveSwSystem() {
  char path[300];
  snprintf(path, sizeof path, "/SwSystem/%s", pActiveSwSystemM->Utf8());
  uint32_t fsid = 0;
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    uint8_t type = 0;
    return NmPath::Lookup(pPoolM, path, &fsid, &type);
  });
  if (err == kZelOk) {
    MarkLive(fsid, 1);
    fSwCheckDoneM = 1;
  } else if (err == errNmNameNotFound) {
    fSwCheckDoneM = 1;
  }
}

// Attempts the step from marking to garbage. The gate is closed before the last look at the queue
// and the notices, so that the answer still holds while the set is built; if work turned up, the
// state falls back to eMarkingReactive and Go tries again. Nothing between CloseGate and OpenGate
// may return early, or the gate would stay shut.
int32_t DbGc::InstallGcMask() {
  uint64_t t0 = ZelReadTimeBase();
  const int32_t remembered = nStateM;
  SetState(eTryingToInstallGcMask);
  TmSystem::CloseGate();
  bool installed = false;
  if (!FReactiveWork()) {
    SetState(eInstallingGcMask);
    BuildGarbageSet();
    installed = true;
  }
  TmSystem::OpenGate();
  pStatsM->nInstallAttemptsM++;
  pStatsM->msInstallGcMaskM += DbGcMsSince(t0);
  if (!installed) {
    if (nStateM == eTryingToInstallGcMask) SetState(remembered);
    return 0;
  }
  if (getenv("DBGC_DUMP_FLAGS")) DumpFlags();
  marksM.Clear();
  return 1;
}

// An id enters the set when it was visited, is not live and could be masked. Of id 10 with bits 0
// and 1, id 11 with bit 0 and id 12 with bit 1, only 11 does: 12 was referred to but not visited.
void DbGc::BuildGarbageSet() {
  garbageM.Clear();
  nGarbageM = 0;
  FsDibs* dibs = Dibs();
  if (dibs) dibs->BeginMarking();
  ref<ZelFlagSetIterator> it = marksM.NewIterator();
  for (; !it->Done(); it->Next()) {
    const uint32_t fsid = it->Key();
    if (!marksM.TestFlag(fsid, 0)) {
      pLoggerM->Log(3, "saying %ld isn't garbage 'cuz never visited it!", static_cast<long>(fsid));
      continue;
    }
    if (FLive(fsid)) continue;
    if (!dibs || dibs->Mark(fsid) != kZelOk) {
      pStatsM->nNonMaskableFsIdsM++;
      continue;
    }
    garbageM.SetFlag(fsid, 0, 1);
    nGarbageM++;
  }
  if (dibs) dibs->EndMarking();
  pSweepM = garbageM.NewIterator();
}

int32_t DbGc::FMoreToSweep() { return nStateM == eSweeping && pSweepM && !pSweepM->Done(); }

// Deletes at most one id per call, so the caller can stop or pause between two. A failed deletion
// still advances nSweptM and the iterator; the walk goes over garbageM, which deletions leave
// untouched.
int32_t DbGc::SweepOne() {
  uint64_t t0 = ZelReadTimeBase();
  if (pSweepM && !pSweepM->Done()) {
    DeleteFsId(pSweepM->Key());
    nSweptM++;
    Progress(2, static_cast<uint32_t>(nSweptM), static_cast<uint32_t>(nGarbageM));
    pSweepM->Next();
  }
  pStatsM->msSweepOneM += DbGcMsSince(t0);
  CheckStop("SweepOne");
  return nOutcomeM;
}

void DbGc::DeleteFsId(uint32_t fsid) {
  uint16_t type = DbGcStats::kRows - 1;
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> object;
    ZelStatus e = DbActive::OpenObject(pPoolM, fsid, -1, &object);
    if (e) return e;
    type = object->GetType();
    return object->DeleteByGc();
  });
  if (err) {
    pLoggerM->Log(3, "couldn't Delete fsid %ld (%s)", static_cast<long>(fsid), ZelErrorName(err));
    return;
  }
  pStatsM->RowOf(type).nCollected++;
}

// Runs once, from Go before the first deletion or else from Finish. The completion record thus
// tells of finished marking and indexing, and a sweep that stops later does not take it back.
void DbGc::AfterIndexers() {
  if (fIndexersDoneM) return;
  const int32_t success = nOutcomeM == eSucceeded;
  if (fIndexM) {
    uint64_t t0 = ZelReadTimeBase();
    for (int32_t i = 0; i < indexersM.Count(); i++)
      static_cast<DbGcIndexer*>(indexersM.Get(i).get())->After(success);
    pStatsM->msIndexingM += DbGcMsSince(t0);
  }
  pLoggerM->Log(6, "DbGc::AfterIndexersFSuccessful = %d", success);
  if (success) StoreCompletionInDb();
  fIndexersDoneM = 1;
}

void DbGc::StoreCompletionInDb() {
  ZelTime now;
  now.Now();
  int32_t day = 0, seconds = 0;
  now.ToDaySeconds(&day, &seconds);
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> state;
    ZelStatus e = DbDatabase::OpenObject(pPoolM, "/State/Database", &state);
    if (e == errDbNotFound) e = DbDatabase::CreateObject(pPoolM, kDbGcTypeDatabaseState, &state);
    if (e) return e;
    if (fCollectM) {
      state->SetInt(kDbGcAttrGcCompletionDate, day);
      state->SetInt(kDbGcAttrGcCompletionTime, seconds);
    }
    if (fIndexM) {
      state->SetInt(kDbGcAttrGcIndexCompletionDate, day);
      state->SetInt(kDbGcAttrGcIndexCompletionTime, seconds);
    }
    return kZelOk;
  });
  pLoggerM->Log(6, "DbGc::StoreCompletionInDb: %d/%d (%s)", day, seconds, ZelErrorName(err));
}

// SetState closes the sweep timing, and the direct assignment covers the case where it refuses
// because of a failed outcome. Clearing the mask brings back objects that were not swept.
void DbGc::Finish() {
  SetState(eFinished);
  nStateM = eFinished;
  if (FsDibs* dibs = Dibs()) dibs->ClearMarks();
  for (ZelHashIterator it(&detectorsM); it.IsValid(); it.Next())
    reinterpret_cast<ZelHashIntToCore<DbGcRootDetector>::Pair*>(it.Current())->value->Finish();
  AfterIndexers();
  pStatsM->Dump(nStateM, nOutcomeM);
  Progress(nOutcomeM != eSucceeded ? 4 : 3, 1, 1);
  if (FsDibs* dibs = Dibs()) dibs->SetGcRunning(0);
}

int32_t DbGc::Run(int32_t sweepAll) {
  Prepare();
  if (Go() == eSucceeded && sweepAll) {
    while (FMoreToSweep())
      if (SweepOne() != eSucceeded) break;
  }
  Finish();
  return nOutcomeM;
}

void DbGc::Progress(int32_t phase, uint32_t done, uint32_t total) {
  if (!pProgressTargetM) return;
  const int32_t percent = total ? static_cast<int32_t>(static_cast<uint64_t>(done) * 100 / total) : 1;
  if (phase == nLastPhaseM && percent == nLastPercentM && done != total) return;
  EvtEvent e(static_cast<uint32_t>(phase) << 16 | kDbGcEvtProgress);
  e.SetWord(1, done);
  e.SetWord(2, total);
  e.SetWord(3, static_cast<uint32_t>(nRequester1M));
  e.SetWord(4, static_cast<uint32_t>(nRequester2M));
  e.SetByte(20, static_cast<uint8_t>((fIndexM ? 1 : 0) | (fCollectM ? 2 : 0)));
  EvtPipeControl* graph = pProgressTargetM->Control();
  if (graph) EvtPipeGraph::Send(graph, pProgressTargetM.get(), e);
  if (fStatusTextsM) {
    int32_t low = 100, high = 100;
    if (phase == 0) {
      low = 0;
      high = fCollectM ? 45 : 95;
    } else if (phase == 1) {
      low = fCollectM ? 46 : 96;
      high = fCollectM ? 50 : 99;
    } else if (phase == 2) {
      low = 51;
      high = 99;
    }
    // Each phase fills its own stretch of one scale: at 50 percent of phase 0, a collecting run
    // shows 0 + 50 * 45 / 100 = 22. Phases 3 and 4 have both ends at 100. The text goes out only
    // when this number changes.
    const int32_t status = percent > 100 ? high : percent < 0 ? low : low + percent * (high - low) / 100;
    if (status != nLastStatusPercentM) {
      EvtEvent text(kDbGcEvtStatusText);
      char buf[18] = {0};
      snprintf(buf, sizeof buf, "%s|%d%%", fCollectM ? "GC" : "GI", status);
      memcpy(text.Bytes() + 4, buf, sizeof buf);
      if (graph) EvtPipeGraph::SendTo(graph, pProgressTargetM.get(), text);
      nLastStatusPercentM = status;
    }
  }
  nLastPhaseM = phase;
  nLastPercentM = percent;
}

namespace {

// "FlagSet {", one line per key with its flags as "1"/"o", "}".
void WriteFlagSet(FILE* f, ZelFlagSet* set, uint32_t flags) {
  fputs("FlagSet {\n", f);
  ref<ZelFlagSetIterator> it = set->NewIterator();
  for (; !it->Done(); it->Next()) {
    fprintf(f, "  %8ld <", static_cast<long>(it->Key()));
    for (uint32_t b = 0; b < flags; b++) fputc(set->TestFlag(it->Key(), b) ? '1' : 'o', f);
    fputs(">\n", f);
  }
  fputs("}\n", f);
}

}  // namespace

// Overwrites the first of three files that does not exist, or else the oldest. A missing file
// counts as time 0: with times 500, none and 300 the choice is gcState1. If it cannot be opened,
// the dump goes to standard output.
void DbGc::DumpFlags() {
  std::string chosen;
  time_t oldest = 0;
  for (int32_t i = 0; i < 3; i++) {
    char name[32];
    snprintf(name, sizeof name, "/var/log/gcState%d", i);
    std::string path = KeluPath(name);
    struct stat st;
    time_t t = stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
    if (chosen.empty() || t < oldest) {
      chosen = path;
      oldest = t;
    }
  }
  FILE* f = nullptr;
  int fd = open(chosen.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd >= 0) f = fdopen(fd, "w+");
  static char buffer[32768];
  if (f) setvbuf(f, buffer, _IOFBF, sizeof buffer);
  FILE* out = f ? f : stdout;
  time_t now = time(nullptr);
  char when[64];
  ctime_r(&now, when);
  fprintf(out, "Time: %s\n", when);
  WriteFlagSet(out, &marksM, fDebugMarksM ? 3 : 2);
  fflush(out);
  fputs("\n\n", out);
  WriteFlagSet(out, &garbageM, 1);
  if (f) fclose(f);
}
