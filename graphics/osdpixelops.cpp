/*
 * Reads, writes, fills, copies, converts and blends pixels in six formats through plain functions
 * held in tables. A caller asks a lookup function at the end for a pointer, by format or by mode
 * and format pair, and then calls it for its pixels, rows or spans. Null means there is no such
 * operation, so the caller must test for it. The functions check no bounds; the only shared data
 * is constant, built once at start-up.
 */
#include "graphics/osdpixelops.h"

#include <cstring>

namespace osdpixel {
namespace {

// Indexed by x mod 4 and shared by Set2 and Get2, which keeps the two in step. Pixel 5 sits in
// bits 6-7 of byte 1.
constexpr int kShift2[4] = {0, 6, 4, 2};

uint32_t Load16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
void Store16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void Store32(uint8_t* p, uint32_t v) {
  Store16(p, v >> 16);
  Store16(p + 2, v);
}

void Set2(uint8_t* a, int32_t x, uint32_t v) {
  int s = kShift2[x & 3];
  *a = static_cast<uint8_t>((*a & ~(3 << s)) | (v & 3) << s);
}
void Set4(uint8_t* a, int32_t x, uint32_t v) {
  int s = (x & 1) * 4;
  *a = static_cast<uint8_t>((*a & ~(0xf << s)) | (v & 0xf) << s);
}
void Set8(uint8_t* a, int32_t, uint32_t v) { *a = static_cast<uint8_t>(v); }
void Set16(uint8_t* a, int32_t, uint32_t v) { Store16(a, v); }
void Set32(uint8_t* a, int32_t, uint32_t v) { Store32(a, v); }
uint32_t Get2(const uint8_t* a, int32_t x) { return (*a >> kShift2[x & 3]) & 3; }
uint32_t Get4(const uint8_t* a, int32_t x) { return (*a >> ((x & 1) * 4)) & 0xf; }
uint32_t Get8(const uint8_t* a, int32_t) { return *a; }
uint32_t Get16(const uint8_t* a, int32_t) { return Load16(a); }
uint32_t Get32(const uint8_t* a, int32_t) { return Load32(a); }

// Sub-byte rows: pixel x + i lies (x + i) / per - x / per bytes after addr.
template <int Bits>
void FillSmall(uint8_t* a, int32_t x, uint32_t v, int32_t count) {
  constexpr int per = 8 / Bits;
  SetFn set = Bits == 2 ? Set2 : Set4;
  uint8_t* row = a - x / per;
  int32_t i = 0;
  // Single pixels up to a byte boundary, then whole bytes, then the rest. With 2 bits, x = 3 and
  // count = 10, pixel 3 is set alone, the memset covers pixels 4-11 in bytes 1 and 2, and the last
  // loop sets pixel 12.
  for (; i < count && (x + i) % per != 0; i++) set(row + (x + i) / per, x + i, v);
  int32_t bytes = (count - i) / per;
  if (bytes > 0) {
    uint32_t mask = (1u << Bits) - 1;
    // The multiplier repeats the pixel through the byte: 2 * 0x55 = 0xaa and 9 * 0x11 = 0x99.
    memset(row + (x + i) / per, static_cast<int>((v & mask) * (Bits == 2 ? 0x55 : 0x11)), bytes);
    i += bytes * per;
  }
  for (; i < count; i++) set(row + (x + i) / per, x + i, v);
}
void Fill8(uint8_t* a, int32_t, uint32_t v, int32_t count) { memset(a, static_cast<int>(v & 0xff), count); }
void Fill16(uint8_t* a, int32_t, uint32_t v, int32_t count) {
  for (int32_t i = 0; i < count; i++) Store16(a + 2 * i, v);
}
void Fill32(uint8_t* a, int32_t, uint32_t v, int32_t count) {
  for (int32_t i = 0; i < count; i++) Store32(a + 4 * i, v);
}

template <int Bits>
void RowSmall(const uint8_t* srcRow, uint8_t* dst, int32_t sx, int32_t dx, int32_t count) {
  constexpr int per = 8 / Bits;
  SetFn set = Bits == 2 ? Set2 : Set4;
  GetFn get = Bits == 2 ? Get2 : Get4;
  uint8_t* dstRow = dst - dx / per;
  auto one = [&](int32_t i) { set(dstRow + (dx + i) / per, dx + i, get(srcRow + (sx + i) / per, sx + i)); };
  int32_t i = 0;
  // Whole bytes can move only when both sides start at the same place within a byte. With sx = 1
  // and dx = 2 the last loop does every pixel singly.
  if (sx % per == dx % per) {
    for (; i < count && (sx + i) % per != 0; i++) one(i);
    int32_t bytes = (count - i) / per;
    if (bytes > 0) memmove(dstRow + (dx + i) / per, srcRow + (sx + i) / per, bytes);
    i += bytes * per;
  }
  for (; i < count; i++) one(i);
}
template <int Bytes>
void RowWide(const uint8_t* srcRow, uint8_t* dst, int32_t sx, int32_t, int32_t count) {
  memmove(dst, srcRow + sx * Bytes, static_cast<size_t>(count) * Bytes);
}

// Widening repeats each nibble; narrowing keeps each channel's top four bits.
uint32_t Widen(uint32_t v) {
  // Times 17 turns 0xf into 0xff, so both ends of the range stay exact: 0xf80a becomes 0xff8800aa.
  uint32_t out = 0;
  for (int n = 0; n < 4; n++) out |= ((v >> (4 * n)) & 0xf) * 17 << (8 * n);
  return out;
}
uint32_t Narrow(uint32_t c) {
  // The low four bits are dropped without rounding: 0xff8f00aa gives 0xf80a.
  uint32_t out = 0;
  for (int n = 0; n < 4; n++) out |= ((c >> (8 * n + 4)) & 0xf) << (4 * n);
  return out;
}
// Mixes each colour by the source alpha a, the colours not being premultiplied; the destination's
// alpha enters only the alpha result. Adding 255 before the shift makes the ends exact: a = 255
// gives s and a = 0 gives d. With a = 128, s = 200 and d = 100 the sum is 38555, and the shift
// gives 150.
uint32_t SourceOver(uint32_t s, uint32_t d) {
  uint32_t a = s >> 24, da = d >> 24;
  uint32_t out = ((a + da - (a * da + 255) / 256) & 0xff) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t c = (((s >> shift) & 0xff) * a + ((d >> shift) & 0xff) * (255 - a) + 255) >> 8;
    out |= (c & 0xff) << shift;
  }
  return out;
}

// Keyed is a template argument, so the plain copy carries no key test. The key is cut to the
// format's width first: here a key of 6 matches pixel value 2.
template <bool Keyed>
void Copy2(const uint8_t* s, uint8_t* d, int32_t sx, int32_t dx, uint32_t key) {
  uint32_t v = Get2(s, sx);
  if (!Keyed || v != (key & 3)) Set2(d, dx, v);
}
template <bool Keyed>
void Copy4(const uint8_t* s, uint8_t* d, int32_t sx, int32_t dx, uint32_t key) {
  uint32_t v = Get4(s, sx);
  if (!Keyed || v != (key & 0xf)) Set4(d, dx, v);
}
template <bool Keyed>
void Copy8(const uint8_t* s, uint8_t* d, int32_t, int32_t, uint32_t key) {
  if (!Keyed || *s != (key & 0xff)) *d = *s;
}
template <bool Keyed>
void Copy16(const uint8_t* s, uint8_t* d, int32_t, int32_t, uint32_t key) {
  uint32_t v = Load16(s);
  if (!Keyed || v != (key & 0xffff)) Store16(d, v);
}
// The key is a pixel in the source format, so it is compared before widening.
template <bool Keyed>
void Widen45(const uint8_t* s, uint8_t* d, int32_t, int32_t, uint32_t key) {
  uint32_t v = Load16(s);
  if (!Keyed || v != (key & 0xffff)) Store32(d, Widen(v));
}
template <bool Keyed>
void Narrow54(const uint8_t* s, uint8_t* d, int32_t, int32_t, uint32_t key) {
  uint32_t v = Load32(s);
  if (!Keyed || v != key) Store16(d, Narrow(v));
}
template <bool Keyed>
void Copy32(const uint8_t* s, uint8_t* d, int32_t, int32_t, uint32_t key) {
  uint32_t v = Load32(s);
  if (!Keyed || v != key) Store32(d, v);
}
template <bool Keyed>
void Over32(const uint8_t* s, uint8_t* d, int32_t, int32_t, uint32_t key) {
  uint32_t v = Load32(s);
  if (!Keyed || v != key) Store32(d, SourceOver(v, Load32(d)));
}

struct Tables {
  // Indexed by mode, source format and destination format. Entries the constructor does not set
  // stay null.
  PixelFn pixel[4][kFormats][kFormats] = {};
  RowFn row[kFormats] = {};
  Tables() {
    for (int keyed = 0; keyed < 2; keyed++) {
      PixelFn c16 = keyed ? Copy16<true> : Copy16<false>;
      PixelFn w45 = keyed ? Widen45<true> : Widen45<false>;
      PixelFn n54 = keyed ? Narrow54<true> : Narrow54<false>;
      auto& t = pixel[keyed];  // plain or key
      t[0][0] = keyed ? Copy2<true> : Copy2<false>;
      t[1][1] = keyed ? Copy4<true> : Copy4<false>;
      t[2][2] = keyed ? Copy8<true> : Copy8<false>;
      t[3][3] = t[4][4] = c16;
      t[4][5] = w45;
      t[5][4] = n54;
      t[5][5] = keyed ? Copy32<true> : Copy32<false>;
      // Destination formats 0 to 2 have no blend entries, as Blit turns those into keying
      // beforehand. The 16-bit pairs and the conversions overwrite the destination as in the plain
      // modes; only 32 to 32 bits mixes.
      auto& b = pixel[2 + keyed];  // blend or blend and key
      b[3][3] = b[4][4] = c16;
      b[4][5] = w45;
      b[5][4] = n54;
      b[5][5] = keyed ? Over32<true> : Over32<false>;
    }
    row[0] = RowSmall<2>;
    row[1] = RowSmall<4>;
    row[2] = RowWide<1>;
    row[3] = row[4] = RowWide<2>;
    row[5] = RowWide<4>;
  }
};
// Filled during static initialisation, so a lookup from another file's static initialiser may come
// too early and get null.
const Tables kTables;

bool Valid(int32_t f) { return f >= 0 && f < kFormats; }

}  // namespace

