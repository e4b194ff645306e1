#pragma once
// Frame sources: the receiver's guide frames, checked, grouped into objects
// (a start frame, middle frames, an end frame) and passed through filters.
// ApgFileFrameIter replays a recorded stream; red dye turns into a
// synthetic marker frame.
#include <cstdio>
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zellist.h"
#include "runtime/zeltime.h"
#include "satellite/guide/apgframeformat.h"
#include "satellite/guide/apgobjectformat.h"

// The frame the consumer reads. A plain value: the frame stays its owner's.
struct ApgFrameRef {
  int32_t valid = 0;
  uint16_t payloadLength = 0;
  const uint8_t* frame = nullptr;
  const uint8_t* payload = nullptr;
  // Bytes readable after the header: the payload length, or for a whole
  // cached object (which may pass 64 KiB) all of its bytes.
  uint32_t payloadBytes = 0;

  // n bytes arrived at frame. Below 12 bytes, or a length field beyond n
  // (or below the header), clears the reference and answers 0x130001.
  ZelStatus Load(const uint8_t* data, uint32_t n);
  // A reassembled object of n bytes the caller owns: Load, then every byte
  // after the start header is readable.
  ZelStatus LoadWhole(const uint8_t* data, uint32_t n);
  void Clear() { *this = ApgFrameRef(); }

  int32_t IsStart() const { return (frame[kApgOffFlags] & kApgFlagStart) != 0; }
  int32_t IsEnd() const { return (frame[kApgOffFlags] & kApgFlagEnd) != 0; }
  uint16_t FrameLength() const;
  // Start frames only.
  uint16_t NetworkId() const;
  uint16_t Scid() const;
  uint8_t Carousel() const { return frame[kApgOffCarousel]; }
  uint32_t ObjectFrameLength() const;
  uint32_t ObjectSize() const;
  uint32_t Stamp() const;
};

class ApgFilterItem : public ZelCore {
 public:
  ApgFilterItem(uint16_t scid, uint16_t networkId, uint8_t mask);
  // Same scid and networkId, and a carousel bit in common.
  int32_t Passes(uint16_t scid, uint16_t networkId, uint8_t carousel) const;

  uint16_t scidM;
  uint16_t networkIdM;
  uint8_t maskM;
};

enum ApgFrameState : int32_t { eVirgin = 0, eValidFrame = 1, eDroppedFrame = 2, eNoMoreFrames = 3 };
enum ApgObjectPosition : int32_t {
  eSeekingStart = 0,
  eInStart = 1,
  eInEnd = 2,
  eInMiddle = 3,
  eNotExpectingMoreFrames = 4,
};

class ApgFrameIter : public ZelCore {
 public:
  // Counters reported (and reset) by the frame iterator's metrics.
  struct ApgFrameIterCollector {
    uint32_t filterCount = 0;  // "Apg Filter Count": filters ever added
    int32_t advanceFrameReturnedNoMoreFramesM = 0;
    int32_t frameLoadGotErrorM = 0;
    int32_t unexpectedStartFrameM = 0;
    int32_t advanceToNextStartFrameInDroppedFrameM = 0;
    // "Metrics For: Frame Iterator", the count, then each non-zero counter
    // (reset to 0 once reported).
    void Report();
  };

  ApgFrameIter();
  ~ApgFrameIter() override;

  // Under the filter lock: no filters, window reset, red-dye request cleared.
  virtual void ClearFilters();
  virtual void SetTuning(uint16_t network, uint16_t transponder);
  virtual void AddFilter(uint16_t scid, uint16_t networkId, uint8_t mask);
  virtual void SetWindow(const ZelTime& window);
  virtual void ResetWindow();
  virtual ZelTime GetWindow() const;
  // 0 when the item held that mask already, 1 when changed or added.
  virtual int32_t UpdateFilter(uint16_t scid, uint16_t networkId, uint8_t mask);
  virtual ZelStatus Start();
  virtual void ActivateFilter();
  // The next raw frame (borrowed until the next call) and its length; 0 or
  // a failure that ends the stream for the consumer.
  virtual ZelStatus AdvanceFrame(const uint8_t** frame, uint32_t* length) = 0;
  virtual void Restart();

  // The start frame of the next object that passes the filters, or the end
  // of the stream (state eNoMoreFrames).
  void AdvanceToNextStartFrame();
  // The next frame of the current object unless dropped or ended.
  void NextFrameOfObject();
  // The current frame while the state is eValidFrame, else null.
  const ApgFrameRef* CurrentFrame() const;
  int32_t MatchesFilter(uint16_t scid, uint16_t networkId, uint8_t carousel);
  // Only types 0x80..0x94 that have a class are added.
  void AddInterestedType(uint32_t type);
  void ClearInterestedTypes();
  int32_t IsInterested(uint32_t type);
  int32_t ShouldKeep(const ApgObjectHeader& header);
  int32_t HasFilters();
  void RequestRedDye();
  void Stop();
  // The collector's report, then "FrameIter: %ld total %ld dropped".
  void DumpStats();

  ApgFrameState State() const { return stateM; }
  ApgObjectPosition Position() const { return positionM; }
  uint32_t FramesTotal() const { return framesTotalM; }
  uint32_t FramesDropped() const { return framesDroppedM; }
  ApgFrameIterCollector& Collector() { return collectorM; }

  // Fields in order.
  uint16_t transponderM = 0;
  uint16_t networkM = 0;
  ZelTime windowM;
  ZelList filtersM;
  volatile int32_t filterLockM = 0;
  volatile int32_t typeLockM = 0;
  uint64_t typeMaskM = 0;
  ApgFrameState stateM = eVirgin;
  ApgObjectPosition positionM = eSeekingStart;
  uint32_t framesTotalM = 0;
  uint32_t framesDroppedM = 0;
  ApgFrameRef currentM;
  int32_t runningM = 1;
  volatile int32_t redDyeM = 0;
  ApgFrameIterCollector collectorM;

 protected:
  void LoadFrame();
  // With filters-changed kept by the driver form.
  virtual void NoteFiltersChanged(int32_t) {}

 private:
  void AppendFilter(uint16_t scid, uint16_t networkId, uint8_t mask);
  void AdvancePosition();
  uint8_t redDyeFrameM[kApgRedDyeFrameBytes];
};

// A recorded stream: frames concatenated as the stream output file holds them.
class ApgFileFrameIter : public ApgFrameIter {
 public:
  // Keeps the open file (the caller closes it after the source is gone).
  explicit ApgFileFrameIter(FILE* file);
  ZelStatus AdvanceFrame(const uint8_t** frame, uint32_t* length) override;
  // Rewinds the file, then the base's Restart.
  void Restart() override;
  // Bytes per second; 0: unlimited.
  void SetRateLimit(uint32_t bytesPerSecond) { rateM = bytesPerSecond; }

  FILE* fileM;
  uint8_t bufferM[kApgStartHeaderBytes + kApgFrameMax];
  uint32_t lengthM = 0;
  uint32_t rateM = 0;
  uint64_t totalM = 0;
  int32_t createdM;
  int32_t eofM = 0;
};
