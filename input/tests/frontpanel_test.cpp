// The remote against the simulated front panel: the handshake, held keys,
// LEDs, blasts through the device loop with the micro's knobs, its reset.
#include "platform/frontpanel.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "input/tests/inputtest.h"
#include "platform/captureboard.h"
#include "platform/kelupath.h"

namespace {

using inputtest::RecordingSource;

// Each test runs the remote's device loop on its own thread against a simulated micro, so results
// arrive asynchronously. Checks on the micro's state therefore poll through StatusHas rather than
// read once.
class FrontPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEL_RTPRI", "none", 1);
    setenv("KELU_MICRO_REPLY_MS", "60000", 1);
    unsetenv("REMOTE_DEVICE");
    // Process-wide hook: the remote's sleeps return at once until TearDown puts nullptr back.
    InputSetSleepForTesting([](int64_t) {});
    ASSERT_EQ(0, ZelMempool::CreatePrivate("frontpanel", 8 << 20, nullptr, &pool));
    main = ZelThread::CreateMainThread(pool, "frontpanel_test");
    // The micro has to be running before Initialize, which prints the version given here; the
    // check below proves that the handshake reached this process.
    micro = KeluFrontPanelStart(kFrontPanelDevice, "4.5.6");
    ASSERT_GT(micro, 0);
    remote = new (pool) KeluRemote(1, 1, 1, 1, 0, 0);
    testing::internal::CaptureStdout();
    remote->Initialize();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(kelutest::HasLine(out, "Microcode version 4.5.6")) << out;
    source = new (pool) RecordingSource();
    // Start occupies this thread until TearDown calls Stop, so the source must exist before the
    // thread begins.
    loop = std::thread([this] { remote->Start(source.get()); });
  }
  void TearDown() override {
    // Stop lets Start return, and the join must come before the references are dropped because the
    // loop still uses both objects. Both live in the pool, so they go before the pool is
    // destroyed.
    remote->Stop();
    loop.join();
    remote = nullptr;
    source = nullptr;
    KeluFrontPanelStop(micro);
    InputSetSleepForTesting(nullptr);
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
  }
  std::string Status() { return KeluFrontPanelControl("status"); }
  // Matches a substring, so a part such as "blasts=2" would also be found in "blasts=20".
  bool StatusHas(const std::string& part) {
    return kelutest::Eventually([&] { return Status().find(part) != std::string::npos; });
  }
  static std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[3];
    // The comma operator keeps both the formatting and the append inside the loop; b holds two
    // digits and the terminator. {0x0A, 0xFF} gives "0aff".
    for (uint8_t v : bytes) snprintf(b, sizeof b, "%02x", v), s += b;
    return s;
  }
  // A blast of the newer micro's format: durations as bytes or 0x01 + 16 bits.
  static std::vector<uint8_t> Blast(const std::vector<unsigned>& durations, std::string* text) {
    // The last two header bytes are placeholders for the length, known only once the durations are
    // encoded.
    std::vector<uint8_t> b = {'G', 32, 0, 0};
    for (unsigned d : durations) {
      // 1 is the escape byte, so a duration of 1 needs the long form too. 300 (0x012C) becomes 01
      // 2C 01, low byte first.
      if (d < 256 && d != 1) {
        b.push_back(static_cast<uint8_t>(d));
      } else {
        b.insert(b.end(), {1, static_cast<uint8_t>(d), static_cast<uint8_t>(d >> 8)});
      }
      *text += (text->empty() ? "" : ",") + std::to_string(d);
    }
    // The length leaves out the four header bytes. 834 bytes of durations (0x0342) are stored as
    // 42 03.
    b[2] = static_cast<uint8_t>((b.size() - 4) & 0xFF);
    b[3] = static_cast<uint8_t>((b.size() - 4) >> 8);
    return b;
  }

  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  pid_t micro = -1;
  ref<KeluRemote> remote;
  ref<RecordingSource> source;
  std::thread loop;
};

TEST_F(FrontPanelTest, HeldKeyIsOnePressAndEndsInARelease) {
  ASSERT_EQ("ok", KeluFrontPanelControl("send " + Hex(inputtest::NecPacket(0x853014E0, 0)) + " 600"));
  EXPECT_TRUE(kelutest::Eventually([&] {
    auto c = source->Calls();
    return c.size() >= 2 && c.back() == "up 0 1 0";
  }));
  auto calls = source->Calls();
  EXPECT_EQ("down 0 1 0", calls.front());
  // Also rejects a "repeat" line, so holding the key must not reach the source as repeats.
  for (const std::string& c : calls) EXPECT_TRUE(c == "down 0 1 0" || c == "up 0 1 0") << c;
  // LED 1 lit while held, dark after; LED 0 as the reset left it.
  EXPECT_TRUE(StatusHas("leds=01"));
}

TEST_F(FrontPanelTest, LedsReachTheMicro) {
  remote->SetLed(2);
  remote->SetLed(3);
  // One bit per LED: LED 0 from the reset plus 2 and 3 give 1 + 4 + 8 = 0x0d; clearing 3 leaves
  // 0x05.
  EXPECT_TRUE(StatusHas("leds=0d"));
  remote->ClearLed(3);
  EXPECT_TRUE(StatusHas("leds=05"));
}

