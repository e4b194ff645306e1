#include "graphics/osddrawlist.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "graphics/osd.h"
#include "graphics/osdcolormap.h"
#include "graphics/osdpixmap.h"
#include "graphics/osdregion.h"

namespace osddraws {
namespace {

constexpr size_t kMaxItems = 4096;

struct Item {
  bool image;
  Rect rect;  // in the top-level region's pixels
  bool cut;
  std::string widget;
  std::string text;
};

struct Pixels {
  std::vector<Item> items;
  std::vector<Item> saved;
  int32_t x = 0, y = 0;
  bool shown = false;
};

std::unordered_map<const OsdRegion*, Pixels>& Table() {
  static auto* table = new std::unordered_map<const OsdRegion*, Pixels>;
  return *table;
}

const void* currentWidget = nullptr;
const char* currentKind = nullptr;
const char* outerKind = nullptr;

// The region that owns the pixels, and where the given one lies in it.
OsdRegion* Owner(OsdRegion* region, int32_t* dx, int32_t* dy) {
  *dx = *dy = 0;
  while (region && region->GetParent()) {
    *dx += region->GetX();
    *dy += region->GetY();
    region = region->GetParent();
  }
  return region;
}

Rect Meet(const Rect& a, const Rect& b) {
  Rect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom));
  if (r.right <= r.left || r.bottom <= r.top) return Rect(0, 0, 0, 0);
  return r;
}
int64_t AreaOf(const Rect& r) { return static_cast<int64_t>(r.Width()) * r.Height(); }

std::string Utf8(const uint16_t* text) {
  std::string out;
  for (; text && *text; ++text) {
    uint16_t c = *text;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      out += static_cast<char>(0xe0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  // One line per item.
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

std::string WidgetName() {
  if (!currentWidget) return "-";
  const char* kind = currentKind ? currentKind : "widget";
  const bool nested = outerKind && strcmp(outerKind, kind) != 0;
  // "%s%s%s@%lx", without the formatter: every item drawn is named.
  std::string name;
  if (nested) {
    name += outerKind;
    name += '>';
  }
  name += kind;
  name += '@';
  osddraws::AppendHex(&name, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(currentWidget) & 0xffffffu));
  return name;
}

void Add(OsdRegion* region, const Rect& rect, const Rect& clip, bool image, std::string text) {
  if (!region) return;
  int32_t dx, dy;
  OsdRegion* owner = Owner(region, &dx, &dy);
  if (!owner) return;
  Rect within = Meet(Meet(rect, clip), region->GetBounds());
  if (AreaOf(within) <= 0) return;
  const bool cut = !(within == rect);
  within.Offset(dx, dy);
  auto& items = Table()[owner].items;
  // The same drawn again in place (a redraw without a fill) is one item.
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](const Item& item) { return item.rect == within && item.text == text; }),
              items.end());
  // Items a region never covers again are bounded; the oldest go first.
  if (items.size() >= kMaxItems) items.erase(items.begin());
  items.push_back(Item{image, within, cut, WidgetName(), std::move(text)});
}

// Whether the device shows the region's pixels now.
bool OnScreen(const OsdRegion* region, const Pixels& pixels) {
  if (!pixels.shown || region->IsInMemory()) return false;
  ref<OsdPixmap> pixmap = region->GetPixmap();
  if (!pixmap) return false;
  if (auto* block = dynamic_cast<OsdPixmapCS22*>(pixmap.get())) {
    if (block->GetBlockOffset() < 0) return false;
    ref<Osd> device = Osd::Current();
    auto* chip = dynamic_cast<OsdCS22*>(device.get());
    if (chip && !chip->DisplayOn()) return false;
  }
  return true;
}

}  // namespace

WidgetScope::WidgetScope(const void* widget, const char* kind)
    : previousM(currentWidget), previousKindM(currentKind), previousOuterM(outerKind) {
  if (!currentWidget) outerKind = kind;
  currentWidget = widget;
  currentKind = kind;
}

WidgetScope::~WidgetScope() {
  currentWidget = previousM;
  currentKind = previousKindM;
  outerKind = previousOuterM;
}

void Text(OsdRegion* region, const Rect& rect, const Rect& clip, const uint16_t* text) {
  std::string words = Utf8(text);
  if (words.find_first_not_of(' ') == std::string::npos) return;
  Add(region, rect, clip, false, std::move(words));
}

void Image(OsdRegion* region, const Rect& rect, const std::string& what) {
  if (!region) return;
  Rect clip;
  region->GetClipRect(&clip);
  Add(region, rect, clip, true, what);
}

// The items of region's list and rect in the list's coordinates, clipped
// to the region; null when the list is not kept or rect covers nothing.
static std::vector<Item>* CoveredItems(OsdRegion* region, const Rect& rect, Rect* covered) {
  int32_t dx, dy;
  OsdRegion* owner = Owner(region, &dx, &dy);
  auto found = Table().find(owner);
  if (found == Table().end()) return nullptr;
  *covered = Meet(rect, region->GetBounds());
  if (AreaOf(*covered) <= 0) return nullptr;
  covered->Offset(dx, dy);
  return &found->second.items;
}

// Drops each item covered wholly and marks one more than a quarter covered
// as cut; covered(item) is how much of it the fill reaches, negative for
// an item the fill does not meet at all (kept as it is).
template <typename Covered>
void DropCovered(std::vector<Item>* items, Covered covered) {
  items->erase(std::remove_if(items->begin(), items->end(),
                              [&](Item& item) {
                                int64_t over = covered(item);
                                if (over < 0) return false;
                                if (over == AreaOf(item.rect)) return true;
                                // A fill that touches a text's edge leaves it readable.
                                if (over * 4 > AreaOf(item.rect)) item.cut = true;
                                return false;
                              }),
               items->end());
}

