#pragma once
// A mounted database whose active software system lists the toolkit's own
// resource groups (texts, integers, the generated pictures), with the heavy
// resource state registered, as the box's user interface has it.
#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "graphics/tests/resourcefixture.h"
#include "runtime/hwcap.h"
#include "ui/framework/uiresources.h"

namespace uitest {

struct UiVolume : rmtest::ResourceVolume {
  ref<DbCacheManager> cacheM;

  void SetUp() override {
    ResourceVolume::SetUp();
    // The database globals hang on the thread group the main thread made.
    DbCacheManager::Create(pool, 0, 0, 0, &cacheM);
    ASSERT_TRUE(cacheM);
    std::map<uint32_t, std::vector<rmtest::Item>> groups;
    int32_t n = 0;
    const UiResourceText* texts = UiResourceTexts(&n);
    for (int32_t i = 0; i < n; i++)
      groups[RmGroupOf(texts[i].id)].push_back({static_cast<int32_t>(RmItemOf(texts[i].id)), texts[i].text});
    std::vector<RmId> images = Artwork() ? ArtworkIds() : ToolkitIds();
    for (RmId id : images) {
      rmtest::Item item{static_cast<int32_t>(RmItemOf(id))};
      item.objectType = kRmImageType;
      item.file = PutFile(PictureOf(id));
      groups[RmGroupOf(id)].push_back(item);
    }
    std::vector<DbObjId> ids;
    for (const auto& [number, items] : groups) ids.push_back(MakeGroup(number, items));
    ASSERT_NE(MakeSystem(ids), 0u);
    ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
  }
  void TearDown() override {
    unsetenv("TV_STD");
    ZelHwCap::ResetProbeForTesting();
    cacheM = nullptr;
    ResourceVolume::TearDown();
  }

  // With "KELU_FIXTURE_ARTWORK" set (the screens' benchmarks), the store
  // holds the box's stand-in artwork, every picture the run's set-up stores;
  // otherwise the toolkit's pictures in one colour each, which tests tell
  // apart by their pixels.
  static bool Artwork() { return getenv("KELU_FIXTURE_ARTWORK") != nullptr; }
  static std::vector<RmId> ToolkitIds() {
    int32_t n = 0;
    const RmId* images = UiResourceImages(&n);
    return std::vector<RmId>(images, images + n);
  }
  static std::vector<RmId> ArtworkIds() {
    std::vector<RmId> ids;
    const char* build = getenv("KELU_BUILD_DIR");
    DIR* dir = opendir((std::string(build ? build : ".") + "/ui/art").c_str());
    EXPECT_NE(dir, nullptr) << "no artwork under KELU_BUILD_DIR";
    if (!dir) return ids;
    while (dirent* e = readdir(dir)) {
      unsigned id = 0;
      char tail[8] = "";
      if (sscanf(e->d_name, "%x.%7s", &id, tail) == 2 && strcmp(tail, "png") == 0) ids.push_back(id);
    }
    closedir(dir);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // What the store holds for an image id: its picture.
  virtual std::string PictureOf(RmId id) { return Picture(id); }
  // The picture of an image id: the artwork's, or its generated one-colour
  // PNG.
  static std::string Picture(RmId id) {
    const char* build = getenv("KELU_BUILD_DIR");
    char name[32];
    snprintf(name, sizeof name, Artwork() ? "/ui/art/%06x.png" : "/ui/images/%06x.png", id);
    std::ifstream in(std::string(build ? build : ".") + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_FALSE(bytes.str().empty()) << name;
    return bytes.str();
  }
  // 0 NTSC, 1 PAL, 2 SECAM.
  static void Standard(int32_t index) {
    static const char* const kNames[] = {"NTSC", "PAL", "SECAM"};
    setenv("TV_STD", kNames[index], 1);
    ZelHwCap::ResetProbeForTesting();
  }
  // The text of a resource id, straight from the table.
  static std::string Res(RmId id) {
    int32_t n = 0;
    const UiResourceText* texts = UiResourceTexts(&n);
    for (int32_t i = 0; i < n; i++)
      if (texts[i].id == id) return texts[i].text;
    ADD_FAILURE() << std::hex << "no text 0x" << id;
    return "";
  }
  static std::string Str(const ref<ZelString>& s) { return s ? s->Utf8() : "<null>"; }
};

}  // namespace uitest

#include "graphics/osd.h"
#include "graphics/osdregion.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "platform/osddevice.h"

namespace uitest {

// The same with the simulated OSD, the interface's globals and one full
// screen region to draw on (no fonts: text is drawn by the text tests).
struct UiDrawVolume : UiVolume {
  ref<VxOsdScreen> screen;
  ref<VxOsdRegion> region;

  void SetUp() override {
    UiVolume::SetUp();
    ASSERT_TRUE(KeluOsdDeviceCreate(256 * 1024));
    OsdManager::Create(pool);
    ASSERT_EQ(Osd::Create(pool), 0);
    ASSERT_EQ(CreateUiLibGlobals(), 0);
    VxOsdManager::Create(pool);
    screen = new (pool) VxOsdScreen();
    region = screen->CreateRegion(0, 0, 720, 480);
    ASSERT_TRUE(region);
  }
  void TearDown() override {
    region = nullptr;
    screen = nullptr;
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetCurrentScreen(nullptr);
    VxOsdManager::Release();
    RemoveUiLibGlobals();
    Osd::Destroy();
    OsdManager::Destroy();
    UiVolume::TearDown();
  }
  uint32_t Pixel(int32_t x, int32_t y) { return region->GetOsdRegion()->GetPixel(x, y); }
  // The value a palette region shows for an image id's pixels.
  static uint32_t ImageValue(RmId id) { return static_cast<uint32_t>(UiImagePaletteIndex(id)); }
};

}  // namespace uitest
