#pragma once
// The event switcher: one select loop that accepts the box's programs on the
// local socket "EventSwitcherSocket", reads their handshakes and routes
// 32-byte events by type to every event client that asked for the type.
//
// It runs in the switcherstart process (the launcher's background copy, or
// -F). The launcher's side (service table, keys, StartMfsd, phases and
// start-up acknowledgements) lives with switcherstart; the functions it
// provides are declared at the end of this header.
#include <cstdint>

#include "events/evtwire.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ZelMempool;
class ZelSocket;
class ZelServer;
class ZelLogger;
class ZelFdSet;
class EvtService;  // the launcher's live service row
class EvtSwitcher;
class TvBusSwitcher;  // the bus half, built with the service bus

// Bytes waiting for one slow client beyond what its socket buffer holds; a
// client whose queue would overflow is dropped rather than stall the loop.
constexpr int32_t kEvtClientQueueBytes = 64 * 1024;
// Bytes of events read from one connection per wake (whole events are
// routed, a partial one waits in the connection's input).
constexpr int32_t kEvtReadBytes = 32 * 1024;
// Runs of the read buffer routed to receivers and not yet written, for all
// receivers together: when they run out, what is routed so far goes out.
constexpr int32_t kEvtMaxSlices = 1024;
// Connections the switcher holds at once: each costs pool memory and a
// descriptor, so a peer that opens them in a loop meets a refusal instead.
constexpr int32_t kEvtMaxConnections = 256;
// Bus payload bytes of partly read messages, for the whole switcher: three
// largest messages, well inside the production pool of 1 MiB, so clients
// that announce a payload and stall cannot empty it. Its last
// kEvtPayloadReserveBytes are kept for messages of at most
// kEvtSmallPayloadBytes, so that clients stalled on large messages do not
// stop the ordinary small traffic.
constexpr uint32_t kEvtPayloadBytesInFlight = 384 * 1024;
constexpr uint32_t kEvtPayloadReserveBytes = 64 * 1024;
constexpr uint32_t kEvtSmallPayloadBytes = 4 * 1024;
// What one connection may make the switcher hold in its pool: event types
// asked for, bus protocols served, bus sessions opened as their client end.
// Past these a request is refused (the connection stays); and whatever a
// peer asks for while the pool keeps less than kEvtPoolReserveBytes free
// ends that connection, so the switcher's own records always find room.
constexpr int32_t kEvtMaxSubscriptions = 256;
constexpr int32_t kEvtMaxProtocols = 64;
constexpr int32_t kEvtMaxSessions = 256;
constexpr uint32_t kEvtPoolReserveBytes = 128 * 1024;
// The fixed input of a connection holds the largest unit read into it: the
// handshake, one event, or a bus header with a special's body
// (static_asserts beside the readers tie it to those sizes).
constexpr int32_t kEvtClientInputBytes = 52;

// The file-system daemon gone, the switcher ends its group. A member in
// mid-start (forked, its program not loaded yet) does not show the box root
// and alone does not make the group the box's: the switcher looks again
// until the group shows one that does or has no live member left, for at
// most this long (tests cap it with the setting, see ZelWaitCap), then
// leaves the group alone.
constexpr int32_t kEvtMfsdGroupWaitMs = 30000;
constexpr const char kEvtMfsdGroupWaitSetting[] = "EVT_MFSD_GROUP_WAIT_MS";

// Lines about pressure a peer puts on the switcher (refused connections, no
// descriptors, no room for a payload) come at a bounded rate, so that a peer
// cannot flood the log: at most kLines per window of kSeconds, the first
// line of a window preceded by the count held back in the one before. Each
// kind of pressure has its own rate, so one cannot hide another.
enum EvtPressure {
  kEvtPressureAccept,      // accept failed, descriptors ran out
  kEvtPressureConnection,  // a new connection refused
  kEvtPressurePayload,     // no room for a bus payload
  kEvtPressureLimit,       // a request past a connection's limit
  kEvtPressurePool,        // the pool at its reserve
  kEvtPressureKinds
};
class EvtLogRate {
 public:
  static constexpr int32_t kLines = 10;
  static constexpr int32_t kSeconds = 10;
  // 1 when the caller may write its line now.
  int32_t Allow(ZelLogger* logger);

