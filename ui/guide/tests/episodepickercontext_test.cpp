// The upcoming-showings list over a real lineup of two channels with five
// days of hour-long showings of one series: the 200-row limit in start
// order with ties in channel order, ended showings left out, the quoted
// episode titles and headers; standing searches grouped ten each under
// header rows with the divider, a search without matches left out, header
// rows skipped by the neighbour moves and refused by CLEAR; and the ways
// out (program actions, the search's actions, back along the records).
#include "ui/guide/episodepickercontext.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "db/schema/dbtheme.h"
#include "ui/framework/listitem.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/guide/tests/listarrows.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/tests/recfixture.h"
#include "ui/recordings/themestate.h"

namespace {

// The tests open the upcoming-showings picker over a generated schedule and check its rows,
// header, moves and exits. AddChannel writes the showings to the database and notes them in a
// global list; the probe answers the picker's queries from that list and from matches kept by
// theme name, with a clock the test controls. An EpisodePickerData record tells the picker what to
// list and travels with it to the next screen and back. Landing screens stand in for the
// destinations and note what they were given. The globals outlive a test, so SetUp clears them
// before filling the schedule.
constexpr int32_t kDay = 12000;
constexpr int32_t kDays = 5;
constexpr int32_t kHour = 3600;
using E = EpisodePickerContext;

// Puts a day and a second of that day on one scale, so starts on different days compare directly:
// At(12000, 36000) is 1036836000, 10:00 on day 12000.
int64_t At(int32_t day, int32_t seconds) { return static_cast<int64_t>(day) * 86400 + seconds; }

// A plain copy of what a test needs to know about a showing, so order and channel can be checked
// without fetching database objects.
struct Made {
  DbObjId showing, program;
  int32_t channel;
  int64_t start;
};
std::vector<Made> gShowings;
// Keyed by name because the query is handed the theme object, and its name is what the tests
// choose. Names within one test must therefore differ.
std::map<std::string, std::vector<DbObjId>> gThemeMatches;  // by theme name

class ProbePicker : public EpisodePickerContext {
 public:
  using EpisodePickerContext::EpisodePickerContext;
  // 10:30 on the first day: the 10:00 showings are still running and the 9:00 ones are over.
  int64_t now = At(kDay, 10 * kHour + 1800);
  // How far the clock jumps after each showings query; 0 keeps it still.
  int64_t advance = 0;
  int32_t bonks = 0, cancels = 0;

