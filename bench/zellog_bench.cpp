// What a log record costs: a suppressed one must cost next to nothing, since
// debug records stand in hot paths.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/kelupath.h"
#include "runtime/zellog.h"

namespace {

// A box root of its own for the benchmarks that look for the log socket.
struct BenchRoot {
  std::string dir;
  BenchRoot() {
    char tmpl[] = "/tmp/zellogbench.XXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "";
    setenv("KELU_ROOT", dir.c_str(), 1);
    KeluMakeDirs(dir + "/dev");
    ZelLogToStdout(0);
  }
  ~BenchRoot() {
    // The box clock leaves its file under the root too.
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    unsetenv("KELU_ROOT");
    ZelLogToStdout(0);
  }
};

}  // namespace

static void BM_ZelLogSuppressed(benchmark::State& state) {
  ZelSetLogMin(priinfo);
  int32_t i = 0;
  for (auto _ : state) ZelLog(0, pridebug, "Bench", "suppressed %d %s", i++, "text");
}
BENCHMARK(BM_ZelLogSuppressed);

static void BM_ZelLogMin(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ZelLogMin());
}
BENCHMARK(BM_ZelLogMin);

// A record that is formatted in full and then dropped (standard output with
// "SILENT_LOG"): the header, the time stamp and the message.
static void BM_ZelLogFormattedSilent(benchmark::State& state) {
  setenv("SILENT_LOG", "1", 1);
  ZelLogToStdout(1);
  int32_t i = 0;
  for (auto _ : state) ZelLog(0, priinfo, "Bench", "formatted %d %s", i++, "text");
  ZelLogToStdout(0);
  unsetenv("SILENT_LOG");
}
BENCHMARK(BM_ZelLogFormattedSilent);

// The same record with no log daemon at all (and "SILENT_LOG"): the socket
// is looked for again at every record.
static void BM_ZelLogWithoutDaemon(benchmark::State& state) {
  BenchRoot root;
  setenv("SILENT_LOG", "1", 1);
  int32_t i = 0;
  for (auto _ : state) ZelLog(0, priinfo, "Bench", "formatted %d %s", i++, "text");
  unsetenv("SILENT_LOG");
}
BENCHMARK(BM_ZelLogWithoutDaemon);

// The same record sent to a datagram log daemon that reads all along.
static void BM_ZelLogToDatagramDaemon(benchmark::State& state) {
  BenchRoot root;
  const std::string path = root.dir + "/dev/log";
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    state.SkipWithError("no socket");
    close(fd);
    return;
  }
  std::thread reader([fd] {
    char buf[600];
    while (recv(fd, buf, sizeof buf, 0) > 0) {
    }
  });
  int32_t i = 0;
  for (auto _ : state) ZelLog(0, priinfo, "Bench", "formatted %d %s", i++, "text");
  shutdown(fd, SHUT_RDWR);
  reader.join();
  close(fd);
  unlink(path.c_str());
}
BENCHMARK(BM_ZelLogToDatagramDaemon);

BENCHMARK_MAIN();
