#pragma once
// The list-style body of the program guide, drawn over live video: on the
// left what every channel shows at the query time, on the right the
// schedule of the channel selected there. Two background queries fill the
// lists item by item; the engine moves the selections, follows the clock's
// half hours and takes typed channel numbers. Event thread only.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "graphics/imagecache.h"
#include "runtime/zelstatus.h"
#include "ui/watch/guideengine.h"

class ArrowControl;
class ChannelTextControl;
class DbProgram;
class DbQuery;
class DbWhatsOnChannelQuery;
class DbWhatsOnNowQuery;
class EvtPipeElem;
class ListControl;
class ListItem;
struct Rect;
class TextControl;
class ZelString;

// The guide screen's factory of the list engine: a new engine in pool,
// holding screen and contexts without references (both outlive it).
ZelStatus MakeKeluGuideGuts(ref<GuideGuts>* out, ZelMempool* pool, GuideScreenServices* screen,
                            ContextManager* contexts);

class KeluGuideGuts : public GuideGuts {
 public:
  static constexpr int32_t kRows = 8;
  // The list-1 query's flags beside the channel set: no neighbours, no
  // series, end at the first repeated channel.
  static constexpr uint32_t kWhatsOnNowFlags = 0x40200010;
  static constexpr int32_t kGenreWindowSeconds = 21600;
  static constexpr int32_t kHalfHourSeconds = 1800;

  // REQUIRES: made by operator new (size, pool). Everything zero or null
  // until Initialize.
  KeluGuideGuts(GuideScreenServices* screen, ContextManager* contexts);
  ~KeluGuideGuts() override;

  void Initialize(VxOsdRegion* region) override;
  void EnterGuideMode(DbChannelListItem* channel, bool fresh) override;
  void ExitGuideMode(bool toLiveTv) override;
  bool FWantClearEvents() override;
  void OnOptionsChanged() override;
  UiTime GetQueryTime() override { return queryTimeM; }
  bool OnQuery(int32_t kind, int32_t queryId, int32_t index) override;
  void OnUpDown(int32_t down) override;
  void OnLeftRight(int32_t right) override;
  void OnSurf(int32_t up) override;
  void OnNumber(int32_t digit) override;
  void OnClear() override;
  bool OnEnter() override;
  void OnPlayDirection(int32_t forward) override;
  void OnIdle() override;
  void OnHeartbeat() override;
  void OnCatchup() override;
  void OnDelimiter() override;
  void DumpState(ZelDumper* dumper) override;
  bool FUpdatePending() override { return fList1ChangedM || fList2ChangedM; }
  // List 1 active and the query time within 30 minutes of now; else the
  // error sound and false.
  bool FSelectionOnNow() override;
  void SetupColors(VxOsdRegion* region) override;
  void Draw(VxOsdRegion* region, bool full) override;

  // For tests and the dump.
  int32_t GetActiveColumn() const { return iActiveColumnM; }
  const UiTime& GetQueryTimeDisplayed() const { return queryTimeDisplayedM; }
  int32_t GetList1Top() const { return nList1TopM; }
  int32_t GetList2Top() const { return nList2TopM; }
  // The selected row of list 1 or 2.
  int32_t GetSelectedRow(int32_t column) const;
  DbWhatsOnNowQuery* GetWhatsOnNowQuery() const { return pWhatsOnNowQueryM.get(); }
  DbWhatsOnChannelQuery* GetWhatsOnChannelQuery() const { return pWhatsOnChannelQueryM.get(); }
  ListControl* GetList(int32_t column) const;
  TextControl* GetList1Header() const { return pList1HeaderM.get(); }
  TextControl* GetList2Header() const { return pList2HeaderM.get(); }
  ChannelTextControl* GetChannelEntry() const { return pChannelTextCtrlM.get(); }
  bool FList1Changed() const { return fList1ChangedM; }
  bool FList2Changed() const { return fList2ChangedM; }
  // The list-1 rows the last Draw drew (those kept were not).
  int32_t GetList1RowsDrawn() const { return nList1RowsDrawnM; }
  // The colour ramp a row was given (-1 for a blank or missing row).
  int32_t GetRowRamp(int32_t column, int32_t row) const;

 protected:
  // Seams a test replaces; the defaults play the sounds, read the clock,
  // ask the remote and the lineup, and send query events to the context
  // manager.
  virtual void PlaySound(int32_t effect);
  virtual void Bonk();
  virtual UiTime Now();
  virtual int32_t FRemoteHasDelimiter();
  virtual uint32_t HighestChannelNumber();
  virtual EvtPipeElem* QueryListener();
  // The channel-number entry the engine builds (a test's reads its own lineup).
  virtual ref<ChannelTextControl> MakeChannelEntry(VxOsdRegion* region);

