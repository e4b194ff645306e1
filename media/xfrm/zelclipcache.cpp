// The live cache: producer side, push thread, readers and events.
#include "media/xfrm/zelclipcache.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "media/capture/tvmomthreadpool.h"
#include "media/xfrm/zelrecordcachelink.h"
#include "mfs/fsstream.h"
#include "mfs/nmpath.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelmessageq.h"
#include "runtime/zelsema.h"
#include "runtime/zelthread.h"

namespace {

constexpr const char* kTrace = "ZelTransform::Trace";
constexpr const char* kCacheTrace = "ZelClipCache::Trace";
constexpr const char* kCacheName = "/cachefile";
constexpr int32_t kCreateTries = 4;
// How long the push thread waits for a header buffer at the end.
constexpr int64_t kHeaderWaitNs = 1000000000LL;

ZelClipCache::ThreadPoolSource threadPoolSourceG = nullptr;

bool NameWasMissing(ZelStatus s) { return s == 0 || s == 0x10009 || s == 0x70001; }

// A push message carries its cache's address in words 1 and 2 and its job
// in words 3 and 4. A job is named by its start's monotonic time: a cache
// made where an ended one was has the same address.
void Split(int32_t* words, uint64_t value) {
  words[0] = static_cast<int32_t>(static_cast<uint32_t>(value));
  words[1] = static_cast<int32_t>(static_cast<uint32_t>(value >> 32));
}

void NamePushJob(ZelMessage* m, const ZelClipCache* cache, int64_t job) {
  Split(&m->words[1], reinterpret_cast<uintptr_t>(cache));
  Split(&m->words[3], static_cast<uint64_t>(job));
}

bool ForPushJob(const ZelMessage* m, const ZelClipCache* cache, int64_t job) {
  ZelMessage mine{};
  NamePushJob(&mine, cache, job);
  return memcmp(&m->words[1], &mine.words[1], 4 * sizeof(int32_t)) == 0;
}

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// Every write wake of this cache, whichever job it was sent to: a write
// takes every list queued.
int32_t IsWrite(const ZelMessage* m, void* cache) {
  if (m->words[0] != (ZelClipCache::kPushMessage | ZelClipCache::kPushWrite << 16)) return 0;
  ZelMessage mine{};
  NamePushJob(&mine, static_cast<const ZelClipCache*>(cache), 0);
  return m->words[1] == mine.words[1] && m->words[2] == mine.words[2];
}

}  // namespace

ZelClipCache::ZelClipCache(EvtPipeControl* graph, const char* name)
    : ZelXfrmPes(graph, name), nPushPosM(0), nLimitM(0), nHoldM(0), fPushFlushM(0),
      fCancelPushPendingM(0), fFirstReadM(1), nLastPosM(0), nEndPosM(-1), fHitEndM(0),
      fWantToEndM(0), fCircularM(0), pMutexM(nullptr), fAlivePushThreadM(0), pListSemaM(nullptr),
      nNumBufListsM(kNumBufLists), aWriteQueueM{}, nWriteQueuedM(0), nWriteLockM(0),
      pThreadDoneSemaM(nullptr), fMadeMyOwnThreadM(0), pFailedM(nullptr), fReadersClosedM(0),
      nHeaderEveryNsM(0), nHeaderAtNsM(0), nHeaderErrM(0), nHeadersKeptM(0), nPushJobM(0),
      nResetsAskedM(0), nResetsDoneM(0), nQueuedAtStartM(0), nResetsAtStartM(0) {}

void ZelClipCache::SetThreadPoolSource(ThreadPoolSource source) { threadPoolSourceG = source; }

void ZelClipCache::Lock() { pMutexM->Down(); }
void ZelClipCache::Unlock() { pMutexM->Up(); }

// --- set-up and teardown ---

ZelStatus ZelClipCache::CreateStream(int32_t records, uint32_t* fsid) {
  ZelMempool* pool = Pool();
  ZelStatus err = 0;
  for (int32_t tries = 0; tries < kCreateTries; tries++) {
    if (tries > 0) {
      ZelStatus un = TmRetried(
          [&] {
            TmTransaction t;
            ZelStatus s = NmPath::Unlink(pool, kCacheName, false);
            return TmTransaction::CommitOrAbort(&t, NameWasMissing(s) ? 0 : s);
          },
          0x10001);
      ZelLog(0, priinfo, kTrace, "Error unlinking stream: %s", ZelErrorName(un));
    }
    err = TmRetried(
        [&] {
          TmTransaction t;
          uint32_t n = static_cast<uint32_t>(records) + 1;
          ZelStatus s = FsStream::Create(&t, ZelXfrmBufPes::kChunkBytes, &n, fsid);
          if (s) {
            t.Abort(s);
            return s | 0x40000000;  // a create failure is not retried here
          }
          ZelStatus u = NmPath::Unlink(pool, kCacheName, false);
          if (!NameWasMissing(u)) return TmTransaction::CommitOrAbort(&t, u);
          return TmTransaction::CommitOrAbort(&t, NmPath::Link(pool, kCacheName, *fsid));
        },
        0x10001);
    if (err == 0) return 0;
    if (err & 0x40000000) err &= ~0x40000000;
    ZelLog(0, prierr, kTrace, "Error creating stream: %s", ZelErrorName(err));
  }
  return 0xffff;
}

