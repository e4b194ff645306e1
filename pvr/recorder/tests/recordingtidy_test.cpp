// The finished recording's tidying and the toolbox's recording changes on
// a volume: anchors and clips outside the recording or with unresolved
// anchors go, clips follow their start anchors and are authorized through
// a capture-request series pass, the look-ups by request name, keeping a
// source under its maximum, error texts and the placeholder.
#include <gtest/gtest.h>

#include "db/cache/lists/tests/reclistfixture.h"
#include "db/schema/dbanchor.h"
#include "db/schema/dbcapturerequest.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbepisodia.h"
#include "pvr/recorder/pvrvideoseam.h"
#include "pvr/recorder/smartdoers.h"
#include "pvr/recorder/tvdbutil.h"

namespace {

using reclisttest::kDay;
using reclisttest::RecordingShape;

// Builds recordings, series passes and capture requests in committed transactions, then reads the
// results back by id in later jobs. The checks therefore see what the tidying stored, not the
// objects a test built. TearDown clears the seam because tests install playing callbacks in it.
struct Tidy : reclisttest::RecListVolume {
  void TearDown() override {
    *GetPvrVideoSeam() = PvrVideoSeam{};
    RecListVolume::TearDown();
  }
  static ref<ZelString> Text(const char* s) { return new (pool) ZelString(s); }
  // An anchor number of -1 means the clip gets none. It is then left unset in the database, which
  // differs from naming an anchor that does not exist.
  struct ClipShape {
    int32_t offsetMs, durationMs;
    int32_t startAnchor = -1, endAnchor = -1;
  };
  // A complete recording of 600 s with anchors (number, offset ms) and clips.
  DbObjId Recorded(const std::vector<std::pair<int32_t, int32_t>>& anchors, const std::vector<ClipShape>& clips,
                   DbObjId source = DbNullObjId) {
    // Declared outside the transaction because its id is read after the commit.
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ZelStatus s = DbRecordingBase::New(5000, kDay + 30, 0, 7, 2, 4, &r);
                if (s || (s = Fill(r.get(), {.state = 4, .second = 100, .duration = 600}))) return s;
                for (auto [number, ms] : anchors) {
                  ref<DbAnchor> a;
                  if ((s = DbAnchorBase::New(number, &a))) return s;
                  a->SetOffsetSeconds(ms / 1000);
                  // Division and remainder both round towards zero, so -5 ms becomes 0 s and
                  // -5000000 ns. The sum stays negative and the anchor lies before the recording.
                  a->SetOffsetNanos((ms % 1000) * 1000000);
                  r->AddAnchors(a.get());
                }
                for (const ClipShape& c : clips) {
                  ref<DbClip> clip;
                  if ((s = DbClipBase::New(0, &clip))) return s;
                  clip->SetOffsetSeconds(c.offsetMs / 1000);
                  clip->SetOffsetNanos((c.offsetMs % 1000) * 1000000);
                  clip->SetDurationSeconds(c.durationMs / 1000);
                  clip->SetDurationNanos((c.durationMs % 1000) * 1000000);
                  if (c.startAnchor >= 0) clip->SetStartAnchorNumber(c.startAnchor);
                  if (c.endAnchor >= 0) clip->SetEndAnchorNumber(c.endAnchor);
                  r->AddClips(clip.get());
                }
                // The pass is fetched inside this same transaction and attached before the commit,
                // so the recording is never stored without its source.
                if (source != DbNullObjId) {
                  ref<DbEpisodia> pass;
                  if ((s = DbEpisodiaBase::Fetch(source, &pass))) return s;
                  r->AddProgramSource(pass.get());
                }
                return kZelOk;
              }),
              0);
    return r ? r->GetObjectRef() : DbNullObjId;
  }
  ref<DbRecording> Stored(DbObjId id) {
    ref<DbRecording> r;
    EXPECT_EQ(Job([&] { return DbRecordingBase::Fetch(id, &r); }), 0);
    return r;
  }
  // The index is a position among the clips still stored, so it shifts when tidying removes an
  // earlier one.
  ref<DbClip> ClipAt(DbObjId id, int32_t i) {
    ref<DbClip> c;
    ref<DbRecording> r = Stored(id);
    EXPECT_EQ(Job([&] { return r->GetClipsObject(i, &c); }), 0);
    return c;
  }
  // Without tms the request exists but carries no id, which separates that case from a request
  // that was never made.
  DbObjId Request(const char* name, bool tms) {
    ref<DbCaptureRequest> request;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ZelStatus s = DbCaptureRequest::New(Text(name).get(), &request);
                if (s == kZelOk && tms) request->SetTmsId(Text("EP0123456789").get());
                return s;
              }),
              0);
    return request ? request->GetObjectRef() : DbNullObjId;
  }
  // The pass refers to its request by name text alone. Nothing here checks that such a request
  // exists, which lets a test make a pass for a missing one.
  DbObjId Pass(const char* requestName) {
    ref<DbEpisodia> pass;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ZelStatus s = DbEpisodiaBase::New(&pass);
                if (s == kZelOk) {
                  pass->SetType(5);
                  pass->SetCaptureRequestName(Text(requestName).get());
                }
                return s;
              }),
              0);
    return pass ? pass->GetObjectRef() : DbNullObjId;
  }
};

