// Loop sets on a database image: lead-ins through transitions from a port,
// a cycle that never reaches its target, state changes, follow-ons,
// expiry and missing clip files.
#include "video/loopset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/core/dbdatabase.h"
#include "db/schema/dbloopset.h"
#include "db/schema/dbloopsetclip.h"
#include "db/schema/tests/schemadb.h"
#include "media/clips/mediaclip.h"
#include "mfs/fsfile.h"
#include "mfs/tmtrans.h"
#include "runtime/tests/logcapture.h"

namespace {

// Entrance and exit are port numbers: one clip can follow another when its entrance equals the
// other's exit. The position in the vector given to Make becomes the state's index.
struct Clip {
  int32_t entrance, exit;
  uint32_t stream;  // 0: a plain file, which no clip can play
};

struct LoopSets : schematest::SchemaDb {
  std::unique_ptr<logtest::BoundSocket> log;
  ref<LoopSet> loops;

  void SetUp() override {
    SchemaDb::SetUp();
    log = std::make_unique<logtest::BoundSocket>("/dev/log");
    loops = new (pool) LoopSet();
  }
  void TearDown() override {
    // The loop set lives in the fixture's pool, so its reference goes before the base class tears
    // down.
    loops = nullptr;
    log.reset();
    SchemaDb::TearDown();
  }
  static uint32_t Stream() {
    uint32_t fsid = 0;
    // Both calls share one transaction, and Ref runs only when Create returned 0. The first
    // nonzero status is what the expectation sees.
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ZelStatus s = FsFile::Create(TmTransaction::Current(), FsFile::tyStream, &fsid);
                return s ? s : FsFile::Ref(TmTransaction::Current(), fsid);
              }),
              0);
    return fsid;
  }
  static uint32_t PlainFile() {
    uint32_t fsid = 0;
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                // Four bytes stored as ordinary file data, so the file exists but is not of the
                // stream type.
                ZelStatus s = FsFile::Put(TmTransaction::Current(), "mpeg", 4, &fsid);
                return s ? s : FsFile::Ref(TmTransaction::Current(), fsid);
              }),
              0);
    return fsid;
  }
  // A stored loop set; expiration day 0 for none.
  static DbObjId Make(const std::vector<int32_t>& ports, const std::vector<Clip>& states,
                      const std::vector<Clip>& transitions, int32_t expiration = 0) {
    uint32_t plain = PlainFile();
    // Counts over all tests in the process, so no two sets get the same name.
    static int32_t made = 0;
    std::string name = "loops" + std::to_string(++made);
    ZelStatus err = 0;
    uint32_t set = dbtest::DbVolume::Make(DbLoopSet::kTypeCode, [&](DbObject* o) {
      o->SetStringUtf8(DbLoopSetData::kAttrName, name.c_str());
      if (expiration) o->SetInt(DbLoopSetData::kAttrExpiration, expiration);
      for (int32_t p : ports) o->AddInt(DbLoopSetData::kAttrPort, p);
      // Pass 0 stores the states and pass 1 the transitions. Both kinds are the same clip object
      // and differ only in the attribute that lists them.
      for (int list = 0; list < 2; list++) {
        for (const Clip& c : list == 0 ? states : transitions) {
          ref<DbObject> clip;
          // A failed assertion here leaves only the lambda, not Make or the test.
          ASSERT_EQ(DbDatabase::CreateSubobject(pool, DbLoopSetClip::kTypeCode, o, &clip), 0);
          clip->SetInt(DbLoopSetClipData::kAttrEntrance, c.entrance);
          clip->SetInt(DbLoopSetClipData::kAttrExit, c.exit);
          clip->SetFile(DbLoopSetClipData::kAttrVideo, c.stream ? c.stream : plain);
          o->AddObject(list == 0 ? DbLoopSetData::kAttrState : DbLoopSetData::kAttrTrans, clip.get());
        }
      }
    }, &err);
    EXPECT_EQ(err, 0);
    EXPECT_NE(set, 0u);
    return DbObjId{set, -1};
  }
  // Flattens the clips to their files in playing order; a clip with several files gives several
  // entries. The array must hold nothing but MediaClips, as the cast is unchecked.
  static std::vector<uint32_t> Streams(const ZelCoreArray& clips) {
    std::vector<uint32_t> v;
    for (int32_t i = 0; i < clips.Count(); i++) {
      auto* c = static_cast<MediaClip*>(clips.Get(i).get());
      for (int32_t k = 0; k < c->GetFileCount(); k++) v.push_back(c->GetFile(k)->GetFsid());
    }
    return v;
  }
  // The pointer is borrowed: it is good only while the array still holds the clip.
  static MediaClip* At(const ZelCoreArray& clips, int32_t i) { return static_cast<MediaClip*>(clips.Get(i).get()); }
};

