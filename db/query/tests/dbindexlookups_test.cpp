// Identifier and showcase lookups over index files built with the index
// writer and read through the cache manager's readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/core/dbindexformat.h"
#include "db/core/dbindexwriter.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbschema.h"
#include "db/core/dbtmskey.h"
#include "db/query/dbshowcaseindex.h"
#include "db/query/dbtmslookup.h"
#include "db/schema/dbseries.h"
#include "db/schema/tests/guidefixture.h"
#include "runtime/zelarray.h"
#include "runtime/zelbyteorder.h"

namespace {

using Entry = std::vector<uint8_t>;

// Tests write small index files byte by byte and then run the lookups on them, comparing the ids
// and statuses that come back. Entries are built as raw bytes with big-endian words, Build writes
// them through an index writer and finishes the file, and the lookups then run inside a Job. SetUp
// replaces the base fixture's cache manager with one created for index readers. The deleted and
// live series are real committed objects, so the TMS lookup can tell them apart by more than their
// index entries.
struct IndexLookupTest : schematest::GuideVolume {
  void SetUp() override {
    schematest::GuideVolume::SetUp();
    // The fixture lets go of its own reference before Destroy, so it does not hold the old manager
    // while the new one is made.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheIndexReaders, 0, 0, &manager);
  }
  static void Build(const char* dir, const char* name, uint32_t size, DbCompareFn compare,
                    const std::vector<Entry>& entries) {
    // A failed ASSERT in here returns from Build alone; the calling test records the failure and
    // runs on.
    ref<DbIndexWriter> w = new (pool) DbIndexWriter();
    ASSERT_EQ(w->Init(size, 64 * 1024, 4096, dir, name, compare), 0);
    // Add is given a pointer without a length, so an entry must hold at least the `size` bytes
    // announced to Init.
    for (const Entry& e : entries) ASSERT_EQ(w->Add(e.data()), 0);
    ASSERT_EQ(w->Finish(100), 0);
  }
  static Entry Tms(const char* id, uint8_t tag, uint32_t fsid) {
    DbTmsKey key;
    key.Parse(id, fsid, tag);
    // The 16 bytes are copied out because the key is a local that ends with this call.
    return Entry(key.Bytes(), key.Bytes() + 16);
  }
  static Entry Words(std::vector<uint32_t> words, size_t size = 0) {
    // With no size the entry is four bytes a word, so four words make 16 bytes. A larger size
    // leaves a zeroed tail; a smaller one would let the loop write past the end.
    Entry e(size ? size : words.size() * 4);
    for (size_t i = 0; i < words.size(); i++) ZelPutBe32(e.data() + 4 * i, words[i]);
    return e;
  }
  DbObjId NewSeries(bool deleted) {
    ref<DbSeries> series;
    EXPECT_EQ(Commit([&]() { return DbSeriesBase::New(Text("Show"), &series); }), 0);
    DbObjId id = series->GetObjectRef();
    if (deleted) {
      // The mark is set in a second transaction, after the series is committed, so the returned id
      // still names a stored object that an index entry can point at.
      EXPECT_EQ(Tx([&]() -> ZelStatus {
                  ref<DbObject> o;
                  if (ZelStatus s = DbDatabase::OpenPrimaryObject(pool, id.idFile, &o)) return s;
                  o->SetBit(kDbAttrBits, 0, true);
                  return kZelOk;
                }),
                0);
    }
    return id;
  }
  static ZelTime Days(int32_t fromNow) {
    ZelTime t;
    t.SetNow();
    // The widening to 64 bits comes before the multiplication: one day is already
    // 86,400,000,000,000 ns. A negative count gives a time in the past, which the tests use for
    // expired entries.
    return t + ZelTime(int64_t{fromNow} * 86400 * ZelTime::kNsPerSec);
  }
  // Fills eight bytes, the day and then the seconds within it, so the caller needs that much room
  // at `at`.
  static void DaySeconds(const ZelTime& t, uint8_t* at) {
    int32_t day = 0, seconds = 0;
    t.ToDaySeconds(&day, &seconds);
    ZelPutBe32(at, static_cast<uint32_t>(day));
    ZelPutBe32(at + 4, static_cast<uint32_t>(seconds));
  }
};

TEST_F(IndexLookupTest, TmsLookupSkipsDeletedObjectsAndUsesEveryDigit) {
  DbObjId gone = NewSeries(true);
  DbObjId live = NewSeries(false);
  // The deleted series must have the lower file id: a lookup that settled for the lowest id under
  // the shared key would then return the wrong one.
  ASSERT_LT(gone.idFile, live.idFile);
  Build(kDbPaths.guideIndex, "Tms", 16, DbCompareKey16,
        {Tms("SH1234560001", 1, gone.idFile), Tms("SH1234560001", 1, live.idFile),
         Tms("SH1234560001", 0, programM.idFile), Tms("SH123456", 1, programM.idFile)});
  // The checks inside are EXPECTs because ASSERT needs a function returning void, and this lambda
  // returns a status.
  ASSERT_EQ(Job([&]() -> ZelStatus {
              DbObjId found;
              EXPECT_EQ(DbSimpleQuery::FindProgramByTmsId("SH1234560001", 1, &found), 0);
              EXPECT_EQ(found.idFile, live.idFile);
              EXPECT_EQ(found.idSubobject, -1);
              EXPECT_EQ(DbSimpleQuery::FindProgramByTmsId("SH1234560001", 0, &found), 0);
              EXPECT_EQ(found.idFile, programM.idFile);
              EXPECT_EQ(DbSimpleQuery::FindProgramByTmsParts('S', 'H', 0, 123456, 1, &found), 0);
              EXPECT_EQ(found.idFile, programM.idFile);  // ten digits differ from six
              EXPECT_EQ(DbSimpleQuery::FindProgramByTmsId("SH1234560002", 1, &found), errDbNotFound);
              EXPECT_EQ(DbSimpleQuery::FindProgramByTmsId("EP1234560001", 1, &found), errDbNotFound);
              return kZelOk;
            }),
            0);
}

TEST(DbUnpackTmsId, InvertsThePackingForEverySixDigitNumber) {
  for (uint32_t n = 0; n <= 999999; n++) {
    char id[13];
    snprintf(id, sizeof id, "EP%06u", n);
    uint32_t packed[2];
    // The result is compared as a pointer: it must point at the digits, just past the two-letter
    // prefix.
    ASSERT_EQ(DbTmsHashKey(packed, id), id + 2);
    char back[9];
    DbUnpackTmsId(packed[0], back);
    ASSERT_STREQ(back, id);
  }
  char unknown[9];
  // Six digits reach 999999, below 1 << 20 (1048576), so this value is number 1 with 7 in the bits
  // above it, which has no letters to show.
  DbUnpackTmsId(7u << 20 | 1, unknown);
  EXPECT_EQ(std::string(unknown, 2), "??");
}

TEST_F(IndexLookupTest, CorrelatedIdsLastEntryFirstSkippingEmptySlots) {
  auto pack = [](const char* id) {
    uint32_t p[2];
    DbTmsHashKey(p, id);
    return p[0];
  };
  uint32_t me = pack("MV000042");
  // Word 0 is the key and the other three are slots, with a value above the packed id: 7u << 24
  // reads back as 7. Of the six slots under `me` two hold ids, and the entry for me + 1 must not
  // be reached.
  Build(kDbPaths.guideIndex, "Correlation", 16, DbCompareKey16,
        {Words({me, 7u << 24 | pack("SH000001"), 0, 9u << 24 | pack("EP000003")}),
         Words({me, 0x7F800000u, 0, 0}),  // value bits only: an empty slot
         Words({me + 1, pack("SP000009"), 0, 0})});
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ZelCoreArray ids(pool, 3);
              ZelArray values(pool, 3);
              ref<ZelString> id = Text("MV000042");
              EXPECT_EQ(DbGetCorrelatedProgramIds(pool, id.get(), &ids, &values), 0);
              EXPECT_EQ(ids.Count(), 2);
              EXPECT_EQ(values.Count(), 2);
              // EXPECT does not stop the test, so a wrong count has to be kept away from Get(0)
              // and Get(1).
              if (ids.Count() == 2) {
                // Collected last, third, second; handed out from the end.
                EXPECT_STREQ(static_cast<ZelString*>(ids.Get(0).get())->Utf8(), "SH000001");
                EXPECT_EQ(values.Get(0), 7u);
                EXPECT_STREQ(static_cast<ZelString*>(ids.Get(1).get())->Utf8(), "EP000003");
                EXPECT_EQ(values.Get(1), 9u);
              }
              ref<ZelString> shortId = Text("MV00004");
              EXPECT_EQ(DbGetCorrelatedProgramIds(pool, shortId.get(), &ids, &values), errDbNotFound);
              ref<ZelString> other = Text("XX000042");
              EXPECT_EQ(DbGetCorrelatedProgramIds(pool, other.get(), &ids, &values), errDbNotFound);
              ref<ZelString> alone = Text("SH000077");
              EXPECT_EQ(DbGetCorrelatedProgramIds(pool, alone.get(), &ids, &values), errDbNotFound);
              return kZelOk;
            }),
            0);
}

