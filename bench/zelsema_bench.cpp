// Round trips between two processes: semaphore ping-pong and mailbox
// round trip against a raw futex and a pipe ping-pong, free or with both
// processes pinned to one CPU (argument 1, as on the board); and the cost of
// starting a thread (fork, start gate, join, reap).
#include <linux/futex.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "runtime/mempool.h"
#include "runtime/zelmessageq.h"
#include "runtime/zelsema.h"
#include "runtime/zelthread.h"

namespace {

ZelMempool* MakePool(const char* name) {
  ZelMempool* pool = nullptr;
  if (ZelMempool::CreatePrivate(name, 1024 * 1024, nullptr, &pool) != 0) abort();
  ZelThread::SetCurrentPool(pool);
  return pool;
}

void DropPool(ZelMempool* pool) {
  ZelThread::SetCurrentPool(nullptr);
  pool->~ZelMempool();
}

// With a non-zero argument, keeps this process and the children it forks
// on the first CPU it may use until the scope ends.
class PinToOneCpu {
 public:
  explicit PinToOneCpu(int64_t pin) : pinned_(pin != 0) {
    if (!pinned_) return;
    sched_getaffinity(0, sizeof old_, &old_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
      if (CPU_ISSET(cpu, &old_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    if (sched_setaffinity(0, sizeof one, &one) != 0) abort();
  }
  ~PinToOneCpu() {
    if (pinned_) sched_setaffinity(0, sizeof old_, &old_);
  }
  PinToOneCpu(const PinToOneCpu&) = delete;
  PinToOneCpu& operator=(const PinToOneCpu&) = delete;

 private:
  bool pinned_;
  cpu_set_t old_;
};

// The peer: two shared futex words handed back and forth, nothing else.
void FutexPost(uint32_t* word) {
  __atomic_store_n(word, 1u, __ATOMIC_RELEASE);
  syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}
void FutexTake(uint32_t* word) {
  while (__atomic_exchange_n(word, 0u, __ATOMIC_ACQUIRE) == 0)
    syscall(SYS_futex, word, FUTEX_WAIT, 0u, nullptr, nullptr, 0);
}

void BM_FutexPingPong(benchmark::State& state) {
  PinToOneCpu pin(state.range(0));
  void* shared = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) abort();
  auto* words = static_cast<uint32_t*>(shared);  // ping, pong, stop
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    while (true) {
      FutexTake(&words[0]);
      if (__atomic_load_n(&words[2], __ATOMIC_ACQUIRE)) _exit(0);
      FutexPost(&words[1]);
    }
  }
  for (auto _ : state) {
    FutexPost(&words[0]);
    FutexTake(&words[1]);
  }
  __atomic_store_n(&words[2], 1u, __ATOMIC_RELEASE);
  FutexPost(&words[0]);
  waitpid(pid, nullptr, 0);
  munmap(shared, 4096);
}
BENCHMARK(BM_FutexPingPong)->Arg(0)->Arg(1);

void BM_SemaPingPong(benchmark::State& state) {
  PinToOneCpu pin(state.range(0));
  ZelMempool* pool = MakePool("bsema");
  auto* ping = new (pool) ZelSema(0);
  auto* pong = new (pool) ZelSema(0);
  auto* stop = static_cast<volatile int32_t*>(pool->AllocZero(sizeof(int32_t), kOwnerZel));
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    while (true) {
      ping->Down();
      if (*stop) _exit(0);
      pong->Up();
    }
  }
  for (auto _ : state) {
    ping->Up();
    pong->Down();
  }
  *stop = 1;
  ping->Up();
  waitpid(pid, nullptr, 0);
  delete ping;
  delete pong;
  pool->Free(const_cast<int32_t*>(stop));
  DropPool(pool);
}
BENCHMARK(BM_SemaPingPong)->Arg(0)->Arg(1);

void BM_PipePingPong(benchmark::State& state) {
  PinToOneCpu pin(state.range(0));
  int a[2], b[2];
  if (pipe(a) != 0 || pipe(b) != 0) abort();
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    char c;
    while (read(a[0], &c, 1) == 1 && c) {
      if (write(b[1], &c, 1) != 1) _exit(1);
    }
    _exit(0);
  }
  char c = 1;
  for (auto _ : state) {
    if (write(a[1], &c, 1) != 1 || read(b[0], &c, 1) != 1) abort();
  }
  c = 0;
  if (write(a[1], &c, 1) != 1) abort();
  waitpid(pid, nullptr, 0);
  for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}
BENCHMARK(BM_PipePingPong)->Arg(0)->Arg(1);

void BM_MailboxRoundTrip(benchmark::State& state) {
  PinToOneCpu pin(state.range(0));
  ZelMempool* pool = MakePool("bmbox");
  ZelMessageQueues* registry = pool->GetMessageQueues();
  ZelMessageQ::CreateWithKey(registry, 1);
  ZelMessageQ::CreateWithKey(registry, 2);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    ZelMessage m{};
    while (ZelMessageQ::Receive(registry, 1, &m, nullptr) == 0 && m.words[0]) ZelMessageQ::Send(registry, 2, &m);
    _exit(0);
  }
  ZelMessage m{};
  for (auto _ : state) {
    m.words[0] = 1;
    ZelMessageQ::Send(registry, 1, &m);
    ZelMessageQ::Receive(registry, 2, &m, nullptr);
  }
  m.words[0] = 0;
  ZelMessageQ::Send(registry, 1, &m);
  waitpid(pid, nullptr, 0);
  ZelMessageQ::Remove(registry, 1);
  ZelMessageQ::Remove(registry, 2);
  DropPool(pool);
}
BENCHMARK(BM_MailboxRoundTrip)->Arg(0)->Arg(1);

ZelStatus Nothing(int32_t) { return 0; }

// Start (fork, mailbox, start gate) through Join and the reap on release.
void BM_ThreadStart(benchmark::State& state) {
  setenv("ZEL_RTPRI", "none", 1);
  ZelMempool* pool = MakePool("bstart");
  ZelThread* main = ZelThread::CreateMainThread(pool, "bench");
  for (auto _ : state) {
    auto* t = static_cast<ZelThread*>(ZelCore::Ref(new (pool) ZelThread(Nothing, "worker")));
    if (t->Start(0) != 0) abort();
    t->Join();
    ZelCore::Unref(t);
  }
  ZelCore::Unref(main);
  // The main thread installed the box's dispositions; give the harness back
  // its defaults.
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGUSR1, SIGUSR2, SIGHUP, SIGQUIT}) signal(sig, SIG_DFL);
  DropPool(pool);
}
BENCHMARK(BM_ThreadStart);

// Baseline for the above: a bare fork, exit and waitpid.
void BM_ForkExitWait(benchmark::State& state) {
  for (auto _ : state) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) exit(0);
    waitpid(pid, nullptr, 0);
  }
}
BENCHMARK(BM_ForkExitWait);

}  // namespace

BENCHMARK_MAIN();
