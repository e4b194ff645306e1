// The criteria list of a standing search of several criteria.
#include "ui/guide/editthemecontext.h"

#include <string>
#include <vector>

#include "db/schema/dbtheme.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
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

using E = EditThemeContext;

constexpr char kFont[] = "file:///tvlib/font/FranklinGothicLight.ttf";
constexpr int32_t kArrowRowHeight = 37;
constexpr int32_t kSlideX = 640;
// Entries stored without an operator count as the plain one.
constexpr int32_t kPlainOperator = 2;

const UiResourceText kTexts[] = {
    {E::kRmTitle, "Edit Actors, Directors and Keywords"},
    {E::kRmHelp, "Choose an entry to change it, press CLEAR to delete it, or use THUMBS UP and THUMBS DOWN to "
                 "change how much it matters."},
};
const RecordingTexts gTexts(kTexts, static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0]));

Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

const Rect kTitleRect = XYWH(35, 0, 685, 60);
const Rect kHelpRect = XYWH(125, 31, 489, 292);
const Rect kCriteriaRect = XYWH(125, 142, 489, 181);
const Rect kOpRect = XYWH(80, 137, 46, 187);
const Rect kArrowRect = XYWH(49, 111, 652, 220);

int32_t Op(const DbTheme* theme, int32_t kind, int32_t i) {
  switch (kind) {
    case E::kDirector:
      return i < theme->GetDirectorOpCount() ? theme->GetDirectorOp(i) : kPlainOperator;
    case E::kActor:
      return i < theme->GetActorOpCount() ? theme->GetActorOp(i) : kPlainOperator;
    default:
      return i < theme->GetKeywordPhraseOpCount() ? theme->GetKeywordPhraseOp(i) : kPlainOperator;
  }
}

int32_t Count(const DbTheme* theme, int32_t kind) {
  switch (kind) {
    case E::kDirector:
      return theme->GetDirectorCount();
    case E::kActor:
      return theme->GetActorCount();
    default:
      return theme->GetKeywordPhraseCount();
  }
}

void Get(const DbTheme* theme, int32_t kind, int32_t i, ref<ZelString>* out) {
  switch (kind) {
    case E::kDirector:
      return theme->GetDirector(i, out);
    case E::kActor:
      return theme->GetActor(i, out);
    default:
      return theme->GetKeywordPhrase(i, out);
  }
}

void Add(DbTheme* theme, int32_t kind, ZelString* text, int32_t op) {
  switch (kind) {
    case E::kDirector:
      theme->AddDirector(text);
      return theme->AddDirectorOp(op);
    case E::kActor:
      theme->AddActor(text);
      return theme->AddActorOp(op);
    default:
      theme->AddKeywordPhrase(text);
      return theme->AddKeywordPhraseOp(op);
  }
}

void RemoveAt(DbTheme* theme, int32_t kind, int32_t i) {
  if (i < 0 || i >= Count(theme, kind)) return;
  switch (kind) {
    case E::kDirector:
      theme->RemoveDirectorAt(i);
      if (i < theme->GetDirectorOpCount()) theme->RemoveDirectorOpAt(i);
      return;
    case E::kActor:
      theme->RemoveActorAt(i);
      if (i < theme->GetActorOpCount()) theme->RemoveActorOpAt(i);
      return;
    default:
      theme->RemoveKeywordPhraseAt(i);
      if (i < theme->GetKeywordPhraseOpCount()) theme->RemoveKeywordPhraseOpAt(i);
  }
}

bool FAnyCriterion(const DbTheme* theme) {
  return theme->GetKeywordPhraseCount() + theme->GetActorCount() + theme->GetDirectorCount() > 0;
}

}  // namespace

EditThemeContext::EditThemeContext(const ContextRow* row) : ThemeBaseContext(row) {}
EditThemeContext::~EditThemeContext() = default;

