// The program guide screen over a test engine that records what the screen
// asks of it: the style rules, the query time, entry and exit, the switch of
// engines, SELECT and RECORD on stored showings, the session's events, the
// options page's record applied only when it comes back, the idle time-out
// and the title line.
#include "ui/guide/guide.h"

#include <functional>
#include <string>
#include <vector>

#include "db/query/dbwhatsonnow.h"
#include "db/schema/dbprogram.h"
#include "graphics/uilibglobals.h"
#include "input/usersource.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "pvr/recorder/pvrglobals.h"
#include "testing/kelutest.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/guide/guideoptionscontext.h"
#include "ui/guide/tests/guidegenres.h"
#include "ui/recordings/tests/recfixture.h"
#include "media/clips/mediaglobals.h"
#include "video/tests/videofixture.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"
#include "video/videostate.h"

namespace {

using guidetest::Codes;
using guidetest::Path;

// Day 20454 is 2026-01-01.
constexpr uint32_t kToday = 20454;

// Records every call; answers as told.
class TestEngine : public GuideGuts {
 public:
  // The list of calls belongs to the probe and is shared by the engines it creates, so the calls
  // of the old and the new engine stay in one order across a switch.
  TestEngine(int32_t style, std::vector<std::string>* calls) : styleM(style), callsM(calls) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }
  void Initialize(VxOsdRegion*) override { Note("Initialize"); }
  // The note holds the channel's number, or -1 without a channel, and ends in " fresh" only for an
  // entry that starts anew. Tests compare the whole string.
  void EnterGuideMode(DbChannelListItem* channel, bool fresh) override {
    Note("EnterGuideMode " + std::to_string(channel ? static_cast<int32_t>(channel->GetNumber()) : -1) +
         (fresh ? " fresh" : ""));
  }
  void ExitGuideMode(bool toLiveTv) override { Note(std::string("ExitGuideMode") + (toLiveTv ? " live" : "")); }
  // Answers without a note, so the tests' lists of calls do not depend on how often the screen
  // asks.
  bool FWantClearEvents() override { return wantClear; }
  void OnOptionsChanged() override { Note("OnOptionsChanged"); }
  UiTime GetQueryTime() override { return UiTime{}; }
  bool OnQuery(int32_t kind, int32_t id, int32_t index) override {
    Note("OnQuery " + std::to_string(kind) + " " + std::to_string(id) + " " + std::to_string(index));
    return true;
  }
  void OnUpDown(int32_t down) override { Note("OnUpDown " + std::to_string(down)); }
  void OnLeftRight(int32_t right) override { Note("OnLeftRight " + std::to_string(right)); }
  void OnSurf(int32_t up) override { Note("OnSurf " + std::to_string(up)); }
  void OnNumber(int32_t digit) override { Note("OnNumber " + std::to_string(digit)); }
  void OnClear() override { Note("OnClear"); }
  // enterUsed is false unless a test sets it, which tells the screen that no typed number was
  // waiting.
  bool OnEnter() override {
    Note("OnEnter");
    return enterUsed;
  }
  void OnPlayDirection(int32_t forward) override { Note("OnPlayDirection " + std::to_string(forward)); }
  void OnIdle() override {}
  void OnHeartbeat() override { Note("OnHeartbeat"); }
  void OnCatchup() override { Note("OnCatchup"); }
  void OnDelimiter() override { Note("OnDelimiter"); }
  void DumpState(ZelDumper* dumper) override { dumper->DumpInt("testEngineStyle", styleM); }
  bool FUpdatePending() override { return false; }
  // Noted, unlike the other questions, and answered from a field, so a test can make the selection
  // one that is not on now.
  bool FSelectionOnNow() override {
    Note("FSelectionOnNow");
    return selectionOnNow;
  }
  void SetupColors(VxOsdRegion*) override {}
  void Draw(VxOsdRegion*, bool) override {}

  bool wantClear = false, enterUsed = false, selectionOnNow = true;

 private:
  // The style leads each note: "1:OnClear" came from the list engine and "2:OnClear" from the
  // grid.
  void Note(const std::string& call) { callsM->push_back(std::to_string(styleM) + ":" + call); }
  int32_t styleM;
  std::vector<std::string>* callsM;
};

// A banner that notes the channel it is given to name.
class NotingHeader : public GuideHeader {
 public:
  std::vector<int32_t> channels;
  // Only the number is kept, one entry for each call, so a repeated call would show up as a second
  // entry.
  void SetChannel(int32_t number, ZelString*) override { channels.push_back(number); }
  void Clear() override {}
  void SetShowing(DbShowing*, DbProgram*, uint32_t, DbChannelListItem*) override {}
  void SetNoShowing(DbChannelListItem*) override {}
  void SetChannelInfo(DbChannelListItem*, int32_t) override {}
  void SetRatingLine(ZelString*) override {}
  void SetDescription(ZelString*) override {}
  void SetThumbs(const DbThumbsRating&) override {}
  void SetColors(int32_t, int32_t, int32_t) override {}
  void ClearControls() override {}
  void Draw() override {}
  void DumpState(ZelDumper*) override {}
  UiTime GetLastDrawTime() override { return UiTime(); }
};

// The guide with its surroundings replaced: settings, clock, tuning, dialogs and context changes
// are fields here. A test sets the answers, sends keys or events and then reads the lists of what
// the guide did.
class ProbeGuide : public Guide {
 public:
  // Set before the screen is made: its banner.
  static inline GuideHeader* nextHeader = nullptr;
  // What the banner query answers once asked.
  DbWhatsOnNowRecord bannerItem;
  // The channel playing at entry is number 7, its other entry words zero, and the clock stands at
  // 10:00 on kToday. Start offsets given to Showing count from this time.
  explicit ProbeGuide(const ContextRow* row) : Guide(row) {
    uint32_t entry[kDbEntryWords] = {};
    entry[kDbEntryNumber] = 7;
    playing = new (Pool()) DbChannelListItem(0, 0, entry, nullptr);
    now.SetDaysSeconds(kToday, 10 * 3600);
  }

