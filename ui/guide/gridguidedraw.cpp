// The grid guide's drawing: header, channel-number entry, channel column
// and the cells with their texts, icons and continuation arrows.
#include <algorithm>
#include <string>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "runtime/perflog.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/channeltextcontrol.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/listitem.h"
#include "ui/framework/selectorcontrol.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/guide/gridguideguts.h"

namespace {

constexpr const char* kArialBlack = "file:///tvlib/font/ArialBlack.ttf";
// The colour numbers are consecutive resources: CreateControls reads kColorComponents of them by
// adding the index to this id, and the offsets below count from here.
constexpr RmId kColorsFirst = 0x270011;
constexpr RmId kSeparatorText = 0x25002A;
constexpr uint32_t kColumnMark = 0x14001C;
constexpr uint32_t kRecordingMark = 0x140021;
// Each code pairs by position with kFeatureIcons, so 106 at index 2 draws 0x14001F. Keep both
// arrays in step, and keep zero out of first place, because EnsureCachedWords takes a zero there
// as "not yet filled".
constexpr int32_t kFeatureCodes[4] = {133, 113, 106, 107};
constexpr uint32_t kFeatureIcons[4] = {0x14001D, 0x14001E, 0x14001F, 0x140020};
// Left and right arrows by look: normal, selected, outside, outside selected.
constexpr uint32_t kArrows[4][2] = {
    {0x140034, 0x140035}, {0x140036, 0x140037}, {0x140038, 0x140039}, {0x14003A, 0x14003B}};
constexpr uint32_t kBackground = 215;
constexpr uint32_t kHeaderFill = 217;
constexpr uint32_t kCellFill = 197;
// Used both to reserve room in PlanGridCell and to place the icons in DrawCell: two icons reserve
// 68 pixels and are drawn 34 apart.
constexpr int32_t kIconPitch = 34;
// Component offsets of the colours (from 0x270011).
constexpr int32_t kRampChannel = 0;
// A ramp takes six components, two colours of three. This one uses 6 to 8 for the first colour and
// 9 to 11 for the second.
constexpr int32_t kRampChannelSelected = 6;
constexpr int32_t kRampCell = 12;
constexpr int32_t kRampCellSelected = 18;
// A single component, passed straight to SetTextValue, so the next ramp starts at 25 and not at
// 30.
constexpr int32_t kSolidOutside = 24;
constexpr int32_t kRampOutsideSelected = 25;

// Rect takes edges, not sizes: XYWH(9, 137, 65, 22) gives right 74 and bottom 159.
Rect XYWH(int32_t x, int32_t y, int32_t w, int32_t h) { return Rect(x, y, x + w, y + h); }

ref<TextControl> MakeText(VxOsdRegion* region, const Rect& rect, const char* font, int32_t size, int32_t hAlign) {
  ref<TextControl> text = new (region->Pool()) TextControl(rect, region, nullptr, font, size);
  text->SetWordWrap(0);
  text->SetAlignment(hAlign, kTextVAlignTop);
  text->SetTransparent(1);
  return text;
}

// The one-pixel rectangle is a placeholder. The bars are shared by the cells, and each drawing
// method calls SetRect before it draws one.
ref<SelectorControl> MakeBar(VxOsdRegion* region, const SelectorImages& images) {
  ref<SelectorControl> bar = new (region->Pool()) SelectorControl(XYWH(0, 0, 1, 1), region);
  bar->SetImages(images);
  return bar;
}

// A cell's title: the program's, or the no-listings text for placeholders.
void FormatGridTitle(ref<ZelString>* out, ZelMempool* pool, DbProgram* program, DbShowing* showing, int32_t kind,
                     DbChannelListItem* channel) {
  if (kind == kGridCellShowing && program) {
    GetProgramTitleText(out, pool, program, showing, 0, channel);
  } else {
    GetProgramTitleText(out, pool, nullptr, showing, kUiKindNoProgram, channel);
  }
  // LayoutCell dereferences the title without a check, so a title that could not be formed becomes
  // an empty string here.
  if (!*out) ZelString::Create(out, pool, "");
}

}  // namespace

