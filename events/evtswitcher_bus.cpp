// The bus half of the switcher (transport 3): the relay of bus messages
// between the two ends of each session, paired by protocol id on the first
// message and by session key afterwards, the specials, the monitor service
// 0x10195 and the "tcp_tvbus" listener.
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "events/TvBusTransport.h"
#include "events/evtswitcher.h"
#include "events/tvidl.h"
#include "events/tvmarshal.h"
#include "runtime/hash.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "runtime/zelsocket.h"
#include "runtime/zelstring.h"

namespace {

constexpr const char kClientPlaceholderName[] = "client";

static_assert(kTvBusHeaderSize + kTvBusSpecialSize <= kEvtClientInputBytes,
              "a bus header and a special's body fit the client input");

uint64_t PackKey(uint32_t connectionId, uint32_t number) {
  return (uint64_t{connectionId} << 32) | (number & ~kTvBusServerEndBit);
}
uint32_t HashKey(uint64_t key) {
  uint8_t bytes[8];
  EvtPutWireWord(bytes, 0, static_cast<uint32_t>(key >> 32));
  EvtPutWireWord(bytes, 4, static_cast<uint32_t>(key));
  return ZelHashJenkins(bytes, sizeof bytes, 0);
}
int32_t CompareKey(uint64_t a, uint64_t b) { return a == b ? 0 : (a < b ? -1 : 1); }

int IsTcp(TvEventSwitcherClient* client) {
  sockaddr_storage address;
  socklen_t length = sizeof address;
  if (getsockname(client->pSocketM->GetFd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 1;
  return address.ss_family != AF_UNIX;
}

}  // namespace

// A protocol a bus client announced with special kind 2.
class TvEventSwitcherProtocolInfo : public ZelCore {
 public:
  TvEventSwitcherProtocolInfo(uint32_t id, uint32_t checksum)
      : ZelCore(kOwnerZelevent), nProtocolIdM(id), nChecksumM(checksum) {}
  uint32_t nProtocolIdM;
  uint32_t nChecksumM;
};

class TvEventSwitcherSession : public ZelCore {
 public:
  TvEventSwitcherSession(uint32_t connectionId, uint32_t number, uint32_t protocolId,
                         TvEventSwitcherClient* requester, TvEventSwitcherClient* server)
      : ZelCore(kOwnerZelevent),
        nConnectionIdM(connectionId),
        nSessionNumberM(number),
        nProtocolIdM(protocolId),
        pRequesterM(requester),
        pServerM(server) {}
  virtual int32_t IsBuiltin() { return 0; }

  uint32_t nConnectionIdM;
  uint32_t nSessionNumberM;
  uint32_t nProtocolIdM;
  ref<TvEventSwitcherClient> pRequesterM;
  ref<TvEventSwitcherClient> pServerM;  // null: served by the switcher
};

class TvEventSwitcherBuiltinSession : public TvEventSwitcherSession {
 public:
  using TvEventSwitcherSession::TvEventSwitcherSession;
  int32_t IsBuiltin() override { return 1; }
  // A non-zero status closes the session towards its requester.
  virtual ZelStatus HandleRequest(uint32_t length, const uint8_t* payload) = 0;
};

class TvBusSwitcher;

class TvEventSwitcherDebugSession : public TvEventSwitcherBuiltinSession {
 public:
  TvEventSwitcherDebugSession(TvBusSwitcher* bus, uint32_t connectionId, uint32_t number,
                              TvEventSwitcherClient* requester);
  ~TvEventSwitcherDebugSession() override;
  ZelStatus HandleRequest(uint32_t length, const uint8_t* payload) override;
  int32_t Admits(uint32_t protocolId) const;
  // One marshalled notice of a monitor type to the monitoring client.
  void Notify(uint32_t typeId, const void* message);

  TvMarshalCallouts aCalloutsM;
  TvBusSwitcher* pBusM;
  TvBusDebugSelect* pFilterM = nullptr;  // one block from the callouts
};

// A bus connection's message being read: the header and a special's body
// in the client's input buffer, a protocol payload here.
// The payload counts against the switcher's bytes in flight until
// TvBusSwitcher::DropPayload takes it.
class TvBusReadState : public ZelCore {
 public:
  explicit TvBusReadState(TvEventSwitcherClient* client) : ZelCore(kOwnerZelevent), pClientM(client) {}
  ~TvBusReadState() override {
    if (pPayloadM) pPoolM->Free(pPayloadM);
  }
  TvEventSwitcherClient* pClientM;  // plain: the state leaves with the client
  uint8_t* pPayloadM = nullptr;
  uint32_t nHaveM = 0;
  uint32_t nReservedM = 0;  // bytes of pPayloadM
};

using HashSessionKeyToSession =
    ZelHashTable<uint64_t, TvEventSwitcherSession*, uint64_t, TvEventSwitcherSession*, ZelNoOwner,
                 ZelCoreOwner>;

class TvBusSwitcher : public ZelCore {
 public:
  TvBusSwitcher(EvtSwitcher* switcher, ZelMempool* pool);
  ~TvBusSwitcher() override;

  void Message(TvEventSwitcherClient* client);
  void Attached(TvEventSwitcherClient* client);
  void Removed(TvEventSwitcherClient* client);

  // Monitor notices.
  void ClientNotice(TvEventSwitcherClient* client, int32_t open);
  void SessionNotice(TvEventSwitcherSession* session, int32_t open);
  void MessageNotice(TvEventSwitcherSession* session, const TvBusHeader& header, int32_t fromServer,
                     const uint8_t* payload);
  void SendClientNotice(TvEventSwitcherDebugSession* monitor, TvEventSwitcherClient* client,
                        int32_t open);
  void SendSessionNotice(TvEventSwitcherDebugSession* monitor, TvEventSwitcherSession* session,
                         int32_t open);
  // Header (bytes 16-19 zero) and body in order to a connection; a failure
  // drops the receiver.
  ZelStatus Write(TvEventSwitcherClient* to, uint32_t key0, uint32_t key1, uint32_t protocolId,
                  uint32_t length, const void* body);
  ZelStatus WriteSpecial(TvEventSwitcherClient* to, uint32_t key0, uint32_t key1, uint32_t kind,
                         uint32_t arg);

  EvtSwitcher* pSwitcherM;  // plain
  ref<ZelLogger> pLoggerM;
  ZelCoreArray aBusClientsM;
  HashSessionKeyToSession aSessionsM;
  ZelCoreArray aMonitorsM;
  ZelCoreArray aReadStatesM;  // TvBusReadState of transport-3 connections
  uint32_t nPayloadBytesM = 0;  // held by partly read messages

 private:
  TvBusReadState* ReadState(TvEventSwitcherClient* client);
  // Room for a payload the header announced, within the bytes in flight and
  // the pool; without it the connection is dropped (0).
  int32_t TakePayload(TvEventSwitcherClient* client, TvBusReadState* state, uint32_t length);
  // Frees the state's payload and gives its bytes back; the caller owns
  // what it took out of the state before.
  void DropPayload(TvBusReadState* state);
  void Special(TvEventSwitcherClient* client, const TvBusHeader& header, const uint8_t* body);
  void Relay(TvEventSwitcherClient* client, const TvBusHeader& header, const uint8_t* payload);
  TvEventSwitcherSession* Open(TvEventSwitcherClient* requester, const TvBusHeader& header);
  void EndSession(TvEventSwitcherSession* session);
  ZelMempool* pPoolM;
};

// --- the monitor ---

namespace {

void* MonitorAlloc(size_t size, void* userData) {
  auto* pool = static_cast<ZelMempool*>(userData);
  // A notice that finds no room is not sent; the switcher goes on.
  return size > kTvBusMaxPayload * 4u ? nullptr
                                      : pool->GetSBlock(static_cast<uint32_t>(size), kOwnerExecutive, 0);
}
void MonitorFree(void* memory, void* userData) {
  if (memory) static_cast<ZelMempool*>(userData)->Free(memory);
}

}  // namespace

TvEventSwitcherDebugSession::TvEventSwitcherDebugSession(TvBusSwitcher* bus, uint32_t connectionId,
                                                         uint32_t number,
                                                         TvEventSwitcherClient* requester)
    : TvEventSwitcherBuiltinSession(connectionId, number, kTvBusDebugProtocolId, requester, nullptr),
      pBusM(bus) {
  aCalloutsM.userData = Pool();
  aCalloutsM.alloc = MonitorAlloc;
  aCalloutsM.free = MonitorFree;
  aCalloutsM.lookup = TvIdlBusDebugLookup;
}

TvEventSwitcherDebugSession::~TvEventSwitcherDebugSession() {
  MonitorFree(pFilterM, aCalloutsM.userData);
}

ZelStatus TvEventSwitcherDebugSession::HandleRequest(uint32_t length, const uint8_t* payload) {
  if (pFilterM || TvStreamTypeId(payload, length) != kTvBusDebugSelectId) return errTvBusBadState;
  void* filter = nullptr;
  ZelStatus status = TvUnmarshal(&aCalloutsM, payload, length, &filter);
  if (status != kZelOk) return status;
  if (!filter) return errTvBusBadState;
  pFilterM = static_cast<TvBusDebugSelect*>(filter);
  if (pFilterM->fIncludeConnectionStatus)
    for (int32_t i = 0; i < pBusM->aBusClientsM.Count(); i++)
      pBusM->SendClientNotice(this, static_cast<TvEventSwitcherClient*>(pBusM->aBusClientsM.Get(i).get()),
                              1);
  for (ZelHashIterator it(&pBusM->aSessionsM); it.IsValid(); it.Next()) {
    auto* pair = reinterpret_cast<HashSessionKeyToSession::Pair*>(it.Current());
    if (Admits(pair->value->nProtocolIdM)) pBusM->SendSessionNotice(this, pair->value, 1);
  }
  return kZelOk;
}

int32_t TvEventSwitcherDebugSession::Admits(uint32_t protocolId) const {
  if (!pFilterM) return 0;
  if (pFilterM->vProtocolId.count == 0) return 1;
  for (uint32_t i = 0; i < pFilterM->vProtocolId.count; i++)
    if (pFilterM->vProtocolId.elements[i] == protocolId) return 1;
  return 0;
}

void TvEventSwitcherDebugSession::Notify(uint32_t typeId, const void* message) {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (TvMarshal(&aCalloutsM, typeId, message, &bytes, &length) != kZelOk) return;
  pBusM->Write(pRequesterM, nConnectionIdM, nSessionNumberM, kTvBusDebugProtocolId, length, bytes);
  MonitorFree(bytes, aCalloutsM.userData);
}

// --- TvBusSwitcher ---

TvBusSwitcher::TvBusSwitcher(EvtSwitcher* switcher, ZelMempool* pool)
    : ZelCore(kOwnerZelevent),
      pSwitcherM(switcher),
      aBusClientsM(pool, kOwnerZelevent),
      aSessionsM(pool, 10, 1, HashKey, CompareKey, kOwnerZelevent),
      aMonitorsM(pool, kOwnerZelevent),
      aReadStatesM(pool, kOwnerZelevent),
      pPoolM(pool) {
  ZelLogger* logger = new (pool) ZelLogger;
  logger->nLogIdM = 0;
  logger->nDefaultLevelM = prinotice;
  ZelString::Create(&logger->pNameM, pool, "TvBusSwitcher");
  pLoggerM = logger;
}

TvBusSwitcher::~TvBusSwitcher() { aSessionsM.RemoveAll(); }

ZelStatus TvBusSwitcher::Write(TvEventSwitcherClient* to, uint32_t key0, uint32_t key1,
                               uint32_t protocolId, uint32_t length, const void* body) {
  if (!to || to->nDeadM || to->nHungUpM) return errZelSystemCall;
  TvBusHeader header;
  header.key0 = key0;
  header.key1 = key1;
  header.protocolId = protocolId;
  header.length = length;
  uint8_t image[kTvBusHeaderSize];
  TvBusEncodeHeader(header, image);
  ZelStatus status = pSwitcherM->QueueWrite(to, image, sizeof image);
  if (status == kZelOk && length > 0)
    status = pSwitcherM->QueueWrite(to, body, static_cast<int32_t>(length));
  if (status != kZelOk) {
    pSwitcherM->Logger()->LogAtDefault("Error %s writing to client %s, disconnecting",
                                       ZelErrorName(status), to->Describe());
    // A peer that hung up goes once its last messages are read.
    if (!to->nHungUpM) pSwitcherM->MarkDead(to);
  }
  return status;
}

ZelStatus TvBusSwitcher::WriteSpecial(TvEventSwitcherClient* to, uint32_t key0, uint32_t key1,
                                      uint32_t kind, uint32_t arg) {
  uint8_t body[kTvBusSpecialSize];
  TvBusEncodeSpecial(kind, arg, 0, body);
  return Write(to, key0, key1, 0, sizeof body, body);
}

void TvBusSwitcher::SendClientNotice(TvEventSwitcherDebugSession* monitor, TvEventSwitcherClient* client,
                                     int32_t open) {
  TvBusDebugConnectionStatus notice;
  notice.idConnection = static_cast<uint32_t>(client->nConnectionIdM);
  notice.strClientName = kClientPlaceholderName;
  notice.fOpen = open ? 1 : 0;
  monitor->Notify(kTvBusDebugConnectionStatusId, &notice);
}

void TvBusSwitcher::SendSessionNotice(TvEventSwitcherDebugSession* monitor, TvEventSwitcherSession* session,
                                      int32_t open) {
  TvBusDebugSessionStatus notice;
  notice.session.idConnection = session->nConnectionIdM;
  notice.session.idSession = session->nSessionNumberM;
  notice.session.idProtocol = session->nProtocolIdM;
  notice.fOpen = open ? 1 : 0;
  monitor->Notify(kTvBusDebugSessionStatusId, &notice);
}

void TvBusSwitcher::ClientNotice(TvEventSwitcherClient* client, int32_t open) {
  for (int32_t i = 0; i < aMonitorsM.Count(); i++) {
    ref<ZelCore> held = aMonitorsM.Get(i);
    auto* m = static_cast<TvEventSwitcherDebugSession*>(held.get());
    if (m->pFilterM && m->pFilterM->fIncludeConnectionStatus && m->pRequesterM != client)
      SendClientNotice(m, client, open);
  }
}

void TvBusSwitcher::SessionNotice(TvEventSwitcherSession* session, int32_t open) {
  for (int32_t i = 0; i < aMonitorsM.Count(); i++) {
    ref<ZelCore> held = aMonitorsM.Get(i);
    auto* m = static_cast<TvEventSwitcherDebugSession*>(held.get());
    if (m != session && m->Admits(session->nProtocolIdM)) SendSessionNotice(m, session, open);
  }
}

void TvBusSwitcher::MessageNotice(TvEventSwitcherSession* session, const TvBusHeader& header,
                                  int32_t fromServer, const uint8_t* payload) {
  for (int32_t i = 0; i < aMonitorsM.Count(); i++) {
    ref<ZelCore> held = aMonitorsM.Get(i);
    auto* m = static_cast<TvEventSwitcherDebugSession*>(held.get());
    if (!m->Admits(session->nProtocolIdM)) continue;
    TvBusDebugEvent notice;
    notice.session.idConnection = session->nConnectionIdM;
    notice.session.idSession = session->nSessionNumberM;
    notice.session.idProtocol = session->nProtocolIdM;
    notice.fFromServer = fromServer ? 1 : 0;
    notice.stateBefore = header.stateBefore;
    notice.serialEvent.count = header.length;
    notice.serialEvent.elements = const_cast<uint8_t*>(payload);
    notice.stateAfter = header.stateAfter;
    m->Notify(kTvBusDebugEventId, &notice);
  }
}

TvBusReadState* TvBusSwitcher::ReadState(TvEventSwitcherClient* client) {
  for (int32_t i = 0; i < aReadStatesM.Count(); i++) {
    auto* s = static_cast<TvBusReadState*>(aReadStatesM.Get(i).get());
    if (s->pClientM == client) return s;
  }
  auto* s = new (pPoolM) TvBusReadState(client);
  aReadStatesM.Append(s);
  return s;
}

int32_t TvBusSwitcher::TakePayload(TvEventSwitcherClient* client, TvBusReadState* state,
                                   uint32_t length) {
  uint32_t limit = kEvtPayloadBytesInFlight;
  if (length > kEvtSmallPayloadBytes) limit -= kEvtPayloadReserveBytes;
  void* payload = nullptr;
  if (nPayloadBytesM + length <= limit) payload = pPoolM->GetSBlock(length, kOwnerMom, 0);
  if (!payload) {
    pSwitcherM->LogPressure(kEvtPressurePayload, priwarn, "Client %s: no room for a bus message of %lu bytes, disconnecting",
                            client->Describe(), static_cast<unsigned long>(length));
    pSwitcherM->MarkDead(client);
    return 0;
  }
  state->pPayloadM = static_cast<uint8_t*>(payload);
  state->nReservedM = length;
  nPayloadBytesM += length;
  return 1;
}

void TvBusSwitcher::DropPayload(TvBusReadState* state) {
  if (state->pPayloadM) pPoolM->Free(state->pPayloadM);
  state->pPayloadM = nullptr;
  nPayloadBytesM -= state->nReservedM;
  state->nReservedM = 0;
}

void TvBusSwitcher::Message(TvEventSwitcherClient* client) {
  ZelLogger* log = pSwitcherM->Logger();
  TvBusReadState* state = ReadState(client);
  int fd = client->pSocketM->GetFd();
  // Reads what is there without waiting: the header, then a special's body
  // after it in the client's input, or a protocol payload.
  for (;;) {
    uint32_t want = kTvBusHeaderSize;
    uint8_t* into = client->aInM;
    uint32_t have = static_cast<uint32_t>(client->nInM);
    TvBusHeader header;
    if (have >= kTvBusHeaderSize) {
      TvBusDecodeHeader(client->aInM, &header);
      if (header.protocolId == 0) {
        want = kTvBusHeaderSize + kTvBusSpecialSize;
      } else {
        want = header.length;
        into = state->pPayloadM;
        have = state->nHaveM;
      }
    }
    if (have >= want) {
      // A whole message.
      client->nInM = 0;
      if (header.protocolId == 0) {
        Special(client, header, client->aInM + kTvBusHeaderSize);
      } else {
        // The payload stays the state's until handled: the relay may drop
        // this very connection.
        state->nHaveM = 0;
        Relay(client, header, state->pPayloadM);
        DropPayload(state);
      }
      return;
    }
    ssize_t got = recv(fd, into + have, want - have, 0);
    if (got > 0) {
      if (into == client->aInM) {
        client->nInM += static_cast<int32_t>(got);
        if (client->nInM == static_cast<int32_t>(kTvBusHeaderSize)) {
          TvBusDecodeHeader(client->aInM, &header);
          if (header.protocolId != 0) {
            if (header.length > kTvBusMaxPayload) {
              // A length from the peer sizes an allocation here: refuse it
              // and end the connection, whose stream is lost anyway.
              log->LogAtDefault("Client %s sent a bus message of %lu bytes, disconnecting",
                                client->Describe(), static_cast<unsigned long>(header.length));
              pSwitcherM->MarkDead(client);
              return;
            }
            state->nHaveM = 0;
            if (header.length && !TakePayload(client, state, header.length)) return;
          }
        }
      } else {
        state->nHaveM += static_cast<uint32_t>(got);
      }
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    int error = errno;
    if (client->nInM >= static_cast<int32_t>(kTvBusHeaderSize) && header.protocolId != 0)
      log->LogAtDefault("Error reading payload of normal bus event: %s",
                        ZelErrorName(got == 0 ? errZelShortReceive : errZelSystemCall));
    else if (client->nInM >= static_cast<int32_t>(kTvBusHeaderSize))
      log->LogAtDefault("Err %s calling Receive(), getting payload",
                        ZelErrorName(got == 0 ? errZelShortReceive : errZelSystemCall));
    else if (got == 0)
      log->LogAtDefault("Client %s disconnecting", client->Describe());
    else
      log->LogAtDefault("errno=%d calling Receive()", error);
    pSwitcherM->MarkDead(client);
    return;
  }
}

void TvBusSwitcher::Special(TvEventSwitcherClient* client, const TvBusHeader& header, const uint8_t* body) {
  ZelLogger* log = pSwitcherM->Logger();
  uint32_t kind = EvtGetWireWord(body, 0);
  uint32_t arg1 = EvtGetWireWord(body, 4);
  uint32_t arg2 = EvtGetWireWord(body, 8);
  switch (kind) {
    case TVBUS_SPECIAL_CLOSE: {
      TvEventSwitcherSession* session = nullptr;
      if (!aSessionsM.LookupValue(PackKey(header.key0, header.key1), &session)) return;
      ref<TvEventSwitcherSession> held = session;
      int32_t fromServer = (header.key1 & kTvBusServerEndBit) != 0;
      if (client != (fromServer ? session->pServerM.get() : session->pRequesterM.get())) return;
      if (!fromServer) EndSession(session);
      TvEventSwitcherClient* other = fromServer ? session->pRequesterM.get() : session->pServerM.get();
      if (other && other != client)
        Write(other, header.key0, header.key1 ^ kTvBusServerEndBit, 0, kTvBusSpecialSize, body);
      return;
    }
    case TVBUS_SPECIAL_REGISTER:
      if (client->aProtocolsM.Count() >= kEvtMaxProtocols) {
        pSwitcherM->LogPressure(kEvtPressureLimit, priwarn, "Client %s serves more than %d protocols: 0x%lx refused",
                                client->Describe(), static_cast<int>(kEvtMaxProtocols),
                                static_cast<unsigned long>(arg1));
        return;
      }
      if (!pSwitcherM->PoolHasRoom(client, "a protocol")) return;
      log->LogAtDefault("Client %s supports protocol 0x%lx (%08lx)", client->Describe(),
                        static_cast<unsigned long>(arg1), static_cast<unsigned long>(arg2));
      client->aProtocolsM.Append(new (pPoolM) TvEventSwitcherProtocolInfo(arg1, arg2));
      return;
    case TVBUS_SPECIAL_UNREGISTER: {
      log->LogAtDefault("Client %s no longer supports protocol 0x%lx", client->Describe(),
                        static_cast<unsigned long>(arg1));
      ref<ZelCore> info = client->aProtocolsM.FindIf([arg1](ZelCore* c) {
        return static_cast<TvEventSwitcherProtocolInfo*>(c)->nProtocolIdM == arg1;
      });
      if (info) client->aProtocolsM.RemoveValue(info);
      return;
    }
    case TVBUS_SPECIAL_ACKNOWLEDGE_STARTUP:
      if (client->pServiceM) {
        log->LogAtDefault("Client %s acknowledged startup", client->Describe());
        EvtServiceStarted(pSwitcherM, client->pServiceM);
      } else {
        log->LogAtDefault("ACKNOWLEDGE_STARTUP before INITIAL_HANDSHAKE");
      }
      return;
    default:
      log->LogAtDefault("Client %s sent bad special event, type = %ld", client->Describe(),
                        static_cast<long>(static_cast<int32_t>(kind)));
      pSwitcherM->MarkDead(client);
      return;
  }
}

// The session leaves the table (and the monitors) with a notice.
void TvBusSwitcher::EndSession(TvEventSwitcherSession* session) {
  ref<TvEventSwitcherSession> held = session;
  session->pRequesterM->nSessionsM--;
  aSessionsM.RemoveKey(PackKey(session->nConnectionIdM, session->nSessionNumberM));
  aMonitorsM.RemoveValue(session);
  SessionNotice(session, 0);
}

TvEventSwitcherSession* TvBusSwitcher::Open(TvEventSwitcherClient* requester, const TvBusHeader& header) {
  uint32_t number = header.key1 & ~kTvBusServerEndBit;
  if (requester->nSessionsM >= kEvtMaxSessions) {
    // Refused as a close of the session, which the requester's bus layer knows.
    pSwitcherM->LogPressure(kEvtPressureLimit, priwarn, "Client %s opens more than %d sessions: session %lu refused",
                            requester->Describe(), static_cast<int>(kEvtMaxSessions),
                            static_cast<unsigned long>(number));
    WriteSpecial(requester, header.key0, number, TVBUS_SPECIAL_CLOSE, 0);
    return nullptr;
  }
  if (!pSwitcherM->PoolHasRoom(requester, "a session")) return nullptr;
  if (header.protocolId == kTvBusDebugProtocolId) {
    auto* monitor = new (pPoolM) TvEventSwitcherDebugSession(this, header.key0, number, requester);
    requester->nSessionsM++;
    aSessionsM.Store(PackKey(header.key0, number), monitor);
    aMonitorsM.Append(monitor);
    return monitor;
  }
  TvEventSwitcherClient* server = nullptr;
  for (int32_t i = 0; i < aBusClientsM.Count() && !server; i++) {
    auto* c = static_cast<TvEventSwitcherClient*>(aBusClientsM.Get(i).get());
    if (c->nDeadM) continue;
    if (c->aProtocolsM.Any([&header](ZelCore* p) {
          return static_cast<TvEventSwitcherProtocolInfo*>(p)->nProtocolIdM == header.protocolId;
        }))
      server = c;
  }
  if (!server) {
    pSwitcherM->Logger()->LogAtDefault("No such server: 0x%lx", static_cast<unsigned long>(header.protocolId));
    WriteSpecial(requester, header.key0, number, TVBUS_SPECIAL_NO_SERVER, header.protocolId);
    return nullptr;
  }
  auto* session = new (pPoolM) TvEventSwitcherSession(header.key0, number, header.protocolId, requester, server);
  requester->nSessionsM++;
  aSessionsM.Store(PackKey(header.key0, number), session);
  SessionNotice(session, 1);
  return session;
}

void TvBusSwitcher::Relay(TvEventSwitcherClient* client, const TvBusHeader& header, const uint8_t* payload) {
  TvEventSwitcherSession* session = nullptr;
  aSessionsM.LookupValue(PackKey(header.key0, header.key1), &session);
  int32_t fromServer = (header.key1 & kTvBusServerEndBit) != 0;
  if (!session) {
    // Only a client's first message opens a session, and only for itself.
    if (fromServer || header.key0 != static_cast<uint32_t>(client->nConnectionIdM)) return;
    session = Open(client, header);
    if (!session) return;
  }
  ref<TvEventSwitcherSession> held = session;
  // Each end speaks only for its own side of the session.
  if (client != (fromServer ? session->pServerM.get() : session->pRequesterM.get())) return;
  if (session->IsBuiltin()) {
    auto* builtin = static_cast<TvEventSwitcherBuiltinSession*>(session);
    if (builtin->HandleRequest(header.length, payload) != kZelOk)
      WriteSpecial(session->pRequesterM, header.key0, header.key1 & ~kTvBusServerEndBit,
                   TVBUS_SPECIAL_CLOSE, 0);
    return;
  }
  TvEventSwitcherClient* other = fromServer ? session->pRequesterM.get() : session->pServerM.get();
  if (!other) return;
  Write(other, header.key0, header.key1 ^ kTvBusServerEndBit, header.protocolId, header.length, payload);
  MessageNotice(session, header, fromServer, payload);
}

void TvBusSwitcher::Attached(TvEventSwitcherClient* client) {
  if (client->nTransportM == EVT_TRANSPORT_BUS) {
    // Room in the kernel for a whole relayed message, beside the switcher's
    // own bounded queue.
    int size = static_cast<int>(2 * kTvBusMaxPayload + kTvBusHeaderSize);
    setsockopt(client->pSocketM->GetFd(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
  ClientNotice(client, 1);
  aBusClientsM.Append(client);
}

void TvBusSwitcher::Removed(TvEventSwitcherClient* client) {
  ref<TvEventSwitcherClient> held = client;
  // Collect first: ending sessions changes the table.
  ZelCoreArray ends(pPoolM, kOwnerZelevent);
  for (ZelHashIterator it(&aSessionsM); it.IsValid(); it.Next()) {
    auto* pair = reinterpret_cast<HashSessionKeyToSession::Pair*>(it.Current());
    if (pair->value->pRequesterM == client || pair->value->pServerM == client) ends.Append(pair->value);
  }
  for (int32_t i = 0; i < ends.Count(); i++) {
    ref<ZelCore> item = ends.Get(i);
    auto* session = static_cast<TvEventSwitcherSession*>(item.get());
    int32_t wasRequester = session->pRequesterM == client;
    if (wasRequester) {
      EndSession(session);
      if (session->pServerM && session->pServerM != client)
        WriteSpecial(session->pServerM, session->nConnectionIdM,
                     session->nSessionNumberM | kTvBusServerEndBit, TVBUS_SPECIAL_CLOSE, 0);
    } else {
      SessionNotice(session, 0);
      WriteSpecial(session->pRequesterM, session->nConnectionIdM, session->nSessionNumberM,
                   TVBUS_SPECIAL_CLOSE, 0);
      session->pServerM = nullptr;
    }
  }
  aBusClientsM.RemoveValue(client);
  for (int32_t i = 0; i < aReadStatesM.Count(); i++)
    if (static_cast<TvBusReadState*>(aReadStatesM.Get(i).get())->pClientM == client) {
      DropPayload(static_cast<TvBusReadState*>(aReadStatesM.Get(i).get()));
      aReadStatesM.Remove(i, 1);
      break;
    }
  ClientNotice(client, 0);
}

// --- the switcher's seams ---

namespace {
TvBusSwitcher* BusOf(EvtSwitcher* switcher) {
  if (!switcher->pBusSwitcherM) {
    auto* bus = new (switcher->SwitcherPool()) TvBusSwitcher(switcher, switcher->SwitcherPool());
    switcher->pBusSwitcherM = static_cast<TvBusSwitcher*>(ZelCore::Ref(bus));
  }
  return switcher->pBusSwitcherM;
}
}  // namespace

void EvtSwitcherBusStart(EvtSwitcher* switcher) {
  BusOf(switcher);
  if (!getenv("tcp_tvbus")) return;
  fprintf(stderr, "Creating event switcher as tcp socket\n");
  // The address is a setting, loopback unless named: a TCP peer shows no
  // user, so only keyed bus clients get in (EvtSwitcherBusHandshakeAllowed).
  ref<ZelServer> tcp;
  if (ZelServer::CreateTcp(switcher->SwitcherPool(), kEvtSwitcherTcpPort, &tcp,
                           getenv("tcp_tvbus_address")) == kZelOk)
    switcher->aListenersM.Append(tcp);
}

int32_t EvtSwitcherBusHandshakeAllowed(EvtSwitcher* switcher, TvEventSwitcherClient* client,
                                       uint32_t transport) {
  if (transport == EVT_TRANSPORT_BUS || !IsTcp(client)) return 1;
  switcher->Logger()->LogAtDefault("Client %s: transport %ld refused on the TCP listener",
                                   client->Describe(), static_cast<long>(transport));
  return 0;
}

void EvtSwitcherBusMessage(EvtSwitcher* switcher, TvEventSwitcherClient* client) {
  BusOf(switcher)->Message(client);
}
void EvtSwitcherBusClientAttached(EvtSwitcher* switcher, TvEventSwitcherClient* client) {
  BusOf(switcher)->Attached(client);
}
void EvtSwitcherBusClientRemoved(EvtSwitcher* switcher, TvEventSwitcherClient* client) {
  BusOf(switcher)->Removed(client);
}
