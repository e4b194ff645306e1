#pragma once
// One standing search and what can be done with it (context 68): its
// upcoming programs, auto-record set up, changed or cancelled, edit, delete
// and done. Every visit writes the search to the database: this is where a
// search made or edited on the creation screens becomes persistent. The
// search's Name is rewritten from its criteria on each visit, except for an
// advanced search whose viewer typed one.
#include <cstdint>

#include "graphics/osdgeometry.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/screenbase.h"
#include "ui/recordings/slidein.h"
#include "ui/recordings/themestate.h"

class ArrowControl;
class DbTheme;
class RecordingOptionsInfo;
class TextControl;
class TvProgramSource;
class TvProgramSourceInfo;
class VxOsdRegion;
class VxOsdScreen;
class ZelDumper;

// The text made of a search's criteria: the category path's names joined
// by "/", " & " when words or people follow, then every actor, director and
// keyword joined by "/". A new string in pool (empty for no criteria).
ref<ZelString> GetThemeDescription(ZelMempool* pool, DbTheme* theme);
// Cancels theme's auto-record pass through the scheduler (reason 16) and
// has the cached copies of theme reloaded; 0 also when it has no pass,
// else the failing step's status. Event thread only.
ZelStatus CancelThemePass(BaseContext* screen, DbTheme* theme);
// Asks the viewer, cancels the auto-record pass and marks theme deleted.
// True only when the mark was stored: a pass that could not be cancelled
// leaves the search as it was. Event thread only.
bool DeleteTheme(BaseContext* screen, DbTheme* theme);


// The actions list's behaviour: a row with a right arrow lets the focus
// move into the arrow column (a sub-choice); on any other row the focus
// stays in the list column.
class ThemeActionsScrollBehavior : public ScrollListBehavior {
 public:
  static constexpr int32_t kPlainWidth = 389;

  // REQUIRES: made by operator new (size, pool).
  explicit ThemeActionsScrollBehavior(int32_t visibleRows) : ScrollListBehavior(0, visibleRows, 0) {}
  ~ThemeActionsScrollBehavior() override;

  int32_t StepLine(int32_t down) override;
  int32_t StepPage(int32_t up) override;
  void GetArrowState(int32_t arrowRow, int32_t currentArrowRow, int32_t* up, int32_t* down, int32_t* left,
                     int32_t* right) override;
  // Looks at the highlighted row's arrow flag (see the class comment).
  void CheckHighlightedRow();
  // Moves the focus into the arrow column; 0 (refused) on a row without one.
  int32_t EnterArrowColumn();
  int32_t FNoArrow() const { return fNoArrowM; }

 private:
  // The highlighted row's ThemeMenu, or null.
  ThemeMenu* HighlightedMenu() const;

  int32_t fNoArrowM = 1;
};

class ThemeActionsContext : public VxContext {
 public:
  static constexpr int32_t kContextId = 68;
  static constexpr int32_t kListContext = 63;
  static constexpr int32_t kCreateContext = 65;
  static constexpr int32_t kGenreContext = 67;
  static constexpr int32_t kPrioritizerContext = 71;
  static constexpr int32_t kOptionsContext = 72;
  static constexpr int32_t kUpcomingContext = 70;
  static constexpr int32_t kAllUpcomingContext = 108;
  static constexpr int32_t kPurchasesContext = 86;
  // Row actions (ThemeMenu::nChoiceM).
  static constexpr int32_t kActionDone = 0;
  static constexpr int32_t kActionChangeOptions = 1;
  static constexpr int32_t kActionUpcoming = 2;
  static constexpr int32_t kActionEdit = 3;
  static constexpr int32_t kActionAutoRecord = 4;
  static constexpr int32_t kActionDelete = 5;
  static constexpr int32_t kActionCancelAutoRecord = 6;
  // The auto-record pass a new one starts with.
  static constexpr int32_t kPassPriority = 5000;
  static constexpr int32_t kPassKeepSeconds = 172800;
  static constexpr int32_t kPassMaxRecordings = 3;
  static constexpr int32_t kCancelReason = 16;
  static constexpr int32_t kConflictModeChange = 0x4000a;
  static constexpr int32_t kConflictModeNew = 0x400a;
  static constexpr int32_t kLimitsCallerKind = 11;

