#pragma once
// The category of a standing search (context 67), one level of the genre
// tree per visit: each choice either goes one level deeper (the screen
// enters itself again) or finishes the path. The path is the Theme's
// GenreFilterPath: genre ids from the top down, a 0 standing for any genre
// at that level.
#include <cstdint>
#include <string>

#include "graphics/osdgeometry.h"
#include "ui/recordings/themebasecontext.h"

class ArrowControl;
class DbTheme;
class ListControl;
class ScrollListBehavior;
class TextControl;
class ZelDumper;

// One category row's data.
class GenreIdWrapper : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool).
  GenreIdWrapper(int32_t id, int32_t subgenres) : ZelCore(kOwnerOsd), nGenreIdM(id), nSubgenresM(subgenres) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  int32_t nGenreIdM;    // 0: any genre at this level
  int32_t nSubgenresM;
};

class ThemeGenreContext : public ThemeBaseContext {
 public:
  static constexpr int32_t kContextId = 67;
  static constexpr int32_t kAdvancedContext = 65;
  static constexpr int32_t kActionsContext = 68;
  static constexpr int32_t kRowPitch = 31;
  static constexpr int32_t kRowsAdvanced = 9;
  static constexpr int32_t kRowsOther = 6;
  static constexpr int32_t kListDrop = 93;
  static constexpr RmId kRmAnyTop = 0x20185;
  static constexpr RmId kRmAnySub = 0x20186;
  static constexpr RmId kRmHeaderTop = 0x20182;
  static constexpr RmId kRmHeaderSub = 0x20183;
  static constexpr RmId kRmAnyCategory = 0x20187;
  static constexpr RmId kRmKeywordIn = 0x20193;
  static constexpr RmId kRmActorIn = 0x20191;
  static constexpr RmId kRmDirectorIn = 0x20192;
  static constexpr RmId kRmTitleKeywordIn = 0x20196;
  static constexpr RmId kRmInCategory = 0x20194;
  static constexpr RmId kRmAllGenres = 0x201b2;
  static constexpr RmId kRmNoSubgenres = 0x201b3;
  static constexpr RmId kRmOneSubgenre = 0x201b4;
  static constexpr RmId kRmSubgenres = 0x201b5;
  static constexpr RmId kCheckImage = 0xc0012;

  // REQUIRES: made by operator new (size, pool); row outlives the screen.
  explicit ThemeGenreContext(const ContextRow* row);
  ~ThemeGenreContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  // (redraw, unused, slideIn).
  void DisplayEverything(int32_t redraw, int32_t unused, int32_t slideIn) override;
  void OnUpDown(int32_t down) override;
  void OnSelect() override;
  void OnLeftRight(int32_t right) override;
  void DumpState(ZelDumper* dumper) override;

  // The summary below the list for the highlighted row; empty for none.
  std::string BuildSummary() const;

  // Test views.
  ThemeState* GetState() const { return pStateM.get(); }
  int32_t GetReturnId() const { return nReturnIdM; }
  ListControl* GetList() const { return pListCtrlM.get(); }
  ListControl* GetMarks() const { return pMarksCtrlM.get(); }
  TextControl* GetHeader() const { return pHeaderCtrlM.get(); }
  TextControl* GetSummary() const { return pTextCtrlM.get(); }
  ScrollListBehavior* GetBehavior() const { return behaviorM.get(); }
  GenreIdWrapper* GetRowData(int32_t row) const;

 protected:
  virtual void Pause();
  // The rows of one level: the any row, then the genres of parent (0: the
  // top level); highlight the row of marked.
  void Fill(int32_t parent, int32_t marked);
  void MarkRow(int32_t row);
  void UpdateSummary();
  static void UpdateSummaryThunk(void* owner);
  // Drops every 0 from a path that starts with one.
  void Tidy();
  void Finish();
  void Again();
  DbTheme* Theme() const { return pStateM ? pStateM->pThemeM.get() : nullptr; }

  // Fields in order.
  ref<TextControl> pHeaderCtrlM;
  ref<ListControl> pListCtrlM;
  ref<ListControl> pMarksCtrlM;
  ref<TextControl> pTextCtrlM;
  ref<ArrowControl> pArrowCtrlM;
  ref<ScrollListBehavior> behaviorM;
  ref<ThemeState> pStateM;
  int32_t nReturnIdM;
};

// The registry's factory of row 67.
ZelStatus MakeThemeGenreContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
