// The genre filter over a small genre tree, reached through the real
// navigation's pick-programs entries: the flavours' rows and destinations,
// sub-genres opened in place and left again, dividers and genres the
// mapper does not know, the choice the destination reads back, and the
// return to the level of the last choice.
#include "ui/guide/genrefiltercontext.h"

#include <string>
#include <vector>

#include "testing/kelutest.h"
#include "graphics/osdregion.h"
#include "graphics/vxosdscreen.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/guide/tests/listarrows.h"
#include "ui/guide/tests/guidefixture.h"
#include "ui/recordings/tests/titleink.h"

using guidetest::Codes;

namespace {

using Ctx = GenreFilterContext;

class ProbeFilter : public GenreFilterContext {
 public:
  explicit ProbeFilter(const ContextRow* row) : GenreFilterContext(row) {}
  int32_t bonks = 0, slides = 0;
  std::vector<std::pair<int32_t, int32_t>> gone;
  std::string titleInk;  // the ink of the title the entry drew, read as the notice comes

  void ShowGuideStatus(const EvtEvent& event) override {
    titleInk = rectest::TitleInk(GetTitle());
    GenreFilterContext::ShowGuideStatus(event);
  }

 protected:
  void PlayBonk() override { bonks++; }
  void Slide(int32_t, int32_t) override { slides++; }
  void GoTo(int32_t id, int32_t argument) override { gone.push_back({id, argument}); }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeFilter(row);
  return 0;
}

const NamedEntry kEntries[] = {
    {5, "PickPrograms", 9, nullptr},
    {11, "SearchByTitle", 33, nullptr},
    {12, "BrowseByTime", 33, nullptr},
    {13, "BrowseByChannel", 33, nullptr},
};

class GenreFilterTest : public guidetest::GuideVolume {
 protected:
  void SetUp() override {
    GuideVolume::SetUp();
    // The standard tree, with a genre the mapper does not know under Empty.
    auto tree = guidetest::StandardTree();
    tree[30].children = {0, 31, 99, 0};
    PVRGlobals::SetGenreMapper(new (pool) guidetest::TreeMapper(tree));
    ContextStatus* status = manager->FindContextStatus(Ctx::kContextId);
    ASSERT_TRUE(status);
    status->rowM.factory = MakeProbe;
    navigation = new (pool) NavigationMgr(manager);
    navigation->SetNamedEntries(sizeof kEntries / sizeof kEntries[0], kEntries);
    manager->SetNavigationMgr(navigation.get());
  }
  void TearDown() override {
    manager->SetNavigationMgr(nullptr);
    navigation = nullptr;
    GuideVolume::TearDown();
  }
  // The filter as the pick-programs entry opens it.
  ProbeFilter* Open(int32_t entry) {
    navigation->PushNamedEntry(5);
    navigation->GotoNamed(entry, nullptr);
    EXPECT_EQ(manager->GetCurrentContextId(), Ctx::kContextId);
    return static_cast<ProbeFilter*>(manager->GetCurrentContext());
  }
  static std::vector<std::string> Rows(ProbeFilter* s) {
    std::vector<std::string> rows;
    ListControl* list = s->GetList();
    for (int32_t i = 0; i < s->GetBehavior()->GetItemCount(); i++) {
      const ZelString* text = list->GetString(i);
      rows.push_back(text ? text->Utf8() : "");
    }
    return rows;
  }
  static std::string Text(RmId id) { return RmGetString(id)->Utf8(); }
  static void Select(ProbeFilter* s, int32_t row) {
    s->GetBehavior()->SetSelection(row);
    s->OnSelect();
  }
  static std::vector<int32_t> Chosen(ProbeFilter* s) {
    ZelCoreArray genres(s->Pool(), kOwnerZel);
    s->GetChosenGenres(&genres);
    std::vector<int32_t> codes = Codes(genres);
    genres.Remove(0, genres.Count());
    return codes;
  }
  static std::string Description(ProbeFilter* s) {
    ref<ZelString> text;
    s->GetFilterDescription(&text);
    return text ? text->Utf8() : "";
  }

