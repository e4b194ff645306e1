// What the viewing screens tell the usage log, through the context
// manager's pipe into the real event log and its policy, read back from the
// usage log's file: the live banner's showings watched (their programs
// found by its own query) and thumbs presses, a recording's playback and
// the trick-play bar's keys.
#include "ui/watch/bannercontrol.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "db/query/dbwhatsonnow.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "input/tvkeycode.h"
#include "platform/kelupath.h"
#include "pvr/recorder/eventlog.h"
#include "pvr/recorder/tvdbutil.h"
#include "testing/kelutest.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/eventlogpolicy.h"
#include "ui/framework/widgetmanager.h"
#include "ui/watch/replaycontrol.h"
#include "ui/watch/watchusage.h"
#include "ui/watch/tests/guidebox.h"

namespace {

using namespace guidebox;

// Live television's banner with its real query, records and thumbs; the
// tuned channel, the picture's time and the series under the test's hand.
class LiveBanner : public BannerControl {
 public:
  using BannerControl::BannerControl;
  EvtPipeElem* listener = nullptr;
  ref<DbChannelListItem> tuned;
  ref<DbSeries> series;
  UiTime now;

 protected:
  int32_t FHasVideoSession() override { return 1; }
  int32_t SessionType() override { return kBannerSessionLive; }
  UiTime Now() override { return now; }
  UiTime PictureTime() override { return now; }
  ref<DbChannelListItem> TunedChannel() override { return tuned; }
  ref<DbWhatsOnNowQuery> CreateBannerQuery(const UiTime& time, DbChannelListItem* channel) override {
    return DbWhatsOnNowQueryImpl::CreateAllChannels(Pool(), listener, 3, 1, 0, 10, 0x10004, time.ToZelTime(),
                                                    channel);
  }
  ref<DbSeries> ReadSeries(DbShowing*) override { return series; }
  void PlaySound(int32_t) override {}
  void Bonk() override {}
};

// Every event the context manager sends on.
class Sink : public EvtPipeElem {
 public:
  explicit Sink(EvtPipeControl* control) : EvtPipeElem(control, "sink") { SubscribeAll(); }
  int32_t Classify(EvtEvent event) override {
    events.push_back(event);
    return CONSUMED;
  }
  std::vector<EvtEvent> events;
};

struct UsageLogTest : GuideBox {
  ref<ContextManager> contexts;
  ref<Sink> sink;
  ref<WidgetManager> widgets;
  ref<LiveBanner> banner;

