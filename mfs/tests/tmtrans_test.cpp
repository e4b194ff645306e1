// Transactions on a formatted, mounted volume: one per thread, ids, the
// commit and abort statuses, the object list, hold-off and back-off, the
// sync decision with and without the daemon, and isolation between two
// processes through the table of active objects.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mfs/fsautodisk.h"
#include "mfs/fsfile.h"
#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/fslog.h"
#include "mfs/fsvolume.h"
#include "mfs/fszone.h"
#include "mfs/tmactive.h"
#include "mfs/tmobject.h"
#include "mfs/tmsystem.h"
#include "mfs/tmtrans.h"
#include "platform/diskio.h"
#include "runtime/mempool.h"
#include "runtime/poolregistry.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

// What the test objects saw, in the shared heap's neighbour: a plain static
// is enough inside one process.
struct Calls {
  std::string log;
  int destroyed = 0;
};
Calls callsG;

class Probe : public TmObject {
 public:
  Probe(TmTransaction* t, uint32_t id, int32_t prio, ZelStatus prepareResult = 0)
      : TmObject(t, id, prio), resultM(prepareResult) {}
  ~Probe() override { callsG.destroyed++; }
  ZelStatus Prepare() override {
    callsG.log += "P" + std::to_string(idM);
    return resultM;
  }
  ZelStatus Commit() override {
    callsG.log += "C" + std::to_string(idM);
    return 0;
  }
  ZelStatus Abort() override {
    callsG.log += "A" + std::to_string(idM);
    return 0;
  }
  ZelStatus resultM;
};

// A Prepare that appends another object, as a node record's does.
class Spawner : public Probe {
 public:
  using Probe::Probe;
  ZelStatus Prepare() override {
    Probe::Prepare();
    new (FsHeap()) Probe(pTransM, idM + 100, 0);
    return 0;
  }
};

// A record with a tag recovery skips, so committing it is harmless.
class OddRecord : public TmLogRecord {
 public:
  OddRecord(TmTransaction* t, uint32_t id) : TmLogRecord(t, id, "OddRecord") {}
  ZelStatus Prepare() override {
    uint8_t rec[kTmLogHeaderBytes];
    TmBuildLogHeader(rec, pTransM, idM, 9);
    return pVolumeG->Globals()->pTranLogM->AppendRecord(rec, sizeof rec);
  }
  ZelStatus Commit() override { return 0; }
  ZelStatus Abort() override { return 0; }
};

class TestActive : public TmActive {
 public:
  TestActive(TmTransaction* t, uint32_t id, uint8_t mode) : TmActive(t, id, tyFile, mode) {}
  ZelStatus Prepare() override { return 0; }
  ZelStatus Commit() override { return 0; }
  ZelStatus Abort() override { return 0; }
};

// Activation as the file layer does it: share within the transaction,
// conflict across.
ZelStatus Activate(TmTransaction* t, uint32_t id, uint8_t mode, TmActive** out) {
  FsGimme gimme;
  FsLockGuard lock(TmActive::TableLock());
  ZelStatus err = t->ReadyForActivation();
  if (err) return err;
  err = TmActive::Find(t, id, out);
  if (err) return err;
  if (*out) {
    (*out)->AddMode(mode);
    return 0;
  }
  *out = new (FsHeap()) TestActive(t, id, mode);
  return 0;
}

uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

int ExitCode(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

pid_t ForkChild() {
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(99);
  }
  return pid;
}

class TmTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kApp = 65536, kMedia = 65536;
  void SetUp() override {
    setenv("MFS_DEBUG", "0x200", 1);
    unsetenv("MFS_BACKING_STORE");
    KeluDiskFaults::Reset();
    std::string dir = kelutest::Root() + "/img";
    mkdir(dir.c_str(), 0700);
    app = dir + "/hda10";
    std::string media = dir + "/hda11";
    for (auto [path, sectors] : {std::pair{app, kApp}, std::pair{media, kMedia}}) {
      int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
      ASSERT_EQ(ftruncate(fd, static_cast<off_t>(sectors) * 512), 0);
      close(fd);
    }
    setenv("KELU_DISKS", ("/dev/hda10=" + app + ":/dev/hda11=" + media).c_str(), 1);
    FsInitParams p = FsDefaultInitParams();
    p.nodesWantedM = 1024;
    ASSERT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11", p), 0);
    ASSERT_EQ(Mount(true), 0);
    callsG = Calls();
  }
  void TearDown() override {
    if (ZelThread* t = ZelThread::Current()) {
      t->SetCurrentTransaction(nullptr);
      ZelThread::SetCurrent(nullptr);
      delete t;
    }
    if (FsHeapAttached()) FsShutdown();
    KeluDiskFaults::Reset();
  }
  ZelStatus Mount(bool create, int32_t repairLevel = NORMAL_MOUNT) {
    fsInitParamsG = FsDefaultInitParams();
    fsInitParamsG.repairLevelM = repairLevel;
    setenv("MFS_DEVICE", "/dev/hda10 /dev/hda11", 1);
    FsSetCreateHeapRequest(create);
    ZelStatus s = FsInit();
    FsSetCreateHeapRequest(false);
    return s;
  }
  // A runtime thread for the calling process with the given user flag and class.
  ZelThread* Thread(uint32_t flag, int32_t rtClass) {
    ZelThread* t = ZelThread::Current();
    if (!t) {
      t = new (FsHeap()) ZelThread(nullptr, "tmtest");
      ZelThread::SetCurrent(t);
    }
    t->SetUserFlag(flag);
    t->nRtClassM = rtClass;
    return t;
  }
  FsVolumeGlobals* G() { return pVolumeG->Globals(); }
  TmSystem* S() { return TmSystem::Get(); }
  std::string app;
};

TEST_F(TmTest, ModuleStartPublishesTheSharedObjects) {
  ZelPoolRegistry* reg = FsHeap()->GetRegistry();
  EXPECT_EQ(reg->Lookup(kTmKeySystem), S());
  EXPECT_EQ(reg->Lookup(kTmKeyActive), TmActive::Table());
  EXPECT_EQ(reg->Lookup(kTmKeyHoldoff), TmHoldoffRecord());
  EXPECT_EQ(TmActive::Table()->cBucketM, 256);
  EXPECT_EQ(fsZoneLinksG.abortTransaction, &TmAbortTransactionLink);
  // The bucket hash wraps in 32 bits.
  EXPECT_EQ(TmActive::Table()->Bucket(0x7FFFFFFE), (0x7FFFFFFEu * 0x106D9u) % 256u);
}

TEST_F(TmTest, OnePerThreadWithIdsFromTheVolume) {
  EXPECT_FALSE(TmTransaction::FCurrent());
  TranId a, b;
  {
    TmTransaction t;
    EXPECT_TRUE(TmTransaction::FCurrent());
    EXPECT_EQ(TmTransaction::Current(), &t);
    EXPECT_TRUE(t.FInGate());
    EXPECT_EQ(S()->cTransactionInProgressM, 1);
    a = t.Id();
    EXPECT_EQ(t.Commit(), 0);  // read-only
  }
  EXPECT_FALSE(TmTransaction::FCurrent());
  EXPECT_EQ(S()->cTransactionInProgressM, 0);
  {
    TmTransaction sys(true);  // not the thread's, not counted
    EXPECT_FALSE(TmTransaction::FCurrent());
    EXPECT_FALSE(sys.FInGate());
    TmTransaction t;
    b = t.Id();
    EXPECT_EQ(b.generationM, a.generationM);
    EXPECT_EQ(b.tranCountM, a.tranCountM + 2);  // the system one took a + 1
    EXPECT_TRUE(a < b);
    t.Abort(0x10009);
  }  // the system transaction commits on its way out
  // A second mount raises the generation.
  FsShutdown();
  ASSERT_EQ(Mount(true), 0);
  TmTransaction t;
  EXPECT_EQ(t.Id().generationM, a.generationM + 1);
  t.Abort(0x10009);
}

