/*
 * Checks how a call's dial-up configuration is put together from resource texts, password
 * settings, stored phone settings and the configuration file, and how codes in the dial prefix
 * change the modem setup. The base fixture prepares the database, log collector and main thread
 * but starts no globals, because CommGlobals::Init loads the resources and a test must store its
 * texts before that. The derived fixture stores the full table and starts at once. Its tests
 * change one setting after another and call MakeDialConfig anew, so later steps build on the
 * settings left by earlier ones.
 */
#include "comm/dialconfig.h"

#include <iterator>
#include <string>
#include <utility>

#include "comm/commglobals.h"
#include "comm/tests/commtest.h"
#include "comm/tests/dialtexts.h"
#include "db/config/dbsetupphoneconfig.h"
#include "db/core/dbthreadstate.h"
#include "db/schema/dbareacode.h"
#include "db/schema/tests/schemadb.h"

namespace {

using kelutest::Root;

// Every text of the group, as the box's resources bring it.
const commtest::DialText kTexts[] = {
    {kRmBakPhone, "8005559999"}, {kRmDefHost, "def.host"},   {kRmDefPhone, "8005550000"},
    {kRmDefPort, "80"},          {kRmDefPppPasswd, "defpw"}, {kRmDefPppUser, "defuser"},
    {kRmDefPppDomain, "isp"},    {kRmEmgHost, "emg.host"},   {kRmEmgPhone, "911000"},
    {kRmEmgPort, "81"},          {kRmEmgPppPasswd, "emgpw"}, {kRmEmgPppUser, "emguser"}};

// The client's globals over a database whose resources the test stores.
struct DialBase : schematest::SchemaDb {
  void SetUp() override {
    SchemaDb::SetUp();
    logs = std::make_unique<commtest::LogCollector>();
    main = std::make_unique<commtest::MainThread>(pool);
    // The serial number, the call id saved in Start and the domain text together give the PPP user
    // the tests expect, "SN9.1234@isp".
    setenv("SerialNumber", "SN9", 1);
  }
  // Kept out of SetUp so that a test can first store its own texts, or none.
  void Start() {
    ASSERT_EQ(CommGlobals::Init(pool), 0);
    CommGlobals::SaveLastCallId("1234");
  }
  // Undoes SetUp in reverse: the globals go while the main thread still exists, the thread drops
  // the resources it holds, and the database goes last. Some tests have destroyed the globals
  // already, so Destroy is called here a second time for them.
  void TearDown() override {
    CommGlobals::Destroy();
    main.reset();
    logs.reset();
    // The environment belongs to the process, so a password left set would replace the resource
    // text in the next test.
    for (const char* name : {"SerialNumber", "DefPppPasswd", "EmgPppPasswd"}) unsetenv(name);
    SchemaDb::TearDown();
  }
  static ref<ZelString> S(const char* text) { return new (pool) ZelString(text); }
  static std::string Text(const char* name) {
    ref<ZelString> text;
    CommDialResource(&text, pool, name);
    return text->Utf8();
  }
  std::unique_ptr<commtest::LogCollector> logs;
  std::unique_ptr<commtest::MainThread> main;
};

// Starts from the complete table, so its tests can change phone settings right away.
struct DialTest : DialBase {
  void SetUp() override {
    DialBase::SetUp();
    commtest::StoreDialTexts({std::begin(kTexts), std::end(kTexts)});
    Start();
  }
};

using DialTexts = DialBase;

TEST_F(DialTexts, EachNameReadsItsTextFromTheResources) {
  // One text short, so a missing item of a present group shows too.
  commtest::StoreDialTexts({std::begin(kTexts) + 1, std::end(kTexts)});
  Start();
  // "BakPhone" is empty because the first row of the table was not stored. A name that is not
  // known at all reads the same way, as an empty text.
  const std::pair<const char*, const char*> names[] = {
      {"BakPhone", ""},          {"DefHost", "def.host"},  {"DefPhone", "8005550000"}, {"DefPort", "80"},
      {"DefPppPasswd", "defpw"}, {"DefPppUser", "defuser"}, {"DefPppDomain", "isp"},   {"EmgHost", "emg.host"},
      {"EmgPhone", "911000"},    {"EmgPort", "81"},        {"EmgPppPasswd", "emgpw"},  {"EmgPppUser", "emguser"},
      {"NoSuchName", ""}};
  for (auto [name, text] : names) EXPECT_EQ(Text(name), text) << name;
  // Listed at the start, passwords masked and never in any record.
  EXPECT_TRUE(logs->Has("testResource: (BakPhonedoes not exist) (DefHost=def.host) (DefPhone=8005550000) "
                        "(DefPort=80) (DefPppPasswd=********) (DefPppUser=defuser) (EmgHost=emg.host) "
                        "(EmgPhone=911000) (EmgPort=81) (EmgPppPasswd=********) (EmgPppUser=emguser)"));
  // The domain is read but not listed.
  EXPECT_FALSE(logs->Has("isp)"));
  ref<DialConfig> config;
  // Building a configuration handles the real password, so the scan below also covers the records
  // of this step and not just those of the start.
  ASSERT_EQ(MakeDialConfig(pool, 0, 1, &config), 0);
  EXPECT_STREQ(config->pppPassword->Utf8(), "defpw");
  for (const std::string& record : logs->Texts()) {
    EXPECT_EQ(record.find("defpw"), std::string::npos) << record;
    EXPECT_EQ(record.find("emgpw"), std::string::npos) << record;
  }
}

TEST_F(DialTexts, PasswordsAreSettingsWithTheResourceAsDefault) {
  commtest::StoreDialTexts({std::begin(kTexts), std::end(kTexts)});
  // One password is set and the other is not: "boxpw" replaces the stored "defpw", while the
  // emergency password falls back to its resource text.
  setenv("DefPppPasswd", "boxpw", 1);
  Start();
  EXPECT_EQ(Text("DefPppPasswd"), "boxpw");
  EXPECT_EQ(Text("EmgPppPasswd"), "emgpw");
  // Only the passwords are settings: a setting of another name is no text.
  setenv("DefHost", "setting.host", 1);
  EXPECT_EQ(Text("DefHost"), "def.host");
  unsetenv("DefHost");
  EXPECT_FALSE(logs->Has("boxpw"));
}

TEST_F(DialTexts, AMissingGroupReadsAsEmptyAndIsLogged) {
  // No software system at all, then one whose resources lack the group.
  for (bool otherGroup : {false, true}) {
    SCOPED_TRACE(otherGroup);
    if (otherGroup) commtest::StoreTexts(0x120000, {{0x120014, "75"}});
    // Without this, records of the first round would satisfy the checks of the second.
    logs->Clear();
    // Start succeeds although the group is missing. The lack shows later, when a forced toll-free
    // call finds the default number empty and MakeDialConfig fails.
    Start();
    EXPECT_TRUE(logs->Has("Resource group 0x31 not found"));
    EXPECT_TRUE(logs->Has("resource mgr initialized"));
    EXPECT_TRUE(logs->Has("(DefHostdoes not exist)"));
    EXPECT_EQ(Text("DefHost"), "");
    ref<DialConfig> config;
    EXPECT_EQ(MakeDialConfig(pool, 0, 1, &config), 0xffff);
    EXPECT_TRUE(logs->Has("No valid phone number to use!"));
    // Each round needs its own Init, since the second one has to find the software system stored
    // in between.
    CommGlobals::Destroy();
  }
}

TEST_F(DialTexts, ABadResourceFileFailsTheCallRequestAndLeavesNothing) {
  uint32_t group = 0;
  // The group's id is kept so that the transaction below can open the stored group and replace its
  // file.
  commtest::StoreTexts(kRmGroupServiceConnection, {std::begin(kTexts), std::end(kTexts)}, &group);
  // The group names a packed file that is no resource file.
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              // Each step runs only if those before it returned 0, so Tx receives the first
              // failing status. The 19 is the length of the text without its terminator.
              uint32_t file = 0;
              ZelStatus s = FsFile::Put(TmTransaction::Current(), "not a resource file", 19, &file);
              if (!s) s = FsFile::Ref(TmTransaction::Current(), file);
              ref<DbObject> g;
              if (!s) s = DbDatabase::OpenObjectByObjId(pool, DbObjId{group, -1}, &g);
              if (!s) g->SetFile(DbResourceGroupBaseData::kAttrCompressedFile, file);
              return s;
            }),
            0);
  // Init fails while loading the resources, before it lists the texts, which is why no
  // "testResource:" record appears.
  EXPECT_NE(CommGlobals::Init(pool), 0);
  EXPECT_TRUE(logs->Has("Failed to initialize resourcemgr"));
  EXPECT_FALSE(logs->Has("testResource:"));
  // Nothing stays registered: the next call request starts afresh.
  EXPECT_FALSE(CommGlobals::Get());
  EXPECT_FALSE(GetResourceManagerState());
}

