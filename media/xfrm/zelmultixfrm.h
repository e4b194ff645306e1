#pragma once
// ZelMultiMpegXfrm: a sequence of streams, each behind its own PES
// transform, presented as one transform. next hands out the current
// clip's buffers and moves on at a clip's end; set-position requests
// (events of type 7) are queued by the sender and carried out inside next,
// where the trick-play modes (single frames, frame pairs, continuous
// stepping) live too. The clip player and the live-cache index fill in
// the sequence-specific slots.
#include <cstdint>
#include <vector>

#include "media/xfrm/zelxfrm.h"
#include "media/xfrm/zelxfrmpes.h"
#include "runtime/zelarray.h"

class ZelSema;

// The transform has been shut down.
constexpr ZelStatus errXfrmShutdown = 0x40008;

// Set-position commands (word 1 of a type 7 request).
enum ZelSetPositionCommand : int32_t {
  kSetPosRelative = 0,
  kSetPosEnd = 1,
  kSetPosBeginning = 2,
  kSetPosLive = 3,
  kSetPosAbsolute = 4,
  kSetPosAbsoluteNoPropNoFail = 5,
  kSetPosRestart = 6,
};

class ZelMultiClipFullInfo : public ZelCore {
 public:
  ZelMultiClipFullInfo();
  ~ZelMultiClipFullInfo() override;

  // Fields in order.
  ZelTime tMinM;
  ZelTime tMaxM;
  ZelTime tCurrentM;
  int32_t nNextIndexM;  // -2 end of the sequence, -1 not known yet
  uint32_t nFsIdM;
  int32_t fWrittenM;
  ref<ZelXfrmPes> pTransformM;
};

class ZelMultiMpegXfrm : public ZelXfrm {
 public:
  static constexpr int32_t kNoSequence = 123456;

  ZelMultiMpegXfrm(EvtPipeControl* graph, const char* name);
  ~ZelMultiMpegXfrm() override;

  // Slot 6: the shutdown, once.
  void StopSecondaryThread() override;
  ZelStatus next(ref<ZelXfrmBuf>* out, const ZelTime* timeout) override;
  ZelStatus nextUnlocking(ref<ZelXfrmBuf>* out, volatile int32_t* callerLock,
                          const ZelTime* timeout) override;
  ZelStatus releaseEmptyBuf(ZelXfrmBuf* buffer) override;
  int32_t cancelNext() override;
  void dump() override;

  // Slots 21 to 31.
  virtual ZelStatus Add(ZelCore* entry) = 0;
  virtual ZelStatus Delete(uint32_t* fsId, int32_t selector) = 0;
  virtual int32_t getFirstIndex(int32_t selector) = 0;
  virtual int32_t getLastIndex() = 0;
  // The caller holds the lock.
  virtual void gotoStart() = 0;
  // Non-zero when positioned; the time is clamped in place.
  virtual int32_t setPositionAbsolute(ZelTime* time);
  virtual ZelStatus nextClip(ref<ZelXfrmBuf>* out, const ZelTime* timeout) = 0;
  virtual ZelStatus trickClipEnd() = 0;
  virtual int32_t filterBuffer(ZelXfrmBufPes* buffer, int32_t* trickPlayRecover, int32_t oneFrameOnly,
                               int32_t streamId, int32_t* keepCont) = 0;
  virtual int32_t pollEvents();
  virtual int32_t HandleSetPositionEvent(EvtEvent& event);

