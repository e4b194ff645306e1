/*
 * Turns a weekly time slot on one station into recording candidates. The source holds the station,
 * start second, duration and weekday mask and copies them to and from its database object. Its
 * iterator steps from one occurrence to the next through NextOccurrence, with the zero time
 * standing for none. GetCandidate joins the current occurrence with the guide's showing, if there
 * is one, and with the source's recording settings. A failure there is kept in statusM and ends
 * the walk.
 */
#include "pvr/scheduler/repeatingmanual.h"

#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbstatus.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "graphics/resourcemanager.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/seriespass.h"
#include "pvr/scheduler/sourcepolicies.h"
#include "pvr/scheduler/sourceutil.h"
#include "runtime/zelstring.h"

namespace {

constexpr int64_t kDay = 86400;

int64_t DayOf(const ZelTime& t) {
  int64_t s = t.Value() / ZelTime::kNsPerSec;
  // Rounds down before day 0 too, where plain division would round towards zero: -1 s gives -((1 +
  // 86399) / 86400) = -1, not 0.
  return s >= 0 ? s / kDay : -((-s + kDay - 1) / kDay);
}

// Day 0 of the calendar was a Thursday; weekday 0 is Sunday.
int32_t WeekdayOf(int64_t day) { return static_cast<int32_t>(((day + 4) % 7 + 7) % 7); }

}  // namespace

TvRepeatingManual::TvRepeatingManual() : TvProgramSource(kSourceRepeatingManual) {}
TvRepeatingManual::~TvRepeatingManual() = default;

void TvRepeatingManual::Create(ZelMempool* pool, int32_t quality, int32_t priority, int32_t keepTime,
                               int32_t maxRecordings, const DbObjId& station, int32_t duration, int32_t startTime,
                               uint8_t days, ref<TvRepeatingManual>* out) {
  *out = new (pool) TvRepeatingManual();
  (*out)->SetRecordQuality(static_cast<uint8_t>(quality));
  (*out)->SetPriority(priority);
  (*out)->SetKeepTime(keepTime);
  (*out)->SetMaxRecordings(static_cast<uint8_t>(maxRecordings));
  (*out)->idStationM = station;
  (*out)->nDurationM = duration;
  (*out)->nStartTimeM = startTime;
  (*out)->daysM = days;
}

ZelStatus TvRepeatingManual::CreateAndSave(ZelMempool* pool, int32_t quality, int32_t priority, int32_t keepTime,
                                           int32_t maxRecordings, const DbObjId& station, int32_t duration,
                                           int32_t startTime, uint8_t days, ref<TvRepeatingManual>* out) {
  Create(pool, quality, priority, keepTime, maxRecordings, station, duration, startTime, days, out);
  ZelStatus s = Save(out->get());
  // After a failed save the reference is dropped, so a caller that gets an error holds no unsaved
  // source.
  if (s != kZelOk) *out = nullptr;
  return s;
}

ZelStatus TvRepeatingManual::SaveToObject(DbEpisodia* object) {
  if (ZelStatus s = TvProgramSource::SaveToObject(object)) return s;
  if (!(idStationM == DbNullObjId)) {
    ref<DbStation> station;
    if (ZelStatus s = DbStation::Fetch(idStationM, &station)) return s;
    object->SetStation(station.get());
  }
  object->SetStartTimeLocal(nStartTimeM);
  object->SetDuration(nDurationM);
  // Emptied first, as adding to the days of an earlier save would keep days since switched off. A
  // daysM of 0x22 stores days 1 and 5, Monday and Friday.
  object->ClearDayOfWeekLocal();
  for (int32_t d = 0; d < 7; d++)
    if (daysM & (1u << d)) object->AddDayOfWeekLocal(d);
  return kZelOk;
}

