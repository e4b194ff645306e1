#pragma once
// A lineup of more stations than one transaction holds object files, on
// the guide index fixture's volume (its own three stations not made): the
// default setup's one source, and the guide's channel and genre tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/query/tests/guideindexfixture.h"

namespace largelineup {

// Stations "S<i>" on channels 10 + i, each recorded, their refs in
// *stations and in the channel table in that order. REQUIRES: the volume
// set up with no Setup yet (this makes the default one). A failed commit
// is a fatal failure of the running test.
inline void MakeStations(int32_t count, std::vector<DbObjId>* stations) {
  using guidetest::ShowingIndexTest;
  ASSERT_EQ(ShowingIndexTest::Commit([&]() -> ZelStatus {
              ref<DbSetup> setup;
              ref<DbSignalSource> source;
              if (ZelStatus s = DbSetup::New(&setup)) return s;
              if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
              setup->AddSource(source.get());
              return kZelOk;
            }),
            0);
  stations->clear();
  // A transaction holds at most 60 object files: 25 stations and their
  // channels a commit.
  for (int32_t first = 0; first < count; first += 25) {
    std::vector<ref<DbStation>> made;
    ASSERT_EQ(ShowingIndexTest::Commit([&]() -> ZelStatus {
                made.clear();
                ref<DbSetup> setup;
                ref<DbSignalSource> source;
                if (ZelStatus s = DbSetup::FetchDefault(&setup)) return s;
                if (ZelStatus s = setup->GetSourceObject(0, &source)) return s;
                for (int32_t i = first; i < first + 25 && i < count; i++) {
                  ref<DbStation> station;
                  std::string name = "S" + std::to_string(i);
                  if (ZelStatus s = DbStation::New(ShowingIndexTest::Text(name.c_str()).get(),
                                                   ShowingIndexTest::Text("n").get(), &station))
                    return s;
                  ref<DbChannel> channel;
                  if (ZelStatus s = DbChannel::New(setup.get(), 10 + i, station.get(), &channel)) return s;
                  channel->SetRecord(1);
                  source->AddChannel(channel.get());
                  made.push_back(station);
                }
                return kZelOk;
              }),
              0);
    for (const ref<DbStation>& station : made) stations->push_back(station->GetObjectRef());
  }
  guidetest::Bytes table;
  guidetest::Put32(&table, static_cast<uint32_t>(count));
  for (int32_t i = 0; i < count; i++) {
    guidetest::Put32(&table, (*stations)[static_cast<size_t>(i)].idFile);
    guidetest::Put32(&table, static_cast<uint32_t>(10 + i));
  }
  ShowingIndexTest::Write("ChannelTable", table);
}

// The genre table of the codes given, the rest of each entry zero.
inline void WriteGenreTable(const std::vector<uint32_t>& codes) {
  guidetest::Bytes genres;
  guidetest::Put32(&genres, 0);
  guidetest::Put32(&genres, static_cast<uint32_t>(codes.size()));
  for (uint32_t code : codes) {
    guidetest::Put32(&genres, code);
    genres.resize(genres.size() + 44);
  }
  guidetest::ShowingIndexTest::Write("GenreTable", genres);
}

}  // namespace largelineup
