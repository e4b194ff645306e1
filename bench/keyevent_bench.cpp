// A key from the front panel's line to the event source's KeyDown: written
// on the pty by this process (in process), or sent by the simulated micro
// through its control socket (across processes), beside a bare round trip
// of six bytes over a pty; and a 1024-byte blast through the simulated
// micro. Every release darkens LED 1, and that LED's update (one command
// and one tick, 16.7 ms) runs on the next key's first byte, so each key
// carries a tick. Each key alternates UP and DOWN, so the loop releases the one and
// presses the other without waiting for silence. p50 and p99 are counters.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "input/keluremote.h"
#include "input/usersource.h"
#include "platform/frontpanel.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "testing/boxroot.h"

namespace {

using Clock = std::chrono::steady_clock;

class TimingSource : public UserSource {
 public:
  void PostCommandDone(uint16_t, int32_t) override { done.fetch_add(1); }
  void KeyUp(TvKeyCode, int32_t, int32_t) override {}
  void KeyDown(TvKeyCode, int32_t, int32_t) override { downs.fetch_add(1); }
  void KeyRepeat() override {}
  int32_t GetRepeatDelay(TvKeyCode) override { return 0; }
  int32_t GetRepeatRate(TvKeyCode) override { return 0; }
  int32_t GetInputFd() override { return -1; }
  void ProcessInput() override {}
  void ClearKeyRepeat(TvKeyCode) override {}
  void SetKeyRepeat(TvKeyCode, int32_t, int32_t) override {}
  std::atomic<int> downs{0}, done{0};
};

std::vector<uint8_t> Packet(uint32_t code) {
  uint8_t p[5];
  MicroNecBytes(code, 0, p);
  return {0x80 | IRPACK_NEC, p[0], p[1], p[2], p[3], p[4]};
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[3];
  for (uint8_t v : bytes) snprintf(b, sizeof b, "%02x", v), s += b;
  return s;
}

void Percentiles(benchmark::State& state, std::vector<double>* us) {
  if (us->empty()) return;
  std::sort(us->begin(), us->end());
  state.counters["p50_us"] = (*us)[us->size() / 2];
  state.counters["p99_us"] = (*us)[us->size() * 99 / 100];
}

// The box side once per process: a pool, a thread, the simulated micro and
// the remote's loop on its line.
struct Box {
  kelutest::BoxRoot root;
  ZelMempool* pool = nullptr;
  pid_t micro = -1;
  ref<KeluRemote> remote;
  ref<TimingSource> source;
  std::thread loop;
  Box() {
    setenv("KELU_MICRO_REPLY_MS", "5000", 1);
    ZelMempool::CreatePrivate("keybench", 8u << 20, nullptr, &pool);
    ZelThread::CreateMainThread(pool, "keybench");
    micro = KeluFrontPanelStart();
    remote = new (pool) KeluRemote(1, 1, 1, 1, 0, 0);
    remote->Initialize();
    source = new (pool) TimingSource();
    loop = std::thread([this] { remote->Start(source.get()); });
  }
};

Box& TheBox() {
  static Box* box = new Box();
  return *box;
}

void WaitDowns(TimingSource* s, int n) {
  while (s->downs.load() < n) std::this_thread::yield();
}

void BM_KeyAcrossProcesses(benchmark::State& state) {
  Box& box = TheBox();
  const std::string up = "send " + Hex(Packet(0x853014E0)), down = "send " + Hex(Packet(0x853016E0));
  std::vector<double> us;
  int i = 0;
  for (auto _ : state) {
    int want = box.source->downs.load() + 1;
    auto t0 = Clock::now();
    KeluFrontPanelControl(i++ % 2 ? up : down);
    WaitDowns(box.source.get(), want);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  Percentiles(state, &us);
}
BENCHMARK(BM_KeyAcrossProcesses)->Iterations(1000)->UseRealTime();

void BM_KeyInProcess(benchmark::State& state) {
  ZelMempool* pool = TheBox().pool;
  int master = -1, slave = -1;
  char name[128];
  openpty(&master, &slave, name, nullptr, nullptr);
  termios t;
  tcgetattr(master, &t);
  cfmakeraw(&t);
  tcsetattr(master, TCSANOW, &t);
  KeluMakeDirs(KeluPath("/dev"));
  unlink(KeluPath("/dev/ttyS7").c_str());
  if (symlink(name, KeluPath("/dev/ttyS7").c_str()) != 0) return;
  ref<KeluRemote> remote = new (pool) KeluRemote(1, 1, 1, 1, 0, 0);
  setenv("KELU_MICRO_REPLY_MS", "1", 1);
  remote->OpenLine("/dev/ttyS7");
  ref<TimingSource> source = new (pool) TimingSource();
  std::thread loop([&] { remote->Start(source.get()); });
  const std::vector<uint8_t> up = Packet(0x853014E0), down = Packet(0x853016E0);
  std::vector<double> us;
  int i = 0;
  for (auto _ : state) {
    int want = source->downs.load() + 1;
    const std::vector<uint8_t>& p = i++ % 2 ? up : down;
    auto t0 = Clock::now();
    if (write(master, p.data(), p.size()) != 6) break;
    WaitDowns(source.get(), want);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  Percentiles(state, &us);
  remote->Stop();
  loop.join();
  remote = nullptr;
  source = nullptr;
  close(master);
  close(slave);
}
BENCHMARK(BM_KeyInProcess)->Iterations(1000)->UseRealTime();

// Six bytes out and back over a pty, an echoing thread at the far end.
void BM_BarePtyRoundTrip(benchmark::State& state) {
  int master = -1, slave = -1;
  openpty(&master, &slave, nullptr, nullptr, nullptr);
  for (int fd : {master, slave}) {
    termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    uint8_t b[64];
    while (!stop) {
      pollfd p = {slave, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      ssize_t n = read(slave, b, sizeof b);
      if (n > 0 && write(slave, b, static_cast<size_t>(n)) != n) break;
    }
  });
  std::vector<double> us;
  uint8_t packet[6] = {0xB3, 1, 2, 3, 4, 5}, back[6];
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (write(master, packet, 6) != 6) break;
    size_t got = 0;
    while (got < 6) {
      ssize_t n = read(master, back + got, 6 - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  Percentiles(state, &us);
  stop = true;
  echo.join();
  close(master);
  close(slave);
}
BENCHMARK(BM_BarePtyRoundTrip)->Iterations(1000)->UseRealTime();

// A 1024-byte blast, queued until its completion reaches the source (the
// wire floor at 38400 baud: 10 bits a byte, 267 ms).
void BM_Blast1024(benchmark::State& state) {
  Box& box = TheBox();
  std::vector<uint8_t> blast(1024, 40);
  blast[0] = 'G', blast[1] = 32, blast[2] = (1020 & 0xFF), blast[3] = 1020 >> 8;
  for (auto _ : state) {
    int want = box.source->done.load() + 1;
    box.remote->QueueBlast(blast.data(), 1024, 0, 1, 1, 0, 0);
    while (box.source->done.load() < want) std::this_thread::yield();
  }
}
BENCHMARK(BM_Blast1024)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
