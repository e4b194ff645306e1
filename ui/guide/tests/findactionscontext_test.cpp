// The program actions screen over a real database, entered from a probe
// origin that hands it an info and answers the neighbour moves, and from
// the real recordings list: its modes, status lines, bottom-aligned
// choices, the keys with and without the pay-per-view key lock, the usage
// event of a choice and the error screen.
#include "ui/guide/findactionscontext.h"

#include <map>
#include <string>
#include <vector>

#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/seriespass.h"
#include "ui/framework/textcontrol.h"
#include "ui/guide/nowshowingcontext.h"
#include "ui/recordings/episodepickerdata.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/tests/recfixture.h"
#include "ui/recordings/videoconflicthandler.h"

namespace {

constexpr int32_t kOriginContext = 33;
constexpr int32_t kDay = 12000;

class Origin : public VxContext {
 public:
  explicit Origin(const ContextRow* row) : VxContext(row) {}
  ZelStatus GetActionsTitle(ref<ZelString>* out) override {
    *out = new (Pool()) ZelString("Origin List");
    return 0;
  }
  ZelStatus GetFindActionsInfo(ref<ZelCore>* out) override {
    asked++;
    *out = next.get();
    return next ? 0 : 0x30001;
  }
  int32_t MoveToNeighbor(int32_t forward, VxOsdRegion*) override {
    moves.push_back(forward);
    if (allowMove && afterMove) next = afterMove;
    return allowMove;
  }
  ref<FindActionsInfo> next, afterMove;
  int32_t allowMove = 0, asked = 0;
  std::vector<int32_t> moves;
};

ZelStatus MakeOrigin(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) Origin(row);
  return 0;
}

class ProbeActions : public FindActionsContext {
 public:
  explicit ProbeActions(const ContextRow* row) : FindActionsContext(row) {}
  std::vector<int32_t> sounds, marks, slides;
  int32_t bonks = 0, backdoors = 0, displayKey = 1;

 protected:
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
  void PlayBonk() override { bonks++; }
  int32_t FBackdoors() override { return backdoors; }
  int32_t FRemoteHasDisplayKey() override { return displayKey; }
  void Pause(int32_t) override {}
  void DelayForMark() override {}
  void SlideForeground(int32_t, int32_t toX) override {
    slides.push_back(toX);
    OsdRegion* osd = GetMainRegion()->GetOsdRegion();
    osd->Update(osd->GetBounds(), toX, osd->GetY());
    osd->SetPosition(toX, osd->GetY());
  }
  void DrawMark(int32_t y) override {
    marks.push_back(y);
    FindActionsContext::DrawMark(y);
  }
  int32_t IdleSeconds() override { return 0; }
  int32_t FDemoMode() override { return 0; }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeActions(row);
  return 0;
}

