// Modal dialogs over the current screen: preparing the dialog box, its loop
// with the dialog keys, cancelling and the events kept meanwhile.
#include "ui/framework/dialogmanager.h"

#include <cstdio>

#include "graphics/osddrawlist.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "input/irdevice.h"
#include "input/usersource.h"
#include "media/sound/tvsoundplayer.h"
#include "platform/kelupath.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/eventlogpolicy.h"
#include "ui/framework/layout.h"
#include "ui/framework/recicons.h"
#include "ui/framework/screenbase.h"

namespace {

constexpr int64_t kNsPerMs = 1000000;
constexpr int32_t kSoundOpen = 12;
constexpr int32_t kSoundCancel = 10;
constexpr int32_t kSoundChoose = 7;
constexpr int32_t kSoundMove = 2;
constexpr int32_t kSoundThumbsUp = 5;
constexpr int32_t kSoundThumbsDown = 6;
// The assert in InitDialog holds code dialogs to this, so RunCodeDialog's 16-byte buffer has room
// for 11 digits and the terminator.
constexpr int32_t kCodeDigitsMax = 11;
constexpr RmId kOkText = 0x2003B;
constexpr RmId kOkTimeout = 0x18004F;

TextStyle HeaderStyle(const Rect& rect) {
  return TextStyle{rect, kTextFontFranklin, 48, 0, 0, kTextAlignLeft, kTextVAlignTop, nullptr};
}

// The description's box shrinks as the rows below it grow.
TextStyle DescriptionStyle(int32_t n) {
  // With n = 1 the box runs from 150 to 350. Two rows only shift it up 12, to 138..338; three also
  // shorten it, to 138..314, and four or more give 138..290.
  Rect rect(75, 150, 600, 350);
  if (n == 3) rect.bottom = 326;
  if (n > 3) rect.bottom = 302;
  if (n >= 2) {
    rect.top -= 12;
    rect.bottom -= 12;
  }
  return TextStyle{rect, kTextFontFranklin, 24, 1, 0, kTextAlignLeft, kTextVAlignTop, nullptr};
}

// Keys that end an info dialog and are then passed on to the rest of the UI; in other dialogs
// HandleKey answers them with a bonk.
bool IsGlobalKey(int32_t key) {
  return key == kKeyKelu || key == kKeyLiveTv || key == kKeyStelvix || key == kKeyNowShowing || key == kKeyGuide;
}

}  // namespace

DialogManager::DialogManager(ContextManager* contexts)
    : ZelCore(kOwnerOsd),
      pContextsM(contexts),
      nExpectedM(0),
      nAddedM(0),
      nInitialM(0),
      nDefaultM(0),
      nMarkedM(-1),
      fCancelledM(0),
      valuesM(Pool(), kOwnerOsd) {}

DialogManager::~DialogManager() = default;

// Lets go of the dialog first, then the regions it draws in, then the screen that made them. The
// next InitDialog sees the null screenM and builds a new set.
void DialogManager::ReleaseScreen() {
  dialogM = nullptr;
  regionAM = nullptr;
  regionBM = nullptr;
  screenM = nullptr;
}

void DialogManager::PlaySound(int32_t effect) { PlaySoundEffect(effect); }
void DialogManager::PlayBonk() { Bonk(); }
void DialogManager::Delay(bool longDelay) { UiDelay(longDelay); }

// The common start of every Prepare method. A dialog is prepared here, filled with AddMenuItem or
// a code row, then run once by RunDialog, which drops it. Must not be called while a dialog is
// running, as the assert checks.
void DialogManager::InitDialog(const TextStyle* header, const TextStyle* title, const TextStyle* description,
                               const TextStyle* footer, int32_t number, DbShowing* showing, int32_t kind,
                               int32_t masked, int32_t rightArrow, ImageCacheItem* picture) {
  ZelRtAssert(!pContextsM || !pContextsM->FModal(), "InitDialog");
  // Only a choice dialog resets the row count, first selection, default and mark; a code dialog
  // keeps whatever values these already have.
  if (kind == DialogControl::kKindChoice) {
    nAddedM = 0;
    nInitialM = 0;
    nDefaultM = 0;
    nMarkedM = -1;
  } else {
    ZelRtAssert(number <= kCodeDigitsMax, "InitDialog");
  }
  if (valuesM.Count() > 0) valuesM.Remove(0, valuesM.Count());
  nExpectedM = number;
  dialogM = nullptr;
  const bool twoRegions = picture != nullptr;
  // The screen is kept from one dialog to the next as long as the region layout fits: regionAM
  // exists exactly when the dialog has a picture, so a change either way rebuilds the screen and
  // its regions.
  if (!screenM || (regionAM.get() != nullptr) != twoRegions) {
    regionAM = nullptr;
    regionBM = nullptr;
    screenM = new (Pool()) VxOsdScreen();
    if (twoRegions) {
      regionAM = screenM->CreateRegion(DialogSideRect, 1, 0);
      regionBM = screenM->CreateRegion(DialogPictureRegionRect, 1, 0);
    } else {
      regionBM = screenM->CreateRegion(DialogRegionRect, 1, 0);
    }
  }
  // DialogControl needs two non-null regions, so without a picture it is given the same region
  // twice.
  VxOsdRegion* a = regionAM ? regionAM.get() : regionBM.get();
  intptr_t owner = pContextsM ? reinterpret_cast<intptr_t>(pContextsM->Control()) : 0;
  dialogM = new (Pool()) DialogControl(DialogRect, number, a, regionBM.get(), header, title, description, footer,
                                       showing, owner, kind, masked, rightArrow, picture);
  BaseContext* screen = pContextsM ? pContextsM->GetCurrentContext() : nullptr;
  dialogM->SetShading(1, screen && !screen->FWantsLoopset());
}