ZelStatus ZelClipCache::setup(uint32_t stream, uint32_t mode, int32_t records, int32_t end, int32_t hold) {
  nPushPosM = nCurrentM = nLastPosM = fHitEndM = fWantToEndM = 0;
  fPushFlushM = 0;
  fFirstReadM = 1;
  tCurrStampM = -1;
  nLastReturnedDesiredOffsetM = -1;
  pPushThreadM = nullptr;
  nHoldM = hold;
  if (!pThreadDoneSemaM) pThreadDoneSemaM = new (Pool()) ZelSema(0);
  ZelXfrmPes::setup(6, 4);
  ZelStatus err = 0;
  if (stream == 0 && (err = CreateStream(records, &stream)) != 0) {
    fWasSetupM = 0;
    return err;
  }
  if ((err = OpenClipFile(stream, mode, 1)) != 0) return err;
  pMutexM = new (Pool()) ZelSema(1);
  nLimitM = clipFileM.RecordCount() - 1;
  fCircularM = end < 0;
  nEndPosM = fCircularM ? -1 : clipFileM.RecordCount() - 2;
  pFailedM = static_cast<uint8_t*>(Pool()->AllocZero(static_cast<uint32_t>(nLimitM / 8 + 1), kOwnerMom));
  for (int32_t i = 0; i < kNumBufLists; i++) {
    aListsM[i] = new (Pool()) ZelXfrmBufPesList();
    aListsM[i]->Clear();
    aListsM[i]->pNextListM = pFreeListsM;
    pFreeListsM = aListsM[i];
  }
  pListSemaM = new (Pool()) ZelSema(kNumBufLists);
  for (int32_t type : {1, 7, 10, 18, 2}) Subscribe(type);
  return 0;
}

ZelClipCache::~ZelClipCache() {
  if (fAlivePushThreadM) SendPush(kPushStop);
  fAlivePushThreadM = 0;
  AwaitPushThread();
  if (fWasSetupM && clipFileM.IsOpen()) {
    ref<ZelXfrmBuf> header;
    ZelStatus err = ZelXfrmPes::allocEmptyBuf(&header, nullptr);
    if (err) {
      ZelLog(0, prierr, kCacheTrace, "Alloc Failure closing stream: %s, This is VERY bad!", ZelErrorName(err));
      clipFileM.Close(nullptr, 0);
    } else {
      if ((err = clipFileM.Close(static_cast<ZelXfrmBufPes*>(header.get()), 0)) != 0)
        ZelLog(0, prierr, kCacheTrace, "Failure closing stream: %s, This is VERY bad!", ZelErrorName(err));
      ZelXfrmPes::releaseEmptyBuf(header.get());
    }
  }
  pCurrentListM = nullptr;
  pFreeListsM = nullptr;
  for (auto& l : aListsM) {
    if (l) l->Clear();
    l = nullptr;
  }
  delete pMutexM;
  delete pListSemaM;
  delete pThreadDoneSemaM;
  if (pFailedM) Pool()->Free(pFailedM);
  pThreadPoolM = nullptr;
}

// --- the push thread ---

void ZelClipCache::SendPush(int32_t code) {
  if (!pPushThreadM) return;
  ZelMessage m{};
  m.words[0] = kPushMessage | code << 16;
  NamePushJob(&m, this, nPushJobM);
  pPushThreadM->Send(&m);
}

void ZelClipCache::AwaitPushThread() {
  if (!pPushThreadM) return;
  if (fMadeMyOwnThreadM)
    pPushThreadM->Join();
  else
    pThreadDoneSemaM->Down();
  pPushThreadM = nullptr;
}

void ZelClipCache::StartPushThread() {
  if (fAlivePushThreadM) return;
  // One that was told to stop ends before the next begins.
  AwaitPushThread();
  if (threadPoolSourceG) threadPoolSourceG(&pThreadPoolM);
  // The job that ended is awaited: no message names the new one yet.
  int64_t job = MonotonicNs();
  nPushJobM = job > nPushJobM ? job : nPushJobM + 1;
  // Only this thread queues lists and asks resets, and the job before has
  // ended: what is there now, its messages went to that job.
  nQueuedAtStartM = nWriteQueuedM;
  nResetsAtStartM = nResetsAskedM;
  fAlivePushThreadM = 1;
  fMadeMyOwnThreadM = 0;
  if (pThreadPoolM && pThreadPoolM->Dispatch(PushJob, reinterpret_cast<uintptr_t>(this), &pPushThreadM) == 0)
    return;
  pThreadPoolM = nullptr;
  ZelLog(0, priinfo, "ZelClipCache", "Failed to get a thread from the thread pool.  Gotta make my own!");
  char name[ZelThread::kNameBytes];
  snprintf(name, sizeof name, "%s:pushThread", DisplayName());
  pPushThreadM = new (Pool()) ZelThread(PushThreadBody, name);
  fMadeMyOwnThreadM = 1;
  if (pPushThreadM->Start(static_cast<int32_t>(reinterpret_cast<uintptr_t>(this))) != 0) {
    pPushThreadM = nullptr;
    fAlivePushThreadM = 0;
  }
}

void ZelClipCache::PushJob(uintptr_t cache) {
  auto* c = reinterpret_cast<ZelClipCache*>(cache);
  c->PushLoop();
  // The cache may go as soon as the semaphore is given.
  c->pThreadPoolM = nullptr;
  c->pThreadDoneSemaM->Up();
}

