#pragma once
// The video manager's state records: VideoState holds the proxies attached
// to a record, its what's-on-now record and its logger; InputState is the
// state machine of one tuner input (disabled, idle, caching, recording).
// Every operation REQUIRES the guts lock; the records have none of their own.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "events/evtevent.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zeltable.h"
#include "runtime/zeltime.h"
#include "video/videomanager.h"

class OnNow;
class OutputState;
class TuningData;
class TvVideoGuts;
class TvVideoProxy;
class ZelDumper;
class ZelLogger;

enum InputMode : int32_t {
  kInputDisabled = 0,
  kInputIdle = 1,
  kInputLiveCache = 2,
  kInputRecording = 3,
};
const char* GetInputModeName(int32_t mode);

// Session event codes (EVT_VIDEO_SESSION, word 0's high half).
enum TvSessionCode : int32_t {
  kCodeExclusiveGranted = 0,
  kCodeExclusiveEnded = 1,
  kCodeExclusiveRefused = 2,
  kCodeRecordingGranted = 3,
  kCodeRecordingDropped = 4,
  kCodeRecordingRefused = 5,
  kCodeTuneawayGranted = 6,
  kCodeTuneawayRefused = 8,
  kCodeTuneBegin = 9,
  kCodeTuneEnd = 10,
  kCodeLiveRefused = 11,
  kCodeParentalSet = 12,
  kCodeParentalClear = 13,
  kCodeTuneFailed = 14,
  kCodeRecordingEnded = 15,
  kCodeLiveGrantedAsked = 16,
  kCodeLiveRefusedAsked = 17,
  kCodePlayRecordingStarted = 18,
  kCodePlayRecordingFailed = 19,
  kCodePlayClipStarted = 20,
  kCodePlayClipFailed = 21,
};

class VideoState : public ZelCore {
 public:
  // Make with operator new(size, pool); name is the logger's.
  VideoState(TvVideoGuts* guts, const char* name);
  ~VideoState() override;

  virtual void AssociateProxy(TvVideoProxy* proxy);
  virtual void UnassociateProxy(TvVideoProxy* proxy);
  virtual int32_t FHasProxy(TvVideoProxy* proxy);
  virtual int32_t FIsOnlyProxy(TvVideoProxy* proxy);
  virtual int32_t GetHighestSessionType();
  // Borrowed; null when none.
  virtual TvVideoProxy* GetProxyOfType(int32_t type);
  virtual void Dump(ZelDumper* dumper);
  virtual void UnassociateAllProxies();
  virtual void NotifyProxies(int32_t code, TuningData* tuning, int32_t status);

  void SendToProxies(const EvtEvent& event);
  int32_t GetProxyCount() const { return proxiesM.Count(); }
  int32_t FHasProxies() const { return proxiesM.Count() >= 1; }
  int32_t FHasProxyOfType(int32_t type) { return GetProxyOfType(type) != nullptr; }
  OnNow* GetOnNow() const { return pOnNowM; }
  TvVideoGuts* GetGuts() const { return pGutsM; }
  ZelLogger* GetLogger() const { return pLoggerM; }
  // The proxies in table order (counted).
  void ListProxies(ZelCoreArray* out);

  // Fields in order.
  TvVideoGuts* pGutsM;
  ZelTable proxiesM;
  ref<OnNow> pOnNowM;
  ref<ZelLogger> pLoggerM;
};

class InputState : public VideoState {
 public:
  InputState(TvVideoGuts* guts, int32_t inputId);
  ~InputState() override;

  void AssociateProxy(TvVideoProxy* proxy) override;
  void UnassociateProxy(TvVideoProxy* proxy) override;
  int32_t FHasProxy(TvVideoProxy* proxy) override;
  TvVideoProxy* GetProxyOfType(int32_t type) override;
  void Dump(ZelDumper* dumper) override;
  virtual int32_t FCanCapture() { return 1; }
  virtual int32_t FHasVideo() { return GetSignalState() == 1; }
  virtual int32_t FHasAudio() { return 1; }
  virtual int32_t GetSignalState();
  // Whether the input can serve a card exchange or a purchased showing: it
  // has a signal.
  virtual int32_t FIsReady() { return GetSignalState() == 1; }
  virtual void OnShowStart() {}
  virtual void OnShowStop() {}
  virtual void OnShowStartDefault() {}
  virtual int32_t Heartbeat();
  virtual void Retune(TuningData*, int32_t) {}
  virtual void OnTuneBegin() {}
  virtual void OnTuneEnd() {}

  // State changes.
  void EnableTuner();
  void DisableTuner();
  void IdleTuner();
  void StartCaching(TvVideoProxy* proxy, TuningData* tuning, int32_t mode);
  // files: stream file ids.
  int32_t StartRecording(const ZelArray& files, int32_t quality);
  int32_t StartRecordingConvertCache(int32_t streamFileId, DbObjId newLiveCache);
  void AttachProxyForOutput(TvVideoProxy* proxy, int32_t mode);

  // Pending recording and exclusive holder.
  void SetPendingRecording(TvVideoProxy* proxy, TuningData* tuning, DbObjId recording);
  void CancelPendingRecording();
  void AttachExclusive(TvVideoProxy* proxy);
  void ReleaseExclusive();
  int32_t GetExclusiveType();

