// The guide options page run modally with keys queued: its rows by unit,
// the initial choices from the record, the wrapping half hours and the ends
// that refuse, the record filled back by row id on accept, the category
// chosen through the filter screen, and the ways out that cancel.
#include "ui/guide/guideoptionscontext.h"

#include "testing/kelutest.h"
#include "ui/framework/listitem.h"
#include "ui/framework/uiresources.h"
#include "ui/guide/choosefiltercontext.h"
#include "ui/guide/tests/guidefixture.h"

using guidetest::Codes;
using guidetest::Path;
#include "ui/recordings/optionlists.h"

namespace {

using Ctx = GuideOptionsContext;

// Day 20454 is 2026-01-01 (a Thursday).
constexpr uint32_t kToday = 20454;

class ProbeOptions : public GuideOptionsContext {
 public:
  explicit ProbeOptions(const ContextRow* row) : GuideOptionsContext(row) {}
  int32_t satellite = 0, displayKey = 0, pauses = 0, sounds = 0;
  // What the filter screen hands back: a path (empty: none chosen) and
  // whether it returns its record.
  std::vector<int32_t> filterChoice;
  bool filterReturns = true;
  std::vector<int32_t> rowsAtEnd;

 protected:
  int32_t FHasSatelliteTuner() override { return satellite; }
  int32_t FRemoteHasDisplayKey() override { return displayKey; }
  void Pause() override { pauses++; }
  void PlaySound(int32_t effect) override { sounds += effect == 7; }
  ref<ZelCore> RunFilterChoice(ZelCore* object) override {
    auto* info = static_cast<ChooseFilterInfo*>(object);
    ref<GenreMapper> mapper;
    GenreMapper::Get(&mapper);
    info->genrePathM.Remove(0, info->genrePathM.Count());
    for (int32_t code : filterChoice) {
      ref<UniversalGenre> genre;
      mapper->GetGenre(&genre, code);
      info->genrePathM.Append(genre.get());
    }
    if (!filterReturns) return nullptr;
    return object;
  }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeOptions(row);
  return 0;
}

class GuideOptionsTest : public guidetest::GuideVolume {
 protected:
  void SetUp() override {
    GuideVolume::SetUp();
    ContextStatus* status = manager->FindContextStatus(Ctx::kContextId);
    ASSERT_TRUE(status);
    status->rowM.factory = MakeProbe;
    MakeProbe(&status->screenM, pool, &status->rowM);
    probe = static_cast<ProbeOptions*>(status->screenM.get());
    info = new (pool) GuideOptionsInfo(pool);
    info->tToday.SetDaysSeconds(kToday, 10 * 3600);
    info->tGuideTime.SetDaysSeconds(kToday + 1, 20 * 3600 + 1800);
    info->nChannelSet = 4;
  }
  void TearDown() override {
    probe = nullptr;
    info = nullptr;
    GuideVolume::TearDown();
  }
  ref<ZelCore> Run(std::vector<int32_t> keys) { return GuideVolume::Run(Ctx::kContextId, info.get(), keys); }
  std::vector<int32_t> RowIds() {
    std::vector<int32_t> ids;
    OptionsControl* c = probe->GetOptionsControl();
    for (int32_t i = 0; i < c->GetRowCount(); i++) ids.push_back(c->GetRowId(i));
    return ids;
  }
  int32_t Choice(int32_t id) { return probe->GetOptionsControl()->GetCurrentOption(probe->RowOf(id)); }
  std::string Label(int32_t id) {
    OptionListItem* item = probe->GetOptionsControl()->GetRowItem(probe->RowOf(id));
    return item && item->GetLabel() ? item->GetLabel()->Utf8() : "<none>";
  }
  // Keys that walk DOWN to the row of id from the accept row.
  std::vector<int32_t> DownTo(int32_t id, std::vector<int32_t> then) {
    std::vector<int32_t> keys(static_cast<size_t>(id), kKeyDown);
    if (!probe->satellite && id > Ctx::kRowStyle) keys.pop_back();
    keys.insert(keys.end(), then.begin(), then.end());
    return keys;
  }

