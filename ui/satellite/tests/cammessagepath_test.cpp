// The card's messages from the simulated card to the screens: the card
// manager announces each one to the real context manager, which takes it
// from the card's cache once and hands it on; what the current screen does
// with each code, and the card's default answer to what nobody took.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/config/dbsetupgeneralconfig.h"
#include "media/clips/mediaglobals.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/userbroker.h"
#include "satellite/card/cammsgcard.h"
#include "satellite/guide/apgcam.h"
#include "graphics/resourcemanager.h"
#include "ui/framework/vxcontext.h"
#include "ui/satellite/apgprogresscontext.h"
#include "ui/satellite/apgstatemachine.h"
#include "ui/satellite/stelvixutils.h"
#include "ui/watch/osdmessagecontrol.h"
#include "ui/watch/watchvideobase.h"
#include "video/satvideomanager.h"
#include "ui/satellite/tests/cardscreenbox.h"

namespace {

using cardui::Bytes;
using cardui::CardMessage;

constexpr int32_t kChainingContext = 95;
constexpr uint16_t kEvtCardText = 69;

// The screen under the card's messages: records each command it is given
// and keeps the framework's own handling.
class CardProbe : public VxContext {
 public:
  explicit CardProbe(const ContextRow* row) : VxContext(row) {}
  int32_t OnCamMessage(CamMsg* message) override {
    seen.push_back(message->GetCommand());
    DialogManager* dialogs = pContextsM ? pContextsM->GetDialogManager() : nullptr;
    duringDialog.push_back(dialogs && dialogs->GetDialog());
    return VxContext::OnCamMessage(message);
  }
  std::vector<uint16_t> seen;
  std::vector<bool> duringDialog;
};

ZelStatus MakeCardProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) CardProbe(row);
  return 0;
}

// A watching screen with the card's message box, which sees each message
// before the framework does.
class WatchProbe : public WatchVideoBaseContext {
 public:
  explicit WatchProbe(const ContextRow* row) : WatchVideoBaseContext(row) {}
  ZelStatus Initialize() override {
    if (ZelStatus status = WatchVideoBaseContext::Initialize()) return status;
    box = CreateOsdMessageControl(Pool(), GetMainRegion(), nullptr);
    return 0;
  }
  OsdMessageControl* GetCardMessageBox() override { return box.get(); }
  ref<OsdMessageControl> box;
};

ZelStatus MakeWatchProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) WatchProbe(row);
  return 0;
}

// The satellite video manager and the user broker as the card's earlier
// listeners: each takes the one command it is given and notes all it saw.
class TakingGuts : public TvVideoStelvixGuts {
 public:
  TakingGuts(ZelMempool* pool, EvtPipeControl* graph) : TvVideoStelvixGuts(pool, graph, 0) {}
  int32_t HandleCamMessage(CamMsg* message) override {
    seen.push_back(message->GetCommand());
    return message->GetCommand() == takes ? 1 : 0;
  }
  uint16_t takes = 0;
  std::vector<uint16_t> seen;
};

class TakingBroker : public UserBroker {
 public:
  explicit TakingBroker(ZelMempool* pool) : UserBroker(pool, 0) {}
  int32_t HandleCamMessage(CamMsg* message) override {
    seen.push_back(message->GetCommand());
    return message->GetCommand() == takes ? 1 : 0;
  }
  uint16_t takes = 0;
  std::vector<uint16_t> seen;
};

// Where the guide machine sends what it learns of the card.
class Quiet : public EvtPipeElem {
 public:
  explicit Quiet(EvtPipeControl* control) : EvtPipeElem(control, "Quiet") {}
};

// What the context manager posts on: the card text events.
class TextSink : public EvtPipeElem {
 public:
  explicit TextSink(EvtPipeControl* control) : EvtPipeElem(control, "TextSink") { Subscribe(kEvtCardText); }
  int32_t Classify(EvtEvent event) override {
    events.push_back(event);
    return CONSUMED;
  }
  std::vector<EvtEvent> events;
};