 protected:
  // Splits the count back into day and second of day: the starting value gives day 12000 and
  // second 37800.
  void Now(ZelTime* out) override {
    out->FromDaySeconds(static_cast<uint32_t>(now / 86400), static_cast<uint32_t>(now % 86400));
  }
  void PlayBonk() override { bonks++; }
  void PlaySound(int32_t) override {}
  // Counts the call and reports 1, without touching any recording.
  int32_t CancelRecordingFromList(FindActionsInfo*) override { return ++cancels, 1; }
  int32_t IdleSeconds() override { return 0; }
  int32_t FDemoMode() override { return 0; }
  // In start order with channel 11 first at a tie, those not ended by now;
  // then the clock moves on by advance while the list is built.
  ZelStatus QueryShowingsOf(const DbObjId& id, const ZelTime&, const ZelString*, int32_t limit,
                            ZelCoreArray* out) override {
    // The array belongs to the caller and may hold earlier results, so it is emptied first.
    out->Remove(0, out->Count());
    std::vector<const Made*> order;
    // Each showing lasts one hour. At 10:30 the one from 10:00 ends at 11:00 and stays, the one
    // from 9:00 ended at 10:00 and goes.
    for (const Made& m : gShowings)
      if (m.start + kHour > now) order.push_back(&m);
    // Ties come out with channel 11 before 10, the reverse of what the list must show, so the
    // picker cannot pass by keeping the query's order.
    std::stable_sort(order.begin(), order.end(), [](const Made* a, const Made* b) {
      return a->start != b->start ? a->start < b->start : a->channel > b->channel;
    });
    for (const Made* m : order) {
      // The limit counts showings already accepted, so those skipped for belonging to something
      // else do not use it up.
      if (out->Count() >= limit) break;
      ref<DbShowing> showing;
      if (ZelStatus s = DbShowing::Fetch(m->showing, &showing)) return s;
      ref<DbProgram> program;
      if (ZelStatus s = showing->GetProgramObject(&program)) return s;
      // The id may name either a program or a series; a showing is skipped only when it matches
      // neither.
      if (showing->GetProgram().idFile != id.idFile && program->GetSeries().idFile != id.idFile) continue;
      out->Append(showing.get());
    }
    // Moves the clock after the rows were chosen, so some of them can have ended by the time the
    // picker looks at them.
    now += advance;
    return kZelOk;
  }
  ZelStatus QueryThemeShowings(DbTheme* theme, const ZelTime&, DbIdList* out) override {
    ref<ZelString> name;
    theme->GetName(&name);
    out->Clear();
    // A name without an entry gives an empty list. The ids are passed on unfiltered, in the test's
    // order and with duplicates, so the picker has to deal with both.
    for (const DbObjId& id : gThemeMatches[UiText(name.get())]) out->Append(id);
    return kZelOk;
  }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbePicker(row);
  return 0;
}

struct Landing {
  int32_t id = 0;
  ref<ZelCore> object;
};
// Holds a reference to the object handed over, which is why TearDown clears it before the base
// fixture goes down.
Landing gLanding;
class LandingScreen : public VxContext {
 public:
  explicit LandingScreen(const ContextRow* row) : VxContext(row) {}
  // Entering does nothing but note the context and its object, so a test can tell where the picker
  // went and with what.
  void Enter(ContextArgs* args, int32_t, BaseContext*) override { gLanding = {GetContextId(), args->object}; }
};
ZelStatus MakeLanding(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) LandingScreen(row);
  return 0;
}

struct PickerTest : rectest::RecBox {
  DbObjId series;