TEST_F(IndexLookupTest, ShowcaseIdentifierLookupPassesOverExpiredEntries) {
  std::string longest(48, 'x');
  auto ident = [&](const std::string& text, int32_t days, uint32_t object) {
    // The text has bytes 0 to 47, zero-padded, followed by the expiry at 48, the file id at 56 and
    // the subobject at 60. A 48-character text fills its field with no terminator, and a longer
    // one would run into the expiry.
    Entry e(64, 0);
    memcpy(e.data(), text.data(), text.size());
    DaySeconds(Days(days), e.data() + 48);
    ZelPutBe32(e.data() + 56, object);
    ZelPutBe32(e.data() + 60, 2);
    return e;
  };
  Build(kDbPaths.showcaseIndex, "ShowcaseIdentToIdIndex", 64, DbCompareKey64,
        {ident("Movies", -1, 10), ident("Movies", 2, 11), ident("Old", -1, 12), ident(longest, 3, 13)});
  ASSERT_EQ(Job([&]() -> ZelStatus {
              DbObjId found;
              EXPECT_EQ(DbFindShowcaseByIdent(pool, Text("Movies").get(), &found), 0);
              EXPECT_EQ(found.idFile, 11u);
              EXPECT_EQ(found.idSubobject, 2);
              EXPECT_EQ(DbFindShowcaseByIdent(pool, Text("Old").get(), &found), errDbNotFound);
              EXPECT_EQ(DbFindShowcaseByIdent(pool, Text(longest.c_str()).get(), &found), 0);
              EXPECT_EQ(found.idFile, 13u);
              // The preset id shows that a 49-character identifier, too long for the field,
              // succeeds and overwrites the result with the null id.
              found = DbObjId{5, 5};
              EXPECT_EQ(DbFindShowcaseByIdent(pool, Text((longest + "x").c_str()).get(), &found), 0);
              EXPECT_EQ(found.idFile, DbNullObjId.idFile);
              EXPECT_EQ(DbFindShowcaseByIdent(pool, Text("").get(), &found), 0);
              return kZelOk;
            }),
            0);
}

