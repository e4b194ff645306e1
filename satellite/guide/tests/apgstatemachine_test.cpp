// The guide state machine on a real runlet and frame source: INIT until a
// request, the order requests are served in, the transition lines and tally,
// ends of stream, the red-dye flush (and its bound), and the simple states'
// events.
#include "satellite/guide/apgstatemachine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "satellite/guide/apgframeiter.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "satellite/guide/apgidcache.h"
#include "satellite/guide/apgwriter.h"
#include "satellite/guide/apgrunlet.h"
#include "satellite/guide/tests/guidefixture.h"
#include "satellite/guide/tests/storefixture.h"

namespace {

// Stands for an acquisition state: counts its timer and pokes, and moves on
// to `next` when one is set.
class ProbeState : public ApgManagerState {
 public:
  ProbeState(ApgStateMachine* m, int32_t kind) : ApgManagerState(m, kind) {}
  // Returning the state itself means staying in it.
  ref<ApgManagerState> GetNextState() override { return next ? next : ref<ApgManagerState>(this); }
  int32_t WantsObjectType(uint8_t type) override { return type == 0x89; }
  void OnTimer() override { timers++; }
  void OnPoke() override { pokes++; }
  int32_t CoverageOfNetworkZero(ZelTime out[3]) override {
    for (int i = 0; i < 3; i++) out[i] = coverage[i];
    return hasCoverage;
  }
  int32_t timers = 0, pokes = 0;
  ref<ApgManagerState> next;
  ZelTime coverage[3];
  int32_t hasCoverage = 0;
};

// Plays the manager: it hands out the frame source and the runlet and records the events the
// machine sends. Both pointers stay null until WithStore() is called, so tests without it run the
// machine with neither. The pointers do not own anything; the Machine fixture holds the refs.
struct Host : ApgStateHost {
  ApgFrameIter* GetFrameIter() override { return iter; }
  ApgRunletQueue* GetRunlet() override { return runlet; }
  void SendEvent(const EvtEvent& e) override { sent.push_back(e); }
  void SendToSelf(const EvtEvent& e) override { self.push_back(e); }
  ref<ApgManagerState> CreateState(int32_t kind, ApgStateMachine* m) override {
    if (kind < kApgStateAcquireMarker || kind > kApgStateSteady) return nullptr;
    ref<ProbeState> s = new (ZelThread::CurrentPool()) ProbeState(m, kind);
    made.push_back(s);
    return s;
  }
  ApgFrameIter* iter = nullptr;
  ApgRunletQueue* runlet = nullptr;
  std::vector<EvtEvent> sent, self;
  // These refs keep each probe alive after the machine has left it, so tests can go on reading its
  // counters through a raw pointer.
  std::vector<ref<ProbeState>> made;
};

struct Machine : storetest::StoreDb {
  void SetUp() override {
    StoreDb::SetUp();
    machine = new (pool) ApgStateMachine(&host);
  }
  void TearDown() override {
    // The states hold the machine; the final one lets it go.
    if (runlet) runlet->SetFlushWaitMs(1);
    // The flush wait is cut to 1 ms beforehand because no reader is there to send a red dye
    // marker, and the transition to SHUTDOWN would otherwise wait for it.
    machine->RequestShutdown();
    machine->Step();
    // The probes refer to the machine too, so they go before it. The runlet and the frame source
    // follow last, since the host only lends them out by raw pointer.
    host.made.clear();
    machine = nullptr;
    runlet = nullptr;
    iter = nullptr;
    StoreDb::TearDown();
  }
  int32_t Kind() {
    ref<ApgManagerState> s = machine->Current();
    return s ? s->Kind() : -1;
  }
  // The cast is unchecked: call this only while the current state is one that Host::CreateState()
  // made, not in INIT, CLEANUP or SHUTDOWN.
  ProbeState* Probe() { return static_cast<ProbeState*>(machine->Current().get()); }
  // Waits until the log holds every record sent before this call.
  void SyncLog() {
    // The counter is static so that no mark repeats within the process; an old mark still in the
    // log would end the wait too early.
    static int n = 0;
    std::string mark = "sync mark " + std::to_string(++n);
    ZelLog(0, priinfo, "test", "%s", mark.c_str());
    ASSERT_TRUE(logs->Saw(mark));
  }
  void WithStore() {
    runlet = new (pool) ApgRunletQueue(pool);
    FILE* f = fopen("/dev/null", "r");
    iter = new (pool) ApgFileFrameIter(f);
    // The machine already exists at this point. It sees these pointers because it asks the host
    // for them and the host returns whatever is set.
    host.runlet = runlet.get();
    host.iter = iter.get();
  }
  Host host;
  ref<ApgStateMachine> machine;
  ref<ApgRunletQueue> runlet;
  ref<ApgFrameIter> iter;
};

TEST_F(Machine, InitHoldsUntilARequest) {
  EXPECT_EQ(Kind(), kApgStateInit);
  EXPECT_EQ(machine->Collector()->nTransitionsM, 0u);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 20; i++) machine->Step();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Kind(), kApgStateInit);
  EXPECT_TRUE(host.sent.empty()) << "INIT is current without being entered";
  EXPECT_EQ(machine->WantsObjectType(0x89), 0);
  // Five calls go past the point where an acquisition state refuses, which is the third.
  for (int i = 0; i < 5; i++) EXPECT_EQ(machine->ContinueAfterEndOfStream(), 1) << "INIT never refuses";
}