TEST_F(DialTest, TheNumberAndTheServer) {
  // The third argument of MakeDialConfig forces toll-free, and the second then chooses the backup
  // number: 1, 1 gives "8005559999" and 0, 1 gives "8005550000". With 0, 0 the stored settings
  // decide.
  ref<DialConfig> config;
  ASSERT_EQ(SetTollFreeAuth(pool, 0), 0);
  // Nothing set, no Ethernet: no number.
  EXPECT_EQ(MakeDialConfig(pool, 0, 0, &config), 0xffff);
  EXPECT_FALSE(config);
  EXPECT_TRUE(logs->Has("No valid phone number to use!"));
  // Forced toll-free: the backup number when asked for, else the default.
  ASSERT_EQ(MakeDialConfig(pool, 1, 1, &config), 0);
  EXPECT_STREQ(config->number->Utf8(), "8005559999");
  ASSERT_EQ(MakeDialConfig(pool, 0, 1, &config), 0);
  EXPECT_STREQ(config->number->Utf8(), "8005550000");
  EXPECT_STREQ(config->host->Utf8(), "def.host");
  // The user is built from the serial number, a dot, the call id, "@" and the domain; the stored
  // text "defuser" is not used here.
  EXPECT_STREQ(config->pppUser->Utf8(), "SN9.1234@isp");
  // Toll-free as authorised.
  ASSERT_EQ(SetTollFreeAuth(pool, 2), 0);
  ASSERT_EQ(MakeDialConfig(pool, 0, 0, &config), 0);
  EXPECT_STREQ(config->number->Utf8(), "8005550000");
  // A local access number wins over toll-free.
  ASSERT_EQ(SetDialInNumber(pool, S("415"), S("1"), S("5551212")), 0);
  ASSERT_EQ(MakeDialConfig(pool, 0, 0, &config), 0);
  EXPECT_STREQ(config->number->Utf8(), "14155551212");
  // 911: all five emergency values, whatever the local number is.
  ASSERT_EQ(SetDialConfig(pool, S("911")), 0);
  ASSERT_EQ(MakeDialConfig(pool, 0, 0, &config), 0);
  EXPECT_STREQ(config->number->Utf8(), "911000");
  EXPECT_STREQ(config->host->Utf8(), "emg.host");
  EXPECT_STREQ(config->port->Utf8(), "81");
  // The emergency user is taken as stored, without serial number, call id or domain.
  EXPECT_STREQ(config->pppUser->Utf8(), "emguser");
  EXPECT_STREQ(config->pppPassword->Utf8(), "emgpw");
}

