// The conflict dialog: propose, collect what the proposal would displace
// into headed blocks, pick the header and the choices by the kind of
// request, and let the viewer decide.
#include "ui/recordings/conflictmanager.h"

#include <string>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbprogram.h"
#include "graphics/tvfont.h"
#include "graphics/tvfontmanager.h"
#include "graphics/vxosdscreen.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/schedulerconflictinfo.h"
#include "pvr/scheduler/schedulerproposals.h"
#include "runtime/zelstatus.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uiresourceids.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/uitime.h"
#include "ui/recordings/contextutil.h"
#include "ui/recordings/recordingtexts.h"
#include "video/videomanager.h"

// Asks the scheduler what a planned recording would displace and lets the viewer accept or decline
// it. Each request proposes first; an error or a refusal ends in a message and a decline, and a
// proposal without conflicts returns without a dialog. Otherwise RunConflictDialog makes a
// short-lived ConflictManager, sorts the displaced entries into text blocks and counters, and
// derives title, header and choices from those counters, so collecting must come first. This flag
// outlives that object: bit 0 says that a cancelled pay-per-view recording was part of the last
// conflict, and OfferPurchasesScreen uses it up later.
int32_t fPpvConflictPendingG = 0;

namespace {

// The first three are the refusal texts for an explicit selection, a change of options and a
// change of a listed item; title and footer are common to them.
constexpr RmId kRmCannotRecordExplicit = 0x110048;
constexpr RmId kRmCannotRecordChange = 0x11004A;
constexpr RmId kRmCannotRecordItem = 0x110049;
constexpr RmId kRmCannotRecordTitle = 0x110047;
constexpr RmId kRmCannotRecordFooter = 0x11004B;
constexpr RmId kRmEmptyTitle = 0x110043;
constexpr RmId kRmTitleOneTuner = 0x290064;
constexpr RmId kRmTitleTwoTuners = 0x290065;
constexpr RmId kRmHeadingRecordingNow = 0x290017;
constexpr RmId kRmHeadingSource = 0x290011;
constexpr RmId kRmHeadingPpv = 0x290015;
constexpr RmId kRmHeadingNotRecording = 0x290016;
constexpr RmId kRmHeadingKind1 = 0x290018;
constexpr RmId kRmSourceReplaces = 0x290012;
constexpr RmId kRmSourceReplacesProgram = 0x290013;
constexpr RmId kRmSourceReplacesProgramAlt = 0x290014;
constexpr RmId kRmShortRow = 0x29005D;
constexpr RmId kRmTimedRow = 0x29005E;
constexpr RmId kRmKind3Line = 0x29005F;
constexpr RmId kRmTwoTunersSource = 0x29003D;
constexpr RmId kRmTwoTunersOther = 0x29003C;
constexpr RmId kRmKind4NewNote = 0x29002F;
constexpr RmId kRmPpvNote = 0x29005C;
constexpr int32_t kMissingTimeoutSeconds = 60;
// Both constants are 3 but are compared with different fields: this one with the tuner behaviour,
// the next with the program guide behaviour.
constexpr int32_t kTunerPpv = 3;
constexpr int32_t kGuideManual = 3;

// One header sentence, found by the mode with the kinds of conflict added in as high bits.
struct HeaderRow {
  int32_t key;
  RmId resource;
};

// The key is the dialog mode plus 0x20000 for tuner conflicts and 0x10000 for disk conflicts, so a
// mode has up to three rows. For mode 0x4006 these are 0x24006, 0x34006 with both kinds, and
// 0x14006. A new mode needs its own rows here, or its dialog has no header sentence.
const HeaderRow kHeaderTable[] = {
    {0x20100, 0x29001A}, {0x30100, 0x29001B}, {0x10100, 0x29001C}, {0x20800, 0x290020}, {0x30800, 0x290021},
    {0x10800, 0x290022}, {0x21000, 0x29001D}, {0x31000, 0x29001E}, {0x11000, 0x29001F}, {0x60006, 0x290039},
    {0x70006, 0x29003A}, {0x50006, 0x29003B}, {0x6000A, 0x290039}, {0x7000A, 0x29003A}, {0x5000A, 0x29003B},
    {0x24006, 0x290023}, {0x34006, 0x290024}, {0x14006, 0x290025}, {0x22006, 0x290026}, {0x32006, 0x290027},
    {0x12006, 0x290028}, {0x2400A, 0x290029}, {0x3400A, 0x29002A}, {0x1400A, 0x29002B}, {0x2200A, 0x29002C},
    {0x3200A, 0x29002D}, {0x1200A, 0x29002E}, {0x60012, 0x290039}, {0x70012, 0x29003A}, {0x50012, 0x29003B},
    {0x24012, 0x290030}, {0x34012, 0x290031}, {0x14012, 0x290032}, {0x22012, 0x290033}, {0x32012, 0x290034},
    {0x12012, 0x290035}, {0x20400, 0x290036}, {0x30400, 0x290037}, {0x10400, 0x290038}, {0x20200, 0x290039},
    {0x30200, 0x29003A}, {0x10200, 0x29003B},
};

// The program-source views' choices by low byte: accept, toggle, decline.
struct SourceChoices {
  int32_t lowByte;
  RmId firstAccept, firstToggle, secondAccept, secondToggle, decline;
};
// The first view's toggle leads to the second view and the second view's toggle back, so a row
// needs both pairs of texts. The low byte must equal that of the mode exactly.
const SourceChoices kSourceChoices[] = {
    {ConflictManager::kSourceSeriesPass, 0x29004C, 0x29004D, 0x290049, 0x29004A, 0x29004B},
    {ConflictManager::kSourceRepeatingManual, 0x290051, 0x290052, 0x29004E, 0x29004F, 0x290050},
    {ConflictManager::kSourceStandingSearch, 0x290056, 0x290057, 0x290053, 0x290054, 0x290055},
};

// Texts are built by joining and by filling in: a leading space, as in 0x29002F and 0x29005C,
// separates a note from the header before it, and the number and order of %s must match the
// UiFormatRes calls.
const UiResourceText kTexts[] = {
    {0x110043, "Untitled"},
    {0x110047, "Cannot Record"},
    {0x110048, "This showing cannot be recorded."},
    {0x110049, "The recording cannot be changed this way."},
    {0x11004A, "The recording's options cannot be changed this way."},
    {0x11004B, "There is not enough room or no free tuner for it."},
    {0x290011, "This will record:"},
    {0x290012, "This replaces the program's current recording."},
    {0x290013, "It records %s on %s instead."},
    {0x290014, "It records %s on %s instead, at the times you chose."},
    {0x290015, "Pay-per-view recordings affected:"},
    {0x290016, "These recordings will be cancelled:"},
    {0x290017, "These recordings in progress will stop:"},
    {0x290018, "These recordings will be cut short:"},
    {0x29001A, "Recording this showing cancels another recording."},
    {0x29001B, "Recording this showing cancels or shortens other recordings."},
    {0x29001C, "Recording this showing shortens another recording."},
    {0x29001D, "Recording this showing instead cancels another recording."},
    {0x29001E, "Recording this showing instead cancels or shortens other recordings."},
    {0x29001F, "Recording this showing instead shortens another recording."},
    {0x290020, "This recording conflicts with another recording."},
    {0x290021, "This recording conflicts with other recordings."},
    {0x290022, "This recording shortens another recording."},
    {0x290023, "This Season Pass conflicts with other recordings."},
    {0x290024, "This Season Pass conflicts with or shortens other recordings."},
    {0x290025, "This Season Pass shortens other recordings."},
    {0x290026, "At its lowest priority this Season Pass still conflicts."},
    {0x290027, "At its lowest priority this Season Pass conflicts or shortens."},
    {0x290028, "At its lowest priority this Season Pass shortens other recordings."},
    {0x290029, "This repeating recording conflicts with other recordings."},
    {0x29002A, "This repeating recording conflicts with or shortens other recordings."},
    {0x29002B, "This repeating recording shortens other recordings."},
    {0x29002C, "At its lowest priority this repeating recording still conflicts."},
    {0x29002D, "At its lowest priority this repeating recording conflicts or shortens."},
    {0x29002E, "At its lowest priority this repeating recording shortens others."},
    {0x29002F, " Some showings will not be recorded at all."},
    {0x290030, "This search conflicts with other recordings."},
    {0x290031, "This search conflicts with or shortens other recordings."},
    {0x290032, "This search shortens other recordings."},
    {0x290033, "At its lowest priority this search still conflicts."},
    {0x290034, "At its lowest priority this search conflicts or shortens."},
    {0x290035, "At its lowest priority this search shortens other recordings."},
    {0x290036, "The new options conflict with another recording."},
    {0x290037, "The new options conflict with or shorten other recordings."},
    {0x290038, "The new options shorten another recording."},
    {0x290039, "The change conflicts with other recordings."},
    {0x29003A, "The change conflicts with or shortens other recordings."},
    {0x29003B, "The change shortens other recordings."},
    {0x29003C, "Both tuners are busy."},
    {0x29003D, "Both tuners are busy at times."},
    {0x29003E, "Record it, cancel the other"},
    {0x29003F, "Record it, cancel the others"},
    {0x290040, "Don't record it"},
    {0x290041, "Record it, shorten the other"},
    {0x290042, "Record it, shorten the others"},
    {0x290043, "Record it, cancel the other"},
    {0x290044, "Record it, cancel the others"},
    {0x290045, "Don't record it instead"},
    {0x290046, "Don't record it"},
    {0x290047, "Record it, shorten the other"},
    {0x290048, "Record it, shorten the others"},
    {0x290049, "Keep this Season Pass"},
    {0x29004A, "Show it at the highest priority"},
    {0x29004B, "Don't get the Season Pass"},
    {0x29004C, "Get the Season Pass"},
    {0x29004D, "Show it at the lowest priority"},
    {0x29004E, "Keep this repeating recording"},
    {0x29004F, "Show it at the highest priority"},
    {0x290050, "Don't make the repeating recording"},
    {0x290051, "Make the repeating recording"},
    {0x290052, "Show it at the lowest priority"},
    {0x290053, "Keep this search"},
    {0x290054, "Show it at the highest priority"},
    {0x290055, "Don't make the search"},
    {0x290056, "Make the search"},
    {0x290057, "Show it at the lowest priority"},
    {0x290058, "Change it anyway"},
    {0x290059, "Don't change it"},
    {0x29005A, "Change it anyway"},
    {0x29005B, "Don't change it"},
    {0x29005C, " Pay-per-view purchases may be lost."},
    {0x29005D, "%s (%s-%s)"},
    {0x29005E, "\t<15>cut short on %s at %s"},
    {0x29005F, "\t<15>no room on the disk"},
    {0x290060, "Purchases"},
    {0x290061, "Review your pay-per-view purchases now?"},
    {0x290062, "Yes, show my purchases"},
    {0x290063, "No, thanks"},
    {0x290064, "Recording Conflict"},
    {0x290065, "Tuner Conflict"},
};

const RecordingTexts gTexts(kTexts, static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0]));

