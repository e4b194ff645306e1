#pragma once
// Pixmaps: the pixel surface behind a region, in one of six formats:
//   0: 2 bits, palette of 4 (pixel x mod 4 = 0 in bits 0-1, 1 in 6-7, 2 in 4-5, 3 in 2-3)
//   1: 4 bits, palette of 16 (even x in the low nibble)
//   2: 8 bits, palette of 256
//   3: 16-bit 5-6-5, 4: 16-bit 4-4-4-4 (alpha in the top nibble here), both big-endian
//   5: 32-bit OsdColor word, big-endian
// Per-format work goes through tables of functions chosen once per call.
// OsdPixmapGeneric lives in memory (or views another pixmap's pixels);
// OsdPixmapCS22 is copied into the decoder's OSD memory when shown.
#include <cstdint>
#include <new>

#include "graphics/osdgeometry.h"
#include "runtime/zelcore.h"

class OsdColorMap;

class OsdPixmap : public ZelCore {
 public:
  ~OsdPixmap() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // Shows the pixmap with its top-left at (x, y), writing the rows of piece
  // (null: only the position and palette). The base does nothing.
  virtual void Show(int32_t /*x*/, int32_t /*y*/, const Rect* /*piece*/) {}
  virtual void Hide() {}
  virtual bool HasAlpha() { return false; }
  virtual void SetAlpha(int32_t /*alpha*/) {}
  virtual int32_t GetAlpha() { return 255; }
  virtual void FillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t value);

  // REQUIRES: a map (null is an assertion failure, ident "SetColorMap").
  void SetColorMap(OsdColorMap* colorMap);
  ref<OsdColorMap> GetColorMap() const { return colorMapM; }
  int32_t GetFormat() const;
  int32_t GetStride() const { return nStrideM; }
  uint8_t* GetPixels() const { return pPixelsM; }
  int32_t GetPixmapWord1() const { return nWord1M; }
  int32_t GetWidth() const { return rectM.Width(); }
  int32_t GetHeight() const { return rectM.Height(); }
  int32_t GetLeft() const { return rectM.left; }
  int32_t GetTop() const { return rectM.top; }
  int32_t GetBitsPerPixel() const { return nBitsM; }
  uint32_t GetBufferSize() const { return nBufferSizeM; }
  uint8_t* PixelAddress(int32_t x, int32_t y) const;

  // The drawing below takes pixmap coordinates and does not clip: the
  // region clips first. REQUIRES: every pixel touched lies in the pixmap.
  void SetPixel(int32_t x, int32_t y, uint32_t value);
  void SetPixelKeyed(int32_t x, int32_t y, uint32_t value, uint32_t key);
  // The bits SetPixel wrote; 0 for a depth other than 2, 4, 8, 16, 32.
  uint32_t GetPixel(int32_t x, int32_t y) const;
  void FillSpan(int32_t y, int32_t x, int32_t count, uint32_t value);
  void DrawHLine(int32_t x, int32_t y, int32_t count, uint32_t value) { FillSpan(y, x, count, value); }
  // Both end points drawn.
  void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t value);
  // One source byte per pixel.
  void CopySpan(const uint8_t* source, int32_t x, int32_t y, int32_t count);
  void CopySpanKeyed(const uint8_t* source, int32_t x, int32_t y, int32_t count, uint32_t key);
  void CopySpanOffset(const uint8_t* source, int32_t x, int32_t y, int32_t count, uint32_t offset);
  void CopySpanOffsetKeyed(const uint8_t* source, int32_t x, int32_t y, int32_t count,
                           uint32_t offset, uint32_t key);
  // Draws source rows (stride bytes apart, in sourceFormat) into rect,
  // converting where the pair has an operation; other pairs draw nothing.
  // Blending into a palette pixmap becomes keying with key 0.
  void Blit(const uint8_t* source, int32_t stride, int32_t sourceFormat, const Rect& rect,
            bool blend, bool keyed, uint32_t key);
  // Keeps a copy of the pixels; assertion "SaveBackBuffer" when no memory.
  void SaveBackBuffer();
  // Puts the copy back and frees it; nothing without one.
  void RestoreBackBuffer();
  // This pixmap's bytes from other's pixels, and a clone of other's map.
  virtual void CopyFrom(OsdPixmap* other);

 protected:
  // REQUIRES: made by operator new (size, pool); a colour map.
  OsdPixmap(const Rect& rect, OsdColorMap* colorMap, int32_t word1, int32_t word2);

  Rect rectM;
  int32_t nWord1M;
  int32_t nBitsM;
  int32_t nWord2M;
  uint8_t* pPixelsM;
  uint8_t* pSavedM;
  int32_t nStrideM;
  uint32_t nBufferSizeM;
  ref<OsdColorMap> colorMapM;
};

class OsdPixmapGeneric : public OsdPixmap {
 public:
  // Own pixels, cleared; a pool without the memory is an assertion failure
  // (ident "OsdPixmapGeneric").
  OsdPixmapGeneric(const Rect& rect, OsdColorMap* colorMap);
  // The same, with no pixels (GetPixels null) when the pool has no room.
  OsdPixmapGeneric(const Rect& rect, OsdColorMap* colorMap, std::nothrow_t);
  // A view over pixels of `owner` (held, so the pixels outlive the view).
  OsdPixmapGeneric(const Rect& rect, int32_t stride, uint8_t* pixels, OsdColorMap* colorMap,
                   OsdPixmap* owner);
  ~OsdPixmapGeneric() override;

 private:
  ref<OsdPixmap> ownerM;
};

class OsdPixmapCS22 : public OsdPixmap {
 public:
  // Palette pixmaps only: 2, 4 or 8 bits by the map's entry count; rows in
  // whole 32-bit words; no memory is an assertion failure (ident "OsdPixmapCS22").
  OsdPixmapCS22(const Rect& rect, OsdColorMap* colorMap, int32_t word1, int32_t word2);
  ~OsdPixmapCS22() override;

  void Show(int32_t x, int32_t y, const Rect* piece) override;
  // With a block: empties the device's chain and switches the display off.
  void Hide() override;
  void CopyFrom(OsdPixmap* other) override;

  void SetMix1(int32_t value) { nMix1M = value & 0xf; }
  void SetMix2(int32_t value) { nMix2M = value & 0xf; }
  // Writes the palette to the block again.
  void RewritePalette();
  // Builds the two header words and writes them at the block offset.
  void WriteHeader(int32_t x, int32_t y);
  void RewriteHeader() { WriteHeader(nScreenXM, nScreenYM); }
  int32_t GetBlockOffset() const { return nBlockOffsetM; }
  void SetBlockOffset(int32_t offset) { nBlockOffsetM = offset; }
  uint32_t GetBlockSize() const { return nBlockSizeM; }
  void SetLink(int32_t offset) { nLinkM = offset; }
  uint32_t HeaderWord0() const { return nHeader0M; }
  uint32_t HeaderWord1() const { return nHeader1M; }

 private:
  int32_t nHeaderSizeM;
  int32_t nScreenXM;
  int32_t nScreenYM;
  int32_t nBlockOffsetM;
  uint32_t nBlockSizeM;
  int32_t nLinkM;
  int32_t nMix1M;
  int32_t nMix2M;
  uint32_t nHeader0M;
  uint32_t nHeader1M;
};