TEST_F(TmTest, MisuseIsAnAssertion) {
  struct Case {
    const char* what;
    void (*body)();
  };
  const Case cases[] = {
      {"a second transaction in the thread",
       [] {
         TmTransaction t;
         TmTransaction u;
       }},
      {"destroying an uncommitted transaction", [] { TmTransaction t; }},
  };
  std::string reboots = kelutest::Root() + "/var/log/reboots";
  for (const Case& c : cases) {
    size_t before = kelutest::ReadFile(reboots).size();
    pid_t child = ForkChild();
    if (child == 0) {
      c.body();
      _exit(7);  // not reached
    }
    // The assertion ends in the reboot stand-in, which records the reboot.
    EXPECT_NE(ExitCode(child), 7) << c.what;
    EXPECT_GT(kelutest::ReadFile(reboots).size(), before) << c.what;
  }
}

TEST_F(TmTest, StatusesOfCommitAndAbort) {
  {
    TmTransaction t;
    EXPECT_EQ(t.ReadyForActivation(), 0);
    EXPECT_EQ(t.Abort(0x10009), 0);
    EXPECT_EQ(t.State(), TmTransaction::tyAbort);
    EXPECT_EQ(t.Abort(0x10001), 0);  // changes nothing
    EXPECT_EQ(t.Status(), 0x10009);
    EXPECT_EQ(t.ReadyForActivation(), 0x10009);
    EXPECT_EQ(t.Commit(), 0x10009);  // the abort status
  }
  {
    TmTransaction t;
    EXPECT_EQ(t.Commit(), 0);
    EXPECT_EQ(t.State(), TmTransaction::tyCommit);
    EXPECT_EQ(t.Commit(), errTmNotActive);
    EXPECT_EQ(t.Abort(0x10009), errTmAlreadyCommitted);
    EXPECT_EQ(t.ReadyForActivation(), errTmAlreadyCommitted);
  }
  {
    TmTransaction t;
    EXPECT_EQ(TmTransaction::CommitOrAbort(&t, errTmActiveLockConflict), errTmActiveLockConflict);
    EXPECT_EQ(t.Status(), errTmActiveLockConflict);
  }
  EXPECT_TRUE(TmTransaction::BeginIfNone());
  EXPECT_FALSE(TmTransaction::BeginIfNone());
  TmTransaction::CommitOrLeave(false);
  EXPECT_TRUE(TmTransaction::FCurrent());
  TmTransaction::CommitOrLeave(true);
  EXPECT_FALSE(TmTransaction::FCurrent());
  EXPECT_TRUE(TmTransaction::BeginIfNone());
  TmTransaction::AbortOrDelete(0x10009, true);
  EXPECT_FALSE(TmTransaction::FCurrent());
  // A transaction of its own that a lock conflict or the hold-off aborted
  // ends quietly: the failed operation already answered the status.
  EXPECT_TRUE(TmTransaction::BeginIfNone());
  TmTransaction::Current()->Abort(errTmActiveLockConflict);
  TmTransaction::CommitOrLeave(true);
  EXPECT_FALSE(TmTransaction::FCurrent());
  EXPECT_EQ(pVolumeG->Globals()->nPanicStopHolderM, 0);
}

TEST_F(TmTest, ObjectsRunInPriorityOrderAndDieWithTheTransaction) {
  {
    TmTransaction t;
    ZelMempool* h = FsHeap();
    new (h) Probe(&t, 1, 0);
    new (h) Probe(&t, 2, 5);
    new (h) Probe(&t, 3, 0);
    new (h) Spawner(&t, 4, 5);
    new (h) Probe(&t, 5, 3);
    EXPECT_EQ(t.Commit(), 0);
    // 104 was appended by 4's Prepare and still prepared in the same walk.
    EXPECT_EQ(callsG.log, "P2P4P5P1P3P104");
    callsG.log.clear();
  }
  EXPECT_EQ(callsG.log, "C2C4C5C1C3C104");
  EXPECT_EQ(callsG.destroyed, 6);

  callsG = Calls();
  {
    TmTransaction t;
    new (FsHeap()) Probe(&t, 1, 0);
    new (FsHeap()) Probe(&t, 2, 0, 0x10012);
    new (FsHeap()) Probe(&t, 3, 0);
    EXPECT_EQ(t.Commit(), 0x10012);  // the failed prepare aborts
    EXPECT_EQ(callsG.log, "P1P2");
  }
  EXPECT_EQ(callsG.log, "P1P2A1A2A3");
  EXPECT_EQ(callsG.destroyed, 3);
}

