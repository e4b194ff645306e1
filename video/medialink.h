#pragma once
// The media manager as the guts see it: the calls of the video manager in
// the media manager's operations. Stream-file ids become clip-file entries,
// a recording's reference travels as the two user words, the session id as
// the handle word, and final clip positions as a position report.
#include "media/manager/mediamanager.h"
#include "input/tunermanager.h"
#include "media/xfrm/zelmulticache.h"
#include "video/videolinks.h"

// The final clip positions of a recording, as the recording proxy keeps them.
class TvClipPositions : public ZelCore {
 public:
  // Make with operator new(size, pool).
  explicit TvClipPositions(ZelMempool* pool) : ZelCore(kOwnerMom), reportM(pool) {}
  ZelMultiClipPositionReport reportM;
};

// Also the tuner manager's target: its records (21, 36 and 54) go to the
// input's source after the current buffer.
class TvMediaManagerLink : public TvVideoMediaLink, public TunerMediaTarget {
 public:
  // Keeps a reference to media (not null); entries are made in pool.
  TvMediaManagerLink(MediaManager* media, ZelMempool* pool);
  ~TvMediaManagerLink() override;

  int32_t Initialize(const ZelArray& files, ZelTime window) override;
  void SetWideScreen(int32_t flag) override;
  void StartOutputs() override;
  void Heartbeat() override;
  void SetPriorityThread(ZelThread* thread) override;
  void ActivateInput(int32_t input) override;
  void IdleInput(int32_t input) override;
  int32_t GetSignalState(int32_t input) override;
  int32_t StartRecording(const ZelArray& files, DbObjId recording, int32_t input) override;
  int32_t SwitchRecording(ref<ZelCore>* positions, const ZelArray& files, DbObjId recording, int32_t input) override;
  int32_t StopRecording(ref<ZelCore>* positions, int32_t input) override;
  int32_t ConvertCacheToRecording(const ZelArray& files, DbObjId recording, int32_t input) override;
  int32_t FlushRecording(int32_t input) override;
  int32_t AddLiveFile(int32_t fileId, int32_t input) override;
  int32_t AddRecordFile(int32_t fileId, int32_t input) override;
  int32_t RemoveWrittenLiveFile(int32_t* fileId, int32_t input) override;
  int32_t RemoveUnwrittenLiveFile(int32_t* fileId, int32_t input) override;
  int32_t GetLivePosition(ZelCore* report, int32_t input) override;
  int32_t GetRecordPosition(ZelCore* report, int32_t input) override;
  int32_t CloseOutRecordingFile(int32_t fileId, int32_t* keptMs = nullptr) override;
  void PlayLive(int32_t jumpToLive, int32_t paused, int32_t input) override;
  int32_t PlayRecording(int32_t output, ZelCoreArray* files, DbObjId recording, int32_t sessionId, ZelTime start,
                        int32_t value) override;
  int32_t PlayRecordingLooped(ZelCoreArray* files, DbObjId recording, int32_t sessionId, int32_t output) override;
  int32_t PlayClips(ZelCoreArray* clips, ZelCoreArray* followOn, int32_t value, int32_t sessionId) override;
  void SetBlank(int32_t videoBlack, int32_t force, int32_t soundOn, int32_t output) override;
  int32_t GetPlayTimes(TvOutputPosition* out, int32_t output) override;
  void SetPlaySpeed(int32_t speed, int32_t output) override;
  int32_t GetPlaySpeed(int32_t output) override;
  void JumpToBeginning(int32_t output) override;
  void JumpToLive(int32_t output) override;
  void JumpToTime(ZelTime position, int32_t output) override;
  void SkipBy(ZelTime offset, int32_t output) override;
  void StepForward(int32_t output) override;
  void StepBackward(int32_t output) override;
  void SetAspectMode(int32_t mode, int32_t output) override;
  void ResetTags(int32_t output) override;
  int32_t SetWindow(int32_t a, int32_t b, int32_t output) override;
  void SetOutputSwitch(int32_t flag) override;
  void SetStandby(int32_t flag) override;
  int32_t GetOutputStatusA(int32_t output) override;
  int32_t GetAudioMode(int32_t selector, int32_t output) override;
  int32_t GetOutputStatusB(int32_t output) override;
  void SetRfChannel(int32_t channel, int32_t output) override;
  int32_t SetAudioMode(int32_t mode, int32_t selector, int32_t output) override;
  void RequestOutputMode(int32_t output) override;
  void SetHook(ZelCore* object) override;
  void SetUserSource(ZelCore* device) override;
  void Dump(ZelDumper* dumper) override;
  EvtPipeElem* Element() override;
  ZelStatus PostToSourceDeferred(int32_t input, const EvtEvent& record) override;

  MediaManager* Media() const { return pMediaM.get(); }

 private:
  // The first stream file of the list as an entry (0 when the list is empty).
  ref<ClipFileEntry> Entry(const ZelArray& files) const;

  ref<MediaManager> pMediaM;
  ZelMempool* pPoolM;
};
