// Bus messages from outside into the unmarshaller and the printer, with the
// marshaller's test types. Every stream that unmarshals must marshal again
// to a stream that unmarshals to the same bytes, and nothing may leak.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "events/tests/tvmarshal_testtypes.h"
#include "testing/fuzz/kelufuzz.h"

using namespace tvtest;

namespace {

// Shared by all inputs; its count of live blocks is the leak check.
Heap heapG;
FILE* sinkG = nullptr;

// Aborting is what makes the fuzzer record the input as a failure.
void Require(bool ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "marshal_fuzz: %s\n", what);
  abort();
}

std::vector<uint8_t> Marshalled(uint32_t id, const void* value) {
  uint8_t* bytes;
  uint32_t length;
  Require(TvMarshal(&heapG.callouts, id, value, &bytes, &length) == kZelOk, "seed does not marshal");
  std::vector<uint8_t> out(bytes, bytes + length);
  // The bytes are copied out first, because the marshalled block belongs to the caller and has to
  // go back to the heap it came from.
  Heap::Free(bytes, &heapG);
  return out;
}

}  // namespace

void KeluFuzzSetUp() { sinkG = fopen("/dev/null", "w"); }

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  std::vector<kelufuzz::Seed> seeds = {{"all", kAllImage}};
  int n = 0;
  for (TvBusStruct& def : kDefs) seeds.push_back({"def" + std::to_string(n++), Marshalled(kTvBusStructId, &def)});
  uint8_t raw[64];
  // The product is cut to a byte: i = 7 gives 259, stored as 3.
  for (int i = 0; i < 64; ++i) raw[i] = uint8_t(i * 37);
  Bytes bytes{{64, raw}};
  seeds.push_back({"bytes", Marshalled(kBytesId, &bytes)});
  List nodes[5];
  // A chain of five nodes; node 4 has the null link that ends it.
  for (int i = 0; i < 5; ++i) nodes[i] = {i, i < 4 ? &nodes[i + 1] : nullptr};
  seeds.push_back({"list", Marshalled(kListId, &nodes[0])});
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The limit of 65536 bytes also keeps the casts of size to 32 bits exact.
  if (size > 1u << 16) return 0;
  long live = heapG.live;
  // AddressSanitizer guards the copy's end.
  const std::vector<uint8_t> copy(data, data + size);
  struct { const uint8_t* d; uint32_t n; const uint8_t* data() const { return d; } uint32_t size() const { return n; } } in{copy.data(), uint32_t(size)};
  void* out = nullptr;
  // A stream can unmarshal to a null value; there is then nothing to marshal again or to free.
  if (TvUnmarshal(&heapG.callouts, in.data(), in.size(), &out) == kZelOk && out) {
    uint32_t id = TvStreamTypeId(in.data(), in.size());
    uint8_t* first;
    uint32_t firstLength;
    Require(TvMarshal(&heapG.callouts, id, out, &first, &firstLength) == kZelOk, "no re-marshal");
    std::vector<uint8_t> again(first, first + firstLength);
    // The input is appended behind the new stream, so the second unmarshal has to succeed with
    // unrelated bytes after the stream's end.
    again.insert(again.end(), in.data(), in.data() + in.size());
    void* back = nullptr;
    Require(TvUnmarshal(&heapG.callouts, again.data(), uint32_t(again.size()), &back) == kZelOk,
            "re-marshalled stream does not unmarshal");
    if (back) {
      uint8_t* second;
      uint32_t secondLength;
      Require(TvMarshal(&heapG.callouts, id, back, &second, &secondLength) == kZelOk, "no second marshal");
      // The two marshalled streams are compared with each other, not with the input. The appended
      // bytes are in neither.
      Require(std::vector<uint8_t>(first, first + firstLength) == std::vector<uint8_t>(second, second + secondLength),
              "marshalling is not a fixpoint");
      Heap::Free(second, &heapG);
      Heap::Free(back, &heapG);
    }
    Heap::Free(first, &heapG);
    Heap::Free(out, &heapG);
  }
  // The printer gets every input, including those the unmarshaller refused.
  TvPrintMessage(&heapG.callouts, in.data(), in.size(), sinkG);
  // Checked on the refused inputs too, so an unmarshal that fails halfway must have released what
  // it allocated.
  Require(heapG.live == live, "blocks left behind");
  return 0;
}
