// The actor and director name entry of a standing search.
#include "ui/guide/findactorcontext.h"

#include <cctype>
#include <cstring>

#include "db/cache/dbjob.h"
#include "db/query/queryword.h"
#include "db/schema/dbtheme.h"
#include "graphics/resourcemanager.h"
#include "runtime/zelarray.h"
#include "runtime/perflog.h"
#include "runtime/zeldumper.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/gridcontrol.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/recordings/recordingtexts.h"

namespace {

using F = FindActorContext;

constexpr char kFont[] = "file:///tvlib/font/FranklinGothicLight.ttf";
constexpr int32_t kFetch = F::kNamesShown + 1;
constexpr int32_t kOperator = 2;
constexpr int32_t kDirectionText = -1;
constexpr int32_t kDirectionDown = 0;
constexpr uint32_t kPerfUpdateEntry = 0x5002e;

const UiResourceText kTexts[] = {
    {F::kRmActorTitle, "Find an Actor"},
    {F::kRmActorHelp, "Type the actor's last name, a comma, then the first name.\nChoose the name from the list "
                      "when it appears."},
    {F::kRmActorNote, "This name is not in the program guide yet. Choose it to look for it anyway."},
    {F::kRmDirectorTitle, "Find a Director"},
    {F::kRmDirectorHelp, "Type the director's last name, a comma, then the first name.\nChoose the name from the "
                         "list when it appears."},
    {F::kRmDirectorNote, "This name is not in the program guide yet. Choose it to look for it anyway."},
};
const RecordingTexts gTexts(kTexts, static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0]));

Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

const Rect kNoteRect = XYWH(275, 150, 360, 228);

std::string Key(ZelMempool* pool, ZelCore* line) {
  auto* text = static_cast<ZelString*>(line);
  if (!text) return {};
  ref<ZelString> key;
  QueryWord::GetKey(pool, text->Utf8(), &key);
  return key ? std::string(key->Utf8()) : std::string();
}

}  // namespace

const uint8_t FindActorContext::kCells[kGridColumns * kGridRows] = {
    TextGridControl::kClear, TextGridControl::kSpace, TextGridControl::kDelete, 0,
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
    'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', ',', '1', '2', '3', '4', '5',
    '6', '7', '8', '9',
};

FindActorContext::FindActorContext(const ContextRow* row)
    : GridTextEntryContext(row), fNoMatchM(0), nIndexStatusM(kZelOk) {}
FindActorContext::~FindActorContext() = default;

ZelStatus FindActorContext::Initialize() {
  if (ZelStatus s = GridTextEntryContext::Initialize()) return s;
  if (VxOsdRegion* body = GetMainRegion()) {
    pNoteTextCtrlM = new (Pool()) TextControl(kNoteRect, body, nullptr, kFont, 22);
    pNoteTextCtrlM->SetWordWrap(1);
  }
  // One row for each line of the help.
  if (pHelpTextCtrlM) pHelpTextCtrlM->SetColumnMode(1);
  if (pTitleTextCtrlM) {
    pTitleTextCtrlM->SetFontSize(38);
    pTitleTextCtrlM->SetEllipsis(0);
  }
  if (pGridCtrlM) pGridCtrlM->SetLayout(kCells, kGridColumns, kGridRows);
  pNameIndexM = new (Pool()) QueryWord();
  // Only names that begin with the typed text are listed.
  pNameIndexM->SetAllowNearest(0);
  return kZelOk;
}

ref<ZelString> FindActorContext::GetTitleString() {
  return RmGetString(FDirector() ? kRmDirectorTitle : kRmActorTitle);
}

int32_t FindActorContext::NameCount() const {
  DbTheme* theme = pThemeStateM ? pThemeStateM->pThemeM.get() : nullptr;
  if (!theme) return 0;
  return FDirector() ? theme->GetDirectorCount() : theme->GetActorCount();
}

void FindActorContext::RemoveName(int32_t index) {
  DbTheme* theme = pThemeStateM->pThemeM.get();
  // A search stored without operators keeps its names' order all the same.
  if (FDirector()) {
    theme->RemoveDirectorAt(index);
    if (index < theme->GetDirectorOpCount()) theme->RemoveDirectorOpAt(index);
  } else {
    theme->RemoveActorAt(index);
    if (index < theme->GetActorOpCount()) theme->RemoveActorOpAt(index);
  }
}

void FindActorContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  if (args && args->object)
    if (auto* state = dynamic_cast<ThemeState*>(args->object.get())) pThemeStateM = state;
  char path[64];
  snprintf(path, sizeof path, "%s/%s", "/GuideIndexV2", FDirector() ? "Director" : "Actor");
  if (pNameIndexM) nIndexStatusM = pNameIndexM->Open(path);
  if (pNoteTextCtrlM) pNoteTextCtrlM->SetText(RmGetString(FDirector() ? kRmDirectorNote : kRmActorNote).get());
  if (pHelpTextCtrlM) {
    pHelpTextCtrlM->SetText(RmGetString(FDirector() ? kRmDirectorHelp : kRmActorHelp).get());
    pHelpTextCtrlM->SetWordWrap(1);
  }
  GridTextEntryContext::Enter(args, previousId, previous);
  DbTheme* theme = pThemeStateM ? pThemeStateM->pThemeM.get() : nullptr;
  if (theme) {
    if (theme->GetThemeType() != kMultiCriteriaType) pThemeStateM->iEditIndexM = NameCount() - 1;
    const int32_t index = pThemeStateM->iEditIndexM;
    if (index >= 0 && index < NameCount() && vEntryStringM) {
      ref<ZelString> name;
      if (FDirector())
        theme->GetDirector(index, &name);
      else
        theme->GetActor(index, &name);
      strncpy(vEntryStringM, name ? name->Utf8() : "", kTextMax);
      vEntryStringM[kTextMax] = '\0';
    }
  }
  UpdateEntry(0);
  if (GetEntryText()[0]) FocusList(0);
}

void FindActorContext::UpdateEntry(int32_t afterDelete) {
  ZelPerfScope perf(kPerfUpdateEntry);
  if (vEntryStringM && !afterDelete) {
    const size_t length = strlen(vEntryStringM);
    if (length >= 3 && length <= 253) {
      if (vEntryStringM[length - 1] == ',') {
        vEntryStringM[length] = ' ';
        vEntryStringM[length + 1] = '\0';
      } else if (strcmp(vEntryStringM + length - 3, ",  ") == 0) {
        vEntryStringM[length - 1] = '\0';
      }
    }
  }
  const char* text = GetEntryText();
  if (!text[0]) {
    if (pListCtrlM) pListCtrlM->RemoveAll();
    if (behaviorM) behaviorM->SetItemCount(0);
    pNameListM.clear();
    fNoMatchM = 0;
  } else {
    FillNameList(text, kDirectionText);
  }
  GridTextEntryContext::UpdateEntry(afterDelete);
}

ZelStatus FindActorContext::FetchNames(const std::string& anchor, int32_t direction, std::vector<std::string>* out,
                                        int32_t* more, int32_t* atStart) {
  std::vector<std::string>& names = *out;
  return DbRetryJob(Pool(), [&]() -> ZelStatus {
    DbReadOnlyTxnGuard guard;
    names.clear();
    *more = 0;
    *atStart = 1;
    ZelCoreArray found(Pool(), kOwnerOsd);
    ZelStatus s = direction == 1 ? pNameIndexM->GetPrevEntriesTruncated(anchor.c_str(), nullptr, kFetch, &found)
                                 : pNameIndexM->GetNextEntries(anchor.c_str(), nullptr, kFetch, &found);
    if (s) return s;
    *more = found.Count() == kFetch;
    if (direction == 1) {
      if (found.Count() > 0 && !pNameIndexM->FAtStart()) found.Remove(0, 1);
    } else if (found.Count() == kFetch) {
      found.Remove(kFetch - 1, 1);
    }
    for (int32_t i = 0; i < found.Count(); i++) names.push_back(Key(Pool(), found.Get(i).get()));
    if (direction == 1 && !names.empty()) {
      // The page came back from later names: there is more after it
      // unless the index ends with the last one kept.
      ZelCoreArray after(Pool(), kOwnerOsd);
      if ((s = pNameIndexM->GetNextEntries(names.back().c_str(), nullptr, 2, &after))) return s;
      *more = after.Count() > 1;
    }
    if (!names.empty()) {
      int32_t exact = 0;
      if ((s = pNameIndexM->Seek(names.front().c_str(), &exact, 0))) return s;
      *atStart = pNameIndexM->FAtStart() ? 1 : 0;
    }
    return kZelOk;
  });
}

