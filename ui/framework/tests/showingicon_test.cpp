// The recording-state icon's paths that need no database: the recording-now
// test, no recording, and flags that ask for no behaviour icon.
#include "ui/framework/showingicon.h"

#include "db/schema/dbrecording.h"
#include "ui/framework/tests/uiscreen.h"

namespace {

using ShowingIcon = UiScreenFixture;

// SetShowingIconRecordingTest takes a plain function, which cannot capture anything, so the
// recording it should recognise is passed through this global.
const DbRecording* gRecordingNow = nullptr;
// Compares addresses, so only the very object the test made counts as being recorded, not another
// copy of the same recording.
bool RecordingNow(const DbRecording* r) { return r == gRecordingNow; }

TEST_F(ShowingIcon, RecordingNowNeedsTheVideoManagersWord) {
  ref<DbRecording> r;
  DbRecording::NewDetached(&r, pool, 0, 0, 0, 0, 0, 3);
  // Starts at a value that is no expected result, so that the 0 below proves the call wrote the
  // icon and did not just leave it alone.
  RmId icon = 1;
  EXPECT_EQ(GetShowingIcon(r.get(), 0x20, &icon), 0);
  EXPECT_EQ(icon, 0u) << "no video manager yet";
  gRecordingNow = r.get();
  SetShowingIconRecordingTest(&RecordingNow);
  // 0x10 would also ask for a behaviour icon, and this recording has no behaviour. Status 0 shows
  // that the recording-now rule answers first and the behaviour is not needed.
  EXPECT_EQ(GetShowingIcon(r.get(), 0x20 | 0x10, &icon), 0);
  EXPECT_EQ(icon, 0xc0016u) << "recording now wins";
  // The callback is global and would outlast this test, so it is taken out again. The calls after
  // it then run without a recording test.
  SetShowingIconRecordingTest(nullptr);
  icon = 1;
  EXPECT_EQ(GetShowingIcon(nullptr, 0x20, &icon), 0);
  EXPECT_EQ(icon, 0u);
  EXPECT_EQ(GetShowingIcon(r.get(), 0, &icon), 0);
  EXPECT_EQ(GetShowingIcon(r.get(), 0x01 | 0x02, &icon), 0) << "no behaviour flag: nothing fetched";
  EXPECT_EQ(icon, 0u);
}

}  // namespace

#include "db/cache/dbjob.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "ui/framework/tests/uifixture.h"

namespace {

struct ShowingIconRules : uitest::UiVolume {
  // The icon of a recording in state with a behaviour of presentation p
  // (-1: no behaviour), and the status.
  ZelStatus Icon(int32_t state, int32_t p, uint32_t flags, RmId* icon) {
    // Works in two steps: one commit stores the recording with its showing, part and behaviour,
    // then a job fetches it again by id. The id is the only thing carried between them, so the
    // icon is worked out from stored data.
    DbObjId id = DbNullObjId;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbRecording> r;
                if (ZelStatus s = DbRecording::New(5000, 11400, 0, 1, 6, state, &r)) return s;
                ref<DbProgram> program;
                ref<DbStation> station;
                ref<DbShowing> showing;
                if (ZelStatus s = DbProgram::New(Text("News").get(), &program)) return s;
                if (ZelStatus s = DbStation::New(Text("KTVU").get(), Text("n").get(), &station)) return s;
                if (ZelStatus s = DbShowing::NewIn(r.get(), 11386, 1800, program, station, 3600, &showing)) return s;
                r->SetShowing(showing.get());
                // Begun ones have a part.
                if (state == 3 || state == 4 || state == 5 || state == 7) {
                  ref<DbRecordingPart> part;
                  if (ZelStatus s = DbRecordingPart::NewIn(r.get(), 0, &part)) return s;
                  r->AddPart(part.get());
                }
                if (p >= 0) {
                  ref<DbRecordingBehavior> b;
                  if (ZelStatus s = DbRecordingBehavior::NewIn(r.get(), 0, p, 0, 0, &b)) return s;
                  r->SetRecordingBehavior(b.get());
                }
                id = r->GetObjectRef();
                return kZelOk;
              }),
              0);
    // The status returned is that of the fetch or of GetShowingIcon, while a failure to store the
    // recording is reported by the expectation above.
    return Job([&]() -> ZelStatus {
      ref<DbRecording> r;
      if (ZelStatus s = DbRecording::Fetch(id, &r)) return s;
      return GetShowingIcon(r.get(), flags, icon);
    });
  }
};

// An icon needs state, presentation and flag to fit together. State 6 with presentation 2 and flag
// 0x10 gives 0xc0011; with flag 0x08, or with presentation 3, it gives 0. Having no icon is still
// status 0.
TEST_F(ShowingIconRules, StateAndPresentationPickTheIconFirstRuleFirst) {
  struct Case {
    int32_t state, presentation;
    uint32_t flags;
    RmId icon;
  } cases[] = {
      {3, 3, 0x40, 0xc0032},  {6, 2, 0x10, 0xc0011},  {7, 9, 0x10, 0xc0033},  {3, 1, 0x08, 0xc0012},
      {6, 10, 0x08, 0xc0033}, {7, 6, 0x04, 0xc0019},
      // The flag a rule needs is missing, or another rule's flag is given.
      {6, 2, 0x08, 0},        {6, 3, 0x10, 0},        {6, 6, 0x08 | 0x10, 0},
      // Only states 3, 6 and 7 have icons.
      {1, 2, 0x10, 0},        {4, 1, 0x08, 0},        {5, 6, 0x04, 0},
      // An unknown presentation.
      {6, 4, 0x5C, 0},
  };
  for (const Case& c : cases) {
    RmId icon = 1;
    EXPECT_EQ(Icon(c.state, c.presentation, c.flags, &icon), 0);
    EXPECT_EQ(icon, c.icon) << c.state << "/" << c.presentation << "/" << c.flags;
  }
}

TEST_F(ShowingIconRules, AMissingBehaviourIsLoggedAndAnswered) {
  RmId icon = 1;
  // State 6 with flag 0x10 has to read the behaviour, and -1 stored none. Unlike a combination
  // without an icon, this returns an error status, with the icon set to 0 all the same.
  EXPECT_NE(Icon(6, -1, 0x10, &icon), 0);
  EXPECT_EQ(icon, 0u);
  EXPECT_TRUE(LoggedText("Icon err"));
}

}  // namespace