  ref<NavigationMgr> navigation;
};

TEST_F(GenreFilterTest, EachEntryHasItsFlavourRowsAndDestination) {
  const std::vector<std::string> genres = {"Movies", "Sports", "Empty", "Series"};
  struct Case {
    int32_t entry, flavor;
    RmId title;
    std::vector<int32_t> pseudo;
    bool listsGenres;
    int32_t destination, argument;
  } cases[] = {
      {11, 2, Ctx::kRmTitleByTitle, {-1}, true, 10, 0},
      {12, 1, Ctx::kRmTitleByTime, {-1, -2}, true, 36, 10},
      {13, 3, Ctx::kRmTitleByChannel, {-1, -2}, false, 36, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    ProbeFilter* s = Open(c.entry);
    EXPECT_EQ(s->GetFlavor(), c.flavor);
    EXPECT_EQ(s->GetPseudoValues(), c.pseudo);
    std::vector<std::string> want;
    want.push_back(Text(c.entry == 11 ? Ctx::kRmAllPrograms : Ctx::kRmAllChannels));
    if (c.pseudo.size() == 2) want.push_back(Text(Ctx::kRmFavoriteChannels));
    if (c.listsGenres) want.insert(want.end(), genres.begin(), genres.end());
    EXPECT_EQ(Rows(s), want);
    EXPECT_EQ(std::string(s->GetTitle()->GetText()->Utf8()), Text(c.title));
    EXPECT_EQ(s->GetBehavior()->GetSelection(), 0);
    // The last pseudo row: its value, no genres, the flavour's title.
    s->gone.clear();
    Select(s, static_cast<int32_t>(c.pseudo.size()) - 1);
    ASSERT_EQ(s->gone.size(), 1u);
    EXPECT_EQ(s->gone[0], std::make_pair(c.destination, c.argument));
    EXPECT_EQ(s->GetPseudoGenre(), c.pseudo.back());
    EXPECT_TRUE(Chosen(s).empty());
    EXPECT_EQ(Description(s), Text(c.title));
  }
}

TEST_F(GenreFilterTest, TheArrowsStepWithTheRows) {
  ProbeFilter* s = Open(11);
  ASSERT_TRUE(s);
  EXPECT_EQ(arrowtest::ArrowPitch(s->GetBehavior()), s->GetList()->GetPitch());
  EXPECT_EQ(s->GetList()->GetPitch(), Ctx::kRowPitch);
}

// The ink of one list row by the ramp it went through: ramp 0's entries
// (1 to 4) are the rows' grey (and the selected row's frame), ramp 1's
// (6 to 9) the highlighted row's dark text over the bar.
struct RowInk {
  int32_t rows = 0, highlighted = 0;
};
RowInk InkOfRow(ProbeFilter* s, int32_t row) {
  OsdRegion* osd = s->GetMainRegion()->GetOsdRegion();
  const Rect list = s->GetList()->GetRect();
  const int32_t top = list.top + row * s->GetList()->GetPitch();
  RowInk ink;
  for (int32_t y = top; y < top + s->GetList()->GetPitch(); y++)
    for (int32_t x = list.left; x < list.right; x++) {
      const uint32_t v = osd->GetPixel(x, y);
      if (v >= 1 && v <= 4) ink.rows++;
      if (v >= 6 && v <= 9) ink.highlighted++;
    }
  return ink;
}

TEST_F(GenreFilterTest, TheHighlightedRowIsDrawnDarkOverTheBarAsInTheMenus) {
  ProbeFilter* s = Open(11);
  ASSERT_EQ(s->GetBehavior()->GetSelection(), 0);
  RowInk first = InkOfRow(s, 0), second = InkOfRow(s, 1);
  EXPECT_GT(first.highlighted, 0);
  EXPECT_GT(second.rows, 0);
  EXPECT_EQ(second.highlighted, 0);
  // The highlight follows DOWN, and the row it left is grey again.
  s->GetBehavior()->MoveLine(1);
  ASSERT_EQ(s->GetBehavior()->GetSelection(), 1);
  first = InkOfRow(s, 0);
  second = InkOfRow(s, 1);
  EXPECT_GT(second.highlighted, 0);
  EXPECT_GT(first.rows, 0);
  EXPECT_EQ(first.highlighted, 0);
  // The ramp the highlighted row is drawn through is still the dark one.
  EXPECT_EQ(s->GetMainRegion()->GetOsdRegion()->GetColor(9).value, OsdColor(16, 20, 60, 255).value);
}

TEST_F(GenreFilterTest, SubGenresOpenInPlaceAndLeftReturnsToTheParentRow) {
  ProbeFilter* s = Open(11);
  Select(s, 1);  // Movies
  EXPECT_TRUE(s->gone.empty());
  EXPECT_EQ(s->GetDepth(), 2);
  EXPECT_EQ(Rows(s), (std::vector<std::string>{Text(Ctx::kRmWholeGenre), "Comedy", "Drama"}));
  EXPECT_EQ(s->GetPseudoValues(), (std::vector<int32_t>{-3}));
  EXPECT_EQ(std::string(s->GetTitle()->GetText()->Utf8()), "Movies");
  // The divider between Comedy and Drama marks Comedy.
  EXPECT_TRUE(s->GetList()->HasSeparator(1));
  EXPECT_FALSE(s->GetList()->HasSeparator(2));
  Select(s, 2);  // Drama
  EXPECT_EQ(Rows(s), (std::vector<std::string>{Text(Ctx::kRmWholeGenre), "Legal", "Medical"}));
  s->OnLeftRight(0);
  EXPECT_EQ(s->GetDepth(), 2);
  EXPECT_EQ(Rows(s), (std::vector<std::string>{Text(Ctx::kRmWholeGenre), "Comedy", "Drama"}));
  EXPECT_EQ(s->GetBehavior()->GetSelection(), 2);
  s->OnLeftRight(0);
  EXPECT_EQ(s->GetDepth(), 1);
  EXPECT_EQ(s->GetBehavior()->GetSelection(), 1);
  // LEFT at the top goes back along the navigation.
  s->OnLeftRight(0);
  EXPECT_EQ(manager->GetCurrentContextId(), 9);
  EXPECT_TRUE(s->gone.empty());
}

TEST_F(GenreFilterTest, ALeafIsTheChoiceAndComingBackShowsItsLevel) {
  ProbeFilter* s = Open(11);
  Select(s, 1);  // Movies
  s->OnLeftRight(1);  // RIGHT is SELECT: the whole genre row first
  ASSERT_EQ(s->gone.size(), 1u);
  EXPECT_EQ(s->GetPseudoGenre(), -3);
  EXPECT_EQ(Chosen(s), (std::vector<int32_t>{10}));
  EXPECT_EQ(Description(s), "Movies");

  s->gone.clear();
  Select(s, 1);  // Comedy, a leaf
  ASSERT_EQ(s->gone.size(), 1u);
  EXPECT_EQ(s->gone[0], std::make_pair(10, 0));
  EXPECT_EQ(s->GetPseudoGenre(), 0);
  EXPECT_EQ(Chosen(s), (std::vector<int32_t>{11}));
  EXPECT_EQ(Description(s), "Comedy");
  // Back from the title search: Movies' level, Comedy still selected.
  ContextArgs back;
  back.argument = 0;
  s->Enter(&back, 10, nullptr);
  EXPECT_EQ(s->GetDepth(), 2);
  EXPECT_EQ(Rows(s), (std::vector<std::string>{Text(Ctx::kRmWholeGenre), "Comedy", "Drama"}));
  EXPECT_EQ(s->GetBehavior()->GetSelection(), 1);
  // A second return without a new choice stays on that level.
  s->Enter(&back, 10, nullptr);
  EXPECT_EQ(s->GetDepth(), 2);
}

TEST_F(GenreFilterTest, AGenreThatFiltersOnItsOwnStaysInTheChoice) {
  ProbeFilter* s = Open(11);
  Select(s, 4);  // Series, which filters on its own
  Select(s, 1);  // Sitcom
  EXPECT_EQ(Chosen(s), (std::vector<int32_t>{40, 41}));
}

TEST_F(GenreFilterTest, DividersAndUnknownGenresAddNoRow) {
  ProbeFilter* s = Open(12);
  Select(s, 4);  // Empty: a divider, a nameless genre, an unknown one, a divider
  EXPECT_EQ(Rows(s), (std::vector<std::string>{Text(Ctx::kRmWholeGenre), ""}));
  EXPECT_TRUE(s->GetList()->HasSeparator(0));
  EXPECT_TRUE(s->GetList()->HasSeparator(1));
  EXPECT_EQ(s->GetPseudoRows(), 1);
}

TEST_F(GenreFilterTest, AMenuVisitStartsAfresh) {
  ProbeFilter* s = Open(11);
  Select(s, 1);
  Select(s, 1);
  ProbeFilter* again = Open(13);
  EXPECT_EQ(again, s);
  EXPECT_EQ(s->GetDepth(), 1);
  EXPECT_EQ(s->GetFlavor(), 3);
  EXPECT_EQ(Rows(s).size(), 2u);
}

}  // namespace

namespace {

TEST_F(GenreFilterTest, TheBrowseScreenReadsTheSameChoice) {
  ProbeFilter* s = Open(12);
  BrowseGenreSource* source = s;
  Select(s, 1);  // favourite channels only
  EXPECT_EQ(source->GetGenreSelector(), -2);
  Select(s, 2);  // Movies
  Select(s, 2);  // Drama
  Select(s, 1);  // Legal, a leaf
  EXPECT_EQ(s->gone.back(), std::make_pair(36, 10));
  ZelCoreArray genres(s->Pool(), kOwnerZel);
  genres.Append(guidetest::Genre(20).get());  // appended after what is there
  source->AppendChosenGenres(&genres);
  EXPECT_EQ(Codes(genres), (std::vector<int32_t>{20, 13}));
  genres.Remove(0, genres.Count());
  ref<ZelString> title;
  source->GetFilterTitle(&title);
  EXPECT_EQ(std::string(title->Utf8()), "Legal");
  EXPECT_EQ(source->GetGenreSelector(), 0);
}

}  // namespace

namespace {

// A screen that shows the guide status holds its notice while it is on the
// screen: with no guide data, the notice that they are on their way.
TEST_F(GenreFilterTest, TheGuideStatusNoticeStandsUntilTheScreenExits) {
  Open(12);
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  ASSERT_TRUE(globals);
  ref<ZelString> notice = globals->GetGuideStatusText();
  ASSERT_TRUE(notice);
  EXPECT_NE(std::string(notice->Utf8()), "");
  manager->GotoContext(2, 0, nullptr);
  EXPECT_FALSE(globals->GetGuideStatusText());
}

// The title is drawn in the band's amber on every visit. The guide status
// notice, drawn in the band after the screen's entry, leaves the band on
// its own grey ramp, and a dialog leaves the band's ramp grey: the next
// visit drew the title grey.
TEST_F(GenreFilterTest, TheTitleIsAmberOnEveryVisit) {
  for (int32_t entry : {11, 12}) {
    SCOPED_TRACE(entry);
    ProbeFilter* s = Open(entry);
    ASSERT_NE(s->GetTitle()->GetOsdRegion(), s->GetMainRegion()->GetOsdRegion());
    ASSERT_TRUE(GetVismoraGlobals()->GetGuideStatusText());  // the notice is up
    EXPECT_EQ(s->titleInk, "amber");
    manager->GotoContext(2, 0, nullptr);
    s = Open(entry);
    EXPECT_EQ(s->titleInk, "amber");
    s->GetTitle()->GetOsdRegion()->SetColorRamp(0, OsdColor(175, 175, 175, 255), OsdColor(80, 80, 80, 255));
    manager->GotoContext(2, 0, nullptr);
    s = Open(entry);
    EXPECT_EQ(s->titleInk, "amber");
    manager->GotoContext(2, 0, nullptr);
  }
}

}  // namespace
