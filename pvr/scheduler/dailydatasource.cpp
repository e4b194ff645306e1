/*
 * Offers the showings on one data station that start inside a band of local hours as recording
 * candidates, and keeps the broadcast-data status in step with the recording made from them. The
 * source takes its station, duration limit and hours from resources once, at construction. Its
 * iterator loads the whole window up front, Position moves the shared index to the next acceptable
 * entry, and GetCandidate turns that entry into a list item. The policy is separate: it writes a
 * status as a recording starts or ends and sends events to the pipe element it is given.
 */
#include "pvr/scheduler/dailydatasource.h"

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/config/dbavalanchestateutil.h"
#include "db/core/dbstatus.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "events/evtpipe.h"
#include "graphics/resourcemanager.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/sourceutil.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

namespace {

// Hands the status back unchanged, so a call can be wrapped where its result is stored or tested.
ZelStatus Logged(ZelStatus s, int32_t line) {
  if (s != kZelOk) ZelLog(0, priinfo, "DailyData", "Err %s at %d", ZelErrorName(s), line);
  return s;
}

// Whole seconds, or 0 when no policy is available; GetCandidate then lets the recording expire at
// the showing's end.
int32_t DailyDataKeepSeconds() {
  ref<TvRecordingPolicy> policy;
  TvRecordingPolicy::Get(&policy);
  return policy ? static_cast<int32_t>(policy->GetDailyDataTime().Value() / ZelTime::kNsPerSec) : 0;
}

}  // namespace

TvDailyDataSource::TvDailyDataSource()
    : TvProgramSource(kSourceDailyData),
      idStationM(TvGetStationTmsId()),
      nMaxDurationM(RmGetInteger(kRmDailyDataMaxDuration)),
      nFirstHourM(RmGetInteger(kRmDailyDataFirstHour)),
      nEndHourM(RmGetInteger(kRmDailyDataEndHour)) {
  nKeepTimeM = DailyDataKeepSeconds();
}

TvDailyDataSource::~TvDailyDataSource() = default;

ZelStatus TvDailyDataSource::InitFromObject(DbEpisodia* object) {
  if (ZelStatus s = TvProgramSource::InitFromObject(object)) return s;
  // Set after the base has read the object, so these fixed values replace whatever it put in the
  // same fields.
  nKeepTimeM = DailyDataKeepSeconds();
  nPriorityM = kTvStoredSourcePriority;
  nRecordQualityM = 0;
  nStartPaddingM = nEndPaddingM = 0;
  nShowStatusM = 0;
  return kZelOk;
}

bool TvDailyDataSource::FHourInBand(const ZelTime& utcStart) const {
  int64_t seconds = TvToLocal(utcStart).Value() / ZelTime::kNsPerSec;
  // The second remainder keeps times before the epoch in range, as C++ gives a negative remainder
  // there: -3600 becomes 82800, which is hour 23.
  int32_t hour = static_cast<int32_t>(((seconds % 86400) + 86400) % 86400 / 3600);
  return hour >= nFirstHourM && hour < nEndHourM;
}

ZelStatus TvDailyDataSource::CreateIterator(const ZelTime& windowStart, int32_t includeRunning,
                                            ref<TvProgramSource::Iterator>* out) {
  *out = new (Pool()) Iterator(this, windowStart, includeRunning);
  return (*out)->GetStatus();
}

ZelStatus TvDailyDataSource::FIncludesShowing(DbShowing* showing, int32_t* out) {
  *out = 0;
  if (!showing || !(showing->GetStation() == idStationM)) return kZelOk;
  ref<DbProgram> program;
  // A program that cannot be read counts as not included rather than as an error, unlike in
  // Position.
  if (showing->GetProgramObject(&program) != kZelOk || !program || TvFRemoved(program.get())) return kZelOk;
  *out = showing->GetDuration() <= nMaxDurationM && FHourInBand(TvShowingStart(showing));
  return kZelOk;
}

ZelStatus TvDailyDataSource::GetPolicyNoRetry(ref<TvProgramSourcePolicy>* out) {
  *out = new (Pool()) TvDailyDataPolicy();
  return kZelOk;
}

ZelStatus TvDailyDataSource::Describe(ref<ZelString>* out) {
  // The inner cast makes the id signed, so one with its top bit set prints as a negative number.
  ZelString::Format(out, Pool(), "DD %ld", static_cast<long>(static_cast<int32_t>(GetId().idFile)));
  return kZelOk;
}

TvDailyDataSource::Iterator::Iterator(TvDailyDataSource* source, const ZelTime& windowStart, int32_t includeRunning)
    : TvProgramSource::Iterator(source, windowStart, includeRunning) {
  // Widened before multiplying: in 32 bits the seconds would overflow from 24856 days on.
  ZelTime end = windowStart + TvSeconds(static_cast<int64_t>(RmGetInteger(kRmDailyDataWindowDays)) * 86400);
  ZelStatus s = DbGetShowingsInRange(source->GetDataStation(), windowStart, end, &entriesM, 0);
  // No showings in the window is a normal, empty result and not a failure.
  if (s == errDbNotFound) s = kZelOk;
  if ((statusM = Logged(s, __LINE__))) return;
  Position();
}

