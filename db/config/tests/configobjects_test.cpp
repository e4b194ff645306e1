// The configuration singletons through their accessors: created once per
// process at their paths, setters that clamp, report a final failure once,
// and keep the process's copies in step with what was stored.
#include <gtest/gtest.h>

#include <string>

#include "db/cache/dbglobals.h"
#include "db/config/dbarmconfigutil.h"
#include "db/config/dbsetupavconfig.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbsetupserviceconfig.h"
#include "db/config/dbvxstateutil.h"
#include "db/schema/tests/schemadb.h"
#include "mfs/nmpath.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

// Tests force failures by planting kBogus as the process's cached reference, so that the next
// accessor fetches an object that does not exist.
struct ConfigTest : schematest::SchemaDb {
  // A reference no object has: every accessor's fetch fails on it.
  static constexpr DbObjId kBogus = {0x7ffff0, -1};
  static ref<ZelString> Text(const std::string& s) { return new (pool) ZelString(s.c_str()); }
};

TEST_F(ConfigTest, FirstAccessCreatesAtThePathAndKeepsTheReference) {
  // Nothing may be cached yet, or the checks below would not show that the first access made the
  // object.
  EXPECT_TRUE(GetCachedAvConfigRef() == DbNullObjId);
  ref<DbAvConfig> first;
  GetAvConfig(&first);
  ASSERT_TRUE(first);
  DbObjId id = first->GetObjectId();
  EXPECT_EQ(Named("/State/AvConfig"), id.idFile);
  EXPECT_TRUE(GetCachedAvConfigRef() == id);
  // Values a new object has before any setter has run.
  EXPECT_EQ(first->GetSoundVolume(), 66);
  EXPECT_EQ(first->GetRfOutputChannel(), 60);

  // Another process's first access finds the stored object.
  DbSetAvConfigRef(DbNullObjId);
  ref<DbAvConfig> again;
  GetAvConfig(&again);
  // The same id proves that the path lookup found the stored object and did not make a second one.
  EXPECT_TRUE(again->GetObjectId() == id);
}

