#include "db/query/dbwhatsonchannel.h"

#include <algorithm>

#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbwatchtable.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/core/dbstatus.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbschemaclass.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "runtime/mempool.h"
#include "runtime/zelarray.h"

namespace {

constexpr int64_t kSecond = ZelTime::kNsPerSec;

ZelTime StartOf(const DbShowing* showing) {
  ZelTime t;
  t.FromDaySeconds(showing->GetDate(), showing->GetTime());
  return t;
}

// Whether an item fetches and watches the program's series.
bool FWantsSeries(const DbProgram* program) {
  return !program->FBitsFlag0() && !program->FBitsFlag1() && program->HasSeries();
}

uint64_t StampOf(uint32_t fsid) {
  FsDibs* dibs = DbWatchTable();
  return dibs ? dibs->ChangeStamp(fsid) : 0;
}

// Through the cache, as T::Fetch, but a handle in no job: the read-ahead
// only reads, and an envelope and a watch of the job's would only be
// undone at its end.
template <class T>
ZelStatus FetchUnenlisted(const DbObjId& id, ref<T>* out) {
  ref<DbCached> found;
  ZelStatus status = DbSchemaFetch(
      id, &T::MakeData,
      [](ref<DbCached>* handle, ZelMempool* pool, DbCachedData* data, int32_t) {
        T::MakeHandle(handle, pool, data, 0);
      },
      T::kTypeCode, &found);
  if (status == kZelOk) *out = static_cast<T*>(found.get());
  return status;
}

}  // namespace

// --- items ---

DbWhatsOnChannelItem::DbWhatsOnChannelItem(const DbObjId& showing, const ZelTime& start, const ZelTime& end)
    : showingM(showing), programM(DbNullObjId), seriesM(DbNullObjId), startM(start), endM(end),
      watchesM(Pool(), ownerM), readAheadM(0), readM{} {
  watchesM.Add(showing.idFile);
}

void DbWhatsOnChannelItem::SetReadAhead(const DbWhatsOnChannelReadAhead& read) {
  readM = read;
  readAheadM = 1;
}

int32_t DbWhatsOnChannelItem::FFillWithoutJob(int32_t, int32_t* more) {
  if (!readAheadM || !DbWatchTable()) return 0;
  readAheadM = 0;
  auto unchanged = [this] {
    return StampOf(showingM.idFile) == readM.showingStamp && StampOf(readM.program.idFile) == readM.programStamp &&
           (readM.series == DbNullObjId || StampOf(readM.series.idFile) == readM.seriesStamp);
  };
  if (!unchanged()) return 0;
  watchesM.Add(readM.program.idFile);
  if (readM.series != DbNullObjId) watchesM.Add(readM.series.idFile);
  // A change between the first check and the watches shows only in the
  // stamps; Fill then reads for itself (a second watch level is harmless).
  if (!unchanged()) return 0;
  programM = readM.program;
  seriesM = readM.series;
  *more = 0;
  return 1;
}

ZelStatus DbWhatsOnChannelItem::Fill(int32_t, int32_t* more) {
  *more = 0;
  ref<DbShowing> showing;
  if (ZelStatus s = DbShowingBase::Fetch(showingM, &showing)) return s;
  ref<DbProgram> program;
  if (ZelStatus s = showing->GetProgramObject(&program)) return s;
  watchesM.Add(program->GetObjectRef().idFile);
  programM = program->GetObjectRef();
  if (!FWantsSeries(program.get())) return kZelOk;
  ref<DbSeries> series;
  if (ZelStatus s = program->GetSeriesObject(&series)) return s;
  watchesM.Add(series->GetObjectRef().idFile);
  seriesM = series->GetObjectRef();
  return kZelOk;
}

bool DbWhatsOnChannelItem::Preload(const DbObjId& showingId, DbWhatsOnChannelReadAhead* out) {
  *out = DbWhatsOnChannelReadAhead{DbNullObjId, DbNullObjId, StampOf(showingId.idFile), 0, 0};
  ref<DbShowing> showing;
  if (FetchUnenlisted(showingId, &showing) != kZelOk) return false;
  out->programStamp = StampOf(showing->GetProgram().idFile);
  ref<DbProgram> program;
  if (FetchUnenlisted(showing->GetProgram(), &program) != kZelOk) return false;
  out->program = program->GetObjectRef();
  if (!FWantsSeries(program.get())) return true;
  out->seriesStamp = StampOf(program->GetSeries().idFile);
  ref<DbSeries> series;
  if (FetchUnenlisted(program->GetSeries(), &series) != kZelOk) return false;
  out->series = series->GetObjectRef();
  return true;
}

