// What the toolbox reads and writes on stored recordings: the showing a
// recording caught, the entries that hold a tuner while a showing airs,
// the one bookmark and a clip's log details.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/cache/lists/tests/reclistfixture.h"
#include "db/core/dbthreadstate.h"
#include "db/schema/dbbookmark.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zelarray.h"

namespace {

using reclisttest::kDay;
using reclisttest::RecordingShape;

// Checks TvDbUtil against recordings really stored on the fixture's volume. Each test builds its
// rows with the fixture's helpers, calls the toolbox, then compares what comes back or refetches
// the rows. Objects are read and changed inside Job, Commit, Tx or Change, while calls that take
// an id and the pool, such as SaveBookmark, are made directly. A second program, otherProgramM,
// exists so that a recording can hold showings of something it was not meant to catch. The base
// SetUp has to run first, because the volume, programM and stationM come from it.
struct Recorded : reclisttest::RecListVolume {
  DbObjId otherProgramM = DbNullObjId;
  void SetUp() override {
    RecListVolume::SetUp();
    ref<DbProgram> other;
    ASSERT_EQ(Commit([&] { return DbProgramBase::New(Text("Sport"), &other); }), 0);
    otherProgramM = other->GetObjectRef();
  }
  // Actual showings of the given programs, in order, added to the recording.
  void AddActual(DbObjId recording, const std::vector<std::pair<DbObjId, int32_t>>& showings) {
    // One transaction covers the fetch and all the showings, so the first failing status ends the
    // whole step and fails the test here. The showings are created inside the recording's own
    // object, which is why it is fetched first.
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbRecording> r;
                ref<DbStation> station;
                if (ZelStatus s = DbRecordingBase::Fetch(recording, &r)) return s;
                if (ZelStatus s = DbStationBase::Fetch(stationM, &station)) return s;
                for (const auto& [program, second] : showings) {
                  ref<DbProgram> p;
                  ref<DbShowing> showing;
                  if (ZelStatus s = DbProgramBase::Fetch(program, &p)) return s;
                  // Each showing lasts 600 seconds on stationM, so entries differ just by program
                  // and start second.
                  if (ZelStatus s = DbShowingBase::NewIn(r.get(), kDay, 600, p, station, second, &showing)) return s;
                  r->AddActualShowing(showing.get());
                }
                return kZelOk;
              }),
              0);
  }
  // Start second of the showing the toolbox picks, or -1 when it reports success without one. The
  // recording is fetched in a job of its own first; GetRecordedShowing is then called outside it.
  int32_t RecordedTime(DbObjId recording) {
    ref<DbRecording> r;
    EXPECT_EQ(Job([&] { return DbRecordingBase::Fetch(recording, &r); }), 0);
    ref<DbShowing> showing;
    EXPECT_EQ(TvDbUtil::GetRecordedShowing(pool, r.get(), &showing), 0);
    return showing ? showing->GetTime() : -1;
  }
};

TEST_F(Recorded, TheCaughtShowingIsTheFirstActualOneOfThePlannedProgram) {
  DbObjId plain = NewRecording({.state = 4, .second = 1000});
  DbObjId moved = NewRecording({.state = 4, .second = 5000});
  // The planned showing is programM at 5000. The actual one at 5100 is skipped for its program,
  // 5200 is the first match, and 5300 shows that the search stops there rather than taking the
  // last.
  AddActual(moved, {{otherProgramM, 5100}, {programM, 5200}, {programM, 5300}});
  DbObjId replaced = NewRecording({.state = 4, .second = 9000});
  // No actual showing has the planned program here, so the answer falls back to the planned
  // showing at 9000, not the 9100 one that was caught.
  AddActual(replaced, {{otherProgramM, 9100}});
  EXPECT_EQ(RecordedTime(plain), 1000);
  EXPECT_EQ(RecordedTime(moved), 5200);
  EXPECT_EQ(RecordedTime(replaced), 9000);
}

