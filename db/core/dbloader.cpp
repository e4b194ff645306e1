// The slice loader's driver: runs, packet dispatch, groups, batches of
// actions in transactions, progress and error reports.
#include "db/core/dbloader.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/core/dbindexobject.h"
#include "db/core/dbloadgeneric.h"
#include "db/core/dbsliceformat.h"
#include "db/core/mfsunpacker.h"
#include "events/evtconnection.h"
#include "events/evtevent.h"
#include "mfs/fsglobals.h"
#include "mfs/fslock.h"
#include "mfs/fsvolume.h"
#include "mfs/tmtrans.h"
#include "runtime/packer.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

namespace {

constexpr int32_t kEvtLoadProgress = 30;
constexpr int32_t kEvtLoadProgressAlso = 77;
constexpr uint32_t kProgressWord0 = 0x9001E;  // type 30, sub-code 9
constexpr int32_t kMaxSmallPeek = 10;          // u32 size, type byte, a five-byte varint

// Conflicts that may pass by themselves. Both transaction loops go back to their mark, wait in
// TmRetryBackoff and run the whole transaction again, with no limit on the number of attempts.
bool RetryTransaction(ZelStatus s) {
  return s == errTmActiveLockConflict || s == errTmBackgroundHoldoff || s == errFsLockConflict;
}

// A refused stream skips its object; after a failed clip gathering the
// other objects of the run still load.
bool FClipRefused(ZelStatus s) { return s == errDbNoClipSpace || s == errDbClipLoadsDisallowed; }

// A packet its own data makes unloadable: reported and passed by its item's
// bounds, so that the rest of the slice still loads.
bool FPassedOver(ZelStatus s) { return s == errDbBadSlice || s == errDbSchemaViolation; }

// Groups nest no deeper: the writer makes one group, and bundles of slices
// add a level or two. The loader recurses once per level, so a hostile
// nesting must not reach the end of the stack.
constexpr int32_t kMaxGroupDepth = 32;

bool FSmallType(int32_t type) {
  return type == 3 || type == 4 || type == 5 || type == 8 || type == 46;
}

int64_t NowMs() {
  ZelTime now;
  now.Now();
  return now.Value() / 1000000;
}

// A decimal environment value, or the fallback when unset.
int32_t EnvInt(const char* name, int32_t fallback) {
  // Only an unset variable gives the fallback; text without a leading number is read by strtol as
  // 0.
  const char* v = getenv(name);
  return v ? static_cast<int32_t>(strtol(v, nullptr, 10)) : fallback;
}

// Null when there is no volume or it has no globals. The callers then do without the loader's
// begin and end calls, the wait and the commit exemption.
FsDibs* Dibs() {
  return pVolumeG && pVolumeG->Globals() ? pVolumeG->Globals()->pDibsM : nullptr;
}

}  // namespace

DbLoader::DbLoader(int32_t mode, ZelStatus* status)
    : DbLoaderBase(mode),
      nActionTotalM(0), nActionInRangeM(0), nBatchM(0), nBatchTransM(0), nBadBatchM(0),
      nActionMinM(0), nActionMaxM(kAllActions), nActionCurM(0), idCurrentM(0),
      fDelSecondaryM(0), tyPacketM(0),
      infoM(0, prinotice, "db", "Loader"),
      errM(0, prierr, "db", "Loader"),
      fNoProgressEventsM(0), fItemSkippedM(0),
      nStartPercentM(0), nEndPercentM(100), fPercentRangeSetM(0), nErrM(0),
      activeResourcesM(Pool()), clipInfosM(Pool(), kOwnerDatabase), expiredM(Pool(), kOwnerDatabase),
      sFreeEstimateM(0), fClipsGatheredM(0), fRefreshSpaceM(0), errGatherM(errDbNeedsTransaction),
      sClipKbM(0), fHandcraftM(0) {
  *status = 0;
}

DbLoader::~DbLoader() = default;

// A range set here takes precedence: GroupItems no longer looks at the DBLOAD_ variables for start
// time and percentages.
void DbLoader::SetPercentRange(int32_t startPercent, int32_t endPercent) {
  nStartPercentM = startPercent;
  nEndPercentM = endPercent;
  fPercentRangeSetM = 1;
}

