#pragma once
// The program guide (context 116): live television keeps playing behind
// it, a banner at the top describes the selected channel and showing, a
// title line names the channel set and the filter, and the body is drawn
// and driven by an engine of the chosen style (list or grid). The screen
// owns what does not depend on the style: entering and leaving, the style,
// the query time, the channel set and the genre filter both engines share,
// the banner and its query, SELECT (tune or record), RECORD, thumbs, the
// options page and the idle time-out.
//
// Event thread only.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/core/dbthumbsrating.h"
#include "runtime/zelarray.h"
#include "ui/framework/uitime.h"
#include "ui/recordings/recordactions.h"
#include "ui/watch/guideengine.h"
#include "ui/watch/watchvideobase.h"

class DbProgram;
class DbSeries;
class DbWhatsOnNowQuery;
struct DbWhatsOnNowRecord;
class GuideOptionsInfo;
class TextControl;
class TrickPlayPolicy;
class UserSource;
class VxVideoConflictHandlerUtil;

// What the screen asks of the banner at the top of the guide; the banner
// control implements it (MakeGuideHeader). Times of the banner are local.
class GuideHeader : public ZelCore {
 public:
  GuideHeader() : ZelCore(kOwnerOsd) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }
  virtual void SetChannel(int32_t number, ZelString* callSign) = 0;
  virtual void Clear() = 0;
  virtual void SetShowing(DbShowing* showing, DbProgram* program, uint32_t flags, DbChannelListItem* channel) = 0;
  virtual void SetNoShowing(DbChannelListItem* channel) = 0;
  virtual void SetChannelInfo(DbChannelListItem* channel, int32_t hidden) = 0;
  virtual void SetRatingLine(ZelString* text) = 0;
  virtual void SetDescription(ZelString* text) = 0;
  virtual void SetThumbs(const DbThumbsRating& rating) = 0;
  virtual void SetColors(int32_t title, int32_t description, int32_t header) = 0;
  // Paints the banner's background; Draw draws its texts.
  virtual void ClearControls() = 0;
  virtual void Draw() = 0;
  virtual void DumpState(ZelDumper* dumper) = 0;
  // GMT of the last Draw.
  virtual UiTime GetLastDrawTime() = 0;
};

// The banner over rect of region; the banner's own file defines it (a build
// without it leaves the symbol null and the guide shows no banner).
ZelStatus MakeGuideHeader(ref<GuideHeader>* out, ZelMempool* pool, const Rect& rect, VxOsdRegion* region)
    __attribute__((weak));

class Guide : public WatchVideoBaseContext, public GuideScreenServices {
 public:
  static constexpr int32_t kStyleList = 1;
  static constexpr int32_t kStyleGrid = 2;
  static constexpr int32_t kOptionsContext = 100;
  static constexpr int32_t kLiveTvEntry = 14;
  static constexpr int32_t kIdleSeconds = 300;
  static constexpr int32_t kRepeatDelayMs = 1500;
  static constexpr int32_t kRepeatRateMs = 1200;
  static constexpr int32_t kRecordDialogKind = 11;
  static constexpr int32_t kChooseSound = 7;
  static constexpr RmId kOptionsTimeout = 0x18004F;
  static constexpr RmId kTitleFormat = 0x250011;
  static constexpr RmId kTitleFilterIntro = 0x250012;
  static constexpr RmId kTitleNoFilter = 0x250013;
  static constexpr RmId kChannelSetAll = 0x250018;
  static constexpr RmId kChannelSetTwo = 0x250019;
  static constexpr RmId kChannelSetOne = 0x25001A;
  static constexpr RmId kChannelSetOther = 0x25001B;
  static constexpr RmId kSeparator = 0x25002D;
  static constexpr RmId kNoListingsAll = 0x250033;
  static constexpr RmId kNoListingsSatellite = 0x250034;
  static constexpr RmId kNoListingsOther = 0x250035;
  static constexpr RmId kNoFilteredAll = 0x250036;
  static constexpr RmId kNoFilteredOther = 0x250037;
  static constexpr RmId kHintWithDisplay = 0x20257;
  static constexpr RmId kHintWithout = 0x20258;
  static constexpr RmId kActionsOnNow = 0x200CB;
  static constexpr RmId kActionsLater = 0x200C9;
  static constexpr RmId kLiveFailedTitle = 0x20231;
  static constexpr RmId kLiveFailedText = 0x20232;

