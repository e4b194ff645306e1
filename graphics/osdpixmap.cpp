/*
 * Draws single pixels, spans, lines, rectangles and copied rows into a block of pixels, and can
 * set a copy aside and put it back. The colour map's format picks the function from the osdpixel
 * tables, while nBitsM and nStrideM, set when the pixmap is built, locate the bytes, so the two
 * must agree. Derived constructors supply the pixels and derived destructors release them; the
 * base releases only the saved copy. Coordinates are not checked.
 */
#include "graphics/osdpixmap.h"

#include <cstring>

#include "graphics/osd.h"
#include "graphics/osdcolormap.h"
#include "graphics/osdpixelops.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"

OsdPixmap::OsdPixmap(const Rect& rect, OsdColorMap* colorMap, int32_t word1, int32_t word2)
    : ZelCore(kOwnerOsd),
      rectM(rect),
      nWord1M(word1),
      nBitsM(osdpixel::BitsOf(colorMap ? colorMap->GetFormat() : -1)),
      nWord2M(word2),
      pPixelsM(nullptr),
      pSavedM(nullptr),
      nStrideM(0),
      nBufferSizeM(0),
      colorMapM(colorMap) {}

OsdPixmap::~OsdPixmap() {
  if (pSavedM) Pool()->ReturnChunk(pSavedM);
}

void OsdPixmap::SetColorMap(OsdColorMap* colorMap) {
  if (!colorMap) ZelAssertionFailure("", "", 462, "SetColorMap");
  // nBitsM is not worked out again, so the new map needs the same bits per pixel as the old one.
  colorMapM = colorMap;
}

int32_t OsdPixmap::GetFormat() const { return colorMapM ? colorMapM->GetFormat() : -1; }

uint8_t* OsdPixmap::PixelAddress(int32_t x, int32_t y) const {
  // The division drops the place within the byte: at 2 bits x = 5 gives byte 1. That is why
  // callers hand x on to the pixel function as well.
  return pPixelsM + static_cast<ptrdiff_t>(y) * nStrideM + (static_cast<ptrdiff_t>(x) * nBitsM) / 8;
}

void OsdPixmap::SetPixel(int32_t x, int32_t y, uint32_t value) {
  if (osdpixel::SetFn set = osdpixel::Setter(GetFormat())) set(PixelAddress(x, y), x, value);
}

void OsdPixmap::SetPixelKeyed(int32_t x, int32_t y, uint32_t value, uint32_t key) {
  // Compares all 32 bits, before SetPixel cuts the value to the format's width.
  if (value != key) SetPixel(x, y, value);
}

uint32_t OsdPixmap::GetPixel(int32_t x, int32_t y) const {
  osdpixel::GetFn get = osdpixel::Getter(GetFormat());
  return get ? get(PixelAddress(x, y), x) : 0;
}

void OsdPixmap::FillSpan(int32_t y, int32_t x, int32_t count, uint32_t value) {
  // A negative count would reach memset as a huge size.
  if (count <= 0) return;
  if (osdpixel::FillFn fill = osdpixel::Filler(GetFormat())) fill(PixelAddress(x, y), x, value, count);
}

void OsdPixmap::FillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t value) {
  if (width <= 0) return;
  // Whole bytes a pixel: each row one memset, the format looked at once.
  if (nBitsM == 8 && GetFormat() == 2) {
    uint8_t* row = PixelAddress(x, y);
    for (int32_t i = 0; i < height; i++, row += nStrideM) memset(row, static_cast<int>(value & 0xff), width);
    return;
  }
  osdpixel::FillFn fill = osdpixel::Filler(GetFormat());
  if (!fill) return;
  for (int32_t row = y; row < y + height; row++) fill(PixelAddress(x, row), x, value, width);
}

void OsdPixmap::DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t value) {
  // sx and sy hold the direction, which leaves dx and dy non-negative, so one loop for each long
  // axis serves every slope.
  int32_t sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
  int32_t dx = (x1 - x0) * sx, dy = (y1 - y0) * sy;
  if (y0 == y1) {
    DrawHLine(x0 < x1 ? x0 : x1, y0, dx + 1, value);
    return;
  }
  if (x0 == x1) {
    for (int32_t y = y0 < y1 ? y0 : y1, end = y0 < y1 ? y1 : y0; y <= end; y++) SetPixel(x0, y, value);
    return;
  }
  int32_t x = x0, y = y0;
  if (dx > dy) {
    // The sign of error decides when y steps. From (0,0) to (4,2) it runs 0, 4, 0, 4 and gives
    // (0,0), (1,0), (2,1), (3,1), (4,2). Zero does not step, so the same line drawn from the other
    // end has (3,2) and (1,1) in place of (3,1) and (1,0).
    int32_t error = 2 * dy - dx;
    for (int32_t i = 0; i <= dx; i++) {
      SetPixel(x, y, value);
      if (error > 0) {
        y += sy;
        error += 2 * (dy - dx);
      } else {
        error += 2 * dy;
      }
      x += sx;
    }
    return;
  }
  // A true diagonal, dx = dy, lands here: error stays positive and both axes move at each pixel.
  int32_t error = 2 * dx - dy;
  for (int32_t i = 0; i <= dy; i++) {
    SetPixel(x, y, value);
    if (error > 0) {
      x += sx;
      error += 2 * (dx - dy);
    } else {
      error += 2 * dx;
    }
    y += sy;
  }
}

