/*
 * Mixes and composites packed colours one byte at a time in integer arithmetic. Mix and Over use
 * simple weights, while MixWeighted and Composite also divide by the combined alpha, so
 * transparent colours contribute less. BlendPercent scales the source alpha and leaves the rest to
 * Composite.
 */
#include "graphics/osdcolor.h"

namespace {

uint32_t Channel(uint32_t word, int shift) { return (word >> shift) & 0xff; }

}  // namespace

OsdColor OsdColor::Mix(OsdColor a, OsdColor b, uint32_t t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // Needs t from 0 to 100, since 100 - t is unsigned. Adding 50 rounds: 100 and 200 at t = 25
    // give 12550 / 100 = 125.
    uint32_t c = (Channel(a.value, shift) * (100 - t) + Channel(b.value, shift) * t + 50) / 100;
    out |= (c & 0xff) << shift;
  }
  return OsdColor(out);
}

OsdColor OsdColor::Over(OsdColor dst, OsdColor src) {
  uint32_t a = src.Alpha(), d = dst.Alpha();
  uint32_t out = ((a + d - (a * d) / 255) & 0xff) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t c = (Channel(src.value, shift) * a + Channel(dst.value, shift) * (255 - a) + 127) / 255;
    out |= (c & 0xff) << shift;
  }
  return OsdColor(out);
}

OsdColor OsdColor::MixWeighted(OsdColor a, OsdColor b, uint32_t t) {
  uint32_t wb = t * b.Alpha(), wa = (100 - t) * a.Alpha(), g = wa + wb;
  // Two weightless colours would otherwise divide by zero below.
  if (g == 0) return OsdColor(0u);
  uint32_t out = (((g + 50) / 100) & 0xff) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t c = (wb * Channel(b.value, shift) + wa * Channel(a.value, shift) + g / 2) / g;
    out |= (c & 0xff) << shift;
  }
  return OsdColor(out);
}

OsdColor OsdColor::Composite(OsdColor dst, OsdColor src) {
  uint32_t as = src.Alpha(), ad = dst.Alpha();
  // This is the result alpha times 255: two alphas of 128 give 48896, which rounds to 192.
  uint32_t d = 255 * (as + ad) - as * ad;
  if (d == 0) return OsdColor(0u);
  uint32_t out = (((d + 127) / 255) & 0xff) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t c = (255 * Channel(src.value, shift) * as +
                  Channel(dst.value, shift) * ad * (255 - as) + d / 2) / d;
    out |= (c & 0xff) << shift;
  }
  return OsdColor(out);
}

OsdColor OsdColor::BlendPercent(OsdColor dst, OsdColor src, uint32_t percent) {
  uint32_t alpha = (src.Alpha() * percent + 50) / 100;
  return Composite(dst, OsdColor((src.value & 0xffffff) | (alpha & 0xff) << 24));
}