ConflictSources gOwnSources;
// All access to the scheduler and the video manager goes through this pointer, so it can be
// replaced as a whole.
ConflictSources* gSources = &gOwnSources;

int32_t Count(const ZelCoreArray& list) { return list.Count(); }
// The pointer is borrowed and stays good while the request's list holds the entry. The cast relies
// on the lists containing nothing but ScheduleEvent objects.
const ScheduleEvent* EntryAt(const ZelCoreArray& list, int32_t i) {
  return static_cast<const ScheduleEvent*>(list.Get(i).get());
}

UiTime LocalOf(const ZelTime& t) {
  UiTime u;
  u.FromZelTime(t);
  u.ToLocal();
  return u;
}

std::string DateText(ZelMempool* pool, const UiTime& t) {
  ref<ZelString> s;
  FormatDateNumeric(&s, t, pool, false, false, false);
  return UiText(s.get());
}

std::string ClockText(ZelMempool* pool, const UiTime& t) {
  ref<ZelString> s;
  FormatTimeOfDay(&s, t, pool, UiTwentyFourHourClock(), false, 0, false, false);
  return UiText(s.get());
}

// Creates the string at the first append, so a block that got no rows is still null when the body
// is built.
void AppendText(ZelMempool* pool, ref<ZelString>* text, const std::string& more) {
  if (!*text) UiOut(text, pool, std::string());
  (*text)->Append(more.c_str());
}

