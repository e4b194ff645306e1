// The guide stream's plain parse (file source, pass-through sorter, reader,
// nothing stored) beside a pass over the same bytes' frames alone: objects
// and bytes per second. A 500-channel, 14-day stream of program-like
// objects (titles and descriptions in both code books, a descriptor loop).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "satellite/guide/apgobject.h"
#include "satellite/guide/apgreader.h"
#include "satellite/guide/apgsorter.h"
#include "testing/boxroot.h"
#include "testing/kelutest.h"
#include "satellite/guide/objclasses.h"
#include "testing/guideenc/generate.h"
#include "testing/guideenc/guideenc.h"

namespace {

using guideenc::Bytes;

// The object headers in Stream, the class registration in Setup and the source's list of wanted
// types all use this one value. If one of them differed, the reader would not match the stream's
// objects to BenchObject.
constexpr uint8_t kType = 0x80;

// The steps follow the order in which Stream writes an object's body: an 8-bit value, a 32-bit
// one, a 16-bit one, two strings and the descriptor loop. Change one side only and each later
// field is read from the wrong place.
const ApgInstruction kProgram[] = {
    {eLoadRegister, 8, 0, {}},   {eIntData, 32, 0, {}},      {eIntData, 16, 0, {}}, {eStringData, 0, 0, {}},
    {eStringData, 0, 0, {}},     {eDescriptors, 16, 0, {}},  {eEOP, 0, 0, {}},
};

class BenchObject : public ApgObject {
 public:
  BenchObject(uint32_t id, uint8_t version) : ApgObject(id, version) {}
  int32_t GetObjectType() override { return kType; }
  // The table is static, so the pointer handed out stays good after the object is gone. The count
  // is 7, the closing eEOP included.
  void GetObjectProgram(const ApgInstruction** program, int32_t* count) override {
    *program = kProgram;
    *count = sizeof kProgram / sizeof kProgram[0];
  }
};

ApgObject* Create(ZelMempool* pool, uint32_t id, uint8_t version) { return new (pool) BenchObject(id, version); }

// 10,000 programs and 7,000 schedule-sized objects, as the slice benchmark's guide.
const Bytes& Stream(size_t* objects) {
  // The lambda below raises this count while it builds the stream, which happens on the first call
  // only. Later calls hand back the same bytes with the count already found.
  static size_t count = 0;
  static const Bytes stream = [] {
    Bytes all;
    for (uint32_t id = 1; id <= 17000; id++) {
      guideenc::BitWriter w;
      w.Put(1, 8);
      w.Put(id * 7, 32);
      // The remainder stays within 0 to 1439, so it fits the 16 bits; id 1441, for example, writes
      // 1.
      w.Put(id % 1440, 16);
      w.PutBytes(guideenc::MultipleStrings({{0, 1, "The Program Title " + std::to_string(id % 977)}}));
      w.PutBytes(guideenc::MultipleStrings(
          {{0, 2, "A description of the episode, with the people in it and what happens " + std::to_string(id)}}));
      std::vector<Bytes> ds = {guideenc::Descriptor(0x03, Bytes(4, 1)), guideenc::Descriptor(0x04, Bytes(6, 2))};
      // Ids 10001 to 17000 get a third descriptor with 24 * 8 = 192 bytes of payload, which makes
      // these 7,000 objects much longer than the others.
      if (id > 10000) ds.push_back(guideenc::Descriptor(0x86, Bytes(24 * 8, 3)));  // a day of events
      w.PutBytes(guideenc::DescriptorLoop(ds));
      Bytes o = guideenc::ObjectHeader(kType, 1, 0, id);
      guideenc::Append(&o, w.Data());
      guideenc::Append(&all, guideenc::Stream(guideenc::Frames(o, guideenc::FrameShape())));
      count++;
    }
    return all;
  }();
  *objects = count;
  return stream;
}

// The box member is constructed before the constructor's body runs, so it is in place when the
// body writes the i2c file. The pool must exist before it is made current.
struct Setup {
  Setup() {
    ZelMempool::CreatePrivate("guidebench", 16 << 20, nullptr, &pool);
    ZelThread::SetCurrentPool(pool);
    ApgRegisterObjectClass(kType, Create);
    // The boot object sets the clock, the chip's too.
    kelutest::WriteFile(KeluPath("/dev/i2c"), std::string(64, '\0'));
  }
  kelutest::BoxRoot box{"g_"};
  ZelMempool* pool = nullptr;
};

Setup& Env() {
  // Built on the first call and shared by the benchmarks, which call Env() ahead of their timed
  // loops to keep the setup out of the figures.
  static Setup s;
  return s;
}

// The source reads from f but the caller closes it, so a caller must drop the source before
// fclose.
ref<ApgFileFrameIter> Source(FILE* f) {
  ref<ApgFileFrameIter> source = new (Env().pool) ApgFileFrameIter(f);
  source->AddFilter(0x100, 1, 0xFF);
  source->AddInterestedType(kType);
  return source;
}

void BM_FramesOnly(benchmark::State& state) {
  size_t objects = 0;
  // fmemopen takes a pointer to non-const memory while Stream returns a const reference, hence a
  // copy, made once before the timing.
  Bytes bytes = Stream(&objects);
  Env();
  for (auto _ : state) {
    FILE* f = fmemopen(bytes.data(), bytes.size(), "r");
    ref<ApgFileFrameIter> source = Source(f);
    const uint8_t* frame;
    uint32_t length;
    while (source->AdvanceFrame(&frame, &length) == kZelOk) benchmark::DoNotOptimize(frame);
    source = nullptr;
    fclose(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_FramesOnly)->Unit(benchmark::kMillisecond);

void BM_ParseNonSorter(benchmark::State& state) {
  size_t objects = 0;
  Bytes bytes = Stream(&objects);
  Env();
  uint32_t read = 0;
  for (auto _ : state) {
    FILE* f = fmemopen(bytes.data(), bytes.size(), "r");
    ref<ApgFileFrameIter> source = Source(f);
    ref<ApgNonSorter> sorter = new (Env().pool) ApgNonSorter(source.get());
    ref<ApgReader> reader = new (Env().pool) ApgReader(nullptr, source.get(), sorter.get());
    reader->Run();
    read = reader->ObjectCount();
    // Released in the reverse order of construction: the reader was given the sorter and the
    // source, the sorter was given the source, and the source reads from f, which is closed last.
    reader = nullptr;
    sorter = nullptr;
    source = nullptr;
    fclose(f);
  }
  // A parse that drops objects would look faster than it is, so a count that differs from the
  // stream's turns the result into an error. The count compared is the last iteration's.
  if (read != objects) state.SkipWithError("objects lost");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  // kIsRate divides the total by the benchmark's time: 10 iterations of 17,000 objects in 2
  // seconds would show as 85,000 a second.
  state.counters["objects/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * objects), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseNonSorter)->Unit(benchmark::kMillisecond);

// The slice benchmark's guide (500 channels, 14 days: 10,000 programs, 7,000
// schedules of 24 events) as a stream, parsed by the object classes with
// nothing stored.
void BM_ParseGeneratedGuide(benchmark::State& state) {
  static size_t objects = 0;
  static const Bytes bytes = guideenc::GenerateGuide(500, 14, 1000000000, 18, &objects);
  Env();
  ApgRegisterGuideObjectClasses();
  uint32_t read = 0;
  for (auto _ : state) {
    std::vector<uint8_t> copy = bytes;
    FILE* f = fmemopen(copy.data(), copy.size(), "r");
    ref<ApgFileFrameIter> source = new (Env().pool) ApgFileFrameIter(f);
    source->AddFilter(0x100, 1, 0xFF);
    for (uint32_t t = kApgTypeFirst; t <= kApgTypeLast; t++) source->AddInterestedType(t);
    source->AddInterestedType(kType);
    ref<ApgNonSorter> sorter = new (Env().pool) ApgNonSorter(source.get());
    ref<ApgReader> reader = new (Env().pool) ApgReader(nullptr, source.get(), sorter.get());
    reader->Run();
    read = reader->ObjectCount();
    reader = nullptr;
    sorter = nullptr;
    source = nullptr;
    fclose(f);
  }
  // Setup registers Create just once, so it is put back here in place of whatever the guide
  // registration left under kType. BM_ParseNonSorter needs it if it runs after this.
  ApgRegisterObjectClass(kType, Create);
  if (read != objects) state.SkipWithError("objects lost");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["objects/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * objects), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseGeneratedGuide)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
