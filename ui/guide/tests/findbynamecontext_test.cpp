// Find by title over an index of titles held by the test: the search key
// and its articles, the length limit, the jump to a title the text names
// alone (with its pause and the keys dropped), no match, paging back to the
// index's start, the genre filter's choice, picking a title, the hidden
// mode's pass phrase and maintenance word, and the tuning page with the
// real settime stand-in.
#include "ui/guide/findbynamecontext.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/query/dbseriesstation.h"
#include "platform/clock.h"
#include "platform/kelupath.h"
#include "runtime/hash.h"
#include "runtime/zeldumper.h"
#include "testing/kelutest.h"
#include "ui/framework/gridcontrol.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/guide/genrefiltercontext.h"
#include "ui/guide/tests/guidefixture.h"
#include "ui/recordings/tests/titleink.h"
#include "media/clips/momglobals.h"
#include "video/tests/videofixture.h"
#include "video/videomanager.h"

namespace {

using Ctx = FindByNameContext;

// The title index: titles in order, series i + 1 each.
class ProbeFind : public FindByNameContext {
 public:
  explicit ProbeFind(const ContextRow* row) : FindByNameContext(row) {}
  std::vector<std::string> titles;
  std::vector<std::string> keys;  // the key of each search by text
  std::vector<int32_t> lastGenres;
  bool vanished = false;  // the titles next to an anchor are gone from the index
  int32_t queries = 0, bonks = 0, ticks = 0, hidden = 0, requests = 0, remoteFlag = 0;
  std::vector<int32_t> sounds;

  void SetTitles(std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    titles = std::move(list);
  }
  void Type(const std::string& text) {
    for (char c : text) AddTitleChar(c);
  }
  std::vector<std::string> Matched() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < GetMatchCount(); i++) out.push_back(titles[GetMatch(i)->seriesM.idFile - 1]);
    return out;
  }
  // The whole text at once, searched as after its last character.
  void SetText(const char* text) {
    snprintf(vEntryStringM, kTitleMax + 1, "%s", text);
    UpdateEntry(1);
  }
  void Reset() { bonks = 0, ticks = 0, queries = 0, sounds.clear(), keys.clear(); }
  TextControl* GetTitle() const { return pTitleTextCtrlM.get(); }
  std::string titleInk;  // the ink of the title the entry drew, read as the notice comes

  void ShowGuideStatus(const EvtEvent& event) override {
    titleInk = rectest::TitleInk(GetTitle());
    FindByNameContext::ShowGuideStatus(event);
  }

 protected:
  ZelStatus QueryMatchesNoRetry(const ZelArray* genres, const char* key, DbSeriesStation* anchor, int32_t limit,
                                int32_t forward, ZelCoreArray* out) override {
    queries++;
    lastGenres.clear();
    for (int32_t i = 0; i < genres->Count(); i++) lastGenres.push_back(static_cast<int32_t>(genres->Get(i)));
    int32_t first = 0, last = 0;
    const int32_t n = static_cast<int32_t>(titles.size());
    if (anchor && vanished) return kZelOk;
    if (anchor) {
      const int32_t at = static_cast<int32_t>(anchor->seriesM.idFile) - 1;
      first = forward ? at : std::max(0, at - limit + 1);
      last = forward ? std::min(n, at + limit) : at + 1;
    } else {
      keys.push_back(key);
      first = static_cast<int32_t>(std::lower_bound(titles.begin(), titles.end(), std::string(key)) - titles.begin());
      last = std::min(n, first + limit);
    }
    for (int32_t i = first; i < last; i++)
      out->Append(new (Pool()) DbSeriesStation(DbObjId{static_cast<uint32_t>(i + 1), 0}, DbObjId{77, 0}, 0));
    return kZelOk;
  }
  ref<ZelString> MatchText(DbSeriesStation* match) override {
    ref<ZelString> text;
    UiOut(&text, Pool(), titles[match->seriesM.idFile - 1]);
    return text;
  }
  void PlayBonk() override { bonks++; }
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
  void Pause(int32_t n) override { ticks += n; }
  void EnableHiddenMode() override {
    hidden++;
    FindByNameContext::EnableHiddenMode();
  }
  void SendMaintenanceRequest() override {
    requests++;
    FindByNameContext::SendMaintenanceRequest();
  }
  void SetRemoteFlag(int32_t on) override { remoteFlag = on; }
  int32_t FDemoMode() override { return 0; }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeFind(row);
  return 0;
}

