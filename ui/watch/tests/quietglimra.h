#pragma once
// A preview widget for tests: fixed picture size and default place, and no
// sounds, busy picture or authoring text.
#include <cstdint>

#include "ui/watch/glimrawidget.h"

class QuietGlimra : public GlimraWidget {
 public:
  using GlimraWidget::GlimraWidget;
  int32_t bonks = 0;

 protected:
  int32_t ReadInteger(RmId id) override {
    switch (id) {
      case kWidthResource: return 64;
      case kHeightResource: return 48;
      case kDefaultXResource: return 600;
      case kDefaultYResource: return 60;
      default: return 0;
    }
  }
  void Bonk() override { bonks++; }
  void ShowBusyIndicator() override {}
  int32_t FPreviewDebug() override { return 0; }
  void ClearPreviewDebug() override {}
};
