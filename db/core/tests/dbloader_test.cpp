// The slice loader's driver on a mounted volume: slices stored as file-system
// files and read through MfsUnpacker, packet dispatch, groups, transactions
// of small items, batches of actions and their split after a failure, the
// collector's permission, progress events on a switcher socket and the log.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "db/core/dbloader.h"
#include "db/core/dbloadgeneric.h"
#include "db/core/dbsliceformat.h"
#include "db/core/mfsunpacker.h"
#include "events/evtconnection.h"
#include "mfs/fslock.h"
#include "mfs/tests/fsfilefixture.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/packer.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zelserversocket.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Range = std::pair<int32_t, int32_t>;

// Slices built with the encoders (the byte images are checked in dbslice_test).
struct Slice {
  Bytes b;
  uint8_t block[1 << 16];
  BlockPacker p{block, sizeof block};
  Slice& Group() {
    p.PutByte(tyPktGroup);
    return *this;
  }
  // One object packet as an item: type, id, version, n integer values of
  // attribute 16 (valued 0..n-1), optionally k empty subobjects of type 7.
  Slice& Object(uint8_t packet, int32_t type, int32_t id, int32_t n, int32_t subs = 0) {
    uint32_t mark = DbSliceBeginItem(&p);
    p.PutByte(packet);
    DbSlicePackMain(&p, type, id, 1);
    for (int32_t i = 0; i < n; i++) {
      DbSlicePackAttr(&p, 16, kDbSliceInt);
      p.PackVarInt(i);
    }
    DbSlicePackEndAttrs(&p);
    for (int32_t s = 0; s < subs; s++) {
      DbSlicePackSub(&p, 7, 11 + s);
      DbSlicePackEndAttrs(&p);
    }
    DbSliceEndItem(&p, mark);
    return *this;
  }
  Slice& Raw(const Bytes& bytes) {
    p.PutBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return *this;
  }
  Slice& Comment(const char* text) {
    DbSlicePackComment(&p, text);
    return *this;
  }
  Bytes Done() {
    EXPECT_EQ(p.Failed(), 0);
    return Bytes(block, block + p.Size());
  }
};

// The object building is left out: it records what the driver makes it do.
class Driven : public DbLoader {
 public:
  explicit Driven(int32_t mode, ZelStatus* status) : DbLoader(mode, status) {}

  ZelStatus EndGeneric(int32_t* done) override {
    *done = FNextAction();
    if (*done) fDelSecondaryM = delAfter;
    return 0;
  }
  // Two actions, as finding and creating the object take.
  ZelStatus BeginMainObj(const ZelString* id, int32_t, int32_t, int32_t* skip) override {
    *skip = 0;
    idCurrentM = 4242;
    if (beginFails != 0) {
      beginFails--;
      return beginFail;
    }
    FNextAction();
    FNextAction();
    batches.push_back({nActionMinM, nActionMaxM});
    ids.push_back(id->Utf8());
    transactions.push_back(TmTransaction::Current()->Id().tranCountM);
    return 0;
  }
  ZelStatus BeginSubObj(int32_t, int32_t) override { return 0; }
  ZelStatus EndSubObj(int32_t, int32_t, ZelStatus status) override { return status; }
  ZelStatus EndAttr(uint32_t, int32_t, ZelStatus status) override { return status; }
  // A wide batch overflows the transaction; one value may always fail.
  ZelStatus AttrInt(uint32_t, int32_t value) override {
    if (failWide && nActionMaxM - nActionMinM > DbLoader::kSplitChunk) return 0x30019;
    if (value == failValue) return 0x30019;
    delivered.push_back(value);
    return 0;
  }
  ZelStatus AttrString(uint32_t, ZelString*) override { return 0; }
  ZelStatus AttrObj(uint32_t, const char*, int32_t) override { return 0; }
  ZelStatus AttrSubObj(uint32_t, int32_t, int32_t) override { return 0; }
  ZelStatus BeginAttrDataFile(uint32_t, int32_t) override { return 0; }
  ZelStatus AttrDataFileChunk(uint32_t, const uint8_t*, int32_t, int32_t) override { return 0; }
  ZelStatus EndDataFile(uint32_t, ZelStatus status) override { return status; }
  ZelStatus BeginAttrStreamFile(uint32_t, int32_t, int32_t) override { return 0; }
  ZelStatus AttrStreamFileChunk(uint32_t, const uint8_t*, int32_t, int32_t) override { return 0; }
  ZelStatus EndStreamFile(uint32_t, ZelStatus status) override { return status; }
  ZelStatus ReportPos(uint32_t position) override {
    positions.push_back(position);
    return position < lastPos ? 0xffff : (lastPos = position, 0);
  }
  void ResetTransactionState() override { transactionResets++; }
  void ResetPacketState() override {}
  ZelStatus DeleteSecondary(uint32_t fsid) override {
    deleted.push_back(fsid);
    return 0;
  }