  // The unit and its settings.
  int32_t satellite = 0;
  const char* environment = nullptr;
  int32_t storedStyle = 0;
  // A status other than 0 makes the read or the store fail with that error.
  ZelStatus styleReadStatus = 0, styleStoreStatus = 0;
  std::vector<int32_t> storedStyles, storedChannelSets;
  UiTime now;
  int32_t idle = 0;
  // What happened.
  std::vector<std::string> calls;
  std::vector<int32_t> created;
  // The context id and value of each change asked for. GotoContext only notes them, so the guide
  // stays on screen and a test can go on sending it keys.
  std::vector<std::pair<int32_t, int32_t>> gone;
  std::vector<uint32_t> tuned;
  std::vector<int32_t> dialogs;  // the now-tuned argument of each record dialog
  RecordDialogResult dialogResult;
  int32_t bonks = 0, sounds = 0;
  ref<DbChannelListItem> playing;
  // The options page: edits the record and answers whether it hands it back.
  std::function<bool(GuideOptionsInfo*)> options;
  // The cast holds because CreateEngine makes nothing but a TestEngine. The engine changes with a
  // style switch, so fetch it again after one.
  TestEngine* Engine() const { return static_cast<TestEngine*>(GetEngine()); }

 protected:
  ref<GuideGuts> CreateEngine(int32_t style) override {
    created.push_back(style);
    return new (Pool()) TestEngine(style, &calls);
  }
  ref<GuideHeader> CreateBanner(VxOsdRegion*) override { return nextHeader; }
  ZelStatus ReadBannerItem(DbWhatsOnNowRecord* out) override {
    *out = bannerItem;
    return 0;
  }
  int32_t FHasSatelliteTuner() override { return satellite; }
  UiTime Now() override { return now; }
  const char* StyleFromEnvironment() override { return environment; }
  // On an error the caller's value is left untouched.
  ZelStatus ReadStoredStyle(int32_t* style) override {
    if (styleReadStatus) return styleReadStatus;
    *style = storedStyle;
    return 0;
  }
  ZelStatus StoreStyle(int32_t style) override {
    storedStyles.push_back(style);
    return styleStoreStatus;
  }
  int32_t ReadChannelSet() override { return 4; }
  void StoreChannelSet(int32_t set) override { storedChannelSets.push_back(set); }
  int32_t FRemoteHasDisplayKey() override { return 1; }
  int32_t FApgBooting() override { return 0; }
  void OpenSession() override {}
  ref<DbChannelListItem> PlayingChannel() override { return playing; }
  // The same 5 is SessionEvent's default session, so an event made without a session counts as the
  // guide's own.
  int32_t SessionId() override { return 5; }
  void Tune(DbChannelListItem* channel) override { tuned.push_back(channel ? channel->GetNumber() : 0); }
  ref<ZelCore> RunOptionsPage(GuideOptionsInfo* info) override {
    // Without a function set, the real options page runs and takes its keys from the test. With
    // one set, null means that the page ended without handing its record back, even if it had
    // changed the record.
    if (!options) return Guide::RunOptionsPage(info);
    return options(info) ? ref<ZelCore>(info) : nullptr;
  }
  RecordDialogResult RunRecordDialogFor(DbShowing*, int32_t nowTuned) override {
    dialogs.push_back(nowTuned);
    return dialogResult;
  }
  void ShowBusy() override {}
  void GotoContext(int32_t id, int32_t value) override { gone.push_back({id, value}); }
  int32_t IdleSeconds() override { return idle; }
  void PlayBonk() override { bonks++; }
  // Only effect 7 is counted; other sounds pass unnoticed.
  void PlaySound(int32_t effect) override { sounds += effect == 7; }
};

// The factory that Open puts in the guide's row, so the context code can make a probe wherever it
// would make the guide.
ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeGuide(row);
  return 0;
}

class GuideTest : public rectest::RecBox {
 protected:
  void SetUp() override {
    RecBox::SetUp();
    // The guide's genre paths and names come from this tree. It is global, so TearDown takes it
    // away again before the pool it lives in goes.
    PVRGlobals::SetGenreMapper(new (pool) guidetest::TreeMapper(guidetest::StandardTree()));
  }
  void TearDown() override {
    probe = nullptr;
    PVRGlobals::SetGenreMapper(nullptr);
    RecBox::TearDown();
  }
  // The guide made for a unit, initialised and entered.
  ProbeGuide* Open(int32_t satellite, const char* environment = nullptr, int32_t stored = 0, ZelStatus readStatus = 0) {
    // Puts a probe in place of the guide's screen and enters it through the context code. A test
    // may call this more than once: each call gives a new probe with empty lists, and probe then
    // points to the new one.
    ContextStatus* status = contexts->FindContextStatus(kContextGuide);
    EXPECT_TRUE(status);
    status->rowM.factory = MakeProbe;
    status->nStateM = 0;
    // The screen is made here and not by GotoContext, so that the unit's settings can be filled in
    // first: the style is chosen while the guide is initialised, before this function returns.
    MakeProbe(&status->screenM, pool, &status->rowM);
    probe = static_cast<ProbeGuide*>(status->screenM.get());
    probe->satellite = satellite;
    probe->environment = environment;
    probe->storedStyle = stored;
    probe->styleReadStatus = readStatus;
    contexts->GotoContext(kContextGuide, 0, nullptr);
    EXPECT_EQ(contexts->GetCurrentContextId(), kContextGuide);
    return probe;
  }
  // A stored showing at start (seconds from the probe's now) for duration.
  DbObjId Showing(int32_t start, int32_t duration) {
    // The absolute second is split again into day and second of the day. At 10:00 a start of -600
    // gives 9:50, second 35400 of the same day.
    const uint32_t at = probe->now.GetSeconds() + start;
    ref<DbShowing> showing;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> program;
                ref<DbStation> station;
                ref<DbRecording> r;
                if (ZelStatus s = DbProgramBase::New(Text("News").get(), &program)) return s;
                if (ZelStatus s = DbStationBase::New(Text("KXYZ").get(), Text("Nine").get(), &station)) return s;
                if (ZelStatus s = DbRecordingBase::New(5000, 20, 60, 7, 2, 0, &r)) return s;
                if (ZelStatus s = DbShowingBase::NewIn(r, at / 86400, duration, program, station, at % 86400, &showing))
                  return s;
                // The recording made along with the showing is pointed back at it within the same
                // commit.
                r->SetShowing(showing.get());
                return kZelOk;
              }),
              0);
    // The null id tells that the commit failed; the check above records the failure but does not
    // end the test.
    return showing ? showing->GetObjectRef() : DbNullObjId;
  }
  // Selects the stored showing as the banner query would.
  void Select(const DbObjId& id) {
    ref<DbShowing> showing;
    // A failed fetch returns from here only, and the selection then stays as it was.
    ASSERT_EQ(Job([&]() -> ZelStatus { return DbShowing::Fetch(id, &showing); }), 0);
    probe->SetCurrentShowing(showing.get());
  }
  // A video session event as the guide would receive it; another session number makes it one the
  // guide must ignore.
  static EvtEvent SessionEvent(int32_t kind, int32_t session = 5) {
    EvtEvent event = EvtEvent::Make(71, static_cast<uint16_t>(kind));
    event.SetWord(TvSessionEventLayout::kWordSession, static_cast<uint32_t>(session));
    return event;
  }

  ProbeGuide* probe = nullptr;
};

