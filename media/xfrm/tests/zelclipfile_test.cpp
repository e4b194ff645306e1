// Clip files on a volume this test mounts on a file-backed image: the
// records are read back raw and decoded here with a table of offsets, and
// MPEG-2 from the fixture comes back whole as ffprobe sees it.
#include "media/xfrm/zelclipfile.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/xfrm/zelxfrm.h"
#include "media/xfrm/zelxfrmbuf.h"
#include "media/xfrm/zelxfrmbufpeslist.h"
#include "mfs/fsstream.h"
#include "mfs/tests/fsfilefixture.h"
#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "platform/mpegunits.h"
#include "testing/kelutest.h"

namespace {

constexpr uint32_t kRec = 0x20000;

class ClipFileTest : public fsfiletest::MountedVolume {
 protected:
  void SetUp() override {
    MountedVolume::SetUp();
    setenv("ZEL_RTPRI", "none", 1);
    ASSERT_EQ(0, ZelMempool::CreateShared("cliptest", 12 * 1024 * 1024, reinterpret_cast<void*>(0x50000000), &pool));
    ASSERT_EQ(FsMpStream::Start(), 0);
    header = new (pool) ZelXfrmBufPes(kOwnerMom);
    ASSERT_EQ(0, header->TakeMemoryChunk(kRec));
  }
  void TearDown() override {
    header = nullptr;
    FsMpStream::Finish();
    pool->~ZelMempool();
    MountedVolume::TearDown();
  }
  uint32_t NewStream(uint32_t records) {
    fsfiletest::Tx t;
    uint32_t fsid = 0, n = records;
    EXPECT_EQ(FsStream::Create(&t, kRec, &n, &fsid), 0);
    EXPECT_EQ(FsFile::Ref(&t, fsid), 0);
    EXPECT_EQ(t.Commit(), 0);
    return fsid;
  }
  // Data in the shared pool (segment addresses fit a word there).
  uint8_t* Data(uint32_t n, uint8_t seed) {
    uint8_t* p = static_cast<uint8_t*>(pool->Alloc(n, kOwnerMom));
    for (uint32_t i = 0; i < n; i++) p[i] = static_cast<uint8_t>(seed + i);
    return p;
  }
  // A producer buffer whose table lies in its own small block.
  ref<ZelXfrmBufPes> Buffer(const std::vector<std::pair<uint8_t*, uint32_t>>& segs, int32_t itime,
                            uint32_t kind = 2) {
    ref<ZelXfrmBufPes> b(new (pool) ZelXfrmBufPes(kOwnerMom));
    EXPECT_EQ(0, b->TakeMemoryChunk(4096 + 16 * static_cast<uint32_t>(segs.size())));
    b->pSegmentsM = reinterpret_cast<ZelPesSegment*>(b->pChunkM + 4);
    uint32_t net = 0;
    for (size_t i = 0; i < segs.size(); i++) {
      b->Segment(static_cast<int32_t>(i))->Set(0xE0, kind, segs[i].second);
      b->Segment(static_cast<int32_t>(i))->SetData(segs[i].first);
      b->Segment(static_cast<int32_t>(i))->SetTime(1000 + static_cast<int64_t>(i));
      net += 16 + segs[i].second;
    }
    b->cSegmentsM = static_cast<int32_t>(segs.size());
    b->nNetSizeM = net;
    b->nITimeIndexM = itime;
    return b;
  }
  ref<ZelXfrmBufPesList> List(int32_t position, std::vector<ref<ZelXfrmBufPes>> buffers) {
    ref<ZelXfrmBufPesList> l(new (pool) ZelXfrmBufPesList());
    l->SetPosition(position, kRec, 4);
    for (auto& b : buffers) l->Add(b);
    return l;
  }
  static std::vector<uint8_t> Raw(uint32_t fsid, uint32_t record) {
    std::vector<uint8_t> r(kRec);
    EXPECT_EQ(0, FsStream::Read(fsid, record, r.data(), kRec)) << record;
    return r;
  }

