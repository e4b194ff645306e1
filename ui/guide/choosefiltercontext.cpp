// The filter's category choice: one level of the genre tree at a time, the
// genre chosen before preselected, and the record handed back on a leaf or
// on the row that stands for the parent category as a whole.
#include "ui/guide/choosefiltercontext.h"

#include <string>

#include "graphics/vxosdscreen.h"
#include "pvr/recorder/genremapper.h"
#include "runtime/zeldumper.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/layout.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/recicons.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/recordings/recordingtexts.h"

namespace {

using Ctx = ChooseFilterContext;

const UiResourceText kTexts[] = {
    {Ctx::kTitleTop, "Choose a Category"},
    {Ctx::kTitleBelow, "Choose a Subcategory"},
    {Ctx::kParentRow, "All of this category"},
    {Ctx::kNoCategoriesHint, "No categories are available."},
    {Ctx::kPathIntro, "in"},
    {Ctx::kSeparator, ": "},
    {Ctx::kNoSubcategory, "has no subcategories."},
    {Ctx::kOneSubcategory, "has 1 subcategory."},
    {Ctx::kSubcategories, "has %s subcategories."},
    {Ctx::kNoCategories, "No categories"},
};
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

constexpr int32_t kListDrop = 111;
constexpr int32_t kPointerX = 85;
constexpr int32_t kRowPitch = 37;

Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

UniversalGenre* AsGenre(const ref<ZelCore>& object) { return dynamic_cast<UniversalGenre*>(object.get()); }

ref<UniversalGenre> GenreAt(const ZelCoreArray& path, int32_t i) {
  if (i < 0 || i >= path.Count()) return nullptr;
  return ref<UniversalGenre>(AsGenre(path.Get(i)));
}

}  // namespace

ChooseFilterInfo::ChooseFilterInfo(ZelMempool* pool)
    : ZelCore(kOwnerExecutive), genrePathM(pool, kOwnerZel), fCancelledM(0) {}

ChooseFilterInfo::~ChooseFilterInfo() { genrePathM.Remove(0, genrePathM.Count()); }

ref<ZelString> GenreName(UniversalGenre* genre, ZelMempool* pool) {
  ref<ZelString> name;
  if (genre) genre->GetName(&name);
  if (!name) UiOut(&name, pool, "");
  return name;
}

int32_t GenreChildCount(UniversalGenre* genre) {
  if (!genre || genre->LoadChildren() != kZelOk) return 0;
  return genre->GetChildCount() > 0 ? genre->GetChildCount() : 0;
}

ref<ZelString> JoinGenreNames(const ZelCoreArray& genres, int32_t last, ZelMempool* pool) {
  std::string text;
  for (int32_t i = 0; i <= last && i < genres.Count(); i++) {
    if (i > 0) text += UiRes(ChooseFilterContext::kSeparator);
    if (ref<UniversalGenre> genre = GenreAt(genres, i)) text += UiText(GenreName(genre.get(), pool).get());
  }
  ref<ZelString> out;
  UiOut(&out, pool, text);
  return out;
}

bool GenreListsEqual(const ZelCoreArray& a, const ZelCoreArray& b) {
  if (a.Count() != b.Count()) return false;
  for (int32_t i = 0; i < a.Count(); i++) {
    ref<UniversalGenre> x = GenreAt(a, i), y = GenreAt(b, i);
    if (!x || !y) {
      if (x || y) return false;
      continue;
    }
    if (x->GetCode() != y->GetCode()) return false;
  }
  return true;
}

ChooseFilterContext::ChooseFilterContext(const ContextRow* row)
    : VxContext(row), iLevelM(0), nRowsM(0), iSelectRowM(0) {}

ChooseFilterContext::~ChooseFilterContext() {
  pInfoM = nullptr;
  listBehaviorM = nullptr;
}

