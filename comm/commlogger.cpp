/*
 * Formats messages into a fixed stack buffer and passes them to ZelLog in bounded pieces. Info,
 * Notice and Error differ only in level and go through LogV to Write, while LogLines splits its
 * text and calls Write directly.
 */
#include "comm/commlogger.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/zellog.h"

namespace {
constexpr int32_t kOwnerCommLogger = 34;
}

CommLogger::CommLogger(const char* name, int32_t logId)
    : ZelCore(kOwnerCommLogger), pNameM(name), nLogIdM(logId) {}

CommLogger::~CommLogger() = default;

void CommLogger::Write(int32_t level, const char* text) {
  if (!text) text = "";
  size_t length = strlen(text);
  size_t at = 0;
  // An empty text still makes one record.
  do {
    // 600 characters make records of 256, 256 and 88; exactly 512 make two, with no empty third.
    int n = static_cast<int>(length - at > static_cast<size_t>(kPiece) ? kPiece : length - at);
    ZelLog(nLogIdM, level, pNameM, "%.*s", n, text + at);
    at += static_cast<size_t>(n);
  } while (at < length);
}

void CommLogger::LogV(int32_t level, const char* format, va_list args) {
  char buffer[kBufferSize];
  vsnprintf(buffer, sizeof buffer, format, args);
  Write(level, buffer);
}

void CommLogger::Info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(priinfo, format, args);
  va_end(args);
}

void CommLogger::Notice(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(prinotice, format, args);
  va_end(args);
}

void CommLogger::Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(prierr, format, args);
  va_end(args);
}

void CommLogger::ErrnoError(const char* text) {
  // errno is read before any logging call can change it, so call this right after the failure.
  const char* reason = strerror(errno);
  Error("%s, reason = %s", text, reason);
}

void CommLogger::LogLines(const char* text, char separator, int32_t skipBlanks, int32_t keepEmpty) {
  char buffer[kBufferSize];
  snprintf(buffer, sizeof buffer, "%s", text ? text : "");
  char* piece = buffer;
  for (;;) {
    char* end = strchr(piece, separator);
    if (end) *end = '\0';
    if (skipBlanks)
      while (*piece == ' ' || *piece == '\t') ++piece;
    // With ';' as separator, "a;;b" writes a and b, plus an empty record between them only when
    // keepEmpty is set. A piece of blanks alone counts as empty once skipBlanks has stripped it.
    if (*piece || keepEmpty) Write(prinotice, piece);
    if (!end) break;
    piece = end + 1;
  }
}
