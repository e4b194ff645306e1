// The showcase screen over a real database: which items are listed and in
// what rows, the entry rules (central menu, showcases list, promotion,
// others), the events of the usage log, opening each kind of item, the
// neighbour tests and find-actions record the program-actions screen uses,
// and the way back after video.
#include "ui/recordings/showcasecontext.h"

#include <algorithm>

#include "db/core/dbstatus.h"
#include "db/query/dbshowcasehelper.h"
#include "db/schema/dbimage.h"
#include "db/schema/dbprogram.h"
#include "graphics/resourcemanager.h"
#include "ui/framework/textcontrol.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/tests/showcasefixture.h"

namespace {

using showcasetest::ClipItem;
using showcasetest::ItemShape;
using showcasetest::OfferItem;
using showcasetest::PackageItem;
using showcasetest::ProgramItem;
using showcasetest::Landing;
using showcasetest::gRecord;

struct ShowcaseTest : showcasetest::ShowcaseBox {
  // Program, expired program, package (of two programs), offer, a clip
  // list that plays and one that does not.
  Made Mixed(const Look& look = Look()) {
    RecordedClip("/Clips/Auth/trailer");
    inner = Package("Bundle", {ProgramItem("P1", program), ProgramItem("P2", program)});
    offer = Offer();
    return Showcase("Featured",
                    {ProgramItem("Movie", program), ProgramItem("Old", program).Expiring(-1),
                     PackageItem("Bundle", inner.fsid), OfferItem("Offer", offer), ClipItem("Trailer", {"trailer"}),
                     ClipItem("Missing", {"nothing"})},
                    look);
  }
  static uint32_t IconOf(const DbObjId& item) {
    ref<DbShowcaseItemHelper> helper;
    EXPECT_EQ(Job([&] { return DbShowcaseItemHelper::Create(pool, item, &helper); }), 0);
    return helper ? ShowcaseBaseContext::GetItemClipIcon(pool, helper.get()) : 0xffffffffu;
  }
  Made inner;
  uint32_t offer = 0;
};

// Every picture the showcase screens and the promotions draw is one the
// toolkit ships: a missing one draws nothing.
TEST_F(ShowcaseTest, ThePicturesDrawnAreTheToolkits) {
  const RmId ids[] = {ShowcaseBaseContext::kClipIcon,      ShowcaseBaseContext::kClipListIcon,
                      0x2a001c,  // the promotion's hint without PLAY
                      ShowcaseBaseContext::kVideoBusyImage, ShowcaseBaseContext::kVideoBackImage,
                      0xc0029,   0xc002a, 0xc002b};  // the row highlight
  for (RmId id : ids) EXPECT_TRUE(RmGetImage(id)) << std::hex << id;
}

TEST_F(ShowcaseTest, MenuEntryListsAvailableItemsWithIconsAndEvents) {
  Made showcase = Mixed(Look(0, "SRV-1", "Spring"));
  EnterFromMenu(showcase.Ref());
  ASSERT_EQ(Current(), 4);
  ShowcaseContext* view = Showcase();
  EXPECT_EQ(Titles(view), (std::vector<std::string>{"Movie", "Bundle", "Offer", "Trailer"}));
  const DbIdList& shown = view->GetDisplayedItems();
  ASSERT_EQ(shown.Count(), 4);
  EXPECT_EQ(shown.GetAt(0), showcase.items[0]);
  EXPECT_EQ(shown.GetAt(3), showcase.items[4]);
  ASSERT_EQ(view->GetClipIconList()->GetItemCount(), 4);
  // Clip icons by kind: only the clip list has clips here.
  EXPECT_EQ(IconOf(showcase.items[4]), ShowcaseBaseContext::kClipListIcon);
  EXPECT_EQ(IconOf(showcase.items[0]), 0u);
  EXPECT_EQ(IconOf(showcase.items[2]), 0u) << "the package holds no clip";
  EXPECT_EQ(view->GetReturnContext(), 2);
  EXPECT_EQ(view->GetInfoRows(), 0);
  EXPECT_EQ(view->GetVisibleRows(), 6);
  EXPECT_FALSE(view->FDetailsAttached());
  EXPECT_EQ(std::string(GetShowcaseOriginTag(pool)->Utf8()), "SH");
  EXPECT_EQ(std::string(GetShowcaseOriginName(pool)->Utf8()), "Spring");

  std::vector<EvtEvent> shows = Events(5);
  ASSERT_EQ(shows.size(), 1u);
  EXPECT_EQ(shows[0].Byte(4), 1);
  EXPECT_EQ(ServerIdOf(shows[0]), "SRV-1");
  // Item events: the two entries with a clip list, by their place in Item
  // (the one that does not play is not listed, so not posted).
  std::vector<EvtEvent> items = Events(18);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Word(1), showcase.fsid);
  EXPECT_EQ(items[0].Word(2), 4u);
  EXPECT_EQ(items[0].Byte(12), 0);