ZelStatus ChooseFilterContext::Initialize() {
  if (ZelStatus status = VxContext::Initialize()) return status;
  VxOsdRegion* region = GetMainRegion();
  if (VxOsdRegion* background = GetBackgroundRegion())
    background->SetColorRamp(OsdColor(218, 149, 73, 255), OsdColor(218, 149, 73, 255), 0, 1);
  if (!region) return 0;
  TextStyle title{XYWH(35, 0, 685, 60), kTextFontFranklin, 48, 0, 0, kTextAlignCenter, kTextVAlignTop, nullptr};
  pTitleTextCtrlM = new (Pool()) TextControl(region, title, RmGetString(kTitleTop).get());
  pTitleTextCtrlM->SetShadow(2, 5);
  TextStyle hint{XYWH(125, 31, 489, 292), kTextFontFranklin, 22, 0, 0, kTextAlignCenter, kTextVAlignTop, nullptr};
  pInstructionalTextCtrlM = new (Pool()) TextControl(region, hint);
  pInstructionalTextCtrlM->SetWordWrap(1);
  pListCtrlM = new (Pool()) ListControl(region, ListLayout{XYWH(125, 31 + kListDrop, 489, 181), 24, kVisibleRows, 13});
  pListCtrlM->SetArrowsFlag(0);
  pIconListCtrlM = new (Pool()) ListControl(region, ListLayout{XYWH(80, 26 + kListDrop, 46, 187), 24, kVisibleRows, 13});
  pIconListCtrlM->SetArrowsFlag(0);
  arrowM = new (Pool()) ArrowControl(XYWH(49, kListDrop, 652, 220), region, 1, 1);
  arrowM->SetSelector(MenuSelectorImages);
  arrowM->SetRowHeight(kRowPitch);  // the arrows step with the rows
  behaviorM = new (Pool()) ScrollListBehavior(kVisibleRows, kVisibleRows, 0);
  behaviorM->SetControls(this, arrowM.get(), GetDrawingScreen());
  behaviorM->AddRow(pListCtrlM.get());
  behaviorM->AddRow(pIconListCtrlM.get());
  behaviorM->SetSelection(0);
  behaviorM->UpdateArrowStates(0);
  behaviorM->SetUpdateCallbacks(&BeforeMove, &AfterMove);
  listBehaviorM = behaviorM.get();
  // A maintenance sequence that does nothing on this screen.
  AddKeySequence(std::u16string{kKeyNum0, kKeyNum0, kKeyNum0}, 0);
  pInfoM = nullptr;
  nRowsM = 0;
  iSelectRowM = 0;
  return 0;
}

void ChooseFilterContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  VxContext::Enter(args, previousId, previous);
  if (args && args->object)
    if (auto* info = dynamic_cast<ChooseFilterInfo*>(args->object.get())) pInfoM = info;
  // Without a record there is nothing to edit; an empty one keeps the screen whole.
  if (!pInfoM) pInfoM = new (Pool()) ChooseFilterInfo(Pool());
  iLevelM = 0;
  UpdateData();
  Notify();
  fDisplayedM = 1;
}

void ChooseFilterContext::Exit(ContextArgs* args) {
  pInfoM = nullptr;
  VxContext::Exit(args);
}

int32_t ChooseFilterContext::GetSelection() const { return behaviorM ? behaviorM->GetSelection() : 0; }

void ChooseFilterContext::Notify() {
  if (!behaviorM) return;
  BeforeMove(this);
  behaviorM->Update(1);
  AfterMove(this);
  if (drawingM) drawingM->Update();
}

void ChooseFilterContext::BeforeMove(void* owner) {
  auto* self = static_cast<ChooseFilterContext*>(owner);
  if (VxOsdRegion* region = self->GetMainRegion()) {
    region->GetOsdRegion()->FillClip(0);
    DrawHeaderBar(region, kHeaderBarX, kHeaderBarY);
  }
}

void ChooseFilterContext::AfterMove(void* owner) {
  auto* self = static_cast<ChooseFilterContext*>(owner);
  if (self->pTitleTextCtrlM) self->pTitleTextCtrlM->Draw();
  self->UpdateInstructionText();
  if (self->pInstructionalTextCtrlM) self->pInstructionalTextCtrlM->Draw();
}

void ChooseFilterContext::UpdateData() {
  ZelRtAssert(pInfoM, "UpdateData");
  if (!pListCtrlM || !behaviorM) return;
  const ZelCoreArray& path = pInfoM->genrePathM;
  if (pTitleTextCtrlM) pTitleTextCtrlM->SetText(RmGetString(iLevelM == 0 ? kTitleTop : kTitleBelow).get());
  if (path.Count() < iLevelM) iLevelM = 0;
  ref<UniversalGenre> parent = iLevelM > 0 ? GenreAt(path, iLevelM - 1) : nullptr;
  ref<GenreMapper> mapper;
  GenreMapper::Get(&mapper);
  if (!parent) mapper->GetTopGenres(&parent);
  const int32_t children = GenreChildCount(parent.get());
  pListCtrlM->RemoveAll();
  nRowsM = 0;
  if (iLevelM > 0) {
    pListCtrlM->AddTextItem(RmGetString(kParentRow).get(), nullptr, 0, 0, 0, 0, 0);
    nRowsM++;
  }
  iSelectRowM = 0;
  ref<UniversalGenre> chosen = GenreAt(path, iLevelM);
  for (int32_t i = 0; i < children; i++) {
    ref<UniversalGenre> child;
    mapper->GetGenre(&child, parent->GetChildCode(i));
    if (!child) continue;
    if (child->GetCode() == 0) {
      // A divider entry: a line under the row before it.
      if (nRowsM > 0) pListCtrlM->AddSeparator(nRowsM - 1);
      continue;
    }
    ref<ZelString> name;
    child->GetName(&name);
    if (!name || name->Length() == 0) continue;
    pListCtrlM->AddTextItem(name.get(), child.get(), 0, 0, 0, 0, 0);
    if (chosen && chosen->GetCode() == child->GetCode()) iSelectRowM = nRowsM;
    nRowsM++;
  }
  behaviorM->SetItemCount(nRowsM);
  // No category below the parent: the one row says so (the parent row goes too).
  if (nRowsM == (iLevelM > 0 ? 1 : 0)) {
    nRowsM = 0;
    iSelectRowM = 0;
    PlayBonk();
    pListCtrlM->RemoveAll();
    pListCtrlM->AddTextItem(RmGetString(kNoCategories).get(), nullptr, 0, 0, 0, 0, 0);
    behaviorM->SetItemCount(1);
  }
  behaviorM->SetSelection(iSelectRowM);
  behaviorM->EnsureVisible(iSelectRowM);
}

