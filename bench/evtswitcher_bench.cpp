// The event switcher in a forked child: events per second from one sender
// to 1, 4 and 16 subscribers, against bare Unix-socket fan-out loops to the
// same number of readers (event by event, and each reader's batch in one
// write) and, interleaved in one benchmark, the ratio to the batched loop;
// the same with one more subscriber that never reads; and the PING round
// trip (p50, p99).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <chrono>
#include <vector>

#include "bench/switcherfixture.h"

namespace {

using namespace switcherbench;

// The switcher's subscribers and its sender, gone with the object.
struct SwitcherFanOut {
  SwitcherFanOut(int n, bool withStuck) {
    Switcher& sw = TheSwitcher();
    stuck = withStuck ? sw.Client(true) : -1;  // first in connection order
    for (int i = 0; i < n; i++) subs.push_back(sw.Client(true));
    sender = sw.Client(false);
    readers = std::make_unique<Readers>(subs);
  }
  ~SwitcherFanOut() {
    readers->Join(subs);
    for (int fd : subs) close(fd);
    close(sender);
    if (stuck >= 0) close(stuck);
  }
  void Send(const std::vector<uint8_t>& burst) {
    WriteAll(sender, burst.data(), burst.size());
    sent += kBatch;
    readers->WaitFor(sent);
  }
  std::vector<int> subs;
  int sender = -1, stuck = -1;
  int64_t sent = 0;
  std::unique_ptr<Readers> readers;
};

// n socket pairs written by this process; `batched` writes each reader's
// batch in one call, else event by event as a plain relay loop would.
struct BareFanOut {
  explicit BareFanOut(int n) {
    for (int i = 0; i < n; i++) {
      int sv[2];
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
      writeEnds.push_back(sv[0]);
      readEnds.push_back(sv[1]);
    }
    readers = std::make_unique<Readers>(readEnds);
  }
  ~BareFanOut() {
    readers->Join(readEnds);
    for (int fd : writeEnds) close(fd);
    for (int fd : readEnds) close(fd);
  }
  void Send(const std::vector<uint8_t>& burst, bool batched) {
    if (batched) {
      for (int fd : writeEnds) WriteAll(fd, burst.data(), burst.size());
    } else {
      for (int i = 0; i < kBatch; i++)
        for (int fd : writeEnds) WriteAll(fd, burst.data() + i * kEvtWireEventSize, kEvtWireEventSize);
    }
    sent += kBatch;
    readers->WaitFor(sent);
  }
  std::vector<int> writeEnds, readEnds;
  int64_t sent = 0;
  std::unique_ptr<Readers> readers;
};

void Deliveries(benchmark::State& state, int64_t sent, int n) {
  state.SetItemsProcessed(sent);
  state.counters["deliveries/s"] =
      benchmark::Counter(static_cast<double>(sent) * n, benchmark::Counter::kIsRate);
}

void RunThroughSwitcher(benchmark::State& state, bool withStuck) {
  int n = static_cast<int>(state.range(0));
  SwitcherFanOut fan(n, withStuck);
  std::vector<uint8_t> burst = Batch();
  for (auto _ : state) fan.Send(burst);
  Deliveries(state, fan.sent, n);
}

void BM_SwitcherRoute(benchmark::State& state) { RunThroughSwitcher(state, false); }
void BM_SwitcherRouteWithStuckSubscriber(benchmark::State& state) { RunThroughSwitcher(state, true); }

void RunBare(benchmark::State& state, bool batched) {
  int n = static_cast<int>(state.range(0));
  BareFanOut fan(n);
  std::vector<uint8_t> burst = Batch();
  for (auto _ : state) fan.Send(burst, batched);
  Deliveries(state, fan.sent, n);
}

void BM_BareUnixWriteLoop(benchmark::State& state) { RunBare(state, false); }
void BM_BareUnixFanOut(benchmark::State& state) { RunBare(state, true); }

// Switcher and batched bare fan-out batch by batch, so the machine's load
// falls on both alike: "ratio" is the switcher's rate over the bare one.
void BM_SwitcherOverBareFanOut(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  SwitcherFanOut sw(n, false);
  BareFanOut bare(n);
  std::vector<uint8_t> burst = Batch();
  std::chrono::duration<double> swTime{0}, bareTime{0};
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    sw.Send(burst);
    auto t1 = std::chrono::steady_clock::now();
    bare.Send(burst, true);
    auto t2 = std::chrono::steady_clock::now();
    swTime += t1 - t0;
    bareTime += t2 - t1;
  }
  double swRate = static_cast<double>(sw.sent) * n / swTime.count();
  double bareRate = static_cast<double>(bare.sent) * n / bareTime.count();
  state.counters["switcher_deliveries/s"] = swRate;
  state.counters["bare_deliveries/s"] = bareRate;
  state.counters["ratio"] = swRate / bareRate;
}

void BM_SwitcherPingRoundTrip(benchmark::State& state) {
  Switcher& sw = TheSwitcher();
  int fd = sw.Client(false);
  std::vector<double> micros;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    Switcher::Ping(fd);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
  close(fd);
}

}  // namespace

BENCHMARK(BM_SwitcherRoute)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();
BENCHMARK(BM_BareUnixWriteLoop)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();
BENCHMARK(BM_BareUnixFanOut)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();
BENCHMARK(BM_SwitcherOverBareFanOut)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();
BENCHMARK(BM_SwitcherRouteWithStuckSubscriber)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();
BENCHMARK(BM_SwitcherPingRoundTrip)->UseRealTime();

BENCHMARK_MAIN();
