#pragma once
// What the output-side tests share: live caches on a mounted volume that
// end after a few records, a pipe element that takes the buffers at the
// end of the chain and keeps the events it is sent (also used as master),
// and a real switcher with a raw subscriber for what the master writes.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "events/evtconnection.h"
#include "events/evtswitcher.h"
#include "events/evtwire.h"
#include "media/tags/tvmomdatasegment.h"
#include "media/xfrm/tests/mediavolume.h"
#include "media/tags/tests/switcherlink.h"
#include "media/xfrm/zelclipcache.h"
#include "runtime/spinlock.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zelserversocket.h"

namespace outputtest {

using Image = std::array<uint8_t, 32>;

// Keeps up to kMax events in itself (it lives in the shared pool, so what
// a forked thread delivers is seen by the test), answers `answer`.
class Probe : public EvtPipeElem {
 public:
  static constexpr int32_t kMax = 64;
  Probe(EvtPipeControl* graph, const char* name) : EvtPipeElem(graph, name) { SubscribeAll(); }
  int32_t Classify(EvtEvent event) override {
    ZelSpinGuard guard(&nProbeLockM);
    if (nCountM < kMax) aEventsM[nCountM++] = event;
    return CONSUMED;
  }
  std::vector<EvtEvent> Events() {
    ZelSpinGuard guard(&nProbeLockM);
    return std::vector<EvtEvent>(aEventsM, aEventsM + nCountM);
  }
  // The word-0 values received, in order.
  std::vector<uint32_t> Kinds() {
    std::vector<uint32_t> out;
    for (const EvtEvent& e : Events()) out.push_back(e.Word(0));
    return out;
  }
  void Clear() {
    ZelSpinGuard guard(&nProbeLockM);
    nCountM = 0;
  }
  // The first byte of the next buffer's first segment, or -status; the
  // buffer goes back through `from`.
  static int32_t Take(ZelXfrm* from, const ZelTime* timeout = nullptr) {
    ref<ZelXfrmBuf> b;
    ZelStatus err = from->next(&b, timeout);
    if (err) return -err;
    if (!b) return -1;
    int32_t seed = static_cast<ZelXfrmBufPes*>(b.get())->Segment(0)->Data()[0];
    from->releaseEmptyBuf(b.get());
    return seed;
  }

  volatile int32_t nProbeLockM = 0;
  int32_t nCountM = 0;
  EvtEvent aEventsM[kMax];
};

// A data segment the producer adds after the picture: bytes given, or an
// inline one of one or two bytes.
struct DataSeg {
  std::vector<uint8_t> bytes;
};

class OutputVolume : public mediatest::MediaVolume {
 protected:
  void SetUp() override {
    MediaVolume::SetUp();
    StartCache(8);
  }
  void TearDown() override {
    caches.clear();
    MediaVolume::TearDown();
  }
  // A live cache of its own stream (several may live at once).
  ZelClipCache* Live(EvtPipeControl* graph) {
    ref<ZelClipCache> c(new (pool) ZelClipCache(graph, "live"));
    EXPECT_EQ(0, c->setup(NewStream(11), 0x20000, 10, 0, 7));
    caches.push_back(c);
    return c.get();
  }
  // One buffer filling a record: a 64-byte picture counting up from seed,
  // then the data segments.
  ZelStatus Produce(ZelClipCache* c, uint8_t seed, const std::vector<DataSeg>& data = {}) {
    ref<ZelXfrmBuf> out;
    ZelStatus err = c->allocEmptyBuf(&out, nullptr);
    if (err) return err;
    auto* b = static_cast<ZelXfrmBufPes*>(out.get());
    ZelPesSegment* s = b->Segment(0);
    s->Set(0xE0, kPesKindIPicture, 64);
    s->SetData(Data(64, seed));
    s->SetTime(0);
    for (size_t i = 0; i < data.size(); i++) {
      ZelPesSegment* d = b->Segment(static_cast<int32_t>(i + 1));
      memset(d->aBytesM, 0, sizeof d->aBytesM);
      int32_t n = static_cast<int32_t>(data[i].bytes.size());
      uint8_t* at = Data(static_cast<uint32_t>(n > 2 ? n : 4), 0);
      EXPECT_GE(PackBytes(d->aBytesM, kDataTagRecord, data[i].bytes.data(), n, at, n), 0);
    }
    b->cSegmentsM = static_cast<int32_t>(1 + data.size());
    b->nITimeIndexM = -1;
    b->nNetSizeM = mediatest::kRec - 4;  // the list is full with it
    return c->push(b);
  }
  // A live cache that ends after the records seeded first, first + 1, ...
  ZelClipCache* Ended(EvtPipeControl* graph, uint8_t first, int32_t records) {
    ZelClipCache* c = Live(graph);
    for (int32_t k = 0; k < records; k++) {
      // The end event makes the list that completes the record the last.
      if (k == records - 1) {
        EXPECT_EQ(CONSUMED, c->Classify(EvtEvent::Make(18)));
      }
      EXPECT_EQ(0, Produce(c, static_cast<uint8_t>(first + k)));
    }
    EXPECT_EQ(errXfrmEnd, Produce(c, 0));
    return c;
  }

  std::vector<ref<ZelClipCache>> caches;
};

using switchertest::SwitcherLink;

}  // namespace outputtest
