#pragma once
// What the sink tests share: the decoder simulator's records and ffprobe's
// reading of them, bounded waits, captured log lines, a transform that says
// when the sink has given back every buffer, a master that keeps what it is
// offered, a sink whose thread runs the base's loop, and the box they run in.
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "events/evtpipe.h"
#include "media/clips/momglobals.h"
#include "media/sink/tvmombasesink.h"
#include "media/sink/zeldevice.h"
#include "media/xfrm/zelxfrm.h"
#include "media/xfrm/zelxfrmbuf.h"
#include "platform/avdecoder.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"
#include "runtime/zelthread.h"

namespace sinktest {

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string Record(const char* name) { return Slurp(KeluPath(std::string("/var/decoder/") + name)); }

// ffprobe's answer for one entry of the first stream of that kind.
inline std::string Probe(const std::string& path, const char* stream, const char* entries) {
  std::string cmd = std::string(KELU_FFPROBE) + " -v error -count_frames -select_streams " + stream +
                    " -show_entries stream=" + entries + " -of csv=p=0 " + path + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char line[128] = {};
  if (!fgets(line, sizeof line, p)) line[0] = 0;
  pclose(p);
  std::string s(line);
  while (!s.empty() && (s.back() == '\n' || s.back() == ',')) s.pop_back();
  return s;
}

// The requests of a node's trace, in order ("1000", "write", ...).
inline std::vector<std::string> Requests(const char* node) {
  std::vector<std::string> out;
  std::string text = Record((std::string(node) + ".trace").c_str());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    char request[32] = {};
    if (sscanf(text.substr(at, end - at).c_str(), "%*s %31s", request) == 1) out.push_back(request);
    at = end + 1;
  }
  return out;
}

inline int32_t Count(const std::vector<std::string>& requests, const std::string& what) {
  int32_t n = 0;
  for (const std::string& r : requests) n += r == what;
  return n;
}

// Waits for a condition another process makes true; bounded, never timed.
template <class F>
bool Until(F&& done) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    sched_yield();
  }
  return true;
}

// The log lines of a scope (also when an assertion leaves it early).
class Captured {
 public:
  Captured() { testing::internal::CaptureStdout(); }
  // Failures met inside were written into the capture: they go on.
  ~Captured() {
    if (!doneM) fputs(Text().c_str(), stderr);
  }
  // Failures reported so far went into the capture too: they are shown.
  std::string Text() {
    doneM = true;
    textM = testing::internal::GetCapturedStdout();
    if (testing::Test::HasFailure()) fputs(textM.c_str(), stderr);
    return textM;
  }

 private:
  bool doneM = false;
  std::string textM;
};

// Hands out the buffers queued by the test and says when the sink has given
// the last of them back.
class TestXfrm : public ZelXfrm {
 public:
  explicit TestXfrm(EvtPipeControl* graph) : ZelXfrm(graph, "TestXfrm") { pDoneM = new (Pool()) ZelSema(0); }
  ZelStatus releaseEmptyBuf(ZelXfrmBuf* buffer) override {
    ZelXfrm::releaseEmptyBuf(buffer);
    if (__atomic_add_fetch(&nReleasedM, 1, __ATOMIC_ACQ_REL) == nExpectedM) pDoneM->Up();
    return 0;
  }
  ref<ZelSema> pDoneM;
  volatile int32_t nReleasedM = 0;
  volatile int32_t nExpectedM = -1;
};

