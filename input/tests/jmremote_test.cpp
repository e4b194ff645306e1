// The packet remote: its three tables and the other packet types, framing,
// the exit code dropped by the loop, and the LEDs' bytes, over a pty.
#include "input/jmremote.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "input/tests/inputtest.h"
#include "platform/kelupath.h"

namespace {

using inputtest::Fixture;
using inputtest::RecordingSource;

class JMRemoteTest : public Fixture {
 protected:
  // Feeds one decoder byte by byte, since a packet's state lives in the remote between calls. The
  // address starts at -1 to prove that a reported key also sets it to 0.
  static std::vector<TvKeyCode> Feed(JMRemote* r, const std::vector<uint8_t>& bytes) {
    std::vector<TvKeyCode> keys;
    for (uint8_t b : bytes) {
      TvKeyCode key = TVKEY_NONE;
      int32_t address = -1;
      if (r->DecodeByte(b, &key, &address)) {
        EXPECT_EQ(0, address);
        keys.push_back(key);
      }
    }
    return keys;
  }
  // The NEC packet's data bytes for a code, 7 bits each.
  static std::vector<uint8_t> Nec(uint32_t code) {
    return {0xB3,
            static_cast<uint8_t>(code & 0x7F),
            static_cast<uint8_t>(code >> 7 & 0x7F),
            static_cast<uint8_t>(code >> 14 & 0x7F),
            static_cast<uint8_t>(code >> 21 & 0x7F),
            static_cast<uint8_t>(code >> 28 & 0x0F)};
  }
};

TEST_F(JMRemoteTest, PacketsGiveTheirTablesKeys) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<TvKeyCode> keys;
    const char* printed;
  };
  // The printed codes show how the bytes are joined. Sony12 takes six bits of each: 0x0E << 6 |
  // 0x01 = 0x381, which is why 0x5A, 0x4E reads as 0x1A, 0x0E. Sony15 takes seven: 0x37 << 7 |
  // 0x15 = 0x1B95. A code without a meaning still yields a key, kTvKeyUnshift, while the other
  // packet types yield none.
  const Case cases[] = {
      {"sony12 play", {0xB1, 0x1A, 0x0E, 0, 0, 0}, {TVKEY_PLAY}, ""},
      {"sony12 exit", {0xB1, 0x1D, 0x0E, 0, 0, 0}, {kTvKeyExit}, ""},
      {"sony12 high bits ignored", {0xB1, 0x5A, 0x4E, 0, 0, 0}, {TVKEY_PLAY}, ""},
      {"sony12 meaningless", {0xB1, 0x01, 0x0E, 0, 0, 0}, {kTvKeyUnshift}, "CodeFromSony12(381) is meaningless\n"},
      {"sony15 kelu", {0xB2, 0x15, 0x37, 0x01, 0, 0}, {TVKEY_KELU}, ""},
      {"sony15 digit 1", {0xB2, 0x00, 0x37, 0x01, 0, 0}, {TVKEY_NUM1}, ""},
      {"sony15 digit 9", {0xB2, 0x08, 0x37, 0x01, 0, 0}, {TVKEY_NUM9}, ""},
      {"sony15 digit 0", {0xB2, 0x09, 0x37, 0x01, 0, 0}, {TVKEY_NUM0}, ""},
      {"sony15 meaningless", {0xB2, 0x15, 0x37, 0x00, 0, 0}, {kTvKeyUnshift}, "CodeFromSony15(1b95) is meaningless\n"},
      {"nec select", Nec(0x1BE419E6), {TVKEY_SELECT}, ""},
      {"nec thumbs up", Nec(0x00FF04FB), {TVKEY_THUMBSUP}, ""},
      {"nec digit 1", Nec(0x10EF19E6), {TVKEY_NUM1}, ""},
      {"nec digit 9", Nec(0x18E719E6), {TVKEY_NUM9}, ""},
      {"nec digit 0", Nec(0x1AE519E6), {TVKEY_NUM0}, ""},
      {"nec meaningless", Nec(0x10EE19E6), {kTvKeyUnshift}, "CodeFromNec(10ee19e6) is meaningless\n"},
      {"version", {0xB0, '1', '2', '3', '4', '5'}, {}, "IRPACK_VERSION\n"},
      {"repeat", {0xB4, 0, 0, 0, 0, 0}, {}, ""},
      {"led read", {0xB5, 0x07, 0, 0, 0, 0}, {}, "IRPACK_LEDREAD 7\n"},
      {"unknown", {0xBF, 0x01, 0x02, 0x03, 0x04, 0x05}, {}, "Unknown packet: bf 01 02 03 04 05\n"},
      {"bytes before a start", {0x11, 0x22, 0xB1, 0x1A, 0x0E, 0, 0, 0}, {TVKEY_PLAY}, ""},
      {"restart mid-packet", {0xB2, 0x15, 0xB1, 0x1A, 0x0E, 0, 0, 0}, {TVKEY_PLAY}, ""},
  };
  for (const Case& c : cases) {
    // A new remote for each case, so that no half-read packet carries over.
    ref<JMRemote> r = new (pool) JMRemote();
    testing::internal::CaptureStdout();
    std::vector<TvKeyCode> keys = Feed(r.get(), c.bytes);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.keys, keys) << c.what;
    EXPECT_EQ(c.printed, out) << c.what;
  }
}

TEST_F(JMRemoteTest, TheLoopDropsTheExitCodeAndLightsTheKeyLed) {
  ref<JMRemote> r = new (pool) JMRemote();
  ASSERT_EQ(1, r->Initialize());
  ref<RecordingSource> source = new (pool) RecordingSource();
  std::thread loop([&] { r->Start(source.get()); });
  // The exit packet goes first: were it not dropped, its LED bytes and calls would come ahead of
  // TVKEY_PLAY's.
  WriteMicro({0xB1, 0x1D, 0x0E, 0, 0, 0, 0xB1, 0x1A, 0x0E, 0, 0, 0});
  EXPECT_EQ((std::vector<uint8_t>{0x51, 0x61}), ReadMicro(2));  // LED 1 on with the key, off on release
  // Both LED bytes have been read, so the key's release has begun before the loop is told to stop;
  // after the join the call list is final.
  r->Stop();
  loop.join();
  EXPECT_EQ((std::vector<std::string>{"down 28 1 0", "up 28 1 0"}), source->Calls());
}

TEST_F(JMRemoteTest, WithoutItsLineTheDeviceSaysSoAndStaysSilent) {
  // Takes away the path the device opens, so that Initialize fails and the descriptor stays at -1.
  unlink(KeluPath("/dev/ttyS0").c_str());
  ref<JMRemote> r = new (pool) JMRemote();
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, r->Initialize());
  fflush(stdout);
  EXPECT_EQ("Could not open /dev/ttyS0\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(-1, r->Descriptor());
  r->SetLed(1);  // nothing to write to
}

}  // namespace
