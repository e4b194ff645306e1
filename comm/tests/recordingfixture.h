#pragma once
// Recordings for the comm tests on a mounted database, which names them
// under "/Recording/Active" by its own index: a showing of a program on a
// station, a behaviour and, where the state has one, a part.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/tests/schemadb.h"

namespace commtest {

struct RecordingShape {
  int64_t start = 0;  // seconds since 1970
  int32_t duration = 0, state = 3, before = 0, after = 0, selection = 2;
  const char* tmsId = nullptr;
};

inline DbObjId MakeActiveRecording(const char* name, const RecordingShape& shape) {
  using Db = schematest::SchemaDb;
  ZelMempool* pool = Db::pool;
  ref<DbRecording> r;
  ZelStatus made = Db::Commit([&]() -> ZelStatus {
    int32_t day = static_cast<int32_t>(shape.start / 86400), second = static_cast<int32_t>(shape.start % 86400);
    if (ZelStatus e = DbRecordingBase::New(5000, day + 30, 0, 7, shape.selection, shape.state, &r)) return e;
    ref<DbProgram> program;
    ref<DbStation> station;
    ref<ZelString> title = new (pool) ZelString("News"), call = new (pool) ZelString("KXYZ");
    if (ZelStatus e = DbProgramBase::New(title, &program)) return e;
    if (shape.tmsId) program->SetTmsId(ref<ZelString>(new (pool) ZelString(shape.tmsId)));
    if (ZelStatus e = DbStationBase::New(call, title, &station)) return e;
    ref<DbShowing> showing;
    if (ZelStatus e = DbShowingBase::NewIn(r, day, shape.duration, program, station, second, &showing)) return e;
    r->SetShowing(showing.get());
    ref<DbRecordingBehavior> behavior;
    if (ZelStatus e = DbRecordingBehaviorBase::NewIn(r, 1, 1, 1, 1, &behavior)) return e;
    r->SetRecordingBehavior(behavior.get());
    // A recording under way or kept has its part; one not yet made or gone has none.
    if (shape.state != 1 && shape.state != 2 && shape.state != 6) {
      ref<DbRecordingPart> part;
      if (ZelStatus e = DbRecordingPartBase::NewIn(r, 0, &part)) return e;
      r->AddPart(part.get());
    }
    r->SetStartPadding(shape.before);
    r->SetEndPadding(shape.after);
    return kZelOk;
  });
  EXPECT_EQ(made, 0) << name;
  return made == 0 ? r->GetObjectRef() : DbNullObjId;
}

}  // namespace commtest
