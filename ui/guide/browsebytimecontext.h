#pragma once
// Browse the guide (context 36): the showings of every (or every favourite)
// channel from a chosen date and time on, optionally of chosen genres
// (BY_TIME), or those of one channel (BY_CHANNEL). The field block moves
// the date by days and the time by half hours inside the guide's extent;
// the list loads more showings as the viewer scrolls past its ends.
//
// Event thread only.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelstring.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/screenbase.h"
#include "ui/framework/uitime.h"

class ArrowControl;
class ChannelTextControl;
class DbChannelListItem;
class TextControl;
namespace DbSimpleQuery {
class BrowseByTimeItem;
}

// What the genre filter screen (context 33) hands this screen when it is
// the previous one.
class BrowseGenreSource {
 public:
  virtual ~BrowseGenreSource() = default;
  // Appends the chosen genres (UniversalGenre) in the screen's order.
  virtual void AppendChosenGenres(ZelCoreArray* out) = 0;
  virtual void GetFilterTitle(ref<ZelString>* out) = 0;
  // -2 favourite channels only, -1 no genre restriction, else genres.
  virtual int32_t GetGenreSelector() = 0;
};

class BrowseByTimeContext : public VxContext {
 public:
  enum BrowseMode : int32_t { BY_TIME = 0, BY_CHANNEL = 1 };
  enum ControlType : int32_t { DATE = 0, TIME_HOURS = 1, TIME_MINUTES = 2, CHANNEL = 3, SHOWING_LIST = 4 };
  static constexpr int32_t kVisibleRows = 8;
  // Rows and arrows step this many pixels.
  static constexpr int32_t kRowPitch = 34;
  static constexpr int32_t kGenreFilterContext = 33;
  static constexpr int32_t kActionsContext = 12;
  static constexpr int32_t kModeCodeTime = 10;
  static constexpr int32_t kModeCodeChannel = 11;
  static constexpr int32_t kFavoritesOnly = -2;
  static constexpr int32_t kNoGenres = -1;
  static constexpr int32_t kHalfHour = 1800;
  static constexpr int32_t kDaySeconds = 86400;
  static constexpr RmId kEmptyRow = 0x2001F;
  static constexpr RmId kColon = 0x20038;
  static constexpr RmId kAm = 0x20054, kPm = 0x20055;
  static constexpr RmId kChannelDateHelp = 0x20079;
  static constexpr RmId kTimeDateHelp = 0x2007A;
  static constexpr RmId kChannelHelp = 0x2007B;
  static constexpr RmId kTimeHelp = 0x2007C;
  static constexpr RmId kNothingHelp = 0x2007D;
  static constexpr RmId kNoChannelHelp = 0x2008E;
  static constexpr RmId kExtentHelp = 0x200A2;  // "%s %s" to "%s %s"
  static constexpr RmId kNoFavoritesHelp = 0x2D0011;
  static constexpr RmId kFieldFocused = 0x1C001E, kField = 0x1C001F;
  static constexpr RmId kArrowUp = 0x2C0015, kArrowDown = 0x2C0012, kArrowLeft = 0x2C0013, kArrowRight = 0x2C0014;
  static constexpr RmId kBusyImage = 0x2C0011;
  static constexpr RmId kNoName = 0x2003D;

  explicit BrowseByTimeContext(const ContextRow* row);
  ~BrowseByTimeContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  void OnLeftRight(int32_t right) override;
  void OnRecord() override;
  void OnSelect() override;
  void OnThumbs(int32_t) override { PlayBonk(); }
  void OnSurf(int32_t up) override;
  void OnNumber(int32_t digit) override;
  void OnClear() override;
  void OnEnter() override;
  void OnCatchup() override;
  void OnDelimiter() override;
  int32_t FShowsGuideStatus() override { return 1; }
  void OnHeartbeat() override;
  void UpdateData() override;
  void DisplayEverything(int32_t full, int32_t unused, int32_t unused2) override;
  void DumpState(ZelDumper* dumper) override;
  ZelStatus GetActionsTitle(ref<ZelString>* out) override;
  ZelStatus GetFindActionsInfo(ref<ZelCore>* out) override;
  int32_t MoveToNeighbor(int32_t forward, VxOsdRegion* region) override;
  virtual void DrawEntryFields();

  static const char* BrowseModeToString(int32_t mode);
  static const char* ControlTypeToString(int32_t control);