  explicit Guide(const ContextRow* row);
  ~Guide() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  int32_t RemapContextId(int32_t id) override;
  int32_t FWantsWidgets() override { return 0; }
  void OnUpDown(int32_t down) override;
  void OnLeftRight(int32_t right) override;
  void OnSurf(int32_t up) override;
  void OnNumber(int32_t digit) override;
  void OnPlayDirection(int32_t forward) override;
  void OnDelimiter() override;
  void OnCatchup() override;
  void OnClear() override;
  void OnEnter() override;
  void OnDisplay() override;
  void OnGuideKey() override { GotoLiveTv(); }
  void OnLiveTvKey() override { GotoLiveTv(); }
  void OnPlay() override;
  void OnPause() override;
  void OnSlow() override;
  void OnReplay() override;
  void OnSelect() override;
  void OnRecord() override;
  void OnThumbs(int32_t up) override;
  void OnQuery(int32_t subCode, const EvtEvent& event) override;
  void OnHeartbeat() override;
  void OnIdle() override;
  void HandleVideoSessionEvent(const EvtEvent& event) override;
  void OnEvent73(const EvtEvent& event) override;
  void OnEnterStandby() override;
  void Redraw() override;
  void DumpState(ZelDumper* dumper) override;
  ZelStatus GetActionsTitle(ref<ZelString>* out) override;
  ZelStatus GetFindActionsInfo(ref<ZelCore>* out) override;

  // The screen's services to its engine.
  VxOsdScreen* GuideOsdScreen() override { return GetDrawingScreen(); }
  VxOsdRegion* GuideRegion() override { return pRegionM.get(); }
  void UpdateDisplay() override { UpdateDisplay(false); }
  DbChannelListItem* GetCurrentChannel() override { return pCurrentChannelM.get(); }
  // The banner's number and call sign follow the selection's channel.
  void SetCurrentChannel(DbChannelListItem* channel) override;
  DbShowing* GetCurrentShowing() override { return pCurrentShowingM.get(); }
  void SetCurrentShowing(DbShowing* showing) override;
  void ForgetCurrentShowing() override;
  void QueryBannerForShowing(DbChannelListItem* channel, const UiTime& time) override;
  void ShowChannelBanner(DbChannelListItem* channel) override;
  void ShowNoListingsMessage() override { ShowNoListingsMessage(1); }
  void HideNoListingsMessage() override;
  void DrawNoListingsMessage(VxOsdRegion* region) override;
  int32_t GetGuideChannelSet() override { return nChannelSetM; }
  void GetGenreFilter(int32_t* category, int32_t* subcategory) override;
  UiTime GetQueryTime() override { return tQueryTimeM; }
  void SetQueryTime(const UiTime& time) override { tQueryTimeM = time; }
  UiTime FloorToHalfHour(const UiTime& time) override;
  void RequestUpdateAfterIdle() override { fScreenUpdateWantedM = 1; }

  void UpdateDisplay(bool full);
  // The list engine's names of the same services.
  void UpdateDisplayFull() override { UpdateDisplay(true); }
  bool FNoListingsShown() { return nNoListingsKindM != 0; }
  void ClearNoListingsMessage() { HideNoListingsMessage(); }
  void ShowNoListingsMessage(int32_t kind);
  // Starts the body on channel (may be null); fresh resets to now.
  void EnterGuideMode(DbChannelListItem* channel, bool fresh);
  void ExitGuideMode(bool toLiveTv);
  // To style (1 list, 2 grid); the grid only on a satellite unit.
  void SwitchGuts(int32_t style);
  void InitQueryTime();
  // The options page and what it hands back.
  void RunGuideOptions();

  // Test views.
  GuideGuts* GetEngine() const { return pGutsM.get(); }
  int32_t GetStyle() const { return nStyleM; }
  DbChannelListItem* GetEntryChannel() const { return pEntryChannelM.get(); }
  int32_t FGenreFilterOn() const { return fGenreFilterOnM; }
  const ZelCoreArray& GetGenrePath() const { return aGenrePathM; }
  GuideHeader* GetBanner() const { return pBannerCtrlM.get(); }
  TextControl* GetTitleText() const { return pTitleTextM.get(); }
  TextControl* GetMessageText() const { return pMessageTextM.get(); }
  int32_t FRecordAfterTuning() const { return fRecordAfterTuningM; }
  int32_t FLeaveAfterTuning() const { return fLeaveAfterTuningM; }
  int32_t GetNoListingsKind() const { return nNoListingsKindM; }
  DbWhatsOnNowQuery* GetBannerQuery() const { return pBannerQueryM.get(); }
  DbObjId GetCurrentShowingId() const { return idCurrentValidShowingM; }
  uint32_t GetShowingFlags() const { return nShowingFlagsM; }
  DbShowing* GetLastShowing() const { return pLastShowingM.get(); }
  // The title line's text as last built.
  std::string BuildTitleText();

