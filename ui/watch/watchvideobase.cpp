// The watch-video base screen: the session, the widgets and their tasks,
// the implicit bookmark and the back doors every video screen shares.
#include "ui/watch/watchvideobase.h"

#include <climits>
#include <cstdio>
#include <string>

#include "db/schema/dbshowing.h"
#include "graphics/resourcemanager.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "media/sound/tvsoundplayer.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/uitime.h"
#include "ui/watch/osdmessagecontrol.h"
#include "ui/watch/watchpromotion.h"
#include "video/outputstate.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"

namespace {

// Gives the video screens their shared behaviour: closing the session, running widget tasks,
// hidden key sequences, debug overlays and the resume point. Initialize creates the widget manager
// and registers the sequences; the session is left for a derived screen to set, and Exit closes
// it. A key goes from OnRemoteEvent to the widgets, which may leave one task through
// PostWidgetTask for DoWidgetTask to run once they return. The back doors flip switches held in
// VismoraGlobals, and the heartbeat reads those to decide which overlays to draw. Session, widget
// manager and globals can each be absent, so the methods test them before use.
const Rect kWidgetArea{65, 32, 65 + 605, 32 + 414};
constexpr int32_t kLockMenuItem = 35;
constexpr int32_t kMailMenuItemSatellite = 12;
constexpr int32_t kMailMenuItem = 14;
constexpr int32_t kBackDoorBeep = 5;
constexpr int32_t kBackDoorBeepTicks = 25;
constexpr char kOverlayFont[] = "file:///tvlib/font/FranklinGothicLight.ttf";
constexpr uint32_t kOverlayShadowIndex = 13;
constexpr int64_t kNsPerSecond = 1000000000LL;
constexpr RmId kPromoTransitionImage = 0x2A0022;
constexpr int32_t kPromoTransitionX = 237;
constexpr int32_t kPromoTransitionY = 157;
constexpr int32_t kPromoTransitionSound = 20;
constexpr int32_t kClipsContextId = 113;
constexpr ZelStatus kPromoNothingToShow = 0x90007;
constexpr RmId kActionsTitleOnNow = 0x200CB;
constexpr RmId kActionsTitleLater = 0x200C9;

// Debug switches of the globals that the back doors toggle.
constexpr int32_t kSwitchSkip = 1;
constexpr int32_t kSwitchClock = 2;
constexpr int32_t kSwitchShortTrick = 3;

}  // namespace

const char* WatchModeName(int32_t mode) {
  switch (mode) {
    case kWatchLive: return "LIVETV";
    case kWatchRecording: return "RECORDING";
    case kWatchCompleted: return "COMPLETED";
    default: return "feh";
  }
}

std::u16string WatchBackDoorKeys(int32_t action) {
  // A prefix no viewer types by chance, then the action's digit; action 6
  // repeats its digit.
  std::u16string keys{char16_t(kKeyThumbsDown), char16_t(kKeyThumbsUp), char16_t(kKeyThumbsDown),
                      char16_t(kKeyClear), char16_t(kKeyNum0 + action % 10)};
  // Action 10 would otherwise end in the same digit as action 0 (10 % 10 = 0), so Enter takes its
  // place and the two sequences stay distinct.
  if (action == 10) keys[4] = char16_t(kKeyEnter);
  if (action == kBackDoorSkipMode) keys.push_back(char16_t(kKeyNum0 + action));
  return keys;
}

