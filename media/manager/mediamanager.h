#pragma once
// The media manager: the one object through which the video manager drives
// the media pipeline of its process. It owns the input sections (capture
// source, live cache, recording target per tuner) and the two output
// sections (switch, tag parser, decoder sink per decoder output), links
// inputs to outputs, plays live caches, recordings and loops, and tells the
// video manager what it did with event 80. It is the pipe element
// "mediamgr". Lives in the video manager's pool; every call but the event
// handler runs under the video manager's semaphore.
#include <cstdint>

#include "events/evtpipe.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class ClipFileEntry;
class ClipReader;
class MediaClip;
class MMgrInputSection;
class MMgrOutputSection;
class ZelDeviceManager;
class ZelDumper;
class ZelMempool;
class ZelThread;
class ZelXfrm;
struct ZelMultiClipPositionReport;

// Statuses of the media manager.
constexpr ZelStatus errMMgrMemOpen = 0x90003;
constexpr ZelStatus errMMgrMemMap = 0x90004;
constexpr ZelStatus errMMgrEmptyList = 0x90007;
constexpr ZelStatus errMMgrWrongState = 0x9000a;
constexpr ZelStatus errMMgrNotFound = 0xffff;

// The video manager's notification: type 80, kind in word 1.
constexpr uint16_t kEvtMediaNotify = 80;
enum MediaNotifyKind : int32_t {
  kMMgrNotifyPlayState = 1,     // word 2 output
  kMMgrNotifyClipDone = 2,      // words 2, 3 output, handle word
  kMMgrNotifyClipEvent = 3,     // word 2 the event's word 1
  kMMgrNotifyReportSwitch = 4,  // words 2, 3 output, handle word
  tyNothingToSwitch = 5,        // word 2 output
  kMMgrNotifySwitched = 6,      // words 2, 3 output, handle word
  kMMgrNotifyStatus = 8,        // word 2 output
};

// Told when recordings start and end: the media manager calls Started (3)
// when the count of running recordings rises above 0 and Stopped (3) when
// it falls to 0.
class MediaRecordingMonitor : public ZelCore {
 public:
  explicit MediaRecordingMonitor(int32_t owner) : ZelCore(owner) {}
  virtual void RecordingStarted(int32_t kind) = 0;
  virtual void RecordingStopped(int32_t kind) = 0;
};

// What GetPlayTimes fills; times relative to the beginning.
struct PlayTimes {
  int32_t nWord0M;
  int32_t nWord1M;
  ZelTime tCurrentM;
  ZelTime tBeginM;
  ZelTime tEndM;
  int32_t fLiveM;
};

// A board memory window as the rectangle SetWindow is given.
struct MMgrRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

class MediaManager : public EvtPipeElem {
 public:
  // The element "mediamgr" on control's graph.
  explicit MediaManager(EvtPipeControl* control);
  ~MediaManager() override;