  // The order matters: the globals are cleared before AddChannel fills them, the series exists
  // before the episodes that refer to it, and the cache manager is made anew once the lineup
  // stands. The picker's two contexts, 70 and 108, then get the probe, and the three destinations
  // get landing screens.
  void SetUp() override {
    RecBox::SetUp();
    gShowings.clear();
    gThemeMatches.clear();
    gLanding = {};
    ref<DbSeries> s;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus e = DbSeries::New(Text("Alpha").get(), &s)) return e;
                s->SetEpisodic(1);
                return kZelOk;
              }),
              0);
    series = s->GetObjectRef();
    for (int32_t number : {10, 11}) AddChannel(number);
    // The fixture's own reference is dropped before the manager is destroyed and created again.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheChannelList | kDbCacheRecordingList | kDbCachePendingList, 0, 0, &manager);
    for (int32_t id : {70, 108}) contexts->FindContextStatus(id)->rowM.factory = MakeProbe;
    for (int32_t id : {12, 68, 33}) contexts->FindContextStatus(id)->rowM.factory = MakeLanding;
  }
  void TearDown() override {
    gLanding = {};
    Logged();
    RecBox::TearDown();
  }
  // Station "S<n>" on channel n: an episode of the series every hour for
  // five days, titled "Ep <hour>".
  void AddChannel(int32_t number) {
    const std::string call = "S" + std::to_string(number);
    DbObjId station = LineupStation(call.c_str(), number);
    for (int32_t d = 0; d < kDays; d++) {
      Vouch vouch;
      std::vector<Made> made;
      ASSERT_EQ(Commit([&]() -> ZelStatus {
                  // Starts from an empty list each time the body runs, so a repeated run could not
                  // leave ids of an earlier one behind. The global list is extended only after the
                  // commit.
                  made.clear();
                  ref<DbStation> st;
                  ref<DbStationDay> day;
                  ref<DbSeries> owner;
                  if (ZelStatus e = DbStation::Fetch(station, &st)) return e;
                  if (ZelStatus e = DbSeries::Fetch(series, &owner)) return e;
                  if (ZelStatus e = DbStationDay::New(kDay + d, st, &day)) return e;
                  day->ReserveShowings(24);
                  for (int32_t h = 0; h < 24; h++) {
                    // Every showing gets a program of its own, since the episode title belongs to
                    // the program.
                    ref<DbProgram> program;
                    if (ZelStatus e = DbProgram::New(Text("Alpha").get(), &program)) return e;
                    program->SetSeries(owner.get());
                    program->SetEpisodeTitle(Text(("Ep " + std::to_string(h)).c_str()).get());
                    ref<DbShowing> showing;
                    if (ZelStatus e = DbShowing::NewIn(day.get(), kDay + d, kHour, program, st, h * kHour, &showing))
                      return e;
                    // The day keeps its showings by start second, so the same offset is used here
                    // as in the showing itself.
                    if (ZelStatus e = day->AddShowing(showing->GetObjectRef(), h * kHour)) return e;
                    made.push_back({showing->GetObjectRef(), program->GetObjectRef(), number, At(kDay + d, h * kHour)});
                  }
                  return kZelOk;
                }),
                0);
      gShowings.insert(gShowings.end(), made.begin(), made.end());
    }
  }
  // marked: bit 0 of the theme's Bits.
  static DbObjId NewTheme(const char* name, int32_t type, bool marked = false) {
    ref<DbTheme> t;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbTheme::New(&t)) return s;
                t->SetName(Text(name).get());
                t->SetThemeType(type);
                if (marked) t->SetBitsFlag0();
                return kZelOk;
              }),
              0);
    DbObjId id = t->GetObjectRef();
    id.idSubobject = -1;
    return id;
  }
  // The showings of channel from hour on kDay, count of them.
  static std::vector<DbObjId> Run(int32_t channel, int32_t hour, int32_t count) {
    std::vector<DbObjId> out;
    for (const Made& m : gShowings)
      if (m.channel == channel && m.start >= At(kDay, hour * kHour) && static_cast<int32_t>(out.size()) < count)
        out.push_back(m.showing);
    return out;
  }
  // Enters the context with the record and returns its screen, or null if that is no probe. The
  // screen object is kept, so a pointer from an earlier call stays usable after a second one.
  ProbePicker* Open(EpisodePickerData* data, int32_t id = 70) {
    contexts->GotoContext(id, 0, data);
    return dynamic_cast<ProbePicker*>(contexts->FindContextStatus(id)->screenM.get());
  }
  // The reload flag asks the picker to build its list. Without it a record is taken as one already
  // shown.
  ref<EpisodePickerData> Record(int32_t mode, std::initializer_list<DbObjId> ids) {
    ref<EpisodePickerData> data = new (pool) EpisodePickerData();
    data->nModeM = mode;
    data->fReloadM = 1;
    for (const DbObjId& id : ids) data->idsM.Append(id);
    return data;
  }
  // Returns a pointer into the global list, good until that list changes, or null for an unknown
  // showing.
  static const Made* Find(const DbObjId& showing) {
    for (const Made& m : gShowings)
      if (m.showing == showing) return &m;
    return nullptr;
  }
  static std::string Row(ProbePicker* p, int32_t i) { return UiText(p->GetList()->GetString(i)); }
};

