// The maintenance process's passes over a generated guide (station days of
// twelve showings, 1000 programs, 100 series, 20 genres): the collector's
// marking beside a sequential read of as many node-table bytes from the
// image, and a whole index build beside std::sort of the same records in
// memory and beside `LC_ALL=C sort -d -f -u` alone on the same text files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"
#include "db/core/dbactive.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbindexformat.h"
#include "db/core/dbindexnames.h"
#include "db/core/dbindexreader.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbschema.h"
#include "db/core/dbthreadstate.h"
#include "db/maintenance/dbgc.h"
#include "db/maintenance/dbtextindexer.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"

namespace {

// Twelve showings of 7200 seconds fill a day exactly; changing the count here without the length
// in the constructor leaves gaps or overlaps.
constexpr int kShowingsPerDay = 12, kPrograms = 1000, kSeries = 100, kGenres = 20;
// The guide's size: 200 channels over 14 days unless BENCH_STATIONS and
// BENCH_DAYS say otherwise.
const int kStations = getenv("BENCH_STATIONS") ? atoi(getenv("BENCH_STATIONS")) : 200;
// The defaults give 200 x 14 = 2800 station days and 33,600 showings. Both values are read before
// main runs, so they must be in the environment when the program starts.
const int kDays = getenv("BENCH_DAYS") ? atoi(getenv("BENCH_DAYS")) : 14;

DbAttrId A(const char* type, const char* name) { return DbIndexAttr(DbTypeCodeByName(type), name); }
uint16_t T(const char* type) { return DbTypeCodeByName(type); }

// The constructor works from the bottom up, because a reference needs the id of an object that
// already exists: stations before Setup, series before programs, programs before station days.
// Only then does it build the indexes and read them back for the peers.
struct Guide {
  benchvolume::Volume volume{1u << 21, 1u << 20, 16000};
  ZelMempool* pool = nullptr;
  // Make counts here, so channels and showings, which are subobjects, are left out, as are the
  // directories Link makes. The defaults come to 20 + 200 + 1 + 100 + 1000 + 2800 = 4121. Both
  // nodes/s counters and the byte count of BM_ReadNodeBytes rest on it.
  uint32_t objects = 0;  // primaries made
  // Indexed in the order of the names in ReadBack; each element is one whole record, key and value
  // together.
  std::vector<std::vector<uint8_t>> pairs[5];
  std::vector<std::string> textLines[5];

