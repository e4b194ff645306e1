#pragma once
// The system's own PNG reader: draws a greyscale or palette image straight
// into a region, row by row, over zlib's inflate, with no whole-image buffer.
// It answers no status: each error text goes to the report operation (kept
// as the last error), and some errors end the decode.
#include <cstdint>

#include <zlib.h>

#include "graphics/osdcolor.h"
#include "runtime/zelcore.h"

class OsdRegion;
class ZelFile;

class PngDecoder : public ZelCore {
 public:
  // Largest chunk the decoder takes, and the largest width and height.
  static constexpr uint32_t kMaxChunkBytes = 16u << 20;
  static constexpr uint32_t kMaxSide = 8192;

  // REQUIRES: made by operator new (size, pool). Palette of opaque black.
  PngDecoder();
  ~PngDecoder() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // The region drawn into (held); set before Open.
  void SetTarget(OsdRegion* target) { targetM = target; }
  // Takes the file (held), checks the signature and reads the header: 1, or
  // 0 with the file dropped.
  int32_t Open(ZelFile* file);
  // Decodes with the image's top-left at (x, y) of the region; a second
  // Draw starts again from the file's beginning. Without a file, nothing.
  void Draw(int32_t x, int32_t y, bool applyPalette, bool opaque, bool headerOnly);
  // Whether DecodeSamples takes the opened image: one pass (not
  // interlaced) of 2-, 4- or 8-bit greyscale or palette samples.
  bool SamplesDecodable() const;
  // Instead of drawing, the image's samples one byte a pixel (as Draw would
  // hand its spans) into out, width x height bytes, row after row; true
  // when every row came and nothing was reported since the file was opened.
  // REQUIRES: SamplesDecodable.
  bool DecodeSamples(uint8_t* out);
  uint32_t Width() const { return nWidthM; }
  uint8_t BitDepth() const { return nBitDepthM; }
  uint32_t Height() const { return nHeightM; }
  const OsdColor* Palette() const { return aPaletteM; }
  int32_t PaletteCount() const { return nPaletteCountM; }

  // The report operation: no log, no status. The last text (static) and the
  // number of reports, for callers that want to know.
  void Report(const char* text);
  const char* LastError() const { return pLastErrorM; }
  const char* FirstError() const { return pFirstErrorM; }
  int32_t ErrorCount() const { return nErrorsM; }

 private:
  enum ChunkStatus { kChunkRead, kChunkEnded };
  void CloseInput();
  ChunkStatus ReadChunk();
  void Dispatch();
  bool ReadAll(void* buffer, uint32_t n);
  void Header();
  void PaletteChunk();
  void Transparency();
  void ImageData();
  void InflateRows();
  bool InflateRow(uint8_t* row, uint32_t bytes);
  void Unfilter(uint8_t* row, const uint8_t* prior, uint32_t bytes);
  int32_t BytesPerPixel();
  void DrawRow(const uint8_t* row, uint32_t r, uint32_t pass);
  void DrawIndexedRow(const uint8_t* row, int32_t y, uint32_t count);
  // The visible samples of a 2- or 4-bit row, one byte each, into
  // pUnpackedM (made on first use), *any set when one is not 0; false
  // without room.
  bool UnpackRow(const uint8_t* row, bool* any);
  void DrawPixel(const uint8_t* row, uint32_t c, int32_t x, int32_t y);

  ref<ZelFile> inputM;
  uint32_t nChunkLengthM;
  char aChunkTypeM[5];
  uint8_t* pChunkM;
  uint32_t nChunkCapacityM;
  uint8_t aCrcM[4];
  z_stream streamM;
  int32_t fInImageDataM;
  int32_t nRunColorM;
  uint32_t nHeightM;
  uint32_t nWidthM;
  uint8_t nBitDepthM;
  uint8_t nColorTypeM;
  uint8_t nCompressionM;
  uint8_t nFilterM;
  uint8_t nInterlaceM;
  bool fApplyPaletteM;
  int32_t nPaletteCountM;
  OsdColor aPaletteM[256];
  bool fOpaqueM;
  bool fHeaderOnlyM;
  uint8_t* apRowsM[2];
  uint8_t* pUnpackedM;  // a row of width bytes, for 2- and 4-bit rows
  uint8_t* pSamplesM;   // DecodeSamples' buffer while it runs
  int32_t nCurrentRowM;
  uint64_t nRowBytesM;
  bool fPixelDataSeenM;
  bool fPlteSeenM;
  bool fIhdrSeenM;
  bool fDoneM;
  bool fRowsDoneM;
  int32_t nXM;
  int32_t nYM;
  int64_t nSkipColumnsM;
  int64_t nVisibleWidthM;
  int64_t nDrawnWidthM;
  int64_t nSkipRowsM;
  int64_t nVisibleHeightM;
  uint64_t nReadM;  // bytes read from the file since it was opened
  ref<OsdRegion> targetM;
  const char* pFirstErrorM;
  const char* pLastErrorM;
  int32_t nErrorsM;
};
