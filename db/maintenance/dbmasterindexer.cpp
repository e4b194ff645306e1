/*
 * Runs a guide index build from start to install, and converts an index of the older layout to the
 * current one. During a collector pass, Start creates the mappers and indexers, Visit forwards
 * each object, and After has them finish in the temporary folder, adds the tables and replaces the
 * live index only when the required files exist. The base day and the two mappers are shared, so
 * the showing index and the tables agree on day and positions. ConvertGuideIndex works separately,
 * from the old folder straight into the live one.
 */
#include "db/maintenance/dbmasterindexer.h"

#include <cstring>
#include <string>
#include <vector>

#include "db/cache/dbutil.h"
#include "db/config/dbarmconfigutil.h"
#include "db/core/dbindexreader.h"
#include "db/core/dbindexwriter.h"
#include "db/core/dbretry.h"
#include "events/mcpaction.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zeltime.h"

namespace {

const char* const kOldIndex = "/GuideIndex";
const char* const kOldIndexTemp = "/GuideIndex.temp";

}  // namespace

// Gives the day number before the current one: if the clock stands in day 12000, the base day is
// 11999.
int32_t DbIndexBaseDay() {
  ZelTime now;
  now.Now();
  int32_t day = 0, seconds = 0;
  now.ToDaySeconds(&day, &seconds);
  return day - 1;
}

DbMasterIndexer::DbMasterIndexer() : baseDayM(0) {}

template <class F>
void DbMasterIndexer::EachMember(F f) {
  // The casts give the braced list one element type. The showing indexer is not in the list, so it
  // gets no Start, Visit or After from here; After calls its Build directly. Members not yet
  // created are skipped.
  for (DbGcIndexer* member : {static_cast<DbGcIndexer*>(keywordM.get()), static_cast<DbGcIndexer*>(seriesM.get()),
                              static_cast<DbGcIndexer*>(tmsM.get()), static_cast<DbGcIndexer*>(ptsM.get()),
                              static_cast<DbGcIndexer*>(correlationM.get())})
    if (member) f(member);
}

void DbMasterIndexer::Nuke(const char* path) {
  if (ZelStatus err = DbEmptyDirectory(path)) pLoggerM->LogAtDefault("Error nuking %s: %s", path, ZelErrorName(err));
}

void DbMasterIndexer::Start() {
  ZelMempool* pool = Pool();
  pLoggerM = McpMakeLogger(pool, 3, "DbMasterIndexer");
  // The day is read once and kept, so a build that runs past midnight uses the same base day in
  // the showing index and the genre table.
  baseDayM = DbIndexBaseDay();
  pLoggerM->Log(5, "Master indexer start%c", '.');
  // Leftovers of an earlier run must go before the members open their outputs in this folder.
  Nuke(kDbGuideIndexTemp);
  // The mappers come first because the indexers below receive them in their constructors.
  channelsM = new (pool) DbChannelMapper(pool);
  genresM = new (pool) DbGenreMapper(pool);
  keywordM = new (pool) DbKeywordIndexer();
  seriesM = new (pool) DbSeriesIndexer(genresM.get());
  tmsM = new (pool) DbTmsIndexer();
  ptsM = new (pool) DbPtsIndexer(genresM.get());
  showingM = new (pool) DbShowingIndexer(baseDayM, channelsM.get(), genresM.get());
  correlationM = new (pool) DbCorrelationIndexer();
  EachMember([](DbGcIndexer* m) { m->Start(); });
}

void DbMasterIndexer::Visit(DbObject* object) {
  EachMember([&](DbGcIndexer* m) { m->Visit(object); });
}

