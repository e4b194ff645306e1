// Services, the services helper and the single-event factory.
#include "events/tvbusservice.h"

#include <cstdio>

#include "events/TvBusTransport.h"
#include "events/tvbushandler.h"
#include "events/tvmarshalcallouts.h"
#include "runtime/zelsema.h"

// --- services ---

TvBusServiceZelImpl::TvBusServiceZelImpl() : ZelCore(kOwnerIdl), pHandlerM(nullptr), sessionsM(Pool(), kOwnerZel) {}

TvBusServiceZelImpl::~TvBusServiceZelImpl() = default;

void TvBusServiceZelImpl::Query(void* interfaceId, ref<ZelCore>* out) { ZelCore::Query(interfaceId, out); }

// Called from the constructor of a service session, so a session is listed before CreateSession
// returns it.
void TvBusServiceZelImpl::AddSession(TvBusSessionZelImpl* session) { sessionsM.Append(session); }

// A session that is not in the list is no error; nothing is removed.
void TvBusServiceZelImpl::RemoveSession(TvBusSessionZelImpl* session) {
  sessionsM.RemoveIf([session](ZelCore* entry) { return entry == session; });
}

int32_t TvBusServiceZelImpl::ContainsSession(const TvBusSessionZelImpl* session) const {
  return sessionsM.Contains(session) ? 1 : 0;
}

void TvBusServiceZelImpl::CloseAllSessions() {
  // The first entry is taken each time because Close normally removes it through Detach and moves
  // the others up; a running index would skip every second session.
  while (sessionsM.Count() > 0) {
    // Keeps the object alive, and its address fit for the comparison below, after it has left the
    // list.
    ref<ZelCore> first = sessionsM.Get(0);
    auto* session = static_cast<TvBusSessionZelImpl*>(first.get());
    session->Close();
    // A session whose Detach does not leave the list must not hold us here.
    if (sessionsM.Count() > 0 && sessionsM.Get(0).get() == first.get()) sessionsM.Remove(0, 1);
  }
}

int32_t TvBusServiceEnabled(const char*) { return 1; }

// --- helper ---

TvBusServicesHelper::TvBusServicesHelper(int32_t owner) : ZelCore(owner), pCalloutsM(nullptr) {}

// The handler is let go before the callouts, because actions still in its queue free their bytes
// through them.
TvBusServicesHelper::~TvBusServicesHelper() {
  pHandlerM = nullptr;
  TvReleaseMarshalCallouts(pCalloutsM);
  pCalloutsM = nullptr;
}

void TvBusServicesHelper::Query(void* interfaceId, ref<ZelCore>* out) { ZelCore::Query(interfaceId, out); }

// A derived helper overrides these hooks to add or remove its services. Start and StopAll do not
// look at the answers.
int32_t TvBusServicesHelper::AddBranchServices(ZelMempool*) { return TvBusServiceEnabled(""); }
int32_t TvBusServicesHelper::RemoveBranchServices(ZelMempool*) { return TvBusServiceEnabled(""); }
int32_t TvBusServicesHelper::AddServices(ZelMempool*) { return TvBusServiceEnabled(""); }
int32_t TvBusServicesHelper::RemoveServices(ZelMempool*) { return TvBusServiceEnabled(""); }

ZelStatus TvBusServicesHelper::Start(ZelMempool* pool, TvBusChainedLookupFn lookup, int32_t branches) {
  pCalloutsM = TvNewMarshalCalloutsWithLookup(pool, lookup, nullptr);
  // The handler exists before the hook below runs, so the hook can add services to it, and its
  // thread starts only afterwards, because Run registers the list once.
  pHandlerM = new (pool) TvBusHandlerZelImpl(pCalloutsM);
  if (branches)
    AddBranchServices(pool);
  else
    AddServices(pool);
  // On failure the handler and callouts stay in place; StopAll or the destructor releases them.
  ZelStatus status = pHandlerM->Start();
  fputs(status == kZelOk ? "Bus services started.\n" : "Bus services failed to start.\n", stdout);
  fflush(stdout);
  return status;
}

// Runs Start backwards: the hook still finds a handler, Stop then joins the thread, and the
// callouts go last because the thread and its queued actions use them.
void TvBusServicesHelper::StopAll(ZelMempool* pool, int32_t branches) {
  if (branches)
    RemoveBranchServices(pool);
  else
    RemoveServices(pool);
  if (pHandlerM) pHandlerM->Stop();
  pHandlerM = nullptr;
  TvReleaseMarshalCallouts(pCalloutsM);
  pCalloutsM = nullptr;
}

ZelStatus TvBusServicesHelper::StartServices(ZelMempool* pool, TvBusChainedLookupFn lookup) {
  return Start(pool, lookup, 0);
}

ZelStatus TvBusServicesHelper::StartServiceBranches(ZelMempool* pool, TvBusChainedLookupFn lookup) {
  // Answers 1 without creating callouts or a handler when the branches are not enabled.
  if (!TvBusServiceEnabled("")) return 1;
  return Start(pool, lookup, 1);
}

