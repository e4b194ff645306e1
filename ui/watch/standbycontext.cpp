// The standby screen: the waking keys' line, the blanking at once, the
// power-down three seconds later, and the power-up on the way out.
#include "ui/watch/standbycontext.h"

#include "db/config/dbvxstateutil.h"
#include "graphics/osdcolor.h"
#include "graphics/vxosdscreen.h"
#include "input/irdevice.h"
#include "pvr/recorder/pvrglobals.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/recicons.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/userbroker.h"
#include "video/videomanager.h"

namespace {

// Runs the screen shown while the box sleeps. Enter draws the picture and the line of waking keys,
// blanks the outputs and notes the time; OnHeartbeat compares against that time and powers down
// once. The key handlers go through Wake, which checks the key's row in this table and passes the
// key to the base class. Exit undoes the power-down, and fPoweredDownM tells the heartbeat and the
// dump which stage the visit has reached.
const StandbyWakeRow kRows[] = {
    {kKeyKelu, 0x1F001A, kKeyKelu, 0x20253},
    {kKeyLiveTv, 0x1F001B, kKeyLiveTv, 0x20254},
    {kKeyStelvix, 0x1F001C, kKeyStelvix, 0x20255},
    {kKeyPower, 0x1F001D, kKeyStandby, StandbyContext::kAnyKey},
};
constexpr int32_t kRowCount = sizeof kRows / sizeof kRows[0];
// Indexes into kRows, used by the key handlers and by Wake; reordering the table means changing
// these too.
constexpr int32_t kRowKelu = 0, kRowLiveTv = 1, kRowStelvix = 2, kRowPower = 3;

const Rect kTextRect{75, 240, 75 + 489, 240 + 148};
constexpr int32_t kTextSize = 22;
constexpr int32_t kPictureX = -15;

}  // namespace

const StandbyWakeRow* StandbyWakeRows(int32_t* count) {
  *count = kRowCount;
  return kRows;
}

std::string JoinWakeNames(const std::vector<std::string>& names, const std::string& allKeys) {
  switch (names.size()) {
    case 1: return names[0];
    case 2: return names[0] + " or " + names[1];
    case 3: return names[0] + ", " + names[1] + ", or " + names[2];
    // Reached with no names as well as with all four, so a missing remote device also gives the
    // general wording.
    default: return allKeys;
  }
}

StandbyContext::StandbyContext(const ContextRow* row) : VxContext(row), tEnterM(0), fPoweredDownM(0) {
  ZelCalibrateTimeBase();
  tEnterM = ZelReadTimeBase();
}

StandbyContext::~StandbyContext() { pTextCtrlM = nullptr; }

ZelStatus StandbyContext::Initialize() {
  SetSingleRegion(1);
  if (ZelStatus status = BaseContext::Initialize(); status != 0) return status;
  fPoweredDownM = 0;
  VxOsdRegion* region = GetMainRegion();
  // Without a region the screen still initializes, but pTextCtrlM stays null; Enter and GetLine
  // therefore test it.
  if (!region) return 0;
  region->SetColorRamp(OsdColor(175, 175, 175, 255), OsdColor(80, 80, 80, 255), 0, 0);
  TextStyle style{kTextRect, kTextFontArialBlack, kTextSize, 1, 0, kTextAlignCenter, kTextVAlignTop, nullptr};
  pTextCtrlM = new (Pool()) TextControl(region, style);
  return 0;
}

void StandbyContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  VxContext::Enter(args, previousId, previous);
  fPoweredDownM = 0;
  if (VxOsdRegion* region = GetMainRegion()) UiDrawResourceImage(region, kPicture, kPictureX, 0, 1);
  std::vector<std::string> names;
  IrDevice* remote = RemoteDevice();
  // A key is named only if its row is enabled and the remote has it. The power row looks for
  // kKeyStandby here, although its own key is kKeyPower.
  for (int32_t i = 0; i < kRowCount; i++)
    if (FRowEnabled(i) && remote && remote->HasKey(static_cast<TvKeyCode>(kRows[i].nameKey)))
      names.push_back(UiRes(kRows[i].name));
  std::string line = UiFormatRes(kLineFormat, {JoinWakeNames(names, UiRes(kAnyKey))});
  if (pTextCtrlM) {
    pTextCtrlM->SetTextCStr(line.c_str());
    pTextCtrlM->Draw();
  }
  // The drawing is handed over before the outputs are blanked and before the delay starts.
  if (drawingM) drawingM->Update();
  // The framework's first-key redraw would undo the black screen.
  fDisplayedM = 1;
  BlankOutputs();
  // Replaces the constructor's reading, so that the time spent between construction and this point
  // does not shorten the three seconds.
  tEnterM = ReadTimeBase();
}

void StandbyContext::Exit(ContextArgs* args) {
  PowerUp();
  fPoweredDownM = 0;
  VxContext::Exit(args);
}

int32_t StandbyContext::FRowEnabled(int32_t row) { return RmGetInteger(kRows[row].enable) == 1 ? 1 : 0; }

