// The satellite service's mail, read from and kept on the access card.
#include "ui/satellite/setupstelvixemail.h"

#include <cstring>
#include <string>

#include "graphics/osdregion.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zelthread.h"
#include "satellite/card/cam.h"
#include "satellite/card/camemail.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsgemail.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/textcontrol.h"
#include "ui/satellite/formatservicetext.h"

namespace {

// Lists the mail held on the access card, opens a message in a dialog, and keeps its read and
// deleted state in step with the card. Enter empties messagesM and sends OpenEmail; the messages
// come back through OnCamMessage, which fills messagesM and rebuilds the rows. Until that answer
// sets fCardAnsweredM, UpdateData and OnSelect do nothing. Each message row carries its record as
// item data, which OnSelect uses to reach the message, and Exit sends CloseEmail. The
// text-breaking and dialog functions serve ShowMessage.
constexpr int32_t kRowTextSize = 22;
// One byte more than the longest text, for the terminating zero.
constexpr int32_t kCleanBytes = kEmailMaxText + 1;
constexpr RmId kMailTitle = 0x100211;
constexpr RmId kNoMail = 0x200BC;
constexpr RmId kDialogTitle = 0x200BA;
// The order matters: the dialog answers with an index into this array, and OnSelect deletes on 1.
constexpr RmId kDialogChoices[2] = {0x200B7, 0x200B8};
constexpr int32_t kDialogTextWidth = 510;

Rect XYWH(int32_t x, int32_t y, int32_t w, int32_t h) {
  Rect r;
  r.SetXYWH(x, y, w, h);
  return r;
}

}  // namespace

// Fills each line greedily, word by word, and starts a new one when the next word no longer fits.
// A null text gives an empty string.
std::string BreakTextToWidth(VxOsdRegion* region, const char* text, int32_t width) {
  std::string out;
  if (!text) return out;
  OsdRegion* osd = region ? region->GetOsdRegion() : nullptr;
  auto fits = [&](const std::string& line) {
    if (!osd) return line.size() <= 60;  // without a font: a fixed width
    ref<ZelString> s = new (ZelThread::CurrentPool()) ZelString(line.c_str());
    return osd->GetTextWidth(s.get()) <= width;
  };
  std::string line;
  const std::string all(text);
  size_t i = 0;
  // Runs one step past the last character so that the final line is written out too; only a real
  // line break adds "\n" there, so the result gains no extra one at its end.
  while (i <= all.size()) {
    if (i == all.size() || all[i] == '\n') {
      out += line;
      if (i < all.size()) out += "\n";
      line.clear();
      i++;
      continue;
    }
    // The next word, with the space or hyphen that ends it.
    size_t end = i;
    while (end < all.size() && all[end] != ' ' && all[end] != '-' && all[end] != '\n') end++;
    // Takes the space or hyphen into the word. This also guarantees progress: at a space, end
    // equals i, and without this step the loop would never move on.
    if (end < all.size() && all[end] != '\n') end++;
    const std::string word = all.substr(i, end - i);
    // The line is measured with the word's trailing space. Without a font, 58 characters plus a
    // 5-character word make 63, over 60, so the line breaks before the word. The test for an empty
    // line avoids writing a blank line ahead of a word that is too wide by itself; such a word
    // stays whole.
    if (!line.empty() && !fits(line + word)) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
      line.clear();
    }
    line += word;
    i = end;
  }
  return out;
}

int32_t RunSatelliteMessageDialog(DialogManager* dialogs, const Rect& titleRect, ZelString* title,
                                  const std::string& body, const RmId* choices, int32_t count) {
  // Answers 0, the same as the default result set below, so a caller that acts on 1 does nothing
  // when no dialog can run.
  if (!dialogs) return 0;
  TextStyle head{titleRect, kTextFontFranklin, 48, 0, 0, kTextAlignCenter, kTextVAlignBottom, nullptr};
  TextStyle text{Rect(), kTextFontFranklin, 20, 0, 7, kTextAlignLeft, 0, nullptr};
  dialogs->InitDialog(&head, nullptr, &text, nullptr, count, nullptr, 0, 0, 0, nullptr);
  if (DialogControl* dialog = dialogs->GetDialog()) {
    dialog->SetHeaderText(title);
    ref<ZelString> bodyText = new (ZelThread::CurrentPool()) ZelString(body.c_str());
    dialog->SetDescriptionText(bodyText.get());
  }
  for (int32_t i = 0; i < count; i++) {
    ref<ZelString> choice = RmGetString(choices[i]);
    dialogs->AddMenuItem(choice.get(), -1);
  }
  dialogs->SetDefaultResult(0);
  return dialogs->RunDialog(RmGetInteger(0x18004F), 1, 0, nullptr);
}

SetupStelvixEmailContext::SetupStelvixEmailContext(const ContextRow* row)
    : SetupBaseContext(row), messagesM(nullptr, kOwnerZel), fCardAnsweredM(0) {}

SetupStelvixEmailContext::~SetupStelvixEmailContext() = default;

