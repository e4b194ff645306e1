// The dish auto-configuration screen.
#include "ui/satellite/setupautoconfig.h"

#include "db/cache/dbjob.h"
#include "db/schema/dbsatconfig.h"
#include "db/schema/dbsatnetworkportinfo.h"
#include "graphics/osdregion.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "satellite/card/cam.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsgtune.h"
#include "satellite/card/satconfig.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/recicons.h"
#include "ui/framework/textcontrol.h"
#include "ui/satellite/apgstatemachine.h"
#include "ui/satellite/satellitelayouts.h"
#include "ui/setup/resourceformat.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"
#include "video/videostate.h"

namespace {

constexpr char kIdent[] = "Vismora";

// Texts.
constexpr RmId kRmTitleGuided = 0x220014, kRmTitleMenu = 0x220015;
constexpr RmId kRmProgressRunning = 0x22004A, kRmProgressDone = 0x22004B, kRmDishLine = 0x22004C;
constexpr RmId kRmSwitchLine = 0x22004F;
constexpr RmId kRmSwitchKind0 = 0x220052, kRmSwitchKind1 = 0x220051, kRmSwitchOther = 0x220050;
constexpr RmId kRmTunerStatus = 0x220053, kRmTunerLabel = 0x22005F;
constexpr RmId kRmHintRunning = 0x22005E, kRmHintFailed = 0x220055, kRmHintGood = 0x2003B;
constexpr RmId kRmOutcomeFailed = 0x220054, kRmOutcomeGood = 0x22004D, kRmOutcomeAdded = 0x22004E;
// Indexed by dish type minus one for types 1 to 3; the last entry is the fallback for any other
// type. Dish type 2 picks entry 1.
constexpr RmId kRmLogDishNames[4] = {0x220023, 0x220024, 0x220025, 0x220026};
constexpr RmId kRmSatellite0 = 0x22001A, kRmSatellite2 = 0x22001C, kRmSatellite3 = 0x22001D;
constexpr RmId kRmSatelliteOther = 0x220022;
constexpr RmId kRmBothGuided = 0x22005C, kRmBothMenu = 0x22005D;
constexpr RmId kRmOnlyB = 0x220059, kRmOnlyA = 0x22005A, kRmNeither = 0x22005B;
constexpr RmId kRmSummaryNone = 0x22007B, kRmSummaryOneTuner = 0x22007C, kRmSummaryTuners = 0x22007D;
constexpr RmId kRmSummaryFirstOnly = 0x220080, kRmSummarySecondOnly = 0x220081;
constexpr RmId kRmSummaryMissing = 0x22007E, kRmSummaryPorts = 0x22007F, kRmSummaryOther = 0x220082;
constexpr RmId kRmDegreeCode = 0x180046;

// Pictures.
constexpr uint32_t kImageSearch[3] = {0x0C001A, 0x0C001B, 0x0C001C};
constexpr uint32_t kImageGood = 0x0C0012, kImageFailed = 0x0C001D, kImageBackground = 0x2C0011;
constexpr int32_t kPictureX = 120, kPictureY = 30;

// Menu items.
constexpr int32_t kItemGuided = 181;
constexpr int32_t kItemErrorGuided = 182, kItemErrorOther = 206, kItemAcquire = 207;

constexpr int32_t kLineTextSize = 20;

Rect XYWH(int32_t x, int32_t y, int32_t w, int32_t h) {
  Rect r;
  r.SetXYWH(x, y, w, h);
  return r;
}

// A plain copy of one stored network port row, so that ProcessTunerResults can go on comparing
// after the database objects have been released. A port number of 0 means that side asks for
// nothing in the comparison.
struct StoredPort {
  int32_t networkId, polarizationA, polarizationB, portA, portB;
};

}  // namespace

// The run state starts as running, but nothing moves until fRunningM is set by the last tuner
// grant and fStartedM by StartAutoConfigure. pDetectionM stays null until Enter allocates it, and
// the code that reads it outside a visit tests for that.
SetupAutoConfig::SetupAutoConfig(const ContextRow* row)
    : SetupBaseContext(row),
      tyRunStateM(eRunning),
      nTickM(0),
      nAnimPhaseM(0),
      fStartedM(0),
      fShowSwitchM(0),
      modeM(0),
      fRunningM(0),
      nTunersM(1),
      nGrantedM(0),
      resultsM{},
      progressM{},
      pDetectionM(nullptr) {}

SetupAutoConfig::~SetupAutoConfig() {
  pInfoCtrlM = nullptr;
  pSwitchCtrlM = nullptr;
  pHintCtrlM = nullptr;
  pOutcomeCtrlM = nullptr;
  for (int32_t i = 0; i < kMaxTuners; i++) tunerLinesM[i] = nullptr, tunerResultsM[i] = nullptr;
  pProxyM = nullptr;
  pFirstResultsM = nullptr;
}

ZelStatus SetupAutoConfig::Create(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SetupAutoConfig(row);
  return 0;
}

ZelStatus MakeSetupAutoConfig(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  return SetupAutoConfig::Create(out, pool, row);
}

