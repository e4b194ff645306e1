#pragma once
// One card e-mail record after it has been read out of an EmailAvailable
// message, and the diagnostic print-outs of the e-mail, purchase and
// auto-configure records.
#include <cstdint>

#include "runtime/zelcore.h"
#include "satellite/card/camrecords.h"

constexpr int32_t kEmailMaxFirstLine = 40;
constexpr int32_t kEmailMaxText = 601;

class EmailMessage_t : public ZelCore {
 public:
  // An empty record. REQUIRES: made by operator new (size, pool).
  EmailMessage_t();

  int32_t firstLineLengthM;  // 1 to 40: the subject line at the start of the text
  int32_t totalLengthM;      // 1 to 601
  uint16_t emailIdM;         // the id DeleteEmail and EmailMsgRead name
  uint16_t statusM;
  char textM[kEmailMaxText + 3];  // NUL-terminated
};

// Prints the record's fields; nothing for a null record.
void CamEmailDump(const EmailMessage_t* record);
// Prints a 100-byte PPV record.
void DumpPayPerViewMsg(const uint8_t* record);
// Prints a 108-byte purchase history record, its PPV record through
// DumpPayPerViewMsg.
void DumpPayPerViewHistory(const uint8_t* record);
// Prints an 8-byte auto-configure entry; nothing for a null entry.
void DumpAutoConfigureEntry(const uint8_t* entry);
