// A fixed number of random and mutated streams into the unmarshaller, the
// header parser and the printer. Inputs sit flush against a guard page, so
// any read past a stream faults; every success must re-marshal to a stream
// that unmarshals again, and nothing may leak.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "events/tests/tvmarshal_testtypes.h"
#include "events/tvmarshal.h"

using namespace tvtest;

namespace {

constexpr int kIterations = 200000;

std::vector<uint8_t> Marshalled(Heap& heap, uint32_t id, const void* value) {
  uint8_t* bytes;
  uint32_t length;
  EXPECT_EQ(TvMarshal(&heap.callouts, id, value, &bytes, &length), kZelOk);
  std::vector<uint8_t> out(bytes, bytes + length);
  Heap::Free(bytes, &heap);
  return out;
}

std::vector<std::vector<uint8_t>> Seeds(Heap& heap) {
  std::vector<std::vector<uint8_t>> seeds = {kAllImage};
  for (TvBusStruct& def : kDefs) seeds.push_back(Marshalled(heap, kTvBusStructId, &def));
  uint8_t raw[64];
  for (int i = 0; i < 64; ++i) raw[i] = uint8_t(i * 37);
  Bytes bytes{{64, raw}};
  seeds.push_back(Marshalled(heap, kBytesId, &bytes));
  List nodes[5];
  for (int i = 0; i < 5; ++i) nodes[i] = {i, i < 4 ? &nodes[i + 1] : nullptr};
  seeds.push_back(Marshalled(heap, kListId, &nodes[0]));
  return seeds;
}

class Mutator {
 public:
  explicit Mutator(uint32_t seed) : rng_(seed) {}
  uint32_t Below(uint32_t n) { return n ? uint32_t(rng_() % n) : 0; }

  std::vector<uint8_t> Mutate(std::vector<uint8_t> s, const std::vector<std::vector<uint8_t>>& seeds) {
    static const uint32_t kWords[] = {0, 1, 2, 0x7f, 0x80, 0xff, 0xffff, 0x7fffffff, 0x80000000, 0xffffffff};
    int rounds = 1 + int(Below(4));
    for (int k = 0; k < rounds; ++k) {
      uint32_t at = Below(uint32_t(s.size()) + 1);
      switch (Below(7)) {
        case 0:  // bit flip
          if (!s.empty()) s[Below(uint32_t(s.size()))] ^= uint8_t(1u << Below(8));
          break;
        case 1:  // random byte
          if (!s.empty()) s[Below(uint32_t(s.size()))] = uint8_t(rng_());
          break;
        case 2:  // a count or length that tempts the reader
          if (s.size() >= 4) {
            uint32_t w = Below(3) ? kWords[Below(10)] : uint32_t(s.size() - at + Below(3) - 1);
            uint32_t pos = Below(uint32_t(s.size()) - 3);
            for (int i = 0; i < 4; ++i) s[pos + i] = uint8_t(w >> (24 - 8 * i));
          }
          break;
        case 3:  // truncate
          s.resize(Below(uint32_t(s.size()) + 1));
          break;
        case 4:  // insert random bytes
          for (uint32_t n = 1 + Below(8); n; --n) s.insert(s.begin() + std::min<size_t>(at, s.size()), uint8_t(rng_()));
          break;
        case 5:  // splice another seed's tail
        {
          const auto& other = seeds[Below(uint32_t(seeds.size()))];
          uint32_t from = Below(uint32_t(other.size()));
          s.resize(std::min<size_t>(at, s.size()));
          s.insert(s.end(), other.begin() + from, other.end());
          break;
        }
        case 6:  // delete a run
          if (at < s.size()) s.erase(s.begin() + at, s.begin() + std::min<size_t>(s.size(), at + 1 + Below(8)));
          break;
      }
    }
    return s;
  }

  // A valid header for a known type and random members.
  std::vector<uint8_t> Random(Heap& heap) {
    const TvBusStruct& def = kDefs[Below(sizeof(kDefs) / sizeof(kDefs[0]))];
    (void)heap;
    std::vector<uint8_t> s;
    for (uint32_t w : {kTvStreamMagic, def.id, def.checksum}) {
      for (int i = 3; i >= 0; --i) s.push_back(uint8_t(w >> (8 * i)));
    }
    for (uint32_t n = Below(48); n; --n) s.push_back(Below(3) ? uint8_t(Below(4)) : uint8_t(rng_()));
    return s;
  }

