#pragma once
// The selection bar: two end caps and a middle whose first column is
// stretched across the bar, in a selected (type 1) and a normal (type 2)
// form, with an optional extra image.
#include <cstdint>

#include "graphics/imagecache.h"
#include "ui/framework/basecontrol.h"

// Resource ids of a bar's images; 0 leaves one unset.
struct SelectorImages {
  uint32_t leftSelected;
  uint32_t leftNormal;
  uint32_t rightSelected;
  uint32_t rightNormal;
  uint32_t middleSelected;
  uint32_t middleNormal;
  uint32_t extra;
};

class SelectorControl : public BaseControl {
 public:
  static constexpr int32_t kDefaultExtraX = 37;

  // REQUIRES: made by operator new (size, pool); region not null.
  SelectorControl(const Rect& rect, VxOsdRegion* region);
  ~SelectorControl() override;
  // The selected bar without its left cap.
  void Draw() override;

  // Loads every non-zero image and drops the previous ones; extra x 37,
  // full width off.
  void SetImages(const SelectorImages& images);
  void SetExtraImage(uint32_t id);
  void SetExtraX(int32_t x) { nExtraXM = x; }
  void SetFullWidth(int32_t flag) { fFullWidthM = flag; }
  // Type 1 selected or 2 normal (0 draws nothing); the area covered.
  Rect DrawHighlightBar(int32_t type, int32_t leftCap, int32_t rightCap, int32_t extra, int32_t blend);
  int32_t HasImages() const { return middleM[0] || middleM[1] || leftM[0] || leftM[1]; }

 private:
  ref<ImageCacheItem> leftM[2];
  ref<ImageCacheItem> rightM[2];
  ref<ImageCacheItem> middleM[2];
  ref<ImageCacheItem> extraM;
  int32_t nExtraXM;
  int32_t fFullWidthM;
  Rect capRectsM[4];  // left and right caps, selected then normal
};
