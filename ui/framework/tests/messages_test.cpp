/*
 * Checks the messages the box writes to itself: which kinds hold for a given state, what text they
 * get, and when the manager creates or retires them. The fixture starts from a box for which no
 * rule holds, and each test changes the setup until one does. BuildMessageState takes a snapshot
 * that MessageKindHolds judges, while Refresh, ProcessMessages and FMessagesBeforeMenu act on the
 * database through the attached policy. The results are read back from the board and notice boxes.
 * Attach has to come before any call that is meant to create or retire messages.
 */
#include "ui/framework/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetupphoneconfig.h"
#include "db/config/dbvxstateutil.h"
#include "db/schema/dbmessageitem.h"
#include "platform/clock.h"
#include "pvr/recorder/messagemanager.h"
#include "pvr/recorder/pvrglobals.h"
#include "runtime/tests/logcapture.h"
#include "testing/kelutest.h"
#include "graphics/tests/fontmodule.h"
#include "graphics/tvfontmanager.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/messageiterator.h"
#include "ui/framework/screenbase.h"
#include "ui/framework/tests/uifixture.h"

namespace {

constexpr int32_t kToday = 20000;

struct LocalMessages : uitest::UiDrawVolume {
  std::unique_ptr<logtest::BoundSocket> log;
  ref<MessageManager> manager;

  void SetUp() override {
    UiDrawVolume::SetUp();
    // Bound before the manager exists, so that what the code logs can be read back through Logged.
    log = std::make_unique<logtest::BoundSocket>("/dev/log");
    At(kToday, 11 * 3600);
    PVRGlobals::Create();
    manager = new (pool) MessageManager();
    PVRGlobals::SetMessageManager(manager.get());
    // A box that called today and is authorised for the toll-free number:
    // no rule holds.
    ASSERT_EQ(SetLastSuccessPgdCall(pool, kToday * 86400), 0);
    ASSERT_EQ(SetTollFreeAuth(pool, 1), 0);
    ASSERT_EQ(SetTollFreeNum(pool, Text("8005550100").get()), 0);
  }
  void TearDown() override {
    // The fixture's own reference and the one in the globals are both dropped before the globals
    // and the volume go.
    manager = nullptr;
    PVRGlobals::SetMessageManager(nullptr);
    PVRGlobals::Destroy();
    KeluClockSetOffset(0);
    log.reset();
    UiDrawVolume::TearDown();
  }
  static void At(int32_t day, int32_t second) {
    ZelTime host;
    host.Now();
    int64_t want = (int64_t{day} * 86400 + second) * ZelTime::kNsPerSec;
    KeluClockSetOffset(KeluClockOffset() + want - host.Value());
  }
  // Kept out of SetUp because some tests first check how the manager behaves without a policy.
  void Attach() { manager->SetPolicy(new (pool) MessagePolicy()); }
  bool Logged(const std::string& text) {
    // Draining takes the records off the socket, so a text can be found once; records drained
    // along with a match are lost to later calls.
    for (const std::string& r : log->Drain(100))
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
  static const MessageRow& Row(int32_t number) {
    int32_t n = 0;
    const MessageRow* rows = MessagePolicy::StandardRows(&n);
    for (int32_t i = 0; i < n; i++)
      if (rows[i].number == number) return rows[i];
    rows = MessagePolicy::LocalRows(&n);
    for (int32_t i = 0; i < n; i++)
      if (rows[i].number == number) return rows[i];
    // Static, because the function returns a reference that must outlive the call. ADD_FAILURE
    // marks the test as failed but lets it run on with this empty row.
    static const MessageRow none{};
    ADD_FAILURE() << "no row " << number;
    return none;
  }
  // A snapshot: setup changes made afterwards show only in a state built anew.
  MessageState State() {
    MessageState s;
    BuildMessageState(&s, pool, 0);
    return s;
  }
  // A stored local message of a kind in one destination.
  DbObjId Store(int32_t kind, int32_t destination) {
    DbObjId id = DbNullObjId;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbMessageItem> m;
                ZelStatus st = DbMessageItem::New(kToday - 1, 3600, &m);
                if (st != kZelOk) return st;
                // The kind is what marks a message as local; Box passes over messages without one.
                // No read date is set, so the message is unread.
                m->SetLocalMessageType(kind);
                m->AddDestination(destination);
                m->SetExpirationDate(kToday + 10);
                id = m->GetObjectId();
                return kZelOk;
              }),
              0);
    return id;
  }
  struct Found {
    int32_t kind, destination;
    std::string body;
  };
  // The local messages of a box, last to first.
  std::vector<Found> Box(int32_t box) {
    std::vector<Found> out;
    MessageIterator it(pool, box);
    for (it.First(pool); it.FValid(); it.Next(pool)) {
      ref<DbMessageItem> m = it.GetCurrent(pool);
      if (!m || !m->HasLocalMessageType()) continue;
      ref<ZelString> body;
      if (m->HasBody()) m->GetBody(&body);
      out.push_back({m->GetLocalMessageType(), box, Str(body)});
    }
    return out;
  }
  static std::vector<int32_t> Kinds(const std::vector<Found>& found) {
    std::vector<int32_t> kinds;
    for (const Found& f : found) kinds.push_back(f.kind);
    return kinds;
  }
};

