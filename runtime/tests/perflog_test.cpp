/*
 * Drives the performance log through its static calls and checks what lands in the log file, using
 * a decoder written separately from the code that produces the records. Calls collect counters and
 * pending records in the registry of the current thread group, and Flush writes them out, so a
 * test usually goes from Enable through some calls to Flush and then Log. Flush(1) writes a
 * process record as well, which Flush(0) leaves out. Each test runs with its own memory pool and
 * main thread, and logging is off until Enable sets the variable and calls Init.
 */
#include "runtime/perflog.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

// An independent reader of the log: little-endian fields at fixed offsets.
struct Rec {
  // Payload is what follows the 16-byte header, and image is the record including that header, so
  // tests can compare either decoded fields or raw bytes.
  int type;
  uint32_t sec, usec;
  uint16_t pid;
  uint32_t key;
  std::vector<uint8_t> payload;
  std::vector<uint8_t> image;
};

// The top byte is widened to uint32_t before the shift, because shifting a promoted int by 24
// could reach its sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Walks the file from record to record by their length bytes. A record that is too short or runs
// past the end is reported and ends the walk, so a torn tail shows up as a test failure.
std::vector<Rec> Decode(const std::string& file) {
  std::vector<Rec> out;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(file.data());
  size_t at = 0;
  while (at < file.size()) {
    // The first byte holds the record's size less one, so 31 stands for 32 bytes and a record can
    // be up to 256 bytes long.
    size_t len = p[at] + 1u;
    EXPECT_GE(len, 16u) << "record at " << at;
    EXPECT_LE(at + len, file.size()) << "torn record at " << at;
    // The expectations above only report. This check is what keeps the field reads below inside
    // the file data.
    if (len < 16 || at + len > file.size()) break;
    const uint8_t* r = p + at;
    out.push_back({r[1], Le32(r + 2), Le32(r + 6), Le16(r + 10), Le32(r + 12),
                   std::vector<uint8_t>(r + 16, r + len), std::vector<uint8_t>(r, r + len)});
    at += len;
  }
  return out;
}

// Builds the expected payloads: Le({1, 5}) gives 01 00 00 00 05 00 00 00.
std::vector<uint8_t> Le(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> v;
  for (uint32_t w : words)
    for (int i = 0; i < 4; i++) v.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return v;
}

// The closing zero of a logged text stays in the result, so expected strings are built with a
// length that includes it, such as 9 for "perftest".
std::string Text(const std::vector<uint8_t>& payload) {
  return std::string(payload.begin(), payload.end());
}

ZelStatus CountInThread(int32_t n) {
  ZelPerformance::Count(7, n);
  return 0;
}

// Makes n counts of 1 under one key and n separate value records under another, so that both kinds
// of storage are under load at once.
ZelStatus CountMany(int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    ZelPerformance::Count(8, 1);
    ZelPerformance::LogValue(9, i);
  }
  return 0;
}

class PerfLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A variable inherited from the environment would switch the log on in tests that expect it to
    // be off.
    unsetenv("ZEL_PERF_SERVER");
    ASSERT_EQ(ZelMempool::CreatePrivate("perf", 0x800000, nullptr, &pool_), 0);
    main_ = ZelThread::CreateMainThread(pool_, "perftest");
  }
  void TearDown() override {
    // The thread and pool pointers are cleared before the pool goes, so that nothing current still
    // refers to memory in it.
    unsetenv("ZEL_PERF_SERVER");
    ZelThread::SetCurrent(nullptr);
    ZelThread::SetCurrentPool(nullptr);
    pool_->~ZelMempool();
  }
  static void Enable() {
    // Setting the variable is not enough by itself: Init is what looks at it, so it has to come
    // second.
    setenv("ZEL_PERF_SERVER", "", 1);
    ZelPerformance::Init();
  }
  static std::string LogPath() { return KeluPath("/var/log/perflog"); }
  static std::vector<Rec> Log() { return Decode(kelutest::ReadFile(LogPath())); }

  ZelMempool* pool_ = nullptr;
  ZelThread* main_ = nullptr;
};

TEST_F(PerfLogTest, TheGroupMakesTheRegistry) {
  ASSERT_NE(ZelPerformance::Current(), nullptr);
  EXPECT_EQ(ZelPerformance::Current(), ZelThread::CurrentGroup()->PerformanceRegistry().get());
}

