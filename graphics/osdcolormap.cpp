/*
 * Keeps the palette of an indexed format and converts colours to and from pixel values. Entries
 * live in a pool array, with one bit set marking used entries and another marking reserved ones;
 * direct formats have no entries and are decoded arithmetically. Edits set the dirty flag or raise
 * the change count, and Upload turns the whole palette into 16-bit chip entries, writes them
 * through the device and clears the flag.
 */
#include "graphics/osdcolormap.h"

#include "graphics/osd.h"
#include "runtime/mempool.h"

OsdColorMap::OsdColorMap(int32_t format)
    : ZelCore(kOwnerOsd),
      pColorsM(nullptr),
      nDirtyM(1),
      nFormatM(format),
      nCountM(EntryCountOf(format)),
      usedM(Pool(), kOwnerOsd),
      reservedM(Pool(), kOwnerOsd),
      nGlobalAlphaM(255) {
  // Direct formats keep a null array; every loop over entries is bounded by nCountM, which is 0
  // for them.
  if (nCountM) pColorsM = static_cast<OsdColor*>(Pool()->AllocZero(nCountM * sizeof(OsdColor), kOwnerOsd));
}

OsdColorMap::~OsdColorMap() {
  if (pColorsM) Pool()->Free(pColorsM);
}

int32_t OsdColorMap::EntryCountOf(int32_t format) {
  switch (format) {
    case 0: return 4;
    case 1: return 16;
    case 2: return 256;
    default: return 0;
  }
}

// The clone must have the same format, because its array is filled by this map's count. It starts
// dirty, as its own palette has not been uploaded.
void OsdColorMap::CopyInto(OsdColorMap* clone) const {
  for (int32_t i = 0; i < nCountM; i++) clone->pColorsM[i] = pColorsM[i];
  clone->usedM.Assign(usedM);
  clone->reservedM.Assign(reservedM);
  clone->nGlobalAlphaM = nGlobalAlphaM;
  clone->nDirtyM = 1;
}

void OsdColorMap::Clone(ref<OsdColorMap>* out) {
  auto* clone = new (Pool()) OsdColorMap(nFormatM);
  CopyInto(clone);
  *out = clone;
}

void OsdColorMapCS22::Clone(ref<OsdColorMap>* out) {
  // Builds the derived type so that the copy can still be uploaded.
  auto* clone = new (Pool()) OsdColorMapCS22(nFormatM);
  CopyInto(clone);
  *out = clone;
}

bool OsdColorMap::SetColor(int32_t index, OsdColor color) {
  if (index < 0 || index >= nCountM) return false;
  // Rewriting a used entry with the same colour does not raise the change count, though the map
  // still becomes dirty.
  if (!usedM.TestBit(index) || pColorsM[index].value != color.value) nChangesM++;
  usedM.SetBit(index, 1);
  pColorsM[index] = color;
  nDirtyM = 1;
  return true;
}

int32_t OsdColorMap::SetColors(int32_t first, int32_t count, const OsdColor* colors) {
  if (first < 0 || first >= nCountM) return 0;
  // Subtracting avoids overflow in first + count. With 16 entries, first 14 and count 5, the count
  // becomes 2.
  if (count > nCountM - first) count = nCountM - first;
  int32_t handled = 0;
  for (int32_t i = first; i < first + count; i++, handled++) {
    // Reserved entries keep their colour but still count as handled.
    if (IsReserved(i)) continue;
    if (!SetColor(i, colors[i])) break;
  }
  return handled;
}

bool OsdColorMap::GetColor(uint32_t value, OsdColor* out) const {
  if (nFormatM > 2) {
    *out = ValueToColor(value, nFormatM);
    return true;
  }
  // An unused or out-of-range index fails and leaves *out untouched.
  if (value >= static_cast<uint32_t>(nCountM) || !usedM.TestBit(static_cast<int32_t>(value)))
    return false;
  *out = pColorsM[value];
  return true;
}

bool OsdColorMap::IsUsed(int32_t index) const {
  // An index outside the map reports as used, so a search for a free entry will not pick it.
  if (index < 0 || index >= nCountM) return true;
  return usedM.TestBit(index) != 0;
}

