// Trick play and closed captions of the decoder sink on the decoder
// simulator's manual clock: the ffmpeg fixture played through the sink's
// gates (repeat codes, fast-scan B dropping, the step after a
// repositioning) as the simulator records it, the caption pairs and the
// caption test feed as the decoder receives them.
#include <sched.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/clips/momglobals.h"
#include "media/sink/tvmombasesink.h"
#include "platform/avdecoder.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "media/sink/tests/sinktestkit.h"
#include "testing/kelutest.h"

namespace {

using sinktest::LoopSink;
using sinktest::Master;
using sinktest::SinkFixture;
using sinktest::Slurp;
using sinktest::TestXfrm;
using sinktest::Until;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

struct Request {
  std::string what;
  long long value;
};

// The video decoder's trace from line from on: ("1015", 2), ("write", n)...
std::vector<Request> Trace(size_t from = 0) {
  std::vector<Request> out;
  std::vector<std::string> lines = Lines(Slurp(KeluPath("/var/decoder/mpeg0v.trace")));
  for (size_t i = from; i < lines.size(); i++) {
    char what[32] = {};
    long long value = 0;
    // The clock's own request is the test's, not the sink's.
    if (sscanf(lines[i].c_str(), "%*s %31s %lld", what, &value) == 2 && strcmp(what, "32000") != 0) {
      out.push_back({what, value});
    }
  }
  return out;
}
size_t TraceLines() { return Lines(Slurp(KeluPath("/var/decoder/mpeg0v.trace"))).size(); }

int32_t Count(const std::vector<Request>& t, const char* what, long long value = -1) {
  int32_t n = 0;
  for (const Request& r : t) n += r.what == what && (value < 0 || r.value == value);
  return n;
}

// The values of one request, in order.
std::vector<long long> Values(const std::vector<Request>& t, const char* what) {
  std::vector<long long> out;
  for (const Request& r : t) {
    if (r.what == what) out.push_back(r.value);
  }
  return out;
}

// Picture types the decoder showed ("IPB..."), with the times they came up.
struct Shown {
  std::string types;
  std::vector<long long> times;
};
Shown Pictures() {
  Shown s;
  for (const std::string& line : Lines(Slurp(KeluPath("/var/decoder/mpeg0v.pictures")))) {
    long long t = 0;
    char type = 0;
    if (sscanf(line.c_str(), "%lld %*u %c", &t, &type) == 2) {
      s.types += type;
      s.times.push_back(t);
    }
  }
  return s;
}

std::string Probe(const std::string& path) {
  std::string cmd = std::string(KELU_FFPROBE) +
                    " -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
                    path + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char line[64] = {};
  if (!fgets(line, sizeof line, p)) line[0] = 0;
  pclose(p);
  std::string s(line);
  while (!s.empty() && (s.back() == '\n' || s.back() == ',')) s.pop_back();
  return s;
}

// A sink whose buffer walk runs the trick-play gates where the intake runs
// them and writes every segment it keeps to its device as it is. Sleeps
// move the decoder's clock and are noted.
class TrickSink : public LoopSink {
 public:
  using TvMomBaseSink::VideoIoctl;
  TrickSink(ZelMempool* pool, EvtPipeControl* graph) : LoopSink(pool, graph, "TrickSink") {}
  void HandleBuffer(ZelXfrmBufPes* buffer) override {
    TrickBufferEntry(buffer);
    int32_t skipping = fCarriedSkipM;
    fCarriedSkipM = 0;
    for (int32_t i = 0; i < buffer->cSegmentsM; i++) {
      ZelPesSegment* s = buffer->Segment(i);
      TrickStepCheck(*s);
      if (TrickFastScanSkips(*s, &skipping)) continue;
      ZelDevice* device = GetDeviceForStream(static_cast<int32_t>(s->StreamId() >> 5));
      if (!device || !device->IsOpen()) continue;
      uint32_t at = 0;
      for (int32_t turns = 0; at < s->Length() && turns < 10000; turns++) {
        int32_t n = device->Write(s->Data() + at, static_cast<int32_t>(s->Length() - at));
        at += n > 0 ? static_cast<uint32_t>(n) : 0;
        if (at < s->Length()) VideoIoctl(kDecSimAdvance, 10000);
      }
    }
    TrickBufferExit();
    fCarriedSkipM = skipping;
    if (nCaptionFeedPassesM && fVideoOpenM) FeedTestCaptions();
  }
  // The sink thread is a process of its own: what it notes lives in the
  // shared object itself.
  void SleepTicks(int32_t n) override {
    if (nSleepsM < 16) aTicksM[nSleepsM] = n;
    nSleepsM = nSleepsM + 1;
    VideoIoctl(kDecSimAdvance, n * 16667);
  }
  int32_t aTicksM[16] = {};
  volatile int32_t nSleepsM = 0;
};

EvtEvent Trick(uint32_t command, uint32_t word2 = 0, uint32_t word3 = 0, uint32_t word4 = 0) {
  EvtEvent e = EvtEvent::Make(EVT_TRICKPLAY);
  e.SetWord(1, command);
  e.SetWord(2, word2);
  e.SetWord(3, word3);
  e.SetWord(4, word4);
  return e;
}

EvtEvent Captions(uint32_t command) {
  EvtEvent e = EvtEvent::Make(EVT_SINK_CAPTIONS);
  e.SetWord(1, command);
  return e;
}

class TrickTest : public SinkFixture {
 protected:
  TrickTest() : SinkFixture("sinktrick") {}
  void SetUp() override {
    SinkFixture::SetUp();
    if (HasFatalFailure()) return;
    sink = new (pool) TrickSink(pool, control.get());
    sink->SetUpstreamTransform(upstream.get());
    ASSERT_EQ(0, sink->Setup(manager.get(), 1, 1, 0x300));
    sink->nScanThresholdM = 0x8000;
    sink->nSlowThresholdM = 0x10000;
    LoadFixture();
  }
  void TearDown() override {
    if (sink->SinkThread() && !sink->nStopM) {
      Shutdown(sink.get());
    } else {
      sink->SecondaryEventCallback(EvtEvent::Make(EVT_SHUTDOWN));
    }
    sink = nullptr;
    SinkFixture::TearDown();
  }

