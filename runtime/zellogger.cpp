/*
 * Forwards printf-style calls to ZelLogV under the logger's own log id; the methods differ in
 * where level and ident come from.
 */
#include "runtime/zellogger.h"

#include <cstdarg>

#include "runtime/zellog.h"

// The level is checked first, so a suppressed record never converts the name.

void ZelLogger::Log(int32_t level, const char* format, ...) {
  // Higher numbers are less urgent: with a minimum of 6, a level 7 record ends here.
  if (level > ZelLogMin()) return;
  va_list args;
  va_start(args, format);
  ZelLogV(nLogIdM, level, Ident(), format, args);
  va_end(args);
}

void ZelLogger::LogAtDefault(const char* format, ...) {
  if (nDefaultLevelM > ZelLogMin()) return;
  va_list args;
  va_start(args, format);
  ZelLogV(nLogIdM, nDefaultLevelM, Ident(), format, args);
  va_end(args);
}

void ZelLogger::LogIdent(const char* ident, const char* format, ...) {
  if (nDefaultLevelM > ZelLogMin()) return;
  va_list args;
  va_start(args, format);
  ZelLogV(nLogIdM, nDefaultLevelM, ident, format, args);
  va_end(args);
}
