#pragma once
// The series-pass prioritizer (context 71): every series pass, repeating
// manual recording and standing search the scheduler plans from, one
// numbered row each in the cached source list's order. RIGHT picks a row up,
// UP and DOWN carry it; leaving writes the rows' order as dense priorities
// (top row 0) and has the scheduler re-plan from the first changed position.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/screenbase.h"

class ArrowControl;
class DbTheme;
class TextControl;
class TvProgramSource;
class ZelString;

// One row's entry.
class EpisodiaData : public ZelCore {
 public:
  EpisodiaData(const DbObjId& source, ZelString* title, uint32_t icon);
  ~EpisodiaData() override;

  DbObjId idSourceM;
  ref<ZelString> pTitleM;
  uint32_t nIconM;
};

// Arrow row 0 is browse mode, row 1 move mode (the held entry's way).
class EpisodiaSlider : public ScrollListBehavior {
 public:
  EpisodiaSlider(int32_t itemCount, int32_t visibleRows) : ScrollListBehavior(itemCount, visibleRows, 0) {}
  ~EpisodiaSlider() override;
  // CHANNEL UP/DOWN only in browse mode.
  void MovePage(int32_t up) override;
  void GetArrowState(int32_t arrowRow, int32_t currentArrowRow, int32_t* up, int32_t* down, int32_t* left,
                     int32_t* right) override;
};

class EpisodiaPrioritizerContext : public VxContext {
 public:
  static constexpr int32_t kContextId = 71;
  static constexpr int32_t kProgramActionsContext = 12;
  static constexpr int32_t kThemeActionsContext = 68;
  static constexpr int32_t kVisibleRows = 5;
  static constexpr int32_t kRowPitch = 37;
  static constexpr RmId kTitleText = 0x20028;
  static constexpr RmId kEmptyRowText = 0x2002b;
  static constexpr RmId kCountNoneText = 0x2002c;
  static constexpr RmId kCountOneText = 0x2002d;
  static constexpr RmId kCountManyText = 0x2002e;
  static constexpr RmId kActionsTitleText = 0x20059;
  static constexpr RmId kPassIcon = 0xc0011;
  static constexpr RmId kSearchIcon = 0xc0032;
  static constexpr RmId kSavingImage = 0xc0031;
  static constexpr RmId kBusyImage = 0x2c0011;
  static constexpr uint32_t kPerfExit = 0x50034;
  static constexpr uint32_t kPerfSave = 0x50040;

  explicit EpisodiaPrioritizerContext(const ContextRow* row);
  ~EpisodiaPrioritizerContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  // Saves a moved order and re-plans, then leaves as every screen does.
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  void OnClear() override;
  void UpdateData() override;
  void DisplayEverything(int32_t draw, int32_t onlyDirty, int32_t slideIn) override;
  ZelStatus GetActionsTitle(ref<ZelString>* out) override;
  // The selected entry's, with neither neighbour flag: the actions screen
  // does not step through this list. 0x30001 without an entry.
  ZelStatus GetFindActionsInfo(ref<ZelCore>* out) override;
  // The rows from the scheduler's source list. REQUIRES: a job.
  ZelStatus FillLists();

  // Test views.
  int32_t GetEntryCount() const { return nEntriesM; }
  int32_t FChanged() const { return fChangedM; }
  int32_t GetRowCount() const;
  int32_t GetSelection() const;
  int32_t GetArrowRow() const;
  ListControl* GetNameList() const { return pNameListM.get(); }
  ListControl* GetIconList() const { return pIconListM.get(); }
  TextControl* GetCountText() const { return pCountTextM.get(); }
  EpisodiaData* GetEntry(int32_t row) const;

 protected:
  // Writes the rows' order when it changed, then re-plans.
  void SaveOrder();
  // The seams: the scheduler's re-planning, the save failure's dialog, the
  // cancellations (1 when cancelled) and the way back.
  virtual ZelStatus Replan(int32_t firstChanged);
  virtual void ShowSaveError(ZelStatus status);
  virtual int32_t CancelSource(TvProgramSource* source);
  // A standing search's entry: the search deleted after the viewer agreed
  // (its pass goes with it); 1 when it was.
  virtual int32_t CancelTheme(DbTheme* theme);
  // The standing search a pass of kind 3 holds, fetched; null on failure.
  ref<DbTheme> FetchTheme(TvProgramSource* source);
  virtual void GoBack();

  void SetRow(int32_t row, EpisodiaData* data);
  EpisodiaSlider* Slider() const { return sliderM.get(); }

  // Fields in order.
  ref<TextControl> pTitleTextM;
  ref<TextControl> pCountTextM;
  ref<ListControl> pNameListM;
  ref<ListControl> pIconListM;
  int32_t fChangedM;
  int32_t nEntriesM;
  ref<EpisodiaSlider> sliderM;
  ref<ArrowControl> arrowM;
  ref<ArrowControl> moveArrowM;
};

// The registry's factory of row 71.
ZelStatus MakeEpisodiaPrioritizerContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