// Without a main region this still reports success and leaves the controls null, which is why the
// other methods test each control before using it.
ZelStatus SetupAutoConfig::Initialize() {
  ref<ZelString> title = RmGetString(kRmTitleGuided);
  if (ZelStatus status = SetUp(title.get())) return status;
  nTunersM = 1;
  nGrantedM = 0;
  pProxyM = nullptr;
  VxOsdRegion* region = GetMainRegion();
  if (!region) return 0;
  pInfoCtrlM = new (Pool()) TextControl(region, AutoConfigTitleStyle);
  pSwitchCtrlM = new (Pool()) TextControl(region, AutoConfigLineStyle);
  pHintCtrlM = new (Pool()) TextControl(region, AutoConfigHintStyle);
  pOutcomeCtrlM = new (Pool()) TextControl(region, AutoConfigStatusStyle);
  pArrowCtrlM = new (Pool()) ArrowControl(MenuSelectorRect, region, 1, 1);
  pArrowCtrlM->SetArrowState(7, 0, 0, 1, 0, 1);
  return 0;
}

// Prefers the navigation manager of the context manager and falls back to pNavigationM when there
// is none. The result can be null, so callers check it.
NavigationMgr* SetupAutoConfig::Navigation() const {
  return pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
}

// Looks the text up by id and sets it; a null control is ignored, so callers need no check of
// their own.
void SetupAutoConfig::SetText(TextControl* control, RmId id) {
  if (!control) return;
  ref<ZelString> text = RmGetString(id);
  control->SetText(text.get());
}

void SetupAutoConfig::DrawPicture(uint32_t id) {
  VxOsdRegion* region = GetMainRegion();
  if (!region) return;
  if (ref<ImageCacheItem> picture = RmGetImage(id))
    region->DrawImage(kPictureX, kPictureY, picture.get(), true, false, false);
}

// ---- entering and leaving

void SetupAutoConfig::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  SetupBaseContext::Enter(args, previousId, previous);
  PlayLeadIn(args);
  modeM = args ? args->argument : 0;
  nTunersM = 1;
  if (ref<TvVideoManager> manager = GetVideoManager())
    if (ref<TvVideoManager::VideoStatus> status = manager->GetVideoStatus(Pool())) nTunersM = status->nTunerM;
  // The reported tuner count is held between 1 and kMaxTuners, because it bounds loops over the
  // per-tuner arrays and also serves as an index into resultsM.
  if (nTunersM < 1) nTunersM = 1;
  if (nTunersM > kMaxTuners) nTunersM = kMaxTuners;
  fRunningM = 0;
  nGrantedM = 0;
  // Frees tables left from an earlier visit before new ones are allocated, so entering twice
  // without an Exit does not leak them.
  ReleaseDetection();
  // All kMaxTuners tables are allocated and reset, even with one tuner in use, so no entry is ever
  // read uninitialised.
  pDetectionM = new TunerDetection[kMaxTuners];
  for (int32_t j = 0; j < kMaxTuners; j++) {
    pDetectionM[j].tuner = j;
    pDetectionM[j].satelliteCount = 0;
    for (SatelliteDetection& s : pDetectionM[j].satellites) s = {4, 0, 0, 0};
  }
  tyRunStateM = eRunning;
  pFirstResultsM = nullptr;
  nTickM = nAnimPhaseM = fStartedM = fShowSwitchM = 0;
  VxOsdRegion* region = GetMainRegion();
  for (int32_t j = 0; j < kMaxTuners; j++) {
    tunerLinesM[j] = nullptr;
    tunerResultsM[j] = nullptr;
    // kNoResult means no report has been judged yet, which differs from 0, a judged failure.
    // JudgeResults waits while any tuner in use still holds it.
    resultsM[j] = kNoResult;
    progressM[j] = 0;
    if (j >= nTunersM || !region) continue;
    // Each tuner gets a column 295 pixels further right: the status line starts at x 105 for the
    // first and 400 for the second. The result list below spans 113 to 393, so it ends before the
    // second one begins at 408.
    tunerLinesM[j] = new (Pool()) ListControl(region, ListLayout{XYWH(105 + 295 * j, 123, 200, 37), 22, 2, 5});
    tunerResultsM[j] = new (Pool()) ListControl(region, ListLayout{XYWH(113 + 295 * j, 158, 280, 222), 20, 6, 7});
  }
  // The entry after the last tuner holds the outcome of the whole run. With two tuners, entries 0
  // and 1 are theirs and entry 2 is the overall one, so the array needs one entry more than
  // kMaxTuners.
  resultsM[nTunersM] = kNoResult;
  if (pSwitchCtrlM) pSwitchCtrlM->SetTextCStr("");
  UpdateProgressText(0);
  if (pOutcomeCtrlM) pOutcomeCtrlM->SetTextCStr("");
  UpdateData();
  SetText(pTextCtrlM.get(), modeM == kModeMenu ? kRmTitleMenu : kRmTitleGuided);
  UpdateProgressText(0);
  ref<VxApgStateMachine> machine;
  VxApgStateMachine::Get(&machine);
  // The state machine stays stopped for the whole visit; Exit lets it continue.
  if (machine) machine->Stop();
  if (region) DrawImageResource(kImageBackground, region, -1, -1);
  if (drawingM) drawingM->Update();
  // Comes last because the grants it asks for lead to StartAutoConfigure, which relies on the
  // lists, counters and tables reset above.
  AcquireTuners();
}

