// Screens and their regions over the OSD device layer.
#include "graphics/vxosdscreen.h"

#include <string>

#include "graphics/artpalette.h"
#include "graphics/imagecache.h"
#include "graphics/osddrawlist.h"
#include "graphics/pngdecoder.h"
#include "graphics/resourcemanager.h"
#include "graphics/tvpngdecoder.h"
#include "graphics/uilibglobals.h"
#include "db/cache/dbjob.h"
#include "mfs/fsfileadaptor.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zelfile.h"
#include "runtime/zeltime.h"

namespace {

void CheckAccessor() {
  ref<VxOsdManager> manager = GetVxOsdManager();
  if (manager) CHECK_ACCESSOR_PID(manager->GetOsdManager());
}

void DisplayOff() {
  if (ref<Osd> osd = Osd::Current()) osd->Off();
}

struct SpeedStep {
  int32_t xThreshold, yThreshold, xStep, yStep, pauseMs;
};
constexpr SpeedStep kLeftward[] = {{350, -1, 32, 0, 8}, {300, -1, 28, 0, 8}, {270, -1, 24, 0, 8},
                                   {240, -1, 20, 0, 8}, {210, -1, 16, 0, 8}, {180, -1, 12, 0, 8},
                                   {150, -1, 10, 0, 8}, {120, -1, 8, 0, 8},  {90, -1, 6, 0, 8},
                                   {60, -1, 4, 0, 8},   {30, -1, 2, 0, 8},   {-1, -1, 0, 0, 0}};
constexpr SpeedStep kRightward[] = {{30, -1, 2, 0, 8},   {60, -1, 4, 0, 8},   {90, -1, 6, 0, 8},
                                    {120, -1, 8, 0, 8},  {150, -1, 10, 0, 8}, {180, -1, 12, 0, 8},
                                    {210, -1, 16, 0, 8}, {240, -1, 20, 0, 8}, {270, -1, 24, 0, 8},
                                    {300, -1, 28, 0, 8}, {350, -1, 32, 0, 8}, {-1, -1, 0, 0, 0}};

int32_t StepTowards(int32_t at, int32_t target, int32_t step) {
  if (at < target) return at + step > target ? target : at + step;
  return at - step < target ? target : at - step;
}

}  // namespace

// --- region ---

VxOsdRegion::VxOsdRegion(VxOsdScreen* screen, const Rect& rect, int32_t a, int32_t b)
    : ZelCore(kOwnerOsd), pScreenM(screen) {
  ref<VxOsdManager> manager = GetVxOsdManager();
  Osd::Current()->CreateRegion(&regionM, manager->GetOsdManager(), rect, 2, a, b, 0);
  LoadDefaultColors();
  // Ramp 1 draws a highlighted row's text over its bar: dark on the
  // artwork's gold. Without it that text would not be drawn at all.
  ArtColour bar = ArtPaletteColour(ArtIndex(kArtGold, 6));
  SetColorRamp(OsdColor(16, 20, 60, 255), OsdColor(bar.red, bar.green, bar.blue, 255), 0, 1);
  SetColorRamp(OsdColor(175, 175, 175, 255), OsdColor(0u), 1, 0);
}

void VxOsdRegion::LoadDefaultColors() {
  if (regionM->GetFormat() > 2) return;
  struct Entry {
    int32_t index;
    OsdColor color;
  };
  const Entry entries[] = {{0, OsdColor(16, 16, 16, 0)},       {1, OsdColor(175, 175, 175, 63)},
                           {2, OsdColor(175, 175, 175, 127)},  {3, OsdColor(175, 175, 175, 191)},
                           {4, OsdColor(175, 175, 175, 255)},  {5, OsdColor(16, 16, 16, 127)},
                           {10, OsdColor(16, 175, 175, 255)},  {11, OsdColor(175, 16, 16, 255)},
                           {12, OsdColor(175, 175, 16, 255)},  {13, OsdColor(16, 16, 16, 255)},
                           {14, OsdColor(128, 128, 128, 191)}};
  for (const Entry& e : entries) regionM->SetColor(e.index, e.color);
  ref<OsdColorMap> map = regionM->GetColorMap();
  for (const Entry& e : entries) map->Reserve(e.index);
  // The artwork's entries: pictures draw by index, without their palette.
  for (int32_t i = kArtFirstIndex; i < map->GetCount(); i++) {
    ArtColour c = ArtPaletteColour(i);
    if (c.alpha != 0) regionM->SetColor(i, OsdColor(c.red, c.green, c.blue, c.alpha));
  }
}