// Compares squared differences over all four bytes, alpha included. Ties go to the lowest index,
// and a map with no used entries answers 0.
int32_t OsdColorMap::FindNearest(OsdColor color) const {
  int32_t best = 0;
  uint32_t bestDistance = UINT32_MAX;
  for (int32_t i = 0; i < nCountM; i++) {
    if (!usedM.TestBit(i)) continue;
    uint32_t d = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      int32_t diff = static_cast<int32_t>((pColorsM[i].value >> shift) & 0xff) -
                     static_cast<int32_t>((color.value >> shift) & 0xff);
      d += static_cast<uint32_t>(diff * diff);
    }
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

bool OsdColorMap::AllocateEntry(int32_t* index) {
  for (int32_t i = 0; i < nCountM; i++) {
    if (usedM.TestBit(i)) continue;
    // Only the used bit changes; the entry shows its old colour until SetColor is called.
    usedM.SetBit(i, 1);
    nChangesM++;
    *index = i;
    return true;
  }
  return false;
}

bool OsdColorMap::FreeEntry(int32_t index) {
  if (index < 0 || index >= nCountM) return false;
  if (usedM.TestBit(index)) nChangesM++;
  // The colour stays in the array, and Upload still sends it.
  usedM.SetBit(index, 0);
  return true;
}

void OsdColorMap::Reserve(int32_t index) {
  if (index >= 0 && index < nCountM) reservedM.SetBit(index, 1);
}

void OsdColorMap::Unreserve(int32_t index) {
  if (index >= 0 && index < nCountM) reservedM.SetBit(index, 0);
}

bool OsdColorMap::IsReserved(int32_t index) const { return reservedM.TestBit(index) != 0; }

OsdColor OsdColorMap::ValueToColor(uint32_t v, int32_t format) {
  switch (format) {
    case 3:
      return OsdColor(0xff000000u | ((v >> 11) & 0x1f) << 16 | ((v >> 5) & 0x3f) << 8 | (v & 0x1f));
    case 4:
      // Each 4-bit channel lands in the high half of its byte, so 0xf becomes 240, and
      // ColorToValue shifts it back without loss.
      return OsdColor(((v >> 12) & 0xf) << 4, ((v >> 8) & 0xf) << 4, ((v >> 4) & 0xf) << 4,
                      (v & 0xf) << 4);
    case 5:
      return OsdColor(v);
    default:
      return OsdColor(0u);
  }
}

uint32_t OsdColorMap::ColorToValue(OsdColor c, int32_t format) {
  switch (format) {
    case 3:
      return (c.Red() & 0x1f) << 11 | (c.Green() & 0x3f) << 5 | (c.Blue() & 0x1f);
    case 4:
      return (c.Red() >> 4) << 12 | (c.Green() >> 4) << 8 | (c.Blue() >> 4) << 4 | c.Alpha() >> 4;
    case 5:
      return c.value;
    default:
      return 0;
  }
}

namespace {

int32_t Clamp(int32_t v, int32_t hi) { return v < 0 ? 0 : v > hi ? hi : v; }

}  // namespace

uint16_t OsdColorMapCS22::EntryOf(OsdColor c) {
  int32_t a = static_cast<int32_t>(c.Alpha());
  // Full transparency gives entry 0 whatever the colour.
  if (a == 0) return 0;
  int32_t r = static_cast<int32_t>(c.Red()), g = static_cast<int32_t>(c.Green()),
          b = static_cast<int32_t>(c.Blue());
  // The weights add up to 256, so white stays at 255.
  int32_t y = Clamp((77 * r + 150 * g + 29 * b) / 256, 255);
  int32_t cb = Clamp((131 * b - 44 * r - 87 * g) / 256 + 128, 255);
  int32_t cr = Clamp((131 * r - 110 * g - 21 * b) / 256 + 128, 255);
  // Adding 8 rounds to the nearest step of 16 before the low four bits are dropped; the clamp
  // stops a carry into the neighbouring field.
  cb = Clamp(cb + 8, 255);
  cr = Clamp(cr + 8, 255);
  // The level runs opposite to alpha: 0 for 250 and above, 3 for the faintest. Opaque white has y
  // 255 and both chroma values 136, which packs to 0xfe20.
  int32_t level = a <= 84 ? 3 : a <= 168 ? 2 : a <= 249 ? 1 : 0;
  return static_cast<uint16_t>((y >> 2) << 10 | (cb >> 4) << 6 | (cr >> 4) << 2 | level);
}

void OsdColorMapCS22::Upload(OsdCS22* device, uint32_t offset) {
  uint32_t bytes = GetPaletteBytes();
  auto* buffer = static_cast<uint8_t*>(Pool()->Alloc(bytes, kOwnerOsd));
  for (int32_t i = 0; i < nCountM; i++) {
    OsdColor c = pColorsM[i];
    // The scaling divides by 256, which would turn alpha 255 into 254 even at full global alpha,
    // so 255 skips it. Only the local copy changes.
    if (nGlobalAlphaM != 255)
      c = OsdColor((c.value & 0xffffff) | ((c.Alpha() * nGlobalAlphaM) / 256) << 24);
    uint16_t entry = EntryOf(c);
    // The high byte goes first whatever the host's byte order. The buffer must hold two bytes for
    // each entry.
    buffer[2 * i] = static_cast<uint8_t>(entry >> 8);
    buffer[2 * i + 1] = static_cast<uint8_t>(entry);
  }
  device->Write(offset, bytes, buffer);
  Pool()->Free(buffer);
  nDirtyM = 0;
}
