// The main menu over the real context manager, navigation and database:
// the rows the table shows for the state of the moment and where each one
// leads, the digits behind the guide check, LEFT, the satellite unit's
// final setup steps, the notices shown before the menu with their
// service-log lines, and the maintenance sequences.
#include "ui/guide/kelucentralcontext.h"

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "db/schema/dbmenuitem.h"
#include "db/schema/dbmessageitem.h"
#include "graphics/tvfont.h"
#include "graphics/tvfontmanager.h"
#include "input/usersource.h"
#include "platform/clock.h"
#include "platform/kelupath.h"
#include "pvr/recorder/messagemanager.h"
#include "ui/framework/dialogcontrol.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/menunavigation.h"
#include "ui/framework/messageiterator.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/guide/tests/listarrows.h"
#include "ui/guide/tests/loopvideo.h"
#include "ui/recordings/promorotation.h"
#include "ui/recordings/tests/showcasefixture.h"

namespace {

using K = KeluCentralContext;
using showcasetest::ProgramItem;
using showcasetest::ShowcaseBox;

// State shared between a test and the probe menu: the first fields are the answers the menu gets
// about its unit, the rest is what the probe writes down. It is global because the context manager
// makes the screen through a factory that takes just the row, leaving no way to hand a test's
// state in.
struct Unit {
  int32_t satellite = 0, demo = 0, setupBit2 = 1, newMail = 0;
  int32_t daysLeft = 5, readable = 1, booting = 0;
  int32_t bonks = 0, displays = 0;
  std::vector<int32_t> sounds;
  std::vector<std::string> notices;
  std::vector<int32_t> loopStates;  // the background loop's state under each notice
  // The null id means no choice by the test; GetLoopsetId then falls back to the base class.
  DbObjId loops = DbNullObjId;
  bool realNotice = false;  // the notice runs its dialog
};
Unit gUnit;

// The real menu with its questions about the unit answered from gUnit and its sounds, notices and
// drawings recorded there. Answers are read at the moment of the call, so a test can change gUnit
// between two keys on the same screen.
class ProbeCentral : public KeluCentralContext {
 public:
  explicit ProbeCentral(const ContextRow* row) : KeluCentralContext(row) {}

 protected:
  void PlayBonk() override { gUnit.bonks++; }
  void PlaySound(int32_t effect) override { gUnit.sounds.push_back(effect); }
  int32_t FHasSatelliteTuner() override { return gUnit.satellite; }
  int32_t FDemoModeNow() override { return gUnit.demo; }
  void RefreshDemoMode() override {}
  int32_t FSetupBit2() override { return gUnit.setupBit2; }
  int32_t FNewMessages() override { return gUnit.newMail; }
  int32_t GuideDaysLeft() override { return gUnit.daysLeft; }
  int32_t FGuideReadable() override { return gUnit.readable; }
  int32_t FSatelliteGuideBooting() override { return gUnit.booting; }
  // Without realNotice no dialog runs, so a visit with notices returns without needing a key. With
  // it, the text and loop state are recorded after the dialog has ended.
  void RunNotice(ZelString* title, ZelString* body) override {
    if (gUnit.realNotice) KeluCentralContext::RunNotice(title, body);
    gUnit.notices.push_back(UiText(title) + "|" + UiText(body));
    TvVideoLoopsetProxy* proxy = GetLoopsetProxy();
    // -2 records that there was no proxy at all, which keeps a missing loop set apart from a real
    // state such as 0.
    gUnit.loopStates.push_back(proxy ? proxy->GetCurrentState() : -2);
  }
  // The test's loopset when it gives one, else the row's.
  DbObjId GetLoopsetId() override {
    return gUnit.loops == DbNullObjId ? KeluCentralContext::GetLoopsetId() : gUnit.loops;
  }
  // Returns at once, so the menu's pauses cost the tests no time.
  void PauseTicks(int32_t) override {}
  // Counts the call and then draws for real; the count shows whether an event caused a drawing.
  void DisplayEverything(int32_t redraw, int32_t unused, int32_t slide) override {
    gUnit.displays++;
    KeluCentralContext::DisplayEverything(redraw, unused, slide);
  }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeCentral(row);
  return 0;
}

// Puts the probe menu into the box's context manager with a navigation manager of its own. The
// contexts in kOthers get landing screens in place of their real ones, so a test can see where a
// row or digit led, and with which argument, without running that screen.
struct CentralTest : ShowcaseBox {
  static constexpr int32_t kOthers[] = {9, 14, 98, 117, 8, 10, 11, 12, 13, 32, 33, 63, 71};
  ref<NavigationMgr> navigation;