// Works out a cell's layout from unit positions and text widths measured beforehand; it draws and
// measures nothing itself. The boxes are relative to the row's own corner, and DrawCell adds the
// row's place on the screen.
GridCellPlan PlanGridCell(int32_t d, int32_t e, int32_t before, int32_t after, const GridCellWords& words) {
  GridCellPlan plan;
  const int32_t u = GridGuideGuts::kUnitPixels;
  // LayoutCell clamps both ends to the window, so a cell wholly outside it arrives with d equal to
  // e and is not shown.
  plan.visible = d < e;
  if (!plan.visible) return plan;
  const int32_t width = u * (e - d);
  plan.box = XYWH(u * d, 0, width, GridGuideGuts::kRowPixels);
  // A one-unit cell gets its box and bar but no text or icons. LayoutCell relies on the same limit
  // when it skips measuring such cells.
  if (e - d == 1) return plan;
  plan.hasText = 1;
  const int32_t x = u * d + (before ? 16 : 5);
  // Each continuation arrow costs the text 11 pixels. A box 150 wide with both arrows leaves 150 -
  // 10 - 22 = 118, and the text starts 16 pixels in instead of 5.
  int32_t g = width - 10 - (before ? 11 : 0) - (after ? 11 : 0);
  const int32_t t = words.iconCount * kIconPitch;
  int32_t extras = 0;
  for (int32_t i = 0; i < words.extraCount; i++) extras += words.extraWidths[i] + words.separatorWidth;
  int32_t m = words.titleWidth;
  // Cells of more than five units try for icons and extras even when not everything fits. A
  // shorter one does so only if title, extras and icons fit its full width together.
  const bool wide = e - d > 5 || width >= m + extras + t;
  if (!wide) {
    plan.textBox = XYWH(x, 2, g, 25);
    // The narrow form drops extras and icons. The added dots say that something was left out, but
    // only where the title itself fits; a longer title is left to the text control, which has its
    // own ellipsis turned on.
    plan.ellipsis = (words.extraCount > 0 || words.iconCount > 0) && m < g;
    return plan;
  }
  // Icons are shown only if the shortened title still fits beside them. With 118 pixels and two
  // icons, 50 remain, so the short title must be narrower than 50.
  if (words.iconCount > 0 && words.shortTitleWidth + t < g) {
    g -= t;
    plan.hasIcons = 1;
    plan.iconBox = XYWH(x + g + 4, 5, t, 21);
  } else {
    plan.ellipsis = m < g && words.iconCount > 0;
  }
  plan.textBox = XYWH(x, 2, g, 25);
  for (int32_t i = 0; i < words.extraCount; i++) {
    // An extra needs room for the separator and 25 more pixels, not for its whole width. With g
    // 118, title 60 and separator 10, an extra of 40 is taken since 95 < 118; m is then 110, the
    // next one fails at 145, and the dots are added.
    if (m + words.separatorWidth + 25 >= g) {
      if (m < g) plan.ellipsis = 1;
      break;
    }
    m += words.extraWidths[i] + words.separatorWidth;
    plan.extrasUsed++;
  }
  return plan;
}

// Without a region no control is made, which is why several methods of the model test pEntryCtrlM,
// pDateCtrlM or pChanListCtrlM before using them.
void GridGuideGuts::CreateControls(VxOsdRegion* region) {
  if (!region) return;
  pEntryCtrlM = new (Pool()) ChannelTextControl(XYWH(9, 137, 65, 22), region, nullptr, kArialBlack, 14);
  pEntryCtrlM->SetWordWrap(0);
  pEntryCtrlM->SetAlignment(kTextAlignCenter, kTextVAlignTop);
  pEntryCtrlM->SetTransparent(1);
  pDateCtrlM = MakeText(region, XYWH(74, 137, 63, 22), kArialBlack, 15, kTextAlignCenter);
  // The headings start at 139, 289 and 439, one for each half hour. DrawHeader puts its column
  // marks at the same pitch, two pixels further left.
  for (int32_t i = 0; i < 3; i++)
    pTimeCtrlM[i] = MakeText(region, XYWH(139 + 150 * i, 137, 150, 22), kArialBlack, 14, kTextAlignCenter);
  pChanListCtrlM = new (Pool()) ListControl(region, ListLayout{XYWH(9, 156, 130, 216), 20, kRows, 7});
  pChanListCtrlM->SetHighlight(1, 13);
  for (int32_t i = 0; i < kColorComponents; i++) aColorsM[i] = RmGetInteger(kColorsFirst + static_cast<RmId>(i));
  pChannelBarM = MakeBar(region, {0x140025, 0x140022, 0x140027, 0x140024, 0x140026, 0x140023, 0});
  pMatchBarM = MakeBar(region, {0x14002B, 0x140028, 0x14002D, 0x14002A, 0x14002C, 0x140029, 0});
  pNoMatchBarM = MakeBar(region, {0x140031, 0x14002E, 0x140033, 0x140030, 0x140032, 0x14002F, 0});
  // One control both measures and draws the text of the cells, so the widths given to PlanGridCell
  // match what DrawCell paints. Its rectangle is set at drawing time.
  pCellTextM = MakeText(region, XYWH(0, 0, 1, 1), kTextFontFranklin, 18, kTextAlignLeft);
  pCellTextM->SetEllipsis(1);
}

