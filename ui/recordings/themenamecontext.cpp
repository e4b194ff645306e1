// The Name entry of an advanced standing search.
#include "ui/recordings/themenamecontext.h"

#include <cstring>

#include "db/schema/dbtheme.h"
#include "graphics/resourcemanager.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/listcontrol.h"
#include "ui/recordings/recordingtexts.h"

namespace {

using N = ThemeNameContext;

const UiResourceText kTexts[] = {
    {N::kRmAcceptRow, "Done entering the name"},
    {N::kRmTitle, "Name This Yearnix"},
    {N::kRmPrompt, "Use the letters to type a name for your Yearnix, then choose Done."},
};
const RecordingTexts gTexts(kTexts, static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0]));

}  // namespace

ThemeNameContext::ThemeNameContext(const ContextRow* row) : GridTextEntryContext(row) {}
ThemeNameContext::~ThemeNameContext() = default;

// Adds the one accept row to the list that the base made. The row carries no data, because
// OnSelectInList treats a selection in the list as accepting the name.
ZelStatus ThemeNameContext::Initialize() {
  if (ZelStatus s = GridTextEntryContext::Initialize()) return s;
  if (pListCtrlM && behaviorM) {
    pListCtrlM->AddTextItem(RmGetString(kRmAcceptRow).get(), nullptr, -1, 22, 0, 0, 0);
    behaviorM->SetItemCount(1);
  }
  return kZelOk;
}

ref<ZelString> ThemeNameContext::GetTitleString() { return RmGetString(kRmTitle); }
ref<ZelString> ThemeNameContext::GetHelpString() { return RmGetString(kRmPrompt); }

void ThemeNameContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  GridTextEntryContext::Enter(args, previousId, previous);
  // Args without a ThemeState leave the state of an earlier visit in place.
  if (args && args->object)
    if (auto* state = dynamic_cast<ThemeState*>(args->object.get())) pStateM = state;
  DbTheme* theme = pStateM ? pStateM->pThemeM.get() : nullptr;
  // A theme with no name yet leaves the entry as the base's Enter set it.
  if (!theme || !theme->HasName() || !vEntryStringM) return;
  ref<ZelString> name;
  theme->GetName(&name);
  const char* text = ZelString::Utf8(name.get());
  // The buffer's size bounds what a stored name can put in it.
  strncpy(vEntryStringM, text, kTextMax);
  // strncpy writes no terminator when the name has kTextMax bytes or more, so it is set by hand.
  // This needs a buffer of at least kTextMax + 1 bytes.
  vEntryStringM[kTextMax] = '\0';
  UpdateEntry(0);
  UpdateScreen();
}

// Changes only the theme in memory. An empty entry is written as well and replaces the earlier
// name.
void ThemeNameContext::StoreName() {
  DbTheme* theme = pStateM ? pStateM->pThemeM.get() : nullptr;
  if (theme) theme->SetName(new (Pool()) ZelString(GetEntryText()));
}

void ThemeNameContext::OnLeftOfGrid() {
  if (!pStateM || !pContextsM) return;
  StoreName();
  // The origin is a set of bits, tested with & because others may be set too: 0x06, list and edit,
  // still goes to the advanced editor. A new theme goes to the list with a null object, so its
  // state is not handed on.
  if (pStateM->nThemeOriginM & ThemeState::kOriginList)
    pContextsM->GotoContext(kAdvancedContext, 0, pStateM.get());
  else if (pStateM->nThemeOriginM & ThemeState::kOriginNew)
    pContextsM->GotoContext(kListContext, 0, nullptr);
}

void ThemeNameContext::OnSelectInList() {
  if (!pStateM || !pContextsM) return;
  // Tells the genre screen to begin at the top level on its next visit.
  pStateM->fGenreFromTopM = 1;
  StoreName();
  // The mask is 0x03, so new and existing themes both go on to the advanced editor. With neither
  // bit set the name is stored and the screen stays.
  if (pStateM->nThemeOriginM & (ThemeState::kOriginList | ThemeState::kOriginNew))
    pContextsM->GotoContext(kAdvancedContext, 0, pStateM.get());
}

ZelStatus MakeThemeNameContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ThemeNameContext(row);
  return kZelOk;
}
