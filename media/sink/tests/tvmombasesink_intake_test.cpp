// The sink's buffer intake on the decoder simulator's manual clock: the
// ffmpeg fixture played through it (ffprobe counts what the decoder got),
// PES headers and the clock they set, the drift windows, deferred audio,
// the audio start threshold, aspect votes and the wide-screen word.
#include <sched.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/clips/momglobals.h"
#include "media/sink/tvmombasesink.h"
#include "media/tags/tvmomdatasegment.h"
#include "platform/avdecoder.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "media/sink/tests/sinktestkit.h"
#include "testing/kelutest.h"

namespace {

using sinktest::Captured;
using sinktest::LoopSink;
using sinktest::Probe;
using sinktest::SinkFixture;
using sinktest::Slurp;

// The values a node's trace gives one request, in order.
std::vector<long long> Values(const char* node, const char* request) {
  std::vector<long long> out;
  // A trace line holds three fields: one that is skipped, the request's name, then its value. A
  // line without a number in third place fails the two-item match and is left out, so an empty
  // result can also mean that the request was traced without a value.
  std::string text = Slurp(KeluPath(std::string("/var/decoder/") + node + ".trace"));
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line with no newline is still parsed.
    if (end == std::string::npos) end = text.size();
    char r[32] = {};
    long long value = 0;
    if (sscanf(text.substr(at, end - at).c_str(), "%*s %31s %lld", r, &value) == 2 && strcmp(r, request) == 0) {
      out.push_back(value);
    }
    at = end + 1;
  }
  return out;
}

