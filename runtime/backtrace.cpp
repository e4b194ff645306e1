#include "runtime/backtrace.h"

#include <cstddef>
#include <cstdio>

#include "runtime/zelstring.h"

// Top of the process's stack, as the C library recorded it at start.
extern "C" void* __libc_stack_end;

namespace {

// A frame is [saved rbp, return address]. Code built without frame pointers
// (the C library) leaves anything in rbp, so a link is followed only when it
// goes up the stack, stays aligned and stays below the stack's top.
inline void** NextFrame(void** frame) {
  if (!frame) return nullptr;
  void** next = static_cast<void**>(frame[0]);
  if (next <= frame) return nullptr;
  if (reinterpret_cast<uintptr_t>(next) & (sizeof(void*) - 1)) return nullptr;
  if (reinterpret_cast<void*>(next + 2) > __libc_stack_end && frame < __libc_stack_end) return nullptr;
  return next;
}

}  // namespace

__attribute__((noinline)) void ZelBacktrace(int32_t skip, int32_t count, uintptr_t* addresses) {
  void** frame = NextFrame(static_cast<void**>(__builtin_frame_address(0)));
  for (int32_t i = 0; i < skip && frame; i++) frame = NextFrame(frame);
  for (int32_t i = 0; i < count; i++) {
    addresses[i] = frame ? reinterpret_cast<uintptr_t>(frame[1]) : 0;
    if (addresses[i] == 0) frame = nullptr;
    frame = NextFrame(frame);
  }
}

void ZelBacktraceString(ref<ZelString>* out, ZelMempool* pool, int32_t count, int32_t skip) {
  enum { kMaxFrames = 256 };
  if (count > kMaxFrames) count = kMaxFrames;
  if (count < 0) count = 0;
  uintptr_t addresses[kMaxFrames];
  ZelBacktrace(skip + 1, count, addresses);
  char text[kMaxFrames * 17 + 1];
  size_t used = 0;
  text[0] = '\0';
  for (int32_t i = 0; i < count; i++)
    used += snprintf(text + used, sizeof text - used, "%lx ", static_cast<unsigned long>(addresses[i]));
  ZelString::Create(out, pool, text);
}