struct FindActionsTest : rectest::RecBox {
  void SetUp() override {
    RecBox::SetUp();
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheRecordingList | kDbCacheNowShowingByClassic | kDbCacheChannelList, 0, 0,
                           &manager);
    station = LineupStation("KABC", 4);
    program = NewProgram(0, -1);
    contexts->GetStatus(kOriginContext)->rowM.factory = MakeOrigin;
    for (int32_t id : {8, 12, 40, 47, 107, 13}) contexts->GetStatus(id)->rowM.factory = MakeProbe;
    contexts->GetStatus(121)->rowM.factory = rectest::MakeProbeScreen;
  }

  // A finished recording (state 4, or 5 deleted) of the fixture's program.
  DbObjId Recording(int32_t state, int32_t hour, int32_t length = 1800) {
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> p;
                ref<DbStation> st;
                if (ZelStatus s = DbProgram::Fetch(program, &p)) return s;
                if (ZelStatus s = DbStation::Fetch(station, &st)) return s;
                if (ZelStatus s = DbRecordingBase::New(5000, kDay + 30, 0, 1, 6, state, &r)) return s;
                ref<DbShowing> showing;
                if (ZelStatus s = DbShowingBase::NewIn(r.get(), kDay, 1800, p, st, hour * 3600, &showing)) return s;
                r->SetShowing(showing.get());
                ref<DbRecordingBehavior> b;
                if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r.get(), 1, 1, 1, 1, &b)) return s;
                r->SetRecordingBehavior(b.get());
                ref<DbRecordingPart> part;
                if (ZelStatus s = DbRecordingPartBase::NewIn(r.get(), 0, &part)) return s;
                r->AddPart(part.get());
                ZelTime at;
                at.FromDaySeconds(kDay, hour * 3600);
                r->SetStartTime(at);
                at.FromDaySeconds(kDay, hour * 3600 + length);
                r->SetStopTime(at);
                return kZelOk;
              }),
              0);
    return r ? r->GetObjectRef() : DbNullObjId;
  }
  ref<FindActionsInfo> ForRecording(const DbObjId& id) {
    ref<FindActionsInfo> info;
    EXPECT_EQ(InJob([&]() -> ZelStatus {
                info = nullptr;
                ref<DbRecording> r;
                if (ZelStatus s = DbRecordingBase::Fetch(id, &r)) return s;
                return FindActionsInfo::CreateForRecording(pool, r.get(), &info);
              }),
              0);
    return info;
  }
  // A showing's info as a guide would make it: the recording's showing and
  // program, nothing scheduled.
  ref<FindActionsInfo> ShowingInfo(int32_t hour = 20) {
    ref<FindActionsInfo> recorded = ForRecording(Recording(4, hour));
    ref<FindActionsInfo> info = new (pool) FindActionsInfo();
    info->pShowingM = recorded->pShowingM;
    info->pProgramM = recorded->pProgramM;
    info->fRecordingAvailableM = 1;
    info->ePpvM = 0;
    return info;
  }
  Origin* GoOrigin(FindActionsInfo* info) {
    contexts->GotoContext(kOriginContext, 0, nullptr);
    auto* origin = static_cast<Origin*>(contexts->GetCurrentContext());
    origin->next = info;
    return origin;
  }
  ProbeActions* Enter(int32_t id, FindActionsInfo* info) {
    GoOrigin(info);
    contexts->GotoContext(id, -1, nullptr);
    EXPECT_EQ(contexts->GetCurrentContextId(), id);
    return static_cast<ProbeActions*>(contexts->GetCurrentContext());
  }
  static void Press(BaseContext* s, int32_t key) { s->OnRemoteEvent(0, key, nullptr); }
  static std::string Str(const ZelString* s) { return s ? s->Utf8() : "<none>"; }
  static std::string Choices(ProbeActions* s) {
    std::string out;
    for (int32_t j = 0; j < s->ChoiceCount(); j++) out += Str(s->Choice(j)->text.get()) + "|";
    return out;
  }
  std::string ResList(std::initializer_list<RmId> ids) {
    std::string out;
    for (RmId id : ids) out += Res(id) + "|";
    return out;
  }

  DbObjId station = DbNullObjId, program = DbNullObjId;
};

TEST_F(FindActionsTest, TheFiveRowsAreTheActionsScreen) {
  for (int32_t id : {8, 12, 40, 47, 107}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(FindContextRow(id)->factory, MakeFindActionsContext);
  }
}

// The first registration of an id wins: a text of the screens' own group
// (0x11) registered twice must read the same, so none is silently lost.
TEST_F(FindActionsTest, ATextOfTheScreensGroupRegisteredTwiceReadsTheSame) {
  std::map<RmId, std::string> seen;
  auto check = [&](const UiResourceText& t) {
    if (RmGroupOf(t.id) != 0x11) return;
    auto [it, fresh] = seen.emplace(t.id, t.text);
    if (!fresh) {
      EXPECT_EQ(it->second, t.text) << std::hex << "0x" << t.id;
    }
  };
  int32_t n = 0;
  const UiResourceText* texts = UiResourceTexts(&n);
  for (int32_t i = 0; i < n; i++) check(texts[i]);
  RecordingTexts::ForEach(check);
}

TEST_F(FindActionsTest, TheRecordingsListOpensItsRecordingInModeEight) {
  DbObjId id = Recording(4, 9);
  contexts->GotoContext(kContextNowShowing, 0, nullptr);
  ASSERT_EQ(contexts->GetCurrentContextId(), kContextNowShowing);
  Press(contexts->GetCurrentContext(), kKeyRight);
  ASSERT_EQ(contexts->GetCurrentContextId(), 8);
  auto* s = static_cast<ProbeActions*>(contexts->GetCurrentContext());
  ASSERT_TRUE(s->info);
  EXPECT_EQ(s->info->pRecordingM->GetObjectRef(), id);
  EXPECT_EQ(Str(s->TitleText()->GetText()), Res(NowShowingContext::kTitleText));
  EXPECT_EQ(Choices(s), ResList({0x110050, 0x110053, 0x110054, 0x110055, 0x110056}));
  EXPECT_EQ(s->Highlighted(), 0);
  EXPECT_EQ(Str(s->DetailsText()->GetText()).empty(), false);
  EXPECT_NE(Str(s->ExtraRightText()->GetText()).find("Duration: 0:30"), std::string::npos)
      << Str(s->ExtraRightText()->GetText());
}

