// The Setup object and its signal sources on a unit without a digital tuner:
// the default source, sources made and changed by index, the digit-count
// fill-in and the alternate bit rates that look at the sources.
#include <gtest/gtest.h>

#include <string>

#include "db/cache/dbglobals.h"
#include "db/config/dbsetupavconfig.h"
#include "db/config/dbsetuputil.h"
#include "db/schema/tests/schemadb.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

struct SetupTest : schematest::SchemaDb {};

TEST_F(SetupTest, AFreshDatabaseGetsOneRooftopSourceOnce) {
  // The collector has to stand before the first access to the Setup, which is what makes the
  // default source and logs it.
  logtest::LogCollector log;
  ZelLogToStdout(0);
  ref<DbSetup> setup;
  GetSetup(&setup);
  EXPECT_EQ(setup->GetCableType(), 3);
  ASSERT_EQ(setup->GetSourceCount(), 1);
  EXPECT_TRUE(log.Saw("Creating default Rooftop source"));
  EXPECT_EQ(GetSignalSourceSignalType(pool, 0), 1);
  EXPECT_EQ(GetSignalSourceEnterKeyRequired(pool, 0), 0);
  EXPECT_EQ(Named("/Setup"), setup->GetObjectId().idFile);

  // Another process's first access finds the source already there.
  DbSetSetupRef(DbNullObjId);
  // With the cached id cleared, the object must be found again in the database. It is the same
  // one, and the count below shows that no second default source was made.
  EXPECT_TRUE(GetSetupRef() == setup->GetObjectId());
  EXPECT_EQ(GetNumSignalSources(pool), 1);
}

TEST_F(SetupTest, CreatedSourcesKeepWhatTheyWereGiven) {
  // The default source holds index 0, so the three made here get 1, 2 and 3. A -1 leaves the digit
  // count or the remote method unset.
  ASSERT_EQ(CreateSignalSource(pool, 3, 1, -1, -1), 0);
  ASSERT_EQ(CreateSignalSource(pool, 2, 4, 5, 1), 0);
  ASSERT_EQ(CreateSignalSource(pool, 1, 2, -1, -1), 0);
  EXPECT_EQ(GetNumSignalSources(pool), 4);
  EXPECT_EQ(FSignalSourceExists(pool, 3), 1);
  EXPECT_EQ(FSignalSourceExists(pool, 4), 0);
  EXPECT_EQ(GetSignalSourceRFChannel(pool, 1), 3);
  EXPECT_EQ(GetSignalSourceRemoteMethod(pool, 1), 2);  // unset
  EXPECT_EQ(GetSignalSourceRFChannel(pool, 2), 0);
  EXPECT_EQ(GetSignalSourceRemoteMethod(pool, 2), 1);

  // Digit counts: type 3 without one gets 3 stored; type 1 gets 2, unstored.
  EXPECT_EQ(GetAndMaybeSetSignalSourceNumDigits(pool, 1), 3);
  EXPECT_EQ(GetAndMaybeSetSignalSourceNumDigits(pool, 2), 5);
  EXPECT_EQ(GetAndMaybeSetSignalSourceNumDigits(pool, 3), 2);
  // A stored 0 counts as no digit count: the type-2 source then gets 2 in place of its earlier 5.
  ASSERT_EQ(SetSignalSourceNumDigits(pool, 2, 0), 0);
  EXPECT_EQ(GetAndMaybeSetSignalSourceNumDigits(pool, 2), 2);
  // The objects are read directly, since the getter above fills in a missing count and could not
  // show whether one was stored.
  EXPECT_EQ(InJob([]() -> ZelStatus {
              ref<DbSignalSource> s;
              ZelStatus r = GetSignalSourceNoRetry(1, &s);
              if (r != kZelOk) return r;
              EXPECT_EQ(s->GetRecieverNumDigits(), 3);
              r = GetSignalSourceNoRetry(3, &s);
              if (r != kZelOk) return r;
              EXPECT_FALSE(s->HasRecieverNumDigits());
              return r;
            }),
            0);

  int32_t index = -1;
  EXPECT_EQ(FindSignalSourceOfType2or5(pool, &index), 1);
  EXPECT_EQ(index, 2);
  // The method of 1 on the type-2 source at index 2 does not make the answer 1; the same method on
  // the type-3 source at index 1 does.
  EXPECT_EQ(FSerialCableBoxControl(pool), 0);
  ASSERT_EQ(SetSignalSourceRemoteMethod(pool, 1, 1), 0);
  EXPECT_EQ(FSerialCableBoxControl(pool), 1);

  ASSERT_EQ(RemoveSignalSources(pool), 0);
  EXPECT_EQ(GetNumSignalSources(pool), 0);
  EXPECT_EQ(FindSignalSourceOfType2or5(pool, &index), 0);
  // When nothing is found the index is set to 0, which is also a real index, so the return value
  // has to be looked at.
  EXPECT_EQ(index, 0);
}

TEST_F(SetupTest, BoxBrandNeedsARealComponent) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  ASSERT_EQ(GetNumSignalSources(pool), 1);
  EXPECT_EQ(SetSignalSourceBoxBrandFsId(pool, 0, 0x7ffff0), errDbNotFound);
  EXPECT_TRUE(log.Saw("DbSetupUtil: Error in SetSignalSourceBoxBrandFsId with errDbNotFound"));
  // The id starts out as something other than null, to show that the getter writes the null id
  // itself.
  DbObjId brand = {1, 1};
  GetSignalSourceBoxBrand(&brand, pool, 0);
  EXPECT_TRUE(brand == DbNullObjId);
}

TEST_F(SetupTest, AlternateBitratesApplyToTheFirstReceiverOnTheRfInput) {
  int32_t rf = -1;
  ASSERT_EQ(CreateSignalSource(pool, 2, 1, -1, -1), 0);
  // The first number asks for a query (1) or a change (0), and the second is the new setting, used
  // for a change.
  SetAlternateBitrates(pool, 1, 0, &rf);  // query on a new object
  EXPECT_EQ(rf, 0);
  EXPECT_EQ(FAlternateBitrates(), 0);
  SetAlternateBitrates(pool, 0, 1, &rf);
  EXPECT_EQ(rf, 1);
  EXPECT_EQ(FAlternateBitrates(), 1);

  // The first type-2 or type-5 source decides, whatever comes later.
  ASSERT_EQ(RemoveSignalSources(pool), 0);
  ASSERT_EQ(CreateSignalSource(pool, 5, 2, -1, -1), 0);
  ASSERT_EQ(CreateSignalSource(pool, 2, 1, -1, -1), 0);
  SetAlternateBitrates(pool, 1, 0, &rf);
  // The setting of 1 is still stored, but the type-5 source now comes first and its connector is
  // 2, so the answer is 0. Moving that source to connector 1 brings the 1 back.
  EXPECT_EQ(rf, 0);
  ASSERT_EQ(SetSignalSourceConnector(pool, 0, 1), 0);
  SetAlternateBitrates(pool, 1, 0, &rf);
  EXPECT_EQ(rf, 1);
}

TEST_F(SetupTest, HookupFlagsStayInTheProcess) {
  SetHookupAntenna(1);
  // The 7 is kept as given, not cut down to 1, and the cable flag is not touched by its
  // neighbours.
  SetHookupCableBox(7);
  EXPECT_EQ(FHookupAntenna(), 1);
  EXPECT_EQ(FHookupCable(), 0);
  EXPECT_EQ(FHookupCableBox(), 7);
}

}  // namespace
