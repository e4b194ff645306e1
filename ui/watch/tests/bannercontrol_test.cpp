// The channel and program banner: its time-outs, the icon well and its keys,
// the channel box, the title's size, thumbs presses, the mode keys and the
// banner query's answers (only its own).
#include "ui/watch/bannercontrol.h"

#include <algorithm>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db/cache/lists/dbchannellist.h"
#include "db/query/dbwhatsonnow.h"
#include "db/query/tests/queryfixture.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "graphics/osddrawlist.h"
#include "graphics/osdregion.h"
#include "graphics/resourcemanager.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "input/tvkeycode.h"
#include "ui/framework/channeltextcontrol.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/tests/uiscreen.h"
#include "ui/framework/widgetmanager.h"
#include "ui/watch/tests/guidebox.h"

namespace {

// A lineup whose highest number is 999.
class ProbeChannelText : public ChannelTextControl {
 public:
  using ChannelTextControl::ChannelTextControl;

 protected:
  uint32_t ReadHighestChannelNumber() override { return 999; }
};

class ProbeBanner : public BannerControl {
 public:
  explicit ProbeBanner(VxOsdRegion* region) : BannerControl(region) {
    ref<ChannelTextControl> channel =
        new (Pool()) ProbeChannelText(Rect{548, 44, 643, 66}, region, nullptr, kTextFontFranklin, 20);
    SetChannelNumControl(channel.get());
  }
  int32_t session = 2, satellite = 0, setupDone = 1, timeoutSetting = 0, delimiter = 1, recorded = 0,
          completed = 0, recordable = 1, inputs = 1, locks = 0, mail = 0, bonks = 0, itemStatus = kZelOk;
  int32_t hasSeries = 1, seriesStatus = kZelOk;
  std::string title = "News";
  std::vector<int32_t> sounds, tasks, usages;
  DbThumbsRating seriesRating, written;
  ref<DbChannelListItem> tuned;
  ref<DbSeries> series;
  ref<DbProgram> program;
  DbWhatsOnNowRecord item;
  UiTime now;

 protected:
  int32_t FHasVideoSession() override { return 1; }
  int32_t SessionType() override { return session; }
  int32_t FSatellite() override { return satellite; }
  int32_t FDigitalTuners() override { return satellite; }
  int32_t FSetupCompleteBit2() override { return setupDone; }
  int32_t BannerTimeoutSetting() override { return timeoutSetting; }
  int32_t FRemoteHasDelimiter() override { return delimiter; }
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
  void Bonk() override { bonks++; }
  UiTime Now() override { return now; }
  int32_t FShowingRecorded() override { return recorded; }
  int32_t FCompletedRecording() override { return completed; }
  ref<DbChannelListItem> TunedChannel() override { return tuned; }
  int32_t FInputRecordable() override { return recordable; }
  int32_t CountInputs() override { return inputs; }
  int32_t LocksState() override { return locks; }
  int32_t FNewMail() override { return mail; }
  UiTime PictureTime() override { return now; }
  ref<DbWhatsOnNowQuery> CreateBannerQuery(const UiTime&, DbChannelListItem*) override { return nullptr; }
  ZelStatus ReadQueryItem(DbWhatsOnNowRecord* out) override {
    *out = item;
    return itemStatus;
  }
  void DescribeShowing(DbShowing*, DbProgram*, uint32_t, DbChannelListItem*, ref<ZelString>* t,
                       ref<ZelString>* description, ref<ZelString>* rating) override {
    ZelString::Create(t, Pool(), title.c_str());
    ZelString::Create(description, Pool(), "What happened today.");
    ZelString::Create(rating, Pool(), "TV-G");
  }
  ref<DbProgram> ReadProgram(DbShowing*) override { return program; }
  void ShowingTimes(DbShowing*, UiTime* start, UiTime* end) override {
    start->SetDaysSeconds(20000, 3600);
    end->SetDaysSeconds(20000, 5400);
  }
  void StationCallSign(DbShowing*, ref<ZelString>* out) override { ZelString::Create(out, Pool(), "KELU"); }
  DbThumbsRating ProgramThumbs(DbProgram*) override { return DbThumbsRating(); }
  ref<DbSeries> ReadSeries(DbShowing*) override { return hasSeries ? series : nullptr; }
  ZelStatus ReadSeriesThumbs(DbSeries*, DbThumbsRating* out) override {
    *out = seriesRating;
    return seriesStatus;
  }
  void WriteThumbs(DbSeries*, DbShowing*, const DbThumbsRating& rating) override {
    written = rating;
    seriesRating = rating;
  }
  void PostKeyUsage(int32_t key, int32_t) override { usages.push_back(key); }
  void HandTask(int32_t task) override { tasks.push_back(task); }
};

class BannerTest : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    widgets = new (pool) WidgetManager(region.get(), Rect{0, 0, 720, 480});
    banner = new (pool) ProbeBanner(region.get());
    widgets->AddWidget(banner.get());
    uint32_t entry[kDbEntryWords] = {};
    entry[kDbEntryNumber] = 42;
    banner->tuned = new (pool) DbChannelListItem(0, 0, entry, nullptr);
    banner->now.SetDaysSeconds(20000, 4000);
  }
  void TearDown() override {
    banner = nullptr;
    widgets = nullptr;
    UiScreenFixture::TearDown();
  }
  void Press(int32_t key) {
    banner->HandleRemoteKeyEvent(key);
    widgets->UpdateWidgets();
  }
  void Show(int32_t mode) {
    banner->SetMode(mode);
    banner->ShowProgramInfo(nullptr, DbThumbsRating(), 0, 1, nullptr);
    widgets->UpdateWidgets();
    ASSERT_TRUE(banner->GetShown());
  }

  ref<WidgetManager> widgets;
  ref<ProbeBanner> banner;
};

