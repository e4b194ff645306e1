// The conflict dialogs on a mounted database with the box's texts: what each
// kind of request shows (header, headed blocks in their order, choices and
// defaults), the refusal and failure dialogs, the program-source views the
// viewer toggles, the pay-per-view offer, the rows and the header's wrap.
#include "ui/recordings/conflictmanager.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "db/cache/lists/dbrecordinglist.h"
#include "graphics/tvfont.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/schedulerconflictinfo.h"
#include "pvr/scheduler/schedulerproposals.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitime.h"
#include "ui/recordings/tests/recordingsfixture.h"

namespace {

// The scheduler's and video manager's answers, as a test sets them.
class FakeSources : public ConflictSources {
 public:
  ZelStatus ProposeExplicitSelection(TvExplicitSelectionInfo* r) override { return Propose(r); }
  ZelStatus ProposeChange(TvChangeRecordingInfo* r) override { return Propose(r); }
  ZelStatus ProposeSource(TvProgramSourceInfo* r) override {
    // Noted before the proposal is answered, so a failing one leaves its entry too. The toggle
    // test reads the sequence 1, 1, 0 from here.
    fMaxSeen.push_back(r->fMax);
    return Propose(r);
  }
  int32_t TunerCount(ZelMempool*) override { return tuners; }
  // Looks the recording up by its file id alone; the rest of the DbObjId plays no part.
  int32_t FIsRecording(const DbObjId& recording) override { return recordingNow.count(recording.idFile) ? 1 : 0; }
  int32_t DigitalTunerCount() override { return digital; }

  // The one path behind the three Propose overrides. The hook runs first, the count goes up next,
  // and a nonzero status returns before fill. A failing proposal is therefore counted but leaves
  // the request's lists as they were.
  ZelStatus Propose(TvSchedulerConflictInfo* r) {
    // Called before the count goes up, so the hook gets 0 ahead of the first proposal and 1 ahead
    // of the second. By the second call the first dialog has closed, which lets a hook collect its
    // snapshot.
    if (before) before(proposals);
    proposals++;
    if (status) return status;
    if (fill) fill(r);
    return 0;
  }

  std::function<void(TvSchedulerConflictInfo*)> fill;
  std::function<void(int32_t)> before;  // with the number of proposals so far
  // Stays set until a test changes it, so a nonzero value fails the proposals that follow as well.
  ZelStatus status = 0;
  int32_t tuners = 1, digital = 0, proposals = 0;
  std::set<uint32_t> recordingNow;
  std::vector<int32_t> fMaxSeen;
};

constexpr int32_t kDay = 12000;

// Describes one schedule event for Event() to build. The defaults give a tuner cancellation at
// second 36000, which is 10:00:00 of kDay. Designated initialisers must name the fields in the
// order declared here.
struct Entry {
  int32_t kind = kScheduleEventCancelledTuner;
  DbObjId program = DbNullObjId;
  uint32_t recording = 0;  // a stored recording's id, 0 for none
  int32_t tuner = 1, guide = 1;
  int32_t second = 36000;
  bool other = false;  // a kind-4 entry with the recording kept instead
};

struct ConflictTest : rectest::RecordingsVolume {
  FakeSources sources;

  void SetUp() override {
    RecordingsVolume::SetUp();
    // The conflict manager gets a bare pointer to a member of this fixture, so TearDown has to
    // withdraw it before the fixture is destroyed.
    SetConflictSources(&sources);
  }
  void TearDown() override {
    SetConflictSources(nullptr);
    RecordingsVolume::TearDown();
  }

