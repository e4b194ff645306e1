// The program actions' choice lists decided from an item's facts: which
// list applies, the rows' texts in order and the flags the keys use.
#include "ui/guide/findactionslists.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/guide/programactions.h"

namespace {

std::vector<RmId> Texts(const FindActionsFacts& f, RmId* options = nullptr) {
  std::vector<FindActionsRow> rows;
  RmId unused = 0;
  BuildFindActionsRows(f, &rows, options ? options : &unused);
  std::vector<RmId> out;
  for (const FindActionsRow& r : rows) out.push_back(r.textId);
  return out;
}

FindActionsFacts Showing() {
  FindActionsFacts f;
  f.mode = kActionsShowingMode;
  f.showing = true;
  f.series = true;
  f.channelAvailable = true;
  return f;
}

using Ids = std::vector<RmId>;

TEST(FindActionsListsTest, TheRecordingListFollowsWhetherItIsBeingRecorded) {
  FindActionsFacts f;
  f.mode = kActionsRecordingMode;
  f.recording = f.showing = true;
  RmId options = 0;
  EXPECT_EQ(Texts(f, &options), (Ids{0x110050, 0x110053, 0x110054, 0x110055, 0x110056}));
  EXPECT_EQ(options, 0x110051u);
  f.recordingNow = true;
  f.bookmark = true;
  EXPECT_EQ(Texts(f), (Ids{0x110052, 0x11001B, 0x110020, 0x110055, 0x110056}));
  std::vector<FindActionsRow> rows;
  BuildFindActionsRows(f, &rows, &options);
  EXPECT_EQ(rows[0].action, SelectPlay);
  EXPECT_EQ(rows[1].action, SelectChangeOptions);
  EXPECT_EQ(rows[2].action, SelectStopRecording);
  EXPECT_TRUE(rows[2].fClear);
  EXPECT_TRUE(rows[4].fBack);
  EXPECT_TRUE(rows[0].fInit);
  f.deleted = true;
  EXPECT_EQ(ChooseFindActionsList(f), FindActionsList::kDeletedRecording);
  EXPECT_EQ(Texts(f), (Ids{0x110022, 0x110023, 0x110024}));
}

// Each showing case picks its list, the first rule that applies winning.
TEST(FindActionsListsTest, TheShowingCasesChooseTheirLists) {
  struct Case {
    const char* name;
    void (*set)(FindActionsFacts*);
    FindActionsList list;
  } cases[] = {
      {"nothing scheduled", [](FindActionsFacts*) {}, FindActionsList::kRecord},
      {"channel not in the lineup", [](FindActionsFacts* f) { f->channelAvailable = false; }, FindActionsList::kPast},
      {"audio only wins over all", [](FindActionsFacts* f) { f->audioOnly = f->recording = f->active = f->inPast = true; },
       FindActionsList::kAudioOnly},
      {"a source alone", [](FindActionsFacts* f) { f->showing = false, f->seriesPass = true; }, FindActionsList::kSource},
      {"pay-per-view", [](FindActionsFacts* f) { f->payPerView = f->inPast = true; }, FindActionsList::kPayPerView},
      {"past with a source", [](FindActionsFacts* f) { f->inPast = f->seriesPass = true; },
       FindActionsList::kPastWithSource},
      {"past with a recording and a source", [](FindActionsFacts* f) { f->inPast = f->seriesPass = f->recording = true; },
       FindActionsList::kPast},
      {"scheduled", [](FindActionsFacts* f) { f->recording = f->active = true; }, FindActionsList::kActive},
      {"scheduled by a pass", [](FindActionsFacts* f) { f->recording = f->active = f->seriesPass = true; },
       FindActionsList::kActiveWithSource},
      {"a pass that skips it", [](FindActionsFacts* f) { f->seriesPass = true; }, FindActionsList::kPastWithSource},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FindActionsFacts f = Showing();
    c.set(&f);
    EXPECT_EQ(ChooseFindActionsList(f), c.list);
  }
}

TEST(FindActionsListsTest, ThePastListWithAPassOffersOnlyTheSourceAndLeave) {
  FindActionsFacts f = Showing();
  f.inPast = f.recording = f.passAvailable = f.seriesPass = true;
  EXPECT_EQ(Texts(f), (Ids{0x110018, 0x110015}));
  f.clip = true;
  std::vector<FindActionsRow> rows;
  RmId options = 0;
  BuildFindActionsRows(f, &rows, &options);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].textId, 0x11002Au);
  EXPECT_EQ(rows[0].icon, 0x2A001Bu);
  EXPECT_EQ(rows[0].iconFlag, 1);
  EXPECT_TRUE(rows[2].fBack && rows[2].fInit);
  // Without a pass: the get-a-pass row has an options field.
  f.seriesPass = false;
  BuildFindActionsRows(f, &rows, &options);
  EXPECT_EQ(rows[1].textId, 0x110013u);
  EXPECT_TRUE(rows[1].fOptions);
  f.passAvailable = false;
  EXPECT_EQ(Texts(f), (Ids{0x11002A, 0x110016}));
}

