// The access card's own menus.
#include "ui/satellite/dynamiccammenus.h"

#include <cstdio>
#include <cstring>

#include "graphics/osdregion.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "satellite/card/cam.h"
#include "satellite/card/camglobals.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/textcontrol.h"
#include "ui/satellite/formatservicetext.h"

namespace {

constexpr int32_t kTextBytes = 2000;
constexpr int32_t kMenuOptions = 0x20;
// A short answer reads as a refusal.
constexpr uint8_t kNoAnswer = 0xFF;
// Enter wants a response longer than this: a length of 12 ends at offset 11, so 13 is the first
// that includes the byte.
constexpr uint32_t kStatusByte = 12;

// The card's NUL-padded field, its last byte forced to NUL, cleaned for
// the screen.
ref<ZelString> CardText(ZelMempool* pool, const uint8_t* field, uint32_t size) {
  char raw[400];
  // The size must be at least 1, or the write to raw[size - 1] lands outside the buffer, and the
  // field must really hold that many bytes. A 31-byte field passes on at most 30 characters, and
  // strlen stays inside raw even when the card sent no NUL.
  if (size > sizeof raw) size = sizeof raw;
  memcpy(raw, field, size);
  raw[size - 1] = 0;
  char out[kTextBytes];
  out[0] = 0;
  FormatServiceText(raw, static_cast<int32_t>(strlen(raw)), out, kTextBytes, kTextBytes, kTextBytes, 1, 1);
  return new (pool) ZelString(out);
}

// The counts come from the card as a byte, up to 255, and then serve as loop bounds for offsets
// into payloadM; the limit keeps those offsets within the record's item slots.
int32_t Clamp(uint8_t n, int32_t most) { return n < most ? n : most; }

}  // namespace

DynamicCamMenusContext::DynamicCamMenusContext(const ContextRow* row)
    : SetupBaseContext(row), nCookieM(0), fDialogM(0), nCommandM(0), payloadM{} {}

DynamicCamMenusContext::~DynamicCamMenusContext() = default;

ZelStatus MakeDynamicCamMenusContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) DynamicCamMenusContext(row);
  return 0;
}

ZelStatus DynamicCamMenusContext::Initialize() {
  ref<ZelString> empty = new (Pool()) ZelString("");
  return SetUp(empty.get());
}

int32_t DynamicCamMenusContext::DialogSeconds() const { return RmGetInteger(kRmDialogSeconds); }

void DynamicCamMenusContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  fDialogM = 0;
  SetupBaseContext::Enter(args, previousId, previous);
  PlayLeadIn(args);
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (cam) {
    nCookieM = 0;
    ref<CaMenuEntryPoint> request = new (Pool()) CaMenuEntryPoint();
    ref<CaMenuEntryPointResponse> response = new (Pool()) CaMenuEntryPointResponse(kNoAnswer);
    // Blocks the event thread for up to the card's time-out.
    // A short or foreign answer is no acceptance.
    if (cam->SendAndWait(0, request.get(), response.get()) && response->GetCommand() == kCamCaMenuEntryPointResponse &&
        response->GetLength() > kStatusByte && response->GetAnswer() == 0) {
      // Nothing is drawn yet: the card's menus arrive later as messages to OnCamMessage.
      if (pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
      return;
    }
  }
  // Reached without a card, after a failed exchange and after a refusal alike. The flag is set
  // before the pop so that it already holds when the screen exits.
  SetClearOnExit(0);
  NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
  if (navigation) navigation->PopEntry(1);
}

void DynamicCamMenusContext::Exit(ContextArgs* args) {
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (cam) {
    // Sent on every exit with a card present, even when the card had refused the entry.
    ref<CaMenuClosed> notice = new (Pool()) CaMenuClosed();
    cam->SendMessage(0, notice.get());
  }
  SetupBaseContext::Exit(args);
}

