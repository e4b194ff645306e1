// The D-Bus peer of the event switcher: a private dbus-daemon started for
// the run, one sender broadcasting 1,000 events to 1, 4 and 16 subscribers
// that each matched the signal, against the switcher routing the same
// events to as many subscribers, batch by batch in one benchmark ("ratio"
// is the switcher's rate over D-Bus's). Both sides send alike: event by
// event (a 32-byte signal each, one write per event to the switcher), or
// batched (one signal carrying the 1,000 events, one write of them to the
// switcher). Without an installed dbus-daemon the benchmark says so and
// skips.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/switcherfixture.h"

namespace {

using namespace switcherbench;

constexpr const char kInterface[] = "org.kelu.Bench";
constexpr const char kMember[] = "Event";
constexpr const char kMatch[] = "type='signal',interface='org.kelu.Bench',member='Event'";

std::string FindDaemon() {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    std::string path = std::string(dir) + "/dbus-daemon";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// A dbus-daemon of our own on a socket in a fresh folder, for the whole run.
class Daemon {
 public:
  Daemon() {
    std::string program = FindDaemon();
    if (program.empty()) return;
    char dir[] = "/tmp/dbus_bench.XXXXXX";
    if (!mkdtemp(dir)) return;
    dir_ = dir;
    socket_ = dir_ + "/bus";
    std::string config = dir_ + "/bus.conf";
    FILE* f = fopen(config.c_str(), "w");
    if (!f) return;
    fprintf(f,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <listen>unix:path=%s</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <policy context=\"default\">\n"
            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
            "    <allow eavesdrop=\"true\"/>\n"
            "    <allow own=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n",
            socket_.c_str());
    fclose(f);
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      execl(program.c_str(), program.c_str(), ("--config-file=" + config).c_str(), "--nofork", "--nopidfile",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500 && access(socket_.c_str(), F_OK) != 0; i++) usleep(10000);
    ok_ = access(socket_.c_str(), F_OK) == 0;
  }
  ~Daemon() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) {
      unlink(socket_.c_str());
      unlink((dir_ + "/bus.conf").c_str());
      rmdir(dir_.c_str());
    }
  }
  bool Ok() const { return ok_; }
  // A started client connection to this bus, or null.
  sd_bus* Connect() const {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    std::string address = "unix:path=" + socket_;
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
      sd_bus_unref(bus);
      return nullptr;
    }
    return bus;
  }

 private:
  std::string dir_, socket_;
  pid_t pid_ = 0;
  bool ok_ = false;
};

Daemon& TheDaemon() {
  static Daemon d;
  return d;
}

// n subscriber connections, each in a thread of its own counting the signals.
class DBusFanOut {
 public:
  explicit DBusFanOut(int n) : counts_(static_cast<size_t>(n)) {
    sender_ = TheDaemon().Connect();
    ok_ = sender_ != nullptr;
    for (int i = 0; i < n && ok_; i++) {
      sd_bus* bus = TheDaemon().Connect();
      // Synchronous: the daemon holds the match when this returns.
      ok_ = bus && sd_bus_add_match(bus, nullptr, kMatch, nullptr, nullptr) >= 0;
      if (!bus) break;
      subs_.push_back(bus);
      counts_[static_cast<size_t>(i)] = 0;
    }
    for (size_t i = 0; i < subs_.size() && ok_; i++) threads_.emplace_back([this, i] { Count(i); });
  }
  ~DBusFanOut() {
    stop_ = true;
    for (auto& t : threads_) t.join();
    for (sd_bus* bus : subs_) sd_bus_flush_close_unref(bus);
    if (sender_) sd_bus_flush_close_unref(sender_);
  }
  bool Ok() const { return ok_; }
  // kBatch events, as kBatch signals or one, then until every subscriber
  // has them.
  void Send(const std::vector<uint8_t>& burst, bool batched) {
    int signals = batched ? 1 : kBatch;
    size_t each = batched ? burst.size() : kEvtWireEventSize;
    for (int i = 0; i < signals; i++) {
      sd_bus_message* m = nullptr;
      if (sd_bus_message_new_signal(sender_, &m, "/org/kelu/Bench", kInterface, kMember) < 0) abort();
      if (sd_bus_message_append_array(m, 'y', burst.data() + i * each, each) < 0 ||
          sd_bus_send(sender_, m, nullptr) < 0)
        abort();
      sd_bus_message_unref(m);
    }
    sd_bus_flush(sender_);
    sent_ += kBatch;
    for (auto& c : counts_)
      while (c.load(std::memory_order_acquire) < sent_) std::this_thread::yield();
  }
  int64_t Sent() const { return sent_; }

