// The dump of the recordings to the log: which recordings, their sizes,
// durations and rates, and the sums.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/cache/lists/tests/reclistfixture.h"
#include "db/schema/dbrecording.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/tests/logcapture.h"

namespace {

using reclisttest::RecordingShape;

struct LogRecordings : reclisttest::RecListVolume {
  DbObjId Stored(const RecordingShape& shape, int32_t sizeKb) {
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ZelStatus s = DbRecordingBase::New(5000, shape.day + 30, 0, 7, 2, shape.state, &r);
                if (s || (s = Fill(r.get(), shape))) return s;
                r->SetStreamFileSize(sizeKb);
                return kZelOk;
              }),
              0);
    return r->GetObjectRef();
  }
};

// The list keeps no size without the recorder's list policy: the sizes
// and rates here are those of an empty disk use.
TEST_F(LogRecordings, EveryRecordingButTheScheduledOnesInListOrder) {
  DbObjId done = Stored({.state = 4, .second = 100, .duration = 600}, 1500);
  DbObjId kept = Stored({.state = 5, .second = 3000, .duration = 300}, 900);
  Stored({.state = 6, .second = 9000}, 0);
  Stored({.state = 7, .second = 12000}, 0);
  List();
  logtest::BoundSocket sink("/dev/log");
  ZelLogToStdout(0);
  ASSERT_EQ(TvDbUtil::LogRecordings(pool), 0);
  std::vector<std::string> lines;
  for (const std::string& r : Records(sink))
    if (r.find(" TvDbUtil[") != std::string::npos) lines.push_back(logtest::Body(r));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("LogRecordings3: Begin (2): ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(", 0, 900, 0"), std::string::npos) << lines[0];  // size, seconds, rate
  EXPECT_EQ(lines[1], "LogRecordings3: " + std::to_string(done.idFile) + ", 0, 600, 0, 0x4, 0x1, 0x1, 0x1, 0x1");
  EXPECT_EQ(lines[2], "LogRecordings3: " + std::to_string(kept.idFile) + ", 0, 300, 0, 0x5, 0x1, 0x1, 0x1, 0x1");
  EXPECT_EQ(lines[3], "LogRecordings3: End");
}

}  // namespace
