// The dialog box: its layout for n choices or a code entry, selection and
// scrolling, and the drawing of texts, lists and arrows over its regions.
#include "ui/framework/dialogcontrol.h"

#include <initializer_list>

#include "db/cache/dbcached.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbvxchannelutil.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "graphics/osddrawlist.h"
#include "graphics/osdregion.h"
#include "graphics/resourcemanager.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/suggestions/thumbsfunctions.h"
#include "runtime/zeldumper.h"
#include "ui/framework/recicons.h"
#include "ui/framework/layout.h"
#include "ui/framework/selectorcontrol.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/uitime.h"

namespace {

constexpr int32_t kChoiceRowPitch = 31;
constexpr int32_t kMaxRows = 10;
constexpr int32_t kLastChoiceRow = 7;
constexpr uint32_t kCodeLabelId = 0x2003b;
constexpr uint32_t kDefaultFooterId = 0x202ac;
constexpr uint32_t kNoProgramId = 0x20012;
constexpr uint32_t kSideBarLeft = 0x1a002e;
constexpr uint32_t kSideBarRight = 0x1a002d;
constexpr int32_t kHeaderBigSize = 40;
constexpr uint32_t kDurationId = 0x11002f;
constexpr int32_t kShowingTitleLeft = 75;
constexpr int32_t kThumbsX = 75;
constexpr int32_t kThumbsY = 127;
constexpr int32_t kThumbsGap = 4;
// The code entry: its arrows' rows, and where a list row's text stands in
// its row (from the row pitch's start, as the menus' pictures expect).
constexpr int32_t kCodeArrowHeight = 369;
constexpr int32_t kCodeRowPitch = 37;
constexpr int32_t kListTextTop = 31;
constexpr int32_t kListTextHeight = 24;
constexpr int32_t kCodeBoxHeight = 65;
constexpr int32_t kCodeLabelHeight = 30;
constexpr int32_t kCodeLabelGap = 2;
constexpr int32_t kCodeTextGap = 5;
// The side bar's top, and how far above the header the panel starts when
// the dialog stands over the picture.
constexpr int32_t kSideBarX = 51;
constexpr int32_t kSideBarY = 120;
constexpr int32_t kHeaderPanelMargin = 8;
// The shadow colour: the translucent one over the menus' backdrop, the
// opaque one on a panel over the picture (which would show through).
constexpr int32_t kShadowColour = 5;
constexpr int32_t kOpaqueShadowColour = 13;

const OsdColor kGrey175(175, 175, 175, 255);
const OsdColor kGrey80(80, 80, 80, 255);
const OsdColor kAmber(218, 149, 73, 255);

ref<TextControl> MakeText(VxOsdRegion* region, const TextStyle* style) {
  if (!style) return nullptr;
  return new (region->Pool()) TextControl(region, *style);
}

}  // namespace

DialogControl::DialogControl(const Rect& rect, int32_t number, VxOsdRegion* regionA, VxOsdRegion* regionB,
                             const TextStyle* header, const TextStyle* title, const TextStyle* description,
                             const TextStyle* footer, DbShowing* showing, intptr_t owner, int32_t kind,
                             int32_t masked, int32_t rightArrow, ImageCacheItem* picture)
    : BaseControl(rect, regionB),
      regionAM(regionA),
      regionBM(regionB),
      fDefaultFooterM(0),
      nKindM(kind),
      showingM(showing),
      nOwnerM(owner),
      nFirstRowM(8 - number),
      nSelection(number),
      iSelection(-1),
      fSideBarM(0),
      fDrawnOnceM(0),
      fArrowLeftAlwaysM(0),
      fDoneM(0),
      fActiveM(1),
      fRightArrowM(rightArrow),
      nShiftM(regionA == regionB ? 0 : regionB->GetOsdRegion()->GetY() - regionA->GetOsdRegion()->GetY()),
      pictureM(picture),
      fHelpTextsM(0) {
  helpM = new (Pool()) ZelStringList();
  headerM = MakeText(regionA, header);
  titleM = MakeText(regionB, title);
  descM = MakeText(regionB, description);
  if (footer) {
    footerM = MakeText(regionB, footer);
  } else {
    TextStyle style{Rect(120, 430, 590, 453), kTextFontFranklin, 18, 0, kTextStyleScrollBar, kTextAlignCenter,
                    kTextVAlignTop, nullptr};
    footerM = new (Pool()) TextControl(regionB, style, RmGetString(kDefaultFooterId).get());
    fDefaultFooterM = 1;
  }
  if (kind == kKindChoice)
    BuildChoices(number);
  else
    BuildCodeEntry(number, kind == kKindCode ? 1 : masked);
  if (showing) {
    showingTitleM = new (Pool()) TextControl(Rect(75, 120, 600, 150), regionB, nullptr, kTextFontFranklin, 28);
    showingDescM = new (Pool()) TextControl(Rect(75, 160, 600, 250), regionB, nullptr, kTextFontFranklin, 20);
    showingDescM->SetWordWrap(1);
    showingTimeM = new (Pool()) TextControl(Rect(75, 250, 600, 300), regionB, nullptr, kTextFontFranklin, 16);
    // The dialog is about the showing's own program: its words, not the
    // no-program placeholder, whenever the guide has it.
    ref<DbProgram> program;
    if (showing->GetProgram() != DbNullObjId &&
        DbRetryJob(Pool(), [&]() { return showing->GetProgramObject(&program); }) != kZelOk)
      program = nullptr;
    SetShowingProgram(program.get());
  }
}