// Decides between saving (1) and clearing (0). With limits of 120 s at the end and 60 s at the
// start, a finished one-hour recording saves at 1800 s but clears at 30 s or at 3500 s, where 100
// s remain. While it is still being recorded, 3500 s saves too, because the end found now is not
// final. force overrides both limits, and clearOnly overrides force.
int32_t ImplicitBookmarkSaves(const TvOutputPosition& position, int32_t nearEndSeconds, int32_t nearStartSeconds,
                              int32_t recordingActive, int32_t force, int32_t clearOnly) {
  // Whole seconds, rounded towards zero, and the limits are strict: 120.9 s left counts as 120 and
  // is not yet near a 120 s end.
  int64_t remaining = (position.end - position.position) / kNsPerSecond;
  int64_t elapsed = (position.position - position.begin) / kNsPerSecond;
  int32_t nearEnd = remaining < nearEndSeconds && !recordingActive;
  int32_t nearStart = elapsed < nearStartSeconds;
  return !clearOnly && (force || (!nearEnd && !nearStart));
}

int64_t GetShowingStartOffset(int32_t selectionType, int64_t showingStartSeconds, int64_t recordingStartSeconds) {
  // Only type 8 with a showing that starts after its recording has an offset: a recording from
  // second 1000 and a showing from 1300 give 300 s, returned as 300000000000 ns. Otherwise the
  // answer is 0, never negative.
  if (selectionType != 8 || showingStartSeconds <= recordingStartSeconds) return 0;
  return (showingStartSeconds - recordingStartSeconds) * kNsPerSecond;
}

void FormatModeLine(char* out, size_t size, int32_t mode, const char* sessionTypeName) {
  snprintf(out, size, "Mode: %s (%s)", WatchModeName(mode), sessionTypeName ? sessionTypeName : "");
}

WatchVideoBaseContext::WatchVideoBaseContext(const ContextRow* row)
    : VxContext(row), tyWidgetTaskM(NULL_TASK), fVideoShownM(0), modeLineM{} {}

WatchVideoBaseContext::~WatchVideoBaseContext() {
  // Released here in a fixed order, session first, instead of in the reverse order of the members'
  // declaration.
  pVideoSessionM = nullptr;
  pWidgetManagerM = nullptr;
  conflictHandlerM = nullptr;
}

ZelStatus WatchVideoBaseContext::Initialize() {
  SetSingleRegion(1);
  if (ZelStatus status = BaseContext::Initialize(); status != 0) return status;
  pVideoSessionM = nullptr;
  tyWidgetTaskM = NULL_TASK;
  // Stays null for a screen that wants no widgets or has no main region, which is why later uses
  // test it.
  if (FWantsWidgets() && GetMainRegion()) pWidgetManagerM = new (Pool()) WidgetManager(GetMainRegion(), kWidgetArea);
  // The action number given with each sequence is the value the cases in OnBackDoor are written
  // for.
  for (int32_t action = 0; action < kBackDoorCount; action++) AddKeySequence(WatchBackDoorKeys(action), action);
  return 0;
}

// Opens nothing: a derived screen sets the session itself, and Exit closes whichever one is set.
void WatchVideoBaseContext::Enter(ContextArgs*, int32_t, BaseContext*) {}

void WatchVideoBaseContext::Exit(ContextArgs* args) {
  if (pVideoSessionM) {
    // Closed explicitly before the reference is dropped, so ending the session does not depend on
    // this being the last reference.
    pVideoSessionM->Close();
    pVideoSessionM = nullptr;
  }
  if (pWidgetManagerM) pWidgetManagerM->HideAll();
  VxContext::Exit(args);
}

void WatchVideoBaseContext::OnRemoteEvent(int32_t subCode, int32_t key, const RemoteInfo* info) {
  if (subCode != 0 && subCode != 2) return;
  BaseContext::OnRemoteEvent(subCode, key, info);
  // The base handling above may already have moved to another screen; the key must not then reach
  // this screen's widgets.
  if (!FIsCurrent() || !pWidgetManagerM) return;
  // A task posted outside key handling is dropped unrun.
  tyWidgetTaskM = NULL_TASK;
  pWidgetManagerM->DispatchKey(key, 0, 1);
  if (tyWidgetTaskM == NULL_TASK) return;
  // The task runs after DispatchKey has returned, so it can change the screen without a widget
  // still being in its key handling. The slot is cleared only afterwards, so a task posted while
  // this one runs is dropped.
  int32_t task = tyWidgetTaskM;
  DoWidgetTask(task);
  tyWidgetTaskM = NULL_TASK;
  // Tested again because the task may have left this screen.
  if (FIsCurrent() && pWidgetManagerM) pWidgetManagerM->UpdateWidgets();
}

