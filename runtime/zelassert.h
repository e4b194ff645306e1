#pragma once
// Broken invariants end the process through ZelAssertionFailure: the place
// is logged and printed, then the fatal-error path reboots the box.
#include <cstdint>

[[noreturn]] void ZelAssertionFailure(const char* expression, const char* file, int line,
                                      const char* function);
// For failures whose cause may lie in another process of the box: every box
// process younger than "mfsd" is first asked (SIGUSR2) to log its back trace.
[[noreturn]] void ZelAssertionFailureBroadcast(const char* expression, const char* file, int line,
                                               const char* function);

// The program's assertion flag. It belongs to the thread group; until the
// thread group exists it is a flag of the process.
void ZelAssertionFlagSet();
int32_t ZelAssertionFlag();

// The runtime's own checks pass empty expression and file texts and name the
// operation, so the operation name and line identify the place.
#define ZelRtAssert(cond, name)                                  \
  do {                                                           \
    if (__builtin_expect(!(cond), 0))                            \
      ZelAssertionFailure("", "", __LINE__, name);               \
  } while (0)

#define ZelAssert(cond)                                                        \
  do {                                                                         \
    if (__builtin_expect(!(cond), 0))                                          \
      ZelAssertionFailure(#cond, __FILE__, __LINE__, __func__);                \
  } while (0)
