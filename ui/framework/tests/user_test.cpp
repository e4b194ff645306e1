/*
 * Checks the locks kept for the unit's user: the lock code, lock state, rating, advisory and
 * spending limits, and locked channels. A UserBroker loads the stored user when it starts and
 * writes changes back, so the tests start a second broker on the same database to stand for a
 * restart. Showings, programs, recordings and card messages are then put to the broker, its user,
 * or the free functions that reach the broker set in PVRGlobals. Such functions need SetUserBroker
 * called first. The clock offset and two environment settings are shared as well, and the fixture
 * puts them back after each test.
 */
#include "ui/framework/user.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbuser.h"
#include "db/schema/dbuseradvisoryrating.h"
#include "db/schema/dbvismorastate.h"
#include "db/config/dbvxstateutil.h"
#include "graphics/resourcemanager.h"
#include "platform/clock.h"
#include "platform/kelupath.h"
#include "pvr/recorder/pvrglobals.h"
#include "ui/framework/lockrecovery.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/tvlockslimits.h"
#include "ui/framework/userbroker.h"
#include "satellite/card/cammsgcard.h"
#include "testing/cardpeer.h"
#include "ui/framework/tests/uifixture.h"

namespace {

// Just a reference for showings that are never saved. No station is made for it here, and the
// tests of showings off the lineup rely on its having no channel.
constexpr DbObjId kStationA{1001, -1};
constexpr DbObjId kStationB{1002, -1};

// Gives each test a volume, PVR globals and helpers for making brokers, stations, programs and
// showings. No broker is set at the start: a test that uses the free functions has to hand its own
// to PVRGlobals.
struct Locks : uitest::UiVolume {
  void SetUp() override {
    UiVolume::SetUp();
    // WrongCodeDelayTicks does not follow this setting: the tests below still expect 60 ticks for
    // each counted failure while it is "0".
    setenv(kWrongCodeDelaySetting, "0", 1);
    PVRGlobals::Create();
  }
  void TearDown() override {
    // Tests hand over a plain pointer from a local reference, and that reference has ended by the
    // time this runs. The pointer is therefore cleared before the globals are destroyed.
    PVRGlobals::SetUserBroker(nullptr);
    PVRGlobals::Destroy();
    unsetenv(kWrongCodeDelaySetting);
    unsetenv(kLockRecoverySetting);
    // Undoes what Advance has added, so the next test starts on the real clock.
    KeluClockSetOffset(0);
    UiVolume::TearDown();
  }
  // Makes and starts a broker over the stored user, so a second call in one test acts as a
  // restart. A nonzero argument makes the kind for units with a satellite card. The broker is not
  // put into PVRGlobals. The checks are EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  ref<UserBroker> Broker(int32_t satellite = 0) {
    ref<UserBroker> b(satellite ? new (pool) StelvixUserBroker(pool, 1) : new (pool) UserBroker(pool, 0));
    EXPECT_EQ(b->userM->Status(), 0);
    EXPECT_EQ(b->Start(), 0);
    return b;
  }
  // Reads the lock state from the database and not from a broker, so it shows whether a change was
  // really saved. -1 means that none is stored.
  int32_t StoredLockState() {
    ref<DbVismoraState> vx;
    EXPECT_EQ(GetVxState(pool, &vx), 0);
    return vx && vx->HasLockState() ? vx->GetLockState() : -1;
  }
  // Commits a station and returns its id, which can then be locked by LockChannel and still be
  // found after a restart. A failed commit gives the null id.
  DbObjId NewStation(const char* call) {
    ref<DbStation> station;
    EXPECT_EQ(Commit([&]() { return DbStation::New(Text(call).get(), Text(call).get(), &station); }), 0);
    return station ? station->GetObjectId() : DbNullObjId;
  }
  // Adds to the present offset, so calls build up: three steps of 30 seconds and one of 11 minutes
  // move the clock 750 seconds in all.
  static void Advance(int32_t seconds) { KeluClockSetOffset(KeluClockOffset() + seconds * ZelTime::kNsPerSec); }

  // Detached: it lives in the pool without a commit and has no stored object. Tests that need the
  // program looked up from its showing make a saved one with DbProgram::New instead.
  ref<DbProgram> Program() {
    ref<DbProgram> p;
    DbProgram::NewDetached(&p, pool, Text("Show"));
    return p;
  }
  // The showing carries a station but no program, so a caller passes the program beside it or sets
  // one.
  ref<DbShowing> Showing(const DbObjId& station = kStationA) {
    ref<DbShowing> s;
    DbShowing::NewDetached(&s, pool, 11386, 1800, 3600);
    s->SetStationRef(station);
    return s;
  }
};

// The default limits matter beyond this test: several tests below change no limits and count on TV
// rating 6 being above the default of 5, and 3 being within it.
TEST_F(Locks, FirstStartMakesTheProfileWithItsDefaultsAndARestartFindsIt) {
  ref<UserBroker> b = Broker();
  User* u = b->userM.get();
  EXPECT_EQ(b->GetLockState(), kLocksOff);
  EXPECT_EQ(StoredLockState(), kLocksOff);
  EXPECT_STREQ(u->loginM->Utf8(), "LOCK");
  EXPECT_FALSE(u->HasLockCode());
  EXPECT_EQ(u->limitsM->nTvLimitM, 5);
  EXPECT_EQ(u->limitsM->nMpaaLimitM, 3);
  EXPECT_EQ(u->nSpendingLimitM, 10);
  EXPECT_EQ(u->fAutoRelockM, 1);  // no satellite receiver
  DbObjId first = u->userM;

  // The next start loads the same object: no second user appears.
  ref<UserBroker> again = Broker();
  // The same object id shows that the second start found the stored user and did not make another
  // with equal values.
  EXPECT_TRUE(again->userM->userM == first);
  EXPECT_STREQ(again->userM->loginM->Utf8(), "LOCK");
  EXPECT_EQ(again->userM->limitsM->nTvLimitM, 5);
  EXPECT_EQ(again->userM->nSpendingLimitM, 10);
}

// After a restart a lock state other than off becomes on, so a temporary unlock does not survive,
// but without a lock code the result is off. The rows share one database, and the last one sets no
// state: it starts from the off that the row before it left.
TEST_F(Locks, LockStateRestartRules) {
  struct Case {
    int32_t stored;  // -1: as the first start left it
    bool code;
    int32_t want;
  } cases[] = {{2, true, kLocksOn}, {1, true, kLocksOn}, {0, true, kLocksOff},
               {2, false, kLocksOff}, {1, false, kLocksOff}, {-1, true, kLocksOff}};
  for (const Case& c : cases) {
    ref<UserBroker> b = Broker();
    ASSERT_EQ(b->SetLockCode(c.code ? "1234" : kNoLockCode), 0);
    if (c.stored >= 0) {
      ASSERT_EQ(b->ChangeLockState(c.stored), 0);
    }
    // The temporary broker is the restart under test. The next line then reads the database,
    // because a start also saves the state it settled on.
    EXPECT_EQ(Broker()->GetLockState(), c.want) << c.stored << " " << c.code;
    EXPECT_EQ(StoredLockState(), c.want) << c.stored << " " << c.code;
  }
}