  void SetUp() override {
    ShowcaseBox::SetUp();
    // The fixture's reference is dropped before the cache manager is destroyed, and a new one is
    // created with the showcase list among its caches, which the menu's showcase rows follow.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool,
                           kDbCacheEpisodiaList | kDbCacheRecordingList | kDbCachePendingList | kDbCacheChannelList |
                               kDbCacheShowcaseList,
                           0, 0, &manager);
    // gUnit outlives each test, so its answers and counters are set back here.
    gUnit = Unit{};
    for (int32_t id : kOthers) contexts->FindContextStatus(id)->rowM.factory = showcasetest::MakeLanding;
    // The probe screen of the box stands on row 2; the menu replaces it.
    contexts->FindContextStatus(6)->rowM.factory = rectest::MakeProbeScreen;
    // Moves to context 6 first, so the screen taken off the menu's row is no longer the current
    // one. With screenM null and the state at 0, the next visit makes its screen through the new
    // factory; changing the factory alone would leave the old screen in place.
    contexts->GotoContext(6, 0, nullptr);
    contexts->FindContextStatus(K::kContextId)->rowM.factory = MakeProbe;
    contexts->FindContextStatus(K::kContextId)->screenM = nullptr;
    contexts->FindContextStatus(K::kContextId)->nStateM = 0;
    navigation = new (pool) NavigationMgr(contexts.get());
    // The satellite table: it holds the receiver's menu (item 4) and the
    // way back into its setup (item 6).
    InstallMenuTables(navigation.get(), 0, 1);
    contexts->SetNavigationMgr(navigation.get());
    mkdir(KeluPath("/var").c_str(), 0700);
    mkdir(KeluPath("/var/log").c_str(), 0700);
    // SvcLog reads the whole file, so lines left by an earlier test would spoil the line counts.
    // The results of mkdir and unlink are ignored: the directories may exist already and the log
    // may not.
    unlink(KeluPath("/var/log/svclog").c_str());
  }
  // Leaves the menu while its navigation manager is still set, then takes that away. The clock
  // offset and the message manager are global and are put back before the box itself is torn down.
  void TearDown() override {
    contexts->GotoContext(6, 0, nullptr);
    contexts->SetNavigationMgr(nullptr);
    navigation = nullptr;
    PVRGlobals::SetMessageManager(nullptr);
    KeluClockSetOffset(0);
    ShowcaseBox::TearDown();
  }
  // Goes to another context first, so that each call is a fresh entry that rebuilds the rows from
  // gUnit and the database. The context left matters too: the setup tests come from 14. Returns
  // null when the menu sent the viewer on and another kind of screen is current.
  ProbeCentral* Visit(int32_t argument = 0, int32_t from = 6) {
    contexts->GotoContext(from, 0, nullptr);
    contexts->GotoContext(K::kContextId, argument, nullptr);
    return dynamic_cast<ProbeCentral*>(contexts->GetCurrentContext());
  }
  // Translates list positions into rows of the menu's table. With {0, 1, 4, 5} shown, position 2
  // is table row 4; selections in these tests are positions.
  std::vector<int32_t> TableRows(ProbeCentral* s) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < s->GetRowCount(); i++) out.push_back(s->GetTableRow(i));
    return out;
  }
  std::vector<std::string> Texts(ProbeCentral* s) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < s->GetTextList()->GetItemCount(); i++) out.push_back(UiText(s->GetTextList()->GetString(i)));
    return out;
  }
  // Marks a stored showcase as the featured one inside a transaction. A failure to open it is
  // returned from the lambda and fails the expectation. The menu shows the change at its next
  // visit.
  void Featured(const Made& showcase) {
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                if (ZelStatus s = DbDatabase::OpenPrimaryObject(pool, showcase.fsid, &o)) return s;
                o->SetInt(DbShowcaseBaseData::kAttrVantorel, 1);
                return kZelOk;
              }),
              0);
  }
  int32_t Current() { return contexts->GetCurrentContextId(); }
  // The lines of the service log in file order; a file that was never written gives an empty list.
  static std::vector<std::string> SvcLog() {
    std::vector<std::string> lines;
    std::ifstream in(KeluPath("/var/log/svclog"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(CentralTest, RowTwoIsTheMainMenuWhereItIsLinked) {
  // SetUp changes the factory in the context's status, not in the linked table, so this still sees
  // the real maker.
  EXPECT_EQ(FindContextRow(K::kContextId)->factory, MakeKeluCentralContext);
}

// The arrows stay beside the rows they point at, also far down the list.
// The long lead-in takes no keys: its end lets them in again, and so does
// the time-out when that end never comes, with a log line.
TEST_F(CentralTest, KeysWaitForTheLongLeadInOrItsTimeOut) {
  loopvideo::LoopVideo video(pool);
  gUnit.loops = loopvideo::TwoStates();
  // One round ends the hold by the play event, the other by moving the clock one second past the
  // hold time.
  for (bool ends : {true, false}) {
    ProbeCentral* s = Visit(K::kDigitZeroArgument);
    ASSERT_TRUE(s && s->GetLoopsetProxy());
    ASSERT_EQ(s->FHoldingKeys(), 1) << ends;
    s->OnKey(kKeyDown);
    EXPECT_EQ(s->GetBehavior()->GetSelection(), 0) << "refused while the lead-in plays";
    Logged();
    if (ends)
      s->OnPlayEvent(4);
    else
      KeluClockSetOffset(int64_t{K::kLeadInHoldSeconds + 1} * ZelTime::kNsPerSec);
    // In the time-out round nothing has called the menu since the clock moved, so this key itself
    // must find the hold expired. It also has to act: the selection goes from 0 to 1, so the key
    // is not used up by ending the hold.
    s->OnKey(kKeyDown);
    EXPECT_EQ(s->FHoldingKeys(), 0) << ends;
    EXPECT_EQ(s->GetBehavior()->GetSelection(), 1) << ends;
    EXPECT_EQ(LoggedText("Lead-in end not seen"), !ends);
    KeluClockSetOffset(0);
    // Each round closes its proxy before the next visit, and the last one is closed while video
    // still exists.
    if (TvVideoLoopsetProxy* proxy = s->GetLoopsetProxy()) proxy->Close();
  }
  // The short kind never holds.
  ProbeCentral* s = Visit(0, 9);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->FHoldingKeys(), 0);
  if (TvVideoLoopsetProxy* proxy = s->GetLoopsetProxy()) proxy->Close();
  // A loop set that does not load plays no lead-in: there is no end to
  // wait for, and the menu takes keys at once.
  gUnit.loops = DbObjId{0x7fff0000u, -1};
  ProbeCentral* none = Visit(K::kDigitZeroArgument);
  // The proxy is there even though its loop set did not load, so having a proxy does not by itself
  // mean there is a lead-in to wait for.
  ASSERT_TRUE(none && none->GetLoopsetProxy());
  EXPECT_EQ(none->FHoldingKeys(), 0);
  none->OnKey(kKeyDown);
  EXPECT_EQ(none->GetBehavior()->GetSelection(), 1);
  if (TvVideoLoopsetProxy* proxy = none->GetLoopsetProxy()) proxy->Close();
}

// The end of the long lead-in's way in comes as the media manager tells the
// video manager (a switch into a reported clip under the play's handle):
// through the loop set's proxy it reaches the menu, which draws and takes
// keys.
TEST_F(CentralTest, TheWayInsEndFromTheVideoManagerDrawsTheMenu) {
  loopvideo::LoopVideo video(pool);
  gUnit.loops = loopvideo::TwoStates();
  ProbeCentral* s = Visit(K::kDigitZeroArgument);
  ASSERT_TRUE(s && s->GetLoopsetProxy());
  ASSERT_EQ(s->FHoldingKeys(), 1);
  // Word 3 carries the proxy's session id, which ties the event to this play, and word 1 the same
  // 4 that the test above hands straight to OnPlayEvent. Here the event has to find its own way
  // from the video manager to the menu.
  EvtEvent end = EvtEvent::Make(80);
  end.SetWord(1, 4);
  end.SetWord(2, 0);
  end.SetWord(3, static_cast<uint32_t>(s->GetLoopsetProxy()->GetSessionId()));
  video.guts->Handle(end);
  // Empties the context manager's queue, so that anything the event set off there has been
  // delivered before the checks.
  while (contexts->PollEventNow() != NOEVENT) {
  }
  EXPECT_EQ(s->FHoldingKeys(), 0);
  s->OnKey(kKeyDown);
  EXPECT_EQ(s->GetBehavior()->GetSelection(), 1);
  if (TvVideoLoopsetProxy* proxy = s->GetLoopsetProxy()) proxy->Close();
}

// The menu is kept between visits: one drawn on an earlier visit is drawn
// again when a later visit's long lead-in ends, not left blank until a key.
TEST_F(CentralTest, ALaterVisitsLongLeadInDrawsTheMenuAtItsEnd) {
  loopvideo::LoopVideo video(pool);
  // A loop set that does not load has no lead-in, so the first visit draws at once and leaves a
  // menu already marked as displayed.
  gUnit.loops = DbObjId{0x7fff0000u, -1};
  ProbeCentral* first = Visit();
  ASSERT_TRUE(first && first->FDisplayed());
  if (TvVideoLoopsetProxy* proxy = first->GetLoopsetProxy()) proxy->Close();
  gUnit.loops = loopvideo::TwoStates();
  ProbeCentral* s = Visit(K::kDigitZeroArgument);
  // The same object must come back; a newly made screen would not carry the earlier drawing that
  // this test is about.
  ASSERT_EQ(s, first);
  ASSERT_TRUE(s->GetLoopsetProxy());
  ASSERT_EQ(s->FHoldingKeys(), 1);
  // Taken after the visit and before the end event, so the difference of one below belongs to the
  // end of the lead-in alone and also rules out a second drawing.
  const int32_t before = gUnit.displays;
  EvtEvent end = EvtEvent::Make(80);
  end.SetWord(1, 4);
  end.SetWord(3, static_cast<uint32_t>(s->GetLoopsetProxy()->GetSessionId()));
  video.guts->Handle(end);
  while (contexts->PollEventNow() != NOEVENT) {
  }
  EXPECT_EQ(s->FHoldingKeys(), 0);
  EXPECT_EQ(gUnit.displays, before + 1);
  EXPECT_TRUE(s->FDisplayed());
  if (TvVideoLoopsetProxy* proxy = s->GetLoopsetProxy()) proxy->Close();
}

TEST_F(CentralTest, TheArrowsStepWithTheRows) {
  ProbeCentral* s = Visit();
  ASSERT_TRUE(s);
  // The arrows and the text rows have separate pitches; a difference of a single pixel would add
  // up with every row further down.
  EXPECT_EQ(arrowtest::ArrowPitch(s->GetBehavior()), s->GetTextList()->GetPitch());
  EXPECT_EQ(s->GetTextList()->GetPitch(), 37);
}

TEST_F(CentralTest, FourRowsAlwaysAndTheOthersFollowTheUnit) {
  ProbeCentral* s = Visit();
  ASSERT_TRUE(s);
  // These four table rows need neither showcase, promotion, mail nor satellite tuner. Missing rows
  // leave no gap: table row 4 stands at position 2.
  EXPECT_EQ(TableRows(s), (std::vector<int32_t>{0, 1, 4, 5}));
  EXPECT_EQ(Texts(s), (std::vector<std::string>{Res(0x20016), Res(0x20033), Res(0x2001B), Res(0x200C0)}));
  EXPECT_EQ(s->GetImageList()->GetItemCount(), 0);

  gUnit.newMail = 1;
  gUnit.satellite = 1;
  s = Visit();
  // Table row 7 comes with the satellite tuner, not with the mail: the test of where the rows lead
  // gets its sixth row from the tuner with no new mail.
  EXPECT_EQ(TableRows(s), (std::vector<int32_t>{0, 1, 4, 5, 7}));
  EXPECT_EQ(Texts(s)[3], Res(0x200BF));
  EXPECT_EQ(Texts(s)[4], Res(0x2001E));
  // The new-mail icon stands on the messages row of the icon list.
  ASSERT_EQ(s->GetImageList()->GetItemCount(), 4);
  // The icon list reaches as far as its last icon, so an icon at position 3 makes four items, and
  // the positions before it hold null.
  EXPECT_TRUE(s->GetImageList()->GetItem(3));
  EXPECT_FALSE(s->GetImageList()->GetItem(2));
}

TEST_F(CentralTest, TheFeaturedShowcaseAndTheShowcasesRowFollowTheCachedList) {
  Made plain = Showcase("Plain", {ProgramItem("a", program)});
  ProbeCentral* s = Visit();
  EXPECT_EQ(TableRows(s), (std::vector<int32_t>{0, 1, 3, 4, 5}));
  EXPECT_EQ(Texts(s)[2], Res(0x2001A));
  // An ordinary showcase brings the showcases row but no featured one, so the menu's showcase
  // stays the null id.
  EXPECT_EQ(GetMenuShowcase(), DbNullObjId);

  Made star = Showcase("Star Week", {ProgramItem("b", program)});
  Featured(star);
  s = Visit();
  // The featured showcase takes table row 2 and moves the showcases row from position 2 to 3.
  EXPECT_EQ(TableRows(s), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Texts(s)[2], "Star Week");
  EXPECT_EQ(GetMenuShowcase(), star.Ref());
  // The featured row opens the showcase screen, which shows that showcase.
  s->GetBehavior()->SetSelection(2);
  s->OnSelect();
  ASSERT_EQ(Current(), 4);
  EXPECT_EQ(Titles(Showcase()), std::vector<std::string>{"b"});
}

TEST_F(CentralTest, ThePromotionRowShowsTheRotationsPromotionAndMovesOnWithArgumentSix) {
  // Makes a promotion as a stored menu item with the same display and unique name, and returns its
  // id for comparison with the rotation's current one.
  auto promo = [&](const char* name) {
    uint32_t fsid = Make(DbMenuItemBaseData::kTypeCode, [&](DbObject* o) {
      o->SetStringUtf8(DbMenuItemBaseData::kAttrDisplayName, name);
      o->SetStringUtf8(DbMenuItemBaseData::kAttrUniqueName, name);
      o->SetInt(DbMenuItemBaseData::kAttrType, 5);
    });
    return DbObjId{fsid, -1};
  };
  DbObjId alpha = promo("Alpha");
  DbObjId beta = promo("Beta");
  ProbeCentral* s = Visit();
  ASSERT_EQ(TableRows(s), (std::vector<int32_t>{0, 1, 4, 5, 6}));
  EXPECT_EQ(Texts(s)[4], "Alpha");
  EXPECT_EQ(s->GetPromoRotation()->GetCurrentId(), alpha);
  // Its play hint stands beside it in the icon list.
  ASSERT_EQ(s->GetImageList()->GetItemCount(), 5);
  ASSERT_TRUE(s->GetImageList()->GetItem(4));
  EXPECT_EQ(s->GetImageList()->GetItem(4)->GetXOffset(), 4);
  EXPECT_EQ(s->GetImageList()->GetItem(4)->GetYOffset(), -4);
  // Another visit keeps it; the main-menu key's argument moves on.
  s = Visit();
  EXPECT_EQ(Texts(s)[4], "Alpha");
  // From Alpha the rotation steps to Beta; the plain visit before it shows that entering the menu
  // does not step by itself.
  s = Visit(K::kNextPromoArgument);
  EXPECT_EQ(Texts(s)[4], "Beta");
  EXPECT_EQ(s->GetPromoRotation()->GetCurrentId(), beta);
  // PLAY starts only a promotion whose hint says so; on another row nothing.
  s->GetBehavior()->SetSelection(4);
  s->OnPlay();
  // These promotions are not ones PLAY can start, so the key is refused with a bonk.
  EXPECT_EQ(gUnit.bonks, 1);
  s->GetBehavior()->SetSelection(0);
  s->OnPlay();
  // Still one: off the promotion row PLAY is ignored in silence, not refused.
  EXPECT_EQ(gUnit.bonks, 1);
  EXPECT_EQ(Current(), K::kContextId);
}

TEST_F(CentralTest, EachRowLeadsWhereItsTableSays) {
  Made plain = Showcase("Plain", {ProgramItem("a", program)});
  gUnit.satellite = 1;
  // The row here is a list position. With one plain showcase and a satellite tuner the positions 0
  // to 5 hold table rows 0, 1, 3, 4, 5 and 7, so the case {2, 3} tests table row 3.
  struct Case {
    int32_t row, context;
  } cases[] = {{0, 7}, {1, 6}, {2, 3}, {3, 9}, {4, 14}, {5, 117}};
  for (const Case& c : cases) {
    ProbeCentral* s = Visit();
    ASSERT_EQ(s->GetRowCount(), 6);
    s->GetBehavior()->SetSelection(c.row);
    s->OnSelect();
    EXPECT_EQ(Current(), c.context) << c.row;
  }
  // RIGHT is SELECT; the main-menu key opens the recordings.
  ProbeCentral* s = Visit();
  s->GetBehavior()->SetSelection(1);
  s->OnLeftRight(1);
  EXPECT_EQ(Current(), 6);
  s = Visit();
  s->OnMainMenuKey();
  EXPECT_EQ(Current(), 7);
  EXPECT_EQ(gUnit.bonks, 0);
}

TEST_F(CentralTest, LeftLeadsToSetupOnlyFromItsArgumentAndToTheDemoLoopInDemoMode) {
  ProbeCentral* s = Visit();
  s->OnLeftRight(0);
  // With argument 0 and no demo mode LEFT has nowhere to go: one bonk, and the menu stays.
  EXPECT_EQ(gUnit.bonks, 1);
  EXPECT_EQ(Current(), K::kContextId);
  s = Visit(K::kFromSetupArgument, 14);
  EXPECT_TRUE(s->FLeftToSetup());
  s->OnLeftRight(0);
  EXPECT_EQ(Current(), 117);
  EXPECT_EQ(LandingOf(117)->argument, 85);
  // Another argument from setup clears it; any other screen leaves it.
  s = Visit(0, 14);
  // The menu object is kept between visits, so the mark set by the visit before would survive if
  // this entry did not clear it.
  EXPECT_FALSE(s->FLeftToSetup());
  gUnit.demo = 1;
  // Demo mode was switched on after the menu was entered, so LEFT has to ask for it when the key
  // comes.
  s->OnLeftRight(0);
  EXPECT_EQ(Current(), K::kDemoLoopContext);
  // The one bonk is from the first LEFT; neither way out added another.
  EXPECT_EQ(gUnit.bonks, 1);
}

TEST_F(CentralTest, DigitsGoThroughTheGuideCheck) {
  // Lists the navigation stack from bottom to top: a named entry as its id, a table item as its
  // negated number, anything else as 0. Depth 0 is the top and negative depths lie below it, so
  // with four entries the walk goes from -3 to 0.
  auto stack = [&]() {
    std::vector<int32_t> ids;
    for (int32_t depth = -(navigation->GetEntryCount() - 1); depth <= 0; depth++) {
      const NamedEntry* e = navigation->GetNamedAt(depth);
      // ItemAt counts from the bottom while GetNamedAt counts from the top, hence count - 1 +
      // depth: with four entries, depth -3 is index 0, the item shown as -2 below.
      ids.push_back(e ? e->id : (navigation->ItemAt(navigation->GetEntryCount() - 1 + depth)
                                     ? -navigation->ItemAt(navigation->GetEntryCount() - 1 + depth)->item
                                     : 0));
    }
    return ids;
  };
  ProbeCentral* s = Visit();
  s->OnNumber(6);
  EXPECT_EQ(Current(), 33);
  EXPECT_EQ(stack(), (std::vector<int32_t>{-2, 5, 6, 12}));
  struct Case {
    int32_t digit, context;
  } cases[] = {{1, 71}, {2, 32}, {3, 63}, {4, 33}, {5, 33}, {7, 11}, {8, 13}, {9, 3}};
  for (const Case& c : cases) {
    s = Visit();
    s->OnNumber(c.digit);
    EXPECT_EQ(Current(), c.context) << c.digit;
  }
  s = Visit();
  // Selection starts at 2 so that the return to 0 can be seen; 0 is the digit that stays in the
  // menu.
  s->GetBehavior()->SetSelection(2);
  s->OnNumber(0);
  ASSERT_EQ(Current(), K::kContextId);
  EXPECT_EQ(s->GetBehavior()->GetSelection(), 0);

  // No guide days left on a unit without satellite tuner, an unreadable
  // index or a booting satellite guide: the pick-programs menu instead.
  for (int32_t which : {0, 1, 2}) {
    // Each round begins from a unit whose guide is usable and breaks one thing, so each of the
    // three conditions is shown to be enough on its own.
    gUnit = Unit{};
    gUnit.daysLeft = which == 0 ? 0 : 5;
    gUnit.readable = which != 1;
    gUnit.booting = which == 2;
    gUnit.satellite = which == 2;
    s = Visit();
    s->OnNumber(6);
    EXPECT_EQ(Current(), 9) << which;
    // The path stops at entry 5. With a usable guide the same digit went on to 6 and 12.
    EXPECT_EQ(stack(), (std::vector<int32_t>{-2, 5})) << which;
    s = Visit();
    s->OnNumber(9);
    // 9 leads to the showcases whatever the guide's state: it gives 3 here as it did with a usable
    // guide.
    EXPECT_EQ(Current(), 3) << which;
  }
  // A satellite unit does not count the days.
  gUnit = Unit{};
  gUnit.satellite = 1;
  gUnit.daysLeft = 0;
  s = Visit();
  s->OnNumber(2);
  EXPECT_EQ(Current(), 32);
  // gUnit was made new just before, so this is the one sound the accepted digit made.
  EXPECT_EQ(gUnit.sounds, std::vector<int32_t>{2});
}

TEST_F(CentralTest, ASatelliteUnitBeforeSetupBitTwoGoesToTheFinalSteps) {
  gUnit.satellite = 1;
  gUnit.setupBit2 = 0;
  // The way on is context 14 in both rounds; demo mode changes just the argument, 68 without it
  // and 86 with it.
  for (int32_t demo : {0, 1}) {
    gUnit.demo = demo;
    contexts->GotoContext(6, 0, nullptr);
    contexts->GotoContext(K::kContextId, 0, nullptr);
    ASSERT_EQ(Current(), 14);
    EXPECT_EQ(LandingOf(14)->argument, demo ? 86 : 68);
  }
  EXPECT_TRUE(LoggedText("KeluCentral: Going to Final Steps of Demo Mode Timeout Now"));
  // demo is still 1 from the last round, so it is the setup bit alone that lets the menu open.
  gUnit.setupBit2 = 1;
  Visit();
  EXPECT_EQ(Current(), K::kContextId);
}

TEST_F(CentralTest, TheSequencesActOnlyWithBackDoors) {
  ProbeCentral* s = Visit();
  s->OnBackDoor(0);
  // With back doors off the sequence is refused like a wrong key, and no dump event is sent.
  EXPECT_EQ(gUnit.bonks, 1);
  EXPECT_TRUE(sink->With(K::kMcpDumpEvent).empty());
  GetVismoraGlobals()->SetBackdoorsEnabled(1);
  s->OnBackDoor(0);
  EXPECT_EQ(sink->With(K::kMcpDumpEvent).size(), 1u);
  EXPECT_EQ(gUnit.sounds, (std::vector<int32_t>{5, 5, 5}));
  // The font flag is global. The first call must flip it whatever its value, and the second brings
  // it back, so later tests find it unchanged.
  const int32_t font = GetFontOptionFlag();
  s->OnBackDoor(2);
  EXPECT_EQ(GetFontOptionFlag(), font ? 0 : 1);
  s->OnBackDoor(2);
  EXPECT_EQ(GetFontOptionFlag(), font);
  GetVismoraGlobals()->SetBackdoorsEnabled(0);
}

// Adds a message manager and a fixed time of day, 11:00 on kToday, so that expiry dates and
// display frequencies can be worked out exactly.
struct NoticeTest : CentralTest {
  static constexpr int32_t kToday = 20000;
  void SetUp() override {
    CentralTest::SetUp();
    At(kToday, 11 * 3600);
    messages = new (pool) MessageManager();
    PVRGlobals::SetMessageManager(messages.get());
  }
  void TearDown() override {
    PVRGlobals::SetMessageManager(nullptr);
    messages = nullptr;
    CentralTest::TearDown();
  }
  // Moves the clock to a given day and second. The time read already contains the current offset,
  // so only the remaining difference is added to it: calls set an absolute time and do not pile
  // up. The clock goes on running from there.
  static void At(int32_t day, int32_t second) {
    ZelTime host;
    host.Now();
    int64_t want = (int64_t{day} * 86400 + second) * ZelTime::kNsPerSec;
    KeluClockSetOffset(KeluClockOffset() + want - host.Value());
  }
  // The parts of a notice a test may vary. A null text leaves that field of the message unset,
  // which is not the same as an empty one.
  struct Shape {
    int32_t count = 1, frequency = 3600;
    const char* subject = "Hello";
    const char* serverId = "srv1";
    const char* body = "Welcome aboard.";
  };
  // Stores a notice dated the day before kToday and expiring ten days after it, so age never hides
  // it in these tests. It must be committed before the visit that is to show it.
  DbObjId Notice(const Shape& shape) {
    DbObjId id = DbNullObjId;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbMessageItem> m;
                if (ZelStatus st = DbMessageItem::New(kToday - 1, 3600, &m)) return st;
                m->AddDestination(kDestinationNotice);
                m->SetExpirationDate(kToday + 10);
                m->SetDisplayFrequency(shape.frequency);
                m->SetWrvnCountRemaining(shape.count);
                m->SetFromId(7);
                if (shape.subject) m->SetSubject(Text(shape.subject).get());
                if (shape.serverId) m->SetServerId(Text(shape.serverId).get());
                if (shape.body) m->SetBody(Text(shape.body).get());
                id = m->GetObjectId();
                return kZelOk;
              }),
              0);
    return id;
  }
  // Fetches the message again, so the checks see what the menu stored and not an object held from
  // before.
  ref<DbMessageItem> Read(const DbObjId& id) {
    ref<DbMessageItem> m;
    EXPECT_EQ(Tx([&] { return DbMessageItem::Fetch(id, &m); }), 0);
    return m;
  }
  // A visit once the manager's next notice time has passed.
  ProbeCentral* VisitDue() {
    // Time 0 has passed whatever the clock says, so the manager looks for notices on this visit.
    // Whether one is shown then depends on its own count and frequency.
    messages->nextNoticeM = ZelTime(0);
    return Visit();
  }
  ref<MessageManager> messages;
};