  // Test views.
  int32_t GetMode() const { return idBrowseModeM; }
  int32_t GetFocus() const { return idActiveControlM; }
  const UiTime& GetSelectedDate() const { return selectedDateM; }
  const UiTime& GetPastLimit() const { return pastLimitM; }
  const UiTime& GetFutureLimit() const { return futureLimitM; }
  int32_t GetLeadingRows() const { return nLeadingRowsM; }
  int32_t GetHeldCount() const { return showingItemsM.Count(); }
  DbSimpleQuery::BrowseByTimeItem* GetHeld(int32_t i) const;
  int32_t FGuideExtentBonk() const { return fGuideExtentBonkM; }
  int32_t FRefreshNeeded() const { return fRefreshNeededM; }
  DbChannelListItem* GetCurrentChannel() const { return pCurrentChannelM.get(); }
  ScrollListBehavior* GetBehavior() const { return behaviorM.get(); }
  TextControl* GetHelpText() const { return pHelpTextCtrlM.get(); }
  ListControl* GetTitleList() const { return pTitleListCtrlM.get(); }
  ListControl* GetTimeList() const { return pTimeListCtrlM.get(); }
  // The list from time in the direction (1 up, 0 down) around anchor
  // (null: none); the row to select, -1 for none.
  int32_t LoadShowings(const UiTime& time, DbSimpleQuery::BrowseByTimeItem* anchor, int32_t up);

 protected:
  // Seams: the clock and the guide's day bounds (found 0: none).
  virtual void Now(UiTime* out);
  virtual void GuideBounds(int32_t* found, int32_t* firstDay, int32_t* lastDay);
  // The channel being watched.
  virtual ref<DbChannelListItem> WatchedChannel();
  virtual int32_t FAnyFavorite();
  // The guide's showings from start across channels (inside the caller's
  // job): after the channel after (null: from the first), forward or
  // backward, at most max, into out as BrowseByTimeItems.
  virtual ZelStatus BrowseByTime(int32_t channels, const ZelArray* genres, const UiTime& start,
                                 DbChannelListItem* after, int32_t forward, int32_t max, ZelCoreArray* out);

 private:
  void SetDateTimeToNow();
  void ClearShowings();
  int32_t CommitTypedChannel(int32_t update);
  void TakeTypedChannel(int32_t update);
  void SetHelpText(int32_t which);
  void ShowDate(const UiTime& time);
  void ShowTime(const UiTime& time);
  void ShowChannel(DbChannelListItem* channel);
  void DrawArrows();
  int32_t FCanMoveSelection(int32_t down) const;
  void RebuildShowingList();
  int32_t QueryShowings(const UiTime& time, DbSimpleQuery::BrowseByTimeItem* anchor, int32_t up);
  int32_t QueryByTime(const UiTime& time, DbSimpleQuery::BrowseByTimeItem* anchor, int32_t up);
  int32_t QueryByChannel(const UiTime& time, DbSimpleQuery::BrowseByTimeItem* anchor, int32_t up);
  void StoreChannelShowings(const ZelCoreArray& showings, DbChannelListItem* channel);
  void FillRows();
  static int32_t OnListNeedsRows(void* owner, int32_t direction);
  void MoveDate(int32_t down);
  void MoveTime(int32_t down);
  void StepChannel(int32_t down);
  int32_t FNoFavorites();
  void ScreenUpdate();
  void ShowBusyAt(int32_t x);
  void SetLimits();

  int32_t idBrowseModeM;
  int32_t idActiveControlM;
  ZelCoreArray genresM;
  UiTime selectedDateM;
  UiTime pastLimitM;
  UiTime futureLimitM;
  ref<DbChannelListItem> pCurrentChannelM;
  ref<DbChannelListItem> pManualChannelM;
  int32_t fFavoritesModeM;
  int32_t fRefreshNeededM;
  int32_t fGuideExtentBonkM;
  int32_t nLastKeluCentralEntryCountM;
  ZelCoreArray showingItemsM;
  int32_t nLeadingRowsM;
  int32_t idGenreFilterM;
  ref<DbSimpleQuery::BrowseByTimeItem> pSelectedItemM;
  ref<ZelString> pTitleStringM;
  ref<TextControl> pTitleCtrlM, pDateTextCtrlM, pDayTextCtrlM, pTimeHoursCtrlM, pTimeColonCtrlM, pTimeMinutesCtrlM,
      pTimeAmPmCtrlM, pChannelCtrlM;
  ref<ListControl> pTimeListCtrlM, pSpacerListCtrlM, pChannelnumListCtrlM;
  ref<ListControl> pCallsignListCtrlM;  // never made: the number column's items draw the call sign
  ref<ChannelTextControl> pChannelTextCtrlM;
  ref<ListControl> pTitleListCtrlM;
  ref<TextControl> pHelpTextCtrlM;
  ref<ScrollListBehavior> behaviorM;
  ref<ArrowControl> arrowM;
};

// The registry's factory of row 36.
ZelStatus MakeBrowseByTimeContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
