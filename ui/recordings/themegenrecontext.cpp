// The category chooser of a standing search.
#include "ui/recordings/themegenrecontext.h"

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
#include "ui/framework/recicons.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/themeactionscontext.h"

namespace {

using G = ThemeGenreContext;

constexpr char kFont[] = "file:///tvlib/font/FranklinGothicLight.ttf";
constexpr char kCategoryOnlyHeader[] = "Category Only Yearnix";

const UiResourceText kTexts[] = {
    {G::kRmAnyTop, "Any category"},
    {G::kRmAnySub, "Any of these"},
    {G::kRmHeaderTop, "Choose a category"},
    {G::kRmHeaderSub, "Choose a subcategory"},
    {G::kRmAnyCategory, "in any category"},
    {G::kRmKeywordIn, "Programs with the keyword"},
    {G::kRmActorIn, "Programs with the actor"},
    {G::kRmDirectorIn, "Programs by the director"},
    {G::kRmTitleKeywordIn, "Programs whose title has"},
    {G::kRmInCategory, "in"},
    {G::kRmAllGenres, "Programs of every category."},
    {G::kRmNoSubgenres, "has no subcategories."},
    {G::kRmOneSubgenre, "has one subcategory."},
    {G::kRmSubgenres, "has %s subcategories."},
};
const RecordingTexts gTexts(kTexts, static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0]));

// Rect takes edges, not sizes: XYWH(131, 0, 497, 48) becomes left 131, top 0, right 628, bottom
// 48.
Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

const Rect kHeaderRect = XYWH(131, 0, 497, 48);
// The list, marks and arrow rectangles are sized for kRowsAdvanced rows; Enter shortens and shifts
// copies of them to suit the search's kind.
const Rect kListRect = XYWH(90, 60, 420, G::kRowsAdvanced * G::kRowPitch);
const Rect kMarksRect = XYWH(53, 60, 32, G::kRowsAdvanced * G::kRowPitch);
const Rect kArrowRect = XYWH(70, 60, 460, G::kRowsAdvanced * G::kRowPitch);
const Rect kSummaryRect = XYWH(90, 360, 540, 90);

ref<GenreMapper> Mapper() {
  ref<GenreMapper> mapper;
  PVRGlobals::GetGenreMapper(&mapper);
  return mapper;
}

// The genre of code with its children loaded, or null when unknown.
ref<UniversalGenre> Genre(int32_t code) {
  ref<UniversalGenre> genre;
  ref<GenreMapper> mapper = Mapper();
  if (!mapper) return genre;
  // Code 0 is the root whose children are the top categories, so Fill can pass parent 0 at level 0
  // like any other parent.
  if (code == 0)
    mapper->GetTopGenres(&genre);
  else
    mapper->GetGenre(&genre, code);
  if (genre) genre->LoadChildren();
  return genre;
}

std::string GenreName(UniversalGenre* genre) {
  if (!genre) return {};
  ref<ZelString> name;
  genre->GetName(&name);
  return UiText(name.get());
}

// Kinds 1 and 6 both read the first keyword phrase. The result is empty when the search has no
// such entry, and BuildSummary then drops the category part as well.
std::string First(DbTheme* theme, int32_t kind) {
  ref<ZelString> s;
  if (kind == 2 && theme->GetActorCount() > 0) theme->GetActor(0, &s);
  if (kind == 3 && theme->GetDirectorCount() > 0) theme->GetDirector(0, &s);
  if ((kind == 1 || kind == 6) && theme->GetKeywordPhraseCount() > 0) theme->GetKeywordPhrase(0, &s);
  return s ? UiText(s.get()) : std::string();
}

}  // namespace

ThemeGenreContext::ThemeGenreContext(const ContextRow* row) : ThemeBaseContext(row), nReturnIdM(kActionsContext) {}
ThemeGenreContext::~ThemeGenreContext() = default;

