// Affiliation filtering of a program's guide showings. A station's
// affiliation comes from the satellite guide's channel when the unit has
// one, else from the station's own Affiliation.
#include "db/query/dbaffiliationfilter.h"

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/core/dbstatus.h"
#include "db/query/dbshowingindex.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "runtime/zelarray.h"
#include "runtime/zelstring.h"
#include "satellite/card/satconfig.h"

namespace {

// Walks a program's showings once and tests each station against the wanted name, using the output
// array as its memory: a station already in out has passed, so its next showing is taken without a
// second name lookup. Transient statuses go up at once, since the retried job starts over. Lasting
// failures of the affiliation test cost just the showing at hand, while a failure to read the
// showings or the current showing's station ends the query.
constexpr int32_t kArrayOwner = 3;

// The station's affiliation name, or null when it has none.
ZelStatus AffiliationOf(ZelMempool* pool, const DbStation* station, ref<ZelString>* name) {
  *name = nullptr;
  ref<DbChannelList> list;
  if (ZelStatus s = DbGetChannelList(&list)) return s;
  if (!list) return errDbNotFound;
  ref<DbChannelListItem> item;
  if (ZelStatus s = list->GetChannelForStation(station->GetObjectRef(), false, 0, nullptr, &item)) return s;
  ref<DbChannel> channel;
  if (ZelStatus s = item->FetchChannel(&channel)) return s;
  if (channel->HasApgChannel()) {
    ref<DbApgChannel> guide;
    if (ZelStatus s = channel->GetApgChannelObject(&guide)) return s;
    // A transient failure must go back to the caller, because falling through would settle for the
    // station's own name and could change the answer. After a lasting failure name is null again,
    // so the station's own Affiliation is tried next.
    ZelStatus s = LookUpAffiliationName(pool, guide->GetSourceId(), name);
    if (DbJobFRetryable(s)) return s;
    if (s != kZelOk) *name = nullptr;
  }
  if (!*name && station->HasAffiliation()) station->GetAffiliation(name);
  return kZelOk;
}

// Whether a showing already taken is on the station: its affiliation was
// tested then. Failures other than transient ones skip the comparison.
ZelStatus FStationTaken(const ZelCoreArray* taken, const DbObjId& station, bool* seen) {
  *seen = false;
  for (int32_t i = 0; i < taken->Count() && !*seen; i++) {
    auto* showing = static_cast<DbShowing*>(taken->Get(i).get());
    ref<DbStation> other;
    ZelStatus s = showing->GetStationObject(&other);
    if (DbJobFRetryable(s)) return s;
    *seen = s == kZelOk && other->GetObjectRef() == station;
  }
  return kZelOk;
}

}  // namespace

ZelStatus DbFindGuideShowingsOfProgram(const DbObjId& program, const ZelTime& time, int32_t byEnd, int32_t limit,
                                       ZelCoreArray* out) {
  return DbGetShowingsOfProgram(program, DbNullObjId, time, byEnd, limit, out);
}

ZelStatus DbStationMatchesAffiliation(ZelMempool* pool, const DbStation* station, const ZelString* name,
                                      int32_t* match) {
  *match = 0;
  if (!name) {
    *match = 1;
    return kZelOk;
  }
  ref<ZelString> found;
  // A station without an affiliation is no error: found stays null, and match stays 0 for whatever
  // name was asked.
  if (ZelStatus s = AffiliationOf(pool, station, &found)) return s;
  *match = found && ZelString::Equals(found.get(), name);
  return kZelOk;
}

ZelStatus DbQueryFilterShowingsByChannel(ZelMempool* pool, const DbObjId& program, const ZelTime& time,
                                         const ZelTime& latestStart, int32_t byEnd, const ZelString* affiliation,
                                         int32_t limit, ZelCoreArray* out) {
  // Leftovers of a failed attempt would come out twice, and FStationTaken would count their
  // stations as already tested.
  out->Remove(0, out->Count());
  ZelCoreArray work(pool, kArrayOwner);
  // limit counts the showings read, before the filters below. With limit 10 and four showings
  // dropped, out ends up with six.
  if (ZelStatus s = DbFindGuideShowingsOfProgram(program, time, byEnd, limit, &work)) return s;
  for (int32_t i = 0; i < work.Count(); i++) {
    auto* showing = static_cast<DbShowing*>(work.Get(i).get());
    if (!DbFShowingStartsBy(showing, latestStart)) continue;
    ref<DbStation> station;
    if (ZelStatus s = showing->GetStationObject(&station)) return s;
    // Without a name take starts true, so neither test below runs.
    bool take = affiliation == nullptr;
    if (!take) {
      if (ZelStatus s = FStationTaken(out, station->GetObjectRef(), &take)) return s;
    }
    if (!take) {
      int32_t match = 0;
      // A lasting failure drops this showing and the loop goes on; match alone can't tell it from
      // a plain mismatch, hence the check of s.
      ZelStatus s = DbStationMatchesAffiliation(pool, station.get(), affiliation, &match);
      if (DbJobFRetryable(s)) return s;
      take = s == kZelOk && match;
    }
    if (take) out->Append(showing);
  }
  return kZelOk;
}

ZelStatus DbQueryFilterShowingsByChannelRetried(ZelMempool* pool, const DbObjId& program, const ZelTime& time,
                                                const ZelTime& latestStart, int32_t byEnd,
                                                const ZelString* affiliation, ZelCoreArray* out) {
  return DbRetryJob(pool, [&]() {
    return DbQueryFilterShowingsByChannel(pool, program, time, latestStart, byEnd, affiliation, -1, out);
  });
}
