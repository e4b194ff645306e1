/*
 * Commits a Setup with one signal source and reads back a channel list made in the process.
 * MakeSetup has to run first, because AddToSetup and FlipFavorites fetch the default setup and
 * work on its source 0. Each of these writers does its whole edit inside a single Commit.
 * Favorites and Numbers walk a DbChannelList by index up to the count from GetCounts, while Logged
 * drains a log socket into strings that HasPrefix can search.
 */
#pragma once
// A Setup with one signal source built through the typed classes, the
// process's lineup over it, and what the lineup holds and logged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "db/schema/tests/schemafixture.h"
#include "runtime/tests/logcapture.h"

namespace lineuptest {

struct Lineup : schematest::SchemaVolume {
  // One source with the numbers given, each on a station "S<number>".
  static DbObjId MakeSetup(const std::vector<uint32_t>& numbers) {
    DbObjId setupRef{};
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSetup> setup;
                ref<DbSignalSource> source;
                if (ZelStatus s = DbSetup::New(&setup)) return s;
                if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
                setup->AddSource(source.get());
                for (uint32_t n : numbers) {
                  ref<DbStation> station;
                  // A number packs two parts: the low 16 bits go before the dot and bits 16 to 30
                  // after it, with bit 31 left out. So 7 names the station "S7.0" and 0x00020005
                  // names it "S5.2".
                  std::string name = "S" + std::to_string(n & 0xFFFF) + "." + std::to_string(n >> 16 & 0x7FFF);
                  if (ZelStatus s = DbStation::New(Text(name.c_str()).get(), Text("n").get(), &station)) return s;
                  ref<DbChannel> channel;
                  if (ZelStatus s = DbChannel::New(setup.get(), static_cast<int32_t>(n), station.get(), &channel))
                    return s;
                  source->AddChannel(channel.get());
                }
                return kZelOk;
              }),
              0);
    return setupRef;
  }
  // A new channel number on a new station callsign in source 0, committed.
  static ZelStatus AddToSetup(uint32_t number, const char* callsign) {
    // A failing step leaves the lambda at once with its status. Nothing is expected here, so the
    // caller has to check what comes back.
    return Commit([&]() -> ZelStatus {
      ref<DbSetup> setup;
      ref<DbSignalSource> source;
      if (ZelStatus s = DbSetup::FetchDefault(&setup)) return s;
      if (ZelStatus s = setup->GetSourceObject(0, &source)) return s;
      ref<DbStation> station;
      if (ZelStatus s = DbStation::New(Text(callsign).get(), Text("n").get(), &station)) return s;
      ref<DbChannel> channel;
      if (ZelStatus s = DbChannel::New(setup.get(), static_cast<int32_t>(number), station.get(), &channel)) return s;
      source->AddChannel(channel.get());
      return kZelOk;
    });
  }
  static ref<DbChannelList> MakeList() {
    ref<DbChannelList> list;
    DbChannelList::Create(pool, &list);
    return list;
  }
  // Flips Favorite on the first n channels of source 0, in one commit: one
  // change notice per channel.
  static void FlipFavorites(int n) {
    // A fatal assertion returns from this function alone, which is why it is void; the calling
    // test carries on after a failure.
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSetup> setup;
                ref<DbSignalSource> source;
                if (ZelStatus s = DbSetup::FetchDefault(&setup)) return s;
                if (ZelStatus s = setup->GetSourceObject(0, &source)) return s;
                // n is not compared with the channel count here; a fetch that fails ends the body
                // with its status and so fails the assertion.
                for (int32_t m = 0; m < n; m++) {
                  ref<DbChannel> channel;
                  if (ZelStatus s = source->GetChannelObject(m, &channel)) return s;
                  // The flag is inverted, not set, so a second call with the same n puts the first
                  // state back.
                  channel->SetFavorite(!channel->GetFavorite());
                }
                return kZelOk;
              }),
              0);
  }
  static int Favorites(DbChannelList* list) {
    int32_t n = 0, changes = 0, favorites = 0;
    list->GetCounts(&n, &changes);
    // The comparison yields 0 or 1, so each entry adds at most one. The inner parentheses matter
    // because != binds tighter than &.
    for (int32_t i = 0; i < n; i++) favorites += (list->GetChannelAtIndex(i)->GetFlags() & kDbEntryFavorite) != 0;
    return favorites;
  }
  // The bodies of the log records that arrived.
  static std::vector<std::string> Logged(logtest::BoundSocket& sink) {
    std::vector<std::string> out;
    for (const std::string& r : sink.Drain(200)) out.push_back(logtest::Body(r));
    return out;
  }
  static bool HasPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  static std::vector<uint32_t> Numbers(DbChannelList* list) {
    std::vector<uint32_t> out;
    int32_t n = 0, changes = 0;
    list->GetCounts(&n, &changes);
    // The numbers keep the list's own order, so a test can compare order as well as content.
    for (int32_t i = 0; i < n; i++) out.push_back(list->GetChannelAtIndex(i)->GetNumber());
    return out;
  }
};

}  // namespace lineuptest