ZelStatus TvRepeatingManual::InitFromObject(DbEpisodia* object) {
  if (ZelStatus s = TvProgramSource::InitFromObject(object)) return s;
  idStationM = object->HasStation() ? object->GetStation() : DbNullObjId;
  nDurationM = object->GetDuration();
  nStartTimeM = object->GetStartTimeLocal();
  daysM = 0;
  for (int32_t i = 0; i < object->GetDayOfWeekLocalCount(); i++) {
    int32_t d = object->GetDayOfWeekLocal(i);
    // Values outside 0 to 6 have no bit in the mask and are ignored; a repeated day just sets its
    // bit again.
    if (d >= 0 && d < 7) daysM |= static_cast<uint8_t>(1u << d);
  }
  return kZelOk;
}

ZelStatus TvRepeatingManual::CreateIterator(const ZelTime& windowStart, int32_t includeRunning,
                                            ref<TvProgramSource::Iterator>* out) {
  *out = new (Pool()) Iterator(this, windowStart, includeRunning);
  return (*out)->GetStatus();
}

ZelStatus TvRepeatingManual::FIncludesShowing(DbShowing*, int32_t* out) {
  *out = 0;
  return kZelOk;
}

ZelStatus TvRepeatingManual::GetPolicyNoRetry(ref<TvProgramSourcePolicy>* out) {
  *out = new (Pool()) TvRepeatingManualPolicy(GetMaxRecordings(), GetId());
  return kZelOk;
}

// A 0 here has two effects in TvScheduler: ScheduleOne adds nothing, and CheckUnwanted finds no
// candidate to keep the source's scheduled recordings.
ZelStatus TvRepeatingManual::FWantsCandidates(int32_t* out) { return TvFStationInLineup(idStationM, out); }

ZelStatus TvRepeatingManual::Describe(ref<ZelString>* out) {
  ref<DbStation> station;
  if (ZelStatus s = DbStation::Fetch(idStationM, &station)) return s;
  ref<ZelString> callSign;
  station->GetCallSign(&callSign);
  ZelString::Format(out, Pool(), "RM %ld:%s", static_cast<long>(static_cast<int32_t>(GetId().idFile)),
                    callSign ? callSign->Utf8() : "");
  return kZelOk;
}

ZelTime TvRepeatingManual::NextOccurrence(const ZelTime& from, const ZelTime& after, int32_t includeRunning,
                                          int32_t startTime, int32_t duration, uint8_t days,
                                          int32_t lookAheadDays) {
  int64_t fromDay = DayOf(from);
  // b counts days from from's day. A zero after lies on day 0, so b turns negative and is raised
  // to 0; otherwise the search begins on the day following after, which gives at most one
  // occurrence per day.
  int64_t b = DayOf(after) + 1 - fromDay;
  if (b < 0) b = 0;
  int32_t weekday = WeekdayOf(fromDay + b);
  for (; b < lookAheadDays; b++, weekday = (weekday + 1) % 7) {
    if (!(days & (1u << weekday))) continue;
    ZelTime candidate = TvSeconds((fromDay + b) * kDay + startTime);
    // Example: from is day 100, a Saturday ((100 + 4) % 7 = 6), at 20:00, with only bit 6 set,
    // start 68400 (19:00) and duration 7200. With includeRunning the end, 21:00, lies after from,
    // so day 100 is answered. Without it the loop goes on to b = 7, reached only if lookAheadDays
    // is at least 8.
    bool hit = includeRunning ? candidate + TvSeconds(duration) > from : candidate > from;
    if (hit) return candidate;
  }
  return ZelTime();
}

void TvRepeatingManual::GetNextOccurrence(ZelTime* out, TvRepeatingManual*, const ZelTime& from,
                                          const ZelTime& after, int32_t includeRunning, int32_t startTime,
                                          int32_t duration, uint8_t days) {
  *out = NextOccurrence(from, after, includeRunning, startTime, duration, days,
                        RmGetInteger(kRmManualLookAheadDays));
}

