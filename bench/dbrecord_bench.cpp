// Building typical object records (a Program, a Showing) value by value and
// validating them, against building the same rows in an SQLite in-memory
// table with a prepared INSERT of the same values, in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/core/dbrecord.h"
#include "db/core/dbschema.h"

namespace {

// The attribute ids written out in BuildShowing carry kTypeShowing in their upper bits: 0x70010 >>
// 16 is 7.
constexpr uint16_t kTypeProgram = 3;
constexpr uint16_t kTypeShowing = 7;

const char* kTitle = "The Evening News";
const char* kDescription =
    "The day's headlines from home and abroad, with weather, sport and a look at the markets.";
const char* kActors[] = {"Ann Example", "Bob Sample", "Cy Placeholder", "Di Standin"};
const int32_t kGenres[] = {12, 140, 1003};

// Looked up by name once, ahead of the timed loop, so that the record benchmarks measure building
// and not name look-ups.
struct ProgramIds {
  DbAttrId title, description, showType, movieYear, starRating, airDate, actor, genre, series;
};

// The values are matched to the members of ProgramIds by position. All have the same type, so two
// swapped lines would still compile and put values under the wrong attributes.
ProgramIds Ids() {
  return {DbAttrIdByName(kTypeProgram, "Title"),      DbAttrIdByName(kTypeProgram, "Description"),
          DbAttrIdByName(kTypeProgram, "ShowType"),   DbAttrIdByName(kTypeProgram, "MovieYear"),
          DbAttrIdByName(kTypeProgram, "StarRating"), DbAttrIdByName(kTypeProgram, "OriginalAirDate"),
          DbAttrIdByName(kTypeProgram, "Actor"),      DbAttrIdByName(kTypeProgram, "Genre"),
          DbAttrIdByName(kTypeProgram, "Series")};
}

// InsertValue makes room for the given number of bytes and returns where they go; the value is
// then written in place. The size passed must match what is written, here 4 bytes.
void AddInt(DbObjectHeader* h, DbAttrId id, int32_t v) { DbPutIntValue(h->InsertValue(id, kDbKindInt, 4), v); }
void AddString(DbObjectHeader* h, DbAttrId id, const char* s) {
  // The terminating zero is stored too, so the 16 characters of kTitle take 17 bytes.
  uint32_t size = static_cast<uint32_t>(strlen(s)) + 1;
  memcpy(h->InsertValue(id, kDbKindString, size), s, size);
}
void AddObject(DbObjectHeader* h, DbAttrId id, DbObjId ref) {
  DbPutObjIdValue(h->InsertValue(id, kDbKindObject, 8), ref);
}

void BuildProgram(DbObjectHeader* h, const ProgramIds& ids, int32_t n) {
  // The size given must not exceed the caller's slot, which is 2048 bytes in both callers. Init
  // comes first because the same slot is built again on every iteration.
  h->Init(2048, kTypeProgram, 10);
  AddInt(h, kDbAttrVersion, n);
  AddString(h, ids.title, kTitle);
  AddString(h, ids.description, kDescription);
  AddInt(h, ids.showType, 2);
  AddInt(h, ids.movieYear, 1999);
  AddInt(h, ids.starRating, 7);
  // Cycles through 14000 to 14099, so n = 250 gives 14050. BM_SqliteProgram uses the same
  // expression to store equal dates.
  AddInt(h, ids.airDate, 14000 + n % 100);
  // Repeated attributes are added as separate values under one id: four for the actors, three for
  // the genres.
  for (const char* actor : kActors) AddString(h, ids.actor, actor);
  for (int32_t genre : kGenres) AddInt(h, ids.genre, genre);
  AddObject(h, ids.series, {4711, -1});
}

void BuildShowing(DbObjectHeader* h, int32_t n) {
  h->Init(512, kTypeShowing, 11);
  AddObject(h, 0x70010, {4712, -1});  // Program
  AddObject(h, 0x70011, {88, -1});    // Station
  AddInt(h, 0x70012, 15000);          // Date
  // 19 hours are 68400 seconds, and n = 75 adds 15 to make 68415. The value varies from record to
  // record but keeps its size.
  AddInt(h, 0x70013, 3600 * 19 + n % 60);  // Time
  AddInt(h, 0x70014, 1800);           // Duration
  AddInt(h, 0x7001C, 4);              // TvRating
}

void BM_RecordProgram(benchmark::State& state) {
  std::vector<uint8_t> slot(2048);
  DbObjectHeader* h = reinterpret_cast<DbObjectHeader*>(slot.data());
  ProgramIds ids = Ids();
  int32_t n = 0;
  for (auto _ : state) {
    BuildProgram(h, ids, n++);
    // With argument 0 the schema check is short-circuited away and only the build is timed. With 1
    // the check is added, so the difference between the two rows is its cost.
    if (state.range(0) && h->CheckSchema() != 0) state.SkipWithError("schema");
    benchmark::DoNotOptimize(slot.data());
  }
  // Read after the loop, so it reports the last record built.
  state.counters["bytes"] = h->SObject();
}
BENCHMARK(BM_RecordProgram)->ArgName("check")->Arg(0)->Arg(1);

void BM_RecordShowing(benchmark::State& state) {
  std::vector<uint8_t> slot(512);
  DbObjectHeader* h = reinterpret_cast<DbObjectHeader*>(slot.data());
  int32_t n = 0;
  for (auto _ : state) {
    BuildShowing(h, n++);
    if (state.range(0) && h->CheckSchema() != 0) state.SkipWithError("schema");
    benchmark::DoNotOptimize(slot.data());
  }
  state.counters["bytes"] = h->SObject();
}
BENCHMARK(BM_RecordShowing)->ArgName("check")->Arg(0)->Arg(1);

void BM_RecordCheckSchema(benchmark::State& state) {
  std::vector<uint8_t> slot(2048);
  DbObjectHeader* h = reinterpret_cast<DbObjectHeader*>(slot.data());
  // One record is built outside the loop and checked over and over, which times the validation by
  // itself.
  BuildProgram(h, Ids(), 1);
  for (auto _ : state) benchmark::DoNotOptimize(h->CheckSchema());
}
BENCHMARK(BM_RecordCheckSchema);

// --- the peer: one prepared INSERT per object in an in-memory database ---

struct Sqlite {
  // The table has to exist before the INSERT is prepared, because SQLite resolves table and
  // columns when it compiles the statement.
  explicit Sqlite(const char* schema, const char* insert) {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, schema, nullptr, nullptr, nullptr);
    // One open transaction, one row replaced: the cost is the row, not the
    // journal or a growing table.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, insert, -1, &stmt, nullptr);
  }
  // The statement is finalized first, as sqlite3_close refuses to close a connection that still
  // has one.
  ~Sqlite() {
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  bool Step() {
    int rc = sqlite3_step(stmt);
    // The step's result is saved before the reset, which readies the statement for the next
    // bindings. Bindings survive a reset, but the callers set all of them again anyway.
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE;
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
};

void BM_SqliteProgram(benchmark::State& state) {
  Sqlite s("CREATE TABLE program (id INTEGER PRIMARY KEY, version INT, title TEXT NOT NULL, description TEXT,"
           " showtype INT, movieyear INT, starrating INT, airdate INT, actors TEXT, genres BLOB,"
           " series_file INT, series_sub INT)",
           "INSERT OR REPLACE INTO program VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  std::string actors;
  // Joined once outside the loop into a single column of 49 bytes, each name followed by a
  // newline. SQLITE_STATIC makes SQLite keep the pointer without copying, so the string must stay
  // unchanged while the loop runs.
  for (const char* actor : kActors) actors.append(actor).push_back('\n');
  int32_t n = 0;
  for (auto _ : state) {
    sqlite3_stmt* st = s.stmt;
    // Parameters count from 1 and skip the id, which is the literal 1 in the INSERT: parameter 1
    // is the version, the second column.
    sqlite3_bind_int(st, 1, n);
    sqlite3_bind_text(st, 2, kTitle, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 3, kDescription, -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 4, 2);
    sqlite3_bind_int(st, 5, 1999);
    sqlite3_bind_int(st, 6, 7);
    sqlite3_bind_int(st, 7, 14000 + n % 100);
    sqlite3_bind_text(st, 8, actors.c_str(), static_cast<int>(actors.size()), SQLITE_STATIC);
    // The three genres go in as one blob of 12 bytes, the array just as it lies in memory.
    sqlite3_bind_blob(st, 9, kGenres, sizeof kGenres, SQLITE_STATIC);
    sqlite3_bind_int(st, 10, 4711);
    sqlite3_bind_int(st, 11, -1);
    if (!s.Step()) state.SkipWithError(sqlite3_errmsg(s.db));
    n++;
  }
}
BENCHMARK(BM_SqliteProgram);

void BM_SqliteShowing(benchmark::State& state) {
  Sqlite s("CREATE TABLE showing (id INTEGER PRIMARY KEY, program_file INT, program_sub INT, station_file INT,"
           " station_sub INT, date INT NOT NULL, time INT NOT NULL, duration INT NOT NULL, tvrating INT)",
           "INSERT OR REPLACE INTO showing VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?)");
  int32_t n = 0;
  for (auto _ : state) {
    sqlite3_stmt* st = s.stmt;
    // An object reference takes two integer columns, so {4712, -1} in BuildShowing becomes
    // parameters 1 and 2 here.
    sqlite3_bind_int(st, 1, 4712);
    sqlite3_bind_int(st, 2, -1);
    sqlite3_bind_int(st, 3, 88);
    sqlite3_bind_int(st, 4, -1);
    sqlite3_bind_int(st, 5, 15000);
    sqlite3_bind_int(st, 6, 3600 * 19 + n % 60);
    sqlite3_bind_int(st, 7, 1800);
    sqlite3_bind_int(st, 8, 4);
    if (!s.Step()) state.SkipWithError(sqlite3_errmsg(s.db));
    n++;
  }
}
BENCHMARK(BM_SqliteShowing);

}  // namespace

BENCHMARK_MAIN();
