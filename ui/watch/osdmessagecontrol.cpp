// The lost-signal help and the message boxes over video.
#include "ui/watch/osdmessagecontrol.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "events/evtevent.h"
#include "input/tvkeycode.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "satellite/card/cam.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsgca.h"
#include "satellite/card/cammsgppv.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/selectorcontrol.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/framework/widgetmanager.h"
#include "ui/satellite/formatservicetext.h"
#include "ui/satellite/ppvutil.h"
#include "ui/watch/resourceformat.h"
#include "ui/watch/songtitlewidget.h"
#include "video/videoproxy.h"

namespace {

// Compared with SessionType() in OnHeartbeat. Without a watch proxy the type is 0, so the periodic
// check does not run then.
constexpr int32_t kSessionLive = 2;
constexpr int32_t kRemoteKeyEvent = 28;

const TextStyle kLostSignalStyle{Rect{230, 125, 630, 385}, kTextFontFranklin, 22, 1, 0, kTextAlignLeft,
                                 kTextVAlignTop, nullptr};
const Rect kBoxRect{79, 369, 79 + 550, 369 + 82};
// The text rectangles are relative to the box. Draw adds the box's corner, so this one lands at 79
// + 60 = 139, 369 + 9 = 378, and ends at 629, 424.
const Rect kBoxTextRect{60, 9, 60 + 490, 9 + 46};
const Rect kSvxBoxTextRect{85, 9, 85 + 465, 9 + 46};
const Rect kCompactTextRect{2, 26, 2 + 130, 26 + 40};

constexpr RmId kImageBoxIcon = 0x1A001C;
constexpr RmId kImageBoxAltIcon = 0x1A001D;
constexpr RmId kImageCompact = 0x1A003F;
constexpr RmId kPpvFailedTitle = 0x110086;
constexpr RmId kPpvFailedText = 0x1B002B;
constexpr RmId kRecheckTitle = 0x2026C;
constexpr RmId kRecheckText = 0x2026D;
constexpr RmId kPpvOfferText = 0x1B0030;
constexpr RmId kCompactTextA = 0x1B003A;
constexpr RmId kCompactTextB = 0x1B003B;
constexpr RmId kCompactTextCard = 0x1B003C;
// The base that a card text kind is added to: kind 1 gives 0x1B0012 and kind 28 gives 0x1B002D.
// Nothing asks for the base itself.
constexpr RmId kFirstCardText = 0x1B0011;
constexpr int32_t kCardTextKinds = 29;  // row 0 never used

constexpr int32_t kCardLineColumns = 40;
constexpr int32_t kSongLineColumns = 61;
// How long each of the two compact texts stays before the other takes its place, counted down by
// the heartbeat's elapsed time.
constexpr int32_t kCompactTurnMs = 5000;
// The free text's length byte and its first byte in a display message.
constexpr uint32_t kCardTextOffset = 15;

}  // namespace

// ---------------------------------------------------------------------------
// LostSignalControl

LostSignalControl::LostSignalControl(VxOsdRegion* region)
    : MessageControl(region, Rect{0, 0, 720, 480}, 0, kLostSignalStyle.rect, WIDGET_PRI_SIGHELP, 0,
                     &kLostSignalStyle),
      nColorIndexM(0) {
  SetAbsoluteTextRect(1);
  SetTextId(kText);
  OsdColor colour(static_cast<uint32_t>(RmGetInteger(0x18004A)), static_cast<uint32_t>(RmGetInteger(0x18004B)),
                  static_cast<uint32_t>(RmGetInteger(0x18004C)), 255);
  // The index is looked up once here. Without an OSD region it stays 0, the same index Erase uses.
  if (OsdRegion* osd = GetOsdRegion()) nColorIndexM = osd->ColorToIndex(colour);
}

LostSignalControl::~LostSignalControl() = default;

// The order matters: the colour must be set before the base draws with it, and the picture comes
// last so that the text control's drawing cannot cover it.
void LostSignalControl::Draw() {
  SetBackgroundColor(nColorIndexM);
  MessageControl::Draw();
  UiDrawResourceImage(GetDrawRegion(), kPicture, 95, 110, 1);
}

