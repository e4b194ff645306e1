#pragma once
// What each channel shows at one time, one item per channel in the order a
// channel surfer walks the lineup: the channel banner (all channels, one
// item) and the guide's what-is-on-now lists (channels showing a genre).
// Setting a new time refills every item.
#include <cstdint>

#include "db/cache/dbtablereader.h"
#include "db/core/dbobjid.h"
#include "db/core/dbthumbsrating.h"
#include "db/query/dbquery.h"
#include "runtime/zelarray.h"
#include "runtime/zeltime.h"

class DbChannelListItem;
class DbChannelSurfer;
class DbProgram;
class DbSeries;
class DbShowing;
class ZelMempool;

// Query flag bits read here (the same word goes to the all-channel surfer).
enum : uint32_t {
  kDbNowNoNeighbours = 0x10,
  kDbNowNoObjects = 0x100000,
  kDbNowNoSeries = 0x200000,
};
// Item status bits: how the showing was found.
enum : int32_t {
  kDbNowNextInDay = 1,     // no showing covers the time in the day's data
  kDbNowNoDay = 2,         // no day covers the time: the next showing
  kDbNowAfterGuide = 4,    // the time is at or after the end of the guide data
};
// At most this many Showing-index entries: the slow genre surfer alone.
constexpr uint32_t kDbNowSlowSurferEntries = 999;

class DbWhatsOnNowQueryItem : public DbQueryItem {
 public:
  // Takes a reference to channel; the rating starts cleared.
  DbWhatsOnNowQueryItem(DbChannelListItem* channel, const ZelTime& time, uint32_t flags);
  ~DbWhatsOnNowQueryItem() override;
  // Finds the channel's showing at the time, its program and series, and
  // watches what it read; one step.
  ZelStatus Fill(int32_t step, int32_t* more) override;
  int32_t FStillValid() override { return watchesM.FirstChanged() == kZelOk; }
  // A row prepared again (the window moved onto it) keeps its last fill
  // while nothing that fill read has changed since.
  int32_t FFillWithoutJob(int32_t step, int32_t* more) override;

  // Fields in order.
  ref<DbChannelListItem> channelM;
  ZelTime timeM;
  uint32_t flagsM;
  DbObjId showingM;
  DbObjId programM;
  ref<DbSeries> seriesM;
  DbThumbsRating thumbsM;
  int32_t statusM;
  DbFsidWatchList watchesM;

 private:
  // The time the item was asked for: a refill searches from it again, as
  // timeM holds the start of the showing found.
  ZelTime askedM;
  // The last fill found its answer; cleared as a fill starts.
  int32_t filledM = 0;

  ZelStatus FindShowing(const ZelTime& time, ref<DbShowing>* showing, uint32_t* dayFsid, int32_t* status);
  ZelStatus Found(const ZelTime& at, int32_t* status, ZelTime* start, DbObjId* showingRef, DbObjId* programRef,
                  ref<DbSeries>* series, DbThumbsRating* thumbs);
};

// What GetItemObjects answers for one row (handles null when not fetched).
struct DbWhatsOnNowRecord {
  ref<DbChannelListItem> channel;
  ref<DbShowing> showing;
  ref<DbProgram> program;
  ref<DbSeries> series;
  DbThumbsRating thumbs;
  int32_t status = 0;
};

class DbWhatsOnNowQuery : public DbQuery {
 public:
  using DbQuery::DbQuery;
  // Stores the time; every item is made again at it.
  virtual void SetTime(const ZelTime& time) = 0;
  // The held item's row; errDbNotFound when index is not held. In a job.
  virtual ZelStatus GetItemObjects(int32_t index, DbWhatsOnNowRecord* out) = 0;
};

class DbWhatsOnNowQueryImpl : public DbWhatsOnNowQuery {
 public:
  // A new query in pool over surfer (second kept for the query's life),
  // starting at channel (null: the list is empty). Idle until SetActive.
  static ref<DbWhatsOnNowQueryImpl> Create(ZelMempool* pool, EvtPipeElem* listener, int32_t capacity,
                                           int32_t priority, int32_t urgentOrder, int32_t backgroundOrder,
                                           uint32_t flags, const ZelTime& time, DbChannelSurfer* surfer,
                                           DbChannelSurfer* second, DbChannelListItem* channel);
  // Over every channel the all-channel surfer with flags (0: 4) accepts.
  static ref<DbWhatsOnNowQueryImpl> CreateAllChannels(ZelMempool* pool, EvtPipeElem* listener, int32_t capacity,
                                                      int32_t priority, int32_t urgentOrder,
                                                      int32_t backgroundOrder, uint32_t flags, const ZelTime& time,
                                                      DbChannelListItem* channel);
  // Over the channels showing every genre between start and end: the fast
  // genre surfer, or the slow one alone while the Showing index holds 999
  // entries or fewer (or cannot be read).
  static ref<DbWhatsOnNowQueryImpl> CreateForGenres(ZelMempool* pool, EvtPipeElem* listener, int32_t capacity,
                                                    int32_t priority, int32_t urgentOrder, int32_t backgroundOrder,
                                                    uint32_t flags, const ZelArray& genres, const ZelTime& time,
                                                    const ZelTime& start, const ZelTime& end,
                                                    DbChannelListItem* channel);
  static ref<DbWhatsOnNowQueryImpl> CreateForGenre(ZelMempool* pool, EvtPipeElem* listener, int32_t capacity,
                                                   int32_t priority, int32_t urgentOrder, int32_t backgroundOrder,
                                                   uint32_t flags, int32_t genre, const ZelTime& time,
                                                   const ZelTime& start, const ZelTime& end,
                                                   DbChannelListItem* channel);
  DbWhatsOnNowQueryImpl(EvtPipeElem* listener, int32_t capacity, int32_t priority, int32_t urgentOrder,
                        int32_t backgroundOrder, uint32_t flags, const ZelTime& time, DbChannelSurfer* surfer,
                        DbChannelSurfer* second, DbChannelListItem* channel);
  ~DbWhatsOnNowQueryImpl() override;

  ZelStatus FetchFirst(ref<DbQueryItem>* out) override;
  ZelStatus FetchNext(DbQueryItem* anchor, int32_t direction, ref<DbQueryItem>* out) override;
  // False once per lineup change since the last check.
  int32_t FQueryValid() override;
  void ReAnchor(DbQueryItem* item) override;
  int32_t FWantNeighbours() override { return (flagsM & kDbNowNoNeighbours) ? 0 : 1; }
  int32_t ItemEquals(DbQueryItem* held, DbQueryItem* candidate) override;
  ZelStatus DeliverItem(int32_t) override { return kZelOk; }
  void SetTime(const ZelTime& time) override;
  ref<DbQueryItem> Remade(DbQueryItem* held) override;
  ZelStatus GetItemObjects(int32_t index, DbWhatsOnNowRecord* out) override;

  // Fields in order (after the framework's).
  ZelTime queryTimeM;
  ref<DbChannelSurfer> surferM;
  ref<DbChannelSurfer> secondSurferM;
  ref<DbChannelListItem> channelM;
  int32_t lineupCountSeenM;
  // The surfer's channels do not depend on the time: a new time keeps the
  // shown channels and finds their showings again.
  int32_t timeKeepsChannelsM = 0;

 private:
  ZelStatus ItemFor(DbChannelListItem* channel, ref<DbQueryItem>* out);
};
