// The guide index as the collector's pass builds it: a small guide (two
// stations on three channel numbers, a series, programs with genres and
// people, a day of showings) indexed into "/GuideIndexV2" and every file
// read back field by field; the swap, a build that cannot write, the
// previous generation's conversion, and the guide queries over the result.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/core/dbindexreader.h"
#include "db/core/dbindexwriter.h"
#include "db/core/dbindexnames.h"
#include "db/core/dbschema.h"
#include "db/maintenance/dbgc.h"
#include "db/maintenance/dbmasterindexer.h"
#include "db/maintenance/dbshowcaseindexer.h"
#include "db/maintenance/tests/gcfixture.h"
#include "db/query/dbshowingindex.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstationday.h"
#include "db/schema/tests/guidefixture.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelarray.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"

namespace {

using Bytes = std::vector<uint8_t>;
using gctest::ListMfs;
using gctest::ReadMfs;

void Put16(Bytes* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v >> 8));
  b->push_back(static_cast<uint8_t>(v));
}
void Put32(Bytes* b, uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xffff);
}
void Put64(Bytes* b, uint64_t v) {
  Put32(b, static_cast<uint32_t>(v >> 32));
  Put32(b, static_cast<uint32_t>(v));
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Be32(uint32_t v) {
  Bytes b;
  Put32(&b, v);
  return b;
}
Bytes Be16(uint32_t v) {
  Bytes b;
  Put16(&b, v);
  return b;
}
std::string Hex(uint32_t v) {
  char s[16];
  snprintf(s, sizeof s, "%x", v);
  return s;
}
Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::vector<Bytes> Sorted(std::vector<Bytes> v) {
  std::sort(v.begin(), v.end());
  return v;
}

struct IndexPair {
  std::vector<Bytes> records;
  int32_t day = -1;  // the stamp's day, -1 when the pair has none
  ZelStatus status = 0;
};

constexpr int32_t kHour = 3600;

struct GuideIndexTest : schematest::GuideVolume {
  void SetUp() override {
    schematest::GuideVolume::SetUp();
    ZelLogToStdout(0);
    baseDay = DbIndexBaseDay();
    MakeGenres();
    MakeLineup();
    MakePrograms();
    // P1 on station 0 at 01:00 today for seven hours; the fixture's program
    // on station 1 at 00:00 today for half an hour.
    MakeDay(0, baseDay + 1, {{p1, kHour, 7 * kHour}});
    MakeDay(1, baseDay + 1, {{programM, 0, 1800}});
  }

  // Genre objects 100 and 200, which the store names in "/Genre" (no
  // satellite guide).
  void MakeGenres() {
    const uint16_t type = DbTypeCodeByName("Genre");
    const DbAttrId value = DbIndexAttr(type, "Value");
    for (int32_t code : {100, 200}) {
      uint32_t fsid = Make(type, [&](DbObject* o) { o->AddInt(value, code); });
      ASSERT_NE(fsid, 0u);  // named in "/Genre" by the store
    }
  }
  // Station 0 on channels 7 and 3, station 1 on channel 2.
  void MakeLineup() {
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSetup> setup;
                ref<DbSignalSource> source;
                if (ZelStatus s = DbSetup::New(&setup)) return s;
                if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
                setup->AddSource(source.get());
                ref<DbStation> st[2];
                for (int32_t i = 0; i < 2; i++) {
                  std::string name = "S" + std::to_string(i);
                  if (ZelStatus s = DbStation::New(Text(name.c_str()).get(), Text("n").get(), &st[i])) return s;
                  stations.push_back(st[i]->GetObjectRef());
                }
                for (auto [number, i] : {std::pair{7, 0}, {2, 1}, {3, 0}}) {
                  ref<DbChannel> channel;
                  if (ZelStatus s = DbChannel::New(setup.get(), number, st[i].get(), &channel)) return s;
                  channel->SetRecord(true);
                  channel->SetFavorite(true);
                  source->AddChannel(channel.get());
                }
                return kZelOk;
              }),
              0);
  }
  void MakePrograms() {
    ref<DbSeries> s;
    ref<DbProgram> p;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus e = DbSeries::New(Text("The Day After"), &s)) return e;
                s->AddGenre(200);
                s->AddGenre(999);  // not in the genre table
                if (ZelStatus e = DbProgram::New(Text("News Hour"), &p)) return e;
                p->SetDescription(Text("Fast-moving drama, $5"));
                p->AddActor(Text("Rivera|Ana"));
                p->AddDirector(Text("Lee|Ang"));
                p->AddGenre(200);
                p->AddGenre(100);
                p->SetTmsId(Text("EP123456"));
                p->SetSeries(s.get());
                return kZelOk;
              }),
              0);
    series = s->GetObjectRef();
    p1 = p->GetObjectRef();
  }
  struct Slot {
    DbObjId program;
    int32_t time, duration;
  };
  void MakeDay(int32_t station, int32_t day, const std::vector<Slot>& slots) {
    std::unique_ptr<Vouch> vouch;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbStation> st;
                if (ZelStatus s = DbStation::Fetch(stations[station], &st)) return s;
                ref<DbStationDay> d;
                if (ZelStatus s = DbStationDay::New(day, st, &d)) return s;
                vouch.reset();
                vouch = std::make_unique<Vouch>();
                d->ReserveShowings(static_cast<int32_t>(slots.size()));
                for (const Slot& slot : slots) {
                  ref<DbProgram> program;
                  if (ZelStatus s = DbProgram::Fetch(slot.program, &program)) return s;
                  ref<DbShowing> showing;
                  if (ZelStatus s = DbShowing::NewIn(d, day, slot.duration, program, st, slot.time, &showing)) return s;
                  if (ZelStatus s = d->AddShowing(showing->GetObjectRef(), slot.time)) return s;
                }
                return kZelOk;
              }),
              0);
  }

  // A pass that indexes and collects nothing; the cache manager stands aside
  // as in the maintenance process, which has none during the pass.
  static void IndexPass() {
    ref<DbGc> run = DbGc::Create(pool);
    run->SetCollect(0);
    run->SetIndex(1);
    EXPECT_EQ(run->Run(1), eSucceeded);
  }
  static IndexPair Pair(const char* dir, const char* name, uint32_t size) {
    DbCompareFn compare = size == 4    ? &DbCompareKey4
                          : size == 8  ? &DbCompareKey8
                          : size == 12 ? &DbCompareKey12
                          : size == 16 ? &DbCompareKey16
                                       : &DbCompareKey64;
    IndexPair out;
    ref<DbIndexReader> reader = new (pool) DbIndexReader(dir, name, 256000, compare);
    uint8_t record[64];
    ZelTime stamp;
    ZelStatus e = reader->First(record, &stamp);
    for (; !e; e = reader->Seek(record, record, &stamp)) out.records.emplace_back(record, record + size);
    if (e != errDbNotFound) out.status = e;
    if (!reader->GetStamp(&stamp)) {
      int32_t seconds = 0;
      stamp.ToDaySeconds(&out.day, &seconds);
    }
    return out;
  }
  uint32_t Packed(int32_t dayOffset, int32_t seconds, uint32_t channel) const {
    return static_cast<uint32_t>(dayOffset * 86400 + seconds) << 11 | channel;
  }

  int32_t baseDay = 0;
  std::vector<DbObjId> stations;
  DbObjId series = DbNullObjId, p1 = DbNullObjId;
};