// Only the header is made here; the lists wait for Enter because their row count depends on the
// search's kind.
ZelStatus ThemeGenreContext::Initialize() {
  if (ZelStatus s = ThemeBaseContext::Initialize()) return s;
  if (VxOsdRegion* region = GetMainRegion())
    pHeaderCtrlM = new (Pool()) TextControl(kHeaderRect, region, nullptr, kFont, 48);
  return kZelOk;
}

GenreIdWrapper* ThemeGenreContext::GetRowData(int32_t row) const {
  if (!pListCtrlM || row < 0 || row >= pListCtrlM->GetItemCount()) return nullptr;
  return dynamic_cast<GenreIdWrapper*>(pListCtrlM->GetItemData(row).get());
}

void ThemeGenreContext::Pause() { UiDelay(false); }

// Lists the children of parent, preceded by an "any" row with id 0, which only kind 5 at the top
// level goes without. The row whose id equals marked is brought into view and checked; when none
// matches, row 0 is.
void ThemeGenreContext::Fill(int32_t parent, int32_t marked) {
  DbTheme* theme = Theme();
  const int32_t kind = theme->GetThemeType();
  const int32_t level = pStateM->iGenreLevelM;
  int32_t highlight = 0;
  auto add = [&](ZelString* text, int32_t id, int32_t subgenres) {
    // Taken before the row is added, so the count is the new row's index: with the "any" row at 0,
    // the first child gets 1.
    if (id == marked) highlight = pListCtrlM->GetItemCount();
    pListCtrlM->AddTextItem(text, new (Pool()) GenreIdWrapper(id, subgenres), -1, 22, 0, 0, 0);
  };
  if (level > 0)
    add(RmGetString(kRmAnySub).get(), 0, 0);
  else if (kind != 5)
    add(RmGetString(kRmAnyTop).get(), 0, 0);
  ref<UniversalGenre> shown = Genre(parent);
  for (int32_t i = 0; shown && i < shown->GetChildCount(); i++) {
    const int32_t code = shown->GetChildCode(i);
    // The separator goes on the last row added, so an empty entry ahead of the first row has
    // nothing to attach to and is dropped.
    if (code == 0) {
      // An empty entry groups the rows before it.
      if (pListCtrlM->GetItemCount() > 0) pListCtrlM->AddSeparator(pListCtrlM->GetItemCount() - 1);
      continue;
    }
    ref<UniversalGenre> genre = Genre(code);
    if (!genre) continue;
    ref<ZelString> name;
    UiOut(&name, Pool(), GenreName(genre.get()));
    // The child count travels with the row so that OnSelect can tell a leaf from a category to
    // open without asking the mapper again.
    add(name.get(), code, genre->GetChildCount());
  }
  const int32_t rows = pListCtrlM->GetItemCount();
  behaviorM->SetItemCount(rows);
  behaviorM->ResetPosition();
  if (rows > 0) {
    behaviorM->EnsureVisible(highlight);
    MarkRow(highlight);
  }
}

void ThemeGenreContext::MarkRow(int32_t row) {
  // Emptied slot by slot: emptying the list would reset the highlight.
  for (int32_t i = 0; i < pMarksCtrlM->GetItemCount(); i++) pMarksCtrlM->InsertItem(i, nullptr);
  pMarksCtrlM->InsertImageItem(row, kCheckImage);
}

void ThemeGenreContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  ThemeBaseContext::Enter(args, previousId, previous);
  // Again re-enters this screen from itself; taking that as the return id would make the left key
  // at the top level lead back here.
  if (previousId != kContextId) nReturnIdM = previousId;
  if (args && args->object)
    if (auto* state = dynamic_cast<ThemeState*>(args->object.get())) pStateM = state;
  DbTheme* theme = Theme();
  VxOsdRegion* region = GetMainRegion();
  if (!theme || !region) return;
  const int32_t kind = theme->GetThemeType();
  const int32_t t = theme->GetGenreFilterPathCount();
  int32_t parent = 0, marked = -1;
  // The path holds one code per level, top category first, and 0 stands for "any" at its level.
  // For path {7, 12} at level 1, parent becomes 7 and marked 12: the children of 7 are listed with
  // 12 checked. At level 0 the parent is 0 and 7 is checked.
  if (pStateM->fGenreFromTopM == 1 || t <= 1) {
    pStateM->iGenreLevelM = 0;
    if (t > 0) marked = theme->GetGenreFilterPath(0);
  } else {
    if (pStateM->fGenreBackM == 1) pStateM->iGenreLevelM = t - 1;
    // A level the path no longer reaches is taken as its deepest one.
    if (pStateM->iGenreLevelM < 0 || pStateM->iGenreLevelM > t - 1) pStateM->iGenreLevelM = t - 1;
    const int32_t level = pStateM->iGenreLevelM;
    marked = theme->GetGenreFilterPath(level);
    parent = level > 0 ? theme->GetGenreFilterPath(level - 1) : 0;
  }
  const int32_t visible = kind == 4 ? kRowsAdvanced : kRowsOther;
  const int32_t drop = kind == 4 ? 0 : kListDrop;
  Rect names = kListRect, marks = kMarksRect, arrows = kArrowRect;
  // Names, marks and arrows must keep the same top, pitch and row count, or the checks and arrows
  // would stand beside the wrong names.
  names.bottom = names.top + visible * kRowPitch;
  marks.bottom = marks.top + visible * kRowPitch;
  arrows.bottom = arrows.top + visible * kRowPitch;
  names.Offset(0, drop);
  marks.Offset(0, drop);
  arrows.Offset(0, drop);
  pListCtrlM = new (Pool()) ListControl(region, ListLayout{names, kRowPitch, visible, 0});
  pListCtrlM->SetFont(kFont);
  pMarksCtrlM = new (Pool()) ListControl(region, ListLayout{marks, kRowPitch, visible, 0});
  pArrowCtrlM = new (Pool()) ArrowControl(arrows, region, 1, 1);
  pArrowCtrlM->SetRowHeight(kRowPitch);
  pTextCtrlM = new (Pool()) TextControl(kSummaryRect, region, nullptr, kFont, 22);
  pTextCtrlM->SetWordWrap(1);
  behaviorM = new (Pool()) ScrollListBehavior(0, visible, 0);
  behaviorM->SetControls(this, pArrowCtrlM.get(), GetDrawingScreen());
  behaviorM->SetArrows(1, 1, 1, 1);
  behaviorM->SetKeySounds(fKeySoundsM);
  // Both lists belong to one behaviour, so the check marks scroll with the names.
  behaviorM->AddRow(pListCtrlM.get());
  behaviorM->AddRow(pMarksCtrlM.get());
  behaviorM->SetUpdateCallbacks(nullptr, UpdateSummaryThunk);
  listBehaviorM = behaviorM.get();
  Fill(parent, marked);
  // Both flags serve a single visit. Left at 1, fGenreFromTopM would send each later Again back to
  // level 0, and fGenreBackM would force the deepest level whatever the left key had chosen.
  pStateM->fGenreFromTopM = 0;
  pStateM->fGenreBackM = 0;
  if (pHeaderCtrlM) {
    if (kind == 1 || kind == 2 || kind == 3 || kind == 6)
      pHeaderCtrlM->SetText(RmGetString(pStateM->iGenreLevelM == 0 ? kRmHeaderTop : kRmHeaderSub).get());
    else if (kind == 5)
      pHeaderCtrlM->SetTextCStr(kCategoryOnlyHeader);
    else
      pHeaderCtrlM->SetText(nullptr);
  }
  const std::string summary = BuildSummary();
  if (!summary.empty()) pTextCtrlM->SetTextCStr(summary.c_str());
  DisplayEverything(1, 0, 1);
  fDisplayedM = 1;
}