// The count holds earlier wrong codes within the window, so the first wrong code counts 0 and
// waits for nothing. Each further one adds a second, which is 60 ticks.
TEST_F(Locks, WrongCodesCountWithinTenMinutesAndTheWaitIsBounded) {
  ref<UserBroker> b = Broker();
  User* u = b->userM.get();
  ASSERT_EQ(b->SetLockCode("4321"), 0);
  // Delays 0, 1 and 2 seconds for three wrong codes in a row.
  for (int32_t want : {0, 1, 2}) {
    EXPECT_FALSE(b->CheckLockCode("1111", nullptr, false));
    EXPECT_EQ(u->nFailedAttemptsM, want);
    EXPECT_EQ(WrongCodeDelayTicks(u->nFailedAttemptsM), want * 60);
    Advance(30);
  }
  ref<DbUser> stored;
  // The count is written to the stored user as well, so it doesn't live in the broker alone.
  ASSERT_EQ(DbUser::Fetch(u->userM, &stored), 0);
  EXPECT_EQ(stored->GetPasswordDelay(), 2);
  // Eleven quiet minutes: the next wrong code starts again at 0.
  Advance(11 * 60);
  // 30 seconds from the last loop pass and 660 here make 690, past the window of 600.
  EXPECT_FALSE(b->CheckLockCode("1111", nullptr, false));
  EXPECT_EQ(u->nFailedAttemptsM, 0);
  // No penalty: nothing counts.
  EXPECT_FALSE(b->CheckLockCode("1111", nullptr, true));
  EXPECT_EQ(u->nFailedAttemptsM, 0);
  // A right code puts the last wrong one 1200 s back, so the next one is
  // outside the window however soon it comes.
  EXPECT_FALSE(b->CheckLockCode("1111", nullptr, false));
  EXPECT_EQ(u->nFailedAttemptsM, 1);
  EXPECT_TRUE(b->CheckLockCode("4321", nullptr, false));
  EXPECT_FALSE(b->CheckLockCode("1111", nullptr, false));
  EXPECT_EQ(u->nFailedAttemptsM, 0);
  // However many codes were wrong, one wait stays at ten seconds.
  EXPECT_EQ(WrongCodeDelayTicks(11), 600);
  // Eleven failures would make 11 * 60 = 660 ticks, so both counts are past the limit of 600.
  EXPECT_EQ(WrongCodeDelayTicks(100000), 600);
}