// A non-zero result would not stop a load; GroupItems only logs it.
ZelStatus DbLoader::ReportPos(uint32_t) { return 0; }

int32_t DbLoader::FMoreActions() { return nActionCurM < nActionMaxM; }

// Numbers the actions of a packet and tells whether the present one lies in the batch's half-open
// window. With minimum 10 and maximum 20, actions 10 to 19 return 1. The number advances for
// actions outside the window too, so an action keeps its number on every pass over the packet.
int32_t DbLoader::FNextAction() {
  nActionTotalM++;
  int32_t in = nActionMinM <= nActionCurM && nActionCurM < nActionMaxM;
  nActionCurM++;
  if (in) nActionInRangeM++;
  return in;
}

ZelStatus DbLoader::EndMainObj(const ZelString*, int32_t, int32_t, ZelStatus status) {
  return status;
}

const char* DbLoader::ServerIdText() const {
  const ZelString* id = Generic()->ServerId();
  return id ? id->Utf8() : "(NULL)";
}

// --- reports ---

void DbLoader::AddDetail(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  DbLoadChainDetail(Pool(), &pErrDetailM, &infoM, text);
}

// Counts every error but logs transient ones only when the count is a milestone. The status comes
// back unchanged, so that callers can report and return in one statement.
ZelStatus DbLoader::RptErr(ZelStatus status, const char* format, ...) {
  nErrM++;
  if (DbLoadMilestone(nErrM) || !DbLoadTransient(status)) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s", so that a percent sign in it is not taken for a
    // conversion.
    AddDetail("%s", text);
    infoM.Printf("Err(%d actn=%d/%d bat=%d btrans=%d badbat=%d)=%s:%s", nErrM, nActionInRangeM,
                 nActionTotalM, nBatchM, nBatchTransM, nBadBatchM, ZelErrorName(status),
                 pErrDetailM ? pErrDetailM->Utf8() : "(null)");
  }
  // Dropped whether or not it was logged, so that details of this error do not show up under the
  // next one.
  pErrDetailM = nullptr;
  return status;
}

// --- runs ---

ZelStatus DbLoader::ProcessMFS(uint32_t fsid) {
  char name[32];
  snprintf(name, sizeof name, "ProcessMFS(%d)", static_cast<int>(fsid));
  MfsUnpacker u(Pool(), fsid);
  return Run(&u, name, true, true);
}

ZelStatus DbLoader::ProcessFile(const char* path) {
  ref<ZelString> name;
  ZelString::Format(&name, Pool(), "ProcessFile(%s)", path);
  FileUnpacker u(path);
  return Run(&u, name->Utf8(), true, true);
}

ZelStatus DbLoader::ProcessUnpacker(Unpacker* u, const char* name) {
  ref<ZelString> run;
  ZelString::Format(&run, Pool(), "ProcessUnpacker(%s)", name ? name : "unknown");
  return Run(u, run->Utf8(), false, true);
}

// The common course of a run. WaitUntilOkToStartLoading and FinishedLoading are a pair, as are the
// two settings of the checked-names flag, so a return added between them would leave the loader
// announced or the flag changed.
ZelStatus DbLoader::Run(Unpacker* u, const char* name, bool progress, bool failedIsError) {
  fNoProgressEventsM = !progress;
  infoM.Printf("Processing %s", name);
  // Names computed from downloaded texts never take the box's own names.
  bool checked = DbFLoadedNamesChecked();
  DbSetLoadedNamesChecked(true);
  WaitUntilOkToStartLoading();
  // A failed gathering refuses the run's streams, not its other objects.
  errGatherM = GatherKeluClipsInfo();
  if (errGatherM)
    errM.Printf("DbLoader: KeluClip: %s: Error in GatherKeluClipsInfo -- %s, deferring error", name,
                ZelErrorName(errGatherM));
  nErrM = 0;
  ZelStatus status = Process(u);
  if (status)
    errM.Printf("%s: Error Processing = %s", name, ZelErrorName(status));
  else
    infoM.Printf("%s: Process ok", name);
  // An unpacker can fail although Process returned 0. The run then becomes errDbLoaderFailed if
  // failedIsError is set, while an error from Process is kept as it is.
  if (u->Failed()) {
    // A missing, unreadable or cut-short stream is no successful load.
    if (failedIsError && status == 0) status = errDbLoaderFailed;
    errM.Printf("%s: Unpacker error detected (returning %s)", name, ZelErrorName(status));
  }
  FinishedLoading(name);
  RunEnded();
  DbSetLoadedNamesChecked(checked);
  return status;
}

