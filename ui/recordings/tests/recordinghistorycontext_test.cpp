// The recording history over a real database: the fourteen-day window by
// name, the initial selection, lazy titles and statuses, the refused keys
// of an empty list, and the detail's paragraph, choices and surfing, which
// moves the list's selection too.
#include "ui/recordings/recordinghistorycontext.h"

#include <memory>
#include <string>
#include <vector>

#include "db/schema/dbprogram.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/standincontext.h"
#include "ui/recordings/tests/recfixture.h"
#include "ui/recordings/tests/todofixture.h"

namespace {

class ProbeHistory : public RecordingHistoryContext {
 public:
  explicit ProbeHistory(const ContextRow* row) : RecordingHistoryContext(row) {}
  int32_t bonks = 0, unreadable = 0;
  ZelStatus GetFindActionsInfo(ref<ZelCore>* out) override {
    if (!unreadable) return RecordingHistoryContext::GetFindActionsInfo(out);
    *out = nullptr;
    return errDbNotFound;
  }

 protected:
  void PlayBonk() override { bonks++; }
  void PlaySound(int32_t) override {}
};

class ProbeDetail : public RecordingHistoryDetailContext {
 public:
  explicit ProbeDetail(const ContextRow* row) : RecordingHistoryDetailContext(row) {}
  int32_t bonks = 0, satellite = 0;
  std::vector<int32_t> sounds;

 protected:
  void PlayBonk() override { bonks++; }
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
  void Pause() override {}
  int32_t FSatelliteUnit() override { return satellite; }
};

ZelStatus MakeHistory(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeHistory(row);
  return 0;
}
ZelStatus MakeDetail(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeDetail(row);
  return 0;
}

struct HistoryTest : todotest::ToDoBox {
  void SetUp() override {
    ToDoBox::SetUp();
    // The cache's poll task logs all the time; a full log socket would stop it.
    drain = std::make_unique<rectest::LogDrain>(log.get());
    contexts->GetStatus(RecordingHistoryContext::kContextId)->rowM.factory = MakeHistory;
    contexts->GetStatus(RecordingHistoryDetailContext::kContextId)->rowM.factory = MakeDetail;
    // Where LEFT and the program actions lead: plain stand-ins here.
    for (int32_t id : {RecordingHistoryContext::kToDoContext, RecordingHistoryDetailContext::kProgramActionsContext})
      contexts->GetStatus(id)->rowM.factory = MakeStandInContext;
    now.Now();
  }

  // A history entry: a recording in state 2 (cancelled) whose showing
  // starts offset seconds from now and lasts duration.
  DbObjId Entry(int32_t offset, int32_t reason, const char* title, int32_t duration = 1800, int32_t state = 2,
                DbObjId conflict = DbNullObjId) {
    int64_t at = static_cast<int64_t>(now.GetSeconds()) + offset;
    int32_t day = static_cast<int32_t>(at / 86400), second = static_cast<int32_t>(at % 86400);
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> p;
                ref<DbStation> st;
                if (ZelStatus s = DbProgram::New(Text(title).get(), &p)) return s;
                if (ZelStatus s = DbStation::Fetch(station, &st)) return s;
                if (ZelStatus s = DbRecordingBase::New(5000, day + 30, 0, 1, 6, state, &r)) return s;
                ref<DbShowing> showing;
                if (ZelStatus s = DbShowingBase::NewIn(r.get(), day, duration, p, st, second, &showing)) return s;
                r->SetShowing(showing.get());
                ref<DbRecordingBehavior> b;
                if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r.get(), 1, 1, 1, 1, &b)) return s;
                r->SetRecordingBehavior(b.get());
                r->SetCancelReason(reason);
                r->SetCancelDate(day);
                r->SetCancelTime(second);
                r->SetDeletionDate(day);
                r->SetDeletionTime(second);
                if (conflict != DbNullObjId) {
                  ref<DbRecording> other;
                  if (ZelStatus s = DbRecordingBase::Fetch(conflict, &other)) return s;
                  r->AddConflictsWithRecording(other.get());
                }
                return kZelOk;
              }),
              0);
    return r ? r->GetObjectRef() : DbNullObjId;
  }

  ProbeHistory* List() {
    return static_cast<ProbeHistory*>(contexts->GetStatus(RecordingHistoryContext::kContextId)->screenM.get());
  }
  ProbeDetail* Detail() {
    return static_cast<ProbeDetail*>(contexts->GetStatus(RecordingHistoryDetailContext::kContextId)->screenM.get());
  }
  ProbeHistory* EnterList() {
    contexts->GotoContext(RecordingHistoryContext::kContextId, 0, nullptr);
    EXPECT_EQ(contexts->GetCurrentContextId(), RecordingHistoryContext::kContextId);
    return List();
  }
  static std::string Cell(RecordingHistoryContext* s, int32_t column, int32_t row) {
    const ZelString* text = s->GetColumn(column)->GetString(row);
    return text ? text->Utf8() : "<none>";
  }
  static std::string Choice(ProbeDetail* d, int32_t row) {
    const ZelString* text = d->GetChoiceList()->GetString(row);
    return text ? text->Utf8() : "<none>";
  }
  static void Key(BaseContext* s, int32_t key) { s->OnRemoteEvent(0, key, nullptr); }
  std::string Explanation() {
    const ZelString* text = Detail()->GetExplanation();
    return text ? text->Utf8() : "";
  }

  void TearDown() override {
    drain.reset();
    ToDoBox::TearDown();
  }

  UiTime now;
  std::unique_ptr<rectest::LogDrain> drain;
};

