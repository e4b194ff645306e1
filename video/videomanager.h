#pragma once
// The video manager: which tuner input serves which client and what the
// output shows. TvVideoManager is the interface other code holds;
// TvVideoGuts holds the inputs, outputs, proxies, tuner policy and the links
// to the media and tuner managers. Every proxy call, event handler and the
// heartbeat take the one guts lock; it is not re-entrant, so operations that
// REQUIRE the lock never take it again.
#include <cstdint>

#include "db/core/dbidlist.h"
#include "db/core/dbobjid.h"
#include "events/evtpipe.h"
#include "input/tunermanager.h"
#include "input/tuningdata.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelsema.h"
#include "runtime/zelstring.h"
#include "runtime/zeltable.h"
#include "runtime/zeltime.h"

class DbChannelListItem;
class InputState;
class MediaManager;
class OutputState;
class TunerManager;
class TvVideoMediaLink;
class TvVideoTunerLink;
class TuningData;
class TvVideoPolicy;
class TvVideoProxy;
class ZelDumper;
class ZelLogger;
class ZelMempool;

// Module 0x1D.
constexpr int32_t kVideoErrNotExpectedProxy = 0x1D0003;
constexpr int32_t kVideoErrNoInput = 0x1D0005;
constexpr int32_t kVideoErrRecordingRefused = 0x1D0006;
constexpr int32_t kVideoErrRecordingNoChoice = 0x1D0007;
constexpr int32_t kVideoErrRefused = 0x9000A;
constexpr int32_t kVideoErrNoPosition = 0x90007;
constexpr int32_t kVideoErrNotInGuide = 0x140001;

constexpr int32_t kVideoNoInput = -1;
constexpr int32_t kVideoNoOutput = -1;
constexpr int32_t kVideoAnyInput = -2;

enum VideoSessionType : int32_t {
  kSessionMaintainCache = 0,
  kSessionPlayLoopset = 1,
  kSessionWatchLive = 2,
  kSessionPlayRecording = 3,
  kSessionWatchOnlyPPV = 4,
  kSessionPipTuneaway = 6,
  kSessionRecordingFuzzy = 7,
  kSessionDataCapturePlanY = 8,
  kSessionDataCaptureRadizure = 9,
  kSessionTime = 10,
  kSessionEpg = 11,
  kSessionRecording = 13,
  kSessionSetup = 15,
  kSessionApgBooting = 16,
  kSessionGuidedSetup = 17,
  kSessionOutputControl = 18,
};

enum OutputMode : int32_t {
  kOutputIdle = 0,
  kOutputLoopset = 1,
  kOutputClip = 2,
  kOutputRecording = 3,
  kOutputPlayLive = 4,
};

const char* GetVideoSessionTypeName(int32_t type);
const char* GetOutputModeName(int32_t mode);
const char* GetVideoPolicyTypeName(int32_t type);

// Installed by SetParentalControlsCallbacks. The output's check: pool,
// current and scheduled showing, channel item, then the out values block,
// state, a third flag and two counted references (released unread).
class DbShowing;
using TvOutputCheckFn = int32_t (*)(ZelMempool* pool, DbShowing* current, DbShowing* scheduled,
                                    DbChannelListItem* channel, int32_t* block, int32_t* state, int32_t* third,
                                    ref<ZelCore>* outA, ref<ZelCore>* outB);
// The input's check; only the satellite variant calls it: pool, current
// and scheduled showing (either may be null), 1 while the input records,
// then the card's audio/video processing mode (1 on entry) → status; the
// mode counts only when the status is 0.
using TvInputCheckFn = int32_t (*)(ZelMempool* pool, DbShowing* current, DbShowing* scheduled, int32_t recording,
                                   int32_t* mode);

class TvVideoManager : public EvtPipeElem {
 public:
  class VideoStatus : public ZelCore {
   public:
    // Make with operator new(size, pool): empty lists and text.
    explicit VideoStatus(ZelMempool* pool);
    ~VideoStatus() override;

    int32_t nInputM;
    int32_t nTunerM;
    DbIdList recordedChannelsM;
    DbIdList recordedShowingsM;
    ZelCoreArray tuningDataM;
    ref<ZelString> pTextM;
  };

  TvVideoManager(EvtPipeControl* control);
  ~TvVideoManager() override;

  // Slot 6: event 2 to itself, then joins the secondary thread.
  void StopSecondaryThread() override;
  void StopThread() { StopSecondaryThread(); }

