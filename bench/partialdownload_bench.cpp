// Resuming downloads: PartialDownload::Find over 200 package files of 16 KB,
// each checksummed by "/tvbin/sha" through the command runner, beside one
// sha1sum over the same files, and beside 200 sha1sum runs through the
// shell, one a file, their output read as the runner reads it (the same
// starts, another tool). The gap to the one sha1sum is the 200 shells and
// tools the runner starts, not the digest.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "comm/commglobals.h"
#include "comm/commlogger.h"
#include "comm/partialdownload.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "testing/boxroot.h"
#include "testing/kelutest.h"

namespace {

constexpr int kFiles = 200;

struct Packages {
  kelutest::BoxRoot root;
  ZelMempool* pool = nullptr;
  ref<CommLogger> logger;
  std::string folder;

  Packages() {
    if (ZelMempool::CreatePrivate("pdbench", 8u << 20, nullptr, &pool) != 0) abort();
    ZelThread::SetCurrentPool(pool);
    ZelSetLogMin(priwarn);
    CommGlobals::Init(pool);
    folder = root.Path() + "/var/packages";
    mkdir(folder.c_str(), 0700);
    std::string data(16384, '\0');
    for (int i = 0; i < kFiles; ++i) {
      for (size_t j = 0; j < data.size(); ++j) data[j] = static_cast<char>(i * 31 + j);
      kelutest::WriteFile(folder + "/pkg" + std::to_string(i) + ".slice", data);
    }
    // The link names the tool by its whole path: a relative one would be
    // read from the root's "/tvbin", where no tool is, and Find would delete
    // every file whose checksum it could not take.
    const char* build = getenv("KELU_BUILD_DIR");
    std::string sha = std::string(build && *build ? build : KELU_BUILD_DIR_DEFAULT) + "/boxbin/sha";
    mkdir((root.Path() + "/tvbin").c_str(), 0755);
    if (sha[0] != '/' || access(sha.c_str(), X_OK) != 0)
      error = "no checksum tool at " + sha;
    else if (symlink(sha.c_str(), (root.Path() + "/tvbin/sha").c_str()) != 0)
      error = "no link to the checksum tool";
    logger = new (pool) CommLogger("comm", 1);
  }
  std::string error;
};

Packages& Box() {
  static Packages* box = new Packages();
  return *box;
}

void BM_PartialDownloadFind(benchmark::State& state) {
  Packages& box = Box();
  if (!box.error.empty()) {
    state.SkipWithError(box.error.c_str());
    return;
  }
  for (auto _ : state) {
    ref<PartialDownload> partial = new (box.pool) PartialDownload(box.logger);
    partial->Find();
    if (partial->Count() != kFiles) {
      state.SkipWithError("a file went missing");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_PartialDownloadFind)->Unit(benchmark::kMillisecond);

void BM_OneSha1sum(benchmark::State& state) {
  Packages& box = Box();
  std::string command = "sha1sum " + box.folder + "/*.slice > /dev/null";
  for (auto _ : state)
    if (system(command.c_str()) != 0) state.SkipWithError("sha1sum failed");
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_OneSha1sum)->Unit(benchmark::kMillisecond);

void BM_Sha1sumEachThroughShell(benchmark::State& state) {
  Packages& box = Box();
  std::vector<std::string> commands;
  for (int i = 0; i < kFiles; ++i)
    commands.push_back("sha1sum < '" + box.folder + "/pkg" + std::to_string(i) + ".slice' 2>&1");
  char line[256];
  for (auto _ : state) {
    for (const std::string& command : commands) {
      FILE* pipe = popen(command.c_str(), "re");
      bool read = pipe && fgets(line, sizeof line, pipe) != nullptr;
      if (!pipe || pclose(pipe) != 0 || !read) {
        state.SkipWithError("sha1sum failed");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_Sha1sumEachThroughShell)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