// First the key file, then the code worked out from key, unit number and day, and last the check
// through a broker. The order matters: the later steps use the key that the first ones leave in
// place.
TEST_F(Locks, RecoveryCodeIsPerUnitPerDayAndOnlyForUnitsWithoutCard) {
  std::string key;
  ASSERT_TRUE(LockRecoveryKey(&key));
  struct stat st;
  ASSERT_EQ(stat(KeluPath(kLockRecoveryKeyPath).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string again;
  ASSERT_TRUE(LockRecoveryKey(&again));
  EXPECT_EQ(again, key);  // made once
  // A short key (a write cut off) is made afresh, complete and private.
  ASSERT_EQ(truncate(KeluPath(kLockRecoveryKeyPath).c_str(), 5), 0);
  ASSERT_TRUE(LockRecoveryKey(&again));
  EXPECT_EQ(again.size(), 32u);
  ASSERT_EQ(stat(KeluPath(kLockRecoveryKeyPath).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 32);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string kept;
  ASSERT_TRUE(LockRecoveryKey(&kept));
  EXPECT_EQ(kept, again);

  // 01:00 on day 11386. Twenty hours later it is 21:00 on the same day, so the code stays; 24
  // hours later it is 01:00 on the next day, so it changes.
  ZelTime day(int64_t{1000000000} * 86400 * 11386 + int64_t{3600} * ZelTime::kNsPerSec);
  ZelTime sameDay(day.Value() + int64_t{20} * 3600 * ZelTime::kNsPerSec);
  ZelTime nextDay(day.Value() + int64_t{24} * 3600 * ZelTime::kNsPerSec);
  // A fixed key keeps the comparisons below from meeting by chance.
  const std::string fixed(32, 'f');
  int32_t code = LockRecoveryCodeFor(fixed, "0240000012345", day);
  // The range keeps the code at four digits without a leading zero.
  EXPECT_GE(code, 1000);
  EXPECT_LE(code, 9999);
  EXPECT_EQ(LockRecoveryCodeFor(fixed, "0240000012345", sameDay), code);
  // Another day, unit or key gives another code (for these inputs).
  EXPECT_NE(LockRecoveryCodeFor(fixed, "0240000012345", nextDay), code);
  EXPECT_NE(LockRecoveryCodeFor(fixed, "0240000012346", day), code);
  EXPECT_NE(LockRecoveryCodeFor(std::string(32, 'k'), "0240000012345", day), code);

  ref<UserBroker> b = Broker();
  PVRGlobals::SetUserBroker(b.get());
  // Recovery codes are 1000 to 9999, so this lock code never equals one.
  ASSERT_EQ(b->SetLockCode("0321"), 0);
  ref<ZelString> today;
  // Works through the broker in PVRGlobals, so it has to come after SetUserBroker.
  GetLockRecoveryCode(pool, &today);
  ASSERT_TRUE(today);
  EXPECT_TRUE(CheckLockCode(today->Utf8(), today->Utf8(), true));
  // Passing the recovery code along does not let another code through: the one entered must equal
  // either it or the lock code.
  EXPECT_FALSE(CheckLockCode("0000", today->Utf8(), true));
  // Units with a card take only the code itself.
  ref<UserBroker> sat = Broker(1);
  // This broker loaded the same stored user, so 0321 is its lock code too although it was set
  // through the other broker.
  EXPECT_FALSE(sat->CheckLockCode(today->Utf8(), today->Utf8(), true));
  EXPECT_TRUE(sat->CheckLockCode("0321", today->Utf8(), true));
  // The setting turns recovery off.
  setenv(kLockRecoverySetting, "0", 1);
  // The call clears the reference, which still held the earlier code; a result left over from
  // before would fail the check below.
  GetLockRecoveryCode(pool, &today);
  EXPECT_FALSE(today);
}

// The idle limit comes from a resource and is reached at exactly that many seconds: one less does
// nothing. Relocking needs a temporary unlock and auto-relock switched on. It saves the new state
// as well as setting it.
TEST_F(Locks, TemporaryUnlockEndsAfterTheIdleTime) {
  ref<UserBroker> b = Broker();
  PVRGlobals::SetUserBroker(b.get());
  ASSERT_EQ(b->SetLockCode("1234"), 0);
  const int32_t idle = RmGetInteger(kRmRelockIdleSeconds);
  ASSERT_GT(idle, 0);
  ASSERT_EQ(b->ChangeLockState(kLocksTemporarilyOff), 0);
  EXPECT_FALSE(RelockIfIdle(idle - 1));
  EXPECT_EQ(GetLocksState(), kLocksTemporarilyOff);
  ASSERT_EQ(b->SetAutoRelock(0), 0);
  EXPECT_FALSE(RelockIfIdle(idle));
  ASSERT_EQ(b->SetAutoRelock(1), 0);
  EXPECT_TRUE(RelockIfIdle(idle));
  EXPECT_EQ(GetLocksState(), kLocksOn);
  EXPECT_EQ(StoredLockState(), kLocksOn);
  // Locks off stay off.
  ASSERT_EQ(b->ChangeLockState(kLocksOff), 0);
  EXPECT_FALSE(RelockIfIdle(idle));
  EXPECT_TRUE(FLocksOff());
}

// Rating codes are not in order of strictness, so limits are compared by rank. Movie code 6 ranks
// 5, below code 5, which ranks 6. Codes outside the table, such as -1 and 8 for TV or 13 for
// movies, rank 0.
TEST_F(Locks, RankTables) {
  EXPECT_EQ(TvRank(7), TvRank(2));
  EXPECT_EQ(TvRank(7), 1);
  for (int32_t code : {5, 7, 8, 12}) EXPECT_EQ(MovieRank(code), 6) << code;
  EXPECT_EQ(MovieRank(6), 5);
  EXPECT_EQ(TvRank(-1), 0);
  EXPECT_EQ(TvRank(8), 0);
  EXPECT_EQ(MovieRank(13), 0);
}

// Each row goes through EvaluateShowing twice, once for a plain answer and once with a
// RatingsLimits that reports the reasons; the two must agree. A code ranks against the limit, so
// TV 5 is above a limit of 4 while TV 7 is not.
TEST_F(Locks, EvaluateShowingRefusesWhatTheLimitsRefuse) {
  ref<UserBroker> b = Broker();
  User* u = b->userM.get();
  ref<RatingsLimits> limits(new (pool) RatingsLimits());
  limits->nTvLimitM = 4;    // TV-PG: rank 3
  limits->nMpaaLimitM = 3;  // PG-13: rank 3
  limits->masksM[3] = 0x10000;
  limits->masksM[5] = 0x20000;
  ASSERT_EQ(u->SetRatingsLimits(limits.get()), 0);
  ASSERT_EQ(u->SetSpendingLimit(5), 0);

  // Marks a field to be left unset, which is different from setting it to 0.
  enum { kNone = -1 };
  // Prices are in hundredths of the spending limit's unit, and reaching the limit already refuses:
  // with a limit of 5, 500 is refused and 499 allowed. Bits are masked by the entry for the
  // rating: TV 4 ranks 3, so 0x10001 & 0x10000 leaves 0x10000 and refuses, while 0x20000 & 0x10000
  // leaves nothing.
  struct Case {
    const char* name;
    int32_t programTv, programMpaa, showingTv, bits, advisory, price;
    bool movieAdvisory;
    bool allowed;
    int32_t tvExceeded, mpaaExceeded, exceededBits;
  } cases[] = {
      {"TV at the limit", 4, kNone, kNone, kNone, kNone, 0, false, true, 0, 0, 0},
      {"TV above", 5, kNone, kNone, kNone, kNone, 0, false, false, 1, 0, 0},
      {"code 7 ranks low", 7, kNone, kNone, kNone, kNone, 0, false, true, 0, 0, 0},
      {"showing's rating wins", 5, kNone, 3, kNone, kNone, 0, false, false, 1, 0, 0},
      {"MPAA above", kNone, 4, kNone, kNone, kNone, 0, false, false, 0, 1, 0},
      {"MPAA 9 ranks low", kNone, 9, kNone, kNone, kNone, 0, false, true, 0, 0, 0},
      {"price at the limit", 4, kNone, kNone, kNone, kNone, 500, false, false, 0, 0, 0},
      {"price under it", 4, kNone, kNone, kNone, kNone, 499, false, true, 0, 0, 0},
      {"bits at the rating's mask", 4, kNone, kNone, 0x10001, kNone, 0, false, false, 0, 0, 0x10000},
      {"bits outside the mask", 4, kNone, kNone, 0x20000, kNone, 0, false, true, 0, 0, 0},
      {"bits of an unrated showing: rank 2's mask", kNone, kNone, kNone, 0x10000, kNone, 0, false, true, 0, 0, 0},
      {"movie advisory with a matching bit", kNone, 2, kNone, kNone, 5, 0, true, false, 0, 0, 0x20000},
      {"movie advisory without one", kNone, 2, kNone, kNone, 8, 0, true, true, 0, 0, 0},
      {"advisories not tested", kNone, 2, kNone, kNone, 5, 0, false, true, 0, 0, 0},
      {"unrated: TV code 2", kNone, kNone, kNone, kNone, kNone, 0, false, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    limits->fMovieAdvisoryM = c.movieAdvisory;
    // Set again for each row, because the movie advisory flag differs from one row to the next.
    ASSERT_EQ(u->SetRatingsLimits(limits.get()), 0);
    ref<DbProgram> p = Program();
    ref<DbShowing> s = Showing();
    if (c.programTv != kNone) p->SetTvRating(c.programTv);
    if (c.programMpaa != kNone) p->SetMpaaRating(c.programMpaa);
    if (c.showingTv != kNone) s->SetTvRating(c.showingTv);
    if (c.bits != kNone) s->SetBits(c.bits);
    if (c.advisory != kNone) p->AddAdvisory(c.advisory);
    EXPECT_EQ(u->EvaluateShowing(true, s.get(), p.get(), nullptr, c.price, nullptr, false, kLocksOn), c.allowed)
        << c.name;
    ref<RatingsLimits> r;
    EXPECT_EQ(u->EvaluateShowing(false, s.get(), p.get(), &r, c.price, nullptr, false, kLocksOn), c.allowed)
        << c.name;
    // The report is filled for allowed showings too, with its flags at 0.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fTvRatingExceededM, c.tvExceeded) << c.name;
    EXPECT_EQ(r->fMpaaExceededM, c.mpaaExceeded) << c.name;
    EXPECT_EQ(r->nExceededBitsM, c.exceededBits) << c.name;
    EXPECT_EQ(r->fSpendingLimitExceededM, c.price >= 500 ? 1 : 0) << c.name;
    // Locks off allows everything; the ignore flag tests anyway.
    EXPECT_TRUE(u->EvaluateShowing(true, s.get(), p.get(), nullptr, c.price, nullptr, false, kLocksTemporarilyOff));
    EXPECT_EQ(u->EvaluateShowing(true, s.get(), p.get(), nullptr, c.price, nullptr, true, kLocksOff), c.allowed)
        << c.name;
  }
  ref<DbShowing> s = Showing();
  // Without a program there is nothing to judge, and the answer is a refusal even though no limit
  // is exceeded.
  EXPECT_FALSE(u->EvaluateShowing(true, s.get(), nullptr, nullptr, 0, nullptr, false, kLocksOn));
}

// A program is judged as a showing of its own on the station: its ratings
// and the station's lock refuse it while locks are on.
TEST_F(Locks, AProgramOnAStationIsCheckedLikeItsShowing) {
  // CheckProgram and IsProgramAllowed have to give the same answer. Mind their arguments: the
  // first takes the ignore flag before the station, the second after it.
  ref<UserBroker> b = Broker();
  ref<RatingsLimits> limits(new (pool) RatingsLimits());
  limits->nTvLimitM = 4;
  limits->nMpaaLimitM = 3;
  ASSERT_EQ(b->SetRatingsLimits(limits.get()), 0);
  const DbObjId open = NewStation("OPEN"), locked = NewStation("SHUT");
  ASSERT_EQ(b->LockChannel(locked, DbNullObjId, true), 0);
  ASSERT_EQ(b->ChangeLockState(kLocksOn), 0);

  struct Case {
    const char* name;
    int32_t tv;
    DbObjId station;
    bool allowed;
    int32_t tvExceeded;
  } cases[] = {
      {"within the limits", 4, open, true, 0},
      {"TV above the limit", 5, open, false, 1},
      {"on a locked station", 4, locked, false, 0},
  };
  for (const Case& c : cases) {
    ref<DbProgram> p = Program();
    p->SetTvRating(c.tv);
    ref<RatingsLimits> r;
    EXPECT_EQ(b->CheckProgram(p.get(), &r, 0, c.station), c.allowed) << c.name;
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->fTvRatingExceededM, c.tvExceeded) << c.name;
    // Starts as the opposite of the expected answer, so a call that leaves it untouched fails the
    // check.
    bool quick = !c.allowed;
    ASSERT_EQ(Job([&]() { return b->IsProgramAllowed(p.get(), &quick, c.station, 0); }), 0);
    EXPECT_EQ(quick, c.allowed) << c.name;
  }
  // Locks off allow everything, unless the state is to be ignored.
  ASSERT_EQ(b->ChangeLockState(kLocksOff), 0);
  ref<DbProgram> p = Program();
  p->SetTvRating(5);
  EXPECT_TRUE(b->CheckProgram(p.get(), nullptr, 0, open));
  EXPECT_FALSE(b->CheckProgram(p.get(), nullptr, 1, open));
  bool quick = true;
  ASSERT_EQ(Job([&]() { return b->IsProgramAllowed(p.get(), &quick, open, 1); }), 0);
  EXPECT_FALSE(quick);
  EXPECT_FALSE(b->CheckProgram(nullptr, nullptr, 1, open)) << "no program: refused";
}

// One list serves two modes. In mode 0 it names the locked channels, in mode 1 the open ones, so
// the same entry means the reverse once LockAllChannels has run. LockChannel hides this: its flag
// says what the caller wants, and it adds or removes the entry to suit the mode.
TEST_F(Locks, ChannelListModes) {
  ref<UserBroker> b = Broker();
  User* u = b->userM.get();
  const DbObjId stationA = NewStation("AAA"), stationB = NewStation("BBB");
  ref<DbProgram> p = Program();
  // Rated well within the default limit, so that a refusal below comes from the channel and not
  // from the rating.
  p->SetTvRating(1);
  ref<DbShowing> onA = Showing(stationA);
  ref<DbShowing> onB = Showing(stationB);
  // Station B appears twice, as a station with two channels would. The count goes by channels:
  // with A locked it is 1, with all locked 3, and with B opened again 1.
  const DbObjId inGuide[] = {stationA, stationB, stationB};

  // Mode 0 lists the locked channels.
  ASSERT_EQ(b->LockChannel(stationA, DbNullObjId, true), 0);
  ref<RatingsLimits> r;
  EXPECT_FALSE(u->EvaluateShowing(false, onA.get(), p.get(), &r, 0, nullptr, false, kLocksOn));
  EXPECT_TRUE(r->stationM == (DbObjId{1, 1}));
  EXPECT_TRUE(u->EvaluateShowing(true, onB.get(), p.get(), nullptr, 0, nullptr, false, kLocksOn));
  EXPECT_EQ(u->GetBlockedChannelCountNoRetry(inGuide, 3), 1);
  // Saved: a restart sees the lock.
  EXPECT_TRUE(Broker()->FindBlockedChannel(stationA, DbNullObjId));

  // Mode 1 with an empty list: everything locked.
  b->LockAllChannels();
  EXPECT_FALSE(u->EvaluateShowing(true, onA.get(), p.get(), nullptr, 0, nullptr, false, kLocksOn));
  EXPECT_FALSE(u->EvaluateShowing(true, onB.get(), p.get(), nullptr, 0, nullptr, false, kLocksOn));
  EXPECT_EQ(u->GetBlockedChannelCountNoRetry(inGuide, 3), 3);
  // Unlocking in mode 1 lists the channel.
  ASSERT_EQ(b->LockChannel(stationB, DbNullObjId, false), 0);
  EXPECT_TRUE(u->EvaluateShowing(true, onB.get(), p.get(), nullptr, 0, nullptr, false, kLocksOn));
  EXPECT_FALSE(u->EvaluateShowing(true, onA.get(), p.get(), nullptr, 0, nullptr, false, kLocksOn));
  EXPECT_EQ(u->GetBlockedChannelCountNoRetry(inGuide, 3), 1);
  // The mode is stored with the list. Without it a restart would read the open channels as the
  // locked ones.
  EXPECT_EQ(Broker()->userM->nChannelListModeM, 1);
}

// On a satellite unit a channel item whose kDbEntrySecond word is 0 is refused, and the report
// names the showing's station. The program's low rating keeps the limits out of the answer.
TEST_F(Locks, SatelliteChannelWithoutGuideChannelIsRefused) {
  ref<UserBroker> b = Broker(1);
  User* u = b->userM.get();
  EXPECT_EQ(u->fAutoRelockM, 0);
  ref<DbProgram> p = Program();
  p->SetTvRating(1);
  ref<DbShowing> s = Showing();
  uint32_t words[kDbEntryWords] = {kDbEntryInGuide, 7, 0, 0, kStationA.idFile, 0};
  ref<DbChannelListItem> bare(new (pool) DbChannelListItem(0, 0, words, nullptr));
  ref<RatingsLimits> r;
  EXPECT_FALSE(u->EvaluateShowing(false, s.get(), p.get(), &r, 0, bare.get(), false, kLocksOn));
  EXPECT_TRUE(r->stationM == kStationA);
  words[kDbEntrySecond] = 77;
  // Built afresh after the word was changed, so the test does not depend on whether an item keeps
  // its own copy of the words.
  ref<DbChannelListItem> guided(new (pool) DbChannelListItem(0, 0, words, nullptr));
  EXPECT_TRUE(u->EvaluateShowing(true, s.get(), p.get(), nullptr, 0, guided.get(), false, kLocksOn));
  // No channel at all: the rating checks still run.
  p->SetTvRating(6);
  EXPECT_FALSE(u->EvaluateShowing(true, s.get(), p.get(), nullptr, 0, nullptr, false, kLocksOn));
}

// Covers what the card tells the box and then what the box sends to the card. Both use the same
// number: the code in the low bits and the lock state in the top bit, high byte first.
TEST_F(Locks, CardLimitsBothWays) {
  ref<UserBroker> b = Broker(1);
  // Holds because Broker(1) makes the satellite broker, whose user is of this type.
  auto* u = static_cast<StelvixUser*>(b->userM.get());
  // The card's code: two digits with the top bit give "0042" and locks on.
  ref<CamMsg> limits(new (pool) CamMsg(kelutest::CardMessage(0x0C02, 32, 0, {0, 0x80, 0, 0, 42}).data()));
  // The first data byte is the status, 0 for accepted. The next four make 0x8000002A: the top bit
  // turns the locks on and the rest is 42, padded to four digits.
  EXPECT_EQ(b->HandleCamMessage(limits.get()), 1);
  EXPECT_STREQ(u->GetLockCode(), "0042");
  EXPECT_EQ(b->GetLockState(), kLocksOn);
  EXPECT_EQ(StoredLockState(), kLocksOn);
  // A refusing status changes nothing.
  ref<CamMsg> refused(new (pool) CamMsg(kelutest::CardMessage(0x0C02, 32, 0, {1, 0, 0, 0x1E, 0x61}).data()));
  // The result is still 1: the message was handled even though its status is a refusal. Its
  // number, 0x1E61, is 7777 without the lock bit, so taking it by mistake would change both the
  // code and the state.
  EXPECT_EQ(b->HandleCamMessage(refused.get()), 1);
  EXPECT_STREQ(u->GetLockCode(), "0042");
  EXPECT_EQ(b->GetLockState(), kLocksOn);
  // Without a paired card PasswordCleared changes nothing.
  ref<CamMsg> cleared(new (pool) CamMsg(kelutest::CardMessage(0x0C06, 12, 0).data()));
  EXPECT_EQ(b->HandleCamMessage(cleared.get()), 0);
  EXPECT_STREQ(u->GetLockCode(), "0042");

  // What the box sends: the code as a number with the lock bit, the larger
  // rank of the two limits, the spending limit x 100.
  ASSERT_EQ(u->SetSpendingLimit(1000), 0);
  EXPECT_EQ(u->nSpendingLimitM, kMaxSpendingLimit);
  ASSERT_EQ(u->SetSpendingLimit(-1), 0);  // read unsigned
  // -1 read as unsigned is 4294967295, so it is cut to the maximum like any other value above it.
  EXPECT_EQ(u->nSpendingLimitM, kMaxSpendingLimit);
  ASSERT_EQ(u->SetSpendingLimit(12), 0);
  ref<SetUserLimits> sent(new (pool) SetUserLimits());
  u->FillLimits(sent.get(), kLocksOn);
  // The pointer stays in use after the second FillLimits, which writes into the same message.
  const uint8_t* m = sent->GetBuffer();
  EXPECT_EQ((uint32_t{m[13]} << 24) | (uint32_t{m[14]} << 16) | (uint32_t{m[15]} << 8) | m[16], 0x8000002Au);
  EXPECT_EQ(m[17], 5);  // TV limit 5 ranks 5, MPAA 3 ranks 3
  // The spending limit of 12 goes out as 12 * 100 = 1200 in two bytes, high byte first.
  EXPECT_EQ((m[18] << 8) | m[19], 1200);
  u->FillLimits(sent.get(), kLocksTemporarilyOff);
  // A temporary unlock clears the lock bit. The code 42 needs just the lowest byte, so the top one
  // is 0.
  EXPECT_EQ(m[13], 0);
}

// Limit texts name a rating inside brackets. A code with no limit text, such as TV 7 or movie 7,
// gives a null string, shown as "<null>", and not an empty one.
TEST_F(Locks, LimitAndBlockTexts) {
  ref<RatingsLimits> l(new (pool) RatingsLimits());
  ref<ZelString> t;
  FormatTvLimit(&t, pool, l.get());
  EXPECT_EQ(Str(t), "[" + Res(0x1001B3) + "]");
  struct Case {
    int32_t tv, movie;
    std::string tvText, movieText;
  } cases[] = {
      {3, 2, "[" + Res(0xD001B) + " " + Res(0x1001B4) + "]", "[" + Res(0x10020) + " " + Res(0x1001B4) + "]"},
      {6, 5, "[" + Res(0x1001B1) + " " + Res(0x1001B4) + "]", "[" + Res(0x1001B0) + " " + Res(0x1001B4) + "]"},
      {7, 6, "<null>", "[" + Res(0x10024) + " " + Res(0x1001B4) + "]"},
      {-1, 7, "<null>", "<null>"},
  };
  for (const Case& c : cases) {
    l->nTvLimitM = c.tv;
    l->nMpaaLimitM = c.movie;
    FormatTvLimit(&t, pool, l.get());
    EXPECT_EQ(Str(t), c.tvText) << c.tv;
    FormatMovieLimit(&t, pool, l.get());
    EXPECT_EQ(Str(t), c.movieText) << c.movie;
  }
  // Both flags: only the movie rating; the advisories follow in bit order.
  l->nMpaaLimitM = 4;
  l->nTvLimitM = 5;
  l->nExceededBitsM = 0x100000 | 0x20000;
  // The three flags ask for the movie rating, the TV rating and the advisories. The text opens
  // with a space so that it can be joined to what stands before it, and it is an empty string when
  // there is nothing to say.
  DescribeBlock(&t, pool, l.get(), true, true, true);
  EXPECT_EQ(Str(t), " [" + Res(0x10022) + ", " + Res(0x10018B) + ", " + Res(0x100191) + "]");
  DescribeBlock(&t, pool, l.get(), false, true, false);
  EXPECT_EQ(Str(t), " [" + Res(0xD001D) + "]");
  DescribeBlock(&t, pool, l.get(), false, false, false);
  EXPECT_EQ(Str(t), "");
  l->nMpaaLimitM = 7;  // no name: nothing added, no " []"
  DescribeBlock(&t, pool, l.get(), true, false, false);
  EXPECT_EQ(Str(t), "");
}

TEST_F(Locks, LockedShowingMessageAndTheOutputsCheck) {
  ref<UserBroker> b = Broker();
  PVRGlobals::SetUserBroker(b.get());
  ASSERT_EQ(b->SetLockCode("1234"), 0);
  // The outputs start at -1, a value the calls are not expected to return, so one that was never
  // written is noticed.
  int32_t show = -1, blocked = -1, ppv = -1;
  ref<ZelString> text;
  ref<RatingsLimits> r;
  // Locks off: no notice.
  ASSERT_EQ(GetLockedShowingMessage(pool, nullptr, nullptr, nullptr, &show, &blocked, &ppv, &text, &r), 0);
  EXPECT_EQ(show, 0);
  EXPECT_EQ(blocked, 0);
  int32_t block = -1, state = -1, third = -1;
  ref<ZelCore> a, c;
  EXPECT_EQ(ParentalOutputCheck(pool, nullptr, nullptr, nullptr, &block, &state, &third, &a, &c), 0);
  EXPECT_EQ(block, 0);

  ASSERT_EQ(b->ChangeLockState(kLocksOn), 0);
  // Nothing to test.
  ASSERT_EQ(GetLockedShowingMessage(pool, nullptr, nullptr, nullptr, &show, &blocked, &ppv, &text, &r), 0);
  EXPECT_EQ(blocked, 1);
  EXPECT_EQ(Str(text), Res(kRmLockedNothing));
  // A rating lock names the limits; the detached program has no object, so
  // the check sees an unusable program.
  ref<DbShowing> s = Showing();
  // Rating 6 is above the default limit of 5, so a report comes back with its blocked flag set.
  s->SetTvRating(6);
  ASSERT_EQ(GetLockedShowingMessage(pool, s.get(), nullptr, nullptr, &show, &blocked, &ppv, &text, &r), 0);
  EXPECT_EQ(blocked, 1);
  EXPECT_EQ(show, 1);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->fBlockedM);
  EXPECT_EQ(ParentalOutputCheck(pool, s.get(), nullptr, nullptr, &block, &state, &third, &a, &c), 0);
  EXPECT_EQ(block, 1);
  EXPECT_TRUE(a);
}

// With nothing on now the outputs offer the next showing; it is judged only
// when it is an event to buy (its station sells pay-per-view here).
TEST_F(Locks, OnlyAPayPerViewCandidateStandsInForWhatIsOn) {
  // Nothing is passed as the present showing and each row's showing goes in as the next one. For a
  // station that sells pay-per-view the rating decides: 6 is refused with a rating text and 3
  // passes without a text. For the plain station the answer is "nothing to test" at both ratings,
  // so the showing was not judged.
  ref<UserBroker> b = Broker();
  PVRGlobals::SetUserBroker(b.get());
  ASSERT_EQ(b->SetLockCode("1234"), 0);
  ASSERT_EQ(b->ChangeLockState(kLocksOn), 0);
  const DbObjId plain = NewStation("PLN"), sold = NewStation("PPV");
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbStation> st;
              // Each step runs only if the one before it succeeded, and the first error is what
              // the commit gets back.
              ZelStatus s = DbStation::Fetch(sold, &st);
              if (s == kZelOk) st->SetPayPerView(1);
              if (s == kZelOk) s = DbJobSaveObject(st.get());
              return s;
            }),
            0);
  struct Case {
    DbObjId station;
    int32_t rating;
    int32_t show, blocked, payPerView;
    RmId text;  // 0: none
  } cases[] = {
      {sold, 6, 0, 1, 1, kRmLockedRating},
      {sold, 3, 0, 0, 1, 0},
      {plain, 3, 1, 1, 0, kRmLockedNothing},
      {plain, 6, 1, 1, 0, kRmLockedNothing},
  };
  for (const Case& c : cases) {
    ref<DbShowing> next = Showing(c.station);
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> p;
                // Saved and not detached, because the call receives no program and has to get it
                // through the showing.
                ZelStatus st = DbProgram::New(Text("Bout").get(), &p);
                if (st == kZelOk) p->SetTvRating(c.rating);
                if (st == kZelOk) next->SetProgram(p.get());
                return st;
              }),
              0);
    int32_t show = -1, blocked = -1, ppv = -1;
    ref<ZelString> text;
    ref<RatingsLimits> r;
    ASSERT_EQ(GetLockedShowingMessage(pool, nullptr, next.get(), nullptr, &show, &blocked, &ppv, &text, &r), 0);
    // Names the row in a failure message: "1 6" is the selling station with rating 6.
    const std::string what = std::to_string(c.station.idFile == sold.idFile) + " " + std::to_string(c.rating);
    EXPECT_EQ(show, c.show) << what;
    EXPECT_EQ(blocked, c.blocked) << what;
    EXPECT_EQ(ppv, c.payPerView) << what;
    if (c.text == kRmLockedNothing) {
      EXPECT_EQ(Str(text), Res(c.text)) << what;
    } else if (c.text) {
      // Looks for just the first eight characters of the resource text, so the rest may differ
      // from it word for word.
      EXPECT_NE(Str(text).find(Res(c.text).substr(0, 8)), std::string::npos) << what << " " << Str(text);
    } else {
      EXPECT_FALSE(text) << what;
    }
  }
}

