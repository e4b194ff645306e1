// The recordings list over a real database and the cached now-showing
// lists: its rows and state icons, the empty disk, CLEAR's one-button
// delete and the shrunk selection, PLAY, the periodic rebuild and the top
// row that follows the selection.
#include "ui/guide/nowshowingcontext.h"

#include <string>
#include <vector>

#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "ui/framework/listitem.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitime.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/tests/recfixture.h"

#include "ui/guide/tests/listarrows.h"
namespace {

constexpr int32_t kDay = 12000;

class ProbeNowShowing : public NowShowingContext {
 public:
  explicit ProbeNowShowing(const ContextRow* row) : NowShowingContext(row) {}
  std::vector<int32_t> sounds;
  int32_t bonks = 0, confirms = 0, answer = 1, mayPlay = 1, lockChecks = 0, backdoors = 0;

 protected:
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
  void PlayBonk() override { bonks++; }
  int32_t ConfirmDelete(DbRecording*) override {
    confirms++;
    return answer;
  }
  void Pause(int32_t) override {}
  int32_t FBackdoorsEnabled() override { return backdoors; }
  int32_t MayPlay(DbRecording*, DbShowing*) override {
    lockChecks++;
    return mayPlay;
  }
  int32_t IdleSeconds() override { return 0; }
  int32_t FDemoMode() override { return 0; }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeNowShowing(row);
  return 0;
}

struct NowShowingTest : rectest::RecBox {
  // The logo column on, as on units that show network logos.
  Groups_t Groups() override {
    Groups_t groups = RecBox::Groups();
    rmtest::Item logos{static_cast<int32_t>(RmItemOf(NowShowingContext::kLogoSwitch))};
    logos.text = "1";
    for (auto& [number, items] : groups) {
      if (number != RmGroupOf(NowShowingContext::kLogoSwitch)) continue;
      items.push_back(logos);
      return groups;
    }
    groups.push_back({RmGroupOf(NowShowingContext::kLogoSwitch), {logos}});
    return groups;
  }
  void SetUp() override {
    RecBox::SetUp();
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool,
                           kDbCacheRecordingList | kDbCacheNowShowingByClassic | kDbCacheNowShowingByTitle |
                               kDbCacheNowShowingByExpiration,
                           0, 0, &manager);
    station = LineupStation("KABC", 4);
    program = NewProgram(0, -1);
  }

  // A recording at hour h of the fixture's day, finished (4) or running (3).
  DbObjId Recording(int32_t state, int32_t hour, const char* title = nullptr, int32_t presentation = 1) {
    ref<DbRecording> r;
    DbObjId made = program;
    if (title) {
      ref<DbProgram> titled;
      EXPECT_EQ(Commit([&]() -> ZelStatus { return DbProgramBase::New(Text(title), &titled); }), 0);
      made = titled->GetObjectRef();
    }
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> p;
                ref<DbStation> st;
                if (ZelStatus s = DbProgram::Fetch(made, &p)) return s;
                if (ZelStatus s = DbStation::Fetch(station, &st)) return s;
                if (ZelStatus s = DbRecordingBase::New(5000, kDay + 30, 0, 1, 6, state, &r)) return s;
                ref<DbShowing> showing;
                if (ZelStatus s = DbShowingBase::NewIn(r.get(), kDay, 1800, p, st, hour * 3600, &showing)) return s;
                r->SetShowing(showing.get());
                ref<DbRecordingBehavior> b;
                if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r.get(), 1, presentation, 1, 1, &b)) return s;
                r->SetRecordingBehavior(b.get());
                ref<DbRecordingPart> part;
                if (ZelStatus s = DbRecordingPartBase::NewIn(r.get(), 0, &part)) return s;
                r->AddPart(part.get());
                ZelTime at;
                at.FromDaySeconds(kDay, hour * 3600);
                r->SetStartTime(at);
                if (state == 4) {
                  at.FromDaySeconds(kDay, hour * 3600 + 1800);
                  r->SetStopTime(at);
                }
                return kZelOk;
              }),
              0);
    return r ? r->GetObjectRef() : DbNullObjId;
  }
  int32_t State(const DbObjId& id) {
    int32_t state = -1;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbRecording> r;
                if (ZelStatus s = DbRecordingBase::Fetch(id, &r)) return s;
                state = r->GetState();
                return kZelOk;
              }),
              0);
    return state;
  }

  ProbeNowShowing* Enter() {
    ContextStatus* status = contexts->GetStatus(kContextNowShowing);
    status->rowM.factory = MakeProbe;
    contexts->GotoContext(kContextNowShowing, 0, nullptr);
    EXPECT_EQ(contexts->GetCurrentContextId(), kContextNowShowing);
    return static_cast<ProbeNowShowing*>(contexts->GetCurrentContext());
  }
  void Press(ProbeNowShowing* s, int32_t key) { s->OnRemoteEvent(0, key, nullptr); }
  static std::string Title(ProbeNowShowing* s, int32_t row) {
    const ZelString* text = s->GetTitleList()->GetString(row);
    return text ? text->Utf8() : "<none>";
  }
  static uint32_t Icon(ProbeNowShowing* s, int32_t row) {
    auto* item = static_cast<ImageListItem*>(s->GetImageList()->GetItem(row).get());
    return item ? item->GetResourceId() : 0xFFFFFFFFu;
  }
  int32_t CountLogged(const std::vector<std::string>& records, const std::string& text) {
    int32_t n = 0;
    for (const std::string& r : records) n += r.find(text) != std::string::npos;
    return n;
  }

  DbObjId station = DbNullObjId, program = DbNullObjId;
};

