#pragma once
// The channel-list questions the screens ask while the viewer surfs, each
// in a retried job of its own over the process's channel list. None of
// them reports; a process without a list finds nothing.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbChannel;
class DbChannelListItem;
class DbShowing;
class ZelMempool;

// The next (previous) entry after item that passes flags, else item itself.
void GetNextChannel(ref<DbChannelListItem>* out, ZelMempool* pool, DbChannelListItem* item, uint32_t flags);
void GetPrevChannel(ref<DbChannelListItem>* out, ZelMempool* pool, DbChannelListItem* item, uint32_t flags);
// The same, but none when nothing passes; a null item gives none at once.
void FindNextChannel(ref<DbChannelListItem>* out, ZelMempool* pool, DbChannelListItem* item, uint32_t flags);
void FindPrevChannel(ref<DbChannelListItem>* out, ZelMempool* pool, DbChannelListItem* item, uint32_t flags);

// Inside the caller's job: the entry for the station on any source.
ZelStatus GetChannelForStationNoRetry(ZelMempool* pool, const DbObjId& station, ref<DbChannelListItem>* out);
ZelStatus GetChannelForStation(ZelMempool* pool, const DbObjId& station, ref<DbChannelListItem>* out);
// Inside the caller's job: the Channel object of the showing's station;
// errDbNotFound without a showing.
ZelStatus GetChannelForShowingNoRetry(ZelMempool* pool, const DbShowing* showing, ref<DbChannel>* out);
// The same in a retried job; none on any failure.
void GetChannelForShowing(ref<DbChannel>* out, ZelMempool* pool, const DbShowing* showing);

// The in-guide entry with number on source (-1: any source).
ZelStatus GetChannelByNumber(ZelMempool* pool, uint32_t number, int32_t source, ref<DbChannelListItem>* out);
// The best entry for number, or none.
void GetBestChannelForNumber(ref<DbChannelListItem>* out, ZelMempool* pool, uint32_t number, int32_t source);
// The entry with number, or the next one of the source.
ZelStatus GetNearestChannel(ZelMempool* pool, uint32_t number, int32_t source, ref<DbChannelListItem>* out);

int32_t FInGuideForStation(ZelMempool* pool, const DbObjId& station);
// Whether the list's load met a Channel with Favorite set.
int32_t FAnyFavoriteChannel(ZelMempool* pool);
int32_t GetChannelListCount(ZelMempool* pool);
int32_t GetChannelListSourceCount(ZelMempool* pool);
// The highest number over the list's sources; kDbNoChannelNumber without a list.
void GetHighestChannelNumber(uint32_t* number, ZelMempool* pool);
