#pragma once
// Saving a recording to a VCR (context 118): plays the recording full
// screen while a VCR on the box's output records it. A key that would leave
// first shows the VCR-saving picture; the same kind of key within 15 s asks,
// pausing playback and the VCR. Where the box's IR blaster drives the VCR,
// it pauses (20), stops (21) and switches it off (14).
#include <cstdint>
#include <string>

#include "ui/watch/replaycontrol.h"
#include "ui/watch/vcrsavingwidget.h"
#include "ui/watch/watchvideobase.h"

class DbRecording;
class DbShowing;
class KeluIrBlaster;

// The leave dialog's text: the resource format with the recording's title and
// the time left when its conversions are exactly "%s" twice, else the two
// texts on lines of their own (the resource file comes from the service).
std::string LeaveDialogText(const char* format, const char* title, const char* left);

class SaveToVcrVideoContext : public WatchVideoBaseContext {
 public:
  static constexpr int32_t kSessionPlayRecording = 3;
  static constexpr int32_t kEntryFromStart = 2;
  static constexpr RmId kVcrControlResource = 0x1F0013;
  static constexpr int32_t kVcrPause = 20;
  static constexpr int32_t kVcrStop = 21;
  static constexpr int32_t kVcrPowerOff = 14;
  static constexpr int32_t kWarningMs = 15000;
  static constexpr int32_t kDialogSeconds = 60;

  explicit SaveToVcrVideoContext(const ContextRow* row);
  ~SaveToVcrVideoContext() override;

  ZelStatus Initialize() override;
  // Plays the recording the save-to-VCR menu left, from its bookmark or,
  // with value 2, from the start.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  // The bookmark follows the save state (3 saves, 2 clears).
  void Exit(ContextArgs* args) override;
  // PAUSE and CATCHUP do nothing while saving.
  void OnRemoteEvent(int32_t subCode, int32_t key, const RemoteInfo* info) override;
  // The leaving keys ask ConfirmLeave first; LEFT and RIGHT go to the list.
  void OnMainMenuKey() override;
  void OnNowShowingKey() override;
  void OnStelvixKey() override;
  void OnLiveTvKey() override;
  void OnGuideKey() override;
  void OnLeftRight(int32_t right) override;
  void OnClear() override;
  // What the standby key asks before it leaves.
  int32_t FAllowStandby() override { return ConfirmLeave(); }
  void OnHeartbeat() override;
  // Sub-codes 18 (playing) and 19 (failed) of this screen's session.
  void HandleVideoSessionEvent(const EvtEvent& event) override;
  // Code 2, the end of the recording: the VCR stops, the list.
  void OnPlayEvent(int32_t code) override;
  // Type 73, code 11: the video conflict handler decides.
  void OnEvent73(const EvtEvent& event) override;
  void DumpState(ZelDumper* dumper) override;

  // True when the viewer may leave: a first key warns (false), a second
  // within 15 s asks.
  int32_t ConfirmLeave();
  void SetSaveState(int32_t value) { nSaveStateM = value; }
  int32_t GetSaveState() const { return nSaveStateM; }
  int32_t FVcrControl() const { return fVcrControlM; }
  int32_t GetWarningMs() const { return nWarningMsM; }
  VCRSavingWidget* GetSavingWidget() const { return pVcrSavingWidgetM.get(); }
  ReplayControl* GetReplayControl() const { return pReplayCtrlM.get(); }

 protected:
  // Seams a test screen replaces.
  virtual void CreateSession();
  virtual void StartPlayback(DbRecording* recording, int64_t startNs);
  virtual int64_t BookmarkNs(DbRecording* recording);
  // The pair the save-to-VCR menu left.
  virtual void TakeRecording();
  // The VCR's IR code number when the box drives the VCR, else 0.
  // Whether the box drives the VCR (resource 0x1F0013 and a VCR IR code
  // number above 0); the blaster is set up for that code.
  virtual int32_t SetupVcrControl();
  virtual void VcrCommand(int32_t command);
  virtual void SetPlaySpeed(int32_t speed);
  // Nanoseconds left to the end of the recording; 0 when unknown.
  virtual int64_t RemainingNs();
  // The dialog over the recording's title and the time left: the choice,
  // -1 on a time-out.
  virtual int32_t RunLeaveDialog();
  virtual void ShowPlayError(ZelStatus status);
  virtual int32_t FHasConflictHandler();
  // The video conflict handler's answer to a policy event.
  virtual int32_t ConflictDecision(const EvtEvent& event);
  virtual void WaitForPicture();
  // The bar reads the recording's showing in a retried job.
  virtual void GiveBarRecording(DbRecording* recording);
  virtual int32_t SessionId();
  virtual int64_t NowUs();

  void StopVcr();

  int32_t fVcrControlM;
  int64_t tWarningM;  // microseconds
  int32_t nWarningMsM;
  int32_t fFromStartM;
  int32_t nSaveStateM;
  int64_t tLastHeartbeatM;  // microseconds
  ref<VCRSavingWidget> pVcrSavingWidgetM;
  ref<ReplayControl> pReplayCtrlM;
  ref<DbRecording> pRecordingM;
  ref<DbShowing> pShowingM;
  ref<KeluIrBlaster> pIrBlasterM;
};

// The registry's factory of row 118.
ZelStatus MakeSaveToVcrVideoContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
