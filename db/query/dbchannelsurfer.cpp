// Channel surfers over the process's lineup.
#include "db/query/dbchannelsurfer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "db/cache/dbcached.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbtablereader.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/core/dbindexreader.h"
#include "db/core/dbnamepath.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "mfs/nmscan.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zelstring.h"

namespace {

// Answers "which channel next" in two ways. The all-channel surfer steps the lineup and asks the
// virtual FAcceptChannel about each candidate, so the slow genre surfer changes just that test and
// reads schedules as it goes. The index surfer does its reading in SurfStart, which turns genres
// into table positions, collects matching stations from the genre index and fills channelsM;
// SurfNext then works on that array alone. SurfStart must therefore come first there, or SurfNext
// finds nothing.
constexpr int32_t kSurferOwner = 6;
constexpr int32_t kArrayOwner = 3;
constexpr int64_t kSecond = ZelTime::kNsPerSec;
// Keys are ordered by start time, so a showing already running when the window opens lies before
// it. One that began more than three hours earlier is not reached.
constexpr int64_t kLookBack = 3 * 3600 * kSecond;  // the index walk starts this early
// The key's upper 21 bits hold seconds since the index stamp; the lower 11 hold the station
// position. A larger value would lose its top bits in the shift.
constexpr int64_t kMaxKeySeconds = 0x1FFFFF;
// Four bytes of key, two with the length in seconds, six of genre positions.
constexpr uint32_t kEntrySize = 12;

bool FBoth(uint32_t flags, uint32_t bits) { return (flags & bits) == bits; }

void Copy(const ZelArray& from, ZelArray* to) {
  for (int32_t i = 0; i < from.Count(); i++) to->Append(from.Get(i));
}

}  // namespace

DbChannelSurfer::DbChannelSurfer(uint32_t flags) : ZelCore(kSurferOwner), flagsM(flags) {}

// The flags are tested in order, so 3 (surf and favourite) acts as surf. The wrap bit alone
// accepts nothing.
ZelStatus DbChannelSurfer::FAcceptChannel(DbChannelListItem* item, int32_t* accept) {
  uint32_t f = item->GetFlags();
  if (flagsM & kDbSurfAll)
    *accept = 1;
  else if (flagsM & kDbSurfSurf)
    *accept = FBoth(f, kDbEntrySurf | kDbEntryInGuide);
  else if (flagsM & kDbSurfFavorite)
    *accept = FBoth(f, kDbEntryFavorite | kDbEntryInGuide);
  else
    *accept = 0;
  return kZelOk;
}

// --- every channel ---

ZelStatus DbAllChannelSurfer::SurfStart(DbChannelListItem* current, ref<DbChannelListItem>* out) {
  int32_t accept = 0;
  if (ZelStatus status = FAcceptChannel(current, &accept)) return status;
  if (!accept) return SurfNext(current, +1, out);
  *out = current;
  return kZelOk;
}

ZelStatus DbAllChannelSurfer::SurfNext(DbChannelListItem* item, int32_t direction, ref<DbChannelListItem>* out) {
  ref<DbChannelList> list;
  if (ZelStatus status = DbGetChannelList(&list)) return status;
  if (!list) return errDbNotFound;
  ref<DbChannelListItem> at = item;
  ref<DbChannelListItem> first;
  // The cycle is measured from the first candidate, not from item, so it ends even if item never
  // comes up. With A, B, C in a ring and a start at A, the tests run B, C, A and stop when B
  // returns; A itself can thus be the answer.
  for (;;) {
    ref<DbChannelListItem> candidate =
        direction < 0 ? list->GetPrevChannel(at.get(), flagsM) : list->GetNextChannel(at.get(), flagsM);
    if (!candidate) return errDbNotFound;
    // Back at the first candidate: a whole cycle found nothing.
    if (!first)
      first = candidate;
    else if (candidate->FEqual(first.get()))
      return errDbNotFound;
    int32_t accept = 0;
    if (ZelStatus status = FAcceptChannel(candidate.get(), &accept)) return status;
    if (accept) {
      *out = candidate;
      return kZelOk;
    }
    at = candidate;
  }
}

// --- genres, from the schedules ---

DbSlowGenreChannelSurfer::DbSlowGenreChannelSurfer(uint32_t flags, const ZelArray& genres, const ZelTime& start,
                                                   const ZelTime& end)
    : DbAllChannelSurfer(flags), genresM(Pool(), kArrayOwner), startM(start), endM(end) {
  Copy(genres, &genresM);
}