TEST_F(BannerTest, TimerKinds) {
  struct Step {
    int32_t mode, setting, kind, timer, timeout;
  } steps[] = {
      {2, 0, kBannerTimerShort, 8000, 8000},     {1, 0, kBannerTimerShort, 4000, 4000},
      {1, 0, kBannerTimerIconWell, 8000, 4000},  {1, 0, kBannerTimerExtend, 8000, 4000},
      {1, 0, kBannerTimerShorten, 4000, 4000},   {1, 0, kBannerTimerLong, 30000, 3000},
      {1, 0, kBannerTimerShorten, 3000, 3000},   {2, 0, kBannerTimerLong, 30000, 8000},
      {2, 5000, kBannerTimerLong, 30000, 5000},  {0, 5000, kBannerTimerLong, 30000, 5000},
      {2, 0, kBannerTimerOff, 0, 0},             {2, 0, kBannerTimerExtend, 0, 0},
  };
  for (const Step& s : steps) {
    banner->SetMode(s.mode);
    banner->timeoutSetting = s.setting;
    banner->SetTimer(s.kind);
    EXPECT_EQ(banner->GetTimer(), s.timer) << "kind " << s.kind << " mode " << s.mode;
    EXPECT_EQ(banner->GetTimeout(), s.timeout) << "kind " << s.kind << " mode " << s.mode;
  }
  // Extending raises a timer that has run down to the time-out.
  Show(kBannerOneLine);
  banner->OnHeartbeat(1000);
  EXPECT_EQ(banner->GetTimer(), 3000);
  banner->SetTimer(kBannerTimerExtend);
  EXPECT_EQ(banner->GetTimer(), 4000);
}

TEST_F(BannerTest, ALongTimeOutStaysUpUntilTheQueryShortensIt) {
  banner->SetMode(1);
  banner->ShowProgramInfo(nullptr, DbThumbsRating(), 0, 0, nullptr);
  widgets->UpdateWidgets();
  EXPECT_EQ(banner->GetTimer(), 30000);
  EXPECT_EQ(banner->GetTimeout(), 3000) << "a BannerTimeout of 0 is unset";
  for (int32_t i = 0; i < 50; i++) banner->OnHeartbeat(100);
  EXPECT_TRUE(banner->GetWantShown());
  banner->SetTimer(kBannerTimerShorten);
  EXPECT_EQ(banner->GetTimer(), 3000);
  for (int32_t i = 0; i < 30; i++) banner->OnHeartbeat(100);
  EXPECT_FALSE(banner->GetWantShown());
}

// The banner keeps its texts once it timed out: its dump says whether it is
// up, which a snapshot's check reads beside the title.
TEST_F(BannerTest, ItsDumpSaysWhetherItIsShown) {
  auto dump = [&]() {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    {
      ZelDumper dumper(f);
      banner->DumpState(&dumper);
    }
    fclose(f);
    std::string out(text, size);
    free(text);
    return out;
  };
  banner->ShowProgramInfo(nullptr, DbThumbsRating(), 0, 1, nullptr);
  ref<ZelString> title;
  ZelString::Create(&title, pool, "A Title");
  banner->SetTitle(title.get());
  widgets->UpdateWidgets();
  EXPECT_NE(dump().find("shown {true}"), std::string::npos) << dump();
  for (int32_t i = 0; i < 100 && banner->GetWantShown(); i++) banner->OnHeartbeat(100);
  const std::string after = dump();
  EXPECT_NE(after.find("shown {false}"), std::string::npos) << after;
  EXPECT_NE(after.find("title {A Title}"), std::string::npos) << after;
}

