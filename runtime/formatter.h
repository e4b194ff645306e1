#pragma once
// Printf-style text sink with a length limit; subclasses decide where the
// text goes (the log, a report, a packed log).
#include <cstdint>

class Formatter {
 public:
  // limit: texts that do not fit a buffer of at least this size are cut to
  // it (shorter texts may still exceed it; see Printf).
  explicit Formatter(int32_t limit);
  virtual ~Formatter();

  // Receives one formatted text of length bytes (no NUL need follow it);
  // the answer is kept as Result().
  virtual int32_t Write(const char* text, int32_t length) = 0;
  // Asked when a text did not fit; nonzero writes the text cut to the
  // limit. The default writes it.
  virtual int32_t Overflow();

  // Formats into a 256-byte buffer, doubled while the text does not fit and
  // the buffer is below the limit, and hands the whole text to Write; a text
  // that still does not fit sets the overflow flag and, if Overflow()
  // agrees, goes out cut to the limit.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int32_t Limit() const { return nLimitM; }
  int32_t Result() const { return nResultM; }
  // Set once a text did not fit; never cleared.
  int32_t Overflowed() const { return fOverflowM; }

 protected:
  int32_t nLimitM;
  int32_t nResultM;
  int32_t fOverflowM;
};