TEST_F(Machine, RequestsAreServedShutdownFirstThenTimerBootInitCleanupSkip) {
  machine->RequestBoot();
  machine->Step();
  ASSERT_EQ(Kind(), kApgStateAcquireMarker);
  // The probe stays in host.made, so the pointer remains valid after the next boot and its address
  // cannot be reused. The comparison with the new probe further down depends on that.
  ProbeState* marker = Probe();

  // Timer and boot together: the timer goes first, the boot on the next step.
  machine->SetTimerTicks(44);
  machine->RequestBoot();
  machine->Step();
  // One step serves one request. The probe that was current gets the timer, and the boot request
  // stays pending for the following step.
  EXPECT_EQ(marker->timers, 1);
  EXPECT_EQ(Probe(), marker);
  EXPECT_EQ(machine->sSecondsM, 44);
  machine->Step();
  EXPECT_EQ(Kind(), kApgStateAcquireMarker);
  EXPECT_NE(Probe(), marker) << "a boot starts acquisition again";

  machine->RequestCleanup();
  // INIT is asked for after the cleanup and is still served before it, so the order is one of
  // priority and not of arrival. The cleanup request survives the transition to INIT.
  machine->RequestInit();
  machine->Step();
  EXPECT_EQ(Kind(), kApgStateInit);
  machine->Step();
  EXPECT_EQ(Kind(), kApgStateCleanup);
  machine->Step();  // the cleanup always goes on to ACQUIRE_MARKER
  EXPECT_EQ(Kind(), kApgStateAcquireMarker);

  machine->RequestSkip();
  machine->Step();
  // A skip reaches the current state as a poke; it does not change the state by itself.
  EXPECT_EQ(Probe()->pokes, 1);
  EXPECT_EQ(Kind(), kApgStateAcquireMarker);

  // Shutdown before the timer and every other request, and final.
  machine->SetTimerTicks(46);
  machine->RequestBoot();
  machine->RequestShutdown();
  // Taken before the step, because in SHUTDOWN the current state is no longer a probe. The timer
  // was set as well, so a count of 0 shows that shutdown overtook it.
  ProbeState* last = Probe();
  machine->Step();
  EXPECT_EQ(Kind(), kApgStateShutdown);
  EXPECT_EQ(last->timers, 0);
  uint32_t tally = machine->Collector()->nTransitionsM;
  // SHUTDOWN is final: later requests are neither served nor counted as transitions.
  machine->RequestInit();
  machine->RequestCleanup();
  for (int i = 0; i < 5; i++) machine->Step();
  EXPECT_EQ(Kind(), kApgStateShutdown);
  EXPECT_EQ(machine->Collector()->nTransitionsM, tally);
  // The event goes to the manager's own queue and not to the general one. Five further steps do
  // not repeat it. Word 0 holds the subtype, 4, in its upper half and the type, 50, in the lower.
  ASSERT_EQ(host.self.size(), 1u);
  EXPECT_EQ(host.self[0].Word(0), (4u << 16) | 50u) << "SHUTDOWN tells the manager itself";
}