// A recording's length to the minute; one that has any length at all is
// never shown as 0:00.
TEST_F(FindActionsTest, ARecordingsLengthIsRoundedButNeverZero) {
  const struct {
    int32_t seconds;
    const char* length;
  } cases[] = {{10, "0:01"}, {29, "0:01"}, {89, "0:01"}, {90, "0:02"}, {1800, "0:30"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    ProbeActions* s = Enter(8, ForRecording(Recording(4, 9, c.seconds)).get());
    const std::string text = Str(s->ExtraRightText()->GetText());
    EXPECT_NE(text.find(std::string("Duration: ") + c.length), std::string::npos) << text;
  }
}

TEST_F(FindActionsTest, ADeletedRecordingShowsItsStatusAndTheDeletedChoices) {
  ProbeActions* s = Enter(8, ForRecording(Recording(5, 9)).get());
  EXPECT_EQ(Str(s->ExtraLeftText()->GetText()), Res(0x110069));
  EXPECT_EQ(Choices(s), ResList({0x110022, 0x110023, 0x110024}));
  EXPECT_EQ(s->Highlighted(), 0);
  EXPECT_EQ(s->TopChoiceRow(), 2);
  EXPECT_EQ(Str(s->TitleText()->GetText()), "Origin List");
}

// Not on now, an audio channel's showing has the leave choice alone: four
// empty rows above it, its mark at y 290; SELECT leaves to the origin.
TEST_F(FindActionsTest, OneChoiceSitsInTheLastRow) {
  ref<FindActionsInfo> info = ShowingInfo();
  info->fAudioOnlyM = 1;
  ProbeActions* s = Enter(12, info.get());
  ASSERT_EQ(s->ChoiceCount(), 1);
  for (int32_t row = 0; row < 4; row++) EXPECT_EQ(Str(s->ChoicesList()->GetString(row)), "");
  EXPECT_EQ(Str(s->ChoicesList()->GetString(4)), Res(0x11001D));
  EXPECT_EQ(s->HighlightY(0), 290);
  Press(s, kKeySelect);
  EXPECT_EQ(s->marks, (std::vector<int32_t>{290}));
  EXPECT_EQ(contexts->GetCurrentContextId(), kOriginContext);
  // The usage event names the choice, the program and the showing's start.
  std::vector<EvtEvent> events = sink->With(FindActionsContext::kChoiceEventWord);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Word(1), 0x11001Du);
  uint64_t packed = 0;
  ASSERT_EQ(InJob([&]() -> ZelStatus {
              ref<DbProgram> p;
              if (ZelStatus st = DbProgram::Fetch(program, &p)) return st;
              packed = TvDbUtil::GetPackedProgramId(p.get());
              return kZelOk;
            }),
            0);
  EXPECT_EQ(events[0].Word(3), static_cast<uint32_t>(packed >> 32));
  EXPECT_EQ(events[0].Word(4), static_cast<uint32_t>(packed));
  EXPECT_EQ(events[0].Byte(20) << 8 | events[0].Byte(21), kDay);
  EXPECT_EQ(events[0].Byte(22) << 8 | events[0].Byte(23), 20 * 60);
}

TEST_F(FindActionsTest, AnUnknownIdGoesToTheErrorScreen) {
  GoOrigin(ShowingInfo().get());
  contexts->GotoContext(13, -1, nullptr);
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextError);
  EXPECT_EQ(Str(contexts->GetErrorText().get()), "An internal error occurred.");
  EXPECT_EQ(Str(contexts->GetErrorDetail().get()),
            "The error occurred in the FindActions context.\nError code: Enter: bogus idThisContextM");
  EXPECT_EQ(contexts->GetErrorCode(), kContextMainMenu);
}

