#pragma once
// Proxies: a client's handle on one video session. A proxy carries its
// session id, its session type and the pipe element that receives its
// events; all state lives in the guts' input and output records. Every
// operation not marked "no lock" takes the guts lock for its whole run and
// MUST NOT be called with it held. Event targets are called under the lock
// and must only queue what they receive.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "events/evtevent.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zeltime.h"
#include "video/outputstate.h"
#include "video/videomanager.h"

class DbChannelListItem;
class DbLinkTag;
class DbShowing;
class EvtPipeElem;
class InputState;
class LoopSet;
class TuningData;

constexpr int32_t kEvtVideoSession = 71;

// EVT_VIDEO_SESSION: big-endian words.
struct TvSessionEventLayout {
  static constexpr int32_t kWordCodeType = 0;
  static constexpr int32_t kWordSession = 1;
  static constexpr int32_t kWordStatus = 2;
  static constexpr int32_t kOffsetChannel = 12;  // 8 bytes
  static constexpr int32_t kOffsetSource = 20;
  static constexpr int32_t kOffsetIsNumber = 21;
};

class SessionStatus : public ZelCore {
 public:
  SessionStatus();
  ~SessionStatus() override;
  int32_t nInputIdM;
  int32_t nSessionIdM;
  int32_t nInputStateM;
  ref<TuningData> pTuningDataM;
  ref<ZelCore> pSpareM;
};

// The sink's last status report as an output keeps it (12 bytes): the
// report's two words and the output it came from.
struct TvOutputStatusReport {
  int32_t statusA;
  int32_t statusB;
  int32_t output;
};

class TvVideoProxy : public ZelCore {
 public:
  // REQUIRES the guts lock (the factories hold it).
  TvVideoProxy(TvVideoGuts* guts, int32_t sessionType, EvtPipeElem* target);
  ~TvVideoProxy() override;

  // Slots 2-12.
  virtual ref<SessionStatus> GetStatus();
  virtual int32_t GetOutputId() { return kVideoNoOutput; }
  virtual int32_t GetFinalClipPosition(ZelCore* out);
  virtual void SetFinalClipPosition(ZelCore*) {}  // REQUIRES the lock
  virtual void SetInputId(int32_t) {}
  virtual void Notify(int32_t code, TuningData* tuning, int32_t status);  // REQUIRES the lock
  virtual void Spare() {}
  virtual void SendEvent(const EvtEvent& event);  // REQUIRES the lock
  virtual int32_t FAcceptsEvents() { return 1; }
  virtual void Detach();  // REQUIRES the lock
  virtual void Dump(ZelDumper* dumper);

  // Lifetime and identity.
  void Close();
  void ReleaseOutput();
  void SetEventTarget(EvtPipeElem* target) { pTargetM = target; }  // no lock
  EvtPipeElem* GetEventTarget() const { return pTargetM; }        // no lock
  int32_t GetSessionId() const { return sessionIdM; }              // no lock
  int32_t GetSessionType() const { return reasonM; }               // no lock
  const char* GetSessionTypeName() const { return GetVideoSessionTypeName(reasonM); }
  int32_t FClosed() const { return !fOpenM; }
  void Synchronize();

  // Tuner requests, recording and input control.
  void PlayLive(int32_t mode);
  void RequestChannelChange(DbChannelListItem* channel);
  int32_t RotateCurrentInput();
  void SelectInput();
  void RecordingTunerRequest(TuningData* tuning, DbObjId recording, ZelTime start);
  int32_t PerformPendingRecording(int32_t clipId, ZelCore* clip, int32_t quality);
  int32_t PerformPendingLiveCacheConversion(DbObjId newLiveCache, int32_t clipId, ZelCore* clip);
  int32_t PerformPendingWatchOnlyPPV();
  int32_t FindLiveCacheToConvert(DbObjId* liveCache);
  int32_t AssociateWithLiveCache(DbObjId liveCache);
  int32_t AddFile(int32_t clipId, ZelCore* clip);
  void RecordingStopPending();
  void StopRecording();
  void StopRecordingFromWatchLive();
  int32_t FlushRecording();
  int32_t RemoveUnwrittenLiveFile(int32_t* fileId);
  // The input of the proxy, else the one its GetInputId numbers (0x1D0005
  // when neither): the media manager frees that input's oldest live-cache
  // file that is written, and answers its status.
  int32_t RemoveWrittenLiveFile(int32_t* fileId);
  // report: a TvClipPositions (video/medialink.h), filled by the media
  // manager. Record: of the input whose recording in progress belongs to
  // the proxy; live: of the proxy's input. 0x1D0005 without that input.
  int32_t GetRecordPosition(ZelCore* report);
  int32_t GetLivePosition(ZelCore* report);
  virtual int32_t GetInputId() { return kVideoNoInput; }
  void ReloadTuners(int32_t source);
  void TuneAllToDefaultChannel();
  void EnableInputs();
  void RetuneAllInputs();
  void RetuneInput(TuningData* tuning);
  int32_t GetSignalState();
  int32_t FInputHasVideo();
  int32_t FIsRecording();
  // 1 when the tuner policy would record on the input serving the proxy
  // (it is one of its recording candidates and the policy chooses some
  // input), or when there is no policy; 0 without an input.
  int32_t FInputRecordable();
  void TuneOtherInput(ref<ZelCore>* showing, int32_t* recording);
  // The other input's showing and whether it records; nothing is tuned.
  void GetOtherInputInfo(ref<ZelCore>* showing, int32_t* recording);
  ref<DbChannelListItem> GetPreviousChannel();

