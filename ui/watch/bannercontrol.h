#pragma once
// The channel and program banner over full-screen video: what is on (title,
// times or length, rating line, thumbs), the channel number and call sign,
// the logo and the clock, in three sizes; the full one adds the description
// and a well of up to five actions. It follows the tuned channel on live
// television through a what's-on-now query and hides after a time-out. The
// full banner keeps a copy of its pixels once a look is drawn the second
// time and shows it again while what it was drawn from stands; a new
// program's texts are drawn over its kept frame (the fills and pictures
// under and beside them).
#include <cstdint>
#include <memory>
#include <string>

#include "db/core/dbthumbsrating.h"
#include "graphics/resourcemanager.h"
#include "ui/framework/basewidget.h"
#include "ui/framework/uitime.h"

class ChannelTextControl;
class DbChannelListItem;
class DbProgram;
class DbRecording;
class DbSeries;
class DbShowing;
class DbWhatsOnNowQuery;
struct DbWhatsOnNowRecord;
class ImageCacheItem;
struct ImageUses;
class OsdRegion;
class SelectorControl;
class TextControl;
class TvVideoWatchProxy;
class ZelString;

// Banner modes.
constexpr int32_t kBannerChannelBox = 0;
constexpr int32_t kBannerOneLine = 1;
constexpr int32_t kBannerFull = 2;

// Timer kinds of SetTimer.
constexpr int32_t kBannerTimerShort = 0;
constexpr int32_t kBannerTimerLong = 1;
constexpr int32_t kBannerTimerIconWell = 2;
constexpr int32_t kBannerTimerShorten = 3;
constexpr int32_t kBannerTimerOff = 4;
constexpr int32_t kBannerTimerExtend = 5;

// Session types the banner reads.
constexpr int32_t kBannerSessionLive = 2;
constexpr int32_t kBannerSessionPlayback = 3;

// The mode after RIGHT (shown banners only).
int32_t BannerNextMode(int32_t mode, int32_t playback);
// The icon well's images by row (0 when not offered) and tasks by row.
int32_t BannerRowTask(int32_t row);

class BannerControl : public BaseWidget {
 public:
  static constexpr int32_t kIconRows = 5;
  static constexpr int32_t kQueryCheckMs = 5000;
  static constexpr int32_t kTitleSize = 26;
  static constexpr int32_t kTitleSmallSize = 18;
  static constexpr int32_t kThumbsKeyUsage = 31073;
  static constexpr RmId kLogoSwitch = 0x1F0016;

  using TaskCallback = void (*)(int32_t task, intptr_t argument);

  // REQUIRES: made by operator new (size, pool); region not null. Mode 2.
  explicit BannerControl(VxOsdRegion* region);
  ~BannerControl() override;

  void Draw() override;
  // Shown and growing in place, the banner is drawn in this update over all
  // of its new rectangle, filled first: the old one, inside it, is not
  // erased on its own.
  void MoveTo(const Rect& rect) override;
  // "title", "startTimeM", "endTimeM", "recordingDurationM", "shown".
  void DumpState(ZelDumper* dumper) override;
  void HandleRemoteKeyEvent(int32_t key) override;
  void OnHeartbeat(int32_t elapsedMs) override;
  // OnQueryBanner: the banner query's events (subtype, query id); 0 for
  // another query's.
  int32_t OnQuery(int32_t subtype, int32_t queryId) override;
  // The icon well is active while SELECT, UP and DOWN reach the banner.
  void OnKeySetChanged(WidgetKeySet effective) override;

