#pragma once
// The viewer's standing searches (context 63): a row to make a new one, a
// row for the upcoming programs of all of them when there are two or more,
// then one row per named search with the auto-record icon beside the ones
// that record. SELECT opens a search's actions, CLEAR deletes it.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/screenbase.h"

class ArrowControl;
class DbTheme;
class TextControl;
class ZelDumper;

// One row's data.
class ThemeData : public ZelCore {
 public:
  static constexpr int32_t kTheme = 0;
  static constexpr int32_t kAllThemes = 1;
  static constexpr int32_t kNewTheme = 2;

  // REQUIRES: made by operator new (size, pool).
  ThemeData(const DbObjId& theme, int32_t kind) : ZelCore(kOwnerOsd), idThemeM(theme), nKindM(kind) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  DbObjId idThemeM;  // {id, -1}; null for the other kinds
  int32_t nKindM;
};

class ThemeListContext : public VxContext {
 public:
  static constexpr int32_t kContextId = 63;
  static constexpr int32_t kActionsContext = 68;
  static constexpr int32_t kKindContext = 73;
  static constexpr int32_t kAllUpcomingContext = 108;
  static constexpr int32_t kRowsShown = 8;
  static constexpr int32_t kRowPitch = 37;
  static constexpr RmId kRmHeader = 0x20188;
  static constexpr RmId kRmNoneMessage = 0x2018a;
  static constexpr RmId kRmNewRow = 0x2018b;
  static constexpr RmId kRmAllRow = 0x201b1;
  static constexpr RmId kAutoRecordIcon = 0xc0032;
  static constexpr RmId kBusyImage = 0x2c0011;

  // REQUIRES: made by operator new (size, pool); row outlives the screen.
  explicit ThemeListContext(const ContextRow* row);
  ~ThemeListContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void UpdateData() override;
  // (redraw, unused, slideIn).
  void DisplayEverything(int32_t redraw, int32_t unused, int32_t slideIn) override;
  void OnUpDown(int32_t down) override;
  void OnSelect() override;
  void OnLeftRight(int32_t right) override;
  void OnClear() override;
  void DumpState(ZelDumper* dumper) override;

  // The rows from the cached list of standing searches. REQUIRES: a job.
  ZelStatus FillLists();

  // Test views.
  ListControl* GetNameList() const { return pListCtrlM.get(); }
  ListControl* GetIconList() const { return pIconListM.get(); }
  TextControl* GetMessageText() const { return pTextCtrlM.get(); }
  ScrollListBehavior* GetBehavior() const { return behaviorM.get(); }
  ThemeData* GetRowData(int32_t row) const;

 protected:
  // The way back (LEFT).
  virtual void GoBack();
  // Fetches the highlighted row's search; null on a failure.
  ref<DbTheme> FetchTheme(const ThemeData* data);

  // Fields in order.
  ref<TextControl> pHeaderCtrlM;
  ref<TextControl> pTextCtrlM;
  ref<ListControl> pListCtrlM;
  ref<ListControl> pIconListM;
  ref<ArrowControl> pArrowCtrlM;
  ref<ScrollListBehavior> behaviorM;
};

// The registry's factory of row 63.
ZelStatus MakeThemeListContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
