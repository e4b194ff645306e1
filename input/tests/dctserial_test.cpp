// The cable-box link against the simulated cable box. Most cases run the
// box in this process on a pseudo-terminal pair with a nominal clock: every
// byte the link writes is read by the box and every answer handed back
// before time moves on, so no case depends on how fast anything runs. The
// last case runs the serial peer's process on "/dev/ttyQSV". Frames on the
// wire are read back with a decoder and a CRC of the test's own.
#include "input/dctserial.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/devshim.h"
#include "platform/kelupath.h"
#include "platform/serialpeer.h"
#include "runtime/zelcrc.h"
#include "testing/kelutest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// CRC-16/KERMIT the long way: each byte's bits reversed through the plain
// 0x1021 register, the result reversed again.
uint16_t Kermit(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; i++) {
    uint8_t in = 0;
    for (int k = 0; k < 8; k++) in = static_cast<uint8_t>(in | ((p[i] >> k) & 1) << (7 - k));
    crc = static_cast<uint16_t>(crc ^ in << 8);
    for (int k = 0; k < 8; k++) crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
  }
  uint16_t out = 0;
  for (int k = 0; k < 16; k++) out = static_cast<uint16_t>(out | ((crc >> k) & 1) << (15 - k));
  return out;
}

struct WireFrame {
  uint8_t type = 0;
  uint8_t control = 0;
  Bytes payload;
  bool crcOk = false;
};

// DLE framing undone, the length field and CRC checked independently.
std::vector<WireFrame> Decode(const Bytes& wire) {
  std::vector<WireFrame> out;
  size_t i = 0;
  while (i < wire.size()) {
    if (wire[i] != 0x10) {
      i++;
      continue;
    }
    Bytes m;
    for (i++; i + 1 < wire.size(); i++) {
      if (wire[i] == 0x10 && wire[i + 1] == 0x10) {
        m.push_back(0x10);
        i++;
      } else if (wire[i] == 0x10 && wire[i + 1] == 0x03) {
        break;
      } else {
        m.push_back(wire[i]);
      }
    }
    i += 2;
    WireFrame f;
    if (m.size() >= 7) {
      f.type = m[0];
      f.control = m[3];
      f.payload.assign(m.begin() + 5, m.end() - 2);
      f.crcOk = Kermit(m.data(), m.size() - 2) == (m[m.size() - 2] << 8 | m.back()) &&
                (m[1] << 8 | m[2]) == static_cast<int>(f.payload.size() + 2) && m[4] == 0x40;
    }
    out.push_back(f);
  }
  return out;
}

// The link as the device loop holds it, with what it writes kept.
class Link : public DctSerial {
 public:
  void Write(const uint8_t* bytes, int32_t length) override {
    DctSerial::Write(bytes, length);
    pending += static_cast<size_t>(length);
    written.insert(written.end(), bytes, bytes + length);
  }
  size_t pending = 0;
  Bytes written;
};

Bytes ReadExactly(int fd, size_t n) {
  Bytes out(n);
  size_t got = 0;
  while (got < n) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, kelutest::kPatienceMs) != 1) break;
    ssize_t r = read(fd, out.data() + got, n - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return out;
}

struct Sent {
  int64_t atMs;
  WireFrame frame;
};

// The box in this process at the far end of a pseudo-terminal, and the
// device loop's part: ticks of 25 ms, the done check after each.
class Bench {
 public:
  explicit Bench(const KeluCableBoxKnobs& knobs, const char* table = "0100|0750P|0800|") : box(knobs) {
    EXPECT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
    link.SetDescriptor(slave);
    link.SetFirmwareTable(table);
  }
  ~Bench() {
    close(master);
    close(slave);
  }

