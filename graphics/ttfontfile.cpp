// Opening a TrueType file and reading its tables. Every table is read
// through a range stream checked against the table's and the file's bounds:
// a table that does not fit counts as absent, and a file without maxp is
// refused.
#include "graphics/ttfontfile.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t Tag(const char (&t)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 8 | static_cast<uint8_t>(t[3]);
}

// Tables beyond this many entries are not a font.
constexpr int32_t kMaxTables = 256;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t U32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

}  // namespace

TtFile* TtFile::Create(TtMemory* memory, int32_t fontIndex, TtStream* stream, ZelStatus* status) {
  auto* f = static_cast<TtFile*>(memory->AllocZero(sizeof(TtFile)));
  if (!f) {
    if (status) *status = kTtErrNoMemory;
    return nullptr;
  }
  f->pMemoryM = memory;
  f->pStreamM = stream;
  f->nUnitsPerEmM = 2048;
  f->nPlatformM = f->nEncodingM = kTtAnyId;
  f->nCmapFormatM = -1;
  if (!stream || !f->ReadDirectory(fontIndex) || !f->ReadTables()) {
    Destroy(f);
    if (status) *status = kTtErrBadFile;
    return nullptr;
  }
  if (status) *status = kZelOk;
  return f;
}

void TtFile::Destroy(TtFile* f) {
  if (!f) return;
  TtMemory* m = f->pMemoryM;
  m->Free(f->pTablesM);
  m->Free(f->pLocaM);
  m->Free(f->hmtxM.pAdvance);
  m->Free(f->hmtxM.pBearing);
  m->Free(f->vmtxM.pAdvance);
  m->Free(f->vmtxM.pBearing);
  m->Free(f->pCmapM);
  m->Free(f);
}

const TtTableEntry* TtFile::FindTable(uint32_t tag) const {
  for (int32_t i = 0; i < nTablesM; i++)
    if (pTablesM[i].tag == tag) return &pTablesM[i];
  return nullptr;
}

TtStream* TtFile::OpenTable(uint32_t tag) {
  const TtTableEntry* t = FindTable(tag);
  return t ? TtStream::Open(pMemoryM, pStreamM, t->offset, t->length, 0) : nullptr;
}

bool TtFile::ReadDirectory(int32_t fontIndex) {
  TtStream* s = pStreamM;
  s->Rewind();
  uint32_t first = s->ReadLong();
  s->Rewind();
  if (first == Tag("ttcf")) {
    s->Skip(4);
    s->ReadLong();  // version
    uint32_t fonts = s->ReadLong();
    if (fontIndex < 0 || static_cast<uint32_t>(fontIndex) >= fonts) return false;
    s->Skip(4 * static_cast<uint32_t>(fontIndex));
    nDirectoryOffsetM = s->ReadLong();
    s->Seek(nDirectoryOffsetM);
  }
  s->ReadLong();  // sfnt version
  int32_t count = s->ReadUShort();
  s->Skip(6);
  if (s->Failed() || count > kMaxTables || static_cast<uint32_t>(count) * 16 > s->Left()) return false;
  pTablesM = static_cast<TtTableEntry*>(pMemoryM->Alloc(sizeof(TtTableEntry) * (count ? count : 1)));
  if (!pTablesM) return false;
  for (int32_t i = 0; i < count; i++) {
    TtTableEntry e;
    e.tag = s->ReadLong();
    s->ReadLong();  // checksum
    e.offset = s->ReadLong();
    e.length = s->ReadLong();
    // A table outside the file is left out, as if absent.
    if (static_cast<uint64_t>(e.offset) + e.length <= s->FileLength()) pTablesM[nTablesM++] = e;
  }
  return !s->Failed();
}

namespace {

bool ReadHead(TtStream* s, int32_t* unitsPerEm, int16_t* locaFormat, int16_t* glyphFormat) {
  s->Skip(16);  // version, fontRevision, checkSumAdjustment, magicNumber
  s->Skip(2);   // flags
  int32_t upem = s->ReadUShort();
  s->Skip(16 + 8 + 6);  // created, modified, bounding box, macStyle .. fontDirectionHint
  int16_t loca = static_cast<int16_t>(s->ReadShort());
  int16_t format = static_cast<int16_t>(s->ReadShort());
  if (s->Failed()) return false;
  *unitsPerEm = upem;
  *locaFormat = loca;
  *glyphFormat = format;
  return true;
}

bool ReadHhea(TtStream* s, TtHheaTable* h) {
  s->Skip(4);
  h->ascender = static_cast<int16_t>(s->ReadShort());
  h->descender = static_cast<int16_t>(s->ReadShort());
  h->lineGap = static_cast<int16_t>(s->ReadShort());
  h->advanceMax = static_cast<int16_t>(s->ReadShort());
  s->Skip(6);  // minSideBearing1, minSideBearing2, maxExtent
  h->caretSlopeRise = static_cast<int16_t>(s->ReadShort());
  h->caretSlopeRun = static_cast<int16_t>(s->ReadShort());
  s->Skip(2 + 8 + 2);  // caretOffset, reserved, metricDataFormat
  h->numberOfMetrics = s->ReadUShort();
  return !s->Failed();
}

}  // namespace

