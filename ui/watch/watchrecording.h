#pragma once
// Recording playback (context 121): plays the recording another screen
// chose, from its bookmark, keeps the resume point when the viewer leaves,
// adds the watched time and offers to delete a finished recording watched
// to its end.
#include <cstdint>

#include "ui/framework/uitime.h"
#include "ui/watch/bannercontrol.h"
#include "ui/watch/glimrawidget.h"
#include "ui/watch/osdmessagecontrol.h"
#include "ui/watch/replaycontrol.h"
#include "ui/watch/watchvideobase.h"

class DbRecording;
class DbShowing;

// Whether RemapContextId forces the bookmark and skips the delete offer
// for the next screen: program actions (12, 107), clips (113), a package
// (5) or the showcase (4).
int32_t FKeepsPlaybackFor(int32_t nextId);

// The error screen's detail line for a playback that failed with status:
// words a viewer can read (the log keeps the status's name).
const char* PlayErrorDetail(ZelStatus status);

class WatchRecordingContext : public WatchVideoBaseContext {
 public:
  static constexpr int32_t kSessionPlayRecording = 3;
  static constexpr int32_t kEntryResume = 14;
  static constexpr RmId kDeleteThresholdResource = 0x18003C;
  static constexpr RmId kDeleteTimeoutResource = 0x18003D;
  static constexpr int32_t kDeleteReason = 12;
  static constexpr int32_t kErrorPlay = 0x9000A;

  explicit WatchRecordingContext(const ContextRow* row);
  ~WatchRecordingContext() override;

  ZelStatus Initialize() override;
  // The idle time-out never leaves a recording.
  int32_t FAllowLiveTvTimeout() override { return 0; }
  OsdMessageControl* GetCardMessageBox() override { return pMessageControlM.get(); }
  // Takes the program the previous screen left (or re-reads it with value
  // 14) and starts playback from the bookmark.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  // Adds the watched seconds and hides the widgets.
  void Exit(ContextArgs* args) override;
  // The bookmark and the delete offer before the viewer leaves; answers
  // the screen actually entered.
  int32_t RemapContextId(int32_t nextId) override;
  // Keys wait for the first picture; THUMBS on a satellite unit without its
  // phone step goes to phone setup.
  void OnRemoteEvent(int32_t subCode, int32_t key, const RemoteInfo* info) override;
  void OnUpDown(int32_t) override {}
  void OnLeftRight(int32_t right) override;
  void OnSelect() override {}
  void OnThumbs(int32_t) override {}
  // Code 2, the end of the recording: back where the viewer came from.
  void OnPlayEvent(int32_t code) override;
  void OnHeartbeat() override;
  void OnIdle() override;
  // Sub-codes 18 (first picture) and 19 (failed) of this screen's session.
  void HandleVideoSessionEvent(const EvtEvent& event) override;
  // Type 73, code 11: the video conflict handler decides.
  void OnEvent73(const EvtEvent& event) override;
  // Type 82: the play offset within the showing.
  void OnEvent82(const EvtEvent& event) override;
  // Kind 2 with the showing and its start plus the 16-bit play offset while
  // a recording plays; else kind 3.
  void GetViewingReport(int32_t* kind, int32_t* showing, int32_t* duration) override;
  void DoWidgetTask(int32_t task) override;
  // 0x200CB while the showing handed to program actions is on the air, else 0x200C9.
  ZelStatus GetActionsTitle(ref<ZelString>* out) override;
  // Inside the caller's job: the information for the showing offered.
  ZelStatus GetFindActionsInfo(ref<ZelCore>* out) override;
  void DumpState(ZelDumper* dumper) override;

  // Answers whether the recording was deleted.
  int32_t RunDeleteNowDialog();
  void GoBackWhereYouCameFrom();

  DbRecording* GetCachedRecording() const { return pCachedRecordingM.get(); }
  int32_t GetFromContext() const { return idFromContextM; }
  int32_t FVideoStarted() const { return fVideoStartedM; }
  int32_t FVisitedActions() const { return fVisitedActionsM; }
  int32_t GetPlayedMs() const { return nPlayedMsM; }
  ReplayControl* GetReplayControl() const { return pReplayControlM.get(); }
  BannerControl* GetBanner() const { return pBannerM.get(); }
  GlimraWidget* GetGlimraWidget() const { return pGlimraWidgetM.get(); }

 protected:
  // Seams a test screen replaces.
  virtual void OpenSession();
  virtual ZelStatus StartPlayback(const DbObjId& recording, int64_t startNs);
  virtual int64_t BookmarkNs(DbRecording* recording);
  // Re-reads the recording by its reference in a retried job; a deleted
  // one is not found.
  virtual ZelStatus RefetchRecording(ref<DbRecording>* inOut);
  // The pair the previous screen left in the interface's globals.
  virtual void TakeCachedProgram();
  virtual int32_t IntegerResource(RmId id);
  virtual int32_t PlaySpeed();
  virtual void SetPlaySpeed(int32_t speed);
  // The trick-play bar's pause flag.
  virtual int32_t FPausedByKey();
  virtual int32_t RunDeleteDialog(DbRecording* recording);
  virtual ZelStatus DeleteRecordingNow(DbRecording* recording);
  virtual void AddWatchedSeconds(DbRecording* recording, int32_t seconds);
  // The error screen with the status, returning to the recordings list.
  virtual void ShowPlayError(ZelStatus status);
  // The video conflict handler's answer to a policy event; -1 none.
  virtual int32_t ConflictDecision(const EvtEvent& event);
  virtual void PostScreenEvent(const EvtEvent& event);
  virtual int32_t FNavigationScreen(int32_t id);
  virtual void PopNavigation(int32_t go);
  // A satellite unit whose guided setup has not done its phone step.
  virtual int32_t FNeedsPhoneSetup();
  virtual int32_t SessionId();
  virtual int32_t FSessionHasInput();
  virtual int64_t HeartbeatNowUs();
  // The banner and the preview tag read the recording, its showing and program.
  virtual void FillWidgets();
  // The banner after the first picture; withInfo shows the programme too.
  virtual void ShowBannerFirstTime(int32_t withInfo);

  ZelStatus SetupWatchCached();
  void ReportPlayError(ZelStatus status);
  void ShowVideoFirstTime();
  int32_t FPausedByViewer();
  // Seconds of the play offset within the cached showing.
  int32_t ShowingOffsetSeconds();

  int32_t fVisitedActionsM;
  int32_t idFromContextM;
  int32_t nEntryValueM;
  ref<DbRecording> pCachedRecordingM;
  ref<DbShowing> pCachedShowingM;
  ref<BannerControl> pBannerM;
  ref<ReplayControl> pReplayControlM;
  ref<OsdMessageControl> pMessageControlM;
  ref<GlimraWidget> pGlimraWidgetM;
  int64_t tLastHeartbeatM;  // microseconds
  int32_t fVideoStartedM;
  int32_t nPlayedMsM;
  ref<DbShowing> pActionsShowingM;
  int32_t fDeletedM;  // the delete offer deleted the recording during this leave
};

// The registry's factory of row 121.
ZelStatus MakeWatchRecordingContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