// Tests the entry at indexM first, so it stays put if that one is acceptable; the index must be
// stepped before the call to move on. An index equal to the count means nothing is left.
void TvDailyDataSource::Iterator::Position() {
  auto* source = static_cast<TvDailyDataSource*>(pSourceM.get());
  for (; statusM == kZelOk && indexM < entriesM.Count(); indexM++) {
    auto* showing = static_cast<DbShowing*>(entriesM.Get(indexM).get());
    // Strictly shorter than the maximum here, unlike FIncludesShowing.
    if (showing->GetDuration() >= source->GetMaxDuration() || !source->FHourInBand(TvShowingStart(showing)))
      continue;
    ref<DbProgram> program;
    ZelStatus s = showing->GetProgramObject(&program);
    if (s == kZelOk && !program) s = errDbNotFound;
    // A missing program ends the whole iteration with an error; only programs that are not
    // episodes are passed over.
    if ((statusM = Logged(s, __LINE__))) return;
    if (program->GetIsEpisode()) return;
  }
}

// Needs indexM to be on an entry, as there is no range check here. A failure is returned and also
// kept in statusM, which stops Position from going further.
ZelStatus TvDailyDataSource::Iterator::GetCandidate(ref<DbRecordingListItem>* out) {
  *out = nullptr;
  auto* source = static_cast<TvDailyDataSource*>(pSourceM.get());
  auto* showing = static_cast<DbShowing*>(entriesM.Get(indexM).get());
  ref<DbProgram> program;
  if (ZelStatus s = showing->GetProgramObject(&program)) return statusM = Logged(s, __LINE__);
  TvCandidateFields fields;
  fields.showingStart = TvShowingStart(showing);
  fields.showingEnd = fields.showingStart + TvSeconds(showing->GetDuration());
  fields.expiration = fields.showingStart + TvSeconds(source->GetKeepTime());
  // Never expires before the showing is over: with a keep time of 1800 seconds and a showing of
  // 3600, the expiration moves from start + 1800 to start + 3600.
  if (fields.expiration < fields.showingEnd) fields.expiration = fields.showingEnd;
  fields.recordQuality = 0;
  fields.tunerBehavior = 5;
  fields.diskBehavior = 8;
  fields.programGuideBehavior = 5;
  fields.presentationBehavior = 8;
  fields.createdBy = 2;
  fields.usedBy = 2;
  fields.score = 0;
  fields.station = showing->GetStation();
  fields.program = showing->GetProgram();
  fields.source = source->GetId();
  ZelStatus s = TvBuildCandidate(Pool(), fields, showing, program.get(), out);
  if (s != kZelOk) statusM = Logged(s, __LINE__);
  return s;
}

ZelStatus TvDailyDataPolicy::OnRecordingStarted(DbRecordingListItem*, EvtPipeElem* element) {
  // Both writes come before the event, so a failure in either returns without announcing the
  // start.
  if (ZelStatus s = SetAvalancheStatus(1, Pool())) return s;
  ZelTime now;
  now.SetNow();
  if (ZelStatus s = SetLastAttemptedDownloadTime(now, Pool())) return s;
  if (element) element->Send(EvtEvent(0x1004d));
  return kZelOk;
}

ZelStatus TvDailyDataPolicy::OnRecordingAborted(DbRecordingListItem* item, EvtPipeElem* element) {
  return Ended(item, element, 1, 3);
}

ZelStatus TvDailyDataPolicy::OnRecordingFinished(DbRecordingListItem* item, EvtPipeElem* element) {
  return Ended(item, element, 0, 2);
}

// Shared end of both outcomes. Unlike at the start, a failed status write does not hold back the
// closing event or change the result, which is ok in each case.
ZelStatus TvDailyDataPolicy::Ended(DbRecordingListItem* item, EvtPipeElem* element, uint16_t subCode,
                                   int32_t status) {
  if (element && item) {
    EvtEvent event = EvtEvent::Make(76, subCode);
    // Word 1 carries only 0 and 1; other tuner kinds leave it 0.
    event.SetWord(1, item->GetTunerBehavior() == 9 ? 1 : 0);
    DbObjId recording = item->GetRecordingRef();
    event.SetWord(2, recording.idFile);
    // The subobject is signed, so -1 travels as 0xFFFFFFFF.
    event.SetWord(3, static_cast<uint32_t>(recording.idSubobject));
    element->Send(event);
  }
  ZelStatus s = SetAvalancheStatus(status, Pool());
  if (s != kZelOk && !TvSourceFQuiet(s))
    ZelLog(0, prierr, "Policy", "SetAvalancheStatus returned %s", ZelErrorName(s));
  if (element) element->Send(EvtEvent(0x2004d));
  return kZelOk;
}
