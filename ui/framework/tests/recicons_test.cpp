/*
 * Checks which icon ids come out for thumbs ratings, episode states and recording expiry, along
 * with some small helpers and the drawing of image resources. The plain tests feed tables of input
 * straight to the functions. The fixtures that need the recorder register a fake seams object in
 * SetUp and take it out in TearDown, so what a test writes into the fake's fields is what the icon
 * functions get back. Another fixture leaves ratings to the suggestions engine and stores real
 * objects in a database. The drawing tests compare pixels of a region with the value ImageValue
 * gives for the same resource id.
 */
#include "ui/framework/recicons.h"

#include <gtest/gtest.h>

#include <vector>

#include "db/cache/dbjob.h"
#include "db/core/dbobject.h"
#include "db/core/dbschema.h"
#include "db/schema/dbrecording.h"
#include "platform/kelupath.h"
#include "pvr/suggestions/thumbsfunctions.h"
#include "testing/kelutest.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/uitext.h"
#include "ui/framework/uitime.h"

namespace {

// The expected ids fit a run of six per set: levels -1 to -3 come first, then 1 to 3. In the
// default set, which starts at 0x1D0011, level -3 is 0x1D0013 and level 3 is 0x1D0016. Sets 4 and
// 5 have a seventh id for no rating; set 2 gives 0 for it. Levels beyond 3 either way give 0,
// whatever noRating says.
TEST(ThumbsIcons, SetsLevelsAndTheNoRatingIcon) {
  struct Case {
    int32_t level, set;
    bool noRating;
    RmId want;
  } cases[] = {
      {-1, 0, false, 0x1D0011}, {-3, 0, false, 0x1D0013}, {3, 0, false, 0x1D0016},
      {-2, 4, false, 0x1D002A}, {1, 1, false, 0x1D001A}, {2, 5, false, 0x1D0034},
      {1, 9, false, 0x1D0014},  // an unknown set is the default set
      {0, 4, true, 0x1D002F},   {0, 5, true, 0x1D0036}, {0, 4, false, 0},
      {0, 2, true, 0},          {0, 2, false, 0},       {4, 1, false, 0},
      {-4, 1, true, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetThumbsIconId(c.level, c.set, c.noRating), c.want) << c.level << " set " << c.set;
}

// A program's rating of kind 3 or 2 decides by itself, and its ids come from another run than the
// series': level 1 of the program is 0x1D0026, level 2 of the series 0x1D0021.
TEST(ThumbsIcons, RatingRulesOfProgramAndSeries) {
  auto rating = [](int32_t kind, int32_t level) {
    DbThumbsRating r;
    r.SetLevel(level, kind);
    r.SetKind(kind);
    return r;
  };
  EXPECT_EQ(GetIcon(rating(3, -2), rating(3, 3), false), 0x1D0024u);
  EXPECT_EQ(GetIcon(rating(2, 1), rating(3, 3), false), 0x1D0026u);
  EXPECT_EQ(GetIcon(rating(2, -1), rating(3, 3), false), 0u);  // the series does not count then
  // A program rating of kind 1 lets the series' rating through. In the line after, the series' own
  // kind is 0, so its level 2 counts for nothing.
  EXPECT_EQ(GetIcon(rating(1, 0), rating(3, 2), false), 0x1D0021u);
  EXPECT_EQ(GetIcon(rating(1, 0), rating(0, 2), false), 0u);
}

// The old level counts for kinds 2 and 3; other kinds start from 0. So kind 1 at level 2 stepped
// down gives -1, not 1, while kind 2 at level -1 gives -2.
TEST(ThumbsIcons, StepsAreKindThreeAndStopAtTheEnds) {
  struct Case {
    int32_t kind, level;
    bool up;
    int32_t want;
  } cases[] = {
      {3, 3, true, 3}, {3, -3, false, -3}, {1, 2, false, -1}, {0, 0, true, 1}, {2, -1, false, -2}, {3, 0, true, 1},
  };
  for (const Case& c : cases) {
    DbThumbsRating current, next;
    current.SetLevel(c.level, c.kind);
    current.SetKind(c.kind);
    StepThumbsRating(&next, current, c.up);
    EXPECT_EQ(next.GetKind(), 3);
    EXPECT_EQ(next.GetLevel(), c.want) << c.kind << "/" << c.level;
  }
}

TEST(SharedOperations, SessionKinds) {
  struct Proxy : UiVideoProxy {
    bool live, recorded;
    Proxy(bool l, bool r) : live(l), recorded(r) {}
    bool FLiveTv() override { return live; }
    bool FInputRecorded() override { return recorded; }
  };
  Proxy live(true, true), recording(false, true), completed(false, false);
  EXPECT_EQ(GetVideoSessionKind(nullptr), 0);
  // This proxy answers true to both questions, so the result 0 shows that live television wins
  // over a recorded input.
  EXPECT_EQ(GetVideoSessionKind(&live), 0);
  EXPECT_EQ(GetVideoSessionKind(&recording), 1);
  EXPECT_EQ(GetVideoSessionKind(&completed), 2);
  EXPECT_STREQ(VideoSessionKindName(0), "LIVETV");
  EXPECT_STREQ(VideoSessionKindName(1), "RECORDING");
  EXPECT_STREQ(VideoSessionKindName(2), "COMPLETED");
  EXPECT_STREQ(VideoSessionKindName(3), "feh");
  EXPECT_STREQ(VideoSessionKindName(-1), "feh");
}

// The recorder as the icon functions see it, answering from plain fields. The object ids passed in
// are ignored, so a test need not create the showings it asks about.
struct Seams : UiRecorderSeams {
  std::vector<UiRecordingListItem> items;
  ZelStatus itemsStatus = 0;
  DbThumbsRating rating;
  bool recording = false;
  ZelStatus GetRecordingListItemsForShowing(const DbObjId&, UiRecordingListItem* out, int32_t max,
                                            int32_t* count) override {
    *count = 0;
    for (const UiRecordingListItem& i : items)
      if (*count < max) out[(*count)++] = i;
    // The list is filled even when the status is an error, so a caller that ignores the status
    // would go on to use the items.
    return itemsStatus;
  }
  ZelStatus GetThumbsRating(const DbObjId&, DbThumbsRating* out) override {
    *out = rating;
    return 0;
  }
  bool FBeingRecorded(const DbObjId&) override { return recording; }
};

struct RecIcons : uitest::UiVolume {
  Seams seams;
  void SetUp() override {
    UiVolume::SetUp();
    SetUiRecorderSeams(&seams);
  }
  void TearDown() override {
    // The registered pointer leads to a member of this fixture, so it has to be cleared before the
    // fixture is destroyed.
    SetUiRecorderSeams(nullptr);
    UiVolume::TearDown();
  }
  RmId Icon(uint32_t flags) {
    // 99 is no expected icon, so a call that succeeds without writing its result fails the
    // comparison.
    RmId icon = 99;
    EXPECT_EQ(GetEpisodeStateIconNoRetry(pool, DbObjId{7, -1}, DbObjId{8, -1}, flags, &icon), 0);
    return icon;
  }
};

TEST_F(RecIcons, EpisodeStateFromTheLastItem) {
  seams.rating.SetLevel(-2, 3);
  EXPECT_EQ(Icon(0x10), 0u);  // no items
  // The second item has to decide. If the first were read, flags 0x08 would give 0xC0012 below, as
  // state 6 with presentation 1 does in the table, and not 0.
  seams.items = {{DbObjId{1, -1}, 6, 0, 1}, {DbObjId{2, -1}, 6, 0, 2}};
  EXPECT_EQ(Icon(0x10), 0xC0011u);
  EXPECT_EQ(Icon(0x09), 0x1D0012u);  // not a recorded kind of these flags: the thumbs
  EXPECT_EQ(Icon(0x08), 0u);
  EXPECT_EQ(Icon(0), 0u);
  seams.recording = true;
  // The item is still the one that gave 0xC0011, but a recording in progress comes before it.
  EXPECT_EQ(Icon(0x30), 0xC0016u);
  seams.recording = false;
  // States 4 and 5 with presentation 2 give no recording icon, where state 6 did. Flags 0x11 then
  // fall back to the thumbs, because bit 0x01 allows them; flags 0x10 end at 0.
  struct Case {
    int32_t state, presentation;
    uint32_t flags;
    RmId want;
  } cases[] = {
      {3, 3, 0x40, 0xC0032}, {7, 9, 0x10, 0xC0033}, {6, 1, 0x08, 0xC0012}, {3, 10, 0x08, 0xC0033},
      {6, 6, 0x04, 0xC0019}, {4, 2, 0x10, 0},       {5, 2, 0x11, 0x1D0012},
  };
  for (const Case& c : cases) {
    seams.items = {{DbObjId{2, -1}, c.state, 0, c.presentation}};
    EXPECT_EQ(Icon(c.flags), c.want) << c.state << "/" << c.presentation;
  }
  RmId icon = 99;
  EXPECT_EQ(GetEpisodeStateIconNoRetry(pool, DbNullObjId, DbObjId{8, -1}, 0x10, &icon), 0);
  EXPECT_EQ(icon, 0u);
}

// The walk starts at the last item. State 4 is passed over and the 6 before it answers true; state
// 5 ends the walk with false. Items whose third value is not 0 are skipped, which is why a lone
// state 6 with a 5 there is false.
TEST_F(RecIcons, ScheduledToRecordWalksBackAndSkipsBehaviours) {
  struct Case {
    std::vector<UiRecordingListItem> items;
    bool want;
  } cases[] = {
      {{{DbObjId{1, -1}, 6, 5, 0}}, false},
      {{{DbObjId{1, -1}, 6, 0, 0}, {DbObjId{2, -1}, 4, 0, 0}}, true},
      {{{DbObjId{1, -1}, 4, 0, 0}, {DbObjId{2, -1}, 5, 0, 0}}, false},
      {{{DbObjId{1, -1}, 7, 3, 0}, {DbObjId{2, -1}, 3, 8, 0}}, false},
      {{{DbObjId{1, -1}, 3, 0, 0}, {DbObjId{2, -1}, 9, 0, 0}}, true},
  };
  for (const Case& c : cases) {
    seams.items = c.items;
    EXPECT_EQ(FShowingScheduledToRecord(pool, DbObjId{7, -1}), c.want);
  }
  // This comes from the row ending in state 9: the walk meets the 9 first, logs it and goes on to
  // the 3, which gives true.
  EXPECT_TRUE(LoggedText("FShowingScheduledToRecord: invalid state"));
  // The items of the last row would still give true, so the false below is due to the status
  // alone.
  seams.itemsStatus = 0x30020;
  EXPECT_FALSE(FShowingScheduledToRecord(pool, DbObjId{7, -1}));
  EXPECT_TRUE(LoggedText("from GetRecordingListItemsForShowing"));
}

// State 4 gets 0xC0014 in its last day: 23 hours ahead shows it, 25 hours shows nothing. The
// margins of a minute and an hour keep the results steady while the clock moves on during the
// test.
TEST_F(RecIcons, ExpiryIcons) {
  UiTime now;
  now.Now();
  struct Case {
    int32_t state, presentation;
    int64_t ahead;  // seconds from now; INT64_MAX: for ever
    RmId want;
  } cases[] = {
      {4, 0, 23 * 3600, 0xC0014}, {4, 0, 25 * 3600, 0},       {4, 0, -60, 0xC0013},
      {5, 0, 25 * 3600, 0xC0013}, {4, 0, INT64_MAX, 0xC0015}, {3, 6, -60, 0xC0016},
      {4, 6, -60, 0xC0019},       {4, 7, -60, 0x2A0021},
  };
  for (const Case& c : cases) {
    UiTime e;
    // Adding INT64_MAX to the present time would overflow, so this value is handled apart.
    if (c.ahead == INT64_MAX)
      e.SetForever();
    else
      e.seconds = static_cast<uint32_t>(now.seconds + c.ahead);
    ref<DbRecording> r;
    DbRecording::NewDetached(&r, pool, 0, static_cast<int32_t>(e.GetDay()), static_cast<int32_t>(e.GetSecondOfDay()),
                             0, 0, c.state);
    EXPECT_EQ(GetRecordingExpiryIcon(r.get(), c.presentation), c.want) << c.state << " " << c.ahead;
    // Icon and answer can differ: state 5 with 25 hours left shows 0xC0013, as an expired
    // recording does, yet is not past its expiration.
    EXPECT_EQ(FRecordingPastExpiration(r.get(), c.presentation), c.ahead < 0 || c.presentation == 6);
  }
}

TEST_F(RecIcons, SmallSharedOperations) {
  EXPECT_EQ(UiDelayTicks(false), 250 * 60 / 1000);
  EXPECT_EQ(UiDelayTicks(true), 60);
  ref<ZelString> s;
  // 189 is the code point of the half sign, which takes two bytes in UTF-8; 'A' stays one byte.
  MakeCharString(&s, pool, 189);
  EXPECT_EQ(Str(s), "\xC2\xBD");
  MakeCharString(&s, pool, 'A');
  EXPECT_EQ(Str(s), "A");
  // Readiness is the presence of the lock file, and an empty one will do. The negative check has
  // to come before the file is written.
  EXPECT_FALSE(FServiceDaemonReady());
  kelutest::WriteFile(KeluPath("/var/tmp/vrphonehome.lck"), "");
  EXPECT_TRUE(FServiceDaemonReady());
}

}  // namespace

namespace {

using DrawnIcons = uitest::UiDrawVolume;

TEST_F(DrawnIcons, CentredImagesStayInsideTheRegion) {
  ref<VxOsdRegion> narrow = screen->CreateRegion(0, 0, 100, 300);
  ASSERT_TRUE(narrow);
  // Half of 100 less 81 is negative: drawn at x 0; y is 150 - 106.
  DrawImageResource(0xC0013, narrow.get(), -1, -1);
  EXPECT_EQ(narrow->GetOsdRegion()->GetPixel(0, 44), ImageValue(0xC0013));
  EXPECT_EQ(narrow->GetOsdRegion()->GetPixel(15, 59), ImageValue(0xC0013));
  EXPECT_NE(narrow->GetOsdRegion()->GetPixel(0, 43), ImageValue(0xC0013));
  DrawImageResource(0, narrow.get(), 50, 50);  // id 0 draws nothing
  EXPECT_NE(narrow->GetOsdRegion()->GetPixel(50, 50), ImageValue(0xC0013));
  // Here -1 centres x alone: 360 - 81 puts the left edge at 279, while y stays at the given 10.
  DrawImageResource(0xC0014, region.get(), -1, 10);
  EXPECT_EQ(Pixel(360 - 81, 10), ImageValue(0xC0014));
}

TEST_F(DrawnIcons, TheHeaderBarReachesTheRegionsRightEdge) {
  const int32_t right = region->GetOsdRegion()->GetWidth() - 1;
  // The left piece covers x 71 to 80, so the middle one starts at 81. The bar is 16 rows high, 20
  // to 35, which is why rows 19 and 36 are checked as untouched.
  DrawHeaderBar(region.get(), 71, 20);
  EXPECT_EQ(Pixel(71, 20), ImageValue(kRmHeaderBarLeft));
  EXPECT_EQ(Pixel(81, 20), ImageValue(kRmHeaderBarMiddle));
  // Its last column, stretched.
  EXPECT_EQ(Pixel(300, 27), ImageValue(kRmHeaderBarMiddle));
  EXPECT_EQ(Pixel(right, 35), ImageValue(kRmHeaderBarMiddle));
  EXPECT_NE(Pixel(right, 36), ImageValue(kRmHeaderBarMiddle));
  EXPECT_NE(Pixel(right, 19), ImageValue(kRmHeaderBarMiddle));
}

}  // namespace

namespace {

// The recorder's own answers, with the ratings left to the suggestions engine.
struct EngineSeams : UiRecorderSeams {
  // With no items here and nothing being recorded, a thumbs icon is what remains to be chosen.
  ZelStatus GetRecordingListItemsForShowing(const DbObjId&, UiRecordingListItem*, int32_t, int32_t* count) override {
    *count = 0;
    return 0;
  }
  bool FBeingRecorded(const DbObjId&) override { return false; }
};

struct EngineRatings : uitest::UiVolume {
  EngineSeams seams;
  void SetUp() override {
    UiVolume::SetUp();
    SetUiRecorderSeams(&seams);
  }
  void TearDown() override {
    SetUiRecorderSeams(nullptr);
    UiVolume::TearDown();
  }
  // A committed object of the type; fill sets its attributes.
  template <class Fill>
  static DbObjId MakeRaw(uint16_t type, Fill fill) {
    uint32_t fsid = 0;
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                ZelStatus s = DbDatabase::CreateObject(pool, type, &o);
                if (s) return s;
                fill(o.get());
                // The id is copied out inside the transaction because the object reference ends
                // with the lambda. If creation fails, the expectation reports it and the caller
                // gets an id with fsid 0.
                fsid = o->GetFsId();
                return kZelOk;
              }),
              0);
    return DbObjId{fsid, -1};
  }
};