  // Lists are ZelCoreArrays of ClipFileEntry (or of MediaClip for
  // PlayClips); in is an input index, out an output index.
  virtual ZelStatus Initialize(ZelCoreArray* liveCacheFiles, const ZelTime& liveWindow) = 0;
  virtual void SetStandby(int32_t flag) = 0;
  virtual void StartOutputs() = 0;
  virtual int32_t GetInputCount() = 0;
  virtual int32_t GetOutputCount() = 0;
  virtual ZelStatus CreateStream(int32_t sizeKb, uint32_t* fsid) = 0;
  virtual ZelStatus PlayFile(int32_t out, ClipFileEntry* entry, int32_t word0, int32_t word1, int32_t handle,
                             const ZelTime& startOffset, int32_t pause) = 0;
  virtual ZelStatus PlayFiles(int32_t out, ZelCoreArray* files, int32_t word0, int32_t word1, int32_t handle,
                              const ZelTime& startOffset, int32_t pause) = 0;
  virtual ZelStatus PlayFileLooped(ClipFileEntry* entry, int32_t word0, int32_t word1, int32_t handle,
                                   int32_t out) = 0;
  virtual ZelStatus PlayLooped(ZelCoreArray* files, int32_t word0, int32_t word1, int32_t handle, int32_t out) = 0;
  virtual void PlayLive(int32_t jumpToLive, int32_t pause, int32_t in) = 0;
  virtual void GetInputInfo(ZelMultiClipPositionReport* report, int32_t in) = 0;
  virtual void GetLiveCacheInfo(ZelMultiClipPositionReport* report, int32_t in) = 0;
  virtual void GetRecordInfo(ZelMultiClipPositionReport* report, int32_t in) = 0;
  virtual ZelStatus AddLiveFile(ClipFileEntry* entry, int32_t in) = 0;
  virtual ZelStatus RemoveWrittenLiveFile(uint32_t* fsid, int32_t in) = 0;
  virtual ZelStatus RemoveUnwrittenLiveFile(uint32_t* fsid, int32_t in) = 0;
  virtual ZelStatus PostToSource(int32_t in, const EvtEvent& event) = 0;
  virtual ZelStatus PostToSourceDeferred(int32_t in, const EvtEvent& event) = 0;
  virtual int32_t IsSourceLocked(int32_t in) = 0;
  virtual int32_t IsRecording(int32_t in) = 0;
  virtual ZelStatus StartRecording(ClipFileEntry* entry, int32_t word0, int32_t word1, int32_t in) = 0;
  virtual ZelStatus SwitchRecordFile(ZelMultiClipPositionReport* report, ClipFileEntry* entry, int32_t word0,
                                     int32_t word1, int32_t in) = 0;
  virtual ZelStatus AddRecordFile(ClipFileEntry* entry, int32_t in) = 0;
  virtual void FlushRecordTarget(int32_t in) = 0;
  virtual ZelStatus RemoveUnusedRecordFile(uint32_t* fsid, int32_t in) = 0;
  virtual void StopRecording(ZelMultiClipPositionReport* report, int32_t in) = 0;
  virtual ZelStatus ConvertCacheToRecording(ClipFileEntry* entry, int32_t word0, int32_t word1, int32_t in) = 0;
  virtual void IdleInput(int32_t in) = 0;
  virtual void ActivateInput(int32_t in) = 0;
  virtual void EnableCaptions(int32_t out) = 0;
  virtual void DisableCaptions(int32_t out) = 0;
  virtual void StartCaptionTestFeed(int32_t out) = 0;
  virtual int32_t AreCaptionsEnabled(int32_t out) = 0;
  virtual ZelStatus SetAudioMode(int32_t mode, int32_t selector, int32_t out) = 0;
  virtual void SetRecordingMonitor(MediaRecordingMonitor* monitor) = 0;
  virtual void SetInputSource(EvtPipeElem* source, int32_t in) = 0;
  virtual ZelStatus GetPlayTimes(PlayTimes* times, int32_t out) = 0;
  virtual int32_t GetOutputStatusA(int32_t out) = 0;
  virtual int32_t GetAudioMode(int32_t selector, int32_t out) = 0;
  virtual int32_t GetOutputStatusB(int32_t out) = 0;
  virtual void SetWideScreen(const int32_t* flag, int32_t out) = 0;
  virtual int32_t GetTimeCodeFrames(int32_t out) = 0;
  virtual ZelStatus SetOvershootCorrection(int32_t speed, int32_t milliseconds) = 0;
  virtual ZelStatus GetOvershootCorrection(int32_t speed, int32_t* milliseconds) = 0;
  virtual void SetPlaySpeed(int32_t speed, int32_t out) = 0;
  virtual int32_t GetPlaySpeed(int32_t out) = 0;
  virtual void JumpToBeginning(int32_t out) = 0;
  virtual void JumpToLive(int32_t out) = 0;
  virtual void JumpToTime(const ZelTime& position, int32_t out) = 0;
  virtual void SkipBy(const ZelTime& offset, int32_t out) = 0;
  virtual void StepForward(int32_t out) = 0;
  virtual void StepBackward(int32_t out) = 0;
  virtual void SetBlank(int32_t blank, int32_t force, int32_t mode, int32_t out) = 0;
  virtual void SendVideoCommand34(int32_t flag, int32_t second, int32_t out) = 0;
  virtual void SetAspectMode(int32_t mode, int32_t out) = 0;
  // The output's preview records are new to it again (its tag parser's
  // ResetTags); nothing for an output it does not have.
  virtual void ResetTags(int32_t out) = 0;
  virtual ZelStatus SetWindow(const MMgrRect& rectangle, int32_t second, int32_t out) = 0;
  virtual ZelStatus PlayFileListLooped(ZelCoreArray* files, int32_t handle) = 0;
  virtual ZelStatus PlayClips(ZelCoreArray* clips0, ZelCoreArray* clips1, int32_t position, int32_t handle) = 0;
  virtual void Dump(ZelDumper* dumper) = 0;
  // Opens the stream as a clip and closes it again (a recording's stream
  // a crash left open gets its header's count); *keptMs, when given, the
  // time from its first anchor to its last (0 when it cannot tell).
  virtual ZelStatus TestClipFile(ClipFileEntry* entry, int32_t* keptMs = nullptr) = 0;
  virtual void SetRfChannel(int32_t channel, int32_t out) = 0;
  virtual void SetPriorityThread(ZelThread* thread) = 0;
};

// The shared part: the dump section "MediaManager", a default Initialize,
// CreateStream, PlayFileLooped and Dump.
class MediaManagerCommon : public MediaManager {
 public:
  MediaManagerCommon(EvtPipeControl* control, ZelMempool* pool);
  ~MediaManagerCommon() override;

  ZelStatus Initialize(ZelCoreArray* liveCacheFiles, const ZelTime& liveWindow) override;
  ZelStatus CreateStream(int32_t sizeKb, uint32_t* fsid) override;
  ZelStatus PlayFileLooped(ClipFileEntry* entry, int32_t word0, int32_t word1, int32_t handle,
                           int32_t out) override;
  void Dump(ZelDumper* dumper) override;

 protected:
  ZelMempool* pCommonPoolM;
  // The dump section's record ("MediaManager").
  ref<ZelCore> pDumpSectionM;
};

// The one media manager (a MediaManagerGuts from pool, on control's graph,
// notifying videoGuts, which may be null); the video manager keeps it and
// calls Initialize and StartOutputs next.
void CreateMediaManager(ref<MediaManager>* out, ZelMempool* pool, EvtPipeControl* control,
                        EvtPipeElem* videoGuts);