TEST_F(BannerTest, TheIconWellAlwaysOffersRecordAndRefusesMovesPastItsEnds) {
  struct Case {
    int32_t recorded, completed, session, recordable;
    RmId image;
  } cases[] = {{1, 0, 2, 1, 0x1E0027}, {0, 0, 2, 1, 0x1E0026}, {0, 1, 2, 1, 0x1E0028},
               {0, 0, 3, 1, 0x1E0028}, {0, 0, 2, 0, 0x1E0028}};
  for (const Case& c : cases) {
    banner->recorded = c.recorded;
    banner->completed = c.completed;
    banner->session = c.session;
    banner->recordable = c.recordable;
    banner->RebuildIconWell();
    ASSERT_GE(banner->GetIconCount(), 1);
    EXPECT_EQ(banner->GetIconRow(0), 0);
    EXPECT_EQ(banner->GetIconImage(0), c.image) << c.recorded << c.completed << c.session << c.recordable;
  }
  banner->recorded = banner->completed = 0;
  banner->session = 2;
  // Not a satellite unit: record, locks, mail.
  banner->RebuildIconWell();
  EXPECT_EQ(banner->GetIconCount(), 3);
  EXPECT_EQ(banner->GetIconRow(2), 4);
  banner->satellite = 1;
  banner->inputs = 2;
  banner->RebuildIconWell();
  EXPECT_EQ(banner->GetIconCount(), 5);

  Show(kBannerFull);
  ASSERT_TRUE(banner->FIconWellActive());
  Press(TVKEY_UP);
  EXPECT_EQ(banner->bonks, 1);
  EXPECT_EQ(banner->GetSelectedIcon(), 0);
  for (int32_t i = 0; i < 4; i++) Press(TVKEY_DOWN);
  EXPECT_EQ(banner->GetSelectedIcon(), 4);
  EXPECT_EQ(banner->GetTimer(), 8000);
  Press(TVKEY_DOWN);
  EXPECT_EQ(banner->bonks, 2);
  EXPECT_EQ(banner->GetSelectedIcon(), 4);
  Press(TVKEY_SELECT);
  EXPECT_EQ(banner->tasks, std::vector<int32_t>{BANNER_MAIL_TASK});
  Press(TVKEY_UP);
  Press(TVKEY_UP);
  Press(TVKEY_SELECT);
  EXPECT_EQ(banner->tasks.size(), 1u) << "the audio choice is the banner's own";
  banner->completed = 1;
  Press(TVKEY_SELECT);
  EXPECT_EQ(banner->bonks, 3) << "no audio choice over a finished recording";
}

// The guide's description ends in a space and the note's words start with
// one: the banner showed "people  Press SELECT".
TEST_F(BannerTest, TheDescriptionAndItsRecordNoteAreJoinedByOneSpace) {
  auto words = [](RmId id) {
    ref<ZelString> s = RmGetString(id);
    std::string w = s ? s->Utf8() : "";
    return w.substr(std::min(w.size(), w.find_first_not_of(' ')));
  };
  struct Case {
    const char* description;
    int32_t recorded;
    RmId note;
  } cases[] = {{"Two people talk. ", 0, 0x20280},
               {"Two people talk.", 0, 0x20280},
               {"Two people talk.  ", 1, 0x2027F}};
  for (const Case& c : cases) {
    banner->recorded = c.recorded;
    Show(kBannerFull);
    ASSERT_TRUE(banner->FIconWellActive());
    ref<ZelString> about;
    ZelString::Create(&about, pool, c.description);
    banner->SetDescription(about.get());
    ref<ZelString> text;
    banner->RowDescription(0, &text);
    ASSERT_TRUE(text);
    ASSERT_FALSE(words(c.note).empty());
    EXPECT_EQ(std::string(text->Utf8()), "Two people talk. " + words(c.note)) << c.description << c.recorded;
  }
}

TEST_F(BannerTest, TheChannelBox) {
  banner->delimiter = 0;
  banner->SetChannelNum(42);
  EXPECT_FALSE(banner->GetRequiredKeys() & WidgetKeyBit(TVKEY_CATCHUP)) << "a primed number is no entry";
  banner->delimiter = 1;
  banner->SetChannelNum(-1);
  EXPECT_STREQ(banner->GetChannelTextUtf8(), "???");
  banner->SetChannelNum(42);
  EXPECT_STRNE(banner->GetChannelTextUtf8(), "???");
  // While a recording plays digits are refused and the box reads "Kelu".
  banner->session = 3;
  banner->SetFromShowing(nullptr, nullptr, nullptr, DbThumbsRating());
  EXPECT_STREQ(banner->GetChannelTextUtf8(), "Kelu");
  Press(TVKEY_NUM5);
  EXPECT_EQ(banner->bonks, 1);
  EXPECT_FALSE(banner->GetChannelNumControl()->IsInEntryMode());
  // On live television a digit starts an entry; a remote without a
  // delimiter key then needs CATCHUP for it.
  banner->session = 2;
  banner->delimiter = 0;
  Press(TVKEY_NUM5);
  EXPECT_EQ(banner->sounds, std::vector<int32_t>{2});
  EXPECT_TRUE(banner->GetChannelNumControl()->IsInEntryMode());
  EXPECT_TRUE(banner->GetRequiredKeys() & WidgetKeyBit(TVKEY_CATCHUP));
  Press(TVKEY_PLAY);
  EXPECT_FALSE(banner->GetChannelNumControl()->IsInEntryMode());
  EXPECT_FALSE(banner->GetRequiredKeys() & WidgetKeyBit(TVKEY_CATCHUP));
  EXPECT_FALSE(banner->GetWantShown()) << "a play key that ended an entry hides the banner";
}

