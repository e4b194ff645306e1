// The menu of a standing search of several criteria.
#include "ui/guide/createthemecontext.h"

#include "db/schema/dbtheme.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "pvr/recorder/genremapper.h"
#include "pvr/recorder/pvrglobals.h"
#include "runtime/zeldumper.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/themeactionscontext.h"

namespace {

using C = CreateThemeContext;

constexpr char kFont[] = "file:///tvlib/font/FranklinGothicLight.ttf";
constexpr int32_t kArrowRowHeight = 37;
constexpr int32_t kSlideX = 640;

const UiResourceText kTexts[] = {
    {C::kRmTitle, "Create an Advanced Yearnix"},
    {C::kRmCategorySet, "Change the category"},
    {C::kRmCategoryNone, "Choose a category"},
    {C::kRmAddActor, "Add an actor"},
    {C::kRmAddDirector, "Add a director"},
    {C::kRmAddKeyword, "Add a keyword"},
    {C::kRmEdit, "Edit actors, directors and keywords"},
    {C::kRmFinish, "Done creating this Yearnix"},
    {C::kRmName, "Name this Yearnix"},
};
const RecordingTexts gTexts(kTexts, static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0]));

Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

const Rect kTitleRect = XYWH(35, 0, 685, 60);
const Rect kMenuRect = XYWH(125, 31, 489, 292);
const Rect kArrowRect = XYWH(49, 0, 652, 331);

}  // namespace

std::string ThemeGenrePathText(DbTheme* theme) {
  std::string text;
  if (!theme || theme->GetGenreFilterPathCount() == 0 || theme->GetGenreFilterPath(0) == 0) return text;
  ref<GenreMapper> mapper;
  PVRGlobals::GetGenreMapper(&mapper);
  if (!mapper) return text;
  for (int32_t i = 0; i < theme->GetGenreFilterPathCount(); i++) {
    ref<UniversalGenre> genre;
    mapper->GetGenre(&genre, theme->GetGenreFilterPath(i));
    if (!genre) continue;
    ref<ZelString> name;
    genre->GetName(&name);
    const std::string part = UiText(name.get());
    if (part.empty()) continue;
    if (i > 0) text += " / ";
    text += part;
  }
  return text;
}

CreateThemeContext::CreateThemeContext(const ContextRow* row) : ThemeBaseContext(row) {}
CreateThemeContext::~CreateThemeContext() = default;

int32_t CreateThemeContext::GetChoice(int32_t row) const {
  if (!pListCtrlM || row < 0 || row >= pListCtrlM->GetItemCount()) return -1;
  auto* menu = dynamic_cast<ThemeMenu*>(pListCtrlM->GetItemData(row).get());
  return menu ? menu->nChoiceM : -1;
}

void CreateThemeContext::FillMenu() {
  DbTheme* theme = pThemeStateM ? pThemeStateM->pThemeM.get() : nullptr;
  const bool criteria =
      theme && theme->GetKeywordPhraseCount() + theme->GetActorCount() + theme->GetDirectorCount() > 0;
  struct Row {
    RmId text;
    int32_t choice;
  };
  const Row rows[] = {
      {ThemeGenrePathText(theme).empty() ? kRmCategoryNone : kRmCategorySet, kCategory},
      {kRmAddActor, kActor},
      {kRmAddDirector, kDirector},
      {kRmAddKeyword, kKeyword},
      {kRmEdit, kEdit},
      {kRmFinish, kFinish},
      {kRmName, kName},
  };
  pListCtrlM->RemoveAll();
  for (const Row& row : rows) {
    if (row.choice == kEdit && !criteria) continue;
    pListCtrlM->AddTextItem(RmGetString(row.text).get(), new (Pool()) ThemeMenu(row.choice), -1, 22, 0, 0, 0);
  }
}

void CreateThemeContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  ThemeBaseContext::Enter(args, previousId, previous);
  if (args && args->object)
    if (auto* state = dynamic_cast<ThemeState*>(args->object.get())) pThemeStateM = state;
  VxOsdRegion* body = GetMainRegion();
  if (!body) return;
  VxOsdRegion* title = GetBackgroundRegion() ? GetBackgroundRegion() : body;
  title->SetColorRamp(OsdColor(218, 149, 73, 255), OsdColor(218, 149, 73, 255), 0, 0);
  const int32_t remembered = behaviorM ? behaviorM->GetSelection() : 0;
  pTextCtrlM = new (Pool()) TextControl(kTitleRect, title, RmGetString(kRmTitle).get(), kFont, 48);
  pTextCtrlM->SetAlignment(kTextAlignCenter, kTextVAlignTop);
  pTextCtrlM->SetShadow(2, 5);
  DbTheme* theme = pThemeStateM ? pThemeStateM->pThemeM.get() : nullptr;
  if (theme && theme->HasName()) {
    ref<ZelString> name;
    theme->GetName(&name);
    pTextCtrlM->SetText(name.get());
  }
  pListCtrlM = new (Pool()) ListControl(body, ListLayout{kMenuRect, kRowHeight, kVisibleRows, kRowGap});
  pListCtrlM->SetFont(kFont);
  pArrowCtrlM = new (Pool()) ArrowControl(kArrowRect, body, 1, 1);
  pArrowCtrlM->SetRowHeight(kArrowRowHeight);
  behaviorM = new (Pool()) ScrollListBehavior(0, kVisibleRows, 0);
  behaviorM->SetControls(this, pArrowCtrlM.get(), GetDrawingScreen());
  behaviorM->SetArrows(1, 1, 1, 1);
  behaviorM->SetKeySounds(fKeySoundsM);
  behaviorM->AddRow(pListCtrlM.get());
  listBehaviorM = behaviorM.get();
  FillMenu();
  const int32_t rows = pListCtrlM->GetItemCount();
  behaviorM->SetItemCount(rows);
  behaviorM->EnsureVisible(remembered < rows ? (remembered < 0 ? 0 : remembered) : rows - 1);
  PlayLeadIn(args);
  DisplayEverything(1, 0, 1);
  fDisplayedM = 1;
}

void CreateThemeContext::Exit(ContextArgs* args) { ThemeBaseContext::Exit(args); }

void CreateThemeContext::DisplayEverything(int32_t full, int32_t, int32_t slide) {
  if (!full) return;
  VxOsdRegion* region = GetMainRegion();
  if (region)
    if (OsdRegion* osd = region->GetOsdRegion()) osd->FillRect(Rect(0, 0, osd->GetWidth(), osd->GetHeight()), 0);
  if (behaviorM) behaviorM->Update(1);
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (slide) SlideIn(region, GetDrawingScreen());
  if (pListCtrlM) pListCtrlM->SetHighlight(1, 4);
  if (behaviorM) behaviorM->Update(1);
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

void CreateThemeContext::OnUpDown(int32_t down) {
  if (behaviorM) behaviorM->MoveLine(down);
}

void CreateThemeContext::OnSelect() {
  if (!pThemeStateM || !pContextsM || !behaviorM) return PlayBonk();
  ThemeState* state = pThemeStateM.get();
  switch (GetChoice(behaviorM->GetSelection())) {
    case kFinish:
      return pContextsM->GotoContext(kActionsContext, 0, state);
    case kCategory:
      state->fGenreFromTopM = 1;
      return pContextsM->GotoContext(kGenreContext, 0, state);
    case kActor:
      state->iEditIndexM = -1;
      return pContextsM->GotoContext(kActorContext, 0, state);
    case kDirector:
      state->iEditIndexM = -1;
      return pContextsM->GotoContext(kDirectorContext, 0, state);
    case kKeyword:
      state->iEditIndexM = -1;
      return pContextsM->GotoContext(kKeywordContext, 0, state);
    case kName:
      return pContextsM->GotoContext(kNameContext, 0, state);
    case kEdit:
      return pContextsM->GotoContext(kEditContext, 0, state);
    default:
      return PlayBonk();
  }
}

void CreateThemeContext::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  if (pListCtrlM) {
    pListCtrlM->SetHighlight(0, 0);
    pListCtrlM->Draw();
  }
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  VxOsdRegion* region = GetMainRegion();
  if (region && region->GetOsdRegion()) region->SlideHorizontal(region->GetOsdRegion()->GetX(), kSlideX);
  if (pContextsM) pContextsM->GotoContext(kListContext, 0, nullptr);
}

void CreateThemeContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  BaseControl::DumpNamedControl(dumper, "pTextCtrlM", pTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pListCtrlM", pListCtrlM.get());
}

ZelStatus MakeCreateThemeContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) CreateThemeContext(row);
  return kZelOk;
}
