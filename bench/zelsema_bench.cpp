// Round trips between two processes: semaphore ping-pong and mailbox
// round trip against a pipe ping-pong; and the cost of starting a thread
// (fork, start gate, join, reap).
#include <signal.h>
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

void BM_SemaPingPong(benchmark::State& state) {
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
BENCHMARK(BM_SemaPingPong);

void BM_PipePingPong(benchmark::State& state) {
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
BENCHMARK(BM_PipePingPong);

void BM_MailboxRoundTrip(benchmark::State& state) {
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
BENCHMARK(BM_MailboxRoundTrip);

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