  // The fixture's video and audio PES packets in the pool, the video cut
  // where each picture begins, as the capture parser cuts its units: at the
  // sequence or GOP header before the picture when there is one, else at
  // its picture header. A packet's piece before its first cut is a
  // continuation of the picture before; each picture's piece has its
  // picture-start kind. A start code may run across two packets (the
  // encoder's output differs from run to run): its cut falls in the first.
  void LoadFixture() {
    std::string ps = Slurp(std::string(KELU_MEDIA_FIXTURES) + "/fixture.mpg");
    auto u8 = [&](size_t i) { return static_cast<uint8_t>(ps[i]); };
    struct Raw {
      size_t at, whole, header, esFrom;
      uint8_t id;
    };
    std::vector<Raw> raw;
    std::string es;  // the video's payloads, one after the other
    sinktest::ForEachPacket(ps, [&](size_t at, size_t whole, uint8_t id) {
      if (id == 0xC0) raw.push_back({at, whole, whole, 0, id});
      if (id == 0xE0) {
        size_t header = 9 + u8(at + 8);
        raw.push_back({at, whole, header, es.size(), id});
        es.append(ps, at + header, whole - header);
      }
    });
    auto e8 = [&](size_t i) { return static_cast<uint8_t>(es[i]); };
    struct Cut {
      size_t at;
      uint32_t kind;
    };
    std::vector<Cut> cuts;
    size_t headers = std::string::npos;
    for (size_t i = 0; i + 6 <= es.size(); i++) {
      if (e8(i) || e8(i + 1) || e8(i + 2) != 1) continue;
      uint8_t code = e8(i + 3);
      if ((code == 0xB3 || code == 0xB8) && headers == std::string::npos) headers = i;
      if (code != 0) continue;
      uint32_t type = (e8(i + 5) >> 3) & 7;
      uint32_t kind = type == 1 ? kPesKindIPicture : type == 2 ? kPesKindPPicture : kPesKindBPicture;
      cuts.push_back({headers == std::string::npos ? i : headers, kind});
      pictureKinds += kind == kPesKindIPicture ? 'I' : kind == kPesKindPPicture ? 'P' : 'B';
      headers = std::string::npos;
    }

    // A cut adds at most two 9-byte headers.
    data = static_cast<uint8_t*>(pool->Alloc(static_cast<uint32_t>(ps.size() + 18 * cuts.size() + 16), kOwnerMom));
    ASSERT_NE(nullptr, data);
    size_t used = 0;
    auto add = [&](const uint8_t* header, size_t headerBytes, const uint8_t* payload, size_t payloadBytes,
                   uint32_t kind) {
      uint8_t* p = data + used;
      memcpy(p, header, headerBytes);
      if (payloadBytes) memcpy(p + headerBytes, payload, payloadBytes);
      size_t length = headerBytes + payloadBytes - 6;
      p[4] = static_cast<uint8_t>(length >> 8);
      p[5] = static_cast<uint8_t>(length);
      packets.push_back({p[3], kind, p, static_cast<uint32_t>(headerBytes + payloadBytes)});
      used += headerBytes + payloadBytes;
    };
    static const uint8_t kPlain[9] = {0, 0, 1, 0xE0, 0, 0, 0x80, 0, 0};
    const auto* video = reinterpret_cast<const uint8_t*>(es.data());
    size_t next = 0;
    for (const Raw& r : raw) {
      const uint8_t* packet = reinterpret_cast<const uint8_t*>(ps.data()) + r.at;
      size_t from = r.esFrom, to = r.esFrom + r.whole - r.header;
      if (r.id == 0xC0 || next == cuts.size() || cuts[next].at >= to) {
        add(packet, r.whole, nullptr, 0, kPesKindContinuation);
        continue;
      }
      if (cuts[next].at > from) add(kPlain, 9, video + from, cuts[next].at - from, kPesKindContinuation);
      // The packet's own header (its PTS) goes with the first picture in it.
      for (bool first = true; next < cuts.size() && cuts[next].at < to; next++, first = false) {
        size_t end = next + 1 < cuts.size() && cuts[next + 1].at < to ? cuts[next + 1].at : to;
        add(first ? packet : kPlain, first ? r.header : 9, video + cuts[next].at, end - cuts[next].at,
            cuts[next].kind);
      }
    }
  }
  // Buffers of perBuffer packets from first (count of them, all by default),
  // queued upstream; read from a file unless the last is made a producer's.
  int32_t Queue(int8_t editState, size_t first = 0, size_t count = 0, bool producerLast = false,
                size_t perBuffer = 24) {
    size_t last = count ? first + count : packets.size();
    int32_t buffers = 0;
    for (size_t at = first; at < last; at += perBuffer, buffers++) {
      ref<ZelXfrmBufPes> b = New(editState, at, std::min(last, at + perBuffer));
      if (!producerLast || at + perBuffer < last) b->nNetSizeM = b->sChunkM;
      upstream->push(b.get());
    }
    upstream->nExpectedM = upstream->nReleasedM + buffers;
    return buffers;
  }
  ref<ZelXfrmBufPes> New(int8_t editState, size_t from, size_t to) {
    ref<ZelXfrmBufPes> b = new (pool) ZelXfrmBufPes(kOwnerMom);
    EXPECT_EQ(0, b->TakeMemoryChunk(16 * static_cast<uint32_t>(to - from) + 16));
    b->pSegmentsM = reinterpret_cast<ZelPesSegment*>(b->pChunkM);
    for (size_t i = from; i < to; i++) {
      ZelPesSegment* s = b->Segment(b->cSegmentsM++);
      s->Set(packets[i].id, packets[i].kind, packets[i].bytes);
      s->SetData(packets[i].data);
      b->nNetSizeM += 16 + packets[i].bytes;
    }
    b->nEditStateM = editState;
    return b;
  }
  void PlayQueued() {
    ZelTime minute(60 * ZelTime::kNsPerSec);
    ASSERT_GE(upstream->pDoneM->Wait(&minute), kZelWaitAcquired) << "every buffer played and given back";
  }
  // Moves the decoder's clock on a frame period at a time until its buffer
  // is empty: every picture it was given has been shown (or dropped by it).
  void ShowAll() {
    for (int32_t i = 0; i < 100000 && clock->Ioctl(kVidBufferLevel) != 0; i++) Advance(kFramePeriodNs);
    ASSERT_EQ(0, clock->Ioctl(kVidBufferLevel)) << "the decoder showed what it was given";
  }
  static constexpr int64_t kFramePeriodNs = 1000000000LL * 1001 / 30000;

