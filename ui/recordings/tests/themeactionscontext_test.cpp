// The standing search's actions screen over a real database and scheduler:
// the description rules, the search stored and renamed on every visit, the
// rows and their texts, auto-record set up, changed and cancelled, delete
// with its confirmation, a pass that cannot be cancelled, LEFT as the done
// row, the edit paths and the highlight kept inside shrinking rows.
#include "ui/recordings/themeactionscontext.h"

#include <string>
#include <vector>

#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/schedulerconflictinfo.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/recordings/conflictmanager.h"
#include "ui/recordings/episodepickerdata.h"
#include "ui/recordings/recordingoptions.h"
#include "ui/recordings/tests/themefixture.h"

namespace {

using A = ThemeActionsContext;
using themetest::ThemeBox;

// The values of one proposed pass, copied out when the conflict check is asked, so a test can look
// at them after the request is gone.
struct Proposal {
  int32_t mode, kind, priority, keep, max;
  DbObjId theme;
};

// The real screen with its dialogs and conflict check replaced by scripted answers. Tests set
// answer and cancelOptions before pressing a row, then read the counters and proposals.
class ProbeActions : public ThemeActionsContext {
 public:
  explicit ProbeActions(const ContextRow* row) : ThemeActionsContext(row) {}
  // By default the conflict check has nothing to confirm, so a proposed pass goes on to
  // CreatePass.
  int32_t answer = ConflictManager::kNothingToConfirm;
  int32_t cancelOptions = 0, optionRuns = 0, bonks = 0;
  std::vector<Proposal> proposals;
  std::vector<int32_t> sounds;

 protected:
  void Pause() override {}
  void RunOptions(RecordingOptionsInfo* info) override {
    optionRuns++;
    // Passes the scripted choice back through the info object, where the screen looks for a
    // cancel.
    info->fCancelledM = cancelOptions;
  }
  int32_t RunConflicts(TvProgramSourceInfo* request, int32_t mode) override {
    // The cast is unchecked: it holds because this screen proposes theme passes only. The source
    // type is recorded too, so a test can confirm it.
    auto* pass = static_cast<TvThemePass*>(request->pSourceM.get());
    proposals.push_back({mode, pass->GetSourceType(), pass->GetPriority(), pass->GetKeepTime(),
                         pass->GetMaxRecordings(), pass->GetTheme()});
    return answer;
  }
  // What the scheduler writes of an accepted pass.
  ZelStatus CreatePass(TvProgramSourceInfo* request) override { return TvProgramSource::Save(request->pSourceM.get()); }
  void PlayBonk() override { bonks++; }
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeActions(row);
  return 0;
}

// Puts the probe in place of the actions screen and plain arrival screens in place of the list and
// genre screens, so a test can see where the screen went and what object it handed over.
struct ActionsTest : ThemeBox {
  void SetUp() override {
    ThemeBox::SetUp();
    Use(A::kListContext, themetest::MakeArrivalScreen);
    Use(A::kGenreContext, themetest::MakeArrivalScreen);
    Use(A::kContextId, MakeProbe);
  }
  // Arrives on the actions screen from screen from with state.
  ProbeActions* Visit(ThemeState* state, int32_t from = A::kListContext) {
    // Going to from first matters twice: the screen picks its way back by where it was entered
    // from, and a repeated Visit becomes a true new arrival instead of a stay on the same screen.
    contexts->GotoContext(from, 0, nullptr);
    contexts->GotoContext(A::kContextId, 0, state);
    EXPECT_EQ(contexts->GetCurrentContextId(), A::kContextId);
    // Holds only because SetUp installed MakeProbe as this context's factory.
    return static_cast<ProbeActions*>(contexts->GetCurrentContext());
  }
  std::vector<std::string> Rows(ProbeActions* s) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < s->GetList()->GetItemCount(); i++) out.push_back(UiText(s->GetList()->GetString(i)));
    return out;
  }
  // Finds the row by its action, since row numbers shift with the pass and with the done row.
  void Highlight(ProbeActions* s, int32_t action) {
    for (int32_t i = 0; i < s->GetList()->GetItemCount(); i++)
      if (static_cast<ThemeMenu*>(s->GetList()->GetItemData(i).get())->nChoiceM == action) {
        s->GetBehavior()->EnsureVisible(i);
        s->GetBehavior()->CheckHighlightedRow();
        return;
      }
    // Records the failure but does not stop the test; the highlight stays where it was.
    ADD_FAILURE() << "no row of action " << action;
  }
  static std::string Name(DbTheme* t) {
    ref<ZelString> n;
    t->GetName(&n);
    return UiText(n.get());
  }
  std::string R(RmId id) { return Res(id); }
};