ZelStatus ZelClipCache::PushThreadBody(int32_t cache) {
  auto* c = reinterpret_cast<ZelClipCache*>(static_cast<uintptr_t>(static_cast<uint32_t>(cache)));
  c->PushLoop();
  ZelSetRealtimePriority(kRtStandard);
  return 0;
}

void ZelClipCache::PushLoop() {
  ZelSetRealtimePriority(kRtPipeline);
  ZelLog(0, priinfo, "ClipCache", "%p in Entry(), thread %d", static_cast<void*>(this), ZelThread::CurrentPid());
  ZelThread* self = ZelThread::Current();
  // Only the next start changes it, and that awaits this job first.
  const int64_t job = nPushJobM;
  // Lists queued and a reset asked before this job started had their
  // messages sent to the job before: they are this one's (the producer may
  // be waiting for those lists already). What came after is in its mailbox.
  if (nQueuedAtStartM > 0) WriteQueued(nQueuedAtStartM);
  ResetIfAsked(nResetsAtStartM);
  for (;;) {
    ZelMessage m{};
    if (self->Receive(&m, nullptr) != kZelMsgOk) continue;
    if ((m.words[0] & 0xffff) != kPushMessage) continue;
    // Left in the worker's mailbox for a job that has ended.
    if (!ForPushJob(&m, this, job)) continue;
    int32_t code = m.words[0] >> 16;
    if (code == kPushStop) {
      // Told to stop at the end (the producer's next allocation): the
      // header still goes out first.
      FinishWritten(1);
      break;
    }
    if (code == kPushWrite) {
      ZelMessageQ::RemoveMatching(self->Pool()->GetMessageQueues(), self->MailboxKey(), IsWrite, this);
      WriteQueued(kNumBufLists);
      if (FinishWritten(0)) break;
      KeepHeader();
    } else if (code == kPushReset) {
      ResetIfAsked(nResetsAskedM);
    }
  }
}

// A reset is asked under the mutex and done once, by the job its message
// reached or, when that job had ended, by the next. The flush ends only
// when no reset was asked meanwhile.
void ZelClipCache::ResetIfAsked(int32_t asked) {
  if (asked - nResetsDoneM <= 0) return;
  clipFileM.ResetStream();
  nResetsDoneM = asked;
  Lock();
  if (nResetsAskedM == asked) fPushFlushM = 0;
  Unlock();
}

// The first `most` lists queued, whatever wakes came for them: the queue,
// not the count of wakes, says what is due (a wake may have gone to the
// job before). Half the lists a write at most: the producer refills the
// half just written while the other half goes out, so the next write finds
// its lists queued instead of waiting for them.
void ZelClipCache::WriteQueued(int32_t most) {
  constexpr int32_t kMostAWrite = kNumBufLists / 2;
  while (most > 0) {
    Lock();
    ZelXfrmBufPesList* lists[kMostAWrite];
    int32_t taken = 0;
    {
      ZelSpinGuard guard(&nWriteLockM);
      taken = most < nWriteQueuedM ? most : nWriteQueuedM;
      if (taken > kMostAWrite) taken = kMostAWrite;
      for (int32_t i = 0; i < taken; i++) lists[i] = aWriteQueueM[i];
      for (int32_t i = taken; i < nWriteQueuedM; i++) aWriteQueueM[i - taken] = aWriteQueueM[i];
      nWriteQueuedM -= taken;
    }
    if (taken == 0) {
      Unlock();
      return;
    }
    most -= taken;
    if (!fPushFlushM) {
      iPush(lists, taken);
      continue;
    }
    for (int32_t i = 0; i < taken; i++)
      if (lists[i]->MarkWritten()) FreeList(lists[i]);
    Unlock();
  }
}

// Once the end is made and its last list is on the stream, nothing more is
// written: the header goes out now and the thread ends. Readers that still
// hold the cache (the recording shown live) would otherwise keep the stream
// a clip without a header until they let go, and no player could open it.
int32_t ZelClipCache::FinishWritten(int32_t stopping) {
  auto finished = [this, stopping] {
    return fHitEndM && !fPushFlushM && nWriteQueuedM == 0 && !pCurrentListM && (stopping || fAlivePushThreadM);
  };
  Lock();
  int32_t ended = finished();
  Unlock();
  if (!ended) return 0;
  // Taken before the mutex: readers give buffers back under it.
  ref<ZelXfrmBuf> header;
  ZelTime shortly(kHeaderWaitNs);
  ZelStatus err = ZelXfrmPes::allocEmptyBuf(&header, &shortly);
  Lock();
  if (!finished()) {
    // A reset came meanwhile: the stream goes on.
    Unlock();
    if (header) ZelXfrmPes::releaseEmptyBuf(header.get());
    return 0;
  }
  if (err) {
    // The close writes it then.
    ZelLog(0, prierr, kCacheTrace, "No header buffer for stream %u: %s", clipFileM.Stream(), ZelErrorName(err));
  } else if (clipFileM.IsOpen() && clipFileM.AnchorList() &&
             (err = clipFileM.Close(static_cast<ZelXfrmBufPes*>(header.get()), 1)) != 0) {
    ZelLog(0, prierr, kCacheTrace, "Failure writing the header of stream %u: %s", clipFileM.Stream(),
           ZelErrorName(err));
  }
  // Under the mutex, as every sender looks: nobody sends this thread
  // another message.
  fAlivePushThreadM = 0;
  Unlock();
  if (header) ZelXfrmPes::releaseEmptyBuf(header.get());
  return 1;
}

