// A shim packet on the kernel's side: its segments must add up before the
// driver is called, and what goes back to the caller goes only into memory
// the packet carries as writable, however its read count reads.
#include "drivers/fpga/host/hostrequest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/devshim_wire.h"

namespace {

// A report of 100 bytes, as the module's /proc routine gives it.
int Report(char* buffer, char**, long offset, int length, int) {
  if (offset != 0) return 0;
  int n = length < 100 ? length : 100;
  memset(buffer, 'r', static_cast<size_t>(n));
  return n;
}

struct Segment {
  uint32_t length;
  bool writable;
};

// A read packet of `count` bytes at the caller's buffer, carrying `segments`
// (the first at the buffer), `declared` segments in its header.
std::vector<unsigned char> ReadPacket(uint32_t count, const std::vector<Segment>& segments, uint32_t declared) {
  constexpr uint64_t kBuffer = 0x7f0000001000ull;
  DevRequest r{kDevOpRead, count, kBuffer, declared, 0};
  std::vector<unsigned char> p(sizeof r);
  memcpy(p.data(), &r, sizeof r);
  uint64_t at = kBuffer;
  for (const Segment& s : segments) {
    DevSegment d{at, s.length, s.writable ? 1u : 0u};
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&d);
    p.insert(p.end(), b, b + sizeof d);
    at += s.length;
  }
  for (const Segment& s : segments) p.insert(p.end(), s.length, 0);
  return p;
}

TEST(HostRequest, ReportReadsStayInTheCarriedMemory) {
  static proc_dir_entry entry = {"fpga", 0100444, Report};
  ASSERT_EQ(0, proc_register_dynamic(&proc_root, &entry));
  struct Case {
    const char* what;
    uint32_t count;
    std::vector<Segment> segments;
    uint32_t declared;
    int32_t result;
    size_t carried;  // bytes back in the answer
  } cases[] = {
      {"whole report", 4096, {{4096, true}}, 1, 100, 4096},
      {"short read", 40, {{40, true}}, 1, 40, 40},
      {"count past the segment", 4096, {{1, true}}, 1, -EFAULT, 1},
      {"read-only buffer", 100, {{100, false}}, 1, -EFAULT, 0},
      {"no buffer", 100, {}, 0, -EFAULT, 0},
      {"nothing asked", 0, {}, 0, 0, 0},
      {"more segments than the table holds", 8, {{8, true}}, kDevMaxSegments + 1, -EINVAL, 0},
      {"segments past the packet", 8, {{8, true}}, 2, -EINVAL, 0},
  };
  for (const Case& c : cases) {
    file f{0, 0, nullptr};
    std::vector<unsigned char> packet = ReadPacket(c.count, c.segments, c.declared);
    std::vector<unsigned char> reply = HostServeRequest(&f, true, packet.data(), packet.size());
    ASSERT_GE(reply.size(), sizeof(DevAnswer)) << c.what;
    DevAnswer answer;
    memcpy(&answer, reply.data(), sizeof answer);
    EXPECT_EQ(c.result, answer.result) << c.what;
    EXPECT_EQ(c.carried, reply.size() - sizeof answer) << c.what;
    if (c.result > 0) {
      EXPECT_EQ(std::string(static_cast<size_t>(c.result), 'r'),
                std::string(reply.begin() + sizeof answer, reply.begin() + sizeof answer + c.result))
          << c.what;
    }
  }
  proc_unregister(&proc_root, "fpga");
}

}  // namespace