TEST_F(ActionsTest, DescriptionJoinsThePathAndThePeople) {
  // Genre names are joined by slashes, then people and keywords by slashes, with " & " between the
  // two groups only when both have text. A genre of 0 adds nothing. A separator is written only
  // after earlier text, so {20, 99} gives "Sports/" while {99, 20} gives "Sports".
  struct Case {
    Criteria c;
    const char* text;
  } cases[] = {
      {{1, nullptr, {10, 11}, {}, {}, {"car"}}, "Movies/Action & car"},
      {{1, nullptr, {10, 0}, {}, {}, {}}, "Movies"},
      {{1, nullptr, {}, {}, {}, {"car"}}, "car"},
      {{4, nullptr, {30}, {"Ann", "Bo"}, {"Dee"}, {"kay"}}, "News & Ann/Bo/Dee/kay"},
      // An unknown genre adds only its separator.
      {{5, nullptr, {20, 99}, {}, {}, {}}, "Sports/"},
      {{5, nullptr, {99, 20}, {}, {}, {}}, "Sports"},
      {{1, nullptr, {}, {}, {}, {}}, ""},
  };
  for (const Case& k : cases)
    EXPECT_EQ(UiText(GetThemeDescription(pool, DetachedTheme(k.c).get()).get()), k.text) << k.text;
}

TEST_F(ActionsTest, NewSearchIsStoredOnArrivalWithItsRowsAndMessage) {
  ref<DbTheme> made = DetachedTheme({1, nullptr, {20}, {}, {}, {"golf"}});
  ref<ThemeState> state = State(made.get(), ThemeState::kOriginNew);
  ProbeActions* s = Visit(state.get(), A::kCreateContext);
  // Read from the state after the visit, because arriving is what stores the detached search. The
  // name below is then fetched from the database again, which shows that it was written and not
  // just set in memory.
  DbTheme* stored = state->pThemeM.get();
  ASSERT_FALSE(stored->FIsNew());
  EXPECT_EQ(Name(Fetch(stored->GetObjectRef()).get()), "Sports & golf");
  EXPECT_EQ(UiText(s->GetMessage()), R(A::kRmNewMessage));
  // Entered from the create screen, the way back is the list and not the screen it came from.
  EXPECT_EQ(s->GetReturnId(), A::kListContext);
  // Without a pass there is a single auto-record row, and a new search ends with its own done row
  // instead of the usual one.
  EXPECT_EQ(Rows(s), (std::vector<std::string>{R(A::kRmRowUpcoming), R(A::kRmRowAutoRecord), R(0x201a6),
                                              R(A::kRmRowDelete), R(A::kRmRowDoneNew)}));
  EXPECT_EQ(UiText(s->GetStatusText()->GetText()), R(A::kRmAutoRecordOff));
  EXPECT_EQ(UiText(s->GetCriteriaText()->GetText()),
            UiFormatRes(A::kRmCriteriaFormat, {R(0x201ac)}) + "\nSports & golf");
}

TEST_F(ActionsTest, EveryVisitRenamesFromTheCriteriaButAnAdvancedNameStays) {
  // Kind 1 loses its old name to the description of its criteria. Kind 4 keeps a name it has, and
  // gets the description only when the name is empty, so the third search becomes "Ann".
  DbObjId keyword = NewTheme({1, "Old name", {20}, {}, {}, {"golf"}});
  DbObjId advanced = NewTheme({4, "My own", {20}, {}, {}, {"golf"}});
  DbObjId unnamed = NewTheme({4, "", {}, {"Ann"}, {}, {}});
  ProbeActions* s = Visit(State(Fetch(keyword).get(), ThemeState::kOriginList).get());
  EXPECT_EQ(Name(Fetch(keyword).get()), "Sports & golf");
  EXPECT_EQ(UiText(s->GetMessage()), R(0x201a0));
  EXPECT_EQ(Rows(s).back(), R(A::kRmRowDone));
  Visit(State(Fetch(advanced).get(), ThemeState::kOriginList).get());
  EXPECT_EQ(Name(Fetch(advanced).get()), "My own");
  Visit(State(Fetch(unnamed).get(), ThemeState::kOriginList).get());
  EXPECT_EQ(Name(Fetch(unnamed).get()), "Ann");
}

