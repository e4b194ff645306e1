// The stand-in artwork as the box draws it: every picture the toolkit names
// exists, the box's own PNG reader draws it into a screen region, and what
// it draws shows in the artwork palette's colours, which every region holds
// from its start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "graphics/artpalette.h"
#include "media/sound/tvsoundplayer.h"
#include "ui/framework/layout.h"
#include "ui/framework/selectorcontrol.h"
#include "ui/framework/tests/uifixture.h"

namespace {

std::string ArtPath(RmId id) {
  const char* build = getenv("KELU_BUILD_DIR");
  char name[32];
  snprintf(name, sizeof name, "/ui/art/%06x.png", id);
  return std::string(build ? build : ".") + name;
}

struct Artwork : uitest::UiDrawVolume {};

TEST_F(Artwork, EveryRegionStartsWithTheArtworkPalette) {
  OsdRegion* osd = region->GetOsdRegion();
  for (int32_t index : {ArtIndex(kArtBlue, 0), ArtIndex(kArtGold, 7), ArtIndex(kArtSand, 3), 103, 126, 192, 215, 217}) {
    ArtColour want = ArtPaletteColour(index);
    OsdColor got = osd->GetColor(static_cast<uint32_t>(index));
    EXPECT_EQ(got.value, OsdColor(want.red, want.green, want.blue, want.alpha).value) << index;
  }
  // The region's own entries stay: transparent 0 and the text ramp.
  EXPECT_EQ(osd->GetColor(0).value, OsdColor(16, 16, 16, 0).value);
  EXPECT_EQ(osd->GetColor(4).value, OsdColor(175, 175, 175, 255).value);
  // A highlighted row's text is drawn through ramp 1, over the bar: the
  // region has it from its start (without it that text draws nothing), and
  // ramp 0 stays current.
  ASSERT_NE(osd->GetColorRamp(1), nullptr);
  EXPECT_EQ(osd->GetColor(9).value, OsdColor(16, 20, 60, 255).value);
  EXPECT_EQ(osd->GetCurrentRamp(), 0);
}

TEST_F(Artwork, EveryToolkitPictureDrawsInPaletteColours) {
  int32_t n = 0;
  const RmId* ids = UiResourceImages(&n);
  OsdRegion* osd = region->GetOsdRegion();
  for (int32_t i = 0; i < n; i++) {
    osd->FillRect(Rect(0, 0, 720, 480), 0);
    Rect drawn = region->DrawImageFromPath(10, 10, ArtPath(ids[i]).c_str(), false, false, false);
    ASSERT_GT(drawn.Width(), 0) << std::hex << ids[i];
    ASSERT_GT(drawn.Height(), 0) << std::hex << ids[i];
    int32_t painted = 0;
    for (int32_t y = drawn.top; y < drawn.bottom; y++)
      for (int32_t x = drawn.left; x < drawn.right; x++) {
        uint32_t index = Pixel(x, y);
        if (index == 0) continue;
        painted++;
        EXPECT_NE(ArtPaletteColour(static_cast<int32_t>(index)).alpha, 0) << std::hex << ids[i] << " index " << index;
      }
    EXPECT_GT(painted, 0) << std::hex << ids[i];
  }
}

TEST_F(Artwork, TheTrickPlayBarsBackgroundHoldsItsTroughUnderTheBar) {
  // The bar's range is filled at (54, 23) of the widget, 498 x 13; the
  // background is drawn 8 below the widget's top.
  Rect drawn = region->DrawImageFromPath(0, 8, ArtPath(0xF001D).c_str(), false, false, false);
  EXPECT_EQ(drawn.Width(), 615);
  EXPECT_EQ(Pixel(54, 23), static_cast<uint32_t>(ArtIndex(kArtGrey, 1)));
  EXPECT_EQ(Pixel(54 + 497, 23 + 12), static_cast<uint32_t>(ArtIndex(kArtGrey, 1)));
  EXPECT_NE(Pixel(54 + 498 + 1, 23), static_cast<uint32_t>(ArtIndex(kArtGrey, 1)));
}

// The resource store holds the artwork itself, as the box's does.
struct ArtworkStored : uitest::UiDrawVolume {
  std::string PictureOf(RmId id) override {
    std::ifstream in(ArtPath(id), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
};

// A menu's bar sits low in its pictures: its stretched middle leaves the
// clear rows above it as they were, so the row above the highlighted one
// keeps its text; the bar itself reaches the region's right edge.
TEST_F(ArtworkStored, AMenuBarKeepsTheRowAboveIt) {
  OsdRegion* osd = region->GetOsdRegion();
  const uint32_t text = static_cast<uint32_t>(ArtIndex(kArtSand, 3));
  osd->FillRect(Rect(100, 60, 400, 100), text);
  ref<SelectorControl> bar = new (pool) SelectorControl(Rect(49, 80, 701, 200), region.get());
  bar->SetImages(MenuSelectorImages);
  bar->SetFullWidth(1);
  Rect covered = bar->DrawHighlightBar(1, 0, 0, 0, 1);
  ASSERT_EQ(covered.top, 80);
  EXPECT_EQ(covered.right, 720);
  for (int32_t x : {100, 300, 399}) {
    EXPECT_EQ(Pixel(x, 85), text) << x;
    EXPECT_NE(Pixel(x, covered.bottom - 10), 0u) << x;
  }
}

// The sounds the run stores: one for every sound resource the player loads
// (the effects and the tone, 0x70011 to 0x70024), each whole frames within
// the mixer's size limit, and few enough files that the mixer holds them
// all at once (resources that share a file share its place).
TEST(ArtworkSounds, EverySoundResourceHasAFileTheMixerTakes) {
  const char* build = getenv("KELU_BUILD_DIR");
  const std::string folder = std::string(build ? build : ".") + "/ui/art/";
  std::ifstream list(folder + "sounds.txt");
  ASSERT_TRUE(list.good());
  std::map<uint32_t, std::string> named;
  std::string id, name;
  while (list >> id >> name) named[static_cast<uint32_t>(std::stoul(id, nullptr, 16))] = name;
  std::set<std::string> files;
  for (uint32_t resource = 0x70011; resource <= 0x70024; resource++) {
    ASSERT_EQ(named.count(resource), 1u) << std::hex << resource;
    files.insert(named[resource]);
  }
  EXPECT_EQ(named.size(), 20u);
  EXPECT_LE(files.size(), static_cast<size_t>(TvSoundPlayer::kMixerSlots));
  for (const std::string& file : files) {
    std::ifstream in(folder + file + ".snd", std::ios::binary | std::ios::ate);
    ASSERT_TRUE(in.good()) << file;
    const auto bytes = static_cast<int64_t>(in.tellg());
    EXPECT_GT(bytes, 0) << file;
    EXPECT_EQ(bytes % 4, 0) << file;
    EXPECT_LE(bytes, TvSoundPlayer::kMixerSizeLimit) << file;
  }
}

}  // namespace
