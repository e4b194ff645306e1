// The category step: pseudo-genre rows, then a level of the genre tree;
// the chosen path, pseudo-genre value and description stay on the screen
// object for the destination to read.
#include "ui/guide/genrefiltercontext.h"

#include "graphics/vxosdscreen.h"
#include "pvr/recorder/genremapper.h"
#include "runtime/zelassert.h"
#include "runtime/zeldumper.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/recicons.h"
#include "ui/framework/textcontrol.h"
#include "ui/recordings/recordingtexts.h"

namespace {

using Ctx = GenreFilterContext;

// The flavours' titles are the pick-programs menu's own texts.
const UiResourceText kTexts[] = {
    {Ctx::kRmAllChannels, "All Channels"},
    {Ctx::kRmFavoriteChannels, "Favorite Channels"},
    {Ctx::kRmAllPrograms, "All Programs"},
};
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

constexpr int32_t kSlideX = 640;
// Rows keep the region's ramp: the list draws the highlighted row through
// ramp 1, dark over the bar, as every menu does; a row of its own ramp
// would draw that text grey.
constexpr int32_t kRowRamp = -1;
// The body's ramp is the rows' own (0), not the highlighted row's.
constexpr int32_t kBodyRamp = 0;
constexpr uint32_t kShadowColour = 5;

Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

UniversalGenre* AsGenre(const ref<ZelCore>& object) { return dynamic_cast<UniversalGenre*>(object.get()); }

struct Flavor {
  int32_t entry;
  int32_t flavor;
  RmId title;
  int32_t destination;
  int32_t argument;
};
const Flavor kFlavors[] = {
    {Ctx::kEntrySearchByTitle, Ctx::kFlavorByTitle, Ctx::kRmTitleByTitle, 10, 0},
    {Ctx::kEntryBrowseByTime, Ctx::kFlavorByTime, Ctx::kRmTitleByTime, 36, 10},
    {Ctx::kEntryBrowseByChannel, Ctx::kFlavorByChannel, Ctx::kRmTitleByChannel, 36, 11},
};

const Flavor* FlavorOf(int32_t flavor) {
  for (const Flavor& f : kFlavors)
    if (f.flavor == flavor) return &f;
  return nullptr;
}

}  // namespace

GenreFilterContext::GenreFilterContext(const ContextRow* row)
    : VxContext(row),
      idDestinationContextM(0),
      idDestinationTransParamM(0),
      idCurrentFlavorM(0),
      fGenreChosenM(0),
      vPseudoGenreValuesM(Pool(), kOwnerZel),
      vGenrePathM(Pool(), kOwnerZel),
      nPseudoRowsM(0),
      nPseudoGenreM(0) {}

GenreFilterContext::~GenreFilterContext() {
  vGenrePathM.Remove(0, vGenrePathM.Count());
  listBehaviorM = nullptr;
}

std::vector<int32_t> GenreFilterContext::GetPseudoValues() const {
  std::vector<int32_t> values;
  for (int32_t i = 0; i < vPseudoGenreValuesM.Count(); i++)
    values.push_back(static_cast<int32_t>(vPseudoGenreValuesM.Get(i)));
  return values;
}

ref<UniversalGenre> GenreFilterContext::PathGenre(int32_t level) const {
  if (level < 0 || level >= vGenrePathM.Count()) return nullptr;
  return ref<UniversalGenre>(AsGenre(vGenrePathM.Get(level)));
}

void GenreFilterContext::ResetGenreTree() {
  fGenreChosenM = 0;
  vGenrePathM.Remove(0, vGenrePathM.Count());
  GenreMapper::Get(&pGenreMapperM);
  ref<UniversalGenre> root;
  if (pGenreMapperM) pGenreMapperM->GetTopGenres(&root);
  vGenrePathM.Append(root.get());
  vSelectionPathM.assign(1, 0);
  vPseudoGenreValuesM.Remove(0, vPseudoGenreValuesM.Count());
}

