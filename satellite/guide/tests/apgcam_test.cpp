// The guide's card interfaces on a real database and the simulated
// receiver: server index look-ups, the purchase question on the guide data
// device (bytes as the card sees them), its cache, market ids, the user
// interface's interface without a card, and an expression asking the card
// end to end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgpip.h"
#include "db/schema/dbsatconfig.h"
#include "mfs/fsfile.h"
#include "platform/clock.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/cammsgcard.h"
#include "satellite/card/satconfig.h"
#include "satellite/card/tests/cardfixture.h"
#include "satellite/guide/apgcam.h"
#include "satellite/guide/condexpr.h"
#include "satellite/guide/evalcontext.h"

namespace {

using kelutest::Bytes;
using kelutest::CardMessage;

constexpr uint32_t kPip = 0xA1;
constexpr uint32_t kChannel = 0x7;
constexpr uint32_t kTag = 0x01020304;

// 127 bytes with zeros inside, as a PIP record may have.
Bytes PipBytes(uint8_t seed) {
  Bytes b(127);
  for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<uint8_t>(i % 5 == 0 ? 0 : seed + i);
  return b;
}

struct CardIf : cardtest::CardBox {
  void SetUp() override {
    CardBox::SetUp();
    ZelLogToStdout(0);
  }
  // The collector reads on a thread of its own: it starts only after the
  // receiver and the card's processes are forked, so that no fork copies a
  // lock that thread holds.
  logtest::LogCollector* Logs() {
    if (!logs) logs = std::make_unique<logtest::LogCollector>();
    return logs.get();
  }
  void TearDown() override {
    KeluClockSetOffset(0);
    apg = nullptr;
    logs.reset();
    CardBox::TearDown();
  }
  static ref<ZelString> Text(const std::string& s) {
    ref<ZelString> t;
    ZelString::Create(&t, pool, s.c_str());
    return t;
  }
  static std::string ServerId(uint32_t id) {
    char b[16];
    snprintf(b, sizeof b, "A%08x", id);
    return b;
  }
  // A PIP object with `length` in its first word and the bytes after it.
  void SavePip(uint32_t id, int32_t version, const Bytes& bytes, int32_t length = 127) {
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbApgPip> p;
                ZelStatus s = DbApgPip::FetchByPath(("/Server/" + ServerId(id) + ":86:" + std::to_string(pipVersion) +
                                                     ":0").c_str(),
                                                    &p);
                if (s != kZelOk && (s = DbApgPip::New(&p)) != kZelOk) return s;
                p->SetServerId(Text(ServerId(id)).get());
                p->SetServerVersion(version);
                p->ClearPip();
                p->AddPip(length);
                for (size_t i = 0; i < bytes.size(); i += 4) {
                  uint32_t w = 0;
                  for (size_t k = 0; k < 4; k++) w = w << 8 | (i + k < bytes.size() ? bytes[i + k] : 0);
                  p->AddPip(static_cast<int32_t>(w));
                }
                return kZelOk;
              }),
              0);
    pipVersion = version;
  }
  void SaveChannel(uint32_t id, std::vector<int32_t> pips, std::vector<int32_t> tags) {
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbApgChannel> c;
                ZelStatus s = DbApgChannel::New(1, &c);
                if (s != kZelOk) return s;
                c->SetServerId(Text(ServerId(id)).get());
                c->SetServerVersion(1);
                c->SetApgObjectId(static_cast<int32_t>(id));
                for (int32_t p : pips) c->AddPipApgObjectId(p);
                for (int32_t t : tags) c->AddPipMessageTag(t);
                return kZelOk;
              }),
              0);
  }
  // The card answers a purchase question.
  void CardAnswers(uint8_t cardStatus, uint8_t ca, uint8_t program) {
    Bytes payload(216 - 12, 0);
    payload[0] = cardStatus;
    payload[113 - 12] = ca;
    payload[114 - 12] = program;
    peer->Answer(kCamPurchaseAction, CardMessage(kCamPurchaseActionResponse, 216, 0, payload));
  }
  std::vector<kelutest::CardPeer::HostRequest> Asked() {
    std::vector<kelutest::CardPeer::HostRequest> v;
    for (auto& r : peer->Recorded())
      if (r.node == kSatNodeApg && r.request == kSatIoTransact && r.Command() == kCamPurchaseAction) v.push_back(r);
    return v;
  }
  struct Answer {
    ZelStatus status;
    uint8_t program, ca;
    uint32_t card;
  };
  Answer Ask(ApgCamInterfaceBase* c, uint32_t pip, uint8_t age = 60) {
    Answer a = {0, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(InJob([&]() {
                a.status = c->SendGetPurchaseAction(pip, kTag, age, &a.program, &a.ca, &a.card);
                return kZelOk;
              }),
              0);
    return a;
  }

  std::unique_ptr<logtest::LogCollector> logs;
  ref<ApgCamInterfaceBase> apg;
  int32_t pipVersion = 0;
};