DialogControl::~DialogControl() = default;

void DialogControl::BuildChoices(int32_t n) {
  const int32_t y = (kMaxRows - n) * kChoiceRowPitch;
  ListLayout images{Rect(85, y + 108 - nShiftM, 125, 418 - nShiftM), 31, n, 0};
  ListLayout texts{Rect(135, y + 113 - nShiftM, 635, 423 - nShiftM), 22, n, 9};
  imageListM = new (Pool()) ListControl(regionBM.get(), images);
  textListM = new (Pool()) ListControl(regionBM.get(), texts);
  imageListM->SetTransparent(1);
  textListM->SetTransparent(1);
  Rect arrow;
  arrow.SetXYWH(33, y + 82 - nShiftM, rectM.Width() - 62, n * kChoiceRowPitch + kChoiceRowPitch);
  // The arrows share their pictures with the menus, which place them as a
  // list does: from one row above the highlighted choice, the side arrows 5
  // pixels below that row's top. Placed the other way they stood a row low.
  // The choices may scroll, so the up and down arrows follow the choice
  // index (Draw), not the row the highlight is on.
  arrowM = new (Pool()) ArrowControl(arrow, regionBM.get(), n, 1);
  arrowM->SetHideAtListEnds(0);
  arrowM->SetRowHeight(kChoiceRowPitch);
  arrowM->SetWidth(arrow.Width());
  // The highlighted choice stands on the menus' band, between its arrows,
  // so that a person sees which choice SELECT takes. Only its middle,
  // drawn blended: the rows clear above the band keep the panel under
  // them, which a cap drawn first would not.
  const SelectorImages band = {0, 0, 0, 0, MenuSelectorImages.middleSelected, MenuSelectorImages.middleNormal, 0};
  arrowM->SetSelector(band, 0);
  arrowM->SetValueModes(2, 2);
}

void DialogControl::BuildCodeEntry(int32_t n, int32_t masked) {
  Rect arrow;
  arrow.SetXYWH(33, 0, rectM.Width() - 62, kCodeArrowHeight);
  // The side arrows stand beside the digit boxes as a menu's stand beside
  // its highlighted row: placed as a list places them, the boxes centred on
  // the band a list row's text takes in that row (the arrows' pictures are
  // drawn to sit level with it).
  arrowM = new (Pool()) ArrowControl(arrow, regionBM.get(), 1, 1);
  arrowM->SetRowHeight(kCodeRowPitch);
  arrowM->SetWidth(arrow.Width());
  arrowM->SetArrowState(CodeArrowRow(), 0, 0, 1, 0, 1);
  Rect digits;
  digits.SetXYWH(33, CodeBoxTop(), rectM.Width() - 62, kCodeBoxHeight);
  digitsM = new (Pool()) DigitControl(regionBM.get(), digits, n, masked, 1, nKindM == kKindCode, -1, -1);
  if (nKindM == kKindLabelledCode) {
    Rect label;
    label.SetXYWH(33, digits.top - kCodeLabelGap - kCodeLabelHeight, rectM.Width() - 62, kCodeLabelHeight);
    digitLabelM = new (Pool()) TextControl(label, regionBM.get(), RmGetString(kCodeLabelId).get(), kTextFontFranklin, 22);
    digitLabelM->SetAlignment(kTextAlignCenter, kTextVAlignTop);
  }
}

int32_t DialogControl::CodeArrowRow() const { return nKindM == kKindLabelledCode ? 9 : 6; }

