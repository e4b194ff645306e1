#pragma once
// Save to VCR (context 81): names the recording Now Showing left in the
// globals and its length, offers to start from the beginning or from the
// bookmark, optionally starts the VCR by infrared, shows a title card or a
// count-down and hands over to the playback screen (118).
#include <cstdint>

#include "ui/framework/listcontrol.h"
#include "ui/framework/screenbase.h"

class ArrowControl;
class DbRecording;
class DbShowing;
class KeluIrBlaster;
class TextControl;

class SaveToVCRContext : public VxContext {
 public:
  static constexpr int32_t kContextId = 81;
  static constexpr int32_t kPlaybackContext = 118;
  static constexpr int32_t kNowShowingContext = 7;
  static constexpr int32_t kFromStart = 2;
  static constexpr int32_t kFromBookmark = 3;
  static constexpr RmId kHeaderText = 0x20118;
  static constexpr RmId kDurationText = 0x20119;
  static constexpr RmId kInstructionText = 0x2011a;
  static constexpr RmId kFromStartText = 0x2011b;
  static constexpr RmId kFromBookmarkText = 0x2011c;
  static constexpr RmId kCancelText = 0x2011d;
  static constexpr RmId kVcrControlResource = 0x1f0013;
  static constexpr int32_t kVcrPowerKey = 13;
  static constexpr int32_t kVcrRecordKey = 22;
  static constexpr int32_t kIrGapTicks = 60;
  static constexpr int32_t kTitleCardTicks = 600;
  static constexpr int32_t kCountDownFrom = 5;

  explicit SaveToVCRContext(const ContextRow* row);
  ~SaveToVCRContext() override;

  ZelStatus Initialize() override;
  // Makes the IR blaster when there is none, then the rows.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  // Releases the IR blaster.
  void Exit(ContextArgs* args) override;
  // Title, duration and the choices; the first highlighted.
  void UpdateData() override;
  void DisplayEverything(int32_t redraw, int32_t onlyDirty, int32_t slideIn) override;
  void OnUpDown(int32_t down) override;
  // The save sequence: IR, title card or count-down, then 118 (or 7).
  void OnSelect() override;
  void OnLeftRight(int32_t right) override;

  // Test views.
  int32_t GetRowCount() const { return behaviorM ? behaviorM->GetItemCount() : 0; }
  int32_t GetSelection() const { return behaviorM ? behaviorM->GetSelection() : 0; }
  ListControl* GetChoiceList() const { return pChoiceListM.get(); }
  TextControl* GetTitleText() const { return pTitleTextM.get(); }
  TextControl* GetDurationText() const { return pDurationTextM.get(); }

 protected:
  // The recording and showing Now Showing keeps for the highlighted row.
  virtual void GetRecording(ref<DbRecording>* recording, ref<DbShowing>* showing);
  // Whether the box drives a VCR at all (integer resource 0x1f0013).
  virtual int32_t FVcrControl();
  // The configured VCR code (0 without one).
  virtual int32_t VcrIrCode();
  // One VCR key through the blaster.
  virtual void FireVcrKey(int32_t key);
  // The interface thread's waits.
  virtual void Pause(int32_t ticks);
  virtual void ShowTitleCard();
  // One step of the count-down (n from 5 down to 1).
  virtual void ShowCountDownStep(int32_t n);
  // Starts the VCR when the box controls one; 1 when IR was sent.
  int32_t StartVcr();

  ref<TextControl> pHeaderTextM;
  ref<TextControl> pTitleTextM;
  ref<TextControl> pDurationTextM;
  ref<ListControl> pChoiceListM;
  ref<TextControl> pInstructionTextM;
  ref<KeluIrBlaster> pIrBlasterM;
  ref<ScrollListBehavior> behaviorM;
  ref<ArrowControl> arrowM;
};

// The registry's factory of row 81.
ZelStatus MakeSaveToVCRContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
