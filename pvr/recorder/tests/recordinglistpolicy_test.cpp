// The recording list's questions on stored recordings: the controlling
// series pass, the program id code and the size on disk.
#include "pvr/recorder/recordinglistpolicy.h"

#include <gtest/gtest.h>

#include "db/cache/dbcached.h"
#include "db/cache/lists/tests/reclistfixture.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbprogram.h"

namespace {

using reclisttest::RecordingShape;

struct ListPolicy : reclisttest::RecListVolume {
  ref<TvRecordingListPolicy> policy;
  void SetUp() override {
    RecListVolume::SetUp();
    policy = new (pool) TvRecordingListPolicy();
  }
  void TearDown() override {
    policy = nullptr;
    RecListVolume::TearDown();
  }
  // A recording with the behaviours, series passes of the priorities and a
  // program whose ids are given (null: unset).
  DbObjId Make(int32_t state, int32_t tuner, int32_t guide, const std::vector<int32_t>& priorities,
               std::vector<DbObjId>* sources = nullptr) {
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ZelStatus s = DbRecordingBase::New(5000, kDayOf + 30, 0, 7, 2, state, &r);
                if (s || (s = Fill(r.get(), RecordingShape{.state = state, .second = 100}))) return s;
                ref<DbRecordingBehavior> b;
                if ((s = DbRecordingBehaviorBase::NewIn(r, 1, 1, guide, tuner, &b))) return s;
                r->SetRecordingBehavior(b.get());
                r->SetStreamFileSize(777);
                for (int32_t p : priorities) {
                  ref<DbEpisodia> e;
                  if ((s = DbEpisodiaBase::New(&e))) return s;
                  e->SetPriority(p);
                  r->AddProgramSource(e.get());
                }
                return kZelOk;
              }),
              0);
    if (sources && r)
      for (int32_t i = 0; i < r->GetProgramSourceCount(); i++) sources->push_back(r->GetProgramSource(i));
    return r ? r->GetObjectRef() : DbNullObjId;
  }
  template <class Question>
  ZelStatus Ask(DbObjId id, Question ask) {
    return Job([&]() -> ZelStatus {
      ref<DbRecording> r;
      ZelStatus s = DbRecordingBase::Fetch(id, &r);
      return s ? s : ask(r.get());
    });
  }
  static constexpr int32_t kDayOf = reclisttest::kDay;
};

TEST(ServerIdKey, TextsParse) {
  struct Case {
    const char* text;
    uint8_t kind;
    uint32_t number;
  } cases[] = {{"A1f", 'A', 0x1F}, {"123", 0, 123}, {"EP12", 0, 0}, {"", 0, 0}, {nullptr, 0, 0}};
  for (const Case& c : cases) {
    DbProgramIdCode code = ParseServerIdKey(c.text);
    EXPECT_EQ(code.kind, c.kind) << (c.text ? c.text : "null");
    EXPECT_EQ(code.number, c.number) << (c.text ? c.text : "null");
  }
}

TEST_F(ListPolicy, TheSeriesPassOfSmallestPriorityControls) {
  std::vector<DbObjId> sources;
  DbObjId id = Make(4, 2, 1, {3000, 2000, 2000}, &sources);
  ASSERT_EQ(sources.size(), 3u);
  DbObjId got = DbNullObjId;
  EXPECT_EQ(Ask(id, [&](DbRecording* r) { return policy->GetProgramSourceRef(r, &got); }), 0);
  EXPECT_EQ(got, sources[1]);

  DbObjId explicitOne = Make(4, 1, 1, {10});
  got = DbObjId{1, 1};
  EXPECT_EQ(Ask(explicitOne, [&](DbRecording* r) { return policy->GetProgramSourceRef(r, &got); }), 0);
  EXPECT_EQ(got, DbNullObjId);

  DbObjId highest = Make(4, 2, 1, {INT32_MAX});
  EXPECT_EQ(Ask(highest, [&](DbRecording* r) { return policy->GetProgramSourceRef(r, &got); }), 0);
  EXPECT_EQ(got, DbNullObjId);
}

TEST_F(ListPolicy, ProgramIdCodesAndSizes) {
  // The fixture's program: an episode with a server id.
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbProgram> p;
              ZelStatus s = DbProgramBase::Fetch(programM, &p);
              if (s) return s;
              p->SetIsEpisode(1);
              ref<ZelString> id = new (pool) ZelString("A2b");
              p->SetServerId(id);
              return kZelOk;
            }),
            0);
  auto code = [&](DbObjId id) {
    DbProgramIdCode c{9, 9};
    EXPECT_EQ(Ask(id,
                  [&](DbRecording* r) {
                    ref<DbShowing> showing;
                    ZelStatus s = r->GetShowingObject(&showing);
                    return s ? s : policy->GetProgramIdCode(r, showing, &c);
                  }),
              0);
    return c;
  };
  DbProgramIdCode tracked = code(Make(4, 2, 1, {}));
  EXPECT_EQ(tracked.kind, 'A');
  EXPECT_EQ(tracked.number, 0x2Bu);
  DbProgramIdCode untracked = code(Make(4, 2, 8, {}));
  EXPECT_EQ(untracked.kind, 0);
  EXPECT_EQ(untracked.number, 0u);

  int32_t size = -1;
  EXPECT_EQ(Ask(Make(4, 2, 1, {}), [&](DbRecording* r) { return policy->GetActualSize(r, &size); }), 0);
  EXPECT_EQ(size, 777);
  EXPECT_EQ(Ask(Make(6, 2, 1, {}), [&](DbRecording* r) { return policy->GetActualSize(r, &size); }), 0);
  EXPECT_EQ(size, 0);
}

}  // namespace
