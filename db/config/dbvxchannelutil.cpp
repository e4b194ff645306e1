/*
 * Answers channel questions by passing them to the process's channel list. WithList opens a
 * retried job, gets the list and hands back the status of the question; AskList sits on top of it
 * for questions that give a value, and replaces an error by a fallback. The two NoRetry functions
 * do without WithList because they run in a job of the caller's, and the station lookup feeds the
 * showing lookup.
 */
#include "db/config/dbvxchannelutil.h"

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbshowing.h"

namespace {

// ask(list) -> ZelStatus in a retried job; errDbNotFound without a list.
template <class Ask>
ZelStatus WithList(ZelMempool* pool, Ask ask) {
  return DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbChannelList> list;
    // Getting the list can succeed and still give none, so the status and the handle are tested
    // separately.
    ZelStatus s = DbGetChannelList(&list);
    if (s != kZelOk) return s;
    return list ? ask(list.get()) : ZelStatus{errDbNotFound};
  });
}

// The value of ask(list) in a retried job, fallback when it cannot be asked.
template <class T, class Ask>
T AskList(ZelMempool* pool, T fallback, Ask ask) {
  // Holds the fallback until a question has been answered; WithList's status is dropped, so the
  // caller cannot tell a fallback from a real answer equal to it.
  T value = fallback;
  WithList(pool, [&](DbChannelList* list) -> ZelStatus {
    value = ask(list);
    return kZelOk;
  });
  return value;
}

}  // namespace

// item doubles as the fallback, so without a list the viewer's position is kept instead of
// becoming none.
void GetNextChannel(ref<DbChannelListItem>* out, ZelMempool* pool, DbChannelListItem* item, uint32_t flags) {
  *out = AskList<ref<DbChannelListItem>>(pool, item,
                                         [&](DbChannelList* l) { return l->GetNextChannelOrSame(item, flags); });
}

void GetPrevChannel(ref<DbChannelListItem>* out, ZelMempool* pool, DbChannelListItem* item, uint32_t flags) {
  *out = AskList<ref<DbChannelListItem>>(pool, item,
                                         [&](DbChannelList* l) { return l->GetPrevChannelOrSame(item, flags); });
}

// *out may be the caller's only hold of item: it changes only once the
// answer is known.
void FindNextChannel(ref<DbChannelListItem>* out, ZelMempool* pool, DbChannelListItem* item, uint32_t flags) {
  ref<DbChannelListItem> found;
  if (item)
    found = AskList<ref<DbChannelListItem>>(pool, nullptr,
                                            [&](DbChannelList* l) { return l->GetNextChannel(item, flags); });
  *out = found;
}

void FindPrevChannel(ref<DbChannelListItem>* out, ZelMempool* pool, DbChannelListItem* item, uint32_t flags) {
  ref<DbChannelListItem> found;
  if (item)
    found = AskList<ref<DbChannelListItem>>(pool, nullptr,
                                            [&](DbChannelList* l) { return l->GetPrevChannel(item, flags); });
  *out = found;
}

ZelStatus GetChannelForStationNoRetry(ZelMempool*, const DbObjId& station, ref<DbChannelListItem>* out) {
  ref<DbChannelList> list;
  ZelStatus s = DbGetChannelList(&list);
  if (s != kZelOk) return s;
  if (!list) return errDbNotFound;
  return list->GetChannelForStation(station, true, 0, nullptr, out);
}

ZelStatus GetChannelForStation(ZelMempool* pool, const DbObjId& station, ref<DbChannelListItem>* out) {
  return DbRetryJob(pool, [&]() { return GetChannelForStationNoRetry(pool, station, out); });
}

// Goes from the showing to its station, then to the list entry, then to the Channel object that
// entry fetches; the first error ends the chain.
ZelStatus GetChannelForShowingNoRetry(ZelMempool* pool, const DbShowing* showing, ref<DbChannel>* out) {
  if (!showing) return errDbNotFound;
  ref<DbChannelListItem> item;
  ZelStatus s = GetChannelForStationNoRetry(pool, showing->GetStation(), &item);
  if (s != kZelOk) return s;
  return item->FetchChannel(out);
}

void GetChannelForShowing(ref<DbChannel>* out, ZelMempool* pool, const DbShowing* showing) {
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    *out = nullptr;
    return GetChannelForShowingNoRetry(pool, showing, out);
  });
  // A failed last attempt may have left something in *out, so it is cleared once more after the
  // job.
  if (s != kZelOk) *out = nullptr;
}

// Passes the list's status on, unlike GetBestChannelForNumber, which turns failure into none.
ZelStatus GetChannelByNumber(ZelMempool* pool, uint32_t number, int32_t source, ref<DbChannelListItem>* out) {
  return WithList(pool, [&](DbChannelList* l) { return l->GetChannelByNumber(number, source, out); });
}

void GetBestChannelForNumber(ref<DbChannelListItem>* out, ZelMempool* pool, uint32_t number, int32_t source) {
  *out = AskList<ref<DbChannelListItem>>(pool, nullptr,
                                         [&](DbChannelList* l) { return l->GetBestChannelForNumber(number, source); });
}

ZelStatus GetNearestChannel(ZelMempool* pool, uint32_t number, int32_t source, ref<DbChannelListItem>* out) {
  return WithList(pool, [&](DbChannelList* l) { return l->GetNearestChannel(number, source, out); });
}

// 0 covers both a station outside the guide and a list that could not be had.
int32_t FInGuideForStation(ZelMempool* pool, const DbObjId& station) {
  return AskList<int32_t>(pool, 0, [&](DbChannelList* l) -> int32_t { return l->FInGuideForStation(station, true); });
}

int32_t FAnyFavoriteChannel(ZelMempool* pool) {
  return AskList<int32_t>(pool, 0, [](DbChannelList* l) -> int32_t { return l->FAnyFavorite(); });
}

int32_t GetChannelListCount(ZelMempool* pool) {
  return AskList<int32_t>(pool, 0, [](DbChannelList* l) {
    int32_t n = 0, changes = 0;
    // GetCounts fills two numbers; only the first is wanted.
    l->GetCounts(&n, &changes);
    return n;
  });
}

int32_t GetChannelListSourceCount(ZelMempool* pool) {
  return AskList<int32_t>(pool, 0, [](DbChannelList* l) { return l->GetSourceCount(); });
}

void GetHighestChannelNumber(uint32_t* number, ZelMempool* pool) {
  *number = AskList<uint32_t>(pool, kDbNoChannelNumber, [](DbChannelList* l) { return l->GetHighestChannelNumber(); });
}