// The program's showing title; empty when it cannot be fetched.
std::string ProgramTitle(ZelMempool* pool, const DbObjId& program, bool* found) {
  *found = false;
  // No program reference: nothing to fetch, and found stays false. That lets the caller tell a
  // program it could not get from one whose title is empty.
  if (program.idFile == 0) return std::string();
  std::string title;
  DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbProgram> p;
    ZelStatus s = DbProgram::Fetch(program, &p);
    if (s) return s;
    ref<ZelString> t;
    ShowingTitleToString(&t, pool, p.get(), false, false, false);
    title = UiText(t.get());
    *found = true;
    return kZelOk;
  });
  return title;
}

// The current screen's drawing layer, or null.
VxOsdScreen* CurrentLayer() {
  ContextManager* contexts = GetContextManager();
  BaseContext* screen = contexts ? contexts->GetCurrentContext() : nullptr;
  return screen ? screen->GetDrawingScreen() : nullptr;
}

// Clears the screen's layer and shows the busy indicator while the scheduler works out the
// proposal. Whoever returns without a new dialog over it has to draw the screen again, as
// ShowCannotRecord does.
void Prologue() {
  if (VxOsdScreen* layer = CurrentLayer()) layer->Clear();
  if (ContextManager* contexts = GetContextManager()) contexts->ShowBusyIndicator(-1, -1);
}

// A box without its time-out resource would time the dialogs out at once,
// and the program-source views would then show again without end.
int32_t DialogSeconds() {
  return RmHasString(kRmDialogTimeout) ? RmGetInteger(kRmDialogTimeout) : kMissingTimeoutSeconds;
}

// Only displaced entries count. The showings a source would record are in scheduledM and need no
// confirmation by themselves.
bool HasConflicts(const TvSchedulerConflictInfo* request) {
  return Count(request->victimsM) > 0 || Count(request->unscheduledM) > 0;
}

}  // namespace

// Without a scheduler this and the two proposals below return errTvSchedMissing, which the request
// methods report and answer with a decline.
ZelStatus ConflictSources::ProposeExplicitSelection(TvExplicitSelectionInfo* request) {
  ref<TvScheduler> scheduler = TvScheduler::Get();
  return scheduler ? TvSchedulerProposals::ProposeExplicitSelection(scheduler.get(), request) : errTvSchedMissing;
}

