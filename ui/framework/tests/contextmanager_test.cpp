// The context manager's modal side: sub-screens, the events a modal loop
// keeps and hands back in their order, the input flush, and the event thread
// with its start and stop; the dialogs that run on the same loop.
#include "ui/framework/contextmanager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/usersource.h"
#include "media/clips/mediaglobals.h"
#include "platform/kelupath.h"
#include "runtime/zeldumper.h"
#include "runtime/zelmessageq.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/tests/uiscreen.h"
#include "video/tests/videofixture.h"
#include "video/videomanager.h"

namespace {

// A screen that records what reaches it.
class Probe : public VxContext {
 public:
  explicit Probe(const ContextRow* row) : VxContext(row) {}
  ~Probe() override {
    if (freed) *freed = true;
  }
  ZelStatus Initialize() override { return failInitialize ? 0x50001 : VxContext::Initialize(); }
  void Enter(ContextArgs* args, int32_t previousId, BaseContext*) override {
    calls.push_back("enter:" + std::to_string(args->argument) + ":" + std::to_string(previousId));
  }
  void Exit(ContextArgs* args) override {
    calls.push_back("exit");
    VxContext::Exit(args);
  }
  void OnRemoteEvent(int32_t subCode, int32_t key, const RemoteInfo* info) override {
    if (subCode != kKeyRelease) calls.push_back("key:" + std::to_string(key));
    if (key == kKeySelect && subCode == kKeyPress && onSelect) return onSelect(this);
    VxContext::OnRemoteEvent(subCode, key, info);
  }
  int32_t OnTimeout() override {
    calls.push_back("timeout");
    if (endOnTimeout) SetGosubResult(endOnTimeout);
    return 0;
  }
  void OnSignal(const EvtEvent& event) override { calls.push_back("signal:" + std::to_string(event.Word(1))); }
  void OnQuery(int32_t, const EvtEvent& event) override { queries.push_back(static_cast<int32_t>(event.Word(1))); }
  void OnGuideKey() override { calls.push_back("guide"); }
  void OnStandby() override { calls.push_back("standby"); }
  void OnPlayEvent(int32_t code) override { calls.push_back("play:" + std::to_string(code)); }

  std::vector<std::string> calls;
  std::vector<int32_t> queries;
  int32_t failInitialize = 0;
  ZelCore* endOnTimeout = nullptr;
  void (*onSelect)(Probe*) = nullptr;
  bool* freed = nullptr;
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) Probe(row);
  return 0;
}

// A dialog manager that records its sounds and never waits.
class QuietDialogs : public DialogManager {
 public:
  using DialogManager::DialogManager;
  std::vector<int32_t> sounds;  // -1 the error sound
  int32_t helpOn = -1;
  std::string help;

 protected:
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
  void PlayBonk() override { sounds.push_back(-1); }
  // The dialog as it closes: its help flag and highlighted help text.
  void Delay(bool) override {
    if (!GetDialog()) return;
    helpOn = GetDialog()->FHelpTexts();
    ref<ZelString> text = GetDialog()->GetCurrentHelpText();
    help = text ? text->Utf8() : "";
  }
};

// For dialogs run in the event thread's process: no member on that
// process's heap, which the test's process would free.
class SilentDialogs : public DialogManager {
 public:
  using DialogManager::DialogManager;

 protected:
  void PlaySound(int32_t) override {}
  void PlayBonk() override {}
  void Delay(bool) override {}
};

class NoFlushPolicy : public ContextMgrPolicy {
 public:
  int32_t FAllowInputFlush() override { return 0; }
};

// A first screen whose SELECT opens a dialog that waits ten minutes.
void OpenLongDialog(Probe*) {
  DialogManager* dialogs = GetDialogManager();
  ref<ZelString> title = new (ZelThread::CurrentPool()) ZelString("Title");
  dialogs->PrepareDialog(title.get(), nullptr, 1);
  dialogs->AddMenuItemWithText("Row", 10);
  dialogs->RunDialog(600, 1, DialogManager::kNoSound, nullptr);
}

ZelStatus MakeDialogProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  auto* probe = new (pool) Probe(row);
  probe->onSelect = OpenLongDialog;
  *out = probe;
  return 0;
}

EvtEvent Key(int32_t code, uint16_t sub = kKeyPress) {
  ZelTime now;
  now.SetNow();
  return MakeKeyEvent(sub, static_cast<TvKeyCode>(code), 0, kKeySourceRemote, now);
}