TEST_F(EngineRatings, TheSeriesRatingOfTheViewerShowsBesideAProgramOrItsSeries) {
  DbObjId series = MakeRaw(4, [](DbObject* o) {
    o->SetStringUtf8(DbAttrIdByName(4, "Title"), "News");
    o->SetStringUtf8(DbAttrIdByName(4, "ServerId"), "SH77");
  });
  // The series has to be committed before this, since the program's fill opens it by id. A failing
  // ASSERT in there leaves just the lambda, not the test.
  DbObjId program = MakeRaw(3, [&](DbObject* o) {
    o->SetStringUtf8(DbAttrIdByName(3, "Title"), "News");
    ref<DbObject> s;
    ASSERT_EQ(DbDatabase::OpenObjectByObjId(pool, series, &s), 0);
    o->SetObject(DbAttrIdByName(3, "Series"), s.get());
  });
  DbThumbsRating up;
  up.SetLevel(2, 3);
  ASSERT_EQ(SetThumbsForSeries(series, "a", up), 0);
  // Without this check the loop below could pass by comparing 0 with 0.
  ASSERT_NE(GetThumbsIconId(2, 0, false), 0u);
  for (DbObjId target : {program, series})
    EXPECT_EQ(GetEpisodeStateIcon(pool, DbObjId{7, -1}, target, kUiIconThumbs), GetThumbsIconId(2, 0, false));
  RmId icon = 0;
  ASSERT_EQ(DbRetryJob(pool, [&]() { return GetSeriesThumbsIcon(pool, program, false, &icon); }), 0);
  EXPECT_NE(icon, 0u);
}

}  // namespace
