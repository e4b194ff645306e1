// The bus handler thread and its queued sends and closes.
#include "events/tvbushandler.h"

#include <cstdint>

#include "events/TvBusTransport.h"
#include "events/tvbusservice.h"
#include "events/tvbussession.h"
#include "events/tvmarshal.h"
#include "runtime/zelassert.h"
#include "runtime/zelfdset.h"
#include "runtime/zelinit.h"
#include "runtime/zelstring.h"

namespace {

// Set before the fork; each handler thread reads its own copy.
TvBusHandlerZelImpl* pStartingHandlerG = nullptr;

// A failure after which the connection's stream cannot be read any more.
bool ConnectionLost(ZelStatus status) {
  // Other failures are logged and the stream is read on; these three make HandleIncoming set
  // bLostM.
  return status == errTvBusSocket || status == errTvBusPayloadPending || status == errTvBusPayloadOverrun;
}

// Turns the raw bytes of one bus message into a record and hands it to the session object. The
// type id is read from the stream bytes first and passed along beside the unmarshalled record. The
// record belongs to this function until the session sets keep.
ZelStatus SessionEvent(TvBusSession* busSession, uint32_t length, void* payload, void* userData) {
  auto* session = static_cast<TvBusSessionZelImpl*>(userData);
  TvMarshalCallouts* callouts = TvBusConnectionGetCallouts(TvBusSessionGetConnection(busSession));
  uint32_t typeId = TvStreamTypeId(payload, length);
  void* message = nullptr;
  ZelStatus status = TvUnmarshal(callouts, payload, length, &message);
  if (status != kZelOk) return status;
  // Handling a message may close the session, which gives up the bus record's reference; this one
  // keeps the object alive until the call returns.
  ref<TvBusSessionZelImpl> hold = session;
  int32_t keep = 0;
  status = session->ReceiveMessage(typeId, message, &keep);
  // The callouts were fetched before the call, so this works even when the message led to the bus
  // record being closed.
  if (!keep && message) callouts->free(message, callouts->userData);
  return status;
}

// The peer closed the session.
void SessionClosed(TvBusSession* busSession, void* userData) {
  auto* session = static_cast<TvBusSessionZelImpl*>(userData);
  // Closing the record can release the reference it holds, so a local one carries the object
  // through all three calls.
  ref<TvBusSessionZelImpl> hold = session;
  session->OnClose();
  // Detach comes before the close, so an action still queued for this session finds no bus session
  // and is dropped in DoQueuedActions.
  session->Detach();
  TvBusCloseSession(busSession);
}

// Gives back the one reference that ServiceAccept placed in the record as its session data.
void SessionDestroyed(void* userData, TvBusSession*) { ZelCore::Unref(static_cast<ZelCore*>(userData)); }

ZelStatus NoSessionEvent(TvBusSession*, uint32_t, void*, void*) { return 0x180009; }

void NoSessionClosed(TvBusSession* busSession, void*) { TvBusCloseSession(busSession); }

ZelStatus ServiceAccept(TvBusSession* busSession, void* userData, TvBusEventFn* eventFn, TvBusCloseFn* closeFn,
                        void** sessionData, TvBusDestroyFn* destroyFn) {
  auto* service = static_cast<TvBusServiceZelImpl*>(userData);
  TvBusSessionZelImpl* session = nullptr;
  // The result is judged by the pointer alone: CreateSession either leaves one reference here for
  // the record, or session stays null and the refusing functions are set below.
  service->CreateSession(&session, busSession);
  *eventFn = &SessionEvent;
  *closeFn = &SessionClosed;
  *sessionData = session;  // the bus record holds this reference
  *destroyFn = &SessionDestroyed;
  if (!session) {
    // No session object: messages are refused and a peer close ends the record.
    *eventFn = &NoSessionEvent;
    *closeFn = &NoSessionClosed;
    *destroyFn = nullptr;
  }
  return kZelOk;
}

}  // namespace

