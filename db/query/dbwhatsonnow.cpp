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
  // Without a manager the index stays null, so both cases end in the same errDbNotFound and the
  // caller has one failure to handle.
  if (manager) manager->GetShowingIndex(&index);
  if (!index) return errDbNotFound;
  return index->Count(count);
}

// The second of the two numbers GetCounts fills, which FQueryValid compares with the one it saw
// last; 0 when there is no channel list. Needs a job, which FQueryValid provides.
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

// The showing at time, or the next one with the status bits saying so.
ZelStatus DbWhatsOnNowQueryItem::FindShowing(const ZelTime& time, ref<DbShowing>* showing, uint32_t* dayFsid,
                                             int32_t* status) {
  // The day decides between the two kinds of miss below: errDbNotFound with a day means a gap
  // inside that day's data, without one it means that no day covers the time.
  DbObjId station = channelM->GetStationRef();
  ref<DbStationDay> day;
  int32_t index = 0, flags = 0;
  ZelStatus s = DbFindShowingAtTimeFlags(station, time, &day, &index, showing, &flags);
  if (s == errDbNotFound && !day) {
    ref<DbShowing> next;
    s = DbFindNextShowing(station.idFile, time, &next);
    int32_t again = 0;
    // The next showing's start is looked up in turn to get its station day, which the caller
    // watches. With no day at 03:00 and the next showing at 06:00, this lookup runs at 06:00 and
    // sets day. Its flags go to a separate variable, as the test below needs those of the first
    // lookup.
    if (s == kZelOk) s = DbFindShowingAtTimeFlags(station, StartOf(next.get()), &day, &index, showing, &again);
    *status |= kDbNowNoDay;
    // Added to kDbNowNoDay, not put in its place: a time past the guide's end gives 2 | 4 = 6.
    if (flags & 1) *status |= kDbNowAfterGuide;
  } else if (s == errDbNotFound) {
    *status |= kDbNowNextInDay;
    // The day from the first lookup is kept, so the item watches the day that has the gap,
    // whichever showing comes next.
    s = DbFindNextShowing(station.idFile, time, showing);
  }
  *dayFsid = day ? day->GetObjectRef().idFile : 0;
  return s;
}

// Answers 1 only when the last Fill succeeded and nothing it watched has changed; the fields then
// stand as that fill left them. A new item has filledM 0 and so needs a real Fill first.
int32_t DbWhatsOnNowQueryItem::FFillWithoutJob(int32_t, int32_t* more) {
  if (!filledM || watchesM.FirstChanged() != kZelOk) return 0;
  *more = 0;
  return 1;
}

// Every fill (a refill once the schedule changed, a retried job) answers
// afresh from the time the item was asked for. The fields the screen reads
// are written only at the end: it never sees a row half cleared.
ZelStatus DbWhatsOnNowQueryItem::Fill(int32_t, int32_t* more) {
  *more = 0;
  // Cleared before the watch list is emptied, so that FFillWithoutJob cannot answer from a fill
  // that is still under way.
  filledM = 0;
  watchesM.Clear();
  int32_t status = 0;
  // Found replaces this with the showing's start; an item without a showing keeps the asked time
  // in timeM.
  ZelTime time = askedM;
  DbObjId showingRef = DbNullObjId, programRef = DbNullObjId;
  ref<DbSeries> series;
  DbThumbsRating thumbs;
  thumbs.Clear();
  ZelStatus s = kZelOk;
  // With kDbNowNoObjects the row is only its channel: nothing is looked up or watched, the ids
  // stay null, and the fill still counts as done.
  if (!(flagsM & kDbNowNoObjects)) {
    // New or changed station days make the item stale.
    watchesM.Add(DbGetScheduleDirFsId());
    s = Found(askedM, &status, &time, &showingRef, &programRef, &series, &thumbs);
    // Nothing on the station then or later is an answer, not a failure.
    if (s == errDbNotFound && showingRef == DbNullObjId) s = kZelOk;
  }
  // A failed fill is copied out too, with what Found had reached: showingM may be set while
  // programM is null. filledM comes last and is set only on success, so such a row is never reused
  // by FFillWithoutJob.
  statusM = status;
  timeM = time;
  showingM = showingRef;
  programM = programRef;
  seriesM = series;
  thumbsM = thumbs;
  filledM = s == kZelOk;
  return s;
}

