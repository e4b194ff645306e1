/*
 * Runs the screen that follows the guide's loading, from the first report to the move to another
 * screen. OnApgStatusFilter receives the reports: progress and statistics are kept as raw 24-byte
 * blocks, from which Progress works out a percentage for the meter and the text, while finishing
 * or failing navigates away. Enter must run first, as it clears the state and stores nEntryValueM,
 * which chooses between the guided setup look and the plain one. In the plain look fPendingM can
 * hold drawing back until enough heartbeats have passed, though reports are still recorded
 * meanwhile. The meter's target is the value actually shown, and nPercentM is brought back to it
 * on each full redraw.
 */
#include "ui/satellite/apgprogresscontext.h"

#include <cstdlib>
#include <cstring>

#include "db/config/dbsetupgeneralconfig.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"
#include "satellite/card/cam.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsgtune.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/meter.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/recicons.h"
#include "ui/framework/textcontrol.h"
#include "ui/satellite/apgstatemachine.h"
#include "ui/satellite/satellitelayouts.h"
#include "ui/setup/resourceformat.h"

namespace {

constexpr char kFranklin[] = "file:///tvlib/font/FranklinGothicLight.ttf";
constexpr char kArialBlack[] = "file:///tvlib/font/ArialBlack.ttf";
constexpr int32_t kDemoTimeoutContext = 52;
constexpr int32_t kRootMenuItem = 13;
constexpr int32_t kLiveTvItem = 2;
constexpr int32_t kSetupItemAfterDish = 183;
constexpr int32_t kSetupItemAfterDishAgain = 207;

// Reports are big-endian; joining single bytes works at any alignment and byte order, so 00 00 01
// 02 gives 258.
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
uint32_t Be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }

// Offsets within the 24 bytes kept (record offset - 4).
constexpr int32_t kReceived = 4, kExpected = 8, kScid = 12, kNetwork = 14, kTransponder = 16, kState = 18,
                  kNetworkIndex = 19, kNetworkCount = 20;
// These index statsM, while the offsets above index progressM: 4 and 8 occur in both sets with
// different meanings.
constexpr int32_t kCounter1 = 4, kCounter2 = 8, kList1 = 12, kList2 = 16, kValue1 = 20, kValue2 = 21;

Rect Moved(const Rect& r, int32_t dx, int32_t dy) {
  return Rect(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
}

}  // namespace

// Entry s is where state s begins and entry s + 1 where it ends: state 3 runs from 25 to 50, state
// 4 from 50 to 90. States 0 and 1 have no width.
const uint32_t ApgProgressContext::kApgProgressPercent[8] = {0, 0, 0, 25, 50, 90, 100, 100};

ZelStatus MakeApgProgressContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  return ApgProgressContext::Create(out, pool, row);
}

ApgProgressContext::ApgProgressContext(const ContextRow* row)
    : SetupBaseContext(row),
      nApgStateM(0),
      nHeartbeatsM(0),
      fTunerLockM(0),
      fDebugM(0),
      fCleanupSentM(0),
      nDelayM(0),
      fPendingM(0),
      nMaxCountM(0),
      nEntryValueM(0),
      progressM{},
      statsM{},
      nPercentM(0) {}

ApgProgressContext::~ApgProgressContext() {
  pTitleCtrlM = nullptr;
  pStatusCtrlM = nullptr;
  pDebugCtrlM = nullptr;
  pBodyCtrlM = nullptr;
  pMeterM = nullptr;
}

ZelStatus ApgProgressContext::Create(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ApgProgressContext(row);
  return 0;
}

ZelStatus ApgProgressContext::Initialize() {
  nApgStateM = 0;
  fTunerLockM = 0;
  nPercentM = 0;
  SetSingleRegion(1);
  return SetUp(nullptr);
}

// ---- the meter's arithmetic