void VxOsdRegion::SetColorRamp(OsdColor foreground, OsdColor background, int32_t transparent, int32_t type) {
  // The device region places a ramp of this type at the type's first entry.
  regionM->SetColorRamp(type, foreground, transparent ? OsdColor(0u) : background);
  regionM->SetCurrentRamp(type);
}

void VxOsdRegion::SlideHorizontal(int32_t fromX, int32_t toX) {
  const SpeedStep* profile = toX > fromX ? kRightward : kLeftward;
  bool right = toX > fromX;
  ZelCalibrateTimeBase();
  int32_t x = fromX, y = regionM->GetY();
  int32_t record = 0;
  uint64_t last = ZelReadTimeBase();
  while (x != toX) {
    const SpeedStep& at = profile[record];
    bool past = right ? x > at.xThreshold : x < at.xThreshold;
    if (past && profile[record + 1].xThreshold != -1) record++;
    x = StepTowards(x, toX, profile[record].xStep);
    while (ElapsedTimeSince(last).Value() < int64_t{profile[record].pauseMs} * 1000000) {
    }
    last = ZelReadTimeBase();
    regionM->Update(regionM->GetBounds(), x, y);
  }
  regionM->SetPosition(x, y);
}

void VxOsdRegion::FadeOutAndClear(int32_t pause) {
  if (!regionM->SupportsFade(1)) return;
  regionM->Fade(1, 4, pause);
  regionM->SetColor(0, OsdColor(0, 0, 0, 0));
  regionM->FillClip(0);
  regionM->Update(regionM->GetBounds(), regionM->GetX(), regionM->GetY());
  regionM->Fade(0, 1, 0);
}

namespace {

// "0x%x" of the id, without the formatter: every picture drawn is named.
std::string ResourceName(uint32_t id) {
  std::string name = "0x";
  osddraws::AppendHex(&name, id);
  return name;
}

}  // namespace

Rect VxOsdRegion::DrawImage(int32_t x, int32_t y, ImageCacheItem* image, bool palette, bool headerOnly,
                            bool opaque) {
  if (!image || image->GetFormat() != kImageFormatPng) return Rect(x, y, x, y);
  // Without its palette a kept picture draws what the reader would draw
  // (the palette is the reader's to apply, so that case reads again).
  ref<ResourceManagerState> state = palette ? nullptr : GetResourceManagerState();
  ref<ImageCache> cache = state ? state->GetImageCache() : nullptr;
  if (ref<DecodedImage> decoded = cache ? cache->Decoded(image) : nullptr) {
    if (headerOnly || decoded->DrawsLikeTheReader(regionM.get())) {
      Rect r;
      r.SetXYWH(x, y, decoded->Width(), decoded->Height());
      if (!headerOnly) {
        decoded->Draw(regionM.get(), x, y, opaque);
        osddraws::Image(regionM.get(), r, ResourceName(image->GetFileId()));
      }
      return r;
    }
  }
  // An item that came with its kept picture has no bytes for the reader.
  if (!image->GetData() && image->GetFileId() != 0)
    DbRetryJob(Pool(), [&]() { return LoadImageNoRetry(image); });
  ref<ImageCacheFile> file = new (Pool()) ImageCacheFile(image);
  Rect r = DrawPngFile(x, y, file, palette, headerOnly, opaque);
  if (!headerOnly) osddraws::Image(regionM.get(), r, ResourceName(image->GetFileId()));
  return r;
}

Rect VxOsdRegion::DrawPngFile(int32_t x, int32_t y, ZelFile* file, bool palette, bool headerOnly, bool opaque) {
  ref<PngDecoder> decoder = new (Pool()) PngDecoder();
  decoder->SetTarget(regionM);
  if (!decoder->Open(file)) return Rect(x, y, x, y);
  decoder->Draw(x, y, palette, opaque, headerOnly);
  Rect r;
  r.SetXYWH(x, y, static_cast<int32_t>(decoder->Width()), static_cast<int32_t>(decoder->Height()));
  return r;
}

Rect VxOsdRegion::DrawImageFromPath(int32_t x, int32_t y, const char* path, bool palette, bool headerOnly,
                                    bool opaque) {
  ref<UnixFile> file = new (Pool()) UnixFile(path);
  Rect r = DrawPngFile(x, y, file, palette, headerOnly, opaque);
  if (!headerOnly) osddraws::Image(regionM.get(), r, path ? path : "");
  return r;
}

Rect VxOsdRegion::DrawImageFile(int32_t x, int32_t y, uint32_t fileId, bool palette, bool headerOnly,
                                bool opaque) {
  ref<MfsFile> file = new (Pool()) MfsFile(fileId);
  Rect r = DrawPngFile(x, y, file, palette, headerOnly, opaque);
  if (!headerOnly) osddraws::Image(regionM.get(), r, ResourceName(fileId));
  return r;
}