class CamMessagePathTest : public cardui::CardScreenBox {
 protected:
  void SetUp() override {
    CardScreenBox::SetUp();
    for (int32_t id : {kContextLiveTv, kChainingContext}) contexts->FindContextStatus(id)->rowM.factory = MakeCardProbe;
    ConnectCardToScreens(graph.get(), contexts.get());
    sink = new (pool) TextSink(graph.get());
    graph->Connect(contexts.get(), sink.get());
  }
  void TearDown() override {
    graph->DisconnectAll(sink.get());
    sink = nullptr;
    DisconnectCardFromScreens(graph.get(), contexts.get());
    CardScreenBox::TearDown();
  }
  CardProbe* Open(int32_t id) {
    contexts->GotoContext(id, 0, nullptr);
    return dynamic_cast<CardProbe*>(Current());
  }
  // The card sends the message; once the card manager has cached it, the
  // context manager handles what it is handed until the cache is empty
  // again (only its handling takes messages out).
  void PumpUntilEmpty() {
    while (contexts->PollEventNow() != NOEVENT) {
    }
  }
  bool Arrive(const Bytes& message) {
    peer->Send(message);
    if (!kelutest::Eventually([&] { return cam->CachedCount() > 0; })) return false;
    return kelutest::Eventually([&] {
      while (contexts->PollEventNow() != NOEVENT) {
      }
      return cam->CachedCount() == 0;
    });
  }
  static Bytes CopyStatusOf(uint8_t status, uint8_t cookie) {
    return CardMessage(kCamCopyStatus, 32, cookie, {status});
  }
  static Bytes Subscriber(uint8_t flag, const std::string& digits, uint8_t cookie) {
    Bytes payload(24, 0);
    payload[0] = flag;
    std::copy(digits.begin(), digits.end(), payload.begin() + 11);
    return CardMessage(kCamGetSubscriberInfoResponse, 36, cookie, payload);
  }
  static std::string TextOf(const EvtEvent& e) { return std::string(reinterpret_cast<const char*>(e.Bytes() + 4)); }

  ref<TextSink> sink;
};

TEST_F(CamMessagePathTest, EachCodeReachesTheScreenAndDoesWhatItSays) {
  ASSERT_EQ(SetComplete(pool, kSetupCompleteBit1, 1), 0);
  struct Case {
    const char* name;
    int32_t screen;
    Bytes message;
    int32_t context;  // where the viewer is afterwards
    int32_t item;     // the current menu item afterwards (-1: not checked)
  } cases[] = {
      // The reset action it goes through chains at once: the chaining screen shows.
      {"chaining asked by the card", kContextLiveTv, CopyStatusOf(7, 0x11), kChainingContext, 25},
      {"another copy status", kContextLiveTv, CopyStatusOf(3, 0x12), kContextLiveTv, -1},
      {"chaining on the chaining screen", kChainingContext, CopyStatusOf(7, 0x13), kChainingContext, -1},
      {"a code no screen acts on", kContextLiveTv, CardMessage(kCamNewEmail, 32, 0x14), kContextLiveTv, -1},
  };
  for (const Case& c : cases) {
    navigation->ResetTo(2);
    CardProbe* probe = Open(c.screen);
    ASSERT_TRUE(probe) << c.name;
    probe->seen.clear();
    ASSERT_TRUE(Arrive(c.message)) << c.name;
    const uint16_t command = static_cast<uint16_t>((c.message[2] << 8 | c.message[3]) & 0x0FFF);
    EXPECT_EQ(probe->seen, std::vector<uint16_t>{command}) << c.name;
    EXPECT_EQ(CurrentId(), c.context) << c.name;
    if (c.item >= 0) {
      EXPECT_EQ(navigation->GetCurrentItem(), c.item) << c.name;
    }
  }
}

TEST_F(CamMessagePathTest, WhileSetupIsIncompleteTheCardsChainingRequestStaysPut) {
  ASSERT_EQ(SetComplete(pool, kSetupCompleteBit1, 0), 0);
  CardProbe* probe = Open(kContextLiveTv);
  ASSERT_TRUE(probe);
  ASSERT_TRUE(Arrive(CopyStatusOf(7, 0x21)));
  EXPECT_EQ(probe->seen, std::vector<uint16_t>{kCamCopyStatus});
  EXPECT_EQ(CurrentId(), kContextLiveTv);
}

// The subscriber answer becomes the text event: the number, or the
// flagged answer's notice cut to 19 characters.
TEST_F(CamMessagePathTest, TheSubscriberAnswerIsPostedAsTheCardText) {
  ASSERT_TRUE(Open(kContextLiveTv));
  ASSERT_TRUE(Arrive(Subscriber(0, "12345678901", 0x31)));
  ASSERT_TRUE(Arrive(Subscriber(1, "12345678901", 0x32)));
  ASSERT_EQ(sink->events.size(), 2u);
  EXPECT_EQ(TextOf(sink->events[0]), "0123-4567-8901");
  ref<ZelString> notice = RmGetString(kRmSubscriberInfoFlagged);
  const std::string flagged = notice ? notice->Utf8() : "";
  EXPECT_EQ(TextOf(sink->events[1]), flagged.substr(0, 19));
}

