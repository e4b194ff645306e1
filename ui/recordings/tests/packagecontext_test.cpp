// The package screen over a real database: the package a showcase item or a
// promotion names, the package's events, nested packages and the stack that
// brings the viewer back to the same rows, the row kept after the
// program-actions screen, the info rows a package asks for, and the hidden
// empty clip list.
#include "ui/recordings/packagecontext.h"

#include <algorithm>

#include "db/schema/dbclipplaylist.h"
#include "ui/recordings/tests/showcasefixture.h"

namespace {

using showcasetest::ClipItem;
using showcasetest::gRecord;
using showcasetest::Landing;
using showcasetest::OfferItem;
using showcasetest::PackageItem;
using showcasetest::ProgramItem;

// In these tests context 4 is the showcase screen, 5 the package screen and 40 the program-actions
// screen.
struct PackageTest : showcasetest::ShowcaseBox {
  // The showcase screen on one entry that links to package, then SELECT.
  void OpenFromShowcase(uint32_t package) {
    showcase = Showcase("Front", {PackageItem("Into", package)});
    EnterFromMenu(showcase.Ref());
    // A failed ASSERT in a helper returns from the helper only; the calling test goes on, so its
    // own checks may fail after this one.
    ASSERT_EQ(Current(), 4);
    Key(kKeySelect);
    ASSERT_EQ(Current(), 5);
  }
  // With no state or no package loaded this gives the null id, so a comparison fails cleanly
  // instead of following a null pointer.
  DbObjId Shown() {
    PackageState* state = PackageScreen()->GetState();
    return state && state->pPackageM ? state->pPackageM->GetObjectRef() : DbNullObjId;
  }
  Made showcase;
};

TEST_F(PackageTest, ShowcaseItemOpensItsPackageWithEvents) {
  RecordedClip("/Clips/Auth/bonus");
  // The third item has already expired, so two of the three items are listed, and the image list
  // has two rows to match.
  Made package = Package("Box", {ProgramItem("One", program), ClipItem("Bonus", {"bonus"}),
                                 ProgramItem("Gone", program).Expiring(-1)},
                         Look(0, "PK-7"));
  OpenFromShowcase(package.fsid);
  PackageContext* view = PackageScreen();
  EXPECT_EQ(Shown(), package.Ref());
  EXPECT_EQ(view->GetReturnContext(), 4);
  EXPECT_EQ(Titles(view), (std::vector<std::string>{"One", "Bonus"}));
  EXPECT_EQ(view->GetExplicitList()->GetItemCount(), 2) << "one empty image row per item";
  ref<ZelString> title;
  ASSERT_EQ(view->GetActionsTitle(&title), 0);
  EXPECT_EQ(std::string(title->Utf8()), "Box");

  // Events gives back everything posted so far and does not use it up: after LEFT the same call
  // returns two events, the entry's 1 followed by the exit's 0.
  std::vector<EvtEvent> shows = Events(6);
  ASSERT_EQ(shows.size(), 1u);
  EXPECT_EQ(shows[0].Byte(4), 1);
  EXPECT_EQ(ServerIdOf(shows[0]), "PK-7");
  std::vector<EvtEvent> items = Events(18);
  // One event stands for the package as a whole, although two items are listed.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Word(1), package.fsid);
  EXPECT_EQ(items[0].Word(2), 1u);
  EXPECT_EQ(items[0].Byte(12), 1);
  // LEFT leaves the outermost package for the showcase; leaving posts 0.
  Key(kKeyLeft);
  EXPECT_EQ(Current(), 4);
  shows = Events(6);
  ASSERT_EQ(shows.size(), 2u);
  EXPECT_EQ(shows[1].Byte(4), 0);
}

// An entry with both a package and a program: a showcase opens the program,
// a package opens the package.
TEST_F(PackageTest, PackageLinkWinsInsideAPackageOnly) {
  // The inner package is made first because the outer one needs its fsid for the link.
  Made inner = Package("Inner", {ProgramItem("X", program)});
  Made outer = Package("Outer", {ProgramItem("Both", program).WithPackage(inner.fsid)});
  Made front = Showcase("Front", {ProgramItem("Both", program).WithPackage(inner.fsid), PackageItem("Outer", outer.fsid)});
  EnterFromMenu(front.Ref());
  Key(kKeySelect);
  EXPECT_EQ(Current(), 40);
  // Goes back to the showcase directly; its first row is still highlighted, so one DOWN reaches
  // the entry for the outer package.
  contexts->GotoContext(4, 0, nullptr);
  Key(kKeyDown);
  Key(kKeySelect);
  ASSERT_EQ(Current(), 5);
  EXPECT_EQ(Shown(), outer.Ref());
  // The same kind of entry that opened the program from the showcase now opens the inner package.
  // The context stays 5, as the screen swaps packages in place and puts the outer one on its
  // stack.
  Key(kKeySelect);
  EXPECT_EQ(Current(), 5);
  EXPECT_EQ(Shown(), inner.Ref());
  EXPECT_EQ(PackageScreen()->GetStackDepth(), 1);
}

TEST_F(PackageTest, NestedPackagesComeBackOneLevelAtATimeToTheirRows) {
  Made inner = Package("Inner", {ProgramItem("I1", program)});
  Made middle = Package("Middle", {ProgramItem("M1", program), ProgramItem("M2", program),
                                   PackageItem("ToInner", inner.fsid)});
  Made outer = Package("Outer", {ProgramItem("O1", program), PackageItem("ToMiddle", middle.fsid)});
  OpenFromShowcase(outer.fsid);
  PackageContext* view = PackageScreen();
  Key(kKeyDown);
  Key(kKeySelect);
  ASSERT_EQ(Shown(), middle.Ref());
  EXPECT_EQ(view->GetSelection(), 0) << "an inner package starts at its top";
  Key(kKeyDown);
  Key(kKeyDown);
  Key(kKeySelect);
  ASSERT_EQ(Shown(), inner.Ref());
  // The stack holds the packages to go back to, outer and middle, and not the one on show.
  EXPECT_EQ(view->GetStackDepth(), 2);
  EXPECT_EQ(Titles(view), std::vector<std::string>{"I1"});

  Key(kKeyLeft);
  EXPECT_EQ(Current(), 5);
  EXPECT_EQ(Shown(), middle.Ref());
  EXPECT_EQ(view->GetSelection(), 2);
  // The item id comes back along with the row number, so the state again names the entry that led
  // to the inner package.
  EXPECT_EQ(view->GetState()->idPackageItemM, middle.items[2]);
  EXPECT_FALSE(view->GetState()->fNestedM);
  Key(kKeyLeft);
  EXPECT_EQ(Shown(), outer.Ref());
  EXPECT_EQ(view->GetSelection(), 1);
  EXPECT_EQ(view->GetStackDepth(), 0);
  // With the stack empty, LEFT leaves the screen instead of going back a level.
  Key(kKeyLeft);
  EXPECT_EQ(Current(), 4);
  // Every entry that showed a package posted 1 and every exit 0.
  std::vector<EvtEvent> shows = Events(6);
  // Five packages were shown in turn, outer, middle, inner, middle and outer, and each show posts
  // an entry and an exit, which makes ten events in strict alternation.
  ASSERT_EQ(shows.size(), 10u);
  for (size_t i = 0; i < shows.size(); i++) EXPECT_EQ(shows[i].Byte(4), i % 2 == 0 ? 1 : 0) << i;
}

TEST_F(PackageTest, ReturnFromProgramActionsKeepsTheRowOrTheOneSteppedTo) {
  std::vector<showcasetest::ItemShape> shapes;
  const char* names[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
  for (const char* n : names) shapes.push_back(ProgramItem(n, program));
  Made package = Package("Long", shapes);
  OpenFromShowcase(package.fsid);
  PackageContext* view = PackageScreen();
  for (int32_t i = 0; i < 6; i++) Key(kKeyDown);
  const int32_t top = view->GetTopRow();
  ASSERT_EQ(view->GetSelection(), 6);
  // The list must have scrolled, or a return that reset the top row to 0 would pass unnoticed.
  ASSERT_GT(top, 0);
  Key(kKeySelect);
  ASSERT_EQ(Current(), 40);
  EXPECT_EQ(view->GetState()->nRowOffsetM, -1);
  contexts->GotoContext(5, 0, nullptr);
  EXPECT_EQ(view->GetSelection(), 6);
  EXPECT_EQ(view->GetTopRow(), top);
  // The program-actions screen stepped one row on.
  Key(kKeySelect);
  // The step is made while the package screen is not the current one; it changes the remembered
  // row from 6 to 7, and the next entry shows that row.
  EXPECT_EQ(view->MoveToNeighbor(1, nullptr), 1);
  contexts->GotoContext(5, 0, nullptr);
  EXPECT_EQ(view->GetSelection(), 7);
  EXPECT_EQ(view->GetState()->idPackageItemM, package.items[7]);
}

TEST_F(PackageTest, PromotedPackageItemOpensAtOnceAndLeftLeaves) {
  const uint32_t offer = Offer();
  Made package = Package("Deal", {ProgramItem("A", program), OfferItem("Ask", offer)});
  // The arguments are the context to go back to, the package screen, the sound expected among
  // those played, and the object promoted. Here that object is an item inside the package, so the
  // item is acted on without a key press.
  EnterByPromo(6, 5, 21, package.items[1]);
  // The offer form ran straight away; nothing chosen shows the screen again,
  // which is left at once as nothing was listed.
  ASSERT_EQ(gRecord.offers.size(), 1u);
  EXPECT_EQ(gRecord.offers[0], (DbObjId{offer, -1}));
  EXPECT_EQ(Current(), 6);
  EXPECT_EQ(LandingOf(6)->argument, ShowcaseBaseContext::kBackFromVideoArgument);
  EXPECT_NE(std::find(gRecord.sounds.begin(), gRecord.sounds.end(), 21), gRecord.sounds.end());
  // The promotion named only the item, yet the name of the package around it is known, even after
  // the screen has been left.
  EXPECT_EQ(std::string(PackageScreen()->GetPackageName()->Utf8()), "Deal");
}

TEST_F(PackageTest, PromotedItemOfNoKindIsLoggedAndRefused) {
  // A default ItemShape has no kind set, which the screen reads as type 0; selecting it plays a
  // bonk and logs the warning.
  Made package = Package("Odd", {ProgramItem("A", program), showcasetest::ItemShape{}});
  Logged();
  EnterByPromo(6, 5, 21, package.items[1]);
  EXPECT_EQ(gRecord.bonks, 1);
  EXPECT_TRUE(LoggedText("WARNING: PackageContext::OnSelect: invalid type 0 from DbPackageItem::GetItemType()!"));
  Key(kKeyLeft);
  EXPECT_EQ(Current(), 6);
}

TEST_F(PackageTest, PromotedPackageShowsItsItems) {
  Made package = Package("Deal", {ProgramItem("A", program)});
  // The promoted object is the package itself and not an item, so its list is shown and nothing is
  // selected.
  EnterByPromo(113, 5, 20, package.Ref());
  ASSERT_EQ(Current(), 5);
  EXPECT_EQ(Shown(), package.Ref());
  EXPECT_EQ(PackageScreen()->GetReturnContext(), 113);
  Key(kKeyLeft);
  EXPECT_EQ(Current(), 113);
  EXPECT_EQ(LandingOf(113)->argument, 14);
}

TEST_F(PackageTest, EmptyPackageShowsTheEmptyRow) {
  // The only item has expired, so the list is empty and one row with the empty text takes its
  // place.
  Made package = Package("Nothing", {ProgramItem("Old", program).Expiring(-2)});
  OpenFromShowcase(package.fsid);
  EXPECT_EQ(Titles(PackageScreen()), std::vector<std::string>{Res(ShowcaseBaseContext::kEmptyText)});
  Key(kKeySelect);
  Key(kKeyPlay);
  // SELECT and PLAY are each refused with a bonk, since no item stands behind the empty row.
  EXPECT_EQ(gRecord.bonks, 2);
  ref<ZelCore> out;
  EXPECT_EQ(PackageScreen()->GetFindActionsInfo(&out), errDbNotFound);
}

// The package's own InfoBalloon is the number of info rows; a value that
// would leave no row to show, or a negative one, is held to 0..5.
TEST_F(PackageTest, InfoBalloonIsHeldToAtLeastOneVisibleRow) {
  // The visible rows are 6 less the held balloon: 2 leaves 4, 40 is held to 5 and leaves 1, and -3
  // is held to 0 and leaves 6. The details are attached as soon as there is at least one info row.
  struct Case {
    int32_t balloon, visible, details;
  } cases[] = {{0, 6, 0}, {2, 4, 1}, {5, 1, 1}, {6, 1, 1}, {40, 1, 1}, {-3, 6, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.balloon);
    EXPECT_EQ(PackageContext::InfoRows(c.balloon), 6 - c.visible);
    Made package = Package("Info", {ProgramItem("A", program), ProgramItem("B", program)});
    // The attribute is written before the screen opens, so that the screen finds it when it loads
    // the package. A failed open returns its status from the lambda, and the check on 0 then stops
    // the test.
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                if (ZelStatus s = DbDatabase::OpenPrimaryObject(pool, package.fsid, &o)) return s;
                o->SetInt(DbPackageBaseData::kAttrInfoBalloon, c.balloon);
                return kZelOk;
              }),
              0);
    OpenFromShowcase(package.fsid);
    EXPECT_EQ(PackageScreen()->GetVisibleRows(), c.visible);
    EXPECT_EQ(PackageScreen()->FDetailsAttached(), c.details);
    // Leaves the package screen so that the next case enters it afresh with its own package.
    contexts->GotoContext(kProbeContext, 0, nullptr);
  }
}

