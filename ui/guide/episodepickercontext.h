#pragma once
// The upcoming-showings list (contexts 70 and 108): the next showings of
// one or more series (mode 0, at most 200), or those matching standing
// searches (mode 1: 200 for one, 10 per search under a header row for
// several). SELECT opens the program actions (or a search's actions from
// its header row), CLEAR cancels a scheduled recording, LEFT goes back
// along the EpisodePickerData chain.
//
// Event thread only.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/screenbase.h"
#include "ui/recordings/episodepickerdata.h"

class ArrowControl;
class DbShowing;
class DbTheme;
class FindActionsInfo;
class TextControl;

// The data object of one row.
class EpisodeMenu : public ZelCore {
 public:
  static constexpr int32_t kShowingRow = 0;
  static constexpr int32_t kThemeRow = 1;
  // REQUIRES: made by operator new (size, pool).
  EpisodeMenu(const DbObjId& id, int32_t kind) : ZelCore(kOwnerOsd), idM(id), nKindM(kind) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  DbObjId idM;
  int32_t nKindM;
};

class EpisodePickerContext : public VxContext {
 public:
  static constexpr int32_t kMaxShowings = 200;
  static constexpr int32_t kPerTheme = 10;
  static constexpr int32_t kMaxCollected = 400;
  static constexpr int32_t kVisibleRows = 6;
  // Rows and arrows step this many pixels.
  static constexpr int32_t kRowPitch = 37;
  // The more-rows marks: the list's width less 34.
  static constexpr int32_t kMoreMarksX = 455;
  static constexpr int32_t kActionsContext = 12;
  static constexpr int32_t kFindActionsContext = 40;
  static constexpr int32_t kThemeActionsContext = 68;
  static constexpr int32_t kPickerContext = 70;
  static constexpr RmId kNoShowings = 0x201B6;  // mode 1, none
  static constexpr RmId kOneShowing = 0x201B7;  // mode 1, one
  static constexpr RmId kShowings = 0x201B8;    // "%s": count
  static constexpr RmId kThemeName = 0x201B9;   // "%s": name
  static constexpr RmId kEpisodes = 0x201BA;    // "%s": series
  static constexpr RmId kNoEpisodes = 0x201BB;  // "%s": series
  static constexpr RmId kEpisodesTitle = 0x201BC;
  static constexpr RmId kThemesTitle = 0x201BD;
  static constexpr RmId kShowingsTitle = 0x201BE;
  static constexpr RmId kSeriesShowings = 0x201BF;  // "%s": series
  static constexpr RmId kSeriesOneShowing = 0x201C0;
  static constexpr RmId kEmptyList = 0x201C1;
  static constexpr RmId kFirstShowings = 0x201C2;     // "%s" of "%s"
  static constexpr RmId kPerThemeShowings = 0x201C3;  // "%s", "%s" each
  static constexpr RmId kFirstPerTheme = 0x201C4;     // "%s", "%s" each
  static constexpr RmId kBusyImage = 0x2C0011;
  static constexpr RmId kSearchingImage = 0xC0031;
  static constexpr RmId kPassesImage = 0xC0032;

  explicit EpisodePickerContext(const ContextRow* row);
  ~EpisodePickerContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  void OnClear() override;
  int32_t FShowsGuideStatus() override { return 1; }
  void UpdateData() override;
  void DisplayEverything(int32_t full, int32_t unused, int32_t slide) override;
  void DumpState(ZelDumper* dumper) override;
  ZelStatus GetActionsTitle(ref<ZelString>* out) override;
  // The selected showing's info with its neighbours; the first failure.
  ZelStatus GetFindActionsInfo(ref<ZelCore>* out) override;
  // Moves one row (over a header row); 0 when it cannot.
  int32_t MoveToNeighbor(int32_t forward, VxOsdRegion* region) override;

  // Test views.
  int32_t GetShowingCount() const { return nShowingsM; }
  int32_t GetRowCount() const { return nRowsM; }
  int32_t GetSelection() const { return behaviorM ? behaviorM->GetSelection() : 0; }
  ListControl* GetList() const { return pListCtrlM.get(); }
  ListControl* GetIconList() const { return pIconListCtrlM.get(); }
  ScrollListBehavior* GetBehavior() const { return behaviorM.get(); }
  TextControl* GetHeader() const { return pHeaderTextCtrlM.get(); }
  TextControl* GetTitle() const { return pTextCtrlM.get(); }
  EpisodePickerData* GetData() const { return pDataM.get(); }
  EpisodeMenu* GetRowMenu(int32_t row) const;
  void SetSelection(int32_t row);

 protected:
  // Seams: the confirmation and cancel (1 when cancelled), the clock and
  // the guide's two searches, each inside the caller's job.
  virtual int32_t CancelRecordingFromList(FindActionsInfo* info);
  virtual void Now(ZelTime* out);
  // The showings of a series or program from now on, at most limit.
  virtual ZelStatus QueryShowingsOf(const DbObjId& id, const ZelTime& now, const ZelString* affiliation, int32_t limit,
                                    ZelCoreArray* out);
  // The showing references a standing search matches from now on.
  virtual ZelStatus QueryThemeShowings(DbTheme* theme, const ZelTime& now, DbIdList* out);

 private:
  ZelStatus LoadList();
  ZelStatus LoadThemes();
  ZelStatus LoadSeriesShowings(const DbIdList& ids);
  ZelStatus AddShowingRows(const DbIdList& refs);
  void AddThemeRow(DbTheme* theme);
  ZelStatus FormatThisShowingNoRetry(DbShowing* showing, ref<ZelString>* out);
  void UpdateIcons();
  void SetTexts();
  void GoBack();
  int32_t FCanMoveSelection(int32_t down) const;
  void DrawCentred(RmId image);

  ref<TextControl> pTextCtrlM;
  ref<TextControl> pHeaderTextCtrlM;
  ref<ListControl> pListCtrlM;
  ref<ListControl> pIconListCtrlM;
  ref<EpisodePickerData> pDataM;
  int32_t nShowingsM;
  int32_t nRowsM;
  int32_t fPerThemeLimitM;
  int32_t nPerThemeLeftM;
  ref<ScrollListBehavior> behaviorM;
  ref<ArrowControl> arrowM;
};

// The registry's factory of rows 70 and 108.
ZelStatus MakeEpisodePickerContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