// --- screen ---

VxOsdScreen::VxOsdScreen()
    : ZelCore(kOwnerOsd),
      nRegionsM(0),
      nDirtyM(0),
      nShownM(1),
      nReleaseWhenHiddenM(0),
      nDropWhenHiddenM(0),
      pHookM(nullptr),
      nHookArgM(0) {}

VxOsdScreen::~VxOsdScreen() { DropRegions(); }

ref<VxOsdRegion> VxOsdScreen::CreateRegion(const Rect& rect, int32_t a, int32_t b) {
  if (nRegionsM >= kMaxRegions) return nullptr;
  ref<VxOsdRegion> region = new (Pool()) VxOsdRegion(this, rect, a, b);
  regionsM[nRegionsM++] = region;
  nDirtyM = 1;
  return region;
}

ref<VxOsdRegion> VxOsdScreen::GetRegion(int32_t index) const {
  if (index < 0 || index >= nRegionsM) return nullptr;
  return regionsM[index];
}

void VxOsdScreen::Update() {
  CheckAccessor();
  ref<UiLibGlobals> globals = GetUiLibGlobals();
  ref<VxOsdScreen> current = globals ? globals->GetCurrentScreen() : nullptr;
  if (nShownM && current.get() != this) {
    if (current) {
      current->Hide();
      if (current->nReleaseWhenHiddenM) current->ReleaseRegionMemory();
      if (current->nDropWhenHiddenM) current->DropRegions();
    }
    if (globals) globals->SetCurrentScreen(this);
  }
  if (pHookM) pHookM(Pool(), nHookArgM);
  if (nRegionsM == 0) {
    DisplayOff();
    return;
  }
  for (int32_t i = 0; i < nRegionsM; i++) {
    OsdRegion* r = regionsM[i]->GetOsdRegion();
    if (nDirtyM) r->MarkAllDirty();
    if (r->IsDirty()) r->Update(r->GetBounds(), r->GetX(), r->GetY());
  }
  if (ref<Osd> osd = Osd::Current()) osd->On();
  nDirtyM = 0;
}

void VxOsdScreen::Hide() {
  DisplayOff();
  ref<UiLibGlobals> globals = GetUiLibGlobals();
  ref<VxOsdScreen> current = globals ? globals->GetCurrentScreen() : nullptr;
  if (nShownM && current.get() != this) return;
  for (int32_t i = 0; i < nRegionsM; i++) regionsM[i]->GetOsdRegion()->Hide();
  if (nShownM && globals) globals->SetCurrentScreen(nullptr);
}

void VxOsdScreen::Clear() {
  for (int32_t i = 0; i < nRegionsM; i++) regionsM[i]->GetOsdRegion()->FillClip(0);
}

void VxOsdScreen::ReleaseRegionMemory() {
  CheckAccessor();
  for (int32_t i = 0; i < nRegionsM; i++) regionsM[i]->GetOsdRegion()->ReleasePixmap();
}

void VxOsdScreen::DropRegions() {
  if (nRegionsM == 0) return;
  Hide();
  for (int32_t i = 0; i < nRegionsM; i++) regionsM[i] = nullptr;
  nRegionsM = 0;
}

void VxOsdScreen::SaveRegions() {
  for (int32_t i = 0; i < nRegionsM; i++) regionsM[i]->GetOsdRegion()->SaveBackBuffer();
}

void VxOsdScreen::RestoreRegions() {
  for (int32_t i = 0; i < nRegionsM; i++) regionsM[i]->GetOsdRegion()->RestoreBackBuffer();
}

ref<OsdColorMap> VxOsdScreen::DecodePngColorMap(ZelMempool* pool, ZelFile* file) {
  ref<OsdColorMap> map = new (pool) OsdColorMap(2);
  ref<TvPngDecoderBuffer> decoder = new (pool) TvPngDecoderBuffer(2, map, true, nullptr, nullptr);
  if (!file->Open()) return nullptr;
  int32_t size = file->Size();
  auto* block = static_cast<uint8_t*>(size > 0 ? pool->GetChunk(static_cast<uint32_t>(size), kOwnerOsd) : nullptr);
  int32_t read = block ? file->Read(block, size) : 0;
  file->Close();
  if (!block || read != size) {
    if (block) pool->ReturnChunk(block);
    return nullptr;
  }
  decoder->Decode(block, size, nullptr);
  pool->ReturnChunk(block);
  return map;
}