void DialogManager::PrepareDialog(ZelString* title, ZelString* description, int32_t n) {
  const Rect* headerRect = &DialogHeaderRect;
  if (BaseContext* screen = pContextsM ? pContextsM->GetCurrentContext() : nullptr) {
    const DbObjId loopset = screen->GetLoopsetId();
    // Four particular loopsets take the narrow header. An id with idFile 0 is never matched, so a
    // screen without a loopset file keeps the usual one.
    for (RmId narrow : {0x60013u, 0x60014u, 0x60015u, 0x60016u})
      if (loopset.idFile != 0 && RmGetObjectRef(narrow) == loopset) headerRect = &DialogHeaderNarrowRect;
  }
  const TextStyle header = HeaderStyle(*headerRect);
  const TextStyle desc = DescriptionStyle(n);
  InitDialog(&header, nullptr, &desc, nullptr, n, nullptr, DialogControl::kKindChoice, 1, 1, nullptr);
  dialogM->SetHeaderText(title);
  dialogM->SetDescriptionText(description);
}

void DialogManager::PrepareTitleDialog(ZelString* title, const TextStyle* description, int32_t n) {
  const TextStyle header = HeaderStyle(DialogHeaderRect);
  InitDialog(&header, nullptr, description, nullptr, n, nullptr, DialogControl::kKindChoice, 1, 1, nullptr);
  dialogM->SetHeaderText(title);
}

void DialogManager::PrepareShowingDialog(ZelString* title, DbShowing* showing, int32_t n) {
  const TextStyle header = HeaderStyle(DialogHeaderRect);
  InitDialog(&header, nullptr, nullptr, nullptr, n, showing, DialogControl::kKindChoice, 1, 1, nullptr);
  dialogM->SetHeaderText(title);
}

void DialogManager::PrepareCodeDialog(ZelString* title, ZelString* description, int32_t digits) {
  const TextStyle header = HeaderStyle(DialogHeaderRect);
  // Laid out as a choice dialog of as many rows as digits: the text ends
  // above the boxes.
  const TextStyle desc = DescriptionStyle(digits);
  InitDialog(&header, nullptr, &desc, nullptr, digits, nullptr, DialogControl::kKindCode, 1, 1, nullptr);
  dialogM->SetHeaderText(title);
  dialogM->SetDescriptionText(description);
}

// Adds the row to the control and its value to valuesM, whose index is the choice row. A value of
// -1 means the row's own number: the third item added with -1 is kept as 2. Exactly nExpectedM
// items must be added before RunDialog. Without a prepared dialog nothing happens.
void DialogManager::AddMenuItem(ZelString* text, int32_t value, ZelString* help) {
  if (!dialogM) return;
  dialogM->AddChoice(text, value, help);
  valuesM.Append(static_cast<uint32_t>(value == -1 ? nAddedM : value));
  nAddedM++;
}

void DialogManager::AddMenuItemWithText(const char* text, int32_t value, const char* help) {
  ref<ZelString> s = new (Pool()) ZelString(text);
  ref<ZelString> h = help ? new (Pool()) ZelString(help) : nullptr;
  AddMenuItem(s.get(), value, h.get());
}

void DialogManager::SetHelpTexts(int32_t flag) {
  if (dialogM) dialogM->SetHelpTexts(flag);
}

