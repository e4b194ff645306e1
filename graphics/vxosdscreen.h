#pragma once
// The screens' drawing layer: a VxOsdScreen is one full screen of at most
// ten regions, a VxOsdRegion one 8-bit indexed rectangle of it that owns a
// device region. Update makes a screen the visible one and pushes only the
// changed parts of its regions.
#include <cstdint>

#include "graphics/osdgeometry.h"
#include "graphics/osdregion.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ImageCacheItem;
class VxOsdScreen;
class ZelFile;
class ZelMempool;

class VxOsdRegion : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool), a VxOsdManager. The device
  // region is format 2 with pixmap words a and b, default colours, the
  // highlighted text's ramp of type 1 and the grey ramp of type 0 (current).
  VxOsdRegion(VxOsdScreen* screen, const Rect& rect, int32_t a, int32_t b);
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  OsdRegion* GetOsdRegion() const { return regionM.get(); }
  VxOsdScreen* GetScreen() const { return pScreenM; }
  // A four-entry ramp from foreground to background (transparent black when
  // transparent is set) at the type's first entry; the type becomes current.
  void SetColorRamp(OsdColor foreground, OsdColor background, int32_t transparent, int32_t type);
  // Moves the region to toX in steps that follow the speed profiles.
  void SlideHorizontal(int32_t fromX, int32_t toX);
  void FadeOutAndClear(int32_t pause);
  // A PNG item drawn at (x, y): the image's rectangle; any other format
  // draws nothing and answers the empty rectangle at (x, y).
  Rect DrawImage(int32_t x, int32_t y, ImageCacheItem* image, bool palette, bool headerOnly, bool opaque);
  Rect DrawPngFile(int32_t x, int32_t y, ZelFile* file, bool palette, bool headerOnly, bool opaque);
  Rect DrawImageFromPath(int32_t x, int32_t y, const char* path, bool palette, bool headerOnly, bool opaque);
  // DrawPngFile over the media-file-system file fileId. REQUIRES: no
  // transaction in the calling thread (the read runs its own).
  Rect DrawImageFile(int32_t x, int32_t y, uint32_t fileId, bool palette, bool headerOnly, bool opaque);

 private:
  void LoadDefaultColors();

  VxOsdScreen* pScreenM;  // not counted: the screen holds the region
  ref<OsdRegion> regionM;
};

class VxOsdScreen : public ZelCore {
 public:
  static constexpr int32_t kMaxRegions = 10;

  // REQUIRES: made by operator new (size, pool). Empty, shown, not dirty.
  VxOsdScreen();
  // DropRegions.
  ~VxOsdScreen() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // A new region at the next index, the screen dirty; null once the screen
  // holds ten (the eleventh is refused).
  ref<VxOsdRegion> CreateRegion(const Rect& rect, int32_t a, int32_t b);
  ref<VxOsdRegion> CreateRegion(int32_t x, int32_t y, int32_t width, int32_t height) {
    Rect r;
    r.SetXYWH(x, y, width, height);
    return CreateRegion(r, 1, 0);
  }
  // Null for an index out of range.
  ref<VxOsdRegion> GetRegion(int32_t index) const;
  int32_t GetRegionCount() const { return nRegionsM; }

  // Shows this screen (another current one is hidden first) and pushes the
  // regions' changed parts; no regions switch the display off. REQUIRES:
  // the caller is the drawing process (assertion CHECK_ACCESSOR_PID).
  void Update();
  void Hide();
  void Clear();
  void ReleaseRegionMemory();
  void DropRegions();
  void SaveRegions();
  void RestoreRegions();
  // A format-2 colour map in pool filled from the PNG file's palette; null
  // when the file does not open or reads short. The caller owns the map.
  static ref<OsdColorMap> DecodePngColorMap(ZelMempool* pool, ZelFile* file);

  int32_t GetShown() const { return nShownM; }
  void SetShown(int32_t shown) { nShownM = shown; }
  int32_t GetReleaseWhenHidden() const { return nReleaseWhenHiddenM; }
  void SetReleaseWhenHidden(int32_t on) { nReleaseWhenHiddenM = on; }
  int32_t GetDropWhenHidden() const { return nDropWhenHiddenM; }
  void SetDropWhenHidden(int32_t on) { nDropWhenHiddenM = on; }
  using PreDrawHook = void (*)(ZelMempool* pool, intptr_t argument);
  void SetPreDrawHook(PreDrawHook hook, intptr_t argument) {
    pHookM = hook;
    nHookArgM = argument;
  }

 private:
  ref<VxOsdRegion> regionsM[kMaxRegions];
  int32_t nRegionsM;
  int32_t nDirtyM;
  int32_t nShownM;
  int32_t nReleaseWhenHiddenM;
  int32_t nDropWhenHiddenM;
  PreDrawHook pHookM;
  intptr_t nHookArgM;
};
