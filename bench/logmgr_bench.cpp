// The debug log archive: LogMgr::WriteLogs frames nine 4 MB logs into one
// gzip file and searches each line for trouble, beside `grep -E` of the
// same pattern and `gzip -c` over the same files (and both in one run, the
// work WriteLogs does). No line matches, so every log is read to its end.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/benchvolume.h"
#include "comm/commglobals.h"
#include "comm/logmgr.h"
#include "db/cache/dbcachemanager.h"
#include "db/core/dbdatabase.h"
#include "mfs/fsfile.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

constexpr const char* kLogs[] = {"Omessages", "Okernel", "Otverr", "Okdebug", "Otvdebuglog",
                                 "Otvlog",    "Ovrclient", "Ovrdebuglog", "Ohttp"};
constexpr size_t kLogBytes = 4u << 20;

struct LogBox {
  benchvolume::Volume volume{1u << 20, 1u << 19, 2000};
  ZelMempool* pool = nullptr;
  ref<DbCacheManager> manager;
  std::string files;  // the nine paths, for the shell

  LogBox() {
    if (!volume.ok || FsCreateRootDirectory() != 0) abort();
    if (ZelMempool::CreatePrivate("logbench", 16u << 20, nullptr, &pool) != 0) abort();
    ZelThread::CreateMainThread(pool, "logbench");
    ZelThread::SetCurrentPool(pool);
    ZelSetLogMin(priwarn);
    DbInitThreadDatabase(pool);
    DbCacheManager::Create(pool, 0, 0, 0, &manager);
    CommGlobals::Init(pool);
    std::string dir = volume.root + "/var/log";
    mkdir((volume.root + "/var").c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    mkdir((volume.root + "/var/tmp").c_str(), 0755);
    int n = 0;
    for (const char* name : kLogs) {
      std::string text;
      text.reserve(kLogBytes + 256);
      char line[256];
      while (text.size() < kLogBytes) {
        snprintf(line, sizeof line,
                 "Dec 28 21:%02d:%02d (none) %s[%d]: stream %d: frame %d queued, %d bytes, pts %08x (ok)\n",
                 n / 60 % 60, n % 60, name + 1, 100 + n % 7, n % 4, n, 1000 + n % 9000, n * 3003);
        text += line;
        ++n;
      }
      std::string path = dir + "/" + name;
      kelutest::WriteFile(path, text);
      files += " " + path;
    }
  }
};

LogBox& Box() {
  static LogBox* box = new LogBox();  // lives for the whole program
  return *box;
}

void Shell(benchmark::State& state, const std::string& command) {
  int rc = system(command.c_str());
  if (!WIFEXITED(rc) || WEXITSTATUS(rc) > 1) state.SkipWithError(command.c_str());
}

std::string Grep() {
  return std::string("grep -E '") + LogMgr::kTroublePattern + "'" + Box().files + " > /dev/null";
}
std::string Gzip() { return "gzip -c" + Box().files + " > /dev/null"; }

void BM_WriteLogs(benchmark::State& state) {
  LogBox& box = Box();
  ref<LogMgr> logs = new (box.pool) LogMgr(CommGlobals::GetLogger());
  for (auto _ : state)
    if (logs->WriteLogs() != 0) state.SkipWithError("WriteLogs failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 9 * kLogBytes));
}
BENCHMARK(BM_WriteLogs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrepE(benchmark::State& state) {
  std::string command = Grep();
  for (auto _ : state) Shell(state, command);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 9 * kLogBytes));
}
BENCHMARK(BM_GrepE)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GzipC(benchmark::State& state) {
  std::string command = Gzip();
  for (auto _ : state) Shell(state, command);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 9 * kLogBytes));
}
BENCHMARK(BM_GzipC)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer of WriteLogs: the search and the packing, one after the other.
void BM_GrepThenGzip(benchmark::State& state) {
  std::string command = Grep() + "; " + Gzip();
  for (auto _ : state) Shell(state, command);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 9 * kLogBytes));
}
BENCHMARK(BM_GrepThenGzip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
