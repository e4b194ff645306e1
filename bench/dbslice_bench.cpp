// A guide slice loaded into a fresh database: Stations, Programs and
// StationDays (each day's Showings as subobjects) are built once in a
// database, written into a slice by the slice writer, and the slice is then
// loaded (plain generic records) into a freshly formatted volume. Beside it,
// SQLite bulk-loads the same rows into fresh tables for programs, stations
// and showings through prepared statements (WAL, commits not forced, as the
// volume's log is not), with the indexes a guide is read by and without
// them, and, doing our loader's work, from a text file of the same guide
// that it reads, parses and whose references by name it resolves. The
// like-for-like peers commit in the loader's grouping (ten Stations or
// Programs a transaction, each StationDay with its Showings one of its own:
// 8,050 transactions); the others commit the whole guide at once.
//
// Scale: the whole 14 days of 500 channels (7,000 StationDays), with an
// hourly grid of 24 Showings a day (168,000 in all) sharing 20 Programs per
// channel (10,000); a half-hourly grid would double the Showings only.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"
#include "bench/sqlitepeer.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbloaderbase.h"
#include "db/core/dbretry.h"
#include "db/core/dbslice.h"
#include "db/core/dbsliceloader.h"
#include "db/core/dbthreadstate.h"
#include "mfs/fsfile.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"

namespace {

constexpr int kChannels = 500;
constexpr int kDays = 14;
constexpr int kShowingsPerDay = 24;
constexpr int kProgramsPerChannel = 20;
constexpr int kPrograms = kChannels * kProgramsPerChannel;
constexpr int kPerTransaction = 50;
constexpr int kFirstDay = 20000;  // days since 1970

constexpr uint16_t kProgram = 3, kStation = 5, kStationDay = 6, kShowing = 7;
constexpr DbAttrId kProgramTmsId = 0x30010, kProgramTitle = 0x30011, kProgramDescription = 0x30013,
                   kProgramGenre = 0x30027;
constexpr DbAttrId kStationTmsId = 0x50010, kStationName = 0x50011, kStationCallSign = 0x50012;
constexpr DbAttrId kDayStation = 0x60010, kDayDay = 0x60011, kDayShowing = 0x60012;
constexpr DbAttrId kShowingProgram = 0x70010, kShowingStation = 0x70011, kShowingDate = 0x70012,
                   kShowingTime = 0x70013, kShowingDuration = 0x70014;

constexpr int kDuration = 86400 / kShowingsPerDay;
int ProgramOf(int channel, int day, int slot) {
  return channel * kProgramsPerChannel + (day * kShowingsPerDay + slot) % kProgramsPerChannel;
}
std::string Title(int program) { return "Program " + std::to_string(program); }
std::string Description(int program) {
  return "The episode of program " + std::to_string(program) + ", in which things happen as they do each week.";
}

// One volume with the thread's database on it; a new one formats fresh images.
struct Database {
  benchvolume::Volume volume{1u << 21, 1u << 20, 40000};
  ZelMempool* pool = nullptr;
  Database() {
    if (!volume.ok || FsCreateRootDirectory() != 0) abort();
    if (ZelMempool::CreatePrivate("slicebench", 16u << 20, nullptr, &pool) != 0) abort();
    ZelThread::SetCurrentPool(pool);
    DbInitThreadDatabase(pool);
  }
  ~Database() { DbReleaseThreadDatabaseState(); }  // the pool lives on: the program is short
};

// Runs body(i) for i in [0, n) in retried transactions of `per` (a
// transaction holds at most 60 object files).
template <class Body>
bool Batched(int n, Body body, int per = kPerTransaction) {
  for (int done = 0; done < n; done += per) {
    ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      for (int i = done; i < n && i < done + per; i++)
        if (ZelStatus s = body(i)) return s;
      return kZelOk;
    });
    if (err) {
      fprintf(stderr, "batch at %d failed: %#x\n", done, static_cast<unsigned>(err));
      return false;
    }
  }
  return true;
}

struct Guide {
  std::vector<uint32_t> stations, programs, days;
};

