// What the display's pool keeps while the viewer walks through the screens:
// every visited screen stays cached, so a screen left must give its regions'
// pixels back, come back drawn as before, and the busy picture must not pile
// up regions as it moves.
#include <cstring>
#include <vector>

#include "ui/framework/contextmanager.h"
#include "ui/framework/standincontext.h"
#include "ui/framework/tests/uiscreen.h"

namespace {

// One main region's pixels (8 bits each): the least a screen kept whole costs.
constexpr uint32_t kMainRegionBytes = 720 * 380;

struct Visit {
  int32_t id;
  bool fullScreen;  // one 720 x 480 region instead of the band and the main region
};

// Menus, lists and full-screen ones, as a long run of the box meets them.
constexpr Visit kTour[] = {{2, false},  {9, false},   {11, false}, {32, false}, {92, false},
                           {6, true},   {7, false},   {121, true}, {116, true}, {109, false},
                           {10, false}, {13, false},  {40, false}, {63, false}, {31, false}};

class ScreenMemoryTest : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
    for (const Visit& visit : kTour) {
      ContextStatus* status = manager->FindContextStatus(visit.id);
      ASSERT_NE(status, nullptr);
      ASSERT_EQ(MakeStandInContext(&status->screenM, pool, &status->rowM), 0);
      status->screenM->SetSingleRegion(visit.fullScreen ? 1 : 0);
    }
  }
  void TearDown() override {
    manager->ReleaseScreens();
    GetUiLibGlobals()->SetContextManager(nullptr);
    manager = nullptr;
    UiScreenFixture::TearDown();
  }
  BaseContext* Screen(int32_t id) { return manager->FindContextStatus(id)->screenM.get(); }
  // The bytes of every region's pixels, empty for a region that holds none.
  static std::vector<std::vector<uint8_t>> Pixels(BaseContext* screen) {
    std::vector<std::vector<uint8_t>> out;
    VxOsdScreen* drawing = screen->GetDrawingScreen();
    for (int32_t i = 0; drawing && i < drawing->GetRegionCount(); i++) {
      ref<OsdPixmap> pixmap = drawing->GetRegion(i)->GetOsdRegion()->GetPixmap();
      if (!pixmap) {
        out.emplace_back();
        continue;
      }
      out.emplace_back(pixmap->GetPixels(), pixmap->GetPixels() + pixmap->GetBufferSize());
    }
    return out;
  }
  static bool HoldsPixels(BaseContext* screen) {
    for (const auto& region : Pixels(screen))
      if (!region.empty()) return true;
    return false;
  }

  ref<ContextManager> manager;
};

TEST_F(ScreenMemoryTest, ScreensLeftGiveTheirPixelsBackAndTheTourStaysBounded) {
  manager->GotoContext(kTour[0].id, 0, nullptr);
  const uint32_t oneScreen = pool->FreeBytes();
  std::vector<std::vector<std::vector<uint8_t>>> firstDrawn;
  uint32_t afterFirstRound = 0;
  for (int32_t round = 0; round < 6; round++) {
    for (const Visit& visit : kTour) {
      manager->GotoContext(visit.id, 0, nullptr);
      ASSERT_EQ(manager->GetCurrentContextId(), visit.id);
      BaseContext* shown = Screen(visit.id);
      // The screen shown draws into pixels of its own, and looks the same on
      // every visit: nothing it showed was lost with the pixels it gave back.
      ASSERT_TRUE(HoldsPixels(shown)) << visit.id;
      if (round == 0)
        firstDrawn.push_back(Pixels(shown));
      else
        EXPECT_EQ(Pixels(shown), firstDrawn[&visit - kTour]) << "screen " << visit.id << ", round " << round;
      // Only the screen shown holds pixels.
      std::vector<int32_t> holders;
      for (const Visit& other : kTour)
        if (HoldsPixels(Screen(other.id))) holders.push_back(other.id);
      EXPECT_EQ(holders, std::vector<int32_t>{visit.id}) << "round " << round;
    }
    if (round == 0) afterFirstRound = pool->FreeBytes();
  }
  // Fourteen more screens cached cost less than one region's pixels, and
  // walking round again costs nothing more.
  EXPECT_LT(oneScreen - afterFirstRound, kMainRegionBytes);
  EXPECT_GE(pool->FreeBytes() + 1024, afterFirstRound);
}

TEST_F(ScreenMemoryTest, ASubScreenGivesItsPixelsBackAndTheCallerKeepsItsOwn) {
  manager->GotoContext(2, 0, nullptr);
  auto drawn = Pixels(Screen(2));
  // A zero time-out ends the sub-screen at once.
  manager->GosubContext(40, 0, nullptr, 0);
  EXPECT_EQ(manager->GetCurrentContextId(), 2);
  EXPECT_FALSE(HoldsPixels(Screen(40)));
  // The caller is still the current screen and shows what it drew.
  EXPECT_EQ(Pixels(Screen(2)), drawn);
}

TEST_F(ScreenMemoryTest, TheBusyPictureMovedKeepsOneRegion) {
  manager->GotoContext(2, 0, nullptr);
  uint32_t afterFirst = 0;
  for (int32_t i = 0; i < 3 * VxOsdScreen::kMaxRegions; i++) {
    manager->ShowBusyIndicator(100 + 8 * i, 50 + 4 * i);
    ref<VxOsdScreen> shown = GetUiLibGlobals()->GetCurrentScreen();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->GetRegionCount(), 1) << "move " << i;
    // The picture is drawn at every place it moves to.
    ASSERT_TRUE(shown->GetRegion(0)->GetOsdRegion()->GetPixmap()) << "move " << i;
    EXPECT_EQ(shown->GetRegion(0)->GetOsdRegion()->GetX(), 100 + 8 * i);
    if (i == 0) afterFirst = pool->FreeBytes();
  }
  EXPECT_GE(pool->FreeBytes() + 1024, afterFirst);
}

}  // namespace
