// The front-panel micro's remote: packets to keys, the version handshake,
// LEDs, blasts with flow control and captures, over a pty the test plays.
#include "input/keluremote.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "input/tests/inputtest.h"
#include "runtime/hwcap.h"

namespace {

using inputtest::Fixture;
using inputtest::NecPacket;
using inputtest::RecordingSource;
using inputtest::Sony20Packet;

// Checks the front-panel remote from both ends of its line. Packet tests hand bytes straight to
// DecodeByte and need no open line. Tests that look at sent bytes first open one through
// OpenAnswering, which consumes the version request, so that what ReadMicro returns later was sent
// by the calls under test. Sending happens in UpdateLeds, in OnIdle and in DecodeByte when the
// micro acknowledges data, so the order of these calls decides the bytes on the wire. Tests of the
// capture limit, the lost completion and the gap replace the input clock and move it by hand.
class KeluRemoteTest : public Fixture {
 protected:
  ref<KeluRemote> Remote() { return new (pool) KeluRemote(1, 1, 1, 1, 0, 0); }

  // Decodes the bytes; the keys that came out, with their addresses.
  static std::vector<std::pair<TvKeyCode, int32_t>> Feed(KeluRemote* r, const std::vector<uint8_t>& bytes) {
    std::vector<std::pair<TvKeyCode, int32_t>> keys;
    for (uint8_t b : bytes) {
      TvKeyCode key = TVKEY_NONE;
      // No case expects -1, so an address the decoder left unset shows up as a mismatch.
      int32_t address = -1;
      // The decoder gets one byte at a time and keeps the unfinished packet between calls; a key
      // is recorded just at the byte for which it returns nonzero.
      if (r->DecodeByte(b, &key, &address)) keys.push_back({key, address});
    }
    return keys;
  }

  // Opens the line with the test answering the version handshake.
  // `times` requests are answered (a bad answer makes the box ask again).
  void OpenAnswering(KeluRemote* r, const std::vector<uint8_t>& reply, int times = 1) {
    // OpenLine asks for the version and waits for the reply before it returns, so the answer has
    // to come from a second thread.
    std::thread answer([&] {
      for (int t = 0; t < times; t++) {
        std::vector<uint8_t> asked = ReadMicro(17);
        // A failed ASSERT returns from the lambda alone: the thread ends early and the join below
        // still completes.
        ASSERT_EQ(17u, asked.size());
        for (int i = 0; i < 16; i++) EXPECT_EQ(0x41, asked[i]);
        EXPECT_EQ(0x43, asked[16]);
        WriteMicro(reply);
      }
    });
    EXPECT_EQ(1, r->OpenLine("/dev/ttyS0"));
    // The thread refers to reply and times by reference, so it has to end before this function
    // returns.
    answer.join();
  }
};

// An accepted address of 0 lets addresses 0, 1 and 3 through here, while a nonzero one has to
// match: Sony code 0x135A counts as address 1 and is refused at 2, 0x145A counts as 2 and passes.
// Cases without a key do not compare their address column.
TEST_F(KeluRemoteTest, PacketsOfEachProtocolGiveTheirTablesKeys) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t accepted;
    TvKeyCode key;  // TVKEY_NONE: no key
    int32_t address;
  };
  // The raw Sony bytes hold seven bits each, low group first: 0x5A and 0x26 give 0x26 << 7 | 0x5A
  // = 0x135A. The last two cases therefore expect the key and address of the first sony20 case. In
  // the restart case 0xB6 arrives after two data bytes of the 0xB3 packet, which is then
  // abandoned.
  const Case cases[] = {
      {"nec play", NecPacket(0x853021D0, 0), 0, TVKEY_PLAY, 0},
      {"nec digit 5", NecPacket(0x85302CD0, 0), 0, TVKEY_NUM5, 0},
      {"nec address 3 accepted", NecPacket(0x853014E0, 3), 3, TVKEY_UP, 3},
      {"nec foreign address", NecPacket(0x853014E0, 3), 2, TVKEY_NONE, 0},
      {"nec meaningless", NecPacket(0x85307770, 0), 0, TVKEY_NONE, 0},
      {"sony20 stand-alone 1", Sony20Packet(0x1A, 0x135A), 0, TVKEY_PLAY, 1},
      {"sony20 0x135A refused at 2", Sony20Packet(0x1A, 0x135A), 2, TVKEY_NONE, 0},
      {"sony20 0x145A at 2", Sony20Packet(0x1A, 0x145A), 2, TVKEY_PLAY, 2},
      {"sony20 combo 0x08B7", Sony20Packet(0x4A, 0x08B7), 0, TVKEY_DELIMITER, 3},
      {"sony20 unknown category", Sony20Packet(0x1A, 0x0001), 0, TVKEY_NONE, 0},
      {"sony15 combo", {0xB2, 0x76, 0x37, 0x01, 0, 0}, 0, TVKEY_SELECT, 1},
      {"sony12 meaningless", {0xB1, 0x10, 0, 0, 0, 0}, 0, TVKEY_NONE, 0},
      {"bytes before a start ignored", {0x01, 0x02, 0xB6, 0x1A, 0x5A, 0x26, 0, 0}, 0, TVKEY_PLAY, 1},
      {"restart mid-packet", {0xB3, 0x01, 0x02, 0xB6, 0x1A, 0x5A, 0x26, 0, 0}, 0, TVKEY_PLAY, 1},
  };
  for (const Case& c : cases) {
    // A new remote for each case keeps a half-read packet or an accepted address from reaching the
    // next one.
    ref<KeluRemote> r = Remote();
    r->SetAcceptedAddress(c.accepted);
    auto keys = Feed(r.get(), c.bytes);
    if (c.key == TVKEY_NONE) {
      EXPECT_TRUE(keys.empty()) << c.what;
    } else {
      ASSERT_EQ(1u, keys.size()) << c.what;
      EXPECT_EQ(c.key, keys[0].first) << c.what;
      EXPECT_EQ(c.address, keys[0].second) << c.what;
    }
  }
}

