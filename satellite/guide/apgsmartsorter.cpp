// The smart sorter: priority queues of reassembled objects under a budget.
#include "satellite/guide/apgsmartsorter.h"

#include <cstdlib>
#include <cstring>

#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"
#include "runtime/zelthread.h"
#include "satellite/guide/apgstatus.h"

namespace {

// A worker thread rebuilds each wanted object into one cached frame and puts it in one of twenty
// queues, and the consumer takes the head of the lowest-numbered queue that isn't empty. An object
// passes through TakeObject, ChooseQueue, which calls MakeRoom, and Enqueue, then leaves through
// AdvanceToNextStartFrame. The queues, their totals and the id table are shared by both threads
// under lockM, and each side has a semaphore to wait on. Start moves the source to its first start
// frame before it creates the worker, which asserts this.
const char kIdent[] = "ApgSmartSorter";
int32_t gForced = 0;
uint32_t gFailures = 0;

// Types that give 0 stay out of the id table, so FAlreadyQueued doesn't find them there and
// Enqueue doesn't replace another version of them.
int32_t Tracked(uint32_t type) {
  switch (type) {
    case kApgCluster:
    case kApgConditional:
    case kApgDeletion:
    case kApgMarker:
    case kApgTime:
    case kApgTypeRedDye: return 0;
    default: return 1;
  }
}

}  // namespace

ApgCachedFrame::ApgCachedFrame(uint32_t maxLength, const ApgObjectHeader& header)
    : ZelCore(kOwnerApg), maxM(maxLength), headerM(header) {
  bufM = static_cast<uint8_t*>(Pool()->Alloc(maxLength, kOwnerApg));
}

ApgCachedFrame::~ApgCachedFrame() { Pool()->Free(bufM); }

int32_t ApgCachedFrame::Append(const uint8_t* data, uint32_t length) {
  if (gForced && ++gFailures % 10 == 1) return 0;
  if (curM + length > maxM) {
    gFailures++;
    return 0;
  }
  memcpy(bufM + curM, data, length);
  curM += length;
  return 1;
}

// Turns the appended bytes into a one-frame object by rewriting its header in place, so the start
// frame must have been appended first. For a padded length of 70000 (0x11170), the 16-bit field
// gets 0x1170 and the three object length bytes get 01, 11 and 70.
void ApgCachedFrame::Finish() {
  uint32_t padded = ApgPadLength(curM);
  // Padding must stay inside the buffer; when it can't, the length is left unpadded and the memset
  // clears nothing.
  if (padded > maxM) padded = curM;
  memset(bufM + curM, 0, padded - curM);
  ZelPutBe16(bufM + kApgOffFrameLength, static_cast<uint16_t>(padded));
  bufM[kApgOffFlags] = kApgFlagStart | kApgFlagEnd;
  bufM[kApgOffObjectLength] = static_cast<uint8_t>(padded >> 16);
  bufM[kApgOffObjectLength + 1] = static_cast<uint8_t>(padded >> 8);
  bufM[kApgOffObjectLength + 2] = static_cast<uint8_t>(padded);
  curM = padded;
}

void ApgCachedFrame::ForceFailures(int32_t on) { gForced = on; }
uint32_t ApgCachedFrame::FailureCount() { return gFailures; }

ApgSmartSorter::ApgSmartSorter(ApgFrameIter* source, uint32_t budget)
    : ApgSorter(source),
      budgetM(budget),
      consumerSemaM(new (source->Pool()) ZelSema(0)),
      workerSemaM(new (source->Pool()) ZelSema(0)) {
  bucketsM = static_cast<ApgCachedFrame**>(Pool()->AllocZero(kBuckets * sizeof(ApgCachedFrame*), kOwnerApg));
}

ApgSmartSorter::~ApgSmartSorter() {
  EmptyAll();
  Pool()->Free(bucketsM);
}

int32_t ApgSmartSorter::ThreadId() {
  return workerM ? workerM->Pid() : 0;
}

int32_t ApgSmartSorter::QueueLength(int32_t queue) const {
  int32_t n = 0;
  for (ApgCachedFrame* f = headsM[queue]; f; f = f->pNextM) n++;
  return n;
}

void ApgSmartSorter::HashAdd(ApgCachedFrame* frame) {
  uint32_t b = frame->headerM.object_id % kBuckets;
  frame->pHashNextM = bucketsM[b];
  bucketsM[b] = frame;
}

