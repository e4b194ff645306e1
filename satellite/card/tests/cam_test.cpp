// The access card interface over the simulated receiver: cookies, the
// cache and event 49, the card state the parser keeps, the default answers,
// exchanges, the card files and the time zone the card manager handles.
#include <gtest/gtest.h>

#include <cstring>

#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbvxstateutil.h"
#include "db/schema/dblocationconfig.h"
#include "db/schema/dbnvram.h"
#include "db/schema/dbsatconfig.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsgca.h"
#include "satellite/card/cammsgcard.h"
#include "satellite/card/camnvram.h"
#include "satellite/card/camstate.h"
#include "satellite/card/tests/cardfixture.h"

namespace {

using cardtest::Bytes;
using cardtest::CardMessage;
using cardtest::WaitFor;

struct CamTest : cardtest::CardBox {
  ref<DbSatConfig> SatConfig() {
    ref<DbSatConfig> c;
    EXPECT_EQ(InJob([&]() { return DbSatConfig::FetchByPath("/State/SatConfig", &c); }), 0);
    return c;
  }
};

TEST_F(CamTest, CookiesCountFromTheFirstAndAMessageKeepsItsOwn) {
  Start();
  ref<GetUserLimits> a = new (pool) GetUserLimits();
  ref<GetUserLimits> b = new (pool) GetUserLimits();
  ref<GetUserLimits> own = new (pool) GetUserLimits();
  own->SetCookie(0x77);
  EXPECT_EQ(cam->SendMessage(0, a.get()), 0x01000000u);
  EXPECT_EQ(cam->SendMessage(1, b.get()), 0x01000001u);
  EXPECT_EQ(cam->SendMessage(0, own.get()), 0x77u);
  ASSERT_TRUE(WaitWritten(kCamGetUserLimits, 3));
  auto w = Written(kCamGetUserLimits);
  EXPECT_EQ(w[0].Cookie(), 0x01000000u);
  EXPECT_EQ(w[1].message[2], 0x1C);  // input 1: bit 12
  EXPECT_EQ(w[2].Cookie(), 0x77u);
}

TEST_F(CamTest, AReceivedMessageIsCachedAndAnnouncedAsEvent49) {
  Start();
  peer->Send(CardMessage(kCamDisplayMessage, 32, 0x1234, {0, 5}));
  ASSERT_TRUE(WaitFor([&] { return sink->nCountM >= 1; }));
  EvtEvent e = sink->aEventsM[0];
  EXPECT_EQ(e.Word(0), 49u);
  EXPECT_EQ(e.Word(1), 0x02020000u);
  EXPECT_EQ(e.Word(2), 0x1234u);
  for (int i = 3; i < 8; i++) EXPECT_EQ(e.Word(i), 0u);
  EXPECT_EQ(cam->GetMessageCode(), 5);

  EXPECT_FALSE(cam->TakeCachedMessage(0x9999));
  EXPECT_EQ(cam->CachedCount(), 1);
  ref<CamMsg> m = cam->TakeCachedMessage(0x1234);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetCommand(), kCamDisplayMessage);
  EXPECT_NE(m->CachedAt(), ZelTime(0));
  EXPECT_FALSE(cam->TakeCachedMessage(0x1234));
}

TEST_F(CamTest, TheSameCookieLeavesTheNewerAndUnknownCodesAreDropped) {
  Start();
  Incoming(CardMessage(kCamCopyStatus, 32, 5, {1}));
  Incoming(CardMessage(kCamCopyStatus, 32, 5, {2}));
  EXPECT_EQ(sink->nCountM, 2);
  EXPECT_EQ(cam->CachedCount(), 1);
  ref<CamMsg> m = cam->TakeCachedMessage(5);
  ASSERT_TRUE(m);
  EXPECT_EQ(static_cast<CopyStatus*>(m.get())->GetCopyStatus(), 2);

  testing::internal::CaptureStdout();
  Incoming(CardMessage(kCamEmailMsgReadResponse, 32, 6));
  Incoming(CardMessage(kCamWriteFile | kCamInputFlag, 32, 7, {0, 0, 0, 1, 1, 9}));
  Incoming(CardMessage(kCamHostIdentityAck, 32, 8));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("* Danger of memory corruption - CAM: Incoming message,not recognized: 0x308\n"),
            std::string::npos);
  EXPECT_NE(out.find("not recognized: 0x501\n"), std::string::npos);
  EXPECT_EQ(out.find("0xa02"), std::string::npos);
  EXPECT_EQ(sink->nCountM, 2);
  EXPECT_EQ(cam->CachedCount(), 0);
}

