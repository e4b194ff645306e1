#pragma once
// A box with a digital tuner, a database, a main thread and a pipe graph,
// the simulated receiver with its card, and a Cam on top; an element behind
// the card manager records the events it is offered (in the shared pool, so
// the card manager's thread process writes where the test reads).
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "db/schema/tests/schemadb.h"
#include "events/evtpipe.h"
#include "runtime/hwcap.h"
#include "runtime/zelthread.h"
#include "satellite/card/cam.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/cammanager.h"
#include "satellite/card/cammsg.h"
#include "testing/cardpeer.h"
#include "testing/kelutest.h"

namespace cardtest {

using kelutest::Bytes;
using kelutest::CardMessage;

class Sink : public EvtPipeElem {
 public:
  static constexpr int32_t kRoom = 128;
  explicit Sink(EvtPipeControl* control) : EvtPipeElem(control, "Sink") { Subscribe(kEvtCamMessage); }
  int32_t Classify(EvtEvent event) override {
    if (nCountM < kRoom) aEventsM[nCountM] = event;
    nCountM = nCountM + 1;
    return CONSUMED;
  }
  volatile int32_t nCountM = 0;
  EvtEvent aEventsM[kRoom];
};

// Waits (polling) until done() holds.
inline bool WaitFor(const std::function<bool()>& done) { return kelutest::Eventually(done); }

struct CardBox : schematest::SchemaDb {
  // The main thread comes first, in a pool of its own, so the database
  // state and the cache's globals belong to its thread group.
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("cardmain", 1 << 20, nullptr, &mainPool), 0);
    main = ZelThread::CreateMainThread(mainPool, "cardtest");
    SchemaDb::SetUp();
    Capability(1);
    control = new (pool) EvtPipeControl();
    timeval quick = {0, 50000};
    CamManagerSetReadTimeout(quick);
  }
  void TearDown() override {
    if (cam) cam->Stop();
    cam = nullptr;
    sink = nullptr;
    control->Shutdown();
    control = nullptr;
    peer.reset();
    manager = nullptr;
    ZelThread::CurrentGroup()->SetCardGlobals(nullptr);
    SchemaDb::TearDown();
    // The database's teardown leaves globals from its pool in the group, so
    // the main thread and its pool stay until the process ends.
  }
  static void Capability(int digital) {
    kelutest::WriteFile(kelutest::Root() + "/dev/mswitch0",
                        "kind=2 digital=" + std::to_string(digital) + " analog=1\n");
    ZelHwCap::ResetProbeForTesting();
  }
  // The receiver, then the Cam, then the sink behind its manager.
  void Start(bool withReceiver = true) {
    if (withReceiver) peer = std::make_unique<kelutest::CardPeer>();
    cam = new (pool) Cam(control.get());
    sink = new (pool) Sink(control.get());
    if (cam->Manager()) control->Connect(cam->Manager(), sink.get());
  }
  // What the box wrote to the card with the command (12 bits), in order.
  std::vector<kelutest::CardPeer::HostRequest> Written(uint16_t command) {
    std::vector<kelutest::CardPeer::HostRequest> v;
    for (auto& r : peer->Recorded())
      if (r.request == kSatIoWrite && r.Command() == command) v.push_back(r);
    return v;
  }
  bool WaitWritten(uint16_t command, size_t n = 1) {
    return WaitFor([&] { return Written(command).size() >= n; });
  }
  // The message as the receive buffer holds it, straight to the parser.
  void Incoming(const Bytes& message) {
    Bytes buffer(kCamReceiveBufferBytes, 0);
    std::copy(message.begin(), message.end(), buffer.begin());
    cam->HandleIncomingMessage(buffer.data());
  }

  ZelMempool* mainPool = nullptr;
  ZelThread* main = nullptr;
  ref<EvtPipeControl> control;
  std::unique_ptr<kelutest::CardPeer> peer;
  ref<Cam> cam;
  ref<Sink> sink;
};

}  // namespace cardtest