// Walks the links rather than the frames, so the bucket head needs no special case. The object_id
// must not change while a frame is in the table, or the wrong bucket is searched.
void ApgSmartSorter::HashRemove(ApgCachedFrame* frame) {
  for (ApgCachedFrame** p = &bucketsM[frame->headerM.object_id % kBuckets]; *p; p = &(*p)->pHashNextM) {
    if (*p == frame) {
      *p = frame->pHashNextM;
      frame->pHashNextM = nullptr;
      return;
    }
  }
}

ApgCachedFrame* ApgSmartSorter::HashFind(uint32_t id) const {
  for (ApgCachedFrame* f = bucketsM[id % kBuckets]; f; f = f->pHashNextM)
    if (f->headerM.object_id == id) return f;
  return nullptr;
}

// Takes a frame out of its queue and the accounting; drops the queue's reference.
void ApgSmartSorter::Unlink(ApgCachedFrame* f) {
  // A frame at either end has no neighbour there, so the queue's head or tail is changed instead.
  // The caller holds lockM, except in the destructor.
  int32_t q = f->queueM;
  (f->pPrevM ? f->pPrevM->pNextM : headsM[q]) = f->pNextM;
  (f->pNextM ? f->pNextM->pPrevM : tailsM[q]) = f->pPrevM;
  f->pPrevM = f->pNextM = nullptr;
  f->queueM = -1;
  objectsQueuedM--;
  bytesQueuedM -= f->Length();
  if (Tracked(f->headerM.object_type)) HashRemove(f);
  // Comes last because it may free the frame; a caller that goes on using it needs a reference of
  // its own.
  ZelCore::Unref(f);
}

void ApgSmartSorter::EmptyAll() {
  for (int32_t q = 0; q < kApgQueueCount; q++)
    while (headsM[q]) Unlink(headsM[q]);
}

int32_t ApgSmartSorter::FAlreadyQueued(const ApgObjectHeader& header) {
  ZelSpinGuard guard(&lockM);
  ApgCachedFrame* f = HashFind(header.object_id);
  return f && f->headerM.object_version == header.object_version;
}

// Lower numbers are more urgent. For types without a fixed queue, carousel bit 0x80 makes the
// lowest of bits 0 to 5 pick queue 4 to 9, or 10 if none is set: 0x84 goes to 6. Without it, a
// first-referenced time equal to a default ZelTime gives 11; otherwise the lowest of bits 0 to 6
// picks 12 to 18, or 19 if none is set: 0x0C goes to 14.
int32_t ApgSmartSorter::ChooseQueue(const ApgObjectHeader& header, uint8_t carousel, uint32_t length) {
  int32_t q;
  switch (header.object_type) {
    case kApgTypeRedDye: q = 0; break;
    case kApgTime: q = 1; break;
    case kApgChannel: q = 2; break;
    case kApgBoot:
    case kApgUpdateList: q = 3; break;
    default: {
      q = 19;
      static const uint8_t kBits[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20};
      if (carousel & 0x80) {
        q = 10;
        for (int32_t i = 0; i < 6; i++) {
          if (carousel & kBits[i]) {
            q = 4 + i;
            break;
          }
        }
      } else if (header.time_first_referenced == ZelTime()) {
        q = 11;
      } else {
        for (int32_t i = 0; i < 7; i++) {
          if (carousel & (1u << i)) {
            q = 12 + i;
            break;
          }
        }
      }
    }
  }
  return MakeRoom(header.object_type, q, length) ? q : -1;
}

int32_t ApgSmartSorter::MakeRoom(uint32_t type, int32_t target, uint32_t length) {
  ZelSpinGuard guard(&lockM);
  // An empty sorter takes any length, so an object larger than the whole budget can still get
  // through.
  if (bytesQueuedM + length <= budgetM || objectsQueuedM == 0) return 1;
  // Plan first: nothing is removed unless the plan frees enough.
  uint32_t left = bytesQueuedM;
  bool enough = false;
  // Marks frames from the least urgent queue upwards, newest first within each, and stops short of
  // the target's own queue. With a budget of 65536, 60000 bytes queued and a length of 10000,
  // marking goes on until at most 55536 bytes are left.
  for (int32_t q = kApgQueueCount - 1; q > target && !enough; q--) {
    for (ApgCachedFrame* f = tailsM[q]; f && !enough; f = f->pPrevM) {
      f->markedM = 1;
      left -= f->Length();
      enough = left + length <= budgetM;
    }
  }
  // Marks are cleared even when the plan falls short, so none can evict a frame on a later call.
  // prev is read first because Unlink clears the links and may free the frame.
  for (int32_t q = kApgQueueCount - 1; q > target; q--) {
    for (ApgCachedFrame* f = tailsM[q]; f;) {
      ApgCachedFrame* prev = f->pPrevM;
      if (f->markedM) {
        f->markedM = 0;
        if (enough) {
          collectorM.byQueue[target][q]++;
          collectorM.byType[SorterCollector::Row(type)][SorterCollector::Row(f->headerM.object_type)]++;
          Unlink(f);
        }
      }
      f = prev;
    }
  }
  return enough && bytesQueuedM + length <= budgetM;
}

