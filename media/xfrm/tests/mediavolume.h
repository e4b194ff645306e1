#pragma once
// A volume on file-backed images mounted by the test, a shared pool at a
// fixed address below 0x80000000 (segment addresses fit a word), the main
// thread and a pipe graph, the stream worker, and a record cache of its
// own registered as the process's. Clips are written with the clip file
// from lists of producer buffers; the MPEG fixture's pictures are cut into
// such lists; ffprobe counts what comes back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "events/evtpipe.h"
#include "media/xfrm/zelclipfile.h"
#include "media/xfrm/zelrecordcache.h"
#include "media/xfrm/zelxfrmbuf.h"
#include "media/xfrm/zelxfrmbufpeslist.h"
#include "mfs/fsstream.h"
#include "mfs/tests/fsfilefixture.h"
#include "platform/mpegunits.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace mediatest {

constexpr uint32_t kRec = 0x20000;

class MediaVolume : public fsfiletest::MountedVolume {
 protected:
  static constexpr uint32_t kPoolBytes = 16 * 1024 * 1024;

  void SetUp() override {
    MountedVolume::SetUp();
    ASSERT_EQ(FsCreateRootDirectory(), 0);  // as the format tool makes it
    setenv("ZEL_RTPRI", "none", 1);
    ZelLogToStdout(0);
    ASSERT_EQ(0, ZelMempool::CreateShared("mediatest", kPoolBytes, reinterpret_cast<void*>(0x50000000), &pool));
    main = ZelThread::CreateMainThread(pool, "media_test");
    ZelThread::SetCurrentPool(pool);
    control = new (pool) EvtPipeControl();
    ASSERT_EQ(FsMpStream::Start(), 0);
    header = new (pool) ZelXfrmBufPes(kOwnerMom);
    ASSERT_EQ(0, header->TakeMemoryChunk(kRec));
  }
  void TearDown() override {
    header = nullptr;
    // The graph first: a cache's push thread may still be resetting its
    // stream in the record cache, which must outlive it as in the box.
    control->Shutdown();
    control = nullptr;
    ZelSetRecordCache(nullptr);
    if (cache) {
      cache->Release();
      cache->~ZelRecordCache();
      pool->Free(cache);
    }
    FsMpStream::Finish();
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
    MountedVolume::TearDown();
  }
  // A record cache of n slots from the pool, the process's from now on.
  ZelRecordCache* StartCache(int32_t n, int32_t standalone = 0, ZelRecordRegion* region = nullptr) {
    cache = new (pool->AllocZero(sizeof(ZelRecordCache), kOwnerMom)) ZelRecordCache();
    cache->Init(region);
    EXPECT_EQ(0, cache->SetupInt(pool, n, standalone));
    ZelSetRecordCache(cache);
    return cache;
  }
  uint32_t NewStream(uint32_t records) {
    fsfiletest::Tx t;
    uint32_t fsid = 0, n = records;
    EXPECT_EQ(FsStream::Create(&t, kRec, &n, &fsid), 0);
    EXPECT_EQ(FsFile::Ref(&t, fsid), 0);
    EXPECT_EQ(t.Commit(), 0);
    return fsid;
  }
  // A producer buffer over data in the pool; its table in a small chunk.
  ref<ZelXfrmBufPes> Buffer(const std::vector<std::pair<uint8_t*, uint32_t>>& segs, int32_t itime,
                            int64_t time = 1000) {
    ref<ZelXfrmBufPes> b(new (pool) ZelXfrmBufPes(kOwnerMom));
    EXPECT_EQ(0, b->TakeMemoryChunk(4096 + 16 * static_cast<uint32_t>(segs.size())));
    b->pSegmentsM = reinterpret_cast<ZelPesSegment*>(b->pChunkM + 4);
    uint32_t net = 0;
    for (size_t i = 0; i < segs.size(); i++) {
      ZelPesSegment* s = b->Segment(static_cast<int32_t>(i));
      s->Set(0xE0, kPesKindContinuation, segs[i].second);
      s->SetData(segs[i].first);
      s->SetTime(time + static_cast<int64_t>(i));
      net += 16 + segs[i].second;
    }
    b->cSegmentsM = static_cast<int32_t>(segs.size());
    b->nNetSizeM = net;
    b->nITimeIndexM = itime;
    return b;
  }
  // Data in the pool: n bytes counting up from seed.
  uint8_t* Data(uint32_t n, uint8_t seed) {
    uint8_t* p = static_cast<uint8_t*>(pool->Alloc(n, kOwnerMom));
    for (uint32_t i = 0; i < n; i++) p[i] = static_cast<uint8_t>(seed + i);
    return p;
  }
  // A clip of `records` data records, record k holding one segment of 64
  // bytes counting up from k, anchors at every record 1 s apart.
  uint32_t SmallClip(int32_t records) {
    uint32_t fsid = NewStream(static_cast<uint32_t>(records) + 2);
    ZelClipFile f;
    EXPECT_EQ(0, f.Open(pool, fsid, 0x20000, header, 1, 0));
    for (int32_t k = 0; k < records; k++) {
      ref<ZelXfrmBufPesList> l(new (pool) ZelXfrmBufPesList());
      l->SetPosition(k, kRec, 4);
      l->Add(Buffer({{Data(64, static_cast<uint8_t>(k)), 64}}, 0, (k + 1) * 1000000000LL));
      ZelXfrmBufPesList* one[] = {l.get()};
      EXPECT_EQ(0, f.putbuf(one, k, 1));
      f.AnchorList()->SetAbsolute(k, ZelTime((k + 1) * 1000000000LL));
    }
    EXPECT_EQ(0, f.Close(header, 0));
    return fsid;
  }

  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<EvtPipeControl> control;
  ref<ZelXfrmBufPes> header;
  ZelRecordCache* cache = nullptr;
};

// The bytes of a buffer's segments in order.
inline void AppendSegments(const ZelXfrmBufPes* b, std::string* out) {
  for (int32_t i = 0; i < b->cSegmentsM; i++) {
    const ZelPesSegment* s = b->Segment(i);
    if (s->Length()) out->append(reinterpret_cast<const char*>(s->Data()), s->Length());
  }
}

#ifdef KELU_MEDIA_FIXTURES
inline std::string FixturePath(const char* name) { return std::string(KELU_MEDIA_FIXTURES) + "/" + name; }

inline int FrameCount(const std::string& path) { return MpegFfprobeFrames(KELU_FFPROBE, path); }

// The fixture's video cut at its picture start codes into word-padded
// pieces of at most 16 KiB (zero stuffing before a start code is valid
// MPEG-2), copied into `at` (room for the video plus 4 bytes a piece).
struct Piece {
  uint8_t* data;
  uint32_t length;
  bool picture;  // starts a picture
};
inline std::vector<Piece> CutPictures(const std::string& video, uint8_t* at) {
  std::vector<Piece> pieces;
  auto starts = [&](size_t k) {
    return k + 3 < video.size() && video[k] == 0 && video[k + 1] == 0 && video[k + 2] == 1 && video[k + 3] == 0;
  };
  size_t i = 0;
  while (i < video.size()) {
    size_t end = i + 1;
    while (end < video.size() && end - i < 16384 && !starts(end)) end++;
    bool picture = starts(i);
    uint32_t len = static_cast<uint32_t>((end - i + 3) & ~size_t{3});
    memcpy(at, video.data() + i, end - i);
    memset(at + (end - i), 0, len - (end - i));
    pieces.push_back({at, len, picture});
    at += len;
    i = end;
  }
  return pieces;
}
#endif

}  // namespace mediatest