EvtEvent Typed(uint16_t type, uint16_t sub, uint32_t word1) {
  EvtEvent e = EvtEvent::Make(type, sub);
  e.SetWord(1, word1);
  return e;
}

class ContextManagerTest : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
    dialogs = new (pool) QuietDialogs(manager.get());
    manager->SetDialogManager(dialogs.get());
    // Test mode: keys queued before a modal loop starts are not flushed.
    manager->SetPolicy(new (pool) NoFlushPolicy());
  }
  void TearDown() override {
    dialogs = nullptr;
    GetUiLibGlobals()->SetContextManager(nullptr);
    manager = nullptr;
    UiScreenFixture::TearDown();
  }
  Probe* ProbeOf(int32_t id) {
    ContextStatus* status = manager->FindContextStatus(id);
    status->rowM.factory = MakeProbe;
    if (!status->screenM) MakeProbe(&status->screenM, pool, &status->rowM);
    return static_cast<Probe*>(status->screenM.get());
  }
  Probe* Enter(int32_t id) {
    Probe* probe = ProbeOf(id);
    manager->GotoContext(id, 0, nullptr);
    probe->calls.clear();
    return probe;
  }
  // Handles everything queued, as the event thread does between waits.
  void Pump() {
    while (manager->PollEventNow() != NOEVENT) {
    }
  }

  ref<ContextManager> manager;
  ref<QuietDialogs> dialogs;
};

TEST_F(ContextManagerTest, SubScreenTakesKeysUntilItsResultOrStandby) {
  Probe* home = Enter(2);
  Probe* sub = ProbeOf(40);
  ref<ZelCore> answer = new (pool) ZelString("done");
  // Keys go to the sub-screen; the main screen stays current and untouched.
  manager->Enqueue(Key(kKeyUp));
  manager->Enqueue(Key(kKeyStandby));
  EXPECT_EQ(manager->GosubContext(40, 5, nullptr, 60).get(), nullptr);
  EXPECT_EQ(sub->calls, (std::vector<std::string>{"enter:5:2", "key:0", "key:33", "standby", "exit"}));
  EXPECT_TRUE(home->calls.empty());
  EXPECT_EQ(manager->GetCurrentContextId(), 2);
  EXPECT_EQ(manager->GetGosubDepth(), 0);
  EXPECT_EQ(manager->FModal(), 0);

  // A time-out reaches OnTimeout, which may end the sub-screen with its result.
  sub->calls.clear();
  sub->endOnTimeout = answer.get();
  EXPECT_EQ(manager->GosubContext(40, 0, nullptr, 0).get(), answer.get());
  EXPECT_EQ(sub->calls, (std::vector<std::string>{"enter:0:2", "timeout", "exit"}));

  // No screen for the row, or one that cannot start: null at once, nothing entered.
  EXPECT_EQ(manager->GosubContext(1, 0, nullptr, 60).get(), nullptr);
  Probe* broken = ProbeOf(41);
  broken->failInitialize = 1;
  EXPECT_EQ(manager->GosubContext(41, 0, nullptr, 60).get(), nullptr);
  EXPECT_TRUE(broken->calls.empty());
  EXPECT_EQ(manager->GetGosubDepth(), 0);
}

TEST_F(ContextManagerTest, ModalLoopKeepsEventsAndHandsThemBackInOrder) {
  Probe* home = Enter(2);
  Probe* sub = ProbeOf(40);
  // 70 query results: the first 64 come back in order, the rest are lost.
  for (uint32_t i = 0; i < 70; i++) manager->Enqueue(Typed(38, 0, i));
  // Of two signals only the second is kept; a tick never reaches the loop.
  manager->Enqueue(Typed(32, 0, 1));
  manager->Enqueue(Typed(22, 0, 0));
  manager->Enqueue(Typed(32, 0, 2));
  manager->Enqueue(Typed(80, 0, 2));
  manager->Enqueue(Key(kKeyStandby));
  manager->GosubContext(40, 0, nullptr, 60);
  EXPECT_TRUE(sub->queries.empty());
  Pump();
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < 64; i++) expected.push_back(i);
  EXPECT_EQ(home->queries, expected);
  EXPECT_EQ(home->calls, (std::vector<std::string>{"signal:2", "play:2"}));
}