ZelStatus DbSlowGenreChannelSurfer::FAcceptChannel(DbChannelListItem* item, int32_t* accept) {
  // The flag test comes first because it is cheap and spares rejected channels the schedule scan.
  if (ZelStatus status = DbChannelSurfer::FAcceptChannel(item, accept)) return status;
  if (!*accept) return kZelOk;
  *accept = 0;
  char prefix[16];
  // The colon keeps station 12 from picking up the days of station 123. The longest int32 text,
  // colon and terminator take 13 bytes.
  snprintf(prefix, sizeof prefix, "%d:", static_cast<int32_t>(item->GetStationRef().idFile));
  NmScanNoTrans scan(Pool(), DbFixedPathText(DbFixedPath::kSchedule), prefix, prefix);
  for (; scan.FValid(); scan.Next()) {
    uint32_t station = 0;
    ZelTime dayStart, dayEnd;
    bool complete = false;
    if (DbParseScheduleName(scan.GetName(), &station, &dayStart, &dayEnd, &complete)) continue;
    // Both ends are exclusive: a day that ends exactly at startM, or starts exactly at endM, is
    // not opened.
    if (dayStart >= endM || dayEnd <= startM) continue;
    int32_t match = 0;
    if (ZelStatus status = DayMatches(scan.GetFsId(), &match)) return status;
    if (match) {
      *accept = 1;
      return kZelOk;
    }
  }
  // No schedule names at all ends the surfing here.
  return scan.Error() == errNmNameNotFound ? errDbNotFound : scan.Error();
}

ZelStatus DbSlowGenreChannelSurfer::DayMatches(uint32_t dayFsid, int32_t* match) {
  *match = 0;
  ref<DbStationDay> day;
  if (ZelStatus status = DbStationDay::Fetch(DbObjId{dayFsid, -1}, &day)) return status;
  DbReadOnlyTxnGuard guard;
  for (int32_t i = 0; i < day->GetShowingCount(); i++) {
    ref<DbShowing> showing;
    if (ZelStatus status = day->GetShowing(i, &showing)) return status;
    ZelTime start;
    start.FromDaySeconds(showing->GetDate(), showing->GetTime());
    // kSecond is 64-bit, so the product is computed in 64 bits.
    ZelTime end = start + ZelTime(showing->GetDuration() * kSecond);
    if (end <= startM || start >= endM) continue;
    ref<DbProgram> program;
    if (ZelStatus status = showing->GetProgramObject(&program)) return status;
    if (program->FBitsFlag1()) continue;
    bool all = true;
    // One program must carry the whole set; genres spread over two programs of the day don't add
    // up. With an empty set the first program that gets this far matches.
    for (int32_t g = 0; g < genresM.Count() && all; g++) {
      bool found = false;
      for (int32_t k = 0; k < program->GetGenreCount() && !found; k++)
        found = program->GetGenre(k) == static_cast<int32_t>(genresM.Get(g));
      all = found;
    }
    if (all) {
      *match = 1;
      return kZelOk;
    }
  }
  return kZelOk;
}

// --- genres, from the index ---

DbGenreChannelSurfer::DbGenreChannelSurfer(uint32_t flags, const ZelArray& genres, const ZelTime& start,
                                           const ZelTime& end)
    : DbChannelSurfer(flags),
      genresM(Pool(), kArrayOwner),
      listFlagM(1),
      startM(start),
      endM(end),
      channelsM(Pool(), kArrayOwner) {
  Copy(genres, &genresM);
}

ZelStatus DbGenreChannelSurfer::SurfStart(DbChannelListItem* current, ref<DbChannelListItem>* out) {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbGenreTableReader> table;
  if (manager) manager->GetGenreTable(&table);
  if (!table) return errDbNotFound;
  ZelArray positions(Pool(), kArrayOwner);
  for (int32_t i = 0; i < genresM.Count(); i++) {
    int32_t position = 0;
    // The index stores table positions rather than genre values. A genre the table can't resolve
    // ends the start with that status.
    if (ZelStatus status = table->FindValue(static_cast<int32_t>(genresM.Get(i)), &position)) return status;
    positions.Append(static_cast<uint32_t>(position));
  }
  if (!listFlagM) return errDbNotFound;
  if (ZelStatus status = BuildChannels(positions)) return status;
  if (channelsM.Count() == 0) return errDbNotFound;
  for (int32_t i = 0; i < channelsM.Count(); i++) {
    if (static_cast<DbChannelListItem*>(channelsM.Get(i).get())->FEqual(current)) {
      *out = current;
      return kZelOk;
    }
  }
  // Without the wrap flag there may be nothing further down, so the search turns round. With it
  // the first call already succeeds, as the list isn't empty here.
  ZelStatus status = SurfNext(current, +1, out);
  if (status == errDbNotFound) status = SurfNext(current, -1, out);
  return status;
}

ZelStatus DbGenreChannelSurfer::SurfNext(DbChannelListItem* item, int32_t direction, ref<DbChannelListItem>* out) {
  int32_t n = channelsM.Count();
  auto at = [&](int32_t i) { return static_cast<DbChannelListItem*>(channelsM.Get(i).get()); };
  int32_t found = -1;
  // Going down stops at the first later entry, going up keeps the last earlier one, so both give
  // the nearest only while channelsM ascends in DbCompareEntries order. With 4, 7, 9 and item 7,
  // down gives 9 and up gives 4. item needn't be in the list.
  for (int32_t i = 0; i < n; i++) {
    int32_t order = DbCompareEntries(at(i)->wordsM, item->wordsM);
    if (direction >= 0 && order > 0) {
      found = i;
      break;
    }
    if (direction < 0 && order < 0) found = i;
  }
  if (found < 0 && n > 0 && (flagsM & kDbSurfWrap)) found = direction >= 0 ? 0 : n - 1;
  if (found < 0) return errDbNotFound;
  *out = at(found);
  return kZelOk;
}