void WatchVideoBaseContext::PostWidgetTask(int32_t task, WatchVideoBaseContext* screen) {
  // There is a single slot: if several widgets post during one key, the last task wins. NULL_TASK
  // does not cancel a task already posted.
  if (screen && task != NULL_TASK) screen->tyWidgetTaskM = task;
}

void WatchVideoBaseContext::DoWidgetTask(int32_t task) {
  if (task == BANNER_LOCK_TASK) GotoMenuItem(kLockMenuItem);
  if (task == BANNER_MAIL_TASK) GotoMenuItem(HasSatelliteTuner() ? kMailMenuItemSatellite : kMailMenuItem);
}

int32_t WatchVideoBaseContext::GetWatchMode() {
  // Having no session counts as live, so callers must not take kWatchLive as proof that a session
  // exists.
  if (!pVideoSessionM || pVideoSessionM->FIsLive()) return kWatchLive;
  return pVideoSessionM->FPlayingRecordingInProgress() ? kWatchRecording : kWatchCompleted;
}

void WatchVideoBaseContext::OnApgStatusFilter(const EvtEvent& event) {
  int32_t subCode = event.SubCode();
  ZelLog(0, 6, "ContextMgr", "WatchRecordingContext::OnApgStatus: %d", subCode);
  BaseContext::OnApgStatusFilter(event);
  if (subCode != 5) return;
  ZelLog(0, 6, "ContextMgr", "WatchRecordingContext::Received REBOOT_IMMEDIATE event");
  // Only a completed recording keeps the screen. Live viewing, a recording still in progress and
  // having no session all go to the guide progress screen.
  if (GetWatchMode() != kWatchCompleted) GotoContext(kGuideProgressContext, kGuideProgressValue);
}

void WatchVideoBaseContext::OnHeartbeat() {
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  if (FClockOverlay()) DrawClockOverlay();
  if (globals && globals->FOnScreenModeDisplay()) DrawModeOverlay();
  VxContext::OnHeartbeat();
}

void WatchVideoBaseContext::OnQuery(int32_t subCode, const EvtEvent& event) {
  // The widgets tell their own queries by the query's id in word 1.
  if (pWidgetManagerM) pWidgetManagerM->Query(subCode, static_cast<int32_t>(event.Word(1)));
}

void WatchVideoBaseContext::OnIdle() {
  // A session without output skips the base idle work as well as the widgets; having no session at
  // all does not.
  if (pVideoSessionM && !pVideoSessionM->HasOutput()) return;
  if (pWidgetManagerM) pWidgetManagerM->UpdateWidgets();
  BaseContext::OnIdle();
}

int32_t WatchVideoBaseContext::OnBackDoor(int32_t action) {
  // The beeps block the caller for 3 x 25 = 75 ticks before the switch changes, and they sound for
  // an action with no case below too.
  for (int32_t i = 0; i < 3; i++) {
    PlaySound(kBackDoorBeep);
    Pause(kBackDoorBeepTicks);
  }
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  if (!globals) return 1;
  switch (action) {
    case kBackDoorSkipMode: globals->ToggleDebugSwitch(kSwitchSkip); break;
    case kBackDoorClock: globals->ToggleDebugSwitch(kSwitchClock); break;
    case kBackDoorModeLine: globals->ToggleOnScreenModeDisplay(); break;
    case kBackDoorShortTrick: globals->ToggleDebugSwitch(kSwitchShortTrick); break;
    // Unlike the other cases this one only turns its setting on; repeating the sequence does not
    // turn it off.
    case kBackDoorPreviewDebug: globals->SetPreviewTagDebug(1); break;
    default: break;
  }
  return 1;  // the completing key does nothing else
}

