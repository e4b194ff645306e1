#pragma once
// Follows one network's newest update list: marks each listed object seen
// when it arrives or is already stored at the listed version, and answers
// whether the list is complete. Set and the queries run on the writer
// thread, CheckAgainstCache on the main thread; the lock guards the list
// pointer and each marking.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zellogger.h"
#include "satellite/guide/apgobjectformat.h"
#include "satellite/guide/apgstatemachine.h"
#include "satellite/guide/objsmall.h"

class ApgIdInfoCache;
class ZelMempool;

class ApgULOMonitor {
 public:
  class ApgULOCollector : public ApgMetricCollector {
   public:
    explicit ApgULOCollector(ApgULOMonitor* monitor) : ApgMetricCollector("ULOMachine"), pMonitorM(monitor) {}
    void Report(ZelLogger* logger) override;
    const char* pEncounteredLabelM = "ULOs Encountered";
    uint32_t nEncounteredM = 0;
    const char* pPendingLabelM = "ULOs Pending";
    ApgULOMonitor* pMonitorM;
  };

  explicit ApgULOMonitor(ZelMempool* pool);
  ~ApgULOMonitor();
  ApgULOMonitor(const ApgULOMonitor&) = delete;
  ApgULOMonitor& operator=(const ApgULOMonitor&) = delete;

  // list may be null; a list clears the checked flag and is counted.
  void Set(ApgUpdateListObject* list);
  // Set unless the current list has the same id and version.
  void AddULO(ApgUpdateListObject* list);
  void Clear() { Set(nullptr); }
  ref<ApgUpdateListObject> GetUlo();
  void ObjectSeen(const ApgObjectHeader& header);
  // Marks entries stored complete at their listed version. REQUIRES: no
  // current job (each lookup runs in a retried one).
  void CheckAgainstCache(ZelMempool* pool, ApgIdInfoCache* cache);
  int32_t WantsObjectType(uint8_t type);
  int32_t IsCompleteFor(uint16_t network);
  void GetCounts(uint32_t* entries, uint32_t* parsed);
  int32_t HasZeroCarouselMask();
  int32_t IsChecked() const { return fCheckedM; }
  int32_t IsScanning() const { return fScanningM; }
  // Ids and versions of up to max unseen entries; answers how many.
  int32_t ListPending(uint32_t* ids, uint8_t* versions, int32_t max);
  void Dump(ZelLogger* logger);
  void DumpMetrics(ZelLogger* logger) { pCollectorM->Report(logger); }
  ZelLogger* Logger() const { return pLoggerM.get(); }
  uint32_t Encountered() const { return pCollectorM->nEncounteredM; }

  volatile int32_t fScanningM = 0;
  volatile int32_t fCheckedM = 0;

 private:
  ref<ZelLogger> pLoggerM;
  volatile int32_t lockM = 0;
  ref<ApgUpdateListObject> pUloM;
  ref<ApgULOCollector> pCollectorM;
};