// The channel box's clock, call sign and number, with their shadows, keep
// clear of each other in every mode, as the OSD's list of what it drew
// shows them.
TEST_F(BannerTest, TheChannelBoxLinesDoNotOverprint) {
  struct Run {
    int32_t left, top, right, bottom;
    std::string widget, text;
  };
  // The device's memory holds a banner-sized region, not the whole screen.
  ref<VxOsdScreen> own = new (pool) VxOsdScreen();
  ref<VxOsdRegion> area = own->CreateRegion(0, 0, 660, 290);
  ASSERT_TRUE(area);
  ref<ProbeBanner> box = new (pool) ProbeBanner(area.get());
  box->tuned = banner->tuned;
  box->now.SetDaysSeconds(20000, 23 * 3600 + 57 * 60);  // "pm" reaches lowest
  ref<ZelString> callSign;
  ZelString::Create(&callSign, pool, "KFOR");
  for (int32_t mode : {kBannerChannelBox, kBannerOneLine, kBannerFull}) {
    area->GetOsdRegion()->FillRect(Rect{0, 0, 660, 290}, 0);  // the last mode's texts gone
    box->SetMode(mode);
    box->SetChannelNum(100);
    box->SetCallSign(callSign.get());
    box->Draw();
    own->Update();
    std::vector<Run> runs;
    std::istringstream in(osddraws::Lines());
    for (std::string line; std::getline(in, line);) {
      std::istringstream f(line);
      std::string kind;
      int cut, clear;
      Run r;
      if (!(f >> kind >> r.left >> r.top >> r.right >> r.bottom >> cut >> clear >> r.widget) || kind != "text")
        continue;
      std::getline(f, r.text);
      r.text.erase(0, 1);
      if (r.left >= 540) runs.push_back(r);  // the channel box's column
    }
    std::set<std::string> texts;
    for (const Run& r : runs) texts.insert(r.text);
    EXPECT_TRUE(texts.count("KFOR") && texts.count("100")) << "mode " << mode << ": " << osddraws::Lines();
    EXPECT_EQ(texts.size(), 3u) << "mode " << mode << ": " << osddraws::Lines();
    for (size_t i = 0; i < runs.size(); i++)
      for (size_t j = i + 1; j < runs.size(); j++) {
        const Run &a = runs[i], &b = runs[j];
        if (a.widget == b.widget) continue;
        EXPECT_FALSE(std::max(a.top, b.top) < std::min(a.bottom, b.bottom) &&
                     std::max(a.left, b.left) < std::min(a.right, b.right))
            << "mode " << mode << ": " << a.text << " (" << a.top << "-" << a.bottom << ") over " << b.text << " ("
            << b.top << "-" << b.bottom << ")";
      }
  }
  box = nullptr;
  area = nullptr;
  own = nullptr;
}

TEST_F(BannerTest, AWideTitleIsDrawnSmallerAndLower) {
  struct Case {
    std::string title;
    int32_t size, dy;
  } cases[] = {{"News", 26, 0}, {std::string(60, 'W'), 18, 6}};
  for (const Case& c : cases) {
    Show(kBannerOneLine);
    ref<ZelString> title;
    ZelString::Create(&title, pool, c.title.c_str());
    banner->SetTitle(title.get());
    banner->Draw();
    EXPECT_EQ(banner->GetTitleFontSize(), c.size) << c.title.size();
    EXPECT_EQ(banner->GetTitleRect().top, banner->GetRect().top + 10 + c.dy) << c.title.size();
  }
}

TEST_F(BannerTest, RightCyclesTheModeOnlyWhileShownAndDisplayTogglesTheFullBanner) {
  banner->SetMode(kBannerChannelBox);
  Press(TVKEY_RIGHT);
  EXPECT_EQ(banner->GetMode(), kBannerChannelBox) << "hidden: the mode stays";
  EXPECT_TRUE(banner->GetShown());
  Press(TVKEY_RIGHT);
  EXPECT_EQ(banner->GetMode(), kBannerOneLine);
  Press(TVKEY_RIGHT);
  EXPECT_EQ(banner->GetMode(), kBannerFull);
  EXPECT_EQ(banner->GetRequestedRect().Height(), 248);
  Press(TVKEY_RIGHT);
  EXPECT_EQ(banner->GetMode(), kBannerChannelBox);
  EXPECT_EQ(banner->GetRequestedRect().Height(), 72);
  banner->session = 3;
  banner->SetMode(kBannerFull);
  Press(TVKEY_RIGHT);
  EXPECT_EQ(banner->GetMode(), kBannerOneLine);

  Press(TVKEY_DISPLAY);
  EXPECT_EQ(banner->GetMode(), kBannerFull);
  EXPECT_EQ(banner->GetRestingMode(), kBannerOneLine);
  EXPECT_TRUE(banner->GetShown());
  Press(TVKEY_DISPLAY);
  EXPECT_FALSE(banner->GetWantShown());
  EXPECT_EQ(banner->sounds, (std::vector<int32_t>{7, 7}));
}

