/*
 * Turns stored DbEpisodia records into program source objects of the matching class, writes them
 * back, and picks the policy that governs a recording. Opening runs from the fetched record
 * through Construct, which chooses the class by type, to InitFromObject; Save goes the other way
 * through SaveToObject. Open and the NoRetry functions do the bare work, while other entry points
 * wrap such work in TvInJob or DbRetryJob. A source's idM ties it to its record: null means not
 * stored, and it changes only after the job that stores or removes the record succeeds.
 */
#include "pvr/scheduler/programsource.h"

#include "db/cache/dbcachelist.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbcapturerequest.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "pvr/scheduler/capturereqpass.h"
#include "pvr/scheduler/dailydatasource.h"
#include "pvr/scheduler/fuzzysource.h"
#include "pvr/scheduler/repeatingmanual.h"
#include "pvr/scheduler/seriespass.h"
#include "pvr/scheduler/sourcepolicies.h"
#include "pvr/scheduler/sourceutil.h"
#include "pvr/scheduler/themepass.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

namespace {

// Values written by others (the service's requests) are clamped into the
// fields rather than wrapped.
uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Keeps padding within 0 to 32767 so the narrowing cast cannot wrap: -60 becomes 0 and 40000
// becomes 32767.
int16_t ClampPadding(int32_t seconds) {
  if (seconds < 0) return 0;
  return seconds > 32767 ? 32767 : static_cast<int16_t>(seconds);
}

// Returns null for a type it does not know, which Open reports as errTvUnknownSourceType. The two
// theme pass types share one class, so that class alone is told which type it is.
ref<TvProgramSource> Construct(ZelMempool* pool, int32_t type) {
  switch (type) {
    case kSourceSeriesPass: return new (pool) TvEpisodia();
    case kSourceRepeatingManual: return new (pool) TvRepeatingManual();
    case kSourceThemePass:
    case kSourceThemePassSuggestions: return new (pool) TvThemePass(static_cast<uint8_t>(type));
    case kSourceFuzzy: return new (pool) TvFuzzySource();
    case kSourceCaptureRequest: return new (pool) TvCaptureReqPass();
    case kSourceDailyData: return new (pool) TvDailyDataSource();
    default: return nullptr;
  }
}

}  // namespace

// Policy base: every hook answers success and changes nothing.
TvProgramSourcePolicy::~TvProgramSourcePolicy() = default;
ZelStatus TvProgramSourcePolicy::OnScheduled() { return kZelOk; }
ZelStatus TvProgramSourcePolicy::OnUnscheduled() { return kZelOk; }
ZelStatus TvProgramSourcePolicy::FAllowedToRecord(DbRecordingListItem*, EvtPipeElem*, int32_t* allowed,
                                                  int32_t* reason) {
  *allowed = 1;
  *reason = 0;
  return kZelOk;
}
ZelStatus TvProgramSourcePolicy::EnsureUnderMaxRecordingsForSource(DbRecordingListItem*, EvtPipeElem*) {
  return kZelOk;
}
ZelStatus TvProgramSourcePolicy::OnRecordingStarted(DbRecordingListItem*, EvtPipeElem*) { return kZelOk; }
ZelStatus TvProgramSourcePolicy::OnRecordingAborted(DbRecordingListItem*, EvtPipeElem*) { return kZelOk; }
ZelStatus TvProgramSourcePolicy::OnStopPending(DbRecordingListItem*, EvtPipeElem*) { return kZelOk; }
ZelStatus TvProgramSourcePolicy::OnRecordingFinished(DbRecordingListItem*, EvtPipeElem*) { return kZelOk; }
ZelStatus TvProgramSourcePolicy::FCancelRecording(DbRecordingListItem*, EvtPipeElem*, int32_t* cancel,
                                                  int32_t* reason) {
  *cancel = 0;
  *reason = 0;
  return kZelOk;
}

TvProgramSource::Iterator::Iterator(TvProgramSource* source, const ZelTime& windowStart, int32_t includeRunning)
    : ZelCore(kOwnerScheduler),
      pSourceM(source),
      tWindowStartM(windowStart),
      fIncludeRunningM(includeRunning),
      entriesM(source->Pool(), kOwnerScheduler) {}

TvProgramSource::Iterator::~Iterator() = default;

