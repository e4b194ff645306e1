/*
 * Keeps track of the changed part of a drawing area and shows that part, less the excluded
 * rectangles. Map and pixmap are made on demand by AboutToDraw, which drawing code must call
 * before it uses them. Changes gather in one dirty rectangle, valid only while nDirtyM is set;
 * Update cuts it by the visible rectangles, shows the pieces and takes them off again. A child
 * region draws into a view of its parent's pixels and sends its updates through the parent.
 */
#include "graphics/osdregion.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "graphics/osd.h"
#include "graphics/osdcolormap.h"
#include "graphics/osddrawlist.h"
#include "graphics/osdpixmap.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zeltime.h"

OsdRegion::OsdRegion(OsdManager* manager, const Rect& rect, int32_t format, int32_t word1,
                     int32_t word2, int32_t inMemory)
    : ZelCore(kOwnerOsd),
      managerM(manager),
      nFormatM(format),
      rectM(rect),
      nWord1M(word1),
      nWord2M(word2),
      nInMemoryM(inMemory),
      pExclusionsM(nullptr),
      nExclusionsM(0),
      pVisibleM(nullptr),
      nVisibleM(0),
      rampsM(Pool(), kOwnerOsd) {
  Init();
}

OsdRegion::OsdRegion(OsdRegion* parent, const Rect& rect)
    : ZelCore(kOwnerOsd),
      managerM(parent->managerM),
      colorMapM(parent->colorMapM),
      nFormatM(parent->nFormatM),
      parentM(parent),
      rectM(rect),
      nWord1M(parent->nWord1M),
      nWord2M(0),
      nInMemoryM(parent->nInMemoryM),
      pExclusionsM(nullptr),
      nExclusionsM(0),
      pVisibleM(nullptr),
      nVisibleM(0),
      rampsM(Pool(), kOwnerOsd) {
  // Has to come before Init, which takes the bounds from rectM, and before the view's pixel
  // address is worked out.
  rectM.ClampInto(parent->boundsM);
  // Drawing in the child changes the shared pixels without telling the parent. With tracking off
  // the parent stays wholly dirty, so its Update does not cut down the pieces a child passes up.
  parent->SetTrackDirty(0);
  Init();
  nDirtyM = 0;
  if (!parent->pixmapM) parent->AboutToDraw();
  OsdPixmap* base = parent->pixmapM.get();
  pixmapM = new (Pool()) OsdPixmapGeneric(rectM, base->GetStride(),
                                          base->PixelAddress(rectM.left, rectM.top),
                                          colorMapM.get(), base);
}

OsdRegion::~OsdRegion() {
  osddraws::Forget(this);
  if (pExclusionsM) Pool()->Free(pExclusionsM);
  if (pVisibleM) Pool()->Free(pVisibleM);
}

void OsdRegion::Init() {
  nLineWidthM = 1;
  nShownM = 1;
  nTrackDirtyM = 1;
  boundsM = Rect(0, 0, rectM.Width(), rectM.Height());
  dirtyM = boundsM;
  clipM = boundsM;
  nDirtyM = 1;
  if (pExclusionsM) Pool()->Free(pExclusionsM);
  pExclusionsM = nullptr;
  nExclusionsM = 0;
  if (!pVisibleM) pVisibleM = static_cast<Rect*>(Pool()->Alloc(sizeof(Rect), kOwnerOsd));
  pVisibleM[0] = boundsM;
  nVisibleM = 1;
  nUseRampM = 1;
  nRampBlendM = 0;
  nTextValueM = 0;
  nCurrentRampM = 0;
}

void OsdRegion::AboutToDraw() {
  CHECK_ACCESSOR_PID(managerM.get());
  // The map comes first because the pixmap takes its depth from it. A child allocates neither,
  // having been given both by its constructor or by SetColorMap.
  if (!colorMapM && !parentM) AllocateColorMap();
  if (!colorMapM) ZelAssertionFailure("", "", 379, "AboutToDraw");
  if (!pixmapM && !parentM) AllocatePixmap();
  if (!pixmapM) ZelAssertionFailure("", "", 384, "AboutToDraw");
}