ZelStatus EditThemeContext::Initialize() {
  if (ZelStatus s = ThemeBaseContext::Initialize()) return s;
  VxOsdRegion* body = GetMainRegion();
  if (!body) return kZelOk;
  VxOsdRegion* title = GetBackgroundRegion() ? GetBackgroundRegion() : body;
  title->SetColorRamp(OsdColor(218, 149, 73, 255), OsdColor(218, 149, 73, 255), 0, 0);
  pTextCtrlM = new (Pool()) TextControl(kTitleRect, title, RmGetString(kRmTitle).get(), kFont, 48);
  pTextCtrlM->SetAlignment(kTextAlignCenter, kTextVAlignTop);
  pTextCtrlM->SetShadow(2, 5);
  pHelpTextCtrlM = new (Pool()) TextControl(kHelpRect, body, RmGetString(kRmHelp).get(), kFont, 22);
  pHelpTextCtrlM->SetWordWrap(1);
  pListCtrlM = new (Pool()) ListControl(body, ListLayout{kCriteriaRect, kRowHeight, kVisibleRows, kRowGap});
  pListCtrlM->SetFont(kFont);
  pOpListCtrlM = new (Pool()) ListControl(body, ListLayout{kOpRect, kRowHeight, kVisibleRows, kRowGap});
  pArrowCtrlM = new (Pool()) ArrowControl(kArrowRect, body, 1, 1);
  pArrowCtrlM->SetRowHeight(kArrowRowHeight);
  behaviorM = new (Pool()) ScrollListBehavior(0, kVisibleRows, 0);
  behaviorM->SetControls(this, pArrowCtrlM.get(), GetDrawingScreen());
  behaviorM->SetArrows(1, 1, 1, 1);
  behaviorM->SetKeySounds(fKeySoundsM);
  behaviorM->AddRow(pListCtrlM.get());
  behaviorM->AddRow(pOpListCtrlM.get());
  listBehaviorM = behaviorM.get();
  return kZelOk;
}

ThemeEditData* EditThemeContext::GetRowData(int32_t row) const {
  if (!pListCtrlM || row < 0 || row >= pListCtrlM->GetItemCount()) return nullptr;
  return dynamic_cast<ThemeEditData*>(pListCtrlM->GetItemData(row).get());
}

void EditThemeContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  ThemeBaseContext::Enter(args, previousId, previous);
  if (args && args->object)
    if (auto* state = dynamic_cast<ThemeState*>(args->object.get())) pThemeStateM = state;
  UpdateData();
  PlayLeadIn(args);
  DisplayEverything(1, 0, 1);
  fDisplayedM = 1;
}

void EditThemeContext::Exit(ContextArgs* args) { ThemeBaseContext::Exit(args); }

void EditThemeContext::UpdateData() {
  if (!pListCtrlM || !pOpListCtrlM || !behaviorM) return;
  const int32_t remembered = behaviorM->GetSelection();
  pListCtrlM->RemoveAll();
  pOpListCtrlM->RemoveAll();
  DbTheme* theme = pThemeStateM ? pThemeStateM->pThemeM.get() : nullptr;
  int32_t rows = 0;
  if (theme) {
    for (int32_t kind : {kDirector, kActor, kKeyword}) {
      for (int32_t i = 0; i < Count(theme, kind); i++) {
        ref<ZelString> text;
        Get(theme, kind, i, &text);
        const int32_t op = Op(theme, kind, i);
        pListCtrlM->AddTextItem(text.get(), new (Pool()) ThemeEditData(i, kind, op), -1, 22, 0, 0, 0);
        pOpListCtrlM->AddImageItem(op == 1 ? kImageOpFirst : op == 3 ? kImageOpLast : 0);
        rows++;
      }
    }
  }
  behaviorM->SetItemCount(rows);
  behaviorM->ResetPosition();
  if (rows > 0) behaviorM->EnsureVisible(remembered < 0 ? 0 : remembered < rows ? remembered : rows - 1);
}

