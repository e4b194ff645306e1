#pragma once
// The pick-programs menu (context 9): the ways to find something to record.
// One screen object serves two named entries of the navigation: entry 5
// (PickPrograms, six items) and entry 6 (PickProgramsSubmenu, browsing and
// manual recording); the entry on top of the navigation stack at each visit
// decides which. Each menu keeps its highlighted row across visits. While the
// guide data cannot be used no choice is taken, and a unit without a
// satellite tuner whose guide has run out takes only the items that need no
// guide data.
//
// Event thread only.
#include <cstdint>

#include "graphics/resourcemanager.h"
#include "ui/framework/screenbase.h"

class ArrowControl;
class ListControl;
class ScrollListBehavior;
class TextControl;
class ZelDumper;

struct PickProgramsItem {
  RmId idText;      // 0 adds no row
  int32_t idEntry;  // the navigation's named entry
};

struct PickProgramsMenu {
  RmId idTitle;
  int32_t iSavedRow;  // the row highlighted when the menu was last left
  const PickProgramsItem* items;
};

// The guide checks the program-finding screens share (the main menu's
// digits too). Each runs its own retried job.
// Days of guide data left after today: 0 when it ends today, tomorrow or
// holds nothing; a satellite unit, or a guided setup with bit 2, counts.
int32_t GetGuideDaysLeft(int32_t satellite);
// 1 when the guide's genre index can be read (a transient failure repeats).
int32_t FGuideIndexReadable(ZelMempool* pool);
// 1 while the satellite guide is still being acquired.
int32_t FGuideBooting();

class PickProgramsContext : public VxContext {
 public:
  static constexpr int32_t kContextId = 9;
  static constexpr int32_t kEntryPickPrograms = 5;
  static constexpr int32_t kEntrySubmenu = 6;
  static constexpr int32_t kEntryToDoList = 7;
  static constexpr int32_t kEntryManualRecording = 14;
  static constexpr int32_t kVisibleRows = 8;

  // REQUIRES: made by operator new (size, pool); row outlives the screen.
  explicit PickProgramsContext(const ContextRow* row);
  ~PickProgramsContext() override;

  ZelStatus Initialize() override;
  // Chooses the menu from the navigation's top entry, restores its row and
  // decides whether the guide is usable for this visit.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  // Keeps the highlighted row for the menu's next visit.
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  // RIGHT selects; LEFT slides out and goes one navigation step back.
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  int32_t FShowsGuideStatus() override { return 1; }
  void UpdateData() override;
  void DisplayEverything(int32_t full, int32_t unused, int32_t slide) override;
  // The base part, "pTextCtrlM" and "pListCtrlM".
  void DumpState(ZelDumper* dumper) override;

  // The two menus (their saved rows live for the process).
  static PickProgramsMenu& MainMenu();
  static PickProgramsMenu& Submenu();

  // Test views.
  const PickProgramsMenu* GetMenu() const { return pMenuM; }
  int32_t GetItemCount() const { return nMenuItemsM; }
  int32_t FGuideUsable() const { return fGuideUsableM; }
  ListControl* GetList() const { return pListCtrlM.get(); }
  TextControl* GetTitle() const { return pTextCtrlM.get(); }
  ScrollListBehavior* GetBehavior() const { return behaviorM.get(); }

 protected:
  // Seams for tests: the unit's tuner, the guide checks and the slide.
  virtual int32_t FHasSatelliteTuner();
  virtual int32_t GuideDaysLeft();
  virtual int32_t FGuideReadable();
  virtual int32_t FSatelliteGuideBooting();
  virtual void Slide(int32_t fromX, int32_t toX);

 private:
  void MakeTitle();
  NavigationMgr* Navigation() const;

  // Fields in order.
  ref<TextControl> pTextCtrlM;
  ref<ListControl> pListCtrlM;
  PickProgramsMenu* pMenuM;
  int32_t nMenuItemsM;
  int32_t fGuideUsableM;
  ref<ArrowControl> pArrowCtrlM;
  ref<ScrollListBehavior> behaviorM;
};

// The registry's factory of row 9.
ZelStatus MakePickProgramsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