TEST_F(NowShowingTest, RowSevenIsTheRecordingsListWhereItIsLinked) {
  EXPECT_EQ(FindContextRow(kContextNowShowing)->factory, MakeNowShowingContext);
}

TEST_F(NowShowingTest, TheArrowsStepWithTheRows) {
  ProbeNowShowing* s = Enter();
  EXPECT_EQ(arrowtest::ArrowPitch(s->GetBehavior()), s->GetTitleList()->GetPitch());
  EXPECT_EQ(s->GetTitleList()->GetPitch(), 37);
}

TEST_F(NowShowingTest, AnEmptyDiskShowsOneTextRowAndRefusesTheRowKeys) {
  ProbeNowShowing* s = Enter();
  EXPECT_EQ(s->GetRowCount(), 0);
  EXPECT_EQ(Title(s, 0), Res(NowShowingContext::kEmptyText));
  EXPECT_TRUE(LoggedText("No recordings on disk!"));
  struct Case {
    int32_t key;
    const char* logged;
  } cases[] = {{kKeyRight, "NowShowing list is empty!"},
               {kKeyPlay, "OnPlay: NowShowing list is empty!"},
               {kKeyThumbsUp, "NowShowing list is empty!"},
               {kKeyClear, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    int32_t before = s->bonks;
    Press(s, c.key);
    EXPECT_EQ(s->bonks, before + 1);
    if (c.logged) {
      EXPECT_TRUE(LoggedText(c.logged));
    }
    EXPECT_EQ(contexts->GetCurrentContextId(), kContextNowShowing);
  }
  EXPECT_EQ(s->confirms, 0);
}

// Newest first; a running recording carries the recording icon and CLEAR
// refuses it without asking.
TEST_F(NowShowingTest, RowsComeNewestFirstAndARunningRecordingCannotBeCleared) {
  DbObjId early = Recording(4, 8);
  DbObjId running = Recording(3, 20);
  ProbeNowShowing* s = Enter();
  ASSERT_EQ(s->GetRowCount(), 2);
  EXPECT_EQ(s->GetRowId(0), running);
  EXPECT_EQ(s->GetRowId(1), early);
  EXPECT_EQ(Icon(s, 0), 0xC0016u);
  ASSERT_EQ(RmGetInteger(NowShowingContext::kLogoSwitch), 1);
  // No logo in the database: each row still has its (empty) logo item.
  EXPECT_EQ(s->GetLogoList()->GetItemCount(), 2);
  EXPECT_NE(Title(s, 1), "");
  EXPECT_NE(s->GetDayList()->GetString(1), nullptr);
  // The rows are drawn at their lists' row heights (a size of 0 draws
  // nothing), the weekday a little smaller.
  for (ListControl* column : {s->GetTitleList(), s->GetDateList()}) {
    auto* text = static_cast<TextListItem*>(column->GetItem(1).get());
    EXPECT_EQ(text->GetFontSize(), column->GetRowHeight());
  }
  // Every short weekday name fits its column whole, not cut to "W...".
  auto* day = static_cast<TextListItem*>(s->GetDayList()->GetItem(1).get());
  EXPECT_GT(day->GetFontSize(), 0);
  for (int32_t d = 0; d < 7; d++) {
    UiTime t;
    t.SetDaysSeconds(static_cast<uint32_t>(kDay + d), 43200);
    ref<ZelString> name;
    GetWeekdayName(&name, t, pool, false);
    ref<TextControl> text =
        new (pool) TextControl(Rect(0, 0, 400, 40), s->GetMainRegion(), name.get(), kTextFontFranklin, day->GetFontSize());
    EXPECT_LE(text->MeasureText(), s->GetDayList()->GetRect().Width()) << name->Utf8();
  }
  s->SetSelection(0);
  Press(s, kKeyClear);
  EXPECT_EQ(s->bonks, 1);
  EXPECT_EQ(s->confirms, 0);
  EXPECT_EQ(State(running), 3);
}

TEST_F(NowShowingTest, ClearOnTheLastOfFiveDeletesItAndTheSelectionMovesUp) {
  std::vector<DbObjId> ids;
  for (int32_t h = 1; h <= 5; h++) ids.push_back(Recording(4, h));
  ProbeNowShowing* s = Enter();
  ASSERT_EQ(s->GetRowCount(), 5);
  s->SetSelection(4);
  DbObjId last = s->GetRowId(4);
  EXPECT_EQ(last, ids[0]);  // the oldest is the last row
  Logged();
  // A refused confirmation deletes nothing.
  s->answer = 0;
  Press(s, kKeyClear);
  EXPECT_EQ(State(last), 4);
  EXPECT_EQ(s->GetRowCount(), 5);
  s->answer = 1;
  Press(s, kKeyClear);
  EXPECT_EQ(s->confirms, 2);
  EXPECT_EQ(State(last), 5);
  EXPECT_EQ(s->GetRowCount(), 4);
  EXPECT_EQ(s->GetSelection(), 3);
  std::vector<std::string> records = Logged();
  EXPECT_EQ(CountLogged(records, "RecordingsOnDisk list has shrunk!"), 1);
  EXPECT_EQ(CountLogged(records, "Selected item was 4, resetting to 3..."), 1);
  EXPECT_EQ(s->sounds.back(), 7);
}

TEST_F(NowShowingTest, PlayGoesToPlaybackWithTheHighlightedRecording) {
  Recording(4, 2);
  DbObjId later = Recording(4, 9);
  // The playback screen itself is not under test here.
  contexts->GetStatus(NowShowingContext::kPlaybackContext)->rowM.factory = rectest::MakeProbeScreen;
  ProbeNowShowing* s = Enter();
  s->SetSelection(0);
  // A lock the viewer does not lift keeps the list.
  s->mayPlay = 0;
  Press(s, kKeyPlay);
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextNowShowing);
  s->mayPlay = 1;
  Press(s, kKeyPlay);
  EXPECT_EQ(s->lockChecks, 2);
  EXPECT_EQ(contexts->GetCurrentContextId(), NowShowingContext::kPlaybackContext);
  ref<DbRecording> current = GetVismoraGlobals()->GetCurrentRecording();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->GetObjectRef(), later);
}