  // Tuning steps.
  void BeginTune(TvVideoProxy* proxy, TuningData* tuning, OutputState* output, int32_t mode);
  void Tune(TuningData* tuning, int32_t wait);
  // On the guts' thread: 1 while the grab of that sequence still waits
  // there; the grab itself, its look-up already run.
  int32_t FGrabDeferred(int32_t sequence) const { return fGrabDeferredM && nDeferredSequenceM == sequence; }
  ZelCore* GetDeferredLookUp() const { return pDeferredLookUpM.get(); }
  void RunDeferredGrab();
  // A later grab, a new tuning or idling replaces a grab still waiting.
  void DropDeferredGrab();
  void TuneComplete();
  // The tune-done step UpdateCurrentChannel runs first.
  void TuneDone();
  void ChannelChangeAndStartRecording(TvVideoProxy* proxy, TuningData* tuning, int32_t quality,
                                      const ZelArray& files, DbObjId recording);
  void SwitchRecording(TvVideoProxy* proxy, TuningData* tuning, int32_t quality, const ZelArray& files,
                       DbObjId recording);
  void StopRecordingAndCache(TuningData* tuning);

  // Queries.
  int32_t FIsTunedTo(TuningData* tuning);
  int32_t FUserActive();
  int32_t FIsFocus();
  void PostSignalState();
  void NoteUserActivity(const ZelTime* time);
  void NoteShown();
  // channels: a DbChannelList, or null.
  void CheckChannelStale(ZelCore* channels);
  void ReevaluateIdle();
  void FlushRecording();
  int32_t RemoveUnwrittenLiveFile(int32_t* fileId);
  DbObjId GetCurrentRecordingId() const;

  // Accessors.
  int32_t GetInputId() const { return inputIdM; }
  int32_t GetState() const { return recordingStateM; }
  void SetState(int32_t state) { recordingStateM = state; }
  TuningData* GetTuningData() const { return tuningDataM; }
  // Drops a grab still waiting on the guts' thread.
  void SetTuningData(TuningData* tuning);
  DbObjId GetLiveCacheId() const { return idLiveCacheM; }
  void SetLiveCacheId(DbObjId id) { idLiveCacheM = id; }
  TvVideoProxy* GetRecordingProxy() const;
  DbObjId GetRecordingId() const { return idRecordingInProgressId; }
  TvVideoProxy* GetPendingProxy() const;
  TuningData* GetPendingTuningData() const { return pendingTuningDataM; }
  DbObjId GetPendingId() const { return idRecordingPendingId; }
  int32_t GetTakeOverMark() const { return fTakeOverM; }
  void SetTakeOverMark(int32_t mark) { fTakeOverM = mark; }
  TvVideoProxy* GetExclusiveHolder() const;
  TvVideoProxy* GetMaintainCacheProxy() const;
  int32_t GetPausedFlag() const { return fPausedM; }
  void SetPausedFlag(int32_t flag) { fPausedM = flag; }
  void SetInputCheck(TvInputCheckFn fn) { pInputCheckM = fn; }
  TvInputCheckFn GetInputCheck() const { return pInputCheckM; }
  ZelTime GetUserActivityTime() const { return userActivityM; }
  int32_t GetTuneSequence() const { return nTuneSequenceM; }
  void SetTuneSequence(int32_t n) { nTuneSequenceM = n; }
  int32_t GetHeartbeatCount() const { return nHeartbeatCountM; }
  int32_t GetGrabStatus() const { return nGrabStatusM; }
  void SetReevaluationStamp(uint64_t stamp) { nReevaluateStampM = stamp; }

  // Fields in order.
  int32_t inputIdM;
  ref<TuningData> tuningDataM;
  int32_t recordingStateM;
  DbObjId idLiveCacheM;
  ref<ZelCore> recordingInProgressProxyM;
  DbObjId idRecordingInProgressId;
  int32_t fRecordingStopPendingM;
  ref<ZelCore> recordingPendingProxyM;
  ref<TuningData> pendingTuningDataM;
  DbObjId idRecordingPendingId;
  int32_t fTakeOverM;
  ref<ZelCore> exclusiveHolderM;
  ref<ZelCore> maintainCacheM;
  uint64_t nReevaluateStampM;
  int32_t fPausedM;
  TvInputCheckFn pInputCheckM;
  ZelTime userActivityM;
  int32_t nTuneSequenceM;
  int32_t nHeartbeatCountM;
  int32_t nGrabStatusM;
  // A viewer's grab handed to the guts' thread: its sequence, wait flag
  // and look-up. Its status reaches the proxies from there.
  int32_t fGrabDeferredM;
  int32_t nDeferredSequenceM;
  int32_t nDeferredWaitM;
  ref<ZelCore> pDeferredLookUpM;

 private:
  OutputState* ChooseOutput(TvVideoProxy* proxy);
  // Grab for a recording variant; 0 when the grab could not even start.
  int32_t GrabForRecording(TvVideoProxy* proxy, TuningData* tuning, int32_t quality, int32_t record,
                           int32_t capture);
  void FinishRecordingProxy(TuningData* tuning, int32_t status, ZelCore* positions);
};