int32_t Occurrences(const std::string& text, const std::string& what) {
  int32_t n = 0;
  // The search moves on by one character after a hit, so overlapping matches count too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The MPEG nodes with a chip sink's audio side (a CS22-sized start
// threshold) and the clock moved on wherever the sink would wait.
class TestSink : public LoopSink {
 public:
  TestSink(ZelMempool* pool, EvtPipeControl* graph) : LoopSink(pool, graph, "IntakeSink") {}
  void InitVideo() override {
    // Slot 0 starts ahead at 5 and the other slots start at -5. AspectVotesAndTheWideScreenWord
    // expects five buffers with another code to change nothing and the sixth to win.
    for (int32_t& v : aAspectVotesM) v = -5;
    aAspectVotesM[0] = 5;
  }
  void InitAudio() override {
    maxAudioBufferLevelM = kKeluAudioBufferBytes;
    TvMomBaseSink::InitAudio();
  }
  void AudioParamsChanged() override {
    // AudioStartsAtItsThreshold writes 4071 bytes and then one more to meet this value exactly, so
    // the two must change together.
    nAudioStartThresholdM = 4072;
    nAudioMaxThresholdM = 0x8000;
    nAudioLowThresholdM = 0x1000;
  }
  void StartAudio() override {
    if (!fAudioOpenM) return;
    AudioIoctl(kAudStart, 0);
    fAudioStoppedM = 0;
  }
  // Besides stopping the decoder this puts the sink back to knowing no clock: both PTS states go
  // to 0 and the offset to -1, its unset value. The state is cleared even when the audio device is
  // closed. PesHeadersSetTheClockOrChangeNothing relies on it to start each case afresh.
  void StopAudio() override {
    if (fAudioOpenM) AudioIoctl(kAudStop);
    fAudioStoppedM = 1;
    nAudioBytesWrittenM = 0;
    fAudioStartedM = 0;
    videoPtsStateM = audioPtsStateM = 0;
    nStcOffsetM = -1;
  }
  void SetSyncMode(int32_t freeRunning) override { nSyncM = freeRunning ? 0 : 1; }
  // The low 16 bits of the answer count units of 64 bytes, so 0x10 means 1024 bytes. A closed
  // device reads as empty, which makes GetAudioBufferFree report the whole buffer.
  int32_t GetAudioBufferLevel() override { return fAudioOpenM ? (AudioIoctl(kAudBufferLevel) & 0xffff) * 64 : 0; }
  int32_t GetAudioBufferFree() override { return maxAudioBufferLevelM - GetAudioBufferLevel(); }
  int32_t WaitForAudioSpace(int32_t n) override {
    // On the manual clock the decoder drains nothing until it is moved on, so waiting means
    // advancing it. The limit of 5000 steps ends the loop if space does not come, and the method
    // returns 0 in that case too.
    for (int32_t i = 0; i < 5000 && GetAudioBufferFree() < n; i++) VideoIoctl(kDecSimAdvance, 10000);
    return 0;
  }
  void Resync() override {
    // Counted here so that tests can tell how often the sink gave up on its clock. StopAudio comes
    // first and leaves the offset at -1 with no PTS seen, so a later header can set the clock
    // again.
    nResyncsM++;
    StopAudio();
    TvMomBaseSink::Resync();
    StartAudio();
  }
  ZelStatus GetNextBuffer(ref<ZelXfrmBuf>* out, const ZelTime* timeout, int32_t wait, int32_t* status) override {
    // Before another buffer is taken the clock runs until the video level is down to 0x100000
    // bytes, or 5000 steps have passed. Without this the sink thread would go on feeding a decoder
    // whose clock stands still.
    for (int32_t i = 0; i < 5000 && GetVideoBufferLevel() > 0x100000; i++) VideoIoctl(kDecSimAdvance, 10000);
    return TvMomBaseSink::GetNextBuffer(out, timeout, wait, status);
  }
  int64_t GetStc() override { return fakeClockM ? stcM : TvMomBaseSink::GetStc(); }
  int64_t ReadVideoPts() override { return fakeClockM ? shownPtsM : TvMomBaseSink::ReadVideoPts(); }
  void SleepTicks(int32_t n) override { VideoIoctl(kDecSimAdvance, n * 16667); }

  void SendCaptionField1(uint8_t b1, uint8_t b2) override { Note(1, b1, b2); }
  void SendCaptionField2(uint8_t b1, uint8_t b2) override { Note(2, b1, b2); }
  void Note(int32_t field, uint8_t b1, uint8_t b2) {
    // Packs one call into one number: field 1 with bytes 0x2C and 0x14 becomes 0x12C14. Calls
    // after the eighth are neither stored nor counted.
    if (nCaptionsM < 8) aCaptionsM[nCaptionsM++] = field << 16 | b1 << 8 | b2;
  }

  int32_t aCaptionsM[8] = {};
  int32_t nCaptionsM = 0;
  int32_t nResyncsM = 0;
  // While set, GetStc and ReadVideoPts answer from stcM and shownPtsM instead of the base, so a
  // drift check sees exactly the numbers a test chose.
  int32_t fakeClockM = 0;
  int64_t stcM = 0;
  int64_t shownPtsM = 0;
};

struct Seg {
  // For kPesKindData the id says which data the bytes are, such as 1 or 2 for a caption field and
  // 11 for the wide-screen word. For the PES kinds it is the stream id.
  uint32_t id, kind;
  std::vector<uint8_t> bytes;
};

// An MPEG-2 PES header with a PTS, padded to n bytes.
std::vector<uint8_t> Pes(uint8_t id, int64_t pts, size_t n = 64) {
  // The PTS is spread over bytes 9 to 13 as 3, 15 and 15 bits, with a marker bit set at the end of
  // each group. 900000 gives 21 00 37 77 41 in hex: 0x37 >> 1 is 27, times 32768 is 884736; 0x77
  // times 128 adds 15232; 0x41 >> 1 adds the last 32.
  std::vector<uint8_t> h = {0,
                            0,
                            1,
                            id,
                            0,
                            0,
                            0x80,
                            0x80,
                            5,
                            static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)),
                            static_cast<uint8_t>(pts >> 22),
                            static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1),
                            static_cast<uint8_t>(pts >> 7),
                            static_cast<uint8_t>(((pts << 1) & 0xFE) | 1)};
  // The header itself takes 14 bytes, so an n below that would cut into the PTS.
  h.resize(n, 0);
  return h;
}

