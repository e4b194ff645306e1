// Directory-backed lists on an image: a missing directory, reloads after a
// writer's commit (in this process and in another), iterators across a
// reload, entries that are gone or of another kind, and the job's check of
// the lists it read.
#include <gtest/gtest.h>

#include "db/cache/dbcachelist.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbwatchtable.h"
#include "db/cache/tests/cachefixture.h"
#include "db/core/dbstatus.h"
#include "mfs/fsactive.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "mfs/tmtrans.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"

namespace cachetest {
namespace {

constexpr uint16_t kTheme = 75;

struct ListTest : CacheVolume {
  // A new Theme, which its index path lists in "/Theme": its fsid.
  static uint32_t MakeTheme() {
    uint32_t fsid = Make(kTheme, [](DbObject*) {});
    EXPECT_NE(fsid, 0u);
    return fsid;
  }
  static void Link(const char* dir, const char* name, uint32_t fsid) {
    std::string path = std::string(dir) + "/" + name;
    EXPECT_EQ(Tx([&]() { return NmPath::LinkMakingDirectories(pool, path.c_str(), fsid); }), 0);
  }
  // Another process writes a new object of type: 0 when it committed.
  static int MakeInChild(uint16_t type) {
    pid_t child = ForkMounted();
    if (child == 0) _exit(Make(type, [](DbObject*) {}) != 0 ? 0 : 4);
    return ExitCode(child);
  }
  static int32_t Count(DbGenericList* list) {
    int32_t n = 0, change = 0;
    list->GetCount(&n, &change);
    return n;
  }
};

// The cache's poll loads its lists this way every few seconds: quietly.
TEST_F(ListTest, LoadNowLogsNoCallStack) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  ref<DbThemeList> themes = new (pool) DbThemeList();
  MakeTheme();
  EXPECT_EQ(themes->LoadNow(), 0);
  EXPECT_EQ(Count(themes.get()), 1);
  // Records from one process arrive in order: past the marker, all of them.
  ZelLog(0, 6, "listtest", "loaded");
  ASSERT_TRUE(log.Saw("loaded"));
  EXPECT_FALSE(log.Saw("Job is not in a RETRY", 0));
}

TEST_F(ListTest, MissingDirectoryIsEmptyUntilAnObjectOfTheTypeIsWritten) {
  ref<DbThemeList> themes = new (pool) DbThemeList();
  EXPECT_STREQ(themes->GetName(), "DbThemeList");
  EXPECT_EQ(themes->LoadNow(), 0);
  EXPECT_EQ(Count(themes.get()), 0);
  EXPECT_EQ(themes->GetChangeCount(), 1);
  // A current list is not read again.
  EXPECT_EQ(themes->LoadNow(), 0);
  EXPECT_EQ(themes->GetChangeCount(), 1);

  MakeTheme();
  EXPECT_EQ(themes->LoadNow(), 0);
  EXPECT_EQ(themes->GetChangeCount(), 2);
  EXPECT_EQ(Count(themes.get()), 1);
}

TEST_F(ListTest, ListsOnOneKeyGoStaleTogetherAndOthersDoNot) {
  ref<DbPendingRecordingList> pending = new (pool) DbPendingRecordingList();
  ref<DbCancelledRecordingList> cancelled = new (pool) DbCancelledRecordingList();
  ref<DbOrqMiniGuideList> showcases = new (pool) DbOrqMiniGuideList();
  for (DbCacheList* l : {static_cast<DbCacheList*>(pending.get()), static_cast<DbCacheList*>(cancelled.get()),
                         static_cast<DbCacheList*>(showcases.get())})
    ASSERT_EQ(l->LoadNow(), 0);
  EXPECT_EQ(pending->MarkChanged(), 0);
  for (DbCacheList* l : {static_cast<DbCacheList*>(pending.get()), static_cast<DbCacheList*>(cancelled.get()),
                         static_cast<DbCacheList*>(showcases.get())})
    ASSERT_EQ(l->LoadNow(), 0);
  EXPECT_EQ(pending->GetChangeCount(), 2);
  EXPECT_EQ(cancelled->GetChangeCount(), 2);
  EXPECT_EQ(showcases->GetChangeCount(), 1);
}

// A list whose reload lets another process commit an object of its type
// before the watch is tested again.
struct RacedThemeList : DbThemeList {
  ZelStatus Reload() override {
    ZelStatus s = DbThemeList::Reload();
    if (raceM) {
      EXPECT_EQ(ListTest::MakeInChild(kTheme), 0);
    }
    raceM = false;
    return s;
  }
  bool raceM = true;
};

TEST_F(ListTest, WriterInAnotherProcessDuringTheReloadIsReported) {
  ref<RacedThemeList> themes = new (pool) RacedThemeList();
  EXPECT_EQ(themes->LoadNow(), errFsWatchBroken);
  EXPECT_EQ(themes->LoadNow(), 0);
  EXPECT_EQ(themes->GetChangeCount(), 2);
}

TEST_F(ListTest, IteratorFromBeforeAReloadAsksForARetry) {
  MakeTheme();
  MakeTheme();
  ref<DbThemeList> list = new (pool) DbThemeList();
  ASSERT_EQ(list->LoadNow(), 0);
  ZelStatus err = Job([&]() -> ZelStatus {
    ref<DbGenericList::Iterator> it = list->CreateIterator();
    EXPECT_EQ(it->GetError(), 0);
    EXPECT_TRUE(it->GetCurrent());
    EXPECT_EQ(list->MarkChanged(), 0);
    EXPECT_EQ(list->EnsureLoaded(), 0);
    it->Next();
    return it->GetError();
  });
  EXPECT_EQ(err, errDbRetryNow);
}

TEST_F(ListTest, ThemeWalkSkipsFilesOfAnotherKind) {
  uint32_t theme = MakeTheme();
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              uint32_t plain = 0;
              ZelStatus s = FsFile::Put(TmTransaction::Current(), "x", 1, &plain);
              if (s == kZelOk) s = NmPath::Link(pool, "/Theme/!!", plain);
              if (s == kZelOk) s = NmPath::Link(pool, "/Theme/~~", plain);
              return s;
            }),
            0);
  ref<DbThemeList> list = new (pool) DbThemeList();
  ASSERT_EQ(list->LoadNow(), 0);
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ref<DbGenericList::Iterator> it = list->CreateIterator();
              EXPECT_EQ(it->GetError(), 0);
              EXPECT_EQ(it->GetCurrent()->GetObjectRef().idFile, theme);
              it->Next();
              EXPECT_FALSE(it->FMore());
              EXPECT_EQ(it->GetError(), 0);
              return kZelOk;
            }),
            0);
}