  // Slots 11-35. Each takes the guts lock unless said otherwise.
  // files: ZelArray of live-cache stream file ids.
  virtual void Initialize(const ZelArray& files, ZelTime start) = 0;
  virtual void LoadTuners() = 0;
  virtual void StartTuners() = 0;
  // The recorder's four quality callbacks, in this order.
  virtual void SetTunerCallbacks(TunerManager::QualityFn quality, TunerManager::ResolutionFn resolution,
                                 TunerManager::BitRateFn bitRate, TunerManager::FilterFn filter) = 0;
  virtual void SetParentalControlsCallbacks(TvOutputCheckFn output, TvInputCheckFn input) = 0;
  // device: the remote-control input device (an IrDevice).
  virtual void SetUserSource(ZelCore* device) = 0;
  virtual void SetPolicy(int32_t type) = 0;
  virtual int32_t GetPolicyType() = 0;
  virtual void SetMediaManagerHook(ZelCore* object) = 0;
  // *keptMs (may be null): the closed-out clip's time from its first
  // anchor to its last, 0 when unknown.
  virtual int32_t CloseOutRecordingFile(int32_t streamFileId, int32_t* keptMs = nullptr) = 0;
  // A new record in pool.
  virtual ref<VideoStatus> GetVideoStatus(ZelMempool* pool) = 0;
  virtual ref<DbChannelListItem> GetCurrentChannelLocked() = 0;
  virtual ref<TuningData> GetCurrentTuningDataLocked() = 0;
  // list: emptied, then every input's tuning data.
  virtual void GetInputTuningData(ZelCoreArray* list) = 0;
  virtual int32_t IsRecordingPlaying(DbObjId recording) = 0;
  virtual int32_t IsRecordingInProgressLocked(DbObjId recording) = 0;
  virtual int32_t IsAnyInputRecording() = 0;
  virtual void StopRecordingById(DbObjId recording) = 0;
  virtual void ForceOutputsBlack() = 0;
  virtual void OutputSwitchOn() = 0;
  virtual void OutputSwitchOff() = 0;
  virtual int32_t GetOutputSwitch() = 0;  // no lock
  virtual int32_t VariantQuery() = 0;     // no lock
  virtual void DumpLocked(ZelDumper* dumper) = 0;
  virtual void SetMediaInt(int32_t value) = 0;
  // The interface's event thread, or null once it ends: the media side
  // sets its real-time class as the play speed changes (the viewer's class
  // for normal speed, pause and steps), so that its retried jobs back off
  // as briefly as playback's own threads do.
  virtual void SetInterfaceThread(ZelThread* thread) = 0;

  // Standby. Each takes the guts lock. BlankAllOutputs: every output black
  // and silent until something is next played on it. EnterStandby /
  // LeaveStandby set or clear the standby flag and pass it on: in standby
  // the sound effects are silent and every output is blank. EnterStandby
  // also ends a pause of live television: the box wakes at the live end.
  virtual void BlankAllOutputs() = 0;
  virtual void EnterStandby() = 0;
  virtual void LeaveStandby() = 0;
  virtual int32_t FStandby() = 0;  // no lock

  // The hold on the card's picture-and-sound processing: while it is not 0
  // the card processes no input, locks or not. 0 from start; nothing in the
  // box holds it yet. No lock.
  int32_t GetAvProcessingHold() const { return __atomic_load_n(&nAvProcessingHoldM, __ATOMIC_RELAXED); }
  void SetAvProcessingHold(int32_t hold) { __atomic_store_n(&nAvProcessingHoldM, hold, __ATOMIC_RELAXED); }

 private:
  int32_t nAvProcessingHoldM = 0;
};

// A grab an input left to the guts' thread: word 1 the input id, word 2
// the tune sequence. Queued straight into the thread's mailbox.
constexpr int32_t kEvtDeferredGrab = 91;

class TvVideoGuts : public TvVideoManager {
 public:
  // createMedia 0: no media manager, pool or sound player (tests and the
  // spare entry); 1: the tuner manager, and on the box (EnableBoxMedia)
  // the media pool, media manager and sound player too. The constructor
  // runs with the guts lock held.
  TvVideoGuts(ZelMempool* pool, EvtPipeControl* graph, int32_t createMedia);
  ~TvVideoGuts() override;

  // Slots 7 and 8 (Part of the thread): queue everything; dispatch.
  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;
  // The guts' thread: exempt from the file system's background hold-off.
  int32_t RunUntilDone() override;

