/*
 * Turns the station schedules into three sorted indexes, one channel at a time. For each channel
 * the days are scanned by name prefix, a day's showings are copied out in a retried transaction,
 * and each showing is then joined with its program's series and genres and written. The
 * ProgramToSeries pair must be finished before the build starts, because it is read here. Genres
 * seen on a channel collect in a table of 256 flags that becomes the channel's Genre records once
 * its days are done.
 */
#include "db/maintenance/dbshowingindexer.h"

#include <cstring>
#include <string>
#include <vector>

#include "db/core/dbdatabase.h"
#include "db/core/dbindexnames.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbschema.h"
#include "db/maintenance/dbguideindexers.h"
#include "events/mcpaction.h"
#include "mfs/nmscan.h"
#include "runtime/zelbyteorder.h"

namespace {

constexpr int32_t kSliceSeconds = 3 * 3600;
// The largest offset that fits the 21 bits above an 11-bit channel: 2097151 seconds, a little over
// 24 days. The 21-day horizon, 1814400 seconds, stays within it.
constexpr int64_t kMaxOffset = 0x1fffff;
constexpr int kMaxGenresPerProgram = 256;

}  // namespace

DbShowingIndexer::DbShowingIndexer(int32_t baseDay, DbChannelMapper* channels, DbGenreMapper* genres)
    : ZelCore(kOwnerDbgc), baseDayM(baseDay), horizonM(0), channelsM(channels), genresM(genres) {
  pLoggerM = McpMakeLogger(Pool(), 3, "DbShowingIndexer");
}

ZelStatus DbShowingIndexer::Build() {
  ptsM = new (Pool()) DbIndexReader(kDbGuideIndexTemp, "ProgramToSeries", 256000, &DbCompareKey16);
  showingM = new (Pool()) DbIndexWriter();
  programM = new (Pool()) DbIndexWriter();
  genreM = new (Pool()) DbIndexWriter();
  ZelStatus err = showingM->Init(12, 102400, 36864, kDbGuideIndexTemp, "Showing", &DbCompareKey12);
  if (!err) err = programM->Init(8, 102400, 4096, kDbGuideIndexTemp, "Program", &DbCompareKey8);
  if (!err) err = genreM->Init(4, 102400, 4096, kDbGuideIndexTemp, "Genre", &DbCompareKey4);
  if (err) return err;
  // Midnight 21 days after the base day; nothing that starts later is indexed.
  horizonM = static_cast<int64_t>(baseDayM + 21) * 86400;
  for (int32_t i = 0; i < channelsM->Count(); i++) {
    uint8_t channelGenres[256] = {};
    // The colon ends the station number, so that station 12 does not also pick up the days of
    // station 123.
    std::string prefix = std::to_string(channelsM->IdStation(i)) + ":";
    NmScanNoTrans scan(Pool(), "/Schedule", nullptr, prefix.c_str());
    for (; scan.FValid(); scan.Next()) VisitStationDay(scan.GetFsId(), i, channelGenres);
    if (scan.Error() && scan.Error() != errNmNameNotFound)
      pLoggerM->LogAtDefault("Error scanning directory: %s", "/Schedule");
    for (int g = 0; g < 256; g++) {
      if (!channelGenres[g]) continue;
      uint8_t record[4];
      record[0] = static_cast<uint8_t>(g >> 8);
      record[1] = static_cast<uint8_t>(g);
      // The channel is stored counting from 1 here, while the Showing and Program words count from
      // 0: index 255 becomes the bytes 1, 0.
      record[2] = static_cast<uint8_t>((i + 1) >> 8);
      record[3] = static_cast<uint8_t>(i + 1);
      if (genreM->Add(record)) pLoggerM->LogAtDefault("Error adding entry to genre index");
    }
  }
  // Each writer is finished even when an earlier one failed, and the first error is the one
  // returned.
  ZelStatus first = showingM->Finish(static_cast<uint32_t>(baseDayM));
  ZelStatus e = programM->Finish(static_cast<uint32_t>(baseDayM));
  if (!first) first = e;
  e = genreM->Finish(static_cast<uint32_t>(baseDayM));
  return first ? first : e;
}

void DbShowingIndexer::VisitStationDay(uint32_t fsid, int32_t channel, uint8_t* channelGenres) {
  static const uint16_t dayType = DbTypeCodeByName("StationDay");
  static const uint16_t showingType = DbTypeCodeByName("Showing");
  static const DbAttrId aShowing = DbIndexAttr(dayType, "Showing");
  static const DbAttrId aProgram = DbIndexAttr(showingType, "Program");
  static const DbAttrId aDate = DbIndexAttr(showingType, "Date");
  static const DbAttrId aTime = DbIndexAttr(showingType, "Time");
  static const DbAttrId aDuration = DbIndexAttr(showingType, "Duration");
  std::vector<Showing> showings;
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    // Showings from an attempt that is being retried would otherwise be indexed twice.
    showings.clear();
    ref<DbObject> day;
    ZelStatus e = DbDatabase::OpenPrimaryObject(Pool(), fsid, &day);
    for (int32_t i = 0; !e && i < day->GetCount(aShowing); i++) {
      ref<DbObject> s;
      if ((e = day->GetObject(aShowing, i, &s))) break;
      showings.push_back({s->GetIntOr(aDate, 0), s->GetIntOr(aTime, 0), s->GetIntOr(aDuration, 0),
                          s->GetCount(aProgram) ? s->GetObjFsIdAt(aProgram, 0) : 0});
    }
    return e;
  });
  if (err) pLoggerM->LogAtDefault("Error visiting station day %ld", static_cast<long>(fsid));
  for (const Showing& s : showings) IndexShowing(s, channel, channelGenres);
}