void ZelClipCache::SetHeaderInterval(const ZelTime& every) { nHeaderEveryNsM = every.Value(); }

// The header holds the recorded count, and only what it counts survives a
// crash: after the records it counts are written, never before.
void ZelClipCache::KeepHeader() {
  int64_t every = nHeaderEveryNsM;
  if (every <= 0) return;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  int64_t now = int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
  if (nHeaderAtNsM && now - nHeaderAtNsM < every) return;
  // The producer's buffers: never wait for one, the next write tries again.
  ref<ZelXfrmBuf> header;
  ZelTime none(0);
  if (ZelXfrmPes::allocEmptyBuf(&header, &none)) return;
  Lock();
  if (!fPushFlushM && clipFileM.IsOpen() && clipFileM.AnchorList()) {
    ZelStatus err = clipFileM.Close(static_cast<ZelXfrmBufPes*>(header.get()), 1);
    // Logged when it starts failing, not at every interval.
    if (err && err != nHeaderErrM)
      ZelLog(0, prierr, kCacheTrace, "Failure keeping the header of stream %u: %s", clipFileM.Stream(),
             ZelErrorName(err));
    nHeaderErrM = err;
    nHeaderAtNsM = now;
    if (!err) nHeadersKeptM = nHeadersKeptM + 1;
  }
  Unlock();
  ZelXfrmPes::releaseEmptyBuf(header.get());
}

void ZelClipCache::iPush(ZelXfrmBufPesList** lists, int32_t n) {
  ZelRtAssert(fWasSetupM, "iPush");
  int32_t first = lists[0]->nPositionM;
  ZelAnchorTimelist* anchors = clipFileM.AnchorList();
  for (int32_t i = 0; i < n; i++) {
    ZelRtAssert(lists[i]->nPositionM >= 0, "iPush");
    if (lists[i]->nITimeSegmentM >= 0) anchors->SetAbsolute(lists[i]->nPositionM, ZelTime(lists[i]->ITimeStamp()));
  }
  Unlock();
  ZelStatus err = clipFileM.putbuf(lists, first, n);
  Lock();
  if (err) {
    ZelLog(0, prierr, kTrace, "ZelClipCache::iPush index %d", first);
    // The records stand as recorded all the same, so the next write is no
    // gap; readers skip them as failed until they are written again.
    int32_t recorded = 0, need = first + n + 1;
    if (FsStream::GetCRecRecorded(clipFileM.Stream(), &recorded) == 0 && recorded < need && need <= nLimitM + 1)
      FsStream::SetCRecRecorded(clipFileM.Stream(), static_cast<uint32_t>(need));
  }
  // What a failed write leaves on disk is an earlier pass's record behind
  // a valid header: readers must not take it for this one.
  for (int32_t i = 0; i < n; i++) {
    SetFailed(lists[i]->nPositionM, err != 0);
    if (err) anchors->ClearMark(lists[i]->nPositionM);
    // A read-ahead of the record's earlier pass is stale now.
    ZelRecordCacheForgetRecord(clipFileM.Stream(), lists[i]->nPositionM + 1);
  }
  int32_t freed = 0;
  for (int32_t i = 0; i < n; i++)
    if (lists[i]->MarkWritten()) {
      LinkFree(lists[i]);
      freed++;
    }
  Unlock();
  // Posted at once and after the mutex is given: the producer is woken once
  // for them all and takes the mutex without sleeping on it again. Until
  // then the free lists only outnumber the posts.
  if (freed) pListSemaM->Up(freed);
}

void ZelClipCache::SetFailed(int32_t position, int32_t failed) {
  if (!pFailedM || position < 0 || position >= nLimitM) return;
  uint8_t bit = static_cast<uint8_t>(1 << (position % 8));
  pFailedM[position / 8] = static_cast<uint8_t>(failed ? pFailedM[position / 8] | bit : pFailedM[position / 8] & ~bit);
}

int32_t ZelClipCache::Failed(int32_t position) const {
  if (!pFailedM || position < 0 || position >= nLimitM) return 0;
  return (pFailedM[position / 8] >> (position % 8)) & 1;
}

void ZelClipCache::LinkFree(ZelXfrmBufPesList* list) {
  list->pNextListM = pFreeListsM;
  pFreeListsM = list;
}

void ZelClipCache::FreeList(ZelXfrmBufPesList* list) {
  LinkFree(list);
  pListSemaM->Up();
}

// --- producer ---