TEST(ServerNames, ParseFromTheEnd) {
  struct Case {
    const char* name;
    ZelStatus status;
    uint16_t type;
    int32_t version, valid, found;
  } cases[] = {
      {"A00000001:87:3:0", 0, 87, 3, 1, 1},
      {"A00000001:86:-1:0", 0, 86, 255, 0, 1},
      {"A00000001:86:4:1", 0, 86, 4, 1, 0},
      {"A0:0:1:87:3:0", 0, 87, 3, 1, 1},  // the id's own colons are not fields
      {"A00000001:87:3", kApgExprError, 0, 0, 0, 0},
      {"A00000001:87:x:0", kApgExprError, 0, 0, 0, 0},
      {"A00000001:87::0", kApgExprError, 0, 0, 0, 0},
      {"A00000001", kApgExprError, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApgServerEntry e;
    ASSERT_EQ(ApgParseServerName(c.name, &e), c.status);
    if (c.status) continue;
    EXPECT_EQ(e.type, c.type);
    EXPECT_EQ(e.version, c.version);
    EXPECT_EQ(e.versionValid, c.valid);
    EXPECT_EQ(e.found, c.found);
  }
}

TEST_F(CardIf, PurchaseQuestionGoesToTheCardOnceAndIsCachedByVersion) {
  Start();
  SavePip(kPip, 2, PipBytes(7));
  ApgCamInterfaceForApg::Create(pool, &apg);
  ASSERT_TRUE(static_cast<ApgCamInterfaceForApg*>(apg.get())->DriverOpen());
  CardAnswers(0, 0x80, 0x01);

  Answer a = Ask(apg.get(), kPip);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.card, 0u);
  EXPECT_EQ(a.ca, 0x80);
  EXPECT_EQ(a.program, 0x01);
  auto asked = Asked();
  ASSERT_EQ(asked.size(), 1u);
  const Bytes& m = asked[0].message;
  ASSERT_GE(m.size(), 248u);
  EXPECT_EQ(m[12], 0);
  EXPECT_EQ((Bytes{m[17], m[18], m[19], m[20], m[21], m[22]}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ((Bytes(m.begin() + 117, m.begin() + 121)), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(Bytes(m.begin() + 121, m.begin() + 248), PipBytes(7)) << "the PIP record goes whole, zeros and all";
  EXPECT_GE(asked[0].Cookie(), kApgFirstMessageCookie);

  // Within the age: from the cache, the card is not asked.
  CardAnswers(0, 0x10, 0);
  a = Ask(apg.get(), kPip);
  EXPECT_EQ(a.card, 0u);
  EXPECT_EQ(a.ca, 0x80);
  EXPECT_EQ(Asked().size(), 1u);

  // A new version of the PIP object asks again.
  SavePip(kPip, 3, PipBytes(9));
  a = Ask(apg.get(), kPip);
  EXPECT_EQ(a.ca, 0x10);
  asked = Asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(Bytes(asked[1].message.begin() + 121, asked[1].message.begin() + 248), PipBytes(9));
  EXPECT_GT(asked[1].Cookie(), asked[0].Cookie());

  // A card that says something else is not cached.
  SavePip(kPip, 4, PipBytes(9));
  CardAnswers(5, 0x80, 1);
  EXPECT_EQ(Ask(apg.get(), kPip).card, 5u);
  EXPECT_EQ(Ask(apg.get(), kPip).card, 5u);
  EXPECT_EQ(Asked().size(), 4u);
}

TEST_F(CardIf, ObjectsTheIndexDoesNotListAreNotFound) {
  Start();
  Logs();
  SavePip(kPip, 2, Bytes(100, 1), 100);
  SaveChannel(kChannel, {static_cast<int32_t>(kPip), 0xB2}, {0x55});
  ApgCamInterfaceForApg::Create(pool, &apg);
  CardAnswers(0, 0x80, 1);
  EXPECT_EQ(Ask(apg.get(), 0x999).status, errDbNotFound);
  EXPECT_TRUE(Logs()->Saw("FindServerObject: scanner found nothing at A00000999"));
  // A PIP record that is not 127 bytes is not sent.
  EXPECT_EQ(Ask(apg.get(), kPip).status, kApgExprError);
  EXPECT_TRUE(Asked().empty());

  uint32_t pip = 0, tag = 0;
  EXPECT_EQ(InJob([&]() { return apg->GetChannelPipEntry(kChannel, 0, &pip, &tag); }), 0);
  EXPECT_EQ(pip, kPip);
  EXPECT_EQ(tag, 0x55u);
  // Entry 1 has an id but no tag.
  EXPECT_EQ(InJob([&]() { return apg->GetChannelPipEntry(kChannel, 1, &pip, &tag); }), errApgBadPipIndex);
  // A PIP id is no channel.
  EXPECT_EQ(InJob([&]() { return apg->GetChannelPipEntry(kPip, 0, &pip, &tag); }), errDbNotFound);
}

TEST_F(CardIf, MarketIdsAndTheStateFromSatConfig) {
  Logs();
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbSatConfig> config;
              ZelStatus s = GetSatConfigNoRetry(&config);
              if (s) return s;
              config->SetMarketId(5);
              config->SetCss(0x33);
              return kZelOk;
            }),
            0);
  ApgCamInterfaceForApg::Create(pool, &apg);  // no receiver: the card is silent
  EXPECT_FALSE(static_cast<ApgCamInterfaceForApg*>(apg.get())->DriverOpen());
  EXPECT_TRUE(Logs()->Saw("Initialized marketId = 0x5"));
  EXPECT_EQ(apg->GetCss(), 0x33);
  struct Case {
    uint32_t selector, want;
  } cases[] = {{0x02000005, 1}, {0x02000006, 0}, {0x02000105, 0}, {0x02010005, 0}, {0x01000005, 0}, {0x05, 0}};
  for (const Case& c : cases) EXPECT_EQ(apg->TestMarketId(c.selector), c.want) << std::hex << c.selector;
  apg->SetMarketId(6);
  EXPECT_EQ(apg->TestMarketId(0x02000006), 1u);
  // Without the device every card question is silent.
  Answer a = Ask(apg.get(), kPip);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.card, 0u);
  EXPECT_EQ(a.ca, 0);
  EXPECT_EQ(apg->GetCardId(), 0u);
}

