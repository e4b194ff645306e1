#pragma once
// The showcase screens: a downloaded page of featured items (programs,
// packages of programs, clip lists and offers). ShowcaseBaseContext is what
// the showcase screen (context 4) and the package screen (context 5) share:
// the title list with its clip icons, the details panel of the highlighted
// item, the neighbour tests the program-actions screen steps with, and
// opening an item by its kind. ShowcaseContext shows one showcase, entered
// from the central menu, the showcases list or a promotion.
#include <cstdint>

#include "db/core/dbidlist.h"
#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "runtime/zelstring.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/screenbase.h"

class ArrowControl;
class DbShowcaseItemHelper;
class SelectorControl;
class TextControl;

// What a promotion asks a showcase or package screen to show (argument 108).
struct PromoTarget {
  int32_t typeCode = 0;  // 18 Showcase, 19 ShowcaseItem, 20 Package, 21 PackageItem
  int32_t itemFlag = 0;  // 1 for an item
  DbObjId object = DbNullObjId;
};
// Reads a promotion's parameter object; 1 when it was one.
using PromoTargetReader = int32_t (*)(ZelCore* params, PromoTarget* out);
// Installed by the promotion code; without one a promotion shows nothing.
void SetPromoTargetReader(PromoTargetReader reader);
int32_t ReadPromoTarget(ZelCore* params, PromoTarget* out);

// The offer form of an offer item: 0 when the viewer left it with nothing
// chosen (the screen is shown again), 1 when a lead was logged. The source
// texts say where the viewer came from.
using OfferFormRunner = int32_t (*)(const DbObjId& offer, ZelMempool* pool, const ZelString* sourceType,
                                    const ZelString* sourceName);
void SetOfferFormRunner(OfferFormRunner runner);

// The showcase the central menu offers (its featured entry), and where the
// viewer came from for the usage log and the offer form ("SH" and the
// showcase's data set name). One process-wide value each; event thread.
void SetMenuShowcase(const DbObjId& showcase);
DbObjId GetMenuShowcase();
void SetShowcaseOrigin(const char* tag, const ZelString* name);
// New texts in pool.
ref<ZelString> GetShowcaseOriginTag(ZelMempool* pool);
ref<ZelString> GetShowcaseOriginName(ZelMempool* pool);

// A screen that has chosen a showcase (the showcases list).
class ShowcaseChooser {
 public:
  virtual ~ShowcaseChooser() = default;
  virtual DbObjId GetChosenShowcase() const = 0;
};

class ShowcaseBaseContext : public VxContext {
 public:
  static constexpr int32_t kShowcaseContext = 4;
  static constexpr int32_t kPackageContext = 5;
  static constexpr int32_t kProgramActionsContext = 40;
  static constexpr int32_t kClipsContext = 113;
  static constexpr int32_t kPromoArgument = 108;
  static constexpr int32_t kBackFromVideoArgument = 14;
  static constexpr int32_t kRows = 6;
  static constexpr int32_t kRowPitch = 43;
  static constexpr int32_t kTitleRowHeight = 24;
  static constexpr int32_t kWideTitleWidth = 204;
  static constexpr RmId kEmptyText = 0x2001f;
  static constexpr RmId kNoProgramTitle = 0x20091;
  static constexpr RmId kNoProgramSatelliteText = 0x20092;
  static constexpr RmId kNoProgramText = 0x20093;
  static constexpr RmId kOneItemText = 0x200a6;
  static constexpr RmId kItemCountText = 0x200a7;  // "%d"
  static constexpr RmId kClipListIcon = 0x2a001b;
  static constexpr RmId kClipIcon = 0x2a001a;
  static constexpr RmId kVideoBusyImage = 0x2a0022;
  static constexpr RmId kVideoBackImage = 0x2a0023;
  static constexpr RmId kBusyImage = 0x2c0011;
  static constexpr int32_t kBackSound = 21;
  static constexpr int32_t kBackTicks = 90;

  explicit ShowcaseBaseContext(const ContextRow* row);
  ~ShowcaseBaseContext() override;

