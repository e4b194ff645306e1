#pragma once
// The information strip at the top of the program guide: title, day, date
// and time span, rating line, description, thumbs, channel number and call
// sign, and the clock. A plain control: no keys, no time-out and no query of
// its own; the guide screen fills it, clears its area and asks it to draw.
#include <cstdint>

#include "db/core/dbthumbsrating.h"
#include "graphics/resourcemanager.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/uitime.h"

class DbChannelListItem;
class DbProgram;
class DbShowing;
class TextControl;
class ZelString;

// A channel number the banner holds when there is none.
constexpr int32_t kGuideBannerNoChannel = -1;

class GuideBanner : public BaseControl {
 public:
  static constexpr int32_t kTitleSize = 26;
  static constexpr int32_t kTitleSmallSize = 16;
  static constexpr int32_t kTitleDrop = 8;
  static constexpr int32_t kThumbsIconSet = 5;
  static constexpr RmId kNoGuideTitle = 0x20015;
  static constexpr RmId kNoGuideDescription = 0x20013;
  static constexpr RmId kNoInfoDescription = 0x20012;
  static constexpr RmId kNoChannelGuide = 0x20011;

  // REQUIRES: made by operator new (size, pool); region not null
  // (assertion "GuideBanner"). Empty texts, no channel number, cleared
  // thumbs, times and colours.
  GuideBanner(const Rect& rect, VxOsdRegion* region);
  ~GuideBanner() override;

  // REQUIRES: a draw region (assertion "Draw").
  void Draw() override;
  // "title", "startTimeLocal", "endTimeLocal", "channel".
  void DumpState(ZelDumper* dumper) override;

  // The showing's title, times (local) and nothing else; without a showing
  // the no-guide texts on a unit whose guided setup has not reached its
  // phone step. Reads the title in a retried job.
  void SetShowing(DbShowing* showing, DbProgram* program, uint32_t showingFlags, DbChannelListItem* channel);
  // The channel alone, with the no-information texts.
  void SetNoShowing(DbChannelListItem* channel);
  // The channel's name and description.
  void SetChannelInfo(DbChannelListItem* channel, int32_t hiddenMode);
  // Texts, thumbs and times emptied.
  void Clear();
  // -1 shows an empty channel box.
  void SetChannel(int32_t number, ZelString* callSign);
  void SetRatingLine(ZelString* text);
  void SetDescription(ZelString* text);
  void SetThumbs(const DbThumbsRating& rating) { thumbsM = rating; }
  void SetTitle(ZelString* text);
  // Paints the banner's background in its three colours.
  // REQUIRES: a draw region (assertion "ClearControls").
  void ClearControls();

  const UiTime& GetLastDrawTime() const { return lastDrawM; }
  void SetHeaderColor(uint32_t colour) { nHeaderColorM = colour; }
  void SetAreaColors(uint32_t title, uint32_t description) {
    nTitleColorM = title;
    nDescriptionColorM = description;
  }

  // For tests and the screen's dump: the texts (empty when unset), the
  // channel number, the times and what the last Draw gave the controls.
  const char* GetTitleUtf8() const;
  const char* GetRatingLineUtf8() const;
  const char* GetCallSignUtf8() const;
  const char* GetDescriptionUtf8() const;
  int32_t GetChannelNumber() const { return nChannelM; }
  const UiTime& GetStartTime() const { return startTimeM; }
  const UiTime& GetEndTime() const { return endTimeM; }
  const DbThumbsRating& GetThumbs() const { return thumbsM; }
  const TextControl* GetTitleControl() const { return pTitleCtrlM.get(); }
  const TextControl* GetTimeControl() const { return pTimeCtrlM.get(); }
  const TextControl* GetChannelControl() const { return pChannelCtrlM.get(); }
  const TextControl* GetClockControl() const { return pClockCtrlM.get(); }

  // The dump's form of a channel number: "???" for -1, "%d-%d" for a
  // two-part number, else "%d".
  static void FormatChannelForDump(int32_t number, char* out, uint32_t size);

 protected:
  // Seams a test replaces; the defaults ask the unit, the settings and the clock.
  virtual int32_t FSatellite();
  virtual int32_t FSetupCompleteBit2();
  virtual UiTime Now();

 private:
  bool FNoGuideYet() { return !FSatellite() && !FSetupCompleteBit2(); }
  // FormatShowingTitle: the program's title, or the channel's alone.
  void ShowingTitle(DbShowing* showing, DbProgram* program, uint32_t flags, DbChannelListItem* channel,
                    ref<ZelString>* out);
  void FormatTimeLine(ref<ZelString>* out);
  void PlaceTitleAndTime(int32_t shift);

  ref<ZelString> pTitleM;
  UiTime startTimeM;
  UiTime endTimeM;
  int32_t nChannelM;
  ref<ZelString> pRatingLineM;
  ref<ZelString> pCallSignM;
  ref<ZelString> pDescriptionM;
  DbThumbsRating thumbsM;
  ref<TextControl> pTitleCtrlM;
  ref<TextControl> pRatingCtrlM;
  ref<TextControl> pDescriptionCtrlM;
  ref<TextControl> pTimeCtrlM;
  ref<TextControl> pChannelCtrlM;
  ref<TextControl> pCallSignCtrlM;
  ref<TextControl> pClockCtrlM;
  uint32_t nTitleColorM;
  uint32_t nDescriptionColorM;
  uint32_t nHeaderColorM;
  UiTime lastDrawM;
};
