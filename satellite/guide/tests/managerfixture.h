#pragma once
// The guide manager's states on a mounted database: a manager without its
// reader and writer threads, its events caught by a recorder element, a
// runlet and a frame source over /dev/null, and the state under test.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "satellite/guide/apgframeiter.h"
#include "satellite/guide/apgmanager.h"
#include "satellite/guide/apgrunlet.h"
#include "satellite/guide/objboot.h"
#include "satellite/guide/objclasses.h"
#include "satellite/guide/tests/storefixture.h"

namespace apgtest {

// Every event the manager sends, in order.
class Recorder : public EvtPipeElem {
 public:
  Recorder(EvtPipeControl* control, std::vector<EvtEvent>* seen)
      : EvtPipeElem(control, "recorder"), pSeenM(seen) {
    SubscribeAll();
  }
  int32_t Classify(EvtEvent event) override {
    pSeenM->push_back(event);
    return CONSUMED;
  }

 private:
  std::vector<EvtEvent>* pSeenM;
};

class LocalManager : public ApgManager {
 public:
  using ApgManager::ApgManager;
  void StartReaderAndWriter() override {}
};

template <class State>
struct ManagerFixture : storetest::StoreDb {
  void SetUp() override {
    StoreDb::SetUp();
    ApgRegisterGuideObjectClasses();  // a source takes only types with a class
    control = new (pool) EvtPipeControl();
    recorder = new (pool) Recorder(control, &seen);
    manager = new (pool) LocalManager(control);
    control->Connect(manager, recorder);
    runlet = new (pool) ApgRunletQueue(pool);
    file = fopen("/dev/null", "r");
    iter = new (pool) ApgFileFrameIter(file);
    manager->SetReaderParts(runlet.get(), iter.get());
  }
  void TearDown() override {
    state = nullptr;
    manager = nullptr;
    control->Shutdown();
    recorder = nullptr;
    control = nullptr;
    iter = nullptr;
    runlet = nullptr;
    fclose(file);
    StoreDb::TearDown();
  }
  // The status events of a sub-code sent so far, and the last of them.
  int32_t Count(uint16_t subcode) {
    int32_t n = 0;
    for (const EvtEvent& e : seen) n += e.Type() == kApgStatusEventType && (e.Word(0) >> 16) == subcode;
    return n;
  }
  const EvtEvent& Last(uint16_t subcode) {
    static EvtEvent none;
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
      if (it->Type() == kApgStatusEventType && (it->Word(0) >> 16) == subcode) return *it;
    return none;
  }
  void AddNetwork(uint16_t id, uint8_t mode, uint8_t frequency, uint16_t cycle = 4) {
    ref<ApgNetworkInfo> n = new (pool) ApgNetworkInfo(id);
    n->nScidM = static_cast<uint16_t>(0x100 + id);
    n->nFirstFieldM = mode;
    n->nFrequencyM = frequency;
    n->nBootCycleTimeM = cycle;
    n->nStatusM = ApgNetworkInfo::kInterested;
    manager->Networks().StoreNetworkInfo(n.get());
  }
  int32_t Status(uint16_t id) { return manager->Networks().FindNetworkInfo(id)->nStatusM; }
  // The state made and entered; with no reader every flush fails at once.
  void Enter() {
    runlet->SetFlushWaitMs(1);
    state = new (pool) State(manager->StateMachine(), manager.get());
    state->Enter();
  }

  std::vector<EvtEvent> seen;
  ref<EvtPipeControl> control;
  ref<Recorder> recorder;
  ref<LocalManager> manager;
  ref<ApgRunletQueue> runlet;
  ref<ApgFileFrameIter> iter;
  ref<State> state;
  FILE* file = nullptr;
};

}  // namespace apgtest
