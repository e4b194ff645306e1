#pragma once
// The per-format pixel operations behind OsdPixmap, in tables indexed by
// format so that the inner loops never test a format. Pixel x of a row lies
// at byte (x × bits) / 8; the 2- and 4-bit operations take x for the place
// within that byte. Wide pixels are big-endian.
#include <cstdint>

namespace osdpixel {

// Stores the value's low bits at the pixel whose byte is addr.
using SetFn = void (*)(uint8_t* addr, int32_t x, uint32_t value);
using GetFn = uint32_t (*)(const uint8_t* addr, int32_t x);
// count pixels from x; addr is the byte of pixel x.
using FillFn = void (*)(uint8_t* addr, int32_t x, uint32_t value, int32_t count);
// count pixels from source x of srcRow (the row's first byte) to the
// destination pixel dx whose byte is dst.
using RowFn = void (*)(const uint8_t* srcRow, uint8_t* dst, int32_t sx, int32_t dx, int32_t count);
// One pixel: src and dst are the pixels' bytes.
using PixelFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t sx, int32_t dx, uint32_t key);

enum Mode : int32_t { kPlain = 0, kKey = 1, kBlend = 2, kBlendKey = 3 };

constexpr int32_t kFormats = 6;
int32_t BitsOf(int32_t format);
SetFn Setter(int32_t format);
GetFn Getter(int32_t format);
FillFn Filler(int32_t format);
// Null where the pair has no operation of that kind.
RowFn RowOp(int32_t mode, int32_t sourceFormat, int32_t destinationFormat);
PixelFn PixelOp(int32_t mode, int32_t sourceFormat, int32_t destinationFormat);

}  // namespace osdpixel