TEST_F(PerfLogTest, AReleasedRegistryLeavesNothingInItsPool) {
  // The registry gets a pool to itself, while the text comes from the fixture's pool. Whatever
  // remains in this pool afterwards was therefore left by the registry.
  ZelMempool* own = nullptr;
  ASSERT_EQ(ZelMempool::CreatePrivate("perfown", 0x100000, nullptr, &own), 0);
  {
    ref<ZelPerformance> perf;
    ZelPerformance::Create(&perf, own);
    ZelThread::CurrentGroup()->SetPerformanceRegistry(perf);
    Enable();
    ref<ZelString> text;
    ZelString::Create(&text, pool_, "t");
    ZelPerformance::Count(1, 1);
    ZelPerformance::LogText(2, text);
    ZelPerformance::StartInterval(3);
    ZelPerfScope open(4);  // still open when the registry goes
    ZelPerformance::Flush(1);
    // These come after the flush, so the registry is released while it still holds a counter and a
    // pending record, besides the unfinished interval and scope.
    ZelPerformance::Count(1, 1);
    ZelPerformance::LogValue(5, 5);
    ZelThread::CurrentGroup()->SetPerformanceRegistry(nullptr);
  }
  // The check waits until the block has closed, because the local reference keeps the registry
  // alive after the group has let go of it.
  EXPECT_EQ(own->ReportLeaks(0), 1);
  own->~ZelMempool();
}

