/*
 * Checks the interface's data helpers against a mounted database: a zap request that outlives a
 * restart, message fields and flags, weekday masks, recording expiry and satellite guide lists.
 * Stored objects are made through Tx, Commit or Make and read back through Job and Ints, so those
 * assertions see what the database holds. The UiTime arithmetic test needs no volume and runs
 * without the fixture.
 */
#include "ui/framework/uidataops.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "db/core/dbdatabase.h"
#include "db/core/dbthreadstate.h"
#include "db/schema/dbdatabasestate.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/schema/dbapgprogram.h"
#include "db/schema/dbmessageitem.h"
#include "db/schema/dbprogram.h"
#include "graphics/uilibglobals.h"
#include "platform/kelupath.h"
#include "runtime/tests/logcapture.h"
#include "testing/kelutest.h"
#include "ui/framework/uitime.h"
#include "ui/framework/tests/uifixture.h"

namespace {

struct DataOps : uitest::UiVolume {
  void Check(DbMessageItem* item);
};

TEST_F(DataOps, ZapRequestIsSavedBeforeTheRestart) {
  // Without the state object there is nothing to save, and no restart.
  EXPECT_EQ(RequestDatabaseZap(pool, 2), errDbNotFound);
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> made;
              return DbDatabase::CreateObject(pool, DbDatabaseStateBaseData::kTypeCode, &made);
            }),
            0);
  ref<DbDatabaseState> state;
  ASSERT_EQ(Job([&]() { return DbDatabaseState::FetchByPath(kDatabaseStatePath, &state); }), 0);
  DbObjId id = state->GetObjectId();
  // This form returns to its caller, so it can run in the test's own process. The 7 it stores
  // gives the child's request below an older value to replace.
  ASSERT_EQ(Job([&]() { return RequestDatabaseZapNoRetry(7); }), 0);
  EXPECT_EQ(Ints(id, DbDatabaseStateBaseData::kAttrZapRequest), (std::vector<int32_t>{7}));

  // A successful RequestDatabaseZap does not come back, so it runs in a child process. Exit status
  // 0 shows that the restart path was taken, because a return would end the child with 9.
  logtest::ChildResult r = logtest::RunChild([&] {
    RequestDatabaseZap(pool, 2);
    _exit(9);  // not reached: the request was saved
  });
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  EXPECT_EQ(Ints(id, DbDatabaseStateBaseData::kAttrZapRequest), (std::vector<int32_t>{2}));
  // The log may hold earlier entries, so its last three characters alone are compared. The size
  // check comes first because size() - 3 wraps around for a shorter text and substr would throw.
  std::string reboots = kelutest::ReadFile(KeluPath("/var/log/reboots"));
  ASSERT_GE(reboots.size(), 3u);
  EXPECT_EQ(reboots.substr(reboots.size() - 3), " 1\n");
}

TEST_F(DataOps, MessageFieldOperations) {
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbMessageItem> made;
              ZelStatus s = DbMessageItem::New(1, 2, &made);
              if (s == kZelOk) Check(made.get());
              return s;
            }),
            0);
}

