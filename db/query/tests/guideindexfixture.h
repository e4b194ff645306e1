/*
 * Sets up a small committed guide on a test volume and gives tests the means to add index files
 * and days that agree with it. SetUp commits three stations first, since the channel table it
 * writes afterwards needs their file ids. A test then packs entries, hands them to Build with the
 * matching entry size, and adds real programs and days through NewProgram and MakeDay. The
 * position of a station in the stations vector ties it all together: packed words, MakeDay and the
 * strings from Of use that number, not the object id.
 */
#pragma once
// A guide over index files built with the index writer: stations 0 (in
// guide, favourite), 1 (in guide) and 2 (never evaluated) on channels 10-12,
// channel and genre tables in their big-endian layouts, real StationDays.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/core/dbindexformat.h"
#include "db/core/dbindexwriter.h"
#include "db/core/dbnamepath.h"
#include "db/query/dbshowingindex.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstationday.h"
#include "db/schema/tests/guidefixture.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "mfs/tmtrans.h"
#include "runtime/zelarray.h"
#include "runtime/zelbyteorder.h"

namespace guidetest {

constexpr int32_t kDay = 200;
constexpr int32_t kHour = 3600;

using Bytes = std::vector<uint8_t>;

// Pushes the highest byte first whatever the host's byte order, so 0x0000000A becomes 00 00 00 0A.
inline void Put32(Bytes* b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b->push_back(static_cast<uint8_t>(v >> shift));
}

// Writes bytes as the guide index's file name, in a transaction of its own.
inline void WriteGuideFile(const char* name, const Bytes& bytes) {
  std::string path = std::string(kDbPaths.guideIndex) + "/" + name;
  ASSERT_EQ(dbtest::DbVolume::Tx([&]() -> ZelStatus {
              uint32_t fsid = 0;
              // Put has to come first because the link needs the fsid it fills in. An error from
              // it skips the link and is what the assertion reports.
              ZelStatus s =
                  FsFile::Put(TmTransaction::Current(), bytes.data(), static_cast<uint32_t>(bytes.size()), &fsid);
              if (s == kZelOk) s = NmPath::LinkMakingDirectories(dbtest::DbVolume::pool, path.c_str(), fsid);
              return s;
            }),
            0);
}

// Time sits above the low 11 bits and the station within them, so comparing words orders by time,
// then station. Hour 1 of station 2 is 3600 << 11 | 2 = 7372802. A station of 2048 or more would
// spill into the time.
inline uint32_t Packed(int32_t seconds, int32_t station) { return static_cast<uint32_t>(seconds) << 11 | station; }

struct ShowingIndexTest : schematest::GuideVolume {
  // Stations 0 (in guide, favourite), 1 (in guide) and 2 (never evaluated),
  // on channels 10, 11 and 12, in the channel table in that order.
  void SetUp() override {
    schematest::GuideVolume::SetUp();
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSetup> setup;
                ref<DbSignalSource> source;
                if (ZelStatus s = DbSetup::New(&setup)) return s;
                if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
                setup->AddSource(source.get());
                for (int32_t i = 0; i < 3; i++) {
                  ref<DbStation> station;
                  std::string name = "S" + std::to_string(i);
                  if (ZelStatus s = DbStation::New(Text(name.c_str()).get(), Text("n").get(), &station)) return s;
                  ref<DbChannel> channel;
                  if (ZelStatus s = DbChannel::New(setup.get(), 10 + i, station.get(), &channel)) return s;
                  channel->SetRecord(i < 2);
                  channel->SetFavorite(i == 0);
                  source->AddChannel(channel.get());
                  // Pushed in loop order, so stations[i] is the station on channel 10 + i.
                  stations.push_back(station->GetObjectRef());
                }
                return kZelOk;
              }),
              0);
    // The fixture lets go of the old manager before it is destroyed. The new one is created after
    // the commit, so its channel list can load the Setup made above.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheIndexReaders | kDbCacheChannelList, 0, 0, &manager);
    Bytes table;
    // The count comes first, then one pair of station file id and channel number for each station:
    // 4 + 3 * 8 = 28 bytes.
    Put32(&table, 3);
    for (int32_t i = 0; i < 3; i++) {
      Put32(&table, stations[i].idFile);
      Put32(&table, static_cast<uint32_t>(10 + i));
    }
    Write("ChannelTable", table);
    Bytes genres;
    // Two header words, the second being the count, then records of 48 bytes: a code and 44 zero
    // bytes from the resize.
    Put32(&genres, 0);
    Put32(&genres, 3);
    for (uint32_t code : {100u, 200u, 300u}) {
      Put32(&genres, code);
      genres.resize(genres.size() + 44);
    }
    Write("GenreTable", genres);
  }
  static void Write(const char* name, const Bytes& bytes) { WriteGuideFile(name, bytes); }
  // Add receives a bare pointer, so size must equal the length of each entry: 8 for ProgramEntry,
  // 16 for ShowingEntry.
  static void Build(const char* name, uint32_t size, DbCompareFn compare, const std::vector<Bytes>& entries) {
    ref<DbIndexWriter> w = new (pool) DbIndexWriter();
    ASSERT_EQ(w->Init(size, 64 * 1024, 4096, kDbPaths.guideIndex, name, compare), 0);
    for (const Bytes& e : entries) ASSERT_EQ(w->Add(e.data()), 0);
    ASSERT_EQ(w->Finish(kDay), 0);
  }
  static ZelTime At(int32_t seconds) {
    ZelTime t;
    t.FromDaySeconds(kDay, seconds);
    return t;
  }
  // Program index entry: program, packed word against the day's start.
  static Bytes ProgramEntry(DbObjId program, int32_t seconds, int32_t station) {
    Bytes e;
    Put32(&e, program.idFile);
    Put32(&e, Packed(seconds, station));
    return e;
  }
  // Showing index entry with its flags and six genre bytes.
  static Bytes ShowingEntry(int32_t seconds, int32_t station, uint16_t flags, std::vector<uint8_t> genres) {
    Bytes e;
    Put32(&e, Packed(seconds, station));
    e.push_back(static_cast<uint8_t>(flags >> 8));
    e.push_back(static_cast<uint8_t>(flags));
    // Short lists are padded with their last genre, so {1, 2} becomes {1, 2, 2, 2, 2, 2}. An empty
    // list gives six zeros and a longer one is cut to six.
    genres.resize(6, genres.empty() ? 0 : genres.back());
    e.insert(e.end(), genres.begin(), genres.end());
    Put32(&e, 0xdeadbeef);  // data the browse does not read
    return e;
  }
  // A StationDay of station with one-hour showings of programs[k] at hour k.
  void MakeDay(int32_t station, const std::vector<DbObjId>& programs) {
    // The save validates the showings' references: vouch until the commit.
    std::unique_ptr<Vouch> vouch;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbStation> st;
                if (ZelStatus s = DbStation::Fetch(stations[station], &st)) return s;
                ref<DbStationDay> day;
                if (ZelStatus s = DbStationDay::New(kDay, st, &day)) return s;
                // The old Vouch goes before its successor is built, as make_unique alone would let
                // the two overlap if this body ran twice.
                vouch.reset();
                vouch = std::make_unique<Vouch>();
                day->ReserveShowings(static_cast<int32_t>(programs.size()));
                for (size_t k = 0; k < programs.size(); k++) {
                  ref<DbProgram> program;
                  if (ZelStatus s = DbProgram::Fetch(programs[k], &program)) return s;
                  ref<DbShowing> showing;
                  // programs[0] starts at 0 and programs[1] at 3600, so the showings follow each
                  // other without gaps.
                  int32_t time = static_cast<int32_t>(k) * kHour;
                  if (ZelStatus s = DbShowing::NewIn(day, kDay, kHour, program, st, time, &showing)) return s;
                  if (ZelStatus s = day->AddShowing(showing->GetObjectRef(), time)) return s;
                }
                return kZelOk;
              }),
              0);
    manager->Flush();
  }
  DbObjId NewProgram(const DbObjId& series) {
    ref<DbProgram> program;
    // EXPECT rather than ASSERT, because the function returns a value. Passing DbNullObjId leaves
    // the program without a series.
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbProgram::New(Text("Other"), &program)) return s;
                if (series == DbNullObjId) return kZelOk;
                ref<DbSeries> owner;
                if (ZelStatus s = DbSeries::Fetch(series, &owner)) return s;
                program->SetSeries(owner.get());
                return kZelOk;
              }),
              0);
    return program->GetObjectRef();
  }
  // "station:hour" of each result.
  std::vector<std::string> Of(const ZelCoreArray& a, bool items) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < a.Count(); i++) {
      // The cast is unchecked, so items must say truthfully whether the array holds browse items
      // or plain showings.
      const DbShowing* s = items ? static_cast<DbSimpleQuery::BrowseByTimeItem*>(a.Get(i).get())->GetShowing()
                                 : static_cast<const DbShowing*>(a.Get(i).get());
      // A showing of a station outside the fixture prints as -1. Hours are cut down, so station 1
      // at 7200 or at 9000 gives "1:2".
      int32_t station = -1;
      for (size_t k = 0; k < stations.size(); k++)
        if (stations[k] == s->GetStation()) station = static_cast<int32_t>(k);
      out.push_back(std::to_string(station) + ":" + std::to_string(s->GetTime() / kHour));
    }
    return out;
  }

  std::vector<DbObjId> stations;
};

using List = std::vector<std::string>;

}  // namespace guidetest
