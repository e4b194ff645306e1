// The prioritizer against a recorder standing for master control: its
// actions' registration and attributes, the hold of events before it is
// ready, and a thumbs change followed through the commit timer, the ten
// quick runs and the showings they rate, on a mounted volume.
#include "pvr/suggestions/prioritizer.h"

#include <gtest/gtest.h>

#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "db/core/tests/dbfixture.h"
#include "platform/kelupath.h"
#include "events/mcpmessage.h"
#include "pvr/suggestions/prefselement.h"
#include "pvr/suggestions/prefsevents.h"

namespace {

// The fixture plays everything around the Prioritizer: it hands out ids as master control would,
// supplies guide, clock and rating through hooks, and records what the engine posts or asks for.
// An event delivered to the engine makes it request that an action be enabled; the test then sends
// the trigger that master control would send, and the action runs. So a test first calls Register,
// then triggers the initialisation, and after that pairs an event with a trigger. Time moves only
// when a test changes now, and timers are looked at in Pass.
constexpr int64_t kSec = 1000000000;
// 2026-12-28 12:00 UTC: no night work, no thumbs log.
constexpr int64_t kNoon = 1798459200LL * kSec;

// Stands at the far end of the pipe, takes every event and consumes it. The list is the fixture's
// and is used through a plain pointer, so the recorder must not outlive the fixture.
class Recorder : public EvtPipeElem {
 public:
  Recorder(EvtPipeControl* control, std::vector<EvtEvent>* seen) : EvtPipeElem(control, "recorder"), seenM(seen) {
    SubscribeAll();
  }
  int32_t Classify(EvtEvent event) override {
    seenM->push_back(event);
    return CONSUMED;
  }
  std::vector<EvtEvent>* seenM;
};

// The members record the calls of the hooks that SetUp installs: asked holds guide queries, rated
// the showings evaluated, deleted the recordings removed and taught the program ratings decoded.
// They add up over a test, so a test clears a list when earlier entries would disturb its check.
struct PrioritizerTest : dbtest::DbVolume {
  static constexpr uint8_t kId = 9;
  std::vector<EvtEvent> seen;
  ref<EvtPipeControl> control;
  ref<Recorder> recorder;
  ref<Prioritizer> p;
  int64_t now = kNoon;
  std::vector<GuideShowing> guide;
  std::vector<ShowingQuery> asked;
  std::vector<uint32_t> rated;
  std::vector<uint32_t> deleted;
  std::vector<TeachEvent> taught;

  // A candidate rated +3 by the viewer whose showing ends at end (seconds).
  void Offer(uint32_t program, int64_t end) {
    Top100::Offered o;
    o.entry.programM = DbObjId{program, -1};
    o.entry.showingM = DbObjId{program + 200, 0};
    o.entry.tEndM = end;
    DbThumbsRating r;
    r.SetLevel(3, 3);
    // The list is shared with the engine, so it is locked around the offer.
    p->GetTop100()->Lock();
    EXPECT_EQ(p->GetTop100()->Offer(o, r, true), 0);
    p->GetTop100()->Unlock();
  }