TEST_F(CamTest, TheCacheDumpCountsWhatIsCachedNowAndEver) {
  Start();
  Incoming(CardMessage(kCamPurchaseAbort, 32, 1));
  Incoming(CardMessage(kCamPurchaseAbort, 40, 2));
  ASSERT_TRUE(cam->TakeCachedMessage(1));
  testing::internal::CaptureStdout();
  cam->DumpCache();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("    -------BEGIN CAM MESSAGE--------\n"), std::string::npos);
  EXPECT_NE(out.find("    |    Nodes Currently Cached     1\n"), std::string::npos);
  EXPECT_NE(out.find("    |    Nodes EVER Cached          2\n"), std::string::npos);
  EXPECT_NE(out.find("    |    Bytes Currently Used       40\n"), std::string::npos);
  EXPECT_NE(out.find("    |    Bytes EVER Used            72\n"), std::string::npos);
}

// The counts of ever cached messages run on in 32 bits, as the board's do
// (found by the card messages' fuzz target: the sum of lengths, which the
// card's headers claim up to 65,535 each, overflowed a signed 32-bit sum).
TEST_F(CamTest, TheEverCachedBytesCountOnIn32Bits) {
  Start();
  for (uint32_t c = 1; c <= 32769; c++) {
    Bytes m = CardMessage(kCamPurchaseAbort, 32, c);
    m[0] = m[1] = 0xFF;
    Incoming(m);
  }
  testing::internal::CaptureStdout();
  cam->DumpCache();
  std::string out = testing::internal::GetCapturedStdout();
  // 32,769 * 65,535 = 2,147,516,415, which 32 bits hold as -2,147,450,881.
  EXPECT_NE(out.find("    |    Bytes EVER Used            -2147450881\n"), std::string::npos) << out.substr(out.size() - 300);
}

// Uncollected messages would pile up for ever: the oldest go.
TEST_F(CamTest, TheCacheKeepsTheNewestMessages) {
  Start();
  for (uint32_t c = 1; c <= kCamCacheMax + 6; c++) Incoming(CardMessage(kCamPurchaseAbort, 32, c));
  EXPECT_EQ(cam->CachedCount(), kCamCacheMax);
  EXPECT_FALSE(cam->TakeCachedMessage(6));
  EXPECT_TRUE(cam->TakeCachedMessage(7));
  EXPECT_TRUE(cam->TakeCachedMessage(kCamCacheMax + 6));
}

TEST_F(CamTest, TheParserKeepsTheCardState) {
  Start();
  Bytes text(200, 'x');
  Bytes payload(3 + text.size(), 0);
  payload[1] = 0xFF;
  payload[2] = 200;
  std::copy(text.begin(), text.end(), payload.begin() + 3);
  Incoming(CardMessage(kCamDisplayMessage, 12 + 3 + 200, 1, payload));
  char* got = cam->GetMessageText();
  EXPECT_EQ(std::string(got), std::string(80, 'x'));
  pool->Free(got);
  Incoming(CardMessage(kCamDisplayMessage, 32, 2, {0, 5, 3, 'a', 'b', 'c'}));
  got = cam->GetMessageText();
  EXPECT_EQ(strlen(got), 80u);
  pool->Free(got);

  Incoming(CardMessage(kCamSetControlWord, 32, 3, {0x80, 0x03}));
  EXPECT_EQ(cam->GetCwStat(), 3);
  EXPECT_EQ(cam->GetInputControlA(0), 1);
  EXPECT_EQ(cam->GetInputControlB(0), 0);

  Incoming(CardMessage(kCamDefineCaMenu, 32, 4, {'M', 'e', 'n', 'u', 0}));
  EXPECT_FALSE(cam->HasDynamicCamMenu());
  Incoming(CardMessage(kCamUICamInserted, 32, 9));
  EXPECT_TRUE(cam->IsCardPresent());
  ASSERT_TRUE(WaitWritten(kCamGetSubscriberInfo));
  Incoming(CardMessage(kCamUICamRemoved, 32, 10));
  EXPECT_FALSE(cam->IsCardPresent());
  EXPECT_FALSE(cam->IsCardPaired());
}