TEST_F(ContextManagerTest, RedeliveryOrderAndForcedReasons) {
  ContextDeferral deferral;
  manager->BeginModal(&deferral);
  struct {
    EvtEvent event;
    const char* forced;
  } cases[] = {
      {Typed(71, 0, 13), nullptr},  {Typed(30, 7, 7), nullptr},     {Typed(51, 0, 2), nullptr},
      {Typed(44, 1, 1), nullptr},   {Typed(38, 0, 38), nullptr},    {Typed(61, 0, 6), nullptr},
      {Typed(44, 2, 99), nullptr},  {Typed(49, 0, 2051u << 16), "CamMsg::COPY_STATUS"},
      {Typed(57, 5, 8), "Got EVT_APG_STATUS immeadiate reboot"},    {Typed(49, 0, 529u << 16), "CamMsg::CA_MENU_EXIT"},
  };
  for (const auto& c : cases) {
    deferral.fForced = 0;
    deferral.reason = nullptr;
    manager->HandleModalSystemEvent(&deferral, c.event);
    EXPECT_EQ(deferral.fForced, c.forced != nullptr) << c.event.Type();
    if (c.forced) {
      EXPECT_STREQ(deferral.reason, c.forced);
    }
  }
  manager->RedeliverDeferredEvents(&deferral);
  EXPECT_EQ(manager->FModal(), 0);
  std::vector<uint32_t> order;
  ZelMessage message;
  const ZelTime none(0);
  while (ZelMessageQ::Receive(manager->Mailboxes(), manager->MailboxKey(), &message, &none) == kZelMsgOk)
    order.push_back(EvtEvent::FromMessage(message).Type());
  // Slot 1, the queries, slots 2, 6, 7, 8, then 11, 12, 13; 44/2 is not kept.
  EXPECT_EQ(order, (std::vector<uint32_t>{44, 38, 51, 61, 30, 57, 49, 49, 71}));
}

TEST_F(ContextManagerTest, SlowOrFlushedKeysAreDroppedUnlessThePolicyKeepsThem) {
  for (int32_t k : {kKeyUp, kKeyDown}) manager->Enqueue(Key(k));
  manager->Enqueue(Typed(32, 0, 1));
  manager->FlushInputEvents();
  EXPECT_TRUE(manager->HasQueued(Key(kKeyUp).Word(0)));
  manager->SetPolicy(nullptr);
  manager->FlushInputEvents();
  EXPECT_FALSE(manager->HasQueued(Key(kKeyUp).Word(0)));
  EXPECT_TRUE(manager->HasQueued(Typed(32, 0, 0).Word(0)));
}

TEST_F(ContextManagerTest, ChannelReleasesAdvanceTheWatcherOtherReleasesDoNot) {
  class Counting : public ContextMgrPolicy {
   public:
    int32_t FTriggerBackdoorAction(int32_t action) override {
      actions.push_back(action);
      return 1;
    }
    std::vector<int32_t> actions;
  };
  auto* policy = new (pool) Counting();
  manager->SetPolicy(policy);
  Enter(2);
  for (int32_t k : kWatcherKeys) manager->SecondaryEventCallback(Key(k));
  // A release of UP neither triggers nor resets; a release of channel up triggers.
  manager->SecondaryEventCallback(Key(kKeyUp, kKeyRelease));
  EXPECT_TRUE(policy->actions.empty());
  manager->SecondaryEventCallback(Key(kKeySurfUp, kKeyRelease));
  EXPECT_EQ(policy->actions, std::vector<int32_t>{kKeySurfUp});
}