int32_t DynamicCamMenusContext::OnCamMessage(CamMsg* message) {
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  // Without a card no reply could be sent, so the message is left unconsumed and the base is not
  // asked either.
  if (!cam || !message) return 0;
  const uint16_t command = message->GetCommand();
  switch (command) {
    case kCamCaDisplayMenu:
    case kCamDisplayCaDialogBox:
    case kCamDisplayCaTextEntry: {
      // A request that comes while a dialog is open is dropped: the open
      // dialog still answers under its own cookie.
      if (fDialogM) return 1;
      // Bytes that GetRecord does not write then read as zero, and not as text or counts from the
      // previous request.
      memset(payloadM, 0, sizeof payloadM);
      if (command == kCamCaDisplayMenu) {
        static_cast<CaDisplayMenu*>(message)->GetRecord(payloadM);
      } else if (command == kCamDisplayCaDialogBox) {
        static_cast<DisplayCaDialogBox*>(message)->GetRecord(payloadM);
      } else {
        static_cast<DisplayCaTextEntry*>(message)->GetRecord(payloadM);
      }
      // Stored before the dialog runs, because Reply stamps this cookie on the acknowledgement and
      // on the final answer.
      nCookieM = message->GetCookie();
      nCommandM = command;
      if (command == kCamCaDisplayMenu) RunMenu();
      if (command == kCamDisplayCaDialogBox) RunDialogBox();
      if (command == kCamDisplayCaTextEntry) RunTextEntry();
      if (pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
      return 1;
    }
    case kCamCaPlainMessage: {
      // Leaves the screen without looking at fDialogM, unlike the requests above.
      NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
      if (navigation) navigation->PopEntry(1);
      return 1;
    }
    default:
      return SetupBaseContext::OnCamMessage(message);
  }
}

void DynamicCamMenusContext::Reply(CamMsg* message) {
  // The card is fetched again for each reply, as it may have gone while the dialog was open; the
  // answer is then dropped.
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (!cam) return;
  message->SetCookie(nCookieM);
  cam->SendMessage(0, message);
}

void DynamicCamMenusContext::RunMenu() {
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return;
  const int32_t n = Clamp(payloadM[1], kMaxMenuItems);
  ref<ZelString> title = CardText(Pool(), payloadM + 2, 31);
  ref<ZelString> empty = new (Pool()) ZelString("");
  dialogs->PrepareDialog(title.get(), empty.get(), n);
  for (int32_t i = 0; i < n; i++) {
    // Items are 120 bytes apart. For i = 1 the label takes bytes 158 to 198 and the description
    // 199 to 275; the next label starts at 278.
    ref<ZelString> label = CardText(Pool(), payloadM + 38 + 120 * i, 41);
    ref<ZelString> about = CardText(Pool(), payloadM + 79 + 120 * i, 77);
    dialogs->AddMenuItem(label.get(), -1, about.get());
  }
  dialogs->SetInitialSelection(0);
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (!cam) return;
  // Acknowledged before RunDialog, which returns only once the dialog is over; the card would
  // otherwise wait for its response all that time.
  ref<CaDisplayMenuResponse> ack = new (Pool()) CaDisplayMenuResponse(0);
  Reply(ack.get());
  fDialogM = 1;
  const int32_t result = dialogs->RunDialog(DialogSeconds(), 1, kMenuOptions, nullptr);
  // Cleared before the answer goes out, so that a follow-up request from the card is not dropped
  // as coming during a dialog.
  fDialogM = 0;
  // Only the low byte of the result is sent: a result of -1 would go out as 255.
  ref<CaSelectionDone> done = new (Pool()) CaSelectionDone(static_cast<uint8_t>(result));
  Reply(done.get());
}

void DynamicCamMenusContext::RunDialogBox() {
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return;
  const int32_t n = Clamp(payloadM[1], kMaxChoices);
  ref<ZelString> title = CardText(Pool(), payloadM + 30, 31);
  ref<ZelString> text = CardText(Pool(), payloadM + 63, 341);
  dialogs->PrepareDialog(title.get(), text.get(), n);
  for (int32_t i = 0; i < n; i++) {
    // Labels are 7 bytes each, at most 6 characters. Four of them fill bytes 2 to 29, right up to
    // the title at 30, so kMaxChoices cannot exceed 4 without reading title bytes as a label.
    ref<ZelString> label = CardText(Pool(), payloadM + 2 + 7 * i, 7);
    dialogs->AddMenuItem(label.get(), -1);
  }
  dialogs->SetInitialSelection(0);
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (!cam) return;
  ref<DisplayCaDialogBoxResponse> ack = new (Pool()) DisplayCaDialogBoxResponse(0);
  Reply(ack.get());
  fDialogM = 1;
  const int32_t result = dialogs->RunDialog(DialogSeconds(), 1, 0, nullptr);
  fDialogM = 0;
  ref<CaDialogDone> done = new (Pool()) CaDialogDone(static_cast<uint8_t>(result));
  Reply(done.get());
}

void DynamicCamMenusContext::RunTextEntry() {
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return;
  const int32_t n = Clamp(payloadM[1], kMaxDigits);
  // The three fields lie end to end: label in bytes 3 to 13, title in 14 to 44, text in 45 to 85.
  ref<ZelString> title = CardText(Pool(), payloadM + 14, 31);
  ref<ZelString> text = CardText(Pool(), payloadM + 45, 41);
  ref<ZelString> label = CardText(Pool(), payloadM + 3, 11);
  const TextStyle titleStyle{Rect(160, 38, 613, 98), kTextFontFranklin, 48, 0, 0, kTextAlignCenter, kTextVAlignTop,
                             nullptr};
  const TextStyle textStyle{Rect(75, 150, 600, 350), kTextFontFranklin, 24, 1, 0, kTextAlignLeft, kTextVAlignTop,
                            nullptr};
  dialogs->InitDialog(&titleStyle, nullptr, &textStyle, nullptr, n, nullptr, DialogControl::kKindLabelledCode, 0, 1,
                      nullptr);
  if (DialogControl* dialog = dialogs->GetDialog()) {
    dialog->SetHeaderText(title.get());
    dialog->SetDescriptionText(text.get());
    dialog->SetEntryLabel(label.get());
  }
  // Cancelled or timed out: no number (the dialog's own default would read
  // as a typed zero).
  dialogs->SetDefaultResult(-1);
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (!cam) return;
  ref<DisplayCaTextEntryResponse> ack = new (Pool()) DisplayCaTextEntryResponse(0);
  Reply(ack.get());
  fDialogM = 1;
  const int32_t result = dialogs->RunDialog(DialogSeconds(), 1, 0, nullptr);
  fDialogM = 0;
  char entered[16] = "";
  // The number has lost its leading zeros, and the precision puts them back: with n = 4, a result
  // of 42 is sent as "0042". A negative result leaves the text empty, and the card still gets its
  // answer.
  if (result >= 0) snprintf(entered, sizeof entered, "%.*d", n, result);
  ref<CaTextEntryDone> done = new (Pool()) CaTextEntryDone();
  done->SetEnteredText(entered);
  Reply(done.get());
}

// Ignores its arguments and draws no content of its own: both regions are filled with 0, which
// leaves the picture to the dialogs.
void DynamicCamMenusContext::DisplayEverything(int32_t, int32_t, int32_t) {
  if (VxOsdRegion* region = GetBackgroundRegion()) region->GetOsdRegion()->FillClip(0);
  if (VxOsdRegion* region = GetMainRegion()) region->GetOsdRegion()->FillClip(0);
  if (drawingM) drawingM->Update();
}