TEST_F(LocalMessages, TextsAndPlurals) {
  // Both %d and %s take the next string in turn and %% gives one percent sign. The fourth
  // placeholder has no argument left and becomes empty.
  EXPECT_EQ(FormatMessageText("%d day%s, %d%% of %s", {"2", "s", "50"}), "2 days, 50% of ");
  // A lone percent sign at the end stays as it is.
  EXPECT_EQ(FormatMessageText("100%", {}), "100%");

  MessageState state = State();
  const MessageRow& guide = Row(6);
  struct Case {
    int32_t left;
    const char* plural;
  };
  for (Case c : {Case{1, ""}, Case{0, "s"}, Case{2, "s"}}) {
    // The state is changed by hand, so no guide data is needed to try the singular and both plural
    // cases; 0 takes the plural like 2.
    state.guideDaysLeft = c.left;
    ref<DbMessageItem> m;
    CreateMessageFromRow(&m, pool, state, guide, 'P');
    EXPECT_EQ(BodyGuideDaysLeft(state, guide, m.get(), 1), 1);
    ref<ZelString> body;
    m->GetBody(&body);
    std::string n = std::to_string(c.left);
    EXPECT_EQ(Str(body), FormatMessageText(Res(guide.base + 2), {n, c.plural, n, c.plural})) << c.left;
  }

  // Forty days without a call, thirty allowed: nothing remains, never less.
  state.lastCall = ZelTime(state.now.Value() - int64_t{40} * 86400 * ZelTime::kNsPerSec);
  // The thirty allowed days are a resource, checked here because the text below depends on it: 30
  // - 40 is -10, which must be shown as 0.
  ASSERT_EQ(RmGetInteger(0x190015), 30);
  const MessageRow& overdue = Row(4);
  ref<DbMessageItem> m;
  CreateMessageFromRow(&m, pool, state, overdue, 'M');
  BodyCallOverdue(state, overdue, m.get(), 1);
  ref<ZelString> body;
  m->GetBody(&body);
  EXPECT_EQ(Str(body), FormatMessageText(Res(overdue.base + 2), {"40", "s", "0", "s"}));
}

TEST_F(LocalMessages, MessageFromRowTakesItsResources) {
  MessageState state = State();
  // A row's resources follow its base number: subject at +0, sender at +1, body at +2, priority at
  // +4, days until expiry at +5, display frequency at +6 and the remaining count at +7.
  const MessageRow& row = Row(6);
  ref<DbMessageItem> m;
  // With 'P' the message is addressed to the notices and not to the board.
  CreateMessageFromRow(&m, pool, state, row, 'P');
  ref<ZelString> subject, from;
  m->GetSubject(&subject);
  m->GetFrom(&from);
  EXPECT_EQ(Str(subject), Res(row.base));
  EXPECT_EQ(Str(from), Res(row.base + 1));
  EXPECT_EQ(m->GetLocalMessageType(), 6);
  EXPECT_EQ(m->GetPriority(), std::stoi(Res(row.base + 4)));
  EXPECT_EQ(m->GetExpirationDate(), kToday + std::stoi(Res(row.base + 5)));
  EXPECT_EQ(m->GetDisplayFrequency(), std::stoi(Res(row.base + 6)));
  EXPECT_EQ(m->GetWrvnCountRemaining(), std::stoi(Res(row.base + 7)));
  EXPECT_TRUE(MessageItemHasDestination(m.get(), kDestinationNotice));
  EXPECT_FALSE(MessageItemHasDestination(m.get(), kDestinationBoard));

  // The same body again changes nothing, not even the stamp.
  m->SetDateGenerated(kToday - 3);
  m->SetDateRead(kToday - 1);
  EXPECT_EQ(SetMessageBody(m.get(), Res(row.base + 2)), 0);
  EXPECT_EQ(m->GetDateGenerated(), kToday - 3);
  // A changed body returns 1 and makes the message new again: it is stamped with today and its
  // read date is cleared, so a reader sees it as unread.
  EXPECT_EQ(SetMessageBody(m.get(), "other"), 1);
  EXPECT_EQ(m->GetDateGenerated(), kToday);
  EXPECT_EQ(m->GetDateRead(), 0);
}