  struct Packet {
    uint8_t id;
    uint32_t kind;
    uint8_t* data;
    uint32_t bytes;
  };
  ref<TrickSink> sink;
  uint8_t* data = nullptr;
  std::vector<Packet> packets;
  std::string pictureKinds;
};

}  // namespace

// A rate from command 21 or 22 sets the decoder's repeat code at the next
// trick-play buffer only; the buffers after it only turn sync off and show
// at once; the first ordinary buffer plays normally with sync on again.
TEST_F(TrickTest, TrickPlayBuffersTakeTheRateOnce) {
  struct Case {
    int32_t fps;
    long long repeat;  // -1: none sent
    bool logged;
    int32_t state;
  } cases[] = {
      {15, 1, false, kSinkTrickPlay}, {10, 2, false, kSinkTrickPlay}, {7, 3, false, kSinkTrickPlay},
      {12, -1, true, kSinkTrickPlay}, {30, -1, false, kSinkNormal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    ASSERT_EQ(CONSUMED, sink->eventCallback(Trick(21, 0, static_cast<uint32_t>(c.fps))));
    EXPECT_EQ(c.fps, sink->framesPerSecond);
    size_t from = TraceLines();
    testing::internal::CaptureStdout();
    sink->HandleBuffer(New(1, 0, 30).get());
    std::string log = testing::internal::GetCapturedStdout();
    std::vector<Request> first = Trace(from);
    EXPECT_EQ(c.repeat < 0 ? 0 : 1, Count(first, "1015", c.repeat));
    EXPECT_EQ(0, Count(first, "1015", 0));
    EXPECT_EQ(c.logged, log.find("Invalid trickplay speed, maybe you forgot to set framesPerSecond in "
                                 "EVT_TRICKPLAY?") != std::string::npos)
        << log;
    EXPECT_EQ(c.state, sink->nPlayStateM);
    EXPECT_EQ(30, sink->framesPerSecond);
    EXPECT_EQ(1, Count(first, "1031", 0));
    EXPECT_EQ(1, Count(first, "1044"));

    from = TraceLines();
    sink->HandleBuffer(New(2, 30, 60).get());
    std::vector<Request> second = Trace(from);
    EXPECT_EQ(0, Count(second, "1015"));
    EXPECT_EQ(1, Count(second, "1031", 0));
    EXPECT_EQ(1, Count(second, "1044"));
    EXPECT_EQ(c.state, sink->nPlayStateM);
    EXPECT_EQ(0, sink->nSyncM);

    from = TraceLines();
    sink->HandleBuffer(New(0, 60, 90).get());
    std::vector<Request> ordinary = Trace(from);
    EXPECT_EQ(kSinkNormal, sink->nPlayStateM);
    EXPECT_EQ(1, sink->nSyncM);
    EXPECT_LE(1, Count(ordinary, "1045"));
    EXPECT_EQ(0, Count(ordinary, "1044"));
    sink->nSyncM = 0;
    sink->VideoIoctl(kVidRepeat, 0);
    sink->Resync();
  }
}

// The whole clip as trick-play buffers at 10 frames a second: the decoder
// shows every picture for three frame periods.
TEST_F(TrickTest, TheDecoderRepeatsPicturesAtTheTrickRate) {
  ASSERT_EQ(CONSUMED, sink->eventCallback(Trick(22, 0, 10)));
  Queue(1, 0, 0, false, 400);
  sink->StartThread();
  PlayQueued();
  ShowAll();
  Shown shown = Pictures();
  ASSERT_EQ(pictureKinds.size(), shown.times.size()) << "every picture";
  // Three periods of 1/29.97 s each: the restart every trick-play buffer
  // sends does not cut a picture's repeats short (they pace trick play).
  for (size_t i = 1; i < shown.times.size(); i++) {
    long long gap = shown.times[i] - shown.times[i - 1];
    EXPECT_NEAR(gap, 100100000, 1000) << i;
  }
  EXPECT_EQ(kSinkTrickPlay, sink->nPlayStateM);
}

// Fast scan drops every B picture with its continuations, the next video
// segment of another kind ends the drop (also across buffers); audio has
// no device. A producer's buffer ends the scan and tells the master.
TEST_F(TrickTest, FastScanDropsBPicturesUntilAProducersBuffer) {
  ASSERT_EQ(QEVENT, sink->eventCallback(Trick(3)));
  size_t from = TraceLines();
  ASSERT_EQ(CONSUMED, sink->SecondaryEventCallback(Trick(3)));
  EXPECT_EQ(kSinkFastScan, sink->nPlayStateM);
  EXPECT_EQ(1, sink->fFastScanM);
  EXPECT_EQ(1, Count(Trace(from), "1031", 0));

  // Per segment: (stream, kind) -> skipped; each row a buffer of its own.
  struct Seg {
    uint8_t id;
    uint32_t kind;
    int32_t skipped;
  };
  std::vector<std::vector<Seg>> buffers = {
      {{0xE0, 8, 0}, {0xE0, 2, 0}, {0xE0, 11, 1}, {0xE0, 2, 1}, {0xC0, 2, 1}, {0xE0, 10, 0}, {0xE0, 2, 0}},
      {{0xE0, 11, 1}},
      {{0xE0, 2, 1}, {0xE1, 6, 1}, {0xE0, 6, 0}, {0xE0, 11, 1}, {0xE0, 11, 1}, {0xE0, 8, 0}},
  };
  int32_t carried = 0;
  for (size_t b = 0; b < buffers.size(); b++) {
    for (size_t i = 0; i < buffers[b].size(); i++) {
      ZelPesSegment s{};
      s.Set(buffers[b][i].id, buffers[b][i].kind, 100);
      EXPECT_EQ(buffers[b][i].skipped, sink->TrickFastScanSkips(s, &carried)) << "buffer " << b << " segment " << i;
    }
  }

  // The clip: the decoder gets its I and P pictures only.
  std::string kept;
  for (char k : pictureKinds) {
    if (k != 'B') kept += k;
  }
  ASSERT_EQ(300u, pictureKinds.size()) << "the fixture cut at each of its pictures";
  Queue(0);
  sink->StartThread();
  PlayQueued();
  EXPECT_EQ(std::to_string(kept.size()), Probe(KeluPath("/var/decoder/mpeg0v.m2v")));
  ShowAll();
  EXPECT_EQ(kept, Pictures().types);
  EXPECT_EQ(0u, Slurp(KeluPath("/var/decoder/mpeg0a.written")).size()) << "no audio in a fast scan";
  EXPECT_EQ(kSinkFastScan, sink->nPlayStateM);

  Queue(0, 0, 4, true);
  PlayQueued();
  EXPECT_EQ(kSinkNormal, sink->nPlayStateM);
  EXPECT_EQ(0, sink->fFastScanM);
  EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sink.get())), master->Last(8).Word(3));
}

