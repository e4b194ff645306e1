// The process's media record and the factories, in a program with a real
// thread group, a capture-driver stand-in and the box's log socket.
#include "media/clips/momglobals.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "media/clips/mediafactory.h"
#include "platform/kelupath.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "testing/kelutest.h"

namespace {

using logtest::Body;
using logtest::BoundSocket;
using logtest::RunChild;

struct Made {
  std::string source, sink;
  ZelMempool* pool = nullptr;
  EvtPipeControl* graph = nullptr;
  int32_t argument = 0;
  std::string name;
} gMade;

// Each name gives its own plain function, which the factory setters can take as a pointer. The
// argument has to be an array with static storage, such as the constants below, because a string
// literal cannot be a template argument.
template <const char* kName>
void Source(ref<EvtPipeElem>* out, ZelMempool* pool, EvtPipeControl* graph, int32_t argument,
            const char* name) {
  gMade.source = kName;
  gMade.pool = pool;
  gMade.graph = graph;
  gMade.argument = argument;
  gMade.name = name;
  *out = new (pool) EvtPipeElem(nullptr, kName);
}
template <const char* kName>
void Sink(ref<EvtPipeElem>* out, ZelMempool* pool, EvtPipeControl*) {
  gMade.sink = kName;
  *out = new (pool) EvtPipeElem(nullptr, kName);
}
constexpr char kMediaSwitch[] = "TvMomMediaSwitchSource";
constexpr char kStelvix[] = "TvMomStelvixSource";
constexpr char kDvb[] = "TvMomDvbSource";
constexpr char k5505[] = "TvMom5505Sink";
constexpr char kCs22[] = "TvMomCs22Sink";

class MomGlobalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment is set before anything reads it, so that variables in the shell that starts
    // the tests cannot decide a case.
    setenv("ZEL_RTPRI", "none", 1);
    unsetenv("ZEL_DEBUGGER");
    unsetenv("USE_CS22");
    ZelLogToStdout(0);
    ASSERT_EQ(0, ZelMempool::CreatePrivate("momglobals", 4 << 20, nullptr, &pool));
    main = ZelThread::CreateMainThread(pool, "momglobals_test");
    ZelHwCap::ResetProbeForTesting();
    SetMediaSwitchSourceFactory(Source<kMediaSwitch>);
    SetStelvixSourceFactory(Source<kStelvix>);
    SetDvbSourceFactory(Source<kDvb>);
    Set5505SinkFactory(Sink<k5505>);
    SetCs22SinkFactory(Sink<kCs22>);
  }
  void TearDown() override {
    // The record goes while its thread and pool still exist. The leak count further down comes
    // after both releases, since whatever they still held would be counted too.
    ReleaseMOMGlobals();
    ZelHwCap::ResetProbeForTesting();
    unsetenv("USE_CS22");
    unsetenv("ZEL_DEBUGGER");
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    EXPECT_EQ(1, pool->ReportLeaks(0)) << "pool leaks";
    pool->~ZelMempool();
  }
  // Puts a driver of the given kind in place, or none for -1. The probe is reset afterwards so
  // that the next factory call sees the new device and not the previous case's.
  static void Board(int kind) {
    unlink(KeluPath("/dev/mswitch0").c_str());
    if (kind != -1) kelutest::WriteFile(KeluPath("/dev/mswitch0"), "kind=" + std::to_string(kind));
    ZelHwCap::ResetProbeForTesting();
  }
  static ref<MOMGlobals> Globals() {
    ref<MOMGlobals> g;
    GetMOMGlobals(&g);
    return g;
  }
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
};