// The front-panel packet 0xB7 comes three times: with no table set, with code 2 that the table
// lacks, and with code 4 that it holds. Only the last gives a key; the other failures show just in
// the printed lines.
TEST_F(KeluRemoteTest, MessagesForCodesNoTableKnows) {
  ref<KeluRemote> r = Remote();
  testing::internal::CaptureStdout();
  Feed(r.get(), NecPacket(0x85307770, 0));
  Feed(r.get(), {0xB7, 1, 0, 0, 0, 0});
  r->SetLookupTable(12, malloc(8));
  // calloc leaves the second entry zeroed, and its buttons value of 0 marks the end of the table.
  auto* table = static_cast<FrontPanelEntry*>(calloc(2, sizeof(FrontPanelEntry)));
  table[0] = {4, TVKEY_STANDBY};
  r->SetLookupTable(kFrontPanelProtocol, table);
  Feed(r.get(), {0xB7, 2, 0, 0, 0, 0});
  auto keys = Feed(r.get(), {0xB7, 4, 0, 0, 0, 0});
  // The command 0x7F is the same in both packets; 0x135A takes it to the stand-alone lookup and
  // 0x10B7 to the combo lookup, as the two messages tell.
  Feed(r.get(), Sony20Packet(0x7F, 0x135A));
  Feed(r.get(), Sony20Packet(0x7F, 0x10B7));
  std::string out = testing::internal::GetCapturedStdout();
  for (const char* line : {"CodeFromNec(85307770) is meaningless", "No lookup table",
                           "Lookup for a protocol not supported by the micro (12)",
                           "CodeFromFrontPanel(2) is meaningless", "CodeFromSonyStandAlone(7f) is meaningless",
                           "CodeFromSonyCombo(7f) is meaningless"})
    EXPECT_TRUE(kelutest::HasLine(out, line)) << line << "\n" << out;
  ASSERT_EQ(1u, keys.size());
  EXPECT_EQ(TVKEY_STANDBY, keys[0].first);
}

// The answers change with the packets decoded so far. Before any packet INPUT is absent; the NEC
// code 0x853005F0 sets the version to 5 and INPUT appears. DELIMITER stays absent until a Sony
// combo packet has been seen.
TEST_F(KeluRemoteTest, HasKeyFollowsTheRemoteSeen) {
  ref<KeluRemote> r = Remote();
  EXPECT_EQ(0, r->HasKey(TVKEY_INPUT));
  EXPECT_EQ(0, r->HasKey(TVKEY_DELIMITER));
  EXPECT_EQ(1, r->HasKey(TVKEY_PLAY));
  auto keys = Feed(r.get(), NecPacket(0x853005F0, 0));
  ASSERT_EQ(1u, keys.size());
  EXPECT_EQ(TVKEY_KELU, keys[0].first);
  EXPECT_EQ(5, r->nNecVersionM);
  EXPECT_EQ(1, r->HasKey(TVKEY_INPUT));
  EXPECT_EQ(1, r->HasKey(TVKEY_GUIDE));
  EXPECT_EQ(0, r->HasKey(TVKEY_DELIMITER));
  Feed(r.get(), Sony20Packet(0x4A, 0x10B7));
  EXPECT_EQ(1, r->HasKey(TVKEY_DELIMITER));
}

