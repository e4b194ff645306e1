#pragma once
// Clips on disk (context 115): every clip under "/Clips" and its folders,
// with the weekday and date of the recording it was cut from; RIGHT plays
// the highlighted clip through the clip screen (113). With no clip at all
// the viewer goes to Now Showing.
#include <cstdint>

#include "runtime/zelarray.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/screenbase.h"

class ArrowControl;
class DbClip;
class TextControl;
class ZelLogger;

class ClipLineupContext : public VxContext {
 public:
  static constexpr int32_t kContextId = 115;
  static constexpr int32_t kWatchClipsContext = 113;
  static constexpr int32_t kNowShowingContext = 7;
  static constexpr int32_t kTopMenuContext = 2;
  static constexpr int32_t kVisibleRows = 8;
  static constexpr RmId kNoClipsText = 0x2001f;
  static constexpr RmId kBusyImage = 0x2c0011;
  static constexpr const char* kClipsDir = "/Clips";

  explicit ClipLineupContext(const ContextRow* row);
  ~ClipLineupContext() override;

  // The logger, header, the three column lists, the arrow and the behaviour.
  ZelStatus Initialize() override;
  // Scans; with at least one clip draws the list.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  // Rebuilds the rows and the id array from the scan; no clip: Now Showing.
  void UpdateData() override;
  void DisplayEverything(int32_t redraw, int32_t onlyDirty, int32_t slideIn) override;
  void OnUpDown(int32_t down) override;
  void OnSurf(int32_t up) override;
  void OnSelect() override { OnLeftRight(1); }
  void OnPlay() override { OnLeftRight(1); }
  // RIGHT plays the highlighted clip; LEFT goes to the top menu.
  void OnLeftRight(int32_t right) override;
  void OnNowShowingKey() override {}
  // Rescans when the classic now-showing list changed.
  void OnHeartbeat() override;
  void DumpState(ZelDumper* dumper) override;

  // Fetches the highlighted row's Clip into pCurrentClipM (null on an error,
  // which is logged and answered).
  ZelStatus UpdateCurrentClip();

  // Test views.
  int32_t GetClipCount() const { return nClipsM; }
  int32_t GetSelection() const { return behaviorM ? behaviorM->GetSelection() : 0; }
  int32_t GetTopRow() const { return behaviorM ? behaviorM->GetTopIndex() : 0; }
  ListControl* GetColumn(int32_t i) const;
  const ZelArray& GetClipIds() const { return clipIdsM; }
  DbClip* GetCurrentClip() const { return pCurrentClipM.get(); }

 protected:
  // The internal-error dialog; a seam for tests.
  virtual void ShowLoadError(ZelStatus status);
  // The change count of the classic now-showing list.
  virtual ZelStatus ReadChangeCount(int32_t* count);

  // Scans dir (recursively); the number of clips added.
  int32_t ScanDirectory(const char* dir);
  void AddClipRow(const char* dir, const char* name, uint32_t fsid);
  void DrawRows();

  ref<ZelLogger> pLoggerM;
  int32_t nLastNowShowingCountM;
  ref<DbClip> pCurrentClipM;
  ref<TextControl> pTextCtrlM;
  ref<ListControl> pTitleListCtrlM;
  ref<ListControl> pDayListCtrlM;
  ref<ListControl> pDateListCtrlM;
  ZelArray clipIdsM;  // object ids of the listed clips, in row order
  int32_t nClipsM;
  ref<ScrollListBehavior> behaviorM;
  ref<ArrowControl> arrowM;
};

// The registry's factory of row 115.
ZelStatus MakeClipLineupContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