 private:
  void Count(size_t i) {
    sd_bus* bus = subs_[i];
    while (!stop_) {
      sd_bus_message* m = nullptr;
      int r = sd_bus_process(bus, &m);
      if (r < 0) return;
      if (m) {
        const void* body = nullptr;
        size_t size = 0;
        // Events carried, whole: one per 32 bytes of the body.
        if (sd_bus_message_is_signal(m, kInterface, kMember) && sd_bus_message_read_array(m, 'y', &body, &size) >= 0)
          counts_[i] += static_cast<int64_t>(size / kEvtWireEventSize);
        sd_bus_message_unref(m);
      }
      if (r == 0) sd_bus_wait(bus, 100000);
    }
  }

  sd_bus* sender_ = nullptr;
  std::vector<sd_bus*> subs_;
  std::vector<std::atomic<int64_t>> counts_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  int64_t sent_ = 0;
  bool ok_ = false;
};

bool Skipped(benchmark::State& state) {
  if (FindDaemon().empty()) {
    state.SkipWithError("dbus-daemon is not installed: the D-Bus peer is skipped");
    return true;
  }
  if (!TheDaemon().Ok()) {
    state.SkipWithError("the private dbus-daemon did not start");
    return true;
  }
  return false;
}

void BM_DBusBroadcast(benchmark::State& state) {
  if (Skipped(state)) return;
  int n = static_cast<int>(state.range(0));
  bool batched = state.range(1) != 0;
  DBusFanOut fan(n);
  if (!fan.Ok()) {
    state.SkipWithError("could not connect to the private bus");
    return;
  }
  std::vector<uint8_t> burst = Batch();
  for (auto _ : state) fan.Send(burst, batched);
  state.SetItemsProcessed(fan.Sent());
  state.counters["deliveries/s"] =
      benchmark::Counter(static_cast<double>(fan.Sent()) * n, benchmark::Counter::kIsRate);
}

// The switcher and D-Bus batch by batch, so the machine's load falls on
// both alike; each side's sender writes event by event or batched.
void BM_SwitcherOverDBus(benchmark::State& state) {
  if (Skipped(state)) return;
  int n = static_cast<int>(state.range(0));
  bool batched = state.range(1) != 0;
  DBusFanOut dbus(n);
  if (!dbus.Ok()) {
    state.SkipWithError("could not connect to the private bus");
    return;
  }
  Switcher& sw = TheSwitcher();
  std::vector<int> subs;
  for (int i = 0; i < n; i++) subs.push_back(sw.Client(true));
  int sender = sw.Client(false);
  Readers readers(subs);
  std::vector<uint8_t> burst = Batch();
  int64_t swSent = 0;
  std::chrono::duration<double> swTime{0}, dbusTime{0};
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (batched)
      WriteAll(sender, burst.data(), burst.size());
    else
      for (int i = 0; i < kBatch; i++) WriteAll(sender, burst.data() + i * kEvtWireEventSize, kEvtWireEventSize);
    swSent += kBatch;
    readers.WaitFor(swSent);
    auto t1 = std::chrono::steady_clock::now();
    dbus.Send(burst, batched);
    auto t2 = std::chrono::steady_clock::now();
    swTime += t1 - t0;
    dbusTime += t2 - t1;
  }
  readers.Join(subs);
  for (int fd : subs) close(fd);
  close(sender);
  double swRate = static_cast<double>(swSent) * n / swTime.count();
  double dbusRate = static_cast<double>(dbus.Sent()) * n / dbusTime.count();
  state.counters["switcher_deliveries/s"] = swRate;
  state.counters["dbus_deliveries/s"] = dbusRate;
  state.counters["ratio"] = swRate / dbusRate;
}

}  // namespace

// Arguments: subscribers, and 1 for a batched sender.
BENCHMARK(BM_DBusBroadcast)->ArgsProduct({{1, 4, 16}, {0, 1}})->UseRealTime();
BENCHMARK(BM_SwitcherOverDBus)->ArgsProduct({{1, 4, 16}, {0, 1}})->UseRealTime();

BENCHMARK_MAIN();