 private:
  uint64_t nWindowStartM = 0;
  int32_t nLinesM = 0;
  int32_t nHeldM = 0;
};

// The program behind an event client.
class ThreadGroup : public ZelCore {
 public:
  explicit ThreadGroup(int32_t groupId) : ZelCore(kOwnerZelevent), nGroupIdM(groupId) {}
  int32_t nGroupIdM;
  int32_t nUsesMfsM = 0;  // set by MFS_ACTIVE
};

// One accepted connection.
class TvEventSwitcherClient : public ZelCore {
 public:
  TvEventSwitcherClient(ZelSocket* socket, int32_t connectionId);
  ~TvEventSwitcherClient() override;

  // The connection as log texts name it: "%d (%s, pid=%d)" and the like.
  // The text lives in the client and is rewritten by the next call.
  const char* Describe();
  // The thread-group id, or 0 without a thread group.
  int32_t GroupId() const;
  int32_t IsSubscribed(uint32_t type) const;

  // Fields in order.
  ref<ZelSocket> pSocketM;
  EvtService* pServiceM = nullptr;  // the switcher's aServicesM holds it
  ref<ThreadGroup> pThreadGroupM;
  int32_t nTransportM = 0;
  int32_t nHandshakeDoneM = 0;
  int32_t nDeadM = 0;
  // The peer closed (a write met EPIPE): nothing more goes to it, but what
  // it sent before its close is still read.
  int32_t nHungUpM = 0;
  int32_t nConnectionIdM;
  ZelArray aSubscriptionsM;
  ZelCoreArray aProtocolsM;  // bus protocols served (service bus)
  int32_t nAllEventsM = 0;

  // Non-blocking I/O: a partly read handshake or event, and the bounded
  // queue of bytes still to be written. Events routed from one read stay in
  // the switcher's read buffer as a chain of slices (indexes into its slice
  // table, -1 ends it) until the read's end, when the queue and the slices
  // go out in one gathered write; only what the socket leaves is copied.
  uint8_t aInM[kEvtClientInputBytes];
  int32_t nInM = 0;
  uint8_t* pOutM = nullptr;  // plain heap, grown up to kEvtClientQueueBytes
  int32_t nOutCapM = 0;
  int32_t nOutHeadM = 0;
  int32_t nOutLenM = 0;
  int32_t nFirstSliceM = -1;
  int32_t nLastSliceM = -1;
  int32_t nDeathRulesDoneM = 0;
  int32_t nSessionsM = 0;  // bus sessions open with this connection as client end
  char aDescriptionM[96];
};

class EvtSwitcher : public ZelCore {
 public:
  EvtSwitcher(ZelMempool* pool, int32_t startMfsd);
  ~EvtSwitcher() override;

  // Start, then the main loop until the stop flag; ends the process (see
  // EvtSwitcherRun). Answers 1 when another switcher is active.
  int32_t Run();
  // The two halves of Run: start (socket, services, -m, class 4; 1 when
  // another switcher is active) and the main loop until termination.
  int32_t Start();
  [[noreturn]] void Loop();

  // --- for the launcher (switcherstart) ---
  ZelLogger* Logger() const { return pLoggerM; }
  ZelMempool* SwitcherPool() const { return pPoolM; }
  // The launcher's (switcherstart): random keys for aServicesM.
  void MakeServiceKeys();