void LostSignalControl::Erase() {
  // Without this the erase would still have the help's own colour as its background, since Draw
  // left it set.
  SetBackgroundColor(0);
  BaseWidget::Erase();
}

// Show and Hide only record the wish and mark the widget dirty when it changes, so repeated calls
// cause no redraw.
void LostSignalControl::Show() {
  if (GetWantShown() || FSatellite()) return;
  SetWantShown(1);
  SetDirty(1);
}

void LostSignalControl::Hide() {
  if (!GetWantShown()) return;
  SetWantShown(0);
  SetDirty(1);
}

int32_t LostSignalControl::FSatellite() { return HasSatelliteTuner(); }

// ---------------------------------------------------------------------------
// Texts

int32_t FormatRecordingProgress(char* out, size_t size, int64_t elapsed, int32_t length) {
  // Emptied first, so a caller that ignores a result of 0 still finds a valid string. A size of 0
  // writes nothing.
  if (size) out[0] = 0;
  // Exactly 0 seconds left still counts as running and reads 100 %; only a negative rest ends it.
  int64_t left = length - elapsed;
  if (left < 0) return 0;
  // A showing of no length is wholly recorded as soon as it starts.
  int64_t percent = length > 0 ? elapsed * 100 / length : 100;
  // From 60 seconds on the rest is given in minutes, below that in seconds.
  int32_t minutes = left >= 60;
  ref<ZelString> format = RmGetString(minutes ? OsdMessageControl::kProgressMinutes
                                              : OsdMessageControl::kProgressSeconds);
  const char* f = format ? format->Utf8() : nullptr;
  // The format comes from the resources and goes to snprintf unchecked by the compiler, so it must
  // take exactly the two integers passed; otherwise the built-in English text is used.
  if (!FResourceFormatFits(f, "dd")) f = minutes ? "%d%% recorded, %d min left" : "%d%% recorded, %d sec left";
  // Minutes are whole minutes plus one. For 600 of 3600 seconds, left is 3000 and the text says 16
  // % and 51 min; 60 seconds left says 2 min, 59 says 59 sec.
  int32_t second = static_cast<int32_t>(minutes ? left / 60 + 1 : left);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  snprintf(out, size, f, static_cast<int32_t>(percent), second);
#pragma GCC diagnostic pop
  return 1;
}

// 0 doubles as "no such text", which DisplayCardText tests for. Kinds 0 and 0xFF have meanings of
// their own there and also give 0 here.
RmId CamPredefinedText(int32_t kind) {
  return kind >= 1 && kind < kCardTextKinds ? kFirstCardText + static_cast<RmId>(kind) : 0;
}

// ---------------------------------------------------------------------------
// OsdMessageControl

OsdMessageControl::OsdMessageControl(VxOsdRegion* region, SvxSongTitleWidget* songTitle)
    : MessageControl(region, kBoxRect, 0, kBoxTextRect, WIDGET_PRI_CAM, 0, nullptr),
      pSongTitleM(songTitle),
      nStyleM(kOsdStyleAltIcon),
      nMessageM(kOsdMsgNone),
      nSelectActionM(kOsdSelectNone),
      fAlternateM(1),
      fModalM(0),
      nRecordingLengthM(0),
      nCompactCountdownM(0),
      textRectM(kBoxTextRect),
      pCallbackM(nullptr),
      nCallbackArgM(0) {
  Rect bar = kBoxRect;
  bar.Offset(0, 6);
  pBarM = new (Pool()) SelectorControl(bar, region);
  pBarM->SetImages(SelectorImages{0, 0x1A0019, 0, 0x1A001B, 0, 0x1A001A, 0});
  // CLEAR is a background key for the life of the box, while SELECT joins the required keys only
  // as long as an action is set.
  SetBackgroundKeys(WidgetKeyBit(TVKEY_CLEAR));
}

OsdMessageControl::~OsdMessageControl() {
  pPurchasedM = nullptr;
  pOfferM = nullptr;
  pVideoSessionM = nullptr;
  pBarM = nullptr;
  pSongTitleM = nullptr;
}

// Never null. The pointer belongs to the text control's string, so use it before the text is set
// again.
const char* OsdMessageControl::GetTextUtf8() const {
  const ZelString* text = GetTextControl()->GetText();
  return text ? text->Utf8() : "";
}

