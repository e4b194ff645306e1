// Streams: creation, opening through the bandwidth table and record I/O.
#include "mfs/fsstream.h"

#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/tmactive.h"
#include "runtime/zelassert.h"
#include "runtime/zelinit.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"
#include "runtime/zelthread.h"

// Activating with id 0 asks for a new stream; Alloc then gives it records, and Id() yields the
// number the caller keeps. *fsid is written last, so after an error it still holds what the caller
// put there.
ZelStatus FsStream::Create(TmTransaction* trans, uint32_t sRec, uint32_t* cRec, uint32_t* fsid) {
  FsActive* a = nullptr;
  ZelStatus err = FsActive::Activate(TmActive::tyStream, trans, 0, TmActive::kModeWrite, &a);
  if (err) {
    MfsTrace("Error %d from FsActive::Activate in FsStream::Create", err);
    return err;
  }
  err = a->Alloc(sRec, cRec);
  if (err) {
    MfsTrace("Error %d from pStream->Alloc in FsActive::Activate", err);
    return err;
  }
  uint32_t idNew = a->Id();
  FsAssert(idNew != 0);
  *fsid = idNew;
  return kZelOk;
}

// Play and Record differ just in the mode they hand to OpenRetry. A successful opening is ended by
// Stop, the way GetSizeKb does it below.
ZelStatus FsStream::Play(TmTransaction* t, uint32_t fsid, uint32_t sRecMax, uint32_t tag) {
  return FsBandwidth::OpenRetry(t, fsid, TmActive::kModeRead, sRecMax, tag);
}
ZelStatus FsStream::Record(TmTransaction* t, uint32_t fsid, uint32_t sRecMax, uint32_t tag) {
  return FsBandwidth::OpenRetry(t, fsid, TmActive::kModeWrite, sRecMax, tag);
}
ZelStatus FsStream::Stop(uint32_t fsid) { return FsBandwidth::Free(fsid); }

// Readers hold the stream's record while they use its active object: a
// stop in another thread or process waits for them.
#define FS_FIND(a)                                              \
  FsActive* a = nullptr;                                        \
  FsBandwidthPin pin_;                                          \
  if (ZelStatus e = FsBandwidth::FindPinned(fsid, &a, &pin_.recordM)) return e;
// Both finders need a parameter called fsid in the enclosing function, and they return from that
// function when the lookup fails. The write form declares no pin; it goes through FindForWrite
// instead.
#define FS_FIND_W(a)                                            \
  FsActive* a = nullptr;                                        \
  if (ZelStatus e = FsBandwidth::FindForWrite(fsid, &a)) return e;