int32_t WatchVideoBaseContext::FSkipMode() {
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  // Without the globals the switch reads as off, as in the two methods below.
  return globals ? globals->GetDebugSwitch(kSwitchSkip) : 0;
}

int32_t WatchVideoBaseContext::FClockOverlay() {
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  return globals ? globals->GetDebugSwitch(kSwitchClock) : 0;
}

int32_t WatchVideoBaseContext::FShortTrickDisplay() {
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  return globals ? globals->GetDebugSwitch(kSwitchShortTrick) : 0;
}

int32_t WatchVideoBaseContext::OnCamMessage(CamMsg* message) {
  OsdMessageControl* box = GetCardMessageBox();
  const int32_t shown = box ? box->OnCamMessage(message) : 0;
  // The base class gets the message even when the box has handled it. Its answer counts only when
  // it is 1; otherwise the box's answer is returned.
  return VxContext::OnCamMessage(message) == 1 ? 1 : shown;
}

void WatchVideoBaseContext::OnEvent44(const EvtEvent& event) {
  // The event travels as its address in an integer, so a widget that needs it after this call must
  // copy what it uses.
  if (pWidgetManagerM) pWidgetManagerM->ForwardTag(reinterpret_cast<intptr_t>(&event));
}

void WatchVideoBaseContext::DumpState(ZelDumper* dumper) {
  BaseContext::DumpState(dumper);
  dumper->DumpCString("watchMode", WatchModeName(GetWatchMode()));
  // Holds the line DrawModeOverlay last built, so it is absent until that overlay has been drawn
  // and may be older than the mode dumped above.
  if (modeLineM[0]) dumper->DumpCString("modeLine", modeLineM);
  if (pWidgetManagerM) pWidgetManagerM->DumpState(dumper);
}

void WatchVideoBaseContext::OnDialogOpening() {
  if (!pVideoSessionM) return;
  pVideoSessionM->BeginModal();
  // Read before the video is hidden, since OnDialogClosed uses it to show the picture again only
  // if it was showing before.
  fVideoShownM = pVideoSessionM->FVideoShown();
  pVideoSessionM->ShowVideo(0);
}

void WatchVideoBaseContext::OnDialogClosed() {
  if (!pVideoSessionM) return;
  if (fVideoShownM) pVideoSessionM->ShowVideo(1);
  pVideoSessionM->EndModal();
}

// Reads the play position, lets ImplicitBookmarkSaves choose, then either saves that position or
// clears the recording's bookmarks. Failures are only logged, so the caller cannot tell whether
// the bookmark changed.
void WatchVideoBaseContext::UpdateImplicitBookmark(const DbObjId& recording, int32_t force, int32_t clearOnly) {
  int32_t nearEnd = RmGetInteger(kNearEndResource);
  int32_t nearStart = RmGetInteger(kNearStartResource);
  TvOutputPosition position{};
  // Without a position neither branch runs, so the existing bookmarks stay as they were, even with
  // force or clearOnly.
  if (ZelStatus status = ReadPlayPosition(&position); status != 0) {
    ZelLog(0, 4, "ContextMgr", "WARNING: UpdateImplicitBookmark(): stale PlayInfo (%s)!", ZelErrorName(status));
    return;
  }
  if (ImplicitBookmarkSaves(position, nearEnd, nearStart, FRecordingActive(), force, clearOnly)) {
    // Nanoseconds to milliseconds: 90 s is 90000000000 ns and is saved as 90000. The position is
    // saved as read, without subtracting begin.
    if (ZelStatus status = SaveBookmark(recording, position.position / 1000000); status != 0)
      ZelLog(0, 4, "ContextMgr", "WARNING: UpdateImplicitBookmark: error %s from SaveBookmark()!", ZelErrorName(status));
    return;
  }
  if (ZelStatus status = ClearAllBookmarks(recording); status != 0)
    ZelLog(0, 4, "ContextMgr", "WARNING: UpdateImplicitBookmark: error %s from ClearAllBookmarks()!",
           ZelErrorName(status));
}

