/*
 * Joins tuner inputs to decoder outputs. An input section can hold a source that writes into a
 * multi-clip cache; an output section holds a switch, a tag parser and a sink, and the switch
 * picks which transform is shown. The manager finds sections by index, links inputs and outputs
 * one to one, and turns pipeline events into switches, speed changes and notifications. Initialize
 * has to come first, since it creates the sections, and Shutdown takes the pipelines apart. Spin
 * locks guard the reader lists, the status words and the shutdown flag.
 */
#pragma once
// The media manager's implementation and its sections: an input section per
// tuner path, an output section per decoder output.
#include <cstdint>

#include "media/manager/mediamanager.h"

class ZelMultiMpegCache;
class ZelXfrmSwitch;

// What both section kinds hold: the mapped board window, the graph, the
// owner and the index.
// Drops every entry (SetCount only ever grows an array): a reader list
// that kept its old entries would play the first list ever played again.
inline void Empty(ZelCoreArray* array) { array->Remove(0, array->Count()); }

// Base of both section kinds. The destructor gives the mapped window back, but sections with
// windows of equal size may share one mapping, so the real unmap waits for the last user.
class MMgrSection : public ZelCore {
 public:
  MMgrSection(EvtPipeControl* graph, class MediaManagerGuts* manager, int32_t index);
  // Unmaps the window when one is mapped.
  ~MMgrSection() override;

  // Fields in order.
  void* pMapAddressM;
  // Zero while no window is mapped. The destructor wants both a non-null address and a positive
  // size before it gives anything back.
  int32_t cbMapM;
  ref<EvtPipeControl> pGraphM;
  // Plain pointer without a reference: the manager holds references to its sections, and a counted
  // one back would keep both alive.
  class MediaManagerGuts* pManagerM;
  int32_t iSectionM;
};

// The cache being written is asked of the source and not stored here, so CurrentDestination may
// differ from pLiveCacheM.
class MMgrInputSection : public MMgrSection {
 public:
  MMgrInputSection(EvtPipeControl* graph, class MediaManagerGuts* manager, int32_t index);
  ~MMgrInputSection() override;

  // The source's output goes to cache, with a kept tuning event applied
  // first. 0 without a source.
  ZelStatus ConnectSource(ZelMultiMpegCache* cache);
  // The cache the source writes into now (null without a source).
  ZelMultiMpegCache* CurrentDestination();

  // Fields in order.
  int32_t fRecordingM;
  // Set by IdleInput and cleared by ActivateInput. While set, an output that reaches its end is
  // not switched to this input; a notification goes out instead.
  int32_t fIdleM;
  // Null when the source could not be set up. The section stays in place, and calls that need a
  // source pass over it.
  ref<EvtPipeElem> pSourceM;
  ref<ZelMultiMpegCache> pLiveCacheM;
  ref<ZelMultiMpegCache> pRecordTargetM;
  int32_t nRecordWord0M;
  int32_t nRecordWord1M;
  int32_t fsidRecordM;
  // Nonzero while keptEventM holds a tuning event waiting for ConnectSource. There is room for one
  // event, so a second deferred one replaces the first.
  int32_t fEventKeptM;
  EvtEvent keptEventM;
};

// The speed and step fields mirror commands already sent to the sink and the shown transform, so
// they have to change together with those commands.
class MMgrOutputSection : public MMgrSection {
 public:
  MMgrOutputSection(EvtPipeControl* graph, class MediaManagerGuts* manager, int32_t index);
  ~MMgrOutputSection() override;

  // A new reference to what the switch shows, or null.
  void GetShown(ref<ZelXfrm>* out);

  // Fields in order.
  ref<EvtPipeElem> pTagParserM;
  ref<EvtPipeElem> pSinkM;
  ref<ZelXfrmSwitch> pSwitchM;
  // Guards readersM. Hold it around changes to the list, as Initialize and TearDown do.
  volatile int32_t lockReadersM;
  ZelCoreArray readersM;
  int32_t fLiveM;
  // Nonzero once a first StepForward has put the sink into stepping. It chooses between the start
  // command and the next-frame command, so whatever leaves stepping has to clear it.
  int32_t fFrameStepM;
  int32_t fStepBackM;
  int32_t fCaptionsM;
  // Hundredths of normal speed, with the sign as direction: 100 plays, 0 is paused, -300 runs
  // backward at three times normal.
  int32_t nSpeedM;
  volatile int32_t fSwitchingM;
  void* pLastStartedM;
  int32_t nHandleWordM;
  // Marks a pause made out of backward play or a speed above 300; the next resume then starts 30
  // ms earlier.
  int32_t fFastPauseM;
  // Presentation time read at the end of a speed change. SeekWithOvershoot takes it as the limit a
  // correction may not cross.
  ZelTime tSpeedChangeM;
  int32_t nStatusAM;
  // Guards the two status words and the two audio modes, which Classify writes and the getters
  // read.
  volatile int32_t lockStatusM;
  int32_t nStatusBM;
  int32_t nAudioMode0M;
  int32_t nAudioMode1M;
};

