// The program-actions screen's choice lists: one table per kind of item,
// rows added only where their condition holds.
#include "ui/guide/findactionslists.h"

#include "db/schema/dbrecording.h"
#include "ui/guide/programactions.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/recordingtexts.h"

namespace {

// Choice texts (0x110054, delete now, is the delete dialog's own).
const UiResourceText kTexts[] = {
    {0x110011, "Record this showing"},
    {0x110012, "Record as planned"},
    {0x110013, "Get a Series Pass"},
    {0x110014, "Cancel this recording"},
    {0x110015, "Don't do anything"},
    {0x110016, "Go back"},
    {0x110017, "Don't record this episode"},
    {0x110018, "View the Series Pass"},
    {0x110019, "Record this showing too"},
    {0x11001A, "Record this episode"},
    {0x11001B, "Change recording options"},
    {0x11001D, "Don't do anything"},
    {0x11001E, "Watch now"},
    {0x11001F, "Listen now"},
    {0x110020, "Stop the recording in progress"},
    {0x110021, "Keep recording as planned"},
    {0x110022, "Don't do anything"},
    {0x110023, "Undelete this recording"},
    {0x110024, "Delete it for good"},
    {0x110025, "Upcoming showings"},
    {0x110027, "Don't do anything"},
    {0x110028, "Upcoming episodes"},
    {0x110029, "Cancel the Series Pass"},
    {0x11002A, "Watch the preview"},
    {0x110050, "Play"},
    {0x110051, "From the start"},
    {0x110052, "Resume playing"},
    {0x110053, "Keep this recording longer"},
    {0x110055, "Save to VCR"},
    {0x110056, "Don't do anything"},
    {0x11006B, "Don't record this time"},
    {0x11006C, "Cancel the repeating recording"},
    {0x11006A, "Get a repeating recording"},
    {0x11006D, "View the repeating recording"},
};
// The count comes from the table's own size, so a new text needs only a row in kTexts. Being a
// namespace-scope object, it is constructed during static initialization, not by a call.
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

constexpr RmId kClipIcon = 0x2A001B;
// The options field's text for a recording, "From the start" in the table above; the other lists
// leave the caller's text as it was.
constexpr RmId kRecordingOptionsText = 0x110051;

using Rows = std::vector<FindActionsRow>;

// Callers name these in designated initializers, which must follow declaration order, so
// reordering the fields breaks them. Each list that gets rows has exactly one back row, and
// exactly one init row except in the audio-only list, which has none.
struct Flags {
  int32_t back = 0, init = 0, options = 0, clear = 0;
};

// Appends at the end, so the order of the calls is the order on screen. Icon and iconFlag keep
// their zero defaults.
void Add(Rows* out, RmId text, ZelStatus (*action)(ProgramActionsScreen*), Flags flags = {}) {
  FindActionsRow row;
  row.textId = text;
  row.action = action;
  row.fBack = flags.back;
  row.fInit = flags.init;
  row.fOptions = flags.options;
  row.fClear = flags.clear;
  out->push_back(row);
}

void AddClip(Rows* out, const FindActionsFacts& f) {
  if (!f.clip) return;
  Add(out, 0x11002A, SelectWatchClip);
  // back() is the row Add has just pushed; nothing may be appended in between.
  out->back().icon = kClipIcon;
  out->back().iconFlag = 1;
}

// The argument-object and showcase tests of the episodes condition.
bool EpisodesAllowedHere(const FindActionsFacts& f) {
  if (f.argumentRefusesEpisodes) return false;
  // In showcase mode the episodes need backdoors, and even then an item that is both on now and
  // has a clip goes without them. Other modes pass here.
  return f.mode != kActionsShowcaseMode || (f.backdoors && !(f.onNow && f.clip));
}
bool Episodes(const FindActionsFacts& f) { return f.series && EpisodesAllowedHere(f); }
// Used where a manual recording must not offer episodes; PastWithSourceList uses the looser
// Episodes instead.
bool EpisodesNotManual(const FindActionsFacts& f) { return Episodes(f) && !f.manual; }

RmId UpcomingText(const FindActionsFacts& f) { return f.passAvailable ? 0x110028 : 0x110025; }

// Either branch adds two rows to the three common ones, so this list is always five long and
// exactly fills the screen's five rows.
void RecordingList(const FindActionsFacts& f, Rows* out) {
  Add(out, f.bookmark ? 0x110052 : 0x110050, SelectPlay, {.init = 1});
  if (f.recordingNow) {
    Add(out, 0x11001B, SelectChangeOptions);
    Add(out, 0x110020, SelectStopRecording, {.clear = 1});
  } else {
    Add(out, 0x110053, SelectKeepLonger);
    Add(out, 0x110054, SelectDeleteNow, {.clear = 1});
  }
  Add(out, 0x110055, SelectRecordToVCR);
  Add(out, 0x110056, LeaveActions, {.back = 1});
}

void DeletedList(Rows* out) {
  Add(out, 0x110022, LeaveActions, {.back = 1, .init = 1});
  Add(out, 0x110023, SelectUndelete, {.clear = 1});
  Add(out, 0x110024, SelectExpunge);
}

void AudioOnlyList(const FindActionsFacts& f, Rows* out) {
  if (f.onNow) Add(out, 0x11001F, WatchNow);
  Add(out, 0x11001D, LeaveActions, {.back = 1});
}

void SourceList(const FindActionsFacts& f, Rows* out) {
  Add(out, 0x11001B, SelectChangeOptions, {.init = 1});
  // Tests EpisodesAllowedHere rather than Episodes, so a series pass gets this row even when no
  // series object is present.
  if (EpisodesAllowedHere(f) && !f.manualSource) Add(out, 0x110028, SelectUpcomingEpisodes);
  Add(out, f.manualSource ? 0x11006C : 0x110029, SelectCancelSource, {.clear = 1});
  Add(out, 0x110027, LeaveActions, {.back = 1});
}

void RecordList(const FindActionsFacts& f, Rows* out) {
  if (f.onNow) Add(out, 0x11001E, WatchNow);
  AddClip(out, f);
  // An available pass changes the wording from showing to episode and also brings in the pass row
  // below; the record action is the same either way.
  Add(out, f.passAvailable ? 0x11001A : 0x110011, SelectRecord, {.init = 1, .options = 1});
  if (f.passAvailable) Add(out, f.manual ? 0x11006A : 0x110013, SelectEpisodia, {.options = 1});
  if (EpisodesNotManual(f)) Add(out, UpcomingText(f), SelectUpcomingEpisodes);
  Add(out, 0x11001D, LeaveActions, {.back = 1});
}

// Also serves an item that is not past but can't be recorded on its channel, hence no record row.
// With no clip and no pass available, the only row left is "Go back".
void PastList(const FindActionsFacts& f, Rows* out) {
  AddClip(out, f);
  if (f.passAvailable) {
    if (f.seriesPass)
      Add(out, f.manual ? 0x11006D : 0x110018, SelectViewSource);
    else
      Add(out, f.manual ? 0x11006A : 0x110013, SelectEpisodia, {.options = 1});
  }
  Add(out, f.passAvailable ? 0x110015 : 0x110016, LeaveActions, {.back = 1, .init = 1});
}

void PastWithSourceList(const FindActionsFacts& f, Rows* out) {
  if (f.onNow) Add(out, 0x11001E, WatchNow);
  AddClip(out, f);
  // This list also serves items still to come or on now that have a source but no active
  // recording; only those can still be recorded.
  if (!f.inPast) Add(out, 0x110019, SelectRecord, {.options = 1});
  if (Episodes(f)) Add(out, UpcomingText(f), SelectUpcomingEpisodes);
  Add(out, f.manual ? 0x11006D : 0x110018, SelectViewSource);
  Add(out, 0x110015, LeaveActions, {.back = 1, .init = 1});
}

// There is no separate leave row: the first row, keeping things as planned, carries the back flag.
// For example, a non-manual series episode on now with a source and no clip, episodes allowed,
// gets keep, watch, upcoming, don't record and view pass: five rows.
void ActiveList(const FindActionsFacts& f, bool withSource, Rows* out) {
  Add(out, f.onNow ? 0x110021 : 0x110012, SelectKeepOrChange, {.back = 1, .init = 1, .options = 1});
  if (f.onNow) Add(out, 0x11001E, WatchNow);
  AddClip(out, f);
  if (!withSource && f.passAvailable) Add(out, f.manual ? 0x11006A : 0x110013, SelectEpisodia, {.options = 1});
  if (EpisodesNotManual(f)) Add(out, UpcomingText(f), SelectUpcomingEpisodes);
  if (withSource) {
    Add(out, f.manual ? 0x11006B : 0x110017, SelectCancelRecording, {.clear = 1});
    Add(out, f.manual ? 0x11006D : 0x110018, SelectViewSource);
  } else {
    Add(out, 0x110014, SelectCancelRecording, {.clear = 1});
  }
}

}  // namespace