// Gathers genres over all records of the program; a count of 0 means that it has none. series is
// left untouched when no record is found, so the caller sets it beforehand.
void DbShowingIndexer::LookUpProgram(uint32_t program, uint32_t* series, int32_t* genres, int32_t* count) {
  uint8_t key[16] = {};
  uint8_t record[16];
  ZelPutBe32(key, program);
  *count = 0;
  // The zero-filled key sorts ahead of the program's records, and each record found serves as the
  // next key until another program number turns up.
  for (ZelStatus e = ptsM->Seek(key, record, nullptr); !e && ZelGetBe32(record) == program;
       e = ptsM->Seek(record, record, nullptr)) {
    *series = ZelGetBe32(record + 4);
    // Drops only neighbouring repeats, which takes care of padding: 5 9 9 9 9 9 9 9 adds just 5
    // and 9.
    for (int k = 0; k < 8 && *count < kMaxGenresPerProgram; k++)
      if (*count == 0 || genres[*count - 1] != record[8 + k]) genres[(*count)++] = record[8 + k];
  }
  // The pair 1, 0 stands for a program without genres, so it must not count as two real ones.
  if (*count == 2 && genres[0] == 1 && genres[1] == 0) *count = 0;
}

void DbShowingIndexer::IndexShowing(const Showing& s, int32_t channel, uint8_t* channelGenres) {
  int64_t start = static_cast<int64_t>(s.date) * 86400 + s.time;
  if (start > horizonM) return;
  int64_t end = start + s.duration;
  if (end > horizonM) end = horizonM;
  uint32_t series = 0;
  // The spare room is for padding to a multiple of six: a full 256 genres grow to 258.
  int32_t genres[kMaxGenresPerProgram + 8];
  int32_t n = 0;
  LookUpProgram(s.program, &series, genres, &n);
  // Done before the placeholder is filled in, so a program without genres sets no flag for the
  // channel.
  for (int32_t k = 0; k < n; k++) channelGenres[genres[k] & 0xff] = 1;
  if (n == 0) {
    genres[0] = 1;
    genres[1] = 0;
    n = 2;
  }
  while (n % 6) genres[n] = genres[n - 1], n++;
  const int64_t base = static_cast<int64_t>(baseDayM) * 86400;
  // A long showing is entered again every three hours, so a reader starting in its middle finds it
  // nearby. Seven hours give three slices with 25200, 14400 and 3600 seconds left.
  for (int64_t slice = start; slice < end; slice += kSliceSeconds) {
    int64_t t = slice - base;
    // Skips the slice, not the showing: one that began before the base day still gets its later
    // slices.
    if (t < 0 || t > kMaxOffset) continue;
    // The time left is capped to 15 bits because the top bit marks a slice other than the first.
    int64_t left = std::min<int64_t>(std::max<int64_t>(end - slice, 0), 32767);
    uint16_t flags = static_cast<uint16_t>(left | (slice == start ? 0 : 0x8000));
    for (int32_t g = 0; g < n; g += 6) {
      uint8_t record[12];
      // Offset in the high bits makes the records sort by time, then channel: offset 3600 on
      // channel 5 gives 3600 * 2048 + 5 = 7372805. The channel must stay below 2048 or it would
      // spill into the offset.
      ZelPutBe32(record, static_cast<uint32_t>(t << 11) | static_cast<uint32_t>(channel));
      record[4] = static_cast<uint8_t>(flags >> 8);
      record[5] = static_cast<uint8_t>(flags);
      for (int k = 0; k < 6; k++) record[6 + k] = static_cast<uint8_t>(genres[g + k]);
      showingM->Add(record);
    }
  }
  int64_t t0 = start - base;
  if (t0 >= 0 && t0 <= kMaxOffset) {
    uint8_t record[8];
    ZelPutBe32(record + 4, static_cast<uint32_t>(t0 << 11) | static_cast<uint32_t>(channel));
    ZelPutBe32(record, s.program);
    programM->Add(record);
    // The same word is filed under the series as well, so a showing can be found by either id; 0
    // means no series.
    if (series) {
      ZelPutBe32(record, series);
      programM->Add(record);
    }
  }
  // The placeholder marks no hours. A real lone genre 1 was padded to 1, 1 and so is not mistaken
  // for it.
  if (genres[0] == 1 && genres[1] == 0) return;
  int32_t hour = static_cast<int32_t>(t0 / 3600);
  for (int32_t k = 0; k < n; k++) genresM->MarkHour(genres[k], hour);
}