  static ZelTime At(int32_t second) {
    ZelTime t;
    t.FromDaySeconds(kDay, second);
    return t;
  }
  // Builds a half-hour showing that starts at e.second and expires two days after its start. For
  // the default entry that is 36000 to 37800, with the expiration given as second 208800 of kDay.
  ref<DbRecordingListItem> Item(const Entry& e) {
    DbRecordingListItem::Values v{};
    v.state = 1;
    v.tunerBehavior = e.tuner;
    v.programGuideBehavior = e.guide;
    v.presentationBehavior = 1;
    v.recordQuality = 40;
    v.showingStart = At(e.second);
    v.showingEnd = At(e.second + 1800);
    v.expiration = At(e.second + 2 * 86400);
    v.program = e.program;
    ref<DbRecordingListItem> item = DbRecordingListItem::Create(pool, v);
    // Without a stored recording the reference stays unset. With one, its id is what
    // FakeSources::FIsRecording looks for in recordingNow.
    if (e.recording) item->SetRecordingRef(DbObjId{e.recording, -1});
    return item;
  }
  ref<ScheduleEvent> Event(const Entry& e) {
    ref<ScheduleEvent> event = new (pool) ScheduleEvent();
    event->pItemM = Item(e);
    event->nKindM = e.kind;
    event->tWhenM = At(e.second + 600);
    // The recording kept instead starts 900 seconds after the victim: a default entry at 36000
    // gives 36900, the second that the two-tuner test expects in its short row. It has no program
    // of its own.
    if (e.other) event->pOtherItemM = Item({.second = e.second + 900});
    return event;
  }
  // The proposal fills the first list with victims and the second with
  // scheduled entries.
  void Outcome(std::vector<Entry> victims, std::vector<Entry> scheduled = {}, std::vector<Entry> unscheduled = {}) {
    // The lists are captured by value because the function runs long after Outcome has returned.
    // The events are built anew for each proposal, so a dialog shown again never shares them with
    // the one before.
    sources.fill = [this, victims, scheduled, unscheduled](TvSchedulerConflictInfo* r) {
      for (const Entry& e : victims) r->victimsM.Append(Event(e).get());
      for (const Entry& e : scheduled) r->scheduledM.Append(Event(e).get());
      for (const Entry& e : unscheduled) r->unscheduledM.Append(Event(e).get());
    };
  }
  // Gives the expected row by calling the formatter the dialogs are compared against. Tests that
  // use it check where a row stands; the row's own format is checked literally in the test of rows
  // and titles.
  std::string Row(const Entry& e, bool shortForm = false) {
    ref<ZelString> row;
    ConflictManager::FormatConflictRow(&row, pool, Item(e).get(), shortForm);
    return Str(row);
  }
  // The header's wrapped lines joined again.
  static std::string Unwrap(const std::string& header) {
    std::string out;
    // A newline becomes a space unless the text before it already ends in a space or a hyphen:
    // "one\ntwo" gives "one two", while "pay-\nper" gives "pay-per".
    for (char ch : header)
      if (ch != '\n') out += ch;
      else if (out.empty() || (out.back() != ' ' && out.back() != '-')) out += ' ';  // a line may break after a hyphen
    return out;
  }
  // The lines passed in must end with their own newline. Two blocks in a row are then parted by
  // two empty lines, and the first "\n\n" in a dialog's text marks the end of its header.
  static std::string Block(RmId heading, const std::string& lines) { return "\n\n" + Res(heading) + "\n" + lines; }
  // keys: pressed in the dialog, after its snapshot.
  int32_t RecordShowing(int32_t screenWording = 0, int32_t alternative = 0, std::vector<int32_t> keys = {}) {
    TvExplicitSelectionInfo request(pool);
    // The snapshot and the keys are queued before the call because DoRecordShowing returns only
    // once the dialog has ended. The snapshot goes first, as a key may close the dialog.
    Snap();
    for (int32_t key : keys) Press(key);
    return ConflictManager::DoRecordShowing(pool, &request, screenWording, alternative);
  }
};

TEST_F(ConflictTest, EachExplicitRequestShowsItsHeaderBlocksAndChoices) {
  const DbObjId news = Program("News");
  // The two entries differ in their start as well as in the stored recording, so their rows differ
  // and a swapped order of blocks would show.
  const Entry one{.program = news}, now{.program = news, .recording = 77, .second = 40000};
  const Entry shortened{.kind = kScheduleEventShortenedDisk, .program = news};
  const Entry disk{.kind = kScheduleEventCancelledDisk, .program = news};
  sources.recordingNow = {77};
  // This event only serves to format the timed row. The dialog gets another one that Outcome
  // builds from the same entry, so both have the same times.
  ref<ScheduleEvent> cut = Event(shortened);
  ref<ZelString> timed;
  ConflictManager::FormatTimedRow(&timed, pool, cut.get());
  struct Case {
    const char* what;
    std::vector<Entry> victims;
    int32_t screen, alternative;
    RmId header;
    std::string blocks;
    std::vector<RmId> choices;
  } cases[] = {
      {"one cancelled recording", {one}, 0, 0, 0x29001A, Block(0x290016, Row(one) + "\n"), {0x29003E, 0x290040}},
      {"the recording now comes first",
       {one, now},
       0,
       0,
       0x29001A,
       Block(0x290017, Row(now) + "\n") + Block(0x290016, Row(one) + "\n"),
       {0x29003F, 0x290040}},
      {"only a shortened one",
       {shortened},
       0,
       0,
       0x29001C,
       Block(0x290018, Row(shortened) + "\n" + Str(timed) + "\n"),
       {0x290041, 0x290040}},
      {"screen wording, no room", {disk}, 1, 0, 0x290022,
       Block(0x290016, Row(disk) + "\n" + Res(0x29005F) + "\n"), {0x290047, 0x290046}},
      {"the alternative, no room", {disk}, 1, 1, 0x29001F,
       Block(0x290016, Row(disk) + "\n" + Res(0x29005F) + "\n"), {0x290047, 0x290045}},
      {"screen wording, a tuner and no room", {one, disk}, 1, 0, 0x290021,
       Block(0x290016, Row(one) + "\n" + Row(disk) + "\n" + Res(0x29005F) + "\n"), {0x290044, 0x290046}},
  };
  for (const Case& c : cases) {
    Outcome(c.victims);
    // Nobody answers: the default declines.
    EXPECT_EQ(RecordShowing(c.screen, c.alternative), ConflictManager::kDecline) << c.what;
    Shown shown = Collect();
    EXPECT_EQ(shown.header, Res(0x290064)) << c.what;
    // The wrapped header holds single newlines only, so the first empty line is where the blocks
    // begin. The header is compared unwrapped, since its breaks depend on the font, and the blocks
    // are compared exactly.
    const size_t blocks = shown.text.find("\n\n");
    EXPECT_EQ(Unwrap(shown.text.substr(0, blocks)), Res(c.header)) << c.what;
    EXPECT_EQ(shown.text.substr(blocks), c.blocks) << c.what;
    std::vector<std::string> choices;
    for (RmId id : c.choices) choices.push_back(Res(id));
    EXPECT_EQ(shown.choices, choices) << c.what;
  }
  // SELECT on the first choice goes ahead.
  Outcome({one});
  // SELECT without moving accepts, while a time-out declines: the highlight starts on the first
  // choice although that is not the default answer.
  EXPECT_EQ(RecordShowing(0, 0, {kKeySelect}), ConflictManager::kAccept);
}

TEST_F(ConflictTest, NothingToConfirmRefusalsAndFailedProposals) {
  // Only what the request itself records: no dialog.
  Outcome({}, {Entry{}});
  // Victims are what calls for a confirmation. Here only the scheduled list has an entry, and the
  // empty choices below show that no dialog opened.
  EXPECT_EQ(RecordShowing(), ConflictManager::kNothingToConfirm);
  EXPECT_TRUE(Collect().choices.empty());

  // The proposal itself succeeds and returns 0; just the flag marks the refusal. That takes
  // another way through the code than the failing status set further down.
  sources.fill = [](TvSchedulerConflictInfo* r) { r->fRefusedM = 1; };
  // Each run creates its own request, so nothing that one refusal leaves in a request reaches the
  // next.
  struct Refusal {
    std::function<int32_t()> run;
    RmId text;
  } refusals[] = {
      {[&] { return RecordShowing(); }, 0x110048},
      {[&] {
         TvChangeRecordingInfo request(pool);
         Snap();
         return ConflictManager::DoChangeRecording(pool, &request);
       },
       0x11004A},
      {[&] {
         TvChangeRecordingInfo request(pool);
         request.pRecordingItemM = Item({});
         Snap();
         return ConflictManager::DoChangeRecordingItem(pool, &request);
       },
       0x110049},
  };
  for (const Refusal& r : refusals) {
    // Cleared for each refusal so that the count of 1 below belongs to this box alone.
    Current()->redraws = 0;
    EXPECT_EQ(r.run(), ConflictManager::kDecline) << std::hex << r.text;
    Shown shown = Collect();
    EXPECT_EQ(shown.header, Res(0x110047));
    EXPECT_EQ(shown.text, Res(r.text) + "\n\n" + Res(0x11004B));
    EXPECT_EQ(Current()->redraws, 1) << "the screen draws itself again after the box";
  }

  // A failed proposal is an internal error that names the proposal made.
  sources.status = errTvSchedMissing;
  // The refusal function is still installed, but Propose returns the status before calling it, so
  // this exercises the failure and not the refusal.
  EXPECT_EQ(RecordShowing(), ConflictManager::kDecline);
  EXPECT_TRUE(LoggedText("ConflictMgr DoRecordShowing: ProposeExplicitSelection returned err"));
  TvChangeRecordingInfo change(pool);
  Snap();
  EXPECT_EQ(ConflictManager::DoChangeRecording(pool, &change), ConflictManager::kDecline);
  EXPECT_TRUE(LoggedText("ConflictMgr DoChangeRecording: ProposeChange returned err"));
}

TEST_F(ConflictTest, TheSourceViewsToggleRedisplayAndDeclineAFailedProposal) {
  // A mode combines two values: which view is shown and which kind of source is proposed.
  const int32_t pass = ConflictManager::kModeSourceFirst | ConflictManager::kSourceSeriesPass;
  Outcome({Entry{.other = true}}, {Entry{}}, {Entry{}});
  std::vector<Shown> seen;
  // Runs ahead of each proposal. From the second on it first collects the dialog that has just
  // closed, then prepares the snapshot and keys for the next one. No proposal follows the last
  // dialog, so that one is collected after DoProgramSource returns.
  sources.before = [&](int32_t done) {
    if (done > 0) seen.push_back(Collect());
    Snap();
    // The first dialog times out (2: shown again), the second toggles (4),
    // the third accepts.
    if (done == 1) Press(kKeyDown);
    if (done >= 1) Press(kKeySelect);
  };
  TvProgramSourceInfo request(pool);
  EXPECT_EQ(ConflictManager::DoProgramSource(pool, &request, pass), ConflictManager::kAccept);
  seen.push_back(Collect());
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].choices, (std::vector<std::string>{Res(0x29004C), Res(0x29004D), Res(0x29004B)}));
  EXPECT_EQ(seen[1].choices, seen[0].choices);
  // Down and SELECT took the second choice, which switches the view and with it the first two
  // choices. The third stays the same.
  EXPECT_EQ(seen[2].choices, (std::vector<std::string>{Res(0x290049), Res(0x29004A), Res(0x29004B)}));
  // The time-out proposes again with the same fMax of 1; the toggle turns it to 0 before the third
  // proposal.
  EXPECT_EQ(sources.fMaxSeen, (std::vector<int32_t>{1, 1, 0}));
  // Showings the pass cannot record: what it would record is listed.
  EXPECT_NE(seen[0].text.find(Block(0x290011, Row(Entry{}) + "\n")), std::string::npos) << seen[0].text;

  // Without a kind-4 entry there is no toggle; the second view declines on
  // time-out, the first shows itself again.
  Outcome({Entry{.kind = kScheduleEventShortenedDisk}}, {Entry{}});
  sources.before = [&](int32_t done) {
    if (done == 1) Press(kKeySelect);
  };
  // The hook compares with this count, which still stands at 3. Without the reset it would never
  // see 1, SELECT would not be pressed, and the view would go on showing itself after each
  // time-out.
  sources.proposals = 0;
  EXPECT_EQ(ConflictManager::DoProgramSource(pool, &request, pass), ConflictManager::kAccept);
  EXPECT_EQ(sources.proposals, 2);
  sources.before = nullptr;
  sources.proposals = 0;
  EXPECT_EQ(ConflictManager::DoProgramSource(
                pool, &request, ConflictManager::kModeSourceSecond | ConflictManager::kSourceSeriesPass),
            ConflictManager::kDecline);
  EXPECT_EQ(sources.proposals, 1);

  // A pass that records everything replaces the pass's recording: the
  // showings are not listed.
  Outcome({Entry{.other = true}}, {Entry{}});
  // The hook is null by now, so the snapshot and the key are queued by hand for the single dialog.
  Snap();
  Press(kKeySelect);
  ConflictManager::DoProgramSource(pool, &request, ConflictManager::kModeSourceSecond | ConflictManager::kSourceSeriesPass);
  EXPECT_EQ(Collect().text.find(Res(0x290011)), std::string::npos);

  // A repeating manual recording lists what it would record.
  Outcome({Entry{.kind = kScheduleEventCancelledDisk}}, {Entry{.second = 50000}});
  // The scheduled entry starts at 50000 and the victim at 36000, so the row found under the
  // heading can only be the scheduled one.
  Snap();
  EXPECT_EQ(ConflictManager::DoProgramSource(
                pool, &request, ConflictManager::kModeSourceSecond | ConflictManager::kSourceRepeatingManual),
            ConflictManager::kDecline);
  Shown manual = Collect();
  EXPECT_NE(manual.text.find(Block(0x290011, Row(Entry{.second = 50000}) + "\n")), std::string::npos) << manual.text;
  EXPECT_EQ(manual.choices, (std::vector<std::string>{Res(0x29004E), Res(0x290050)}));

  // A proposal that fails in either view declines: going ahead would make
  // a source whose outcome the viewer never saw.
  sources.status = errTvSchedMissing;
  // The first view shows itself again after a time-out, so its decline here also proves that a
  // failed proposal ends that loop.
  for (int32_t mode : {pass, ConflictManager::kModeSourceSingle | ConflictManager::kSourceStandingSearch}) {
    Snap();
    EXPECT_EQ(ConflictManager::DoProgramSource(pool, &request, mode), ConflictManager::kDecline) << std::hex << mode;
    EXPECT_TRUE(LoggedText("ConflictMgr DoProgramSource: ProposeSource returned err")) << std::hex << mode;
  }
}

