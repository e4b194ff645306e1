// mediaclip: writes an MPEG-2 video file as a clip through a live cache, the
// way a capture source hands its pictures over, and plays it back.
//
//   mediaclip [-t seconds] [-o out.m2v] DIR [VIDEO]
//   mediaclip -b [-t seconds] [VIDEO]
//
// The file is cut at its start codes into the segments the capture parser
// makes: a sequence header (kind 7), a GOP header (12), I, P and B pictures
// (8, 10, 11), pieces past 16 KiB and anything else as continuations (2),
// each padded with zero stuffing to a whole word. Pictures carry the
// encoder's stamps (B pictures three frame periods earlier). GOPs that start
// within the first `seconds` (10) go into a live cache on a fresh volume
// over two images in DIR, which then closes as a clip; a clip reader reads
// it back, the bytes are written to out (DIR/back.m2v) and ffprobe counts
// its frames. VIDEO defaults to the build's fixture.
//
// With -b the tool joins the running box instead: the clip goes into a
// stream on the box's own volume, each sequence header and each picture
// opened by a video PES header segment with its stamp (the decoder takes
// only PES, the sink starts it by the stamps),
// and the line "mediaclip: stream FSID" names it. The box's loop sets play
// such streams.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "events/evtconnection.h"
#include "events/evtpipe.h"
#include "media/clips/momglobals.h"
#include "media/xfrm/zelclipcache.h"
#include "media/xfrm/zelclipreader.h"
#include "media/xfrm/zelxfrm.h"
#include "mfs/fsautodisk.h"
#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "mfs/fsstream.h"
#include "mfs/tmtrans.h"
#include "platform/mpegunits.h"
#include "runtime/mempool.h"
#include "runtime/zelinit.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "mediatool.h"

namespace {

constexpr uint32_t kRec = 0x20000;
constexpr uint32_t kPiece = 16384;
constexpr int64_t kFrameNs = 33366667;  // 1001/30000 s

struct Unit {
  uint32_t kind;
  size_t start, end;  // in the file
  int64_t time;       // 0: none
};

// The file's units as mpegunits cuts them, with the parser's kinds and the
// encoder's stamps.
std::vector<Unit> Cut(const std::string& v) {
  std::vector<Unit> units;
  int64_t stamp = 1000000000;  // the first picture's
  for (const MpegUnit& m : MpegCutUnits(v)) {
    Unit u{kPesKindContinuation, m.start, m.end, 0};
    if (m.code == 0xB3) {
      u.kind = kPesKindSequence;
      u.time = stamp;  // the oldest stamp, not taken
    } else if (m.code == 0xB8) {
      u.kind = kPesKindGop;
    } else if (m.code == 0x00 && m.pictureType) {
      uint32_t type = m.pictureType;
      u.kind = type == 1 ? kPesKindIPicture : type == 2 ? kPesKindPPicture : type == 3 ? kPesKindBPicture : kPesKindContinuation;
      u.time = type == 3 ? stamp - 3 * kFrameNs : stamp;
      stamp += kFrameNs;
    } else if (m.code == 0xB7) {
      u.kind = 0;  // no kind of its own
    }
    units.push_back(u);
  }
  return units;
}

int Fail(const char* what, unsigned status) {
  fprintf(stderr, "mediaclip: %s: 0x%x\n", what, status);
  return 1;
}

int Usage() {
  fprintf(stderr, "usage: mediaclip [-t seconds] [-o out.m2v] DIR [VIDEO]\n       mediaclip -b [-t seconds] [VIDEO]\n");
  return 2;
}

constexpr uint32_t kPesHeaderBytes = 16;

// An unbounded video PES header with the stamp as its PTS (90 kHz), two
// stuffing bytes making it a whole number of words.
void PesHeader(uint8_t* h, int64_t ns) {
  const uint64_t pts = static_cast<uint64_t>(ns / 100000 * 9) & 0x1FFFFFFFFull;
  const uint8_t fixed[9] = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 7};
  memcpy(h, fixed, sizeof fixed);
  h[9] = static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E));
  h[10] = static_cast<uint8_t>(pts >> 22);
  h[11] = static_cast<uint8_t>(0x01 | ((pts >> 14) & 0xFE));
  h[12] = static_cast<uint8_t>(pts >> 7);
  h[13] = static_cast<uint8_t>(0x01 | ((pts << 1) & 0xFE));
  h[14] = h[15] = 0xFF;
}

