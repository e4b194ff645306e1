// The recording history's detail: one entry's paragraph (program, showing,
// channel and why it was or was not recorded) and one or two choices.
#include <algorithm>
#include <string>

#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/recicons.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/recordinghistorycontext.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/slidein.h"

namespace {

constexpr char kIdent[] = "RecordingHistoryDetailContext";
constexpr char kManagerIdent[] = "ContextMgr";

// FillArgs fills each text's slots left to right, so their number and order must agree with the
// arguments UpdateData's switch prepares. The three-slot texts take either weekday, date and time,
// or the other program's title, time and channel.
const UiResourceText kTexts[] = {
    {RecordingHistoryDetailContext::kActionsText, "View program actions"},
    {RecordingHistoryDetailContext::kBackOverText, "Back to Recording History"},
    {RecordingHistoryDetailContext::kBackText, "Back to Recording History"},
    {0x201cf, "It was not recorded because you chose to watch live TV instead."},
    {0x201d0, "It will not be recorded because you chose to record a different showing."},
    {0x201d1, "It was not recorded because you chose to record a different showing."},
    {0x201d2, "It was not recorded because you chose to stay on live TV."},
    {0x201d3, "It will not be recorded because of an internal error (%d)."},
    {0x201d4, "It was not recorded because of an internal error (%d)."},
    {0x201d5, "It was not recorded because the recorder's power was off."},
    {0x201d6, "It expired and was deleted on %s %s at %s."},
    {0x201d7, "It will not be recorded in demonstration mode."},
    {0x201d8, "It was not recorded in demonstration mode."},
    {0x201d9, "It will not be recorded because of an unexpected conflict."},
    {0x201da, "It was not recorded because of an unexpected conflict."},
    {0x201db, "It will not be recorded because you chose to record %s at %s on %s."},
    {0x201dc, "It was not recorded because you chose to record %s at %s on %s."},
    {0x201dd, "It will not be recorded because a Season Pass records %s at %s on %s."},
    {0x201de, "It was not recorded because a Season Pass recorded %s at %s on %s."},
    {0x201df, "You deleted it on %s %s at %s."},
    {0x201e0, "It will not be recorded because the channel lineup changed."},
    {0x201e1, "It was not recorded because the channel lineup changed."},
    {0x201e2, "It will not be recorded because the program guide changed."},
    {0x201e3, "It was not recorded because the program guide changed."},
    {0x201e4, "It will not be recorded because the channel is not available."},
    {0x201e5, "It was not recorded because the channel was not available."},
    {0x201e6, "It was deleted to make room on %s %s at %s."},
    {0x201e7, "It will not be recorded because you cancelled the Season Pass."},
    {0x201e8, "It was not recorded because you cancelled the Season Pass."},
    {0x201e9, "It will not be recorded because the tuner is in use."},
    {0x201ea, "It was not recorded because the tuner was in use."},
    {0x201eb, "It will not be recorded."},
    {0x201ec, "It was not recorded."},
    {0x201ed, "It will not be recorded because it conflicts with %s at %s on %s."},
    {0x201ee, "It was not recorded because it conflicted with %s at %s on %s."},
    {0x201ef, "It will not be recorded because there is not enough disk space."},
    {0x201f0, "It was not recorded because there was not enough disk space."},
    {0x201f1, "You cancelled it from the To Do list on %s %s at %s."},
    {0x201f2, "You cancelled it from the To Do list on %s %s at %s."},
    {0x201f3, "It will not be recorded because the Season Pass was changed."},
    {0x201f4, "It was not recorded because the Season Pass was changed."},
    {0x201f6, "It will not be recorded because it was recorded recently."},
    {0x201f7, "It was not recorded because it was recorded recently."},
    {0x201f8, "It was not recorded because there was no signal."},
    {0x201f9, "It was not recorded because there was no signal on tuner %d."},
    {0x201fa, "It was deleted on %s %s at %s."},
};
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

const RecordingHistoryLayout& kLayout = RecordingHistoryConstants;
// Corner of the highlight image for row 0 of the choice list; Highlight adds kChoicePitch for each
// row below it.
constexpr int32_t kHighlightX = 53;
constexpr int32_t kHighlightY = 245;

// Only picks the word for ReadInfo's log line. Whatever it answers, ReadInfo gives up in the same
// way.
bool FTimedOut(ZelStatus status) {
  return status == 0x21001 || status == 0x21005 || status == 0x10014 || status == 0x10001 || status == 0x30021;
}

// The resource's %s and %d filled in order from args (a %d takes its
// number's text); a text with fewer slots uses fewer, "%%" is a "%".
std::string FillArgs(const char* text, const std::string* args, int32_t count) {
  // With "%s at %s on %s" and the arguments A, B, C the result is "A at B on C"; with only A it is
  // "A at  on ".
  std::string out;
  int32_t next = 0;
  for (const char* p = text; *p; p++) {
    // Tested before the slots so that both characters of "%%" are used up; otherwise the second
    // one could pair with a following "s" or "d" and be taken for a slot.
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      p++;
    } else if (p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
      // A slot with no argument left adds nothing, but the step over its letter below still
      // happens, so no stray "s" or "d" reaches the screen.
      if (next < count) out += args[next++];
      p++;
    } else {
      out += *p;
    }
  }
  return out;
}

