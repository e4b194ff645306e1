#pragma once
// The dialog box the dialog manager shows: header, title, description and
// footer texts, a list of choices with their images and arrows, or a code
// entry row, optionally about a showing.
#include <cstdint>
#include <string>

#include "db/core/dbthumbsrating.h"
#include "graphics/imagecache.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/digitcontrol.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/textcontrol.h"

class DbProgram;
class DbShowing;

// The data object of each choice.
class DialogMenuItem : public ZelCore {
 public:
  explicit DialogMenuItem(int32_t value) : ZelCore(kOwnerOsd), nValueM(value) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }
  int32_t GetValue() const { return nValueM; }

 private:
  int32_t nValueM;
};

class DialogControl : public BaseControl {
 public:
  static constexpr int32_t kKindChoice = 0;
  static constexpr int32_t kKindLabelledCode = 1;
  static constexpr int32_t kKindCode = 2;

  // REQUIRES: made by operator new (size, pool); both regions not null.
  // number: visible choices (kind 0) or digits (kinds 1 and 2). A null
  // style leaves that text out; without a footer style the dialog makes
  // its own. showing and picture may be null.
  DialogControl(const Rect& rect, int32_t number, VxOsdRegion* regionA, VxOsdRegion* regionB,
                const TextStyle* header, const TextStyle* title, const TextStyle* description,
                const TextStyle* footer, DbShowing* showing, intptr_t owner, int32_t kind, int32_t masked,
                int32_t rightArrow, ImageCacheItem* picture);
  ~DialogControl() override;
  void Draw() override;
  // "nSelection", "iSelection", then the named children; "footer" holds
  // the help text drawn on the footer's line instead, when there is one.
  void DumpState(ZelDumper* dumper) override;

  // help may be null (an empty help text).
  void AddChoice(ZelString* text, int32_t value, ZelString* help = nullptr);
  void AddChoiceCStr(const char* text, int32_t value);
  void SetChoiceImage(int32_t row, uint32_t imageId);
  void SetSelection(int32_t row) { iSelection = row + nFirstRowM; }
  void SelectPrevious();
  void SelectNext();
  // -1 without a choice list.
  int32_t GetChoiceIndex() const;
  int32_t GetResult() const;
  // Kinds 1 and 2: whether the code row takes the key; redraw its dirty flag.
  int32_t HandleDigitKey(int32_t key, int32_t* redraw);
  int32_t FIsDone() const;
  void SetDone(int32_t flag) { fDoneM = flag; }
  void SetShading(int32_t active, int32_t sideBar) {
    fActiveM = active;
    fSideBarM = sideBar;
  }
  void SetArrowLeftAlways(int32_t flag) { fArrowLeftAlwaysM = flag; }
  // While set, the highlighted choice's help text, when it has one, takes
  // the footer's line.
  void SetHelpTexts(int32_t flag) { fHelpTextsM = flag; }
  int32_t FHelpTexts() const { return fHelpTextsM; }
  // The highlighted choice's help text; null when it has none (or an empty one).
  ref<ZelString> GetCurrentHelpText() const;
  // One page of the description; 0 without one.
  int32_t ScrollDescription();
  int32_t ScrollDescriptionUp();
  // Kinds 1 and 2: the digits from text, the left and right arrows shown
  // beside the boxes.
  void SetCode(const char* text);

  void SetTitle(const TextStyle& style);
  void SetHeader(const TextStyle& style);
  void SetDescription(const TextStyle& style);
  void SetTitleText(ZelString* text);
  void SetHeaderText(ZelString* text);
  void SetDescriptionText(ZelString* text);
  // The code entry's label (kind kKindLabelledCode only).
  void SetEntryLabel(ZelString* text);
  void SetFooterText(ZelString* text);
  // The program of the dialog's showing (the constructor reads it from the
  // showing): its description, title, the viewer's thumbs of its series and
  // the showing's time text.
  void SetShowingProgram(DbProgram* program);
  // THUMBS UP (up 1) or DOWN on the shown program's series: the new rating
  // is held and stored for the viewer. 0 (refused) without a program, for a
  // marked program or one without series.
  int32_t StepThumbs(int32_t up);
  DbThumbsRating GetThumbs() const { return thumbsM; }
  TextControl* GetShowingTime() const { return showingTimeM.get(); }
  TextControl* GetShowingTitle() const { return showingTitleM.get(); }
  TextControl* GetShowingDescription() const { return showingDescM.get(); }

  int32_t GetKind() const { return nKindM; }
  int32_t GetSelectionRow() const { return iSelection; }
  int32_t GetFirstChoiceRow() const { return nFirstRowM; }
  intptr_t GetOwner() const { return nOwnerM; }
  ListControl* GetTextList() const { return textListM.get(); }
  ListControl* GetImageList() const { return imageListM.get(); }
  ArrowControl* GetArrow() const { return arrowM.get(); }
  DigitControl* GetDigits() const { return digitsM.get(); }
  TextControl* GetDescription() const { return descM.get(); }
  TextControl* GetFooter() const { return footerM.get(); }
  TextControl* GetEntryLabel() const { return digitLabelM.get(); }
  TextControl* GetTitle() const { return titleM.get(); }
  ZelStringList* GetHelpTexts() const { return helpM.get(); }

 private:
  void BuildChoices(int32_t n);
  void BuildCodeEntry(int32_t n, int32_t masked);
  // The code entry's arrow row (9 with a label, else 6), the top of its
  // boxes, and the top of what it draws (its label or its boxes).
  int32_t CodeArrowRow() const;
  int32_t CodeBoxTop() const;
  int32_t CodeEntryTop() const;
  void PlaceTexts();
  // The side bar's pictures from (51, top), the last column to the right edge.
  void DrawSideBar(VxOsdRegion* region, int32_t top);
  void UpdateCounts();
  void BuildShowingTime();
  // The profile the viewer's ratings live under.
  static std::string Viewer();

  ref<VxOsdRegion> regionAM;
  ref<VxOsdRegion> regionBM;
  ref<TextControl> headerM;
  ref<TextControl> titleM;
  ref<TextControl> descM;
  ref<TextControl> footerM;
  int32_t fDefaultFooterM;
  ref<ListControl> imageListM;
  ref<ListControl> textListM;
  ref<ArrowControl> arrowM;
  ref<TextControl> digitLabelM;
  ref<DigitControl> digitsM;
  int32_t nKindM;
  ref<DbShowing> showingM;
  ref<DbProgram> programM;
  DbThumbsRating thumbsM;
  ref<TextControl> showingTitleM;
  ref<TextControl> showingDescM;
  ref<TextControl> showingTimeM;
  intptr_t nOwnerM;
  int32_t nFirstRowM;
  int32_t nSelection;
  int32_t iSelection;
  int32_t fSideBarM;
  int32_t fDrawnOnceM;
  int32_t fArrowLeftAlwaysM;
  int32_t fDoneM;
  int32_t fActiveM;
  int32_t fRightArrowM;
  int32_t nShiftM;
  ref<ImageCacheItem> pictureM;
  ref<ZelStringList> helpM;
  int32_t fHelpTextsM;
  ref<TextControl> helpTextM;
};
