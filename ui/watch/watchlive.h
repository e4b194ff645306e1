#pragma once
// Live television (context 6): tunes channels from the live cache, switches
// tuners, follows the session's set-up and signal events and goes back to
// the screen the viewer came from.
#include <cstdint>
#include <vector>

#include "ui/framework/uitime.h"
#include "ui/watch/bannercontrol.h"
#include "ui/watch/glimrawidget.h"
#include "ui/watch/osdmessagecontrol.h"
#include "ui/watch/replaycontrol.h"
#include "ui/watch/songtitlewidget.h"
#include "ui/watch/watchvideobase.h"

class DbChannelListItem;
class DbShowing;

// Where going back leads: the main menu with 6 after 3 hours or when the
// viewer came from nowhere, the recordings list from the VCR and playback
// screens, the main menu from program actions and standby.
struct GoBackTarget {
  int32_t id;
  int32_t value;
};
GoBackTarget ChooseGoBackTarget(int32_t fromId, int64_t secondsSinceEntered);

// The satellite no-signal text for the inputs' signal states (1 locked):
// 0x1B0034 input 0, 0x1B0035 a later one alone, 0x1B0036 more than one;
// 0x1B0037 to 0x1B0039 in demo mode; 0 when every input is locked.
RmId ChooseNoSignalText(const std::vector<int32_t>& states, int32_t demoMode);

class WatchLiveContext : public WatchVideoBaseContext {
 public:
  static constexpr int32_t kSessionWatchLive = 2;
  static constexpr int32_t kEntryKeepViewing = 14;
  static constexpr int32_t kEntryIdleTimeout = 1;
  static constexpr int32_t kNearLiveMs = 10000;

  explicit WatchLiveContext(const ContextRow* row);
  ~WatchLiveContext() override;

  ZelStatus Initialize() override;
  int32_t FAllowLiveTvTimeout() override { return 0; }
  // Opens a watch-live session and asks for live play; keys wait for its sub-code 16.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  // Every key is ignored before the visit's first picture.
  void OnRemoteEvent(int32_t subCode, int32_t key, const RemoteInfo* info) override;
  // DOWN switches to the other tuner unless the full banner is up.
  void OnUpDown(int32_t down) override;
  // LEFT goes back where the viewer came from, unless it took the banner away.
  void OnLeftRight(int32_t right) override;
  void OnSelect() override {}
  void OnThumbs(int32_t) override {}
  // Steps from the channel last asked for, so quick presses need not wait.
  void OnSurf(int32_t up) override;
  // The typed number at once, else the previous channel.
  void OnEnter() override;
  // Sub-code 0 lost, 1 locked, the input in byte 4; an input outside the
  // inputs is ignored. Near live a lost input is told to the viewer; the
  // last one to lock again ends the input's modal state.
  void OnSignal(const EvtEvent& event) override;
  // While an input is lost: the lost-signal box, or on a satellite unit the
  // no-signal message five heartbeats on.
  void RefreshSignalMessage();
  // Around a dialog: no message over it, the signal told again after it
  // and the recording's progress renewed on the next heartbeat.
  void OnDialogOpening() override;
  void OnDialogClosed() override;
  // Sub-codes 9, 10, 11, 16, 17 of this screen's session.
  void HandleVideoSessionEvent(const EvtEvent& event) override;
  // A live set-up that failed: the error screen with its status, returning
  // to the main menu.
  void ShowLiveFailed(ZelStatus status);
  void OnHeartbeat() override;
  void OnIdle() override;
  // The video manager's questions go to the conflict handler; a policy
  // decision may send the viewer to the purchases screen.
  void OnEvent73(const EvtEvent& event) override;
  // The periodic viewing report: kind 1 with the showing on the tuned
  // channel and its start plus the play offset (16 bits) while the session
  // has one; else kind 3.
  void GetViewingReport(int32_t* kind, int32_t* showing, int32_t* duration) override;
  // Event 82: the usage log's position record, the play offset within the
  // current showing and the request's word 1.
  void OnEvent82(const EvtEvent& event) override;
  // LIVETV on live television: the error sound on a remote that has a
  // GUIDE key, else what GUIDE does.
  void OnLiveTvKey() override;
  void DumpState(ZelDumper* dumper) override;
  // The banner's tuner switch and a lock change, then the base tasks.
  void DoWidgetTask(int32_t task) override;

  // RECORD: sound 7, then RecordCurrentProgram.
  void OnRecord() override;
  // The program on the air on the tuned channel, through the record dialog;
  // the stop dialog instead when it is being recorded.
  void RecordCurrentProgram();
  // The record dialog; a screen it names is entered with the showing.
  void RunRecordDialogFor(DbChannelListItem* channel, DbShowing* showing, int32_t actionsContext, int32_t fOnNow,
                          int32_t fPause);
  // Asks before the recording on this tuner is stopped.
  void RunStopRecordingDialog();
  DbShowing* GetActionsShowing() const { return pActionsShowingM.get(); }
  int32_t FFromOffer() const { return fFromOfferM; }
  // The program-actions screen's title and information for the showing it
  // was opened for; from a pay-per-view offer marked as one.
  ZelStatus GetActionsTitle(ref<ZelString>* out) override;
  ZelStatus GetFindActionsInfo(ref<ZelCore>* out) override;
  int32_t FResumeSpeed() const { return fResumeSpeedM; }
  void SetAudioOnlyChannel(int32_t flag) { fAudioOnlyChannelM = flag; }

