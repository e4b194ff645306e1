#pragma once
// The recording history (context 92) and its detail (context 112): what the
// recorder did and did not record over the last fourteen days, and why.
// The list takes weekday, date and time from the names under
// "/Recording/History" and reads titles and statuses lazily around the
// selection; the detail asks the list for its entry and neighbours, so
// channel up and down walk the history without going back.
#include <cstdint>

#include "db/core/dbidlist.h"
#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "runtime/zelstring.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/screenbase.h"
#include "ui/framework/uitime.h"

class ArrowControl;
class FindActionsInfo;
class RecordingHistoryDetailContext;
class TextControl;

class RecordingHistoryContext : public VxContext {
 public:
  static constexpr int32_t kContextId = 92;
  static constexpr int32_t kDetailContext = 112;
  static constexpr int32_t kToDoContext = 32;
  static constexpr int32_t kVisibleRows = 6;
  static constexpr int32_t kWindow = 13;     // rows read either side of the selection
  static constexpr int32_t kRefreshEdge = 12;
  static constexpr int32_t kDaysBack = 14;
  static constexpr RmId kHeadingText = 0x201c6;
  static constexpr RmId kColumnHeaderText = 0x201cb;
  static constexpr RmId kEmptyText = 0x2001f;
  static constexpr RmId kActionsTitleText = 0x2001c;
  static constexpr RmId kStatusCancelledText = 0x201cc;
  static constexpr RmId kStatusUpcomingText = 0x201cd;
  static constexpr RmId kStatusNotRecordedText = 0x201ce;
  static constexpr RmId kBusyImage = 0x2c0011;
  static constexpr const char* kUnread = "???";

  explicit RecordingHistoryContext(const ContextRow* row);
  ~RecordingHistoryContext() override;

  ZelStatus Initialize() override;
  // Fills the list unless coming back from the detail, then reads the rows.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  // LEFT: the To Do list; RIGHT: as SELECT.
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  void OnSurf(int32_t up) override;
  int32_t FShowsGuideStatus() override { return 1; }
  // Reads titles and statuses of the window round the selection (one retried job).
  void UpdateData() override;
  void DisplayEverything(int32_t clear, int32_t unused, int32_t slide) override;
  void DumpState(ZelDumper* dumper) override;
  ZelStatus GetActionsTitle(ref<ZelString>* out) override;
  // The recording at the selection with both neighbour flags; errDbNotFound
  // without one.
  ZelStatus GetFindActionsInfo(ref<ZelCore>* out) override;
  // One row for the detail screen; 1 when the selection changed.
  int32_t MoveToNeighbor(int32_t forward, VxOsdRegion* region) override;

  // The rows of the window still unread. REQUIRES: a job; the first database
  // error ends the pass and is answered.
  ZelStatus LoadRows();
  // Rebuilds the rows from the directory names (outside any transaction).
  void FillList();

  // Test views.
  int32_t GetRowCount() const;
  int32_t GetSelection() const;
  int32_t GetTopRow() const;
  int32_t GetFirstLoaded() const { return nFirstLoadedM; }
  int32_t GetLastLoaded() const { return nLastLoadedM; }
  const DbIdList& GetEntryIds() const { return entryIdsM; }
  DbObjId GetCurrentRecording() const { return idCurrentRecordingM; }
  // The list's arrows, for where they stand beside the rows.
  ArrowControl* GetArrow() const { return arrowM.get(); }
  // Columns 0..4: weekday, date, time, title, status.
  ListControl* GetColumn(int32_t i) const;
  // The status text for a showing start against now, by cancel reason.
  static RmId StatusText(const UiTime& start, const UiTime& now, int32_t cancelReason);

 protected:
  // The status of the row; rows past the directory's end are not.
  void SetStatus(int32_t row, RmId text);
  int32_t FNeedsRows(int32_t selection) const;
  void UpdateCurrent();
  int32_t FIsCurrentScreen() const;

  // Fields in order.
  ref<TextControl> pTextCtrlM;
  ref<TextControl> pHeaderCtrlM;
  ref<ListControl> pDayListCtrlM;
  ref<ListControl> pDateListCtrlM;
  ref<ListControl> pTimeListCtrlM;
  ref<ListControl> pDeletedListCtrlM;
  ref<ListControl> pTitleListCtrlM;
  DbObjId idCurrentRecordingM;
  int32_t nEnteredFromM;
  DbIdList entryIdsM;
  int32_t nFirstLoadedM;
  int32_t nLastLoadedM;
  ref<ScrollListBehavior> behaviorM;
  ref<ArrowControl> arrowM;
};

