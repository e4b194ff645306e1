#pragma once
// ZelSinkMixAud: plays the interface's short sounds (clicks, the error
// sound, a tone) into the board's sound mixer beside the programme sound.
// Sounds are loaded by media-file-system file id into a fixed table of
// slots, kept either as 16-bit samples or as IMA ADPCM, and played by a
// mixer thread of the sink's own on a play request (event 24).
//
// Lives in a shared pool (operator new(size, pool)): the mixer thread is a
// process. The sound player calls LoadSound, UnloadSound, HasSound and
// UnloadAll from its own thread under its own lock; events arrive in the
// sender's thread (Classify) and are handled in the mixer thread (Handle).
// Every change that frees memory the mixer may be reading is made by the
// mixer thread itself, after it has stopped the sound.
#include <cstdint>

#include "media/sound/imaadpcm.h"
#include "media/sound/mixauddevice.h"
#include "media/sound/zelsink.h"
#include "runtime/zelstatus.h"
#include "runtime/zelthread.h"

class ZelLockUnshared;
class ZelSema;

// One loaded sound.
struct MixSlot {
  uint8_t* pDataM;         // pool chunk, or null
  int32_t nLengthM;        // bytes at pDataM
  volatile int32_t nKeyM;  // file id; kFree; 0 the generated tone
  int32_t nFormatM;        // ZelSinkMixAud::Format
  int32_t nLoopPositionM;  // kCyclic: next sample to play
  int32_t nVolumeM;        // percent; 0 never plays
  static constexpr int32_t kFree = -1;
};

class ZelSinkMixAud : public ZelSink {
 public:
  static constexpr ZelStatus kNoFreeSlot = 0x4000e;
  static constexpr ZelStatus kUnreadable = 0x4000f;
  static constexpr ZelStatus kFailure = 0xffff;
  static constexpr int32_t kMixBufferBytes = 4096;
  static constexpr uint32_t kToneBytes = 16384;  // nominal file size of the tone
  static constexpr int32_t kPollMs = 30;
  static constexpr int32_t kThreadRtClass = kRtPipeline;
  static constexpr const char* kDeviceName = "/dev/mixaud2";

  // Events: 1 accepted, 2 EVT_SHUTDOWN, 24 the play request {file id, mode}.
  static constexpr int32_t kEvtAccepted = 1;
  static constexpr int32_t kEvtShutdown = 2;
  static constexpr int32_t kEvtPlay = 24;

  enum Format : int32_t { kPlain = 0, kAdpcm = 1, kCyclic = 2 };
  enum Mode : int32_t { kModeOnce = 0, kModeLoop = 1, kModeStop = 2 };
  enum PlayState : int32_t { kPlayingOnce = 0, kDraining = 1, kIdle = 2, kLooping = 3 };

  // The element "sink" on `graph`, idle, loop step 1, subscribed to 1, 2
  // and 24; its device the box's own.
  ZelSinkMixAud(ZelMempool* pool, EvtPipeControl* graph);
  // Stops the mixer thread if it still runs, frees every slot, closes the
  // device.
  ~ZelSinkMixAud() override;

  // Before Start: the device the sink drives (not owned; it must outlive
  // the sink and be reachable from the mixer thread's process).
  void SetDevice(MixAudDevice* device) { pDeviceM = device; }

  // Makes `slots` free slots and the mix buffer (both > 0: assertion
  // "initBuffers"), opens the device and starts the mixer thread: 0;
  // kFailure when started before or the device cannot be opened.
  ZelStatus Start(int32_t slots, int32_t sizeLimit);
  // Loads file `fsid` (0: the tone) at `volume` percent in `format`: 0
  // (also when a slot holds fsid already; it is left as it is),
  // kNoFreeSlot, kUnreadable, or kFailure when the file is larger than the
  // size limit. REQUIRES: no transaction in the calling thread.
  ZelStatus LoadSound(int32_t fsid, int32_t volume, int32_t format);
  // Frees the slot holding `fsid`, stopping it first if it plays: 0, or
  // kFailure when no slot holds it.
  ZelStatus UnloadSound(int32_t fsid);
  bool HasSound(int32_t fsid);
  // Frees every slot, the slot table and the mix buffer; nothing plays
  // after it.
  void UnloadAll();
  // Steps below 1 are ignored.
  void SetLoopStep(int32_t step);