void TvBusReleaseClosedSessions(TvBusConnection* connection) {
  // Walks by the address of the link and not of the record, so the first record is unlinked in the
  // same way as a later one.
  TvBusSession** link = &connection->sessions;
  while (TvBusSession* s = *link) {
    if (s->client || s->state != TvBusSession::kClosedHere) {
      link = &s->next;
      continue;
    }
    *link = s->next;
    // The record has already left the list when its function runs. Records accepted without a
    // session object have no destroy function.
    if (s->destroyFn) s->destroyFn(s->userData, s);
    TvBusFree(connection, s);
  }
}

// --- queued actions ---

TvBusHandlerQueuedAction::TvBusHandlerQueuedAction(TvMarshalCallouts* callouts, TvBusSessionZelImpl* session,
                                                   int32_t kind, void* bytes, uint32_t length)
    : ZelCore(kOwnerIdl), pCalloutsM(callouts), pSessionM(session), nKindM(kind), pBytesM(bytes), nLengthM(length) {}

// The action owns its marshalled bytes whether or not they were sent, and returns them through the
// callouts that allocated them. A close action carries null and frees nothing.
TvBusHandlerQueuedAction::~TvBusHandlerQueuedAction() {
  if (pBytesM && pCalloutsM) pCalloutsM->free(pBytesM, pCalloutsM->userData);
  pBytesM = nullptr;
  pSessionM = nullptr;
}

// --- handler ---

TvBusHandlerZelImpl::TvBusHandlerZelImpl(TvMarshalCallouts* callouts)
    : ZelCore(kOwnerIdl),
      pCalloutsM(callouts),
      pLockM(nullptr),
      pConnectionM(nullptr),
      servicesM(Pool(), kOwnerZel),
      nStopM(0),
      pWakeSemaM(nullptr),
      actionsM(Pool(), kOwnerZel),
      attachedM(Pool(), kOwnerZel) {
  pLockM = new (Pool()) ZelLockUnshared;
  // Starting at zero makes the thread sleep until an action is queued, Stop is called or the
  // connection has something to read.
  pWakeSemaM = new (Pool()) ZelSema(0);
  ref<ZelLogger> logger = new (Pool()) ZelLogger;
  logger->nLogIdM = 0;
  logger->nDefaultLevelM = 6;
  logger->pNameM = new (Pool()) ZelString("TvBusHandlerZelImpl");
  pLoggerM = logger;
}

// Nothing is joined here. Run uses the lock and the semaphore up to its end, so Stop must have
// returned before the handler goes.
TvBusHandlerZelImpl::~TvBusHandlerZelImpl() {
  pThreadM = nullptr;
  delete pWakeSemaM;
  delete pLockM;
}

void TvBusHandlerZelImpl::Query(void* interfaceId, ref<ZelCore>* out) { ZelCore::Query(interfaceId, out); }

// A good status says only that the thread was started. Connecting and registering happen later in
// Run, whose failures end the thread and are not seen here.
ZelStatus TvBusHandlerZelImpl::Start() {
  pThreadM = new (Pool()) ZelThread(&TvBusHandlerZelImpl::ThreadEntry, "bus handler");
  nStopM = 0;
  pStartingHandlerG = this;
  ZelStatus status = pThreadM->Start(0);
  pStartingHandlerG = nullptr;
  if (status != kZelOk) pThreadM = nullptr;
  return status;
}

void TvBusHandlerZelImpl::Stop() {
  // The flag must be set before the semaphore is raised. The other way round, the thread could use
  // up the wake, still read 0 and go back to waiting while Join waits for it.
  __atomic_store_n(&nStopM, 1, __ATOMIC_RELEASE);
  pWakeSemaM->Up();
  if (pThreadM) pThreadM->Join();
  pThreadM = nullptr;
}

void TvBusHandlerZelImpl::AddService(TvBusServiceZelImpl* service) {
  // Sessions find the handler through their service, so this link has to exist before the first
  // one is accepted.
  service->SetHandler(this);
  servicesM.Append(service);
}

