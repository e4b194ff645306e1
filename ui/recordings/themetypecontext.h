#pragma once
// The first step of a new standing search (context 73): which kind it is.
// Choosing a kind makes the search in memory and goes on to that kind's
// entry screen; nothing is stored until the actions screen is reached.
#include <cstdint>

#include "graphics/osdgeometry.h"
#include "ui/recordings/themebasecontext.h"

class ArrowControl;
class ListControl;
class ScrollListBehavior;
class TextControl;
class ZelDumper;

// One kind row's data: the row's value.
class MenuId : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool).
  explicit MenuId(int32_t value) : ZelCore(kOwnerOsd), nValueM(value) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  int32_t nValueM;
};

class ThemeTypeContext : public ThemeBaseContext {
 public:
  static constexpr int32_t kContextId = 73;
  static constexpr int32_t kListContext = 63;
  static constexpr int32_t kAdvancedContext = 65;
  static constexpr int32_t kVisibleRows = 5;
  static constexpr int32_t kRowPitch = 31;
  // The hidden-mode digit that starts an advanced search.
  static constexpr int32_t kAdvancedDigit = 4;
  static constexpr RmId kRmHeader = 0x2018f;
  static constexpr RmId kRmInstruction = 0x20190;
  static constexpr RmId kCheckImage = 0xc0012;

  // A row of the kind table: its value, text, ThemeType and next screen.
  struct Kind {
    int32_t value;
    RmId text;
    int32_t themeType;
    int32_t nextContext;
  };
  // The rows in order; the last (advanced) only with the AdvancedTheme setting.
  static const Kind kKinds[6];

  // REQUIRES: made by operator new (size, pool); row outlives the screen.
  explicit ThemeTypeContext(const ContextRow* row);
  ~ThemeTypeContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void UpdateData() override;
  // (redraw, unused, slideIn).
  void DisplayEverything(int32_t redraw, int32_t unused, int32_t slideIn) override;
  void OnUpDown(int32_t down) override;
  void OnSelect() override;
  void OnLeftRight(int32_t right) override;
  void OnNumber(int32_t digit) override;
  void DumpState(ZelDumper* dumper) override;

  // Test views.
  ListControl* GetList() const { return pListCtrlM.get(); }
  ScrollListBehavior* GetBehavior() const { return behaviorM.get(); }

 protected:
  // The AdvancedTheme setting and the hidden modes; seams for tests.
  virtual int32_t FAdvancedOffered();
  virtual int32_t FHiddenModes();
  virtual void Pause();
  // A new search of themeType in a new state, flagged new, to nextContext.
  void Start(int32_t themeType, int32_t nextContext);

  // Fields in order.
  ref<TextControl> pHeaderCtrlM;
  ref<ListControl> pListCtrlM;
  ref<TextControl> pTextCtrlM;
  ref<ArrowControl> pArrowCtrlM;
  ref<ScrollListBehavior> behaviorM;
};

// The registry's factory of row 73.
ZelStatus MakeThemeTypeContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