uint32_t ApgProgressContext::ComputePercent(const uint8_t progress[24], const uint8_t stats[24], uint32_t shown,
                                            uint32_t* maxCount) {
  const uint32_t counter = Be32(stats + kCounter1);
  // The highest count is updated before the state is checked, so a report with an unknown state
  // still raises it and only a later, larger count is taken as growth.
  const bool grew = counter > *maxCount;
  if (grew) *maxCount = counter;
  const uint32_t s = progress[kState];
  // The table ends with state 6 (its share runs to entry 7): a code past it
  // says nothing about progress.
  if (s > static_cast<uint32_t>(kMaxStateCode)) return shown;
  uint32_t d = progress[kNetworkIndex];
  const uint32_t n = progress[kNetworkCount];
  uint32_t received = Be32(progress + kReceived);
  const uint32_t expected = Be32(progress + kExpected);
  uint32_t start = kApgProgressPercent[s];
  uint32_t span = kApgProgressPercent[s + 1] - start;
  // A network index beyond the count, or more received than expected, is cut back before it can
  // push the result further along.
  if (d > n) d = n;
  if (received > expected) received = expected;
  // The state's share is split evenly between networks. In state 4 with index 1 of 2, span is 40 /
  // 2 = 20 and start is 50 + 20 = 70; with 50 of 200 received, per is 200 / 20 = 10 and the result
  // is 70 + 5 = 75. With a single network the index is ignored.
  if (n != 0) span /= n;
  if (n > 1) start += span * d;
  // This is the number of objects per percentage point. It is 0 when span is 0 or when expected is
  // smaller than span, such as 10 objects over 25 points; the object count is then too coarse to
  // use.
  const uint32_t per = span != 0 ? expected / span : 0;
  if (per != 0) return start + received / per;
  if (!grew) return start;
  // Without a usable object count, the meter creeps up one point for each report in which the
  // statistics counter has grown. With start 70, span 20 and 72 shown the result is 73; once 90 is
  // shown it falls back to 70, which Progress does not let the meter follow.
  return start <= shown && shown < start + span ? shown + 1 : start;
}

uint32_t ApgProgressContext::ComputePercent() {
  nApgStateM = progressM[kState];
  // The value shown is taken from the meter, not from nPercentM, which may hold a lower result
  // from an earlier report.
  return ComputePercent(progressM, statsM, MeterValue(), &nMaxCountM);
}

uint32_t ApgProgressContext::MeterValue() const { return pMeterM ? pMeterM->GetTarget() : 0; }

void ApgProgressContext::SetMeter(uint32_t value) {
  if (pMeterM) pMeterM->SetValue(value);
}

// ---- texts

void ApgProgressContext::UpdateStatusText() {
  if (!pStatusCtrlM) return;
  // Reading the meter keeps the text in step with the bar; any SetMeter has to come before this
  // call.
  const uint32_t value = MeterValue();
  ref<ZelString> percent;
  RmFormatChecked(&percent, Pool(), kRmApgProgressPercent, "sd", value == 0 ? "  " : "", static_cast<int>(value));
  ref<ZelString> line;
  RmFormatChecked(&line, Pool(), nEntryValueM ? kRmApgProgressLine : kRmApgProgressSetupLine, "s", percent->Utf8());
  pStatusCtrlM->SetText(line.get());
}

