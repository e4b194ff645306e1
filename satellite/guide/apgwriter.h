#pragma once
// The guide manager's second thread: takes clumps out of the runlet one at a
// time and stores each in its own database job through the realizer;
// deletions run as chunked jobs. Between clumps, at most half a second
// apart, the observer's Idle lets the manager step its state machine.
#include <cstdint>
#include <cstdio>

#include "db/cache/dbjob.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ApgClump;
class ApgDeletionObject;
class ApgIdInfoCache;
class ApgObject;
class ApgRunletQueue;
class DbCached;
class DbSetup;
class DbSignalSource;
class ZelThread;

class ApgWriter : public ZelCore {
 public:
  class Observer {
   public:
    virtual bool ShouldWriteChannel(ApgObject* object) = 0;
    virtual void ObjectRealized(ApgObject* object) = 0;
    virtual ZelStatus ObjectSaved(DbCached* object) = 0;
    virtual void GotEndOfStream() = 0;
    virtual void GotRedDye() = 0;
    virtual void Idle() = 0;
    virtual void ClumpWritten() = 0;
  };

  explicit ApgWriter(ApgRunletQueue* runlet);
  ~ApgWriter() override;

  void SetObserver(Observer* observer) { pObserverM = observer; }
  Observer* GetObserver() const { return pObserverM; }
  ZelStatus StartThread();
  void Stop();
  int32_t GetThreadId();
  // The thread's body; also run on the caller's thread by tools.
  ZelStatus Run();
  // One pass of the loop: Idle, a clump taken (waiting at most waitMs) and
  // written. 0x130029 when none came.
  ZelStatus Pass(int32_t waitMs);

  // TimeZone and DaylightSavingsPolicy default to 1 only while unset, so a
  // restart of the writer never overwrites what the owner chose; "/Setup"
  // keeps its satellite source only.
  ZelStatus InitSetup();
  ZelStatus WriteClump(ApgClump* clump);
  ZelStatus WriteDeletionClump(ApgDeletionObject* deletion);

  // What the realizer uses. Space 0: stations by source id; space 1: guide
  // objects by guide object id.
  ZelStatus FindSatelliteSource(ref<DbSetup>* setup, ref<DbSignalSource>* source);
  ZelStatus LookupFsid(int32_t space, uint32_t id, uint16_t type, int32_t diskFallback, uint32_t* objectId,
                       int32_t* complete);
  ZelStatus EnsureFsid(uint32_t id, uint16_t type, int32_t space, uint32_t* objectId, int32_t* incomplete);
  void RecordFsid(int32_t space, uint32_t id, uint16_t type, uint32_t objectId, int32_t complete);
  void ForgetFsid(int32_t space, uint32_t id);
  int32_t IsPending(uint32_t id);

  ApgRunletQueue* Runlet() const { return runletM.get(); }
  ApgIdInfoCache* IdInfo() const;

 private:
  static ZelStatus ThreadEntry(int32_t argument);

  ref<ApgRunletQueue> runletM;
  volatile int32_t lockM = 0;
  ref<ZelThread> threadM;
  volatile int32_t stopM = 0;
  Observer* pObserverM = nullptr;
  FILE* statsM = nullptr;
};

// A list Deletion's ids, rubbished in chunked transactions.
class ApgSmartDeleteDoer : public DbJob::SmartTxnDoer {
 public:
  ApgSmartDeleteDoer(ZelMempool* pool, ApgIdInfoCache* idInfo, ApgDeletionObject* deletion);
  ~ApgSmartDeleteDoer() override;
  int32_t Count() override;
  ZelStatus DoOne(int32_t index) override;

 private:
  ApgIdInfoCache* pIdInfoM;
  ref<ApgDeletionObject> deletionM;
};