const char* const kIndex = "/GuideIndexV2";

TEST_F(GuideIndexTest, PassBuildsEveryTableAndPairInItsLayout) {
  IndexPass();
  const uint32_t s0 = stations[0].idFile, s1 = stations[1].idFile, p = p1.idFile, q = programM.idFile,
                 sr = series.idFile;
  // Channel table by number: 2 (station 1), 3 and 7 (station 0).
  EXPECT_EQ(AsBytes(ReadMfs(pool, "/GuideIndexV2/ChannelTable")),
            Cat({Be32(3), Be32(s1), Be32(2), Be32(s0), Be32(3), Be32(s0), Be32(7)}));
  // Genre table: 100 and 200 in "/Genre" order, hour 25 after the base day
  // marked for both (P1 starts at 01:00 today); the fixture's program has none.
  Bytes hours(42, 0);
  hours[25 / 8] = 1 << (25 % 8);
  Bytes entry100 = Cat({Be32(100), hours, Be16(0)}), entry200 = Cat({Be32(200), hours, Be16(0)});
  EXPECT_EQ(AsBytes(ReadMfs(pool, "/GuideIndexV2/GenreTable")),
            Cat({Be32(static_cast<uint32_t>(baseDay)), Be32(2), entry100, entry200}));

  // P1's genres 200 and 100 are indexes 1 and 0: sorted, the last repeated.
  const Bytes p1Genres8 = {0, 1, 1, 1, 1, 1, 1, 1}, none8 = {1, 0, 0, 0, 0, 0, 0, 0};
  IndexPair pts = Pair(kIndex, "ProgramToSeries", 16);
  EXPECT_EQ(pts.records, Sorted({Cat({Be32(p), Be32(sr), p1Genres8}), Cat({Be32(q), Be32(0), none8})}));
  EXPECT_EQ(pts.day, 0);

  // Seven hours from 01:00 on both of station 0's channels (indexes 1 and 2),
  // in slices of three hours; the half hour on station 1 (index 0).
  const Bytes p1Genres6 = {0, 1, 1, 1, 1, 1}, none6 = {1, 0, 0, 0, 0, 0};
  std::vector<Bytes> showings = {Cat({Be32(Packed(1, 0, 0)), Be16(1800), none6})};
  for (uint32_t channel : {1u, 2u}) {
    showings.push_back(Cat({Be32(Packed(1, kHour, channel)), Be16(25200), p1Genres6}));
    showings.push_back(Cat({Be32(Packed(1, 4 * kHour, channel)), Be16(0x8000 | 14400), p1Genres6}));
    showings.push_back(Cat({Be32(Packed(1, 7 * kHour, channel)), Be16(0x8000 | 3600), p1Genres6}));
  }
  IndexPair showing = Pair(kIndex, "Showing", 12);
  EXPECT_EQ(showing.records, Sorted(showings));
  EXPECT_EQ(showing.day, baseDay);

  // Programs and their series by start; genres by channel index + 1.
  IndexPair program = Pair(kIndex, "Program", 8);
  EXPECT_EQ(program.records,
            Sorted({Cat({Be32(q), Be32(Packed(1, 0, 0))}), Cat({Be32(p), Be32(Packed(1, kHour, 1))}),
                    Cat({Be32(p), Be32(Packed(1, kHour, 2))}), Cat({Be32(sr), Be32(Packed(1, kHour, 1))}),
                    Cat({Be32(sr), Be32(Packed(1, kHour, 2))})}));
  EXPECT_EQ(program.day, baseDay);
  IndexPair genre = Pair(kIndex, "Genre", 4);
  EXPECT_EQ(genre.records, (std::vector<Bytes>{{0, 0, 0, 2}, {0, 0, 0, 3}, {0, 1, 0, 2}, {0, 1, 0, 3}}));

  // Tms: the two letters, kind 0, a zero, the number and the program.
  Bytes tms = {'E', 'P', 0, 0};
  Put64(&tms, 123456);
  Put32(&tms, p);
  EXPECT_EQ(Pair(kIndex, "Tms", 16).records, std::vector<Bytes>{tms});
  IndexPair correlation = Pair(kIndex, "Correlation", 16);
  EXPECT_TRUE(correlation.records.empty());
  EXPECT_EQ(correlation.status, 0);

  // Text files: sorted, the folded ones one line per key with its values.
  std::string hp = Hex(p), hq = Hex(q);
  EXPECT_EQ(ReadMfs(pool, "/GuideIndexV2/Title"), "DAY AFTER\t" + Hex(sr) + "\t01\n");
  EXPECT_EQ(ReadMfs(pool, "/GuideIndexV2/Actor"), "\nRivera, Ana\t" + hp);
  EXPECT_EQ(ReadMfs(pool, "/GuideIndexV2/Director"), "\nLee, Ang\t" + hp);
  std::string keyword;
  for (const char* word : {"ANA", "ANG", "DRAMA", "FAST", "LEE", "MOVING", "RIVERA", "S5"})
    keyword += std::string("\n") + word + "\t" + hp;
  EXPECT_EQ(ReadMfs(pool, "/GuideIndexV2/Keyword"), keyword);
  // "News Hour" and the fixture's "News".
  std::string news = std::min(hp, hq) + " " + std::max(hp, hq);
  EXPECT_EQ(ReadMfs(pool, "/GuideIndexV2/TitleKeyword"), "\nHOUR\t" + hp + "\nNEWS\t" + news);

  // The showcase index: three empty pairs stamped with the base day.
  for (auto [name, size] : {std::pair{"ShowcaseHasClipIndex", 64u}, {"ShowcaseHasProgramIndex", 16u},
                            {"ShowcaseIdentToIdIndex", 64u}}) {
    IndexPair pair = Pair("/ShowcaseIndex", name, size);
    EXPECT_EQ(pair.status, 0) << name;
    EXPECT_TRUE(pair.records.empty()) << name;
    EXPECT_EQ(pair.day, baseDay) << name;
  }
}

