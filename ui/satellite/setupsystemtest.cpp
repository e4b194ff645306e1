// The satellite receiver's system test.
#include "ui/satellite/setupsystemtest.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "db/config/dbsetupphoneconfig.h"
#include "graphics/osdregion.h"
#include "graphics/resourcemanager.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "satellite/card/cam.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsgcard.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/callstatus.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/textcontrol.h"
#include "ui/satellite/satellitelayouts.h"
#include "ui/satellite/setupsystemdiag.h"
#include "ui/setup/resourceformat.h"
#include "video/videomanager.h"

namespace {

// Tests the tuners and the card one after the other, then has a phone call started by posting an
// event, and shows each step's result and icon. OnSelect drives a run: RunCardTests does its work
// before returning, and StartStep then marks the call as running. From there OnHeartbeat waits for
// fNewStatusM and turns the call's outcome into the final texts, sounds and menu. callStatusM and
// fFailedM together decide the menu rows and what the keys do, so both must be right before
// FillMenu is called.
constexpr int32_t kRowTextSize = 22;
constexpr RmId kTitle = 0x1001C5;
constexpr RmId kPageIntro = 0x22006B;
constexpr RmId kPageTesting = 0x22006D;
constexpr RmId kPageDone = 0x22006E;
constexpr RmId kStatusSuccess = 0x1000FB;
constexpr RmId kStatusFailure = 0x1000FC;
constexpr RmId kStepTuners = 0x220083;
constexpr RmId kStepCard = 0x220085;
constexpr RmId kStepCall = 0x220084;
constexpr RmId kRowStart = 0x22006C;
constexpr RmId kRowRunning = 0x1000FA;
constexpr RmId kRowRetry = 0x22008C;
constexpr RmId kRowHelp = 0x220087;
constexpr RmId kRowDone = 0x10002F;
constexpr RmId kTunerFormat = 0x22006F;  // "%d" then "%s"
constexpr RmId kTunerSignal = 0x220088;  // "%d"
constexpr RmId kTunerNotTested = 0x220089;
constexpr RmId kTunerFailed = 0x22008A;
constexpr RmId kCardFormat = 0x22008B;  // "%s"
constexpr RmId kCardFailed = 0x10021A;
constexpr RmId kBusyTitle = 0x100138;
constexpr RmId kBusyText = 0x100139;
constexpr uint32_t kCheckImage = 0xC0012;
constexpr uint32_t kCrossImage = 0xC001D;
constexpr uint16_t kTestTuner = 1;
constexpr int32_t kSuccessSound = 5;
constexpr int32_t kItemCentral = 2;
constexpr int32_t kItemHelp = 18;
constexpr uint32_t kCallTextGroupEnd = 0xFFFF;

}  // namespace

// The code is an offset from the base message id. The sum is checked in 64 bits against the low
// half of the id, so a large code cannot run into the next group: if the low half were 0x0100,
// code 0xFEFF would pass and 0xFF00 would not. Negative, too large or unknown codes get the base
// message itself.
ref<ZelString> SystemTestCallErrorText(int64_t code) {
  const int64_t item = static_cast<int64_t>(kCallStatusMessageBase & 0xFFFF) + code;
  if (code >= 0 && item <= kCallTextGroupEnd && RmHasString(kCallStatusMessageBase + static_cast<uint32_t>(code)))
    return RmGetString(kCallStatusMessageBase + static_cast<uint32_t>(code));
  return RmGetString(kCallStatusMessageBase);
}

SetupSystemTestContext::SetupSystemTestContext(const ContextRow* row)
    : SetupPhoneBaseContext(row), fFailedM(0), fActiveM(0) {}

SetupSystemTestContext::~SetupSystemTestContext() = default;

