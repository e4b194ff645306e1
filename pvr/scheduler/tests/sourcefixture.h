#pragma once
// A mounted database whose cache manager keeps the source list, the
// recording list and the pending list, with the sources' resources, for
// the program sources and their policies.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/schema/dbcapturerequest.h"
#include "db/schema/dbcapturerequestbehavior.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/tests/recorderfixture.h"
#include "pvr/scheduler/programsource.h"

namespace sourcetest {

struct SourceVolume : rectest::RecorderVolume {
  void SetUp() override {
    RecorderVolume::SetUp();
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheEpisodiaList | kDbCacheRecordingList | kDbCachePendingList, 0, 0, &manager);
    UseResources(Groups());
    recordingPolicy = new (pool) TvKeluRecordingPolicy();
  }
  void TearDown() override {
    UnregisterRecordingPolicy();
    recordingPolicy = nullptr;
    RecorderVolume::TearDown();
  }
  ref<TvRecordingPolicy> recordingPolicy;

  using Groups_t = std::vector<std::pair<uint32_t, std::vector<rmtest::Item>>>;
  // Look-ahead 14 days, the suggestions' keep time a day, the daily data's
  // half a day, its band 02:00-05:00 of at most 3600 s in a window of 2
  // days, the suggestions' horizon 3 days.
  virtual Groups_t Groups() {
    return {{0x18,
             {{0x11, "14"},
              {0x2C, "86400"},
              {0x2E, "43200"},
              {0x2F, "2"},
              {0x31, "2"},
              {0x32, "5"},
              {0x33, "3600"},
              {0x37, "3"}}}};
  }

  // Runs body in a retried job of its own.
  template <class Body>
  static ZelStatus InJob(Body body) {
    return DbRetryJob(pool, body);
  }

  // Gives a capture request the service's behaviour, written through the
  // object store as the service's slices write it; attribute is the
  // behaviour's one attribute set, to value.
  static void AddCaptureRequestBehavior(const DbObjId& request, DbAttrId attribute, int32_t value) {
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o, b;
                if (ZelStatus s = DbDatabase::OpenObjectByObjId(pool, request, &o)) return s;
                constexpr uint16_t kBehavior = DbCaptureRequestBehaviorBaseData::kTypeCode;
                if (ZelStatus s = DbDatabase::CreateSubobject(pool, kBehavior, o.get(), &b)) return s;
                b->SetInt(attribute, value);
                o->SetObject(DbCaptureRequestBaseData::kAttrCaptureRequestBehavior, b.get());
                return kZelOk;
              }),
              0);
  }

  // A station on channel number of the box's one signal source (the volume
  // has a Setup already; it gets the one source).
  static DbObjId LineupStation(int32_t number, const char* callSign) {
    DbObjId out = DbNullObjId;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSetup> setup;
                ref<DbSignalSource> source;
                if (ZelStatus s = DbSetup::FetchDefault(&setup)) return s;
                if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
                setup->AddSource(source.get());
                ref<DbStation> where;
                if (ZelStatus s = DbStation::New(Text(callSign).get(), Text("n").get(), &where)) return s;
                ref<DbChannel> channel;
                if (ZelStatus s = DbChannel::New(setup.get(), number, where.get(), &channel)) return s;
                source->AddChannel(channel.get());
                out = where->GetObjectRef();
                return kZelOk;
              }),
              0);
    return out;
  }
  static DbObjId NewStation(const char* callSign) {
    ref<DbStation> station;
    EXPECT_EQ(Commit([&]() { return DbStation::New(Text(callSign).get(), Text("n").get(), &station); }), 0);
    return station->GetObjectRef();
  }
  // A program; isEpisode and the original air day (-1: none).
  static DbObjId NewProgram(int32_t isEpisode, int32_t airDate) {
    ref<DbProgram> program;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbProgram::New(Text("Show").get(), &program)) return s;
                program->SetIsEpisode(isEpisode);
                if (airDate >= 0) program->SetOriginalAirDate(airDate);
                return kZelOk;
              }),
              0);
    return program->GetObjectRef();
  }
  // A recording in state with its showing of program on station at day and
  // second for duration seconds, its score given.
  static DbObjId NewRecording(int32_t state, const DbObjId& program, const DbObjId& station, int32_t day,
                              int32_t second, int32_t duration, int32_t score) {
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> p;
                ref<DbStation> st;
                if (ZelStatus s = DbProgram::Fetch(program, &p)) return s;
                if (ZelStatus s = DbStation::Fetch(station, &st)) return s;
                if (ZelStatus s = DbRecordingBase::New(5000, day + 30, 0, score, 6, state, &r)) return s;
                ref<DbShowing> showing;
                if (ZelStatus s = DbShowingBase::NewIn(r.get(), day, duration, p, st, second, &showing)) return s;
                r->SetShowing(showing.get());
                ref<DbRecordingBehavior> b;
                if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r.get(), 10, 5, 6, 7, &b)) return s;
                r->SetRecordingBehavior(b.get());
                return kZelOk;
              }),
              0);
    return r ? r->GetObjectRef() : DbNullObjId;
  }
  // The stored Episodia object's int attribute values.
  static std::vector<int32_t> Stored(const DbObjId& id, DbAttrId attribute) { return Ints(id, attribute); }
};

}  // namespace sourcetest