ZelStatus SetupStelvixEmailContext::Initialize() {
  // The constructor gave the array no pool, so it gets the context's pool here, before anything
  // can be appended.
  messagesM.Init(Pool(), kOwnerZel);
  if (ZelStatus status = SetUp(nullptr)) return status;
  CreateMenu(MenuListRect, 24, 13, 8, 0);
  return 0;
}

EmailMessage_t* SetupStelvixEmailContext::GetMessage(int32_t i) const {
  if (i < 0 || i >= messagesM.Count()) return nullptr;
  return static_cast<EmailMessage_t*>(messagesM.Get(i).get());
}

void SetupStelvixEmailContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  SetupBaseContext::Enter(args, previousId, previous);
  // Reset before OpenEmail is sent, so that an answer from an earlier visit does not count for
  // this one.
  fCardAnsweredM = 0;
  PlayLeadIn(args);
  if (pTextCtrlM) {
    ref<ZelString> title = RmGetString(kMailTitle);
    pTextCtrlM->SetText(title.get());
    pTextCtrlM->SetRect(XYWH(120, 0, 600, 60));
  }
  // TakeEmailAvailable only appends, so messages left from the last visit would otherwise be
  // listed twice.
  if (messagesM.Count() > 0) messagesM.Remove(0, messagesM.Count());
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (cam) {
    ref<OpenEmail> open = new (Pool()) OpenEmail();
    cam->SendMessage(0, open.get());
  }
  DisplayEverything(1, 0, 1);
}

void SetupStelvixEmailContext::Exit(ContextArgs* args) {
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (cam) {
    ref<CloseEmail> close = new (Pool()) CloseEmail();
    cam->SendMessage(0, close.get());
  }
  if (pListCtrlM) pListCtrlM->RemoveAll();
  FillSegmentList(args);
  if (pMarkListM) pMarkListM->RemoveAll();
  SetupBaseContext::Exit(args);
}

void SetupStelvixEmailContext::TakeEmailAvailable(EmailAvailable* message) {
  // Set even for a null message: the card has answered, and UpdateData may then show the row
  // saying there is no mail.
  fCardAnsweredM = 1;
  if (!message) return;
  const int32_t count = message->GetMessageCount();
  for (int32_t i = 0; i < count; i++) {
    ref<EmailMessage_t> record = new (Pool()) EmailMessage_t();
    // A record that does not fit ends the list; the ones read so far stay.
    if (message->GetNextEmail(record.get()) != 0) break;
    char cleaned[kCleanBytes];
    // The text is formatted into a separate buffer and then copied back over the record, so
    // formatting never writes into the text it is reading.
    const int32_t length = FormatServiceText(record->textM, record->totalLengthM, cleaned, kCleanBytes, kEmailMaxText,
                                             -1, 1, 0);
    memcpy(record->textM, cleaned, sizeof cleaned);
    // Ends the text at the last byte whatever the formatter returned, because UpdateData and
    // ShowMessage read it as a C string.
    record->textM[kEmailMaxText] = '\0';
    record->totalLengthM = length > kMaxCleaned ? kEmailMaxText : length;
    messagesM.Append(record.get());
  }
}

void SetupStelvixEmailContext::UpdateData() {
  if (!fCardAnsweredM || !pListCtrlM) return;
  ListBehavior* behavior = pListCtrlM->GetBehavior();
  auto* scroll = dynamic_cast<ScrollListBehavior*>(behavior);
  if (scroll) scroll->SetArrows(1, 1, 1, 1);
  // Read before the rows are removed, so that the selection can be restored once the list is
  // rebuilt.
  const int32_t remembered = pListCtrlM->GetSelection();
  pListCtrlM->RemoveAll();
  if (pMarkListM) pMarkListM->RemoveAll();
  int32_t unread = 0;
  for (int32_t i = 0; i < messagesM.Count(); i++) {
    EmailMessage_t* message = GetMessage(i);
    std::string text(message->textM);
    const size_t brk = text.find('\n');
    std::string row = text.substr(0, brk);
    // A row shows the first line only, with dots when text follows the break: "Hello\nBye" becomes
    // "Hello...", while "Hello\n" stays "Hello".
    if (brk != std::string::npos && brk + 1 < text.size()) row += "...";
    ref<ZelString> rowText = new (Pool()) ZelString(row.c_str());
    pListCtrlM->AddTextItem(rowText.get(), message, -1, kRowTextSize, 0, 0, 0);
    // Each message adds exactly one item here, a check mark if read and a blank text if not, so
    // that mark i belongs to row i.
    if (pMarkListM) {
      if (message->statusM)
        pMarkListM->AddImageItem(kCheckMarkImage);
      else
        pMarkListM->AddTextItemCStr("", nullptr, -1, kRowTextSize);
    }
    if (!message->statusM) unread++;
  }
  // Also true for an empty list, so the card's new-mail state is cleared both when everything has
  // been read and when nothing is left.
  if (unread == 0) {
    ref<Cam> cam;
    GetCamGlobalsCam(&cam);
    if (cam) cam->SetNewEmail(false);
  }
  // The placeholder row has no record behind it, so OnSelect answers it with a bonk. It also keeps
  // the row count at 1 or more, which the clamping below relies on.
  if (messagesM.Count() == 0) {
    ref<ZelString> none = RmGetString(kNoMail);
    pListCtrlM->AddTextItem(none.get(), nullptr, -1, kRowTextSize, 0, 0, 0);
    if (scroll) scroll->SetArrows(0, 0, 1, 0);
  }
  const int32_t rows = pListCtrlM->GetItemCount();
  behavior->SetItemCount(rows);
  if (pMarkListM) pMarkListM->GetBehavior()->SetItemCount(pMarkListM->GetItemCount());
  // Deleting the last of five messages leaves remembered at 4 with 4 rows, so row 3 is selected;
  // no earlier selection (-1) becomes row 0.
  const int32_t selected = remembered < 0 ? 0 : (remembered >= rows ? rows - 1 : remembered);
  behavior->SetSelection(selected);
  if (scroll) scroll->EnsureVisible(selected);
}