  void Open() {
    link.Reset();
    Pump();
  }
  // Until nothing more is said: the box hears all the link wrote, the link
  // all the box answered.
  void Pump() {
    while (link.pending > 0) {
      Bytes heard = ReadExactly(master, link.pending);
      ASSERT_EQ(link.pending, heard.size());
      link.pending = 0;
      for (const WireFrame& f : Decode(heard)) sent.push_back({nowMs, f});
      Bytes answer = box.Receive(heard.data(), heard.size());
      if (answer.empty()) continue;
      ASSERT_EQ(static_cast<ssize_t>(answer.size()), write(master, answer.data(), answer.size()));
      Bytes back = ReadExactly(slave, answer.size());
      ASSERT_EQ(answer.size(), back.size());
      for (uint8_t b : back) link.ReceiveByte(b);
    }
  }
  void Run(int64_t ms) {
    for (int64_t t = 0; t < ms; t += 25) {
      link.Tick(25);
      nowMs += 25;
      Pump();
      if (tunePending && link.TakeDone()) {
        tunePending = false;
        doneAtMs = nowMs;
        doneChannel = box.Channel();
      }
    }
  }
  void Tune(int32_t channel) {
    link.Tune(channel);
    tunePending = true;
    doneAtMs = -1;
  }
  // The keys the link sent, with their times.
  std::vector<std::pair<int64_t, int>> Keys() const {
    std::vector<std::pair<int64_t, int>> keys;
    int lastSeq = -1;
    for (const Sent& s : sent) {
      const Bytes& p = s.frame.payload;
      int seq = (s.frame.control >> 4) & 3;
      // A resent frame is the same key.
      if (p.size() == 2 && p[0] == kDctMsgKey && !(keys.size() && seq == lastSeq && keys.back().second == p[1]))
        keys.push_back({s.atMs, p[1]});
      if (p.size() == 2 && p[0] == kDctMsgKey) lastSeq = seq;
    }
    return keys;
  }
  std::vector<int> KeyCodes() const {
    std::vector<int> codes;
    for (auto& k : Keys()) codes.push_back(k.second);
    return codes;
  }

  int master = -1, slave = -1;
  Link link;
  KeluCableBox box;
  std::vector<Sent> sent;
  int64_t nowMs = 0;
  bool tunePending = false;
  int64_t doneAtMs = -1;
  int32_t doneChannel = -1;
};

