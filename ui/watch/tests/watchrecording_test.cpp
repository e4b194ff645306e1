// Recording playback: where playback starts, the delete offer's rules on
// the way out, the way back after the program-actions screen, a resume of a
// recording deleted meanwhile, an entry from a screen that may not enter,
// the watched time and the viewing report's 16-bit offset.
#include "ui/watch/watchrecording.h"

#include <map>
#include <string>
#include <vector>

#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/uiresources.h"
#include "ui/framework/tests/uiscreen.h"
#include "runtime/hwcap.h"
#include "testing/kelutest.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/watch/tests/promotionrunner.h"
#include "video/outputstate.h"
#include "video/videoproxy.h"

namespace {

// Drives the recording playback screen, row 121, through a real context manager, with the screen's
// outward calls overridden in a subclass. The overrides answer from fields a test sets, or write
// down what they were told. A test arranges fields, moves with GotoContext and reads the lists
// afterwards. The order matters: Enter makes the probe, Picture must follow because keys and
// watched time wait for the video, and NearEnd sets the position that decides whether leaving asks
// anything. One probe serves the visits within a test, so its lists and counters go on growing
// until a test clears them.
constexpr int64_t kSec = 1000000000LL;

// The defaults describe a finished recording at normal speed with an input, a delete threshold of
// 30 s and an answer that keeps the recording. The vectors keep their calls in order, so a test
// can check how often a hook ran as well as with what.
class ProbeRecording : public WatchRecordingContext {
 public:
  explicit ProbeRecording(const ContextRow* row) : WatchRecordingContext(row) {}

  std::vector<int64_t> starts, saved;
  std::vector<int32_t> speeds, watched, errors, pops, banners;
  int32_t realError = 0;  // the error screen as the box shows it
  std::vector<EvtEvent> posted;
  TvOutputPosition position{};
  ZelStatus positionStatus = 0, deleteStatus = 0, refetchStatus = 0, startStatus = 0;
  int64_t bookmark = 0, nowUs = 0;
  // A bare pointer for comparing identity; it keeps no reference to the recording.
  DbRecording* deleted = nullptr;
  // An answer of 1 keeps the recording, 0 deletes it.
  int32_t threshold = 30, answer = 1, dialogs = 0, deletes = 0, clears = 0, fills = 0;
  // As decision, 0 leads to live television, 1 to screen 86, and 2 stays with the recording.
  int32_t speed = 100, pausedByKey = 0, active = 0, demo = 0, hasInput = 1, navScreen = 0, decision = -1;
  int32_t phoneSetup = 0;
  std::vector<int32_t> menuItems;

  OsdMessageControl* Box() { return GetCardMessageBox(); }

  // Tells the screen that its video began. Word 1 carries 7, the number SessionId() answers, so
  // the event names the screen's own session.
  void Picture() {
    EvtEvent started{};
    started.SetSubCode(18);
    started.SetWord(1, 7);
    HandleVideoSessionEvent(started);
  }

