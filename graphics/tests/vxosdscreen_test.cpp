// Screens over the simulated OSD device: which screen is current, what an
// update writes to the device, regions' colours, images drawn from items and
// files, and what a snapshot of the device shows.
#include <time.h>

#include <sstream>
#include <string>
#include <vector>

#include "graphics/imagecache.h"
#include "graphics/osddrawlist.h"
#include "graphics/tests/fontmodule.h"
#include "graphics/tests/osdfixture.h"
#include "graphics/tests/pngfiles.h"
#include "graphics/tvfontmanager.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelstring.h"
#include "testing/kelutest.h"

namespace {

class ScreenTest : public OsdFixture {
 protected:
  void SetUp() override {
    OsdFixture::SetUp();
    Device();
    ASSERT_EQ(CreateUiLibGlobals(), 0);
    VxOsdManager::Create(pool);
    manager = GetOsdManager();
  }
  void TearDown() override {
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetCurrentScreen(nullptr);
    VxOsdManager::Release();
    RemoveUiLibGlobals();
    OsdFixture::TearDown();
  }
  ref<VxOsdScreen> NewScreen() { return new (pool) VxOsdScreen(); }
  static ref<VxOsdScreen> Current() { return GetUiLibGlobals()->GetCurrentScreen(); }
  // Bytes the device was asked to write since the last clear.
  static uint32_t BytesWritten() {
    uint32_t n = 0;
    for (auto [offset, length] : Writes(State())) n += length;
    return n;
  }
  // A PNG item (format 2) of a palette image whose pixel (x, y) is index
  // 20 + (x + y) % 5, written by libpng.
  ref<ImageCacheItem> PngItem(uint32_t width, uint32_t height, int32_t format = kImageFormatPng) {
    pngfiles::Image im;
    im.width = width;
    im.height = height;
    for (uint32_t y = 0; y < height; y++)
      for (uint32_t x = 0; x < width; x++) im.samples.push_back(static_cast<uint8_t>(20 + (x + y) % 5));
    for (int i = 0; i < 25; i++) im.palette.push_back(png_color{static_cast<png_byte>(i * 10), 0, 255});
    std::string path = kelutest::Root() + "/image.png";
    EXPECT_TRUE(pngfiles::Write(path, im));
    std::string bytes = kelutest::ReadFile(path);
    ref<ImageCacheItem> item = new (pool) ImageCacheItem(1, format);
    auto* chunk = static_cast<uint8_t*>(pool->GetChunk(static_cast<uint32_t>(bytes.size()), kOwnerOsd));
    memcpy(chunk, bytes.data(), bytes.size());
    item->AdoptData(chunk, static_cast<uint32_t>(bytes.size()));
    return item;
  }
};

TEST_F(ScreenTest, AtMostTenRegionsAndIndexesInRange) {
  ref<VxOsdScreen> screen = NewScreen();
  EXPECT_EQ(screen->GetShown(), 1);
  for (int32_t i = 0; i < VxOsdScreen::kMaxRegions; i++) ASSERT_TRUE(screen->CreateRegion(i * 10, 0, 8, 8)) << i;
  // The table has ten slots: an eleventh would write past it.
  EXPECT_FALSE(screen->CreateRegion(100, 0, 8, 8));
  EXPECT_EQ(screen->GetRegionCount(), 10);
  EXPECT_FALSE(screen->GetRegion(-1));
  EXPECT_FALSE(screen->GetRegion(10));
  ASSERT_TRUE(screen->GetRegion(9));
  EXPECT_EQ(screen->GetRegion(9)->GetOsdRegion()->GetX(), 90);
  EXPECT_EQ(screen->GetRegion(9)->GetScreen(), screen.get());
}

TEST_F(ScreenTest, RegionsAreIndexedWithDefaultColoursAndRamps) {
  ref<VxOsdScreen> screen = NewScreen();
  ref<VxOsdRegion> region = screen->CreateRegion(0, 0, 16, 16);
  OsdRegion* r = region->GetOsdRegion();
  EXPECT_EQ(r->GetFormat(), 2);
  EXPECT_EQ(r->GetColor(0), OsdColor(16, 16, 16, 0));
  EXPECT_EQ(r->GetColor(10), OsdColor(16, 175, 175, 255));
  EXPECT_EQ(r->GetColor(14), OsdColor(128, 128, 128, 191));
  ref<OsdColorMap> map = r->GetColorMap();
  for (int32_t i : {0, 5, 10, 14}) EXPECT_TRUE(map->IsReserved(i)) << i;
  // Type 1, the highlighted text's, from the start at entries 6 to 9; no
  // other ramp yet.
  for (int32_t i : {6, 9}) EXPECT_TRUE(map->IsReserved(i)) << i;
  EXPECT_FALSE(map->IsReserved(16));
  EXPECT_EQ(r->GetCurrentRamp(), 0);
  // Type 0: grey over transparent at entries 1 to 4.
  EXPECT_EQ(r->GetColor(4), OsdColor(175, 175, 175, 255));

  struct Case {
    int32_t type, first;
  } cases[] = {{1, 6}, {2, 16}, {3, 20}, {4, 11}, {7, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    OsdColor white(255, 255, 255, 255), black(0, 0, 0, 255);
    region->SetColorRamp(white, black, 0, c.type);
    EXPECT_EQ(r->GetColor(c.first + 3), white);
    EXPECT_EQ(r->GetColor(c.first), OsdColor::BlendPercent(black, white, 25));
    region->SetColorRamp(white, black, 1, c.type);
    EXPECT_EQ(r->GetColor(c.first), OsdColor::BlendPercent(OsdColor(0u), white, 25)) << "transparent background";
  }
}

TEST_F(ScreenTest, UpdateShowsTheScreenAndPushesOnlyWhatChanged) {
  ref<VxOsdScreen> screen = NewScreen();
  ref<VxOsdRegion> region = screen->CreateRegion(40, 40, 200, 100);
  OsdRegion* r = region->GetOsdRegion();
  intptr_t hookArg = 0;
  screen->SetPreDrawHook([](ZelMempool*, intptr_t a) { ++*reinterpret_cast<int*>(a); },
                         reinterpret_cast<intptr_t>(&hookArg));
  KeluOsdClearTrace();
  screen->Update();
  EXPECT_EQ(Current().get(), screen.get());
  EXPECT_EQ(hookArg, 1);
  EXPECT_TRUE(State().displayOn);
  uint32_t whole = BytesWritten();
  EXPECT_GE(whole, 200u * 100) << "a new screen is pushed whole";

  KeluOsdClearTrace();
  screen->Update();
  EXPECT_EQ(BytesWritten(), 0u) << "nothing changed";

  r->FillRect(Rect(0, 10, 200, 12), 4);
  KeluOsdClearTrace();
  screen->Update();
  uint32_t line = BytesWritten();
  EXPECT_GT(line, 0u);
  EXPECT_LE(line, whole / 10) << "two rows of 100, not the region";
  EXPECT_EQ(Current().get(), screen.get());
  EXPECT_EQ(hookArg, 3);
}

TEST_F(ScreenTest, ReplacingAScreenHidesItAndHonoursItsFlags) {
  ref<VxOsdScreen> first = NewScreen(), second = NewScreen(), third = NewScreen();
  first->CreateRegion(0, 0, 50, 20);
  first->SetDropWhenHidden(1);
  first->Update();
  second->CreateRegion(0, 40, 50, 20);
  second->SetReleaseWhenHidden(1);
  second->Update();
  EXPECT_EQ(Current().get(), second.get());
  EXPECT_EQ(first->GetRegionCount(), 0) << "dropped when replaced";
  EXPECT_TRUE(State().displayOn);

  // A screen without regions only switches the display off.
  third->Update();
  EXPECT_EQ(Current().get(), third.get());
  EXPECT_FALSE(State().displayOn);
  EXPECT_EQ(second->GetRegionCount(), 1);
  EXPECT_FALSE(second->GetRegion(0)->GetOsdRegion()->GetPixmap()) << "memory given back";
  Osd::Current()->On();
  third->Update();  // already current: nothing to hide
  EXPECT_FALSE(State().displayOn);

  // Hiding the current screen clears it; hiding another changes nothing.
  second->Hide();
  EXPECT_EQ(Current().get(), third.get());
  third->Hide();
  EXPECT_FALSE(Current());
}

TEST_F(ScreenTest, OnlyTheRegisteredProcessUpdates) {
  ref<VxOsdScreen> screen = NewScreen();
  screen->CreateRegion(0, 0, 8, 8);
  RegisterOsdAccessorPid(manager, getpid());
  screen->Update();
  manager->ClearAccessor();
  // The child draws in a pool of its own: the fatal end leaves the
  // fixture's shared pool untouched.
  pid_t parent = getpid();
  auto child = logtest::RunChild([&] {
    ZelMempool* own = FreshProcess();
    if (CreateUiLibGlobals() != 0 || Osd::Create(own) != 0) _exit(91);
    VxOsdManager::Create(own);
    GetOsdManager()->nAccessorPidM = parent;
    ref<VxOsdScreen> other = new (own) VxOsdScreen();
    other->Update();
  });
  EXPECT_NE(std::string::npos, child.err.find("CHECK_ACCESSOR_PID")) << child.err;
}

TEST_F(ScreenTest, ImagesAreDrawnFromItemsAndFiles) {
  ref<VxOsdScreen> screen = NewScreen();
  ref<VxOsdRegion> region = screen->CreateRegion(0, 0, 40, 30);
  OsdRegion* r = region->GetOsdRegion();
  r->FillClip(0);
  OsdColor unset = r->GetColor(21);

  ref<ImageCacheItem> other = PngItem(12, 8, 3);
  EXPECT_EQ(region->DrawImage(5, 6, other, true, false, false), Rect(5, 6, 5, 6)) << "not a PNG";
  EXPECT_EQ(r->GetPixel(5, 6), 0u);

  ref<ImageCacheItem> png = PngItem(12, 8);
  Rect measured = region->DrawImage(5, 6, png, true, true, false);
  EXPECT_EQ(measured, Rect(5, 6, 17, 14));
  EXPECT_EQ(r->GetPixel(5, 6), 0u) << "header only draws nothing";

  EXPECT_EQ(region->DrawImage(5, 6, png, true, false, false), Rect(5, 6, 17, 14));
  for (int32_t y = 0; y < 30; y++)
    for (int32_t x = 0; x < 40; x++) {
      bool inside = x >= 5 && x < 17 && y >= 6 && y < 14;
      ASSERT_EQ(r->GetPixel(x, y), inside ? 20u + (x - 5 + y - 6) % 5 : 0u) << x << "," << y;
    }
  EXPECT_NE(r->GetColor(21), unset) << "the image's palette loaded";

  std::string path = kelutest::Root() + "/image.png";
  EXPECT_EQ(region->DrawImageFromPath(0, 0, path.c_str(), true, false, false), Rect(0, 0, 12, 8));
  EXPECT_EQ(r->GetPixel(1, 0), 21u);
  EXPECT_EQ(region->DrawImageFromPath(0, 0, (path + ".none").c_str(), true, false, false), Rect(0, 0, 0, 0));
}

TEST_F(ScreenTest, AColourMapFromAPicturesPalette) {
  ref<ImageCacheItem> unused = PngItem(4, 4);  // writes image.png
  std::string path = kelutest::Root() + "/image.png";
  ref<ZelFile> file = new (pool) UnixFile(path.c_str());
  ref<OsdColorMap> map = VxOsdScreen::DecodePngColorMap(pool, file);
  ASSERT_TRUE(map);
  for (uint32_t i : {0u, 7u, 24u}) {
    OsdColor c;
    ASSERT_TRUE(map->GetColor(i, &c)) << i;
    EXPECT_EQ(c, OsdColor(static_cast<uint8_t>(i * 10), 0, 255, 255)) << i;
  }
  ref<ZelFile> missing = new (pool) UnixFile((path + ".none").c_str());
  EXPECT_FALSE(VxOsdScreen::DecodePngColorMap(pool, missing));
}

TEST_F(ScreenTest, RecentUserActivityIsNotTheEventThreads) {
  ref<UiLibGlobals> globals = GetUiLibGlobals();
  ZelTime now;
  now.Now();
  globals->SetLastUserActivity(now);
  EXPECT_EQ(FUserRecentlyActive(), 1);
  globals->SetEventHandlerThread(ZelThread::Current());
  EXPECT_EQ(FUserRecentlyActive(), 0) << "the event thread's own dispatch";
  globals->SetEventHandlerThread(nullptr);
  globals->SetLastUserActivity(ZelTime(now.Value() - 121 * ZelTime::kNsPerSec));
  EXPECT_EQ(FUserRecentlyActive(), 0);
  EXPECT_STREQ(globals->GetThirdStatus()->Utf8(), "");
}

// A CS22 device whose pixmaps note where each Show put them, so a test sees
// every step of a slide and not only where it ended.
struct ShownAt {
  int32_t x, y;
  int64_t ns;
};
std::vector<ShownAt> gShown;

int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * ZelTime::kNsPerSec + now.tv_nsec;
}

class TracingPixmap : public OsdPixmapCS22 {
 public:
  using OsdPixmapCS22::OsdPixmapCS22;
  void Show(int32_t x, int32_t y, const Rect* piece) override {
    gShown.push_back({x, y, MonotonicNs()});
    OsdPixmapCS22::Show(x, y, piece);
  }
};

class TracingDevice : public OsdCS22 {
 public:
  void CreatePixmap(ref<OsdPixmap>* out, const Rect& rect, OsdColorMap* colorMap, int32_t word1,
                    int32_t word2) override {
    *out = new (Pool()) TracingPixmap(rect, colorMap, word1, word2);
  }
};

class SlideTest : public ScreenTest {
 protected:
  void SetUp() override {
    OsdFixture::SetUp();
    ZelThread::CurrentGroup()->SetOsdDevice(ref<Osd>(new (pool) TracingDevice()));
    ASSERT_EQ(Osd::Current()->Initialize(), 0);
    ASSERT_EQ(CreateUiLibGlobals(), 0);
    VxOsdManager::Create(pool);
    manager = GetOsdManager();
  }
  // The x of every step of a slide of a shown region, checking y and the pauses.
  std::vector<int32_t> Slide(int32_t from, int32_t to) {
    ref<VxOsdScreen> screen = NewScreen();
    ref<VxOsdRegion> region = screen->CreateRegion(from, 60, 40, 20);
    screen->Update();
    gShown.clear();
    int64_t start = MonotonicNs();
    region->SlideHorizontal(from, to);
    std::vector<int32_t> xs;
    for (const ShownAt& shown : gShown) {
      xs.push_back(shown.x);
      EXPECT_EQ(shown.y, 60) << "a horizontal slide keeps y";
    }
    // Each step waits its 8 ms before it shows the region.
    if (!gShown.empty()) {
      EXPECT_GE(gShown.back().ns - start, static_cast<int64_t>(gShown.size()) * 8 * 1000000);
    }
    EXPECT_EQ(region->GetOsdRegion()->GetX(), to) << "the region stays where the slide ended";
    EXPECT_EQ(region->GetOsdRegion()->GetY(), 60);
    screen->DropRegions();
    return xs;
  }
};

TEST_F(SlideTest, StepsFollowTheSpeedProfiles) {
  // Rightward starts slowly: steps of 2 until x passes 30, then each
  // threshold passed takes the next record; the last step stops at the target.
  const std::vector<int32_t> right = {2,   4,   6,   8,   10,  12,  14,  16,  18,  20,  22,  24,
                                      26,  28,  30,  32,  36,  40,  44,  48,  52,  56,  60,  64,
                                      70,  76,  82,  88,  94,  102, 110, 118, 126, 136, 146, 156,
                                      168, 180, 192, 208, 224, 244, 268, 292, 320, 352, 384, 400};
  EXPECT_EQ(Slide(0, 400), right);
  // Leftward starts fast and slows near the left edge; past the last
  // threshold it keeps the last record's step.
  const std::vector<int32_t> left = {368, 336, 308, 280, 256, 236, 220, 204, 192, 180, 168, 158,
                                     148, 140, 132, 124, 116, 110, 104, 98,  92,  86,  82,  78,
                                     74,  70,  66,  62,  58,  56,  54,  52,  50,  48,  46,  44,
                                     42,  40,  38,  36,  34,  32,  30,  28,  26,  24,  22,  20,
                                     18,  16,  14,  12,  10,  8,   6,   4,   2,   0};
  EXPECT_EQ(Slide(400, 0), left);
  // A short slide never passes its target.
  EXPECT_EQ(Slide(100, 40), (std::vector<int32_t>{72, 48, 40}));
  EXPECT_TRUE(Slide(50, 50).empty());
}

class ScreenTextTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    fonttest::InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
  }
  void TearDown() override {
    GetUiLibGlobals()->SetCurrentScreen(nullptr);  // its regions hold fonts
    TvFontManagerShutdown();
    ScreenTest::TearDown();
  }
};