// Kinds 1, 2, 3 and 6 describe the criterion and the path. Kind 5 at the top level describes the
// highlighted row instead, which is why the text is rebuilt as the highlight moves. Other kinds
// give an empty string, which callers take as nothing to show.
std::string ThemeGenreContext::BuildSummary() const {
  DbTheme* theme = Theme();
  if (!theme || !behaviorM) return {};
  const int32_t kind = theme->GetThemeType();
  const int32_t level = pStateM->iGenreLevelM;
  std::string path;
  if (level > 0)
    for (int32_t i = 0, n = 0; i < theme->GetGenreFilterPathCount(); i++) {
      const int32_t code = theme->GetGenreFilterPath(i);
      // An "any" entry has no name. n counts the names written, not the entries passed, so {7, 0}
      // gives the name of 7 with no trailing slash.
      if (code == 0) continue;
      if (n++ > 0) path += "/";
      path += GenreName(Genre(code).get());
    }
  const std::string tail = level == 0 ? UiRes(kRmAnyCategory) : UiRes(kRmInCategory) + " " + path;
  auto withFirst = [&](RmId head) {
    std::string out = UiRes(head);
    const std::string first = First(theme, kind);
    if (!first.empty()) out += " " + first + "\n" + tail;
    return out;
  };
  switch (kind) {
    case 1:
      return withFirst(kRmKeywordIn);
    case 2:
      return withFirst(kRmActorIn);
    case 3:
      return withFirst(kRmDirectorIn);
    case 6:
      return withFirst(kRmTitleKeywordIn);
    case 5: {
      if (level > 0) return UiRes(kRmInCategory) + " " + path;
      GenreIdWrapper* row = GetRowData(behaviorM->GetSelection());
      if (!row) return {};
      if (row->nGenreIdM == 0) return UiRes(kRmAllGenres);
      ref<UniversalGenre> genre = Genre(row->nGenreIdM);
      if (!genre) return {};
      std::string out = path;
      if (!out.empty()) out += "/";
      out += "\"" + GenreName(genre.get()) + "\" ";
      const int32_t n = genre->GetChildCount();
      // The count picks the wording: 0 and 1 have sentences of their own, while 4 gives "has 4
      // subcategories." after the quoted name.
      out += n == 0 ? UiRes(kRmNoSubgenres) : n == 1 ? UiRes(kRmOneSubgenre)
                                                      : UiFormatRes(kRmSubgenres, {std::to_string(n)});
      return out;
    }
    default:
      return {};
  }
}

// The cast is unchecked, so owner must be the ThemeGenreContext itself.
void ThemeGenreContext::UpdateSummaryThunk(void* owner) { static_cast<ThemeGenreContext*>(owner)->UpdateSummary(); }

void ThemeGenreContext::UpdateSummary() {
  if (!pTextCtrlM) return;
  const std::string summary = BuildSummary();
  // An empty summary leaves the text already on screen; otherwise the area is cleared first so
  // that the new text does not land on top of the old.
  if (summary.empty()) return;
  if (VxOsdRegion* region = GetMainRegion())
    if (OsdRegion* osd = region->GetOsdRegion()) osd->FillRect(kSummaryRect, 0);
  pTextCtrlM->SetTextCStr(summary.c_str());
  pTextCtrlM->Draw();
}

