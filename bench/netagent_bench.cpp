// 64 MB through the transfer engine from the test service, beside curl
// fetching the same file from the same service in the same run. Wall time
// and the client's processor time per MB; the service is its own process
// in both.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "comm/commglobals.h"
#include "comm/httprqst.h"
#include "comm/netagent.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "testing/boxroot.h"
#include "testing/kelutest.h"
#include "testing/servicepeer.h"

namespace {

// The processor-time counters divide by a literal 64 per iteration, so a change of this size has
// to be made there too.
constexpr size_t kBytes = 64u << 20;

struct Service {
  kelutest::BoxRoot root{"b_"};
  std::unique_ptr<kelutest::ServicePeer> peer;
  ZelMempool* pool = nullptr;
  std::string url;
  Service() {
    std::string folder = root.Path() + "/service";
    kelutest::WriteFile(folder + "/big.bin", std::string(kBytes, 'x'));
    peer = std::make_unique<kelutest::ServicePeer>(folder);
    peer->SetScenario("* ok " + folder + "/big.bin\n");
    url = "http://127.0.0.1:" + std::to_string(peer->Port()) + "/pkg/big.bin";
    ZelMempool::CreatePrivate("bench", 4 << 20, nullptr, &pool);
    ZelThread::SetCurrentPool(pool);
    ZelSetLogMin(priwarn);
  }
};

// Built on first use, before either timing loop starts, and shared by both benchmarks, so they
// fetch the same file from the same port.
Service& TheService() {
  static Service service;
  return service;
}

// User plus system time in seconds: 1 s 250000 us user and 0 s 500000 us system give 1.75.
double CpuSeconds(const rusage& r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

void BM_NetAgentGet64MB(benchmark::State& state) {
  Service& s = TheService();
  double cpu = 0;
  for (auto _ : state) {
    // Set up and torn down in each pass, so every transfer starts with a new queue; wall time
    // includes this, the processor figure does not.
    CommGlobals::Init(s.pool);
    CommGlobals::SetNetState(1);
    rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    {
      // The inner block ends the lives of the request and agent references before Destroy runs.
      ref<HttpGetRqst> get;
      HttpGetRqst::Create(&get, s.pool, s.url.c_str(), "SN", "C", CommGlobals::GetLogger());
      CommGlobals::GetGetQ()->Add(get);
      ref<NetAgent> agent = new (s.pool) NetAgent();
      if (agent->Process() != 0) state.SkipWithError("transfer failed");
    }
    getrusage(RUSAGE_SELF, &after);
    cpu += CpuSeconds(after) - CpuSeconds(before);
    CommGlobals::Destroy();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
  // Milliseconds per MB over all passes: 1.6 s of processor time in 5 passes is 1600 / (5 * 64) =
  // 5.
  state.counters["cpu_ms_per_MB"] = cpu * 1000 / (static_cast<double>(state.iterations()) * 64);
}
BENCHMARK(BM_NetAgentGet64MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CurlGet64MB(benchmark::State& state) {
  Service& s = TheService();
  std::string out = s.root.Path() + "/curl.out";
  double cpu = 0;
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      execl("/usr/bin/curl", "curl", "-s", "-o", out.c_str(), s.url.c_str(), static_cast<char*>(nullptr));
      // Reached only when exec fails. _exit skips the static destructors, so the child does not
      // tear down the Service it shares with the parent; the 127 fails the status check below.
      _exit(127);
    }
    int status = 0;
    rusage usage;
    // wait4 reports the usage of this one child, so curl's start-up counts but the service's time
    // does not.
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("curl failed");
    cpu += CpuSeconds(usage);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
  state.counters["cpu_ms_per_MB"] = cpu * 1000 / (static_cast<double>(state.iterations()) * 64);
}
// Real time is needed here because the work happens in a child, which this process's own clock
// would miss.
BENCHMARK(BM_CurlGet64MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