  void SetUp() override {
    setenv("DB_QUERY_IDLE_MS", "20", 1);
    GuideBox::SetUp();
    contexts = new (pool) ContextManager(control.get());
    sink = new (pool) Sink(control.get());
    control->Connect(contexts.get(), sink.get());
    GetUiLibGlobals()->SetContextManager(contexts.get());
    widgets = new (pool) WidgetManager(region.get(), Rect{0, 0, 720, 480});
    banner = new (pool) LiveBanner(region.get());
    widgets->AddWidget(banner.get());
    banner->listener = forwarder.get();
    forwarder->owner = banner.get();
    forwarder->callback = [](void* owner, int32_t kind, int32_t queryId, int32_t) {
      static_cast<LiveBanner*>(owner)->OnQuery(kind, queryId);
    };
  }
  void TearDown() override {
    if (banner) banner->CancelBannerQuery();
    forwarder->callback = nullptr;
    if (widgets && banner) widgets->RemoveWidget(banner.get(), 0);
    banner = nullptr;
    widgets = nullptr;
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetContextManager(nullptr);
    if (control && sink) control->DisconnectAll(sink.get());
    sink = nullptr;
    contexts = nullptr;
    GuideBox::TearDown();
    unsetenv("DB_QUERY_IDLE_MS");
  }
  // Tuned to station s at second `at` of the guide's day: the banner's
  // query brings the showing on the air.
  void Watch(int32_t s, int32_t at) {
    banner->tuned = Channel(s);
    banner->now = AtUi(at);
    banner->InitiateBannerQuery(0, nullptr);
    const DbObjId expected = showings[s][at / kHour];
    ASSERT_TRUE(PumpUntil([&] {
      return banner->GetShowing() && banner->GetShowing()->GetObjectRef().idFile == expected.idFile;
    }));
  }
  // The usage log's lines for what the context manager sent, written by
  // the box's event log and policy.
  std::string UsageLog() {
    mkdir(KeluPath("/var/log").c_str(), 0700);
    ref<EventLog> log = new (pool) EventLog(nullptr);
    log->SetPolicy(new (pool) EventLogPolicy(log.get(), pool));
    log->postEvent(EvtEvent::Make(EVT_TICK));
    for (const EvtEvent& e : sink->events) log->postEvent(e);
    log->Drain(log->Buffered());
    log = nullptr;
    return kelutest::ReadFile(KeluPath("/var/log/keluLog.prv"));
  }
  std::string WatchedLine(int32_t s, int32_t h, int32_t offset, const char* mode = "live") {
    ref<DbShowing> showing;
    ref<DbProgram> program;
    ShowingAt(s, h, &showing, &program);
    ZelTime start;
    showing->GetStartTime(&start);
    // The station's display name leads with its channel number.
    const std::string number = std::to_string(10 + s);
    return "|WatchTV|" + std::string(mode) + "|" + number + " S" + std::to_string(s) + "|" + number + "|" +
           TvDbUtil::FormatPackedId(TvDbUtil::GetPackedProgramId(program.get())) + "|" +
           std::to_string(start.Value() / ZelTime::kNsPerSec) + "|" + std::to_string(offset) + "\n";
  }
};

// A viewer watches station 0's second hour ten minutes in, rates it up
// with the banner shown, then surfs to station 1: the log says both
// showings watched, each with its offset, and the rating between them.
TEST_F(UsageLogTest, WatchedRatedAndSurfedReachTheUsageLog) {
  ASSERT_EQ(Commit([&]() -> ZelStatus { return DbSeries::New(Text("Series").get(), &banner->series); }), 0);
  ASSERT_NO_FATAL_FAILURE(Watch(0, kHour + 600));
  banner->ShowProgramInfo(nullptr, DbThumbsRating(), 0, 1, nullptr);
  widgets->UpdateWidgets();
  ASSERT_TRUE(banner->GetShown());
  banner->now = AtUi(kHour + 630);
  banner->HandleRemoteKeyEvent(TVKEY_THUMBSUP);
  ASSERT_NO_FATAL_FAILURE(Watch(1, 3 * kHour + 60));

  const std::string log = UsageLog();
  const std::string watched = WatchedLine(0, 1, 600);
  const std::string rated = "|Trick3|TVKEY_THUMBSUP|630|1|1|31073\n";
  const std::string surfed = WatchedLine(1, 3, 60);
  const size_t a = log.find(watched), b = log.find(rated), c = log.find(surfed);
  ASSERT_NE(a, std::string::npos) << watched << " in\n" << log;
  ASSERT_NE(b, std::string::npos) << rated << " in\n" << log;
  ASSERT_NE(c, std::string::npos) << surfed << " in\n" << log;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
}

// A recording's playback says "recorded", a copy to a VCR "savingToVCR",
// each with the showing's station, program, start and the play offset.
TEST_F(UsageLogTest, APlaybackStartSaysRecordedOrSavingToVcr) {
  ref<DbShowing> showing;
  ref<DbProgram> program;
  ShowingAt(1, 5, &showing, &program);
  PostUsageEvent(MakePlaybackStartEvent(pool, showing.get(), 75));
  PostUsageEvent(MakePlaybackStartEvent(pool, showing.get(), 0, 1));
  const std::string log = UsageLog();
  for (const std::string& line : {WatchedLine(1, 5, 75, "recorded"), WatchedLine(1, 5, 0, "savingToVCR")})
    EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
}

// The trick-play bar's key records as the log reads them: the key, the
// offset (none known without a session) and the new speed as the value.
class KeyBar : public ReplayControl {
 public:
  using ReplayControl::ReplayControl;
  using ReplayControl::PostKeyUsage;
};

TEST_F(UsageLogTest, TheTrickPlayBarsKeysCarryTheirNewSpeed) {
  ref<KeyBar> bar = new (pool) KeyBar(region.get(), nullptr);
  bar->PostKeyUsage(TVKEY_FORWARD, 300);
  bar->PostKeyUsage(TVKEY_REVERSE, -1800);
  const std::string log = UsageLog();
  for (const char* line : {"|Trick3|TVKEY_FORWARD|0|0|300\n", "|Trick3|TVKEY_REVERSE|0|0|-1800\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
}

}  // namespace
