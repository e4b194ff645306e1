// Active objects on a mounted volume: byte access inline and over runs,
// stream records, truncation, activation conflicts and argument errors.
#include "mfs/fsactive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mfs/fsnodelog.h"
#include "mfs/tests/fsfilefixture.h"

namespace {

using fsfiletest::MountedVolume;
using fsfiletest::SysTx;
using fsfiletest::Tx;

class ActiveTest : public MountedVolume {
 protected:
  // A new object of the type, activated for writing in t.
  static FsActive* New(TmTransaction* t, uint8_t type) {
    FsActive* a = nullptr;
    EXPECT_EQ(FsActive::Activate(type, t, 0, TmActive::kModeWrite, &a), 0);
    return a;
  }
};

TEST_F(ActiveTest, InlineUpToTheLimitThenRuns) {
  Tx t;
  FsActive* a = New(&t, FsActive::tyFile);
  ASSERT_NE(a, nullptr);
  uint32_t freeBefore = AppFree();
  std::vector<uint8_t> d = Pattern(1001, 1);
  EXPECT_EQ(a->SetPart(0, d.data(), 452, true), 0);
  EXPECT_NE(a->Content(), nullptr);
  EXPECT_EQ(a->RunList(), nullptr);
  EXPECT_EQ(a->Size(), 452u);
  EXPECT_EQ(AppFree(), freeBefore);  // no data sector

  EXPECT_EQ(a->SetPart(0, d.data(), 453, true), 0);
  EXPECT_EQ(a->Content(), nullptr);
  ASSERT_NE(a->RunList(), nullptr);
  EXPECT_LT(AppFree(), freeBefore);

  EXPECT_EQ(a->SetPart(0, d.data(), 1001, true), 0);
  std::vector<uint8_t> back(1100, 0xEE);
  uint32_t got = 0, size = 0;
  EXPECT_EQ(a->GetPart(0, back.data(), 1100, &got, &size), 0);
  EXPECT_EQ(got, 1001u);  // the last byte comes through the bounce element
  EXPECT_EQ(size, 1001u);
  EXPECT_EQ(0, memcmp(back.data(), d.data(), 1001));
  EXPECT_EQ(back[1001], 0xEE);  // nothing past the data

  // Near the end only the bytes up to the size; at or past it none.
  EXPECT_EQ(a->GetPart(1000, back.data(), 100, &got, &size), 0);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(back[0], d[1000]);
  EXPECT_EQ(a->GetPart(1001, back.data(), 100, &got, &size), 0);
  EXPECT_EQ(got, 0u);
  // Unaligned offsets and buffers read the right bytes.
  for (uint32_t off : {1u, 3u, 510u, 513u}) {
    EXPECT_EQ(a->GetPart(off, back.data() + 1, 300, &got, &size), 0) << off;
    EXPECT_EQ(got, 300u);
    EXPECT_EQ(0, memcmp(back.data() + 1, d.data() + off, 300)) << off;
  }
  // Overwrite inside the sectors without allocation.
  std::vector<uint8_t> e = Pattern(489, 9);
  EXPECT_EQ(a->SetPart(512, e.data(), 489, false), 0);
  EXPECT_EQ(a->GetPart(0, back.data(), 1100, &got, &size), 0);
  EXPECT_EQ(0, memcmp(back.data(), d.data(), 512));
  EXPECT_EQ(0, memcmp(back.data() + 512, e.data(), 489));
  EXPECT_EQ(t.Abort(0x10002), 0);
}

TEST_F(ActiveTest, CallerArgumentsAnswerStatusesNotAssertions) {
  Tx t;
  FsActive* a = New(&t, FsActive::tyFile);
  ASSERT_NE(a, nullptr);
  std::vector<uint8_t> d = Pattern(2048, 2);
  EXPECT_EQ(a->SetPart(256, d.data(), 300, true), 0x10002);   // offset not a multiple of 512
  EXPECT_EQ(a->SetPart(512, d.data(), 100, false), 0x1101C);  // no sectors to overwrite
  EXPECT_EQ(a->SetPart(0, d.data(), 1024, true), 0);
  EXPECT_EQ(a->SetPart(1u << 20, d.data(), 1024, false), 0x1101C);  // past the sectors
  EXPECT_EQ(a->Allocate(10), 0x1101D);
  EXPECT_EQ(a->Deref(), 0x11021);
  EXPECT_EQ(a->Deactivate(), 0x10013);
  // A stream read as bytes is refused.
  FsActive* s = New(&t, FsActive::tyStream);
  ASSERT_NE(s, nullptr);
  uint32_t cRec = 4;
  EXPECT_EQ(s->Alloc(512, &cRec), 0);
  uint32_t got, size;
  EXPECT_EQ(s->GetPart(0, d.data(), 512, &got, &size), 0x11007);
  EXPECT_EQ(t.Abort(0x10002), 0);
  EXPECT_EQ(pVolumeG->Globals()->hdrM.fingerprintM, kFsStateClean);
}

TEST_F(ActiveTest, StreamRecordsRefuseGapsBeforeWriting) {
  Tx t;
  FsActive* s = New(&t, FsActive::tyStream);
  ASSERT_NE(s, nullptr);
  uint32_t mediaBefore = MediaFree();
  uint32_t cRec = 16;
  EXPECT_EQ(s->Alloc(1000, &cRec), 0);  // in use: 512 bytes a record
  EXPECT_GE(cRec, 16u);
  EXPECT_EQ(s->GetSRec(0), 512u);
  EXPECT_LT(MediaFree(), mediaBefore);
  EXPECT_EQ(s->Alloc(1000, &cRec), 0x1101D);

  alignas(8) uint8_t rec[512];
  for (uint32_t i = 0; i < 10; i++) {
    memset(rec, static_cast<int>(i + 1), sizeof rec);
    ASSERT_EQ(s->WriteRecord(i, rec, 512), 0) << i;
  }
  EXPECT_EQ(s->hdrM.cRecRecordedM, 10u);
  uint32_t count = 1;
  FsIovec v{rec, 512};
  EXPECT_EQ(s->ReadRecords(10, &count, &v, 1), 0x11023);
  EXPECT_EQ(count, 0u);
  count = 5;
  alignas(8) uint8_t five[5 * 512];
  FsIovec v5{five, sizeof five};
  EXPECT_EQ(s->ReadRecords(8, &count, &v5, 1), 0x11023);
  EXPECT_EQ(count, 2u);

  // Record 12 would leave a gap: refused, and its sector keeps its bytes.
  uint32_t sector = 0, p = 0, left = 0;
  ASSERT_EQ(s->MapIRecToRun(12, &sector, &p, &left), 0);
  alignas(8) uint8_t before[512], after[512];
  ASSERT_EQ(pVolumeG->Read(sector, before, 512), 0);
  memset(rec, 0x77, sizeof rec);
  EXPECT_EQ(s->WriteRecord(12, rec, 512), 0x11025);
  ASSERT_EQ(pVolumeG->Read(sector, after, 512), 0);
  EXPECT_EQ(0, memcmp(before, after, 512));
  EXPECT_EQ(s->hdrM.cRecRecordedM, 10u);
  EXPECT_EQ(s->WriteRecord(10, rec, 512), 0);
  EXPECT_EQ(s->hdrM.cRecRecordedM, 11u);
  EXPECT_EQ(s->ReadRecord(3, rec, 512), 0);
  EXPECT_EQ(rec[0], 4);
  EXPECT_EQ(rec[511], 4);

  // Vector rules.
  EXPECT_EQ(s->ReadRecord(1, rec + 2, 508), 0x1101E);
  FsIovec odd[2] = {{rec, 510}, {rec, 2}};
  count = 1;
  EXPECT_EQ(s->ReadRecords(1, &count, odd, 2), 0x10008);
  EXPECT_EQ(s->ReadRecord(1, rec, 256), 0x10002);
  EXPECT_EQ(s->MapIRecToRun(cRec, &sector, &p, &left), 0x1101C);
  EXPECT_EQ(s->SetCRecRecorded(cRec + 1), 0x1101C);
  EXPECT_EQ(t.Abort(0x10002), 0);
}

TEST_F(ActiveTest, TruncateKeepsOneRecordOfAnEmptyStream) {
  uint32_t mediaBefore = MediaFree();
  uint32_t zmin = pVolumeG->Globals()->mediaRegionM.FirstZone()->CPageBlock();
  {
    Tx t;
    FsActive* s = New(&t, FsActive::tyStream);
    ASSERT_NE(s, nullptr);
    uint32_t cRec = 4 * zmin;
    ASSERT_EQ(s->Alloc(512, &cRec), 0);
    EXPECT_EQ(s->Truncate(), 0);
    EXPECT_GE(s->hdrM.sizeM, 1u);
    EXPECT_EQ(s->hdrM.sizeM, zmin);  // halved down to the zone's smallest block
    EXPECT_EQ(s->Ref(), 0);
    EXPECT_EQ(t.Commit(), 0);
  }
  // The freed tail went back when the transaction ended.
  EXPECT_EQ(mediaBefore - MediaFree(), zmin);
}

TEST_F(ActiveTest, StoredEmptyObjectsTakeTheirSpaceLater) {
  // Made and committed without data: the node comes back with no runs.
  uint32_t file = 0, stream = 0, empty = 0;
  {
    Tx t;
    static const uint8_t kNone[1] = {};
    ASSERT_EQ(FsFile::Put(&t, kNone, 0, &empty), 0);  // inline, size 0
    EXPECT_EQ(FsFile::Ref(&t, empty), 0);
    FsActive* f = New(&t, FsActive::tyFile);
    FsActive* s = New(&t, FsActive::tyStream);
    ASSERT_TRUE(f && s);
    EXPECT_EQ(f->Ref(), 0);
    EXPECT_EQ(s->Ref(), 0);
    file = f->Id();
    stream = s->Id();
    ASSERT_EQ(t.Commit(), 0);
  }
  {
    Tx t;
    FsActive* f = nullptr;
    FsActive* s = nullptr;
    ASSERT_EQ(FsActive::Activate(FsActive::tyFile, &t, file, TmActive::kModeWrite, &f), 0);
    ASSERT_EQ(FsActive::Activate(FsActive::tyStream, &t, stream, TmActive::kModeWrite, &s), 0);
    EXPECT_EQ(f->Content(), nullptr);
    EXPECT_EQ(f->Allocate(1000), 0);
    ASSERT_NE(f->RunList(), nullptr);
    EXPECT_EQ(f->RunList()->NRuns(), 1u);
    EXPECT_EQ(f->Allocate(1000), 0x1101D);
    uint32_t cRec = 0;
    EXPECT_EQ(s->Alloc(512, &cRec), 0);  // no records yet
    EXPECT_EQ(s->Truncate(), 0);         // nothing to give back, no assertion
    EXPECT_EQ(s->hdrM.sizeM, 0u);
    EXPECT_EQ(s->SetSRec(512), 0x10002);
    FsActive* e = nullptr;
    ASSERT_EQ(FsActive::Activate(FsActive::tyFile, &t, empty, TmActive::kModeWrite, &e), 0);
    ASSERT_NE(e->Content(), nullptr);
    EXPECT_EQ(e->Allocate(1000), 0);
    EXPECT_EQ(e->Content(), nullptr);  // runs or content, never both
    ASSERT_EQ(t.Commit(), 0);
  }
  std::vector<uint8_t> back;
  EXPECT_EQ(ReadAll(empty, &back), 0);
  EXPECT_EQ(back.size(), 1000u);
}

TEST_F(ActiveTest, ActivationConflictsAcrossTransactions) {
  uint32_t fsid = PutCommitted(Pattern(100, 3));
  FsActive* a = nullptr;
  {
    Tx t;
    ASSERT_EQ(FsActive::Activate(FsActive::tyFile, &t, fsid, TmActive::kModeRead, &a), 0);
    FsActive* again = nullptr;
    EXPECT_EQ(FsActive::Activate(FsActive::tyAny, &t, fsid, TmActive::kModeWrite, &again), 0);
    EXPECT_EQ(again, a);  // shared, and now writable
    EXPECT_TRUE(a->Mode() & TmActive::kModeWrite);
    EXPECT_EQ(FsActive::Activate(FsActive::tyStream, &t, fsid, TmActive::kModeRead, &again),
              0x11007);
    {
      SysTx other;
      FsActive* b = nullptr;
      EXPECT_EQ(FsActive::Activate(FsActive::tyFile, &other, fsid, TmActive::kModeRead, &b),
                0x21001);
      EXPECT_EQ(other.Abort(0x21001), 0);
    }
    EXPECT_EQ(t.Commit(), 0);
  }
  // After a Deactivate of a read activation another transaction gets it.
  Tx r;
  ASSERT_EQ(FsActive::Activate(FsActive::tyFile, &r, fsid, TmActive::kModeRead, &a), 0);
  {
    SysTx other;
    FsActive* b = nullptr;
    EXPECT_EQ(FsActive::Activate(FsActive::tyFile, &other, fsid, TmActive::kModeRead, &b), 0x21001);
    EXPECT_EQ(a->Deactivate(), 0);
    EXPECT_EQ(FsActive::Activate(FsActive::tyFile, &other, fsid, TmActive::kModeRead, &b), 0);
    // A thread transaction meets the system holder.
    FsActive* c = nullptr;
    EXPECT_EQ(FsActive::Activate(FsActive::tyFile, &r, fsid, TmActive::kModeRead, &c), 0x21004);
    EXPECT_EQ(other.Commit(), 0);
  }
  EXPECT_EQ(r.Commit(), 0);
}

TEST_F(ActiveTest, ReferencesOfDirectories) {
  Tx t;
  FsActive* d = New(&t, FsActive::tyDir);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Ref(), 0);
  EXPECT_EQ(d->Ref(), 0x11020);
  EXPECT_EQ(d->GetRef(), 1u);
  EXPECT_EQ(d->Deref(), 0);
  EXPECT_EQ(d->Deref(), 0x11021);
  EXPECT_EQ(t.Abort(0x10002), 0);
}