  // Fields in order.
  ZelCoreArray aConnectionsM;   // TvEventSwitcherClient, accept order
  ZelCoreArray aEventClientsM;  // transport 1, handshake order
  ZelCoreArray aListenersM;     // ZelServer
  TvBusSwitcher* pBusSwitcherM = nullptr;  // with the service bus
  ZelLogger* pLoggerM = nullptr;           // counted
  int32_t nStartMfsdM;
  int32_t nStopM = 0;
  int32_t nLaunchedM = 0;
  // The launch request (switcherstart -l) being served, answered with the
  // launch's status; null outside that call.
  TvEventSwitcherClient* pLaunchRequestM = nullptr;
  ZelCoreArray aServicesM;  // EvtService, table order (the launcher fills it)
  int32_t nNextConnectionIdM = 1;
  int32_t nMfsdGroupIdM = 0;               // set by StartMfsd
  EvtService* pAwaitedServiceM = nullptr;  // plain pointer into aServicesM
  // Pressure: the descriptor given up to shed a connection when none is
  // left, the rate of the lines about it, and a pause of the listeners
  // (until this time base) when even shedding failed.
  int32_t nSpareFdM = -1;
  EvtLogRate aPressureLogM[kEvtPressureKinds];
  uint64_t nListenPauseEndM = 0;
  uint8_t* pReadBufferM = nullptr;  // kEvtReadBytes, plain heap
  // The slices of the current read (plain heap, kEvtMaxSlices) and the
  // receivers that have some, in the order they got their first.
  struct Slice {
    int32_t start, length, next;
  };
  Slice* pSlicesM = nullptr;
  int32_t nSlicesM = 0;
  TvEventSwitcherClient** ppSlicedM = nullptr;  // plain heap, kEvtMaxConnections
  int32_t nSlicedM = 0;