// Combines the latest progress and statistics blocks, which arrive in separate reports. State
// codes outside 1..5 read as "Unknown", and the transponder is printed one higher than its stored
// value.
void ApgProgressContext::FormatDebugText() {
  if (!pDebugCtrlM) return;
  static const char* const kNames[] = {"Cleaning Up", "Acquire Marker", "Boot", "Fast Load", "Prep Setup"};
  const int32_t state = progressM[kState];
  const char* name = state >= 1 && state <= 5 ? kNames[state - 1] : "Unknown";
  ref<ZelString> text;
  ZelString::Format(&text, Pool(),
                    "State: %s (%d of %d) | Net: %x TX: %d SCID: 0x%x | Networks: %d of %d | \nObj: %d of %d | "
                    "APG: %ld / %ld | %08x/%02x %08x/%02x | Lock = %s",
                    name, state, 10, static_cast<unsigned>(Be16(progressM + kNetwork)),
                    static_cast<int>(Be16(progressM + kTransponder)) + 1,
                    static_cast<unsigned>(Be16(progressM + kScid)), static_cast<int>(progressM[kNetworkIndex]),
                    static_cast<int>(progressM[kNetworkCount]), static_cast<int>(Be32(progressM + kReceived)),
                    static_cast<int>(Be32(progressM + kExpected)), static_cast<long>(Be32(statsM + kCounter1)),
                    static_cast<long>(Be32(statsM + kCounter2)), static_cast<unsigned>(Be32(statsM + kList1)),
                    static_cast<unsigned>(statsM[kValue1]), static_cast<unsigned>(Be32(statsM + kList2)),
                    static_cast<unsigned>(statsM[kValue2]), fTunerLockM ? "True" : "False");
  pDebugCtrlM->SetText(text.get());
}

// ---- entering, leaving, drawing

void ApgProgressContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  SetupBaseContext::Enter(args, previousId, previous);
  // The same context can be entered again, so reports left from an earlier visit are cleared
  // before anything is computed from them.
  memset(progressM, 0, sizeof progressM);
  memset(statsM, 0, sizeof statsM);
  nApgStateM = fTunerLockM = fCleanupSentM = fDebugM = nHeartbeatsM = nDelayM = fPendingM = 0;
  nMaxCountM = 0;
  nEntryValueM = args ? args->argument : 0;
  if (nEntryValueM != 0) PlayLeadIn(args);
  if (nEntryValueM == 0) {
    nDelayM = RmGetInteger(kRmApgProgressDelay);
    // A delay of zero means no pending phase, and the controls are drawn at once.
    if (nDelayM != 0) fPendingM = 1;
    if (!FSetupComplete()) MarkSetupComplete();
  }
  // The controls are made here; until then SetMeter and UpdateStatusText have no meter or text to
  // act on.
  UpdateData();
  if (!FSetupComplete()) {
    nPercentM = 0;
    SetMeter(0);
    UpdateStatusText();
  }
  DisplayEverything(0, fPendingM, 1);
  // A reboot entry keeps the percentage carried over from the previous visit, unless unfinished
  // setup has cleared it above. Every other entry starts again from zero.
  if (nEntryValueM != kEntryReboot) {
    nPercentM = 0;
    SetMeter(0);
    UpdateStatusText();
  }
}

void ApgProgressContext::Exit(ContextArgs* args) {
  FillSegmentList(args);
  // A finished run is cleared so that the next entry does not open at 100; a partial value is kept
  // for a reboot entry to resume.
  if (nPercentM == 100) {
    nPercentM = 0;
    SetMeter(0);
  }
  SetupBaseContext::Exit(args);
}

