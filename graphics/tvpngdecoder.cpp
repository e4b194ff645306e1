/*
 * Turns PNG bytes, fed in pieces, into rows of pixels in a memory buffer or an OSD region. Decode
 * hands each piece to libpng, which calls back when the header, a row or the end has been read.
 * The header callback picks the pixel conversions, learns the row size and has the subclass make
 * its target; each row callback then asks the subclass for an address, merges the row there and
 * reports it done. The state number ties this together: it decides whether bytes are accepted and
 * whether results may be read. A libpng error jumps back to Process, and the decoder then stays
 * failed.
 */
#include "graphics/tvpngdecoder.h"

#include <cstring>

#include "graphics/osd.h"
#include "graphics/osdcolormap.h"
#include "graphics/osdpixmap.h"
#include "graphics/osdregion.h"
#include "runtime/mempool.h"
#include "runtime/zellogger.h"

namespace {

// Images from outside are held to this size before anything is allocated.
constexpr uint32_t kMaxSide = 4096;
// 64 << 20 is 67,108,864, just what a 4096 by 4096 image needs at 4 bytes a pixel, so the largest
// permitted side still fits in direct colour.
constexpr uint64_t kMaxBufferBytes = 64u << 20;

// Bits per pixel of an output format, which GetInfo reports; format 2, the indexed one, takes the
// default of 8.
int32_t BitsOf(int32_t format) {
  switch (format) {
    case 0: return 2;
    case 1: return 4;
    case 3:
    case 4: return 16;
    case 5: return 32;
    default: return 8;
  }
}

// A colour map from the process's device, or a plain one without a device.
ref<OsdColorMap> DeviceColorMap(ZelMempool* pool, int32_t format) {
  ref<OsdColorMap> map;
  if (ref<Osd> device = Osd::Current()) device->CreateColorMap(&map, format);
  if (!map) map = new (pool) OsdColorMap(format);
  return map;
}

}  // namespace

// --- the implementation over libpng ---

TvPngDecoder::Impl::Impl(OsdColorMap* colorMap, int32_t outputFormat, bool applyPalette)
    : ZelCore(kOwnerOsd),
      colorMapM(colorMap),
      nOutputFormatM(outputFormat),
      fApplyPaletteM(applyPalette),
      nStateM(kCreated),
      pPngM(nullptr),
      pInfoM(nullptr),
      pEndInfoM(nullptr),
      nWidthM(0),
      nHeightM(0),
      nRowBytesM(0),
      pPaletteM(nullptr),
      nPaletteCountM(0),
      pTransM(nullptr),
      nTransCountM(0),
      aQuantizeM{} {}

TvPngDecoder::Impl::~Impl() { Destroy(); }

// Can run more than once: the constructor's set-up, a failed Decode and the destructor all come
// here. The palette and transparency pointers lead into libpng's own storage, so they must be
// cleared along with the structures.
void TvPngDecoder::Impl::Destroy() {
  if (pPngM) png_destroy_read_struct(&pPngM, pInfoM ? &pInfoM : nullptr, pEndInfoM ? &pEndInfoM : nullptr);
  pPngM = nullptr;
  pInfoM = pEndInfoM = nullptr;
  pPaletteM = nullptr;
  pTransM = nullptr;
}

// Any early return leaves the state at kCreated, which Accepting refuses, so a failed set-up shows
// as kPngDecodeFailed from the first Decode. The logger comes first because OnError and OnWarning
// use it without a check.
void TvPngDecoder::Impl::Create() {
  auto* logger = new (Pool()) ZelLogger();
  ZelString::Create(&logger->pNameM, Pool(), "TvPngDecoder");
  loggerM = logger;
  pPngM = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning, this, OnAlloc, OnFree);
  if (!pPngM) return;
  // Errors from the calls below land here; the jump buffer is part of the structure, so it cannot
  // be set before that exists.
  if (setjmp(png_jmpbuf(pPngM))) {
    Destroy();
    return;
  }
  pInfoM = png_create_info_struct(pPngM);
  pEndInfoM = png_create_info_struct(pPngM);
  if (!pInfoM || !pEndInfoM) {
    Destroy();
    return;
  }
  png_set_user_limits(pPngM, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(pPngM, 8u << 20);
  png_set_progressive_read_fn(pPngM, this, OnHeader, OnRow, OnEnd);
  nStateM = kReady;
}