  void Initialize(const ZelArray& files, ZelTime start) override;
  void LoadTuners() override;
  void StartTuners() override;
  void SetTunerCallbacks(TunerManager::QualityFn quality, TunerManager::ResolutionFn resolution,
                         TunerManager::BitRateFn bitRate, TunerManager::FilterFn filter) override;
  void SetParentalControlsCallbacks(TvOutputCheckFn output, TvInputCheckFn input) override;
  void SetUserSource(ZelCore* device) override;
  void SetPolicy(int32_t type) override;
  int32_t GetPolicyType() override;
  void SetMediaManagerHook(ZelCore* object) override;
  int32_t CloseOutRecordingFile(int32_t streamFileId, int32_t* keptMs = nullptr) override;
  ref<VideoStatus> GetVideoStatus(ZelMempool* pool) override;
  ref<DbChannelListItem> GetCurrentChannelLocked() override;
  ref<TuningData> GetCurrentTuningDataLocked() override;
  void GetInputTuningData(ZelCoreArray* list) override;
  int32_t IsRecordingPlaying(DbObjId recording) override;
  int32_t IsRecordingInProgressLocked(DbObjId recording) override;
  int32_t IsAnyInputRecording() override;
  void StopRecordingById(DbObjId recording) override;
  void ForceOutputsBlack() override;
  void OutputSwitchOn() override;
  void OutputSwitchOff() override;
  int32_t GetOutputSwitch() override { return fOutputSwitchM; }
  int32_t VariantQuery() override { return 0; }
  void DumpLocked(ZelDumper* dumper) override;
  void SetMediaInt(int32_t value) override;
  void SetInterfaceThread(ZelThread* thread) override;
  void BlankAllOutputs() override;
  void EnterStandby() override;
  void LeaveStandby() override;
  // For EnterStandby: a paused live picture does not outlast standby.
  void CatchUpPausedLive();
  int32_t FStandby() override { return fStandbyM; }
  // Slots 36-39: hooks of the satellite variant.
  virtual int32_t VariantHookA(int32_t value) { return value; }
  virtual int32_t VariantHookB(int32_t value) { return value; }
  virtual int32_t VariantHookC() { return 0; }
  virtual void PollInputsHook() {}

  // The box's program turns this on before CreateVideoManager; unit tests
  // leave it off and install their own links. no lock
  static void EnableBoxMedia(int32_t on);
  static int32_t FBoxMedia();

  // Start-up, under the lock.
  void CreateInputs();
  void EnableInputs();

  // The rest REQUIRE the guts lock unless marked "no lock".
  static TvVideoGuts* GetVideoGuts();  // no lock; borrowed
  InputState* GetInputState(int32_t id);
  OutputState* GetOutputState(int32_t id);
  int32_t GetInputCount() const { return inputsM.Count(); }
  int32_t GetOutputCount() const { return outputsM.Count(); }
  InputState* FindInputForProxy(TvVideoProxy* proxy);
  OutputState* FindOutputForProxy(TvVideoProxy* proxy);
  OutputState* FindOutputShowingInput(InputState* input);
  int32_t IsInputShown(int32_t id);
  InputState* NextInput(InputState* input);
  int32_t NewSessionId();
  void RegisterProxy(TvVideoProxy* proxy);
  void UnregisterProxy(TvVideoProxy* proxy);
  ref<TvVideoProxy> LookupProxy(int32_t sessionId);
  void DetachProxy(TvVideoProxy* proxy);
  void SendEventToProxies(const EvtEvent& event);
  int32_t GetProxyCount() const { return proxiesM.Count(); }
  ref<TvVideoPolicy> GetPolicy() const;
  // The links through which the guts reach the two managers (null: none).
  TvVideoTunerLink* GetTunerManager() const { return pTunerManagerM; }
  TvVideoMediaLink* GetMediaManager() const { return pMediaManagerM; }
  // Before Initialize; the guts do not own them.
  void SetLinks(TvVideoMediaLink* media, TvVideoTunerLink* tuner) {
    pMediaManagerM = media;
    pTunerManagerM = tuner;
  }
  ZelLockUnshared* GetLock() const { return pLockM; }
  ZelMempool* GetPool() const { return pPoolM; }
  ZelLogger* GetLogger() const { return pLoggerM; }
  void SetFocusInput(InputState* input);
  InputState* GetFocusInput() const;
  int32_t GetFocusActiveTimeout() const { return nFocusActiveTimeoutM; }
  int32_t GetOtherActiveTimeout() const { return nOtherActiveTimeoutM; }
  void SetActiveTimeouts(int32_t focus, int32_t other) {
    nFocusActiveTimeoutM = focus;
    nOtherActiveTimeoutM = other;
  }
  uint16_t NextTuneSequence() { return nTuneSequenceM++; }  // no lock
  // The input sections' settling pause (2 s, taken with the lock held as
  // designed); tests shorten it.
  void SettleWait();
  void SetSettleWaitMs(int32_t ms) { nSettleWaitMsM = ms; }
  ref<TuningData> GetCurrentTuningData();
  void SetCurrentTuningData(TuningData* td);
  ref<TuningData> GetPreviousTuningData() const;
  ref<DbChannelListItem> GetCurrentChannel();
  ref<DbChannelListItem> GetPreviousChannel();
  void UpdateCurrentChannel(InputState* input);
  int32_t FTunersStarted() const { return fTunersStartedM; }
  int32_t IsRecordingInProgress(DbObjId recording);
  void AnnounceInputs();
  // Digital satellite tuners of the box (0 on analog boxes).
  static int32_t DigitalTunerCount();

