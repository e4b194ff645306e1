#pragma once
// Broken invariants end the process through ZelAssertionFailure.

[[noreturn]] void ZelAssertionFailure(const char* expression, const char* file, int line,
                                      const char* function);
// For failures whose cause may lie in another process of the box.
[[noreturn]] void ZelAssertionFailureBroadcast(const char* expression, const char* file, int line,
                                               const char* function);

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