// What the fill finds at time: errDbNotFound (and no showing) when the
// station shows nothing then or later.
ZelStatus DbWhatsOnNowQueryItem::Found(const ZelTime& at, int32_t* status, ZelTime* start, DbObjId* showingRef,
                                       DbObjId* programRef, ref<DbSeries>* series, DbThumbsRating* thumbs) {
  // The outputs are set as each step succeeds, so an early return leaves the later ones at the
  // null or cleared values Fill gave them.
  ref<DbShowing> showing;
  uint32_t dayFsid = 0;
  if (ZelStatus s = FindShowing(at, &showing, &dayFsid, status)) return s;
  // 0 is FindShowing's mark for having no day object, not a file to watch.
  if (dayFsid) watchesM.Add(dayFsid);
  *showingRef = showing->GetObjectRef();
  *start = StartOf(showing.get());
  ref<DbProgram> program;
  if (ZelStatus s = showing->GetProgramObject(&program)) return s;
  *programRef = program->GetObjectRef();
  watchesM.Add(programRef->idFile);
  if (flagsM & kDbNowNoSeries) return kZelOk;
  // Either program bit, or having no series, ends the fill as a success with a null series.
  // GetItemObjects repeats this test and must stay in step with it.
  if (program->FBitsFlag0() || program->FBitsFlag1() || !program->HasSeries()) return kZelOk;
  if (ZelStatus s = program->GetSeriesObject(series)) return s;
  watchesM.Add((*series)->GetObjectRef().idFile);
  // The rating is taken only when the series holds exactly one thumb value; with none, or with two
  // or more, it stays cleared.
  if ((*series)->GetThumbDataCount() == 1)
    *thumbs = DbThumbsRating(static_cast<uint32_t>((*series)->GetThumbData(0)));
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
  // Only the surfer gets kDbSurfAll in place of 0; the query keeps the caller's flags as they
  // came.
  ref<DbChannelSurfer> surfer = new (pool) DbAllChannelSurfer(flags ? flags : kDbSurfAll);
  ref<DbWhatsOnNowQueryImpl> query = Create(pool, listener, capacity, priority, urgentOrder, backgroundOrder, flags,
                                            time, surfer.get(), nullptr, channel);
  // Lets SetTime refill the rows in place of resetting the query. Create leaves it 0, so the genre
  // forms reset.
  query->timeKeepsChannelsM = 1;
  return query;
}

ref<DbWhatsOnNowQueryImpl> DbWhatsOnNowQueryImpl::CreateForGenres(ZelMempool* pool, EvtPipeElem* listener,
                                                                  int32_t capacity, int32_t priority,
                                                                  int32_t urgentOrder, int32_t backgroundOrder,
                                                                  uint32_t flags, const ZelArray& genres,
                                                                  const ZelTime& time, const ZelTime& start,
                                                                  const ZelTime& end, DbChannelListItem* channel) {
  // Unlike in CreateAllChannels, the replaced word goes to the query as well as to the surfers.
  uint32_t word = flags ? flags : kDbSurfAll;
  ref<DbChannelSurfer> fast = new (pool) DbGenreChannelSurfer(word, genres, start, end);
  ref<DbChannelSurfer> slow = new (pool) DbSlowGenreChannelSurfer(word, genres, start, end);
  uint32_t entries = 0;
  // A retried job runs the lambda again; that is harmless, as ShowingIndexEntries sets the count
  // to 0 before it reads.
  ZelStatus s = DbRetryJob(pool, [&]() { return ShowingIndexEntries(&entries); });
  // A small index (or none) says little about the guide: test the schedules.
  bool small = s != kZelOk || entries <= kDbNowSlowSurferEntries;
  // With 999 entries the slow surfer walks alone and second is null; with 1000 the fast one walks
  // and the slow one is held as second.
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
  // One genre is passed as a list of one, so the choice between the fast and slow surfers is made
  // in one place.
  genres.Append(static_cast<uint32_t>(genre));
  return CreateForGenres(pool, listener, capacity, priority, urgentOrder, backgroundOrder, flags, genres, time,
                         start, end, channel);
}

