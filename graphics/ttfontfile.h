#pragma once
// An opened TrueType file: its table directory, the tables the engine reads,
// the character map and the decoding of one glyph's outline (the standard
// glyf layout and the engine's compressed layout, glyphDataFormat 2000).
// All multi-byte values in the file are big-endian.
#include <cstdint>

#include "graphics/ttfontmemory.h"

constexpr int16_t kTtCompressedGlyphFormat = 2000;
constexpr uint16_t kTtAnyId = 0xFFFF;

// One decoded glyph. Points n .. n + 3 are the metric points (origin,
// advance, top, bottom); x32 and y32 are the scaler's.
struct TtOutline {
  static constexpr int32_t kInlineContours = 8;
  static constexpr int32_t kMetricPoints = 4;

  int32_t nContours;  // negative for a composite glyph
  int32_t* pFirst;    // per contour its first and last point index
  int32_t* pLast;
  int32_t aFirstM[kInlineContours];
  int32_t aLastM[kInlineContours];
  int32_t nPoints;    // outline points, metric points excluded
  int16_t* pX;        // n + 4 entries each, font units
  int16_t* pY;
  uint8_t* pOnCurve;
  int32_t* pX32;
  int32_t* pY32;
  void* pPointBlock;  // one block of 13 bytes per point
  void* pContourBlock;
  int16_t xMin, yMin, xMax, yMax;
  uint16_t* pComponents;  // raw words of a composite glyph
  int32_t nComponentWords;
  uint16_t nGlyphIndex;
};

// The horizontal or vertical header's values.
struct TtHheaTable {
  int16_t ascender, descender, lineGap, advanceMax;
  int16_t caretSlopeRise, caretSlopeRun;
  uint16_t numberOfMetrics;
};

// hmtx or vmtx: one advance and one side bearing per glyph.
struct TtMetricsTable {
  uint32_t glyphCount;
  uint16_t numberOfMetrics;
  uint16_t* pAdvance;
  int16_t* pBearing;
};

struct TtTableEntry {
  uint32_t tag, offset, length;
};

class TtFile {
 public:
  // Opens font index (0 for a single font) over the stream; null with
  // *status 10009 for a file without a directory or a maxp table, or 10008
  // when there is no room. The stream stays the caller's.
  static TtFile* Create(TtMemory* memory, int32_t fontIndex, TtStream* stream, ZelStatus* status);
  static void Destroy(TtFile* file);

  // The glyph index of a 16-bit character code through the chosen map;
  // 0 for a code the map does not hold.
  uint16_t GlyphIndex(uint32_t code);
  // The outline of a glyph (empty, zero metrics, for an index outside the
  // file or damaged data), or null when there is no room. Give it back with
  // ReleaseOutline. Advances in font units.
  TtOutline* LoadGlyph(uint32_t glyphIndex, int32_t keepInstructions, int32_t* advance,
                       int32_t* advanceHeight);
  void ReleaseOutline(TtOutline* outline);
  // A second outline of n + 4 points and c contours for merging composites,
  // from ordinary blocks; null when there is no room.
  TtOutline* NewOutline(int32_t points, int32_t contours);

  int32_t UnitsPerEm() const { return nUnitsPerEmM; }
  uint32_t GlyphCount() const { return nGlyphCountM; }
  // Character-map preference (0xFFFF: any); takes effect at the next map read.
  void SetPreference(uint16_t platform, uint16_t encoding);
  void SetEmbolden(int32_t on, int32_t strength) {
    nEmboldenM = on;
    nStrengthM = strength;
  }
  // The horizontal and vertical headers, null when absent (borrowed).
  const TtHheaTable* Hhea() const { return bHheaM ? &hheaM : nullptr; }
  const TtHheaTable* Vhea() const { return bVheaM ? &vheaM : nullptr; }
  int16_t UnderlinePosition() const { return nUnderlinePosM; }
  int16_t UnderlineThickness() const { return nUnderlineThickM; }
  // The hmtx advance of a glyph in font units (2048 without hmtx, 0 outside).
  int32_t Advance(uint32_t glyphIndex) const;
  int16_t CmapFormat() const { return nCmapFormatM; }
  TtMemory* Memory() const { return pMemoryM; }

 private:
  const TtTableEntry* FindTable(uint32_t tag) const;
  TtStream* OpenTable(uint32_t tag);
  bool ReadDirectory(int32_t fontIndex);
  bool ReadTables();
  bool ReadLoca();
  bool ReadMetrics(uint32_t tag, const TtHheaTable& header, TtMetricsTable* out);
  void ReadCmap();
  uint16_t LookupFormat4(uint32_t code) const;
  bool DecodeGlyf(TtStream* s, TtOutline* o);
  bool DecodeCompressed(TtStream* s, TtOutline* o);
  bool ReadComponents(TtStream* s, TtOutline* o, bool instructions);
  bool AllocPoints(TtOutline* o, int32_t points, int32_t contours, bool scratch);
  void AddMetricPoints(TtOutline* o, uint32_t glyphIndex, int32_t* advance, int32_t* advanceHeight);

  TtMemory* pMemoryM;
  TtStream* pStreamM;
  TtTableEntry* pTablesM;
  int32_t nTablesM;
  uint32_t nDirectoryOffsetM;
  int32_t nUnitsPerEmM;
  int16_t nLocaFormatM;
  int16_t nGlyphFormatM;
  bool bHeadM, bHheaM, bVheaM;
  TtHheaTable hheaM, vheaM;
  uint32_t* pLocaM;
  uint32_t nLocaCountM;
  TtMetricsTable hmtxM, vmtxM;
  bool bHmtxM, bVmtxM;
  uint32_t nGlyfOffsetM, nGlyfLengthM;
  bool bGlyfM;
  // Character map.
  uint8_t* pCmapM;
  uint32_t nCmapLengthM;
  uint32_t nCmapSubOffsetM;
  int16_t nCmapFormatM;
  bool bCmapReadM;
  uint16_t nPlatformM, nEncodingM;
  int16_t nUnderlinePosM, nUnderlineThickM;
  int32_t nEmboldenM;
  int32_t nStrengthM;
  uint32_t nGlyphCountM;
};

// Moves the outline's points outward for a bold face (font units); strength
// in 16.16. Nothing for a glyph without contours. Answers false when there
// is no room for the copy of the points.
bool TtOutlineEmbolden(TtOutline* outline, TtMemory* memory, int32_t unitsPerEm, int32_t strength);