TEST_F(MomGlobalsTest, FactoriesFollowTheBoardKindAndUseCs22) {
  // Only kind 4 gets the Stelvix source, and only there does USE_CS22 matter: exactly "true" moves
  // the sink from 5505 to Cs22, while "TRUE", "1" and "true " with a trailing blank do not. Every
  // other kind, and no device at all, gives the media switch source and the Cs22 sink whatever the
  // variable says.
  struct Case {
    int kind;            // the driver's kind, -1 no device
    const char* useCs22;  // null: unset
    const char* source;
    const char* sink;
  } cases[] = {
      {4, nullptr, kStelvix, k5505},      {4, "true", kStelvix, kCs22},   {4, "TRUE", kStelvix, k5505},
      {4, "1", kStelvix, k5505},          {4, "true ", kStelvix, k5505},  {1, nullptr, kMediaSwitch, kCs22},
      {2, "true", kMediaSwitch, kCs22},   {3, "false", kMediaSwitch, kCs22}, {5, nullptr, kMediaSwitch, kCs22},
      {255, nullptr, kMediaSwitch, kCs22}, {-1, "true", kMediaSwitch, kCs22}, {-1, nullptr, kMediaSwitch, kCs22},
  };
  ref<EvtPipeControl> graph = new (pool) EvtPipeControl();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + (c.useCs22 ? c.useCs22 : "unset"));
    Board(c.kind);
    if (c.useCs22)
      setenv("USE_CS22", c.useCs22, 1);
    else
      unsetenv("USE_CS22");
    gMade = Made();
    ref<EvtPipeElem> source, sink;
    // The 3 and the name "source" are markers: they are compared below to show that the arguments
    // reach the chosen factory unchanged.
    CreateMediaSwitchSource(&source, pool, graph, 3, "source");
    CreateAvSink(&sink, pool, graph);
    EXPECT_EQ(c.source, gMade.source);
    EXPECT_EQ(c.sink, gMade.sink);
    ASSERT_TRUE(source && sink);
    EXPECT_STREQ(c.source, source->Name());
    EXPECT_STREQ(c.sink, sink->Name());
    EXPECT_EQ(pool, gMade.pool);
    EXPECT_EQ(graph.get(), gMade.graph);
    EXPECT_EQ(3, gMade.argument);
    EXPECT_EQ("source", gMade.name);
  }
  graph->Shutdown();
}

TEST_F(MomGlobalsTest, AnEmptyFactorySlotStopsTheProcess) {
  for (const char* ident : {"CreateMediaSwitchSource", "CreateAvSink"}) {
    SCOPED_TRACE(ident);
    // The failed assertion ends the process, so each call runs in a child. The word "survived" is
    // printed only if the call returns.
    auto r = RunChild([&] {
      ZelLogToStdout(1);
      ref<EvtPipeElem> out;
      if (std::string(ident) == "CreateAvSink") {
        // USE_CS22 is unset here, and without a kind 4 board the factories look at the Cs22 and
        // media switch slots, so those are the two that are emptied.
        SetCs22SinkFactory(nullptr);
        CreateAvSink(&out, pool, nullptr);
      } else {
        SetMediaSwitchSourceFactory(nullptr);
        CreateMediaSwitchSource(&out, pool, nullptr, 0, "source");
      }
      printf("survived\n");
    });
    EXPECT_EQ(std::string::npos, r.out.find("survived"));
    EXPECT_NE(std::string::npos, (r.out + r.err).find("Zel Assertion Failure")) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find(ident)) << r.out;
  }
}

TEST_F(MomGlobalsTest, DebuggerSleepOnlyForTheExactWord) {
  // Bound before the first InitMOMGlobals, because each call's log record is read back from this
  // socket.
  BoundSocket sink("/dev/log");
  EXPECT_FALSE(Globals());
  // Without a record there is no cache to set up, and the answer is 0xffff.
  EXPECT_EQ(0xffff, SetupMultipleBuf(pool, 2, 0));
  struct Case {
    const char* value;  // null: unset
    // The comparison is exact: a capital letter, a trailing blank or a longer text that contains
    // the word all leave the flag at 0, as do an empty and an unset variable.
    int32_t flag;
  } cases[] = {{"sleep", 1}, {"Sleep", 0}, {"sleep ", 0}, {"", 0}, {nullptr, 0}, {"not sleep", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value)
      setenv("ZEL_DEBUGGER", c.value, 1);
    else
      unsetenv("ZEL_DEBUGGER");
    // Holding the old record keeps its memory in use, so the new one cannot land at the same
    // address and the comparison of pointers below means something. On the first pass it is null.
    ref<MOMGlobals> before = Globals();
    ASSERT_EQ(0, InitMOMGlobals());
    // Removed before the flag is read, which shows that InitMOMGlobals stored the answer and the
    // getter does not go back to the environment.
    unsetenv("ZEL_DEBUGGER");
    ref<MOMGlobals> now = Globals();
    ASSERT_TRUE(now);
    EXPECT_NE(before.get(), now.get()) << "a second call replaces the record";
    EXPECT_EQ(c.flag, now->GetDebuggerSleep());
    std::string record = sink.Next();
    EXPECT_EQ(c.flag ? "ZEL_DEBUGGER=sleep" : "ZEL_DEBUGGER=not sleep", Body(record));
    EXPECT_NE(std::string::npos, record.find(" MOMGlobals[")) << record;
    // A syslog priority is facility times 8 plus level: 16 * 8 + 6 = 134.
    EXPECT_EQ(0u, record.find("<134>")) << "local0, level 6: " << record;
  }
  ref<MOMGlobals> held = Globals();
  held->SetVideoManagerValue(0xCAFE);
  ReleaseMOMGlobals();
  EXPECT_FALSE(Globals());
  EXPECT_EQ(0xCAFEu, held->GetVideoManagerValue()) << "a holder keeps the record";
}

