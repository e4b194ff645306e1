#pragma once
// What the capture parser tests share: a private pool below 0x80000000
// (descriptor addresses are 32-bit), a capture ring and a spare-byte ring
// in it, a stand-in owner, records, and the queued descriptors read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/capture/momsourcecircularbuffer.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace captest {

using Bytes = std::vector<uint8_t>;

inline void* const kPoolAddress = reinterpret_cast<void*>(0x5A000000);
constexpr uint32_t kPoolBytes = 40u << 20;
constexpr uint32_t kRingBytes = 1u << 20;
constexpr int64_t kTick = MomSourceCircularBuffer::kNsPerTick;

class FakeOwner : public MomParserOwner {
 public:
  int32_t AudioEventSelector() const override { return selector; }
  int32_t IsDigital() const override { return digital; }
  int32_t TraceFlag() const override { return trace; }
  int32_t FramePeriodNs() const override { return periodNs; }
  int32_t FramePeriodTicks() const override { return periodTicks; }
  int32_t BuffersWithoutAudio() const override { return withoutAudio; }
  int64_t RunningTimeOffset() const override { return offset.Value(); }
  ZelTime TuneTime() const override { return tune; }

  int32_t selector = 0, digital = 0, trace = 0;
  int32_t periodNs = 33366700, periodTicks = 3003;
  int32_t withoutAudio = 0;
  ZelTime offset, tune;
};

// One queued descriptor as read back.
struct Seg {
  uint32_t kind;
  uint32_t stream;
  Bytes bytes;
  int64_t time;
  const uint8_t* data;
};

inline MomEventRecord Ev(uint32_t type, uint32_t position, uint32_t stream = 0) {
  return MomEventRecord::Make(type, stream, position);
}

// A time-stamp record of the 33-bit tick count.
inline MomEventRecord StampEv(uint64_t ticks, uint32_t type = kMomEvTimestamp) {
  MomEventRecord r;
  r.SetWords(type << 24 | static_cast<uint32_t>((ticks >> 32) & 1), static_cast<uint32_t>(ticks));
  return r;
}

class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEL_RTPRI", "none", 1);
    ZelLogToStdout(1);
    ASSERT_EQ(0, ZelMempool::CreatePrivate("captest", kPoolBytes, kPoolAddress, &pool));
    main = ZelThread::CreateMainThread(pool, "capture_test");
    ZelThread::SetCurrentPool(pool);
    ring = static_cast<uint8_t*>(pool->AllocZero(kRingBytes, kOwnerMom));
    spare = static_cast<uint8_t*>(pool->AllocZero(MomSourceCircularBuffer::kVideoSpareBytes, kOwnerMom));
  }
  void TearDown() override {
    parser = nullptr;
    pool->Free(spare);
    pool->Free(ring);
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
  }

  // The source's set-up of a video (0xE0) or audio (0xC0) parser over the
  // first `length` bytes of the ring.
  template <class P = MomSourceCircularBuffer>
  void Make(uint8_t streamId = 0xE0, uint32_t length = kRingBytes) {
    parser = new (pool) P(streamId == 0xE0 ? kMomParserVideo : kMomParserAudio);
    parser->SetName(streamId == 0xE0 ? "VideoFPGABuffer" : "AudioFPGABuffer");
    parser->pSpareM = spare;
    parser->nSpareSizeM = MomSourceCircularBuffer::kVideoSpareBytes;
    parser->pOwnerM = &owner;
    parser->Reset();
    parser->SetStreamId(streamId);
    parser->pRingM = ring;
    parser->nLengthM = length;
    parser->nThresholdM = 4;
    parser->wrapPeriodM = ZelTime(MomSourceCircularBuffer::kWrapPeriodNs);
  }

  void Feed(std::initializer_list<MomEventRecord> records) {
    for (const MomEventRecord& r : records) parser->NextEvent(r);
  }

  // Every queued descriptor, removed from the parser as the source takes
  // them; each address and length must be a multiple of 4.
  std::vector<Seg> Take() {
    std::vector<Seg> out;
    int32_t cost = 0;
    for (int32_t i = 0; i < parser->cSegmentsM; i++) {
      const ZelPesSegment& s = parser->aSegmentsM[i];
      EXPECT_EQ(0u, s.AddressWord() & 3) << "descriptor " << i;
      EXPECT_EQ(0u, s.Length() & 3) << "descriptor " << i;
      const uint8_t* d = s.Data();
      out.push_back({s.Kind(), s.StreamId(), Bytes(d, d + s.Length()), s.Time(), d});
      cost += static_cast<int32_t>(s.Length()) + 16;
    }
    EXPECT_EQ(cost, parser->nQueuedBytesM);
    parser->RemoveSegments(parser->cSegmentsM);
    return out;
  }

  bool InSpare(const uint8_t* p) const {
    return p >= spare && p < spare + MomSourceCircularBuffer::kVideoSpareBytes;
  }

  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  uint8_t* ring = nullptr;
  uint8_t* spare = nullptr;
  FakeOwner owner;
  ref<MomSourceCircularBuffer> parser;
};

// Standard output while f runs (the log goes there in these tests).
template <class F>
std::string Stdout(F f) {
  fflush(stdout);
  ::testing::internal::CaptureStdout();
  f();
  fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

#ifdef KELU_MEDIA_FIXTURES
inline std::string FixturePath(const char* name) { return std::string(KELU_MEDIA_FIXTURES) + "/" + name; }

// ffprobe's answer for the first video stream: "<codec>,<frames>".
inline std::string Probe(const std::string& path) {
  std::string cmd = std::string(KELU_FFPROBE) +
                    " -v error -count_frames -select_streams v:0 -show_entries stream=codec_name,nb_read_frames"
                    " -of csv=p=0 " +
                    path;
  FILE* p = popen(cmd.c_str(), "r");
  char line[128] = {};
  if (!p) return "";
  if (!fgets(line, sizeof line, p)) line[0] = 0;
  pclose(p);
  std::string s(line);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}
#endif

}  // namespace captest
