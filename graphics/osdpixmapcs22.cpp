/*
 * Puts a palette pixmap into the device's OSD memory as one block of header, palette and pixels,
 * in that order. A negative nBlockOffsetM means there is no block: Show then asks the device for
 * one, and the other writers send nothing. Show sends header and palette each time, and pixel rows
 * only when given a piece. Without the CS22 device nothing is sent.
 */
#include <cstring>

#include "graphics/osd.h"
#include "graphics/osdcolormap.h"
#include "graphics/osdpixmap.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"

namespace {

// The process's device when it is the CS22 one, else null.
OsdCS22* Device(ref<Osd>* holder) {
  *holder = Osd::Current();
  // The flag is what makes the static_cast below valid. The caller's holder keeps the device
  // referenced while the raw pointer is in use.
  if (!*holder || (*holder)->DeviceFlag() != 1) return nullptr;
  return static_cast<OsdCS22*>(holder->get());
}

int32_t CS22Bits(OsdColorMap* map) {
  int32_t entries = map ? map->GetCount() : 0;
  return entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
}

}  // namespace

OsdPixmapCS22::OsdPixmapCS22(const Rect& rect, OsdColorMap* colorMap, int32_t word1, int32_t word2)
    : OsdPixmap(rect, colorMap, word1, word2),
      nHeaderSizeM(8),
      nScreenXM(0),
      nScreenYM(0),
      nBlockOffsetM(-1),
      nBlockSizeM(0),
      nLinkM(-1),
      nMix1M(8),
      nMix2M(8),
      nHeader0M(0),
      nHeader1M(0) {
  nBitsM = CS22Bits(colorMap);
  // Whole 32-bit words: 33 pixels at 8 bits give (264 + 31) / 32 = 9 words, or 36 bytes. Three
  // such rows make 108 bytes, rounded up to 112 on the next line.
  nStrideM = 4 * ((nBitsM * rect.Width() + 31) / 32);
  nBufferSizeM = (static_cast<uint32_t>(nStrideM) * static_cast<uint32_t>(rect.Height()) + 7) & ~7u;
  nBlockSizeM = colorMap->GetPaletteBytes() + nHeaderSizeM + nBufferSizeM;
  // A chunk is never empty; an empty pixmap still gets the smallest one.
  pPixelsM = static_cast<uint8_t*>(Pool()->GetChunk(nBufferSizeM ? nBufferSizeM : 8, kOwnerOsd));
  if (!pPixelsM) ZelAssertionFailure("", "", 310, "OsdPixmapCS22");
}

OsdPixmapCS22::~OsdPixmapCS22() {
  Hide();
  Pool()->ReturnChunk(pPixelsM);
}

void OsdPixmapCS22::WriteHeader(int32_t x, int32_t y) {
  // Kept even without a device or block, so that RewriteHeader can repeat the position. From Show
  // it already includes the device's origin.
  nScreenXM = x;
  nScreenYM = y;
  // Positions go in halved, 9 bits each: x = 100 and y = 50 give 50 | 25 << 9 = 0x3232. The masks
  // cut off anything wider.
  uint32_t w0 = static_cast<uint32_t>(x / 2) & 0x1ff;
  w0 |= (static_cast<uint32_t>(y / 2) & 0x1ff) << 9;
  uint32_t strideWords = static_cast<uint32_t>(nStrideM / 4);
  if (nBitsM == 8)
    w0 |= 1u << 18 | static_cast<uint32_t>(nMix1M & 0xf) << 19 | (strideWords & 0xff) << 23;
  else
    w0 |= static_cast<uint32_t>(nMix1M & 0xf) << 20 | (strideWords & 0x7f) << 24;
  w0 |= 1u << 31;
  uint32_t link = nLinkM < 0 ? 0 : static_cast<uint32_t>(nLinkM);
  uint32_t w1 = static_cast<uint32_t>(nMix2M & 0xf) << 1;
  w1 |= (static_cast<uint32_t>(GetHeight() / 2) & 0x1ff) << 6;
  if (nBitsM == 2) w1 |= 1u << 15;
  // The link counts in units of 32 bytes; a remainder is lost.
  w1 |= ((link / 32) & 0xffff) << 16;
  nHeader0M = w0;
  nHeader1M = w1;
  ref<Osd> holder;
  OsdCS22* device = Device(&holder);
  if (!device || nBlockOffsetM < 0) return;
  uint8_t bytes[8];
  for (int i = 0; i < 4; i++) {
    bytes[i] = static_cast<uint8_t>(w0 >> (24 - 8 * i));
    bytes[4 + i] = static_cast<uint8_t>(w1 >> (24 - 8 * i));
  }
  device->Write(static_cast<uint32_t>(nBlockOffsetM), 8, bytes);
}

void OsdPixmapCS22::RewritePalette() {
  ref<Osd> holder;
  OsdCS22* device = Device(&holder);
  if (!device || nBlockOffsetM < 0 || !colorMapM || colorMapM->GetPaletteBytes() == 0) return;
  static_cast<OsdColorMapCS22*>(colorMapM.get())->Upload(device, nBlockOffsetM + nHeaderSizeM);
}

void OsdPixmapCS22::Show(int32_t x, int32_t y, const Rect* piece) {
  ref<Osd> holder;
  OsdCS22* device = Device(&holder);
  if (!device) return;
  Point origin;
  device->GetOrigin(&origin);
  x += origin.x;
  y += origin.y;
  ref<OsdPixmapCS22> previous;
  if (nBlockOffsetM < 0) {
    bool placed = false;
    previous = device->PlaceBlock(this, &placed);
    if (!placed) return;
  }
  WriteHeader(x, y);
  RewritePalette();
  uint32_t data = static_cast<uint32_t>(nBlockOffsetM) + nHeaderSizeM + colorMapM->GetPaletteBytes();
  if (piece) {
    if (piece->left == 0 && piece->top == 0 && piece->right == GetWidth() &&
        piece->bottom == GetHeight()) {
      device->Write(data, nBufferSizeM, pPixelsM);
    } else if (piece->bottom > piece->top && piece->top >= 0) {
      // Whole rows go out, so left and right are ignored. The range is widened to multiples of 8:
      // with a stride of 12, rows 1 and 2 are 24 bytes from 12 and become 32 bytes from 8. length
      // has to grow before start is reduced, or the end of the last row would be missed.
      uint32_t start = static_cast<uint32_t>(piece->top) * nStrideM;
      uint32_t length = static_cast<uint32_t>(piece->bottom - piece->top) * nStrideM;
      length += start % 8;
      start -= start % 8;
      length = (length + 7) & ~7u;
      if (start < nBufferSizeM) {
        if (length > nBufferSizeM - start) length = nBufferSizeM - start;
        device->Write(data + start, length, pPixelsM + start);
      }
    }
  }
  // The link is part of the header, so the previous block's header goes out last, after this
  // block's contents.
  if (previous) previous->RewriteHeader();
}

void OsdPixmapCS22::Hide() {
  if (nBlockOffsetM < 0) return;
  ref<Osd> holder;
  if (OsdCS22* device = Device(&holder)) {
    device->ResetChain(this);
  } else {
    nBlockOffsetM = -1;
    nLinkM = -1;
  }
}

void OsdPixmapCS22::CopyFrom(OsdPixmap* other) {
  OsdPixmap::CopyFrom(other);
  if (auto* cs22 = dynamic_cast<OsdPixmapCS22*>(other)) {
    // Block, link and position stay this pixmap's own; the mix values reach the device with the
    // next header.
    nMix1M = cs22->nMix1M;
    nMix2M = cs22->nMix2M;
  }
}