ZelStatus ConflictSources::ProposeChange(TvChangeRecordingInfo* request) {
  ref<TvScheduler> scheduler = TvScheduler::Get();
  return scheduler ? TvSchedulerProposals::ProposeChange(scheduler.get(), request) : errTvSchedMissing;
}

ZelStatus ConflictSources::ProposeSource(TvProgramSourceInfo* request) {
  ref<TvScheduler> scheduler = TvScheduler::Get();
  return scheduler ? TvSchedulerProposals::ProposeSource(scheduler.get(), request) : errTvSchedMissing;
}

// Falls back to one tuner when there is no video manager or status, which leaves out the wording
// about both tuners.
int32_t ConflictSources::TunerCount(ZelMempool* pool) {
  ref<TvVideoManager> manager = GetVideoManager();
  if (!manager) return 1;
  ref<TvVideoManager::VideoStatus> status = manager->GetVideoStatus(pool);
  return status ? status->nTunerM : 1;
}

// An id of 0 means there is no recording yet, so it cannot be in progress and the manager is not
// asked.
int32_t ConflictSources::FIsRecording(const DbObjId& recording) {
  ref<TvVideoManager> manager = GetVideoManager();
  return manager && recording.idFile != 0 ? manager->IsRecordingInProgressLocked(recording) : 0;
}

int32_t ConflictSources::DigitalTunerCount() { return TvVideoGuts::DigitalTunerCount(); }

// Null puts the built-in sources back. The pointer is only stored, so a replacement must outlive
// its use here.
void SetConflictSources(ConflictSources* sources) { gSources = sources ? sources : &gOwnSources; }
ConflictSources* GetConflictSources() { return gSources; }


// Clearing the global flag here means that each new conflict dialog forgets a purchases offer left
// open by the one before.
ConflictManager::ConflictManager()
    : ZelCore(kOwnerOsd), fPpvConflictM(0), fSourceReplacedM(0), cKind4NewM(0), cKind4M(0), cKind3M(0), cKind1M(0) {
  fPpvConflictPendingG = 0;
}

ConflictManager::~ConflictManager() {
  pSourceTextM = nullptr;
  pNotRecordingTextM = nullptr;
  pRecordingNowTextM = nullptr;
  pPpvTextM = nullptr;
  pKind1TextM = nullptr;
}

// --- the four requests ---

int32_t ConflictManager::DoRecordShowing(ZelMempool* pool, TvExplicitSelectionInfo* request, int32_t fScreenWording,
                                         int32_t fAlternative) {
  Prologue();
  if (ZelStatus s = gSources->ProposeExplicitSelection(request)) {
    ReportProposalError(pool, "DoRecordShowing", "ProposeExplicitSelection", s);
    return kDecline;
  }
  // Checked before the conflicts: a refused request cannot be rescued by cancelling other
  // recordings, so the viewer gets a message and no choice.
  if (request->fRefusedM) {
    ShowCannotRecord(pool, kRmCannotRecordExplicit);
    return kDecline;
  }
  if (!HasConflicts(request)) return kNothingToConfirm;
  // fAlternative matters only with the screen wording; the record dialog has a single form.
  const int32_t mode = !fScreenWording ? kModeRecordDialog : fAlternative ? kModeScreenAlternative : kModeScreen;
  return RunConflictDialog(pool, request, mode);
}

// Same order as for a new showing: error, refusal, then conflicts. The request must already hold
// the new options.
int32_t ConflictManager::DoChangeRecording(ZelMempool* pool, TvChangeRecordingInfo* request) {
  Prologue();
  if (ZelStatus s = gSources->ProposeChange(request)) {
    ReportProposalError(pool, "DoChangeRecording", "ProposeChange", s);
    return kDecline;
  }
  if (request->fRefusedM) {
    ShowCannotRecord(pool, kRmCannotRecordChange);
    return kDecline;
  }
  return HasConflicts(request) ? RunConflictDialog(pool, request, kModeChangeRecording) : kNothingToConfirm;
}

int32_t ConflictManager::DoChangeRecordingItem(ZelMempool* pool, TvChangeRecordingInfo* request) {
  // Copies the item's present padding and quality into the request before the proposal, so that
  // the scheduler judges the change with the options the recording has now. Without an item the
  // values in the request stand.
  if (const DbRecordingListItem* item = request->pRecordingItemM.get()) {
    request->nStartPadM = item->GetStartPadding();
    request->nEndPadM = item->GetEndPadding();
    request->nQualityM = item->GetRecordQuality();
  }
  Prologue();
  if (ZelStatus s = gSources->ProposeChange(request)) {
    ReportProposalError(pool, "DoChangeRecordingItem", "ProposeChange", s);
    return kDecline;
  }
  if (request->fRefusedM) {
    ShowCannotRecord(pool, kRmCannotRecordItem);
    return kDecline;
  }
  return HasConflicts(request) ? RunConflictDialog(pool, request, kModeChangeItem) : kNothingToConfirm;
}

