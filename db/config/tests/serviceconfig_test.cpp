// The service's subscription data: strings read as empty when unset and the
// data-group list kept in order through additions and removals.
#include <gtest/gtest.h>

#include <string>

#include "db/config/dbsetupserviceconfig.h"
#include "db/schema/tests/schemadb.h"

namespace {

struct ServiceConfigTest : schematest::SchemaDb {
  // The temporary reference lives until the end of the full expression, so S(...).get() holds for
  // the length of the call it is passed to.
  static ref<ZelString> S(const char* text) { return new (pool) ZelString(text); }
};

TEST_F(ServiceConfigTest, DataGroupsKeepTheirOrder) {
  EXPECT_EQ(GetNumDataGroupListsNoRetry(pool), 0);
  ref<ZelString> cookie;
  // An unset string returns 0 and still hands out an empty string; once set, the same call returns
  // 1.
  EXPECT_EQ(GetSequenceCookie(pool, &cookie), 0);
  ASSERT_TRUE(cookie);
  EXPECT_STREQ(cookie->Utf8(), "");
  EXPECT_EQ(RemoveAllDataGroupLists(pool), 0);  // already empty

  ASSERT_EQ(AddDataGroupLists(pool, S("a").get()), 0);
  ASSERT_EQ(AddDataGroupLists(pool, S("b").get()), 0);
  ASSERT_EQ(AddDataGroupLists(pool, S("c").get()), 0);
  // Removing index 0 moves the others down: "b" goes from 1 to 0 and "c" from 2 to 1, with no gap.
  ASSERT_EQ(RemoveDataGroupListsAtIndex(pool, 0), 0);
  ASSERT_EQ(GetNumDataGroupListsNoRetry(pool), 2);
  ref<ZelString> group;
  GetDataGroupListAt(&group, pool, 0);
  EXPECT_STREQ(group->Utf8(), "b");
  GetDataGroupListAt(&group, pool, 1);
  EXPECT_STREQ(group->Utf8(), "c");
  ASSERT_EQ(RemoveAllDataGroupLists(pool), 0);
  EXPECT_EQ(GetNumDataGroupListsNoRetry(pool), 0);

  ASSERT_EQ(SetSequenceCookie(pool, S("42").get()), 0);
  ASSERT_EQ(SetSwSystemName(pool, S("system").get()), 0);
  EXPECT_EQ(GetSequenceCookie(pool, &cookie), 1);
  EXPECT_STREQ(cookie->Utf8(), "42");
  EXPECT_EQ(GetSwSystemName(pool, &cookie), 1);
  EXPECT_STREQ(cookie->Utf8(), "system");
}

}  // namespace