TEST_F(PerfLogTest, SwitchedOnOnlyByTheVariableOrTheMarkerFile) {
  struct Case {
    const char* name;
    bool variable, marker, init, logs;
  } cases[] = {
      {"neither", false, false, true, false},
      {"variable", true, false, true, true},
      {"marker", false, true, true, true},
      {"both", true, true, true, true},
      {"never initialised", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh program object for each case.
    ZelThread::CurrentGroup()->SetPerformanceRegistry(nullptr);
    ref<ZelPerformance> perf;
    ZelPerformance::Create(&perf, pool_);
    ZelThread::CurrentGroup()->SetPerformanceRegistry(perf);
    // Log and marker are removed first, so the presence of either can only come from the case now
    // running.
    unlink(LogPath().c_str());
    unlink(KeluPath("/var/persist/enable-perflog").c_str());
    if (c.variable) setenv("ZEL_PERF_SERVER", "x", 1); else unsetenv("ZEL_PERF_SERVER");
    if (c.marker) kelutest::WriteFile(KeluPath("/var/persist/enable-perflog"), "");
    // Without this call nothing is logged, even with both switches present.
    if (c.init) ZelPerformance::Init();

    ZelPerformance::Count(1, 1);
    ZelPerformance::LogValue(2, 2);
    ZelPerformance::StartInterval(3);
    ZelPerformance::EndInterval(3, 0, 1);
    { ZelPerfScope scope(4); }
    ZelPerformance::Sample(0);
    // With the log on, this flush creates the file that access looks for below. With it off, no
    // file may appear.
    ZelPerformance::Flush(1);
    EXPECT_EQ(ZelPerformance::IsEnabled(), c.logs ? 1 : 0);
    EXPECT_EQ(access(LogPath().c_str(), F_OK) == 0, c.logs);
    if (!c.logs) {
      EXPECT_EQ(perf->CounterCount() + perf->PendingCount(), 0);  // nothing even kept
    }
  }
}

TEST_F(PerfLogTest, CounterAndProcessRecordImages) {
  Enable();
  ZelPerformance::Count(7, 2);
  ZelPerformance::Count(7, 5);
  ZelPerformance::Count(7, 1);
  // The seconds before and after the flush bound the time that both records may carry.
  int64_t before = KeluClockNow() / 1000000000;
  ZelPerformance::Flush(1);
  int64_t after = KeluClockNow() / 1000000000;

  std::vector<Rec> log = Log();
  ASSERT_EQ(log.size(), 2u);
  uint16_t pid = static_cast<uint16_t>(getpid());
  EXPECT_EQ(log[0].type, 6);
  EXPECT_EQ(log[0].pid, pid);
  EXPECT_EQ(log[0].key, 0u);
  EXPECT_EQ(Text(log[0].payload), std::string("perftest", 9));
  // Header and text, less one: 16 + 9 - 1 = 24.
  EXPECT_EQ(log[0].image[0], 16 + 9 - 1);

  EXPECT_EQ(log[1].type, 5);
  EXPECT_EQ(log[1].key, 7u);
  EXPECT_EQ(log[1].image[0], 31);
  // The payload holds smallest, largest, sum and number of the counts: 2, 5 and 1 give 1, 5, 8 and
  // 3.
  EXPECT_EQ(log[1].payload, Le({1, 5, 8, 3}));
  for (const Rec& r : log) {
    EXPECT_GE(r.sec, before);
    EXPECT_LE(r.sec, after);
    EXPECT_LT(r.usec, 1000000u);
  }
  // Counters and pending records went out; the process is still known.
  ZelPerformance::Flush(0);
  EXPECT_EQ(Log().size(), 2u);
  // Nothing has been counted since the first flush, so the one record added here is the process
  // record that the argument 1 asks for.
  ZelPerformance::Flush(1);
  EXPECT_EQ(Log().size(), 3u);
}

TEST_F(PerfLogTest, ValueTextAndIntervalRecordsByteForByte) {
  // The records carry the box's clock, not the host's.
  ASSERT_TRUE(KeluClockSetOffset(1000LL * 86400 * 1000000000));
  Enable();
  int64_t before = KeluClockNow();
  ZelPerformance::LogValue(0x11223344, -2);
  ref<ZelString> text;
  ZelString::Create(&text, pool_, "v1.2");
  ZelPerformance::LogText(0xA0B0C0D0, text);
  ZelPerformance::StartInterval(0x55);
  ZelPerformance::EndInterval(0x55, 0, 1);
  int64_t after = KeluClockNow();
  ZelPerformance::Flush(0);

  std::vector<Rec> log = Log();
  ASSERT_EQ(log.size(), 3u);
  for (const Rec& r : log) {
    int64_t t = static_cast<int64_t>(r.sec) * 1000000000 + static_cast<int64_t>(r.usec) * 1000;
    // The record stores whole microseconds, so its time can lie up to 999 nanoseconds before the
    // moment measured. The lower bound is rounded down in the same way.
    EXPECT_GE(t, before / 1000 * 1000);
    EXPECT_LE(t, after);
  }
  // Builds the expected 16 header bytes. The time is taken from the record itself, as it cannot be
  // known beforehand; the loop above has already checked it against the clock.
  auto head = [&](const Rec& r, uint8_t len, uint8_t type, uint32_t key) {
    std::vector<uint8_t> v = {len, type};
    std::vector<uint8_t> t = Le({r.sec, r.usec});
    v.insert(v.end(), t.begin(), t.end());
    uint16_t pid = static_cast<uint16_t>(getpid());
    v.push_back(static_cast<uint8_t>(pid));
    v.push_back(static_cast<uint8_t>(pid >> 8));
    std::vector<uint8_t> k = Le({key});
    v.insert(v.end(), k.begin(), k.end());
    return v;
  };
  // 19 is 16 + 4 - 1, and -2 is stored as fe ff ff ff.
  std::vector<uint8_t> value = head(log[0], 19, 2, 0x11223344);
  for (uint8_t b : {0xFE, 0xFF, 0xFF, 0xFF}) value.push_back(b);
  EXPECT_EQ(log[0].image, value);

  std::vector<uint8_t> textImage = head(log[1], 20, 3, 0xA0B0C0D0);
  for (uint8_t b : {'v', '1', '.', '2', '\0'}) textImage.push_back(b);
  EXPECT_EQ(log[1].image, textImage);

  // The payload is ten bytes, a four-byte parent, a four-byte duration and a two-byte depth, so
  // the length byte is 16 + 10 - 1 = 25.
  std::vector<uint8_t> interval = head(log[2], 25, 4, 0x55);
  for (uint8_t b : {0, 0, 0, 0}) interval.push_back(b);  // parent
  // How many milliseconds passed varies from run to run, so the duration is copied from the record
  // and the rest is compared exactly.
  std::vector<uint8_t> d = Le({Le32(log[2].payload.data() + 4)});
  interval.insert(interval.end(), d.begin(), d.end());
  for (uint8_t b : {0, 0}) interval.push_back(b);  // depth
  EXPECT_EQ(log[2].image, interval);
}

TEST_F(PerfLogTest, LongTextsAreCutToTheRecordBuffer) {
  Enable();
  std::string longText(300, 'a');
  // A 128-byte record leaves 112 bytes for the payload and, less the closing zero, 111 for text.
  // That limit falls between the two bytes of this character, so the character has to go entirely
  // and 110 letters remain.
  longText[110] = '\xC3';  // a two-byte character across the limit
  longText[111] = '\xA9';
  ref<ZelString> text;
  ZelString::Create(&text, pool_, longText.c_str());
  ZelPerformance::LogText(9, text);
  ZelPerformance::Flush(0);
  std::vector<Rec> log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_LE(log[0].image.size(), 128u);
  EXPECT_EQ(log[0].image[0] + 1u, log[0].image.size());
  EXPECT_EQ(log[0].payload.back(), 0);
  EXPECT_EQ(Text(log[0].payload), std::string(110, 'a') + '\0');
}

TEST_F(PerfLogTest, TwoProcessesKeepTheirOwnCounters) {
  Enable();
  ZelPerformance::Count(7, 1);
  // The child counts under the same key as the main thread but has a pid of its own, so its count
  // of 4 must not merge with the main thread's 1.
  ref<ZelThread> child(new (pool_) ZelThread(&CountInThread, "counter"));
  ASSERT_EQ(child->Start(4), 0);
  child->Join();
  ZelPerformance::Flush(1);
  std::vector<Rec> log = Log();
  std::vector<std::string> names;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> counters;
  for (const Rec& r : log) {
    if (r.type == 6) names.push_back(Text(r.payload));
    if (r.type == 5 && r.key == 7) counters.push_back({r.pid, r.payload});
  }
  ASSERT_EQ(counters.size(), 2u);
  EXPECT_NE(counters[0].first, counters[1].first);
  // The order of the two records is not assumed; the pid decides which values to expect.
  for (auto& c : counters)
    EXPECT_EQ(c.second, c.first == static_cast<uint16_t>(getpid()) ? Le({1, 1, 1, 1}) : Le({4, 4, 4, 1}));
  EXPECT_EQ(names.size(), 2u);
  EXPECT_NE(std::find(names.begin(), names.end(), std::string("counter", 8)), names.end());
}

TEST_F(PerfLogTest, ProcessesCountingAtOnceLoseNothing) {
  Enable();
  ref<ZelThread> a(new (pool_) ZelThread(&CountMany, "a"));
  ref<ZelThread> b(new (pool_) ZelThread(&CountMany, "b"));
  ASSERT_EQ(a->Start(2000), 0);
  ASSERT_EQ(b->Start(2000), 0);
  CountMany(2000);
  a->Join();
  b->Join();
  // Three processes with 2000 values each make 6000. This works as long as the cap on pending
  // records is not below that number.
  EXPECT_EQ(ZelPerformance::Current()->PendingCount(), 6000);
  ZelPerformance::Flush(0);
  int counters = 0;
  for (const Rec& r : Log())
    if (r.type == 5) {
      counters++;
      // A lost update would lower the sum or the number: 2000 counts of 1 give 1, 1, 2000 and
      // 2000.
      EXPECT_EQ(r.payload, Le({1, 1, 2000, 2000}));
    }
  EXPECT_EQ(counters, 3);
}

TEST_F(PerfLogTest, NestedScopesLogInnerFirstWithParentAndDepth) {
  Enable();
  {
    ZelPerfScope outer(1);
    {
      ZelPerfScope inner(2);
      // The pause lies inside both scopes, so both durations must be at least 20 milliseconds.
      usleep(20000);
    }
  }
  ZelPerformance::Flush(0);
  std::vector<Rec> log = Log();
  ASSERT_EQ(log.size(), 2u);
  // A record is made when its scope closes, so the inner one comes first. It names key 1 as its
  // parent at depth 1, while the outer one has parent 0 and depth 0.
  EXPECT_EQ(log[0].key, 2u);
  EXPECT_EQ(Le32(log[0].payload.data()), 1u);
  EXPECT_GE(Le32(log[0].payload.data() + 4), 20u);
  EXPECT_EQ(Le16(log[0].payload.data() + 8), 1);
  EXPECT_EQ(log[1].key, 1u);
  EXPECT_EQ(Le32(log[1].payload.data()), 0u);
  EXPECT_GE(Le32(log[1].payload.data() + 4), Le32(log[0].payload.data() + 4));
  EXPECT_EQ(Le16(log[1].payload.data() + 8), 0);
}

TEST_F(PerfLogTest, AScopeClosedOutOfOrderLogsNothing) {
  Enable();
  // Heap objects let the test close the scopes in an order that local variables could not produce.
  auto* a = new ZelPerfScope(1);
  auto* b = new ZelPerfScope(2);
  delete a;  // b is on top: a is not logged
  delete b;
  ZelPerformance::Flush(0);
  std::vector<Rec> log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].key, 2u);
  // Scope 2 still names 1 as its parent, although that scope was closed earlier without a record.
  EXPECT_EQ(Le32(log[0].payload.data()), 1u);
}