// On now with a clip, a pass and upcoming episodes: six choices, more than
// the five rows hold.
TEST(FindActionsListsTest, TheRecordListCanHoldSixChoices) {
  FindActionsFacts f = Showing();
  f.onNow = f.clip = f.passAvailable = true;
  EXPECT_EQ(Texts(f), (Ids{0x11001E, 0x11002A, 0x11001A, 0x110013, 0x110028, 0x11001D}));
  f.channelAvailable = false;
  EXPECT_EQ(ChooseFindActionsList(f), FindActionsList::kPast);
}

TEST(FindActionsListsTest, UpcomingEpisodesFollowTheShowcaseAndPickerTests) {
  FindActionsFacts f = Showing();
  const Ids offered{0x110011, 0x110025, 0x11001D};
  EXPECT_EQ(Texts(f), offered);
  f.mode = kActionsShowcaseMode;
  EXPECT_EQ(Texts(f), (Ids{0x110011, 0x11001D}));
  f.backdoors = true;
  EXPECT_EQ(Texts(f), offered);
  f.onNow = f.clip = true;
  EXPECT_EQ(Texts(f), (Ids{0x11001E, 0x11002A, 0x110011, 0x11001D}));
  f = Showing();
  f.argumentRefusesEpisodes = true;
  EXPECT_EQ(Texts(f), (Ids{0x110011, 0x11001D}));
  f = Showing();
  f.series = false;
  EXPECT_EQ(Texts(f), (Ids{0x110011, 0x11001D}));
}

TEST(FindActionsListsTest, AManualRecordingUsesItsOwnTextsAndNoEpisodes) {
  FindActionsFacts f = Showing();
  f.manual = f.passAvailable = true;
  EXPECT_EQ(Texts(f), (Ids{0x11001A, 0x11006A, 0x11001D}));
  f.recording = f.active = true;
  EXPECT_EQ(Texts(f), (Ids{0x110012, 0x11006A, 0x110014}));
  f.manualSource = true;
  EXPECT_EQ(Texts(f), (Ids{0x110012, 0x11006B, 0x11006D}));
  std::vector<FindActionsRow> rows;
  RmId options = 0;
  BuildFindActionsRows(f, &rows, &options);
  EXPECT_TRUE(rows[0].fBack && rows[0].fInit && rows[0].fOptions);
  EXPECT_EQ(rows[1].action, SelectCancelRecording);
  EXPECT_TRUE(rows[1].fClear);
}

TEST(FindActionsListsTest, AudioOnlyAndSourceLists) {
  FindActionsFacts f = Showing();
  f.audioOnly = f.clip = f.passAvailable = true;
  EXPECT_EQ(Texts(f), (Ids{0x11001D}));
  f.onNow = true;
  EXPECT_EQ(Texts(f), (Ids{0x11001F, 0x11001D}));
  f = Showing();
  f.showing = false;
  f.seriesPass = true;
  EXPECT_EQ(Texts(f), (Ids{0x11001B, 0x110028, 0x110029, 0x110027}));
  f.manualSource = true;
  EXPECT_EQ(Texts(f), (Ids{0x11001B, 0x11006C, 0x110027}));
}

}  // namespace