class RecordingDetailChoice : public ZelCore {
 public:
  using Function = ZelStatus (*)(RecordingHistoryDetailContext* screen);
  // REQUIRES: made by operator new (size, pool).
  RecordingDetailChoice(RmId textId, Function function, int32_t isDefault);
  ~RecordingDetailChoice() override;

  ref<ZelString> textM;
  Function pFunctionM;
  int32_t nSpareM;
  int32_t fDefaultM;
  RmId idTextM;
};

class RecordingHistoryDetailContext : public VxContext {
 public:
  static constexpr int32_t kContextId = 112;
  static constexpr int32_t kProgramActionsContext = 12;
  static constexpr int32_t kLiveTvContext = 6;
  static constexpr int32_t kChoiceRows = 2;
  static constexpr int32_t kChoicePitch = 31;
  static constexpr int32_t kRetrySeconds = 60;
  static constexpr RmId kBackOverText = 0x201c9;
  static constexpr RmId kBackText = 0x201ca;
  static constexpr RmId kActionsText = 0x201c8;
  static constexpr RmId kHighlightImage = 0xc0012;
  static constexpr RmId kLaterImage = 0xc001e;
  static constexpr RmId kEarlierImage = 0xc001f;

  explicit RecordingHistoryDetailContext(const ContextRow* row);
  ~RecordingHistoryDetailContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  // LEFT: the default choice (DoNoop); RIGHT: as SELECT.
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  // The previous (channel up) or next entry of the list.
  void OnSurf(int32_t up) override;
  int32_t FShowsGuideStatus() override { return 1; }
  // Reads the entry from the parent and rebuilds text and choices.
  void UpdateData() override;
  void DisplayEverything(int32_t clear, int32_t unused, int32_t slide) override;
  void DumpState(ZelDumper* dumper) override;
  ZelStatus GetActionsTitle(ref<ZelString>* out) override;
  // For the shown entry's showing, neighbour flags cleared.
  ZelStatus GetFindActionsInfo(ref<ZelCore>* out) override;

  // The default choice, or back to the list without one.
  void DoNoop();
  // The explanation's resource for a reason, before (over 0) or after the
  // showing ended; satellite picks 31 and 32's tuner text.
  static RmId ReasonText(int32_t reason, int32_t over, int32_t satellite);

  // The choice functions.
  static ZelStatus GoBackToList(RecordingHistoryDetailContext* screen);
  static ZelStatus GoToProgramActions(RecordingHistoryDetailContext* screen);

  // Test views.
  FindActionsInfo* GetInfo() const { return infoM.get(); }
  const ZelString* GetExplanation() const;
  int32_t GetChoiceCount() const { return choicesM.Count(); }
  RecordingDetailChoice* GetChoice(int32_t i) const;
  ListControl* GetChoiceList() const { return pChoiceListM.get(); }
  BaseContext* GetParent() const { return parentM.get(); }
  int32_t GetSelection() const;

 protected:
  // The selection pause (UiDelay 0); a seam for tests.
  virtual void Pause();
  void Highlight(int32_t selection);
  // Job 1: the information from the parent; 0 with none (nothing else to do).
  int32_t ReadInfo();
  void BuildChoices(int32_t over);

  // Fields in order.
  ref<TextControl> pTextCtrlM;
  ref<ListControl> pDayListCtrlM;
  ref<ListControl> pDateListCtrlM;
  ref<ListControl> pTimeListCtrlM;
  ref<ListControl> pDeletedListCtrlM;
  ref<ListControl> pTitleListCtrlM;
  ref<TextControl> pExplanationM;
  ref<ListControl> pChoiceListM;
  ZelCoreArray choicesM;  // RecordingDetailChoice
  DbObjId idCurrentRecordingM;
  int32_t nEnteredFromM;
  ref<BaseContext> parentM;
  ref<FindActionsInfo> infoM;
  ref<ScrollListBehavior> behaviorM;
  ref<ArrowControl> arrowM;
};

// The registry's factories of rows 92 and 112.
ZelStatus MakeRecordingHistoryContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
ZelStatus MakeRecordingHistoryDetailContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