  // Playback and output control.
  int32_t QueryPlaySpeed();
  int32_t GetPlaySpeed();  // no lock
  void ChangePlaySpeed(int32_t speed);
  void SetPlaySpeed(int32_t speed);  // no lock
  void PauseOutput();
  void ResumeOutput();
  void StepForward();
  void StepBackward();
  void JumpToStart();
  void JumpToLive();
  void SeekBy(ZelTime interval);
  void SkipBy(ZelTime interval);
  void ShowVideo(int32_t flag);
  // A modal dialog over the serving input (input 0 without one) starts /
  // has ended: on the satellite unit the card's messages and menus for
  // that input go off / come back, the latter only while the input is
  // shown (the card's permissions follow what is on screen). Elsewhere
  // nothing.
  void BeginModal();
  void EndModal();
  void BlankOutput();
  int32_t FVideoShown();
  void ForceBlack();
  void UnforceBlack();
  void SuspendShowing();
  void ResumeShowing();
  int32_t FIsNearLive(int32_t ms);
  int32_t HasOutput();
  int32_t AttachToOutput();
  int32_t GetPosition(TvOutputPosition* out);
  int32_t FIsLive();
  void GetPlayingRecording(DbObjId* out);
  int32_t FPlayingRecordingInProgress();
  ref<DbChannelListItem> GetTunedChannel();
  // The showing on the channel of the input holding the proxy (its
  // what's-on-now record), null without an input or a showing.
  ref<DbShowing> GetInputSource();
  // Whether the input holding the proxy is ready (0 without one).
  int32_t IsInputReady();
  // The showings of the output's what's-on-now record (null without an
  // output) and the time of the picture it shows (0 without one).
  ref<DbShowing> GetCurrentShowing();
  ref<DbShowing> GetCurrentScheduledShowing();
  ZelTime GetShowingTime();
  // The media side's property table (video/videolinks.h); nothing, or 0,
  // without a media manager.
  void SetMediaProperty(int32_t key, int32_t value);
  int32_t GetMediaProperty(int32_t key);
  // The media manager's output values, unchanged: of the output serving
  // the proxy (0 without), then of the output with the proxy's id (6
  // without).
  int32_t GetOutputStatusA();
  int32_t GetAudioMode(int32_t selector);
  int32_t GetOutputStatusB();
  // The sink's last status report of the output with the proxy's id: 0, or
  // 0x90007 without that output (the record is then left alone).
  int32_t GetOutputStatusReport(TvOutputStatusReport* out);
  // Event 81 (audio output mode) to the output with the proxy's id: the
  // media manager's status, 6 without that output.
  int32_t SetAudioMode(int32_t mode, int32_t selector);
  // Event 74 (RF output channel) to that output of the media manager.
  void SetRfChannel(int32_t channel, int32_t output);
  // TvVideoGuts::ReadOnlyTuner.
  int32_t ReadOnlyTuner(DbChannelListItem* channel, int32_t value);
  // Output 0's aspect mode: 1, or 0 for any other value.
  void SetOutputAspect(int32_t mode);
  // The in-stream tags of the output with the proxy's id start over: a
  // preview still on the air is told again. Nothing without that output.
  void ResetTags();
  // The video window of the output with the proxy's id; the media manager
  // answers 0xffff for an empty one.
  int32_t SetVideoWindow(int32_t width, int32_t height);
  // The output with the proxy's id shows the video scaled into rect, moving
  // there over *transition (null: at once); kVideoErrRefused without one.
  int32_t SetVideoRect(const TvVideoRect& rect, const ZelTime* transition);
  // The tag of that kind at the picture the output shows: from the
  // recording it plays, or live from the proxy's input's stream. *out null
  // without a tag manager (status 0) or a tag; 0x90007 without a valid
  // position, or the live position's failure.
  int32_t GetTagAtPosition(int32_t kind, ref<DbLinkTag>* out);
  int32_t PlayRecording(DbObjId recording, ZelTime start, int32_t value, int32_t loop);
  int32_t PlayClip(DbObjId recording, ZelTime clipStart, ZelTime b, ZelTime c, int32_t loop);