// RIGHT makes the highlighted recording current for the program actions,
// which step through the neighbours until the list ends.
TEST_F(NowShowingTest, RightOpensTheActionsWhoseNeighboursFollowTheList) {
  for (int32_t h = 1; h <= 3; h++) Recording(4, h);
  ProbeNowShowing* s = Enter();
  s->SetSelection(1);
  Press(s, kKeyRight);
  ref<DbRecording> current = GetVismoraGlobals()->GetCurrentRecording();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->GetObjectRef(), s->GetRowId(1));
  ref<ZelCore> made;
  ASSERT_EQ(s->GetFindActionsInfo(&made), 0);
  auto* info = static_cast<FindActionsInfo*>(made.get());
  EXPECT_TRUE(info->fNeighborUpM);
  EXPECT_TRUE(info->fNeighborDownM);
  EXPECT_EQ(s->MoveToNeighbor(1, nullptr), 1);
  EXPECT_EQ(GetVismoraGlobals()->GetCurrentRecording()->GetObjectRef(), s->GetRowId(2));
  EXPECT_EQ(s->MoveToNeighbor(1, nullptr), 0);
  ASSERT_EQ(s->GetFindActionsInfo(&made), 0);
  EXPECT_FALSE(static_cast<FindActionsInfo*>(made.get())->fNeighborDownM);
  ref<ZelString> title;
  EXPECT_EQ(s->GetActionsTitle(&title), 0);
  ASSERT_TRUE(title);
  EXPECT_EQ(std::string(title->Utf8()), Res(NowShowingContext::kTitleText));
  // Moving in the list forgets the current recording.
  s->OnUpDown(0);
  EXPECT_FALSE(GetVismoraGlobals()->GetCurrentRecording());
  EXPECT_EQ(s->GetFindActionsInfo(&made), 0x30001);
}