// The guide's objects made in transactions of `per` Stations or Programs
// and `perDay` StationDays; with server ids, each carries one (its own
// number) and so gets its "/Server" name, as a loaded object does.
bool BuildGuide(ZelMempool* pool, Guide* g, int per = kPerTransaction, int perDay = 2, bool serverIds = false) {
  g->stations.resize(kChannels);
  g->programs.resize(kPrograms);
  g->days.resize(kChannels * kDays);
  auto create = [&](uint16_t type, std::vector<uint32_t>* out, auto fill) {
    return [=](int i) -> ZelStatus {
      ref<DbObject> o;
      if (ZelStatus s = DbDatabase::CreateObject(pool, type, &o)) return s;
      (*out)[i] = o->GetFsId();  // by index, so a retried batch cannot repeat one
      if (serverIds) o->SetStringUtf8(kDbAttrServerId, std::to_string(o->GetFsId()).c_str());
      return fill(o.get(), i);
    };
  };
  bool ok = Batched(kChannels, create(kStation, &g->stations, [](DbObject* o, int i) -> ZelStatus {
    std::string n = std::to_string(i);
    o->AddStringUtf8(kStationTmsId, n.c_str());
    o->AddStringUtf8(kStationName, ("Station " + n).c_str());
    o->AddStringUtf8(kStationCallSign, ("K" + n).c_str());
    return kZelOk;
  }), per);
  ok = ok && Batched(kPrograms, create(kProgram, &g->programs, [](DbObject* o, int i) -> ZelStatus {
    o->AddStringUtf8(kProgramTmsId, ("EP" + std::to_string(i)).c_str());
    o->AddStringUtf8(kProgramTitle, Title(i).c_str());
    o->AddStringUtf8(kProgramDescription, Description(i).c_str());
    o->AddInt(kProgramGenre, i % 30);
    return kZelOk;
  }), per);
  return ok && Batched(kChannels * kDays, create(kStationDay, &g->days, [&](DbObject* o, int i) -> ZelStatus {
    int channel = i / kDays, day = i % kDays;
    // With server ids, references go by file as the loader adds them to
    // targets of known type: without opening them.
    ref<DbObject> station;
    if (serverIds)
      o->AddPrimaryReferenceWithoutSchemaCheck(kDayStation, g->stations[channel]);
    else if (ZelStatus s = DbDatabase::OpenPrimaryObject(pool, g->stations[channel], &station))
      return s;
    else
      o->AddObject(kDayStation, station);
    o->AddInt(kDayDay, kFirstDay + day);
    for (int slot = 0; slot < kShowingsPerDay; slot++) {
      ref<DbObject> showing, program;
      if (ZelStatus s = DbDatabase::CreateSubobject(pool, kShowing, o, &showing)) return s;
      uint32_t programFile = g->programs[ProgramOf(channel, day, slot)];
      if (serverIds) {
        showing->AddPrimaryReferenceWithoutSchemaCheck(kShowingProgram, programFile);
        showing->AddPrimaryReferenceWithoutSchemaCheck(kShowingStation, g->stations[channel]);
      } else {
        if (ZelStatus s = DbDatabase::OpenPrimaryObject(pool, programFile, &program)) return s;
        showing->AddObject(kShowingProgram, program);
        showing->AddObject(kShowingStation, station);
      }
      showing->AddInt(kShowingDate, kFirstDay + day);
      showing->AddInt(kShowingTime, slot * kDuration);
      showing->AddInt(kShowingDuration, kDuration);
      o->AddObject(kDayShowing, showing);
    }
    return kZelOk;
  }), perDay);
}

// Whether the last day of the slice arrived whole: a StationDay under its
// server name with every Showing.
bool LastDayLoaded(ZelMempool* pool, uint32_t lastDay) {
  std::string path = "/Server/" + std::to_string(lastDay);
  int32_t showings = -1;
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> o;
    if (ZelStatus s = DbDatabase::OpenObject(pool, path.c_str(), &o)) return s;
    showings = o->GetType() == kStationDay ? o->GetCount(kDayShowing) : -1;
    return kZelOk;
  });
  return !err && showings == kShowingsPerDay;
}