void DataOps::Check(DbMessageItem* item) {
  ref<DbMessageItem> m(item);
  m->SetSubject(Text("Hello"));
  m->SetMessageFlags(0x70);
  ResetMessage(m.get());
  EXPECT_FALSE(m->HasSubject());
  EXPECT_EQ(m->GetFromId(), 2);
  EXPECT_EQ(m->GetPriority(), 3);
  EXPECT_EQ(m->GetMessageFlags(), 0);
  EXPECT_EQ(m->GetExpirationDate(), m->GetDateGenerated() + 14);
  ZelTime expires;
  MessageExpirationTime(&expires, m.get());
  // The division drops anything below a second, and the result must be midnight at the start of
  // the expiration day. The day is widened first because its product with 86400 overflows 32 bits
  // from day 24856 on.
  EXPECT_EQ(expires.Value() / ZelTime::kNsPerSec, int64_t{m->GetExpirationDate()} * 86400);

  SetMessageFlag2(m.get(), true);
  SetMessageFlag0(m.get(), true);
  EXPECT_TRUE(FMessageFlag2(m.get()));
  // Flag n is bit n: flags 2 and 0 give 4 + 1 = 5. Clearing 2 and setting 1 next gives 1 + 2 = 3,
  // so flag 0 must stay untouched.
  EXPECT_EQ(m->GetMessageFlags(), 5);
  SetMessageFlag2(m.get(), false);
  SetMessageFlag1(m.get(), true);
  EXPECT_FALSE(FMessageFlag2(m.get()));
  EXPECT_EQ(m->GetMessageFlags(), 3);

  ZelTime at;
  at.FromDaySeconds(11386, 3723);
  StampMessage(m.get(), at);
  EXPECT_EQ(m->GetDateGenerated(), 11386);
  EXPECT_EQ(m->GetTimeGenerated(), 3723);
  SetDisplayFrequency(m.get(), ZelTime(int64_t{90} * ZelTime::kNsPerSec + 999));
  EXPECT_EQ(m->GetDisplayFrequency(), 90);
}

TEST(UiTimeFields, AddCarriesAndBorrowsAndCompareOrders) {
  // A row holds a start time, the fields to add and the normalised result. 999999 + 1 microseconds
  // carries into second 11, 0 - 1 borrows down to 9, and 500000 - 2500000 borrows two whole
  // seconds, from 10 to 8. The fourth row adds 86400 + 7200 + 180 + 4 seconds.
  struct Case {
    uint32_t us, s;
    int32_t days, hours, minutes, secs, addUs;
    uint32_t wantUs, wantS;
  } cases[] = {
      {999999, 10, 0, 0, 0, 0, 1, 0, 11},
      {0, 10, 0, 0, 0, 0, -1, 999999, 9},
      {500000, 10, 0, 0, 0, 0, -2500000, 0, 8},
      {0, 0, 1, 2, 3, 4, 0, 0, 86400 + 7384},
      {0, 100, 0, 0, -1, 0, 0, 0, 40},
  };
  for (const Case& c : cases) {
    UiTime t;
    t.microseconds = c.us;
    t.seconds = c.s;
    t.AddFields(c.days, c.hours, c.minutes, c.secs, c.addUs);
    EXPECT_EQ(t.microseconds, c.wantUs) << c.addUs;
    EXPECT_EQ(t.seconds, c.wantS) << c.addUs;
  }
  UiTime a, b;
  a.seconds = b.seconds = 5;
  b.microseconds = 1;
  EXPECT_EQ(UiTime::Compare(a, b), -1);
  EXPECT_EQ(UiTime::Compare(b, a), 1);
  EXPECT_EQ(UiTime::Compare(a, a), 0);
}

TEST_F(DataOps, WeekdayMasksFollowTheLocalDay) {
  ASSERT_EQ(SetTimeZone(pool, 5), 0);
  int32_t offset = GetTimeZoneOffset(1);
  ASSERT_NE(offset, 0);
  // An hour after midnight GMT west of it (or an hour before east of it)
  // the local day differs by one.
  UiTime t;
  t.SetDaysSeconds(20000, offset < 0 ? 3600 : 86400 - 3600);
  int32_t shift = offset < 0 ? -1 : 1;
  for (int32_t mask : {0, 127}) {
    EXPECT_EQ(WeekdayMaskToUtc(mask, t), mask);
    EXPECT_EQ(WeekdayMaskToLocal(mask, t), mask);
  }
  int32_t one = 1 << 3;
  EXPECT_EQ(WeekdayMaskToLocal(one, t), 1 << (3 + shift));
  EXPECT_EQ(WeekdayMaskToUtc(WeekdayMaskToLocal(one, t), t), one);
  // Masks hold seven days in bits 0 to 6 and wrap at the ends. West of GMT the way to UTC moves
  // up: bit 0 goes to 1 and bit 6 wraps to 0, giving 3. East of it bit 0 wraps to 6 and bit 6 goes
  // to 5, giving 96.
  EXPECT_EQ(WeekdayMaskToUtc(1 | 64, t), shift < 0 ? (2 | 1) : (64 | 32));
  // At noon the days agree.
  t.SetDaysSeconds(20000, 43200);
  EXPECT_EQ(WeekdayMaskToUtc(one, t), one);
}