TEST_F(Machine, TransitionsPrintEveryTimeLogAtMostEveryTenSecondsAndAreTallied) {
  testing::internal::CaptureStdout();
  machine->RequestBoot();
  machine->Step();
  machine->RequestInit();
  machine->Step();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "ApgManager Transition from state INIT to ACQUIRE_MARKER\n"
            "ApgManager Transition from state ACQUIRE_MARKER to INIT\n");
  // A count of 0 proves nothing while records may still be on their way, so the log is
  // synchronised first.
  SyncLog();
  EXPECT_EQ(logs->Count("Transition from state INIT to ACQUIRE_MARKER"), 1);
  EXPECT_EQ(logs->Count("Transition from state ACQUIRE_MARKER to INIT"), 0) << "within 10 s of the last";

  int64_t offset = KeluClockOffset();
  // The clock is moved 11 s ahead instead of waiting out the 10 s between log records. It is set
  // back directly after the step, before the checks, so that later tests do not inherit the shift.
  ASSERT_TRUE(KeluClockSetOffset(offset + 11 * ZelTime::kNsPerSec));
  machine->RequestBoot();
  machine->Step();
  ASSERT_TRUE(KeluClockSetOffset(offset));
  EXPECT_TRUE(logs->Saw("Transition from state INIT to ACQUIRE_MARKER"));
  // The record of the first transition already satisfies Saw() above. Only the count of 2 shows
  // that the third transition was logged as well.
  EXPECT_EQ(logs->Count("Transition from state INIT to ACQUIRE_MARKER", 2), 2);

  const auto* c = machine->Collector();
  // The tally includes the transition that was held back from the log: two into ACQUIRE_MARKER and
  // one into INIT make three.
  EXPECT_EQ(c->nTransitionsM, 3u);
  EXPECT_EQ(c->aIntoKindM[kApgStateAcquireMarker], 2u);
  EXPECT_EQ(c->aIntoKindM[kApgStateInit], 1u);
  EXPECT_EQ(c->nLastKindM, static_cast<uint32_t>(kApgStateAcquireMarker));
  machine->DumpMetrics(machine->Logger());
  EXPECT_TRUE(logs->Saw("Metrics For: StateMachine"));
  EXPECT_TRUE(logs->Saw("    Transition Tally : 3"));
  EXPECT_TRUE(logs->Saw("    State Details : Last State = 2"));
  // Kind 2, ACQUIRE_MARKER, was entered twice.
  EXPECT_TRUE(logs->Saw("    2 : 2"));
}

TEST_F(Machine, TheThirdEndOfStreamIsRefusedInAnAcquisitionState) {
  machine->RequestBoot();
  machine->Step();
  EXPECT_EQ(machine->ContinueAfterEndOfStream(), 1);
  EXPECT_EQ(machine->ContinueAfterEndOfStream(), 1);
  EXPECT_EQ(machine->ContinueAfterEndOfStream(), 0);
  EXPECT_TRUE(logs->Saw("State 2 said to stop due to stream end"));
  // Entering a state starts the count again.
  machine->RequestBoot();
  machine->Step();
  // The boot led from ACQUIRE_MARKER to a new state of the same kind, and that is enough to reset
  // the count.
  EXPECT_EQ(machine->ContinueAfterEndOfStream(), 1);
}

