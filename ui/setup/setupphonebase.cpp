// The phone setup screens' call-step machinery.
#include "ui/setup/setupphonebase.h"

#include <cstring>

#include "graphics/osdregion.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zeldumper.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/callstatus.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/textcontrol.h"

namespace {

// Keeps the steps of a phone setup screen as icons and results by row, shows them as list columns,
// and follows the call made for one step. StartStep resets the call state and posts the event,
// PulseWorkingStep animates that step's icon, and OnConnectionEvent turns the answers into a
// status, change bits and text. SetIcon, SetResult and ClearSteps alter the stored rows and then
// refill both columns from them, so a change made directly in a column is lost at the next refill.
// Refilling does not draw; DisplayEverything does.
constexpr int32_t kRowTextSize = 22;
// Three images of five heartbeats each make 15, so the counter runs from 0 to 14.
constexpr int32_t kPulseCycle = 3 * SetupPhoneBaseContext::kPulseStep;

}  // namespace

SetupPhoneBaseContext::SetupPhoneBaseContext(const ContextRow* row)
    : SetupBaseContext(row),
      callStatusM(kCallIdle),
      statusChangeM(0),
      fNewStatusM(0),
      nLastStepM(0),
      nWorkingStepM(0),
      nPulseIconM(0) {}

SetupPhoneBaseContext::~SetupPhoneBaseContext() = default;

void SetupPhoneBaseContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  SetupBaseContext::Enter(args, previousId, previous);
  // Only the call status is reset here. Change bits, icons and results last until StartStep or
  // ClearSteps.
  callStatusM = kCallIdle;
}

void SetupPhoneBaseContext::Exit(ContextArgs* args) { SetupBaseContext::Exit(args); }

void SetupPhoneBaseContext::OnConnectionEvent(int32_t subCode, const char* text, int32_t length) {
  // The framework keeps the call's status text for every screen.
  SetupBaseContext::OnConnectionEvent(subCode, text, length);
  if (subCode >= 7 && subCode <= 9) {
    statusChangeM |= 1;
    // The length is limited by both the given length and kCallTextMax, so the text needs no
    // terminating zero within that range. A null text or a length of zero or less gives 0
    // characters.
    const int32_t n = text && length > 0 ? static_cast<int32_t>(strnlen(text, static_cast<size_t>(
                                                 length < kCallTextMax ? length : kCallTextMax)))
                                         : 0;
    callTextM = new (Pool()) ZelString(text ? text : "", n);
  }
  // The value 6 is bits 1 and 2. Bits are added to those already set, so a 7 followed by a 10
  // leaves 7 (1 | 6) until StartStep clears them.
  if (subCode == 10 || subCode == 11) statusChangeM |= 6;
  // Sub-codes 9, 10 and 11 leave the status alone, so a running call stays running through them.
  if (subCode == 7) callStatusM = kCallSucceeded;
  if (subCode == 8) callStatusM = kCallFailed;
  fNewStatusM = 1;
}

// All state is reset before the event is posted, so an answer to the new call cannot be
// overwritten by the reset.
void SetupPhoneBaseContext::StartStep(int32_t step) {
  SetCallStatusText(nullptr);
  callStatusM = kCallRunning;
  statusChangeM = 0;
  nLastStepM = step;
  nWorkingStepM = step;
  nPulseIconM = 0;
  // The step goes in the high half of the event's first word: step 3 gives (3 << 16) + 30 =
  // 196638. The cast keeps only the low 16 bits of the step.
  if (pContextsM) pContextsM->PostEvent(EvtEvent::Make(kEvtCall, static_cast<uint16_t>(step)));
}

// Call once per heartbeat. Going from 4 to 5 moves from image 0 to image 1, and 14 wraps to 0 and
// back to the first image.
int32_t SetupPhoneBaseContext::PulseWorkingStep() {
  const int32_t before = nPulseIconM / kPulseStep;
  nPulseIconM = (nPulseIconM + 1) % kPulseCycle;
  const int32_t now = nPulseIconM / kPulseStep;
  // Comparing the icon as well matters on the first beat after StartStep: 0 to 1 stays within
  // image 0, yet the row may not show that image.
  if (now == before && GetIconAt(nWorkingStepM) == kPulseImages[now]) return 0;
  SetIcon(nWorkingStepM, kPulseImages[now]);
  return 1;
}

void SetupPhoneBaseContext::SetIcon(int32_t row, uint32_t image) {
  if (row < 0) return;
  // Missing rows in between are filled with 0. Setting row 3 on an empty vector creates blank rows
  // 0 to 2.
  if (static_cast<size_t>(row) >= iconsM.size()) iconsM.resize(static_cast<size_t>(row) + 1, 0);
  iconsM[static_cast<size_t>(row)] = image;
  RebuildColumns();
}

