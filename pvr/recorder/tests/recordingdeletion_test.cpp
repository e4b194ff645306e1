// Deleting stored recordings: the removed objects marked rubbish, a viewer-deleted recording keeping its
// reason, an already deleted one untouched and a watched one refused; the playback screen's end-of-program
// delete and its watched time.
#include <gtest/gtest.h>

#include "db/cache/dbcached.h"
#include "db/cache/lists/tests/reclistfixture.h"
#include "db/core/dbschema.h"
#include "db/schema/dbanchor.h"
#include "db/schema/dbauxinfo.h"
#include "db/schema/dbclip.h"
#include "events/evtpipe.h"
#include "pvr/recorder/pvrvideoseam.h"
#include "pvr/recorder/recordingdeletion.h"
#include "pvr/recorder/tvdbutil.h"

namespace {

using reclisttest::RecordingShape;

// Stores recordings with contents of their own, deletes or marks them through TvDbUtil, and reads
// the stored objects back attribute by attribute, so each check sees what was committed.
struct Deletion : reclisttest::RecListVolume {
  // Clip ids of the latest Stored call. A deleted recording no longer lists its clips, so they
  // must be noted beforehand to look at the clip objects afterwards.
  std::vector<DbObjId> clipsM;
  // The video seam is global: a hook left by one test would make the next test's recordings look
  // watched.
  void TearDown() override {
    *GetPvrVideoSeam() = PvrVideoSeam{};
    RecListVolume::TearDown();
  }
  // A recording of the shape with clips, anchors and aux infos of its own.
  DbObjId Stored(const RecordingShape& shape, int32_t clips, int32_t anchors, int32_t cancelReason = 19) {
    ref<DbRecording> r;
    clipsM.clear();
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ZelStatus s = DbRecordingBase::New(5000, shape.day + 30, 0, 7, 2, shape.state, &r);
                // Either call's failure ends the transaction with its own status; Fill is not
                // tried once New has failed.
                if (s || (s = Fill(r.get(), shape))) return s;
                r->SetCancelReason(cancelReason);
                // Any nonzero size will do: it lets a test tell a size cleared by the deletion
                // from one left untouched.
                r->SetStreamFileSize(1234);
                for (int32_t i = 0; i < anchors; i++) {
                  ref<DbAnchor> a;
                  if ((s = DbAnchorBase::New(i, &a))) return s;
                  r->AddAnchors(a.get());
                }
                ref<DbAuxInfo> aux;
                if ((s = DbAuxInfoBase::New(&aux))) return s;
                r->AddAuxInfos(aux.get());
                return kZelOk;
              }),
              0);
    if (!r) return DbNullObjId;
    DbObjId id = r->GetObjectRef();
    // A transaction holds at most 60 object files: the clips come in batches.
    for (int32_t made = 0; made < clips; made += 20) {
      // With 45 clips the passes start at 0, 20 and 40 and add 20, 20 and 5. Each is a transaction
      // of its own and so fetches the recording again.
      EXPECT_EQ(Commit([&]() -> ZelStatus {
                  ref<DbRecording> h;
                  ZelStatus s = DbRecordingBase::Fetch(id, &h);
                  for (int32_t i = made; s == kZelOk && i < clips && i < made + 20; i++) {
                    ref<DbClip> c;
                    if ((s = DbClipBase::New(0, &c)) == kZelOk) h->AddClips(c.get());
                  }
                  return s;
                }),
                0);
    }
    // Read back after the last batch, in list order: the front clip is from the first batch, the
    // back one from the last.
    ref<DbRecording> h;
    EXPECT_EQ(Job([&] { return DbRecordingBase::Fetch(id, &h); }), 0);
    for (int32_t i = 0; h && i < h->GetClipsCount(); i++) clipsM.push_back(h->GetClips(i));
    return id;
  }
  // First value of the attribute, or -1 when none is stored, so that unset is not mistaken for 0.
  static int32_t Int(DbObjId id, DbAttrId attr) {
    std::vector<int32_t> v = Ints(id, attr);
    return v.empty() ? -1 : v[0];
  }
  // The rubbish mark is bit 0 of the object's kDbAttrBits attribute. The answer stays false if the
  // callback never runs.
  static bool FRubbish(DbObjId id) {
    bool rubbish = false;
    schematest::SchemaVolume::Stored(id, [&](DbObject* o) { rubbish = o->GetBit(kDbAttrBits, 0); });
    return rubbish;
  }
};