// --- the common query ---

DbWhatsOnChannelQuery::DbWhatsOnChannelQuery(EvtPipeElem* listener, int32_t capacity, int32_t priority,
                                             int32_t urgentOrder, int32_t backgroundOrder, uint32_t flags,
                                             DbChannelListItem* channel, const ZelTime& time)
    : DbQuery(listener, capacity, priority, urgentOrder, backgroundOrder, flags), channelM(channel),
      queryTimeM(time) {}

DbWhatsOnChannelQuery::~DbWhatsOnChannelQuery() = default;

DbObjId DbWhatsOnChannelQuery::Station() const { return channelM ? channelM->GetStationRef() : DbNullObjId; }

void DbWhatsOnChannelQuery::ReAnchor(DbQueryItem* item) {
  const ZelTime& start = static_cast<DbWhatsOnChannelItem*>(item)->startM;
  if (start.Value() / kSecond != 0) queryTimeM = start;
}

ZelStatus DbWhatsOnChannelQuery::ItemFrom(ZelCoreArray* found, ref<DbQueryItem>* out) {
  if (found->Count() == 0) return errDbNotFound;
  auto* showing = static_cast<DbShowing*>(found->Get(0).get());
  ZelTime start = StartOf(showing);
  ZelTime end(start.Value() + static_cast<int64_t>(showing->GetDuration()) * kSecond);
  *out = new (Pool()) DbWhatsOnChannelItem(showing->GetObjectRef(), start, end);
  return kZelOk;
}

ZelStatus DbWhatsOnChannelQuery::GetItemObjects(int32_t index, ref<DbShowing>* showing, ref<DbProgram>* program) {
  *showing = nullptr;
  *program = nullptr;
  ref<DbQueryItem> held = GetItem(index);
  if (!held) return errDbNotFound;
  DbObjId id = static_cast<DbWhatsOnChannelItem*>(held.get())->showingM;
  if (id == DbNullObjId) return kZelOk;
  if (ZelStatus s = DbShowingBase::Fetch(id, showing)) return s;
  return (*showing)->GetProgramObject(program);
}

// --- the unfiltered query ---

ref<DbWhatsOnChannelUnfiltered> DbWhatsOnChannelUnfiltered::Create(ZelMempool* pool, EvtPipeElem* listener,
                                                                   int32_t capacity, int32_t priority,
                                                                   int32_t urgentOrder, int32_t backgroundOrder,
                                                                   uint32_t flags, DbChannelListItem* channel,
                                                                   const ZelTime& time) {
  return new (pool)
      DbWhatsOnChannelUnfiltered(listener, capacity, priority, urgentOrder, backgroundOrder, flags, channel, time);
}

DbWhatsOnChannelUnfiltered::DbWhatsOnChannelUnfiltered(EvtPipeElem* listener, int32_t capacity, int32_t priority,
                                                       int32_t urgentOrder, int32_t backgroundOrder, uint32_t flags,
                                                       DbChannelListItem* channel, const ZelTime& time)
    : DbWhatsOnChannelQuery(listener, capacity, priority, urgentOrder, backgroundOrder, flags, channel, time),
      prefetchPendingM(1),
      queryWatchesM(Pool()),
      keptM(Pool()),
      readFromM(0),
      readToM(0),
      readOkM{},
      readM{} {}