TEST_F(ContextManagerTest, EventThreadStartsTheFirstScreenWritesTheDumpAndStops) {
  static const ContextRow rows[] = {{0, 0, 2, nullptr}, {1, 0, 2, nullptr}, {2, 0, 2, MakeProbe}};
  std::string dump = KeluPath(kZelStateDumpPath);
  unlink(dump.c_str());
  ASSERT_EQ(manager->Setup(rows, 3, 2, 0), 0);
  // In queue order after the start: the dump, then the stop joins the thread.
  manager->Enqueue(Typed(20, 0, 6));
  manager->StopSecondaryThread();
  std::ifstream in(dump);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("context"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("2"), std::string::npos) << text.str();
  struct stat st {};
  ASSERT_EQ(lstat(dump.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The first screen on the event thread tells, in a shared word, the
// thread's user flag while it is entered.
volatile int32_t* gEnteredFlag = nullptr;
class FlagProbe : public Probe {
 public:
  using Probe::Probe;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override {
    if (gEnteredFlag) *gEnteredFlag = static_cast<int32_t>(ZelThread::Current()->GetUserFlag());
    Probe::Enter(args, previousId, previous);
  }
};
ZelStatus MakeFlagProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) FlagProbe(row);
  return 0;
}

// The viewer waits on the event thread: the file system's background
// hold-off, which refuses a flagged thread's transactions for seconds after
// any foreground start, does not apply to it.
TEST_F(ContextManagerTest, TheEventThreadIsNotHeldOffAsABackgroundThread) {
  static const ContextRow rows[] = {{0, 0, 2, nullptr}, {1, 0, 2, nullptr}, {2, 0, 2, MakeFlagProbe}};
  gEnteredFlag = static_cast<volatile int32_t*>(pool->Alloc(sizeof(int32_t), kOwnerZel));
  *gEnteredFlag = -1;
  ASSERT_EQ(manager->Setup(rows, 3, 2, 0), 0);
  manager->StopSecondaryThread();
  EXPECT_EQ(*gEnteredFlag, 0);
  pool->Free(const_cast<int32_t*>(gEnteredFlag));
  gEnteredFlag = nullptr;
}

// The media side, told in the event thread's process: what it was given
// goes to shared words the test reads.
struct PriorityCalls : videotest::MediaCalls {
  volatile int32_t* given = nullptr;  // [0] the pid given, [1] 1 once forgotten
  void SetPriorityThread(ZelThread* thread) override {
    if (thread) given[0] = thread->Pid();
    else given[1] = 1;
  }
};

// The event thread is the video manager's, whose media side sets its class
// as the play speed changes; it is taken back when the thread ends.
TEST_F(ContextManagerTest, TheEventThreadIsGivenToTheVideoManagerAndTakenBackAtItsEnd) {
  static const ContextRow rows[] = {{0, 0, 2, nullptr}, {1, 0, 2, nullptr}, {2, 0, 2, MakeProbe}};
  ASSERT_EQ(CreateMediaGlobals(), 0);
  ref<EvtPipeControl> graph = new (pool) EvtPipeControl();
  ref<TvVideoGuts> guts = new (pool) TvVideoGuts(pool, graph.get(), 0);
  PriorityCalls media;
  videotest::TunerCalls tuner;
  media.given = static_cast<volatile int32_t*>(pool->Alloc(2 * sizeof(int32_t), kOwnerZel));
  media.given[0] = 0;
  media.given[1] = 0;
  guts->SetLinks(&media, &tuner);
  ref<MediaGlobals> globals;
  GetMediaGlobals(&globals);
  globals->SetVideoManager(guts.get());
  ASSERT_EQ(manager->Setup(rows, 3, 2, 0), 0);
  ZelThread* events = manager->SecondaryThread();
  ASSERT_NE(events, nullptr);
  const int32_t pid = events->Pid();
  manager->StopSecondaryThread();
  EXPECT_EQ(media.given[0], pid);
  EXPECT_EQ(media.given[1], 1);
  globals->SetVideoManager(nullptr);
  globals = nullptr;
  pool->Free(const_cast<int32_t*>(media.given));
  guts = nullptr;
  graph = nullptr;
  DestroyMediaGlobals();
}

// The stop reaches the event thread while a dialog it opened waits for keys:
// the dialog ends and the join returns.
TEST_F(ContextManagerTest, StopEndsTheEventThreadWhileADialogWaits) {
  static const ContextRow rows[] = {{0, 0, 2, nullptr}, {1, 0, 2, nullptr}, {2, 0, 2, MakeDialogProbe}};
  manager->SetDialogManager(new (pool) SilentDialogs(manager.get()));
  ASSERT_EQ(manager->Setup(rows, 3, 2, 0), 0);
  manager->Enqueue(Key(kKeySelect));
  for (int32_t i = 0; i < 6000 && !manager->FModal(); i++) usleep(10000);
  EXPECT_EQ(manager->FModal(), 1) << "the dialog did not open";
  manager->StopSecondaryThread();
  EXPECT_EQ(manager->FModal(), 0);
  EXPECT_EQ(manager->GetCurrentContextId(), -1);
}

// --- dialogs ---

class ContextDialogTest : public ContextManagerTest {
 protected:
  Probe* Choice(int32_t n) {
    Probe* probe = Enter(2);
    ref<ZelString> title = new (pool) ZelString("Title");
    dialogs->PrepareDialog(title.get(), nullptr, n);
    for (int32_t i = 0; i < n; i++) dialogs->AddMenuItemWithText(("Row " + std::to_string(i)).c_str(), 10 + i);
    dialogs->SetDefaultResult(10 + n - 1);
    return probe;
  }
};

TEST_F(ContextDialogTest, TimeOutCancelsWithTheDefaultAndSelectChoosesTheHighlight) {
  Choice(3);
  EXPECT_EQ(dialogs->RunDialog(0, 1, 0, nullptr), 12);
  EXPECT_EQ(dialogs->sounds, (std::vector<int32_t>{12, 10}));
  EXPECT_EQ(manager->FModal(), 0);

  Choice(3);
  dialogs->sounds.clear();
  manager->Enqueue(Key(kKeyUp));
  manager->Enqueue(Key(kKeyDown));
  manager->Enqueue(Key(kKeySelect));
  EXPECT_EQ(dialogs->RunDialog(60, 1, DialogManager::kNoSound, nullptr), 11);
  // UP at the top refuses; DOWN moves; SELECT chooses.
  EXPECT_EQ(dialogs->sounds, (std::vector<int32_t>{-1, 2, 7}));
}

// A stop taken by a modal loop ends it as its time-out would, and every
// loop opened after it at once, however many keys are queued.
TEST_F(ContextDialogTest, AStopTakenByAModalLoopEndsItAndEveryLaterOne) {
  Probe* probe = Choice(3);
  Probe* sub = ProbeOf(40);
  manager->Enqueue(Typed(2, 0, 0));
  manager->Enqueue(Key(kKeySelect));
  manager->Enqueue(Key(kKeyStandby));
  EXPECT_EQ(manager->GosubContext(40, 0, nullptr, 60).get(), nullptr);
  ASSERT_EQ(sub->calls, (std::vector<std::string>{"enter:0:2", "timeout", "exit"}));
  EXPECT_EQ(manager->FStopping(), 1);
  // Cancelled with the default, not chosen by the SELECT still queued.
  EXPECT_EQ(dialogs->RunDialog(60, 1, DialogManager::kNoSound, nullptr), 12);
  EXPECT_EQ(manager->FModal(), 0);
  EXPECT_EQ(manager->GetGosubDepth(), 0);
  EXPECT_TRUE(probe->calls.empty());
}

TEST_F(ContextDialogTest, HelpTextsReachTheDialogWithTheirFlag) {
  for (int32_t flags : {0, DialogManager::kHelpTexts}) {
    Enter(2);
    ref<ZelString> title = new (pool) ZelString("Record");
    dialogs->PrepareDialog(title.get(), nullptr, 3);
    dialogs->AddMenuItemWithText("Once", 1, "Records this showing only.");
    dialogs->AddMenuItemWithText("Every week", 2, "Records it each week at this time.");
    dialogs->AddMenuItemWithText("Cancel", 3);
    manager->FlushQueue();
    manager->Enqueue(Key(kKeyDown));
    manager->Enqueue(Key(kKeySelect));
    dialogs->helpOn = -1;
    EXPECT_EQ(dialogs->RunDialog(60, 1, flags | DialogManager::kNoSound, nullptr), 2) << flags;
    EXPECT_EQ(dialogs->helpOn, flags ? 1 : 0);
    EXPECT_EQ(dialogs->help, "Records it each week at this time.") << flags;
  }
}

TEST_F(ContextDialogTest, KeysThatCloseOrRefuseByFlag) {
  struct {
    int32_t rows, flags, key;
    int32_t closes;
  } cases[] = {
      {1, 0, kKeyLeft, 0},
      {1, DialogManager::kInfoDialog, kKeyLeft, 1},
      {2, 0, kKeyLeft, 1},
      {2, 0, kKeyDisplay, 0},
      {2, DialogManager::kDisplayCancels, kKeyDisplay, 1},
      {2, DialogManager::kEnterCancels, kKeyEnter, 1},
      {2, DialogManager::kClearCancels, kKeyClear, 1},
      {2, 0, kKeyGuide, 0},
      {2, 0, kKeyMute, 0},
  };
  for (const auto& c : cases) {
    Choice(c.rows);
    dialogs->sounds.clear();
    manager->FlushQueue();
    manager->Enqueue(Key(c.key));
    // A dialog still open after the key ends by time-out (the cancel sound).
    dialogs->RunDialog(0, 1, c.flags | DialogManager::kNoSound, nullptr);
    const bool refused = !dialogs->sounds.empty() && dialogs->sounds[0] == -1;
    if (c.closes)
      EXPECT_EQ(dialogs->sounds, std::vector<int32_t>{10}) << c.key << " " << c.flags;
    else if (c.key != kKeyMute)
      EXPECT_TRUE(refused) << c.key << " " << c.flags;
    else
      EXPECT_EQ(dialogs->sounds, std::vector<int32_t>{10});
  }
}

TEST_F(ContextDialogTest, GlobalKeyOfAnInfoDialogAndStandbyActAfterTheDialog) {
  Probe* probe = Choice(1);
  int32_t global = 0;
  probe->onSelect = [](Probe*) {
    int32_t* flag = nullptr;
    (void)flag;
    GetDialogManager()->RunDialog(60, 1, DialogManager::kInfoDialog, nullptr);
  };
  // SELECT on the screen opens the dialog; GUIDE closes it and then acts.
  manager->Enqueue(Key(kKeySelect));
  manager->Enqueue(Key(kKeyGuide));
  manager->PollEventNow();
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"key:4"}));
  Pump();
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"key:4", "key:38", "guide"}));

  Choice(2);
  probe->calls.clear();
  manager->Enqueue(Key(kKeyStandby));
  EXPECT_EQ(dialogs->RunDialog(60, 1, 0, &global), 11);
  EXPECT_EQ(global, 0);
  Pump();
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"key:33", "standby"}));
}

