#pragma once
// The bus handler: the one thread of a serving process ("bus handler") that
// owns its bus connection. Other threads reach the bus only by queueing
// sends and closes under the handler's lock.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zellogger.h"
#include "runtime/zelsema.h"
#include "runtime/zelstatus.h"
#include "runtime/zelthread.h"

struct TvBusConnection;
struct TvBusSession;
struct TvMarshalCallouts;
class TvBusServiceZelImpl;
class TvBusSessionZelImpl;

class TvBusHandlerQueuedAction : public ZelCore {
 public:
  enum : int32_t { kSend = 0, kClose = 1 };
  // Takes over `bytes` (freed through the callouts).
  TvBusHandlerQueuedAction(TvMarshalCallouts* callouts, TvBusSessionZelImpl* session, int32_t kind,
                           void* bytes, uint32_t length);
  ~TvBusHandlerQueuedAction() override;

  TvMarshalCallouts* pCalloutsM;
  ref<TvBusSessionZelImpl> pSessionM;
  int32_t nKindM;
  void* pBytesM;
  uint32_t nLengthM;
};

class TvBusHandlerZelImpl : public ZelCore {
 public:
  // Make with operator new(size, pool) in memory the program's processes share.
  explicit TvBusHandlerZelImpl(TvMarshalCallouts* callouts);
  ~TvBusHandlerZelImpl() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  // Creates and starts the thread "bus handler"; a failure drops the thread.
  ZelStatus Start();
  // Sets the stop flag, wakes the thread, joins and drops it.
  void Stop();

  // Only services added before Start are registered.
  void AddService(TvBusServiceZelImpl* service);

  // Caller holds the lock. Marshals with stream header and queues a send.
  ZelStatus MarshalAndQueueLocked(TvBusSessionZelImpl* session, uint32_t typeId, const void* structure);
  // Caller holds the lock.
  void QueueCloseLocked(TvBusSessionZelImpl* session);

  // Thread steps, lock held.
  void DoQueuedActions();
  void HandleIncoming();

  TvMarshalCallouts* GetCallouts() const { return pCalloutsM; }
  ZelLockUnshared* GetLock() const { return pLockM; }
  ref<ZelLogger> GetLogger() const { return pLoggerM; }
  void AttachSession(TvBusSessionZelImpl* session);
  void DetachSession(TvBusSessionZelImpl* session);
  int32_t OwnsSession(TvBusSessionZelImpl* session) const;

  // The thread's body.
  ZelStatus Run();
  static ZelStatus ThreadEntry(int32_t argument);

  // Fields in order.
  TvMarshalCallouts* pCalloutsM;
  ZelLockUnshared* pLockM;
  TvBusConnection* pConnectionM;
  ref<ZelThread> pThreadM;
  ZelCoreArray servicesM;
  ref<ZelLogger> pLoggerM;
  volatile int32_t nStopM;
  ZelSema* pWakeSemaM;
  ZelCoreArray actionsM;
  ZelCoreArray attachedM;
  // The switcher closed the connection: it is no longer read.
  int32_t bLostM = 0;
};

// Before a disconnect: destroys the accepted sessions that were closed here
// and still wait for their client's close, which can no longer arrive (their
// destroy functions release the objects they hold).
void TvBusReleaseClosedSessions(TvBusConnection* connection);