void DbWhatsOnChannelUnfiltered::WarmUp() {
  int32_t start = 0, count = 0, prefetchStart = 0, prefetchCount = 0;
  GetActiveRange(&start, &count);
  GetPrefetchRange(&prefetchStart, &prefetchCount);
  DbObjId station = Station();
  keptM.Drop();
  readFromM = readToM = 0;
  if (count < 1 || station == DbNullObjId) return;
  // The rows from the query time on that the window wants; the fetches
  // past them ask the database. A failed read keeps nothing.
  int32_t after = std::max(count + 1, prefetchStart + prefetchCount);
  DbRetryJob(Pool(), [&]() -> ZelStatus {
    DbReadOnlyTxnGuard guard;
    ZelStatus status = keptM.Load(station.idFile, queryTimeM, after);
    // What the window's items will fill from is cached in this one
    // transaction, where the files it shares (the day's, neighbouring
    // programs' node pages) are read once, and what each fill needs of it
    // is noted, so that the fills take no job of their own. The screens
    // fetch the same records to draw the rows. No more rows than the
    // window holds; a failure is the fill's to meet.
    int32_t first = 0;
    readFromM = readToM = 0;
    if (status == kZelOk && keptM.Find(station.idFile, queryTimeM, 1, &first)) {
      int32_t from = std::max(0, first - 1), to = std::min(keptM.Count(), from + capacityM);
      for (int32_t i = from; i < to; i++) readOkM[i] = DbWhatsOnChannelItem::Preload(keptM.Id(i), &readM[i]);
      readFromM = from;
      readToM = to;
    }
    return status;
  });
}

bool DbWhatsOnChannelUnfiltered::FromKept(const ZelTime& time, int32_t forward, ref<DbQueryItem>* out) {
  int32_t i = 0;
  if (!keptM.FValid() || !keptM.Find(Station().idFile, time, forward, &i)) return false;
  auto* item = new (Pool()) DbWhatsOnChannelItem(keptM.Id(i), keptM.Start(i), keptM.End(i));
  *out = item;
  if (i >= readFromM && i < readToM && readOkM[i]) item->SetReadAhead(readM[i]);
  // A change between the check and the item's watch would go unseen by both.
  if (keptM.FValid()) return true;
  *out = nullptr;
  return false;
}

int32_t DbWhatsOnChannelUnfiltered::Run() {
  if (prefetchPendingM) {
    WarmUp();
    prefetchPendingM = 0;
  }
  if (DbQuery::Run() == 0) return 0;
  return DbQuery::Run();
}

void DbWhatsOnChannelUnfiltered::SetActive(int32_t start, int32_t count) {
  // Before the wake: the woken manager may run at once.
  prefetchPendingM = 1;
  DbQuery::SetActive(start, count);
}

ZelStatus DbWhatsOnChannelUnfiltered::FetchFirst(ref<DbQueryItem>* out) {
  if (FromKept(queryTimeM, 1, out)) {
    queryWatchesM.Clear();
    return kZelOk;
  }
  ZelCoreArray found(Pool(), kOwnerDatabase);
  ZelStatus status = DbFindShowingsOfStation(Station().idFile, queryTimeM, 1, 1, &found);
  if (status == kZelOk && found.Count() == 0) status = errDbNotFound;
  if (status == errDbNotFound) {
    // Nothing yet: learn when station days are written.
    queryWatchesM.Clear();
    queryWatchesM.Add(DbGetScheduleDirFsId());
    return errDbNotFound;
  }
  if (status) return status;
  queryWatchesM.Clear();
  return ItemFrom(&found, out);
}

int32_t DbWhatsOnChannelUnfiltered::FFetchWithoutJob(DbQueryItem* anchor, int32_t direction,
                                                     ref<DbQueryItem>* out) {
  if (!anchor) {
    if (!FromKept(queryTimeM, 1, out)) return 0;
    queryWatchesM.Clear();
    return 1;
  }
  auto* item = static_cast<DbWhatsOnChannelItem*>(anchor);
  bool forward = direction > 0;
  ZelTime at(forward ? item->endM.Value() + kSecond : item->startM.Value() - kSecond);
  if (FromKept(at, forward ? 1 : 0, out)) return 1;
  // Past the guide's last showing: the end, as the database would say,
  // while nothing the stretch was read from has changed.
  if (forward && keptM.FNoneForward(Station().idFile, at) && keptM.FValid()) return -1;
  return 0;
}

ZelStatus DbWhatsOnChannelUnfiltered::FetchNext(DbQueryItem* anchor, int32_t direction, ref<DbQueryItem>* out) {
  auto* item = static_cast<DbWhatsOnChannelItem*>(anchor);
  bool forward = direction > 0;
  ZelTime at(forward ? item->endM.Value() + kSecond : item->startM.Value() - kSecond);
  if (FromKept(at, forward ? 1 : 0, out)) return kZelOk;
  ZelCoreArray found(Pool(), kOwnerDatabase);
  if (ZelStatus s = DbFindShowingsOfStation(Station().idFile, at, forward ? 1 : 0, 1, &found)) return s;
  return ItemFrom(&found, out);
}
