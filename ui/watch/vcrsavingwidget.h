#pragma once
// The picture that tells the viewer a VCR is recording the playback: shown
// by a key that would leave the save-to-VCR screen, gone after its countdown
// or on CLEAR.
#include <cstdint>

#include "ui/framework/basewidget.h"

class VCRSavingWidget : public BaseWidget {
 public:
  static constexpr int32_t kImage = 0xC0030;
  static constexpr int32_t kMaxX = 645;
  static constexpr int32_t kMaxY = 419;

  // REQUIRES: made by operator new (size, pool). Inactive at 0, 0, 75, 61.
  explicit VCRSavingWidget(VxOsdRegion* region);
  ~VCRSavingWidget() override;

  // The image at the top-left corner, transparent.
  void Draw() override;
  // Any key makes it active and is taken; CLEAR makes it inactive and is
  // not taken (answers false).
  int32_t HandleKey(int32_t key);
  void HandleRemoteKeyEvent(int32_t key) override { HandleKey(key); }
  // While active the countdown runs down; at 0 it goes.
  void OnHeartbeat(int32_t elapsedMs) override;
  void DumpState(ZelDumper* dumper) override;

  // Activates it and marks it for redraw unless already active.
  void Show();
  // x clamped to 0..645, y to 0..419; a new place moves and redraws it.
  using BaseWidget::MoveTo;
  void MoveTo(int32_t x, int32_t y);
  void SetCountdown(int32_t ms) { nCountdownMsM = ms; }
  int32_t GetCountdown() const { return nCountdownMsM; }

 private:
  void SetActive(int32_t active);

  int32_t nCountdownMsM;
};