TEST_F(ActionsTest, ArrivingBackFromAnotherScreenKeepsTheSearchAndWayBack) {
  DbObjId id = NewTheme({2, nullptr, {}, {"Ann"}, {}, {}});
  ref<ThemeState> state = State(Fetch(id).get(), ThemeState::kOriginList);
  ProbeActions* s = Visit(state.get(), A::kPrioritizerContext);
  EXPECT_EQ(s->GetReturnId(), A::kPrioritizerContext);
  // Back from the upcoming programs, with an argument that is not taken.
  ref<ThemeState> other = State(DetachedTheme({1, nullptr, {}, {}, {}, {}}).get(), 0);
  // A return from the upcoming programs is not a fresh entry: the screen keeps the state and the
  // way back it had, and ignores the other state passed along.
  contexts->GotoContext(A::kUpcomingContext, 0, nullptr);
  contexts->GotoContext(A::kContextId, 0, other.get());
  EXPECT_EQ(s->GetState(), state.get());
  EXPECT_EQ(s->GetReturnId(), A::kPrioritizerContext);
}

TEST_F(ActionsTest, AutoRecordMakesAStandingSearchPassAndShowsIt) {
  DbObjId id = NewTheme({1, nullptr, {}, {}, {}, {"golf"}});
  ProbeActions* s = Visit(State(Fetch(id).get(), ThemeState::kOriginList).get());
  Highlight(s, A::kActionAutoRecord);
  // The key is queued before OnSelect because the dialog that tells of the new pass runs inside
  // that call and reads it there.
  Keys({kKeySelect});
  s->OnSelect();
  // Selecting the row takes the default options without asking; only the arrow column opens the
  // options.
  EXPECT_EQ(s->optionRuns, 0);
  ASSERT_EQ(s->proposals.size(), 1u);
  const Proposal& p = s->proposals[0];
  EXPECT_EQ(p.mode, A::kConflictModeNew);
  EXPECT_EQ(p.kind, kSourceThemePass);
  EXPECT_EQ(p.priority, 5000);
  EXPECT_EQ(p.keep, 172800);
  EXPECT_EQ(p.theme.idFile, id.idFile);
  // Fetched anew, so the count shows the link stored in the database and not the screen's copy.
  ASSERT_EQ(Fetch(id)->GetEpisodiaCount(), 1);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_TRUE(dialogs->shown[0].Has(R(A::kRmPassMadeTitle))) << dialogs->shown[0].dump;
  EXPECT_EQ(UiText(s->GetStatusText()->GetText()), R(A::kRmAutoRecordOn));
  // With a pass, the one auto-record row gives way to two, change options and cancel, so five rows
  // become six. The visible row count has to grow with them.
  EXPECT_EQ(Rows(s), (std::vector<std::string>{R(A::kRmRowUpcoming), R(A::kRmRowChangeOptions),
                                              R(A::kRmRowCancelAutoRecord), R(0x201a6), R(A::kRmRowDelete),
                                              R(A::kRmRowDone)}));
  EXPECT_EQ(s->GetBehavior()->GetVisibleRows(), 6);
}

TEST_F(ActionsTest, TheArrowColumnAsksForOptionsAndARefusalMakesNothing) {
  DbObjId id = NewTheme({1, nullptr, {}, {}, {}, {"golf"}});
  ProbeActions* s = Visit(State(Fetch(id).get(), 0).get());
  // Rows without an arrow keep the focus in the list.
  Highlight(s, A::kActionUpcoming);
  EXPECT_EQ(s->GetBehavior()->EnterArrowColumn(), 0);
  Highlight(s, A::kActionAutoRecord);
  // The first RIGHT only moves the focus into the arrow column, where GetCurrentRow reads 1
  // instead of 0. It takes a second RIGHT to open the options.
  s->OnLeftRight(1);
  EXPECT_EQ(s->GetBehavior()->GetCurrentRow(), 1);
  EXPECT_TRUE(s->proposals.empty());
  s->answer = ConflictManager::kDecline;
  s->OnLeftRight(1);
  EXPECT_EQ(s->optionRuns, 1);
  // The order is options, then conflict check, then creation. A decline stops after the second
  // step: the proposal was noted but no pass is linked to the search.
  ASSERT_EQ(s->proposals.size(), 1u);
  EXPECT_EQ(Fetch(id)->GetEpisodiaCount(), 0);
  // Cancelled options propose nothing.
  s->cancelOptions = 1;
  s->OnLeftRight(1);
  EXPECT_EQ(s->proposals.size(), 1u);
  // LEFT inside the arrow column goes back to the list instead of leaving the screen.
  s->OnLeftRight(0);
  EXPECT_EQ(s->GetBehavior()->GetCurrentRow(), 0);
}