void OsdMessageControl::SetWatchProxy(TvVideoWatchProxy* proxy) { pVideoSessionM = proxy; }

void OsdMessageControl::DropOffer() { pOfferM = nullptr; }

// Keeps the action and the claim on SELECT in step: a non-zero action adds the key, kOsdSelectNone
// takes it away. Change nSelectActionM through here, or the box would hold or miss the key
// wrongly.
void OsdMessageControl::SetSelectAction(int32_t action) {
  nSelectActionM = action;
  WidgetKeySet select = WidgetKeyBit(TVKEY_SELECT);
  SetRequiredKeys(action ? GetRequiredKeys() | select : GetRequiredKeys() & ~select);
  if (GetManager()) GetManager()->MarkChanged();
}

int32_t OsdMessageControl::ShowMessage(int32_t number, int32_t selectAction, RmId id, const char* text) {
  // An equal number passes, so a new card text replaces the old one, while a card text (20) cannot
  // displace the lock block (40). Once the box is not wanted, a number left in nMessageM no longer
  // blocks anything.
  if (GetWantShown() && number < nMessageM) return 0;
  // In the compact style the texts belong to SvxOsdMessageControl::OnPeriodicCheck, so the
  // message's own text is not set.
  if (nStyleM != kOsdStyleCompact) {
    if (id) {
      // With neither id nor text the old text stays. RunSelectAction relies on this to bring back
      // the lock block after a refused override.
      SetTextId(id);
    } else if (text) {
      ref<ZelString> s;
      ZelString::Create(&s, Pool(), text);
      SetText(s.get());
    }
  }
  nMessageM = number;
  // A compact box without a pending action stays without one; otherwise the new message's action
  // replaces the old.
  if (nStyleM != kOsdStyleCompact || nSelectActionM != kOsdSelectNone) SetSelectAction(selectAction);
  SetDirty(1);
  SetWantShown(1);
  // The song title gives way to the box. DisplayCardText and DisplayFreeText make it active again.
  if (pSongTitleM) pSongTitleM->SetActive(0);
  return 1;
}

int32_t OsdMessageControl::DismissMessage(int32_t number) {
  // The test is on the current number, not on visibility, so a message already hidden by
  // RunSelectAction can still be dismissed, which resets its state.
  if (number != nMessageM && number != kOsdMsgAny) return 0;
  SetWantShown(0);
  nMessageM = kOsdMsgNone;
  SetSelectAction(kOsdSelectNone);
  // Only the compact style falls back to normal; the alternative icon style is kept for the next
  // message.
  if (nStyleM == kOsdStyleCompact) nStyleM = kOsdStyleNormal;
  fModalM = 0;
  return 1;
}

// Asks whether the box is really on the screen, unlike ShowMessage, which goes by whether it is
// wanted.
int32_t OsdMessageControl::FMessageShown(int32_t number) { return number == nMessageM && GetShown() ? 1 : 0; }

void OsdMessageControl::Draw() {
  Invalidate();
  const Rect& r = GetRect();
  TextControl* text = GetTextControl();
  Rect textRect;
  Rect bar = r;
  // Recording progress takes the full-size layout even while the style is compact; the drawing
  // below makes the same exception.
  if (nMessageM == kOsdMsgRecordingProgress || nStyleM != kOsdStyleCompact) {
    textRect = textRectM;
    bar.Offset(0, 6);
    text->SetFont(kTextFontFranklin, 20);
  } else {
    textRect = kCompactTextRect;
    bar.Offset(-50, 10);
    text->SetFont("file:///tvlib/font/ArialBlack.ttf", 12);
  }
  textRect.Offset(r.left, r.top);
  text->SetRect(textRect);
  text->SetText(const_cast<ZelString*>(text->GetText()));  // the measurement is the old font's
  pBarM->SetRect(bar);
  VxOsdRegion* region = GetDrawRegion();
  // The bar is drawn first, then the icon, and the text last, so that each lies on top of the one
  // before.
  if (nMessageM == kOsdMsgRecordingProgress || nStyleM == kOsdStyleAltIcon) {
    pBarM->DrawHighlightBar(2, 1, 1, 0, 1);
    UiDrawResourceImage(region, kImageBoxAltIcon, r.left + 5, r.top, 1);
  } else if (nStyleM == kOsdStyleNormal) {
    pBarM->DrawHighlightBar(2, 1, 1, 0, 1);
    UiDrawResourceImage(region, kImageBoxIcon, r.left + 5, r.top + 6, 1);
  } else {
    UiDrawResourceImage(region, kImageCompact, r.left, r.top + 30, 1);
  }
  text->Draw();
}

