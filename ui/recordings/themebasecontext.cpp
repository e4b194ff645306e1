/*
 * Puts one question in front of the global keys: the key handlers hand the key on to VxContext
 * only when FAbandonTheme returns true, and otherwise swallow it. FAbandonTheme leaves the asking
 * to RunAbandonDialog, which swaps in the dialog's loop set and restores the screen's own before
 * returning its result. Entry and exit are adjusted too: CheckEnter rewrites the target id in
 * place, and Exit fills the segment list before the base class's exit runs.
 */
#include "ui/recordings/themebasecontext.h"

#include "graphics/resourcemanager.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/recordings/recordingtexts.h"

namespace {

const UiResourceText kTexts[] = {
    {ThemeBaseContext::kRmAbandonTitle, "Leave This Search?"},
    {ThemeBaseContext::kRmAbandonText, "The search you are setting up has not been saved. If you leave now, "
                                       "your changes will be lost."},
    {ThemeBaseContext::kRmAbandonStay, "Continue setting up the search"},
    {ThemeBaseContext::kRmAbandonLeave, "Leave without saving"},
};
const RecordingTexts gTexts(kTexts, static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0]));

}  // namespace

void ThemeBaseContext::CheckEnter(int32_t* id, ContextArgs*) {
  if (pContextsM && pContextsM->GetCurrentContextId() == kContextLiveTv) *id = kContextMainMenu;
}

void ThemeBaseContext::Exit(ContextArgs* args) {
  FillSegmentList(args);
  VxContext::Exit(args);
}

void ThemeBaseContext::OnMainMenuKey() {
  if (FAbandonTheme()) VxContext::OnMainMenuKey();
}

void ThemeBaseContext::OnStelvixKey() {
  if (FAbandonTheme()) VxContext::OnStelvixKey();
}

void ThemeBaseContext::OnNowShowingKey() {
  if (FAbandonTheme()) VxContext::OnNowShowingKey();
}

void ThemeBaseContext::OnLiveTvKey() {
  if (FAbandonTheme()) VxContext::OnLiveTvKey();
}

void ThemeBaseContext::OnGuideKey() {
  if (FAbandonTheme()) VxContext::OnGuideKey();
}

void ThemeBaseContext::OnDisplayAndArrow(int32_t arrow) {
  if (FAbandonTheme()) VxContext::OnDisplayAndArrow(arrow);
}

int32_t ThemeBaseContext::RunAbandonDialog() {
  // 1 is the stay result, so without a dialog manager the global keys do nothing.
  if (!pDialogsM) return 1;
  pDialogsM->PrepareDialog(RmGetString(kRmAbandonTitle).get(), RmGetString(kRmAbandonText).get(), 2);
  pDialogsM->AddMenuItem(RmGetString(kRmAbandonStay).get(), 1);
  pDialogsM->AddMenuItem(RmGetString(kRmAbandonLeave).get(), 2);
  pDialogsM->SetDefaultResult(1);
  // The dialog stands on its own loop set; the screen's comes back after.
  const DbObjId own = GetLoopsetId();
  LoadLoopset(RmGetObjectRef(kRmDialogLoopset));
  const int32_t result = pDialogsM->RunDialog(RmGetInteger(kRmDialogTimeout), 1, 0, nullptr);
  LoadLoopset(own);
  return result;
}

bool ThemeBaseContext::FAbandonTheme() {
  // Anything but 1 counts as leaving, not just 2, so an override of RunAbandonDialog must return 1
  // for every outcome that keeps the screen.
  if (RunAbandonDialog() != 1) return true;
  // Staying keeps everything typed so far.
  DisplayEverything(1, 0, 0);
  return false;
}
