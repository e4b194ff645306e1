#pragma once
// The criteria of a standing search of several criteria (context 66):
// directors, actors and keyword phrases with their operator marks. SELECT
// changes an entry, CLEAR deletes it, the thumbs keys move its operator.
// Nothing is saved here.
#include <cstdint>

#include "ui/recordings/themebasecontext.h"

class ArrowControl;
class ListControl;
class ScrollListBehavior;
class TextControl;
class ZelDumper;

class EditThemeContext : public ThemeBaseContext {
 public:
  static constexpr int32_t kContextId = 66;
  static constexpr int32_t kCreateContext = 65;
  static constexpr int32_t kActorContext = 61;
  static constexpr int32_t kKeywordContext = 62;
  static constexpr int32_t kDirectorContext = 69;
  static constexpr int32_t kVisibleRows = 5;
  static constexpr int32_t kRowHeight = 24;
  // Rows 37 pixels apart, the pitch of the selection bar.
  static constexpr int32_t kRowGap = 13;
  static constexpr RmId kRmTitle = 0x20163;
  static constexpr RmId kRmHelp = 0x20164;
  static constexpr uint32_t kImageOpFirst = 0x1d0014;  // operator 1
  static constexpr uint32_t kImageOpLast = 0x1d0011;   // operator 3
  // ThemeEditData kinds.
  enum Kind { kKeyword = 1, kActor = 2, kDirector = 3 };

  // REQUIRES: made by operator new (size, pool); row outlives the screen.
  explicit EditThemeContext(const ContextRow* row);
  ~EditThemeContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  void OnThumbs(int32_t up) override;
  void OnClear() override;
  void UpdateData() override;
  // (full, keepBackground, slide).
  void DisplayEverything(int32_t full, int32_t keepBackground, int32_t slide) override;
  void DumpState(ZelDumper* dumper) override;

  ThemeState* GetState() const { return pThemeStateM.get(); }
  ListControl* GetListControl() const { return pListCtrlM.get(); }
  ListControl* GetOpListControl() const { return pOpListCtrlM.get(); }
  ScrollListBehavior* GetListBehavior() const { return behaviorM.get(); }
  ThemeEditData* GetRowData(int32_t row) const;

 protected:
  ref<TextControl> pTextCtrlM;
  ref<TextControl> pHelpTextCtrlM;
  ref<ListControl> pListCtrlM;
  ref<ListControl> pOpListCtrlM;
  ref<ThemeState> pThemeStateM;
  ref<ArrowControl> pArrowCtrlM;
  ref<ScrollListBehavior> behaviorM;
};

// The registry's factory of row 66.
ZelStatus MakeEditThemeContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