// Opens a session and asks for the input. The answer comes back through HandleVideoSessionEvent,
// so fRunningM stays 0 until then and heartbeats do nothing.
void SetupAutoConfig::AcquireTuners() {
  fRunningM = 0;
  pProxyM = CreateSetupProxy(kSessionGuidedSetup, pContextsM);
  if (pProxyM) pProxyM->SelectInput();
}

// Must match the array new in Enter. Clearing the pointer makes a second call harmless and lets
// JudgeResults, GetDetection and BuildFailureSummary see that there are no tables.
void SetupAutoConfig::ReleaseDetection() {
  delete[] pDetectionM;
  pDetectionM = nullptr;
}

// Undoes Enter: the session is closed first, then the kept report, lists and tables go, and only
// then is the stopped state machine allowed to continue. The base class leaves last.
void SetupAutoConfig::Exit(ContextArgs* args) {
  ZelLog(0, 6, kIdent, "AutoConfigure-->Releasing Tuner...");
  if (pProxyM) {
    pProxyM->Close();
    pProxyM = nullptr;
  }
  pFirstResultsM = nullptr;
  for (int32_t j = 0; j < kMaxTuners; j++) {
    if (tunerLinesM[j]) tunerLinesM[j]->RemoveAll();
    if (tunerResultsM[j]) tunerResultsM[j]->RemoveAll();
    tunerLinesM[j] = nullptr;
    tunerResultsM[j] = nullptr;
  }
  ReleaseDetection();
  ZelLog(0, 6, kIdent, "AutoConfigure-->Finished Satellite AutoConfigure");
  ref<VxApgStateMachine> machine;
  VxApgStateMachine::Get(&machine);
  if (machine) machine->Continue();
  FillSegmentList(args);
  SetupBaseContext::Exit(args);
}

// ---- the tuners and the probe

void SetupAutoConfig::HandleVideoSessionEvent(const EvtEvent& event) {
  if (!pProxyM || static_cast<int32_t>(event.Word(TvSessionEventLayout::kWordSession)) != pProxyM->GetSessionId())
    return;
  switch (event.SubCode()) {
    case kCodeExclusiveGranted:
      // One grant is expected per tuner, and only the one that completes the count starts the run.
      // With two tuners the first grant makes 1 and returns, the second makes 2 and starts, and a
      // third would make 3 and be ignored.
      if (++nGrantedM != nTunersM) return;
      fRunningM = 1;
      DisplayEverything(0, 0, 1);
      fDisplayedM = 1;
      return StartAutoConfigure();
    case kCodeExclusiveEnded:
    // Losing the exclusive session is treated like never getting it: both end the run as failed.
    case kCodeExclusiveRefused: return Refused();
    default: return;
  }
}

// Marks the run failed and then goes through OnSelect, so the user lands on the same error item,
// with a summary, as after pressing SELECT on a failed run.
void SetupAutoConfig::Refused() {
  tyRunStateM = eFailed;
  OnSelect();
}

// Sends the start command to the card once per tuner and prepares the switch line and the status
// lines. Runs once all tuners are granted; from then on OnHeartbeat polls for progress.
void SetupAutoConfig::StartAutoConfigure() {
  ZelLog(0, 6, kIdent, "AutoConfigure-------Starting Satellite AutoConfigure-----");
  ref<ZelString> ignored;
  const int32_t dish = GetDishTypeName(&ignored);
  // Dish types up to 1 give a port limit of 2, types 2 and 3 give 4, anything higher gives 0. Menu
  // mode overrides this with 0, so a type 1 dish gets 2 in guided setup but 0 from the menu.
  uint8_t limit = dish <= 1 ? 2 : dish <= 3 ? 4 : 0;
  if (modeM == kModeMenu) limit = 0;
  ref<Cam> card;
  GetCamGlobalsCam(&card);
  for (int32_t i = 0; i < nTunersM; i++) {
    ref<AutoConfigure> message = new (Pool()) AutoConfigure(0, limit);
    ZelLog(0, 6, kIdent, "AutoConfigure-->Setting PortLimit to %d", limit);
    if (card) card->SendMessage(i, message.get());
  }
  // From here on heartbeats poll the card instead of taking the idle branch.
  fStartedM = 1;
  // The switch line is shown for every limit except 2. Its value is left blank here and filled in
  // by ProcessTunerResults once the card has reported the kind.
  if (limit != 2) {
    if (pSwitchCtrlM) {
      ref<ZelString> line;
      RmFormatChecked(&line, Pool(), kRmSwitchLine, "s", "");
      pSwitchCtrlM->SetText(line.get());
    }
    // Has to be set before the loop below, which uses it to choose the plural form of the status
    // line.
    fShowSwitchM = 1;
  }
  for (int32_t i = 0; i < nTunersM; i++) {
    ref<ZelString> label = new (Pool()) ZelString("");
    // Tuners are numbered from 1 on screen, and only when there is more than one; a single tuner
    // keeps the empty label.
    if (nTunersM > 1) RmFormatChecked(&label, Pool(), kRmTunerLabel, "d", i + 1);
    ref<ZelString> line;
    RmFormatChecked(&line, Pool(), kRmTunerStatus, "ss", fShowSwitchM ? "s" : "", label->Utf8());
    if (tunerLinesM[i]) tunerLinesM[i]->AddTextItem(line.get(), nullptr, -1, kLineTextSize, 0, 0, 0);
  }
}