void OsdMessageControl::HandleRemoteKeyEvent(int32_t key) {
  if (key == TVKEY_SELECT) {
    RunSelectAction();
  } else if (key == TVKEY_CLEAR && GetWantShown() && nStyleM == kOsdStyleCompact) {
    // The dismissal clears fModalM, so the flag must be set after it. While it is set, OnHeartbeat
    // goes on checking although the box is hidden, and SvxOsdMessageControl::OnPeriodicCheck ends
    // the modal near the live point.
    if (DismissMessage(kOsdMsgAny)) {
      BeginModal();
      fModalM = 1;
    }
  }
}

void OsdMessageControl::RunSelectAction() {
  if (!GetWantShown()) return;
  // The action is taken out and the box hidden before anything runs. A second SELECT then finds
  // nothing to do, and a message shown by the action is not refused by the precedence of the old
  // one.
  int32_t action = nSelectActionM;
  SetSelectAction(kOsdSelectNone);
  SetWantShown(0);
  switch (action) {
    case kOsdSelectBuyPpv: {
      if (!pOfferM) break;
      ShowBusyIndicator();
      BeginModal();
      // The result is judged by this reference too, so a showing from an earlier purchase must not
      // be left in it.
      pPurchasedM = nullptr;
      ZelStatus s = PurchasePpv(pOfferM.get(), &pPurchasedM);
      if (s != kZelOk || !pPurchasedM) {
        ShowInfoDialog(kPpvFailedTitle, kPpvFailedText);
        EndModal();
      } else {
        // The modal begun above stays held on this path; only the failure path ends it here.
        HandTask(OSD_GOTO_PPV_TASK);
      }
      break;
    }
    case kOsdSelectOverrideLocks: {
      // A starting value for the dialog, since CheckViewingLocks may return without writing a
      // reason, as the default does.
      int32_t reason = 8;
      ref<ZelString> text;
      CheckViewingLocks(&reason, &text);
      if (RunLockOverrideDialog(reason)) {
        // The box is already hidden; this resets the message number and style so that the block is
        // no longer current.
        DismissMessage(kOsdMsgLocks);
        HandTask(OSD_LOCKS_CHANGED_TASK);
      } else {
        // Passes no text, so the block returns with the words it had, and SELECT gets its action
        // back.
        ShowMessage(kOsdMsgLocks, kOsdSelectOverrideLocks, 0, nullptr);
      }
      break;
    }
    case kOsdSelectJumpToLive:
      // Takes effect only when the offer is the current message; a card text keeps its number
      // although the box is hidden.
      DismissMessage(kOsdMsgPpvOffer);
      BeginModal();
      EndModal();
      PostCatchUpKey();
      break;
    case kOsdSelectRecheckRecording:
      ShowInfoDialog(kRecheckTitle, kRecheckText);
      // Looks the recording up afresh: the progress returns if it is still being recorded,
      // otherwise the message is dismissed.
      ShowRecordingProgress(RecordingOfInput());
      break;
    default: break;
  }
}

void OsdMessageControl::OnHeartbeat(int32_t elapsedMs) {
  // fModalM counts as well, because after CLEAR the box is not wanted but its modal still has to
  // be released.
  if (SessionType() == kSessionLive && (GetWantShown() || fModalM))
    if (OnPeriodicCheck(elapsedMs)) SetDirty(1);
  // Independent of the session type. Once the recording's time is over the formatter returns 0 and
  // the last text stays.
  if (GetWantShown() && nMessageM == kOsdMsgRecordingProgress) RenewProgressText();
}