void TvPngDecoder::Impl::OnError(png_structp png, png_const_charp message) {
  auto* self = static_cast<Impl*>(png_get_error_ptr(png));
  self->loggerM->Log(3, "Png decoder aborting: %s", message);
  // libpng requires that its error handler does not return; the jump goes to the latest setjmp, in
  // Create or Process.
  png_longjmp(png, 1);
}

void TvPngDecoder::Impl::OnWarning(png_structp png, png_const_charp message) {
  static_cast<Impl*>(png_get_error_ptr(png))->loggerM->Log(4, "Png decoder error: %s", message);
}

png_voidp TvPngDecoder::Impl::OnAlloc(png_structp png, png_alloc_size_t size) {
  // The pool takes 32-bit sizes, so a larger request is refused rather than cut short by the cast.
  if (size == 0 || size > UINT32_MAX) return nullptr;
  auto* self = static_cast<Impl*>(png_get_mem_ptr(png));
  return self->Pool()->GetSBlock(static_cast<uint32_t>(size), kOwnerOsd, 0);
}

void TvPngDecoder::Impl::OnFree(png_structp png, png_voidp block) {
  if (block) static_cast<Impl*>(png_get_mem_ptr(png))->Pool()->Free(block);
}

void TvPngDecoder::Impl::OnHeader(png_structp png, png_infop) {
  static_cast<Impl*>(png_get_progressive_ptr(png))->Header();
}

// An interlaced image delivers the same row number in several passes, and combining changes just
// the pixels of the current pass. The memory at the address must therefore still hold what earlier
// passes left. A null address drops the row and decoding goes on.
void TvPngDecoder::Impl::OnRow(png_structp png, png_bytep row, png_uint_32 number, int) {
  auto* self = static_cast<Impl*>(png_get_progressive_ptr(png));
  self->nStateM = kRowsArriving;
  if (number >= self->nHeightM) return;
  if (uint8_t* at = self->RowAddress(number)) {
    png_progressive_combine_row(png, at, row);
    self->RowDone(number);
  }
}

void TvPngDecoder::Impl::OnEnd(png_structp png, png_infop) {
  static_cast<Impl*>(png_get_progressive_ptr(png))->nStateM = kComplete;
}