// Weekday, date and clock time of a local time, as the explanations use.
void DayDateTime(const UiTime& local, ZelMempool* pool, std::string out[3]) {
  // out must have room for three strings. Their order is that of the "%s %s at %s" texts, and
  // UpdateData uses the same order for the showing's start.
  ref<ZelString> weekday, date, time;
  GetWeekdayName(&weekday, local, pool, true);
  FormatDate(&date, local, pool, true, false);
  FormatTimeOfDay(&time, local, pool, UiTwentyFourHourClock(), false, 0, false, false);
  out[0] = weekday->Utf8();
  out[1] = date->Utf8();
  out[2] = time->Utf8();
}

// The database keeps a moment as a day number and a second within that day. Both parts go in
// before ToLocal, because the shift to local time can carry the moment into the neighboring day.
UiTime LocalOf(int32_t day, int32_t second) {
  UiTime t;
  t.SetDaysSeconds(static_cast<uint32_t>(day), static_cast<uint32_t>(second));
  t.ToLocal();
  return t;
}

// What the second and third jobs read of the entry.
struct Entry {
  ref<ZelString> title;
  // Starts on a reason whose row in ReasonText holds the two general texts, "It will not be
  // recorded." and "It was not recorded."; ReadEntry replaces it with the recording's own.
  int32_t reason = 19;
  UiTime cancel, deletion, start, end;
  ref<ZelString> channel;
  // Null when the entry has no conflict to name; Utf8Or then turns them into empty arguments.
  ref<ZelString> conflictTitle, conflictTime, conflictChannel;
};

// Runs as a job body that DbRetryJob may start again, so it only assigns to the entry and never
// adds to what an earlier run left. A recording without a showing or a station name counts as not
// found, since the paragraph needs both.
ZelStatus ReadEntry(ZelMempool* pool, DbRecording* recording, Entry* e) {
  if (!recording) return errDbNotFound;
  if (ZelStatus s = RecordingTitleToStringNoRetry(&e->title, pool, recording, true, false)) return s;
  e->reason = recording->GetCancelReason();
  e->cancel = LocalOf(recording->GetCancelDate(), recording->GetCancelTime());
  e->deletion = LocalOf(recording->GetDeletionDate(), recording->GetDeletionTime());
  ref<DbShowing> showing;
  if (ZelStatus s = recording->GetShowingObject(&showing)) return s;
  if (!showing) return errDbNotFound;
  e->start = LocalOf(showing->GetDate(), showing->GetTime());
  // The end is worked out from the local start and the duration. UpdateData compares it with the
  // local clock, so both sides have to stay in local time.
  e->end = e->start;
  e->end.AddFields(0, 0, 0, showing->GetDuration(), 0);
  if (ZelStatus s = GetStationName(pool, showing->GetStation(), &e->channel)) return s;
  if (!e->channel) return errDbNotFound;
  return kZelOk;
}

