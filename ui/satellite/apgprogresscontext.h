#pragma once
// The screen the viewer sees while the satellite guide boots: a meter that
// follows the guide manager's reports, a percentage line and, after THUMBS
// UP, a diagnostic line. It leaves by itself when the guide manager reports
// the end (to live TV or the next set-up step) or an error (to the
// satellite connection error page). Context 87.
#include <cstdint>

#include "events/evtevent.h"
#include "ui/setup/setupbasecontext.h"

class CamMsg;
class MeterControl;
class TextControl;

// Texts and pictures.
constexpr uint32_t kRmApgProgressSetupLine = 0x22008e;  // "%s": the percentage, entry value 0
constexpr uint32_t kRmApgProgressLine = 0x22008f;       // "%s": the percentage, other entries
constexpr uint32_t kRmApgProgressPercent = 0x220090;    // "%s%d": padding, value
constexpr uint32_t kRmApgProgressBodyReboot = 0x220091;
constexpr uint32_t kRmApgProgressBody = 0x220092;
constexpr uint32_t kRmApgProgressTitle = 0x220093;
constexpr uint32_t kRmApgProgressDelay = 0x260014;

ZelStatus MakeApgProgressContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

class ApgProgressContext : public SetupBaseContext {
 public:
  static constexpr int32_t kContextId = 87;
  static constexpr int32_t kEntryReboot = 46;
  static constexpr int32_t kMaxStateCode = 6;
  // The start percentage of each guide manager state (its share runs to
  // the next entry's).
  static const uint32_t kApgProgressPercent[8];

  // REQUIRES: made by operator new (size, pool).
  explicit ApgProgressContext(const ContextRow* row);
  ~ApgProgressContext() override;
  static ZelStatus Create(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

  ZelStatus Initialize() override;
  int32_t FAllowStandby() override { return 0; }
  int32_t FAllowLiveTvTimeout() override { return 0; }
  int32_t FAllowScreensaver() override { return 0; }
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnLeftRight(int32_t right) override;
  void OnMainMenuKey() override;
  void OnStelvixKey() override;
  void OnNowShowingKey() override { PlayBonk(); }
  void OnLiveTvKey() override { PlayBonk(); }
  void OnGuideKey() override { PlayBonk(); }
  void OnThumbs(int32_t up) override;
  void OnApgStatusFilter(const EvtEvent& event) override;
  void OnHeartbeat() override;
  void UpdateData() override;
  void DisplayEverything(int32_t clear, int32_t leaveControls, int32_t slideIn) override;
  void DumpState(ZelDumper* dumper) override;
  // A card message: a signal report updates the lock flag; every message
  // then has the base's handling. 1 when either consumed it.
  int32_t OnCamMessage(CamMsg* message) override;

  // The meter's percentage for a progress report (bytes 4..27 of sub-code
  // 1) with the statistics (bytes 4..27 of sub-code 2) at meter value
  // shown: unsigned and truncating. *maxCount keeps the largest first
  // statistics counter; a state code past the table leaves the meter.
  static uint32_t ComputePercent(const uint8_t progress[24], const uint8_t stats[24], uint32_t shown,
                                 uint32_t* maxCount);
  uint32_t ComputePercent();
  void FormatDebugText();
  void UpdateStatusText();
  void ShowBootFailure();
  void ShowNetworkFailure();

  // Fields in order, after the base's.
  ref<TextControl> pTitleCtrlM;
  ref<TextControl> pStatusCtrlM;
  ref<TextControl> pDebugCtrlM;
  ref<TextControl> pBodyCtrlM;
  ref<MeterControl> pMeterM;
  int32_t nApgStateM;
  int32_t nHeartbeatsM;
  int32_t fTunerLockM;
  int32_t fDebugM;
  int32_t fCleanupSentM;
  int32_t nDelayM;
  int32_t fPendingM;
  uint32_t nMaxCountM;
  int32_t nEntryValueM;
  uint8_t progressM[24];
  uint8_t statsM[24];
  int32_t nPercentM;

 protected:
  // Where the screen goes and what it asks; seams for tests.
  virtual int32_t CurrentMenuItem();
  virtual void GotoMenuItem(int32_t item);
  virtual void ResetAndGoto(int32_t rootItem, int32_t context);
  virtual void PopBack();
  virtual int32_t FSetupComplete();
  virtual void MarkSetupComplete();
  virtual void PostControl(uint16_t subCode);
  virtual void AskSignalStrength();
  virtual void Pause();

 private:
  void Finish();
  void Progress(const EvtEvent& event);
  void FailTo(int32_t atSetup183, int32_t atSetup207, int32_t otherwise);
  uint32_t MeterValue() const;
  void SetMeter(uint32_t value);
};