bool TtFile::ReadTables() {
  if (TtStream* s = OpenTable(Tag("head"))) {
    bHeadM = ReadHead(s, &nUnitsPerEmM, &nLocaFormatM, &nGlyphFormatM);
    TtStream::Close(s);
    if (!bHeadM) nUnitsPerEmM = 2048;
  }
  // Every scale divides by it.
  if (nUnitsPerEmM < 16 || nUnitsPerEmM > 16384) return false;
  if (TtStream* s = OpenTable(Tag("hhea"))) {
    bHheaM = ReadHhea(s, &hheaM);
    TtStream::Close(s);
  }
  if (TtStream* s = OpenTable(Tag("vhea"))) {
    bVheaM = ReadHhea(s, &vheaM);
    TtStream::Close(s);
  }
  TtStream* maxp = OpenTable(Tag("maxp"));
  if (!maxp) return false;
  maxp->Skip(4);
  nGlyphCountM = maxp->ReadUShort();
  bool maxpOk = !maxp->Failed();
  TtStream::Close(maxp);
  if (!maxpOk) return false;
  if (!ReadLoca()) return false;
  if (bHheaM) bHmtxM = ReadMetrics(Tag("hmtx"), hheaM, &hmtxM);
  if (bVheaM) bVmtxM = ReadMetrics(Tag("vmtx"), vheaM, &vmtxM);
  if (TtStream* s = OpenTable(Tag("post"))) {
    s->Seek(8);
    int16_t pos = static_cast<int16_t>(s->ReadShort());
    int16_t thick = static_cast<int16_t>(s->ReadShort());
    if (!s->Failed()) {
      nUnderlinePosM = pos;
      nUnderlineThickM = thick;
    }
    TtStream::Close(s);
  }
  if (const TtTableEntry* g = FindTable(Tag("glyf"))) {
    bGlyfM = true;
    nGlyfOffsetM = g->offset;
    nGlyfLengthM = g->length;
  }
  return true;
}

bool TtFile::ReadLoca() {
  const TtTableEntry* t = FindTable(Tag("loca"));
  if (!t || !bHeadM || (nLocaFormatM != 0 && nLocaFormatM != 1)) return true;
  uint32_t count = t->length >> (nLocaFormatM + 1);
  if (count == 0) return true;
  TtStream* s = TtStream::Open(pMemoryM, pStreamM, t->offset, t->length, 0);
  pLocaM = static_cast<uint32_t*>(pMemoryM->Alloc(count * 4));
  if (!s || !pLocaM) {
    TtStream::Close(s);
    return false;
  }
  for (uint32_t i = 0; i < count; i++) pLocaM[i] = nLocaFormatM ? s->ReadLong() : 2u * s->ReadUShort();
  TtStream::Close(s);
  nLocaCountM = count;
  if (nGlyphCountM >= count) nGlyphCountM = count - 1;
  return true;
}

bool TtFile::ReadMetrics(uint32_t tag, const TtHheaTable& header, TtMetricsTable* out) {
  uint32_t glyphs = nGlyphCountM;
  uint32_t pairs = header.numberOfMetrics;
  if (pairs == 0 || glyphs == 0) return false;
  if (pairs > glyphs) pairs = glyphs;
  TtStream* s = OpenTable(tag);
  if (!s) return false;
  out->pAdvance = static_cast<uint16_t*>(pMemoryM->Alloc(glyphs * 2));
  out->pBearing = static_cast<int16_t*>(pMemoryM->Alloc(glyphs * 2));
  bool ok = out->pAdvance && out->pBearing;
  for (uint32_t i = 0; ok && i < pairs; i++) {
    out->pAdvance[i] = s->ReadUShort();
    out->pBearing[i] = static_cast<int16_t>(s->ReadShort());
  }
  for (uint32_t i = pairs; ok && i < glyphs; i++) {
    out->pAdvance[i] = out->pAdvance[pairs - 1];
    // A table cut short leaves the remaining side bearings 0.
    out->pBearing[i] = s->Left() >= 2 ? static_cast<int16_t>(s->ReadShort()) : 0;
  }
  ok = ok && !s->Failed();
  TtStream::Close(s);
  if (!ok) {
    pMemoryM->Free(out->pAdvance);
    pMemoryM->Free(out->pBearing);
    *out = {};
    return false;
  }
  out->glyphCount = glyphs;
  out->numberOfMetrics = static_cast<uint16_t>(pairs);
  return true;
}