void ApgSmartSorter::Enqueue(ApgCachedFrame* frame, int32_t queue) {
  ZelSpinGuard guard(&lockM);
  const ApgObjectHeader& h = frame->headerM;
  if (ApgCachedFrame* old = Tracked(h.object_type) ? HashFind(h.object_id) : nullptr) {
    if (old->headerM.object_version != h.object_version) Unlink(old);
  }
  if (queue == 0) {
    ZelLog(0, priinfo, kIdent, "Sorter detected red dye frame--clearing filters\n");
    // The red dye frame discards what was queued before it, and is itself linked only afterwards
    // so that EmptyAll doesn't take it too.
    sourceM->ClearFilters();
    EmptyAll();
  }
  if (queue == 1)
    while (headsM[1]) Unlink(headsM[1]);
  ZelCore::Ref(frame);
  frame->queueM = queue;
  frame->pPrevM = tailsM[queue];
  frame->pNextM = nullptr;
  (tailsM[queue] ? tailsM[queue]->pNextM : headsM[queue]) = frame;
  tailsM[queue] = frame;
  objectsQueuedM++;
  bytesQueuedM += frame->Length();
  if (Tracked(h.object_type)) HashAdd(frame);
  consumerSemaM->UpIfWaiting();
}

void ApgSmartSorter::TakeObject(ApgFieldLexer* lexer, ApgSorter* frames) {
  ApgObjectHeader h;
  if (LoadObjectHeader(&h, lexer) != kZelOk) return;
  int32_t row = SorterCollector::Row(h.object_type);
  if (pObserverM) pObserverM->SorterSawObject(h);
  uint32_t length = lexer->ObjectFrameLength();
  collectorM.seen[row]++;
  collectorM.bytes[row] += length;
  if (ShouldKeep(h) != 1 || FAlreadyQueued(h) || (pObserverM && pObserverM->SorterAlreadyHave(h))) return;
  if (pObserverM) pObserverM->SorterAcceptedObject(h);
  if (length == 0 || length > kApgMaxObjectBytes) {
    // The length comes from the stream: it may not size a buffer beyond the cap.
    ZelLog(0, priwarn, kIdent, "Object id %lu length %lu refused (above %lu)", static_cast<unsigned long>(h.object_id),
           static_cast<unsigned long>(length), static_cast<unsigned long>(kApgMaxObjectBytes));
    collectorM.droppedCuzFull[row]++;
    return;
  }
  int32_t queue = ChooseQueue(h, lexer->Carousel(), length);
  if (queue < 0) {
    collectorM.droppedCuzFull[row]++;
    return;
  }
  collectorM.stored[row]++;
  ref<ApgCachedFrame> cached = new (Pool()) ApgCachedFrame(length, h);
  const ApgFrameRef* f = frames->CurrentFrame();
  // The first frame goes in whole because Finish rewrites its header; later frames add only their
  // payload.
  int32_t ok = f && cached->Append(f->frame, f->FrameLength());
  // Reads on to the object's end even after a failed append, so the source isn't left in the
  // middle of it.
  while (f && !f->IsEnd()) {
    frames->NextFrameOfObject();
    f = frames->CurrentFrame();
    if (f && ok) ok = cached->Append(f->payload, f->payloadLength);
  }
  if (!ok) {
    uint32_t n = ApgCachedFrame::FailureCount();
    if (n <= 99 || n % 1000 == 0)
      ZelLog(0, prierr, kIdent,
             "ApgCachedFrame: Bad frame detected, data too large : header Id = %ld, Version = %d, Type = %d : "
             "pCachedFrame Length = %d, MaxLength = %d : pFrame PayloadLength = %d\n",
             static_cast<long>(h.object_id), h.object_version, h.object_type, static_cast<int>(cached->Length()),
             static_cast<int>(cached->maxM), f ? static_cast<int>(f->payloadLength) : 0);
    return;
  }
  if (sourceM->State() != eValidFrame) return;
  cached->Finish();
  Enqueue(cached.get(), queue);
}

