// The channel scanner over a real lineup read through the process's channel
// list: which lineups get a scan, and the scan itself on a simulated tuner
// whose channels lock after a set time (or never) on a stepped clock.
#include "ui/framework/channelscanner.h"

#include <map>
#include <string>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "db/schema/tests/schemafixture.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"

namespace {

struct Chan {
  int32_t number;
  bool surf;
};
// One signal source of the lineup; MakeLineup adds its channels in the order given.
struct Source {
  int32_t signalType;
  std::vector<Chan> channels;
};

// The board: a channel locks `lockMs` after it was asked for (-1 never).
class ProbeScanner : public ChannelScanner {
 public:
  using ChannelScanner::ChannelScanner;
  // With these defaults neither setting stands in the way of a scan, so a test changes only the
  // one it is about.
  int32_t enabled = 1, incomplete = 1;
  ZelStatus fetchError = kZelOk;
  int64_t now = 0;
  // Keyed by channel number. A number with no entry never locks, just like one set to -1.
  std::map<uint32_t, int64_t> lockMs;
  struct Request {
    std::string channel;
    int64_t at;
  };
  std::vector<Request> requests;
  int32_t opened = 0, closed = 0;

 protected:
  int32_t ScanEnabledSetting() override { return enabled; }
  int32_t FSetupIncomplete() override { return incomplete; }
  ZelStatus FetchChannelList(ref<DbChannelList>* out) override {
    // Any non-zero status replaces the fetch; kZelOk lets the real channel list through.
    return fetchError ? fetchError : ChannelScanner::FetchChannelList(out);
  }
  void OpenProxy() override { opened++; }
  void CloseProxy() override { closed++; }
  // Notes the request and restarts the lock timing: FSignal measures from tunedAtM for the channel
  // in tunedM.
  void RequestTune(DbChannelListItem* channel) override {
    char text[32];
    FormatChannel(channel, text, sizeof text);
    requests.push_back({text, now});
    tunedM = channel->GetNumber();
    tunedAtM = now;
  }
  // The signal depends only on the stepped clock: channel 4 with a lock time of 3000, asked for at
  // 7100, has a signal from 10100 on.
  int32_t FSignal() override {
    auto it = lockMs.find(tunedM);
    return it != lockMs.end() && it->second >= 0 && now - tunedAtM >= it->second;
  }
  int64_t NowMs() override { return now; }

 private:
  uint32_t tunedM = 0;
  int64_t tunedAtM = 0;
};

struct ScannerTest : schematest::SchemaVolume {
  std::unique_ptr<logtest::BoundSocket> log;
  ref<DbCacheManager> cache;

  void SetUp() override {
    SchemaVolume::SetUp();
    // Takes the place of the system log's socket, so the scanner's log lines can be read back by
    // Logged.
    log = std::make_unique<logtest::BoundSocket>("/dev/log");
  }
  void TearDown() override {
    // The test's own reference goes before the manager is destroyed, and the base fixture is taken
    // down last.
    cache = nullptr;
    DbCacheManager::Destroy();
    log.reset();
    SchemaVolume::TearDown();
  }

  // Commits a setup with the given sources, each channel with a station of its own named after its
  // number (channel 7 gets "S7"), then builds a new cache over it.
  void MakeLineup(const std::vector<Source>& sources) {
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSetup> setup;
                if (ZelStatus s = DbSetup::New(&setup)) return s;
                for (const Source& src : sources) {
                  ref<DbSignalSource> source;
                  if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
                  source->SetSignalType(src.signalType);
                  setup->AddSource(source.get());
                  for (const Chan& c : src.channels) {
                    ref<DbStation> station;
                    std::string name = "S" + std::to_string(c.number);
                    if (ZelStatus s = DbStation::New(Text(name.c_str()).get(), Text("n").get(), &station)) return s;
                    ref<DbChannel> channel;
                    if (ZelStatus s = DbChannel::New(setup.get(), c.number, station.get(), &channel)) return s;
                    channel->SetSurf(c.surf);
                    channel->SetRecord(true);
                    source->AddChannel(channel.get());
                  }
                }
                return kZelOk;
              }),
              0);
    // The fixture's manager is let go and the cache manager destroyed, so the one created next
    // reads its channel list from the lineup just committed.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheChannelList, 0, 1, &cache);
  }

  // The log bodies up to a marker logged now.
  std::vector<std::string> Logged() {
    // Counts across all tests, so each call looks for a marker of its own and an earlier one
    // cannot end the reading early. Calling Logged and ignoring the result discards what was
    // logged before.
    static int marks = 0;
    const std::string marker = "scan-mark-" + std::to_string(++marks);
    ZelLog(0, prierr, "scantest", "%s", marker.c_str());
    std::vector<std::string> out;
    for (std::string r; !(r = log->Next()).empty();) {
      std::string body = logtest::Body(r);
      if (body.find(marker) != std::string::npos) break;
      out.push_back(body);
    }
    return out;
  }

  // Steps the clock by the heartbeat until the scan ends (bounded).
  static void RunScan(ProbeScanner* s, logtest::BoundSocket* sink) {
    // At most 2000 steps of 100 ms, which is 200 s of simulated time, so a scan that never ends
    // fails the test instead of hanging it.
    for (int32_t i = 0; i < 2000 && s->FRunning(); i++) {
      s->now += 100;
      s->Poll();
      sink->Keep();
    }
  }
};

