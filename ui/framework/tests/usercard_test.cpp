// The locks of a unit with an access card, against the simulated receiver
// playing the card: the card's messages reach the real broker through the
// context manager's delivery, and what the box tells the card is read back
// from the receiver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbvxstateutil.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbuser.h"
#include "db/schema/dbvismorastate.h"
#include "events/evtpipe.h"
#include "pvr/recorder/pvrglobals.h"
#include "satellite/card/cam.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammanager.h"
#include "testing/cardpeer.h"
#include "testing/kelutest.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/iconwellutils.h"
#include "ui/framework/lockrecovery.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/userbroker.h"
#include "ui/framework/vxcontext.h"

namespace {

using kelutest::Bytes;
using kelutest::CardMessage;

struct CardLocks : uitest::UiDrawVolume {
  ref<EvtPipeControl> graph;
  ref<ContextManager> contexts;
  ref<UserBroker> broker;
  std::unique_ptr<kelutest::CardPeer> peer;
  ref<Cam> cam;

  void SetUp() override {
    UiDrawVolume::SetUp();
    // Nobody reads the log here; a bound socket would fill.
    log.reset();
    setenv(kWrongCodeDelaySetting, "0", 1);
    Standard(0);
    kelutest::WriteFile(kelutest::Root() + "/dev/mswitch0", "kind=2 digital=1 analog=1\n");
    ZelHwCap::ResetProbeForTesting();
    PVRGlobals::Create();
    graph = new (pool) EvtPipeControl();
    contexts = new (pool) ContextManager(graph.get());
    GetUiLibGlobals()->SetContextManager(contexts.get());
    timeval quick = {0, 50000};
    CamManagerSetReadTimeout(quick);
    peer = std::make_unique<kelutest::CardPeer>();
    cam = new (pool) Cam(graph.get());
    CamGlobals::Create(pool);
    SetCamGlobalsCam(cam.get());
    ConnectCardToScreens(graph.get(), contexts.get());
    ASSERT_EQ(CreateUserBroker(pool, &broker), 0);
    ASSERT_TRUE(dynamic_cast<StelvixUserBroker*>(broker.get()));
  }
  void TearDown() override {
    broker = nullptr;
    PVRGlobals::SetUserBroker(nullptr);
    PVRGlobals::Destroy();
    DisconnectCardFromScreens(graph.get(), contexts.get());
    SetCamGlobalsCam(nullptr);
    CamGlobals::Destroy();
    if (cam) cam->Stop();
    cam = nullptr;
    peer.reset();
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetContextManager(nullptr);
    contexts = nullptr;
    graph->Shutdown();
    graph = nullptr;
    unsetenv(kWrongCodeDelaySetting);
    UiDrawVolume::TearDown();
  }

  // What the box wrote to the card with the command, in order.
  std::vector<kelutest::CardPeer::HostRequest> Sent(uint16_t command) {
    std::vector<kelutest::CardPeer::HostRequest> v;
    for (auto& r : peer->Recorded())
      if (r.request == kSatIoWrite && !r.message.empty() && r.Command() == command) v.push_back(r);
    return v;
  }
  bool WaitSent(uint16_t command, size_t n) {
    return kelutest::Eventually([&] { return Sent(command).size() >= n; });
  }
  // The card sends the message; the context manager hands on what arrives
  // until the card's cache is empty again (only its delivery takes them).
  bool Arrive(const Bytes& message) {
    peer->Send(message);
    if (!kelutest::Eventually([&] { return cam->CachedCount() > 0; })) return false;
    return kelutest::Eventually([&] {
      while (contexts->PollEventNow() != NOEVENT) {
      }
      return cam->CachedCount() == 0;
    });
  }
  // The card answers the box's n-th request of the kind.
  bool Reply(uint16_t asked, size_t n, uint16_t command, const Bytes& payload) {
    if (!WaitSent(asked, n)) return false;
    return Arrive(CardMessage(command, 32, Sent(asked)[n - 1].Cookie(), payload));
  }
  // The card is inserted and pairs; the box asks for its limits and the
  // card answers with `limits` (status, then the code word).
  bool Pair(const Bytes& limits) {
    const size_t asked = Sent(kCamGetUserLimits).size();
    return Arrive(CardMessage(kCamUICamInserted, 32, 0x500)) &&
           Arrive(CardMessage(kCamSetCamConfig, 32, 0x501, {0, 0, 0, 0, 1})) &&
           Reply(kCamGetUserLimits, asked + 1, kCamGetUserLimitsResponse, limits);
  }
  bool Remove() { return Arrive(CardMessage(kCamUICamRemoved, 32, 0x502)); }