  static void Must(bool ok, const char* what) {
    if (!ok) {
      fprintf(stderr, "guide set-up failed: %s\n", what);
      abort();
    }
  }
  void Link(const std::string& path, uint32_t fsid) {
    uint32_t found = 0;
    uint8_t type = 0;
    DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      // The look-up and the link share one transaction, and a path that already exists is left
      // pointing where it did.
      if (NmPath::Lookup(pool, path.c_str(), &found, &type) == kZelOk) return kZelOk;
      return NmPath::LinkMakingDirectories(pool, path.c_str(), fsid);
    });
  }
  // Makes one primary in a transaction of its own; the status fill returns decides whether it
  // succeeds. The id is assigned inside the body, so if the body is run again the last attempt's
  // id is the one returned, while the count goes up once, after success.
  template <class Fill>
  uint32_t Make(const char* type, Fill fill) {
    uint32_t fsid = 0;
    ZelStatus s = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      ref<DbObject> o;
      if (ZelStatus e = DbDatabase::CreateObject(pool, T(type), &o)) return e;
      fsid = o->GetFsId();
      return fill(o.get());
    });
    if (s != kZelOk) fprintf(stderr, "%s: 0x%x\n", type, static_cast<unsigned>(s));
    Must(s == kZelOk, type);
    objects++;
    return fsid;
  }
  // A reference to a primary by its id, as the cache's saves store them:
  // a transaction may hold only so many object files open.
  static ZelStatus AddRef(DbObject* o, DbAttrId a, uint32_t fsid) {
    // The switch is on for this one call only, so the other attributes that a fill callback adds
    // are not affected. The status is constant, which lets a callback end with this call.
    DbSetCacheSave(true);
    o->AddObjectId(a, DbObjId{fsid, -1});
    DbSetCacheSave(false);
    return kZelOk;
  }

  Guide() {
    Must(volume.ok && FsCreateRootDirectory() == 0, "volume");
    Must(ZelMempool::CreatePrivate("maintbench", 16u << 20, nullptr, &pool) == 0, "pool");
    ZelThread::SetCurrentPool(pool);
    DbInitThreadDatabase(pool);
    DbSetIgnoreSchema(true);
    for (int g = 0; g < kGenres; g++) {
      uint32_t f = Make("Genre", [&](DbObject* o) { o->AddInt(A("Genre", "Value"), 100 + g); return kZelOk; });
      Link("/Genre/" + std::to_string(100 + g), f);
    }
    // These objects get no path of their own. Stations hang on the channels in Setup, programs on
    // the showings and series on the programs, while genres, Setup and the station days are linked
    // by name.
    std::vector<uint32_t> stations, series, programs;
    for (int s = 0; s < kStations; s++)
      stations.push_back(Make("Station", [&](DbObject* o) {
        o->AddStringUtf8(A("Station", "CallSign"), ("K" + std::to_string(s)).c_str());
        return kZelOk;
      }));
    // The source and all its channels are subobjects made in the same transaction as Setup.
    // Channel numbers run from 2, so 200 stations take 2 to 201.
    uint32_t setup = Make("Setup", [&](DbObject* o) -> ZelStatus {
      ref<DbObject> source;
      if (ZelStatus e = DbDatabase::CreateSubobject(pool, T("SignalSource"), o, &source)) return e;
      o->AddObject(A("Setup", "Source"), source.get());
      for (int s = 0; s < kStations; s++) {
        ref<DbObject> channel;
        if (ZelStatus e = DbDatabase::CreateSubobject(pool, T("Channel"), source.get(), &channel)) return e;
        channel->AddInt(A("Channel", "Number"), 2 + s);
        if (ZelStatus e = AddRef(channel.get(), A("Channel", "Station"), stations[s])) return e;
        source->AddObject(A("SignalSource", "Channel"), channel.get());
      }
      return kZelOk;
    });
    Link("/Setup", setup);
    for (int s = 0; s < kSeries; s++)
      series.push_back(Make("Series", [&](DbObject* o) {
        o->AddStringUtf8(A("Series", "Title"), ("The Series Number " + std::to_string(s)).c_str());
        o->AddInt(A("Series", "Genre"), 100 + s % kGenres);
        return kZelOk;
      }));
    for (int p = 0; p < kPrograms; p++)
      programs.push_back(Make("Program", [&](DbObject* o) -> ZelStatus {
        std::string n = std::to_string(p);
        o->AddStringUtf8(A("Program", "Title"), ("Evening Show " + n).c_str());
        o->AddStringUtf8(A("Program", "Description"), ("A story of week " + n + ", told in-depth by its makers").c_str());
        o->AddStringUtf8(A("Program", "Actor"), ("Family" + n + "|Given" + std::to_string(p % 37)).c_str());
        // The genre numbers match the 100 to 119 stored above. Program 3 gets 103 and, from 21 %
        // 20, 101; for every tenth program the two sums agree and the same value is added twice.
        o->AddInt(A("Program", "Genre"), 100 + p % kGenres);
        o->AddInt(A("Program", "Genre"), 100 + (p * 7) % kGenres);
        o->AddStringUtf8(A("Program", "TmsId"), ("EP" + std::to_string(100000 + p)).c_str());
        // Only every tenth program has a series: program 250 takes series 25, so the 100 such
        // programs use each of the 100 series once.
        return p % 10 ? kZelOk : AddRef(o, A("Program", "Series"), series[p / 10 % kSeries]);
      }));
    // BaseDay gives yesterday's day number, so adding one makes the showings start on the current
    // day and run kDays days from there.
    const int32_t today = BaseDay() + 1;
    for (int s = 0; s < kStations; s++)
      for (int d = 0; d < kDays; d++) {
        uint32_t f = Make("StationDay", [&](DbObject* o) -> ZelStatus {
          for (int k = 0; k < kShowingsPerDay; k++) {
            ref<DbObject> showing;
            if (ZelStatus e = DbDatabase::CreateSubobject(pool, T("Showing"), o, &showing)) return e;
            showing->AddInt(A("Showing", "Date"), today + d);
            showing->AddInt(A("Showing", "Time"), k * 7200);
            showing->AddInt(A("Showing", "Duration"), 7200);
            // Stations and days start at different programs, and the twelve showings of a day take
            // consecutive ones: station 1, day 2, showing 3 gets program 131 + 34 + 3 = 168.
            uint32_t program = programs[(s * 131 + d * 17 + k) % kPrograms];
            if (ZelStatus e = AddRef(showing.get(), A("Showing", "Program"), program)) return e;
            o->AddObject(A("StationDay", "Showing"), showing.get());
          }
          return kZelOk;
        });
        // The name joins the station's id and the day number, so no two station days share a path.
        Link("/Schedule/" + std::to_string(stations[s]) + ":" + std::to_string(today + d), f);
      }
    // ReadBack reads the files this build writes, so the order is fixed.
    Build();
    ReadBack();
  }
  static int32_t BaseDay() {
    ZelTime now;
    now.Now();
    int32_t day = 0, seconds = 0;
    now.ToDaySeconds(&day, &seconds);
    return day - 1;
  }
  // Runs the maintenance pass with collection off and indexing on. BM_IndexBuild times this same
  // call and checks its result; after the first build the check is ReadBack's abort on an empty
  // pair.
  int32_t Build() {
    ref<DbGc> run = DbGc::Create(pool);
    run->SetCollect(0);
    run->SetIndex(1);
    return run->Run(1);
  }
  // The built pairs' records and the text files' lines, for the peers.
  void ReadBack() {
    const char* names[] = {"Showing", "Program", "Genre", "ProgramToSeries", "Tms"};
    // The three arrays go by the same index: a name, the bytes its record takes, and a comparison
    // over that many bytes. A new pair needs an entry in each, a larger r below if its record
    // exceeds 16 bytes, and a larger pairs array.
    const uint32_t sizes[] = {12, 8, 4, 16, 16};
    const DbCompareFn compares[] = {&DbCompareKey12, &DbCompareKey8, &DbCompareKey4, &DbCompareKey16, &DbCompareKey16};
    for (int i = 0; i < 5; i++) {
      ref<DbIndexReader> reader = new (pool) DbIndexReader("/GuideIndexV2", names[i], 256000, compares[i]);
      uint8_t r[16];
      // The buffer is both the key to seek from and the place for the next record, so the walk
      // relies on Seek moving strictly past the record it is given. Any status other than zero
      // ends it.
      for (ZelStatus e = reader->First(r, nullptr); !e; e = reader->Seek(r, r, nullptr))
        pairs[i].emplace_back(r, r + sizes[i]);
      Must(!pairs[i].empty(), names[i]);
    }
    const char* texts[] = {"Keyword", "TitleKeyword", "Actor", "Director", "Title"};
    for (int i = 0; i < 5; i++) {
      std::string body = ReadMfs(std::string("/GuideIndexV2/") + texts[i]);
      size_t at = 0;
      while (at < body.size()) {
        size_t end = body.find('\n', at);
        // A last line without a newline still counts; it ends where the text does.
        if (end == std::string::npos) end = body.size();
        std::string line = body.substr(at, end - at);
        at = end + 1;
        size_t tab = line.find('\t');
        // Without a tab there is no key to split off, so such a line is left out.
        if (line.empty() || tab == std::string::npos) continue;
        if (i == 4) {  // not folded
          textLines[i].push_back(line);
          continue;
        }
        std::string key = line.substr(0, tab), values = line.substr(tab + 1);
        // Undoes the folding of several values under one key. With the values "12 15", the first
        // round takes "12" and moves v to 3, the second takes "15" and moves v to 6, past the
        // length of 5, which ends the loop. The sort's input thus has one line for each value
        // again.
        for (size_t v = 0; v <= values.size();) {
          size_t blank = values.find(' ', v);
          if (blank == std::string::npos) blank = values.size();
          textLines[i].push_back(key + "\t" + values.substr(v, blank - v));
          v = blank + 1;
        }
      }
      // The scratch files reach sort in the pass's order, not sorted.
      for (size_t k = textLines[i].size(); k > 1; k--) std::swap(textLines[i][k - 1], textLines[i][(k * 7919) % k]);
    }
  }
  // Reads a file through the mounted volume, up to 16 MiB of it. A path that is not found gives an
  // empty string, which ReadBack turns into no lines at all.
  std::string ReadMfs(const std::string& path) {
    std::string out;
    DbRetriedTransaction([&](TmTransaction* trans) -> ZelStatus {
      uint32_t fsid = 0;
      uint8_t type = 0;
      if (ZelStatus e = NmPath::Lookup(pool, path.c_str(), &fsid, &type)) return e;
      std::vector<char> buffer(16u << 20);
      uint32_t got = 0, size = 0;
      ZelStatus e = FsFile::GetFile(trans, fsid, buffer.data(), static_cast<uint32_t>(buffer.size()), &got, &size);
      out.assign(buffer.data(), got);
      return e;
    });
    return out;
  }
};