  ZelMempool* pool = nullptr;
  ref<ZelXfrmBufPes> header;
};

TEST_F(ClipFileTest, RecordsAndHeaderAsAnIndependentDecoderReadsThem) {
  uint32_t fsid = NewStream(16);
  ZelClipFile f;
  ASSERT_EQ(0, f.Open(pool, fsid, 0x20000, header, 1, 0));
  EXPECT_STREQ("clipwriterfile", f.Name());
  uint8_t *d100 = Data(100, 1), *d200 = Data(200, 50), *small = Data(4 * 302, 9);
  ref<ZelXfrmBufPes> two = Buffer({{d100, 100}, {d200, 200}}, -1);
  std::vector<std::pair<uint8_t*, uint32_t>> many;
  for (int i = 0; i < 301; i++) many.push_back({small + 4 * i, 4});
  ref<ZelXfrmBufPes> big = Buffer(many, 300);
  // A dropped data segment stays dropped and has no data; a dropped
  // picture piece is stored whole and reads back undropped.
  ref<ZelXfrmBufPes> drops = Buffer({{small, 8}, {small + 8, 8}}, -1);
  drops->Segment(0)->Set(0x00, 14, 8);
  drops->Segment(0)->SetDropped(true);
  drops->Segment(1)->SetDropped(true);
  ref<ZelXfrmBufPesList> l0 = List(0, {two}), l1 = List(1, {big, drops});
  ZelXfrmBufPesList* lists[] = {l0.get(), l1.get()};
  ASSERT_EQ(0, f.putbuf(lists, 0, 2));
  f.AnchorList()->SetAbsolute(1, ZelTime(5 * ZelTime::kNsPerSec));
  ASSERT_EQ(FsStream::SetCRecRecorded(fsid, 3), 0);
  ASSERT_EQ(0, f.Close(header, 0));
  EXPECT_FALSE(f.IsOpen());

  ASSERT_EQ(FsStream::Play(nullptr, fsid, kRec, 0), 0);
  std::vector<uint8_t> h = Raw(fsid, 0), r1 = Raw(fsid, 1), r2 = Raw(fsid, 2);
  struct Word {
    uint32_t at, value;
  } words[] = {{0, 0xF5467ABD}, {4, 2}, {8, 0x20000}, {12, 3 * 256 + 4}, {16, 8}, {20, 8},
               {24, 1000000000}, {28, 8 + 16}};
  for (const Word& w : words) EXPECT_EQ(w.value, ZelGetBe32(&h[w.at])) << "header " << w.at;
  // Group 0: its time (ns, 64 bits), its bitmap (record 1: bit 1 of byte
  // 0), then the time after it; zeros from there.
  auto time64 = [&](uint32_t at) { return uint64_t{ZelGetBe32(&h[at])} << 32 | ZelGetBe32(&h[at + 4]); };
  EXPECT_EQ(5000000000u, time64(32));
  EXPECT_EQ(0x02, h[40]);
  EXPECT_EQ(0, h[41]);
  EXPECT_EQ(5000000000u, time64(48));
  EXPECT_EQ(0, h[56]);
  // Record 1: 2 segments, no itime, descriptors (address words 0), data.
  EXPECT_EQ(2, r1[0]);
  EXPECT_EQ(0, r1[1]);
  EXPECT_EQ(0xFF, r1[2]);
  EXPECT_EQ(0xFF, r1[3]);
  EXPECT_EQ(100u << 12 | 2 << 8 | 0xE0, ZelGetBe32(&r1[4]));
  EXPECT_EQ(0u, ZelGetBe32(&r1[8]));
  EXPECT_EQ(1000u, ZelGetBe32(&r1[16]));
  EXPECT_EQ(200u << 12 | 2 << 8 | 0xE0, ZelGetBe32(&r1[20]));
  EXPECT_EQ(0, memcmp(&r1[36], d100, 100));
  EXPECT_EQ(0, memcmp(&r1[136], d200, 200));
  for (uint32_t i = 336; i < kRec; i++) ASSERT_EQ(0, r1[i]) << i;
  // Record 2: 303 segments, itime 300 (0x2C, 0x81).
  EXPECT_EQ(303 & 0xFF, r2[0]);
  EXPECT_EQ(1, r2[1]);
  EXPECT_EQ(0x2C, r2[2]);
  EXPECT_EQ(0x81, r2[3]);
  uint32_t table = 4, data = 4 + 16 * 303;
  EXPECT_EQ(0x80000000u | 8u << 12 | 14u << 8, ZelGetBe32(&r2[table + 16 * 301]));
  EXPECT_EQ(8u << 12 | 2u << 8 | 0xE0, ZelGetBe32(&r2[table + 16 * 302]));
  EXPECT_EQ(0, memcmp(&r2[data], small, 4 * 301));
  EXPECT_EQ(0, memcmp(&r2[data + 4 * 301], small + 8, 8));  // the dropped piece's data
  EXPECT_EQ(0, r2[data + 4 * 301 + 8]);
  EXPECT_EQ(FsStream::Stop(fsid), 0);

  ZelClipFile back;
  ASSERT_EQ(0, back.Open(pool, fsid, 0x20000, header, 0, 0));
  EXPECT_STREQ("clipreaderfile", back.Name());
  EXPECT_EQ(3, back.RecordCount());
  EXPECT_EQ(5 * ZelTime::kNsPerSec, back.AnchorList()->Earliest().Value());
  EXPECT_EQ(0, back.Close(nullptr, 0));
}

// The capture's buffers share out the whole record by their net sizes,
// whatever they hold: what the record's data leaves is zeros on disk, not
// the pool memory behind the padding's block.
TEST_F(ClipFileTest, AFullListsPaddingIsZeros) {
  uint32_t fsid = NewStream(4);
  ZelClipFile f;
  ASSERT_EQ(0, f.Open(pool, fsid, 0x20000, header, 1, 0));
  ref<ZelXfrmBufPes> b = Buffer({{Data(64, 3), 64}}, -1);
  b->nNetSizeM = kRec - 4;
  ref<ZelXfrmBufPesList> l = List(0, {b});
  ZelXfrmBufPesList* lists[] = {l.get()};
  ASSERT_EQ(0, f.putbuf(lists, 0, 1));
  ASSERT_EQ(FsStream::SetCRecRecorded(fsid, 2), 0);
  ASSERT_EQ(0, f.Close(header, 0));
  ASSERT_EQ(FsStream::Play(nullptr, fsid, kRec, 0), 0);
  std::vector<uint8_t> r = Raw(fsid, 1);
  EXPECT_EQ(1, r[0]);
  for (uint32_t i = 4 + 16 + 64; i < kRec; i++) ASSERT_EQ(0, r[i]) << i;
  EXPECT_EQ(FsStream::Stop(fsid), 0);
}

TEST_F(ClipFileTest, FilesThatAreNoClip) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  // A live cache never closed stays kind 1.
  uint32_t cache = NewStream(8);
  ZelClipFile c;
  ASSERT_EQ(0, c.Open(pool, cache, 0x20000, header, 1, 1));
  EXPECT_STREQ("cachefile", c.Name());
  ASSERT_EQ(FsStream::SetCRecRecorded(cache, 2), 0);
  c.Close(nullptr, 0);
  ZelClipFile r;
  EXPECT_EQ(errXfrmBadFile, r.Open(pool, cache, 0x20000, header, 0, 0));
  r.Close(nullptr, 0);
  // A clip of its header alone.
  uint32_t shortClip = NewStream(8);
  ZelClipFile w;
  ASSERT_EQ(0, w.Open(pool, shortClip, 0x20000, header, 1, 0));
  ASSERT_EQ(0, w.Close(header, 0));
  ZelClipFile s;
  EXPECT_EQ(errXfrmBadFile, s.Open(pool, shortClip, 0x20000, header, 0, 0));
  s.Close(nullptr, 0);
  EXPECT_TRUE(log.Saw("File too short returning error"));
  // Sync only rewrites the header and keeps recording.
  uint32_t live = NewStream(8);
  ZelClipFile k;
  ASSERT_EQ(0, k.Open(pool, live, 0x20000, header, 1, 1));
  ASSERT_EQ(0, k.Close(header, 1));
  EXPECT_TRUE(k.IsOpen());
  EXPECT_EQ(0x11025, FsStream::Write(live, 5, header->pChunkM, kRec));  // still writable: a gap is refused
  EXPECT_EQ(0, k.Close(nullptr, 0));
}

