#pragma once
// The menu of a standing search of several criteria (context 65): its
// category, actors, directors and keywords, the editing list, its name and
// finishing on the actions screen, which stores it. Nothing is saved here.
#include <cstdint>
#include <string>

#include "ui/recordings/themebasecontext.h"

class ArrowControl;
class DbTheme;
class ListControl;
class ScrollListBehavior;
class TextControl;
class ZelDumper;

// The category of theme: its genre names joined with " / ", empty without one.
std::string ThemeGenrePathText(DbTheme* theme);

class CreateThemeContext : public ThemeBaseContext {
 public:
  static constexpr int32_t kContextId = 65;
  static constexpr int32_t kListContext = 63;
  static constexpr int32_t kNameContext = 64;
  static constexpr int32_t kEditContext = 66;
  static constexpr int32_t kGenreContext = 67;
  static constexpr int32_t kActionsContext = 68;
  static constexpr int32_t kActorContext = 61;
  static constexpr int32_t kDirectorContext = 69;
  static constexpr int32_t kKeywordContext = 62;
  static constexpr int32_t kVisibleRows = 8;
  static constexpr int32_t kRowHeight = 24;
  // Rows 37 pixels apart, the pitch of the selection bar.
  static constexpr int32_t kRowGap = 13;
  static constexpr RmId kRmTitle = 0x2014d;
  static constexpr RmId kRmCategorySet = 0x2014e;
  static constexpr RmId kRmCategoryNone = 0x2014f;
  static constexpr RmId kRmAddActor = 0x20150;
  static constexpr RmId kRmAddDirector = 0x20151;
  static constexpr RmId kRmAddKeyword = 0x20152;
  static constexpr RmId kRmEdit = 0x20153;
  static constexpr RmId kRmFinish = 0x20154;
  static constexpr RmId kRmName = 0x2015a;
  // ThemeMenu choices.
  enum Choice { kFinish = 0, kCategory = 1, kActor = 2, kDirector = 3, kKeyword = 4, kName = 5, kEdit = 6 };

  // REQUIRES: made by operator new (size, pool); row outlives the screen.
  explicit CreateThemeContext(const ContextRow* row);
  ~CreateThemeContext() override;

  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  // (full, keepBackground, slide).
  void DisplayEverything(int32_t full, int32_t keepBackground, int32_t slide) override;
  void DumpState(ZelDumper* dumper) override;

  ThemeState* GetState() const { return pThemeStateM.get(); }
  ListControl* GetListControl() const { return pListCtrlM.get(); }
  TextControl* GetTitleControl() const { return pTextCtrlM.get(); }
  ScrollListBehavior* GetListBehavior() const { return behaviorM.get(); }
  // The choice of row, -1 outside the menu.
  int32_t GetChoice(int32_t row) const;

 protected:
  void FillMenu();

  ref<TextControl> pTextCtrlM;
  ref<ZelCore> pReservedCtrlM;
  ref<ListControl> pListCtrlM;
  ref<ThemeState> pThemeStateM;
  ref<ArrowControl> pArrowCtrlM;
  ref<ScrollListBehavior> behaviorM;
};

// The registry's factory of row 65.
ZelStatus MakeCreateThemeContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