ZelStatus WatchVideoBaseContext::ReadPlayPosition(TvOutputPosition* out) {
  // A missing session is reported as an error, which makes UpdateImplicitBookmark leave the
  // bookmarks alone.
  return pVideoSessionM ? pVideoSessionM->GetPosition(out) : errDbNotFound;
}

int32_t WatchVideoBaseContext::FRecordingActive() {
  return pVideoSessionM ? pVideoSessionM->FPlayingRecordingInProgress() : 0;
}

// The stored time is 32-bit milliseconds (about 24 days: past any recording).
ZelStatus WatchVideoBaseContext::SaveBookmark(const DbObjId& recording, int64_t ms) {
  // Limited while still 64 bits wide: 3000000000 ms becomes 2147483647 instead of wrapping to a
  // negative number in the cast, and a negative time becomes 0.
  const int64_t clamped = ms < 0 ? 0 : ms > INT32_MAX ? INT32_MAX : ms;
  return TvDbUtil::SaveBookmark(Pool(), recording, static_cast<int32_t>(clamped));
}
ZelStatus WatchVideoBaseContext::ClearAllBookmarks(const DbObjId& recording) {
  return TvDbUtil::ClearAllBookmarks(Pool(), recording);
}

void WatchVideoBaseContext::GotoMenuItem(int32_t item) {
  if (pNavigationM) pNavigationM->GotoMenuItem(item, nullptr);
}

void WatchVideoBaseContext::GotoContext(int32_t id, int32_t value) {
  if (pContextsM) pContextsM->GotoContext(id, value, nullptr);
}

int32_t WatchVideoBaseContext::FIsCurrent() { return pContextsM && pContextsM->GetCurrentContext() == this; }

void WatchVideoBaseContext::ShowPromoTransition() {
  VxOsdRegion* region = GetMainRegion();
  if (region) {
    UiDrawResourceImage(region, kPromoTransitionImage, kPromoTransitionX, kPromoTransitionY, 1);
    // The picture has to be sent to the screen before the region is cleared below, or it would
    // never be seen.
    if (VxOsdScreen* screen = region->GetScreen()) screen->Update();
    // Cleared now, so the next update takes the picture away.
    if (OsdRegion* osd = region->GetOsdRegion()) osd->FillRect(osd->GetBounds(), 0);
  }
  // The waits and the sound happen even without a region, and hold the caller for 30 + 150 = 180
  // ticks besides the sound call.
  Pause(30);
  PlayEffect(kPromoTransitionSound);
  Pause(150);
}

ZelStatus WatchVideoBaseContext::ExecutePromo(const DbObjId& promotion, const ZelString* text) {
  // The clips screen does not set the origin here. SetWatchPromotionOrigin and RunWatchPromotion
  // are hooks that may be null, so each is tested before its call.
  if (GetContextId() != kClipsContextId && SetWatchPromotionOrigin) {
    // Made only when no text was given, and held in a local reference so that it outlives the call
    // that receives the raw pointer.
    ref<ZelString> empty = text ? nullptr : new (Pool()) ZelString("");
    SetWatchPromotionOrigin(kPreviewPromotionOrigin, text ? text : empty.get());
  }
  if (!RunWatchPromotion) {
    ZelLog(0, 4, "ContextMgr", "WARNING: ExecutePromo: no promotion screens in this program");
    return kPromoNothingToShow;
  }
  return RunWatchPromotion(Pool(), promotion);
}