// The lineup count seen starts from the channel's own change count, so a lineup that changed after
// the channel was read fails the first FQueryValid. Without a channel it starts at 1.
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
    // SetTime writes queryTimeM under the same lock, so the copy cannot mix an old and a new time.
    // The lock is dropped before the item is allocated.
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
    // The local reference keeps the channel alive through SurfStart, after the lock is released.
    current = channelM;
  }
  if (!current) return errDbNotFound;
  ref<DbChannelListItem> start;
  // The first item is made for the channel SurfStart hands back, not for current itself.
  if (ZelStatus s = surferM->SurfStart(current.get(), &start)) return s;
  return ItemFor(start.get(), out);
}

ZelStatus DbWhatsOnNowQueryImpl::FetchNext(DbQueryItem* anchor, int32_t direction, ref<DbQueryItem>* out) {
  ref<DbChannelListItem> next;
  // The anchor gives only the channel to walk from. The new item gets its time from the query, as
  // the anchor's timeM may already hold the start of its showing.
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
  // Stored before answering, so one change is reported once: with 7 seen and 8 read the answer is
  // 0, and the next check, reading 8 again, answers 1.
  lineupCountSeenM = count;
  return same ? 1 : 0;
}

// A later FetchFirst starts at this item's channel; the query time is left as it is.
void DbWhatsOnNowQueryImpl::ReAnchor(DbQueryItem* item) {
  channelM = static_cast<DbWhatsOnNowQueryItem*>(item)->channelM;
}

// Compares channels only: two items for the same channel are equal even when their times or
// showings differ.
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
  // The time is stored first, so that items made from here on carry it. Rows are kept only when
  // the surfer's channels do not depend on the time; otherwise the query starts over.
  if (timeKeepsChannelsM) {
    Refill();
  } else {
    Reset();
  }
}

// A new item is needed because askedM, the time each fill searches from, is set only in the
// constructor. It keeps the held item's channel and starts unfilled; a null answer means that the
// item has no replacement.
ref<DbQueryItem> DbWhatsOnNowQueryImpl::Remade(DbQueryItem* held) {
  if (!timeKeepsChannelsM) return ref<DbQueryItem>();
  return new (Pool()) DbWhatsOnNowQueryItem(static_cast<DbWhatsOnNowQueryItem*>(held)->channelM.get(), queryTimeM,
                                            flagsM);
}

ZelStatus DbWhatsOnNowQueryImpl::GetItemObjects(int32_t index, DbWhatsOnNowRecord* out) {
  *out = DbWhatsOnNowRecord();
  // The reference keeps the item alive while its fields are read, even if the query lets go of it
  // meanwhile.
  ref<DbQueryItem> held = GetItem(index);
  if (!held) return errDbNotFound;
  auto* item = static_cast<DbWhatsOnNowQueryItem*>(held.get());
  out->channel = item->channelM;
  out->thumbs = item->thumbsM;
  out->status = item->statusM;
  // A row without a showing is a success: channel, rating and status are set, and the other
  // handles stay null.
  if ((flagsM & kDbNowNoObjects) || item->showingM == DbNullObjId) return kZelOk;
  // Objects are fetched afresh from the showing's id, in the caller's job. On an error the record
  // keeps what was set before it, so the caller must check the status before using the handles.
  if (ZelStatus s = DbShowingBase::Fetch(item->showingM, &out->showing)) return s;
  if (ZelStatus s = out->showing->GetProgramObject(&out->program)) return s;
  const DbProgram* program = out->program.get();
  if ((flagsM & kDbNowNoSeries) || program->FBitsFlag0() || program->FBitsFlag1() || !program->HasSeries())
    return kZelOk;
  return program->GetSeriesObject(&out->series);
}