// Reads three neighbouring components, so c + 2 must stay inside aColorsM.
OsdColor GridGuideGuts::ColorAt(int32_t c) const {
  return OsdColor(static_cast<uint32_t>(aColorsM[c]), static_cast<uint32_t>(aColorsM[c + 1]),
                  static_cast<uint32_t>(aColorsM[c + 2]), 255);
}

// Loads the ramp for a selected look just before its text is drawn. The callers go back to ramp 0
// afterwards, so the colours do not reach later drawing.
void GridGuideGuts::SetRamp(int32_t first, int32_t type) {
  pRegionM->SetColorRamp(ColorAt(first), ColorAt(first + 3), 0, type);
}

// Ramps 1 and 2, the unselected channel and cell colours, are loaded here once and later chosen by
// number. Ramp 3 is reloaded by SetRamp as needed.
void GridGuideGuts::SetupColors(VxOsdRegion* region) {
  if (!region) return;
  region->SetColorRamp(ColorAt(kRampChannel), ColorAt(kRampChannel + 3), 0, 1);
  region->SetColorRamp(ColorAt(kRampCell), ColorAt(kRampCell + 3), 0, 2);
  region->GetOsdRegion()->SetCurrentRamp(0);
}

void GridGuideGuts::RenewHeaderTexts() {
  if (pDateCtrlM) {
    UiTime local = tWindowStartM;
    local.ToLocal();
    ref<ZelString> text;
    GetWeekdayName(&text, local, Pool(), true);
    pDateCtrlM->SetText(text.get());
    for (int32_t i = 0; i < 3; i++) {
      // Starts from the window's local time on each pass, so the steps do not add up: a window at
      // 20:00 gives 20:00, 20:30 and 21:00.
      UiTime at = local;
      at.AddFields(0, 0, 30 * i, 0, 0);
      FormatTimeOfDay(&text, at, Pool(), false, false, 0, false, false);
      pTimeCtrlM[i]->SetText(text.get());
    }
  }
  fHeaderDirtyM = 1;
  // Nothing is painted here. This flag lets the next ThrottledDraw go ahead without waiting for
  // the interval.
  fRedrawNowM = 1;
}

// Repaints only what is marked dirty. While drawing is disabled it returns with the marks
// untouched, so changes made in the meantime are painted by a later call.
void GridGuideGuts::Draw(VxOsdRegion*, bool full) {
  if (!fDrawingEnabledM || !pRegionM) return;
  ZelPerfScope outer(0x5003A);
  ZelPerfScope inner(0x50039);
  if (full || fRedrawAllM) {
    fEntryDirtyM = 1;
    fHeaderDirtyM = 1;
    for (int32_t i = 0; i < kRows; i++) {
      GetRow(i)->fChannelDirtyM = 1;
      GetRow(i)->fCellsDirtyM = 1;
    }
    fRedrawAllM = 0;
  }
  if (fEntryDirtyM) DrawEntryBox();
  if (fHeaderDirtyM) DrawHeader();
  // An empty list counts as "no listings" only once it is complete; before that the rows are
  // simply blank. The rows' dirty flags stay set under the message.
  if (fChannelListCompleteM && nRowCountM == 0) {
    pScreenM->DrawNoListingsMessage(pRegionM);
  } else {
    for (int32_t i = 0; i < kRows; i++) {
      GridGuideRow* row = GetRow(i);
      if (row->fChannelDirtyM) DrawChannelCell(i);
      if (!row->fCellsDirtyM) continue;
      if (row->fLoadedM) {
        // Must come before DrawRowCells: it replaces the cells and, if no cell is selected in the
        // active row, finds one, so the row is painted with its selection.
        if (row->fElementsChangedM) BuildCells(i);
        DrawRowCells(i);
      } else {
        ClearRowArea(i);
        row->fCellsDirtyM = 0;
      }
    }
  }
  fRedrawNowM = 0;
  fRedrawPendingM = 0;
  // Stamped on direct draws too, so the throttling interval counts from the latest painting,
  // whoever asked for it.
  nLastDrawM = TimeBaseNs();
  if (fFirstDrawCompleteM) {
    ZelPerformance::EndInterval(0x50037, 0x50033, 1);
    fFirstDrawPendingM = 0;
    fFirstDrawCompleteM = 0;
  }
}

