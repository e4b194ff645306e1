// The colour a screen's title is drawn in: the foreground of the band's
// current ramp (a text takes the region's current ramp, and a ramp set
// again recolours what was drawn through it).
#pragma once

#include <string>

#include "graphics/osdcolor.h"
#include "graphics/osdregion.h"
#include "ui/framework/textcontrol.h"

namespace rectest {

inline std::string TitleInk(OsdRegion* band) {
  if (!band) return "no title";
  const int32_t ink = OsdRegion::RampFirstEntry(band->GetCurrentRamp()) + 3;  // the ramp's foreground
  const OsdColor c = band->GetColor(ink);
  if (c.value == OsdColor(218, 149, 73, 255).value) return "amber";
  if (c.value == OsdColor(175, 175, 175, 255).value) return "grey";
  return "other";
}

inline std::string TitleInk(TextControl* title) { return TitleInk(title ? title->GetOsdRegion() : nullptr); }

}  // namespace rectest