int32_t OsdMessageControl::OnVideoSessionEvent(int32_t subCode, int32_t flag) {
  // Sub-code 12 counts as handled whatever the flag is, but the locks are checked only when the
  // flag is 0.
  if (subCode == 12) {
    if (!flag) {
      int32_t reason = 0;
      ref<ZelString> text;
      if (CheckViewingLocks(&reason, &text))
        ShowMessage(kOsdMsgLocks, kOsdSelectOverrideLocks, 0, text ? text->Utf8() : nullptr);
    }
    return 1;
  }
  if (subCode == 13) {
    DismissMessage(kOsdMsgLocks);
    return 1;
  }
  return 0;
}

int32_t OsdMessageControl::OnPeriodicCheck(int32_t) { return 0; }

int32_t OsdMessageControl::OnCamMessage(CamMsg*) { return 0; }

int32_t OsdMessageControl::ShowRecordingProgress(const DbObjId& recording) {
  // The same precedence rule as in ShowMessage, applied before the database is read and before the
  // stored start and length change.
  if (GetWantShown() && kOsdMsgRecordingProgress < nMessageM) return 0;
  if (recording.idFile == 0 && recording.idSubobject == 0) {
    DismissMessage(kOsdMsgRecordingProgress);
    return 0;
  }
  int32_t usedBy = 0, seconds = 0;
  ZelTime start;
  if (FetchRecording(recording, &usedBy, &start, &seconds) != kZelOk) return 0;
  // Only 2 and 3 count as being recorded. For other values FetchRecording succeeds without filling
  // in start and seconds, so they must not be used.
  if (usedBy != 2 && usedBy != 3) {
    DismissMessage(kOsdMsgRecordingProgress);
    return 0;
  }
  // Start and length must be stored before RenewProgressText, which computes from them.
  // ShowMessage gets no text, as the real one follows at once.
  recordingStartM = start;
  nRecordingLengthM = seconds;
  ShowMessage(kOsdMsgRecordingProgress, kOsdSelectRecheckRecording, 0, nullptr);
  RenewProgressText();
  return 1;
}

void OsdMessageControl::RenewProgressText() {
  // Time values are in nanoseconds; the division gives whole seconds elapsed.
  int64_t elapsed = (Now() - recordingStartM).Value() / ZelTime::kNsPerSec;
  char text[160];
  if (!FormatRecordingProgress(text, sizeof text, elapsed, nRecordingLengthM)) return;
  ref<ZelString> s;
  ZelString::Create(&s, Pool(), text);
  SetText(s.get());
}

int32_t OsdMessageControl::SessionType() { return pVideoSessionM ? pVideoSessionM->GetSessionType() : 0; }

int32_t OsdMessageControl::FSatellite() { return HasSatelliteTuner(); }

void OsdMessageControl::BeginModal() {
  if (pVideoSessionM) pVideoSessionM->BeginModal();
}

void OsdMessageControl::EndModal() {
  if (pVideoSessionM) pVideoSessionM->EndModal();
}

void OsdMessageControl::ShowBusyIndicator() {
  if (ContextManager* manager = GetContextManager()) manager->ShowBusyIndicator(-1, -1);
}

void OsdMessageControl::ShowInfoDialog(RmId title, RmId text) {
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return;
  ref<ZelString> t = RmGetString(title);
  ref<ZelString> d = RmGetString(text);
  dialogs->ShowOKDialog(t.get(), d.get(), 1, 0);
}

ZelStatus OsdMessageControl::PurchasePpv(CamMsg* offer, ref<ZelCore>* showing) {
  // The card interface builds every offer as a HandlePurchaseOffer.
  auto* purchase = dynamic_cast<HandlePurchaseOffer*>(offer);
  // A message of another type and a missing proxy give the same error; RunSelectAction treats
  // every failure alike.
  if (!purchase || !pVideoSessionM) return errDbNotFound;
  ref<DbChannelListItem> tuned = pVideoSessionM->GetTunedChannel();
  ref<DbShowing> bought;
  // The exchange waits for the card on this (the interface's) thread; no
  // video manager lock is held across it.
  ZelStatus s = PurchasePpvFromOffer(Pool(), tuned.get(), purchase, &bought);
  // Written only on success. A success without a showing leaves null, which RunSelectAction takes
  // as a failure.
  if (s == kZelOk) *showing = bought.get();
  return s;
}

int32_t OsdMessageControl::CheckViewingLocks(int32_t*, ref<ZelString>*) { return 0; }