// Keeps the events the graph's master is offered, of the types it was told
// (all when none), in plain words of the pool: the sink thread is another
// process.
class Master : public EvtPipeElem {
 public:
  static constexpr int32_t kKept = 32;
  explicit Master(EvtPipeControl* graph, const std::vector<uint32_t>& types = {}) : EvtPipeElem(graph, "master") {
    for (uint32_t t : types)
      if (nTypesM < 8) aTypesM[nTypesM++] = t;
  }
  int32_t Classify(EvtEvent event) override {
    bool wanted = nTypesM == 0;
    for (int32_t i = 0; i < nTypesM; i++) wanted = wanted || event.Type() == aTypesM[i];
    if (wanted) {
      if (nSeenM < kKept) aSeenM[nSeenM] = event;
      nSeenM = nSeenM + 1;
    }
    return CONSUMED;
  }
  // The last kept event of a type (an empty one when none).
  EvtEvent Last(uint32_t type) const {
    for (int32_t i = (nSeenM < kKept ? nSeenM : kKept) - 1; i >= 0; i--)
      if (aSeenM[i].Type() == type) return aSeenM[i];
    return EvtEvent();
  }
  EvtEvent aSeenM[kKept];
  volatile int32_t nSeenM = 0;

 private:
  uint32_t aTypesM[8] = {};
  int32_t nTypesM = 0;
};

// A sink on the simulated decoder's MPEG nodes whose thread runs the base's
// loop; audio starts and stops the decoder. `name` must outlive the sink.
class LoopSink : public TvMomBaseSink {
 public:
  LoopSink(ZelMempool* pool, EvtPipeControl* graph, const char* name, const char* video = "/dev/mpeg0v")
      : TvMomBaseSink(pool, graph, name), pThreadNameM(name) {
    pVideoDeviceM = new (Pool()) ZelDevice(video);
    pAudioDeviceM = new (Pool()) ZelDevice("/dev/mpeg0a");
  }
  void StartThread() override {
    pSinkThreadM = new (Pool()) ZelThread(&LoopSink::Body, pThreadNameM);
    pSinkThreadM->Start(static_cast<int32_t>(reinterpret_cast<uintptr_t>(this)));
  }
  static ZelStatus Body(int32_t self) {
    ref<LoopSink> sink(reinterpret_cast<LoopSink*>(static_cast<uintptr_t>(static_cast<uint32_t>(self))));
    sink->MainLoop();
    return 0;
  }
  void StartAudio() override {
    if (fAudioOpenM) AudioIoctl(kAudStart, 0);
  }
  void StopAudio() override {
    if (fAudioOpenM) AudioIoctl(kAudStop);
  }

 private:
  const char* pThreadNameM;
};

// Each packet of a program stream in order (pack headers and the end code
// among them): its offset, its whole length and its stream id.
inline void ForEachPacket(const std::string& ps, const std::function<void(size_t at, size_t whole, uint8_t id)>& f) {
  auto u8 = [&](size_t i) { return static_cast<uint8_t>(ps[i]); };
  for (size_t at = 0; at + 6 <= ps.size();) {
    if (u8(at) || u8(at + 1) || u8(at + 2) != 1) {
      at++;
      continue;
    }
    uint8_t id = u8(at + 3);
    size_t whole = id == 0xBA ? 14 + (u8(at + 13) & 7) : id == 0xB9 ? 4 : 6 + (u8(at + 4) << 8 | u8(at + 5));
    f(at, whole, id);
    at += whole;
  }
}