// The local area code's data version goes with the configuration; a
// missing object or version leaves it empty.
TEST_F(DialTest, TheAreaCodeVersion) {
  ASSERT_EQ(SetTollFreeAuth(pool, 2), 0);
  ref<DialConfig> config;
  ASSERT_EQ(MakeDialConfig(pool, 0, 0, &config), 0);
  EXPECT_STREQ(config->areaCodeVersion->Utf8(), "");
  // The area code is now known but has no object in the database, so the code is filled in and the
  // version stays empty.
  ASSERT_EQ(SetLocalAreaCode(pool, S("415")), 0);
  ASSERT_EQ(MakeDialConfig(pool, 0, 0, &config), 0);
  EXPECT_STREQ(config->localAreaCode->Utf8(), "415");
  EXPECT_STREQ(config->areaCodeVersion->Utf8(), "");
  ZelStatus err = 0;
  // Schema checks are off just while the object is made, and on again before the assertion, which
  // could otherwise leave the test with them still off.
  DbSetIgnoreSchema(true);
  Make(DbAreaCode::kTypeCode, [](DbObject* o) {
    o->SetStringUtf8(DbAreaCodeBaseData::kAttrDBAreaCode, "415");
    o->SetInt(DbAreaCodeBaseData::kAttrServerVersion, 17);
  }, &err);
  DbSetIgnoreSchema(false);
  ASSERT_EQ(err, 0);
  ASSERT_EQ(MakeDialConfig(pool, 0, 0, &config), 0);
  // The version is stored as the integer 17 and handed out as text.
  EXPECT_STREQ(config->areaCodeVersion->Utf8(), "17");
}

