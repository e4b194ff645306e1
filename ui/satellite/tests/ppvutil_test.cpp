// Pay-per-view: the card's packed dates read as GMT whatever the zone, the
// year rules, costs and durations, the card's status bytes as codes and
// those as texts, and a missing card answering 0x150014.
#include "ui/satellite/ppvutil.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include "satellite/card/cammsgppv.h"
#include "ui/framework/tests/uifixture.h"

namespace {

// timegm reads the fields as GMT whatever TZ holds, so the expected times stay fixed while a test
// switches zones; mktime would move them with the zone. struct tm counts years from 1900 and
// months from 0, so June 2026 goes in as 126 and 5.
UiTime Gmt(int year, int month, int day, int hour, int minute, int second = 0) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  UiTime t;
  t.seconds = static_cast<uint32_t>(timegm(&tm));
  return t;
}

// A purchase answer as the card sends it.
struct Answer : PurchaseActionResponse {
  using CamMsg::Set8;
  using CamMsg::WriteBytes;
};

struct PpvUtilTest : uitest::UiVolume {
  // The zone belongs to the whole process and the date test ends in JST-9, so it is unset here,
  // and tzset makes the C library take up the change before another test reads a clock.
  void TearDown() override {
    unsetenv("TZ");
    tzset();
    UiVolume::TearDown();
  }
  // Offsets count from the start of the message: card status at 12, the ca and program bytes at
  // 113 and 114, the text from 116. An empty text writes no bytes, which leaves the status bytes
  // to decide the code.
  ref<Answer> Response(uint8_t card, uint8_t ca, uint8_t program, const char* text = "") {
    ref<Answer> r = new (pool) Answer();
    r->Set8(12, card);
    r->Set8(113, ca);
    r->Set8(114, program);
    r->WriteBytes(116, 100, text, static_cast<uint32_t>(strlen(text)));
    return r;
  }
};

// Dates are packed as month * 100 + day, times as hour * 100 + minute, and 0xFFFF is unset. The
// afternoon mark adds 10000: 10130 is 1:30 with the mark, so 13:30. The year follows from the
// distance to now: in June 2026, 515 stays in 2026 while 315 moves to 2027.
TEST_F(PpvUtilTest, RecordStartsAreGmtWithTheYearRulesAndTheAfternoonMark) {
  const UiTime june = Gmt(2026, 6, 15, 10, 20, 33);
  const UiTime january = Gmt(2027, 1, 10, 8, 5);
  struct Case {
    const char* what;
    UiTime now;
    uint16_t monthDay, hourMinute;
    UiTime expected;
  } cases[] = {
      {"both unset: now at second 0", june, 0xFFFF, 0xFFFF, Gmt(2026, 6, 15, 10, 20)},
      {"afternoon mark", june, 0xFFFF, 10130, Gmt(2026, 6, 15, 13, 30)},
      {"12 with the mark stays 12", june, 0xFFFF, 11230, Gmt(2026, 6, 15, 12, 30)},
      {"plain 12:30", june, 0xFFFF, 1230, Gmt(2026, 6, 15, 12, 30)},
      {"December read in January", january, 1225, 2000, Gmt(2026, 12, 25, 20, 0)},
      {"two months back is next year", june, 315, 900, Gmt(2027, 3, 15, 9, 0)},
      {"last month is this year", june, 515, 900, Gmt(2026, 5, 15, 9, 0)},
      {"later this year", june, 1104, 2359, Gmt(2026, 11, 4, 23, 59)},
  };
  // POSIX zone strings count hours west of Greenwich, so EST5EDT lies behind GMT and JST-9 ahead
  // of it. A conversion through local time would pass in UTC0 and miss by hours in the other two.
  for (const char* zone : {"UTC0", "EST5EDT", "JST-9"}) {
    setenv("TZ", zone, 1);
    tzset();
    for (const Case& c : cases) {
      UiTime start = PPVUtil::GetRecordStartAt(c.now, c.monthDay, c.hourMinute);
      EXPECT_EQ(start.seconds, c.expected.seconds) << c.what << " in " << zone;
    }
  }
  // Written back on the 24-hour clock, without the afternoon mark.
  uint8_t record[kPpvRecordBytes] = {};
  PPVUtil::SetRecordStart(PPVUtil::GetRecordStartAt(june, 0xFFFF, 10130), record);
  EXPECT_EQ(record[4] << 8 | record[5], 1330);
  EXPECT_EQ(record[2] << 8 | record[3], 615);
}

// Durations are packed like times of day: 245 is 2 hours 45 minutes, so 9900 seconds. A cost of -1
// gives a resource text in place of an amount.
TEST_F(PpvUtilTest, CostsAndDurations) {
  struct {
    int32_t cents;
    std::string text;
  } costs[] = {{0, "$0.00"}, {1999, "$19.99"}, {5, "$0.05"}, {100000, "$1000.00"}, {-1, Res(0x2012F)}};
  for (const auto& c : costs) {
    ref<ZelString> out;
    PPVUtil::FormatCost(&out, pool, c.cents);
    EXPECT_EQ(Str(out), c.text) << c.cents;
  }
  EXPECT_EQ(PPVUtil::DurationToSeconds(0xFFFF), 0);
  EXPECT_EQ(PPVUtil::DurationToSeconds(130), 5400);
  EXPECT_EQ(PPVUtil::DurationToSeconds(245), 2 * 3600 + 45 * 60);
}

