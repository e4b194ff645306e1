// Session objects of the bus.
#include "events/tvbussession.h"

#include "events/TvBusTransport.h"
#include "events/tvbusservice.h"

// Ties a session object to its bus session and loosens the tie in a fixed order. Messages enter
// through ReceiveMessage and stay the caller's unless an override keeps them. Close calls OnClose
// while the bus session is still known, then Detach, and closes the bus session last, so queued
// work finds null and not a closed record.
TvBusSessionZelImpl::TvBusSessionZelImpl(TvBusSession* busSession)
    : ZelCore(kOwnerIdl), pBusSessionM(busSession) {}

TvBusSessionZelImpl::~TvBusSessionZelImpl() { pBusSessionM = nullptr; }

void TvBusSessionZelImpl::Query(void* interfaceId, ref<ZelCore>* out) { ZelCore::Query(interfaceId, out); }

ZelStatus TvBusSessionZelImpl::ReceiveMessage(uint32_t typeId, void* message, int32_t* keep) {
  *keep = 0;
  return HandleMessage(typeId, message);
}

void TvBusSessionZelImpl::OnClose() {}

void TvBusSessionZelImpl::Detach() { pBusSessionM = nullptr; }

void TvBusSessionZelImpl::Close() {
  // The bus record may hold the last reference to this object.
  ref<TvBusSessionZelImpl> hold = this;
  OnClose();
  if (TvBusSession* busSession = pBusSessionM) {
    // Detach clears the field, so the pointer was copied first.
    Detach();
    TvBusCloseSession(busSession);
  }
}

TvBusServiceSessionZelImpl::TvBusServiceSessionZelImpl(TvBusServiceZelImpl* service, TvBusSession* busSession)
    : TvBusSessionZelImpl(busSession), pServiceM(service) {
  if (pServiceM) pServiceM->AddSession(this);
}

TvBusServiceSessionZelImpl::~TvBusServiceSessionZelImpl() = default;

void TvBusServiceSessionZelImpl::Detach() {
  ref<TvBusSessionZelImpl> hold = this;
  pBusSessionM = nullptr;
  if (pServiceM) pServiceM->RemoveSession(this);
}

void TvBusServiceSessionZelImpl::GetHandler(TvBusHandlerZelImpl** out) {
  *out = pServiceM ? pServiceM->Handler() : nullptr;
}
