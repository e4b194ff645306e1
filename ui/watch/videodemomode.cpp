// The in-store demonstration menu: the entry table with its watched marks,
// the remote's picture for unused keys, the attract time-out and the way
// out of demonstration mode.
#include "ui/watch/videodemomode.h"

#include "db/config/dbsetupgeneralconfig.h"
#include "db/schema/dbrecording.h"
#include "graphics/osdcolor.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zelassert.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/demorecordings.h"
#include "ui/framework/dialogcontrol.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/vismoraglobals.h"
#include "video/videoproxy.h"

namespace {

const VideoDemoEntry kEntries[VideoDemoModeContext::kEntryCount] = {
    {0x230011, 0, -1, 0x230012, 0}, {0x230013, 1, -1, 0x230014, 0}, {0x230015, 2, -1, 0x230016, 0},
    {0x230017, 3, -1, 0x230018, 0}, {0x230019, 4, -1, 0x23001A, 0}, {0x23001B, 5, -1, 0x23001C, 0},
    {0x23001D, 6, -1, 0, 0},
};

constexpr int32_t kSoundSelect = 7;
constexpr int32_t kSoundRemote = 11;
constexpr int32_t kMainMenuArgument = 6;
const OsdColor kOrange(218, 149, 73, 255);
const OsdColor kClear(0, 0, 0, 0);

Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

// A missing or unset time-out would fire at once: its default stays.
int32_t TimeoutOr(RmId id, int32_t fallback) {
  int32_t value = RmGetInteger(id);
  return value > 0 ? value : fallback;
}

UiTime Now() {
  UiTime now;
  now.Now();
  return now;
}

uint32_t SecondsSince(const UiTime& then) { return UiTime::Subtract(Now(), then).GetSeconds(); }

}  // namespace

VideoDemoModeContext::VideoDemoModeContext(const ContextRow* row)
    : VxContext(row),
      fShowingRemoteImageM(0),
      fInBackDoorModeM(0),
      nAttractTimeoutM(kDefaultAttractTimeout),
      nVOTimeoutM(kDefaultVoTimeout),
      nRemoteImageTimeoutM(kDefaultRemoteImageTimeout) {
  for (int32_t i = 0; i < kEntryCount; i++) aEntriesM[i] = kEntries[i];
  if (ref<VismoraGlobals> globals = GetVismoraGlobals()) globals->SetDemoRecording(nullptr);
}

VideoDemoModeContext::~VideoDemoModeContext() { listBehaviorM = nullptr; }

ZelStatus VideoDemoModeContext::Initialize() {
  if (ZelStatus status = VxContext::Initialize()) return status;
  nAttractTimeoutM = TimeoutOr(kAttractTimeoutResource, kDefaultAttractTimeout);
  nVOTimeoutM = TimeoutOr(kVoTimeoutResource, kDefaultVoTimeout);
  nRemoteImageTimeoutM = TimeoutOr(kRemoteImageTimeoutResource, kDefaultRemoteImageTimeout);
  VxOsdRegion* region = GetMainRegion();
  if (!region) return 0;
  region->SetColorRamp(kOrange, kClear, 1, 0);
  TextStyle title{XYWH(35, 0, 685, 60), kTextFontFranklin, 48, 0, 0, kTextAlignCenter, kTextVAlignTop, nullptr};
  pTitleCtrlM = new (Pool()) TextControl(TitleRegion(), title, RmGetString(kTitle).get());
  pTitleCtrlM->SetShadow(2, 5);
  pEntryListM = new (Pool()) ListControl(region, ListLayout{XYWH(125, 31, 489, 292), 24, kVisibleRows, 13});
  pEntryListM->SetArrowsFlag(0);
  pWatchedListM = new (Pool()) ListControl(region, ListLayout{XYWH(95, 28, 46, 296), 37, kVisibleRows, 0});
  pWatchedListM->SetArrowsFlag(0);
  TextStyle hint{XYWH(150, 326, 466, 40), kTextFontArialBlack, 16, 0, 0, kTextAlignCenter, kTextVAlignCenter, nullptr};
  pInstructionsM = new (Pool()) TextControl(region, hint, RmGetString(kInstructions).get());
  arrowM = new (Pool()) ArrowControl(XYWH(49, 0, 652, 331), region, 1, 1);
  arrowM->SetSelector(MenuSelectorImages);
  arrowM->SetWidth(425);
  arrowM->SetRowHeight(kRowPitch);  // the lists' pitch
  behaviorM = new (Pool()) ScrollListBehavior(kEntryCount, kVisibleRows, 0);
  behaviorM->SetControls(this, arrowM.get(), GetDrawingScreen());
  behaviorM->AddRow(pEntryListM.get());
  behaviorM->AddRow(pWatchedListM.get());
  listBehaviorM = behaviorM.get();
  return 0;
}