bool IsPicture(uint32_t kind) {
  return kind == kPesKindIPicture || kind == kPesKindPPicture || kind == kPesKindBPicture;
}

// Room for the pieces of Pieces.
size_t Room(const std::vector<Unit>& units, size_t bytes) {
  return bytes + bytes / 256 + (4 + kPesHeaderBytes) * units.size() + 4;
}

// The units as the parser leaves them: word-padded pieces at base. With
// pes, as the capture parser cuts a program stream: a PES header segment
// of its own (kind 6, the stamp) before each sequence header and before
// each picture that no sequence header leads.
std::vector<ZelClipPiece> Pieces(const std::string& video, const std::vector<Unit>& units, uint8_t* base, bool pes) {
  std::vector<ZelClipPiece> segs;
  uint8_t* at = base;
  bool led = false;  // a sequence header opened the picture to come
  for (const Unit& u : units) {
    if (pes && (u.kind == kPesKindSequence || (IsPicture(u.kind) && !led))) {
      PesHeader(at, u.time);
      segs.push_back({kPesKindVideoHeader, at, kPesHeaderBytes, u.time});
      at += kPesHeaderBytes;
    }
    if (u.kind == kPesKindSequence) led = true;
    else if (IsPicture(u.kind)) led = false;
    for (size_t from = u.start; from < u.end; from += kPiece) {
      size_t n = std::min<size_t>(kPiece, u.end - from);
      uint32_t len = static_cast<uint32_t>((n + 3) & ~size_t{3});
      memcpy(at, video.data() + from, n);
      memset(at + n, 0, len - n);
      segs.push_back({from == u.start ? u.kind : kPesKindContinuation, at, len, from == u.start ? u.time : 0});
      at += len;
    }
  }
  return segs;
}

