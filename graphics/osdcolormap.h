#pragma once
// Colour maps: for the palette formats 0-2 a palette of 4, 16 or 256 colours
// with the entries in use and the entries reserved (by colour ramps); for the
// direct formats 3-5 only the rules between colours and pixel values. The
// CS22 map writes its palette into OSD memory in the chip's 16-bit form,
// scaled by the global alpha (which is how regions fade).
#include <cstdint>

#include "graphics/osdcolor.h"
#include "runtime/zelbitarray.h"
#include "runtime/zelcore.h"

class OsdCS22;

class OsdColorMap : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool); format 0-5.
  explicit OsdColorMap(int32_t format);
  ~OsdColorMap() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // A new map of the same class in the same pool with this one's entries,
  // bits and global alpha, dirty; *out holds it.
  virtual void Clone(ref<OsdColorMap>* out);
  // Bytes of the palette in the device's memory (0 for a plain map).
  virtual uint32_t GetPaletteBytes() { return 0; }

  // False when index >= count; else stores, marks used and dirty.
  bool SetColor(int32_t index, OsdColor color);
  // Entries handled from first on (reserved entries skipped); colours is
  // indexed by the entry index itself.
  int32_t SetColors(int32_t first, int32_t count, const OsdColor* colors);
  // Direct formats: the value's colour; palette formats: a used entry's
  // colour. False (out unchanged) otherwise.
  bool GetColor(uint32_t value, OsdColor* out) const;
  // True for an index at or beyond the count.
  bool IsUsed(int32_t index) const;
  // The used entry nearest in red, green, blue and alpha (lowest on ties);
  // 0 when none is used.
  int32_t FindNearest(OsdColor color) const;
  bool AllocateEntry(int32_t* index);
  bool FreeEntry(int32_t index);
  void Reserve(int32_t index);
  void Unreserve(int32_t index);
  bool IsReserved(int32_t index) const;
  void SetGlobalAlpha(int32_t alpha) { nGlobalAlphaM = alpha & 0xff; }
  int32_t GetGlobalAlpha() const { return nGlobalAlphaM; }
  int32_t GetFormat() const { return nFormatM; }
  int32_t GetCount() const { return nCountM; }
  bool IsDirty() const { return nDirtyM != 0; }
  // Moves on whenever an entry's colour or use changes (a colour set again
  // to what it holds is no change): a picture drawn by nearest colours is
  // still right while it stands.
  uint32_t GetChangeCount() const { return nChangesM; }

  // Formats 3-5 only (0 for the others).
  static OsdColor ValueToColor(uint32_t value, int32_t format);
  static uint32_t ColorToValue(OsdColor color, int32_t format);
  // 4, 16, 256 for formats 0-2; 0 for the direct formats.
  static int32_t EntryCountOf(int32_t format);

 protected:
  void CopyInto(OsdColorMap* clone) const;

  OsdColor* pColorsM;
  int32_t nDirtyM;
  int32_t nFormatM;
  int32_t nCountM;
  ZelBitArray usedM;
  ZelBitArray reservedM;
  int32_t nGlobalAlphaM;
  uint32_t nChangesM = 0;
};

class OsdColorMapCS22 : public OsdColorMap {
 public:
  explicit OsdColorMapCS22(int32_t format) : OsdColorMap(format) {}
  void Clone(ref<OsdColorMap>* out) override;
  uint32_t GetPaletteBytes() override { return static_cast<uint32_t>(nCountM) * 2; }

  // Writes the palette (scaled by the global alpha) at offset of OSD memory
  // and clears the dirty flag.
  void Upload(OsdCS22* device, uint32_t offset);
  // The chip's 16-bit entry of a colour: Y 6 bits, Cb 4, Cr 4, level 2.
  static uint16_t EntryOf(OsdColor color);
};
