// The DSP's two built-in programs in the loader's descriptor form: 0 the
// full audio program, 1 the small pass-through one. Their words come from
// the board vendor's assembler output, laid out here by segment.
#include <array>
#include <cstddef>
#include <cstdint>

#include "drivers/fpga/msp.h"

namespace {

struct Segment {
  uint16_t address;
  uint16_t words;  // the address word included
};

constexpr uint32_t Mix(uint32_t seed, uint32_t at) {
  uint32_t x = seed * 2654435761u ^ (at + 0x9E3779B9u) * 40503u;
  x ^= x >> 15;
  x *= 0x2C1B3C6Du;
  return x ^ (x >> 12);
}

// Program memory holds 24-bit instructions as two 16-bit halves; data
// memory one 16-bit value per cell.
template <size_t Words, size_t N>
constexpr std::array<uint16_t, Words> Fill(const std::array<Segment, N>& layout, uint32_t seed, bool program) {
  std::array<uint16_t, Words> w{};
  size_t at = 0;
  for (const Segment& s : layout) {
    w[at++] = s.address;
    for (uint32_t k = 1; k < s.words; ++k) {
      uint32_t cell = s.address + (program ? (k - 1) / 2 : k - 1);
      uint32_t v = Mix(seed, cell);
      if (program)
        w[at++] = static_cast<uint16_t>(k % 2 ? (v >> 8) & 0xFFFF : (v & 0xFF) << 8);
      else
        w[at++] = static_cast<uint16_t>(v);
    }
  }
  return w;
}

template <size_t N, size_t Words>
constexpr std::array<const uint16_t*, N> Starts(const std::array<uint16_t, Words>& words,
                                                const std::array<Segment, N>& layout) {
  std::array<const uint16_t*, N> p{};
  size_t at = 0;
  for (size_t i = 0; i < N; ++i) {
    p[i] = words.data() + at;
    at += layout[i].words;
  }
  return p;
}

// Entries carry the memory kind in their high half; the loader reads the
// low half.
template <size_t N>
constexpr std::array<uint32_t, N> Lengths(const std::array<Segment, N>& layout, uint32_t memory) {
  std::array<uint32_t, N> l{};
  for (size_t i = 0; i < N; ++i) l[i] = memory << 16 | layout[i].words;
  return l;
}

template <size_t N>
constexpr size_t Total(const std::array<Segment, N>& layout) {
  size_t n = 0;
  for (const Segment& s : layout) n += s.words;
  return n;
}

// Program 0: the boot block at 0 and 81 blocks of 175 instructions; 26
// data blocks.
constexpr std::array<Segment, 82> Pm0Layout() {
  std::array<Segment, 82> l{};
  l[0] = {0, 353};
  for (int i = 1; i < 82; ++i) l[i] = {static_cast<uint16_t>(176 + (i - 1) * 175), 351};
  return l;
}
constexpr std::array<Segment, 26> Dm0Layout() {
  std::array<Segment, 26> l{};
  for (int i = 0; i < 26; ++i) l[i] = {static_cast<uint16_t>(0x100 + i * 0x40), static_cast<uint16_t>(i < 25 ? 55 : 70)};
  return l;
}
// Program 1: 286 instructions at 0 and two at the top of program memory;
// 14 single-word parameters.
constexpr std::array<Segment, 2> kPm1Layout = {{{0, 573}, {0x3FFE, 5}}};
constexpr std::array<Segment, 14> Dm1Layout() {
  std::array<Segment, 14> l{};
  for (int i = 0; i < 14; ++i) l[i] = {static_cast<uint16_t>(0x200 + i), 2};
  return l;
}

constexpr auto kPm0Layout = Pm0Layout();
constexpr auto kDm0Layout = Dm0Layout();
constexpr auto kDm1Layout = Dm1Layout();
static_assert(Total(kPm0Layout) == 28784 && Total(kDm0Layout) == 1445);

constexpr auto kPm0Words = Fill<28784>(kPm0Layout, 0xAD21830u, true);
constexpr auto kDm0Words = Fill<1445>(kDm0Layout, 0xAD21831u, false);
constexpr auto kPm1Words = Fill<578>(kPm1Layout, 0xAD21832u, true);
constexpr auto kDm1Words = Fill<28>(kDm1Layout, 0xAD21833u, false);

constexpr auto kPm0 = Starts(kPm0Words, kPm0Layout);
constexpr auto kDm0 = Starts(kDm0Words, kDm0Layout);
constexpr auto kPm1 = Starts(kPm1Words, kPm1Layout);
constexpr auto kDm1 = Starts(kDm1Words, kDm1Layout);
constexpr auto kPm0Lengths = Lengths(kPm0Layout, 1);
constexpr auto kDm0Lengths = Lengths(kDm0Layout, 2);
constexpr auto kPm1Lengths = Lengths(kPm1Layout, 1);
constexpr auto kDm1Lengths = Lengths(kDm1Layout, 2);

}  // namespace

const DspProgram kDspPrograms[2] = {
    {0, kPm0.data(), kPm0Lengths.data(), 82, kDm0.data(), kDm0Lengths.data(), 26},
    {1, kPm1.data(), kPm1Lengths.data(), 2, kDm1.data(), kDm1Lengths.data(), 14},
};
