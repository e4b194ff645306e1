// The showcases list over the real context manager and database: which
// showcases the grid keeps and in which order the tests leave them out, the
// show-all sequence, the grid's moves and their sounds, SELECT into the
// showcase screen and the highlight kept on the way back, and the panel's
// two layouts.
#include "ui/guide/networkshowcasescontext.h"

#include <string>
#include <vector>

#include "db/schema/dbimage.h"
#include "ui/framework/gridcontrol.h"
#include "ui/framework/textcontrol.h"
#include "ui/recordings/tests/showcasefixture.h"

namespace {

using N = NetworkShowcasesContext;
using showcasetest::gRecord;
using showcasetest::ProgramItem;
using showcasetest::ShowcaseBox;

// Nanoseconds that ProbeList::Now adds to the real clock. It outlives a single test, so SetUp puts
// it back to 0.
int64_t gLaterNs = 0;

// The real screen with its sounds and refusals recorded in gRecord and its clock shifted by
// gLaterNs. Pauses and slides do nothing, so a key's result can be checked as soon as the call
// returns.
class ProbeList : public NetworkShowcasesContext {
 public:
  explicit ProbeList(const ContextRow* row) : NetworkShowcasesContext(row) {}

 protected:
  void PlayBonk() override { gRecord.bonks++; }
  void PlaySound(int32_t effect) override { gRecord.sounds.push_back(effect); }
  ZelTime Now() override {
    ZelTime now;
    now.Now();
    return ZelTime(now.Value() + gLaterNs);
  }
  void PauseTicks(int32_t) override {}
  void Slide(int32_t, int32_t) override {}
};

// Visit can cast the current context to ProbeList only because SetUp puts this factory into the
// context's status.
ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeList(row);
  return 0;
}

struct ListTest : ShowcaseBox {
  void SetUp() override {
    ShowcaseBox::SetUp();
    // The old pointer is dropped before the cache manager is destroyed. Create then fills it
    // again, with a mask that includes the showcase list.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool,
                           kDbCacheEpisodiaList | kDbCacheRecordingList | kDbCachePendingList | kDbCacheChannelList |
                               kDbCacheShowcaseList,
                           0, 0, &manager);
    gLaterNs = 0;
    // This must come before the first visit, or the manager would build the plain screen and Visit
    // would return null.
    contexts->FindContextStatus(N::kContextId)->rowM.factory = MakeProbe;
    picture = Picture();
  }
  void TearDown() override {
    GetVismoraGlobals()->SetBackdoorsEnabled(0);
    ShowcaseBox::TearDown();
  }
  // The defaults describe a showcase that the grid keeps, so a test changes just what it is about.
  // A negative expiresIn makes one that has already expired, and a null title or description is
  // not written.
  struct ShowcaseShape {
    const char* name = "Show";
    int32_t expiresIn = 86400;  // seconds from now
    int32_t featured = 0, hidden = 0, icon = 1, items = 1, mugshot = 0;
    const char* title = "Title";
    const char* description = "Words";
  };
  // A showcase (the database lists it under "/Showcase").
  Made Listed(const ShowcaseShape& shape) {
    std::vector<showcasetest::ItemShape> items;
    for (int32_t i = 0; i < shape.items; i++) items.push_back(ProgramItem("item", program));
    Made made = Showcase(shape.name, items);
    // The showcase already exists here; a second transaction opens it by its fsid and adds the
    // attributes. Flags and links whose field is 0 stay unset instead of being stored as 0.
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                if (ZelStatus s = DbDatabase::OpenPrimaryObject(pool, made.fsid, &o)) return s;
                ZelTime at;
                at.Now();
                int32_t day = 0, seconds = 0;
                // The expiry is stored as a day and the seconds within it. The multiplication is
                // done in 64 bits because a day in nanoseconds, 86400 times a billion, does not
                // fit in 32.
                ZelTime(at.Value() + int64_t{shape.expiresIn} * ZelTime::kNsPerSec).ToDaySeconds(&day, &seconds);
                o->SetInt(DbShowcaseBaseData::kAttrExpirationDate, day);
                o->SetInt(DbShowcaseBaseData::kAttrExpirationTime, seconds);
                if (shape.featured) o->SetInt(DbShowcaseBaseData::kAttrVantorel, 1);
                if (shape.hidden) o->SetInt(DbShowcaseBaseData::kAttrHidden, 1);
                if (shape.icon) Link(o.get(), DbShowcaseBaseData::kAttrIcon, picture);
                if (shape.mugshot) Link(o.get(), DbShowcaseBaseData::kAttrMugshot, picture);
                if (shape.title) o->SetStringUtf8(DbShowcaseBaseData::kAttrTitle, shape.title);
                if (shape.description) o->SetStringUtf8(DbShowcaseBaseData::kAttrDescription, shape.description);
                return kZelOk;
              }),
              0);
    return made;
  }
  Made Listed(const char* name) {
    ShowcaseShape shape;
    shape.name = name;
    return Listed(shape);
  }
  // Passes through another context first, so that the list is entered anew and not returned to
  // from a showcase. The result is null when the current screen is not a ProbeList; the manager
  // keeps the object.
  ProbeList* Visit(int32_t from = kProbeContext) {
    contexts->GotoContext(from, 0, nullptr);
    contexts->GotoContext(N::kContextId, 0, nullptr);
    return dynamic_cast<ProbeList*>(contexts->GetCurrentContext());
  }
  // File ids in display order, comparable with the fsid of what Listed returns.
  static std::vector<uint32_t> Grid(ProbeList* s) {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < s->GetDisplayed().Count(); i++) out.push_back(s->GetDisplayed().GetAt(i).idFile);
    return out;
  }
  // Toggles show-all: a second call brings the filtered grid back. Backdoors are enabled for the
  // duration of the call only.
  void ShowAll(ProbeList* s) {
    GetVismoraGlobals()->SetBackdoorsEnabled(1);
    s->OnBackDoor(0);
    GetVismoraGlobals()->SetBackdoorsEnabled(0);
  }
  uint32_t picture = 0;
};