// The tag-1 record a written object logs, decoded by its offsets.
TEST_F(ActiveTest, NodeLogRecordImage) {
  Tx t;
  FsActive* a = New(&t, FsActive::tyFile);
  ASSERT_NE(a, nullptr);
  std::vector<uint8_t> d = Pattern(3000, 4);
  ASSERT_EQ(a->SetPart(0, d.data(), 100, true), 0);
  ASSERT_EQ(a->Ref(), 0);
  alignas(8) uint8_t img[76 + 512];
  auto be32 = [&](uint32_t at) {
    return (uint32_t{img[at]} << 24) | (uint32_t{img[at + 1]} << 16) | (uint32_t{img[at + 2]} << 8) | img[at + 3];
  };
  auto* r = ::new (FsAlloc(sizeof(FsNodeLogRecord))) FsNodeLogRecord(&t, a->Id(), &a->hdrM, nullptr, a->Content());
  EXPECT_EQ(r->BuildRecord(img, sizeof img), 176u);
  EXPECT_EQ(be32(24), a->Id());  // the node's id
  EXPECT_EQ(be32(28), 1u);       // references
  EXPECT_EQ(be32(48), 100u);     // size
  EXPECT_EQ(img[64], 1);         // type
  EXPECT_EQ(be32(68), 1u);       // inline
  EXPECT_EQ(be32(72), 100u);
  EXPECT_EQ(0, memcmp(img + 76, d.data(), 100));

  ASSERT_EQ(a->SetPart(0, d.data(), 3000, true), 0);
  ASSERT_NE(a->RunList(), nullptr);
  auto* q = ::new (FsAlloc(sizeof(FsNodeLogRecord))) FsNodeLogRecord(&t, a->Id(), &a->hdrM, a->RunList(), nullptr);
  uint32_t runs = a->RunList()->NRuns();
  EXPECT_EQ(q->BuildRecord(img, sizeof img), 76u + 8 * runs);
  EXPECT_EQ(be32(68), 0u);
  EXPECT_EQ(be32(72), 8 * runs);
  EXPECT_EQ(be32(76), a->RunList()->First()->iPageM);
  EXPECT_EQ(be32(80), a->RunList()->First()->cPageM);
  EXPECT_EQ(t.Abort(0x10002), 0);
}

}  // namespace