TEST_F(Recorded, TheEntriesOnATunerAreThoseOfTheShowingsOwnTime) {
  // The shape gives no duration, so the fixture's default of 1800 seconds applies: 1000 + 1800 =
  // 2800.
  DbObjId early = NewRecording({.state = 4, .second = 1000});            // 1000 .. 2800
  NewRecording({.state = 5, .second = 1000});                            // deleted by the viewer
  // With its 600 seconds of start padding this one would begin at 2800, right where the first
  // ends. The cases below depend on that gap between 2800 and 3400.
  DbObjId padded = NewRecording({.state = 7, .second = 3400, .startPadding = 600});  // 3400 .. 5200
  DbObjId later = NewRecording({.state = 6, .second = 6000});            // 6000 .. 7800
  // The list must be built after the last recording is stored, since the range queries below read
  // list items, not the recordings themselves.
  List();
  struct Case {
    int32_t from, to;
    bool otherStation, otherProgram;
    std::vector<DbObjId> want;
  } cases[] = {
      {1000, 2800, false, false, {early}},
      {2800, 3400, false, false, {}},  // touching ends and the padding do not count
      {2799, 3401, false, false, {early, padded}},
      {0, 86400, false, false, {early, padded, later}},
      {0, 86400, true, false, {}},
      {0, 86400, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << ".." << c.to << " " << c.otherStation << c.otherProgram);
    ZelCoreArray items(pool, 3);
    items.Append(listM.get());  // emptied first
    ASSERT_EQ(Job([&] {
                // A mismatch is made by swapping in an id of the wrong kind, the program's for the
                // station or the station's for the program. Both have to match, so either swap
                // empties the result even over the whole day.
                return TvDbUtil::GetRecordingListItemsInRange(c.otherStation ? programM : stationM, At(kDay, c.from),
                                                              At(kDay, c.to), c.otherProgram ? stationM : programM,
                                                              &items);
              }),
              0);
    std::vector<DbObjId> got;
    for (int32_t i = 0; i < items.Count(); i++)
      got.push_back(static_cast<DbRecordingListItem*>(items.Get(i).get())->GetRecordingRef());
    // Sorted by file id because the order of the result is not part of the check. The expected
    // lists are in creation order, so they rely on ids rising as recordings are made.
    std::sort(got.begin(), got.end(), [](DbObjId a, DbObjId b) { return a.idFile < b.idFile; });
    EXPECT_EQ(got, c.want);
  }

  // A showing's own form takes its station, program and times.
  ref<DbRecording> r;
  ref<DbShowing> showing;
  ASSERT_EQ(Job([&]() -> ZelStatus {
              if (ZelStatus s = DbRecordingBase::Fetch(padded, &r)) return s;
              return r->GetShowingObject(&showing);
            }),
            0);
  ZelCoreArray items(pool, 3);
  // The times come from the showing, 3400 to 5200, so just the padded recording overlaps; the one
  // ending at 2800 and the one starting at 6000 stay out.
  ASSERT_EQ(Job([&] { return TvDbUtil::GetRecordingListItems(showing.get(), &items); }), 0);
  ASSERT_EQ(items.Count(), 1);
  EXPECT_EQ(static_cast<DbRecordingListItem*>(items.Get(0).get())->GetRecordingRef(), padded);
}

TEST_F(Recorded, ASavedBookmarkReplacesTheOldOne) {
  DbObjId id = NewRecording({.state = 4, .second = 1000});
  // Reads the bookmark times back from a freshly fetched recording, after a flush, so the check is
  // on what was saved and not on an object held from before.
  auto marks = [&] {
    std::vector<int32_t> out;
    ref<DbRecording> r;
    EXPECT_EQ(Job([&]() -> ZelStatus {
                manager->Flush();
                if (ZelStatus s = DbRecordingBase::Fetch(id, &r)) return s;
                for (int32_t i = 0; i < r->GetBookmarkCount(); i++) {
                  ref<DbBookmark> b;
                  if (ZelStatus s = r->GetBookmarkObject(i, &b)) return s;
                  out.push_back(b->GetTimeMs());
                }
                return kZelOk;
              }),
              0);
    return out;
  };
  ASSERT_EQ(TvDbUtil::SaveBookmark(pool, id, 61000), 0);
  EXPECT_EQ(marks(), std::vector<int32_t>{61000});
  ASSERT_EQ(TvDbUtil::SaveBookmark(pool, id, 125500), 0);
  // One entry, not two: the second save removed the mark at 61000 before adding its own.
  EXPECT_EQ(marks(), std::vector<int32_t>{125500});
  ASSERT_EQ(TvDbUtil::ClearAllBookmarks(pool, id), 0);
  EXPECT_TRUE(marks().empty());
  // No object has this id, and the save must report that as an error instead of passing silently.
  EXPECT_NE(TvDbUtil::SaveBookmark(pool, DbObjId{0x7ffff, -1}, 1), 0);
}

