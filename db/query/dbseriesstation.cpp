// The series-station query. Positioning and every line read run in a
// transaction of their own; a line's stations are collected after its
// transaction has ended, from the cache's Program index and channel list.
#include "db/query/dbseriesstation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbtablereader.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbindexreader.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbstatus.h"
#include "db/query/dbshowingindex.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "runtime/zelarray.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zelstring.h"

namespace {

// Builds pages of (series, station) rows in three stages: a reader over the title index is stood
// at a key or an anchor row, lines are read down or up from there through an optional genre
// filter, and each series is expanded into the stations that still air it. The reader itself
// carries the place from Position to ReadRows, so both must use the same one, in that order. An
// upward page is gathered backwards, lines and stations alike, and turned round once at the end.
// Missing index or channel data gives no rows; other failures go back to the caller.
constexpr uint32_t kProgramEntry = 8;
constexpr int32_t kArrayOwner = 3;
constexpr char kTitleIndex[] = "Title";

using Items = std::vector<ref<DbChannelListItem>>;

// What CollectStations joins: programs yields a series' showings as packed station numbers and
// times, channels turns a number into a station id, and list turns that id into the channel with
// its guide flag and lineup order.
struct Sources {
  ref<DbIndexReader> programs;
  ref<DbChannelTableReader> channels;
  ref<DbChannelList> list;
};

ZelStatus GetSources(Sources* src) {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  if (!manager) return errDbNotFound;
  manager->GetProgramIndex(&src->programs);
  manager->GetChannelTable(&src->channels);
  if (!src->programs || !src->channels) return errDbNotFound;
  if (ZelStatus s = DbGetChannelList(&src->list)) return s;
  return src->list ? ZelStatus(kZelOk) : ZelStatus(errDbNotFound);
}

// Whether the latest showing at start on station counts for time.
ZelStatus FCounts(const DbObjId& station, const ZelTime& start, const ZelTime& time, int32_t onAir, bool* counts) {
  *counts = start > time;
  // With time 20:00, a start at 20:30 counts at once and a start at 19:30 without onAir is out at
  // once. A start at 20:00, or at 19:30 with onAir, depends on the end, which the index entry
  // lacks, so the showing must be looked up.
  if (*counts || (start < time && !onAir)) return kZelOk;
  ref<DbStationDay> day;
  ref<DbShowing> showing;
  int32_t index = 0;
  ZelStatus s = DbFindShowingAtTime(station, start, &day, &index, &showing);
  if (s == errDbNotFound) return kZelOk;
  if (s != kZelOk) return s;
  ZelTime end;
  showing->GetEndTime(&end);
  *counts = end > time;
  return kZelOk;
}

// The in-guide channels whose station airs the series as time and onAir
// say, in lineup order. Only a station's latest showing is considered.
ZelStatus CollectStations(uint32_t series, const ZelTime& time, int32_t onAir, Items* out) {
  out->clear();
  Sources src;
  // Without these sources the series just has no stations, and ReadRows goes on to the next line;
  // any other error ends the page.
  if (ZelStatus s = GetSources(&src)) return s == errDbNotFound ? kZelOk : s;
  std::vector<uint32_t> seen;
  uint8_t cursor[kProgramEntry] = {};
  // Entries start with the big-endian series number, so they sort by series. For series 7 the
  // cursor is 8 followed by zeros, and the entry before it is the last one of series 7.
  ZelPutBe32(cursor, series + 1);
  for (;;) {
    uint8_t entry[kProgramEntry];
    // Packed times count from 00:00 of the index's stamp day.
    ZelTime base;
    ZelStatus s = src.programs->SeekBefore(cursor, entry, &base);
    if (s == errDbNotFound || (s == kZelOk && ZelGetBe32(entry) != series)) break;
    if (s != kZelOk) return s;
    // The next SeekBefore starts from this entry, so the walk goes down through the series, latest
    // start first.
    memcpy(cursor, entry, kProgramEntry);
    // The low kDbIndexStationBits bits are the station's number in the channel table, the bits
    // above them the start in seconds from base.
    uint32_t word = ZelGetBe32(entry + 4);
    DbObjId station;
    s = src.channels->GetStation(static_cast<int32_t>(word & ((1u << kDbIndexStationBits) - 1)), &station);
    // This must come before the skip below, or a failure worth retrying would silently drop the
    // station from the page.
    if (DbJobFRetryable(s)) return s;
    // The first entry met for a station is its latest, and if that one is over by time, the
    // earlier ones are too. The station is noted before the channel checks, so one without a guide
    // channel is not looked up again.
    if (s != kZelOk || std::find(seen.begin(), seen.end(), station.idFile) != seen.end()) continue;
    seen.push_back(station.idFile);
    ref<DbChannelListItem> item;
    s = src.list->GetChannelForStation(station, false, 0, nullptr, &item);
    if (s == errDbNotFound) continue;
    if (s != kZelOk) return s;
    if (!item->FInGuide(false)) continue;
    ZelTime start = base + ZelTime(int64_t{word >> kDbIndexStationBits} * ZelTime::kNsPerSec);
    bool counts = false;
    if ((s = FCounts(station, start, time, onAir, &counts)) != kZelOk) return s;
    if (counts) out->push_back(item);
  }
  // Stations were met in order of time. TrimAtAnchor and the upward reversal need the same lineup
  // order on every page, or rows would repeat or go missing between pages.
  std::sort(out->begin(), out->end(), [](const ref<DbChannelListItem>& a, const ref<DbChannelListItem>& b) {
    return DbCompareEntries(a->wordsM, b->wordsM) < 0;
  });
  return kZelOk;
}

// Stands the reader just before the first line from key (with an anchor,
// the anchor's line when it is there), so that the next read gives it.
ZelStatus Position(ZelMempool* pool, QueryWord* reader, const char* key, const DbSeriesStation* anchor,
                   bool forward) {
  DbReadOnlyTxnGuard guard;
  int32_t exact = 0;
  if (ZelStatus s = reader->Seek(key, &exact, 0)) return s;
  ref<ZelString> line;
  if (ZelStatus s = reader->ReadNext(nullptr, &line)) return s;
  // Several series can share one title key, so this walks the lines of that key until the anchor's
  // series turns up. If it is gone, the walk stops at the first line with another key; running off
  // the index returns errDbNotFound, which becomes an empty page.
  while (anchor) {
    ref<ZelString> lineKey;
    QueryWord::GetKey(pool, line->Utf8(), &lineKey);
    if (strcmp(lineKey->Utf8(), key) != 0 || QueryWord::ParseObjectId(line->Utf8()) == anchor->seriesM) break;
    if (ZelStatus s = reader->ReadNext(nullptr, &line)) return s;
  }
  // The line was already consumed by ReadNext, so one step back makes it the next one read
  // downwards.
  if (ZelStatus s = reader->ReadPrev(nullptr, &line)) return s;
  // ReadPrev gives the line behind the reader, so going upwards the reader must stand after the
  // anchor's line to read it first. Without an anchor it stays put, and an upward page starts with
  // the line before key.
  if (anchor && !forward) return reader->ReadNext(nullptr, &line);
  return kZelOk;
}

// The filter of the genres' table positions; none without genres. found
// is false when a genre is not in the table.
ZelStatus MakeFilter(ZelMempool* pool, const ZelArray* genres, ref<QueryWord::Filter>* out, bool* found) {
  *out = nullptr;
  *found = true;
  if (!genres || genres->Count() == 0) return kZelOk;
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbGenreTableReader> table;
  if (manager) manager->GetGenreTable(&table);
  if (!table) return errDbNotFound;
  ZelArray positions(pool, kArrayOwner);
  for (int32_t i = 0; i < genres->Count(); i++) {
    int32_t index = 0;
    ZelStatus s = table->FindValue(static_cast<int32_t>(genres->Get(i)), &index);
    // No line can carry a genre the table lacks, so this is an empty result and not an error,
    // unlike a missing table above.
    if (s == errDbNotFound) {
      *found = false;
      return kZelOk;
    }
    if (s != kZelOk) return s;
    positions.Append(static_cast<uint32_t>(index));
  }
  *out = new (pool) DbSeriesStationQueryFilter(&positions);
  return kZelOk;
}

// With the anchor's series, the stations before (downwards) or after
// (upwards) the anchor's station go: the page goes on from the anchor row.
void TrimAtAnchor(const DbSeriesStation* anchor, bool forward, Items* stations) {
  for (size_t i = 0; i < stations->size(); i++) {
    // With stations A, B, C and the anchor on B, forward leaves B, C and upwards leaves A, B: the
    // anchor's row stays in both. If its station is no longer among them, the list stays whole.
    if (!((*stations)[i]->GetStationRef() == anchor->stationM)) continue;
    if (forward)
      stations->erase(stations->begin(), stations->begin() + static_cast<std::ptrdiff_t>(i));
    else
      stations->erase(stations->begin() + static_cast<std::ptrdiff_t>(i) + 1, stations->end());
    return;
  }
}

ZelStatus ReadRows(ZelMempool* pool, QueryWord* reader, QueryWord::Filter* filter, const DbSeriesStation* anchor,
                   const ZelTime& time, int32_t onAir, int32_t limit, bool forward, ZelCoreArray* out) {
  while (out->Count() < limit) {
    ref<ZelString> line;
    ZelStatus s;
    {
      DbReadOnlyTxnGuard guard;
      s = forward ? reader->ReadNext(filter, &line) : reader->ReadPrev(filter, &line);
    }
    // The end of the index ends the page with the rows gathered so far, perhaps none.
    if (s == errDbNotFound) return kZelOk;
    if (s != kZelOk) return s;
    DbObjId series = QueryWord::ParseObjectId(line->Utf8());
    Items stations;
    if ((s = CollectStations(series.idFile, time, onAir, &stations)) != kZelOk) return s;
    // Taken before the trim, so a row carries the same flag wherever a page happens to cut the
    // series.
    int32_t several = stations.size() > 1;
    if (anchor && anchor->seriesM == series) TrimAtAnchor(anchor, forward, &stations);
    anchor = nullptr;  // only the first line read is the anchor's
    if (!forward) std::reverse(stations.begin(), stations.end());
    // The limit can fall inside a series; a later page with the last row as anchor takes up the
    // remaining stations through TrimAtAnchor.
    for (size_t i = 0; i < stations.size() && out->Count() < limit; i++)
      out->Append(new (pool) DbSeriesStation(series, stations[i]->GetStationRef(), several));
  }
  return kZelOk;
}

}  // namespace