TEST_F(NoticeTest, ANoticeOfCountOneShowsOnceAndIsDeleted) {
  DbObjId id = Notice(Shape{});
  VisitDue();
  ASSERT_EQ(gUnit.notices.size(), 1u);
  EXPECT_NE(gUnit.notices[0].find("Hello"), std::string::npos);
  EXPECT_NE(gUnit.notices[0].find("Welcome aboard."), std::string::npos);
  EXPECT_EQ(Read(id)->GetDeleted(), 1);
  // The manager is due again here, so it is the deletion that keeps the notice away; the log
  // accordingly holds one line after two visits.
  VisitDue();
  EXPECT_EQ(gUnit.notices.size(), 1u);
  std::vector<std::string> lines = SvcLog();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("msg_read "), std::string::npos);
  char want[128];
  snprintf(want, sizeof want, "MSG_ID=%ld SERVER_ID=srv1 MSG_SUBJ=\"Hello\" FROM_ID=7", static_cast<long>(id.idFile));
  EXPECT_NE(lines[0].find(want), std::string::npos) << lines[0];
}

TEST_F(NoticeTest, EachNoticeStandsOverTheLoopsFirstState) {
  loopvideo::LoopVideo video(pool);
  gUnit.loops = loopvideo::TwoStates();
  Notice(Shape{});
  Notice(Shape{2, 3600, "Second", "srv2", "Again."});
  ProbeCentral* s = VisitDue();
  // Both notices appear in a single visit, and the loop set must already be open in state 0 under
  // the first; without a proxy the entry would be -2.
  EXPECT_EQ(gUnit.loopStates, (std::vector<int32_t>{0, 0}));
  if (TvVideoLoopsetProxy* proxy = s->GetLoopsetProxy()) proxy->Close();
}

