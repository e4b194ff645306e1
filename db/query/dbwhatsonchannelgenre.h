#pragma once
// The genre form of a channel's showings around a time: only the showings
// that carry one genre, found through the guide's Showing index.
#include <cstdint>

#include "db/query/dbwhatsonchannel.h"

class DbWhatsOnChannelGenreFilter : public DbWhatsOnChannelQuery {
 public:
  // A new query in pool, idle until SetActive; takes a reference to
  // channel (null: nothing is listed).
  static ref<DbWhatsOnChannelGenreFilter> Create(ZelMempool* pool, EvtPipeElem* listener, int32_t capacity,
                                                 int32_t priority, int32_t urgentOrder, int32_t backgroundOrder,
                                                 uint32_t flags, DbChannelListItem* channel, const ZelTime& time,
                                                 int32_t genre);
  DbWhatsOnChannelGenreFilter(EvtPipeElem* listener, int32_t capacity, int32_t priority, int32_t urgentOrder,
                              int32_t backgroundOrder, uint32_t flags, DbChannelListItem* channel,
                              const ZelTime& time, int32_t genre);

  // The first showing of the genre from a second before the query time,
  // and its neighbours; errDbNotFound ends the data. In a retried job.
  ZelStatus FetchFirst(ref<DbQueryItem>* out) override;
  ZelStatus FetchNext(DbQueryItem* anchor, int32_t direction, ref<DbQueryItem>* out) override;

  // Fields in order.
  int32_t genreM;

 private:
  ZelStatus Find(const ZelTime& at, int32_t forward, ref<DbQueryItem>* out);
};