TEST_F(Tidy, AnchorsAndClipsThatDoNotFitTheRecordingGo) {
  List();
  // Without the tolerance resource an end anchor must match to under 0 ms: never.
  DbObjId id = Recorded({{1, 10000}, {2, -5}, {3, 700000}, {4, 30000}},
                        {{.offsetMs = 0, .durationMs = 5000, .startAnchor = 1},        // follows anchor 1
                         {.offsetMs = 20000, .durationMs = 5000, .startAnchor = 9},    // no anchor 9
                         {.offsetMs = 40000, .durationMs = 5000},                      // no anchors: kept
                         {.offsetMs = 25000, .durationMs = 5000, .endAnchor = 4},      // its end anchor never resolves
                         {.offsetMs = 599000, .durationMs = 5000}});
  // Anchors 1 and 4 survive and two of the five clips go. The clip at 25 s ends at 30 s, exactly
  // on anchor 4, yet goes because a difference of 0 ms is not under a tolerance of 0 ms.
  ASSERT_EQ(TvSmartTidyRecording(pool, id), 0);
  ref<DbRecording> r = Stored(id);
  EXPECT_EQ(r->GetAnchorsCount(), 2);  // -5 ms and 700 s are outside
  // The count must hold before the clips are read by position below.
  ASSERT_EQ(r->GetClipsCount(), 3);
  EXPECT_EQ(ClipAt(id, 0)->GetOffsetSeconds(), 10);  // moved to its start anchor
  // This was the third clip; the second went with its missing anchor 9.
  EXPECT_EQ(ClipAt(id, 1)->GetOffsetSeconds(), 40);
  // It would end at 604 s, past the recording's 600 s, and stays all the same.
  EXPECT_EQ(ClipAt(id, 2)->GetOffsetSeconds(), 599);  // without anchors nothing is checked
}