int32_t DialogControl::CodeBoxTop() const {
  return CodeArrowRow() * kCodeRowPitch + kListTextTop + kListTextHeight / 2 - kCodeBoxHeight / 2;
}

int32_t DialogControl::CodeEntryTop() const {
  if (digitLabelM) return digitLabelM->GetRect().top;
  return digitsM ? digitsM->GetRect().top : rectM.bottom;
}

void DialogControl::UpdateCounts() {
  for (ListControl* list : {imageListM.get(), textListM.get()})
    if (list) list->GetBehavior()->SetItemCount(list->GetItemCount());
}

void DialogControl::AddChoice(ZelString* text, int32_t value, ZelString* help) {
  if (!textListM) return;
  ref<DialogMenuItem> item = new (Pool()) DialogMenuItem(value);
  textListM->AddTextItem(text, item.get(), -1, 22, 0, 0, 0);
  imageListM->AddImageItem(0);
  ref<ZelString> empty = help ? ref<ZelString>(help) : ref<ZelString>(new (Pool()) ZelString(""));
  helpM->Add(empty.get());
  UpdateCounts();
}

void DialogControl::AddChoiceCStr(const char* text, int32_t value) {
  ref<ZelString> s = new (Pool()) ZelString(text ? text : "");
  AddChoice(s.get(), value, nullptr);
}

void DialogControl::SetChoiceImage(int32_t row, uint32_t imageId) {
  if (!imageListM) return;
  imageListM->InsertImageItem(row, imageId);
  UpdateCounts();
}

void DialogControl::SelectPrevious() {
  iSelection--;
  if (iSelection >= nFirstRowM) return;
  iSelection = nFirstRowM;
  for (ListControl* list : {imageListM.get(), textListM.get()})
    if (list) list->GetBehavior()->ListBehavior::ScrollUp(0, 1);
}

void DialogControl::SelectNext() {
  iSelection++;
  if (iSelection <= kLastChoiceRow) return;
  iSelection = kLastChoiceRow;
  for (ListControl* list : {imageListM.get(), textListM.get()})
    if (list) list->GetBehavior()->ListBehavior::ScrollDown(0, 1);
}

int32_t DialogControl::GetChoiceIndex() const {
  if (!textListM) return -1;
  return textListM->GetTopIndex() + iSelection - nFirstRowM;
}

ref<ZelString> DialogControl::GetCurrentHelpText() const {
  const int32_t index = GetChoiceIndex();
  if (index < 0 || index >= helpM->Count()) return nullptr;
  ref<ZelString> text;
  helpM->Index(&text, index);
  return text && text->Length() > 0 ? text : nullptr;
}

int32_t DialogControl::GetResult() const {
  if (nKindM != kKindChoice) return digitsM ? digitsM->GetValue() : -1;
  int32_t index = GetChoiceIndex();
  ref<ZelCore> data = textListM ? textListM->GetItemData(index) : nullptr;
  auto* item = static_cast<DialogMenuItem*>(data.get());
  if (!item || item->GetValue() == -1) return index;
  return item->GetValue();
}

int32_t DialogControl::HandleDigitKey(int32_t key, int32_t* redraw) {
  *redraw = 0;
  if (nKindM == kKindChoice || !digitsM) return 0;
  digitsM->HandleRemoteKeyEvent(key);
  *redraw = digitsM->GetDirty();
  int32_t up, down, left, right;
  arrowM->GetArrows(&up, &down, &left, &right);
  right = digitsM->FAllEntered() && digitsM->GetWantShown() && fRightArrowM;
  arrowM->SetArrowState(arrowM->GetSelectedRow(), up, down, left, right, arrowM->GetVisible());
  return (digitsM->GetRequiredKeys() & WidgetKeyBit(key)) != 0;
}

int32_t DialogControl::FIsDone() const { return fDoneM || (digitsM && !digitsM->GetWantShown()); }

int32_t DialogControl::ScrollDescription() { return descM ? descM->PageDown() : 0; }
int32_t DialogControl::ScrollDescriptionUp() { return descM ? descM->PageUp() : 0; }

void DialogControl::SetCode(const char* text) {
  if (!digitsM) return;
  digitsM->SetDigits(text);
  // The arrows stay beside the boxes: row 9 is the labelled entry's row.
  arrowM->SetArrowState(CodeArrowRow(), 0, 0, 1, 1, 1);
}