TEST_F(NoticeTest, TheBodyIsBrokenAtWordsTo510PixelsLineByLine) {
  std::string words;
  for (int32_t i = 0; i < 40; i++) words += (i ? " " : "") + std::string("word") + std::to_string(i);
  const std::string body = words + "\nShort line.\n\nLast.";
  const std::string out = K::BreakNoticeBody(pool, body);
  std::vector<std::string> lines;
  // Collects text up to each newline, so a last piece without one would be lost unnoticed; the
  // check that the output ends in a newline rules that out.
  for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(out.substr(at, end - at));
  ASSERT_EQ(out.back(), '\n');
  ASSERT_GE(lines.size(), 5u);
  // The long line comes back whole, in pieces of whole words that fit.
  TvFontHandle font;
  TvFontManager::Get()->GetFont(&font, kTextFontFranklin, K::kNoticeFontSize, 0, 0, 0);
  ASSERT_TRUE(font.Get());
  // The last three lines come from the short line, the empty line and \"Last.\"; all before them
  // are pieces of the long one. The check for at least five lines keeps this unsigned subtraction
  // from wrapping.
  const size_t pieces = lines.size() - 3;
  ASSERT_GE(pieces, 2u);
  std::string joined;
  for (size_t i = 0; i < pieces; i++) {
    ref<ZelString> text;
    UiOut(&text, pool, lines[i]);
    EXPECT_LE(font->GetTextWidth(text->String()), K::kNoticeLineWidth) << lines[i];
    // A break uses up the space it falls on. Putting one space back between the pieces must
    // therefore give the long line exactly, with no word lost, split or repeated.
    EXPECT_NE(lines[i].front(), ' ');
    joined += (i ? " " : "") + lines[i];
  }
  EXPECT_EQ(joined, words);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), (std::vector<std::string>{"Short line.", "", "Last."}));
  // An empty body still counts as one line and gets its newline.
  EXPECT_EQ(K::BreakNoticeBody(pool, ""), "\n");
}