TEST_F(GuideIndexTest, InstallSwapsTheNewIndexInAndEmptiesTheOldGenerations) {
  auto put = [&](const char* path) {
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                uint32_t fsid = 0;
                ZelStatus s = FsFile::Put(TmTransaction::Current(), "x", 1, &fsid);
                return s ? s : NmPath::LinkMakingDirectories(pool, path, fsid);
              }),
              0);
  };
  for (const char* path : {"/GuideIndexV2/Stale", "/GuideIndexV2.temp/Leftover", "/GuideIndex/Showing.key",
                           "/GuideIndex.temp/Scratch"})
    put(path);
  IndexPass();
  std::vector<std::string> installed = ListMfs(pool, kIndex);
  EXPECT_EQ(std::count(installed.begin(), installed.end(), "Stale"), 0);
  EXPECT_EQ(std::count(installed.begin(), installed.end(), "Leftover"), 0);
  for (const char* name : {"ChannelTable", "GenreTable", "Showing.index", "Keyword", "Title", "Tms.key"})
    EXPECT_EQ(std::count(installed.begin(), installed.end(), name), 1) << name;
  for (const char* dir : {"/GuideIndexV2.temp", "/GuideIndex", "/GuideIndex.temp"})
    EXPECT_EQ(ListMfs(pool, dir), std::vector<std::string>{}) << dir;

  // Without an installed index the build folder is simply renamed.
  ASSERT_EQ(DbRemoveTree(pool, kIndex), 0);
  IndexPass();
  EXPECT_NE(ReadMfs(pool, "/GuideIndexV2/ChannelTable"), "<missing>");
}

