// The recorder's bookkeeping on a volume with real streams: parts added by
// state, a stream allocated past a stale name and freed when no part takes
// it, clip times that never drop a recording's last part, and the start-up
// clean-up that completes what an earlier run recorded.
#include <gtest/gtest.h>

#include "db/cache/lists/tests/reclistfixture.h"
#include "db/schema/dboutage.h"
#include "mfs/fsstream.h"
#include "mfs/nmpath.h"
#include "mfs/tmtrans.h"
#include "pvr/recorder/clipallocation.h"
#include "pvr/recorder/recorderaction.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/recordingsize.h"

namespace {

using reclisttest::kDay;

struct Bookkeeping : reclisttest::RecListVolume {
  // A stream of kb holding `records` written records.
  uint32_t Stream(int32_t kb, uint32_t records) {
    uint32_t fsid = 0;
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                uint32_t n = static_cast<uint32_t>(kb / 128);
                ZelStatus s = FsStream::Create(TmTransaction::Current(), 0x20000, &n, &fsid);
                // A name keeps it (a stream without a reference goes at the commit).
                std::string name = "/Streams/" + std::to_string(fsid);
                return s ? s : NmPath::LinkMakingDirectories(pool, name.c_str(), fsid);
              }),
              0);
    if (records) {
      EXPECT_EQ(FsStream::Record(nullptr, fsid, 0x20000, 0), 0);
      EXPECT_EQ(FsStream::SetCRecRecorded(fsid, records), 0);
      EXPECT_EQ(FsStream::Stop(fsid), 0);
    }
    return fsid;
  }
  static bool FNamed(const char* path) {
    uint32_t fsid = 0;
    uint8_t type = 0;
    return Tx([&]() { return NmPath::Lookup(pool, path, &fsid, &type); }) == 0;
  }
  static bool FStreamExists(uint32_t fsid) {
    uint32_t kb = 0;
    return Tx([&]() { return FsStream::GetSizeKb(fsid, &kb); }) == 0;
  }
  // A stored recording with one part per stream (Begin set when asked).
  DbObjId Rec(int32_t state, const std::vector<uint32_t>& streams, bool begin = true, int32_t diskBehavior = 1) {
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbRecordingBase::New(5000, kDay + 30, 0, 7, 2, state, &r)) return s;
                ref<DbShowing> showing;
                if (ZelStatus s = NewShowingIn(r, kDay, 1800, 3600, &showing)) return s;
                r->SetShowing(showing.get());
                ref<DbRecordingBehavior> b;
                if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r, diskBehavior, 1, 1, 1, &b)) return s;
                r->SetRecordingBehavior(b.get());
                for (uint32_t stream : streams) {
                  ref<DbRecordingPart> part;
                  if (ZelStatus s = DbRecordingPartBase::NewIn(r, stream, &part)) return s;
                  if (begin) {
                    part->SetBegin(0);
                    part->SetEnd(1000);
                  }
                  r->AddPart(part.get());
                }
                if (state == 3 || state == 4) {
                  r->SetStartTime(At(kDay, 3600));
                  r->SetStopTime(At(kDay, 3600 + 600));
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
  int32_t Scheduled() {
    int32_t n = 0;
    DbRecordingList* list = List();
    for (int32_t i = 0; i < list->GetEntryCount(); i++) n += list->EntryAt(i).state == 6;
    return n;
  }
};

TEST_F(Bookkeeping, APartIsAddedByTheRecordingsState) {
  struct Case {
    int32_t state;
    ZelStatus status;
    int32_t after, parts;
  } cases[] = {{2, 0x90001, 2, 0}, {6, 0, 7, 1}, {3, 0, 3, 2}, {4, 0x9000a, 4, 1}};
  List();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    std::vector<uint32_t> streams;
    if (c.state == 3 || c.state == 4) streams.push_back(Stream(1024, 0));
    DbObjId id = Rec(c.state, streams);
    EXPECT_EQ(AddRecordingPart(pool, id, Stream(1024, 0)), c.status);
    EXPECT_EQ(Stored(id)->GetState(), c.after);
    EXPECT_EQ(Stored(id)->GetPartCount(), c.parts);
  }
}

TEST_F(Bookkeeping, AllocationGoesPastAStaleNameAndFreesAStreamNoPartTook) {
  List();
  // A crash (or failed unlink) left the name behind.
  uint32_t stale = Stream(1024, 0);
  ASSERT_EQ(Tx([&]() { return NmPath::LinkMakingDirectories(pool, kAllocatedStreamPath, stale); }), 0);
  DbObjId id = Rec(6, {});
  uint32_t stream = 0;
  ASSERT_EQ(AllocateClipHelper(pool, id, 2048, &stream), 0);
  ASSERT_NE(stream, 0u);
  EXPECT_FALSE(FNamed(kAllocatedStreamPath));
  EXPECT_TRUE(FStreamExists(stream));
  EXPECT_EQ(Stored(id)->GetState(), 7);
  ASSERT_EQ(Stored(id)->GetPartCount(), 1);

  DbObjId cancelled = Rec(2, {});
  uint32_t orphan = 0;
  EXPECT_EQ(AllocateClipHelper(pool, cancelled, 2048, &orphan), errTvRecorderCancelled);
  EXPECT_EQ(orphan, 0u);
  EXPECT_FALSE(FNamed(kAllocatedStreamPath));
  EXPECT_FALSE(FStreamExists(stream + 1));  // the one made for it went with its name
}

