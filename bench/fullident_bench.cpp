// The daily call's full ident on a box with one headend of 100 stations and
// 14 days of schedule each: the station-day statistics over "/Schedule",
// then every source of the ident, beside a bare name scan of "/Schedule"
// (1,400 names).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/benchvolume.h"
#include "comm/call.h"
#include "comm/commglobals.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/config/dbsetuputil.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbheadend.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"

namespace {

constexpr int kStations = 100;
constexpr int kDays = 14;

// A half-built box would make every timing meaningless, so a setup failure ends the whole process
// instead of skipping one benchmark. Callers that have no status to give leave it at 0, which is
// what gets printed.
[[noreturn]] void Fail(const char* what, ZelStatus status = 0) {
  fprintf(stderr, "fullident: %s failed: %x\n", what, static_cast<unsigned>(status));
  abort();
}

// The constructor does all the setup in dependency order: volume, pool, thread, database, then the
// objects and names, and last the call that reads them. Its steps abort through Fail, so a
// finished box needs no further check by the benchmarks.
struct IdentBox {
  benchvolume::Volume volume{1u << 21, 1u << 20, 8000};
  ZelMempool* pool = nullptr;
  ref<DbCacheManager> manager;
  ref<Call> call;

  // body() in one committed job, as the service's loader writes.
  template <class Body>
  ZelStatus Commit(Body body) {
    // The body may run more than once, so it must not depend on what an earlier attempt left in
    // captured variables. SaveAll runs only if the body succeeded, and EndTransaction receives the
    // first failure of the two.
    return DbRetryJob(pool, [&]() -> ZelStatus {
      DbJob::BeginTransaction(0);
      ZelStatus s = body();
      if (s == kZelOk) s = DbJob::SaveAll();
      return DbJob::EndTransaction(s);
    });
  }
  ref<ZelString> Text(const char* t) { return new (pool) ZelString(t); }