TEST_F(TmTest, OnlyALoggedTransactionWritesItsCommitRecord) {
  FsLog* log = G()->pTranLogM;
  if (!log) GTEST_SKIP() << "no transaction log in this mount";
  uint32_t before = KeluDiskFaults::Transfers();
  {
    TmTransaction t;
    new (FsHeap()) Probe(&t, 1, 0);
    EXPECT_EQ(t.Commit(), 0);
    EXPECT_EQ(KeluDiskFaults::Transfers(), before);  // nothing logged, nothing forced
  }
  TranId id;
  uint32_t page;
  {
    TmTransaction t;
    new (FsHeap()) OddRecord(&t, 42);
    id = t.Id();
    EXPECT_EQ(t.Commit(), 0);
    EXPECT_TRUE(t.FLogged());
    page = log->CurrentPage();
  }
  // Read the page from the image: the odd record, then the 24-byte commit
  // record of the same transaction, its fsid 0.
  std::vector<uint8_t> sector(512);
  int fd = open(app.c_str(), O_RDONLY);
  ASSERT_EQ(pread(fd, sector.data(), 512, (log->FirstSector() + page % log->CPages()) * 512ll), 512);
  close(fd);
  const uint8_t* data = sector.data() + 16;
  uint32_t used = Be32(sector.data() + 12);
  std::vector<uint32_t> tags;
  for (uint32_t pos = 0; pos + 2 <= used;) {
    uint32_t len = (data[pos] << 8) | data[pos + 1];
    if (len == 0) break;
    const uint8_t* r = data + pos + 2;
    if (Be32(r + 4) == id.generationM && Be32(r + 8) == id.tranCountM) {
      tags.push_back(Be32(r + 16));
      if (Be32(r + 16) == 2) {
        EXPECT_EQ(len, 24u);
        EXPECT_EQ(Be32(r + 12), 0u);
        EXPECT_EQ(Be32(r + 0), 0u);
      }
    }
    pos += 2 + len;
  }
  EXPECT_EQ(tags, (std::vector<uint32_t>{9, 2}));
}

TEST_F(TmTest, FlaggedStandardThreadsAreHeldOffAfterAForegroundStart) {
  TmHoldoff* h = TmHoldoffRecord();
  ZelThread* thread = Thread(0, kRtViewer);
  {
    TmTransaction viewer;  // records class 1
    viewer.Abort(0x10009);
  }
  EXPECT_EQ(h->rtClassM, 1);
  EXPECT_EQ(h->pidM, getpid());
  struct Case {
    uint32_t flag;
    int32_t rtClass;
    int32_t secondsAgo;
    ZelStatus expect;
  };
  const Case cases[] = {
      {1, kRtStandard, 3, errTmBackgroundHoldoff},
      {1, kRtStandard, 0, errTmBackgroundHoldoff},
      {1, kRtStandard, 5, 0},  // the window has passed
      {0, kRtStandard, 3, 0},  // not a background thread
      {1, kRtViewer, 3, 0},    // not below the recorded class
  };
  for (const Case& c : cases) {
    h->rtClassM = 1;
    ZelTime now;
    now.Now();
    h->startM = now - ZelTime(c.secondsAgo * ZelTime::kNsPerSec);
    thread->SetUserFlag(c.flag);
    thread->nRtClassM = c.rtClass;
    int32_t inProgress = S()->cTransactionInProgressM;
    {
      TmTransaction t;
      EXPECT_EQ(t.Status(), c.expect) << c.flag << "/" << c.rtClass << "/" << c.secondsAgo;
      if (c.expect) {
        // Born aborted: never in the gate, refuses activations.
        EXPECT_EQ(t.State(), TmTransaction::tyAbort);
        EXPECT_FALSE(t.FInGate());
        EXPECT_EQ(S()->cTransactionInProgressM, inProgress);
        EXPECT_EQ(t.ReadyForActivation(), errTmBackgroundHoldoff);
      } else {
        t.Abort(0x10009);
      }
    }
  }
  // A pipeline thread's start is recorded as class 1.
  thread->SetUserFlag(0);
  thread->nRtClassM = kRtPipeline;
  {
    TmTransaction t;
    t.Abort(0x10009);
  }
  EXPECT_EQ(h->rtClassM, 1);
  EXPECT_LT(TmTicksSinceLastStart(), 60);
}