// An out-of-range value falls back to a default, not to the nearest bound: volumes 101 and -1 both
// store 66, and ratios 0 and 3 both store 1. The setter still returns 0 for them.
TEST_F(ConfigTest, AvSettersClampOutOfRangeValues) {
  ZelMempool* p = ZelThread::CurrentPool();
  struct Case {
    ZelStatus (*set)(ZelMempool*, int32_t);
    int32_t (*get)();
    int32_t value, stored;
  } cases[] = {
      {SetSoundVolume, GetSoundVolume, 100, 100}, {SetSoundVolume, GetSoundVolume, 101, 66},
      {SetSoundVolume, GetSoundVolume, -1, 66},   {SetSoundVolume, GetSoundVolume, 0, 0},
      {SetAspectRatio, GetAspectRatio, 0, 1},     {SetAspectRatio, GetAspectRatio, 3, 1},
      {SetAspectRatio, GetAspectRatio, 2, 2},     {SetRecordQuality, GetRecordQuality, 75, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.set(p, c.value), 0);
    EXPECT_EQ(c.get(), c.stored);
  }
  // Reads the attribute past the accessors. The last volume case stored 0, and a single element
  // shows that each set replaced the value before it.
  EXPECT_EQ(Ints(GetCachedAvConfigRef(), DbAvConfigData::kAttrSoundVolume), std::vector<int32_t>{0});

  int32_t count = -1;
  // The result tells whether a count is stored and is no status: 0 here with the default of 1
  // filled in, then 1 once a count has been set.
  EXPECT_EQ(GetTunerCount(&count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(SetTunerCount(p, 2), 0);
  EXPECT_EQ(GetTunerCount(&count), 1);
  EXPECT_EQ(count, 2);
}

TEST_F(ConfigTest, FinalFailureIsReportedOnceWithUnitOperationAndName) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  DbSetAvConfigRef(kBogus);
  ZelStatus s = SetSoundVolume(ZelThread::CurrentPool(), 10);
  EXPECT_NE(s, 0);
  std::string line = std::string("DbSetupAvConfig: Error in SetSoundVolume with ") + ZelErrorName(s);
  EXPECT_TRUE(log.Saw(line));
  // Saw would also pass with several reports; the count shows that the retried job reports its
  // final failure once.
  EXPECT_EQ(log.Count(line, 1, 300), 1);

  int32_t quality = 0;
  EXPECT_NE(GetRecordQualityNoRetry(&quality), 0);
  // quality began at 0, so the 100 was written by the failing getter as its fallback.
  EXPECT_EQ(quality, 100);
}

TEST_F(ConfigTest, SetCompleteDerivesAllCompleteWithoutATuner) {
  ZelMempool* p = ZelThread::CurrentPool();
  EXPECT_EQ(FSetupNotComplete(1), 1);  // nothing loaded yet
  // The steps build on each other's stored bits. Setting 2 gives 3 because bit 1 is derived along
  // with it, and adding 4 gives 7. Clearing 4 also drops bit 1 and leaves 2, setting 2 again
  // brings back 3, and state 0 clears them all.
  struct Step {
    int32_t state, value, bits;
  } steps[] = {{2, 1, 3}, {4, 1, 7}, {4, 0, 2}, {2, 1, 3}, {0, 1, 0}};
  for (const Step& st : steps) {
    // Joins both inputs in the trace: state 4 with value 1 shows as 41.
    SCOPED_TRACE(st.state * 10 + st.value);
    EXPECT_EQ(SetComplete(p, st.state, st.value), 0);
    // Argument 0 reads the stored bits and 1 the process's copy; they must agree after each step.
    EXPECT_EQ(GetSetupCompleteBits(0), st.bits);
    EXPECT_EQ(GetSetupCompleteBits(1), st.bits);
  }
  // Starts from 0 after the last step and ends with all three bits set, the 7 checked at the end.
  EXPECT_EQ(SetSetupCompleteBits1And2(p, 1), 0);
  EXPECT_EQ(FSetupComplete(0), 1);

  // A failed save leaves the process's copy alone.
  DbSetGeneralConfigRef(kBogus);
  EXPECT_NE(SetComplete(p, 0, 0), 0);
  // Still the 7 from before the refused call, so the copy is not touched until the save has
  // succeeded.
  EXPECT_EQ(GetSetupCompleteBits(1), 7);
}

TEST_F(ConfigTest, GeneralFillInAndFlags) {
  int32_t v = -1;
  // Returns 1 although the value is 0: the result says that a value is stored, not what it is.
  EXPECT_EQ(GetBannerTimeout(&v), 1);  // filled in at the first access
  EXPECT_EQ(v, 0);
  EXPECT_EQ(GetVcrIrCodeNum(&v), 1);
  EXPECT_EQ(SetFDisableAutoRecord(ZelThread::CurrentPool(), -5), 0);
  // The setter reduces any non-zero input to a flag, so -5 is stored as 1.
  EXPECT_EQ(Ints(GetCachedGeneralConfigRef(), DbGeneralConfigData::kAttrDisableAutoRec), std::vector<int32_t>{1});
  EXPECT_EQ(FDisableAutoRec(), 1);
}

TEST_F(ConfigTest, LocationCachesFollowOnlyStoredValues) {
  ZelMempool* p = ZelThread::CurrentPool();
  EXPECT_EQ(GetTimeZoneOld(), 7);  // no tuner: no satellite start values
  EXPECT_EQ(FDaylightSavings(0), 1);

  // Argument 1 returns the policy as stored and 0 reduces it to a flag, so a policy of 5 reads as
  // 5 and as 1.
  EXPECT_EQ(SetDaylightSavingsPolicy(p, 5), 0);
  EXPECT_EQ(FDaylightSavings(1), 5);
  EXPECT_EQ(FDaylightSavings(0), 1);
  EXPECT_EQ(SetDaylightSavingsPolicy(p, 0), 0);
  EXPECT_EQ(FDaylightSavings(0), 0);

  EXPECT_EQ(SetTimeZone(p, 1), 0);
  // The offset is in seconds: zone 1 gives -18000, five hours behind UTC, from the process's copy
  // and from the store alike.
  EXPECT_EQ(GetTimeZoneOffset(1), -18000);
  EXPECT_EQ(GetTimeZoneOffset(0), -18000);

  DbObjId real = GetCachedLocationConfigRef();
  DbSetLocationConfigRef(kBogus);
  // Zone 8 and policy 1 both differ from what is stored, so a cache updated before its save would
  // show in the two checks that follow.
  EXPECT_NE(SetTimeZone(p, 8), 0);
  EXPECT_NE(SetDaylightSavingsPolicy(p, 1), 0);
  EXPECT_EQ(GetTimeZoneOffset(1), -18000);
  EXPECT_EQ(FDaylightSavings(1), 0);
  // Put back so that the planted reference does not outlast this check.
  DbSetLocationConfigRef(real);
}

TEST_F(ConfigTest, PostalCodeNumberReadsOnlyFiveDigits) {
  ZelMempool* p = ZelThread::CurrentPool();
  int32_t n = -1;
  EXPECT_EQ(GetPostalCodeNumber(p, &n), 0x9000a);
  // n began at -1, so the failing call itself wrote the 0.
  EXPECT_EQ(n, 0);
  ref<ZelString> s;
  // With no code set the result is 0, yet the caller still gets a string object and not null.
  EXPECT_EQ(GetPostalCode(p, &s), 0);
  ASSERT_TRUE(s);
  EXPECT_STREQ(s->Utf8(), "");

  // The number is stored as five digits with leading zeros, so 123 becomes "00123" and still reads
  // back as 123.
  SetPostalCodeNumber(p, 123);
  EXPECT_EQ(GetPostalCode(p, &s), 1);
  EXPECT_STREQ(s->Utf8(), "00123");
  EXPECT_EQ(GetPostalCodeNumber(p, &n), 0);
  EXPECT_EQ(n, 123);

  // "12" is too short, while "12a45" has the right length but holds a letter; both must be
  // refused.
  for (const char* bad : {"12", "", "12a45"}) {
    SCOPED_TRACE(bad);
    SetPostalCode(p, Text(bad).get());
    // Reset in each round, so that a 0 left by the round before cannot pass for one written by
    // this call.
    n = -1;
    EXPECT_EQ(GetPostalCodeNumber(p, &n), 0x9000a);
    EXPECT_EQ(n, 0);
  }
}

TEST_F(ConfigTest, SerialLoggingHistoryRecordsChangesAndDropsTheOldest) {
  ZelMempool* p = ZelThread::CurrentPool();
  // Fetches the state anew on each call, so the checks see what was stored and not an old handle.
  auto history = [&] {
    std::vector<std::string> v;
    ref<DbVismoraState> h;
    EXPECT_EQ(GetVxState(p, &h), 0);
    for (int32_t i = 0; i < h->GetSerialLoggingHistoryCount(); i++) {
      ref<ZelString> e;
      h->GetSerialLoggingHistory(i, &e);
      v.push_back(e->Utf8());
    }
    return v;
  };
  EXPECT_EQ(AddSerialLoggingHistory(p, 0), 0);  // nothing to switch off
  EXPECT_TRUE(history().empty());
  EXPECT_EQ(AddSerialLoggingHistory(p, 1), 0);
  // Switching on twice records one entry, since the newest already says on.
  EXPECT_EQ(AddSerialLoggingHistory(p, 1), 0);
  EXPECT_EQ(history().size(), 1u);
  EXPECT_EQ(AddSerialLoggingHistory(p, 0), 0);
  EXPECT_EQ(AddSerialLoggingHistory(p, 1), 0);
  // On, off and on again: each of the three changes has its own entry.
  EXPECT_EQ(history().size(), 3u);

  // 21 entries, oldest "0 0 0" to newest "0 0 20", alternating state.
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbVismoraState> h;
              ZelStatus s = GetVxStateNoRetry(&h);
              if (s) return s;
              while (h->GetSerialLoggingHistoryCount() > 0) h->RemoveSerialLoggingHistoryAt(0);
              // i % 2 makes the state alternate, so entry 20 is off, and 0 to 20 gives the 21
              // entries that set off the trim.
              for (int i = 0; i <= 20; i++)
                h->AddSerialLoggingHistory(Text(std::to_string(i % 2) + " 0 " + std::to_string(i)).get());
              return kZelOk;
            }),
            0);
  // The newest is "0 0 20": switching on is a change.
  EXPECT_EQ(AddSerialLoggingHistory(p, 1), 0);
  std::vector<std::string> v = history();
  // 21 less the five oldest is 16, and the new entry makes 17. Entry 5 is now the first, and the
  // old newest sits at index 15.
  ASSERT_EQ(v.size(), 17u);
  EXPECT_EQ(v[0], "1 0 5");
  EXPECT_EQ(v[15], "0 0 20");
  // Just the state is compared, because the day and seconds come from the clock.
  EXPECT_EQ(v[16][0], '1');
}

