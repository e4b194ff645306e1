// The shared dialogs and screen helpers of the recording menus.
#include "ui/recordings/contextutil.h"

#include <string>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetupphoneconfig.h"
#include "db/config/dbsetuputil.h"
#include "db/config/dbvxstateutil.h"
#include "db/schema/dbshowing.h"
#include "events/evtevent.h"
#include "graphics/osdcolor.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/sourceutil.h"
#include "runtime/zellog.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/lockrecovery.h"
#include "ui/framework/ratingslimits.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/tvlockslimits.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/userbroker.h"
#include "ui/recordings/conflictmanager.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/showingrecordings.h"
#include "video/videoproxy.h"

namespace {

constexpr RmId kRmDeleteTitle = 0x110057;
constexpr RmId kRmDeleteText = 0x110058;
constexpr RmId kRmDeleteExtraLine = 0x110059;
constexpr RmId kRmDeleteYes = 0x110054;
constexpr RmId kRmDeleteNo = 0x11005A;
constexpr RmId kRmCancelTitle = 0x11005B;
constexpr RmId kRmCancelText = 0x11005C;
constexpr RmId kRmCancelYes = 0x11005D;
constexpr RmId kRmCancelNo = 0x11005E;
constexpr RmId kRmDisplacedTitle = 0x20142;
constexpr RmId kRmDisplacedHeading0 = 0x20144;
constexpr RmId kRmDisplacedHeading1 = 0x20145;
constexpr RmId kRmDisplacedText = 0x20146;
constexpr RmId kRmDisplacedOther = 0x20147;
constexpr RmId kRmDisplacedChoice0 = 0x20148;
constexpr RmId kRmDisplacedChoice0Kind1 = 0x20149;
constexpr RmId kRmDisplacedChoice1 = 0x2014A;
constexpr RmId kRmDisplacedChoice2 = 0x2014B;
constexpr RmId kRmDisplacedChoice2Kind1 = 0x2014C;
constexpr RmId kRmLockRatingText = 0x200FD;
constexpr RmId kRmRelockHintOn = 0x20105;
constexpr RmId kRmRelockHintOff = 0x20104;

constexpr int32_t kCodeDigits = 4;
constexpr int32_t kSetupInput = 17;
constexpr int32_t kSetupInputDone = 15;
constexpr const char* kStatusFont = "file:///tvlib/font/ArialBlack.ttf";
constexpr int32_t kStatusFontSize = 14;
constexpr int32_t kStatusRampType = 4;

// The box's wording of the shared dialogs.
const UiResourceText kTexts[] = {
    {kRmInternalErrorTitle, "Internal Error"},
    {kRmSchedulerErrorText, "The recorder could not complete the request:\n\n%s"},
    {kRmDialogTimeout, "60"},
    {kRmDeleteTitle, "Delete Recording"},
    {kRmDeleteText, "Delete \"%s\" now?"},
    {kRmDeleteExtraLine, "\n\nA deleted recording cannot be recovered."},
    {kRmDeleteYes, "Delete this recording"},
    {kRmDeleteNo, "Don't delete"},
    {kRmCancelTitle, "Cancel Recording"},
    {kRmCancelText, "Cancel the recording of \"%s\"?"},
    {kRmCancelYes, "Cancel this recording"},
    {kRmCancelNo, "Don't cancel"},
    {kRmDisplacedTitle, "Recording Conflict"},
    {kRmDisplacedHeading0, "This recording will not take place:"},
    {kRmDisplacedHeading1, "This recording will be replaced:"},
    {kRmDisplacedText, "%s%s"},
    {kRmDisplacedOther, "\nby:\n%s"},
    {kRmDisplacedChoice0, "Record it anyway"},
    {kRmDisplacedChoice0Kind1, "Replace it"},
    {kRmDisplacedChoice1, "Show me the options"},
    {kRmDisplacedChoice2, "Don't record"},
    {kRmDisplacedChoice2Kind1, "Keep it"},
    {kRmUnlockTitle, "Parental Locks"},
    {kRmUnlockPrompt, "Enter your four-digit code to continue."},
    {kRmUnlockRetryTitle, "Wrong Code"},
    {kRmUnlockRetryText, "That code was not right. Please try again."},
    {kRmUnlockDemoHint, "(Demo mode: any code works.)"},
    {0x20106, "This channel is locked. "},
    {0x20107, "Parental locks are on. "},
    {0x20108, "This program is locked. "},
    {0x20109, "This program is rated%s. "},
    {0x2010A, "This recording is rated%s. "},
    {0x2010B, "This recording is locked. "},
    {0x2010C, "This screen is locked. "},
    {0x2010D, "This showing is rated%s. "},
    {0x2010E, "This episode is rated%s. "},
    {0x200FC, "Purchases are locked. "},
    {kRmLockRatingText, "This program is rated%s. Enter your four-digit code to continue."},
    {kRmRelockHintOn, " Locks come back on after four idle hours."},
    {kRmRelockHintOff, " Locks stay off until you turn them back on."},
};
const RecordingTexts gTexts(kTexts, static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0]));

