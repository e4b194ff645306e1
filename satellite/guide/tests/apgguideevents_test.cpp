// The manager's guide events on a real state machine, card and id-info
// cache; its command line; the sorter's "already have it?".
#include "satellite/guide/apgguideevents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "satellite/guide/apgcam.h"
#include "satellite/guide/apgidcache.h"
#include "satellite/guide/apgstatemachine.h"
#include "satellite/guide/tests/storefixture.h"

namespace {

// A state that does nothing but keep the events passed to it. It names itself as the next state,
// so the machine leaves it only on a request.
class Recorder : public ApgManagerState {
 public:
  Recorder(ApgStateMachine* m, int32_t kind) : ApgManagerState(m, kind) {}
  ref<ApgManagerState> GetNextState() override { return this; }
  int32_t WantsObjectType(uint8_t) override { return 0; }
  void HandleEvent(const EvtEvent& e) override { events.push_back(e); }
  std::vector<EvtEvent> events;
};

// Plays both hosts at once, so an event handled on one side acts on the real machine, whose states
// and outgoing events come back through the other. The calls are noted as words with a space
// behind each, which lets a test compare their order as one string.
struct Host : ApgStateHost, ApgGuideEventHost {
  // The machine's side.
  ApgFrameIter* GetFrameIter() override { return nullptr; }
  ApgRunletQueue* GetRunlet() override { return nullptr; }
  void SendEvent(const EvtEvent& e) override { sent.push_back(e); }
  void SendToSelf(const EvtEvent&) override {}
  ref<ApgManagerState> CreateState(int32_t kind, ApgStateMachine* m) override {
    // Kinds outside this range get no recorder. INIT is reached without one, as the pass-through
    // test relies on.
    if (kind < kApgStateAcquireMarker || kind > kApgStateSteady) return nullptr;
    return new (ZelThread::CurrentPool()) Recorder(m, kind);
  }
  // The event handler's side.
  ApgStateMachine* StateMachine() override { return machine.get(); }
  ApgCamInterfaceBase* Cam() override { return cam.get(); }
  ApgIdInfoCache* IdCache() override { return cache.get(); }
  void UpdateNetworkList(const EvtEvent&) override { calls += "networks "; }
  void SetGpsUtcOffset(uint8_t offset) override { calls += "gps" + std::to_string(offset) + " "; }
  void LogMetrics() override { calls += "metrics "; }
  void AuditCache() override { calls += "audit "; }