VideoDemoEntry* VideoDemoModeContext::FindVideoDemoEntryFromSelection(int32_t position) {
  ZelRtAssert(position <= kLeaveEntry, "FindVideoDemoEntryFromSelection");
  for (VideoDemoEntry& entry : aEntriesM)
    if (entry.position == position) return &entry;
  return nullptr;
}

VideoDemoEntry* VideoDemoModeContext::FindVideoDemoEntryFromId(int32_t id) {
  ZelRtAssert(id <= kLeaveEntry, "FindVideoDemoEntryFromId");
  for (VideoDemoEntry& entry : aEntriesM)
    if (entry.id == id) return &entry;
  return nullptr;
}

int32_t VideoDemoModeContext::GetSelection() const { return behaviorM ? behaviorM->GetSelection() : 0; }

void VideoDemoModeContext::ResetEntries() {
  if (behaviorM) behaviorM->SetSelection(0);
  for (VideoDemoEntry& entry : aEntriesM) entry.watched = 0;
}

void VideoDemoModeContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  VxContext::Enter(args, previousId, previous);
  if (previousId == kScreensaverContext) ResetEntries();
  if (previousId == kDemoVideoContext)
    if (VideoDemoEntry* entry = FindVideoDemoEntryFromSelection(GetSelection())) entry->watched = 1;
  UpdateData();
  tLastKeyM = Now();
  fInBackDoorModeM = 0;
  PlayLeadIn(args);
  DisplayEverything(1, 0, 0);
}

void VideoDemoModeContext::Exit(ContextArgs* args) {
  FillSegmentList(args);
  if (drawingM) drawingM->Update();
  VxContext::Exit(args);
}

void VideoDemoModeContext::UpdateData() {
  if (!behaviorM || !pEntryListM || !pWatchedListM) return;
  const int32_t selection = GetSelection();
  behaviorM->ClearRows(0);
  for (int32_t id = 0; id < kEntryCount; id++) {
    VideoDemoEntry* entry = FindVideoDemoEntryFromId(id);
    pEntryListM->AddTextItem(RmGetString(entry->name).get(), nullptr, 0, 0, 0, 0, 0);
    pWatchedListM->AddImageItem(id == kLeaveEntry ? 0 : entry->watched ? kWatchedMark : kUnwatchedMark);
    entry->position = id;
  }
  behaviorM->SetItemCount(kEntryCount);
  behaviorM->SetSelection(selection);
}

void VideoDemoModeContext::DisplayEverything(int32_t all, int32_t, int32_t) {
  fDisplayedM = 1;
  if (all && drawingM) drawingM->Clear();
  if (pTitleCtrlM) pTitleCtrlM->Draw();
  if (behaviorM) behaviorM->Update(1);
  VxOsdRegion* region = GetMainRegion();
  if (fShowingRemoteImageM && region) UiDrawResourceImage(region, kRemoteImage, kRemoteImageX, kRemoteImageY, 1);
  if (pInstructionsM && region) {
    region->SetColorRamp(OsdColor(175, 175, 175, 255), OsdColor(16, 16, 16, 255), 0, 4);
    pInstructionsM->Draw();
    region->SetColorRamp(kOrange, kClear, 1, 0);
  }
  if (drawingM) drawingM->Update();
}

void VideoDemoModeContext::OnKey(int32_t key) {
  tLastKeyM = Now();
  VxContext::OnKey(key);
}

void VideoDemoModeContext::OnUpDown(int32_t down) {
  if (behaviorM) behaviorM->MoveLine(down);
}

void VideoDemoModeContext::OnSurf(int32_t up) {
  if (behaviorM) behaviorM->MovePage(up);
}

void VideoDemoModeContext::OnLeftRight(int32_t right) {
  if (!right && pContextsM) return pContextsM->GotoContext(kScreensaverContext, 0, nullptr);
  ChooseSelected();
}

void VideoDemoModeContext::OnSelect() { ChooseSelected(); }

void VideoDemoModeContext::OnPlay() {
  PlaySound(kSoundSelect);
  ChooseSelected();
}

void VideoDemoModeContext::ChooseSelected() {
  VideoDemoEntry* entry = FindVideoDemoEntryFromSelection(GetSelection());
  if (!entry) return;
  if (entry->id == kLeaveEntry) return LeaveDemo();
  PlayEntry(entry);
}

void VideoDemoModeContext::PlayEntry(VideoDemoEntry* entry) {
  ref<DbRecording> recording;
  if (ZelStatus status = FindDemoRecording(entry->title, &recording))
    ZelLog(0, 4, "ContextMgr", "WARNING: VideoDemoModeContext::PlayEntry: error %s from FindRecordingByTitle()!",
           ZelErrorName(status));
  if (ref<VismoraGlobals> globals = GetVismoraGlobals()) globals->SetDemoRecording(recording.get());
  if (recording && pContextsM) pContextsM->GotoContext(kDemoVideoContext, 0, nullptr);
}

