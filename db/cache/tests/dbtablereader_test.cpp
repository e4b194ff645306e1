// The guide-index tables read from files in their big-endian layouts, once
// until the directory changes; short files refused; and the guide day
// bounds and small helpers beside the lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/cache/dbstationdaystatistics.h"
#include "db/cache/dbtablereader.h"
#include "db/cache/dbwatchtable.h"
#include "db/cache/tests/cachefixture.h"
#include "db/core/dbstatus.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "mfs/tmtrans.h"
#include "runtime/zelstring.h"

namespace cachetest {
namespace {

void Put32(std::vector<uint8_t>* b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b->push_back(static_cast<uint8_t>(v >> shift));
}

struct TableTest : CacheVolume {
  // Writes bytes as the file path (directories made as needed).
  static void Write(const char* path, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                uint32_t fsid = 0;
                ZelStatus s = FsFile::Put(TmTransaction::Current(), bytes.data(),
                                          static_cast<uint32_t>(bytes.size()), &fsid);
                if (s == kZelOk) s = NmPath::LinkMakingDirectories(pool, path, fsid);
                return s;
              }),
              0);
  }
  // N, then N records {station, number}; count overrides N when not -1.
  static std::vector<uint8_t> ChannelTable(const std::vector<std::pair<uint32_t, int32_t>>& rows,
                                           int32_t count = -1) {
    std::vector<uint8_t> b;
    Put32(&b, count == -1 ? static_cast<uint32_t>(rows.size()) : static_cast<uint32_t>(count));
    for (auto& r : rows) {
      Put32(&b, r.first);
      Put32(&b, static_cast<uint32_t>(r.second));
    }
    return b;
  }
};

TEST_F(TableTest, ChannelTableIsReadOnceAndAnswersInsideItsBounds) {
  Write("/GuideIndexV2/ChannelTable", ChannelTable({{100, 2}, {200, static_cast<int32_t>(0x80010002)}, {100, 7}}));
  ref<DbChannelTableReader> reader = new (pool) DbChannelTableReader();
  ASSERT_EQ(Job([&]() -> ZelStatus {
              DbObjId station{};
              int32_t number = 0, index = -1;
              EXPECT_EQ(reader->GetStationAndNumber(1, &station, &number), 0);
              EXPECT_EQ(station, (DbObjId{200, -1}));
              EXPECT_EQ(number, static_cast<int32_t>(0x80010002));
              for (int32_t bad : {3, -1}) EXPECT_EQ(reader->GetStation(bad, &station), errDbNotFound) << bad;
              EXPECT_EQ(reader->FindStationAndNumber(DbObjId{100, -1}, 7, &index), 0);
              EXPECT_EQ(index, 2);
              EXPECT_EQ(reader->FindStation(100, &index), 0);
              EXPECT_EQ(index, 0);
              EXPECT_EQ(reader->FindStation(300, &index), errDbNotFound);
              return kZelOk;
            }),
            0);
  EXPECT_EQ(reader->GetReadCount(), 1u);
}

TEST_F(TableTest, ChangedDirectoryIsReadAgain) {
  Write("/GuideIndexV2/ChannelTable", ChannelTable({{100, 2}}));
  ref<DbChannelTableReader> reader = new (pool) DbChannelTableReader();
  DbObjId station{};
  ASSERT_EQ(Job([&]() { return reader->GetStation(0, &station); }), 0);
  uint32_t dir = Named("/GuideIndexV2");
  ASSERT_EQ(DbWatchTable()->BreakWatches(dir), 0);
  ASSERT_EQ(Job([&]() { return reader->GetStation(0, &station); }), 0);
  EXPECT_EQ(reader->GetReadCount(), 2u);
}