  // The texts, the three lists, the arrow and the scrolling behaviour.
  ZelStatus Initialize() override;
  // The screen loads its own loop set in Enter.
  ZelStatus PrepareLoopset() override { return 1; }
  void OnUpDown(int32_t down) override;
  // RIGHT acts as SELECT; LEFT goes back.
  void OnLeftRight(int32_t right) override;
  void OnRecord() override;
  void OnSelect() override;
  void OnPlay() override;
  int32_t FShowsGuideStatus() override { return 1; }
  // For the highlighted program item, with its showing on the item's
  // affiliation, the neighbour flags, the banner and the item's clip list.
  ZelStatus GetFindActionsInfo(ref<ZelCore>* out) override;
  // One row that way when the neighbour is a program item; 1 when moved.
  int32_t MoveToNeighbor(int32_t forward, VxOsdRegion* region) override;

  // The details of the highlighted row's item.
  virtual void ShowSelectedDetails();
  // has = 1 when the row that way holds a program item. The open-item
  // screens have no neighbours.
  ZelStatus HasNeighbor(int32_t down, int32_t* has);
  // REQUIRES: a job. A fetch error is the answer.
  ZelStatus HasNeighborNoRetry(int32_t down, int32_t* has);

  // Test views.
  int32_t GetRowCount() const;
  int32_t GetSelection() const;
  int32_t GetTopRow() const;
  int32_t GetVisibleRows() const;
  int32_t FDetailsAttached() const { return fDetailsAttachedM; }
  int32_t GetLinkedItemCount() const { return nLinkedItemCountM; }
  int32_t GetWideTitleWidth() const { return nWideTitleWidthM; }
  int32_t GetArrowRightX() const;
  const DbIdList& GetDisplayedItems() const { return vDisplayedItemM; }
  DbObjId GetHighlightedItem() const { return idShowcaseItemM; }
  ListControl* GetTitleList() const { return pListCtrlM.get(); }
  ListControl* GetClipIconList() const { return pClipIconImageCtrlM.get(); }
  ListControl* GetExplicitList() const { return pExplicitListM.get(); }
  TextControl* GetCountText() const { return pCountTextM.get(); }
  TextControl* GetItemTitleText() const { return pItemTitleM.get(); }

  // The clip icon of an item: 0x2a001b for a clip list or package entry
  // whose clips play, 0x2a001a for another kind, or for a package link with
  // a recorded clip; 0 none. Retried jobs of its own.
  static uint32_t GetItemClipIcon(ZelMempool* pool, const DbShowcaseItemHelper* item);

 protected:
  // Seams for tests: the wait after the back picture, the offer form, the
  // hidden maintenance mode, the OK dialog.
  virtual void Pause(int32_t ticks);
  virtual int32_t RunOfferForm(const DbObjId& offer);
  virtual int32_t FBackdoorsEnabled();
  virtual void ShowNoProgramDialog();

  // What differs between the two screens.
  virtual void GoBack() = 0;
  virtual int32_t FOpenItem() const = 0;
  virtual DbObjId GetBannerId() const = 0;
  virtual int32_t FBannerShown() const = 0;
  // "WARNING: ...::OnSelect: invalid type ..." at level 3.
  virtual void LogInvalidKind(int32_t kind) const = 0;
  virtual void OpenProgram() = 0;
  virtual void OpenPackage() = 0;
  // The highlighted row becomes the current item (and count).
  virtual void TakeHighlightedRow();

  // Lists placed for r info rows (6 - r visible ones).
  void LayOutLists(int32_t infoRows);
  void PlaceRightArrow();
  // Empties the rows, the displayed items and their counts.
  void ResetRows();
  // One row per available entry of items, in order; an item event for each
  // with a clip list. The first row whose item is remembered gives *found.
  void AddItemRows(const DbObjId* items, int32_t count, uint32_t ownerId, int32_t eventValue,
                   int32_t addExplicitRow, const DbObjId& remembered, int32_t* foundRow, int32_t* foundKind);
  void AddEmptyRow();
  // The item's row reference and count, or none.
  void RowItem(int32_t row, DbObjId* item, int32_t* count) const;
  // Display flags from the first loop-set name, when it is the playable one.
  void ApplyDisplaySettings(int32_t noBanner, int32_t noDescription, int32_t wiener, int32_t firstResolves);
  // The first playable loop set of names, else the row's.
  DbObjId ResolveLoopsets(const ZelString* const* names, int32_t count);
  void DrawBusySign();
  void DrawBanner(const DbObjId& banner);
  // Back to returnContext (2 for none) with the picture and sound after
  // video; *returnContext is cleared.
  void LeaveTo(int32_t* returnContext);
  // Opens the item by its kind.
  void OpenItem(const DbObjId& item, int32_t openItemFlag);
  void PlayItemClips(const DbObjId& item);
  // The showcase or package event: type 45, sub-code, value, server id.
  void PostShowEvent(int32_t subCode, int32_t value, const char* serverId);
  void Goto(int32_t id, int32_t argument, ZelCore* object);
  void DumpBase(ZelDumper* dumper);

