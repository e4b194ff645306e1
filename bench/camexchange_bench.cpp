// One request/response exchange with the access card: Cam::SendAndWait
// (an ExecuteTest answered by the card with a 280-byte response) through
// the simulated receiver, beside a bare round trip of the same sizes over a
// Unix socket pair to an echoing process.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "bench/benchvolume.h"
#include "db/cache/dbcachemanager.h"
#include "db/core/dbdatabase.h"
#include "events/evtpipe.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "satellite/card/cam.h"
#include "satellite/card/cammanager.h"
#include "satellite/card/cammsgcard.h"
#include "testing/cardpeer.h"

namespace {

// The box side, made once: the benchmark library calls a benchmark
// several times, and a process has one main thread and one volume.
struct CardBox {
  benchvolume::Volume volume{65536, 204800, 1024};
  ZelMempool* pool = nullptr;
  std::unique_ptr<kelutest::CardPeer> peer;
  ref<EvtPipeControl> control;
  ref<Cam> cam;

  CardBox() {
    if (!volume.ok) return;
    ZelMempool::CreatePrivate("cambench", 16u << 20, nullptr, &pool);
    ZelThread::CreateMainThread(pool, "cambench");
    ZelThread::SetCurrentPool(pool);
    DbInitThreadDatabase(pool);
    ref<DbCacheManager> manager;
    DbCacheManager::Create(pool, 0, 0, 0, &manager);
    mkdir((volume.root + "/dev").c_str(), 0700);
    std::ofstream(volume.root + "/dev/mswitch0") << "kind=2 digital=1 analog=1\n";
    ZelHwCap::ResetProbeForTesting();
    timeval quick = {0, 50000};
    CamManagerSetReadTimeout(quick);
    peer = std::make_unique<kelutest::CardPeer>();
    peer->Answer(0x0B01, kelutest::CardMessage(0x0B02, 280, 0, {0, 4, 0, 0, 0, 1, 2, 3, 4}));
    control = new (pool) EvtPipeControl();
    cam = new (pool) Cam(control.get());
  }
};

CardBox* gBox = nullptr;

void BM_CardSendAndWait(benchmark::State& state) {
  setenv("ZEL_RTPRI", "none", 1);
  if (!gBox) gBox = new CardBox();
  CardBox* box = gBox;
  if (!box->cam) {
    state.SkipWithError("no volume");
    return;
  }
  ref<ExecuteTest> request = new (box->pool) ExecuteTest(4);
  ref<ExecuteTestResponse> response = new (box->pool) ExecuteTestResponse();
  for (auto _ : state) {
    request->SetCookie(0);
    if (!box->cam->SendAndWait(0, request.get(), response.get())) state.SkipWithError("exchange failed");
  }
}
BENCHMARK(BM_CardSendAndWait)->UseRealTime();

// The peer: 32 bytes out, 280 back, over SOCK_SEQPACKET.
void BM_UnixSocketRoundTrip(benchmark::State& state) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  pid_t child = fork();
  if (child == 0) {
    close(sv[0]);
    char in[64], out[280] = {0};
    while (read(sv[1], in, sizeof in) > 0)
      if (write(sv[1], out, sizeof out) != static_cast<ssize_t>(sizeof out)) break;
    _exit(0);
  }
  close(sv[1]);
  char request[32] = {0}, reply[280];
  for (auto _ : state) {
    if (write(sv[0], request, sizeof request) != static_cast<ssize_t>(sizeof request) ||
        read(sv[0], reply, sizeof reply) <= 0)
      state.SkipWithError("round trip");
  }
  close(sv[0]);
  waitpid(child, nullptr, 0);
}
BENCHMARK(BM_UnixSocketRoundTrip)->UseRealTime();

}  // namespace

// The card's threads are processes of their own: stop them before leaving.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gBox && gBox->cam) gBox->cam->Stop();
  return 0;
}