int32_t BitsOf(int32_t format) {
  static const int32_t kBits[kFormats] = {2, 4, 8, 16, 16, 32};
  return Valid(format) ? kBits[format] : 0;
}

SetFn Setter(int32_t format) {
  static const SetFn kSet[kFormats] = {Set2, Set4, Set8, Set16, Set16, Set32};
  return Valid(format) ? kSet[format] : nullptr;
}

GetFn Getter(int32_t format) {
  static const GetFn kGet[kFormats] = {Get2, Get4, Get8, Get16, Get16, Get32};
  return Valid(format) ? kGet[format] : nullptr;
}

FillFn Filler(int32_t format) {
  static const FillFn kFill[kFormats] = {FillSmall<2>, FillSmall<4>, Fill8, Fill16, Fill16, Fill32};
  return Valid(format) ? kFill[format] : nullptr;
}

RowFn RowOp(int32_t mode, int32_t s, int32_t d) {
  if (mode != kPlain || s != d || !Valid(s)) return nullptr;
  return kTables.row[s];
}

PixelFn PixelOp(int32_t mode, int32_t s, int32_t d) {
  if (mode < 0 || mode > 3 || !Valid(s) || !Valid(d)) return nullptr;
  return kTables.pixel[mode][s][d];
}

}  // namespace osdpixel
