/*
 * Writes a tool's messages to stdout, counts those at problem levels and may copy them to the
 * system log; it can also ask the event switcher to stop the box. Print, VPrint and Notice meet in
 * Emit, which checks the limit, counts and then writes.
 */
#include "mfs/fstool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "events/svclauncher.h"
#include "events/evtwire.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"

FsToolSink::FsToolSink(const char* ident, int levels, int counted)
    : pIdentM(ident), cLevelsM(levels), cCountedM(counted) {
  ZelAssert(levels > 0 && levels <= kMaxLevels && counted <= levels);
}

void FsToolSink::SetLimit(int level, int32_t limit) {
  iLimitLevelM = level;
  cLimitM = limit;
}

void FsToolSink::Print(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrint(level, format, args);
  va_end(args);
}

void FsToolSink::VPrint(int level, const char* format, va_list args) { Emit(level, true, format, args); }

void FsToolSink::Notice(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit(level, false, format, args);
  va_end(args);
}

void FsToolSink::Emit(int level, bool counted, const char* format, va_list args) {
  ZelAssert(level >= 0 && level < cLevelsM);
  // Tested before counting: with a limit of 3 the third such message still prints, and the next
  // message of any level ends the process.
  if (iLimitLevelM >= 0 && cLimitM > 0 && aCountM[iLimitLevelM] >= cLimitM) {
    fflush(stdout);
    exit(1);
  }
  if (counted && level < cCountedM) aCountM[level]++;
  // vfprintf uses up args, so the log text needs its own copy.
  va_list copy;
  va_copy(copy, args);
  vfprintf(stdout, format, args);
  if (fSyslogM) {
    // The log copy is cut at 1023 characters; stdout gets the full text.
    char text[1024];
    vsnprintf(text, sizeof text, format, copy);
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == '\n') text[--n] = '\0';
    // Counted levels are problems found; the rest is the report.
    ZelLog(0, level < cCountedM ? priwarn : priinfo, pIdentM, "%s", text);
  }
  va_end(copy);
}

int32_t FsToolSink::Count(int level) const {
  ZelAssert(level >= 0 && level < cLevelsM);
  return aCountM[level];
}

void FsToolStopBox() {
  if (EvtSendSwitcherRequest(EVT_TRANSPORT_TERMINATE) == kZelOk) ZelSleepTicks(300);
}