 protected:
  void OpenSession() override {}
  ZelStatus StartPlayback(const DbObjId&, int64_t startNs) override {
    starts.push_back(startNs);
    return startStatus;
  }
  int64_t BookmarkNs(DbRecording*) override { return bookmark; }
  // A failing refetch also empties the caller's reference, so the resume path meets a null
  // recording together with the error status.
  ZelStatus RefetchRecording(ref<DbRecording>* inOut) override {
    if (refetchStatus) *inOut = nullptr;
    return refetchStatus;
  }
  int32_t FDemoMode() override { return demo; }
  // Resources other than the threshold read as 0. A threshold fetched under another id would
  // therefore silence the offer, since 5 s left is not below 0.
  int32_t IntegerResource(RmId id) override { return id == kDeleteThresholdResource ? threshold : 0; }
  int32_t PlaySpeed() override { return speed; }
  // Stored as well as noted, so a pause made by the screen is what PlaySpeed() answers next.
  void SetPlaySpeed(int32_t s) override {
    speed = s;
    speeds.push_back(s);
  }
  int32_t FPausedByKey() override { return pausedByKey; }
  void Pause(int32_t) override {}
  int32_t RunDeleteDialog(DbRecording*) override {
    dialogs++;
    return answer;
  }
  ZelStatus DeleteRecordingNow(DbRecording* r) override {
    deletes++;
    deleted = r;
    return deleteStatus;
  }
  void AddWatchedSeconds(DbRecording*, int32_t seconds) override { watched.push_back(seconds); }
  // The status is noted either way. Only with realError set does the base method run, after which
  // the manager holds the error's detail and code; otherwise the screen stays up and the test can
  // go on.
  void ShowPlayError(ZelStatus status) override {
    errors.push_back(status);
    if (realError) WatchRecordingContext::ShowPlayError(status);
  }
  int32_t ConflictDecision(const EvtEvent&) override { return decision; }
  int32_t FNavigationScreen(int32_t) override { return navScreen; }
  void PopNavigation(int32_t go) override { pops.push_back(go); }
  void PostScreenEvent(const EvtEvent& event) override { posted.push_back(event); }
  int32_t SessionId() override { return 7; }
  int32_t FSessionHasInput() override { return hasInput; }
  int64_t HeartbeatNowUs() override { return nowUs; }
  void FillWidgets() override { fills++; }
  int32_t FNeedsPhoneSetup() override { return phoneSetup; }
  void GotoMenuItem(int32_t item) override { menuItems.push_back(item); }
  void ShowBannerFirstTime(int32_t withInfo) override { banners.push_back(withInfo); }
  // The position is filled in even when the status is a failure. A test can thus pair a position 5
  // s before the end with a stale status and see that the status decides.
  ZelStatus ReadPlayPosition(TvOutputPosition* out) override {
    *out = position;
    return positionStatus;
  }
  int32_t FRecordingActive() override { return active; }
  // Takes milliseconds, while play positions and start offsets are in nanoseconds.
  ZelStatus SaveBookmark(const DbObjId&, int64_t ms) override {
    saved.push_back(ms);
    return 0;
  }
  ZelStatus ClearAllBookmarks(const DbObjId&) override {
    clears++;
    return 0;
  }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeRecording(row);
  return 0;
}

class WatchRecordingTest : public UiScreenFixture {
 protected:
  // 72000 s into day 11386 is 20:00 and 72300 s is 20:05. The 300 s between them are the start
  // offset the tests expect when there is no bookmark.
  void SetUp() override {
    UiScreenFixture::SetUp();
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
    // The screens playback leaves for are stand-ins: only where matters.
    // Stand-ins where the real screens read a database these tests have not.
    for (int32_t id : {kContextLiveTv, 113, 86}) manager->GetStatus(id)->rowM.factory = manager->GetStatus(41)->rowM.factory;
    // A finished recording from 20:00, its showing from 20:05 for an hour.
    DbRecording::NewDetached(&recording, pool, 0, 0, 0, 0, 8, 4);
    ZelTime start;
    start.FromDaySeconds(11386, 72000);
    recording->SetStartTime(start);
    DbShowing::NewDetached(&showing, pool, 11386, 3600, 72300);
    GetVismoraGlobals()->SetCurrentRecording(recording.get(), showing.get());
  }
  // The manager is unregistered before it is let go, and the objects made in the pool are released
  // before the base fixture's own TearDown.
  void TearDown() override {
    GetUiLibGlobals()->SetContextManager(nullptr);
    manager = nullptr;
    recording = nullptr;
    showing = nullptr;
    RemoveVismoraGlobals();
    UiScreenFixture::TearDown();
  }
  // Swaps the factory in the manager's status for row 121, which has an effect only before the
  // screen is made. Returns the screen made so far, null until the first visit.
  ProbeRecording* Probe() {
    ContextStatus* status = manager->GetStatus(121);
    status->rowM.factory = MakeProbe;
    return static_cast<ProbeRecording*>(status->screenM.get());
  }
  // Enters from `from`; the screen made on the first visit is kept.
  ProbeRecording* Enter(int32_t from, int32_t value = 0) {
    // Passing through `from` first makes it the screen's origin, which decides whose recording is
    // taken over and whether the entry is allowed at all. Probe() runs in between, so that the
    // factory is in place when the manager needs it.
    manager->GotoContext(from, 0, nullptr);
    Probe();
    manager->GotoContext(121, value, nullptr);
    return Probe();
  }
  // Playing 5 s before the end of an hour's recording.
  static void NearEnd(ProbeRecording* probe, int64_t remainingSeconds = 5) {
    // With the default the position is 3595 s of 3600 s, below the 30 s threshold. Tests that want
    // to leave without a question pass 600.
    probe->position.begin = 0;
    probe->position.end = 3600 * kSec;
    probe->position.position = probe->position.end - remainingSeconds * kSec;
  }