TEST_F(LoopSets, LeadInRunsFromThePortThroughTheTransitions) {
  uint32_t s0 = Stream(), s1 = Stream(), t1 = Stream(), t2 = Stream(), promo = Stream();
  // Port 9 -> 20 -> 30, the entrance of state 0; state 1 enters at 40.
  DbObjId id = Make({5, 9}, {{30, 35, s0}, {40, 45, s1}}, {{9, 20, t1}, {20, 30, t2}, {35, 40, Stream()}});
  ASSERT_EQ(loops->Load(id), 0);
  EXPECT_EQ(loops->FPlayable(), 1);
  loops->SetAudioPriority(7);
  ZelArray promotion(pool, kOwnerMom);
  promotion.Append(promo);
  ZelCoreArray segments(pool, kOwnerMom), audio(pool, kOwnerMom);
  int32_t priority = 0;
  // From port 9, t1 ends at 20 and t2 at 30, where state 0 enters. The 35 to 40 transition is not
  // on that way and stays out; the promotion goes before everything.
  loops->ComputeLeadIn(&promotion, 9, 0, &segments, &audio, &priority);
  EXPECT_EQ(Streams(segments), (std::vector<uint32_t>{promo, t1, t2, s0}));
  EXPECT_EQ(priority, 7);
  EXPECT_EQ(audio.Count(), 0);
  // The lead-in's first clip starts unreported away from port 5; the
  // state's own clip loops.
  ASSERT_EQ(segments.Count(), 4);
  EXPECT_EQ(At(segments, 0)->fReportSwitchM, 1);
  EXPECT_EQ(At(segments, 1)->fReportSwitchM, 0);
  EXPECT_EQ(At(segments, 2)->fReportSwitchM, 1);
  EXPECT_EQ(At(segments, 3)->GetLoop(), 1);
  EXPECT_EQ(At(segments, 2)->GetLoop(), 0);
  // The lead-in also sets the current state, which the GotoState calls below start from.
  EXPECT_EQ(loops->GetCurrentState(), 0);

  // A port the set lacks: the state's clips alone.
  ZelCoreArray only(pool, kOwnerMom);
  loops->ComputeLeadIn(nullptr, 77, 0, &only, &audio, &priority);
  EXPECT_EQ(Streams(only), (std::vector<uint32_t>{s0}));

  // Going to the state shown computes nothing; to state 1 its transition
  // from state 0's exit, then its own looping clip.
  ZelCoreArray same(pool, kOwnerMom), next(pool, kOwnerMom);
  loops->GotoState(0, &same, &audio, &priority);
  EXPECT_EQ(same.Count(), 0);
  // Throws away earlier lines, so that the search below finds only what GotoState(1) logs.
  log->Drain(50);
  loops->GotoState(1, &next, &audio, &priority);
  // State 0 leaves at 35 and state 1 enters at 40, so the single 35 to 40 clip joins them. Its
  // stream was made inline above, hence only the second one is compared.
  ASSERT_EQ(next.Count(), 2);
  EXPECT_EQ(Streams(next)[1], s1);
  EXPECT_EQ(At(next, 1)->GetLoop(), 1);
  EXPECT_EQ(loops->GetCurrentState(), 1);
  bool logged = false;
  for (const std::string& line : log->Drain(200)) logged |= line.find("Loopset set to nonzero value (id = 1)") != std::string::npos;
  EXPECT_TRUE(logged);
  // Out of range: nothing, the state stays.
  ZelCoreArray none(pool, kOwnerMom);
  // With two states the valid indexes are 0 and 1.
  loops->GotoState(5, &none, &audio, &priority);
  EXPECT_EQ(none.Count(), 0);
  EXPECT_EQ(loops->GetCurrentState(), 1);
}

