// The what's-on-now query. Items are channels from the surfer; filling one
// finds the channel's showing at the item's time in its station's schedule
// and records how it was found.
#include "db/query/dbwhatsonnow.h"

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/core/dbindexreader.h"
#include "db/core/dbstatus.h"
#include "db/query/dbchannelsurfer.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "runtime/mempool.h"
#include "runtime/spinlock.h"

namespace {

ZelTime StartOf(const DbShowing* showing) {
  ZelTime t;
  showing->GetStartTime(&t);
  return t;
}

// The number of Showing-index entries; an error when it cannot be read.
ZelStatus ShowingIndexEntries(uint32_t* count) {
  *count = 0;
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbIndexReader> index;
  if (manager) manager->GetShowingIndex(&index);
  if (!index) return errDbNotFound;
  return index->Count(count);
}

int32_t LineupCount() {
  ref<DbChannelList> list;
  int32_t items = 0, count = 0;
  if (DbGetChannelList(&list) == kZelOk && list) list->GetCounts(&items, &count);
  return count;
}

}  // namespace

// --- items ---

DbWhatsOnNowQueryItem::DbWhatsOnNowQueryItem(DbChannelListItem* channel, const ZelTime& time, uint32_t flags)
    : channelM(channel), timeM(time), flagsM(flags), showingM(DbNullObjId), programM(DbNullObjId), statusM(0),
      watchesM(Pool()), askedM(time) {
  thumbsM.Clear();
}

DbWhatsOnNowQueryItem::~DbWhatsOnNowQueryItem() {
  seriesM = nullptr;
  channelM = nullptr;
}

// The showing at timeM, or the next one with the status bits saying so.
ZelStatus DbWhatsOnNowQueryItem::FindShowing(ref<DbShowing>* showing, uint32_t* dayFsid) {
  DbObjId station = channelM->GetStationRef();
  ref<DbStationDay> day;
  int32_t index = 0, flags = 0;
  ZelStatus s = DbFindShowingAtTimeFlags(station, timeM, &day, &index, showing, &flags);
  if (s == errDbNotFound && !day) {
    ref<DbShowing> next;
    s = DbFindNextShowing(station.idFile, timeM, &next);
    int32_t again = 0;
    if (s == kZelOk) s = DbFindShowingAtTimeFlags(station, StartOf(next.get()), &day, &index, showing, &again);
    statusM |= kDbNowNoDay;
    if (flags & 1) statusM |= kDbNowAfterGuide;
  } else if (s == errDbNotFound) {
    statusM |= kDbNowNextInDay;
    s = DbFindNextShowing(station.idFile, timeM, showing);
  }
  *dayFsid = day ? day->GetObjectRef().idFile : 0;
  return s;
}

ZelStatus DbWhatsOnNowQueryItem::Fill(int32_t, int32_t* more) {
  *more = 0;
  watchesM.Clear();
  // A refill answers afresh: nothing of what an earlier fill found stays.
  statusM = 0;
  timeM = askedM;
  showingM = DbNullObjId;
  programM = DbNullObjId;
  seriesM = nullptr;
  thumbsM.Clear();
  if (flagsM & kDbNowNoObjects) return kZelOk;
  // New or changed station days make the item stale.
  watchesM.Add(DbGetScheduleDirFsId());
  ref<DbShowing> showing;
  uint32_t dayFsid = 0;
  ZelStatus s = FindShowing(&showing, &dayFsid);
  if (s != kZelOk) {
    showingM = DbNullObjId;
    return s == errDbNotFound ? kZelOk : s;
  }
  if (dayFsid) watchesM.Add(dayFsid);
  showingM = showing->GetObjectRef();
  timeM = StartOf(showing.get());
  ref<DbProgram> program;
  if ((s = showing->GetProgramObject(&program)) != kZelOk) return s;
  programM = program->GetObjectRef();
  watchesM.Add(programM.idFile);
  if (flagsM & kDbNowNoSeries) return kZelOk;
  if (program->FBitsFlag0() || program->FBitsFlag1() || !program->HasSeries()) return kZelOk;
  if ((s = program->GetSeriesObject(&seriesM)) != kZelOk) return s;
  watchesM.Add(seriesM->GetObjectRef().idFile);
  if (seriesM->GetThumbDataCount() == 1) thumbsM = DbThumbsRating(static_cast<uint32_t>(seriesM->GetThumbData(0)));
  return kZelOk;
}