void ChooseFilterContext::UpdateInstructionText() {
  if (!pInstructionalTextCtrlM || !pInfoM) return;
  std::string text;
  const int32_t row = GetSelection();
  ref<UniversalGenre> genre =
      nRowsM > 0 && pListCtrlM ? ref<UniversalGenre>(AsGenre(pListCtrlM->GetItemData(row))) : nullptr;
  auto pathLine = [&]() {
    return UiRes(kPathIntro) + " " + UiText(JoinGenreNames(pInfoM->genrePathM, iLevelM - 1, Pool()).get());
  };
  if (nRowsM == 0) {
    text = UiRes(kNoCategoriesHint);
  } else if (genre && genre->GetCode() != 0) {
    const int32_t n = GenreChildCount(genre.get());
    if (iLevelM > 0) text = pathLine() + "\n";
    if (n >= 1 || iLevelM == 0) {
      text += "\"" + UiText(GenreName(genre.get(), Pool()).get()) + "\" ";
      text += n == 0 ? UiRes(kNoSubcategory) : n == 1 ? UiRes(kOneSubcategory)
                                                     : UiFormatRes(kSubcategories, {std::to_string(n)});
    }
  } else if (iLevelM > 0) {
    text = pathLine();
  }
  ref<ZelString> out;
  UiOut(&out, Pool(), text);
  pInstructionalTextCtrlM->SetText(out.get());
}

void ChooseFilterContext::OnUpDown(int32_t down) {
  if (!behaviorM) return PlayBonk();
  behaviorM->MoveLine(down);
}

void ChooseFilterContext::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  if (iLevelM > 0) {
    iLevelM--;
    UpdateData();
    Notify();
    return;
  }
  if (behaviorM) behaviorM->SetSelection(iSelectRowM);
  Cancel();
}

void ChooseFilterContext::OnSelect() {
  if (!pInfoM) return PlayBonk();
  if (nRowsM == 0) {
    DrawPointer();
    return Cancel();
  }
  ZelCoreArray& path = pInfoM->genrePathM;
  ref<UniversalGenre> genre = pListCtrlM ? ref<UniversalGenre>(AsGenre(pListCtrlM->GetItemData(GetSelection()))) : nullptr;
  if (!genre) {
    // The parent category as a whole.
    if (path.Count() > iLevelM) path.Remove(iLevelM, path.Count() - iLevelM);
    DrawPointer();
    return EndWith(pInfoM.get());
  }
  if (genre->GetCode() == 0) return PlayBonk();
  // Deeper choices stay, so the next level preselects them.
  path.SetCount(iLevelM + 1);
  path.Set(iLevelM, genre.get());
  if (GenreChildCount(genre.get()) > 0) {
    DrawPointer();
    iLevelM++;
    UpdateData();
    Notify();
    return;
  }
  if (path.Count() > iLevelM + 1) path.Remove(iLevelM + 1, path.Count() - iLevelM - 1);
  DrawPointer();
  EndWith(pInfoM.get());
}

void ChooseFilterContext::Cancel() {
  if (pInfoM) pInfoM->fCancelledM = 1;
  EndWith(nullptr);
}

void ChooseFilterContext::OnClear() { Cancel(); }

int32_t ChooseFilterContext::OnTimeout() {
  Cancel();
  return FInGosub();
}

void ChooseFilterContext::DrawPointer() {
  if (VxOsdRegion* region = GetMainRegion()) {
    const int32_t row = behaviorM ? behaviorM->GetSelectedRow() : 0;
    UiDrawResourceImage(region, kPointer, kPointerX, row * kRowPitch + pListCtrlM->GetRect().top - 5, 1);
  }
  if (drawingM) drawingM->Update();
  Pause();
}

void ChooseFilterContext::DumpState(ZelDumper* dumper) {
  BaseContext::DumpState(dumper);
  BaseControl::DumpNamedControl(dumper, "pTitleTextCtrlM", pTitleTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pInstructionalTextCtrlM", pInstructionalTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pListCtrlM", pListCtrlM.get());
}

void ChooseFilterContext::Pause() { UiDelay(false); }

void ChooseFilterContext::EndWith(ZelCore* result) { SetGosubResult(result); }

ZelStatus MakeChooseFilterContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ChooseFilterContext(row);
  return 0;
}
