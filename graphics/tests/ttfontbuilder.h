/*
 * Turns a Font description into the bytes of a whole font file. Build encodes the glyphs one by
 * one with GlyfData or CompressedData, recording their offsets in loca, then writes the other
 * tables and joins them behind a directory. Both encoders store a point as its difference from the
 * previous one, carried on across contours; the compressed one passes each difference to
 * PackPoint. Sizes and counts normally follow from the glyphs, but a Font can override some of
 * them to describe inconsistent files.
 */
#pragma once
// Test side: builds small TrueType files byte by byte (big-endian, field by
// field) from glyph descriptions, in the glyf layout or in the engine's
// compressed layout (glyphDataFormat 2000). The compressed encoder is written
// from the decoding rules and picks the shortest form for every point.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fonttest {

struct Point {
  int x, y;
  bool on = true;
};

// raw wins over components, and components over contours. In the glyf layout a composite's
// bounding box still comes from contours, so it is all zero when there are none.
struct Glyph {
  std::vector<std::vector<Point>> contours;
  int advance = 1024;
  int lsb = 0;
  std::vector<uint16_t> components;  // raw words of a composite glyph
  std::vector<uint8_t> raw;          // when set, the glyph's data as is
};

struct Cmap {
  // Any format other than 0 and 6 is written as format 4.
  uint16_t platform, encoding, format;  // formats 0, 4 and 6
  std::map<uint16_t, uint16_t> map;
};

struct Font {
  int unitsPerEm = 2048;
  bool compressed = false;
  bool maxp = true;
  int numGlyphs = -1;    // maxp's count; -1: the glyph count
  int locaEntries = -1;  // -1: glyphs + 1
  int ascender = 1638, descender = -410, lineGap = 0;
  std::vector<Glyph> glyphs;
  std::vector<Cmap> cmaps;
};

class Bytes {
 public:
  std::vector<uint8_t> v;
  void U8(int x) { v.push_back(static_cast<uint8_t>(x)); }
  // Negative values come out in two's complement: -410 is written as FE 66.
  void U16(int x) { U8(x >> 8); U8(x); }
  void U32(uint32_t x) { U16(static_cast<int>(x >> 16)); U16(static_cast<int>(x & 0xFFFF)); }
  void Pad() { while (v.size() % 4) U8(0); }
  void Add(const std::vector<uint8_t>& o) { v.insert(v.end(), o.begin(), o.end()); }
  void Set16(size_t at, int x) { v[at] = static_cast<uint8_t>(x >> 8); v[at + 1] = static_cast<uint8_t>(x); }
};

inline void Bbox(const Glyph& g, int* x0, int* y0, int* x1, int* y1) {
  // Lets the first point set all four bounds; otherwise the initial zeros would stay in the box of
  // a glyph that lies wholly at positive coordinates. No points leave zeros.
  bool first = true;
  *x0 = *y0 = *x1 = *y1 = 0;
  for (auto& c : g.contours)
    for (auto& p : c) {
      if (first || p.x < *x0) *x0 = p.x;
      if (first || p.y < *y0) *y0 = p.y;
      if (first || p.x > *x1) *x1 = p.x;
      if (first || p.y > *y1) *y1 = p.y;
      first = false;
    }
}

inline std::vector<uint8_t> GlyfData(const Glyph& g) {
  Bytes b;
  if (!g.raw.empty()) return g.raw;
  int x0, y0, x1, y1;
  Bbox(g, &x0, &y0, &x1, &y1);
  if (!g.components.empty()) {
    b.U16(0xFFFF);
    b.U16(x0); b.U16(y0); b.U16(x1); b.U16(y1);
    for (uint16_t w : g.components) b.U16(w);
    return b.v;
  }
  // An empty glyph has no data at all, so its two loca offsets are equal.
  if (g.contours.empty()) return {};
  b.U16(static_cast<int>(g.contours.size()));
  b.U16(x0); b.U16(y0); b.U16(x1); b.U16(y1);
  // End points are inclusive indices, hence the start at -1: two contours of 4 points give 3 and
  // 7.
  int end = -1;
  for (auto& c : g.contours) b.U16(end += static_cast<int>(c.size()));
  b.U16(0);  // no instructions
  std::vector<Point> all;
  for (auto& c : g.contours) all.insert(all.end(), c.begin(), c.end());
  // Only the on-curve bit is set. With the short, same and repeat bits clear, every coordinate is
  // a full 16-bit difference, all x before all y.
  for (auto& p : all) b.U8(p.on ? 1 : 0);
  int px = 0;
  for (auto& p : all) { b.U16(p.x - px); px = p.x; }
  int py = 0;
  for (auto& p : all) { b.U16(p.y - py); py = p.y; }
  return b.v;
}

