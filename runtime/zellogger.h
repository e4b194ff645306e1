#pragma once
// A named log source: its records carry its log id and its name as ident.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstring.h"

class ZelLogger : public ZelCore {
 public:
  // Made with operator new (size, pool) under owner 3 and then filled field
  // by field.
  ZelLogger() : ZelCore(kOwnerZel) {}

  void Log(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void LogAtDefault(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void LogIdent(const char* ident, const char* format, ...) __attribute__((format(printf, 3, 4)));

  int32_t nLogIdM = 0;
  int32_t nDefaultLevelM = 0;
  ref<ZelString> pNameM;

 private:
  const char* Ident() const { return pNameM ? pNameM->Utf8() : ""; }
};