// Gives the first row when several share a value, and -1 when none has it. The cast back to signed
// lets negative values match.
int32_t DialogManager::RowOfValue(int32_t value) const {
  for (int32_t i = 0; i < valuesM.Count(); i++)
    if (static_cast<int32_t>(valuesM.Get(i)) == value) return i;
  return -1;
}

void DialogManager::DrawAndUpdate() {
  dialogM->Draw();
  screenM->Update();
}

// Keeps at most one row marked by clearing the old mark before setting the new one; -1 only
// clears.
void DialogManager::Mark(int32_t row) {
  if (nMarkedM >= 0) dialogM->SetChoiceImage(nMarkedM, 0);
  nMarkedM = row;
  if (row >= 0) dialogM->SetChoiceImage(row, kMarkImage);
}

// The mark is drawn and held for a short delay before the loop closes the dialog, so the viewer
// sees which row was taken. fCancelledM stays 0, which makes RunDialog return the control's own
// result.
void DialogManager::Choose() {
  PlaySound(kSoundChoose);
  if (dialogM->GetKind() == DialogControl::kKindChoice) Mark(dialogM->GetChoiceIndex());
  DrawAndUpdate();
  dialogM->SetDone(1);
  Delay(false);
}

// Ends the dialog with nDefaultM as its result, for a key, a timeout or a forced exit alike. With
// rows of values 10 and 20 and a default of 20, row 1 is highlighted and marked. If no row has the
// default value, the highlight stays put and no mark is shown.
void DialogManager::Cancel() {
  PlaySound(kSoundCancel);
  fCancelledM = 1;
  dialogM->SetDone(1);
  if (dialogM->GetKind() == DialogControl::kKindChoice) {
    // The default row shows as the one taken.
    const int32_t row = RowOfValue(nDefaultM);
    if (nMarkedM >= 0) dialogM->SetChoiceImage(nMarkedM, 0);
    nMarkedM = -1;
    if (row >= 0) {
      dialogM->SetSelection(row);
      Mark(row);
    }
    DrawAndUpdate();
    Delay(false);
  } else if (nMarkedM >= 0) {
    Mark(-1);
  }
}

// Returns 1 when the key belongs to the dialog, even if it could do nothing. redraw is set only
// when something on screen changed, and is never cleared here.
int32_t DialogManager::HandleDialogKey(int32_t key, int32_t* redraw) {
  switch (key) {
    case kKeyUp:
    case kKeyDown: {
      const int32_t before = dialogM->GetChoiceIndex();
      if (key == kKeyUp)
        dialogM->SelectPrevious();
      else
        dialogM->SelectNext();
      // An unchanged index means the selection could not move. This also covers a dialog without a
      // choice list, where the index is -1 both times.
      if (dialogM->GetChoiceIndex() == before) {
        PlayBonk();
      } else {
        PlaySound(kSoundMove);
        *redraw = 1;
      }
      return 1;
    }
    case kKeyRight:
    case kKeySelect:
      Choose();
      return 1;
    case kKeyThumbsUp:
    case kKeyThumbsDown:
      PlaySound(key == kKeyThumbsUp ? kSoundThumbsUp : kSoundThumbsDown);
      // The dialog shows the series' new thumbs.
      if (dialogM->StepThumbs(key == kKeyThumbsUp))
        *redraw = 1;
      else
        PlayBonk();
      return 1;
    case kKeySurfUp:
    case kKeySurfDown: {
      const int32_t paged = key == kKeySurfUp ? dialogM->ScrollDescriptionUp() : dialogM->ScrollDescription();
      if (!paged) {
        PlayBonk();
      } else {
        PlaySound(kSoundMove);
        *redraw = 1;
      }
      return 1;
    }
    default:
      return 0;
  }
}