// With redraw 0 nothing happens, not even the slide-in. Otherwise the region is wiped before the
// controls draw, and the screen is updated last.
void ThemeGenreContext::DisplayEverything(int32_t redraw, int32_t, int32_t slideIn) {
  if (!redraw) return;
  VxOsdRegion* region = GetMainRegion();
  if (region)
    if (OsdRegion* osd = region->GetOsdRegion()) osd->FillRect(Rect(0, 0, osd->GetWidth(), osd->GetHeight()), 0);
  if (pHeaderCtrlM && pHeaderCtrlM->GetText()) pHeaderCtrlM->Draw();
  if (pTextCtrlM && pTextCtrlM->GetText()) pTextCtrlM->Draw();
  if (behaviorM) behaviorM->Update(1);
  if (slideIn) SlideIn(region, GetDrawingScreen());
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

void ThemeGenreContext::OnUpDown(int32_t down) {
  if (behaviorM) behaviorM->MoveLine(down);
}

// Turns a path that starts with "any" into an empty one, {0} becoming {}, so that no category
// filter remains. A path such as {7, 0} is left alone, since its 0 means anything under 7. The
// theme must not be null; OnSelect checks that before calling.
void ThemeGenreContext::Tidy() {
  DbTheme* theme = Theme();
  if (theme->GetGenreFilterPathCount() == 0 || theme->GetGenreFilterPath(0) != 0) return;
  // Runs backwards so that a removal does not shift the entries still to be checked.
  for (int32_t i = theme->GetGenreFilterPathCount() - 1; i >= 0; i--)
    if (theme->GetGenreFilterPath(i) == 0) theme->RemoveGenreFilterPathAt(i);
}

// Kind 4 goes back to the advanced screen with its path; other kinds go on to the actions screen,
// whose visit stores the search.
void ThemeGenreContext::Finish() {
  if (pContextsM)
    pContextsM->GotoContext(Theme()->GetThemeType() == 4 ? kAdvancedContext : kActionsContext, 0, pStateM.get());
}

// Changing level is a fresh visit to this same screen: Enter reads iGenreLevelM from the state and
// builds the lists anew.
void ThemeGenreContext::Again() {
  if (pContextsM) pContextsM->GotoContext(kContextId, 0, pStateM.get());
}

// Compares the chosen code with the path's entry at this level. A different code replaces that
// entry and everything below it: {7, 12} at level 0 with 9 chosen becomes {9}, then {9, 0} if 9
// has subcategories. The same code keeps the path: choosing 7 again moves to level 1 with 12 still
// checked. "Any" or a category without children ends the choice, except that an unchanged category
// with deeper entries is opened.
void ThemeGenreContext::OnSelect() {
  DbTheme* theme = Theme();
  GenreIdWrapper* row = behaviorM ? GetRowData(behaviorM->GetSelection()) : nullptr;
  if (!theme || !row) return PlayBonk();
  // The check is drawn and held for a pause before the screen changes, so the viewer sees what was
  // chosen.
  MarkRow(behaviorM->GetSelection());
  DisplayEverything(1, 0, 0);
  Pause();
  const int32_t g = row->nGenreIdM;
  const int32_t level = pStateM->iGenreLevelM;
  const int32_t t = theme->GetGenreFilterPathCount();
  const int32_t p = level < t ? theme->GetGenreFilterPath(level) : 0;
  if (g != p) {
    while (theme->GetGenreFilterPathCount() > level) theme->RemoveGenreFilterPathAt(theme->GetGenreFilterPathCount() - 1);
    theme->AddGenreFilterPath(g);
    if (g == 0) {
      Tidy();
      return Finish();
    }
    if (row->nSubgenresM == 0) return Finish();
    pStateM->iGenreLevelM++;
    // The added 0 makes the path reach the new level. With {9} alone, Enter would see one entry
    // and fall back to level 0. It also leaves "any of these" as the checked row.
    theme->AddGenreFilterPath(0);
    return Again();
  }
  if (g == 0) {
    Tidy();
    return Finish();
  }
  if (level < t - 1) {
    pStateM->iGenreLevelM++;
    return Again();
  }
  if (row->nSubgenresM == 0) return Finish();
  pStateM->iGenreLevelM++;
  theme->AddGenreFilterPath(0);
  Again();
}

void ThemeGenreContext::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  if (!pStateM || !pContextsM) return;
  // Left goes up one level without touching the path, so the category just left is checked in the
  // list above; only at the top level does it leave the screen, still carrying the state.
  if (pStateM->iGenreLevelM <= 0) return pContextsM->GotoContext(nReturnIdM, 0, pStateM.get());
  pStateM->iGenreLevelM--;
  Again();
}

void ThemeGenreContext::DumpState(ZelDumper* dumper) {
  ThemeBaseContext::DumpState(dumper);
  BaseControl::DumpNamedControl(dumper, "pTextCtrlM", pTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pListCtrlM", pListCtrlM.get());
}

ZelStatus MakeThemeGenreContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ThemeGenreContext(row);
  return kZelOk;
}
