/*
 * Turns each text a formatter emits into one log record, under names copied at construction so
 * that the caller's strings need not outlive it.
 */
#include "runtime/zellogfmt.h"

#include <cstring>

#include "runtime/zellog.h"

namespace {

void CopyName(char* out, const char* in) {
  size_t n = in ? strnlen(in, ZelLogFmt::kNameMax) : 0;
  if (n) memcpy(out, in, n);
  out[n] = 0;
}

}  // namespace

ZelLogFmt::ZelLogFmt(int32_t logId, int32_t level, const char* ident, const char* prefix)
    : Formatter(kLimit), nLogIdM(logId), nLevelM(level) {
  CopyName(identM, ident);
  CopyName(prefixM, prefix);
}

int32_t ZelLogFmt::Write(const char* text, int32_t length) {
  // The precision bounds the read, so text needs no terminator; a negative one would lift that
  // bound and becomes 0.
  int n = length < 0 ? 0 : length;
  if (prefixM[0])
    ZelLog(nLogIdM, nLevelM, identM, "%s %.*s", prefixM, n, text);
  else
    ZelLog(nLogIdM, nLevelM, identM, "%.*s", n, text);
  return 0;
}