TEST_F(PickerTest, SeriesListsTheFirst200InStartOrderWithTiesInChannelOrder) {
  ProbePicker* p = Open(Record(EpisodePickerData::kModeSeries, {series}).get());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->GetShowingCount(), E::kMaxShowings);
  ASSERT_EQ(p->GetRowCount(), E::kMaxShowings);
  // The picker clears the flag once the list is built, which is what later lets it come back
  // without building again.
  EXPECT_EQ(p->GetData()->fReloadM, 0);
  int64_t previous = 0;
  int32_t previousChannel = 0;
  for (int32_t row = 0; row < p->GetRowCount(); row++) {
    EpisodeMenu* menu = p->GetRowMenu(row);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->nKindM, EpisodeMenu::kShowingRow);
    const Made* m = Find(menu->idM);
    ASSERT_TRUE(m);
    // A strict order: a showing listed twice would fail here as well as one out of place.
    ASSERT_TRUE(m->start > previous || (m->start == previous && m->channel > previousChannel)) << row;
    previous = m->start, previousChannel = m->channel;
  }
  // 10:00's showings still run at 10:30.
  EXPECT_EQ(Find(p->GetRowMenu(0)->idM)->start, At(kDay, 10 * kHour));
  EXPECT_EQ(Find(p->GetRowMenu(0)->idM)->channel, 10);
  EXPECT_EQ(Find(p->GetRowMenu(1)->idM)->channel, 11);
  // Mode 0 shows the episode title in quotes, then date, time, station.
  const std::string row0 = Row(p, 0);
  // Looking for the text at position 0 only makes this a test of how the row begins.
  EXPECT_EQ(row0.rfind("\"Ep 10\"\t<185>", 0), 0u) << row0;
  EXPECT_NE(row0.find("\t<260>"), std::string::npos);
  EXPECT_NE(row0.find("\t<370>"), std::string::npos);
  EXPECT_EQ(UiText(p->GetHeader()->GetText()), UiFormatRes(E::kEpisodes, {"Alpha"}));
  EXPECT_EQ(UiText(p->GetTitle()->GetText()), Res(E::kEpisodesTitle));
}

TEST_F(PickerTest, ShowingsThatEndWhileTheListIsBuiltAreLeftOut) {
  ref<EpisodePickerData> data = Record(EpisodePickerData::kModeSeries, {series});
  // An empty record serves to create the probe, so its clock can be set before the real list is
  // built.
  ProbePicker* p = Open(new (pool) EpisodePickerData());
  p->advance = kHour;
  Open(data.get());
  ASSERT_GT(p->GetRowCount(), 0);
  // The query runs at 10:30 and leaves the clock at 11:30. The 10:00 showings ended at 11:00, so
  // the list begins with those of 11:00.
  EXPECT_EQ(Find(p->GetRowMenu(0)->idM)->start, At(kDay, 11 * kHour));
  // The query returned its full 200, and the 10:00 showing of each of the two channels is then
  // dropped, which leaves 198. The gap is not filled up from later showings.
  EXPECT_EQ(p->GetShowingCount(), E::kMaxShowings - 2);
}

