#pragma once
// The interface process's own record: its modes and switches, the hidden
// maintenance mode, the debug level and the interstitial timer, read by the
// screens through the small functions below. One per process, held by the
// thread group from Init until the stop takes it out.
#include <cstdint>

#include "graphics/resourcemanager.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

class DbRecording;
class SetupDialOptions;
class DbShowing;
class ZelMempool;

class VismoraGlobals : public ZelCore {
 public:
  static constexpr int32_t kLongOpenInterval = 31536000;  // 365 days
  static constexpr int32_t kDisabledInterstitial = 5;

  // Makes the globals, reads the modes from the environment and the debug
  // board from "/proc/net/dev", and registers them in the thread group; 0.
  static ZelStatus Init(ZelMempool* pool);
  // REQUIRES: made by operator new (size, pool).
  VismoraGlobals();
  ~VismoraGlobals() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // Logs "Enabling Backdoors!" when flag is 1.
  void SetBackdoorsEnabled(int32_t flag);
  int32_t FBackdoorsEnabled() const { return fBackdoorsM; }
  void SetDebugLevel(int32_t level) { nDebugLevelM = level; }
  int32_t GetDebugLevel() const { return nDebugLevelM; }
  int32_t FTestMode() const { return fTestModeM; }
  int32_t FNoSetupMode() const { return fNoSetupModeM; }
  void SetNoSetupMode(int32_t flag) { fNoSetupModeM = flag; }
  // The viewing screens' maintenance switches (1 to 3), the on-screen mode
  // display and the preview-tag switch.
  int32_t GetDebugSwitch(int32_t which) const;
  void ToggleDebugSwitch(int32_t which);
  int32_t FOnScreenModeDisplay() const { return fOnScreenModeM; }
  void ToggleOnScreenModeDisplay() { fOnScreenModeM = !fOnScreenModeM; }
  int32_t FPreviewTagDebug() const { return fPreviewTagM; }
  void SetPreviewTagDebug(int32_t flag) { fPreviewTagM = flag; }
  // The guide-status notice over the current screen; null none.
  ref<ZelString> GetGuideStatusText() const { return guideStatusM; }
  void SetGuideStatusText(ZelString* text) { guideStatusM = text; }
  // The dial-in number the phone setup entered (a new reference).
  ref<ZelString> GetDialInNumber() const { return dialInM; }
  void SetDialInNumber(ZelString* text) { dialInM = text; }
  // The dialling options the phone setup screens edit (made by Init).
  ref<SetupDialOptions> GetDialOptions() const;
  // The setup-path flag guided setup's welcome step reads (0 until set).
  int32_t FSetupPath() const { return fSetupPathM; }
  void SetSetupPath(int32_t flag) { fSetupPathM = flag; }
  // The recording the recordings list chose and its actual showing (read by
  // the playback, program-actions and save-to-VCR screens); the pair the
  // main menu chose beside it. Either may be null.
  void SetCurrentRecording(DbRecording* recording, DbShowing* showing);
  ref<DbRecording> GetCurrentRecording() const;
  ref<DbShowing> GetCurrentShowing() const;
  void SetMainMenuRecording(DbRecording* recording, DbShowing* showing);
  ref<DbRecording> GetMainMenuRecording() const;
  ref<DbShowing> GetMainMenuShowing() const;
  // The demonstration recording the demonstration menu chose for its video
  // screen; may be null.
  void SetDemoRecording(DbRecording* recording);
  ref<DbRecording> GetDemoRecording() const;

  // usual, or interstitial at most once per interval ("KELU_LONGOPEN_INTERVAL"
  // seconds, else 365 days; a changed interval restarts the timer), or 5 when
  // "KELU_DISABLE_INTERSTITIALS" is set.
  int32_t PickInterstitial(int32_t usual, int32_t interstitial);

  // 1 when the network list names "eth0" and "DEBUG_BOARD" is "true"; logs
  // when the list cannot be read. The list is "/proc/net/dev", or the file
  // "KELU_NET_DEV" names.
  static int32_t FDebugBoard();

 private:
  int32_t fTestModeM;
  int32_t fNoSetupModeM;
  ZelTime nextInterstitialM;
  int32_t nLongOpenIntervalM;
  int32_t fBackdoorsM;
  int32_t aDebugSwitchM[3];
  int32_t fOnScreenModeM;
  int32_t fPreviewTagM;
  int32_t nDebugLevelM;
  ref<ZelString> guideStatusM;
  ref<ZelString> dialInM;
  int32_t fSetupPathM;
  ref<SetupDialOptions> dialOptionsM;
  ref<DbRecording> currentRecordingM;
  ref<DbShowing> currentShowingM;
  ref<DbRecording> menuRecordingM;
  ref<DbShowing> menuShowingM;
  ref<DbRecording> demoRecordingM;
};

// The process's globals, or null (before Init, after the stop took them out).
ref<VismoraGlobals> GetVismoraGlobals();
// The stop's step: the thread group forgets the globals.
void RemoveVismoraGlobals();
// 0 without globals.
int32_t AreBackdoorsEnabled();
int32_t GetDebugLevel();
// At least one digital satellite tuner.
int32_t HasSatelliteTuner();
// The board has a built-in satellite receiver.
int32_t IsSatelliteUnit();
// 0 NTSC (also unset or unknown), 1 PAL, 2 SECAM, from "TV_STD".
int32_t GetTvStandard();
// 1 unless PAL, where integer resource 0x1f0021 decides.
int32_t FDialOptionEnabled();
// The thumbs icon of a packed rating, or 0.
RmId ThumbsIconResource(uint32_t packedRating);
