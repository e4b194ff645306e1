#pragma once
// ZelClipCache: the live cache between a capture source and whatever plays
// or records from it. The source fills buffers and pushes them; the cache
// gathers them into lists of one record each, and a push thread (a worker
// of the process's thread pool, else a thread of its own) writes full
// lists to the cache's stream. A circular cache wraps around and always
// holds the latest stretch; otherwise it fills its stream once and ends.
// Readers take records from lists still in memory at the live edge, else
// from the stream through the record cache. Once the end is made and
// written, the push thread rewrites the header and ends: the stream is a
// clip a player can open while readers still hold the cache. Lives in a shared pool:
// producer, readers, push thread and event handling are all processes.
#include <cstdint>
#include <vector>

#include "media/xfrm/zelxfrmbufpeslist.h"
#include "media/xfrm/zelxfrmpes.h"

class TvMomThreadPool;
class ZelThread;

class ZelClipCache : public ZelXfrmPes {
 public:
  // How live caches find the process's thread pool (MOMGlobals, which
  // lives above this folder, registers it); without one they make their
  // own push threads.
  using ThreadPoolSource = void (*)(ref<TvMomThreadPool>* out);
  static void SetThreadPoolSource(ThreadPoolSource source);

  static constexpr int32_t kNumBufLists = 6;
  static constexpr uint32_t kProducerChunk = 4096;
  static constexpr int32_t kPushMessage = 41;
  enum PushCode : int32_t { kPushStop = 0, kPushWrite = 1, kPushReset = 2 };

  ZelClipCache(EvtPipeControl* graph, const char* name);
  // Stops the push thread, rewrites the header and closes the stream.
  ~ZelClipCache() override;

  // stream 0 makes a stream of records + 1 records of 0x20000 bytes and
  // enters it as "/cachefile"; a negative end makes the cache circular.
  // 0, or the failing status (0xffff after four failed creates).
  ZelStatus setup(uint32_t stream, uint32_t mode, int32_t records, int32_t end, int32_t hold);

  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;
  // Producer: a fresh buffer over a 4096-byte table chunk for the record
  // at push; 0x40004 once the cache has ended; 0x4000a without memory.
  ZelStatus allocEmptyBuf(ref<ZelXfrmBuf>* out, const ZelTime* timeout) override;
  // Producer: the buffer joins the current list; a full list is queued
  // for writing. REQUIRES: the buffer fits the list (net size).
  ZelStatus push(ZelXfrmBuf* buffer) override;
  // Reader: the next buffer of the record at current (0), 0x40004 at the
  // end, 0x40003 on cancel, time-out, a record lost by a failed write, or a
  // reader the writer has overtaken; a stream error is answered.
  ZelStatus next(ref<ZelXfrmBuf>* out, const ZelTime* timeout) override;
  ZelStatus nextUnlocking(ref<ZelXfrmBuf>* out, volatile int32_t* callerLock,
                          const ZelTime* timeout) override;
  ZelStatus releaseEmptyBuf(ZelXfrmBuf* buffer) override;
  int32_t cancelNext() override;
  uint32_t getStreamId() override;
  void dump() override;
  ZelStatus nextPair(ref<ZelXfrmBuf>* first, ref<ZelXfrmBuf>* second, const ZelTime* timeout) override;
  // 1 when the position moved, 0 when there is no such position.
  ZelStatus setPosition(const EvtEvent& position) override;
  int32_t getPositionBuffers(int32_t kind) override;
  // Rewrites the header with the anchor table; the stream stays open.
  ZelStatus sync() override;
  // A recording's cache: the push thread rewrites the header once this
  // long has passed since its last rewrite, after a write, so a crash
  // keeps what reached the disk up to then. 0 (a live cache): only sync
  // and the end rewrite it.
  void SetHeaderInterval(const ZelTime& every);

  // 1 while the record at position holds what a failed write left.
  int32_t Failed(int32_t position) const;

  // The owner lets the cache go: every reader waiting at the live edge (or
  // for a buffer) is woken and answers 0x40004, as does every later read.
  // The owner waits for its readers to leave before it drops the cache.
  void CloseReaders();