// A missing channel must not end the check early: rating 6 is still refused against the default
// limit of 5, and 3 still passes. The report is filled in both cases.
TEST_F(Locks, AShowingOffTheLineupIsStillJudgedOnItsRatings) {
  ref<UserBroker> b = Broker();
  PVRGlobals::SetUserBroker(b.get());
  ASSERT_EQ(b->SetLockCode("1234"), 0);
  ASSERT_EQ(b->ChangeLockState(kLocksOn), 0);
  for (int32_t rating : {6, 3}) {
    ref<DbShowing> s = Showing();  // its station has no channel
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> p;
                ZelStatus st = DbProgram::New(Text("Late film").get(), &p);
                if (st == kZelOk) p->SetTvRating(rating);
                if (st == kZelOk) s->SetProgram(p.get());
                return st;
              }),
              0);
    ref<RatingsLimits> r;
    EXPECT_EQ(FShowingLocked(pool, s.get(), 0, 0, 0, &r), rating == 6) << rating;
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fTvRatingExceededM, rating == 6 ? 1 : 0);
  }
  // Locks off: nothing is locked and nothing is asked.
  ASSERT_EQ(b->ChangeLockState(kLocksTemporarilyOff), 0);
  ref<RatingsLimits> r;
  EXPECT_FALSE(FShowingLocked(pool, Showing().get(), 0, 0, 0, &r));
  // A range without showings refuses while locks are on.
  ASSERT_EQ(b->ChangeLockState(kLocksOn), 0);
  uint32_t words[kDbEntryWords] = {kDbEntryInGuide, 7, 0, 0, kStationA.idFile, 0};
  ref<DbChannelListItem> channel(new (pool) DbChannelListItem(0, 0, words, nullptr));
  int32_t count = -1;
  // Midnight at the start of day 11386. The cast makes the product 64 bits wide, which a count of
  // nanoseconds needs.
  ZelTime from(int64_t{11386} * 86400 * ZelTime::kNsPerSec);
  EXPECT_TRUE(FChannelTimeRangeLocked(pool, channel.get(), from, ZelTime(from.Value() + 3600 * ZelTime::kNsPerSec),
                                      &count, &r));
  // The range counts as locked although no showing was found in it, so a caller cannot take a
  // count of 0 to mean that it is open.
  EXPECT_EQ(count, 0);
}