  ref<ApgStateMachine> machine;
  ref<ApgCamInterfaceBase> cam;
  std::unique_ptr<ApgIdInfoCache> cache;
  std::vector<EvtEvent> sent;
  std::string calls;
};

struct GuideEvents : storetest::StoreDb {
  void SetUp() override {
    StoreDb::SetUp();
    // The machine keeps a pointer to the host, so the two must be taken apart in TearDown while
    // the host still exists.
    host.machine = new (pool) ApgStateMachine(&host);
    host.cam = new (pool) ApgCamInterfaceForApg(pool);
    host.cache = std::make_unique<ApgIdInfoCache>(pool, 16, 4093, 61, 509, 61);
  }
  void TearDown() override {
    // The shutdown is only a request; the step after it lets the machine act on it before the last
    // reference is dropped. All of this goes before the base class tears down the store.
    host.machine->RequestShutdown();
    host.machine->Step();
    host.machine = nullptr;
    host.cam = nullptr;
    host.cache.reset();
    StoreDb::TearDown();
  }
  static EvtEvent Guide(uint16_t sub, uint8_t arg = 0) {
    EvtEvent e = EvtEvent::Make(kApgGuideEventType, sub);
    // The argument is payload byte 1, where the handler looks for it; byte 0 is left as Make set
    // it.
    e.SetByte(kApgEventPayload + 1, arg);
    return e;
  }
  // Requests pending on the machine: boot, init, cleanup, skip.
  std::string Requests() {
    // One letter for each pending flag in a fixed order, so an empty string says that nothing at
    // all is pending.
    ApgStateMachine* m = host.machine.get();
    return std::string(m->fBootRequestM ? "B" : "") + (m->fInitRequestM ? "I" : "") +
           (m->fCleanupRequestM ? "C" : "") + (m->fSkipRequestM ? "S" : "");
  }
  Host host;
};

TEST_F(GuideEvents, EachSubCodeHasItsReactionAndEveryOneIsConsumed) {
  struct Case {
    uint16_t sub;
    const char* requests;
    const char* calls;
    int32_t sent;
    const char* log;
  } cases[] = {
      {6, "B", "", 0, "APG Booting because we got the event to boot now!"},
      {7, "I", "", 0, "APG Going to Init because we got the event!"},
      {8, "", "networks ", 0, nullptr},
      {9, "C", "", 0, "APG Cleanup because we got the event!"},
      {10, "S", "", 0, "APG Skipping this state because we got the event!"},
      {11, "B", "", 1, "(force reboot immediate)"},
      {12, "", "gps7 ", 0, nullptr},
      {18, "", "metrics ", 0, nullptr},
      {23, "", "audit ", 0, "AuditCache() entered"},
      // No effect, our own shutdown notice among them.
      {2, "", "", 0, nullptr},
      {3, "", "", 0, nullptr},
      {4, "", "", 0, nullptr},
      {5, "", "", 0, nullptr},
      {13, "", "", 0, nullptr},
      {14, "", "", 0, nullptr},
      {19, "", "", 0, nullptr},
      {24, "", "", 0, nullptr},
      {0xffff, "", "", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sub);
    // The machine is not stepped in this test, so requests stay pending and would carry over into
    // the next case.
    host.machine->fBootRequestM = 0;
    host.machine->fInitRequestM = 0;
    host.machine->fCleanupRequestM = 0;
    host.machine->fSkipRequestM = 0;
    host.calls.clear();
    host.sent.clear();
    // Every case passes 7 as its argument, but only the offset event shows it, as gps7. Codes
    // without an effect, even 0xffff, are consumed as well and are not handed on.
    EXPECT_EQ(CONSUMED, ApgHandleGuideEvent(Guide(c.sub, 7), &host));
    EXPECT_EQ(c.requests, Requests());
    EXPECT_EQ(c.calls, host.calls);
    ASSERT_EQ(static_cast<size_t>(c.sent), host.sent.size());
    if (c.sent) {
      // Only the forced reboot sends an event, on top of the boot request it shares with code 6.
      EXPECT_EQ(EvtEvent::Make(kApgStatusEventType, 5), host.sent[0]);
    }
    if (c.log) {
      EXPECT_TRUE(logs->Saw(c.log));
    }
  }
}

// The set-up screens send a reset and a boot almost together; whichever
// came last decides where the manager ends, whether or not the writer
// stepped in between. A reboot the states raise themselves does not
// override a reset.
TEST_F(GuideEvents, TheLastOfAResetAndABootWins) {
  // In 67 the reset comes last and the machine ends in INIT; in 76 the boot does and it ends in
  // ACQUIRE_MARKER. A dot lets the machine step in between, and the result must not change: 7.6
  // ends like 76, and 6.7 like 67.
  struct Case {
    const char* seq;  // 6, 7, b = 11, r = a state's own reboot, . = a step
    int32_t kind;
  } cases[] = {
      {"76", kApgStateAcquireMarker}, {"7b", kApgStateAcquireMarker}, {"7.6", kApgStateAcquireMarker},
      {"676", kApgStateAcquireMarker}, {"67", kApgStateInit},          {"767", kApgStateInit},
      {"6.7", kApgStateInit},          {"7r", kApgStateInit},           {"r7", kApgStateInit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seq);
    // Puts the machine back into INIT before each sequence, whatever state the case before left it
    // in. The assertion stops the test if that has not worked.
    host.machine->RequestInit();
    for (int i = 0; i < 3; i++) host.machine->Step();
    ASSERT_EQ(kApgStateInit, host.machine->Current()->Kind());
    for (const char* p = c.seq; *p; p++) {
      switch (*p) {
        case '6': ApgHandleGuideEvent(Guide(kApgEvtBootNow), &host); break;
        case '7': ApgHandleGuideEvent(Guide(kApgEvtInit), &host); break;
        case 'b': ApgHandleGuideEvent(Guide(kApgEvtForceReboot), &host); break;
        // Goes to the machine directly, the way a state asks for a reboot, and not through an
        // event. That is why 7r stays in INIT although the boot came last.
        case 'r': host.machine->RequestBoot(); break;
        default: host.machine->Step(); break;
      }
    }
    // Enough steps for the requests to be worked off; the empty request string below confirms that
    // none is left behind.
    for (int i = 0; i < 4; i++) host.machine->Step();
    EXPECT_EQ(c.kind, host.machine->Current()->Kind());
    EXPECT_EQ("", Requests());
  }
}

TEST_F(GuideEvents, TheCardsValuesComeFromPayloadByteOne) {
  ApgHandleGuideEvent(Guide(kApgEvtCss, 0x21), &host);
  ApgHandleGuideEvent(Guide(kApgEvtCwStat, 0x42), &host);
  uint8_t market = 0;
  // An answer of 0 means that the card has not reported a market id yet. After the event the call
  // answers other than 0 and fills in the value.
  EXPECT_EQ(0, host.cam->GetMarketId(&market));
  ApgHandleGuideEvent(Guide(kApgEvtMarketId, 0x13), &host);
  EXPECT_EQ(0x21, host.cam->GetCss());
  EXPECT_EQ(0x42, host.cam->GetCwStat());
  EXPECT_NE(0, host.cam->GetMarketId(&market));
  EXPECT_EQ(0x13, market);
}

TEST_F(GuideEvents, ACardChangeIsSeenOnceAndTheOffsetEventCarriesItsByte) {
  ApgCardValues seen;
  // Values that were never filled match a card that has said nothing, so starting up does not
  // count as a change.
  EXPECT_EQ(0, seen.Changed(host.cam.get()));  // a silent card, as at start
  struct Step {
    uint16_t sub;
    uint8_t arg;
  } steps[] = {{kApgEvtMarketId, 0}, {kApgEvtMarketId, 9}, {kApgEvtCss, 4}};
  // A market id of 0 is already a change, because it differs from having none. Asking twice shows
  // that Changed takes over the new values when it reports them.
  for (const Step& s : steps) {
    // Puts both values into one number, so a failure names its step.
    SCOPED_TRACE(s.sub * 1000 + s.arg);
    ApgHandleGuideEvent(Guide(s.sub, s.arg), &host);
    EXPECT_EQ(1, seen.Changed(host.cam.get()));
    EXPECT_EQ(0, seen.Changed(host.cam.get()));
  }
  ApgHandleGuideEvent(Guide(kApgEvtCwStat, 1), &host);  // not watched
  EXPECT_EQ(0, seen.Changed(host.cam.get()));
  // No card is no change, and not an error.
  EXPECT_EQ(0, seen.Changed(nullptr));

  // Built by the helper and sent through the handler, so both have to agree on the byte that
  // carries the offset.
  EvtEvent gps = ApgGpsUtcOffsetEvent(14);
  EXPECT_EQ(kApgGuideEventType, gps.Type());
  EXPECT_EQ(kApgEvtGpsUtcOffset, gps.SubCode());
  ApgHandleGuideEvent(gps, &host);
  EXPECT_EQ("gps14 ", host.calls);
}

TEST_F(GuideEvents, PassThroughReachesTheCurrentStateAndClearEmptiesTheCache) {
  // Sent before any recorder exists; the check is that the event does no harm in INIT.
  ApgHandleGuideEvent(Guide(kApgEvtToState), &host);  // INIT ignores it
  host.machine->RequestBoot();
  host.machine->Step();
  // The cast fails when the machine is still in a state of its own, and the assertion then stops
  // the test before the pointer is used.
  auto* state = dynamic_cast<Recorder*>(host.machine->Current().get());
  ASSERT_NE(nullptr, state);
  EvtEvent e = Guide(kApgEvtToState, 3);
  // Further payload that the handler has no use for. Comparing the whole event shows that it
  // reaches the state unchanged.
  e.SetWord(7, 0x01020304);
  ApgHandleGuideEvent(e, &host);
  ASSERT_EQ(1u, state->events.size());
  EXPECT_EQ(e, state->events[0]);

  // Complete at version 4, this object would be answered with 1; the 0 after the event shows that
  // the entry is gone.
  host.cache->NoteComplete(99, 4);
  ApgHandleGuideEvent(Guide(kApgEvtClearIdCache), &host);
  EXPECT_EQ(0, ApgSorterAlreadyHave(host.cache.get(), 99, 4));
}

TEST_F(GuideEvents, TheSorterDropsOnlyACompleteObjectAtItsVersion) {
  ApgIdInfoCache* cache = host.cache.get();
  cache->NoteComplete(10, 3);
  cache->NoteComplete(12, 3);
  // The object was complete at version 3 and is now remembered as incomplete at 5. Even version 3
  // must then be fetched again.
  cache->Remember(12, 0, 5, ApgIdInfoCache::kStateIncomplete);
  EXPECT_EQ(1, ApgSorterAlreadyHave(cache, 10, 3));
  EXPECT_EQ(0, ApgSorterAlreadyHave(cache, 10, 4));
  EXPECT_EQ(0, ApgSorterAlreadyHave(cache, 12, 3));
  // Version 0 of an unknown object is not taken for a match with an empty entry.
  EXPECT_EQ(0, ApgSorterAlreadyHave(cache, 77, 0));
  EXPECT_EQ(0, ApgSorterAlreadyHave(nullptr, 10, 3));
}

TEST(ManagerArgs, TestModeAFileOrTheEnvironmentAndASecondFileRefused) {
  // A variable set outside the test would otherwise supply a file in the cases that expect none.
  unsetenv("KELU_APG_FILE");
  struct Case {
    std::vector<const char*> argv;
    const char* env;
    int32_t answer, testing;
    const char* file;
  } cases[] = {
      {{"ApgManager"}, nullptr, 0, 0, nullptr},
      {{"ApgManager", "-test"}, nullptr, 0, 1, nullptr},
      {{"ApgManager", "-test", "-"}, nullptr, 0, 1, "-"},
      {{"ApgManager", "a.frames", "-test"}, "env.frames", 0, 1, "a.frames"},
      {{"ApgManager"}, "env.frames", 0, 0, "env.frames"},
      {{"ApgManager", "a", "b"}, nullptr, 1, 0, nullptr},
      {{"ApgManager", "-", "-test", "-"}, nullptr, 1, 1, nullptr},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    if (c.env) setenv("KELU_APG_FILE", c.env, 1);
    ApgManagerArgs args;
    int32_t answer = ApgParseManagerArgs(static_cast<int>(c.argv.size()), const_cast<char**>(c.argv.data()), &args);
    // Removed right after the call, so the next case starts without it even when the checks below
    // fail.
    unsetenv("KELU_APG_FILE");
    EXPECT_EQ(c.answer, answer);
    // After a refusal the contents of args are not looked at, so the other expected values of such
    // a case have no effect.
    if (answer) continue;
    EXPECT_EQ(c.testing, args.fTesting);
    // Two null pointers compare as equal here, which covers the cases without a file.
    EXPECT_STREQ(c.file, args.pFileNameM);
  }
}

}  // namespace
