// Every complaint about a record goes out with the place it was found from.
#include "db/core/dberrorreport.h"

#include <cstdarg>

#include "runtime/backtrace.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

__attribute__((noinline)) void DbObjectLogError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ZelLogV(0, prierr, "DbObject", format, args);
  va_end(args);
  ref<ZelString> trace;
  ZelBacktraceString(&trace, ZelThread::CurrentPool(), 16, 0);
  ZelLog(0, prierr, "DbObject", "%s", trace->Utf8());
}
