#pragma once
// Formats the screens read from the resource file, which the service may
// replace: one is used only when its conversions are exactly the ones the
// caller passes.
#include <cstdint>

// 1 when format's conversions, in order, are the letters of kinds ("dd",
// "ss"), "%%" aside, with no flags, widths or other letters.
int32_t FResourceFormatFits(const char* format, const char* kinds);