TEST_F(GuideTest, TheStyleByUnitEnvironmentAndStoredValue) {
  struct Case {
    const char* what;
    int32_t satellite;
    const char* environment;
    int32_t stored;
    ZelStatus readStatus;
    int32_t style;
    const char* logged;
  };
  // Off satellite the style is 1 whatever is set. On satellite the environment comes before the
  // stored value, and only in capitals: "grid" is not taken as GRID. Nothing stored gives the grid
  // without a word; a bad value or a failed read gives it with a warning, even if the stored value
  // was 1.
  const Case cases[] = {
      {"standalone ignores all", 0, "GRID", 2, 0, 1, nullptr},
      {"GRID", 1, "GRID", 1, 0, 2, nullptr},
      {"KELU", 1, "KELU", 2, 0, 1, nullptr},
      {"other environment falls back", 1, "grid", 1, 0, 1, nullptr},
      {"stored grid", 1, nullptr, 2, 0, 2, nullptr},
      {"none stored", 1, nullptr, 0, 0, 2, nullptr},
      {"bogus stored", 1, nullptr, 9, 0, 2, "WARNING: InitializeGutsStyle: bogus value for guideStyleFromDatabase: 9!"},
      {"read error", 1, nullptr, 1, 0x30001, 2, "WARNING: InitializeGutsStyle: error "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Logged();
    Open(c.satellite, c.environment, c.stored, c.readStatus);
    EXPECT_EQ(probe->GetStyle(), c.style);
    // One entry: the style is settled before an engine is made, so no engine is made and thrown
    // away.
    EXPECT_EQ(probe->created, (std::vector<int32_t>{c.style}));
    if (c.logged) {
      EXPECT_TRUE(LoggedText(c.logged));
    }
  }
}

TEST_F(GuideTest, EnteringStartsTheEngineFreshOnThePlayingChannel) {
  Open(0);
  // Initialize must come before EnterGuideMode, as the engine gets its region there.
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"1:Initialize", "1:EnterGuideMode 7 fresh"}));
  EXPECT_EQ(probe->GetCurrentChannel(), probe->playing.get());
  EXPECT_EQ(probe->GetEntryChannel(), probe->playing.get());
  // The top-level genre alone is the path; the filter is off.
  EXPECT_EQ(Codes(probe->GetGenrePath()), (std::vector<int32_t>{10}));
  EXPECT_FALSE(probe->FGenreFilterOn());
  // Leaving for live television tells the engine so and drops the channel.
  EXPECT_EQ(probe->RemapContextId(kContextLiveTv), kContextLiveTv);
  // RemapContextId is the step that tells the engine. The channel is dropped with it, so a later
  // entry can't start from an old selection.
  EXPECT_EQ(probe->calls.back(), "1:ExitGuideMode live");
  EXPECT_EQ(probe->GetCurrentChannel(), nullptr);
}

TEST_F(GuideTest, TheBannerNamesTheChannelTheSelectionMovesTo) {
  ref<NotingHeader> header = new (pool) NotingHeader();
  // Set before Open, because the banner is made while the guide is being initialised, and cleared
  // right after so that later probes do not share it.
  ProbeGuide::nextHeader = header.get();
  Open(0);
  ProbeGuide::nextHeader = nullptr;
  EXPECT_EQ(header->channels, (std::vector<int32_t>{7}));
  uint32_t entry[kDbEntryWords] = {};
  entry[kDbEntryNumber] = 9;
  ref<DbChannelListItem> other = new (pool) DbChannelListItem(0, 0, entry, nullptr);
  probe->SetCurrentChannel(other.get());
  probe->SetCurrentChannel(other.get());
  // Setting the same channel twice names it once.
  EXPECT_EQ(header->channels, (std::vector<int32_t>{7, 9}));
  // No channel leaves the last one named.
  probe->SetCurrentChannel(nullptr);
  EXPECT_EQ(header->channels, (std::vector<int32_t>{7, 9}));
}

