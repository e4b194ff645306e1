// The modem dialogue against the fake modem: the commands by modem type,
// the dial results, the logins and the "vrclient_dialcode" record.
#include "comm/modem.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comm/tests/commtest.h"
#include "platform/fakemodem.h"

namespace {

using kelutest::ReadFile;
using kelutest::Root;

// Shared by kNewSetup and the 2107 row. The old modem's line starts the same way but ends in
// another +MS value, so its row writes it out.
const char kV34[] = "ATW2S6=8S7=50S11=100%C0&D2+MS=V34";

// One row of the table: the profile, the three setup values and the dial reply go in; the result
// code, the modem type and the exact command list must come out.
struct Case {
  const char* name;
  KeluModemProfile profile;
  int32_t threshold;
  int32_t phoneCheck;
  int32_t toneCheck;
  const char* dialReply;
  int32_t code;
  int32_t type;
  std::vector<std::string> commands;  // what the modem heard, in order
};

// The defaults describe a modem on a free line that takes AT-TTE and asks for a login, so a row
// names just what differs: Profile("P2109", 12) changes the voltage alone.
KeluModemProfile Profile(const char* ident, int voltage = 48, uint32_t taken = 0, bool tte = true,
                         bool login = true) {
  KeluModemProfile p;
  p.ident = ident;
  p.voltage = voltage;
  p.register7 = taken;
  p.tteOk = tte;
  p.login = login;
  return p;
}

class ModemTest : public commtest::CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    setenv("MODEM_GUARD_MS", "0", 1);
  }
  void TearDown() override {
    // The time-outs sit in the environment of the whole process. Clearing them here keeps a test
    // that stopped at an ASSERT from leaving one-second limits to the next.
    Quick(false);
    // The external-port test leaves its modem to this line. The looping tests stop theirs in every
    // round and set modemPid back to -1, so -1 can arrive here too.
    KeluFakeModemStop(modemPid);
    CommTest::TearDown();
  }
  ref<ModemSetup> Setup(int32_t threshold, int32_t phoneCheck, int32_t toneCheck) {
    ref<ModemSetup> setup = new (pool) ModemSetup();
    setup->nDetectThreshold = threshold;
    setup->fPhoneAvailDetect = phoneCheck;
    setup->fDialToneDetect = toneCheck;
    // The prefix goes straight in front of the number: "ATDT" + ",#034" + "5551234" is the
    // "ATDT,#0345551234" that the tests expect.
    setup->dialPrefix = new (pool) ZelString(",#034");
    setup->callWaitingPrefix = new (pool) ZelString("");
    setup->number = new (pool) ZelString("5551234");
    setup->pppUser = new (pool) ZelString("boxuser");
    setup->pppPassword = new (pool) ZelString("secret");
    return setup;
  }
  // Cases that end in a time-out wait one second; the others keep the
  // dialogue's own times, so a busy machine cannot turn them into one.
  static void Quick(bool quick) {
    for (const char* name : {"MODEM_EXPECT_TIMEOUT", "MODEM_DIAL_TIMEOUT"}) {
      if (quick) setenv(name, "1", 1);
      else unsetenv(name);
    }
  }
  pid_t modemPid = -1;
};

// The setup lines the P2109 and P3000 rows have in common. The 2107 row has threshold 0 and
// expects AT-STE=0 instead of AT-STE=2, so it can't use this list.
const std::vector<std::string> kNewSetup = {"ATQ0", "ATS0=0", "AT+GCI=B5", "AT-STE=2", kV34, "ATW1X4"};