ZelStatus FsStream::Read(uint32_t fsid, uint32_t iRec, void* buffer, uint32_t length) {
  FS_FIND(a);
  // Declared after the pin, so it is destroyed first: the record is still held when the FsGimme
  // ends.
  FsGimme g;
  return a->ReadRecord(iRec, buffer, length);
}
ZelStatus FsStream::Write(uint32_t fsid, uint32_t iRec, const void* buffer, uint32_t length) {
  FS_FIND_W(a);
  FsGimme g;
  return a->WriteRecord(iRec, buffer, length);
}
ZelStatus FsStream::ReadRecords(uint32_t fsid, uint32_t iRec, uint32_t* cRec, const FsIovec* v,
                                int32_t n) {
  FS_FIND(a);
  FsGimme g;
  return a->ReadRecords(iRec, cRec, v, n);
}
ZelStatus FsStream::WriteRecords(uint32_t fsid, uint32_t iRec, uint32_t* cRec, const FsIovec* v,
                                 int32_t n) {
  FS_FIND_W(a);
  FsGimme g;
  return a->WriteRecords(iRec, cRec, v, n);
}
ZelStatus FsStream::ReadContiguous(uint32_t fsid, uint32_t iRec, uint32_t* cRec, void* buffer,
                                   uint32_t bytesPerRec) {
  // One vector entry covers the whole buffer: 8 records of 512 bytes make 4096. The product is
  // formed in 32 bits, so the total must stay below 4 GB.
  FsIovec v{buffer, *cRec * bytesPerRec};
  return ReadRecords(fsid, iRec, cRec, &v, 1);
}
ZelStatus FsStream::WriteContiguous(uint32_t fsid, uint32_t iRec, uint32_t* cRec,
                                    const void* buffer, uint32_t bytesPerRec) {
  FsIovec v{const_cast<void*>(buffer), *cRec * bytesPerRec};
  return WriteRecords(fsid, iRec, cRec, &v, 1);
}
ZelStatus FsStream::ReadRecordV(uint32_t fsid, uint32_t iRec, const FsIovec* v, int32_t n) {
  // The count is a local, so a caller of the single-record form learns the outcome from the status
  // alone.
  uint32_t one = 1;
  return ReadRecords(fsid, iRec, &one, v, n);
}
ZelStatus FsStream::WriteRecordV(uint32_t fsid, uint32_t iRec, const FsIovec* v, int32_t n) {
  uint32_t one = 1;
  return WriteRecords(fsid, iRec, &one, v, n);
}
// The -1 is stored before the lookup because FS_FIND may return at once; the caller then finds -1
// and not an old count.
ZelStatus FsStream::GetCRecAllocated(uint32_t fsid, int32_t* cRec) {
  *cRec = -1;
  FS_FIND(a);
  *cRec = static_cast<int32_t>(a->hdrM.sizeM);
  return kZelOk;
}
ZelStatus FsStream::GetCRecRecorded(uint32_t fsid, int32_t* cRec) {
  *cRec = -1;
  FS_FIND(a);
  *cRec = static_cast<int32_t>(a->hdrM.cRecRecordedM);
  return kZelOk;
}
ZelStatus FsStream::SetCRecRecorded(uint32_t fsid, uint32_t cRec) {
  FS_FIND_W(a);
  FsGimme g;
  return a->SetCRecRecorded(cRec);
}
ZelStatus FsStream::GetSRec(uint32_t fsid, uint32_t iRec, int32_t* sRec) {
  *sRec = -1;
  FS_FIND(a);
  // The index comes from the caller: beyond the records it is an error, not
  // the active object's assertion.
  if (iRec >= a->hdrM.sizeM) return errFsActiveBeyondRuns;
  *sRec = static_cast<int32_t>(a->GetSRec(iRec));
  return kZelOk;
}
// Looks in the table of active objects and does not open the stream, so one that is not active
// gives 0x10009. The two size functions take that failure as their cue to open it. The table lock
// is held until the three values are copied.
ZelStatus FsStream::GetInfo(uint32_t fsid, uint32_t* sRec, uint32_t* cAlloc, uint32_t* cRecorded) {
  FsLockGuard g(TmActive::TableLock());
  TmActive* t = TmActive::Lookup(fsid);
  // The table also holds other kinds of object, so the type is checked before the cast.
  if (!t || t->Type() != TmActive::tyStream) return 0x10009;
  auto* a = static_cast<FsActive*>(t);
  *sRec = a->hdrM.sRecInUseM;
  *cAlloc = a->hdrM.sizeM;
  *cRecorded = a->hdrM.cRecRecordedM;
  return kZelOk;
}

// KB = records × record size / 1024, in 64 bits: dividing the record size
// first would count 512-byte records as 0 KB.
ZelStatus FsStream::GetSizeKb(uint32_t fsid, uint32_t* kb) {
  *kb = 0;
  uint32_t sRec = 0, cAlloc = 0, cRecorded = 0;
  ZelStatus err = GetInfo(fsid, &sRec, &cAlloc, &cRecorded);
  if (err) {
    // Not active here: open it for playing, ask for the numbers and stop it again.
    err = Play(TmTransaction::Current(), fsid, 131072, 0);
    if (err) return err;
    int32_t n = 0, s = 0;
    err = GetCRecAllocated(fsid, &n);
    // An empty stream has no record 0, and GetSRec would answer errFsActiveBeyondRuns; it counts
    // as 0 KB instead.
    if (!err && n > 0) err = GetSRec(fsid, 0, &s);
    // Stop runs even when a query failed, or the opening would stay behind. The first error is the
    // one returned.
    ZelStatus stop = Stop(fsid);
    if (!err) err = stop;
    if (err) return err;
    cAlloc = static_cast<uint32_t>(n);
    // The size of record 0 stands for the whole stream: 3000 records of 512 bytes give 1536000 /
    // 1024 = 1500 KB.
    sRec = n > 0 ? static_cast<uint32_t>(s) : 0;
  }
  *kb = static_cast<uint32_t>(static_cast<uint64_t>(cAlloc) * sRec / 1024);
  return kZelOk;
}