ZelStatus GenreFilterContext::Initialize() {
  if (ZelStatus status = VxContext::Initialize()) return status;
  ResetGenreTree();
  idDestinationContextM = idDestinationTransParamM = idCurrentFlavorM = 0;
  nPseudoRowsM = 0;
  fGenreChosenM = 0;
  VxOsdRegion* region = GetMainRegion();
  if (!region) return 0;
  VxOsdRegion* titleRegion = GetBackgroundRegion() ? GetBackgroundRegion() : region;
  TextStyle title{XYWH(35, 0, 685, 60), kTextFontFranklin, 48, 0, 0, kTextAlignCenter, kTextVAlignTop, nullptr};
  pTitleTextM = new (Pool()) TextControl(titleRegion, title);
  pTitleTextM->SetShadow(2, kShadowColour);
  pListCtrlM = new (Pool()) ListControl(region, ListLayout{XYWH(125, 31, 489, 292), 24, kVisibleRows, 13});
  arrowM = new (Pool()) ArrowControl(XYWH(49, 0, 652, 331), region, kVisibleRows, 1);
  arrowM->SetSelector(MenuSelectorImages);
  arrowM->SetRowHeight(kRowPitch);  // the list's pitch
  behaviorM = new (Pool()) ScrollListBehavior(0, kVisibleRows, 0);
  behaviorM->SetControls(this, arrowM.get(), GetDrawingScreen());
  behaviorM->AddRow(pListCtrlM.get());
  behaviorM->SetKeySounds(fKeySoundsM);
  listBehaviorM = behaviorM.get();
  return 0;
}

int32_t GenreFilterContext::GetMenuEntry() {
  NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
  if (!navigation) return -1;
  if (const NamedEntry* named = navigation->GetNamedAt(0)) return named->id;
  return navigation->GetCurrentItem();
}

void GenreFilterContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  VxContext::Enter(args, previousId, previous);
  if (args && args->argument == -1) {
    const int32_t entry = GetMenuEntry();
    const Flavor* flavor = nullptr;
    for (const Flavor& f : kFlavors)
      if (f.entry == entry) flavor = &f;
    ZelRtAssert(flavor != nullptr, "Enter");
    idCurrentFlavorM = flavor ? flavor->flavor : kFlavorByTitle;
    ShowBusy();
    if (VxOsdRegion* region = GetMainRegion()) region->GetOsdRegion()->FillClip(0);
    ResetGenreTree();
    if (pListCtrlM) pListCtrlM->RemoveAll();
    if (behaviorM) behaviorM->SetItemCount(0);
    idDestinationContextM = idDestinationTransParamM = 0;
    pCurrentFilterStringM = nullptr;
    UpdateData();
  } else if (fGenreChosenM && vGenrePathM.Count() > 1) {
    // Back from the destination: the level the genre was chosen from.
    vGenrePathM.Remove(vGenrePathM.Count() - 1, 1);
    vSelectionPathM.pop_back();
    fGenreChosenM = 0;
    vPseudoGenreValuesM.Remove(0, vPseudoGenreValuesM.Count());
    UpdateData();
  }
  PlayLeadIn(args);
  if (behaviorM) behaviorM->Update(1);
  DisplayEverything(1, 0, 0);
  fDisplayedM = 1;
}

void GenreFilterContext::Exit(ContextArgs* args) {
  FillSegmentList(args);
  if (pListCtrlM) {
    pListCtrlM->SetHighlight(0, 0);
    pListCtrlM->Draw();
  }
  UpdateScreen();
  if (!GetForwardMark())
    if (VxOsdRegion* region = GetMainRegion()) Slide(region->GetOsdRegion()->GetX(), kSlideX);
  VxContext::Exit(args);
}

void GenreFilterContext::UpdateData() {
  nPseudoRowsM = 0;
  vPseudoGenreValuesM.Remove(0, vPseudoGenreValuesM.Count());
  if (vGenrePathM.Count() <= 1)
    FillForFlavor();
  else
    FillSubGenres();
}

void GenreFilterContext::AddPseudoRow(RmId text, int32_t value) {
  if (pListCtrlM) pListCtrlM->AddTextItem(RmGetString(text).get(), nullptr, kRowRamp, 0, 0, 0, 0);
  vPseudoGenreValuesM.Append(static_cast<uint32_t>(value));
  nPseudoRowsM++;
}

void GenreFilterContext::FillForFlavor() {
  const Flavor* flavor = FlavorOf(idCurrentFlavorM);
  if (!flavor || !pListCtrlM || !behaviorM) return;
  pListCtrlM->RemoveAll();
  behaviorM->SetItemCount(0);
  behaviorM->ResetPosition();
  pCurrentFilterStringM = RmGetString(flavor->title);
  if (pTitleTextM) pTitleTextM->SetText(pCurrentFilterStringM.get());
  if (idCurrentFlavorM == kFlavorByTitle) {
    AddPseudoRow(kRmAllPrograms, kPseudoAll);
  } else {
    AddPseudoRow(kRmAllChannels, kPseudoAll);
    AddPseudoRow(kRmFavoriteChannels, kPseudoFavorites);
  }
  if (idCurrentFlavorM == kFlavorByChannel) {
    behaviorM->SetItemCount(nPseudoRowsM);
    behaviorM->SetSelection(0);
  } else {
    FillGenreRows();
  }
  idDestinationContextM = flavor->destination;
  idDestinationTransParamM = flavor->argument;
}