// An error ends the iteration just as running out of entries does, so a caller must look at the
// status to tell the two apart.
bool TvProgramSource::Iterator::FMore() { return statusM == kZelOk && indexM < entriesM.Count(); }

ZelStatus TvProgramSource::Iterator::GetShowing(ref<DbShowing>* out) {
  *out = nullptr;
  // Past the last entry the answer is a null showing with kZelOk, not an error.
  if (indexM < entriesM.Count()) *out = static_cast<DbShowing*>(entriesM.Get(indexM).get());
  return kZelOk;
}

ZelStatus TvProgramSource::Iterator::Next() {
  indexM++;
  Position();
  return statusM;
}

TvProgramSource::TvProgramSource(uint8_t sourceType) : ZelCore(kOwnerScheduler), nSourceTypeM(sourceType) {}
TvProgramSource::~TvProgramSource() = default;

// Fills the record but does not store it; Save does that afterwards. The paddings are clamped in
// the source's own fields first, so the object in memory and the record agree. The type written
// here is what Construct later reads to choose the class.
ZelStatus TvProgramSource::SaveToObject(DbEpisodia* object) {
  nStartPaddingM = ClampPadding(nStartPaddingM);
  nEndPaddingM = ClampPadding(nEndPaddingM);
  object->SetRecordQuality(nRecordQualityM);
  object->SetPriority(nPriorityM);
  object->SetType(nSourceTypeM);
  object->SetKeepTime(nKeepTimeM);
  object->SetMaxRecordings(nMaxRecordingsM);
  object->SetStartTimePadding(nStartPaddingM);
  object->SetEndTimePadding(nEndPaddingM);
  object->SetShowStatus(nShowStatusM);
  return kZelOk;
}

ZelStatus TvProgramSource::InitFromObject(DbEpisodia* object) {
  idM = object->GetObjectRef();
  nRecordQualityM = ClampByte(object->GetRecordQuality());
  nPriorityM = object->GetPriority();
  nSourceTypeM = static_cast<uint8_t>(object->GetType());
  nKeepTimeM = object->GetKeepTime();
  nMaxRecordingsM = ClampByte(object->GetMaxRecordings());
  nStartPaddingM = ClampPadding(object->GetStartTimePadding());
  nEndPaddingM = ClampPadding(object->GetEndTimePadding());
  nShowStatusM = object->GetShowStatus();
  return kZelOk;
}

// Retires the source's record without deleting it: the record gets its flag bit set and is saved.
// A source that was never stored has nothing to retire and succeeds at once.
ZelStatus TvProgramSource::Remove() {
  if (idM == DbNullObjId) return kZelOk;
  DbObjId id = idM;
  ZelStatus s = TvInJob(Pool(), [&]() -> ZelStatus {
    ref<DbEpisodia> object;
    {
      // The inner block ends the read-only transaction before the writing one below begins.
      DbReadOnlyTxnGuard read;
      if (ZelStatus e = DbEpisodia::Fetch(id, &object)) return e;
    }
    DbTxnGuard guard;
    if (object->HasCaptureRequestName()) {
      ref<ZelString> name;
      object->GetCaptureRequestName(&name);
      ref<DbCaptureRequest> request;
      ZelStatus e = TvFindCaptureRequestByName(name ? name->Utf8() : nullptr, &request);
      // A capture request that no longer exists is no obstacle: request stays null, the name is
      // still cleared from the record, and the marking as processed is skipped.
      if (e != kZelOk && e != errDbNotFound) return guard.End(e);
      object->ClearCaptureRequestName();
      if (request) {
        request->SetProcessed(2);
        if ((e = DbJobSaveObject(request.get()))) return guard.End(e);
      }
    }
    object->SetBitsFlag0();
    return guard.End(DbJobSaveObject(object.get()));
  });
  // The id is dropped only on success, so after a failure Remove can be called again for the same
  // record.
  if (s == kZelOk) idM = DbNullObjId;
  return s;
}

ZelStatus TvProgramSource::FWantsCandidates(int32_t* out) {
  *out = 1;
  return kZelOk;
}