TEST_F(ActionsTest, ChangingOptionsProposesTheExistingPass) {
  DbObjId id = NewTheme({1, nullptr, {}, {}, {}, {"golf"}});
  DbObjId pass = NewPass(id);
  ProbeActions* s = Visit(State(Fetch(id).get(), ThemeState::kOriginList).get());
  Highlight(s, A::kActionChangeOptions);
  s->OnSelect();
  EXPECT_EQ(s->optionRuns, 1);
  ASSERT_EQ(s->proposals.size(), 1u);
  EXPECT_EQ(s->proposals[0].mode, A::kConflictModeChange);
  // The search still points to the same pass, so the change did not put a second one in its place.
  EXPECT_EQ(Fetch(id)->GetEpisodia(0).idFile, pass.idFile);
}

TEST_F(ActionsTest, CancelAutoRecordRemovesThePassAndTheHighlightStaysInside) {
  DbObjId id = NewTheme({1, nullptr, {}, {}, {}, {"golf"}});
  NewPass(id);
  ref<ThemeState> state = State(Fetch(id).get(), 0);
  ProbeActions* s = Visit(state.get());
  // Origin 0 brings no done row, so with a pass there are five rows and the last one, delete, has
  // index 4.
  ASSERT_EQ(Rows(s).size(), 5u);
  Highlight(s, A::kActionCancelAutoRecord);
  s->OnSelect();
  EXPECT_EQ(Fetch(id)->GetEpisodiaCount(), 0);
  // The stored program sources are counted as well, since an unlinked pass could still be left in
  // the database.
  ZelArray ids(pool, kOwnerZel);
  ASSERT_EQ(GetProgramSourceIds(pool, &ids), 0);
  EXPECT_EQ(ids.Count(), 0);
  EXPECT_EQ(Rows(s).size(), 4u);
  EXPECT_EQ(UiText(s->GetStatusText()->GetText()), R(A::kRmAutoRecordOff));
  // A pass that goes while the last row is highlighted.
  NewPass(id);
  s = Visit(State(Fetch(id).get(), 0).get());
  Highlight(s, A::kActionDelete);
  EXPECT_EQ(s->GetBehavior()->GetSelection(), 4);
  // Cancelled behind the screen's back, so the next visit builds four rows while the highlight
  // still stands at 4; it must come down to 3, the new last row.
  ASSERT_EQ(CancelThemePass(s, Fetch(id).get()), 0);
  s = Visit(State(Fetch(id).get(), 0).get());
  EXPECT_EQ(s->GetBehavior()->GetSelection(), 3);
}

TEST_F(ActionsTest, DeleteAsksThenCancelsThePassAndMarksTheSearch) {
  DbObjId id = NewTheme({1, nullptr, {20}, {}, {}, {"golf"}});
  NewPass(id);
  ProbeActions* s = Visit(State(Fetch(id).get(), ThemeState::kOriginList).get());
  // No answer: the default keeps it.
  s->OnClear();
  EXPECT_FALSE(Marked(id));
  EXPECT_EQ(contexts->GetCurrentContextId(), A::kContextId);
  Keys({kKeySelect});
  s->OnClear();
  ASSERT_GE(dialogs->shown.size(), 1u);
  // Entry 0 is the dialog of the first, unanswered OnClear; it names the search and adds the note
  // because a pass existed at that time.
  EXPECT_TRUE(dialogs->shown[0].Has("Sports & golf")) << dialogs->shown[0].dump;
  EXPECT_TRUE(dialogs->shown[0].Has(R(A::kRmAutoRecordNote)));
  // The search is marked, not removed at once, which is why it can still be fetched on the next
  // line.
  EXPECT_TRUE(Marked(id));
  EXPECT_EQ(Fetch(id)->GetEpisodiaCount(), 0);
  EXPECT_EQ(contexts->GetCurrentContextId(), A::kListContext);
}

