// The save-to-VCR screen: the recording's name and length, the start
// choices, and the sequence that starts the VCR before playback takes over.
#include "ui/recordings/savetovcrcontext.h"

#include "db/cache/dbjob.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "graphics/resourcemanager.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "input/irdevice.h"
#include "input/keluirblaster.h"
#include "runtime/zelthread.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/recicons.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/slidein.h"

namespace {

// Shows the current recording with two or three choices and, when one of the save rows is
// selected, starts the VCR before moving to playback. Enter creates the infrared blaster and fills
// the form through UpdateData; Exit releases the blaster. OnSelect turns the row into a target
// screen and a mode, lets StartVcr send the keys, shows the title card or a countdown, and then
// changes screens. Its pauses run inside the key handler, so playback is not requested until they
// are over.
const UiResourceText kTexts[] = {
    {SaveToVCRContext::kHeaderText, "Save to VCR"},
    {SaveToVCRContext::kDurationText, "Length: %d:%02d"},
    {SaveToVCRContext::kInstructionText, "Turn on your VCR, insert a tape and choose where to start."},
    {SaveToVCRContext::kFromStartText, "Save from the beginning"},
    {SaveToVCRContext::kFromBookmarkText, "Save from where you left off"},
    {SaveToVCRContext::kCancelText, "Don't save"},
};
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

constexpr char kVcrDeviceType = 'P';
constexpr int32_t kSurfDelayMs = 100;
constexpr int32_t kRowPitch = 37;
constexpr int32_t kListRows = 3;

Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

const Rect kHeaderRect = XYWH(131, 0, 497, 48);
const Rect kTitleRect = XYWH(100, 60, 500, 37);
const Rect kDurationRect = XYWH(100, 97, 500, 37);
const Rect kInstructionRect = XYWH(100, 134, 500, 111);
// The list starts at 73 + 5 * 37 = 258, below the instruction text that ends at 245, and is
// exactly three rows high, the most UpdateData adds.
const Rect kListRect = XYWH(131, 73 + 5 * kRowPitch, 450, kListRows * kRowPitch);
const Rect kArrowRect = XYWH(83, 73 + 5 * kRowPitch, 525, kRowPitch);

// The duration text of a showing's length in seconds.
ref<ZelString> DurationText(ZelMempool* pool, int32_t seconds) {
  ref<ZelString> format = RmGetString(SaveToVCRContext::kDurationText);
  ref<ZelString> out;
  // The format comes from the resource file: only its two numbers are given.
  ZelString::Format(&out, pool, "%d:%02d", seconds / 3600, (seconds / 60) % 60);
  // The seven characters of the placeholder are replaced as plain text, so the resource is never
  // used as a format itself. If it is absent or lacks that exact placeholder, the bare "1:30" is
  // returned.
  if (format && std::string(format->Utf8()).find("%d:%02d") != std::string::npos) {
    std::string text = format->Utf8();
    text.replace(text.find("%d:%02d"), 7, out->Utf8());
    out = new (pool) ZelString(text.c_str());
  }
  return out;
}

}  // namespace

SaveToVCRContext::SaveToVCRContext(const ContextRow* row) : VxContext(row) {}

SaveToVCRContext::~SaveToVCRContext() = default;