TEST_F(Tidy, ClipsOfACaptureRequestWithATmsIdAreAuthorized) {
  List();
  Request("late news", true);
  Request("no id", false);
  // Two clips, to show that authorization reaches beyond the first one.
  DbObjId good = Recorded({}, {{.offsetMs = 0, .durationMs = 1000}, {.offsetMs = 2000, .durationMs = 1000}},
                          Pass("late news"));
  DbObjId bare = Recorded({}, {{.offsetMs = 0, .durationMs = 1000}}, Pass("no id"));
  // No request has this name. Tidying must still succeed and simply leave the clip unauthorized.
  DbObjId none = Recorded({}, {{.offsetMs = 0, .durationMs = 1000}}, Pass("never made"));
  ASSERT_EQ(TvSmartTidyRecording(pool, good), 0);
  ASSERT_EQ(TvSmartTidyRecording(pool, bare), 0);
  ASSERT_EQ(TvSmartTidyRecording(pool, none), 0);
  EXPECT_EQ(ClipAt(good, 0)->GetAuthorized(), 1);
  EXPECT_EQ(ClipAt(good, 1)->GetAuthorized(), 1);
  EXPECT_EQ(ClipAt(bare, 0)->GetAuthorized(), 0);
  EXPECT_EQ(ClipAt(none, 0)->GetAuthorized(), 0);

  ref<DbCaptureRequest> found;
  EXPECT_EQ(TvDbUtil::FindCaptureRequest(pool, "late news", &found), 0);
  // The name has to match in full: a leading part of a stored name is not found.
  EXPECT_EQ(TvDbUtil::FindCaptureRequest(pool, "late", &found), errDbNotFound);
  ref<DbEpisodia> pass;
  // The pass is found by its request's name even though that request has no TMS id, which matters
  // only for authorization.
  EXPECT_EQ(TvDbUtil::FindEpisodiaForCaptureRequest(pool, "no id", &pass), 0);
  // Starts at 1 so that the 0 has to come from the call. A missing pass is an answer here, with
  // status 0, and not the errDbNotFound that FindCaptureRequest gives.
  int32_t has = 1;
  EXPECT_EQ(TvDbUtil::FHasEpisodiaForCaptureRequest(pool, "unknown", &has), 0);
  EXPECT_EQ(has, 0);
}

TEST_F(Tidy, ASourceKeepsRoomForOneMoreAndAPlayedRecordingIsSkipped) {
  DbObjId source = Pass("series");
  std::vector<DbObjId> done;
  for (int32_t i = 0; i < 4; i++) {
    // The starts lie 2000 s apart, so the order of creation is also the order of age.
    DbObjId id = NewRecording({.state = 4, .second = 100 + 2000 * i});
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbRecording> r;
                ref<DbEpisodia> pass;
                if (ZelStatus s = DbRecordingBase::Fetch(id, &r)) return s;
                if (ZelStatus s = DbEpisodiaBase::Fetch(source, &pass)) return s;
                r->AddProgramSource(pass.get());
                return kZelOk;
              }),
              0);
    done.push_back(id);
  }
  List();
  // Static because the seam's callback is a plain function pointer and its lambda cannot capture a
  // local.
  static DbObjId playing;
  playing = done[0];
  GetPvrVideoSeam()->isRecordingPlaying = [](DbObjId r) -> int32_t { return r == playing; };
  ASSERT_EQ(Job([&] { return EnsureUnderMaxRecordings(pool, source, 2); }), 0);
  std::vector<int32_t> states;
  for (DbObjId id : done) states.push_back(Ints(id, DbRecordingBaseData::kAttrState)[0]);
  // With a maximum of 2, making room for one more leaves one recording, so the three oldest of
  // four are due. The first is being played and is passed over, and the newest does not go in its
  // place.
  EXPECT_EQ(states, (std::vector<int32_t>{4, 5, 5, 4}));
  // Besides state 5, a recording removed this way carries cancel reason 33.
  EXPECT_EQ(Ints(done[1], DbRecordingBaseData::kAttrCancelReason)[0], 33);
}