// A standard-class start over a standard-class record leaves the old time
// (it holds nobody off); the next viewer start must still hold flagged
// standard threads off, and a standard start after it must end that.
TEST_F(TmTest, StandardStartsKeepTheHoldOffDecisions) {
  TmHoldoff* h = TmHoldoffRecord();
  ZelThread* thread = Thread(0, kRtStandard);
  auto start = [&](uint32_t flag, int32_t rtClass) {
    thread->SetUserFlag(flag);
    thread->nRtClassM = rtClass;
    TmTransaction t;
    ZelStatus status = t.Status();
    if (!status) t.Abort(0x10009);
    return status;
  };
  ZelTime now;
  now.Now();
  h->rtClassM = 0;
  h->startM = now - ZelTime(int64_t{100} * ZelTime::kNsPerSec);
  EXPECT_EQ(start(0, kRtStandard), 0);
  EXPECT_EQ(h->rtClassM, 0);
  EXPECT_EQ(start(1, kRtStandard), 0);  // nothing to be held off by
  EXPECT_EQ(start(0, kRtViewer), 0);    // a fresh foreground start
  EXPECT_EQ(h->rtClassM, 1);
  EXPECT_LT(TmTicksSinceLastStart(), 60);
  EXPECT_EQ(start(1, kRtStandard), errTmBackgroundHoldoff);
  EXPECT_EQ(start(0, kRtStandard), 0);  // records class 0: the hold-off ends
  EXPECT_EQ(h->rtClassM, 0);
  EXPECT_EQ(start(1, kRtStandard), 0);
  thread->SetUserFlag(0);
}

TEST_F(TmTest, RetryBackoffByThreadKind) {
  struct Case {
    uint32_t flag;
    int32_t rtClass;
    int32_t lo, hi;
  };
  const Case cases[] = {{0, 0, 6, 9}, {0, 2, 6, 9}, {1, 1, 6, 10}, {1, 0, 180, 479}};
  for (const Case& c : cases) {
    int32_t seenLo = 1 << 30, seenHi = 0;
    for (uint32_t now = 0; now < 1000; now++) {
      int32_t n = TmRetryBackoffTicks(now * 7919, 1234, c.flag, c.rtClass);
      seenLo = std::min(seenLo, n);
      seenHi = std::max(seenHi, n);
    }
    EXPECT_EQ(seenLo, c.lo);
    EXPECT_EQ(seenHi, c.hi);
  }
  EXPECT_EQ(TmRetryBackoffTicks(0, 3, 0, 0), 9);
  EXPECT_EQ(TmRetryBackoffTicks(0xFFFFFFFF, 1, 0, 0), 6);  // top bit cleared: r = 0
  EXPECT_EQ(TmRetryBackoffTicks(0x80000000u + 301, 0, 1, 0), 181);
}

// A whole transaction is tried again only after a transient answer; the
// first other answer, success or failure, ends the retries.
TEST_F(TmTest, RetriedTransactionsStopAtTheFirstLastingAnswer) {
  struct Case {
    std::vector<ZelStatus> answers;
    ZelStatus alsoRetry;
    size_t tries;
  } cases[] = {
      {{kZelOk}, kZelOk, 1},
      {{errTmActiveLockConflict, errTmBackgroundHoldoff, kZelOk}, kZelOk, 3},
      {{errTmActiveLockConflict, errFsConflict}, kZelOk, 2},
      {{errFsConflict, errTmAlreadyCommitted}, errFsConflict, 2},
  };
  for (const Case& c : cases) {
    size_t tries = 0;
    ZelStatus got = TmRetried([&] { return c.answers[tries++]; }, c.alsoRetry);
    EXPECT_EQ(tries, c.tries);
    EXPECT_EQ(got, c.answers.back());
  }
}