// SetUp swaps the factory in the manager's status, yet the table row looked up here must still
// name the real one.
TEST_F(ListTest, RowThreeIsTheShowcasesListWhereItIsLinked) {
  EXPECT_EQ(FindContextRow(N::kContextId)->factory, MakeNetworkShowcasesContext);
}

TEST_F(ListTest, WithoutShowcasesOnlyTheNoticeShowsAndSelectIsRefused) {
  ProbeList* s = Visit();
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->FHasShowcases());
  s->OnSelect();
  EXPECT_EQ(gRecord.bonks, 1);
  EXPECT_EQ(Current(), N::kContextId);
  s->OnLeftRight(0);
  EXPECT_EQ(Current(), kContextMainMenu);
  EXPECT_EQ(gRecord.sounds, std::vector<int32_t>{10});
}

TEST_F(ListTest, TheGridLeavesOutWhatIsNotOfferedAndShowAllKeepsAllButTheFeatured) {
  Made kept = Listed("Kept");
  ShowcaseShape s1;
  s1.expiresIn = -60;
  Made expired = Listed(s1);
  ShowcaseShape s2;
  s2.featured = 1;
  Made featured = Listed(s2);
  ShowcaseShape s3;
  // This one and iconOnly below share the same name and differ only in the icon, which is what
  // keeps iconOnly in the grid.
  s3.name = "";
  s3.icon = 0;
  Made nameless = Listed(s3);
  ShowcaseShape s4;
  s4.hidden = 1;
  Made hidden = Listed(s4);
  ShowcaseShape s5;
  s5.items = 0;
  Made empty = Listed(s5);
  ShowcaseShape s6;
  s6.name = "";
  Made iconOnly = Listed(s6);
  ProbeList* s = Visit();
  EXPECT_EQ(Grid(s), (std::vector<uint32_t>{kept.fsid, iconOnly.fsid}));
  ShowAll(s);
  ASSERT_EQ(Current(), N::kContextId);
  EXPECT_TRUE(s->FShowAll());
  // Six of the seven, in the order they were made; the featured one stays out even now.
  EXPECT_EQ(Grid(s), (std::vector<uint32_t>{kept.fsid, expired.fsid, nameless.fsid, hidden.fsid, empty.fsid,
                                            iconOnly.fsid}));
  EXPECT_EQ(gRecord.sounds, (std::vector<int32_t>{5, 5, 5}));
  ShowAll(s);
  EXPECT_EQ(Grid(s).size(), 2u);
  (void)featured;
}

TEST_F(ListTest, AShowcaseExpiringLaterLeavesAtTheNextVisitAfterItsTime) {
  ShowcaseShape soon;
  soon.expiresIn = 3600;
  Made made = Listed(soon);
  ProbeList* s = Visit();
  EXPECT_EQ(Grid(s), std::vector<uint32_t>{made.fsid});
  // One second past the 3600 the showcase was given. The grid is read again only after a new
  // visit.
  gLaterNs = int64_t{3601} * ZelTime::kNsPerSec;
  s = Visit();
  EXPECT_TRUE(Grid(s).empty());
  EXPECT_FALSE(s->FHasShowcases());
}

