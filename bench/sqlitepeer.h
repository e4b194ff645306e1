#pragma once
// SQLite as the peer of the transaction and file benchmarks: a database in
// WAL mode with synchronous off (the log is not forced, as ours is not on
// this machine), every statement prepared once, so a run measures SQLite's
// transactions and not its SQL compiler.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sqlitepeer {

class Db {
 public:
  // Opens (creating) `path` with a table of small rows and one of blobs.
  explicit Db(const std::string& path) {
    if (sqlite3_open(path.c_str(), &dbM) != SQLITE_OK) return;
    okM = Exec("PRAGMA journal_mode=WAL") && Exec("PRAGMA synchronous=OFF") &&
          Exec("CREATE TABLE IF NOT EXISTS t(k INTEGER PRIMARY KEY, v BLOB)") &&
          Exec("CREATE TABLE IF NOT EXISTS b(k INTEGER PRIMARY KEY, v BLOB)") &&
          Exec("INSERT OR REPLACE INTO t(k, v) VALUES(1, x'00')");
  }
  ~Db() {
    for (sqlite3_stmt* s : statementsM) sqlite3_finalize(s);
    if (dbM) sqlite3_close(dbM);
  }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  bool Ok() const { return okM; }
  sqlite3* Handle() const { return dbM; }

  // A statement prepared once and owned by the database; none on error.
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(dbM, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
      return nullptr;
    statementsM.push_back(s);
    return s;
  }

  // Runs a prepared statement to its end; false on any error.
  static bool Run(sqlite3_stmt* s) {
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    }
    sqlite3_reset(s);
    return rc == SQLITE_DONE;
  }

  bool Exec(const char* sql) { return sqlite3_exec(dbM, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

 private:
  sqlite3* dbM = nullptr;
  bool okM = false;
  std::vector<sqlite3_stmt*> statementsM;
};

}  // namespace sqlitepeer