TEST_F(KeluRemoteTest, CaptureRecordsBetweenItsCodes) {
  int64_t now = 1000;
  // The clock lambda captures nothing, so it reaches the local time through a static pointer,
  // which each run of the test sets again.
  static int64_t* clock;
  clock = &now;
  InputSetClockForTesting([] { return *clock; });
  ref<KeluRemote> r = Remote();
  std::vector<uint8_t> bytes = NecPacket(0x8530FF00, 0);
  for (uint32_t code : {0x85301200u, 0x85303400u, 0x8530FE00u}) {
    auto p = NecPacket(code, 0);
    bytes.insert(bytes.end(), p.begin(), p.end());
  }
  auto first = NecPacket(0x8530FF00, 0);
  Feed(r.get(), first);
  EXPECT_EQ(0, r->GetCapturedLength()) << "0 while capturing";
  // The first six bytes are the start packet already fed above, so they are skipped. The codes of
  // a capture give no keys, and the length of 4 counts the start code 0xFF, 0x12, 0x34 and the end
  // code 0xFE.
  EXPECT_TRUE(Feed(r.get(), std::vector<uint8_t>(bytes.begin() + 6, bytes.end())).empty());
  ASSERT_EQ(4, r->GetCapturedLength());
  uint8_t got[8] = {};
  r->GetCapturedData(got, 3);
  EXPECT_EQ(0xFF, got[0]);
  EXPECT_EQ(0x12, got[1]);
  EXPECT_EQ(0x34, got[2]);
  EXPECT_EQ(0, got[3]) << "copies at most max";
  // At most 256 bytes: the code after them ends the capture.
  r->ClearCapture();
  Feed(r.get(), first);
  // The start code takes one byte and 255 of these codes fill the rest; the 256th ends the capture
  // and the remaining 44 arrive outside it. The length would read 0 if the capture were still
  // open.
  for (int i = 0; i < 300; i++) Feed(r.get(), NecPacket(0x85300100u, 0));
  EXPECT_EQ(256, r->GetCapturedLength());
  // A code more than 3 s after the last ends the capture unrecorded.
  r->ClearCapture();
  Feed(r.get(), first);
  // The last code came at 1000, so the next one is 3001 ms late and only the byte of the start
  // code remains.
  now += 3001;
  Feed(r.get(), NecPacket(0x85301200u, 0));
  EXPECT_EQ(1, r->GetCapturedLength());
}

TEST_F(KeluRemoteTest, VersionHandshake) {
  ref<KeluRemote> r = Remote();
  testing::internal::CaptureStdout();
  OpenAnswering(r.get(), {0xB0, '2', '.', '0', '5', 'a'});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_STREQ("2.05a", r->GetMicroVersion());
  EXPECT_TRUE(kelutest::HasLine(out, "Microcode version 2.05a")) << out;
}

TEST_F(KeluRemoteTest, BadOrMissingVersionStaysUnknown) {
  ref<KeluRemote> r = Remote();
  testing::internal::CaptureStderr();
  // Each refused reply leads to another request, so all ten have to be answered before OpenLine
  // gives up.
  OpenAnswering(r.get(), {0xB1, '2', '.', '0', '5', 'a'}, 10);
  // The short wait is set only now: during the handshake above, the answering thread needs more
  // than 1 ms to be sure of being heard.
  setenv("KELU_MICRO_REPLY_MS", "1", 1);
  EXPECT_EQ(0, r->RequestVersion());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ("unknown", r->GetMicroVersion());
  EXPECT_TRUE(kelutest::HasLine(err, "Bad version packet returned (b1).")) << err;
  EXPECT_TRUE(kelutest::HasLine(err, "No response when asking version info")) << err;
}

TEST_F(KeluRemoteTest, OneLedPerUpdateAndLedZeroByReset) {
  ref<KeluRemote> r = Remote();
  OpenAnswering(r.get(), {0xB0, '1', '1', '1', '1', '1'});
  r->SetLed(2);
  r->ClearLed(3);
  r->SetLed(9);  // ignored
  r->UpdateLeds();
  r->UpdateLeds();
  r->UpdateLeds();  // nothing dirty, no reset pending: nothing
  r->ClearLed(0);
  r->UpdateLeds();
  // Lighting LED 0 is a reset of the micro; the lit LEDs are sent again,
  // then the reset's "A".
  r->SetLed(0);
  testing::internal::CaptureStdout();
  r->UpdateLeds();
  testing::internal::GetCapturedStdout();
  r->UpdateLeds();
  r->UpdateLeds();
  // LED 7 is not sent on an NTSC unit; LED 1 still is.
  r->SetAuxLed(1);
  r->UpdateLeds();
  r->SetLed(1);
  r->UpdateLeds();
  // Lighting LED n sends 0x50 + n and clearing it sends 0x60 + n. The first two updates give 0x52
  // and 0x63, clearing LED 0 gives 0x60, the reset gives 0x52 again and then 0x41, and LED 1 gives
  // 0x51. Calls that must send nothing would show as an extra byte between these.
  EXPECT_EQ((std::vector<uint8_t>{0x52, 0x63, 0x60, 0x52, 0x41, 0x51}), ReadMicro(6));
}