  // The steps of the loop, public for the launcher and the bus half.
  // Drops a connection at the end of the pass.
  void MarkDead(TvEventSwitcherClient* client) { client->nDeadM = 1; }
  // Writes bytes to a client without blocking: what its socket does not take
  // now waits in the client's bounded queue. A client whose write fails or
  // whose queue would overflow is dropped (with the death rules for an event
  // client). Answers 0, or the failure status when the client was dropped.
  ZelStatus QueueWrite(TvEventSwitcherClient* client, const void* bytes, int32_t n);
  // 1 when the pool keeps its reserve; otherwise logs that `what` is
  // refused, marks the client dead and answers 0.
  int32_t PoolHasRoom(TvEventSwitcherClient* client, const char* what);
  // A line about a peer's pressure, at a bounded rate (see EvtLogRate).
  void LogPressure(EvtPressure kind, int32_t level, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  // Tells every event client to die, kills the file-system daemon's group
  // when the switcher started it, logs and exits 1.
  [[noreturn]] void Terminate();

 private:
  // Kills the file-system daemon's group (or the daemon alone when it leads
  // none of its own), see kEvtMfsdGroupWaitMs.
  void EndMfsdGroup();
  void RunOnePass();
  void Accept(ZelServer* server);
  // No descriptor for a pending connection: the spare one makes room to
  // accept and close it, so the listener does not stay ready forever.
  void ShedPending(ZelServer* server, int error);
  void HandleMessage(TvEventSwitcherClient* client);
  void ReadHandshake(TvEventSwitcherClient* client);
  // What the connection has ready, up to kEvtReadBytes: each whole event
  // handled in order, until the client is dead or a stop was asked for.
  void ReadEvents(TvEventSwitcherClient* client);
  void HandleEvent(TvEventSwitcherClient* client, const uint8_t* event);
  void ControlEvent(TvEventSwitcherClient* client, const uint8_t* event);
  // Routes n bytes of whole events of one type to every receiver, but the
  // sender, that asked for the type.
  void Route(TvEventSwitcherClient* sender, const uint8_t* events, int32_t n);
  // Adds n bytes of the read buffer to the client's slices, after what it
  // was given before. REQUIRES: the bytes lie in pReadBufferM. They go out
  // with SendSlices; the overflow rule is QueueWrite's.
  void Post(TvEventSwitcherClient* client, const uint8_t* bytes, int32_t n);
  // Writes every receiver's queue and slices (Send) and empties the table.
  // Called before the read buffer is read into again.
  void SendSlices();
  // Writes the client's queue, then its slices, in gathered writes without
  // blocking; what the socket does not take waits in the queue. A client
  // whose write fails or whose queue would overflow is dropped. Answers 0,
  // or the failure status when the client was dropped.
  ZelStatus Send(TvEventSwitcherClient* client);
  // Appends to the client's queue, growing it; 0 when it would overflow.
  int32_t Append(TvEventSwitcherClient* client, const uint8_t* data, int32_t n);
  // The queue would overflow: the slow-reader line, and the client goes.
  void Overflowed(TvEventSwitcherClient* client);
  // A connection's program is gone (read failure, failed write, drop of a
  // client that stopped reading): the death rules of the file-system daemon
  // and of programs that use the file system. `status` 0x50006 is a plain close.
  void ClientDied(TvEventSwitcherClient* client, ZelStatus status);
  // A write failed or the queue overflowed: drop the client (report 0 keeps
  // the socket-error line out of the log).
  void Failed(TvEventSwitcherClient* client, ZelStatus status, int32_t report);
  // A failed send (its errno): a peer that closed keeps its place until its
  // read shows its last messages and the close; any other goes now.
  void WriteFailed(TvEventSwitcherClient* client, int error);
  void Remove(TvEventSwitcherClient* client);
  int32_t NextConnectionId();
  // Reads until the client's input holds n bytes: 1 done, 0 wait for more,
  // otherwise the failure status in *status and -1.
  int32_t ReadSome(TvEventSwitcherClient* client, int32_t n, ZelStatus* status);
  int32_t PeerAllowed(ZelSocket* socket);

  ZelMempool* pPoolM;
};

// The switcher's entry, called by switcherstart (its background copy or -F)
// with the main pool and the -m flag. Answers 1 when another switcher is
// already active; otherwise it does not return: the process ends with status 1
// on termination (stop request or death of the file-system daemon it
// started), or the box reboots.
int32_t EvtSwitcherRun(ZelMempool* pool, int32_t startMfsd);

// ---------------------------------------------------------------------------
// Provided by the launcher (switcherstart, svclauncher.cpp).
//
// Builds switcher->aServicesM from the compiled-in table and gives them their
// keys (EvtSwitcher::MakeServiceKeys), start step 4.
void EvtBuildServices(EvtSwitcher* switcher);
// Starts the file-system daemon, sets nMfsdGroupIdM and waits for its
// semaphore (start step 5, only with -m).
void StartMfsd(EvtSwitcher* switcher);
// Starts the next phases (transport 100 the first time, then after each
// acknowledgement of the awaited service).
void LaunchPhasedService(EvtSwitcher* switcher);
// The service's 16-byte key, display name and wait flag.
const uint8_t* EvtServiceKey(const EvtService* service);
const char* EvtServiceName(const EvtService* service);
int32_t EvtServiceWaits(const EvtService* service);
// A CLIENT_STARTUP control event (word 1: the count) from a connection.
void EvtServiceClientStartup(EvtSwitcher* switcher, TvEventSwitcherClient* client, uint32_t count);
// The service counts as started (state 2); when it is the awaited one the
// next phases start. Called on a bus handshake of a service without the wait
// flag and on ACKNOWLEDGE_STARTUP.
void EvtServiceStarted(EvtSwitcher* switcher, EvtService* service);

// ---------------------------------------------------------------------------
// Seams for the service bus (transport 3). Until it lands, the switcher
// completes the bus handshake (key check, TvEventHandshake2 reply) and hands
// every later message of the connection to EvtSwitcherBusMessage, whose
// stand-in drops the connection. The stand-ins (evtswitcher_bus.cpp) are
// weak: the bus half replaces the three functions below with its own (and
// builds pBusSwitcherM and the TCP listener of "tcp_tvbus").
//
// One bus message is ready on a transport-3 connection.
void EvtSwitcherBusMessage(EvtSwitcher* switcher, TvEventSwitcherClient* client);
// A connection that survived its handshake (any transport) or is being
// removed: the bus half keeps its client list and monitor notices here.
void EvtSwitcherBusClientAttached(EvtSwitcher* switcher, TvEventSwitcherClient* client);
void EvtSwitcherBusClientRemoved(EvtSwitcher* switcher, TvEventSwitcherClient* client);
// Start step 3 (the "tcp_tvbus" listener) and the bus half's own records.
void EvtSwitcherBusStart(EvtSwitcher* switcher);
// A handshake of this transport may go on (0: the connection is dropped):
// the TCP listener takes bus clients only.
int32_t EvtSwitcherBusHandshakeAllowed(EvtSwitcher* switcher, TvEventSwitcherClient* client,
                                       uint32_t transport);