TEST_F(GuideTest, ForwardAndReverseRepeatSlowlyWhileTheGuideIsShown) {
  ref<UserEventSource> source = new (pool) UserEventSource(graph.get());
  // The source must be installed before Open, since entering the guide is what sets the repeat
  // times on it.
  GetUiLibGlobals()->SetInputSource(source.get());
  Open(0);
  for (TvKeyCode key : {TVKEY_FORWARD, TVKEY_REVERSE}) {
    EXPECT_EQ(source->GetRepeatDelay(key), 1500);
    EXPECT_EQ(source->GetRepeatRate(key), 1200);
  }
  // Leaving for another screen, not only for live television, puts the times back to 0.
  probe->RemapContextId(kContextNowShowing);
  for (TvKeyCode key : {TVKEY_FORWARD, TVKEY_REVERSE}) {
    EXPECT_EQ(source->GetRepeatDelay(key), 0);
    EXPECT_EQ(source->GetRepeatRate(key), 0);
  }
  GetUiLibGlobals()->SetInputSource(nullptr);
}

TEST_F(GuideTest, TheQueryTimeShowsTheComingHalfHourOffSatellite) {
  struct Case {
    int32_t satellite, hour, minute;
    int32_t expectHour, expectMinute;
  };
  // Off satellite five minutes are added in the last five minutes of a half hour: 10:25 becomes
  // 10:30 and 10:29 becomes 10:34, while 10:24 and 10:30 stay. 23:59 becomes 0:04, past midnight.
  // On satellite the time is taken as it is.
  const Case cases[] = {
      {0, 10, 26, 10, 31}, {0, 10, 24, 10, 24}, {0, 10, 25, 10, 30}, {0, 10, 29, 10, 34}, {0, 10, 30, 10, 30},
      {0, 10, 55, 11, 0},  {0, 23, 59, 0, 4},   {1, 10, 26, 10, 26}, {1, 10, 57, 10, 57},
  };
  Open(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.satellite) + " " + std::to_string(c.hour) + ":" + std::to_string(c.minute));
    // One probe serves the whole table, because InitQueryTime asks for the tuner and the clock
    // each time it is called.
    probe->satellite = c.satellite;
    probe->now.SetDaysSeconds(kToday, c.hour * 3600 + c.minute * 60);
    probe->InitQueryTime();
    EXPECT_EQ(probe->GetQueryTime().GetHour(), static_cast<uint32_t>(c.expectHour));
    EXPECT_EQ(probe->GetQueryTime().GetMinute(), static_cast<uint32_t>(c.expectMinute));
  }
  UiTime t;
  t.SetDaysSeconds(kToday, 10 * 3600 + 47 * 60 + 13);
  // 10:47:13 goes down to 10:30:00 on the same day; 10:29:59 goes down to 10:00:00.
  EXPECT_EQ(probe->FloorToHalfHour(t).GetSecondOfDay(), 10u * 3600 + 1800);
  EXPECT_EQ(probe->FloorToHalfHour(t).GetDay(), kToday);
  t.SetDaysSeconds(kToday, 10 * 3600 + 29 * 60 + 59);
  EXPECT_EQ(probe->FloorToHalfHour(t).GetSecondOfDay(), 10u * 3600);
}

TEST_F(GuideTest, TheGridIsRefusedOnAStandaloneBox) {
  Open(0);
  probe->calls.clear();
  Logged();
  probe->SwitchGuts(Guide::kStyleGrid);
  EXPECT_TRUE(LoggedText("WARNING: SwitchGuts: tried to switch to the Grid on a standalone box!\n"));
  EXPECT_EQ(probe->GetStyle(), Guide::kStyleList);
  // The refusal comes before anything is touched: the old engine is not told to leave and no style
  // is stored.
  EXPECT_TRUE(probe->calls.empty());
  EXPECT_TRUE(probe->storedStyles.empty());
}

TEST_F(GuideTest, ASwitchHandsTheChannelToAFreshEngineAndStoresTheStyle) {
  Open(1, "KELU");
  probe->calls.clear();
  probe->SwitchGuts(Guide::kStyleGrid);
  // The old engine leaves before the new one is initialised, so the two never hold the region at
  // once. The channel goes over and the entry is fresh.
  EXPECT_EQ(probe->calls,
            (std::vector<std::string>{"1:ExitGuideMode", "2:Initialize", "2:EnterGuideMode 7 fresh"}));
  EXPECT_EQ(probe->storedStyles, (std::vector<int32_t>{2}));
  // Without a current channel the entry channel goes over; a failed store
  // is logged and the switch stays.
  probe->SetCurrentChannel(nullptr);
  // Any status other than 0 counts as a failed store. The style on screen has changed by then and
  // is not taken back.
  probe->styleStoreStatus = 0x30001;
  probe->calls.clear();
  Logged();
  probe->SwitchGuts(Guide::kStyleList);
  EXPECT_EQ(probe->calls.back(), "1:EnterGuideMode 7 fresh");
  EXPECT_EQ(probe->GetStyle(), Guide::kStyleList);
  EXPECT_TRUE(LoggedText("WARNING: SwitchGuts: error "));
  // The same style again does nothing.
  probe->calls.clear();
  probe->SwitchGuts(Guide::kStyleList);
  EXPECT_TRUE(probe->calls.empty());
}

TEST_F(GuideTest, KeysGoToTheEngineOrTheScreen) {
  Open(0);
  probe->calls.clear();
  // A digit key is told by its distance from kKeyNum0, so kKeyNum0 + 4 reaches the engine as 4.
  // Directions become one flag: 1 for down, right, up a channel and forward, 0 for the opposite.
  for (int32_t key : std::vector<int32_t>{kKeyDown, kKeyLeft, kKeySurfUp, kKeyNum0 + 4, kKeyForward, kKeyDelimiter,
                                          kKeyCatchup})
    probe->OnKey(key);
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"1:OnUpDown 1", "1:OnLeftRight 0", "1:OnSurf 1", "1:OnNumber 4",
                                                    "1:OnPlayDirection 1", "1:OnDelimiter", "1:OnCatchup"}));
  EXPECT_EQ(probe->sounds, 1);
  // CLEAR ends a typed number, else leaves for live television.
  probe->Engine()->wantClear = true;
  // The engine's answer decides what CLEAR means: while it wants the key, the screen stays and no
  // context change is asked for.
  probe->OnKey(kKeyClear);
  EXPECT_EQ(probe->calls.back(), "1:OnClear");
  EXPECT_TRUE(probe->gone.empty());
  probe->Engine()->wantClear = false;
  probe->OnKey(kKeyClear);
  probe->OnKey(kKeyGuide);
  // One entry for CLEAR and one for GUIDE, both leading to live television.
  EXPECT_EQ(probe->gone, (std::vector<std::pair<int32_t, int32_t>>{{6, 14}, {6, 14}}));
  // Queries that are not the banner's go to the engine.
  EvtEvent query = EvtEvent::Make(38, 1);
  // Word 1 is the query's serial and word 2 the index, which the engine gets as plain numbers: "1
  // 77 3".
  query.SetWord(1, 77);
  query.SetWord(2, 3);
  probe->OnQuery(1, query);
  EXPECT_EQ(probe->calls.back(), "1:OnQuery 1 77 3");
}

