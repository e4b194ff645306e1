// Channel lookup by URI over the station names under "/Uri/Station".
#include "db/query/dbchannelfromuri.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "db/cache/dbcached.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/core/dbnamepath.h"
#include "mfs/fsfile.h"
#include "mfs/nmscan.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"

namespace {

// Turns a URI into a lineup channel in two steps: a name scan collects the stations that carry the
// URI, then one walk of the in-guide items picks a channel of those stations. The outer functions
// lower the case first and turn away units that use the satellite guide. A URI without names is no
// error in the scan: the station list stays empty and the walk ends in errDbNotFound.
constexpr int32_t kLookupOwner = 6;

// Station fsids whose "/Uri/Station" names are "<uri>:<fsid>".
ZelStatus StationsOf(ZelMempool* pool, const char* uri, std::vector<uint32_t>* stations) {
  ref<ZelString> key;
  DbSanitizeUtf8(&key, pool, uri, false);
  std::string prefix = std::string(key->Utf8()) + ":";
  ref<ZelString> dir;
  DbFixedPathString(&dir, pool, DbFixedPath::kUriStation);
  DbReadOnlyTxnGuard guard;  // the scan ends first
  NmPrefixScan scan(pool, dir->Utf8(), prefix.c_str());
  for (; scan.FValid(); scan.Next()) {
    if (scan.GetType() != FsFile::tyDb) continue;
    // A further colon means the name belongs to a longer URI. For "a" the prefix is "a:", so
    // "a:12" is kept, while "a:b:12" is a station of "a:b" and is skipped.
    if (strchr(scan.GetName() + prefix.size(), ':')) continue;
    stations->push_back(scan.GetFsId());
  }
  ZelStatus status = scan.Error();
  return status == errNmNameNotFound ? kZelOk : status;
}

}  // namespace

DbChannelFromUriKelu::DbChannelFromUriKelu() : DbChannelFromUriApi(kLookupOwner) {}

ZelStatus DbChannelFromUriKelu::Lookup(const char* uri, ref<DbChannelListItem>* out) {
  ref<DbChannelList> list;
  if (ZelStatus status = DbGetChannelList(&list)) return status;
  if (!list) return errDbNotFound;
  std::vector<uint32_t> stations;
  if (ZelStatus status = StationsOf(Pool(), uri, &stations)) return status;
  ref<DbChannelListItem> kept;
  ref<DbChannelList::Iterator> it = list->GetInGuideItems();
  for (; it->FValid(); it->Next()) {
    DbChannelListItem* item = it->GetItem();
    uint32_t flags = item->GetFlags();
    if ((flags & (kDbEntrySurf | kDbEntryInGuide)) != (kDbEntrySurf | kDbEntryInGuide)) continue;
    bool carries = false;
    for (uint32_t s : stations) carries = carries || s == item->GetStationRef().idFile;
    if (!carries) continue;
    // A favourite ends the walk at once, but any other channel is just kept, and the first one
    // stays. If channel 5 matches and then favourite 9, the answer is 9; without 9 it is 5.
    if (flags & kDbEntryFavorite) {
      *out = item;
      return kZelOk;
    }
    if (!kept) kept = item;
  }
  // An error outranks a kept channel, since the unread rest of the lineup might hold a favourite.
  if (it->GetError() != kZelOk) return it->GetError();
  if (!kept) return errDbNotFound;
  *out = kept;
  return kZelOk;
}

ZelStatus DbChannelFromUriNoRetry(ZelMempool* pool, const char* uri, ref<DbChannelListItem>* out) {
  *out = nullptr;
  ref<ZelHwCap> cap = new (pool) ZelHwCap();
  if (cap->UsesApg()) return errDbNotFound;
  ref<DbChannelFromUriApi> lookup = new (pool) DbChannelFromUriKelu();
  std::string lower(uri ? uri : "");
  // The cast matters: tolower is undefined for negative char values, which UTF-8 bytes can be.
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return lookup->Lookup(lower.c_str(), out);
}

ZelStatus DbChannelFromUri(ZelMempool* pool, const char* uri, ref<DbChannelListItem>* out) {
  return DbRetryJob(pool, [&]() { return DbChannelFromUriNoRetry(pool, uri, out); });
}
