#pragma once
// Session objects of the service bus: one per bus session a process serves
// (or attached to a handler directly), made by its service on the first
// message of a new key.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

struct TvBusSession;
class TvBusHandlerZelImpl;
class TvBusServiceZelImpl;

class TvBusSessionZelImpl : public ZelCore {
 public:
  // Make with operator new(size, pool).
  explicit TvBusSessionZelImpl(TvBusSession* busSession);
  // Forgets the bus session; does not close it.
  ~TvBusSessionZelImpl() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  // 0x180009 for a message type the implementation does not handle; a
  // derived class passes such messages on to its base class.
  virtual ZelStatus HandleMessage(uint32_t typeId, void* message) = 0;
  // Sets *keep to 0 and calls HandleMessage; when keep stays 0 the caller
  // frees the message after the call.
  virtual ZelStatus ReceiveMessage(uint32_t typeId, void* message, int32_t* keep);
  virtual void OnClose();
  // Forgets the bus session.
  virtual void Detach();
  virtual void GetHandler(TvBusHandlerZelImpl** out) = 0;

  // OnClose, then (with a bus session) TvBusCloseSession and Detach.
  void Close();
  TvBusSession* GetBusSession() const { return pBusSessionM; }

  TvBusSession* pBusSessionM;
};

class TvBusServiceSessionZelImpl : public TvBusSessionZelImpl {
 public:
  // Appends the session to the service's sessions.
  TvBusServiceSessionZelImpl(TvBusServiceZelImpl* service, TvBusSession* busSession);
  ~TvBusServiceSessionZelImpl() override;

  // Forgets the bus session and leaves the service's list.
  void Detach() override;
  // The service's handler (no new reference).
  void GetHandler(TvBusHandlerZelImpl** out) override;

  TvBusServiceZelImpl* Service() const { return pServiceM; }

  TvBusServiceZelImpl* pServiceM;  // plain
};
