// EXPRESSION_EVALUATION on the guide manager and a real volume: the audit
// of the satellite source's channels against the cache and the networks,
// CanBeViewed written only when it changes, and a new additional network
// that sends acquisition back to ACQUIRE_MARKER.
#include "satellite/guide/apgexprevalstate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <vector>

#include "db/config/dbsetuputil.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgupdatelist.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "runtime/zellog.h"
#include "satellite/guide/apgchannelcache.h"
#include "satellite/guide/apgframeiter.h"
#include "satellite/guide/apgidcache.h"
#include "satellite/guide/apgmanager.h"
#include "satellite/guide/apgrunlet.h"
#include "satellite/guide/objchannel.h"
#include "satellite/guide/objclasses.h"
#include "satellite/guide/tests/managerfixture.h"

namespace {

// Builds the database and cache state an audit pass will meet, then reads the result back through
// jobs of its own, so the tests check what was stored and not only what the state holds in memory.
struct ExprEval : apgtest::ManagerFixture<ApgExprEvalState> {
  void Network(uint16_t id, int32_t status) {
    ref<ApgNetworkInfo> n = new (pool) ApgNetworkInfo(id);
    n->nStatusM = status;
    manager->Networks().StoreNetworkInfo(n.get());
  }
  ApgChannelCache* Cache() { return manager->IdCache()->ChannelCache(); }
  // Puts a channel into the cache by way of AddChannel, then overwrites two things on its entry:
  // the low two bits of flagsM are cleared, so nothing set there on insertion carries into the
  // test, and the network is the one given.
  void Cached(uint32_t id, uint16_t source, uint32_t number, uint8_t version, uint16_t network) {
    ref<ApgChannelObject> o = new (pool) ApgChannelObject(pool, id, version);
    o->sourceIdM = source;
    o->channelNumberM = number;
    ApgChannelEntry* e = Cache()->AddChannel(o.get());
    e->flagsM &= ~0x03;
    e->networkIdM = network;
  }
  // The satellite source's channels: ServerVersion (-1 none) and number.
  std::vector<std::pair<int32_t, int32_t>> SourceChannels() {
    std::vector<std::pair<int32_t, int32_t>> out;
    EXPECT_EQ(0, InJob([&]() -> ZelStatus {
      // Cleared inside the job body, so the list stays right even if the body is run more than
      // once.
      out.clear();
      ref<DbSetup> setup;
      ref<DbSignalSource> src;
      ZelStatus s = Cache()->FindSatelliteSource(&setup, &src);
      // An error ends the loop through its condition and is returned from the job, where the
      // surrounding expectation on 0 reports it; a shortened list is therefore not mistaken for a
      // good one.
      for (int32_t i = 0; s == 0 && i < src->GetChannelCount(); i++) {
        ref<DbChannel> ch;
        if ((s = src->GetChannelObject(i, &ch)) == 0)
          out.push_back({ch->HasServerVersion() ? ch->GetServerVersion() : -1, ch->GetNumber()});
      }
      return s;
    }));
    return out;
  }
  uint32_t apgFsid = 0, stationFsid = 0;
  // The source: channels with guide ids 5 (network 0), 6 (network 9, not
  // followed), 7 (not cached) and one without a ServerVersion; 5's
  // ApgChannel stored unviewable, with extra network `extra` when not 0.
  void MakeSource(int32_t extra) {
    ASSERT_EQ(0, Commit([&]() -> ZelStatus {
      ref<DbSetup> setup;
      ZelStatus s = GetSetupNoRetry(&setup);
      if (s) return s;
      ref<DbSignalSource> src;
      if ((s = DbSignalSource::New(setup.get(), &src))) return s;
      src->SetSignalType(kApgSatelliteSignalType);
      ref<ZelString> w = new (pool) ZelString("KSAT");
      ref<DbStation> st;
      if ((s = DbStation::New(w.get(), w.get(), &st))) return s;
      ref<DbApgChannel> apg;
      if ((s = DbApgChannel::New(50, &apg))) return s;
      apg->SetCanBeViewed(0);
      apg->SetApgObjectId(5);
      if (extra) apg->SetAdditionalNetworkId(extra);
      // The numbers are 200 + id, so the four channels are 205, 206, 207 and 199. The last id, -1,
      // only means that no ServerVersion is set. All four share one station and one ApgChannel
      // record.
      for (int32_t id : {5, 6, 7, -1}) {
        ref<DbChannel> ch;
        if ((s = DbChannel::New(setup.get(), 200 + id, st.get(), &ch))) return s;
        if (id >= 0) ch->SetServerVersion(id);
        ch->SetApgChannel(apg.get());
        src->AddChannel(ch.get());
      }
      setup->AddSource(src.get());
      return kZelOk;
    }));
    // Only network 0 is stored. Network 9, which the cached channel 6 names below, is left out on
    // purpose, and guide id 7 gets no cache entry at all; each gives the audit a different reason
    // to remove a channel.
    Network(0, ApgNetworkInfo::kLoaded);
    Cached(5, 50, 205, 1, 0);
    Cached(6, 50, 206, 1, 9);
  }
  int32_t CanBeViewed() {
    // Stays -1 when a step of the lookup fails, which can be told from a stored 0 or 1.
    int32_t v = -1;
    InJob([&]() -> ZelStatus {
      ref<DbSetup> setup;
      ref<DbSignalSource> src;
      ZelStatus s = Cache()->FindSatelliteSource(&setup, &src);
      ref<DbChannel> ch;
      // Index 0 is the channel with guide id 5: it is added first and is the one that survives the
      // audit, so the index holds before and after a pass.
      if (s == 0) s = src->GetChannelObject(0, &ch);
      ref<DbApgChannel> apg;
      if (s == 0) s = ch->GetApgChannelObject(&apg);
      if (s == 0) v = apg->GetCanBeViewed();
      return s;
    });
    return v;
  }
};

TEST_F(ExprEval, ChannelsOfNoKnownGuideChannelOrNetworkGoAndViewabilityIsWrittenOnce) {
  MakeSource(0);
  state = new (pool) ApgExprEvalState(manager->StateMachine(), manager.get());
  // The audit runs inside this call; the state it returns does not matter here.
  state->GetNextState();
  EXPECT_EQ(SourceChannels(), (std::vector<std::pair<int32_t, int32_t>>{{5, 205}}));
  EXPECT_EQ(CanBeViewed(), 1) << "no expression: viewable";
  // Channels 206, 207 and 199 go, and 205 stays.
  EXPECT_EQ(state->nRemovedM, 3);
  EXPECT_TRUE(logs->Saw("Expr-Eval removing Channel 206 (StationId"));
  EXPECT_TRUE(logs->Saw("ApgId 6) - network not found in NetworkInfo list"));
  EXPECT_TRUE(logs->Saw("ApgId 7) - not found in cache"));
  EXPECT_TRUE(logs->Saw("Expr-Eval removing Channel 199 (StationId"));
  EXPECT_TRUE(logs->Saw("ApgId ?) - no apg id"));
  // Channel 6 is gone from the cache as well as from the source.
  EXPECT_EQ(Cache()->Lookup(6), nullptr);
  EXPECT_NE(Cache()->Lookup(5)->flagsM & ApgChannelEntry::kFlagViewable, 0);
  EXPECT_EQ(Count(5), 0);

  // A second pass over unchanged data. CanBeViewed is already 1, so the total number of Modify
  // lines must stay at the one from the first pass.
  state->Pass();
  // A marker written after the pass. It has to be seen before the lines are counted, or a late
  // Modify line could be missed and the count of 1 would prove nothing.
  ZelLog(0, priinfo, "test", "second pass done");
  ASSERT_TRUE(logs->Saw("second pass done"));
  EXPECT_EQ(logs->Count("Expr-Eval Modify of DbApgChannel", 0, 0), 1) << "an equal CanBeViewed is not written";
}

TEST_F(ExprEval, ANewAdditionalNetworkSendsAcquisitionBackToTheMarker) {
  // The extra network 0x1234 sits on the ApgChannel of the surviving channel and is not among the
  // networks stored by MakeSource, so the audit meets it as new.
  MakeSource(0x1234);
  state = new (pool) ApgExprEvalState(manager->StateMachine(), manager.get());
  ref<ApgManagerState> next = state->GetNextState();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->Kind(), kApgStateAcquireMarker);
  // The same count is 0 in the test above, where the channel names no additional network.
  EXPECT_EQ(Count(5), 1);
  EXPECT_TRUE(manager->Networks().AdditionalNetworks().Contains(0x1234));
  EXPECT_TRUE(logs->Saw("New network added in audit, reboot!!!"));
}

}  // namespace