  std::vector<Range> batches;
  std::vector<std::string> ids;
  std::vector<uint32_t> transactions;
  std::vector<int32_t> delivered;
  std::vector<uint32_t> positions;
  std::vector<uint32_t> deleted;
  uint32_t lastPos = 0;
  ZelStatus beginFail = 0;
  int32_t beginFails = 0;  // -1: always
  int32_t delAfter = 0;
  int32_t transactionResets = 0;
  int32_t failWide = 0;
  int32_t failValue = -1;
};

struct LoaderVolume : fsfiletest::MountedVolume {
  ZelMempool* pool = nullptr;
  ZelMempool* saved = nullptr;
  ref<Driven> loader;

  void SetUp() override {
    fsfiletest::MountedVolume::SetUp();
    ASSERT_EQ(ZelMempool::CreatePrivate("dbloader", 16u << 20, nullptr, &pool), 0);
    saved = ZelThread::CurrentPool();
    ZelThread::SetCurrentPool(pool);
    ZelStatus status = -1;
    loader = new (pool) Driven(tyLoadSnow, &status);
    ASSERT_EQ(status, 0);
    ZelLogToStdout(0);
  }
  void TearDown() override {
    loader = nullptr;
    ZelThread::SetCurrentPool(saved);
    EXPECT_EQ(pool->ReportLeaks(0), 1) << "pool leaks";
    fsfiletest::MountedVolume::TearDown();
    if (pool) pool->~ZelMempool();
  }
  ZelStatus Load(const Bytes& slice) { return loader->ProcessMFS(PutCommitted(slice)); }
};

TEST_F(LoaderVolume, MfsUnpackerReadsTheFileAndStopsAtItsEnd) {
  Bytes data = Pattern(5000, 3);
  uint32_t fsid = PutCommitted(data);
  MfsUnpacker u(pool, fsid);
  ASSERT_EQ(u.Failed(), 0);
  EXPECT_EQ(u.SRemaining(), 5000u);
  // Across the page boundary, then back into the first page.
  Bytes got(200);
  u.Seek(4000);
  u.GetBytes(got.data(), 200);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + 4000));
  u.Seek(10);
  EXPECT_EQ(u.GetByte(), data[10]);
  u.Seek(4999);
  EXPECT_EQ(u.GetByte(), data[4999]);
  EXPECT_EQ(u.Failed(), 0);
  EXPECT_EQ(u.GetByte(), 0);
  EXPECT_EQ(u.Failed(), 1);
  // More bytes than the file holds: zeros, not what the page held.
  MfsUnpacker v(pool, fsid);
  v.Seek(4990);
  Bytes tail(20, 0xEE);
  v.GetBytes(tail.data(), 20);
  EXPECT_EQ(v.Failed(), 1);
  EXPECT_EQ(tail, Bytes(20, 0));
  EXPECT_EQ(v.Tell(), 4990u);
  v.Seek(5002);
  EXPECT_EQ(v.SRemaining(), 0xFFFFFFFEu);
  MfsUnpacker missing(pool, 999999);
  EXPECT_EQ(missing.Failed(), 1);
}