ref<ZelString> Res(RmId id) { return RmGetString(id); }

ref<ZelString> Text(ZelMempool* pool, const std::string& text) {
  ref<ZelString> out;
  UiOut(&out, pool, text);
  return out;
}

int32_t DialogSeconds() { return RmGetInteger(kRmDialogTimeout); }

// A two-choice confirmation; 1 when the first choice was taken.
int32_t Confirm(ZelMempool* pool, RmId title, const std::string& text, RmId yes, RmId no, int32_t restore) {
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return 0;
  dialogs->PrepareDialog(Res(title).get(), Text(pool, text).get(), 2);
  dialogs->AddMenuItem(Res(yes).get(), 0);
  dialogs->AddMenuItem(Res(no).get(), 1);
  dialogs->SetDefaultResult(1);
  return dialogs->RunDialog(DialogSeconds(), restore, 0, nullptr) == 0 ? 1 : 0;
}

std::string ConflictRow(ZelMempool* pool, const DbRecordingListItem* item) {
  ref<ZelString> row;
  ConflictManager::FormatConflictRow(&row, pool, item, false);
  return UiText(row.get());
}

}  // namespace

void RunInternalErrorDialog(ZelMempool* pool, const char* message, ZelStatus status) {
  ZelRtAssert(pool != nullptr, "RunInternalErrorDialog");
  if (!message) message = "<No Information Available>";
  ContextManager* contexts = GetContextManager();
  if (!contexts || !contexts->GetCurrentContext()) {
    ZelLog(0, 3, "ContextUtil", "RunInternalErrorDialog: NULL active context");
    return;
  }
  ZelLog(0, 3, "contexutil", "RunInternalErrorDialog: %s (%s)", message, ZelErrorName(status));
  ref<ZelString> text;
  ZelString::Format(&text, pool, "An internal error occurred:\n\n%s", message);
  if (DialogManager* dialogs = contexts->GetDialogManager())
    dialogs->ShowOKDialog(Res(kRmInternalErrorTitle).get(), text.get(), 1, 0);
}

void RunErrorDialogThenGoto(ZelMempool* pool, ZelString* title, ZelString* text, ZelStatus status, int32_t returnId,
                            int32_t contextId) {
  ZelRtAssert(pool != nullptr, "RunErrorDialogThenGoto");
  ContextManager* contexts = GetContextManager();
  if (!contexts) return;
  ref<ZelString> detail = status ? new (pool) ZelString(ZelErrorName(status)) : nullptr;
  // The error screen's SELECT needs somewhere to go.
  contexts->SetErrorMessage(title, text, detail.get(), returnId > 0 ? returnId : kContextMainMenu);
  contexts->GotoContext(contextId, 0, nullptr);
}

void InternalErrorFromScheduler(ZelMempool* pool, const char* message) {
  if (!message) {
    ZelLog(0, 3, "ContextUtil", "InternalErrorFromScheduler: NULL pMessageStr");
    return;
  }
  ContextManager* contexts = GetContextManager();
  if (!contexts || !contexts->GetCurrentContext()) {
    ZelLog(0, 3, "ContextUtil", "InternalErrorFromScheduler: NULL active context");
    return;
  }
  ZelLog(0, 3, "contextutil", "%s", message);
  ref<ZelString> text = Text(pool, UiFormatRes(kRmSchedulerErrorText, {message}));
  if (DialogManager* dialogs = contexts->GetDialogManager())
    dialogs->ShowOKDialog(Res(kRmInternalErrorTitle).get(), text.get(), 1, 0);
}