// Handles season passes, repeating recordings and searches. The single view proposes once with the
// request as given; the other two form a loop in which the viewer can switch between highest and
// lowest priority, with a new proposal for each view.
int32_t ConflictManager::DoProgramSource(ZelMempool* pool, TvProgramSourceInfo* request, int32_t mode) {
  if (mode & kModeSourceSingle) {
    Prologue();
    if (ZelStatus s = gSources->ProposeSource(request)) {
      ReportProposalError(pool, "DoProgramSource", "ProposeSource", s);
      return kDecline;
    }
    return HasConflicts(request) ? RunConflictDialog(pool, request, mode) : kNothingToConfirm;
  }
  for (;;) {
    // Cleared for each round, so the dialog does not mix the conflicts of two views. It has to
    // come before fMax is set, so that clearing cannot undo the view's priority.
    request->Clear();
    // 1 asks for the highest priority in the first view, 0 for the lowest in the second.
    if (mode & kModeSourceFirst) request->fMax = 1;
    if (mode & kModeSourceSecond) request->fMax = 0;
    Prologue();
    if (ZelStatus s = gSources->ProposeSource(request)) {
      // Declined: an accept here would have the caller create a source
      // whose outcome nobody saw.
      ReportProposalError(pool, "DoProgramSource", "ProposeSource", s);
      return kDecline;
    }
    if (!HasConflicts(request)) return kNothingToConfirm;
    const int32_t answer = RunConflictDialog(pool, request, mode);
    switch (answer) {
      case kAccept:
      case kDecline:
      case kNothingToConfirm:
        return answer;
      case kShowSecondView:
        // One view bit is taken out as the other goes in. Both together would set fMax twice and
        // match neither view's choices.
        mode = (mode & ~kModeSourceFirst) | kModeSourceSecond;
        break;
      case kShowFirstView:
        mode = (mode & ~kModeSourceSecond) | kModeSourceFirst;
        break;
      default:
        break;  // the time-out's default shows the same view again
    }
  }
}

// --- the dialog ---

int32_t ConflictManager::RunConflictDialog(ZelMempool* pool, TvSchedulerConflictInfo* request, int32_t mode) {
  // A fresh object for each dialog, so counters and texts start empty when the loop in
  // DoProgramSource shows another view.
  ref<ConflictManager> self = new (pool) ConflictManager();
  // Has to run before the title, body and choices, which are all derived from the counters it
  // fills.
  self->CollectConflicts(pool, request, mode);
  ref<ZelString> body;
  self->BuildBody(pool, mode, &body);
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return kDecline;
  ref<ZelString> title = RmGetString(self->TitleResource(pool));
  // The number of choices is announced before they are added and must agree with AddChoices: the
  // priority toggle is offered only in the two switching views and only with a tuner conflict,
  // which makes three instead of two.
  const int32_t n = (mode & (kModeSourceFirst | kModeSourceSecond)) && self->cKind4M > 0 ? 3 : 2;
  const TextStyle style{Rect(75, 138, 600, 338), kTextFontFranklin, 20, 1, kTextStyleColumnMode | kTextStyleScrollArrows,
                        kTextAlignLeft, kTextVAlignTop, nullptr};
  dialogs->PrepareTitleDialog(title.get(), &style, n);
  if (DialogControl* dialog = dialogs->GetDialog()) dialog->SetDescriptionText(body.get());
  self->AddChoices(mode);
  const int32_t answer = dialogs->RunDialog(DialogSeconds(), 1, 0, nullptr);
  // Any answer but 0 drops the purchases offer, since the pay-per-view recording was not given up.
  if (answer != 0) fPpvConflictPendingG &= ~1;
  return answer;
}