TEST_F(BannerTest, ThumbsFirstShowTheStoredRatingThenChangeIt) {
  banner->series = new (pool) DbSeries(new (pool) DbSeriesData(), 0);
  banner->program = new (pool) DbProgram(new (pool) DbProgramData(), 0);
  ref<DbShowing> showing = new (pool) DbShowing(new (pool) DbShowingData(), 0);
  banner->SetShowing(showing.get(), nullptr, 0, nullptr, nullptr);
  banner->seriesRating.Set(2, 3, 0);
  banner->SetThumbs(banner->seriesRating);
  ASSERT_FALSE(banner->GetWantShown());
  Press(TVKEY_THUMBSUP);
  EXPECT_TRUE(banner->usages.empty()) << "a first press while hidden only shows the rating";
  EXPECT_EQ(banner->GetThumbs().GetLevel(), 2);
  EXPECT_TRUE(banner->GetShown());
  Press(TVKEY_THUMBSUP);
  EXPECT_EQ(banner->usages, std::vector<int32_t>{7});
  EXPECT_EQ(banner->written.GetLevel(), 3);
  Press(TVKEY_THUMBSDOWN);
  EXPECT_EQ(banner->usages, (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(banner->written.GetLevel(), 2);
  // A program that is no episode has no series to rate.
  banner->hasSeries = 0;
  Press(TVKEY_THUMBSUP);
  EXPECT_EQ(banner->bonks, 1);
  banner->hasSeries = 1;
  banner->seriesStatus = errDbNotFound;
  Press(TVKEY_THUMBSUP);
  EXPECT_EQ(banner->bonks, 2);
  EXPECT_EQ(banner->written.GetLevel(), 2);
}

TEST_F(BannerTest, LeftJustAfterATimeOutDismisses) {
  struct Case {
    uint32_t afterUs;
    int32_t dismissed;
  } cases[] = {{0, 1}, {500000, 1}, {500001, 0}, {2000000, 0}};
  for (const Case& c : cases) {
    Show(kBannerOneLine);
    for (int32_t i = 0; i < 100 && banner->GetWantShown(); i++) banner->OnHeartbeat(100);
    ASSERT_FALSE(banner->GetWantShown());
    UiTime after;
    after.SetDaysSeconds(0, c.afterUs / 1000000);
    after.microseconds = c.afterUs % 1000000;
    UiTime at = banner->now;
    banner->now = UiTime::Add(at, after);
    Press(TVKEY_LEFT);
    EXPECT_EQ(banner->GetLeftDismissed(), c.dismissed) << c.afterUs;
    banner->now = at;
  }
}

TEST_F(BannerTest, QueryEventsOfAnotherQueryAreNotTheBanners) {
  EXPECT_EQ(banner->OnQuery(kDbQueryItemReady, 12345), 0) << "no banner query";
  EXPECT_EQ(banner->GetBannerQuery(), nullptr);
  banner->session = 3;
  banner->InitiateBannerQuery(0, nullptr);
  EXPECT_EQ(banner->GetBannerQuery(), nullptr) << "no query while a recording plays";
}

// The banner as the box shows it, over the stand-in artwork the runs store
// and the box's faces: drawn with the text runs and the kept pictures, or
// the long way, it is the same to the pixel, the first time (pictures read
// and decoded) and again (the kept pictures, nothing read).
class DrawnBannerTest : public uitest::UiDrawVolume {
 protected:
  std::string PictureOf(RmId id) override {
    const char* build = getenv("KELU_BUILD_DIR");
    char name[32];
    snprintf(name, sizeof name, "/ui/art/%06x.png", id);
    std::string art = kelutest::ReadFile(std::string(build ? build : ".") + name);
    return art.empty() ? Picture(id) : art;
  }
  void SetUp() override {
    UiDrawVolume::SetUp();
    fonttest::InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
    // Without a session the icon well warns on every rebuild, and nobody
    // reads the log socket here: a full socket would hold the banner up.
    logMin = ZelLogMin();
    ZelSetLogMin(-1);
  }
  void TearDown() override {
    ZelSetLogMin(logMin);
    OsdSetDrawShortcuts(true);
    // The screen's regions hold the font graphics they drew with.
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetCurrentScreen(nullptr);
    region = nullptr;
    screen = nullptr;
    TvFontManagerShutdown();
    UiDrawVolume::TearDown();
  }
  int32_t logMin = 0;
  struct Look {
    int32_t mode, satellite, downs;
    int32_t rights = 0;  // RIGHT presses once shown: the banner grows or shrinks in place
    uint32_t behind = 0;  // what the screen held where the banner goes
    RmId logo = 0;  // a picture shown as the channel's logo
  };
  // The screen cleared, a new banner shown by DISPLAY in the look.
  std::vector<uint32_t> Drawn(const Look& look) {
    OsdRegion* osd = region->GetOsdRegion();
    osd->FillRect(Rect(0, 0, 720, 480), 0);
    osd->FillRect(Rect(0, 20, 720, 300), look.behind);
    ref<WidgetManager> widgets = new (pool) WidgetManager(region.get(), Rect{0, 0, 720, 480});
    ref<ProbeBanner> banner = new (pool) ProbeBanner(region.get());
    banner->now.SetDaysSeconds(20000, 4000);
    banner->satellite = banner->inputs = look.satellite;
    widgets->AddWidget(banner.get());
    ref<ZelString> title, description, callSign, rating;
    ZelString::Create(&title, pool, "The Evening News With A Rather Long Title");
    ZelString::Create(&description, pool,
                      "The day's stories from the city and the world, with the weather and the scores, and a "
                      "look at what the week brings.");
    ZelString::Create(&callSign, pool, "KELU");
    ZelString::Create(&rating, pool, "TV-G  CC");
    banner->SetTitle(title.get());
    banner->SetDescription(description.get());
    banner->SetCallSign(callSign.get());
    banner->SetRatingLine(rating.get());
    banner->SetChannelNum(42);
    banner->RebuildIconWell();
    banner->SetMode(look.mode);
    banner->HandleRemoteKeyEvent(TVKEY_DISPLAY);
    // After the key, which looks the channel's logo up.
    if (look.logo) banner->SetLogo(RmGetImage(look.logo).get());
    widgets->UpdateWidgets();
    EXPECT_TRUE(banner->GetShown());
    for (int32_t i = 0; i < look.rights; i++) {
      banner->HandleRemoteKeyEvent(TVKEY_RIGHT);
      widgets->UpdateWidgets();
    }
    for (int32_t i = 0; i < look.downs; i++) {
      banner->HandleRemoteKeyEvent(TVKEY_DOWN);
      widgets->UpdateWidgets();
    }
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < 480; y++)
      for (int32_t x = 0; x < 720; x++) pixels.push_back(osd->GetPixmap()->GetPixel(x, y));
    widgets->RemoveWidget(banner.get(), 0);
    return pixels;
  }
};

TEST_F(DrawnBannerTest, TheTextRunsAndKeptPicturesChangeNoPixel) {
  // Over a screen that held something, and grown from one line to the full
  // banner or shrunk back in place, the area is filled as the long way's
  // erases and fills do. A logo that reaches the icon well's place is
  // drawn under the well, one beside it anywhere.
  const Look looks[] = {{kBannerFull, 0, 0},      {kBannerFull, 1, 2},         {kBannerOneLine, 0, 0},
                        {kBannerChannelBox, 1, 0}, {kBannerFull, 0, 0, 0, 7},   {kBannerOneLine, 0, 0, 1, 7},
                        {kBannerOneLine, 1, 1, 1}, {kBannerOneLine, 0, 0, 2, 7}, {kBannerFull, 0, 1, 0, 0, 0x1E0011},
                        {kBannerFull, 0, 0, 0, 0, 0x1E0012}};
  for (const Look& look : looks) {
    SCOPED_TRACE(testing::Message() << "mode " << look.mode << " satellite " << look.satellite << " rights "
                                    << look.rights << " behind " << look.behind << " logo " << look.logo);
    OsdSetDrawShortcuts(false);
    std::vector<uint32_t> longWay = Drawn(look);
    OsdSetDrawShortcuts(true);
    std::vector<uint32_t> first = Drawn(look), again = Drawn(look);
    EXPECT_GT(std::count_if(longWay.begin(), longWay.end(), [](uint32_t v) { return v != 0; }), 10000);
    EXPECT_TRUE(first == longWay);
    EXPECT_TRUE(again == longWay);
  }
  ref<ImageCache> kept = GetResourceManagerState()->GetImageCache();
  EXPECT_GE(kept->DecodedCount(), 10) << "the banner's pictures are kept";
}


// One banner shown again and again: a full banner whose look is the one it
// was last drawn in is its kept copy, the same to the pixel (and in the
// OSD's list of what it shows) as the long way; a change of what it shows
// or of a picture's file between two draws draws it again.
class KeptBannerTest : public DrawnBannerTest {
 protected:
  // The device's memory holds a banner-sized region, not the whole screen:
  // only a region in it has a list of what it shows.
  void SetUp() override {
    DrawnBannerTest::SetUp();
    own = new (pool) VxOsdScreen();
    region = own->CreateRegion(0, 0, kWidth, kHeight);
    ASSERT_TRUE(region);
  }
  void TearDown() override {
    region = nullptr;
    own = nullptr;
    DrawnBannerTest::TearDown();
  }
  static constexpr int32_t kWidth = 660, kHeight = 290;
  ref<VxOsdScreen> own;
  struct State {
    std::string title = "The Evening News", callSign = "KELU",
                description = "The day's stories from the city and the world.";
    int32_t channel = 42, seconds = 4000, thumbs = 0, downs = 0;
  };
  void Apply(ProbeBanner* b, const State& s) {
    ref<ZelString> title, description, callSign;
    ZelString::Create(&title, pool, s.title.c_str());
    ZelString::Create(&description, pool, s.description.c_str());
    ZelString::Create(&callSign, pool, s.callSign.c_str());
    b->SetTitle(title.get());
    b->SetDescription(description.get());
    b->SetCallSign(callSign.get());
    b->SetChannelNum(s.channel);
    b->now.SetDaysSeconds(20000, static_cast<uint32_t>(s.seconds));
    DbThumbsRating thumbs;
    if (s.thumbs) thumbs.Set(s.thumbs, s.thumbs + 1, 0);
    b->SetThumbs(thumbs);
  }
  // The screen as it was before the banner came: something else shown.
  void Behind() {
    OsdRegion* osd = region->GetOsdRegion();
    osd->FillRect(Rect(0, 0, kWidth, kHeight), 0);
    osd->FillRect(Rect(0, 20, kWidth, 285), 7);
  }
  std::vector<uint32_t> Pixels() {
    OsdRegion* osd = region->GetOsdRegion();
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < kHeight; y++)
      for (int32_t x = 0; x < kWidth; x++) pixels.push_back(osd->GetPixmap()->GetPixel(x, y));
    return pixels;
  }
  // A new banner in that state shown the long way.
  std::vector<uint32_t> LongWay(const State& s) {
    OsdSetDrawShortcuts(false);
    Behind();
    ref<WidgetManager> widgets = new (pool) WidgetManager(region.get(), Rect{0, 0, kWidth, kHeight});
    ref<ProbeBanner> b = new (pool) ProbeBanner(region.get());
    widgets->AddWidget(b.get());
    b->RebuildIconWell();
    b->SetMode(kBannerFull);
    // What DISPLAY reads is the probe's: the state goes in after it.
    b->HandleRemoteKeyEvent(TVKEY_DISPLAY);
    Apply(b.get(), s);
    widgets->UpdateWidgets();
    for (int32_t i = 0; i < s.downs; i++) {
      b->HandleRemoteKeyEvent(TVKEY_DOWN);
      widgets->UpdateWidgets();
    }
    std::vector<uint32_t> pixels = Pixels();
    widgets->RemoveWidget(b.get(), 0);
    OsdSetDrawShortcuts(true);
    return pixels;
  }
};

