#pragma once
// The program guide's benchmarks: a lineup of many channels and days on the
// recording screens' fixture, the guide screen around an engine, the query
// events kept for the engine, and the SQLite peer's table of the same
// showings.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/sqlitepeer.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/query/dbquery.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "ui/recordings/tests/recfixture.h"
#include "ui/watch/guideengine.h"

namespace guidebench {

constexpr int32_t kFirstDay = 12000;
constexpr int32_t kTen = 10 * 3600;
constexpr int32_t kFirstNumber = 2;
// The volume holds about a thousand nodes: the showings share a few dozen
// programs, so the lineup costs a node per station and per day.
constexpr int32_t kPrograms = 40;

inline int32_t Setting(const char* name, int32_t fallback) {
  const char* v = getenv(name);
  return v && *v ? atoi(v) : fallback;
}

// A station's showings of one day, back to back from midnight: lengths of
// 30, 60 and 90 minutes in a turn that differs per station.
inline std::vector<std::pair<int32_t, int32_t>> DayOf(int32_t station) {
  static constexpr int32_t kLengths[] = {1800, 3600, 5400, 1800, 1800, 3600};
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t t = 0, k = station; t < 86400; k++) {
    int32_t length = std::min(kLengths[k % 6], 86400 - t);
    out.push_back({t, length});
    t += length;
  }
  return out;
}

inline std::string TitleOf(size_t n) { return "Program " + std::to_string(n % kPrograms) + " of the evening"; }

// Query events kept inside the element (it lives in the shared pool) and
// handed to the engine outside the pipe's dispatch.
class QueryEvents : public EvtPipeElem {
 public:
  struct Seen {
    uint16_t kind;
    uint32_t serial;
    int32_t index;
  };
  static constexpr int32_t kCapacity = 4096;
  QueryEvents(EvtPipeControl* control, const char* name) : EvtPipeElem(control, name) {}
  int32_t Classify(EvtEvent) override { return QEVENT; }
  int32_t Handle(EvtEvent event) override {
    if (event.Type() == kDbQueryEventType && count < kCapacity)
      seen[count++] = {event.SubCode(), event.Word(1), static_cast<int32_t>(event.Word(2))};
    return CONSUMED;
  }
  Seen seen[kCapacity];
  int32_t count = 0;
};

// The guide screen around the engine: its region, channel and window.
class BenchGuide : public GuideScreenServices {
 public:
  VxOsdScreen* GuideOsdScreen() override { return screen; }
  VxOsdRegion* GuideRegion() override { return region; }
  void UpdateDisplay() override {}
  void UpdateDisplayFull() override {}
  DbChannelListItem* GetCurrentChannel() override { return channel.get(); }
  void SetCurrentChannel(DbChannelListItem* c) override { channel = c; }
  DbShowing* GetCurrentShowing() override { return nullptr; }
  void SetCurrentShowing(DbShowing*) override {}
  void ForgetCurrentShowing() override {}
  void QueryBannerForShowing(DbChannelListItem*, const UiTime&) override {}
  void ShowChannelBanner(DbChannelListItem*) override {}
  void ShowNoListingsMessage() override {}
  void HideNoListingsMessage() override {}
  void DrawNoListingsMessage(VxOsdRegion*) override {}
  int32_t GetGuideChannelSet() override { return channelSet; }
  void GetGenreFilter(int32_t* category, int32_t* subcategory) override {
    *category = -1;
    *subcategory = -1;
  }
  UiTime GetQueryTime() override { return queryTime; }
  void SetQueryTime(const UiTime& t) override { queryTime = t; }
  UiTime FloorToHalfHour(const UiTime& t) override {
    UiTime out;
    out.seconds = t.seconds / 1800 * 1800;
    return out;
  }
  void RequestUpdateAfterIdle() override {}
  void OnSelect() override {}

  VxOsdScreen* screen = nullptr;
  VxOsdRegion* region = nullptr;
  ref<DbChannelListItem> channel;
  UiTime queryTime;
  int32_t channelSet = kGuideDefaultChannelSet;
};

