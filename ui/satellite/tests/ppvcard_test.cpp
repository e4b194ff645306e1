// Buying and cancelling against the simulated card: what the purchase
// request carries, the card's long text cut to the shown line rather than
// left stale, and the card's status bytes deciding the answer.
#include <cstring>
#include <string>

#include "satellite/card/camcommands.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsgppv.h"
#include "satellite/card/tests/cardfixture.h"
#include "ui/satellite/ppvutil.h"
#include "ui/satellite/tests/shortcardwait.h"

namespace {

using cardtest::Bytes;
using cardtest::CardMessage;

struct PpvCardTest : cardtest::CardBox {
  void SetUp() override {
    CardBox::SetUp();
    Start();
    ASSERT_TRUE(cam->Manager());
    CamGlobals::Create(pool);
    SetCamGlobalsCam(cam.get());
  }
  void TearDown() override {
    SetCamGlobalsCam(nullptr);
    CamGlobals::Destroy();
    CardBox::TearDown();
  }
  // An offer as the card pushes it: the record at 13.
  ref<HandlePurchaseOffer> Offer(uint16_t monthDay, uint16_t hourMinute) {
    Bytes payload(1 + kPpvRecordBytes + 4, 0);
    uint8_t* record = payload.data() + 1;
    record[0] = 0xFF, record[1] = 0xFF;
    record[2] = static_cast<uint8_t>(monthDay >> 8), record[3] = static_cast<uint8_t>(monthDay);
    record[4] = static_cast<uint8_t>(hourMinute >> 8), record[5] = static_cast<uint8_t>(hourMinute);
    memcpy(record + kPpvTitle, "Big Fight", 9);
    Bytes bytes = CardMessage(kCamHandlePurchaseOffer, 12 + 120, 77, payload);
    bytes.resize(kCamReceiveBufferBytes, 0);
    return new (pool) HandlePurchaseOffer(bytes.data());
  }
  // What the box sent the card with the command, by any request kind.
  std::vector<kelutest::CardPeer::HostRequest> Sent(uint16_t command) {
    std::vector<kelutest::CardPeer::HostRequest> v;
    for (auto& r : peer->Recorded())
      if (!r.message.empty() && r.Command() == command) v.push_back(r);
    return v;
  }
  // The card's purchase answer: statuses at 12, 113 and 114, text at 116.
  void Answer(uint8_t card, uint8_t program, const std::string& text) {
    Bytes payload(204, 0);
    payload[0] = card;
    payload[113 - 12] = 0x80;
    payload[114 - 12] = program;
    std::copy(text.begin(), text.end(), payload.begin() + (116 - 12));
    peer->Answer(kCamPurchaseAction, CardMessage(kCamPurchaseActionResponse, 216, 0, payload));
  }
};

TEST_F(PpvCardTest, APurchaseCarriesTheRecordAndTagAndCutsTheCardsLongText) {
  Answer(0, 0x04, std::string(100, 'x'));
  ref<ZelString> message = new (pool) ZelString("stale");
  ASSERT_EQ(PurchasePPV(pool, Offer(1224, 2030).get(), 0x01020304, &message), 0);
  // Success by the card status alone, whatever the program status says.
  ASSERT_TRUE(message);
  EXPECT_EQ(std::string(message->Utf8()), std::string(82, 'x'));
  auto written = Sent(kCamPurchaseAction);
  ASSERT_EQ(written.size(), 1u);
  const Bytes& m = written[0].message;
  ASSERT_GE(m.size(), 121u);
  EXPECT_EQ(m[12], 1);
  EXPECT_EQ(m[13], 11);  // December, 0-based
  EXPECT_EQ(m[14], 24);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m[17 + kPpvTitle]), 9), "Big Fight");
  EXPECT_EQ((m[117] << 24) | (m[118] << 16) | (m[119] << 8) | m[120], 0x01020304);
}

TEST_F(PpvCardTest, TheCardsStatusDecidesAndASilentSuccessThanks) {
  Answer(0, 0, "");
  ref<ZelString> message;
  EXPECT_EQ(PurchasePPV(pool, Offer(0xFFFF, 0xFFFF).get(), 1, &message), 0);
  ASSERT_TRUE(message);  // 0x1B0028 (no resource state here: its id)
  Answer(2, 0, "");
  message = nullptr;
  EXPECT_EQ(PurchasePPV(pool, Offer(0xFFFF, 0xFFFF).get(), 1, &message), kPpvCardStatus2);
  EXPECT_FALSE(message);
  Answer(1, 0, "Call 555-0100");
  EXPECT_EQ(PurchasePPV(pool, Offer(0xFFFF, 0xFFFF).get(), 1, &message), kPpvCardText);
  EXPECT_EQ(std::string(message->Utf8()), "Call 555-0100");

  Bytes cancel(20, 0);
  cancel[0] = 4;
  peer->Answer(kCamCancelPurchaseFromMenu, CardMessage(kCamCancelPurchaseResponse, 32, 0, cancel));
  EXPECT_EQ(PPVUtil::CancelPurchase(pool, 0, 3, -2), kPpvTooEarly);
  auto written = Sent(kCamCancelPurchaseFromMenu);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].message[13], 3);
  EXPECT_EQ(written[0].message[14], 0xFF);
  EXPECT_EQ(written[0].message[15], 0xFE);
}

TEST_F(PpvCardTest, ASilentCardAnswersNoCard) {
  cardui::ShortCardWait quick;
  peer->SetSilent(true);
  ref<ZelString> message;
  EXPECT_EQ(PurchasePPV(pool, Offer(0xFFFF, 0xFFFF).get(), 1, &message), kPpvNoCard);
  EXPECT_FALSE(message);
}

}  // namespace