// Names only the first conflicting recording, as the texts have room for one. No conflict, or one
// whose recording is gone, is a success with null strings; a conflicting recording without a
// showing fails the job, and UpdateData then leaves the screen's text alone.
ZelStatus ReadConflict(ZelMempool* pool, DbRecording* recording, Entry* e) {
  // Cleared at the start of each run, so a retry that finds no conflict cannot show strings read
  // by the run before it.
  e->conflictTitle = e->conflictTime = e->conflictChannel = nullptr;
  if (!recording || recording->GetConflictsWithRecordingCount() == 0) return kZelOk;
  ref<DbRecording> other;
  if (ZelStatus s = recording->GetConflictsWithRecordingObject(0, &other)) return s;
  if (!other) return kZelOk;
  if (ZelStatus s = RecordingTitleToStringNoRetry(&e->conflictTitle, pool, other.get(), true, false)) return s;
  ref<DbShowing> showing;
  if (ZelStatus s = other->GetShowingObject(&showing)) return s;
  if (!showing) return errDbNotFound;
  FormatTimeOfDay(&e->conflictTime, LocalOf(showing->GetDate(), showing->GetTime()), pool, UiTwentyFourHourClock(),
                  false, 0, false, false);
  return GetStationName(pool, showing->GetStation(), &e->conflictChannel);
}

// Building a std::string from a null pointer is undefined, so a string that was not read becomes
// an empty one here.
std::string Utf8Or(const ref<ZelString>& s) { return s ? s->Utf8() : ""; }

}  // namespace

// The text is looked up once, here, and kept for the list rows. isDefault marks the choice that
// DoNoop runs.
RecordingDetailChoice::RecordingDetailChoice(RmId textId, Function function, int32_t isDefault)
    : ZelCore(kOwnerOsd), textM(RmGetString(textId)), pFunctionM(function), nSpareM(0), fDefaultM(isDefault), idTextM(textId) {}

RecordingDetailChoice::~RecordingDetailChoice() = default;

// Starts with no choices, no entry and no parent. Enter takes the parent list from the context it
// came from, UpdateData reads the entry through that parent and fills the controls, and
// DisplayEverything draws them. Initialize must have run first, because Enter uses behaviorM
// without a test.
RecordingHistoryDetailContext::RecordingHistoryDetailContext(const ContextRow* row)
    : VxContext(row), choicesM(Pool(), kOwnerOsd), idCurrentRecordingM(DbNullObjId), nEnteredFromM(0) {}

RecordingHistoryDetailContext::~RecordingHistoryDetailContext() = default;

ZelStatus RecordingHistoryDetailContext::Initialize() {
  if (ZelStatus status = VxContext::Initialize()) return status;
  idCurrentRecordingM = DbNullObjId;
  VxOsdRegion* region = GetMainRegion();
  pTextCtrlM = new (Pool()) TextControl(ScreenTitleRect, TitleRegion(),
                                        RmGetString(RecordingHistoryContext::kHeadingText).get(), nullptr, 48);
  ref<ListControl>* columns[] = {&pDayListCtrlM, &pDateListCtrlM, &pTimeListCtrlM, &pTitleListCtrlM,
                                 &pDeletedListCtrlM};
  // columns and kLayout.columns are paired by index, so a change to the order of one needs the
  // same change in the other.
  for (int32_t i = 0; i < 5; i++) *columns[i] = new (Pool()) ListControl(region, kLayout.columns[i]);
  pExplanationM = new (Pool()) TextControl(kLayout.detail[0], region, nullptr, nullptr, 22);
  pExplanationM->SetWordWrap(1);
  pExplanationM->SetAlignment(1, 0);
  // Highlight computes its position from the same kChoicePitch and kChoiceRows, so the image stays
  // on the rows only while both use these constants.
  ListLayout choices{kLayout.detail[1], kChoicePitch, kChoiceRows, 0};
  pChoiceListM = new (Pool()) ListControl(region, choices);
  arrowM = new (Pool()) ArrowControl(kLayout.detail[2], region, 1, 1);
  behaviorM = new (Pool()) ScrollListBehavior(0, 5, 0);
  behaviorM->AddRow(pChoiceListM.get());
  behaviorM->SetControls(this, arrowM.get(), GetDrawingScreen());
  behaviorM->SetKeySounds(fKeySoundsM);
  // The same object under a second name, not a second behavior: a selection set through one is
  // seen through the other.
  listBehaviorM = behaviorM.get();
  return 0;
}