// Offers the key to the code row first, then to the common dialog keys, and last to the keys whose
// effect depends on flags. The order matters: a digit row can take an arrow key before it means
// choose or cancel.
void DialogManager::HandleKey(const EvtEvent& event, int32_t flags, ContextDeferral* deferral, int32_t* redraw,
                              int32_t* standby, int32_t* globalKey) {
  const int32_t key = static_cast<int32_t>(event.Word(1));
  int32_t digitRedraw = 0;
  const int32_t taken = dialogM->HandleDigitKey(key, &digitRedraw);
  if (digitRedraw) *redraw = 1;
  // A complete code takes the next key as its confirmation.
  if (dialogM->GetKind() == DialogControl::kKindCode && dialogM->FIsDone() && key != kKeyLeft &&
      key != kKeyRight && key != kKeySelect) {
    DrawAndUpdate();
    Delay(true);
    Choose();
    return;
  }
  if (taken) return;
  if (HandleDialogKey(key, redraw)) return;
  switch (key) {
    case kKeyLeft:
      // nExpectedM counts rows or digits, so a plain dialog with a single row, such as an OK box,
      // bonks on Left unless it is an info dialog.
      if ((flags & kInfoDialog) || nExpectedM > 1)
        Cancel();
      else
        PlayBonk();
      return;
    case kKeyDisplay:
      if (flags & kDisplayCancels) return Cancel();
      return PlayBonk();
    case kKeyEnter:
      if (flags & kEnterCancels) return Cancel();
      return PlayBonk();
    case kKeyClear:
      if (flags & kClearCancels) Cancel();
      return;
    // Standby only closes the dialog here; RunDialog posts the key again once the dialog is gone.
    case kKeyStandby:
      Cancel();
      *standby = 1;
      return;
    default:
      break;
  }
  if (IsGlobalKey(key) && (flags & kInfoDialog)) {
    // The reason outlives this call: one dialog runs at a time.
    static char reason[64];
    snprintf(reason, sizeof reason, "Got %s in Info Dlg", IrDevice::EventToString(static_cast<TvKeyCode>(key)));
    // Forcing the deferral makes the loop in RunDialog cancel on its next pass. The key event
    // itself is kept in slot 10, to be handed back by RedeliverDeferredEvents after the dialog has
    // closed.
    deferral->Force(reason);
    deferral->present[10] = 1;
    deferral->slots[10] = event;
    *globalKey = 1;
    return;
  }
  PlayBonk();
}

// Runs the prepared dialog until it is done and returns the chosen value, or nDefaultM if it was
// cancelled. Without a current context or a dialog it returns nDefaultM at once. The dialog is
// dropped at the end, so each run needs a new Prepare call.
int32_t DialogManager::RunDialog(int32_t seconds, int32_t restore, int32_t flags, int32_t* globalKey) {
  int32_t global = 0;
  if (globalKey) *globalKey = 0;
  // Covers the whole call, since it ends with the function. It looks at dialogM before the null
  // check below, hence its own test.
  MaskedEntryScope masked(dialogM && dialogM->GetDigits() && dialogM->GetDigits()->GetMasked());
  BaseContext* screen = pContextsM ? pContextsM->GetCurrentContext() : nullptr;
  if (!screen) {
    ZelLog(0, 3, "DialogManager", "RunDialog: no current context!");
    return nDefaultM;
  }
  if (!dialogM) {
    ZelLog(0, 3, "DialogManager", "RunDialog: NULL pDialogCtrlM!");
    return nDefaultM;
  }
  screen->OnDialogOpening();
  if (!(flags & kNoSound)) PlaySound(kSoundOpen);
  if (flags & kInfoDialog) dialogM->SetArrowLeftAlways(1);
  if (flags & kHelpTexts) dialogM->SetHelpTexts(1);
  if (screen->GetDrawingScreen()) screen->GetDrawingScreen()->Hide();
  screenM->Clear();
  // Nanoseconds, with negative seconds counted as 0. The cast to 64 bits comes before the
  // multiplication because even 5 seconds is 5,000,000,000, too much for 32 bits.
  int64_t remaining = static_cast<int64_t>(seconds > 0 ? seconds : 0) * 1000 * kNsPerMs;
  if (dialogM->GetKind() == DialogControl::kKindChoice) {
    ZelRtAssert(nAddedM == nExpectedM, "RunDialog");
    // nInitialM counts choices from 0; the control adds its first choice row.
    dialogM->SetSelection(nInitialM);
  }
  if (nMarkedM >= 0) dialogM->SetChoiceImage(nMarkedM, kMarkImage);
  DrawAndUpdate();
  ContextDeferral deferral;
  PreDialogSetup(&deferral);
  fCancelledM = 0;
  int32_t redraw = 0, standby = 0;
  for (;;) {
    // Checked at the top so that a force raised by the event just handled cancels before another
    // wait. Cancel sets the done flag, so the next test leaves the loop.
    if (deferral.fForced && !dialogM->FIsDone()) {
      ZelLog(0, 6, "DialogManager", "RunDialog: Forced out of the Dialog : %s\n",
             deferral.reason ? deferral.reason : "No Reason Given");
      Cancel();
    }
    if (dialogM->FIsDone()) break;
    EvtEvent event;
    int32_t got = 0;
    // Input already waiting is handled before drawing, so a burst of key repeats costs one redraw.
    // redraw stays set until a poll with no wait finds nothing.
    if (redraw) {
      int64_t none = 0;
      got = pContextsM->GetNextInputEvent(&none, &event);
      if (!got) {
        DrawAndUpdate();
        redraw = 0;
      }
    }
    if (!got) got = pContextsM->GetNextInputEvent(&remaining, &event);
    if (!got) {
      // No event within the remaining time becomes a made-up type 20 event with word 4, so a
      // timeout takes the same cancel path as a posted one.
      event = EvtEvent::Make(20);
      event.SetWord(1, 4);
    }
    if (event.Type() == kEvtKey) {
      // The context manager has first claim on a key. Releases and the range from kKeyPower to
      // kKeyMute are then dropped without a bonk.
      if (pContextsM->DispatchKey(nullptr, event)) continue;
      const int32_t key = static_cast<int32_t>(event.Word(1));
      if (event.SubCode() == kKeyRelease || (key >= kKeyPower && key <= kKeyMute)) continue;
      HandleKey(event, flags, &deferral, &redraw, &standby, &global);
      // Remembers the key that made the choice, so that FSpentRepeat can recognise its repeats if
      // the viewer is still holding it. Cancelling keys are not recorded.
      if (dialogM->FIsDone() && !fCancelledM) nSpentKeyM = key;
    } else if (event.Type() == 20) {
      if (event.Word(1) == 6) WriteDialogStatus();
      if (event.Word(1) == 4) Cancel();
      if (event.Word(1) == 7) {
        EvtEvent note = EvtEvent::Make(27, 1);
        note.SetWord(1, static_cast<uint32_t>(pContextsM->GetCurrentContextId()));
        note.SetWord(2, event.Word(2));
        pContextsM->PostEvent(note);
      }
    } else {
      pContextsM->HandleModalSystemEvent(&deferral, event);
    }
  }
  // Must be read before dialogM is released on the next line.
  const int32_t result = fCancelledM ? nDefaultM : dialogM->GetResult();
  dialogM = nullptr;
  screenM->Hide();
  // After a global key the screen beneath is not updated, even if restore is set.
  if (restore && !global && screen->GetDrawingScreen()) screen->GetDrawingScreen()->Update();
  // Events kept during the dialog go back only after it is dropped and hidden. A standby press is
  // posted after them.
  pContextsM->RedeliverDeferredEvents(&deferral);
  if (standby) {
    EvtEvent key = EvtEvent::Make(kEvtKey, kKeyPress);
    key.SetWord(1, kKeyStandby);
    pContextsM->PostToSelf(key);
  }
  screen->OnDialogClosed();
  if (globalKey) *globalKey = global;
  return result;
}