class IntakeTest : public SinkFixture {
 protected:
  // 59 and 65 are the event types that the aspect and audio header tests look for in
  // master->aSeenM.
  IntakeTest() : SinkFixture("sinkintake", true, {59, 65}) {}
  void SetUp() override {
    SinkFixture::SetUp();
    // A failed ASSERT in the base's SetUp returns from that function alone, so the failure has to
    // be checked here before its objects are used.
    if (HasFatalFailure()) return;
    sink = new (pool) TestSink(pool, control.get());
    sink->SetUpstreamTransform(upstream.get());
    ASSERT_EQ(0, sink->Setup(manager.get(), 1, 1, 0x301));
  }
  void TearDown() override {
    // PlaysTheFixtureInSync ends its own sink thread, and most other tests start none, so a
    // shutdown is sent just where a thread still runs.
    if (sink->SinkThread() && !sink->nStopM) Shutdown(sink.get());
    buffers.clear();
    sink = nullptr;
    SinkFixture::TearDown();
  }
  // Builds an ordinary buffer with one segment per Seg. The pointer returned is not counted; the
  // reference kept in buffers holds the object until TearDown.
  ZelXfrmBufPes* Buffer(const std::vector<Seg>& segs) {
    ref<ZelXfrmBufPes> b = new (pool) ZelXfrmBufPes(kOwnerMom);
    // Segment descriptors take 16 bytes each, with 16 to spare: 346 segments ask for 5552 bytes.
    EXPECT_EQ(0, b->TakeMemoryChunk(16 * static_cast<uint32_t>(segs.size()) + 16));
    b->pSegmentsM = reinterpret_cast<ZelPesSegment*>(b->pChunkM);
    for (const Seg& g : segs) {
      ZelPesSegment* s = b->Segment(b->cSegmentsM++);
      // Data segments carry their few bytes inside the descriptor, so they need no allocation and
      // add nothing to nNetSizeM. The segment was already counted by the line above.
      if (g.kind == kPesKindData) {
        memset(s, 0, sizeof *s);
        PackBytes(s->aBytesM, g.id, g.bytes.data(), static_cast<int32_t>(g.bytes.size()), nullptr, 0);
        continue;
      }
      // The extra byte keeps the request above zero when a segment has no payload.
      auto* data = static_cast<uint8_t*>(pool->Alloc(static_cast<uint32_t>(g.bytes.size() + 1), kOwnerMom));
      memcpy(data, g.bytes.data(), g.bytes.size());
      s->Set(g.id, g.kind, static_cast<uint32_t>(g.bytes.size()));
      s->SetData(data);
      b->nNetSizeM += 16 + static_cast<uint32_t>(g.bytes.size());
    }
    b->nEditStateM = 0;
    buffers.push_back(b);
    return b.get();
  }

  ref<TestSink> sink;
  std::vector<ref<ZelXfrmBufPes>> buffers;
};