void ApgProgressContext::UpdateData() {
  VxOsdRegion* region = GetMainRegion();
  if (!region) return;
  ZelMempool* pool = Pool();
  Rect meterRect = ApgProgressMeterRect;
  Rect debugRect = ApgProgressStatusRect;
  Rect statusRect = ApgProgressDetailRect;
  uint32_t images[4] = {0x1a0035, 0x1a0033, 0x1a0036, 0x1a0034};
  if (nEntryValueM != 0) {
    pTitleCtrlM = new (pool) TextControl(ApgProgressTitleRect, region, RmGetString(kRmApgProgressTitle).get(),
                                         kFranklin, kTitleSize);
    pTitleCtrlM->SetAlignment(kTextAlignCenter, kTextVAlignTop);
    pBodyCtrlM = new (pool)
        TextControl(ApgProgressTextRect, region,
                    RmGetString(nEntryValueM == kEntryReboot ? kRmApgProgressBodyReboot : kRmApgProgressBody).get(),
                    kFranklin, 22);
    pBodyCtrlM->SetAlignment(kTextAlignCenter, kTextVAlignTop);
    // The meter and the status text move by the same amount and so keep their places relative to
    // each other; the debug text moves up less.
    meterRect = Moved(meterRect, 35, -122);
    debugRect = Moved(debugRect, 35, -48);
    statusRect = Moved(statusRect, 35, -122);
    const uint32_t guided[4] = {0x1a0031, 0x1a002f, 0x1a0032, 0x1a0030};
    memcpy(images, guided, sizeof images);
  } else {
    // The pending phase has its own picture. OnHeartbeat calls this method again once the phase is
    // over, and the other one is then drawn.
    ref<ImageCacheItem> picture = RmGetImage(fPendingM ? 0x2c0019 : 0x2c001a);
    if (picture) region->DrawImage(-15, 0, picture.get(), true, false, false);
  }
  pMeterM = new (pool) MeterControl(region, meterRect, 10, 2, 0, 100, 0, 0);
  pMeterM->SetImages4(images);
  pDebugCtrlM = new (pool) TextControl(debugRect, region, nullptr, kFranklin, 13);
  pDebugCtrlM->SetAlignment(kTextAlignCenter, kTextVAlignTop);
  pStatusCtrlM = new (pool) TextControl(statusRect, region, nullptr, kArialBlack, 16);
  // UpdateData can run a second time when the delay ends; the new meter takes over nPercentM, so
  // progress made while pending is not lost.
  SetMeter(static_cast<uint32_t>(nPercentM));
  UpdateStatusText();
}

void ApgProgressContext::DisplayEverything(int32_t clear, int32_t leaveControls, int32_t slideIn) {
  VxOsdRegion* region = GetMainRegion();
  if (!region || !drawingM) return;
  // Callers pass fPendingM here. While it is set nothing is drawn on the region and only the
  // existing picture is updated, although the meter's value goes on changing.
  if (leaveControls) return drawingM->Update();
  if (clear) region->GetOsdRegion()->FillRect(FullScreenRect, 0);
  if (pStatusCtrlM) pStatusCtrlM->Invalidate();
  if (pDebugCtrlM) pDebugCtrlM->Invalidate();
  if (nEntryValueM == 0) {
    if (ref<ImageCacheItem> band = RmGetImage(0x1a0037)) region->DrawImage(-15, 378, band.get(), true, false, false);
  } else {
    OsdColor band(218, 149, 73, 255);
    region->SetColorRamp(band, band, 0, 1);
    if (pTitleCtrlM) pTitleCtrlM->Draw();
    if (pBodyCtrlM) pBodyCtrlM->Draw();
    DrawSetupProgress(0);
  }
  if (fDebugM && pDebugCtrlM) pDebugCtrlM->Draw();
  if (pStatusCtrlM) pStatusCtrlM->Draw();
  if (pMeterM) {
    // The target is read before Reset and set again after it, so a redraw keeps the value. This
    // also replaces a nPercentM that had fallen below what the meter shows.
    nPercentM = static_cast<int32_t>(pMeterM->GetTarget());
    pMeterM->Reset();
    pMeterM->SetValue(static_cast<uint32_t>(nPercentM));
    pMeterM->Draw();
  }
  if (slideIn) SlideIn(1);
  drawingM->Update();
}

void ApgProgressContext::DumpState(ZelDumper* dumper) {
  SetupBaseContext::DumpState(dumper);
  dumper->DumpInt("nEntryValueM", nEntryValueM);
  dumper->DumpInt("nPercentM", nPercentM);
  dumper->DumpInt("nApgStateM", nApgStateM);
  dumper->DumpInt("fDebugM", fDebugM);
  if (pStatusCtrlM) dumper->DumpString("pStatusCtrlM", pStatusCtrlM->GetText());
  if (pDebugCtrlM) dumper->DumpString("pDebugCtrlM", pDebugCtrlM->GetText());
}

