// The options list: rows made on demand, the value box that follows the
// current row, and the "label|value|" option strings.
#include "ui/recordings/optionlists.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/vxosdscreen.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/layout.h"
#include "ui/framework/listitem.h"
#include "ui/framework/textcontrol.h"

namespace {

constexpr int32_t kRowWrap = 1;
constexpr int32_t kRowColumnMode = 2;
// The box draws the menus' selector and arrow pictures, whose shapes sit low
// in them: a menu draws its bar 3 and its side arrows 5 pixels below a row
// pitch's start, the up arrow 28 above it and the down arrow 38 below, with
// the row's text 31 below. The box's row therefore starts 66 above its row's
// text (up arrow at +7), its value is 66 high (side arrows at +41, down arrow
// at +73) and the bar stands 3 above the side arrows, so that each picture
// lands where a menu puts it for a row whose text starts at the list row's
// top: the bar's band on the text, the arrows beside and around it.
constexpr int32_t kValueBoxRise = 66;
constexpr int32_t kValueBoxHeight = 66;
constexpr int32_t kValueBoxValueY = -3;
constexpr int32_t kValueBoxGap = 22;
constexpr int32_t kNoOptionsBoxX = 49;
constexpr int32_t kValueTextX = 46;

// The byte offsets of option i's label and of its first bar; 0 when the
// string has no option i.
int32_t FindOption(const char* text, int32_t i, int32_t* labelStart, int32_t* bar) {
  if (!text || i < 0) return 0;
  int32_t bars = 0, start = 0;
  for (int32_t k = 0; text[k]; k++) {
    if (text[k] != '|') continue;
    if (bars == 2 * i) {
      *labelStart = start;
      *bar = k;
      return 1;
    }
    bars++;
    if (bars % 2 == 0) start = k + 1;
  }
  return 0;
}

const char* TextOf(const ZelString* s) { return s ? s->Utf8() : nullptr; }

}  // namespace

int32_t CountOptions(const ZelString* options) {
  const char* text = TextOf(options);
  if (!text) return 0;
  int32_t bars = 0;
  for (const char* p = text; *p; p++) bars += *p == '|';
  return bars / 2;
}

ref<ZelString> GetOptionText(ZelMempool* pool, const ZelString* options, int32_t i) {
  int32_t start = 0, bar = 0;
  const char* text = TextOf(options);
  if (i >= CountOptions(options) || !FindOption(text, i, &start, &bar)) return new (pool) ZelString("");
  return new (pool) ZelString(text + start, bar - start);
}

int32_t GetOptionValue(const ZelString* options, int32_t i, int32_t* value) {
  int32_t start = 0, bar = 0;
  const char* text = TextOf(options);
  if (i >= CountOptions(options) || !FindOption(text, i, &start, &bar)) return 0;
  // strtol stops at the closing bar; a value out of 32 bits is clamped by it
  // and then cut, as the box's own reader did with its long.
  *value = static_cast<int32_t>(strtol(text + bar + 1, nullptr, 10));
  return 1;
}

int32_t FindOptionByValue(const ZelString* options, int32_t value, int32_t* index) {
  int32_t n = CountOptions(options);
  for (int32_t i = 0; i < n; i++) {
    int32_t v = 0;
    if (GetOptionValue(options, i, &v) && v == value) {
      *index = i;
      return 1;
    }
  }
  return 0;
}

OptionsControl::OptionsControl(VxOsdScreen* screen, VxOsdRegion* region, const ListLayout& layout,
                               int32_t valueOffset, int32_t fontSize, const char* font)
    : ScrollListBehavior(layout.visibleRows, layout.visibleRows, 0),
      nValueOffsetM(valueOffset),
      nFontSizeM(static_cast<uint8_t>(fontSize)),
      fWrapM(1),
      nRowHeightM(layout.rowHeight),
      fRedrawAllRowsM(0),
      fArrowsInListM(0),
      rowFlagsM(Pool(), kOwnerOsd) {
  snprintf(pFontM, sizeof pFontM, "%s", font ? font : kTextFontFranklin);
  pListM = new (Pool()) ListControl(region, layout);
  Rect box = layout.rect;
  box.Offset(0, -kValueBoxRise);
  pValueBoxM = new (Pool()) ArrowControl(box, region, layout.visibleRows, 0);
  pValueBoxM->SetSelector(MenuSelectorImages);
  pValueBoxM->SetValueHeight(kValueBoxHeight);
  pValueBoxM->SetRowHeight(layout.rowHeight + layout.rowGap);
  EnsureVisible(0);
  SetControls(nullptr, pValueBoxM.get(), screen);
  AddRow(pListM.get());
  UpdateArrowStates(0);
}

