#pragma once
// A satellite line-up for the guide benchmarks: one satellite source whose
// channels each have their own guide channel (ApgChannel, in the server
// index) and PIP object, and a pay-per-view test of the channel's first
// PIP entry as both of the guide channel's expressions. Guide channel i has
// id kChannelBase + i, PIP id kPipBase + i, tag kTagBase + i and number
// kNumberBase + i. Committed 20 channels a transaction.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/benchcommit.h"
#include "db/cache/dbjob.h"
#include "db/config/dbsetuputil.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgpip.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"

namespace satlineup {

constexpr uint32_t kChannelBase = 0x1000;
constexpr uint32_t kPipBase = 0x8000;
constexpr uint32_t kTagBase = 0x01000000;
constexpr int32_t kNumberBase = 100;
constexpr int32_t kSourceId = 50;  // the guide's source id of every channel
constexpr int32_t kSatelliteSignalType = 6;
constexpr int32_t kPerCommit = 20;  // two object files each: within a transaction's 60
// Pay-per-view test of PIP entry 0, then return; stored as its byte count
// and the bytes in big-endian words.
constexpr int32_t kPpvExprLength = 3;
constexpr int32_t kPpvExprWord = 0x84000000;

struct Made {
  std::vector<uint32_t> apgChannels;  // fsids, in channel order
  std::vector<DbObjId> channels;
  uint32_t station = 0;
  bool ok = false;
};

using benchdb::Commit;

inline ref<ZelString> ServerId(ZelMempool* pool, uint32_t id) {
  char b[16];
  snprintf(b, sizeof b, "A%08x", id);
  return new (pool) ZelString(b);
}

// n channels; their guide channels stored viewable or not.
inline Made Make(ZelMempool* pool, int32_t n, bool viewable) {
  Made made;
  int32_t sourceIndex = -1;
  if (Commit(pool, [&]() -> ZelStatus {
        ref<DbSetup> setup;
        if (ZelStatus s = GetSetupNoRetry(&setup)) return s;
        ref<DbSignalSource> source;
        if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
        source->SetSignalType(kSatelliteSignalType);
        setup->AddSource(source.get());
        sourceIndex = setup->GetSourceCount() - 1;
        ref<ZelString> name = new (pool) ZelString("KSAT");
        ref<DbStation> station;
        if (ZelStatus s = DbStation::New(name.get(), name.get(), &station)) return s;
        if (ZelStatus s = DbJob::SaveAll()) return s;
        made.station = station->GetObjectRef().idFile;
        return kZelOk;
      }) != kZelOk)
    return made;
  for (int32_t done = 0; done < n; done += kPerCommit) {
    std::vector<uint32_t> apg;
    std::vector<DbObjId> channels;
    ZelStatus status = Commit(pool, [&]() -> ZelStatus {
      apg.clear();
      channels.clear();
      std::vector<ref<DbApgChannel>> guides;
      std::vector<ref<DbChannel>> lineup;
      ref<DbSetup> setup;
      if (ZelStatus s = GetSetupNoRetry(&setup)) return s;
      ref<DbSignalSource> source;
      if (ZelStatus s = setup->GetSourceObject(sourceIndex, &source)) return s;
      ref<DbStation> station;
      if (ZelStatus s = DbStation::Fetch(DbObjId{made.station, -1}, &station)) return s;
      for (int32_t i = done; i < done + kPerCommit && i < n; i++) {
        const uint32_t u = static_cast<uint32_t>(i);
        ref<DbApgPip> pip;
        if (ZelStatus s = DbApgPip::New(&pip)) return s;
        pip->SetServerId(ServerId(pool, kPipBase + u).get());
        pip->SetServerVersion(1);
        pip->AddPip(127);  // the record's length, then its 127 bytes in words
        for (int32_t w = 0; w < 32; w++) pip->AddPip(static_cast<int32_t>(0x01020304u * (u + 1) + w));
        ref<DbApgChannel> guide;
        if (ZelStatus s = DbApgChannel::New(kSourceId, &guide)) return s;
        guide->SetServerId(ServerId(pool, kChannelBase + u).get());
        guide->SetServerVersion(1);
        guide->SetApgObjectId(static_cast<int32_t>(kChannelBase + u));
        guide->SetCanBeViewed(viewable ? 1 : 0);
        guide->AddPipApgObjectId(static_cast<int32_t>(kPipBase + u));
        guide->AddPipMessageTag(static_cast<int32_t>(kTagBase + u));
        guide->AddConditionalDescriptorExpr(kPpvExprLength);
        guide->AddConditionalDescriptorExpr(kPpvExprWord);
        guide->AddGuideInclusionExpr(kPpvExprLength);
        guide->AddGuideInclusionExpr(kPpvExprWord);
        ref<DbChannel> channel;
        if (ZelStatus s = DbChannel::New(setup.get(), kNumberBase + i, station.get(), &channel)) return s;
        channel->SetServerVersion(static_cast<int32_t>(kChannelBase + u));
        channel->SetApgChannel(guide.get());
        source->AddChannel(channel.get());
        guides.push_back(guide);
        lineup.push_back(channel);
      }
      if (ZelStatus s = DbJob::SaveAll()) return s;
      for (auto& g : guides) apg.push_back(g->GetObjectRef().idFile);
      for (auto& c : lineup) channels.push_back(c->GetObjectRef());
      return kZelOk;
    });
    if (status != kZelOk) {
      fprintf(stderr, "line-up: channels from %d: 0x%x\n", done, static_cast<unsigned>(status));
      return made;
    }
    made.apgChannels.insert(made.apgChannels.end(), apg.begin(), apg.end());
    made.channels.insert(made.channels.end(), channels.begin(), channels.end());
  }
  made.ok = true;
  return made;
}

}  // namespace satlineup