ZelStatus TvBusHandlerZelImpl::MarshalAndQueueLocked(TvBusSessionZelImpl* session, uint32_t typeId,
                                                     const void* structure) {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  // Marshalling happens in the caller's thread, so the caller learns of a bad structure at once
  // and nothing is queued. Success means queued, not sent: a later send failure is only logged.
  ZelStatus status = TvMarshal(pCalloutsM, typeId, structure, &bytes, &length);
  if (status != kZelOk) return status;
  ref<TvBusHandlerQueuedAction> action =
      new (Pool()) TvBusHandlerQueuedAction(pCalloutsM, session, TvBusHandlerQueuedAction::kSend, bytes, length);
  actionsM.Append(action.get());
  // The caller still holds the lock, so the woken thread cannot look at the queue before the
  // caller lets go.
  pWakeSemaM->Up();
  return kZelOk;
}

// The close takes its place behind sends queued earlier, so a reply followed by a close still goes
// out. The action's reference keeps the session alive until then.
void TvBusHandlerZelImpl::QueueCloseLocked(TvBusSessionZelImpl* session) {
  ref<TvBusHandlerQueuedAction> action =
      new (Pool()) TvBusHandlerQueuedAction(pCalloutsM, session, TvBusHandlerQueuedAction::kClose, nullptr, 0);
  actionsM.Append(action.get());
  pWakeSemaM->Up();
}

void TvBusHandlerZelImpl::DoQueuedActions() {
  int32_t done = 0;
  // The count is read again on each round, so an action appended while another is carried out is
  // handled in the same pass.
  for (; done < actionsM.Count(); done++) {
    ref<ZelCore> entry = actionsM.Get(done);
    auto* action = static_cast<TvBusHandlerQueuedAction*>(entry.get());
    TvBusSessionZelImpl* session = action->pSessionM.get();
    TvBusSession* busSession = session ? session->GetBusSession() : nullptr;
    // The session was detached after this action was queued. With send, close, send for one
    // session, the first goes out, the close detaches, and the last send is skipped here.
    if (!busSession) continue;
    if (action->nKindM == TvBusHandlerQueuedAction::kSend) {
      ZelStatus status = TvBusSend(busSession, action->nLengthM, action->pBytesM);
      if (status != kZelOk) pLoggerM->Log(3, "DoQueuedActions: TvBusSend failed (%s)", ZelHexString(status));
    } else {
      ref<TvBusSessionZelImpl> hold = session;
      // Forget the record before it is destroyed under us.
      session->Detach();
      TvBusCloseSession(busSession);
    }
  }
  // Entries leave the queue together after the pass, which keeps the index valid during it. After
  // three actions done is 3 and entries 0 to 2 are removed.
  if (done > 0) actionsM.Remove(0, done);
}

// Takes a single event per call. Further events are picked up by the next wait in Run, so queued
// actions get their turn in between.
void TvBusHandlerZelImpl::HandleIncoming() {
  ZelStatus status = TvBusProcessOneEvent(pConnectionM, nullptr);
  if (status != kZelOk)
    pLoggerM->Log(3, "HandleIncoming: TvBusProcessOneEvent failed (%s)", ZelHexString(status));
  if (ConnectionLost(status)) bLostM = 1;
}

// For sessions that belong to no service; Run closes them when the thread stops.
void TvBusHandlerZelImpl::AttachSession(TvBusSessionZelImpl* session) { attachedM.Append(session); }

void TvBusHandlerZelImpl::DetachSession(TvBusSessionZelImpl* session) {
  attachedM.RemoveIf([session](ZelCore* entry) { return entry == session; });
}

int32_t TvBusHandlerZelImpl::OwnsSession(TvBusSessionZelImpl* session) const {
  if (attachedM.Contains(session)) return 1;
  return servicesM.Any([session](ZelCore* entry) {
    return static_cast<TvBusServiceZelImpl*>(entry)->ContainsSession(session);
  });
}