  // Thread and heartbeat.
  void Heartbeat();
  void HandleSignalEvent(const EvtEvent& event);
  void HandleOutputEvent(const EvtEvent& event);
  void HandleTuneDone(const EvtEvent& event);
  // A grab an input left to this thread (event kEvtDeferredGrab): its
  // look-up without the lock, then the grab under it, unless a later tune
  // replaced it meanwhile.
  void HandleDeferredGrab(const EvtEvent& event);
  // 1 inside a viewer's channel change on another thread than this one's,
  // while this thread runs: its grabs are left to this thread.
  int32_t FDeferGrabs();
  // Queues the input's grab to this thread; 0 when it cannot be queued.
  int32_t PostDeferredGrab(int32_t input, int32_t sequence);
  void InputSwitch(int32_t outputId);
  // 1 when the whole seconds since the last heartbeat's end pass 60.
  int32_t CheckStarved(uint64_t now);
  // Longer than 300 ms: one line with the phase name.
  void ReportPhase(const char* name, uint64_t start, uint64_t end);

  // Operations done for proxies (all REQUIRE the lock).
  void PlayLive(TvVideoProxy* proxy, int32_t mode);
  void RequestChannelChange(TvVideoProxy* proxy, TuningData* tuning);
  void LiveTunerResult(TvVideoProxy* proxy, TuningData* tuning, InputState* input, int32_t start, int32_t mode);
  void RequestRecordingTuner(TvVideoProxy* proxy, TuningData* tuning, DbObjId recording, ZelTime start);
  void RecordingTunerResult(TvVideoProxy* proxy, TuningData* tuning, DbObjId recording, InputState* input,
                            int32_t refusedForViewer);
  void TuneawayTunerResult(TvVideoProxy* proxy, InputState* input);
  void ChooseExclusive(TvVideoProxy* proxy, int32_t input);
  void ExclusiveTunerResult(TvVideoProxy* proxy, int32_t n);
  int32_t PlayRecording(TvVideoProxy* proxy, DbObjId recording, ZelTime start, int32_t a, int32_t loop);
  int32_t PlayClip(TvVideoProxy* proxy, DbObjId recording, ZelTime clipStart, ZelTime b, ZelTime c,
                   int32_t loop);
  int32_t PlayLoopset(TvVideoProxy* proxy, ZelCoreArray* segments, ZelCoreArray* followOn, int32_t value);
  int32_t RotateCurrentInput(TvVideoProxy* proxy);
  void TuneOtherInput(TvVideoProxy* proxy, ref<ZelCore>* showing, int32_t* recording);
  // TuneOtherInput's report without starting the other input.
  void GetOtherInputInfo(TvVideoProxy* proxy, ref<ZelCore>* showing, int32_t* recording);
  InputState* FindPendingInput(TvVideoProxy* proxy);
  int32_t CheckConvertCache(TvVideoProxy* proxy, DbObjId* liveCache);
  int32_t StartRecording(TvVideoProxy* proxy, int32_t streamFileId, int32_t value);
  int32_t StartRecordingConvertCache(TvVideoProxy* proxy, DbObjId liveCache, int32_t value);
  int32_t AssociateWithLiveCache(TvVideoProxy* proxy, DbObjId liveCache);
  int32_t AddStreamFile(TvVideoProxy* proxy, int32_t streamFileId);
  void RecordingStopPending(TvVideoProxy* proxy);
  int32_t PerformPendingWatchOnlyPPV(TvVideoProxy* proxy);
  void StopRecording(TvVideoProxy* proxy, int32_t mode);
  void StopRecordingFromWatchLive(TvVideoProxy* proxy);
  int32_t ReleaseRecording(DbObjId recording);
  void ReloadTuners(int32_t source);
  void TuneAllToDefaultChannel();
  void RetuneAllInputs();
  // The tuner manager's answer for the channel's source (0 without one).
  int32_t ReadOnlyTuner(DbChannelListItem* channel, int32_t value);
  // The media manager's stream activation of the output.
  void ActivateStream(int32_t value, int32_t output);