TEST_F(GuideTest, SelectTunesWhatIsOnAndOffersToRecordWhatIsLater) {
  struct Case {
    const char* what;
    int32_t satellite, start, duration;
    bool bonk, tune, dialog;
  };
  // A showing has ended once start + duration is not after now, so -1800 + 1800 = 0 is refused.
  // Off satellite a showing that starts within 300 seconds counts as on and is tuned; at 360 it is
  // offered for recording. On satellite there is no such margin, and 300 already opens the dialog.
  const Case cases[] = {
      {"ended", 0, -3600, 1800, true, false, false},
      {"ends now", 0, -1800, 1800, true, false, false},
      {"on now", 0, -600, 1800, false, true, false},
      {"in five minutes off satellite", 0, 300, 1800, false, true, false},
      {"in six minutes off satellite", 0, 360, 1800, false, false, true},
      {"in five minutes on satellite", 1, 300, 1800, false, false, true},
      {"on now on satellite", 1, 0, 1800, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new guide for each case, so the counts below start from zero.
    Open(c.satellite);
    Select(Showing(c.start, c.duration));
    probe->OnKey(kKeySelect);
    EXPECT_EQ(probe->bonks, c.bonk ? 1 : 0);
    EXPECT_EQ(probe->tuned.size(), c.tune ? 1u : 0u);
    // Tuning alone does not leave the guide. The flag is kept until the session reports the
    // channel.
    EXPECT_EQ(probe->FLeaveAfterTuning(), c.tune ? 1 : 0);
    EXPECT_EQ(probe->dialogs.size(), c.dialog ? 1u : 0u);
  }
  // The channel alone: the engine says whether it may be tuned.
  Open(0);
  // No showing is selected here, so SELECT works from the channel, and the engine's
  // FSelectionOnNow takes the place of the showing's times.
  probe->OnKey(kKeySelect);
  EXPECT_EQ(probe->tuned, (std::vector<uint32_t>{7}));
  probe->Engine()->selectionOnNow = false;
  probe->OnKey(kKeySelect);
  EXPECT_EQ(probe->bonks, 1);
  // No channel: refused.
  probe->SetCurrentChannel(nullptr);
  probe->OnKey(kKeySelect);
  EXPECT_EQ(probe->bonks, 2);
}

TEST_F(GuideTest, TheRecordDialogsNextScreenIsFollowed) {
  Open(0);
  const DbObjId later = Showing(3600, 1800);
  Select(later);
  // The dialog's answer names a context and a value, and the guide goes there unchanged.
  probe->dialogResult = {8, 3};
  probe->OnKey(kKeySelect);
  EXPECT_EQ(probe->gone, (std::vector<std::pair<int32_t, int32_t>>{{8, 3}}));
  ASSERT_TRUE(probe->GetLastShowing());
  // The showing is remembered as the last one acted on, which the actions title is built from; it
  // starts in an hour, so the title is the one for later showings.
  EXPECT_TRUE(probe->GetLastShowing()->GetObjectRef() == later);
  ref<ZelString> title;
  probe->GetActionsTitle(&title);
  EXPECT_EQ(UiText(title.get()), Res(Guide::kActionsLater));
}

TEST_F(GuideTest, BackFromTheScreenTheRecordDialogOpenedTheGuideKeepsItsPlace) {
  Open(0);
  Select(Showing(3600, 1800));
  probe->dialogResult = {12, 12};
  probe->OnKey(kKeySelect);
  ASSERT_EQ(probe->gone, (std::vector<std::pair<int32_t, int32_t>>{{12, 12}}));
  ContextArgs args;
  // Runs the three steps of a context change in their order and returns the engine's last note,
  // which tells whether the entry was fresh. The argument is used both as the screen gone to and
  // as the one come back from.
  auto leaveAndEnterFrom = [&](int32_t previous) {
    probe->RemapContextId(previous);
    probe->Exit(&args);
    probe->Enter(&args, previous, nullptr);
    return probe->calls.back();
  };
  EXPECT_EQ(leaveAndEnterFrom(12), "1:EnterGuideMode 7");
  // Only that once, and only from that screen.
  EXPECT_EQ(leaveAndEnterFrom(12), "1:EnterGuideMode 7 fresh");
  // The dialog names screen 12 again, but the guide is entered from another screen, so the place
  // is not kept.
  probe->OnKey(kKeySelect);
  EXPECT_EQ(leaveAndEnterFrom(kProbeContext), "1:EnterGuideMode 7 fresh");
}

TEST_F(GuideTest, RecordTunesFirstAndOpensTheDialogOnceTheChannelSettled) {
  Open(0);
  Select(Showing(-600, 1800));
  probe->OnKey(kKeyRecord);
  // The key is answered at once with a sound and a tune, while the dialog has to wait: it would
  // otherwise open over a channel that is still changing.
  EXPECT_EQ(probe->sounds, 1);
  EXPECT_EQ(probe->tuned.size(), 1u);
  EXPECT_EQ(probe->FRecordAfterTuning(), 1);
  EXPECT_TRUE(probe->dialogs.empty());
  // Another session's event is not ours.
  probe->HandleVideoSessionEvent(SessionEvent(10, 6));
  EXPECT_TRUE(probe->dialogs.empty());
  probe->HandleVideoSessionEvent(SessionEvent(10));
  // The 1 tells the dialog that the channel has been tuned for it; the showing later on gives 0.
  EXPECT_EQ(probe->dialogs, (std::vector<int32_t>{1}));
  EXPECT_EQ(probe->FRecordAfterTuning(), 0);
  // A showing later on: the dialog at once; one that ended: refused.
  Select(Showing(3600, 1800));
  probe->OnKey(kKeyRecord);
  EXPECT_EQ(probe->dialogs, (std::vector<int32_t>{1, 0}));
  Select(Showing(-3600, 1800));
  probe->OnKey(kKeyRecord);
  EXPECT_EQ(probe->bonks, 1);
  // Without a showing: refused before any sound.
  probe->ForgetCurrentShowing();
  probe->OnKey(kKeyRecord);
  EXPECT_EQ(probe->bonks, 2);
  // Three presses had a showing and made a sound, also the one refused because its showing had
  // ended. The last press adds none.
  EXPECT_EQ(probe->sounds, 3);
}

// A video manager of two inputs without media or tuners; input 1 shows
// what the test says.
struct TwoInputs {
  // These two are declared before the manager that keeps pointers to them, so they outlive it.
  videotest::MediaCalls media;
  videotest::TunerCalls tuner;
  ref<TvVideoGuts> guts;
  TwoInputs(ZelMempool* pool, EvtPipeControl* graph) {
    EXPECT_EQ(CreateMediaGlobals(), 0);
    // Set for the construction and CreateInputs only and removed again, so that tests that follow
    // do not get two inputs.
    setenv("INPUT_COUNT", "2", 1);
    guts = new (pool) TvVideoGuts(pool, graph, 0);
    // The manager needs its links before CreateInputs, and it is registered globally so that the
    // guide finds it there.
    guts->SetLinks(&media, &tuner);
    ref<MediaGlobals> globals;
    GetMediaGlobals(&globals);
    globals->SetVideoManager(guts.get());
    guts->CreateInputs();
    unsetenv("INPUT_COUNT");
  }
  ~TwoInputs() {
    ref<MediaGlobals> globals;
    GetMediaGlobals(&globals);
    // Taken out of the globals before the last reference goes, so nothing can reach it afterwards.
    // The local reference is let go before the globals are destroyed.
    if (globals) globals->SetVideoManager(nullptr);
    guts = nullptr;
    DestroyMediaGlobals();
  }
  void Show(int32_t state, DbShowing* showing) {
    // Input state is read and written under the manager's lock, so the state and its showing
    // change together.
    TvVideoLocker hold(guts.get());
    InputState* input = guts->GetInputState(1);
    input->SetState(state);
    input->GetOnNow()->Set(nullptr, showing, nullptr);
  }
};

TEST_F(GuideTest, RecordAfterTuningRefusesAShowingAnInputRecordsAlready) {
  struct Case {
    const char* what;
    int32_t state;
    bool same;  // input 1 is on the selected showing
    bool refused;
  };
  // Both conditions are needed to refuse: the input must be recording, and the showing must be the
  // selected one. Caching the same showing for live television is no recording.
  const Case cases[] = {
      {"recording it", kInputRecording, true, true},
      {"recording another", kInputRecording, false, false},
      {"only caching it", kInputLiveCache, true, false},
  };
  Open(0);
  // Both showings are on now, 9:50 to 10:20 and 9:45 to 10:45, so the difference between the cases
  // is which showing it is and not its time.
  const DbObjId selected = Showing(-600, 1800), other = Showing(-900, 3600);
  ref<DbShowing> showing, another;
  ASSERT_EQ(Job([&]() -> ZelStatus {
              if (ZelStatus s = DbShowing::Fetch(selected, &showing)) return s;
              return DbShowing::Fetch(other, &another);
            }),
            0);
  TwoInputs video(pool, graph.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    video.Show(c.state, c.same ? showing.get() : another.get());
    Select(selected);
    // One probe serves the three cases, so the counts are taken first and compared as differences.
    const int32_t bonks = probe->bonks;
    const size_t opened = probe->dialogs.size();
    probe->OnKey(kKeyRecord);
    // The key press does not look at the inputs: the check comes with the session's event, so a
    // refused case gets this far too.
    ASSERT_EQ(probe->FRecordAfterTuning(), 1);
    probe->HandleVideoSessionEvent(SessionEvent(10));
    EXPECT_EQ(probe->FRecordAfterTuning(), 0);
    EXPECT_EQ(probe->bonks - bonks, c.refused ? 1 : 0);
    EXPECT_EQ(probe->dialogs.size() - opened, c.refused ? 0u : 1u);
  }
}

TEST_F(GuideTest, TuningFromSelectLeavesForLiveTvWhenTheChannelChanged) {
  Open(0);
  probe->OnKey(kKeySelect);
  ASSERT_EQ(probe->FLeaveAfterTuning(), 1);
  probe->HandleVideoSessionEvent(SessionEvent(9));
  EXPECT_EQ(probe->gone, (std::vector<std::pair<int32_t, int32_t>>{{6, 14}}));
  EXPECT_EQ(probe->FLeaveAfterTuning(), 0);
  // The flag was cleared by the first event, so a later channel change in the guide does not leave
  // it.
  probe->HandleVideoSessionEvent(SessionEvent(9));
  EXPECT_EQ(probe->gone.size(), 1u);
}

TEST_F(GuideTest, LiveTvThatFailsToPlayShowsTheErrorScreenThatLeadsToTheMainMenu) {
  Open(0);
  Logged();
  EvtEvent failed = SessionEvent(17);
  // The status travels in its own word of the event; its name goes to the log and into the detail
  // line of the error screen.
  failed.SetWord(TvSessionEventLayout::kWordStatus, 0x30001);
  probe->HandleVideoSessionEvent(failed);
  EXPECT_TRUE(LoggedText(std::string("WARNING: Guide::Enter: error '") + ZelErrorName(0x30001) + "' from PlayLive()!"));
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextError);
  EXPECT_EQ(UiText(contexts->GetErrorTitle().get()), Res(Guide::kLiveFailedTitle));
  EXPECT_EQ(UiText(contexts->GetErrorText().get()), Res(Guide::kLiveFailedText));
  EXPECT_EQ(UiText(contexts->GetErrorDetail().get()), ZelErrorName(0x30001));
  // The error code field carries the context to go to next, not the error itself.
  EXPECT_EQ(contexts->GetErrorCode(), kContextMainMenu);
  // The error screen's SELECT follows the record.
  contexts->GetCurrentContext()->OnRemoteEvent(0, kKeySelect, nullptr);
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextMainMenu);
  // Another session's failure is not the guide's.
  Open(0);
  // Opened again because the failure above has left the guide.
  probe->HandleVideoSessionEvent(SessionEvent(17, 6));
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextGuide);
}

