// Decoding one glyph's outline: the glyf layout, the engine's compressed
// layout (glyphDataFormat 2000) and the raw component words of composite
// glyphs, then the four metric points. A glyph whose data runs past its
// range or past the file is an empty outline with zero metrics.
#include <cstring>

#include "graphics/ttfontfile.h"

namespace {

// More points than int16 indexes can number are a damaged file.
constexpr int32_t kMaxPoints = 0x7FF0;
// Counted in 16-bit words, so the first block is 2048 bytes. ReadComponents grows it by half when
// it runs short.
constexpr int32_t kComponentRoom = 1024;

}  // namespace

// One block holds five parallel arrays, the 32-bit ones first so that the narrower arrays after
// them stay aligned. A point costs 4 + 4 + 2 + 2 + 1 = 13 bytes. Ten points and the four metric
// points make 14 entries and 190 bytes: pX32 at 0, pY32 at 56, pX at 112, pY at 140, pOnCurve at
// 168. On failure, whatever was obtained stays in o for the caller to release.
bool TtFile::AllocPoints(TtOutline* o, int32_t points, int32_t contours, bool scratch) {
  int32_t total = points + TtOutline::kMetricPoints;
  uint32_t bytes = static_cast<uint32_t>(total) * 13 + 8;
  char* p = static_cast<char*>(scratch ? pMemoryM->GetScratch(bytes, kTtScratchPoints) : pMemoryM->Alloc(bytes));
  if (!p) return false;
  // A reused scratch block still holds the previous glyph's points.
  memset(p, 0, bytes);
  o->pPointBlock = p;
  o->pX32 = reinterpret_cast<int32_t*>(p);
  o->pY32 = o->pX32 + total;
  o->pX = reinterpret_cast<int16_t*>(o->pY32 + total);
  o->pY = o->pX + total;
  o->pOnCurve = reinterpret_cast<uint8_t*>(o->pY + total);
  o->nPoints = points;
  o->pFirst = o->aFirstM;
  o->pLast = o->aLastM;
  if (contours > TtOutline::kInlineContours) {
    // One block serves both arrays, firsts then lasts, at 4 bytes an entry.
    auto* c = static_cast<int32_t*>(pMemoryM->Alloc(static_cast<uint32_t>(contours) * 8));
    if (!c) return false;
    o->pContourBlock = c;
    o->pFirst = c;
    o->pLast = c + contours;
  }
  return true;
}

TtOutline* TtFile::NewOutline(int32_t points, int32_t contours) {
  auto* o = static_cast<TtOutline*>(pMemoryM->AllocZero(sizeof(TtOutline)));
  if (!o) return nullptr;
  if (!AllocPoints(o, points, contours, false)) {
    // AllocZero left the unset pointers null, so a half-built outline can be released here.
    ReleaseOutline(o);
    return nullptr;
  }
  return o;
}

// Serves scratch and ordinary outlines alike, since ReleaseScratch keeps a role's own block for
// reuse and frees a different one. The outline goes last because its fields name the other blocks.
void TtFile::ReleaseOutline(TtOutline* o) {
  if (!o) return;
  pMemoryM->ReleaseScratch(o->pPointBlock, kTtScratchPoints);
  pMemoryM->Free(o->pContourBlock);
  pMemoryM->Free(o->pComponents);
  pMemoryM->ReleaseScratch(o, kTtScratchOutline);
}

// Contour ends must rise; n is the last end + 1.
static bool CheckContours(const TtOutline* o, int32_t contours) {
  int32_t next = 0;
  for (int32_t k = 0; k < contours; k++) {
    // next is the lowest end still allowed: after an end of 3 it is 4, so a second end of 3 is
    // refused.
    if (o->pLast[k] < next) return false;
    next = o->pLast[k] + 1;
  }
  return next <= kMaxPoints;
}