  void SetTaskCallback(TaskCallback callback, intptr_t argument) {
    pCallbackM = callback;
    nCallbackArgM = argument;
  }
  // 1 when a digit entry was running and is ended, keeping its number.
  int32_t EndChannelEntry();
  // Mode and resting mode; 0 and 1 the small rectangle, 2 the full one.
  void SetMode(int32_t mode);
  // Asks to be shown. REQUIRES: in a widget manager.
  void ForceDisplay();
  void SetShowing(DbShowing* showing, DbProgram* program, uint32_t showingFlags, DbChannelListItem* channel,
                  DbRecording* recording);
  void Clear();
  void SetTitle(ZelString* text);
  void SetRatingLine(ZelString* text);
  void SetCallSign(ZelString* text);
  void SetDescription(ZelString* text);
  void SetThumbs(const DbThumbsRating& rating);
  void SetLogo(ImageCacheItem* image);
  // -1 shows "???".
  void SetChannelNum(int32_t number);
  void SetFromShowing(DbShowing* showing, DbRecording* recording, DbChannelListItem* channel,
                      const DbThumbsRating& rating);
  // Shows what is on (the banner query's showing on live television when
  // none is given) and asks to be shown.
  void ShowProgramInfo(DbShowing* showing, const DbThumbsRating& rating, int32_t forceFull, int32_t shortTimeout,
                       DbChannelListItem* channel);
  // Live television only: a what's-on-now query of the channel (the tuned
  // one when null) at the picture's time or now.
  void InitiateBannerQuery(int32_t usePictureTime, DbChannelListItem* channel);
  void CancelBannerQuery();
  void SetTimer(int32_t kind);
  void RebuildIconWell();
  void ResetIconWell();
  void ReadGuideChannelSet();
  void SetVideoSession(TvVideoWatchProxy* proxy);
  // The channel-only banner: no programme information.
  void ShowNoInfo(DbChannelListItem* channel);

  int32_t FIconWellActive() const { return fIconWellActiveM; }
  const UiTime& GetLastDrawTime() const { return lastDrawM; }
  int32_t GetGuideChannelSet() const { return nGuideChannelSetM; }
  void SetGuideChannelSet(int32_t set) { nGuideChannelSetM = set; }
  int32_t GetMode() const { return nModeM; }
  int32_t GetRestingMode() const { return nRestingModeM; }
  int32_t GetLeftDismissed() const { return fLeftDismissedM; }
  void SetRecordIconFlag(int32_t flag) { fRecordIconM = flag; }
  ref<ChannelTextControl> GetChannelNumControl() const;
  void SetRefreshIcons(int32_t flag) { fRefreshIconsM = flag; }
  ref<TvVideoWatchProxy> GetVideoSession() const;

  int32_t GetTimer() const { return nTimerM; }
  int32_t GetTimeout() const { return nTimeoutM; }
  int32_t GetIconCount() const { return nIconCountM; }
  int32_t GetSelectedIcon() const { return nSelectedM; }
  int32_t GetIconRow(int32_t i) const { return i >= 0 && i < nIconCountM ? aIconRowsM[i] : -1; }
  RmId GetIconImage(int32_t i) const { return i >= 0 && i < nIconCountM ? aIconImagesM[i] : 0; }
  const DbThumbsRating& GetThumbs() const { return thumbsM; }
  int32_t GetRecordingDuration() const { return nRecordingDurationM; }
  DbWhatsOnNowQuery* GetBannerQuery() const { return pBannerQueryM.get(); }
  DbShowing* GetShowing() const { return pShowingM.get(); }
  // The texts (empty when unset).
  const char* GetTitleUtf8() const;
  const char* GetRatingLineUtf8() const;
  const char* GetCallSignUtf8() const;
  const char* GetDescriptionUtf8() const;
  // The channel box's text and the time line as drawn last.
  const char* GetChannelTextUtf8() const;
  const char* GetTimeTextUtf8() const;
  int32_t GetTitleFontSize() const;
  // The draws the kept copy of the full banner stood for.
  int32_t GetKeptDraws() const { return nKeptDrawsM; }
  // The draws of the full banner that began from its kept frame.
  int32_t GetFramedDraws() const { return nFramedDrawsM; }
  Rect GetTitleRect() const;

  // The icon functions of the well, by row (0 record to 4 mail).
  RmId RowImage(int32_t row);
  void RowDescription(int32_t row, ref<ZelString>* out);
  RmId TunerToggleGetImage();
  void TunerToggleGetDescriptionText(ref<ZelString>* out);
  int32_t FRecordable();