ZelStatus SetupSystemTestContext::Initialize() {
  ref<ZelString> title = RmGetString(kTitle);
  if (ZelStatus status = SetUp(title.get())) return status;
  nTextListOffsetM = 6;
  CreateMenu(MenuListRect, 24, 13, 8, 0);
  if (pListCtrlM) pListCtrlM->SetAlignment(kTextAlignRight, kTextVAlignTop);
  VxOsdRegion* main = GetMainRegion();
  // Without a main region the result controls stay null, so the methods that use them test for
  // that. The instruction text is not made here but in Enter.
  if (!main) return 0;
  ref<ZelString> empty = new (Pool()) ZelString("");
  pResultCtrlM = new (Pool()) TextControl(main, SystemTestStatusStyle, empty.get());
  pStepCheckCtrlM = new (Pool()) ListControl(main, SystemTestIconLayout);
  pStepListCtrlM = new (Pool()) ListControl(main, SystemTestStepLayout);
  pStatusListCtrlM = new (Pool()) ListControl(main, SystemTestResultLayout);
  pStepListCtrlM->SetAlignment(kTextAlignLeft, kTextVAlignTop);
  pStatusListCtrlM->SetAlignment(kTextAlignLeft, kTextVAlignTop);
  return 0;
}

const ZelString* SetupSystemTestContext::GetPageText() const {
  return pInstructionsCtrlM ? pInstructionsCtrlM->GetText() : nullptr;
}

const ZelString* SetupSystemTestContext::GetStatusLine() const {
  return pResultCtrlM ? pResultCtrlM->GetText() : nullptr;
}

void SetupSystemTestContext::SetPageText(RmId id) {
  ref<ZelString> text = RmGetString(id);
  if (pInstructionsCtrlM) pInstructionsCtrlM->SetText(text.get());
}

void SetupSystemTestContext::SetStatusLine(RmId id) {
  if (!pResultCtrlM) return;
  // Id 0 means no status and blanks the line; no resource is looked up for it.
  if (!id) return pResultCtrlM->SetTextCStr("");
  ref<ZelString> text = RmGetString(id);
  pResultCtrlM->SetText(text.get());
}

void SetupSystemTestContext::ShowCallInProgress() {
  if (!pDialogsM) return;
  ref<ZelString> title = RmGetString(kBusyTitle);
  ref<ZelString> text = RmGetString(kBusyText);
  pDialogsM->ShowOKDialog(title.get(), text.get(), 1, 0);
}

void SetupSystemTestContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
  // While a call is already in progress the page is refused: the viewer gets a dialog, the
  // navigation entry is taken back, and the return comes before the base class's Enter and before
  // any test state is changed.
  if (GetCallInProgress()) {
    ShowCallInProgress();
    if (navigation) navigation->PopEntry(1);
    return;
  }
  SetupPhoneBaseContext::Enter(args, previousId, previous);
  fFailedM = 0;
  fNewStatusM = 0;
  // OnCallStatus writes the call's text to the row in nLastStepM, so this has to name the call
  // step before a status arrives.
  nLastStepM = kCallStep;
  PlayLeadIn(args);
  if (VxOsdRegion* main = GetMainRegion()) {
    ref<ZelString> intro = RmGetString(kPageIntro);
    // Made anew on each entry, so the page opens with the introduction and not with the text of
    // the last run.
    pInstructionsCtrlM = new (Pool()) TextControl(main, SatellitePageTextStyle, intro.get());
    pInstructionsCtrlM->SetWordWrap(1);
  }
  SetStatusLine(0);
  // Set before FillMenu, which offers only the start row for an idle call. fActiveM can already be
  // 1, since OnHeartbeat also needs fNewStatusM, which RunCardTests sets.
  callStatusM = kCallIdle;
  fActiveM = 1;
  UpdateData();
  FillMenu();
  DisplayEverything(1, 1, 1);
}

void SetupSystemTestContext::UpdateData() {
  ClearSteps();
  if (!pStepListCtrlM) return;
  pStepListCtrlM->RemoveAll();
  // The 0 makes a blank second row. RunCardTests stores the result of input j under index j, so a
  // second input's result has a row free of step text, and the card step follows two places after
  // the tuners.
  const RmId steps[] = {kStepTuners, 0, kStepCard, kStepCall};
  for (RmId id : steps) {
    if (id) {
      ref<ZelString> text = RmGetString(id);
      pStepListCtrlM->AddTextItem(text.get(), nullptr, -1, kRowTextSize, 0, 0, 0);
    } else {
      pStepListCtrlM->AddTextItemCStr("", nullptr, -1, kRowTextSize);
    }
  }
  pStepListCtrlM->GetBehavior()->SetItemCount(pStepListCtrlM->GetItemCount());
}

