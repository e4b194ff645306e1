// The pay-per-view purchases screen.
#include "ui/satellite/purchasescontext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "graphics/osdregion.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "satellite/card/cam.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsg.h"
#include "satellite/card/cammsgppv.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/satellite/formatservicetext.h"
#include "ui/satellite/ppvutil.h"
#include "ui/satellite/satellitelayouts.h"
#include "video/videomanager.h"

namespace {

// Asks the access card for its purchases, lists them in three parallel columns and lets the viewer
// cancel one. UpdateData sends the request, turns each record into a holder through BuildHolder,
// sorts the holders and fills the columns, so row i on screen is holdersM[i]. OnSelect hands the
// selected holder to ShowPurchase, which asks twice, cancels with the cookie of the last listing
// and has RemoveRecordings stop or delete the showing's recordings; then the list is fetched
// again. nPurchasesM, not the list's item count, tells real purchases from the placeholder row of
// an empty list. Initialize must have built the controls before there is anything to draw.
constexpr RmId kRmTitle = 0x20126;
constexpr RmId kRmHeader = 0x20127;
constexpr RmId kRmDetailTitle = 0x20128;
constexpr RmId kRmNotAuthorized = 0x2012A;
constexpr RmId kRmRecordFull = 0x1B001F;
constexpr RmId kRmNoPurchases = 0x2012D;
constexpr RmId kRmEmptyRow = 0x2012E;
constexpr RmId kRmOfferTitle = 0x20124;
constexpr RmId kRmOk = 0x2003B;
constexpr RmId kRmCancelChoice = 0x20130;
constexpr RmId kRmKeepChoice = 0x20137;
constexpr RmId kRmConfirmTitle = 0x20131;
constexpr RmId kRmConfirmText = 0x20132;
constexpr RmId kRmConfirmNo = 0x20134;
constexpr RmId kRmConfirmYes = 0x20133;
constexpr RmId kRmCancelFailed = 0x20135;
constexpr RmId kRmCancelled = 0x20136;
constexpr RmId kRmCancelledText = 0x1B0029;
constexpr RmId kRmStopped1 = 0x110077;
constexpr RmId kRmStopped2 = 0x110078;
constexpr RmId kRmNotRunning = 0x110046;

constexpr int32_t kRowTextSize = 22;
constexpr int32_t kVisibleRows = 6;
constexpr int32_t kDialogOptions = 0x41;
// Purchase records follow a 14-byte head in the answer; UpdateData divides what lies beyond it by
// the record size.
constexpr uint32_t kRecordsAt = 14;
// An answer must be longer than this offset, at least 13 bytes, before its status is read.
constexpr uint32_t kStatusByte = 12;
// Marks an absent date, time or channel in a record.
constexpr uint16_t kNoValue = 0xFFFF;
constexpr uint16_t kEvtDataChanged = 23;
constexpr int32_t kDeleteReasonPpvCancelled = 24;
constexpr int32_t kCardInserted = 0x080E;

// Reads the high byte first: the bytes 0x01 0x2C give 300.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

std::string Utf8(const ref<ZelString>& s) { return s ? s->Utf8() : ""; }

ref<ZelString> Text(ZelMempool* pool, const std::string& s) { return new (pool) ZelString(s.c_str()); }

// A missing resource becomes an empty string, so callers can use the result without a null check.
ref<ZelString> Res(ZelMempool* pool, RmId id) {
  ref<ZelString> s = RmGetString(id);
  return s ? s : Text(pool, "");
}

// The record's title as the card gave it, or the default.
ref<ZelString> OfferTitle(ZelMempool* pool, const uint8_t* record) {
  // The title field may fill all its bytes without a terminator, so the copy is one byte longer
  // and is ended by hand before strcmp and strlen see it.
  char raw[kPpvTextBytes + 1];
  memcpy(raw, record + kPpvTitle, kPpvTextBytes);
  raw[kPpvTextBytes] = 0;
  // Both an empty title and the single character 0 count as no title.
  if (raw[0] == 0 || strcmp(raw, "0") == 0) return Res(pool, kRmOfferTitle);
  // Room for the 42 characters passed as the limit below, plus the terminator.
  char out[43];
  out[0] = 0;
  FormatServiceText(raw, static_cast<int32_t>(strlen(raw)), out, sizeof out, 42, -1, 0, 0);
  return Text(pool, out);
}

}  // namespace

