#pragma once
// The root of every visible element: a counted object with a rectangle and
// the drawing region it paints into, that draws itself and writes its state
// into the state dump. Controls live on the event thread only; nothing here
// is locked.
#include <cstdint>

#include "graphics/osdgeometry.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zelcore.h"

class OsdRegion;
class ZelDumper;

class BaseControl : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool). A null region is allowed
  // here only for controls that get theirs later (lists); SetDrawRegion
  // refuses null.
  BaseControl(const Rect& rect, VxOsdRegion* region);
  ~BaseControl() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  virtual void Draw() = 0;
  // Members of the control into the status writer; nothing in the base.
  virtual void DumpState(ZelDumper* dumper);

  // A section of that name holding the control's dump; nothing for null.
  static void DumpNamedControl(ZelDumper* dumper, const char* name, BaseControl* control);

  // REQUIRES: region not null (assertion "SetDrawRegion").
  void SetDrawRegion(VxOsdRegion* region);
  VxOsdRegion* GetDrawRegion() const { return regionM.get(); }
  // The region's own drawing surface; null before a region is set.
  OsdRegion* GetOsdRegion() const;

  // Erases the rectangle to the background colour unless transparent; the
  // region records the area as changed.
  void Invalidate();
  // Fills the rectangle with colour, transparent or not.
  void FillWithColor(uint32_t colour);

  const Rect& GetRect() const { return rectM; }
  void SetRect(const Rect& rect) { rectM = rect; }
  void SetRectXYWH(int32_t x, int32_t y, int32_t width, int32_t height) { rectM.SetXYWH(x, y, width, height); }
  int32_t GetWidth() const { return rectM.Width(); }
  int32_t GetHeight() const { return rectM.Height(); }

  uint32_t GetBackgroundColor() const { return nBackgroundM; }
  // Also clears the transparent flag.
  void SetBackgroundColor(uint32_t colour) {
    nBackgroundM = colour;
    fTransparentM = 0;
  }
  void SetClearColor(uint32_t colour) { SetBackgroundColor(colour); }
  // Clearing leaves the rectangle alone from now on.
  void Hide() { fTransparentM = 1; }
  int32_t GetTransparent() const { return fTransparentM; }
  void SetTransparent(int32_t flag) { fTransparentM = flag; }
  // 1 when the unit has a digital satellite tuner.
  int32_t GetSatellite() const { return fSatelliteM; }
  void SetSatellite(int32_t flag) { fSatelliteM = flag; }

 protected:
  ref<VxOsdRegion> regionM;
  Rect rectM;
  uint32_t nBackgroundM;
  int32_t fTransparentM;
  int32_t fSatelliteM;
};

class ImageCacheItem;

// The image's rectangle at (x, y), drawn unless measureOnly (blend leaves
// its transparent pixels alone); an empty rectangle at (x, y) when there is
// no PNG image.
Rect UiDrawImage(VxOsdRegion* region, ImageCacheItem* image, int32_t x, int32_t y, int32_t blend,
                 int32_t measureOnly = 0);
// The same for the image resource id (RmGetImage).
Rect UiDrawResourceImage(VxOsdRegion* region, uint32_t id, int32_t x, int32_t y, int32_t blend,
                         int32_t measureOnly = 0);

// The refusal of a key: sound effect 1 and a user-activity event to the
// process's master pipe element.
void Bonk();
