// The recording-state icon's paths that need no database: the recording-now
// test, no recording, and flags that ask for no behaviour icon.
#include "ui/framework/showingicon.h"

#include "db/schema/dbrecording.h"
#include "ui/framework/tests/uiscreen.h"

namespace {

using ShowingIcon = UiScreenFixture;

const DbRecording* gRecordingNow = nullptr;
bool RecordingNow(const DbRecording* r) { return r == gRecordingNow; }

TEST_F(ShowingIcon, RecordingNowNeedsTheVideoManagersWord) {
  ref<DbRecording> r;
  DbRecording::NewDetached(&r, pool, 0, 0, 0, 0, 0, 3);
  RmId icon = 1;
  EXPECT_EQ(GetShowingIcon(r.get(), 0x20, &icon), 0);
  EXPECT_EQ(icon, 0u) << "no video manager yet";
  gRecordingNow = r.get();
  SetShowingIconRecordingTest(&RecordingNow);
  EXPECT_EQ(GetShowingIcon(r.get(), 0x20 | 0x10, &icon), 0);
  EXPECT_EQ(icon, 0xc0016u) << "recording now wins";
  SetShowingIconRecordingTest(nullptr);
  icon = 1;
  EXPECT_EQ(GetShowingIcon(nullptr, 0x20, &icon), 0);
  EXPECT_EQ(icon, 0u);
  EXPECT_EQ(GetShowingIcon(r.get(), 0, &icon), 0);
  EXPECT_EQ(GetShowingIcon(r.get(), 0x01 | 0x02, &icon), 0) << "no behaviour flag: nothing fetched";
  EXPECT_EQ(icon, 0u);
}

}  // namespace