void SetupSystemTestContext::FillMenu() {
  if (!pListCtrlM) return;
  // Read before RemoveAll so that the highlight can be put back after the rows are replaced.
  const int32_t selected = pListCtrlM->GetSelection();
  pListCtrlM->RemoveAll();
  RmId rows[2] = {0, 0};
  int32_t arrows[4] = {0, 0, 0, 0};  // up, down, left, right
  if (callStatusM == kCallIdle) {
    rows[0] = kRowStart, arrows[2] = 1;
  } else if (callStatusM == kCallRunning) {
    rows[0] = kRowRunning;
  } else if (callStatusM == kCallFailed || fFailedM) {
    rows[0] = kRowRetry, rows[1] = kRowHelp;
    arrows[0] = arrows[1] = arrows[2] = arrows[3] = 1;
  } else {
    rows[0] = kRowDone, arrows[2] = arrows[3] = 1;
  }
  for (RmId id : rows) {
    if (!id) continue;
    ref<ZelString> text = RmGetString(id);
    pListCtrlM->AddTextItem(text.get(), nullptr, -1, kRowTextSize, 0, 0, 0);
  }
  ListBehavior* behavior = pListCtrlM->GetBehavior();
  const int32_t count = pListCtrlM->GetItemCount();
  behavior->SetItemCount(count);
  // Going from the retry and help rows to a single row turns selection 1 into 0. Each branch above
  // sets rows[0], so count - 1 does not go below 0.
  behavior->SetSelection(selected < 0 ? 0 : (selected >= count ? count - 1 : selected));
  if (auto* scroll = dynamic_cast<ScrollListBehavior*>(behavior)) scroll->SetArrows(arrows[0], arrows[1], arrows[2], arrows[3]);
  if (pArrowCtrlM) pArrowCtrlM->SetArrowState(7, arrows[0], arrows[1], arrows[2], arrows[3], 1);
}

// Writes both outputs in every case, with 0 for each when there is no video manager or no status.
void SetupSystemTestContext::GetCounts(int32_t* tuners, int32_t* inputs) {
  ref<TvVideoManager> video = GetVideoManager();
  ref<TvVideoManager::VideoStatus> status = video ? video->GetVideoStatus(Pool()) : nullptr;
  *tuners = status ? status->nTunerM : 0;
  *inputs = status ? status->nInputM : 0;
}

