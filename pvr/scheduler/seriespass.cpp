/*
 * Turns the showings of one series on one station into recording candidates. A pass is filled by
 * Create or from its stored object, and CreateIterator then gives an iterator that fetches the
 * matching showings once, in its constructor. Position moves the shared index past showings that
 * the pass's repeat filter skips, and GetCandidate builds a recording list item from the showing
 * at that index and the pass's own settings. A failure stays in the iterator's status and stops
 * Position from moving on.
 */
#include "pvr/scheduler/seriespass.h"

#include "db/cache/lists/dbchannellist.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbstatus.h"
#include "db/query/dbshowingindex.h"
#include "db/schema/dbcapturerequest.h"
#include "db/schema/dbcapturerequestbehavior.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/sourcepolicies.h"
#include "pvr/scheduler/sourceutil.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

namespace {

// Hands the status back unchanged, so a call can be wrapped where it stands. Statuses that
// TvSourceFQuiet picks out pass through without a log line.
ZelStatus Logged(ZelStatus s, int32_t line) {
  if (s != kZelOk && !TvSourceFQuiet(s)) ZelLog(0, prierr, "QZ", "ErrM=%s line %d", ZelErrorName(s), line);
  return s;
}

}  // namespace

ZelStatus TvFStationInLineup(const DbObjId& station, int32_t* out) {
  *out = 0;
  ref<DbChannelList> list;
  if (ZelStatus s = DbGetChannelList(&list)) return s;
  // A missing channel list counts as "not in the lineup", not as a failure; the same holds for a
  // station that is not found below.
  if (!list) return kZelOk;
  ref<DbChannelListItem> item;
  ZelStatus s = list->GetChannelForStation(station, true, 0, nullptr, &item);
  if (s == errDbNotFound) return kZelOk;
  if (s != kZelOk) return s;
  *out = item ? 1 : 0;
  return kZelOk;
}

TvEpisodia::TvEpisodia() : TvProgramSource(kSourceSeriesPass) {}
TvEpisodia::~TvEpisodia() = default;

// Quality and the recording limit are kept in one byte, so both are clamped to 0..255 before the
// cast: 300 becomes 255 and -1 becomes 0, where a bare cast would give 44 and 255.
void TvEpisodia::Create(ZelMempool* pool, int32_t quality, int32_t priority, int32_t keepTime, int32_t maxRecordings,
                        const DbObjId& series, const DbObjId& station, ref<TvEpisodia>* out) {
  *out = new (pool) TvEpisodia();
  (*out)->SetRecordQuality(static_cast<uint8_t>(quality < 0 ? 0 : quality > 255 ? 255 : quality));
  (*out)->SetPriority(priority);
  (*out)->SetKeepTime(keepTime);
  (*out)->SetMaxRecordings(static_cast<uint8_t>(maxRecordings < 0 ? 0 : maxRecordings > 255 ? 255 : maxRecordings));
  (*out)->idSeriesM = series;
  (*out)->idStationM = station;
}

// A null series or station is not written, and InitFromObject refuses an object that lacks either.
// A failed fetch returns at once, leaving the object partly filled.
ZelStatus TvEpisodia::SaveToObject(DbEpisodia* object) {
  if (ZelStatus s = TvProgramSource::SaveToObject(object)) return s;
  if (!(idSeriesM == DbNullObjId)) {
    ref<DbSeries> series;
    if (ZelStatus s = DbSeries::Fetch(idSeriesM, &series)) return s;
    object->SetSeries(series.get());
  }
  if (!(idStationM == DbNullObjId)) {
    ref<DbStation> station;
    if (ZelStatus s = DbStation::Fetch(idStationM, &station)) return s;
    object->SetStation(station.get());
  }
  if (pCaptureRequestNameM) object->SetCaptureRequestName(pCaptureRequestNameM.get());
  return kZelOk;
}

ZelStatus TvEpisodia::InitFromObject(DbEpisodia* object) {
  // Tested before anything is assigned, so a refused object leaves this pass as it was.
  if (!object->HasSeries() || !object->HasStation()) return errDbCorruptObject;
  if (ZelStatus s = TvProgramSource::InitFromObject(object)) return s;
  idSeriesM = object->GetSeries();
  idStationM = object->GetStation();
  // Reset first, because the early returns below rely on these defaults and a pass filled a second
  // time must not keep its former name or behavior.
  nPresentationBehaviorM = 2;
  pCaptureRequestNameM = nullptr;
  if (!object->HasCaptureRequestName()) return kZelOk;
  object->GetCaptureRequestName(&pCaptureRequestNameM);
  ref<DbCaptureRequest> request;
  ZelStatus s = TvFindCaptureRequestByName(pCaptureRequestNameM ? pCaptureRequestNameM->Utf8() : nullptr, &request);
  // A quiet status goes up to the caller. Other lookup failures, or a request of another format
  // version, still load the pass, with presentation behavior 2.
  if (TvSourceFQuiet(s)) return s;
  if (s != kZelOk || !request || request->GetFormatVersion() != 2 || !request->HasCaptureRequestBehavior())
    return kZelOk;
  ref<DbCaptureRequestBehavior> behavior;
  s = request->GetCaptureRequestBehaviorObject(&behavior);
  if (TvSourceFQuiet(s)) return s;
  // Just the value 9 is taken over from the request; with another value the pass stays at 2.
  if (s == kZelOk && behavior && behavior->GetPresentationBehavior() == 9) nPresentationBehaviorM = 9;
  return kZelOk;
}