// The first benchmark to run pays for the guide and its first index build, before its timed loop
// begins.
Guide& Shared() {
  static Guide* guide = new Guide();
  return *guide;
}

void BM_MarkingPass(benchmark::State& state) {
  Guide& g = Shared();
  for (auto _ : state) {
    // A new run object is made for each pass, so nothing is carried over in it. With both
    // collection and indexing off, the marking is what is left to time.
    ref<DbGc> run = DbGc::Create(g.pool);
    run->SetCollect(0);
    run->SetIndex(0);
    if (run->Run(1) != eSucceeded) state.SkipWithError("marking failed");
  }
  // The count is for one pass; the flag multiplies it by the iterations before dividing by the
  // time. At 4121 objects, a pass of half a second shows as 8242 nodes/s.
  state.counters["nodes/s"] = benchmark::Counter(g.objects, benchmark::Counter::kIsIterationInvariantRate);
}

// Each node is a 512-byte slot stored twice.
void BM_ReadNodeBytes(benchmark::State& state) {
  Guide& g = Shared();
  // For 4121 objects this is 4,219,904 bytes, read in 65 calls of which the last takes the
  // remaining 25,600. The file is opened without O_DIRECT, so the host's page cache may serve the
  // reads.
  const size_t bytes = static_cast<size_t>(g.objects) * 1024;
  std::vector<char> buffer(65536);
  int fd = open(g.volume.app.c_str(), O_RDONLY | O_CLOEXEC);
  for (auto _ : state) {
    for (size_t at = 0; at < bytes; at += buffer.size())
      if (pread(fd, buffer.data(), std::min(buffer.size(), bytes - at), static_cast<off_t>(at)) <= 0)
        state.SkipWithError("read failed");
  }
  close(fd);
  state.counters["nodes/s"] = benchmark::Counter(g.objects, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_IndexBuild(benchmark::State& state) {
  Guide& g = Shared();
  for (auto _ : state)
    if (g.Build() != eSucceeded) state.SkipWithError("build failed");
  // Counts the records of the five pair indexes as read back at set-up; the text lines are not in
  // it.
  size_t records = 0;
  for (auto& p : g.pairs) records += p.size();
  state.counters["records"] = static_cast<double>(records);
}

// The same records and lines sorted in memory: memcmp order for the pairs,
// case-folded order for the text lines.
void BM_StdSortSameRecords(benchmark::State& state) {
  Guide& g = Shared();
  for (auto _ : state) {
    for (auto& p : g.pairs) {
      // Every pass sorts a fresh copy, since a sorted one would make the next pass easier. The
      // copying is inside the timing.
      std::vector<std::vector<uint8_t>> copy = p;
      // The records were read in index order, so they are reversed to give the sort something to
      // do.
      std::reverse(copy.begin(), copy.end());
      std::sort(copy.begin(), copy.end());
      benchmark::DoNotOptimize(copy.data());
    }
    for (auto& lines : g.textLines) {
      std::vector<std::string> copy = lines;
      // The comparison covers the whole line, key and value. Lines that differ only in case count
      // as equal and both stay, where the external sort's -u keeps one of them.
      std::sort(copy.begin(), copy.end(),
                [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
      benchmark::DoNotOptimize(copy.data());
    }
  }
}

// The external sort alone on the text scratch files, written anew (outside
// the timing) before each round.
void BM_SortCommandOnScratchFiles(benchmark::State& state) {
  Guide& g = Shared();
  const std::string dir = g.volume.root + "/sortbench";
  // The result is not looked at, because the library may call this function several times and the
  // directory then exists already.
  mkdir(dir.c_str(), 0700);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> files;
    for (size_t i = 0; i < 5; i++) {
      files.push_back(dir + "/t" + std::to_string(i));
      // Opening with "w" empties the file, so each round starts from the same shuffled lines,
      // whatever the last sort left there.
      FILE* f = fopen(files.back().c_str(), "w");
      for (const std::string& l : g.textLines[i]) fprintf(f, "%s\n", l.c_str());
      // Closing flushes the buffered lines, which must reach the file before another process reads
      // it.
      fclose(f);
    }
    state.ResumeTiming();
    // The indexer's own call: the same command line and environment.
    for (const std::string& file : files)
      if (DbTextIndexer::SortIndexFile(file.c_str()) != kZelOk) state.SkipWithError("sort failed");
  }
  // Counts the lines handed to the sort, before it drops duplicates.
  size_t lines = 0;
  for (auto& l : g.textLines) lines += l.size();
  state.counters["lines"] = static_cast<double>(lines);
}

}  // namespace

// Wall time is used throughout because disk waits, and the external sort in a process of its own,
// would not show in this process's CPU time.
BENCHMARK(BM_MarkingPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadNodeBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
// Fixed at three builds, so the library does not repeat the build to find an iteration count.
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StdSortSameRecords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortCommandOnScratchFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
