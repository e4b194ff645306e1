#pragma once
// The service connection client's loggers: CommLogger writes records of one
// log id under a name, cut into 256-character pieces so that the log sink
// never truncates a long status or header line.
#include <cstdarg>
#include <cstdint>

#include "runtime/zelcore.h"

class CommLogger : public ZelCore {
 public:
  // name is not copied: REQUIRES the caller keeps it alive (a literal).
  CommLogger(const char* name, int32_t logId);
  ~CommLogger() override;

  void Info(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Notice(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // "%s, reason = %s" with strerror(errno) of the last failed call, level 3.
  void ErrnoError(const char* text);
  // At most 4095 characters of text, one level-5 record per piece between
  // separator characters; leading blanks and tabs of each piece dropped when
  // skipBlanks, empty pieces written only when keepEmpty.
  void LogLines(const char* text, char separator, int32_t skipBlanks, int32_t keepEmpty);
  // Formats into 4096 bytes and writes the text in 256-character records.
  void LogV(int32_t level, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
  // Writes text as is (no formatting), in 256-character records.
  void Write(int32_t level, const char* text);

  const char* Name() const { return pNameM; }
  int32_t LogId() const { return nLogIdM; }

  static constexpr int32_t kPiece = 256;
  static constexpr int32_t kBufferSize = 4096;

 private:
  const char* pNameM;
  int32_t nLogIdM;
};