TEST_F(PickerTest, SearchesAreGroupedTenEachUnderHeaders) {
  // Fifteen matches are more than the ten a search may show, so the cut per search is tested too.
  gThemeMatches["Mornings"] = Run(10, 11, 15);
  gThemeMatches["Nothing"] = {};
  gThemeMatches["Evenings"] = Run(11, 11, 15);
  const DbObjId a = NewTheme("Mornings", 5), none = NewTheme("Nothing", 5), b = NewTheme("Evenings", 5);
  ProbePicker* p = Open(Record(EpisodePickerData::kModeThemes, {a, none, b}).get(), 108);
  ASSERT_TRUE(p);
  // Two groups of one header and ten showings: rows 0 to 10 and 11 to 21. The search without
  // matches takes no row at all.
  ASSERT_EQ(p->GetRowCount(), 22);
  EXPECT_EQ(p->GetShowingCount(), 20);
  const std::vector<int32_t> headers = {0, 11};
  for (int32_t row = 0; row < 22; row++) {
    const bool header = row == 0 || row == 11;
    EXPECT_EQ(p->GetRowMenu(row)->nKindM, header ? EpisodeMenu::kThemeRow : EpisodeMenu::kShowingRow) << row;
  }
  EXPECT_EQ(Row(p, 0), UiFormatRes(E::kThemeName, {"Mornings"}));
  EXPECT_EQ(Row(p, 11), UiFormatRes(E::kThemeName, {"Evenings"}));
  // The divider stands under the last showing of the first group; the last group has none below
  // it.
  EXPECT_TRUE(p->GetList()->HasSeparator(10));
  EXPECT_FALSE(p->GetList()->HasSeparator(21));
  EXPECT_EQ(UiText(p->GetHeader()->GetText()), UiFormatRes(E::kPerThemeShowings, {"20", "10"}));

  // The neighbour moves skip header rows; up stops below the first one.
  p->SetSelection(1);
  // From row 1 only the header lies above, so there is no neighbour: the move returns 0.
  EXPECT_EQ(p->MoveToNeighbor(0, nullptr), 0);
  p->SetSelection(10);
  // Row 11 is a header, so the move goes from 10 to 12, and the one back from 12 to 10.
  EXPECT_EQ(p->MoveToNeighbor(1, nullptr), 1);
  EXPECT_EQ(p->GetSelection(), 12);
  EXPECT_EQ(p->MoveToNeighbor(0, nullptr), 1);
  EXPECT_EQ(p->GetSelection(), 10);

  // CLEAR on a header row is refused; SELECT opens the search's actions.
  p->SetSelection(11);
  p->OnClear();
  EXPECT_EQ(p->bonks, 1);
  p->OnSelect();
  ASSERT_EQ(gLanding.id, E::kThemeActionsContext);
  auto* state = dynamic_cast<ThemeState*>(gLanding.object.get());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->nThemeOriginM, ThemeState::kOriginList);
  // The second header must lead to the third search in the record, as the empty one in between was
  // left out. Counting headers instead of searches would open the wrong one.
  EXPECT_EQ(state->pThemeM->GetObjectRef().idFile, b.idFile);
}

TEST_F(PickerTest, AThemeMarkedInItsBitsIsNotOpened) {
  gThemeMatches["Marked"] = Run(10, 11, 3);
  gThemeMatches["Plain"] = Run(11, 11, 3);
  ProbePicker* p =
      Open(Record(EpisodePickerData::kModeThemes, {NewTheme("Marked", 5, true), NewTheme("Plain", 5)}).get(), 108);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->GetRowMenu(0)->nKindM, EpisodeMenu::kThemeRow);
  // A value no landing writes here, so an unchanged -1 proves that SELECT went nowhere.
  gLanding.id = -1;
  p->SetSelection(0);
  p->OnSelect();
  EXPECT_EQ(p->bonks, 1);
  EXPECT_EQ(gLanding.id, -1);
  // Three showings follow the first header, in rows 1 to 3, which puts the second header on row 4.
  p->SetSelection(4);  // the unmarked one opens
  ASSERT_EQ(p->GetRowMenu(4)->nKindM, EpisodeMenu::kThemeRow);
  p->OnSelect();
  EXPECT_EQ(gLanding.id, E::kThemeActionsContext);
}

TEST_F(PickerTest, OneSearchWithManyMatchesShowsTheFirst200) {
  std::vector<DbObjId> all;
  // Of the 240 showings the 22 that start before 11:00 on the first day are left out, so 218
  // remain, more than the limit.
  for (const Made& m : gShowings)
    if (m.start >= At(kDay, 11 * kHour)) all.push_back(m.showing);
  ASSERT_GT(all.size(), 200u);
  gThemeMatches["Everything"] = all;
  ref<EpisodePickerData> data = Record(EpisodePickerData::kModeThemes, {NewTheme("Everything", 5)});
  // A name given in the record takes the place of the search's own name in the header.
  data->pHeaderNameM = Text("Ann");
  ProbePicker* p = Open(data.get());
  EXPECT_EQ(p->GetShowingCount(), 200);
  EXPECT_EQ(p->GetRowMenu(0)->nKindM, EpisodeMenu::kShowingRow);  // one search: no header row
  EXPECT_EQ(UiText(p->GetHeader()->GetText()),
            UiFormatRes(E::kThemeName, {"Ann"}) + "\n" + UiFormatRes(E::kFirstShowings, {"200", "200"}));
  // Titles in mode 1 are the program's, not the episode's.
  EXPECT_EQ(Row(p, 0).rfind("Alpha\t<185>", 0), 0u) << Row(p, 0);
}