ref<ZelString> GetLockRatingDescription(ZelMempool* pool, const RatingsLimits* result) {
  ref<ZelString> text;
  if (!result) return Text(pool, "");
  DescribeBlock(&text, pool, result, result->fMpaaExceededM != 0, result->fTvRatingExceededM != 0,
                result->nExceededBitsM != 0);
  return text;
}

int32_t ContextUtil::ConfirmDeleteRecording(ZelMempool* pool, DbRecording* recording, int32_t restore,
                                            int32_t fExtraLine) {
  ref<ZelString> title;
  RecordingTitleToString(&title, pool, recording, true, true);
  std::string text = UiFormatRes(kRmDeleteText, {UiText(title.get())});
  if (fExtraLine) text += UiRes(kRmDeleteExtraLine);
  return Confirm(pool, kRmDeleteTitle, text, kRmDeleteYes, kRmDeleteNo, restore);
}

int32_t ContextUtil::ConfirmCancelRecording(ZelMempool* pool, DbRecording* recording, int32_t restore) {
  ref<ZelString> title;
  RecordingTitleToString(&title, pool, recording, true, false);
  return Confirm(pool, kRmCancelTitle, UiFormatRes(kRmCancelText, {UiText(title.get())}), kRmCancelYes, kRmCancelNo,
                 restore);
}

int32_t ContextUtil::DisplacedRecordingDialog(ZelMempool* pool, int32_t seconds, int32_t kind,
                                              DbRecordingListItem* item, DbRecordingListItem* other) {
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return 2;
  const std::string heading = kind == 0 ? UiRes(kRmDisplacedHeading0) : kind == 1 ? UiRes(kRmDisplacedHeading1) : "";
  const std::string second = kind == 1 && other ? UiFormatRes(kRmDisplacedOther, {ConflictRow(pool, other)}) : "";
  const std::string text = UiFormatRes(kRmDisplacedText, {item ? ConflictRow(pool, item) : "", second});
  const TextStyle titleStyle{Rect(75, 40, 645, 100), kTextFontFranklin, 48, 0, 0, kTextAlignLeft, kTextVAlignTop,
                             nullptr};
  const TextStyle headingStyle{Rect(75, 110, 645, 140), kTextFontFranklin, 20, 1, 0, kTextAlignLeft, kTextVAlignTop,
                               nullptr};
  const TextStyle textStyle{Rect(75, 140, 645, 300), kTextFontFranklin, 20, 1, 0, kTextAlignLeft, kTextVAlignTop,
                            nullptr};
  dialogs->InitDialog(&titleStyle, &headingStyle, &textStyle, nullptr, 3, nullptr, DialogControl::kKindChoice, 1, 1,
                      nullptr);
  if (DialogControl* dialog = dialogs->GetDialog()) {
    dialog->SetHeaderText(Res(kRmDisplacedTitle).get());
    dialog->SetTitleText(Text(pool, heading).get());
    dialog->SetDescriptionText(Text(pool, text).get());
  }
  dialogs->AddMenuItem(Res(kind == 1 ? kRmDisplacedChoice0Kind1 : kRmDisplacedChoice0).get(), 0);
  dialogs->AddMenuItem(Res(kRmDisplacedChoice1).get(), 1);
  dialogs->AddMenuItem(Res(kind == 1 ? kRmDisplacedChoice2Kind1 : kRmDisplacedChoice2).get(), 2);
  dialogs->SetInitialSelection(2);
  dialogs->SetDefaultResult(2);
  return dialogs->RunDialog(seconds, 1, 0, nullptr);
}