void TvBusServicesHelper::StopServices(ZelMempool* pool) { StopAll(pool, 0); }

void TvBusServicesHelper::StopServiceBranches(ZelMempool* pool) {
  if (TvBusServiceEnabled("")) StopAll(pool, 1);
}

ref<TvBusHandlerZelImpl> TvBusServicesHelper::GetHandler() { return pHandlerM; }

// --- single event ---

TvBusSingleEventFactoryZelImpl::TvBusSingleEventFactoryZelImpl(uint32_t protocolId, uint32_t checksum,
                                                               TvBusSingleEventFn fn, int32_t taskArg1,
                                                               int32_t taskArg2, ZelTaskManager* taskManager)
    : pFunctionM(fn),
      nProtocolIdM(protocolId),
      nChecksumM(checksum),
      nTaskArg1M(taskArg1),
      nTaskArg2M(taskArg2),
      pTaskManagerM(taskManager) {}

TvBusSingleEventFactoryZelImpl::~TvBusSingleEventFactoryZelImpl() = default;

ZelStatus TvBusSingleEventFactoryZelImpl::CreateSession(TvBusSessionZelImpl** out, TvBusSession* busSession) {
  // The constructor already enters the session in this factory's list; the extra reference made
  // below is the caller's, and ServiceAccept passes it to the bus record.
  auto* session = new (Pool()) TvBusSingleEventSessionZelImpl(this, busSession);
  *out = static_cast<TvBusSessionZelImpl*>(ZelCore::Ref(session));
  return kZelOk;
}

// Takes the function and task arguments from the factory at creation, so a later change there
// affects new sessions only.
TvBusSingleEventSessionZelImpl::TvBusSingleEventSessionZelImpl(TvBusSingleEventFactoryZelImpl* factory,
                                                               TvBusSession* busSession)
    : TvBusServiceSessionZelImpl(factory, busSession),
      pFunctionM(factory->pFunctionM),
      pTaskManagerM(factory->pTaskManagerM),
      nTypeIdM(0),
      pMessageM(nullptr),
      nTaskArg1M(factory->nTaskArg1M),
      nTaskArg2M(factory->nTaskArg2M),
      pTaskM(nullptr) {}

// A kept message lives as long as its session, so the function may use it throughout Dispatch. The
// callouts are reached through the service, whose handler must still be valid here.
TvBusSingleEventSessionZelImpl::~TvBusSingleEventSessionZelImpl() {
  if (pMessageM) {
    TvBusHandlerZelImpl* handler = nullptr;
    GetHandler(&handler);
    TvMarshalCallouts* callouts = handler ? handler->GetCallouts() : nullptr;
    if (callouts) callouts->free(pMessageM, callouts->userData);
    pMessageM = nullptr;
  }
  pTaskManagerM = nullptr;
}

ZelStatus TvBusSingleEventSessionZelImpl::HandleMessage(uint32_t typeId, void* message) {
  // One message per session: a second one would lose the first.
  if (pMessageM || pTaskM) return 0x180009;
  // Type and message are stored before the task is woken, since it may run on another thread at
  // once.
  nTypeIdM = typeId;
  pMessageM = message;
  // The task holds a reference to the session, so a peer close before the task runs does not
  // destroy it. The session's pointer back is plain, which avoids a cycle.
  auto* task = new (Pool()) TvBusSingleEventTask(nTaskArg1M, nTaskArg2M, this);
  pTaskM = task;
  ref<ZelTask> hold = task;
  if (pTaskManagerM) pTaskManagerM->Wake(task);
  return kZelOk;
}

ZelStatus TvBusSingleEventSessionZelImpl::ReceiveMessage(uint32_t typeId, void* message, int32_t* keep) {
  // The same test as in HandleMessage is needed here, because keep must be 0 on a refusal: the
  // caller then frees the second message. Once keep is 1, nobody but the session frees it.
  if (pMessageM || pTaskM) {
    *keep = 0;
    return 0x180009;
  }
  *keep = 1;
  return HandleMessage(typeId, message);
}

void TvBusSingleEventSessionZelImpl::Dispatch() {
  TvBusHandlerZelImpl* handler = nullptr;
  GetHandler(&handler);
  // The function runs without the handler's lock, so it can take the lock itself to queue replies.
  // Those stand ahead of the close queued below.
  if (pFunctionM) pFunctionM(handler, this, Pool(), nTypeIdM, pMessageM);
  if (!handler) return;
  handler->GetLock()->Lock();
  // The bus belongs to the handler thread, so the task only asks for the close. If the peer closed
  // first, the action finds no bus session and is dropped.
  handler->QueueCloseLocked(this);
  handler->GetLock()->Unlock();
}

TvBusSingleEventTask::TvBusSingleEventTask(int32_t priority, int32_t order, TvBusSingleEventSessionZelImpl* session)
    : ZelTask(priority, order), pSessionM(session) {}

int32_t TvBusSingleEventTask::Run() {
  if (pSessionM) pSessionM->Dispatch();
  return 0;
}
