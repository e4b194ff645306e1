/*
 * Connects a program to the event switcher and carries the traffic in both directions. The shared
 * state is one EvtGlobals object in the thread group's slot, looked up through EvtGlobals::Of.
 * Connecting stores the socket there and writes the handshake; outgoing records then pass through
 * SendImage, while the listener thread reads incoming ones and sends them into the graph from the
 * master element. Set-up runs globals, socket, control, master, listener, and tear-down stops the
 * listener before it shuts the graph down.
 */
#include "events/evtconnection.h"

#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <utility>

#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zelfdset.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "runtime/zelsema.h"
#include "runtime/zelserversocket.h"
#include "runtime/zelsocket.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

// --- EvtGlobals ---

EvtGlobals::EvtGlobals() : ZelCore(kOwnerZelevent), nLockM(0) {}

EvtGlobals::~EvtGlobals() = default;

void* EvtGlobals::InterfaceId() { return reinterpret_cast<void*>(&EvtGlobals::InterfaceId); }

void EvtGlobals::Query(void* interfaceId, ref<ZelCore>* out) {
  if (interfaceId == InterfaceId())
    *out = this;
  else
    ZelCore::Query(interfaceId, out);
}

ref<EvtGlobals> EvtGlobals::Of(ZelThreadGroup* group) {
  if (!group) group = ZelThread::CurrentGroup();
  if (!group) return nullptr;
  ref<ZelCore> slot = group->EventSwitcherConnection();
  if (!slot) return nullptr;
  ref<ZelCore> found;
  // The slot is typed as a plain ZelCore, so the object is asked for this class's id before the
  // downcast.
  slot->Query(InterfaceId(), &found);
  return ref<EvtGlobals>(static_cast<EvtGlobals*>(found.get()));
}

namespace {

// Reads a field as a new reference, under the lock.
template <class T>
ref<T> GetField(volatile int32_t* lock, const ref<T>& field) {
  // The reference is counted before the guard lets go; otherwise a SetField in another thread
  // could free the object between the read and the use.
  ZelSpinGuard guard(lock);
  return field;
}

// Swaps a field under the lock; the old object is released after it, since
// its destructor may close a socket or wait for a thread.
template <class T>
void SetField(volatile int32_t* lock, ref<T>* field, T* value) {
  ref<T> old;
  {
    ZelSpinGuard guard(lock);
    old = std::move(*field);
    *field = value;
  }
}

}  // namespace

ref<EvtMasterPipeElem> EvtGlobals::Master() { return GetField(&nLockM, pMasterM); }
void EvtGlobals::SetMaster(EvtMasterPipeElem* master) { SetField(&nLockM, &pMasterM, master); }
ref<EvtPipeControl> EvtGlobals::PipeControl() { return GetField(&nLockM, pControlM); }
void EvtGlobals::SetPipeControl(EvtPipeControl* control) { SetField(&nLockM, &pControlM, control); }
ref<ZelSocket> EvtGlobals::Socket() { return GetField(&nLockM, pSocketM); }
void EvtGlobals::SetSocket(ZelSocket* socket) { SetField(&nLockM, &pSocketM, socket); }
ref<ZelThread> EvtGlobals::Listener() { return GetField(&nLockM, pListenerM); }
void EvtGlobals::SetListener(ZelThread* listener) { SetField(&nLockM, &pListenerM, listener); }

ZelStatus EvtGlobals::SendImage(const uint8_t image[kEvtWireEventSize], bool* hadSocket) {
  // This local reference keeps the socket alive through the send, even if another thread clears
  // the field meanwhile.
  ref<ZelSocket> socket = Socket();
  if (hadSocket) *hadSocket = static_cast<bool>(socket);
  if (!socket) return kZelOk;
  // One send per record, so records of different threads never interleave.
  return socket->Send(image, static_cast<int32_t>(kEvtWireEventSize));
}

// --- connecting ---