// The drawn list without each item's clear share (the field after its cut
// flag), which the tests of what is listed leave aside.
static std::string WithoutClear(const std::string& lines) {
  std::istringstream in(lines);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    size_t at = 0;
    for (int field = 0; field < 6 && at != std::string::npos; field++) at = line.find(' ', at + 1);
    size_t end = at == std::string::npos ? at : line.find(' ', at + 1);
    out += (end == std::string::npos ? line : line.substr(0, at) + line.substr(end)) + "\n";
  }
  return out;
}

// The list of what the screen shows follows its pixels: texts and images
// where they are once shown, gone under a fill, cut by one over part of
// them, none while hidden.
TEST_F(ScreenTextTest, TheDrawnListIsWhatTheScreenShows) {
  osddraws::Reset();
  ref<VxOsdScreen> screen = NewScreen();
  ref<VxOsdRegion> region = screen->CreateRegion(100, 200, 300, 100);
  OsdRegion* r = region->GetOsdRegion();
  region->SetColorRamp(OsdColor(255, 255, 255, 255), OsdColor(0u), 1, 0);
  r->SetFont("file:///tvlib/font/Verdana.ttf", 24, 1, 0, 0);
  int title = 0, row = 0;
  {
    osddraws::WidgetScope scope(&title, "TextControl");
    r->DrawText(4, 30, ref<ZelString>(new (pool) ZelString("Record")).get());
  }
  {
    osddraws::WidgetScope scope(&row, "TextControl");
    r->DrawText(4, 70, ref<ZelString>(new (pool) ZelString("Later")).get());
  }
  int banner = 0, clock = 0;
  {
    // A widget's own text controls: named after the widget's kind.
    osddraws::WidgetScope outer(&banner, "BannerControl");
    osddraws::WidgetScope inner(&clock, "TextControl");
    r->DrawText(150, 70, ref<ZelString>(new (pool) ZelString("8:20")).get());
  }
  region->DrawImage(200, 10, PngItem(20, 10).get(), false, false, true);
  EXPECT_EQ(osddraws::Lines(), "") << "nothing on screen before the update";
  screen->Update();
  std::string lines = WithoutClear(osddraws::Lines());
  EXPECT_NE(lines.find("text 104 "), std::string::npos) << lines;
  EXPECT_NE(lines.find(" 0 TextControl@"), std::string::npos) << lines;
  EXPECT_NE(lines.find(" Record\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find(" Later\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("image 300 210 320 220 0 - 0x1\n"), std::string::npos) << lines;
  std::string record = lines.substr(0, lines.find(" Record\n"));
  record = record.substr(record.rfind("TextControl@"));
  EXPECT_EQ(lines.find(record + " Later"), std::string::npos) << "two widgets, two names: " << lines;
  EXPECT_NE(lines.find(" 0 BannerControl>TextControl@"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("TextControl>"), std::string::npos) << "a scope alone is not nested: " << lines;

  r->FillRect(Rect(0, 0, 300, 40), 0);
  r->FillRect(Rect(0, 40, 20, 80), 0);
  screen->Update();
  lines = WithoutClear(osddraws::Lines());
  EXPECT_EQ(lines.find(" Record\n"), std::string::npos) << "filled over: " << lines;
  EXPECT_EQ(lines.find("image "), std::string::npos) << lines;
  EXPECT_NE(lines.find(" 1 TextControl@"), std::string::npos) << "a fill over part of it cuts it: " << lines;

  // What lies under each item: a text on the clear region stands on the
  // bare picture, one on a fill does not.
  {
    r->FillRect(Rect(140, 0, 300, 100), 13);
    r->DrawText(150, 90, ref<ZelString>(new (pool) ZelString("Filled")).get());
    screen->Update();
    const std::string raw = osddraws::Lines();
    int left, top, right, bottom, cut, onClear = -1, onFill = -1;
    std::istringstream in(raw);
    for (std::string line; std::getline(in, line);) {
      int clear = -1;
      if (sscanf(line.c_str(), "text %d %d %d %d %d %d", &left, &top, &right, &bottom, &cut, &clear) != 6) continue;
      if (line.find(" Later") != std::string::npos) onClear = clear;
      if (line.find(" Filled") != std::string::npos) onFill = clear;
    }
    EXPECT_GT(onClear, 50) << raw;
    EXPECT_EQ(onFill, 0) << raw;
  }
  screen->Hide();
  EXPECT_EQ(osddraws::Lines(), "") << "hidden";
}

// Rows filled in one call leave the list as the same rows filled one at a
// time: a picture or a text under them neither goes nor is cut unless one
// row would do it (a one-row picture wholly inside goes, one three rows
// high is cut, a text or a taller picture stays whole, even one all of
// whose rows are filled).
TEST_F(ScreenTextTest, RowFillsListAsTheirRowsDo) {
  std::string lists[2];
  const uint32_t values[6] = {5, 0, 6, 6, 0, 7};
  for (int32_t block = 0; block < 2; block++) {
    osddraws::Reset();
    ref<VxOsdScreen> screen = NewScreen();
    ref<VxOsdRegion> region = screen->CreateRegion(100, 200, 300, 100);
    OsdRegion* r = region->GetOsdRegion();
    region->SetColorRamp(OsdColor(255, 255, 255, 255), OsdColor(0u), 1, 0);
    r->SetFont("file:///tvlib/font/Verdana.ttf", 24, 1, 0, 0);
    r->DrawText(4, 30, ref<ZelString>(new (pool) ZelString("Record")).get());
    region->DrawImage(200, 10, PngItem(20, 10).get(), false, false, true);
    region->DrawImage(200, 40, PngItem(8, 1).get(), false, false, true);
    region->DrawImage(240, 60, PngItem(8, 1).get(), false, false, true);
    region->DrawImage(260, 12, PngItem(8, 3).get(), false, false, true);
    region->DrawImage(200, 39, PngItem(8, 4).get(), false, false, true);
    if (block) {
      r->FillRows(0, 290, 8, values, 6, true);
      r->FillRows(0, 300, 38, values, 6, false);
    } else {
      for (int32_t i = 0; i < 6; i++)
        if (values[i]) r->FillRect(Rect(0, 8 + i, 290, 9 + i), values[i]);
      for (int32_t i = 0; i < 6; i++) r->FillRect(Rect(0, 38 + i, 300, 39 + i), values[i]);
    }
    screen->Update();
    lists[block] = WithoutClear(osddraws::Lines());
    GetUiLibGlobals()->SetCurrentScreen(nullptr);
  }
  EXPECT_EQ(lists[1], lists[0]);
  EXPECT_NE(lists[0].find(" 0 - Record\n"), std::string::npos) << "kept: " << lists[0];
  EXPECT_NE(lists[0].find("image 300 210 320 220 0 "), std::string::npos) << "kept: " << lists[0];
  EXPECT_NE(lists[0].find("image 360 212 368 215 1 "), std::string::npos) << "cut: " << lists[0];
  EXPECT_NE(lists[0].find("image 300 239 308 243 0 "), std::string::npos) << "under every row, kept: " << lists[0];
  EXPECT_EQ(lists[0].find("image 300 240 "), std::string::npos) << "gone: " << lists[0];
  EXPECT_NE(lists[0].find("image 340 260 348 261 0 "), std::string::npos) << "left: " << lists[0];
}

// What the snapshot tool renders from the device is the screen's text.
TEST_F(ScreenTextTest, ASnapshotShowsTheText) {
  ref<VxOsdScreen> screen = NewScreen();
  ref<VxOsdRegion> region = screen->CreateRegion(100, 200, 160, 40);
  OsdRegion* r = region->GetOsdRegion();
  region->SetColorRamp(OsdColor(255, 255, 255, 255), OsdColor(0u), 1, 0);
  r->SetFont("file:///tvlib/font/Verdana.ttf", 24, 1, 0, 0);
  ref<ZelString> text = new (pool) ZelString("Record");
  r->DrawText(4, 30, text);
  screen->Update();

  KeluOsdImage image;
  KeluOsdRender(State(), &image);
  std::string error;
  ASSERT_TRUE(KeluOsdWritePng(image, kelutest::Root() + "/text.png", &error)) << error;
  ASSERT_EQ(image.blocks, 1);
  int32_t ink = 0;
  Point origin;
  Osd::Current()->GetOrigin(&origin);
  for (int32_t y = 0; y < 40; y++)
    for (int32_t x = 0; x < 160; x++) {
      uint32_t index = r->GetPixel(x, y);
      uint32_t shown = image.rgba[static_cast<size_t>(y + 200 + origin.y) * image.width + x + 100 + origin.x];
      ASSERT_EQ((shown & 0xff) != 0, index != 0) << x << "," << y;
      if (index == 4) {
        ink++;
        EXPECT_EQ(shown, 0xffffffffu) << x << "," << y;
      }
    }
  EXPECT_GT(ink, 100) << "the letters' cores in the ramp's last entry";
}

}  // namespace