TEST_F(KeptBannerTest, TheKeptBannerStandsOnlyForWhatItWasDrawnFrom) {
  ref<WidgetManager> widgets = new (pool) WidgetManager(region.get(), Rect{0, 0, kWidth, kHeight});
  ref<ProbeBanner> banner = new (pool) ProbeBanner(region.get());
  widgets->AddWidget(banner.get());
  State state;
  banner->RebuildIconWell();
  banner->SetMode(kBannerFull);
  auto press = [&](int32_t key) {
    banner->HandleRemoteKeyEvent(key);
    widgets->UpdateWidgets();
  };
  auto show = [&]() {
    Behind();
    banner->HandleRemoteKeyEvent(TVKEY_DISPLAY);
    Apply(banner.get(), state);
    widgets->UpdateWidgets();
    ASSERT_TRUE(banner->GetShown());
  };
  auto showAgain = [&]() {
    press(TVKEY_DISPLAY);
    ASSERT_FALSE(banner->GetShown());
    show();
  };
  show();
  EXPECT_EQ(banner->GetKeptDraws(), 0);
  std::vector<uint32_t> shown = Pixels();
  std::string lines = osddraws::Lines();
  EXPECT_NE(lines.find("text 77 42 270 68 1 0 BannerControl>TextControl@"), std::string::npos) << lines;
  std::vector<uint32_t> expected = LongWay(state);
  EXPECT_TRUE(shown == expected);
  // The first draw set the banner's colours: the one after it draws again.
  // A look is kept when it is drawn the second time, and shown from the
  // copy after that.
  showAgain();
  EXPECT_TRUE(Pixels() == expected);
  const int32_t settled = banner->GetKeptDraws();
  showAgain();
  EXPECT_EQ(banner->GetKeptDraws(), settled);
  EXPECT_TRUE(Pixels() == expected);
  showAgain();
  EXPECT_EQ(banner->GetKeptDraws(), settled + 1);
  EXPECT_EQ(osddraws::Lines(), lines) << "the texts and pictures it shows are listed as drawn";
  EXPECT_TRUE(Pixels() == expected);

  const uint32_t corner = RmGetImage(0x1E0018)->GetFileId();
  ASSERT_NE(corner, 0u);
  // Each change but a picture under the texts, or the thumbs icon and the
  // icon well beside them, draws over the kept frame.
  struct Change {
    const char* what;
    void (*change)(State*);
    bool framed = true;
  } changes[] = {
      {"the program", [](State* s) { s->title = "A Film About Rivers"; s->description = "Water runs."; }},
      {"the clock's minute", [](State* s) { s->seconds += 60; }},
      {"the channel", [](State* s) {
         s->channel = 43;
         s->callSign = "KTWO";
       }},
      {"the thumbs", [](State* s) { s->thumbs = 2; }, false},
      {"a picture file rewritten", nullptr, false},
      {"the icon chosen", [](State* s) { s->downs = 1; }, false},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    if (c.change) {
      c.change(&state);
    } else {
      std::string other = PictureOf(0x1E0014);
      ASSERT_EQ(Tx([&]() {
                  return FsFile::Set(TmTransaction::Current(), FsFile::tyFile, corner, other.data(),
                                     static_cast<uint32_t>(other.size()));
                }),
                0);
    }
    const int32_t kept = banner->GetKeptDraws(), framed = banner->GetFramedDraws();
    if (state.downs) {
      press(TVKEY_DOWN);
    } else {
      Apply(banner.get(), state);
      widgets->UpdateWidgets();  // shown: drawn again at once
    }
    EXPECT_EQ(banner->GetFramedDraws(), framed + (c.framed ? 1 : 0));
    std::vector<uint32_t> now = LongWay(state);
    EXPECT_FALSE(now == expected) << "the change shows";
    EXPECT_EQ(banner->GetKeptDraws(), kept);
    EXPECT_TRUE(Pixels() == now);
    showAgain();
    // A banner shown again starts where its icon well starts: the look
    // before the key, whose copy is still kept.
    const bool same = banner->GetSelectedIcon() == state.downs;
    state.downs = banner->GetSelectedIcon();
    if (!same) {
      EXPECT_EQ(banner->GetKeptDraws(), kept + 1);
      EXPECT_TRUE(Pixels() == expected);
      continue;
    }
    EXPECT_EQ(banner->GetKeptDraws(), kept);
    EXPECT_TRUE(Pixels() == now);
    showAgain();
    EXPECT_EQ(banner->GetKeptDraws(), kept + 1);
    EXPECT_TRUE(Pixels() == now);
    expected = now;
  }
  // Through a hole in the region what was behind shows: drawn each time.
  const Rect hole(300, 150, 340, 170);
  press(TVKEY_DISPLAY);
  Behind();
  region->GetOsdRegion()->SetExclusionRects(&hole, 1);
  const int32_t kept = banner->GetKeptDraws();
  state.title = "Seen Through A Hole";
  show();
  showAgain();
  showAgain();
  EXPECT_EQ(banner->GetKeptDraws(), kept);
  std::vector<uint32_t> withHole = Pixels();
  EXPECT_EQ(withHole[160 * kWidth + 320], 7u) << "behind the banner";
  EXPECT_TRUE(withHole == LongWay(state));
  // Nor is what was drawn around a hole kept for the banner without it.
  region->GetOsdRegion()->SetExclusionRects(nullptr, 0);
  showAgain();
  std::vector<uint32_t> without = Pixels();
  EXPECT_NE(without[160 * kWidth + 320], 7u) << "the banner where the hole was";
  EXPECT_TRUE(without == LongWay(state));
  widgets->RemoveWidget(banner.get(), 0);
}

