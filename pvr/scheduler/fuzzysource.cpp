/*
 * Presents the pending recordings that are already stored as candidates for the scheduler, and
 * opens or creates the single stored source object for both the suggestions and the daily data.
 * The iterator copies the matching part of the cached pending list when it is built; Position then
 * skips pay-per-view entries and GetCandidate builds an item from the recording, its showing and
 * its program. The policy checks a suggestion again when it is about to record, because the
 * setting, the rating or the clock may have moved on since it was offered.
 */
#include "pvr/scheduler/fuzzysource.h"

#include <string>

#include "db/cache/dbcachelist.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/config/dbsetupavconfig.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/core/dbstatus.h"
#include "db/core/dbthumbsrating.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "graphics/resourcemanager.h"
#include "mfs/nmscan.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/dailydatasource.h"
#include "pvr/scheduler/sourceutil.h"
#include "pvr/suggestions/thumbsfunctions.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

namespace {

ZelStatus Logged(ZelStatus s, int32_t line) {
  if (s != kZelOk) ZelLog(0, priinfo, "Fuzzy", "Err %s at %d", ZelErrorName(s), line);
  return s;
}

// Whole seconds, 0 without a policy; the clamp in GetCandidate then makes the showing's end the
// expiration.
int32_t SuggestionKeepSeconds() {
  ref<TvRecordingPolicy> policy;
  TvRecordingPolicy::Get(&policy);
  return policy ? static_cast<int32_t>(policy->GetSuggestionLookahead().Value() / ZelTime::kNsPerSec) : 0;
}

// The entries are recordings, not showings. A recording without a showing becomes errDbNotFound,
// so an ok status means *out can be used.
ZelStatus ShowingOf(const ZelCoreArray& entries, int32_t index, ref<DbShowing>* out) {
  *out = nullptr;
  auto* recording = static_cast<DbRecording*>(entries.Get(index).get());
  ZelStatus s = recording->GetShowingObject(out);
  if (s == kZelOk && !*out) s = errDbNotFound;
  return s;
}

// Opens the single source whose "/Episodia/Special" name begins with
// prefix, or saves a new one of make's class.
template <class Make>
ZelStatus GetSpecialSource(ZelMempool* pool, const char* prefix, int32_t type, Make make,
                           ref<TvProgramSource>* out) {
  *out = nullptr;
  // The scan, the new source and the result all belong to one run of the job, so a repeated run
  // starts from nothing and looks again for a stored object.
  return DbRetryJob(pool, [&]() -> ZelStatus {
    uint32_t fsid = 0;
    {
      // The inner block ends the read-only guard before anything below saves or fetches.
      DbReadOnlyTxnGuard read;
      NmPrefixScan scan(pool, "/Episodia/Special", prefix);
      if (scan.FValid()) fsid = scan.GetFsId();
      ZelStatus e = scan.Error();
      // A name that is not found only means nothing is stored yet; fsid stays 0 and a new source
      // is saved below.
      if (e != kZelOk && e != errNmNameNotFound) return e;
    }
    ref<TvProgramSource> source = make();
    if (fsid == 0) {
      if (ZelStatus e = TvProgramSource::Save(source.get())) return e;
      *out = source;
      return kZelOk;
    }
    ref<DbEpisodia> object;
    if (ZelStatus e = DbEpisodia::Fetch(DbObjId{fsid, -1}, &object)) return e;
    // Checked before the object is read into the source, so an object of another type under this
    // prefix is refused instead of being loaded into the wrong class.
    if (object->GetType() != type) return errDbCorruptObject;
    if (ZelStatus e = source->InitFromObject(object.get())) return e;
    *out = source;
    return kZelOk;
  });
}

}  // namespace