void OsdPixmap::CopySpan(const uint8_t* source, int32_t x, int32_t y, int32_t count) {
  if (count <= 0) return;
  if (GetFormat() == 2) {
    memcpy(PixelAddress(x, y), source, static_cast<size_t>(count));
    return;
  }
  // Each byte becomes a pixel value as it stands, with no colour conversion; the 2- and 4-bit
  // formats keep its low bits.
  for (int32_t i = 0; i < count; i++) SetPixel(x + i, y, source[i]);
}

namespace {

// An 8-bit keyed span, 16 pixels a step: a pixel's result depends on its
// source byte alone, so the last step may overlap the one before it (read
// before any is stored).
void CopyKeyed8(const uint8_t* source, uint8_t* to, int32_t count, uint8_t key) {
  typedef uint8_t Bytes __attribute__((vector_size(16)));
  auto step = [&](int32_t at) {
    Bytes in, old, keys;
    memcpy(&in, source + at, 16);
    memcpy(&old, to + at, 16);
    memset(&keys, key, 16);
    // Chosen byte by byte: where the source equals the key, the old destination byte is kept.
    return in != keys ? in : old;
  };
  if (count < 16) {
    for (int32_t i = 0; i < count; i++)
      if (source[i] != key) to[i] = source[i];
    return;
  }
  // With count = 20, last is 4: the loop stores bytes 0-15 and the tail 4-19, so bytes 4-15 get
  // the same result twice. With count = 16 the loop does not run and the tail does it all.
  const int32_t last = count - 16;
  Bytes tail = step(last);
  for (int32_t at = 0; at < last; at += 16) {
    Bytes put = step(at);
    memcpy(to + at, &put, 16);
  }
  memcpy(to + last, &tail, 16);
}

}  // namespace

void OsdPixmap::CopySpanKeyed(const uint8_t* source, int32_t x, int32_t y, int32_t count, uint32_t key) {
  if (count <= 0) return;
  if (GetFormat() == 2 && nBitsM == 8) {
    // No byte equals a key above 255: the span is copied whole.
    if (key > 0xff)
      memcpy(PixelAddress(x, y), source, static_cast<size_t>(count));
    else
      CopyKeyed8(source, PixelAddress(x, y), count, static_cast<uint8_t>(key));
    return;
  }
  for (int32_t i = 0; i < count; i++)
    if (source[i] != key) SetPixel(x + i, y, source[i]);
}

void OsdPixmap::CopySpanOffset(const uint8_t* source, int32_t x, int32_t y, int32_t count,
                               uint32_t offset) {
  // SetPixel cuts the sum to the format's width: in 8 bits, 250 + 10 is stored as 4.
  for (int32_t i = 0; i < count; i++) SetPixel(x + i, y, source[i] + offset);
}

void OsdPixmap::CopySpanOffsetKeyed(const uint8_t* source, int32_t x, int32_t y, int32_t count,
                                    uint32_t offset, uint32_t key) {
  // The key is matched against the source byte before the offset is added.
  for (int32_t i = 0; i < count; i++)
    if (source[i] != key) SetPixel(x + i, y, source[i] + offset);
}

void OsdPixmap::Blit(const uint8_t* source, int32_t stride, int32_t sourceFormat, const Rect& rect,
                     bool blend, bool keyed, uint32_t key) {
  int32_t destination = GetFormat();
  if (blend && destination >= 0 && destination <= 2) {
    // Palettes do not blend: index 0 counts as transparent instead.
    blend = false;
    // This also replaces a key the caller gave.
    keyed = true;
    key = 0;
  }
  int32_t mode = (blend ? osdpixel::kBlend : 0) + (keyed ? osdpixel::kKey : 0);
  int32_t width = rect.Width();
  if (osdpixel::RowFn row = osdpixel::RowOp(mode, sourceFormat, destination)) {
    // Source rows start at their pixel 0 and the destination at rect.left, so at 2 or 4 bits the
    // two can differ in their place within a byte.
    for (int32_t y = rect.top; y < rect.bottom; y++, source += stride)
      row(source, PixelAddress(rect.left, y), 0, rect.left, width);
    return;
  }
  osdpixel::PixelFn op = osdpixel::PixelOp(mode, sourceFormat, destination);
  if (!op) return;
  int32_t bits = osdpixel::BitsOf(sourceFormat);
  for (int32_t y = rect.top; y < rect.bottom; y++, source += stride)
    for (int32_t j = 0; j < width; j++)
      op(source + (j * bits) / 8, PixelAddress(rect.left + j, y), j, rect.left + j, key);
}