// The fixture's program stream as buffers of its PES packets, the data
// copied into the pool, pushed into upstream; answers the number of buffers.
inline int32_t QueueFixture(ZelMempool* pool, TestXfrm* upstream, int32_t perBuffer = 24) {
  std::string ps = Slurp(std::string(KELU_MEDIA_FIXTURES) + "/fixture.mpg");
  auto u8 = [&](size_t i) { return static_cast<uint8_t>(ps[i]); };
  std::vector<std::pair<size_t, size_t>> packets;
  ForEachPacket(ps, [&](size_t at, size_t whole, uint8_t id) {
    if (id == 0xE0 || id == 0xC0) packets.push_back({at, whole});
  });
  auto* data = static_cast<uint8_t*>(pool->Alloc(static_cast<uint32_t>(ps.size()), kOwnerMom));
  memcpy(data, ps.data(), ps.size());
  int32_t buffers = 0;
  for (size_t first = 0; first < packets.size(); first += static_cast<size_t>(perBuffer), buffers++) {
    ref<ZelXfrmBufPes> b = new (pool) ZelXfrmBufPes(kOwnerMom);
    EXPECT_EQ(0, b->TakeMemoryChunk(16 * static_cast<uint32_t>(perBuffer) + 16));
    b->pSegmentsM = reinterpret_cast<ZelPesSegment*>(b->pChunkM);
    for (size_t i = first; i < packets.size() && i < first + static_cast<size_t>(perBuffer); i++) {
      ZelPesSegment* s = b->Segment(b->cSegmentsM++);
      s->Set(u8(packets[i].first + 3), kPesKindContinuation, static_cast<uint32_t>(packets[i].second));
      s->SetData(data + packets[i].first);
      b->nNetSizeM += 16 + static_cast<uint32_t>(packets[i].second);
    }
    b->nEditStateM = 0;
    upstream->push(b.get());
  }
  return buffers;
}

// The box a sink test runs in: a shared pool at 0x52000000 with the media
// globals, the decoder simulator on its manual clock, a pipe graph (with a
// master keeping the given types, unless there is none), the device manager,
// the test transform upstream, and a handle on the video node that moves
// the decoder's clock. A test ends its sinks before TearDown.
class SinkFixture : public ::testing::Test {
 protected:
  SinkFixture(const char* poolName, bool withMaster = true, std::initializer_list<uint32_t> masterTypes = {})
      : poolNameM(poolName), withMasterM(withMaster), masterTypesM(masterTypes) {}
  void SetUp() override {
    setenv("KELU_DECODER_CLOCK", "manual", 1);
    ZelLogToStdout(1);
    ASSERT_EQ(0, ZelMempool::CreateShared(poolNameM, 16 << 20, reinterpret_cast<void*>(0x52000000), &pool));
    main = ZelThread::CreateMainThread(pool, poolNameM);
    ZelThread::SetCurrentPool(pool);
    ASSERT_EQ(0, InitMOMGlobals());
    decoder = KeluStartDecoderSimulator();
    ASSERT_GT(decoder, 0);
    control = new (pool) EvtPipeControl();
    if (withMasterM) {
      master = new (pool) Master(control.get(), masterTypesM);
      master->SubscribeAll();
      control->SetMaster(master.get());
    }
    manager = new (pool) ZelDeviceManager();
    upstream = new (pool) TestXfrm(control.get());
    clock = new (pool) ZelDevice("/dev/mpeg0v");
    ASSERT_EQ(1, clock->Open(1, 0));
  }
  void TearDown() override {
    clock = nullptr;
    upstream = nullptr;
    manager = nullptr;
    control->Shutdown();
    master = nullptr;
    control = nullptr;
    KeluStopDecoderSimulator(decoder);
    ReleaseMOMGlobals();
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
  }
  int32_t Post(TvMomBaseSink* sink, const EvtEvent& e) { return control->SendTo(sink, e); }
  // Ends a sink's loop and waits for its thread.
  void Shutdown(TvMomBaseSink* sink) {
    Post(sink, EvtEvent::Make(EVT_SHUTDOWN));
    sink->SinkThread()->Join();
  }
  int32_t QueueFixture(int32_t perBuffer = 24) { return sinktest::QueueFixture(pool, upstream.get(), perBuffer); }
  void Advance(int64_t ns) { clock->IoctlValue(kDecSimAdvance, static_cast<int32_t>(ns / 1000)); }

  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  pid_t decoder = -1;
  ref<EvtPipeControl> control;
  ref<Master> master;
  ref<ZelDeviceManager> manager;
  ref<TestXfrm> upstream;
  ref<ZelDevice> clock;

 private:
  const char* poolNameM;
  bool withMasterM;
  std::vector<uint32_t> masterTypesM;
};

}  // namespace sinktest