// A null text leaves the row in place but blank. Negative rows are ignored.
void SetupPhoneBaseContext::SetResult(int32_t row, ZelString* text) {
  if (row < 0) return;
  if (static_cast<size_t>(row) >= resultsM.size()) resultsM.resize(static_cast<size_t>(row) + 1);
  resultsM[static_cast<size_t>(row)] = text;
  RebuildColumns();
}

void SetupPhoneBaseContext::ClearSteps() {
  iconsM.clear();
  resultsM.clear();
  RebuildColumns();
}

uint32_t SetupPhoneBaseContext::GetIconAt(int32_t row) const {
  return row >= 0 && static_cast<size_t>(row) < iconsM.size() ? iconsM[static_cast<size_t>(row)] : 0;
}

// Returns null both for a row out of range and for a blank one, so callers must check before use.
const ZelString* SetupPhoneBaseContext::GetResultAt(int32_t row) const {
  if (row < 0 || static_cast<size_t>(row) >= resultsM.size()) return nullptr;
  return resultsM[static_cast<size_t>(row)].get();
}

void SetupPhoneBaseContext::RebuildColumns() {
  // Blank rows keep each column row for row with the steps.
  if (pStepCheckCtrlM) {
    pStepCheckCtrlM->RemoveAll();
    for (uint32_t image : iconsM) {
      if (image)
        pStepCheckCtrlM->AddImageItem(image);
      else
        pStepCheckCtrlM->AddTextItemCStr("", nullptr, -1, kRowTextSize);
    }
    // The list's behavior object is given the item count separately, so it has to be told again
    // after each refill.
    pStepCheckCtrlM->GetBehavior()->SetItemCount(pStepCheckCtrlM->GetItemCount());
  }
  if (pStatusListCtrlM) {
    pStatusListCtrlM->RemoveAll();
    for (const ref<ZelString>& text : resultsM) {
      if (text)
        pStatusListCtrlM->AddTextItem(text.get(), nullptr, -1, kRowTextSize, 0, 0, 0);
      else
        pStatusListCtrlM->AddTextItemCStr("", nullptr, -1, kRowTextSize);
    }
    pStatusListCtrlM->GetBehavior()->SetItemCount(pStatusListCtrlM->GetItemCount());
  }
}

// Clearing comes first and Update last, so that the controls are drawn onto a clean region before
// the screen is updated. Controls that a screen did not create are skipped.
void SetupPhoneBaseContext::DisplayEverything(int32_t redraw, int32_t, int32_t slideIn) {
  if (redraw) {
    if (VxOsdRegion* main = GetMainRegion()) main->GetOsdRegion()->FillClip(0);
  }
  if (slideIn) SlideIn(0);
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (pInstructionsCtrlM) pInstructionsCtrlM->Draw();
  if (GetMainRegion()) {
    if (pStepCheckCtrlM) pStepCheckCtrlM->Draw();
    if (pStepListCtrlM) pStepListCtrlM->Draw();
    if (pStatusListCtrlM) pStatusListCtrlM->Draw();
    if (pListCtrlM) pListCtrlM->Draw();
  }
  if (pResultCtrlM) pResultCtrlM->Draw();
  // The arrow is left out while a call is running.
  if (pArrowCtrlM && callStatusM != kCallRunning) pArrowCtrlM->Draw();
  DrawSetupProgress(0);
  if (drawingM) drawingM->Update();
}

void SetupPhoneBaseContext::DumpState(ZelDumper* dumper) {
  SetupBaseContext::DumpState(dumper);
  dumper->DumpInt("callStatusM", callStatusM);
  dumper->DumpInt("statusChangeM", statusChangeM);
  dumper->DumpInt("fNewStatusM", fNewStatusM);
  dumper->DumpInt("nLastStepM", nLastStepM);
  dumper->DumpInt("nWorkingStepM", nWorkingStepM);
  dumper->DumpInt("nPulseIconM", nPulseIconM);
  struct {
    const char* name;
    BaseControl* control;
  } controls[] = {{"pResultCtrlM", pResultCtrlM.get()},
                  {"pStepListCtrlM", pStepListCtrlM.get()},
                  {"pStatusListCtrlM", pStatusListCtrlM.get()},
                  {"pStepCheckCtrlM", pStepCheckCtrlM.get()}};
  // Only controls that exist get a section, so a missing name in the dump means that the screen
  // has no such control.
  for (const auto& c : controls) {
    if (!c.control) continue;
    dumper->Begin(c.name);
    c.control->DumpState(dumper);
    dumper->End();
  }
}