TEST_F(Deletion, EverythingGoesAndIsMarkedRubbish) {
  DbObjId id = Stored({.state = 4, .second = 100}, 45, 3);
  List();
  // Must hold before front() and back() are used below, which are undefined on an empty vector.
  ASSERT_EQ(clipsM.size(), 45u);
  EXPECT_EQ(TvDbUtil::DeleteRecording(pool, id, 12, nullptr, "gone"), 0);
  EXPECT_EQ(Int(id, DbRecordingBaseData::kAttrState), 2);
  EXPECT_EQ(Int(id, DbRecordingBaseData::kAttrCancelReason), 12);
  std::vector<int32_t> size = Ints(id, DbRecordingBaseData::kAttrStreamFileSize);  // 0 may be stored as unset
  EXPECT_TRUE(size.empty() || size[0] == 0);
  for (DbAttrId list : {DbRecordingBaseData::kAttrClips, DbRecordingBaseData::kAttrAnchors,
                        DbRecordingBaseData::kAttrAuxInfos, DbRecordingBaseData::kAttrPart})
    EXPECT_EQ(Count(id, list), 0) << std::hex << list;
  EXPECT_TRUE(FRubbish(clipsM.front()));
  EXPECT_TRUE(FRubbish(clipsM.back()));
  std::string error;
  schematest::SchemaVolume::Stored(id, [&](DbObject* o) {
    const char* e = o->GetStringIfSet(DbRecordingBaseData::kAttrErrorString);
    error = e ? e : "";
  });
  EXPECT_EQ(error, "gone");
  // The list was loaded before the deletion, so this shows that the cached list follows the change
  // too.
  EXPECT_EQ(listM->GetEntryCount(), 0);
}

TEST_F(Deletion, AViewerDeletedRecordingKeepsItsReasonAndADeletedOneIsLeftAlone) {
  // State 5 is what MarkDeletedByViewer leaves: the recording still has its contents and already
  // carries a reason, here 33, which the 6 passed below must not replace.
  DbObjId kept = Stored({.state = 5, .second = 100}, 2, 0, 33);
  DbObjId gone = Stored({.state = 2, .second = 200}, 2, 1, 10);
  List();
  EXPECT_EQ(TvDbUtil::DeleteRecording(pool, kept, 6, nullptr, nullptr), 0);
  EXPECT_EQ(Int(kept, DbRecordingBaseData::kAttrState), 2);
  EXPECT_EQ(Int(kept, DbRecordingBaseData::kAttrCancelReason), 33);
  // Deleting again succeeds without doing anything: reason 10, both clips and the size 1234 all
  // survive.
  EXPECT_EQ(TvDbUtil::DeleteRecording(pool, gone, 12, nullptr, "again"), 0);
  EXPECT_EQ(Int(gone, DbRecordingBaseData::kAttrCancelReason), 10);
  EXPECT_EQ(Count(gone, DbRecordingBaseData::kAttrClips), 2);
  EXPECT_EQ(Int(gone, DbRecordingBaseData::kAttrStreamFileSize), 1234);
}

TEST_F(Deletion, EndOfProgramDeleteTakesOnlyAFinishedOneAndWatchedTimeAddsUp) {
  DbObjId done = Stored({.state = 4, .second = 100}, 1, 0);
  DbObjId active = Stored({.state = 3, .second = 200}, 1, 0);
  List();
  EXPECT_EQ(TvDbUtil::MarkDeletedByViewer(pool, done, "End of program delete", 12), 0);
  EXPECT_EQ(Int(done, DbRecordingBaseData::kAttrState), 5);
  EXPECT_EQ(Int(done, DbRecordingBaseData::kAttrCancelReason), 12);
  // A recording in State 3 is passed over, yet the call still answers 0; only the unchanged state
  // tells the difference.
  EXPECT_EQ(TvDbUtil::MarkDeletedByViewer(pool, active, "End of program delete", 12), 0);
  EXPECT_EQ(Int(active, DbRecordingBaseData::kAttrState), 3);

  // Seconds accumulate and each call counts one visit: 95 + 5 gives 100 seconds in 2 visits.
  EXPECT_EQ(TvDbUtil::UpdateRecordingObjSecsWatched(pool, active, 95), 0);
  EXPECT_EQ(TvDbUtil::UpdateRecordingObjSecsWatched(pool, active, 5), 0);
  EXPECT_EQ(Int(active, DbRecordingBaseData::kAttrNSecondsWakched), 100);
  EXPECT_EQ(Int(active, DbRecordingBaseData::kAttrNVisit), 2);
  EXPECT_NE(TvDbUtil::UpdateRecordingObjSecsWatched(pool, DbObjId{0x7ffff, 3}, 5), 0);
}

