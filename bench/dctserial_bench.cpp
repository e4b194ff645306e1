// A three-digit channel change on the cable box, the serial peer's process
// at the far end of "/dev/ttyQSV", driven as the input device's loop drives
// it (a 25 ms wait, a tick of its time-out). Beside it its floor: the
// frames' bytes both ways at 9600 baud (10 bits a byte) and the two 250 ms
// gaps between digits.
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include <benchmark/benchmark.h>

#include "input/dctserial.h"
#include "platform/devshim.h"
#include "platform/serialpeer.h"
#include "testing/boxroot.h"

namespace {

class Link : public DctSerial {
 public:
  void Write(const uint8_t* bytes, int32_t length) override {
    DctSerial::Write(bytes, length);
    bytesM += length;
  }
  int64_t bytesM = 0;
};

double NowMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The device loop until `until` holds; the bytes read on the way.
template <typename Until>
int64_t Loop(int fd, Link* link, Until until) {
  int64_t read = 0;
  for (int pass = 0; pass < 4000 && !until(); pass++) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 25) == 1) {
      uint8_t b;
      if (::read(fd, &b, 1) == 1) {
        link->ReceiveByte(b);
        read++;
      }
      continue;
    }
    link->Tick(25);
  }
  return read;
}

void BM_CableBoxThreeDigitChange(benchmark::State& state) {
  kelutest::BoxRoot root("b_");
  KeluCableBoxKnobs knobs;
  knobs.firmware = "08.10";
  pid_t peer = KeluSerialPeerStartCableBox(knobs);
  int fd = KeluDevOpen(kDctDevice, O_RDWR);
  if (peer <= 0 || fd < 0) abort();
  Link link;
  link.SetDescriptor(fd);
  link.Reset();
  Loop(fd, &link, [&] { return link.LinkState() == kDctLinkStatus && link.ConfirmedChannel() == 7; });
  double changeMs = 0, floorMs = 0;
  int32_t target = 125;
  for (auto _ : state) {
    int64_t sentBefore = link.bytesM;
    double start = NowMs();
    link.Tune(target);
    link.Tick(0);
    int64_t read = Loop(fd, &link, [&] { return link.ConfirmedChannel() == target && link.TakeDone(); });
    changeMs += NowMs() - start;
    floorMs += (link.bytesM - sentBefore + read) * 10 * 1000.0 / 9600 + 2 * kDctDigitGapMs;
    target = target == 125 ? 7 : 125;  // "007" back: three digits too
  }
  double n = static_cast<double>(state.iterations());
  state.counters["change_ms"] = changeMs / n;
  state.counters["floor_ms"] = floorMs / n;
  state.counters["ratio"] = changeMs / floorMs;
  KeluDevClose(fd);
  KeluSerialPeerStop(peer);
}
BENCHMARK(BM_CableBoxThreeDigitChange)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
