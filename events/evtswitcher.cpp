/*
 * Runs the loop that takes connections on a local socket, checks a handshake on them and passes
 * fixed-size events between the attached clients by event type. The bytes of one read stay in a
 * single shared buffer: Route gives receivers slices of it through Post, and SendSlices writes
 * these out before the next read reuses the buffer. What a socket does not accept at once is
 * copied to that client's own queue and goes out when select reports the socket writable. A
 * failing client is just marked dead on the way and leaves the arrays at the end of the pass, so
 * indices and plain pointers hold until then. Bus clients and services are handed to functions
 * that work on the same switcher and client objects.
 */
#include "events/evtswitcher.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/boxprocess.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/reboot.h"
#include "runtime/zelassert.h"
#include "runtime/zelfdset.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "runtime/zelserversocket.h"
#include "runtime/zelsocket.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "runtime/zelwaitcap.h"

namespace {

constexpr const char kIdent[] = "EvtSwitcher";

// The folder of the socket is the box user's alone. A folder of ours that
// others may enter is closed; a shared sticky folder (a host's /tmp) is left
// as it is and the socket's own mode and the peer check guard the door.
void MakeSocketFolderPrivate(ZelLogger* logger) {
  const char* dir = ZelTmpDir();
  KeluMakeDirs(dir);
  struct stat st;
  // 077 covers the group and other bits: a folder with mode 0700 needs nothing, one with 0755 goes
  // on to the next test.
  if (stat(dir, &st) != 0 || (st.st_mode & 077) == 0) return;
  // Keeps the owner's bits alone, so 0755 becomes 0700. A folder of another user, a sticky one or
  // a failed chmod ends in the warning below, and start-up goes on.
  if (st.st_uid == geteuid() && (st.st_mode & S_ISVTX) == 0 &&
      chmod(dir, st.st_mode & 0700) == 0)
    return;
  logger->Log(priwarn, "Socket folder %s is open to other users", dir);
}

static_assert(kEvtHandshakeSize <= kEvtClientInputBytes, "a handshake fits the client input");
static_assert(kEvtWireEventSize <= kEvtClientInputBytes, "an event fits the client input");
static_assert(kEvtReadBytes % kEvtWireEventSize == 0 && kEvtReadBytes > 2 * kEvtWireEventSize,
              "a read of events holds the partial one before and whole ones after it");

// How long the listeners rest when not even the spare descriptor lets a
// pending connection be shed (the limit was lowered below what is open).
constexpr int32_t kListenPauseSeconds = 1;

// A process of the group that has not ended (a zombie takes no signal
// that matters).
bool GroupHasLiveMember(pid_t group) {
  DIR* proc = opendir("/proc");
  // Without a readable /proc the answer is "no live member", which ends the wait in EndMfsdGroup
  // instead of prolonging it.
  if (!proc) return false;
  bool found = false;
  while (!found) {
    dirent* e = readdir(proc);
    if (!e) break;
    char* end;
    long pid = strtol(e->d_name, &end, 10);
    // Entries such as "self" or "meminfo" are no numbers and leave *end set; process 1 is passed
    // over too.
    if (*end || pid <= 1) continue;
    char path[64], line[512];
    snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    // A process may end between readdir and open or read; it is then simply not counted.
    if (fd < 0) continue;
    ssize_t n = read(fd, line, sizeof line - 1);
    close(fd);
    if (n <= 0) continue;
    line[n] = 0;
    // "pid (name) state ppid pgrp ...": the name may hold anything.
    const char* paren = strrchr(line, ')');
    char state = 0;
    int ppid = 0, pgrp = 0;
    // Parsing starts behind the last ')'. For "812 (a) b) S 1 800" that gives state S, parent 1
    // and group 800, although the name itself holds a parenthesis.
    if (paren && sscanf(paren + 1, " %c %d %d", &state, &ppid, &pgrp) == 3)
      found = pgrp == group && state != 'Z' && state != 'X';
  }
  closedir(proc);
  return found;
}

// ReadSome and ReadEvents count on EAGAIN to get back to the loop; a recv that blocked would hold
// up all other clients.
void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

// --- EvtLogRate ---

int32_t EvtLogRate::Allow(ZelLogger* logger) {
  uint64_t now = ZelReadTimeBase();
  // A start of 0 means no window has begun. Held lines are reported by the first call after the
  // window is over, not by a timer: with kLines + 5 calls in one window, 5 are held back and the
  // next call after kSeconds says so before its own line.
  if (nWindowStartM == 0 || ZelTimeBaseSeconds(now - nWindowStartM) >= kSeconds) {
    if (nHeldM > 0) logger->LogAtDefault("%d similar lines were held back", static_cast<int>(nHeldM));
    nWindowStartM = now;
    nLinesM = 0;
    nHeldM = 0;
  }
  if (nLinesM >= kLines) {
    nHeldM++;
    return 0;
  }
  nLinesM++;
  return 1;
}

// --- TvEventSwitcherClient ---

TvEventSwitcherClient::TvEventSwitcherClient(ZelSocket* socket, int32_t connectionId)
    : ZelCore(kOwnerZelevent),
      pSocketM(socket),
      nConnectionIdM(connectionId),
      aSubscriptionsM(socket->Pool(), kOwnerZelevent),
      aProtocolsM(socket->Pool(), kOwnerZelevent) {
  aDescriptionM[0] = 0;
}

// The queue comes from realloc in Append, not from the pool, hence free; a client that never had
// to queue has null here.
TvEventSwitcherClient::~TvEventSwitcherClient() { free(pOutM); }

// 0 stands for a client without a thread group, which is one that has not attached with the event
// transport.
int32_t TvEventSwitcherClient::GroupId() const {
  return pThreadGroupM ? pThreadGroupM->nGroupIdM : 0;
}

// Looks at the listed types alone; nAllEventsM is a separate flag that Route tests beside the
// list.
int32_t TvEventSwitcherClient::IsSubscribed(uint32_t type) const {
  return aSubscriptionsM.Contains(type);
}

// Writes into the client's own buffer, so the text lasts until the next call for the same client.
// Connection 12 of group 340 reads "12 (name, pid=340)" with a service and "12 (pid=340)" without;
// before a group is known the descriptor takes the place of the pid.
const char* TvEventSwitcherClient::Describe() {
  const char* name = pServiceM ? EvtServiceName(pServiceM) : nullptr;
  if (name && pThreadGroupM)
    snprintf(aDescriptionM, sizeof aDescriptionM, "%d (%s, pid=%d)", nConnectionIdM, name,
             pThreadGroupM->nGroupIdM);
  else if (pThreadGroupM)
    snprintf(aDescriptionM, sizeof aDescriptionM, "%d (pid=%d)", nConnectionIdM,
             pThreadGroupM->nGroupIdM);
  else if (name)
    snprintf(aDescriptionM, sizeof aDescriptionM, "%d (%s, %d)", nConnectionIdM, name,
             pSocketM ? pSocketM->GetFd() : -1);
  else
    snprintf(aDescriptionM, sizeof aDescriptionM, "%d", nConnectionIdM);
  return aDescriptionM;
}

// --- EvtSwitcher ---

EvtSwitcher::EvtSwitcher(ZelMempool* pool, int32_t startMfsd)
    : ZelCore(kOwnerZelevent),
      aConnectionsM(pool, kOwnerZelevent),
      aEventClientsM(pool, kOwnerZelevent),
      aListenersM(pool, kOwnerZelevent),
      nStartMfsdM(startMfsd),
      aServicesM(pool, kOwnerZelevent),
      pPoolM(pool) {
  ZelLogger* logger = new (pool) ZelLogger;
  logger->nLogIdM = 0;
  logger->nDefaultLevelM = prinotice;
  ZelString::Create(&logger->pNameM, pool, kIdent);
  // pLoggerM is a plain pointer that carries one counted reference; the destructor gives it back
  // with Unref.
  pLoggerM = static_cast<ZelLogger*>(ZelCore::Ref(logger));
}

EvtSwitcher::~EvtSwitcher() {
  if (nSpareFdM >= 0) close(nSpareFdM);
  free(pReadBufferM);
  free(pSlicesM);
  free(ppSlicedM);
  ZelCore::Unref(pLoggerM);
}

// Answers 1 when the switcher cannot run; buffers and spare descriptor obtained so far are left to
// the destructor. The folder is closed to others before the socket is created in it, and the
// priority is raised last, after the other start-up work.
int32_t EvtSwitcher::Start() {
  pLoggerM->Log(priinfo, "EventSwitcher is starting up");
  // Each switcher's socket carries its own group id, so a second one would
  // bind happily beside the first: look for a live one before listening.
  pid_t other = 0;
  if (ZelFindServerSocket(kEvtSwitcherSocketName, &other) == kZelOk &&
      other != static_cast<pid_t>(ZelThread::CurrentGroupId())) {
    pLoggerM->Log(priwarn, "An EvtSwitcher is already active.");
    return 1;
  }
  MakeSocketFolderPrivate(pLoggerM);
  // Held to be given up when descriptors run out (ShedPending).
  nSpareFdM = eventfd(0, EFD_CLOEXEC);
  pReadBufferM = static_cast<uint8_t*>(malloc(kEvtReadBytes));
  pSlicesM = static_cast<Slice*>(malloc(kEvtMaxSlices * sizeof(Slice)));
  ppSlicedM = static_cast<TvEventSwitcherClient**>(malloc(kEvtMaxConnections * sizeof(TvEventSwitcherClient*)));
  if (!pReadBufferM || !pSlicesM || !ppSlicedM) return 1;
  ref<ZelServer> local;
  if (ZelServer::CreateUnix(pPoolM, kEvtSwitcherSocketName, &local) != kZelOk) {
    pLoggerM->Log(priwarn, "An EvtSwitcher is already active.");
    return 1;
  }
  aListenersM.Append(local);
  // "tcp_tvbus": the TCP listener belongs to the bus half, which accepts
  // only keyed bus clients there (a TCP peer shows no user id).
  EvtSwitcherBusStart(this);

  EvtBuildServices(this);
  if (nStartMfsdM) StartMfsd(this);
  ZelSetRealtimePriority(kRtSwitcher);
  return 0;
}

int32_t EvtSwitcher::Run() {
  if (Start() != 0) return 1;
  // Loop ends in Terminate, which exits the process, so Run returns to its caller only when Start
  // has failed.
  Loop();
}

void EvtSwitcher::Loop() {
  while (!nStopM) RunOnePass();
  Terminate();
}

void EvtSwitcher::RunOnePass() {
  ZelFdSet readSet, writeSet;
  // Resting listeners wake the loop again when the pause is over.
  ZelTime pause;
  const ZelTime* timeout = nullptr;
  // 0 means the listeners are not resting. While they rest they stay out of the read set, and the
  // timeout is the remainder of the pause, so the loop wakes to take them back even if no client
  // stirs.
  if (nListenPauseEndM != 0 && ZelReadTimeBase() >= nListenPauseEndM) nListenPauseEndM = 0;
  if (nListenPauseEndM != 0) {
    pause = ZelTimeBaseInterval(nListenPauseEndM - ZelReadTimeBase());
    timeout = &pause;
  } else {
    for (int32_t i = 0; i < aListenersM.Count(); i++)
      readSet.Set(static_cast<ZelServer*>(aListenersM.Get(i).get())->GetFd());
  }
  // Accept appends at the end, so the first `count` entries are the ones that were put in the
  // sets. Nothing is removed before the last loop, which keeps these indices right.
  int32_t count = aConnectionsM.Count();
  for (int32_t i = 0; i < count; i++) {
    auto* c = static_cast<TvEventSwitcherClient*>(aConnectionsM.Get(i).get());
    readSet.Set(c->pSocketM->GetFd());
    // Asked for only while bytes wait: an idle socket is nearly always writable, and select would
    // return at once in each pass.
    if (c->nOutLenM > 0) writeSet.Set(c->pSocketM->GetFd());
  }
  if (ZelFdSet::Select(&readSet, &writeSet, nullptr, timeout) < 0)
    ZelAssertionFailure("", "", 550, "HandleIncoming");

  for (int32_t i = 0; i < aListenersM.Count(); i++) {
    ref<ZelCore> server = aListenersM.Get(i);
    auto* s = static_cast<ZelServer*>(server.get());
    if (readSet.IsSet(s->GetFd())) Accept(s);
  }

  // Only the connections that were in the sets; those accepted above wait
  // for the next pass.
  for (int32_t i = 0; i < count && i < aConnectionsM.Count(); i++) {
    ref<ZelCore> held = aConnectionsM.Get(i);
    auto* c = static_cast<TvEventSwitcherClient*>(held.get());
    int fd = c->pSocketM->GetFd();
    // Waiting output goes first. The dead flag is tested again for the read because Send may have
    // dropped the client.
    if (!c->nDeadM && writeSet.IsSet(fd)) Send(c);
    if (!c->nDeadM && readSet.IsSet(fd)) HandleMessage(c);
  }

  // Removal moves the following entries down, so the index advances only past a client that stays.
  for (int32_t i = 0; i < aConnectionsM.Count();) {
    ref<ZelCore> held = aConnectionsM.Get(i);
    auto* c = static_cast<TvEventSwitcherClient*>(held.get());
    if (c->nDeadM)
      Remove(c);
    else
      i++;
  }
}

// A failed accept costs only the pending connection: the open ones are
// still served in this pass.
void EvtSwitcher::Accept(ZelServer* server) {
  ref<ZelSocket> socket;
  ZelStatus status = server->Accept(&socket);
  if (status != kZelOk) {
    // Saved before the logging calls can change errno.
    int error = errno;
    LogPressure(kEvtPressureAccept, priinfo, "Error handling incoming message: %s", ZelErrorName(status));
    // When descriptors run out the connection stays pending and the listener stays readable, so
    // select would return at once over and over unless it is shed.
    if (error == EMFILE || error == ENFILE) ShedPending(server, error);
    return;
  }
  // The sets stop at FD_SETSIZE: a connection beyond it would never be read.
  if (socket->GetFd() >= ZelFdSet::kMaxFds) {
    LogPressure(kEvtPressureConnection, priwarn, "Connection on descriptor %d is beyond the select sets: refused",
                static_cast<int>(socket->GetFd()));
    return;
  }
  if (aConnectionsM.Count() >= kEvtMaxConnections) {
    LogPressure(kEvtPressureConnection, priwarn, "Too many connections (%d): a new one refused",
                static_cast<int>(aConnectionsM.Count()));
    return;
  }
  // Keeps a reserve in the pool for the clients already attached; PoolHasRoom applies the same
  // bound to their subscriptions.
  if (pPoolM->FreeBytes() < kEvtPoolReserveBytes) {
    LogPressure(kEvtPressurePool, priwarn, "The switcher's pool is low: a new connection refused");
    return;
  }
  if (!PeerAllowed(socket)) return;
  SetNonBlocking(socket->GetFd());
  aConnectionsM.Append(new (pPoolM) TvEventSwitcherClient(socket, NextConnectionId()));
}

// Gives up the spare descriptor so that accept4 has a number to use, closes the accepted
// connection at once and then takes the spare back. The peer sees a close instead of waiting in
// the backlog, and the listener is no longer ready on its account.
void EvtSwitcher::ShedPending(ZelServer* server, int error) {
  if (nSpareFdM >= 0) close(nSpareFdM);
  nSpareFdM = -1;
  int fd;
  do {
    fd = accept4(server->GetFd(), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) close(fd);
  nSpareFdM = eventfd(0, EFD_CLOEXEC);
  if (fd >= 0) return;
  // Even the spare gave no room: rest the listeners instead of spinning on
  // a listener that stays ready.
  LogPressure(kEvtPressureAccept, priwarn, "No descriptor to shed a connection with (%s): listeners rest %d s",
              strerror(error), kListenPauseSeconds);
  ZelCalibrateTimeBase();
  // The factor is in picoseconds per tick: a factor of 40000 gives 25000000 ticks per second. The
  // time base is calibrated first because the factor is the divisor here.
  uint64_t ticksPerSecond = 1000000000000ULL / static_cast<uint64_t>(ZelTimeBaseFactor());
  nListenPauseEndM = ZelReadTimeBase() + kListenPauseSeconds * ticksPerSecond;
}

// A refusal also marks the client dead, so a caller that gets 0 has nothing left to do for it.
int32_t EvtSwitcher::PoolHasRoom(TvEventSwitcherClient* client, const char* what) {
  if (pPoolM->FreeBytes() >= kEvtPoolReserveBytes) return 1;
  LogPressure(kEvtPressurePool, priwarn, "Client %s: the switcher's pool is low, %s refused, disconnecting",
              client->Describe(), what);
  MarkDead(client);
  return 0;
}

void EvtSwitcher::LogPressure(EvtPressure kind, int32_t level, const char* format, ...) {
  // Each kind has its own rate, so a flood of refused connections does not hide lines about, say,
  // a low pool.
  if (!aPressureLogM[kind].Allow(pLoggerM)) return;
  va_list args;
  va_start(args, format);
  ZelLogV(0, level, kIdent, format, args);
  va_end(args);
}

int32_t EvtSwitcher::PeerAllowed(ZelSocket* socket) {
  sockaddr_storage address;
  socklen_t length = sizeof address;
  if (getsockname(socket->GetFd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 0;
  if (address.ss_family != AF_UNIX) return 1;  // TCP: the bus half asks for a key
  ucred peer;
  socklen_t peerLength = sizeof peer;
  // The kernel supplies these credentials; the peer does not send them.
  if (getsockopt(socket->GetFd(), SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0) {
    pLoggerM->Log(priwarn, "Cannot tell the user of a new connection: refused");
    return 0;
  }
  // The user must be the switcher's own effective user. Root is refused as well, unless the
  // switcher runs as root.
  if (peer.uid != geteuid()) {
    pLoggerM->Log(priwarn, "Connection from user %d (pid %d) refused", static_cast<int>(peer.uid),
                  static_cast<int>(peer.pid));
    return 0;
  }
  return 1;
}

int32_t EvtSwitcher::NextConnectionId() {
  // After 65535 comes 1, and ids still in use are skipped, so a long-lived client keeps its id
  // when the counter comes round. The search ends as long as fewer than 65535 connections are
  // open.
  for (;;) {
    int32_t id = nNextConnectionIdM;
    nNextConnectionIdM = id >= 65535 ? 1 : id + 1;
    if (!aConnectionsM.Any([id](ZelCore* c) {
          return static_cast<TvEventSwitcherClient*>(c)->nConnectionIdM == id;
        }))
      return id;
  }
}

// Answers 1 when n bytes are complete, 0 when the rest must wait for another wake, -1 with *status
// on a close or an error. Bytes received so far stay in aInM: if 10 come first, nInM stays 10 and
// the next call asks for n - 10. Asking for no more than n leaves the events behind a handshake in
// the socket for ReadEvents.
int32_t EvtSwitcher::ReadSome(TvEventSwitcherClient* client, int32_t n, ZelStatus* status) {
  while (client->nInM < n) {
    ssize_t got = recv(client->pSocketM->GetFd(), client->aInM + client->nInM,
                       static_cast<size_t>(n - client->nInM), 0);
    if (got > 0) {
      client->nInM += static_cast<int32_t>(got);
      continue;
    }
    if (got == 0) {
      *status = errZelShortReceive;
      return -1;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    *status = errZelSystemCall;
    return -1;
  }
  // The count is cleared but the bytes are still in aInM; the caller must decode them before the
  // next read.
  client->nInM = 0;
  return 1;
}

void EvtSwitcher::HandleMessage(TvEventSwitcherClient* client) {
  if (!client->nHandshakeDoneM) {
    ReadHandshake(client);
  } else if (client->nTransportM == EVT_TRANSPORT_EVENT) {
    ReadEvents(client);
  } else if (client->nTransportM == EVT_TRANSPORT_BUS) {
    // The bus relay (sessions, specials, monitor) is the bus half's.
    EvtSwitcherBusMessage(this, client);
  } else {
    MarkDead(client);
  }
}

void EvtSwitcher::ReadHandshake(TvEventSwitcherClient* client) {
  ZelStatus status = kZelOk;
  int32_t got = ReadSome(client, kEvtHandshakeSize, &status);
  if (got == 0) return;
  if (got < 0) {
    pLoggerM->LogAtDefault("Failed to receive from client during initial handshake! (%s)",
                           ZelErrorName(status));
    MarkDead(client);
    return;
  }
  EvtHandshake handshake;
  EvtDecodeHandshake(client->aInM, &handshake);
  if (handshake.magic != kEvtHandshakeMagic) {
    pLoggerM->LogAtDefault("Incorrect version number in handshake");
    MarkDead(client);
    return;
  }
  if (!EvtSwitcherBusHandshakeAllowed(this, client, handshake.transport)) {
    MarkDead(client);
    return;
  }
  EvtService* service = nullptr;
  // The first service with an equal key wins, and one without a key is passed over. No match
  // leaves null, which an event client survives and a bus client does not.
  for (int32_t i = 0; i < aServicesM.Count() && !service; i++) {
    auto* s = reinterpret_cast<EvtService*>(aServicesM.Get(i).get());
    const uint8_t* key = EvtServiceKey(s);
    if (key && memcmp(key, handshake.key, kEvtKeySize) == 0) service = s;
  }

  switch (handshake.transport) {
    case EVT_TRANSPORT_EVENT:
      client->nTransportM = EVT_TRANSPORT_EVENT;
      client->nHandshakeDoneM = 1;
      // The thread group makes the client a receiver: Route skips clients that have none, and
      // Failed applies the death rules only to those that have one.
      client->pThreadGroupM = new (pPoolM) ThreadGroup(static_cast<int32_t>(handshake.groupId));
      // Terminate walks this second list to send the last 'die' event.
      aEventClientsM.Append(client);
      pLoggerM->LogAtDefault("Zel client %s has attached", client->Describe());
      if (service) {
        client->pServiceM = service;
        pLoggerM->LogAtDefault("Client %s is service %s", client->Describe(),
                               EvtServiceName(service));
      } else {
        pLoggerM->LogAtDefault("Invalid service attempted to attach?");
      }
      break;
    case EVT_TRANSPORT_BUS: {
      if (!service) {
        pLoggerM->LogAtDefault("Invalid service attempted to attach?");
        MarkDead(client);
        break;
      }
      client->nTransportM = EVT_TRANSPORT_BUS;
      client->nHandshakeDoneM = 1;
      client->pServiceM = service;
      pLoggerM->LogAtDefault("V2 client %s has attached", client->Describe());
      uint8_t reply[kEvtHandshake2Size];
      EvtEncodeHandshake2(static_cast<uint32_t>(client->nConnectionIdM), reply);
      if (QueueWrite(client, reply, sizeof reply) != kZelOk) {
        pLoggerM->LogAtDefault("Failed to write TvEventHandshake2");
        MarkDead(client);
      } else if (!EvtServiceWaits(service)) {
        EvtServiceStarted(this, service);
      }
      break;
    }
    case EVT_TRANSPORT_LAUNCH:
      // The launch runs once in the life of the switcher. pLaunchRequestM names the asking client
      // during the call alone, and the client is dropped whether or not it was the first to ask.
      if (!nLaunchedM) {
        nLaunchedM = 1;
        pLaunchRequestM = client;
        LaunchPhasedService(this);
        pLaunchRequestM = nullptr;
      }
      MarkDead(client);
      break;
    case EVT_TRANSPORT_TERMINATE:
      pLoggerM->LogAtDefault("I have been asked to die");
      // Only sets the flag: the pass is finished first, then Loop calls Terminate.
      nStopM = 1;
      break;
    default:
      pLoggerM->LogAtDefault("Invalid transport type: %ld", static_cast<long>(
                                                                 static_cast<int32_t>(handshake.transport)));
      MarkDead(client);
      break;
  }
  // Launch requests and refused handshakes are dead by now, so the bus half does not hear of them.
  if (!client->nDeadM) EvtSwitcherBusClientAttached(this, client);
}

void EvtSwitcher::ReadEvents(TvEventSwitcherClient* client) {
  // The partial event of the last wake first, then what the socket holds.
  uint8_t* buffer = pReadBufferM;
  int32_t have = client->nInM;
  // The leftover is always less than one event. Putting it in front of the new bytes makes a split
  // event contiguous, so it can be routed from this buffer like the others.
  memcpy(buffer, client->aInM, static_cast<size_t>(have));
  ssize_t got;
  do {
    got = recv(client->pSocketM->GetFd(), buffer + have, static_cast<size_t>(kEvtReadBytes - have), 0);
  } while (got < 0 && errno == EINTR);
  // Nothing came: aInM and nInM are untouched, so the partial event waits for the next wake.
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (got <= 0) {
    ClientDied(client, got == 0 ? errZelShortReceive : errZelSystemCall);
    return;
  }
  have += static_cast<int32_t>(got);
  constexpr int32_t kSize = static_cast<int32_t>(kEvtWireEventSize);
  int32_t at = 0;
  while (have - at >= kSize && !client->nDeadM && !nStopM) {
    uint32_t type = EvtEventTypeOf(EvtGetWireWord(buffer + at, 0));
    if (type == kEvtSwitcherEventType) {
      // Control events are taken singly, because each may change what the sender subscribes to or
      // whether it stays.
      HandleEvent(client, buffer + at);
      at += kSize;
      continue;
    }
    // Events of one type in a row go to the same receivers: routed at once.
    int32_t end = at + kSize;
    while (have - end >= kSize && EvtEventTypeOf(EvtGetWireWord(buffer + end, 0)) == type) end += kSize;
    // The run is contiguous in the buffer, so a receiver needs one slice for it: three events of
    // one type followed by one of another make two calls to Route.
    Route(client, buffer + at, end - at);
    at = end;
  }
  // The slices point into the buffer the next read fills.
  SendSlices();
  client->nInM = 0;
  if (client->nDeadM || nStopM) return;
  client->nInM = have - at;
  // The partial event moves to the client's own memory, since the shared buffer is overwritten by
  // the next client that is read.
  memcpy(client->aInM, buffer + at, static_cast<size_t>(client->nInM));
}

// A control event is acted on first and then routed like any other, so clients subscribed to its
// type see it too. That holds even when ControlEvent has just marked the sender dead.
void EvtSwitcher::HandleEvent(TvEventSwitcherClient* client, const uint8_t* event) {
  if (EvtEventTypeOf(EvtGetWireWord(event, 0)) == kEvtSwitcherEventType) ControlEvent(client, event);
  // A stop request earlier in this pass: nothing more goes out.
  if (nStopM) return;
  Route(client, event, kEvtWireEventSize);
}

void EvtSwitcher::ControlEvent(TvEventSwitcherClient* client, const uint8_t* event) {
  // Words are 32 bits wide and counted from 0: word(2) starts at byte 8.
  auto word = [event](int i) { return EvtGetWireWord(event, static_cast<size_t>(4 * i)); };
  switch (EvtSubCodeOf(word(0))) {
    case CLIENT_FINISHED:
      pLoggerM->LogAtDefault("Client %s says he has finished", client->Describe());
      // A client that announces its end is dropped without ClientDied, so the rule for groups
      // using MFS does not apply to it.
      MarkDead(client);
      break;
    case UNLISTEN:
      pLoggerM->LogAtDefault("Client %s looping UNLISTEN", client->Describe());
      // Route leaves the sender out, so the echo is posted here. It arrives behind the events
      // posted to the client earlier, which shows the client where that stream ends.
      Post(client, event, kEvtWireEventSize);
      break;
    case MFS_ACTIVE:
      if (client->pThreadGroupM && !client->pThreadGroupM->nUsesMfsM) {
        pLoggerM->LogAtDefault("Client %s, thread %ld has activated MFS", client->Describe(),
                               static_cast<long>(static_cast<int32_t>(word(kEvtControlPidWord))));
        // From now on the loss of this client without CLIENT_FINISHED makes ClientDied reboot the
        // system.
        client->pThreadGroupM->nUsesMfsM = 1;
      }
      break;
    case ON_EVENT: {
      uint32_t type = word(kEvtControlTypeWord);
      // Tested before the limit, so repeating a subscription at the limit is no refusal and logs
      // nothing.
      if (client->aSubscriptionsM.Contains(type)) break;
      if (client->aSubscriptionsM.Count() >= kEvtMaxSubscriptions) {
        LogPressure(kEvtPressureLimit, priwarn, "Client %s asks for more than %d event types: %ld refused", client->Describe(),
                    static_cast<int>(kEvtMaxSubscriptions), static_cast<long>(static_cast<int32_t>(type)));
        break;
      }
      if (!PoolHasRoom(client, "a subscription")) break;
      pLoggerM->LogAtDefault("Client %s has asked for %ld events", client->Describe(),
                             static_cast<long>(static_cast<int32_t>(type)));
      client->aSubscriptionsM.Append(type);
      break;
    }
    case OFF_EVENT: {
      uint32_t type = word(kEvtControlTypeWord);
      if (client->aSubscriptionsM.Contains(type)) {
        pLoggerM->LogAtDefault("Client %s has lost interest in %ld events", client->Describe(),
                               static_cast<long>(static_cast<int32_t>(type)));
        client->aSubscriptionsM.RemoveValue(type);
      }
      break;
    }
    case ALL_EVENT:
      if (!client->nAllEventsM) {
        pLoggerM->LogAtDefault("Client %s has asked for ALL events", client->Describe());
        // A flag of its own, not an entry in the list: UNALL_EVENT clears it and leaves the single
        // subscriptions in force.
        client->nAllEventsM = 1;
      }
      break;
    case UNALL_EVENT:
      if (client->nAllEventsM) {
        pLoggerM->LogAtDefault("Client %s has lost interest in all events", client->Describe());
        client->nAllEventsM = 0;
      }
      break;
    case CLIENT_STARTUP:
      EvtServiceClientStartup(this, client, word(kEvtControlCountWord));
      break;
    case PING:
      Post(client, event, kEvtWireEventSize);
      break;
    default:
      break;
  }
}

void EvtSwitcher::Route(TvEventSwitcherClient* sender, const uint8_t* events, int32_t n) {
  // The type of the first event stands for all n bytes, so callers pass whole events of a single
  // type.
  uint32_t type = EvtEventTypeOf(EvtGetWireWord(events, 0));
  // No reference per receiver: a post leaves every connection in the array
  // (a dropped one goes at the end of the pass).
  aConnectionsM.Any([this, sender, events, n, type](ZelCore* core) {
    auto* c = static_cast<TvEventSwitcherClient*>(core);
    if (c == sender || c->nDeadM || !c->pThreadGroupM) return 0;
    if (!c->nAllEventsM && !c->aSubscriptionsM.Contains(type)) return 0;
    // A receiver that fails is dropped; the others still get the events.
    Post(c, events, n);
    // Any stops at the first nonzero answer; 0 in all cases takes the walk to the last connection.
    return 0;
  });
}

// For bytes outside the read buffer, such as a reply on the stack. kZelOk means sent or queued:
// what the socket does not take is copied, so the caller's memory is free afterwards.
ZelStatus EvtSwitcher::QueueWrite(TvEventSwitcherClient* client, const void* bytes, int32_t n) {
  if (client->nDeadM || client->nHungUpM) return errZelSystemCall;
  const auto* data = static_cast<const uint8_t*>(bytes);
  // After whatever was routed to the client before.
  if ((client->nOutLenM > 0 || client->nFirstSliceM >= 0) && Send(client) != kZelOk) return errZelSystemCall;
  // With bytes still waiting, a direct send would overtake them, so the new ones go behind them in
  // the queue.
  if (client->nOutLenM == 0) {
    // Straight to the socket while it keeps up.
    while (n > 0) {
      ssize_t sent = send(client->pSocketM->GetFd(), data, static_cast<size_t>(n),
                          MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        data += sent;
        n -= static_cast<int32_t>(sent);
      } else if (sent < 0 && errno == EINTR) {
        continue;
      } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      } else {
        WriteFailed(client, errno);
        return errZelSystemCall;
      }
    }
    if (n == 0) return kZelOk;
  }
  if (!Append(client, data, n)) {
    Overflowed(client);
    return errZelSystemCall;
  }
  return kZelOk;
}

void EvtSwitcher::Post(TvEventSwitcherClient* client, const uint8_t* bytes, int32_t n) {
  if (client->nDeadM || client->nHungUpM) return;
  // A slice is an offset into pReadBufferM, so `bytes` must point into that buffer. Nothing is
  // copied or sent here.
  int32_t start = static_cast<int32_t>(bytes - pReadBufferM);
  if (client->nLastSliceM >= 0) {
    Slice& last = pSlicesM[client->nLastSliceM];
    // Neighbours merge: a slice at 0 of length 40 followed by 40 bytes at 40 becomes one slice of
    // 80. A client that takes everything then needs one record for the whole read.
    if (last.start + last.length == start) {
      last.length += n;
      return;
    }
  }
  // Out of records, or no place for another receiver: sending what has gathered empties both
  // tables. That may drop this very client, hence the test after it.
  if (nSlicesM == kEvtMaxSlices || (client->nFirstSliceM < 0 && nSlicedM == kEvtMaxConnections)) {
    SendSlices();
    if (client->nDeadM) return;
  }
  int32_t i = nSlicesM++;
  pSlicesM[i] = {start, n, -1};
  if (client->nLastSliceM >= 0) {
    pSlicesM[client->nLastSliceM].next = i;
  } else {
    // The first slice enters the client in the list SendSlices walks; later ones are chained on
    // through `next`, with -1 as the end.
    client->nFirstSliceM = i;
    ppSlicedM[nSlicedM++] = client;
  }
  client->nLastSliceM = i;
}

void EvtSwitcher::SendSlices() {
  // A receiver dropped on the way keeps its place: connections are removed
  // only at the end of the pass.
  for (int32_t i = 0; i < nSlicedM; i++) {
    TvEventSwitcherClient* c = ppSlicedM[i];
    if (c->nDeadM || c->nHungUpM)
      c->nFirstSliceM = c->nLastSliceM = -1;
    else
      Send(c);
  }
  // All records are free again. No client may keep an index past this point, which is why Send and
  // the loop above reset both ends of the chain.
  nSlicedM = 0;
  nSlicesM = 0;
}

int32_t EvtSwitcher::Append(TvEventSwitcherClient* client, const uint8_t* data, int32_t n) {
  // Nothing is copied unless all n bytes fit under the limit, so an event is not queued in part by
  // this refusal.
  if (client->nOutLenM + n > kEvtClientQueueBytes) return 0;
  // Moves the waiting bytes to the front when the end of the buffer is reached. With capacity
  // 4096, head 3000, 500 waiting and 1000 new, 4500 would not fit, but 1500 do after the move.
  if (client->nOutHeadM + client->nOutLenM + n > client->nOutCapM && client->nOutHeadM > 0) {
    memmove(client->pOutM, client->pOutM + client->nOutHeadM, static_cast<size_t>(client->nOutLenM));
    client->nOutHeadM = 0;
  }
  if (client->nOutLenM + n > client->nOutCapM) {
    // Private to the switcher process: plain heap, not the program's pool.
    int32_t cap = client->nOutCapM ? client->nOutCapM : 4096;
    while (cap < client->nOutLenM + n) cap *= 2;
    // Doubling takes a need of 6500 from 4096 to 8192. Cutting back to the limit still leaves
    // enough, as the need was checked against that limit first.
    if (cap > kEvtClientQueueBytes) cap = kEvtClientQueueBytes;
    // Kept apart from pOutM so that a failed realloc does not lose the old buffer, which the
    // client still owns.
    auto* grown = static_cast<uint8_t*>(realloc(client->pOutM, static_cast<size_t>(cap)));
    if (!grown) return 0;
    client->pOutM = grown;
    client->nOutCapM = cap;
  }
  memcpy(client->pOutM + client->nOutHeadM + client->nOutLenM, data, static_cast<size_t>(n));
  client->nOutLenM += n;
  return 1;
}

void EvtSwitcher::Overflowed(TvEventSwitcherClient* client) {
  // It has stopped reading: waiting for it would stall every other client.
  pLoggerM->LogAtDefault("Client %s is not reading, dropped with %d bytes waiting",
                         client->Describe(), static_cast<int>(client->nOutLenM));
  // Passing 0 makes this count as a close: no socket error is logged, but the death rules still
  // run.
  Failed(client, errZelSystemCall, 0);
}

// Writes the queue and then the client's slices, and leaves what the socket refuses in the queue.
// kZelOk therefore does not mean that everything is out; nOutLenM tells. With neither queue nor
// slices it does nothing.
ZelStatus EvtSwitcher::Send(TvEventSwitcherClient* client) {
  int32_t slice = client->nFirstSliceM;
  // The chain is taken off the client first, so no way out of this method leaves it pointing at
  // records that will be reused.
  client->nFirstSliceM = client->nLastSliceM = -1;
  if (client->nHungUpM) return errZelSystemCall;
  constexpr int32_t kPieces = 64;
  iovec pieces[kPieces];
  for (;;) {
    int32_t count = 0;
    size_t total = 0;
    int32_t queued = client->nOutLenM;
    // Queued bytes are older than any slice and must be the first piece. Slices beyond the 64
    // pieces go in another round.
    if (queued > 0) pieces[count++] = {client->pOutM + client->nOutHeadM, static_cast<size_t>(queued)};
    for (int32_t k = slice; k >= 0 && count < kPieces; k = pSlicesM[k].next)
      pieces[count++] = {pReadBufferM + pSlicesM[k].start, static_cast<size_t>(pSlicesM[k].length)};
    if (count == 0) {
      client->nOutHeadM = 0;
      return kZelOk;
    }
    for (int32_t k = 0; k < count; k++) total += pieces[k].iov_len;
    msghdr message = {};
    message.msg_iov = pieces;
    message.msg_iovlen = static_cast<size_t>(count);
    ssize_t sent = sendmsg(client->pSocketM->GetFd(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      WriteFailed(client, errno);
      return errZelSystemCall;
    }
    // A full socket (EAGAIN) counts as 0 bytes sent and takes the path of a partial write.
    size_t done = sent > 0 ? static_cast<size_t>(sent) : 0;
    int32_t fromQueue = done < static_cast<size_t>(queued) ? static_cast<int32_t>(done) : queued;
    client->nOutHeadM += fromQueue;
    client->nOutLenM -= fromQueue;
    done -= static_cast<size_t>(fromQueue);
    // Takes the sent bytes off in order. With 10 queued, slices of 40 and 40 and 60 sent, the
    // queue takes 10, the first slice 40, and the second is left with 30 bytes, starting 10
    // further on.
    while (slice >= 0 && done >= static_cast<size_t>(pSlicesM[slice].length)) {
      done -= static_cast<size_t>(pSlicesM[slice].length);
      slice = pSlicesM[slice].next;
    }
    if (slice >= 0 && done > 0) {
      pSlicesM[slice].start += static_cast<int32_t>(done);
      pSlicesM[slice].length -= static_cast<int32_t>(done);
    }
    // All pieces were accepted: the next round takes further slices, or finds none and returns.
    if (sent >= 0 && static_cast<size_t>(sent) == total) continue;
    // The socket is full: the rest waits in the queue, in order.
    for (; slice >= 0; slice = pSlicesM[slice].next) {
      if (!Append(client, pReadBufferM + pSlicesM[slice].start, pSlicesM[slice].length)) {
        Overflowed(client);
        return errZelSystemCall;
      }
    }
    if (client->nOutLenM == 0) client->nOutHeadM = 0;
    return kZelOk;
  }
}

// EPIPE from a peer that closed is not dropped at once, which would lose
// what it sent before its close (a program's last answer before it exits):
// its read shows that, then the close. A peer that only stopped reading
// never shows a close, and goes now.
void EvtSwitcher::WriteFailed(TvEventSwitcherClient* client, int error) {
  // A timeout of 0 only asks for the present state; the loop must not wait here.
  pollfd p = {client->pSocketM->GetFd(), POLLRDHUP, 0};
  if (error != EPIPE || poll(&p, 1, 0) != 1 || !(p.revents & (POLLRDHUP | POLLHUP))) {
    // EPIPE is the peer's close, no socket error.
    Failed(client, errZelSystemCall, error != EPIPE);
    return;
  }
  // The client stays in the array for its remaining input, while Post, QueueWrite and Send refuse
  // it. Emptying the queue also takes it out of the write set.
  client->nHungUpM = 1;
  client->nOutHeadM = client->nOutLenM = 0;
  client->nFirstSliceM = client->nLastSliceM = -1;
}

void EvtSwitcher::Failed(TvEventSwitcherClient* client, ZelStatus status, int32_t report) {
  // A client without a thread group, such as a bus client or one still in its handshake, is simply
  // dropped.
  if (client->pThreadGroupM)
    ClientDied(client, report ? status : errZelShortReceive);
  else
    MarkDead(client);
}

void EvtSwitcher::ClientDied(TvEventSwitcherClient* client, ZelStatus status) {
  // The rules run once per client, although a read and a write may both fail. Terminate sets the
  // flag beforehand to keep them from running at all.
  if (client->nDeathRulesDoneM) return;
  client->nDeathRulesDoneM = 1;
  int32_t group = client->GroupId();
  if (nStartMfsdM && nMfsdGroupIdM != 0 && group == nMfsdGroupIdM) {
    pLoggerM->Log(priwarn, "The Mfs Daemon has died! ");
    // Does not return: Terminate exits the process.
    Terminate();
  }
  if (status != errZelShortReceive)
    pLoggerM->LogAtDefault("Client %s socket error: %s", client->Describe(), ZelErrorName(status));
  MarkDead(client);
  if (client->pThreadGroupM && client->pThreadGroupM->nUsesMfsM) {
    pLoggerM->Log(prierr, "MFS-using group %d died!", group);
    pLoggerM->Log(prierr, "Invoking rule 834: rebooting system");
    ZelFatalWait(5);
    // Flushes file data to the disks before the reboot cuts everything off.
    sync();
    ZelReboot();
  }
  pLoggerM->LogAtDefault("Group %d was not an MFS group", group);
}

void EvtSwitcher::Remove(TvEventSwitcherClient* client) {
  // Keeps the object alive through both removals, as the arrays may hold the last references.
  ref<ZelCore> held = client;
  pLoggerM->LogAtDefault("Client %s being removed", client->Describe());
  EvtSwitcherBusClientRemoved(this, client);
  aEventClientsM.RemoveValue(client);
  aConnectionsM.RemoveValue(client);
}

void EvtSwitcher::Terminate() {
  // Remove takes the client out of this array, so entry 0 is a new one in each round and the loop
  // ends when none is left.
  while (aEventClientsM.Count() > 0) {
    ref<ZelCore> held = aEventClientsM.Get(0);
    auto* c = static_cast<TvEventSwitcherClient*>(held.get());
    pLoggerM->LogAtDefault("Send 'die' to client %s", c->Describe());
    if (c->pThreadGroupM && !c->nDeadM) {
      // Every client goes now: a last word that cannot be written is no
      // death of a program to reboot for.
      c->nDeathRulesDoneM = 1;
      uint8_t die[kEvtWireEventSize];
      EvtEncodeControl(CLIENT_DIE, 0, 0, 0, die);
      if (QueueWrite(c, die, sizeof die) == kZelOk && c->nOutLenM > 0) {
        // The last words may wait a moment for a slow reader, never forever.
        int fd = c->pSocketM->GetFd();
        int flags = fcntl(fd, F_GETFL);
        // Blocking sends with a time limit of one second replace the select loop, which no longer
        // runs. A send that times out answers -1 with EAGAIN, which ends the wait for this client
        // below.
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        timeval limit = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        while (c->nOutLenM > 0) {
          ssize_t sent = send(fd, c->pOutM + c->nOutHeadM, static_cast<size_t>(c->nOutLenM),
                              MSG_NOSIGNAL);
          if (sent <= 0 && errno != EINTR) break;
          if (sent > 0) {
            c->nOutHeadM += static_cast<int32_t>(sent);
            c->nOutLenM -= static_cast<int32_t>(sent);
          }
        }
      }
    }
    Remove(c);
  }
  if (nStartMfsdM && nMfsdGroupIdM > 1) EndMfsdGroup();
  // The listeners' destructors take the socket files away.
  aListenersM.Remove(0, aListenersM.Count());
  pLoggerM->Log(priemerg, "Terminated with Prejudice!");
  // exit does not unwind the stack, so the switcher's destructor is not run; hence the explicit
  // removal of the listeners above.
  exit(1);
}

void EvtSwitcher::EndMfsdGroup() {
  pid_t daemon = static_cast<pid_t>(nMfsdGroupIdM);
  // Its group when it leads one (or led it: members may outlive it); never
  // our own group, which would end us before the last words.
  pid_t group = getpgid(daemon);
  // getpgid fails with -1 for a daemon that is gone, and the group is then still tried. For daemon
  // 700, group 700 or -1 leads to the group kill, while group 650 means that only process 700 is
  // signalled.
  if ((group >= 0 && group != daemon) || daemon == getpgrp()) {
    KeluSignalBoxProcess(daemon, SIGKILL);
    return;
  }
  // One kill takes every member the group has, the ones in mid-start with
  // them; it is sent once a member shows the box root.
  const int32_t waitMs = ZelWaitCap(kEvtMfsdGroupWaitSetting, kEvtMfsdGroupWaitMs);
  const uint64_t start = ZelReadTimeBase();
  int32_t waiting = 0;
  // A negative number addresses the whole group. Retried while the signal is not accepted and the
  // group still has a live member; success or an empty group ends the loop.
  while (KeluSignalBoxProcess(-daemon, SIGKILL) != 0 && GroupHasLiveMember(daemon)) {
    // The elapsed value is in nanoseconds: 2500000000 makes 2500 ms.
    if (ElapsedTimeSince(start).Value() / 1000000 >= waitMs) {
      pLoggerM->Log(priwarn, "The Mfs Daemon's group %d shows no process of the box: left alone",
                    static_cast<int>(daemon));
      return;
    }
    if (!waiting) {
      pLoggerM->LogAtDefault("The Mfs Daemon's group %d has a member not yet known as the box's: waiting",
                             static_cast<int>(daemon));
      waiting = 1;
    }
    ZelSleepTicks(1);
  }
}

int32_t EvtSwitcherRun(ZelMempool* pool, int32_t startMfsd) {
  // The reference keeps the switcher alive during Run. It is released here only after a failed
  // start, since a running switcher leaves through exit.
  ref<EvtSwitcher> switcher = new (pool) EvtSwitcher(pool, startMfsd);
  return switcher->Run();
}