// The iterator is handed out even when its listing failed, so the returned status has to be
// checked before it is used.
ZelStatus TvEpisodia::CreateIterator(const ZelTime& windowStart, int32_t includeRunning,
                                     ref<TvProgramSource::Iterator>* out) {
  *out = new (Pool()) Iterator(this, windowStart, includeRunning);
  return (*out)->GetStatus();
}

ZelStatus TvEpisodia::FIncludesShowing(DbShowing* showing, int32_t* out) {
  *out = 0;
  // The station is compared first because it needs no fetch of the program.
  if (!showing || !(showing->GetStation() == idStationM)) return kZelOk;
  ref<DbProgram> program;
  // A program that cannot be fetched or is removed means "not included"; the failure itself is not
  // passed on.
  if (showing->GetProgramObject(&program) != kZelOk || !program || TvFRemoved(program.get())) return kZelOk;
  *out = program->HasSeries() && program->GetSeries() == idSeriesM;
  return kZelOk;
}

ZelStatus TvEpisodia::GetPolicyNoRetry(ref<TvProgramSourcePolicy>* out) {
  *out = new (Pool()) TvEpisodiaPolicy(GetMaxRecordings(), GetId());
  return kZelOk;
}

ZelStatus TvEpisodia::FWantsCandidates(int32_t* out) { return TvFStationInLineup(idStationM, out); }

ZelStatus TvEpisodia::Describe(ref<ZelString>* out) {
  ref<DbSeries> series;
  if (ZelStatus s = DbSeries::Fetch(idSeriesM, &series)) return s;
  ref<ZelString> title;
  series->GetTitle(&title);
  ZelString::Format(out, Pool(), "QZ %ld:%s", static_cast<long>(static_cast<int32_t>(GetId().idFile)),
                    title ? title->Utf8() : "");
  return kZelOk;
}

TvEpisodia::Iterator::Iterator(TvEpisodia* source, const ZelTime& windowStart, int32_t includeRunning)
    : TvProgramSource::Iterator(source, windowStart, includeRunning) {
  statusM = Logged(DbGetShowingsOfProgram(source->GetSeries(), source->GetStation(), windowStart, includeRunning,
                                          -1, &entriesM),
                   __LINE__);
  // No showings is a normal result: the iterator is then simply empty.
  if (statusM == errDbNotFound) statusM = kZelOk;
  if (statusM != kZelOk) return;
  Position();
}

// Tests the entry at indexM before moving, so an index already on a kept showing stays there;
// going on to the next one means raising indexM first. When nothing is left, indexM ends equal to
// the entry count.
void TvEpisodia::Iterator::Position() {
  for (; statusM == kZelOk && indexM < entriesM.Count(); indexM++) {
    auto* showing = static_cast<DbShowing*>(entriesM.Get(indexM).get());
    if (!pSourceM->FSkipAsRepeat(this, showing)) return;
  }
}

// indexM must stand on an entry, since it is used here without a range test.
ZelStatus TvEpisodia::Iterator::GetCandidate(ref<DbRecordingListItem>* out) {
  *out = nullptr;
  auto* pass = static_cast<TvEpisodia*>(pSourceM.get());
  auto* showing = static_cast<DbShowing*>(entriesM.Get(indexM).get());
  ref<DbProgram> program;
  ZelStatus s = showing->GetProgramObject(&program);
  // Stored in statusM as well as returned, so that a later Position does not go on.
  if (s != kZelOk) return statusM = Logged(s, __LINE__);
  TvCandidateFields fields;
  fields.showingStart = TvShowingStart(showing);
  // The duration counts seconds: 1800 puts the end 30 minutes after the start. Padding is not
  // included and travels in its own fields.
  fields.showingEnd = fields.showingStart + TvSeconds(showing->GetDuration());
  // The only question asked of the pass's keep time is whether it is zero. Any other value, 1 or
  // 100000 alike, gives the default disk behavior and an expiration one default keep time after
  // the showing starts; zero gives behavior 3 and the latest possible expiration.
  if (pass->GetKeepTime() != 0) {
    fields.diskBehavior = TvDefaultDiskBehavior();
    fields.expiration = fields.showingStart + TvDefaultKeepTime();
  } else {
    fields.diskBehavior = 3;
    fields.expiration = TvDbUtil::MaxTime();
  }
  fields.recordQuality = pass->GetRecordQuality();
  fields.tunerBehavior = 2;
  fields.programGuideBehavior = pass->GetShowStatus() == 2 ? 7 : 2;
  fields.presentationBehavior = pass->GetPresentationBehavior();
  fields.createdBy = 1;
  fields.usedBy = 1;
  fields.score = pass->GetPriority();
  fields.startPadding = pass->GetStartPadding();
  fields.endPadding = pass->GetEndPadding();
  fields.station = showing->GetStation();
  fields.program = showing->GetProgram();
  fields.source = pass->GetId();
  s = TvBuildCandidate(Pool(), fields, showing, program.get(), out);
  if (s != kZelOk) statusM = Logged(s, __LINE__);
  return s;
}
