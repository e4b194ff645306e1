// Marshalling throughput: a small bus message (a few texts and a sequence of
// ten structures) both ways, and a 64 KB octet sequence both ways against a
// memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "events/tvmarshal.h"

namespace {

// Each bus benchmark gives TvMarshal or TvUnmarshal a structure id and the shared callouts; the
// layout is found through Lookup in kDefs, and results are released with free because Alloc uses
// malloc. The marshal benchmarks encode one prepared value on each pass, and the unmarshal ones
// encode it once and then decode the same bytes repeatedly. The memcpy benchmarks give the 64 KB
// figures a scale, once with an allocation per pass and once without. Releasing a pass's result is
// part of its timed work.
constexpr uint32_t kItemId = 0x30001;
constexpr uint32_t kSmallId = 0x30002;
constexpr uint32_t kBlobId = 0x30003;

struct Item {
  uint32_t a;
  uint16_t b;
  uint8_t c;
  uint32_t d;
};
struct Small {
  const char* name;
  const char* title;
  uint32_t id;
  TvBusSequence<Item> items;
};
struct Blob {
  TvBusSequence<uint8_t> data;
};

// The member tables below repeat the length of each array, 3 for dItems and 2 for dOctets, so an
// array and its count must change together.
uint32_t dLong[] = {3}, dShort[] = {1}, dOctet[] = {12}, dBool[] = {13}, dString[] = {7},
         dItems[] = {8, 10, kItemId}, dOctets[] = {8, 12};
// Members must follow the field order of struct Item. The field d is a uint32_t described by
// dBool, and MakeSmall gives it only 0 or 1.
TvBusStructMember mItem[] = {{"a", {1, dLong}}, {"b", {1, dShort}}, {"c", {1, dOctet}}, {"d", {1, dBool}}};
TvBusStructMember mSmall[] = {
    {"name", {1, dString}}, {"title", {1, dString}}, {"id", {1, dLong}}, {"items", {3, dItems}}};
TvBusStructMember mBlob[] = {{"data", {2, dOctets}}};
TvBusStruct kDefs[] = {
    {kItemId, "Item", 1, {4, mItem}},
    {kSmallId, "Small", 2, {4, mSmall}},
    {kBlobId, "Blob", 3, {1, mBlob}},
};

void* Alloc(size_t size, void*) { return malloc(size); }
void Free(void* p, void*) { free(p); }
// An unknown id returns null and leaves *kind untouched. Item needs its own entry in kDefs because
// dItems refers to it by id.
void* Lookup(void*, uint32_t id, uint32_t* kind) {
  for (TvBusStruct& d : kDefs) {
    if (d.id == id) {
      *kind = kTvKindStruct;
      return &d;
    }
  }
  return nullptr;
}
const TvMarshalCallouts kCallouts = {nullptr, &Alloc, &Free, &Lookup};

// At file scope because the Small that MakeSmall returns only points here. Each call writes the
// same values again; item 3, for example, is {3000, 3, 3, 1}.
Item gItems[10];
Small MakeSmall() {
  for (uint32_t i = 0; i < 10; ++i) gItems[i] = {i * 1000, uint16_t(i), uint8_t(i), i & 1};
  return Small{"recording-service", "An evening programme", 42, {10, gItems}};
}

void BM_MarshalSmall(benchmark::State& state) {
  Small value = MakeSmall();
  // Kept outside the loop so that the last pass's length can set the byte count; the value doesn't
  // change, so each pass yields the same length.
  uint32_t length = 0;
  for (auto _ : state) {
    uint8_t* bytes;
    TvMarshal(&kCallouts, kSmallId, &value, &bytes, &length);
    benchmark::DoNotOptimize(bytes);
    free(bytes);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * length);
}
BENCHMARK(BM_MarshalSmall);

void BM_UnmarshalSmall(benchmark::State& state) {
  Small value = MakeSmall();
  uint8_t* bytes;
  uint32_t length;
  TvMarshal(&kCallouts, kSmallId, &value, &bytes, &length);
  for (auto _ : state) {
    void* out;
    TvUnmarshal(&kCallouts, bytes, length, &out);
    benchmark::DoNotOptimize(out);
    free(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * length);
  free(bytes);
}
BENCHMARK(BM_UnmarshalSmall);

constexpr uint32_t kBlobSize = 64 * 1024;

void BM_MarshalOctets64K(benchmark::State& state) {
  std::vector<uint8_t> data(kBlobSize, 0x5a);
  // The blob borrows the vector's buffer, so data must outlive it.
  Blob value{{kBlobSize, data.data()}};
  for (auto _ : state) {
    uint8_t* bytes;
    uint32_t length;
    TvMarshal(&kCallouts, kBlobId, &value, &bytes, &length);
    benchmark::DoNotOptimize(bytes);
    free(bytes);
  }
  // Counts only the 65536 payload bytes, not the encoded length as the small benchmarks do, so the
  // rate compares directly with the memcpy ones.
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlobSize);
}
BENCHMARK(BM_MarshalOctets64K);

void BM_UnmarshalOctets64K(benchmark::State& state) {
  std::vector<uint8_t> data(kBlobSize, 0x5a);
  Blob value{{kBlobSize, data.data()}};
  uint8_t* bytes;
  uint32_t length;
  TvMarshal(&kCallouts, kBlobId, &value, &bytes, &length);
  for (auto _ : state) {
    void* out;
    TvUnmarshal(&kCallouts, bytes, length, &out);
    benchmark::DoNotOptimize(out);
    free(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlobSize);
  free(bytes);
}
BENCHMARK(BM_UnmarshalOctets64K);

// The floor: one allocation and one copy of the same bytes, to where the
// stream holds them (after the 12-byte header and the count). The offset
// matters on this host: a copy between equal page offsets is far slower.
constexpr size_t kStreamOffset = 16;

void BM_MemcpyOctets64K(benchmark::State& state) {
  std::vector<uint8_t> data(kBlobSize, 0x5a);
  for (auto _ : state) {
    // The extra 16 bytes make room for the shifted copy, 65552 in all.
    auto* copy = static_cast<uint8_t*>(malloc(kBlobSize + kStreamOffset));
    memcpy(copy + kStreamOffset, data.data(), kBlobSize);
    benchmark::DoNotOptimize(copy);
    free(copy);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlobSize);
}
BENCHMARK(BM_MemcpyOctets64K);

// The copy alone, into a buffer kept across iterations.
void BM_MemcpyOctets64KNoAlloc(benchmark::State& state) {
  // Constructing copy fills it with zeros, so its pages have already been touched and first-touch
  // page faults stay out of the timing.
  std::vector<uint8_t> data(kBlobSize, 0x5a), copy(kBlobSize + kStreamOffset);
  for (auto _ : state) {
    memcpy(copy.data() + kStreamOffset, data.data(), kBlobSize);
    benchmark::DoNotOptimize(copy.data());
    // Nothing reads the buffer, so the compiler could otherwise drop the memcpy. DoNotOptimize
    // exposes the pointer, and this makes the writes behind it count as observed.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlobSize);
}
BENCHMARK(BM_MemcpyOctets64KNoAlloc);

}  // namespace

BENCHMARK_MAIN();
