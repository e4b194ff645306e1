// The recording options sub-screen run modally by the context manager with
// keys queued: the options form's rows by kind and unit, SELECT jumping to
// the accept row or reading every row, LEFT and RIGHT on the action rows,
// the refusal at a choice's end, the time-out, and the keep-until form's day
// list on a fixed clock.
#include "ui/recordings/recordingoptionsscreen.h"

#include <string>
#include <vector>

#include "input/usersource.h"
#include "graphics/osdregion.h"
#include "platform/clock.h"
#include "runtime/zeldumper.h"
#include "testing/kelutest.h"
#include "db/schema/dbrecordingbehavior.h"
#include "pvr/recorder/tvdbutil.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/listitem.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/recordings/optionlists.h"
#include "ui/recordings/recordingoptions.h"
#include "ui/recordings/tests/optionsfixture.h"

namespace {

using Ctx = RecordingOptionsContext;

class ProbeOptions : public RecordingOptionsContext {
 public:
  explicit ProbeOptions(const ContextRow* row) : RecordingOptionsContext(row) {}
  int32_t satellite = 0, pauses = 0;

 protected:
  void Pause() override { pauses++; }
  int32_t FHasSatelliteTuner() override { return satellite; }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeOptions(row);
  return 0;
}

EvtEvent Key(int32_t code) {
  ZelTime now;
  now.SetNow();
  return MakeKeyEvent(kKeyPress, static_cast<TvKeyCode>(code), 0, kKeySourceRemote, now);
}

// Day 20454 is 2026-01-01; the tests' clock stands at its noon (GMT).
constexpr int32_t kToday = 20454;
constexpr int32_t kNoon = 12 * 3600;

class OptionsScreenTest : public optionstest::OptionsVolume {
 protected:
  void SetUp() override {
    OptionsVolume::SetUp();
    ASSERT_TRUE(KeluClockSetWall((int64_t{kToday} * 86400 + kNoon) * ZelTime::kNsPerSec));
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    manager = contexts.get();
    ContextStatus* status = manager->FindContextStatus(Ctx::kContextId);
    ASSERT_TRUE(status);
    status->rowM.factory = MakeProbe;
    MakeProbe(&status->screenM, pool, &status->rowM);
    probe = static_cast<ProbeOptions*>(status->screenM.get());
  }
  void TearDown() override {
    probe = nullptr;
    manager = nullptr;
    RemoveVismoraGlobals();
    OptionsVolume::TearDown();
  }
  ref<RecordingOptionsInfo> Record(int32_t kind) {
    ref<RecordingOptionsInfo> r = new (pool) RecordingOptionsInfo(0);
    r->SetKind(kind);
    return r;
  }
  // Runs the screen over the record with the keys queued; STANDBY ends a
  // run the keys leave open.
  ref<ZelCore> Run(RecordingOptionsInfo* record, std::vector<int32_t> keys, int32_t value = 0,
                   int32_t seconds = 60) {
    for (int32_t k : keys) manager->Enqueue(Key(k));
    if (seconds > 0) manager->Enqueue(Key(kKeyStandby));
    ref<ZelCore> result = manager->GosubContext(Ctx::kContextId, value, record, seconds);
    // What the keys left unread (after an early end) is not the next run's.
    manager->FlushQueue();
    return result;
  }
  std::vector<int32_t> RowIds() {
    std::vector<int32_t> ids;
    OptionsControl* c = probe->GetOptionsControl();
    for (int32_t i = 0; i < c->GetRowCount(); i++) ids.push_back(c->GetRowId(i));
    return ids;
  }
  int32_t RowOf(int32_t id) {
    OptionsControl* c = probe->GetOptionsControl();
    for (int32_t i = 0; i < c->GetRowCount(); i++)
      if (c->GetRowId(i) == id) return i;
    return -1;
  }
  std::string Choice(int32_t id) {
    OptionListItem* item = probe->GetOptionsControl()->GetRowItem(RowOf(id));
    ref<ZelString> s = item ? item->GetCurrentChoice() : nullptr;
    return s ? s->Utf8() : "<none>";
  }
  std::string Label(int32_t id) {
    OptionListItem* item = probe->GetOptionsControl()->GetRowItem(RowOf(id));
    return item && item->GetLabel() ? item->GetLabel()->Utf8() : "<none>";
  }
  static ZelTime At(int32_t day, int32_t second) {
    ZelTime t;
    t.FromDaySeconds(day, second);
    return t;
  }