// Pads the value with leading zeros to the number of digits asked for: 42 in a four-digit dialog
// gives "0042". A negative result gives null, so a cancelled dialog does so only when nDefaultM is
// negative.
ref<ZelString> DialogManager::RunCodeDialog(int32_t seconds, int32_t restore, int32_t flags) {
  const int32_t digits = nExpectedM;
  const int32_t value = RunDialog(seconds, restore, flags, nullptr);
  if (value < 0) return nullptr;
  char text[16];
  snprintf(text, sizeof text, "%.*d", digits, value);
  return new (Pool()) ZelString(text);
}

int32_t DialogManager::ShowOKDialog(ZelString* title, ZelString* description, int32_t restore, int32_t flags) {
  PrepareDialog(title, description, 1);
  ref<ZelString> ok = RmGetString(kOkText);
  AddMenuItem(ok.get(), -1);
  const int32_t result = RunDialog(RmGetInteger(kOkTimeout), restore, flags, nullptr);
  // Choosing and cancelling both give 0: the only row was added with -1, so it stands for row 0,
  // and PrepareDialog reset the default to 0.
  ZelRtAssert(result == 0, "ShowOKDialog");
  return result;
}

void DialogManager::PreDialogSetup(ContextDeferral* deferral) { pContextsM->BeginModal(deferral); }

// Tells whether a key event is just the held key that closed the last dialog. Repeats of that key
// return 1 until a different key or another kind of event arrives; that event clears the memory
// and returns 0, as do later repeats.
int32_t DialogManager::FSpentRepeat(int32_t subCode, int32_t key) {
  if (nSpentKeyM < 0) return 0;
  if (key == nSpentKeyM && subCode == kKeyRepeat) return 1;
  nSpentKeyM = -1;
  return 0;
}

// Called from the dialog loop on a type 20 event with word 6. With no dialog the "dialog" section
// is written empty.
void DialogManager::WriteDialogStatus() {
  // What the screen shows goes first: a reader waits for the dump.
  osddraws::Write(KeluPath(kOsdDrawListPath));
  ZelDumper dumper(KeluPath(kZelStateDumpPath).c_str());
  dumper.Begin("dialog");
  if (dialogM) dialogM->DumpState(&dumper);
  dumper.End();
}