// A pending request is promoted once more than kDrawIntervalNs has passed since the last draw. One
// that comes too early stays pending, and OnHeartbeat tries again.
void GridGuideGuts::ThrottledDraw() {
  ZelPerfScope scope(0x5003D);
  if (fRedrawPendingM && !fRedrawNowM && TimeBaseNs() - nLastDrawM > kDrawIntervalNs) {
    fRedrawNowM = 1;
    fRedrawPendingM = 0;
  }
  if (fRedrawNowM) DrawAndUpdate();
}

void GridGuideGuts::DrawAndUpdate() {
  Draw(pRegionM, false);
  if (pOsdScreenM && fDrawingEnabledM) pOsdScreenM->Update();
}

// Called directly by the number keys as well as from Draw, so it updates the screen itself. When
// no entry is active, the fill alone wipes the old digits.
void GridGuideGuts::DrawEntryBox() {
  fEntryDirtyM = 0;
  if (!pRegionM || !fDrawingEnabledM) return;
  pRegionM->GetOsdRegion()->FillRect(XYWH(9, 140, 65, 16), kHeaderFill);
  if (pEntryCtrlM && pEntryCtrlM->IsActive()) pEntryCtrlM->Draw();
  if (pOsdScreenM) pOsdScreenM->Update();
}

void GridGuideGuts::DrawHeader() {
  pRegionM->GetOsdRegion()->FillRect(XYWH(74, 140, 504, 16), kHeaderFill);
  pDateCtrlM->Draw();
  for (const ref<TextControl>& t : pTimeCtrlM) t->Draw();
  for (int32_t i = 0; i < 3; i++) UiDrawResourceImage(pRegionM, kColumnMark, 137 + 150 * i, 142, 1);
  fHeaderDirtyM = 0;
}

void GridGuideGuts::DrawChannelCell(int32_t i) {
  GridGuideRow* row = GetRow(i);
  row->fChannelDirtyM = 0;
  const int32_t y = kRowsY + kRowPixels * i;
  // A row without a loaded channel has nothing to list, so its place is painted in the background
  // colour.
  if (!row->fLoadedM) {
    pRegionM->GetOsdRegion()->FillRect(XYWH(kChannelX, y, kChannelWidth, kRowPixels), kBackground);
    return;
  }
  const bool selected = i == nActiveRowM && nActiveCellM == kChannelColumn;
  pChannelBarM->SetRect(XYWH(kChannelX, y, kChannelWidth, kRowPixels));
  pChannelBarM->DrawHighlightBar(selected ? 1 : 2, 1, 1, 0, 1);
  ref<NumCallSignListItem> item =
      new (Pool()) NumCallSignListItem(row->channelM.get(), 20, kTextFontFranklin, 10, 1, 1);
  // The list control is used to paint one row at a time: a new item for the row's present channel
  // replaces what stood at this index before it is drawn.
  pChanListCtrlM->InsertItem(i, item.get());
  if (selected) {
    SetRamp(kRampChannelSelected, 3);
  } else {
    pRegionM->GetOsdRegion()->SetCurrentRamp(1);
  }
  pChanListCtrlM->DrawItem(i, i);
  pRegionM->GetOsdRegion()->SetCurrentRamp(0);
}

void GridGuideGuts::ClearRowArea(int32_t i) {
  pRegionM->GetOsdRegion()->FillRect(XYWH(kCellsX, kRowsY + kRowPixels * i, kUnitPixels * kUnits, kRowPixels),
                                     kBackground);
}

void GridGuideGuts::DrawRowCells(int32_t i) {
  GridGuideRow* row = GetRow(i);
  if (row->cellsM.Count() == 0) {
    ClearRowArea(i);
  } else {
    // BuildCells adds the trailing cell only to complete rows, so the cells of an incomplete row
    // may stop short of the window's end. Clearing first removes old cells to their right.
    if (row->fIncompleteM) ClearRowArea(i);
    for (int32_t a = 0; a < row->cellsM.Count(); a++) {
      auto* cell = static_cast<GridGuideCell*>(row->cellsM.Get(a).get());
      if (cell->fNeedsLayoutM) LayoutCell(row, cell);
      if (cell->fVisibleM) DrawCell(i, a, cell);
    }
  }
  row->fCellsDirtyM = 0;
}