class FlushPolicy : public ContextMgrPolicy {};

const NamedEntry kEntries[] = {{11, "SearchByTitle", 33, nullptr}};

std::vector<std::string> Numbered(int32_t n) {
  std::vector<std::string> titles;
  for (int32_t i = 0; i < n; i++) titles.push_back(std::string("T") + char('0' + i / 10) + char('0' + i % 10));
  return titles;
}

class FindByNameTest : public guidetest::GuideVolume {
 protected:
  void SetUp() override {
    GuideVolume::SetUp();
    manager->FindContextStatus(Ctx::kContextId)->rowM.factory = MakeProbe;
    manager->FindContextStatus(12)->rowM.factory = rectest::MakePlainScreen;
    unsetenv(Ctx::kPassphraseDigestSetting);
    unsetenv(Ctx::kMaintenanceWordSetting);
  }
  void TearDown() override {
    unsetenv(Ctx::kPassphraseDigestSetting);
    unsetenv(Ctx::kMaintenanceWordSetting);
    for (const char* v : {"KELU_SPEED1", "KELU_CORRECTION_DELAY", "KELU_DISABLE_INTERSTITIALS"}) unsetenv(v);
    GuideVolume::TearDown();
  }
  ProbeFind* Visit(std::vector<std::string> titles) {
    manager->GotoContext(Ctx::kContextId, 0, nullptr);
    EXPECT_EQ(manager->GetCurrentContextId(), Ctx::kContextId);
    auto* s = static_cast<ProbeFind*>(manager->GetCurrentContext());
    s->SetTitles(std::move(titles));
    s->OnClear();
    s->Reset();
    return s;
  }
  static std::string Row(ProbeFind* s, int32_t i) {
    const ZelString* text = s->GetListControl()->GetString(i);
    return text ? text->Utf8() : "";
  }
  static std::string Shown(ProbeFind* s) { return s->GetEntryControl()->GetText()->Utf8(); }
  static void Keys(ProbeFind* s, std::vector<int32_t> keys) {
    for (int32_t k : keys) s->OnKey(k);
  }
  static void Sequence(ProbeFind* s, int32_t third) { Keys(s, {kKeyEnter, kKeyEnter, third}); }
};