TEST_F(PerfLogTest, EndIntervalForms) {
  Enable();
  // Under another key: the open interval of 10 stays.
  ZelPerformance::StartInterval(10);
  usleep(15000);
  // The arguments are the key to log under, the key the interval was started with (0 when it is
  // the same), and whether to remove it. This logs the time since the start of 10 under key 11 and
  // leaves 10 open.
  ZelPerformance::EndInterval(11, 10, 0);
  // Same key, kept open: each end is its own record.
  ZelPerformance::StartInterval(20);
  ZelPerformance::EndInterval(20, 0, 0);
  usleep(30000);
  ZelPerformance::EndInterval(20, 0, 1);
  ZelPerformance::EndInterval(20, 0, 1);  // removed: nothing
  ZelPerformance::EndInterval(99, 0, 1);  // never started: nothing
  // Interval 10 was left open above, so it can still be ended here under yet another key, and this
  // time it is removed.
  ZelPerformance::EndInterval(12, 10, 1);
  ZelPerformance::Flush(0);

  std::vector<Rec> log = Log();
  // The four are 11, 20, 20 and 12. The two calls without an open interval add nothing.
  ASSERT_EQ(log.size(), 4u);
  auto ms = [&](int i) { return Le32(log[i].payload.data() + 4); };
  EXPECT_EQ(log[0].key, 11u);
  EXPECT_GE(ms(0), 15u);
  EXPECT_EQ(log[1].key, 20u);
  EXPECT_EQ(log[2].key, 20u);
  // Both from the one start: the later end is at least the pause later.
  EXPECT_GE(ms(2), ms(1) + 30u);
  EXPECT_EQ(log[1].sec, log[2].sec);  // both carry the start's time
  EXPECT_EQ(log[1].usec, log[2].usec);
  EXPECT_EQ(log[3].key, 12u);
  EXPECT_GE(ms(3), ms(0));
  for (const Rec& r : log) {
    EXPECT_EQ(Le32(r.payload.data()), 0u);
    EXPECT_EQ(Le16(r.payload.data() + 8), 0);
  }
}