  static constexpr RmId kRmCriteriaFormat = 0x20181;
  static constexpr RmId kRmAutoRecordOff = 0x2017f;
  static constexpr RmId kRmAutoRecordOn = 0x20180;
  static constexpr RmId kRmNewMessage = 0x2016b;
  static constexpr RmId kRmSavedMessage = 0x20155;
  static constexpr RmId kRmRowUpcoming = 0x20172;
  static constexpr RmId kRmRowAutoRecord = 0x20170;
  static constexpr RmId kRmRowChangeOptions = 0x20171;
  static constexpr RmId kRmRowCancelAutoRecord = 0x20174;
  static constexpr RmId kRmRowDelete = 0x20175;
  static constexpr RmId kRmRowDoneNew = 0x2016d;
  static constexpr RmId kRmRowDoneEdit = 0x2016f;
  static constexpr RmId kRmRowDone = 0x2016e;
  static constexpr RmId kRmArrowText = 0x110085;
  static constexpr RmId kRmDeleteTitle = 0x20177;
  static constexpr RmId kRmDeleteText = 0x20179;
  static constexpr RmId kRmAutoRecordNote = 0x2017a;
  static constexpr RmId kRmDeleteYes = 0x2017d;
  static constexpr RmId kRmDeleteNo = 0x2017e;
  static constexpr RmId kRmPassMadeTitle = 0x2017c;
  static constexpr RmId kRmPassMadeText = 0x2017b;
  static constexpr RmId kRmPassChangedTitle = 0x210014;
  static constexpr RmId kRmPassChangedText = 0x210012;
  static constexpr RmId kRmCancelledTitle = 0x110044;
  static constexpr RmId kRmDialogTimeout = 0x18004f;
  static constexpr RmId kCheckImage = 0xc0012;
  static constexpr RmId kAutoRecordIcon = 0xc0032;
  static constexpr RmId kBusyImage = 0x2c0011;

  // The kind's texts (ThemeType 1 to 6; 0 for any other kind).
  static RmId KindLabel(int32_t kind);
  static RmId EditRowText(int32_t kind);
  static RmId ReopenedText(int32_t kind);

  // REQUIRES: made by operator new (size, pool); row outlives the screen.
  explicit ThemeActionsContext(const ContextRow* row);
  ~ThemeActionsContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void UpdateData() override;
  // (redraw, unused, slideIn).
  void DisplayEverything(int32_t redraw, int32_t unused, int32_t slideIn) override;
  void OnUpDown(int32_t down) override;
  void OnSelect() override;
  void OnLeftRight(int32_t right) override;
  void OnClear() override;
  void DumpState(ZelDumper* dumper) override;

  // Test views.
  ThemeState* GetState() const { return pStateM.get(); }
  int32_t GetReturnId() const { return nReturnIdM; }
  const ZelString* GetMessage() const { return pMessageM.get(); }
  ListControl* GetList() const { return pListCtrlM.get(); }
  ThemeActionsScrollBehavior* GetBehavior() const { return behaviorM.get(); }
  TextControl* GetCriteriaText() const { return pCriteriaCtrlM.get(); }
  TextControl* GetStatusText() const { return pStatusCtrlM.get(); }
  TextControl* GetMessageText() const { return pTextCtrlM.get(); }

 protected:
  // The seams of the scheduler, the options screen, the locks and the
  // interface's pause; a test replaces what it must see fail.
  virtual ZelStatus CreatePass(TvProgramSourceInfo* request);
  // The options screen as a sub-screen over info.
  virtual void RunOptions(RecordingOptionsInfo* info);
  // True when the locks refuse the source and the viewer does not unlock.
  virtual bool FPassRefused(TvProgramSource* source);
  virtual int32_t RunConflicts(TvProgramSourceInfo* request, int32_t mode);
  virtual int32_t OfferPurchases();
  virtual void Pause();

  void Run(int32_t action, int32_t withOptions);
  void ChangeAutoRecord();
  void SetUpAutoRecord(int32_t withOptions);
  void CancelAutoRecordAction();
  void Edit();
  // Stores the search: a new one is created, an existing one saved.
  ZelStatus Store();
  // Fetches the search again into the state after the scheduler wrote it.
  ZelStatus Refetch();
  void BuildRows();
  void ShowCheck(int32_t row);
  void ClearScreen();
  void ShowOk(RmId title, ZelString* text);
  ThemeMenu* HighlightedMenu() const;
  DbTheme* Theme() const { return pStateM ? pStateM->pThemeM.get() : nullptr; }

  // Fields in order.
  ref<TextControl> pTextCtrlM;
  ref<TextControl> pCriteriaCtrlM;
  ref<TextControl> pStatusCtrlM;
  ref<ListControl> pListCtrlM;
  ref<ArrowControl> pArrowCtrlM;
  ref<ArrowControl> pSubArrowCtrlM;
  ref<ThemeActionsScrollBehavior> behaviorM;
  ref<ThemeState> pStateM;
  int32_t nReturnIdM;
  ref<ZelString> pMessageM;
};

// The registry's factory of row 68.
ZelStatus MakeThemeActionsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