TEST_F(Deletion, AWatchedRecordingIsRefused) {
  logtest::BoundSocket sink("/dev/log");
  ZelLogToStdout(0);
  // Static because the hook below captures nothing and so could not reach an ordinary local.
  static uint32_t watched;
  DbObjId id = Stored({.state = 4, .second = 100}, 3, 1);
  watched = id.idFile;
  GetPvrVideoSeam()->isRecordingPlaying = [](DbObjId r) { return static_cast<int32_t>(r.idFile == watched); };
  List();
  // The refusal has to come before any change: the state stays 4 and all 3 clips remain.
  EXPECT_EQ(TvDbUtil::DeleteRecording(pool, id, 12, nullptr, nullptr), kErrRecordingInUse);
  EXPECT_EQ(Int(id, DbRecordingBaseData::kAttrState), 4);
  EXPECT_EQ(Count(id, DbRecordingBaseData::kAttrClips), 3);
  std::vector<std::string> records = Records(sink);
  int said = 0;
  for (const std::string& r : records)
    if (r.find("Tried to cancel recordingId " + std::to_string(id.idFile) + " which is being watched") !=
        std::string::npos)
      said++;
  EXPECT_EQ(said, 1);
  // The refusal is reported by its own message alone, with no source position in any record.
  for (const std::string& r : records) EXPECT_EQ(r.find(" at line "), std::string::npos) << r;
}

// Keeps the usage-log deletion events it is offered.
struct UsageLog : EvtPipeElem {
  explicit UsageLog(EvtPipeControl* control) : EvtPipeElem(control, "usage") { SubscribeAll(); }
  // Notes the id while the event is being offered and consumes it, so nothing waits in a queue and
  // the test can read deletedM as soon as DeleteRecording returns.
  int32_t Classify(EvtEvent event) override {
    if (event.Word(0) == kEvtRecordingDeleted) deletedM.push_back(event.Word(1));
    return CONSUMED;
  }
  std::vector<uint32_t> deletedM;
};

TEST_F(Deletion, OnlyExpiryExplicitAndEmergencyDeletionsReachTheUsageLog) {
  ref<EvtPipeControl> graph = new (pool) EvtPipeControl();
  ref<EvtPipeElem> recorder = new (pool) EvtPipeElem(graph, "recorder");
  ref<UsageLog> usage = new (pool) UsageLog(graph);
  // Deletion events travel along the out-edges of the element given to DeleteRecording; a plain
  // element is enough as the sender.
  graph->Connect(recorder, usage);
  struct Case {
    int32_t reason;
    // Reasons 6, 12 and 15 are logged and 10 is not. The last case repeats 12 without an element:
    // there is nothing to send from, but the deletion itself still succeeds.
    bool element, logged;
  } cases[] = {{6, true, true}, {12, true, true}, {15, true, true}, {10, true, false}, {12, false, false}};
  for (const Case& c : cases) {
    DbObjId id = Stored({.state = 4, .second = 100}, 1, 0);
    List();
    usage->deletedM.clear();
    EXPECT_EQ(TvDbUtil::DeleteRecording(pool, id, c.reason, c.element ? recorder.get() : nullptr, nullptr), 0);
    // Comparing whole vectors also catches an event sent twice or with another recording's id.
    EXPECT_EQ(usage->deletedM, c.logged ? std::vector<uint32_t>{id.idFile} : std::vector<uint32_t>{})
        << "reason " << c.reason;
  }
  graph->Shutdown();
}

}  // namespace