TEST_F(FindActionsTest, WithoutAnInfoTheScreenGoesToTheMainMenu) {
  GoOrigin(nullptr);
  contexts->GotoContext(12, -1, nullptr);
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextMainMenu);
}

// Nothing scheduled: record (with options), upcoming showings, leave.
TEST_F(FindActionsTest, TheHighlightMovesOverTheChoicesAndIntoTheOptionsField) {
  ref<FindActionsInfo> info = ShowingInfo();
  ProbeActions* s = Enter(12, info.get());
  ASSERT_EQ(Choices(s), ResList({0x110011, 0x11001D}));  // no series: no upcoming showings
  EXPECT_EQ(s->Highlighted(), 0);
  // Only empty rows above the first choice: no up arrow where UP is refused.
  EXPECT_EQ(s->ChoiceUpDown(), std::make_pair(0, 1));
  Press(s, kKeyUp);
  EXPECT_EQ(s->bonks, 1);
  EXPECT_EQ(s->Highlighted(), 0);
  Press(s, kKeyRight);
  EXPECT_TRUE(s->FOptionsSelect());
  Press(s, kKeyLeft);
  EXPECT_FALSE(s->FOptionsSelect());
  EXPECT_EQ(contexts->GetCurrentContextId(), 12);
  Press(s, kKeyDown);
  EXPECT_EQ(s->Highlighted(), 1);
  EXPECT_EQ(s->ChoiceUpDown(), std::make_pair(1, 0));
  Press(s, kKeyDown);
  EXPECT_EQ(s->bonks, 2);
  // The leave choice has no options field: RIGHT runs it.
  Press(s, kKeyRight);
  EXPECT_EQ(contexts->GetCurrentContextId(), kOriginContext);
}

TEST_F(FindActionsTest, ThePayPerViewKeyLockRefusesTheMovesButNotLeft) {
  ProbeActions* s = Enter(12, ShowingInfo().get());
  auto* origin = static_cast<Origin*>(s->fromContext.get());
  origin->allowMove = 1;
  s->fKeyLockM = 1;
  for (int32_t key : {kKeyUp, kKeyDown, kKeySelect, kKeySurfUp, kKeySurfDown}) {
    SCOPED_TRACE(key);
    int32_t before = s->bonks;
    Press(s, key);
    EXPECT_EQ(s->bonks, before + 1);
    EXPECT_EQ(contexts->GetCurrentContextId(), 12);
  }
  EXPECT_TRUE(origin->moves.empty());
  EXPECT_TRUE(sink->With(FindActionsContext::kChoiceEventWord).empty());
  // RIGHT into the options field is not locked; its SELECT is.
  Press(s, kKeyRight);
  EXPECT_TRUE(s->FOptionsSelect());
  Press(s, kKeyRight);
  EXPECT_EQ(contexts->GetCurrentContextId(), 12);
  Press(s, kKeyLeft);
  Press(s, kKeyLeft);
  EXPECT_EQ(contexts->GetCurrentContextId(), kOriginContext);
}

TEST_F(FindActionsTest, ChannelUpAndDownStepThroughTheOriginsItems) {
  ProbeActions* s = Enter(12, ShowingInfo(20).get());
  auto* origin = static_cast<Origin*>(s->fromContext.get());
  const std::string before = Str(s->ExtraRightText()->GetText());
  Press(s, kKeySurfUp);
  EXPECT_EQ(origin->moves, (std::vector<int32_t>{0}));
  EXPECT_EQ(s->bonks, 1);
  EXPECT_EQ(Str(s->ExtraRightText()->GetText()), before);
  origin->allowMove = 1;
  origin->afterMove = ShowingInfo(8);
  Press(s, kKeySurfDown);
  EXPECT_EQ(origin->moves, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(s->info, origin->afterMove);
  EXPECT_NE(Str(s->ExtraRightText()->GetText()), before);
  EXPECT_EQ(s->sounds, (std::vector<int32_t>{3, 4}));
  // A move that leaves no info is an internal error.
  origin->next = nullptr;
  origin->afterMove = nullptr;
  Press(s, kKeySurfDown);
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextError);
  EXPECT_NE(Str(contexts->GetErrorDetail().get()).find("UpdateData failed after surf"), std::string::npos);
}

