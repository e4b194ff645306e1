// Rings through the shim: tails and wrap counts in the mapped tails block,
// refused rings, the shared event ring's start count.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "fpgahost_fixture.h"
#include "platform/captureboard.h"
#include "platform/devshim.h"
#include "testing/devnode.h"

namespace {

using fpgatest::Be;
using fpgatest::FpgaHost;

constexpr uint32_t S = kCaptureBoardMemPhysical;

using Node = kelutest::DevNode;

// Board memory as the capture source sees it, through "/dev/mem".
class Memory {
 public:
  Memory() : fd_(KeluDevOpen("/dev/mem", O_RDWR)) {
    base_ = static_cast<unsigned char*>(KeluDevMmap(fd_, kCaptureBoardMemBytes, S));
  }
  ~Memory() {
    if (base_) munmap(base_, kCaptureBoardMemBytes);
    if (fd_ >= 0) KeluDevClose(fd_);
  }
  bool Mapped() const { return base_ != nullptr; }
  // No range check: the address must lie within the mapped board memory, which starts at S.
  unsigned char* At(uint32_t physical) const { return base_ + (physical - S); }
  uint32_t Word(uint32_t physical, int index) const {
    return Be(reinterpret_cast<const uint32_t*>(At(physical))[index]);
  }

 private:
  int fd_;
  unsigned char* base_ = nullptr;
};

// The board's answer to a "dma" command that was accepted: the physical address where the next
// byte will go, not where this transfer began.
std::string At(uint32_t address) {
  char text[32];
  snprintf(text, sizeof text, "ok 0x%x", address);
  return text;
}

std::string Stopped(int channel) { return "error channel " + std::to_string(channel) + " not running"; }

// Follows one video and one event ring from start to stop. In the tails block, words 1 and 2 hold
// the event and video tails as physical addresses, and words 5 and 6 their wrap counts.
TEST(FpgaRing, TailsAndWrapsReadThroughTheShim) {
  FpgaHost host(1);
  ASSERT_TRUE(host.Running()) << host.Log();
  Node video("/dev/mswitch0v"), event("/dev/mswitch0e");
  ASSERT_GE(video.fd, 0);
  ASSERT_GE(event.fd, 0);
  const uint32_t base = static_cast<uint32_t>(video(0x10000005));
  // Leaves room for the tails block, which is placed at base further down; a ring overlapping it
  // would be refused at start.
  const uint32_t ring = base + 64;
  ASSERT_EQ(0, video(0x1, ring));
  ASSERT_EQ(0, video(0x2, 4096));
  ASSERT_EQ(0, event(0x1, S));
  ASSERT_EQ(0, event(0x2, 16));  // records
  ASSERT_EQ(0, video(0x200, base));
  Memory memory;
  ASSERT_TRUE(memory.Mapped());
  EXPECT_EQ(0u, memory.Word(base, 0));
  EXPECT_EQ(S, memory.Word(base, 1));
  EXPECT_EQ(ring, memory.Word(base, 2));
  for (int w = 5; w <= 8; ++w) EXPECT_EQ(0u, memory.Word(base, w)) << w;

  ASSERT_EQ(0, video(0x4));
  ASSERT_EQ(0, event(0x4, 0x6BE));
  // 5000 bytes into a 4096-byte ring: one wrap, the tail 904 bytes in.
  EXPECT_EQ(At(ring + 904), host.Board("dma 1 5000"));
  EXPECT_EQ(1u, memory.Word(base, 6));
  EXPECT_EQ(ring, memory.Word(base, 2));  // until the next lock check
  // Each byte carries the low 8 bits of its offset in the stream. Offset 4999 lands at 903 on the
  // second lap as 0x87, while 904 still holds 0x88 from the first lap.
  EXPECT_EQ((4096 + 903) & 0xFF, memory.At(ring)[903]);
  EXPECT_EQ(904 & 0xFF, memory.At(ring)[904]);
  EXPECT_EQ(At(S + 44), host.Board("dma 4 300"));
  // The 16 records of 8 bytes make a 128-byte ring, so 300 bytes are two full laps and 44 bytes
  // more.
  EXPECT_EQ(2u, memory.Word(base, 5));
  EXPECT_EQ(0u, memory.Word(base, 7));

  // With a picture on the input, so that no lock-loss timer holds the
  // event tail back.
  static uint32_t lock[3], baseband[8] = {Be(1), Be(0xFFFFFFFFu)};
  ASSERT_EQ("ok", host.Board("tuner baseband 1"));
  ASSERT_EQ(0, video(0x2000, reinterpret_cast<uintptr_t>(baseband)));
  ASSERT_EQ(0, video(0x10000, reinterpret_cast<uintptr_t>(lock)));
  // The lock check has now brought both tails up to date. The wrap counts needed no such call:
  // they were already right after each transfer.
  EXPECT_EQ(ring + 904, memory.Word(base, 2));
  EXPECT_EQ(S + 44, memory.Word(base, 1));

  // A second wrap; then a stop ends the ring.
  EXPECT_EQ(At(ring + 904), host.Board("dma 1 4096"));
  // 4096 bytes are exactly one lap, so the tail is back at 904 and only the count tells that data
  // arrived.
  EXPECT_EQ(2u, memory.Word(base, 6));
  ASSERT_EQ(0, video(0x8));
  EXPECT_EQ(Stopped(1), host.Board("dma 1 4"));
  ASSERT_EQ(0, event(0x8));
  EXPECT_EQ(Stopped(4), host.Board("dma 4 8"));
}

// Tries rings at the edges of their areas. Setting an address or length answers 0 even for a bad
// ring; the refusal comes at start, and a board transfer then proves that no DMA was started.
TEST(FpgaRing, RingsLeavingTheirAreaAreRefusedAndNeverStarted) {
  FpgaHost host(1);
  ASSERT_TRUE(host.Running()) << host.Log();
  Node video("/dev/mswitch0v"), audio("/dev/mswitch0a"), vbi("/dev/mswitch0i");
  const uint32_t base = static_cast<uint32_t>(video(0x10000005));
  const uint32_t size = static_cast<uint32_t>(video(0x10000006));
  struct Case {
    const char* what;
    const Node* node;
    int channel;
    uint32_t address, length;
    int64_t start;
  } cases[] = {
      {"video past the area's end", &video, 1, base + size - 4092, 4096, -EINVAL},
      {"audio at the area's end", &audio, 2, base + size, 4, -EINVAL},
      {"video at the area's end", &video, 1, base + size - 4096, 4096, 0},
      {"audio filling the area", &audio, 2, base, size, 0},
      {"VBI without a length", &vbi, 3, base, 0, 0},
  };
  // The first case ends 4 bytes past the area (size - 4092 + 4096) and is refused; moved down to
  // size - 4096 it ends exactly at the limit and starts.
  for (const Case& c : cases) {
    ASSERT_EQ(0, (*c.node)(0x1, c.address)) << c.what;
    ASSERT_EQ(0, (*c.node)(0x2, c.length)) << c.what;
    EXPECT_EQ(c.start, (*c.node)(0x4)) << c.what;
    // A start without a length succeeds but sets no DMA going, so the VBI case expects 0 from the
    // driver and still a stopped channel from the board.
    EXPECT_EQ(c.start == 0 && c.length ? At(c.address + 4) : Stopped(c.channel),
              host.Board("dma " + std::to_string(c.channel) + " 4"))
        << c.what;
    (*c.node)(0x8);
  }

  // With a tails block, an input's rings start past it.
  ASSERT_EQ(0, video(0x200, base + 0x100));
  // The block at base + 0x100 takes 48 bytes: a ring 44 bytes in is refused, one 48 bytes in
  // starts. A ring at base is refused too, although its 64 bytes end below the block.
  struct TailsCase {
    uint32_t address;
    int64_t start;
  } tails[] = {{base + 0x100, -EINVAL}, {base + 0x100 + 44, -EINVAL}, {base, -EINVAL}, {base + 0x100 + 48, 0}};
  for (const TailsCase& t : tails) {
    ASSERT_EQ(0, video(0x1, t.address));
    ASSERT_EQ(0, video(0x2, 64));
    EXPECT_EQ(t.start, video(0x4)) << std::hex << t.address;
    video(0x8);
  }

  // The event ring stays in its 0x4000 bytes.
  {
    // The inner scope closes this node before the next one opens, which is what lets the address
    // be set anew below.
    Node event("/dev/mswitch0e");
    ASSERT_EQ(0, event(0x1, S + 0x3000));
    // 2048 records are 0x4000 bytes, so from S + 0x3000 the ring would run to S + 0x7000.
    ASSERT_EQ(0, event(0x2, 2048));
    EXPECT_EQ(-EINVAL, event(0x4));
    EXPECT_EQ(Stopped(4), host.Board("dma 4 8"));
  }
  // The last close cleared the set-once address and length.
  Node event("/dev/mswitch0e");
  ASSERT_EQ(0, event(0x1, S));
  // The same 2048 records fill the 0x4000 bytes exactly when the ring begins at S.
  ASSERT_EQ(0, event(0x2, 2048));
  EXPECT_EQ(0, event(0x4));
  EXPECT_EQ(At(S + 8), host.Board("dma 4 8"));
}

// Two event nodes start the same ring. Only the first sets address and length, the second start
// joins the running ring, and DMA ends with the second stop, not the first.
TEST(FpgaRing, TheSharedEventRingRunsWhileAnInputRunsIt) {
  FpgaHost host(4);
  ASSERT_TRUE(host.Running()) << host.Log();
  Node first("/dev/mswitch0e"), second("/dev/mswitch2e"), video1("/dev/mswitch2v"), video2("/dev/mswitch4v");
  ASSERT_GE(second.fd, 0);
  const uint32_t base1 = static_cast<uint32_t>(video1(0x10000005));
  const uint32_t base2 = static_cast<uint32_t>(video2(0x10000005));
  ASSERT_EQ(0, first(0x1, S));
  ASSERT_EQ(0, first(0x2, 4));  // 32 bytes
  ASSERT_EQ(0, video1(0x200, base1));
  ASSERT_EQ(0, video2(0x200, base2));
  Memory memory;
  ASSERT_TRUE(memory.Mapped());

  ASSERT_EQ(0, first(0x4));
  EXPECT_EQ(At(S + 16), host.Board("dma 4 16"));
  ASSERT_EQ(0, second(0x4));  // no second DMA start: the position stays
  // A transfer of 0 bytes moves nothing and just reports the position; a restarted ring would
  // answer S here.
  EXPECT_EQ(At(S + 16), host.Board("dma 4 0"));
  // A wrap counts in both inputs' blocks.
  EXPECT_EQ(At(S + 8), host.Board("dma 4 24"));
  // 16 bytes were in the 32-byte ring already, so 24 more make 40: one wrap and 8 bytes in.
  EXPECT_EQ(1u, memory.Word(base1, 5));
  EXPECT_EQ(1u, memory.Word(base2, 5));
  ASSERT_EQ(0, first(0x8));
  // One start is still outstanding after the first node's stop, so the ring goes on from 8 to 16.
  EXPECT_EQ(At(S + 16), host.Board("dma 4 8"));
  ASSERT_EQ(0, second(0x8));
  EXPECT_EQ(Stopped(4), host.Board("dma 4 8"));
}

}  // namespace