int32_t OsdMessageControl::RunLockOverrideDialog(int32_t) { return 0; }

// The key goes through the event queue as if it came from the remote, so the jump to live happens
// when the event is handled, not inside this call.
void OsdMessageControl::PostCatchUpKey() {
  ContextManager* manager = GetContextManager();
  if (!manager) return;
  EvtEvent key = EvtEvent::Make(kRemoteKeyEvent, 0);
  key.SetWord(1, static_cast<uint32_t>(TVKEY_CATCHUP));
  manager->PostEvent(key);
}

void OsdMessageControl::HandTask(int32_t task) {
  if (pCallbackM) pCallbackM(task, nCallbackArgM);
}

// Reads in two steps, the recording and then its showing, each as a retried database job. The
// start and the length are written only after both have succeeded.
ZelStatus OsdMessageControl::FetchRecording(const DbObjId& id, int32_t* usedBy, ZelTime* start, int32_t* seconds) {
  ref<DbRecording> recording;
  ZelStatus s = DbRetryJob(Pool(), [&]() { return DbRecordingBase::Fetch(id, &recording); });
  // A read that succeeds but yields no object is turned into errDbNotFound, so kZelOk means there
  // was a recording.
  if (s != kZelOk || !recording) return s != kZelOk ? s : errDbNotFound;
  *usedBy = recording->HasUsedBy() ? recording->GetUsedBy() : 0;
  if (*usedBy != 2 && *usedBy != 3) return kZelOk;
  ref<DbShowing> showing;
  s = DbRetryJob(Pool(), [&]() { return recording->GetShowingObject(&showing); });
  if (s != kZelOk || !showing) return s != kZelOk ? s : errDbNotFound;
  *start = recording->GetStartTime();
  *seconds = showing->GetDuration();
  return kZelOk;
}

// Without a proxy this is the null id, for which ShowRecordingProgress dismisses the message.
DbObjId OsdMessageControl::RecordingOfInput() {
  DbObjId id = DbNullObjId;
  if (pVideoSessionM) pVideoSessionM->GetPlayingRecording(&id);
  return id;
}

ZelTime OsdMessageControl::Now() {
  ZelTime t;
  t.SetNow();
  return t;
}

// ---------------------------------------------------------------------------
// SvxOsdMessageControl

SvxOsdMessageControl::SvxOsdMessageControl(VxOsdRegion* region, SvxSongTitleWidget* songTitle)
    : OsdMessageControl(region, songTitle) {
  nStyleM = kOsdStyleNormal;
  // Draw uses textRectM and the text control has a rectangle of its own, so both are set. The text
  // starts 25 pixels further right than in the base box and ends at the same edge, 550.
  textRectM = kSvxBoxTextRect;
  SetTextRect(kSvxBoxTextRect);
}

SvxOsdMessageControl::~SvxOsdMessageControl() = default;

int32_t SvxOsdMessageControl::OnPeriodicCheck(int32_t elapsedMs) {
  if (!FHasCam() || !FCardPresent()) return 0;
  // Within ten seconds of the live point counts as live here.
  int32_t nearLive = FNearLive(10000);
  // Ends the modal that CLEAR left held on a compact box. It comes before the message test below
  // because that dismissal reset nMessageM, and the test would return first.
  if (nearLive && fModalM) {
    BeginModal();
    EndModal();
    fModalM = 0;
    SetWantShown(1);
    return 1;
  }
  // Only offers and card texts have a compact form; the lock block and recording progress keep
  // their style.
  if (nMessageM != kOsdMsgPpvOffer && nMessageM != kOsdMsgCamText) return 0;
  int32_t changed = 0;
  if (nStyleM == kOsdStyleCompact && nearLive) {
    nStyleM = kOsdStyleNormal;
    BeginModal();
    EndModal();
    return 1;
  }
  if (nStyleM == kOsdStyleNormal && !nearLive) {
    nStyleM = kOsdStyleCompact;
    // An action already pending, such as buying the offer, is kept; only a box without one gets
    // the jump to live.
    if (nSelectActionM == kOsdSelectNone) {
      SetSelectAction(kOsdSelectJumpToLive);
      changed = 1;
    }
  }
  if (nStyleM == kOsdStyleCompact) {
    // The countdown starts at 0, so the first compact check turns at once: fAlternateM goes from 1
    // to 0 and kCompactTextB comes first. With beats of 1000 ms, five bring 5000 down to 0 and the
    // sixth turns again.
    if (nCompactCountdownM > 0) {
      nCompactCountdownM -= elapsedMs;
    } else {
      nCompactCountdownM = kCompactTurnMs;
      fAlternateM = !fAlternateM;
      changed = 1;
    }
    RmId id = !fAlternateM ? kCompactTextB : nMessageM == kOsdMsgPpvOffer ? kCompactTextA : kCompactTextCard;
    // Set on every compact check, not only on a turn, because ShowMessage leaves the text alone in
    // this style and the kind of message may have changed.
    SetTextId(id);
  }
  return changed;
}