TEST_F(CamTest, SetCamConfigSavesTheCssOnlyWhenItChangesAndAPairingAsksForLimits) {
  Start();
  Incoming(CardMessage(kCamSetCamConfig, 32, 1, {0, 0, 0, 0, 0}));
  EXPECT_FALSE(SatConfig()->HasCss());
  Incoming(CardMessage(kCamSetCamConfig, 32, 2, {0, 0x2A, 1, 0, 1}));
  EXPECT_EQ(SatConfig()->GetCss(), 0x2A);
  EXPECT_EQ(cam->GetCss(), 0x2A);
  EXPECT_TRUE(cam->IsCardPaired());
  Incoming(CardMessage(kCamSetCamConfig, 32, 3, {0, 0x2A, 1, 0, 1}));
  Incoming(CardMessage(kCamDefineCaMenu, 32, 4, {'M', 'y', 0}));
  EXPECT_TRUE(cam->HasDynamicCamMenu());
  EXPECT_STREQ(cam->GetDynamicMenuName()->Utf8(), "My");
  ASSERT_TRUE(WaitWritten(kCamGetUserLimits));
  Incoming(CardMessage(kCamSetMarketId, 32, 5, {0, 0, 0, 0x33}));
  EXPECT_EQ(SatConfig()->GetMarketId(), 0x33);
  EXPECT_EQ(Written(kCamGetUserLimits).size(), 1u);

  // The state a restart makes knows what was saved.
  ref<CamState> restarted = new (pool) CamState(1);
  EXPECT_TRUE(restarted->nMarketIdKnownM);
  EXPECT_EQ(restarted->nMarketIdM, 0x33);
  EXPECT_EQ(restarted->nCssM, 0x2A);
}

TEST_F(CamTest, DefaultAnswersGoToTheInputTheMessageCameFrom) {
  Start();
  Incoming(CardMessage(kCamDisplayMessage | kCamInputFlag, 32, 1, {0, 5}));
  ref<CamMsg> m = cam->TakeCachedMessage(1);
  ASSERT_TRUE(m);
  cam->AnswerCamEvent(m.get());
  ASSERT_TRUE(WaitWritten(kCamDisplayMessageResponse));
  auto r = Written(kCamDisplayMessageResponse)[0];
  EXPECT_EQ(r.message[2], 0x12);
  EXPECT_EQ(r.message[3], 0x03);
  EXPECT_EQ(r.message[12], 3);
}

TEST_F(CamTest, ExchangesAnswerWhatTheCardSentWithTheCookie) {
  Start();
  Bytes answer = CardMessage(kCamExecuteTestResponse, 280, 0, {0, 4, 0, 0, 0, 0xCA, 0xFE, 0xBA, 0xBE});
  peer->Answer(kCamExecuteTest, answer);
  EXPECT_EQ(cam->GetCardId(), 0xCAFEBABEu);
  peer->Answer(kCamExecuteTest, answer, true);  // a stale cookie
  EXPECT_EQ(cam->GetCardId(), 0u);
}

TEST_F(CamTest, WithoutTheCardDeviceNothingIsSentAndExchangesFailAtOnce) {
  testing::internal::CaptureStdout();
  Start(false);
  ref<GetUserLimits> m = new (pool) GetUserLimits();
  EXPECT_EQ(cam->SendMessage(0, m.get()), 0x01000000u);
  EXPECT_EQ(cam->GetCardId(), 0u);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ERROR: CamManager: No /dev/cam to write to.\n"), std::string::npos);
  EXPECT_FALSE(cam->Manager()->Running());
}

TEST_F(CamTest, TheCardManagerAnswersAFileReadItself) {
  Start();
  peer->Send(CardMessage(kCamReadFile, 32, 0x55, {0, 0, 0, 64, 4}));
  ASSERT_TRUE(WaitWritten(kCamReadFileResponse));
  auto r = Written(kCamReadFileResponse)[0];
  ASSERT_EQ(r.message.size(), 16u);
  EXPECT_EQ(Bytes(r.message.begin() + 12, r.message.end()), Bytes(4, 0xFF));
  EXPECT_EQ(cam->CachedCount(), 0);
}

struct NvRam : CamTest {
  Bytes Read(uint32_t index, uint8_t n) {
    Bytes request = CardMessage(kCamReadFile, 32, 1,
                                {static_cast<uint8_t>(index >> 24), static_cast<uint8_t>(index >> 16),
                                 static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index), n});
    request.resize(kCamReceiveBufferBytes);
    ref<ReadFileResponse> r;
    CamNvRamRead(pool, request.data(), &r);
    EXPECT_EQ(r->GetLength(), 12u + n);
    return Bytes(r->GetData(), r->GetData() + n);
  }
  void Write(uint32_t index, const Bytes& data, uint32_t length = 0) {
    Bytes payload(5 + data.size(), 0);
    for (int i = 0; i < 4; i++) payload[i] = static_cast<uint8_t>(index >> (24 - 8 * i));
    payload[4] = static_cast<uint8_t>(data.size());
    for (size_t i = 0; i < data.size(); i++) payload[5 + i] = data[i];
    Bytes m = CardMessage(kCamWriteFile, length ? length : 17 + static_cast<uint32_t>(data.size()), 1, payload);
    m.resize(kCamReceiveBufferBytes);
    CamNvRamSave(pool, m.data());
  }
  std::vector<int32_t> Packed(int32_t index) {
    std::vector<int32_t> v;
    InJob([&]() -> ZelStatus {
      ref<DbNvRam> n;
      ZelStatus s = DbNvRam::FetchByPath(("/State/NvRam/" + std::to_string(index)).c_str(), &n);
      for (int32_t i = 0; s == 0 && i < n->GetPackedDataCount(); i++) v.push_back(n->GetPackedData(i));
      return s;
    });
    return v;
  }
};