void ConflictManager::CollectConflicts(ZelMempool* pool, TvSchedulerConflictInfo* request, int32_t mode) {
  if ((mode & 0x2) && (mode & 0x4) && Count(request->unscheduledM) == 0) {
    fSourceReplacedM = 1;
    AppendText(pool, &pSourceTextM, UiRes(kRmSourceReplaces) + "\n");
    const ScheduleEvent* first = Count(request->scheduledM) > 0 ? EntryAt(request->scheduledM, 0) : nullptr;
    if (first && first->pItemM) {
      bool found = false;
      std::string title = ProgramTitle(pool, first->pItemM->GetProgramRef(), &found);
      if (found) {
        ref<ZelString> station;
        GetStationNameOrEmpty(&station, pool, first->pItemM->GetStationRef());
        const RmId line = (mode & 0x10) ? kRmSourceReplacesProgramAlt : kRmSourceReplacesProgram;
        AppendText(pool, &pSourceTextM, UiFormatRes(line, {title, UiText(station.get())}));
      }
    }
  } else if (mode & 0x2) {
    for (int32_t i = 0; i < Count(request->scheduledM); i++)
      AddConflictRow(pool, &pSourceTextM, EntryAt(request->scheduledM, i), 1);
  }
  // The first pass takes the entries that are not being recorded, the second those in progress.
  // Each goes to its own block, and AddConflictRow drops entries of other kinds.
  for (int32_t now = 0; now < 2; now++)
    for (int32_t i = 0; i < Count(request->unscheduledM); i++) {
      const ScheduleEvent* e = EntryAt(request->unscheduledM, i);
      const int32_t recording = e->pItemM && gSources->FIsRecording(e->pItemM->GetRecordingRef()) ? 1 : 0;
      if (recording == now) AddConflictRow(pool, now ? &pRecordingNowTextM : &pNotRecordingTextM, e, 0);
    }
  for (int32_t i = 0; i < Count(request->victimsM); i++) {
    const ScheduleEvent* e = EntryAt(request->victimsM, i);
    // Decides the block for a cancelled victim: pay-per-view goes to its own block, even if it is
    // being recorded at the moment.
    const bool ppv = e->pItemM && e->pItemM->GetTunerBehavior() == kTunerPpv;
    if (e->nKindM == kScheduleEventCancelledDisk || e->nKindM == kScheduleEventCancelledTuner) {
      if (ppv) {
        // The flags are set only when a row was really written, so the note about purchases does
        // not appear without its recording.
        if (AddConflictRow(pool, &pPpvTextM, e, 0)) {
          fPpvConflictM = 1;
          fPpvConflictPendingG |= 1;
        }
      } else {
        const bool now = e->pItemM && gSources->FIsRecording(e->pItemM->GetRecordingRef());
        AddConflictRow(pool, now ? &pRecordingNowTextM : &pNotRecordingTextM, e, 0);
      }
    } else if (e->nKindM == kScheduleEventShortenedDisk) {
      // A shortened pay-per-view recording adds the note to the header but does not set the
      // pending bit, so no purchases screen is offered for it.
      if (AddConflictRow(pool, &pKind1TextM, e, 0) && ppv) fPpvConflictM = 1;
    }
  }
}

// Appends one entry to a block: the row itself, then a line that tells what happens to it, and
// counts it by kind. Returns 1 if something was written, 0 for an entry without an item or of a
// kind that is no conflict. With fRowOnly, used for what a source would record, any kind is
// accepted and nothing is counted.
int32_t ConflictManager::AddConflictRow(ZelMempool* pool, ref<ZelString>* text, const ScheduleEvent* entry,
                                        int32_t fRowOnly) {
  if (!entry || !entry->pItemM) return 0;
  const int32_t kind = entry->nKindM;
  if (!fRowOnly && kind != kScheduleEventShortenedDisk && kind != kScheduleEventCancelledDisk &&
      kind != kScheduleEventCancelledTuner)
    return 0;
  ref<ZelString> row;
  FormatConflictRow(&row, pool, entry->pItemM.get(), false);
  AppendText(pool, text, UiText(row.get()) + "\n");
  if (fRowOnly) return 1;
  if (kind == kScheduleEventShortenedDisk) {
    ref<ZelString> timed;
    FormatTimedRow(&timed, pool, entry);
    AppendText(pool, text, UiText(timed.get()) + "\n");
    cKind1M++;
  } else if (kind == kScheduleEventCancelledDisk) {
    AppendText(pool, text, UiRes(kRmKind3Line) + "\n");
    cKind3M++;
  } else {
    // For a tuner conflict the second line names the recording that takes the tuner, in short
    // form; without one the row stands alone but is still counted.
    if (const DbRecordingListItem* other = entry->pOtherItemM.get()) {
      ref<ZelString> shortRow;
      FormatConflictRow(&shortRow, pool, other, true);
      AppendText(pool, text, UiText(shortRow.get()) + "\n");
      // The recording that wins has no id yet, so it is a new one. The count decides whether the
      // header gets its note about showings that will not be recorded.
      if (other->GetRecordingRef().idFile == 0) cKind4NewM++;
    }
    cKind4M++;
  }
  return 1;
}

void ConflictManager::FormatConflictRow(ref<ZelString>* out, ZelMempool* pool, const DbRecordingListItem* item,
                                        bool shortForm) {
  if (!item) return UiOut(out, pool, std::string());
  // The padded times are shown because the padding takes tuner time too and may be the very reason
  // for the overlap.
  const UiTime start = LocalOf(item->GetPaddedStartTime()), end = LocalOf(item->GetPaddedEndTime());
  const std::string date = DateText(pool, start), from = ClockText(pool, start), to = ClockText(pool, end);
  bool found = false;
  std::string title = ProgramTitle(pool, item->GetProgramRef(), &found);
  // Three cases: a program that cannot be fetched gets the general untitled text, a manual
  // recording has its title wrapped in the manual text, and a program that was found with an empty
  // title shows "Untitled".
  if (!found) title = UiRes(kRmUntitled);
  if (item->GetProgramGuideBehavior() == kGuideManual) title = UiFormatRes(kRmManualRecordingOf, {title});
  else if (title.empty()) title = UiRes(kRmEmptyTitle);
  // The short form has only title and clock times, as in "Title (from-to)", and returns before the
  // station is looked up.
  if (shortForm) return UiOut(out, pool, UiFormatRes(kRmShortRow, {title, from, to}));
  ref<ZelString> station;
  GetStationNameOrEmpty(&station, pool, item->GetStationRef());
  std::string row;
  UiAppendF(&row, kRowFormat, title.c_str(), date.c_str(), from.c_str(), to.c_str(), UiText(station.get()).c_str());
  UiOut(out, pool, row);
}

