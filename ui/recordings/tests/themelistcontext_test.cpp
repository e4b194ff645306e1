// The list of standing searches over a real database: the message and the
// single row without any search, the all-searches row and its separator
// from two searches on, unnamed searches left out, the auto-record icon,
// where each row leads, and CLEAR on a search and on the other rows.
#include "ui/recordings/themelistcontext.h"

#include <string>
#include <vector>

#include "ui/framework/listitem.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/recordings/episodepickerdata.h"
#include "ui/recordings/tests/themefixture.h"
#include "ui/recordings/themeactionscontext.h"

namespace {

using L = ThemeListContext;
using themetest::ThemeBox;

// The real list with GoBack replaced by a counter, so that left is noted but the screen stays
// current. Refused keys are counted in bonks.
class ProbeList : public ThemeListContext {
 public:
  explicit ProbeList(const ContextRow* row) : ThemeListContext(row) {}
  int32_t bonks = 0, backs = 0;

 protected:
  void GoBack() override { backs++; }
  void PlayBonk() override { bonks++; }
  void PlaySound(int32_t) override {}
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeList(row);
  return 0;
}

struct ListTest : ThemeBox {
  void SetUp() override {
    ThemeBox::SetUp();
    // Both targets become arrival probes, so tests can read what they were handed. The
    // all-upcoming screen is read through Arrived as well and relies on the base box's probes.
    for (int32_t id : {L::kActionsContext, L::kKindContext}) Use(id, themetest::MakeArrivalScreen);
    Use(L::kContextId, MakeProbe);
  }
  // Passing through the probe context first makes the second jump a fresh entry, whichever screen
  // was current. Store the searches a test needs before calling this.
  ProbeList* Visit() {
    contexts->GotoContext(kProbeContext, 0, nullptr);
    contexts->GotoContext(L::kContextId, 0, nullptr);
    EXPECT_EQ(contexts->GetCurrentContextId(), L::kContextId);
    return static_cast<ProbeList*>(contexts->GetCurrentContext());
  }
  std::vector<std::string> Rows(ProbeList* s) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < s->GetNameList()->GetItemCount(); i++)
      out.push_back(UiText(s->GetNameList()->GetString(i)));
    return out;
  }
  void Highlight(ProbeList* s, int32_t row) { s->GetBehavior()->EnsureVisible(row); }
};

TEST_F(ListTest, WithoutSearchesOnlyTheNewRowUnderTheMessage) {
  ProbeList* s = Visit();
  EXPECT_EQ(Rows(s), std::vector<std::string>{Res(L::kRmNewRow)});
  EXPECT_EQ(UiText(s->GetMessageText()->GetText()), Res(L::kRmNoneMessage));
  // The list shrinks to one visible row to make room for the message; with any named search it is
  // kRowsShown again and the message text is null.
  EXPECT_EQ(s->GetBehavior()->GetVisibleRows(), 1);
  EXPECT_EQ(s->GetBehavior()->GetItemCount(), 1);
}

TEST_F(ListTest, OneSearchHasNoAllRowAndNoSeparator) {
  NewTheme({2, "Ann", {}, {"Ann"}, {}, {}});
  ProbeList* s = Visit();
  // One search gives two rows, the new row at 0 and Ann at 1. The all row would only repeat Ann's.
  EXPECT_EQ(Rows(s), (std::vector<std::string>{Res(L::kRmNewRow), "Ann"}));
  EXPECT_FALSE(s->GetNameList()->HasSeparator(0));
  EXPECT_EQ(s->GetMessageText()->GetText(), nullptr);
  EXPECT_EQ(s->GetBehavior()->GetVisibleRows(), L::kRowsShown);
}

TEST_F(ListTest, TwoSearchesAddTheAllRowAndNamelessOnesAreLeftOut) {
  DbObjId a = NewTheme({2, "Ann", {}, {"Ann"}, {}, {}});
  // Fill sets no name when it is null, so this search is stored with a keyword but nameless. It
  // counts neither as a row nor towards the two needed for the all row.
  NewTheme({1, nullptr, {}, {}, {}, {"nameless"}});
  DbObjId b = NewTheme({1, "golf", {}, {}, {}, {"golf"}});
  // Only golf gets a pass, and before the visit, so just its row may carry the icon.
  NewPass(b);
  ProbeList* s = Visit();
  std::vector<std::string> rows = Rows(s);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], Res(L::kRmAllRow));
  EXPECT_EQ(rows[1], Res(L::kRmNewRow));
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 2, rows.end()).size(), 2u);
  // The separator sits on the new row, the last of the fixed rows, and parts them from the
  // searches.
  EXPECT_TRUE(s->GetNameList()->HasSeparator(1));
  EXPECT_FALSE(s->GetNameList()->HasSeparator(0));
  EXPECT_EQ(s->GetBehavior()->GetItemCount(), 4);
  // The order of the two searches is not fixed by this test, so each row is told apart by its
  // idFile and not by its position.
  for (int32_t i = 2; i < 4; i++) {
    ThemeData* row = s->GetRowData(i);
    ASSERT_TRUE(row);
    const bool recording = row->idThemeM.idFile == b.idFile;
    EXPECT_TRUE(recording || row->idThemeM.idFile == a.idFile);
    auto* icon = dynamic_cast<ImageListItem*>(s->GetIconList()->GetItem(i).get());
    // A row without an icon counts as 0, so Ann's row fails if it shows any image.
    EXPECT_EQ(icon ? icon->GetResourceId() : 0u, recording ? L::kAutoRecordIcon : 0u);
    EXPECT_EQ(rows[static_cast<size_t>(i)], recording ? "golf" : "Ann");
  }
}