DbSeriesStation::DbSeriesStation(const DbObjId& series, const DbObjId& station, int32_t severalStations)
    : ZelCore(kOwnerDatabase), seriesM(series), stationM(station), severalStationsM(severalStations) {}

DbSeriesStationQueryFilter::DbSeriesStationQueryFilter(const ZelArray* positions) : countM(0) {
  for (int32_t i = 0; i < positions->Count() && countM < kMaxCodes; i++, countM++) {
    uint32_t position = positions->Get(i);
    char code[3] = {'x', 'x', 0};
    // Position 26 becomes "1a". One above 255 does not fit two digits and keeps "xx", which equals
    // no hex pair, so the filter then refuses such lines.
    if (position <= 255) snprintf(code, sizeof code, "%02x", position);
    codesM[countM][0] = code[0];
    codesM[countM][1] = code[1];
  }
}

int32_t DbSeriesStationQueryFilter::Accept(const char* line) {
  const char* p = line;
  if (!QueryWord::SkipField(&p) || !QueryWord::SkipField(&p)) return 0;
  int32_t count = 0;
  // Codes 03 and 1a against "031a07" reach the count at the second pair and stop there; "0307"
  // ends with 1 and is refused.
  for (; p[0] && p[0] != '\n' && p[1] && p[1] != '\n' && count < countM; p += 2) {
    for (int32_t i = 0; i < countM; i++) {
      if (p[0] == codesM[i][0] && p[1] == codesM[i][1]) {
        count++;
        break;
      }
    }
  }
  // The count stands for "every code" as long as neither the codes nor a line's pairs repeat. With
  // no codes, a line that has both fields passes.
  return count == countM;
}