// The fixture's PES packets as the clip transforms give them: a video PES
// start, then a segment per picture from its start code; audio PES starts.
TEST_F(IntakeTest, PlaysTheFixtureInSync) {
  std::string ps = Slurp(std::string(KELU_MEDIA_FIXTURES) + "/fixture.mpg");
  auto u8 = [&](size_t i) { return static_cast<uint8_t>(ps[i]); };
  auto* data = static_cast<uint8_t*>(pool->Alloc(static_cast<uint32_t>(ps.size()), kOwnerMom));
  memcpy(data, ps.data(), ps.size());
  struct Piece {
    uint32_t id, kind;
    size_t at, n;
  };
  std::vector<Piece> pieces;
  int64_t firstPts = -1;
  sinktest::ForEachPacket(ps, [&](size_t at, size_t whole, uint8_t id) {
    // Takes the PTS of the first audio or video packet that has one, whichever stream it belongs
    // to, since the sink sets its clock from the first PTS it meets.
    if (firstPts < 0 && (id == 0xE0 || id == 0xC0) && (u8(at + 7) & 0x80)) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(ps.data()) + at + 9;
      firstPts = static_cast<int64_t>((p[0] >> 1) & 7) << 30 | p[1] << 22 | (p[2] >> 1) << 15 | p[3] << 7 | p[4] >> 1;
    }
    if (id == 0xC0) pieces.push_back({id, kPesKindAudioHeader, at, whole});
    if (id == 0xE0) {
      size_t from = at;
      uint32_t kind = kPesKindVideoHeader;
      // The scan starts behind the PES header, whose length is 9 plus the value of byte 8. It
      // stops 6 bytes before the packet's end because the picture type is read at k + 5; a start
      // code nearer the end stays inside the current piece.
      for (size_t k = at + 9 + u8(at + 8); k + 6 <= at + whole; k++) {
        if (u8(k) || u8(k + 1) || u8(k + 2) != 1 || u8(k + 3) != 0) continue;
        pieces.push_back({id, kind, from, k - from});
        static const uint32_t kKinds[4] = {kPesKindIPicture, kPesKindIPicture, kPesKindPPicture, kPesKindBPicture};
        // The new kind is set after the push because it belongs to the piece that begins here, not
        // to the one just closed. The first piece of a packet therefore stays a video header.
        kind = kKinds[(u8(k + 5) >> 3) & 3];
        from = k;
      }
      pieces.push_back({id, kind, from, at + whole - from});
    }
  });
  // Above 20000 the pre-roll can be subtracted in full; below it the offset would be held at 0 and
  // the comparison with the first PTS would not hold.
  ASSERT_GT(firstPts, 20000);
  int32_t count = 0;
  // Forty pieces go into each buffer and the rest into the last: 85 pieces make buffers of 40, 40
  // and 5.
  for (size_t first = 0; first < pieces.size(); first += 40, count++) {
    ref<ZelXfrmBufPes> b = new (pool) ZelXfrmBufPes(kOwnerMom);
    ASSERT_EQ(0, b->TakeMemoryChunk(16 * 40 + 16));
    b->pSegmentsM = reinterpret_cast<ZelPesSegment*>(b->pChunkM);
    for (size_t i = first; i < pieces.size() && i < first + 40; i++) {
      ZelPesSegment* s = b->Segment(b->cSegmentsM++);
      s->Set(pieces[i].id, pieces[i].kind, static_cast<uint32_t>(pieces[i].n));
      s->SetData(data + pieces[i].at);
      b->nNetSizeM += 16 + static_cast<uint32_t>(pieces[i].n);
    }
    b->nEditStateM = 0;
    upstream->push(b.get());
  }
  // Set before the thread starts, so the upstream knows the full count before the first buffer can
  // come back.
  upstream->nExpectedM = count;

  Captured captured;
  sink->StartThread();
  ZelTime minute(60 * ZelTime::kNsPerSec);
  // The time limit turns a stalled sink into a failed test instead of a hang.
  ASSERT_GE(upstream->pDoneM->Wait(&minute), kZelWaitAcquired);
  control->SendTo(sink.get(), EvtEvent::Make(EVT_SHUTDOWN));
  // Joining first means the thread has finished its work before the log and the traces are read.
  sink->SinkThread()->Join();
  std::string log = captured.Text();

  std::vector<long long> low = Values("mpeg0v", "1019");
  ASSERT_FALSE(low.empty());
  // The request carries the low 30 bits of the clock, so the expected value is masked the same
  // way.
  EXPECT_EQ((firstPts - 20000) & 0x3fffffff, low.front()) << "the clock from the first PTS less the pre-roll";
  EXPECT_FALSE(Values("mpeg0v", "1005").empty()) << "video released";
  EXPECT_EQ(1u, Values("mpeg0v", "1060").size()) << "audio started once";
  EXPECT_EQ(0, sink->nResyncsM) << log;
  EXPECT_EQ(std::string::npos, log.find("Audio overflow")) << log;
  EXPECT_EQ("300", Probe(KeluPath("/var/decoder/mpeg0v.m2v"), "v:0", "nb_read_frames"));
  EXPECT_EQ(Probe(std::string(KELU_MEDIA_FIXTURES) + "/fixture.mp2", "a:0", "nb_read_frames"),
            Probe(KeluPath("/var/decoder/mpeg0a.mp2"), "a:0", "nb_read_frames"));
}