enum Column { kWeekday, kDate, kTime, kTitle, kStatus };

// The left arrow stands beside the selected row (shown row n of the title
// column at 105 + 37 n), 26 above its top as in the menus.
void ExpectArrowBeside(RecordingHistoryContext* s, int32_t shownRow) {
  ASSERT_TRUE(s->GetArrow());
  EXPECT_EQ(s->GetArrow()->GetArrowRect(2).top, 105 + 37 * shownRow - 26) << shownRow;
}

TEST_F(HistoryTest, RowsNinetyTwoAndOneTwelveAreTheHistoryScreens) {
  EXPECT_EQ(FindContextRow(92)->factory, MakeRecordingHistoryContext);
  EXPECT_EQ(FindContextRow(112)->factory, MakeRecordingHistoryDetailContext);
}

TEST_F(HistoryTest, AnEmptyHistoryShowsItsLineAndRefusesTheKeysButLeft) {
  ProbeHistory* s = EnterList();
  EXPECT_EQ(s->GetRowCount(), 0);
  EXPECT_EQ(Cell(s, kTitle, 0), Res(RecordingHistoryContext::kEmptyText));
  EXPECT_EQ(s->GetSelection(), 0);
  ExpectArrowBeside(s, 0);  // beside the line, the sign that LEFT goes back
  // No bar behind the line, so it is not drawn in the bar's dark ink.
  OsdRegion* osd = s->GetMainRegion()->GetOsdRegion();
  const int32_t ink = OsdRegion::RampFirstEntry(1);
  int32_t dark = 0, lit = 0;
  for (int32_t y = 105; y < 105 + 30; y++)
    for (int32_t x = 291; x < 291 + 190; x++) {
      const uint32_t v = osd->GetPixel(x, y);
      dark += v >= static_cast<uint32_t>(ink) && v < static_cast<uint32_t>(ink + 4);
      lit += v != 0;
    }
  EXPECT_GT(lit, 0);
  EXPECT_EQ(dark, 0);
  for (int32_t key : {kKeySelect, kKeyUp, kKeyDown, kKeySurfUp, kKeySurfDown}) Key(s, key);
  EXPECT_EQ(s->bonks, 5);
  EXPECT_EQ(contexts->GetCurrentContextId(), RecordingHistoryContext::kContextId);
  Key(s, kKeyLeft);
  EXPECT_EQ(contexts->GetCurrentContextId(), RecordingHistoryContext::kToDoContext);
}

