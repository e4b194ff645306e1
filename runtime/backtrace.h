#pragma once
// Return addresses along the processor's frame chain (rbp links; the whole
// tree is built with frame pointers).
#include <cstdint>

#include "runtime/zelcore.h"

class ZelMempool;
class ZelString;

// Skips its own frame and `skip` more, then stores the saved return address
// of each of the next `count` frames into `addresses` (0 once the chain ends).
// skip 0 starts with the address the caller returns to.
void ZelBacktrace(int32_t skip, int32_t count, uintptr_t* addresses);

// The `count` addresses of ZelBacktrace(skip + 1) as "%lx " each, in a new
// string made in `pool`.
void ZelBacktraceString(ref<ZelString>* out, ZelMempool* pool, int32_t count, int32_t skip);
