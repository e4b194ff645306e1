#pragma once
// The program actions screen (contexts 8, 12, 40, 47 and 107; the id it is
// entered under is its mode): the title, description and status lines of
// one showing or recording handed over by the screen it came from, and at
// most five choices at the bottom of a five-row list. The choices run the
// program actions; CHANNEL UP/DOWN step to the origin's neighbour items.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/zelarray.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/screenbase.h"
#include "ui/guide/programactions.h"

class ArrowControl;
class TextControl;
class VxVideoConflictHandlerUtil;

// One row of the choice list.
class FindActionsChoice : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool). textId 0 with text: a
  // ready text; else the text is the resource's.
  FindActionsChoice(RmId textId, ZelString* text);
  ~FindActionsChoice() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  ref<ZelString> text;
  ZelStatus (*action)(ProgramActionsScreen* screen) = nullptr;
  int32_t fBack = 0;
  int32_t fInit = 0;
  int32_t fOptions = 0;
  int32_t fClear = 0;
  RmId resourceId = 0;
  RmId icon = 0;
  int32_t iconFlag = 0;
};

// Arrow row 0 is the choices, row 1 the options field beside a choice.
class FindActionsScrollBehavior : public ScrollListBehavior {
 public:
  FindActionsScrollBehavior(int32_t itemCount, int32_t visibleRows) : ScrollListBehavior(itemCount, visibleRows, 0) {}
  // The options field shows no up/down arrows, and left/right only on its
  // own row.
  void GetArrowState(int32_t arrowRow, int32_t currentArrowRow, int32_t* up, int32_t* down, int32_t* left,
                     int32_t* right) override;
  int32_t GetRowDrawType(int32_t arrowRow) override;
  // Set while the highlighted choice has no options field.
  int32_t fNoOptionsM = 1;
  // The choices stand at the bottom under empty rows: the first choice's
  // row, above which UP cannot go.
  int32_t iFirstChoiceM = 0;
};

class FindActionsContext : public VxContext, public ProgramActionsScreen {
 public:
  static constexpr int32_t kRows = 5;
  static constexpr int32_t kHighlightBaseY = 321;
  static constexpr int32_t kRowPitch = 31;
  static constexpr int32_t kInfoSeconds = 60;
  static constexpr int32_t kMaxUpcomingCount = 1000;
  static constexpr int32_t kPerfEnter = 0x50016;
  static constexpr RmId kOptionsText = 0x110085;
  static constexpr RmId kMarkImage = 0xC0012;
  static constexpr RmId kBusyImage = 0x2C0011;
  static constexpr uint32_t kChoiceEventWord = 0x000A002D;

  explicit FindActionsContext(const ContextRow* row);
  ~FindActionsContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  void OnThumbs(int32_t up) override;
  void OnSurf(int32_t up) override;
  void OnClear() override;
  void OnEnter() override;
  void OnPlay() override;
  void OnDisplay() override;
  void OnHeartbeat() override;
  int32_t OnBackDoor(int32_t action) override;
  void HandleVideoSessionEvent(const EvtEvent& event) override;
  void OnEvent73(const EvtEvent& event) override;
  VxVideoConflictHandlerUtil* GetConflictHandler() const { return handlerM.get(); }
  void UpdateData() override;
  void DisplayEverything(int32_t clear, int32_t layoutOnly, int32_t slideIn) override;
  void DumpState(ZelDumper* dumper) override;

  // What the actions call.
  BaseContext* ActionsContext() override { return this; }
  void RedrawAll(int32_t fSlideIn) override { DisplayEverything(1, 0, fSlideIn); }
  void UpdateScreenInfo(int32_t fRefetch) override;
  void ShowBusy() override;
  void ShowInternalError(const char* text) override;

  // Test views.
  int32_t ChoiceCount() const { return choicesM.Count(); }
  FindActionsChoice* Choice(int32_t i) const;
  int32_t Highlighted() const { return behaviorM ? behaviorM->GetSelection() - (kRows - ChoiceCount() > 0 ? kRows - ChoiceCount() : 0) : 0; }
  int32_t TopChoiceRow() const { return iTopChoiceM; }
  // The choices' up and down arrows as last drawn.
  std::pair<int32_t, int32_t> ChoiceUpDown() const;
  // The y of the mark drawn over choice j: 321 + (j - n) x 31 while the
  // choices fit, else by the row it is shown in.
  int32_t HighlightY(int32_t j) const;
  TextControl* ProgramNameText() const { return pPrognameTextM.get(); }
  TextControl* DetailsText() const { return pDetailsTextM.get(); }
  TextControl* ExtraLeftText() const { return pExtraLeftM.get(); }
  TextControl* ExtraRightText() const { return pExtraRightM.get(); }
  TextControl* TitleText() const { return pTitleTextM.get(); }
  ListControl* ChoicesList() const { return pChoicesListM.get(); }
  int32_t FOptionsSelect() const { return bOptionsSelectM; }
  void SelectChoice(int32_t j);

 protected:
  // Seams: sounds and pauses, hidden mode, the remote's DISPLAY key.
  virtual int32_t FBackdoors();
  virtual int32_t FRemoteHasDisplayKey();
  virtual void Pause(int32_t ticks);
  virtual void DelayForMark();
  // The foreground region's slide (an animation of real time).
  virtual void SlideForeground(int32_t fromX, int32_t toX);
  // Where the mark of a choice goes (the image drawn over its row).
  virtual void DrawMark(int32_t y);

 private:
  void GetInfoFromOtherContexts();
  void SetProgramName();
  void SetDetails();
  // The series pass's showings still to come on its station.
  int32_t CountUpcomingShowings();
  void BuildChoices();
  void SetExtraLeft();
  void SetExtraRight();
  std::string StatusLines();
  std::string WhereLines();
  int32_t TextWidth(ZelString* text, int32_t size);
  void LayoutArrows();
  void DrawItemIcon();
  void DrawLock();
  void DrawProgramName();
  void PostChoiceEvent(const FindActionsChoice* choice);
  // The highlighted choice, or null.
  FindActionsChoice* Current() const;
  // SELECT's run of the highlighted choice.
  void RunBack();
  void SlideOutAndLeave();
  bool FWatchOrigin() const;

  int32_t fWatchTVFindActionsM = 0;
  int32_t fHaveInterstitialM = 0;
  int32_t fHaveBannerImageM = 0;
  int32_t iInterstitialTypeM = 0;
  int32_t iInterstitialIdM = 0;
  int32_t iTopChoiceM = kRows;
  int32_t iOriginalQualityChoiceM = 0;
  ref<TextControl> pTitleTextM;
  ref<TextControl> pPrognameTextM;
  ref<TextControl> pDetailsTextM;
  ref<TextControl> pExtraLeftM;
  ref<TextControl> pExtraRightM;
  ref<ListControl> pChoicesListM;
  ZelCoreArray choicesM;
  ref<TextControl> optionsTextM;
  RmId optionsTextIdM = kOptionsText;
  ref<ArrowControl> arrowM;
  ref<ArrowControl> optionsArrowM;
  ref<FindActionsScrollBehavior> behaviorM;
  ref<VxVideoConflictHandlerUtil> handlerM;
  // What the conflict handler's purchase questions read; lives from Enter
  // to Exit, like the handler.
  ref<VideoConflictPurchaseMenu> purchaseMenuM;
  int32_t fThumbsShownM = 0;
};

// The registry's factory of rows 8, 12, 40, 47 and 107.
ZelStatus MakeFindActionsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