TEST_F(PickerTest, ProgramSearchListsEachProgramsNextShowingOnce) {
  // Both showings of the same program: only the next one is listed.
  const Made& first = gShowings[11];
  ASSERT_EQ(first.channel, 10);
  // The same showing twice stands for two matches of one program. A search of type 1 lists a
  // program once, so one row is left.
  gThemeMatches["Programs"] = {first.showing, first.showing};
  ProbePicker* p = Open(Record(EpisodePickerData::kModeThemes, {NewTheme("Programs", 1)}).get());
  ASSERT_EQ(p->GetShowingCount(), 1);
  EXPECT_EQ(p->GetRowMenu(0)->idM, first.showing);
}

TEST_F(PickerTest, TheArrowsStepWithTheRows) {
  ProbePicker* p = Open(Record(EpisodePickerData::kModeThemes, {NewTheme("Nothing", 5)}).get());
  ASSERT_TRUE(p);
  // The arrows and the rows take their step separately. If the two differed, the arrows would
  // drift away from the selected row.
  EXPECT_EQ(arrowtest::ArrowPitch(p->GetBehavior()), p->GetList()->GetPitch());
  EXPECT_EQ(p->GetList()->GetPitch(), E::kRowPitch);
}

// The more-rows mark below a long list stands at its right end, not over
// the start of the rows.
TEST_F(PickerTest, TheMoreRowsMarkStandsAtTheListsRightEnd) {
  ProbePicker* p = Open(Record(EpisodePickerData::kModeSeries, {series}).get());
  ASSERT_TRUE(p);
  // The mark appears only when rows continue below the visible ones, so the test would mean
  // nothing with a short list.
  ASSERT_GT(p->GetRowCount(), E::kVisibleRows);
  OsdRegion* osd = p->GetMainRegion()->GetOsdRegion();
  ListControl* list = p->GetList();
  const Rect rows = list->GetRect();
  EXPECT_TRUE(arrowtest::MarkAt(osd, rows.left + E::kMoreMarksX, rows.bottom, rows.left - 30));
  // The same height at the left edge must be empty; checking the right end alone would miss a mark
  // drawn in both places.
  EXPECT_FALSE(arrowtest::MarkAt(osd, rows.left, rows.bottom, rows.left - 30));
}

// The picker's list wraps: DOWN on the last row shows the first, UP on
// the first the last.
TEST_F(PickerTest, TheListWrapsAtBothEnds) {
  ProbePicker* p = Open(Record(EpisodePickerData::kModeSeries, {series}).get());
  ASSERT_TRUE(p);
  const int32_t last = p->GetRowCount() - 1;
  // The list must be longer than the screen, or wrapping would not scroll and the top index would
  // prove nothing.
  ASSERT_GT(last, E::kVisibleRows);
  p->OnUpDown(0);
  EXPECT_EQ(p->GetSelection(), last);
  // The last row is shown at the bottom of a full page, so the top row is the last one minus the
  // other visible rows.
  EXPECT_EQ(p->GetBehavior()->GetTopIndex(), last + 1 - E::kVisibleRows);
  p->OnUpDown(1);
  EXPECT_EQ(p->GetSelection(), 0);
  EXPECT_EQ(p->GetBehavior()->GetTopIndex(), 0);
  EXPECT_EQ(p->bonks, 0);
}

