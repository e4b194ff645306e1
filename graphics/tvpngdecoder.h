#pragma once
// PNG decoding over libpng in push mode: the caller feeds the encoded bytes
// in pieces, and finished rows go into a memory buffer (TvPngDecoderBuffer)
// or a region (TvPngDecoderOsd). The working state lives in an
// implementation object; libpng is used through its public interface only.
#include <png.h>

#include <cstdint>

#include "graphics/osdcolor.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class OsdColorMap;
class OsdManager;
class OsdRegion;
class ZelLogger;

constexpr ZelStatus kPngDecodeFailed = 0x210001;
constexpr ZelStatus kPngNotReady = 0x210006;

class TvPngDecoder : public ZelCore {
 public:
  // The decoder's states.
  enum State : int32_t {
    kFailed = 0, kCreated = 1, kReady = 2, kReceiving = 3, kHeaderKnown = 4,
    kRowsArriving = 5, kComplete = 6, kBufferTaken = 7,
  };
  class Impl;

  ~TvPngDecoder() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // Feeds length bytes; *state (may be null) is the state afterwards. 0, or
  // 0x210001 when the decoder has failed or fails now.
  ZelStatus Decode(const uint8_t* bytes, int32_t length, int32_t* state);
  // 0x210006 before the header has arrived.
  ZelStatus GetInfo(int32_t* width, int32_t* height, int32_t* bitsPerPixel);
  // Entry index of the image's palette, alpha from its transparency;
  // 0x210006 before the header, without a palette or past its count.
  ZelStatus GetPaletteColor(int32_t index, OsdColor* out);
  int32_t GetState() const;

 protected:
  TvPngDecoder() : ZelCore(kOwnerOsd) {}
  ref<Impl> implM;
};

class TvPngDecoderBuffer : public TvPngDecoder {
 public:
  using AllocFn = void* (*)(uint32_t size);
  using FreeFn = void (*)(void* block);
  // REQUIRES: made by operator new (size, pool). Null functions: the pool.
  // A null colour map is made by the device for the output format.
  TvPngDecoderBuffer(int32_t outputFormat, OsdColorMap* colorMap, bool applyPalette, AllocFn alloc,
                     FreeFn free);
  // The rows (height × row bytes), still the decoder's; 0x210006 without.
  ZelStatus GetBuffer(uint8_t** buffer, uint32_t* size);
  // The same, and the caller now owns the buffer (state 7).
  ZelStatus TakeBuffer(uint8_t** buffer, uint32_t* size);
};

class TvPngDecoderOsd : public TvPngDecoder {
 public:
  // An in-memory region of the image's size is made for `owner` (the
  // OsdManager) once the header is known. REQUIRES: operator new (size, pool).
  TvPngDecoderOsd(OsdManager* owner, int32_t outputFormat, OsdColorMap* colorMap, bool applyPalette);
  // Draws into an existing region at (x, y) in its format and colour map;
  // rows and columns beyond the region are dropped.
  TvPngDecoderOsd(OsdRegion* region, int32_t x, int32_t y, bool applyPalette);
  // A new reference to the target region; 0x210006 before there is one.
  ZelStatus GetPixmap(ref<OsdRegion>* out);
};

// The working state: libpng's structures and the callbacks into them.
class TvPngDecoder::Impl : public ZelCore {
 public:
  ~Impl() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // Where finished row `row` goes, or null to drop it.
  virtual uint8_t* RowAddress(uint32_t row) = 0;
  // After libpng combined the row into RowAddress's answer.
  virtual void RowDone(uint32_t /*row*/) {}
  virtual void MakeColorMap() = 0;
  // False when the target cannot be made (the decode then fails).
  virtual bool MakeTarget() = 0;

  // Sets libpng up: state 2, or 1 when it could not be.
  void Create();
  ZelStatus Decode(const uint8_t* bytes, int32_t length, int32_t* state);
  bool HeaderKnown() const { return nStateM >= kHeaderKnown && nStateM <= kComplete; }
  bool Accepting() const { return nStateM >= kReady && nStateM <= kRowsArriving; }
  bool Failed() const { return nStateM == kFailed; }
  void Release() {
    if (nStateM) nStateM = kBufferTaken;
  }

  ref<OsdColorMap> colorMapM;
  int32_t nOutputFormatM;
  bool fApplyPaletteM;
  int32_t nStateM;
  ref<ZelLogger> loggerM;
  png_structp pPngM;
  png_infop pInfoM;
  png_infop pEndInfoM;
  uint32_t nWidthM;
  uint32_t nHeightM;
  uint32_t nRowBytesM;
  png_colorp pPaletteM;
  int32_t nPaletteCountM;
  png_bytep pTransM;
  int32_t nTransCountM;
  png_color aQuantizeM[256];  // libpng keeps a pointer to the palette it quantizes to

 protected:
  Impl(OsdColorMap* colorMap, int32_t outputFormat, bool applyPalette);

 private:
  static void OnError(png_structp png, png_const_charp message);
  static void OnWarning(png_structp png, png_const_charp message);
  static png_voidp OnAlloc(png_structp png, png_alloc_size_t size);
  static void OnFree(png_structp png, png_voidp block);
  static void OnHeader(png_structp png, png_infop info);
  static void OnRow(png_structp png, png_bytep row, png_uint_32 number, int pass);
  static void OnEnd(png_structp png, png_infop info);
  void Header();
  void SetUpIndexed(int colorType, bool madeMap);
  void SetUpDirect(int colorType, int depth);
  bool Process(const uint8_t* bytes, int32_t length);
  void Destroy();
};
