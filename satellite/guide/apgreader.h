#pragma once
// The reader: takes objects from the sorter one by one, skips those the
// database already holds, creates, parses and realizes the rest into the
// writer's runlet.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zeltime.h"
#include "satellite/guide/apgobject.h"
#include "satellite/guide/apgrunlet.h"
#include "satellite/guide/apgsorter.h"

class ApgReader : public ZelCore {
 public:
  class Observer {
   public:
    // isNew 0: the database holds it; 1: it will be parsed.
    virtual void ReaderNotify(const ApgObjectHeader& header, int32_t isNew) = 0;
    virtual void ReaderNotifyUnused() {}
  };

  struct ApgReaderCollector {
    uint32_t objectCount = 0;
    uint32_t cacheHits = 0;
    uint32_t cacheMisses = 0;
    struct PerType {
      uint32_t count = 0;
      ZelTime last;
      ZelTime average;
    } types[kApgTypeLast - kApgTypeFirst + 1];
    void Note(uint32_t type, const ZelTime& now);
    void Report();
  };

  // runlet may be null (a plain parse that stores nothing); evaluator and
  // systemInfo are handed to the parse state.
  ApgReader(ApgRunlet* runlet, ApgFrameIter* source, ApgSorter* sorter, ApgExpressionSeam* evaluator = nullptr,
            ApgSystemInfo* systemInfo = nullptr);
  ~ApgReader() override;

  // Not counted; null detaches.
  void SetObserver(Observer* observer) { pObserverM = observer; }
  // Reads objects until the stream ends or Stop; the first run starts the
  // sorter.
  void Run();
  void Stop();
  // The iterator's current object: 0, 0x130024 for an object already held,
  // or the first failing status of create, parse and realize.
  ZelStatus ProcessObject();
  void StatusLine();
  uint32_t ObjectCount() const { return objectCountM; }
  ZelTime TimeUpdateInterval() const { return timeUpdateIntervalM; }
  ApgState* State() const { return stateM.get(); }
  ApgFrameIter* Source() const { return sourceM.get(); }
  ApgReaderCollector& Collector() { return collectorM; }
  // The status of the last ProcessObject (for tests and the benchmark).
  ZelStatus LastStatus() const { return lastStatusM; }

  // Fields in order.
  Observer* pObserverM = nullptr;
  ref<ApgRunlet> runletM;
  ApgExpressionSeam* pEvaluatorM;
  ApgSystemInfo* pSystemInfoM;
  ref<ApgFrameIter> sourceM;
  ref<ApgSorter> sorterM;
  uint32_t lastIdM = 0;
  uint8_t lastTypeM = 0;
  uint8_t lastVersionM = 0;
  ZelTime lastTimeM;
  int32_t haveLastM = 0;
  uint32_t objectCountM = 0;
  int32_t runningM = 1;
  int32_t startedM = 0;
  ZelTime timeUpdateIntervalM;
  ref<ApgState> stateM;
  ref<ApgObjectIter> iterM;
  ApgReaderCollector collectorM;
  ZelStatus lastStatusM = kZelOk;

 private:
  void StartSorter();
  ZelStatus ParseAndRealize(const ApgObjectHeader& header);
};