TEST_F(CardIf, TheUserInterfacesInterfaceWithoutACard) {
  Logs();
  ref<ApgCamInterfaceBase> ui;
  ApgCamInterfaceForVismora::Create(pool, nullptr, &ui);
  EXPECT_EQ(ui->GetCss(), 255);
  EXPECT_EQ(ui->GetCwStat(), 0);
  uint8_t market = 9;
  EXPECT_EQ(ui->GetMarketId(&market), 1);
  EXPECT_EQ(market, 0);
  EXPECT_EQ(ui->GetCardId(), 0u);
  Answer a = Ask(ui.get(), kPip);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.card, 0u);
  // Not this process's way to the card: refused, logged, nothing stops.
  ref<ExecuteTest> m = new (pool) ExecuteTest(4);
  EXPECT_EQ(ui->SendMessage(m.get()), kApgExprError);
  EXPECT_TRUE(Logs()->Saw("SendMessage: not supported here"));
}

TEST_F(CardIf, TheUserInterfaceAsksThroughItsCam) {
  Start();
  SavePip(kPip, 2, PipBytes(3));
  ref<ApgCamInterfaceBase> ui;
  ApgCamInterfaceForVismora::Create(pool, cam.get(), &ui);
  CardAnswers(0, 0x90, 0);
  Answer a = Ask(ui.get(), kPip);
  EXPECT_EQ(a.card, 0u);
  EXPECT_EQ(a.ca, 0x90);
  size_t n = 0;
  for (auto& r : peer->Recorded())
    if (r.Command() == kCamPurchaseAction) {
      n++;
      ASSERT_GE(r.message.size(), 248u);
      EXPECT_EQ(Bytes(r.message.begin() + 121, r.message.begin() + 248), PipBytes(3));
    }
  EXPECT_EQ(n, 1u);
  Ask(ui.get(), kPip);
  n = 0;
  for (auto& r : peer->Recorded()) n += r.Command() == kCamPurchaseAction;
  EXPECT_EQ(n, 1u) << "the second question is the cache's";
}