// The order matters: conversions are chosen first, png_read_update_info puts them into effect, and
// only then does png_get_rowbytes give the converted row size that MakeTarget needs. The colour
// map is also filled before MakeTarget, which may attach it to a new region.
void TvPngDecoder::Impl::Header() {
  png_uint_32 w = 0, h = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(pPngM, pInfoM, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
  nWidthM = w;
  nHeightM = h;
  if (png_get_valid(pPngM, pInfoM, PNG_INFO_PLTE)) png_get_PLTE(pPngM, pInfoM, &pPaletteM, &nPaletteCountM);
  if (png_get_valid(pPngM, pInfoM, PNG_INFO_tRNS))
    png_get_tRNS(pPngM, pInfoM, &pTransM, &nTransCountM, nullptr);
  if (depth == 16) png_set_strip_16(pPngM);
  bool madeMap = false;
  if (!colorMapM) {
    MakeColorMap();
    madeMap = true;
  }
  if (nOutputFormatM == 2) SetUpIndexed(colorType, madeMap);
  if (nOutputFormatM == 5) SetUpDirect(colorType, depth);
  png_set_interlace_handling(pPngM);
  png_read_update_info(pPngM, pInfoM);
  nRowBytesM = static_cast<uint32_t>(png_get_rowbytes(pPngM, pInfoM));
  // Does not return: the error jumps out to Process, and Decode sets kFailed.
  if (!MakeTarget()) png_error(pPngM, "no memory for the image");
  nStateM = kHeaderKnown;
}

// Makes rows of one byte per pixel, each an index into a colour map. Palette images keep their own
// indexes; others are matched to the colours in colorMapM.
void TvPngDecoder::Impl::SetUpIndexed(int colorType, bool madeMap) {
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    if (fApplyPaletteM && colorMapM)
      for (int32_t i = 0; i < nPaletteCountM; i++) {
        // The transparency table may be shorter than the palette, and entries past its end are
        // opaque: with 16 colours and 2 alphas, entry 1 takes pTransM[1] and entry 2 takes 255.
        uint32_t alpha = i < nTransCountM && pTransM ? pTransM[i] : 255;
        colorMapM->SetColor(i, OsdColor(pPaletteM[i].red, pPaletteM[i].green, pPaletteM[i].blue, alpha));
      }
    // One index per byte, as the 8-bit target holds them.
    png_set_packing(pPngM);
    return;
  }
  // A map made for this image gets a cube of 216 colours, six levels per channel (0, 42, 85, 128,
  // 170, 213). Red 5, green 0, blue 1 lands at index 5 + 0 + 36 = 41 as (213, 0, 42). A map from
  // the caller keeps its colours.
  if (madeMap)
    for (int32_t b = 0; b < 6; b++)
      for (int32_t g = 0; g < 6; g++)
        for (int32_t r = 0; r < 6; r++)
          colorMapM->SetColor(r + 6 * g + 36 * b, OsdColor(256 * r / 6, 256 * g / 6, 256 * b / 6, 255));
  int32_t last = -1;
  for (int32_t i = 0; i < colorMapM->GetCount(); i++)
    if (colorMapM->IsUsed(i)) last = i;
  if (last < 0) return;
  // Unused entries below last keep their place, so that an index chosen by libpng is also the
  // index in the colour map.
  for (int32_t i = 0; i <= last; i++) {
    OsdColor c(0xff000000u);
    colorMapM->GetColor(static_cast<uint32_t>(i), &c);
    aQuantizeM[i] = png_color{static_cast<png_byte>(c.Red()), static_cast<png_byte>(c.Green()),
                              static_cast<png_byte>(c.Blue())};
  }
  // The quantizer matches RGB pixels, so grey is widened to 8 bits and then to three channels
  // first.
  if (!(colorType & PNG_COLOR_MASK_COLOR)) {
    png_set_expand_gray_1_2_4_to_8(pPngM);
    png_set_gray_to_rgb(pPngM);
  }
  png_uint_16p histogram = nullptr;
  if (png_get_valid(pPngM, pInfoM, PNG_INFO_hIST)) png_get_hIST(pPngM, pInfoM, &histogram);
  // Palette size and colour limit are equal, so libpng has no colours to merge away; the final 1
  // asks for the lookup from full RGB pixels.
  png_set_quantize(pPngM, aQuantizeM, last + 1, last + 1, histogram, 1);
}

// Brings each colour type to four bytes per pixel with alpha first. Transparency, whether a
// channel or a tRNS chunk, becomes alpha after the colours and is swapped to the front; without it
// a filler of 0xff makes the pixel opaque.
void TvPngDecoder::Impl::SetUpDirect(int colorType, int depth) {
  if (colorType == PNG_COLOR_TYPE_PALETTE && depth <= 8) png_set_palette_to_rgb(pPngM);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(pPngM);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(pPngM);
  if (!(colorType & PNG_COLOR_MASK_ALPHA)) {
    if (png_get_valid(pPngM, pInfoM, PNG_INFO_tRNS)) {
      png_set_tRNS_to_alpha(pPngM);
      png_set_swap_alpha(pPngM);
    } else {
      png_set_filler(pPngM, 0xff, PNG_FILLER_BEFORE);
    }
  } else {
    png_set_swap_alpha(pPngM);
  }
}

