// The phone configuration: the fill-in of a new object, the dial options
// record between a screen and the database, the toll-free authorisation and
// the questions the service client asks before it dials.
#include <gtest/gtest.h>

#include <string>

#include "db/config/dbsetupphoneconfig.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbindexnames.h"
#include "db/schema/tests/schemadb.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"

namespace {

struct PhoneTest : schematest::SchemaDb {
  static ref<ZelString> S(const char* text) { return new (pool) ZelString(text); }
  static std::string Text(const ref<ZelString>& s) { return s ? s->Utf8() : "<null>"; }

  // A stored AreaCode object for code with one entry per phone number.
  static void StoreAreaCode(const char* code, std::initializer_list<const char*> numbers) {
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> area;
                ZelStatus s = DbDatabase::CreateObject(pool, 66, &area);
                if (s) return s;
                area->AddStringUtf8(DbIndexAttr(66, "DBAreaCode"), code);
                for (const char* number : numbers) {
                  ref<DbObject> entry;
                  if ((s = DbDatabase::CreateSubobject(pool, 67, area.get(), &entry))) return s;
                  entry->AddStringUtf8(0x430011, number);
                  entry->AddStringUtf8(DbIndexAttr(67, "City"), "Town");
                  area->AddObject(0x420011, entry.get());
                }
                return kZelOk;
              }),
              0);
  }
};

TEST_F(PhoneTest, NewObjectGivesTheStartOptionsAndSavingMarksTheDialInSet) {
  ref<SetupDialOptions> options = new (pool) SetupDialOptions(pool);
  options->dialToneCheckM = 7;
  options->LoadFromDatabase();
  EXPECT_EQ(Text(options->dialPrefixM), "");
  EXPECT_EQ(Text(options->callWaitingPrefixM), "");
  EXPECT_EQ(Text(options->dialInNumM), "");
  EXPECT_EQ(options->dialMethodM, 0);
  EXPECT_EQ(options->hookCheckM, 0);
  EXPECT_EQ(options->dialToneCheckM, 1);
  EXPECT_EQ(FDialOptionsPlainHookCheck(), 0);

  ref<DbPhoneConfig> h;
  GetPhoneConfig(&h);
  EXPECT_FALSE(h->HasDialInNum());
  int32_t seconds = -1;
  EXPECT_EQ(GetLastSuccessCall(&seconds), 1);  // the fill-in's 0
  EXPECT_EQ(seconds, 0);
  EXPECT_EQ(GetLastCallAttempt(&seconds), 0);

  ASSERT_EQ(options->SaveOptionsToDatabase(), 0);
  DbObjId id = GetCachedPhoneConfigRef();
  EXPECT_EQ(Count(id, DbPhoneConfigBaseData::kAttrDialInNum), 1);
  EXPECT_EQ(Count(id, DbPhoneConfigBaseData::kAttrDialInPrefix), 1);
  EXPECT_EQ(Count(id, DbPhoneConfigBaseData::kAttrDialInAreaCode), 1);
  EXPECT_EQ(Count(id, DbPhoneConfigBaseData::kAttrLocalAreaCode), 0);

  // The plain hook check: empty prefixes, tone dialling, hook on, tone check off.
  options->hookCheckM = 1;
  options->dialToneCheckM = 0;
  ASSERT_EQ(options->SaveOptionsToDatabase(), 0);
  EXPECT_EQ(FDialOptionsPlainHookCheck(), 1);
  ASSERT_EQ(SetDialPrefix(pool, S("9").get()), 0);
  EXPECT_EQ(FDialOptionsPlainHookCheck(), 0);
}

TEST_F(PhoneTest, OptionsCopyCompareAndLoadOnlyWhatIsSet) {
  ref<SetupDialOptions> a = new (pool) SetupDialOptions(pool);
  ref<SetupDialOptions> b = new (pool) SetupDialOptions(pool);
  a->dialPrefixM = S("9,");
  a->dialInNumM = S("5551234");
  a->dialMethodM = 1;
  EXPECT_EQ(a->Equals(b.get()), 0);
  b->CopyFrom(a.get());
  EXPECT_EQ(a->Equals(b.get()), 1);
  EXPECT_NE(a->dialPrefixM.get(), b->dialPrefixM.get());  // a copy, not a share
  b->dialInNumM->Append("0");
  EXPECT_EQ(a->Equals(b.get()), 0);

  // Unset dial-in attributes leave the members as they were.
  a->LoadFromDatabase();
  EXPECT_EQ(Text(a->dialPrefixM), "");
  EXPECT_EQ(Text(a->dialInNumM), "5551234");
  EXPECT_EQ(a->dialMethodM, 0);
}

