#pragma once
// The signal meter (context 76): holds every tuner of the box through a
// setup session, tunes them all to the chosen satellite transponder and
// asks the access card for each tuner's strength and lock in turn, showing
// per tuner a bar, the current and best value and a lock sign. The dish
// pointing angles of the viewer's area stand above the meters. While it
// holds the tuners a booting satellite guide stays paused.
#include <cstdint>

#include "events/evtevent.h"
#include "runtime/zelarray.h"
#include "runtime/zelstring.h"
#include "ui/setup/setupbasecontext.h"

class CamMsg;
class EvtPipeElem;
class MeterControl;
class OptionsControl;
class TextControl;
class TvVideoSetupProxy;

class SetupSignalStrength : public SetupBaseContext {
 public:
  static constexpr int32_t kContextId = 76;
  static constexpr int32_t kIdleSeconds = 3600;
  // The hidden sequence (action 0) that lets digits choose the tuner.
  static const char16_t kDigitSequence[];

  explicit SetupSignalStrength(const ContextRow* row);
  ~SetupSignalStrength() override;
  static ZelStatus Create(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  // Releases the tuners and lets a paused guide acquisition go on.
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  void OnThumbs(int32_t) override {}
  void OnNumber(int32_t digit) override;
  // A guide progress report in its first state lets the screen ask for the
  // tuners; any report other than progress stops it.
  void OnApgStatusFilter(const EvtEvent& event) override;
  // The card query every fourth beat while the tuners are held.
  void OnHeartbeat() override;
  int32_t OnBackDoor(int32_t action) override;
  // The setup session's grants, losses, refusal and end of tuning.
  void HandleVideoSessionEvent(const EvtEvent& event) override;
  // A conflict event of the video manager, for the screen's conflict handler.
  void OnEvent73(const EvtEvent& event) override;
  void UpdateData() override {}
  void DisplayEverything(int32_t clear, int32_t keep, int32_t slideIn) override;
  void DumpState(ZelDumper* dumper) override;

  // A card message: a signal report is consumed (1) and shown while
  // reports are accepted and the tuner it names is held; every message
  // then has the base's handling.
  int32_t OnCamMessage(CamMsg* message) override;

  // For the dump and the tests.
  TvVideoSetupProxy* GetProxy() const { return pProxyM.get(); }
  OptionsControl* GetOptions() const { return pOptionsM.get(); }
  TextControl* GetInfo() const { return pInfoCtrlM.get(); }
  TextControl* GetNote() const { return pNoteCtrlM.get(); }
  TextControl* GetLine(int32_t tuner) const;
  TextControl* GetPeakText(int32_t tuner) const;
  TextControl* GetValueText(int32_t tuner) const;
  MeterControl* GetMeter(int32_t tuner) const;
  const ZelString* GetSatChoices() const { return satChoicesM.get(); }
  const ZelString* GetTpChoices() const { return tpChoicesM.get(); }
  int32_t GetPeak(int32_t tuner) const;
  int32_t GetLock(int32_t tuner) const;
  // The meter highlighted (its tone follows the value), or -1.
  int32_t GetLoudMeter() const { return iLoudMeterM; }
  int32_t FHeld() const { return fHeldM; }
  int32_t FMaySelect() const { return fMaySelectM; }
  int32_t FAcceptSignal() const { return fAcceptSignalM; }
  int32_t FPausedGuide() const { return fPausedGuideM; }
  int32_t GetTunerCount() const { return nTunersM; }
  int32_t GetOnlyTuner() const { return iOnlyTunerM; }
  int32_t GetSatRow() const { return iSatRowM; }
  int32_t GetTpRow() const { return iTpRowM; }
  int32_t GetDoneRow() const { return iDoneRowM; }
  int32_t GetQueryCount() const { return nQueryM; }
  // The satellite value (0 when none) and transponder (1 when none) chosen.
  int32_t SatelliteValue() const;
  int32_t TransponderValue() const;

 protected:
  // Where the setup session's events go: the context manager.
  virtual EvtPipeElem* SessionTarget();
  // Keeps the meter's tone loaded (1) while the tuners are held, or lets it go.
  virtual void HoldTone(int32_t on);

 private:
  NavigationMgr* Navigation() const;
  void GoNext();
  void GoBack();
  void SelectTunerInput();
  void BuildMeterScreen();
  void BuildTunerRows();
  void ShowSignal(int32_t strength, int32_t locked, int32_t tuner);
  void DrawMeterFrames();
  void FillSatelliteRow(int32_t current);
  void FillTransponderRow(int32_t satellite, int32_t current);
  void ResetTunerRows();
  void FitNote();
  void TuneTuners();
  void DrawBackground();
  // The starting satellite and transponder from the channel shown.
  void StartingChoice(int32_t* satellite, int32_t* transponder);
  ref<ZelString> SatelliteName() const;
  ref<ZelString> Degree() const;
  int32_t RowY(int32_t tuner) const;
  int32_t FRowsBuilt() const { return lineCtrlsM.Count() == nTunersM && nTunersM > 0; }
  int32_t FLinesOf(int32_t tuner) const { return iOnlyTunerM == -1 || iOnlyTunerM == tuner; }
  void Clear(int32_t x, int32_t y, int32_t width, int32_t height);

  // Fields in order, after the base's.
  ref<TextControl> pInfoCtrlM;
  ref<TextControl> pNoteCtrlM;
  ZelCoreArray lineCtrlsM;
  ZelCoreArray peakCtrlsM;
  ZelCoreArray valueCtrlsM;
  ZelCoreArray meterCtrlsM;
  ref<OptionsControl> pOptionsM;
  ref<ZelString> satChoicesM;
  ref<ZelString> tpChoicesM;
  ZelArray peaksM;
  int32_t nTickM;
  ZelArray locksM;
  int32_t fAcceptSignalM;
  int32_t fPausedGuideM;
  int32_t fMaySelectM;
  int32_t fMultiSatM;
  int32_t iSatRowM;
  int32_t iTpRowM;
  int32_t iDoneRowM;
  int32_t nQueryM;
  ref<TvVideoSetupProxy> pProxyM;
  int32_t fHeldM;
  int32_t nTunersM;
  int32_t nGrantedM;
  int32_t fDigitsM;
  int32_t iOnlyTunerM;
  int32_t nDishTypeM;
  int32_t iLoudMeterM;
};

ZelStatus MakeSetupSignalStrength(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