// The dialog as the viewer chooses its one row: the body's text control.
struct NoticeDialogs : rectest::RecordingDialogs {
  using RecordingDialogs::RecordingDialogs;
  int32_t size = 0, placed = 0;
  std::string text;
  void PlaySound(int32_t effect) override {
    // Sound 7 comes when the row is chosen, while the dialog is still up, so this is the moment to
    // read its body. Other sounds, or a dialog without a description, leave the recorded values
    // alone.
    if (effect == 7 && GetDialog() && GetDialog()->GetDescription()) {
      TextControl* body = GetDialog()->GetDescription();
      size = body->GetFontSize();
      placed = body->GetPlacedByContainer();
      text = UiText(body->GetText());
    }
    RecordingDialogs::PlaySound(effect);
  }
};

TEST_F(NoticeTest, TheDialogShowsTheBrokenBodyInItsOwnFontWithoutWrappingIt) {
  ref<NoticeDialogs> notices = new (pool) NoticeDialogs(contexts.get());
  contexts->SetDialogManager(notices.get());
  gUnit.realNotice = true;
  Notice(Shape{});
  ZelTime now;
  now.SetNow();
  // The dialog runs inside the visit and waits for a key, so SELECT has to be in the queue
  // beforehand.
  contexts->Enqueue(MakeKeyEvent(kKeyPress, static_cast<TvKeyCode>(kKeySelect), 0, kKeySourceRemote, now));
  VisitDue();
  // The fixture's dialog manager goes back before the first assertion, which could leave the test
  // early with the local one still installed.
  contexts->SetDialogManager(dialogs.get());
  ASSERT_EQ(gUnit.notices.size(), 1u);
  EXPECT_EQ(notices->size, K::kNoticeFontSize);
  EXPECT_EQ(notices->placed, 1);
  EXPECT_NE(notices->text.find("Welcome aboard.\n"), std::string::npos) << notices->text;
}