void VideoDemoModeContext::LeaveDemo() {
  if (!FSetupIncomplete()) {
    if (pContextsM) pContextsM->GotoContext(kContextMainMenu, kMainMenuArgument, nullptr);
    return;
  }
  ShowSetupNotice();
}

void VideoDemoModeContext::ShowSetupNotice() {
  if (TvVideoLoopsetProxy* proxy = GetLoopsetProxy()) proxy->GotoState(0);
  RunSetupNotice(nAttractTimeoutM);
  tLastKeyM = Now();
  DisplayEverything(1, 0, 0);
}

void VideoDemoModeContext::ShowRemoteKey() {
  ShowRemoteImage();
  PlaySound(kSoundRemote);
}

void VideoDemoModeContext::ShowRemoteImage() {
  tRemoteImageM = Now();
  fShowingRemoteImageM = 1;
  DisplayEverything(0, 0, 0);
}

void VideoDemoModeContext::HideRemoteImage() {
  fShowingRemoteImageM = 0;
  if (VxOsdRegion* region = GetMainRegion()) {
    OsdRegion* osd = region->GetOsdRegion();
    osd->FillRect(Rect(0, 0, osd->GetWidth(), osd->GetHeight()), 0);
  }
  DisplayEverything(0, 0, 0);
}

void VideoDemoModeContext::OnHeartbeat() {
  // Heartbeats reach only the current screen; a stray one changes nothing.
  if (!pContextsM || pContextsM->GetCurrentContext() != this) return;
  if (fShowingRemoteImageM && SecondsSince(tRemoteImageM) >= static_cast<uint32_t>(nRemoteImageTimeoutM))
    HideRemoteImage();
  if (SecondsSince(tLastKeyM) >= static_cast<uint32_t>(nAttractTimeoutM))
    return pContextsM->GotoContext(kScreensaverContext, 0, nullptr);
  VxContext::OnHeartbeat();
}

int32_t VideoDemoModeContext::OnBackDoor(int32_t) {
  fInBackDoorModeM = 1;
  return 0;
}

void VideoDemoModeContext::DumpState(ZelDumper* dumper) {
  BaseContext::DumpState(dumper);
  BaseControl::DumpNamedControl(dumper, "pTitleCtrlM", pTitleCtrlM.get());
  static const char* const kFlagNames[] = {"false", "true"};
  dumper->DumpEnum("fShowingRemoteImageM", fShowingRemoteImageM != 0, kFlagNames, 2);
  dumper->DumpEnum("fInBackDoorModeM", fInBackDoorModeM != 0, kFlagNames, 2);
  dumper->DumpInt("nAttractTimeoutM", nAttractTimeoutM);
  dumper->DumpInt("nRemoteImageTimeoutM", nRemoteImageTimeoutM);
  dumper->DumpInt("nVOTimeoutM", nVOTimeoutM);
}

ZelStatus VideoDemoModeContext::FindDemoRecording(RmId title, ref<DbRecording>* out) {
  ref<ZelString> text = RmGetString(title);
  return FindRecordingByTitle(Pool(), text.get(), out);
}

int32_t VideoDemoModeContext::FSetupIncomplete() { return FSetupNotComplete(1) ? 1 : 0; }

void VideoDemoModeContext::RunSetupNotice(int32_t seconds) {
  DialogManager* dialogs = pDialogsM;
  if (!dialogs) return;
  const TextStyle header{XYWH(115, 38, 488, 60), kTextFontFranklin, 48, 0, 0, kTextAlignLeft, kTextVAlignTop, nullptr};
  const TextStyle body{Rect(75, 150, 600, 350), kTextFontFranklin, 24, 1, 0, kTextAlignLeft, kTextVAlignTop, nullptr};
  dialogs->InitDialog(&header, nullptr, &body, nullptr, 1, nullptr, DialogControl::kKindChoice, 0, 0, nullptr);
  if (DialogControl* dialog = dialogs->GetDialog()) {
    dialog->SetHeaderText(RmGetString(kNoticeTitle).get());
    dialog->SetDescriptionText(RmGetString(kNoticeText).get());
  }
  dialogs->AddMenuItem(RmGetString(kNoticeChoice).get(), 0);
  dialogs->SetInitialSelection(0);
  dialogs->SetDefaultResult(0);
  dialogs->RunDialog(seconds, 1, 0, nullptr);
}

ZelStatus MakeVideoDemoModeContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) VideoDemoModeContext(row);
  return 0;
}
