#pragma once
// One syslog record per call, tagged with a log id, a level and an ident.
#include <cstdarg>
#include <cstdint>

enum ZelLogLevel : int32_t {
  priemerg = 0,
  prialert = 1,
  pricrit = 2,
  prierr = 3,
  priwarn = 4,
  prinotice = 5,
  priinfo = 6,
  pridebug = 7,
};

void ZelLog(int32_t logId, int32_t level, const char* ident, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void ZelLogV(int32_t logId, int32_t level, const char* ident, const char* format, va_list args);
int32_t ZelLogMin();
void ZelSetLogMin(int32_t level);
void ZelLogToStdout(int32_t flag);
const char* ZelLogLevelName(int32_t level);
int32_t ZelLogLevelFromName(const char* name);
const char* ZelLogFacilityName(int32_t logId);
int32_t ZelLogFacilityFromName(const char* name);
// Stands where a debug print is switched off.
int32_t ZelLogNoOp(int32_t value, ...);
