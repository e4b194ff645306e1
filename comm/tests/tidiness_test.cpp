/*
 * Checks which files the clean-up removes and which it leaves, and how waiting slices are counted.
 * The clean-up tests put files under the test root, run one Tidiness call and look at what is
 * left, while the counting test links names in the mounted database.
 */
#include "comm/tidiness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "comm/commglobals.h"
#include "comm/tests/commdbtest.h"
#include "db/schema/tests/schemadb.h"
#include "mfs/nmpath.h"

namespace {

using kelutest::Root;

struct TidinessTest : commtest::CommDb<false> {
  static bool Exists(const std::string& path) { return access((Root() + path).c_str(), F_OK) == 0; }
};

TEST_F(TidinessTest, TidyUpKeepsTheLiveProcessesEventFiles) {
  std::string mine = "/var/tmp/TclEvent" + std::to_string(getpid());
  // A file goes when its ending is a number that is no live process's id. This test's own process
  // is alive, so its file stays, and so do names whose ending is missing or not wholly a number,
  // such as "12x".
  struct Case {
    std::string path;
    bool kept;
  } cases[] = {{mine, true},
               {"/var/tmp/TclEvent0", false},
               {"/var/tmp/TclEvent999999999", false},
               {"/var/tmp/TclEvent12x", true},
               {"/var/tmp/TclEvent", true},
               {"/var/tmp/Other1", true}};
  for (const Case& c : cases) kelutest::WriteFile(Root() + c.path, "x");
  Tidiness(pool).TidyUp();
  for (const Case& c : cases) EXPECT_EQ(Exists(c.path), c.kept) << c.path;
  EXPECT_TRUE(logs->Has("begin tidyup"));
  EXPECT_TRUE(logs->Has("end of tidyup"));
  EXPECT_FALSE(logs->Has("CleanupDiagFiles:"));
}

TEST_F(TidinessTest, PackagesGoFoldersStay) {
  kelutest::WriteFile(Root() + "/var/packages/a.gz", "1");
  kelutest::WriteFile(Root() + "/var/packages/b.runme", "2");
  ASSERT_EQ(mkdir((Root() + "/var/packages/keep").c_str(), 0700), 0);
  Tidiness(pool).RemovePackages();
  EXPECT_FALSE(Exists("/var/packages/a.gz"));
  EXPECT_FALSE(Exists("/var/packages/b.runme"));
  EXPECT_TRUE(Exists("/var/packages/keep"));
}

TEST_F(TidinessTest, WaitingSlicesAreCounted) {
  ref<ZelString> text;
  WaitingCount none(pool);
  // Nothing is linked under "/Database" by this test yet, and that counts as 0, not as an error.
  none.Format(&text);
  EXPECT_STREQ(text->Utf8(), "0");
  EXPECT_FALSE(logs->Has("WaitingCount: error"));
  uint32_t target = Make(119, [](DbObject*) {});  // any object will do
  // A name counts if it starts with "Waiting", so "AWaiting" is left out and the result is 2.
  for (const char* name : {"/Database/Waiting1", "/Database/Waiting2", "/Database/Loaded1", "/Database/AWaiting"})
    ASSERT_EQ(Tx([&]() { return NmPath::LinkMakingDirectories(pool, name, target); }), 0);
  WaitingCount two(pool);
  two.Format(&text);
  EXPECT_STREQ(text->Utf8(), "2");
}

}  // namespace