// The slot is copied here, so later changes to the source's station, time or days do not move this
// walk. GetCandidate still reads keep time, priority, quality and padding from the source.
TvRepeatingManual::Iterator::Iterator(TvRepeatingManual* source, const ZelTime& windowStart,
                                      int32_t includeRunning)
    : TvProgramSource::Iterator(source, windowStart, includeRunning),
      idStationM(source->GetStation()),
      nStartTimeM(source->GetStartTime()),
      nDurationM(source->GetDuration()),
      daysM(source->GetDays()) {
  tCreatedM.SetNow();
  ComputeNext();
}

void TvRepeatingManual::Iterator::ComputeNext() {
  ZelTime now;
  now.SetNow();
  ZelTime next;
  GetNextOccurrence(&next, static_cast<TvRepeatingManual*>(pSourceM.get()), TvToLocal(now),
                    tOccurrenceM == ZelTime() ? ZelTime() : TvToLocal(tOccurrenceM), fIncludeRunningM,
                    nStartTimeM, nDurationM, daysM);
  // Zero means none and is never converted, since a zone offset would turn it into an ordinary
  // time. Once zero is stored, another call would search from now again, so Next belongs only
  // after FMore has answered true.
  tOccurrenceM = next == ZelTime() ? ZelTime() : TvFromLocal(next);
}

bool TvRepeatingManual::Iterator::FMore() { return statusM == kZelOk && tOccurrenceM > ZelTime(); }

ZelStatus TvRepeatingManual::Iterator::Next() {
  ComputeNext();
  return statusM;
}

ZelStatus TvRepeatingManual::Iterator::GetShowing(ref<DbShowing>* out) {
  *out = nullptr;
  ref<DbStationDay> day;
  int32_t index = 0;
  ZelStatus s = DbFindShowingAtTime(idStationM, tOccurrenceM, &day, &index, out);
  // A slot without a showing in the guide is no failure; it is recorded by its times alone.
  return s == errDbNotFound ? kZelOk : s;
}

ZelStatus TvRepeatingManual::Iterator::GetCandidate(ref<DbRecordingListItem>* out) {
  *out = nullptr;
  auto* source = static_cast<TvRepeatingManual*>(pSourceM.get());
  TvCandidateFields fields;
  fields.showingStart = tOccurrenceM;
  fields.showingEnd = tOccurrenceM + TvSeconds(nDurationM);
  // The keep time counts from the start of the slot, not its end: 172800 s puts the expiration 48
  // hours after the start. A keep time of 0 means no expiry, held as the maximum time.
  if (source->GetKeepTime() != 0) {
    fields.expiration = tOccurrenceM + TvSeconds(source->GetKeepTime());
    fields.diskBehavior = TvDefaultDiskBehavior();
  } else {
    fields.expiration = TvDbUtil::MaxTime();
    fields.diskBehavior = 3;
  }
  ref<DbShowing> showing;
  ZelStatus s = GetShowing(&showing);
  // Storing the failure makes FMore answer false and lets a caller that sees only a null item read
  // the cause from GetStatus.
  if (s != kZelOk) return statusM = s;
  ref<DbProgram> program;
  if (showing) {
    if ((s = showing->GetProgramObject(&program))) return statusM = s;
    fields.program = showing->GetProgram();
  }
  fields.recordQuality = source->GetRecordQuality();
  fields.tunerBehavior = 2;
  fields.programGuideBehavior = 3;
  fields.presentationBehavior = 2;
  fields.createdBy = 1;
  fields.usedBy = 1;
  fields.score = source->GetPriority();
  fields.startPadding = source->GetStartPadding();
  fields.endPadding = source->GetEndPadding();
  fields.station = idStationM;
  fields.source = source->GetId();
  // Guide behaviour 3 keeps the program id empty.
  s = TvBuildCandidate(Pool(), fields, showing.get(), program.get(), out);
  if (s != kZelOk) statusM = s;
  return s;
}