TEST_F(ListTest, EachRowKindLeadsWhereItSays) {
  DbObjId a = NewTheme({2, "Ann", {}, {"Ann"}, {}, {}});
  DbObjId b = NewTheme({1, "golf", {}, {}, {}, {"golf"}});
  ProbeList* s = Visit();
  Highlight(s, 1);
  s->OnSelect();
  ASSERT_EQ(contexts->GetCurrentContextId(), L::kKindContext);
  // The new row hands over no state; the kind screen starts a search from nothing.
  EXPECT_EQ(Arrived(L::kKindContext)->object.get(), nullptr);

  s = Visit();
  Highlight(s, 0);
  s->OnSelect();
  ASSERT_EQ(contexts->GetCurrentContextId(), L::kAllUpcomingContext);
  auto* picker = dynamic_cast<EpisodePickerData*>(Arrived(L::kAllUpcomingContext)->object.get());
  ASSERT_TRUE(picker);
  ASSERT_EQ(picker->idsM.Count(), 2);
  std::vector<uint32_t> ids = {picker->idsM.GetAt(0).idFile, picker->idsM.GetAt(1).idFile};
  // Either order is accepted, as the picker needs both ids and not a given sequence.
  EXPECT_TRUE((ids == std::vector<uint32_t>{a.idFile, b.idFile}) || (ids == std::vector<uint32_t>{b.idFile, a.idFile}));
  EXPECT_EQ(picker->nModeM, EpisodePickerData::kModeThemes);
  EXPECT_EQ(picker->fReloadM, 1);
  EXPECT_EQ(picker->pHeaderNameM.get(), nullptr);

  s = Visit();
  Highlight(s, 2);
  // The id is copied before OnSelect, while the list is still the current screen, to compare it
  // with the search that arrives.
  const DbObjId chosen = s->GetRowData(2)->idThemeM;
  s->OnSelect();
  ASSERT_EQ(contexts->GetCurrentContextId(), L::kActionsContext);
  auto* state = dynamic_cast<ThemeState*>(Arrived(L::kActionsContext)->object.get());
  ASSERT_TRUE(state && state->pThemeM);
  EXPECT_EQ(state->pThemeM->GetObjectRef().idFile, chosen.idFile);
  EXPECT_EQ(state->nThemeOriginM, ThemeState::kOriginList);
  EXPECT_EQ(state->iEditIndexM, -1);
  // Level 0 is the category chooser's top level, so a state with no level yet carries -1.
  EXPECT_EQ(state->iGenreLevelM, -1);
  EXPECT_EQ(state->nSpareM, -1);

  s = Visit();
  s->OnLeftRight(0);
  EXPECT_EQ(s->backs, 1);
}

TEST_F(ListTest, ClearDeletesASearchAndRefusesOtherRows) {
  NewTheme({2, "Ann", {}, {"Ann"}, {}, {}});
  DbObjId b = NewTheme({1, "golf", {}, {}, {}, {"golf"}});
  ProbeList* s = Visit();
  Highlight(s, 1);
  s->OnClear();
  // Row 1 is the new row, which has no search behind it, so CLEAR only bonks.
  EXPECT_EQ(s->bonks, 1);
  int32_t row = s->GetRowData(2)->idThemeM.idFile == b.idFile ? 2 : 3;
  Highlight(s, row);
  // The select key is given before OnClear because the checks right after that call already expect
  // the search to be deleted.
  Keys({kKeySelect});
  s->OnClear();
  // Deleting sets a mark and keeps the object: Marked fetches it again and would be false if it
  // could no longer be found.
  EXPECT_TRUE(Marked(b));
  EXPECT_EQ(contexts->GetCurrentContextId(), L::kContextId);
  for (int32_t i = 0; i < s->GetNameList()->GetItemCount(); i++) {
    // Rows that stand for no search give null here and are passed over.
    if (ThemeData* d = s->GetRowData(i)) {
      EXPECT_NE(d->idThemeM.idFile, b.idFile);
    }
  }
  // With one search left the all row goes too, so the list drops from four rows to two on the same
  // screen, without a new visit.
  EXPECT_EQ(Rows(s), (std::vector<std::string>{Res(L::kRmNewRow), "Ann"}));
}

}  // namespace