// Looks up the text by cancel reason and by whether the showing has ended. Reason 20 gives 0x201ed
// before the end and 0x201ee after it. A result of 0 means there is no text, and UpdateData then
// leaves the explanation empty.
RmId RecordingHistoryDetailContext::ReasonText(int32_t reason, int32_t over, int32_t satellite) {
  struct Row {
    RmId before, after;
  };
  // The reason is the index, so rows must keep their places. A row with the same id twice reads
  // the same before and after the showing.
  static const Row kRows[35] = {
      {0, 0},                                                                   // 0: none
      {0x201cf, 0x201cf}, {0x201d0, 0x201d1}, {0x201d2, 0x201d2}, {0x201d3, 0x201d4},  // 1..4
      {0x201d5, 0x201d5}, {0x201d6, 0x201d6}, {0x201eb, 0x201ec}, {0x201d7, 0x201d8},  // 5..8
      {0x201d9, 0x201da}, {0x201db, 0x201dc}, {0x201dd, 0x201de}, {0x201df, 0x201df},  // 9..12
      {0x201e0, 0x201e1}, {0x201e2, 0x201e3}, {0x201e6, 0x201e6}, {0x201e7, 0x201e8},  // 13..16
      {0x201eb, 0x201ec}, {0x201eb, 0x201ec}, {0x201eb, 0x201ec}, {0x201ed, 0x201ee},  // 17..20
      {0x201eb, 0x201ec}, {0x201eb, 0x201ec}, {0x201ef, 0x201f0}, {0x201f1, 0x201f2},  // 21..24
      {0x201f3, 0x201f4}, {0x201eb, 0x201ec}, {0x201f6, 0x201f7}, {0x201f8, 0x201f8},  // 25..28
      {0x201e4, 0x201e5}, {0x201e9, 0x201ea}, {0x201f8, 0x201f8}, {0x201f8, 0x201f8},  // 29..32
      {0x201fa, 0x201fa}, {0x201d3, 0x201d4},                                          // 33, 34
  };
  // Keeps the index inside the 35 rows, whatever number the database holds.
  if (reason < 1 || reason > 34) return 0;
  // Comes before the table because these two reasons name a tuner on a satellite unit: UpdateData
  // passes "1" for 31 and "2" for 32. On other units the row's 0x201f8 has no slot, and FillArgs
  // ignores the argument.
  if ((reason == 31 || reason == 32) && satellite) return 0x201f9;
  return over ? kRows[reason].after : kRows[reason].before;
}

// The first of UpdateData's three jobs: asks the parent list for the entry it has selected.
// Returns nonzero only with infoM set. infoM is cleared first, so after any failure it is null,
// which OnSurf and DisplayEverything test.
int32_t RecordingHistoryDetailContext::ReadInfo() {
  infoM = nullptr;
  if (!parentM) return 0;
  ZelTime start;
  start.Now();
  ZelStatus status = kZelOk;
  ref<ZelCore> got;
  // Limited twice: by the number of runs, and by the time since start, which is taken once before
  // the loop so that every run draws on the same kRetrySeconds.
  for (int32_t run = 0; run < kDbMaxJobRuns; run++) {
    DbJobEndGuard guard;
    DbJobBegin(Pool(), 1);
    // Dropped before each run, so an object from a failed run is not taken for the result of a
    // later one.
    got = nullptr;
    status = parentM->GetFindActionsInfo(&got);
    DbJobEnd();
    guard.doneM = 1;
    if (!DbJobFRetryWithin(start, kRetrySeconds, &status)) break;
  }
  // An entry that is not there is an ordinary answer and is not logged; other failures are.
  if (status == errDbNotFound) return 0;
  if (status) {
    ZelLog(0, 3, kIdent, "Error in RecordingHistoryDetailContext::UpdateData: %s (%s)\n",
           FTimedOut(status) ? "timed out" : "failed", ZelErrorName(status));
    return 0;
  }
  // The cast is unchecked: a parent must hand out a FindActionsInfo here and nothing else.
  infoM = static_cast<FindActionsInfo*>(got.get());
  return infoM != nullptr;
}