ZelStatus FsStream::GetRecordedSizeKb(uint32_t fsid, uint32_t* kb) {
  *kb = 0;
  uint32_t sRec = 0, cAlloc = 0, cRecorded = 0;
  ZelStatus err = GetInfo(fsid, &sRec, &cAlloc, &cRecorded);
  if (err) {
    err = Play(TmTransaction::Current(), fsid, 131072, 0);
    if (err) return err;
    int32_t n = 0, all = 0, s = 0;
    err = GetCRecRecorded(fsid, &n);
    if (!err) err = GetCRecAllocated(fsid, &all);
    // The record size depends on the allocated count, not the recorded one: a stream with space
    // but nothing recorded still has a record 0, and its result is 0 KB.
    if (!err && all > 0) err = GetSRec(fsid, 0, &s);
    ZelStatus stop = Stop(fsid);
    if (!err) err = stop;
    if (err) return err;
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge
    // number.
    cRecorded = n > 0 ? static_cast<uint32_t>(n) : 0;
    sRec = all > 0 ? static_cast<uint32_t>(s) : 0;
  }
  *kb = static_cast<uint32_t>(static_cast<uint64_t>(cRecorded) * sRec / 1024);
  return kZelOk;
}

ZelStatus FsStream::GetRecordedCount(uint32_t fsid, uint32_t* cRec) {
  // The reverse of the size functions: open first, and fall back on GetInfo when opening, counting
  // or stopping fails. Without a current transaction the open is given nullptr.
  ZelStatus err = Play(TmTransaction::FCurrent() ? TmTransaction::Current() : nullptr, fsid, 131072, 0);
  if (!err) {
    int32_t n = 0;
    err = GetCRecRecorded(fsid, &n);
    ZelStatus stop = Stop(fsid);
    if (!err) err = stop;
    if (!err) {
      *cRec = static_cast<uint32_t>(n);
      return kZelOk;
    }
  }
  uint32_t s = 0, c = 0;
  err = GetInfo(fsid, &s, &c, cRec);
  return err;
}

bool FsStream::FIsOpen(uint32_t fsid) {
  FsActive* a = nullptr;
  // Any lookup error counts as not open. The object found is dropped, so the answer is a snapshot
  // and holds nothing open.
  return FsBandwidth::Find(fsid, 1, &a) == kZelOk;
}

// --- the worker ---

namespace {
// Start sets this before the thread runs, because Worker takes its object from here; its int32_t
// argument carries no pointer.
FsMpStream* mpStreamG = nullptr;
}  // namespace

FsMpStream::FsMpStream()
    : ZelCore(kFsOwner), pCmdLockM(nullptr), pCmdReadyM(nullptr), pDoneM(nullptr),
      pThreadM(nullptr), commandM(kSync), fsidM(0), sRecMaxM(0), tagM(0), resultM(0) {
  aNameM[0] = 0;
  // The command lock starts at 1, free for the first caller. The other two start at 0, so a Down
  // on them waits until the other side has done an Up.
  pCmdLockM = new (FsHeap()) ZelSema(1);
  pCmdReadyM = new (FsHeap()) ZelSema(0);
  pDoneM = new (FsHeap()) ZelSema(0);
}

FsMpStream::~FsMpStream() {
  // Finish joins the worker and clears pThreadM before its Unref. A worker still running would be
  // waiting on a semaphore deleted below.
  ZelRtAssert(pThreadM == nullptr, "FsMpStream");
  delete pCmdLockM;
  delete pCmdReadyM;
  delete pDoneM;
}

// No interface is offered: whatever id is asked for, the reference comes back empty.
void FsMpStream::Query(void*, ref<ZelCore>* out) { *out = ref<ZelCore>(); }

// Registered in the thread group, so every thread of the program finds it;
// the process global serves programs without a current thread.
FsMpStream* FsMpStream::Instance() {
  if (ZelThreadGroup* group = ZelThread::CurrentGroup())
    if (ZelCore* s = group->StreamState().get()) return static_cast<FsMpStream*>(s);
  return mpStreamG;
}

// Serves one command for each Up of pCmdReadyM until kQuit. Play, record and sync answer through
// pDoneM; stop has no one waiting for an answer and gives the command lock back itself.
ZelStatus FsMpStream::Worker(int32_t) {
  FsMpStream* self = mpStreamG;
  ZelThread::Current()->SetRealtimePriority(2);
  for (;;) {
    self->pCmdReadyM->Down();
    switch (self->commandM) {
      case kPlay:
      case kRecord: {
        bool play = self->commandM == kPlay;
        ZelStatus err = FsBandwidth::OpenRetry(
            nullptr, self->fsidM, play ? TmActive::kModeRead : TmActive::kModeWrite,
            self->sRecMaxM, self->tagM);
        FsActive* a = nullptr;
        // An open that reported success must also be found in the table before the caller is told
        // so.
        if (!err) err = FsBandwidth::Find(self->fsidM, 1, &a);
        if (err) MfsTrace(play ? "FsMpStream::PLAY -- %s" : "FsMpStream::RECORD -- %s", ZelErrorName(err));
        self->resultM = err;
        self->pDoneM->Up();
        break;
      }
      case kStop: {
        // The caller does not wait for this, so an error can just be logged. fsidM stays valid
        // throughout because the command lock is released after the last use of it.
        ZelStatus err = FsBandwidth::Free(self->fsidM);
        if (err)
          ZelLog(0, 3, "FsMpStream", "Error returned by FsBandwidth::Free(%ld): %s",
                 static_cast<long>(static_cast<int32_t>(self->fsidM)), ZelErrorName(err));
        self->pCmdLockM->Up();
        break;
      }
      case kQuit:
        return kZelOk;
      case kSync:
        self->resultM = 0;
        self->pDoneM->Up();
        break;
      default:
        break;
    }
  }
}

