// mcpclient_probe [test]: a daemon with one master control action, for the
// end-to-end test of mcp. Registers the client "Probe", registers one
// Countdown action of period 1 once registered, and when the action is
// triggered (queued from the listener, run in the main thread) prints
// "triggered", disconnects and exits 0. Prints "registered <id>" and
// "action <id>" on the way.
#include <cstdio>

#include "events/evtconnection.h"
#include "events/mcpclient.h"
#include "runtime/zelinit.h"
#include "runtime/zelthread.h"

namespace {

class ProbeAction : public McpAction {
 public:
  ProbeAction() : McpAction(0, "ProbeAction") {}
  int32_t Trigger(McpClient* client, int32_t inDeliveringThread) override {
    if (inDeliveringThread) return QEVENT;  // run it in the client's thread
    SetState(client, kMcpRunning);
    printf("triggered\n");
    SetState(client, kMcpEnabled);
    client->SetExit(1);
    return CONSUMED;
  }
  void RegisterComplete(McpClient* client) override {
    SetAttribute(kMcpAttrPolicy, kMcpCountdown, 0);
    SetAttribute(kMcpAttrPeriod, 1, 0);
    SendAllFields(client);
    SetState(client, kMcpEnabled);
  }
};

class ProbeClient : public McpClient {
 public:
  explicit ProbeClient(EvtPipeControl* control) : McpClient(control, "Probe") {}
  void Start(uint8_t clientId) override {
    printf("registered %d\n", clientId);
    ref<ProbeAction> action = new (Pool()) ProbeAction();
    printf("action %d\n", RegisterAction(action));
  }
};

ZelInitInfo* const kNeeds[] = {&evtMasterPipeInfoG};
ZelInitInfo probeInfoG("mcpclient_probe", 1, kNeeds);

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  InitializeProgramOrDie(&argc, argv, 0x200000, &probeInfoG);
  ref<ProbeClient> client = new (ZelThread::CurrentPool()) ProbeClient(EvtGetPipeGraph().get());
  client->Connect();
  client->SendRegisterClient();
  client->RunUntilDone();
  client->Disconnect();
  printf("disconnected %d\n", client->Actions()->Count());
  client = nullptr;
  CommonShutdown();
  return 0;
}