OptionsControl::~OptionsControl() = default;

ref<OptionListItem> OptionsControl::MakeRow(int32_t wrap, int32_t columnMode) const {
  ref<OptionListItem> item = new (Pool()) OptionListItem(nValueOffsetM, nFontSizeM, pFontM, wrap, columnMode);
  item->SetValue(-1, 0);  // the row id
  return item;
}

void OptionsControl::EnsureRow(int32_t row) {
  if (row < 0 || GetRowItem(row)) return;
  pListM->InsertItem(row, MakeRow(fWrapM, 0).get());
  rowFlagsM.SetCount(row + 1);
  rowFlagsM.Set(row, fWrapM ? kRowWrap : 0);
  SetItemCount(row + 1);
  PlaceValueBox(nullptr, -1);
}

void OptionsControl::InsertRow(int32_t row) {
  if (row < 0) return;
  pListM->InsertItem(row, MakeRow(fWrapM, 0).get());
  rowFlagsM.SetCount(row + 1);
  rowFlagsM.Set(row, fWrapM ? kRowWrap : 0);
  if (nItemMax < row + 1) SetItemCount(row + 1);
}

OptionListItem* OptionsControl::GetRowItem(int32_t row) const {
  return static_cast<OptionListItem*>(pListM->GetItem(RowIndex(row)).get());
}

void OptionsControl::SetRowLabel(int32_t row, ZelString* text, int32_t rowId) {
  EnsureRow(row);
  OptionListItem* item = GetRowItem(row);
  if (!item) return;
  item->SetLabel(text);
  item->SetValue(rowId, item->GetWord());
}

void OptionsControl::AddOption(int32_t row, ZelString* text) {
  EnsureRow(row);
  if (OptionListItem* item = GetRowItem(row); item && text) item->AddOption(text);
}

void OptionsControl::SetRowOptions(int32_t row, ZelStringList* list) {
  EnsureRow(row);
  if (OptionListItem* item = GetRowItem(row)) item->SetChoices(list);
}

void OptionsControl::FillOptions(int32_t row, const ZelString* options, int32_t currentValue) {
  EnsureRow(row);
  OptionListItem* item = GetRowItem(row);
  if (!item) return;
  int32_t first = item->GetOptionCount();
  int32_t n = CountOptions(options);
  for (int32_t i = 0; i < n; i++) item->AddOption(GetOptionText(Pool(), options, i).get());
  int32_t index = 0;
  if (FindOptionByValue(options, currentValue, &index)) item->SetCurrentOption(first + index);
}

void OptionsControl::RemakeRow(int32_t row, int32_t wrap, int32_t columnMode) {
  OptionListItem* old = GetRowItem(row);
  if (!old) return;
  ref<OptionListItem> item = MakeRow(wrap, columnMode);
  // The label is shared, as the row held it.
  item->SetLabel(const_cast<ZelString*>(old->GetLabel()));
  item->SetValue(old->GetValue(), old->GetWord());
  item->SetOffsets(old->GetXOffset(), old->GetYOffset());
  int32_t current = old->GetCurrentOption();
  for (int32_t i = 0; i < old->GetOptionCount(); i++) {
    old->SetCurrentOption(i);
    item->AddOption(old->GetCurrentChoice().get());
  }
  item->SetCurrentOption(current);
  pListM->InsertItem(row, item.get());
  rowFlagsM.Set(row, (wrap ? kRowWrap : 0) | (columnMode ? kRowColumnMode : 0));
}

void OptionsControl::SetWrap(int32_t flag, int32_t row) {
  if (row >= 0) {
    EnsureRow(row);
    RemakeRow(row, flag, rowFlagsM.Get(row) & kRowColumnMode);
    return;
  }
  fWrapM = flag;
  for (int32_t i = 0; i < GetRowCount(); i++) RemakeRow(i, flag, rowFlagsM.Get(i) & kRowColumnMode);
}

void OptionsControl::SetValueOffset(int32_t offset, int32_t row) {
  if (row >= 0) {
    EnsureRow(row);
    if (OptionListItem* item = GetRowItem(row)) item->SetOffsets(offset, item->GetYOffset());
    return;
  }
  nValueOffsetM = offset;
  for (int32_t i = 0; i < GetRowCount(); i++)
    if (OptionListItem* item = GetRowItem(i)) item->SetOffsets(offset, item->GetYOffset());
}

void OptionsControl::SetColumnMode(int32_t row) {
  if (row >= 0) {
    EnsureRow(row);
    RemakeRow(row, rowFlagsM.Get(row) & kRowWrap, 1);
    return;
  }
  for (int32_t i = 0; i < GetRowCount(); i++) RemakeRow(i, rowFlagsM.Get(i) & kRowWrap, 1);
}

