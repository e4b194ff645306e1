#pragma once
// The in-store demonstration menu (context 98): seven entries over the
// demonstration loop, six videos that play on the demonstration video
// screen (context 99) and are marked once watched, and a last entry that
// leaves demonstration mode. Keys the demonstration does not use show a
// picture of the remote; after the attract time-out without a key the
// screensaver (context 50) takes over.
//
// Event thread only.
#include <cstdint>

#include "graphics/resourcemanager.h"
#include "ui/framework/screenbase.h"
#include "ui/framework/uitime.h"

class ArrowControl;
class DbRecording;
class ListControl;
class ScrollListBehavior;
class TextControl;

// One entry of the menu.
struct VideoDemoEntry {
  RmId name;         // the string shown in the list
  int32_t id;        // 0 to 6
  int32_t position;  // its row in the list; -1 until the list is filled
  RmId title;        // the demonstration recording's title; 0 for the last entry
  int32_t watched;
};

class VideoDemoModeContext : public VxContext {
 public:
  static constexpr int32_t kEntryCount = 7;
  static constexpr int32_t kLeaveEntry = 6;
  static constexpr int32_t kVisibleRows = 8;
  // Rows and arrows step this many pixels.
  static constexpr int32_t kRowPitch = 37;
  static constexpr int32_t kScreensaverContext = 50;
  static constexpr int32_t kDemoVideoContext = 99;
  static constexpr RmId kAttractTimeoutResource = 0x230020;
  static constexpr RmId kVoTimeoutResource = 0x230022;
  static constexpr RmId kRemoteImageTimeoutResource = 0x230024;
  static constexpr int32_t kDefaultAttractTimeout = 240;
  static constexpr int32_t kDefaultVoTimeout = 60;
  static constexpr int32_t kDefaultRemoteImageTimeout = 7;
  static constexpr RmId kTitle = 0x230026;
  static constexpr RmId kInstructions = 0x230027;
  static constexpr RmId kNoticeTitle = 0x230028;
  static constexpr RmId kNoticeText = 0x230029;
  static constexpr RmId kNoticeChoice = 0x23002A;
  static constexpr RmId kUnwatchedMark = 0x2B0011;
  static constexpr RmId kWatchedMark = 0x2B0012;
  static constexpr RmId kRemoteImage = 0x2B0013;
  static constexpr int32_t kRemoteImageX = 485;
  static constexpr int32_t kRemoteImageY = 25;

  // Also drops the demonstration recording the UI globals hold.
  explicit VideoDemoModeContext(const ContextRow* row);
  ~VideoDemoModeContext() override;

  // The base's regions, the three time-outs (their defaults when a
  // resource is missing or not positive) and the controls.
  ZelStatus Initialize() override;
  // The idle time-outs never move this screen; it has its own.
  int32_t FAllowLiveTvTimeout() override { return 0; }
  int32_t FAllowScreensaver() override { return 0; }
  // From the screensaver: first entry, no marks. From the video: the
  // selected entry is marked watched.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  // Every key counts as activity before it acts.
  void OnKey(int32_t key) override;
  void OnUpDown(int32_t down) override;
  void OnSurf(int32_t up) override;
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  void OnPlay() override;
  void OnMainMenuKey() override {}
  // The keys the demonstration does not use: the remote's picture.
  void OnStelvixKey() override { ShowRemoteKey(); }
  void OnNowShowingKey() override { ShowRemoteKey(); }
  void OnRecord() override { ShowRemoteKey(); }
  void OnLiveTvKey() override { ShowRemoteKey(); }
  void OnGuideKey() override { ShowRemoteKey(); }
  void OnThumbs(int32_t) override { ShowRemoteKey(); }
  void OnNumber(int32_t) override { ShowRemoteKey(); }
  void OnClear() override { ShowRemoteKey(); }
  void OnEnter() override { ShowRemoteKey(); }
  void OnPause() override { ShowRemoteKey(); }
  void OnSlow() override { ShowRemoteKey(); }
  void OnPlayDirection(int32_t) override { ShowRemoteKey(); }
  void OnReplay() override { ShowRemoteKey(); }
  void OnCatchup() override { ShowRemoteKey(); }
  void OnDelimiter() override { ShowRemoteKey(); }
  void OnDisplay() override { ShowRemoteKey(); }
  void OnVolumeUp() override {}
  void OnVolumeDown() override {}
  void OnMute() override {}
  void OnPower() override {}
  // Hides the remote's picture after its time-out; the screensaver after
  // the attract time-out.
  void OnHeartbeat() override;
  void OnQuery(int32_t, const EvtEvent&) override {}
  // Only notes that a hidden sequence was completed; the key goes on.
  int32_t OnBackDoor(int32_t action) override;
  void UpdateData() override;
  void DisplayEverything(int32_t all, int32_t a, int32_t b) override;
  void DumpState(ZelDumper* dumper) override;

  // The entry at a list position / with an id, or null.
  // REQUIRES: position and id at most 6.
  VideoDemoEntry* FindVideoDemoEntryFromSelection(int32_t position);
  VideoDemoEntry* FindVideoDemoEntryFromId(int32_t id);
  int32_t GetSelection() const;
  int32_t FShowingRemoteImage() const { return fShowingRemoteImageM; }
  int32_t FInBackDoorMode() const { return fInBackDoorModeM; }
  int32_t GetAttractTimeout() const { return nAttractTimeoutM; }
  int32_t GetRemoteImageTimeout() const { return nRemoteImageTimeoutM; }
  ListControl* GetEntryList() const { return pEntryListM.get(); }
  ListControl* GetWatchedList() const { return pWatchedListM.get(); }
  ScrollListBehavior* GetBehavior() const { return behaviorM.get(); }

 protected:
  // Seams a test screen replaces.
  virtual ZelStatus FindDemoRecording(RmId title, ref<DbRecording>* out);
  virtual int32_t FSetupIncomplete();
  // The notice that guided setup must be completed first, for at most
  // seconds.
  virtual void RunSetupNotice(int32_t seconds);

  void ResetEntries();
  void PlayEntry(VideoDemoEntry* entry);
  void LeaveDemo();
  void ShowSetupNotice();
  void ShowRemoteKey();
  void ShowRemoteImage();
  void HideRemoteImage();
  void ChooseSelected();

  VideoDemoEntry aEntriesM[kEntryCount];
  ref<TextControl> pTitleCtrlM;
  ref<ListControl> pEntryListM;
  ref<ListControl> pWatchedListM;
  ref<TextControl> pInstructionsM;
  ref<ArrowControl> arrowM;
  ref<ScrollListBehavior> behaviorM;
  int32_t fShowingRemoteImageM;
  int32_t fInBackDoorModeM;
  int32_t nAttractTimeoutM;
  int32_t nVOTimeoutM;
  int32_t nRemoteImageTimeoutM;
  UiTime tLastKeyM;
  UiTime tRemoteImageM;
};

// The registry's factory of row 98.
ZelStatus MakeVideoDemoModeContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