TEST_F(Machine, ATransitionFlushesUpToTheRedDyeAndABoundedFlushNeverHangs) {
  WithStore();
  // Makes a queue item holding one channel, with the same id in the clump's header and on the
  // object.
  auto data = [&](uint32_t id) {
    ref<ApgClump> c = new (pool) ApgClump(ApgClump::kKindObject);
    c->SetGuideHeader(id, 1, 0x8E);
    EXPECT_EQ(c->AddObject(guidetest::NewChannel(pool).get(), id, 1), 0);
    return c;
  };
  // Read under the old filters, then the marker, then under the new ones.
  ASSERT_EQ(runlet->AddItem(data(1).get(), 1, 1, 0x8E), 0);
  ASSERT_EQ(runlet->AddMarker(kApgMarkerRedDye, 0, 0, 0xFF), 0);
  ASSERT_EQ(runlet->AddItem(data(2).get(), 2, 1, 0x8E), 0);
  machine->RequestBoot();
  machine->Step();
  EXPECT_EQ(Kind(), kApgStateAcquireMarker);
  // The flush took item 1 and the marker and stopped there. Item 2 was read under the new filters
  // and belongs to the new state, so it must still be pending.
  EXPECT_EQ(runlet->GetCount(), 1);
  EXPECT_EQ(runlet->IsPending(2), 1);
  EXPECT_EQ(machine->InTransition(), 0);

  // A reader that stopped sends no marker: the flush gives up, is logged,
  // and the new state is entered all the same.
  runlet->SetFlushWaitMs(30);
  // Only item 2 is queued and no marker follows. The flush removes the item, waits up to 30 ms for
  // a marker and gives up, which leaves the queue empty.
  machine->RequestInit();
  machine->Step();
  EXPECT_EQ(Kind(), kApgStateInit);
  EXPECT_EQ(machine->InTransition(), 0);
  EXPECT_TRUE(logs->Saw("Could not flush red dye out of runlet!  err = "));
  EXPECT_EQ(runlet->GetCount(), 0);

  // INIT's entry reads nothing and reports state 0.
  EXPECT_EQ(iter->HasFilters(), 0);
  ASSERT_FALSE(host.sent.empty());
  const EvtEvent& e = host.sent.back();
  EXPECT_EQ(e.Word(0), (1u << 16) | 57u);
  for (int i = 4; i < 32; i++) EXPECT_EQ(e.Byte(i), 0) << i;
}