TEST_F(PackageTest, SlowOpensAnEmptyClipListOnlyInMaintenanceMode) {
  Made package = Package("P", {ProgramItem("A", program)});
  OpenFromShowcase(package.fsid);
  Key(kKeySlow);
  EXPECT_EQ(Current(), 5);
  // SLOW does nothing visible until this is set; the same key then opens context 113.
  gRecord.backdoors = 1;
  Key(kKeySlow);
  ASSERT_EQ(Current(), 113);
  // The cast gives null for an object of another type, and the ASSERT stops the test before the
  // list is used.
  auto* list = dynamic_cast<DbClipPlayList*>(LandingOf(113)->given.get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetClipToPlayCount(), 0);
}

TEST_F(PackageTest, StateDumpNamesTheMembers) {
  Made package = Package("P", {ProgramItem("A", program)});
  OpenFromShowcase(package.fsid);
  // open_memstream allocates the buffer and sets these two; they can be relied on only after a
  // flush or close, so the text is copied after fclose and the buffer then freed by hand.
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  {
    // The inner scope ends the dumper's life before the stream it writes to is closed.
    ZelDumper dumper(f);
    PackageScreen()->DumpState(&dumper);
  }
  fclose(f);
  std::string dump(text, size);
  free(text);
  // Only the member names are looked for, so the dump's values and layout may change without
  // failing this test.
  for (const char* name : {"pPackageStateM->pPackageM->GetObjectId()", "pPackageStateM->idPackageItemM",
                           "vDisplayedItemM", "pExplicitListM", "pListCtrlM", "pClipIconImageCtrlM"})
    EXPECT_NE(dump.find(name), std::string::npos) << name;
}

}  // namespace