TEST_F(LoaderVolume, GroupItemsOfEveryKindAndTheStatusLine) {
  logtest::LogCollector log;
  Bytes nested = Slice().Group().Object(tyPktGeneric, 20, 7, 1).Done();
  Bytes slice = Slice()
                    .Group()
                    .Comment("made by hand")
                    .Raw({0, 0, 0, 5, tyPktSkip, 0, 0, 0, 0})  // a skip of length 0
                    .Raw({0, 0, 0, 3, 2, 0xAB, 0xCD})           // an unknown packet type
                    .Object(tyPktGeneric, 20, 5, 2)
                    .Raw({0, 0, 0, static_cast<uint8_t>(nested.size())})
                    .Raw(nested)
                    .Done();
  ASSERT_EQ(Load(slice), 0);
  EXPECT_EQ(loader->ids, (std::vector<std::string>{"5", "7"}));
  EXPECT_EQ(loader->delivered, (std::vector<int32_t>{0, 1, 0}));
  EXPECT_TRUE(log.Saw("Unknown packet type in DbLoader::Process -- 2"));
  EXPECT_TRUE(log.Saw("Loader ProcessMFS("));
  // 5 + 4 actions, two batches in two transactions.
  EXPECT_TRUE(log.Saw(") nAction=9/9 batch=2 batchtrans=2 badbatch=0"));
  EXPECT_TRUE(log.Saw("loadgeneric nProcessed=2 (ty=20 subty=0 svrid=7 vers=1): nNotLoaded=0 nSnow=0 "
                      "nComplete=2 nIncomplete=0 nerr=0"));
  // The collector may run again once the loader is done.
  FsDibs* dibs = pVolumeG->Globals()->pDibsM;
  EXPECT_EQ(dibs->FOkToGC(), 1);
  EXPECT_EQ(dibs->Loaders(), 0);
}

TEST_F(LoaderVolume, BadAndMissingSlicesFail) {
  logtest::LogCollector log;
  struct Case {
    const char* what;
    Bytes slice;
    ZelStatus want;
    const char* line;
  } cases[] = {
      {"item larger than the rest", Slice().Group().Raw({0, 0, 1, 0, 1, 3}).Done(), errDbBadSlice,
       "ProcessOneGroupItem size 256 < 2 unpack.SRemaining()"},
      {"object cut short", Slice().Raw({tyPktGeneric, 20, 5, 1, 0x40}).Done(), errDbBadSlice,
       "GenericObject truncated"},
      {"item whose packet ends early", Slice().Group().Raw({0, 0, 0, 7, 6, 0, 0, 0, 1, 0xAA, 0xBB}).Done(),
       errDbBadSlice, "ProcessOneGroupItem unpack.Tell() 11 < 12 posstart + size"},
      {"skip past the end", Slice().Raw({tyPktSkip, 0, 0, 0, 9, 1}).Done(), errDbBadSlice,
       "skip of 9 bytes past the end"},
      {"empty file", Bytes{}, errDbBadSlice, "no packet in the stream"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Load(c.slice), c.want) << c.what;
    EXPECT_TRUE(log.Saw(c.line)) << c.what;
  }
  // A missing file, in the file system or on the host.
  EXPECT_NE(loader->ProcessMFS(987654), 0);
  EXPECT_TRUE(log.Saw("ProcessMFS(987654): Unpacker error detected"));
  EXPECT_NE(loader->ProcessFile("/var/nothing.slice"), 0);
  EXPECT_TRUE(log.Saw("ProcessFile(/var/nothing.slice): Unpacker error detected"));
  // A type the loader does not know, as the whole slice, loads as nothing.
  EXPECT_EQ(Load({2, 1, 2, 3}), 0);
  // A Unix file that is there loads.
  Bytes good = Slice().Group().Object(tyPktGeneric, 20, 5, 1).Done();
  kelutest::WriteFile(KeluPath("/var/good.slice"), std::string(good.begin(), good.end()));
  EXPECT_EQ(loader->ProcessFile("/var/good.slice"), 0);
  EXPECT_EQ(loader->ids.back(), "5");
}