// Waits for the card on each exchange, so the caller must draw the running page beforehand. It
// raises fNewStatusM, which makes the next heartbeat bring the page up to date.
void SetupSystemTestContext::RunCardTests() {
  nWorkingStepM = kTunerStep;
  nPulseIconM = 0;
  fNewStatusM = 1;
  ClearSteps();
  int32_t tuners = 0;
  int32_t inputs = 0;
  GetCounts(&tuners, &inputs);
  int32_t tunerFailed = 0;
  for (int32_t j = 0; j < tuners; j++) {
    ref<CardTestAnswer> answer = new (Pool()) CardTestAnswer();
    uint8_t value = 0;
    // A tuner passes only if the card answered, result 1 is present and it is not zero; the order
    // matters, as value is filled in only when GetResult1 returns true.
    const bool passed = RunCardTest(Pool(), j, kTestTuner, answer.get()) && answer->GetResult1(&value) && value != 0;
    ref<ZelString> outcome;
    if (passed) {
      RmFormatChecked(&outcome, Pool(), kTunerSignal, "d", value);
    } else {
      outcome = RmGetString(kTunerFailed);
      tunerFailed = 1;
    }
    ref<ZelString> row;
    // The outcome is formatted first and then placed in the row: for tuner 0 with value 87, the
    // number goes into kTunerSignal, and that text follows the number 1 in kTunerFormat.
    RmFormatChecked(&row, Pool(), kTunerFormat, "ds", j + 1, outcome ? outcome->Utf8() : "");
    SetResult(j, row.get());
  }
  // Inputs beyond the tuner count are listed as not tested and do not count as failures. With one
  // tuner and two inputs, the loop above fills index 0 and this one index 1, shown as 2.
  for (int32_t j = tuners; j < inputs; j++) {
    ref<ZelString> notTested = RmGetString(kTunerNotTested);
    ref<ZelString> row;
    RmFormatChecked(&row, Pool(), kTunerFormat, "ds", j + 1, notTested ? notTested->Utf8() : "");
    SetResult(j, row.get());
  }
  // One icon stands for all tuners, so a single failure gives the cross.
  SetIcon(kTunerStep, tunerFailed ? kCrossImage : kCheckImage);
  nWorkingStepM += 2;

  // Starts as failed and is cleared only at the end of the full chain: a Cam, an answer, a clear
  // info flag and a card number.
  int32_t cardFailed = 1;
  ref<ZelString> cardRow;
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (cam) {
    ref<GetSubscriberInfo> request = new (Pool()) GetSubscriberInfo();
    ref<GetSubscriberInfoResponse> answer = new (Pool()) GetSubscriberInfoResponse();
    // GetCardNumber is not told the size of the buffer, so it must have kCardNumberTextBytes.
    char number[kCardNumberTextBytes] = {};
    if (cam->SendAndWait(0, request.get(), answer.get()) && !answer->GetInfoFlag() && answer->GetCardNumber(number)) {
      RmFormatChecked(&cardRow, Pool(), kCardFormat, "s", number);
      cardFailed = 0;
    }
  }
  if (cardFailed) cardRow = RmGetString(kCardFailed);
  SetResult(kCardStep, cardRow.get());
  SetIcon(kCardStep, cardFailed ? kCrossImage : kCheckImage);
  nWorkingStepM = kCallStep;
  // Kept apart from callStatusM, so that a call that succeeds later cannot turn a failed tuner or
  // card into an overall success.
  fFailedM = tunerFailed || cardFailed;
}

void SetupSystemTestContext::StartStep(int32_t step) {
  // The card steps' counters stay: the call only adds its own step.
  SetCallStatusText(nullptr);
  callStatusM = kCallRunning;
  statusChangeM = 0;
  // Posted last, so the running state and the cleared change bits are in place before anything
  // acts on the event.
  if (pContextsM) pContextsM->PostEvent(EvtEvent::Make(kEvtCall, static_cast<uint16_t>(step)));
}

void SetupSystemTestContext::OnSelect() {
  if (callStatusM == kCallRunning) return PlayBonk();
  // Only the menu of a failed test has two rows, so a count of 2 with row 1 selected means the
  // help row.
  if (pListCtrlM && pListCtrlM->GetItemCount() == 2 && pListCtrlM->GetSelection() == 1) {
    NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
    if (!navigation) return;
    navigation->ResetTo(kItemCentral);
    return navigation->GotoMenuItem(kItemHelp, nullptr);
  }
  // After a full success the single row means done and leaves the page just as LEFT does.
  if (callStatusM == kCallSucceeded && !fFailedM) return OnLeftRight(0);
  SetPageText(kPageTesting);
  callStatusM = kCallRunning;  // the menu of a running test while the card answers
  FillMenu();
  // Has to be drawn before RunCardTests, which holds up the screen while it waits; otherwise the
  // old menu would stay in view.
  if (drawingM) DisplayEverything(1, 0, 0);
  fFailedM = 0;
  fNewStatusM = 0;
  nLastStepM = kCallStep;
  // The running state was only for the menu just drawn; StartStep sets it again when the call
  // begins.
  callStatusM = kCallIdle;
  fActiveM = 1;
  SetStatusLine(0);
  RunCardTests();
  // Shows the tuner and card results before the call is started.
  DisplayEverything(1, 0, 0);
  StartStep(kCallStep);
}

// RIGHT is SELECT, and OnSelect in turn calls this only with 0, so the two cannot call each other
// endlessly. LEFT draws its arrow and updates the screen before the base class leaves the page.
void SetupSystemTestContext::OnLeftRight(int32_t right) {
  if (callStatusM == kCallRunning) return PlayBonk();
  if (right) return OnSelect();
  if (pArrowCtrlM) pArrowCtrlM->Draw(2);
  if (drawingM) drawingM->Update();
  SetupBaseContext::OnLeftRight(0);
}

