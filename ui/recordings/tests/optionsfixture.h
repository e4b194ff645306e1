#pragma once
// The options screens' tests: a mounted database whose resource groups hold
// the toolkit's texts and pictures and the recording screens' own texts, the
// simulated OSD with one full screen region, and the built-in faces, so that
// lists draw their text.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "graphics/tests/fontmodule.h"
#include "graphics/tvfontmanager.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/recordings/recordingtexts.h"

namespace optionstest {

// The recorder's quality values of the four choices, as the resource file
// has them (the recorder reads them; no screen's table holds them).
inline const UiResourceText kQualityValues[] = {{0x120015, "100"}, {0x120016, "75"}, {0x120017, "50"},
                                                {0x120018, "25"}};

struct OptionsVolume : rmtest::ResourceVolume {
  ref<DbCacheManager> cacheM;
  ref<VxOsdScreen> screen;
  ref<VxOsdRegion> region;

  void SetUp() override {
    ResourceVolume::SetUp();
    DbCacheManager::Create(pool, 0, 0, 0, &cacheM);
    ASSERT_TRUE(cacheM);
    std::map<uint32_t, std::vector<rmtest::Item>> groups;
    auto add = [&](const UiResourceText& t) {
      groups[RmGroupOf(t.id)].push_back({static_cast<int32_t>(RmItemOf(t.id)), t.text});
    };
    int32_t n = 0;
    const UiResourceText* texts = UiResourceTexts(&n);
    for (int32_t i = 0; i < n; i++) add(texts[i]);
    RecordingTexts::ForEach(add);
    for (const UiResourceText& t : kQualityValues) add(t);
    const RmId* images = UiResourceImages(&n);
    for (int32_t i = 0; i < n; i++) {
      rmtest::Item item{static_cast<int32_t>(RmItemOf(images[i]))};
      item.objectType = kRmImageType;
      item.file = PutFile(uitest::UiVolume::Picture(images[i]));
      groups[RmGroupOf(images[i])].push_back(item);
    }
    std::vector<DbObjId> ids;
    for (const auto& [number, items] : groups) ids.push_back(MakeGroup(number, items));
    ASSERT_NE(MakeSystem(ids), 0u);
    ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
    // Nobody reads the log here: unread, its socket would fill with the
    // reports of resources these tests do not load and stall the writer.
    log.reset();

    ASSERT_TRUE(KeluOsdDeviceCreate(256 * 1024));
    OsdManager::Create(pool);
    ASSERT_EQ(Osd::Create(pool), 0);
    ASSERT_EQ(CreateUiLibGlobals(), 0);
    VxOsdManager::Create(pool);
    fonttest::InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
    screen = new (pool) VxOsdScreen();
    region = screen->CreateRegion(0, 0, 720, 480);
    ASSERT_TRUE(region);
  }
  void TearDown() override {
    region = nullptr;
    screen = nullptr;
    // The current screen's regions hold the font graphics they drew with.
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetCurrentScreen(nullptr);
    TvFontManagerShutdown();
    VxOsdManager::Release();
    RemoveUiLibGlobals();
    Osd::Destroy();
    OsdManager::Destroy();
    cacheM = nullptr;
    ResourceVolume::TearDown();
  }
};

}  // namespace optionstest
