// The new-software check and the waits before its reboot, on a mounted
// database with recordings around a clock the waits step.
#include "comm/newsoftware.h"

#include <string>
#include <vector>

#include "comm/tests/commdbtest.h"
#include "comm/tests/recordingfixture.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbswsystem.h"
#include "platform/clock.h"

namespace {

std::vector<int32_t> gSlept;

void StepClock(int32_t seconds) {
  gSlept.push_back(seconds);
  KeluClockSetOffset(KeluClockOffset() + static_cast<int64_t>(seconds) * 1000000000LL);
}

struct Rebooted {};
[[noreturn]] void ThrowRebooted() { throw Rebooted{}; }

int64_t Now() { return KeluClockNow() / 1000000000LL; }

struct NewSoftwareTest : commtest::CommDb<false> {
  void SetUp() override {
    CommDb::SetUp();
    gSlept.clear();
    NewSoftware::SetSleeper(StepClock);
    NewSoftware::SetRebooter(ThrowRebooted);
  }
  void TearDown() override {
    NewSoftware::SetSleeper(nullptr);
    NewSoftware::SetRebooter(nullptr);
    CommDb::TearDown();
  }
  static uint32_t Made(uint16_t type, const std::function<void(DbObject*)>& fill) {
    ZelStatus err = 0;
    DbSetIgnoreSchema(true);
    uint32_t id = Make(type, fill, &err);
    DbSetIgnoreSchema(false);
    EXPECT_EQ(err, 0);
    return id;
  }
  // The database names an active system "/SwSystem/ACTIVE" too.
  static void SwSystem(const char* name, int32_t active) {
    Made(DbSwSystem::kTypeCode, [&](DbObject* o) {
      o->SetStringUtf8(DbSwSystemBaseData::kAttrName, name);
      if (active >= 0) o->SetInt(DbSwSystemBaseData::kAttrActive, active);
    });
  }
  static DbObjId Recording(const char* name, int64_t start, int32_t duration, int32_t state = 3,
                           int32_t before = 0, int32_t after = 0) {
    commtest::RecordingShape shape;
    shape.start = start;
    shape.duration = duration;
    shape.state = state;
    shape.before = before;
    shape.after = after;
    return commtest::MakeActiveRecording(name, shape);
  }
  // Over: it no longer holds the box.
  void Finish(DbObjId id) {
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbRecording> r;
                if (ZelStatus e = DbRecordingBase::Fetch(id, &r)) return e;
                r->SetState(5);
                return kZelOk;
              }),
              0);
  }
};

TEST_F(NewSoftwareTest, OnlyAPresentInactiveSystemIsInstalled) {
  SwSystem("on", 1);
  SwSystem("off", 0);
  SwSystem("unset", -1);
  EXPECT_FALSE(NewSoftware::Check(pool, "on"));
  EXPECT_TRUE(logs->Has("NewSoftware: SwSystem on is already active."));
  EXPECT_TRUE(NewSoftware::Check(pool, "off"));
  EXPECT_TRUE(NewSoftware::Check(pool, "unset"));
  EXPECT_TRUE(logs->Has("NewSoftware: SwSystem off is present but NOT active."));
  EXPECT_FALSE(NewSoftware::Check(pool, "gone"));
  EXPECT_TRUE(logs->Has("NewSoftware: failure reading SwSystem gone: "));
  // Without a name from the service, "master" is the one looked at.
  NewSoftware::CheckAndInstall(pool);
  EXPECT_TRUE(logs->Has("NewSoftware: failure reading SwSystem master: "));
}

TEST_F(NewSoftwareTest, TwoAmIsTheNextOne) {
  struct Case {
    int32_t local, wait;
  } cases[] = {{7140, 60}, {7200, 0}, {7201, 86399}, {0, 7200}, {82800, 10800}, {86399, 7201}};
  for (const Case& c : cases) EXPECT_EQ(NewSoftware::SecondsUntilTwoAm(c.local), c.wait) << c.local;
}