// The picker's record names whose selection the actions are for: the
// previous screen when it names none yet (and from then on), else the
// screen it names, even when another screen handed it over.
TEST_F(FindActionsTest, TheOriginIsTheOneTheRecordNames) {
  constexpr int32_t kNamedContext = 36;
  contexts->GetStatus(kNamedContext)->rowM.factory = MakeOrigin;
  ref<FindActionsInfo> first = ShowingInfo(20), second = ShowingInfo(8);

  // Unnamed: the previous screen, written into the record.
  Origin* handing = GoOrigin(first.get());
  ref<EpisodePickerData> record = new (pool) EpisodePickerData();
  contexts->GotoContext(12, 0, record.get());
  ASSERT_EQ(contexts->GetCurrentContextId(), 12);
  auto* s = static_cast<ProbeActions*>(contexts->GetCurrentContext());
  EXPECT_EQ(s->info, first);
  EXPECT_EQ(s->idFromContextM, kOriginContext);
  EXPECT_EQ(record->idOpenerContextM, kOriginContext);
  EXPECT_EQ(record->pOriginScreenM.get(), handing);

  // Named: that screen's selection, though another screen handed it over.
  contexts->GotoContext(kNamedContext, 0, nullptr);
  auto* named = static_cast<Origin*>(contexts->GetCurrentContext());
  named->next = second;
  handing = GoOrigin(first.get());
  const int32_t asked = handing->asked;
  ref<EpisodePickerData> naming = new (pool) EpisodePickerData();
  naming->idOpenerContextM = kNamedContext;
  naming->pOriginScreenM = named;
  contexts->GotoContext(12, 0, naming.get());
  ASSERT_EQ(contexts->GetCurrentContextId(), 12);
  EXPECT_EQ(s->info, second);
  EXPECT_EQ(s->idFromContextM, kNamedContext);
  EXPECT_EQ(s->fromContext.get(), named);
  EXPECT_EQ(handing->asked, asked);
  // Its way back is still where it was handed over.
  EXPECT_EQ(s->nArgReturnIdM, kOriginContext);
}

// A tune-away conflict hands the handler the screen's purchase menu, which
// offers the purchase while the tune away is to record what it buys.
TEST_F(FindActionsTest, TheConflictHandlerReadsThePurchaseMenu) {
  ProbeActions* s = Enter(12, ShowingInfo().get());
  ASSERT_NE(s->GetConflictHandler(), nullptr);
  EvtEvent question = EvtEvent::Make(73, 0);
  question.SetWord(VxVideoConflictHandlerUtil::kWordSession, 0x51);
  question.SetByte(VxVideoConflictHandlerUtil::kByteSeconds, 30);
  s->OnEvent73(question);
  VideoConflictPurchaseMenu* menu = s->GetConflictHandler()->GetPurchaseObject();
  ASSERT_NE(menu, nullptr);
  for (int32_t mode : {kTuneToBuy, kTuneToRecord}) {
    s->nTuneAwayModeM = mode;
    EXPECT_EQ(menu->FOffersPurchase(), mode == kTuneToRecord ? 1 : 0) << mode;
  }
  // Leaving drops it with the handler.
  contexts->GotoContext(kOriginContext, 0, nullptr);
  EXPECT_EQ(s->GetConflictHandler(), nullptr);
}

// On now, with a preview, a pass available and a series: six choices
// scroll within the five rows, the highlight starting on the record choice.
TEST_F(FindActionsTest, SixChoicesScrollWithinTheFiveRows) {
  ref<FindActionsInfo> info = ShowingInfo();
  info->fOnNowM = 1;
  info->fEpisodiaAvailableM = 1;
  info->pClipListM = new (pool) FindActionsInfo();  // any object: the info holds a clip
  ASSERT_EQ(Commit([&]() -> ZelStatus { return DbSeries::New(Text("Show").get(), &info->pSeriesM); }), 0);
  ProbeActions* s = Enter(12, info.get());
  ASSERT_EQ(Choices(s), ResList({0x11001E, 0x11002A, 0x11001A, 0x110013, 0x110028, 0x11001D}));
  EXPECT_EQ(s->TopChoiceRow(), -1);
  EXPECT_EQ(Str(s->ChoicesList()->GetString(0)), Res(0x11001E));
  EXPECT_EQ(s->Highlighted(), 2);
  for (int32_t i = 0; i < 3; i++) Press(s, kKeyDown);
  EXPECT_EQ(s->Highlighted(), 5);
  EXPECT_EQ(s->ChoicesList()->GetTopIndex(), 1);
  // Scrolled, the mark follows the row shown: the last choice in the last row.
  EXPECT_EQ(s->HighlightY(5), 290);
  EXPECT_EQ(s->HighlightY(1), 166);
  EXPECT_EQ(s->bonks, 0);
  Press(s, kKeyDown);
  EXPECT_EQ(s->bonks, 1);
  // THUMBS steps the series' rating up to +3 and no further.
  for (int32_t i = 0; i < 4; i++) Press(s, kKeyThumbsUp);
  EXPECT_EQ(info->GetThumbs().GetLevel(), 3);
  EXPECT_EQ(s->bonks, 1);
  EXPECT_EQ(contexts->GetCurrentContextId(), 12);
}