 protected:
  // Seams a test screen replaces: the engines, the banner, the unit, the
  // clock, the stored settings, the remote, the sub-screens and dialogs,
  // the session and the database reads.
  virtual ref<GuideGuts> CreateEngine(int32_t style);
  virtual ref<GuideHeader> CreateBanner(VxOsdRegion* region);
  virtual int32_t FHasSatelliteTuner();
  virtual UiTime Now();
  virtual const char* StyleFromEnvironment();
  virtual ZelStatus ReadStoredStyle(int32_t* style);
  virtual ZelStatus StoreStyle(int32_t style);
  virtual int32_t ReadChannelSet();
  virtual void StoreChannelSet(int32_t set);
  virtual int32_t FRemoteHasDisplayKey();
  virtual UserSource* KeySource();
  virtual int32_t FApgBooting();
  virtual void OpenSession();
  virtual ref<DbChannelListItem> PlayingChannel();
  // The watch session's id; -1 without one.
  virtual int32_t SessionId();
  virtual void Tune(DbChannelListItem* channel);
  virtual ref<ZelCore> RunOptionsPage(GuideOptionsInfo* info);
  virtual RecordDialogResult RunRecordDialogFor(DbShowing* showing, int32_t nowTuned);
  virtual ZelStatus FetchShowing(const DbObjId& id, ref<DbShowing>* out);
  virtual int32_t FShowingBeingRecorded(const DbObjId& id);
  virtual ref<DbWhatsOnNowQuery> CreateBannerQuery(DbChannelListItem* channel, const UiTime& time);
  virtual ZelStatus ReadBannerItem(DbWhatsOnNowRecord* out);
  virtual void ShowBusy();
  virtual void RunLiveFailedDialog(ZelStatus status);
  // The viewer's rating of the showing's series; 0x30001 without a series.
  virtual ZelStatus ReadSeriesOfShowing(DbShowing* showing, ref<DbSeries>* series);
  virtual ZelStatus ReadSeriesThumbs(DbSeries* series, DbThumbsRating* out);
  virtual void WriteThumbs(DbSeries* series, DbShowing* showing, const DbThumbsRating& rating, bool changed);

 private:
  void InitializeGutsStyle();
  void InitializeGuideState();
  void ResetGenrePath();
  void SetRamp();
  void DrawFrame();
  void DrawTitle();
  void ShowBannerChannel(DbChannelListItem* channel);
  void OnQueryBanner(int32_t subCode);
  void ApplyBannerItem(const DbWhatsOnNowRecord& item);
  void StopBannerQuery();
  void TuneCurrent(bool record);
  void RecordDialog(DbShowing* showing, int32_t nowTuned, bool perf);
  void ApplyOptions(GuideOptionsInfo* info);
  void GotoLiveTv();
  void SetKeyRepeat(bool on);
  std::string DisplayHint();
  void ShowingTimes(DbShowing* showing, UiTime* start, UiTime* end);

  ref<GuideGuts> pGutsM;
  ref<DbChannelListItem> pCurrentChannelM;
  ref<DbChannelListItem> pEntryChannelM;
  DbObjId idCurrentValidShowingM;
  ref<DbShowing> pCurrentShowingM;
  uint32_t nShowingFlagsM;
  UiTime tQueryTimeM;
  int32_t fGenreFilterOnM;
  ZelCoreArray aGenrePathM;
  int32_t fHeaderDirtyM;
  int32_t fScreenUpdateWantedM;
  int32_t nNoListingsKindM;
  int32_t fNoListingsPendingM;
  int32_t fTitleDirtyM;
  ref<VxOsdRegion> pRegionM;
  ref<GuideHeader> pBannerCtrlM;
  ref<DbWhatsOnNowQuery> pBannerQueryM;
  int32_t nStyleM;
  int32_t nChannelSetM;
  ref<TextControl> pMessageTextM;
  ref<TextControl> pTitleTextM;
  int32_t fRecordAfterTuningM;
  int32_t fLeaveAfterTuningM;
  ref<DbShowing> pLastShowingM;
  // The screen the record dialog handed the last showing to (0 none): back
  // from it, the guide keeps the viewer's place.
  int32_t nHandedToM = 0;
  ref<TrickPlayPolicy> pTrickPlayM;
  std::string titleTextM;
};

// The registry's factory of row 116.
ZelStatus MakeGuide(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
