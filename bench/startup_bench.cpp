// Start-up of a program: a forked child runs InitializeTestOrDie (layout,
// main pool of 0x800000, main thread and group, every registered record)
// and CommonShutdown (leak check, pool destroyed), then exits. Linked as
// every benchmark is, the records are the box's own: the switcher
// connection and its pipe listener, the file system and its streams. So the
// child starts as a box program does, beside an event switcher and a
// mounted volume whose heap another process made, both in their own
// processes under the run's root. Beside it: the child with the runtime
// alone (a record that needs nothing), and a bare fork and reap. The fork
// and reap are in every figure, the exec of a personality is not yet.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"
#include "bench/runstats.h"
#include "bench/switcherfixture.h"
#include "events/evtswitcher.h"
#include "events/evtwire.h"
#include "mfs/fsautodisk.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zelinit.h"
#include "runtime/zelserversocket.h"
#include "runtime/zelthread.h"
#include "testing/boxroot.h"

namespace {

// main's own arguments: the start-up sets the process title of each thread
// over the argument area that the kernel laid out below the environment, so
// a child is handed that area, not a copy.
int mainArgcG = 0;
char** mainArgvG = nullptr;

// What a box program finds at its start: the switcher, and the volume's
// heap made and mounted by another process. Both end with the root.
struct Box {
  std::string error;

  Box() {
    const std::string root = KeluRoot();
    const std::string app = root + "/hda10", media = root + "/hda11";
    for (const std::string& path : {app, media}) {
      int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      off_t bytes = static_cast<off_t>(path == app ? 65536 : 204800) * 512;
      if (fd < 0 || ftruncate(fd, bytes) != 0) error = "no image files";
      if (fd >= 0) close(fd);
    }
    if (!error.empty()) return;
    setenv("KELU_DISKS", ("/dev/hda10=" + app + ":/dev/hda11=" + media).c_str(), 1);
    setenv("MFS_DEVICE", "/dev/hda10 /dev/hda11", 1);
    fflush(nullptr);
    if (!StartSwitcher()) error = "the switcher did not start";
    else if (!StartVolumeKeeper()) error = "the volume was not mounted";
  }

  static bool StartSwitcher() {
    pid_t pid = switcherbench::ForkSwitcher();
    if (pid < 0) return false;
    for (int i = 0; i < 1000; i++) {
      if (ZelFindServerSocket(kEvtSwitcherSocketName, nullptr) == kZelOk) return true;
      if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
      usleep(10000);
    }
    return false;
  }

  // Formats the volume, makes the heap and mounts it, says so on the pipe
  // and stays: this process keeps no file-system state to hand its children.
  // Ended by the root at the run's end; when the run is interrupted instead,
  // it takes the heap's segment and the root with it.
  static bool StartVolumeKeeper() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return false;
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
      sigset_t term, rest;
      sigemptyset(&term);
      sigaddset(&term, SIGTERM);
      sigprocmask(SIG_BLOCK, &term, &rest);
      signal(SIGTERM, [](int) {});
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(ready[0]);
      FsInitParams params = FsDefaultInitParams();
      params.nodesWantedM = 1024;
      bool made = FsFormatVolume("/dev/hda10 /dev/hda11", params) == kZelOk && benchvolume::Mount(true) == kZelOk;
      char ok = made ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1 || !made) _exit(1);
      sigdelset(&rest, SIGTERM);
      if (getppid() == parent) sigsuspend(&rest);
      FsHeap()->RemoveSegment();
      std::error_code ignored;
      std::filesystem::remove_all(KeluRoot(), ignored);
      _exit(0);
    }
    close(ready[1]);
    char ok = 'n';
    bool mounted = pid > 0 && read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
    return mounted;
  }
};

Box& TheBox() {
  static Box* box = new Box();
  return *box;
}

// The child being waited for: a start-up that hangs is ended with its
// threads (its process group) after kChildSeconds, and fails the run.
constexpr unsigned kChildSeconds = 60;
volatile pid_t childG = 0;
void EndChild(int) {
  if (childG > 0) kill(-childG, SIGKILL);
}

// fork, the child's body in a process group of its own (as a started
// program has), reap: false when the child did not exit 0.
template <class Body>
bool InChild(Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    body();
    _exit(0);
  }
  if (pid < 0) return false;
  setpgid(pid, pid);
  childG = pid;
  alarm(kChildSeconds);
  int status = 0;
  pid_t got;
  while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  alarm(0);
  childG = 0;
  return got == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the child once an iteration, each run's time kept for the p50 and
// p99 counters (microseconds): a start-up's slow runs are its waits.
template <class Body>
void RunChildren(benchmark::State& state, Body body) {
  std::vector<double> runs;
  for (auto _ : state) {
    auto a = benchrun::Clock::now();
    bool ok = InChild(body);
    runs.push_back(benchrun::Ms(a, benchrun::Clock::now()) * 1000);
    if (!ok) {
      state.SkipWithError("start-up child failed");
      break;
    }
  }
  state.counters["p50_us"] = benchrun::Percentile(runs, 0.5);
  state.counters["p99_us"] = benchrun::Percentile(runs, 0.99);
}

void BM_StartupAndShutdown(benchmark::State& state) {
  Box& box = TheBox();
  if (!box.error.empty()) {
    state.SkipWithError(box.error.c_str());
    return;
  }
  RunChildren(state, [] {
    InitializeTestOrDie(&mainArgcG, mainArgvG);
    CommonShutdown();
  });
}
BENCHMARK(BM_StartupAndShutdown)->Unit(benchmark::kMicrosecond);

// The runtime's own start-up: layout, main pool, main thread, no module.
void BM_RuntimeStartupAndShutdown(benchmark::State& state) {
  RunChildren(state, [] {
    static ZelInitInfo bare("startup_bench", 0, nullptr);
    InitializeProgramOrDie(&mainArgcG, mainArgvG, 0x800000, &bare);
    CommonShutdown();
  });
}
BENCHMARK(BM_RuntimeStartupAndShutdown)->Unit(benchmark::kMicrosecond);

// The same child doing nothing: what fork and reap cost alone.
void BM_ForkAndReap(benchmark::State& state) {
  RunChildren(state, [] {});
}
BENCHMARK(BM_ForkAndReap)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  kelutest::BoxRoot root("bench_");
  signal(SIGALRM, EndChild);
  setenv("SILENT_LOG", "1", 1);
  setenv("MFS_DEBUG", "0x200", 1);
  benchmark::Initialize(&argc, argv);
  mainArgcG = argc;
  mainArgvG = argv;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