// Nobody on the screen shows the card's texts or offers: the card gets
// its default answers ("not shown", "refused") and does not wait. A
// second announcement of a message already taken finds nothing.
TEST_F(CamMessagePathTest, WhatNobodyTakesGetsTheCardsDefaultAnswerOnce) {
  CardProbe* probe = Open(kContextLiveTv);
  ASSERT_TRUE(probe);
  ASSERT_TRUE(Arrive(CardMessage(kCamDisplayMessage, 32, 0x41, {0xFF})));
  EvtEvent again = EvtEvent::Make(kEvtCamMessage);
  again.SetWord(1, static_cast<uint32_t>(kCamDisplayMessage) << 16);
  again.SetWord(2, 0x41);
  contexts->PostToSelf(again);
  while (contexts->PollEventNow() != NOEVENT) {
  }
  ASSERT_TRUE(Arrive(CardMessage(kCamHandlePurchaseOffer, 128, 0x42)));
  EXPECT_EQ(probe->seen, (std::vector<uint16_t>{kCamDisplayMessage, kCamHandlePurchaseOffer}));
  ASSERT_TRUE(WaitSent(kCamHandlePurchaseOfferResponse));
  const auto shown = Sent(kCamDisplayMessageResponse);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].message[12], 3) << "not shown";
  EXPECT_EQ(Sent(kCamHandlePurchaseOfferResponse)[0].message[12], 1);
}

// The guide acquisition screen learns of the tuner's lock from the card's
// signal reports, which the context manager hands it.
TEST_F(CamMessagePathTest, TheGuideScreenHearsTheCardsSignalReports) {
  contexts->GotoContext(ApgProgressContext::kContextId, 0, nullptr);
  auto* progress = dynamic_cast<ApgProgressContext*>(Current());
  ASSERT_TRUE(progress);
  ASSERT_EQ(progress->fTunerLockM, 0);
  ASSERT_TRUE(Arrive(CardMessage(kCamSignalStrengthReport, 32, 0x51, {70, 1})));
  EXPECT_EQ(progress->fTunerLockM, 1);
  ASSERT_TRUE(Arrive(CardMessage(kCamSignalStrengthReport, 32, 0x52, {70, 0})));
  EXPECT_EQ(progress->fTunerLockM, 0);
}

// On a watching screen the box shows the card's text and answers it
// itself; an offer it does not take still gets the card's default answer.
TEST_F(CamMessagePathTest, OnAWatchingScreenTheMessageBoxAnswersFirst) {
  contexts->FindContextStatus(kContextLiveTv)->rowM.factory = MakeWatchProbe;
  contexts->GotoContext(kContextLiveTv, 0, nullptr);
  ASSERT_TRUE(dynamic_cast<WatchProbe*>(Current()));
  ASSERT_TRUE(Arrive(CardMessage(kCamDisplayMessage, 32, 0x61, {0, 0xFF, 5, 'H', 'E', 'L', 'L', 'O'})));
  ASSERT_TRUE(Arrive(CardMessage(kCamHandlePurchaseOffer, 128, 0x62)));
  ASSERT_TRUE(WaitSent(kCamHandlePurchaseOfferResponse));
  const auto shown = Sent(kCamDisplayMessageResponse);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].message[12], 0) << "shown";
  EXPECT_EQ(Sent(kCamHandlePurchaseOfferResponse)[0].message[12], 1) << "refused by default";
}

// What the card sent before the screens were connected is announced again
// when they are; once disconnected they hear nothing more.
TEST_F(CamMessagePathTest, TheScreensHearWhatTheCardCachedBeforeTheyWereConnected) {
  CardProbe* probe = Open(kContextLiveTv);
  ASSERT_TRUE(probe);
  DisconnectCardFromScreens(graph.get(), contexts.get());
  peer->Send(CardMessage(kCamNewEmail, 32, 0x71));
  ASSERT_TRUE(kelutest::Eventually([&] { return cam->CachedCount() == 1; }));
  PumpUntilEmpty();
  EXPECT_TRUE(probe->seen.empty());
  ConnectCardToScreens(graph.get(), contexts.get());
  ASSERT_TRUE(kelutest::Eventually([&] {
    PumpUntilEmpty();
    return cam->CachedCount() == 0;
  }));
  EXPECT_EQ(probe->seen, std::vector<uint16_t>{kCamNewEmail});
}