bool TtFile::DecodeGlyf(TtStream* s, TtOutline* o) {
  int32_t contours = static_cast<int16_t>(s->ReadShort());
  o->xMin = static_cast<int16_t>(s->ReadShort());
  o->yMin = static_cast<int16_t>(s->ReadShort());
  o->xMax = static_cast<int16_t>(s->ReadShort());
  o->yMax = static_cast<int16_t>(s->ReadShort());
  if (s->Failed()) return false;
  o->nContours = contours;
  // A negative count marks a composite glyph: it has no points of its own, just the room for the
  // metric points.
  if (contours < 0) return AllocPoints(o, 0, 0, true) && ReadComponents(s, o, true);
  if (contours == 0) return AllocPoints(o, 0, 0, true);
  if (static_cast<uint32_t>(contours) * 2 > s->Left()) return false;
  // The ends are read twice: first for the point count the block needs.
  uint32_t at = s->Tell();
  s->Skip(2 * (contours - 1));
  // The last contour's end gives the count: an end of 11 means 12 points.
  int32_t n = s->ReadUShort() + 1;
  if (n > kMaxPoints || !AllocPoints(o, n, contours, true)) return false;
  s->Seek(at);
  for (int32_t k = 0; k < contours; k++) {
    o->pLast[k] = s->ReadUShort();
    o->pFirst[k] = k ? o->pLast[k - 1] + 1 : 0;
  }
  // With rising ends, the last being n - 1, the contour indexes stay inside the point block.
  if (!CheckContours(o, contours)) return false;
  s->Skip(s->ReadUShort());  // instructions: no hinting
  uint8_t* flags = o->pOnCurve;  // the flags, reduced to bit 0 at the end
  for (int32_t i = 0; i < n && !s->Failed();) {
    uint8_t f = s->ReadByte();
    flags[i++] = f;
    // Bit 3 repeats the flag: 9 followed by a count of 3 sets four points. The test on i stops a
    // long repeat at the last point.
    if (f & 8)
      for (int32_t r = s->ReadByte(); r > 0 && i < n; r--) flags[i++] = f;
  }
  // Bit 1 means a one-byte delta whose sign is bit 4; without bit 1, a set bit 4 repeats the last
  // x. So flag 0x12 with byte 5 adds 5, 0x02 with byte 5 subtracts 5, 0x10 reads nothing and 0x00
  // reads a signed short.
  int16_t v = 0;
  for (int32_t i = 0; i < n; i++) {
    uint8_t f = flags[i];
    if (f & 2)
      v = static_cast<int16_t>(v + ((f & 16) ? s->ReadByte() : -s->ReadByte()));
    else if (!(f & 16))
      v = static_cast<int16_t>(v + s->ReadShort());
    o->pX[i] = v;
  }
  // The y deltas follow the whole x array, hence a second pass; bits 2 and 5 take the parts of
  // bits 1 and 4.
  v = 0;
  for (int32_t i = 0; i < n; i++) {
    uint8_t f = flags[i];
    if (f & 4)
      v = static_cast<int16_t>(v + ((f & 32) ? s->ReadByte() : -s->ReadByte()));
    else if (!(f & 32))
      v = static_cast<int16_t>(v + s->ReadShort());
    o->pY[i] = v;
  }
  for (int32_t i = 0; i < n; i++) flags[i] &= 1;
  return !s->Failed();
}

bool TtFile::ReadComponents(TtStream* s, TtOutline* o, bool instructions) {
  int32_t room = kComponentRoom;
  auto* words = static_cast<uint16_t*>(pMemoryM->Alloc(room * 2));
  if (!words) return false;
  o->pComponents = words;
  int32_t count = 0;
  uint16_t flags;
  do {
    // A component takes at most 2 + 2 + 4 = 8 words, so one check here covers the whole turn of
    // the loop.
    if (room - count < 10) {
      int32_t grown = room + room / 2;
      auto* more = static_cast<uint16_t*>(pMemoryM->Resize(words, grown * 2));
      // The old block is still in o->pComponents, where the caller's cleanup finds it.
      if (!more) return false;
      o->pComponents = words = more;
      room = grown;
    }
    flags = s->ReadUShort();
    words[count++] = flags;
    words[count++] = s->ReadUShort();
    // Two byte-sized arguments share one word. Flags 9, word arguments and a single scale, give 3
    // extra words, 5 for the component.
    int32_t extra = (flags & 1) ? 2 : 1;
    if (flags & 8) extra += 1;
    else if (flags & 0x40) extra += 2;
    else if (flags & 0x80) extra += 4;
    for (int32_t i = 0; i < extra; i++) words[count++] = s->ReadUShort();
    if (s->Failed()) return false;
  } while (flags & 0x20);
  // The instruction length follows the last component, whose flags are still held here.
  if (instructions && (flags & 0x100)) s->Skip(s->ReadUShort());
  o->nComponentWords = count;
  return !s->Failed();
}

