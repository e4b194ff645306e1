// PREP_SETUP on the guide manager and a real volume: the stored update
// lists of the loaded networks against the channel cache and the satellite
// source's channels; deleted, kept and new channels, and a second run that
// adds nothing.
#include "satellite/guide/apgprepsetupstate.h"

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

struct PrepSetup : apgtest::ManagerFixture<ApgPrepSetupState> {
  void Network(uint16_t id, int32_t status) {
    ref<ApgNetworkInfo> n = new (pool) ApgNetworkInfo(id);
    n->nStatusM = status;
    manager->Networks().StoreNetworkInfo(n.get());
  }
  // A stored update list of the network: (channel object id, version).
  void StoredUlo(int32_t network, std::vector<std::pair<int32_t, int32_t>> entries) {
    ASSERT_EQ(0, Commit([&]() -> ZelStatus {
      ref<DbApgUpdateList> ulo;
      ZelStatus s = DbApgUpdateList::New(network, &ulo);
      for (auto& e : entries) {
        if (s) break;
        ulo->AddApgChannelObjectId(e.first);
        ulo->AddApgChannelVersion(e.second);
      }
      return s;
    }));
  }
  ApgChannelCache* Cache() { return manager->IdCache()->ChannelCache(); }
  void Cached(uint32_t id, uint16_t source, uint32_t number, uint8_t version) {
    ref<ApgChannelObject> o = new (pool) ApgChannelObject(pool, id, version);
    o->sourceIdM = source;
    o->channelNumberM = number;
    Cache()->AddChannel(o.get())->flagsM &= ~0x03;
  }
  // The satellite source's channels: ServerVersion (-1 none) and number.
  std::vector<std::pair<int32_t, int32_t>> SourceChannels() {
    std::vector<std::pair<int32_t, int32_t>> out;
    EXPECT_EQ(0, InJob([&]() -> ZelStatus {
      out.clear();
      ref<DbSetup> setup;
      ref<DbSignalSource> src;
      ZelStatus s = Cache()->FindSatelliteSource(&setup, &src);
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
};

TEST_F(PrepSetup, TheLineUpFollowsTheStoredListsAndASecondRunAddsNothing) {
  // A satellite source holding guide channel 8 (its object never came), 77
  // (in no list) and one without a ServerVersion.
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
    if ((s = DbJob::SaveAll())) return s;
    stationFsid = st->GetObjectRef().idFile;
    apgFsid = apg->GetObjectRef().idFile;
    for (int32_t id : {8, 77, -1}) {
      ref<DbChannel> ch;
      if ((s = DbChannel::New(setup.get(), 200 + id, st.get(), &ch))) return s;
      if (id >= 0) ch->SetServerVersion(id);
      ch->SetApgChannel(apg.get());
      src->AddChannel(ch.get());
    }
    setup->AddSource(src.get());
    return kZelOk;
  }));
  ASSERT_NE(apgFsid, 0u);
  Network(0, ApgNetworkInfo::kLoaded);
  Network(3, 7);  // skipped for its tuning mode: never converted
  StoredUlo(0, {{5, 1}, {6, 1}, {8, 1}, {9, 2}});
  StoredUlo(3, {{30, 1}});
  Cached(5, 50, 105, 1);  // resolvable: a new channel
  Cached(6, 60, 106, 1);  // no station for source 60
  Cached(9, 90, 109, 1);  // the list names version 2: dropped
  Cached(30, 50, 130, 1);
  ApgIdInfoCache* ids = manager->IdCache();
  ids->Remember(5, 87, apgFsid, 1);
  ids->Remember(6, 87, apgFsid, 1);
  ids->AddSourceId(50, stationFsid);

  state = new (pool) ApgPrepSetupState(manager->StateMachine(), manager.get());
  state->Enter();
  EXPECT_EQ(Count(1), 1);
  // The whole job runs on the first step, the id-info cache's reservations
  // exempt meanwhile.
  state->GetNextState();
  EXPECT_EQ(SourceChannels(), (std::vector<std::pair<int32_t, int32_t>>{{8, 208}, {5, 105}}));
  EXPECT_EQ(Cache()->Lookup(9), nullptr);
  EXPECT_EQ(Cache()->Lookup(30), nullptr) << "unresolved: removed at the end";
  EXPECT_TRUE(logs->Saw("End: Convert (1 Converted, 2 Skipped, 1 Unparsed)"));
  EXPECT_TRUE(logs->Saw("End Existing Channels (Removed 2, Replaced 0, Left 1)"));
  EXPECT_TRUE(logs->Saw("End New Channels (Total New=1)"));
  EXPECT_TRUE(logs->Saw("Removed 2 entries not in any ULO"));

  state->GetNextState();
  EXPECT_EQ(SourceChannels(), (std::vector<std::pair<int32_t, int32_t>>{{8, 208}, {5, 105}}));
  EXPECT_TRUE(logs->Saw("End New Channels (Total New=0)"));
  EXPECT_FALSE(logs->Saw("Could not write channels", 0));
}

}  // namespace