// The stations (by station-table position) with a showing in the window
// whose index entries, taken per key, carry every wanted genre position.
ZelStatus DbGenreChannelSurfer::FindStations(const ZelArray& positions, ZelArray* stations) {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbIndexReader> index;
  if (manager) manager->GetGenreIndex(&index);
  if (!index) return errDbNotFound;
  ZelTime base;
  if (ZelStatus status = index->GetStamp(&base)) return status;
  // Nothing precedes the stamp, so both times are clamped to it and their differences can't be
  // negative.
  ZelTime from = std::max(startM - ZelTime(kLookBack), base);
  ZelTime at = std::max(startM, base);
  int64_t fromSeconds = (from - base).Value() / kSecond;
  int64_t atSeconds = (at - base).Value() / kSecond;
  int64_t endSeconds = (endM - base).Value() / kSecond;
  if (fromSeconds > kMaxKeySeconds) return errDbNotFound;
  std::vector<uint32_t> wanted;
  for (int32_t i = 0; i < positions.Count(); i++) wanted.push_back(positions.Get(i));
  // The match below is a single forward pass, which needs the wanted positions in ascending order.
  std::sort(wanted.begin(), wanted.end());
  size_t matched = 0;
  uint32_t previousKey = 0;
  uint8_t entry[kEntrySize] = {};
  // Big-endian keys sort bytewise in time order. 3600 seconds gives 0x00708000, and the zeros
  // after it put the seek ahead of that second's entries.
  ZelPutBe32(entry, static_cast<uint32_t>(fromSeconds) << 11);
  ZelStatus status;
  for (status = index->Seek(entry, entry, nullptr); status == kZelOk; status = index->Seek(entry, entry, nullptr)) {
    uint32_t key = ZelGetBe32(entry);
    int64_t keySeconds = key >> 11;
    // Entries with the same key continue one match, so a showing's genres may be spread over
    // several of them. A new key starts again from none.
    if (key != previousKey) matched = 0;
    previousKey = key;
    // Later keys start no earlier, so the walk can end here with status still kZelOk.
    if (keySeconds >= endSeconds) break;
    if (keySeconds + (ZelGetBe16(entry + 4) & 0x7FFF) < atSeconds) continue;
    if (entry[6] == 0x01 && entry[7] == 0x00) continue;
    // With 3 and 7 wanted, the bytes 3, 5, 7 raise matched to 1, leave it, then raise it to 2, and
    // the station qualifies. With none wanted each entry that gets here qualifies.
    for (int32_t b = 0; b < 6 && matched < wanted.size(); b++)
      if (entry[6 + b] == wanted[matched]) matched++;
    if (matched == wanted.size() && !stations->Contains(key & 0x7FF)) stations->Append(key & 0x7FF);
  }
  return status == errDbNotFound ? kZelOk : status;
}

ZelStatus DbGenreChannelSurfer::BuildChannels(const ZelArray& positions) {
  ZelArray stations(Pool(), kArrayOwner);
  if (ZelStatus status = FindStations(positions, &stations)) return status;
  std::vector<uint32_t> sorted;
  for (int32_t i = 0; i < stations.Count(); i++) sorted.push_back(stations.Get(i));
  std::sort(sorted.begin(), sorted.end());
  // Emptied before the tables are fetched, so a failure from here on can't leave channels of an
  // earlier start behind.
  channelsM.Remove(0, channelsM.Count());
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbChannelTableReader> table;
  if (manager) manager->GetChannelTable(&table);
  ref<DbChannelList> list;
  if (ZelStatus status = DbGetChannelList(&list)) return status;
  if (!table || !list) return errDbNotFound;
  for (uint32_t position : sorted) {
    DbObjId station;
    int32_t number = 0;
    ZelStatus status = table->GetStationAndNumber(static_cast<int32_t>(position), &station, &number);
    // A transient failure ends the build, because skipping the station would leave a shorter list
    // that looks complete. Lasting failures skip just this station.
    if (DbJobFRetryable(status)) return status;
    if (status != kZelOk) continue;
    ref<DbChannelListItem> item;
    status = list->GetChannelForStationAndNumber(station, static_cast<uint32_t>(number), &item);
    if (status == errDbNotFound) continue;
    if (status != kZelOk) return status;
    int32_t accept = 0;
    DbChannelSurfer::FAcceptChannel(item.get(), &accept);
    if (accept) channelsM.Append(item.get());
  }
  return kZelOk;
}