void SetupStelvixEmailContext::DisplayEverything(int32_t redraw, int32_t, int32_t slideIn) {
  VxOsdRegion* main = GetMainRegion();
  if (redraw && main) main->GetOsdRegion()->FillClip(0);
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (slideIn) SlideIn(0);
  if (main) {
    if (pMarkListM) pMarkListM->Draw();
    if (pListCtrlM) pListCtrlM->Draw();
  }
  DrawSetupProgress(0);
  if (drawingM) drawingM->Update();
}

void SetupStelvixEmailContext::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  SetupBaseContext::OnLeftRight(0);
}

int32_t SetupStelvixEmailContext::ShowMessage(EmailMessage_t* message) {
  VxOsdRegion* main = GetMainRegion();
  // BreakTextToWidth measures in the region's current font, so this must come first and match the
  // font and size of the dialog's body text, or lines would break at the wrong width.
  if (main && main->GetOsdRegion()) main->GetOsdRegion()->SetFont(kTextFontFranklin, 20, 0, 0, 0);
  const std::string body = BreakTextToWidth(main, message->textM, kDialogTextWidth);
  ref<ZelString> title = RmGetString(kDialogTitle);
  return RunSatelliteMessageDialog(pDialogsM, Rect(60, 0, 660, 115), title.get(), body, kDialogChoices, 2);
}

void SetupStelvixEmailContext::OnSelect() {
  if (!fCardAnsweredM) return;
  const int32_t row = pListCtrlM ? pListCtrlM->GetSelection() : -1;
  // Holding the record in a ref keeps it alive through the dialog and through its removal from
  // messagesM.
  ref<ZelCore> data = pListCtrlM && row >= 0 && row < pListCtrlM->GetItemCount() ? pListCtrlM->GetItemData(row)
                                                                                  : nullptr;
  auto* message = dynamic_cast<EmailMessage_t*>(data.get());
  if (messagesM.Count() == 0 || !message) return PlayBonk();
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (cam) {
    ref<EmailMsgRead> read = new (Pool()) EmailMsgRead(message->emailIdM);
    ref<EmailMsgReadResponse> answer = new (Pool()) EmailMsgReadResponse();
    // The record is marked read only when the card confirms with status 0. The dialog opens either
    // way, and a message the card did not confirm stays unread in the list.
    if (cam->SendAndWait(0, read.get(), answer.get()) && answer->GetStatus() == 0) message->statusM = 1;
  }
  // Deletion needs both choice 1 and a card; the record leaves messagesM only after the card
  // reports success, so the list does not lose a message the card still has.
  if (ShowMessage(message) == 1 && cam) {
    ref<DeleteEmail> remove = new (Pool()) DeleteEmail(message->emailIdM);
    ref<DeleteEmailResponse> answer = new (Pool()) DeleteEmailResponse();
    if (cam->SendAndWait(0, remove.get(), answer.get()) && answer->GetStatus() == 0)
      messagesM.RemoveValue(message);
  }
  // Rebuilds the rows after either outcome, since the check mark, the unread count or the number
  // of rows may have changed.
  UpdateData();
  DisplayEverything(1, 0, 0);
}

int32_t SetupStelvixEmailContext::OnCamMessage(CamMsg* message) {
  int32_t handled = 0;
  if (message && message->GetCommand() == kCamEmailAvailable) {
    // A message with this command but another type casts to null and is taken as an answer without
    // mail.
    TakeEmailAvailable(dynamic_cast<EmailAvailable*>(message));
    UpdateData();
    DisplayEverything(0, 0, 0);
    handled = 1;
  }
  // The base call stands first so that it runs for every message; with handled in front, the short
  // circuit would skip it for mail.
  return SetupBaseContext::OnCamMessage(message) || handled;
}

ZelStatus MakeSetupStelvixEmailContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SetupStelvixEmailContext(row);
  return 0;
}