TEST_F(KeluRemoteTest, AuxLedOnPalUnits) {
  setenv("TV_STD", "PAL", 1);
  ZelHwCap::ResetProbeForTesting();
  ref<KeluRemote> r = Remote();
  // The variable is gone before the first LED call, so the expected bytes depend on the remote
  // having taken the TV standard when it was built.
  unsetenv("TV_STD");
  ZelHwCap::ResetProbeForTesting();
  OpenAnswering(r.get(), {0xB0, '1', '1', '1', '1', '1'});
  r->SetAuxLed(1);
  r->UpdateLeds();
  r->SetAuxLed(0);
  r->UpdateLeds();
  EXPECT_EQ((std::vector<uint8_t>{0x57, 0x67}), ReadMicro(2));
}

TEST_F(KeluRemoteTest, BlastStreamsWithFlowControlUnderflowAndCompletion) {
  ref<KeluRemote> r = Remote();
  OpenAnswering(r.get(), {0xB0, '1', '1', '1', '1', '1'});
  ref<RecordingSource> source = new (pool) RecordingSource();
  r->pSourceM = source.get();
  std::vector<uint8_t> blast(4 + 300);
  // The header ends with the data length, low byte first: 300 is 0x012C, so 0x2C and then 0x01.
  // Acknowledgements count the data without these four bytes.
  blast[0] = 'G', blast[1] = 48, blast[2] = 300 & 0xFF, blast[3] = 300 >> 8;
  for (size_t i = 4; i < blast.size(); i++) blast[i] = static_cast<uint8_t>(i);
  // The vector holds 304 bytes, so this length has to be refused before anything is copied from
  // it.
  r->QueueBlast(blast.data(), 2049, 0, 1, 1, 2, 9);  // too long: dropped
  EXPECT_EQ(0, r->QueuedBlasts());
  r->QueueBlast(blast.data(), static_cast<int32_t>(blast.size()), 0, 1, 1, 2, 9);
  EXPECT_EQ(1, r->nBlastInProgressM);
  r->OnIdle();
  auto first = ReadMicro(4 + 102);
  ASSERT_EQ(106u, first.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), blast.begin()));
  r->OnIdle();  // 102 in flight: nothing more
  auto feed = [&](uint8_t b) {
    TvKeyCode key;
    int32_t address;
    EXPECT_EQ(0, r->DecodeByte(b, &key, &address));
  };
  feed(100);  // 100 acknowledged: 2 in flight, 100 more may go
  EXPECT_EQ(100u, ReadMicro(100).size());
  testing::internal::CaptureStdout();
  // During a blast 1 and 2 are reports, not counts. After the underflow both counters start again
  // from zero, so the header and the first 102 data bytes are sent a second time.
  feed(1);  // underflow: again from the header
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(kelutest::HasLine(out, "Underflow from micro (send 202, received 100)")) << out;
  auto again = ReadMicro(106);
  ASSERT_EQ(106u, again.size());
  EXPECT_TRUE(std::equal(again.begin(), again.end(), blast.begin()));
  // Acknowledged counts wrap at 256.
  for (uint8_t ack : {0x40, 0x80, 0xC0}) feed(ack);
  EXPECT_EQ(0xC0, r->nAckedM);
  EXPECT_EQ(192u, ReadMicro(192).size());
  // The count falls from 0xC0 to 0x04, which is read as a wrap: 0x104 = 260 acknowledged. Only 300
  // - 294 = 6 bytes are left to send.
  feed(0x04);
  EXPECT_EQ(0x104, r->nAckedM);
  EXPECT_EQ(6u, ReadMicro(6).size());
  feed(2);
  EXPECT_EQ(1, r->CompletedBlasts());
  EXPECT_EQ((std::vector<std::string>{"done 9 2"}), source->Calls());
  r->OnIdle();
  EXPECT_EQ(0, r->QueuedBlasts());
  EXPECT_EQ(0, r->nBlastInProgressM);
  // The source is declared after the remote and so released before it; the remote lets go of it
  // first.
  r->pSourceM = nullptr;
}