ZelStatus ZelClipCache::allocEmptyBuf(ref<ZelXfrmBuf>* out, const ZelTime*) {
  ZelRtAssert(fWasSetupM, "allocEmptyBuf");
  while (PollEventNow() != NOEVENT) {
  }
  Lock();
  if (fHitEndM) {
    if (fAlivePushThreadM) SendPush(kPushStop);
    fAlivePushThreadM = 0;
    Unlock();
    return errXfrmEnd;
  }
  int32_t position = nPushPosM;
  Unlock();
  if (!fAlivePushThreadM) StartPushThread();
  ref<ZelXfrmBufPes> b;
  newBuf(&b);
  ZelStatus err = b->TakeMemoryChunk(kProducerChunk);
  if (err) {
    ZelLog(0, prialert, kTrace, "Could not GetChunk buffer: %s", ZelErrorName(err));
    return errXfrmNoChunk;
  }
  uint32_t net = static_cast<uint32_t>(clipFileM.sizebuf());
  b->nTableOffsetM = 4;
  b->pSegmentsM = reinterpret_cast<ZelPesSegment*>(b->pChunkM + 4);
  b->nITimeIndexM = -1;
  b->nEditStateM = 0;
  b->cSegmentsM = 0;
  b->nNetSizeM = net;
  b->Segment(0)->SetData(b->pSegmentsM);
  b->Segment(0)->SetLength(net - 4);
  b->nRecordIndexM = position;
  ZelAtomicAdd(&nAllocM, 1);
  *out = b.get();
  return 0;
}

ZelStatus ZelClipCache::push(ZelXfrmBuf* buffer) {
  auto* b = static_cast<ZelXfrmBufPes*>(buffer);
  ref<ZelXfrmBufPes> held(b);
  ZelAtomicAdd(&nPushM, 1);
  Lock();
  if (!pCurrentListM) {
    int32_t w = ZelSema::SignalAndWait(pListSemaM, pMutexM, nullptr);
    Lock();
    if (w < 0) {
      Unlock();
      return 0;
    }
    ZelXfrmBufPesList* list = pFreeListsM.get();
    ZelRtAssert(list != nullptr, "push");
    pFreeListsM = list->pNextListM;
    list->pNextListM = nullptr;
    pCurrentListM = list;
    list->SetPosition(nPushPosM, static_cast<uint32_t>(clipFileM.sizebuf()), 4);
  }
  int32_t full = pCurrentListM->Add(b);
  nLastPosM = b->nRecordIndexM;
  if (full) {
    {
      ZelSpinGuard guard(&nWriteLockM);
      aWriteQueueM[nWriteQueuedM++] = pCurrentListM.get();
    }
    SendPush(kPushWrite);
    pCurrentListM = nullptr;
    if (Next(nPushPosM) == nEndPosM) {
      fHitEndM = 1;
      fWantToEndM = 0;
    }
    nPushPosM = Next(nPushPosM);
    if (fWantToEndM) {
      fHitEndM = 1;
      fWantToEndM = 0;
      nEndPosM = nPushPosM;
    }
    if (nPushPosM == nCurrentM) nCurrentM = Next(nCurrentM);
  }
  pNextSemaM->UpIfWaiting();
  Unlock();
  return 0;
}

// --- readers ---

ZelXfrmBufPesList* ZelClipCache::ListAt(int32_t position) {
  for (auto& l : aListsM)
    if (l && l->nPositionM == position && l->nWriteCountM > 0) return l.get();
  return nullptr;
}

void ZelClipCache::ReleaseChecks(int32_t all) {
  for (auto& l : aListsM) {
    if (!l || l->nPositionM < 0 || (!all && l->nPositionM == nCurrentM)) continue;
    int32_t position = l->nPositionM;
    // A list still queued or being filled is not the readers' to free.
    if (l.get() == pCurrentListM.get() || !l->fWrittenM) continue;
    if (l->ReleaseCheck(nullptr, 1)) {
      FreeList(l.get());
      (void)position;
    }
  }
}

ZelStatus ZelClipCache::next(ref<ZelXfrmBuf>* out, const ZelTime* timeout) {
  Lock();
  return inext(out, timeout);
}

ZelStatus ZelClipCache::nextUnlocking(ref<ZelXfrmBuf>* out, volatile int32_t* callerLock,
                                      const ZelTime* timeout) {
  // Our mutex is a semaphore: take it, then let the caller's lock go.
  Lock();
  ZelSpinLock::Unlock(callerLock);
  return inext(out, timeout);
}

ZelStatus ZelClipCache::ClosedEnd() {
  fInNextM = 0;
  fCancelNextPendingM = 0;
  Unlock();
  return errXfrmEnd;
}

void ZelClipCache::CloseReaders() {
  if (!pMutexM) return;  // never set up: nobody can read
  Lock();
  fReadersClosedM = 1;
  // A reader waits on the next semaphore with the mutex given up in the
  // same step, so every one of them is queued by now.
  pNextSemaM->UpAll();
  Unlock();
  // One reading from the stream may wait for a buffer of its own.
  cancelAlloc();
}

ZelStatus ZelClipCache::Cancelled() {
  ZelAtomicAdd(&nCancelM, 1);
  return errXfrmInvalidBuffer;
}

ZelStatus ZelClipCache::TakeFromList(ZelXfrmBufPesList* list, ref<ZelXfrmBuf>* out) {
  ref<ZelXfrmBufPes> b;
  list->GetReadBufPes(&b);
  b->nRecordIndexM = nCurrentM;
  if (list->FullyRead())
    nCurrentM = Next(nCurrentM);
  else
    b->nEditStateM = -1;  // more of this record follows
  if (b->nITimeIndexM >= 0) tCurrStampM = b->ITime();
  fInNextM = 0;
  Unlock();
  ZelAtomicAdd(&nNextM, 1);
  *out = b.get();
  return 0;
}

