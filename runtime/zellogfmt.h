#pragma once
// A formatter that writes each text as one log record, under a fixed log
// id, level and ident, after an optional prefix ("%s %s").
#include <cstdint>

#include "runtime/formatter.h"

class ZelLogFmt : public Formatter {
 public:
  static constexpr int32_t kLimit = 4096;
  static constexpr int32_t kNameMax = 15;

  // ident and prefix are copied, each cut to 15 characters; a null or empty
  // prefix logs the text alone.
  ZelLogFmt(int32_t logId, int32_t level, const char* ident, const char* prefix);

  // One record per text; answers 0.
  int32_t Write(const char* text, int32_t length) override;

  int32_t Level() const { return nLevelM; }

 private:
  int32_t nLogIdM;
  int32_t nLevelM;
  char identM[kNameMax + 1];
  char prefixM[kNameMax + 1];
};