// The first matching test wins, so the order matters: audio-only beats pay-per-view and past, and
// a pass opened by itself is settled before pay-per-view is asked.
FindActionsList ChooseFindActionsList(const FindActionsFacts& f) {
  if (f.mode == kActionsRecordingMode) return f.deleted ? FindActionsList::kDeletedRecording : FindActionsList::kRecording;
  const bool source = f.seriesPass || f.manualSource;
  // The active fact is read from the info by itself, so it counts only together with a recording.
  const bool active = f.recording && f.active;
  if (f.audioOnly) return FindActionsList::kAudioOnly;
  if (!f.recording && !f.showing && source) return FindActionsList::kSource;
  if (f.payPerView) return FindActionsList::kPayPerView;
  // A past item that has a recording gets the plain past list even if a source exists; that list
  // can still offer to view the pass.
  if (f.inPast) return f.recording || !source ? FindActionsList::kPast : FindActionsList::kPastWithSource;
  if (!active && !source) return f.channelAvailable ? FindActionsList::kRecord : FindActionsList::kPast;
  if (active) return source ? FindActionsList::kActiveWithSource : FindActionsList::kActive;
  // What remains has a source but no active recording and is not past, despite the list's name.
  return FindActionsList::kPastWithSource;
}

void BuildFindActionsRows(const FindActionsFacts& f, std::vector<FindActionsRow>* out, RmId* optionsText) {
  // Old rows go first, so the pay-per-view case returns an empty list that the caller has to fill.
  out->clear();
  switch (ChooseFindActionsList(f)) {
    case FindActionsList::kRecording:
      *optionsText = kRecordingOptionsText;
      return RecordingList(f, out);
    case FindActionsList::kDeletedRecording: return DeletedList(out);
    case FindActionsList::kAudioOnly: return AudioOnlyList(f, out);
    case FindActionsList::kSource: return SourceList(f, out);
    case FindActionsList::kPayPerView: return;
    case FindActionsList::kPast: return PastList(f, out);
    case FindActionsList::kRecord: return RecordList(f, out);
    case FindActionsList::kActive: return ActiveList(f, false, out);
    case FindActionsList::kActiveWithSource: return ActiveList(f, true, out);
    case FindActionsList::kPastWithSource: return PastWithSourceList(f, out);
  }
}

