// The keyword phrase entry of a standing search.
#include "ui/guide/definekeywordcontext.h"

#include <cstring>

#include "db/schema/dbtheme.h"
#include "graphics/resourcemanager.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/textcontrol.h"
#include "ui/recordings/recordingtexts.h"

namespace {

using D = DefineKeywordContext;

constexpr int32_t kOperator = 2;
constexpr int32_t kQuote = 34;
constexpr int32_t kAsterisk = 42;

const UiResourceText kTexts[] = {
    {D::kKeywordTexts.title, "Find by Keyword"},
    {D::kSecondFormTexts.title, "Find by Title Keyword"},
    {D::kKeywordTexts.shortHelp, "Type a word or phrase to look for in program titles and descriptions. PAUSE "
                                 "types a quotation mark, SLOW an asterisk."},
    {D::kSecondFormTexts.shortHelp, "Type a word or phrase to look for in program titles. PAUSE types a quotation "
                                    "mark, SLOW an asterisk."},
    {D::kKeywordTexts.help, "When you are done typing, choose the phrase from the list."},
    {D::kSecondFormTexts.help, "When you are done typing, choose the title phrase from the list."},
    {D::kKeywordTexts.confirm, "Done entering the keyword"},
    {D::kSecondFormTexts.confirm, "Done entering the title keyword"},
};
const RecordingTexts gTexts(kTexts, static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0]));

}  // namespace

DefineKeywordContext::DefineKeywordContext(const ContextRow* row) : GridTextEntryContext(row) {}
DefineKeywordContext::~DefineKeywordContext() = default;

ZelStatus DefineKeywordContext::Initialize() { return GridTextEntryContext::Initialize(); }

ref<ZelString> DefineKeywordContext::GetTitleString() { return RmGetString(ContextTexts().title); }

ref<ZelString> DefineKeywordContext::GetHelpString() {
  const bool phrase = strlen(GetEntryText()) >= static_cast<size_t>(kMinPhrase);
  return RmGetString(phrase ? ContextTexts().help : ContextTexts().shortHelp);
}

int32_t DefineKeywordContext::PhraseCount() const {
  DbTheme* theme = pThemeStateM ? pThemeStateM->pThemeM.get() : nullptr;
  return theme ? theme->GetKeywordPhraseCount() : 0;
}

void DefineKeywordContext::RemovePhrase(int32_t index) {
  DbTheme* theme = pThemeStateM->pThemeM.get();
  theme->RemoveKeywordPhraseAt(index);
  if (index < theme->GetKeywordPhraseOpCount()) theme->RemoveKeywordPhraseOpAt(index);
}

void DefineKeywordContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  if (args && args->object)
    if (auto* state = dynamic_cast<ThemeState*>(args->object.get())) pThemeStateM = state;
  GridTextEntryContext::Enter(args, previousId, previous);
  DbTheme* theme = pThemeStateM ? pThemeStateM->pThemeM.get() : nullptr;
  if (theme) {
    if (theme->GetThemeType() != kMultiCriteriaType) pThemeStateM->iEditIndexM = PhraseCount() - 1;
    const int32_t index = pThemeStateM->iEditIndexM;
    if (index >= 0 && index < PhraseCount() && vEntryStringM) {
      ref<ZelString> phrase;
      theme->GetKeywordPhrase(index, &phrase);
      strncpy(vEntryStringM, phrase ? phrase->Utf8() : "", kTextMax);
      vEntryStringM[kTextMax] = '\0';
    }
  }
  UpdateEntry(0);
  if (strlen(GetEntryText()) >= static_cast<size_t>(kMinPhrase)) FocusList(0);
}

void DefineKeywordContext::UpdateEntry(int32_t afterDelete) {
  if (pListCtrlM) pListCtrlM->RemoveAll();
  int32_t rows = 0;
  if (pListCtrlM && strlen(GetEntryText()) >= static_cast<size_t>(kMinPhrase)) {
    pListCtrlM->AddTextItem(RmGetString(ContextTexts().confirm).get(), nullptr, -1, 22, 0, 0, 0);
    rows = 1;
  }
  if (behaviorM) behaviorM->SetItemCount(rows);
  if (pHelpTextCtrlM) pHelpTextCtrlM->SetText(GetHelpString().get());
  GridTextEntryContext::UpdateEntry(afterDelete);
}

void DefineKeywordContext::TypeOnGrid(int32_t character) {
  if (eActiveUiElementM != kActiveGrid) return PlayBonk();
  PlaySound(2);
  AddChar(character);
}

void DefineKeywordContext::OnPause() { TypeOnGrid(kQuote); }
void DefineKeywordContext::OnSlow() { TypeOnGrid(kAsterisk); }

void DefineKeywordContext::DisplayEverything(int32_t full, int32_t keepBackground, int32_t unused) {
  GridTextEntryContext::DisplayEverything(full, keepBackground, unused);
  if (pHelpTextCtrlM) pHelpTextCtrlM->Draw();
  if (pListCtrlM) pListCtrlM->Draw();
}

void DefineKeywordContext::OnSelectInList() {
  DbTheme* theme = pThemeStateM ? pThemeStateM->pThemeM.get() : nullptr;
  if (!theme || !behaviorM || !pContextsM) return PlayBonk();
  if (behaviorM->GetSelection() == 0 && strlen(GetEntryText()) >= static_cast<size_t>(kMinPhrase)) {
    const int32_t index = pThemeStateM->iEditIndexM;
    if (index >= 0 && index < PhraseCount()) RemovePhrase(index);
    theme->AddKeywordPhrase(new (Pool()) ZelString(GetEntryText()));
    theme->AddKeywordPhraseOp(kOperator);
  }
  if (theme->GetThemeType() == kMultiCriteriaType) {
    pContextsM->GotoContext(pThemeStateM->iEditIndexM == -1 ? kCreateContext : kEditContext, 0, pThemeStateM.get());
  } else {
    pThemeStateM->fGenreFromTopM = 1;
    pContextsM->GotoContext(kGenreContext, 0, pThemeStateM.get());
  }
  if (vEntryStringM) vEntryStringM[0] = '\0';
}

void DefineKeywordContext::OnLeftOfGrid() {
  if (!pThemeStateM || !pThemeStateM->pThemeM || !pContextsM) return;
  if (pThemeStateM->pThemeM->GetThemeType() == kMultiCriteriaType) {
    const int32_t index = pThemeStateM->iEditIndexM;
    if (!GetEntryText()[0] && index >= 0 && index < PhraseCount()) RemovePhrase(index);
    pContextsM->GotoContext(index == -1 ? kCreateContext : kEditContext, 0, pThemeStateM.get());
    return;
  }
  if (pThemeStateM->nThemeOriginM & ThemeState::kOriginNew)
    pContextsM->GotoContext(kKindContext, 0, nullptr);
  else
    pContextsM->GotoContext(kActionsContext, 0, pThemeStateM.get());
}

void DefineKeywordContext::DumpState(ZelDumper* dumper) { GridTextEntryContext::DumpState(dumper); }

ZelStatus MakeDefineKeywordContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) DefineKeywordContext(row);
  return kZelOk;
}