// Who hears a card message first: the guide machine (the market id), the
// video manager, the user broker, then the screen; the first to take it
// ends its way.
TEST_F(CamMessagePathTest, TheGuideMachineTheVideoManagerAndTheBrokerComeBeforeTheScreen) {
  ASSERT_EQ(CreateMediaGlobals(), 0);
  ref<TakingGuts> guts = new (pool) TakingGuts(pool, graph.get());
  guts->takes = kCamChannelChangeResponse;
  ref<MediaGlobals> globals;
  GetMediaGlobals(&globals);
  globals->SetVideoManager(guts.get());
  ref<TakingBroker> taker = new (pool) TakingBroker(pool);
  ASSERT_EQ(taker->Start(), 0);
  taker->takes = kCamPasswordCleared;
  PVRGlobals::SetUserBroker(nullptr);
  PVRGlobals::SetUserBroker(taker.get());
  ref<Quiet> guide = new (pool) Quiet(graph.get());
  ref<VxApgStateMachine> machine = new (pool) VxApgStateMachine();
  ApgCamInterfaceForVismora::Create(pool, cam.get(), &machine->pCamInterfaceM);
  machine->SetPipeElement(guide.get());
  PVRGlobals::SetApgStateMachine(machine.get());

  CardProbe* probe = Open(kContextLiveTv);
  ASSERT_TRUE(probe);
  struct Case {
    const char* name;
    Bytes message;
    bool video, broker, screen;  // who saw it
  } cases[] = {
      {"the market id is the guide machine's", CardMessage(kCamSetMarketId, 32, 0x81, {3}), false, false, false},
      {"a tuning answer is the video manager's", CardMessage(kCamChannelChangeResponse, 32, 0x82), true, false, false},
      {"a cleared password is the broker's", CardMessage(kCamPasswordCleared, 32, 0x83), true, true, false},
      {"the rest reaches the screen", CardMessage(kCamNewEmail, 32, 0x84), true, true, true},
  };
  for (const Case& c : cases) {
    guts->seen.clear();
    taker->seen.clear();
    probe->seen.clear();
    ASSERT_TRUE(Arrive(c.message)) << c.name;
    EXPECT_EQ(guts->seen.size(), c.video ? 1u : 0u) << c.name;
    EXPECT_EQ(taker->seen.size(), c.broker ? 1u : 0u) << c.name;
    EXPECT_EQ(probe->seen.size(), c.screen ? 1u : 0u) << c.name;
  }
  PVRGlobals::SetApgStateMachine(nullptr);
  machine->SetPipeElement(nullptr);
  PVRGlobals::SetUserBroker(nullptr);
  PVRGlobals::SetUserBroker(broker.get());
  taker = nullptr;
  globals->SetVideoManager(nullptr);
  globals = nullptr;
  guts = nullptr;
  DestroyMediaGlobals();
}

// While a dialog runs, a card message is handled at once through the same
// way; a copy status closes the dialog and reaches the screen after it.
TEST_F(CamMessagePathTest, DuringADialogCardMessagesAreHandledAtOnceOrAfterIt) {
  struct Case {
    const char* name;
    Bytes message;
    bool duringDialog;
  } cases[] = {
      {"plain message", CardMessage(kCamNewEmail, 32, 0x91), true},
      {"copy status", CopyStatusOf(3, 0x92), false},
  };
  for (const Case& c : cases) {
    CardProbe* probe = Open(kContextLiveTv);
    ASSERT_TRUE(probe) << c.name;
    probe->seen.clear();
    probe->duringDialog.clear();
    // Announced again on connecting, so queued before the closing key.
    DisconnectCardFromScreens(graph.get(), contexts.get());
    peer->Send(c.message);
    ASSERT_TRUE(kelutest::Eventually([&] { return cam->CachedCount() == 1; })) << c.name;
    ConnectCardToScreens(graph.get(), contexts.get());
    Keys({kKeySelect});
    ref<ZelString> title = new (pool) ZelString("Card");
    dialogs->PrepareDialog(title.get(), nullptr, 1);
    dialogs->AddMenuItemWithText("OK", 0);
    dialogs->RunDialog(30, 1, 0, nullptr);
    PumpUntilEmpty();
    const uint16_t command = static_cast<uint16_t>((c.message[2] << 8 | c.message[3]) & 0x0FFF);
    EXPECT_EQ(probe->seen, std::vector<uint16_t>{command}) << c.name;
    EXPECT_EQ(probe->duringDialog, std::vector<bool>{c.duringDialog}) << c.name;
    EXPECT_EQ(cam->CachedCount(), 0) << c.name;
  }
}

}  // namespace