// After event 14 with word 3 set the sink passes one I picture start and two
// more I or P starts, then at the next picture start shows it at once,
// waits 750 ms and pauses with the picture on screen.
TEST_F(TrickTest, StepModePausesAtThePictureAfterTheSecondStep) {
  EvtEvent jump = EvtEvent::Make(EVT_SINK_JUMP);
  jump.SetWord(3, 1);
  struct Case {
    const char* kinds;  // I P B, "i" an I start of length 0
    int32_t pauseAt;    // -1 none
  } cases[] = {
      {"IBBPBBPB", 7}, {"PBIPPI", 5}, {"iIBPP", -1}, {"iIBPPB", 5}, {"BBIIIB", 5}, {"IPPP", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kinds);
    sink->SecondaryEventCallback(jump);
    ASSERT_EQ(4, sink->nStepM);
    sink->nPlayStateM = kSinkNormal;
    sink->nSleepsM = 0;
    int32_t pausedAt = -1;
    for (int32_t i = 0; c.kinds[i]; i++) {
      char k = c.kinds[i];
      ZelPesSegment s{};
      s.Set(0xE0, k == 'B' ? 11 : k == 'P' ? 10 : 8, k == 'i' ? 0 : 100);
      size_t from = TraceLines();
      sink->TrickStepCheck(s);
      if (sink->nPlayStateM == kSinkPaused && pausedAt < 0) {
        pausedAt = i;
        std::vector<Request> t = Trace(from);
        ASSERT_EQ(2u, t.size());
        EXPECT_EQ("1044", t[0].what);
        EXPECT_EQ("1052", t[1].what);
        EXPECT_EQ(1, sink->nSleepsM);
        EXPECT_EQ(45, sink->aTicksM[0]);
        EXPECT_EQ(0, sink->nStepM);
      }
    }
    EXPECT_EQ(c.pauseAt, pausedAt);
    sink->nStepM = 0;
  }

  // The clip after a repositioning: the sink thread parks at the pause,
  // the decoder paused after showing the stepped picture.
  sink->SecondaryEventCallback(jump);
  sink->nPlayStateM = kSinkNormal;
  size_t from = TraceLines();
  Queue(0);
  sink->StartThread();
  ASSERT_TRUE(Until([&] { return sink->pHoldSemaM->Count() < 0; })) << "parked at the step";
  EXPECT_EQ(kSinkPaused, sink->nPlayStateM);
  std::vector<Request> t = Trace(from);
  size_t restart = 0, pause = 0;
  for (size_t i = 0; i < t.size(); i++) {
    if (t[i].what == "1044" && !restart) restart = i + 1;
    if (t[i].what == "1001") pause = i + 1;
  }
  EXPECT_GT(restart, 0u);
  EXPECT_GT(pause, restart);
  EXPECT_LT(upstream->nReleasedM, upstream->nExpectedM) << "the clip stops at the step";
}