// libpng reports failures by a long jump back here.
bool TvPngDecoder::Impl::Process(const uint8_t* bytes, int32_t length) {
  // Set again on each call, because a jump buffer is no use once the function that set it has
  // returned.
  if (setjmp(png_jmpbuf(pPngM))) return false;
  png_process_data(pPngM, pInfoM, const_cast<png_bytep>(bytes), static_cast<size_t>(length));
  return true;
}

// Bytes offered in a state that does not accept them, kComplete included, destroy the libpng
// structures and turn the decoder to kFailed. A caller must stop feeding once it sees state 6.
ZelStatus TvPngDecoder::Impl::Decode(const uint8_t* bytes, int32_t length, int32_t* state) {
  if (!Accepting() || !pPngM || length < 0 || (length && !bytes)) {
    Destroy();
    nStateM = kFailed;
  } else {
    // Set before Process, since the callbacks inside it may already move the state further on.
    if (nStateM == kReady) nStateM = kReceiving;
    if (!Process(bytes, length)) {
      Destroy();
      nStateM = kFailed;
    }
  }
  if (state) *state = nStateM;
  return nStateM == kFailed ? kPngDecodeFailed : 0;
}

// --- the interface ---

TvPngDecoder::~TvPngDecoder() {}

int32_t TvPngDecoder::GetState() const { return implM ? implM->nStateM : kFailed; }

ZelStatus TvPngDecoder::Decode(const uint8_t* bytes, int32_t length, int32_t* state) {
  if (!implM) return kPngDecodeFailed;
  return implM->Decode(bytes, length, state);
}

ZelStatus TvPngDecoder::GetInfo(int32_t* width, int32_t* height, int32_t* bitsPerPixel) {
  // Also refuses after TakeBuffer, as state 7 lies outside HeaderKnown; read the size before
  // taking the buffer.
  if (!implM || !implM->HeaderKnown()) return kPngNotReady;
  *width = static_cast<int32_t>(implM->nWidthM);
  *height = static_cast<int32_t>(implM->nHeightM);
  *bitsPerPixel = BitsOf(implM->nOutputFormatM);
  return 0;
}

ZelStatus TvPngDecoder::GetPaletteColor(int32_t index, OsdColor* out) {
  if (!implM || !implM->HeaderKnown() || !implM->pPaletteM || index < 0 || index >= implM->nPaletteCountM)
    return kPngNotReady;
  const png_color& c = implM->pPaletteM[index];
  uint32_t alpha = index < implM->nTransCountM && implM->pTransM ? implM->pTransM[index] : 255;
  *out = OsdColor(c.red, c.green, c.blue, alpha);
  return 0;
}

// --- rows into a memory buffer ---

namespace {

class BufferImpl : public TvPngDecoder::Impl {
 public:
  BufferImpl(int32_t format, OsdColorMap* map, bool apply, TvPngDecoderBuffer::AllocFn alloc,
             TvPngDecoderBuffer::FreeFn free)
      : Impl(map, format, apply), pBufferM(nullptr), pAllocM(alloc), pFreeM(free) {}
  ~BufferImpl() override { FreeBuffer(); }

  uint8_t* RowAddress(uint32_t row) override {
    return pBufferM ? pBufferM + static_cast<size_t>(row) * nRowBytesM : nullptr;
  }
  void MakeColorMap() override { colorMapM = DeviceColorMap(Pool(), nOutputFormatM); }
  bool MakeTarget() override {
    // Multiplied in 64 bits so that the limit is tested on the true size; past the test, the
    // 32-bit casts lose nothing.
    uint64_t bytes = static_cast<uint64_t>(nHeightM) * nRowBytesM;
    if (bytes == 0 || bytes > kMaxBufferBytes) return false;
    FreeBuffer();
    pBufferM = static_cast<uint8_t*>(pAllocM ? pAllocM(static_cast<uint32_t>(bytes))
                                             : Pool()->GetSBlockZero(static_cast<uint32_t>(bytes), kOwnerOsd, 0));
    return pBufferM != nullptr;
  }
  void FreeBuffer() {
    if (!pBufferM) return;
    if (pFreeM)
      pFreeM(pBufferM);
    else
      Pool()->Free(pBufferM);
    pBufferM = nullptr;
  }