// Writes the units through a live cache that ends at its last record; 0
// and the stream's fsid, or the failing step's status.
ZelStatus WriteClip(ZelMempool* pool, const std::string& video, const std::vector<Unit>& units, size_t bytes,
                    bool pes, int32_t pictures, uint32_t* fsid, const char** step) {
  ref<EvtPipeControl> control = new (pool) EvtPipeControl();
  *step = "stream worker";
  ZelStatus status = FsMpStream::Start();
  if (status) return status;
  InitMOMGlobals();
  ref<MOMGlobals> globals;
  GetMOMGlobals(&globals);
  globals->StartThreadPool("ZelClipCache", 1);
  *step = "record cache";
  if ((status = SetupMultipleBuf(pool, 4, 0)) != 0) return status;
  *step = "pool";
  uint8_t* base = static_cast<uint8_t*>(pool->Alloc(static_cast<uint32_t>(Room(units, bytes)), kOwnerMom));
  if (!base) return 0x4000a;
  std::vector<ZelClipPiece> segs = Pieces(video, units, base, pes);
  int32_t records = static_cast<int32_t>(bytes / (kRec - 20000) + 4);
  {
    ref<ZelClipCache> cache(new (pool) ZelClipCache(control, "mediaclip"));
    *step = "live cache";
    if ((status = cache->setup(0, 0x20000, records, 0, 0)) != 0) return status;
    int32_t pushed = 0, withAnchor = 0;
    *step = "push";
    if ((status = ZelPushClipPieces(cache.get(), segs, kRec, &pushed, &withAnchor)) != 0) return status;
    // The last list goes out with the cache's close.
    *fsid = cache->getStreamId();
    cache = nullptr;
    printf("mediaclip: %d pictures, %zu bytes in %zu segments into %d records, %d with an I picture\n", pictures,
           bytes, segs.size(), pushed, withAnchor);
  }
  // Held by a reference of its own until the loop sets name it: the volume
  // drops a stream nobody holds.
  {
    TmTransaction t;
    *step = "reference";
    if ((status = FsFile::Ref(&t, *fsid)) != 0 || (status = t.Commit()) != 0) return status;
  }
  pool->Free(base);
  globals->StopThreadPool();
  ReleaseMOMGlobals();
  globals = nullptr;
  control->Shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::string out;
  bool box = false;
  int opt;
  while ((opt = getopt(argc, argv, "bt:o:")) != -1) {
    char* end = nullptr;
    switch (opt) {
      case 't':
        seconds = strtod(optarg, &end);
        if (!*optarg || *end || !(seconds > 0) || seconds > 3600) return Usage();
        break;
      case 'o': out = optarg; break;
      case 'b': box = true; break;
      default: return Usage();
    }
  }
  if (box ? argc - optind > 1 || !out.empty() : optind >= argc || argc - optind > 2) return Usage();
  std::string dir = box ? std::string() : argv[optind];
#ifdef KELU_MEDIA_FIXTURES
  std::string videoPath = KELU_MEDIA_FIXTURES "/fixture.m2v";
  std::string ffprobe = KELU_FFPROBE;
#else
  std::string videoPath;
  std::string ffprobe = "ffprobe";
#endif
  if (optind + (box ? 0 : 1) < argc) videoPath = argv[optind + (box ? 0 : 1)];
  if (out.empty()) out = dir + "/back.m2v";
  std::ifstream in(videoPath, std::ios::binary);
  std::string video((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) video.clear();
  if (video.empty()) {
    fprintf(stderr, "mediaclip: cannot read %s\n", videoPath.c_str());
    return 1;
  }

  // The GOPs that start within the time asked for.
  std::vector<Unit> units = Cut(video);
  int64_t limit = 1000000000 + static_cast<int64_t>(seconds * 1e9);
  size_t keep = units.size();
  int64_t nextStamp = 1000000000;
  int32_t pictures = 0;
  for (size_t i = 0; i < units.size(); i++) {
    if ((units[i].kind == kPesKindSequence || units[i].kind == kPesKindGop) && nextStamp >= limit) {
      keep = i;
      break;
    }
    if (units[i].kind == kPesKindIPicture || units[i].kind == kPesKindPPicture || units[i].kind == kPesKindBPicture) {
      nextStamp += kFrameNs;
      pictures++;
    }
  }
  units.resize(keep);
  size_t bytes = keep ? units.back().end : 0;

  if (box) {
    // The box's volume through its file system server; the pool lies below
    // 0x80000000 like every named one, so a descriptor's address is a word.
    int one = 1;
    static ZelInitInfo* const needs[] = {&mfsInitInfoG};
    static ZelInitInfo info("mediaclip", 1, needs);
    InitializeProgramOrDie(&one, argv, static_cast<uint32_t>(Room(units, bytes) + (8u << 20)), &info);
    uint32_t fsid = 0;
    const char* failed = "";
    ZelStatus status = WriteClip(ZelThread::CurrentPool(), video, units, bytes, true, pictures, &fsid, &failed);
    if (status == 0) printf("mediaclip: stream %u\n", fsid);
    else fprintf(stderr, "mediaclip: %s: 0x%x\n", failed, static_cast<unsigned>(status));
    fflush(nullptr);
    // As the other tools that join the box: the volume and the switcher
    // learn that this process left.
    FsMpStream::Finish();
    for (ZelInitInfo* record : {&mfsInitInfoG, &evtMasterInfoG})
      if (record->pFini1M) record->pFini1M();
    for (ZelInitInfo* record : {&mfsInitInfoG, &evtMasterInfoG})
      if (record->pFini2M) record->pFini2M();
    fflush(nullptr);
    _exit(status ? 1 : 0);
  }

  // A volume of its own: an application and a media image in dir.
  const char* step = "";
  ZelStatus status = MediaToolMountVolume(dir, "mediaclip", off_t{256} << 20, &step);
  if (status == 1 && std::string(step) == "images") {
    fprintf(stderr, "mediaclip: cannot make the images in %s\n", dir.c_str());
    return 1;
  }
  if (status) return Fail(step, status);

  // Segment data lives in a shared pool below 0x80000000: a descriptor's
  // address is one word.
  ZelMempool* pool = nullptr;
  uint32_t poolBytes = static_cast<uint32_t>(bytes + bytes / 64 + (16u << 20));
  if ((status = ZelMempool::CreateShared("mediaclip", poolBytes, reinterpret_cast<void*>(0x50000000), &pool)) != 0)
    return Fail("pool", status);
  ZelThread* mainThread = ZelThread::CreateMainThread(pool, "mediaclip");
  ZelThread::SetCurrentPool(pool);
  int rc = 0;
  {
    ref<EvtPipeControl> control = new (pool) EvtPipeControl();
    if ((status = FsMpStream::Start()) != 0) return Fail("stream worker", status);
    InitMOMGlobals();
    ref<MOMGlobals> globals;
    GetMOMGlobals(&globals);
    globals->StartThreadPool("ZelClipCache", 1);
    if ((status = SetupMultipleBuf(pool, 4, 0)) != 0) return Fail("record cache", status);

    uint8_t* base = static_cast<uint8_t*>(pool->Alloc(static_cast<uint32_t>(Room(units, bytes)), kOwnerMom));
    if (!base) return Fail("pool", 0x4000a);
    std::vector<ZelClipPiece> segs = Pieces(video, units, base, false);

    // Through a live cache that ends at its last record.
    int32_t records = static_cast<int32_t>(bytes / (kRec - 20000) + 4);
    ref<ZelClipCache> cache(new (pool) ZelClipCache(control, "mediaclip"));
    if ((status = cache->setup(0, 0x20000, records, 0, 0)) != 0) return Fail("live cache", status);
    int32_t pushed = 0, withAnchor = 0;
    if ((status = ZelPushClipPieces(cache.get(), segs, kRec, &pushed, &withAnchor)) != 0) return Fail("push", status);
    // The last list goes out with the cache's close.
    uint32_t fsid = cache->getStreamId();
    cache = nullptr;
    printf("mediaclip: %d pictures, %zu bytes in %zu segments into %d records, %d with an I picture\n", pictures, bytes,
           segs.size(), pushed, withAnchor);

    ref<ZelClipReader> reader(new (pool) ZelClipReader(control, "mediaclip"));
    if ((status = reader->setup(fsid, 0x20000)) != 0) return Fail("clip reader", status);
    ZelAnchorTimelist* anchors = reader->clipFileM.AnchorList();
    printf("mediaclip: clip %u: %d records\n", fsid, reader->getPositionBuffers(kXfrmPosLatest) - 1);
    int64_t first = anchors->Earliest().Value(), last = anchors->Latest().Value();
    printf("mediaclip: anchors %lld, from %lld.%03lld s to %lld.%03lld s\n", static_cast<long long>(anchors->AnchorCount()),
           static_cast<long long>(first / 1000000000), static_cast<long long>(first / 1000000 % 1000),
           static_cast<long long>(last / 1000000000), static_cast<long long>(last / 1000000 % 1000));
    std::string back;
    int32_t read = 0;
    for (;;) {
      ref<ZelXfrmBuf> b;
      status = reader->next(&b, nullptr);
      if (status) break;
      auto* p = static_cast<ZelXfrmBufPes*>(b.get());
      for (int32_t k = 0; k < p->cSegmentsM; k++) {
        const ZelPesSegment* s = p->Segment(k);
        if (s->Length()) back.append(reinterpret_cast<const char*>(s->Data()), s->Length());
      }
      reader->releaseEmptyBuf(p);
      read++;
    }
    reader = nullptr;
    pool->Free(base);
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    o.write(back.data(), static_cast<std::streamsize>(back.size()));
    o.close();
    printf("mediaclip: read back %d records, %zu bytes, to %s (0x%x at the end)\n", read, back.size(), out.c_str(),
           static_cast<unsigned>(status));
    int frames = MpegFfprobeFrames(ffprobe, out);
    printf("mediaclip: ffprobe: %d frames\n", frames);
    if (frames != pictures || status != 0x11023) rc = 1;

    globals->StopThreadPool();
    ReleaseMOMGlobals();
    globals = nullptr;
    control->Shutdown();
    control = nullptr;
    FsMpStream::Finish();
  }
  ZelCore::Unref(mainThread);
  ZelThread::SetCurrentPool(nullptr);
  pool->~ZelMempool();
  FsShutdown();
  return rc;
}
