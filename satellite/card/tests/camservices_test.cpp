// The card's modem requests, end to end: the card's request through the
// simulated receiver, the card manager and the "CamBot" thread to the fake
// modem on a pseudo-terminal, and the reply back to the card.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "db/config/dbsetupphoneconfig.h"
#include "platform/fakemodem.h"
#include "platform/modemlines.h"
#include "runtime/zelprogram.h"
#include "satellite/card/camdriver.h"
#include "satellite/card/camservices.h"
#include "satellite/card/tests/cardfixture.h"

namespace {

using cardtest::Bytes;
using cardtest::CardMessage;
using cardtest::WaitFor;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Modem : cardtest::CardBox {
  void SetUp() override {
    CardBox::SetUp();
    modem = KeluFakeModemStart({{"5551200", "CONNECT 1200"},
                                {"5552400", "CONNECT 2400"},
                                {"5559999", "RING\nBUSY"},
                                {"5550300", "CONNECT 300"}});
    ASSERT_GT(modem, 0);
    Start();
  }
  void TearDown() override {
    CardBox::TearDown();
    KeluFakeModemStop(modem);
  }
  // The card asks; the reply to the request (command word + 1).
  Bytes Ask(uint16_t command, const Bytes& payload = {}, uint32_t length = 32) {
    uint32_t cookie = ++cookieM;
    peer->Send(CardMessage(command, length, cookie, payload));
    Bytes reply;
    bool got = WaitFor([&] {
      for (auto& r : Written(static_cast<uint16_t>(command + 1)))
        if (r.Cookie() == cookie) {
          reply = r.message;
          return true;
        }
      return false;
    });
    EXPECT_TRUE(got) << std::hex << command;
    return reply;
  }
  uint8_t Status(uint16_t command, const Bytes& payload = {}) {
    Bytes r = Ask(command, payload);
    return r.size() > 12 ? r[12] : 0xEE;
  }
  uint8_t Dial(const std::string& number) {
    Bytes payload = {0};
    Bytes t = Text(number);
    payload.insert(payload.end(), t.begin(), t.end());
    payload.push_back(0);
    Bytes r = Ask(0x0905, payload, static_cast<uint32_t>(12 + payload.size()));
    return r.size() > 12 ? r[12] : 0xEE;
  }
  static std::string LockFile() { return kelutest::Root() + "/var/tmp/modemlock"; }
  static uint32_t LineStatus() {
    uint32_t words[4] = {kModemCtlLineStatus, 0, 0, 0};
    std::vector<uint8_t> reply;
    EXPECT_TRUE(KeluFakeModemControl(words, &reply));
    return reply.size() >= 8 ? (reply[4] << 24 | reply[5] << 16 | reply[6] << 8 | reply[7]) : 0xFFFFFFFF;
  }

  pid_t modem = -1;
  uint32_t cookieM = 0x100;
};

TEST_F(Modem, OpenTwiceKeepsOneLockWithItsOwnerAndCloseRemovesIt) {
  EXPECT_EQ(Status(0x0901), kModemOpened);
  EXPECT_EQ(Status(0x0901), kModemAlreadyOpen);
  long owner = strtol(kelutest::ReadFile(LockFile()).c_str(), nullptr, 10);
  EXPECT_GT(owner, 0);
  EXPECT_NE(owner, getpid());  // the "CamBot" thread's process holds it
  EXPECT_EQ(ZelProcessExists(static_cast<pid_t>(owner)), 0);
  peer->Send(CardMessage(0x0911, 32, 7));
  ASSERT_TRUE(WaitFor([&] { return access(LockFile().c_str(), F_OK) != 0; }));
  // Closed: the status answers 2, the init 1; a second close sends nothing.
  EXPECT_EQ(Status(0x0907), 2);
  EXPECT_EQ(Status(0x0903), 1);
  size_t before = peer->Recorded().size();
  peer->Send(CardMessage(0x0911, 32, 8));
  EXPECT_EQ(Status(0x0907), 2);
  EXPECT_EQ(peer->Recorded().size(), before + 1);
}

TEST_F(Modem, ALiveOwnersLockIsBusyAndADeadOwnersIsTakenOver) {
  kelutest::WriteFile(LockFile(), std::to_string(getpid()) + "\n");
  EXPECT_EQ(Status(0x0901), kModemLockBusy);
  EXPECT_EQ(kelutest::ReadFile(LockFile()), std::to_string(getpid()) + "\n");
  // Without an owner the file may be just being written: still busy.
  kelutest::WriteFile(LockFile(), "");
  EXPECT_EQ(Status(0x0901), kModemLockBusy);

  pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  kelutest::WriteFile(LockFile(), std::to_string(dead) + "\n");
  EXPECT_EQ(Status(0x0901), kModemOpened);
  EXPECT_NE(strtol(kelutest::ReadFile(LockFile()).c_str(), nullptr, 10), dead);
}

TEST_F(Modem, InitAndDialAnswerByTheModemsLinesInOrder) {
  ASSERT_EQ(Status(0x0901), kModemOpened);
  EXPECT_EQ(Status(0x0903), 0);
  ASSERT_TRUE(KeluFakeModemWaitCommands(1, 5000));
  EXPECT_EQ(KeluFakeModemCommands()[0], "ATS6=2S7=30S8=2S9=6S10=7S11=70%C0&D2+MS=V22B");

  struct Case {
    const char* number;
    uint8_t result;
  } cases[] = {{"5551200", kDialConnect1200}, {"5552400", kDialConnect}, {"5550300", kDialConnect300},
               {"5559999", kDialBusy}, {"5550000", kDialNoCarrier}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(Dial(c.number), c.result);
    peer->Send(CardMessage(0x0910, 32, 0));  // hang up, at once
    ASSERT_TRUE(WaitFor([] { return (LineStatus() & kSerialStatusCarrier) == 0; }));
  }
  auto commands = KeluFakeModemCommands();
  EXPECT_EQ(commands[1], "atdt5551200");
}

// The dial command takes the phone configuration's method and prefixes; a
// prefix of ",#" and three digits is dropped, with a letter among them kept.
TEST_F(Modem, DialingFollowsThePhoneConfiguration) {
  ASSERT_EQ(Status(0x0901), kModemOpened);
  ZelMempool* p = ZelThread::CurrentPool();
  auto text = [&](const char* t) {
    ref<ZelString> s;
    ZelString::Create(&s, p, t);
    return s;
  };
  ASSERT_EQ(SetDialMethod(p, 1), 0);
  ASSERT_EQ(SetDialPrefix(p, text(",#123")), 0);
  ASSERT_EQ(SetCallWaitingPrefix(p, text("*70,")), 0);
  EXPECT_EQ(Dial("5551200"), kDialConnect1200);
  peer->Send(CardMessage(0x0910, 32, 0));
  ASSERT_TRUE(WaitFor([] { return (LineStatus() & kSerialStatusCarrier) == 0; }));
  ASSERT_EQ(SetDialPrefix(p, text(",#12a")), 0);
  EXPECT_EQ(Dial("5551200"), kDialConnect1200);
  auto commands = KeluFakeModemCommands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[commands.size() - 2], "atdp*70,5551200");
  EXPECT_EQ(commands.back(), "atdp,#12a*70,5551200");
}