// The list is examined on every 22nd heartbeat: a recording that arrives
// while the list is shown appears by then, without the busy indicator.
TEST_F(NowShowingTest, ANewRecordingAppearsWithinTwentyTwoHeartbeats) {
  Recording(4, 3);
  ProbeNowShowing* s = Enter();
  ASSERT_EQ(s->GetRowCount(), 1);
  // Up to the next check (the pace is the process's), then a fresh period.
  int32_t revision = s->GetRevisionData();
  for (int32_t i = 0; i < 22 && s->GetRevisionData() == revision; i++) s->OnHeartbeat();
  Recording(4, 5);
  int32_t beats = 0;
  while (s->GetRowCount() == 1 && beats < 30) {
    s->OnHeartbeat();
    beats++;
  }
  EXPECT_EQ(s->GetRowCount(), 2);
  EXPECT_LE(beats, 22);
  EXPECT_GT(beats, 1);
}

TEST_F(NowShowingTest, TheTopRowFollowsTheSelection) {
  for (int32_t h = 0; h < 20; h++) Recording(4, h);
  ProbeNowShowing* s = Enter();
  ASSERT_EQ(s->GetRowCount(), 20);
  s->SetSelection(9);
  EXPECT_EQ(s->GetTopRow(), 2);
  s->SetSelection(1);
  EXPECT_EQ(s->GetTopRow(), 1);
}

// A clip recording is filed apart from the sorted lists: it is listed, after
// them, only once the maintenance sequence turned show-all on.
TEST_F(NowShowingTest, ShowAllAppendsTheClipRecordingsBehindTheMaintenanceSequence) {
  DbObjId plain = Recording(4, 9);
  DbObjId clip = Recording(4, 21, nullptr, 5);
  ProbeNowShowing* s = Enter();
  ASSERT_EQ(s->GetRowCount(), 1);
  const int32_t sequence[] = {kKeyNum0, kKeyNum0 + 7, kKeyNum0 + 7, kKeyEnter};
  for (int32_t key : sequence) Press(s, key);
  EXPECT_FALSE(s->FShowAll());
  EXPECT_EQ(s->bonks, 1);
  s->backdoors = 1;
  for (int32_t key : sequence) Press(s, key);
  EXPECT_TRUE(s->FShowAll());
  EXPECT_EQ(s->sounds, (std::vector<int32_t>{5, 5, 5}));
  contexts->GotoContext(2, 0, nullptr);
  s = Enter();
  ASSERT_EQ(s->GetRowCount(), 2);
  EXPECT_EQ(s->GetRowId(0), plain);
  EXPECT_EQ(s->GetRowId(1), clip);
}

// Digits and ENTER do nothing until the sort sequence (open to everyone)
// turns the feature on; then 3 sorts by title and the highlighted recording
// keeps the highlight in its new row.
TEST_F(NowShowingTest, TheSortFeatureSortsByTitleAndKeepsTheHighlight) {
  DbObjId apple = Recording(4, 8, "Apple");
  DbObjId zebra = Recording(4, 20, "Zebra");
  ProbeNowShowing* s = Enter();
  ASSERT_EQ(s->GetRowCount(), 2);
  EXPECT_EQ(s->GetRowId(0), zebra);
  for (int32_t key : {int32_t{kKeyNum0 + 3}, int32_t{kKeyEnter}, int32_t{kKeyDisplay}}) Press(s, key);
  EXPECT_EQ(s->GetSortOrder(), 0);
  EXPECT_EQ(s->GetRowId(0), zebra);
  EXPECT_EQ(s->bonks, 0);
  for (int32_t key : {kKeyThumbsDown, kKeyThumbsUp, kKeyThumbsDown, kKeyEnter}) Press(s, key);
  ASSERT_TRUE(s->FSorting());
  s->SetSelection(0);
  Press(s, kKeyNum0 + 3);
  EXPECT_EQ(s->GetSortOrder(), 2);
  EXPECT_EQ(s->GetRowId(0), apple);
  EXPECT_EQ(s->GetRowId(1), zebra);
  EXPECT_EQ(s->GetSelection(), 1);
  // ENTER asks, from the current order: one up is by expiration.
  Keys({kKeyUp, kKeySelect});
  Press(s, kKeyEnter);
  EXPECT_EQ(s->GetSortOrder(), 1);
  EXPECT_EQ(s->GetRowCount(), 2);
  // Digits outside 1 to 3 are refused.
  int32_t bonks = s->bonks;
  Press(s, kKeyNum0 + 7);
  EXPECT_EQ(s->bonks, bonks + 1);
}

}  // namespace