// One refused showing is enough, wherever it stands in the list: {3, 6} and {6, 3} are both
// locked. A recording with no actual showings is not locked.
TEST_F(Locks, ARecordingIsLockedByAnyOfItsActualShowings) {
  ref<UserBroker> b = Broker();
  PVRGlobals::SetUserBroker(b.get());
  ASSERT_EQ(b->SetLockCode("1234"), 0);
  ASSERT_EQ(b->ChangeLockState(kLocksOn), 0);
  // Ratings of its actual showings' programs -> refused.
  const struct {
    std::vector<int32_t> ratings;
    bool locked;
  } cases[] = {{{}, false}, {{3}, false}, {{3, 3}, false}, {{3, 6}, true}, {{6, 3}, true}};
  for (const auto& c : cases) {
    DbObjId id = DbNullObjId;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbRecording> r;
                // A status of 0 is success, so each of these lines leaves the commit with the
                // first error.
                if (ZelStatus s = DbRecording::New(5000, 11400, 0, 1, 6, 6, &r)) return s;
                ref<DbStation> station;
                if (ZelStatus s = DbStation::New(Text("KTVU").get(), Text("n").get(), &station)) return s;
                ref<DbProgram> planned;
                ref<DbShowing> scheduled;
                if (ZelStatus s = DbProgram::New(Text("Planned").get(), &planned)) return s;
                if (ZelStatus s = DbShowing::NewIn(r.get(), 11386, 1800, planned, station, 3600, &scheduled)) return s;
                r->SetShowing(scheduled.get());  // unrated, and not what was recorded
                for (int32_t rating : c.ratings) {
                  ref<DbProgram> program;
                  ref<DbShowing> showing;
                  if (ZelStatus s = DbProgram::New(Text("News").get(), &program)) return s;
                  program->SetTvRating(rating);
                  if (ZelStatus s = DbShowing::NewIn(r.get(), 11386, 1800, program, station, 3600, &showing)) return s;
                  // These are the showings that count. The scheduled one above is unrated, so a
                  // check that looked at it instead would miss the rows that must be locked.
                  r->AddActualShowing(showing.get());
                }
                id = r->GetObjectRef();
                return kZelOk;
              }),
              0);
    ref<DbRecording> recording;
    // Read back by id in a job of its own, since the objects above belong to the commit that made
    // them.
    ASSERT_EQ(Job([&]() { return DbRecording::Fetch(id, &recording); }), 0);
    ref<RatingsLimits> r;
    EXPECT_EQ(FRecordingLocked(pool, recording.get(), 0, &r), c.locked) << c.ratings.size();
    if (c.locked) {
      EXPECT_EQ(r->fTvRatingExceededM, 1);
    }
  }
  ASSERT_EQ(b->ChangeLockState(kLocksTemporarilyOff), 0);
  ref<RatingsLimits> r;
  // With locks off the recording is not needed, so even null is answered with "not locked".
  EXPECT_FALSE(FRecordingLocked(pool, nullptr, 0, &r));
}