// The exemption for the loader's own watch owner covers just the commit or abort. Push and pop
// must stay paired whatever the status. An owner of 0 means there is nothing to exempt.
ZelStatus DbLoader::CommitLoading(TmTransaction* trans, ZelStatus status) {
  uint32_t owner = Dibs() ? OwnWatchOwner() : 0;
  if (owner) FsDibs::PushExempt(owner);
  status = TmTransaction::CommitOrAbort(trans, status);
  if (owner) FsDibs::PopExempt();
  return status;
}

void DbLoader::WaitUntilOkToStartLoading() {
  FsDibs* dibs = Dibs();
  if (!dibs) return;
  // The loader announces itself before it waits, and FinishedLoading ends that announcement. The
  // wait looks every two seconds and has no time limit.
  dibs->LoaderBegin();
  bool waited = false;
  while (dibs->FGcRunning()) {
    ZelLog(0, priinfo, "WaitUntilOkToStartLoading", "waiting...");
    sleep(2);
    waited = true;
  }
  if (waited) ZelLog(0, priinfo, "WaitUntilOkToStartLoading", "done waiting...");
}

void DbLoader::FinishedLoading(const char* name) {
  if (FsDibs* dibs = Dibs()) dibs->LoaderEnd();
  infoM.Printf("FinishedLoading(%s) nAction=%d/%d batch=%d batchtrans=%d badbatch=%d", name,
               nActionInRangeM, nActionTotalM, nBatchM, nBatchTransM, nBadBatchM);
  Generic()->FinishRun();
}

// --- packets ---

ZelStatus DbLoader::CheckSpace() {
  if (!pVolumeG) return errDbNoSpaceToLoad;
  uint32_t appTotal = 0, appFree = 0, mediaTotal = 0, mediaFree = 0;
  pVolumeG->GetSpace(&appTotal, &appFree, &mediaTotal, &mediaFree);
  // At least a tenth of the application space must be free: with a total of 1000000, a free count
  // of 99999 refuses the packet and 100000 lets it through.
  if (appFree < appTotal / 10) return errDbNoSpaceToLoad;
  // A node table at red takes no new objects: a full table, like a full disk.
  uint32_t countdown = 0;
  return pVolumeG->GetNodeAlert(&countdown) >= 3 ? errDbNoSpaceToLoad : 0;
}

// Reads the type byte and passes the packet on. Group items come through here again, so space is
// checked anew for them. A shortage is not among the errors a group passes over, so it ends the
// group.
ZelStatus DbLoader::Process(Unpacker* u) {
  ZelStatus status = CheckSpace();
  if (status) return status;
  uint8_t type = u->GetByte();
  if (u->Failed()) {
    errM.Printf("Process: no packet in the stream");
    return errDbBadSlice;
  }
  switch (type) {
    case tyPktGeneric:
    case tyPktSnow:
      tyPacketM = type;
      return ProcessGeneric(u);
    case tyPktGroup:
      return ProcessGroup(u);
    case tyPktSkip: {
      uint32_t n = u->UnpackU32();
      // The length comes from the stream, so it is compared with the bytes left before the
      // position moves.
      if (u->Failed() || n > u->SRemaining()) {
        errM.Printf("Process: skip of %lu bytes past the end", static_cast<unsigned long>(n));
        return errDbBadSlice;
      }
      u->Seek(u->Tell() + n);
      return 0;
    }
    default:
      ZelLog(0, priwarn, "DbLoad", "Unknown packet type in DbLoader::Process -- %d", type);
      // Tells ProcessOneGroupItem that the unread bytes are expected. An unknown packet type is
      // thus stepped over and does not count as an error.
      fItemSkippedM = 1;
      return 0;
  }
}

