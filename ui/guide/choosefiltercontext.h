#pragma once
// The category choice of the guide's filter (context 102): the viewer walks
// down the genre tree one level at a time. Run as a sub-screen with a
// ChooseFilterInfo; it ends with the record as its result (the path edited)
// after a leaf or the parent-category row, or with none and the cancel flag
// set after LEFT at the top, CLEAR, SELECT on an empty list or a forced exit.
//
// Event thread only.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstring.h"
#include "ui/framework/screenbase.h"

class ArrowControl;
class ListControl;
class ScrollListBehavior;
class TextControl;
class UniversalGenre;

// The record handed in and back: the category path from the top level
// down (element k the genre chosen at level k) and whether the viewer left.
class ChooseFilterInfo : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool). An empty path, not cancelled.
  explicit ChooseFilterInfo(ZelMempool* pool);
  ~ChooseFilterInfo() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  ZelCoreArray genrePathM;
  int32_t fCancelledM;
};

// The names of elements 0 to last (or to the end) joined by the separator
// text 0x25002D; a missing element adds only its separator.
ref<ZelString> JoinGenreNames(const ZelCoreArray& genres, int32_t last, ZelMempool* pool);
// Same length and the same genre code at every position.
bool GenreListsEqual(const ZelCoreArray& a, const ZelCoreArray& b);
// The genre's children, 0 for a leaf (or when they cannot be read).
int32_t GenreChildCount(UniversalGenre* genre);
// The genre's name, empty when it has none.
ref<ZelString> GenreName(UniversalGenre* genre, ZelMempool* pool);

class ChooseFilterContext : public VxContext {
 public:
  static constexpr int32_t kContextId = 102;
  static constexpr int32_t kVisibleRows = 5;
  static constexpr int32_t kHeaderBarX = 71;
  static constexpr int32_t kHeaderBarY = 20;
  static constexpr RmId kTitleTop = 0x25002E;
  static constexpr RmId kTitleBelow = 0x25002F;
  static constexpr RmId kParentRow = 0x20186;
  static constexpr RmId kNoCategoriesHint = 0x250030;
  static constexpr RmId kPathIntro = 0x20194;
  static constexpr RmId kSeparator = 0x25002D;
  static constexpr RmId kNoSubcategory = 0x201B3;
  static constexpr RmId kOneSubcategory = 0x201B4;
  static constexpr RmId kSubcategories = 0x201B5;  // "%s": the count
  static constexpr RmId kNoCategories = 0x250032;
  static constexpr RmId kPointer = 0xC0012;

  explicit ChooseFilterContext(const ContextRow* row);
  ~ChooseFilterContext() override;

  ZelStatus Initialize() override;
  // The entry object becomes the record; the top level is shown.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  void OnClear() override;
  void OnDisplay() override { PlayBonk(); }
  // The gosub's end without an answer (the forced exit): cancelled.
  int32_t OnTimeout() override;
  int32_t OnBackDoor(int32_t) override { return 0; }
  // The rows of the level shown. REQUIRES: a record.
  void UpdateData() override;
  void DumpState(ZelDumper* dumper) override;

  // Test views.
  ChooseFilterInfo* GetInfo() const { return pInfoM.get(); }
  int32_t GetLevel() const { return iLevelM; }
  int32_t GetRowCount() const { return nRowsM; }
  int32_t GetSelectRow() const { return iSelectRowM; }
  int32_t GetSelection() const;
  ScrollListBehavior* GetBehavior() const { return behaviorM.get(); }
  ListControl* GetList() const { return pListCtrlM.get(); }
  TextControl* GetTitle() const { return pTitleTextCtrlM.get(); }
  TextControl* GetInstruction() const { return pInstructionalTextCtrlM.get(); }
  // The instruction of the highlighted row.
  void UpdateInstructionText();

 protected:
  // Seams: the pause after the pointer and the end of the sub-screen.
  virtual void Pause();
  virtual void EndWith(ZelCore* result);

 private:
  void DrawPointer();
  void Cancel();
  void Notify();
  static void BeforeMove(void* owner);
  static void AfterMove(void* owner);

  ref<TextControl> pTitleTextCtrlM;
  ref<TextControl> pInstructionalTextCtrlM;
  ref<ListControl> pListCtrlM;
  ref<ListControl> pIconListCtrlM;
  ref<ChooseFilterInfo> pInfoM;
  int32_t iLevelM;
  int32_t nRowsM;
  int32_t iSelectRowM;
  ref<ScrollListBehavior> behaviorM;
  ref<ArrowControl> arrowM;
};

// The registry's factory of row 102.
ZelStatus MakeChooseFilterContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