 private:
  std::mt19937 rng_;
};

// Unmarshals; on success re-marshals, unmarshals that and checks that the
// second marshalling is a fixpoint. Returns the status of the first step.
ZelStatus CheckUnmarshal(Heap& heap, const GuardedBytes& in, bool raw, uint32_t typeId) {
  void* out = reinterpret_cast<void*>(1);
  ZelStatus st = raw ? TvUnmarshalRaw(&heap.callouts, typeId, in.data(), in.size(), &out)
                     : TvUnmarshal(&heap.callouts, in.data(), in.size(), &out);
  if (st != kZelOk) {
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(st == errTvMalformed || st == errTvNoDefinition) << std::hex << st;
    return st;
  }
  if (!out) return st;  // a structure without members
  uint32_t id = raw ? typeId : TvStreamTypeId(in.data(), in.size());
  uint8_t* first;
  uint32_t firstLength;
  EXPECT_EQ(TvMarshal(&heap.callouts, id, out, &first, &firstLength), kZelOk);
  // The input's own bytes after the stream: a count of empty elements may
  // lean on bytes the structure never reads.
  std::vector<uint8_t> again(first, first + firstLength);
  again.insert(again.end(), in.data(), in.data() + in.size());
  void* back;
  EXPECT_EQ(TvUnmarshal(&heap.callouts, again.data(), uint32_t(again.size()), &back), kZelOk);
  if (back) {
    uint8_t* second;
    uint32_t secondLength;
    EXPECT_EQ(TvMarshal(&heap.callouts, id, back, &second, &secondLength), kZelOk);
    EXPECT_EQ(std::vector<uint8_t>(first, first + firstLength), std::vector<uint8_t>(second, second + secondLength));
    Heap::Free(second, &heap);
    Heap::Free(back, &heap);
  }
  Heap::Free(first, &heap);
  Heap::Free(out, &heap);
  return st;
}

ZelStatus CheckPrint(Heap& heap, const GuardedBytes& in) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  ZelStatus st = TvPrintMessage(&heap.callouts, in.data(), in.size(), out);
  fclose(out);
  free(text);
  EXPECT_TRUE(st == kZelOk || st == errTvMalformed || st == errTvNoDefinition) << std::hex << st;
  return st;
}

}  // namespace

TEST(TvMarshalFuzz, MutatedAndRandomStreams) {
  Heap heap;
  auto seeds = Seeds(heap);
  GuardArena arena(1 << 16), rawArena(1 << 16);
  Mutator m(20261226);
  int accepted = 0, printed = 0;
  for (int i = 0; i < kIterations; ++i) {
    std::vector<uint8_t> input = (i % 4 == 3) ? m.Random(heap) : m.Mutate(seeds[m.Below(uint32_t(seeds.size()))], seeds);
    GuardedBytes stream(arena, input);
    if (CheckUnmarshal(heap, stream, false, 0) == kZelOk) accepted++;
    if (CheckPrint(heap, stream) == kZelOk) printed++;
    TvStreamTypeId(stream.data(), stream.size());
    if (input.size() >= 12) {
      GuardedBytes raw(rawArena, std::vector<uint8_t>(input.begin() + 12, input.end()));
      CheckUnmarshal(heap, raw, true, kDefs[m.Below(sizeof(kDefs) / sizeof(kDefs[0]))].id);
    }
    if (HasFailure()) break;
  }
  EXPECT_EQ(heap.live, 0);
  // The driver reaches the decoders' success paths, not only their refusals.
  EXPECT_GT(accepted, kIterations / 50);
  EXPECT_GT(printed, kIterations / 50);
}

// Mutated type files: a definition read from a damaged file drives the
// marshaller afterwards, so descriptors that end early, dangle or nest
// without end must come out as statuses.
TEST(TvMarshalFuzz, MutatedDefinitions) {
  Heap heap;
  auto seeds = Seeds(heap);
  std::vector<std::vector<uint8_t>> defs;
  for (TvBusStruct& def : kDefs) defs.push_back(Marshalled(heap, kTvBusStructId, &def));
  GuardArena arena(1 << 16), messageArena(1 << 16);
  Mutator m(4242);
  int used = 0;
  for (int i = 0; i < kIterations / 4; ++i) {
    std::vector<uint8_t> file = m.Mutate(defs[m.Below(uint32_t(defs.size()))], defs);
    GuardedBytes stream(arena, file);
    void* out = nullptr;
    if (TvUnmarshal(&heap.callouts, stream.data(), stream.size(), &out) != kZelOk || !out) continue;
    if (TvStreamTypeId(stream.data(), stream.size()) != kTvBusStructId) {
      Heap::Free(out, &heap);
      continue;
    }
    heap.extra = static_cast<TvBusStruct*>(out);
    uint32_t size, align;
    uint32_t desc[] = {kTvTypeStruct, heap.extra->id};
    TvTypeSize(desc, 2, &heap.callouts, &size, &align);
    for (int k = 0; k < 8; ++k) {
      std::vector<uint8_t> s;
      for (uint32_t w : {kTvStreamMagic, heap.extra->id, heap.extra->checksum}) {
        for (int b = 3; b >= 0; --b) s.push_back(uint8_t(w >> (8 * b)));
      }
      const auto& body = seeds[m.Below(uint32_t(seeds.size()))];
      s.insert(s.end(), body.begin() + std::min<size_t>(12, body.size()), body.end());
      GuardedBytes message(messageArena, m.Mutate(s, seeds));
      CheckUnmarshal(heap, message, false, 0);
      CheckPrint(heap, message);
    }
    heap.extra = nullptr;
    Heap::Free(out, &heap);
    used++;
    if (HasFailure()) break;
  }
  EXPECT_EQ(heap.live, 0);
  EXPECT_GT(used, 0);
}