TEST_F(GuideTest, FiveMinutesWithoutAKeyLeaveForLiveTv) {
  Open(0);
  probe->calls.clear();
  // Exactly 300 seconds is still within the limit; 301 is the first value past it.
  probe->idle = 300;
  probe->OnHeartbeat();
  EXPECT_TRUE(probe->gone.empty());
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"1:OnHeartbeat"}));
  probe->idle = 301;
  probe->OnHeartbeat();
  EXPECT_EQ(probe->gone, (std::vector<std::pair<int32_t, int32_t>>{{6, 14}}));
  // The size is still 1: on the beat that leaves, the engine gets no heartbeat.
  EXPECT_EQ(probe->calls.size(), 1u);
}

TEST_F(GuideTest, OptionsApplyOnlyWhenThePageHandsTheRecordBack) {
  Open(1, "KELU");
  // Kept to check that a page that does not hand its record back leaves the time alone, and later
  // that one day is added to exactly this value.
  const UiTime query = probe->GetQueryTime();
  // The page changed the record but did not hand it back (a time-out or
  // STANDBY after a category was chosen): nothing changes.
  auto change = [&](GuideOptionsInfo* info) {
    // Changes each kind of setting at once, path, filter, channel set, style and time, so one
    // check after another shows that none of them got through.
    Path(&info->aFilter, {20});
    info->fFilterOn = 1;
    info->nChannelSet = 2;
    info->nStyle = 2;
    info->tGuideTime.AddFields(1, 0, 0, 0, 0);
  };
  probe->options = [&](GuideOptionsInfo* info) {
    // The record is changed but the answer is false, so the probe returns null. The guide must
    // therefore edit a copy and not its own fields.
    change(info);
    return false;
  };
  probe->calls.clear();
  probe->OnKey(kKeyDisplay);
  EXPECT_TRUE(probe->calls.empty());
  EXPECT_FALSE(probe->FGenreFilterOn());
  EXPECT_EQ(Codes(probe->GetGenrePath()), (std::vector<int32_t>{10}));
  EXPECT_EQ(probe->GetGuideChannelSet(), 4);
  EXPECT_EQ(probe->GetStyle(), 1);
  EXPECT_TRUE(UiTime::Equal(probe->GetQueryTime(), query));
  // Handed back but marked cancelled: nothing either.
  probe->options = [&](GuideOptionsInfo* info) {
    change(info);
    // The record comes back this time, so the flag inside it has to be looked at as well.
    info->fCancelled = 1;
    return true;
  };
  probe->OnKey(kKeyDisplay);
  EXPECT_TRUE(probe->calls.empty());
  // Accepted: the style first, then the rest.
  probe->options = [&](GuideOptionsInfo* info) {
    change(info);
    return true;
  };
  probe->OnKey(kKeyDisplay);
  // The style switch comes first so that the new engine is the one told about the options; the old
  // one has left and would pass on nothing.
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"1:ExitGuideMode", "2:Initialize", "2:EnterGuideMode 7 fresh",
                                                    "2:OnOptionsChanged"}));
  EXPECT_TRUE(probe->FGenreFilterOn());
  EXPECT_EQ(Codes(probe->GetGenrePath()), (std::vector<int32_t>{20}));
  EXPECT_EQ(probe->GetGuideChannelSet(), 2);
  EXPECT_EQ(probe->storedChannelSets, (std::vector<int32_t>{2}));
  // One day added in the page is 86400 seconds added to the query time.
  EXPECT_EQ(probe->GetQueryTime().GetSeconds(), query.GetSeconds() + 86400);
  int32_t category = 0, enclosing = 0;
  probe->GetGenreFilter(&category, &enclosing);
  EXPECT_EQ(category, 20);
  // The path has a single genre, so there is no enclosing one and -1 is given.
  EXPECT_EQ(enclosing, -1);
}