// Reads the entry in three jobs and then rebuilds the paragraph and the choices. The controls are
// touched only after all three have succeeded, so an early return leaves the former text and
// choices in place; on a first visit that means no choices at all, the case OnSelect looks for.
void RecordingHistoryDetailContext::UpdateData() {
  if (!ReadInfo()) return;
  ZelMempool* pool = Pool();
  DbRecording* recording = infoM->pRecordingM.get();
  Entry e;
  if (DbRetryJob(pool, [&]() -> ZelStatus { return ReadEntry(pool, recording, &e); })) return;
  UiTime now;
  now.NowLocal();
  // The end itself counts as over. For a showing from 20:00 to 20:30 this is 0 at 20:15 and 1 at
  // 20:30.
  int32_t over = !UiTime::Less(now, e.end);
  if (DbRetryJob(pool, [&]() -> ZelStatus { return ReadConflict(pool, recording, &e); })) return;

  RmId textId = ReasonText(e.reason, over, FSatelliteUnit());
  std::string args[3];
  int32_t count = 0;
  switch (e.reason) {
    case 4:
    // The reason's own number fills the "(%d)", so reason 34 reads "internal error (34)".
    case 34: args[count++] = std::to_string(e.reason); break;
    case 6:
    case 15:
    // These reasons are dated by the cancellation; 12 and 33 below are dated by the deletion.
    case 24: DayDateTime(e.cancel, pool, args), count = 3; break;
    case 12:
    case 33: DayDateTime(e.deletion, pool, args), count = 3; break;
    case 10:
    case 11:
    case 20:
      // Title, time, channel: the slot order of "%s at %s on %s".
      args[0] = Utf8Or(e.conflictTitle), args[1] = Utf8Or(e.conflictTime), args[2] = Utf8Or(e.conflictChannel);
      count = 3;
      break;
    case 31:
    case 32: args[count++] = e.reason == 31 ? "1" : "2"; break;
    default: break;
  }
  std::string explanation = textId ? FillArgs(RmGetString(textId)->Utf8(), args, count) : "";
  std::string when[3];
  DayDateTime(e.start, pool, when);
  ref<ZelString> paragraph;
  // The filled explanation goes in as an argument, not as part of the format, so a percent sign in
  // a program title or channel name is printed as it is.
  ZelString::Format(&paragraph, pool, "%s on %s %s %s %s\n\n%s", e.title->Utf8(), when[0].c_str(), when[1].c_str(),
                    when[2].c_str(), e.channel->Utf8(), explanation.c_str());
  pExplanationM->SetText(paragraph.get());
  BuildChoices(over);
}

// Before the showing's end there are two choices, back and program actions; afterwards only the
// way back. Each case marks exactly one choice as the default, which DoNoop relies on.
void RecordingHistoryDetailContext::BuildChoices(int32_t over) {
  choicesM.Remove(0, choicesM.Count());
  if (!over) {
    choicesM.Append(new (Pool()) RecordingDetailChoice(kBackText, GoBackToList, 1));
    choicesM.Append(new (Pool()) RecordingDetailChoice(kActionsText, GoToProgramActions, 0));
  } else {
    choicesM.Append(new (Pool()) RecordingDetailChoice(kBackOverText, GoBackToList, 1));
  }
  int32_t n = choicesM.Count();
  // Keeps the viewer's place over a refresh, within the new count. If the second choice was
  // selected (1) and the showing has since ended, n is 1 and min(1, 0) moves the selection to 0.
  int32_t selection = std::min(behaviorM->GetSelection(), n - 1);
  pChoiceListM->RemoveAll();
  ref<ZelString> empty = new (Pool()) ZelString("");
  // Blank rows come first so that the choices sit at the bottom of the list: one choice has
  // kChoiceRows - 1 blanks above it. Highlight adds the same offset.
  for (int32_t i = 0; i < kChoiceRows - n; i++) pChoiceListM->AddTextItem(empty.get(), nullptr, -1, 22, 0, 0, 0);
  for (int32_t i = 0; i < n; i++) pChoiceListM->AddTextItem(GetChoice(i)->textM.get(), nullptr, -1, 22, 0, 0, 0);
  // Counts the choices without the blank rows, so the selection is an index into choicesM and not
  // a row of the list.
  behaviorM->SetItemCount(n);
  behaviorM->SetSelection(std::max(selection, 0));
}

// Null for an index outside the list; the callers here check the range first and use the result
// without a test.
RecordingDetailChoice* RecordingHistoryDetailContext::GetChoice(int32_t i) const {
  return i >= 0 && i < choicesM.Count() ? static_cast<RecordingDetailChoice*>(choicesM.Get(i).get()) : nullptr;
}

const ZelString* RecordingHistoryDetailContext::GetExplanation() const {
  return pExplanationM ? pExplanationM->GetText() : nullptr;
}

int32_t RecordingHistoryDetailContext::GetSelection() const { return behaviorM ? behaviorM->GetSelection() : 0; }