// --- the query ---

ref<DbWhatsOnNowQueryImpl> DbWhatsOnNowQueryImpl::Create(ZelMempool* pool, EvtPipeElem* listener, int32_t capacity,
                                                         int32_t priority, int32_t urgentOrder,
                                                         int32_t backgroundOrder, uint32_t flags,
                                                         const ZelTime& time, DbChannelSurfer* surfer,
                                                         DbChannelSurfer* second, DbChannelListItem* channel) {
  return new (pool) DbWhatsOnNowQueryImpl(listener, capacity, priority, urgentOrder, backgroundOrder, flags, time,
                                          surfer, second, channel);
}

ref<DbWhatsOnNowQueryImpl> DbWhatsOnNowQueryImpl::CreateAllChannels(ZelMempool* pool, EvtPipeElem* listener,
                                                                    int32_t capacity, int32_t priority,
                                                                    int32_t urgentOrder, int32_t backgroundOrder,
                                                                    uint32_t flags, const ZelTime& time,
                                                                    DbChannelListItem* channel) {
  ref<DbChannelSurfer> surfer = new (pool) DbAllChannelSurfer(flags ? flags : kDbSurfAll);
  return Create(pool, listener, capacity, priority, urgentOrder, backgroundOrder, flags, time, surfer.get(),
                nullptr, channel);
}

ref<DbWhatsOnNowQueryImpl> DbWhatsOnNowQueryImpl::CreateForGenres(ZelMempool* pool, EvtPipeElem* listener,
                                                                  int32_t capacity, int32_t priority,
                                                                  int32_t urgentOrder, int32_t backgroundOrder,
                                                                  uint32_t flags, const ZelArray& genres,
                                                                  const ZelTime& time, const ZelTime& start,
                                                                  const ZelTime& end, DbChannelListItem* channel) {
  uint32_t word = flags ? flags : kDbSurfAll;
  ref<DbChannelSurfer> fast = new (pool) DbGenreChannelSurfer(word, genres, start, end);
  ref<DbChannelSurfer> slow = new (pool) DbSlowGenreChannelSurfer(word, genres, start, end);
  uint32_t entries = 0;
  ZelStatus s = DbRetryJob(pool, [&]() { return ShowingIndexEntries(&entries); });
  // A small index (or none) says little about the guide: test the schedules.
  bool small = s != kZelOk || entries <= kDbNowSlowSurferEntries;
  return Create(pool, listener, capacity, priority, urgentOrder, backgroundOrder, word, time,
                small ? slow.get() : fast.get(), small ? nullptr : slow.get(), channel);
}

ref<DbWhatsOnNowQueryImpl> DbWhatsOnNowQueryImpl::CreateForGenre(ZelMempool* pool, EvtPipeElem* listener,
                                                                 int32_t capacity, int32_t priority,
                                                                 int32_t urgentOrder, int32_t backgroundOrder,
                                                                 uint32_t flags, int32_t genre, const ZelTime& time,
                                                                 const ZelTime& start, const ZelTime& end,
                                                                 DbChannelListItem* channel) {
  ZelArray genres(pool, 3);
  genres.Append(static_cast<uint32_t>(genre));
  return CreateForGenres(pool, listener, capacity, priority, urgentOrder, backgroundOrder, flags, genres, time,
                         start, end, channel);
}

