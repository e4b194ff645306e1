#pragma once
// The registry through which the threads of the video process find the
// singletons of the video and media side. It hangs on the thread group from
// CreateMediaGlobals to DestroyMediaGlobals; every getter answers null in a
// process without it. Services are held as plain counted objects.
#include <cstdint>

#include "media/clips/onnow.h"
#include "runtime/zelcore.h"

class EvtPipeElem;

class MediaGlobals : public ZelCore {
 public:
  // Make with operator new(size, pool): every field null.
  MediaGlobals();
  // Drops every counted reference.
  ~MediaGlobals() override;

  // Each setter takes a reference to the new object and drops the old one
  // after the lock is released, so that no destructor runs under it.
  void SetVideoManager(ZelCore* object);
  void SetSoundPlayer(ZelCore* object);
  void SetOnNow(OnNow* object);
  void SetTagManager(ZelCore* object);
  // In field order: play live, play loop set, play recording, output
  // control; any may be null.
  void SetVideoServices(ZelCore* playLive, ZelCore* playLoopset, ZelCore* playRecording, ZelCore* outputControl);
  // Not counted: the caller keeps the element alive while it is set.
  void SetProxyEventTarget(EvtPipeElem* element);

  // New references (null when nothing is registered).
  void GetVideoManager(ref<ZelCore>* out);
  // The same field; the proxy factories take its semaphore themselves.
  void GetVideoGuts(ref<ZelCore>* out) { GetVideoManager(out); }
  void GetSoundPlayer(ref<ZelCore>* out);
  void GetOnNow(ref<OnNow>* out);
  void GetTagManager(ref<ZelCore>* out);
  void GetVideoServices(ref<ZelCore>* playLive, ref<ZelCore>* playLoopset, ref<ZelCore>* playRecording,
                        ref<ZelCore>* outputControl);
  // Borrowed.
  EvtPipeElem* GetProxyEventTarget();

 private:
  void Replace(ref<ZelCore>* field, ZelCore* object);

  volatile int32_t lockM;
  ref<ZelCore> pVideoManagerM;
  ref<ZelCore> pSoundPlayerM;
  ref<OnNow> pOnNowM;
  ref<ZelCore> pTagManagerM;
  ref<ZelCore> pPlayLiveServiceM;
  ref<ZelCore> pPlayLoopsetServiceM;
  ref<ZelCore> pPlayRecordingServiceM;
  ref<ZelCore> pOutputControlServiceM;
  EvtPipeElem* pProxyEventTargetM;
};

// Makes the registry in the thread group's pool unless the group holds one
// (then nothing changes). 0, or 0xffff without a thread group.
int32_t CreateMediaGlobals();
// The thread group drops its reference.
void DestroyMediaGlobals();
// A new reference to the registry, or null.
void GetMediaGlobals(ref<MediaGlobals>* out);
