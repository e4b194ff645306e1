// The vismora personality: the television program. It starts its video side
// (the video manager with its media and tuner managers, a live cache per
// input, the tuners once guided setup is done), then the interface on the
// display (the context manager's event thread with the first screen, the
// remote's input device) and keeps both running until it is told to stop.
#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>

#include "app/personalities.h"
#include "db/cache/dbcachemanager.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/core/dbthreadstate.h"
#include "events/evtconnection.h"
#include "events/evtpipe.h"
#include "graphics/uilibglobals.h"
#include "input/irdevice.h"
#include "input/remoteinput/makeremoteinput.h"
#include "input/usersource.h"
#include "mfs/fsinit.h"
#include "runtime/zellog.h"
#include "runtime/defaultkeys.h"
#include "runtime/mempool.h"
#include "runtime/zelinit.h"
#include "runtime/zelthread.h"
#include "pvr/recorder/pvrglobals.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/tvlockslimits.h"
#include "ui/framework/userbroker.h"
#include "ui/framework/vismorahooks.h"
#include "ui/framework/vismorastart.h"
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

// SIGTERM, SIGINT or SIGHUP ends the program; the main process blocks them
// and only this wait takes them.
int WaitForStop(const sigset_t* stops) {
  int signal = 0;
  while (sigwait(stops, &signal) != 0) {
  }
  return signal;
}

IrDevice* pInputDeviceG = nullptr;

// The remote's device loop, on a thread of its own until Stop.
ZelStatus RemoteInputBody(int32_t) {
  ref<UiLibGlobals> globals = GetUiLibGlobals();
  ref<ZelCore> source = globals ? globals->GetInputSource() : nullptr;
  pInputDeviceG->Start(static_cast<UserSource*>(source.get()));
  return 0;
}

// The interface on the display with the remote's input; a box without a
// display runs its video side alone. *input gets the device's thread.
ref<ContextManager> StartInterface(ZelMempool* pool, EvtPipeControl* graph, int32_t debugLevel, ref<IrDevice>* remote,
                                   ref<ZelThread>* input) {
  int32_t count = 0;
  const ContextRow* rows = ContextRegistryRows(&count);
  ref<ContextManager> contexts;
  if (StartUserInterfaceSide(pool, graph, rows, count, debugLevel, &contexts) != kZelOk) return nullptr;
  *remote = MakeRemoteInput(pool, graph);
  if (!*remote) {
    ZelLog(0, 3, "Vismora", "No remote input device: the screens take no keys");
    return contexts;
  }
  pInputDeviceG = remote->get();
  *input = new (pool) ZelThread(&RemoteInputBody, "remote input");
  if ((*input)->Start(0) != kZelOk) *input = nullptr;
  return contexts;
}

}  // namespace

int VismoraMain(int argc, char** argv) {
  int32_t debugLevel = 0;
  if (!ParseVismoraArguments(argc, argv, &debugLevel)) return 0;
  KeluSetDefaultKey("vismora");
  static ZelInitInfo* const needs[] = {&mfsInitInfoG, &evtMasterPipeInfoG};
  static ZelInitInfo info("vismora", 2, needs);
  InitializeProgramOrDie(&argc, argv, 0x100000, &info);
  if (debugLevel == 0) ZelSetLogMin(6);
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
    DbCacheManager::Create(pool, kDbCacheChannelList, 0, 0, &cache);
    ref<EvtPipeControl> graph = new (pool) EvtPipeControl();
    // Whether guided setup is complete decides whether the tuners start.
    LoadSetupCompleteBits();
    TvVideoGuts::EnableBoxMedia(1);
    // The remote's input device comes with the user interface's event
    // source; until then the tuner manager blasts through no IR device.
    ref<TvVideoManager> video = StartVideoSide(pool, graph.get(), nullptr);
    // The parental locks: the broker in the recorder globals, asked by every
    // output before it shows a showing.
    PVRGlobals::Create();
    ref<UserBroker> users;
    ZelStatus usersStatus = CreateUserBroker(pool, &users);
    if (usersStatus != kZelOk) ZelLog(0, prierr, "Vismora", "User broker start: %s", ZelErrorName(usersStatus));
    video->SetParentalControlsCallbacks(ParentalOutputCheck, nullptr);
    // The video bus services; the recorder will own this once it is built.
    ref<VideoBusEventTarget> busEvents = new (pool) VideoBusEventTarget(graph.get());
    busEvents->Start();
    ref<VideoBusServices> bus = new (pool) VideoBusServices();
    bus->StartServices(pool, nullptr);
    ref<IrDevice> remote;
    ref<ZelThread> input;
    ref<ContextManager> contexts = StartInterface(pool, graph.get(), debugLevel, &remote, &input);
    VismoraIrDeviceCallbacks callbacks;
    if (contexts) SetAutoTestCallback(&callbacks);
    int signal = WaitForStop(&stopsG);
    printf("vismora: signal %d, stopping\n", signal);
    fflush(stdout);
    if (remote) remote->Stop();
    if (input) input->Join();
    input = nullptr;
    SetAutoTestCallback(nullptr);
    if (contexts) {
      contexts = nullptr;
      StopUserInterface(pool, graph.get());
    }
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) {
      globals->SetIrDevice(nullptr);
      globals->SetInputSource(nullptr);
    }
    remote = nullptr;
    bus->StopServices(pool);
    bus = nullptr;
    busEvents->Stop();
    busEvents = nullptr;
    video->SetParentalControlsCallbacks(nullptr, nullptr);
    video = nullptr;
    ShutdownVideoManager();
    PVRGlobals::SetUserBroker(nullptr);
    users = nullptr;
    PVRGlobals::Destroy();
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