  IdentBox() {
    if (!volume.ok || FsCreateRootDirectory() != 0) Fail("volume");
    if (ZelMempool::CreatePrivate("fullident", 32u << 20, nullptr, &pool) != 0) Fail("pool");
    ZelThread::CreateMainThread(pool, "fullident");
    ZelThread::SetCurrentPool(pool);
    ZelSetLogMin(priwarn);
    DbInitThreadDatabase(pool);
    DbCacheManager::Create(pool, 0, 0, 0, &manager);
    CommGlobals::Init(pool);
    ZelTime now;
    now.SetNow();
    int32_t today = 0, seconds = 0;
    now.ToDaySeconds(&today, &seconds);
    // The Setup first: its creation looks its path up afresh.
    if (Commit([]() -> ZelStatus {
          ref<DbSetup> setup;
          return GetSetupNoRetry(&setup);
        }) != 0)
      Fail("setup");
    // Headends come from the service: read-only to the box's handles.
    uint32_t headendId = 0;
    // The id leaves the lambda by reference, because the source made in the next job fetches the
    // headend by it.
    if (DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
          ref<DbObject> o;
          ZelStatus e = DbDatabase::CreateObject(pool, DbHeadend::kTypeCode, &o);
          if (e) return e;
          o->SetStringUtf8(DbHeadendBaseData::kAttrTmsHeadendId, "HE1");
          o->SetStringUtf8(DbHeadendBaseData::kAttrName, "HE1");
          o->AddStringUtf8(DbHeadendBaseData::kAttrPostalCode, "94043");
          headendId = o->GetFsId();
          return kZelOk;
        }) != 0)
      Fail("headend");
    ZelStatus s = Commit([&]() -> ZelStatus {
      ref<DbSetup> setup;
      if (ZelStatus e = GetSetupNoRetry(&setup)) return e;
      ref<DbSignalSource> source;
      if (ZelStatus e = DbSignalSource::New(setup.get(), &source)) return e;
      setup->AddSource(source.get());
      ref<DbHeadend> headend;
      if (ZelStatus e = DbHeadend::Fetch(DbObjId{headendId, -1}, &headend)) return e;
      source->SetHeadend(headend.get());
      return kZelOk;
    });
    if (s != 0) Fail("source", s);
    // A transaction holds at most 60 object files: the stations come in batches.
    std::vector<uint32_t> stations;
    // With 100 stations, first takes 0, 25, 50 and 75. Each batch creates 25 stations and 25
    // channels, 50 new objects, which stays under the limit.
    for (int first = 0; first < kStations; first += 25) {
      std::vector<uint32_t> batch;
      s = Commit([&]() -> ZelStatus {
        // A repeated attempt starts empty; otherwise ids from the abandoned attempt would stay in
        // the list and get schedule names too.
        batch.clear();
        ref<DbSetup> setup;
        if (ZelStatus e = GetSetupNoRetry(&setup)) return e;
        ref<DbSignalSource> source;
        if (ZelStatus e = setup->GetSourceObject(0, &source)) return e;
        for (int i = first; i < first + 25 && i < kStations; ++i) {
          char id[16];
          // Ids run from S000 to S099, while channel numbers are i + 2, so 2 to 101.
          snprintf(id, sizeof id, "S%03d", i);
          ref<DbStation> station;
          if (ZelStatus e = DbStation::New(Text("CALL").get(), Text(id).get(), &station)) return e;
          station->SetServerId(Text(id).get());
          ref<DbChannel> channel;
          if (ZelStatus e = DbChannel::New(setup.get(), i + 2, station.get(), &channel)) return e;
          source->AddChannel(channel.get());
          batch.push_back(channel->GetStation().idFile);
        }
        return kZelOk;
      });
      if (s != 0) Fail("stations", s);
      // Ids are kept only once their batch has committed.
      stations.insert(stations.end(), batch.begin(), batch.end());
    }
    for (uint32_t station : stations)
      for (int d = 0; d < kDays; ++d) {
        // With station 57, today 12000 and d = 3 the name is "/Schedule/57:12003:00000:86400:0:0".
        // The station and day make each of the 1,400 names distinct.
        std::string path =
            "/Schedule/" + std::to_string(station) + ":" + std::to_string(today + d) + ":00000:86400:0:0";
        if (DbRetriedTransaction([&](TmTransaction*) {
              return NmPath::LinkMakingDirectories(pool, path.c_str(), station);
            }) != 0)
          Fail("schedule");
      }
    MakeCall(&call, pool, 0);
    if (!call) Fail("call");
  }
};

IdentBox& Box() {
  // Built on first use by whichever benchmark runs first. Both call Box() ahead of their loop, so
  // the setup is not timed.
  static IdentBox* box = new IdentBox();  // lives for the whole program
  return *box;
}

void BM_FullIdent(benchmark::State& state) {
  IdentBox& box = Box();
  for (auto _ : state) {
    box.call->PrepHeadendIdList();
    ref<Ident> ident;
    box.call->CreateIdentBlock(&ident, 1);
    // Every station covers today and 13 more days.
    if (!ident || !ident->headendID || strncmp(ident->headendID->Utf8(), "HE1-", 4) != 0)
      state.SkipWithError("no headend statistics");
    benchmark::DoNotOptimize(ident.get());
  }
}
BENCHMARK(BM_FullIdent)->Unit(benchmark::kMillisecond);

void BM_ScanSchedule(benchmark::State& state) {
  IdentBox& box = Box();
  for (auto _ : state) {
    int32_t n = 0;
    // A new scan each pass starts again from the first name; its construction is part of the time.
    NmScanNoTrans scan(box.pool, "/Schedule", nullptr, nullptr);
    for (; scan.FValid(); scan.Next()) ++n;
    // 100 x 14 gives 1,400; a short scan would otherwise pass for a fast one.
    if (n != kStations * kDays) state.SkipWithError("names missing");
  }
}
BENCHMARK(BM_ScanSchedule)->Unit(benchmark::kMillisecond);

}  // namespace

// This defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
