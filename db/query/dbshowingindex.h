#pragma once
// Showings found through the guide's two fixed-record indexes: "Program"
// (every showing by program) and "Showing" (every showing by start time,
// with its genres). Entries name a station by its channel-table index; the
// showing itself is found again in the station's schedule, so entries the
// schedule no longer backs are dropped.
//
// Every lookup runs in the caller's transaction, or one of its own; a
// transient status comes back unchanged for the caller's retried job.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbChannelList;
class DbChannelListItem;
class DbShowing;
class DbStation;
class ZelArray;
class ZelCoreArray;
class ZelMempool;

// Packed time-and-station word of both indexes.
constexpr uint32_t kDbIndexMaxSeconds = 0x1fffff;
constexpr uint32_t kDbIndexStationBits = 11;

namespace DbSimpleQuery {

// One result of a browse: the showing and the channel it is on (owned).
class BrowseByTimeItem : public ZelCore {
 public:
  static constexpr int32_t kOwner = 6;
  // Make with operator new (size, pool); takes a reference on both.
  BrowseByTimeItem(DbShowing* showing, DbChannelListItem* channel);
  ~BrowseByTimeItem() override;

  DbShowing* GetShowing() const { return showingM.get(); }
  DbChannelListItem* GetChannel() const { return channelM.get(); }

  // Fields in order.
  ref<DbShowing> showingM;
  ref<DbChannelListItem> channelM;
};

}  // namespace DbSimpleQuery

// Channel kinds of a browse; any other value sets no channel condition.
enum : int32_t { kDbBrowseFavorite = 0, kDbBrowseInGuide = 1 };

// REQUIRES (all): a current database job with the cache manager's index
// readers and tables.
// The showings of the program (or series) after time (end or start, by
// endFlag), on filter's station when given, else on in-guide stations; in
// index order, no more than max (-1: none). out is emptied first.
ZelStatus DbGetShowingsOfProgram(const DbObjId& program, const DbObjId& filter, const ZelTime& time,
                                 int32_t endFlag, int32_t max, ZelCoreArray* out);
// The first of them; errDbNotFound when none.
ZelStatus DbFindFirstShowingOfProgram(const DbObjId& program, const ZelTime& time, int32_t endFlag,
                                      ref<DbShowing>* out);
// The showings of the program not yet ended, on in-guide stations.
ZelStatus DbGetUpcomingShowingsOfProgram(const DbObjId& program, ZelCoreArray* out);
// The program's showings ending (endFlag; else starting) after from and
// starting by to (0: no limit), on stations allowed with the override and,
// when nTypes > 0, with a channel of one of types; with an affiliation
// name, only on stations that carry it.
ZelStatus DbGetShowingsOfProgramFiltered(ZelMempool* pool, const DbObjId& program, const ZelTime& from,
                                         const ZelTime& to, int32_t endFlag, int32_t max,
                                         const char* affiliation, int32_t nTypes, const int32_t* types,
                                         int32_t inGuideOverride, ZelCoreArray* out);

// Showings in time order across channels as BrowseByTimeItems (out emptied
// first, always ascending): forward from time on, or backward up to it,
// starting at the channel-table entry of start station and number. Groups
// must carry every genre code of required (null: none) and be on filter's
// station (when given) or a channel of kind.
ZelStatus DbBrowseByTime(const DbObjId& filter, int32_t kind, const ZelArray* required, const ZelTime& time,
                         const DbObjId& startStation, int32_t startNumber, int32_t forward, int32_t max,
                         ZelCoreArray* out);
// The same from the channel of item (null: the first).
ZelStatus DbBrowseByTimeFromChannel(int32_t kind, const ZelArray* required, const ZelTime& time,
                                    const DbChannelListItem* item, int32_t forward, int32_t max,
                                    ZelCoreArray* out);
// The same from the showing's channel (null: the first), answering showings.
ZelStatus DbBrowseShowingsByTime(int32_t kind, const ZelArray* required, const ZelTime& time,
                                 const DbShowing* from, int32_t forward, int32_t max, ZelCoreArray* out);
// The same with at most one required genre (-1: none).
ZelStatus DbBrowseShowingsByGenre(int32_t kind, int32_t genre, const ZelTime& time, const DbShowing* from,
                                  int32_t forward, int32_t max, ZelCoreArray* out);
// In-guide showings of one genre on filter's station (or any); outside a
// job errDbNotFound.
ZelStatus DbGetShowingsByGenre(const DbObjId& filter, int32_t genre, const ZelTime& time, int32_t forward,
                               int32_t max, ZelCoreArray* out);

// isOf = 1 when the showing's program is ref or its program's Series is.
ZelStatus DbFShowingOfProgramOrSeries(const DbShowing* showing, const DbObjId& ref, int32_t* isOf);
// With a filter, station equals it; else station has an in-guide channel
// (all: any in-guide entry, not only the evaluated ones).
bool DbFStationAllowed(DbChannelList* list, const DbObjId& filter, const DbObjId& station, int32_t all);
// has = 1 when the channel list finds an evaluated in-guide channel.
ZelStatus DbFStationHasGuideChannel(const DbStation* station, int32_t* has);