namespace {

// Seven bits a byte, lowest group first, with the top bit set when more follow: 0x85 0x01 is 5 +
// 128 = 133.
uint32_t ReadVarUint(TtStream* s) {
  uint32_t value = 0;
  for (int32_t shift = 0; shift < 28; shift += 7) {
    uint8_t b = s->ReadByte();
    value |= static_cast<uint32_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return value;
  }
  return 0x7FFFFFFF;  // too long: over any point limit
}

// One point of the compressed layout: its delta and whether it is on the curve.
void ReadPackedPoint(TtStream* s, int32_t* dx, int32_t* dy, bool* on) {
  uint8_t b0 = s->ReadByte();
  uint8_t b1 = s->ReadByte();
  int32_t q = b0 >> 6;
  int32_t v = (b0 & 0x3F) << 8 | b1;
  // The escape for large moves: full shorts follow, and q carries the on-curve state. A zero v
  // with q of 2 or 3 falls through as a zero move on the curve.
  if (v == 0 && q <= 1) {
    *dx = static_cast<int16_t>(s->ReadShort());
    *dy = static_cast<int16_t>(s->ReadShort());
    *on = q == 0;
    return;
  }
  int32_t a, b;
  if (v < 2200) {
    a = v;
    b = 0;
  } else if (v < 12604) {
    // Base 102 packs two values of 1 to 102: v = 2405 gives t = 205, so a = 3 and b = 2. The later
    // branches do the same with one or two more bytes.
    int32_t t = v - 2200;
    a = t / 102 + 1;
    b = t % 102 + 1;
  } else if (v < 14652) {
    int32_t t = (v - 12604) << 8 | s->ReadByte();
    a = t / 724 + 1;
    b = t % 724 + 1;
  } else {
    int32_t t = ((v - 14652) << 8 | s->ReadByte()) << 8;
    t |= s->ReadByte();
    a = t / 10650;
    b = t % 10650;
  }
  int32_t x, y;
  // q turns (a, b) by quarter turns. Bit 0 of x is then the off-curve mark and the rest is the
  // delta: a = 3, b = 2 with q = 1 gives x = -2, so dx = -1, dy = 3, on the curve.
  switch (q) {
    case 0: x = a; y = b; break;
    case 1: x = -b; y = a; break;
    case 2: x = -a; y = -b; break;
    default: x = b; y = -a; break;
  }
  *dx = x >> 1;
  *dy = y;
  *on = (x & 1) == 0;
}

}  // namespace

// This layout holds no bounding box, so the point loop gathers xMin and yMax, the two bounds
// AddMetricPoints uses.
bool TtFile::DecodeCompressed(TtStream* s, TtOutline* o) {
  int32_t contours = static_cast<int16_t>(s->ReadShort());
  if (s->Failed()) return false;
  o->nContours = contours;
  if (contours < 0) return AllocPoints(o, 0, 0, true) && ReadComponents(s, o, false);
  if (contours == 0) return AllocPoints(o, 0, 0, true);
  if (static_cast<uint32_t>(contours) > s->Left()) return false;
  // The counts are read twice: first for the size of the point block.
  uint32_t at = s->Tell();
  uint64_t n = 0;
  // A stored count is one less than the contour's points. The 64-bit sum and the early stop keep
  // an oversized count from wrapping.
  for (int32_t k = 0; k < contours && n <= kMaxPoints; k++) n += ReadVarUint(s) + 1ull;
  if (s->Failed() || n > kMaxPoints || !AllocPoints(o, static_cast<int32_t>(n), contours, true)) return false;
  s->Seek(at);
  for (int32_t k = 0, next = 0; k < contours; k++) {
    o->pFirst[k] = next;
    o->pLast[k] = next + static_cast<int32_t>(ReadVarUint(s));
    next = o->pLast[k] + 1;
  }
  int32_t x = 0, y = 0;
  for (int32_t i = 0; i < o->nPoints; i++) {
    int32_t dx, dy;
    bool on;
    ReadPackedPoint(s, &dx, &dy, &on);
    x = static_cast<int16_t>(x + dx);
    y = static_cast<int16_t>(y + dy);
    o->pX[i] = static_cast<int16_t>(x);
    o->pY[i] = static_cast<int16_t>(y);
    o->pOnCurve[i] = on;
    // The first point sets both bounds; starting from 0 would be wrong for a glyph lying wholly
    // right of or below the origin.
    if (i == 0 || x < o->xMin) o->xMin = static_cast<int16_t>(x);
    if (i == 0 || y > o->yMax) o->yMax = static_cast<int16_t>(y);
  }
  return !s->Failed();
}

namespace {

struct GlyphMetrics {
  int32_t lsb, aw, tsb, ah;
};

}  // namespace