TEST_F(IndexLookupTest, ProgramPromotionAndClipIdentifiers) {
  EXPECT_EQ(DbFShowcaseProgramIndexNotEmpty(), 0);  // no index yet
  auto promo = [&](uint32_t program, int32_t days, uint32_t kind) {
    Entry e = Words({program, 0, 0, kind});
    // The two zero words only hold the place of the expiry, written over bytes 4 to 11.
    DaySeconds(Days(days), e.data() + 4);
    return e;
  };
  Build(kDbPaths.showcaseIndex, "ShowcaseHasProgramIndex", 16, DbCompareKey16,
        {promo(20, 1, 1), promo(21, 1, 2), promo(22, -1, 1)});
  auto clip = [&](uint32_t object, int32_t days, const char* name) {
    Entry e(64, 0);
    ZelPutBe32(e.data(), object);
    DaySeconds(Days(days), e.data() + 4);
    // The name starts after the object and expiry, leaving 52 bytes; the zeroed entry terminates a
    // shorter name.
    memcpy(e.data() + 12, name, strlen(name));
    return e;
  };
  // Object 30 has its expired clip between two current ones, so the scan must pass over it and
  // carry on, yet stop before 32.
  Build(kDbPaths.showcaseIndex, "ShowcaseHasClipIndex", 64, DbCompareKey64,
        {clip(30, 1, "clipA"), clip(30, -1, "clipB"), clip(30, 2, "clipC"), clip(31, -1, "clipD"),
         clip(32, 1, "clipE")});
  ASSERT_EQ(Job([&]() -> ZelStatus {
              EXPECT_EQ(DbFShowcaseProgramIndexNotEmpty(), 1);
              EXPECT_EQ(DbFProgramHasShowcase(20), 1);
              EXPECT_EQ(DbFProgramHasShowcase(21), 0);  // another kind only
              EXPECT_EQ(DbFProgramHasShowcase(22), 0);  // expired
              EXPECT_EQ(DbFProgramHasShowcase(23), 0);
              ZelCoreArray idents(pool, 3);
              EXPECT_EQ(DbGetShowcaseClipIdents(pool, 30, &idents), 0);
              std::vector<std::string> names;
              for (int32_t i = 0; i < idents.Count(); i++)
                names.push_back(static_cast<ZelString*>(idents.Get(i).get())->Utf8());
              EXPECT_EQ(names, (std::vector<std::string>{"clipA", "clipC"}));
              // The array still holds two names from the call for 30; a count of 0 afterwards
              // shows that the call empties it, and that having no current clip is still a
              // success.
              EXPECT_EQ(DbGetShowcaseClipIdents(pool, 31, &idents), 0);
              EXPECT_EQ(idents.Count(), 0);
              return kZelOk;
            }),
            0);
}

}  // namespace