TEST_F(GuideTest, TheOptionsAppliedAreTheOnesThatChanged) {
  Open(0);
  // Nothing changed: the engine is not bothered.
  probe->options = [](GuideOptionsInfo*) { return true; };
  // The page hands the record back unchanged, so each value is compared with the present one
  // before the engine is told.
  probe->calls.clear();
  probe->OnKey(kKeyDisplay);
  EXPECT_TRUE(probe->calls.empty());
  // A filter turned on with an empty path is stored as off; a time before
  // now is raised to now.
  probe->options = [](GuideOptionsInfo* info) {
    // Taking out the whole path while the filter is marked on gives a filter that names no genre.
    // The time is put a day back in the same record.
    info->aFilter.Remove(0, info->aFilter.Count());
    info->fFilterOn = 1;
    info->tGuideTime.AddFields(-1, 0, 0, 0, 0);
    return true;
  };
  probe->OnKey(kKeyDisplay);
  // One call for both changes: the engine is told once, after the values have been put right.
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"1:OnOptionsChanged"}));
  EXPECT_FALSE(probe->FGenreFilterOn());
  EXPECT_TRUE(UiTime::Equal(probe->GetQueryTime(), probe->now));
  // Asked for live television: gone, nothing applied.
  probe->calls.clear();
  probe->options = [](GuideOptionsInfo* info) {
    info->fGotoLiveTv = 1;
    // A channel set is changed along with the request to leave, to show that leaving comes first
    // and drops it.
    info->nChannelSet = 1;
    return true;
  };
  probe->OnKey(kKeyDisplay);
  EXPECT_EQ(probe->gone, (std::vector<std::pair<int32_t, int32_t>>{{6, 14}}));
  EXPECT_TRUE(probe->calls.empty());
}

