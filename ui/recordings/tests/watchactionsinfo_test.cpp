// The actions information a watching screen hands the program-actions
// screen, over a real database: a bought offer marks the showing as a
// pay-per-view one carrying the card's offer; otherwise it stays unknown.
#include "ui/watch/watchactionsinfo.h"

#include "db/schema/dbshowing.h"
#include "satellite/card/cammsgppv.h"
#include "testing/cardpeer.h"
#include "testing/kelutest.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/tests/recfixture.h"

namespace {

class WatchActionsInfoTest : public rectest::RecBox {};

TEST_F(WatchActionsInfoTest, OfferAndRecordDialogMarksOnlyWhenAsked) {
  // The maker is compared with null as a pointer would be and is called below, so a null one has
  // to stop the test here.
  ASSERT_NE(MakeWatchActionsInfo, nullptr);
  const DbObjId station = LineupStation("KAAA", 5);
  ZelTime now;
  now.SetNow();
  // ZelTime counts nanoseconds, so this gives whole days: a time of 259205 seconds is day 3, as
  // the division drops the remainder.
  const int32_t day = static_cast<int32_t>(now.Value() / ZelTime::kNsPerSec / 86400);
  std::vector<GuideShowing> shows = GuideDay(station, day, {{"Fight Night", DbNullObjId}});
  ASSERT_EQ(shows.size(), 1u);
  ref<DbShowing> showing;
  ASSERT_EQ(InJob([&]() { return DbShowingBase::Fetch(shows[0].showing, &showing); }), 0);

  kelutest::Bytes payload(1 + kPpvDataBytes, 0);
  payload[0] = 2;
  kelutest::Bytes receive = kelutest::CardMessage(0x0401, 12 + 1 + kPpvDataBytes, 0xAB, payload);
  // The message is shorter than a receive buffer, so it is padded with zeros to the full size
  // before the offer reads it.
  receive.resize(kCamReceiveBufferBytes, 0);
  ref<HandlePurchaseOffer> offer = new (pool) HandlePurchaseOffer(receive.data());

  // Only fFromOffer moves the result: with the dialog flag alone, ePpvM stays 2 and the cookie 0,
  // although the same offer is handed over in all four cases. 0xAB is the value put into the card
  // message above.
  struct Case {
    int32_t fromOffer, fromDialog;
    int32_t ppv;
    uint32_t cookie;
  } cases[] = {{0, 0, 2, 0}, {1, 0, 1, 0xAB}, {0, 1, 2, 0}, {1, 1, 1, 0xAB}};
  for (const Case& c : cases) {
    WatchActionsOrigin origin;
    origin.offer = offer.get();
    origin.fFromOffer = c.fromOffer;
    origin.fRecordedFromDialog = c.fromDialog;
    ref<ZelCore> made;
    ASSERT_EQ(InJob([&]() { return MakeWatchActionsInfo(pool, showing.get(), origin, &made); }), 0);
    auto* info = static_cast<FindActionsInfo*>(made.get());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->pShowingM.get(), showing.get());
    // A failure prints both flags, so "01" names the case with the dialog flag alone.
    EXPECT_EQ(info->ePpvM, c.ppv) << c.fromOffer << c.fromDialog;
    EXPECT_EQ(info->GetPpvCookie(), c.cookie);
    EXPECT_EQ(info->fFromOfferM, c.fromOffer);
    EXPECT_EQ(info->fRecordDialogM, c.fromDialog);
  }
}

}  // namespace