  // The fields of the last SetUserLimits once there are n of them.
  struct Limits {
    uint32_t code = 0;
    int32_t rank = -1;
    int32_t cents = -1;
  };
  Limits SentLimits(size_t n) {
    Limits l;
    if (!WaitSent(kCamSetUserLimits, n)) return l;
    const Bytes m = Sent(kCamSetUserLimits)[n - 1].message;
    if (m.size() < 20) return l;
    l.code = (uint32_t{m[13]} << 24) | (uint32_t{m[14]} << 16) | (uint32_t{m[15]} << 8) | m[16];
    l.rank = m[17];
    l.cents = (m[18] << 8) | m[19];
    return l;
  }
  size_t LimitsSent() { return Sent(kCamSetUserLimits).size(); }

  int32_t StoredLockState() {
    ref<DbVismoraState> vx;
    EXPECT_EQ(GetVxState(pool, &vx), 0);
    return vx && vx->HasLockState() ? vx->GetLockState() : -1;
  }
  // The next start of the interface, with the card's state as it is: the
  // new broker takes the old one's place.
  ref<UserBroker> Restart() {
    PVRGlobals::SetUserBroker(nullptr);
    EXPECT_EQ(CreateUserBroker(pool, &broker), 0);
    return broker;
  }
  std::string Code() { return broker->userM->GetLockCode(); }
};

TEST_F(CardLocks, TheCardsCodeAndLockStateWinWhenItPairs) {
  struct Case {
    const char* name;
    const char* boxCode;
    Bytes limits;  // status, code word
    const char* wantCode;
    int32_t wantState;
    bool echoed;  // the box tells the card the state it took (a refusing
                  // card counts as absent)
  } cases[] = {
      {"locked, two digits", "1234", {0, 0x80, 0, 0, 42}, "0042", kLocksOn, true},
      {"open, four digits", kNoLockCode, {0, 0, 0, 0x04, 0xD2}, "1234", kLocksOff, true},
      {"a refusing status", "1234", {1, 0x80, 0, 0, 42}, "1234", kLocksOff, false},
      {"no code on either side", kNoLockCode, {0, 0, 0, 0, 0}, kNoLockCode, kLocksOff, true},
      {"the code 0000, locked", kNoLockCode, {0, 0x80, 0, 0, 0}, "0000", kLocksOn, true},
      {"the code 0000, open", "0000", {0, 0, 0, 0, 0}, "0000", kLocksOff, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Remove()) << c.name;
    // Without a card nothing is sent.
    ASSERT_EQ(broker->SetLockCode(c.boxCode), 0) << c.name;
    ASSERT_EQ(broker->ChangeLockState(kLocksOff), 0) << c.name;
    const size_t before = LimitsSent();
    ASSERT_TRUE(Pair(c.limits)) << c.name;
    EXPECT_EQ(Code(), c.wantCode) << c.name;
    EXPECT_EQ(broker->GetLockState(), c.wantState) << c.name;
    EXPECT_EQ(StoredLockState(), c.wantState) << c.name;
    if (!c.echoed) continue;
    Limits l = SentLimits(before + 1);
    uint32_t number = static_cast<uint32_t>(strtoul(c.wantCode, nullptr, 10));
    EXPECT_EQ(l.code, number | (c.wantState == kLocksOn ? 0x80000000u : 0)) << c.name;
    // The next change is the next message: nothing was sent in between.
    ASSERT_EQ(broker->SetLockCode("9876"), 0);
    EXPECT_EQ(SentLimits(before + 2).code & 0x7fffffffu, 9876u) << c.name;
  }
  // A restart keeps what the card gave.
  ASSERT_TRUE(Remove());
  ASSERT_TRUE(Pair({0, 0x80, 0, 0, 42}));
  ref<UserBroker> again = Restart();
  EXPECT_STREQ(again->userM->GetLockCode(), "0042");
  EXPECT_EQ(again->GetLockState(), kLocksOn);
}

TEST_F(CardLocks, EveryChangeGoesToAPairedCardAndNoneWithout) {
  ASSERT_TRUE(Pair({0, 0, 0, 0x04, 0x57}));  // 1111, open
  size_t n = LimitsSent();
  ASSERT_GE(n, 1u);
  auto* user = static_cast<StelvixUser*>(broker->userM.get());
  ref<RatingsLimits> open(new (pool) RatingsLimits());
  open->nTvLimitM = 6;
  open->nMpaaLimitM = 5;
  struct Step {
    const char* name;
    std::function<ZelStatus()> change;
    Limits want;
  } steps[] = {
      {"a new code", [&] { return broker->SetLockCode("0042"); }, {0x2A, 5, 1000}},
      {"locks on", [&] { return broker->ChangeLockState(kLocksOn); }, {0x8000002A, 5, 1000}},
      // TV 6 and MPAA 5 both rank 6.
      {"open limits", [&] { return user->SetRatingsLimits(open.get()); }, {0x8000002A, 6, 1000}},
      {"a spending limit past the cap", [&] { return user->SetSpendingLimit(1000); }, {0x8000002A, 6, 65500}},
      {"a temporary unlock", [&] { return broker->ChangeLockState(kLocksTemporarilyOff); }, {0x2A, 6, 65500}},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(s.change(), 0) << s.name;
    Limits got = SentLimits(++n);
    EXPECT_EQ(got.code, s.want.code) << s.name;
    EXPECT_EQ(got.rank, s.want.rank) << s.name;
    EXPECT_EQ(got.cents, s.want.cents) << s.name;
  }
  // The card's answer to them is taken and needs nothing.
  ASSERT_TRUE(Reply(kCamSetUserLimits, n, kCamSetUserLimitsResponse, {0}));

  // A removed card hears nothing until it pairs again.
  ASSERT_TRUE(Remove());
  ASSERT_EQ(broker->SetLockCode("5555"), 0);
  ASSERT_EQ(user->SetSpendingLimit(3), 0);
  ASSERT_TRUE(Pair({0, 0, 0, 0x15, 0xB3}));  // its own code, 5555, open
  EXPECT_EQ(SentLimits(n + 1).code, 5555u);
  EXPECT_EQ(SentLimits(n + 1).cents, 300);
  ASSERT_EQ(broker->ChangeLockState(kLocksOn), 0);
  EXPECT_EQ(SentLimits(n + 2).code, 0x800015B3u);
}

TEST_F(CardLocks, AnInsertedPairedCardIsAskedForItsLimits) {
  // Inserted but not paired: only the card interface's own question.
  ASSERT_TRUE(Arrive(CardMessage(kCamUICamInserted, 32, 0x600)));
  ASSERT_TRUE(Arrive(CardMessage(kCamSetCamConfig, 32, 0x601, {0, 0, 0, 0, 1})));
  ASSERT_TRUE(WaitSent(kCamGetUserLimits, 1));
  EXPECT_EQ(Sent(kCamGetUserLimits).size(), 1u);
  // Inserted again while paired: the broker asks, and takes the answer.
  ASSERT_TRUE(Arrive(CardMessage(kCamUICamInserted, 32, 0x602)));
  ASSERT_TRUE(Reply(kCamGetUserLimits, 2, kCamGetUserLimitsResponse, {0, 0x80, 0, 0x1A, 0x0A}));
  EXPECT_EQ(Code(), "6666");
  EXPECT_EQ(broker->GetLockState(), kLocksOn);
}

TEST_F(CardLocks, TheServiceClearingTheCodeOpensTheLocks) {
  ASSERT_TRUE(Pair({0, 0x80, 0, 0x04, 0xD2}));  // 1234, locked
  ASSERT_EQ(Code(), "1234");
  ASSERT_EQ(broker->GetLockState(), kLocksOn);
  // A unit with a card takes only its code, never the day's recovery code.
  ref<ZelString> today;
  GetLockRecoveryCode(pool, &today);
  if (today) {
    EXPECT_FALSE(CheckLockCode(today->Utf8(), today->Utf8(), true));
  }
  EXPECT_TRUE(CheckLockCode("1234", today ? today->Utf8() : nullptr, true));
  // Two wrong codes within the window count one.
  EXPECT_FALSE(CheckLockCode("0000", nullptr, false));
  EXPECT_FALSE(CheckLockCode("0000", nullptr, false));
  ASSERT_EQ(broker->userM->nFailedAttemptsM, 1);

  const size_t n = LimitsSent();
  ASSERT_TRUE(Arrive(CardMessage(kCamPasswordCleared, 32, 0x700)));
  EXPECT_FALSE(broker->HasLockCode());
  EXPECT_EQ(broker->GetLockState(), kLocksOff);
  EXPECT_EQ(StoredLockState(), kLocksOff);
  EXPECT_EQ(broker->userM->nFailedAttemptsM, 0);
  ref<DbUser> stored;
  ASSERT_EQ(DbUser::Fetch(broker->userM->userM, &stored), 0);
  EXPECT_EQ(stored->GetPasswordDelay(), 0);
  EXPECT_EQ(SentLimits(n + 1).code, 0u);
  ref<UserBroker> again = Restart();
  EXPECT_FALSE(again->HasLockCode());
  EXPECT_EQ(again->GetLockState(), kLocksOff);

  // Without a paired card the message changes nothing.
  ASSERT_TRUE(Remove());
  ASSERT_EQ(broker->SetLockCode("4321"), 0);
  ASSERT_EQ(broker->ChangeLockState(kLocksOn), 0);
  ASSERT_TRUE(Arrive(CardMessage(kCamPasswordCleared, 32, 0x701)));
  EXPECT_EQ(Code(), "4321");
  EXPECT_EQ(broker->GetLockState(), kLocksOn);
}

TEST_F(CardLocks, TheCardsMailLightsTheMailIcon) {
  ref<ZelString> text;
  IconWellUtils::MailGetDescriptionText(&text, pool);
  EXPECT_EQ(Str(text), Res(kRmMailNone));
  ASSERT_TRUE(Arrive(CardMessage(kCamNewEmail, 32, 0x800, {1})));
  IconWellUtils::MailGetDescriptionText(&text, pool);
  EXPECT_EQ(Str(text), Res(kRmMailNew) + Res(kRmMailNewSuffix));
  ASSERT_TRUE(Arrive(CardMessage(kCamNewEmail, 32, 0x801, {0})));
  IconWellUtils::MailGetDescriptionText(&text, pool);
  EXPECT_EQ(Str(text), Res(kRmMailNone));
}

// The satellite guide's channels are held in memory only: a restart must
// not unlock what was locked.
TEST_F(CardLocks, LockedGuideChannelsStayLockedAfterARestart) {
  auto station = [&](const char* call) {
    ref<DbStation> s;
    EXPECT_EQ(Commit([&]() { return DbStation::New(Text(call).get(), Text(call).get(), &s); }), 0);
    return s ? s->GetObjectId() : DbNullObjId;
  };
  const DbObjId a = station("AAA"), b = station("BBB");
  auto channel = [&](const DbObjId& st, uint32_t guide) {
    uint32_t words[kDbEntryWords] = {kDbEntryInGuide, 7, 0, 0, static_cast<uint32_t>(st.idFile), guide};
    return ref<DbChannelListItem>(new (pool) DbChannelListItem(0, 0, words, nullptr));
  };
  ref<DbChannelListItem> a1 = channel(a, 71), a2 = channel(a, 72), b1 = channel(b, 81);
  ref<DbProgram> p;
  DbProgram::NewDetached(&p, pool, Text("Show"));
  p->SetTvRating(1);
  auto allowed = [&](User* u, DbChannelListItem* ch) {
    ref<DbShowing> s;
    DbShowing::NewDetached(&s, pool, 11386, 1800, 3600);
    s->SetStationRef(ch->GetStationRef());
    return u->EvaluateShowing(true, s.get(), p.get(), nullptr, 0, ch, false, kLocksOn);
  };

  ASSERT_EQ(broker->LockChannel(a, a1->GetSecondRef(), true), 0);
  EXPECT_FALSE(allowed(broker->userM.get(), a1.get()));
  EXPECT_TRUE(allowed(broker->userM.get(), a2.get()));
  // The station's other guide channel is a channel of its own.
  ASSERT_EQ(broker->LockChannel(a, a2->GetSecondRef(), true), 0);
  EXPECT_FALSE(allowed(broker->userM.get(), a2.get()));
  EXPECT_TRUE(allowed(broker->userM.get(), b1.get()));
  // A satellite unit counts the entries.
  EXPECT_EQ(broker->userM->GetBlockedChannelCountNoRetry(nullptr, 0), 2);

  ref<UserBroker> again = Restart();
  EXPECT_EQ(again->userM->GetBlockedChannelCountNoRetry(nullptr, 0), 2);
  EXPECT_FALSE(allowed(again->userM.get(), a1.get()));
  EXPECT_FALSE(allowed(again->userM.get(), a2.get()));
  EXPECT_TRUE(allowed(again->userM.get(), b1.get()));
  // Unlocking one keeps the other through the next restart; unlocking
  // both leaves the station open.
  ASSERT_EQ(again->LockChannel(a, a1->GetSecondRef(), false), 0);
  EXPECT_FALSE(allowed(Restart()->userM.get(), a2.get()));
  ASSERT_EQ(broker->LockChannel(a, a2->GetSecondRef(), false), 0);
  EXPECT_TRUE(allowed(broker->userM.get(), a1.get()));
  EXPECT_TRUE(allowed(Restart()->userM.get(), a2.get()));
}

}  // namespace
