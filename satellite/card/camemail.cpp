// Card e-mail records and the print-outs that trace the card dialogue.
#include "satellite/card/camemail.h"

#include <cstdio>
#include <cstring>

#include "runtime/zelbyteorder.h"

EmailMessage_t::EmailMessage_t()
    : ZelCore(kOwnerApg), firstLineLengthM(0), totalLengthM(0), emailIdM(0), statusM(0) {
  memset(textM, 0, sizeof textM);
}

void CamEmailDump(const EmailMessage_t* record) {
  if (!record) return;
  printf("****Email Message Information****\n");
  printf("  First Line Length = %d\n", record->firstLineLengthM);
  printf("  Total Length = %d\n", record->totalLengthM);
  printf("  Email Id = %d\n", record->emailIdM);
  printf("  Status = %d\n", record->statusM);
  printf("  Email Message = %s\n", record->textM);
}

namespace {

// A NUL-padded text field that may fill its whole width.
void FieldText(const uint8_t* field, uint32_t width, char* out) {
  memcpy(out, field, width);
  out[width] = 0;
}

}  // namespace

void DumpPayPerViewMsg(const uint8_t* record) {
  char title[kPpvTextBytes + 1];
  char description[kPpvTextBytes + 1];
  FieldText(record + kPpvTitle, kPpvTextBytes, title);
  FieldText(record + kPpvDescription, kPpvTextBytes, description);
  printf("\n*** Pay Per View Msg Obj. ***\n");
  printf(" Channel: %d\n", ZelGetBe16(record + kPpvChannel));
  printf(" Start M/D: %d\n", ZelGetBe16(record + kPpvStartMonthDay));
  printf(" Start H/M: %d\n", ZelGetBe16(record + kPpvStartHourMinute));
  printf(" Title : %s\n", title);
  printf(" Cost : %d\n", ZelGetBe16(record + kPpvCost));
  printf(" Rating : %d\n", ZelGetBe16(record + kPpvRating));
  printf(" Freetime M/D: %d\n", ZelGetBe16(record + kPpvFreeEndMonthDay));
  printf(" Freetime H/M: %d\n", ZelGetBe16(record + kPpvFreeEndHourMinute));
  printf(" Tapecost : %d\n", ZelGetBe16(record + kPpvTapingCost));
  printf(" Desc : %s\n", description);
  printf("---------------------------\n\n");
}

void DumpPayPerViewHistory(const uint8_t* record) {
  uint8_t ppv[kPpvRecordBytes];
  memcpy(ppv, record + kPurchasePpv, sizeof ppv);
  printf("\n*** Pay Per View History Obj. ***\n");
  printf("----iPPV_struct----\n");
  DumpPayPerViewMsg(ppv);
  printf("-------------------\n");
  printf(" IPPV ID: %d\n", ZelGetBe16(record + kPurchaseIppvId));
  printf(" Expire : %d\n", ZelGetBe16(record + kPurchaseExpiry));
  printf(" Slot   : %d\n", record[kPurchaseSlot]);
  printf(" CA Status : 0x%x\n", record[kPurchaseCaStatus]);
  printf("-----------------------------------\n\n");
}

void DumpAutoConfigureEntry(const uint8_t* entry) {
  if (!entry) return;
  printf("****Auto Configure Results****\n");
  printf("  Network ID = %d\n", ZelGetBe16(entry + kAutoNetworkId));
  printf("  IsStacked = %d\n", entry[kAutoIsStacked]);
  printf("  Polarization A = %d\n", entry[kAutoPolarizationA]);
  printf("  Port Number A = %d\n", entry[kAutoPortNumberA]);
  printf("  Polarization B = %d\n", entry[kAutoPolarizationB]);
  printf("  Port Number B = %d\n", entry[kAutoPortNumberB]);
}
