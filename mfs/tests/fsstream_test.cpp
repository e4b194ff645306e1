// Streams, the bandwidth table and the stream tracking table on a real
// volume; recording and playing across two processes.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>

#include <cstring>
#include <string>

#include "mfs/fsbandwidth.h"
#include "mfs/fslock.h"
#include "mfs/fsstream.h"
#include "mfs/fsstreamtrack.h"
#include "mfs/tests/fsfilefixture.h"
#include "runtime/mempool.h"
#include "runtime/poolregistry.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelthread.h"

namespace {

using fsfiletest::MountedVolume;
using fsfiletest::Tx;

class Streams : public MountedVolume {
 protected:
  // A committed stream with one reference.
  static uint32_t NewStream(uint32_t sRec, uint32_t cRec, uint32_t* got = nullptr) {
    Tx t;
    uint32_t fsid = 0, n = cRec;
    EXPECT_EQ(FsStream::Create(&t, sRec, &n, &fsid), 0);
    EXPECT_EQ(FsFile::Ref(&t, fsid), 0);
    EXPECT_EQ(t.Commit(), 0);
    if (got) *got = n;
    return fsid;
  }
};

TEST_F(Streams, CreateRecordStopPlayKeepsRecords) {
  uint32_t got = 0;
  uint32_t fsid = NewStream(4096, 20, &got);
  EXPECT_GE(got, 20u);
  ASSERT_EQ(FsStream::Record(nullptr, fsid, 131072, 7), 0);
  std::vector<uint8_t> rec[3] = {Pattern(4096, 1), Pattern(4096, 2), Pattern(4096, 3)};
  for (uint32_t i = 0; i < 3; i++) ASSERT_EQ(FsStream::Write(fsid, i, rec[i].data(), 4096), 0);
  int32_t n = 0;
  EXPECT_EQ(FsStream::GetCRecRecorded(fsid, &n), 0);
  EXPECT_EQ(n, 3);
  // A gap is refused before anything is written.
  EXPECT_EQ(FsStream::Write(fsid, 5, rec[0].data(), 4096), 0x11025);
  ASSERT_EQ(FsStream::Stop(fsid), 0);
  EXPECT_FALSE(FsStream::FIsOpen(fsid));
  std::vector<uint8_t> buf(4096);
  EXPECT_EQ(FsStream::Read(fsid, 0, buf.data(), 4096), 0x1101A);

  // The stop committed the recorded count.
  uint32_t recorded = 0;
  EXPECT_EQ(FsStream::GetRecordedCount(fsid, &recorded), 0);
  EXPECT_EQ(recorded, 3u);
  ASSERT_EQ(FsStream::Play(nullptr, fsid, 131072, 0), 0);
  for (uint32_t i = 0; i < 3; i++) {
    ASSERT_EQ(FsStream::Read(fsid, i, buf.data(), 4096), 0);
    EXPECT_EQ(buf, rec[i]) << i;
  }
  EXPECT_EQ(FsStream::Read(fsid, 3, buf.data(), 4096), 0x11023);
  // A player cannot write.
  EXPECT_EQ(FsStream::Write(fsid, 3, rec[0].data(), 4096), 0x11008);
  EXPECT_EQ(FsStream::Stop(fsid), 0);
  EXPECT_EQ(FsStream::Stop(fsid), 0x11009);
}

TEST_F(Streams, LargestRecordSizeIsChecked) {
  uint32_t fsid = NewStream(8192, 4);
  EXPECT_EQ(FsStream::Play(nullptr, fsid, 4096, 0), 0x10002);
  EXPECT_EQ(FsBandwidth::Users(), 0);
}

TEST_F(Streams, GetSizeKbIsRecordsTimesSizeOver1024) {
  struct Case {
    uint32_t sRec, cRec;
  } cases[] = {{512, 10}, {1536, 3}, {131072, 100}, {512, 1}};
  for (auto c : cases) {
    uint32_t got = 0;
    uint32_t fsid = NewStream(c.sRec, c.cRec, &got);
    Tx t;
    uint32_t kb = 0;
    EXPECT_EQ(FsStream::GetSizeKb(fsid, &kb), 0);
    EXPECT_EQ(kb, static_cast<uint32_t>(uint64_t{got} * c.sRec / 1024)) << c.sRec << "x" << got;
    EXPECT_GT(kb, 0u);
    t.Commit();
  }
}

// What a stream holds is its recorded records, open for recording or not;
// its allocation stays what GetSizeKb gives.
TEST_F(Streams, GetRecordedSizeKbIsRecordedRecordsTimesSize) {
  uint32_t got = 0;
  uint32_t fsid = NewStream(131072, 100, &got);
  ASSERT_EQ(FsStream::Record(nullptr, fsid, 131072, 0), 0);
  uint32_t kb = 1;
  {
    Tx t;
    EXPECT_EQ(FsStream::GetRecordedSizeKb(fsid, &kb), 0);
    EXPECT_EQ(kb, 0u) << "nothing recorded yet";
    t.Commit();
  }
  ASSERT_EQ(FsStream::SetCRecRecorded(fsid, 7), 0);
  {
    Tx t;
    EXPECT_EQ(FsStream::GetRecordedSizeKb(fsid, &kb), 0);
    EXPECT_EQ(kb, 7u * 128) << "while recording";
    t.Commit();
  }
  ASSERT_EQ(FsStream::Stop(fsid), 0);
  Tx t;
  EXPECT_EQ(FsStream::GetRecordedSizeKb(fsid, &kb), 0);
  EXPECT_EQ(kb, 7u * 128) << "stopped";
  EXPECT_EQ(FsStream::GetSizeKb(fsid, &kb), 0);
  EXPECT_EQ(kb, got * 128);
  t.Commit();
}

TEST_F(Streams, UsersOfOneProcessCountAndTheLimitHolds) {
  uint32_t fsid = NewStream(512, 4);
  for (int i = 0; i < 128; i++) ASSERT_EQ(FsStream::Play(nullptr, fsid, 512, 0), 0) << i;
  EXPECT_EQ(FsBandwidth::Users(), 128);
  uint32_t other = NewStream(512, 4);
  EXPECT_EQ(FsStream::Play(nullptr, other, 512, 0), 0x11009);
  EXPECT_EQ(FsStream::Play(nullptr, fsid, 512, 0), 0x11009);
  for (int i = 0; i < 127; i++) ASSERT_EQ(FsStream::Stop(fsid), 0);
  EXPECT_TRUE(FsStream::FIsOpen(fsid));
  EXPECT_EQ(FsStream::Stop(fsid), 0);
  EXPECT_FALSE(FsStream::FIsOpen(fsid));
  EXPECT_EQ(FsBandwidth::Users(), 0);
}

TEST_F(Streams, OneProcessRecordsWhileAnotherPlays) {
  uint32_t fsid = NewStream(4096, 16);
  ASSERT_EQ(FsStream::Record(nullptr, fsid, 131072, 0), 0);
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t child = ForkMounted();
  if (child == 0) {
    ZelThread::SetCurrentGroupId(getpid());  // another application
    std::vector<uint8_t> buf(4096);
    char c;
    for (uint32_t i = 0; i < 4; i++) {
      if (read(toChild[0], &c, 1) != 1) _exit(2);
      if (FsStream::Read(fsid, i, buf.data(), 4096) != 0) _exit(3);
      if (buf != Pattern(4096, 10 + i)) _exit(4);
    }
    if (FsStream::Read(fsid, 4, buf.data(), 4096) != 0x11023) _exit(5);
    // Another process's records are not ours to write.
    if (FsStream::Write(fsid, 4, buf.data(), 4096) != 0x11008) _exit(6);
    if (FsStream::Play(nullptr, fsid, 131072, 0) != 0x21004) _exit(7);
    if (write(toParent[1], "x", 1) != 1) _exit(8);
    if (read(toChild[0], &c, 1) != 1) _exit(9);  // the recorder stopped
    uint32_t n = 0;
    if (FsStream::GetRecordedCount(fsid, &n) != 0 || n != 4) _exit(10);
    FsShutdown();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  for (uint32_t i = 0; i < 4; i++) {
    auto r = Pattern(4096, 10 + i);
    ASSERT_EQ(FsStream::Write(fsid, i, r.data(), 4096), 0);
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
  }
  char c;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  int32_t n = 0;
  EXPECT_EQ(FsStream::GetCRecRecorded(fsid, &n), 0);
  EXPECT_EQ(n, 4);  // the refused write changed nothing
  ASSERT_EQ(FsStream::Stop(fsid), 0);
  ASSERT_EQ(write(toChild[1], "x", 1), 1);
  EXPECT_EQ(ExitCode(child), 0);
}

// Records are found without the table's lock: while another process opens
// and stops a stream over and over, a player here keeps reading its own and
// sees the other one either whole (its own active object) or not open.
TEST_F(Streams, ReadersFollowAnotherProcessOpeningAndStopping) {
  uint32_t gotA = 0, gotB = 0;
  uint32_t a = NewStream(4096, 8, &gotA), b = NewStream(8192, 3, &gotB);
  ASSERT_NE(gotA, gotB);
  ASSERT_EQ(FsStream::Record(nullptr, a, 131072, 0), 0);
  for (uint32_t i = 0; i < 8; i++) ASSERT_EQ(FsStream::Write(a, i, Pattern(4096, i).data(), 4096), 0);
  ASSERT_EQ(FsStream::Stop(a), 0);
  ASSERT_EQ(FsStream::Play(nullptr, a, 131072, 0), 0);
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  pid_t child = ForkMounted();
  if (child == 0) {
    ZelThread::SetCurrentGroupId(getpid());
    auto r = Pattern(8192, 9);
    for (int i = 0; i < 300; i++) {
      if (FsStream::Record(nullptr, b, 131072, 0) != 0) _exit(2);
      if (FsStream::Write(b, 0, r.data(), 8192) != 0) _exit(3);
      if (FsStream::Stop(b) != 0) _exit(4);
    }
    if (write(done[1], "x", 1) != 1) _exit(5);
    FsShutdown();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  std::vector<uint8_t> buf(4096);
  pollfd p{done[0], POLLIN, 0};
  for (uint32_t i = 0; poll(&p, 1, 0) == 0; i++) {
    ASSERT_EQ(FsStream::Read(a, i % 8, buf.data(), 4096), 0);
    ASSERT_EQ(buf, Pattern(4096, i % 8));
    int32_t n = 0;
    ZelStatus seen = FsStream::GetCRecAllocated(b, &n);
    if (seen == 0)
      ASSERT_EQ(n, static_cast<int32_t>(gotB));
    else
      ASSERT_EQ(seen, 0x1101A);
  }
  EXPECT_EQ(ExitCode(child), 0);
  EXPECT_FALSE(FsStream::FIsOpen(b));
  EXPECT_EQ(FsStream::Stop(a), 0);
  EXPECT_EQ(FsBandwidth::Users(), 0);
}

// A reader inside another process's stream holds its stop: the stop has
// begun (the stream is no longer found) but waits for the reader to leave
// before the active object goes with its transaction.
TEST_F(Streams, AStopElsewhereWaitsForAReaderInsideTheStream) {
  uint32_t got = 0;
  uint32_t fsid = NewStream(8192, 3, &got);
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t child = ForkMounted();
  if (child == 0) {
    ZelThread::SetCurrentGroupId(getpid());
    char c = 'x';
    if (FsStream::Record(nullptr, fsid, 131072, 0) != 0) _exit(2);
    if (write(toParent[1], &c, 1) != 1) _exit(3);
    if (read(toChild[0], &c, 1) != 1) _exit(4);
    if (FsStream::Stop(fsid) != 0) _exit(5);
    if (write(toParent[1], "s", 1) != 1) _exit(6);
    FsShutdown();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  char c;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  FsActive* a = nullptr;
  FsBandwidth* pinned = nullptr;
  ASSERT_EQ(FsBandwidth::FindPinned(fsid, &a, &pinned), 0);
  ASSERT_EQ(write(toChild[1], "x", 1), 1);
  ASSERT_TRUE(kelutest::Eventually([&] { return !FsStream::FIsOpen(fsid); }));
  pollfd p{toParent[0], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);  // the stop waits
  EXPECT_EQ(a->hdrM.sizeM, got);
  FsBandwidth::Unpin(pinned);
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  EXPECT_EQ(c, 's');
  EXPECT_EQ(ExitCode(child), 0);
  EXPECT_EQ(FsBandwidth::Users(), 0);
}

// A writer stopped inside its change (the word odd, the lock held) is not
// spun on: the reader takes the lock, here the process's own re-entrant one.
TEST_F(Streams, AReaderGetsPastAWriterCaughtInsideItsChange) {
  uint32_t fsid = NewStream(4096, 4);
  ASSERT_EQ(FsStream::Record(nullptr, fsid, 131072, 0), 0);
  auto* h = static_cast<FsBandwidthHeader*>(FsHeap()->GetRegistry()->Lookup(kFsKeyStreamHeader));
  ASSERT_NE(h, nullptr);
  h->pLockM->Acquire();
  h->nSeqM++;
  EXPECT_TRUE(FsStream::FIsOpen(fsid));
  auto r = Pattern(4096, 3);
  EXPECT_EQ(FsStream::Write(fsid, 0, r.data(), 4096), 0);
  EXPECT_FALSE(FsStream::FIsOpen(fsid + 1000));
  h->nSeqM++;
  h->pLockM->Release();
  EXPECT_EQ(FsStream::Stop(fsid), 0);
  EXPECT_FALSE(FsStream::FIsOpen(fsid));
}

TEST_F(Streams, AStreamInAnotherProcesssTransactionIsALockConflict) {
  uint32_t fsid = NewStream(4096, 4);
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t child = ForkMounted();
  if (child == 0) {
    ZelThread::SetCurrentGroupId(getpid());
    char c = 'x';
    if (write(toParent[1], &c, 1) != 1) _exit(2);
    if (read(toChild[0], &c, 1) != 1) _exit(3);  // the parent holds the stream
    // One try each: the retries of OpenRetry are the other test's.
    if (FsBandwidth::Open(nullptr, fsid, TmActive::kModeRead, 131072, 0) != 0x21001) _exit(4);
    {
      Tx t;
      if (FsBandwidth::Open(&t, fsid, TmActive::kModeWrite, 131072, 0) != 0x21001) _exit(5);
      if (t.Commit() != 0) _exit(6);
    }
    if (FsBandwidth::Users() != 1) _exit(7);  // a refusal reserves nothing
    if (write(toParent[1], &c, 1) != 1) _exit(8);
    if (read(toChild[0], &c, 1) != 1) _exit(9);  // the parent stopped
    if (FsStream::Play(nullptr, fsid, 131072, 0) != 0) _exit(10);
    if (FsStream::Stop(fsid) != 0) _exit(11);
    FsShutdown();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  char c;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);  // the child has mounted
  {
    Tx t;
    ASSERT_EQ(FsStream::Record(&t, fsid, 131072, 0), 0);
    auto r = Pattern(4096, 5);
    ASSERT_EQ(FsStream::Write(fsid, 0, r.data(), 4096), 0);
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    ASSERT_EQ(FsStream::Stop(fsid), 0);
    EXPECT_EQ(t.Commit(), 0);
  }
  ASSERT_EQ(write(toChild[1], "x", 1), 1);
  EXPECT_EQ(ExitCode(child), 0);
  uint32_t n = 0;
  EXPECT_EQ(FsStream::GetRecordedCount(fsid, &n), 0);
  EXPECT_EQ(n, 1u);
}

TEST_F(Streams, EndingATransactionWithItsStreamOpenIsLogged) {
  uint32_t held = NewStream(4096, 4), stopped = NewStream(4096, 4), own = NewStream(4096, 4);
  logtest::LogCollector log;
  {
    Tx t;
    ASSERT_EQ(FsStream::Record(&t, held, 131072, 0), 0);
    ASSERT_EQ(FsStream::Play(&t, stopped, 131072, 0), 0);
    ASSERT_EQ(FsStream::Stop(stopped), 0);
    ASSERT_EQ(FsStream::Play(nullptr, own, 131072, 0), 0);  // a system transaction of its own
    EXPECT_EQ(t.Commit(), 0);
  }
  auto line = [](uint32_t fsid) { return "Process failed to stop stream on FsId " + std::to_string(fsid); };
  EXPECT_TRUE(log.Saw(line(held)));
  EXPECT_FALSE(log.Saw(line(stopped), 300));
  EXPECT_FALSE(log.Saw(line(own), 0));
  // The record stays until stopped, but its active object ended with the
  // transaction: nothing reaches it any more.
  EXPECT_EQ(FsBandwidth::Users(), 2);
  std::vector<uint8_t> buf(4096);
  EXPECT_EQ(FsStream::Read(held, 0, buf.data(), 4096), 0x1101A);
  EXPECT_EQ(FsStream::Write(held, 0, buf.data(), 4096), 0x1101A);
  int32_t n = 0;
  EXPECT_EQ(FsStream::GetCRecRecorded(held, &n), 0x1101A);
  EXPECT_FALSE(FsStream::FIsOpen(held));
  EXPECT_EQ(FsStream::Play(nullptr, held, 131072, 0), 0x1101A);  // no dead second user
  EXPECT_EQ(FsBandwidth::Users(), 2);
  EXPECT_EQ(FsStream::Stop(held), 0);
  EXPECT_EQ(FsStream::Stop(own), 0);
  EXPECT_EQ(FsBandwidth::Users(), 0);
  Tx t;
  EXPECT_EQ(FsStream::Record(&t, held, 131072, 0), 0);  // free again
  EXPECT_EQ(FsStream::Stop(held), 0);
  EXPECT_EQ(t.Commit(), 0);
}

// Threads of one program are processes: a transaction of another thread at
// the same address is not the one the stream was opened in.
TEST_F(Streams, AnotherThreadsTransactionEndingLeavesTheStreamAlone) {
  uint32_t fsid = NewStream(4096, 4);
  logtest::LogCollector log;
  Tx t;
  ASSERT_EQ(FsStream::Record(&t, fsid, 131072, 0), 0);
  pid_t child = ForkMounted();
  if (child == 0) {
    // Same program, same address: what a colliding transaction would pass.
    FsBandwidth::CheckScope(&t);
    if (!FsStream::FIsOpen(fsid)) _exit(2);
    FsShutdown();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(ExitCode(child), 0);
  EXPECT_FALSE(log.Saw("Process failed to stop stream on FsId " + std::to_string(fsid), 300));
  auto r = Pattern(4096, 6);
  EXPECT_EQ(FsStream::Write(fsid, 0, r.data(), 4096), 0);
  EXPECT_EQ(FsStream::Stop(fsid), 0);
  EXPECT_EQ(t.Commit(), 0);
}

// The tables belong to the volume, not to whichever process uses them first.
TEST_F(Streams, AnotherProcessFindsTheTablesBeforeTheStarterUsesThem) {
  uint32_t fsid = NewStream(4096, 4);
  pid_t child = ForkMounted();
  if (child == 0) {
    ZelThread::SetCurrentGroupId(getpid());
    if (FsStream::Play(nullptr, fsid, 131072, 0) != 0) _exit(2);
    if (FsStream::Stop(fsid) != 0) _exit(3);
    Tx t;
    if (FsStreamTrack::Track(fsid, FsStreamTrack::MakeTag(4, 1)) != 0) _exit(4);
    if (t.Commit() != 0) _exit(5);
    FsShutdown();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(ExitCode(child), 0);
  uint32_t kb = 0, tag = 0;
  EXPECT_EQ(FsStreamTrack::Get(fsid, &kb, &tag), 0);
  EXPECT_EQ(tag, FsStreamTrack::MakeTag(4, 1));
}

TEST_F(Streams, RecordSizeOfAnIndexBeyondTheRecordsIsAnError) {
  uint32_t got = 0;
  uint32_t fsid = NewStream(4096, 4, &got);
  ASSERT_EQ(FsStream::Play(nullptr, fsid, 131072, 0), 0);
  int32_t s = 0;
  EXPECT_EQ(FsStream::GetSRec(fsid, got - 1, &s), 0);
  EXPECT_EQ(s, 4096);
  EXPECT_EQ(FsStream::GetSRec(fsid, got, &s), 0x1101C);
  EXPECT_EQ(s, -1);
  EXPECT_EQ(FsStream::Stop(fsid), 0);
}

TEST_F(Streams, WorkerOpensAndStopsForTheProcess) {
  setenv("ZEL_RTPRI", "none", 1);
  uint32_t fsid = NewStream(4096, 8);
  ASSERT_EQ(FsMpStream::Start(), 0);
  ASSERT_EQ(FsMpStream::Record(fsid, 131072, 3), 0);
  // The worker's stream is the process's: this thread records into it.
  auto r = Pattern(4096, 4);
  ASSERT_EQ(FsStream::Write(fsid, 0, r.data(), 4096), 0);
  ASSERT_EQ(FsStream::Write(fsid, 1, r.data(), 4096), 0);
  EXPECT_NE(FsMpStream::Record(fsid + 1000, 131072, 3), 0);  // no such stream
  EXPECT_FALSE(FsStream::FIsOpen(fsid + 1000));
  EXPECT_EQ(FsMpStream::Stop(fsid, true), 0);
  EXPECT_FALSE(FsStream::FIsOpen(fsid));
  uint32_t n = 0;
  EXPECT_EQ(FsStream::GetRecordedCount(fsid, &n), 0);
  EXPECT_EQ(n, 2u);  // the worker's stop committed its transaction
  ASSERT_EQ(FsMpStream::Play(fsid, 131072, 0), 0);
  std::vector<uint8_t> back(4096);
  EXPECT_EQ(FsStream::Read(fsid, 1, back.data(), 4096), 0);
  EXPECT_EQ(back, r);
  {
    Tx t;
    EXPECT_EQ(FsMpStream::Stop(fsid, true), 0x20001);
    t.Commit();
  }
  EXPECT_EQ(FsMpStream::Stop(fsid, true), 0);  // nothing left open: logged, answered after the sync
  EXPECT_FALSE(FsStream::FIsOpen(fsid));
  FsMpStream::Finish();
  EXPECT_EQ(FsMpStream::Instance(), nullptr);
}

TEST_F(Streams, TrackingSumsByTagAndFollowsNodes) {
  uint32_t a = NewStream(1024, 8), b = NewStream(1024, 4), c = NewStream(512, 6);
  {
    Tx t;
    EXPECT_EQ(FsStreamTrack::Track(a, FsStreamTrack::MakeTag(1, 1)), 0);
    EXPECT_EQ(FsStreamTrack::Track(b, FsStreamTrack::MakeTag(1, 2)), 0);
    EXPECT_EQ(FsStreamTrack::Track(c, FsStreamTrack::MakeTag(2, 1)), 0);
    t.Commit();
  }
  uint32_t ka = 0, kb = 0, kc = 0, tag = 0;
  ASSERT_EQ(FsStreamTrack::Get(a, &ka, &tag), 0);
  EXPECT_EQ(tag, 0x10001u);
  ASSERT_EQ(FsStreamTrack::Get(b, &kb, &tag), 0);
  ASSERT_EQ(FsStreamTrack::Get(c, &kc, &tag), 0);
  EXPECT_GT(kc, 0u);  // 512-byte records count
  EXPECT_EQ(FsStreamTrack::Sum(0), ka + kb + kc);
  EXPECT_EQ(FsStreamTrack::Sum(FsStreamTrack::MakeTag(1, 0)), ka + kb);
  EXPECT_EQ(FsStreamTrack::Sum(FsStreamTrack::MakeTag(1, 2)), kb);
  EXPECT_EQ(FsStreamTrack::Sum(FsStreamTrack::MakeTag(3, 0)), 0u);
  uint32_t seen = 0;
  FsStreamTrack::ForEach(FsStreamTrack::MakeTag(1, 0),
                         [](uint32_t, uint32_t, uint32_t, void* u) { ++*static_cast<uint32_t*>(u); },
                         &seen);
  EXPECT_EQ(seen, 2u);
  // Deleting a tracked stream (its count 0 written) drops its entry.
  {
    Tx t;
    EXPECT_EQ(FsFile::Deref(&t, b), 0);
    EXPECT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(FsStreamTrack::Get(b, &kb, &tag), 0x10009);
  EXPECT_EQ(FsStreamTrack::Sum(FsStreamTrack::MakeTag(1, 0)), ka);
  EXPECT_EQ(FsStreamTrack::Untrack(a), 0);
  EXPECT_EQ(FsStreamTrack::Untrack(a), 0);
  EXPECT_EQ(FsStreamTrack::Sum(0), kc);
}

// Room for a few hundred streams: each takes at least one media unit.
class ManyStreams : public Streams {
 protected:
  void SetUp() override {
    MakeImages();
    ASSERT_EQ(truncate(media.c_str(), off_t{1228800} * 512), 0);
    FsInitParams p = FsDefaultInitParams();
    p.nodesWantedM = 1024;
    ASSERT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11", p), 0);
    ASSERT_EQ(Mount(true), 0);
  }
};

TEST_F(ManyStreams, AFullTrackingTableIsJoinedByANewOneInFront) {
  auto head = [] { return static_cast<FsStreamTrack*>(pVolumeG->Globals()->pStreamTrackTableM); };
  std::vector<uint32_t> ids;
  FsStreamTrack* first = nullptr;
  // Small streams, made and tracked in batches, until a second table appears.
  while (ids.size() < 400 && (!first || head() == first)) {
    Tx t;
    for (int i = 0; i < 25 && (!first || head() == first); i++) {
      uint32_t n = 1, fsid = 0;
      ASSERT_EQ(FsStream::Create(&t, 512, &n, &fsid), 0) << ids.size();
      ASSERT_EQ(FsFile::Ref(&t, fsid), 0);
      ASSERT_EQ(FsStreamTrack::Track(fsid, FsStreamTrack::MakeTag(1, 1 + ids.size() % 2)), 0);
      if (!first) first = head();
      ids.push_back(fsid);
    }
    ASSERT_EQ(t.Commit(), 0);
  }
  FsStreamTrack* second = head();
  // A fresh volume gives fsids 1, 2, ...: 191 home slots, then the 59
  // overflow slots, so the 251st is the first in the new table.
  EXPECT_EQ(ids.size(), 251u);
  ASSERT_NE(second, first);
  EXPECT_EQ(second->pNextM, first);
  EXPECT_TRUE(first->fFullM);
  EXPECT_EQ(first->cEntryM, ids.size() - 1);
  EXPECT_EQ(second->cEntryM, 1u);
  EXPECT_GE(second->Find(ids.back()), 0);
  EXPECT_EQ(first->Find(ids.back()), -1);

  // Lookups, sums and walks cover the whole chain.
  uint32_t sum = 0, odd = 0, kb = 0, tag = 0;
  for (size_t i = 0; i < ids.size(); i++) {
    ASSERT_EQ(FsStreamTrack::Get(ids[i], &kb, &tag), 0) << ids[i];
    EXPECT_EQ(tag, FsStreamTrack::MakeTag(1, 1 + i % 2));
    sum += kb;
    if (i % 2) odd += kb;
  }
  EXPECT_EQ(FsStreamTrack::Sum(0), sum);
  EXPECT_EQ(FsStreamTrack::Sum(FsStreamTrack::MakeTag(1, 2)), odd);
  uint32_t seen = 0;
  FsStreamTrack::ForEach(0, [](uint32_t, uint32_t, uint32_t, void* u) { ++*static_cast<uint32_t*>(u); },
                         &seen);
  EXPECT_EQ(seen, ids.size());

  // Refreshing an entry of the older table keeps it where it is.
  {
    Tx t;
    EXPECT_EQ(FsStreamTrack::Track(ids[0], FsStreamTrack::MakeTag(2, 0)), 0);
    t.Commit();
  }
  EXPECT_EQ(first->cEntryM, ids.size() - 1);
  EXPECT_EQ(second->cEntryM, 1u);
  ASSERT_EQ(FsStreamTrack::Get(ids[0], &kb, &tag), 0);
  EXPECT_EQ(tag, FsStreamTrack::MakeTag(2, 0));
  EXPECT_EQ(FsStreamTrack::Sum(FsStreamTrack::MakeTag(2, 0)), kb);

  // Deleting the newest stream empties the front table; untracking works in the older.
  {
    Tx t;
    EXPECT_EQ(FsFile::Deref(&t, ids.back()), 0);
    EXPECT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(FsStreamTrack::Get(ids.back(), &kb, &tag), 0x10009);
  EXPECT_EQ(second->cEntryM, 0u);
  EXPECT_EQ(FsStreamTrack::Untrack(ids[1]), 0);
  EXPECT_EQ(FsStreamTrack::Get(ids[1], &kb, &tag), 0x10009);
  EXPECT_EQ(first->cEntryM, ids.size() - 2);
  for (size_t i = 2; i + 1 < ids.size(); i++) EXPECT_EQ(FsStreamTrack::Get(ids[i], &kb, &tag), 0) << ids[i];
}

TEST_F(Streams, TrackTableCollisionsOverflowAndMoveBack) {
  FsStreamTrack::Slot slots[250];
  memset(slots, 0, sizeof slots);
  FsStreamTrack& t = *FsNew<FsStreamTrack>(nullptr, 191u, 250u, slots);
  uint32_t x = 5, y = 5 + 191;  // same home slot 35
  t.Place({x, 1, 0});
  t.Place({y, 2, 0});
  EXPECT_EQ(t.Find(x), 35);
  EXPECT_EQ(t.Find(y), 249);
  EXPECT_FALSE(t.fFullM);
  t.RemoveAt(35);
  EXPECT_EQ(t.Find(x), -1);
  EXPECT_EQ(t.Find(y), 35);  // moved back to its home slot
  EXPECT_EQ(t.cEntryM, 1u);
  EXPECT_EQ(slots[249].fsidM, 0u);
  // 250 entries fill the table.
  FsStreamTrack::Slot more[250];
  memset(more, 0, sizeof more);
  FsStreamTrack& u = *FsNew<FsStreamTrack>(nullptr, 191u, 250u, more);
  for (uint32_t i = 1; i <= 250 && !u.fFullM; i++) u.Place({i, 1, 0});
  EXPECT_TRUE(u.fFullM);
  for (uint32_t i = 1; i <= u.cEntryM; i++) EXPECT_GE(u.Find(i), 0) << i;
}

TEST(StreamTags, FilterMatching) {
  struct Case {
    uint32_t filter, tag;
    bool match;
  } cases[] = {{0, 0x50007, true},       {0x50000, 0x50007, true}, {0x50007, 0x50007, true},
               {0x50006, 0x50007, false}, {0x40000, 0x50007, false}};
  for (auto c : cases) EXPECT_EQ(FsStreamTrack::Matches(c.filter, c.tag), c.match) << c.filter;
  uint16_t g, i;
  FsStreamTrack::SplitTag(FsStreamTrack::MakeTag(3, 9), &g, &i);
  EXPECT_EQ(g, 3);
  EXPECT_EQ(i, 9);
}

}  // namespace