  ProbeOptions* probe = nullptr;
  ref<GuideOptionsInfo> info;
};

TEST_F(GuideOptionsTest, TheRowsFollowTheUnitAndTheRecord) {
  Run({kKeyClear});
  EXPECT_EQ(RowIds(), (std::vector<int32_t>{0, 1, 2, 3, 5, 6}));
  EXPECT_EQ(probe->RowOf(Ctx::kRowFilter), 4);
  EXPECT_EQ(probe->RowOf(Ctx::kRowCategory), 5);
  EXPECT_EQ(Choice(Ctx::kRowChannels), 0);
  EXPECT_EQ(Choice(Ctx::kRowDay), 1);
  EXPECT_EQ(Choice(Ctx::kRowTime), 41);
  EXPECT_EQ(Choice(Ctx::kRowFilter), 0);
  EXPECT_EQ(probe->GetOptionsControl()->GetRowItem(probe->RowOf(Ctx::kRowDay))->GetOptionCount(), 14);
  EXPECT_EQ(Label(Ctx::kRowCategory), "Category:\t<230>(none)");

  probe->satellite = 1;
  info->nStyle = 2;
  info->nChannelSet = 1;
  Path(&info->aFilter, {40, 41});
  Run({kKeyClear});
  EXPECT_EQ(RowIds(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Choice(Ctx::kRowStyle), 0);
  EXPECT_EQ(Choice(Ctx::kRowChannels), 2);
  // A parent that prefixes its name stands before the category.
  EXPECT_EQ(Label(Ctx::kRowCategory), "Category:\t<230>(Series: Sitcom)");
}

TEST_F(GuideOptionsTest, InitialDayAndTimeChoices) {
  struct Case {
    const char* what;
    uint32_t day, second;
    int32_t dayChoice, timeChoice;
  };
  const Case cases[] = {
      {"before today", kToday - 2, 3600, 0, 2},
      {"23:45", kToday + 3, 23 * 3600 + 45 * 60, 3, 47},
      {"last day", kToday + 13, 0, 13, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    info->tGuideTime.SetDaysSeconds(c.day, c.second);
    Run({kKeyClear});
    EXPECT_EQ(Choice(Ctx::kRowDay), c.dayChoice);
    EXPECT_EQ(Choice(Ctx::kRowTime), c.timeChoice);
  }
}

TEST_F(GuideOptionsTest, TheHalfHoursWrapAndTheOtherRowsStop) {
  info->tGuideTime.SetDaysSeconds(kToday + 13, 23 * 3600 + 45 * 60);
  // RIGHT on the last day refuses; RIGHT on 23:30 wraps to 00:00; then accept.
  ref<ZelCore> result = Run(DownTo(Ctx::kRowDay, {kKeyRight, kKeyDown, kKeyRight, kKeySelect, kKeySelect}));
  ASSERT_EQ(result.get(), info.get());
  EXPECT_EQ(info->tGuideTime.GetDay(), kToday + 13);
  EXPECT_EQ(info->tGuideTime.GetSecondOfDay(), 0u);

  // LEFT from 00:00 wraps back to 23:30; LEFT on the first channel choice refuses.
  info->tGuideTime.SetDaysSeconds(kToday, 0);
  result = Run({kKeyDown, kKeyLeft, kKeyDown, kKeyDown, kKeyLeft, kKeySelect, kKeySelect});
  ASSERT_EQ(result.get(), info.get());
  EXPECT_EQ(info->nChannelSet, 4);
  EXPECT_EQ(info->tGuideTime.GetSecondOfDay(), 23u * 3600 + 1800);
}

TEST_F(GuideOptionsTest, AcceptCopiesEveryRowByItsId) {
  probe->satellite = 1;
  info->nStyle = 2;
  // Channels: one step right (2); day two on (from tomorrow); time -1 (20:00); style to list;
  // filter on (with no category the guide turns it off again).
  ref<ZelCore> result = Run({kKeyDown, kKeyRight, kKeyDown, kKeyRight, kKeyRight, kKeyDown, kKeyLeft, kKeyDown,
                             kKeyRight, kKeyDown, kKeyRight, kKeySelect, kKeySelect});
  ASSERT_EQ(result.get(), info.get());
  EXPECT_EQ(info->nChannelSet, 2);
  EXPECT_EQ(info->tGuideTime.GetDay(), kToday + 3);
  EXPECT_EQ(info->tGuideTime.GetSecondOfDay(), 20u * 3600);
  EXPECT_EQ(info->nStyle, 1);
  EXPECT_EQ(info->fFilterOn, 1);
  EXPECT_EQ(info->fCancelled, 0);
  EXPECT_EQ(probe->pauses, 1);

  // The channel choices' map: choice 2 is set 1.
  info->nChannelSet = 4;
  result = Run({kKeyDown, kKeyRight, kKeyRight, kKeySelect, kKeySelect});
  ASSERT_EQ(result.get(), info.get());
  EXPECT_EQ(info->nChannelSet, 1);
}

TEST_F(GuideOptionsTest, TheMarkStandsBesideTheSelectedRow) {
  Run({kKeySelect});
  OsdRegion* drawn = probe->GetMainRegion()->GetOsdRegion();
  const int32_t top = probe->GetOptionsControl()->GetList()->GetRect().top - 5;
  EXPECT_EQ(drawn->GetPixel(85 + 2, top + 2), static_cast<uint32_t>(UiImagePaletteIndex(0xC0012)));
}

TEST_F(GuideOptionsTest, KeysThatAccept) {
  struct Case {
    const char* what;
    int32_t displayKey;
    std::vector<int32_t> keys;
    bool accepted;
  };
  const Case cases[] = {
      {"DISPLAY", 0, {kKeyDown, kKeyRight, kKeyDisplay}, true},
      {"GUIDE", 0, {kKeyDown, kKeyRight, kKeyGuide}, true},
      {"LIVE TV", 0, {kKeyDown, kKeyRight, kKeyLiveTv}, true},
      {"ENTER without a DISPLAY key", 0, {kKeyDown, kKeyRight, kKeyEnter}, true},
      {"ENTER with a DISPLAY key", 1, {kKeyDown, kKeyRight, kKeyEnter}, false},
      {"SELECT off the accept row only moves", 0, {kKeyDown, kKeyRight, kKeySelect}, false},
      {"LEFT on the category row", 0, {kKeyDown, kKeyRight, kKeyUp, kKeyUp, kKeyLeft}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    info->nChannelSet = 4;
    info->fCancelled = 0;
    probe->displayKey = c.displayKey;
    ref<ZelCore> result = Run(c.keys);
    EXPECT_EQ(result.get() == info.get(), c.accepted);
    EXPECT_EQ(info->nChannelSet, c.accepted ? 2 : 4);
  }
}

TEST_F(GuideOptionsTest, TheWaysOutCancel) {
  ref<ZelCore> result = Run({kKeyDown, kKeyRight, kKeyClear});
  EXPECT_FALSE(result);
  EXPECT_EQ(info->fCancelled, 1);
  EXPECT_EQ(info->nChannelSet, 4);
  info->fCancelled = 0;
  EXPECT_FALSE(manager->GosubContext(Ctx::kContextId, 0, info.get(), 0));
  EXPECT_EQ(info->fCancelled, 1);
}

TEST_F(GuideOptionsTest, AChosenCategoryTurnsTheFilterOn) {
  probe->filterChoice = {10, 12};
  // UP from the accept row wraps to the category row.
  ref<ZelCore> result = Run(DownTo(Ctx::kRowCategory, {kKeySelect}));
  EXPECT_EQ(Codes(info->aFilter), (std::vector<int32_t>{10, 12}));
  EXPECT_EQ(info->fFilterOn, 1);
  EXPECT_EQ(Choice(Ctx::kRowFilter), 1);
  EXPECT_EQ(Label(Ctx::kRowCategory), "Category:\t<230>(Drama)");
  EXPECT_EQ(probe->GetOptionsControl()->GetSelection(), 0);
  EXPECT_FALSE(result);

  // A filter screen that hands nothing back changes nothing.
  Path(&info->aFilter, {20});
  info->fFilterOn = 0;
  probe->filterReturns = false;
  Run(DownTo(Ctx::kRowCategory, {kKeySelect}));
  EXPECT_EQ(Codes(info->aFilter), (std::vector<int32_t>{20}));
  EXPECT_EQ(info->fFilterOn, 0);
}

}  // namespace