TEST_F(GuideIndexTest, BuildThatCannotWriteItsFolderReportsMissingFilesAndKeepsTheOldIndex) {
  IndexPass();
  const std::string before = ReadMfs(pool, "/GuideIndexV2/ChannelTable");
  // A plain file where the build folder belongs: nothing can be linked in it.
  ASSERT_EQ(DbRemoveTree(pool, "/GuideIndexV2.temp"), 0);
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              uint32_t fsid = 0;
              ZelStatus s = FsFile::Put(TmTransaction::Current(), "x", 1, &fsid);
              return s ? s : NmPath::LinkMakingDirectories(pool, "/GuideIndexV2.temp", fsid);
            }),
            0);
  logtest::LogCollector log;
  IndexPass();
  EXPECT_TRUE(log.Saw("Error writing channel table: "));
  EXPECT_TRUE(log.Saw("missing file /GuideIndexV2.temp/GenreTable"));
  EXPECT_TRUE(log.Saw("Program guide index files were not built"));
  log.Stop();
  EXPECT_EQ(ReadMfs(pool, "/GuideIndexV2/ChannelTable"), before);
}

TEST_F(GuideIndexTest, UnsuccessfulPassInstallsNothingAndLeavesTheIndex) {
  IndexPass();
  const std::string before = ReadMfs(pool, "/GuideIndexV2/ChannelTable");
  MakeDay(1, baseDay + 2, {{p1, 0, kHour}});
  ref<DbMasterIndexer> master = new (pool) DbMasterIndexer();
  master->Start();
  master->After(0);
  EXPECT_EQ(ReadMfs(pool, "/GuideIndexV2/ChannelTable"), before);
  EXPECT_EQ(Pair(kIndex, "Program", 8).records.size(), 5u);
  for (const char* name : {"ChannelTable", "GenreTable", "Keyword", "Title", "Tms.key", "ProgramToSeries.key"})
    EXPECT_EQ(ReadMfs(pool, (std::string("/GuideIndexV2.temp/") + name).c_str()), "<missing>") << name;
}