// A failed pass still reaches the members, so they can close their files, but nothing is
// installed; the temporary folder then stays until the next Start empties it. Errors of single
// steps are logged and do not stop the sequence.
void DbMasterIndexer::After(int32_t fSuccess) {
  if (!pLoggerM) return;  // never started
  if (fSuccess) {
    if (ZelStatus err = WriteChannelTable())
      pLoggerM->LogAtDefault("Error writing channel table: %s", ZelErrorName(err));
  }
  EachMember([&](DbGcIndexer* m) { m->After(fSuccess); });
  if (!fSuccess) return;
  if (ZelStatus err = showingM->Build())
    pLoggerM->LogAtDefault("Error building showing index: %s", ZelErrorName(err));
  // Written after Build because the showing indexer holds the genre mapper; hour bits set up to
  // this point are part of the file image.
  if (ZelStatus err = WriteGenreTable()) pLoggerM->LogAtDefault("Error writing genre table: %s", ZelErrorName(err));
  // An earlier step that failed and was only logged shows up here as a missing file, and the live
  // index is then left as it was.
  if (!FRequiredFilesPresent()) {
    pLoggerM->LogAtDefault("Program guide index files were not built\n");
    return;
  }
  if (ZelStatus err = DbInstallDirectory(kDbGuideIndexTemp, kDbGuideIndex))
    pLoggerM->LogAtDefault("Error installing directory: %s", ZelErrorName(err));
  Nuke(kDbGuideIndexTemp);
  Nuke(kOldIndex);
  Nuke(kOldIndexTemp);
}