TEST_F(PickerTest, EmptyListSaysSoAndSelectGoesBack) {
  ProbePicker* p = Open(Record(EpisodePickerData::kModeThemes, {NewTheme("Nothing", 5)}).get());
  // The row count is of real entries and is 0, although the list control still shows one line of
  // text.
  EXPECT_EQ(p->GetRowCount(), 0);
  EXPECT_EQ(Row(p, 0), Res(E::kEmptyList));
  EXPECT_EQ(UiText(p->GetHeader()->GetText()), Res(E::kNoShowings));
  p->OnClear();
  EXPECT_EQ(p->bonks, 1);
  // With nothing to open, SELECT takes the way back to the screen the picker was entered from.
  p->OnSelect();
  EXPECT_EQ(contexts->GetCurrentContextId(), RecBox::kProbeContext);
}

TEST_F(PickerTest, SelectOpensProgramActionsAndLeftReturnsAlongTheRecords) {
  ref<EpisodePickerData> data = Record(EpisodePickerData::kModeSeries, {series});
  ProbePicker* p = Open(data.get());
  p->SetSelection(3);
  p->OnSelect();
  EXPECT_EQ(gLanding.id, E::kActionsContext);
  // The picker hands on its own record, not a copy, with the chosen row saved in it. That is how
  // the way back finds row 3 again.
  EXPECT_EQ(gLanding.object.get(), data.get());
  EXPECT_EQ(data->iSavedRowM, 3);
  // Back from the actions with the same record: the list stays as it was.
  contexts->GotoContext(70, 0, data.get());
  // The record's reload flag was cleared by the first visit, so the list is not built again and
  // the selection holds.
  EXPECT_EQ(p->GetSelection(), 3);
  EXPECT_EQ(p->GetShowingCount(), 200);
  // LEFT goes to the parent's way back: the screen the picker came from.
  ASSERT_TRUE(data->pParentM);
  // The test never set a parent: the picker attached one on entry, holding the context it came
  // from.
  EXPECT_EQ(data->pParentM->idBackContextM, RecBox::kProbeContext);
  p->OnLeftRight(0);
  EXPECT_EQ(contexts->GetCurrentContextId(), RecBox::kProbeContext);
}

TEST_F(PickerTest, ClearCancelsOnlyAScheduledRecording) {
  // The second row's showing (10:00 on channel 11) is to be recorded.
  const Made* second = nullptr;
  for (const Made& m : gShowings)
    if (m.channel == 11 && m.start == At(kDay, 10 * kHour)) second = &m;
  ASSERT_TRUE(second);
  ref<DbShowing> showing;
  ASSERT_EQ(Job([&] { return DbShowing::Fetch(second->showing, &showing); }), 0);
  NewRecording(6, second->program, showing->GetStation(), kDay, 10 * kHour, kHour, 0);
  // The caches are made anew after the recording is added, so that the picker finds it scheduled
  // when it builds its icons.
  manager = nullptr;
  DbCacheManager::Destroy();
  DbCacheManager::Create(pool, kDbCacheChannelList | kDbCacheRecordingList | kDbCachePendingList, 0, 0, &manager);
  ProbePicker* p = Open(Record(EpisodePickerData::kModeSeries, {series}).get());
  // At the 10:00 tie channel 10 takes row 0 and channel 11 row 1, so the scheduled showing is on
  // the second row.
  ASSERT_EQ(p->GetRowMenu(1)->idM, second->showing);
  // One icon item per row, empty where nothing is scheduled.
  EXPECT_EQ(p->GetIconList()->GetItemCount(), p->GetRowCount());
  // A row without a recording still has an icon item, with resource 0. That keeps the icon list in
  // step with the rows, index for index.
  auto* first = dynamic_cast<ImageListItem*>(p->GetIconList()->GetItem(0).get());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetResourceId(), 0u);
  p->OnClear();  // row 0: nothing scheduled
  EXPECT_EQ(p->bonks, 1);
  EXPECT_EQ(p->cancels, 0);
  p->SetSelection(1);
  p->OnClear();
  // The refusal count still stands at 1 from row 0, so this CLEAR was accepted and led to exactly
  // one cancel.
  EXPECT_EQ(p->bonks, 1);
  EXPECT_EQ(p->cancels, 1);
}

}  // namespace