void ConflictManager::FormatTimedRow(ref<ZelString>* out, ZelMempool* pool, const ScheduleEvent* entry) {
  const UiTime when = LocalOf(entry->tWhenM);
  UiOut(out, pool, UiFormatRes(kRmTimedRow, {DateText(pool, when), ClockText(pool, when)}));
}

// For mode 0x4006 with two tuner conflicts and one shortening the key is 0x4006 + 0x20000 +
// 0x10000 = 0x34006, which finds 0x290024. The result is 0 when no row matches, and BuildHeader
// then adds no sentence.
RmId ConflictManager::HeaderResource(int32_t mode) const {
  int32_t key = mode;
  // Adding works as setting a bit only while the mode itself leaves 0x10000 and 0x20000 clear; new
  // mode bits must avoid them.
  if (cKind4M) key += 0x20000;
  if (cKind1M + cKind3M) key += 0x10000;
  RmId found = 0;
  for (const HeaderRow& row : kHeaderTable)
    if (row.key == key) found = row.resource;
  return found;
}

// Puts up to four parts together in a fixed order: the sentence on both tuners, the header for
// mode and kinds, the note on showings that will not be recorded, and the pay-per-view note.
void ConflictManager::BuildHeader(ZelMempool* pool, int32_t mode, ref<ZelString>* out) {
  std::string text;
  // A tuner conflict on a box with two tuners means that both are taken, which needs saying first.
  // The wording for a source says "at times", since it covers many showings.
  if (cKind4M > 0 && gSources->TunerCount(pool) >= 2)
    text += UiRes((mode & (kModeSourceFirst | kModeSourceSecond | kModeSourceSingle)) ? kRmTwoTunersSource
                                                                                       : kRmTwoTunersOther) + " ";
  if (RmId header = HeaderResource(mode)) text += UiRes(header);
  // Bits 0x2 and 0x8 together are the low byte 0x0A, the repeating recordings; passes (0x06) and
  // searches (0x12) do not get this note.
  if ((mode & 0x2) && (mode & 0x8) && cKind4NewM > 0) text += UiRes(kRmKind4NewNote);
  if (fPpvConflictM) text += UiRes(kRmPpvNote);
  UiOut(out, pool, text);
}

// Breaks the header into lines itself and then adds the blocks that have text, each after a blank
// line and under its heading.
void ConflictManager::BuildBody(ZelMempool* pool, int32_t mode, ref<ZelString>* out) {
  ref<ZelString> header;
  BuildHeader(pool, mode, &header);
  std::string body;
  TvFontHandle font;
  // The same font and size as the style in RunConflictDialog. If one changes without the other,
  // the line breaks no longer fit the dialog's text.
  TvFontManager::Get()->GetFont(&font, kTextFontFranklin, 20, 0, 0, 0);
  // NextLine moves this position on with each call and gives a null line at the end of the header,
  // which ends the loop.
  int32_t index = 0;
  for (bool first = true;; first = false) {
    ref<ZelString> line;
    font->NextLine(&line, pool, header->String(), kHeaderWidth, &index, 1, 0);
    if (!line) break;
    if (!first) body += "\n";
    body += UiText(line.get());
  }
  // The order here is the order on the screen: recordings that would stop at once come first, mere
  // shortenings last.
  const struct {
    const ref<ZelString>* text;
    RmId heading;
    bool shown;
  } blocks[] = {
      {&pRecordingNowTextM, kRmHeadingRecordingNow, true},
      {&pSourceTextM, kRmHeadingSource, !fSourceReplacedM},
      {&pPpvTextM, kRmHeadingPpv, true},
      {&pNotRecordingTextM, kRmHeadingNotRecording, true},
      {&pKind1TextM, kRmHeadingKind1, true},
  };
  for (const auto& b : blocks) {
    const std::string text = UiText(b.text->get());
    if (b.shown && !text.empty()) body += "\n\n" + UiRes(b.heading) + "\n" + text;
  }
  UiOut(out, pool, body);
}

// Uses the same test as the tuner sentence in BuildHeader, so title and text agree on whether this
// is a tuner conflict.
RmId ConflictManager::TitleResource(ZelMempool* pool) const {
  return cKind4M > 0 && gSources->TunerCount(pool) >= 2 ? kRmTitleTwoTuners : kRmTitleOneTuner;
}