void FindActorContext::FillNameList(const char* typed, int32_t direction) {
  std::string anchor = typed ? typed : "";
  if (direction != kDirectionText) {
    const int32_t rows = pListCtrlM ? pListCtrlM->GetItemCount() : 0;
    if (rows < 2 || !behaviorM) return;
    int32_t row = behaviorM->GetTopIndex();
    if (direction == kDirectionDown) {
      row = rows - 1;
      if (!pListCtrlM->GetString(row) || !pListCtrlM->GetString(row)->Utf8()[0]) row--;
    }
    if (row < 0 || row >= rows) return;
    anchor = UiText(pListCtrlM->GetString(row));
  }
  std::vector<std::string> names;
  int32_t more = 0, atStart = 1;
  ZelStatus status = nIndexStatusM;
  if (status == kZelOk && pNameIndexM) status = FetchNames(anchor, direction, &names, &more, &atStart);
  if (status != kZelOk) names.clear();
  pNameListM = names;
  if (!pListCtrlM || !behaviorM) return;
  pListCtrlM->RemoveAll();
  if (anchor.empty() || !names.empty()) {
    fNoMatchM = 0;
    int32_t rows = 0;
    if (!atStart) pListCtrlM->AddTextItemCStr("", nullptr, -1, 22), rows++;
    for (const std::string& name : names) pListCtrlM->AddTextItemCStr(name.c_str(), nullptr, -1, 22), rows++;
    if (more) pListCtrlM->AddTextItemCStr("", nullptr, -1, 22), rows++;
    behaviorM->SetItemCount(rows);
    behaviorM->SetTopIndex(atStart ? 0 : 1);
    if (behaviorM->GetSelection() < behaviorM->GetTopIndex()) behaviorM->SetSelection(behaviorM->GetTopIndex());
    if (behaviorM->GetSelection() > rows - 1) behaviorM->SetSelection(rows - 1);
    return;
  }
  fNoMatchM = 1;
  pNameListM.assign(1, anchor);
  pListCtrlM->AddTextItemCStr(anchor.c_str(), nullptr, -1, 22);
  behaviorM->SetItemCount(1);
  behaviorM->SetTopIndex(0);
}

int32_t FindActorContext::OnListPage(int32_t direction) {
  if (!fNoMatchM) FillNameList(nullptr, direction ? 1 : 0);
  return -1;
}

void FindActorContext::DisplayEverything(int32_t full, int32_t keepBackground, int32_t unused) {
  GridTextEntryContext::DisplayEverything(full, keepBackground, unused);
  if (!pListCtrlM || pListCtrlM->GetItemCount() == 0) {
    if (pHelpTextCtrlM) pHelpTextCtrlM->Draw();
    UpdateScreen();
    return;
  }
  pListCtrlM->Draw();
  if (fNoMatchM && pNoteTextCtrlM) pNoteTextCtrlM->Draw();
}

void FindActorContext::GoOnInChain() {
  if (!pContextsM) return;
  if (pThemeStateM->pThemeM->GetThemeType() == kMultiCriteriaType) {
    pContextsM->GotoContext(pThemeStateM->iEditIndexM == -1 ? kCreateContext : kEditContext, 0, pThemeStateM.get());
    return;
  }
  pThemeStateM->fGenreFromTopM = 1;
  pContextsM->GotoContext(kGenreContext, 0, pThemeStateM.get());
}

void FindActorContext::OnSelectInList() {
  DbTheme* theme = pThemeStateM ? pThemeStateM->pThemeM.get() : nullptr;
  if (!theme || !pListCtrlM || !behaviorM) return PlayBonk();
  const int32_t row = behaviorM->GetSelection();
  if (row < 0 || row >= pListCtrlM->GetItemCount()) return PlayBonk();
  std::string name;
  for (char c : UiText(pListCtrlM->GetString(row))) {
    const auto u = static_cast<unsigned char>(c);
    if (isalnum(u) || c == ',' || c == ' ') name += static_cast<char>(toupper(u));
  }
  // The paging rows carry no name.
  if (name.empty()) return PlayBonk();
  const int32_t index = pThemeStateM->iEditIndexM;
  if (index >= 0 && index < NameCount()) RemoveName(index);
  ref<ZelString> text = new (Pool()) ZelString(name.c_str());
  if (FDirector()) {
    theme->AddDirector(text.get());
    theme->AddDirectorOp(kOperator);
  } else {
    theme->AddActor(text.get());
    theme->AddActorOp(kOperator);
  }
  GoOnInChain();
  if (vEntryStringM) vEntryStringM[0] = '\0';
}

void FindActorContext::OnLeftOfGrid() {
  if (!pThemeStateM || !pThemeStateM->pThemeM || !pContextsM) return;
  if (pThemeStateM->pThemeM->GetThemeType() == kMultiCriteriaType) {
    const int32_t index = pThemeStateM->iEditIndexM;
    if (!GetEntryText()[0] && index >= 0 && index < NameCount()) RemoveName(index);
    pContextsM->GotoContext(index == -1 ? kCreateContext : kEditContext, 0, pThemeStateM.get());
    return;
  }
  if (pThemeStateM->nThemeOriginM == ThemeState::kOriginNew)
    pContextsM->GotoContext(kKindContext, 0, nullptr);
  else
    pContextsM->GotoContext(kActionsContext, 0, pThemeStateM.get());
}

void FindActorContext::DumpState(ZelDumper* dumper) { GridTextEntryContext::DumpState(dumper); }

ZelStatus MakeFindActorContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) FindActorContext(row);
  return kZelOk;
}