TEST(DctSerial, FramesCarryDoubledDlesAndTheKermitCrcHighByteFirst) {
  // The table's first entries are the CRC of one byte; "123456789" gives
  // the form's check value.
  const uint16_t first[4] = {0x0000, 0x1189, 0x2312, 0x329B};
  for (uint8_t b = 0; b < 4; b++) {
    EXPECT_EQ(first[b], ZelCrc16Kermit(0, &b, 1));
    EXPECT_EQ(first[b], Kermit(&b, 1));
  }
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(0x2189, ZelCrc16Kermit(0, check, sizeof check));
  EXPECT_EQ(0x2189, Kermit(check, sizeof check));
  uint32_t seed = 12345;
  for (int n = 0; n < 300; n++) {
    Bytes data(static_cast<size_t>(n));
    for (uint8_t& b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    EXPECT_EQ(Kermit(data.data(), data.size()), ZelCrc16Kermit(0, data.data(), data.size())) << n;
  }
  const Bytes payloads[] = {{}, {0x00}, {0x22, 0x10}, {0x10, 0x10, 0x03}, Bytes(249, 0x10)};
  for (const Bytes& p : payloads) {
    DelphiFrame f;
    DelphiEncode(kDelphiTypeData, 0x21, p.data(), static_cast<int32_t>(p.size()), &f);
    Bytes wire(f.bytes, f.bytes + f.count);
    std::vector<WireFrame> frames = Decode(wire);
    ASSERT_EQ(1u, frames.size());
    EXPECT_TRUE(frames[0].crcOk);
    EXPECT_EQ(p, frames[0].payload);
    EXPECT_EQ(0x21, frames[0].control);
    // Each 0x10 of the message appears twice, the framing's once.
    Bytes message(f.message, f.message + f.messageLength);
    size_t dles = std::count(message.begin(), message.end(), 0x10);
    EXPECT_EQ(message.size() + dles + 3, wire.size());
    uint16_t crc = Kermit(message.data(), message.size() - 2);
    EXPECT_EQ(crc >> 8, message[message.size() - 2]);
    EXPECT_EQ(crc & 0xFF, message.back());
  }
}

TEST(DctSerial, LinkComesUpLearnsTheVersionAndFollowsTheBox) {
  struct Case {
    const char* firmware;
    bool flagP;
  } cases[] = {{"07.53", true}, {"08.00", false}, {"00.50", false}};
  for (const Case& c : cases) {
    KeluCableBoxKnobs knobs;
    knobs.firmware = c.firmware;
    knobs.channel = 16;  // 0x0010: a doubled DLE in the report
    Bench bench(knobs);
    bench.Open();
    bench.Run(100);
    EXPECT_EQ(kDctLinkStatus, bench.link.LinkState()) << c.firmware;
    EXPECT_STREQ(c.firmware, bench.link.StatusText());
    EXPECT_EQ(c.flagP, bench.link.VersionFlagP()) << c.firmware;
    EXPECT_EQ(16, bench.link.ConfirmedChannel());
    std::vector<std::string> expect = {"reset", "status", "query"};
    EXPECT_EQ(expect, bench.box.Record());
    for (const Sent& s : bench.sent) EXPECT_TRUE(s.frame.crcOk);
    for (int e = 0; e < kDelphiErrorCount; e++) EXPECT_EQ(0, bench.link.ErrorCount(e)) << e;
  }
  // The table's rules alone: the last entry at most the version, an equal
  // one ending the search.
  EXPECT_TRUE(DctSerial::TableFlagP("0100|0750P|0800|", 753));
  EXPECT_TRUE(DctSerial::TableFlagP("0100|0750P|0800|", 750));
  EXPECT_FALSE(DctSerial::TableFlagP("0100|0750P|0800|", 800));
  EXPECT_FALSE(DctSerial::TableFlagP("0100|0750P|0800|", 50));
  EXPECT_TRUE(DctSerial::TableFlagP("0750P|0750|", 750));
  EXPECT_FALSE(DctSerial::TableFlagP("", 753));
}

TEST(DctSerial, SilentBoxCountsAsVersion753) {
  KeluCableBoxKnobs knobs;
  knobs.noStatus = true;
  Bench bench(knobs, "0100|0753P|0800|");
  bench.Open();
  bench.Run(1900);
  EXPECT_FALSE(bench.link.VersionFlagP());
  bench.Run(200);
  EXPECT_TRUE(bench.link.VersionFlagP());
  EXPECT_EQ(kDctLinkUp, bench.link.LinkState());
  EXPECT_EQ(7, bench.link.ConfirmedChannel());
}

TEST(DctSerial, ChannelChangesBySteppingOrDigits) {
  struct Case {
    int32_t from, to;
    std::vector<int> keys;
  } cases[] = {
      {11, 12, {kDctKeyChannelUp}},
      {13, 12, {kDctKeyChannelDown}},
      {7, 125, {1, 2, 5}},
      {125, 9, {0, 0, 9}},
  };
  for (const Case& c : cases) {
    KeluCableBoxKnobs knobs;
    knobs.channel = c.from;
    knobs.firmware = "08.10";
    Bench bench(knobs);
    bench.Open();
    bench.Run(100);
    ASSERT_EQ(c.from, bench.link.ConfirmedChannel());
    bench.Tune(c.to);
    bench.Run(3000);
    EXPECT_EQ(c.to, bench.box.Channel());
    EXPECT_EQ(c.keys, bench.KeyCodes()) << c.from << " to " << c.to;
    // Done is reported once the box confirmed the channel, not before.
    EXPECT_GE(bench.doneAtMs, 0);
    EXPECT_EQ(c.to, bench.doneChannel);
    EXPECT_EQ(c.to, bench.link.ConfirmedChannel());
    auto keys = bench.Keys();
    for (size_t i = 1; i < keys.size(); i++) {
      EXPECT_GE(keys[i].first - keys[i - 1].first, kDctDigitGapMs);
      EXPECT_LE(keys[i].first - keys[i - 1].first, kDctDigitGapMs + 50);
    }
  }
}

TEST(DctSerial, TuneAskedDuringTheOpeningDialogueWaitsForIt) {
  // Asked at each step of the opening (the status answered, the channel
  // query, a silent box's status wait run out). The device keeps its tune's
  // tag before the link has the channel, so the opening's own return to
  // idle must not read as done; the keys go out once the dialogue ends.
  struct Case {
    bool silent;
    int64_t askAtMs;
  } cases[] = {{false, 0}, {false, 25}, {false, 50}, {true, 1000}, {true, 2100}};
  for (const Case& c : cases) {
    int64_t askAtMs = c.askAtMs;
    KeluCableBoxKnobs knobs;
    knobs.channel = 7;
    knobs.firmware = "08.10";
    knobs.noStatus = c.silent;
    Bench bench(knobs);
    bench.Open();
    bench.Run(askAtMs);
    EXPECT_EQ(0, bench.link.TakeDone()) << askAtMs;
    bench.Tune(125);
    bench.Run(3000);
    EXPECT_EQ(125, bench.box.Channel()) << askAtMs;
    std::vector<int> keys = {1, 2, 5};
    EXPECT_EQ(keys, bench.KeyCodes()) << askAtMs;
    EXPECT_EQ(125, bench.doneChannel) << askAtMs;
  }
}

TEST(DctSerial, PrefixIsAskedForWhenTheVersionWantsIt) {
  KeluCableBoxKnobs knobs;
  knobs.firmware = "07.60";
  Bench bench(knobs);
  bench.Open();
  bench.Run(100);
  ASSERT_TRUE(bench.link.VersionFlagP());
  bench.Tune(42);
  bench.Run(3000);
  std::vector<std::string> expect = {"reset", "status", "query", "prefix-query", "prefix", "key 0", "key 4",
                                     "key 2", "channel 42"};
  EXPECT_EQ(expect, bench.box.Record());
  // Done once the box is on 42, not when the prefix exchange ended.
  EXPECT_EQ(42, bench.doneChannel);
}

TEST(DctSerial, UnreachableChannelsAreGivenUpAndReportedDone) {
  // Stepping: up passes over 12 to 13, beyond the working channel: stepping
  // cannot reach it, so nothing more is tried.
  {
    KeluCableBoxKnobs knobs;
    knobs.channel = 11;
    knobs.firmware = "08.10";
    knobs.skipped = {12};
    Bench bench(knobs);
    bench.Open();
    bench.Run(100);
    bench.Tune(12);
    bench.Run(20000);
    std::vector<int> keys = {kDctKeyChannelUp};
    EXPECT_EQ(keys, bench.KeyCodes());
    EXPECT_GE(bench.doneAtMs, 0);
    EXPECT_EQ(13, bench.box.Channel());
  }
  // Digits: six direct entries, then the channel is taken as reached.
  {
    KeluCableBoxKnobs knobs;
    knobs.firmware = "08.10";
    knobs.skipped = {125};
    Bench bench(knobs);
    bench.Open();
    bench.Run(100);
    bench.Tune(125);
    bench.Run(30000);
    EXPECT_EQ(18u, bench.KeyCodes().size());
    EXPECT_EQ(1, bench.link.ErrorCount(kDelphiErrGivenUp));
    EXPECT_GE(bench.doneAtMs, 0);
    EXPECT_EQ(7, bench.box.Channel());
  }
}

TEST(DctSerial, LostAcknowledgementsAreResentThenTheLinkIsReset) {
  // One lost: resent after 1000 ms, the box acknowledges the repeat.
  {
    KeluCableBoxKnobs knobs;
    knobs.lostAcks = 1;
    Bench bench(knobs);
    bench.Open();
    bench.Run(1100);
    EXPECT_EQ(1, bench.link.ErrorCount(kDelphiErrResend));
    EXPECT_EQ(0, bench.link.ErrorCount(kDelphiErrResendsExhausted));
    EXPECT_EQ(kDctLinkStatus, bench.link.LinkState());
  }
  // Four lost: three resends 1000 ms apart, then the request fails and the
  // link is reset; the box's status then comes through.
  {
    KeluCableBoxKnobs knobs;
    knobs.lostAcks = 4;
    Bench bench(knobs);
    bench.Open();
    bench.Run(3900);
    EXPECT_EQ(3, bench.link.ErrorCount(kDelphiErrResend));
    EXPECT_EQ(0, bench.link.ErrorCount(kDelphiErrResendsExhausted));
    bench.Run(200);
    EXPECT_EQ(1, bench.link.ErrorCount(kDelphiErrResendsExhausted));
    std::vector<int64_t> statusAt;
    for (const Sent& s : bench.sent)
      if (s.frame.payload == Bytes{0x00}) statusAt.push_back(s.atMs);
    ASSERT_GE(statusAt.size(), 4u);
    for (size_t i = 1; i < 4; i++) EXPECT_EQ(kDelphiAckWaitMs, statusAt[i] - statusAt[i - 1]);
    bench.Run(200);
    EXPECT_EQ(kDctLinkStatus, bench.link.LinkState());
    EXPECT_EQ(2, std::count(bench.box.Record().begin(), bench.box.Record().end(), "reset"));
  }
}

TEST(DctSerial, ClosedLineReopensWithAFreshReset) {
  KeluCableBoxKnobs knobs;
  knobs.badCrc = 1;  // the first reset goes unanswered
  Bench bench(knobs);
  bench.Open();
  ASSERT_EQ(kDctLinkDown, bench.link.LinkState());
  bench.link.OnLinkClosed();
  EXPECT_EQ(kDctLinkClosed, bench.link.LinkState());
  EXPECT_EQ(1, bench.link.TakeDone());
  bench.Open();
  EXPECT_EQ(kDctLinkStatus, bench.link.LinkState());
  EXPECT_EQ(2, std::count(bench.box.Record().begin(), bench.box.Record().end(), "reset"));
}

TEST(DctSerial, CorruptAnswerIsCountedAndTheResetRepeated) {
  KeluCableBoxKnobs knobs;
  knobs.badCrc = 1;  // the reply to the first reset
  Bench bench(knobs);
  bench.Open();
  EXPECT_EQ(1, bench.link.ErrorCount(kDelphiErrCrc));
  EXPECT_EQ(kDctLinkDown, bench.link.LinkState());
  bench.Run(2975);
  EXPECT_EQ(0, bench.link.ErrorCount(kDelphiErrResetTimeout));
  bench.Run(200);
  EXPECT_EQ(1, bench.link.ErrorCount(kDelphiErrResetTimeout));
  EXPECT_EQ(kDctLinkStatus, bench.link.LinkState());
}

// A link brought up by hand, with no line: what arrives is fed byte by byte.
class Bare : public ::testing::Test {
 protected:
  void SetUp() override {
    kelutest::WriteFile(KeluPath("/var/persist/lastCallId"), "7");
    link.Reset();
    Feed(Frame(kDelphiTypeReset, 0x80, {}));
    ASSERT_TRUE(link.IsLinkUp());
    link.written.clear();
  }
  static Bytes Frame(uint8_t type, uint8_t control, const Bytes& payload) {
    DelphiFrame f;
    DelphiEncode(type, control, payload.data(), static_cast<int32_t>(payload.size()), &f);
    return Bytes(f.bytes, f.bytes + f.count);
  }
  void Feed(const Bytes& bytes) {
    for (uint8_t b : bytes) link.ReceiveByte(b);
  }
  bool ResetSent() {
    for (const WireFrame& f : Decode(link.written))
      if (f.type == kDelphiTypeReset) return true;
    return false;
  }
  Link link;
};

TEST_F(Bare, BadFramesAreCountedAndMostResetTheLink) {
  Bytes badCrc = Frame(kDelphiTypeData, 0x00, {0x21, 0, 5});
  badCrc[badCrc.size() - 3] ^= 1;
  struct Case {
    const char* what;
    Bytes bytes;
    int error;
    bool reset;
  } cases[] = {
      {"short", {0x10, 0x78, 0x00, 0x02, 0x10, 0x03}, kDelphiErrShort, false},
      {"outside", {0x55}, kDelphiErrOutsideFrame, true},
      {"empty", {0x10, 0x03}, kDelphiErrEmpty, false},
      {"escape", {0x10, 0x78, 0x10, 0x55}, kDelphiErrEscape, false},
      {"crc", badCrc, kDelphiErrCrc, false},
      {"ahead", Frame(kDelphiTypeData, 0x10, {0x21, 0, 5}), kDelphiErrAhead, true},
      {"behind", Frame(kDelphiTypeData, 0x30, {0x21, 0, 5}), kDelphiErrBehind, false},
      {"out-of-step", Frame(kDelphiTypeData, 0x20, {0x21, 0, 5}), kDelphiErrOutOfStep, true},
      {"unknown", Frame(kDelphiTypeData, 0x00, {0x55}), kDelphiErrUnknownMessage, false},
  };
  for (const Case& c : cases) {
    SetUp();
    Feed(c.bytes);
    EXPECT_EQ(1, link.ErrorCount(c.error)) << c.what;
    EXPECT_EQ(c.reset, ResetSent()) << c.what;
    link.Tick(kDctReportPeriodMs);  // the daily report clears the counters
  }
}

TEST_F(Bare, RepeatIsAcknowledgedAgainAndAnUnexpectedAckResets) {
  // The status request waits; its ack, then an ack nobody waits for.
  Feed(Frame(kDelphiTypeData, 0x80, {}));
  EXPECT_FALSE(link.IsWaitingForAck());
  EXPECT_FALSE(ResetSent());
  Feed(Frame(kDelphiTypeData, 0x90, {}));
  EXPECT_EQ(1, link.ErrorCount(kDelphiErrAckUnexpected));
  EXPECT_TRUE(ResetSent());
  // A repeated data frame: taken once, acknowledged twice.
  SetUp();
  Feed(Frame(kDelphiTypeData, 0x80, {}));
  link.written.clear();
  Bytes report = Frame(kDelphiTypeData, 0x10, {0x21, 0, 5});
  Feed(report);
  Feed(report);
  EXPECT_EQ(1, link.ErrorCount(kDelphiErrBehind));
  std::vector<WireFrame> acks = Decode(link.written);
  ASSERT_EQ(2u, acks.size());
  for (const WireFrame& a : acks) EXPECT_EQ(0x80, a.control & 0x80);
  EXPECT_EQ(5, link.ConfirmedChannel());
}

TEST_F(Bare, StatusTooShortForItsTextIsNotTaken) {
  // Only 3 bytes where the text would be at 6 to 10: nothing read past it.
  Feed(Frame(kDelphiTypeData, 0x00, {0x00, 0x01, 0x02}));
  EXPECT_EQ(1, link.ErrorCount(kDelphiErrUnknownMessage));
  EXPECT_EQ(kDctLinkUp, link.LinkState());
  EXPECT_STREQ("", link.StatusText());
  // The full status is taken.
  Feed(Frame(kDelphiTypeData, 0x10, {0x00, 1, 2, 3, 4, 5, '0', '7', '.', '5', '3'}));
  EXPECT_EQ(kDctLinkStatus, link.LinkState());
  EXPECT_STREQ("07.53", link.StatusText());
}

TEST_F(Bare, DailyReportListsEveryCounterAndClearsThem) {
  ASSERT_TRUE(KeluMakeDirs(KeluPath("/var/log")));
  Feed(Frame(kDelphiTypeData, 0x80, {}));  // the status request's ack
  Feed({0x10, 0x03});
  Feed({0x10, 0x03});
  Feed({0x10, 0x78, 0x00, 0x02, 0x10, 0x03});
  link.Tick(kDctReportPeriodMs - 1);
  EXPECT_EQ("", kelutest::ReadFile(KeluPath("/var/log/svclog")));
  link.Tick(1);
  std::string log = kelutest::ReadFile(KeluPath("/var/log/svclog"));
  for (int e = 1; e <= kDelphiErrorCount; e++) {
    std::string count = e == 5 ? "2" : e == 2 ? "1" : "0";
    std::string tail = " E=" + std::to_string(e) + " C=" + count + "\n";
    EXPECT_NE(std::string::npos, log.find(tail)) << tail;
  }
  EXPECT_EQ(static_cast<long>(kDelphiErrorCount), std::count(log.begin(), log.end(), '\n'));
  EXPECT_EQ(0u, log.find("dct_error "));
  EXPECT_EQ(0, link.ErrorCount(kDelphiErrEmpty));
}

TEST(DctSerial, ChangesChannelOnThePeerProcess) {
  KeluCableBoxKnobs knobs;
  knobs.firmware = "08.10";
  pid_t peer = KeluSerialPeerStartCableBox(knobs);
  ASSERT_GT(peer, 0);
  int fd = KeluDevOpen(kDctDevice, O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(isatty(fd));
  Link link;
  link.SetDescriptor(fd);
  link.Reset();
  bool asked = false, done = false;
  // The device loop: bytes as they come, a tick of its wait's time-out.
  for (int pass = 0; pass < kelutest::kPatienceMs / 25 && !done; pass++) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 25) == 1) {
      uint8_t b;
      if (read(fd, &b, 1) == 1) link.ReceiveByte(b);
      continue;
    }
    link.Tick(25);
    if (!asked && link.LinkState() == kDctLinkStatus && link.ConfirmedChannel() == 7) {
      link.Tune(125);
      asked = true;
    } else if (asked && link.LinkState() == kDctLinkStatus && link.TakeDone()) {
      done = true;
    }
  }
  ASSERT_TRUE(done);
  EXPECT_EQ(125, link.ConfirmedChannel());
  EXPECT_EQ(125, KeluSerialPeerChannel());
  // A loaded machine may have made the link resend a key: the box heard it
  // as a repeat and did not take it again.
  std::vector<std::string> record;
  for (const std::string& line : KeluSerialPeerRecord())
    if (line != "repeat") record.push_back(line);
  ASSERT_GE(record.size(), 4u);
  std::vector<std::string> tail(record.end() - 4, record.end());
  std::vector<std::string> expect = {"key 1", "key 2", "key 5", "channel 125"};
  EXPECT_EQ(expect, tail);
  KeluDevClose(fd);
  KeluSerialPeerStop(peer);
}

}  // namespace