// Headers: split ones completed from continuations of the same stream,
// broken ones ignored, the pre-roll taken off the first PTS.
TEST_F(IntakeTest, PesHeadersSetTheClockOrChangeNothing) {
  const int64_t kPts = 900000;
  std::vector<uint8_t> whole = Pes(0xE0, kPts);
  // The cut after 10 bytes falls inside the PTS: the head has its first byte and the continuation
  // brings the other four.
  std::vector<uint8_t> head(whole.begin(), whole.begin() + 10), rest(whole.begin() + 10, whole.end());
  std::vector<uint8_t> noStart(40, 0xAA);
  std::vector<uint8_t> badId = Pes(0xBE, kPts);
  std::vector<uint8_t> noPts = whole;
  // Clears the flag that announces a PTS but leaves the PTS bytes in place, so the case fails if
  // the sink reads them without looking at the flag.
  noPts[7] = 0;
  struct Case {
    const char* name;
    std::vector<Seg> segs;
    int64_t offset;  // -1 unset
  } cases[] = {
      {"whole", {{0xE0, kPesKindVideoHeader, whole}}, kPts - 20000},
      {"split", {{0xE0, kPesKindVideoHeader, head}, {0xE0, kPesKindContinuation, rest}}, kPts - 20000},
      {"split, other stream between",
       {{0xE0, kPesKindVideoHeader, head}, {0xC0, kPesKindAudioFrame, rest}, {0xE0, kPesKindContinuation, rest}},
       -1},
      {"no start code", {{0xE0, kPesKindVideoHeader, noStart}}, -1},
      {"stream id 0xBE", {{0xE0, kPesKindVideoHeader, badId}}, -1},
      {"no PTS", {{0xE0, kPesKindVideoHeader, noPts}}, -1},
      {"below the pre-roll", {{0xE0, kPesKindVideoHeader, Pes(0xE0, 15000)}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stopping puts the offset back to -1 and the PTS states to 0; otherwise a case that expects
    // no change would see the clock of the case before it.
    sink->StopAudio();
    sink->StartAudio();
    sink->HandleBuffer(Buffer(c.segs));
    EXPECT_EQ(c.offset, sink->nStcOffsetM);
    EXPECT_EQ(c.offset < 0 ? 0 : 3, sink->videoPtsStateM);
    if (c.offset >= 0) {
      // The trace grows over all the cases, so the last value is the one this case sent.
      EXPECT_EQ(c.offset, Values("mpeg0v", "1019").back()) << "the decoder's clock";
    }
  }
}

// Before audio starts: the fourth PTS in a row out of the 1.5-s window
// resyncs, three do not. After: six video checks beyond 120000 ticks do.
TEST_F(IntakeTest, DriftOutsideTheWindowsResyncs) {
  auto audioAt = [&](int64_t pts) {
    ZelPesSegment s{};
    std::vector<uint8_t> h = Pes(0xC0, pts);
    auto* d = static_cast<uint8_t*>(pool->Alloc(64, kOwnerMom));
    memcpy(d, h.data(), 64);
    s.Set(0xC0, kPesKindAudioHeader, 64);
    s.SetData(d);
    sink->cAudioPesFullnessM = 0;  // a new PES start, as HandleBuffer gives it
    sink->CheckAvSync(&s, 0);
  };
  sink->HandleBuffer(Buffer({{0xE0, kPesKindVideoHeader, Pes(0xE0, 1000000)}}));
  ASSERT_EQ(980000, sink->nStcOffsetM);
  // With the clock set to 980000, a PTS of 1000000 is 20000 ticks off and inside the window of
  // 135000 (1.5 s at 90 kHz), while 3000000 is about two million off. The one good PTS clears the
  // count, so neither run of three reaches four.
  for (int64_t pts : {3000000, 3000000, 3000000, 1000000, 3000000, 3000000, 3000000}) {
    audioAt(pts);
  }
  EXPECT_EQ(0, sink->nResyncsM) << "three out, one in, three out";
  audioAt(3000000);
  EXPECT_EQ(1, sink->nResyncsM) << "the fourth in a row";

  sink->fakeClockM = 1;
  // The resync just provoked went through StopAudio, which cleared this state. It is set again by
  // hand to put the sink in the phase where audio is playing and the video checks apply.
  sink->fAudioStartedM = 1;
  sink->nStcOffsetM = 0;
  sink->videoPtsStateM = 3;
  sink->stcM = 500000;
  // The packet's PTS stays at 500000, equal to the clock, and just the shown PTS varies. A shown
  // value of 100000 gives a difference of 400000, well beyond 120000.
  auto videoCheck = [&](int64_t shown) {
    sink->shownPtsM = shown;
    ZelPesSegment s{};
    std::vector<uint8_t> h = Pes(0xE0, 500000);
    auto* d = static_cast<uint8_t*>(pool->Alloc(64, kOwnerMom));
    memcpy(d, h.data(), 64);
    s.Set(0xE0, kPesKindVideoHeader, 64);
    s.SetData(d);
    sink->cVideoPesFullnessM = 0;
    sink->CheckAvSync(&s, 0);
  };
  int32_t resyncs[3];
  Captured captured;
  for (int i = 0; i < 5; i++) videoCheck(100000);
  videoCheck(500000);  // inside the window: the count starts again
  for (int i = 0; i < 5; i++) videoCheck(100000);
  videoCheck(900000);  // the other side only takes one back
  // The count has run 5, back to 0, 5 again, then 4 after the 900000 check. This call brings it to
  // 5, which is still allowed, and the next makes 6 and resyncs. The total then reads 2 because
  // the audio half already caused one.
  videoCheck(100000);
  resyncs[0] = sink->nResyncsM;
  videoCheck(100000);
  resyncs[1] = sink->nResyncsM;
  std::string log = captured.Text();
  EXPECT_EQ(1, resyncs[0]) << "never past 5 in a row";
  EXPECT_EQ(2, resyncs[1]);
  EXPECT_NE(std::string::npos, log.find("Video out of A/V window. Resyncing, Diff=400000")) << log;
}

// A picture blanked with its sound kept muted (a channel change) is held
// after a stop until the video buffer fills, and then released: stopped
// audio gives no PTS to wait for.
TEST_F(IntakeTest, MutedBlankReleasesHeldVideoByLevel) {
  sink->Blank(1, 0, 1);
  sink->StopVideoDecode();
  sink->fVideoReleasePendingM = 1;
  // The release by level is meant for stopped audio, so the test would prove nothing if audio were
  // running here.
  ASSERT_EQ(1, sink->fAudioStoppedM);
  std::vector<Seg> segs = {{0xE0, kPesKindVideoHeader, Pes(0xE0, 900000)}};
  // Twelve pictures of 0x8000 bytes put 393216 bytes into the decoder, the fill that has to
  // trigger the release.
  for (int i = 0; i < 12; i++) segs.push_back({0xE0, kPesKindIPicture, std::vector<uint8_t>(0x8000, 0)});
  // Earlier steps may already have traced this request, so the check below compares against a
  // count taken now.
  size_t starts = Values("mpeg0v", "1005").size();
  Captured captured;
  sink->HandleBuffer(Buffer(segs));
  std::string log = captured.Text();
  EXPECT_EQ(std::string::npos, log.find("don't have PTS yet")) << log;
  EXPECT_EQ(1, sink->fDecodeStartedM);
  EXPECT_EQ(0, sink->fVideoReleasePendingM);
  EXPECT_GT(Values("mpeg0v", "1005").size(), starts) << "decoding started";
}

// Audio the decoder has no room for waits for the end of the buffer; past
// 344 segments it is dropped with a log line.
TEST_F(IntakeTest, DeferredAudioOverflowDropsTheRest) {
  sink->audioPtsStateM = 2;  // a PTS seen: synchronised audio may go
  // Claiming a full buffer's worth as written leaves no room, which pushes the segments onto the
  // deferred list.
  sink->nAudioBytesWrittenM = sink->maxAudioBufferLevelM;  // no room
  // 346 is one more than fits: the first is written at once, 344 are deferred and the last is
  // dropped, which gives the single log line and the 345 writes expected below.
  std::vector<Seg> segs(346, Seg{0xC0, kPesKindAudioFrame, {0x55}});
  size_t writes = Values("mpeg0a", "write").size();
  Captured captured;
  sink->HandleBuffer(Buffer(segs));
  std::string log = captured.Text();
  EXPECT_EQ(1, Occurrences(log, "Audio overflow, dropping frame!")) << log;
  EXPECT_EQ(344, sink->cDeferredAudioM);
  EXPECT_EQ(writes + 345, Values("mpeg0a", "write").size()) << "one at once, 344 afterwards";
}

// Audio starts on the write that reaches the start threshold.
TEST_F(IntakeTest, AudioStartsAtItsThreshold) {
  sink->audioPtsStateM = 2;
  std::vector<uint8_t> bytes(4071, 0);
  EXPECT_EQ(4071, sink->WriteAudio(bytes.data(), 4071));
  EXPECT_EQ(0, sink->fAudioStartedM);
  EXPECT_TRUE(Values("mpeg0v", "1060").empty());
  EXPECT_EQ(1, sink->WriteAudio(bytes.data(), 1));
  EXPECT_EQ(1, sink->fAudioStartedM);
  // The byte count starts again from zero once audio runs.
  EXPECT_EQ(0, sink->nAudioBytesWrittenM);
  EXPECT_EQ(std::vector<long long>{21}, Values("mpeg0v", "1060"));

  // With state 1 the write is refused and returns 0, whereas state 2 above let the same call
  // through.
  sink->audioPtsStateM = 1;
  sink->fAudioStartedM = 0;
  EXPECT_EQ(0, sink->WriteAudio(bytes.data(), 8)) << "no PTS yet while synchronised";
}

// Sequence aspect codes are voted on; a new aspect and a new signalled
// code are announced with event 59; a wide-screen word stays in force.
TEST_F(IntakeTest, AspectVotesAndTheWideScreenWord) {
  const uint32_t kRatio3 = 3;
  size_t wss = Values("mpeg0v", "1120").size();
  for (int i = 0; i < 5; i++) sink->HandleBuffer(Buffer({{kRatio3, 15, {0}}}));
  EXPECT_TRUE(Values("mpeg0v", "1046").empty()) << "not yet a winner";
  sink->HandleBuffer(Buffer({{kRatio3, 15, {0}}}));
  // Code 3 reaches the decoder as value 2, and once: the five buffers before the sixth sent
  // nothing.
  EXPECT_EQ(std::vector<long long>{2}, Values("mpeg0v", "1046"));
  EXPECT_EQ(2, sink->nAspectM);
  ASSERT_EQ(1, master->nSeenM);
  EXPECT_EQ(59u, master->aSeenM[0].Type());
  EXPECT_EQ(3u, master->aSeenM[0].SubCode());
  EXPECT_EQ(2u, master->aSeenM[0].Word(1));
  EXPECT_EQ(4u, master->aSeenM[0].Word(2));
  EXPECT_EQ(wss, Values("mpeg0v", "1120").size()) << "no word yet";

  sink->HandleBuffer(Buffer({{11, kPesKindData, {0x12, 0x34}}}));
  EXPECT_EQ(0x1234, sink->nWssWordM);
  sink->HandleBuffer(Buffer({{kRatio3, 15, {0}}}));
  // The same word again, with an aspect buffer in between, must not be sent twice: the trace grows
  // by one entry over both.
  sink->HandleBuffer(Buffer({{11, kPesKindData, {0x12, 0x34}}}));
  EXPECT_EQ(0x1234, sink->nWssWordM) << "the word stays in force";
  EXPECT_EQ(0, sink->fWssNoWordM);
  EXPECT_EQ(wss + 1, Values("mpeg0v", "1120").size());

  // Present flag with aspect 1: the word takes it in bits 6-7.
  sink->HandleBuffer(Buffer({{0x20 | 1 << 3 | kRatio3, 15, {0}}}));
  // The id packs three things: 0x20 says a code is present, bits 3 and up hold the code, here 1,
  // and the low bits hold ratio 3, which makes 0x2B. The code shifted up by 6 gives 0x40, and it
  // replaces the earlier 0x1234.
  EXPECT_EQ(1, sink->nAspectCodeM);
  EXPECT_EQ(0x40, sink->nWssWordM);
  ASSERT_EQ(2, master->nSeenM);
  EXPECT_EQ(1u, master->aSeenM[1].Word(2));
}

// Caption pairs go to their field's operation second byte first, on
// ordinary buffers of the 525-line standard only.
TEST_F(IntakeTest, CaptionPairsFromDataSegments) {
  sink->nTvStandardM = 0;
  sink->HandleBuffer(Buffer({{1, kPesKindData, {0x14, 0x2C}}, {2, kPesKindData, {0x01, 0x02}}}));
  ASSERT_EQ(2, sink->nCaptionsM);
  // The segment held 0x14 then 0x2C, so the swapped order shows as 0x2C in the higher byte.
  EXPECT_EQ(1 << 16 | 0x2C << 8 | 0x14, sink->aCaptionsM[0]);
  EXPECT_EQ(2 << 16 | 0x02 << 8 | 0x01, sink->aCaptionsM[1]);
  ZelXfrmBufPes* trick = Buffer({{1, kPesKindData, {0x14, 0x2C}}});
  // A non-zero edit state marks the buffer as trick play; Buffer had set it to 0.
  trick->nEditStateM = 1;
  sink->framesPerSecond = 30;
  sink->HandleBuffer(trick);
  sink->nTvStandardM = 1;
  sink->HandleBuffer(Buffer({{1, kPesKindData, {0x14, 0x2C}}}));
  EXPECT_EQ(2, sink->nCaptionsM) << "not from trick-play buffers nor on the other standard";
}

// Audio header fields: bit rates from the tables, the reserved AC-3 codes
// left alone, and the stream type announced with event 65.
TEST_F(IntakeTest, AudioHeaders) {
  struct Case {
    const char* name;
    int32_t type, content;
    // These land at offsets 12, 13 and 18 of the header. In the first case 0xFC holds layer II,
    // and 0xA8 holds bit rate index 10 and sample rate code 2, which is 192 kbit/s at 32 kHz.
    uint8_t b12, b13, b18;
    // Rates are in bytes per second: 192000 bits become 24000.
    uint32_t rate;
    int32_t layer, sampleCode;
  } cases[] = {
      {"MPEG-1 layer II 192k 32 kHz", 0, 0, 0xFC, 0xA8, 0, 24000, 2, 32},
      {"MPEG-1 layer III 320k", 0, 0, 0xFA, 0xE0, 0, 40000, 3, 441},
      {"MPEG-1 free index 15 clamps", 0, 0, 0xFC, 0xF4, 0, 4000, 2, 48},
      {"MPEG-2 PES, MPEG audio", 1, 0, 0, 0, 0, 24000, 2, 48},
      {"AC-3 448k", 1, 1, 0, 0, 0x1E, 56000, 0, 48},
      {"AC-3 reserved code keeps the rate", 1, 1, 0, 0, 0x3F, 56000, 0, 48},
  };
  // The order of the cases matters: the reserved AC-3 code must leave the rate alone, and the
  // 56000 it expects was set by the case before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink->nAudioStreamTypeM = c.type;
    sink->nAudioContentM = c.content;
    uint8_t h[20] = {};
    h[12] = c.b12, h[13] = c.b13, h[18] = c.b18;
    sink->ParseAudioHeader(h, 20);
    EXPECT_EQ(c.rate, sink->nAudioBitRateM);
    EXPECT_EQ(c.layer, sink->nAudioLayerM);
    EXPECT_EQ(c.sampleCode, sink->nAudioSampleRateCodeM);
  }
  master->nSeenM = 0;
  sink->nAudioStreamTypeM = sink->nAudioContentM = 0;
  sink->nAudioStreamClassM = 6;
  // This repeats the values just set by hand, so it announces nothing. The next call changes type
  // and class and sends the one event; the third repeats it and stays silent.
  sink->SetAudioStreamType(0, 0, 6);
  sink->SetAudioStreamType(1, 0, 4);
  sink->SetAudioStreamType(1, 0, 4);
  ASSERT_EQ(1, master->nSeenM) << "only a change";
  EXPECT_EQ(65u, master->aSeenM[0].Type());
  EXPECT_EQ(4u, master->aSeenM[0].Word(2));
  // The owner cookie given to Setup comes back in the event's third word.
  EXPECT_EQ(0x301u, master->aSeenM[0].Word(3));
}

}  // namespace
