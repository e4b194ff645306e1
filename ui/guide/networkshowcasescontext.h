#pragma once
// The showcases list (context 3): a 4 x 3 grid of the logos of the
// showcases on offer, with a panel above it for the highlighted one (its
// big banner; else its title and description beside its portrait; else its
// banner or icon). SELECT opens the showcase screen (context 4), which asks
// this screen which showcase was chosen. Expired, hidden, nameless and
// empty showcases are left out, and the main menu's featured one is never
// here; a maintenance sequence lists the others all the same.
//
// Event thread only.
#include <cstdint>

#include "db/core/dbidlist.h"
#include "db/core/dbobjid.h"
#include "graphics/resourcemanager.h"
#include "runtime/zeltime.h"
#include "ui/framework/screenbase.h"
#include "ui/recordings/showcasecontext.h"

class ArrowControl;
class DbImage;
class DbShowcase;
class GridControl;
class TextControl;
class ZelDumper;

class NetworkShowcasesContext : public VxContext, public ShowcaseChooser {
 public:
  static constexpr int32_t kContextId = 3;
  static constexpr int32_t kShowcaseContext = 4;
  static constexpr int32_t kColumns = 4;
  static constexpr int32_t kRows = 3;
  static constexpr int32_t kCellWidth = 122;
  static constexpr int32_t kCellHeight = 43;
  static constexpr RmId kTitleText = 0x2001A;
  static constexpr RmId kNoShowcasesText = 0x2D0012;
  static constexpr RmId kFrameImage = 0xC0024;
  static constexpr RmId kUpArrow = 0xC0025;
  static constexpr RmId kDownArrow = 0xC0026;

  // REQUIRES: made by operator new (size, pool); row outlives the screen.
  explicit NetworkShowcasesContext(const ContextRow* row);
  ~NetworkShowcasesContext() override;

  ZelStatus Initialize() override;
  // Rebuilds the grid; back from the showcase screen the chosen one is
  // highlighted again.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  void OnThumbs(int32_t) override { PlayBonk(); }
  void OnSurf(int32_t up) override;
  void OnPlay() override { PlayBonk(); }
  int32_t OnBackDoor(int32_t action) override;
  void UpdateData() override;
  void DisplayEverything(int32_t clear, int32_t unused, int32_t slide) override;
  // The base dump, "idCurrentShowcaseM", the controls and "aDisplayedShowcaseM".
  void DumpState(ZelDumper* dumper) override;

  // The showcase last opened ({0, 0} before any).
  DbObjId GetCurrentShowcase() const { return idCurrentShowcaseM; }
  DbObjId GetChosenShowcase() const override { return idCurrentShowcaseM; }

  // An item's title and description, and its icon when it has one; for the
  // null reference 0x30020. Outputs cleared first; the first failing step's
  // status. A retried job of its own.
  virtual ZelStatus GetItemInfo(const DbObjId& item, ref<ZelString>* title, ref<ZelString>* description,
                                ref<DbImage>* image);

  // Test views.
  const DbIdList& GetDisplayed() const { return aDisplayedShowcaseM; }
  GridControl* GetGrid() const { return pLogoGridM.get(); }
  TextControl* GetNameText() const { return pNameTextM.get(); }
  TextControl* GetDescriptionText() const { return pDescriptionTextM.get(); }
  int32_t FHasShowcases() const { return fHasShowcasesM; }
  int32_t FShowAll() const { return fShowAllM; }

 protected:
  // Seams for tests: the clock, the pause between sequence sounds and the
  // slides.
  virtual ZelTime Now();
  virtual void PauseTicks(int32_t ticks);
  virtual void Slide(int32_t fromX, int32_t toX);

 private:
  // Whether the showcase stays out of the grid. Inside the build's job.
  ZelStatus FLeftOut(DbShowcase* showcase, const ZelTime& now, int32_t* out);
  // The grid image of a kept showcase (none without one). Inside the job.
  ZelStatus GridImage(DbShowcase* showcase, ref<DbImage>* out);
  void AddCell(DbImage* image);
  void DrawPanel();
  // Draws the image when it is drawable; 1 when it was.
  int32_t DrawImage(DbImage* image, int32_t x, int32_t y);
  int32_t DrawCentred(DbImage* image, const Rect& box);
  void Moved(int32_t changed, int32_t sound);

  // Fields in order.
  DbObjId idCurrentShowcaseM;
  DbIdList aDisplayedShowcaseM;
  int32_t fHasShowcasesM;
  int32_t fRestoreSelectionM;
  int32_t fShowAllM;
  ref<TextControl> pTextCtrlM;
  ref<TextControl> pNameTextM;
  ref<TextControl> pDescriptionTextM;
  ref<TextControl> pNumShowsTextM;
  ref<GridControl> pLogoGridM;
  ref<TextControl> pErrorTextCtrlM;
  ref<ArrowControl> pArrowCtrlM;
};

// The registry's factory of row 3.
ZelStatus MakeNetworkShowcasesContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