// At most two: the oldest plain episode goes; one the viewer kept longer
// (to a later date, or until they delete it) is theirs and neither counts
// nor goes; the one being watched stays, and the next plain one with it.
TEST_F(Tidy, AnEpisodeTheViewerKeptLongerNeitherCountsNorGoes) {
  DbObjId source = Pass("series");
  constexpr int64_t kDaySeconds = 86400;
  struct Episode {
    const char* what;
    int32_t state;
    int32_t disk;
    int64_t keepDays;  // from the showing's start; 0: until deleted
    bool watched;
    int32_t want;
  } episodes[] = {
      {"plain, oldest", 4, 5, 2, false, 5},
      {"kept to a later date", 4, 4, 10, false, 4},
      {"kept until deleted", 4, 2, 0, false, 4},
      {"being watched", 4, 5, 2, true, 4},
      {"plain", 4, 5, 2, false, 4},
      {"being recorded", 3, 5, 2, false, 3},
  };
  std::vector<DbObjId> ids;
  static DbObjId watched;
  int32_t i = 0;
  for (const Episode& e : episodes) {
    // The increment happens while the shape is built, so i is already one ahead in the transaction
    // below, which is why that code uses i - 1 for the same start.
    DbObjId id = NewRecording({.state = e.state, .second = 100 + 2000 * i++, .diskBehavior = e.disk});
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbRecording> r;
                ref<DbEpisodia> pass;
                if (ZelStatus s = DbRecordingBase::Fetch(id, &r)) return s;
                if (ZelStatus s = DbEpisodiaBase::Fetch(source, &pass)) return s;
                r->AddProgramSource(pass.get());
                ZelTime start = At(kDay, 100 + 2000 * (i - 1));
                // Two days equals the policy's default keep time and marks a plain episode; ten
                // days is a later date chosen by the viewer. The product is taken in 64 bits,
                // since ten days in nanoseconds is 864000000000000.
                r->SetExpirationTime(e.keepDays ? start + ZelTime(e.keepDays * kDaySeconds * ZelTime::kNsPerSec)
                                                : TvDbUtil::MaxTime());
                return kZelOk;
              }),
              0);
    if (e.watched) watched = id;
    ids.push_back(id);
  }
  List();
  GetPvrVideoSeam()->isRecordingPlaying = [](DbObjId r) -> int32_t { return r == watched; };
  // Three episodes count: the oldest, the watched one and the later plain one. Leaving one means
  // two are due, the oldest and the watched one; the latter is spared and no other takes its turn.
  // The episode being recorded does not add to the count, or the later plain one would go as well.
  ASSERT_EQ(Job([&] { return EnsureUnderMaxRecordings(pool, source, 2); }), 0);
  for (size_t k = 0; k < ids.size(); k++)
    EXPECT_EQ(Ints(ids[k], DbRecordingBaseData::kAttrState)[0], episodes[k].want) << episodes[k].what;
}

TEST_F(Tidy, AnErrorTextKeepsItsLast2000Characters) {
  DbObjId id = NewRecording({.state = 4, .second = 100});
  List();
  // The first text fits within the limit; the second brings the total to 1990 + 1 + 20 = 2011
  // characters, so 11 must go from the front.
  ASSERT_EQ(TvDbUtil::AppendErrorString(pool, id, std::string(1990, 'a').c_str()), 0);
  ASSERT_EQ(TvDbUtil::AppendErrorString(pool, id, std::string(20, 'b').c_str()), 0);
  ref<ZelString> text;
  Stored(id)->GetErrorString(&text);
  // The marker comes on top of the limit: 1979 + 1 + 20 makes the 2000 kept characters, and the
  // three dots bring the stored text to 2003.
  std::string expected = "..." + std::string(1979, 'a') + "\n" + std::string(20, 'b');
  EXPECT_EQ(std::string(text->Utf8()), expected);
}

TEST_F(Tidy, APlaceholderWithoutAGuideShowingLastsADay) {
  List();
  ZelTime at = At(kDay, 5000);
  ASSERT_EQ(Job([&] { return TvDbUtil::CreatePlaceholderRecordingNoRetry(pool, at, 3, stationM); }), 0);
  DbRecordingList* list = List();
  // Checked with an assertion because the entry at position 0 is read next.
  ASSERT_EQ(list->GetEntryCount(), 1);
  ref<DbRecordingListItem> item;
  ASSERT_EQ(Job([&] { return list->GetRecordingById(list->EntryAt(0).recordingId, &item); }), 0);
  EXPECT_EQ(item->GetState(), 6);
  // The policy schedules tuner behaviour 11 at level 13, above the 9 of a stored recording with
  // tuner behaviour 1.
  EXPECT_EQ(item->GetTunerBehavior(), 11);
  EXPECT_EQ(item->GetDiskBehavior(), 14);
  EXPECT_EQ(item->GetShowingStartTime(), at);
  EXPECT_EQ(item->GetDuration().Value(), 86400 * ZelTime::kNsPerSec);
  // Expiration counts from the start, so the placeholder outlives its own end by one day.
  EXPECT_EQ(item->GetExpirationTime().Value() - at.Value(), 2 * 86400 * ZelTime::kNsPerSec);
}

}  // namespace