  void ChangeChannel(DbChannelListItem* channel);
  void GoBackWhereYouCameFrom();
  int32_t FVideoStarted() const { return fVideoStartedM; }
  int32_t FChannelChangePending() const { return fChannelChangePendingM; }
  DbChannelListItem* GetSurfChannel() const { return pSurfChannelM.get(); }
  ReplayControl* GetReplayControl() const { return pReplayControlM.get(); }
  BannerControl* GetBanner() const { return pBannerM.get(); }
  GlimraWidget* GetGlimraWidget() const { return pGlimraWidgetM.get(); }
  OsdMessageControl* GetMessageControl() const { return pMessageControlM.get(); }
  OsdMessageControl* GetCardMessageBox() override { return pMessageControlM.get(); }
  LostSignalControl* GetLostSignal() const { return pLostSignalM.get(); }
  const std::vector<int32_t>& GetSignalStates() const { return signalStatesM; }
  int32_t GetFromContext() const { return idFromContextM; }
  int32_t GetReplayRefresh() const { return nReplayRefreshM; }

 protected:
  // Seams a test screen replaces.
  virtual ref<BannerControl> CreateBanner(VxOsdRegion* region);
  virtual ref<OsdMessageControl> CreateMessageBox(VxOsdRegion* region, SvxSongTitleWidget* songTitle);
  // The recording the session plays; the null id for none.
  virtual DbObjId PlayingRecording();
  // The session's input leaves its modal state.
  virtual void EndInputModal();
  virtual int32_t DemoMode();
  virtual void OpenSession();
  virtual int32_t CountInputs();
  virtual int32_t FNearLive();
  virtual ref<DbChannelListItem> TunedChannel();
  // The channel a session event names, read from the channel list (in a
  // retried job); null when it names none or the list has no such channel.
  virtual ref<DbChannelListItem> EventChannel(const EvtEvent& event);
  virtual ref<DbChannelListItem> NeighbourChannel(DbChannelListItem* base, int32_t up);
  virtual void RequestChannel(DbChannelListItem* channel);
  virtual int32_t RotateInput();
  virtual void GoBackTo(const GoBackTarget& target);
  virtual int64_t SecondsSinceEntered();
  // The session's id; -1 without one.
  virtual int32_t SessionId();
  // The recording side's questions.
  virtual int32_t FSetupPhoneDone();
  virtual int32_t FShowsRecordingInProgress();
  virtual int32_t FInputRecordable();
  // The showing on channel at now (in a retried job).
  virtual ZelStatus ShowingOnNow(DbChannelListItem* channel, ref<DbShowing>* out);
  virtual int32_t FScheduledToRecord(DbShowing* showing);
  // The stop dialog's answer: 0 keep recording, 1 stop.
  virtual int32_t AskStopRecording();
  virtual void StopRecording();
  virtual void ShowInfo(RmId title, RmId text);
  virtual void ShowBusy();
  // What the message box bought from the card's offer.
  virtual DbShowing* PurchasedShowing();
  // A usage record along the context manager.
  virtual void PostScreenEvent(const EvtEvent& event);
  // The showing on the channel of the session's input; null without one.
  virtual ref<DbShowing> CurrentShowing();
  // The clock time of the picture shown (now when the output names none).
  virtual ZelTime PictureTime();
  virtual int32_t FRemoteHasGuideKey();
  // The session's in-stream tags start over (a new program's preview tag).
  virtual void ResetTags();
  // Seconds from the showing's start to the picture shown.
  int32_t ShowingOffsetSeconds(DbShowing* showing);
  // The session's speed (0 without one) and a change of it.
  virtual int32_t PlaySpeed();
  virtual void ChangePlaySpeed(int32_t speed);

  void ShowVideoFirstTime();
  // With no channel given, the session's tuned channel.
  void ChannelSettled(DbChannelListItem* channel);
  int32_t FAnyInputLost() const;
  // Tunes the typed number once its entry has timed out.
  void CheckTypedNumber();
  // The banner's program query for channel (null: the tuned one).
  virtual void StartBannerQuery(DbChannelListItem* channel);
  void SwitchTuner(int32_t fromTask);
  // The preview tag's showcase: paused behind the bar, then its promotion.
  void JumpToShowcase();

  int32_t nHeartbeatCountM;
  int32_t idFromContextM;
  int32_t nEntryValueM;
  UiTime tEnteredM;
  ref<BannerControl> pBannerM;
  ref<GlimraWidget> pGlimraWidgetM;
  ref<ReplayControl> pReplayControlM;
  ref<LostSignalControl> pLostSignalM;
  ref<SvxSongTitleWidget> pSongTitleM;
  ref<OsdMessageControl> pMessageControlM;
  ref<DbShowing> pActionsShowingM;
  int32_t fFromOfferM;
  int32_t fRecordedFromDialogM;
  int32_t fAudioOnlyChannelM;
  int32_t fResumeSpeedM;
  int32_t fVideoStartedM;
  int32_t fChannelChangePendingM;
  ref<DbChannelListItem> pEntryChannelM;
  ref<DbChannelListItem> pSurfChannelM;
  int32_t nReplayRefreshM;
  int32_t cInputsM;
  std::vector<int32_t> signalStatesM;
};

// The registry's factory of row 6.
ZelStatus MakeWatchLiveContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