TEST_F(NewSoftwareTest, RecordingsThatHoldTheReboot) {
  struct Case {
    const char* what;
    int64_t startFromNow;
    int32_t duration, state, before, after;
    int32_t wait;  // -1: the box is busy to the padded end
  } cases[] = {
      {"running, padded end 100 s away", -200, 250, 3, 0, 50, 110},
      {"padded start within 300 s", 320, 100, 3, 30, 0, -1},
      {"starts in 400 s", 400, 100, 3, 0, 0, 0},
      {"padded end passed", -500, 100, 3, 0, 60, 0},
      {"running but cancelled", -10, 100, 4, 0, 0, 0},
      {"running but done", -10, 100, 5, 0, 0, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "r" + std::to_string(++n);
    int64_t start = Now() + c.startFromNow;
    DbObjId id = Recording(name.c_str(), start, c.duration, c.state, c.before, c.after);
    int32_t wait = -2;
    EXPECT_EQ(NewSoftware::GetRecordingWait(pool, &wait), 0) << c.what;
    int64_t expected = c.wait >= 0 ? c.wait : start + c.duration + c.after - Now() + 10;
    // The clock may tick between the two readings.
    EXPECT_NEAR(wait, expected, 1) << c.what;
    Finish(id);
  }
}

TEST_F(NewSoftwareTest, TheRebootNeverCutsARecordingUnderWay) {
  // Five recordings back to back: each check finds the next one running.
  int64_t t0 = Now();
  for (int i = 0; i < 5; ++i) Recording(("r" + std::to_string(i)).c_str(), t0 - 50 + 400 * i, 390);
  NewSoftware::WaitForIdle(pool);
  EXPECT_TRUE(logs->Has("NewSoftare: VRX not idle after 4 tries.  Rebooting anyway."));
  EXPECT_EQ(gSlept.size(), 5u);
  // The last one's end has passed: nothing runs when the reboot comes.
  EXPECT_GT(Now(), t0 - 50 + 400 * 4 + 390);
  int32_t wait = -1;
  EXPECT_EQ(NewSoftware::GetRecordingWait(pool, &wait), 0);
  EXPECT_EQ(wait, 0);

  // Idle at once: no wait at all.
  gSlept.clear();
  NewSoftware::WaitForIdle(pool);
  EXPECT_TRUE(gSlept.empty());
  EXPECT_TRUE(logs->Has("NewSoftare: VRX is idle.  Can reboot now."));
}

TEST_F(NewSoftwareTest, InstallWaitsForTwoAmThenIdleThenReboots) {
  struct Case {
    const char* what;
    bool active;
  } cases[] = {{"active system unreadable", false}, {"active system readable", true}};
  for (const Case& c : cases) {
    gSlept.clear();
    logs->Clear();
    if (c.active) SwSystem("local", 1);
    // A recording under way whatever the clock says when the check comes.
    Recording(c.active ? "a" : "b", Now() - 60, 10 * 86400);
    EXPECT_THROW(NewSoftware::Install(pool), Rebooted) << c.what;
    ASSERT_FALSE(gSlept.empty()) << c.what;
    EXPECT_EQ(logs->Has("new software will be installed at 02:00."), c.active) << c.what;
    EXPECT_EQ(logs->Has("NewSoftware: error loading setup: "), !c.active) << c.what;
    // The 02:00 wait only when the active system reads; the wait for the
    // recording and the last 10 s always.
    EXPECT_EQ(gSlept.size(), (c.active ? 1u : 0u) + 2u) << c.what;
    EXPECT_GT(gSlept[c.active ? 1 : 0], 86400) << c.what;
    EXPECT_TRUE(logs->Has("NewSoftare: VRX is idle.  Can reboot now.")) << c.what;
    EXPECT_EQ(gSlept.back(), 10) << c.what;
    EXPECT_TRUE(logs->Has("NewSoftware: rebooting to install new software...")) << c.what;
  }
}

}  // namespace