int32_t ContextUtil::UnlockForLock(ZelMempool* pool, int32_t kind, const RatingsLimits* result) {
  static const RmId kPlain[] = {0, 0x20106, 0x20107, 0x20108, 0x20109, 0x2010A, 0x2010B, 0x2010C, 0x200FC,
                                0, 0x2010D, 0x2010E};
  ref<ZelString> message;
  int32_t fSetUnlocked = 1, flags = 0;
  switch (kind) {
    case 0:
      return 0;
    case 1: case 3: case 6: case 7: case 8:
      message = BuildLockMessage(pool, kPlain[kind], 1, 1);
      break;
    case 2:
      message = BuildLockMessage(pool, kPlain[kind], 0, 0);
      fSetUnlocked = 0;
      flags = 1;
      break;
    case 4: case 5: case 10: case 11: {
      // The message holds the rating's place; its prompt and hint follow.
      ref<ZelString> built = BuildLockMessage(pool, kPlain[kind], 1, 1);
      const std::string format = UiText(built.get());
      const std::string rating = UiText(GetLockRatingDescription(pool, result).get());
      const size_t at = format.find("%s");
      message = Text(pool, at == std::string::npos ? format : format.substr(0, at) + rating + format.substr(at + 2));
      break;
    }
    case 9:
      message = Text(pool, UiFormatRes(kRmLockRatingText, {UiText(GetLockRatingDescription(pool, result).get())}));
      break;
    default:
      message = Res(kRmUnlockPrompt);
      break;
  }
  return RunUnlockDialog(pool, message.get(), fSetUnlocked, flags);
}

ref<ZelString> ContextUtil::BuildLockMessage(ZelMempool* pool, RmId textId, int32_t fAddPrompt, int32_t fAddHint) {
  std::string text = UiRes(textId);
  if (fAddPrompt) text += UiRes(kRmUnlockPrompt);
  if (fAddHint) text += UiRes(GetAutoRelock() ? kRmRelockHintOn : kRmRelockHintOff);
  return Text(pool, text);
}

int32_t ContextUtil::RunUnlockDialog(ZelMempool* pool, ZelString* message, int32_t fSetUnlocked, int32_t flags) {
  const int32_t demo = GetDemoMode(pool, 1);
  if (!HasLockCode() && !demo) return 1;
  DialogManager* dialogs = GetDialogManager();
  ContextManager* contexts = GetContextManager();
  if (!dialogs) return 0;
  const std::string hint = demo ? UiRes(kRmUnlockDemoHint) : "";
  ref<ZelString> title = Res(kRmUnlockTitle);
  ref<ZelString> text;
  ZelString::Format(&text, pool, "%s %s", message ? message->Utf8() : UiRes(kRmUnlockPrompt).c_str(), hint.c_str());
  ref<ZelString> recovery;
  GetLockRecoveryCode(pool, &recovery);
  for (;;) {
    dialogs->PrepareCodeDialog(title.get(), text.get(), kCodeDigits);
    // A cancel or time-out must read as no code, not as the last dialog's default.
    dialogs->SetDefaultResult(-1);
    ref<ZelString> code = dialogs->RunCodeDialog(DialogSeconds(), 1, flags);
    if (!code) return 0;
    // Earlier misses make the check wait: the viewer sees why.
    if (GetFailedCodeAttempts() && contexts) contexts->ShowBusyIndicator(-1, -1);
    if (demo || CheckLockCode(code->Utf8(), recovery ? recovery->Utf8() : nullptr, false)) {
      if (fSetUnlocked) SetLocksState(2);
      return 1;
    }
    title = Res(kRmUnlockRetryTitle);
    text = Res(kRmUnlockRetryText);
  }
}

void ContextUtil::DrawStatusText(const Rect& rect, ZelMempool* pool, VxOsdRegion* region, VxOsdScreen* layer,
                                 ZelString* text) {
  if (!region) return;
  ref<TextControl> control = new (pool) TextControl(rect, region, text, kStatusFont, kStatusFontSize);
  region->SetColorRamp(OsdColor(175, 175, 175, 255), OsdColor(16, 16, 16, 255), 0, kStatusRampType);
  control->Draw();
  if (layer) layer->Update();
  region->GetOsdRegion()->SetCurrentRamp(0);
}