TEST_F(NvRam, SlotsStoreTheLengthAndPackedBytes) {
  Write(3, {1, 2, 3, 4, 5});
  EXPECT_EQ(Packed(3), (std::vector<int32_t>{5, 0x01020304, 0x05000000}));
  EXPECT_EQ(Read(3, 8), (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
  EXPECT_EQ(Read(3, 0), Bytes{});
  EXPECT_EQ(Read(4, 2), (Bytes{0xFF, 0xFF}));
  Write(64, {9});
  EXPECT_TRUE(Packed(64).empty());
  EXPECT_EQ(Read(64, 3), Bytes(3, 0xFF));
}

// A negative index from the card is no slot, and a length past the message
// would store bytes it never sent.
TEST_F(NvRam, ABadIndexOrLengthStoresNothing) {
  testing::internal::CaptureStdout();
  Write(static_cast<uint32_t>(-5), {1, 2});
  Write(2, Bytes(40, 7), 32);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("NVRAM: Invalid write index: -5\n"), std::string::npos);
  EXPECT_TRUE(Packed(2).empty());
  EXPECT_EQ(Read(static_cast<uint32_t>(-5), 2), (Bytes{0xFF, 0xFF}));
}

TEST_F(CamTest, TheCardsTimeZoneIsAppliedWhenAutoDetectIsOnAndOnlyWhenItChanges) {
  Start();
  ASSERT_EQ(SetAutoDetect(pool, 3), 0);
  Bytes config = CardMessage(kCamSetCamConfig, 32, 1, {0x96});
  EXPECT_EQ(cam->Manager()->AutoDetectTimeZone(config.data()), 0);
  EXPECT_EQ(cam->GetTimeZoneByte(), 0x96);
  EXPECT_EQ(cam->GetTimeZone(), 22);
  EXPECT_TRUE(cam->GetDaylightSaving());
  EXPECT_EQ(GetTimeZoneOld(), 18);
  // The same byte again changes nothing, even after the viewer's own choice.
  ASSERT_EQ(SetTimeZone(pool, 5), 0);
  EXPECT_EQ(cam->Manager()->AutoDetectTimeZone(config.data()), 0);
  EXPECT_EQ(GetTimeZoneOld(), 5);
  EXPECT_EQ(cam->Manager()->AutoDetectTimeZone(nullptr), 0xFFFF);
}

// A new location on a satellite unit turns auto-detect on, so the viewer's
// "off" must come after the location exists to hold.
TEST_F(CamTest, TheCardsTimeZoneIsLeftAloneWhenAutoDetectIsOff) {
  Start();
  ASSERT_EQ(GetTimeZoneOld(), 1);
  ASSERT_EQ(SetDaylightSavingsPolicy(pool, 0), 0);
  ASSERT_EQ(SetAutoDetect(pool, 0), 0);
  Bytes config = CardMessage(kCamSetCamConfig, 32, 1, {0x96});
  EXPECT_EQ(cam->Manager()->AutoDetectTimeZone(config.data()), 0);
  EXPECT_EQ(cam->GetTimeZoneByte(), 0x96);
  EXPECT_EQ(GetTimeZoneOld(), 1);
  EXPECT_EQ(FDaylightSavings(0), 0);
}

TEST_F(CamTest, StartUpMakesTheCardSideOnlyWithADigitalTuner) {
  peer = std::make_unique<kelutest::CardPeer>();
  Capability(0);
  CamStartup(pool, control.get());
  ref<Cam> found;
  GetCamGlobalsCam(&found);
  EXPECT_FALSE(found);
  EXPECT_EQ(peer->State(kSatNodeCam).opens, 0u);

  Capability(1);
  CamStartup(pool, control.get());
  GetCamGlobalsCam(&found);
  ASSERT_TRUE(found);
  EXPECT_GE(peer->State(kSatNodeCam).opens, 1u);
  ASSERT_TRUE(peer->WaitForRecorded(1));
  found = nullptr;
  CamShutdown(control.get());
  GetCamGlobalsCam(&found);
  EXPECT_FALSE(found);
  EXPECT_EQ(peer->State(kSatNodeCam).openNow, 0u);
}

}  // namespace