TEST_F(ListTest, LoadInJobOutsideAJobLoadsNothing) {
  ref<DbThemeList> list = new (pool) DbThemeList();
  EXPECT_EQ(list->LoadInJob(), 0);
  EXPECT_EQ(list->GetChangeCount(), 0);
}

// The job tests the lists it read at commit: another process's writer of
// the type makes the job run again, and the second run sees the change.
TEST_F(ListTest, JobThatReadAListRetriesAfterAnotherProcessWrote) {
  ref<DbThemeList> list = new (pool) DbThemeList();
  int runs = 0;
  ZelStatus err = Job(
      [&]() -> ZelStatus {
        ZelStatus s = list->LoadInJob();
        if (s == kZelOk && runs == 1) {
          EXPECT_EQ(MakeInChild(kTheme), 0);
        }
        DbTxnGuard guard;
        return guard.End(s);
      },
      &runs);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(runs, 2);
}

TEST_F(ListTest, ManagerMakesAndReloadsTheListsItsFlagsAskFor) {
  manager = nullptr;
  DbCacheManager::Destroy();
  DbCacheManager::Create(pool, kDbCacheThemeList | kDbCachePendingList | kDbCacheNowShowingByTitle, 0, 0, &manager);
  ASSERT_TRUE(manager->themeListM);
  EXPECT_FALSE(manager->showcaseListM);
  ref<DbCacheList> list;
  EXPECT_EQ(Job([&]() { return manager->GetNowShowingList(3, &list); }), 0);
  EXPECT_FALSE(list);
  EXPECT_EQ(Job([&]() { return manager->GetNowShowingList(2, &list); }), 0);
  EXPECT_EQ(list.get(), manager->nowShowingByTitleM.get());
  EXPECT_EQ(static_cast<DbGenericList*>(list.get())->GetPath()->Utf8(), std::string("/Recording/NowShowingByTitle"));
  manager->ReloadLists();
  EXPECT_EQ(manager->themeListM->GetChangeCount(), 1);
  MakeTheme();
  manager->ReloadLists();
  EXPECT_EQ(manager->themeListM->GetChangeCount(), 2);
  EXPECT_EQ(manager->pendingListM->GetChangeCount(), 1);
}

}  // namespace
}  // namespace cachetest

namespace cachetest {
namespace {

// An element deleted after the list was read answers not found; the
// skipping step passes over it to the next one that is still there.
TEST_F(ListTest, SkippingStepPassesOverAnElementThatVanished) {
  constexpr uint16_t kMiniGuide = 104;
  uint32_t fsids[3];
  const char* names[3] = {"a", "b", "c"};
  DbSetIgnoreSchema(true);  // bare objects (the schema asks for attributes); reset at tear-down
  for (int i = 0; i < 3; i++) {
    ZelStatus err = 0;
    fsids[i] = Make(kMiniGuide, [](DbObject*) {}, &err);
    ASSERT_NE(fsids[i], 0u) << std::hex << err;
    Link("/Orq/OrqMiniGuide", names[i], fsids[i]);
  }
  ref<DbOrqMiniGuideList> list = new (pool) DbOrqMiniGuideList();
  ASSERT_EQ(list->LoadNow(), 0);
  ASSERT_EQ(Count(list.get()), 3);
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              ZelStatus s = DbDatabase::OpenPrimaryObject(pool, fsids[1], &o);
              return s ? s : o->Delete();
            }),
            0);
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ref<DbGenericList::Iterator> it = list->CreateIterator();
              EXPECT_EQ(it->GetError(), 0);
              if (!it->GetCurrent()) return it->GetError();
              EXPECT_EQ(it->GetCurrent()->GetObjectRef().idFile, fsids[0]);
              it->NextSkippingMissing();
              EXPECT_EQ(it->GetError(), 0);
              EXPECT_TRUE(it->FMore());
              EXPECT_EQ(it->GetCurrent()->GetObjectRef().idFile, fsids[2]);
              it->NextSkippingMissing();
              EXPECT_FALSE(it->FMore());
              // The plain step stops on the vanished one.
              ref<DbGenericList::Iterator> plain = list->CreateIterator();
              plain->Next();
              EXPECT_EQ(plain->GetError(), errDbNotFound);
              return kZelOk;
            }),
            0);
}

}  // namespace
}  // namespace cachetest
