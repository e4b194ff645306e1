// Genre names from the database, then the genre resources, then nothing;
// children and top-level codes from the genre tree, with the resource list
// when the data set is missing or empty.
#include "pvr/recorder/genremapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/schema/dbdataset.h"
#include "db/schema/dbgenre.h"
#include "pvr/recorder/tests/recorderfixture.h"
#include "runtime/zelstring.h"

namespace {

struct Genres : rectest::RecorderVolume {
  ref<GenreMapper> mapper;
  void SetUp() override {
    RecorderVolume::SetUp();
    PVRGlobals::Create();
    // The mapper is registered in the globals and fetched back from there, so the tests work on
    // the registered one.
    PVRGlobals::SetGenreMapper(new (pool) KeluGenreMapper());
    GenreMapper::Get(&mapper);
  }
  void TearDown() override {
    mapper = nullptr;
    RecorderVolume::TearDown();
  }
  // A null name leaves the attribute out, which differs from an empty name. Children are added in
  // the order given, and the loading test depends on that order.
  static uint32_t MakeGenre(int32_t value, const char* name, const std::vector<uint32_t>& children = {}) {
    return Make(DbGenreBaseData::kTypeCode, [&](DbObject* o) {
      o->SetInt(DbGenreBaseData::kAttrValue, value);
      if (name) o->AddStringUtf8(DbGenreBaseData::kAttrName, name);
      for (uint32_t c : children) o->AddPrimaryReferenceWithoutSchemaCheck(DbGenreBaseData::kAttrChild, c);
    });
  }
  // Shows a missing name as "(null)", so it cannot be mistaken for an empty one.
  std::string Name(int32_t code) {
    ref<UniversalGenre> genre;
    mapper->GetGenre(&genre, code);
    EXPECT_TRUE(genre);
    ref<ZelString> name;
    genre->GetName(&name);
    return name ? name->Utf8() : "(null)";
  }
  static std::vector<int32_t> Children(UniversalGenre* g) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < g->GetChildCount(); i++) out.push_back(g->GetChildCode(i));
    return out;
  }
};

TEST_F(Genres, ResourceIdsOfTheCodes) {
  // Codes up to 999 lie in the 0xA block at 0x10 plus the code: 7 gives 0xA0017. With 1000 the 0xB
  // block begins, at 0xB0011.
  EXPECT_EQ(GenreNameResourceId(7), 0xA0017u);
  EXPECT_EQ(GenreNameResourceId(999), 0xA0010u + 999);
  EXPECT_EQ(GenreNameResourceId(1000), 0xB0011u);
  EXPECT_EQ(mapper->GetSpecialGenreCode(0), 1009);
  EXPECT_EQ(mapper->GetSpecialGenreCode(2), 1006);
  // An index past either end of the special codes answers -1.
  EXPECT_EQ(mapper->GetSpecialGenreCode(3), -1);
  EXPECT_EQ(mapper->GetSpecialGenreCode(-1), -1);
}

TEST_F(Genres, NamesFallFromTheDatabaseToResourcesToNothing) {
  // These entries are the names of codes 8 (0xA0018) and 1000 (0xB0011). Code 7 is left out on
  // purpose.
  UseResources({{0xA, {{0x10 + 8, "Drama"}}}, {0xB, {{0x11, "Opera"}}}});
  EXPECT_EQ(Name(7), "");  // neither object nor resource
  MakeGenre(7, "Comedy");
  EXPECT_EQ(Name(7), "Comedy");  // a new genre object reads again
  EXPECT_EQ(Name(8), "Drama");
  EXPECT_EQ(Name(1000), "Opera");
  MakeGenre(1006, nullptr);  // an object without names
  ref<UniversalGenre> special;
  mapper->GetGenre(&special, 1006);
  EXPECT_TRUE(special->FIsSpecial());
  EXPECT_EQ(Name(1006), "");
}

TEST_F(Genres, ChildrenLoadInOrderOrNotAtAll) {
  uint32_t a = MakeGenre(11, "a");
  uint32_t b = MakeGenre(12, "b");
  // The references run b, a, against both creation order and value, so the result 12, 11 shows
  // that reference order counts.
  MakeGenre(10, "parent", {b, a});
  ref<UniversalGenre> parent;
  mapper->GetGenre(&parent, 10);
  EXPECT_EQ(parent->LoadChildren(), 0);
  EXPECT_EQ(Children(parent), (std::vector<int32_t>{12, 11}));
  EXPECT_EQ(parent->LoadChildren(), 0);  // loaded once
  EXPECT_EQ(parent->GetChildCount(), 2);

  // The third child is gone: nothing loaded, and a later call tries again.
  uint32_t c = MakeGenre(13, "c");
  MakeGenre(20, "broken", {a, b, c});
  // Deletes genre 13 while "broken" still refers to it, so the first two children can be opened
  // and the third cannot.
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              ZelStatus s = DbDatabase::OpenPrimaryObject(pool, c, &o);
              return s ? s : o->Delete();
            }),
            0);
  ref<UniversalGenre> broken;
  mapper->GetGenre(&broken, 20);
  // The children found before the failure are not kept, and the failure is not remembered as
  // loaded: the second call fails in the same way instead of answering 0 with no children.
  EXPECT_NE(broken->LoadChildren(), 0);
  EXPECT_EQ(broken->GetChildCount(), 0);
  EXPECT_NE(broken->LoadChildren(), 0);
  EXPECT_EQ(broken->GetChildCount(), 0);
}

TEST_F(Genres, TopGenresFromTheDataSetElseTheResourceList) {
  // The list is split at runs of spaces; the double space before 9 makes no extra entry.
  UseResources({{0x16, {{0x11, "4 2  9"}}}});
  ref<UniversalGenre> top;
  mapper->GetTopGenres(&top);
  EXPECT_EQ(top->LoadChildren(), 0);  // no data set
  EXPECT_EQ(Children(top), (std::vector<int32_t>{4, 2, 9}));

  // A data set that exists but has no genres counts like a missing one, so the resource list is
  // used again.
  uint32_t empty = Make(DbDataSetBaseData::kTypeCode,
                        [&](DbObject* o) { o->SetStringUtf8(DbDataSetBaseData::kAttrName, "GenreVersion"); });
  ASSERT_NE(empty, 0u);
  mapper->GetTopGenres(&top);
  EXPECT_EQ(top->LoadChildren(), 0);
  EXPECT_EQ(Children(top), (std::vector<int32_t>{4, 2, 9}));

  uint32_t x = MakeGenre(31, "x");
  uint32_t y = MakeGenre(30, "y");
  // The open status is returned before the set is used. The genres go in as 31 and then 30, and
  // come out in that order and not sorted.
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> set;
              ZelStatus s = DbDatabase::OpenObjectByObjId(pool, DbObjId{empty, -1}, &set);
              if (s) return s;
              set->AddPrimaryReferenceWithoutSchemaCheck(DbDataSetBaseData::kAttrData, x);
              set->AddPrimaryReferenceWithoutSchemaCheck(DbDataSetBaseData::kAttrData, y);
              return kZelOk;
            }),
            0);
  mapper->GetTopGenres(&top);
  EXPECT_EQ(top->LoadChildren(), 0);
  EXPECT_EQ(Children(top), (std::vector<int32_t>{31, 30}));
  ref<ZelString> name;
  // The top node is only a container: its name is null, not an empty string.
  top->GetName(&name);
  EXPECT_FALSE(name);
}

}  // namespace
