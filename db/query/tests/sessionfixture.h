#pragma once
// A bus handler that is never started: what a session sends stays in its
// queue, read back here as raw stream images with a decoder of our own
// (magic, type, checksum, then big-endian words).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "db/query/dbquerybustypes.h"
#include "events/tvbushandler.h"
#include "events/tvmarshalcallouts.h"
#include "runtime/mempool.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zelsema.h"

namespace sessiontest {

struct Sent {
  uint32_t type;
  std::vector<uint32_t> words;  // the words after the 12-byte header
  std::vector<uint8_t> bytes;   // the whole stream
};

struct QueuedHandler {
  explicit QueuedHandler(ZelMempool* pool) {
    callouts = TvNewMarshalCalloutsWithLookup(pool, &DbQueryTypeLookup, nullptr);
    handler = new (pool) TvBusHandlerZelImpl(callouts);
  }
  ~QueuedHandler() {
    handler = nullptr;
    TvReleaseMarshalCallouts(callouts);
  }
  // Takes every queued send out of the handler's queue.
  std::vector<Sent> Take() {
    std::vector<Sent> out;
    handler->GetLock()->Down();
    for (int32_t i = 0; i < handler->actionsM.Count(); i++) {
      auto* action = static_cast<TvBusHandlerQueuedAction*>(handler->actionsM.Get(i).get());
      const auto* b = static_cast<const uint8_t*>(action->pBytesM);
      Sent s;
      s.bytes.assign(b, b + action->nLengthM);
      EXPECT_GE(action->nLengthM, 12u);
      EXPECT_EQ(ZelGetBe32(b), 0x12340002u);
      s.type = ZelGetBe32(b + 4);
      for (uint32_t at = 12; at + 4 <= action->nLengthM; at += 4) s.words.push_back(ZelGetBe32(b + at));
      out.push_back(s);
    }
    handler->actionsM.Remove(0, handler->actionsM.Count());
    handler->GetLock()->Up();
    return out;
  }

  TvMarshalCallouts* callouts = nullptr;
  ref<TvBusHandlerZelImpl> handler;
};

}  // namespace sessiontest