TEST_F(LocalMessages, CountersAndEventGroups) {
  manager->AddNewMessages(2);
  // Removing 5 from 2 stops at 0. The later 3 - 1 = 2 also shows that no debt of -3 was carried
  // along.
  manager->RemoveNewMessages(5);
  EXPECT_EQ(manager->GetNewMessageCount(), 0);
  manager->AddNewMessages(3);
  manager->RemoveNewMessages(1);
  EXPECT_EQ(manager->GetNewMessageCount(), 2);

  ref<MessagePolicy> policy(new (pool) MessagePolicy());
  struct Case {
    int32_t event, group;
  };
  // Events 0 to 2 have a group of their own number; the others tried here, negative or too large,
  // give -1.
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, -1}, Case{-1, -1}, Case{45, -1}})
    EXPECT_EQ(policy->GroupForEvent(c.event), c.group) << c.event;

  manager->ProcessMessages(1);  // no policy yet
  // Without a policy even event 1, which has a group, is reported as invalid.
  EXPECT_TRUE(Logged("ProcessMessages: Invalid Event ID: 1"));
  Attach();
  manager->ProcessMessages(7);
  EXPECT_TRUE(Logged("ProcessMessages: Invalid Event ID: 7"));
  EXPECT_TRUE(Box(kMessageBoxBoard).empty());
}

TEST_F(LocalMessages, PhoneRulesCreateOnlyWhenAllowed) {
  // Dialling the toll-free number without the authorisation: kind 7 holds,
  // kind 8 does not; kind 13 holds too but its table only retires.
  ASSERT_EQ(SetTollFreeAuth(pool, 0), 0);
  // The same number that SetUp stored as toll-free, which together with the missing authorisation
  // makes kind 7 hold.
  ASSERT_EQ(SetDialInNum(pool, Text("8005550100").get()), 0);
  MessageState state = State();
  EXPECT_TRUE(MessageKindHolds(7, state));
  EXPECT_FALSE(MessageKindHolds(8, state));
  EXPECT_TRUE(MessageKindHolds(13, state));
  Attach();
  manager->Refresh();
  std::vector<Found> board = Box(kMessageBoxBoard);
  ASSERT_EQ(Kinds(board), (std::vector<int32_t>{7}));
  // The body is the row's text with a second resource appended directly.
  EXPECT_EQ(board[0].body, Res(Row(7).base + 2) + Res(0x1900dc));
  EXPECT_TRUE(HasNewMessages());
  EXPECT_EQ(manager->GetNewMessageCount(), 1);

  // The event of group 0 may create kind 13.
  manager->ProcessMessages(0);
  board = Box(kMessageBoxBoard);
  std::vector<int32_t> kinds = Kinds(board);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 13), 1);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 7), 1) << "an unchanged body makes no copy";

  // A local area code that is not one name of digits never checks out.
  ASSERT_EQ(SetDialInNum(pool, Text("5551234").get()), 0);
  // The plain 408 is expected to leave kind 8 holding too, so being made of digits is not enough.
  // The state is rebuilt for each code to pick up the change.
  for (const char* code : {"408", "../State", "408/x", ""}) {
    ASSERT_EQ(SetLocalAreaCode(pool, Text(code).get()), 0);
    EXPECT_TRUE(MessageKindHolds(8, State())) << code;
  }
}

TEST_F(LocalMessages, NoticesRetireBoardMessagesStay) {
  Store(5, kDestinationNotice);
  Store(5, kDestinationBoard);
  Attach();
  // No notice time is set before the first refresh.
  EXPECT_EQ(manager->nextNoticeM.Value(), 0);
  manager->Refresh();
  EXPECT_TRUE(Box(kMessageBoxNotices).empty());
  EXPECT_EQ(Kinds(Box(kMessageBoxBoard)), (std::vector<int32_t>{5}));
}

TEST_F(LocalMessages, DemonstrationWithoutGuideShowsANoticeBeforeTheMenu) {
  ASSERT_EQ(SetFDemoMode(pool, 1), 0);
  ASSERT_EQ(SetComplete(pool, kSetupCompleteBit2, 1), 0);
  ASSERT_TRUE(FSetupCompleteBit2(1));
  MessageState state = State();
  EXPECT_EQ(state.guideDaysLeft, 0);
  EXPECT_TRUE(MessageKindHolds(24, state));

  // Without a policy nothing is checked.
  EXPECT_EQ(manager->FMessagesBeforeMenu(), 0);
  Attach();
  // Refresh has not run since the policy was attached, so this call does the check itself and
  // creates the notice it reports.
  EXPECT_EQ(manager->FMessagesBeforeMenu(), 1);
  std::vector<Found> notices = Box(kMessageBoxNotices);
  ASSERT_EQ(Kinds(notices), (std::vector<int32_t>{24}));
  EXPECT_EQ(notices[0].body, Res(Row(24).base + 2) + Res(0x190011));
  EXPECT_TRUE(Box(kMessageBoxBoard).empty());
  // Only board messages count as new, so a waiting notice leaves this false.
  EXPECT_FALSE(HasNewMessages());

  // Out of demonstration mode the notice is retired, and the empty guide
  // is told as such (kind 19, on the board and as a notice).
  ASSERT_EQ(SetFDemoMode(pool, 0), 0);
  manager->Refresh();
  EXPECT_EQ(Kinds(Box(kMessageBoxNotices)), (std::vector<int32_t>{19}));
  EXPECT_EQ(Kinds(Box(kMessageBoxBoard)), (std::vector<int32_t>{19}));
}

