#pragma once
// The suggestions screen (context 13, "KelusSuggestions"): what the
// suggestions engine proposes, one row per series with its thumbs icon,
// title, weekday and date. The engine runs in a process of its own and
// stores its list as the pending suggestion recordings; the rows are a
// filtered view of that stored list, built by Top100Series. While the
// screen is shown the engine holds back its flush and clean-up passes (the
// passes that write the store), so that the list does not change under
// the viewer.
#include <cstdint>
#include <string>

#include "db/core/dbidlist.h"
#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/screenbase.h"

class ArrowControl;
class DbProgram;
class DbShowing;
class TextControl;
class Top100;
class ZelString;

// The rows: the stored suggestions that may be shown, best-placed first,
// one per series.
class Top100Series : public ZelCore {
 public:
  static constexpr uint32_t kNothingBuilt = 100000;

  // REQUIRES: made by operator new (size, pool).
  explicit Top100Series(ZelMempool* pool);
  ~Top100Series() override;

  // Nested. The engine's list is not in this process: what keeps the store
  // still is the engine's held-back passes, not this lock.
  void Lock();
  void Unlock();
  int32_t GetLockDepth() const { return nLockDepthM; }
  // The stored recordings changed since the rows were built, or a series
  // was rated below 0 here.
  int32_t FStale() const;
  // A pass over the list in progress: the stored list has none to wait
  // for (a flush caught half-way only moves the store's generation).
  int32_t FBusy() const { return 0; }
  // The rows from the stored suggestions, only when stale. REQUIRES: Lock
  // held, no job.
  ZelStatus Rebuild();
  // The next rebuild is to read the list again (a series rated below 0).
  void Invalidate() { nBumpsM++; }

  int32_t GetCount() const { return seriesM.Count(); }
  int32_t GetUpdateCount() const { return nUpdateCountM; }
  // i past the end is the last row; an object only in the cache and an
  // empty list give no object and 0.
  ZelStatus GetShowing(int32_t i, ref<DbShowing>* out) const;
  ZelStatus GetProgram(int32_t i, ref<DbProgram>* out) const;
  ref<ZelString> GetTitle(int32_t i) const;
  uint32_t GetSeriesId(int32_t i) const { return seriesM.Get(i); }

 private:
  uint32_t Generation() const;
  // One stored suggestion's row, or 0 when it is skipped.
  int32_t TakeEntry(const Top100* list, int32_t i, ZelCore* channels, ref<ZelString>* title, DbObjId* showing,
                    DbObjId* program, uint32_t* series);

  // Fields in order.
  int32_t nUpdateCountM;
  ZelCoreArray titlesM;
  uint32_t nGenerationSeenM;
  DbIdList showingsM;
  DbIdList programsM;
  ZelArray seriesM;
  int32_t nLockDepthM;
  uint32_t nBumpsM;  // raises of the generation this screen made
  ZelMempool* pPoolM;
};

class SuggestsContext : public VxContext {
 public:
  static constexpr int32_t kContextId = 13;
  static constexpr int32_t kActionsContext = 47;
  static constexpr int32_t kVisibleRows = 8;
  static constexpr int32_t kRowPitch = 37;
  static constexpr RmId kUntitledText = 0x20014;
  static constexpr RmId kTitleText = 0x20018;
  static constexpr RmId kEmptyText = 0x2001f;
  static constexpr RmId kHelpText = 0x20078;
  static constexpr RmId kBusyImage = 0x2c0011;

  explicit SuggestsContext(const ContextRow* row);
  ~SuggestsContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  // Gives the engine its passes back and the rows their lock.
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  void OnSurf(int32_t up) override;
  void OnLeftRight(int32_t right) override;
  void OnRecord() override;
  void OnSelect() override;
  void OnThumbs(int32_t up) override;
  void OnNumber(int32_t) override {}
  void OnClear() override { PlayBonk(); }
  int32_t FShowsGuideStatus() override { return 1; }
  void UpdateData() override;
  void DisplayEverything(int32_t draw, int32_t unused, int32_t slideIn) override;
  void DumpState(ZelDumper* dumper) override;
  ZelStatus GetActionsTitle(ref<ZelString>* out) override;
  // The selected showing's, with the neighbour flags; 0x30001 without one.
  ZelStatus GetFindActionsInfo(ref<ZelCore>* out) override;
  int32_t MoveToNeighbor(int32_t forward, VxOsdRegion* region) override;

  // Test views.
  Top100Series* GetSeries() const { return seriesM.get(); }
  int32_t FEmpty() const { return fEmptyM; }
  int32_t GetSelection() const;
  ListControl* GetTitleList() const { return pTitleListCtrlM.get(); }
  ListControl* GetThumbsList() const { return pThumbsListCtrlM.get(); }
  DbProgram* GetSelectedProgram() const { return pSelectedProgramM.get(); }
  DbShowing* GetSelectedShowing() const { return pSelectedShowingM.get(); }

 protected:
  // The way back (LEFT).
  virtual void GoBack();

 private:
  void MakeControls();
  // Rebuilds a stale list unless the engine is busy, drawing the busy
  // picture on region.
  void RefreshIfStale(VxOsdRegion* region);
  // Reads the selected row's showing and program.
  void ReadSelection();
  void RefreshThumbs();
  int32_t FNeighbor(int32_t down) const;
  void SetRowIcon(int32_t row, uint32_t icon);
  // Steps the row's series' rating. REQUIRES: a job and a transaction.
  ZelStatus RateNoRetry(int32_t row, int32_t up, const std::string& viewer);

  // Fields in order.
  ref<Top100Series> seriesM;
  ref<DbProgram> pSelectedProgramM;
  ref<DbShowing> pSelectedShowingM;
  ref<TextControl> pTextCtrlM;
  ref<ListControl> pThumbsListCtrlM;
  ref<ListControl> pTitleListCtrlM;
  ref<ListControl> pDayListCtrlM;
  ref<ListControl> pDateListCtrlM;
  ref<TextControl> pHelpTextCtrlM;
  int32_t updateCounterM;
  int32_t fEmptyM;
  ref<ScrollListBehavior> behaviorM;
  ref<ArrowControl> arrowM;
};

// The thumbs icon of a level -3 to 3; 0 for level 0.
uint32_t SuggestsThumbsIcon(int32_t level);
// 1 when the program id text has no entry under "/Recording/NoReRecord".
// REQUIRES: a job.
int32_t FNotInNoReRecord(ZelMempool* pool, const ZelString* programId);

// The registry's factory of row 13.
ZelStatus MakeSuggestsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
