/*
 * Keeps one set of references per thread group and hands them to whichever thread asks.
 * CreateMediaGlobals hangs the object on the current thread's group, GetMediaGlobals fetches it
 * from there, and setters and getters then exchange references under one spin lock. A counted
 * getter copies while the lock is held, so the count is raised before another thread can empty the
 * field.
 */
#include "media/clips/mediaglobals.h"

#include <utility>

#include "runtime/spinlock.h"
#include "runtime/zelthread.h"

MediaGlobals::MediaGlobals() : ZelCore(kOwnerExecutive), lockM(0), pProxyEventTargetM(nullptr) {}

MediaGlobals::~MediaGlobals() = default;

void MediaGlobals::Replace(ref<ZelCore>* field, ZelCore* object) {
  // Declared outside the inner block so that it outlives the guard: if this was the last
  // reference, the destructor runs with lockM free and may itself call back into the registry.
  ref<ZelCore> old;
  {
    ZelSpinGuard guard(&lockM);
    old = std::move(*field);
    *field = object;
  }
}

void MediaGlobals::SetVideoManager(ZelCore* object) { Replace(&pVideoManagerM, object); }

void MediaGlobals::SetSoundPlayer(ZelCore* object) { Replace(&pSoundPlayerM, object); }

void MediaGlobals::SetTagManager(ZelCore* object) { Replace(&pTagManagerM, object); }

void MediaGlobals::SetOnNow(OnNow* object) {
  // Replace takes a ref<ZelCore>*, which a ref<OnNow> field does not match, so the same order is
  // written out here.
  ref<OnNow> old;
  {
    ZelSpinGuard guard(&lockM);
    old = std::move(pOnNowM);
    pOnNowM = object;
  }
}

void MediaGlobals::SetVideoServices(ZelCore* playLive, ZelCore* playLoopset, ZelCore* playRecording,
                                    ZelCore* outputControl) {
  // All four fields change under one hold of the lock, so GetVideoServices sees the whole old set
  // or the whole new one, not a mixture.
  ref<ZelCore> old[4];
  {
    ZelSpinGuard guard(&lockM);
    old[0] = std::move(pPlayLiveServiceM);
    old[1] = std::move(pPlayLoopsetServiceM);
    old[2] = std::move(pPlayRecordingServiceM);
    old[3] = std::move(pOutputControlServiceM);
    pPlayLiveServiceM = playLive;
    pPlayLoopsetServiceM = playLoopset;
    pPlayRecordingServiceM = playRecording;
    pOutputControlServiceM = outputControl;
  }
}

void MediaGlobals::SetProxyEventTarget(EvtPipeElem* element) {
  ZelSpinGuard guard(&lockM);
  pProxyEventTargetM = element;
}

void MediaGlobals::GetVideoManager(ref<ZelCore>* out) {
  ZelSpinGuard guard(&lockM);
  *out = pVideoManagerM;
}

void MediaGlobals::GetSoundPlayer(ref<ZelCore>* out) {
  ZelSpinGuard guard(&lockM);
  *out = pSoundPlayerM;
}

void MediaGlobals::GetOnNow(ref<OnNow>* out) {
  ZelSpinGuard guard(&lockM);
  *out = pOnNowM;
}

void MediaGlobals::GetTagManager(ref<ZelCore>* out) {
  ZelSpinGuard guard(&lockM);
  *out = pTagManagerM;
}

void MediaGlobals::GetVideoServices(ref<ZelCore>* playLive, ref<ZelCore>* playLoopset, ref<ZelCore>* playRecording,
                                    ref<ZelCore>* outputControl) {
  ZelSpinGuard guard(&lockM);
  *playLive = pPlayLiveServiceM;
  *playLoopset = pPlayLoopsetServiceM;
  *playRecording = pPlayRecordingServiceM;
  *outputControl = pOutputControlServiceM;
}

EvtPipeElem* MediaGlobals::GetProxyEventTarget() {
  ZelSpinGuard guard(&lockM);
  return pProxyEventTargetM;
}

int32_t CreateMediaGlobals() {
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  if (!group) return 0xffff;
  if (group->MediaGlobals()) return 0;
  group->SetMediaGlobals(new (group->Pool()) MediaGlobals());
  return 0;
}

void DestroyMediaGlobals() {
  if (ZelThreadGroup* group = ZelThread::CurrentGroup()) group->SetMediaGlobals(nullptr);
}

void GetMediaGlobals(ref<MediaGlobals>* out) {
  *out = nullptr;
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  if (!group) return;
  // held counts the object until *out has its own reference. The cast relies on the slot holding
  // what CreateMediaGlobals put there.
  ref<ZelCore> held = group->MediaGlobals();
  *out = static_cast<MediaGlobals*>(held.get());
}