TEST_F(Bookkeeping, ClipTimesSetTheWrittenPartsAndKeepOnePart) {
  List();
  DbObjId id = Rec(3, {Stream(1024, 0), Stream(1024, 0), Stream(1024, 0)}, false);
  TvClipPosition position;
  ZelTime t0;
  t0.FromDaySeconds(kDay, 3600);
  position.clips.push_back({0, 1, t0, t0 + ZelTime(7 * ZelTime::kNsPerSec), t0, 1024});
  position.clips.push_back({0, 0, t0, t0, t0, 1024});
  ASSERT_EQ(UpdateRecordingClipTimes(pool, id, position, 1), 0);
  ref<DbRecording> r = Stored(id);
  ASSERT_EQ(r->GetPartCount(), 1);
  ref<DbRecordingPart> part;
  ASSERT_EQ(Job([&] { return r->GetPartObject(0, &part); }), 0);
  EXPECT_EQ(part->GetBegin(), 0);
  EXPECT_EQ(part->GetEnd(), 7000);
  EXPECT_EQ(r->GetState(), 3);

  // Nothing reported as written: the first part stays all the same.
  DbObjId none = Rec(3, {Stream(1024, 0), Stream(1024, 0)}, false);
  ASSERT_EQ(UpdateRecordingClipTimes(pool, none, TvClipPosition{}, 1), 0);
  EXPECT_EQ(Stored(none)->GetPartCount(), 1);
  EXPECT_EQ(Stored(none)->GetState(), 3);
}

// A completed recording's StreamFileSize is what its streams recorded (128 KB
// records), not their allocation; one being recorded is sized the same way.
TEST_F(Bookkeeping, StreamFileSizeIsWhatThePartsRecorded) {
  List();
  struct Case {
    std::vector<std::pair<int32_t, uint32_t>> streams;  // kb allocated, records
    int32_t kb;
  } cases[] = {
      {{{8192, 40}}, 40 * 128},
      {{{8192, 1}}, 128},
      {{{8192, 64}, {4096, 3}}, 67 * 128},
      {{{1024, 8}}, 1024},  // full
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> streams;
    for (auto [kb, records] : c.streams) streams.push_back(Stream(kb, records));
    DbObjId id = Rec(3, streams);
    int32_t running = -1;
    ASSERT_EQ(Job([&] { return TvPolicy::GetActualSize(Stored(id).get(), &running); }), 0);
    EXPECT_EQ(running, c.kb) << c.streams.size() << " streams";
    ASSERT_EQ(SetRecordingComplete(pool, id), 0);
    EXPECT_EQ(Stored(id)->GetState(), 4);
    EXPECT_EQ(Stored(id)->GetStreamFileSize(), c.kb) << c.streams.size() << " streams";
  }
}

TEST_F(Bookkeeping, StartUpCompletesWhatWasRecordedAndSchedulesItAgain) {
  List();
  // Recorded before its first clip-time update: no Begin, but records.
  uint32_t written = Stream(8192, 40);
  DbObjId crashed = Rec(3, {written, Stream(1024, 0)}, false);
  ASSERT_EQ(CleanupRecording(pool, crashed, nullptr), 0);
  ref<DbRecording> r = Stored(crashed);
  EXPECT_EQ(r->GetState(), 4);
  ASSERT_EQ(r->GetPartCount(), 1);
  EXPECT_EQ(r->GetPart(0), Stored(crashed)->GetPart(0));
  EXPECT_GT(r->GetStreamFileSize(), 0);
  ASSERT_EQ(r->GetOutageCount(), 1);
  ref<DbOutage> outage;
  ASSERT_EQ(Job([&] { return r->GetOutageObject(0, &outage); }), 0);
  EXPECT_EQ(outage->GetReason(), 1);
  EXPECT_EQ(outage->GetStartTimeMs(), 600000);
  EXPECT_EQ(outage->GetDurationMs(), 86400000);  // at most a day
  EXPECT_EQ(Scheduled(), 1);

  // Nothing recorded at all: deleted (reason 5) and scheduled again.
  DbObjId empty = Rec(3, {Stream(1024, 0)}, false);
  ASSERT_EQ(CleanupRecording(pool, empty, nullptr), 0);
  EXPECT_EQ(Stored(empty)->GetState(), 2);
  EXPECT_EQ(Stored(empty)->GetCancelReason(), 5);
  EXPECT_EQ(Scheduled(), 2);

  // Allocated but never started: back to State 6 without parts.
  DbObjId allocated = Rec(7, {Stream(1024, 0)});
  ASSERT_EQ(CleanupRecording(pool, allocated, nullptr), 0);
  EXPECT_EQ(Stored(allocated)->GetState(), 6);
  EXPECT_EQ(Stored(allocated)->GetPartCount(), 0);
  EXPECT_EQ(Scheduled(), 3);

  // A live cache is wiped: caches are made anew.
  DbObjId cache = Rec(3, {Stream(1024, 4)}, true, kDiskBehaviorLiveCache);
  ASSERT_EQ(CleanupRecording(pool, cache, nullptr), 0);
  EXPECT_EQ(Stored(cache)->GetState(), 2);
  EXPECT_EQ(Stored(cache)->GetPartCount(), 0);
  EXPECT_EQ(Scheduled(), 3);
}

}  // namespace