FindActionsFacts FindActionsFactsOf(FindActionsInfo* info, int32_t mode, int32_t satellite, int32_t backdoors,
                                    bool argumentRefusesEpisodes) {
  FindActionsFacts f;
  f.mode = mode;
  f.backdoors = backdoors != 0;
  f.argumentRefusesEpisodes = argumentRefusesEpisodes;
  // Without an info the remaining facts stay false. Outside recording mode that leads to the past
  // list with its single "Go back" row.
  if (!info) return f;
  // A borrowed pointer that may be null; info must outlive its use here, and the state and
  // bookmark reads below test it first.
  DbRecording* recording = info->pRecordingM.get();
  f.recording = recording != nullptr;
  f.showing = info->pShowingM != nullptr;
  f.series = info->pSeriesM != nullptr;
  f.seriesPass = info->pEpisodiaSourceM != nullptr;
  f.manualSource = info->pManualSourceM != nullptr;
  f.active = info->FScheduledOrRecording();
  f.deleted = recording && recording->GetState() == 5;
  f.bookmark = recording && recording->GetBookmarkCount() > 0;
  f.manual = info->fManualRecordingM != 0;
  f.passAvailable = info->fEpisodiaAvailableM != 0;
  f.channelAvailable = info->fRecordingAvailableM != 0;
  f.onNow = info->fOnNowM != 0;
  f.inPast = info->fInPastM != 0;
  f.audioOnly = info->fAudioOnlyM != 0;
  f.clip = info->pClipListM != nullptr;
  // The short circuit matters: the pay-per-view job runs only on a satellite unit, and the
  // recording-now job below only when there is a recording.
  f.payPerView = satellite && info->FIsPayPerView();
  f.recordingNow = recording && info->FRecordingNow();
  return f;
}