int32_t SvxOsdMessageControl::OnCamMessage(CamMsg* message) {
  if (!message || !FHasCam()) return 0;
  int32_t completed = FCompletedRecording();
  switch (message->GetCommand()) {
    case kCamDisplayMessage: {
      // During a finished recording with a card present the message is left unhandled, and no
      // reply is sent from here.
      if (completed && FCardPresent()) return 0;
      // The reply is sent whether or not the text could be shown; an input that is not ready
      // answers kCamReplyNotShown.
      uint8_t code = FInputReady(message->GetFlag()) ? DisplayCardText(message) : kCamReplyNotShown;
      SendReply(message->GetFlag(), kCamDisplayMessageResponse, code);
      return 1;
    }
    case kCamHandlePurchaseOffer:
      if (completed) return 0;
      // An offer is not taken while SELECT stands for overriding the locks, nor while the input's
      // state value is 0. It is then neither answered nor stored.
      if (InputStateValue(message->GetFlag()) != 0 && nSelectActionM != kOsdSelectOverrideLocks) {
        SendReply(message->GetFlag(), kCamHandlePurchaseOfferResponse, 0);
        // The reference keeps the message alive until the viewer presses SELECT, which may be long
        // after this call.
        pOfferM = message;
        ShowMessage(kOsdMsgPpvOffer, kOsdSelectBuyPpv, kPpvOfferText, nullptr);
        return 1;
      }
      return 0;
    case kCamPurchaseAbort:
      if (completed) return 0;
      DismissMessage(kOsdMsgPpvOffer);
      EndModal();
      return 1;
    case kCamUICamInserted:
      BeginModal();
      DismissMessage(kOsdMsgCamText);
      if (!completed) EndModal();
      return 1;
    case kCamUICamRemoved:
      BeginModal();
      DismissMessage(kOsdMsgAny);
      EndModal();
      // With the card gone, a viewer more than a second behind live is sent to the live point:
      // four seconds behind posts the key, half a second does not. A finished recording plays on.
      if (!completed && !FNearLive(1000)) PostCatchUpKey();
      return 1;
    default: return 0;
  }
}

// The message code picks the path: 0 clears, 0xFF carries free text, 1 to 28 name predefined
// texts, and the rest answer kCamReplyNotShown.
uint8_t SvxOsdMessageControl::DisplayCardText(CamMsg* message) {
  // The card interface builds every 0x0202 as a DisplayMessage.
  auto* display = dynamic_cast<DisplayMessage*>(message);
  if (!display) return kCamReplyError;
  uint8_t kind = display->GetMessageCode();
  if (kind == 0) {
    if (pSongTitleM) pSongTitleM->Clear();
    // The song lines are already cleared even when another message is current; the reply then says
    // not shown, and that message stays up.
    if (!DismissMessage(kOsdMsgCamText)) return kCamReplyNotShown;
    if (pSongTitleM && !FCompletedRecording()) pSongTitleM->SetActive(1);
    return kCamReplyShown;
  }
  if (kind == 0xFF) return DisplayFreeText(display);
  if (RmId id = CamPredefinedText(kind))
    return ShowMessage(kOsdMsgCamText, kOsdSelectNone, id, nullptr) ? kCamReplyShown : kCamReplyNotShown;
  return kCamReplyNotShown;
}