ref<ZelString> WatchVideoBaseContext::ActionsTitleFor(const DbShowing* showing) {
  RmId id = kActionsTitleLater;
  if (showing) {
    ZelTime start, end, now;
    showing->GetStartTime(&start);
    showing->GetEndTime(&end);
    now.SetNow();
    // The end is exclusive: a showing from 20:00 to 20:30 is on now at 20:00 but not at 20:30, so
    // back-to-back showings never both match. A null showing keeps the later title.
    if (start.Value() <= now.Value() && now.Value() < end.Value()) id = kActionsTitleOnNow;
  }
  return RmGetString(id);
}

ZelStatus WatchVideoBaseContext::ActionsInfoFor(DbShowing* showing, const WatchActionsOrigin& origin,
                                                ref<ZelCore>* out) {
  *out = nullptr;
  // The output is cleared before this test, so on this error the caller holds null and not an old
  // object.
  if (!showing || !MakeWatchActionsInfo) return errDbNotFound;
  return MakeWatchActionsInfo(Pool(), showing, origin, out);
}

void WatchVideoBaseContext::Pause(int32_t ticks) { ZelSleepTicks(ticks); }

void WatchVideoBaseContext::PlayEffect(int32_t effect) { PlaySoundEffect(effect); }

void WatchVideoBaseContext::DrawOverlayText(const Rect& box, int32_t points, int32_t dx, int32_t dy,
                                            const char* text) {
  VxOsdRegion* region = GetMainRegion();
  OsdRegion* osd = region ? region->GetOsdRegion() : nullptr;
  if (!osd) return;
  // Wipes the previous text first; otherwise each redraw would pile up on the last.
  osd->FillRect(box, 0);
  osd->SetFont(kOverlayFont, points, 0, 0, 0);
  // A shadow two pixels down and right keeps the text readable over any picture.
  uint32_t textValue = osd->GetTextValue();
  // The shadow is drawn first so that the text lands on top of it. The font's own text value is
  // saved above and put back for the second pass.
  osd->SetTextValue(kOverlayShadowIndex);
  osd->DrawUtf8Text(box.left + dx + 2, box.top + dy + 2, text);
  osd->SetTextValue(textValue);
  osd->DrawUtf8Text(box.left + dx, box.top + dy, text);
}

std::string WatchVideoBaseContext::InputsStatusText() {
  ref<TvVideoManager> video = GetVideoManager();
  ref<TvVideoManager::VideoStatus> status = video ? video->GetVideoStatus(Pool()) : nullptr;
  // Returned as a std::string, so the text stays valid after the status object is released on
  // return.
  return status && status->pTextM ? status->pTextM->Utf8() : "";
}

void WatchVideoBaseContext::DrawClockOverlay() {
  UiTime now;
  now.NowLocal();
  ref<ZelString> text;
  FormatTimeOfDay(&text, now, Pool(), GetTvStandard() == 1, true, 0, false, false);
  Rect box;
  box.SetXYWH(530, 442, 150, 20);
  // The offsets count from the box's corner: the text is drawn at 530 + 60 = 590 and 442 + 17 =
  // 459, its shadow at 592 and 461.
  DrawOverlayText(box, 18, 60, 17, text ? text->Utf8() : "");
  // Marks the shown widgets dirty instead of updating the screen here, as the mode overlay does.
  if (pWidgetManagerM) pWidgetManagerM->MarkShownDirty(1);
}

void WatchVideoBaseContext::DrawModeOverlay() {
  // The inputs' states lead the line: what each tuner does beside the mode.
  const std::string inputs = InputsStatusText();
  char mode[96];
  FormatModeLine(mode, sizeof mode, GetWatchMode(), pVideoSessionM ? pVideoSessionM->GetSessionTypeName() : "none");
  // snprintf cuts the line to the buffer and still ends it with a null. The mode comes last, so a
  // long inputs text pushes out the mode first.
  snprintf(modeLineM, sizeof modeLineM, "%s%s", inputs.c_str(), mode);
  Rect box;
  box.SetXYWH(60, 442, 640, 28);
  DrawOverlayText(box, 14, 0, 13, modeLineM);
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}