TEST_F(TmTest, LogPressureLevels) {
  FsVolumeHeader& hdr = G()->hdrM;
  FsLog* log = G()->pTranLogM;
  uint32_t pages = log ? log->CPages() : hdr.tranLogSizeM;
  uint32_t cur = log ? log->CurrentPage() : 0;
  uint32_t savedSync = hdr.tranLogSyncM;
  G()->fSyncPendingM = 0;
  if (log) {
    struct Case {
      uint32_t used;
      int32_t level;
    };
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{pages / 2, 1}, Case{pages / 2 + 1, 2},
                   Case{pages / 10 * 9, 2}, Case{pages / 10 * 9 + 1, 3}}) {
      hdr.tranLogSyncM = cur - c.used;  // unsigned, may wrap
      EXPECT_EQ(pVolumeG->LogPressure(), c.level) << c.used;
    }
    hdr.tranLogSyncM = savedSync;
  }
  hdr.tranLogSyncM = cur;
  EXPECT_EQ(pVolumeG->LogPressure(), 0);
  G()->fSyncPendingM = 1;  // until the first complete sync
  EXPECT_EQ(pVolumeG->LogPressure(), 2);
  hdr.tranLogSyncM = savedSync;
}

TEST_F(TmTest, WithoutADaemonTheCommitterSyncsInsideTheGate) {
  uint32_t syncs = S()->nSyncCountM;
  // Level 1 or less: nothing.
  G()->fSyncPendingM = 0;
  {
    TmTransaction t;
    EXPECT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(S()->nSyncCountM, syncs);
  EXPECT_EQ(S()->fSyncRequiredM, 1);
  // A read-only transaction that aborts does not ask for a sync either way;
  // pressure alone does not sync without a commit.
  S()->fSyncRequiredM = 0;
  G()->fSyncPendingM = 1;
  {
    TmTransaction t;
    t.Abort(0x10009);
  }
  EXPECT_EQ(S()->nSyncCountM, syncs);

  // Another process holds a transaction open: the committer's sync waits for
  // it at the gate and runs only after it has ended.
  int* ended = static_cast<int*>(FsAlloc(sizeof(int)));
  *ended = 0;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = ForkChild();
  if (child == 0) {
    {
      TmTransaction t;
      char c = 1;
      if (write(ready[1], &c, 1) != 1) _exit(2);
      usleep(300000);
      t.Abort(0x10009);
      __atomic_store_n(ended, 1, __ATOMIC_SEQ_CST);
    }  // leaving lets the parent's CloseGate through
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(S()->cTransactionInProgressM, 1);
  {
    TmTransaction t;
    EXPECT_EQ(t.Commit(), 0);
  }  // level 2 without a daemon: sync here
  EXPECT_EQ(__atomic_load_n(ended, __ATOMIC_SEQ_CST), 1);
  EXPECT_EQ(S()->nSyncCountM, syncs + 1);
  EXPECT_EQ(S()->fSyncRequiredM, 0);
  EXPECT_EQ(S()->fSyncInProgressM, 0);
  EXPECT_EQ(G()->fSyncPendingM, 0);  // the volume sync completed
  EXPECT_EQ(ExitCode(child), 0);
  EXPECT_EQ(S()->cTransactionInProgressM, 0);
  FsFree(ended);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(TmTest, TheLogPassingHalfFullMakesTheCommitterSync) {
  FsLog* log = G()->pTranLogM;
  if (!log) GTEST_SKIP() << "no transaction log in this mount";
  G()->fSyncPendingM = 0;
  FsVolumeHeader& hdr = G()->hdrM;
  uint32_t half = log->CPages() / 10 * 5;
  uint32_t syncs = S()->nSyncCountM, used = 0;
  int n = 0;
  for (; n < 3000 && S()->nSyncCountM == syncs; n++) {
    TmTransaction t;
    new (FsHeap()) OddRecord(&t, 42);
    ASSERT_EQ(t.Commit(), 0);
    used = log->CurrentPage() - hdr.tranLogSyncM;  // before its end decides
  }
  EXPECT_EQ(S()->nSyncCountM, syncs + 1);
  EXPECT_GT(used, half);  // not before half ...
  EXPECT_LE(used, half + 3);  // ... and as soon as past it
  EXPECT_LE(pVolumeG->LogPressure(), 1);
  EXPECT_LE(log->CurrentPage() - hdr.tranLogSyncM, 2u);
}

// A repair mount does not sync: the first commit after it syncs at its end
// (no daemon), later ones only by log use.
TEST_F(TmTest, AfterARepairMountTheFirstCommitterSyncs) {
  for (int32_t level : {REPAIR_MOUNT, REPAIR_MOUNT_NO_LOGS}) {
    SCOPED_TRACE(level);
    FsShutdown();
    ASSERT_EQ(Mount(true, level), 0);
    ASSERT_EQ(G()->fSyncPendingM, 1);
    uint32_t syncs = S()->nSyncCountM;
    {
      TmTransaction t;
      EXPECT_EQ(t.Commit(), 0);
    }
    EXPECT_EQ(S()->nSyncCountM, syncs + 1);
    EXPECT_EQ(G()->fSyncPendingM, 0);
    {
      TmTransaction t;
      EXPECT_EQ(t.Commit(), 0);
    }
    EXPECT_EQ(S()->nSyncCountM, syncs + 1);
    EXPECT_EQ(S()->fSyncRequiredM, 1);
  }
}

TEST_F(TmTest, AdmissionStallsWhileTheLogKeepsOnlyItsReserve) {
  FsLog* log = G()->pTranLogM;
  if (!log) GTEST_SKIP() << "no transaction log in this mount";
  uint32_t saved = log->iPageCurrent;
  log->iPageCurrent = log->iPageSyncedM + log->CPages() - FsLog::kReserve;  // 10 pages left
  ASSERT_TRUE(log->FTooFull());
  int began[2];
  ASSERT_EQ(pipe(began), 0);
  pid_t child = ForkChild();
  if (child == 0) {
    TmTransaction t;
    char c = 1;
    if (write(began[1], &c, 1) != 1) _exit(2);
    t.Abort(0x10009);
    _exit(0);
  }
  pollfd p = {began[0], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 700), 0);  // held at Begin
  log->iPageCurrent = saved;       // as if a sync made room
  EXPECT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_EQ(ExitCode(child), 0);
  close(began[0]);
  close(began[1]);
}

TEST_F(TmTest, TheDaemonSyncsAfterCommitsAndWhenPoked) {
  TmSystem::SetDaemonPeriod(1);
  pid_t daemon = ForkChild();
  if (daemon == 0) _exit(TmSystem::Daemon() == errTmDaemonRunning ? 3 : 4);
  TmSystem::SetDaemonPeriod(60);
  kelutest::Eventually([&] { return S()->nDaemonPidM != 0; });
  ASSERT_EQ(S()->nDaemonPidM, daemon);
  EXPECT_EQ(TmSystem::Daemon(), errTmDaemonRunning);  // at once

  G()->fSyncPendingM = 0;
  uint32_t syncs = S()->nSyncCountM;
  {
    TmTransaction t;
    EXPECT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(S()->nSyncCountM, syncs);  // level 0/1: left to the daemon's round
  kelutest::Eventually([&] { return S()->nSyncCountM != syncs; });
  EXPECT_EQ(S()->nSyncCountM, syncs + 1);

  // Level 2 with a daemon: the committer pokes it instead of syncing.
  TmSystem::SetDaemonPeriod(60);
  G()->fSyncPendingM = 1;
  syncs = S()->nSyncCountM;
  {
    TmTransaction t;
    EXPECT_EQ(t.Commit(), 0);
  }
  kelutest::Eventually([&] { return S()->nSyncCountM != syncs; });
  EXPECT_EQ(S()->nSyncCountM, syncs + 1);
  EXPECT_EQ(G()->fSyncPendingM, 0);
  usleep(100000);  // let it return to its wait
  kill(daemon, SIGKILL);
  EXPECT_EQ(ExitCode(daemon), 128 + SIGKILL);
  S()->nDaemonPidM = 0;
}

// Two processes: the second attaches to the shared heap; while the first
// holds an object active, the second's activation conflicts.
TEST_F(TmTest, AnObjectActiveInOneProcessConflictsInAnother) {
  // The fsid of a file the parent holds written, for the child.
  volatile uint32_t* shared = static_cast<uint32_t*>(FsAlloc(sizeof(uint32_t)));
  *shared = 0;
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t child = ForkChild();
  if (child == 0) {
    FsShutdown();  // the parent's copy; attach like any later process
    KeluDiskFaults::Reset();
    if (Mount(false) != 0) _exit(10);
    if (KeluDiskFaults::Transfers() != 0) _exit(11);
    char c;
    auto step = [&](ZelStatus expect, uint8_t mode) {
      if (read(toChild[0], &c, 1) != 1) _exit(12);
      char r = 0;
      {
        TmTransaction t;
        TmActive* a = nullptr;
        ZelStatus err = Activate(&t, 77, mode, &a);
        if (err != expect) r = 1;
        if (err)
          TmTransaction::CommitOrAbort(&t, err);
        else
          t.Commit();
      }
      if (expect == errTmActiveLockConflict && *shared) {
        // A real file the parent holds: the file layer answers the same.
        TmTransaction u;
        uint8_t b[8];
        uint32_t got = 0, size = 0;
        ZelStatus err = FsFile::Get(&u, FsFile::tyFile, *shared, b, 8, &got, &size);
        if (err != errTmActiveLockConflict) r = 3;
        u.Abort(err ? err : 0x10009);
      }
      if (write(toParent[1], &r, 1) != 1) _exit(13);
    };
    step(errTmActiveLockConflict, TmActive::kModeRead);  // even a reader
    step(errTmSystemTransLockConflict, TmActive::kModeRead);
    step(0, TmActive::kModeWrite);
    FsShutdown();
    _exit(0);
  }
  char go = 1, r = 9;
  {
    TmTransaction t;
    TmActive* a = nullptr;
    ASSERT_EQ(Activate(&t, 77, TmActive::kModeRead, &a), 0);
    TmActive* again = nullptr;
    ASSERT_EQ(Activate(&t, 77, TmActive::kModeWrite, &again), 0);
    EXPECT_EQ(again, a);  // shared within the transaction, both bits
    EXPECT_EQ(a->Mode(), TmActive::kModeRead | TmActive::kModeWrite);
    uint32_t fsid = 0;
    ASSERT_EQ(FsFile::Put(&t, "held", 4, &fsid), 0);
    *shared = fsid;
    ASSERT_EQ(write(toChild[1], &go, 1), 1);
    ASSERT_EQ(read(toParent[0], &r, 1), 1);
    EXPECT_EQ(r, 0) << "a thread transaction's object";
    EXPECT_EQ(t.Commit(), 0);
  }
  {
    FsGimme gimme;
    FsLockGuard lock(TmActive::TableLock());
    EXPECT_EQ(TmActive::Table()->Count(), 0u);  // freed with its transaction
  }
  {
    TmTransaction sys(true);
    TmActive* a = nullptr;
    ASSERT_EQ(Activate(&sys, 77, TmActive::kModeRead, &a), 0);
    ASSERT_EQ(write(toChild[1], &go, 1), 1);
    ASSERT_EQ(read(toParent[0], &r, 1), 1);
    EXPECT_EQ(r, 0) << "a system transaction's object";
  }
  ASSERT_EQ(write(toChild[1], &go, 1), 1);
  ASSERT_EQ(read(toParent[0], &r, 1), 1);
  EXPECT_EQ(r, 0) << "free again";
  EXPECT_EQ(ExitCode(child), 0);
  FsFree(const_cast<uint32_t*>(shared));
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

TEST_F(TmTest, AZoneFailureAbortsTheTransactionThroughTheLink) {
  TmTransaction t;
  fsZoneLinksG.abortTransaction(&t, 0x10012);
  EXPECT_EQ(t.Status(), 0x10012);
  EXPECT_EQ(t.State(), TmTransaction::tyAbort);
}

TEST_F(TmTest, FactoriesAreFoundByName) {
  static TmLogFactory odd("OddRecord", [](TmTransaction* t, uint32_t fsid, const void*,
                                           uint32_t) -> TmLogRecord* {
    return new (FsHeap()) OddRecord(t, fsid);
  });
  TmLogFactory::Register(&odd);
  TmLogFactory::Register(&odd);  // once only
  EXPECT_TRUE(TmLogFactory::FRegistered("OddRecord"));
  EXPECT_FALSE(TmLogFactory::FRegistered("Odd"));
  TmTransaction t;
  TmLogRecord* r = TmLogFactory::NewLogRecord("OddRecord", &t, 5, "x", 1);
  EXPECT_STREQ(r->FactoryName(), "OddRecord");
  EXPECT_EQ(t.Head(), r);
  t.Abort(0x10009);
}

}  // namespace