TEST_F(FindByNameTest, TheArticleIsLeftOutOfTheSearchKey) {
  struct Case {
    const char* typed;
    std::vector<std::string> keys;  // one per accepted character that searched
  } cases[] = {
      {"THE", {"T", "TH", "THE"}},
      {"THE ", {"T", "TH", "THE"}},  // "THE " searches with an empty key: none
      {"THE M", {"T", "TH", "THE", "M"}},
      {"A B", {"A", "B"}},
      {"AB", {"A", "AB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ProbeFind* s = Visit({"ALPHA", "BETA", "MOON", "THE END"});
    s->Type(c.typed);
    EXPECT_EQ(s->keys, c.keys);
    if (std::string(c.typed) == "THE ") {
      EXPECT_EQ(s->GetMatchCount(), 0);
      EXPECT_EQ(s->GetListControl()->GetItemCount(), 0);
    }
  }
}

// "Search by Title" is drawn in the band's amber on every visit. The guide
// status notice, drawn in the band after the screen's entry, leaves the band
// on its own grey ramp, and a dialog leaves the band's ramp grey: the next
// visit drew the title grey.
TEST_F(FindByNameTest, TheTitleIsAmberOnEveryVisit) {
  ProbeFind* s = Visit({"ALPHA"});
  ASSERT_NE(s->GetTitle()->GetOsdRegion(), s->GetMainRegion()->GetOsdRegion());
  ASSERT_TRUE(GetVismoraGlobals()->GetGuideStatusText());  // the notice is up
  EXPECT_EQ(s->titleInk, "amber");
  manager->GotoContext(12, 0, nullptr);
  s = Visit({"ALPHA"});
  EXPECT_EQ(s->titleInk, "amber");
  s->GetTitle()->GetOsdRegion()->SetColorRamp(0, OsdColor(175, 175, 175, 255), OsdColor(80, 80, 80, 255));
  manager->GotoContext(12, 0, nullptr);
  s = Visit({"ALPHA"});
  EXPECT_EQ(s->titleInk, "amber");
}

TEST_F(FindByNameTest, TwentyCharactersAtMost) {
  ProbeFind* s = Visit({"ALPHA"});
  s->Type(std::string(20, 'Q'));
  EXPECT_EQ(s->bonks, 0);
  s->AddTitleChar('Q');
  s->OnNumber(1);
  EXPECT_EQ(s->bonks, 2);
  EXPECT_EQ(std::string(s->GetEntryText()), std::string(20, 'Q'));
  EXPECT_EQ(Shown(s), std::string(20, 'Q') + "_");
  s->OnPlayDirection(0);
  EXPECT_EQ(std::string(s->GetEntryText()), std::string(19, 'Q'));
}

TEST_F(FindByNameTest, ASearchListsNineTitlesBelowAnEmptyRow) {
  ProbeFind* s = Visit(Numbered(30));
  s->Type("T1");
  EXPECT_EQ(s->Matched(), (std::vector<std::string>{"T10", "T11", "T12", "T13", "T14", "T15", "T16", "T17", "T18"}));
  EXPECT_EQ(s->GetListOffset(), 1);
  EXPECT_EQ(s->GetListBehavior()->GetItemCount(), 10);
  EXPECT_EQ(s->GetListBehavior()->GetTopIndex(), 1);
  EXPECT_EQ(Row(s, 0), "");
  EXPECT_EQ(Row(s, 1), "T10");
  EXPECT_EQ(s->GetActiveElement(), Ctx::kActiveGrid);
  EXPECT_TRUE(s->sounds.empty());
}

TEST_F(FindByNameTest, ATextThatNamesOneTitleJumpsToIt) {
  manager->SetPolicy(new (pool) FlushPolicy());
  ProbeFind* s = Visit({"ALIEN", "ALPHA", "BATMAN"});
  s->Type("AL");
  EXPECT_EQ(s->GetActiveElement(), Ctx::kActiveGrid);
  // A key pressed during the pause is dropped.
  manager->Enqueue(guidetest::Key(kKeyDown));
  s->Type("I");
  EXPECT_EQ(s->GetActiveElement(), Ctx::kActiveList);
  EXPECT_EQ(s->GetListBehavior()->GetSelection(), 1);
  EXPECT_EQ(s->GetGridControl()->GetSelection(), -1);
  EXPECT_EQ(s->sounds, (std::vector<int32_t>{12}));
  EXPECT_EQ(s->ticks, Ctx::kJumpPauseTicks);
  int64_t none = 0;
  EvtEvent event;
  EXPECT_EQ(manager->GetNextInputEvent(&none, &event), 0);
}

TEST_F(FindByNameTest, NoJumpWithOneTitleOrAShortSecondRow) {
  struct Case {
    std::vector<std::string> titles;
    const char* typed;
    bool jumps;
  } cases[] = {
      {{"ALIENS"}, "ALIENS", false},                 // offset + 1 items only
      {{"ALIENS", "B"}, "ALIENS", false},            // the second row is shorter
      {{"ALIENS", "BRAVEHEART"}, "ALIENS", true},    // longer and different
      {{"ALIENS", "ALIENSX"}, "ALIENS", false},      // both begin with the text
      {{"the end", "THEATRE"}, "THE", false},        // the second row begins with it, case aside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ProbeFind* s = Visit(c.titles);
    s->SetText(c.typed);
    EXPECT_EQ(s->GetActiveElement() == Ctx::kActiveList, c.jumps);
    EXPECT_EQ(s->ticks, c.jumps ? Ctx::kJumpPauseTicks : 0);
  }
}

TEST_F(FindByNameTest, NothingMatchesShowsTheRowAndRightIsRefused) {
  ProbeFind* s = Visit({"ALPHA"});
  s->Type("Z");
  EXPECT_EQ(s->GetMatchCount(), 0);
  EXPECT_EQ(s->GetListControl()->GetItemCount(), 1);
  EXPECT_EQ(Row(s, 0), std::string(RmGetString(Ctx::kRmNoMatch)->Utf8()));
  EXPECT_EQ(s->GetListBehavior()->GetItemCount(), 0);
  s->GetGridControl()->SetRowColumn(1, Ctx::kGridColumns - 1, false);
  s->bonks = 0;
  s->OnLeftRight(1);
  s->OnSurf(1);
  s->OnRecord();
  EXPECT_EQ(s->bonks, 3);
  EXPECT_EQ(s->GetActiveElement(), Ctx::kActiveGrid);
  EXPECT_EQ(manager->GetCurrentContextId(), Ctx::kContextId);
}

TEST_F(FindByNameTest, PagingBackToTheStartRefetchesTheFirstTitles) {
  ProbeFind* s = Visit(Numbered(30));
  s->Type("T2");
  // Far from the start: the ten titles up to the anchor, no re-fetch.
  EXPECT_EQ(s->OnListPage(1), -1);
  EXPECT_EQ(s->Matched().front(), "T12");
  EXPECT_EQ(s->Matched().back(), "T21");

  s->OnClear();
  s->Type("T0");
  // Two titles before the anchor: the first ten, the place kept.
  EXPECT_EQ(s->OnListPage(1), 0);
  EXPECT_EQ(s->Matched(), Numbered(10));
  EXPECT_EQ(s->GetListOffset(), 0);
  EXPECT_EQ(s->GetListBehavior()->GetTopIndex(), 0);
  EXPECT_EQ(s->GetListBehavior()->GetItemCount(), Ctx::kVisibleRows + 1);
  // At the very start the index before the place would be negative: row 0.
  EXPECT_EQ(s->OnListPage(1), 0);
  EXPECT_EQ(s->Matched(), Numbered(10));
  // Forwards from the third row from the end.
  EXPECT_EQ(s->OnListPage(0), -1);
  EXPECT_EQ(s->Matched().front(), "T06");
  EXPECT_EQ(s->GetMatchCount(), 10);
}

TEST_F(FindByNameTest, APageThatFindsNothingLeavesTheNoMatchRow) {
  ProbeFind* s = Visit(Numbered(30));
  s->Type("T1");
  s->FocusList(0);
  s->vanished = true;
  EXPECT_EQ(s->OnListPage(0), -1);
  EXPECT_EQ(s->GetMatchCount(), 0);
  EXPECT_EQ(Row(s, 0), std::string(RmGetString(Ctx::kRmNoMatch)->Utf8()));
  EXPECT_EQ(s->GetActiveElement(), Ctx::kActiveGrid);
  s->bonks = 0;
  s->OnSelect();  // the grid's highlight is back: a character, no pick
  EXPECT_EQ(manager->GetCurrentContextId(), Ctx::kContextId);
}

TEST_F(FindByNameTest, PagingThroughTheListKeys) {
  ProbeFind* s = Visit(Numbered(30));
  s->Type("T0");
  s->FocusList(0);
  ASSERT_EQ(s->GetActiveElement(), Ctx::kActiveList);
  s->OnSurf(1);  // CHANNEL UP pages towards the start
  EXPECT_EQ(s->Matched(), Numbered(10));
  EXPECT_GE(s->GetListBehavior()->GetSelection(), 0);
  s->OnUpDown(1);
  EXPECT_EQ(s->GetActiveElement(), Ctx::kActiveList);
}

TEST_F(FindByNameTest, TheGenreFilterNarrowsTheSearch) {
  ref<NavigationMgr> navigation = new (pool) NavigationMgr(manager);
  navigation->SetNamedEntries(1, kEntries);
  manager->SetNavigationMgr(navigation.get());
  ProbeFind* s = Visit({"ALPHA", "BETA"});
  s->Type("B");
  ASSERT_EQ(s->GetMatchCount(), 1);
  // LEFT off the grid's first column: the filter.
  s->GetGridControl()->SetRowColumn(1, 0, false);
  s->OnLeftRight(0);
  EXPECT_EQ(manager->GetCurrentContextId(), GenreFilterContext::kContextId);
  EXPECT_EQ(s->sounds, (std::vector<int32_t>{2, 10}));

  navigation->GotoNamed(11, nullptr);
  auto* filter = static_cast<GenreFilterContext*>(manager->GetCurrentContext());
  filter->GetBehavior()->SetSelection(1);  // Movies
  filter->OnSelect();
  filter->GetBehavior()->SetSelection(1);  // Comedy
  filter->OnSelect();
  ASSERT_EQ(manager->GetCurrentContextId(), Ctx::kContextId);
  EXPECT_EQ(std::string(s->GetTitleString()->Utf8()), "Comedy");
  EXPECT_EQ(guidetest::Codes(s->GetGenres()), (std::vector<int32_t>{11}));
  EXPECT_EQ(s->GetPseudoGenre(), 0);
  // A new category starts the text afresh; the search carries its code.
  EXPECT_STREQ(s->GetEntryText(), "");
  s->Type("B");
  EXPECT_EQ(s->lastGenres, (std::vector<int32_t>{11}));
  ref<ZelString> title;
  ASSERT_EQ(s->GetActionsTitle(&title), 0);
  EXPECT_EQ(std::string(title->Utf8()), "Comedy");

  // "All programs": no category at all.
  manager->GotoContext(GenreFilterContext::kContextId, 0, nullptr);
  filter->GetBehavior()->SetSelection(0);
  filter->OnLeftRight(0);  // back to the top level
  filter->GetBehavior()->SetSelection(0);
  filter->OnSelect();
  ASSERT_EQ(manager->GetCurrentContextId(), Ctx::kContextId);
  EXPECT_EQ(s->GetPseudoGenre(), -1);
  s->Type("B");
  EXPECT_TRUE(s->lastGenres.empty());
  manager->SetNavigationMgr(nullptr);
}

TEST_F(FindByNameTest, PickingATitleOpensTheActionsOnIt) {
  ProbeFind* s = Visit({"ALPHA", "AMBER", "ARROW"});
  s->Type("A");
  s->OnRecord();  // on the grid: refused
  EXPECT_EQ(s->bonks, 1);
  // The empty row above the first title picks nothing.
  s->FocusList(0);
  s->GetListBehavior()->SetSelection(0);
  s->bonks = 0;
  s->OnSelect();
  EXPECT_EQ(s->bonks, 1);
  EXPECT_EQ(manager->GetCurrentContextId(), Ctx::kContextId);
  s->FocusList(1);  // AMBER
  s->sounds.clear();
  s->OnRecord();
  EXPECT_EQ(s->sounds, (std::vector<int32_t>{7}));
  EXPECT_EQ(manager->GetCurrentContextId(), 12);
  ASSERT_TRUE(s->GetChosenMatch());
  EXPECT_EQ(s->GetChosenMatch()->seriesM.idFile, 2u);
  EXPECT_TRUE(s->HasNeighbor(0));
  EXPECT_TRUE(s->HasNeighbor(1));
  EXPECT_EQ(s->MoveToNeighbor(1, nullptr), 1);
  EXPECT_EQ(s->GetChosenMatch()->seriesM.idFile, 3u);
  EXPECT_FALSE(s->HasNeighbor(1));
  EXPECT_EQ(s->MoveToNeighbor(1, nullptr), 0);
}

TEST_F(FindByNameTest, ThePassPhraseEnablesTheHiddenMode) {
  // SHA-1 of "OPEN SESAME", in upper-case hexadecimal.
  setenv(Ctx::kPassphraseDigestSetting, "FAEF7B253774D48ADAE05214442D59D89B5D94A7", 1);
  ProbeFind* s = Visit({"ALPHA"});
  s->Type("OPEN SESAMF");
  s->OnThumbs(1);
  EXPECT_EQ(s->hidden, 0);
  EXPECT_EQ(s->bonks, 1);
  s->OnPlayDirection(0);
  s->Type("E");
  s->OnThumbs(0);  // THUMBS DOWN never
  EXPECT_EQ(s->bonks, 2);
  s->sounds.clear();
  s->OnThumbs(1);
  EXPECT_EQ(s->hidden, 1);
  EXPECT_EQ(AreBackdoorsEnabled(), 1);
  EXPECT_EQ(Shown(s), "Backdoors enabled!");
  EXPECT_EQ(s->sounds, std::vector<int32_t>(5, 5));
  EXPECT_EQ(s->ticks, 100);
  EXPECT_EQ(manager->GetCurrentContextId(), kContextMainMenu);
}

TEST_F(FindByNameTest, WithoutTheSettingsNeitherWordDoesAnything) {
  ProbeFind* s = Visit({"ALPHA"});
  s->Type("OPEN SESAME");
  s->OnThumbs(1);
  EXPECT_EQ(s->hidden, 0);
  EXPECT_EQ(s->requests, 0);
  EXPECT_EQ(s->bonks, 1);
  // The maintenance word only with its hash configured; it still bonks.
  setenv(Ctx::kMaintenanceWordSetting, std::to_string(ZelHashString("OPEN SESAMF")).c_str(), 1);
  s->OnThumbs(1);
  EXPECT_EQ(s->requests, 0);
  s->OnPlayDirection(0);
  s->Type("F");
  s->OnThumbs(1);
  EXPECT_EQ(s->requests, 1);
  EXPECT_EQ(s->bonks, 3);
  EXPECT_EQ(s->hidden, 0);
  s->OnClear();
  s->OnThumbs(1);  // nothing typed
  EXPECT_EQ(s->bonks, 4);
}

// The video side's half of both words: the hidden-mode flag in the media
// globals' record, and output request 4 from a proxy of its own that is
// closed behind it.
TEST_F(FindByNameTest, BothWordsReachTheVideoManager) {
  struct RequestLink : videotest::MediaCalls {
    void RequestOutputMode(int32_t out) override { Add("RequestOutputMode " + std::to_string(out)); }
  } link;
  videotest::TunerCalls tuner;
  ref<EvtPipeControl> control = new (pool) EvtPipeControl();
  ASSERT_EQ(CreateMediaGlobals(), 0);
  ASSERT_EQ(InitMOMGlobals(), 0);
  ref<TvVideoGuts> guts = new (pool) TvVideoGuts(pool, control.get(), 0);
  guts->SetLinks(&link, &tuner);
  {
    ref<MediaGlobals> globals;
    GetMediaGlobals(&globals);
    globals->SetVideoManager(guts.get());
  }
  ref<MOMGlobals> mom;
  GetMOMGlobals(&mom);
  ASSERT_TRUE(mom);
  // The main menu without a loop set, so that no proxy outlives the test.
  struct Menu : rectest::PlainScreen {
    using PlainScreen::PlainScreen;
    int32_t FWantsLoopset() override { return 0; }
  };
  ContextStatus* menu = manager->FindContextStatus(kContextMainMenu);
  menu->rowM.factory = [](ref<BaseContext>* out, ZelMempool* p, const ContextRow* row) -> ZelStatus {
    *out = new (p) Menu(row);
    return 0;
  };
  menu->screenM = nullptr;
  menu->nStateM = 0;

  setenv(Ctx::kPassphraseDigestSetting, "FAEF7B253774D48ADAE05214442D59D89B5D94A7", 1);  // "OPEN SESAME"
  setenv(Ctx::kMaintenanceWordSetting, std::to_string(ZelHashString("TESTCARD")).c_str(), 1);
  ProbeFind* s = Visit({"ALPHA"});
  s->Type("TESTCARD");
  const int32_t proxies = guts->GetProxyCount();  // the screen's loop set's
  s->OnThumbs(1);
  EXPECT_EQ(link.Count("RequestOutputMode"), 1);
  EXPECT_EQ(link.calls.back(), "RequestOutputMode 0");
  EXPECT_EQ(guts->GetProxyCount(), proxies);
  EXPECT_EQ(mom->GetVideoManagerValue(), 0u);  // the word is not the pass phrase
  EXPECT_EQ(s->bonks, 1);

  s->OnClear();
  s->Type("OPEN SESAME");
  s->OnThumbs(1);
  EXPECT_EQ(mom->GetVideoManagerValue(), 1u);
  EXPECT_EQ(link.Count("RequestOutputMode"), 1);
  EXPECT_EQ(manager->GetCurrentContextId(), kContextMainMenu);
  EXPECT_EQ(guts->GetProxyCount(), 0);

  mom = nullptr;
  ReleaseMOMGlobals();
  {
    ref<MediaGlobals> globals;
    GetMediaGlobals(&globals);
    globals->SetVideoManager(nullptr);
  }
  guts = nullptr;
  DestroyMediaGlobals();
  control = nullptr;
}

TEST_F(FindByNameTest, TuningValuesNeedTheHiddenModeALabelAndDigits) {
  ProbeFind* s = Visit({"ALPHA"});
  Sequence(s, kKeyNum0 + 3);
  EXPECT_EQ(s->bonks, 1);
  EXPECT_STREQ(s->GetEntryText(), "");
  GetVismoraGlobals()->SetBackdoorsEnabled(1);

  struct Case {
    const char* typed;  // after the label
    bool applied;
  } cases[] = {{"12", true}, {"-5", true}, {"1A", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    s->OnClear();
    unsetenv("KELU_SPEED1");
    s->Reset();
    Sequence(s, kKeyNum0 + 3);
    EXPECT_STREQ(s->GetEntryText(), "Speed1:");
    EXPECT_EQ(s->FBackdoorMode(), 1);
    EXPECT_EQ(s->remoteFlag, 1);
    s->Type(c.typed);
    EXPECT_EQ(s->queries, 0);  // a label is no title
    Sequence(s, kKeyNum0 + 3);
    const char* value = getenv("KELU_SPEED1");
    if (c.applied) {
      ASSERT_TRUE(value);
      EXPECT_STREQ(value, c.typed);
      EXPECT_STREQ(s->GetEntryText(), "");
      EXPECT_EQ(s->FBackdoorMode(), 0);
      EXPECT_EQ(s->remoteFlag, 0);
    } else {
      EXPECT_FALSE(value);
      EXPECT_EQ(s->bonks, 1);
      EXPECT_EQ(s->FBackdoorMode(), 1);
    }
  }
  // The label typed over: no colon, no value.
  s->OnClear();
  s->Type("DELAY12");
  s->bonks = 0;
  Sequence(s, kKeyThumbsDown);
  EXPECT_FALSE(getenv("KELU_CORRECTION_DELAY"));
  EXPECT_EQ(s->bonks, 1);
  // Leaving with a label shown lets the remote's flag go.
  s->OnClear();
  Sequence(s, kKeyThumbsDown);
  EXPECT_STREQ(s->GetEntryText(), "Delay:");
  manager->GotoContext(kContextMainMenu, 0, nullptr);
  EXPECT_EQ(s->FBackdoorMode(), 0);
  EXPECT_EQ(s->remoteFlag, 0);
}

TEST_F(FindByNameTest, TheInterstitialSwitchToggles) {
  GetVismoraGlobals()->SetBackdoorsEnabled(1);
  ProbeFind* s = Visit({"ALPHA"});
  Sequence(s, kKeyNum0 + 9);
  EXPECT_STREQ(s->GetEntryText(), "Int. disabled");
  Sequence(s, kKeyNum0 + 9);
  EXPECT_STREQ(getenv("KELU_DISABLE_INTERSTITIALS"), "yes");
  Sequence(s, kKeyNum0 + 9);
  EXPECT_STREQ(s->GetEntryText(), "Int. enabled");
  Sequence(s, kKeyNum0 + 9);
  EXPECT_FALSE(getenv("KELU_DISABLE_INTERSTITIALS"));
}

TEST_F(FindByNameTest, TimeRunsSettimeWithOneArgument) {
  const std::string bin = kelutest::Root() + "/tvbin";
  ASSERT_EQ(system(("mkdir -p " + bin + " " + kelutest::Root() + "/var/tmp").c_str()), 0);
  unlink((bin + "/settime").c_str());
  ASSERT_EQ(symlink(kelutest::Program("boxbin/settime").c_str(), (bin + "/settime").c_str()), 0);
  const int64_t offset = KeluClockOffset();
  GetVismoraGlobals()->SetBackdoorsEnabled(1);
  ProbeFind* s = Visit({"ALPHA"});
  // A space stays inside the one argument: no shell splits it.
  Sequence(s, kKeyNum0);
  ASSERT_STREQ(s->GetEntryText(), "Time:");
  s->Type("12 34");
  Sequence(s, kKeyNum0);
  EXPECT_STREQ(s->GetEntryText(), "");
  EXPECT_EQ(KeluClockOffset(), offset);
  Sequence(s, kKeyNum0);
  s->Type("2000000000");
  Sequence(s, kKeyNum0);
  EXPECT_NEAR(static_cast<double>(KeluClockNow() / 1000000000LL), 2000000000.0, 60.0);
  std::ifstream in(KeluPath("/var/tmp/settime.argv"));
  std::stringstream lines;
  lines << in.rdbuf();
  EXPECT_EQ(lines.str(), "12 34\n2000000000\n");
  KeluClockSetOffset(offset);
}

TEST_F(FindByNameTest, TheStateDumpNamesTheFields) {
  ProbeFind* s = Visit({"ALPHA"});
  s->Type("AL");
  {
    ZelDumper dumper(KeluPath("/tmp/findbyname.dump").c_str());
    s->DumpState(&dumper);
  }
  std::ifstream in(KeluPath("/tmp/findbyname.dump"));
  std::stringstream text;
  text << in.rdbuf();
  for (const char* name : {"fBackdoormode", "eActiveUiElementM", "vEntryStringM", "iSeriesStationListOffsetM",
                           "pTitleStringM", "pGridArrowCtrlM"})
    EXPECT_NE(text.str().find(name), std::string::npos) << name;
}

}  // namespace