TEST_F(CardIf, AnExpressionAsksTheCardAboutAChannelById) {
  Start();
  SavePip(kPip, 2, PipBytes(1));
  SaveChannel(kChannel, {static_cast<int32_t>(kPip)}, {static_cast<int32_t>(kTag)});
  ApgCamInterfaceForApg::Create(pool, &apg);
  ref<ApgSystemInfoBase> info;
  ApgSystemInfoCreate(pool, &info);
  ref<ApgExprEvaluator> eval = new (pool) ApgExprEvaluator(pool, info.get(), apg.get(), kApgExprModeUi, 0);
  CardAnswers(0, 0x80, 0);
  const uint8_t ppv[] = {228, 0, 5, 0, 0, 0, kChannel, 0, 0};
  eval->SetExpression(ppv, sizeof ppv);
  int32_t result = 0;
  EXPECT_EQ(eval->Evaluate(&result), 0);
  EXPECT_EQ(result, 1);
  const uint8_t region[] = {226, 0, 5, 0, 0, 0, kChannel, 0, 0};
  eval->SetExpression(region, sizeof region);
  EXPECT_EQ(eval->Evaluate(&result), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Asked().size(), 1u) << "both answers from one question";
}

// An old PIP object's file is saved again when its data is read, so that
// its time is renewed; a recent one is left alone.
TEST_F(CardIf, OldPipObjectsAreRenewedWhenRead) {
  SavePip(kPip, 2, PipBytes(4));
  const uint32_t fsid = Named("/Server/A000000a1:86:2:0");
  ASSERT_NE(fsid, 0u);
  auto moddate = [&]() {
    uint32_t date = 0;
    EXPECT_EQ(Tx([&]() { return FsFile::GetModdate(TmTransaction::Current(), fsid, &date); }), 0);
    return static_cast<int64_t>(date);
  };
  ref<ApgCamInterfaceBase> ui;
  ApgCamInterfaceForVismora::Create(pool, nullptr, &ui);
  auto read = [&]() {
    uint8_t version = 0;
    int32_t valid = 0;
    uint8_t* bytes = nullptr;
    EXPECT_EQ(InJob([&]() { return ui->GetPipData(kPip, &version, &valid, &bytes); }), 0);
    EXPECT_EQ(version, 2);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(Bytes(bytes, bytes + 127), PipBytes(4));
    pool->Free(bytes);
  };
  const int64_t first = moddate();
  KeluClockSetOffset(50LL * 3600 * ZelTime::kNsPerSec);
  read();
  EXPECT_EQ(moddate(), first) << "50 hours is below every object's limit";
  KeluClockSetOffset(300LL * 3600 * ZelTime::kNsPerSec);
  read();
  EXPECT_GE(moddate(), first + 299 * 3600) << "300 hours is above every object's limit";
}

}  // namespace