// Prefix and type belong together: an object found under "004" must have type kSourceFuzzy or the
// call gives errDbCorruptObject.
ZelStatus GetFuzzySource(ZelMempool* pool, ref<TvProgramSource>* out) {
  return GetSpecialSource(
      pool, "004", kSourceFuzzy, [&]() -> ref<TvProgramSource> { return new (pool) TvFuzzySource(); }, out);
}

ZelStatus GetDailyDataSource(ZelMempool* pool, ref<TvProgramSource>* out) {
  return GetSpecialSource(
      pool, "006", kSourceDailyData, [&]() -> ref<TvProgramSource> { return new (pool) TvDailyDataSource(); },
      out);
}

// A new source needs the fixed values from the start, because GetSpecialSource may save it without
// ever calling InitFromObject.
TvFuzzySource::TvFuzzySource() : TvProgramSource(kSourceFuzzy) { SetFixedValues(); }
TvFuzzySource::~TvFuzzySource() = default;

void TvFuzzySource::SetFixedValues() {
  nSourceTypeM = kSourceFuzzy;
  nKeepTimeM = SuggestionKeepSeconds();
  nPriorityM = kTvStoredSourcePriority;
  nRecordQualityM = 0;
  nStartPaddingM = nEndPaddingM = 0;
  nShowStatusM = 0;
}

ZelStatus TvFuzzySource::InitFromObject(DbEpisodia* object) {
  if (ZelStatus s = TvProgramSource::InitFromObject(object)) return s;
  // Applied again because the base has just read the stored object; the values from the code and
  // the policy win.
  SetFixedValues();
  return kZelOk;
}

ZelStatus TvFuzzySource::CreateIterator(const ZelTime& windowStart, int32_t includeRunning,
                                        ref<TvProgramSource::Iterator>* out) {
  *out = new (Pool()) Iterator(this, windowStart, includeRunning);
  return (*out)->GetStatus();
}

// Answers 0 for every showing. Which showings this source offers is decided by the pending list
// alone, not by a rule that a showing could be tested against.
ZelStatus TvFuzzySource::FIncludesShowing(DbShowing*, int32_t* out) {
  *out = 0;
  return kZelOk;
}

ZelStatus TvFuzzySource::GetPolicyNoRetry(ref<TvProgramSourcePolicy>* out) {
  *out = new (Pool()) TvFuzzyPolicy();
  return kZelOk;
}

ZelStatus TvFuzzySource::Describe(ref<ZelString>* out) {
  ZelString::Format(out, Pool(), "FZ %ld", static_cast<long>(static_cast<int32_t>(GetId().idFile)));
  return kZelOk;
}

bool TvFuzzySource::FInWindow(const ZelTime& start, const ZelTime& end, const ZelTime& windowStart,
                              const ZelTime& horizon, int32_t includeRunning) {
  // Both limits are strict. With a window start of 1000 and a horizon of 2000, a showing from 900
  // to 1100 or from 1000 to 1300 is in only with includeRunning, and one starting at 2000 is out
  // either way.
  return start < horizon && (start > windowStart || (includeRunning && end > windowStart));
}

TvFuzzySource::Iterator::Iterator(TvFuzzySource* source, const ZelTime& windowStart, int32_t includeRunning)
    : TvProgramSource::Iterator(source, windowStart, includeRunning) {
  int32_t disabled = 0;
  // Suggestions turned off give an empty iterator with an ok status, as a missing manager or list
  // does further down.
  if ((statusM = Logged(FDisableAutoRecNoRetry(&disabled), __LINE__)) || disabled == 1) return;
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbCacheList> list;
  if (manager && (statusM = Logged(manager->GetPendingList(&list), __LINE__))) return;
  if (!list) return;
  ZelTime horizon =
      windowStart + TvSeconds(static_cast<int64_t>(RmGetInteger(kRmFuzzyHorizonDays)) * 86400);
  ref<DbGenericList::Iterator> it = static_cast<DbGenericList*>(list.get())->CreateIterator();
  for (; it->FMore(); it->NextSkippingMissing()) {
    ref<DbCached> current = it->GetCurrent();
    if (!current) continue;
    auto* recording = static_cast<DbRecording*>(current.get());
    ref<DbShowing> showing;
    ZelStatus s = recording->GetShowingObject(&showing);
    if (s == kZelOk && !showing) s = errDbNotFound;
    // One recording whose showing cannot be had fails the whole iterator, and Position is then not
    // run.
    if ((statusM = Logged(s, __LINE__))) return;
    ZelTime start = TvShowingStart(showing.get());
    if (FInWindow(start, start + TvSeconds(showing->GetDuration()), windowStart, horizon, includeRunning))
      entriesM.Append(recording);
  }
  // Read after the loop, so that a walk cut short by an error is not taken for the complete list.
  if ((statusM = Logged(it->GetError(), __LINE__))) return;
  Position();
}