TEST_F(Machine, TheBootObjectsVersionDecidesAReboot) {
  WithStore();
  ApgIdInfoCache* cache = runlet->IdInfoCache();
  cache->NoteComplete(0x500, 7);
  // For this object just a version is noted, not completeness. It serves the case where the
  // version matches and a reboot is needed all the same.
  cache->NoteVersion(0x501, 2);
  machine->idBootObjectM = 0x500;
  // An id of -1 falls back on the machine's own boot object, 0x500, which is complete at version
  // 7. Version 7 therefore passes and 8 asks for a reboot. Object 0x777 is not in the cache: the
  // call returns an error and still sets reboot to 1, so a caller must not read the status alone.
  struct Case {
    int64_t id;
    uint8_t version;
    bool ok;
    int32_t reboot;
    const char* line;
  } cases[] = {
      {-1, 7, true, 0, nullptr},
      {0x500, 7, true, 0, nullptr},
      {-1, 8, true, 1, "Rebooting because BO version mismatch. (ULO has 8, disk has 7)"},
      {0x501, 2, true, 1, "Rebooting because BO on disk is incomplete."},
      {0x777, 1, false, 1, "Rebooting because can't find BO version number (err = "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Starting from -1 makes the check fail if the call leaves the result unset.
    int32_t reboot = -1;
    ZelStatus s = machine->CheckBootObjectVersion(c.id, c.version, &reboot);
    EXPECT_EQ(s == kZelOk, c.ok);
    EXPECT_EQ(reboot, c.reboot);
    if (c.line) {
      EXPECT_TRUE(logs->Saw(c.line));
    }
  }
}

TEST_F(Machine, CleanupForgetsTheWholeGuide) {
  WithStore();
  runlet->SetFlushWaitMs(1);  // no reader sends a marker here
  ApgIdInfoCache* cache = runlet->IdInfoCache();
  // 60 stored guide objects: one progress report after 50, the rest marked after the scan.
  std::vector<uint32_t> fsids;
  for (uint32_t id = 1; id <= 60; id++) {
    char name[32];
    ApgIdInfoCache::ServerIdName(name, sizeof name, id, DbProgram::kTypeCode);
    DbObjId made{0, 0};
    ASSERT_EQ(Commit([&]() { return cache->CreateStub(name, DbProgram::kTypeCode, &made); }), 0);
    fsids.push_back(made.idFile);
  }
  ref<ApgWriter> writer = new (pool) ApgWriter(runlet.get());
  ASSERT_EQ(writer->InitSetup(), 0);
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbSetup> setup;
              ref<DbSignalSource> source;
              ZelStatus s = writer->FindSatelliteSource(&setup, &source);
              for (int32_t n : {101, 102}) {
                ref<DbStation> station;
                ref<DbChannel> c;
                ref<ZelString> call = new (pool) ZelString("KELU");
                // The status is carried through the chain: after the first failure the remaining
                // steps are skipped, and the failure comes out of Commit() for the assertion.
                if (s == kZelOk) s = DbStation::New(call.get(), call.get(), &station);
                if (s == kZelOk) s = DbChannel::New(source.get(), n, station.get(), &c);
                if (s == kZelOk) source->AddChannel(c.get());
              }
              return s;
            }),
            0);
  uint32_t dirFsid = 0;
  ASSERT_EQ(InJob([&]() -> ZelStatus {
              DbTxnGuard guard;
              return guard.End(NmPath::Mkdir(pool, "/GuideIndexV2", &dirFsid));
            }),
            0);

  machine->RequestCleanup();
  machine->Step();
  // The first step only enters CLEANUP and the second does the work. Clearing in between drops the
  // report of the entry, so the two events checked at the end are progress reports.
  host.sent.clear();
  machine->Step();
  EXPECT_EQ(Kind(), kApgStateAcquireMarker);

  // The last progress report comes at 50, so checking all 60 also covers the ten stubs that are
  // left when the scan ends.
  for (uint32_t f : fsids) EXPECT_TRUE(Bit(f, 0)) << f;
  ASSERT_EQ(InJob([&]() -> ZelStatus {
              ref<DbSetup> setup;
              ref<DbSignalSource> source;
              ZelStatus s = writer->FindSatelliteSource(&setup, &source);
              if (s == kZelOk) {
                EXPECT_EQ(source->GetChannelCount(), 0);
              }
              return s;
            }),
            0);
  EXPECT_EQ(InJob([&]() -> ZelStatus {
              DbTxnGuard guard;
              NmScan scan(pool, "/GuideIndexV2", nullptr);
              // A scan of a directory that is gone is not valid. That is turned into the
              // name-not-found status, which the job returns and the test expects.
              ZelStatus found = scan.FValid() ? ZelStatus(kZelOk) : ZelStatus(errNmNameNotFound);
              return guard.End(found);
            }),
            errNmNameNotFound);
  // 57/1: the start, then 50 of 60.
  ASSERT_EQ(host.sent.size(), 2u);
  // The total is sent as 0xFFFF at the start, before the objects have been counted; the next
  // report has the real 60.
  EXPECT_EQ(ZelGetBe32(host.sent[0].Bytes() + 12), 0xFFFFu);
  EXPECT_EQ(ZelGetBe32(host.sent[1].Bytes() + 8), 50u);
  EXPECT_EQ(ZelGetBe32(host.sent[1].Bytes() + 12), 60u);
  EXPECT_EQ(host.sent[1].Byte(22), kApgStateCleanup);
  EXPECT_EQ(host.sent[1].Byte(24), 1);
}