void EditThemeContext::DisplayEverything(int32_t full, int32_t, int32_t slide) {
  if (!full) return;
  VxOsdRegion* region = GetMainRegion();
  if (region)
    if (OsdRegion* osd = region->GetOsdRegion()) osd->FillRect(Rect(0, 0, osd->GetWidth(), osd->GetHeight()), 0);
  if (pHelpTextCtrlM) pHelpTextCtrlM->Draw();
  if (behaviorM) behaviorM->Update(1);
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (slide) SlideIn(region, GetDrawingScreen());
  if (pListCtrlM) pListCtrlM->SetHighlight(1, 4);
  if (behaviorM) behaviorM->Update(1);
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

void EditThemeContext::OnUpDown(int32_t down) {
  if (behaviorM) behaviorM->MoveLine(down);
}

void EditThemeContext::OnSelect() {
  ThemeEditData* data = behaviorM ? GetRowData(behaviorM->GetSelection()) : nullptr;
  if (!data || !pThemeStateM || !pContextsM) return PlayBonk();
  pThemeStateM->iEditIndexM = data->iIndexM;
  const int32_t next = data->nKindM == kActor ? kActorContext : data->nKindM == kKeyword ? kKeywordContext
                                                                                          : kDirectorContext;
  pContextsM->GotoContext(next, 0, pThemeStateM.get());
}

void EditThemeContext::OnClear() {
  ThemeEditData* data = behaviorM ? GetRowData(behaviorM->GetSelection()) : nullptr;
  DbTheme* theme = pThemeStateM ? pThemeStateM->pThemeM.get() : nullptr;
  if (!data || !theme) return PlayBonk();
  RemoveAt(theme, data->nKindM, data->iIndexM);
  if (!FAnyCriterion(theme)) {
    if (pContextsM) pContextsM->GotoContext(kCreateContext, 0, pThemeStateM.get());
    return;
  }
  UpdateData();
  DisplayEverything(1, 0, 0);
}

void EditThemeContext::OnThumbs(int32_t up) {
  DbTheme* theme = pThemeStateM ? pThemeStateM->pThemeM.get() : nullptr;
  ThemeEditData* selected = behaviorM ? GetRowData(behaviorM->GetSelection()) : nullptr;
  if (!theme || !selected) return PlayBonk();
  if (up && selected->nOpM > 1) selected->nOpM--;
  if (!up && selected->nOpM < 3) selected->nOpM++;
  struct Entry {
    int32_t kind;
    std::string text;
    int32_t op;
  };
  std::vector<Entry> entries;
  for (int32_t row = 0; row < pListCtrlM->GetItemCount(); row++)
    if (ThemeEditData* data = GetRowData(row)) entries.push_back({data->nKindM, UiText(pListCtrlM->GetString(row)), data->nOpM});
  theme->ClearDirector();
  theme->ClearDirectorOp();
  theme->ClearActor();
  theme->ClearActorOp();
  theme->ClearKeywordPhrase();
  theme->ClearKeywordPhraseOp();
  for (const Entry& e : entries) Add(theme, e.kind, new (Pool()) ZelString(e.text.c_str()), e.op);
  UpdateData();
  DisplayEverything(1, 0, 0);
}

void EditThemeContext::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  if (pListCtrlM) {
    pListCtrlM->SetHighlight(0, 0);
    pListCtrlM->Draw();
  }
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  VxOsdRegion* region = GetMainRegion();
  if (region && region->GetOsdRegion()) region->SlideHorizontal(region->GetOsdRegion()->GetX(), kSlideX);
  if (pContextsM) pContextsM->GotoContext(kCreateContext, 0, pThemeStateM.get());
}

void EditThemeContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  BaseControl::DumpNamedControl(dumper, "pTextCtrlM", pTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pListCtrlM", pListCtrlM.get());
}

ZelStatus MakeEditThemeContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) EditThemeContext(row);
  return kZelOk;
}