void TvFuzzySource::Iterator::Position() {
  for (; statusM == kZelOk && indexM < entriesM.Count(); indexM++) {
    ref<DbShowing> showing;
    // Starts at 0 for each entry, so an entry whose check leaves it unwritten is not taken for
    // pay-per-view.
    int32_t ppv = 0;
    ZelStatus s = ShowingOf(entriesM, indexM, &showing);
    if (s == kZelOk) s = TvIsPayPerViewShowing(showing.get(), &ppv);
    // This status counts as success here and in FAllowedToRecord; the entry is then kept unless
    // ppv was set.
    if (s == 0x150002) s = kZelOk;
    if ((statusM = Logged(s, __LINE__))) return;
    if (!ppv) return;
  }
}

// Gives null with an ok status both past the end and when the showing cannot be read. The failure
// is logged but not kept in statusM, so a caller has to test the pointer.
ZelStatus TvFuzzySource::Iterator::GetShowing(ref<DbShowing>* out) {
  *out = nullptr;
  if (indexM >= entriesM.Count()) return kZelOk;
  ZelStatus s = ShowingOf(entriesM, indexM, out);
  if (s != kZelOk) {
    Logged(s, __LINE__);
    *out = nullptr;
  }
  return kZelOk;
}

// Unlike GetShowing this does not check the index, so it must be on an entry. Each failure is kept
// in statusM as well as returned.
ZelStatus TvFuzzySource::Iterator::GetCandidate(ref<DbRecordingListItem>* out) {
  *out = nullptr;
  auto* source = static_cast<TvFuzzySource*>(pSourceM.get());
  auto* recording = static_cast<DbRecording*>(entriesM.Get(indexM).get());
  ref<DbShowing> showing;
  if (ZelStatus s = ShowingOf(entriesM, indexM, &showing)) return statusM = Logged(s, __LINE__);
  ref<DbProgram> program;
  if (ZelStatus s = showing->GetProgramObject(&program)) return statusM = Logged(s, __LINE__);
  TvCandidateFields fields;
  fields.showingStart = TvShowingStart(showing.get());
  fields.showingEnd = fields.showingStart + TvSeconds(showing->GetDuration());
  fields.expiration = fields.showingStart + TvSeconds(source->GetKeepTime());
  // With a keep time of 0 the expiration would be the start itself; it is raised to the showing's
  // end.
  if (fields.expiration < fields.showingEnd) fields.expiration = fields.showingEnd;
  // Read in the scheduler's job: a retried job of its own nested in it.
  if (ZelStatus s = GetRecordQualityNoRetry(&fields.recordQuality)) return statusM = Logged(s, __LINE__);
  // The four behavior values and usedBy are the same ones CreatePending in prioritizerstart.cpp
  // stores in the pending recording: 7, 10, 5, 6 and 1.
  fields.tunerBehavior = 7;
  fields.diskBehavior = 10;
  fields.programGuideBehavior = 5;
  fields.presentationBehavior = 6;
  fields.createdBy = 3;
  fields.usedBy = 1;
  // The engine stores its rating word as the recording's score, so the candidate carries the
  // rating last written there.
  fields.score = recording->GetScore();
  fields.station = showing->GetStation();
  fields.program = showing->GetProgram();
  fields.source = source->GetId();
  ZelStatus s = TvBuildCandidate(Pool(), fields, showing.get(), program.get(), out);
  if (s != kZelOk) statusM = Logged(s, __LINE__);
  return s;
}