void OsdRegion::AllocateColorMap() {
  ref<OsdColorMap> map;
  if (nInMemoryM) {
    map = new (Pool()) OsdColorMap(nFormatM);
  } else if (ref<Osd> device = Osd::Current()) {
    device->CreateColorMap(&map, nFormatM);
  }
  if (!map) ZelAssertionFailure("", "", 948, "AllocateColorMap");
  SetColorMap(map);
}

void OsdRegion::SetColorMap(OsdColorMap* colorMap) {
  colorMapM = colorMap;
  // The pixmap asserts that it gets a map, so clearing the region's map leaves the pixmap with its
  // old one.
  if (pixmapM && colorMap) pixmapM->SetColorMap(colorMap);
}

void OsdRegion::AllocatePixmap() {
  ref<OsdPixmap> pixmap;
  if (nInMemoryM) {
    pixmap = new (Pool()) OsdPixmapGeneric(rectM, colorMapM.get());
  } else if (ref<Osd> device = Osd::Current()) {
    device->CreatePixmap(&pixmap, rectM, colorMapM.get(), nWord1M, nWord2M);
  }
  pixmapM = pixmap;
}

bool OsdRegion::AllocatePixmapIfRoom() {
  if (pixmapM) return true;
  if (!nInMemoryM || parentM) return false;
  if (!colorMapM) AllocateColorMap();
  ref<OsdPixmap> pixmap = new (Pool()) OsdPixmapGeneric(rectM, colorMapM.get(), std::nothrow);
  // Null pixels with a size of 0 mean an empty region, which counts as success. On failure pixmapM
  // stays null, so a later call can try again.
  if (pixmap->GetBufferSize() && !pixmap->GetPixels()) return false;
  pixmapM = pixmap;
  return true;
}

void OsdRegion::ReleasePixmap() {
  // Hide works through the pixmap, so it runs before the reference is dropped.
  if (!nInMemoryM) Hide();
  pixmapM = nullptr;
  osddraws::Forget(this);
}

int32_t OsdRegion::GetPaletteSize() const { return colorMapM ? colorMapM->GetCount() : 0; }

void OsdRegion::SetTrackDirty(int32_t track) {
  if (nTrackDirtyM && !track) {
    // With tracking off neither AddDirtyRect nor TakeShown touches dirtyM, so it is set to the
    // whole bounds once, here.
    dirtyM = boundsM;
    nDirtyM = 1;
  }
  nTrackDirtyM = track;
}

void OsdRegion::AddDirtyRect(const Rect& rect) {
  if (nTrackDirtyM) {
    if (nDirtyM)
      dirtyM.Include(rect);
    else
      dirtyM = rect;
    dirtyM.ClampInto(boundsM);
  }
  nDirtyM = 1;
}

void OsdRegion::AddDirtyPoint(int32_t x, int32_t y) {
  if (nTrackDirtyM) {
    if (nDirtyM)
      dirtyM.ExtendToPoint(x, y);
    else
      dirtyM = Rect(x, y, x + 1, y + 1);
    dirtyM.ClampInto(boundsM);
  }
  nDirtyM = 1;
}

void OsdRegion::MarkAllDirty() {
  CHECK_ACCESSOR_PID(managerM.get());
  AddDirtyRect(boundsM);
}

void OsdRegion::TakeShown(const Rect& shown) {
  if (!nTrackDirtyM) return;
  dirtyM.Subtract(shown);
  if (dirtyM.Area() <= 0) nDirtyM = 0;
}

void OsdRegion::SetClipRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  clipM.SetXYWH(x, y, width, height);
  clipM.ClampInto(boundsM);
}

void OsdRegion::GetExclusionRects(const Rect** out, int32_t* count) const {
  *out = pExclusionsM;
  *count = nExclusionsM;
}

void OsdRegion::GetVisibleRects(const Rect** out, int32_t* count) const {
  *out = pVisibleM;
  *count = nVisibleM;
}