TEST_F(PerfLogTest, PendingRecordsAreCappedButCountersStillCount) {
  Enable();
  ZelPerformance* perf = ZelPerformance::Current();
  for (int i = 0; i < kZelPerfMaxPending + 50; i++) ZelPerformance::LogValue(1, i);
  // Of the kZelPerfMaxPending + 50 calls, one more than the cap leaves a record; the other 49
  // leave nothing.
  EXPECT_EQ(perf->PendingCount(), kZelPerfMaxPending + 1);
  ZelPerformance::StartInterval(2);
  ZelPerformance::EndInterval(2, 0, 1);
  { ZelPerfScope scope(3); }
  // Intervals and scopes share the same limit as values, so neither adds a record once it is
  // reached.
  EXPECT_EQ(perf->PendingCount(), kZelPerfMaxPending + 1);
  ZelPerformance::Count(4, 6);
  ZelPerformance::Flush(0);
  std::vector<Rec> log = Log();
  // One counter record is added to the kZelPerfMaxPending + 1 pending ones, and counters are
  // written ahead of them.
  ASSERT_EQ(log.size(), kZelPerfMaxPending + 2u);
  EXPECT_EQ(log[0].type, 5);
  EXPECT_EQ(log[0].payload, Le({6, 6, 6, 1}));
  EXPECT_EQ(Le32(log.back().payload.data()), static_cast<uint32_t>(kZelPerfMaxPending));
  // After the flush there is room again.
  ZelPerformance::LogValue(5, 5);
  EXPECT_EQ(perf->PendingCount(), 1);
}

TEST_F(PerfLogTest, TimerAddsElapsedMillisecondsToItsCounter) {
  Enable();
  {
    ZelPerfTimer timer(0x77);
    usleep(25000);
  }
  ZelPerformance::Flush(0);
  std::vector<Rec> log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].type, 5);
  // Offset 8 of a counter payload is the sum and offset 12 the number of counts, so the timer adds
  // its time in one single count.
  EXPECT_GE(Le32(log[0].payload.data() + 8), 25u);
  EXPECT_EQ(Le32(log[0].payload.data() + 12), 1u);
}