PurchasesContext::PurchasesContext(const ContextRow* row)
    : VxContext(row), nCookieM(0), nPurchasesM(0), fEnteredM(0) {}

PurchasesContext::~PurchasesContext() = default;

ZelStatus MakePurchasesContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) PurchasesContext(row);
  return 0;
}

// Prefers the context manager's navigation; the member serves only when there is no manager. The
// result can be null, so OnLeftRight checks it.
NavigationMgr* PurchasesContext::Navigation() const {
  return pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
}

ZelStatus PurchasesContext::Initialize() {
  if (ZelStatus status = VxContext::Initialize()) return status;
  nPurchasesM = 0;
  VxOsdRegion* region = GetMainRegion();
  // Without a main region this still succeeds, but no control is made. That is why the other
  // methods test pBehaviorM and the text controls before using them.
  if (!region) return 0;
  ref<ZelString> title = RmGetString(kRmTitle);
  pTextCtrlM = new (Pool()) TextControl(ScreenTitleRect, TitleRegion(), title.get(), kTextFontFranklin, 48);
  pTitleListCtrlM = new (Pool()) ListControl(region, PurchasesColumn1Layout);
  pTimeListCtrlM = new (Pool()) ListControl(region, PurchasesColumn2Layout);
  pLabelListCtrlM = new (Pool()) ListControl(region, PurchasesColumn3Layout);
  ref<ZelString> header = RmGetString(kRmHeader);
  // One control with two uses: it shows the column header over a filled list, and UpdateData puts
  // the card's refusal or the no-purchases text here otherwise.
  pStatusCtrlM = new (Pool()) TextControl(region, PurchasesHeaderStyle, header.get());
  pArrowCtrlM = new (Pool()) ArrowControl(MenuSelectorRect, region, 1, 1);
  pBehaviorM = new (Pool()) ScrollListBehavior(0, kVisibleRows, 0);
  // All three columns join one behavior and so share one selection; each must therefore hold the
  // same row order.
  pBehaviorM->AddRow(pTitleListCtrlM.get());
  pBehaviorM->AddRow(pTimeListCtrlM.get());
  pBehaviorM->AddRow(pLabelListCtrlM.get());
  pBehaviorM->SetControls(this, pArrowCtrlM.get(), GetDrawingScreen());
  listBehaviorM = pBehaviorM.get();
  return 0;
}