namespace {

constexpr const char* kIdent = "EvtMaster";

// The current program's globals, made in `pool` and stored when missing.
ref<EvtGlobals> EnsureGlobals(ZelMempool* pool) {
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  ZelRtAssert(group != nullptr, "EvtMaster");
  ref<EvtGlobals> globals = EvtGlobals::Of(group);
  if (!globals) {
    globals = new (pool) EvtGlobals();
    group->SetEventSwitcherConnection(globals.get());
  }
  return globals;
}

int32_t CurrentGroupId() {
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  return group ? group->GroupId() : 0;
}

}  // namespace

ZelStatus EvtConnectToSwitcher(ZelMempool* pool) {
  pid_t switcherGroup = 0;
  // The lookup comes first so that a missing switcher gets its own log line. Both failures answer
  // errEvtNoSwitcher, so only the log tells them apart.
  if (ZelFindServerSocket(kEvtSwitcherSocketName, &switcherGroup) != kZelOk) {
    ZelLog(0, priwarn, kIdent, "No EventSwitcher is active");
    return errEvtNoSwitcher;
  }
  ref<ZelSocket> socket;
  ZelStatus status = ZelSocket::ConnectUnix(pool, kEvtSwitcherSocketName, &socket);
  if (status != kZelOk) {
    ZelLog(0, priwarn, kIdent, "Unable to connect to EventSwitcher: %s", ZelHexString(status));
    return errEvtNoSwitcher;
  }
  // The globals are touched only once the connect has succeeded, so a failed attempt leaves a
  // socket stored earlier in place.
  ref<EvtGlobals> globals = EnsureGlobals(pool);
  globals->SetSocket(socket.get());

  EvtHandshake handshake;
  handshake.magic = kEvtHandshakeMagic;
  handshake.transport = EVT_TRANSPORT_EVENT;
  handshake.groupId = static_cast<uint32_t>(CurrentGroupId());
  EvtDecodeKey(getenv("KELU_KEY"), handshake.key);
  uint8_t image[kEvtHandshakeSize];
  EvtEncodeHandshake(handshake, image);
  return socket->Send(image, static_cast<int32_t>(kEvtHandshakeSize));
}

void EvtGetPipeGraph(ref<EvtPipeControl>* out) {
  ref<EvtGlobals> globals = EvtGlobals::Current();
  *out = globals ? globals->PipeControl() : nullptr;
}

ref<EvtPipeControl> EvtGetPipeGraph() {
  ref<EvtPipeControl> out;
  EvtGetPipeGraph(&out);
  return out;
}

void EvtGetMasterPipeElem(ref<EvtMasterPipeElem>* out) {
  ref<EvtGlobals> globals = EvtGlobals::Current();
  *out = globals ? globals->Master() : nullptr;
}

void EvtGetMasterPipeElem(ref<EvtPipeElem>* out) {
  ref<EvtMasterPipeElem> master;
  EvtGetMasterPipeElem(&master);
  *out = master.get();
}

ref<EvtMasterPipeElem> EvtGetMasterPipeElem() {
  ref<EvtMasterPipeElem> out;
  EvtGetMasterPipeElem(&out);
  return out;
}

void ZelCurrentSwitcherSocket(ref<ZelSocket>* out) {
  ref<EvtGlobals> globals = EvtGlobals::Current();
  *out = globals ? globals->Socket() : nullptr;
}

void SendClientStartup(int32_t count) {
  ref<EvtGlobals> globals = EvtGlobals::Current();
  if (!globals) return;
  uint8_t image[kEvtWireEventSize];
  EvtEncodeControl(CLIENT_STARTUP, static_cast<uint32_t>(count), 0, 0, image);
  // Without a socket SendImage answers kZelOk, so the warning is logged for failed writes only.
  ZelStatus status = globals->SendImage(image);
  if (status != kZelOk)
    ZelLog(0, priwarn, kIdent, "Error sending CLIENT_STARTUP: %s", ZelErrorName(status));
}

void EvtAnnounceMfsActive() {
  ref<EvtGlobals> globals = EvtGlobals::Current();
  if (!globals) return;
  uint8_t image[kEvtWireEventSize];
  EvtEncodeControl(MFS_ACTIVE, static_cast<uint32_t>(CurrentGroupId()),
                   static_cast<uint32_t>(ZelThread::CurrentPid()), 0, image);
  ZelStatus status = globals->SendImage(image);
  if (status != kZelOk)
    ZelLog(0, priwarn, "MfsFsInitializedHook", "Error sending MFS_ACTIVE: %s", ZelHexString(status));
}