// The fields hold one command at a time. pCmdLockM keeps other callers out while they are in use,
// and they are filled before the Up that lets the worker read them.
ZelStatus FsMpStream::Request(int32_t command, uint32_t fsid, uint32_t sRecMax, uint32_t tag) {
  pCmdLockM->Down();
  commandM = command;
  fsidM = fsid;
  sRecMaxM = sRecMax;
  tagM = tag;
  pCmdReadyM->Up();
  if (command == kStop) return kZelOk;  // the worker gives the lock back
  if (command == kQuit) {
    // The worker leaves on kQuit without an Up, so a wait on pDoneM would not end; the lock is
    // given back here.
    pCmdLockM->Up();
    return kZelOk;
  }
  pDoneM->Down();
  // Copied while the lock is held, since the next request may overwrite resultM.
  ZelStatus result = resultM;
  pCmdLockM->Up();
  return result;
}

ZelStatus FsMpStream::Play(uint32_t fsid, uint32_t sRecMax, uint32_t tag) {
  FsMpStream* s = Instance();
  ZelRtAssert(s != nullptr, "FsMpStream");
  return s->Request(kPlay, fsid, sRecMax, tag);
}
ZelStatus FsMpStream::Record(uint32_t fsid, uint32_t sRecMax, uint32_t tag) {
  FsMpStream* s = Instance();
  ZelRtAssert(s != nullptr, "FsMpStream");
  return s->Request(kRecord, fsid, sRecMax, tag);
}
ZelStatus FsMpStream::Stop(uint32_t fsid) {
  FsMpStream* s = Instance();
  ZelRtAssert(s != nullptr, "FsMpStream");
  return s->Request(kStop, fsid, 0, 0);
}
// Waiting is done by a second command: kSync cannot get the command lock until the worker has
// finished the Free and released it, so its answer means the stop is over. An error from the Free
// itself goes to the log, not to the caller.
ZelStatus FsMpStream::Stop(uint32_t fsid, bool wait) {
  ZelStatus err = Stop(fsid);
  if (err || !wait) return err;
  // The stop has already been handed over at this point; it is just the waiting that is refused.
  if (TmTransaction::FCurrent()) return errTmWaitInTransaction;
  return Instance()->Request(kSync, 0, 0, 0);
}

ZelStatus FsMpStream::Start(ZelMempool*) {
  // A worker that can already be reached, through the group or the global, is kept, and a second
  // Start changes nothing.
  if (Instance()) return kZelOk;
  FsMpStream* s = new (FsHeap()) FsMpStream();
  ZelCore::Ref(s);
  mpStreamG = s;
  if (ZelThreadGroup* group = ZelThread::CurrentGroup()) group->SetStreamState(s);
  s->pThreadM = static_cast<ZelThread*>(ZelCore::Ref(new (FsHeap()) ZelThread(Worker, "FsMpStream")));
  ZelRtAssert(s->pThreadM->Start(0) == kZelOk, "FsMpStream");
  return kZelOk;
}

void FsMpStream::Finish() {
  FsMpStream* s = Instance();
  if (!s) return;
  // The order counts: quit, join, then drop the thread object. After the join the worker no longer
  // touches the semaphores, so s itself may go.
  s->Request(kQuit, 0, 0, 0);
  s->pThreadM->Join();
  ZelCore::Unref(s->pThreadM);
  s->pThreadM = nullptr;
  if (ZelThreadGroup* group = ZelThread::CurrentGroup())
    if (group->StreamState().get() == s) group->SetStreamState(nullptr);
  // The reference taken in Start is dropped where the global points at s; a process that found s
  // through its thread group leaves the count alone.
  if (mpStreamG == s) {
    mpStreamG = nullptr;
    ZelCore::Unref(s);
  }
}

// The "FsStream" module: after the file system, one worker per process.
ZelInitInfo* const kFsStreamDependencies[] = {&mfsInitInfoG};
ZelInitInfo fsStreamInitInfoG("FsStream", nullptr, FsMpStream::Start, FsMpStream::Finish, nullptr,
                              1, kFsStreamDependencies);