TEST_F(NoticeTest, ACountAboveOneComesBackOnlyAfterItsFrequency) {
  DbObjId id = Notice(Shape{3, 3600});
  VisitDue();
  // The count goes from 3 to 2 at 11:00. At 11:30 only 1800 of the 3600 seconds have passed and
  // nothing shows; 3700 seconds after the first showing it appears again and 1 is left.
  EXPECT_EQ(gUnit.notices.size(), 1u);
  EXPECT_EQ(Read(id)->GetWrvnCountRemaining(), 2);
  EXPECT_EQ(Read(id)->GetDeleted(), 0);
  At(kToday, 11 * 3600 + 1800);
  VisitDue();
  EXPECT_EQ(gUnit.notices.size(), 1u);
  At(kToday, 11 * 3600 + 3700);
  VisitDue();
  EXPECT_EQ(gUnit.notices.size(), 2u);
  EXPECT_EQ(Read(id)->GetWrvnCountRemaining(), 1);
  // Not due by the manager's own time: nothing is even looked at.
  At(kToday, 11 * 3600 + 9000);
  // The notice itself would be due again, 5300 seconds after its last showing, but the manager's
  // next time is the following midnight, so the visit shows nothing.
  messages->nextNoticeM.FromDaySeconds(kToday + 1, 0);
  Visit();
  EXPECT_EQ(gUnit.notices.size(), 2u);
}