  // Fields in order.
  TvVideoGuts* pGutsM;
  int32_t sessionIdM;
  int32_t reasonM;
  EvtPipeElem* pTargetM;
  int32_t fOpenM;

 protected:
  // Without lock: the output serving the proxy, or null.
  OutputState* OutputLocked();
  InputState* InputLocked();
};

class TvVideoWatchProxy : public TvVideoProxy {
 public:
  TvVideoWatchProxy(TvVideoGuts* guts, int32_t sessionType, int32_t outputId, EvtPipeElem* target);
  int32_t GetOutputId() override { return nOutputIdM; }
  void Detach() override;
  ZelTime GetClipStart() const { return clipStartM; }
  void SetClipStart(ZelTime t) { clipStartM = t; }
  // Output request 4 on the output the proxy holds (its id, served or
  // not); nothing without a media manager.
  void RequestOutputMode();

  int32_t nOutputIdM;
  ZelTime clipStartM;
};

class TvVideoRecordingProxy : public TvVideoProxy {
 public:
  TvVideoRecordingProxy(TvVideoGuts* guts, int32_t sessionType, EvtPipeElem* target);
  ~TvVideoRecordingProxy() override;
  int32_t GetFinalClipPosition(ZelCore* out) override;
  void SetFinalClipPosition(ZelCore* positions) override;
  void SetInputId(int32_t id) override { nInputIdM = id; }
  int32_t GetInputId() override { return nInputIdM; }
  int32_t FAcceptsEvents() override { return 0; }
  ZelCore* GetFinalPositions() const { return pFinalPositionM; }

  int32_t nInputIdM;
  ref<ZelCore> pFinalPositionM;
};

class TvVideoLoopsetProxy : public TvVideoProxy {
 public:
  TvVideoLoopsetProxy(TvVideoGuts* guts, EvtPipeElem* target);
  ~TvVideoLoopsetProxy() override;
  int32_t GetOutputId() override { return 0; }
  int32_t FAcceptsEvents() override { return 0; }
  void Detach() override;

  // The proxy's LoopSet (made on first use) loads `loopSet`. No lock.
  ZelStatus LoadLoopSet(const DbObjId& loopSet);
  // The lead-in from `port` into `state`, played on output 0; true when one
  // plays (a loop set loaded, its segments handed to the output).
  bool LeadIn(const ZelArray* promotion, int32_t port, int32_t state);
  // From the state shown to `state` on output 0; nothing for the state shown.
  void GotoState(int32_t state);
  // The clip ids from the current state out to `port` (an empty list stays
  // empty); their count. No lock.
  int32_t FillSegmentList(int32_t port, ZelArray* list);
  // No lock: -1 before a lead-in and after Detach.
  int32_t GetCurrentState();
  // The loop set last loaded (null before). No lock.
  DbObjId GetLoopSetRef();
  int32_t GetAudioPriority();
  void SetAudioPriority(int32_t value);

  ref<ZelCore> pLoopSetM;  // the LoopSet
};

class TvVideoSetupProxy : public TvVideoProxy {
 public:
  using TvVideoProxy::TvVideoProxy;
};

class TvVideoTuneawayProxy : public TvVideoProxy {
 public:
  TvVideoTuneawayProxy(TvVideoGuts* guts, int32_t sessionType, int32_t policyValue, EvtPipeElem* target);
  int32_t GetPolicyValue() const { return nPolicyValueM; }

  int32_t nPolicyValueM;
};

// The factories: a new, registered, unattached proxy; null when no video
// manager is registered.
ref<TvVideoWatchProxy> CreateWatchProxy(int32_t sessionType, int32_t outputId, EvtPipeElem* target);
ref<TvVideoRecordingProxy> CreateRecordingProxy(int32_t sessionType, EvtPipeElem* target);
ref<TvVideoLoopsetProxy> CreateLoopsetProxy(EvtPipeElem* target);
ref<TvVideoSetupProxy> CreateSetupProxy(int32_t sessionType, EvtPipeElem* target);
ref<TvVideoTuneawayProxy> CreateTuneawayProxy(int32_t sessionType, int32_t policyValue, EvtPipeElem* target);