void OptionsControl::SetTransparent(int32_t flag) {
  pListM->SetTransparent(flag);
  pValueBoxM->SetTransparent(flag);
}

int32_t OptionsControl::GetCurrentOption(int32_t row) const {
  OptionListItem* item = GetRowItem(row);
  return item ? item->GetCurrentOption() : -1;
}

int32_t OptionsControl::GetRowId(int32_t row) const {
  OptionListItem* item = GetRowItem(row);
  return item ? item->GetValue() : -1;
}

int32_t OptionsControl::GetRowCount() const { return pListM->GetItemCount(); }

void OptionsControl::SetCurrentOption(int32_t row, int32_t index) {
  if (OptionListItem* item = GetRowItem(row)) item->SetCurrentOption(index);
}

int32_t OptionsControl::StepOption(int32_t fNext) {
  OptionListItem* item = GetRowItem(-1);
  if (!item || nItemMax == 0) return kStepNoRow;
  int32_t moved = fNext ? item->NextOption() : item->PreviousOption();
  if (moved) return kStepMoved;
  PlayBonk();
  return fNext ? kStepAtLast : kStepAtFirst;
}

void OptionsControl::PlayBonk() { Bonk(); }

void OptionsControl::PlaceValueBox(ArrowControl* box, int32_t row) {
  if (!box) box = pValueBoxM.get();
  OptionListItem* item = GetRowItem(row);
  if (!item) {
    SetArrows(1, 1, 1, 0);
    return;
  }
  const Rect& list = pListM->GetRect();
  Rect rect = list;
  if (item->GetOptionCount() > 0) {
    SetArrows(1, 1, !item->AtFirstOption(), !item->AtLastOption());
    box->SetValueModes(2, 2);
    // The cap's width is that of its picture, measured without drawing.
    int32_t cap = UiDrawResourceImage(box->GetDrawRegion(), MenuSelectorImages.leftSelected, 0, 0, 1, 1).Width();
    rect.Offset(list.left + item->GetXOffset() - cap - kValueBoxGap - rect.left, -kValueBoxRise);
  } else {
    SetArrows(1, 1, 1, 1);
    box->SetValueModes(0, 1);
    rect.Offset(kNoOptionsBoxX - rect.left, -kValueBoxRise);
  }
  // The box is as wide as the list, so from the value column its right
  // arrow stands past the list's right edge. A screen with something beside
  // the list keeps it inside: the box starts no further right than the
  // list, its left and up/down arrows keeping their place by the value; the
  // bar does not move (it is placed from the region's left).
  if (fArrowsInListM) {
    const int32_t past = std::max(0, rect.left - list.left);
    rect.Offset(-past, 0);
    box->SetArrowXs(past, 0, past);
  }
  box->SetRect(rect);
  box->SetWidth(rect.Width());
  box->SetValueOffsets(kValueTextX - rect.left, kValueBoxValueY);
}

void OptionsControl::MoveLine(int32_t down) {
  int32_t before = iCurrent;
  if (StepLine(down) < 0) return;
  if (fRedrawAllRowsM) {
    RedrawAll();
    if (screenM) screenM->Update();
    return;
  }
  PlaceValueBox(nullptr, -1);
  Update(iCurrent != before);
}

void OptionsControl::MovePage(int32_t up) {
  int32_t before = iCurrent;
  if (StepPage(up) < 0) return;
  if (fRedrawAllRowsM) {
    RedrawAll();
    if (screenM) screenM->Update();
    return;
  }
  PlaceValueBox(nullptr, -1);
  Update(iCurrent != before);
}

void OptionsControl::RedrawAll() {
  DrawRows(1);
  PlaceValueBox(nullptr, -1);
  UpdateArrowStates(1);
  DrawArrows();
  if (fRedrawAllRowsM) RedrawOtherRows();
}

void OptionsControl::RedrawOtherRows() {
  ArrowControl* box = pValueBoxM.get();
  for (int32_t i = iTop; i < iTop + nVisible && i < GetRowCount(); i++) {
    if (i == iCurrent) continue;
    OptionListItem* item = GetRowItem(i);
    if (!item) continue;
    PlaceValueBox(box, i);
    box->SetArrowState(i - iTop + nArrowRowOffsetM, fUpM, fDownM, fLeftM, fRightM, 1);
    box->Draw(2);
    DrawItem(i + nItemOffsetM, 1);
  }
  // The box and arrows stand on the current row again for the next key.
  PlaceValueBox(box, -1);
  UpdateArrowStates(0);
}