void PurchasesContext::Enter(ContextArgs* args, int32_t, BaseContext*) {
  PlayLeadIn(args);
  // Shown before UpdateData, which can hold this thread while the card answers.
  if (pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
  UpdateData();
  if (pBehaviorM) pBehaviorM->UpdateArrowStates(0);
  DisplayEverything(1, 0, 1);
  fEnteredM = 1;
}

void PurchasesContext::Exit(ContextArgs* args) {
  if (pBehaviorM) pBehaviorM->DrawArrows();
  if (VxOsdRegion* region = GetMainRegion()) region->SlideHorizontal(MainRegionRect.left, 640);
  holdersM.clear();
  VxContext::Exit(args);
}

const ZelString* PurchasesContext::GetStatusText() const {
  return pStatusCtrlM ? pStatusCtrlM->GetText() : nullptr;
}

// Any index other than 0 or 1 gives the third column.
ListControl* PurchasesContext::GetColumn(int32_t i) const {
  return i == 0 ? pTitleListCtrlM.get() : i == 1 ? pTimeListCtrlM.get() : pLabelListCtrlM.get();
}

int32_t PurchasesContext::GetSelection() const { return pBehaviorM ? pBehaviorM->GetSelection() : -1; }

void PurchasesContext::OnUpDown(int32_t down) {
  // The placeholder row of an empty list counts as one item, so it bonks here just like a single
  // purchase.
  if (!pBehaviorM || pBehaviorM->GetItemCount() <= 1) return PlayBonk();
  pBehaviorM->MoveLine(down);
}

// Right acts as select, but bonks on an empty list; left leaves the screen. OnSelect calls this
// with 0 on an empty list to leave the same way.
void PurchasesContext::OnLeftRight(int32_t right) {
  if (right) {
    if (nPurchasesM == 0) return PlayBonk();
    return OnSelect();
  }
  if (pBehaviorM) pBehaviorM->DrawArrows();
  if (NavigationMgr* navigation = Navigation()) return navigation->PopEntry(1);
  PlayBonk();
}

// A newly inserted card may hold other purchases, so the selection goes back to the top and the
// list is read again.
int32_t PurchasesContext::OnCamMessage(CamMsg* message) {
  int32_t handled = 0;
  if (message && message->GetCommand() == kCardInserted && pBehaviorM) {
    pBehaviorM->SetTopIndex(0);
    pBehaviorM->SetSelection(0);
    UpdateData();
    DisplayEverything(1, 0, 0);
    handled = 1;
  }
  // The base class stands first in the expression so that it gets the message even when it was
  // handled here.
  return VxContext::OnCamMessage(message) || handled;
}

// Turns one raw card record into display texts plus the values needed later to cancel it. Every
// text except detail is set to at least an empty string.
void PurchasesContext::BuildHolder(const uint8_t* record, DbChannelList* channels, PPVHolder* out) {
  ZelMempool* pool = Pool();
  out->title = OfferTitle(pool, record);
  const uint16_t monthDay = Be16(record + kPpvStartMonthDay);
  const uint16_t hourMinute = Be16(record + kPpvStartHourMinute);
  int32_t undated = 0;
  // Only when both fields are 0xFFFF is the record without a date.
  if (monthDay == kNoValue && hourMinute == kNoValue) {
    out->date = Text(pool, "");
    out->time = Text(pool, "");
    out->start.Clear();
    undated = 1;
  } else {
    // The holder keeps GMT, which sorting and the search for the showing rely on; only the copy
    // used for the texts is turned into local time.
    out->start = PPVUtil::GetRecordStart(monthDay, hourMinute);
    UiTime local = out->start;
    local.ToLocal();
    FormatDateNumeric(&out->date, local, pool, true, false, false);
    FormatTimeOfDay(&out->time, local, pool, UiTwentyFourHourClock(), false, 0, false, false);
  }
  const uint16_t channel = Be16(record + kPpvChannel);
  if (channel != 0 && channel != kNoValue) {
    // The lookup leaves this untouched when it finds nothing, so it starts as the null id and is
    // tested below.
    DbObjId station = DbNullObjId;
    ZelStatus found = kPpvNoChannel;
    if (channels) found = DbRetryJob(pool, [&] { return PPVUtil::FindChannelByPipNumber(channel, channels, &station); });
    ref<ZelString> name;
    if (found == kZelOk && station.idFile != 0)
      DbRetryJob(pool, [&] { return GetStationName(pool, station, &name); });
    // The station is stored only together with its name. If either lookup fails, the row shows the
    // bare number, such as 501.
    if (name) {
      out->station = station;
      out->channel = name;
    } else {
      out->channel = Text(pool, std::to_string(channel));
    }
    // A channel is enough to make the cost count, even without a date. Only a record with neither
    // gets -1 as its cost.
    undated = 0;
  } else {
    out->channel = Text(pool, "");
  }
  // The cost is a signed 16-bit number of cents: 0x018F is 399, and 0xFFFF becomes -1, the same
  // value an undated record gets.
  PPVUtil::FormatCost(&out->cost, pool, undated ? -1 : static_cast<int16_t>(Be16(record + kPpvCost)));
  // Purchase id and slot go back to the card unchanged when the purchase is cancelled.
  out->purchaseId = Be16(record + 100);
  out->slot = record[104];
  out->caStatus = record[105];
  ref<ZelString> status, detail;
  PPVUtil::GetPurchaseStatusTexts(pool, out->caStatus, out->start, &status, &detail, &out->fCancellable);
  out->status = status ? status : Text(pool, "");
  out->detail = detail;
}

// Rebuilds holders and columns from a fresh card answer. With no card, no answer or an answer of
// the wrong kind, the screen ends up with the no-purchases text.
void PurchasesContext::UpdateData() {
  ZelMempool* pool = Pool();
  ref<DbChannelList> channels;
  // The outcome is not checked: with a null list BuildHolder shows channel numbers instead of
  // names.
  DbRetryJob(pool, [&] { return DbGetChannelList(&channels); });
  ref<RetrievePurchases> request = new (pool) RetrievePurchases(255);
  ref<RetrievePurchasesResponse> response = new (pool) RetrievePurchasesResponse();
  nPurchasesM = 0;
  RmId message = 0;
  int32_t listed = 0;
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  // Blocks the event thread for up to the card's time-out.
  if (cam && cam->SendAndWait(0, request.get(), response.get()) &&
      response->GetCommand() == kCamRetrievePurchasesResponse && response->GetLength() > kStatusByte) {
    // Old holders go only once a valid answer is in. If none comes they stay, but nPurchasesM is
    // already 0, so OnSelect leaves the screen before reading them.
    holdersM.clear();
    switch (response->GetStatus()) {
      case 0: listed = 1; break;
      case 1: message = kRmNotAuthorized; break;
      case 2: message = kRmRecordFull; break;
      case 3: message = kRmNoPurchases; break;
      // An unknown status leaves message at 0, which later selects the no-purchases text.
      default: break;
    }
  }
  if (listed) {
    // CancelPurchase needs the cookie of the listing that the slot and id came from, so it is
    // renewed with each list.
    nCookieM = response->GetCookie();
    // The count byte may claim more records than the answer holds.
    uint32_t length = response->GetLength();
    // The stated length can exceed what was received; reading stops at the buffer's end.
    if (length > response->BufferSize()) length = response->BufferSize();
    // Counts whole records only. Testing the length first keeps the unsigned subtraction from
    // wrapping, for instance at 13 - 14. If the answer claims 5 records but has room for 2, then 2
    // are read.
    const uint32_t held = length > kRecordsAt ? (length - kRecordsAt) / kPurchaseRecordBytes : 0;
    const uint32_t count = std::min<uint32_t>(response->GetRecordCount(), held);
    nPurchasesM = static_cast<uint8_t>(count);
    for (uint32_t i = 0; i < count; i++) {
      uint8_t record[kPurchaseRecordBytes];
      response->GetPurchase(i, record);
      PPVHolder holder;
      BuildHolder(record, channels.get(), &holder);
      holdersM.push_back(holder);
    }
  }
  // Without a region there are no columns to fill, though the holders above are still built.
  if (!pBehaviorM) return;
  pBehaviorM->SetItemCount(nPurchasesM);
  for (ListControl* column : {pTitleListCtrlM.get(), pTimeListCtrlM.get(), pLabelListCtrlM.get()}) column->RemoveAll();
  if (listed && nPurchasesM > 0) {
    pBehaviorM->SetArrows(1, 1, 1, 1);
    ref<ZelString> header = RmGetString(kRmHeader);
    // Puts the header back, since an earlier empty list may have replaced it with a message.
    pStatusCtrlM->SetText(header.get());
    // Latest first; undated purchases (start zero) come last.
    std::stable_sort(holdersM.begin(), holdersM.end(),
                     [](const PPVHolder& a, const PPVHolder& b) { return UiTime::Less(b.start, a.start); });
    // Rows are added in sorted holder order, because OnSelect uses the selected row directly as an
    // index into holdersM.
    for (const PPVHolder& holder : holdersM) {
      pTitleListCtrlM->AddTextItem(holder.title.get(), nullptr, -1, kRowTextSize, 0, 0, 0);
      std::string when;
      // A row is added even when the date or time is missing, with empty text, so the columns stay
      // aligned.
      if (!Utf8(holder.date).empty() && !Utf8(holder.time).empty()) when = Utf8(holder.date) + ", " + Utf8(holder.time);
      pTimeListCtrlM->AddTextItemCStr(when.c_str(), nullptr, -1, kRowTextSize);
      pLabelListCtrlM->AddTextItem(holder.status.get(), nullptr, -1, kRowTextSize, 0, 0, 0);
    }
    // The list may have shrunk since the last reading: with selection 4 and 3 purchases left, the
    // selection becomes 2.
    if (pBehaviorM->GetSelection() >= nPurchasesM) pBehaviorM->SetSelection(nPurchasesM - 1);
    return;
  }
  // Also reached when the card accepted the request but no whole record came with it.
  ref<ZelString> status = RmGetString(message ? message : kRmNoPurchases);
  pStatusCtrlM->SetText(status.get());
  nPurchasesM = 0;
  // One item for the placeholder row, while nPurchasesM stays 0 so that the row can't be opened as
  // a purchase.
  pBehaviorM->SetItemCount(1);
  pBehaviorM->EnsureVisible(0);
  pBehaviorM->SetTopIndex(0);
  pBehaviorM->SetArrows(0, 0, 1, 0);
  ref<ZelString> empty = RmGetString(kRmEmptyRow);
  pTitleListCtrlM->AddTextItem(empty.get(), nullptr, -1, kRowTextSize, 0, 0, 0);
}

void PurchasesContext::OnSelect() {
  if (nPurchasesM == 0) return OnLeftRight(0);
  if (!pBehaviorM || pBehaviorM->GetItemCount() == 0) return PlayBonk();
  const int32_t i = pBehaviorM->GetSelection();
  if (i < 0 || i >= static_cast<int32_t>(holdersM.size())) return PlayBonk();
  // A copy, so the dialogs keep their data even if holdersM is rebuilt while they are open.
  const PPVHolder holder = holdersM[static_cast<size_t>(i)];
  ShowPurchase(holder);
  pBehaviorM->EnsureVisible(pBehaviorM->GetSelection());
  // ShowPurchase does not report whether it cancelled anything, so the list is read again in
  // either case.
  UpdateData();
  DisplayEverything(1, 0, 0);
}

// Shows the details and, for a cancellable purchase, asks twice before cancelling. Each early
// return leaves the purchase as it is.
void PurchasesContext::ShowPurchase(const PPVHolder& holder) {
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return;
  ZelMempool* pool = Pool();
  const int32_t seconds = RmGetInteger(kRmDialogSeconds);
  const std::string title = Utf8(holder.title), date = Utf8(holder.date), time = Utf8(holder.time),
                    channel = Utf8(holder.channel), cost = Utf8(holder.cost);
  char footnote[64];
  // Slots are counted from 0 in the record and from 1 on screen: slot 0 prints as 1.
  snprintf(footnote, sizeof footnote, "(official use only - slot: %d ID: %d)", holder.slot + 1, holder.purchaseId);
  const std::string text =
      title + "\n" + date + " " + time + "\n" + channel + "\nCost: " + cost + "\n\n" + Utf8(holder.detail);
  const TextStyle titleStyle{Rect(10, 15, 674, 87), kTextFontFranklin, 48, 0, 0, kTextAlignCenter,
                             kTextVAlignBottom, nullptr};
  const TextStyle textStyle{Rect(100, 130, 694, 350), kTextFontFranklin, 22, 1, 11, kTextAlignLeft, kTextVAlignTop,
                            nullptr};
  const TextStyle footStyle{Rect(1, 1, 2, 2), kTextFontFranklin, 18, 0, 4, kTextAlignCenter, kTextVAlignTop, nullptr};
  // Must match the number of menu items added below: two choices, or OK alone.
  const int32_t choices = holder.fCancellable ? 2 : 1;
  dialogs->InitDialog(&titleStyle, nullptr, &textStyle, &footStyle, choices, nullptr, DialogControl::kKindChoice, 1,
                      1, nullptr);
  if (DialogControl* dialog = dialogs->GetDialog()) {
    dialog->SetHeaderText(Res(pool, kRmDetailTitle).get());
    dialog->SetDescriptionText(Text(pool, text).get());
    dialog->SetFooterText(Text(pool, footnote).get());
  }
  if (!holder.fCancellable) {
    dialogs->AddMenuItem(Res(pool, kRmOk).get(), -1);
    dialogs->RunDialog(seconds, 1, kDialogOptions, nullptr);
    return;
  }
  // The order of adding fixes the results: 0 cancels, 1 keeps. Keeping is both the initial
  // selection and the default, so cancelling takes a deliberate move.
  dialogs->AddMenuItem(Res(pool, kRmCancelChoice).get(), -1);
  dialogs->AddMenuItem(Res(pool, kRmKeepChoice).get(), -1);
  dialogs->SetInitialSelection(1);
  dialogs->SetDefaultResult(1);
  if (dialogs->RunDialog(seconds, 1, kDialogOptions, nullptr) != 0) return;

  const std::string confirm =
      title + "\n" + date + " " + time + "\n" + channel + "\n\n" + Utf8(Res(pool, kRmConfirmText)) + "\nCost: " + cost;
  dialogs->PrepareDialog(Res(pool, kRmConfirmTitle).get(), Text(pool, confirm).get(), 2);
  // Here the order is reversed: 0 is no and 1 is yes. No is the default, and any result but 1
  // stops.
  dialogs->AddMenuItem(Res(pool, kRmConfirmNo).get(), -1);
  dialogs->AddMenuItem(Res(pool, kRmConfirmYes).get(), -1);
  dialogs->SetInitialSelection(0);
  dialogs->SetDefaultResult(0);
  if (dialogs->RunDialog(seconds, 1, 0, nullptr) != 1) return;

  const ZelStatus cancelled =
      PPVUtil::CancelPurchase(pool, nCookieM, holder.slot, static_cast<int16_t>(holder.purchaseId));
  std::string result = title + "\n" + date + " " + time + "\n" + channel + "\n\n";
  RmId resultTitle = kRmCancelled;
  if (cancelled != kZelOk) {
    resultTitle = kRmCancelFailed;
    ref<ZelString> errorTitle, errorText;
    PPVUtil::GetErrorTexts(pool, cancelled, &errorTitle, &errorText, nullptr);
    result += Utf8(errorText);
  } else {
    result += Utf8(Res(pool, kRmCancelledText));
    int32_t stopped = 0, diskSeven = 0;
    // The purchase is already cancelled here, so a failure to remove recordings only drops this
    // extra note and is not shown as an error. The note is also left out when a recording had disk
    // behavior 7.
    if (RemoveRecordings(holder, &stopped, &diskSeven) == kZelOk && !diskSeven) {
      result += "\n\n";
      result += stopped ? Utf8(Res(pool, kRmStopped1)) + "\n" + Utf8(Res(pool, kRmStopped2))
                        : Utf8(Res(pool, kRmNotRunning));
    }
  }
  dialogs->ShowOKDialog(Res(pool, resultTitle).get(), Text(pool, result).get(), 1, 0);
}

// Finds the showing by the holder's station and GMT start, gathers its recordings, then stops or
// deletes them. Both flags are only ever set to 1 here, so the caller must start them at 0.
ZelStatus PurchasesContext::RemoveRecordings(const PPVHolder& holder, int32_t* stopped, int32_t* diskSeven) {
  ZelMempool* pool = Pool();
  ref<DbShowing> showing;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbStationDay> day;
    int32_t index = 0;
    // Reset on each run, since the job may be repeated and must not keep an earlier try's result.
    showing = nullptr;
    return DbFindShowingAtTime(holder.station, holder.start.ToZelTime(), &day, &index, &showing);
  });
  if (s != kZelOk) return s;
  // No showing at that time means there is nothing to remove, which counts as success.
  if (!showing) return kZelOk;
  std::vector<ref<DbRecordingListItem>> items;
  s = DbRetryJob(pool, [&]() -> ZelStatus {
    // A repeated run would otherwise list the same recordings twice.
    items.clear();
    ref<DbRecordingList> list;
    if (ZelStatus e = TvGetRecordingList(&list)) return e;
    ZelTime start, end;
    showing->GetStartTime(&start);
    showing->GetEndTime(&end);
    const uint32_t station = showing->GetStation().idFile;
    for (ref<DbRecordingList::Iterator> it = list->GetRecordingsOnTunerInRange(start, end); it->FValid();
         it->Next()) {
      ref<DbRecordingListItem> item = it->GetItem();
      // The range query goes by time alone, so recordings of other stations are dropped here.
      if (item->GetStationRef().idFile != station) continue;
      // Touching ends don't count as overlap: a recording from 20:00 to 21:00 is left alone when
      // the showing starts at 21:00.
      if (item->GetShowingEndTime().Value() <= start.Value() || item->GetShowingStartTime().Value() >= end.Value())
        continue;
      items.push_back(item);
    }
    return kZelOk;
  });
  if (s != kZelOk) {
    ZelLog(0, 3, "context", "err %s from GetRecordingListItemsForShowing", ZelErrorName(s));
    return s;
  }
  ref<TvVideoManager> video = GetVideoManager();
  ZelStatus result = kZelOk;
  // Works on the gathered items, so nothing is deleted while the recording list is still being
  // walked.
  for (const ref<DbRecordingListItem>& item : items) {
    if (item->GetProgramGuideBehavior() == 3) continue;
    // Only sets the flag that suppresses the caller's note; the recording is still stopped or
    // deleted below.
    if (item->GetDiskBehavior() == 7) *diskSeven = 1;
    const DbObjId recording = item->GetRecordingRef();
    // A running recording is stopped by the video manager instead of being deleted here. Without a
    // video manager each item counts as not running.
    if (video && video->IsRecordingInProgressLocked(recording)) {
      *stopped = 1;
      video->StopRecordingById(recording);
    } else {
      result = TvDbUtil::DeleteRecording(pool, recording, kDeleteReasonPpvCancelled, nullptr, "PPV Cancelled");
    }
  }
  // With no matching recording the result is still success, so the event is posted then too.
  if (result == kZelOk && pContextsM) pContextsM->PostEvent(EvtEvent::Make(kEvtDataChanged, 1));
  return result;
}

void PurchasesContext::DisplayEverything(int32_t clear, int32_t, int32_t slideIn) {
  VxOsdRegion* region = GetMainRegion();
  // Clearing has to come first, as the controls then draw onto the emptied region; the screen
  // update comes last, after the optional slide.
  if (clear && region) region->GetOsdRegion()->FillClip(0);
  if (pBehaviorM) pBehaviorM->Update(1);
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (pStatusCtrlM) pStatusCtrlM->Draw();
  if (slideIn && region) region->SlideHorizontal(640, MainRegionRect.left);
  if (drawingM) drawingM->Update();
}

void PurchasesContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  dumper->DumpInt("nPurchasesM", nPurchasesM);
  struct {
    const char* name;
    BaseControl* control;
  } controls[] = {{"pTextCtrlM", pTextCtrlM.get()},
                  {"pTitleListCtrlM", pTitleListCtrlM.get()},
                  {"pTimeListCtrlM", pTimeListCtrlM.get()},
                  {"pLabelListCtrlM", pLabelListCtrlM.get()}};
  for (const auto& c : controls)
    if (c.control) BaseControl::DumpNamedControl(dumper, c.name, c.control);
}