  // Fields in order ("push" is nPushPosM: the transform's npush counter
  // has the plain name).
  int32_t nPushPosM;
  int32_t nLimitM;
  int32_t nHoldM;
  volatile int32_t fPushFlushM;
  int32_t fCancelPushPendingM;
  int32_t fFirstReadM;
  int32_t nLastPosM;
  int32_t nEndPosM;
  int32_t fHitEndM;
  int32_t fWantToEndM;
  int32_t fCircularM;
  ZelSema* pMutexM;
  ref<ZelThread> pPushThreadM;
  volatile int32_t fAlivePushThreadM;
  ref<ZelXfrmBufPesList> pFreeListsM;
  ref<ZelXfrmBufPesList> pCurrentListM;
  ref<ZelXfrmBufPesList> aListsM[kNumBufLists];
  ZelSema* pListSemaM;
  int32_t nNumBufListsM;
  ZelXfrmBufPesList* aWriteQueueM[kNumBufLists];
  int32_t nWriteQueuedM;
  volatile int32_t nWriteLockM;
  ZelSema* pThreadDoneSemaM;
  int32_t fMadeMyOwnThreadM;
  ref<TvMomThreadPool> pThreadPoolM;
  // Positions whose last write failed, one bit each, until rewritten.
  uint8_t* pFailedM;
  // Set once by CloseReaders (under the cache mutex).
  volatile int32_t fReadersClosedM;
  // SetHeaderInterval's, and the monotonic time of the push thread's last
  // header rewrite.
  volatile int64_t nHeaderEveryNsM;
  int64_t nHeaderAtNsM;
  ZelStatus nHeaderErrM;
  // Header rewrites that interval made.
  volatile int32_t nHeadersKeptM;
  // The push job running or last started. A pool worker's mailbox outlives
  // its job, so every push message names its cache and job, and a job acts
  // on its own messages only: a stop sent late to a job that has ended
  // would otherwise stop whatever job the worker runs next.
  volatile int64_t nPushJobM;
  // Stream resets asked by a secondary reset, and done by a push job.
  volatile int32_t nResetsAskedM;
  int32_t nResetsDoneM;
  // The lists queued and the resets asked when the running job started.
  int32_t nQueuedAtStartM;
  int32_t nResetsAtStartM;

 private:
  void Lock();
  void Unlock();
  int32_t Next(int32_t i) const { return (i + 1) % nLimitM; }
  int32_t Before(int32_t i) const { return i == 0 ? nLimitM - 1 : i - 1; }
  ZelStatus CreateStream(int32_t records, uint32_t* fsid);
  void StartPushThread();
  void SendPush(int32_t code);
  void StopPushThread();
  void AwaitPushThread();
  static void PushJob(uintptr_t cache);
  static ZelStatus PushThreadBody(int32_t cache);
  void PushLoop();
  void WriteQueued(int32_t most);
  void ResetIfAsked(int32_t asked);
  // The push thread after a write, or told to stop: 1 when the end is
  // written (the header rewritten, the thread to end).
  int32_t FinishWritten(int32_t stopping);
  // The push thread after a write: the header when its interval is over.
  void KeepHeader();
  void iPush(ZelXfrmBufPesList** lists, int32_t n);
  void FreeList(ZelXfrmBufPesList* list);
  // On the free list without its post: the caller posts the list semaphore.
  void LinkFree(ZelXfrmBufPesList* list);
  void ReleaseChecks(int32_t all);
  ZelXfrmBufPesList* ListAt(int32_t position);
  ZelStatus inext(ref<ZelXfrmBuf>* out, const ZelTime* timeout);
  ZelStatus TakeFromList(ZelXfrmBufPesList* list, ref<ZelXfrmBuf>* out);
  ZelStatus WaitForPush(ref<ZelXfrmBuf>* out, const ZelTime* timeout);
  // The record at current when no list holds it.
  ZelStatus FromStream(ref<ZelXfrmBuf>* out);
  ZelStatus ReadFromDisk(ref<ZelXfrmBuf>* out);
  ZelStatus Cancelled();
  // Entered with the mutex held: leaves it and answers the end.
  ZelStatus ClosedEnd();
  void SetFailed(int32_t position, int32_t failed);
  void SecondaryReset();
  void WakeAllReaders();
};

// A piece of a clip as a writer hands it to the cache: its segment kind,
// its word-padded payload (in the pool, kept until the cache is closed),
// its length and time.
struct ZelClipPiece {
  uint32_t kind;
  uint8_t* data;
  uint32_t length;
  int64_t time;
};

// Packs the pieces in order into one buffer a record (at most 255 segments
// and recordBytes - 4 bytes; the first sequence header or I picture is
// the record's anchor)
// and pushes each. 0 or the first failure; *records and *anchored (either
// may be null): the records pushed, and those among them with an anchor.
ZelStatus ZelPushClipPieces(ZelClipCache* cache, const std::vector<ZelClipPiece>& pieces, uint32_t recordBytes,
                            int32_t* records, int32_t* anchored);