TEST_F(DataOps, ExpiredRecordingsAndCurrentGuide) {
  DbRecordingListEntry entry{};
  ZelTime now;
  now.Now();
  int32_t day = 0, second = 0;
  now.ToDaySeconds(&day, &second);
  entry.showingDay = static_cast<uint16_t>(day + 1);
  entry.expirationOffset = 86400;
  EXPECT_FALSE(FRecordingExpired(entry));
  // The entry still lies in the future here, so behavior 6 counts as expired whatever the dates
  // say. The next case puts 0 back and lets the dates decide: three days ago plus one day's offset
  // is past.
  entry.presentationBehavior = 6;
  EXPECT_TRUE(FRecordingExpired(entry));
  entry.presentationBehavior = 0;
  entry.showingDay = static_cast<uint16_t>(day - 3);
  EXPECT_TRUE(FRecordingExpired(entry));

  // Before setup's guide stage the guide counts as current; after it an
  // empty guide does not.
  EXPECT_TRUE(FGuideDataCurrent());
  ASSERT_EQ(SetComplete(pool, kSetupCompleteBit2, 1), 0);
  EXPECT_FALSE(FGuideDataCurrent());
}

TEST_F(DataOps, SatelliteGuideListsOfAProgram) {
  uint32_t guide = Make(DbApgProgramBaseData::kTypeCode, [](DbObject* o) {
    o->AddInt(DbApgProgramBaseData::kAttrCategory, 7);
    o->AddInt(DbApgProgramBaseData::kAttrCategory, 0x100010);
  });
  auto program = [&](const char* title, uint32_t apg) {
    return Make(DbProgramBaseData::kTypeCode, [&](DbObject* o) {
      o->SetStringUtf8(DbProgramBaseData::kAttrTitle, title);
      // A reference as the cache's save writes it.
      DbSetCacheSave(true);
      if (apg) o->SetObjId(DbProgramBaseData::kAttrApgProgram, DbObjId{apg, -1});
      DbSetCacheSave(false);
    });
  };
  const DbObjId withId{program("Sat", guide), -1}, withoutId{program("Plain", 0), -1};
  ref<DbProgram> with, without;
  ASSERT_EQ(Job([&]() -> ZelStatus {
              if (ZelStatus s = DbProgram::Fetch(withId, &with)) return s;
              return DbProgram::Fetch(withoutId, &without);
            }),
            0);
  // Both lists start with a leftover entry, so the empty results show that the function clears
  // them even for a program without guide data.
  std::vector<int32_t> numbers = {99};
  std::vector<DbObjId> refs = {DbObjId{5, 5}};
  EXPECT_EQ(FillProgramSatelliteLists(pool, without.get(), &numbers, &refs), 0);
  EXPECT_TRUE(numbers.empty());
  EXPECT_TRUE(refs.empty());
  EXPECT_EQ(FillProgramSatelliteLists(pool, with.get(), &numbers, &refs), 0);
  EXPECT_EQ(numbers, (std::vector<int32_t>{7, 0x100010}));
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].idFile, guide);
}

TEST_F(DataOps, LibraryObjectAndTimeNow) {
  ref<ZelCore> out;
  GetUiLibObject(&out);
  EXPECT_FALSE(out) << "no globals yet";
  ASSERT_EQ(CreateUiLibGlobals(), 0);
  ref<ZelString> services = Text("services");
  GetUiLibGlobals()->SetLibServices(services.get());
  GetUiLibObject(&out);
  EXPECT_EQ(out.get(), services.get());
  RemoveUiLibGlobals();

  UiTime before;
  before.Now();
  UiTime now = UiTimeNow();
  EXPECT_EQ(now.microseconds, 0u);
  EXPECT_GE(now.seconds, before.seconds);
  EXPECT_LE(now.seconds, before.seconds + 5);
}

}  // namespace