  void SetUp() override {
    dbtest::DbVolume::SetUp();
    control = new (pool) EvtPipeControl();
    recorder = new (pool) Recorder(control.get(), &seen);
    PrioritizerServices s;
    // Reads the member at each call, so a test advances the engine's clock in nanoseconds without
    // waiting.
    s.now = [this] { return now; };
    s.pollTimeout = 1000000;  // the passes below find their events queued
    // A continued query, with fAfter set, gets an empty list. The guide thus fits in one batch,
    // and a search that goes on finds its end instead of the same showings again.
    s.showings = [this](const ShowingQuery& q, std::vector<GuideShowing>* out) {
      asked.push_back(q);
      *out = q.fAfter ? std::vector<GuideShowing>{} : guide;
      return kZelOk;
    };
    // Station 99 marks a showing as not to be indexed, so a test chooses this by the station
    // number in its guide entry.
    s.showingFacts = [](const GuideShowing& g, DbObjId* program, bool* dontIndex) {
      *program = DbObjId{g.showing.idFile + 1000, -1};
      *dontIndex = g.station == 99;
      return kZelOk;
    };
    s.evaluate = [this](Prioritizer*, const GuideShowing& g) {
      rated.push_back(g.showing.idFile);
      return kZelOk;
    };
    s.pending.deleteRecording = [this](DbObjId r) { deleted.push_back(r.idFile); };
    // Each candidate still has its showing and owns a recording in state 1, numbered program +
    // 500, so a deleted id can be traced back to its program.
    s.walkFetch = [](Top100& list, int i) {
      WalkCandidate c;
      c.program = list.GetProgramRefAt(i);
      c.fShowing = true;
      c.recording = DbObjId{c.program.idFile + 500, -1};
      c.recordingState = 1;
      return c;
    };
    // The viewer's refusal is fixed to program 101; other candidates pass.
    s.fDropExplicit = [](const WalkCandidate& c) { return c.program.idFile == 101; };
    // Any rated program has genre 5, and the reference in the event is used as the showing, which
    // is how the id reaches evaluate.
    s.teachFacts = [this](const TeachEvent& t, ProgramFacts* facts, GuideShowing* showing) {
      taught.push_back(t);
      facts->genres = {5};
      showing->showing = t.reference;
      return kZelOk;
    };
    p = new (pool) Prioritizer(control.get(), 3, 0, s);
    control->Connect(p.get(), recorder.get());
  }
  // The engine is released before the pipe shuts down, and all three references are cleared before
  // the volume goes. Left to the fixture's destructor, they would be released only after the base
  // class has torn down.
  void TearDown() override {
    p = nullptr;
    control->Shutdown();
    recorder = nullptr;
    control = nullptr;
    dbtest::DbVolume::TearDown();
  }
  // Handles events until none arrives within a millisecond, so the checks after it see the effects
  // of everything queued, including events posted while draining.
  void Drain() {
    const ZelTime shortWait(1000000);
    while (p->PollEvent(&shortWait) != NOEVENT) {
    }
  }
  void Deliver(EvtEvent event) {
    control->SendTo(p.get(), event);
    Drain();
  }
  // One pass of the thread, then what it posted.
  void Pass() {
    // RunPass comes first because it is where due timers post their events; draining then lets the
    // engine act on them.
    p->RunPass();
    Drain();
  }
  // Gives the client its id first and then confirms the twelve actions, numbering them 1 to 12 in
  // the order they were announced. Until this is done, the actions have no ids that a trigger or
  // an enable request could name.
  void Register() {
    Deliver(McpMessage::ClientRegistered(kId, "Prioritizer"));
    for (uint8_t id = 1; id <= 12; id++) Deliver(McpMessage::Make(MCP_ACTION_REGISTERED, kId, id));
  }
  void Trigger(McpAction* a) { Deliver(McpMessage::Make(MCP_TRIGGER, kId, a->ActionId())); }
  // Counts events equal in every byte since the start of the test, as the record is not cleared. A
  // later check therefore sees the total and not what the last step added.
  int32_t Sent(const EvtEvent& e) {
    int32_t n = 0;
    for (const EvtEvent& s : seen) n += s == e;
    return n;
  }
  int32_t Enabled(PrioritizerAction a) { return Sent(McpMessage::SetState(kId, p->ActionOf(a)->ActionId(), kMcpEnabled)); }
};

TEST_F(PrioritizerTest, ActionsRegisterInOrderWithTheirAttributes) {
  Register();
  const char* names[] = {"InitializeAction",         "PreplogAction",
                         "DoBatchAction",            "FlushPrefsAction",
                         "FlushTop100Action",        "RemoveOldAction",
                         "DoQuickAction",            "PrefsCommitAction",
                         "ViewerPrefChangedAction",  "RemoveExplicitRecordingsAction",
                         "RemoveUnrecordableEntriesAction", "TeachKeluAction"};
  for (uint8_t id = 1; id <= 12; id++) {
    EXPECT_EQ(Sent(McpMessage::Make(MCP_REGISTER_ACTION, kId, id)), 1) << int(id);
    // Names travel in 16 characters plus a terminator, so longer ones are cut:
    // "RemoveExplicitRecordingsAction" arrives as "RemoveExplicitRe".
    char name[17];
    p->FindAction(id)->NameText(name);
    EXPECT_EQ(std::string(name), std::string(names[id - 1]).substr(0, 16)) << int(id);
  }
  McpAction* init = p->InitializeActionOf();
  EXPECT_EQ(Sent(McpMessage::SetField(kId, init->ActionId(), kMcpAttrPolicy, kMcpSerialized)), 1);
  EXPECT_EQ(Sent(McpMessage::SetField(kId, init->ActionId(), kMcpAttrPeriod, 3)), 1);
  EXPECT_EQ(Sent(McpMessage::SetState(kId, init->ActionId(), kMcpEnabled)), 1);
  McpAction* explicitOnes = p->ActionOf(PrioritizerAction::kRemoveExplicitRecordings);
  EXPECT_EQ(Sent(McpMessage::SetField(kId, explicitOnes->ActionId(), kMcpAttrPeriod, 10)), 1);
  // The thumbs log sends its attributes only when enabled.
  McpAction* preplog = p->ActionOf(PrioritizerAction::kPreplog);
  EXPECT_EQ(Sent(McpMessage::SetField(kId, preplog->ActionId(), kMcpAttrPolicy, kMcpSerialized)), 0);
  // The engine must be initialised first, or the event below would be held and the log action not
  // enabled.
  Trigger(init);
  Deliver(EvtEvent::Make(29, 12));
  EXPECT_EQ(Sent(McpMessage::SetField(kId, preplog->ActionId(), kMcpAttrPolicy, kMcpSerialized)), 1);
  EXPECT_EQ(Enabled(PrioritizerAction::kPreplog), 1);
}

TEST_F(PrioritizerTest, EventsBeforeTheInitialisationAreHeldThenTakeEffect) {
  Register();
  // Both concern the engine but come too early, so they are kept. They show as enabled actions
  // only after the initialisation has run.
  Deliver(EvtEvent::Make(29, 0));
  Deliver(EvtEvent::Make(23, 3));
  Deliver(EvtEvent::Make(50, 0));  // not the engine's
  EXPECT_FALSE(p->FReady());
  EXPECT_EQ(Enabled(PrioritizerAction::kFlushTop100), 0);
  // No timer runs before the engine is ready.
  now += 86400 * kSec;
  Pass();
  EXPECT_EQ(Enabled(PrioritizerAction::kFlushPrefs), 0);

  Trigger(p->InitializeActionOf());
  EXPECT_TRUE(p->FReady());
  EXPECT_NE(p->GetProfile(), nullptr);
  EXPECT_EQ(Enabled(PrioritizerAction::kFlushTop100), 1);
  EXPECT_EQ(Enabled(PrioritizerAction::kRemoveExplicitRecordings), 1);
  // The initialisation runs once and then withdraws its own action.
  EXPECT_EQ(Sent(McpMessage::Make(MCP_UNREGISTER_ACTION, kId, p->InitializeActionOf()->ActionId())), 1);
  // Other sub-codes are consumed without effect.
  size_t before = seen.size();
  Deliver(EvtEvent::Make(29, 5));
  Deliver(EvtEvent::Make(23, 2));
  EXPECT_EQ(seen.size(), before);
}

TEST_F(PrioritizerTest, AThumbsChangeCommitsFiveSecondsLaterAndRatesTheGenresShowings) {
  Register();
  Trigger(p->InitializeActionOf());
  asked.clear();  // the night walk's first batch
  PrefsElement genre;
  genre.InitForGenre(5, "a");
  DbThumbsRating up;
  up.SetLevel(3, 3);
  // The element has to be stored before the event goes out: the event names the object, and the
  // action loads it from the database.
  ASSERT_EQ(genre.ApplyThumbs(up), 0);
  PrefsThumbsPost post;
  post.kind = genre.Kind();
  post.element = genre.ObjectRef();
  post.rating = up;
  EvtEvent changed;
  ASSERT_TRUE(MakePrefsThumbsEvent(post, &changed));
  Deliver(changed);
  ASSERT_EQ(Enabled(PrioritizerAction::kViewerPrefChanged), 1);
  Trigger(p->ActionOf(PrioritizerAction::kViewerPrefChanged));
  EXPECT_EQ(p->GetProfile()->Genre(5)->rating.GetLevel(), 3);
  // The count starts at ten, one for each quick run that the commit will ask for, and each run
  // takes one off.
  EXPECT_EQ(p->GetProfile()->Genre(5)->changeCount, 10);

  // Due five seconds after the change, not before.
  now += 5 * kSec;
  Pass();
  EXPECT_EQ(Enabled(PrioritizerAction::kPrefsCommit), 0);
  now += 1;
  Pass();
  ASSERT_EQ(Enabled(PrioritizerAction::kPrefsCommit), 1);
  Trigger(p->ActionOf(PrioritizerAction::kPrefsCommit));
  EXPECT_EQ(Enabled(PrioritizerAction::kDoQuick), 10);

  // Starting in 44 and 46 minutes, and one not to be indexed.
  const int64_t t = now / kSec;
  guide = {{DbObjId{1, 0}, 7, t + 44 * 60, t + 50 * 60},
           {DbObjId{2, 0}, 7, t + 46 * 60, t + 60 * 60},
           {DbObjId{3, 0}, 99, t + 90 * 60, t + 95 * 60},
           {DbObjId{4, 0}, 7, t + 95 * 60, t + 99 * 60}};
  // Four of the ten runs, so the count falls from 10 to 6. Showings 1 and 2 start within the hour
  // and 3 is on station 99, which leaves 4.
  for (int i = 0; i < 4; i++) Trigger(p->ActionOf(PrioritizerAction::kDoQuick));
  bool genreAsked = false;
  for (const ShowingQuery& q : asked) genreAsked |= q.genre == 5;
  EXPECT_TRUE(genreAsked);
  EXPECT_EQ(rated, (std::vector<uint32_t>{4}));  // the quick search starts an hour ahead
  EXPECT_EQ(p->GetProfile()->Genre(5)->changeCount, 6);

  // The night walk passes over the showing within 45 minutes and the one
  // not to be indexed.
  rated.clear();
  // Every batch needs its own run event and trigger. Here the limit is 45 minutes, so the showing
  // 46 minutes ahead is rated as well, though the quick search left it out.
  for (int i = 0; i < 6; i++) {
    Deliver(MakeRunEvent(4, 1, 1000));
    Trigger(p->ActionOf(PrioritizerAction::kDoBatch));
  }
  EXPECT_EQ(rated, (std::vector<uint32_t>{2, 4}));
}

TEST_F(PrioritizerTest, AQuickRunWithoutAChangedGenreDoesNothing) {
  Register();
  Trigger(p->InitializeActionOf());
  asked.clear();
  // Starts two hours ahead on an ordinary station, so it would be rated if any genre had changed.
  // The empty lists below thus come from the missing change, and the guide is not even asked.
  guide = {{DbObjId{2, 0}, 7, now / kSec + 3600 * 2, now / kSec + 3600 * 3}};
  Deliver(MakeRunEvent(6, 1, 0));
  Trigger(p->ActionOf(PrioritizerAction::kDoQuick));
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(rated.empty());
}

TEST_F(PrioritizerTest, AThumbsEventWhoseElementDoesNotLoadChangesNothing) {
  Register();
  Trigger(p->InitializeActionOf());
  PrefsThumbsPost post;
  post.kind = 14;
  // No such object was made, so the action fails to load it.
  post.element = DbObjId{424242, -1};
  post.rating.SetLevel(1, 3);
  EvtEvent changed;
  ASSERT_TRUE(MakePrefsThumbsEvent(post, &changed));
  Deliver(changed);
  Trigger(p->ActionOf(PrioritizerAction::kViewerPrefChanged));
  // An armed timer would lead to a commit and ten quick runs over a profile that did not change.
  EXPECT_FALSE(p->Triggers().fCommitArmedM);
}

TEST_F(PrioritizerTest, TheRemovalActionsDropEndedAndRefusedCandidates) {
  Register();
  Trigger(p->InitializeActionOf());
  // Ended one second ago, so it falls to RemoveOld; the other two run for another hour and must
  // survive it.
  Offer(100, now / kSec - 1);
  Offer(101, now / kSec + 3600);
  Offer(102, now / kSec + 3600);
  ASSERT_EQ(p->GetTop100()->GetCount(), 3);
  Deliver(EvtEvent::Make(29, 9));
  Trigger(p->ActionOf(PrioritizerAction::kRemoveOld));
  ASSERT_EQ(p->GetTop100()->GetCount(), 2);

  Deliver(EvtEvent::Make(23, 1));
  Trigger(p->ActionOf(PrioritizerAction::kRemoveExplicitRecordings));
  ASSERT_EQ(p->GetTop100()->GetCount(), 1);
  EXPECT_EQ(p->GetTop100()->GetProgramRefAt(0).idFile, 102u);
  // 601 is the recording of program 101. It is the only entry, so dropping the ended candidate 100
  // deleted no recording through this hook.
  EXPECT_EQ(deleted, (std::vector<uint32_t>{601}));
}

TEST_F(PrioritizerTest, AProgramRatingTeachesTheProfileAndRatesTheShowingAgain) {
  Register();
  Trigger(p->InitializeActionOf());
  PrefsThumbsPost post;
  post.kind = 16;
  post.showing = DbObjId{77, 3};
  post.viewer = "a";
  post.previous = DbThumbsRating();
  post.rating.SetLevel(2, 3);
  EvtEvent e;
  ASSERT_TRUE(MakePrefsThumbsEvent(post, &e));
  Deliver(e);
  Trigger(p->ActionOf(PrioritizerAction::kTeachKelu));
  ASSERT_EQ(taught.size(), 1u);
  EXPECT_EQ(taught[0].reference, (DbObjId{77, 3}));
  // The default rating has kind 0, which travels as 4, so teaching adds a count at the new level
  // and lowers none.
  EXPECT_EQ(taught[0].previous, 4);
  EXPECT_EQ(taught[0].level, 2);
  // Counters are indexed by level + 3, so level +2 is index 5; the genre is the one that
  // teachFacts supplies.
  EXPECT_EQ(p->GetProfile()->Genre(5)->counts.Count(2 + 3), 1);
  EXPECT_EQ(rated, (std::vector<uint32_t>{77}));
}

TEST_F(PrioritizerTest, TheThumbsLogIsWrittenOnItsDaysWithTheViewersOwnSeriesRatings) {
  ASSERT_TRUE(KeluMakeDirs(KeluPath("/var/tmp")));
  ASSERT_TRUE(KeluMakeDirs(KeluPath("/var/persist")));
  const std::string work = KeluPath("/var/tmp/thumbslog.work"), log = KeluPath("/var/persist/thumbslog.log");
  // Only creates the empty work file, which the initialisation must remove; the check below
  // expects it gone.
  int fd = open(work.c_str(), O_CREAT | O_WRONLY, 0600);  // left by a cut write
  ASSERT_GE(fd, 0);
  close(fd);
  Register();
  Trigger(p->InitializeActionOf());
  EXPECT_NE(access(work.c_str(), F_OK), 0);

  struct Rated {
    const char* id;
    int level, kind;
  } series[] = {{"SH1", 2, 3}, {"SH2", 1, 2}, {"SH3", -1, 1}};
  // One rating of each kind. Only SH1 is explicit, and it alone appears in the log; the implicit
  // and the computed rating stay out.
  for (const Rated& r : series) {
    PrefsElement e;
    e.InitForSeries(DbObjId{0, 0}, true, r.id, r.id, "a");
    DbThumbsRating rating;
    rating.SetLevel(r.level, r.kind);
    ASSERT_EQ(e.ApplyThumbs(rating), 0);
  }
  // Interval 3, key 0: day 20815 is no log day, 20817 is.
  for (int64_t day : {20815, 20817}) {
    now = day * 86400 * kSec + 3 * 3600 * kSec;
    Deliver(EvtEvent::Make(29, 12));
    Trigger(p->ActionOf(PrioritizerAction::kPreplog));
    // A missing file reads as empty text, so the check on the first day holds whether or not the
    // file was created.
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), day == 20817 ? "Key = 0\nSH1 2\n" : "") << day;
  }
}

}  // namespace
