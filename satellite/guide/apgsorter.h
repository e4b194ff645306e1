#pragma once
// Sorters sit between the frame source and the object parser.
// ApgNonSorter passes the source's frames through in arrival order.
#include "runtime/zelcore.h"
#include "satellite/guide/apgframeiter.h"

class ApgSorter : public ZelCore {
 public:
  // Told about objects by the worker; implemented by the manager.
  class Observer {
   public:
    // Non-zero: the database holds this id at this version, complete.
    virtual int32_t SorterAlreadyHave(const ApgObjectHeader& header) = 0;
    virtual void SorterAcceptedObject(const ApgObjectHeader& header) = 0;
    virtual void SorterSawObject(const ApgObjectHeader& header) = 0;
  };

  explicit ApgSorter(ApgFrameIter* source);
  ~ApgSorter() override;

  virtual int32_t ThreadId() = 0;
  virtual void DumpMetrics() = 0;
  virtual const ApgFrameRef* CurrentFrame() = 0;
  virtual int32_t HasFrame() = 0;
  virtual void AdvanceToNextStartFrame() = 0;
  virtual void NextFrameOfObject() = 0;
  virtual ZelStatus Start() = 0;
  virtual void Restart() = 0;
  virtual void Stop() = 0;
  virtual int32_t ShouldKeep(const ApgObjectHeader& header) { return sourceM->ShouldKeep(header); }
  virtual int32_t IsInterested(uint32_t type) { return sourceM->IsInterested(type); }

  // Not counted; null detaches.
  void SetObserver(Observer* observer) { pObserverM = observer; }
  ApgFrameIter* Source() const { return sourceM.get(); }

  ref<ApgFrameIter> sourceM;
  Observer* pObserverM = nullptr;
};

class ApgNonSorter : public ApgSorter {
 public:
  explicit ApgNonSorter(ApgFrameIter* source) : ApgSorter(source) {}
  int32_t ThreadId() override { return 0; }
  void DumpMetrics() override;
  const ApgFrameRef* CurrentFrame() override { return sourceM->CurrentFrame(); }
  int32_t HasFrame() override { return sourceM->State() != eNoMoreFrames; }
  void AdvanceToNextStartFrame() override { sourceM->AdvanceToNextStartFrame(); }
  void NextFrameOfObject() override { sourceM->NextFrameOfObject(); }
  ZelStatus Start() override;
  void Restart() override { sourceM->Restart(); }
  void Stop() override { sourceM->Stop(); }
};