// --- the listener ---

ZelStatus EvtPipeListener(int32_t) {
  ref<EvtGlobals> globals = EvtGlobals::Current();
  ref<EvtMasterPipeElem> master = globals ? globals->Master() : nullptr;
  // The master must be in the globals before the thread starts; without one the body ends at once
  // with status 0.
  if (!master) return 0;
  ref<ZelLogger> logger = new (master->Pool()) ZelLogger();
  logger->nLogIdM = 0;
  logger->nDefaultLevelM = prierr;
  // The constructor names the master "EvtPipeElem", so the log name is
  // "EvtPipeElem::PipeListener".
  ZelString::Format(&logger->pNameM, master->Pool(), "%s::PipeListener", master->DisplayName());

  // Every program hears the switcher's own control events.
  master->Subscribe(EVT_SWITCHER);
  ZelSetRealtimePriority(kRtViewer);

  ZelThread* self = ZelThread::Current();
  for (;;) {
    // Fetched anew each round: a socket cleared by EvtCloseSwitcherConnection is noticed here,
    // after the current wait returns, and the reference keeps the socket object alive during that
    // wait.
    ref<ZelSocket> socket = globals->Socket();
    if (!socket) {
      logger->LogAtDefault("Lost connection to switcher");
      break;
    }
    ZelFdSet readSet;
    readSet.Set(socket->GetFd());
    // Anything but a ready descriptor is the stop request on the wake semaphore.
    if (self->WakeSema()->Wait(nullptr, &readSet) != kZelWaitReady) break;
    uint8_t image[kEvtWireEventSize];
    if (socket->Recv(image, static_cast<int32_t>(kEvtWireEventSize)) != kZelOk) {
      logger->LogAtDefault("IO error on socket");
      logger->LogAtDefault("Terminating thread group");
      // The switcher is gone: the whole program goes, and the start-up
      // supervisor deals with the rest. Never a group id of 0 or 1.
      int32_t group = master->GroupId();
      // A negative pid signals a whole process group. Group 1 would turn into -1, which addresses
      // nearly every process, and group 0 into the caller's own group. The break below matters
      // when the guard skips the kill.
      if (group > 1) kill(-static_cast<pid_t>(group), SIGKILL);
      break;
    }
    // The master itself does not see it; its out-edges do.
    if (EvtPipeControl* control = master->Control()) control->Send(master.get(), EvtEvent::Load(image));
  }
  return 0;
}

// --- module records ---