// The card's text comes first, then its status, then the ca and program bytes. Code 0 alone does
// not mean the program can be bought: ca 0x84 gives code 0 while CanPurchase answers false.
TEST_F(PpvUtilTest, StatusBytesDecidePurchaseAndTheirCodes) {
  struct Case {
    uint8_t card, ca, program;
    const char* text;
    bool can;
    int32_t purchased;
    ZelStatus code;
  } cases[] = {
      {0, 0x80, 0, "", true, 0, 0},
      {0, 0x30, 0, "", true, 1, 0},  // bought: 0x20 wins over 0x10
      {0, 0x10, 0, "", false, 1, kPpvCaStatusBought},
      {0, 0x84, 0, "", false, 0, 0},
      {0, 0x00, 0, "", false, 0, kPpvCaStatus0},
      {0, 0x80, 0x04, "", false, 0, kPpvProgram04},
      {0, 0x80, 0x09, "", false, 0, kPpvProgram01},  // 0x01 before 0x08
      {0, 0x80, 0x48, "", false, 0, kPpvProgram08},
      {0, 0x80, 0xC0, "", false, 0, kPpvProgram80},
      {1, 0x80, 0, "", false, 0, kPpvCardStatus1},
      {2, 0x80, 0, "", false, 0, kPpvCardStatus2},
      {4, 0x80, 0x01, "", false, 0, kPpvTooEarly},
      {5, 0x80, 0, "", false, 0, kPpvCardStatus5},
      {1, 0x10, 0, "Call us", false, 0, kPpvCardText},  // the card's own text first
  };
  for (const Case& c : cases) {
    ref<Answer> r = Response(c.card, c.ca, c.program, c.text);
    int32_t purchased = 0;
    EXPECT_EQ(PPVUtil::CanPurchase(r.get(), &purchased), c.can) << int(c.card) << "/" << int(c.ca) << "/" << int(c.program);
    EXPECT_EQ(purchased, c.purchased) << int(c.ca);
    EXPECT_EQ(PPVUtil::PurchaseStatusToError(r.get()), c.code) << int(c.card) << "/" << int(c.ca) << "/" << int(c.program);
  }
  EXPECT_EQ(PPVUtil::CancelStatusToError(4), kPpvTooEarly);
  EXPECT_EQ(PPVUtil::CancelStatusToError(9), kPpvNoCard);
}

TEST_F(PpvUtilTest, ErrorCodesBecomeATitleAndAMessage) {
  struct Case {
    ZelStatus code;
    RmId title, message;
  } cases[] = {
      {0x15000B, 0x110086, 0x1B001A}, {0x150015, 0x110087, 0x1B0024}, {0x160003, 0x110086, 0x1B001F},
      {0x150014, 0x110086, 0x1B002A}, {0xFFFF, 0x110086, 0x1B002A},   {0x160002, 0x110086, 0x1B002A},
      {0x140001, 0x110086, 0x110095},
  };
  for (const Case& c : cases) {
    // Both start null in each pass because message is also an input: kPpvCardText keeps what the
    // caller put there.
    ref<ZelString> title, message;
    PPVUtil::GetErrorTexts(pool, c.code, &title, &message, nullptr);
    EXPECT_EQ(Str(title), Res(c.title)) << std::hex << c.code;
    EXPECT_EQ(Str(message), Res(c.message)) << std::hex << c.code;
  }
  // The card's own text stays.
  ref<ZelString> title, message = new (pool) ZelString("From the card");
  PPVUtil::GetErrorTexts(pool, kPpvCardText, &title, &message, nullptr);
  EXPECT_EQ(Str(message), "From the card");
  // Too early: the lead time only when the start lies beyond it.
  PPVUtil::GetErrorTexts(pool, kPpvTooEarly, &title, &message, nullptr);
  // The message still held the card's text before this call; unlike kPpvCardText, kPpvTooEarly
  // replaces it.
  EXPECT_EQ(Str(title), Res(0x11008F));
  EXPECT_EQ(Str(message), Res(0x110090));
  UiTime later;
  later.NowLocal();
  later.seconds += 3 * 86400;
  PPVUtil::GetErrorTexts(pool, kPpvTooEarly, &title, &message, &later);
  EXPECT_EQ(Str(message), Res(0x110090) + " Purchases open 24 hours before the program starts.");
}

TEST_F(PpvUtilTest, WithoutACardPurchasesAndCancelsAnswerNoCard) {
  EXPECT_EQ(PPVUtil::CancelPurchase(pool, 7, 1, 33), kPpvNoCard);
  ref<ZelString> message;
  // The null offer gets the same code, and message stays null in both calls, so the caller has to
  // take its text from the code.
  EXPECT_EQ(PurchasePPV(pool, nullptr, 0, &message), kPpvNoCard);
  ref<PurchaseActionResponse> offer = new (pool) PurchaseActionResponse();
  EXPECT_EQ(PurchasePPV(pool, offer.get(), 0x1234, &message), kPpvNoCard);
  EXPECT_FALSE(message);
}

}  // namespace