TEST_F(MomGlobalsTest, TheRegionIsTakenOnceAndReturnedByItsStart) {
  ASSERT_EQ(0, InitMOMGlobals());
  ref<MOMGlobals> g = Globals();
  uint8_t region[64];
  // A null start, a zero size and a negative size are each ignored, so the size stays 0 and there
  // is nothing to take.
  g->SetContiguousRegion(nullptr, 0x40000);
  g->SetContiguousRegion(region, 0);
  g->SetContiguousRegion(region, -5);
  EXPECT_EQ(0, g->GetContiguousRegionSize());
  EXPECT_EQ(nullptr, g->TakeContiguousRegion(0));
  g->SetContiguousRegion(region, 0x40000);
  EXPECT_EQ(0x40000, g->GetContiguousRegionSize());
  // One byte more than the region holds is refused, and the refusal leaves the region available
  // for the next call.
  EXPECT_EQ(nullptr, g->TakeContiguousRegion(0x40001));
  // A small request takes the whole region: 0x1000 of 0x40000 bytes is asked for, and the same
  // request then finds nothing left.
  EXPECT_EQ(region, g->TakeContiguousRegion(0x1000));
  EXPECT_EQ(nullptr, g->TakeContiguousRegion(0x1000));
  // Any address but the start is answered with 0 and the region stays taken. After the return by
  // its start, the full 0x40000 bytes can be taken again.
  EXPECT_EQ(0, g->ReturnContiguousRegion(region + 1));
  EXPECT_EQ(nullptr, g->TakeContiguousRegion(0x1000));
  EXPECT_EQ(1, g->ReturnContiguousRegion(region));
  EXPECT_EQ(region, g->TakeContiguousRegion(0x40000));
}

// A chunk is 0x20000 bytes. 0x1FFFF is one byte short of a chunk and serves no slot; 0x70000 holds
// three whole chunks, so it serves both of 2 slots but only three of 4, and the last comes from
// the pool; 0x100000 holds exactly eight.
TEST_F(MomGlobalsTest, SlotsComeFromTheRegionThenFromThePool) {
  struct Case {
    int32_t region;  // 0: none
    int32_t slots;
    int32_t mode;
    int32_t fromRegion;
  } cases[] = {
      {0, 2, 0, 0}, {0x20000, 4, 0, 1}, {0x1FFFF, 2, 1, 0}, {0x70000, 2, 1, 2}, {0x70000, 4, 0, 3}, {0x100000, 8, 0, 8},
  };
  uint8_t* region = static_cast<uint8_t*>(pool->Alloc(0x100000, kOwnerMom));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.region) + " " + std::to_string(c.slots));
    // Each case needs a new record, since a cache that is already running would return early from
    // the set-up and keep the previous case's slots.
    ASSERT_EQ(0, InitMOMGlobals());
    ref<MOMGlobals> g = Globals();
    ZelRecordCache* cache = g->RecordCache();
    EXPECT_EQ(static_cast<ZelRecordCacheLink*>(cache), ZelRecordCacheCurrent()) << "the process's record cache";
    EXPECT_EQ(ZelRecordCache::kNotStarted, cache->nStateM);
    for (const ZelRecordSlot& s : cache->aSlotsM) EXPECT_EQ(ZelRecordSlot::kFree, s.nStateM);
    for (const ZelRateWindow& w : cache->aWindowsM) EXPECT_EQ(1, w.nFreeM);
    if (c.region) g->SetContiguousRegion(region, c.region);
    ASSERT_EQ(0, SetupMultipleBuf(pool, c.slots, c.mode));
    EXPECT_EQ(ZelRecordCache::kRunning, cache->nStateM);
    EXPECT_EQ(c.slots, cache->nSlotsM);
    EXPECT_EQ(c.mode, cache->nStandaloneM);
    for (int32_t i = 0; i < ZelRecordCache::kSlots; i++) {
      const ZelRecordSlot& s = cache->aSlotsM[i];
      if (i >= c.slots) {
        EXPECT_EQ(nullptr, s.pChunkM);
        EXPECT_EQ(nullptr, s.pSemaM);
        continue;
      }
      ASSERT_NE(nullptr, s.pSemaM);
      EXPECT_EQ(1, s.pSemaM->Count());
      if (i < c.fromRegion) {
        EXPECT_EQ(region + i * 0x20000, s.pChunkM) << i;
        EXPECT_EQ(0, s.nFromPoolM);
      } else {
        EXPECT_NE(nullptr, s.pChunkM);
        // The region was itself allocated from this pool, so a pool chunk may lie on either side
        // of it but never inside.
        EXPECT_TRUE(s.pChunkM < region || s.pChunkM >= region + 0x100000) << i;
        EXPECT_EQ(1, s.nFromPoolM);
      }
    }
    // The region is taken only when it served slots.
    if (c.region) {
      // Taking is all or nothing: with 0x70000 bytes and 2 slots the third chunk goes unused, yet
      // the region counts as taken. The 0x1FFFF region was never taken and is still handed out.
      EXPECT_EQ(c.fromRegion ? nullptr : region, g->TakeContiguousRegion(1));
    }
    uint8_t* first = cache->aSlotsM[0].pChunkM;
    // The mode is flipped to prove that the repeated call ignores it. It still answers 0.
    EXPECT_EQ(0, SetupMultipleBuf(pool, c.slots, 1 - c.mode)) << "a second set-up changes nothing";
    EXPECT_EQ(first, cache->aSlotsM[0].pChunkM);
    EXPECT_EQ(c.mode, cache->nStandaloneM);
  }
  // The last pass's g is out of scope, so this drops the remaining reference and the cache goes
  // with it. Only then may the region its slots pointed into be freed.
  ReleaseMOMGlobals();
  EXPECT_EQ(nullptr, ZelRecordCacheCurrent());
  pool->Free(region);
}

