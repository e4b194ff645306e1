// The card's pay-per-view answers from outside: a purchase answer's status
// bytes and text as codes and their texts, and the packed dates of its
// record read against a few clocks.
#include <cstring>
#include <vector>

#include "db/core/fuzz/dbfuzzvolume.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/cammsgppv.h"
#include "testing/cardpeer.h"
#include "ui/satellite/ppvutil.h"

void KeluFuzzSetUp() { dbfuzz::SetUp(); }

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  using kelutest::CardMessage;
  kelutest::Bytes record(101, 0);
  record[1] = 0x02, record[2] = 0x04, record[3] = 0xD3, record[4] = 0x27, record[5] = 0x92;  // Dec 11, 10130
  kelutest::Bytes bought = record;
  bought.resize(104, 0);
  bought[100] = 0x20;
  kelutest::Bytes text = bought;
  const char* words = "Please call customer service to complete this purchase";
  text.insert(text.end(), words, words + strlen(words));
  return {{"purchasable", CardMessage(kCamPurchaseActionResponse, 216, 3, record)},
          {"bought", CardMessage(kCamPurchaseActionResponse, 216, 4, bought)},
          {"card-text", CardMessage(kCamPurchaseActionResponse, 216, 5, text)},
          {"short", CardMessage(kCamPurchaseActionResponse, 20, 6, {1})}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs under 12 bytes are skipped, and the upper bound keeps the copy below inside the static
  // buffer.
  if (size < 12 || size > kCamReceiveBufferBytes) return 0;
  static uint8_t buffer[kCamReceiveBufferBytes];
  // The buffer outlives a run, so clearing it keeps bytes of an earlier, longer input from
  // reaching this one; a finding then repeats from its input alone.
  memset(buffer, 0, sizeof buffer);
  memcpy(buffer, data, size);
  ref<PurchaseActionResponse> answer = new (dbfuzz::pool) PurchaseActionResponse(buffer);
  int32_t purchased = 0;
  PPVUtil::CanPurchase(answer.get(), &purchased);
  ZelStatus code = PPVUtil::PurchaseStatusToError(answer.get());
  ref<ZelString> title, message;
  // The null start takes the too-early branch that formats no hours.
  PPVUtil::GetErrorTexts(dbfuzz::pool, code, &title, &message, nullptr);
  uint8_t record[kPpvRecordBytes];
  answer->GetText(record);
  const uint16_t monthDay = static_cast<uint16_t>(record[kPpvStartMonthDay] << 8 | record[kPpvStartMonthDay + 1]);
  const uint16_t hourMinute = static_cast<uint16_t>(record[kPpvStartHourMinute] << 8 | record[kPpvStartHourMinute + 1]);
  // As Unix seconds in GMT these are the start of 1970, the start of 2000, the last second of 2026
  // and the 32-bit maximum. January and December clocks matter because the record has no year, and
  // GetRecordStartAt moves the year back or forward around them.
  for (uint32_t now : {0u, 946684800u, 1798761599u, 0xFFFFFFFFu}) {
    UiTime clock;
    clock.seconds = now;
    UiTime start = PPVUtil::GetRecordStartAt(clock, monthDay, hourMinute);
    PPVUtil::SetRecordStart(start, record);
  }
  // The start time's two bytes serve here as an arbitrary 16-bit duration. The largest that
  // counts, 65534, gives 655 hours and 34 minutes, or 2360040 seconds, which fits the int32_t.
  PPVUtil::DurationToSeconds(hourMinute);
  return 0;
}
