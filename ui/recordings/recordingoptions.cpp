// The recording options record: the keep rules between days, a source's
// keep time, a recording's expiration and the scheduler's requests.
#include "ui/recordings/recordingoptions.h"

#include "db/cache/dbjob.h"
#include "db/config/dbsetupavconfig.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbshowing.h"
#include "graphics/resourcemanager.h"
#include "pvr/recorder/recordquality.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/schedulerconflictinfo.h"
#include "ui/framework/uitime.h"

namespace {

constexpr int32_t kSecondsPerDay = 86400;
// The two recording states InitFromRecording looks for: one fixes start and quality, the other
// sets fCompleteM.
constexpr int32_t kStateInProgress = 3;
constexpr int32_t kStateComplete = 4;

// Whole days from start to expiration, the span rounded to the minute.
int32_t DaysBetween(const ZelTime& start, const ZelTime& expiration) {
  // Counts whole days only. A span under a day, or an expiration before the start, gives 0, which
  // in nKeepDaysM is kKeepDefault.
  ZelTime span = expiration - start;
  if (span.Value() < 0) return 0;
  UiTime t;
  t.FromZelTime(span);
  // Without the rounding, a span of 1 day 23:59:40 would count as 1 day; rounded to the minute it
  // is 2.
  t.RoundToMinute();
  return static_cast<int32_t>(t.GetDay());
}

ZelTime DaySeconds(int32_t day, int32_t seconds) {
  ZelTime t;
  t.FromDaySeconds(day, seconds);
  return t;
}

// The far end of time, used as the expiration of recordings kept until deleted.
ZelTime Forever() {
  UiTime t;
  t.SetForever();
  return t.ToZelTime();
}

}  // namespace

RecordingOptionsInfo::RecordingOptionsInfo(int32_t fSourceDefaults)
    : ZelCore(kOwnerOsd),
      nQualityChoiceM(QualityChoiceFromRecordQuality(GetRecordQuality())),
      nMaxRecordingsM(kDefaultMaxRecordings),
      nKeepDaysM(fSourceDefaults ? kDefaultKeepDays : kKeepDefault),
      nStartPaddingM(0),
      nEndPaddingM(0),
      nShowStatusM(0),
      fCancelledM(0),
      fStartFixedM(0),
      fQualityFixedM(0),
      fCompleteM(0),
      eKindM(0) {}

RecordingOptionsInfo::~RecordingOptionsInfo() = default;

// Replaces the options and the kind; the recording, its times and the fixed flags keep their
// values.
void RecordingOptionsInfo::InitFromSource(const TvProgramSource* source) {
  nQualityChoiceM = QualityChoiceFromRecordQuality(source->GetRecordQuality());
  nMaxRecordingsM = source->GetMaxRecordings();
  int32_t keep = source->GetKeepTime();
  // A source writes "until deleted" as 0 seconds, while here that is -1 and 0 means the default
  // keep. Other values lose their part of a day: 172800 gives 2, 100000 gives 1.
  nKeepDaysM = keep == 0 ? kKeepUntilDeleted : keep / kSecondsPerDay;
  nStartPaddingM = source->GetStartPadding();
  nEndPaddingM = source->GetEndPadding();
  nShowStatusM = source->GetShowStatus();
  switch (source->GetSourceType()) {
    case kSourceRepeatingManual: eKindM = kKindRepeatingManual; break;
    case kSourceThemePass: eKindM = kKindStandingSearch; break;
    default: eKindM = kKindSeriesPass; break;
  }
}

void RecordingOptionsInfo::ApplyToSource(TvProgramSource* source) const {
  // The casts narrow the values: the maximum must fit in 8 bits and each padding in 16, or the
  // source gets a different number.
  source->SetRecordQuality(static_cast<uint8_t>(RecordQualityFromQualityChoice(nQualityChoiceM)));
  source->SetMaxRecordings(static_cast<uint8_t>(nMaxRecordingsM));
  source->SetKeepTime(nKeepDaysM == kKeepUntilDeleted ? 0 : nKeepDaysM * kSecondsPerDay);
  source->SetStartPadding(static_cast<int16_t>(nStartPaddingM));
  source->SetEndPadding(static_cast<int16_t>(nEndPaddingM));
  source->SetShowStatus(nShowStatusM);
}