TEST_F(GuideTest, TheRealOptionsPageStandbyAfterACategoryChangesNothing) {
  Open(0);
  probe->calls.clear();
  // DOWN five times reaches the category row (no style row here); the
  // filter page takes DOWN and SELECT (Sports, a leaf); STANDBY then ends
  // the options page without its record.
  Keys({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeySelect, kKeyDown, kKeySelect, kKeyStandby});
  // The keys are queued beforehand because this call returns only when the page has ended. No
  // options function is set, so the probe runs the real page.
  probe->RunGuideOptions();
  EXPECT_TRUE(probe->calls.empty());
  EXPECT_FALSE(probe->FGenreFilterOn());
  EXPECT_EQ(Codes(probe->GetGenrePath()), (std::vector<int32_t>{10}));
  // The same with the page accepted: the category is on.
  Keys({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeySelect, kKeyDown, kKeySelect, kKeySelect});
  probe->RunGuideOptions();
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"1:OnOptionsChanged"}));
  EXPECT_TRUE(probe->FGenreFilterOn());
  // The filter page's choice takes effect once the page's own SELECT has accepted the record.
  EXPECT_EQ(Codes(probe->GetGenrePath()), (std::vector<int32_t>{20}));
}

TEST_F(GuideTest, TheTitleLineNamesTheChannelSetAndTheFilter) {
  Open(0);
  // The first six characters of the format are taken as its fixed start, so the check does not
  // depend on the time that is filled in after them.
  const std::string head = Res(Guide::kTitleFormat).substr(0, 6);
  std::string title = probe->BuildTitleText();
  EXPECT_EQ(title.find(head), 0u) << title;
  EXPECT_NE(title.find("    " + Res(Guide::kChannelSetAll) + Res(Guide::kTitleFilterIntro) + Res(Guide::kTitleNoFilter)),
            std::string::npos)
      << title;
  probe->options = [](GuideOptionsInfo* info) {
    // A path of two genres: the title names both in order, with the separator between them.
    Path(&info->aFilter, {40, 41});
    info->fFilterOn = 1;
    return true;
  };
  probe->OnKey(kKeyDisplay);
  title = probe->BuildTitleText();
  EXPECT_NE(title.find(Res(Guide::kTitleFilterIntro) + "Series" + Res(Guide::kSeparator) + "Sitcom"),
            std::string::npos)
      << title;
  int32_t category = 0, enclosing = 0;
  probe->GetGenreFilter(&category, &enclosing);
  // The last genre of the path is the category and the one before it the enclosing one.
  EXPECT_EQ(category, 41);
  EXPECT_EQ(enclosing, 40);
  // Standby turns the filter off.
  probe->OnEnterStandby();
  probe->GetGenreFilter(&category, &enclosing);
  EXPECT_EQ(category, -1);
  EXPECT_EQ(enclosing, -1);
}

TEST_F(GuideTest, TheNoListingsMessageFollowsTheFilterAndTheChannelSet) {
  struct Case {
    const char* what;
    int32_t satellite, set;
    bool filter;
    RmId text;
  };
  // The filter decides first, then whether the set is 4, for all channels. The satellite text is
  // used only without a filter and with fewer channels; the last case is on satellite too and gets
  // the common filtered text.
  const Case cases[] = {
      {"all channels", 0, 4, false, Guide::kNoListingsAll},
      {"fewer channels off satellite", 0, 2, false, Guide::kNoListingsOther},
      {"fewer channels on satellite", 1, 1, false, Guide::kNoListingsSatellite},
      {"filtered, all channels", 0, 4, true, Guide::kNoFilteredAll},
      {"filtered, fewer channels", 1, 2, true, Guide::kNoFilteredOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.satellite, "KELU");
    probe->options = [&](GuideOptionsInfo* info) {
      info->nChannelSet = c.set;
      // The path is still the top-level genre from entry and not empty, so the filter stays on
      // when it is marked so.
      info->fFilterOn = c.filter;
      return true;
    };
    // The settings go through the options page, as a viewer's would; where they equal the present
    // ones the key changes nothing.
    probe->OnKey(kKeyDisplay);
    probe->ShowNoListingsMessage();
    EXPECT_EQ(probe->GetNoListingsKind(), 1);
    // The hint names the DISPLAY key the remote has.
    EXPECT_EQ(UiText(probe->GetMessageText()->GetText()),
              UiFormatRes(c.text, {Res(Guide::kHintWithDisplay)}));
    probe->HideNoListingsMessage();
    // Hiding resets the kind as well as the shown flag, so the next message is chosen afresh.
    EXPECT_EQ(probe->GetNoListingsKind(), 0);
    EXPECT_FALSE(probe->FNoListingsShown());
  }
}

TEST_F(GuideTest, RowSixteenIsTheGuide) {
  // The factories are compared as function pointers, so an id that leads to another screen is
  // caught without making one.
  EXPECT_EQ(FindContextRow(kContextGuide)->factory, MakeGuide);
  EXPECT_EQ(FindContextRow(100)->factory, MakeGuideOptionsContext);
}

}  // namespace
