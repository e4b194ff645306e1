// evtclient_probe [test]: an event client for the connection tests. Starts
// through the module records ("EvtMasterPipe", or every registered record
// with "test"), then runs an element "probe" joined both ways to the master:
//   type 50 from the switcher: sent back as type 51 with the same payload;
//   type 52: shuts down (CommonShutdown) and exits 0.
// A thread "idle" waits beside them until shutdown, so a listener that
// killed less than its whole process group would leave it behind.
// Prints "ready <group id>" once started.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "events/evtconnection.h"
#include "runtime/zelinit.h"
#include "runtime/zelsema.h"
#include "runtime/zelthread.h"

namespace {

class ProbeElem : public EvtPipeElem {
 public:
  explicit ProbeElem(EvtPipeControl* control) : EvtPipeElem(control, "probe") {}
  int32_t Classify(EvtEvent event) override {
    if (event.Type() == 52) return QEVENT;
    if (event.Type() != 50) return NOINTEREST;
    EvtEvent reply = event;
    reply.SetType(51);
    Control()->SendTo(EvtGetMasterPipeElem().get(), reply);
    return CONSUMED;
  }
  int32_t Handle(EvtEvent event) override { return event.Type() == 52 ? DONE : CONSUMED; }
};

ZelStatus Idle(int32_t) {
  ZelThread::Current()->WakeSema()->Down();
  return 0;
}

ZelInitInfo* const kNeeds[] = {&evtMasterPipeInfoG};
ZelInitInfo probeInfoG("evtclient_probe", 1, kNeeds);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "test") == 0)
    InitializeTestOrDie(&argc, argv);
  else
    InitializeProgramOrDie(&argc, argv, 0x200000, &probeInfoG);

  ref<EvtPipeControl> graph = EvtGetPipeGraph();
  ref<EvtMasterPipeElem> master = EvtGetMasterPipeElem();
  ref<ProbeElem> probe = new (ZelThread::CurrentPool()) ProbeElem(graph.get());
  graph->Connect(master.get(), probe.get());
  graph->Connect(probe.get(), master.get());
  for (int32_t type : {50, 51, 52}) master->Subscribe(type);
  for (int32_t type : {50, 52}) probe->Subscribe(type);
  ref<ZelThread> idle = new (ZelThread::CurrentPool()) ZelThread(Idle, "idle");
  if (idle->Start(0) != 0) return 3;
  printf("ready %d\n", ZelThread::CurrentGroupId());
  fflush(stdout);

  probe->RunUntilDone();
  idle->WakeSema()->Up();
  idle->Join();
  idle = nullptr;
  graph->DisconnectAll(probe.get());
  probe = nullptr;
  master = nullptr;
  graph = nullptr;
  CommonShutdown();
  return 0;
}