// The previous generation: 10-bit channel indexes widened to 11 bits, other
// files copied unchanged, the base day kept.
TEST_F(GuideIndexTest, ConvertGuideIndexWidensTheChannelBitsAndCopiesTheRest) {
  // No old index: the error, after the new folder was made (and left empty).
  EXPECT_EQ(ConvertGuideIndex(pool), errNmNameNotFound);
  auto build = [&](const char* name, uint32_t size, DbCompareFn compare, uint32_t block,
                   const std::vector<Bytes>& records) {
    ref<DbIndexWriter> w = new (pool) DbIndexWriter();
    ASSERT_EQ(w->Init(size, 102400, block, "/GuideIndex", name, compare), 0);
    for (const Bytes& r : records) ASSERT_EQ(w->Add(r.data()), 0);
    ASSERT_EQ(w->Finish(777), 0);
  };
  const uint32_t old = 3 << 10 | 5, wide = 3 << 11 | 5, top = 0x7fffffffu >> 10 << 10 | 0x3ff;
  build("Showing", 12, &DbCompareKey12, 36864,
        {Cat({Be32(old), Be16(60), Bytes{1, 0, 0, 0, 0, 0}}), Cat({Be32(top), Be16(1), Bytes{2, 2, 2, 2, 2, 2}})});
  build("Program", 8, &DbCompareKey8, 4096, {Cat({Be32(42), Be32(old)})});
  build("Genre", 4, &DbCompareKey4, 4096, {{0, 1, 0, 6}});
  EXPECT_EQ(ConvertGuideIndex(pool), 0);
  IndexPair showing = Pair(kIndex, "Showing", 12);
  EXPECT_EQ(showing.records, (std::vector<Bytes>{Cat({Be32(wide), Be16(60), Bytes{1, 0, 0, 0, 0, 0}}),
                                                 Cat({Be32(0xfffff800u | 0x3ff), Be16(1), Bytes{2, 2, 2, 2, 2, 2}})}));
  EXPECT_EQ(showing.day, 777);
  IndexPair program = Pair(kIndex, "Program", 8);
  EXPECT_EQ(program.records, std::vector<Bytes>{Cat({Be32(42), Be32(wide)})});
  EXPECT_EQ(program.day, 777);
  EXPECT_EQ(Pair(kIndex, "Genre", 4).records, (std::vector<Bytes>{{0, 1, 0, 6}}));
}