 protected:
  // Replaces the channel-number control (a test's reads no lineup).
  void SetChannelNumControl(ChannelTextControl* control);
  // Seams a test banner replaces; the defaults ask the proxy, the settings,
  // the card and the interface.
  virtual int32_t FHasVideoSession();
  virtual int32_t SessionType();
  virtual int32_t FSatellite();
  virtual int32_t FDigitalTuners();
  virtual int32_t FSetupCompleteBit2();
  virtual int32_t BannerTimeoutSetting();
  virtual int32_t ReadGuideChannelSetting();
  virtual int32_t FRemoteHasDelimiter();
  virtual void PlaySound(int32_t effect);
  virtual void Bonk();
  virtual UiTime Now();
  // The proxy's showing is being recorded / is a finished recording.
  virtual int32_t FShowingRecorded();
  virtual int32_t FCompletedRecording();
  virtual ref<DbChannelListItem> TunedChannel();
  virtual int32_t FInputRecordable();
  virtual int32_t CountInputs();
  virtual void OtherInputInfo(ref<DbShowing>* showing, int32_t* flag);
  // 2 when the tuned channel has audio languages, 1 several tracks, else 0.
  virtual int32_t AudioChoiceKind();
  virtual int32_t LocksState();
  virtual int32_t FNewMail();
  virtual UiTime PictureTime();
  // The banner's query and its item 0 (in a retried job).
  virtual ref<DbWhatsOnNowQuery> CreateBannerQuery(const UiTime& time, DbChannelListItem* channel);
  virtual ZelStatus ReadQueryItem(DbWhatsOnNowRecord* out);
  virtual int32_t FQueryActiveReady();
  virtual int32_t FQueryHasItem();
  virtual int32_t FSameChannel(DbChannelListItem* a, DbChannelListItem* b);
  // The texts of a showing: title (FormatShowingTitle), description and
  // rating line; program null for the channel alone.
  virtual void DescribeShowing(DbShowing* showing, DbProgram* program, uint32_t flags, DbChannelListItem* channel,
                               ref<ZelString>* title, ref<ZelString>* description, ref<ZelString>* rating);
  virtual ref<DbProgram> ReadProgram(DbShowing* showing);
  virtual void RecordingTitle(DbRecording* recording, ref<ZelString>* out);
  virtual int32_t RecordingLength(DbShowing* showing, DbRecording* recording);
  virtual void ShowingTimes(DbShowing* showing, UiTime* start, UiTime* end);
  virtual void StationCallSign(DbShowing* showing, ref<ZelString>* out);
  virtual DbThumbsRating ProgramThumbs(DbProgram* program);
  // The series of an episode (null for none) and its rating for the profile.
  virtual ref<DbSeries> ReadSeries(DbShowing* showing);
  virtual ZelStatus ReadSeriesThumbs(DbSeries* series, DbThumbsRating* out);
  virtual void WriteThumbs(DbSeries* series, DbShowing* showing, const DbThumbsRating& rating);
  // The usage log's records: a thumbs key's (sub-code 9: the key, the
  // play offset within the showing, kThumbsKeyUsage, the new level) and a
  // showing watched (sub-code 3).
  virtual void PostKeyUsage(int32_t key, int32_t level);
  virtual void PostViewing(DbShowing* showing, DbProgram* program);
  virtual ref<ImageCacheItem> FindLogo(DbChannelListItem* channel, DbShowing* showing);
  // The logo number of the channel's satellite guide channel; -1 for none.
  virtual int32_t SatelliteLogoIndex(DbChannelListItem* channel);
  virtual void RunAudioChoice();
  virtual void HandTask(int32_t task);
  virtual void UpdateWidgetsNow();

