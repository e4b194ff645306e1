#pragma once
// The dish auto-configuration screen (context 84): holds every tuner, keeps
// the guide acquisition stopped, asks the access card to probe the dish
// wiring on each tuner, shows its progress and judges the wiring it found
// against "/SatConfig". Opened from the satellite settings menu (argument
// 39) it probes without a port limit and stores what it found.
#include <cstdint>

#include "runtime/zelstring.h"
#include "ui/satellite/stelvixutils.h"
#include "ui/setup/setupbasecontext.h"

class AutoConfigureResultsReport;
class Cam;
class CamMsg;
class ListControl;
class TextControl;
class TvVideoSetupProxy;

class SetupAutoConfig : public SetupBaseContext {
 public:
  static constexpr int32_t kContextId = 84;
  static constexpr int32_t kModeMenu = 39;
  // The card names its inputs by one bit of the command word.
  static constexpr int32_t kMaxTuners = 2;
  static constexpr int32_t kNoResult = 999;
  enum : uint8_t { eRunning = 0, eFailed = 1, eFinished = 2 };

  struct SatelliteDetection {
    int32_t networkId;
    int32_t found;
    int32_t matchB;
    int32_t matchA;
  };
  struct TunerDetection {
    int32_t tuner;
    int32_t satelliteCount;
    SatelliteDetection satellites[kMaxDishSatellites];
  };

  // REQUIRES: made by operator new (size, pool).
  explicit SetupAutoConfig(const ContextRow* row);
  ~SetupAutoConfig() override;
  static ZelStatus Create(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnLeftRight(int32_t right) override;
  void OnMainMenuKey() override;
  void OnStelvixKey() override;
  void OnNowShowingKey() override;
  void OnLiveTvKey() override;
  void OnGuideKey() override;
  void OnSelect() override;
  void OnHeartbeat() override;
  // Grants and refusals of the screen's own tuner session.
  void HandleVideoSessionEvent(const EvtEvent& event) override;
  void UpdateData() override;
  void DisplayEverything(int32_t clear, int32_t keep, int32_t slideIn) override;
  void DumpState(ZelDumper* dumper) override;

  // A card message for the screen: a results message (0x010C) of a tuner
  // the screen holds is judged; every message then has the base's
  // handling. 1 when either consumed it.
  int32_t OnCamMessage(CamMsg* message) override;
  // The failure summary the error page shows.
  ref<ZelString> BuildFailureSummary();

  uint8_t GetRunState() const { return tyRunStateM; }
  int32_t GetMode() const { return modeM; }
  int32_t GetTunerCount() const { return nTunersM; }
  int32_t GetResult(int32_t i) const { return i >= 0 && i <= nTunersM ? resultsM[i] : kNoResult; }
  const TunerDetection* GetDetection(int32_t tuner) const;
  ListControl* GetTunerLines(int32_t tuner) const;
  ListControl* GetTunerResults(int32_t tuner) const;
  const ZelString* GetInfoText() const;
  const ZelString* GetSwitchText() const;
  const ZelString* GetHintText() const;
  const ZelString* GetOutcomeText() const;
  int32_t FShowSwitch() const { return fShowSwitchM; }

 protected:
  // ProcessAutoConfigureResults for the screen.
  virtual int32_t ReadResults(const AutoConfigureResultsReport* message, int32_t save, uint8_t* kind, int32_t* count,
                              const uint8_t** entries, int32_t* added, ZelStatus* saveStatus);

 private:
  void AcquireTuners();
  void StartAutoConfigure();
  void UpdateProgressText(int32_t percent);
  void AnimateSearch();
  int32_t ProcessTunerResults(AutoConfigureResultsReport* message, int32_t* added, int32_t tuner);
  // The results message of a held tuner judged; 1 when it was one.
  int32_t JudgeResults(CamMsg* message);
  void FinishResults(AutoConfigureResultsReport* message, int32_t* added);
  // One progress poll of every tuner; 0 when an exchange failed.
  int32_t Polling(Cam* card);
  void Refused();
  NavigationMgr* Navigation() const;
  ref<ZelString> SatelliteLabel(int32_t networkId);
  ref<ZelString> MultiswitchText(uint8_t kind);
  void SetText(TextControl* control, RmId id);
  void DrawPicture(uint32_t id);
  void ReleaseDetection();

  // Fields in order, after the base's.
  ref<TextControl> pInfoCtrlM;
  ref<TextControl> pSwitchCtrlM;
  ref<TextControl> pHintCtrlM;
  ref<TextControl> pOutcomeCtrlM;
  ref<ListControl> tunerLinesM[kMaxTuners];
  ref<ListControl> tunerResultsM[kMaxTuners];
  uint8_t tyRunStateM;
  int32_t nTickM;
  int32_t nAnimPhaseM;
  int32_t fStartedM;
  int32_t fShowSwitchM;
  int32_t modeM;
  ref<TvVideoSetupProxy> pProxyM;
  int32_t fRunningM;
  int32_t nTunersM;
  int32_t nGrantedM;
  int32_t resultsM[kMaxTuners + 1];
  int32_t progressM[kMaxTuners];
  TunerDetection* pDetectionM;
  ref<AutoConfigureResultsReport> pFirstResultsM;
};

ZelStatus MakeSetupAutoConfig(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