int32_t DbLoader::ComputePercent(int32_t position, int32_t total, int32_t start, int32_t end) {
  int32_t range = end - start;
  if (range <= 0) return start;
  // Halving both numbers keeps their ratio while range * position fits in 32 bits. With range 100,
  // position 50000000 and total 100000000, two halvings give 12500000 of 25000000, which is still
  // 50 percent.
  while (position > INT32_MAX / range) {
    position /= 2;
    total /= 2;
  }
  if (total <= 0) return start;
  int32_t p = start + range * position / total;
  return p < 0 ? 0 : p > 100 ? 100 : p;
}

// Projects the remaining time from the time used, then adds a margin that shrinks towards the end.
// At 49 percent after 590000 ms, elapsed is 600 s and left is 51 * 600 / 50 = 612 s. The margin
// makes it 924 s, or 15 whole minutes, and the result is 16. Dividing by percent + 1 avoids a
// division by zero at the start.
int32_t DbLoader::MinutesLeft(int32_t percent, int64_t elapsedMs) {
  int64_t elapsed = (elapsedMs + 10000) / 1000;
  int64_t left = (100 - percent) * elapsed / (percent + 1);
  return static_cast<int32_t>((left + left * (100 - percent) / 100) / 60 + 1);
}

void DbLoader::SendProgress(int32_t percent, int64_t startMs) {
  ref<EvtPipeControl> graph = EvtGetPipeGraph();
  ref<EvtMasterPipeElem> master = EvtGetMasterPipeElem();
  if (!graph || !master) return;
  EvtEvent e(kProgressWord0);
  char text[64];
  // Up to 19 percent only the percentage is shown; the time left is added from 20 on.
  if (percent <= 19)
    snprintf(text, sizeof text, "%d%%", percent);
  else
    snprintf(text, sizeof text, "%d%%, %ld min", percent,
             static_cast<long>(MinutesLeft(percent, NowMs() - startMs)));
  // From byte 4, NUL-terminated within the record.
  size_t n = strnlen(text, EvtEvent::kBytes - 5);
  memcpy(e.Bytes() + 4, text, n);
  EvtPipeGraph::SendTo(graph, master, e);
}

ZelStatus DbLoader::ProcessGroup(Unpacker* u) {
  // The refusal is errDbBadSlice, which the enclosing group passes over like any other bad item.
  // The counter is lowered after GroupItems returns, so it counts nesting and not the number of
  // groups.
  if (nGroupDepthM >= kMaxGroupDepth) {
    errM.Printf("Group nested deeper than %d levels", kMaxGroupDepth);
    return errDbBadSlice;
  }
  nGroupDepthM++;
  ZelStatus status = GroupItems(u);
  nGroupDepthM--;
  return status;
}

ZelStatus DbLoader::GroupItems(Unpacker* u) {
  int64_t startMs = NowMs();
  int32_t start = nStartPercentM, end = nEndPercentM;
  if (!fPercentRangeSetM) {
    // DBLOAD_START_TIME is in seconds and is turned into milliseconds to match NowMs, so the time
    // estimate can count from before this group began.
    if (const char* t = getenv("DBLOAD_START_TIME")) startMs = strtoll(t, nullptr, 10) * 1000;
    start = EnvInt("DBLOAD_START_PERCENT", start);
    end = EnvInt("DBLOAD_END_PERCENT", end);
  }
  uint32_t base = u->Tell();
  int32_t total = static_cast<int32_t>(u->SRemaining());
  if (ref<EvtMasterPipeElem> master = EvtGetMasterPipeElem()) {
    master->Subscribe(kEvtLoadProgress);
    master->Subscribe(kEvtLoadProgressAlso);
  }
  int32_t lastPercent = -1;
  ZelStatus status = 0, passed = 0;
  // Each turn loads one item or one batch of small ones. An item with bad data is reported and the
  // loop goes on, while other errors end the group, apart from the duplicate index that the
  // environment may waive.
  while (u->SRemaining() > 0 && !u->Failed()) {
    status = GroupItem(u);
    if (status == errDbDuplicateIndex && getenv("KELU_LOAD_ALL_WAIVER")) {
      infoM.Printf("WARNING: Ignoring errDbDuplicateIndex (because of load-all?)");
      status = 0;
    } else if (FPassedOver(status)) {
      RptErr(status, "Group item passed over");
      // The first such error is remembered and returned at the end: the later items still load,
      // but the caller does not see the group as a success.
      if (!passed) passed = status;
      status = 0;
    } else if (status) {
      return RptErr(status, "Group ProcessOneGpItem");
    }
    if (ReportPos(u->Tell())) infoM.Printf("ReportPos(%d) failed: ignored", static_cast<int>(u->Tell()));
    if (fNoProgressEventsM) continue;
    // Positions are taken relative to base, since the group need not start at position 0 of its
    // unpacker.
    int32_t percent = ComputePercent(static_cast<int32_t>(u->Tell() - base), total, start, end);
    if (percent != lastPercent) SendProgress(percent, startMs);
    lastPercent = percent;
  }
  if (u->Failed()) {
    errM.Printf("Group unpacker error.");
    return errDbBadSlice;
  }
  return status ? status : passed;
}