TEST_F(NoticeTest, ACountOfZeroNeverDeletes) {
  DbObjId id = Notice(Shape{0, 3600});
  VisitDue();
  EXPECT_EQ(gUnit.notices.size(), 1u);
  EXPECT_EQ(Read(id)->GetDeleted(), 0);
  // Zero stands for no limit and stays as it is; counting it down would give -1.
  EXPECT_EQ(Read(id)->GetWrvnCountRemaining(), 0);
}

TEST_F(NoticeTest, TheServiceLogLineKeepsOneLineAndItsFieldsWhateverTheTexts) {
  Shape odd;
  // A quote, a bar and a newline each become one underscore, so the closing quote and the bar
  // after \"hi\" give two in a row. The equals sign and the spaces stay. Left alone, the newline
  // would start a line of its own reading FAKE=1.
  odd.subject = "Say \"hi\"|now\nFAKE=1";
  odd.serverId = "a|b\tc";
  DbObjId first = Notice(odd);
  Shape bare;
  bare.subject = nullptr;
  bare.serverId = nullptr;
  DbObjId second = Notice(bare);
  VisitDue();
  std::vector<std::string> lines = SvcLog();
  // Two notices, two lines: the newline in the subject has not made a third.
  ASSERT_EQ(lines.size(), 2u);
  // The lines are joined before searching, so the test does not depend on which notice was shown
  // first.
  std::string all = lines[0] + "\n" + lines[1];
  char want[160];
  snprintf(want, sizeof want, "MSG_ID=%ld SERVER_ID=a_b_c MSG_SUBJ=\"Say _hi__now_FAKE=1\" FROM_ID=7",
           static_cast<long>(first.idFile));
  EXPECT_NE(all.find(want), std::string::npos) << all;
  snprintf(want, sizeof want, "MSG_ID=%ld SERVER_ID=<No ServerId> MSG_SUBJ=\"<No subject>\" FROM_ID=7",
           static_cast<long>(second.idFile));
  EXPECT_NE(all.find(want), std::string::npos) << all;
}

}  // namespace
