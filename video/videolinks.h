#pragma once
// What the video manager asks of the media manager and the tuner manager,
// in the video manager's own terms. The guts call nothing else of either;
// the links that wrap the real managers translate (show, black and blank
// become the output's blanking; a seek becomes a jump to the sampled
// position plus the interval). Tests install their own. Every call is made
// with the guts lock held. The guts do not own the links.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "events/evtevent.h"
#include "input/tunermanager.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zeltime.h"

class DbChannelListItem;
class EvtPipeElem;
class ZelDumper;
class TuningData;
class ZelThread;
struct TvOutputPosition;

class TvVideoMediaLink {
 public:
  virtual ~TvVideoMediaLink() = default;

  // Start-up. files: live-cache stream file ids.
  virtual int32_t Initialize(const ZelArray& files, ZelTime window) = 0;
  virtual void SetWideScreen(int32_t flag) = 0;
  virtual void StartOutputs() = 0;
  virtual void Heartbeat() = 0;  // event 22 straight to the manager
  // The thread whose real-time class follows playback; null forgets it
  // (a thread that ends).
  virtual void SetPriorityThread(ZelThread* thread) = 0;

  // Input sections.
  virtual void ActivateInput(int32_t input) = 0;
  virtual void IdleInput(int32_t input) = 0;
  virtual int32_t GetSignalState(int32_t input) = 0;
  // files: stream file ids; recording: the recording they belong to.
  virtual int32_t StartRecording(const ZelArray& files, DbObjId recording, int32_t input) = 0;
  // positions: out, the old recording's final clip positions (may stay null).
  virtual int32_t SwitchRecording(ref<ZelCore>* positions, const ZelArray& files, DbObjId recording,
                                  int32_t input) = 0;
  virtual int32_t StopRecording(ref<ZelCore>* positions, int32_t input) = 0;
  virtual int32_t ConvertCacheToRecording(const ZelArray& files, DbObjId recording, int32_t input) = 0;
  virtual int32_t FlushRecording(int32_t input) = 0;
  virtual int32_t AddLiveFile(int32_t fileId, int32_t input) = 0;
  virtual int32_t AddRecordFile(int32_t fileId, int32_t input) = 0;
  virtual int32_t RemoveWrittenLiveFile(int32_t* fileId, int32_t input) = 0;
  virtual int32_t RemoveUnwrittenLiveFile(int32_t* fileId, int32_t input) = 0;
  // report: out; REQUIRES a TvClipPositions (video/medialink.h).
  virtual int32_t GetLivePosition(ZelCore* report, int32_t input) = 0;
  virtual int32_t GetRecordPosition(ZelCore* report, int32_t input) = 0;
  // *keptMs (may be null): MediaManager::TestClipFile's.
  virtual int32_t CloseOutRecordingFile(int32_t fileId, int32_t* keptMs = nullptr) = 0;