// Tries a batch of small items first. If it fails, the position goes back and only the first item
// is loaded alone. With the fourth item bad, items one to three load singly as each batch fails,
// the fourth is reported by itself, and batches work again from the fifth.
ZelStatus DbLoader::GroupItem(Unpacker* u) {
  if (!FSmallItem(u)) return ProcessOneGroupItem(u);
  Unpacker::Markpoint mark(u);
  if (ProcessSmallGroupItems(u) == 0) return 0;
  u->Restore(mark);
  return ProcessOneGroupItem(u);
}

bool DbLoader::FSmallItem(Unpacker* u) {
  // Peeks without reading past the end, which would fail the stream.
  uint8_t head[kMaxSmallPeek];
  uint32_t n = u->SRemaining() < kMaxSmallPeek ? u->SRemaining() : kMaxSmallPeek;
  // Six bytes are the least that can hold the size, the type and a one-byte varint. A shorter rest
  // is left to ProcessOneGroupItem, which reports the error.
  if (n < 6) return false;
  uint32_t at = u->Tell();
  u->GetBytes(head, n);
  // The position is put back, because this is only a look ahead and the loading code reads the
  // same bytes again.
  u->Seek(at);
  BlockUnpacker peek(head + 4, n - 4);
  uint8_t type = peek.GetByte();
  int32_t objectType = peek.UnpackVarInt();
  return !peek.Failed() && (type == tyPktGeneric || type == tyPktSnow) && FSmallType(objectType);
}

ZelStatus DbLoader::ProcessOneGroupItem(Unpacker* u) {
  uint32_t size = u->UnpackU32();
  if (u->Failed() || size > u->SRemaining()) {
    errM.Printf("ProcessOneGroupItem size %ld < %d unpack.SRemaining()", static_cast<long>(size),
                static_cast<int>(u->SRemaining()));
    // Without the item's bounds the rest of the group cannot be read.
    u->Seek(u->Tell() + u->SRemaining());
    return errDbBadSlice;
  }
  uint32_t posStart = u->Tell();
  fItemSkippedM = 0;
  ZelStatus status;
  {
    // The item reads through a window of its own size, so bad data cannot run on into the next
    // item. Overrunning the window makes the item a bad slice.
    SubUnpacker item(u, size);
    status = Process(&item);
    if (!status && item.Failed()) status = errDbBadSlice;
  }
  if (status) {
    ref<ZelString> where = Generic()->Describe();
    errM.Printf("err %s loading group item near %s", ZelErrorName(status), where->Utf8());
  }
  // An item of an unknown type, or an object skipped for want of clip
  // space, is passed by its bounds.
  if (!status && !fItemSkippedM && u->Tell() < posStart + size) {
    errM.Printf("ProcessOneGroupItem unpack.Tell() %d < %ld posstart + size",
                static_cast<int>(u->Tell()), static_cast<long>(posStart + size));
    status = errDbBadSlice;
  }
  // Done after failures too. It is what lets GroupItems go on with the next item after a bad one.
  u->Seek(posStart + size);
  if (status) RptErr(status, "ProcessOneGroupItem");
  return status;
}

