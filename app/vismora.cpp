// The vismora personality: until the user interface is built, the
// television program starts its video side alone (the video manager with
// its media and tuner managers, a live cache per input, the tuners once
// guided setup is done) and the scheduler, and keeps them running until it
// is told to stop.
#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>

#include "app/personalities.h"
#include "app/vismorahooks.h"
#include "db/cache/dbcachemanager.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/core/dbthreadstate.h"
#include "events/evtconnection.h"
#include "events/evtpipe.h"
#include "mfs/fsinit.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/scheduler/scheduler.h"
#include "runtime/defaultkeys.h"
#include "runtime/mempool.h"
#include "runtime/zelinit.h"
#include "runtime/zelthread.h"
#include "video/videobus.h"
#include "video/videomanager.h"

namespace {

// The video side's pool: shared, because the managers' threads are
// processes of their own; the largest a pool may describe, for the capture
// rings.
constexpr uint32_t kVideoPoolBytes = 0xfff000;

ZelStatus CreateVideoPool(ZelMempool** out) {
  uintptr_t at = (ZelMempool::NextAddress() - kVideoPoolBytes - 0x8000) & ~static_cast<uintptr_t>(0x3fff);
  ZelStatus status = ZelMempool::CreateShared("video", kVideoPoolBytes, reinterpret_cast<void*>(at), out);
  if (status == kZelOk) ZelMempool::SetNextAddress(at);
  return status;
}

sigset_t stopsG;

// The managers' threads are forked with the stop signals blocked: each
// unblocks them, so that a signal to the box's group still ends it.
void UnblockStopsInChild() { sigprocmask(SIG_UNBLOCK, &stopsG, nullptr); }

// The scheduler, until the recorder's start-up starts it: the registry,
// the box's recording policy, the controller in this pool and graph, and
// the interface's two hooks with the inputs there are.
void StartSchedulerSide(ZelMempool* pool, EvtPipeControl* graph) {
  PVRGlobals::Create();
  ref<TvRecordingPolicy> policy;
  TvRecordingPolicy::Get(&policy);
  if (!policy) policy = new (pool) TvKeluRecordingPolicy();
  if (!GetSchedulerController()) StartScheduler(pool, graph);
  VismoraInstallSchedulerHooks();
}

// SIGTERM, SIGINT or SIGHUP ends the program; the main process blocks them
// and only this wait takes them.
int WaitForStop(const sigset_t* stops) {
  int signal = 0;
  while (sigwait(stops, &signal) != 0) {
  }
  return signal;
}

}  // namespace

int VismoraMain(int argc, char** argv) {
  KeluSetDefaultKey("vismora");
  static ZelInitInfo* const needs[] = {&mfsInitInfoG, &evtMasterPipeInfoG};
  static ZelInitInfo info("vismora", 2, needs);
  InitializeProgramOrDie(&argc, argv, 0x100000, &info);
  sigemptyset(&stopsG);
  sigaddset(&stopsG, SIGTERM);
  sigaddset(&stopsG, SIGINT);
  sigaddset(&stopsG, SIGHUP);
  pthread_atfork(nullptr, nullptr, UnblockStopsInChild);
  sigprocmask(SIG_BLOCK, &stopsG, nullptr);

  ZelMempool* pool = nullptr;
  ZelStatus status = CreateVideoPool(&pool);
  if (status != kZelOk) {
    fprintf(stderr, "vismora: cannot create the video pool: 0x%x\n", static_cast<unsigned>(status));
    CommonShutdown();
    return 1;
  }
  ZelMempool* mainPool = ZelThread::CurrentPool();
  ZelThread::SetCurrentPool(pool);
  {
    // The object cache with its channel list, which the tuner manager and
    // the inputs read.
    ref<DbCacheManager> cache;
    // The scheduler reads the recording, source and pending lists.
    DbCacheManager::Create(pool, kDbCacheChannelList | kDbCacheRecordingList | kDbCacheEpisodiaList | kDbCachePendingList,
                           0, 0, &cache);
    ref<EvtPipeControl> graph = new (pool) EvtPipeControl();
    // Whether guided setup is complete decides whether the tuners start.
    LoadSetupCompleteBits();
    TvVideoGuts::EnableBoxMedia(1);
    // The remote's input device comes with the user interface's event
    // source; until then the tuner manager blasts through no IR device.
    ref<TvVideoManager> video = StartVideoSide(pool, graph.get(), nullptr);
    // The video bus services; the recorder will own this once it is built.
    ref<VideoBusEventTarget> busEvents = new (pool) VideoBusEventTarget(graph.get());
    busEvents->Start();
    ref<VideoBusServices> bus = new (pool) VideoBusServices();
    bus->StartServices(pool, nullptr);
    // The scheduler is a master-control client of the process's graph, whose
    // listener was forked before the video pool existed: it lives in the
    // program's own pool, which every thread of the process has mapped.
    StartSchedulerSide(mainPool, EvtGetPipeGraph().get());
    int signal = WaitForStop(&stopsG);
    printf("vismora: signal %d, stopping the video side\n", signal);
    fflush(stdout);
    StopScheduler();
    UnregisterRecordingPolicy();
    bus->StopServices(pool);
    bus = nullptr;
    busEvents->Stop();
    busEvents = nullptr;
    video = nullptr;
    ShutdownVideoManager();
    graph->Shutdown();
    graph = nullptr;
    cache = nullptr;
    DbCacheManager::Destroy();
    DbReleaseThreadDatabaseState();
  }
  ZelThread::SetCurrentPool(mainPool);
  // The threads' records are in the video pool: it goes after them.
  CommonShutdown();
  pool->~ZelMempool();
  return 0;
}