inline void VarUint(Bytes* b, uint32_t v) {
  // Seven bits at a time, lowest first, with the high bit marking that more follow: 300 becomes AC
  // 02. Zero still writes one byte.
  do {
    uint8_t byte = v & 0x7F;
    v >>= 7;
    b->U8(v ? byte | 0x80 : byte);
  } while (v);
}

// The shortest of the packed forms that decodes to (dx, dy, on).
inline void PackPoint(Bytes* b, int dx, int dy, bool on) {
  int X = 2 * dx + (on ? 0 : 1), Y = dy;
  // The on-curve flag is the lowest bit of X. Of the four quarter turns, only those with both
  // values non-negative are usable; the turn goes into the top two bits. For (-3, 5) on the curve,
  // X is -6 and turn 1 gives (5, 6): 2200 + 4 * 102 + 5 = 2613, so the bytes are 4A 35.
  struct Q { int a, b; } q[4] = {{X, Y}, {Y, -X}, {-X, -Y}, {-Y, X}};
  std::vector<uint8_t> best;
  for (int k = 0; k < 4; k++) {
    int A = q[k].a, B = q[k].b;
    if (A < 0 || B < 0) continue;
    std::vector<uint8_t> out;
    auto two = [&](int v) { out = {static_cast<uint8_t>(k << 6 | v >> 8), static_cast<uint8_t>(v)}; };
    // A zero move must use turn 2 or 3, because 00 00 and 40 00 introduce the six-byte form below.
    // The 14-bit ranges adjoin: 2200 + 102 * 102 = 12604, and 724 * 724 values fill the 2048 codes
    // up to 14652.
    if (B == 0 && A < 2200 && (A > 0 || k >= 2)) {
      two(A);
    } else if (A >= 1 && A <= 102 && B >= 1 && B <= 102) {
      two(2200 + (A - 1) * 102 + (B - 1));
    } else if (A >= 1 && A <= 724 && B >= 1 && B <= 724) {
      int t = (A - 1) * 724 + (B - 1);
      two(12604 + (t >> 8));
      out.push_back(static_cast<uint8_t>(t));
    } else if (B < 10650 && static_cast<int64_t>(A) * 10650 + B < (16384 - 14652) * 65536ll) {
      // The 64-bit product keeps the test from overflowing, and the limit keeps the leading code
      // below 16384.
      int t = A * 10650 + B;
      two(14652 + (t >> 16));
      out.push_back(static_cast<uint8_t>(t >> 8));
      out.push_back(static_cast<uint8_t>(t));
    } else {
      continue;
    }
    if (best.empty() || out.size() < best.size()) best = out;
  }
  if (best.empty()) {
    best = {static_cast<uint8_t>(on ? 0x00 : 0x40), 0, static_cast<uint8_t>(dx >> 8), static_cast<uint8_t>(dx),
            static_cast<uint8_t>(dy >> 8), static_cast<uint8_t>(dy)};
  }
  b->Add(best);
}

inline std::vector<uint8_t> CompressedData(const Glyph& g) {
  Bytes b;
  if (!g.raw.empty()) return g.raw;
  if (!g.components.empty()) {
    b.U16(0xFFFF);
    for (uint16_t w : g.components) b.U16(w);
    return b.v;
  }
  if (g.contours.empty()) return {};
  b.U16(static_cast<int>(g.contours.size()));
  // Stores the point count less one, so every contour needs at least one point.
  for (auto& c : g.contours) VarUint(&b, static_cast<uint32_t>(c.size() - 1));
  int px = 0, py = 0;
  for (auto& c : g.contours)
    for (auto& p : c) {
      PackPoint(&b, p.x - px, p.y - py, p.on);
      px = p.x;
      py = p.y;
    }
  return b.v;
}

