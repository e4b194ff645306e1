// The engine's services on a real database: the pending recordings it
// writes, scores, reads back and deletes, and the explicitly recorded
// programs it must leave alone.
#include <gtest/gtest.h>

#include <algorithm>

#include "db/cache/lists/tests/reclistfixture.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbshowing.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/scheduler/prioritizerstart.h"

namespace {

using reclisttest::RecordingShape;

// Runs the prioritizer's database services without a prioritizer: recordings in chosen states are
// made on a test volume, the services act on them, and the results are read back from stored
// attributes or through a job. State and selection type together decide whether a recording counts
// as explicitly pending, so Recording sets both. These recordings also supply the showings that
// candidates and showing facts need.
struct PrioritizerServicesTest : reclisttest::RecListVolume {
  void SetUp() override {
    RecListVolume::SetUp();
    services = MakeBoxPrioritizerServices(pool);
  }
  DbObjId Recording(int32_t state, int32_t selection) {
    DbObjId id = NewRecording(RecordingShape{.state = state, .second = 3600});
    EXPECT_EQ(Change<DbRecording>(id, [&](DbRecording* r) { r->SetSelectionType(selection); }), 0);
    return id;
  }
  DbObjId ShowingOf(DbObjId recording) {
    ref<DbRecording> r;
    EXPECT_EQ(Job([&]() { return DbRecording::Fetch(recording, &r); }), 0);
    return r->GetShowing();
  }
  PrioritizerServices services;
};

TEST_F(PrioritizerServicesTest, ASuggestionIsWrittenScoredAndDeletedAsAPendingRecording) {
  Top100Entry candidate;
  // The recording that lends its showing is in state 6 and so is not pending. In state 1 with
  // selection type 2 it would turn up in explicitPrograms and break the empty check further down.
  candidate.showingM = ShowingOf(Recording(6, 2));
  candidate.programM = programM;
  const DbThumbsRating rating(0x10010203);
  DbObjId made = DbNullObjId;
  ASSERT_EQ(services.pending.create(candidate, rating, &made), 0);
  ASSERT_NE(made.idFile, 0u);

  auto own = StoredOwn(made, DbTypeCodeByName("Recording"));
  EXPECT_EQ(own[DbRecordingBaseData::kAttrState], std::vector<int64_t>{1});
  EXPECT_EQ(own[DbRecordingBaseData::kAttrSelectionType], std::vector<int64_t>{6});
  // The score is the rating's whole word, stored unscaled.
  EXPECT_EQ(own[DbRecordingBaseData::kAttrScore], std::vector<int64_t>{0x10010203});
  ref<DbRecording> r;
  ref<DbRecordingBehavior> b;
  ASSERT_EQ(Job([&]() -> ZelStatus {
              if (ZelStatus s = DbRecording::Fetch(made, &r)) return s;
              return r->GetRecordingBehaviorObject(&b);
            }),
            0);
  EXPECT_EQ(b->GetTunerBehavior(), 7);
  EXPECT_EQ(b->GetDiskBehavior(), 10);
  EXPECT_EQ(b->GetProgramGuideBehavior(), 5);
  EXPECT_EQ(b->GetPresentationBehavior(), 6);

  int32_t state = 0;
  EXPECT_EQ(services.pending.fetchState(made, &state), 0);
  EXPECT_EQ(state, 1);
  ASSERT_EQ(services.pending.storeScore(made, DbThumbsRating(0x10020000)), 0);
  // A single value shows that the new score replaced 0x10010203 instead of being added beside it.
  EXPECT_EQ(StoredOwn(made, DbTypeCodeByName("Recording"))[DbRecordingBaseData::kAttrScore],
            std::vector<int64_t>{0x10020000});
  // A suggestion is not an explicit recording.
  EXPECT_TRUE(services.explicitPrograms().empty());

  // Deleting returns no status and keeps the object: the recording can still be fetched, now in
  // state 2 with cancel reason 7.
  services.pending.deleteRecording(made);
  ASSERT_EQ(services.pending.fetchState(made, &state), 0);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(StoredOwn(made, DbTypeCodeByName("Recording"))[DbRecordingBaseData::kAttrCancelReason],
            std::vector<int64_t>{7});
}

TEST_F(PrioritizerServicesTest, AGoneRecordingAnswersAFailure) {
  // Starting from 5 makes the 0 below prove that the failed call cleared the state.
  int32_t state = 5;
  EXPECT_NE(services.pending.fetchState(DbObjId{0x7ffff0, -1}, &state), 0);
  EXPECT_EQ(state, 0);
}

TEST_F(PrioritizerServicesTest, ExplicitPendingRecordingsNameTheirPrograms) {
  EXPECT_TRUE(services.explicitPrograms().empty());  // no "/Recording/Pending" yet
  Recording(1, 2);
  std::vector<uint32_t> ids = services.explicitPrograms();
  EXPECT_EQ(ids, std::vector<uint32_t>{programM.idFile});
  // A scheduled recording is not pending; a pending suggestion not explicit.
  Recording(6, 2);
  // Selection type 6 is what create writes for a suggestion; type 7 is left out of the explicit
  // programs in the same way.
  Recording(1, 6);
  Recording(1, 7);
  EXPECT_EQ(services.explicitPrograms().size(), 1u);
}

TEST_F(PrioritizerServicesTest, TheShowingsFactsComeFromTheGuide) {
  DbObjId showing = ShowingOf(Recording(6, 2));
  ASSERT_EQ(Change<DbShowing>(showing, [](DbShowing* s) { s->SetDontIndex(1); }), 0);
  // Just the showing's id is filled in, so the program and the flag have to come from the stored
  // showing.
  GuideShowing g;
  g.showing = showing;
  DbObjId program = DbNullObjId;
  bool dontIndex = false;
  ASSERT_EQ(services.showingFacts(g, &program, &dontIndex), 0);
  EXPECT_EQ(program.idFile, programM.idFile);
  EXPECT_TRUE(dontIndex);
  // This cache keeps no channel list: the lineup cannot be read.
  int32_t generation = -1;
  EXPECT_FALSE(services.lineupGeneration(&generation));
}

}  // namespace