 private:
  // Seconds from the showing's start to live television's picture; *known
  // 0 (and 0) without a showing or on another session.
  int32_t ShowingOffset(DbShowing* showing, int32_t* known);
  static void OnChannelEntryModeChanged(intptr_t banner, int32_t active);
  void EntryModeChanged(int32_t active);
  void ExtendAndShow();
  void HideBanner();
  void SetRequestedForMode();
  void DrawTexts(int32_t x, int32_t y);
  // Draws the thumbs icon; how far it moves the title and the time line.
  int32_t DrawThumbs(int32_t x, int32_t y);
  void DrawDescription(int32_t x, int32_t y);
  void DrawIconWell(int32_t x, int32_t y);
  void SetupPalette();
  void FormatTimeLine(ref<ZelString>* out);
  void OnThumbsKey(int32_t up);
  void OnIconKey(int32_t down);
  void OnSelectKey();
  void CheckQuery();
  void ApplyQueryItem(const DbWhatsOnNowRecord& item);
  void DrawText(TextControl* control);
  // What the full banner's pixels are drawn from, as bytes; the same look
  // over the same pictures draws the same pixels.
  std::string FullLook(OsdRegion* osd);
  // The kept full banner copied back when its look and its pictures are
  // the ones it was drawn from; false when it must be drawn.
  bool DrawKept(OsdRegion* osd, const std::string& look);
  // What the full banner's frame (its fills and the pictures drawn before
  // its texts) is drawn from, as bytes.
  std::string FrameLook(OsdRegion* osd);
  // Whether the icon well can be drawn before the texts to the same pixels:
  // nothing drawn after it in the well's place.
  bool WellBesideTheTexts();
  // The kept frame copied in when it stands for that look, its pictures'
  // files added to *uses; false when it must be drawn.
  bool DrawFrame(OsdRegion* osd, const std::string& look, ImageUses* uses);
  // Copies the pixels of *kept (made when missing and the device has the
  // room) from the banner's rectangle; false when there is no room.
  bool SavePixels(OsdRegion* osd, ref<OsdRegion>* kept);
  struct KeptBanner;

  ref<ZelString> pTitleM;
  UiTime startTimeM;
  UiTime endTimeM;
  int32_t nRecordingDurationM;
  ref<ZelString> pRatingLineM;
  ref<ZelString> pCallSignM;
  ref<ZelString> pDescriptionM;
  int32_t nModeM;
  int32_t nRestingModeM;
  DbThumbsRating thumbsM;
  int32_t fClearFullAreaM;
  ref<TextControl> pTitleCtrlM;
  ref<TextControl> pRatingCtrlM;
  ref<TextControl> pTimeCtrlM;
  ref<ChannelTextControl> pChannelCtrlM;
  ref<TextControl> pCallSignCtrlM;
  ref<TextControl> pClockCtrlM;
  ref<SelectorControl> pBackgroundM;
  ref<SelectorControl> pUpperRuleM;
  ref<SelectorControl> pLowerRuleM;
  ref<ImageCacheItem> pLogoM;
  ref<TextControl> pDescriptionCtrlM;
  ref<TextControl> pHintCtrlM;
  UiTime lastDrawM;
  int32_t fRecordIconM;
  int32_t nGuideChannelSetM;
  ref<TvVideoWatchProxy> pVideoSessionM;
  int32_t nTimerM;
  int32_t nTimeoutM;
  int32_t nQueryCheckM;
  int32_t aIconRowsM[kIconRows];
  RmId aIconImagesM[kIconRows];
  int32_t nIconCountM;
  int32_t nSelectedM;
  int32_t fIconWellActiveM;
  ref<DbWhatsOnNowQuery> pBannerQueryM;
  ref<DbShowing> pShowingM;
  UiTime timeoutTimeM;
  int32_t fLeftDismissedM;
  int32_t fRefreshIconsM;
  TaskCallback pCallbackM;
  intptr_t nCallbackArgM;
  // The full banner as last drawn (its pixels in the OSD's pool).
  std::unique_ptr<KeptBanner> pKeptM;
  int32_t nKeptDrawsM = 0;
  // Its frame as last drawn: a new program's texts begin from it.
  std::unique_ptr<KeptBanner> pFrameM;
  int32_t nFramedDrawsM = 0;
  // This draw's icon well is in its frame, drawn before the texts.
  bool fWellInFrameM = false;
  // The thumbs icon is in the frame (it is drawn before the texts and
  // beside them); how far it moves the title and time line.
  bool fThumbsInFrameM = false;
  int32_t nThumbsShiftM = 0;
};