  ref<ContextManager> manager;
  ref<DbRecording> recording;
  ref<DbShowing> showing;
};

TEST_F(WatchRecordingTest, SatelliteUnitsGetTheMessageBoxThatShowsCardTexts) {
  kelutest::WriteFile(KeluPath("/dev/mswitch0"), "kind=2 digital=1 analog=1");
  // Reset after the file is written, so that the capabilities are read anew with the switch
  // present.
  ZelHwCap::ResetProbeForTesting();
  ProbeRecording* probe = Enter(7);
  // Undone before the first ASSERT, which returns at once on failure and would otherwise leave the
  // switch in place for later tests.
  unlink(KeluPath("/dev/mswitch0").c_str());
  ZelHwCap::ResetProbeForTesting();
  ASSERT_NE(probe, nullptr);
  ASSERT_NE(probe->Box(), nullptr);
  EXPECT_NE(dynamic_cast<SvxOsdMessageControl*>(probe->Box()), nullptr);
}

TEST_F(WatchRecordingTest, RowIsThePlaybackScreenAndPlaysFromTheBookmarkElseTheShowingsStart) {
  // Asked before Enter, which puts the probe's factory into the manager's status.
  EXPECT_EQ(FindContextRow(121)->factory, MakeWatchRecordingContext);
  ProbeRecording* probe = Enter(7);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(manager->GetCurrentContextId(), 121);
  // No bookmark: the showing begins 300 s into a recording of selection type 8.
  ASSERT_EQ(probe->starts.size(), 1u);
  EXPECT_EQ(probe->starts[0], 300 * kSec);
  EXPECT_EQ(probe->GetFromContext(), 7);

  // A bookmark wins over the showing's start: playback begins at 42 s although the showing begins
  // at 300 s. The new value counts only on the next entry, hence the trip to 7 and back.
  probe->bookmark = 42 * kSec;
  manager->GotoContext(7, 0, nullptr);
  manager->GotoContext(121, 0, nullptr);
  EXPECT_EQ(probe->starts.back(), 42 * kSec);

  // Keys wait for the first picture.
  probe->OnRemoteEvent(0, kKeyLeft, nullptr);
  EXPECT_EQ(manager->GetCurrentContextId(), 121);
  probe->Picture();
  EXPECT_TRUE(probe->FVideoStarted());
  EXPECT_EQ(probe->banners, std::vector<int32_t>{1});
  EXPECT_EQ(probe->fills, 2);
  // Ten minutes left is well above the threshold, so the LEFT that finally leaves raises no offer.
  NearEnd(probe, 600);
  // A shown banner takes LEFT itself.
  ASSERT_NE(probe->GetBanner(), nullptr);
  probe->GetBanner()->SetShown(1);
  probe->OnLeftRight(0);
  EXPECT_EQ(manager->GetCurrentContextId(), 121);
  // Hidden again, or the closing LEFT would go to the banner and the screen would stay.
  probe->GetBanner()->SetShown(0);
  // THUMBS before the phone step of a satellite unit's setup: phone setup.
  probe->phoneSetup = 1;
  probe->OnRemoteEvent(0, kKeyThumbsDown, nullptr);
  EXPECT_EQ(probe->menuItems, std::vector<int32_t>{187});
  probe->phoneSetup = 0;
  probe->OnRemoteEvent(0, kKeyLeft, nullptr);
  EXPECT_EQ(manager->GetCurrentContextId(), 7);
}

TEST_F(WatchRecordingTest, DeleteOfferOnTheWayOut) {
  // The last four numbers are the expected results. Second row: 5 s is below 30 and answer 0
  // deletes, giving one dialog, one delete, one event and a landing on 7. Exactly 30 s left raises
  // no offer, so the limit itself lies outside. In the last row alone the landing differs from the
  // target: the way to 8 ends at 7 once the recording is gone.
  struct Case {
    const char* what;
    int64_t remaining;
    int32_t answer, pausedByKey, active, demo, next;
    ZelStatus positionStatus, deleteStatus;
    int32_t dialogs, deletes, deletedEvents, landed;
  } cases[] = {
      {"5 s before the end, time-out keeps", 5, 1, 0, 0, 0, 7, 0, 0, 1, 0, 0, 7},
      {"delete chosen", 5, 0, 0, 0, 0, 7, 0, 0, 1, 1, 1, 7},
      {"delete failed: nothing posted", 5, 0, 0, 0, 0, 7, 0, 0x21004, 1, 1, 0, 7},
      {"at the threshold", 30, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 7},
      {"paused by the viewer", 5, 0, 1, 0, 0, 7, 0, 0, 0, 0, 0, 7},
      {"still recording", 5, 0, 0, 1, 0, 7, 0, 0, 0, 0, 0, 7},
      {"demo mode", 5, 0, 0, 0, 1, 7, 0, 0, 0, 0, 0, 7},
      {"stale play information", 5, 0, 0, 0, 0, 7, 0x90007, 0, 0, 0, 0, 7},
      {"to program actions", 5, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 12},
      {"to clips", 5, 0, 0, 0, 0, 113, 0, 0, 0, 0, 0, 113},
      {"deleted, towards program actions: the list", 5, 0, 0, 0, 0, 8, 0, 0, 1, 1, 1, 7},
  };
  for (const Case& c : cases) {
    // The previous row's settings are still on the probe while it enters again. They are replaced
    // below, before the leave that is checked.
    ProbeRecording* probe = Enter(7);
    probe->Picture();
    NearEnd(probe, c.remaining);
    probe->answer = c.answer;
    probe->pausedByKey = c.pausedByKey;
    // A viewer's pause shows in two places, the key flag and a speed of 0, so both are set
    // together.
    probe->speed = c.pausedByKey ? 0 : 100;
    probe->active = c.active;
    probe->demo = c.demo;
    probe->positionStatus = c.positionStatus;
    probe->deleteStatus = c.deleteStatus;
    // Cleared after Enter and Picture, so that only what the leave below causes is counted.
    probe->dialogs = probe->deletes = 0;
    probe->posted.clear();
    probe->speeds.clear();
    manager->GotoContext(c.next, 0, nullptr);
    EXPECT_EQ(probe->dialogs, c.dialogs) << c.what;
    EXPECT_EQ(probe->deletes, c.deletes) << c.what;
    EXPECT_EQ(static_cast<int32_t>(probe->posted.size()), c.deletedEvents) << c.what;
    // Rows without a finished delete post nothing, and reading element 0 of an empty list would be
    // out of bounds.
    if (!probe->posted.empty()) {
      EXPECT_EQ(probe->posted[0].Type(), 23) << c.what;
      EXPECT_EQ(probe->posted[0].SubCode(), 2) << c.what;
    }
    // The offer pauses the video, and a kept recording stays paused.
    EXPECT_EQ(probe->speeds, c.dialogs ? std::vector<int32_t>{0} : std::vector<int32_t>{}) << c.what;
    EXPECT_EQ(manager->GetCurrentContextId(), c.landed) << c.what;
  }
}

TEST_F(WatchRecordingTest, PausedLeaveSavesTheBookmarkAndTheMainMenusPartitionElevenHasNoOffer) {
  ProbeRecording* probe = Enter(7);
  probe->Picture();
  NearEnd(probe);
  probe->speed = 0;
  probe->pausedByKey = 1;
  manager->GotoContext(7, 0, nullptr);
  EXPECT_EQ(probe->dialogs, 0);
  ASSERT_EQ(probe->saved.size(), 1u);
  // 3600 s minus 5 s is 3595 s, handed over as 3595000 ms.
  EXPECT_EQ(probe->saved[0], 3595 * 1000);

  recording->SetDiskPartitionId(11);
  // An entry from the main menu takes its own recording slot, one from the list takes the current
  // recording. Both slots hold the same object here, so the origin alone can make the difference
  // in the offer.
  GetVismoraGlobals()->SetMainMenuRecording(recording.get(), showing.get());
  probe = Enter(kContextMainMenu);
  probe->Picture();
  NearEnd(probe);
  // The viewer's pause from the first leave is still on the probe. Left there, it would suppress
  // the offer by itself and hide the effect of the main menu.
  probe->speed = 100;
  probe->pausedByKey = 0;
  manager->GotoContext(7, 0, nullptr);
  EXPECT_EQ(probe->dialogs, 0);
  // The same recording from the recordings list is offered.
  probe = Enter(7);
  probe->Picture();
  NearEnd(probe);
  manager->GotoContext(7, 0, nullptr);
  // The counter was not reset in between, so 1 means two silent leaves followed by this offer.
  EXPECT_EQ(probe->dialogs, 1);
}

TEST_F(WatchRecordingTest, AfterProgramActionsTheWayToThemLeadsToTheListAndResumeKeepsTheRecording) {
  ProbeRecording* probe = Enter(8);
  probe->Picture();
  NearEnd(probe, 600);
  manager->GotoContext(12, 0, nullptr);
  EXPECT_TRUE(probe->FVisitedActions());
  // Resuming picks up the earlier playback: the cached recording is the same object, and the
  // origin stays 8 although the manager comes from 12.
  manager->GotoContext(121, WatchRecordingContext::kEntryResume, nullptr);
  EXPECT_EQ(probe->GetCachedRecording(), recording.get());
  EXPECT_EQ(probe->GetFromContext(), 8);
  probe->Picture();
  // From program actions and on resuming, the banner stays down.
  EXPECT_EQ(probe->banners, (std::vector<int32_t>{0, 0}));
  // Earlier moves may have popped as well; only the one below is to be checked.
  probe->pops.clear();
  manager->GotoContext(8, 0, nullptr);
  EXPECT_EQ(manager->GetCurrentContextId(), 7);
  EXPECT_EQ(probe->pops, std::vector<int32_t>{0});
}

TEST_F(WatchRecordingTest, ResumingARecordingDeletedMeanwhileOrABogusEntryLandsInTheList) {
  ProbeRecording* probe = Enter(7);
  manager->GotoContext(41, 0, nullptr);
  probe->refetchStatus = 0x30001;
  // Counted before the resume, so an unchanged size afterwards proves that no playback was started
  // for the missing recording.
  size_t starts = probe->starts.size();
  manager->GotoContext(121, WatchRecordingContext::kEntryResume, nullptr);
  EXPECT_EQ(manager->GetCurrentContextId(), 7);
  EXPECT_EQ(probe->starts.size(), starts);

  // Only the main menu, the list and program actions hand over a program.
  probe->refetchStatus = 0;
  // The refetch works again, so the origin 40 alone turns this entry away. No start is added and
  // no recording stays cached.
  Enter(40);
  EXPECT_EQ(manager->GetCurrentContextId(), 7);
  EXPECT_EQ(probe->starts.size(), starts);
  EXPECT_EQ(probe->GetCachedRecording(), nullptr);
}

// The error screen's detail is words, whatever the status: never its name
// or number.
TEST_F(WatchRecordingTest, ThePlayErrorScreenSaysWhatWentWrongInWords) {
  ProbeRecording* probe = Enter(7);
  probe->realError = 1;
  for (ZelStatus status : {0x11007, 0x30001, 0x90007, 0x9000A, 0x7FFFFFFF}) {
    // The event is built by a lambda called on the spot: sub code 19 reports the failure, word 1
    // names the session as in Picture, and word 2 carries the status.
    probe->HandleVideoSessionEvent([&] {
      EvtEvent failed{};
      failed.SetSubCode(19);
      failed.SetWord(1, 7);
      failed.SetWord(2, static_cast<uint32_t>(status));
      return failed;
    }());
    ref<ZelString> detail = manager->GetErrorDetail();
    ASSERT_TRUE(detail) << std::hex << status;
    std::string words = detail->Utf8();
    EXPECT_EQ(words, PlayErrorDetail(status));
    EXPECT_EQ(words.find("0x"), std::string::npos) << words;
    EXPECT_NE(words.find(' '), std::string::npos) << words;
    EXPECT_EQ(manager->GetErrorCode(), 7);  // back to the recordings list
    // A failure may have moved the manager off 121. The next status needs a playback screen to
    // receive it, so the loop goes back in through the list.
    if (manager->GetCurrentContextId() != 121) probe = Enter(7), probe->realError = 1;
  }
  // Making one side a std::string compares the words themselves rather than two addresses.
  EXPECT_NE(std::string(PlayErrorDetail(0x11007)), PlayErrorDetail(0x9000A));
}

TEST_F(WatchRecordingTest, PlaybackErrorsAndTheEndOfTheRecording) {
  ProbeRecording* probe = Enter(7);
  EvtEvent failed{};
  failed.SetSubCode(19);
  failed.SetWord(1, 7);
  failed.SetWord(2, 0x90007);
  probe->HandleVideoSessionEvent(failed);
  // With realError at 0 the failure is noted without an error screen, so the test is still on 121.
  EXPECT_EQ(probe->errors, std::vector<ZelStatus>{0x90007});

  // StartPlayback is asked on entry, so a changed answer shows only after leaving and coming back.
  probe->startStatus = 0x9000A;
  manager->GotoContext(7, 0, nullptr);
  manager->GotoContext(121, 0, nullptr);
  EXPECT_EQ(probe->errors.back(), 0x9000A);
  GetVismoraGlobals()->SetCurrentRecording(nullptr, nullptr);
  manager->GotoContext(7, 0, nullptr);
  manager->GotoContext(121, 0, nullptr);
  // One error each from the session event, the refused start and the entry without a recording.
  EXPECT_EQ(probe->errors.size(), 3u);

  // The end of a finished recording goes back through the offer.
  GetVismoraGlobals()->SetCurrentRecording(recording.get(), showing.get());
  probe->startStatus = 0;
  probe = Enter(7);
  probe->Picture();
  // The position equals the end, so 0 s are left and the offer is due.
  NearEnd(probe, 0);
  probe->dialogs = 0;
  probe->OnPlayEvent(2);
  EXPECT_EQ(probe->dialogs, 1);
  EXPECT_EQ(manager->GetCurrentContextId(), 7);
}

TEST_F(WatchRecordingTest, WatchedTimeCountsPlayingHeartbeatsOnly) {
  ProbeRecording* probe = Enter(7);
  // Enter took its time stamp while nowUs was still 0.
  probe->nowUs = 100000;
  probe->OnHeartbeat();  // before the first picture: nothing
  EXPECT_EQ(probe->GetPlayedMs(), 0);
  probe->Picture();
  // Clock time is counted, not recording time: at speed 300, 700 ms count as 700. A gap of 0 and
  // one of 5 s count as 100 ms each. Speed 0 adds nothing but still moves the stamp on, or the
  // last step would add 1100.
  struct Step {
    int64_t advanceUs;
    int32_t speed;
    int32_t addedMs;
  } steps[] = {{250000, 100, 250}, {0, 100, 100}, {5000000, 100, 100}, {400000, 0, 0}, {700000, 300, 700}};
  // The first heartbeat measures from Enter's stamp.
  probe->nowUs = 200000;
  probe->OnHeartbeat();
  // 200 and not 100: the heartbeat before the picture added nothing and left the stamp where Enter
  // had put it.
  int32_t expected = 200;
  EXPECT_EQ(probe->GetPlayedMs(), expected);
  for (const Step& s : steps) {
    probe->nowUs += s.advanceUs;
    probe->speed = s.speed;
    probe->OnHeartbeat();
    expected += s.addedMs;
    EXPECT_EQ(probe->GetPlayedMs(), expected) << s.advanceUs;
  }
  // The speed is still 300, so the missing input alone stops the count.
  probe->hasInput = 0;
  probe->nowUs += 500000;
  probe->OnHeartbeat();
  EXPECT_EQ(probe->GetPlayedMs(), expected);
  NearEnd(probe, 600);
  manager->GotoContext(7, 0, nullptr);
  // 200 + 250 + 100 + 100 + 0 + 700 is 1350 ms. Leaving hands over whole seconds, once, so the
  // list holds a single 1.
  EXPECT_EQ(probe->watched, std::vector<int32_t>{expected / 1000});
}

TEST_F(WatchRecordingTest, ViewingReportKeepsTheOffsetIn16BitsAndTheRecordingPlaying) {
  ProbeRecording* probe = Enter(7);
  // Another screen chooses a new recording meanwhile: the report and the
  // delete offer stay with the one playing.
  ref<DbRecording> other;
  DbRecording::NewDetached(&other, pool, 0, 0, 0, 0, 1, 4);
  ref<DbShowing> otherShowing;
  DbShowing::NewDetached(&otherShowing, pool, 11000, 60, 0);
  GetVismoraGlobals()->SetCurrentRecording(other.get(), otherShowing.get());
  probe->position.position = (40000 + 300) * kSec;  // 40000 s into the showing
  int32_t kind = 0, id[2] = {1, 1}, duration = 0;
  probe->GetViewingReport(&kind, id, &duration);
  EXPECT_EQ(kind, 2);
  int32_t showingStart = 11386 * 86400 + 72300;
  // As a signed 16-bit number 40000 becomes 40000 - 65536 = -25536, so the reported time is
  // 983822700 - 25536 = 983797164, before the showing's start.
  EXPECT_EQ(duration, showingStart + static_cast<int16_t>(40000));
  probe->Picture();
  NearEnd(probe);
  probe->answer = 0;
  manager->GotoContext(7, 0, nullptr);
  // Compared by identity: the globals name the other recording by now, yet the one that was
  // playing is deleted.
  EXPECT_EQ(probe->deleted, recording.get());
  // Without an input the report turns to kind 3, and the duration left from the first call is
  // overwritten with 0.
  probe->hasInput = 0;
  probe->GetViewingReport(&kind, id, &duration);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(duration, 0);
}

TEST_F(WatchRecordingTest, PolicyConflictAnswers) {
  ProbeRecording* probe = Enter(7);
  probe->Picture();
  // Far from the end, so that no delete offer comes between the answer and the screen it leads to.
  NearEnd(probe, 600);
  EvtEvent conflict{};
  conflict.SetSubCode(11);
  probe->decision = 2;
  probe->OnEvent73(conflict);
  EXPECT_EQ(manager->GetCurrentContextId(), 121);
  probe->decision = 1;
  probe->OnEvent73(conflict);
  EXPECT_EQ(manager->GetCurrentContextId(), 86);
  // Answer 1 left for 86, so the last answer needs a new entry and a new picture.
  probe = Enter(7);
  probe->Picture();
  NearEnd(probe, 600);
  probe->decision = 0;
  probe->OnEvent73(conflict);
  EXPECT_EQ(manager->GetCurrentContextId(), kContextLiveTv);
}

// Without its words the delete offer showed resource numbers for both
// choices, so nobody could tell which one deletes the recording.
TEST(WatchRecordingTexts, TheDeleteOfferHasDistinctWords) {
  std::map<RmId, std::string> words;
  int32_t n = 0;
  const UiResourceText* texts = UiResourceTexts(&n);
  // emplace keeps the first text if an id occurs twice.
  for (int32_t i = 0; i < n; i++) words.emplace(texts[i].id, texts[i].text);
  // operator[] makes an empty entry for an id the table lacks, so a missing text fails just like a
  // blank one.
  for (RmId id : {0x2006F, 0x20070, 0x20071, 0x20072})
    EXPECT_FALSE(words[id].empty()) << std::hex << "0x" << id;
  EXPECT_NE(words[0x20071], words[0x20072]);
}

TEST_F(WatchRecordingTest, PreviewTagsShowcasePausesBehindTheBarThenRunsItsPromotion) {
  ProbeRecording* probe = Enter(7);
  probe->Picture();
  // The runner's lists are global, so what an earlier test ran is cleared first.
  promotest::Reset();
  probe->speeds.clear();
  probe->DoWidgetTask(GLIMRA_JUMP_TO_SHOWCASE_TASK);
  // A single change of speed, to 0: the video is paused and is not set going again while the
  // promotion runs.
  EXPECT_EQ(probe->speeds, std::vector<int32_t>{0});
  ASSERT_NE(probe->GetReplayControl(), nullptr);
  EXPECT_TRUE(probe->GetReplayControl()->GetWantShown());
  ASSERT_EQ(promotest::gRun.size(), 1u);
  EXPECT_EQ(promotest::gRun[0], probe->GetGlimraWidget()->GetShowcaseShowing());
  ASSERT_EQ(promotest::gOrigins.size(), 1u);
  EXPECT_EQ(promotest::gOrigins[0].tag, "GL");
  EXPECT_EQ(promotest::gOrigins[0].text, "");
}

}  // namespace
