#pragma once
// The category step in front of the title search and the browse by time or
// by channel (context 33): one or two rows that are no genre (negative
// values), then the genres of the level shown. A genre with sub-genres
// opens them in place; a leaf or a pseudo-genre row goes on to the
// destination, which reads the choice back from this screen object.
//
// Event thread only.
#include <cstdint>
#include <vector>

#include "runtime/zelarray.h"
#include "runtime/zelstring.h"
#include "ui/framework/screenbase.h"
#include "ui/guide/browsebytimecontext.h"

class ArrowControl;
class GenreMapper;
class ListControl;
class ScrollListBehavior;
class TextControl;
class UniversalGenre;

class GenreFilterContext : public VxContext, public BrowseGenreSource {
 public:
  static constexpr int32_t kContextId = 33;
  static constexpr int32_t kVisibleRows = 8;
  // Rows and arrows step this many pixels.
  static constexpr int32_t kRowPitch = 37;
  // Flavours, by the pick-programs entry the screen was reached through.
  static constexpr int32_t kFlavorByTime = 1;
  static constexpr int32_t kFlavorByTitle = 2;
  static constexpr int32_t kFlavorByChannel = 3;
  static constexpr int32_t kEntrySearchByTitle = 11;
  static constexpr int32_t kEntryBrowseByTime = 12;
  static constexpr int32_t kEntryBrowseByChannel = 13;
  // Pseudo-genre values as the destinations read them.
  static constexpr int32_t kPseudoAll = -1;
  static constexpr int32_t kPseudoFavorites = -2;
  static constexpr int32_t kPseudoWholeGenre = -3;
  static constexpr RmId kRmTitleByTitle = 0x20023;
  static constexpr RmId kRmTitleByChannel = 0x20024;
  static constexpr RmId kRmTitleByTime = 0x20025;
  static constexpr RmId kRmAllChannels = 0x20051;
  static constexpr RmId kRmFavoriteChannels = 0x20052;
  static constexpr RmId kRmAllPrograms = 0x20053;
  static constexpr RmId kRmWholeGenre = 0x20186;
  static constexpr RmId kRmBusy = 0x2c0011;

  // REQUIRES: made by operator new (size, pool); row outlives the screen.
  explicit GenreFilterContext(const ContextRow* row);
  ~GenreFilterContext() override;

  ZelStatus Initialize() override;
  // Argument -1 (from the menu) starts afresh at the top for the menu
  // entry's flavour; anything else comes back to the level of the last choice.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  int32_t FShowsGuideStatus() override { return 1; }
  void UpdateData() override;
  void DisplayEverything(int32_t full, int32_t keepBackground, int32_t slide) override;
  void DumpState(ZelDumper* dumper) override;

  // For the title search: nothing with only the root on the path; else the
  // path's genres of levels 0 to depth - 2 that filter on their own, then
  // the last level's genre; an empty level before the last ends the list.
  void GetChosenGenres(ZelCoreArray* out) const;
  // A new reference to the description of the current choice.
  void GetFilterDescription(ref<ZelString>* out) const { *out = pCurrentFilterStringM; }
  // The value of the pseudo-genre row chosen last; 0 after a genre.
  int32_t GetPseudoGenre() const { return nPseudoGenreM; }
  // The same choice as the browse screen reads it.
  void AppendChosenGenres(ZelCoreArray* out) override;
  void GetFilterTitle(ref<ZelString>* out) override { GetFilterDescription(out); }
  int32_t GetGenreSelector() override { return nPseudoGenreM; }

  // Views for tests.
  int32_t GetFlavor() const { return idCurrentFlavorM; }
  int32_t GetDestination() const { return idDestinationContextM; }
  int32_t GetDestinationArgument() const { return idDestinationTransParamM; }
  int32_t GetDepth() const { return vGenrePathM.Count(); }
  int32_t GetPseudoRows() const { return nPseudoRowsM; }
  std::vector<int32_t> GetPseudoValues() const;
  ListControl* GetList() const { return pListCtrlM.get(); }
  ScrollListBehavior* GetBehavior() const { return behaviorM.get(); }
  TextControl* GetTitle() const { return pTitleTextM.get(); }

 protected:
  // Seams: the menu entry the navigation is on, the body's slide and the
  // move to the destination.
  virtual int32_t GetMenuEntry();
  virtual void Slide(int32_t fromX, int32_t toX);
  virtual void GoTo(int32_t id, int32_t argument);

 private:
  void ResetGenreTree();
  void FillForFlavor();
  void FillSubGenres();
  void FillGenreRows();
  void AddPseudoRow(RmId text, int32_t value);
  void ShowBusy();
  void UpdateScreen();
  ref<UniversalGenre> PathGenre(int32_t level) const;

  int32_t idDestinationContextM;
  int32_t idDestinationTransParamM;
  int32_t idCurrentFlavorM;
  ref<ZelString> pCurrentFilterStringM;
  int32_t fGenreChosenM;
  ZelArray vPseudoGenreValuesM;
  ZelCoreArray vGenrePathM;
  std::vector<int32_t> vSelectionPathM;
  ref<GenreMapper> pGenreMapperM;
  int32_t nPseudoRowsM;
  int32_t nPseudoGenreM;
  ref<TextControl> pTitleTextM;
  ref<ListControl> pListCtrlM;
  ref<ScrollListBehavior> behaviorM;
  ref<ArrowControl> arrowM;
};

// The registry's factory of row 33.
ZelStatus MakeGenreFilterContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