class MediaManagerGuts : public MediaManagerCommon {
 public:
  // Sizes the link table and both section arrays, so the input and output counts must not go above
  // it.
  static constexpr int32_t kMaxSections = 2;
  // The built-in pairs fill all six places. A later call can change the value of one of these
  // speeds but cannot add a seventh speed.
  static constexpr int32_t kOvershootPairs = 6;

  // Every field zero, the built-in overshoot pairs loaded.
  MediaManagerGuts(ZelMempool* pool, EvtPipeControl* control, EvtPipeElem* videoGuts);
  ~MediaManagerGuts() override;

  // Slot 6: Shutdown.
  void StopSecondaryThread() override;
  // Slot 7: every event consumed.
  int32_t Classify(EvtEvent event) override;

  ZelStatus Initialize(ZelCoreArray* liveCacheFiles, const ZelTime& liveWindow) override;
  void SetStandby(int32_t flag) override;
  void StartOutputs() override;
  int32_t GetInputCount() override { return nInputM; }
  int32_t GetOutputCount() override { return nOutputM; }
  ZelStatus PlayFile(int32_t out, ClipFileEntry* entry, int32_t word0, int32_t word1, int32_t handle,
                     const ZelTime& startOffset, int32_t pause) override;
  ZelStatus PlayFiles(int32_t out, ZelCoreArray* files, int32_t word0, int32_t word1, int32_t handle,
                      const ZelTime& startOffset, int32_t pause) override;
  ZelStatus PlayLooped(ZelCoreArray* files, int32_t word0, int32_t word1, int32_t handle, int32_t out) override;
  void PlayLive(int32_t jumpToLive, int32_t pause, int32_t in) override;
  void GetInputInfo(ZelMultiClipPositionReport* report, int32_t in) override;
  void GetLiveCacheInfo(ZelMultiClipPositionReport* report, int32_t in) override;
  void GetRecordInfo(ZelMultiClipPositionReport* report, int32_t in) override;
  ZelStatus AddLiveFile(ClipFileEntry* entry, int32_t in) override;
  ZelStatus RemoveWrittenLiveFile(uint32_t* fsid, int32_t in) override;
  ZelStatus RemoveUnwrittenLiveFile(uint32_t* fsid, int32_t in) override;
  ZelStatus PostToSource(int32_t in, const EvtEvent& event) override;
  ZelStatus PostToSourceDeferred(int32_t in, const EvtEvent& event) override;
  int32_t IsSourceLocked(int32_t in) override;
  int32_t IsRecording(int32_t in) override;
  ZelStatus StartRecording(ClipFileEntry* entry, int32_t word0, int32_t word1, int32_t in) override;
  ZelStatus SwitchRecordFile(ZelMultiClipPositionReport* report, ClipFileEntry* entry, int32_t word0,
                             int32_t word1, int32_t in) override;
  ZelStatus AddRecordFile(ClipFileEntry* entry, int32_t in) override;
  void FlushRecordTarget(int32_t in) override;
  ZelStatus RemoveUnusedRecordFile(uint32_t* fsid, int32_t in) override;
  void StopRecording(ZelMultiClipPositionReport* report, int32_t in) override;
  ZelStatus ConvertCacheToRecording(ClipFileEntry* entry, int32_t word0, int32_t word1, int32_t in) override;
  void IdleInput(int32_t in) override;
  void ActivateInput(int32_t in) override;
  void EnableCaptions(int32_t out) override;
  void DisableCaptions(int32_t out) override;
  void StartCaptionTestFeed(int32_t out) override;
  int32_t AreCaptionsEnabled(int32_t out) override;
  ZelStatus SetAudioMode(int32_t mode, int32_t selector, int32_t out) override;
  // Just the pointer is kept, so the caller has to keep the monitor alive until it is replaced or
  // Shutdown clears it.
  void SetRecordingMonitor(MediaRecordingMonitor* monitor) override { pRecordingMonitorM = monitor; }
  void SetInputSource(EvtPipeElem* source, int32_t in) override;
  ZelStatus GetPlayTimes(PlayTimes* times, int32_t out) override;
  int32_t GetOutputStatusA(int32_t out) override;
  int32_t GetAudioMode(int32_t selector, int32_t out) override;
  int32_t GetOutputStatusB(int32_t out) override;
  void SetWideScreen(const int32_t* flag, int32_t out) override;
  int32_t GetTimeCodeFrames(int32_t out) override;
  ZelStatus SetOvershootCorrection(int32_t speed, int32_t milliseconds) override;
  ZelStatus GetOvershootCorrection(int32_t speed, int32_t* milliseconds) override;
  void SetPlaySpeed(int32_t speed, int32_t out) override;
  int32_t GetPlaySpeed(int32_t out) override;
  void JumpToBeginning(int32_t out) override;
  void JumpToLive(int32_t out) override;
  void JumpToTime(const ZelTime& position, int32_t out) override;
  void SkipBy(const ZelTime& offset, int32_t out) override;
  void StepForward(int32_t out) override;
  void StepBackward(int32_t out) override;
  void SetBlank(int32_t blank, int32_t force, int32_t mode, int32_t out) override;
  void SendVideoCommand34(int32_t flag, int32_t second, int32_t out) override;
  void SetAspectMode(int32_t mode, int32_t out) override;
  void ResetTags(int32_t out) override;
  ZelStatus SetWindow(const MMgrRect& rectangle, int32_t second, int32_t out) override;
  ZelStatus PlayFileListLooped(ZelCoreArray* files, int32_t handle) override;
  ZelStatus PlayClips(ZelCoreArray* clips0, ZelCoreArray* clips1, int32_t position, int32_t handle) override;
  ZelStatus TestClipFile(ClipFileEntry* entry, int32_t* keptMs = nullptr) override;
  void SetRfChannel(int32_t channel, int32_t out) override;
  void SetPriorityThread(ZelThread* thread) override;