// An index built by the pass answers the guide queries.
TEST_F(GuideIndexTest, QueriesReadTheBuiltIndex) {
  IndexPass();
  manager = nullptr;
  DbCacheManager::Destroy();
  DbCacheManager::Create(pool, kDbCacheIndexReaders | kDbCacheChannelList, 0, 0, &manager);
  ZelTime from;
  from.FromDaySeconds(baseDay + 1, 0);
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ZelCoreArray out(pool, 3);
              EXPECT_EQ(DbGetShowingsOfProgram(p1, DbNullObjId, from, 1, -1, &out), 0);
              EXPECT_EQ(out.Count(), 1);  // one showing, found through either channel
              for (int32_t i = 0; i < out.Count(); i++) {
                const auto* s = static_cast<const DbShowing*>(out.Get(i).get());
                EXPECT_EQ(s->GetTime(), kHour);
                EXPECT_EQ(s->GetStation(), stations[0]);
              }
              EXPECT_EQ(DbGetShowingsOfProgram(series, DbNullObjId, from, 1, -1, &out), 0);
              EXPECT_EQ(out.Count(), 1);
              return kZelOk;
            }),
            0);
}

}  // namespace

// --- the showcase index ---

struct ShowcaseIndexTest : GuideIndexTest {
  static DbAttrId A(const char* type, const char* name) { return DbIndexAttr(DbTypeCodeByName(type), name); }
  // A primary of the type, filled, optionally linked at path.
  template <class Fill>
  static uint32_t Object(const char* type, Fill fill, const char* path = nullptr) {
    uint32_t fsid = Make(DbTypeCodeByName(type), fill);
    EXPECT_NE(fsid, 0u) << type;
    if (path) {
      EXPECT_EQ(Tx([&]() { return NmPath::LinkMakingDirectories(pool, path, fsid); }), 0) << path;
    }
    return fsid;
  }
  // A reference from o to the primary fsid, in the caller's transaction.
  static void Link(DbObject* o, DbAttrId attribute, uint32_t fsid) {
    ref<DbObject> target;
    ASSERT_EQ(DbActive::OpenObject(pool, fsid, -1, &target), 0);
    o->AddObject(attribute, target.get());
  }
  // An item subobject of container (a Showcase or a Package); its id.
  template <class Fill>
  static DbObjId Item(DbObject* container, const char* containerType, const char* itemType, Fill fill) {
    ref<DbObject> item;
    EXPECT_EQ(DbDatabase::CreateSubobject(pool, DbTypeCodeByName(itemType), container, &item), 0);
    if (!item) return DbNullObjId;
    fill(item.get());
    container->AddObject(A(containerType, "Item"), item.get());
    return item->GetObjIdOf();
  }
  // A zero-filled 64-byte record with the parts at their offsets.
  static Bytes Record64(std::initializer_list<std::pair<size_t, Bytes>> parts) {
    Bytes r(64, 0);
    for (const auto& [at, part] : parts) std::copy(part.begin(), part.end(), r.begin() + static_cast<long>(at));
    return r;
  }
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// Two showcases reach one package; the limits count the bytes the fields
// hold, so texts of two-byte characters are cut where their bytes end.
TEST_F(ShowcaseIndexTest, ContainersAreCreditedAlongEveryPathAndLongTextsAreSkipped) {
  DbSetIgnoreSchema(true);  // bare containers without their required attributes
  const std::string clip51 = Repeat("\xc3\xa9", 25) + "a", clip52 = Repeat("\xc3\xa9", 26);
  const std::string ident47 = Repeat("\xc3\xa9", 23) + "a", ident48 = Repeat("\xc3\xa9", 24);
  // A play list is a subobject of the item that carries it.
  auto clipList = [&](DbObject* item, const char* itemType, const std::string& text) {
    ref<DbObject> list;
    ASSERT_EQ(DbDatabase::CreateSubobject(pool, DbTypeCodeByName("ClipPlayList"), item, &list), 0);
    list->AddStringUtf8(A("ClipPlayList", "ClipToPlay"), text.c_str());
    item->AddObject(A(itemType, "ClipPlayList"), list.get());
  };
  const uint32_t offer = p1.idFile, lead = Object("LeadGeneration", [](DbObject*) {});
  const uint32_t package = Object("Package", [&](DbObject* o) {
    o->AddStringUtf8(A("Package", "Identifier"), "pkg");
    Item(o, "Package", "PackageItem", [&](DbObject* i) {
      Link(i, A("PackageItem", "Program"), offer);
      i->AddInt(A("PackageItem", "ExpirationDate"), 100);
      i->AddInt(A("PackageItem", "ExpirationTime"), 3600);
      clipList(i, "PackageItem", clip51);
    });
  });
  DbObjId identified = DbNullObjId;
  const uint32_t a = Object("Showcase", [&](DbObject* o) {
    Item(o, "Showcase", "ShowcaseItem", [&](DbObject* i) { Link(i, A("ShowcaseItem", "Package"), package); });
    identified = Item(o, "Showcase", "ShowcaseItem", [&](DbObject* i) {
      Link(i, A("ShowcaseItem", "Program"), offer);
      i->AddInt(A("ShowcaseItem", "ExpirationDate"), 100);
      i->AddInt(A("ShowcaseItem", "ExpirationTime"), 7200);
      i->AddStringUtf8(A("ShowcaseItem", "Identifier"), ident47.c_str());
    });
    Item(o, "Showcase", "ShowcaseItem", [&](DbObject* i) {
      Link(i, A("ShowcaseItem", "LeadGeneration"), lead);
      i->AddInt(A("ShowcaseItem", "ExpirationDate"), 100);
      i->AddInt(A("ShowcaseItem", "ExpirationTime"), 60);
      i->AddStringUtf8(A("ShowcaseItem", "Identifier"), ident48.c_str());
      clipList(i, "ShowcaseItem", clip52);
    });
  }, "/Showcase/A");
  const uint32_t b = Object("Showcase", [&](DbObject* o) {
    Item(o, "Showcase", "ShowcaseItem", [&](DbObject* i) { Link(i, A("ShowcaseItem", "Package"), package); });
  }, "/Showcase/B");

  ref<DbGcShowcaseIndexer> indexer = new (pool) DbGcShowcaseIndexer();
  indexer->Start();

  auto has = [](uint32_t container, int32_t date, int32_t time) {
    return Cat({Be32(container), Be32(static_cast<uint32_t>(date)), Be32(static_cast<uint32_t>(time)), Be32(1)});
  };
  EXPECT_EQ(Pair("/ShowcaseIndex", "ShowcaseHasProgramIndex", 16).records,
            Sorted({has(a, 100, 7200), has(a, 100, 3600), has(b, 100, 3600), has(package, 100, 3600)}));
  auto clip = [&](uint32_t container) {
    return Record64({{0, Cat({Be32(container), Be32(100), Be32(3600)})}, {12, AsBytes(clip51)}});
  };
  EXPECT_EQ(Pair("/ShowcaseIndex", "ShowcaseHasClipIndex", 64).records, Sorted({clip(a), clip(b), clip(package)}));
  Bytes tail47 = Cat({Be32(100), Be32(7200), Be32(identified.idFile), Be32(static_cast<uint32_t>(identified.idSubobject))});
  Bytes tailPkg = Cat({Be32(0), Be32(0), Be32(package), Be32(0xffffffffu)});
  EXPECT_EQ(Pair("/ShowcaseIndex", "ShowcaseIdentToIdIndex", 64).records,
            Sorted({Record64({{0, AsBytes(ident47)}, {48, tail47}}), Record64({{0, AsBytes("pkg")}, {48, tailPkg}})}));
}