// Each level has a mask, and blocking an advisory from a level sets its bit there and at the
// higher levels where it applies. It also clears the bit below: level 3 was set by hand and is
// open again after BlockFromLevel(4).
TEST_F(Locks, BlockFromLevelKeepsAThresholdPerAdvisory) {
  ref<RatingsLimits> held(new (pool) RatingsLimits());
  RatingsLimits& l = *held;
  EXPECT_TRUE(l.HasNoAdvisories());
  EXPECT_EQ(l.FirstBlockedLevel(0x80000), -1);
  l.SetBlocked(3, 0x80000, true);
  l.BlockFromLevel(4, 0x80000);
  EXPECT_FALSE(l.IsBlocked(3, 0x80000));
  EXPECT_TRUE(l.IsBlocked(4, 0x80000));
  EXPECT_FALSE(l.IsBlocked(5, 0x80000));  // does not apply at level 5
  EXPECT_EQ(l.FirstBlockedLevel(0x80000), 4);
  // 0x80000 first applies at level 3, and blocking begins at 4, so part of its range is still
  // open.
  EXPECT_FALSE(l.IsBlockedFromFirstLevel(0x80000));
  l.BlockFromLevel(0, 0x100000);
  EXPECT_EQ(l.masksM[1], 0x100000);
  EXPECT_TRUE(l.IsBlockedFromFirstLevel(0x100000));
  for (int32_t level = 0; level < kAdvisoryLevels; level++)
    for (int32_t bit = 0x10000; bit <= 0x100000; bit <<= 1) l.BlockFromLevel(0, bit);
  EXPECT_TRUE(l.BlocksAllAdvisories());
  // Shows where each advisory applies: 0x100000 at level 1 alone, 0x10000 to 0x40000 at levels 3
  // to 5, and 0x80000 at 3 and 4, which is why level 5 holds 0x70000.
  const int32_t all[] = {0, 0x100000, 0, 0xF0000, 0xF0000, 0x70000};
  for (int32_t i = 0; i < kAdvisoryLevels; i++) EXPECT_EQ(l.masksM[i], all[i]);
  l.masksM[0] = 0x10000;
  // A bit at a level where no advisory applies is enough to make this false: the masks must match
  // the full set exactly, not just contain it.
  EXPECT_FALSE(l.BlocksAllAdvisories());
  l.ClearAdvisories();
  EXPECT_TRUE(l.HasNoAdvisories());
  EXPECT_EQ(AdvisoryNameId(0x40000, true), 0x10018Du);
  EXPECT_EQ(AdvisoryNameId(0x40000, false), 0x10018Cu);
  // 0x1 is no advisory bit and gives the id 0, which callers have to take as "no name".
  EXPECT_EQ(AdvisoryNameId(0x1, false), 0u);
}