TEST_F(ListTest, ThirteenShowcasesFillFourRowsAndTheKeysMoveWithinThem) {
  // Four cells to a row: 13 showcases make three full rows and a fourth holding only cell 12.
  // Three moves down go 0, 4, 8, 12.
  for (int32_t i = 0; i < 13; i++) Listed(("S" + std::to_string(i)).c_str());
  ProbeList* s = Visit();
  ASSERT_EQ(s->GetGrid()->GetCount(), 13);
  EXPECT_EQ(s->GetGrid()->GetRows(), 4);
  for (int32_t i = 0; i < 3; i++) s->OnUpDown(1);
  EXPECT_EQ(s->GetGrid()->GetSelection(), 12);
  EXPECT_EQ(s->GetGrid()->GetTopRow(), 1);
  // Down at the last row and RIGHT past the last cell are refused.
  s->OnUpDown(1);
  s->OnLeftRight(1);
  EXPECT_EQ(gRecord.bonks, 2);
  s->OnUpDown(0);
  EXPECT_EQ(s->GetGrid()->GetSelection(), 8);
  // From 8 to 11, the last cell of row 2. One more RIGHT is refused and does not run on to cell
  // 12.
  for (int32_t i = 0; i < 3; i++) s->OnLeftRight(1);
  EXPECT_EQ(s->GetGrid()->GetSelection(), 11);
  s->OnLeftRight(1);  // the row's end
  EXPECT_EQ(gRecord.bonks, 3);
  s->OnLeftRight(0);
  EXPECT_EQ(s->GetGrid()->GetSelection(), 10);
  // Eight moves succeeded, four vertical and four sideways, but just four sounds are expected; the
  // three refusals added only bonks.
  EXPECT_EQ(gRecord.sounds, (std::vector<int32_t>{2, 2, 2, 2}));
  s->OnThumbs(1);
  s->OnPlay();
  EXPECT_EQ(gRecord.bonks, 5);
  // From the first column LEFT goes back to the main menu.
  s->GetGrid()->SetSelection(4);
  s->OnLeftRight(0);
  EXPECT_EQ(Current(), kContextMainMenu);
  EXPECT_EQ(gRecord.sounds.back(), 10);
}

TEST_F(ListTest, SelectOpensTheHighlightedShowcaseAndTheWayBackKeepsIt) {
  Listed("First");
  Made second = Listed("Second");
  ProbeList* s = Visit();
  s->OnLeftRight(1);
  s->OnSelect();
  ASSERT_EQ(Current(), 4);
  // The list's object is still read while the showcase screen is current.
  EXPECT_EQ(s->GetCurrentShowcase(), second.Ref());
  EXPECT_EQ(Titles(Showcase()), std::vector<std::string>{"item"});
  // Goes straight back without Visit, whose detour through another context would reset the
  // highlight to cell 0.
  contexts->GotoContext(N::kContextId, 0, nullptr);
  EXPECT_EQ(s->GetGrid()->GetSelection(), 1);
  // Any other way in starts on the first cell.
  s = Visit();
  EXPECT_EQ(s->GetGrid()->GetSelection(), 0);
}

TEST_F(ListTest, ThePanelMakesRoomForAPortrait) {
  ShowcaseShape with;
  with.mugshot = 1;
  Listed(with);
  Listed("Plain");
  ProbeList* s = Visit();
  // With a portrait both texts start 115 pixels further right than without, 223 against 108 and
  // 241 against 126. The description stays 18 to the right of the name either way.
  EXPECT_EQ(s->GetNameText()->GetRect().left, 223);
  EXPECT_EQ(s->GetDescriptionText()->GetRect().left, 241);
  // The panel shows the title attribute, not the showcase's name, which is "Show" here.
  EXPECT_STREQ(s->GetNameText()->GetText()->Utf8(), "Title");
  s->OnLeftRight(1);
  EXPECT_EQ(s->GetNameText()->GetRect().left, 108);
  EXPECT_EQ(s->GetDescriptionText()->GetRect().left, 126);
}

TEST_F(ListTest, ItemInfoReadsTheItemAndRefusesTheNullReference) {
  Made made = Listed("Info");
  ProbeList* s = Visit();
  ref<ZelString> title, description;
  ref<DbImage> image;
  // The null reference gives an error status. A real item without a description or image succeeds
  // below and leaves those two null.
  EXPECT_EQ(s->GetItemInfo(DbNullObjId, &title, &description, &image), 0x30020);
  ASSERT_EQ(s->GetItemInfo(made.items[0], &title, &description, &image), 0);
  ASSERT_TRUE(title);
  EXPECT_STREQ(title->Utf8(), "item");
  EXPECT_FALSE(description);
  EXPECT_FALSE(image);
}

}  // namespace
