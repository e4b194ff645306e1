// The vismora personality: until the user interface is built, the
// television program starts the recorder side alone (the object cache, the
// video manager with its media and tuner managers, the recorder with a live
// cache per input, PvrMain that starts the tuners and recording once guided
// setup is done, the recorder's bus services) and keeps it running until it
// is told to stop.
#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>

#include "app/personalities.h"
#include "db/config/dbsetupavconfig.h"
#include "db/core/dbthreadstate.h"
#include "events/evtconnection.h"
#include "events/evtpipe.h"
#include "input/remoteinput/makeremoteinput.h"
#include "mfs/fsinit.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/pvrmain.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/runningversion.h"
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

// The video pool is made before the switcher's listener is forked (module
// start-up runs every init1 before any init2): the listener delivers
// switcher events into recorder-side elements that live in this pool.
ZelMempool* videoPoolG = nullptr;
ZelStatus videoPoolStatusG = kZelOk;
ZelStatus MakeVideoPool(ZelMempool*) {
  videoPoolStatusG = CreateVideoPool(&videoPoolG);
  return kZelOk;
}

// The managers' threads are forked with the stop signals blocked: each
// unblocks them, so that a signal to the box's group still ends it.
void UnblockStopsInChild() { sigprocmask(SIG_UNBLOCK, &stopsG, nullptr); }

// SIGTERM, SIGINT or SIGHUP ends the program; the main process blocks them
// and only this wait takes them.
int WaitForStop(const sigset_t* stops) {
  int signal = 0;
  while (sigwait(stops, &signal) != 0) {
  }
  return signal;
}

ref<ZelCore> RemoteInput(ZelMempool* pool, EvtPipeControl* graph) { return MakeRemoteInput(pool, graph); }

// The recorder's bus services: the query services, the media bus services
// and the cancel-recording service.
class PvrBusServices : public TvBusServicesHelper {
 public:
  PvrBusServices() : TvBusServicesHelper(kOwnerRecorder) {}
  int32_t AddServices(ZelMempool* pool) override { return RegisterPvrBusServices(pool, pHandlerM.get()); }
  int32_t RemoveServices(ZelMempool*) override {
    UnregisterMediaBusServices(pHandlerM.get());
    return 1;
  }
};

// What the interface's start does for the recorder, on the object cache the
// recorder's start made: the recording policy, the alternate bit rates and
// the running version.
void StartRecorderSettings(ZelMempool* pool) {
  ref<TvRecordingPolicy> policy = new (pool) TvKeluRecordingPolicy();
  int32_t source = 0;
  SetAlternateBitrates(pool, 1, 0, &source);
  PVRGlobals::SetUseAlternateBitrates(FAlternateBitrates());
  LogRunningVersion(pool);
}

}  // namespace

int VismoraMain(int argc, char** argv) {
  KeluSetDefaultKey("vismora");
  static ZelInitInfo poolInfo("vismora video pool", &MakeVideoPool, nullptr, nullptr, nullptr, 0, nullptr);
  static ZelInitInfo* const needs[] = {&poolInfo, &mfsInitInfoG, &evtMasterPipeInfoG};
  static ZelInitInfo info("vismora", 3, needs);
  InitializeProgramOrDie(&argc, argv, 0x100000, &info);
  sigemptyset(&stopsG);
  sigaddset(&stopsG, SIGTERM);
  sigaddset(&stopsG, SIGINT);
  sigaddset(&stopsG, SIGHUP);
  pthread_atfork(nullptr, nullptr, UnblockStopsInChild);
  sigprocmask(SIG_BLOCK, &stopsG, nullptr);

  ZelMempool* pool = videoPoolG;
  ZelStatus status = videoPoolStatusG;
  if (status != kZelOk) {
    fprintf(stderr, "vismora: cannot create the video pool: 0x%x\n", static_cast<unsigned>(status));
    CommonShutdown();
    return 1;
  }
  ZelMempool* mainPool = ZelThread::CurrentPool();
  ZelThread::SetCurrentPool(pool);
  {
    ref<EvtPipeControl> graph = new (pool) EvtPipeControl();
    TvVideoGuts::EnableBoxMedia(1);
    status = StartMediaAndPvr(pool, pool, graph.get(), &RemoteInput);
    ref<PvrBusServices> bus;
    if (status == kZelOk) {
      StartRecorderSettings(pool);
      bus = new (pool) PvrBusServices();
      bus->StartServices(pool, PvrBusTypeLookup);
      int signal = WaitForStop(&stopsG);
      printf("vismora: signal %d, stopping the recorder side\n", signal);
    } else {
      fprintf(stderr, "vismora: the recorder side did not start: 0x%x\n", static_cast<unsigned>(status));
    }
    fflush(stdout);
    if (bus) bus->StopServices(pool);
    bus = nullptr;
    StopMediaAndPvr(pool, graph.get());
    graph->Shutdown();
    graph = nullptr;
    DbReleaseThreadDatabaseState();
  }
  ZelThread::SetCurrentPool(mainPool);
  // The threads' records are in the video pool: it goes after them.
  CommonShutdown();
  pool->~ZelMempool();
  return 0;
}