// Rating and advisory names follow the guide's codes: TV 1 is TV-Y7 and 2
// TV-Y, movie 5 is X and 6 NC-17, and each advisory bit its own descriptor.
TEST_F(Locks, RatingAndAdvisoryNamesFollowTheGuideCodes) {
  ref<RatingsLimits> l(new (pool) RatingsLimits());
  ref<ZelString> t;
  // The same number means different things in the two tables: 5 is TV-14 here and X among the
  // movies. Movie code 7 is left out of its table because it has no name.
  const struct {
    int32_t tv;
    const char* name;
  } tv[] = {{1, "TV-Y7"}, {2, "TV-Y"}, {3, "TV-G"}, {4, "TV-PG"}, {5, "TV-14"}, {6, "TV-MA"}};
  for (const auto& c : tv) {
    l->nTvLimitM = c.tv;
    DescribeBlock(&t, pool, l.get(), false, true, false);
    EXPECT_EQ(Str(t), std::string(" [") + c.name + "]") << c.tv;
  }
  const struct {
    int32_t movie;
    const char* name;
  } movie[] = {{1, "G"}, {2, "PG"}, {3, "PG-13"}, {4, "R"}, {5, "X"}, {6, "NC-17"}, {8, "NR"}};
  for (const auto& c : movie) {
    l->nMpaaLimitM = c.movie;
    DescribeBlock(&t, pool, l.get(), true, false, false);
    EXPECT_EQ(Str(t), std::string(" [") + c.name + "]") << c.movie;
  }
  l->nMpaaLimitM = 5;
  FormatMovieLimit(&t, pool, l.get());
  EXPECT_EQ(Str(t), "[X " + Res(0x1001B4) + "]");
  // The guide's own rating texts agree.
  ref<DbProgram> p = Program();
  for (const auto& c : {std::pair<int32_t, const char*>{5, "X"}, {6, "NC-17"}}) {
    p->SetMpaaRating(c.first);
    GetMpaaRatingText(&t, pool, false, p.get());
    EXPECT_EQ(Str(t), c.second);
    // The flag adds the "Rated " in front; the name itself is the same in both forms.
    GetMpaaRatingText(&t, pool, true, p.get());
    EXPECT_EQ(Str(t), std::string("Rated ") + c.second);
  }
  const struct {
    int32_t bit;
    const char* letter;
  } bits[] = {{0x80000, "D"}, {0x40000, "L"}, {0x10000, "S"}, {0x20000, "V"}, {0x100000, "FV"}};
  for (const auto& c : bits) EXPECT_EQ(Res(AdvisoryNameId(c.bit, false)), c.letter) << std::hex << c.bit;
  // The program actions' content letters name the same bits as the locks
  // and the details page.
  for (const auto& c : bits) {
    p->SetBits(c.bit);
    // A new string for each bit, because the call appends to what is already there.
    ref<ZelString> letters = new (pool) ZelString("");
    EXPECT_EQ(AppendAdvisoriesOntoString(pool, letters.get(), p.get(), nullptr, true, false), 1);
    EXPECT_EQ(Str(letters), std::string("-") + c.letter) << std::hex << c.bit;
  }
  // The movie advisories' bits: language, violence, nudity.
  EXPECT_EQ(Res(AdvisoryNameId(0x40000, true)), "Coarse language");
  EXPECT_EQ(Res(AdvisoryNameId(0x20000, true)), "Violence");
  EXPECT_EQ(Res(AdvisoryNameId(0x10000, true)), "Sexual content");
}

// The line says whether an advisory is allowed, blocked, or allowed up to some rating. In the last
// form the rating named is the one below the first blocked level: blocked from 5 names TV-14,
// which is level 4. The "off" text is put in front of a plain allowed or blocked line, but not in
// front of the partial form.
TEST_F(Locks, AdvisoryLockLines) {
  ref<RatingsLimits> l(new (pool) RatingsLimits());
  ref<ZelString> t;
  const std::string allowed = Res(0x10015F), blocked = Res(0x100160), off = Res(0x100161);
  struct Case {
    int32_t from;  // BlockFromLevel; -1 none
    int32_t bit;
    int32_t inForce;
    std::string want;
  } cases[] = {
      {-1, 0x80000, 1, allowed},
      {-1, 0x80000, 0, off + " " + allowed},
      {0, 0x80000, 1, blocked},  // first applies at level 3
      {3, 0x80000, 0, off + " " + blocked},
      {0, 0x100000, 1, blocked},
      // Blocked from TV-14 (level 4): allowed up to TV-PG.
      {4, 0x80000, 1, Res(0xD001C) + " " + Res(0x10018F) + " " + allowed},
      {5, 0x20000, 0, Res(0xD001D) + " " + Res(0x10018B) + " " + allowed},
  };
  for (const Case& c : cases) {
    // The rows share one object, so masks left from the row before would change the result.
    l->ClearAdvisories();
    if (c.from >= 0) l->BlockFromLevel(c.from, c.bit);
    l->fMovieAdvisoryM = c.inForce;
    DescribeAdvisoryLock(&t, pool, l.get(), c.bit);
    EXPECT_EQ(Str(t), c.want) << c.from << " " << std::hex << c.bit;
  }
}