TEST_F(ConfigTest, DemoModeFollowsTheStore) {
  ZelMempool* p = ZelThread::CurrentPool();
  EXPECT_EQ(GetDemoMode(p, 0), 0);
  EXPECT_EQ(SetFDemoMode(p, 1), 0);
  EXPECT_EQ(GetDemoMode(p, 1), 1);
  // Puts the process's copy out of step with the stored 1, as in a process that has not loaded it
  // yet; the init call must bring the 1 back.
  DbSetCachedDemoMode(0);
  InitVxStateInGlobals(p);
  EXPECT_EQ(GetDemoMode(p, 1), 1);
  EXPECT_EQ(SetAutoDetect(p, 3), 0);
  // Unlike demo mode, the value comes back as stored and is not reduced to 0 or 1.
  EXPECT_EQ(GetAutoDetect(p), 3);
}

}  // namespace

namespace {

TEST_F(ConfigTest, ArmMagicNumberIsMadeOnceAndKept) {
  ZelMempool* p = ZelThread::CurrentPool();
  int32_t n = 0;
  EXPECT_EQ(GetThumbsLogMagicNumber(&n), 1);
  EXPECT_NE(n, 0);
  EXPECT_EQ(Named("/State/ArmConfig"), GetCachedArmConfigRef().idFile);
  // Stores a 0 on purpose: after the reference is dropped, the getter must return this 0 and not
  // make a new number.
  EXPECT_EQ(SetThumbsLogMagicNumber(p, 0), 0);
  DbSetArmConfigRef(DbNullObjId);  // a new process's first access
  EXPECT_EQ(GetThumbsLogMagicNumber(&n), 1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(FBackhaulDataOn(), 0);
  ref<ZelString> token;
  EXPECT_EQ(GetClientToken(p, &token), 0);
  // An unset token is reported by the result 0, while the caller still gets a string object.
  ASSERT_TRUE(token);
  EXPECT_STREQ(token->Utf8(), "");
}

TEST_F(ConfigTest, ArmOptionalSettingsReadBackAndTheTokenStaysOutOfTheLog) {
  ZelMempool* p = ZelThread::CurrentPool();
  int32_t v = -1;
  // The result 0 means not set, and the output is then written as 0.
  EXPECT_EQ(GetLastPrivateBackhaul(&v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(GetSetupDate(&v), 0);
  ref<ZelString> filter;
  EXPECT_EQ(GetPublicLogFilter(p, &filter), 0);
  ASSERT_TRUE(filter);

  EXPECT_EQ(SetLastPrivateBackaul(p, 0), 0);  // a stored 0 counts as set
  EXPECT_EQ(GetLastPrivateBackhaul(&v), 1);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(SetSetupDate(p, 12345), 0);
  EXPECT_EQ(GetSetupDate(&v), 1);
  EXPECT_EQ(v, 12345);
  EXPECT_EQ(SetPublicLogFilter(p, Text("tuner,db").get()), 0);
  EXPECT_EQ(GetPublicLogFilter(p, &filter), 1);
  EXPECT_STREQ(filter->Utf8(), "tuner,db");
  EXPECT_EQ(SetForceBackhaul(p, 1), 0);
  // Checked in the stored attribute itself, past the accessors.
  EXPECT_EQ(Ints(GetCachedArmConfigRef(), DbArmConfigData::kAttrForceBackhaul), std::vector<int32_t>{1});

  const char* secret = "tok-5ecret-7781";
  EXPECT_EQ(SetClientToken(p, Text(secret).get()), 0);
  ref<ZelString> token;
  EXPECT_EQ(GetClientToken(p, &token), 1);
  EXPECT_STREQ(token->Utf8(), secret);

  // Starts after the successful set, so the log checks below cover the failing call.
  logtest::LogCollector log;
  ZelLogToStdout(0);
  DbSetArmConfigRef(kBogus);
  ZelStatus s = SetClientToken(p, Text(secret).get());
  // Must fail for the test to mean anything, as a successful call would log no error line that
  // could carry the token.
  ASSERT_NE(s, 0);
  EXPECT_TRUE(log.Saw(std::string("DbArmConfigUtil: Error in SetClientToken with ") + ZelErrorName(s)));
  // Follows the check that the error line was logged, so a count of 0 is not just an empty log.
  EXPECT_EQ(log.Count(secret, 0, 0), 0);
}

TEST_F(ConfigTest, ServiceConfigIsLookedUpByPathEveryTime) {
  ref<DbServiceConfig> a, b;
  GetServiceConfig(&a);
  EXPECT_NE(Named("/State/ServiceConfig"), 0u);
  // Renamed away, the next access makes a new one at the path.
  ASSERT_EQ(Tx([&]() { return NmPath::Rename(pool, "/State/ServiceConfig", "/State/ServiceConfigOld"); }), 0);
  GetServiceConfig(&b);
  // a still holds the renamed object. With a cached reference b would be that same object, so
  // different ids prove the lookup by path.
  EXPECT_NE(a->GetObjectId().idFile, b->GetObjectId().idFile);
  EXPECT_EQ(Named("/State/ServiceConfig"), b->GetObjectId().idFile);
}

}  // namespace