void RecordingHistoryDetailContext::Pause() { UiDelay(false); }

// Shows the press before the work starts: the highlight is put on the screen and held by Pause,
// and only then does the busy indicator go up with a second update.
void RecordingHistoryDetailContext::Highlight(int32_t selection) {
  // Turns a choice index into a list row by skipping the blanks BuildChoices put on top. With one
  // choice, selection 0 is row kChoiceRows - 1, the last one.
  int32_t row = selection + kChoiceRows - choicesM.Count();
  DrawImageResource(kHighlightImage, GetMainRegion(), kHighlightX, kHighlightY + kChoicePitch * row);
  VxOsdScreen* screen = GetDrawingScreen();
  if (screen) screen->Update();
  Pause();
  if (pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
  if (screen) screen->Update();
}

void RecordingHistoryDetailContext::OnSelect() {
  // An entry that could not be read has no choices: SELECT would stop the
  // box on the assertion below, so it leaves for the list as LEFT does.
  if (choicesM.Count() == 0) return DoNoop();
  int32_t selection = GetSelection();
  ZelRtAssert(selection >= 0 && selection < choicesM.Count(), "OnSelect");
  Highlight(selection);
  RecordingDetailChoice* choice = GetChoice(selection);
  // A choice without a function acts as LEFT does and runs the default.
  if (!choice->pFunctionM) return DoNoop();
  if (ZelStatus status = choice->pFunctionM(this))
    ZelLog(0, 3, kManagerIdent, "OnSelect choice function returned (%s)", ZelErrorName(status));
}

// Runs the first default choice as though the viewer had selected it, highlight included.
// BuildChoices makes the way back the default, so this leads to the list.
void RecordingHistoryDetailContext::DoNoop() {
  for (int32_t i = 0; i < choicesM.Count(); i++) {
    RecordingDetailChoice* choice = GetChoice(i);
    if (!choice->fDefaultM) continue;
    behaviorM->SetSelection(i);
    Highlight(i);
    ZelStatus status = choice->pFunctionM ? choice->pFunctionM(this) : GoBackToList(this);
    if (status) ZelLog(0, 3, kManagerIdent, "DoNoop choice function returned (%s)", ZelErrorName(status));
    return;
  }
  // Reached when no choice is marked as default, as when the entry was never read. There is no row
  // to highlight, so the screen is cleared and left directly.
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Clear();
  GoBackToList(this);
}

// Static, with the screen as its argument, so that it can be stored as a choice's function. It
// names the history list by its id and does not use nEnteredFromM.
ZelStatus RecordingHistoryDetailContext::GoBackToList(RecordingHistoryDetailContext* screen) {
  if (screen->pContextsM) screen->pContextsM->GotoContext(RecordingHistoryContext::kContextId, 0, nullptr);
  return 0;
}

ZelStatus RecordingHistoryDetailContext::GoToProgramActions(RecordingHistoryDetailContext* screen) {
  if (screen->pContextsM) screen->pContextsM->GotoContext(kProgramActionsContext, 0, nullptr);
  return 0;
}

void RecordingHistoryDetailContext::OnUpDown(int32_t down) {
  // The showing may have ended since the last key, which changes the number of choices; refreshing
  // first lets MoveLine work on the current count.
  UpdateData();
  behaviorM->MoveLine(down);
}

void RecordingHistoryDetailContext::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  DoNoop();
}

void RecordingHistoryDetailContext::OnSurf(int32_t up) {
  PlaySound(up ? 3 : 4);
  // The neighbor flags come from the parent list with the entry. Without an entry, a neighbor on
  // that side or a parent, the key only makes the refusal sound.
  if (!infoM || !(up ? infoM->fNeighborUpM : infoM->fNeighborDownM) || !parentM) return PlayBonk();
  // Moves the selection in the parent list, with 0 for up and 1 for down. UpdateData must follow,
  // since it reads whichever entry the parent has selected by then.
  if (!parentM->MoveToNeighbor(up ? 0 : 1, GetMainRegion())) return;
  UpdateData();
  // Without an entry there is nothing new to draw, so the former picture stays up. infoM is null
  // here, and the next surf key is refused.
  if (!infoM) {
    ZelLog(0, 3, kManagerIdent, "RecordingHistoryDetail::OnSurf: UpdateData failed after surf");
    return;
  }
  DisplayEverything(1, 0, 0);
}

void RecordingHistoryDetailContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  VxContext::Enter(args, previousId, previous);
  // Must come before UpdateData, because BuildChoices carries the current selection over and would
  // otherwise open on the choice used last time.
  behaviorM->SetSelection(0);
  // Back from the program actions or live television: the list it came from stays.
  if (previousId != kProgramActionsContext && previousId != kLiveTvContext) {
    nEnteredFromM = previousId;
    parentM = previous;
  }
  // Put on the screen before UpdateData, whose database jobs may be retried for a while.
  if (pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
  VxOsdScreen* screen = GetDrawingScreen();
  if (screen) screen->Update();
  UpdateData();
  PlayLeadIn(args);
  DisplayEverything(1, 0, 0);
  fDisplayedM = 1;
  if (screen) screen->Update();
}

void RecordingHistoryDetailContext::Exit(ContextArgs* args) {
  FillSegmentList(args);
  if (arrowM) arrowM->Hide();
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  VxContext::Exit(args);
}

// Draws from what UpdateData left in the controls and infoM, and reads no database itself. The
// single Update at the end brings the finished picture up in one step.
void RecordingHistoryDetailContext::DisplayEverything(int32_t clear, int32_t unused, int32_t slide) {
  (void)unused;
  VxOsdScreen* screen = GetDrawingScreen();
  if (clear && screen) screen->Clear();
  // The title in the band's amber on every visit: the guide status notice
  // drawn in the band leaves it on the notice's grey ramp, a dialog over the
  // screen leaves the band's ramp grey.
  if (VxOsdRegion* band = TitleRegion(); band && band != GetMainRegion())
    band->SetColorRamp(OsdColor(218, 149, 73, 255), OsdColor(218, 149, 73, 255), 0, 0);
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (pExplanationM) pExplanationM->Draw();
  if (pChoiceListM) pChoiceListM->Draw();
  if (infoM) {
    const Rect& text = kLayout.detail[0];
    // The later mark sits at the foot of the text and the earlier mark at its top, each only if
    // OnSurf would accept a move that way.
    if (infoM->fNeighborDownM) DrawImageResource(kLaterImage, GetMainRegion(), text.left + 623, text.top + 324);
    if (infoM->fNeighborUpM) DrawImageResource(kEarlierImage, GetMainRegion(), text.left + 623, text.top - 2);
  }
  if (slide) SlideIn(GetMainRegion(), screen);
  if (screen) screen->Update();
}

ZelStatus RecordingHistoryDetailContext::GetActionsTitle(ref<ZelString>* out) {
  *out = RmGetString(RecordingHistoryContext::kActionsTitleText);
  return 0;
}

// Answers the question ReadInfo puts to its own parent, for a context that has this one as its
// parent. The info is built anew from the entry's showing; without an entry or showing the answer
// is errDbNotFound and out is null.
ZelStatus RecordingHistoryDetailContext::GetFindActionsInfo(ref<ZelCore>* out) {
  *out = nullptr;
  if (!infoM || !infoM->pShowingM) return errDbNotFound;
  ref<FindActionsInfo> info;
  auto body = [&]() -> ZelStatus {
    info = nullptr;
    return FindActionsInfo::CreateForShowing(Pool(), infoM->pShowingM.get(), &info);
  };
  // A caller such as ReadInfo already has a job open and retries by itself, so the body then runs
  // inside that job; otherwise it gets its own retried job.
  ZelStatus status = DbFInJob() ? body() : DbRetryJob(Pool(), body);
  if (status) return status;
  // This screen has a single entry to offer, so the info says there is no neighbor to move to.
  info->fNeighborUpM = info->fNeighborDownM = 0;
  *out = info.get();
  return kZelOk;
}

void RecordingHistoryDetailContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  dumper->DumpId("idCurrentRecordingM", idCurrentRecordingM.idFile, idCurrentRecordingM.idSubobject);
  BaseControl::DumpNamedControl(dumper, "pTextCtrlM", pTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pTitleListCtrlM", pTitleListCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pDayListCtrlM", pDayListCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pDateListCtrlM", pDateListCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pTimeListCtrlM", pTimeListCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pDeletedListCtrlM", pDeletedListCtrlM.get());
}

ZelStatus MakeRecordingHistoryDetailContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) RecordingHistoryDetailContext(row);
  return 0;
}
