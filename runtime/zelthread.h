#pragma once
// The calling thread's identity as the pools and logging need it.
//
// Threads are processes; this is the process-local view of the current
// thread that the rest of the runtime builds on.
#include <cstdint>

class ZelMempool;

class ZelThread {
 public:
  // The current thread's default pool (null until a program sets one).
  static ZelMempool* CurrentPool();
  static void SetCurrentPool(ZelMempool* pool);
  // Group id of the calling program: the process id of its first process.
  static int32_t CurrentGroupId();
  static void SetCurrentGroupId(int32_t groupId);
  // The calling process's own id, as the thread records it.
  static int32_t CurrentPid();
  // Real-time class of the calling thread (0 standard).
  static int32_t CurrentRtClass();
  static void SetCurrentRtClass(int32_t rtClass);
};