TEST_F(LoopSets, ACycleThatNeverReachesThePortStopsAtAHundredSteps) {
  uint32_t s0 = Stream(), a = Stream(), b = Stream();
  // 30 <- 31 <- 30 <- ...: port 9 is never reached.
  DbObjId id = Make({9}, {{30, 35, s0}}, {{31, 30, a}, {30, 31, b}});
  ASSERT_EQ(loops->Load(id), 0);
  ZelCoreArray segments(pool, kOwnerMom), audio(pool, kOwnerMom);
  int32_t priority = 0;
  loops->ComputeLeadIn(nullptr, 9, 0, &segments, &audio, &priority);
  // A hundred transitions, a and b in turn, and then the state's own clip: 100 + 1.
  ASSERT_EQ(segments.Count(), 101);
  EXPECT_EQ(Streams(segments).back(), s0);
}

TEST_F(LoopSets, FollowOnLeadsFromTheStateOutToAPort) {
  uint32_t s0 = Stream(), out1 = Stream(), out2 = Stream();
  DbObjId id = Make({5, 12}, {{5, 35, s0}}, {{35, 36, out1}, {36, 12, out2}});
  ASSERT_EQ(loops->Load(id), 0);
  ZelArray clips(pool, kOwnerMom);
  // A leftover entry, which must be gone after the call even though there is nothing to lead out
  // of.
  clips.Append(1);
  loops->ComputeFollowOn(12, &clips);  // no state shown yet
  EXPECT_EQ(clips.Count(), 0);
  ZelCoreArray segments(pool, kOwnerMom), audio(pool, kOwnerMom);
  int32_t priority = 0;
  // The state enters at port 5 itself, so no transition is needed; the call is here to make state
  // 0 current.
  loops->ComputeLeadIn(nullptr, 5, 0, &segments, &audio, &priority);
  clips.Append(1);
  loops->ComputeFollowOn(12, &clips);
  // Exactly two means the leftover was replaced, not added to: out1 runs 35 to 36 and out2 36 to
  // 12, in playing order.
  ASSERT_EQ(clips.Count(), 2);
  EXPECT_EQ(clips.Get(0), out1);
  EXPECT_EQ(clips.Get(1), out2);
  ZelArray empty(pool, kOwnerMom);
  // Same port as before, but this call comes second and its array starts empty; nothing is added.
  loops->ComputeFollowOn(12, &empty);
  EXPECT_EQ(empty.Count(), 0);
}

TEST_F(LoopSets, ExpiryAndMissingFiles) {
  uint32_t s0 = Stream();
  // Expiration is a day number counted from 1970: 30000 days are about 82 years, which falls in
  // 2052.
  DbObjId later = Make({5}, {{5, 6, s0}}, {}, 30000);
  DbObjId expired = Make({5}, {{5, 6, s0}}, {}, 1);  // expired in 1970
  ASSERT_EQ(loops->Load(later), 0);
  EXPECT_EQ(loops->FPlayable(), 1);
  ASSERT_EQ(loops->Load(expired), 0);
  // Expiry does not fail the load: the set is loaded but not playable, so callers need both
  // answers.
  EXPECT_EQ(loops->FLoaded(), 1);
  EXPECT_EQ(loops->FPlayable(), 0);

  // A clip whose file is no stream fails the load, which is logged and empties
  // the loop set.
  log->Drain(50);
  // The first state is good and the second, with stream 0, gets the plain file. One bad clip drops
  // the whole set, so the state count below is 0 and not 1.
  DbObjId broken = Make({5}, {{5, 6, s0}, {7, 8, 0}}, {});
  EXPECT_EQ(loops->Load(broken), errLoopSetEmpty);
  EXPECT_EQ(loops->FLoaded(), 0);
  EXPECT_EQ(loops->GetStateCount(), 0);
  EXPECT_EQ(loops->FPlayable(), 0);
  char text[64];
  // The text ends before the error number, so the match does not depend on its value. At most 48
  // characters and the terminator fit the 64 bytes.
  snprintf(text, sizeof text, "Could not load loopset %#lx, err: ", static_cast<unsigned long>(broken.idFile));
  bool logged = false;
  for (const std::string& line : log->Drain(200)) logged |= line.find(text) != std::string::npos;
  EXPECT_TRUE(logged);
  // The null id gives the same error as a set that fails to load.
  EXPECT_EQ(loops->Load(DbNullObjId), errLoopSetEmpty);
}

}  // namespace