// Sets out only after the fields are filled, so a failure at any step leaves it null and never a
// half-initialised source. It does not retry; OpenRetried does.
ZelStatus TvProgramSource::Open(const DbObjId& id, ZelMempool* pool, ref<TvProgramSource>* out) {
  *out = nullptr;
  ref<DbEpisodia> object;
  if (ZelStatus s = DbEpisodia::Fetch(id, &object)) return s;
  ref<TvProgramSource> source = Construct(pool, object->GetType());
  if (!source) return errTvUnknownSourceType;
  if (ZelStatus s = source->InitFromObject(object.get())) return s;
  *out = source;
  return kZelOk;
}

ZelStatus TvProgramSource::OpenRetried(const DbObjId& id, ZelMempool* pool, ref<TvProgramSource>* out) {
  return DbRetryJob(pool, [&]() { return Open(id, pool, out); });
}

ZelStatus TvProgramSource::Save(TvProgramSource* source) {
  DbObjId saved = DbNullObjId;
  ZelStatus s = TvInJob(source->Pool(), [&]() -> ZelStatus {
    DbTxnGuard guard;
    ref<DbEpisodia> object;
    ZelStatus e = source->idM == DbNullObjId ? DbEpisodia::New(&object) : DbEpisodia::Fetch(source->idM, &object);
    if (e == kZelOk) e = source->SaveToObject(object.get());
    if (e == kZelOk) e = DbJobSaveObject(object.get());
    e = guard.End(e);
    // The id is read only once the transaction has ended well. If a new record fails to store, idM
    // stays null and the next Save makes a new record instead of fetching one that was never
    // stored.
    if (e == kZelOk) saved = object->GetObjectRef();
    return e;
  });
  if (s == kZelOk) source->idM = saved;
  return s;
}

// Overwrites the fields with the stored values, so changes not yet saved are lost.
ZelStatus TvProgramSource::Reload(TvProgramSource* source) {
  return TvInJob(source->Pool(), [&]() -> ZelStatus {
    ref<DbEpisodia> object;
    if (ZelStatus s = DbEpisodia::Fetch(source->idM, &object)) return s;
    return source->InitFromObject(object.get());
  });
}

// Renumbers the other sources in list order and puts this one at the front or the back. With A, B,
// C at 0, 1, 2, moving C first starts the count at 1: A gets 1, B gets 2, C gets 0. Moving A last
// starts at 0: B gets 0, C gets 1, A gets 2.
ZelStatus TvProgramSource::SetPriorityOrder(ZelMempool* pool, TvProgramSource* source, int32_t first) {
  return TvInJob(pool, [&]() -> ZelStatus {
    ref<TvProgramSourceList::Iterator> it;
    if (ZelStatus s = OpenProgramSourceList(&it, pool)) return s;
    int32_t number = first ? 1 : 0;
    for (; it->FMore(); it->Next()) {
      ref<TvProgramSource> other;
      it->GetSource(&other);
      // The moved source is passed over without advancing number, so its old place leaves no gap.
      if (other->GetId() == source->GetId()) continue;
      // Sources that already hold the right number are not written again.
      if (other->GetPriority() != number) {
        other->SetPriority(number);
        if (ZelStatus s = Save(other.get())) return s;
      }
      number++;
    }
    // Next returns nothing and keeps a failed open inside the iterator, so the error is asked for
    // here, before the moved source is given a number.
    if (ZelStatus s = it->GetError()) return s;
    source->SetPriority(first ? 0 : number);
    return Save(source);
  });
}

// A recording that names a source gets that source's policy, and failure to open the source is
// returned rather than covered by a default. Only a recording without a source is judged by its
// UsedBy value.
ZelStatus TvProgramSource::GetPolicyForRecordingNoRetry(const DbRecordingListItem* item, ZelMempool* pool,
                                                        ref<TvProgramSourcePolicy>* out) {
  *out = nullptr;
  DbObjId id = item->GetProgramSourceRef();
  if (!(id == DbNullObjId)) {
    ref<TvProgramSource> source;
    ZelStatus s = Open(id, pool, &source);
    if (s != kZelOk) {
      ZelLog(0, prierr, "Policy", "Err %s from TvProgramSource::Open", ZelErrorName(s));
      return s;
    }
    s = source->GetPolicyNoRetry(out);
    if (s != kZelOk) ZelLog(0, prierr, "Policy", "Err %s from pSource->GetPolicyNoRetry", ZelErrorName(s));
    return s;
  }
  if (item->GetUsedBy() == 2 || item->GetUsedBy() == 3)
    *out = new (pool) TvDailyDataPolicy();
  else
    *out = new (pool) TvSingleExplicitPolicy();
  return kZelOk;
}