  // Slots 76 to 84.
  virtual void FindClipReader(ref<ClipReader>* out, ZelCoreArray* readers, ZelXfrm* transform);
  virtual void OnClipDone(const EvtEvent& event);
  virtual void OnClipSwitched(const EvtEvent& event);
  virtual void MoveAudioToSecondOutput();
  virtual void MoveAudioToFirstOutput();
  virtual ZelStatus BuildClipReaders(ZelCoreArray* clips, ZelCoreArray* readers);
  virtual ZelStatus BuildSecondClipReaders(ClipReader* current, ZelCoreArray* clips, int32_t position,
                                           ZelCoreArray* readers);
  virtual int32_t GetOutputOfInput(int32_t in);
  virtual int32_t GetInputOfOutput(int32_t out);

  // Runs once; later calls do nothing.
  void Shutdown();
  ZelStatus MapAddressSpace(MMgrSection* section, const char* path, uint32_t baseCommand, uint32_t sizeCommand);
  ZelStatus OpenLiveCache(ZelCoreArray* files, int32_t word0, int32_t word1, ref<ZelMultiMpegCache>* out);

  // The links between inputs and outputs.
  void Link(int32_t in, int32_t out);
  void UnLink(int32_t in, int32_t out);
  void UnlinkOutput(int32_t out);
  void UnlinkInput(int32_t in);

  MMgrInputSection* Input(int32_t in) const;
  MMgrOutputSection* Output(int32_t out) const;

  // Fields in order (after the element's and the dump section's).
  int32_t nTickM;
  ref<ZelDeviceManager> pDeviceManagerM;
  int32_t fAudioOnSecondM;
  int32_t fBoardSwitchM;
  int32_t nInputM;
  int32_t nOutputM;
  // Indexed by input, holding its output or -1. The reverse direction is found by search, so there
  // is one copy of each link to keep right.
  int32_t idOutputOfInputM[kMaxSections];
  ref<MMgrInputSection> pInputM[kMaxSections];
  ref<MMgrOutputSection> pOutputM[kMaxSections];
  int32_t fInitializedM;
  int32_t fShutDownM;
  // Held for the test or change of fShutDownM and not during the teardown itself.
  volatile int32_t lockShutDownM;
  MediaRecordingMonitor* pRecordingMonitorM;
  int32_t nRecordingsM;
  ZelMempool* pPoolM;
  ZelThread* pPriorityThreadM;
  // How far play from a live cache may trail its newest written clip before CheckLiveWindow moves
  // it forward.
  ZelTime tLiveWindowM;
  // Pairs of speed and milliseconds. Speed 0 marks a free place, which is why a correction for
  // speed 0 is refused.
  int32_t overshootTableM[kOvershootPairs][2];
  ref<EvtPipeElem> pVideoGutsM;

 private:
  friend class MMgrInputSection;
  friend class MMgrOutputSection;
  void Notify(int32_t kind, int32_t word2, int32_t word3);
  void SetPriorityClass(int32_t rtClass);
  void RecordingCount(int32_t delta);
  void EndTarget(ref<ZelMultiMpegCache>* target);
  void SwitchTo(int32_t out, ZelXfrm* transform, int32_t pause, int32_t wake, int32_t jump);
  void StartClip(int32_t out, ZelXfrm* transform, int32_t pause);
  void SetPlaylist(int32_t out, ZelCoreArray* readers, int32_t handle, int32_t pause, int32_t wake,
                   int32_t startNew);
  void GetReaderTimes(ZelXfrm* transform, ZelTime* begin, ZelTime* current, ZelTime* end);
  ZelTime GetPresentationTime(int32_t out);
  void SeekWithOvershoot(int32_t out, const ZelTime& correction, int32_t fromMoving);
  void EndOfClip(EvtPipeElem* element);
  void CheckLiveWindow(int32_t out);
  void OnEndReached(const EvtEvent& event);
  ZelStatus OpenClipPlayer(ZelCoreArray* files, int32_t word0, int32_t word1, ref<ZelXfrm>* out);
  ZelStatus CreateInputSource(int32_t in);
  void CreateOutputPipeline(int32_t out);
  void TearDown();
  void ToSink(int32_t out, const EvtEvent& event);
  void ToTransform(ZelXfrm* transform, const EvtEvent& event);
};
