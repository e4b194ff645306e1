#pragma once
// Services offered through a bus handler, the helper that starts them, and
// the single-event factory whose sessions take one message each and hand it
// to a task.
#include <cstdint>

#include "events/tvbussession.h"
#include "events/tvidl.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltask.h"

class ZelMempool;
class TvBusHandlerZelImpl;
struct TvMarshalCallouts;

class TvBusServiceZelImpl : public ZelCore {
 public:
  TvBusServiceZelImpl();
  ~TvBusServiceZelImpl() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  virtual uint32_t ProtocolId() = 0;
  virtual uint32_t Checksum() = 0;
  // Makes the session object for a new bus session (one reference to the caller).
  virtual ZelStatus CreateSession(TvBusSessionZelImpl** out, TvBusSession* busSession) = 0;

  void AddSession(TvBusSessionZelImpl* session);
  // Every entry that is this session.
  void RemoveSession(TvBusSessionZelImpl* session);
  int32_t ContainsSession(const TvBusSessionZelImpl* session) const;
  // Closes the first session until none is left (each close detaches it).
  void CloseAllSessions();

  TvBusHandlerZelImpl* Handler() const { return pHandlerM; }
  void SetHandler(TvBusHandlerZelImpl* handler) { pHandlerM = handler; }
  int32_t SessionCount() const { return sessionsM.Count(); }

  TvBusHandlerZelImpl* pHandlerM;  // plain
  ZelCoreArray sessionsM;
};

// Every service name is enabled.
int32_t TvBusServiceEnabled(const char* name);

// The type-definition lookup a program may chain in front of the registry.
using TvBusChainedLookupFn = TvIdlLookupFn;

class TvBusServicesHelper : public ZelCore {
 public:
  explicit TvBusServicesHelper(int32_t owner);
  ~TvBusServicesHelper() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  // Defaults do nothing and answer 1 (TvBusServiceEnabled's answer).
  virtual int32_t AddBranchServices(ZelMempool* pool);
  virtual int32_t RemoveBranchServices(ZelMempool* pool);
  virtual int32_t AddServices(ZelMempool* pool);
  virtual int32_t RemoveServices(ZelMempool* pool);

  // Callouts over a new registry, the handler, the services of slot 4 (or 2),
  // then the handler's thread. Prints "Bus services started.\n" or
  // "Bus services failed to start.\n"; answers the start status.
  ZelStatus StartServices(ZelMempool* pool, TvBusChainedLookupFn lookup);
  ZelStatus StartServiceBranches(ZelMempool* pool, TvBusChainedLookupFn lookup);
  // Slot 5 (or 3), stops the handler, releases callouts and handler.
  void StopServices(ZelMempool* pool);
  void StopServiceBranches(ZelMempool* pool);
  ref<TvBusHandlerZelImpl> GetHandler();

  TvMarshalCallouts* pCalloutsM;
  ref<TvBusHandlerZelImpl> pHandlerM;

 private:
  ZelStatus Start(ZelMempool* pool, TvBusChainedLookupFn lookup, int32_t branches);
  void StopAll(ZelMempool* pool, int32_t branches);
};

// (handler, session, pool, message type id, message). The message stays the
// session's.
using TvBusSingleEventFn = void (*)(TvBusHandlerZelImpl* handler, TvBusSessionZelImpl* session,
                                    ZelMempool* pool, uint32_t typeId, void* message);

class TvBusSingleEventFactoryZelImpl : public TvBusServiceZelImpl {
 public:
  TvBusSingleEventFactoryZelImpl(uint32_t protocolId, uint32_t checksum, TvBusSingleEventFn fn,
                                 int32_t taskArg1, int32_t taskArg2, ZelTaskManager* taskManager);
  ~TvBusSingleEventFactoryZelImpl() override;

  uint32_t ProtocolId() override { return nProtocolIdM; }
  uint32_t Checksum() override { return nChecksumM; }
  ZelStatus CreateSession(TvBusSessionZelImpl** out, TvBusSession* busSession) override;

  TvBusSingleEventFn pFunctionM;
  uint32_t nProtocolIdM;
  uint32_t nChecksumM;
  int32_t nTaskArg1M;
  int32_t nTaskArg2M;
  ref<ZelTaskManager> pTaskManagerM;
};

class TvBusSingleEventTask;

class TvBusSingleEventSessionZelImpl : public TvBusServiceSessionZelImpl {
 public:
  TvBusSingleEventSessionZelImpl(TvBusSingleEventFactoryZelImpl* factory, TvBusSession* busSession);
  // Frees a held message through the handler's callouts.
  ~TvBusSingleEventSessionZelImpl() override;

  // Keeps the message and wakes a task that calls the function.
  ZelStatus HandleMessage(uint32_t typeId, void* message) override;
  // Sets keep to 1 and calls HandleMessage.
  ZelStatus ReceiveMessage(uint32_t typeId, void* message, int32_t* keep) override;

  // The task's body: the function, then a queued close under the handler's lock.
  void Dispatch();

  TvBusSingleEventFn pFunctionM;
  ref<ZelTaskManager> pTaskManagerM;
  uint32_t nTypeIdM;
  void* pMessageM;
  int32_t nTaskArg1M;
  int32_t nTaskArg2M;
  TvBusSingleEventTask* pTaskM;  // plain
};

class TvBusSingleEventTask : public ZelTask {
 public:
  TvBusSingleEventTask(int32_t priority, int32_t order, TvBusSingleEventSessionZelImpl* session);
  int32_t Run() override;

  ref<TvBusSingleEventSessionZelImpl> pSessionM;
};