DbWhatsOnNowQueryImpl::DbWhatsOnNowQueryImpl(EvtPipeElem* listener, int32_t capacity, int32_t priority,
                                             int32_t urgentOrder, int32_t backgroundOrder, uint32_t flags,
                                             const ZelTime& time, DbChannelSurfer* surfer, DbChannelSurfer* second,
                                             DbChannelListItem* channel)
    : DbWhatsOnNowQuery(listener, capacity, priority, urgentOrder, backgroundOrder, flags), queryTimeM(time),
      surferM(surfer), secondSurferM(second), channelM(channel),
      lineupCountSeenM(channel ? channel->changeCountM : 1) {}

DbWhatsOnNowQueryImpl::~DbWhatsOnNowQueryImpl() {
  channelM = nullptr;
  secondSurferM = nullptr;
  surferM = nullptr;
}

ZelStatus DbWhatsOnNowQueryImpl::ItemFor(DbChannelListItem* channel, ref<DbQueryItem>* out) {
  ZelTime time;
  {
    ZelSpinGuard guard(&lockM, true);
    time = queryTimeM;
  }
  *out = new (Pool()) DbWhatsOnNowQueryItem(channel, time, flagsM);
  return kZelOk;
}

ZelStatus DbWhatsOnNowQueryImpl::FetchFirst(ref<DbQueryItem>* out) {
  ref<DbChannelListItem> current;
  {
    ZelSpinGuard guard(&lockM, true);
    current = channelM;
  }
  if (!current) return errDbNotFound;
  ref<DbChannelListItem> start;
  if (ZelStatus s = surferM->SurfStart(current.get(), &start)) return s;
  return ItemFor(start.get(), out);
}

ZelStatus DbWhatsOnNowQueryImpl::FetchNext(DbQueryItem* anchor, int32_t direction, ref<DbQueryItem>* out) {
  ref<DbChannelListItem> next;
  DbChannelListItem* from = static_cast<DbWhatsOnNowQueryItem*>(anchor)->channelM.get();
  if (ZelStatus s = surferM->SurfNext(from, direction, &next)) return s;
  return ItemFor(next.get(), out);
}

int32_t DbWhatsOnNowQueryImpl::FQueryValid() {
  int32_t count = 0;
  DbRetryJob(Pool(), [&]() {
    count = LineupCount();
    return kZelOk;
  });
  bool same = count == lineupCountSeenM;
  lineupCountSeenM = count;
  return same ? 1 : 0;
}

void DbWhatsOnNowQueryImpl::ReAnchor(DbQueryItem* item) {
  channelM = static_cast<DbWhatsOnNowQueryItem*>(item)->channelM;
}

int32_t DbWhatsOnNowQueryImpl::ItemEquals(DbQueryItem* held, DbQueryItem* candidate) {
  return static_cast<DbWhatsOnNowQueryItem*>(held)->channelM->FEqual(
             static_cast<DbWhatsOnNowQueryItem*>(candidate)->channelM.get())
             ? 1
             : 0;
}

void DbWhatsOnNowQueryImpl::SetTime(const ZelTime& time) {
  {
    ZelSpinGuard guard(&lockM, true);
    queryTimeM = time;
  }
  Reset();
}

ZelStatus DbWhatsOnNowQueryImpl::GetItemObjects(int32_t index, DbWhatsOnNowRecord* out) {
  *out = DbWhatsOnNowRecord();
  ref<DbQueryItem> held = GetItem(index);
  if (!held) return errDbNotFound;
  auto* item = static_cast<DbWhatsOnNowQueryItem*>(held.get());
  out->channel = item->channelM;
  out->thumbs = item->thumbsM;
  out->status = item->statusM;
  if ((flagsM & kDbNowNoObjects) || item->showingM == DbNullObjId) return kZelOk;
  if (ZelStatus s = DbShowingBase::Fetch(item->showingM, &out->showing)) return s;
  if (ZelStatus s = out->showing->GetProgramObject(&out->program)) return s;
  const DbProgram* program = out->program.get();
  if ((flagsM & kDbNowNoSeries) || program->FBitsFlag0() || program->FBitsFlag1() || !program->HasSeries())
    return kZelOk;
  return program->GetSeriesObject(&out->series);
}