  // Output sections.
  virtual void PlayLive(int32_t jumpToLive, int32_t paused, int32_t input) = 0;
  // files: the recording's stream files (ClipFileEntry), in order.
  virtual int32_t PlayRecording(int32_t output, ZelCoreArray* files, DbObjId recording, int32_t sessionId,
                                ZelTime start, int32_t value) = 0;
  virtual int32_t PlayRecordingLooped(ZelCoreArray* files, DbObjId recording, int32_t sessionId,
                                      int32_t output) = 0;
  // clips, followOn: MediaClip lists for the output.
  virtual int32_t PlayClips(ZelCoreArray* clips, ZelCoreArray* followOn, int32_t value, int32_t sessionId) = 0;
  virtual void SetBlank(int32_t videoBlack, int32_t force, int32_t soundOn, int32_t output) = 0;
  virtual int32_t GetPlayTimes(TvOutputPosition* out, int32_t output) = 0;
  virtual void SetPlaySpeed(int32_t speed, int32_t output) = 0;
  virtual int32_t GetPlaySpeed(int32_t output) = 0;
  virtual void JumpToBeginning(int32_t output) = 0;
  virtual void JumpToLive(int32_t output) = 0;
  virtual void JumpToTime(ZelTime position, int32_t output) = 0;
  virtual void SkipBy(ZelTime offset, int32_t output) = 0;
  virtual void StepForward(int32_t output) = 0;
  virtual void StepBackward(int32_t output) = 0;
  virtual void SetAspectMode(int32_t mode, int32_t output) = 0;
  // The output's in-stream tags are new to it again.
  virtual void ResetTags(int32_t output) = 0;
  virtual int32_t SetWindow(int32_t a, int32_t b, int32_t output) = 0;
  virtual void SetOutputSwitch(int32_t flag) = 0;
  // Standby on (1) or off (0) for the board and every output's decoder.
  virtual void SetStandby(int32_t flag) = 0;
  // The output section's values, unchanged.
  virtual int32_t GetOutputStatusA(int32_t output) = 0;
  virtual int32_t GetAudioMode(int32_t selector, int32_t output) = 0;
  virtual int32_t GetOutputStatusB(int32_t output) = 0;
  // Events 74 (RF output channel) and 81 (audio output mode) to the
  // output's sink; 81 answers the media manager's status.
  virtual void SetRfChannel(int32_t /*channel*/, int32_t /*output*/) {}
  virtual int32_t SetAudioMode(int32_t /*mode*/, int32_t /*selector*/, int32_t /*output*/) { return 0; }
  // The media manager has no stream activation: nothing by default.
  virtual void ActivateStream(int32_t /*value*/, int32_t /*output*/) {}
  // Output request 4 (event 39 with 4: the sink's caption test feed, the
  // output's caption flag cleared); nothing by default.
  virtual void RequestOutputMode(int32_t /*output*/) {}
  virtual void SetHook(ZelCore* object) = 0;
  virtual void SetUserSource(ZelCore* device) = 0;
  virtual void Dump(ZelDumper* dumper) = 0;
  // The manager's element in the graph; may be null.
  virtual EvtPipeElem* Element() = 0;

  // The media side's property table, which the media manager itself does
  // not keep: key non-zero (0 is ignored), 0 for a key never set. A new key
  // past kMediaProperties is dropped.
  static constexpr int32_t kMediaProperties = 16;
  void SetMediaProperty(int32_t key, int32_t value);
  int32_t GetMediaProperty(int32_t key) const;

 private:
  int32_t aPropertyKeysM[kMediaProperties] = {};
  int32_t aPropertyValuesM[kMediaProperties] = {};
};

class TvVideoTunerLink {
 public:
  virtual ~TvVideoTunerLink() = default;

  virtual void LoadTunersLocked() = 0;
  virtual int32_t GrabTunerLocked(TuningData* tuning, int32_t quality, int32_t input, int32_t record,
                                  int32_t capture, int32_t wait, int32_t sequence) = 0;
  virtual int32_t FBlackChannelChange(TuningData* tuning) = 0;
  // The database look-up the grab of tuning would do, made but not run;
  // null when the grab has none worth doing apart. RunLookUp runs it and is
  // the one call made without the guts lock; OfferLookUp hands it to the
  // next grab, which uses it when it is for its channel.
  virtual ref<ZelCore> PrepareLookUp(TuningData* /*tuning*/) { return nullptr; }
  virtual void RunLookUp(ZelCore* /*lookUp*/) {}
  virtual void OfferLookUp(ZelCore* /*lookUp*/) {}
  // New references, or null.
  virtual ref<DbChannelListItem> GetStartChannel() = 0;
  virtual ref<DbChannelListItem> GetDefaultChannel() = 0;
  virtual void Heartbeat() = 0;
  virtual void SetIrDevice(ZelCore* device) = 0;
  // The tuner manager's read-only look at the source of channel; it keeps
  // no such operation, so the answer is 0.
  virtual int32_t ReadOnlyTuner(DbChannelListItem* /*channel*/, int32_t /*value*/) { return 0; }
  virtual void SetCallbacks(TunerManager::QualityFn quality, TunerManager::ResolutionFn resolution,
                            TunerManager::BitRateFn bitRate, TunerManager::FilterFn filter) = 0;
  // The element whose events (72 tune done) reach the guts; may be null.
  virtual EvtPipeElem* Element() = 0;
};