// The count comes from the file: one larger than the records there must
// not send a lookup past the end of the copy.
TEST_F(TableTest, ShortOrMissingTableIsNotFound) {
  ref<DbChannelTableReader> channels = new (pool) DbChannelTableReader();
  ref<DbGenreTableReader> genres = new (pool) DbGenreTableReader();
  DbObjId station{};
  int32_t value = 0;
  EXPECT_EQ(Job([&]() { return channels->GetStation(0, &station); }), errDbNotFound);
  Write("/GuideIndexV2/ChannelTable", ChannelTable({{100, 2}, {200, 3}}, 5000));
  EXPECT_EQ(Job([&]() { return channels->GetStation(4000, &station); }), errDbNotFound);
  EXPECT_EQ(Job([&]() { return channels->GetStation(0, &station); }), errDbNotFound);
  EXPECT_EQ(channels->GetReadCount(), 0u);

  std::vector<uint8_t> genre;
  Put32(&genre, 0);
  Put32(&genre, 2);
  for (uint32_t v : {17u, 42u}) {
    Put32(&genre, v);
    genre.resize(genre.size() + 44, 0);
  }
  Write("/GuideIndexV2/GenreTable", genre);
  int32_t index = -1;
  ASSERT_EQ(Job([&]() { return genres->FindValue(42, &index); }), 0);
  EXPECT_EQ(index, 1);
  ASSERT_EQ(Job([&]() { return genres->GetValue(0, &value); }), 0);
  EXPECT_EQ(value, 17);
  EXPECT_EQ(Job([&]() { return genres->GetValue(2, &value); }), errDbNotFound);
}

TEST_F(TableTest, GuideBoundsComeFromTheScheduleNames) {
  ref<DbStationDayStatistics> stats = new (pool) DbStationDayStatistics();
  int32_t found = -1, first = 0, last = 0;
  stats->GetBounds(&found, &first, &last);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(last, first - 1);
  EXPECT_FALSE(stats->FAnyFutureEpg());

  // Station 5, day 100 from 82800 s for 3600 s: it ends at midnight.
  uint32_t fsid = Make(kAvalanche, [](DbObject*) {});
  for (const char* name : {"5:00100:82800:03600:0:0", "5:00099:00000:03600:0:0", "not-a-schedule-name"}) {
    std::string path = std::string("/Schedule/") + name;
    ASSERT_EQ(Tx([&]() { return NmPath::LinkMakingDirectories(pool, path.c_str(), fsid); }), 0);
  }
  stats->UpdateBounds();
  stats->GetBounds(&found, &first, &last);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(first, 99);
  EXPECT_EQ(last, 100);
}

TEST_F(TableTest, ProgramIdKeysAndRanges) {
  struct Case {
    const char* text;
    uint8_t kind;
    uint32_t value;
    const char* formatted;
  } cases[] = {{"A1f", 'A', 31, "A1f"}, {"123", 0, 123, "123"}, {"X5", 0, 0, "0"}};
  for (const Case& c : cases) {
    DbProgramIdKey k = DbProgramIdKey::Parse(c.text);
    EXPECT_EQ(k.kind, c.kind) << c.text;
    EXPECT_EQ(k.value, c.value) << c.text;
    EXPECT_STREQ(DbProgramIdKey::Format(k, pool)->Utf8(), c.formatted) << c.text;
  }
  EXPECT_TRUE(DbTimeRangesOverlap(ZelTime(int64_t{10}), ZelTime(int64_t{20}), ZelTime(int64_t{20}), ZelTime(int64_t{30})));
  EXPECT_FALSE(DbTimeRangesOverlap(ZelTime(int64_t{10}), ZelTime(int64_t{19}), ZelTime(int64_t{20}), ZelTime(int64_t{30})));
}

TEST_F(TableTest, PathOrAncestorAndEntryCounts) {
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              uint32_t made = 0;
              ZelStatus s = NmPath::Mkdir(pool, "/Top", &made);
              return s ? s : NmPath::Mkdir(pool, "/Top/Mid", &made);
            }),
            0);
  uint32_t top = Named("/Top"), mid = Named("/Top/Mid");
  uint32_t fsid = 0;
  uint8_t type = 0;
  int32_t whole = -1, count = -1;
  ASSERT_EQ(Job([&]() { return DbLookupPathOrAncestor(pool, "/Top/Gone/Leaf", &fsid, &type, &whole); }), 0);
  EXPECT_EQ(fsid, top);
  EXPECT_EQ(whole, 0);
  ASSERT_EQ(Job([&]() { return DbLookupPathOrAncestor(pool, "/Top/Mid", &fsid, &type, &whole); }), 0);
  EXPECT_EQ(fsid, mid);
  EXPECT_EQ(whole, 1);
  EXPECT_EQ(Job([&]() { return DbLookupPathOrAncestor(pool, "Top", &fsid, &type, &whole); }), errDbNotFound);
  ASSERT_EQ(Job([&]() { return DbCountDirectoryEntries(pool, "/Top", &count); }), 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(Job([&]() { return DbCountDirectoryEntries(pool, "/Nowhere", &count); }), 0);
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace cachetest