TEST_F(ScannerTest, PreparationDecidesWhetherToScan) {
  struct Case {
    const char* name;
    int32_t enabled, incomplete;
    std::vector<Source> sources;
    int32_t wanted, count;
  };
  // A scan is wanted when the type 1 source's channels all have the same surf mark, whether set or
  // not. A mix is refused after the list was filled, hence its count of 2; the other refusals
  // leave the count at 0.
  const std::vector<Case> cases = {
      {"all surf", 1, 1, {{1, {{2, true}, {4, true}}}}, 1, 2},
      {"none surf", 1, 1, {{1, {{2, false}, {4, false}, {5, false}}}}, 1, 3},
      {"mixed surf", 1, 1, {{1, {{2, true}, {4, false}}}}, 0, 2},
      {"setting off", 0, 1, {{1, {{2, true}}}}, 0, 0},
      {"setting other", 2, 1, {{1, {{2, true}}}}, 0, 0},
      {"setup complete", 1, 0, {{1, {{2, true}}}}, 0, 0},
      {"no type 1 source", 1, 1, {{2, {{2, true}}}}, 0, 0},
      {"second source is type 1", 1, 1, {{2, {{2, true}, {3, false}}}, {1, {{7, true}, {9, true}}}}, 1, 2},
      {"type 1 source without channels", 1, 1, {{1, {}}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty volume. The first TearDown here undoes the SetUp the test framework
    // ran, and the last SetUp is matched by the framework's own TearDown.
    TearDown();
    SetUp();
    MakeLineup(c.sources);
    ref<ProbeScanner> s = new (pool) ProbeScanner(pool, nullptr);
    s->enabled = c.enabled;
    s->incomplete = c.incomplete;
    EXPECT_EQ(s->PrepareAndCheck(), c.wanted);
    EXPECT_EQ(s->Count(), c.count);
    // Running means "not ended yet": it holds even for a scanner that wants no scan, and index -1
    // says no channel has been taken up.
    EXPECT_EQ(s->FRunning(), 1);
    EXPECT_EQ(s->CurrentIndex(), -1);
    // True only for the case whose second source is type 1. Finding 7 and 9 shows that the type 2
    // source's channels were left out.
    if (c.count == 2 && c.sources.size() == 2) {
      EXPECT_EQ(s->EntryAt(0)->channelM->GetNumber(), 7u);
      EXPECT_EQ(s->EntryAt(1)->channelM->GetNumber(), 9u);
    }
  }
}

TEST_F(ScannerTest, EachChannelTunedOnceAndTimedByItsLock) {
  MakeLineup({{1, {{2, true}, {4, true}, {6, true}, {8, true}}}});
  ref<ProbeScanner> s = new (pool) ProbeScanner(pool, nullptr);
  ASSERT_EQ(s->PrepareAndCheck(), 1);
  ASSERT_EQ(s->Count(), 4);
  // Channel 4 listed twice in a row: tuned once, both take its result.
  s->channelsM.Remove(0, s->Count());
  ref<DbChannelList> list;
  ASSERT_EQ(Job([&]() -> ZelStatus { return DbGetChannelList(&list); }), 0);
  auto item = [&](uint32_t n) {
    ref<DbChannelListItem> out;
    EXPECT_EQ(list->GetChannelByNumber(n, -1, &out), 0);
    return out;
  };
  // Each entry gets its own ChannelData, so the two for channel 4 hold separate results. The
  // entries are 2, 4, 4, 6, 8.
  for (uint32_t n : {2u, 4u, 4u, 6u, 8u}) s->channelsM.Append(new (pool) ChannelScanner::ChannelData(item(n).get()));
  s->lockMs = {{2, -1}, {4, 3000}, {6, -1}, {8, 6500}};
  // Discards earlier lines so that the checks below see only what the scan logs.
  Logged();

  s->StartScan();
  EXPECT_EQ(s->opened, 1);
  s->OnVideoCode(15);  // not the ready report
  EXPECT_EQ(s->FStarted(), 0);
  s->OnVideoCode(ChannelScanner::kReadyCode);
  EXPECT_EQ(s->FStarted(), 1);
  s->OnVideoCode(ChannelScanner::kReadyCode);  // a second report does not restart
  RunScan(s.get(), log.get());
  EXPECT_EQ(s->FRunning(), 0);

  // 2 never locks: 7 s before anything tuned. 4 locked at 3 s but is only
  // trusted after 5 s. 6 never locks: 8 s once something tuned. 8 locks
  // at 6.5 s.
  ASSERT_EQ(s->requests.size(), 4u);
  // Polls come every 100 ms and a limit must be exceeded, so each limit takes effect one step
  // late. Channel 2 gives up at 7100; channel 4 is accepted 5100 later, at 12200; its second entry
  // makes no request; channel 6 gives up 8100 later, at 20300.
  const std::vector<std::pair<std::string, int64_t>> want = {{"2", 0}, {"4", 7100}, {"6", 12200}, {"8", 20300}};
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(s->requests[i].channel, want[i].first);
    EXPECT_EQ(s->requests[i].at, want[i].second);
  }
  // In entry order, so channel 4's result stands twice.
  const int32_t results[] = {ChannelScanner::kTimedOut, ChannelScanner::kTuned, ChannelScanner::kTuned,
                             ChannelScanner::kTimedOut, ChannelScanner::kTuned};
  for (int32_t i = 0; i < 5; i++) EXPECT_EQ(s->EntryAt(i)->resultM, results[i]) << i;
  // A timed-out channel answers 0 and a tuned one 1. The second argument comes back when there is
  // no result to give, as for the null channel below.
  EXPECT_EQ(s->ResultFor(item(2).get(), 7), 0);
  EXPECT_EQ(s->ResultFor(item(4).get(), 7), 1);
  EXPECT_EQ(s->ResultFor(item(8).get(), 7), 1);
  EXPECT_EQ(s->ResultFor(nullptr, 7), 7);

  std::vector<std::string> lines = Logged();
  auto has = [&](const std::string& text) {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("ChannelScanner requesting channel 2"));
  EXPECT_TRUE(has("channel 2 timed out"));
  // The logged time runs to the acceptance, not to the lock: channel 4 locked at 3000 but was
  // accepted at 5100. Channel 8 locked at 6500, past that minimum, so its two times are the same.
  EXPECT_TRUE(has("tuned channel 4 in 5100 msec"));
  EXPECT_TRUE(has("channel 6 timed out"));
  EXPECT_TRUE(has("tuned channel 8 in 6500 msec"));
  int32_t requested4 = 0;
  // Adds 1 for each matching line. The text would also match a channel 40, but this lineup has
  // none.
  for (const std::string& l : lines) requested4 += l.find("requesting channel 4") != std::string::npos;
  EXPECT_EQ(requested4, 1);

  s = nullptr;
}

TEST_F(ScannerTest, NothingStartsWithoutTheScanBeingAsked) {
  MakeLineup({{1, {{2, true}}}});
  ref<ProbeScanner> s = new (pool) ProbeScanner(pool, nullptr);
  ASSERT_EQ(s->PrepareAndCheck(), 1);
  s->OnVideoCode(ChannelScanner::kReadyCode);  // before StartScan
  EXPECT_EQ(s->FStarted(), 0);
  // Far beyond the longest wait for a channel, so a scan that had started would have made a
  // request by now.
  s->now = 60000;
  s->Poll();
  EXPECT_TRUE(s->requests.empty());
  EXPECT_EQ(s->EntryAt(0)->resultM, ChannelScanner::kPending);
  // An entry still pending answers with the caller's default, here 5.
  EXPECT_EQ(s->ResultFor(s->EntryAt(0)->channelM.get(), 5), 5);
}

TEST_F(ScannerTest, AListThatCannotBeReadOrIsEmpty) {
  MakeLineup({{1, {}}});
  ref<ProbeScanner> failing = new (pool) ProbeScanner(pool, nullptr);
  failing->fetchError = errDbNotFound;
  Logged();
  // Prepare hands back the fetch's status unchanged, where PrepareAndCheck only answers whether to
  // scan.
  EXPECT_EQ(failing->Prepare(), errDbNotFound);
  EXPECT_EQ(failing->FWanted(), 0);
  bool logged = false;
  // Matches the fixed part of the message, so the check does not depend on how the status is
  // printed.
  for (const std::string& l : Logged()) logged |= l.find("ChannelScanner exiting with err = ") != std::string::npos;
  EXPECT_TRUE(logged);

  // Started on an empty list anyway: the scan ends at once.
  ref<ProbeScanner> empty = new (pool) ProbeScanner(pool, nullptr);
  EXPECT_EQ(empty->PrepareAndCheck(), 0);
  empty->StartScan();
  // The ready report starts the scan, which finds no first entry and ends without a request; the
  // late poll below must not revive it.
  empty->OnVideoCode(ChannelScanner::kReadyCode);
  EXPECT_EQ(empty->FRunning(), 0);
  empty->now = 60000;
  empty->Poll();
  EXPECT_TRUE(empty->requests.empty());
}

TEST_F(ScannerTest, ChannelTexts) {
  const struct {
    uint32_t number;
    // In the last case the top bit marks a two-part number. Its low 16 bits, 3, are printed first
    // and the 12 above them second, giving "3-12".
    const char* text;
  } cases[] = {{kDbNoChannelNumber, "???"}, {7, "7"}, {0x80000000u | (12u << 16) | 3u, "3-12"}};
  for (const auto& c : cases) {
    // The entry is made straight from its words, with the number in the second, so this test needs
    // no lineup.
    uint32_t words[kDbEntryWords] = {kDbEntryInGuide, c.number, 0, 0, 0, 0};
    ref<DbChannelListItem> item = new (pool) DbChannelListItem(0, 0, words, nullptr);
    char out[32];
    ChannelScanner::FormatChannel(item.get(), out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.number;
  }
}

}  // namespace
