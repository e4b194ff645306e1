#pragma once
// A table of descriptor handlers for select loops, and signal-driven sockets.
//
// A loop clears both sets, fills them, waits (ZelFdSet::Select, or a
// semaphore or mailbox wait with descriptor sets) and dispatches.
#include <cstdint>

#include "runtime/hash.h"
#include "runtime/zelcore.h"
#include "runtime/zelfdset.h"

class ZelSocket;

enum : int32_t {
  kZelFdRead = 1,
  kZelFdWrite = 2,
};

using ZelFdHandler = void (*)(int32_t fd, int32_t events, void* argument);

class ZelFdTask : public ZelCore {
 public:
  ZelFdTask(int32_t fd, int32_t events, ZelFdHandler handler, void* argument);
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  int32_t nFdM;
  int32_t nEventsM;
  ZelFdHandler pHandlerM;
  void* pArgumentM;
};

class ZelFdTaskManager : public ZelCore {
 public:
  // Make with operator new(size, pool).
  ZelFdTaskManager();
  ~ZelFdTaskManager() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  // One handler per descriptor (a new one replaces the old); events without
  // kZelFdRead or kZelFdWrite add nothing.
  void Add(int32_t fd, int32_t events, ZelFdHandler handler, void* argument);
  void Remove(int32_t fd);
  void RemoveAll();
  // Sets each handler's descriptor in the sets its events name.
  void FillSets(ZelFdSet* readSet, ZelFdSet* writeSet);
  // Calls each handler whose descriptor is ready: once for write, once more
  // for read. A handler may add or remove handlers while it runs; one removed
  // during the dispatch is not called any more.
  void Dispatch(ZelFdSet* readSet, ZelFdSet* writeSet);
  int32_t Count() const { return tableM.Count(); }

  ZelHashIntToCore<ZelFdTask> tableM;
};

// Signal-driven input: with a handler, installs it for SIGIO and SIGURG
// and, the first time for this descriptor, sets O_ASYNC and makes the
// calling process its owner. Null ignores both signals again and clears
// O_ASYNC. The handler is remembered per descriptor in this process.
using ZelAsyncHandler = void (*)(int signal);
void RegisterAsyncHandler(int32_t fd, ZelAsyncHandler handler);
void RegisterAsyncHandler(ZelSocket* socket, ZelAsyncHandler handler);
// The handler remembered for the descriptor, or null.
ZelAsyncHandler ZelAsyncHandlerOf(int32_t fd);
