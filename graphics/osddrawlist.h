#pragma once
// What the drawing process has put on the screen, kept beside the pixels:
// each text run and image with its rectangle and the widget that drew it.
// Filling or copying pixels moves or drops the items as it does the pixels,
// so the list a snapshot writes is what a person sees, read without looking
// at the picture. Process-local (only the drawing process draws), never in a
// shared pool.
#include <cstdint>
#include <string>

#include "graphics/osdgeometry.h"

class OsdRegion;

// Where the drawing process writes the list beside its state dump.
constexpr char kOsdDrawListPath[] = "/tmp/vxdraws";

namespace osddraws {

// The widget the drawing calls in its extent belong to; scopes nest, and
// an item names the innermost widget after the outermost one's kind (a
// banner's text control: "BannerControl>TextControl@...").
class WidgetScope {
 public:
  // REQUIRES: kind a text that outlives the scope.
  WidgetScope(const void* widget, const char* kind);
  ~WidgetScope();
  WidgetScope(const WidgetScope&) = delete;
  WidgetScope& operator=(const WidgetScope&) = delete;

 private:
  const void* previousM;
  const char* previousKindM;
  const char* previousOuterM;
};

// A text run drawn at rect (region coordinates) within clip.
void Text(OsdRegion* region, const Rect& rect, const Rect& clip, const uint16_t* text);
// An image drawn at rect within the region's clip; what names it ("0x..."
// resource, a path).
void Image(OsdRegion* region, const Rect& rect, const std::string& what);
// Pixels of rect replaced: items wholly inside are gone, items mostly
// inside are marked cut.
void Cover(OsdRegion* region, const Rect& rect);
// Cover of each row of rect in turn, in one pass.
void CoverRows(OsdRegion* region, const Rect& rect);
// Pixels of source copied to another region at (x, y); `replaces` when the
// copy is opaque (what was there is gone).
void Copy(OsdRegion* from, const Rect& source, OsdRegion* to, int32_t x, int32_t y, bool replaces);
// The region's pixels are gone (released or destroyed).
void Forget(OsdRegion* region);
// The top-level region's pixels are on screen with its top-left at (x, y),
// or no longer.
void Shown(OsdRegion* region, int32_t x, int32_t y);
void Hidden(OsdRegion* region);
void SaveBack(OsdRegion* region);
void RestoreBack(OsdRegion* region);

// One line per item the screen shows, screen coordinates:
//   text|image <left> <top> <right> <bottom> <cut 0/1> <clear> <widget> <text>
// <clear> is the share (percent) of the item's rectangle where no shown
// region has a pixel that is not clear: the picture shows there as it is.
// <widget> is "-" outside any scope, else its kind and a short tag that
// tells widgets of one kind apart, after the outermost scope's kind and
// ">" when the scopes nest.
// Regions not in the device's chain, or a display that is off, show nothing.
// Written whole to hostPath (beside it first, then renamed; no link followed).
bool Write(const std::string& hostPath);
// The same lines, for tests.
std::string Lines();
// Forgets everything (a test's fresh start).
void Reset();

// Appends value in lower-case hex digits ("%x" without the formatter: every
// item drawn is named with one).
void AppendHex(std::string* out, uint32_t value);

}  // namespace osddraws