ZelStatus ZelClipCache::WaitForPush(ref<ZelXfrmBuf>* out, const ZelTime* timeout) {
  int32_t waitedAt = nCurrentM;
  int32_t w = ZelSema::SignalAndWait(pNextSemaM, pMutexM, timeout);
  if (w < 0) {
    fInNextM = 0;
    fCancelNextPendingM = 0;
    return Cancelled();
  }
  Lock();
  if (fReadersClosedM) return ClosedEnd();
  ZelXfrmBufPesList* list = ListAt(nCurrentM);
  if (fCancelNextPendingM) {
    if (list && list->fWrittenM && list->ReleaseCheck(nullptr, 0)) FreeList(list);
  } else if (list && list->HasUnread()) {
    return TakeFromList(list, out);
  } else if (!list && nCurrentM == waitedAt && nCurrentM != nPushPosM) {
    // Pushed while we waited, then written and its list recycled by the
    // push thread before we ran again: the record is on the stream now.
    return FromStream(out);
  }
  fInNextM = 0;
  fCancelNextPendingM = 0;
  Unlock();
  return Cancelled();
}

ZelStatus ZelClipCache::ReadFromDisk(ref<ZelXfrmBuf>* out) {
  // Entered with the mutex held.
  if (Failed(nCurrentM)) {
    nCurrentM = Next(nCurrentM);
    fInNextM = 0;
    Unlock();
    return errXfrmInvalidBuffer;
  }
  Unlock();
  ref<ZelXfrmBufPes> b;
  if (allocEmptyBufExt(&b, nullptr, 0) != 0) {
    fInNextM = 0;
    fCancelNextPendingM = 0;
    return fReadersClosedM ? errXfrmEnd : 0x40005;
  }
  Lock();
  if (fReadersClosedM) {
    ZelStatus end = ClosedEnd();
    ZelXfrmPes::releaseEmptyBuf(b.get());
    return end;
  }
  if (fCancelNextPendingM) {
    fInNextM = 0;
    fCancelNextPendingM = 0;
    Unlock();
    ZelXfrmPes::releaseEmptyBuf(b.get());
    return errXfrmInvalidBuffer;
  }
  int32_t position = nCurrentM;
  ZelXfrmBufPes* one[] = {b.get()};
  ZelStatus err = clipFileM.GetRecords(one, 1, position + 1, 0);
  nCurrentM = Next(nCurrentM);
  fInNextM = 0;
  if (err) {
    Unlock();
    ZelXfrmPes::releaseEmptyBuf(b.get());
    return err;
  }
  b->nRecordIndexM = position;
  if (b->nITimeIndexM >= 0) tCurrStampM = b->ITime();
  Unlock();
  ZelAtomicAdd(&nNextM, 1);
  *out = b.get();
  return 0;
}

ZelStatus ZelClipCache::inext(ref<ZelXfrmBuf>* out, const ZelTime* timeout) {
  *out = nullptr;
  if (fReadersClosedM) return ClosedEnd();
  if (nCurrentM == nEndPosM) {
    Unlock();
    nEndPosM = fCircularM ? -1 : nLimitM - 1;
    return errXfrmEnd;
  }
  ZelRtAssert(fWasSetupM, "inext");
  fInNextM = 1;
  if (fFirstReadM) {
    ReleaseChecks(1);
    fFirstReadM = 0;
  } else {
    ReleaseChecks(0);
  }
  if (ZelXfrmBufPesList* list = ListAt(nCurrentM)) {
    if (list->HasUnread()) return TakeFromList(list, out);
    return WaitForPush(out, timeout);
  }
  if (nCurrentM == nPushPosM) return WaitForPush(out, timeout);
  return FromStream(out);
}

ZelStatus ZelClipCache::FromStream(ref<ZelXfrmBuf>* out) {
  // Entered with the mutex held.
  ReleaseChecks(0);
  if (!fCircularM && nPushPosM < nCurrentM) {
    ZelLog(0, priinfo, kTrace, "CACHE CURRENT[%d] > PUSH{%d]", nCurrentM, nPushPosM);
    if (nCurrentM > 0) nCurrentM--;
    fInNextM = 0;
    Unlock();
    usleep(125000);
    return errXfrmInvalidBuffer;
  }
  return ReadFromDisk(out);
}

