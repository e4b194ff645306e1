// Sorted index files: the comparators and the writer's geometry, the two
// files decoded byte for byte, searches at both ends, the reader's refusal
// of a damaged key file, and readers in another process following a swap.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "db/core/dbindexreader.h"
#include "db/core/dbindexwriter.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "mfs/tests/fsfilefixture.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fsfiletest::Tx;

// n bytes: v big-endian in the last eight, the rest a fill byte.
Bytes Entry(uint32_t n, uint64_t v, uint8_t fill = 0) {
  Bytes e(n, fill);
  for (uint32_t i = 0; i < 8 && i < n; i++) e[n - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
  return e;
}

uint32_t Be32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// --- without a volume ---

struct PoolTest : ::testing::Test {
  ZelMempool* pool = nullptr;
  ZelMempool* saved = nullptr;
  void SetUp() override {
    saved = ZelThread::CurrentPool();
    ASSERT_EQ(ZelMempool::CreatePrivate("dbindex", 8u << 20, nullptr, &pool), 0);
    ZelThread::SetCurrentPool(pool);
  }
  void TearDown() override {
    ZelThread::SetCurrentPool(saved);
    pool->~ZelMempool();
  }
};

TEST(DbIndexCompare, FirstNBytesAsUnsigned) {
  struct Case {
    DbCompareFn fn;
    uint32_t n;
  } cases[] = {{DbCompareKey4, 4}, {DbCompareKey8, 8}, {DbCompareKey12, 12},
               {DbCompareKey16, 16}, {DbCompareKey64, 64}};
  for (const Case& c : cases) {
    Bytes a(c.n + 1, 0x10), b = a;
    EXPECT_EQ(DbCompareKeySize(c.fn), c.n);
    b[c.n] = 0x11;  // beyond the compared bytes
    EXPECT_EQ(c.fn(a.data(), b.data()), 0) << c.n;
    b = a;
    b[c.n - 1] = 0x80;  // unsigned: 0x80 sorts after 0x10
    EXPECT_EQ(c.fn(a.data(), b.data()), -1) << c.n;
    EXPECT_EQ(c.fn(b.data(), a.data()), 1) << c.n;
    b = a;
    b[0] = 0x0F;
    b[c.n - 1] = 0xFF;  // the first differing byte decides
    EXPECT_EQ(c.fn(a.data(), b.data()), 1) << c.n;
  }
  EXPECT_EQ(DbCompareKeySize(nullptr), 0u);
}

TEST_F(PoolTest, InitGeometry) {
  struct Case {
    uint32_t entry, buffer, block;
    ZelStatus want;
  } cases[] = {
      {8, 4096, 1000, errDbCorruptObject},  // a multiple of 8, not of 512
      {12, 102400, 0x9000, 0},                 // 3072 entries per block
      {16, 4096, 8192, errDbCorruptObject}, // buffer below one block
      {512, 1024, 512, errDbCorruptObject}, // fewer than three entries to merge with
      {64, 4096, 4096, 0},
  };
  for (const Case& c : cases) {
    ref<DbIndexWriter> w = new (pool) DbIndexWriter();
    EXPECT_EQ(w->Init(c.entry, c.buffer, c.block, "/D", "N", DbCompareKey16), c.want)
        << c.entry << " " << c.block;
  }
}

bool AnyEnd(int) { return true; }
using PoolDeathTest = PoolTest;

TEST_F(PoolDeathTest, BlockNotAMultipleOfTheEntryAsserts) {
  EXPECT_EXIT(
      {
        DbIndexWriter* w = new (pool) DbIndexWriter();
        w->Init(12, 4096, 4096, "/D", "N", DbCompareKey12);
      },
      AnyEnd, "Zel Assertion Failure: \n +Init, line");
}

// --- on a mounted volume ---

struct IndexVolume : fsfiletest::MountedVolume {
  static inline ZelMempool* pool = nullptr;
  ZelMempool* saved = nullptr;

  void SetUp() override {
    fsfiletest::MountedVolume::SetUp();
    ASSERT_EQ(FsCreateRootDirectory(), 0);
    ASSERT_EQ(ZelMempool::CreatePrivate("dbindex", 16u << 20, nullptr, &pool), 0);
    saved = ZelThread::CurrentPool();
    ZelThread::SetCurrentPool(pool);
  }
  void TearDown() override {
    ZelThread::SetCurrentPool(saved);
    fsfiletest::MountedVolume::TearDown();
    if (pool) pool->~ZelMempool();
    pool = nullptr;
  }

  struct Geometry {
    uint32_t entry, buffer, block;
    DbCompareFn compare;
  };
  // Builds dir/name from the entries in the order given.
  static ZelStatus Build(const char* dir, const char* name, const Geometry& g,
                         const std::vector<Bytes>& entries, uint32_t stamp,
                         uint32_t* runs = nullptr) {
    ref<DbIndexWriter> w = new (pool) DbIndexWriter();
    ZelStatus err = w->Init(g.entry, g.buffer, g.block, dir, name, g.compare);
    for (size_t i = 0; !err && i < entries.size(); i++) err = w->Add(entries[i].data());
    if (!err) err = w->Finish(stamp);
    if (runs) *runs = w->RunsWritten();
    return err;
  }
  // A file's bytes read through the name space; false when it is missing.
  static bool FileBytes(const std::string& path, Bytes* out) {
    Tx t;
    uint32_t fsid = 0, got = 0, size = 0;
    uint8_t type = 0;
    ZelStatus err = NmPath::Lookup(pool, path.c_str(), &fsid, &type);
    if (!err) err = FsFile::Get(&t, FsFile::tyFile, fsid, nullptr, 0, &got, &size);
    if (!err) {
      out->assign(size, 0);
      err = FsFile::Get(&t, FsFile::tyFile, fsid, out->data(), size, &got, &size);
    }
    EXPECT_EQ(TmTransaction::CommitOrAbort(&t, 0), 0);
    return err == 0;
  }
  // The pair decoded with the layout's offsets and compared with the
  // distinct entries in byte order.
  static void ExpectFiles(const std::string& base, uint32_t e, uint32_t b, uint32_t stamp,
                          const std::set<Bytes>& want) {
    Bytes key, index;
    ASSERT_TRUE(FileBytes(base + ".key", &key));
    ASSERT_TRUE(FileBytes(base + ".index", &index));
    uint32_t n = static_cast<uint32_t>(want.size());
    uint32_t k = (n * e + b - 1) / b;
    ASSERT_EQ(key.size(), 24u + k * e);
    EXPECT_EQ(Be32(key, 0), e);
    EXPECT_EQ(Be32(key, 4), n);
    EXPECT_EQ(Be32(key, 8), b);
    EXPECT_EQ(Be32(key, 12), b / e);
    EXPECT_EQ(Be32(key, 16), k);
    EXPECT_EQ(Be32(key, 20), stamp);
    Bytes all;
    for (const Bytes& x : want) all.insert(all.end(), x.begin(), x.end());
    ASSERT_EQ(index, all);
    for (uint32_t i = 0; i < k; i++) {
      uint32_t end = std::min((i + 1) * b, n * e);
      EXPECT_TRUE(std::equal(index.begin() + end - e, index.begin() + end, key.begin() + 24 + i * e))
          << "block key " << i;
    }
  }
  static ref<DbIndexReader> Reader(const char* dir, const char* name, uint32_t budget,
                                   DbCompareFn compare) {
    return ref<DbIndexReader>(new (pool) DbIndexReader(dir, name, budget, compare));
  }
  // Every entry in order by walking with Seek from a key below them all.
  static std::vector<Bytes> Walk(DbIndexReader* r, uint32_t e) {
    std::vector<Bytes> got;
    Bytes k(e, 0), out(e);
    ZelTime stamp;
    while (r->Seek(k.data(), out.data(), &stamp) == 0) {
      got.push_back(out);
      k = out;
    }
    return got;
  }
};

// Entries from 0..range-1 with repeats, shuffled.
std::vector<Bytes> Shuffled(uint32_t e, uint32_t count, uint32_t range, uint32_t seed,
                            std::set<Bytes>* distinct) {
  std::mt19937 rng(seed);
  std::vector<Bytes> v;
  for (uint32_t i = 0; i < count; i++) {
    v.push_back(Entry(e, rng() % range, 0xA5));
    distinct->insert(v.back());
  }
  return v;
}

TEST_F(IndexVolume, EmptyIndex) {
  ASSERT_EQ(Build("/G", "Empty", {8, 4096, 4096, DbCompareKey8}, {}, 13000), 0);
  ExpectFiles("/G/Empty", 8, 4096, 13000, {});
  ref<DbIndexReader> r = Reader("/G", "Empty", 4096, DbCompareKey8);
  uint32_t n = 99;
  EXPECT_EQ(r->Count(&n), 0);
  EXPECT_EQ(n, 0u);
  Bytes k = Entry(8, 5), out(8);
  ZelTime t;
  EXPECT_EQ(r->First(out.data(), &t), errDbNotFound);
  EXPECT_EQ(r->Seek(k.data(), out.data(), &t), errDbNotFound);
  EXPECT_EQ(r->SeekBefore(k.data(), out.data(), &t), errDbNotFound);
  ASSERT_EQ(r->GetStamp(&t), 0);
  EXPECT_EQ(t.Value(), 13000LL * 86400 * ZelTime::kNsPerSec);
}

// One entry; then a set whose size is two whole blocks (no short block).
TEST_F(IndexVolume, OneEntryAndWholeBlocks) {
  Bytes one = Entry(16, 77, 1);
  ASSERT_EQ(Build("/G", "One", {16, 4096, 512, DbCompareKey16}, {one, one}, 1), 0);
  ExpectFiles("/G/One", 16, 512, 1, {one});

  std::set<Bytes> want;
  std::vector<Bytes> in;
  for (uint32_t i = 0; i < 128; i++) in.push_back(Entry(8, 1000 - i * 3));  // 2 x 64 per block
  want.insert(in.begin(), in.end());
  ASSERT_EQ(Build("/G", "Whole", {8, 4096, 512, DbCompareKey8}, in, 2), 0);
  ExpectFiles("/G/Whole", 8, 512, 2, want);
  ref<DbIndexReader> r = Reader("/G", "Whole", 4096, DbCompareKey8);
  EXPECT_EQ(Walk(r, 8), std::vector<Bytes>(want.begin(), want.end()));
}

// A small buffer makes seven runs that merge in a balanced tree; repeats in
// one run and across runs are stored once; the run folder is private and
// leaves nothing behind.
TEST_F(IndexVolume, SevenRunsMergedWithDuplicatesCollapsed) {
  std::set<Bytes> want;
  std::vector<Bytes> in = Shuffled(16, 7 * 64 - 10, 150, 3, &want);
  std::string tmp = KeluTmpDir();
  ref<DbIndexWriter> w = new (pool) DbIndexWriter();
  ASSERT_EQ(w->Init(16, 1024, 512, "/G", "Runs", DbCompareKey16), 0);
  for (const Bytes& e : in) ASSERT_EQ(w->Add(e.data()), 0);
  // 1024 / 16 = 64 entries to a run: six full runs written so far.
  EXPECT_EQ(w->RunsWritten(), 6u);
  DIR* d = opendir(tmp.c_str());
  ASSERT_NE(d, nullptr);
  std::string folder;
  for (dirent* de; (de = readdir(d));) {
    if (strncmp(de->d_name, "DbIndexWriter.", 14) == 0) folder = tmp + "/" + de->d_name;
  }
  closedir(d);
  ASSERT_FALSE(folder.empty());
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat((folder + "/Runs.temp.5").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(w->Finish(9), 0);
  EXPECT_EQ(w->RunsWritten(), 13u);  // seven runs and six merges
  w = nullptr;
  EXPECT_NE(lstat(folder.c_str(), &st), 0);
  ExpectFiles("/G/Runs", 16, 512, 9, want);

  // The box's guide geometry: 12-byte entries, blocks of 0x9000.
  std::set<Bytes> many;
  std::vector<Bytes> big = Shuffled(12, 20000, 9000, 4, &many);
  uint32_t runs = 0;
  ASSERT_EQ(Build("/G", "Showing", {12, 102400, 0x9000, DbCompareKey12}, big, 7, &runs), 0);
  EXPECT_EQ(runs, 5u);
  ExpectFiles("/G/Showing", 12, 0x9000, 7, many);
}

TEST_F(IndexVolume, SeekAndSeekBeforeAtBothEnds) {
  // Keys 10, 20, ..., 2000: 200 entries of 8 bytes, 64 to a 512-byte block.
  std::vector<Bytes> in;
  for (uint32_t i = 200; i >= 1; i--) in.push_back(Entry(8, i * 10));
  ASSERT_EQ(Build("/G", "Seek", {8, 4096, 512, DbCompareKey8}, in, 3), 0);
  ref<DbIndexReader> r = Reader("/G", "Seek", 100, DbCompareKey8);  // budget below a block: one slot
  struct Case {
    uint64_t key;
    ZelStatus seek;
    uint64_t after;
    ZelStatus before;
    uint64_t prior;
  } cases[] = {
      {0, 0, 10, errDbNotFound, 0},     // below every entry
      {10, 0, 20, errDbNotFound, 0},    // the first entry
      {15, 0, 20, 0, 10},               // between entries
      {640, 0, 650, 0, 630},            // last of block 0
      {645, 0, 650, 0, 640},            // across a block boundary
      {1990, 0, 2000, 0, 1980},
      {2000, errDbNotFound, 0, 0, 1990},  // the last entry
      {5000, errDbNotFound, 0, 0, 2000},  // above every entry
  };
  for (const Case& c : cases) {
    Bytes k = Entry(8, c.key), out(8);
    ZelTime t;
    ASSERT_EQ(r->Seek(k.data(), out.data(), &t), c.seek) << c.key;
    if (!c.seek) {
      EXPECT_EQ(out, Entry(8, c.after)) << c.key;
    }
    ASSERT_EQ(r->SeekBefore(k.data(), out.data(), &t), c.before) << c.key;
    if (!c.before) {
      EXPECT_EQ(out, Entry(8, c.prior)) << c.key;
    }
    EXPECT_EQ(t.Value(), 3LL * 86400 * ZelTime::kNsPerSec);
  }
  // A walk of a range with the returned entry as the next key, backwards
  // with SeekBefore, and with the key and entry in one buffer.
  Bytes k = Entry(8, 495), out(8);
  std::vector<uint64_t> got;
  while (r->Seek(k.data(), out.data(), nullptr) == 0 && out <= Entry(8, 700)) {
    got.push_back(Be32(out, 4));
    k = out;
  }
  std::vector<uint64_t> want;
  for (uint64_t v = 500; v <= 700; v += 10) want.push_back(v);
  EXPECT_EQ(got, want);
  Bytes buf = Entry(8, 30);
  ASSERT_EQ(r->SeekBefore(buf.data(), buf.data(), nullptr), 0);
  EXPECT_EQ(buf, Entry(8, 20));
  buf = Entry(8, 645);
  ASSERT_EQ(r->Seek(buf.data(), buf.data(), nullptr), 0);
  EXPECT_EQ(buf, Entry(8, 650));
  uint32_t n = 0;
  ASSERT_EQ(r->Count(&n), 0);
  EXPECT_EQ(n, 200u);
  EXPECT_EQ(r->OpenCount(), 1u);
  // Inside the caller's transaction a fresh reader opens and reads in it.
  ref<DbIndexReader> inJob = Reader("/G", "Seek", 4096, DbCompareKey8);
  Tx t;
  buf = Entry(8, 1995);
  ASSERT_EQ(inJob->SeekBefore(buf.data(), buf.data(), nullptr), 0);
  EXPECT_EQ(buf, Entry(8, 1990));
  EXPECT_EQ(t.Commit(), 0);
}

TEST_F(IndexVolume, MissingDirectoryAnswersNotFoundUntilItExists) {
  ref<DbIndexReader> r = Reader("/Later", "Genre", 4096, DbCompareKey4);
  Bytes k = Entry(4, 0), out(4);
  uint32_t n = 0;
  ZelTime t;
  EXPECT_EQ(r->Count(&n), errDbNotFound);
  EXPECT_EQ(r->Seek(k.data(), out.data(), &t), errDbNotFound);
  EXPECT_EQ(r->GetStamp(&t), errDbNotFound);
  // A directory with only the key file is still not an index.
  {
    Tx tx;
    uint32_t fsid = 0;
    ASSERT_EQ(FsFile::Put(&tx, "abc", 3, &fsid), 0);
    ASSERT_EQ(NmPath::LinkMakingDirectories(pool, "/Later/Genre.key", fsid), 0);
    ASSERT_EQ(tx.Commit(), 0);
  }
  EXPECT_EQ(r->Count(&n), errDbNotFound);
  ASSERT_EQ(DbEmptyDirectory("/Later"), 0);
  ASSERT_EQ(Build("/Later", "Genre", {4, 4096, 512, DbCompareKey4}, {Entry(4, 9), Entry(4, 3)}, 5), 0);
  ASSERT_EQ(r->Count(&n), 0);
  EXPECT_EQ(n, 2u);
  ASSERT_EQ(r->Seek(k.data(), out.data(), &t), 0);
  EXPECT_EQ(out, Entry(4, 3));
}

// A key file whose header disagrees with the sizes is refused on open.
TEST_F(IndexVolume, DamagedKeyFileRefused) {
  std::vector<Bytes> in;
  for (uint32_t i = 0; i < 100; i++) in.push_back(Entry(8, i));
  ASSERT_EQ(Build("/G", "Prog", {8, 4096, 512, DbCompareKey8}, in, 1), 0);
  Bytes good;
  ASSERT_TRUE(FileBytes("/G/Prog.key", &good));
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    DbCompareFn compare;
  } cases[] = {
      {"entry count past the index file", 4, 1000000, DbCompareKey8},
      {"entry count short of it", 4, 99, DbCompareKey8},
      {"block count", 16, 1000, DbCompareKey8},
      {"entries per block", 12, 63, DbCompareKey8},
      {"block size", 8, 0x40000000, DbCompareKey8},
      {"zero entry size", 0, 0, DbCompareKey8},
      {"entry size", 0, 4, DbCompareKey8},
      {"comparator of another size", 0, 8, DbCompareKey64},
      {"short key file", 24, 0, DbCompareKey8},
  };
  uint32_t keyFsid = 0;
  uint8_t type = 0;
  {
    Tx t;
    ASSERT_EQ(NmPath::Lookup(pool, "/G/Prog.key", &keyFsid, &type), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  for (const Case& c : cases) {
    Bytes bad = good;
    if (c.at == 24) {
      bad.resize(20);
    } else {
      bad[c.at] = static_cast<uint8_t>(c.value >> 24);
      bad[c.at + 1] = static_cast<uint8_t>(c.value >> 16);
      bad[c.at + 2] = static_cast<uint8_t>(c.value >> 8);
      bad[c.at + 3] = static_cast<uint8_t>(c.value);
    }
    {
      Tx t;
      ASSERT_EQ(FsFile::Set(&t, FsFile::tyFile, keyFsid, bad.data(), static_cast<uint32_t>(bad.size())), 0);
      ASSERT_EQ(t.Commit(), 0);
    }
    ref<DbIndexReader> r = Reader("/G", "Prog", 4096, c.compare);
    uint32_t n = 0;
    EXPECT_EQ(r->Count(&n), errDbCorruptObject) << c.what;
    Bytes k(64, 0), out(64);
    EXPECT_EQ(r->Seek(k.data(), out.data(), nullptr), errDbCorruptObject) << c.what;
  }
}

// A writer whose run folder cannot be made fails with the run-reading code
// and links nothing; names that exist already fail the one transaction.
// Each failure is logged.
TEST_F(IndexVolume, FinishFailuresLinkNothing) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  kelutest::WriteFile(kelutest::Root() + "/plain", "x");
  std::string savedTmp = KeluTmpDir();
  setenv("TMP_DIR", (kelutest::Root() + "/plain/tmp").c_str(), 1);
  ZelStatus err = Build("/F", "NoTmp", {8, 4096, 512, DbCompareKey8}, {Entry(8, 1)}, 1);
  setenv("TMP_DIR", savedTmp.c_str(), 1);
  EXPECT_EQ(err, errDbRunRead);
  EXPECT_TRUE(log.Saw("Finish is returning 0x30023"));
  Bytes b;
  EXPECT_FALSE(FileBytes("/F/NoTmp.index", &b));

  ASSERT_EQ(Build("/F", "Twice", {8, 4096, 512, DbCompareKey8}, {Entry(8, 1)}, 1), 0);
  {
    Tx t;
    ASSERT_EQ(NmPath::Unlink(pool, "/F/Twice.key"), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(Build("/F", "Twice", {8, 4096, 512, DbCompareKey8}, {Entry(8, 2)}, 2), errNmNameAlreadyExists);
  EXPECT_TRUE(log.Saw("Finish is returning errNmNameAlreadyExists"));
  EXPECT_FALSE(FileBytes("/F/Twice.key", &b));
  ASSERT_TRUE(FileBytes("/F/Twice.index", &b));
  EXPECT_EQ(b, Entry(8, 1));
}

TEST_F(IndexVolume, InstallAndEmptyDirectories) {
  // Only the new directory: it is moved into place.
  ASSERT_EQ(Build("/Idx.temp", "A", {4, 4096, 512, DbCompareKey4}, {Entry(4, 1)}, 1), 0);
  ASSERT_EQ(DbInstallDirectory("/Idx.temp", "/Idx"), 0);
  Bytes b;
  ASSERT_TRUE(FileBytes("/Idx/A.index", &b));
  EXPECT_FALSE(FileBytes("/Idx.temp/A.index", &b));
  // Both: swapped, the previous generation under the temporary name.
  ASSERT_EQ(Build("/Idx.temp", "A", {4, 4096, 512, DbCompareKey4}, {Entry(4, 2)}, 2), 0);
  ASSERT_EQ(DbInstallDirectory("/Idx.temp", "/Idx"), 0);
  ASSERT_TRUE(FileBytes("/Idx/A.index", &b));
  EXPECT_EQ(b, Entry(4, 2));
  ASSERT_TRUE(FileBytes("/Idx.temp/A.index", &b));
  EXPECT_EQ(b, Entry(4, 1));
  EXPECT_FALSE(FileBytes("/Idx.swap/A.index", &b));
  // More names than one batch; the directory stays, a missing one is fine.
  for (uint32_t i = 0; i < 12; i++) {
    std::string name = "X" + std::to_string(i);
    ASSERT_EQ(Build("/Idx.temp", name.c_str(), {4, 4096, 512, DbCompareKey4}, {Entry(4, i)}, 1), 0);
  }
  ASSERT_EQ(DbEmptyDirectory("/Idx.temp"), 0);
  NmScanNoTrans scan(pool, "/Idx.temp", nullptr, nullptr);
  EXPECT_FALSE(scan.FValid());
  uint32_t fsid = 0;
  uint8_t type = 0;
  {
    Tx t;
    EXPECT_EQ(NmPath::Lookup(pool, "/Idx.temp", &fsid, &type), 0);
    EXPECT_EQ(type, FsFile::tyDir);
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(DbEmptyDirectory("/Nowhere"), 0);
}

// A reader in another process keeps the generation it opened through the
// swap, and reopens the new files once the old directory is emptied.
TEST_F(IndexVolume, ReaderInAnotherProcessFollowsTheSwap) {
  const Geometry g{12, 102400, 0x9000, DbCompareKey12};
  std::vector<Bytes> gen1, gen2;
  for (uint32_t i = 0; i < 5000; i++) gen1.push_back(Entry(12, i * 2, 1));
  for (uint32_t i = 0; i < 7000; i++) gen2.push_back(Entry(12, i * 2 + 1, 2));
  ASSERT_EQ(Build("/GuideIndexV2.temp", "Showing", g, gen1, 100), 0);
  ASSERT_EQ(DbInstallDirectory("/GuideIndexV2.temp", "/GuideIndexV2"), 0);

  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t child = ForkMounted();
  if (child == 0) {
    int code = 0;
    {
      ref<DbIndexReader> r = Reader("/GuideIndexV2", "Showing", 0x8000, DbCompareKey12);
      Bytes out(12);
      ZelTime t;
      char c;
      auto step = [&](int fail) {
        if (write(toParent[1], "s", 1) != 1 || read(toChild[0], &c, 1) != 1) code = fail;
      };
      if (r->First(out.data(), &t) != 0 || out != gen1[0]) code = 2;
      step(3);  // the parent builds and installs the next generation
      uint32_t n = 0;
      if (!code && (r->Count(&n) != 0 || n != 5000 || r->OpenCount() != 1)) code = 4;
      step(5);  // the parent empties the previous generation
      if (!code && (r->Count(&n) != 0 || n != 7000 || r->OpenCount() != 2)) code = 6;
      if (!code && (r->First(out.data(), &t) != 0 || out != gen2[0])) code = 7;
      if (!code && Walk(r, 12) != gen2) code = 8;
      if (!code && t.Value() != 101LL * 86400 * ZelTime::kNsPerSec) code = 9;
    }
    FsShutdown();
    _exit(code);
  }
  ASSERT_GT(child, 0);
  char c;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  ASSERT_EQ(Build("/GuideIndexV2.temp", "Showing", g, gen2, 101), 0);
  ASSERT_EQ(DbInstallDirectory("/GuideIndexV2.temp", "/GuideIndexV2"), 0);
  ASSERT_EQ(write(toChild[1], "g", 1), 1);
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  ASSERT_EQ(DbEmptyDirectory("/GuideIndexV2.temp"), 0);
  ASSERT_EQ(write(toChild[1], "g", 1), 1);
  EXPECT_EQ(ExitCode(child), 0);
}

}  // namespace