namespace {

ZelStatus EvtMasterInit1(ZelMempool* pool) {
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  ZelRtAssert(group != nullptr, "EvtMaster");
  ref<EvtGlobals> globals = new (pool) EvtGlobals();
  // The slot is filled before connecting, so EnsureGlobals inside EvtConnectToSwitcher finds this
  // object and makes no second one.
  group->SetEventSwitcherConnection(globals.get());
  return EvtConnectToSwitcher(pool);
}

// Farewell: the switcher drops the connection on CLIENT_FINISHED.
void EvtMasterFini2() {
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  if (!group) return;
  if (ref<EvtGlobals> globals = EvtGlobals::Of(group)) {
    uint8_t image[kEvtWireEventSize];
    EvtEncodeControl(CLIENT_FINISHED, static_cast<uint32_t>(group->GroupId()), 0, 0, image);
    (void)globals->SendImage(image);
  }
  group->SetEventSwitcherConnection(nullptr);
}

// The control comes first because the master's constructor registers itself with it. Needs the
// globals that EvtMasterInit1 or EnsureGlobals put in the slot, but no open socket.
ZelStatus MakeMasterPipe(ZelMempool* pool) {
  ref<EvtGlobals> globals = EvtGlobals::Current();
  if (!globals) return errEvtNoSwitcher;
  ref<EvtPipeControl> control = new (pool) EvtPipeControl();
  globals->SetPipeControl(control.get());
  ref<EvtMasterPipeElem> master = new (pool) EvtMasterPipeElem(control.get());
  globals->SetMaster(master.get());
  return kZelOk;
}

ZelStatus EvtMasterPipeInit2(ZelMempool* pool) {
  ref<EvtGlobals> globals = EvtGlobals::Current();
  if (!globals) return errEvtNoSwitcher;
  ref<ZelThread> listener = new (pool) ZelThread(EvtPipeListener, "PipeListener");
  ZelStatus status = listener->Start(0);
  // Stored only after a successful start, so StopListener never joins a thread that did not run.
  if (status == kZelOk) globals->SetListener(listener.get());
  return status;
}

// The listener waits without a timeout, so the semaphore must be raised before the join or the
// join could hang. Clearing the field last makes a second call find nothing to do.
void StopListener(EvtGlobals* globals) {
  if (ref<ZelThread> listener = globals->Listener()) {
    listener->WakeSema()->Up();
    listener->Join();
    globals->SetListener(nullptr);
  }
}

// The reader is stopped in a step of its own, so that it no longer sends records into the graph
// when EvtMasterPipeFini2 shuts it down.
void EvtMasterPipeFini1() {
  if (ref<EvtGlobals> globals = EvtGlobals::Current()) StopListener(globals.get());
}

void EvtMasterPipeFini2() {
  ref<EvtGlobals> globals = EvtGlobals::Current();
  if (!globals) return;
  if (ref<EvtPipeControl> control = globals->PipeControl()) {
    control->Shutdown();
    globals->SetPipeControl(nullptr);
  }
}

// Only the address is taken, so the record may be defined further down; the header already
// declares it.
ZelInitInfo* const kOnEvtMaster[] = {&evtMasterInfoG};

}  // namespace

ZelInitInfo evtMasterInfoG("EvtMaster", EvtMasterInit1, nullptr, nullptr, EvtMasterFini2, 0, nullptr);
// The 1 is the length of kOnEvtMaster, so both change together.
ZelInitInfo evtMasterPipeInfoG("EvtMasterPipe", MakeMasterPipe, EvtMasterPipeInit2,
                               EvtMasterPipeFini1, EvtMasterPipeFini2, 1, kOnEvtMaster);

// --- forms for the shell and later callers ---

ZelStatus EvtOpenSwitcherConnection() {
  ZelMempool* pool = ZelThread::CurrentPool();
  ref<EvtGlobals> globals = EnsureGlobals(pool);
  // An existing socket ends the call here, so a repeated open sends no second handshake.
  if (globals->Socket()) return kZelOk;
  return EvtConnectToSwitcher(pool);
}

ZelStatus EvtCreateMasterPipe() { return MakeMasterPipe(ZelThread::CurrentPool()); }

// CLIENT_FINISHED has to go out while the socket is still stored. Its status is ignored because
// the socket is dropped either way; a second call finds none and returns.
void EvtCloseSwitcherConnection() {
  ref<EvtGlobals> globals = EvtGlobals::Current();
  if (!globals || !globals->Socket()) return;
  uint8_t image[kEvtWireEventSize];
  EvtEncodeControl(CLIENT_FINISHED, static_cast<uint32_t>(CurrentGroupId()), 0, 0, image);
  (void)globals->SendImage(image);
  globals->SetSocket(nullptr);
}

// Order matters: the listener ends before the control it sends through is shut down, and the
// master is cleared after that. After EvtCloseSwitcherConnection no socket is left, so the slot is
// emptied too; called before it, the globals stay and still carry the connection.
void EvtDestroyMasterPipe() {
  ref<EvtGlobals> globals = EvtGlobals::Current();
  if (!globals) return;
  StopListener(globals.get());
  EvtMasterPipeFini2();
  globals->SetMaster(nullptr);
  if (!globals->Socket()) ZelThread::CurrentGroup()->SetEventSwitcherConnection(nullptr);
}

ref<ZelSocket> EvtGetSwitcherSession() {
  ref<ZelSocket> socket;
  ZelCurrentSwitcherSocket(&socket);
  return socket;
}
