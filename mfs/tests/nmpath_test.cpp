// Paths and the name cache on a mounted volume: splitting, every path
// error and whether it aborts the transaction, directories made, removed,
// renamed (never into their own subtree), copies, and the shared cache.
#include <signal.h>
#include <sys/prctl.h>

#include <string>
#include <vector>

#include "mfs/fscrc.h"
#include "mfs/nmcache.h"
#include "mfs/nmpath.h"
#include "mfs/tests/bitcrc.h"
#include "runtime/zellog.h"
#include "nmdirfixture.h"

namespace {

using fsfiletest::Tx;

struct PathTest : nmtest::DirVolume {
  static NmCache* Cache() { return NmCache::Current(); }
};

TEST_F(PathTest, SplitPath) {
  std::string p499 = "/" + std::string(498, 'n'), p500 = "/" + std::string(499, 'n');
  const struct { const char* path; ZelStatus want; const char* dir; const char* name; } cases[] = {
      {nullptr, errNmEmptyName, "", ""},
      {"", errNmEmptyName, "", ""},
      {"name", errNmEmptyName, "", ""},
      {"/", 0, "/", ""},
      {"/a", 0, "/", "a"},
      {"/a/b/c", 0, "/a/b", "c"},
      {"/a//b", 0, "/a/", "b"},
      {"xa/b", 0, "xa", "b"},  // the first character is not examined
      {p499.c_str(), 0, "/", p499.c_str() + 1},
      {p500.c_str(), errNmPathTooLong, "", ""},
  };
  for (auto& c : cases) {
    char dir[kNmPathMax] = "", name[kNmPathMax] = "";
    EXPECT_EQ(NmPath::SplitPath(c.path, dir, name), c.want) << (c.path ? c.path : "null");
    if (c.want == 0) {
      EXPECT_STREQ(dir, c.dir);
      EXPECT_STREQ(name, c.name);
    }
  }
}

// The root answers at once: no transaction, no pool, no disk.
TEST_F(PathTest, LookupOfRootNeedsNoTransaction) {
  uint32_t fsid = 0;
  uint8_t type = 0;
  ASSERT_FALSE(TmTransaction::FCurrent());
  EXPECT_EQ(NmPath::Lookup(nullptr, "/", &fsid, &type), 0);
  EXPECT_EQ(fsid, 1u);
  EXPECT_EQ(type, FsFile::tyDir);
}

// Each error, and whether it aborted the transaction (only a failed link or
// unlink does); afterwards the tree is as it was.
TEST_F(PathTest, PathErrors) {
  uint32_t d = 0;
  {
    Tx t;
    ASSERT_EQ(NmPath::Mkdir(pool, "/d", &d), 0);
    ASSERT_EQ(NmPath::Link(pool, "/d/f", target), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  std::string long199 = "/d/" + std::string(199, 'x'), ok198 = "/d/" + std::string(198, 'x');
  std::string p499 = "/d/" + std::string(496, 'y'), p500 = "/d/" + std::string(497, 'y');
  // The Keep forms leave the transaction running on a taken or missing name
  // only, and change nothing then.
  enum Op { kLookup, kLink, kLinkKeep, kLinkDir, kUnlink, kUnlinkKeep, kRmdir, kMakeDirs, kMkdir };
  const struct { Op op; const char* path; ZelStatus want; bool aborts; } cases[] = {
      {kLink, long199.c_str(), errNmNameTooLong, true},
      {kRmdir, "/d", errNmDirectoryNotEmpty, false},
      {kLookup, p499.c_str(), errNmNameNotFound, false},  // split accepts 499 bytes
      {kLookup, p500.c_str(), errNmPathTooLong, false},
      {kLink, p500.c_str(), errNmPathTooLong, false},
      {kMakeDirs, p500.c_str(), errNmEmptyName, false},
      {kLookup, "//d/f", errNmEmptyName, false},
      {kLookup, "/d//f/x", errNmEmptyName, false},
      {kLookup, "/d//f", errNmEmptyName, false},
      {kLookup, "//d", errNmEmptyName, false},
      {kLink, "/d//g", errNmEmptyName, false},
      {kLink, "/d//f/x", errNmEmptyName, false},
      {kMakeDirs, "/d//x", errNmEmptyName, false},
      {kLookup, "d", errNmEmptyName, false},
      {kLookup, "", errNmEmptyName, false},
      {kLookup, "/d/f/x", errNmNotDirectory, false},
      {kLink, "/d/f/x", errNmNotDirectory, false},
      {kMakeDirs, "/d/f/x/y", errNmNotDirectory, false},
      {kRmdir, "/d/f", errNmNotDirectory, false},
      {kLinkDir, "/e", errNmIsDirectory, true},
      {kUnlink, "/d", errNmIsDirectory, true},
      {kLookup, "/nope/x", errNmNameNotFound, false},
      {kUnlink, "/d/g", errNmNameNotFound, true},
      {kLink, "/d/f", errNmNameAlreadyExists, true},
      {kLinkKeep, "/d/f", errNmNameAlreadyExists, false},
      {kUnlinkKeep, "/d/g", errNmNameNotFound, false},
      {kLinkKeep, long199.c_str(), errNmNameTooLong, true},
      {kUnlinkKeep, "/d", errNmIsDirectory, true},
      {kMkdir, "/d/f", errNmNameAlreadyExists, true},
      {kLink, "/d/", errNmEmptyName, true},
      {kMkdir, "/nope/x", errNmNameNotFound, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.path).substr(0, 40));
    Tx t;
    uint32_t fsid = 0;
    uint8_t type = 0;
    ZelStatus err = 0;
    switch (c.op) {
      case kLookup: err = NmPath::Lookup(pool, c.path, &fsid, &type); break;
      case kLink: err = NmPath::Link(pool, c.path, target); break;
      case kLinkKeep: err = NmPath::LinkMakingDirectories(pool, c.path, target, false); break;
      case kLinkDir: err = NmPath::Link(pool, c.path, d); break;
      case kUnlink: err = NmPath::Unlink(pool, c.path); break;
      case kUnlinkKeep: err = NmPath::Unlink(pool, c.path, false); break;
      case kRmdir: err = NmPath::Rmdir(pool, c.path); break;
      case kMakeDirs: err = NmPath::MakeDirectories(pool, c.path); break;
      case kMkdir:
        err = NmPath::Mkdir(pool, c.path, &fsid);
        EXPECT_EQ(fsid, 0u);
        break;
    }
    EXPECT_EQ(err, c.want);
    EXPECT_EQ(t.State(), c.aborts ? TmTransaction::tyAbort : TmTransaction::tyActive);
    if (t.State() == TmTransaction::tyActive) {
      EXPECT_EQ(t.Commit(), 0);
    }
  }
  {
    Tx t;
    ASSERT_EQ(NmPath::Link(pool, ok198.c_str(), target), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(CheckTree(d).names, (std::vector<std::string>{"f", std::string(198, 'x')}));
  EXPECT_EQ(CheckTree().names, (std::vector<std::string>{"d"}));
  EXPECT_EQ(Refs(target), 3u);
}

TEST_F(PathTest, DirectoriesAreMadeAndRemoved) {
  {
    // Three levels deep, the first missing: both levels come, then the name.
    Tx t;
    ASSERT_EQ(NmPath::LinkMakingDirectories(pool, "/a/b/f", target), 0);
    ASSERT_EQ(NmPath::LinkMakingDirectories(pool, "/a/b/g", target), 0);  // all there
    ASSERT_EQ(NmPath::LinkMakingDirectories(pool, "/a/c/f", target), 0);  // one missing
    ASSERT_EQ(NmPath::LinkMakingDirectories(pool, "/a/b/f", target), errNmNameAlreadyExists);
    EXPECT_EQ(t.State(), TmTransaction::tyAbort);
  }
  EXPECT_EQ(CheckTree().names, std::vector<std::string>{});  // the abort left nothing
  {
    Tx t;
    ASSERT_EQ(NmPath::LinkMakingDirectories(pool, "/a/b/f", target), 0);
    ASSERT_EQ(NmPath::Link(pool, "/a/b/g", target), 0);
    ASSERT_EQ(NmPath::LinkMakingDirectories(pool, "/a/c/f", target), 0);
    ASSERT_EQ(NmPath::MakeDirectories(pool, "/a/c/d/e/"), 0);  // a trailing "/" makes all
    ASSERT_EQ(t.Commit(), 0);
  }
  uint8_t type = 0;
  uint32_t a = LookupFsid("/a", &type);
  EXPECT_EQ(type, FsFile::tyDir);
  uint32_t b = LookupFsid("/a/b", &type);
  EXPECT_EQ(type, FsFile::tyDir);
  EXPECT_EQ(LookupFsid("/a/b/f", &type), target);
  EXPECT_EQ(type, FsFile::tyFile);
  EXPECT_NE(LookupFsid("/a/c/d/e"), 0u);
  EXPECT_EQ(CheckTree(a).names, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(Refs(b), 1u);

  uint32_t m = 0;
  {
    Tx t;
    ASSERT_EQ(NmPath::Mkdir(pool, "/a/b/m", &m), 0);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(NmPath::Rmdir(pool, "/a/b"), errNmDirectoryNotEmpty);
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(CheckTree(m).names, std::vector<std::string>{});
  {
    Tx t;
    ASSERT_EQ(NmPath::Rmdir(pool, "/a/b/m"), 0);
    ASSERT_EQ(NmPath::Unlink(pool, "/a/b/f"), 0);
    ASSERT_EQ(NmPath::Rmdir(pool, "/a/b/"), errNmDirectoryNotEmpty);  // g is still there
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(Refs(m), ~0u) << "the node file went with its last reference";
  EXPECT_EQ(LookupFsid("/a/b/m"), 0u);
  EXPECT_EQ(CheckTree(b).names, (std::vector<std::string>{"g"}));
}

// One memo through a run of links and unlinks, as a commit applies its
// sorted names: every answer is the walk's, in another directory, after a
// missing or refused one, and for a malformed path in a remembered one.
TEST_F(PathTest, ARunOfNamesWithOneDirectoryMemo) {
  {
    Tx t;
    ASSERT_EQ(NmPath::LinkMakingDirectories(pool, "/m/f", target), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  struct Step {
    int op;  // 1 link making directories, 2 link, 0 unlink
    const char* path;
    ZelStatus want;
  };
  const Step steps[] = {
      {1, "/m/a", 0},
      {1, "/m/b", 0},
      {0, "/m/f", 0},
      {1, "/n/a", 0},                     // a new directory in the run
      {2, "/m/c", 0},                     // back to the first
      {2, "/m//d", errNmEmptyName},       // malformed in a remembered directory
      {2, "/m/a/x", errNmNotDirectory},   // a file is no directory
      {2, "/m/g", 0},
      {2, "/q/a", errNmNameNotFound},     // missing, left unmade
      {2, "/q/b", errNmNameNotFound},
      {0, "/m/zz", errNmNameNotFound},    // a missing name in a remembered one
      {0, "/n/a", 0},
  };
  {
    Tx t;
    NmPath::DirMemo memo;
    for (const Step& s : steps) {
      ZelStatus got = s.op == 1   ? NmPath::LinkMakingDirectories(pool, s.path, target, false, &memo)
                      : s.op == 2 ? NmPath::Link(pool, s.path, target, false, &memo)
                                  : NmPath::Unlink(pool, s.path, false, &memo);
      EXPECT_EQ(got, s.want) << s.path;
    }
    ASSERT_EQ(t.State(), TmTransaction::tyActive);
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(CheckTree(LookupFsid("/m")).names, (std::vector<std::string>{"a", "b", "c", "g"}));
  EXPECT_EQ(CheckTree(LookupFsid("/n")).names, std::vector<std::string>{});
  EXPECT_EQ(LookupFsid("/q"), 0u);
}

TEST_F(PathTest, RenameAndCopy) {
  uint32_t a = 0, b = 0;
  {
    Tx t;
    ASSERT_EQ(NmPath::Mkdir(pool, "/a", &a), 0);
    ASSERT_EQ(NmPath::Mkdir(pool, "/a/b", &b), 0);
    ASSERT_EQ(NmPath::Link(pool, "/a/b/f", target), 0);
    ASSERT_EQ(NmPath::Link(pool, "/g", target), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  {
    Tx t;
    ASSERT_EQ(NmPath::Rename(pool, "/a/b/f", "/f2"), 0);   // a file across directories
    ASSERT_EQ(NmPath::Rename(pool, "/a/b", "/b2"), 0);     // a directory
    ASSERT_EQ(NmPath::Rename(pool, "/b2", "/b2"), 0);      // onto itself
    ASSERT_EQ(NmPath::Rename(pool, "/g", "/b2/g"), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(CheckTree().names, (std::vector<std::string>{"a", "b2", "f2"}));
  EXPECT_EQ(CheckTree(a).names, std::vector<std::string>{});
  EXPECT_EQ(CheckTree(b).names, (std::vector<std::string>{"g"}));
  EXPECT_EQ(LookupFsid("/b2"), b);
  EXPECT_EQ(LookupFsid("/a/b"), 0u);
  EXPECT_EQ(Refs(b), 1u);
  EXPECT_EQ(Refs(target), 3u);

  // Onto a name in use: the link fails, its status comes back, the abort
  // undoes the unlink.
  {
    Tx t;
    EXPECT_EQ(NmPath::Rename(pool, "/f2", "/b2/g"), errNmNameAlreadyExists);
    EXPECT_EQ(t.State(), TmTransaction::tyAbort);
  }
  // Into its own subtree: refused before anything changes, the transaction
  // goes on. Without the check the loop a -> b -> a would leave the root.
  {
    Tx t;
    ASSERT_EQ(NmPath::Rename(pool, "/b2", "/a/x"), 0);
    for (const char* to : {"/a/x/y", "/a/x/y/z", "/a/y"}) {
      EXPECT_EQ(NmPath::Rename(pool, "/a", to), errNmIsDirectory) << to;
    }
    EXPECT_EQ(NmPath::Rename(pool, "/a/x", "/a/x/y"), errNmIsDirectory);
    EXPECT_EQ(t.State(), TmTransaction::tyActive);
    ASSERT_EQ(NmPath::Rename(pool, "/a/x/g", "/a/g"), 0);  // files may move up and down
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(CheckTree().names, (std::vector<std::string>{"a", "f2"}));
  EXPECT_EQ(CheckTree(a).names, (std::vector<std::string>{"g", "x"}));
  EXPECT_EQ(LookupFsid("/a/x"), b);

  // A copy is a new file of the same bytes; a directory is not copied.
  std::vector<uint8_t> want;
  ASSERT_EQ(ReadAll(target, &want), 0);
  {
    Tx t;
    ASSERT_EQ(NmPath::Copy(pool, "/f2", "/a/x/copy"), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  uint32_t copy = LookupFsid("/a/x/copy");
  ASSERT_NE(copy, 0u);
  EXPECT_NE(copy, target);
  std::vector<uint8_t> got;
  ASSERT_EQ(ReadAll(copy, &got), 0);
  EXPECT_EQ(got, want);
  EXPECT_EQ(Refs(copy), 1u);
  {
    Tx t;
    EXPECT_EQ(NmPath::Copy(pool, "/a", "/a2"), errNmIsDirectory);
    EXPECT_EQ(t.State(), TmTransaction::tyAbort);
  }
  {
    Tx t;
    EXPECT_EQ(NmPath::Copy(pool, "/missing", "/m2"), errNmNameNotFound);
    EXPECT_EQ(NmPath::Copy(pool, "/f2", "/nope/m2"), errNmNameNotFound);
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(CheckTree().names, (std::vector<std::string>{"a", "f2"}));
}

// The bucket function against a bit-by-bit CRC of our own, and the insert
// rules in a cache of one bucket, where every name meets every other.
TEST_F(PathTest, CacheBucketsAndInsertRules) {
  for (auto [parent, name] : {std::pair<uint32_t, std::string>{1, "a"}, {0x01020304, "Video"},
                              {0xFFFFFFF0, "\xff\x80 x"}}) {
    std::vector<uint8_t> buf = {uint8_t(parent >> 24), uint8_t(parent >> 16),
                                uint8_t(parent >> 8), uint8_t(parent)};
    buf.insert(buf.end(), name.begin(), name.end());
    EXPECT_EQ(NmCache::Bucket(parent, name.c_str(), 100), BitCrc(buf.data(), buf.size()) % 100) << name;
    EXPECT_EQ(NmCache::Bucket(parent, name.c_str(), 7), BitCrc(buf.data(), buf.size()) % 7) << name;
  }
  EXPECT_EQ(NmCache::Bucket(5, std::string(500, 'q').c_str(), 100), 0u);

  ZelLogToStdout(1);
  testing::internal::CaptureStdout();
  NmCache* c = new (FsHeap()) NmCache(1);
  std::string out = testing::internal::GetCapturedStdout();
  ZelLogToStdout(0);
  char line[128];
  snprintf(line, sizeof line, "Cache at 0x%lx, array of 1 entries at 0x%lx",
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(c)),
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(c->pBucketsM)));
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_NE(out.find("<134>"), std::string::npos) << "local0, level 6: " << out;
  EXPECT_NE(out.find("NmCache["), std::string::npos) << out;
  uint32_t fsid = 0;
  uint8_t type = 0;
  const struct { uint32_t parent; const char* name; uint32_t fsid; const char* held; } steps[] = {
      {7, "a", 70, "7/a"},   // stored
      {7, "a", 71, "7/a"},   // same name: the old entry stays
      {1, "r", 10, "1/r"},   // replaces
      {7, "b", 72, "1/r"},   // refused: a root entry is kept
      {1, "s", 11, "1/s"},   // a root entry may replace a root entry
  };
  for (auto& s : steps) {
    EXPECT_EQ(c->Insert(s.parent, s.name, s.fsid, FsFile::tyDir), 0);
    std::string held = s.held;
    uint32_t p = uint32_t(std::stoul(held.substr(0, held.find('/'))));
    EXPECT_EQ(c->Lookup(p, held.c_str() + held.find('/') + 1, &fsid, &type), 0) << held;
  }
  EXPECT_EQ(fsid, 11u);
  EXPECT_EQ(type, FsFile::tyDir);
  EXPECT_EQ(c->Lookup(7, "s", &fsid, &type), errFsFileNotFound);  // same name, other parent
  c->Remove(7, "r");  // another name: stays
  EXPECT_EQ(c->Lookup(1, "s", &fsid, &type), 0);
  c->Remove(1, "s");
  EXPECT_EQ(c->Lookup(1, "s", &fsid, &type), errFsFileNotFound);
  const uint32_t counts[] = {c->cLookupsM,    c->cHitsM,        c->cInsertsM,
                             c->cInsertsPresentM, c->cReplacementsM, c->cKeptRootM,
                             c->cMissesM,     c->cRemovesAskedM, c->cRemovesDoneM};
  const uint32_t want[] = {8, 6, 5, 1, 2, 1, 2, 2, 1};
  for (int i = 0; i < 9; i++) EXPECT_EQ(counts[i], want[i]) << "counter " << i;
  uint32_t before = FsHeapFreeBytes();
  c->Insert(1, "t", 12, FsFile::tyDir);
  delete c;  // entries, array and lock go back to the heap
  EXPECT_GE(FsHeapFreeBytes(), before);
}

// The volume's cache during path operations: only directories, only from
// nodes the transaction has not changed, lost on unlink, and shared with
// another process of the volume.
TEST_F(PathTest, VolumeCacheFollowsTheTree) {
  NmCache* c = Cache();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->cBucketsM, 100u);
  uint32_t d = 0, fsid = 0;
  uint8_t type = 0;
  {
    Tx t;
    ASSERT_EQ(NmPath::Mkdir(pool, "/d", &d), 0);
    ASSERT_EQ(NmPath::Link(pool, "/d/f", target), 0);
    ASSERT_EQ(NmPath::Lookup(pool, "/d/f", &fsid, &type), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(c->Lookup(1, "d", &fsid, &type), errFsFileNotFound) << "read from a changed node";
  EXPECT_EQ(LookupFsid("/d/f"), target);
  ASSERT_EQ(c->Lookup(1, "d", &fsid, &type), 0);
  EXPECT_EQ(fsid, d);
  EXPECT_EQ(c->Lookup(d, "f", &fsid, &type), errFsFileNotFound) << "a plain file";

  // The walk hits; the last name, a plain file, is asked for and missed.
  uint32_t hits = c->cHitsM, misses = c->cMissesM;
  EXPECT_EQ(LookupFsid("/d/f"), target);
  EXPECT_EQ(c->cHitsM, hits + 1);
  EXPECT_EQ(c->cMissesM, misses + 1);
  // A file's look-up does not ask for its last name; a directory's name
  // still answers, from its node.
  hits = c->cHitsM;
  misses = c->cMissesM;
  {
    Tx t;
    ASSERT_EQ(NmPath::LookupFile(pool, "/d/f", &fsid, &type), 0);
    EXPECT_EQ(fsid, target);
    ASSERT_EQ(NmPath::LookupFile(pool, "/d", &fsid, &type), 0);
    EXPECT_EQ(fsid, d);
    EXPECT_EQ(type, FsFile::tyDir);
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(c->cHitsM, hits + 1);  // the walk's "d"
  EXPECT_EQ(c->cMissesM, misses);

  // Removed and made again under the same name: the walk finds the new one.
  uint32_t d2 = 0;
  {
    Tx t;
    ASSERT_EQ(NmPath::Unlink(pool, "/d/f"), 0);
    ASSERT_EQ(NmPath::Rmdir(pool, "/d"), 0);
    EXPECT_EQ(c->Lookup(1, "d", &fsid, &type), errFsFileNotFound);
    ASSERT_EQ(NmPath::Mkdir(pool, "/d", &d2), 0);
    ASSERT_EQ(NmPath::Link(pool, "/d/h", target), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(LookupFsid("/d/f"), 0u);
  EXPECT_EQ(LookupFsid("/d/h"), target);

  // Renamed away: the old name is no longer resolved through the cache.
  {
    Tx t;
    ASSERT_EQ(NmPath::Rename(pool, "/d", "/e"), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(LookupFsid("/d/h"), 0u);
  EXPECT_EQ(LookupFsid("/e/h"), target);

  // Another process attaches to the volume and fills the same cache.
  NmPath::FlushNameCache();
  EXPECT_EQ(c->Lookup(1, "e", &fsid, &type), errFsFileNotFound);
  pid_t child = ForkMounted();
  if (child == 0) {
    if (NmCache::Current() != c) _exit(2);
    TmTransaction t;
    uint32_t f = 0;
    uint8_t ty = 0;
    if (NmPath::Lookup(pool, "/e/h", &f, &ty) != 0 || f != target) _exit(3);
    if (t.Commit() != 0) _exit(4);
    FsShutdown();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(ExitCode(child), 0);
  ASSERT_EQ(c->Lookup(1, "e", &fsid, &type), 0);
  EXPECT_EQ(fsid, d2);
}

}  // namespace