TEST_F(ActionsTest, APassThatCannotBeCancelledKeepsTheSearchAndSaysNotDeleted) {
  DbObjId id = NewTheme({1, nullptr, {}, {}, {}, {"golf"}});
  NewPass(id);
  ProbeActions* s = Visit(State(Fetch(id).get(), ThemeState::kOriginList).get());
  // Without a scheduler the pass cannot be cancelled.
  PVRGlobals::SetScheduler(nullptr);
  // Confirms the question, so what refuses the deletion is the failed cancel. The pass is
  // cancelled before the search is marked; a failure therefore leaves both the mark and the link
  // to the pass as they were.
  Keys({kKeySelect});
  EXPECT_FALSE(DeleteTheme(s, Fetch(id).get()));
  EXPECT_FALSE(Marked(id));
  EXPECT_EQ(Fetch(id)->GetEpisodiaCount(), 1);
  // The same refusal once more through the row: the screen must stay open instead of going back to
  // the list.
  Keys({kKeySelect});
  Highlight(s, A::kActionDelete);
  s->OnSelect();
  EXPECT_EQ(contexts->GetCurrentContextId(), A::kContextId);
  EXPECT_FALSE(Marked(id));
}

TEST_F(ActionsTest, LeftActsAsTheDoneRowOnlyWhenThereIsOne) {
  DbObjId id = NewTheme({1, nullptr, {}, {}, {}, {"golf"}});
  // Origin 0 has no done row, so LEFT does nothing here. With kOriginList the row exists, and LEFT
  // leaves by the way back even though another row is highlighted.
  ProbeActions* s = Visit(State(Fetch(id).get(), 0).get());
  s->OnLeftRight(0);
  EXPECT_EQ(contexts->GetCurrentContextId(), A::kContextId);
  s = Visit(State(Fetch(id).get(), ThemeState::kOriginList).get(), A::kAllUpcomingContext);
  Highlight(s, A::kActionUpcoming);
  s->OnLeftRight(0);
  EXPECT_EQ(contexts->GetCurrentContextId(), A::kAllUpcomingContext);
}

TEST_F(ActionsTest, EditGoesToTheKindsScreenWithTheState) {
  // Each kind has its own edit screen. Kinds 1, 2, 3 and 6 start at index 0, kinds 4 and 5 at -1,
  // and only kind 5 asks for the genre from the top.
  struct Case {
    int32_t kind, to, index, fromTop;
  } cases[] = {{1, 62, 0, 0}, {2, 61, 0, 0}, {3, 69, 0, 0}, {6, 110, 0, 0}, {4, 65, -1, 0}, {5, 67, -1, 1}};
  for (const Case& k : cases) {
    // All criteria are filled in for every kind, so the target depends on the kind alone and not
    // on which lists are empty.
    DbObjId id = NewTheme({k.kind, "n", {20}, {"Ann"}, {"Dee"}, {"kay"}});
    ref<ThemeState> state = State(Fetch(id).get(), ThemeState::kOriginList);
    ProbeActions* s = Visit(state.get());
    Highlight(s, A::kActionEdit);
    s->OnSelect();
    EXPECT_EQ(contexts->GetCurrentContextId(), k.to) << k.kind;
    EXPECT_EQ(Arrived(k.to)->object.get(), state.get()) << k.kind;
    // The edit flag is added to the origin, not put in its place, so the state still tells that
    // the search came from the list.
    EXPECT_EQ(state->nThemeOriginM, ThemeState::kOriginList | ThemeState::kOriginEdit);
    EXPECT_EQ(state->iEditIndexM, k.index) << k.kind;
    EXPECT_EQ(state->fGenreFromTopM, k.fromTop) << k.kind;
  }
}

TEST_F(ActionsTest, UpcomingProgramsNameThisSearch) {
  DbObjId id = NewTheme({2, nullptr, {}, {"Ann"}, {}, {}});
  ProbeActions* s = Visit(State(Fetch(id).get(), ThemeState::kOriginList).get());
  Highlight(s, A::kActionUpcoming);
  s->OnSelect();
  ASSERT_EQ(contexts->GetCurrentContextId(), A::kUpcomingContext);
  // A dynamic cast, since the arrival screen keeps whatever object it was handed; the ASSERT below
  // stops the test if it is of another type.
  auto* data = dynamic_cast<EpisodePickerData*>(Arrived(A::kUpcomingContext)->object.get());
  ASSERT_TRUE(data);
  ASSERT_EQ(data->idsM.Count(), 1);
  EXPECT_EQ(data->idsM.GetAt(0).idFile, id.idFile);
  EXPECT_EQ(data->idsM.GetAt(0).idSubobject, -1);
  EXPECT_EQ(data->nModeM, EpisodePickerData::kModeThemes);
  EXPECT_EQ(data->fReloadM, 1);
  EXPECT_EQ(UiText(data->pHeaderNameM.get()), "Ann");
  EXPECT_EQ(data->fOfferEpisodesM, 1);
}

}  // namespace