TEST_F(ContextDialogTest, CodeEntryAnswersItsDigitsWithLeadingZeros) {
  Enter(2);
  ref<ZelString> title = new (pool) ZelString("Code");
  dialogs->PrepareCodeDialog(title.get(), nullptr, 4);
  for (int32_t k : {16, 16, 20, 18}) manager->Enqueue(Key(k));
  manager->Enqueue(Key(kKeySelect));
  ref<ZelString> code = dialogs->RunCodeDialog(60, 1, 0);
  ASSERT_TRUE(code);
  EXPECT_EQ(std::string(code->Utf8()), "0042");
  // Cancelled: no text.
  dialogs->PrepareCodeDialog(title.get(), nullptr, 4);
  dialogs->SetDefaultResult(-1);
  EXPECT_FALSE(dialogs->RunCodeDialog(0, 1, 0));
}

TEST_F(ContextDialogTest, DumpDuringADialogIsTheDialogsAndKeepsTheCodeOut) {
  Enter(2);
  ref<ZelString> title = new (pool) ZelString("Code");
  dialogs->PrepareCodeDialog(title.get(), nullptr, 4);
  manager->Enqueue(Key(17));
  manager->Enqueue(Key(19));
  manager->Enqueue(Typed(20, 0, 6));
  dialogs->RunDialog(0, 1, 0, nullptr);
  std::ifstream in(KeluPath(kZelStateDumpPath));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().rfind("dialog {", 0), 0u) << text.str();
  EXPECT_EQ(text.str().find("{1}"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("{3}"), std::string::npos) << text.str();
}