// The free functions take no broker: they act on the one in PVRGlobals, so what they set shows up
// in b. Before one is set, and again after DestroyUserBroker, a card message is reported as not
// handled.
TEST_F(Locks, LimitsThroughTheBroker) {
  EXPECT_FALSE(PassCardMessage(nullptr)) << "no broker: nobody handles it";
  ref<UserBroker> b = Broker();
  PVRGlobals::SetUserBroker(b.get());
  ASSERT_EQ(b->SetLockCode("1234"), 0);
  EXPECT_FALSE(LocksAreOn());
  SetLocksState(kLocksTemporarilyOff);
  EXPECT_FALSE(LocksAreOn());
  SetLocksState(kLocksOn);
  EXPECT_TRUE(LocksAreOn());
  ref<CamMsg> limits(new (pool) CamMsg(kelutest::CardMessage(0x0C02, 32, 0, {0, 0x80, 0, 0, 42}).data()));
  EXPECT_FALSE(PassCardMessage(limits.get())) << "a unit without a card handles no card message";

  ref<RatingsLimits> wanted(new (pool) RatingsLimits());
  wanted->nTvLimitM = 3;
  wanted->nMpaaLimitM = 2;
  wanted->BlockFromLevel(4, 0x80000);
  ASSERT_EQ(SetRatingsLimits(wanted.get()), 0);
  // The same object comes back, not a copy, so a caller that changes it changes the user's limits.
  EXPECT_EQ(GetRatingsLimits().get(), b->userM->limitsM.get());
  EXPECT_EQ(GetRatingsLimits()->nTvLimitM, 3);
  ASSERT_EQ(SetSpendingLimit(1000), 0);
  EXPECT_EQ(GetSpendingLimit(), kMaxSpendingLimit);
  // The value given here is the one that GetAutoRelock returns.
  ASSERT_EQ(SetLocksConfigured(0), 0);
  EXPECT_EQ(GetAutoRelock(), 0);
  // All of it is stored: a restart loads it.
  ref<UserBroker> again = Broker();
  EXPECT_EQ(again->userM->limitsM->nMpaaLimitM, 2);
  EXPECT_EQ(again->userM->limitsM->masksM[4], 0x80000);
  EXPECT_EQ(again->userM->nSpendingLimitM, kMaxSpendingLimit);
  EXPECT_EQ(again->userM->fAutoRelockM, 0);
  DestroyUserBroker();
  EXPECT_FALSE(PassCardMessage(limits.get()));
}

// Locks are kept by station while the count goes by channel, so the lineup has one station with
// two channels and one with a single channel.
TEST_F(Locks, ChannelLocksThroughTheBrokerOverTheLineup) {
  // Three in-guide channels; two of them on one station.
  std::vector<DbObjId> stations;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbSetup> setup;
              if (ZelStatus s = DbSetup::New(&setup)) return s;
              ref<DbSignalSource> source;
              if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
              source->SetSignalType(1);
              setup->AddSource(source.get());
              for (const char* call : {"AAA", "BBB"}) {
                ref<DbStation> station;
                if (ZelStatus s = DbStation::New(Text(call).get(), Text(call).get(), &station)) return s;
                stations.push_back(station->GetObjectId());
                // The station has just been added, so the size is 1 for the first, which gets
                // channels 2 and 3, and 2 for the second, which gets channel 4.
                for (int32_t n = 0; n < (stations.size() == 1 ? 2 : 1); n++) {
                  ref<DbChannel> channel;
                  const int32_t number = static_cast<int32_t>(2 * stations.size() + n);
                  if (ZelStatus s = DbChannel::New(setup.get(), number, station.get(), &channel)) return s;
                  channel->SetSurf(true);
                  source->AddChannel(channel.get());
                }
              }
              return kZelOk;
            }),
            0);
  // The channel list cache is made again after the lineup is committed, so that the list is read
  // with the new channels in it. The reference is dropped before the manager is destroyed.
  cacheM = nullptr;
  DbCacheManager::Destroy();
  DbCacheManager::Create(pool, kDbCacheChannelList, 0, 1, &cacheM);
  ref<DbChannelList> list;
  ASSERT_EQ(DbRetryJob(pool, [&]() { return DbGetChannelList(&list); }), 0);
  ref<DbChannelListItem> onA, onB;
  // AAA matches twice and the later item is kept. Either will do, since locking one channel locks
  // its station.
  for (ref<DbChannelList::Iterator> it = list->GetInGuideItems(); it && it->FValid(); it->Next()) {
    if (it->GetItem()->GetStationRef().idFile == stations[0].idFile) onA = it->GetItem();
    if (it->GetItem()->GetStationRef().idFile == stations[1].idFile) onB = it->GetItem();
  }
  ASSERT_TRUE(onA && onB);

  ref<UserBroker> b = Broker();
  PVRGlobals::SetUserBroker(b.get());
  EXPECT_EQ(GetBlockedChannelCount(), 0);
  ASSERT_EQ(LockChannel(onA.get()), 0);
  EXPECT_EQ(GetBlockedChannelCount(), 2) << "a station's every channel counts";
  EXPECT_TRUE(FindBlockedChannel(stations[0], DbNullObjId));
  EXPECT_FALSE(FindBlockedChannel(stations[1], DbNullObjId));
  LockAllChannels();
  EXPECT_EQ(GetBlockedChannelCount(), 3);
  ASSERT_EQ(UnlockChannel(onB.get()), 0);
  // All three were locked and BBB has one channel, so opening it leaves the two of AAA.
  EXPECT_EQ(GetBlockedChannelCount(), 2);
  EXPECT_FALSE(FindBlockedChannel(stations[1], DbNullObjId));
  ASSERT_EQ(ClearChannelLocks(), 0);
  EXPECT_EQ(GetBlockedChannelCount(), 0);
  // Clearing also leaves mode 1. An empty list in that mode would mean that everything is locked.
  EXPECT_EQ(b->userM->nChannelListModeM, 0);
  // No channel item gives an error status instead of changing the list.
  EXPECT_NE(LockChannel(nullptr), 0);
}

// Stores three advisory entries by hand, for levels 0 to 2, where the user normally has one for
// each level. Loading must cope with the short list, and the next save must write the full number
// of entries, with nothing of the old ones left.
TEST_F(Locks, AnAdvisoryListOfAnotherLengthIsReplacedWhole) {
  DbObjId user = Broker()->userM->userM;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbUser> u;
              if (ZelStatus s = DbUser::Fetch(user, &u)) return s;
              u->ClearTvAdvisory();
              for (int32_t i = 0; i < 3; i++) {
                ref<DbUserAdvisoryRating> r;
                if (ZelStatus s = DbUserAdvisoryRating::New(u.get(), 0x10000, i, &r)) return s;
                if (ZelStatus s = DbJobSaveObject(r.get())) return s;
                u->AddTvAdvisory(r.get());
              }
              return DbJobSaveObject(u.get());
            }),
            0);
  // A new start is needed: the first broker read the user before the list was changed.
  ref<UserBroker> b = Broker();
  EXPECT_EQ(b->userM->limitsM->masksM[2], 0x10000);
  ref<RatingsLimits> limits(new (pool) RatingsLimits());
  limits->masksM[4] = 0x80000;
  ASSERT_EQ(b->SetRatingsLimits(limits.get()), 0);
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbUser> u;
              if (ZelStatus s = DbUser::Fetch(user, &u)) return s;
              EXPECT_EQ(u->GetTvAdvisoryCount(), kAdvisoryLevels);
              return kZelOk;
            }),
            0);
  EXPECT_EQ(Broker()->userM->limitsM->masksM[4], 0x80000);
  // Level 2 held 0x10000 in the old list; 0 after a restart shows that the old entries were
  // replaced and not merged.
  EXPECT_EQ(Broker()->userM->limitsM->masksM[2], 0);
}

}  // namespace