// A number that is not a dial string would reach the modem as a command of
// its own ("\r"), and one that does not fit would dial something else.
TEST_F(Modem, ANumberThatIsNoDialStringOrDoesNotFitIsRefused) {
  ASSERT_EQ(Status(0x0901), kModemOpened);
  size_t commands = KeluFakeModemCommands().size();
  EXPECT_EQ(Dial("555\rATH"), kDialFailed);
  EXPECT_EQ(Dial("555;1"), kDialFailed);
  EXPECT_EQ(Dial(std::string(252, '5')), kDialFailed);
  EXPECT_EQ(Dial(""), kDialFailed);
  EXPECT_EQ(KeluFakeModemCommands().size(), commands);
  EXPECT_EQ(Dial("5551200"), kDialConnect1200);
}

TEST_F(Modem, StringsGoOutAndComeBackWithTheirCountsAndLengths) {
  ASSERT_EQ(Status(0x0901), kModemOpened);
  ASSERT_EQ(Dial("5551200"), kDialConnect1200);
  Bytes put = {0, 4, 'a', 'b', 'c', 'd'};
  Bytes r = Ask(0x0909, put);
  ASSERT_GE(r.size(), 15u);
  EXPECT_EQ(r[13] << 8 | r[14], 4);
  r = Ask(0x090B, {0, 10, 0, 150});
  ASSERT_EQ(r.size(), 32u);
  EXPECT_EQ(r[0] << 8 | r[1], 32);
  EXPECT_EQ(r[12] & 8, 8);
  EXPECT_EQ(r[13] << 8 | r[14], 4);
  EXPECT_EQ(Bytes(r.begin() + 15, r.begin() + 19), Text("abcd"));

  Bytes forty(40, 'z');
  Bytes put40 = {0, 40};
  put40.insert(put40.end(), forty.begin(), forty.end());
  Ask(0x0909, put40, 12 + 2 + 40);
  r = Ask(0x090B, {0, 40, 0, 200});
  EXPECT_EQ(r[0] << 8 | r[1], 56);
  EXPECT_EQ(r[12] & 8, 0);
  EXPECT_EQ(Bytes(r.begin() + 15, r.begin() + 55), forty);

  EXPECT_EQ(Status(0x090D), 0);  // on hook: the carrier is gone
  EXPECT_EQ(LineStatus() & kSerialStatusCarrier, 0u);
}