  // The common classification, in the sender's thread; NOINTEREST for
  // events it leaves to the subclass.
  int32_t HandleEvent(EvtEvent& event);
  // The caller holds the lock.
  void SetCurrentClip(int32_t index);
  int32_t FindClipByTime(ZelTime time);
  void GetCurrentPosition(ZelTime* out);
  void NoteBufferTime(ZelXfrmBufPes* buffer);
  // The caller holds the lock: the clips are taken out; their transforms,
  // told to stop, go to *closing for CloseClips.
  void ReleaseClips(std::vector<ref<ZelXfrmPes>>* closing);
  // Without the lock, after ReleaseClips: wakes the clips' readers, waits
  // for their holds to go, then drops the clips.
  void CloseClips(std::vector<ref<ZelXfrmPes>>* closing);
  // A reader's counted hold on the clip it reads in (the current one unless
  // given), null after the shutdown; the caller holds the lock.
  ref<ZelXfrmPes> HoldClipLocked(ZelXfrmPes* clip = nullptr);
  ref<ZelXfrmPes> HoldCurrentClip();
  // Drops the reference and then the hold (without the lock).
  void DropClipHold(ref<ZelXfrmPes>* held);
  ref<ZelMultiClipFullInfo> Clip(int32_t i) const;
  int32_t ClipCount() const { return aMasterClipArrayM.Count(); }
  void Lock() { ZelSpinLock_Lock(&nMultiLockM); }
  void Unlock() { ZelSpinLock_Unlock(&nMultiLockM); }
  // Signals the trick semaphore only when somebody waits on it.
  void SignalTrick();

  // Fields in order.
  ZelCoreArray aMasterClipArrayM;
  volatile int32_t nMultiLockM;
  ref<ZelXfrmPes> pCurrentM;
  int32_t nCurrentReaderIndexM;
  int32_t nTrickPlayRecoverM;
  int32_t nKeepContM;
  volatile int32_t fWaitForNextEventM;
  volatile int32_t fReturnImmediatelyM;
  int32_t fAnchorsNeededM;
  int32_t nNeedJustOneSegmentM;
  volatile int32_t fFirstTrickM;
  int32_t fTrickAheadM;
  int32_t fOneFrameOnlyM;
  volatile int32_t fOneFrameOnlyModeM;
  int32_t fMultiFrameOnlyM;
  volatile int32_t fMultiFrameOnlyModeM;
  volatile int32_t fContinuousSetPositionM;
  ZelTime tpContTimeM;
  volatile int32_t nLastSequenceM;
  int32_t fHaveSpareTripleM;
  ref<ZelXfrmBuf> pSpareM;
  ZelSema* pTrickSemaM;
  ZelTime tLastWrittenM;
  ZelTime tLastKnownPositionM;
  volatile int32_t fSyncAllEventsM;
  int32_t nLastContinuousJumpTimeMsM;
  volatile int32_t nLastContinuousMsM;
  volatile int32_t fShutdownM;
  // Buffers handed out and the clip transform each came from, in pairs of
  // words: a buffer given back after the player moved on goes home.
  ZelArray aOutstandingM;
  // Readers inside a clip's transform, and the semaphore the shutdown
  // waits on until they are out.
  int32_t nClipHoldsM;
  ZelSema* pHoldsGoneSemaM;

 protected:
  // Wakes a clip's readers before the shutdown waits for them; the clip
  // player's readers never wait long, so by default nothing is done.
  virtual void WakeClipReaders(ZelXfrmPes* clip);
  // The end statuses of a clip's transform.
  static bool ClipEnded(ZelStatus s) { return s == 0x11023 || s == 0x1101c || s == errXfrmEnd; }
  // A request record for a clip's transform.
  static EvtEvent PositionRequest(int32_t command, int64_t value);
  static int64_t RequestTime(const EvtEvent& e) { return ZelXfrmPes::PositionValue(e); }
  static void SetRequestTime(EvtEvent* e, int64_t t);

 private:
  static void ZelSpinLock_Lock(volatile int32_t* w);
  static void ZelSpinLock_Unlock(volatile int32_t* w);
  ZelStatus TakeCurrent(ref<ZelXfrmBuf>* out, const ZelTime* timeout);
  void FailRequest(int32_t sequence);
  void Taken(ZelXfrmBuf* buffer);
};