void DialogControl::SetTitle(const TextStyle& style) {
  titleM = MakeText(regionBM.get(), &style);
  fDrawnOnceM = 0;
}
void DialogControl::SetHeader(const TextStyle& style) {
  headerM = MakeText(regionAM.get(), &style);
  fDrawnOnceM = 0;
}
void DialogControl::SetDescription(const TextStyle& style) {
  descM = MakeText(regionBM.get(), &style);
  fDrawnOnceM = 0;
}
void DialogControl::SetTitleText(ZelString* text) {
  if (titleM) titleM->SetText(text);
  fDrawnOnceM = 0;
}
void DialogControl::SetHeaderText(ZelString* text) {
  if (headerM) headerM->SetText(text);
  fDrawnOnceM = 0;
}
void DialogControl::SetDescriptionText(ZelString* text) {
  if (descM) descM->SetText(text);
  fDrawnOnceM = 0;
}
void DialogControl::SetEntryLabel(ZelString* text) {
  if (digitLabelM) digitLabelM->SetText(text);
  fDrawnOnceM = 0;
}
void DialogControl::SetFooterText(ZelString* text) {
  if (footerM) footerM->SetText(text);
  fDefaultFooterM = 0;
  fDrawnOnceM = 0;
}

void DialogControl::SetShowingProgram(DbProgram* program) {
  programM = program;
  thumbsM.Clear();
  if (!showingDescM) return;
  if (!program) {
    showingDescM->SetText(RmGetString(kNoProgramId).get());
    BuildShowingTime();
    return;
  }
  ref<ZelString> text;
  GetFullProgramDescription(&text, Pool(), program, showingM.get(), true, true, true, false, 0, nullptr);
  showingDescM->SetText(text.get());
  ref<ZelString> title;
  GetProgramTitleText(&title, Pool(), program, showingM.get(), 0, nullptr);
  showingTitleM->SetText(title.get());
  if (program->HasSeries() && GetThumbsForSeries(program->GetSeries(), Viewer(), &thumbsM) != kZelOk) thumbsM.Clear();
  BuildShowingTime();
}

std::string DialogControl::Viewer() {
  ref<ZelString> profile;
  GetPvrProfileName(&profile);
  // The recorder's own profile until the recorder names one.
  return profile && profile->Length() ? profile->Utf8() : "a";
}

void DialogControl::BuildShowingTime() {
  if (!showingTimeM || !showingM) return;
  ref<DbChannelListItem> channel;
  if (GetChannelForStation(Pool(), showingM->GetStation(), &channel) != kZelOk || !channel) {
    showingTimeM->SetText(nullptr);
    return;
  }
  UiTime start;
  start.SetDaysSeconds(static_cast<uint32_t>(showingM->GetDate()), static_cast<uint32_t>(showingM->GetTime()));
  start.ToLocal();
  start.RoundToMinute();
  ref<ZelString> weekday, date, clock;
  GetWeekdayName(&weekday, start, Pool(), false);
  FormatDate(&date, start, Pool(), false, false);
  FormatTimeOfDay(&clock, start, Pool(), UiTwentyFourHourClock(), false, 0, false, false);
  std::string text;
  UiAppendF(&text, "%s %s %s %s %s\n", weekday->Utf8(), date->Utf8(), clock->Utf8(),
            ChannelNumberToString(static_cast<int32_t>(channel->GetNumber())), channel->GetCallsign());
  const int32_t seconds = showingM->GetDuration();
  const int32_t days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60;
  std::string length;
  if (days >= 1)
    UiAppendF(&length, "%d day%s, %d:%02d", days, days == 1 ? "" : "s", hours, minutes);
  else
    UiAppendF(&length, "%d:%02d", hours, minutes);
  text += UiFormatRes(kDurationId, {length});
  ref<ZelString> rating, genres;
  if (programM) {
    GetRatingText(&rating, Pool(), programM.get(), showingM.get(), true, true, false);
    if (DbRetryJob(Pool(), [&]() { return GetGenreListText(Pool(), programM.get(), false, 0, &genres); }))
      genres = nullptr;
  }
  UiAppendF(&text, "\n%s\n%s\n", rating ? rating->Utf8() : "", genres ? genres->Utf8() : "");
  showingTimeM->SetTextCStr(text.c_str());
}

int32_t DialogControl::StepThumbs(int32_t up) {
  DbProgram* program = programM.get();
  if (!program || program->FBitsFlag0() || program->FBitsFlag1() || !program->HasSeries()) return 0;
  DbThumbsRating next;
  StepThumbsRating(&next, thumbsM, up != 0);
  thumbsM = next;
  SetThumbsForSeries(program->GetSeries(), Viewer(), next);
  return 1;
}