TEST_F(MomGlobalsTest, BadSlotCountsStopTheProcess) {
  struct Case {
    // One slot is below the minimum of 2 and nine is above the maximum of 8. In the last case 2 is
    // accepted, and asking a running cache for 3 is what fails.
    int32_t first, second;  // second 0: none
  } cases[] = {{1, 0}, {9, 0}, {2, 3}};
  // What a dying child leaves stays in a pool of its own.
  ZelMempool* scratch = nullptr;
  ASSERT_EQ(0, ZelMempool::CreatePrivate("scratch", 4 << 20, nullptr, &scratch));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second));
    auto r = RunChild([&] {
      ZelLogToStdout(1);
      ZelThread::CreateMainThread(scratch, "child");
      InitMOMGlobals();
      SetupMultipleBuf(scratch, c.first, 0);
      if (c.second) SetupMultipleBuf(scratch, c.second, 0);
      printf("survived\n");
    });
    EXPECT_EQ(std::string::npos, r.out.find("survived"));
    EXPECT_NE(std::string::npos, r.out.find("SetupInt")) << r.out;
  }
  scratch->~ZelMempool();
}

TEST_F(MomGlobalsTest, OneThreadPoolAtATime) {
  ASSERT_EQ(0, InitMOMGlobals());
  ref<MOMGlobals> g = Globals();
  ref<TvMomThreadPool> workers;
  g->GetThreadPool(&workers);
  EXPECT_FALSE(workers);
  ASSERT_EQ(0, g->StartThreadPool("ZelClipCache", 2));
  // Answers 0 but starts nothing: the name and the two workers read below are still the first
  // pool's.
  ASSERT_EQ(0, g->StartThreadPool("Other", 4));
  g->GetThreadPool(&workers);
  ASSERT_TRUE(workers);
  EXPECT_STREQ("ZelClipCache", workers->Name());
  EXPECT_EQ(2, workers->WorkerCount());
  // A reference of the test's own, so that the thread's exit flag can still be read after the pool
  // has let go of its workers.
  ref<ZelThread> thread = workers->Worker(1)->pThreadM;
  g->StopThreadPool();
  EXPECT_TRUE(thread->Flags() & ZelThread::kFlagExited);
  EXPECT_EQ(0, workers->WorkerCount());
  ref<TvMomThreadPool> none;
  g->GetThreadPool(&none);
  EXPECT_FALSE(none);
  ASSERT_EQ(0, g->StartThreadPool("Again", 1));
  g->GetThreadPool(&workers);
  EXPECT_STREQ("Again", workers->Name());
  thread = workers->Worker(0)->pThreadM;
  // Both references have to go first. While g is held, ReleaseMOMGlobals would not destroy the
  // record and the threads would keep running.
  workers = nullptr;
  g = nullptr;
  // The last reference to the record stops its pool.
  ReleaseMOMGlobals();
  EXPECT_TRUE(thread->Flags() & ZelThread::kFlagExited);
}

}  // namespace