TEST_F(Machine, TheCoverageReportComesFromTheSteadyStateOnly) {
  machine->ReportGuideCoverage();
  EXPECT_TRUE(host.sent.empty()) << "INIT reports nothing";

  ref<ProbeState> steady = new (pool) ProbeState(machine.get(), kApgStateSteady);
  // The state is handed to the machine directly, which saves walking through the acquisition
  // states. The events of the entry are then cleared.
  machine->Transition(machine->Current().get(), steady.get());
  host.sent.clear();
  ZelTime now;
  now.SetNow();
  int32_t today = 0, secs = 0;
  now.ToDaySeconds(&today, &secs);
  // Day 2 after today at 01:30, a time long past, and today at 23:59.
  ZelTime later;
  // 5400 s after midnight is 01:30, reported as minute 90. Below, 86399 s is 23:59:59 and becomes
  // minute 1439, as seconds are cut off.
  later.FromDaySeconds(today + 2, 5400);
  ZelTime endOfDay;
  endOfDay.FromDaySeconds(today, 86399);
  steady->coverage[0] = later;
  steady->coverage[1] = ZelTime(ZelTime::kNsPerSec);
  steady->coverage[2] = endOfDay;
  steady->hasCoverage = 1;
  machine->ReportGuideCoverage();
  ASSERT_EQ(host.sent.size(), 1u);
  const uint8_t* b = host.sent[0].Bytes();
  EXPECT_EQ(ZelGetBe32(b), (4u << 16) | 57u);
  EXPECT_EQ(ZelGetBe16(b + 6), today + 2);
  EXPECT_EQ(ZelGetBe16(b + 8), 90);
  // A past end is raised to now (the machine's now, a moment after ours).
  EXPECT_GE(ZelGetBe16(b + 10) * 1440 + ZelGetBe16(b + 12), today * 1440 + secs / 60);
  EXPECT_LE(ZelGetBe16(b + 10), today + 1);
  EXPECT_EQ(ZelGetBe16(b + 14), today);
  EXPECT_EQ(ZelGetBe16(b + 16), 1439);
  // The bytes that carry no day or minute must be zero and not leftovers.
  for (int i : {4, 5, 18, 19, 20, 24, 31}) EXPECT_EQ(b[i], 0) << i;
}

TEST_F(Machine, CleanupReportsItsProgressAndTheRecordLayout) {
  machine->RequestCleanup();
  machine->Step();
  ASSERT_EQ(Kind(), kApgStateCleanup);
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(host.sent[0].Byte(22), kApgStateCleanup) << "entered as INIT, with its own code";
  machine->Step();
  EXPECT_EQ(Kind(), kApgStateAcquireMarker);
  // There is no store in this test, so the cleanup finds nothing to count. It still reports its
  // start, with 0 done and the total unknown, and moves on.
  ASSERT_EQ(host.sent.size(), 2u);
  const uint8_t* b = host.sent[1].Bytes();
  EXPECT_EQ(ZelGetBe32(b), (1u << 16) | 57u);
  EXPECT_EQ(ZelGetBe32(b + 8), 0u);
  EXPECT_EQ(ZelGetBe32(b + 12), 0xFFFFu);
  EXPECT_EQ(b[22], kApgStateCleanup);
  EXPECT_EQ(b[24], 1) << "one network";

  // Nearly every argument has its own value, so a swapped field would show. The two 32-bit numbers
  // go big-endian to bytes 8 and 12, the two 16-bit ones to 16 and 18, and 9, 3, 1 and 2 to bytes
  // 21 to 24.
  EvtEvent p = ApgProgressEvent(0x01020304, 0x05060708, 0x0810, 0xA002, 9, 3, 1, 2);
  const uint8_t want[] = {0x00, 0x01, 0x00, 0x39, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8,
                          0x08, 0x10, 0xA0, 0x02, 0, 9, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 32; i++) EXPECT_EQ(p.Byte(i), want[i]) << i;
  EXPECT_STREQ(ApgStateName(6), "EXPRESSION_EVALUATION");
  // 9 is the last value with a name. 10 and -1 lie just outside the table on either side and must
  // not index it.
  EXPECT_STREQ(ApgStateName(9), "STATE_COUNT");
  EXPECT_STREQ(ApgStateName(10), "*BadState*");
  EXPECT_STREQ(ApgStateName(-1), "*BadState*");
}

}  // namespace