TEST_F(PerfLogTest, ATimerBegunWithTheLogOffCountsNothing) {
  {
    // The log is switched on while this timer runs, but it has no usable start, so its end must
    // not count. The second timer shows that timers work from then on.
    ZelPerfTimer timer(0x78);
    Enable();
  }
  { ZelPerfTimer timer(0x79); }
  ZelPerformance::Flush(0);
  std::vector<Rec> log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].type, 5);
  EXPECT_EQ(log[0].key, 0x79u);
}

TEST_F(PerfLogTest, SampleLogsMemoryProcessorAndBoardValues) {
  Enable();
  ZelPerformance::Sample(1);
  ZelPerformance::Flush(0);
  std::vector<Rec> log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].type, 2);
  EXPECT_EQ(log[0].key, 0x10006u);

  // The file is emptied so that the next reading holds nothing but the records of Sample(0).
  ZelPerformance::Truncate();
  EXPECT_EQ(kelutest::ReadFile(LogPath()), "");
  ZelPerformance::Sample(0);
  ZelPerformance::Flush(0);
  log = Log();
  std::vector<uint32_t> keys;
  for (const Rec& r : log) {
    EXPECT_EQ(r.type, 2);
    keys.push_back(r.key);
  }
  // This stops the test when there are too few keys, as the range taken below needs eight.
  ASSERT_GE(keys.size(), 8u);
  std::vector<uint32_t> start = {0x10027, 0x10020, 0x10021, 0x10022, 0x10023, 0x10024, 0x10025, 0x10026};
  EXPECT_EQ(std::vector<uint32_t>(keys.begin(), keys.begin() + 8), start);
  EXPECT_EQ(Le32(log[0].payload.data()), 0u);
  EXPECT_EQ(Le32(log[3].payload.data()), 1u);
  auto has = [&](uint32_t k) { return std::find(keys.begin(), keys.end(), k) != keys.end(); };
  EXPECT_TRUE(has(0x10005));   // MemTotal
  EXPECT_FALSE(has(0x10006));  // MemFree only on its own
  for (uint32_t k : {0x10014u, 0x10015u, 0x10016u, 0x10017u, 0x1001Cu, 0x1001Du, 0x1001Eu})
    EXPECT_TRUE(has(k)) << k;
  // The boot time as the kernel gives it.
  for (const Rec& r : log) {
    if (r.key == 0x1001D) {
      // The lower bound rules out a zero and also an uptime in seconds, which would be far
      // smaller.
      EXPECT_GT(Le32(r.payload.data()), 1000000000u);
    }
  }
}

TEST_F(PerfLogTest, TheLogFileIsPrivateAndNeverFollowsALink) {
  Enable();
  ZelPerformance::Count(1, 1);
  ZelPerformance::Flush(0);
  struct stat st;
  ASSERT_EQ(stat(LogPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string target = kelutest::Root() + "/elsewhere";
  kelutest::WriteFile(target, "keep");
  // The real log gives way to a link, so a flush that followed it would write into the other file.
  unlink(LogPath().c_str());
  ASSERT_EQ(symlink(target.c_str(), LogPath().c_str()), 0);
  ZelPerformance::Count(1, 1);
  ZelPerformance::Flush(0);
  EXPECT_EQ(kelutest::ReadFile(target), "keep");
  // Not written: still there for the next flush.
  EXPECT_EQ(ZelPerformance::Current()->CounterCount(), 1);
}

TEST_F(PerfLogTest, AFailedWriteLeavesTheFileWholeAndKeepsTheRecords) {
  Enable();
  ZelPerformance::Count(1, 1);
  ZelPerformance::Flush(0);
  std::string first = kelutest::ReadFile(LogPath());
  // One counter record: a 16-byte header and a 16-byte payload.
  ASSERT_EQ(first.size(), 32u);
  pid_t pid = fork();
  if (pid == 0) {
    // Room for a few bytes more than there are.
    signal(SIGXFSZ, SIG_IGN);
    // The limit is 42 bytes for a file of 32. A value record takes 20 bytes, so not even the first
    // of five fits whole, and the write breaks off inside a record.
    struct rlimit limit = {first.size() + 10, first.size() + 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    for (int i = 0; i < 5; i++) ZelPerformance::LogValue(2, i);
    ZelPerformance::Flush(0);
    // The records must still be pending after the failed flush, which the child reports through
    // its exit status because it alone made them.
    _exit(ZelPerformance::Current()->PendingCount() == 5 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child's partial write must be gone too: the file has to equal its earlier content byte for
  // byte, so that a reader finds no torn record at the end.
  EXPECT_EQ(kelutest::ReadFile(LogPath()), first);
}

}  // namespace