// The live banner with its own query on the guide box, whose events come
// back to the banner as the context manager hands them on.
class QueriedBanner : public ProbeBanner {
 public:
  using ProbeBanner::ProbeBanner;
  EvtPipeElem* listener = nullptr;

 protected:
  // As the banner makes it, with the test's listener.
  ref<DbWhatsOnNowQuery> CreateBannerQuery(const UiTime& time, DbChannelListItem* channel) override {
    return DbWhatsOnNowQueryImpl::CreateAllChannels(Pool(), listener, 3, 1, 0, 10, 0x10004, time.ToZelTime(),
                                                    channel);
  }
  ZelStatus ReadQueryItem(DbWhatsOnNowRecord* out) override { return BannerControl::ReadQueryItem(out); }
};

using guidetest::kDay;
using guidetest::kHour;

struct QueriedBannerTest : guidebox::GuideBox {
  void SetUp() override {
    // Idle queries check their rows again at once rather than after 30 s.
    setenv("DB_QUERY_IDLE_MS", "20", 1);
    GuideBox::SetUp();
    widgets = new (pool) WidgetManager(region.get(), Rect{0, 0, 720, 480});
    banner = new (pool) QueriedBanner(region.get());
    widgets->AddWidget(banner.get());
    banner->listener = forwarder.get();
    forwarder->owner = banner.get();
    forwarder->callback = [](void* owner, int32_t kind, int32_t queryId, int32_t) {
      static_cast<QueriedBanner*>(owner)->OnQuery(kind, queryId);
    };
  }
  void TearDown() override {
    if (banner) banner->CancelBannerQuery();
    forwarder->callback = nullptr;
    if (widgets && banner) widgets->RemoveWidget(banner.get(), 0);
    banner = nullptr;
    widgets = nullptr;
    GuideBox::TearDown();
    unsetenv("DB_QUERY_IDLE_MS");
  }
  ref<WidgetManager> widgets;
  ref<QueriedBanner> banner;
};

