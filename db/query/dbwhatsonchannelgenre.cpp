/*
 * Lists one channel's showings of a single genre, asking the guide's index for one showing at a
 * time. FetchFirst and FetchNext only choose a search time and a direction, Find runs the search,
 * and the base class's ItemFrom wraps the result as an item. Each step starts from the anchor's
 * start time, so the query keeps no position of its own.
 */
#include "db/query/dbwhatsonchannelgenre.h"

#include "db/core/dbstatus.h"
#include "db/query/dbshowingindex.h"
#include "runtime/mempool.h"
#include "runtime/zelarray.h"

namespace {
const ZelTime kSecond(ZelTime::kNsPerSec);
}  // namespace

ref<DbWhatsOnChannelGenreFilter> DbWhatsOnChannelGenreFilter::Create(ZelMempool* pool, EvtPipeElem* listener,
                                                                     int32_t capacity, int32_t priority,
                                                                     int32_t urgentOrder, int32_t backgroundOrder,
                                                                     uint32_t flags, DbChannelListItem* channel,
                                                                     const ZelTime& time, int32_t genre) {
  return new (pool) DbWhatsOnChannelGenreFilter(listener, capacity, priority, urgentOrder, backgroundOrder, flags,
                                                channel, time, genre);
}

DbWhatsOnChannelGenreFilter::DbWhatsOnChannelGenreFilter(EvtPipeElem* listener, int32_t capacity,
                                                         int32_t priority, int32_t urgentOrder,
                                                         int32_t backgroundOrder, uint32_t flags,
                                                         DbChannelListItem* channel, const ZelTime& time,
                                                         int32_t genre)
    : DbWhatsOnChannelQuery(listener, capacity, priority, urgentOrder, backgroundOrder, flags, channel, time),
      genreM(genre) {}

ZelStatus DbWhatsOnChannelGenreFilter::Find(const ZelTime& at, int32_t forward, ref<DbQueryItem>* out) {
  // Without a station the index search would take every channel's
  // showings: a query without a channel lists nothing.
  if (Station() == DbNullObjId) return errDbNotFound;
  // One showing is asked for, as ItemFrom takes a one-element array; it answers errDbNotFound for
  // an empty one, which ends the list in that direction.
  ZelCoreArray found(Pool(), kOwnerDatabase);
  if (ZelStatus s = DbGetShowingsByGenre(Station(), genreM, at, forward, 1, &found)) return s;
  return ItemFrom(&found, out);
}

ZelStatus DbWhatsOnChannelGenreFilter::FetchFirst(ref<DbQueryItem>* out) {
  return Find(queryTimeM - kSecond, 1, out);
}

ZelStatus DbWhatsOnChannelGenreFilter::FetchNext(DbQueryItem* anchor, int32_t direction, ref<DbQueryItem>* out) {
  const ZelTime& start = static_cast<DbWhatsOnChannelItem*>(anchor)->startM;
  bool forward = direction > 0;
  // The second's step moves the search off the anchor's own start, so that the anchor is not its
  // own neighbour: from 20:00:00 it goes forward from 20:00:01 or back from 19:59:59. A direction
  // of 0 goes back.
  return Find(forward ? start + kSecond : start - kSecond, forward ? 1 : 0, out);
}