TEST_F(PhoneTest, TollFreeAuthorisation) {
  struct Case {
    int32_t stored, afterReset, authorised;
  };
  const Case cases[] = {{0, 1, 0}, {1, 1, 1}, {2, 1, 1}, {3, 3, 1}, {4, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_EQ(SetTollFreeAuth(pool, c.stored), 0);
    EXPECT_EQ(FAuthTollFree(), c.authorised);
    EXPECT_EQ(FTollFreeAuth3(), c.stored == 3);
    ResetTollFreeAuth(pool);
    EXPECT_EQ(GetAuthTollFree(), c.afterReset);
  }

  ASSERT_EQ(SetDialInNumber(pool, S("415").get(), S("1").get(), S("5550000").get()), 0);
  ref<ZelString> full;
  GetFullDialInNumber(&full, pool);
  EXPECT_EQ(Text(full), "14155550000");
  EXPECT_EQ(FDialInIsTollFree(pool), 0);
  ASSERT_EQ(SetTollFreeNum(pool, S("8005551111").get()), 0);
  UseTollFreeForDialIn(pool);
  GetFullDialInNumber(&full, pool);
  EXPECT_EQ(Text(full), "8005551111");
  EXPECT_EQ(GetAuthTollFree(), 2);
  EXPECT_EQ(FDialInIsTollFree(pool), 1);
  EXPECT_EQ(FDialInEmpty(pool), 0);
}

TEST_F(PhoneTest, CallBookkeepingAndStatus) {
  ZelTime t(5);
  GetLastCallAttemptTime(&t);
  EXPECT_EQ(t.Value(), 0);
  ASSERT_EQ(SetLastCallAttempt(pool, 1000), 0);
  GetLastCallAttemptTime(&t);
  EXPECT_EQ(t.Value(), 1000000000000LL);

  ref<ZelString> status;
  GetLastCallStatus(&status, pool);
  EXPECT_EQ(Text(status), "");
  EXPECT_EQ(FPendingRestart(pool), 0);
  SetLastCallStatus(pool, nullptr, "Pending Restart");
  EXPECT_EQ(FPendingRestart(pool), 1);
  SetLastCallStatus(pool, S("Succeeded").get(), "Pending Restart");  // the string wins
  EXPECT_EQ(FPendingRestart(pool), 0);

  EXPECT_EQ(FDialInUpdateDue(), 1);
  ZelTime now;
  now.SetNow();
  int32_t today = 0, seconds = 0;
  now.ToDaySeconds(&today, &seconds);
  ASSERT_EQ(SetLastDialInUpdateDate(pool, today - 1), 0);
  EXPECT_EQ(FDialInUpdateDue(), 1);
  ASSERT_EQ(SetLastDialInUpdateDate(pool, today), 0);
  // A run that straddles midnight may see the next day: only then is it due.
  ZelTime later;
  later.SetNow();
  int32_t laterDay = 0;
  later.ToDaySeconds(&laterDay, &seconds);
  EXPECT_EQ(FDialInUpdateDue(), laterDay != today);
}

TEST_F(PhoneTest, DialInNumberIsLocalWhenTheAreaCodeListsIt) {
  // No dial-in number: toll-free as authorised (1 on a new object).
  EXPECT_EQ(FDialInNumberLocal(pool), 1);
  ASSERT_EQ(SetDialInNum(pool, S("5551234").get()), 0);
  EXPECT_EQ(FDialInNumberLocal(pool), 0);  // no local area code
  StoreAreaCode("650", {"6505550000", "6505551234"});
  EXPECT_EQ(FDialInNumberLocal(pool), 0);  // the entry, still no local area code
  ASSERT_EQ(SetLocalAreaCode(pool, S("650").get()), 0);
  EXPECT_EQ(FDialInNumberLocal(pool), 1);
  ASSERT_EQ(SetLocalAreaCode(pool, S("408").get()), 0);  // no AreaCode object
  EXPECT_EQ(FDialInNumberLocal(pool), 0);
  // The stored code names one folder entry of digits, nothing else.
  for (const char* bad : {"650/", "/650", "650/.", "", "65a"}) {
    ASSERT_EQ(SetLocalAreaCode(pool, S(bad).get()), 0);
    EXPECT_EQ(FDialInNumberLocal(pool), 0) << bad;
  }
}

TEST_F(PhoneTest, FailedSetterIsReportedUnderTheUnit) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  ref<DbPhoneConfig> h;
  GetPhoneConfig(&h);
  DbSetPhoneConfigRef(DbObjId{0x7ffff0, 0});
  EXPECT_EQ(SetDialMethod(pool, 1), errDbNotFound);
  EXPECT_TRUE(log.Saw("DbSetupPhoneConfig: Error in SetDialMethod with errDbNotFound"));
}

}  // namespace