ZelStatus TvProgramSource::GetPolicyForRecording(ref<TvProgramSourcePolicy>* out, const DbRecordingListItem* item,
                                                 ZelMempool* pool) {
  return DbRetryJob(pool, [&]() { return GetPolicyForRecordingNoRetry(item, pool, out); });
}

// Matters only for first-run sources; others skip nothing but a null showing. Programs that are
// not episodes are kept, and episodes without an original air date count as repeats. Otherwise a
// margin of 28 applies: with an original date of 1000, a showing on 1028 is kept and one on 1029
// is skipped.
bool TvProgramSource::FSkipAsRepeat(Iterator* iterator, DbShowing* showing) {
  if (!showing) return true;
  if (nShowStatusM != kTvShowStatusFirstRun) return false;
  ref<DbProgram> program;
  ZelStatus s = showing->GetProgramObject(&program);
  // A successful call that yields no program is made an error, since the checks below dereference
  // it.
  if (s == kZelOk && !program) s = errDbNotFound;
  if (s != kZelOk) {
    // The bool result cannot carry a failure, so the iterator holds it while the showing is
    // skipped.
    iterator->SetStatus(s);
    return true;
  }
  if (!program->GetIsEpisode()) return false;
  if (!program->HasOriginalAirDate()) return true;
  return program->GetOriginalAirDate() + 28 < showing->GetDate();
}

// Empties ids first, so a repeated run under DbRetryJob does not append the same ids twice. A
// missing list counts as no sources and succeeds.
ZelStatus GetAllEpisodiaIdsNoRetry(ZelArray* ids) {
  while (ids->Count() > 0) ids->Remove(ids->Count() - 1, 1);
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  if (!manager) return errDbNoJob;
  ref<DbCacheList> list;
  if (ZelStatus s = manager->GetEpisodiaList(&list)) return s;
  if (!list) return kZelOk;
  auto* generic = static_cast<DbGenericList*>(list.get());
  // The lock covers the whole copy; callers then work from their own snapshot of the ids.
  DbCacheListLock lock(generic);
  for (int32_t i = 0; i < generic->idsM.Count(); i++) ids->Append(generic->idsM.GetAt(i).idFile);
  return kZelOk;
}

ZelStatus GetProgramSourceIds(ZelMempool* pool, ZelArray* ids) {
  return DbRetryJob(pool, [&]() { return GetAllEpisodiaIdsNoRetry(ids); });
}

ProgramSourceListAbs::Iterator::~Iterator() = default;

// Takes the ids once and opens the first source, so the iterator is ready for use without a call
// to Next. With no ids the status is kZelOk and the source is null.
TvProgramSourceList::Iterator::Iterator() : ZelCore(kOwnerScheduler), idsM(Pool(), kOwnerScheduler) {
  statusM = TvInJob(Pool(), [&]() -> ZelStatus {
    ZelStatus s = GetAllEpisodiaIdsNoRetry(&idsM);
    nCountM = idsM.Count();
    indexM = 0;
    pSourceM = nullptr;
    if (s == kZelOk && nCountM > 0) s = TvProgramSource::Open(DbObjId{idsM.Get(0), -1}, Pool(), &pSourceM);
    return s;
  });
}

TvProgramSourceList::Iterator::~Iterator() = default;

void TvProgramSourceList::Iterator::Next() {
  if (!FMore()) return;
  indexM++;
  OpenCurrent();
}

// Drops the previous source first, so a failed open leaves null rather than the old source under a
// new index. Past the end nothing is opened and the status stays as it was.
void TvProgramSourceList::Iterator::OpenCurrent() {
  pSourceM = nullptr;
  if (indexM < nCountM)
    statusM = TvInJob(Pool(), [&]() {
      return TvProgramSource::Open(DbObjId{idsM.Get(indexM), -1}, Pool(), &pSourceM);
    });
}

// Sets out even on error; the returned status covers both reading the ids and opening the first
// source.
ZelStatus OpenProgramSourceList(ref<TvProgramSourceList::Iterator>* out, ZelMempool* pool) {
  *out = new (pool) TvProgramSourceList::Iterator();
  return (*out)->GetError();
}