ZelStatus TvBusHandlerZelImpl::ThreadEntry(int32_t) {
  // The thread argument is only an integer, so the handler arrives through the global that Start
  // sets around the thread's creation.
  TvBusHandlerZelImpl* handler = pStartingHandlerG;
  ZelRtAssert(handler != nullptr, "ThreadEntry");
  return handler->Run();
}

// The whole life of the connection lies in this thread: connect, register, serve until the stop
// flag is seen, then close sessions, unregister and disconnect. The status returned is the first
// failure, or kZelOk after an orderly stop.
ZelStatus TvBusHandlerZelImpl::Run() {
  ZelSetRealtimePriority(kRtViewer);
  ZelStatus status = TvBusConnect(pCalloutsM, &pConnectionM);
  if (status != kZelOk) {
    pConnectionM = nullptr;
    return status;
  }
  // A handler that cannot serve ends here, but its connection and the
  // registrations made so far live in the shared pool: they go with it.
  auto giveUp = [this](ZelStatus failed) {
    TvBusDisconnect(pConnectionM);
    pConnectionM = nullptr;
    return failed;
  };
  for (int32_t i = 0; i < servicesM.Count(); i++) {
    ref<ZelCore> entry = servicesM.Get(i);
    auto* service = static_cast<TvBusServiceZelImpl*>(entry.get());
    // The service itself is the user data, and comes back as such in ServiceAccept when a client
    // opens a session.
    status = TvBusRegisterServer(pConnectionM, service->ProtocolId(), service->Checksum(), &ServiceAccept,
                                 service, nullptr);
    if (status != kZelOk) {
      pLoggerM->Log(3, "Failed to register service: protocol %#lx",
                    static_cast<unsigned long>(service->ProtocolId()));
      return giveUp(status);
    }
  }
  // Startup is acknowledged only once each service is registered; a failed registration has
  // already left through giveUp.
  status = TvBusAcknowledgeStartup(pConnectionM);
  if (status != kZelOk) return giveUp(status);

  bLostM = 0;
  while (!__atomic_load_n(&nStopM, __ATOMIC_ACQUIRE)) {
    ZelFdSet readSet;
    // A lost connection is no longer watched, so the thread waits for work
    // or its stop instead of spinning on a descriptor that is always ready.
    if (!bLostM) readSet.Set(TvBusGetFd(pConnectionM));
    int32_t wait = pWakeSemaM->Wait(nullptr, bLostM ? nullptr : &readSet, nullptr);
    pLockM->Lock();
    // Work queued by other threads goes first, so a session closed by them is detached before the
    // next message is read.
    DoQueuedActions();
    // Message functions run inside this call with the lock held, so they may use the Locked
    // methods directly.
    if (wait == kZelWaitReady && !bLostM) HandleIncoming();
    // The second pass sends what those message functions have just queued, without waiting for
    // another wake.
    DoQueuedActions();
    pLockM->Unlock();
  }

  pLockM->Lock();
  while (attachedM.Count() > 0) {
    ref<ZelCore> first = attachedM.Get(0);
    static_cast<TvBusSessionZelImpl*>(first.get())->Close();
    // The entry is taken out here, which is what lets the loop end; the local reference kept the
    // session alive during Close.
    attachedM.Remove(0, 1);
  }
  for (int32_t i = 0; i < servicesM.Count(); i++) {
    ref<ZelCore> entry = servicesM.Get(i);
    static_cast<TvBusServiceZelImpl*>(entry.get())->CloseAllSessions();
  }
  pLockM->Unlock();

  // A refused unregistration is answered, but the connection goes all the same.
  for (int32_t i = 0; i < servicesM.Count() && status == kZelOk; i++) {
    ref<ZelCore> entry = servicesM.Get(i);
    status = TvBusUnregisterServer(pConnectionM, static_cast<TvBusServiceZelImpl*>(entry.get())->ProtocolId());
  }
  // This has to follow the closes above, because only records already in state kClosedHere are
  // taken, and precede the disconnect, which ends the use of the connection.
  TvBusReleaseClosedSessions(pConnectionM);
  return giveUp(status);
}
