// tvremote [-r]: the remote-control bus component in a process of its own.
// Key events from the event switcher (or, with -r, from the front-panel
// micro this program opens itself) go to the bus clients that grabbed them.
#include <cstdio>
#include <cstring>

#include "events/evtconnection.h"
#include "input/remoteselect.h"
#include "input/tvremotecomponent.h"
#include "input/tvremotelistener.h"
#include "input/usersource.h"
#include "runtime/zelinit.h"
#include "runtime/zelthread.h"

namespace {

ZelInitInfo* const kNeeds[] = {&evtMasterPipeInfoG};
ZelInitInfo tvremoteInfoG("tvremote", 1, kNeeds);

int Usage(const char* program) {
  printf("Usage: %s [-r]\n", program);
  printf("\t-r: Create the hardware remote\n");
  return 1;
}

// The device's loop in this thread, the listener on its own.
ZelStatus RunWithDevice(ZelMempool* pool, EvtMasterPipeElem* master, TvRemoteComponent* component) {
  ref<EvtPipeControl> graph(new (pool) EvtPipeControl());
  ref<TvRemoteListener> listener(new (pool) TvRemoteListener(graph.get(), component));
  ref<IrDevice> device = CreateRemoteDevice(pool, 1, 1, 1, 1, 0, 0, 0, 0);
  if (!device) return 0xFFFF;
  ref<UserEventSource> source(new (pool) UserEventSource(graph.get()));
  device->SetRepeatTimer(&source->Timer());
  // The source broadcasts on this graph, so the listener's edge to the
  // master must be on it too.
  graph->Connect(master, listener.get());
  ZelStatus status = listener->StartThread();
  if (status == kZelOk) device->Start(source.get());
  listener->Stop();
  graph->DisconnectAll(listener.get());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  bool hardware = false;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-r") != 0) return Usage(argv[0]);
    hardware = true;
  }
  InitializeProgramOrDie(&argc, argv, 0x400000, &tvremoteInfoG);
  ZelMempool* pool = ZelThread::CurrentPool();
  ref<EvtMasterPipeElem> master = EvtGetMasterPipeElem();
  ref<TvRemoteComponent> component(new (pool) TvRemoteComponent());
  master->Subscribe(kEvtKey);
  ZelStatus err;
  if (hardware) {
    err = RunWithDevice(pool, master.get(), component.get());
  } else {
    ref<EvtPipeControl> graph = EvtGetPipeGraph();
    ref<TvRemoteListener> listener(new (pool) TvRemoteListener(graph.get(), component.get()));
    graph->Connect(master.get(), listener.get());
    err = listener->Loop();
    graph->DisconnectAll(listener.get());
  }
  printf("err = %#x\n", static_cast<unsigned>(err));
  fflush(stdout);
  component = nullptr;
  master = nullptr;
  CommonShutdown();
  return 0;
}
