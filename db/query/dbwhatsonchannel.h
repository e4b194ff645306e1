#pragma once
// The showings of one channel around a time, one item per showing in air
// order, for guide rows that scroll either way from any time. Each filled
// item watches its showing, program and series, so that changed guide data
// under a held item resets the query.
#include <cstdint>

#include "db/cache/dbtablereader.h"
#include "db/core/dbobjid.h"
#include "db/query/dbquery.h"
#include "db/query/dbstationshowings.h"
#include "runtime/zeltime.h"

class DbChannelListItem;
class DbProgram;
class DbShowing;
class ZelMempool;

// What a fill fetches for one showing, read ahead in the warm-up's
// transaction, with each object's change stamp taken before its read.
struct DbWhatsOnChannelReadAhead {
  DbObjId program;
  DbObjId series;  // null when the fill does not want it
  uint64_t showingStamp;
  uint64_t programStamp;
  uint64_t seriesStamp;
};

class DbWhatsOnChannelItem : public DbQueryItem {
 public:
  // Watches the showing from the start, under the item's owner number.
  DbWhatsOnChannelItem(const DbObjId& showing, const ZelTime& start, const ZelTime& end);
  // Fetches the program and (unless Bits 0 or 1 or none) the series and
  // watches them; one step.
  ZelStatus Fill(int32_t step, int32_t* more) override;
  int32_t FStillValid() override { return watchesM.FirstChanged() == kZelOk; }
  // From the read-ahead, while none of its objects changed since: the same
  // fields and watches as Fill, without a job or a fetch.
  int32_t FFillWithoutJob(int32_t step, int32_t* more) override;
  // Caches what Fill fetches for the showing; true with what it read. In
  // the caller's job and transaction.
  static bool Preload(const DbObjId& showing, DbWhatsOnChannelReadAhead* out);
  // The fill's read-ahead (used once).
  void SetReadAhead(const DbWhatsOnChannelReadAhead& read);

  // Fields in order.
  DbObjId showingM;
  DbObjId programM;
  DbObjId seriesM;
  ZelTime startM;
  ZelTime endM;
  DbFsidWatchList watchesM;
  int32_t readAheadM;
  DbWhatsOnChannelReadAhead readM;
};

class DbWhatsOnChannelQuery : public DbQuery {
 public:
  // Takes a reference to channel (null: no station, nothing listed).
  DbWhatsOnChannelQuery(EvtPipeElem* listener, int32_t capacity, int32_t priority, int32_t urgentOrder,
                        int32_t backgroundOrder, uint32_t flags, DbChannelListItem* channel, const ZelTime& time);
  ~DbWhatsOnChannelQuery() override;

  // Moves the query time to the item's start (when not zero).
  void ReAnchor(DbQueryItem* item) override;
  ZelStatus DeliverItem(int32_t) override { return kZelOk; }
  // The held item's showing and program (both null for a null showing);
  // errDbNotFound when index is not held. In the caller's job.
  virtual ZelStatus GetItemObjects(int32_t index, ref<DbShowing>* showing, ref<DbProgram>* program);

  DbObjId Station() const;

  // Fields in order (after the framework's).
  ref<DbChannelListItem> channelM;
  ZelTime queryTimeM;

 protected:
  // A new item for the showing of the one-element array, errDbNotFound
  // for an empty one.
  ZelStatus ItemFrom(ZelCoreArray* found, ref<DbQueryItem>* out);
};

class DbWhatsOnChannelUnfiltered : public DbWhatsOnChannelQuery {
 public:
  // A new query in pool, idle until SetActive.
  static ref<DbWhatsOnChannelUnfiltered> Create(ZelMempool* pool, EvtPipeElem* listener, int32_t capacity,
                                                int32_t priority, int32_t urgentOrder, int32_t backgroundOrder,
                                                uint32_t flags, DbChannelListItem* channel, const ZelTime& time);
  DbWhatsOnChannelUnfiltered(EvtPipeElem* listener, int32_t capacity, int32_t priority, int32_t urgentOrder,
                             int32_t backgroundOrder, uint32_t flags, DbChannelListItem* channel,
                             const ZelTime& time);

  // Reads a window of showings first (kept for the fetches while what it
  // read is unchanged), then runs the framework twice, so that a fresh row
  // fills quickly.
  int32_t Run() override;
  void SetActive(int32_t start, int32_t count) override;
  ZelStatus FetchFirst(ref<DbQueryItem>* out) override;
  ZelStatus FetchNext(DbQueryItem* anchor, int32_t direction, ref<DbQueryItem>* out) override;
  // False once the schedule directory changed while the channel had nothing.
  int32_t FQueryValid() override { return queryWatchesM.FirstChanged() == kZelOk; }
  // The kept answers of FetchFirst and FetchNext, without a job.
  int32_t FFetchWithoutJob(DbQueryItem* anchor, int32_t direction, ref<DbQueryItem>* out) override;

  // Fields in order.
  int32_t prefetchPendingM;
  DbFsidWatchList queryWatchesM;
  // The warm-up's showings, kept for the fetches that follow it, and what
  // it read ahead for the fills of kept rows [readFromM, readToM).
  DbStationShowings keptM;
  int32_t readFromM;
  int32_t readToM;
  uint8_t readOkM[DbStationShowings::kMaxRows];
  DbWhatsOnChannelReadAhead readM[DbStationShowings::kMaxRows];

 private:
  void WarmUp();
  // An item for the kept answer of the lookup, when there is one.
  bool FromKept(const ZelTime& time, int32_t forward, ref<DbQueryItem>* out);
};