// With LOG5505TOSERIAL the card's service texts go to the diagnostic
// serial file: made for the box's user alone, and never through a link. The
// services' thread reads the variable when it is started, and opens the
// file at the first text.
struct SerialFile : Modem {
  void SetUp() override {
    setenv("LOG5505TOSERIAL", "1", 1);
    Modem::SetUp();
    unsetenv("LOG5505TOSERIAL");
  }
  // Sends a service text and waits until it was handled.
  void SendText() {
    peer->Send(CardMessage(kCamServiceMessage, 16, 0, {1, 'a', 'b', 'c'}));
    Status(0x0907);  // answered after the text, by the same thread
  }
  const std::string serial = kelutest::Root() + kKeluDiagnosticSerial;
};

TEST_F(SerialFile, ServiceTextsGoToAFileOnlyTheBoxUserReads) {
  SendText();
  struct stat st;
  ASSERT_EQ(lstat(serial.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(kelutest::ReadFile(serial), "abc\n");
}

TEST_F(SerialFile, ALinkPlantedAtTheNameIsNotFollowed) {
  const std::string beside = kelutest::Root() + "/beside";
  kelutest::WriteFile(beside, "kept\n");
  unlink(serial.c_str());
  ASSERT_EQ(symlink(beside.c_str(), serial.c_str()), 0);
  SendText();
  EXPECT_EQ(kelutest::ReadFile(beside), "kept\n");
}

TEST_F(Modem, TheHostIdentityComesFromTheSerialNumber) {
  auto id = [&](const char* serial) {
    if (serial)
      setenv("SerialNumber", serial, 1);
    else
      unsetenv("SerialNumber");
    return CamServices::HostSerial();
  };
  EXPECT_EQ(id("0000000123456"), 0x123456u);
  EXPECT_EQ(id("1234567"), 0u);  // no eighth character
  EXPECT_EQ(id(nullptr), 0u);
  unsetenv("SerialNumber");
  ASSERT_TRUE(WaitWritten(kCamHostIdentity));
  Bytes m = Written(kCamHostIdentity)[0].message;
  EXPECT_EQ(m[12], 0x53);
  EXPECT_EQ(m[13] << 24 | m[14] << 16 | m[15] << 8 | m[16], static_cast<int>(kCamDefaultHostId));
}

}  // namespace
