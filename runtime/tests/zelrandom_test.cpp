/*
 * Pins down random reads and ranges with a box device file of known bytes, which makes results
 * exact, then checks only bounds and spread on the host's device, expected when no box file is
 * there.
 */
#include "runtime/zelrandom.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/kelupath.h"
#include "platform/random.h"
#include "testing/kelutest.h"

namespace {

void BoxDevice(const std::string& bytes) { kelutest::WriteFile(KeluPath("/dev/urandom"), bytes); }

TEST(ZelRandomTest, ReadRandomTakesTheBoxDevice) {
  BoxDevice("0123456789abcdef");
  EXPECT_EQ(KeluRandomDevicePath(), KeluPath("/dev/urandom"));
  char buf[16];
  ZelReadRandom(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, sizeof buf), "0123456789abcdef");
}

// A device that runs dry must neither hang nor leave the rest unfilled.
TEST(ZelRandomTest, ReadRandomPastTheEndOfTheDeviceStillFills) {
  BoxDevice("xy");
  std::string buf(4096, '\0');
  ZelReadRandom(buf.data(), buf.size());
  EXPECT_EQ(buf.substr(0, 2), "xy");
  // One non-zero byte among the 4094 after "xy" is enough to show the tail was filled.
  EXPECT_NE(buf.find_first_not_of('\0', 2), std::string::npos);
}

TEST(ZelRandomTest, RandomRangeFromFixedBytes) {
  // 0xffffffff with the sign bit cleared is 2147483647.
  struct Case {
    // The high bound is exclusive: 3 to 7 gives 3 + 3 = 6, -10 to 10 gives -10 + 7 = -3. An
    // inverted range answers 99.
    int32_t low, high, result;
  } cases[] = {{5, 5, 5}, {3, 7, 3 + 2147483647 % 4}, {7, 3, 99}, {-10, 10, -10 + 2147483647 % 20}};
  BoxDevice("\xff\xff\xff\xff");
  for (const Case& c : cases) EXPECT_EQ(ZelRandomRange(c.low, c.high), c.result) << c.low << " " << c.high;
  // A device with nothing to read answers 99.
  BoxDevice("");
  EXPECT_EQ(ZelRandomRange(3, 7), 99);
}

TEST(ZelRandomTest, RandomRangeFromTheHostDeviceStaysInRange) {
  EXPECT_EQ(KeluRandomDevicePath(), "/dev/urandom");
  std::set<int32_t> seen;
  for (int i = 0; i < 400; ++i) {
    int32_t v = ZelRandomRange(3, 7);
    ASSERT_GE(v, 3);
    ASSERT_LE(v, 6);
    seen.insert(v);
  }
  // An even generator misses one of the four values in 400 draws with a chance of about 4e-50.
  EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