// The trick-play commands' answers and what they set, both halves.
TEST_F(TrickTest, TrickPlayCommandsAnswerAndSetTheirState) {
  struct Case {
    uint32_t command, word2, word4;
    int32_t primary, secondary;
    int32_t state;          // after the secondary half
    int32_t blankRequest;   // -1 unchanged
    int32_t blanked;
    const char* request;    // sent by either half, or null
  } cases[] = {
      {2, 3, 0, QEVENT, CONSUMED, kSinkSlow, -1, 0, "1015"},
      {2, 0, 0, QEVENT, CONSUMED, kSinkNormal, -1, 0, nullptr},
      {3, 0, 0, QEVENT, CONSUMED, kSinkFastScan, -1, 0, "1031"},
      {27, 0, 0, CONSUMED, CONSUMED, kSinkScan, -1, 0, "1041"},
      {28, 0, 0, CONSUMED, NOINTEREST, kSinkNormal, -1, 0, "1042"},
      {29, 0, 1, QEVENT, CONSUMED, kSinkNormal, 0, 1, "1051"},
      {30, 0, 1, QEVENT, CONSUMED, kSinkNormal, -1, 0, nullptr},
      {29, 0, 5, QEVENT, CONSUMED, kSinkNormal, 1, 0, nullptr},
      {30, 0, 0, QEVENT, CONSUMED, kSinkNormal, 2, 0, nullptr},
      {33, 0, 0, QEVENT, CONSUMED, kSinkNormal, 0, 1, "1051"},
      {40, 0, 0, QEVENT, NOINTEREST, kSinkNormal, -1, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << c.command << " word 4 " << c.word4);
    sink->Blank(0, 0, 0);
    sink->Play();
    sink->nBlankRequestM = 1;
    size_t from = TraceLines();
    EvtEvent e = Trick(c.command, c.word2, 0, c.word4);
    EXPECT_EQ(c.primary, sink->eventCallback(e));
    EXPECT_EQ(c.secondary, sink->SecondaryEventCallback(e));
    EXPECT_EQ(c.state, sink->nPlayStateM);
    EXPECT_EQ(c.blankRequest < 0 ? 1 : c.blankRequest, sink->nBlankRequestM);
    EXPECT_EQ(c.blanked, sink->fBlankedM);
    if (c.request) {
      EXPECT_LE(1, Count(Trace(from), c.request));
    }
    if (c.command == 2 && c.word2) {
      EXPECT_EQ(1, Count(Trace(from), "1015", c.word2));
    }
  }
  // Scan leaves a resume flag the next repositioning uses.
  EXPECT_EQ(1, sink->nResumeM);

  // The unblank while paused; without video everything is done at once.
  sink->nPlayStateM = kSinkPaused;
  testing::internal::CaptureStdout();
  size_t from = TraceLines();
  EXPECT_EQ(QEVENT, sink->eventCallback(Trick(30)));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos,
            log.find("Got an unblack while paused.  Guess we have to do an immediate unblack here!"))
      << log;
  EXPECT_EQ(1, Count(Trace(from), "1053", 15));
  sink->fVideoOpenM = 0;
  EXPECT_EQ(CONSUMED, sink->eventCallback(Trick(3)));
  EXPECT_EQ(CONSUMED, sink->SecondaryEventCallback(Trick(3)));
  EXPECT_EQ(kSinkPaused, sink->nPlayStateM);
  sink->fVideoOpenM = 1;
}