// The lineup ("KELU_GUIDE_BENCH_CHANNELS" x "KELU_GUIDE_BENCH_DAYS", 300 x 1
// by default) and the peer's table of its showings.
struct LineupBench : rectest::RecBox {
  void TestBody() override {}
  // A node per station and per station day, and the days' showings, beside
  // what the fixture itself stores.
  static int32_t WantedChannels() { return Setting("KELU_GUIDE_BENCH_CHANNELS", 300); }
  static int32_t WantedDays() { return Setting("KELU_GUIDE_BENCH_DAYS", 1); }
  uint32_t NodesWanted() const override {
    return 2048 + 2 * static_cast<uint32_t>(WantedChannels() * (WantedDays() + 1));
  }
  uint32_t AppSectors() const override {
    // About 8 KiB a station day, over the fixture's own partition.
    return kApp + 16 * static_cast<uint32_t>(WantedChannels() * WantedDays());
  }
  void BuildLineup(const char* what) {
    channels = WantedChannels();
    days = WantedDays();
    auto a = std::chrono::steady_clock::now();
    MakePrograms();
    for (int32_t c = 0; c < channels && !::testing::Test::HasFatalFailure(); c++) AddChannel(c);
    buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
    fprintf(stderr, "%s: %d channels x %d days built in %.1f s\n", what, channels, days, buildSeconds);
  }
  void MakePrograms() {
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                programs.clear();
                for (int32_t n = 0; n < kPrograms; n++) {
                  ref<DbProgram> program;
                  if (ZelStatus e = DbProgram::New(Text(TitleOf(static_cast<size_t>(n)).c_str()).get(), &program))
                    return e;
                  programs.push_back(program->GetObjectRef());
                }
                return kZelOk;
              }),
              0);
  }
  // A station on channel kFirstNumber + c with its days; the save checks
  // the showings' references, vouched for until the commit ends.
  void AddChannel(int32_t c) {
    const std::string call = "S" + std::to_string(c);
    DbObjId station = LineupStation(call.c_str(), kFirstNumber + c);
    std::vector<std::pair<int32_t, int32_t>> day = DayOf(c);
    for (int32_t d = 0; d < days; d++) {
      Vouch vouch;
      ASSERT_EQ(Commit([&]() -> ZelStatus {
                  ref<DbStation> s;
                  ref<DbStationDay> stationDay;
                  if (ZelStatus e = DbStation::Fetch(station, &s)) return e;
                  if (ZelStatus e = DbStationDay::New(kFirstDay + d, s, &stationDay)) return e;
                  stationDay->ReserveShowings(static_cast<int32_t>(day.size()));
                  size_t n = static_cast<size_t>(c);
                  for (const auto& [start, length] : day) {
                    ref<DbProgram> program;
                    if (ZelStatus e = DbProgram::Fetch(programs[n++ % programs.size()], &program)) return e;
                    ref<DbShowing> showing;
                    if (ZelStatus e =
                            DbShowing::NewIn(stationDay.get(), kFirstDay + d, length, program, s, start, &showing))
                      return e;
                    if (ZelStatus e = stationDay->AddShowing(showing->GetObjectRef(), start)) return e;
                  }
                  return kZelOk;
                }),
                0);
      drain->Take();
    }
  }
  static ref<DbChannelListItem> ByNumber(int32_t number) {
    ref<DbChannelListItem> item;
    Job([&]() -> ZelStatus {
      ref<DbChannelList> list;
      if (ZelStatus s = DbGetChannelList(&list)) return s;
      return list->GetChannelByNumber(static_cast<uint32_t>(number), -1, &item);
    });
    return item;
  }

  // The peer's table: every showing of the lineup, indexed by station and
  // start, in a file beside the volume.
  void BuildPeerTable(const char* name) {
    peerPath = "/tmp/kelu-" + std::string(name) + "-" + std::to_string(getpid()) + ".db";
    peer = std::make_unique<sqlitepeer::Db>(peerPath);
    ASSERT_TRUE(peer->Ok());
    ASSERT_TRUE(peer->Exec(
        "CREATE TABLE showing(station INTEGER, start INTEGER, length INTEGER, title TEXT);"
        "CREATE INDEX showing_at ON showing(station, start);"));
    ASSERT_TRUE(peer->Exec("BEGIN"));
    sqlite3_stmt* put = peer->Prepare("INSERT INTO showing VALUES(?, ?, ?, ?)");
    ASSERT_NE(put, nullptr);
    for (int32_t c = 0; c < channels; c++) {
      std::vector<std::pair<int32_t, int32_t>> day = DayOf(c);
      for (int32_t d = 0; d < days; d++) {
        size_t n = static_cast<size_t>(c);
        for (const auto& [start, length] : day) {
          std::string title = TitleOf(n++);
          sqlite3_bind_int(put, 1, c);
          sqlite3_bind_int64(put, 2, static_cast<int64_t>(kFirstDay + d) * 86400 + start);
          sqlite3_bind_int(put, 3, length);
          sqlite3_bind_text(put, 4, title.c_str(), -1, SQLITE_TRANSIENT);
          ASSERT_TRUE(sqlitepeer::Db::Run(put));
        }
      }
    }
    ASSERT_TRUE(peer->Exec("COMMIT"));
  }
  void RemovePeer() {
    peer.reset();
    for (const char* end : {"", "-wal", "-shm"}) unlink((peerPath + end).c_str());
  }

  std::vector<DbObjId> programs;
  int32_t channels = 0, days = 0;
  double buildSeconds = 0;
  std::string peerPath;
  std::unique_ptr<sqlitepeer::Db> peer;
};

}  // namespace guidebench