TEST_F(FrontPanelTest, BlastsCompleteThroughUnderflowErrorAndLostAcks) {
  std::string text;
  std::vector<unsigned> durations;
  // Mixes both encodings: 167 long durations at three bytes and 333 short ones at one byte make
  // 834 bytes, 838 with the header.
  for (int i = 0; i < 500; i++) durations.push_back(i % 3 == 0 ? 300 + i : 20 + i % 200);
  std::vector<uint8_t> blast = Blast(durations, &text);
  ASSERT_LE(blast.size(), 2048u);
  // The knobs are set before anything is queued, since the loop is already running and may send a
  // blast at once.
  ASSERT_EQ("ok", KeluFrontPanelControl("knob underflow 1"));
  ASSERT_EQ("ok", KeluFrontPanelControl("knob error 13"));
  ASSERT_EQ("ok", KeluFrontPanelControl("knob lostacks 3"));
  testing::internal::CaptureStdout();
  // The last two arguments come back as "done 77 4", tag first. The second blast passes zeros and
  // must post nothing, which the exact comparison of the calls checks.
  remote->QueueBlast(blast.data(), static_cast<int32_t>(blast.size()), 0, 1, 1, 4, 77);
  remote->QueueBlast(blast.data(), static_cast<int32_t>(blast.size()), 0, 0, 0, 0, 0);
  EXPECT_TRUE(StatusHas("blasts=2"));
  // The micro can count a blast before the remote has finished with it; waiting for the empty
  // queue lets the output and the counters settle before they are read.
  EXPECT_TRUE(kelutest::Eventually([&] { return remote->QueuedBlasts() == 0; }));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Underflow from micro")) << out;
  EXPECT_TRUE(kelutest::HasLine(out, "Error code 13 during blast")) << out;
  EXPECT_EQ("ok carrier=32 durations=" + text, KeluFrontPanelControl("blast 0"));
  EXPECT_EQ("ok carrier=32 durations=" + text, KeluFrontPanelControl("blast 1"));
  EXPECT_EQ((std::vector<std::string>{"done 77 4"}), source->Calls());
  EXPECT_EQ(2, remote->CompletedBlasts());
}

TEST_F(FrontPanelTest, KeyDuringABlastIsNoticed) {
  std::string text;
  std::vector<uint8_t> blast = Blast(std::vector<unsigned>(100, 40), &text);
  ASSERT_EQ("ok", KeluFrontPanelControl("knob keymid " + Hex(inputtest::NecPacket(0x853021D0, 0))));
  // The loop's output into a file the test can watch while it runs.
  std::string file = kelutest::Root() + "/stdout";
  // Text already buffered must leave before descriptor 1 is redirected, or it would land in the
  // file.
  fflush(stdout);
  int saved = dup(1);
  int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(out, 0);
  dup2(out, 1);
  close(out);
  remote->QueueBlast(blast.data(), static_cast<int32_t>(blast.size()), 0, 1, 0, 0, 0);
  // The box discards its pending input then, which may take the micro's
  // completion with it: only the notice is certain.
  bool seen = kelutest::Eventually([&] {
    // The loop's text may still sit in the stdio buffer; without the flush the file could stay
    // empty while the test polls it.
    fflush(stdout);
    return kelutest::ReadFile(file).find("Detected key-code during blast\n") != std::string::npos;
  });
  // Flush again while descriptor 1 still points to the file, so that leftovers do not spill into
  // the real output.
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  EXPECT_TRUE(seen) << kelutest::ReadFile(file);
}

TEST_F(FrontPanelTest, CaptureOfRemoteData) {
  ASSERT_EQ("ok", KeluFrontPanelControl("knob capture 123456"));
  EXPECT_TRUE(kelutest::Eventually([&] { return remote->GetCapturedLength() == 5; }));
  uint8_t got[8] = {};
  remote->GetCapturedData(got, sizeof got);
  // The three captured bytes come framed by 0xFF and 0xFE, hence the length of 5; the rest of the
  // buffer is not compared.
  EXPECT_EQ((std::vector<uint8_t>{0xFF, 0x12, 0x34, 0x56, 0xFE}), std::vector<uint8_t>(got, got + 5));
  EXPECT_TRUE(source->Calls().empty()) << "captured codes are no keys";
}

TEST_F(FrontPanelTest, FallingResetBitResetsTheMicro) {
  // Lights an LED beyond the one a reset leaves on, so that the reset shows as 05 falling back to
  // 01.
  remote->SetLed(2);
  EXPECT_TRUE(StatusHas("leds=05"));
  std::string regs = KeluPath(kCaptureBoardRegsPath);
  int fd = open(regs.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ftruncate(fd, kCaptureBoardRegsBytes));
  // The words differ in one bit: 0x40 in byte 2, which is bit 22 when read as little-endian.
  uint8_t up[4] = {0, 0, 0x40, 0}, down[4] = {0, 0, 0, 0};
  ASSERT_EQ(4, pwrite(fd, up, 4, 0));
  // The micro polls the word: it must see the bit up before it falls.
  EXPECT_TRUE(StatusHas("leds=05"));
  // The micro looks at the word after each pass's requests: the second
  // answer comes after a look.
  Status();
  Status();
  ASSERT_EQ(4, pwrite(fd, down, 4, 0));
  close(fd);
  EXPECT_TRUE(StatusHas("resets=1"));
  EXPECT_TRUE(StatusHas("leds=01"));
}

}  // namespace