// ---- keys

void ApgProgressContext::OnLeftRight(int32_t right) {
  // Left goes back only in the guided look; the plain look answers both directions with the
  // refusal sound.
  if (!right && nEntryValueM != 0) return PopBack();
  PlayBonk();
}

void ApgProgressContext::OnMainMenuKey() {
  if (FDemoMode() == 1 && FSetupComplete()) return ResetAndGoto(kRootMenuItem, kDemoTimeoutContext);
  SetupBaseContext::OnMainMenuKey();
}

void ApgProgressContext::OnStelvixKey() {
  if (FDemoMode() == 1 && FSetupComplete()) return ResetAndGoto(kRootMenuItem, kDemoTimeoutContext);
  SetupBaseContext::OnStelvixKey();
}

void ApgProgressContext::OnThumbs(int32_t up) {
  if (up) {
    // Debug display can only be switched on: a second press is refused until Enter clears the
    // flag. The text is filled in by the next progress or statistics report.
    if (fDebugM) return PlayBonk();
    PlaySound(5);
    fDebugM = 1;
    return;
  }
  if (fCleanupSentM) return PlayBonk();
  if (!getenv("APG_THUMBSDOWN_ALLOWED")) return;
  // Set only once the environment variable has allowed the request, so a clean-up is posted at
  // most once per visit.
  fCleanupSentM = 1;
  PostControl(kApgControlCleanUp);
  PlaySound(5);
  DisplayEverything(0, fPendingM, 0);
}

void ApgProgressContext::OnHeartbeat() {
  nHeartbeatsM++;
  // Equality is enough, since Enter zeroes the count and each heartbeat adds one. The flag is
  // cleared before UpdateData and DisplayEverything, because the first chooses its picture by it
  // and the drawing is no longer to be held back.
  if (fPendingM && nHeartbeatsM == nDelayM) {
    fPendingM = 0;
    UpdateData();
    DisplayEverything(0, 0, 0);
  }
  // The lock state is asked for on every 50th heartbeat and only while debug is on; the answer
  // comes back through OnCamMessage.
  if (fDebugM && nHeartbeatsM % 50 == 0) AskSignalStrength();
  VxContext::OnHeartbeat();
}

int32_t ApgProgressContext::OnCamMessage(CamMsg* message) {
  if (!message) return 0;
  const bool report = message->GetCommand() == kCamSignalStrengthReport;
  if (report) {
    fTunerLockM = static_cast<SignalStrengthReport*>(message)->IsLocked() ? 1 : 0;
    DisplayEverything(0, fPendingM, 0);
  }
  // The base class sees every message, signal reports included, because it stands first in the
  // expression; a report counts as handled whatever the base returns.
  return (SetupBaseContext::OnCamMessage(message) || report) ? 1 : 0;
}

// ---- the guide manager's reports

void ApgProgressContext::OnApgStatusFilter(const EvtEvent& event) {
  SetupBaseContext::OnApgStatusFilter(event);
  switch (event.SubCode()) {
    case kApgStatusFinished: return Finish();
    case kApgStatusProgress: return Progress(event);
    case kApgStatusStatistics:
      // The first four bytes are skipped, so the event must carry at least 28. The same holds for
      // the copy in Progress.
      memcpy(statsM, event.Bytes() + 4, sizeof statsM);
      if (fDebugM) {
        FormatDebugText();
        DisplayEverything(0, fPendingM, 0);
      }
      return;
    case kApgStatusError:
      // Either byte being non-zero selects the network failure screen; both zero selects the boot
      // failure screen.
      if (event.Byte(6) != 0 || event.Byte(7) != 0)
        ShowNetworkFailure();
      else
        ShowBootFailure();
      ZelLog(0, 6, "Vismora", "Error - Could not fully APG boot!");
      return;
    case kApgStatusBootChanged: return ShowBootFailure();
    default: return;
  }
}