ZelStatus DbQuerySeriesStations(ZelMempool* pool, const ZelArray* genres, const char* key,
                                const DbSeriesStation* anchor, const ZelTime& time, int32_t onAir, int32_t limit,
                                int32_t forward, ZelCoreArray* out) {
  out->Remove(0, out->Count());
  char path[64];
  snprintf(path, sizeof path, "%s/%s", kDbPaths.guideIndex, kTitleIndex);
  ref<QueryWord> reader = new (pool) QueryWord();
  ZelStatus s = reader->Open(path);
  if (s == kZelOk) s = Position(pool, reader.get(), key, anchor, forward != 0);
  if (s != kZelOk) return s == errDbNotFound ? kZelOk : s;
  ref<QueryWord::Filter> filter;
  bool found = true;
  // An unknown genre leaves s at kZelOk, so the caller gets success with out empty.
  if ((s = MakeFilter(pool, genres, &filter, &found)) != kZelOk || !found) return s;
  s = ReadRows(pool, reader.get(), filter.get(), anchor, time, onAir, limit, forward != 0, out);
  // Upward rows D, C, B become B, C, D. This also runs after a failure, so rows already gathered
  // are in index order too.
  if (!forward) DbReverseArray(out);
  return s;
}

ZelStatus DbQuerySeriesStationsFromAnchor(ZelMempool* pool, const ZelArray* genres, const DbSeriesStation* anchor,
                                          const ZelTime& time, int32_t onAir, int32_t limit, int32_t forward,
                                          ZelCoreArray* out) {
  ref<ZelString> key;
  {
    // The guard must end before the query below, which opens transactions of its own. If the
    // series is gone, its fetch status is returned rather than an empty page.
    DbReadOnlyTxnGuard guard;
    ref<DbSeries> series;
    if (ZelStatus s = DbSeriesBase::Fetch(anchor->seriesM, &series)) return s;
    ref<ZelString> title;
    series->GetTitle(&title);
    DbMakeTitleKey(&key, pool, title.get());
  }
  return DbQuerySeriesStations(pool, genres, key->Utf8(), anchor, time, onAir, limit, forward, out);
}

ZelStatus DbGetNextSeriesShowing(const DbSeriesStation* row, const ZelTime& time, int32_t byEnd,
                                 ref<DbShowing>* out) {
  *out = nullptr;
  ZelCoreArray found(DbDatabase::GetMempool(), kArrayOwner);
  // A failed search passes its own status on, while an empty result becomes errDbNotFound; *out is
  // null in both cases.
  if (ZelStatus s = DbGetShowingsOfProgram(row->seriesM, row->stationM, time, byEnd, 1, &found)) return s;
  if (found.Count() == 0) return errDbNotFound;
  *out = ref<DbShowing>(static_cast<DbShowing*>(found.Get(0).get()));
  return kZelOk;
}