int32_t TtFile::Advance(uint32_t glyphIndex) const {
  if (!bHmtxM) return 2048;
  return glyphIndex < hmtxM.glyphCount ? hmtxM.pAdvance[glyphIndex] : 0;
}

void TtFile::SetPreference(uint16_t platform, uint16_t encoding) {
  nPlatformM = platform;
  nEncodingM = encoding;
  bCmapReadM = false;
}

// --- character map ---

void TtFile::ReadCmap() {
  bCmapReadM = true;
  nCmapFormatM = -1;
  if (!pCmapM) {
    const TtTableEntry* t = FindTable(Tag("cmap"));
    if (!t || t->length < 4) return;
    pCmapM = static_cast<uint8_t*>(pMemoryM->Alloc(t->length));
    if (!pCmapM) return;
    // The file stream's base is the file's first byte.
    memcpy(pCmapM, pStreamM->Base() + t->offset, t->length);
    nCmapLengthM = t->length;
  }
  const uint8_t* c = pCmapM;
  uint32_t subtables = U16(c + 2);
  if (4 + 8ull * subtables > nCmapLengthM) subtables = (nCmapLengthM - 4) / 8;
  auto format = [&](uint32_t i, uint32_t* offset) -> int32_t {
    *offset = U32(c + 4 + 8 * i + 4);
    return *offset + 2ull <= nCmapLengthM ? U16(c + *offset) : -1;
  };
  auto pick = [&](auto match) -> bool {
    for (uint32_t i = 0; i < subtables; i++) {
      uint32_t off;
      int32_t f = format(i, &off);
      if (f >= 0 && match(i, f)) {
        nCmapSubOffsetM = off;
        nCmapFormatM = static_cast<int16_t>(f);
        return true;
      }
    }
    return false;
  };
  uint16_t pp = nPlatformM, pe = nEncodingM;
  bool found = pick([&](uint32_t i, int32_t f) {
    if (f != 0 && f != 4 && f != 6) return false;
    uint16_t plat = U16(c + 4 + 8 * i), enc = U16(c + 4 + 8 * i + 2);
    return (plat == pp && (enc == pe || pe == kTtAnyId)) || (enc == pe && (plat == pp || pp == kTtAnyId));
  });
  for (int32_t want : {0, 6, 4})
    if (!found) found = pick([&](uint32_t, int32_t f) { return f == want; });
  if (!found && subtables > 0) pick([](uint32_t i, int32_t) { return i == 0; });
}

uint16_t TtFile::LookupFormat4(uint32_t code) const {
  const uint8_t* c = pCmapM;
  uint32_t o = nCmapSubOffsetM;
  if (o + 14ull > nCmapLengthM) return 0;
  uint32_t segX2 = U16(c + o + 6) & ~1u;
  if (o + 16ull + 4ull * segX2 > nCmapLengthM) return 0;
  uint32_t ends = o + 14, starts = o + 16 + segX2, deltas = starts + segX2, ranges = deltas + segX2;
  for (uint32_t i = 0; i < segX2; i += 2) {
    if (U16(c + ends + i) < code) continue;
    uint16_t start = U16(c + starts + i);
    if (code < start) return 0;
    uint16_t delta = U16(c + deltas + i);
    uint16_t range = U16(c + ranges + i);
    if (range == 0) return static_cast<uint16_t>(code + delta);
    uint64_t at = static_cast<uint64_t>(ranges) + i + range + 2 * (code - start);
    if (at + 2 > nCmapLengthM) return 0;
    return static_cast<uint16_t>(U16(c + at) + delta);
  }
  return 0;
}

uint16_t TtFile::GlyphIndex(uint32_t code) {
  if (!bCmapReadM) ReadCmap();
  code &= 0xFFFF;
  const uint8_t* c = pCmapM;
  uint32_t o = nCmapSubOffsetM;
  switch (nCmapFormatM) {
    case 0:
      if (code > 255 || o + 6ull + code >= nCmapLengthM) return 0;
      return c[o + 6 + code];
    case 4:
      return LookupFormat4(code);
    case 6: {
      if (o + 10ull > nCmapLengthM) return 0;
      uint16_t index = static_cast<uint16_t>(code - U16(c + o + 6));
      if (index >= U16(c + o + 8) || o + 12ull + 2 * index > nCmapLengthM) return 0;
      return U16(c + o + 10 + 2 * index);
    }
    default:
      return static_cast<uint16_t>(code);
  }
}