TEST_F(ConflictTest, APayPerViewConflictOffersThePurchasesOnceWhenAccepted) {
  sources.digital = 1;
  // Only the tuner behavior of 3 sets this entry apart from a default one. With a digital tuner
  // present it moves the row under heading 0x290015 and adds a second text to the header.
  const Entry ppv{.tuner = 3};
  Outcome({ppv});
  EXPECT_EQ(RecordShowing(0, 0, {kKeySelect}), ConflictManager::kAccept);
  Shown shown = Collect();
  const size_t blocks = shown.text.find("\n\n");
  EXPECT_EQ(Unwrap(shown.text.substr(0, blocks)), Res(0x29001A) + Res(0x29005C));
  EXPECT_EQ(shown.text.substr(blocks), Block(0x290015, Row(ppv) + "\n"));
  // Accepting sets bit 0 and shows no offer yet. OfferPurchasesScreen uses the mark up, which is
  // why the second call below returns 0.
  EXPECT_EQ(fPpvConflictPendingG & 1, 1);
  Snap();
  Press(kKeySelect);
  EXPECT_EQ(ConflictManager::OfferPurchasesScreen(ConflictManager::kPurchasesContext), 1);
  EXPECT_EQ(Collect().choices, (std::vector<std::string>{Res(0x290062), Res(0x290063)}));
  EXPECT_EQ(contexts->GetCurrentContextId(), ConflictManager::kPurchasesContext);
  EXPECT_EQ(ConflictManager::OfferPurchasesScreen(ConflictManager::kPurchasesContext), 0);

  // Declined, or on a box without a satellite tuner: no offer.
  for (int32_t digital : {1, 0}) {
    sources.digital = digital;
    // With a digital tuner the dialog times out and declines; without one SELECT accepts. Each
    // round thus lacks just one of the two conditions for an offer.
    EXPECT_EQ(RecordShowing(0, 0, digital ? std::vector<int32_t>{} : std::vector<int32_t>{kKeySelect}), digital ? ConflictManager::kDecline : ConflictManager::kAccept);
    ClearDump();
    EXPECT_EQ(ConflictManager::OfferPurchasesScreen(ConflictManager::kPurchasesContext), 0);
  }
}