void RecordingOptionsInfo::InitFromRecording(DbRecording* recording) {
  eKindM = kKindRecording;
  // Set before the null test, so a null recording also releases the one held before; the remaining
  // options then stay as they were.
  pRecordingM = recording;
  if (!recording) return;
  ref<DbShowing> showing;
  ZelStatus shown = DbRetryJob(Pool(), [&]() { return recording->GetShowingObject(&showing); });
  ref<DbRecordingBehavior> behavior;
  ZelStatus behaved = DbRetryJob(Pool(), [&]() { return recording->GetRecordingBehaviorObject(&behavior); });
  // A failed fetch counts as no behavior, and the switch on the disk behavior below is skipped.
  pRecordingBehaviorM = behaved == kZelOk ? behavior : nullptr;

  nQualityChoiceM = QualityChoiceFromRecordQuality(recording->GetRecordQuality());
  if (shown == kZelOk && showing)
    showing->GetStartTime(&tStartM);
  else
    tStartM.SetNow();
  tExpirationM = recording->GetExpirationTime();
  if (pRecordingBehaviorM) {
    switch (pRecordingBehaviorM->GetDiskBehavior()) {
      case 1:
      case 2:
      case 3:
        // For these behaviors the largest time stands for "until deleted" and must be caught
        // before the days are counted. Behavior 4 is always counted in days, the next group takes
        // the default, and a number not listed leaves the keep unchanged.
        nKeepDaysM = tExpirationM == TvDbUtil::MaxTime() ? kKeepUntilDeleted : DaysBetween(tStartM, tExpirationM);
        break;
      case 4: nKeepDaysM = DaysBetween(tStartM, tExpirationM); break;
      case 5:
      case 7:
      case 8:
      case 10:
      case 12:
      case 15: nKeepDaysM = kKeepDefault; break;
      default: break;
    }
  }
  nStartPaddingM = recording->GetStartPadding();
  nEndPaddingM = recording->GetEndPadding();
  // Once recording has begun, its start and quality can no longer be chosen.
  fStartFixedM = fQualityFixedM = recording->GetState() == kStateInProgress;
  fCompleteM = recording->GetState() == kStateComplete;
}

// Expiration counts from the showing's start. For a start on day 100 at second 72000, a keep of 3
// gives day 103 at 72000 with fKlM set; the default gives day 102 with both flags clear; until
// deleted gives Forever with fKfM set.
void RecordingOptionsInfo::ApplyToExplicitSelection(TvExplicitSelectionInfo* request) const {
  request->nQualityM = RecordQualityFromQualityChoice(nQualityChoiceM);
  ZelTime start = tStartM;
  // The request's own showing takes precedence over the start held here, which is used only when
  // the request has none.
  if (request->pShowingM) request->pShowingM->GetStartTime(&start);
  int32_t day = 0, seconds = 0;
  start.ToDaySeconds(&day, &seconds);
  request->fKfM = request->fKlM = 0;
  if (nKeepDaysM == kKeepUntilDeleted) {
    request->tExpireM = Forever();
    request->fKfM = 1;
  } else if (nKeepDaysM == kKeepDefault) {
    request->tExpireM = DaySeconds(day + kDefaultKeepDays, seconds);
  } else {
    request->tExpireM = DaySeconds(day + nKeepDaysM, seconds);
    request->fKlM = 1;
  }
  request->nStartPadM = nStartPaddingM;
  request->nEndPadM = nEndPaddingM;
}

// Unlike the explicit selection, a chosen number of days counts from today and only the time of
// day comes from the start. With a start on day 100 at second 72000, today being day 105 and a
// keep of 3, the recording expires on day 108 at 72000.
void RecordingOptionsInfo::ApplyToChangeRecording(TvChangeRecordingInfo* request) const {
  request->nStartPadM = request->nEndPadM = 0;
  request->nQualityM = RecordQualityFromQualityChoice(nQualityChoiceM);
  request->fKfM = request->fKlM = 0;
  int32_t startDay = 0, startSeconds = 0;
  tStartM.ToDaySeconds(&startDay, &startSeconds);
  if (nKeepDaysM == kKeepUntilDeleted) {
    request->tExpireM = Forever();
    request->fKfM = 1;
    return;
  }
  // The default keep of a recording not yet complete is the explicit
  // selection's: two days from its start. Taken as today's day it expired
  // the recording at once once that time of day had passed. A complete
  // recording's 0 is the keep-until list's today, a time still to come.
  if (nKeepDaysM == kKeepDefault && !fCompleteM) {
    request->tExpireM = DaySeconds(startDay + kDefaultKeepDays, startSeconds);
    return;
  }
  ZelTime now;
  now.SetNow();
  int32_t today = 0, unused = 0;
  now.ToDaySeconds(&today, &unused);
  request->tExpireM = DaySeconds(today + nKeepDaysM, startSeconds);
  request->fKlM = 1;
}

ref<ZelString> RecordingOptionsInfo::GetKeepText(ZelMempool* pool, RmId textId) const {
  // A copy, so that the appends below do not change the string RmGetString returned.
  ref<ZelString> text = new (pool) ZelString(RmGetString(textId).get());
  if (nMaxRecordingsM != 0 && nKeepDaysM == kKeepUntilDeleted) {
    text->Append("\n\n");
    text->Append(RmGetString(kRmKeepAllText).get());
  }
  return text;
}