void DialogControl::PlaceTexts() {
  if (headerM && headerM->GetPlacedByContainer()) headerM->SetRect(Rect(0, 0, 664, 115));
  if (titleM) {
    const ZelString* t = titleM->GetText();
    if (!t || t->Length() == 0) titleM->SetTextCStr("Dialog");
  }
  int32_t descTop = 120;
  if (titleM && titleM->GetPlacedByContainer()) {
    Rect r;
    r.SetXYWH(75, 120 - nShiftM, 525, titleM->GetFontSize());
    titleM->SetRect(r);
    r.bottom = r.top + titleM->Layout(1);
    titleM->SetRect(r);
    descTop = r.bottom + nShiftM + 10;
  } else if (titleM) {
    descTop = titleM->GetRect().bottom + nShiftM;
  }
  if (descM && descM->GetPlacedByContainer()) {
    int32_t bottom = textListM ? textListM->GetRect().top - 5 : 423 - nShiftM;
    descM->SetRect(Rect(75, descTop - nShiftM, 600, bottom));
  }
  if (footerM && footerM->GetPlacedByContainer()) footerM->SetRect(Rect(0, 436 - nShiftM, 664, 459 - nShiftM));
  // Over a code entry the texts end above the label and the boxes: what
  // does not fit pages (SURFUP, SURFDOWN) instead of printing over them.
  if (nKindM != kKindChoice) {
    const int32_t limit = CodeEntryTop() - kCodeTextGap;
    for (TextControl* text : {titleM.get(), descM.get()}) {
      if (!text || text->GetRect().bottom <= limit) continue;
      Rect r = text->GetRect();
      r.bottom = r.top < limit ? limit : r.top;
      text->SetRect(r);
    }
  }
  fDrawnOnceM = 1;
}

void DialogControl::DrawSideBar(VxOsdRegion* region, int32_t top) {
  OsdRegion* b = region->GetOsdRegion();
  Rect left = UiDrawResourceImage(region, kSideBarLeft, kSideBarX, top, 1);
  Rect right = UiDrawResourceImage(region, kSideBarRight, left.right, top, 1);
  for (int32_t y = right.top; y < right.bottom; y++)
    b->FillRect(Rect(right.right, y, b->GetWidth(), y + 1), b->GetPixel(right.right - 1, y));
}