  uint8_t* pBufferM;
  TvPngDecoderBuffer::AllocFn pAllocM;
  TvPngDecoderBuffer::FreeFn pFreeM;
};

// --- rows into a region ---

class OsdImpl : public TvPngDecoder::Impl {
 public:
  OsdImpl(OsdManager* owner, OsdRegion* region, int32_t format, OsdColorMap* map, bool apply, int32_t x,
          int32_t y)
      : Impl(map, format, apply), ownerM(owner), regionM(region), nXM(x), nYM(y), pScratchM(nullptr) {}
  ~OsdImpl() override {
    if (pScratchM) Pool()->Free(pScratchM);
  }

  // The pixel (x, row + y) itself when the whole row fits in the region;
  // a scratch row holding the region's bytes when only part of it does.
  uint8_t* RowAddress(uint32_t row) override {
    if (!regionM) return nullptr;
    ref<OsdPixmap> pixmap = regionM->GetPixmap();
    int64_t y = static_cast<int64_t>(row) + nYM;
    if (!pixmap || y < 0 || y >= regionM->GetHeight()) return nullptr;
    int64_t bits = pixmap->GetBitsPerPixel();
    // Measured in bits to cover pixels smaller than a byte. With 32-bit pixels, x = -10, an image
    // 50 wide and a region 100 wide, the row runs from -320 to 1280 against 0 to 3200, so it goes
    // through the scratch row.
    int64_t rowStart = nXM * bits, rowEnd = rowStart + static_cast<int64_t>(nRowBytesM) * 8;
    int64_t regionEnd = static_cast<int64_t>(regionM->GetWidth()) * bits;
    if (rowStart >= 0 && rowEnd <= regionEnd) return pixmap->PixelAddress(nXM, static_cast<int32_t>(y));
    // Visible copies whole bytes and divides by bytes per pixel, so a partly visible row of
    // smaller pixels is dropped.
    if (bits < 8 || rowEnd <= 0 || rowStart >= regionEnd) return nullptr;
    if (!pScratchM) pScratchM = static_cast<uint8_t*>(Pool()->Alloc(nRowBytesM, kOwnerOsd));
    // The scratch row is shared by all rows, so it is loaded with the region's pixels first;
    // otherwise an interlaced pass would write back another row's leftovers.
    Visible(pixmap, static_cast<int32_t>(y), true);
    fScratchRowM = true;
    return pScratchM;
  }
  void RowDone(uint32_t row) override {
    // A row that fits was combined directly in the region and needs no copy back.
    if (!fScratchRowM) return;
    fScratchRowM = false;
    ref<OsdPixmap> pixmap = regionM->GetPixmap();
    Visible(pixmap, static_cast<int32_t>(row + nYM), false);
  }
  void MakeColorMap() override {
    if (regionM)
      colorMapM = regionM->GetColorMap();
    else
      colorMapM = DeviceColorMap(Pool(), nOutputFormatM);
  }
  bool MakeTarget() override {
    if (regionM) return true;
    ref<Osd> device = Osd::Current();
    if (!device) return false;
    device->CreateMemoryRegion(&regionM, ownerM, static_cast<int32_t>(nWidthM), static_cast<int32_t>(nHeightM),
                               nOutputFormatM);
    // A map of another format is not attached; the region then keeps what it was created with.
    if (regionM && colorMapM && colorMapM->GetFormat() == nOutputFormatM) regionM->SetColorMap(colorMapM);
    return regionM.get() != nullptr;
  }