uint8_t SvxOsdMessageControl::DisplayFreeText(DisplayMessage* message) {
  uint32_t length = message->GetTextLength();
  // Lengths of 1 to 82 pass. This bounds the copy into raw and guarantees the first byte that is
  // examined below.
  if (length == 0 || length > static_cast<uint32_t>(kCamTextMax)) return kCamReplyError;
  char raw[kCamTextMax + 1];
  // The length byte is the card's word: the text must be in what came.
  if (message->GetMessageText(raw, sizeof raw) != length) return kCamReplyError;
  char text[kCamTextMax];
  int32_t n = static_cast<int32_t>(length);
  uint8_t first = static_cast<uint8_t>(raw[0]);
  if (!(first & 0x80)) {
    FormatCardText(raw, n, text, kCamTextMax, kCardLineColumns, 2, 1, 0);
    return ShowMessage(kOsdMsgCamText, kOsdSelectNone, 0, text) ? kCamReplyShown : kCamReplyNotShown;
  }
  // A song line ends a card text in the box, but not a message of higher precedence: while the
  // lock block (40) is wanted, the box stays and the title is not made active.
  if (!GetWantShown() || kOsdMsgCamText >= nMessageM) {
    DismissMessage(kOsdMsgCamText);
    if (pSongTitleM && !FCompletedRecording()) pSongTitleM->SetActive(1);
  }
  if (pSongTitleM) {
    int32_t page = (first >> 6) & 1;
    // Lines of one page add up over several messages. A change of page must clear the old lines
    // before the new flag is stored, or two pages would mix.
    if (page != pSongTitleM->GetPageFlag()) pSongTitleM->Clear();
    pSongTitleM->SetPageFlag(page);
  }
  // Skips the steering byte. A message of that byte alone leaves a length of 0 for the line.
  FormatCardText(raw + 1, n - 1, text, kCamTextMax, kSongLineColumns, 2, 1, 1);
  if (pSongTitleM) pSongTitleM->SetLine(first & 7, text);
  return kCamReplyShown;
}

// The card queries fetch the process's Cam anew on each call and hold a reference only while they
// use it, so none may be kept from one call to the next. Without a Cam each answers 0.
int32_t SvxOsdMessageControl::FHasCam() {
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  return cam ? 1 : 0;
}

int32_t SvxOsdMessageControl::FCardPresent() {
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  return cam && cam->IsCardPresent() ? 1 : 0;
}

int32_t SvxOsdMessageControl::FInputReady(int32_t input) {
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  return cam && cam->IsInputReady(input) ? 1 : 0;
}

int32_t SvxOsdMessageControl::InputStateValue(int32_t input) {
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  return cam ? cam->GetInputControlA(input) : 0;
}

void SvxOsdMessageControl::SendReply(int32_t input, uint16_t command, uint8_t code) {
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (!cam) return;
  ref<CamMsg> reply;
  // Serves just the two replies OnCamMessage sends; a command other than the display response
  // produces the purchase-offer response.
  if (command == kCamDisplayMessageResponse)
    reply = new (ZelThread::CurrentPool()) DisplayMessageResponse(code);
  else
    reply = new (ZelThread::CurrentPool()) HandlePurchaseOfferResponse(code);
  cam->SendMessage(input, reply.get());
}

// Without a proxy the answer is 1, so the box is not made compact when there is no session to be
// behind in.
int32_t SvxOsdMessageControl::FNearLive(int32_t ms) { return pVideoSessionM ? pVideoSessionM->FIsNearLive(ms) : 1; }

int32_t SvxOsdMessageControl::FCompletedRecording() {
  // True only for playback that is neither live nor of a recording still in progress; without a
  // proxy it is 0.
  return pVideoSessionM && !pVideoSessionM->FIsLive() && !pVideoSessionM->FPlayingRecordingInProgress() ? 1 : 0;
}

ref<OsdMessageControl> CreateOsdMessageControl(ZelMempool* pool, VxOsdRegion* region, SvxSongTitleWidget* songTitle) {
  if (HasSatelliteTuner()) return new (pool) SvxOsdMessageControl(region, songTitle);
  // The song title is dropped here even if one was passed, so the plain box runs without it and
  // its null checks matter.
  return new (pool) OsdMessageControl(region, nullptr);
}
