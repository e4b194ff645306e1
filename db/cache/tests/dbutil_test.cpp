// Server keys and identities, subtree removal over a mounted volume, and
// the character buffer.
#include <gtest/gtest.h>

#include <string>

#include "db/cache/dbutil.h"
#include "db/cache/tests/cachefixture.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "runtime/zelstring.h"

namespace cachetest {
namespace {

TEST(DbParseServerKey, SplitsFromTheEndAndKeepsTheWholeVersion) {
  struct Case {
    const char* key;
    int32_t answer;
    uint16_t nameLength, type;
    int32_t version, hasVersion, bit1;
  } cases[] = {
      {"A00000010:3:2:1", 0, 9, 3, 2, 1, 1},
      {"A00000010:3:-1:0", 0, 9, 3, -1, 0, 0},
      {"A00000010:3:200:1", 0, 9, 3, 200, 1, 1},  // not -56
      {"A:B:14:7x:10", 0, 3, 14, 7, 1, 1},        // colons in the name; digits up to the first other
      {"A00000010:3", 1, 77, 77, 77, 77, 77},     // fewer than three colons: untouched
      {"a:b", 1, 77, 77, 77, 77, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    uint16_t nameLength = 77, type = 77;
    int32_t version = 77, hasVersion = 77, bit1 = 77;
    EXPECT_EQ(DbParseServerKey(c.key, &nameLength, &type, &version, &hasVersion, &bit1), c.answer);
    EXPECT_EQ(nameLength, c.nameLength);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(hasVersion, c.hasVersion);
    EXPECT_EQ(bit1, c.bit1);
  }
}

using UtilTest = CacheVolume;

TEST_F(UtilTest, ServerIdAndAccumulator) {
  ref<ZelString> id;
  DbMakeApgServerId(&id, pool, 16);
  EXPECT_STREQ(id->Utf8(), "A00000010");
  DbMakeApgServerId(&id, pool, 0xDEADBEEF);
  EXPECT_STREQ(id->Utf8(), "Adeadbeef");

  ref<DbStringAccumulator> text = new (pool) DbStringAccumulator();
  std::string expected;
  for (int i = 0; i < 16; i++) {
    text->Append(static_cast<char>('a' + i));
    expected += static_cast<char>('a' + i);
  }
  EXPECT_EQ(text->Capacity(), 16);
  EXPECT_EQ(text->GetString(), expected);  // room for the NUL first
  EXPECT_EQ(text->Capacity(), 32);
  text->Clear();
  text->Append('z');
  EXPECT_STREQ(text->GetString(), "z");
}

TEST_F(UtilTest, RemoveTreeTakesEverythingUnderThePath) {
  EXPECT_EQ(DbRemoveTree(pool, "/NoSuchTree"), 0);
  EXPECT_EQ(DbUnlinkPathRetried(pool, "/NoSuchName"), 0);

  ASSERT_EQ(Tx([&]() -> ZelStatus {
              uint32_t dir = 0, sub = 0, file = 0;
              ZelStatus s = NmPath::Mkdir(pool, "/State", &dir);
              if (s == kZelOk) s = NmPath::Mkdir(pool, "/State/Sub", &sub);
              const char data[] = "plain";
              if (s == kZelOk) s = FsFile::Put(TmTransaction::Current(), data, sizeof data, &file);
              if (s == kZelOk) s = NmPath::Link(pool, "/State/Sub/file", file);
              return s;
            }),
            0);
  // An object the naming rules put under the tree.
  constexpr uint16_t kLiveCacheConfig = 146;
  ASSERT_NE(Make(kLiveCacheConfig, [](DbObject*) {}), 0u);
  ASSERT_NE(Named("/State/LiveCacheConfig"), 0u);
  EXPECT_EQ(DbRemoveTree(pool, "/State"), 0);
  EXPECT_EQ(Named("/State/Sub/file"), 0u);
  EXPECT_EQ(Named("/State/Sub"), 0u);
  EXPECT_EQ(Named("/State/LiveCacheConfig"), 0u);
  EXPECT_EQ(Named("/State"), 0u);
}

}  // namespace
}  // namespace cachetest