TEST_F(FindActionsTest, ClearThumbsPlayDisplayAndTheHiddenSequence) {
  ProbeActions* s = Enter(12, ShowingInfo().get());
  // No CLEAR choice, no series, no clip.
  for (int32_t key : {kKeyClear, kKeyThumbsUp, kKeyPlay}) Press(s, key);
  EXPECT_EQ(s->bonks, 3);
  EXPECT_EQ(contexts->GetCurrentContextId(), 12);
  // ENTER opens the details only on a remote without DISPLAY.
  Press(s, kKeyEnter);
  EXPECT_TRUE(dialogs->shown.empty());
  s->displayKey = 0;
  Keys({kKeySelect});
  Press(s, kKeyEnter);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_TRUE(dialogs->shown[0].Has("Program Details"));
  EXPECT_FALSE(s->fDebugM);
  const int32_t debug[] = {kKeyNum0 + 9, kKeyNum0 + 9, kKeyNum0 + 7};
  for (int32_t key : debug) Press(s, key);
  EXPECT_FALSE(s->fDebugM);
  EXPECT_EQ(s->bonks, 4);
  s->backdoors = 1;
  s->sounds.clear();
  for (int32_t key : debug) Press(s, key);
  EXPECT_TRUE(s->fDebugM);
  EXPECT_EQ(s->sounds, (std::vector<int32_t>{5, 5, 5}));
}

// A series pass alone (from the to-do list or the prioritizer): its own
// title, status and choices; no guide showing of it is counted.
TEST_F(FindActionsTest, ASeriesPassAloneHasTheSourceChoices) {
  ref<FindActionsInfo> info = new (pool) FindActionsInfo();
  info->ePpvM = 0;
  ASSERT_EQ(Commit([&]() -> ZelStatus { return DbSeries::New(Text("Show").get(), &info->pSeriesM); }), 0);
  ref<TvEpisodia> pass;
  TvEpisodia::Create(pool, 0, 1, 0, 0, info->pSeriesM->GetObjectRef(), station, &pass);
  info->pEpisodiaSourceM = pass.get();
  ProbeActions* s = Enter(12, info.get());
  EXPECT_EQ(Str(s->TitleText()->GetText()), Res(0x200D9));
  EXPECT_EQ(Str(s->ExtraLeftText()->GetText()), Res(0x110034));
  EXPECT_EQ(Str(s->DetailsText()->GetText()), Res(0x11003D));
  EXPECT_EQ(Choices(s), ResList({0x11001B, 0x110028, 0x110029, 0x110027}));
  EXPECT_EQ(s->Highlighted(), 0);
  EXPECT_NE(Str(s->ExtraRightText()->GetText()).find("KABC"), std::string::npos) << Str(s->ExtraRightText()->GetText());
}

// Two actions screens that are each other's origin dump one level deep.
TEST_F(FindActionsTest, TheDumpNestsTheOriginOnce) {
  ref<FindActionsInfo> info = ShowingInfo();
  ProbeActions* showing = Enter(12, info.get());
  ProbeActions* showcase = Enter(40, info.get());
  showcase->fromContext = showing;
  showing->fromContext = showcase;
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  {
    ZelDumper dumper(f);
    showcase->DumpState(&dumper);
  }
  fclose(f);
  const std::string dump(text, size);
  free(text);
  EXPECT_NE(dump.find("idThisContextM"), std::string::npos);
  EXPECT_NE(dump.find("fromContext"), std::string::npos);
  EXPECT_NE(dump.find("pChoicesListM"), std::string::npos);
  showing->fromContext = nullptr;
  showcase->fromContext = nullptr;
}

}  // namespace