#ifdef KELU_MEDIA_FIXTURES
std::string ReadFileBytes(const std::string& path) { return kelutest::ReadFile(path); }

int FrameCount(const std::string& path) { return MpegFfprobeFrames(KELU_FFPROBE, path); }

// Two megabytes of the fixture, cut at picture start codes into segments
// padded with zero bytes (stuffing MPEG-2 allows before a start code),
// go through the clip and come back as the same pictures.
TEST_F(ClipFileTest, FixtureVideoComesBackWhole) {
  std::string m2v = ReadFileBytes(std::string(KELU_MEDIA_FIXTURES) + "/fixture.m2v");
  ASSERT_GT(m2v.size(), 2u << 20);
  std::vector<size_t> cuts;
  for (size_t i = 0; i + 4 < (2u << 20); i++)
    if (m2v[i] == 0 && m2v[i + 1] == 0 && m2v[i + 2] == 1 && static_cast<uint8_t>(m2v[i + 3]) == 0) cuts.push_back(i);
  std::string source = m2v.substr(0, cuts.back());  // whole pictures only
  uint8_t* bytes = static_cast<uint8_t*>(pool->Alloc(static_cast<uint32_t>(source.size() + cuts.size() * 4), kOwnerMom));
  uint32_t fsid = NewStream(64);
  ZelClipFile f;
  ASSERT_EQ(0, f.Open(pool, fsid, 0x20000, header, 1, 0));
  int32_t position = 0;
  size_t at = 0;
  uint8_t* out = bytes;
  std::vector<ref<ZelXfrmBufPesList>> keep;
  while (at < source.size()) {
    // Segments of at most 16 KiB up to a record's worth.
    std::vector<std::pair<uint8_t*, uint32_t>> segs;
    uint32_t used = 4;
    while (at < source.size()) {
      size_t end = at;
      for (size_t c : cuts)
        if (c > at) {
          end = c;
          break;
        }
      if (end == at || end > source.size()) end = source.size();
      if (end - at > 16384) end = at + 16384;
      uint32_t len = static_cast<uint32_t>((end - at + 3) & ~size_t{3});
      if (used + 16 + len > kRec - 16) break;
      memcpy(out, source.data() + at, end - at);
      memset(out + (end - at), 0, len - (end - at));
      segs.push_back({out, len});
      out += len;
      used += 16 + len;
      at = end;
    }
    ref<ZelXfrmBufPesList> l = List(position, {Buffer(segs, 0)});
    ZelXfrmBufPesList* one[] = {l.get()};
    ASSERT_EQ(0, f.putbuf(one, position, 1));
    keep.push_back(l);
    position++;
  }
  ASSERT_EQ(FsStream::SetCRecRecorded(fsid, static_cast<uint32_t>(position + 1)), 0);
  ASSERT_EQ(0, f.Close(header, 0));

  // Back through the raw records and a decoder of our own.
  ASSERT_EQ(FsStream::Play(nullptr, fsid, kRec, 0), 0);
  std::string video;
  for (int32_t r = 1; r <= position; r++) {
    std::vector<uint8_t> rec = Raw(fsid, static_cast<uint32_t>(r));
    int32_t n = rec[0] + 256 * rec[1];
    uint32_t data = 4 + 16 * static_cast<uint32_t>(n);
    for (int32_t s = 0; s < n; s++) {
      uint32_t w0 = ZelGetBe32(&rec[4 + 16 * s]);
      uint32_t len = (w0 >> 12) & 0x7FFFF;
      video.append(reinterpret_cast<const char*>(&rec[data]), len);
      data += len;
    }
  }
  FsStream::Stop(fsid);
  std::string src = kelutest::Root() + "/source.m2v", got = kelutest::Root() + "/back.m2v";
  kelutest::WriteFile(src, source);
  kelutest::WriteFile(got, video);
  int expected = FrameCount(src);
  EXPECT_GT(expected, 30);
  EXPECT_EQ(expected, FrameCount(got));
}
#endif

}  // namespace