// Fifteen days back is out; past entries run oldest first, then the future
// ones; the newest past one is selected with three rows above it.
TEST_F(HistoryTest, TheWindowTheOrderAndTheInitialSelection) {
  Entry(-15 * 86400, 9, "Too Old");
  std::vector<DbObjId> past;
  for (int32_t i = 0; i < 5; i++) past.push_back(Entry(-(6 - i) * 86400, i == 0 ? 6 : 9, "Past"));
  DbObjId soon = Entry(3600, 6, "Soon");
  ProbeHistory* s = EnterList();
  std::vector<DbObjId> ids;
  for (int32_t i = 0; i < s->GetRowCount(); i++) ids.push_back(s->GetEntryIds().GetAt(i));
  std::vector<DbObjId> want = past;
  want.push_back(soon);
  EXPECT_EQ(ids, want);
  EXPECT_EQ(s->GetSelection(), 4);
  EXPECT_EQ(s->GetTopRow(), 1);
  ExpectArrowBeside(s, 3);
  EXPECT_EQ(s->GetCurrentRecording(), past[4]);
  EXPECT_EQ(Cell(s, kTitle, 0), "Past");
  EXPECT_EQ(Cell(s, kTitle, 5), "Soon");
  // Reason 6 once started reads as deleted; a showing to come is upcoming
  // whatever the reason; the others read as not recorded.
  EXPECT_EQ(Cell(s, kStatus, 0), Res(RecordingHistoryContext::kStatusCancelledText));
  EXPECT_EQ(Cell(s, kStatus, 1), Res(RecordingHistoryContext::kStatusNotRecordedText));
  EXPECT_EQ(Cell(s, kStatus, 5), Res(RecordingHistoryContext::kStatusUpcomingText));
  EXPECT_NE(Cell(s, kWeekday, 0), "???");
  EXPECT_NE(Cell(s, kTime, 0), "???");
}

TEST_F(HistoryTest, WithNothingPastTheFirstRowIsSelected) {
  Entry(7200, 9, "Later");
  Entry(3600, 9, "Sooner");
  ProbeHistory* s = EnterList();
  EXPECT_EQ(s->GetRowCount(), 2);
  EXPECT_EQ(s->GetSelection(), 0);
  EXPECT_EQ(Cell(s, kTitle, 0), "Sooner");
}

// Thirty entries, the newest selected: only rows within thirteen of it are
// read; moving up to within twelve of the edge reads further.
TEST_F(HistoryTest, TitlesAreReadOnlyRoundTheSelection) {
  for (int32_t i = 0; i < 30; i++) Entry(-(30 - i) * 3600, 9, "Row");
  ProbeHistory* s = EnterList();
  ASSERT_EQ(s->GetSelection(), 29);
  EXPECT_EQ(s->GetFirstLoaded(), 16);
  EXPECT_EQ(s->GetLastLoaded(), 29);
  EXPECT_EQ(Cell(s, kTitle, 15), "???");
  EXPECT_EQ(Cell(s, kStatus, 15), "???");
  EXPECT_EQ(Cell(s, kTitle, 16), "Row");
  Key(s, kKeyUp);
  EXPECT_EQ(s->GetSelection(), 28);
  // The move began at 29: 29 - 12 < 16, so the window was read from 29.
  EXPECT_EQ(s->GetFirstLoaded(), 16);
  for (int32_t i = 0; i < 2; i++) Key(s, kKeyUp);
  EXPECT_EQ(s->GetSelection(), 26);
  EXPECT_EQ(s->GetFirstLoaded(), 14);
  EXPECT_EQ(Cell(s, kTitle, 14), "Row");
  EXPECT_EQ(s->GetCurrentRecording(), s->GetEntryIds().GetAt(26));
}