void Cover(OsdRegion* region, const Rect& rect) {
  Rect covered;
  std::vector<Item>* items = CoveredItems(region, rect, &covered);
  if (!items) return;
  DropCovered(items, [&](const Item& item) { return AreaOf(Meet(item.rect, covered)); });
}

void CoverRows(OsdRegion* region, const Rect& rect) {
  Rect covered;
  std::vector<Item>* items = CoveredItems(region, rect, &covered);
  if (!items) return;
  // Every row of covered meets an item over the same columns: what one row
  // does to it, each row it crosses does again.
  DropCovered(items, [&](const Item& item) -> int64_t {
    Rect over = Meet(item.rect, covered);
    return AreaOf(over) <= 0 ? int64_t{-1} : int64_t{over.Width()};
  });
}

void Copy(OsdRegion* from, const Rect& source, OsdRegion* to, int32_t x, int32_t y, bool replaces) {
  if (!from || !to) return;
  int32_t fx, fy, tx, ty;
  OsdRegion* fromOwner = Owner(from, &fx, &fy);
  OsdRegion* toOwner = Owner(to, &tx, &ty);
  if (!fromOwner || !toOwner) return;
  if (replaces) Cover(to, Rect(x, y, x + source.Width(), y + source.Height()));
  auto found = Table().find(fromOwner);
  if (found == Table().end()) return;
  Rect src = source;
  src.Offset(fx, fy);
  std::vector<Item> moved;
  for (const Item& item : found->second.items) {
    Rect part = Meet(item.rect, src);
    if (AreaOf(part) <= 0) continue;
    Item copy = item;
    copy.cut = item.cut || !(part == item.rect);
    copy.rect = part;
    copy.rect.Offset(x - src.left + tx, y - src.top + ty);
    moved.push_back(copy);
  }
  auto& items = Table()[toOwner].items;
  items.insert(items.end(), moved.begin(), moved.end());
}

void Forget(OsdRegion* region) {
  if (region && !region->GetParent()) Table().erase(region);
}

void Shown(OsdRegion* region, int32_t x, int32_t y) {
  if (region->GetParent()) return;
  Pixels& pixels = Table()[region];
  pixels.x = x;
  pixels.y = y;
  pixels.shown = true;
}

void Hidden(OsdRegion* region) {
  auto found = Table().find(region);
  if (found != Table().end()) found->second.shown = false;
}

void SaveBack(OsdRegion* region) {
  auto found = Table().find(region);
  if (found != Table().end()) found->second.saved = found->second.items;
}

void RestoreBack(OsdRegion* region) {
  auto found = Table().find(region);
  if (found != Table().end()) found->second.items = found->second.saved;
}

namespace {

struct ShownRegion {
  const OsdRegion* region;
  ref<OsdPixmap> pixmap;
  ref<OsdColorMap> colours;
  int32_t x, y, width, height;
};

// Whether the region's pixel at (x, y) of its own is clear.
bool Clear(const ShownRegion& s, int32_t x, int32_t y) {
  const uint32_t value = s.pixmap->GetPixel(x, y);
  const int32_t format = s.region->GetFormat();
  if (format > 2) return OsdColorMap::ValueToColor(value, format).Alpha() == 0;
  OsdColor c(0u);
  return !s.colours || !s.colours->GetColor(value, &c) || c.Alpha() == 0;
}

// The share (percent) of rect (screen pixels) where no shown region has a
// pixel that is not clear: the picture under the OSD shows there as it is.
int32_t ClearShare(const std::vector<ShownRegion>& shown, const Rect& rect) {
  int64_t all = 0, clear = 0;
  for (int32_t y = rect.top; y < rect.bottom; y++)
    for (int32_t x = rect.left; x < rect.right; x++, all++) {
      bool bare = true;
      for (const ShownRegion& s : shown) {
        const int32_t lx = x - s.x, ly = y - s.y;
        if (lx < 0 || ly < 0 || lx >= s.width || ly >= s.height) continue;
        if (!Clear(s, lx, ly)) {
          bare = false;
          break;
        }
      }
      clear += bare;
    }
  return all ? static_cast<int32_t>(clear * 100 / all) : 0;
}

}  // namespace

std::string Lines() {
  std::vector<ShownRegion> shown;
  for (const auto& [region, pixels] : Table()) {
    if (!OnScreen(region, pixels)) continue;
    shown.push_back(ShownRegion{region, region->GetPixmap(), region->GetColorMap(), pixels.x, pixels.y,
                                region->GetWidth(), region->GetHeight()});
  }
  std::string out;
  for (const auto& [region, pixels] : Table()) {
    if (!OnScreen(region, pixels)) continue;
    for (const Item& item : pixels.items) {
      Rect screen = item.rect;
      screen.Offset(pixels.x, pixels.y);
      char head[128];
      snprintf(head, sizeof head, "%s %d %d %d %d %d %d ", item.image ? "image" : "text", screen.left, screen.top,
               screen.right, screen.bottom, item.cut ? 1 : 0, ClearShare(shown, screen));
      out += head + item.widget + " " + item.text + "\n";
    }
  }
  return out;
}

bool Write(const std::string& hostPath) {
  const std::string text = Lines();
  const std::string beside = hostPath + ".new";
  unlink(beside.c_str());
  int fd = open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool whole = close(fd) == 0 && done == text.size();
  if (!whole || rename(beside.c_str(), hostPath.c_str()) != 0) {
    unlink(beside.c_str());
    return false;
  }
  return true;
}

void Reset() { Table().clear(); }

void AppendHex(std::string* out, uint32_t value) {
  char digits[8];
  int32_t n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 0xf];
    value >>= 4;
  } while (value);
  while (n > 0) *out += digits[--n];
}

}  // namespace osddraws