void ApgProgressContext::Finish() {
  nPercentM = 100;
  SetMeter(100);
  UpdateStatusText();
  DisplayEverything(0, fPendingM, 0);
  // The full meter is drawn before this pause and the screen is left only after it, so 100 percent
  // can be seen.
  Pause();
  // Read before any navigation, which would change the current item. Item 183 is the one case that
  // leaves setup unmarked here and moves on through the menu with -1, unless demo mode takes over
  // first.
  const int32_t item = CurrentMenuItem();
  if (item != kSetupItemAfterDish && !FSetupComplete()) MarkSetupComplete();
  if (nEntryValueM != kEntryReboot && FDemoMode() == 1) return ResetAndGoto(kRootMenuItem, kDemoTimeoutContext);
  if (item == kSetupItemAfterDish) return GotoMenuItem(-1);
  ResetAndGoto(kLiveTvItem, kContextLiveTv);
}

void ApgProgressContext::Progress(const EvtEvent& event) {
  memcpy(progressM, event.Bytes() + 4, sizeof progressM);
  if (fDebugM) FormatDebugText();
  nPercentM = static_cast<int32_t>(ComputePercent());
  // Only a higher value moves the meter. With debug on, the method still goes on to redraw, since
  // the debug text has changed even if the percentage has not.
  if (static_cast<uint32_t>(nPercentM) > MeterValue()) {
    SetMeter(static_cast<uint32_t>(nPercentM));
  } else if (!fDebugM) {
    return;  // the meter never moves back
  }
  UpdateStatusText();
  DisplayEverything(0, fPendingM, 0);
}

void ApgProgressContext::FailTo(int32_t atSetup183, int32_t atSetup207, int32_t otherwise) {
  nPercentM = 0;
  const int32_t item = CurrentMenuItem();
  // Each failure has three targets, chosen by the current item: a boot failure goes to 185 from
  // item 183, to 209 from item 207 and to 154 from anywhere else.
  GotoMenuItem(item == kSetupItemAfterDish ? atSetup183 : item == kSetupItemAfterDishAgain ? atSetup207 : otherwise);
}

void ApgProgressContext::ShowBootFailure() { FailTo(185, 209, 154); }
void ApgProgressContext::ShowNetworkFailure() { FailTo(184, 208, 153); }

// ---- seams

int32_t ApgProgressContext::CurrentMenuItem() { return pNavigationM ? pNavigationM->GetCurrentItem() : -1; }
void ApgProgressContext::GotoMenuItem(int32_t item) {
  if (pNavigationM) pNavigationM->GotoMenuItem(item, nullptr);
}
void ApgProgressContext::ResetAndGoto(int32_t rootItem, int32_t context) {
  // The menu stack is reset to its root before the context changes, so the new screen does not sit
  // on top of the old setup entries.
  if (pNavigationM) pNavigationM->ResetTo(rootItem);
  if (pContextsM) pContextsM->GotoContext(context, 0, nullptr);
}
void ApgProgressContext::PopBack() {
  if (pNavigationM) pNavigationM->PopEntry(1);
}
int32_t ApgProgressContext::FSetupComplete() { return FSetupNotComplete(1) ? 0 : 1; }
void ApgProgressContext::MarkSetupComplete() { SetComplete(ZelThread::CurrentPool(), 2, 1); }
void ApgProgressContext::PostControl(uint16_t subCode) {
  if (pContextsM) pContextsM->PostEvent(EvtEvent::Make(kEvtApgControl, subCode));
}
void ApgProgressContext::AskSignalStrength() {
  ref<Cam> card;
  GetCamGlobalsCam(&card);
  // Without a card nothing is sent, and fTunerLockM keeps its last value.
  if (!card) return;
  ref<QuerySignalStrength> query = new (Pool()) QuerySignalStrength();
  card->SendMessage(0, query.get());
}
void ApgProgressContext::Pause() { UiDelay(false); }