TEST_F(HistoryTest, ReasonTableCases) {
  struct Case {
    int32_t reason, over, satellite;
    RmId want;
  } cases[] = {
      {1, 0, 0, 0x201cf}, {1, 1, 0, 0x201cf}, {2, 0, 0, 0x201d0}, {2, 1, 0, 0x201d1}, {4, 1, 0, 0x201d4},
      {7, 0, 0, 0x201eb}, {16, 1, 0, 0x201e8}, {19, 1, 0, 0x201ec}, {28, 0, 0, 0x201f8}, {29, 1, 0, 0x201e5},
      {30, 0, 0, 0x201e9}, {31, 1, 0, 0x201f8}, {31, 1, 1, 0x201f9}, {32, 0, 1, 0x201f9}, {33, 0, 0, 0x201fa},
      {34, 1, 0, 0x201d4}, {34, 0, 0, 0x201d3}, {0, 0, 0, 0}, {35, 1, 1, 0}, {-1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(RecordingHistoryDetailContext::ReasonText(c.reason, c.over, c.satellite), c.want);
  }
}

// A showing still running offers back and program actions in the two rows;
// an ended one offers back alone in the lower row, and LEFT takes it; the
// list keeps its selection on the way back.
TEST_F(HistoryTest, DetailChoicesBottomAlignedAndLeftGoesBack) {
  Entry(-3 * 86400, 9, "Ended");
  Entry(-600, 4, "Running", 3600);
  ProbeHistory* s = EnterList();
  ASSERT_EQ(s->GetSelection(), 1);
  Key(s, kKeySelect);
  ASSERT_EQ(contexts->GetCurrentContextId(), RecordingHistoryDetailContext::kContextId);
  ProbeDetail* d = Detail();
  EXPECT_EQ(d->GetParent(), s);
  ASSERT_EQ(d->GetChoiceCount(), 2);
  EXPECT_EQ(Choice(d, 0), Res(RecordingHistoryDetailContext::kBackText));
  EXPECT_EQ(Choice(d, 1), Res(RecordingHistoryDetailContext::kActionsText));
  EXPECT_EQ(d->GetChoice(0)->fDefaultM, 1);
  EXPECT_NE(Explanation().find("Running on "), std::string::npos);
  EXPECT_NE(Explanation().find(" KABC\n\n"), std::string::npos) << Explanation();
  // Reason 4 carries its own number.
  EXPECT_NE(Explanation().find("(4)"), std::string::npos) << Explanation();

  // Channel up: the earlier entry, which has ended; the list moved as well.
  Key(d, kKeySurfUp);
  EXPECT_EQ(d->sounds, std::vector<int32_t>{3});
  EXPECT_EQ(s->GetSelection(), 0);
  ASSERT_EQ(d->GetChoiceCount(), 1);
  EXPECT_EQ(Choice(d, 0), "");
  EXPECT_EQ(Choice(d, 1), Res(RecordingHistoryDetailContext::kBackOverText));
  EXPECT_NE(Explanation().find("Ended on "), std::string::npos);
  // No earlier entry: refused.
  Key(d, kKeySurfUp);
  EXPECT_EQ(d->bonks, 1);
  EXPECT_EQ(s->GetSelection(), 0);

  Key(d, kKeyLeft);
  EXPECT_EQ(contexts->GetCurrentContextId(), RecordingHistoryContext::kContextId);
  EXPECT_EQ(s->GetSelection(), 0);
  EXPECT_EQ(s->GetCurrentRecording(), s->GetEntryIds().GetAt(0));
}

// The explanation's arguments: the conflicting recording of reason 10, the
// deletion time of 12, the tuner of 31 on a satellite unit.
TEST_F(HistoryTest, DetailExplanationArguments) {
  DbObjId other = Entry(-2 * 86400 - 3600, 9, "Winner");
  Entry(-2 * 86400, 10, "Loser", 1800, 2, other);
  ProbeHistory* s = EnterList();
  ASSERT_EQ(s->GetSelection(), 1);
  Key(s, kKeySelect);
  std::string text = Explanation();
  EXPECT_NE(text.find("record Winner at "), std::string::npos) << text;
  EXPECT_NE(text.find(" on KABC."), std::string::npos) << text;
  EXPECT_EQ(text.find('%'), std::string::npos) << text;
  // The program actions' offer: the shown entry's showing without neighbours.
  ref<ZelCore> got;
  ASSERT_EQ(Detail()->GetFindActionsInfo(&got), 0);
  auto* info = static_cast<FindActionsInfo*>(got.get());
  EXPECT_TRUE(info->pShowingM);
  EXPECT_EQ(info->fNeighborUpM, 0);
  EXPECT_EQ(info->fNeighborDownM, 0);
}

TEST_F(HistoryTest, SatelliteTunerNamedOnlyOnSatelliteUnits) {
  Entry(-3600, 31, "Dark");
  ProbeHistory* s = EnterList();
  Key(s, kKeySelect);
  ProbeDetail* d = Detail();
  EXPECT_NE(Explanation().find(Res(0x201f8)), std::string::npos) << Explanation();
  d->satellite = 1;
  d->UpdateData();
  EXPECT_NE(Explanation().find("on tuner 1."), std::string::npos) << Explanation();
}

// An entry whose information cannot be read has no choices; SELECT goes
// back to the list instead of failing the choice assertion.
TEST_F(HistoryTest, SelectOnAnUnreadableEntryGoesBack) {
  Entry(-3600, 9, "Gone");
  ProbeHistory* s = EnterList();
  s->unreadable = 1;
  Key(s, kKeySelect);
  ASSERT_EQ(contexts->GetCurrentContextId(), RecordingHistoryDetailContext::kContextId);
  EXPECT_EQ(Detail()->GetInfo(), nullptr);
  EXPECT_EQ(Detail()->GetChoiceCount(), 0);
  Key(Detail(), kKeySelect);
  EXPECT_EQ(contexts->GetCurrentContextId(), RecordingHistoryContext::kContextId);
}

}  // namespace