  ref<OsdManager> ownerM;
  ref<OsdRegion> regionM;
  int32_t nXM;
  int32_t nYM;

 private:
  // Copies the part of row y inside the region between it and the scratch row.
  void Visible(OsdPixmap* pixmap, int32_t y, bool intoScratch) {
    int64_t bytesPerPixel = pixmap->GetBitsPerPixel() / 8;
    int64_t first = nXM < 0 ? -static_cast<int64_t>(nXM) : 0;  // first image column inside
    int64_t end = static_cast<int64_t>(nRowBytesM) / bytesPerPixel;
    // Clips on the right: at x = 80 in a region 100 wide, end becomes 20. On the left, x = -10
    // makes first 10, so an image 50 wide copies columns 10 to 49 to region columns 0 to 39.
    if (nXM + end > regionM->GetWidth()) end = regionM->GetWidth() - nXM;
    if (end <= first) return;
    uint8_t* region = pixmap->PixelAddress(static_cast<int32_t>(nXM + first), y);
    uint8_t* scratch = pScratchM + first * bytesPerPixel;
    size_t n = static_cast<size_t>((end - first) * bytesPerPixel);
    if (intoScratch)
      memcpy(scratch, region, n);
    else
      memcpy(region, scratch, n);
  }

  uint8_t* pScratchM;
  bool fScratchRowM = false;
};

}  // namespace

TvPngDecoderBuffer::TvPngDecoderBuffer(int32_t outputFormat, OsdColorMap* colorMap, bool applyPalette,
                                       AllocFn alloc, FreeFn free) {
  auto* impl = new (Pool()) BufferImpl(outputFormat, colorMap, applyPalette, alloc, free);
  // The reference is held before Create gives libpng the bare pointer to the implementation.
  implM = impl;
  impl->Create();
}

ZelStatus TvPngDecoderBuffer::GetBuffer(uint8_t** buffer, uint32_t* size) {
  auto* impl = static_cast<BufferImpl*>(implM.get());
  // The buffer exists from the header on, so its rows may still be incomplete until the state is
  // kComplete.
  if (!impl || !impl->HeaderKnown() || !impl->pBufferM) return kPngNotReady;
  *buffer = impl->pBufferM;
  *size = impl->nHeightM * impl->nRowBytesM;
  return 0;
}

ZelStatus TvPngDecoderBuffer::TakeBuffer(uint8_t** buffer, uint32_t* size) {
  ZelStatus status = GetBuffer(buffer, size);
  if (status) return status;
  // Clearing the pointer keeps the destructor from freeing what the caller now owns. Release then
  // sets state 7, so taking the buffer early also ends the decoding.
  static_cast<BufferImpl*>(implM.get())->pBufferM = nullptr;
  implM->Release();
  return 0;
}

TvPngDecoderOsd::TvPngDecoderOsd(OsdManager* owner, int32_t outputFormat, OsdColorMap* colorMap,
                                 bool applyPalette) {
  auto* impl = new (Pool()) OsdImpl(owner, nullptr, outputFormat, colorMap, applyPalette, 0, 0);
  implM = impl;
  impl->Create();
}

TvPngDecoderOsd::TvPngDecoderOsd(OsdRegion* region, int32_t x, int32_t y, bool applyPalette) {
  ref<OsdColorMap> map = region->GetColorMap();
  // The region's own map is passed in, and with a map present the colour cube is not written over
  // it; applyPalette still lets a palette image change its entries.
  auto* impl = new (Pool()) OsdImpl(nullptr, region, region->GetFormat(), map, applyPalette, x, y);
  implM = impl;
  impl->Create();
}

ZelStatus TvPngDecoderOsd::GetPixmap(ref<OsdRegion>* out) {
  auto* impl = static_cast<OsdImpl*>(implM.get());
  // Tests the region rather than the state, so a decoder drawing into an existing region answers
  // at once.
  if (!impl || !impl->regionM) return kPngNotReady;
  *out = impl->regionM;
  return 0;
}