// Builds the guide in a database of its own and answers the slice's bytes
// (targets first: stations, programs, then the days).
std::vector<char> MakeSlice(uint32_t* lastDay) {
  auto db = std::make_unique<Database>();
  Guide g;
  if (!BuildGuide(db->pool, &g)) abort();
  *lastDay = g.days.back();
  {
    ref<DbSlice> slice = new (db->pool) DbSlice(db->pool, "/var/guide.slice");
    ZelMempool* pool = db->pool;
    // A day's packet opens every object it reaches, so a day has a
    // transaction of its own.
    auto add = [&](const std::vector<uint32_t>& files, int per) {
      return Batched(
          static_cast<int>(files.size()),
          [&](int i) -> ZelStatus {
            ref<DbObject> o;
            if (ZelStatus s = DbDatabase::OpenPrimaryObject(pool, files[i], &o)) return s;
            return slice->AddObject(o);
          },
          per);
    };
    if (!add(g.stations, kPerTransaction) || !add(g.programs, kPerTransaction) || !add(g.days, 1)) abort();
  }
  std::ifstream in(KeluPath("/var/guide.slice"), std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void BM_DbSliceLoadGuide(benchmark::State& state) {
  setenv("HOSTNAME", "s1-bench", 1);
  uint32_t lastDay = 0;
  std::vector<char> bytes = MakeSlice(&lastDay);
  if (bytes.size() < 2) {
    state.SkipWithError("no slice written");
    return;
  }
  const char* error = nullptr;  // reported after the loop: never while paused
  int32_t lookups = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<Database>();
    KeluMakeDirs(KeluPath("/var"));
    std::ofstream(KeluPath("/var/guide.slice"), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ZelStatus status = -1;
    ref<DbSliceLoader> loader = new (db->pool) DbSliceLoader(tyLoadPlain, &status);
    state.ResumeTiming();
    if (status || loader->ProcessFile("/var/guide.slice")) error = "load failed";
    state.PauseTiming();
    lookups = loader->nNameLookupsM;
    loader = nullptr;
    if (!error && !LastDayLoaded(db->pool, lastDay)) error = "the last day is missing";
    db.reset();
    state.ResumeTiming();
  }
  if (error) state.SkipWithError(error);
  state.counters["slice_bytes"] = static_cast<double>(bytes.size());
  state.counters["name_lookups"] = lookups;
  state.SetItemsProcessed(state.iterations() * (kChannels + kPrograms + kChannels * kDays));
}

// The store alone: the same objects made straight into a fresh volume, in
// the loader's grouping (ten Stations or Programs a transaction, each
// StationDay its own), with their server names; no slice is read, decoded
// or resolved.
void BM_DbStoreGuide(benchmark::State& state) {
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<Database>();
    Guide g;
    state.ResumeTiming();
    ok = ok && BuildGuide(db->pool, &g, 10, 1, true);
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  if (!ok) state.SkipWithError("store failed");
  state.SetItemsProcessed(state.iterations() * (kChannels + kPrograms + kChannels * kDays));
}

bool Bind(sqlite3_stmt* s, int i, const std::string& text) {
  return sqlite3_bind_text(s, i, text.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK;
}

// Commits in the loader's grouping when on (ten Stations or Programs a
// transaction, each StationDay with its Showings one of its own); off, the
// whole guide is one transaction.
class Grouping {
 public:
  Grouping(sqlitepeer::Db& db, bool on) : dbM(db), onM(on) {}
  bool Begin() { return dbM.Exec("BEGIN"); }
  // Before an object of `kind`, of which `per` share a transaction.
  bool Object(char kind, int per) {
    if (!onM) return true;
    if (kind == kindM && countM < per) {
      countM++;
      return true;
    }
    const bool first = kindM == 0;
    kindM = kind;
    countM = 1;
    if (first) return true;
    transactionsM++;
    return dbM.Exec("COMMIT") && dbM.Exec("BEGIN");
  }
  bool End(bool ok) { return dbM.Exec(ok ? "COMMIT" : "ROLLBACK") && ok; }
  int Transactions() const { return transactionsM; }

 private:
  sqlitepeer::Db& dbM;
  bool onM;
  char kindM = 0;
  int countM = 0;
  int transactionsM = 1;
};

constexpr int kLoaderPer = 10;

bool SqliteLoad(sqlitepeer::Db& db, Grouping& group) {
  sqlite3_stmt* station = db.Prepare("INSERT INTO station(id, tmsid, name, callsign) VALUES(?, ?, ?, ?)");
  sqlite3_stmt* program = db.Prepare("INSERT INTO program(id, tmsid, title, description, genre) VALUES(?, ?, ?, ?, ?)");
  sqlite3_stmt* showing =
      db.Prepare("INSERT INTO showing(station, day, program, date, time, duration) VALUES(?, ?, ?, ?, ?, ?)");
  if (!station || !program || !showing || !group.Begin()) return false;
  bool ok = true;
  for (int i = 0; ok && i < kChannels; i++) {
    std::string n = std::to_string(i);
    sqlite3_bind_int(station, 1, i);
    ok = group.Object('S', kLoaderPer) && Bind(station, 2, n) && Bind(station, 3, "Station " + n) && Bind(station, 4, "K" + n) &&
         sqlitepeer::Db::Run(station);
  }
  for (int i = 0; ok && i < kPrograms; i++) {
    sqlite3_bind_int(program, 1, i);
    sqlite3_bind_int(program, 5, i % 30);
    ok = group.Object('P', kLoaderPer) && Bind(program, 2, "EP" + std::to_string(i)) && Bind(program, 3, Title(i)) &&
         Bind(program, 4, Description(i)) && sqlitepeer::Db::Run(program);
  }
  for (int c = 0; ok && c < kChannels; c++)
    for (int d = 0; ok && d < kDays; d++) {
      ok = group.Object('D', 1);
      for (int slot = 0; ok && slot < kShowingsPerDay; slot++) {
        int values[] = {c, kFirstDay + d, ProgramOf(c, d, slot), kFirstDay + d, slot * kDuration, kDuration};
        for (int k = 0; k < 6; k++) sqlite3_bind_int(showing, k + 1, values[k]);
        ok = sqlitepeer::Db::Run(showing);
      }
    }
  return group.End(ok);
}

// First arg 1: with the indexes a guide is read by (stations and programs
// by their ids, showings by station and time), made before the rows arrive
// as a guide database has them; 0: bare tables. Second arg 1: committed in
// the loader's grouping; 0: in one transaction.
void BM_SqliteBulkLoadGuide(benchmark::State& state) {
  kelutest::BoxRoot box{"s_"};
  int run = 0;
  bool ok = true;
  bool indexed = state.range(0) != 0;
  int transactions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<sqlitepeer::Db>(box.Path() + "/guide" + std::to_string(run++) + ".db");
    ok = ok && db->Ok() &&
              db->Exec("CREATE TABLE station(id INTEGER PRIMARY KEY, tmsid TEXT, name TEXT, callsign TEXT)") &&
              db->Exec("CREATE TABLE program(id INTEGER PRIMARY KEY, tmsid TEXT, title TEXT, description TEXT, "
                       "genre INTEGER)") &&
              db->Exec("CREATE TABLE showing(id INTEGER PRIMARY KEY, station INTEGER, day INTEGER, program INTEGER, "
                       "date INTEGER, time INTEGER, duration INTEGER)");
    ok = ok && (!indexed || (db->Exec("CREATE UNIQUE INDEX station_tmsid ON station(tmsid)") &&
                             db->Exec("CREATE UNIQUE INDEX program_tmsid ON program(tmsid)") &&
                             db->Exec("CREATE INDEX showing_station_time ON showing(station, date, time)")));
    Grouping group(*db, state.range(1) != 0);
    state.ResumeTiming();
    ok = ok && SqliteLoad(*db, group);
    state.PauseTiming();
    transactions = group.Transactions();
    db.reset();
    state.ResumeTiming();
  }
  if (!ok) state.SkipWithError("bulk load failed");
  state.counters["transactions"] = transactions;
  state.SetItemsProcessed(state.iterations() * (kChannels + kPrograms + kChannels * kDays));
}

// The guide as text, one object a line, each reference by name as the slice
// gives it: "S id name callsign", "P id title description genre", "D station
// day", then the day's "W program date time duration" lines, tab-separated.
std::string GuideText() {
  std::string t;
  for (int i = 0; i < kChannels; i++) {
    std::string n = std::to_string(i);
    t += "S\t" + n + "\tStation " + n + "\tK" + n + "\n";
  }
  for (int i = 0; i < kPrograms; i++)
    t += "P\tEP" + std::to_string(i) + "\t" + Title(i) + "\t" + Description(i) + "\t" + std::to_string(i % 30) + "\n";
  for (int c = 0; c < kChannels; c++)
    for (int d = 0; d < kDays; d++) {
      t += "D\t" + std::to_string(c) + "\t" + std::to_string(kFirstDay + d) + "\n";
      for (int slot = 0; slot < kShowingsPerDay; slot++)
        t += "W\tEP" + std::to_string(ProgramOf(c, d, slot)) + "\t" + std::to_string(kFirstDay + d) + "\t" +
             std::to_string(slot * kDuration) + "\t" + std::to_string(kDuration) + "\n";
    }
  return t;
}

// The file read, each line cut at its tabs and its numbers decoded, each
// name resolved once through the unique index (then remembered, as our
// loader remembers a name it has resolved), and the rows stored.
bool SqliteParseAndLoad(sqlitepeer::Db& db, const std::string& path, Grouping& group) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  sqlite3_stmt* station = db.Prepare("INSERT INTO station(tmsid, name, callsign) VALUES(?, ?, ?)");
  sqlite3_stmt* program = db.Prepare("INSERT INTO program(tmsid, title, description, genre) VALUES(?, ?, ?, ?)");
  sqlite3_stmt* showing =
      db.Prepare("INSERT INTO showing(station, day, program, date, time, duration) VALUES(?, ?, ?, ?, ?, ?)");
  sqlite3_stmt* stationId = db.Prepare("SELECT id FROM station WHERE tmsid = ?");
  sqlite3_stmt* programId = db.Prepare("SELECT id FROM program WHERE tmsid = ?");
  if (text.empty() || !station || !program || !showing || !stationId || !programId || !group.Begin()) return false;
  std::unordered_map<std::string, int64_t> stations, programs;
  auto resolve = [&](std::unordered_map<std::string, int64_t>& known, sqlite3_stmt* q, std::string_view name) {
    std::string key(name);
    auto it = known.find(key);
    if (it != known.end()) return it->second;
    sqlite3_bind_text(q, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    int64_t id = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : -1;
    sqlite3_reset(q);
    known.emplace(std::move(key), id);
    return id;
  };
  auto number = [](std::string_view v) {
    int64_t n = 0;
    for (char c : v) n = n * 10 + (c - '0');
    return n;
  };
  auto text3 = [](sqlite3_stmt* q, int i, std::string_view v) {
    return sqlite3_bind_text(q, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC) == SQLITE_OK;
  };
  bool ok = true;
  int64_t day = 0, dayStation = -1;
  std::string_view f[6];
  for (size_t at = 0; ok && at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    int n = 0;
    for (size_t from = 0; n < 6;) {
      size_t tab = line.find('\t', from);
      f[n++] = line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from);
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    switch (line.empty() ? 0 : line[0]) {
      case 'S':
        ok = n == 4 && group.Object('S', kLoaderPer) && text3(station, 1, f[1]) && text3(station, 2, f[2]) && text3(station, 3, f[3]) &&
             sqlitepeer::Db::Run(station);
        break;
      case 'P':
        sqlite3_bind_int64(program, 4, number(f[4]));
        ok = n == 5 && group.Object('P', kLoaderPer) && text3(program, 1, f[1]) && text3(program, 2, f[2]) && text3(program, 3, f[3]) &&
             sqlitepeer::Db::Run(program);
        break;
      case 'D':
        dayStation = n == 3 ? resolve(stations, stationId, f[1]) : -1;
        day = number(f[2]);
        ok = dayStation >= 0 && group.Object('D', 1);
        break;
      case 'W': {
        int64_t values[] = {dayStation, day, resolve(programs, programId, f[1]), number(f[2]), number(f[3]),
                            number(f[4])};
        ok = n == 5 && values[2] >= 0;
        for (int k = 0; ok && k < 6; k++) sqlite3_bind_int64(showing, k + 1, values[k]);
        ok = ok && sqlitepeer::Db::Run(showing);
        break;
      }
      default:
        ok = line.empty();
    }
  }
  return group.End(ok);
}

// The same indexed tables, loaded from the guide's text with our loader's
// work: reading, parsing and resolving by name. Arg 1: committed in the
// loader's grouping; 0: in one transaction.
void BM_SqliteParseAndLoadGuide(benchmark::State& state) {
  kelutest::BoxRoot box{"s_"};
  std::string path = box.Path() + "/guide.txt";
  std::ofstream(path, std::ios::binary) << GuideText();
  int run = 0;
  bool ok = true;
  int transactions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<sqlitepeer::Db>(box.Path() + "/parsed" + std::to_string(run++) + ".db");
    ok = ok && db->Ok() &&
         db->Exec("CREATE TABLE station(id INTEGER PRIMARY KEY, tmsid TEXT, name TEXT, callsign TEXT)") &&
         db->Exec("CREATE TABLE program(id INTEGER PRIMARY KEY, tmsid TEXT, title TEXT, description TEXT, genre "
                  "INTEGER)") &&
         db->Exec("CREATE TABLE showing(id INTEGER PRIMARY KEY, station INTEGER, day INTEGER, program INTEGER, "
                  "date INTEGER, time INTEGER, duration INTEGER)") &&
         db->Exec("CREATE UNIQUE INDEX station_tmsid ON station(tmsid)") &&
         db->Exec("CREATE UNIQUE INDEX program_tmsid ON program(tmsid)") &&
         db->Exec("CREATE INDEX showing_station_time ON showing(station, date, time)");
    Grouping group(*db, state.range(0) != 0);
    state.ResumeTiming();
    ok = ok && SqliteParseAndLoad(*db, path, group);
    state.PauseTiming();
    transactions = group.Transactions();
    db.reset();
    state.ResumeTiming();
  }
  if (!ok) state.SkipWithError("parse and load failed");
  state.counters["transactions"] = transactions;
  state.SetItemsProcessed(state.iterations() * (kChannels + kPrograms + kChannels * kDays));
}

BENCHMARK(BM_DbSliceLoadGuide)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DbStoreGuide)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteBulkLoadGuide)
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SqliteParseAndLoadGuide)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
