// The capture ring's parser beside libavcodec's MPEG-2 video parser, over
// the same ten seconds of ffmpeg's MPEG-2 (the build's fixture). Ours gets
// the board's records (a stamp before each picture, a record at each unit
// start) over a ring that holds the stream, and the source's taking of the
// descriptors after each record; libavcodec's finds the frames in the bytes
// itself, fed 64 KiB at a time as a reader of the ring would. A third run
// has ours find the units with its own start-code scan in the loop, as
// where no board gives records. All report the stream's bytes a second.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/capture/momsourcecircularbuffer.h"
#include "platform/mpegunits.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

class Owner : public MomParserOwner {
 public:
  int32_t AudioEventSelector() const override { return 0; }
  int32_t IsDigital() const override { return 0; }
  int32_t TraceFlag() const override { return 0; }
  int32_t FramePeriodNs() const override { return 33366700; }
  int32_t FramePeriodTicks() const override { return 3003; }
  int32_t BuffersWithoutAudio() const override { return 0; }
  int64_t RunningTimeOffset() const override { return 0; }
  ZelTime TuneTime() const override { return ZelTime(); }
};

struct Stream {
  std::string video;
  uint8_t* ring = nullptr;
  uint8_t* spare = nullptr;
  std::vector<MomEventRecord> records;
  int32_t pictures = 0;
};

// The board's records for the stream: a stamp before each picture and a
// record at each unit's start, the units found by our start-code scan.
void RecordsOf(const std::string& video, std::vector<MomEventRecord>* records, int32_t* pictures) {
  static std::vector<MpegUnit> units;
  MpegCutUnits(video, &units);
  records->clear();
  *pictures = 0;
  uint32_t stamp = 900000;
  for (const MpegUnit& u : units) {
    uint32_t type = u.code == 0xB3   ? kMomEvSequence
                    : u.code == 0xB8 ? kMomEvGop
                    : u.code == 0x00 ? (u.pictureType == 1   ? kMomEvIPicture
                                        : u.pictureType == 2 ? kMomEvPPicture
                                                             : kMomEvBPicture)
                                     : kMomEvIgnored17;
    if (u.code == 0x00) {
      MomEventRecord r;
      r.SetWords(kMomEvTimestamp << 24, stamp);
      records->push_back(r);
      stamp += 3003;
      ++*pictures;
    }
    records->push_back(MomEventRecord::Make(type, 0, static_cast<uint32_t>(u.start)));
  }
  records->push_back(MomEventRecord::Make(kMomEvIgnored17, 0, static_cast<uint32_t>(video.size())));
}

Stream* Load() {
  static Stream* s = nullptr;
  if (s) return s;
  s = new Stream;
  std::ifstream in(std::string(KELU_MEDIA_FIXTURES) + "/fixture.m2v", std::ios::binary);
  s->video.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (s->video.empty()) {
    fprintf(stderr, "captureparser_bench: no fixture\n");
    exit(1);
  }
  setenv("ZEL_RTPRI", "none", 1);
  setenv("SILENT_LOG", "1", 1);
  ZelMempool* pool = nullptr;
  uint32_t ringBytes = static_cast<uint32_t>(s->video.size() + 31) & ~31u;
  if (ZelMempool::CreatePrivate("capbench", 16u << 20, reinterpret_cast<void*>(0x50000000), &pool) != 0) exit(1);
  ZelThread::CreateMainThread(pool, "capture_bench");
  ZelThread::SetCurrentPool(pool);
  s->ring = static_cast<uint8_t*>(pool->AllocZero(ringBytes, kOwnerMom));
  s->spare = static_cast<uint8_t*>(pool->AllocZero(MomSourceCircularBuffer::kVideoSpareBytes, kOwnerMom));
  memcpy(s->ring, s->video.data(), s->video.size());
  RecordsOf(s->video, &s->records, &s->pictures);
  return s;
}

// scan: where no board gives the records (fixtures, tools), ours finds the
// units itself with its start-code scan, timed with the parse.
void RunOurParser(benchmark::State& state, bool scan) {
  Stream* s = Load();
  Owner owner;
  ref<MomSourceCircularBuffer> p = new (ZelThread::CurrentPool()) MomSourceCircularBuffer(kMomParserVideo);
  p->pOwnerM = &owner;
  p->pSpareM = s->spare;
  p->nSpareSizeM = MomSourceCircularBuffer::kVideoSpareBytes;
  p->SetStreamId(0xE0);
  p->pRingM = s->ring;
  p->nLengthM = static_cast<uint32_t>(s->video.size() + 31) & ~31u;
  p->nThresholdM = 4;
  p->wrapPeriodM = ZelTime(MomSourceCircularBuffer::kWrapPeriodNs);
  int64_t descriptors = 0;
  std::vector<MomEventRecord> scanned;
  int32_t pictures = 0;
  for (auto _ : state) {
    if (scan) RecordsOf(s->video, &scanned, &pictures);
    p->Reset();
    for (const MomEventRecord& r : scan ? scanned : s->records) {
      p->NextEvent(r);
      descriptors += p->cSegmentsM;
      p->RemoveSegments(p->cSegmentsM);
    }
  }
  benchmark::DoNotOptimize(descriptors);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s->video.size()));
  state.counters["descriptors"] =
      benchmark::Counter(static_cast<double>(descriptors) / static_cast<double>(state.iterations()));
}

void BM_OurParser(benchmark::State& state) { RunOurParser(state, false); }
void BM_OurParserWithScan(benchmark::State& state) { RunOurParser(state, true); }
BENCHMARK(BM_OurParserWithScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurParser)->Unit(benchmark::kMillisecond);

void BM_LibavcodecParser(benchmark::State& state) {
  Stream* s = Load();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  int64_t frames = 0;
  for (auto _ : state) {
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(s->video.data());
    size_t left = s->video.size();
    bool flushed = false;
    while (!flushed) {
      int n = left < 65536 ? static_cast<int>(left) : 65536;
      uint8_t* out = nullptr;
      int outSize = 0;
      int used = av_parser_parse2(parser, ctx, &out, &outSize, data, n, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (outSize > 0) frames++;
      if (n == 0) flushed = outSize == 0;
      data += used;
      left -= static_cast<size_t>(used);
    }
    av_parser_close(parser);
  }
  avcodec_free_context(&ctx);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s->video.size()));
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LibavcodecParser)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