void DialogControl::Draw() {
  if (!regionAM || !regionBM) return;
  // Over the picture the check of what a person sees wants every text on
  // a panel: the scope tells it this dialog's texts from the menus'.
  osddraws::WidgetScope scope(this, fSideBarM ? "VideoDialog" : "DialogControl");
  OsdRegion* a = regionAM->GetOsdRegion();
  OsdRegion* b = regionBM->GetOsdRegion();
  a->FillRect(a->GetBounds(), 0);
  b->FillRect(b->GetBounds(), 0);
  regionBM->SetColorRamp(kGrey175, fSideBarM || fActiveM ? kGrey80 : kGrey175, 0, 0);
  if (!fDrawnOnceM) PlaceTexts();
  if (fSideBarM) {
    // Over the picture (no backdrop of the screen's own) the dialog stands
    // on its panel: the side bar, moved up with the texts, and the same
    // pictures from above the header down when the header shares the
    // region, so that no text of the dialog lies on the bare picture.
    const int32_t sideTop = kSideBarY - nShiftM;
    if (headerM && regionAM == regionBM) {
      // The side bar then below its rounded top (no taller than its end
      // piece is wide), which the pictures above already show straight.
      DrawSideBar(regionBM.get(), headerM->GetRect().top - kHeaderPanelMargin);
      Rect clip;
      b->GetClipRect(&clip);
      const int32_t below = sideTop + UiDrawResourceImage(regionBM.get(), kSideBarLeft, 0, 0, 1, 1).Width();
      b->SetClipRect(0, below, b->GetWidth(), b->GetHeight() - below);
      DrawSideBar(regionBM.get(), sideTop);
      b->SetClipRect(clip.left, clip.top, clip.Width(), clip.Height());
    } else {
      DrawSideBar(regionBM.get(), sideTop);
    }
    regionBM->SetColorRamp(kGrey175, kGrey80, 0, 0);
  }
  if (pictureM) UiDrawImage(regionAM.get(), pictureM.get(), 135, 0, 1);
  if (headerM) {
    regionAM->SetColorRamp(kAmber, OsdColor(0u), 1, 0);
    headerM->SetShadow(2, fSideBarM ? kOpaqueShadowColour : kShadowColour);
    if (headerM->MeasureText() > headerM->GetWidth() && headerM->GetFontSize() != kHeaderBigSize) {
      headerM->SetFontSize(kHeaderBigSize);
      Rect r = headerM->GetRect();
      r.Offset(0, 6);
      headerM->SetRect(r);
    }
    headerM->Draw();
    regionBM->SetColorRamp(kGrey175, kGrey80, 0, 0);
  }
  if (titleM) {
    if (nKindM != kKindChoice) regionBM->SetColorRamp(kAmber, kGrey80, 0, 0);
    titleM->Draw();
    if (nKindM != kKindChoice) regionBM->SetColorRamp(kGrey175, kGrey80, 0, 0);
  }
  if (descM) descM->Draw();
  ref<ZelString> help = fHelpTextsM && nKindM == kKindChoice ? GetCurrentHelpText() : nullptr;
  if (help) {
    if (!helpTextM) {
      TextStyle style{Rect(120, 430, 590, 453), kTextFontFranklin, 18, 0, 0, kTextAlignCenter,
                      kTextVAlignTop, nullptr};
      helpTextM = new (Pool()) TextControl(regionBM.get(), style, nullptr);
    }
    helpTextM->SetText(help.get());
    helpTextM->Draw();
  } else if (footerM) {
    // The dialog's own footer says what SELECT does on every dialog (the
    // dump has it on each); its scroll bar only when the description has
    // more lines than fit.
    if (fDefaultFooterM) footerM->SetScrollBar(descM && descM->GetLineCount() > descM->VisibleLines());
    footerM->Draw();
  }

  if (nKindM != kKindChoice) {
    digitsM->Draw();
    arrowM->Draw(1);
    if (digitLabelM) digitLabelM->Draw();
  } else {
    int32_t index = GetChoiceIndex();
    int32_t left = nSelection != 1 || fArrowLeftAlwaysM;
    arrowM->SetArrowState(iSelection - nFirstRowM, index > 0, index < nSelection - 1, left, 1, fActiveM);
    arrowM->Draw(1);
    if (showingTitleM) {
      // A rated series shows its thumbs before the title, which moves over.
      ref<ImageCacheItem> icon;
      if (thumbsM.GetLevel() != 0 && (thumbsM.GetKind() == 2 || thumbsM.GetKind() == 3))
        icon = GetThumbsIconImage(thumbsM.GetLevel(), 0, false);
      Rect r(kShowingTitleLeft, 120, 600, 150);
      if (icon) r.left = UiDrawImage(regionBM.get(), icon.get(), kThumbsX, kThumbsY, 1).right + kThumbsGap;
      showingTitleM->SetRect(r);
      showingTitleM->Draw();
    }
    if (showingDescM) showingDescM->Draw();
    if (showingTimeM) showingTimeM->Draw();
    imageListM->Draw();
    textListM->Draw();
    // The highlighted choice's words again, dark on its band (the ramp the
    // menus' highlighted rows use).
    if (fActiveM && index >= 0 && index < textListM->GetItemCount()) {
      const int32_t ramp = b->GetCurrentRamp();
      b->SetCurrentRamp(1);
      textListM->DrawItem(index, iSelection - nFirstRowM);
      b->SetCurrentRamp(ramp);
    }
  }
  b->SetColor(0, OsdColor(0, 0, 0, 0));
  b->SetColor(5, OsdColor(16, 16, 16, 127));
}

void DialogControl::DumpState(ZelDumper* dumper) {
  dumper->DumpInt("nSelection", nSelection);
  dumper->DumpInt("iSelection", iSelection);
  DumpNamedControl(dumper, "header", headerM.get());
  DumpNamedControl(dumper, "title", titleM.get());
  DumpNamedControl(dumper, "desc", descM.get());
  // The footer's line as drawn: the highlighted choice's help takes it.
  const bool help = helpTextM && fHelpTextsM && nKindM == kKindChoice && GetCurrentHelpText();
  DumpNamedControl(dumper, "footer", help ? helpTextM.get() : footerM.get());
  DumpNamedControl(dumper, "imageSelection", imageListM.get());
  DumpNamedControl(dumper, "textSelection", textListM.get());
  DumpNamedControl(dumper, "arrow", arrowM.get());
}