bool OsdRegion::InExclusion(int32_t x, int32_t y) const {
  for (int32_t i = 0; i < nExclusionsM; i++)
    if (pExclusionsM[i].ContainsPoint(x, y)) return true;
  return false;
}

void OsdRegion::SetExclusionRects(const Rect* rects, int32_t count) {
  // The old array is freed first, so rects must not be the one GetExclusionRects handed out.
  if (pExclusionsM) Pool()->Free(pExclusionsM);
  pExclusionsM = nullptr;
  nExclusionsM = count > 0 ? count : 0;
  if (nExclusionsM == 0) {
    pVisibleM = static_cast<Rect*>(Pool()->Realloc(pVisibleM, sizeof(Rect)));
    pVisibleM[0] = boundsM;
    nVisibleM = 1;
    return;
  }
  pExclusionsM = static_cast<Rect*>(Pool()->Alloc(nExclusionsM * sizeof(Rect), kOwnerOsd));
  for (int32_t i = 0; i < nExclusionsM; i++) {
    Rect r = rects[i];
    if (!boundsM.ContainsRect(r))
      fprintf(stderr,
              "OsdRegion WARNING: exclusion rect [%d %d %d %d] out of bounds [ %d %d %d %d ].  "
              "Clipping...\n",
              r.left, r.top, r.Width(), r.Height(), boundsM.left, boundsM.top, boundsM.Width(),
              boundsM.Height());
    r.ClampInto(boundsM);
    pExclusionsM[i] = r;
  }
  ComputeVisible();
}