// Tuned to a station whose schedule does not reach the time yet, the banner
// names no program; once another process stores that day, the same query
// brings the banner the showing on the air, shown at once while it is up.
TEST_F(QueriedBannerTest, ADayStoredLaterBringsTheProgramWithoutANewQuery) {
  banner->tuned = Channel(0);
  banner->now.SetDaysSeconds(kDay + 1, 600);
  banner->InitiateBannerQuery(0, nullptr);
  DbWhatsOnNowQuery* query = banner->GetBannerQuery();
  ASSERT_NE(query, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return query->FActiveSettled() == 1; }));
  banner->ShowProgramInfo(nullptr, DbThumbsRating(), 0, 0, nullptr);
  widgets->UpdateWidgets();
  ASSERT_TRUE(banner->GetShown());
  EXPECT_EQ(banner->GetShowing(), nullptr) << "no day yet";

  ASSERT_EQ(querytest::InOtherProcess([&] {
              std::unique_ptr<Vouch> vouch;
              return Commit([&]() -> ZelStatus {
                ref<DbStation> st;
                ref<DbProgram> program;
                ref<DbStationDay> day;
                ref<DbShowing> showing;
                if (ZelStatus s = DbStation::Fetch(stations[0], &st)) return s;
                if (ZelStatus s = DbProgram::Fetch(programs[0][5], &program)) return s;
                if (ZelStatus s = DbStationDay::New(kDay + 1, st, &day)) return s;
                vouch = std::make_unique<Vouch>();
                day->ReserveShowings(1);
                if (ZelStatus s = DbShowing::NewIn(day, kDay + 1, kHour, program, st, 0, &showing)) return s;
                return day->AddShowing(showing->GetObjectRef(), 0);
              });
            }),
            0);
  ASSERT_TRUE(PumpUntil([&] { return banner->GetShowing() != nullptr; })) << "never told";
  EXPECT_EQ(banner->GetBannerQuery(), query) << "the same query";
  EXPECT_EQ(banner->GetShowing()->GetProgram(), programs[0][5]);
  EXPECT_TRUE(banner->GetShown());
}

}  // namespace