void SetupAutoConfig::OnHeartbeat() {
  // Until every tuner has been granted there is neither a run to poll nor a screen to animate.
  if (!fRunningM) return;
  if (tyRunStateM == eRunning && fStartedM) {
    ref<Cam> card;
    GetCamGlobalsCam(&card);
    // No card, or a failed exchange: nothing counts this heartbeat.
    if (!card || !Polling(card.get())) return;
  } else if (resultsM[nTunersM] == kNoResult && nTickM % 2 == 0) {
    AnimateSearch();
    if (drawingM) drawingM->Update();
  }
  // Reached only when the heartbeat counted; a lost exchange returns above, before both the tick
  // and the base class call.
  nTickM++;
  VxContext::OnHeartbeat();
}

// Asks each tuner for its progress, adds the numbers up, and moves the run state on when all are
// done. Returns 1 when every tuner answered and 0 when one did not; in that case the run state and
// the screen stay as they were and the next heartbeat asks again.
int32_t SetupAutoConfig::Polling(Cam* card) {
  // Each exchange blocks the event thread until the card answers.
  if (pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
  uint16_t done = 0, total = 0;
  for (int32_t i = 0; i < nTunersM; i++) {
    ref<QueryAutoConfigureProgress> query = new (Pool()) QueryAutoConfigureProgress();
    ref<AutoConfigureProgressReport> report = new (Pool()) AutoConfigureProgressReport();
    // An answer of another kind is no report: this heartbeat is lost.
    if (!card->SendAndWait(i, query.get(), report.get()) ||
        report->GetCommand() != kCamAutoConfigureProgressReport)
      return 0;
    // A completion status of 0 means still working and 1 means failed; any other value counts as
    // finished well.
    progressM[i] = report->GetCompletionStatus();
    done = static_cast<uint16_t>(done + report->GetProgress());
    total = static_cast<uint16_t>(total + report->GetTotal());
  }
  // The run ends only when no tuner reports 0, so one failed tuner does not cut the other short.
  // Statuses 1 and 0 keep running; 1 and 2 end as failed; 2 and 2 end as finished.
  int32_t finished = 1, failed = 0;
  for (int32_t i = 0; i < nTunersM; i++) {
    if (progressM[i] == 0) finished = 0;
    if (progressM[i] == 1) failed = 1;
  }
  // Set before the calls below, because UpdateProgressText and UpdateData both choose what to do
  // by the run state.
  if (finished) tyRunStateM = failed ? eFailed : eFinished;
  // The percentage covers all tuners together: 3 of 8 and 5 of 8 steps give 8 * 100 / 16 = 50. A
  // total of 0 would divide by zero, so the line then keeps its former text.
  if (total != 0) UpdateProgressText(static_cast<int32_t>(done) * 100 / total);
  UpdateData();
  DisplayEverything(0, 0, 1);
  // Drawn after DisplayEverything, which clears the region and would wipe the picture out.
  AnimateSearch();
  if (drawingM) drawingM->Update();
  return 1;
}

// Shows the next of the three search pictures, in the order 0, 1, 2, 0. Does nothing once the run
// has ended, so the outcome picture is not painted over.
void SetupAutoConfig::AnimateSearch() {
  if (tyRunStateM != eRunning) return;
  DrawPicture(kImageSearch[nAnimPhaseM]);
  nAnimPhaseM = nAnimPhaseM == 2 ? 0 : nAnimPhaseM + 1;
}

// Builds the top line from the run state: a percentage while running, the closing text without one
// afterwards. The dish name is included only in guided setup; menu mode passes an empty string in
// its place.
void SetupAutoConfig::UpdateProgressText(int32_t percent) {
  ref<ZelString> dish = new (Pool()) ZelString("");
  if (modeM != kModeMenu) {
    ref<ZelString> name;
    GetDishTypeName(&name);
    RmFormatChecked(&dish, Pool(), kRmDishLine, "s", name ? name->Utf8() : "");
  }
  ref<ZelString> line;
  if (tyRunStateM == eFailed || tyRunStateM == eFinished)
    RmFormatChecked(&line, Pool(), kRmProgressDone, "s", dish->Utf8());
  else
    RmFormatChecked(&line, Pool(), kRmProgressRunning, "sd", dish->Utf8(), percent);
  if (pInfoCtrlM) pInfoCtrlM->SetText(line.get());
}

// While running it only refreshes the hint and the arrows. After the run has ended it asks the
// card for each tuner's results; these arrive later through OnCamMessage, so the redraw here does
// not show them yet.
void SetupAutoConfig::UpdateData() {
  const int32_t row = pArrowCtrlM ? pArrowCtrlM->GetSelectedRow() : 0;
  if (tyRunStateM == eRunning) {
    SetText(pHintCtrlM.get(), kRmHintRunning);
    // The selected row is read first and passed back in, so changing the arrows does not move the
    // selection.
    if (pArrowCtrlM) pArrowCtrlM->SetArrowState(row, 0, 0, 0, 0, 1);
    return;
  }
  ref<Cam> card;
  GetCamGlobalsCam(&card);
  for (int32_t i = 0; i < nTunersM && card; i++) {
    ref<QueryAutoConfigureResults> query = new (Pool()) QueryAutoConfigureResults();
    card->SendMessage(i, query.get());
  }
  // The flag that depends on the mode agrees with OnLeftRight, which accepts LEFT after a run only
  // outside menu mode.
  if (pArrowCtrlM) pArrowCtrlM->SetArrowState(row, 0, 0, modeM != kModeMenu, 1, 1);
  DisplayEverything(0, 0, 0);
  if (drawingM) drawingM->Update();
}

// ---- the card's results

int32_t SetupAutoConfig::OnCamMessage(CamMsg* message) {
  // The report is judged first, and the base class is still given every message because its call
  // is the left operand. The message counts as consumed if either of them took it.
  const int32_t consumed = JudgeResults(message);
  return SetupBaseContext::OnCamMessage(message) || consumed;
}

// Takes in one tuner's results report and judges the whole run once every tuner has reported.
// Returns 1 for a report it used and 0 for any other message.
int32_t SetupAutoConfig::JudgeResults(CamMsg* message) {
  if (!message || message->GetCommand() != kCamAutoConfigureResultsReport) return 0;
  auto* results = static_cast<AutoConfigureResultsReport*>(message);
  const int32_t t = message->GetFlag() ? 1 : 0;
  // Results for a tuner the screen does not hold would land on another
  // tuner's entry or the overall outcome.
  if (t >= nTunersM || !pDetectionM) {
    ZelLog(0, 6, kIdent, "AutoConfigure-->Ignoring results for tuner %d", t);
    return 0;
  }
  // Menu mode keeps the first report, since FinishResults may have to store it again after the
  // second one has been saved over it.
  if (!pFirstResultsM && modeM == kModeMenu) pFirstResultsM = results;
  int32_t added = 0;
  resultsM[t] = ProcessTunerResults(results, &added, t);
  for (int32_t i = 0; i < nTunersM; i++) {
    // A tuner without a result means another report is due: show what is known so far and wait.
    if (resultsM[i] != kNoResult) continue;
    DisplayEverything(0, 0, 0);
    if (drawingM) drawingM->Update();
    return 1;
  }
  FinishResults(results, &added);
  return 1;
}

// Gives the overall verdict once all tuners have reported. One failed tuner fails the run, and in
// menu mode so do two tuners with different satellite counts.
void SetupAutoConfig::FinishResults(AutoConfigureResultsReport* message, int32_t* added) {
  int32_t good = 1;
  for (int32_t i = 0; i < nTunersM; i++)
    if (resultsM[i] == 0) good = 0;
  if (good && modeM == kModeMenu && nTunersM >= 2 &&
      pDetectionM[0].satelliteCount != pDetectionM[1].satelliteCount) {
    // The tuners disagree: the run fails, and the smaller map (unless it is
    // empty) is the one kept.
    good = 0;
    // With counts of 2 and 3, lesser is tuner 0 and smaller is 2. If tuner 1 reported last, its
    // map was the last one saved, so the first report is stored again. If the counts are 0 and 3
    // and tuner 0 reported last, the first report is again the one used, this time because it
    // holds the larger map.
    const int32_t lesser = pDetectionM[0].satelliteCount < pDetectionM[1].satelliteCount ? 0 : 1;
    const int32_t smaller = pDetectionM[lesser].satelliteCount;
    // Raising the count to that of the other tuner makes BuildFailureSummary look at the slots
    // this tuner lacks, so it no longer passes as complete.
    pDetectionM[lesser].satelliteCount = pDetectionM[1 - lesser].satelliteCount;
    const int32_t current = message->GetFlag() ? 1 : 0;
    AutoConfigureResultsReport* use = message;
    if (pFirstResultsM && ((current != lesser && smaller != 0) || (current == lesser && smaller == 0)))
      use = pFirstResultsM.get();
    uint8_t kind = 0;
    int32_t count = 0;
    const uint8_t* entries = nullptr;
    // Called only for its store; the kind, count and entries it returns are not used here.
    ReadResults(use, 1, &kind, &count, &entries, added, nullptr);
  }
  // Filling the overall entry is what allows DisplayEverything to draw the outcome text and
  // picture.
  resultsM[nTunersM] = good;
  if (!good) {
    PlayBonk();
    ZelLog(0, 6, kIdent, "AutoConfigure-->Failed AutoConfigure");
    tyRunStateM = eFailed;
    SetText(pOutcomeCtrlM.get(), kRmOutcomeFailed);
    SetText(pHintCtrlM.get(), kRmHintFailed);
  } else {
    PlaySound(5);
    SetText(pOutcomeCtrlM.get(), *added ? kRmOutcomeAdded : kRmOutcomeGood);
    SetText(pHintCtrlM.get(), kRmHintGood);
  }
  DisplayEverything(0, 0, 0);
  if (drawingM) drawingM->Update();
}

ref<ZelString> SetupAutoConfig::MultiswitchText(uint8_t kind) {
  return RmGetString(kind == 0 ? kRmSwitchKind0 : kind == 1 ? kRmSwitchKind1 : kRmSwitchOther);
}

// Networks 0, 2 and 3 have texts of their own that take the degree sign as an argument; any other
// network is shown by its number.
ref<ZelString> SetupAutoConfig::SatelliteLabel(int32_t networkId) {
  ref<ZelString> label;
  if (networkId == 0 || networkId == 2 || networkId == 3) {
    ref<ZelString> degree;
    MakeCharString(&degree, Pool(), static_cast<uint32_t>(RmGetInteger(kRmDegreeCode)));
    const RmId id = networkId == 0 ? kRmSatellite0 : networkId == 2 ? kRmSatellite2 : kRmSatellite3;
    RmFormatChecked(&label, Pool(), id, "s", degree ? degree->Utf8() : "");
  } else {
    RmFormatChecked(&label, Pool(), kRmSatelliteOther, "d", networkId);
  }
  return label;
}

int32_t SetupAutoConfig::ReadResults(const AutoConfigureResultsReport* message, int32_t save, uint8_t* kind,
                                     int32_t* count, const uint8_t** entries, int32_t* added, ZelStatus* saveStatus) {
  return ProcessAutoConfigureResults(message, Pool(), save, kind, count, entries, added, saveStatus);
}

// Compares a tuner's report with the stored dish configuration, fills its detection table and adds
// one result line per stored satellite. Returns 1 only if the store succeeded, at least one
// satellite is configured and all of them match on both sides.
int32_t SetupAutoConfig::ProcessTunerResults(AutoConfigureResultsReport* message, int32_t* added, int32_t tuner) {
  *added = 0;
  uint8_t kind = 0;
  int32_t count = 0;
  const uint8_t* entries = nullptr;
  ZelStatus saved = 0;
  // Only menu mode saves the report. The configuration read below is therefore the one just saved
  // in menu mode, but in guided setup the one that was there before.
  if (!ReadResults(message, modeM == kModeMenu, &kind, &count, &entries, added, &saved)) return 0;
  StoredPort ports[kMaxDishSatellites] = {};
  int32_t n = 0, dish = 1;
  // The job may run more than once, so it assigns its outputs from the start each time and copies
  // plain values into ports.
  const ZelStatus read = DbRetryJob(Pool(), [&]() -> ZelStatus {
    ref<DbSatConfig> config;
    if (ZelStatus s = GetSatConfigNoRetry(&config)) return s;
    dish = config->GetDishType();
    n = config->GetNetworkPortInfoCount();
    // The table holds a dish's three satellites: the first three entries.
    if (n > kMaxDishSatellites) n = kMaxDishSatellites;
    for (int32_t k = 0; k < n; k++) {
      ref<DbSatNetworkPortInfo> info;
      if (ZelStatus s = config->GetNetworkPortInfoObject(k, &info)) return s;
      ports[k] = {info->GetNetworkId(), info->GetPolarizationA(), info->GetPolarizationB(), info->GetPortNumberA(),
                  info->GetPortNumberB()};
    }
    return kZelOk;
  });
  // The job can fail after n has been set, with ports only partly filled. Zero entries skip the
  // comparison and make the tuner's result a failure.
  if (read != kZelOk) n = 0;
  ref<ZelString> dishName = RmGetString(kRmLogDishNames[dish >= 1 && dish <= 3 ? dish - 1 : 3]);
  ref<ZelString> switchText = MultiswitchText(kind);
  ZelLog(0, 6, kIdent, "AutoConfigure-->Dish Type: %s", dishName->Utf8());
  ZelLog(0, 6, kIdent, "AutoConfigure-->Multiswitch: %s", switchText->Utf8());
  if (fShowSwitchM && pSwitchCtrlM) {
    ref<ZelString> line;
    RmFormatChecked(&line, Pool(), kRmSwitchLine, "s", switchText->Utf8());
    pSwitchCtrlM->SetText(line.get());
  }
  ZelLog(0, 6, kIdent, "AutoConfigure-->Satellite Detection...");
  TunerDetection& table = pDetectionM[tuner];
  table.satelliteCount = n;
  // A store that failed is a problem of the run, whatever the card found.
  int32_t problem = saved != kZelOk;
  for (int32_t k = 0; k < n; k++) {
    SatelliteDetection& sat = table.satellites[k];
    const StoredPort& port = ports[k];
    sat.networkId = port.networkId;
    ref<ZelString> line = SatelliteLabel(port.networkId);
    // Stays 0 if the report has no entry for this network; the satellite is then listed as
    // matching on neither side.
    int32_t carried = 0;
    for (int32_t j = 0; j < count; j++) {
      // Bytes 0 and 1 hold the network id, high byte first, so 0x00 0x77 is network 119. Bytes 3
      // and 4 are the polarization and port of side A, bytes 5 and 6 those of side B.
      const uint8_t* e = entries + j * kNetworkPortEntryBytes;
      if (((e[0] << 8) | e[1]) != port.networkId) continue;
      carried = 1;
      sat.found = 1;
      // A side matches if its stored port is 0 or if both port and polarization agree. Stored port
      // 2 with polarization 1 matches only an entry with 2 in byte 4 and 1 in byte 3.
      const int32_t a = port.portA == 0 || (port.portA == e[4] && port.polarizationA == e[3]);
      const int32_t b = port.portB == 0 || (port.portB == e[6] && port.polarizationB == e[5]);
      // The flags are only ever raised, so a later entry for the same network cannot clear a match
      // found earlier.
      if (a) sat.matchA = 1;
      if (b) sat.matchB = 1;
      RmId text = a && b ? (modeM == kModeMenu ? kRmBothMenu : kRmBothGuided) : a ? kRmOnlyA : b ? kRmOnlyB : kRmNeither;
      if (!(a && b)) problem = 1;
      line->Append(RmGetString(text).get());
    }
    if (!carried) {
      line->Append(RmGetString(kRmNeither).get());
      problem = 1;
    }
    if (tunerResultsM[tuner]) tunerResultsM[tuner]->AddTextItem(line.get(), nullptr, -1, kLineTextSize, 0, 0, 0);
    ZelLog(0, 6, kIdent, "AutoConfigure-->Results: %s", line->Utf8());
  }
  // An empty configuration has nothing to disagree with, so it must be ruled out separately to
  // keep it from passing as good.
  return !problem && n != 0 ? 1 : 0;
}

// Picks one explanation for the error screen by going from the broadest cause to the narrowest:
// nothing found, one tuner without any satellite, single satellites missing, ports that differ,
// and finally a general text. The first that fits wins, so the order matters.
ref<ZelString> SetupAutoConfig::BuildFailureSummary() {
  ref<ZelString> out;
  if (!pDetectionM) {
    RmFormatChecked(&out, Pool(), kRmSummaryNone, "s",
                    RmGetString(nTunersM > 1 ? kRmSummaryTuners : kRmSummaryOneTuner)->Utf8());
    return out;
  }
  auto countFound = [&](int32_t t) {
    int32_t found = 0;
    for (int32_t k = 0; k < pDetectionM[t].satelliteCount; k++) found += pDetectionM[t].satellites[k].found != 0;
    return found;
  };
  int32_t any = 0;
  for (int32_t t = 0; t < nTunersM; t++) any += countFound(t);
  if (!any) {
    RmFormatChecked(&out, Pool(), kRmSummaryNone, "s",
                    RmGetString(nTunersM > 1 ? kRmSummaryTuners : kRmSummaryOneTuner)->Utf8());
    return out;
  }
  if (nTunersM >= 2) {
    // An empty table counts as both all found and none found. That cannot mislead here, because
    // the check above ensures that some tuner found a satellite, so with one table empty the other
    // cannot be none.
    const int32_t all0 = countFound(0) == pDetectionM[0].satelliteCount, none0 = countFound(0) == 0;
    const int32_t all1 = countFound(1) == pDetectionM[1].satelliteCount, none1 = countFound(1) == 0;
    if (all0 && none1) return RmGetString(kRmSummaryFirstOnly);
    if (all1 && none0) return RmGetString(kRmSummarySecondOnly);
  }
  if (fShowSwitchM) {
    ref<ZelString> joined;
    // Collects the satellites from slot 1 on that the first tuner did not find. Slot 0 is not
    // looked at here.
    for (int32_t k = 1; k < pDetectionM[0].satelliteCount; k++) {
      if (pDetectionM[0].satellites[k].found) continue;
      int32_t elsewhere = 0;
      // A satellite found by another tuner is not listed as missing, and slot 1 is also passed
      // over when another tuner found slot 2. With a single tuner this loop does not run, so each
      // one not found is listed.
      for (int32_t t = 1; t < nTunersM; t++) {
        if (pDetectionM[t].satellites[k].found) elsewhere = 1;
        if (k == 1 && pDetectionM[t].satellites[2].found) elsewhere = 1;
      }
      if (elsewhere) continue;
      ref<ZelString> degree;
      MakeCharString(&degree, Pool(), static_cast<uint32_t>(RmGetInteger(kRmDegreeCode)));
      ref<ZelString> label;
      RmFormatChecked(&label, Pool(), pDetectionM[0].satellites[k].networkId == 3 ? kRmSatellite3 : kRmSatellite2,
                      "s", degree ? degree->Utf8() : "");
      if (!joined) {
        joined = label;
      } else {
        ref<ZelString> both;
        ZelString::Format(&both, Pool(), "%s; %s", joined->Utf8(), label->Utf8());
        joined = both;
      }
    }
    if (joined) {
      RmFormatChecked(&out, Pool(), kRmSummaryMissing, "s", joined->Utf8());
      return out;
    }
  }
  // A slot that was never found has both match flags at 0, so it ends up here too if no earlier
  // cause applied.
  for (int32_t t = 0; t < nTunersM; t++)
    for (int32_t k = 0; k < pDetectionM[t].satelliteCount; k++)
      if (!pDetectionM[t].satellites[k].matchA || !pDetectionM[t].satellites[k].matchB)
        return RmGetString(kRmSummaryPorts);
  // Reached when every satellite matched and the run still failed, for example because storing the
  // results did not succeed.
  return RmGetString(kRmSummaryOther);
}

// ---- keys

void SetupAutoConfig::OnSelect() {
  NavigationMgr* navigation = Navigation();
  switch (tyRunStateM) {
    case eFailed: {
      if (!navigation) return;
      ref<ZelString> summary = BuildFailureSummary();
      // The error item depends on where the user came from: the guided item has its own, and every
      // other item shares the second. The summary travels along as the argument.
      return navigation->GotoMenuItem(navigation->GetCurrentItem() == kItemGuided ? kItemErrorGuided : kItemErrorOther,
                                      summary.get());
    }
    case eFinished:
      if (!navigation) return;
      if (modeM == kModeMenu) return navigation->GotoMenuItem(kItemAcquire, nullptr);
      return navigation->GotoMenuItem(-1, nullptr);
    default: return PlayBonk();
  }
}

// RIGHT acts as SELECT once the run has ended. LEFT goes back one entry in guided setup only; in
// menu mode, or without a navigation manager, it bonks.
void SetupAutoConfig::OnLeftRight(int32_t right) {
  if (tyRunStateM == eRunning) return PlayBonk();
  if (right) return OnSelect();
  if (modeM == kModeMenu) return PlayBonk();
  if (NavigationMgr* navigation = Navigation()) return navigation->PopEntry(1);
  PlayBonk();
}

// This key and the four below only bonk while the run is going and otherwise behave as in the base
// class. Leaving goes through Exit, which closes the tuner session and frees the tables the run is
// filling.
void SetupAutoConfig::OnMainMenuKey() {
  if (tyRunStateM == eRunning) return PlayBonk();
  SetupBaseContext::OnMainMenuKey();
}
void SetupAutoConfig::OnStelvixKey() {
  if (tyRunStateM == eRunning) return PlayBonk();
  SetupBaseContext::OnStelvixKey();
}
void SetupAutoConfig::OnNowShowingKey() {
  if (tyRunStateM == eRunning) return PlayBonk();
  SetupBaseContext::OnNowShowingKey();
}
void SetupAutoConfig::OnLiveTvKey() {
  if (tyRunStateM == eRunning) return PlayBonk();
  SetupBaseContext::OnLiveTvKey();
}
void SetupAutoConfig::OnGuideKey() {
  if (tyRunStateM == eRunning) return PlayBonk();
  SetupBaseContext::OnGuideKey();
}

// ---- drawing and state

void SetupAutoConfig::DisplayEverything(int32_t, int32_t, int32_t) {
  // The region is cleared first, so everything, pictures included, has to be drawn again after it.
  if (VxOsdRegion* region = GetMainRegion()) region->GetOsdRegion()->FillClip(0);
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (pInfoCtrlM) pInfoCtrlM->Draw();
  if (fShowSwitchM && pSwitchCtrlM) pSwitchCtrlM->Draw();
  for (int32_t j = 0; j < nTunersM && j < kMaxTuners; j++) {
    if (tunerLinesM[j]) tunerLinesM[j]->Draw();
    if (tunerResultsM[j]) tunerResultsM[j]->Draw();
  }
  if (pArrowCtrlM) pArrowCtrlM->Draw();
  if (pHintCtrlM) pHintCtrlM->Draw();
  // The run state can turn finished or failed before the card's reports have been judged, so the
  // outcome waits for the overall entry as well.
  if ((tyRunStateM == eFailed || tyRunStateM == eFinished) && resultsM[nTunersM] != kNoResult) {
    if (pOutcomeCtrlM) pOutcomeCtrlM->Draw();
    DrawPicture(tyRunStateM == eFinished ? kImageGood : kImageFailed);
  }
  DrawSetupProgress(0);
}

void SetupAutoConfig::DumpState(ZelDumper* dumper) {
  SetupBaseContext::DumpState(dumper);
  if (!pInfoCtrlM) return;
  dumper->Begin("pInfoCtrlM");
  pInfoCtrlM->DumpState(dumper);
  dumper->End();
}

// Null outside a visit and for tuners not in use. The pointer is good only until the tables are
// released in Exit or replaced in Enter.
const SetupAutoConfig::TunerDetection* SetupAutoConfig::GetDetection(int32_t tuner) const {
  return pDetectionM && tuner >= 0 && tuner < nTunersM ? &pDetectionM[tuner] : nullptr;
}
// Checked against kMaxTuners, not the number in use; a tuner that is not in use has a null entry.
ListControl* SetupAutoConfig::GetTunerLines(int32_t tuner) const {
  return tuner >= 0 && tuner < kMaxTuners ? tunerLinesM[tuner].get() : nullptr;
}
ListControl* SetupAutoConfig::GetTunerResults(int32_t tuner) const {
  return tuner >= 0 && tuner < kMaxTuners ? tunerResultsM[tuner].get() : nullptr;
}
// This getter and the three below return null if Initialize found no region to create the controls
// on.
const ZelString* SetupAutoConfig::GetInfoText() const { return pInfoCtrlM ? pInfoCtrlM->GetText() : nullptr; }
const ZelString* SetupAutoConfig::GetSwitchText() const { return pSwitchCtrlM ? pSwitchCtrlM->GetText() : nullptr; }
const ZelString* SetupAutoConfig::GetHintText() const { return pHintCtrlM ? pHintCtrlM->GetText() : nullptr; }
const ZelString* SetupAutoConfig::GetOutcomeText() const {
  return pOutcomeCtrlM ? pOutcomeCtrlM->GetText() : nullptr;
}