void GenreFilterContext::FillSubGenres() {
  if (!pListCtrlM || !behaviorM) return;
  pListCtrlM->RemoveAll();
  behaviorM->SetItemCount(0);
  behaviorM->ResetPosition();
  ref<UniversalGenre> genre = PathGenre(vGenrePathM.Count() - 1);
  ref<ZelString> name;
  if (genre) genre->GetName(&name);
  if (pTitleTextM) pTitleTextM->SetText(name.get());
  AddPseudoRow(kRmWholeGenre, kPseudoWholeGenre);
  FillGenreRows();
}

void GenreFilterContext::FillGenreRows() {
  ref<UniversalGenre> node = PathGenre(vGenrePathM.Count() - 1);
  const int32_t children = node && node->LoadChildren() == kZelOk ? node->GetChildCount() : 0;
  behaviorM->SetItemCount(nPseudoRowsM + (children > 0 ? children : 0));
  int32_t rows = 0;
  for (int32_t i = 0; i < children; i++) {
    const int32_t code = node->GetChildCode(i);
    if (code == 0) {
      // A divider under the last row so far (none above the first row).
      if (nPseudoRowsM + rows > 0) pListCtrlM->AddSeparator(nPseudoRowsM + rows - 1);
      continue;
    }
    ref<UniversalGenre> child;
    if (pGenreMapperM) pGenreMapperM->GetGenre(&child, code);
    if (!child) continue;
    ref<ZelString> name;
    child->GetName(&name);
    pListCtrlM->AddTextItem(name.get(), child.get(), kRowRamp, 0, 0, 0, 0);
    rows++;
  }
  const int32_t count = nPseudoRowsM + rows;
  behaviorM->SetItemCount(count);
  int32_t selection = vSelectionPathM.empty() ? 0 : vSelectionPathM.back();
  if (selection > count - 1) selection = count - 1;
  if (selection < 0) selection = 0;
  behaviorM->SetSelection(selection);
  behaviorM->EnsureVisible(selection);
}

void GenreFilterContext::GetChosenGenres(ZelCoreArray* out) const {
  out->Remove(0, out->Count());
  const int32_t depth = vGenrePathM.Count();
  if (depth <= 1) return;
  for (int32_t level = 0; level <= depth - 2; level++) {
    ref<UniversalGenre> genre = PathGenre(level);
    if (!genre) return;
    if (genre->FIsSpecial()) out->Append(genre.get());
  }
  if (ref<UniversalGenre> last = PathGenre(depth - 1)) out->Append(last.get());
}

void GenreFilterContext::AppendChosenGenres(ZelCoreArray* out) {
  ZelCoreArray chosen(Pool(), kOwnerZel);
  GetChosenGenres(&chosen);
  for (int32_t i = 0; i < chosen.Count(); i++) out->Append(chosen.Get(i).get());
  chosen.Remove(0, chosen.Count());
}

void GenreFilterContext::OnSelect() {
  const int32_t count = behaviorM ? behaviorM->GetItemCount() : 0;
  const int32_t row = behaviorM ? behaviorM->GetSelection() : -1;
  ZelRtAssert(count > 0 && row >= 0 && row < count, "OnSelect");
  if (count <= 0 || row < 0 || row >= count) return PlayBonk();
  nPseudoGenreM = 0;
  if (!vSelectionPathM.empty()) vSelectionPathM.back() = row;
  if (row >= nPseudoRowsM) {
    ref<UniversalGenre> genre(AsGenre(pListCtrlM->GetItemData(row)));
    if (!genre) return PlayBonk();
    vGenrePathM.Append(genre.get());
    vSelectionPathM.push_back(0);
    fGenreChosenM = 1;
    const int32_t children = genre->LoadChildren() == kZelOk ? genre->GetChildCount() : 0;
    pCurrentFilterStringM = nullptr;
    genre->GetName(&pCurrentFilterStringM);
    if (children > 0) {
      ShowBusy();
      if (VxOsdRegion* region = GetMainRegion()) region->GetOsdRegion()->FillClip(0);
      UpdateData();
      behaviorM->SetArrows(1, 1, 1, 1);
      DisplayEverything(1, 0, 0);
      return;
    }
    ZelRtAssert(idDestinationContextM != 0, "OnSelect");
    return GoTo(idDestinationContextM, idDestinationTransParamM);
  }
  nPseudoGenreM = static_cast<int32_t>(vPseudoGenreValuesM.Get(row));
  if (vGenrePathM.Count() > 1) {
    pCurrentFilterStringM = nullptr;
    if (ref<UniversalGenre> genre = PathGenre(vGenrePathM.Count() - 1)) genre->GetName(&pCurrentFilterStringM);
  }
  fGenreChosenM = 0;
  GoTo(idDestinationContextM, idDestinationTransParamM);
}