TEST_F(Recorded, AClipsLogDetailsComeFromItsRecording) {
  // The eight-character form packs as a short key, and formatting pads its number to eight digits,
  // so "SH123456" is expected back as "SH00123456".
  ASSERT_EQ(Change<DbProgram>(programM, [](DbProgram* p) { p->SetTmsId(Text("SH123456")); }), 0);
  DbObjId recording = NewRecording({.state = 4, .second = 1000});
  // Makes an authorized clip with two names and, on request, a link to the recording. The two
  // names show that the log takes the first.
  auto clip = [&](bool withRecording) {
    uint32_t fsid = Make(DbClipBaseData::kTypeCode, [&](DbObject* o) {
      o->SetInt(DbClipBaseData::kAttrAuthorized, 1);
      o->AddStringUtf8(DbClipBaseData::kAttrClipName, "promo:1");
      o->AddStringUtf8(DbClipBaseData::kAttrClipName, "promo:2");
    });
    if (withRecording) {
      // Recording is written by the indexer once the clip is stored.
      EXPECT_EQ(Tx([&]() -> ZelStatus {
                  ref<DbObject> o;
                  if (ZelStatus s = DbActive::OpenObject(pool, fsid, -1, &o)) return s;
                  // The thread is marked as indexing this clip for the single write below and
                  // unmarked right after it, so nothing later on the thread runs under that mark.
                  DbSetIndexedObject(o.get());
                  o->SetObjId(DbClipBaseData::kAttrRecording, recording);
                  DbSetIndexedObject(nullptr);
                  return kZelOk;
                }),
                0);
    }
    return DbObjId{fsid, -1};
  };
  ref<ZelString> name;
  std::string id;
  ZelTime start;
  ASSERT_EQ(TvDbUtil::GetClipLogInfo(pool, clip(true), &name, &id, &start), 0);
  ASSERT_TRUE(name);
  EXPECT_STREQ(name->Utf8(), "promo:1");
  EXPECT_EQ(id, "SH00123456");
  EXPECT_EQ(start, At(kDay, 1000));
  // The same variables are passed again on purpose: id still holds "SH00123456" from the first
  // call, so "NULL" proves that the failing call overwrites it.
  EXPECT_EQ(TvDbUtil::GetClipLogInfo(pool, clip(false), &name, &id, &start), static_cast<ZelStatus>(errDbNotFound));
  EXPECT_EQ(id, "NULL");

  EXPECT_EQ(TvDbUtil::FormatPackedId(TvDbUtil::GetPackedProgramIdByRef(pool, programM)), "SH00123456");
  // An id without an object gives key 0, the same value as a program without a usable id, and
  // FormatPackedId turns that into "NULL".
  EXPECT_EQ(TvDbUtil::GetPackedProgramIdByRef(pool, DbObjId{0x7ffff, -1}), 0u);
  EXPECT_EQ(TvDbUtil::GetObjectTypeCode(pool, recording), DbRecordingBaseData::kTypeCode);
  EXPECT_EQ(TvDbUtil::GetObjectTypeCode(pool, DbObjId{0x7ffff, -1}), 0);
}

TEST_F(Recorded, CreditsAreAppendedInOrder) {
  ASSERT_EQ(Change<DbProgram>(programM,
                              [](DbProgram* p) {
                                p->AddActor(Text("Ann").get());
                                p->AddActor(Text("Bob").get());
                                p->AddWriter(Text("Cy").get());
                              }),
            0);
  ref<DbProgram> program;
  ASSERT_EQ(Job([&] { return DbProgramBase::Fetch(programM, &program); }), 0);
  auto texts = [](const ZelCoreArray& a) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < a.Count(); i++) out.push_back(static_cast<ZelString*>(a.Get(i).get())->Utf8());
    return out;
  };
  ZelCoreArray names(pool, 3);
  // Unlike the list item queries, the credit getters do not empty the array. This first entry has
  // to survive all four calls.
  names.Append(Text("kept").get());
  TvDbUtil::GetActorNames(program.get(), &names);
  TvDbUtil::GetWriterNames(program.get(), &names);
  // The program has no directors, and the next call has no program; both must leave the array as
  // it is.
  TvDbUtil::GetDirectorNames(program.get(), &names);
  TvDbUtil::GetActorNames(nullptr, &names);
  EXPECT_EQ(texts(names), (std::vector<std::string>{"kept", "Ann", "Bob", "Cy"}));
}

}  // namespace