TEST_F(ConflictTest, RowsTitlesAndTheWrappedHeaderOfTwoTuners) {
  // A program with an empty title and a program that is not in the database get different
  // replacement texts, so both are needed.
  const DbObjId news = Program("News"), untitled = Program("");
  UiTime start, end;
  start.FromZelTime(At(36000));
  start.ToLocal();
  end.FromZelTime(At(37800));
  end.ToLocal();
  ref<ZelString> date, from, to;
  FormatDateNumeric(&date, start, pool, false, false, false);
  FormatTimeOfDay(&from, start, pool, UiTwentyFourHourClock(), false, 0, false, false);
  FormatTimeOfDay(&to, end, pool, UiTwentyFourHourClock(), false, 0, false, false);
  // The column stops are spelled out here, so a moved column fails the test. The row ends in a
  // stop at 405 with nothing after it.
  const std::string times = "\t<165>" + Str(date) + "\t<225>" + Str(from) + "-" + Str(to) + "\t<405>";
  struct Case {
    Entry entry;
    std::string title;
  } cases[] = {
      {{.program = news}, "News"},
      {{.program = news, .guide = 3}, UiFormatRes(0x2008B, {"News"})},
      {{.program = DbObjId{999999, -1}}, Res(0x20014)},
      {{.program = untitled}, Res(0x110043)},
  };
  for (const Case& c : cases) EXPECT_EQ(Row(c.entry), "\t<15>" + c.title + times) << c.title;
  // The short form has no columns and no date, just the title and the two times put into a text
  // resource.
  EXPECT_EQ(Row({.program = news}, true), UiFormatRes(0x29005D, {"News", Str(from), Str(to)}));

  // Two tuners and a tuner conflict: the other title, and the header's
  // prefix makes it wrap at 510 pixels of the body's face.
  sources.tuners = 2;
  Outcome({Entry{.program = news, .other = true}, Entry{.program = news, .second = 40000}});
  EXPECT_EQ(RecordShowing(), ConflictManager::kDecline);
  Shown shown = Collect();
  EXPECT_EQ(shown.header, Res(0x290065));
  const std::string header = Res(0x29003C) + " " + Res(0x29001A);
  const std::string wrapped = shown.text.substr(0, shown.text.find("\n\n"));
  EXPECT_EQ(Unwrap(wrapped), header);
  TvFontHandle font;
  TvFontManager::Get()->GetFont(&font, kTextFontFranklin, 20, 0, 0, 0);
  std::string joined;
  int32_t lines = 0;
  // The bound includes the text's size so that the last line, which has no newline, is measured
  // too. For "ab\ncd" the loop starts at 0 and 3, then stops at 6 with two lines counted.
  for (size_t at = 0; at <= wrapped.size(); lines++) {
    size_t nl = wrapped.find('\n', at);
    if (nl == std::string::npos) nl = wrapped.size();
    const std::string line = wrapped.substr(at, nl - at);
    ref<ZelString> s = new (pool) ZelString(line.c_str());
    EXPECT_LE(font->GetTextWidth(s->String()), ConflictManager::kHeaderWidth) << line;
    joined += (joined.empty() || joined.back() == ' ' ? "" : " ") + line;
    at = nl + 1;
  }
  // Without a break the width check would say nothing about wrapping.
  EXPECT_GE(lines, 2) << wrapped;
  EXPECT_EQ(joined, header);
  // The kind-4 entry names what is recorded instead, in the short form.
  EXPECT_NE(shown.text.find(Row({.program = news}) + "\n" + Row({.second = 36900}, true) + "\n"), std::string::npos);
  // Two victims give this choice, as in the explicit request with a recording in progress; a
  // single victim gave 0x29003E there.
  EXPECT_EQ(shown.choices.front(), Res(0x29003F));
}

}  // namespace