inline std::vector<uint8_t> CmapTable(const std::vector<Cmap>& maps) {
  Bytes head, subs;
  head.U16(0);
  head.U16(static_cast<int>(maps.size()));
  size_t base = 4 + 8 * maps.size();
  for (auto& m : maps) {
    head.U16(m.platform);
    head.U16(m.encoding);
    head.U32(static_cast<uint32_t>(base + subs.v.size()));
    Bytes s;
    if (m.format == 0) {
      s.U16(0); s.U16(262); s.U16(0);
      for (int c = 0; c < 256; c++) s.U8(m.map.count(c) ? m.map.at(c) : 0);
    } else if (m.format == 6) {
      int first = m.map.empty() ? 0 : m.map.begin()->first;
      // An empty map gives last - first + 1 = 0, a subtable of only the 10 header bytes.
      int last = m.map.empty() ? -1 : m.map.rbegin()->first;
      s.U16(6); s.U16(10 + 2 * (last - first + 1)); s.U16(0); s.U16(first); s.U16(last - first + 1);
      for (int c = first; c <= last; c++) s.U16(m.map.count(c) ? m.map.at(c) : 0);
    } else {
      // One segment per code (idDelta), then the closing 0xFFFF segment.
      std::vector<std::pair<uint16_t, uint16_t>> segs(m.map.begin(), m.map.end());
      int n = static_cast<int>(segs.size()) + 1;
      s.U16(4); s.U16(16 + 8 * n); s.U16(0); s.U16(2 * n); s.U16(0); s.U16(0); s.U16(0);
      for (auto& [c, g] : segs) s.U16(c);
      s.U16(0xFFFF);
      s.U16(0);
      for (auto& [c, g] : segs) s.U16(c);
      s.U16(0xFFFF);
      // The difference is taken modulo 65536: code 0x41 to glyph 3 is stored as FFC2. The closing
      // segment's 1 turns 0xFFFF into glyph 0.
      for (auto& [c, g] : segs) s.U16((g - c) & 0xFFFF);
      s.U16(1);
      for (int i = 0; i < n; i++) s.U16(0);
    }
    subs.Add(s.v);
  }
  head.Add(subs.v);
  return head.v;
}

inline std::vector<uint8_t> Build(const Font& f) {
  std::map<std::string, std::vector<uint8_t>> t;
  int n = static_cast<int>(f.glyphs.size());
  Bytes glyf, loca;
  for (auto& g : f.glyphs) {
    loca.U32(static_cast<uint32_t>(glyf.v.size()));
    glyf.Add(f.compressed ? CompressedData(g) : GlyfData(g));
    glyf.Pad();
  }
  loca.U32(static_cast<uint32_t>(glyf.v.size()));
  // Cuts the table short or extends it with zero offsets, leaving glyf as it is.
  if (f.locaEntries >= 0) loca.v.resize(4 * f.locaEntries);
  Bytes head;
  head.U32(0x10000); head.U32(0x10000); head.U32(0); head.U32(0x5F0F3CF5);
  head.U16(0); head.U16(f.unitsPerEm);
  for (int i = 0; i < 16; i++) head.U8(0);
  head.U16(0); head.U16(0); head.U16(0); head.U16(0);
  head.U16(0); head.U16(8); head.U16(2);
  head.U16(1);  // long loca
  head.U16(f.compressed ? 2000 : 0);
  Bytes hhea;
  hhea.U32(0x10000); hhea.U16(f.ascender); hhea.U16(f.descender); hhea.U16(f.lineGap); hhea.U16(2048);
  hhea.U16(0); hhea.U16(0); hhea.U16(0); hhea.U16(1); hhea.U16(0); hhea.U16(0);
  for (int i = 0; i < 4; i++) hhea.U16(0);
  hhea.U16(0); hhea.U16(n);
  Bytes hmtx;
  for (auto& g : f.glyphs) { hmtx.U16(g.advance); hmtx.U16(g.lsb); }
  Bytes maxp;
  maxp.U32(0x5000); maxp.U16(f.numGlyphs >= 0 ? f.numGlyphs : n);
  t["head"] = head.v;
  t["hhea"] = hhea.v;
  if (f.maxp) t["maxp"] = maxp.v;
  t["hmtx"] = hmtx.v;
  t["loca"] = loca.v;
  t["glyf"] = glyf.v;
  if (!f.cmaps.empty()) t["cmap"] = CmapTable(f.cmaps);
  Bytes out;
  out.U32(0x10000);
  out.U16(static_cast<int>(t.size()));
  out.U16(0); out.U16(0); out.U16(0);
  // Offsets count from the start of the file, past 12 header bytes and 16 per table. The map's
  // order gives the directory its sorted tags.
  size_t offset = 12 + 16 * t.size();
  std::vector<uint8_t> body;
  for (auto& [tag, data] : t) {
    for (char c : tag) out.U8(c);
    out.U32(0);
    out.U32(static_cast<uint32_t>(offset + body.size()));
    // The length excludes the padding, which is added afterwards to align the next table.
    out.U32(static_cast<uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    while (body.size() % 4) body.push_back(0);
  }
  out.Add(body);
  return out.v;
}

// A square contour, counter-clockwise when ccw.
inline std::vector<Point> Box(int x0, int y0, int x1, int y1, bool ccw = false) {
  // With y pointing up. The default order is clockwise, the direction of outer contours in
  // TrueType.
  if (ccw) return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

}  // namespace fonttest