void GenreFilterContext::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  if (vGenrePathM.Count() <= 1) {
    NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
    if (navigation) navigation->GoBack();
    return;
  }
  ShowBusy();
  if (VxOsdRegion* region = GetMainRegion()) region->GetOsdRegion()->FillClip(0);
  if (pListCtrlM) pListCtrlM->RemoveAll();
  vGenrePathM.Remove(vGenrePathM.Count() - 1, 1);
  vSelectionPathM.pop_back();
  fGenreChosenM = 0;
  vPseudoGenreValuesM.Remove(0, vPseudoGenreValuesM.Count());
  UpdateData();
  if (behaviorM) behaviorM->SetArrows(1, 1, 1, 1);
  DisplayEverything(1, 0, 0);
}

void GenreFilterContext::DisplayEverything(int32_t, int32_t, int32_t) {
  if (behaviorM) behaviorM->DrawRows(1);
  VxOsdRegion* region = GetMainRegion();
  if (region) region->SetColorRamp(OsdColor(175, 175, 175, 255), OsdColor(175, 175, 175, 255), 0, kBodyRamp);
  if (region && GetForwardMark()) {
    OsdRegion* osd = region->GetOsdRegion();
    const int32_t x = osd->GetX(), y = osd->GetY();
    osd->SetPosition(kSlideX, y);
    UpdateScreen();
    osd->SetPosition(x, y);
    Slide(kSlideX, x);
  }
  if (pListCtrlM) {
    pListCtrlM->SetHighlight(1, 4);
    pListCtrlM->Draw();
  }
  if (behaviorM) behaviorM->DrawArrows();
  // The title in the band's amber on every visit: the guide status notice
  // drawn in the band leaves it on the notice's grey ramp, a dialog over the
  // screen leaves the band's ramp grey.
  if (VxOsdRegion* band = TitleRegion(); band && band != GetMainRegion())
    band->SetColorRamp(OsdColor(218, 149, 73, 255), OsdColor(218, 149, 73, 255), 0, 0);
  if (pTitleTextM) pTitleTextM->Draw();
  UpdateScreen();
}

void GenreFilterContext::ShowBusy() {
  DrawImageResource(kRmBusy, GetMainRegion(), -1, -1);
  UpdateScreen();
}

void GenreFilterContext::UpdateScreen() {
  if (drawingM) drawingM->Update();
}

void GenreFilterContext::Slide(int32_t fromX, int32_t toX) {
  if (VxOsdRegion* region = GetMainRegion()) region->SlideHorizontal(fromX, toX);
}

void GenreFilterContext::GoTo(int32_t id, int32_t argument) {
  if (pContextsM) pContextsM->GotoContext(id, argument, nullptr);
}

void GenreFilterContext::DumpState(ZelDumper* dumper) {
  BaseContext::DumpState(dumper);
  dumper->DumpInt("idDestinationContextM", idDestinationContextM);
  dumper->DumpInt("idDestinationTransParamM", idDestinationTransParamM);
  dumper->DumpInt("idCurrentFlavorM", idCurrentFlavorM);
  dumper->DumpString("pCurrentFilterStringM", pCurrentFilterStringM.get());
  dumper->DumpIntArray("vPseudoGenreValuesM", &vPseudoGenreValuesM);
  BaseControl::DumpNamedControl(dumper, "pTitleTextM", pTitleTextM.get());
  BaseControl::DumpNamedControl(dumper, "pListCtrlM", pListCtrlM.get());
}

ZelStatus MakeGenreFilterContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) GenreFilterContext(row);
  return 0;
}
