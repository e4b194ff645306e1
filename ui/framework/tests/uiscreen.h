#pragma once
// A drawing process for the toolkit's tests: the simulated OSD, the
// interface's globals, the built-in faces and one full screen with a 720 x 480 region.
#include <gtest/gtest.h>

#include "graphics/tests/fontmodule.h"
#include "graphics/tests/osdfixture.h"
#include "graphics/tvfontmanager.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"

class UiScreenFixture : public OsdFixture {
 protected:
  void SetUp() override {
    OsdFixture::SetUp();
    Device();
    ASSERT_EQ(CreateUiLibGlobals(), 0);
    VxOsdManager::Create(pool);
    manager = GetOsdManager();
    fonttest::InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
    screen = new (pool) VxOsdScreen();
    region = screen->CreateRegion(0, 0, 720, 480);
  }
  void TearDown() override {
    region = nullptr;
    screen = nullptr;
    // The current screen's regions hold the font graphics they drew with.
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetCurrentScreen(nullptr);
    TvFontManagerShutdown();
    VxOsdManager::Release();
    RemoveUiLibGlobals();
    OsdFixture::TearDown();
  }
  uint32_t Pixel(int32_t x, int32_t y) { return region->GetOsdRegion()->GetPixel(x, y); }

  ref<VxOsdScreen> screen;
  ref<VxOsdRegion> region;
};