TEST_F(ContextDialogTest, RunningWithoutAScreenOrADialogAnswersTheDefault) {
  dialogs->SetDefaultResult(7);
  EXPECT_EQ(dialogs->RunDialog(0, 1, 0, nullptr), 7);
  Enter(2);
  EXPECT_EQ(dialogs->RunDialog(0, 1, 0, nullptr), 7);
  EXPECT_TRUE(dialogs->sounds.empty());
}

}  // namespace

// At the stop a query under way may still hold the manager: its screens go
// then, not when that holder lets go (after the fonts did).
TEST_F(ContextManagerTest, ReleasedScreensGoWhileAnotherHolderKeepsTheManager) {
  bool homeFreed = false, subFreed = false;
  Enter(2)->freed = &homeFreed;
  ProbeOf(40)->freed = &subFreed;
  // A dialog shown before keeps its screen, with the texts it drew.
  ref<ZelString> title = new (pool) ZelString("Title");
  dialogs->PrepareDialog(title.get(), nullptr, 1);
  dialogs->AddMenuItemWithText("Row", 10);
  dialogs->RunDialog(0, 1, 0, nullptr);
  ASSERT_NE(dialogs->GetScreen(), nullptr);
  ref<ContextManager> query = manager;
  manager->ReleaseScreens();
  EXPECT_TRUE(homeFreed);
  EXPECT_TRUE(subFreed);
  EXPECT_EQ(dialogs->GetScreen(), nullptr);
  EXPECT_EQ(dialogs->GetDialog(), nullptr);
  EXPECT_EQ(manager->GetCurrentContext(), nullptr);
  EXPECT_EQ(manager->FindContextStatus(2)->screenM.get(), nullptr);
}
