// The thumbs log's days, its one-slot queue and its file handling.
#include "pvr/suggestions/thumbslog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kelupath.h"
#include "testing/kelutest.h"

namespace {

// Checks on which days a log is due, what lines it holds and when a new one may be started. A
// writer goes through Begin, any number of added lines and Finish, which turns the work file into
// the log; a leftover file at either place, or a packed log, makes Begin refuse. The fixture holds
// both paths and creates their directories.
struct ThumbsLog : ::testing::Test {
  std::string work = KeluPath("/var/tmp/thumbslog.work");
  std::string log = KeluPath("/var/persist/thumbslog.log");
  void SetUp() override {
    ASSERT_TRUE(KeluMakeDirs(KeluPath("/var/tmp")));
    ASSERT_TRUE(KeluMakeDirs(KeluPath("/var/persist")));
  }
  // Uses lstat, so a link counts as present even if its target is gone.
  bool Exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
  }
};

TEST(ThumbsLogDays, EveryNthDayByKey) {
  int32_t logKey = -1;
  for (int day = 20000; day < 20014; day++) {
    // The key 10 is reduced by the interval: 10 % 7 = 3. Of these fourteen days, 20002 and 20009
    // leave remainder 3.
    bool want = day % 7 == 3;
    EXPECT_EQ(FThumbsLogDay(day, 7, 10, &logKey), want) << day;
    if (want) {
      EXPECT_EQ(logKey, 3);
    }
  }
  // A zero or negative interval from the resource: never, no division.
  for (int n : {0, -1}) EXPECT_FALSE(FThumbsLogDay(20003, n, 10, &logKey)) << n;
  EXPECT_TRUE(FThumbsLogDay(5, 1, 0, &logKey));
  EXPECT_EQ(logKey, 0);
}

TEST_F(ThumbsLog, WritesLinesAndFillsTheSlot) {
  {
    ThumbsLogWriter w;
    ASSERT_TRUE(w.Begin(3));
    struct stat st;
    ASSERT_EQ(lstat(work.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(w.AddSeries("SH012345", 2));
    // Blanks, tabs and line breaks in a name become underscores, so each line keeps exactly one
    // space, before the level.
    ASSERT_TRUE(w.AddSeries("Simpsons, The\nx\t", -3));
    ASSERT_TRUE(w.Finish());
  }
  EXPECT_EQ(kelutest::ReadFile(log), "Key = 3\nSH012345 2\nSimpsons,_The_x_ -3\n");
  EXPECT_FALSE(Exists(work));
  ThumbsLogWriter again;
  EXPECT_FALSE(again.Begin(3));  // the slot is still full
  EXPECT_EQ(kelutest::ReadFile(log), "Key = 3\nSH012345 2\nSimpsons,_The_x_ -3\n");
}

TEST_F(ThumbsLog, AnyFileOfTheSlotBlocks) {
  for (const char* blocker : {"/var/persist/thumbslog.log.gz", "/var/persist/thumbslog.log", "/var/tmp/thumbslog.work"}) {
    std::string path = KeluPath(blocker);
    kelutest::WriteFile(path, "old");
    ThumbsLogWriter w;
    EXPECT_FALSE(w.Begin(1)) << blocker;
    EXPECT_EQ(kelutest::ReadFile(path), "old") << blocker;
    // Removed before the next round, so that each file is shown to block on its own.
    unlink(path.c_str());
  }
}

// A planted link in the work file's place is neither followed nor kept as a
// blocker past start-up.
TEST_F(ThumbsLog, StaleWorkFileAndLinks) {
  std::string target = KeluPath("/var/tmp/victim");
  kelutest::WriteFile(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), work.c_str()), 0);
  ThumbsLogWriter w;
  EXPECT_FALSE(w.Begin(1));
  // Removes the link itself; the file it points to keeps its content, and Begin succeeds
  // afterwards.
  RemoveStaleThumbsLogWork();
  EXPECT_FALSE(Exists(work));
  EXPECT_EQ(kelutest::ReadFile(target), "keep");
  ASSERT_TRUE(w.Begin(1));
  ASSERT_TRUE(w.Finish());
  EXPECT_EQ(kelutest::ReadFile(log), "Key = 1\n");
}

TEST_F(ThumbsLog, OnlyExplicitSeriesByTmsIdOrKey) {
  auto R = [](int level, int kind) {
    DbThumbsRating r;
    r.SetLevel(level, kind);
    return r;
  };
  ThumbsLogWriter w;
  ASSERT_TRUE(w.Begin(0));
  // The first name is preferred and the second used only when the first is empty. Skipped elements
  // return true as well, since leaving one out is no write failure.
  EXPECT_TRUE(w.AddElement("SH1", "server1", R(3, 3)));
  EXPECT_TRUE(w.AddElement("", "Simpsons, The", R(-1, 3)));
  EXPECT_TRUE(w.AddElement("SH2", "k", R(2, 2)));  // implicit
  EXPECT_TRUE(w.AddElement("SH3", "k", R(2, 1)));  // predicted
  EXPECT_TRUE(w.AddElement("", "", R(1, 3)));      // no name
  ASSERT_TRUE(w.Finish());
  EXPECT_EQ(kelutest::ReadFile(log), "Key = 0\nSH1 3\nSimpsons,_The -1\n");
}

TEST_F(ThumbsLog, UnfinishedWriterLeavesNothing) {
  {
    ThumbsLogWriter w;
    ASSERT_TRUE(w.Begin(2));
    ASSERT_TRUE(w.AddSeries("x", 1));
  }
  // Without Finish, the writer's destruction removes the work file, so the slot is free again.
  EXPECT_FALSE(Exists(work));
  EXPECT_FALSE(Exists(log));
}

}  // namespace