int32_t TvFuzzyPolicy::FCancelAt(const ZelTime& showingEnd, const ZelTime& now) {
  // For a showing ending at second 1000, at 989 the test is 999 < 1000 and it is canceled; at 990
  // it is 1000 < 1000 and it is left to finish.
  return now + TvSeconds(10) < showingEnd;
}

// A null item gives no cancel. The item's duration is added to its start directly, whereas a
// DbShowing's duration is in seconds and goes through TvSeconds.
ZelStatus TvFuzzyPolicy::FCancelRecording(DbRecordingListItem* item, EvtPipeElem*, int32_t* cancel,
                                          int32_t* reason) {
  ZelTime now;
  now.SetNow();
  *cancel = item ? FCancelAt(item->GetShowingStartTime() + item->GetDuration(), now) : 0;
  *reason = 0;
  return kZelOk;
}

ZelStatus TvFuzzyPolicy::FAllowedToRecord(DbRecordingListItem* item, EvtPipeElem*, int32_t* allowed,
                                          int32_t* reason) {
  *allowed = 1;
  *reason = 0;
  ZelTime now;
  now.SetNow();
  // Settled before any job is opened, as it needs only the item. A start equal to now still
  // passes. The item must not be null here.
  if (item->GetShowingStartTime() < now) {
    *allowed = 0;
    return kZelOk;
  }
  // Both answers are set again inside, so that a repeated run does not keep a refusal from the one
  // before.
  return TvInJob(Pool(), [&]() -> ZelStatus {
    *allowed = 1;
    *reason = 0;
    ref<DbRecording> recording;
    ref<DbShowing> showing;
    ZelStatus s = item->FetchRecording(&recording);
    if (s == kZelOk) s = recording->GetShowingObject(&showing);
    if (s == kZelOk && !showing) s = errDbNotFound;
    int32_t ppv = 0;
    if (s == kZelOk) s = TvIsPayPerViewShowing(showing.get(), &ppv);
    if (s == 0x150002) s = kZelOk;
    // *allowed still holds 1 at this point, so the status has to be read before the answer.
    if (s != kZelOk) return s;
    if (ppv) {
      *allowed = 0;
      *reason = 26;  // NotAuthorized
      return kZelOk;
    }
    int32_t disabled = 0;
    if ((s = FDisableAutoRecNoRetry(&disabled))) return s;
    if (disabled) {
      *allowed = 0;
      *reason = 17;  // FuzziesTurnedOff
      return kZelOk;
    }
    ref<DbProgram> program;
    // The rating check only ever adds a refusal: if the program, its series or the rating cannot
    // be read, the recording stays allowed.
    if (showing->GetProgramObject(&program) == kZelOk && program && !TvFRemoved(program.get()) &&
        program->HasSeries()) {
      ref<ZelString> viewer;
      PVRGlobals::GetProfileName(&viewer);
      DbThumbsRating rating;
      rating.Clear();
      DbReadOnlyTxnGuard read;  // the rating is read from the object store
      // The fallback name "a" is the one ViewerName in prioritizerstart.cpp uses when the engine
      // stores ratings; with another name the lookup would ask for a different viewer's. A level
      // of -1 refuses, 0 does not.
      if (GetThumbsForSeriesNoRetry(program->GetSeries(), viewer ? viewer->Utf8() : "a", &rating) == kZelOk &&
          rating.GetLevel() < 0) {
        *allowed = 0;
        *reason = 7;  // GotBetterSuggestion
      }
    }
    return kZelOk;
  });
}