TEST_F(LoaderVolume, NoSpaceRefusesEveryPacket) {
  uint32_t at, af, mt, mf;
  pVolumeG->GetSpace(&at, &af, &mt, &mf);
  uint32_t fsid = 0;
  {
    fsfiletest::Tx t;
    // Leave less than a tenth of the application region free.
    ASSERT_EQ(FsFile::Allocate(&t, FsFile::tyFile, (af - at / 20) * 512u, &fsid), 0);
    ASSERT_EQ(FsFile::Ref(&t, fsid), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  Bytes slice = Slice().Group().Object(tyPktGeneric, 20, 5, 1).Done();
  BlockUnpacker u(slice.data(), static_cast<uint32_t>(slice.size()));
  EXPECT_EQ(loader->ProcessUnpacker(&u, "full"), errDbNoSpaceToLoad);
  EXPECT_TRUE(loader->ids.empty());
}

TEST_F(LoaderVolume, TenSmallItemsToATransaction) {
  Slice s;
  s.Group();
  for (int32_t i = 0; i < 11; i++) s.Object(tyPktGeneric, 3, 100 + i, 1);
  s.Object(tyPktGeneric, 20, 200, 1);  // not small: alone
  s.Object(tyPktSnow, 46, 300, 1);     // coded ComponentCode: small
  ASSERT_EQ(Load(s.Done()), 0);
  ASSERT_EQ(loader->transactions.size(), 13u);
  for (int i = 1; i < 10; i++) EXPECT_EQ(loader->transactions[i], loader->transactions[0]) << i;
  EXPECT_NE(loader->transactions[10], loader->transactions[9]);
  EXPECT_NE(loader->transactions[11], loader->transactions[10]);
  EXPECT_NE(loader->transactions[12], loader->transactions[11]);
  EXPECT_EQ(loader->ids[12], "300");
}

TEST_F(LoaderVolume, FailingPacketIsSplitIntoChunksOf32) {
  // 2 + 97 values + the end: 100 actions.
  loader->failWide = 1;
  ASSERT_EQ(Load(Slice().Group().Object(tyPktGeneric, 20, 9, 97).Done()), 0);
  EXPECT_EQ(loader->batches,
            (std::vector<Range>{{0, DbLoader::kAllActions}, {0, 32}, {32, 64}, {64, 96}, {96, 128}}));
  std::vector<int32_t> want;
  for (int32_t i = 0; i < 97; i++) want.push_back(i);
  EXPECT_EQ(loader->delivered, want);
  EXPECT_EQ(loader->nBatchM, 5);
  EXPECT_EQ(loader->nBadBatchM, 1);
  EXPECT_EQ(loader->nBatchTransM, 5);
  EXPECT_EQ(loader->transactionResets, 5);
}

// Every pass over a coded packet rebuilds its deltas from the object's
// start, so the split delivers the values a single pass would.
TEST_F(LoaderVolume, SplitCodedPacketDecodesAsOnePass) {
  Slice s;
  s.Group();
  {
    // Dynamic header: a delta on (main record, attribute 16) of type 20.
    uint32_t mark = DbSliceBeginItem(&s.p);
    s.p.PutByte(tyPktSnow);
    s.p.PackVarInt(0);
    s.p.PackVarInt(kDbSnowDeltaTable);
    DbSlicePackString(&s.p, "1401001000", 10);  // type 20, one pair: (0, 16); end
    s.p.PackVarInt(0);
    DbSliceEndItem(&s.p, mark);
  }
  uint32_t mark = DbSliceBeginItem(&s.p);
  s.p.PutByte(tyPktSnow);
  DbSlicePackMain(&s.p, 20, 9, 0);
  for (int i = 0; i < 97; i++) {
    DbSlicePackAttr(&s.p, 16, kDbSliceInt);
    s.p.PackVarInt(1);
  }
  DbSlicePackEndAttrs(&s.p);
  DbSliceEndItem(&s.p, mark);
  loader->failWide = 1;
  ASSERT_EQ(Load(s.Done()), 0);
  std::vector<int32_t> want;
  for (int32_t i = 1; i <= 97; i++) want.push_back(i);
  EXPECT_EQ(loader->delivered, want);
  EXPECT_EQ(loader->nBadBatchM, 1);
}

TEST_F(LoaderVolume, OneActionThatAlwaysFailsStopsTheRun) {
  logtest::LogCollector log;
  // Value 40 is action 42: [32,64) fails, then [40,48), [42,44), [42,43).
  loader->failValue = 40;
  EXPECT_EQ(Load(Slice().Group().Object(tyPktGeneric, 20, 9, 97).Object(tyPktGeneric, 20, 10, 1).Done()),
            0x30019);
  std::vector<Range> want = {{0, DbLoader::kAllActions}, {0, 32}, {32, 64}, {32, 40}, {40, 48},
                             {40, 42}, {42, 44}, {42, 43}};
  EXPECT_EQ(loader->batches, want);
  EXPECT_TRUE(log.Saw("GenBatch: Size=1 failed"));
  EXPECT_TRUE(log.Saw("dbg: id=9 iMin=32 iMax=64"));
  EXPECT_TRUE(log.Saw("err 0x30019 loading group item near item#=0 id=9 ty=20"));
  // The item after it is not loaded.
  EXPECT_EQ(std::count(loader->ids.begin(), loader->ids.end(), "10"), 0);
}

TEST_F(LoaderVolume, StatusesOfAPacket) {
  logtest::LogCollector log;
  struct Case {
    const char* what;
    ZelStatus fail;
    int32_t times;
    bool waiver;
    ZelStatus want;
    int32_t batches, transactions, loaded;
    const char* line;
  } cases[] = {
      // A lock conflict repeats the batch in a new transaction.
      {"conflict", errTmActiveLockConflict, 1, false, 0, 2, 3, 2, "GenericBatch(0,1000000000):Trans"},
      // An interrupted load's copy is deleted and the packet run again.
      {"secondary left", errDbHasSecondary, 1, false, 0, 3, 3, 2, "GenBatch: uncorrectable"},
      // The object is skipped, the next one loads.
      {"no clip space", errDbNoClipSpace, 1, false, 0, 2, 2, 1, "Gen: GenBatch ignored"},
      // Ranges of 10^9, 32, 8, 2 and 1 action fail.
      {"duplicate name", errDbDuplicateIndex, -1, false, errDbDuplicateIndex, 5, 5, 0,
       "Group ProcessOneGpItem"},
      {"duplicate under the waiver", errDbDuplicateIndex, -1, true, 0, 10, 10, 0,
       "WARNING: Ignoring errDbDuplicateIndex (because of load-all?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZelStatus status = -1;
    loader = new (pool) Driven(tyLoadSnow, &status);
    loader->beginFail = c.fail;
    loader->beginFails = c.times;
    if (c.waiver) setenv("KELU_LOAD_ALL_WAIVER", "1", 1);
    EXPECT_EQ(Load(Slice().Group().Object(tyPktGeneric, 20, 5, 1).Object(tyPktGeneric, 20, 6, 1).Done()),
              c.want);
    unsetenv("KELU_LOAD_ALL_WAIVER");
    EXPECT_EQ(loader->nBatchM, c.batches);
    EXPECT_EQ(loader->nBatchTransM, c.transactions);
    EXPECT_EQ(static_cast<int32_t>(loader->ids.size()), c.loaded);
    EXPECT_TRUE(log.Saw(c.line));
    EXPECT_EQ(loader->deleted, (c.fail == errDbHasSecondary ? std::vector<uint32_t>{4242}
                                                                : std::vector<uint32_t>{}));
  }
  // The copy a completed load superseded goes after the transaction.
  ZelStatus status = -1;
  loader = new (pool) Driven(tyLoadSnow, &status);
  loader->delAfter = 1;
  ASSERT_EQ(Load(Slice().Group().Object(tyPktGeneric, 20, 5, 1).Done()), 0);
  EXPECT_EQ(loader->deleted, std::vector<uint32_t>{4242});
}

TEST_F(LoaderVolume, ReportPosGoingBackIsLoggedAndIgnored) {
  logtest::LogCollector log;
  loader->lastPos = 1000000;
  ASSERT_EQ(Load(Slice().Group().Object(tyPktGeneric, 20, 5, 1).Done()), 0);
  EXPECT_TRUE(log.Saw("ReportPos(12) failed: ignored"));
  EXPECT_EQ(loader->positions, (std::vector<uint32_t>{12}));
}

// A collector in another process sees its permission withdrawn, stops, and
// only then does the load begin.
TEST_F(LoaderVolume, LoadWaitsForARunningCollector) {
  logtest::LogCollector log;
  FsDibs* dibs = pVolumeG->Globals()->pDibsM;
  dibs->SetGcRunning(1);
  pid_t collector = ForkMounted();
  if (collector == 0) {
    FsDibs* d = pVolumeG->Globals()->pDibsM;
    kelutest::Eventually([d] { return d->FOkToGC() == 0; });
    int stopped = d->FOkToGC() == 0;
    d->SetGcRunning(0);
    _exit(stopped ? 0 : 2);
  }
  ASSERT_GT(collector, 0);
  ASSERT_EQ(Load(Slice().Group().Object(tyPktGeneric, 20, 5, 1).Done()), 0);
  EXPECT_EQ(ExitCode(collector), 0);
  EXPECT_TRUE(log.Saw("waiting..."));
  EXPECT_TRUE(log.Saw("done waiting..."));
  EXPECT_EQ(dibs->FOkToGC(), 1);
}

TEST_F(LoaderVolume, TwoLoadersKeepTheCollectorStopped) {
  FsDibs* dibs = pVolumeG->Globals()->pDibsM;
  dibs->LoaderBegin();  // another loader is running
  ASSERT_EQ(Load(Slice().Group().Object(tyPktGeneric, 20, 5, 1).Done()), 0);
  EXPECT_EQ(dibs->FOkToGC(), 0);
  dibs->LoaderEnd();
  EXPECT_EQ(dibs->FOkToGC(), 1);
}

TEST(DbLoaderProgress, PercentAndMinutes) {
  struct Case {
    int32_t position, total, start, end, want;
  } cases[] = {
      {50, 100, 40, 60, 50}, {0, 100, 0, 100, 0},   {100, 100, 0, 100, 100},
      {1, 0, 10, 20, 10},    {5, 10, 30, 30, 30},   {INT32_MAX, INT32_MAX, 0, 100, 100},
      {INT32_MAX / 2, INT32_MAX, 0, 100, 49},       {200, 100, 0, 100, 100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DbLoader::ComputePercent(c.position, c.total, c.start, c.end), c.want)
        << c.position << "/" << c.total;
  // 50 % after 90 s: elapsed (90000 + 10000) / 1000 = 100 s, left 50 * 100 / 51 = 98,
  // (98 + 49) / 60 + 1 = 3.
  EXPECT_EQ(DbLoader::MinutesLeft(50, 90000), 3);
  EXPECT_EQ(DbLoader::MinutesLeft(99, 0), 1);
}

// The switcher's end of the program's connection: what the master element
// writes arrives here byte for byte.
class SwitcherSocket {
 public:
  SwitcherSocket() {
    std::string dir = ZelTmpDir();
    KeluMakeDirs(dir);
    path_ = dir + "/S_EventSwitcherSocket" + std::to_string(getpid());
    unlink(path_.c_str());
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(listen_, 4), 0);
  }
  ~SwitcherSocket() {
    if (client_ >= 0) close(client_);
    close(listen_);
    unlink(path_.c_str());
  }
  bool Accept() {
    pollfd p = {listen_, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return false;
    client_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_ >= 0;
  }
  // n bytes, or fewer on time-out.
  Bytes Read(size_t n, int ms = 5000) {
    Bytes b(n);
    size_t got = 0;
    while (got < n) {
      pollfd p = {client_, POLLIN, 0};
      if (poll(&p, 1, ms) != 1) break;
      ssize_t r = read(client_, b.data() + got, n - got);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    b.resize(got);
    return b;
  }

 private:
  std::string path_;
  int listen_ = -1;
  int client_ = -1;
};

uint32_t Word(const Bytes& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST_F(LoaderVolume, ProgressEventsReachTheSwitcher) {
  ZelThread* main = ZelThread::CreateMainThread(pool, "dbloader_test");
  SwitcherSocket sw;
  ASSERT_EQ(EvtOpenSwitcherConnection(), 0);
  ASSERT_TRUE(sw.Accept());
  ASSERT_EQ(sw.Read(52).size(), 52u);  // the handshake
  ASSERT_EQ(EvtCreateMasterPipe(), 0);

  // Four equal items: 25, 50, 75 and 100 percent of 40..60 is 45, 50, 55, 60.
  setenv("DBLOAD_START_PERCENT", "40", 1);
  setenv("DBLOAD_END_PERCENT", "60", 1);
  Slice s;
  s.Group();
  for (int32_t i = 0; i < 4; i++) s.Object(tyPktGeneric, 20, i, 1);
  Bytes slice = s.Done();
  slice.erase(slice.begin());  // the items alone, so each is a quarter
  Bytes group = {tyPktGroup};
  ASSERT_EQ(loader->ProcessMFS(PutCommitted(Slice().Raw(group).Raw(slice).Done())), 0);
  unsetenv("DBLOAD_START_PERCENT");
  unsetenv("DBLOAD_END_PERCENT");

  // Two subscriptions (30 and 77), then one event per new percentage.
  Bytes wire = sw.Read(6 * 32);
  ASSERT_EQ(wire.size(), 6u * 32);
  EXPECT_EQ(wire[15], 30);
  EXPECT_EQ(wire[32 + 15], 77);
  const char* texts[] = {"45%, ", "50%, ", "55%, ", "60%, "};
  for (int i = 0; i < 4; i++) {
    const uint8_t* e = wire.data() + 64 + 32 * i;
    EXPECT_EQ(Word(wire, 64 + 32 * i), 0x9001Eu);
    std::string text(reinterpret_cast<const char*>(e + 4));
    EXPECT_EQ(text.rfind(texts[i], 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 4), " min") << text;
  }

  // A fixed range ignores the environment; below 20 percent the short form.
  setenv("DBLOAD_START_PERCENT", "40", 1);
  loader->SetPercentRange(10, 20);
  ASSERT_EQ(loader->ProcessMFS(PutCommitted(Slice().Raw(group).Raw(slice).Done())), 0);
  unsetenv("DBLOAD_START_PERCENT");
  wire = sw.Read(6 * 32);
  ASSERT_EQ(wire.size(), 6u * 32);
  const char* shortTexts[] = {"12%", "15%", "17%", "20%, "};
  for (int i = 0; i < 4; i++) {
    std::string text(reinterpret_cast<const char*>(wire.data() + 64 + 32 * i + 4));
    if (i < 3)
      EXPECT_EQ(text, shortTexts[i]);
    else
      EXPECT_EQ(text.rfind(shortTexts[i], 0), 0u) << text;
  }
  EvtCloseSwitcherConnection();
  EvtDestroyMasterPipe();
  main->GroupPtr()->SetEventSwitcherConnection(nullptr);
  ZelCore::Unref(main);
}

}  // namespace