// --- small items, ten to a transaction ---

ZelStatus DbLoader::ProcessSmallGroupItems(Unpacker* u) {
  Unpacker::Markpoint mark(u);
  ZelStatus status;
  for (;;) {
    u->Restore(mark);
    {
      TmTransaction trans;
      nActionMinM = 0;
      nActionMaxM = kAllActions;
      nActionCurM = 0;
      status = SmallItemsInTransaction(u);
      ResetTransactionState();
      status = CommitLoading(&trans, status);
    }
    TransactionEnded(status);
    EndClipTransaction(status);
    if (!RetryTransaction(status)) break;
    TmRetryBackoff();
  }
  // errDbHasSecondary is not logged here: GroupItem falls back to ProcessOneGroupItem, and
  // ProcessGeneric there deletes the secondary object and tries again.
  if (status && status != errDbHasSecondary) {
    ref<ZelString> where = Generic()->Describe();
    errM.Printf("err %s loading small group items near %s", ZelErrorName(status), where->Utf8());
  }
  return status;
}

ZelStatus DbLoader::SmallItemsInTransaction(Unpacker* u) {
  int32_t loaded = 0;
  for (int32_t step = 0; step < kSmallItemsPerTransaction; step++) {
    // The position has not moved, so the remaining steps look at the same item and the loop runs
    // out. A batch therefore ends early at the first item that is not small, or at the end of the
    // group.
    if (!FSmallItem(u)) continue;
    ResetPacketState();
    uint32_t size = u->UnpackU32();
    if (size > u->SRemaining()) {
      errM.Printf("ProcessSmallGroupItems size %ld < %d unpack.SRemaining()",
                  static_cast<long>(size), static_cast<int>(u->SRemaining()));
      return errDbBadSlice;
    }
    uint32_t start = u->Tell();
    tyPacketM = u->GetByte();
    ZelStatus status;
    int32_t done = 0;
    {
      // The size includes the type byte, which has already been read, so one byte less is left for
      // the object.
      SubUnpacker item(u, size - 1);
      status = Generic()->Process(&item, tyPacketM, &done);
    }
    if (status) return RptErr(status, "ProcessSmallGp(%d of %d):Trans", step, loaded);
    // Unread bytes fail the whole batch, and its items are then tried one by one.
    if (u->Tell() < start + size) {
      errM.Printf("ProcessSmallGroupItems unpack.Tell() %d < %ld unpack.SRemaining()",
                  static_cast<int>(u->Tell()), static_cast<long>(start + size));
      return errDbBadSlice;
    }
    u->Seek(start + size);
    loaded++;
  }
  return 0;
}

// --- one object packet, in batches of actions ---

ZelStatus DbLoader::ProcessGeneric(Unpacker* u) {
  fDelSecondaryM = 0;
  // The mark lies after the type byte, which is kept in tyPacketM, so every later pass begins at
  // the packet's body.
  Unpacker::Markpoint mark(u);
  int32_t actions = 0, done = 0;
  ZelStatus status = GenericBatch(u, 0, kAllActions, &actions, &done);
  if (FClipRefused(status)) {
    RptErr(status, "Gen: GenBatch ignored");
    // A refused clip stream skips its object and not the run. The flag keeps ProcessOneGroupItem
    // from treating the unread rest as an error.
    fItemSkippedM = 1;
    status = 0;
  }
  // The secondary object is deleted first and the packet is then loaded from its start. This
  // happens once; if the second pass meets the same status, it is returned as an error.
  if (status == errDbHasSecondary) {
    u->Restore(mark);
    status = DeleteSecondary(idCurrentM);
    if (status) return RptErr(status, "Gen: unload sec %d", static_cast<int>(idCurrentM));
    status = GenericBatch(u, 0, kAllActions, &actions, &done);
    if (FClipRefused(status)) {
      RptErr(status, "Gen: dbSec ignored");
      fItemSkippedM = 1;
      status = 0;
    } else if (status) {
      return RptErr(status, "Gen: dbSec");
    }
  }
  // This deletion waits until the packet has loaded without error, unlike the one above, which has
  // to come before the load can succeed.
  if (!status && fDelSecondaryM) {
    status = DeleteSecondary(idCurrentM);
    if (status) RptErr(status, "Gen: delSec id=%d", static_cast<int>(idCurrentM));
  }
  // Streams changed the estimate by reckoning. It is measured only now, with their transactions
  // committed.
  if (!status && fRefreshSpaceM) RefreshClipSpace();
  if (status) RptErr(status, "Gen: end err %s", ZelErrorName(status));
  return status;
}