  // Slot 6: ends the mixer thread (once) and waits for it.
  virtual void StopThread();
  void StopSecondaryThread() override { StopThread(); }
  // Slots 7 and 8.
  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;
  int32_t eventCallback(const EvtEvent& event) { return Classify(event); }
  int32_t SecondaryEventCallback(const EvtEvent& event) { return Handle(event); }

  // The tone: the sine table stepped two entries a sample pair, each value
  // twice, as big-endian samples over `length` bytes.
  static void makeSineWave(uint8_t* buffer, int32_t length);
  // Entry k: 32767 sin(2 pi k / 32), truncated.
  static const int16_t kSineTable[32];

  // For tests and dumps.
  int32_t PlayState() const { return nPlayStateM; }
  int32_t SlotCount() const { return nSlotsM; }
  const MixSlot* Slot(int32_t i) const { return pSlotsM ? &pSlotsM[i] : nullptr; }
  int32_t Device() const { return nDeviceM; }
  int32_t LoopStep() const { return nLoopStepM; }
  int32_t MaxFillable() const { return nMaxFillableM; }
  bool ThreadRuns() const { return pMixerThreadM.get() != nullptr; }

  // Fields in order.
  volatile int32_t nStopM;
  volatile int32_t nStoppingM;
  volatile int32_t nStopLockM;
  volatile int32_t nDeviceM;  // -1 when closed
  ref<ZelThread> pMixerThreadM;
  volatile int32_t nStartedM;
  volatile int32_t nPlayStateM;
  int32_t nSizeLimitM;
  int32_t nSlotsM;
  MixSlot* pSlotsM;
  int32_t nCurrentM;
  int32_t nRemainingM;
  const uint8_t* pReadM;
  ImaAdpcmState decoderM;
  uint8_t* pMixBufferM;
  volatile int32_t nLoopStepM;
  int32_t nMaxFillableM;
  MixAudDevice* pDeviceM;
  int32_t nOpenerPidM;  // the process whose copy of the descriptor is its own
  // Hand-over of frees to the mixer thread: one request at a time under
  // pRequestLockM; the thread answers on pRequestDoneM. While it accepts
  // none, the caller frees itself.
  ZelLockUnshared* pRequestLockM;
  ZelSema* pRequestDoneM;
  volatile int32_t nAcceptingM;
  volatile int32_t nAcceptLockM;
  volatile int32_t nRequestSlotM;  // pending: slot index, kAllSlots, or kNoRequest
  volatile int32_t nRequestAnswerM;

 private:
  static constexpr int32_t kNoRequest = -2;
  static constexpr int32_t kAllSlots = -1;
  // The private event type that tells the mixer a request is pending.
  static constexpr int32_t kEvtRequest = 0xfe24;

  static ZelStatus ThreadMain(int32_t argument);
  void mainLoop();
  void Feed();
  void FeedAdpcm(int32_t room);
  void FeedCyclic(int32_t room);
  void Rewind();
  void Play(int32_t fsid, int32_t mode);
  // Stop and flush, and the idle state.
  void Silence();
  MixAudDevice::Status QueryStatus();
  int32_t FindSlot(int32_t key) const;
  // FindSlot for a file id: never a free slot.
  int32_t FindLoaded(int32_t key) const;
  // Runs the free of `slot` (or kAllSlots) in the mixer thread when it
  // runs, else here.
  void FreeThroughMixer(int32_t slot);
  // In the thread that may touch the slots: stops what plays from them and
  // frees them.
  void FreeNow(int32_t slot);
  void FreeSlot(MixSlot* slot);
  // Mixer thread, at its end: refuses further requests, answers one
  // already made.
  void CloseRequests();
  // Mixer thread: does the pending request, if any, and wakes its caller.
  void AnswerRequest();
  ZelStatus FillSlot(MixSlot* slot, int32_t fsid, uint32_t size, bool tone);
  void CloseDeviceCopy();
};
