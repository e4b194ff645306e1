#pragma once
// What the repair and checking tools share: the message sink that counts
// errors by level and may copy each message to the system log, and the
// request that stops the running box before the tool mounts the volume.
#include <cstdarg>
#include <cstdint>

class FsToolSink {
 public:
  static constexpr int kMaxLevels = 8;

  // Levels 0 .. levels-1 exist; those below `counted` are counted. The
  // syslog copy goes under `ident` (log id 0).
  FsToolSink(const char* ident, int levels, int counted);

  void SetSyslog(bool on) { fSyslogM = on; }
  // Before every message: when `level` has been counted `limit` times the
  // process ends with status 1 without printing (0: no limit).
  void SetLimit(int level, int32_t limit);

  // Any other level is an assertion failure.
  void Print(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void VPrint(int level, const char* format, va_list args);
  // As Print, but not counted: a finding at a problem's level that is not a
  // fault of the volume, and must not make the run fail.
  void Notice(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  int32_t Count(int level) const;

 private:
  const char* pIdentM;
  int cLevelsM;
  int cCountedM;
  bool fSyslogM = false;
  int iLimitLevelM = -1;
  int32_t cLimitM = 0;
  int32_t aCountM[kMaxLevels] = {};

  void Emit(int level, bool counted, const char* format, va_list args);
};

// Asks an active event switcher to stop the box's processes and waits 300
// ticks for them to go; without a switcher nothing is waited for.
void FsToolStopBox();

// "s" unless n is 1.
inline const char* FsPlural(int64_t n) { return n == 1 ? "" : "s"; }
