/*
 * Decodes a chunked PNG stream from a file and puts each row into a region, or into a sample
 * buffer, as soon as it is inflated. Open checks the signature and takes the header from the first
 * chunk; Draw then loops, reading a chunk into one shared buffer and dispatching it by type. Image
 * data leaves that loop: the row inflater pulls further chunks itself, so a row may straddle them.
 * Two row buffers alternate as current and prior row, because undoing a filter needs the row
 * above. Failures are reported as texts, and fDoneM stops the loop.
 */
#include "graphics/pngdecoder.h"

#include <cstdio>
#include <cstring>

#include "graphics/osdcolormap.h"
#include "graphics/osdgeometry.h"
#include "graphics/osdregion.h"
#include "runtime/mempool.h"
#include "runtime/zelfile.h"

namespace {

const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Adam7: first column and row, then the steps between them.
struct Pass {
  uint32_t x0, y0, dx, dy;
};
const Pass kPasses[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
const Pass kWhole = {0, 0, 1, 1};

// Reads a big-endian word. The casts come before the shifts because a byte of 128 or more shifted
// by 24 as an int would run into the sign bit.
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Bytes of a row of `width` pixels, without the filter byte; 0 for an
// unknown colour type.
uint64_t RowBytesOf(uint8_t colorType, uint8_t depth, uint64_t width) {
  // Packed rows round up to whole bytes: 10 pixels of 2 bits are 20 bits, (20 + 7) / 8 = 3 bytes.
  // The 64-bit width keeps the product from overflowing before the header's size limit is checked.
  switch (colorType) {
    case 0:
    case 3: return (depth * width + 7) / 8;
    case 2: return 3 * depth * width / 8;
    case 4: return 2 * depth * width / 8;
    case 6: return 4 * depth * width / 8;
    default: return 0;
  }
}

// Sample c of a row of `depth`-bit samples, most significant bits first.
uint32_t Sample(const uint8_t* row, uint32_t c, uint32_t depth) {
  // Below 8 bits, depth must divide 8 so that no sample crosses a byte. Sample 5 at depth 2 starts
  // at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4, masked with 3.
  if (depth == 8) return row[c];
  uint32_t bit = c * depth;
  return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

}  // namespace

PngDecoder::PngDecoder()
    : ZelCore(kOwnerOsd),
      nChunkLengthM(0),
      aChunkTypeM{},
      pChunkM(nullptr),
      nChunkCapacityM(0),
      aCrcM{},
      streamM{},
      fInImageDataM(0),
      nRunColorM(-1),
      nHeightM(0),
      nWidthM(0),
      nBitDepthM(0),
      nColorTypeM(0),
      nCompressionM(0),
      nFilterM(0),
      nInterlaceM(0),
      fApplyPaletteM(false),
      nPaletteCountM(0),
      fOpaqueM(false),
      fHeaderOnlyM(false),
      apRowsM{nullptr, nullptr},
      pUnpackedM(nullptr),
      pSamplesM(nullptr),
      nCurrentRowM(0),
      nRowBytesM(0),
      fPixelDataSeenM(false),
      fPlteSeenM(false),
      fIhdrSeenM(false),
      fDoneM(false),
      fRowsDoneM(false),
      nXM(0),
      nYM(0),
      nSkipColumnsM(0),
      nVisibleWidthM(0),
      nDrawnWidthM(0),
      nSkipRowsM(0),
      nVisibleHeightM(0),
      nReadM(0),
      pFirstErrorM(nullptr),
      pLastErrorM(nullptr),
      nErrorsM(0) {
  for (OsdColor& c : aPaletteM) c = OsdColor(0xff000000u);
}

// The buffers exist only while a file is held, so without one there is nothing to give back.
PngDecoder::~PngDecoder() {
  if (inputM) CloseInput();
}

// Keeps the pointer, not a copy, so the text must outlive the decoder; the callers here pass
// string literals. The first text is often the cause and the last a consequence: a bad signature
// gives "Not a PNG file", then "Missing IHDR block".
void PngDecoder::Report(const char* text) {
  if (!nErrorsM) pFirstErrorM = text;
  pLastErrorM = text;
  nErrorsM++;
}

// Needs inputM set. The row buffers are sized from this file's header, so they must go with it;
// null pointers make the next image allocate its own. The chunk buffer comes from GetChunk and
// goes back through ReturnChunk, unlike the others.
void PngDecoder::CloseInput() {
  inputM->Close();
  if (pChunkM) Pool()->ReturnChunk(pChunkM);
  pChunkM = nullptr;
  nChunkCapacityM = 0;
  for (uint8_t*& row : apRowsM) {
    if (row) Pool()->Free(row);
    row = nullptr;
  }
  if (pUnpackedM) Pool()->Free(pUnpackedM);
  pUnpackedM = nullptr;
}

int32_t PngDecoder::Open(ZelFile* file) {
  // Holds the file before the old one is let go: Draw passes inputM itself to start again, and the
  // assignments below could otherwise drop the last reference.
  ref<ZelFile> next(file);
  if (inputM) CloseInput();
  inputM = next;
  if (!inputM) return 0;
  if (inputM->Open() != 1) {
    Report("File open failed");
    inputM = nullptr;
    return 0;
  }
  nReadM = 0;
  fInImageDataM = 0;
  fPixelDataSeenM = fIhdrSeenM = fDoneM = fPlteSeenM = fRowsDoneM = false;
  nWidthM = nHeightM = 0;
  uint8_t signature[8];
  if (!ReadAll(signature, 8) || memcmp(signature, kSignature, 8) != 0)
    Report("Not a PNG file");
  else if (ReadChunk() == kChunkRead)
    Dispatch();
  // One test covers a bad signature, an unreadable chunk, a first chunk of another type and a
  // header that is too short, since each leaves the flag false.
  if (!fIhdrSeenM) {
    Report("Missing IHDR block");
    CloseInput();
    inputM = nullptr;
    return 0;
  }
  return 1;
}

void PngDecoder::Draw(int32_t x, int32_t y, bool applyPalette, bool opaque, bool headerOnly) {
  if (!inputM) return;
  // The settings must be stored before the loop, because the palette, transparency and image data
  // handlers read them as their chunks arrive.
  nXM = x;
  nYM = y;
  fApplyPaletteM = applyPalette;
  fOpaqueM = opaque;
  fHeaderOnlyM = headerOnly;
  nRunColorM = -1;
  if (fDoneM && !Open(inputM)) return;
  // Testing for the end first lets a file that stops neatly after a chunk finish without an early
  // EOF report.
  while (!inputM->AtEnd() && !fDoneM)
    if (ReadChunk() == kChunkRead) Dispatch();
  if (!fPixelDataSeenM) Report("Image Contains no Pixel Data");
}

bool PngDecoder::SamplesDecodable() const {
  return inputM && nInterlaceM == 0 && (nColorTypeM == 0 || nColorTypeM == 3) &&
         (nBitDepthM == 2 || nBitDepthM == 4 || nBitDepthM == 8) && nWidthM > 0 && nHeightM > 0;
}

bool PngDecoder::DecodeSamples(uint8_t* out) {
  if (!SamplesDecodable()) return false;
  // A set pSamplesM switches ImageData and DrawRow from the region to the buffer. Position (0, 0)
  // makes the visible part the whole image, so UnpackRow yields full rows. It is cleared
  // afterwards so that a later Draw goes to the region again.
  pSamplesM = out;
  Draw(0, 0, false, true, false);
  pSamplesM = nullptr;
  return nErrorsM == 0 && fRowsDoneM;
}

// Reads of the file's contents go through here, because ReadChunk subtracts nReadM from the file
// size to learn what is left. A short read still counts the bytes it got, but returns false.
bool PngDecoder::ReadAll(void* buffer, uint32_t n) {
  int32_t got = inputM->Read(buffer, static_cast<int32_t>(n));
  if (got > 0) nReadM += static_cast<uint32_t>(got);
  return got == static_cast<int32_t>(n);
}

// Reads length, type, data and check bytes, leaving the file at the next chunk. Each kChunkEnded
// also sets fDoneM, so Draw's loop stops whether the call came from there or from InflateRow.
PngDecoder::ChunkStatus PngDecoder::ReadChunk() {
  uint8_t word[4];
  if (!ReadAll(word, 4)) {
    Report("Early EOF reading chunk length");
    fDoneM = true;
    return kChunkEnded;
  }
  nChunkLengthM = Be32(word);
  if (nChunkLengthM & 0x80000000u) {
    Report("Block length too large");
    fDoneM = true;
    return kChunkEnded;
  }
  if (!ReadAll(aChunkTypeM, 4)) {
    Report("Early EOF reading chunk type");
    fDoneM = true;
    return kChunkEnded;
  }
  // A length from the file sizes nothing before it is held against what
  // the file still has and a fixed limit.
  uint64_t left = static_cast<uint64_t>(inputM->Size()) - nReadM;
  if (nChunkLengthM > kMaxChunkBytes || nChunkLengthM > left) {
    Report("Block length too large");
    fDoneM = true;
    return kChunkEnded;
  }
  // The buffer only grows while a file is open, and smaller chunks reuse it. Growing replaces it
  // without keeping the old contents, so pointers into an earlier chunk are dead after this call.
  if (nChunkLengthM > nChunkCapacityM) {
    if (pChunkM) Pool()->ReturnChunk(pChunkM);
    pChunkM = static_cast<uint8_t*>(Pool()->GetChunk(nChunkLengthM, kOwnerOsd));
    nChunkCapacityM = pChunkM ? nChunkLengthM : 0;
    if (!pChunkM) {
      Report("Out of memory reading chunk");
      fDoneM = true;
      return kChunkEnded;
    }
  }
  // An empty chunk leaves the previous chunk's bytes in the buffer, so handlers must go by
  // nChunkLengthM before they look at pChunkM.
  if (nChunkLengthM && !ReadAll(pChunkM, nChunkLengthM)) {
    Report("Early EOF reading chunk data");
    fDoneM = true;
    return kChunkEnded;
  }
  ReadAll(aCrcM, 4);
  return kChunkRead;
}

void PngDecoder::Dispatch() {
  const char* t = aChunkTypeM;
  if (fInImageDataM && memcmp(t, "IDAT", 4) != 0) {
    Report("IDAT Block Expected");
    fDoneM = true;
    return;
  }
  if (memcmp(t, "IHDR", 4) == 0) return Header();
  if (memcmp(t, "PLTE", 4) == 0) return PaletteChunk();
  if (memcmp(t, "tRNS", 4) == 0) return Transparency();
  if (memcmp(t, "IDAT", 4) == 0) return ImageData();
  if (memcmp(t, "IEND", 4) == 0) {
    fDoneM = true;
    return;
  }
  static const char* const kIgnored[] = {"bKGD", "gAMA", "cHRM", "hIST", "sBIT",
                                         "pHYs", "tIME", "tEXt", "zTXt"};
  for (const char* name : kIgnored)
    if (memcmp(t, name, 4) == 0) return;
  // Any other type is passed over, its bytes already consumed, and decoding goes on. The report
  // still counts, so DecodeSamples will return false.
  Report("Unknown critical chunk");
}

void PngDecoder::Header() {
  // The first header sized the row buffers: another may not change them.
  if (fIhdrSeenM) {
    Report("Duplicate IHDR Block");
    fDoneM = true;
    return;
  }
  if (nChunkLengthM != 13) {
    Report("Invalid Header Length");
    // Fields beyond a short chunk do not exist: nothing to decode.
    if (nChunkLengthM < 13) {
      fDoneM = true;
      return;
    }
  }
  fIhdrSeenM = true;
  nWidthM = Be32(pChunkM);
  nHeightM = Be32(pChunkM + 4);
  nBitDepthM = pChunkM[8];
  nColorTypeM = pChunkM[9];
  nCompressionM = pChunkM[10];
  nFilterM = pChunkM[11];
  nInterlaceM = pChunkM[12];
  // Computed before the width is checked, but a width over kMaxSide sets fDoneM below, before any
  // row is allocated. Within the limit a row has at most 8192 * 4 * 16 / 8 = 65536 bytes, so the
  // later casts to 32 bits lose nothing.
  nRowBytesM = RowBytesOf(nColorTypeM, nBitDepthM, nWidthM);
  if (nColorTypeM != 0 && nColorTypeM != 2 && nColorTypeM != 3 && nColorTypeM != 4 && nColorTypeM != 6)
    Report("Invalid Color Type");
  const char* fatal = nullptr;
  if (nCompressionM != 0)
    fatal = "Invalid Compression Method";
  else if (nFilterM != 0)
    fatal = "Invalid Filter Method";
  else if (nInterlaceM > 1)
    fatal = "Invalid Interlace Method";
  else if (nBitDepthM != 1 && nBitDepthM != 2 && nBitDepthM != 4 && nBitDepthM != 8 && nBitDepthM != 16)
    fatal = "Invalid Bit Depth";
  else if (nWidthM > kMaxSide || nHeightM > kMaxSide)
    fatal = "Image too large";
  // fIhdrSeenM is already set, so Open still returns 1; fDoneM is what keeps Draw from reading
  // further chunks.
  if (fatal) {
    Report(fatal);
    fDoneM = true;
  }
}

void PngDecoder::PaletteChunk() {
  if (fPlteSeenM) Report("Duplicate PLTE block");
  fPlteSeenM = true;
  if (nColorTypeM == 0 || nColorTypeM == 4) Report("Grayscale image contains a PLTE block");
  if (nChunkLengthM % 3) Report("PLTE chunk length not divisible by 3");
  if (nChunkLengthM > 768) {
    // The palette holds 256 entries.
    Report("PLTE chunk length too large");
    fDoneM = true;
    return;
  }
  // A remainder is dropped: 10 bytes give 3 entries. The count is stored even when the palette is
  // not applied, so PaletteCount can be asked either way.
  nPaletteCountM = static_cast<int32_t>(nChunkLengthM / 3);
  if (!fApplyPaletteM || nColorTypeM == 2 || nColorTypeM == 6) return;
  for (int32_t i = 0; i < nPaletteCountM; i++) {
    uint32_t rgb[3];
    for (int k = 0; k < 3; k++) {
      rgb[k] = pChunkM[3 * i + k];
      // Components are capped at 249, so 255 becomes 249 while 200 stays as it is.
      if (rgb[k] > 249) rgb[k] = 249;
    }
    aPaletteM[i] = OsdColor(rgb[0], rgb[1], rgb[2], 255);
  }
  if (targetM) {
    ref<OsdColorMap> map = targetM->GetColorMap();
    if (map) map->SetColors(0, nPaletteCountM, aPaletteM);
  }
}

// Replaces the top byte, the alpha, of the leading entries and keeps their colours: 0xff000000
// with a chunk byte of 0x80 becomes 0x80000000. It relies on the count PaletteChunk stored;
// entries beyond the chunk's length keep their alpha.
void PngDecoder::Transparency() {
  if (!fApplyPaletteM) return;
  int32_t n = static_cast<int32_t>(nChunkLengthM) < nPaletteCountM ? static_cast<int32_t>(nChunkLengthM)
                                                                   : nPaletteCountM;
  for (int32_t i = 0; i < n; i++)
    aPaletteM[i] = OsdColor((aPaletteM[i].value & 0xffffff) | static_cast<uint32_t>(pChunkM[i]) << 24);
  if (targetM && n > 0) {
    ref<OsdColorMap> map = targetM->GetColorMap();
    if (map) map->SetColors(0, n, aPaletteM);
  }
}

void PngDecoder::ImageData() {
  // The rows are complete: trailing image data (the stream's check bytes) is
  // not a second image.
  if (fHeaderOnlyM || fRowsDoneM || (!targetM && !pSamplesM)) return;
  // Samples are the whole image, drawn into no region.
  int64_t W = pSamplesM ? nWidthM : targetM->GetWidth(), H = pSamplesM ? nHeightM : targetM->GetHeight();
  // nVisibleWidthM is the image column where drawing ends, not a count. With a region 100 wide, x
  // = -20 and an image 200 wide, it is min(120, 200) = 120, the skip is 20 and the drawn width
  // 100. The rows work the same way. 64-bit arithmetic keeps extreme positions from overflowing.
  nVisibleWidthM = W - nXM < nWidthM ? W - nXM : static_cast<int64_t>(nWidthM);
  nVisibleHeightM = H - nYM < nHeightM ? H - nYM : static_cast<int64_t>(nHeightM);
  nSkipColumnsM = nXM < 0 ? -static_cast<int64_t>(nXM) : 0;
  nSkipRowsM = nYM < 0 ? -static_cast<int64_t>(nYM) : 0;
  if (nVisibleWidthM < nSkipColumnsM || nVisibleHeightM < nSkipRowsM) return;
  nDrawnWidthM = nVisibleWidthM - nSkipColumnsM;
  Rect changed;
  changed.SetXYWH(nXM > 0 ? nXM : 0, nYM > 0 ? nYM : 0, static_cast<int32_t>(nDrawnWidthM),
                  static_cast<int32_t>(nVisibleHeightM - nSkipRowsM));
  if (!pSamplesM) targetM->AddDirtyRect(changed);
  fPixelDataSeenM = true;
  fInImageDataM = 1;
  // One byte more than a row, for the filter type in front. Interlaced passes are never wider than
  // the image, so their rows fit too.
  for (uint8_t*& row : apRowsM)
    if (!row) row = static_cast<uint8_t*>(Pool()->Alloc(static_cast<uint32_t>(nRowBytesM + 1), kOwnerOsd));
  // Zeroed fields make zlib use its own allocator.
  streamM = z_stream{};
  streamM.next_in = pChunkM;
  streamM.avail_in = nChunkLengthM;
  int status = inflateInit(&streamM);
  if (status != Z_OK) {
    printf("Error %d calling inflateInit()\n", status);
    Report("Error calling inflateInit()");
  } else {
    InflateRows();
  }
  fInImageDataM = 0;
}

// Fills `bytes` of row from the stream, reading further image data chunks
// as needed; false when the data ends first or inflate fails.
bool PngDecoder::InflateRow(uint8_t* row, uint32_t bytes) {
  streamM.next_out = row;
  streamM.avail_out = bytes;
  bool first = true;
  // The stream keeps its place between calls, so a row can start in the middle of a chunk.
  // Z_BUF_ERROR is not treated as a failure: it only means no progress was possible, as after an
  // empty chunk, and the next chunk is then fetched.
  while (streamM.avail_out > 0) {
    int status = inflate(&streamM, Z_NO_FLUSH);
    if (status == Z_STREAM_ERROR || status == Z_DATA_ERROR || status == Z_MEM_ERROR ||
        status == Z_NEED_DICT) {
      printf(first ? "Error %d calling inflate()\n" : "Error %d calling inflate() [2]\n", status);
      Report(first ? "Error calling inflate()" : "Error calling inflate() [2]");
      return false;
    }
    first = false;
    // Tested before Z_STREAM_END, because the stream may end exactly with the last byte of the
    // last row, which is a success.
    if (streamM.avail_out == 0) break;
    if (status == Z_STREAM_END) return false;
    if (streamM.avail_in == 0) {
      if (ReadChunk() != kChunkRead) return false;
      if (memcmp(aChunkTypeM, "IDAT", 4) != 0) {
        Report("IDAT Block Expected");
        fDoneM = true;
        return false;
      }
      // ReadChunk may have moved the buffer, so next_in must be set anew. This is possible only
      // because avail_in had reached 0.
      streamM.next_in = pChunkM;
      streamM.avail_in = nChunkLengthM;
    }
  }
  return true;
}

void PngDecoder::InflateRows() {
  bool interlaced = nInterlaceM == 1;
  bool complete = true;
  for (uint32_t p = 0; p < (interlaced ? 7u : 1u) && complete; p++) {
    const Pass& pass = interlaced ? kPasses[p] : kWhole;
    // Columns the pass holds, rounded up: width 10 with x0 = 4 and dx = 8 gives (6 + 7) / 8 = 1,
    // column 4 alone. The guard keeps the unsigned subtraction from wrapping for narrow images.
    uint32_t pw = nWidthM > pass.x0 ? (nWidthM - pass.x0 + pass.dx - 1) / pass.dx : 0;
    uint32_t ph = nHeightM > pass.y0 ? (nHeightM - pass.y0 + pass.dy - 1) / pass.dy : 0;
    if (pw == 0 || ph == 0) continue;  // an empty pass has no rows at all
    uint32_t bytes = static_cast<uint32_t>(RowBytesOf(nColorTypeM, nBitDepthM, pw));
    memset(apRowsM[nCurrentRowM ^ 1], 0, bytes + 1);  // the prior row of the first is zeros
    for (uint32_t r = 0; r < ph; r++) {
      uint8_t* row = apRowsM[nCurrentRowM];
      if (!InflateRow(row, bytes + 1)) {
        complete = false;
        break;
      }
      if (row[0] != 0) {
        printf("Unexpected nonzero filter type %d\n", row[0]);
        Unfilter(row, apRowsM[nCurrentRowM ^ 1] + 1, bytes);
      }
      DrawRow(row + 1, r, interlaced ? p : 7);
      // The row just finished becomes the prior row of the next. The starting index does not
      // matter, since each pass clears the other buffer first.
      nCurrentRowM ^= 1;
    }
  }
  inflateEnd(&streamM);
  fRowsDoneM = complete;
}

// The distance back to the matching byte of the pixel on the left. Packed samples use 1, since
// filters work on bytes; type 6 at depth 8 gives 4.
int32_t PngDecoder::BytesPerPixel() {
  switch (nColorTypeM) {
    case 0:
    case 3: return 1;
    case 2: return 3 * nBitDepthM / 8;
    case 4: return nBitDepthM / 4;
    case 6: return nBitDepthM / 2;
    default:
      Report("Invalid Color Type");
      return 0;
  }
}

// row[0] is the filter type, the bytes follow it.
void PngDecoder::Unfilter(uint8_t* row, const uint8_t* prior, uint32_t bytes) {
  int32_t type = row[0];
  uint8_t* cur = row + 1;
  uint32_t b = static_cast<uint32_t>(BytesPerPixel());
  if (type < 1 || type > 4) {
    printf("Invalid Filter Method %d\n", type);
    Report("Invalid Filter Method");
    return;
  }
  // Works in place from left to right, so cur[i - b] is already restored when it is used. Sums are
  // taken in int and cut to a byte only at the end: 250 + 10 stores 4.
  for (uint32_t i = 0; i < bytes; i++) {
    int32_t L = i >= b ? cur[i - b] : 0, U = prior[i], UL = i >= b ? prior[i - b] : 0;
    int32_t add = 0;
    if (type == 1) add = L;
    if (type == 2) add = U;
    if (type == 3) add = (L + U) / 2;
    if (type == 4) {
      // Picks the neighbour closest to L + U - UL, ties going to L, then U. With L = 10, U = 20,
      // UL = 12, p is 18 and the distances are 8, 2 and 6, so U is added.
      int32_t p = L + U - UL, pa = p > L ? p - L : L - p, pb = p > U ? p - U : U - p,
              pc = p > UL ? p - UL : UL - p;
      add = (pa <= pb && pa <= pc) ? L : (pb <= pc ? U : UL);
    }
    cur[i] = static_cast<uint8_t>(cur[i] + add);
  }
}

void PngDecoder::DrawRow(const uint8_t* row, uint32_t r, uint32_t pass) {
  if (nColorTypeM != 0 && nColorTypeM != 3) {
    Report("Invalid Color Type");
    return;
  }
  if (pSamplesM) {
    // The bytes DrawIndexedRow would hand a span (one pass only).
    uint8_t* to = pSamplesM + static_cast<size_t>(r) * nWidthM;
    bool any = false;
    if (nBitDepthM == 8)
      memcpy(to, row, nWidthM);
    else if (UnpackRow(row, &any))
      memcpy(to, pUnpackedM, nWidthM);
    else
      Report("Out of memory unpacking a row");
    return;
  }
  int32_t format = targetM->GetFormat();
  if (format >= 3 && format <= 4) return;
  if (format == 5 && nBitDepthM != 8) {
    Report("Invalid Color Type");
    return;
  }
  if (format <= 2 && (nBitDepthM == 1 || nBitDepthM == 16)) {
    Report("Invalid Bit Depth");
    return;
  }
  const Pass& p = pass < 7 ? kPasses[pass] : kWhole;
  // Image row of this pass row: in the third pass row 1 is 4 + 1 * 8 = 12. Hidden rows are dropped
  // only here, after inflating and unfiltering, because the next row may need them as its prior
  // row.
  int64_t iy = p.y0 + static_cast<int64_t>(r) * p.dy;
  if (iy < nSkipRowsM || iy >= nVisibleHeightM) return;
  int32_t y = static_cast<int32_t>(nYM + iy);
  if (pass == 7 && format <= 2) return DrawIndexedRow(row, y, nWidthM);
  // Interlaced passes and 32-bit targets: pixel by pixel, each where it belongs.
  uint32_t count = pass < 7 ? (nWidthM - p.x0 + p.dx - 1) / p.dx : nWidthM;
  for (uint32_t c = 0; c < count; c++) {
    int64_t ix = p.x0 + static_cast<int64_t>(c) * p.dx;
    if (ix >= nSkipColumnsM && ix < nVisibleWidthM) DrawPixel(row, c, static_cast<int32_t>(nXM + ix), y);
  }
}

void PngDecoder::DrawPixel(const uint8_t* row, uint32_t c, int32_t x, int32_t y) {
  uint32_t index = Sample(row, c, nBitDepthM);
  // Format 5 takes the colour from the decoder's palette and writes every pixel; the other formats
  // store the index itself and leave index 0 out unless the image is opaque.
  if (targetM->GetFormat() == 5)
    targetM->SetPixel(x, y, OsdColorMap::ColorToValue(aPaletteM[index & 0xff], 5));
  else if (index != 0 || fOpaqueM)
    targetM->SetPixel(x, y, index);
}

void PngDecoder::DrawIndexedRow(const uint8_t* row, int32_t y, uint32_t /*count*/) {
  // The first visible column lands here: with a negative nXM, nXM + nSkipColumnsM is 0.
  int32_t left = nXM > 0 ? nXM : 0;
  if (nBitDepthM == 8) {
    targetM->DrawSpan(row + nSkipColumnsM, left, y, static_cast<int32_t>(nDrawnWidthM), !fOpaqueM, 0);
    return;
  }
  // 2 and 4 bits, each run of one index a line. A span writes the same
  // pixels as one-pixel lines where no exclusion cuts them: the row is
  // unpacked into bytes and drawn as the 8-bit rows are.
  bool any = false;
  if (targetM->GetLineWidth() <= 1 && !targetM->HasExclusions() && UnpackRow(row, &any)) {
    // A row of transparent runs draws no line, so it touches nothing.
    if (any || fOpaqueM)
      targetM->DrawSpan(pUnpackedM, left, y, static_cast<int32_t>(nDrawnWidthM), !fOpaqueM, 0);
    return;
  }
  // Samples 1 1 0 2 give a line over columns 0 to 1, nothing for column 2 unless opaque, and a
  // line of one pixel at column 3. The test for the last column avoids reading a sample beyond the
  // visible part, which may be the end of the row.
  int64_t start = nSkipColumnsM;
  for (int64_t c = nSkipColumnsM; c < nVisibleWidthM; c++) {
    uint32_t index = Sample(row, static_cast<uint32_t>(c), nBitDepthM);
    if (c == start) nRunColorM = static_cast<int32_t>(index);
    bool last = c + 1 == nVisibleWidthM;
    uint32_t next = last ? 0 : Sample(row, static_cast<uint32_t>(c + 1), nBitDepthM);
    if (last || next != index) {
      if (index != 0 || fOpaqueM)
        targetM->DrawLine(static_cast<int32_t>(nXM + start), y, static_cast<int32_t>(nXM + c), y, index);
      start = c + 1;
    }
  }
}

bool PngDecoder::UnpackRow(const uint8_t* row, bool* any) {
  if (!pUnpackedM) pUnpackedM = static_cast<uint8_t*>(Pool()->Alloc(nWidthM ? nWidthM : 1, kOwnerOsd));
  if (!pUnpackedM) return false;
  // Needs a depth below 8. At depth 2 with columns 3 to 9 visible, column 3 is taken singly, 4 to
  // 7 from byte 1 at once, then 8 and 9 singly. Output starts at index 0 with the first visible
  // column.
  uint32_t depth = nBitDepthM, mask = (1u << depth) - 1, perByte = 8 / depth;
  uint8_t* out = pUnpackedM;
  int64_t from = nSkipColumnsM, to = nVisibleWidthM;
  int64_t c = from;
  uint32_t seen = 0;
  // Whole bytes in the middle, the ends sample by sample.
  for (; c < to && c % perByte != 0; c++) {
    uint32_t v = Sample(row, static_cast<uint32_t>(c), depth);
    seen |= v;
    *out++ = static_cast<uint8_t>(v);
  }
  for (; c + perByte <= to; c += perByte) {
    uint32_t b = row[c / perByte];
    // The whole byte can be merged unsplit: it is nonzero exactly when one of its samples is.
    seen |= b;
    for (uint32_t k = 0; k < perByte; k++) *out++ = static_cast<uint8_t>((b >> (8 - depth * (k + 1))) & mask);
  }
  for (; c < to; c++) {
    uint32_t v = Sample(row, static_cast<uint32_t>(c), depth);
    seen |= v;
    *out++ = static_cast<uint8_t>(v);
  }
  *any = seen != 0;
  // The run colour as the line form leaves it: the last run's index.
  if (to > from) nRunColorM = pUnpackedM[to - 1 - from];
  return true;
}