// The keyword, name, title, Tms and correlation files are not on the list, so an index lacking
// them is still installed. A lookup error of another kind counts as missing too.
bool DbMasterIndexer::FRequiredFilesPresent() {
  static const char* const files[] = {"GenreTable",          "ChannelTable",    "Genre.key",
                                      "Genre.index",         "Program.key",     "Program.index",
                                      "ProgramToSeries.key", "ProgramToSeries.index", "Showing.key",
                                      "Showing.index"};
  for (const char* file : files) {
    std::string path = std::string(kDbGuideIndexTemp) + "/" + file;
    ZelStatus err = DbRetriedTransaction([&](TmTransaction*) {
      uint32_t fsid = 0;
      uint8_t type = 0;
      return NmPath::Lookup(Pool(), path.c_str(), &fsid, &type);
    });
    if (err) {
      pLoggerM->LogAtDefault("missing file %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

// An empty image stands in for a mapper without a table, so the file still exists.
ZelStatus DbMasterIndexer::WriteTable(const char* name, uint8_t* chunk, uint32_t bytes) {
  // A caller passing a null chunk may ask for at most these 8 bytes.
  uint8_t empty[8] = {};
  if (!chunk) chunk = empty;
  std::string path = std::string(kDbGuideIndexTemp) + "/" + name;
  // The file and its name are made in one transaction, so a failed link does not leave an unnamed
  // file behind.
  return DbRetriedTransaction([&](TmTransaction* trans) -> ZelStatus {
    uint32_t fsid = 0;
    ZelStatus err = FsFile::Put(trans, chunk, bytes, &fsid);
    if (!err) err = NmPath::LinkMakingDirectories(Pool(), path.c_str(), fsid);
    return err;
  });
}

ZelStatus DbMasterIndexer::WriteChannelTable() {
  uint8_t* chunk = channelsM->Chunk();
  if (chunk) ZelPutBe32(chunk, static_cast<uint32_t>(channelsM->Count()));
  // Without a chunk, four zero bytes are written, which read as a channel count of zero.
  return WriteTable("ChannelTable", chunk, chunk ? channelsM->FileBytes() : 4);
}

ZelStatus DbMasterIndexer::WriteGenreTable() {
  uint8_t* chunk = genresM->Chunk();
  if (chunk) {
    ZelPutBe32(chunk, static_cast<uint32_t>(baseDayM));
    ZelPutBe32(chunk + 4, static_cast<uint32_t>(genresM->Count()));
  }
  // This header serves when the mapper got no chunk: it keeps the base day and states zero genres.
  uint8_t header[8];
  ZelPutBe32(header, static_cast<uint32_t>(baseDayM));
  ZelPutBe32(header + 4, 0);
  return chunk ? WriteTable("GenreTable", chunk, genresM->FileBytes()) : WriteTable("GenreTable", header, 8);
}

// --- the previous generation ---

namespace {

// Slice start shifted by 10 becomes shifted by 11; the channel keeps bits 0-9.
uint32_t WidenChannelWord(uint32_t word) { return ((word & 0x7ffffc00u) << 1) | (word & 0x3ffu); }

// Copies one index from the old folder to the live one, widening the channel word at wordOffset in
// each record. The size must not exceed the 16-byte buffers.
ZelStatus ConvertPair(ZelMempool* pool, const char* name, uint32_t size, uint32_t buffer, uint32_t block,
                      DbCompareFn compare, uint32_t wordOffset) {
  ref<DbIndexReader> reader = new (pool) DbIndexReader(kOldIndex, name, 256000, compare);
  ref<DbIndexWriter> writer = new (pool) DbIndexWriter();
  ZelStatus err = writer->Init(size, buffer, block, kDbGuideIndex, name, compare);
  if (err) return err;
  uint8_t record[16], converted[16];
  ZelTime stamp;
  // The last record read is the key for the next Seek in the old index, so it must keep its old
  // form; the conversion goes to a second buffer.
  for (err = reader->First(record, &stamp); !err; err = reader->Seek(record, record, &stamp)) {
    memcpy(converted, record, size);
    // Slice 5 on channel 7 is 5 * 1024 + 7 = 5127 in the old form and 5 * 2048 + 7 = 10247 in the
    // new one.
    ZelPutBe32(converted + wordOffset, WidenChannelWord(ZelGetBe32(record + wordOffset)));
    if ((err = writer->Add(converted))) return err;
  }
  // Running out of records reports errDbNotFound, the normal end of the loop; another status is a
  // real failure.
  if (err != errDbNotFound) return err;
  if ((err = reader->GetStamp(&stamp)) && err != errDbNotFound) return err;
  int32_t day = 0, seconds = 0;
  stamp.ToDaySeconds(&day, &seconds);
  // The old stamp's day carries over to the new index; an index without a stamp gets 0.
  return writer->Finish(err ? 0 : static_cast<uint32_t>(day));
}

bool FConvertedPairFile(const char* name) {
  for (const char* skip : {"Showing.index", "Showing.key", "Program.index", "Program.key"})
    if (strcmp(name, skip) == 0) return true;
  return false;
}

}  // namespace

// Rebuilds the live folder from the old one, which is only read. The first error ends the work and
// leaves the live folder partly filled; a new call starts by removing it.
ZelStatus ConvertGuideIndex(ZelMempool* pool) {
  ZelStatus err = DbRemoveTree(pool, kDbGuideIndex);
  if (err) return err;
  err = DbRetriedTransaction([&](TmTransaction*) {
    uint32_t fsid = 0;
    return NmPath::Mkdir(pool, kDbGuideIndex, &fsid);
  });
  if (err) return err;
  // The names are gathered first and the scan is closed before the copying transactions begin.
  std::vector<std::string> names;
  {
    NmScanNoTrans scan(pool, kOldIndex, nullptr, nullptr);
    for (; scan.FValid(); scan.Next()) names.emplace_back(scan.GetName());
    if (scan.Error()) return scan.Error();
  }
  for (const std::string& name : names) {
    // These files hold words in the old form, so they are rebuilt by ConvertPair below instead of
    // being copied.
    if (FConvertedPairFile(name.c_str())) continue;
    std::string from = std::string(kOldIndex) + "/" + name, to = std::string(kDbGuideIndex) + "/" + name;
    err = DbRetriedTransaction([&](TmTransaction*) { return NmPath::Copy(pool, from.c_str(), to.c_str()); });
    if (err) return err;
  }
  // A Showing record has its channel word at the start, a Program record after its first four
  // bytes.
  err = ConvertPair(pool, "Showing", 12, 102400, 36864, &DbCompareKey12, 0);
  if (!err) err = ConvertPair(pool, "Program", 8, 102400, 4096, &DbCompareKey8, 4);
  return err;
}

// Reduces the setting to 0 or 1; a missing configuration counts as 0.
int32_t GetForceBackhaul() {
  ref<DbArmConfig> config;
  GetArmConfig(&config);
  return config && config->GetForceBackhaul() != 0 ? 1 : 0;
}