  // Fields in order, after those of EvtPipeElem.
  TvVideoMediaLink* pMediaManagerM;
  TvVideoTunerLink* pTunerManagerM;
  ZelMempool* pMediaPoolM;
  ref<EvtPipeControl> pPipeControlM;
  ref<TvVideoPolicy> pPolicyM;
  ZelTable proxiesM;
  ZelCoreArray inputsM;
  ZelCoreArray outputsM;
  int32_t nLastSessionIdM;
  ZelLockUnshared* pLockM;
  ref<TuningData> pCurrentTuningDataM;
  ref<TuningData> pPreviousTuningDataM;
  int32_t fTunersStartedM;
  int32_t nFocusActiveTimeoutM;
  int32_t nOtherActiveTimeoutM;
  ref<ZelCore> pFocusInputM;  // an InputState
  ref<ZelLogger> pLoggerM;
  uint16_t nTuneSequenceM;
  uint64_t nCreationStampM;
  uint64_t nLastHeartbeatEndM;
  int32_t fOutputSwitchM;
  ZelMempool* pPoolM;
  EvtPipeControl* pGraphM;
  int32_t nSettleWaitMsM;
  // The tuner manager's link the constructor made (with media creation on).
  TvVideoTunerLink* pOwnTunerLinkM;
  // The media manager's link and the sound player, made on the box only.
  TvVideoMediaLink* pOwnMediaLinkM;
  ref<ZelCore> pSoundPlayerM;
  int32_t fStandbyM;
  // Set for the length of a viewer's channel change (TvVideoGrabsDeferred).
  int32_t fDeferGrabsM;

  // Drops the tuner manager and the box's media side the constructor made
  // (the media manager holds the guts: this breaks that cycle). Once the
  // thread has stopped, without the lock; a second call does nothing.
  void ReleaseManagers();

 private:
  // Media pool, media globals, the media manager with its link and the
  // sound player (the box only); an assertion when a set-up fails.
  void CreateBoxMedia();
  void DestroyBoxMedia();
};

// For a scope under the guts lock: the grabs of a viewer's channel change
// are left to the guts' thread.
class TvVideoGrabsDeferred {
 public:
  explicit TvVideoGrabsDeferred(TvVideoGuts* guts) : pGutsM(guts), savedM(guts->fDeferGrabsM) {
    pGutsM->fDeferGrabsM = 1;
  }
  ~TvVideoGrabsDeferred() { pGutsM->fDeferGrabsM = savedM; }
  TvVideoGrabsDeferred(const TvVideoGrabsDeferred&) = delete;
  TvVideoGrabsDeferred& operator=(const TvVideoGrabsDeferred&) = delete;

 private:
  TvVideoGuts* pGutsM;
  int32_t savedM;
};

// Guts lock held for a scope.
class TvVideoLocker {
 public:
  explicit TvVideoLocker(TvVideoGuts* guts) : pGutsM(guts) { pGutsM->GetLock()->Lock(); }
  ~TvVideoLocker() { pGutsM->GetLock()->Unlock(); }
  TvVideoLocker(const TvVideoLocker&) = delete;
  TvVideoLocker& operator=(const TvVideoLocker&) = delete;

 private:
  TvVideoGuts* pGutsM;
};

// Start-up of the process's one video manager: MediaGlobals, the guts (the
// satellite variant when the box has digital tuners), its inputs, and the
// toggle policy. Answers a new reference.
ref<TvVideoManager> CreateVideoManager(ZelMempool* pool, EvtPipeControl* graph);
// The registered manager, or null without MediaGlobals; no lock.
ref<TvVideoManager> GetVideoManager();
// Stops the thread, unregisters the manager and drops MediaGlobals.
void ShutdownVideoManager();

// The video side of the user-interface program until the recorder's
// start-up takes it over: the manager, the remote (may be null) for the
// media and tuner managers, one live-cache stream per input for Initialize,
// and the tuners once guided setup is complete. Answers the manager.
ref<TvVideoManager> StartVideoSide(ZelMempool* pool, EvtPipeControl* graph, ZelCore* remote);