ZelStatus ZelClipCache::nextPair(ref<ZelXfrmBuf>* first, ref<ZelXfrmBuf>* second, const ZelTime* timeout) {
  *first = nullptr;
  *second = nullptr;
  Lock();
  if (fReadersClosedM) return ClosedEnd();
  if (nCurrentM == nEndPosM || nCurrentM == nLastPosM || nCurrentM == Before(nLastPosM)) {
    fInNextM = 0;
    Unlock();
    return errXfrmEnd;
  }
  ReleaseChecks(1);
  int32_t position = nCurrentM;
  if (Failed(position) || Failed(Next(position))) {
    nCurrentM = Next(Next(position));
    Unlock();
    return errXfrmInvalidBuffer;
  }
  fInNextM = 1;
  Unlock();
  ref<ZelXfrmBufPes> a, b;
  ZelStatus err = allocEmptyBufExt(&a, timeout, 0);
  if (!err && (err = allocEmptyBufExt(&b, timeout, 0)) != 0) ZelXfrmPes::releaseEmptyBuf(a.get());
  if (err) {
    fInNextM = 0;
    return fReadersClosedM ? errXfrmEnd : 0x40005;
  }
  Lock();
  if (fCancelNextPendingM || fReadersClosedM) {
    ZelStatus s = fReadersClosedM ? errXfrmEnd : errXfrmInvalidBuffer;
    fInNextM = 0;
    fCancelNextPendingM = 0;
    Unlock();
    ZelXfrmPes::releaseEmptyBuf(a.get());
    ZelXfrmPes::releaseEmptyBuf(b.get());
    return s;
  }
  ZelXfrmBufPes* two[] = {a.get(), b.get()};
  err = clipFileM.GetRecords(two, 2, position + 1, 1);
  fInNextM = 0;
  if (err) {
    Unlock();
    ZelXfrmPes::releaseEmptyBuf(a.get());
    ZelXfrmPes::releaseEmptyBuf(b.get());
    return err;
  }
  a->nRecordIndexM = position;
  b->nRecordIndexM = Next(position);
  if (a->nITimeIndexM >= 0) tCurrStampM = a->ITime();
  nCurrentM = Next(Next(position));
  Unlock();
  ZelAtomicAdd(&nNextM, 1);
  *first = a.get();
  *second = b.get();
  return 0;
}

ZelStatus ZelClipCache::releaseEmptyBuf(ZelXfrmBuf* buffer) {
  ZelRtAssert(fWasSetupM, "releaseEmptyBuf");
  auto* b = static_cast<ZelXfrmBufPes*>(buffer);
  ZelXfrmBufPes* one[] = {b};
  if (b->pChunkM && ZelRecordCacheRelease(one, 1) == 0) {
    // A record read from the stream: its slot is free again.
    b->pChunkM = nullptr;
    b->sChunkM = 0;
    return ZelXfrmPes::releaseEmptyBuf(b);
  }
  Lock();
  ZelRtAssert(b->nRecordIndexM >= 0, "releaseEmptyBuf");
  ZelXfrmBufPesList* list = ListAt(b->nRecordIndexM);
  if (list) {
    if (list->ReleaseCheck(b, 0)) FreeList(list);
    Unlock();
    return 0;
  }
  Unlock();
  return ZelXfrmPes::releaseEmptyBuf(b);
}

int32_t ZelClipCache::cancelNext() {
  Lock();
  int32_t inside = fInNextM;
  if (inside) {
    fCancelNextPendingM = 1;
    pNextSemaM->UpIfWaiting();
  }
  Unlock();
  return inside;
}

uint32_t ZelClipCache::getStreamId() { return clipFileM.Stream(); }

int32_t ZelClipCache::getPositionBuffers(int32_t kind) {
  ZelRtAssert(fWasSetupM, "getPositionBuffers");
  switch (kind) {
    case kXfrmPosLatest: return nEndPosM;
    case kXfrmPosWrite: return nPushPosM;
    case kXfrmPosCurrent:
    case kXfrmPosCurrent2: return nCurrentM;
    default: return -1;
  }
}

ZelStatus ZelClipCache::sync() {
  ref<ZelXfrmBuf> header;
  ZelStatus err = ZelXfrmPes::allocEmptyBuf(&header, nullptr);
  if (err) return err;
  clipFileM.Close(static_cast<ZelXfrmBufPes*>(header.get()), 1);
  ZelXfrmPes::releaseEmptyBuf(header.get());
  return 0;
}

void ZelClipCache::dump() {
  Trace("push = %d, current = %d, limit = %d, hold = %d, pushFlush = %dcancelPushPending = %d, "
        "fFirstRead = %d, lastpos = %d, endpos = %d, hitEnd = %d, wantToEnd = %d, circular = %d",
        nPushPosM, nCurrentM, nLimitM, nHoldM, fPushFlushM, fCancelPushPendingM, fFirstReadM, nLastPosM,
        nEndPosM, fHitEndM, fWantToEndM, fCircularM);
  Trace("currstamp %lld, fAlivePushThread = %d, lastReturnedDesiredOffset = %d, numBufLists = %d,"
        "fMadeMyOwnThreadM = %d",
        static_cast<long long>(tCurrStampM), fAlivePushThreadM, nLastReturnedDesiredOffsetM, nNumBufListsM,
        fMadeMyOwnThreadM);
  ZelXfrmPes::dump();
}

// --- positions and events ---

void ZelClipCache::WakeAllReaders() { pNextSemaM->UpAll(); }

ZelStatus ZelClipCache::setPosition(const EvtEvent& position) {
  ZelRtAssert(fWasSetupM, "setPosition");
  int32_t kind = static_cast<int32_t>(position.Word(1));
  ZelRtAssert(kind >= 0 && kind <= 5, "setPosition");
  int64_t value = PositionValue(position);
  ZelAnchorTimelist* list = clipFileM.AnchorList();
  Lock();
  int32_t was = nCurrentM, ok = 1;
  switch (kind) {
    case 0: {
      int32_t target = RelativeTarget(value);
      if (target < 0)
        ok = 0;
      else
        nCurrentM = target;
      break;
    }
    case kXfrmPosLatest:
    case kXfrmPosWrite:
      ZelRtAssert(nLastPosM >= 0 && nLastPosM <= nLimitM, "setPosition");
      nCurrentM = nLastPosM;
      tCurrStampM = list->Latest().Value();
      break;
    case kXfrmPosEarliest:
      if (!fCircularM) {
        nCurrentM = 0;
        tCurrStampM = list->Earliest().Value();
      }
      break;
    default: {
      nLastReturnedDesiredOffsetM = -1;
      ZelTime t(value);
      int32_t record = value < 0 ? -1 : list->FindByTime(&t, 1);
      if (record < 0) {
        Unlock();
        return 0;
      }
      nCurrentM = record;
      tCurrStampM = value;
      break;
    }
  }
  if (!ok) nCurrentM = was;
  Unlock();
  WakeAllReaders();
  return ok;
}