ZelStatus SaveToVCRContext::Initialize() {
  if (ZelStatus status = VxContext::Initialize()) return status;
  ZelMempool* pool = Pool();
  VxOsdRegion* region = GetMainRegion();
  pHeaderTextM = new (pool) TextControl(kHeaderRect, region, RmGetString(kHeaderText).get(), nullptr, 48);
  // Title and length start empty because the recording is not looked up until UpdateData runs on
  // entry.
  ref<ZelString> empty = new (pool) ZelString("");
  pTitleTextM = new (pool) TextControl(kTitleRect, region, empty.get(), nullptr, 24);
  pDurationTextM = new (pool) TextControl(kDurationRect, region, empty.get(), nullptr, 22);
  pInstructionTextM = new (pool) TextControl(kInstructionRect, region, RmGetString(kInstructionText).get(), nullptr, 22);
  pInstructionTextM->SetWordWrap(1);
  ListLayout layout{kListRect, 22, kListRows, 15};
  pChoiceListM = new (pool) ListControl(region, layout);
  arrowM = new (pool) ArrowControl(kArrowRect, region, 1, 1);
  arrowM->SetRowHeight(kRowPitch);
  behaviorM = new (pool) ScrollListBehavior(0, kListRows, 0);
  behaviorM->AddRow(pChoiceListM.get());
  behaviorM->SetControls(this, arrowM.get(), GetDrawingScreen());
  behaviorM->SetKeySounds(fKeySoundsM);
  listBehaviorM = behaviorM.get();
  return 0;
}

// Either result may be null, when there are no globals or nothing is current, so callers must test
// both.
void SaveToVCRContext::GetRecording(ref<DbRecording>* recording, ref<DbShowing>* showing) {
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  *recording = globals ? globals->GetCurrentRecording() : nullptr;
  *showing = globals ? globals->GetCurrentShowing() : nullptr;
}

void SaveToVCRContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  VxContext::Enter(args, previousId, previous);
  // Exit drops the blaster, so each visit makes a new one and asks for the device again. A device
  // of another class gives a null cast, which is passed on as no device.
  if (!pIrBlasterM) {
    pIrBlasterM = new (Pool()) KeluIrBlaster();
    ref<ZelCore> device = GetIrDevice();
    pIrBlasterM->SetIrDevice(dynamic_cast<IrDevice*>(device.get()));
  }
  UpdateData();
  PlayLeadIn(args);
  DisplayEverything(1, 0, 1);
}

void SaveToVCRContext::Exit(ContextArgs* args) {
  FillSegmentList(args);
  pIrBlasterM = nullptr;
  VxContext::Exit(args);
}

// Refills the texts and rebuilds the list from the current recording, and also moves the selection
// back to the first row. A missing recording or showing gives an empty title or a length of 0:00.
void SaveToVCRContext::UpdateData() {
  ZelMempool* pool = Pool();
  ref<DbRecording> recording;
  ref<DbShowing> showing;
  GetRecording(&recording, &showing);
  ref<ZelString> title;
  if (recording) RecordingTitleToString(&title, pool, recording.get(), true, true);
  if (!title) title = new (pool) ZelString("");
  pTitleTextM->SetText(title.get());
  ref<ZelString> duration = DurationText(pool, showing ? showing->GetDuration() : 0);
  pDurationTextM->SetText(duration.get());
  pChoiceListM->RemoveAll();
  pChoiceListM->AddTextItem(RmGetString(kFromStartText).get(), nullptr, -1, 22, 0, 0, 0);
  // This row exists only with a bookmark, so Cancel is row 2 with one and row 1 without. OnSelect
  // tells the two cases apart by the row count.
  if (recording && recording->GetBookmarkCount() > 0)
    pChoiceListM->AddTextItem(RmGetString(kFromBookmarkText).get(), nullptr, -1, 22, 0, 0, 0);
  pChoiceListM->AddTextItem(RmGetString(kCancelText).get(), nullptr, -1, 22, 0, 0, 0);
  behaviorM->SetItemCount(pChoiceListM->GetItemCount());
  behaviorM->SetTopIndex(0);
  behaviorM->SetSelection(0);
}