// Strings the parts together in order, so that rows can share kNewSetup. The "no carrier" row gets
// 2 + 6 + 2 + 1 = 11 commands this way.
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(ModemTest, CommandsAndResultsByModemType) {
  const std::string dial = "ATDT,#0345551234";
  const std::vector<std::string> hangup = {"ATH"};
  // The middle value of AT-TTE is the threshold: the row with 150 tries 150, then 200, and ends
  // with 46 when both are refused. A taken line ends with 9 before any setup command and without
  // ATH, while a failure after the dial is followed by ATH.
  const Case cases[] = {
      {"2109 connects and logs in", Profile("P2109"), 200, 1, 1, "CONNECT 31200", 1, kModem2109,
       Join({{"ATZ", "ATI3", "AT-TRV"}, kNewSetup, {"AT-TTE=1500,200,500", dial, "boxuser", "secret"}})},
      {"2107 with threshold 0 skips the pick-up voltage", Profile("P2107"), 0, 0, 1, "CONNECT 31200", 1, kModem2107,
       {"ATZ", "ATI3", "ATQ0", "ATS0=0", "AT+GCI=B5", "AT-STE=0", kV34, "ATW1X4", dial, "boxuser", "secret"}},
      {"a line at 12 V is taken: no dialling", Profile("P2109", 12), 200, 1, 1, "CONNECT", 9, kModem2109,
       {"ATZ", "ATI3", "AT-TRV"}},
      {"no dial tone hangs up", Profile("P3000"), 200, 0, 0, "NO DIALTONE", 10, kModemNew,
       Join({{"ATZ", "ATI3"}, kNewSetup, {"ATX3", "AT-TTE=1500,200,500", dial}, hangup})},
      {"busy", Profile("P2109"), 200, 0, 1, "BUSY", 24, kModem2109,
       Join({{"ATZ", "ATI3"}, kNewSetup, {"AT-TTE=1500,200,500", dial}, hangup})},
      {"no carrier", Profile("P2109"), 200, 0, 1, "NO CARRIER", 12, kModem2109,
       Join({{"ATZ", "ATI3"}, kNewSetup, {"AT-TTE=1500,200,500", dial}, hangup})},
      {"no answer in the dial time", Profile("P2109"), 200, 0, 1, "", 13, kModem2109,
       Join({{"ATZ", "ATI3"}, kNewSetup, {"AT-TTE=1500,200,500", dial}, hangup})},
      {"the modem's ERROR to the dial", Profile("P2109"), 200, 0, 1, "ERROR", 0, kModem2109,
       Join({{"ATZ", "ATI3"}, kNewSetup, {"AT-TTE=1500,200,500", dial}, hangup})},
      {"a login prompt that never comes", Profile("P2109", 48, 0, true, false), 200, 0, 1, "CONNECT 31200", 13,
       kModem2109, Join({{"ATZ", "ATI3"}, kNewSetup, {"AT-TTE=1500,200,500", dial}, hangup})},
      {"pick-up voltage refused", Profile("P2109", 48, 0, false), 150, 0, 1, "CONNECT", 46, kModem2109,
       Join({{"ATZ", "ATI3"}, kNewSetup, {"AT-TTE=1500,150,500", "AT-TTE=1500,200,500"}, hangup})},
      {"an unknown identification", Profile(""), 200, 0, 1, "CONNECT", 46, kModemUnknown, {"ATZ", "ATI3", "ATH"}},
      {"old modem, line free", Profile("V1.610 FAX"), 200, 1, 1, "CONNECT 2400", 1, kModemOld,
       {"ATZ", "ATI3", "AT!0007m", "02 ", "AT!0007m", "00 ", "AT!0007", "AT!0007m", "02 ", "ATQ0", "ATS0=0",
        "ATW2S6=8S7=50S11=100%C0&D2+MS=11,1,300,33600,0,0", dial, "boxuser", "secret"}},
      {"old modem, line taken", Profile("V1.610 FAX", 48, 1), 200, 1, 1, "CONNECT 2400", 9, kModemOld,
       {"ATZ", "ATI3", "AT!0007m", "02 ", "AT!0007m", "00 ", "AT!0007"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modemPid = KeluFakeModemStart({{"5551234", c.dialReply}}, c.profile);
    ASSERT_GT(modemPid, 0);
    // The two rows with code 13 and the one without an identification wait for something that
    // never comes. The other row with 46 gets its refusals as answers, so it keeps the normal
    // times.
    Quick(c.code == 13 || (c.code == 46 && c.type == kModemUnknown));
    ref<Modem> modem = new (pool) Modem(Setup(c.threshold, c.phoneCheck, c.toneCheck));
    int32_t code = -1;
    // Only code 1 goes with a return of 0. Code 0, the modem's ERROR to the dial, counts as a
    // failure as well.
    EXPECT_EQ(c.code == 1 ? 0 : 0xffff, modem->Connect(&code));
    EXPECT_EQ(c.code, code);
    EXPECT_EQ(c.type, modem->Type());
    // Compared while the Modem still exists, because destroying it hangs up and would add an ATH
    // to the lists of the connected rows.
    EXPECT_EQ(c.commands, KeluFakeModemCommands());
    std::string record = "CODE=" + std::to_string(c.code) +
                         " PHONE=5551234 PREFIX=,#034 CALL_WAIT_PREFIX= PHONE_AVAIL_DETECT=" +
                         std::to_string(c.phoneCheck) + " DIAL_TONE_DETECT=" + std::to_string(c.toneCheck) +
                         " TONE_OR_PULSE=0 MODEM_MODE=0";
    EXPECT_NE(std::string::npos, ReadFile(Root() + "/var/log/svclog").find(record));
    // Two rows can expect the same record: both rows with 46 have the same two detect flags. A
    // record left from the earlier one would hide that the later one wrote none.
    unlink((Root() + "/var/log/svclog").c_str());
    // Destroyed before the fake modem stops, so that the hang-up still has a modem to go to.
    modem = nullptr;
    KeluFakeModemStop(modemPid);
    modemPid = -1;
  }
}

// The setup asks for the phone check and turns the tone check off, yet the modem must hear no
// ATI3, AT-TRV or ATX3: on an external port the dial follows ATZ directly.
TEST_F(ModemTest, ExternalPortGoesFromResetToDialling) {
  KeluModemProfile profile;
  profile.external = true;
  modemPid = KeluFakeModemStart({{"5551234", "CONNECT 31200"}}, profile);
  ASSERT_GT(modemPid, 0);
  ref<ModemSetup> setup = Setup(200, 1, 0);
  setup->fExternalPort = 1;
  setup->nPortSpeed = 38400;
  ref<Modem> modem = new (pool) Modem(setup);
  int32_t code = -1;
  EXPECT_EQ(0, modem->Connect(&code));
  EXPECT_EQ(1, code);
  EXPECT_EQ(kModemExternal, modem->Type());
  EXPECT_EQ((std::vector<std::string>{"ATZ", "ATDT,#0345551234", "boxuser", "secret"}), KeluFakeModemCommands());
  EXPECT_TRUE(logs->Has("Setting modem to 38400 baud"));
  EXPECT_TRUE(logs->Has("External port"));
}

TEST_F(ModemTest, LineStatusInterruptOnlyForTheOldModemAndStatistics) {
  for (const char* ident : {"V1.610 FAX", "P2109"}) {
    SCOPED_TRACE(ident);
    modemPid = KeluFakeModemStart({{"5551234", "CONNECT 2400"}}, Profile(ident));
    ASSERT_GT(modemPid, 0);
    ref<Modem> modem = new (pool) Modem(Setup(0, 0, 1));
    int32_t code = -1;
    ASSERT_EQ(0, modem->Connect(&code));
    modem->EnableLineStatusInterrupt();
    // Taken before the hang-up; its size is the base for the wait further down.
    std::vector<std::string> heard = KeluFakeModemCommands();
    bool old = ident[0] == 'V';
    EXPECT_EQ(old, heard.back() == "0x545E 0");
    EXPECT_EQ(old, logs->Has("ModemImpl::enableLineStatusInterrupt old modem, set status 0."));
    EXPECT_EQ(!old, logs->Has("ModemImpl::enableLineStatusInterrupt: modem of type 4, lineStatusInterrupt DISABLED"));
    modem = nullptr;  // hangs up
    // The fake modem is a process of its own and may note the ATH late. Waiting for one more entry
    // than before fixes the order, so the statistics commands come after it.
    ASSERT_TRUE(KeluFakeModemWaitCommands(static_cast<uint32_t>(heard.size() + 1), kelutest::kPatienceMs));
    Modem::LogStatistics(pool);
    heard = KeluFakeModemCommands();
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ((std::vector<std::string>{"ATH", "AT&V1&V2", "ATZ"}),
              std::vector<std::string>(heard.end() - 3, heard.end()));
    EXPECT_TRUE(logs->Has("LAST TX rate........ 31200 BPS"));
    KeluFakeModemStop(modemPid);
    modemPid = -1;
    // Without this the old modem's message from the first round would still be found in the
    // second, where it must be absent.
    logs->Clear();
  }
}

}  // namespace
