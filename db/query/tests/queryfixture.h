#pragma once
// A pipe element that queues a query's events for the test's thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "db/query/dbquery.h"
#include "events/evtpipe.h"
#include "runtime/zeltime.h"

namespace querytest {

struct Seen {
  uint16_t subCode;
  int32_t index;
};

class Listener : public EvtPipeElem {
 public:
  explicit Listener(EvtPipeControl* control) : EvtPipeElem(control, "query") {}
  int32_t Classify(EvtEvent) override { return QEVENT; }
  int32_t Handle(EvtEvent event) override {
    if (event.Type() == kDbQueryEventType) seen.push_back({event.SubCode(), static_cast<int32_t>(event.Word(2))});
    task = event.Word(1);
    return CONSUMED;
  }
  // Handles events until the settled one; false when it never came.
  bool UntilSettled() {
    for (int32_t i = 0; i < 1000; i++) {
      ZelTime timeout(ZelTime::kNsPerSec);
      PollEvent(&timeout);
      if (!seen.empty() && seen.back().subCode == kDbQuerySettled) return true;
    }
    return false;
  }
  std::vector<Seen> seen;  // in the test's process only
  uint32_t task = 0;
};

}  // namespace querytest