  contexts->GotoContext(7, 0, nullptr);
  shows = Events(5);
  ASSERT_EQ(shows.size(), 2u);
  EXPECT_EQ(shows[1].Byte(4), 0);
}

TEST_F(ShowcaseTest, ServerIdIsCutAndDefaultsToZero) {
  Made longId = Showcase("A", {ProgramItem("Movie", program)}, Look(0, "ABCDEFGHIJKLMNOPQRST"));
  EnterFromMenu(longId.Ref());
  Made none = Showcase("B", {ProgramItem("Movie", program)});
  contexts->GotoContext(kProbeContext, 0, nullptr);
  EnterFromMenu(none.Ref());
  std::vector<EvtEvent> shows = Events(5);
  ASSERT_EQ(shows.size(), 3u);
  EXPECT_EQ(ServerIdOf(shows[0]), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(shows[0].Byte(20), 0);
  EXPECT_EQ(ServerIdOf(shows[2]), "0");
}

TEST_F(ShowcaseTest, InfoBalloonGivesThreeInfoRowsAndTheCountText) {
  Made showcase = Mixed(Look(1));
  EnterFromMenu(showcase.Ref());
  ShowcaseContext* view = Showcase();
  EXPECT_EQ(view->GetInfoRows(), 3);
  EXPECT_EQ(view->GetVisibleRows(), 3);
  EXPECT_TRUE(view->FDetailsAttached());
  // The package row counts its two available items.
  Key(kKeyDown);
  EXPECT_EQ(view->GetHighlightedItem(), showcase.items[2]);
  EXPECT_EQ(view->GetLinkedItemCount(), 2);
  view->ShowSelectedDetails();
  ASSERT_NE(view->GetCountText()->GetText(), nullptr);
  EXPECT_EQ(std::string(view->GetCountText()->GetText()->Utf8()), "2 items");
  ASSERT_NE(view->GetItemTitleText()->GetText(), nullptr);
  EXPECT_EQ(std::string(view->GetItemTitleText()->GetText()->Utf8()), "Bundle");
  Key(kKeyUp);
  view->ShowSelectedDetails();
  EXPECT_EQ(view->GetCountText()->GetText(), nullptr);
}

TEST_F(ShowcaseTest, AllExpiredShowsTheEmptyRowOrTheNoShowcaseText) {
  Made expired = Showcase("Gone", {ProgramItem("Old", program).Expiring(-1), ProgramItem("Older", program).Expiring(-3)});
  // From the showcases list: one row saying there is nothing.
  contexts->GotoContext(3, 0, nullptr);
  LandingOf(3)->chosen = expired.Ref();
  contexts->GotoContext(4, 0, nullptr);
  ShowcaseContext* view = Showcase();
  EXPECT_EQ(Titles(view), std::vector<std::string>{Res(ShowcaseBaseContext::kEmptyText)});
  EXPECT_EQ(view->GetReturnContext(), 3);
  EXPECT_EQ(view->GetShowcase(), expired.Ref());
  Key(kKeySelect);
  EXPECT_EQ(gRecord.bonks, 1);
  EXPECT_EQ(Current(), 4);
  // From the central menu: the showcase is dropped for the text.
  contexts->GotoContext(kProbeContext, 0, nullptr);
  EnterFromMenu(expired.Ref());
  EXPECT_TRUE(Titles(view).empty());
  EXPECT_EQ(view->GetShowcase(), DbNullObjId);
  ASSERT_NE(view->GetTitleText()->GetText(), nullptr);
  EXPECT_EQ(std::string(view->GetTitleText()->GetText()->Utf8()), Res(kNoShowcaseTextId));
  // No showcase is shown, so leaving posts no showcase event.
  const size_t before = Events(5).size();
  contexts->GotoContext(7, 0, nullptr);
  EXPECT_EQ(Events(5).size(), before);
}

TEST_F(ShowcaseTest, EachKindOpensItsScreen) {
  Made showcase = Mixed();
  EnterFromMenu(showcase.Ref());
  // Program: the program-actions screen, which then asks for the record.
  Key(kKeySelect);
  ASSERT_EQ(Current(), 40);
  ref<ZelString> title;
  ASSERT_EQ(Showcase()->GetActionsTitle(&title), 0);
  EXPECT_EQ(std::string(title->Utf8()), "Featured");
  // Coming back keeps the showcase and the row.
  contexts->GotoContext(4, 0, nullptr);
  ASSERT_EQ(Current(), 4);
  EXPECT_EQ(Showcase()->GetSelection(), 0);
  // Package: the package screen on the item's package.
  Key(kKeyDown);
  Key(kKeyRight);
  ASSERT_EQ(Current(), 5);
  EXPECT_EQ(PackageScreen()->GetState()->pPackageM->GetObjectRef(), inner.Ref());
  contexts->GotoContext(4, 0, nullptr);
  // Offer: the form; nothing chosen shows this screen again.
  Key(kKeyDown);
  EXPECT_EQ(Showcase()->GetSelection(), 2);
  Key(kKeySelect);
  ASSERT_EQ(gRecord.offers.size(), 1u);
  EXPECT_EQ(gRecord.offers[0], (DbObjId{offer, -1}));
  EXPECT_EQ(Current(), 4);
  EXPECT_EQ(Showcase()->GetSelection(), 2);
  // Clip list: the clips screen with the item's list; RECORD acts as SELECT.
  Key(kKeyDown);
  Key(kKeyRecord);
  ASSERT_EQ(Current(), 113);
  ASSERT_TRUE(LandingOf(113)->given);
  EXPECT_NE(dynamic_cast<DbClipPlayList*>(LandingOf(113)->given.get()), nullptr);
  EXPECT_NE(std::find(gRecord.sounds.begin(), gRecord.sounds.end(), 7), gRecord.sounds.end());
}

TEST_F(ShowcaseTest, PlayNeedsAPlayableClipList) {
  Made showcase = Mixed();
  EnterFromMenu(showcase.Ref());
  Key(kKeyPlay);  // a program: refused
  EXPECT_EQ(gRecord.bonks, 1);
  EXPECT_EQ(Current(), 4);
  for (int32_t i = 0; i < 3; i++) Key(kKeyDown);
  Key(kKeyPlay);
  EXPECT_EQ(Current(), 113);
}

TEST_F(ShowcaseTest, NeighboursAreProgramItemsOnly) {
  Made showcase = Showcase("Row", {ProgramItem("A", program), ProgramItem("B", program),
                                   PackageItem("Pack", Package("In", {ProgramItem("X", program)}).fsid),
                                   ProgramItem("C", program)});
  EnterFromMenu(showcase.Ref());
  ShowcaseContext* view = Showcase();
  int32_t has = -1;
  ASSERT_EQ(view->HasNeighbor(0, &has), 0);
  EXPECT_EQ(has, 0) << "row 0 has nothing above";
  ASSERT_EQ(view->HasNeighbor(1, &has), 0);
  EXPECT_EQ(has, 1);
  EXPECT_EQ(view->MoveToNeighbor(1, nullptr), 1);
  EXPECT_EQ(view->GetHighlightedItem(), showcase.items[1]);
  ASSERT_EQ(view->HasNeighbor(1, &has), 0);
  EXPECT_EQ(has, 0) << "the package row stops the program-actions screen";
  EXPECT_EQ(view->MoveToNeighbor(1, nullptr), 0);
  EXPECT_EQ(view->GetSelection(), 1);
}

TEST_F(ShowcaseTest, FindActionsInfoOfTheHighlightedProgram) {
  RecordedClip("/Clips/Auth/promo");
  const uint32_t banner = Picture();
  Made showcase = Showcase("Info",
                           {ProgramItem("A", program).WithClips({"promo"}).On("NBC"), ProgramItem("B", program),
                            ClipItem("Clips", {"promo"})},
                           Look(0, nullptr, nullptr, banner));
  EnterFromMenu(showcase.Ref());
  ShowcaseContext* view = Showcase();
  ref<ZelCore> out;
  ASSERT_EQ(view->GetFindActionsInfo(&out), 0);
  auto* info = dynamic_cast<FindActionsInfo*>(out.get());
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(info->pProgramM);
  EXPECT_EQ(info->pProgramM->GetObjectRef(), program);
  EXPECT_EQ(info->fNeighborUpM, 0);
  EXPECT_EQ(info->fNeighborDownM, 1);
  ASSERT_TRUE(info->pBannerImageM);
  EXPECT_EQ(static_cast<DbImage*>(info->pBannerImageM.get())->GetObjectRef(), (DbObjId{banner, -1}));
  EXPECT_EQ(IconOf(showcase.items[0]), ShowcaseBaseContext::kClipIcon);
  // The program item's own clip list plays, so it rides along.
  EXPECT_NE(dynamic_cast<DbClipPlayList*>(info->pClipListM.get()), nullptr);
  // Another kind has no program to act on.
  Key(kKeyDown);
  Key(kKeyDown);
  EXPECT_EQ(view->GetFindActionsInfo(&out), 0x30020);
}

TEST_F(ShowcaseTest, NoHighlightedItemIsNotFound) {
  Made empty = Showcase("Empty", {});
  contexts->GotoContext(3, 0, nullptr);
  LandingOf(3)->chosen = empty.Ref();
  contexts->GotoContext(4, 0, nullptr);
  ref<ZelCore> out;
  EXPECT_EQ(Showcase()->GetFindActionsInfo(&out), errDbNotFound);
}

TEST_F(ShowcaseTest, PromotionOfOneItemOpensItAndReturnsAfterVideo) {
  Made showcase = Showcase("Promo", {ProgramItem("A", program), ProgramItem("B", program)});
  EnterByPromo(121, 4, 19, showcase.items[1]);
  ASSERT_EQ(Current(), 40) << "the item opens at once";
  ShowcaseContext* view = Showcase();
  EXPECT_TRUE(view->FOpenItemFlag());
  EXPECT_TRUE(view->FBackFromVideo());
  EXPECT_EQ(view->GetShowcase(), showcase.Ref());
  int32_t has = -1;
  ASSERT_EQ(view->HasNeighbor(1, &has), 0);
  EXPECT_EQ(has, 0) << "a single promoted item has no neighbours";
  for (const EvtEvent& e : Events(5)) EXPECT_EQ(e.Byte(4), 0) << "the list was never shown";
  // Back from the program actions: straight to the recording, with the
  // transition picture, sound 21 and argument 14.
  contexts->GotoContext(4, 0, nullptr);
  EXPECT_EQ(Current(), 121);
  EXPECT_EQ(LandingOf(121)->argument, ShowcaseBaseContext::kBackFromVideoArgument);
  EXPECT_NE(std::find(gRecord.sounds.begin(), gRecord.sounds.end(), 21), gRecord.sounds.end());
  EXPECT_EQ(gRecord.pauses, std::vector<int32_t>{90});
}

TEST_F(ShowcaseTest, PromotedItemOfNoKindIsLoggedAndRefused) {
  Made showcase = Showcase("Odd", {ItemShape{}});
  Logged();
  EnterByPromo(6, 4, 19, showcase.items[0]);
  EXPECT_EQ(gRecord.bonks, 1);
  EXPECT_TRUE(LoggedText("WARNING: ShowcaseContext::OnSelect: invalid type 0 for ShowcaseItem!"));
}

TEST_F(ShowcaseTest, PromotionOfAShowcaseShowsTheListAndLeftGoesBack) {
  Made showcase = Showcase("Promo", {ProgramItem("A", program)});
  EnterByPromo(6, 4, 18, showcase.Ref());
  ASSERT_EQ(Current(), 4);
  EXPECT_EQ(Showcase()->GetReturnContext(), 6);
  EXPECT_EQ(Titles(Showcase()), std::vector<std::string>{"A"});
  Key(kKeyLeft);
  EXPECT_EQ(Current(), 6);
  EXPECT_EQ(LandingOf(6)->argument, 14);
  // From the showcases list LEFT goes back without the video transition.
  gRecord = {};
  contexts->GotoContext(3, 0, nullptr);
  LandingOf(3)->chosen = showcase.Ref();
  contexts->GotoContext(4, 0, nullptr);
  Key(kKeyLeft);
  EXPECT_EQ(Current(), 3);
  EXPECT_EQ(LandingOf(3)->argument, 0);
  EXPECT_TRUE(gRecord.pauses.empty());
}

TEST_F(ShowcaseTest, OtherEntriesEndOnTheCentralMenu) {
  Made showcase = Showcase("S", {ProgramItem("A", program)});
  // A first visit from elsewhere: nothing to return to.
  contexts->GotoContext(7, 0, nullptr);
  contexts->GotoContext(4, 0, nullptr);
  EXPECT_EQ(Current(), 2);
  // After a visit, a screen this one did not open also ends there.
  EnterFromMenu(showcase.Ref());
  contexts->GotoContext(7, 0, nullptr);
  contexts->GotoContext(4, 0, nullptr);
  EXPECT_EQ(Current(), 2);
}

TEST_F(ShowcaseTest, StateDumpNamesTheMembers) {
  Made showcase = Showcase("S", {ProgramItem("A", program)});
  EnterFromMenu(showcase.Ref());
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  {
    ZelDumper dumper(f);
    Showcase()->DumpState(&dumper);
  }
  fclose(f);
  std::string dump(text, size);
  free(text);
  for (const char* name : {"nLastShowcaselistRefreshCountM", "nLastInterstialM", "idReturnContextM", "idShowcaseM",
                           "idShowcaseItemM", "vDisplayedItemM", "pTitleTextCtrlM", "pExplicitListM", "pListCtrlM"})
    EXPECT_NE(dump.find(name), std::string::npos) << name;
}

}  // namespace