// Takes the status from the globals, or else from callTextM, and does nothing if both are missing.
// A text such as "EX|12|more" has a two-character first field, so 12 is looked up as an error
// code; a text without a bar is shown as it is, in parentheses.
void SetupSystemTestContext::OnCallStatus() {
  ref<ZelString> stored;
  if (ref<UiLibGlobals> globals = GetUiLibGlobals()) stored = globals->GetServiceCallStatus();
  if (!stored) stored = callTextM;
  if (!stored) return;
  std::string text = stored->Utf8();
  const size_t bar = text.find('|');
  if (bar != std::string::npos) {
    const std::string first = text.substr(0, bar);
    if (first.size() == 2) {
      // Without a second bar find returns npos, and substr then stops at the end of the text, so
      // "EX|12" also gives "12".
      const std::string second = text.substr(bar + 1, text.find('|', bar + 1) - bar - 1);
      // Digits only; anything longer than a code is past the call texts.
      int64_t code = 0;
      // Stops at the first character that is not a digit, so "12a" gives 12 and an empty field 0.
      // Leaving the loop above 0xFFFF keeps a long row of digits from overflowing, and such a code
      // gets the base message.
      for (char c : second) {
        if (c < '0' || c > '9') break;
        code = code * 10 + (c - '0');
        if (code > 0xFFFF) break;
      }
      ref<ZelString> error = SystemTestCallErrorText(code);
      text = error ? error->Utf8() : "";
    }
    if (first == "EX") nWorkingStepM = kCallStep;
  }
  // The icon waits until the working step is past the last one, which is why OnHeartbeat sets
  // kDoneStep before calling here at the end of a test.
  if (nLastStepM < nWorkingStepM) SetIcon(nLastStepM, callStatusM == kCallSucceeded ? kCheckImage : kCrossImage);
  ref<ZelString> result = new (Pool()) ZelString(("(" + text + ")").c_str());
  SetResult(nLastStepM, result.get());
  if (GetMainRegion()) {
    if (pStepCheckCtrlM) pStepCheckCtrlM->Draw();
    if (pStatusListCtrlM) pStatusListCtrlM->Draw();
  }
}

void SetupSystemTestContext::OnHeartbeat() {
  // Redraws only the icon list, and only when the pulse reports a change, so the rest of the page
  // is left alone between status changes.
  if (callStatusM == kCallRunning && PulseWorkingStep() && pStepCheckCtrlM && GetMainRegion()) {
    pStepCheckCtrlM->Draw();
    if (drawingM) drawingM->Update();
  }
  // Each status is handled once. The final branches also clear fActiveM, so a late change cannot
  // repeat the sound or the outcome.
  if (fNewStatusM && fActiveM) {
    fNewStatusM = 0;
    RmId page = kPageTesting;
    RmId line = 0;
    int32_t ended = 0;
    if (callStatusM == kCallSucceeded && !fFailedM) {
      fActiveM = 0;
      nWorkingStepM = kDoneStep;
      OnCallStatus();
      FillMenu();
      PlaySound(kSuccessSound);
      page = kPageDone, line = kStatusSuccess, ended = 1;
    } else if (callStatusM == kCallFailed || (fFailedM && callStatusM != kCallRunning)) {
      fActiveM = 0;
      PlayBonk();
      nWorkingStepM = kDoneStep;
      page = kPageDone, line = kStatusFailure, ended = 1;
      OnCallStatus();
      FillMenu();
    } else if (statusChangeM & 1) {
      OnCallStatus();
      FillMenu();
    }
    SetPageText(page);
    SetStatusLine(line);
    DisplayEverything(1, 0, 0);
    // Keys pressed while the test ran do not act on its outcome.
    if (ended && pContextsM) pContextsM->FlushInputEvents();
  }
  // Outside the conditions above, so the base handler runs on every heartbeat.
  VxContext::OnHeartbeat();
}

ZelStatus MakeSetupSystemTestContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SetupSystemTestContext(row);
  return 0;
}
