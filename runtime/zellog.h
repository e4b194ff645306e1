#pragma once
// One syslog record per call, tagged with a log id, a level and an ident.
//
// A record's priority is level | ((16 + log id) << 3): log id 0 is local0,
// log id 1 local1. Settings are per process; a forked child opens its own
// socket at its first record and re-reads "ZEL_LOGMIN".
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

// Writes one record when level <= ZelLogMin(). Never fails towards the
// caller: without a syslog socket (or when the send fails) the record goes to
// standard output after "ZelLogger: ". The socket stays open for the
// process; a broken one is reconnected once for the same record.
void ZelLog(int32_t logId, int32_t level, const char* ident, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// ZelLog with the arguments of the caller's own variadic function.
void ZelLogV(int32_t logId, int32_t level, const char* ident, const char* format, va_list args);
// For signal handlers: one record of ready `text` as ZelLog would write it,
// without allocation, locks or the time-zone code. Uses the process's open
// syslog socket, else connects with the addresses ZelLogPrepareSignalSafe
// gathered; the time is the host clock with the box offset and local time
// zone cached then.
void ZelLogSignalSafe(int32_t logId, int32_t level, const char* ident, const char* text);
// Gathers what ZelLogSignalSafe needs from "KELU_ROOT", "SILENT_LOG", the
// box clock and the time zone. Normal context only; again after they change.
void ZelLogPrepareSignalSafe();
// The process's log minimum (priinfo until changed).
int32_t ZelLogMin();
// Records above level are dropped from then on, in this process only.
void ZelSetLogMin(int32_t level);
// Closes the syslog socket; the next record opens standard output (flag set)
// or the syslog socket (flag clear).
void ZelLogToStdout(int32_t flag);
// Level and facility tables: null or -1 when absent.
const char* ZelLogLevelName(int32_t level);
int32_t ZelLogLevelFromName(const char* name);
const char* ZelLogFacilityName(int32_t logId);
int32_t ZelLogFacilityFromName(const char* name);
// Stands where a debug print is switched off.
int32_t ZelLogNoOp(int32_t value, ...);
