#pragma once
// The recordings list (context 7): one row per recording on the disk from
// the cached now-showing list in the chosen sort order, rebuilt whenever
// the list's revision moves (also while shown, every 22nd heartbeat).
// SELECT and RIGHT open the program actions, PLAY plays, CLEAR deletes.
#include <cstdint>

#include "db/core/dbidlist.h"
#include "db/core/dbobjid.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/screenbase.h"

class ArrowControl;
class DbRecording;
class DbShowing;
class ImageCacheItem;
class TextControl;

class NowShowingContext : public VxContext {
 public:
  static constexpr int32_t kVisibleRows = 8;
  // The weekday's text size: the face draws a short name at the row's
  // height wider than the 40-pixel column, which cut it to "W...".
  static constexpr int32_t kWeekdaySize = 20;
  static constexpr int32_t kHeartbeatsPerCheck = 20;  // a check on every 22nd
  static constexpr int32_t kProgramActionsEntry = 4;
  static constexpr int32_t kRecordingsListEntry = 15;
  static constexpr int32_t kPlaybackContext = 121;
  static constexpr int32_t kClipsContext = 115;
  static constexpr int32_t kDeleteReason = 12;
  static constexpr RmId kTitleText = 0x20016;
  static constexpr RmId kEmptyText = 0x2001F;
  static constexpr RmId kLogoSwitch = 0x1F0017;
  static constexpr RmId kSortChoice = 0x202B4;  // three in a row
  static constexpr RmId kSortTitle = 0x202B7;
  static constexpr RmId kSortText = 0x202B8;
  static constexpr RmId kSortText2 = 0x202B9;

  explicit NowShowingContext(const ContextRow* row);
  ~NowShowingContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  void OnLeftRight(int32_t right) override;
  void OnNowShowingKey() override {}
  void OnSelect() override { OnLeftRight(1); }
  void OnThumbs(int32_t) override;
  void OnSurf(int32_t up) override;
  void OnNumber(int32_t digit) override;
  void OnClear() override;
  void OnEnter() override;
  void OnPlay() override;
  void OnDisplay() override { OnEnter(); }
  void OnHeartbeat() override;
  int32_t OnBackDoor(int32_t action) override;
  void UpdateData() override;
  void DisplayEverything(int32_t clear, int32_t unused, int32_t slide) override;
  void DumpState(ZelDumper* dumper) override;
  ZelStatus GetActionsTitle(ref<ZelString>* out) override;
  ZelStatus GetFindActionsInfo(ref<ZelCore>* out) override;
  int32_t MoveToNeighbor(int32_t forward, VxOsdRegion* region) override;

  // The build inside the caller's job.
  virtual ZelStatus UpdateDataNoRetry();
  // Rebuilds when the list's revision moved; 1 when it did.
  int32_t DoEnterHelper();
  // keep 0 follows the current recording, 1 takes the selection.
  ZelStatus UpdateCurrentRecording(int32_t keep);
  // One row on every column, inside the caller's job.
  ZelStatus AddLineItemNoRetry(DbRecording* recording);
  // The station's logo over the default one (only with the logo switch on).
  ZelStatus GetNetworkLogoNoRetry(DbShowing* showing, ref<ImageCacheItem>* out);
  // With show-all: the recordings filed as clips, after the sorted rows.
  ZelStatus AddExtraRecordingsNoRetry();

  // Test views.
  int32_t GetRowCount() const { return static_cast<int32_t>(rowIdsM.Count()); }
  int32_t GetSelection() const { return behaviorM ? behaviorM->GetSelection() : 0; }
  int32_t GetTopRow() const { return behaviorM ? behaviorM->GetTopIndex() : 0; }
  ScrollListBehavior* GetBehavior() const { return behaviorM.get(); }
  int32_t GetRevisionData() const { return nRevisionDataM; }
  int32_t GetSortOrder() const { return nSortOrderM; }
  int32_t FShowAll() const { return fShowAllM; }
  int32_t FSorting() const { return fSortingM; }
  DbObjId GetRowId(int32_t row) const { return row >= 0 && row < GetRowCount() ? rowIdsM.GetAt(row) : DbNullObjId; }
  ListControl* GetTitleList() const { return pTitleListCtrlM.get(); }
  ListControl* GetImageList() const { return pImageCtrlM.get(); }
  ListControl* GetLogoList() const { return pLogoListCtrlM.get(); }
  ListControl* GetDayList() const { return pDayListCtrlM.get(); }
  ListControl* GetDateList() const { return pDateListCtrlM.get(); }
  void SetSelection(int32_t row);

 protected:
  // Seams: the dialogs, the back-door switch and the pause between sounds.
  virtual int32_t ConfirmDelete(DbRecording* recording);
  virtual int32_t FBackdoorsEnabled();
  // The sort dialog: the chosen order, the current one on cancel.
  virtual int32_t ChooseSortOrder();
  // Keeps the highlighted recording, stores order and rebuilds when it changed.
  void ApplySortOrder(int32_t order);
  // The parental-lock check before playback: 1 when the viewer may go on
  // (not locked, or the unlock dialog answered so).
  virtual int32_t MayPlay(DbRecording* recording, DbShowing* showing);
  virtual void Pause(int32_t ticks);
  // The revision of the cached list for the sort order, -1 without one.
  int32_t ReadRevision();
  void RedrawRows();
  ZelStatus DeleteCurrent();

  int32_t fShowAllM;
  DbIdList aExtraRecordingsM;
  ref<TextControl> pPageTitleCtrlM;
  ref<ListControl> pTitleListCtrlM;
  ref<ListControl> pLogoListCtrlM;
  ref<ListControl> pDayListCtrlM;
  ref<ListControl> pDateListCtrlM;
  ref<ListControl> pImageCtrlM;
  int32_t nRevisionDataM;
  int32_t nRevisionCurrentRecordingM;
  int32_t nSortOrderM;
  int32_t fHeartbeatRefreshM;
  int32_t fSortingM;
  DbIdList rowIdsM;  // the recording of each row, the extra ones last
  ref<ScrollListBehavior> behaviorM;
  ref<ArrowControl> arrowM;
};

// The registry's factory of row 7.
ZelStatus MakeNowShowingContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