// Fills the four entries after the outline's points. With xMin 50, lsb 40 and aw 600, x becomes
// 10, 610 and 310 twice; with yMax 700, tsb 100 and ah 1000, the last two y are 800 and -200.
void TtFile::AddMetricPoints(TtOutline* o, uint32_t glyphIndex, int32_t* advance, int32_t* advanceHeight) {
  GlyphMetrics m{};
  if (bHmtxM && glyphIndex < hmtxM.glyphCount) {
    m.aw = hmtxM.pAdvance[glyphIndex];
    m.lsb = hmtxM.pBearing[glyphIndex];
  } else if (!bHmtxM) {
    m.aw = 2048;
  }
  if (bVmtxM && glyphIndex < vmtxM.glyphCount) {
    m.ah = vmtxM.pAdvance[glyphIndex];
    m.tsb = vmtxM.pBearing[glyphIndex];
  } else if (!bVmtxM && bHheaM) {
    // Without vertical metrics the line height stands in: 1900 + 500 + 0 gives ah 2400 and tsb
    // 240.
    m.ah = (hheaM.ascender - hheaM.descender + hheaM.lineGap) & 0xFFFF;
    m.tsb = m.ah / 10;
  }
  int32_t n = o->nPoints;
  int16_t* x = o->pX;
  int16_t* y = o->pY;
  x[n] = static_cast<int16_t>(o->xMin - m.lsb);
  y[n] = 0;
  x[n + 1] = static_cast<int16_t>(x[n] + m.aw);
  y[n + 1] = 0;
  x[n + 2] = static_cast<int16_t>((x[n] + x[n + 1]) >> 1);
  y[n + 2] = static_cast<int16_t>(o->yMax + m.tsb);
  x[n + 3] = x[n + 2];
  y[n + 3] = static_cast<int16_t>(y[n + 2] - m.ah);
  for (int32_t i = n; i < n + TtOutline::kMetricPoints; i++) o->pOnCurve[i] = 1;
  *advance = m.aw;
  *advanceHeight = m.ah;
}

// Null means no memory; a glyph that cannot be decoded comes back through empty(). The caller
// gives the outline back with ReleaseOutline.
TtOutline* TtFile::LoadGlyph(uint32_t glyphIndex, int32_t, int32_t* advance, int32_t* advanceHeight) {
  *advance = *advanceHeight = 0;
  auto* o = static_cast<TtOutline*>(pMemoryM->GetScratch(sizeof(TtOutline), kTtScratchOutline));
  if (!o) return nullptr;
  // GetScratch does not clear, and empty() would otherwise release the pointers of the previous
  // glyph.
  memset(o, 0, sizeof *o);
  o->nGlyphIndex = static_cast<uint16_t>(glyphIndex);
  auto empty = [&]() -> TtOutline* {
    // Anything decoded so far goes; an empty outline with zero metrics stays.
    pMemoryM->ReleaseScratch(o->pPointBlock, kTtScratchPoints);
    pMemoryM->Free(o->pContourBlock);
    pMemoryM->Free(o->pComponents);
    memset(o, 0, sizeof *o);
    o->nGlyphIndex = static_cast<uint16_t>(glyphIndex);
    if (!AllocPoints(o, 0, 0, true)) {
      ReleaseOutline(o);
      return nullptr;
    }
    return o;
  };
  if (!bGlyfM || !pLocaM || !(bHmtxM || bVmtxM) || glyphIndex >= nGlyphCountM) return empty();
  // Reads one entry past the glyph's own, so pLocaM must hold nGlyphCountM + 1 entries.
  uint32_t start = pLocaM[glyphIndex], end = pLocaM[glyphIndex + 1];
  if (start > end || end > nGlyfLengthM) return empty();
  bool ok;
  // Equal offsets mean a glyph without an outline, such as a space; unlike empty(), it keeps its
  // metrics.
  if (start == end) {
    ok = AllocPoints(o, 0, 0, true);
  } else {
    TtStream* s = TtStream::Open(pMemoryM, pStreamM, nGlyfOffsetM + start, end - start, 1);
    ok = s && (nGlyphFormatM == kTtCompressedGlyphFormat ? DecodeCompressed(s, o) : DecodeGlyf(s, o));
    TtStream::Close(s);
  }
  if (!ok) return empty();
  AddMetricPoints(o, glyphIndex, advance, advanceHeight);
  if (nEmboldenM && !TtOutlineEmbolden(o, pMemoryM, nUnitsPerEmM, nStrengthM)) {
    *advance = *advanceHeight = 0;
    return empty();
  }
  return o;
}
