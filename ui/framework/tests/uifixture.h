#pragma once
// A mounted database whose active software system lists the toolkit's own
// resource groups (texts, integers, the generated pictures), with the heavy
// resource state registered, as the box's user interface has it.
#include <gtest/gtest.h>

#include <cstdlib>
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
    const RmId* images = UiResourceImages(&n);
    for (int32_t i = 0; i < n; i++) {
      rmtest::Item item{static_cast<int32_t>(RmItemOf(images[i]))};
      item.objectType = kRmImageType;
      item.file = PutFile(PictureOf(images[i]));
      groups[RmGroupOf(images[i])].push_back(item);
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

  // What the store holds for an image id: its generated PNG.
  virtual std::string PictureOf(RmId id) { return Picture(id); }
  // The generated PNG of an image id.
  static std::string Picture(RmId id) {
    const char* build = getenv("KELU_BUILD_DIR");
    char name[32];
    snprintf(name, sizeof name, "/ui/images/%06x.png", id);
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