void StandbyContext::Wake(int32_t row) {
  // A key whose row is disabled ends here and never reaches the base class, so the box stays
  // asleep.
  if (!FRowEnabled(row)) return;
  switch (row) {
    // The calls name VxContext explicitly: a plain OnMainMenuKey() would come back to this class's
    // override and recurse through Wake without end.
    case kRowKelu: return VxContext::OnMainMenuKey();
    case kRowStelvix: return VxContext::OnStelvixKey();
    // Both the LIVETV and the POWER row land here, so POWER wakes to Live TV.
    default: return VxContext::OnLiveTvKey();
  }
}

void StandbyContext::OnMainMenuKey() { Wake(kRowKelu); }
void StandbyContext::OnLiveTvKey() { Wake(kRowLiveTv); }
void StandbyContext::OnStelvixKey() { Wake(kRowStelvix); }
void StandbyContext::OnPower() { Wake(kRowPower); }
// Skips Wake and its resource check, so this key still leaves the screen when all four rows are
// disabled.
void StandbyContext::OnStandby() { VxContext::OnLiveTvKey(); }

void StandbyContext::OnHeartbeat() {
  if (fPoweredDownM) return;
  // Compares against the reading Enter took: at 2 seconds the heartbeat returns, at 3 it goes on.
  if (ZelTimeBaseSeconds(ReadTimeBase() - tEnterM) < kPowerDownSeconds) return;
  PowerDown();
  if (VxOsdRegion* region = GetMainRegion()) {
    OsdRegion* osd = region->GetOsdRegion();
    // Wipes picture and line from the region only; the text control keeps its text, so GetLine
    // still answers what Enter drew.
    osd->FillRect(Rect(0, 0, osd->GetWidth(), osd->GetHeight()), 0);
  }
  if (drawingM) drawingM->Update();
  // Without this each later heartbeat would power down again. Exit clears it, and so does the next
  // Enter.
  fPoweredDownM = 1;
}

void StandbyContext::PowerDown() {
  // Only a temporary lift is ended. Any other state is left as it is, including the -1 that
  // LocksState gives without a user broker.
  if (LocksState() == kLocksLiftedState) SetLocks(kLocksOnState);
  VideoStandby(1);
  if (IrDevice* remote = RemoteDevice()) {
    remote->SetKeyLed(0);
    remote->ClearLed(kPanelFlag);
  }
  TellScreens();
  // A failure is only logged: OnHeartbeat still marks the box as powered down and does not try
  // again during this visit.
  if (ZelStatus status = SetStandbyActive(1))
    ZelLog(0, 4, "ContextMgr", "WARNING: StandbyContext::PowerDown: error %s from SetStandbyModeActive()!",
           ZelErrorName(status));
}

// Reverses the video, panel and standby-state steps of PowerDown. The locks are not among them: a
// lift that PowerDown ended stays ended after waking.
void StandbyContext::PowerUp() {
  VideoStandby(0);
  if (IrDevice* remote = RemoteDevice()) {
    remote->SetLed(kPanelFlag);
    remote->SetKeyLed(1);
  }
  if (ZelStatus status = SetStandbyActive(0))
    ZelLog(0, 4, "ContextMgr", "WARNING: StandbyContext::PowerUp: error %s from SetStandbyModeActive()!",
           ZelErrorName(status));
}

std::string StandbyContext::GetLine() const {
  const ZelString* text = pTextCtrlM ? pTextCtrlM->GetText() : nullptr;
  return text ? text->Utf8() : "";
}

void StandbyContext::DumpState(ZelDumper* dumper) {
  BaseContext::DumpState(dumper);
  // Powered down, the screen is black: the line is no longer shown.
  if (fPoweredDownM) {
    // An empty entry under the same name keeps the field present in the dump in both stages.
    dumper->Begin("pTextCtrlM");
    dumper->End();
  } else {
    BaseControl::DumpNamedControl(dumper, "pTextCtrlM", pTextCtrlM.get());
  }
  dumper->DumpBool("fPoweredDownM", fPoweredDownM);
}

uint64_t StandbyContext::ReadTimeBase() { return ZelReadTimeBase(); }

IrDevice* StandbyContext::RemoteDevice() {
  // The globals keep a reference for the life of the process.
  ref<ZelCore> device = GetIrDevice();
  // Gives null when there is no device or it is of another class, which is why each caller tests
  // the result.
  return dynamic_cast<IrDevice*>(device.get());
}

void StandbyContext::BlankOutputs() {
  if (ref<TvVideoManager> video = GetVideoManager()) video->BlankAllOutputs();
}

void StandbyContext::VideoStandby(int32_t on) {
  ref<TvVideoManager> video = GetVideoManager();
  if (!video) return;
  if (on)
    video->EnterStandby();
  else
    video->LeaveStandby();
}

void StandbyContext::TellScreens() {
  if (pContextsM) pContextsM->ForEachCachedScreen();
}

ZelStatus StandbyContext::SetStandbyActive(int32_t value) { return SetStandbyModeActive(Pool(), value); }

int32_t StandbyContext::LocksState() {
  ref<UserBroker> broker;
  // The broker is fetched only to learn whether this process has one; the state itself comes from
  // GetLocksState.
  PVRGlobals::GetUserBroker(&broker);
  return broker ? GetLocksState() : -1;
}

void StandbyContext::SetLocks(int32_t state) {
  ref<UserBroker> broker;
  PVRGlobals::GetUserBroker(&broker);
  if (broker) SetLocksState(state);
}

ZelStatus MakeStandbyContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) StandbyContext(row);
  return 0;
}
