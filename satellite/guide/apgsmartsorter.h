#pragma once
// The sorter the manager uses: a worker thread reassembles each wanted
// object into one cached frame and keeps them in 20 priority queues under a
// byte budget; the consumer gets the most urgent object first. Everything
// here lives in the sorter's pool, shared with the worker's process.
#include <cstdint>

#include "runtime/zelcore.h"
#include "satellite/guide/apgfieldprogram.h"
#include "satellite/guide/apgsorter.h"

class ZelSema;
class ZelThread;

// A stream's object is never cached above this (a bad length must not size
// a buffer).
constexpr uint32_t kApgMaxObjectBytes = 1u << 20;
constexpr int32_t kApgQueueCount = 20;

// One reassembled object: the start frame whole, then the other frames'
// payloads.
class ApgCachedFrame : public ZelCore {
 public:
  // REQUIRES: 0 < maxLength <= kApgMaxObjectBytes.
  ApgCachedFrame(uint32_t maxLength, const ApgObjectHeader& header);
  ~ApgCachedFrame() override;
  // 0 (and the process's failure count raised) when it would pass the
  // maximum, or on a forced failure; else 1.
  int32_t Append(const uint8_t* data, uint32_t length);
  // Frame length (low 16 bits) and object frame length := the padded
  // length; start and end flags.
  void Finish();
  uint32_t Length() const { return curM; }
  const uint8_t* Data() const { return bufM; }
  const ApgObjectHeader& Header() const { return headerM; }
  // Forced failures: every append whose count modulo 10 is 1 fails.
  static void ForceFailures(int32_t on);
  static uint32_t FailureCount();

  uint32_t maxM;
  uint32_t curM = 0;
  uint8_t* bufM;
  ApgObjectHeader headerM;
  // Queue links (the queue holds one reference) and the id table's chain.
  ApgCachedFrame* pPrevM = nullptr;
  ApgCachedFrame* pNextM = nullptr;
  ApgCachedFrame* pHashNextM = nullptr;
  int32_t queueM = -1;
  int32_t markedM = 0;
};

class ApgSmartSorter : public ApgSorter {
 public:
  struct SorterCollector {
    static constexpr int32_t kTypes = kApgTypeLast - kApgTypeFirst + 2;  // the last row: any other type
    uint32_t seen[kTypes] = {};
    uint32_t stored[kTypes] = {};
    uint32_t droppedCuzFull[kTypes] = {};
    uint32_t bytes[kTypes] = {};
    uint32_t byQueue[kApgQueueCount][kApgQueueCount] = {};  // squeezing queue, squeezed queue
    uint32_t byType[kTypes][kTypes] = {};
    static int32_t Row(uint32_t type);
    void Report();
  };

  // budget: bytes of cached objects (65536 as the manager makes it).
  ApgSmartSorter(ApgFrameIter* source, uint32_t budget);
  ~ApgSmartSorter() override;

  int32_t ThreadId() override;
  void DumpMetrics() override;
  const ApgFrameRef* CurrentFrame() override;
  int32_t HasFrame() override { return frameM.valid; }
  // Drops the consumed object, then takes the next one (waiting for it).
  void AdvanceToNextStartFrame() override;
  // A cached frame is the whole object: reading past it ends it.
  void NextFrameOfObject() override;
  ZelStatus Start() override;
  void Restart() override;
  void Stop() override;

  // The queue for an object of length bytes, or -1 (counted as dropped when
  // no room can be made).
  int32_t ChooseQueue(const ApgObjectHeader& header, uint8_t carousel, uint32_t length);
  // 1 when length fits after squeezing less urgent queues, else 0.
  int32_t MakeRoom(uint32_t type, int32_t target, uint32_t length);
  void Enqueue(ApgCachedFrame* frame, int32_t queue);
  // 1 when the id is queued at this version.
  int32_t FAlreadyQueued(const ApgObjectHeader& header);
  // Reads and queues the source's current object; the worker's one pass.
  void TakeObject(ApgFieldLexer* lexer, ApgSorter* frames);

  uint32_t BytesQueued() const { return bytesQueuedM; }
  uint32_t ObjectsQueued() const { return objectsQueuedM; }
  int32_t QueueLength(int32_t queue) const;
  SorterCollector& Collector() { return collectorM; }

  // Fields in order.
  SorterCollector collectorM;
  volatile int32_t lockM = 0;
  uint32_t budgetM;
  uint32_t bytesQueuedM = 0;
  uint32_t objectsQueuedM = 0;
  volatile int32_t runningM = 1;
  ref<ZelSema> consumerSemaM;
  ref<ZelSema> workerSemaM;
  volatile int32_t restartM = 0;
  volatile int32_t endSeenM = 0;
  ref<ZelThread> workerM;
  ApgCachedFrame* headsM[kApgQueueCount] = {};
  ApgCachedFrame* tailsM[kApgQueueCount] = {};
  static constexpr uint32_t kBuckets = 1024;
  ApgCachedFrame** bucketsM;
  // The consumed object.
  ref<ApgCachedFrame> consumedM;
  ApgFrameRef frameM;

 private:
  static ZelStatus WorkerEntry(int32_t argument);
  ZelStatus WorkerThread();
  void Unlink(ApgCachedFrame* frame);
  void HashAdd(ApgCachedFrame* frame);
  void HashRemove(ApgCachedFrame* frame);
  ApgCachedFrame* HashFind(uint32_t id) const;
  void EmptyAll();
};