int32_t ZelClipCache::Classify(EvtEvent event) {
  ZelRtAssert(fWasSetupM, "eventCallback");
  switch (event.Type()) {
    case 1:
      if (HasQueued(static_cast<int32_t>(event.Word(0)))) return CONSUMED;
      Send(EvtEvent::Make(43));
      return QEVENT;
    case 2:
      if (pPushThreadM && fAlivePushThreadM) {
        SendPush(kPushStop);
        fAlivePushThreadM = 0;
      }
      return PROPAGATE;
    case 7:
    case 12:
      return QEVENT;
    case 18:
      fWantToEndM = 1;
      return CONSUMED;
    default:
      return NOINTEREST;
  }
}

void ZelClipCache::SecondaryReset() {
  ZelLog(0, priinfo, kTrace, "ClipCache %p Secondary Reset", static_cast<void*>(this));
  // A push thread told to stop may still be writing its last lists, which
  // takes our lock: wait for it (and start the next) before locking.
  if (!fAlivePushThreadM) StartPushThread();
  Lock();
  fPushFlushM = 1;
  nResetsAskedM = nResetsAskedM + 1;
  SendPush(kPushReset);
  nCurrentM = nPushPosM = nLastPosM = fHitEndM = fWantToEndM = 0;
  fFirstReadM = 1;
  tCurrStampM = -1;
  nEndPosM = fCircularM ? -1 : nLimitM - 1;
  if (pFailedM) memset(pFailedM, 0, static_cast<size_t>(nLimitM / 8 + 1));
  WakeAllReaders();
  clipFileM.AnchorList()->Reset();
  if (fInNextM) {
    fCancelNextPendingM = 1;
    pNextSemaM->UpIfWaiting();
  }
  if (pCurrentListM) {
    if (pCurrentListM->MarkWritten()) FreeList(pCurrentListM.get());
    pCurrentListM = nullptr;
  }
  Unlock();
}

int32_t ZelClipCache::Handle(EvtEvent event) {
  switch (event.Type()) {
    case 1:
      SecondaryReset();
      Send(event);
      return CONSUMED;
    case 7:
      setPosition(event);
      return CONSUMED;
    case 12: {
      Lock();
      clipFileM.AnchorList()->Reset();
      int32_t near = nCurrentM == nLastPosM || nCurrentM == Next(nLastPosM) || nCurrentM == Before(nLastPosM);
      Unlock();
      if (near) return CONSUMED;
      EvtEvent live = EvtEvent::Make(7);
      live.SetWord(1, kXfrmPosLatest);
      Enqueue(live);
      return PROPAGATE;
    }
    default:
      return NOINTEREST;
  }
}

ZelStatus ZelPushClipPieces(ZelClipCache* cache, const std::vector<ZelClipPiece>& pieces, uint32_t recordBytes,
                            int32_t* records, int32_t* anchored) {
  // A producer table of 4096 bytes holds 255 segments.
  constexpr int32_t kMaxSegments = 255;
  int32_t pushed = 0, withAnchor = 0;
  ZelStatus status = 0;
  for (size_t i = 0; i < pieces.size();) {
    ref<ZelXfrmBuf> buf;
    if ((status = cache->allocEmptyBuf(&buf, nullptr)) != 0) break;
    auto* b = static_cast<ZelXfrmBufPes*>(buf.get());
    uint32_t used = 16;
    int32_t n = 0;
    b->nITimeIndexM = -1;
    for (; i < pieces.size() && n < kMaxSegments && used + 16 + pieces[i].length <= recordBytes - 4; i++, n++) {
      ZelPesSegment* s = b->Segment(n);
      s->Set(0xE0, pieces[i].kind, pieces[i].length);
      s->SetData(pieces[i].data);
      s->SetTime(pieces[i].time);
      // The anchor is the first sequence header, as the capture source marks
      // it (an I picture when none leads it): a play starts at the anchor,
      // and the headers before an I picture must reach the decoder with it.
      if (b->nITimeIndexM < 0 && (pieces[i].kind == kPesKindSequence || pieces[i].kind == kPesKindIPicture))
        b->nITimeIndexM = n;
      used += 16 + pieces[i].length;
    }
    // A piece too large for any record would never be taken.
    if (n == 0) {
      status = errXfrmInvalidBuffer;
      break;
    }
    b->cSegmentsM = n;
    b->nNetSizeM = recordBytes - 4;  // one buffer a record
    withAnchor += b->nITimeIndexM >= 0;
    if ((status = cache->push(b)) != 0) break;
    pushed++;
  }
  if (records) *records = pushed;
  if (anchored) *anchored = withAnchor;
  return status;
}