// A key-code byte during a blast flushes the micro's answers, perhaps the
// completion with them: the blast all sent is taken as done after two quiet
// seconds, and the queue goes on.
TEST_F(KeluRemoteTest, ABlastWhoseCompletionAKeyFlushedIsTakenAsDone) {
  int64_t now = 5000;
  static int64_t* clock;
  clock = &now;
  InputSetClockForTesting([] { return *clock; });
  ref<KeluRemote> r = Remote();
  OpenAnswering(r.get(), {0xB0, '1', '1', '1', '1', '1'});
  ref<RecordingSource> source = new (pool) RecordingSource();
  r->pSourceM = source.get();
  uint8_t blast[8] = {'G', 1, 4, 0, 9, 8, 7, 6};
  r->QueueBlast(blast, 8, 0, 1, 1, 3, 5);
  // The zero after the command-start flag asks for no report, so the first blast alone reaches the
  // source.
  r->QueueBlast(blast, 8, 0, 1, 0, 0, 0);
  r->OnIdle();
  EXPECT_EQ(std::vector<uint8_t>(blast, blast + 8), ReadMicro(8));
  testing::internal::CaptureStdout();
  TvKeyCode key;
  int32_t address;
  EXPECT_EQ(0, r->DecodeByte(0x85, &key, &address));
  // The clock has stood at 5000 since the blast was sent, so this pass is at 1999 ms and the next
  // at exactly 2000, the first moment at which the completion is given up.
  now += 1999;
  r->OnIdle();
  EXPECT_EQ(0, r->CompletedBlasts()) << "still waiting";
  now += 1;
  r->OnIdle();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(kelutest::HasLine(out, "Detected key-code during blast")) << out;
  EXPECT_TRUE(kelutest::HasLine(out, "Blast completion lost, taken as done")) << out;
  EXPECT_EQ(1, r->CompletedBlasts());
  EXPECT_EQ((std::vector<std::string>{"done 5 3"}), source->Calls());
  r->OnIdle();
  EXPECT_EQ(std::vector<uint8_t>(blast, blast + 8), ReadMicro(8)) << "the next blast goes out";
  r->pSourceM = nullptr;
  InputSetClockForTesting(nullptr);
}

TEST_F(KeluRemoteTest, GapsHoldTheNextBlast) {
  int64_t now = 5000;
  static int64_t* clock;
  clock = &now;
  InputSetClockForTesting([] { return *clock; });
  ref<KeluRemote> r = Remote();
  OpenAnswering(r.get(), {0xB0, '1', '1', '1', '1', '1'});
  uint8_t blast[8] = {'G', 1, 4, 0, 9, 8, 7, 6};
  // The gap is in nanoseconds and the clock in milliseconds: 1000 * 1000000 is 1000 ms, which the
  // later step of 1001 passes.
  r->QueueBlast(blast, 0, 1000 * 1000000LL, 0, 0, 0, 0);  // only a gap
  r->QueueBlast(blast, 8, 0, 1, 0, 0, 0);
  r->OnIdle();
  int waiting = -1;
  // FIONREAD counts the waiting bytes without reading, so an empty line is seen at once instead of
  // after a read time-out.
  ASSERT_EQ(0, ioctl(micro, FIONREAD, &waiting));
  EXPECT_EQ(0, waiting) << "nothing before the gap has passed";
  now += 1001;
  r->OnIdle();
  EXPECT_EQ(std::vector<uint8_t>(blast, blast + 8), ReadMicro(8));
}

// The argument after the gap marks the start of a command, so the queue holds two commands of two
// blasts each. Cancelling keeps the rest of the first command and drops the third and fourth
// blasts.
TEST_F(KeluRemoteTest, CancelDropsFromTheNextCommandStart) {
  ref<KeluRemote> r = Remote();
  ref<RecordingSource> source = new (pool) RecordingSource();
  r->pSourceM = source.get();
  uint8_t blast[8] = {'G', 1, 4, 0, 1, 2, 3, 4};
  r->QueueBlast(blast, 8, 0, 1, 1, 5, 1);
  r->QueueBlast(blast, 8, 0, 0, 0, 0, 0);
  r->QueueBlast(blast, 8, 0, 1, 0, 0, 0);
  r->QueueBlast(blast, 8, 0, 0, 0, 0, 0);
  r->CancelPendingBlasts();
  EXPECT_EQ(2, r->QueuedBlasts());
  EXPECT_EQ((std::vector<std::string>{"done 1 5"}), source->Calls());
  r->pSourceM = nullptr;
}

}  // namespace