// A unit with a satellite receiver is told of missed calls by days (7 and
// 14, from 21, from 30; in demonstration from 7) and never of a short guide.
TEST_F(LocalMessages, SatelliteUnitsCountDaysSinceTheLastCall) {
  ASSERT_EQ(SetComplete(pool, kSetupCompleteBit2, 1), 0);
  struct Case {
    int32_t days;  // -1: the box has never called
    int32_t demo;
    int32_t digital;
    // Listed in the order in which the loop below tries the kinds, since the vectors are compared
    // element by element.
    std::vector<int32_t> holds;  // of 4, 17, 18, 22, 6, 19
  } cases[] = {
      {7, 0, 1, {4}},        {14, 0, 1, {4}},  {10, 0, 1, {}},       {21, 0, 1, {17}},
      {30, 0, 1, {18}},      {7, 1, 1, {22}},  {30, 1, 1, {22}},     {6, 1, 1, {}},
      {7, 0, 0, {19}},       {30, 0, 0, {18}},
      // No call yet counts no days (not the days since 1970).
      {-1, 0, 1, {}},        {-1, 1, 1, {}},   {-1, 0, 0, {19}},
  };
  for (const Case& c : cases) {
    kelutest::WriteFile(kelutest::Root() + "/dev/mswitch0",
                        "kind=2 digital=" + std::to_string(c.digital) + " analog=1\n");
    // Makes the next state take the capabilities from the file just written instead of those found
    // for the previous case.
    ZelHwCap::ResetProbeForTesting();
    ASSERT_EQ(SetFDemoMode(pool, c.demo), 0);
    // A stored 0 stands for no call. Otherwise the value is in seconds: 30 days back gives 19970 *
    // 86400 = 1725408000, which still fits in 32 bits.
    ASSERT_EQ(SetLastSuccessPgdCall(pool, c.days < 0 ? 0 : (kToday - c.days) * 86400), 0);
    MessageState state = State();
    EXPECT_EQ(state.satellite, c.digital);
    if (c.days < 0) {
      // Subtracting a time of 0 from today would give 20000 days and set off the overdue rules.
      EXPECT_EQ(DaysSinceCall(state), 0);
    }
    std::vector<int32_t> holds;
    for (int32_t kind : {4, 17, 18, 22, 6, 19})
      if (MessageKindHolds(kind, state)) holds.push_back(kind);
    EXPECT_EQ(holds, c.holds) << c.days << " days, demo " << c.demo << ", digital " << c.digital;
  }
}

TEST_F(LocalMessages, NowShowingGoesToTheMainMenuWhileANoticeWaits) {
  log.reset();  // the screens log their missing resources: nobody reads here
  fonttest::InstallBuiltInFaces();
  ASSERT_EQ(TvFontManagerInit(pool), 0);
  ref<ContextManager> contexts(new (pool) ContextManager(nullptr));
  GetUiLibGlobals()->SetContextManager(contexts.get());
  Attach();
  auto press = [&]() {
    // Each press starts from the same context, so its result does not depend on where the previous
    // one ended.
    contexts->GotoContext(40, 0, nullptr);
    contexts->GetCurrentContext()->OnKey(kKeyNowShowing);
    return contexts->GetCurrentContextId();
  };
  EXPECT_EQ(press(), kContextNowShowing);
  Store(30, kDestinationNotice);  // never read: due at once
  // A check time of 0 is already past, so the second press need not wait for a later check to find
  // the new notice.
  manager->SetNextCheckTime(ZelTime(0));
  EXPECT_EQ(press(), kContextMainMenu);
  // The globals must stop pointing at the context manager before the last reference here is
  // released.
  GetUiLibGlobals()->SetContextManager(nullptr);
  contexts = nullptr;
  // The screens' regions hold the font graphics they drew with.
  GetUiLibGlobals()->SetCurrentScreen(nullptr);
  TvFontManagerShutdown();
}

}  // namespace
