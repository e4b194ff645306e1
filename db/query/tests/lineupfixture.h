#pragma once
// A one-source lineup on the typed classes' volume: each channel's number,
// its station's URIs and its Surf / Favorite / Record settings, read through
// the process's real channel list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "db/schema/tests/schemafixture.h"

namespace lineuptest {

struct Channel {
  int32_t number;
  std::vector<std::string> uris;
  bool surf = false, favorite = false, record = false;
};

struct LineupVolume : schematest::SchemaVolume {
  void TearDown() override {
    DbCacheManager::Destroy();
    schematest::SchemaVolume::TearDown();
  }
  // Stations "S<number>" in the order given; their refs in stations.
  void MakeLineup(const std::vector<Channel>& channels) {
    // One commit per station: its URI names carry its file id.
    stations.clear();
    for (const Channel& c : channels) {
      ref<DbStation> station;
      std::string name = "S" + std::to_string(c.number);
      ASSERT_EQ(Commit([&]() -> ZelStatus {
                  if (ZelStatus s = DbStation::New(Text(name.c_str()).get(), Text("n").get(), &station)) return s;
                  for (const std::string& uri : c.uris) station->AddUri(Text(uri.c_str()).get());
                  return kZelOk;
                }),
                0);
      stations.push_back(station->GetObjectRef());
    }
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSetup> setup;
                ref<DbSignalSource> source;
                if (ZelStatus s = DbSetup::New(&setup)) return s;
                if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
                setup->AddSource(source.get());
                for (size_t i = 0; i < channels.size(); i++) {
                  const Channel& c = channels[i];
                  ref<DbStation> station;
                  if (ZelStatus s = DbStation::Fetch(stations[i], &station)) return s;
                  ref<DbChannel> channel;
                  if (ZelStatus s = DbChannel::New(setup.get(), c.number, station.get(), &channel)) return s;
                  channel->SetSurf(c.surf);
                  channel->SetFavorite(c.favorite);
                  channel->SetRecord(c.record);
                  source->AddChannel(channel.get());
                }
                return kZelOk;
              }),
              0);
    // The lineup's Setup exists: now the cache's channel list may load it.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheChannelList | kDbCacheIndexReaders, 0, 0, &manager);
  }
  static ref<DbChannelListItem> ByNumber(int32_t number) {
    ref<DbChannelListItem> item;
    EXPECT_EQ(Job([&]() -> ZelStatus {
                ref<DbChannelList> list;
                if (ZelStatus s = DbGetChannelList(&list)) return s;
                return list->GetChannelByNumber(static_cast<uint32_t>(number), -1, &item);
              }),
              0);
    return item;
  }
  static int32_t Number(const ref<DbChannelListItem>& item) {
    return item ? static_cast<int32_t>(item->GetNumber() & 0xFFFF) : -1;
  }

  std::vector<DbObjId> stations;
};

}  // namespace lineuptest