ZelStatus ApgSmartSorter::WorkerEntry(int32_t argument) {
  // Pools stand below 2 GiB: the sorter's address fits the argument.
  auto* self = reinterpret_cast<ApgSmartSorter*>(static_cast<uintptr_t>(static_cast<uint32_t>(argument)));
  return self->WorkerThread();
}

ZelStatus ApgSmartSorter::WorkerThread() {
  ZelRtAssert(sourceM->State() != eVirgin, "WorkerThread");
  ref<ApgNonSorter> frames = new (Pool()) ApgNonSorter(sourceM.get());
  ref<ApgFieldLexer> lexer = new (Pool()) ApgFieldLexer(frames.get());
  if (getenv("APG_FORCE_FRAME_FAILURES")) ApgCachedFrame::ForceFailures(1);
  // Starts at 0 because Start has already put the source on its first start frame, which an
  // advance would skip.
  int32_t advance = 0;
  while (runningM) {
    if (advance) {
      frames->AdvanceToNextStartFrame();
      lexer->Reload();
    }
    advance = 1;
    ZelSpinLock::Lock(&lockM);
    if (restartM) {
      restartM = 0;
      ZelSpinLock::Unlock(&lockM);
      // Runs without the lock, so the consumer can go on taking queued objects. advance then goes
      // back to 0 so that the loop doesn't step past the frame the restart gives.
      sourceM->Restart();
      lexer->Reload();
      advance = 0;
      continue;
    }
    if (sourceM->State() == eNoMoreFrames) {
      ZelLog(0, priinfo, kIdent, "End of Stream??? (bad if on PPC!)\n");
      endSeenM = 1;
      consumerSemaM->UpIfWaiting();
      workerSemaM->WaitUnlocking(&lockM, nullptr);
      continue;
    }
    // With neither filters nor a red dye request there is nothing to read for, so the worker polls
    // every 6 ticks, leaving the lock free for the consumer.
    ZelSpinLock::Unlock(&lockM);
    while (runningM && !sourceM->HasFilters() && !sourceM->redDyeM) ZelSleepTicks(6);
    if (!runningM) break;
    TakeObject(lexer.get(), frames.get());
  }
  return kZelOk;
}

const ApgFrameRef* ApgSmartSorter::CurrentFrame() { return frameM.valid ? &frameM : nullptr; }

void ApgSmartSorter::NextFrameOfObject() {
  consumedM = nullptr;
  frameM.Clear();
}

// Returns with no current frame when runningM drops or when the worker has reported the end of the
// stream, so callers must test for one. The end is looked at only when the queues are empty, so
// objects queued before it are still delivered.
void ApgSmartSorter::AdvanceToNextStartFrame() {
  consumedM = nullptr;
  frameM.Clear();
  while (runningM) {
    ZelSpinLock::Lock(&lockM);
    if (objectsQueuedM == 0) {
      if (endSeenM) {
        endSeenM = 0;
        ZelSpinLock::Unlock(&lockM);
        return;
      }
      consumerSemaM->WaitUnlocking(&lockM, nullptr);
      continue;
    }
    // objectsQueuedM is above zero here, so some head is set and the search stops within the
    // array.
    int32_t q = 0;
    while (!headsM[q]) q++;
    ref<ApgCachedFrame> f = headsM[q];
    Unlink(f.get());
    ZelSpinLock::Unlock(&lockM);
    ZelStatus s = frameM.LoadWhole(f->Data(), f->Length());
    ZelRtAssert(s == kZelOk, "AdvanceToNextStartFrame");
    const ApgObjectHeader& h = f->Header();
    if (h.object_type == kApgTypeRedDye) {
      char when[64];
      ZelTime now;
      now.SetNow();
      now.FormatText(when, sizeof when);
      ZelLog(0, priinfo, kIdent, "reporting redDye: %s", when);
    } else if (!sourceM->MatchesFilter(frameM.Scid(), frameM.NetworkId(), frameM.Carousel()) ||
               ShouldKeep(h) != 1) {
      // Filters and interest may have changed since the worker queued the object, so it is judged
      // again. A red dye frame skips this test, because Enqueue cleared the filters when it came
      // in.
      frameM.Clear();
      continue;
    }
    consumedM = f;
    return;
  }
}