// Clears the region and draws every text again whatever the arguments are; onlyDirty limits just
// the list rows. The slide comes after the texts and rows so that they move in together, and the
// arrows are drawn once it is done.
void SaveToVCRContext::DisplayEverything(int32_t redraw, int32_t onlyDirty, int32_t slideIn) {
  (void)redraw;
  if (VxOsdRegion* region = GetMainRegion())
    if (OsdRegion* osd = region->GetOsdRegion()) osd->FillRect(Rect(0, 0, osd->GetWidth(), osd->GetHeight()), 0);
  pHeaderTextM->Draw();
  pTitleTextM->Draw();
  pDurationTextM->Draw();
  pInstructionTextM->Draw();
  behaviorM->UpdateArrowStates(0);
  behaviorM->DrawRows(!onlyDirty);
  // Only a region of the screen's own slides.
  if (slideIn) SlideIn(GetMainRegion(), GetDrawingScreen());
  behaviorM->DrawArrows();
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

void SaveToVCRContext::OnUpDown(int32_t down) { behaviorM->MoveLine(down); }

void SaveToVCRContext::OnLeftRight(int32_t right) {
  // RIGHT acts as select, while LEFT leaves for the now-showing screen without touching the VCR.
  if (right) return OnSelect();
  if (pContextsM) pContextsM->GotoContext(kNowShowingContext, 0, nullptr);
}

int32_t SaveToVCRContext::FVcrControl() { return RmGetInteger(kVcrControlResource) != 0; }

int32_t SaveToVCRContext::VcrIrCode() {
  int32_t code = 0;
  GetVcrIrCodeNum(&code);
  return code;
}

void SaveToVCRContext::FireVcrKey(int32_t key) {
  if (!pIrBlasterM) return;
  if (key == kVcrPowerKey) pIrBlasterM->PowerOn();
  if (key == kVcrRecordKey) pIrBlasterM->Record();
}

void SaveToVCRContext::Pause(int32_t ticks) { ZelSleepTicks(ticks); }

// Returns 1 when VCR control is on and a code above 0 is set, otherwise 0 with nothing sent. The 1
// means the sequence was gone through, not that the VCR answered.
int32_t SaveToVCRContext::StartVcr() {
  if (!FVcrControl()) return 0;
  int32_t code = VcrIrCode();
  if (code <= 0) return 0;
  // The device type and code must be set before the first key. The pause afterwards separates the
  // power key from the record key.
  if (pIrBlasterM) pIrBlasterM->SetDevice(kVcrDeviceType, code, 0, 0, kSurfDelayMs);
  FireVcrKey(kVcrPowerKey);
  Pause(kIrGapTicks);
  FireVcrKey(kVcrRecordKey);
  return 1;
}

void SaveToVCRContext::ShowTitleCard() {
  // The recording's name stays on the screen while the VCR starts.
  DisplayEverything(1, 0, 0);
}

void SaveToVCRContext::ShowCountDownStep(int32_t n) {
  ref<ZelString> digit;
  ZelString::Format(&digit, Pool(), "%d", n);
  // The digit takes the place of the length text, which comes back the next time UpdateData runs.
  pDurationTextM->SetText(digit.get());
  DisplayEverything(1, 0, 0);
}

void SaveToVCRContext::OnSelect() {
  // The row has to be read before UpdateData below, which resets the selection to 0.
  int32_t row = behaviorM->GetSelection();
  int32_t target = kNowShowingContext, mode = 0;
  if (row == 0) {
    target = kPlaybackContext;
    mode = kFromStart;
  } else if (row == 1 && GetRowCount() == 3) {
    target = kPlaybackContext;
    mode = kFromBookmark;
  }
  UpdateData();
  DisplayEverything(1, 0, 0);
  if (target == kPlaybackContext) {
    int32_t fired = StartVcr();
    // Saving from the start shows the title card whether or not keys were sent. Saving from the
    // bookmark counts down to 1 only when StartVcr sent nothing; otherwise playback follows at
    // once.
    if (mode == kFromStart) {
      ShowTitleCard();
      Pause(kTitleCardTicks);
    } else if (!fired) {
      for (int32_t n = kCountDownFrom; n >= 1; n--) {
        ShowCountDownStep(n);
        Pause(kIrGapTicks);
      }
    }
  }
  // The mode travels as the playback screen's argument; for Cancel it is 0.
  if (pContextsM) pContextsM->GotoContext(target, mode, nullptr);
}

ZelStatus MakeSaveToVCRContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SaveToVCRContext(row);
  return 0;
}
