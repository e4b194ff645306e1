#pragma once
// The recording screens' tests: a mounted database with the toolkit's
// resource groups (texts, pictures), the simulated OSD with one full screen
// region, and the built-in faces, so that lists draw their text.
#include <gtest/gtest.h>

#include "graphics/tests/fontmodule.h"
#include "graphics/tvfontmanager.h"
#include "ui/framework/tests/uifixture.h"

namespace rectest {

struct RecordingsVolume : uitest::UiDrawVolume {
  void SetUp() override {
    UiDrawVolume::SetUp();
    fonttest::InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
  }
  void TearDown() override {
    region = nullptr;
    screen = nullptr;
    // The current screen's regions hold the font graphics they drew with.
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetCurrentScreen(nullptr);
    TvFontManagerShutdown();
    UiDrawVolume::TearDown();
  }
};

}  // namespace rectest