// Runs the actions numbered min up to but not including max in one transaction, repeats it on a
// lock conflict and splits the range on other errors. On success, actions receives the count of
// all actions the pass went through, not just those inside the window.
ZelStatus DbLoader::GenericBatch(Unpacker* u, int32_t min, int32_t max, int32_t* actions,
                                 int32_t* done) {
  nBatchM++;
  Unpacker::Markpoint mark(u);
  ZelStatus status;
  for (;;) {
    {
      TmTransaction trans;
      nBatchTransM++;
      u->Restore(mark);
      nActionMinM = min;
      nActionMaxM = max;
      nActionCurM = 0;
      // State from an earlier attempt must not carry over, because each attempt reads the packet
      // from the beginning.
      ResetPacketState();
      status = Generic()->Process(u, tyPacketM, done);
      if (status) RptErr(status, "GenericBatch(%d,%d):Trans", min, max);
      ResetTransactionState();
      status = CommitLoading(&trans, status);
    }
    // Comes after the block that holds the transaction, so the clip lists are settled by the
    // result of the commit and not by that of the load alone.
    TransactionEnded(status);
    EndClipTransaction(status);
    if (!RetryTransaction(status)) break;
    TmRetryBackoff();
  }
  if (!status) {
    *actions = nActionCurM;
    return 0;
  }
  nBadBatchM++;
  // Smaller batches would meet the same obstacle, so these go back to ProcessGeneric, which knows
  // how to answer them.
  if (status == errDbHasSecondary || FClipRefused(status)) return RptErr(status, "GenBatch: uncorrectable");
  // A single action cannot be divided further. This ends the recursion between GenericBatch and
  // SplitBatch.
  if (max - min == 1) {
    *actions = 0;
    return RptErr(status, "GenBatch: Size=1 failed");
  }
  u->Restore(mark);
  return SplitBatch(u, min, max, actions, done);
}

// Loads the range in smaller transactions. Batches already committed stay in the database if a
// later one fails. Each batch reads the packet again from the mark, and the action window picks
// out its share.
ZelStatus DbLoader::SplitBatch(Unpacker* u, int32_t min, int32_t max, int32_t* actions,
                               int32_t* done) {
  int32_t range = max - min;
  // Unless kSplitChunk caps it, a range of 20 is cut into batches of 5. A range of 3 gives 3 / 4 =
  // 0, which is raised to 1. The chunk is thus smaller than any range of two or more, so the
  // recursion shrinks.
  int32_t chunk = range > kSplitChunk ? kSplitChunk : range / 4;
  if (chunk == 0) chunk = 1;
  infoM.Printf("dbg: id=%s iMin=%d iMax=%d", ServerIdText(), min, max);
  Unpacker::Markpoint mark(u);  // REQUIRES: at the packet's start
  *actions = 0;
  *done = 0;
  // A pass that counted no action at a or beyond has nothing left to do.
  for (int32_t a = min; a < max && !*done && (a == min || a < *actions); a += chunk) {
    // Comparing max - a with the chunk means a + chunk is formed only when it stays below max, so
    // a very large max cannot overflow it.
    int32_t b = max - a > chunk ? a + chunk : max;
    int32_t counted = 0;
    u->Restore(mark);
    ZelStatus status = GenericBatch(u, a, b, &counted, done);
    if (status) return RptErr(status, "GenBatch: min=%d max=%d failed", a, b);
    // Keeps the highest count of any pass as the bound for the loop. With a chunk of 25 and a
    // count of 30, batches start at 0 and 25, and the loop stops at 50.
    if (counted > *actions) *actions = counted;
  }
  return 0;
}