int32_t GridGuideGuts::MeasureCellText(const char* utf8) {
  pCellTextM->SetTextCStr(utf8);
  return pCellTextM->MeasureText();
}

// The value -1 means "not measured yet". Separator and dots are measured once, on the first layout
// that needs text, and a separator that can't be loaded is remembered with width 0.
void GridGuideGuts::EnsureCachedWords() {
  if (nSeparatorWidthM == -1) {
    pSeparatorM = RmGetString(kSeparatorText);
    nSeparatorWidthM = pSeparatorM ? MeasureCellText(pSeparatorM->Utf8()) : 0;
  }
  if (nEllipsisWidthM == -1) {
    ZelString::Create(&pEllipsisM, Pool(), "...");
    nEllipsisWidthM = MeasureCellText("...");
  }
  if (aFeatureCodesM[0] == 0) std::copy(std::begin(kFeatureCodes), std::end(kFeatureCodes), aFeatureCodesM);
}

void GridGuideGuts::LayoutCell(GridGuideRow* row, GridGuideCell* cell) {
  cell->fNeedsLayoutM = 0;
  const uint32_t w0 = tWindowStartM.seconds;
  // Turns a time into whole units from the window's left edge, rounded down and limited to 0 and
  // kUnits. The comparison comes first because the subtraction is unsigned and would wrap for
  // earlier times.
  auto units = [&](const UiTime& t) {
    return t.seconds <= w0 ? 0 : static_cast<int32_t>(std::min<uint32_t>((t.seconds - w0) / kUnitSeconds, kUnits));
  };
  // Both tests are strict: a showing that starts or ends exactly at the window's edge gets no
  // arrow there.
  cell->fStartsBeforeM = cell->tStartM.seconds < w0;
  cell->fEndsAfterM = cell->tEndM.seconds > w0 + kWindowSeconds;
  const int32_t d = units(cell->tStartM), e = units(cell->tEndM);
  // A cell can be laid out again, for instance when recording marks change, so earlier icons and
  // text go first or the icons would pile up.
  cell->iconIdsM.Remove(0, cell->iconIdsM.Count());
  cell->textM = nullptr;
  std::string text;
  ZelCoreArray extras(Pool(), kOwnerExecutive);
  GridCellWords words;
  int32_t extraWidths[16] = {};
  if (e - d > 1) {
    EnsureCachedWords();
    ref<ZelString> title;
    FormatGridTitle(&title, Pool(), cell->programM.get(), cell->showingM.get(), cell->nKindM, row->channelM.get());
    text = title->Utf8() ? title->Utf8() : "";
    if (!cell->fPlaceholderM) {
      ZelArray codes(Pool(), kOwnerExecutive);
      ZelCoreArray texts(Pool(), kOwnerExecutive);
      if (cell->programM) ReadProgramFeatures(cell->programM.get(), &codes, &texts);
      for (int32_t i = 0; i < codes.Count(); i++) {
        const int32_t code = static_cast<int32_t>(codes.Get(i) & 0xFFFF);
        const int32_t* hit = std::find(std::begin(aFeatureCodesM), std::end(aFeatureCodesM), code);
        if (hit != std::end(aFeatureCodesM)) {
          cell->iconIdsM.Append(kFeatureIcons[hit - std::begin(aFeatureCodesM)]);
        } else if (i < texts.Count() && texts.Get(i) &&
                   static_cast<ZelString*>(texts.Get(i).get())->Utf8()[0] != '\0' && extras.Count() < 16) {
          // A feature without an icon contributes its text, if it has one. The limit of 16 matches
          // extraWidths, which is filled by the same index.
          extras.Append(texts.Get(i).get());
        }
      }
      const UiTime now = Now();
      if (row->channelM && recordingChannelsM.FContains(row->channelM->GetChannelRef()) &&
          UiTime::LessOrEqual(cell->tStartM, now) && UiTime::Less(now, cell->tEndM))
        cell->iconIdsM.Append(kRecordingMark);
    }
    words.titleWidth = MeasureCellText(text.c_str());
    words.shortTitleWidth = MeasureCellText(text.substr(0, 10).c_str());
    words.separatorWidth = nSeparatorWidthM;
    words.ellipsisWidth = nEllipsisWidthM;
    words.iconCount = cell->iconIdsM.Count();
    for (int32_t i = 0; i < extras.Count(); i++)
      extraWidths[i] = MeasureCellText(static_cast<ZelString*>(extras.Get(i).get())->Utf8());
    words.extraCount = extras.Count();
    words.extraWidths = extraWidths;
  }
  const GridCellPlan plan = PlanGridCell(d, e, cell->fStartsBeforeM, cell->fEndsAfterM, words);
  cell->fVisibleM = plan.visible;
  cell->boxM = plan.box;
  cell->fHasTextM = plan.hasText;
  cell->textBoxM = plan.textBox;
  cell->fHasIconsM = plan.hasIcons;
  cell->iconBoxM = plan.iconBox;
  // Icons that found no room are dropped, so the list agrees with fHasIconsM.
  if (!plan.hasIcons) cell->iconIdsM.Remove(0, cell->iconIdsM.Count());
  if (!plan.hasText) return;
  const char* separator = pSeparatorM && pSeparatorM->Utf8() ? pSeparatorM->Utf8() : "";
  // The plan counts extras from the front, so the text is the title followed by separator and
  // extra, in order, extrasUsed times.
  for (int32_t i = 0; i < plan.extrasUsed; i++) {
    text += separator;
    text += static_cast<ZelString*>(extras.Get(i).get())->Utf8();
  }
  if (plan.ellipsis) text += "...";
  ZelString::Create(&cell->textM, Pool(), text.c_str());
}