TEST_F(DialTest, TheConfigurationFileLine) {
  // The code selects a line of the configuration file. The fields of a line are code, number,
  // host, port, user, password and domain.
  ASSERT_EQ(SetDialConfig(pool, S("123")), 0);
  ref<DialConfig> config;
  // A code the file does not list fails the call.
  kelutest::WriteFile(Root() + "/etc/vrclient.conf", "999:1:h:1:u:p:d\n");
  EXPECT_EQ(MakeDialConfig(pool, 0, 1, &config), 0xffff);
  // The first line starts with the same digits, "12", but is passed over: the whole first field
  // has to equal the code.
  kelutest::WriteFile(Root() + "/etc/vrclient.conf", "12:x\n123:5551000:127.0.0.1:8080:user:secret:dom\n");
  ASSERT_EQ(MakeDialConfig(pool, 0, 1, &config), 0);
  EXPECT_STREQ(config->number->Utf8(), "5551000");
  EXPECT_STREQ(config->host->Utf8(), "127.0.0.1");
  EXPECT_STREQ(config->port->Utf8(), "8080");
  // The user from the file stands alone, with neither the serial number nor "@dom" attached.
  EXPECT_STREQ(config->pppUser->Utf8(), "user");
  // The line is kept without its code and with a colon added at the end, so the last field is
  // closed like the others.
  EXPECT_STREQ(config->configLine->Utf8(), "5551000:127.0.0.1:8080:user:secret:dom:");
  // Empty fields change nothing; a last line without its line feed fails.
  kelutest::WriteFile(Root() + "/etc/vrclient.conf", "123::::::\n");
  ASSERT_EQ(MakeDialConfig(pool, 0, 1, &config), 0);
  // The default host is back because each call builds a new configuration; nothing of the previous
  // file line is carried over.
  EXPECT_STREQ(config->host->Utf8(), "def.host");
  kelutest::WriteFile(Root() + "/etc/vrclient.conf", "123:5551000:h:1:u:p:d");
  EXPECT_EQ(MakeDialConfig(pool, 0, 1, &config), 0xffff);
  // Four fields instead of seven fail the call, while the seven empty ones above were accepted.
  kelutest::WriteFile(Root() + "/etc/vrclient.conf", "123:5551000:h:1\n");
  EXPECT_EQ(MakeDialConfig(pool, 0, 1, &config), 0xffff);
}

TEST_F(DialTest, DialCodes) {
  // A code is ",#" and three digits: the first selects the function and the other two are its
  // value. ",#112" is function 1 with value 12 and gives the threshold 120. An unknown value or
  // function logs a notice and leaves the defaults 0, 200 and 38400. Text up to the end of the
  // code is removed, so "9,#03470" leaves "70", while "9," holds no code and stays whole.
  struct Case {
    const char* prefix;
    const char* dialled;
    int32_t mode, threshold, external, pppSerial, speed, broadband;
    const char* notice;
  } cases[] = {
      {",#034", "", 0, 200, 0, 0, 38400, 0, "Backdoor code 0, set modem speed"},
      {",#090", "", 1, 200, 0, 0, 38400, 0, "Backdoor code 0, set modem speed"},
      {",#055", "", 0, 200, 0, 0, 38400, 0, "Unknown modem speed = 55"},
      {",#112", "", 0, 120, 0, 0, 38400, 0, "Backdoor code 1, set detection"},
      {",#012", "", 0, 200, 0, 0, 38400, 0, "Unknown modem speed = 12"},
      {",#238", "", 0, 200, 1, 1, 38400, 0, "Backdoor code 2, enable PPP over serial port"},
      {",#311", "", 0, 200, 1, 0, 115200, 0, "Backdoor code 3, generic modem on serial port"},
      {",#399", "", 0, 200, 0, 0, 38400, 0, "Unknown port speed code = 99"},
      {",#401", "", 0, 200, 0, 0, 38400, 1, "Backdoor code 4, enable calls via broadband"},
      {",#400", "", 0, 200, 0, 0, 38400, 0, "Backdoor code 4, disable calls via broadband"},
      {",#512", "", 0, 200, 0, 0, 38400, 0, "Unknown backdoor code = 5"},
      {"9,#03470", "70", 0, 200, 0, 0, 38400, 0, "Backdoor code 0"},
      {"9,", "9,", 0, 200, 0, 0, 38400, 0, ""},
  };
  for (const Case& c : cases) {
    // Neighbouring rows expect the same notice, so an old record would hide a missing one.
    logs->Clear();
    ref<DialConfig> config = new (pool) DialConfig(pool);
    config->dialPrefix = S(c.prefix);
    ref<ModemSetup> setup;
    ParseDialCodeFrom(&setup, pool, config, 0);
    EXPECT_STREQ(setup->dialPrefix->Utf8(), c.dialled) << c.prefix;
    EXPECT_EQ(setup->nModemMode, c.mode) << c.prefix;
    EXPECT_EQ(setup->nDetectThreshold, c.threshold) << c.prefix;
    EXPECT_EQ(setup->fExternalPort, c.external) << c.prefix;
    EXPECT_EQ(setup->fPppOverSerial, c.pppSerial) << c.prefix;
    EXPECT_EQ(setup->nPortSpeed, c.speed) << c.prefix;
    EXPECT_EQ(setup->fBroadband, c.broadband) << c.prefix;
    // An empty notice means that the row makes no claim about the log.
    if (*c.notice) {
      EXPECT_TRUE(logs->Has(c.notice)) << c.prefix;
    }
  }
}

}  // namespace