// Adds the choices for the mode and returns how many. The values are the answers RunDialog hands
// back to the request methods.
int32_t ConflictManager::AddChoices(int32_t mode) {
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return 0;
  // Counts all kinds together to choose between "the other" and "the others": one tuner conflict
  // and one shortening are two, so the record dialog says "Record it, cancel the others".
  const bool multi = cKind1M + cKind3M + cKind4M > 1, hasKind4 = cKind4M > 0, hasOther = cKind1M + cKind3M > 0;
  int32_t added = 0;
  auto add = [&](RmId text, int32_t value) {
    ref<ZelString> s = RmGetString(text);
    dialogs->AddMenuItem(s.get(), value);
    added++;
  };
  // Drops the low byte, which tells the kind of source, and keeps the bits for the view.
  const int32_t view = mode & 0xFFFF00;
  int32_t defaultResult = kDecline;
  if (view == kModeRecordDialog) {
    // A tuner conflict decides the wording: as soon as one recording is cancelled for a tuner, the
    // choice speaks of cancelling, even if others are only shortened.
    add(hasKind4 ? (multi ? 0x29003F : 0x29003E) : (multi ? 0x290042 : 0x290041), kAccept);
    add(0x290040, kDecline);
  } else if (view == kModeScreen || view == kModeScreenAlternative) {
    add(hasOther && !hasKind4 ? (multi ? 0x290048 : 0x290047) : (multi ? 0x290044 : 0x290043), kAccept);
    add(view == kModeScreenAlternative ? 0x290045 : 0x290046, kDecline);
  } else if (view == kModeChangeRecording || view == kModeSourceSingle) {
    add(0x29005A, kAccept);
    add(0x29005B, kDecline);
  } else if (view == kModeChangeItem) {
    add(0x290058, kAccept);
    add(0x290059, kDecline);
  } else if (view == kModeSourceFirst || view == kModeSourceSecond) {
    for (const SourceChoices& c : kSourceChoices) {
      if (c.lowByte != (mode & 0xFF)) continue;
      const bool firstView = view == kModeSourceFirst;
      add(firstView ? c.firstAccept : c.secondAccept, kAccept);
      // Another priority can only settle who gets a tuner, so without a tuner conflict there is no
      // toggle.
      if (hasKind4) add(firstView ? c.firstToggle : c.secondToggle, firstView ? kShowSecondView : kShowFirstView);
      add(c.decline, kDecline);
      // Answer 2 is no choice: a time-out shows the view again.
      defaultResult = firstView || hasKind4 ? 2 : kDecline;
    }
  }
  // No view matched, so initial selection and default are left as they are.
  if (added == 0) return 0;
  // The accept choice is highlighted, but a time-out does not take it: the default is a decline
  // or, in the switching views, the answer that shows the view again.
  dialogs->SetInitialSelection(0);
  dialogs->SetDefaultResult(defaultResult);
  return added;
}

// --- the other dialogs ---

void ConflictManager::ShowCannotRecord(ZelMempool* pool, RmId textId) {
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return;
  ref<ZelString> title = RmGetString(kRmCannotRecordTitle), text;
  UiOut(&text, pool, UiRes(textId) + "\n\n" + UiRes(kRmCannotRecordFooter));
  dialogs->ShowOKDialog(title.get(), text.get(), 1, 0);
  ContextManager* contexts = GetContextManager();
  BaseContext* screen = contexts ? contexts->GetCurrentContext() : nullptr;
  // Prologue cleared the layer before the proposal, so the screen is drawn again in full once the
  // message is closed.
  if (screen && screen->GetDrawingScreen()) {
    screen->DisplayEverything(1, 0, 0);
    screen->GetDrawingScreen()->Update();
  }
}

// The message names the request and the failed call, for example "ConflictMgr DoRecordShowing:
// ProposeExplicitSelection returned err" and then the name of the status.
void ConflictManager::ReportProposalError(ZelMempool* pool, const char* operation, const char* proposal,
                                          ZelStatus status) {
  std::string text;
  UiAppendF(&text, "ConflictMgr %s: %s returned err %s.", operation, proposal, ZelErrorName(status));
  InternalErrorFromScheduler(pool, text.c_str());
}

// Meant to be called after an accepted conflict. Returns 1 only when the viewer said yes and the
// screen was changed, so the caller knows not to navigate itself.
int32_t ConflictManager::OfferPurchasesScreen(int32_t contextId) {
  if (!(fPpvConflictPendingG & 1) || gSources->DigitalTunerCount() < 1) return 0;
  // Taken back before the question is asked, so one conflict leads to one offer, whatever the
  // answer.
  fPpvConflictPendingG &= ~1;
  DialogManager* dialogs = GetDialogManager();
  ContextManager* contexts = GetContextManager();
  if (!dialogs || !contexts) return 0;
  ref<ZelString> title = RmGetString(0x290060), text = RmGetString(0x290061);
  dialogs->PrepareDialog(title.get(), text.get(), 2);
  ref<ZelString> yes = RmGetString(0x290062), no = RmGetString(0x290063);
  dialogs->AddMenuItem(yes.get(), 0);
  dialogs->AddMenuItem(no.get(), 1);
  // Yes is highlighted, but a time-out counts as no, so an unattended box does not move to the
  // purchases screen.
  dialogs->SetDefaultResult(1);
  dialogs->SetInitialSelection(0);
  if (dialogs->RunDialog(DialogSeconds(), 1, 0, nullptr) != 0) return 0;
  contexts->GotoContext(contextId, 0, nullptr);
  return 1;
}
