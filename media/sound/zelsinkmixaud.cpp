// The mixing sink: slots, loading, the mixer thread and its play states.
#include "media/sound/zelsinkmixaud.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "media/sound/mixsoundfile.h"
#include "mfs/fsfile.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"
#include "runtime/zeltime.h"

namespace {

constexpr const char* kIdent = "ZelSinkMixAud";
// The file system's "try again" besides the transactions' own.
constexpr ZelStatus kFsBusy = 0x10001;

// One transaction: the size of fsid, and with a buffer its contents.
ZelStatus GetOnce(uint32_t fsid, void* buffer, uint32_t length, uint32_t* size) {
  TmTransaction t;
  uint32_t got = 0;
  ZelStatus err = FsFile::Get(&t, FsFile::tyAny, fsid, buffer, length, &got, size);
  // A file that changed size between the two transactions is not the one measured.
  if (err == kZelOk && buffer && got != length) err = errFsFileNotFound;
  return TmTransaction::CommitOrAbort(&t, err);
}

ZelStatus GetRetried(uint32_t fsid, void* buffer, uint32_t length, uint32_t* size) {
  return TmRetried([&] { return GetOnce(fsid, buffer, length, size); }, kFsBusy);
}

inline void PutBigEndian(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Sample j of the tone.
inline int16_t ToneSample(int32_t j) { return ZelSinkMixAud::kSineTable[(j & ~1) % 32]; }

}  // namespace

const int16_t ZelSinkMixAud::kSineTable[32] = {
    0,      6392,   12539,  18204,  23169,  27244,  30272,  32137,  32767,  32137,  30272,
    27244,  23169,  18204,  12539,  6392,   0,      -6392,  -12539, -18204, -23169, -27244,
    -30272, -32137, -32767, -32137, -30272, -27244, -23169, -18204, -12539, -6392};

ZelSinkMixAud::ZelSinkMixAud(ZelMempool* pool, EvtPipeControl* graph)
    : ZelSink(graph, "sink"),
      nStopM(0),
      nStoppingM(0),
      nStopLockM(0),
      nDeviceM(-1),
      nStartedM(0),
      nPlayStateM(kIdle),
      nSizeLimitM(0),
      nSlotsM(0),
      pSlotsM(nullptr),
      nCurrentM(0),
      nRemainingM(0),
      pReadM(nullptr),
      decoderM{0, 0},
      pMixBufferM(nullptr),
      nLoopStepM(1),
      nMaxFillableM(0),
      pDeviceM(MixAudShimDevice()),
      nOpenerPidM(0),
      pRequestLockM(new (pool) ZelLockUnshared()),
      pRequestDoneM(new (pool) ZelSema(0)),
      nAcceptingM(0),
      nAcceptLockM(0),
      nRequestSlotM(kNoRequest),
      nRequestAnswerM(0) {
  Subscribe(kEvtAccepted);
  Subscribe(kEvtShutdown);
  Subscribe(kEvtPlay);
}

ZelSinkMixAud::~ZelSinkMixAud() {
  // The thread holds a reference, so it has normally ended by now; stop
  // it before the slots go in any case.
  if (pMixerThreadM && !nStopM) StopThread();
  const bool ownThread = pMixerThreadM && ZelThread::Current() == pMixerThreadM.get();
  // A stop begun by an event: the thread is ending, wait for it.
  if (pMixerThreadM && !ownThread) pMixerThreadM->Join();
  UnloadAll();
  CloseDeviceCopy();
  delete pRequestDoneM;
  delete pRequestLockM;
  // Run by the thread's own last reference, the thread object must outlive
  // its entry function, which is still running: it is left to the pool.
  if (ownThread) pMixerThreadM.Detach();
  pMixerThreadM = nullptr;
}

ZelStatus ZelSinkMixAud::Start(int32_t slots, int32_t sizeLimit) {
  if (nStartedM) return kFailure;
  ZelRtAssert(slots > 0 && sizeLimit > 0, "initBuffers");
  // What a start that found no device made.
  if (pSlotsM || pMixBufferM) FreeNow(kAllSlots);
  nSlotsM = slots;
  nSizeLimitM = sizeLimit;
  pSlotsM = static_cast<MixSlot*>(Pool()->Alloc(static_cast<uint32_t>(sizeof(MixSlot) * slots), kOwnerMom));
  for (int32_t i = 0; i < slots; i++) pSlotsM[i] = MixSlot{nullptr, 0, MixSlot::kFree, 0, 0, 0};
  pMixBufferM = static_cast<uint8_t*>(Pool()->GetChunk(kMixBufferBytes, kOwnerMom));

  // Descriptor 0 is a descriptor like any other.
  int fd = pDeviceM->Open(kDeviceName, O_WRONLY);
  if (fd < 0) {
    ZelLog(0, prierr, kIdent, "open failed for device %s", kDeviceName);
    return kFailure;
  }
  nDeviceM = fd;
  nOpenerPidM = ZelThread::CurrentPid();
  ZelLog(0, prinotice, kIdent, "opened device: %s", kDeviceName);
  nMaxFillableM = QueryStatus().freeSamples;
  ZelLog(0, prinotice, kIdent, "maxFillable=%d", nMaxFillableM);

  nStartedM = 1;
  nAcceptingM = 1;
  pMixerThreadM = new (Pool()) ZelThread(&ZelSinkMixAud::ThreadMain, kIdent);
  // The thread's reference, dropped by the thread when its loop is over.
  ZelCore::Ref(this);
  // Pools lie below 0x80000000, so the address fits the argument.
  ZelStatus err = pMixerThreadM->Start(static_cast<int32_t>(reinterpret_cast<uintptr_t>(this)));
  if (err != kZelOk) {
    nAcceptingM = 0;
    pMixerThreadM = nullptr;
    ZelCore::Unref(this);
  }
  return err;
}

ZelStatus ZelSinkMixAud::ThreadMain(int32_t argument) {
  auto* self = reinterpret_cast<ZelSinkMixAud*>(static_cast<uintptr_t>(static_cast<uint32_t>(argument)));
  ZelSetRealtimePriority(kThreadRtClass);
  self->mainLoop();
  ZelCore::Unref(self);
  return 0;
}

int32_t ZelSinkMixAud::FindSlot(int32_t key) const {
  for (int32_t i = 0; pSlotsM && i < nSlotsM; i++)
    if (__atomic_load_n(&pSlotsM[i].nKeyM, __ATOMIC_ACQUIRE) == key) return i;
  return -1;
}

int32_t ZelSinkMixAud::FindLoaded(int32_t key) const { return key == MixSlot::kFree ? -1 : FindSlot(key); }

bool ZelSinkMixAud::HasSound(int32_t fsid) { return FindLoaded(fsid) >= 0; }

void ZelSinkMixAud::SetLoopStep(int32_t step) {
  if (step >= 1) nLoopStepM = step;
}

// ---- loading ----

ZelStatus ZelSinkMixAud::LoadSound(int32_t fsid, int32_t volume, int32_t format) {
  ZelLog(0, prinotice, kIdent, "Loading sound file from fsid %ld", static_cast<long>(fsid));
  if (fsid == MixSlot::kFree) return kUnreadable;
  if (FindLoaded(fsid) >= 0) return kZelOk;
  const int32_t free = FindSlot(MixSlot::kFree);
  if (free < 0) {
    ZelLog(0, prierr, kIdent, "could not find free buffer for sound");
    return kNoFreeSlot;
  }
  uint32_t size = 0;
  if (fsid != 0 && GetRetried(static_cast<uint32_t>(fsid), nullptr, 0, &size) != kZelOk) return kUnreadable;
  const bool tone = size == 0;
  if (tone) size = kToneBytes;
  if (size > static_cast<uint32_t>(nSizeLimitM)) return kFailure;

  // The slot stays free to the mixer until its key is stored, last.
  MixSlot* slot = &pSlotsM[free];
  slot->nFormatM = format;
  slot->nVolumeM = volume;
  slot->nLoopPositionM = 0;
  ZelStatus err = FillSlot(slot, fsid, size, tone);
  if (err != kZelOk) return err;
  __atomic_store_n(&slot->nKeyM, fsid, __ATOMIC_RELEASE);
  if (!tone)
    ZelLog(0, prinotice, kIdent, "sound file size=%d, buf size=%d, nframes=%d", static_cast<int>(size),
           slot->nLengthM, static_cast<int>(size / 4));
  return kZelOk;
}

// The slot's buffer holds exactly the kept samples (mixsoundfile.h).
ZelStatus ZelSinkMixAud::FillSlot(MixSlot* slot, int32_t fsid, uint32_t size, bool tone) {
  const int32_t frames = MixSoundFrames(size);
  const bool adpcm = slot->nFormatM == kAdpcm;
  const int32_t length = MixSoundSlotBytes(frames, slot->nFormatM);
  ZelMempool* pool = Pool();
  uint8_t* data = nullptr;
  if (length > 0) data = static_cast<uint8_t*>(pool->GetChunk(static_cast<uint32_t>(length), kOwnerMom));
  if (length > 0 && !data) return kNoFreeSlot;
  int16_t* samples = nullptr;
  if (adpcm && frames > 0) {
    samples = static_cast<int16_t*>(pool->GetChunk(static_cast<uint32_t>(2 * frames), kOwnerMom));
    if (!samples) {
      pool->ReturnChunk(data);
      return kNoFreeSlot;
    }
  }
  if (tone) {
    // An ADPCM tone is the tone encoded, so that decoding gives the tone back.
    if (adpcm) {
      for (int32_t j = 0; j < frames; j++) samples[j] = ToneSample(j);
      ImaAdpcmState state{0, 0};
      ImaAdpcmEncode(&state, samples, frames, data);
    } else {
      makeSineWave(data, length);
    }
  } else if (size > 0) {
    uint8_t* file = static_cast<uint8_t*>(pool->GetChunk(size, kOwnerMom));
    uint32_t fileSize = 0;
    if (!file || GetRetried(static_cast<uint32_t>(fsid), file, size, &fileSize) != kZelOk) {
      if (file) pool->ReturnChunk(file);
      if (samples) pool->ReturnChunk(samples);
      if (data) pool->ReturnChunk(data);
      return kUnreadable;
    }
    if (data) MixSoundConvert(file, size, slot->nVolumeM, slot->nFormatM, data, samples);
    pool->ReturnChunk(file);
  }
  if (samples) pool->ReturnChunk(samples);
  slot->pDataM = data;
  slot->nLengthM = length;
  return kZelOk;
}

void ZelSinkMixAud::makeSineWave(uint8_t* buffer, int32_t length) {
  ZelRtAssert(buffer != nullptr, "makeSineWave");
  for (int32_t i = 0; i < length / 4; i++) {
    const int16_t t = kSineTable[(2 * i) % 32];
    PutBigEndian(buffer + 4 * i, t);
    PutBigEndian(buffer + 4 * i + 2, t);
  }
}

// ---- freeing ----

ZelStatus ZelSinkMixAud::UnloadSound(int32_t fsid) {
  const int32_t i = FindLoaded(fsid);
  if (i < 0) return kFailure;
  FreeThroughMixer(i);
  return kZelOk;
}

void ZelSinkMixAud::UnloadAll() {
  if (!pSlotsM && !pMixBufferM) return;
  FreeThroughMixer(kAllSlots);
}

void ZelSinkMixAud::FreeThroughMixer(int32_t slot) {
  pRequestLockM->Lock();
  ZelSpinLock::Lock(&nAcceptLockM);
  // The mixer thread itself (a destructor run by its last reference)
  // frees directly.
  const bool handOver = nAcceptingM && !(pMixerThreadM && ZelThread::Current() == pMixerThreadM.get());
  if (handOver) {
    nRequestSlotM = slot;
    Enqueue(EvtEvent::Make(kEvtRequest));
  }
  ZelSpinLock::Unlock(&nAcceptLockM);
  if (handOver) {
    pRequestDoneM->Down();
  } else {
    FreeNow(slot);
  }
  pRequestLockM->Unlock();
}

void ZelSinkMixAud::FreeNow(int32_t slot) {
  if (nPlayStateM != kIdle && (slot == kAllSlots || slot == nCurrentM)) Silence();
  if (slot != kAllSlots) {
    if (pSlotsM && slot < nSlotsM) FreeSlot(&pSlotsM[slot]);
    return;
  }
  for (int32_t i = 0; pSlotsM && i < nSlotsM; i++) FreeSlot(&pSlotsM[i]);
  if (pSlotsM) Pool()->Free(pSlotsM);
  pSlotsM = nullptr;
  nSlotsM = 0;
  if (pMixBufferM) Pool()->ReturnChunk(pMixBufferM);
  pMixBufferM = nullptr;
}

void ZelSinkMixAud::FreeSlot(MixSlot* slot) {
  __atomic_store_n(&slot->nKeyM, MixSlot::kFree, __ATOMIC_RELEASE);
  if (slot->pDataM) Pool()->ReturnChunk(slot->pDataM);
  slot->pDataM = nullptr;
  slot->nLengthM = 0;
}

void ZelSinkMixAud::CloseRequests() {
  ZelSpinLock::Lock(&nAcceptLockM);
  nAcceptingM = 0;
  ZelSpinLock::Unlock(&nAcceptLockM);
  // One made before is answered here, even if its event is still queued.
  AnswerRequest();
}

void ZelSinkMixAud::AnswerRequest() {
  if (nRequestSlotM == kNoRequest) return;
  FreeNow(nRequestSlotM);
  nRequestSlotM = kNoRequest;
  pRequestDoneM->Up();
}

// ---- events ----

int32_t ZelSinkMixAud::Classify(EvtEvent event) {
  switch (event.Type()) {
    case kEvtAccepted:
      return pMixerThreadM ? QEVENT : CONSUMED;
    case kEvtShutdown: {
      ZelSpinGuard guard(&nStopLockM);
      if (!nStoppingM) {
        nStoppingM = 1;
        Enqueue(event);
      }
      return CONSUMED;
    }
    case kEvtPlay:
      return QEVENT;
    default:
      return NOINTEREST;
  }
}

int32_t ZelSinkMixAud::Handle(EvtEvent event) {
  switch (event.Type()) {
    case kEvtAccepted:
      return CONSUMED;
    case kEvtShutdown:
      if (!pMixerThreadM) CloseDeviceCopy();
      nStopM = 1;
      return CONSUMED;
    case kEvtPlay:
      Play(static_cast<int32_t>(event.Word(1)), static_cast<int32_t>(event.Word(2)));
      return CONSUMED;
    case kEvtRequest:
      // Only a request someone waits for is done; a stray event is not one.
      AnswerRequest();
      return CONSUMED;
    default:
      return NOINTEREST;
  }
}

void ZelSinkMixAud::StopThread() {
  {
    ZelSpinGuard guard(&nStopLockM);
    if (nStoppingM) return;
    nStoppingM = 1;
  }
  if (!pMixerThreadM) return;
  Enqueue(EvtEvent::Make(kEvtShutdown));
  pMixerThreadM->Join();
  pMixerThreadM = nullptr;
  CloseDeviceCopy();
}

// The opener's copy of the descriptor; the mixer thread closes its own.
void ZelSinkMixAud::CloseDeviceCopy() {
  if (nOpenerPidM != ZelThread::CurrentPid()) return;
  nOpenerPidM = 0;
  if (nDeviceM >= 0) pDeviceM->Close(nDeviceM);
  if (!pMixerThreadM) nDeviceM = -1;
}

// ---- the mixer thread ----

MixAudDevice::Status ZelSinkMixAud::QueryStatus() {
  MixAudDevice::Status status{0, 0};
  if (pDeviceM->Ioctl(nDeviceM, MixAudDevice::kStatus, reinterpret_cast<uintptr_t>(&status)) < 0)
    status = MixAudDevice::Status{0, 0};
  return status;
}

void ZelSinkMixAud::Silence() {
  pDeviceM->Ioctl(nDeviceM, MixAudDevice::kStop, 0);
  pDeviceM->Ioctl(nDeviceM, MixAudDevice::kFlush, 0);
  nPlayStateM = kIdle;
}

void ZelSinkMixAud::Play(int32_t fsid, int32_t mode) {
  if (nPlayStateM != kIdle) Silence();
  if (mode == kModeStop) return;
  const int32_t i = FindLoaded(fsid);
  if (i < 0 || !pMixBufferM) return;
  MixSlot& slot = pSlotsM[i];
  if (!slot.pDataM || slot.nVolumeM == 0) return;
  nCurrentM = i;
  if (slot.nFormatM == kAdpcm) decoderM = ImaAdpcmState{0, 0};
  pReadM = slot.pDataM;
  nRemainingM = slot.nLengthM;
  pDeviceM->Ioctl(nDeviceM, MixAudDevice::kStart, 0);
  nPlayStateM = mode == kModeLoop ? kLooping : kPlayingOnce;
}

void ZelSinkMixAud::mainLoop() {
  nStopM = 0;
  const ZelTime poll(static_cast<int64_t>(kPollMs) * 1000000);
  while (!nStopM) {
    // Idle, the thread sleeps in its mailbox: a request is queued after
    // its sender's wake-up, so only the mailbox itself cannot miss one.
    PollEvent(nPlayStateM == kIdle ? nullptr : &poll);
    // Also when its event found the mailbox full.
    AnswerRequest();
    if (nStopM) break;
    if (nPlayStateM == kDraining) {
      if (!QueryStatus().playing) Silence();
    } else if (nPlayStateM == kPlayingOnce || nPlayStateM == kLooping) {
      Feed();
    }
  }
  CloseRequests();
  Silence();
  pDeviceM->Close(nDeviceM);
  nDeviceM = -1;
}

void ZelSinkMixAud::Feed() {
  const int32_t free = QueryStatus().freeSamples;
  if (free <= 0) return;
  const int32_t room = 2 * free;
  const MixSlot& slot = pSlotsM[nCurrentM];
  if (slot.nFormatM == kAdpcm) {
    FeedAdpcm(room);
  } else if (slot.nFormatM == kCyclic) {
    FeedCyclic(room);
  } else {
    const int32_t n = std::min(nRemainingM, room);
    const ssize_t written = pDeviceM->Write(nDeviceM, pReadM, static_cast<size_t>(n));
    if (written > 0) {
      pReadM += written;
      nRemainingM -= static_cast<int32_t>(written);
    }
  }
  ZelRtAssert(nRemainingM >= 0, "mainLoop");
  if (nRemainingM == 0) Rewind();
}

void ZelSinkMixAud::FeedAdpcm(int32_t room) {
  // Whole code bytes only: half a byte's sample would be played again.
  int32_t out = std::min(4 * nRemainingM, room & ~3);
  while (out > 0) {
    const int32_t piece = std::min(out, kMixBufferBytes);
    ImaAdpcmDecode(&decoderM, pReadM, piece / 2, pMixBufferM);
    pDeviceM->Write(nDeviceM, pMixBufferM, static_cast<size_t>(piece));
    pReadM += piece / 4;
    nRemainingM -= piece / 4;
    out -= piece;
  }
}

void ZelSinkMixAud::FeedCyclic(int32_t room) {
  MixSlot& slot = pSlotsM[nCurrentM];
  const int32_t count = slot.nLengthM / 2;
  const int32_t step = nLoopStepM;
  int32_t position = slot.nLoopPositionM;
  for (int32_t left = room; left > 0;) {
    const int32_t piece = std::min(left, kMixBufferBytes);
    for (int32_t k = 0; k < piece / 2; k++) {
      memcpy(pMixBufferM + 2 * k, slot.pDataM + 2 * position, 2);
      position += step;
      // A step longer than the sound still lands inside it.
      if (position >= count) position %= count;
    }
    pDeviceM->Write(nDeviceM, pMixBufferM, static_cast<size_t>(piece));
    left -= piece;
  }
  slot.nLoopPositionM = position;
}

void ZelSinkMixAud::Rewind() {
  const MixSlot& slot = pSlotsM[nCurrentM];
  pReadM = slot.pDataM;
  nRemainingM = slot.nLengthM;
  if (slot.nFormatM == kAdpcm) decoderM = ImaAdpcmState{0, 0};
  if (nPlayStateM != kLooping) nPlayStateM = kDraining;
}