// The bounds cut into a grid by every exclusion edge; free cells are merged
// row by row into rectangles that extend down while the shape stays exact.
void OsdRegion::ComputeVisible() {
  std::vector<int32_t> xs, ys;
  for (int32_t i = 0; i < nExclusionsM; i++) {
    xs.insert(xs.end(), {pExclusionsM[i].left, pExclusionsM[i].right});
    ys.insert(ys.end(), {pExclusionsM[i].top, pExclusionsM[i].bottom});
  }
  xs.insert(xs.end(), {0, boundsM.Width()});
  ys.insert(ys.end(), {0, boundsM.Height()});
  // The bounds' own edges close the grid. Equal edges would make cells of no size, and unique
  // removes only neighbours, hence the sort.
  for (auto* v : {&xs, &ys}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  int32_t cols = static_cast<int32_t>(xs.size()) - 1, rows = static_cast<int32_t>(ys.size()) - 1;
  std::vector<uint8_t> free(static_cast<size_t>(cols) * rows);
  auto cell = [&](int32_t m, int32_t g) -> uint8_t& { return free[static_cast<size_t>(m) * cols + g]; };
  // No exclusion edge runs through a cell, so its top-left corner speaks for the whole cell.
  for (int32_t m = 0; m < rows; m++)
    for (int32_t g = 0; g < cols; g++) cell(m, g) = !InExclusion(xs[g], ys[m]);
  std::vector<Rect> out;
  // With bounds of 100 by 100 and 20, 20, 50, 60 excluded (left, top, right, bottom), the grid has
  // 3 by 3 cells and the result is (0, 0, 100, 20), (0, 20, 20, 60), (50, 20, 100, 100) and (0,
  // 60, 50, 100).
  for (int32_t m = 0; m < rows; m++) {
    for (int32_t g = 0; g < cols; g++) {
      if (!cell(m, g)) continue;
      int32_t j = 1;
      while (g + j < cols && cell(m, g + j)) j++;
      int32_t i = 1;
      for (; m + i < rows; i++) {
        bool ok = true;
        for (int32_t k = g; k < g + j && ok; k++) ok = cell(m + i, k);
        if (ok && g > 0) ok = cell(m + i, g - 1);
        if (ok && g + j < cols) ok = !cell(m + i, g + j);
        if (!ok) break;
      }
      out.emplace_back(xs[g], ys[m], xs[g + j], ys[m + i]);
      // Used cells are cleared, so no two rectangles overlap.
      for (int32_t r = m; r < m + i; r++)
        for (int32_t k = g; k < g + j; k++) cell(r, k) = 0;
    }
  }
  // Room for one rectangle is kept even when everything is excluded; nVisibleM is then 0 and
  // Update shows no piece.
  size_t room = out.empty() ? 1 : out.size();
  pVisibleM = static_cast<Rect*>(Pool()->Realloc(pVisibleM, static_cast<uint32_t>(room * sizeof(Rect))));
  for (size_t i = 0; i < out.size(); i++) pVisibleM[i] = out[i];
  nVisibleM = static_cast<int32_t>(out.size());
}

void OsdRegion::Update(const Rect& rect, int32_t x, int32_t y) {
  AboutToDraw();
  if (!nShownM) return;
  if (!parentM && !nInMemoryM) osddraws::Shown(this, x, y);
  // The pixels are up to date, but position or palette may have changed, and Show without a piece
  // still handles those.
  if (!nDirtyM) {
    if (!parentM) pixmapM->Show(x, y, nullptr);
    return;
  }
  Rect r = rect;
  r.ClampInto(dirtyM);
  ref<Osd> device = (parentM || nInMemoryM) ? nullptr : Osd::Current();
  for (int32_t i = 0; i < nVisibleM; i++) {
    Rect piece = r;
    piece.ClampInto(pVisibleM[i]);
    if (piece.Area() <= 0) continue;
    if (parentM) {
      // Moves the piece into the parent's coordinates: with the child at (10, 20), 0, 0, 5, 5
      // becomes 10, 20, 15, 25. The parent then cuts it by its own exclusions. The x and y given
      // to the child play no part here.
      piece.Offset(rectM.left, rectM.top);
      parentM->Update(piece, parentM->rectM.left, parentM->rectM.top);
      continue;
    }
    pixmapM->Show(x, y, &piece);
    // In-memory regions never reach the screen, so they leave the display alone.
    if (device) device->On();
  }
  TakeShown(r);
}

void OsdRegion::Hide() {
  CHECK_ACCESSOR_PID(managerM.get());
  if (pixmapM) pixmapM->Hide();
  osddraws::Hidden(this);
  // Makes the next Update send the whole region again.
  MarkAllDirty();
}

bool OsdRegion::SupportsFade(int32_t direction) {
  if (direction != 0 && direction != 1) return false;
  // Formats 0 to 2 need no alpha in the pixmap, because Fade can use the map's global alpha.
  return (pixmapM && pixmapM->HasAlpha()) || (nFormatM >= 0 && nFormatM <= 2);
}

void OsdRegion::Fade(int32_t direction, int32_t steps, int32_t msPerStep) {
  ZelCalibrateTimeBase();
  AboutToDraw();
  if (direction != 0 && direction != 1) {
    UpdateAll();
    return;
  }
  for (int32_t i = 1; i <= steps; i++) {
    // Four steps give 63, 127, 191 and 255. The last step is exactly 255, or an alpha of 0 with
    // direction 1. With steps below 1 the loop does not run.
    int32_t level = (255 * i) / steps;
    int32_t alpha = direction == 0 ? level : 255 - level;
    if (pixmapM->HasAlpha())
      pixmapM->SetAlpha(alpha);
    else
      colorMapM->SetGlobalAlpha(alpha);
    UpdateAll();
    // The pause starts after the step's update, so drawing time comes on top of it, and none
    // follows the last step. The 64-bit product keeps pauses above 2147 ms from overflowing.
    if (msPerStep > 0 && i != steps) {
      uint64_t start = ZelReadTimeBase();
      while (ZelTimeBaseInterval(ZelReadTimeBase() - start).Value() <
             static_cast<int64_t>(msPerStep) * 1000000)
        sched_yield();
    }
  }
}

void OsdRegion::SaveBackBuffer() {
  AboutToDraw();
  pixmapM->SaveBackBuffer();
  osddraws::SaveBack(this);
}

void OsdRegion::RestoreBackBuffer() {
  AboutToDraw();
  pixmapM->RestoreBackBuffer();
  osddraws::RestoreBack(this);
  // The pixels were replaced without a drawing call to mark them.
  MarkAllDirty();
}