// Paints one cell without touching its neighbours, so RedrawSelection can use it for just the old
// and the new selection.
void GridGuideGuts::DrawCell(int32_t i, int32_t a, GridGuideCell* cell) {
  if (!pRegionM || !cell->fVisibleM) return;
  const bool matches = nFilterGenreM == -1 || cell->fMatchesFilterM;
  const bool selected = i == nActiveRowM && a == nActiveCellM;
  // Gives the row of kArrows and the text colour: a selected cell outside the genre filter is 2 +
  // 1 = 3.
  const int32_t look = (matches ? 0 : 2) + (selected ? 1 : 0);
  const int32_t ox = kCellsX, oy = kRowsY + kRowPixels * i;
  Rect box = cell->boxM;
  // The stored box stays relative to the row, which lets ScrollRows move a row to another position
  // without laying out its cells again.
  box.Offset(ox, oy);
  OsdRegion* osd = pRegionM->GetOsdRegion();
  osd->FillRect(box, kCellFill);
  SelectorControl* bar = matches ? pMatchBarM.get() : pNoMatchBarM.get();
  bar->SetRect(box);
  bar->DrawHighlightBar(selected ? 1 : 2, 1, 1, 0, 1);
  if (cell->fHasTextM && cell->textM) {
    Rect area = cell->textBoxM;
    area.Offset(ox, oy);
    pCellTextM->SetRect(area);
    pCellTextM->SetText(cell->textM.get());
    // The solid colour of look 2 turns ramps off and changes the text value, so both are saved and
    // put back for the next cell.
    const int32_t useRamp = osd->GetUseRamp();
    const uint32_t textValue = osd->GetTextValue();
    switch (look) {
      case 0: osd->SetCurrentRamp(2); break;
      case 1: SetRamp(kRampCellSelected, 3); break;
      case 2:
        osd->SetUseRamp(0);
        osd->SetTextValue(static_cast<uint32_t>(aColorsM[kSolidOutside]));
        break;
      default: SetRamp(kRampOutsideSelected, 3); break;
    }
    pCellTextM->Draw();
    osd->SetUseRamp(useRamp);
    osd->SetTextValue(textValue);
    osd->SetCurrentRamp(0);
  }
  if (cell->fHasIconsM) {
    for (int32_t k = 0; k < cell->iconIdsM.Count(); k++)
      UiDrawResourceImage(pRegionM, cell->iconIdsM.Get(k), ox + cell->iconBoxM.left + kIconPitch * k,
                          oy + cell->iconBoxM.top, 1);
  }
  if (cell->fStartsBeforeM) UiDrawResourceImage(pRegionM, kArrows[look][0], box.left + 5, box.top + 1, 1);
  if (cell->fEndsAfterM) UiDrawResourceImage(pRegionM, kArrows[look][1], box.right - 11, box.top + 1, 1);
}