  // Fields in order.
  DbObjId idShowcaseItemM;
  ref<TextControl> pItemTitleM;
  ref<TextControl> pItemDescriptionM;
  ref<TextControl> pCountTextM;
  ref<ListControl> pExplicitListM;
  ref<ListControl> pListCtrlM;
  ref<ListControl> pClipIconImageCtrlM;
  ref<SelectorControl> pHighlightM;
  int32_t fDescriptionBoxM;
  int32_t nLinkedItemCountM;
  int32_t nWideTitleModeM;
  int32_t nWideTitleWidthM;
  int32_t nDefaultArrowXM;
  DbIdList vDisplayedItemM;
  ZelArray linkedCountsM;
  int32_t fBackFromVideoM;
  ref<ArrowControl> arrowM;
  ref<ScrollListBehavior> behaviorM;
  int32_t fDetailsAttachedM;
};

class ShowcaseContext : public ShowcaseBaseContext {
 public:
  static constexpr int32_t kContextId = 4;
  static constexpr int32_t kShowcasesListContext = 3;
  static constexpr RmId kNoShowcaseText = 0x2026b;
  static constexpr uint32_t kPerfEnter = 0x50028;
  static constexpr uint32_t kPerfProgram = 0x5002d;

  explicit ShowcaseContext(const ContextRow* row);
  ~ShowcaseContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void UpdateData() override;
  void DisplayEverything(int32_t redraw, int32_t a, int32_t b) override;
  DbObjId GetLoopsetId() override;
  void DumpState(ZelDumper* dumper) override;
  ZelStatus GetActionsTitle(ref<ZelString>* out) override;

  // Test views.
  DbObjId GetShowcase() const { return idShowcaseM; }
  int32_t GetReturnContext() const { return idReturnContextM; }
  int32_t GetInfoRows() const { return nInfoRowsM; }
  int32_t FOpenItemFlag() const { return fOpenItemM; }
  int32_t FBackFromVideo() const { return fBackFromVideoM; }
  int32_t FDescriptionBox() const { return fDescriptionBoxM; }
  int32_t FBanner() const { return fBannerM; }
  TextControl* GetTitleText() const { return pTitleTextCtrlM.get(); }

 protected:
  void GoBack() override;
  int32_t FOpenItem() const override { return fOpenItemM; }
  DbObjId GetBannerId() const override { return idBannerM; }
  int32_t FBannerShown() const override { return fBannerM; }
  void LogInvalidKind(int32_t kind) const override;
  void OpenProgram() override;
  void OpenPackage() override;
  void TakeHighlightedRow() override;

  // Resets the showcase fields and reads the shown showcase's.
  void LoadShowcase();
  // Where a new visit's showcase and item come from; 0 when none can be.
  int32_t TakeTarget(ContextArgs* args, int32_t previousId, BaseContext* previous);

  // Fields in order.
  int32_t nLastShowcaselistRefreshCountM;
  DbObjId idShowcaseM;
  ref<TextControl> pTitleTextCtrlM;
  ref<TextControl> pSecondTitleTextM;
  int32_t nLastInterstialM;
  int32_t idReturnContextM;
  DbIdList itemsM;
  ref<ZelString> nameM;
  DbObjId idBannerM;
  int32_t nInfoRowsM;
  int32_t fBannerM;
  int32_t fFromCentralMenuM;
  int32_t fOpenItemM;
  char aServerIdM[16];
};

// The registry's factory of row 4.
ZelStatus MakeShowcaseContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