// Field-1 pairs reach the decoder one pair late, a pair met twice in a row
// twice at once; bad parity is the null pair; field 2 sends a change to the
// null pair once.
TEST_F(TrickTest, CaptionPairsReachTheDecoderOnePairLate) {
  struct Pair {
    uint8_t b1, b2;
  };
  const Pair P{0x94, 0x20}, Q{0xC1, 0xC2}, R{0x45, 0xC4}, bad{0x41, 0x43};
  struct Case {
    const char* name;
    int32_t field;
    int32_t captionsOn;
    std::vector<Pair> pairs;
    std::vector<long long> sent;
  } cases[] = {
      {"P Q Q R", 1, 1, {P, Q, Q, R}, {0x9420, 0xC1C2, 0xC1C2}},
      {"bad parity", 1, 1, {bad, P, bad}, {0x45C4, 0x9420}},
      {"captions off", 1, 0, {P, Q, R}, {}},
      {"field 2", 2, 0, {P, {0x80, 0x80}, {0x80, 0x80}, Q, Q}, {0x9420, 0x8080, 0xC1C2, 0xC1C2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink->fCaptionsOnM = c.captionsOn;
    size_t from = TraceLines();
    for (const Pair& p : c.pairs) {
      if (c.field == 1) {
        sink->SendCaptionField1(p.b1, p.b2);
      } else {
        sink->SendCaptionField2(p.b1, p.b2);
      }
    }
    EXPECT_EQ(c.sent, Values(Trace(from), c.field == 1 ? "1038" : "1039"));
  }
  // A bad pair holds nothing.
  EXPECT_EQ(0x80, sink->aPendingField1M[0]);

  size_t from = TraceLines();
  sink->EraseCaptions();
  EXPECT_EQ((std::vector<long long>{0x942C, 0x942C}), Values(Trace(from), "1038"));
  sink->nTvStandardM = 1;
  from = TraceLines();
  sink->EraseCaptions();
  EXPECT_TRUE(Values(Trace(from), "1038").empty());
  sink->nTvStandardM = 0;

  for (int c = 0; c < 256; c++) {
    uint8_t p = TvMomBaseSink::ComputeOddParity(static_cast<uint8_t>(c));
    EXPECT_EQ(c & 0x7f, p & 0x7f);
    EXPECT_EQ(1, __builtin_popcount(p) & 1) << c;
  }
}

// Event 39's commands: the flags under blanking and what each answers.
TEST_F(TrickTest, CaptionCommandsSetTheFlags) {
  struct Case {
    uint32_t command;
    int32_t blanked;
    int32_t answer, on, saved, passes;
  } cases[] = {
      {0, 0, CONSUMED, 1, 1, 0}, {0, 1, CONSUMED, 0, 1, 0}, {1, 0, CONSUMED, 0, 0, 0}, {2, 0, QEVENT, 1, 1, 0},
      {3, 0, QEVENT, 0, 0, 0},   {4, 0, CONSUMED, 0, 0, 3}, {9, 0, CONSUMED, 1, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << c.command << " blanked " << c.blanked);
    sink->fCaptionsOnM = c.blanked ? 0 : 1;
    sink->fSavedCaptionsOnM = 1;
    sink->fBlankedM = c.blanked;
    sink->nCaptionFeedPassesM = 2;
    EXPECT_EQ(c.answer, sink->eventCallback(Captions(c.command)));
    EXPECT_EQ(c.on, sink->fCaptionsOnM);
    EXPECT_EQ(c.saved, sink->fSavedCaptionsOnM);
    EXPECT_EQ(c.passes, sink->nCaptionFeedPassesM);
  }
  sink->fBlankedM = 0;
  // Blanking turns them off and unblanking restores them.
  sink->fCaptionsOnM = 1;
  sink->Blank(1, 0, 0);
  EXPECT_EQ(0, sink->fCaptionsOnM);
  sink->Blank(0, 0, 0);
  EXPECT_EQ(1, sink->fCaptionsOnM);
}

// The test feed: the file's characters in pairs with their parity, roll-up
// and carriage returns, three passes, the last byte of an odd-length file
// never sent; captions on again after. A missing file ends it at once.
TEST_F(TrickTest, TheCaptionTestFeedScrollsTheFileThreeTimes) {
  sink->nCaptionFeedPassesM = 3;
  sink->fCaptionsOnM = 0;
  sink->FeedTestCaptions();
  EXPECT_EQ(0, sink->nCaptionFeedPassesM);
  EXPECT_EQ(1, sink->fCaptionsOnM);

  std::string dir = KeluPath("/tvbin");
  mkdir(dir.c_str(), 0755);
  {
    std::ofstream out(dir + "/ccData", std::ios::binary);
    out << "AB\nCD";  // odd: the "D" is never sent
  }
  ASSERT_EQ(CONSUMED, sink->eventCallback(Captions(4)));
  size_t from = TraceLines();
  for (int i = 0; i < 20 && sink->nCaptionFeedPassesM; i++) sink->FeedTestCaptions();
  EXPECT_EQ(0, sink->nCaptionFeedPassesM);
  EXPECT_EQ(1, sink->fCaptionsOnM);

  auto pair = [](char a, char b) {
    return static_cast<long long>(TvMomBaseSink::ComputeOddParity(static_cast<uint8_t>(a)) << 8 |
                                  TvMomBaseSink::ComputeOddParity(static_cast<uint8_t>(b)));
  };
  const long long RU = 0x94A7, CR = 0x94AD;
  // One reading of the file: "AB", then "\nC" with a carriage return first.
  std::vector<long long> pass = {pair('A', 'B'), CR, CR, pair(' ', 'C')};
  std::vector<long long> want = {RU, RU};
  want.insert(want.end(), pass.begin(), pass.end());
  for (int again = 0; again < 2; again++) {
    want.insert(want.end(), {RU, RU, RU, RU, CR, CR});
    want.insert(want.end(), pass.begin(), pass.end());
  }
  want.insert(want.end(), {RU, RU});
  EXPECT_EQ(want, Values(Trace(from), "1038"));
}