void ContextUtil::DrawStatusLine(ZelMempool* pool, VxOsdRegion* region, VxOsdScreen* layer, ZelString* text) {
  if (!region) return;
  Rect rect;
  rect.SetXYWH(kStatusLineX - region->GetOsdRegion()->GetX(), kStatusLineY - region->GetOsdRegion()->GetY(),
               kStatusLineWidth, kStatusLineHeight);
  DrawStatusText(rect, pool, region, layer, text);
}

void ContextUtil::LogShowingEvent(int32_t action, DbShowing* showing, BaseContext* screen) {
  if (!showing || !screen) return;
  ContextManager* contexts = GetContextManager();
  if (!contexts) return;
  ZelTime start;
  showing->GetStartTime(&start);
  const uint64_t program = GetShowingProgramId(screen->Pool(), showing);
  EvtEvent event(kShowingEventWord);
  event.SetByte(4, static_cast<uint8_t>(action));
  event.SetWord(2, static_cast<uint32_t>(TvToLocal(start).Value() / ZelTime::kNsPerSec));
  event.SetWord(3, showing->GetStation().idFile);
  event.SetWord(5, static_cast<uint32_t>(program >> 32));
  event.SetWord(6, static_cast<uint32_t>(program));
  contexts->PostEvent(event);
}

void ContextUtil::GotoErrorScreen(ZelMempool* pool, ZelString* title, ZelString* text, int32_t code,
                                  int32_t contextId) {
  (void)pool;
  ContextManager* contexts = GetContextManager();
  if (!contexts) return;
  contexts->SetErrorMessage(title, text, nullptr, code);
  contexts->GotoContext(contextId, 0, nullptr);
}

void ContextUtil::RestartSetupVideo(ZelMempool* pool) {
  if (ref<TvVideoSetupProxy> proxy = CreateSetupProxy(kSetupInput, GetContextManager())) {
    proxy->SelectInput();
    proxy->Close();
  }
  if (GetAuthTollFree() != 3) SetTollFreeAuth(pool, 1);
}

void ContextUtil::ApplySignalSourceChange(ZelMempool* pool) {
  DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbChannelList> list;
    if (ZelStatus s = DbGetChannelList(&list)) return s;
    return list ? list->MarkChanged() : kZelOk;
  });
  ApplyVbrSettings(pool);
  const int32_t input = FSetupNotComplete(1) ? kSetupInput : kSetupInputDone;
  if (ref<TvVideoSetupProxy> proxy = CreateSetupProxy(input, GetContextManager())) {
    proxy->SelectInput();
    proxy->ReloadTuners(-1);
    proxy->Close();
  }
}

void ContextUtil::ApplyVbrSettings(ZelMempool* pool) {
  const int32_t count = GetNumSignalSources(pool);
  for (int32_t i = 0; i < count; i++) {
    const int32_t type = GetSignalSourceSignalType(pool, i);
    if (type == 1) SetVBRSetting(pool, i, 0);
    if (type == 2 || type == 3 || type == 5) SetVBRSetting(pool, i, 1);
  }
}

bool FProgramSourceLocked(ZelMempool* pool, TvProgramSource* source, ref<RatingsLimits>* result) {
  *result = nullptr;
  if (FLocksOff() || !source) return false;
  // The upcoming showings first, then each asked about outside the job.
  ZelCoreArray showings(pool, kOwnerOsd);
  ZelTime now;
  now.SetNow();
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    showings.Remove(0, showings.Count());
    ref<TvProgramSource::Iterator> it;
    if (ZelStatus st = source->CreateIterator(now, 0, &it)) return st;
    for (; it->FMore(); it->Next()) {
      ref<DbShowing> showing;
      if (ZelStatus st = it->GetShowing(&showing)) return st;
      if (showing) showings.Append(showing.get());
    }
    return it->GetStatus();
  });
  if (s != kZelOk) {
    *result = new (pool) RatingsLimits();
    (*result)->fBlockedM = 1;
    return true;
  }
  for (int32_t i = 0; i < showings.Count(); i++)
    if (FShowingLocked(pool, static_cast<DbShowing*>(showings.Get(i).get()), source->GetStartPadding(),
                       source->GetEndPadding(), 0, result))
      return true;
  return false;
}