 private:
  void StopQueries();
  void ReadGuideSettings();
  void StartWhatsOnNowQuery(DbChannelListItem* channel);
  void StartWhatsOnChannelQuery(DbChannelListItem* channel, const UiTime& from);
  // The list-2 query is there, for channel's schedule from `from`.
  bool FScheduleRunning(DbChannelListItem* channel, const UiTime& from) const;
  // A schedule started ahead for channel at a new query time stands for
  // showing's: its first row is showing, or not in yet and checked when it
  // comes.
  bool FKeepScheduleAhead(DbChannelListItem* channel, DbShowing* showing);
  // Stops the list-2 query and empties list 2.
  void StopSchedule();
  // The column's visible window at its top, without the pages around it.
  void SetQueryWindow(int32_t column);
  // The page before and the page after of the column's window, once its
  // visible rows are in and drawn.
  void AskForPages(int32_t column);
  void OnQueryWhatsOnNow(int32_t kind, int32_t index);
  void OnQueryWhatsOnChannel(int32_t kind, int32_t index);
  void OnWhatsOnNowRangeChanged();
  void UpdateList1Element(int32_t index);
  // The row's text around a title already read (null: none).
  void FormatList1Row(DbChannelListItem* channel, const ZelString* title, ref<ZelString>* out);
  void FormatList2Row(DbShowing* showing, const ZelString* title, ref<ZelString>* out);
  void FormatList2Header(ref<ZelString>* out);
  void ResetList(ListControl* list, int32_t rows);
  void MoveSelection(int32_t down, int32_t column);
  void MovePage(int32_t up, int32_t column);
  void AfterMove(int32_t column);
  void UpdateQueriesAfterMoving(int32_t column, int32_t index);
  void ClearChannelSchedule();
  void SetActiveColumn(int32_t column);
  void SetQueryTime(const UiTime& t);
  bool StepQueryTime(int32_t forward);
  void RefreshForNewQueryTime();
  void GoToChannel(DbChannelListItem* channel);
  void GoToChannelChecked(DbChannelListItem* channel);
  bool FMatchesGenreFilter(DbProgram* program);
  bool FFiltered() const { return nFilterGenreM != -1; }
  // The column's query, list and top; asserts a column of 1 or 2.
  DbQuery* QueryOf(int32_t column) const;
  ListControl* ListOf(int32_t column) const;
  int32_t* TopOf(int32_t column);
  int32_t RowsOf(int32_t column) const;
  bool* PagesAskedOf(int32_t column);
  void SelectRow(int32_t column, int32_t row);
  bool FActiveWindowEmpty(DbQuery* query);
  void RefuseAndRedraw();
  void UpdateScreen();
  static bool FSameShowing(DbShowing* a, DbShowing* b);
  static bool FOverlap(const Rect& a, const Rect& b);
  // List 1's rows and top are the ones the last Draw drew, over its own
  // pixels (not since an entry, an exit or a draw of the empty-guide notice).
  bool FList1AsDrawn() const;
  void RememberList1Drawn(bool drawn);

  static constexpr int32_t kTouchedMax = 16;

  GuideScreenServices* pGuideM;
  ContextManager* pContextMgrM;
  bool fFirstEnterM;
  bool fRefreshBannerM;
  ref<DbChannelListItem> pChannelM;
  int32_t iActiveColumnM;
  UiTime queryTimeM;
  UiTime queryTimeDisplayedM;
  bool fNeedToDoDelayedUpdateM;
  bool fList2ReadyM;
  bool fList1ChangedM;
  bool fList2ChangedM;
  // What the screen was last told of its empty-guide notice (it clears the
  // notice itself on a fresh entry).
  bool fNoListingsShownM;
  int32_t nChannelSetM;
  int32_t nFilterGenreM;
  int32_t nFilterGenre2M;
  UiTime halfHourM;
  ref<TextControl> pList1HeaderM;
  ref<ListControl> pList1CtrlM;
  ref<DbWhatsOnNowQuery> pWhatsOnNowQueryM;
  int32_t nList1TopM;
  int32_t nList1RowsM;
  ref<ArrowControl> pList1ArrowCtrlM;
  ref<TextControl> pList2HeaderM;
  ref<ChannelTextControl> pChannelTextCtrlM;
  ref<ListControl> pList2CtrlM;
  ref<DbWhatsOnChannelQuery> pWhatsOnChannelQueryM;
  // What pWhatsOnChannelQueryM was started for.
  ref<DbChannelListItem> pList2ChannelM;
  UiTime list2FromM;
  int32_t nList2TopM;
  int32_t nList2RowsM;
  // The schedule was started at a new query time, before its showing's row
  // came back; or kept for that showing, its first row still to be checked
  // against expectedFirstM.
  bool fScheduleAheadM = false;
  bool fCheckFirstRowM = false;
  // The page before and the page after were asked for, of list 1 and 2.
  bool fList1PagesAskedM = false;
  bool fList2PagesAskedM = false;
  // List 1's pages were asked for since its last settled event.
  bool fList1PagesSettlingM = false;
  DbObjId expectedFirstM{};
  ref<ArrowControl> pList2ArrowCtrlM;
  // What the last Draw left of list 1: its top and its row items (held, so
  // that a new row cannot take an old one's address).
  bool fList1DrawnM = false;
  int32_t nDrawnList1TopM = 0;
  ref<ListItem> aDrawnList1RowsM[kRows];
  int32_t nList1RowsDrawnM = 0;
  // The pictures the last Draw used, with their files' stamps.
  ImageUses drawnImagesM;
};