void OsdPixmap::SaveBackBuffer() {
  // Rows are saved packed, without stride padding or, in a view, the rest of the owner's row. Ten
  // pixels at 2 bits take 3 bytes here, although an OsdPixmapCS22 row of that width has 4.
  int32_t rowBytes = (nBitsM * GetWidth() + 7) / 8;
  uint32_t bytes = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(GetHeight());
  if (bytes == 0 || !pPixelsM) return;
  if (pSavedM) Pool()->ReturnChunk(pSavedM);
  pSavedM = static_cast<uint8_t*>(Pool()->GetChunk(bytes, kOwnerOsd));
  if (!pSavedM) ZelAssertionFailure("", "", 138, "SaveBackBuffer");
  if (rowBytes == nStrideM) {
    memcpy(pSavedM, pPixelsM, bytes);
    return;
  }
  for (int32_t y = 0; y < GetHeight(); y++)
    memcpy(pSavedM + static_cast<size_t>(y) * rowBytes, PixelAddress(0, y), rowBytes);
}

void OsdPixmap::RestoreBackBuffer() {
  if (!pSavedM) return;
  int32_t rowBytes = (nBitsM * GetWidth() + 7) / 8;
  if (rowBytes == nStrideM) {
    memcpy(pPixelsM, pSavedM, static_cast<size_t>(rowBytes) * GetHeight());
  } else {
    for (int32_t y = 0; y < GetHeight(); y++)
      memcpy(PixelAddress(0, y), pSavedM + static_cast<size_t>(y) * rowBytes, rowBytes);
  }
  Pool()->ReturnChunk(pSavedM);
  pSavedM = nullptr;
}

void OsdPixmap::CopyFrom(OsdPixmap* other) {
  // Never past the other's pixels when it is the smaller one.
  uint32_t bytes = nBufferSizeM;
  if (other->nBufferSizeM && other->nBufferSizeM < bytes) bytes = other->nBufferSizeM;
  // Copied as one run of bytes, so the rows line up only when both strides are equal. A view has
  // nBufferSizeM = 0 and, as the target, takes no pixels, only the map.
  if (bytes && pPixelsM && other->pPixelsM) memcpy(pPixelsM, other->pPixelsM, bytes);
  ref<OsdColorMap> clone;
  if (other->colorMapM) other->colorMapM->Clone(&clone);
  if (clone) colorMapM = clone;
}

OsdPixmapGeneric::OsdPixmapGeneric(const Rect& rect, OsdColorMap* colorMap)
    : OsdPixmapGeneric(rect, colorMap, std::nothrow) {
  // An empty pixmap has no pixels either, so null counts as failure only together with a size.
  if (nBufferSizeM && !pPixelsM) ZelAssertionFailure("", "", 45, "OsdPixmapGeneric");
}

OsdPixmapGeneric::OsdPixmapGeneric(const Rect& rect, OsdColorMap* colorMap, std::nothrow_t)
    : OsdPixmap(rect, colorMap, 1, 0) {
  nStrideM = (nBitsM * rect.Width() + 7) / 8;
  nBufferSizeM = static_cast<uint32_t>(nStrideM) * static_cast<uint32_t>(rect.Height());
  if (nBufferSizeM == 0) return;
  pPixelsM = static_cast<uint8_t*>(Pool()->GetChunk(nBufferSizeM, kOwnerOsd));
  if (pPixelsM) memset(pPixelsM, 0, nBufferSizeM);
}

OsdPixmapGeneric::OsdPixmapGeneric(const Rect& rect, int32_t stride, uint8_t* pixels,
                                   OsdColorMap* colorMap, OsdPixmap* owner)
    : OsdPixmap(rect, colorMap, 1, 0), ownerM(owner) {
  // nBufferSizeM stays 0, which marks the pixels as not owned: the destructor then leaves them
  // alone.
  nStrideM = stride;
  pPixelsM = pixels;
}

OsdPixmapGeneric::~OsdPixmapGeneric() {
  if (nBufferSizeM && pPixelsM) Pool()->ReturnChunk(pPixelsM);
}
