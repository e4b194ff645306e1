#pragma once
// The song title of a satellite music channel: up to nine lines in a box
// low in the picture that grows upwards, hides after some minutes and
// comes back on RIGHT or DISPLAY.
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/resourcemanager.h"
#include "ui/framework/basewidget.h"

class TextControl;
class TvVideoWatchProxy;

class SvxSongTitleWidget : public BaseWidget {
 public:
  static constexpr int32_t kMaxLines = 9;
  static constexpr int32_t kBottom = 436;
  static constexpr RmId kMinutesResource = 0x180049;
  static constexpr RmId kFrameTop = 0x1E0019;
  static constexpr RmId kFrameRow = 0x1E001A;
  static constexpr RmId kFrameBottom = 0x1E001B;

  // REQUIRES: made by operator new (size, pool); region not null.
  explicit SvxSongTitleWidget(VxOsdRegion* region);
  ~SvxSongTitleWidget() override;

  void Draw() override;
  void DumpState(ZelDumper* dumper) override;
  // RIGHT and DISPLAY show it again (not over a finished recording); CLEAR hides it.
  void HandleRemoteKeyEvent(int32_t key) override;
  void OnHeartbeat(int32_t elapsedMs) override;

  // Line index (0 to 8; others ignored) becomes text.
  void SetLine(int32_t index, const char* text);
  void Clear();
  // Allows showing; set restarts the minutes.
  void SetActive(int32_t flag);
  void SetVideoSession(TvVideoWatchProxy* session);
  void SetPageFlag(int32_t value) { nPageFlagM = value; }
  int32_t GetPageFlag() const { return nPageFlagM; }
  const char* GetText() const { return textM.c_str(); }

 protected:
  // The session's watch mode (0 without a session); a seam for tests.
  virtual int32_t WatchMode();
  // Minutes the box stays up once activated (integer resource 0x180049).
  virtual int32_t ShowMinutes();
  // One of the frame's images, blended, at (x, y) of the widget's region.
  virtual void DrawFrameImage(RmId id, int32_t x, int32_t y);

 private:
  void Layout();
  // The lines joined, each ended by a newline; answers their count.
  int32_t BuildText();

  ref<TextControl> pTextCtrlM;
  std::vector<std::string> vLinesM;
  std::vector<int32_t> vSetM;  // which entries of vLinesM are set
  std::string textM;
  int32_t fArmedM;
  int32_t nCountdownMsM;
  int32_t nPageFlagM;
  ref<TvVideoWatchProxy> pVideoSessionM;
};