ZelStatus ApgSmartSorter::Start() {
  sourceM->AdvanceToNextStartFrame();
  ref<ZelThread> thread = new (Pool()) ZelThread(WorkerEntry, "ApgSmartSorter");
  ZelStatus s = thread->Start(static_cast<int32_t>(reinterpret_cast<uintptr_t>(this)));
  if (s != kZelOk) {
    ZelLog(0, prierr, kIdent, "Could not start Worker thread: %s", ApgStatusName(s));
    ZelRtAssert(false, "Start");
  }
  {
    ZelSpinGuard guard(&lockM);
    workerM = thread;
  }
  AdvanceToNextStartFrame();
  return kZelOk;
}

// Queued objects are not discarded, so the next one delivered may still come from before the
// restart. The Up wakes a worker that is waiting at the end of the stream.
void ApgSmartSorter::Restart() {
  restartM = 1;
  workerSemaM->Up();
  AdvanceToNextStartFrame();
}

void ApgSmartSorter::Stop() {
  {
    ZelSpinGuard guard(&lockM);
    runningM = 0;
    consumerSemaM->UpIfWaiting();
  }
  workerSemaM->Up();
  if (workerM) {
    // Joined without lockM, which the worker needs to finish its pass, and before sourceM stops,
    // since the worker reads from it until then.
    workerM->Join();
    workerM = nullptr;
  }
  sourceM->Stop();
}

int32_t ApgSmartSorter::SorterCollector::Row(uint32_t type) {
  return type >= kApgTypeFirst && type <= kApgTypeLast ? static_cast<int32_t>(type - kApgTypeFirst) : kTypes - 1;
}

void ApgSmartSorter::DumpMetrics() {
  ZelSpinGuard guard(&lockM);
  collectorM.Report();
}

void ApgSmartSorter::SorterCollector::Report() {
  ZelLog(0, priinfo, kIdent, "Metrics For: %s", "Sorter");
  ZelLog(0, priinfo, kIdent, "Dropped objects by queue...");
  for (int32_t q = 0; q < kApgQueueCount; q++) {
    char line[512];
    int n = snprintf(line, sizeof line, "   queue #%2d squeezed (queue/#): ", q);
    bool any = false;
    // Goes on only while at least 25 bytes are left in the line. An entry takes at most 15
    // characters, such as 19/-2147483648 and a space, so it is never cut and n stays the true
    // length.
    for (int32_t v = 0; v < kApgQueueCount && n < static_cast<int>(sizeof line) - 24; v++) {
      if (!byQueue[q][v]) continue;
      n += snprintf(line + n, sizeof line - static_cast<size_t>(n), "%d/%d ", v, static_cast<int>(byQueue[q][v]));
      any = true;
    }
    if (any) ZelLog(0, priinfo, kIdent, "%s", line);
  }
  ZelLog(0, priinfo, kIdent, "Dropped objects by apg type...");
  for (int32_t t = 0; t < kTypes; t++) {
    char line[512];
    uint32_t code = t == kTypes - 1 ? 0 : kApgTypeFirst + static_cast<uint32_t>(t);
    int n = snprintf(line, sizeof line, "   0x%x squeezed (type/#): ", code);
    bool any = false;
    for (int32_t v = 0; v < kTypes && n < static_cast<int>(sizeof line) - 24; v++) {
      if (!byType[t][v]) continue;
      n += snprintf(line + n, sizeof line - static_cast<size_t>(n), "%x/%d ",
                    v == kTypes - 1 ? 0 : kApgTypeFirst + static_cast<uint32_t>(v), static_cast<int>(byType[t][v]));
      any = true;
    }
    if (any) ZelLog(0, priinfo, kIdent, "%s", line);
  }
  ZelLog(0, priinfo, kIdent, " %27s:     #seen    #stored  #droppedCuzFull    #bytes", "objectType");
  for (int32_t t = 0; t < kTypes; t++) {
    if (!seen[t]) continue;
    ZelLog(0, priinfo, kIdent, " %27s:   %7d   %7ld    %7ld         %7ld",
           ApgObjectTypeStatName(t == kTypes - 1 ? 0 : kApgTypeFirst + static_cast<uint32_t>(t)),
           static_cast<int>(seen[t]), static_cast<long>(stored[t]), static_cast<long>(droppedCuzFull[t]),
           static_cast<long>(bytes[t]));
  }
}