  ContextManager* manager = nullptr;
  ProbeOptions* probe = nullptr;
};

TEST_F(OptionsScreenTest, TheOptionsFormHasTheRowsOfItsKindAndUnit) {
  struct Case {
    int32_t kind, satellite, qualityFixed, startFixed;
    std::vector<int32_t> ids;
  } cases[] = {
      {0, 0, 0, 0, {7, 1, 2, 3, 4, 5, 6, 0}},
      {1, 0, 0, 0, {7, 1, 2, 4, 5, 6, 0}},  // repeating manual: no show status
      {2, 0, 0, 0, {7, 1, 2, 3, 4, 5, 6, 0}},
      {5, 0, 0, 0, {7, 1, 4, 5, 6, 0}},  // one-time manual
      {5, 1, 0, 0, {7, 4, 5, 6, 0}},     // a satellite tuner: no quality
      {4, 0, 1, 1, {7, 4, 6, 0}},        // in progress
  };
  for (const Case& c : cases) {
    probe->satellite = c.satellite;
    ref<RecordingOptionsInfo> r = Record(c.kind);
    r->fQualityFixedM = c.qualityFixed;
    r->fStartFixedM = c.startFixed;
    EXPECT_EQ(Run(r.get(), {}).get(), nullptr);
    EXPECT_EQ(RowIds(), c.ids) << "kind " << c.kind;
    EXPECT_EQ(probe->GetTitle()->GetText()->Utf8(), std::string("Recording Options"));
    EXPECT_EQ(probe->GetDescription(), nullptr);
    EXPECT_EQ(probe->GetAcceptRow(), 0);
    EXPECT_EQ(probe->GetLastRow(), static_cast<int32_t>(c.ids.size()) - 1);
    EXPECT_EQ(probe->GetOptionsControl()->GetSelection(), 0) << "the highlight starts on the accept row";
  }

  // The kind names the accept row; keep choices by kind.
  probe->satellite = 0;
  Run(Record(1).get(), {});
  EXPECT_EQ(Label(7), "Use these options for this manual recording");
  EXPECT_EQ(Label(4), "Keep each until");
  EXPECT_EQ(Choice(4), "Space needed") << "kind 1's keep choices (value 2 not being 0 here)";
  ref<RecordingOptionsInfo> once = Record(5);
  once->nKeepDaysM = -1;
  Run(once.get(), {});
  EXPECT_EQ(Label(4), "Keep until");
  EXPECT_EQ(Choice(4), "I delete");
  EXPECT_EQ(FindContextRow(Ctx::kContextId)->factory, &MakeRecordingOptionsContext) << "the registry's own row";
  ref<RecordingOptionsInfo> odd = Record(9);
  Run(odd.get(), {});
  EXPECT_EQ(Label(7), "Use these options for this ") << "a kind without text";
}

TEST_F(OptionsScreenTest, QualityChoicesRunFromTheLowestChoiceDown) {
  struct Case {
    int32_t choice;
    const char* shown;
    int32_t index;
  } cases[] = {{0, "Best", 3}, {3, "Basic", 0}, {1, "High", 2}};
  for (const Case& c : cases) {
    ref<RecordingOptionsInfo> r = Record(5);
    r->nQualityChoiceM = c.choice;
    Run(r.get(), {});
    EXPECT_EQ(Choice(1), c.shown);
    EXPECT_EQ(probe->GetOptionsControl()->GetCurrentOption(RowOf(1)), c.index);
  }
}

TEST_F(OptionsScreenTest, SelectOnAnOptionJumpsToAcceptAndAcceptReadsEveryRow) {
  ref<RecordingOptionsInfo> r = Record(0);
  r->nQualityChoiceM = 1;
  r->nMaxRecordingsM = 5;
  r->nKeepDaysM = 2;
  // DOWN to quality, RIGHT (choice 1 -> 0), SELECT: back on the accept row,
  // still open. Then RIGHT on quality, keep at most (5 -> 10) and show status
  // (first run only), down past keep and start padding to the end padding,
  // LEFT at its first choice (refused), SELECT (to accept), SELECT.
  std::vector<int32_t> keys = {kKeyDown, kKeyRight, kKeySelect};
  EXPECT_EQ(Run(r.get(), keys).get(), nullptr) << "SELECT on an option row does not leave";
  EXPECT_EQ(probe->GetOptionsControl()->GetSelection(), 0);
  EXPECT_EQ(r->nQualityChoiceM, 1) << "nothing is read before the accept";

  keys = {kKeyDown, kKeyRight, kKeyDown, kKeyRight, kKeyDown, kKeyRight, kKeyDown, kKeyDown, kKeyDown,
          kKeyLeft, kKeySelect, kKeySelect};
  ref<ZelCore> result = Run(r.get(), keys);
  EXPECT_EQ(result.get(), r.get());
  EXPECT_EQ(r->fCancelledM, 0);
  EXPECT_EQ(r->nQualityChoiceM, 0);
  EXPECT_EQ(r->nMaxRecordingsM, 10);
  EXPECT_EQ(r->nShowStatusM, 1) << "first run only";
  EXPECT_EQ(r->nKeepDaysM, 2);
  EXPECT_EQ(r->nStartPaddingM, 0);
  EXPECT_EQ(r->nEndPaddingM, 0) << "LEFT at the first choice stays";
  EXPECT_EQ(probe->pauses, 1) << "the marker's pause";
}

TEST_F(OptionsScreenTest, LeftOnTheActionRowsCancelsAndRightActsAsSelect) {
  struct Case {
    std::vector<int32_t> keys;
    bool result;
    int32_t cancelled;
  } cases[] = {
      {{kKeyLeft}, false, 1},                      // accept row
      {{kKeyUp, kKeyLeft}, false, 1},              // UP at the top is refused: still accept
      {{kKeyRight}, true, 0},                      // accept row, as SELECT
      {{kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyRight}, true, 1},  // cancel row
      {{kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyLeft}, false, 1},
      {{kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeySelect}, true, 1},
  };
  for (const Case& c : cases) {
    ref<RecordingOptionsInfo> r = Record(5);
    ref<ZelCore> result = Run(r.get(), c.keys);
    EXPECT_EQ(result.get() != nullptr, c.result) << c.keys.size();
    EXPECT_EQ(r->fCancelledM, c.cancelled) << c.keys.size();
    if (!c.result) {
      EXPECT_EQ(probe->GetOptionsControl()->GetSelection(), probe->GetLastRow()) << "on the cancel row";
    }
  }
}

TEST_F(OptionsScreenTest, TheChoiceIsMarkedBesideItsRowAndTheTitleDumped) {
  ref<RecordingOptionsInfo> r = Record(5);
  // Down to the keep row (accept, quality, keep), RIGHT, SELECT, SELECT.
  ASSERT_EQ(Run(r.get(), {kKeyDown, kKeyDown, kKeyRight, kKeySelect, kKeySelect}).get(), r.get());
  EXPECT_EQ(r->nKeepDaysM, -1);
  OsdRegion* drawn = probe->GetMainRegion()->GetOsdRegion();
  int32_t top = probe->GetOptionsControl()->GetList()->GetRect().top;
  EXPECT_EQ(drawn->GetPixel(85 + 2, top + 2), static_cast<uint32_t>(UiImagePaletteIndex(0xC0012)))
      << "the marker beside the accept row";
  EXPECT_NE(drawn->GetPixel(85 + 2, top + 2 * 37 + 2), static_cast<uint32_t>(UiImagePaletteIndex(0xC0012)));

  std::string path = kelutest::Root() + "/vxstate";
  {
    ZelDumper dumper(path.c_str());
    probe->DumpState(&dumper);
  }
  std::string dump = kelutest::ReadFile(path);
  EXPECT_NE(dump.find("id {72}"), std::string::npos) << dump;
  EXPECT_NE(dump.find("pTextCtrlM {"), std::string::npos) << dump;
  EXPECT_NE(dump.find("pTextM {Recording Options}"), std::string::npos) << dump;
}

TEST_F(OptionsScreenTest, TheTimeOutCancelsWithoutAResult) {
  ref<RecordingOptionsInfo> r = Record(0);
  EXPECT_EQ(Run(r.get(), {}, 0, 0).get(), nullptr);
  EXPECT_EQ(r->fCancelledM, 1);
}

TEST_F(OptionsScreenTest, TheKeepUntilFormListsTheDaysStillToCome) {
  struct Case {
    int32_t startSecond, entry;
    ZelTime expiration;
    int32_t first, initial;
  } cases[] = {
      {20 * 3600, 0, TvDbUtil::MaxTime(), 0, 2},   // today still listed; the third day
      {20 * 3600, 50, TvDbUtil::MaxTime(), 0, 0},  // pay-per-view: the first
      {11 * 3600, 0, TvDbUtil::MaxTime(), 1, 3},   // today's time has passed
      {20 * 3600, 0, At(kToday + 7, 20 * 3600), 0, 7},
      {20 * 3600, 0, At(kToday + 7, 0), 0, 0},     // no listed day: the first
  };
  for (const Case& c : cases) {
    ref<RecordingOptionsInfo> r = Record(4);
    r->fCompleteM = 1;
    r->tStartM = At(kToday - 3, c.startSecond);
    r->tExpirationM = c.expiration;
    Run(r.get(), {}, c.entry);
    EXPECT_EQ(probe->GetTitle()->GetText()->Utf8(), std::string("Save Until"));
    ASSERT_NE(probe->GetDescription(), nullptr);
    EXPECT_EQ(RowIds(), (std::vector<int32_t>{8, 9, 0}));
    EXPECT_EQ(probe->GetAcceptRow(), 2);
    const ZelString* days = probe->GetDayList();
    EXPECT_EQ(CountOptions(days), 30 - c.first) << c.startSecond;
    int32_t value = -9;
    ASSERT_TRUE(GetOptionValue(days, 0, &value));
    EXPECT_EQ(value, c.first);
    int32_t row = RowOf(9), index = probe->GetOptionsControl()->GetCurrentOption(row);
    ASSERT_TRUE(GetOptionValue(days, index, &value));
    EXPECT_EQ(value, c.initial) << c.startSecond << "/" << c.entry;
  }
  // A listed day reads "weekday date time".
  EXPECT_NE(std::string(GetOptionText(pool, probe->GetDayList(), 0)->Utf8()).find("Thursday"), std::string::npos)
      << probe->GetDayList()->Utf8();
}

TEST_F(OptionsScreenTest, TheDescriptionSaysHowLongTheRecordingIsKept) {
  ref<DbRecordingBehavior> sixth;
  DbRecordingBehaviorBase::NewDetached(&sixth, pool, 1, 6, 0, 0);
  struct Case {
    ZelTime expiration;
    DbRecordingBehavior* behavior;
    const char* text;
  } cases[] = {
      {TvDbUtil::MaxTime(), nullptr, "\n\nIt will be kept until you delete it."},
      {At(kToday - 1, 0), nullptr, "\n\nIt will be kept until space is needed."},
      {At(kToday + 1, 20 * 3600), sixth.get(), "\n\nIt will be kept until space is needed."},
      {At(kToday + 1, 20 * 3600), nullptr, "\n\nIt will be kept until Friday 1/2 8:00 pm."},
  };
  for (const Case& c : cases) {
    ref<RecordingOptionsInfo> r = Record(4);
    r->fCompleteM = 1;
    r->tStartM = At(kToday - 3, 20 * 3600);
    r->tExpirationM = c.expiration;
    r->pRecordingBehaviorM = c.behavior;
    Run(r.get(), {});
    ASSERT_NE(probe->GetDescription(), nullptr);
    std::string text = probe->GetDescription()->GetText()->Utf8();
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
}

TEST_F(OptionsScreenTest, KeepUntilSelectsKeepForeverOrTheChosenDay) {
  auto record = [&]() {
    ref<RecordingOptionsInfo> r = Record(4);
    r->fCompleteM = 1;
    r->tStartM = At(kToday - 3, 20 * 3600);
    r->tExpirationM = At(kToday + 1, 20 * 3600);
    r->nKeepDaysM = 5;
    return r;
  };
  ref<RecordingOptionsInfo> forever = record();
  EXPECT_EQ(Run(forever.get(), {kKeySelect}).get(), forever.get());
  EXPECT_EQ(forever->nKeepDaysM, -1);
  EXPECT_EQ(forever->fCancelledM, 0);

  ref<RecordingOptionsInfo> day = record();
  EXPECT_EQ(Run(day.get(), {kKeyDown, kKeyRight, kKeyRight, kKeySelect}).get(), day.get());
  EXPECT_EQ(day->nKeepDaysM, 3) << "from tomorrow two days on";

  ref<RecordingOptionsInfo> keep = record();
  EXPECT_EQ(Run(keep.get(), {kKeyDown, kKeyDown, kKeySelect}).get(), keep.get());
  EXPECT_EQ(keep->fCancelledM, 1);
  EXPECT_EQ(keep->nKeepDaysM, 5) << "cancel reads nothing";
}

}  // namespace
