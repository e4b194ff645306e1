/*
 * Speaks a framed session protocol with a switcher process over one stream socket. TvBusConnect
 * does the handshake, and the connection record then holds the socket, the count of unread payload
 * bytes and two linked lists, registrations and sessions. Outgoing messages are looked up in the
 * session's protocol table, written header first, and then move its state. Incoming ones go from
 * TvBusRawReceive through TvBusReceive, which finds the session by key, to TvBusDispatch, which
 * handles closes, accepts new peers and calls event functions. Records and payload buffers come
 * from the connection's callouts and go back through them.
 */
#include "events/TvBusTransport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "events/tvidl.h"
#include "events/tvmarshal.h"
#include "runtime/zelserversocket.h"
#include "runtime/zelwrite.h"

namespace {

constexpr const char kSocketPrefix[] = "S_EventSwitcherSocket";

void* CalloutAlloc(TvMarshalCallouts* callouts, size_t size) {
  return callouts->alloc(size, callouts->userData);
}
void CalloutFree(TvMarshalCallouts* callouts, void* memory) {
  callouts->free(memory, callouts->userData);
}

// The kind goes in as the one wanted and is checked again on return, so an id that names a struct
// or enum is refused like an unknown one. The record is not copied: sessions keep this pointer, so
// it has to outlive them.
const TvBusProtocol* LookupProtocol(TvMarshalCallouts* callouts, uint32_t protocolId) {
  uint32_t kind = kTvBusKindProtocol;
  void* data = callouts->lookup(callouts->userData, protocolId, &kind);
  if (!data || kind != kTvBusKindProtocol) return nullptr;
  return static_cast<const TvBusProtocol*>(data);
}

// A stream may deliver any part of what was asked, so this loops until n bytes are in. A result of
// 0 means the peer closed, which is a failure here even between messages. With n at 0 it succeeds
// without touching the socket.
ZelStatus ReadFully(int fd, void* buffer, size_t n) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    ssize_t got = recv(fd, p, n, 0);
    if (got > 0) {
      p += got;
      n -= static_cast<size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return errTvBusSocket;
    }
  }
  return kZelOk;
}

// Header and payload in one gathered write, carried on after a signal.
ZelStatus SendPieces(int fd, const uint8_t* header, const void* payload, uint32_t length) {
  iovec pieces[2] = {{const_cast<uint8_t*>(header), kTvBusHeaderSize},
                     {const_cast<void*>(payload), length}};
  // An empty payload leaves the second piece out, so payload may be null when length is 0.
  int count = length > 0 ? 2 : 1;
  iovec* at = pieces;
  while (count > 0) {
    msghdr message{};
    message.msg_iov = at;
    message.msg_iovlen = static_cast<size_t>(count);
    // MSG_NOSIGNAL makes a write to a closed peer come back as an error instead of raising
    // SIGPIPE, which would by default end the process.
    ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return errTvBusSocket;
    auto left = static_cast<size_t>(sent);
    // Steps past the pieces that went out whole, then trims the one cut in the middle. With a
    // 20-byte header and a 100-byte payload, a write of 50 uses up the header and leaves 30, so
    // the next round starts at payload byte 30 with 70 to go.
    while (count > 0 && left >= at->iov_len) {
      left -= at->iov_len;
      at++;
      count--;
    }
    if (count > 0) {
      at->iov_base = static_cast<uint8_t*>(at->iov_base) + left;
      at->iov_len -= left;
    }
  }
  return kZelOk;
}

// The header's protocolId stays at its default 0, which is what marks the message as a special for
// the receiver. Specials take no part in the protocol table and leave the session's state index
// alone.
ZelStatus SendSpecial(TvBusConnection* connection, uint32_t key0, uint32_t key1, uint32_t kind,
                      uint32_t arg1, uint32_t arg2) {
  TvBusHeader header;
  header.key0 = key0;
  header.key1 = key1;
  header.length = kTvBusSpecialSize;
  uint8_t image[kTvBusHeaderSize];
  TvBusEncodeHeader(header, image);
  uint8_t body[kTvBusSpecialSize];
  TvBusEncodeSpecial(kind, arg1, arg2, body);
  return SendPieces(connection->fd, image, body, sizeof body);
}

// The transition the message would take; nothing changes.
ZelStatus FindTransition(const TvBusSession* session, uint32_t direction, uint32_t typeId,
                         const TvBusProtocolTransition** out) {
  const TvBusProtocol* protocol = session->protocol;
  // The sign is tested before the cast, since a negative index would turn into a huge unsigned
  // one. Advance stores nextState without a range check, so a table entry that points outside
  // vState is caught here at the next lookup.
  if (!protocol || session->currentState < 0 ||
      static_cast<uint32_t>(session->currentState) >= protocol->vState.count)
    return errTvBusBadState;
  const TvBusProtocolState& state = protocol->vState.elements[session->currentState];
  for (uint32_t i = 0; i < state.vTransition.count; i++) {
    const TvBusProtocolTransition& t = state.vTransition.elements[i];
    if (t.direction == direction && t.idMessage == typeId) {
      *out = &t;
      return kZelOk;
    }
  }
  return errTvBusBadState;
}

// The transition must come from FindTransition on the same session with no state change in
// between, as nothing here checks that it belongs to the current state.
void Advance(TvBusSession* session, const TvBusProtocolTransition* t) {
  session->previousState = session->currentState;
  session->currentState = static_cast<int32_t>(t->nextState);
}

// Membership of the connection's list decides whether a session is still in use. It is false for
// null and also for a session being accepted, which TvBusDispatch links only after the accept
// function has returned.
int32_t OnList(const TvBusSession* session) {
  if (!session || !session->connection) return 0;
  for (TvBusSession* s = session->connection->sessions; s; s = s->next)
    if (s == session) return 1;
  return 0;
}

// Walks the links rather than the records, so removing the head needs no special case.
void Unlink(TvBusSession* session) {
  for (TvBusSession** at = &session->connection->sessions; *at; at = &(*at)->next)
    if (*at == session) {
      *at = session->next;
      session->next = nullptr;
      return;
    }
}

// Callers unlink first, so the destroy function sees a session that is off the list and no longer
// counts as open. The record itself is still valid during that call and is freed right after it.
void DestroySession(TvBusSession* session) {
  TvMarshalCallouts* callouts = session->connection->callouts;
  if (session->destroyFn) session->destroyFn(session->userData, session);
  CalloutFree(callouts, session);
}

// The caller has already taken the registration off the list. The release function is the last use
// of the user data given to TvBusRegisterServer.
void DestroyRegistration(TvBusConnection* connection, TvBusServerRegistration* registration) {
  if (registration->release) registration->release(registration->userData);
  CalloutFree(connection->callouts, registration);
}

// Directions in the table are named from the server's side, so a client sends with the "receive"
// value. A client-to-server message is listed under 2: the client looks up 2 when sending and the
// server looks up 2 on receipt.
uint32_t SendDirection(const TvBusSession* session) {
  return session->client ? kTvBusDirReceive : kTvBusDirSend;
}
uint32_t ReceiveDirection(const TvBusSession* session) {
  return session->client ? kTvBusDirSend : kTvBusDirReceive;
}

// Sends one protocol message after a successful check; the state moves only
// when the bytes went out, so both ends keep agreeing about it.
ZelStatus SendChecked(TvBusSession* session, const TvBusProtocolTransition* t, uint32_t length,
                      const void* payload) {
  // The switcher ends a connection that sends more than the cap, and every
  // session on it: refuse such a message here instead.
  if (length > kTvBusMaxPayload) return errTvBusSocket;
  TvBusHeader header;
  header.key0 = session->key0;
  header.key1 = session->key1;
  header.protocolId = session->protocolId;
  header.length = length;
  // Both state indexes travel as single bytes. TvBusDispatch does not compare them with its own
  // state; it follows its own table.
  header.stateBefore = static_cast<uint8_t>(session->currentState);
  header.stateAfter = static_cast<uint8_t>(t->nextState);
  header.flags = static_cast<uint8_t>(t->flags);
  uint8_t image[kTvBusHeaderSize];
  TvBusEncodeHeader(header, image);
  ZelStatus status = SendPieces(session->connection->fd, image, payload, length);
  // A failed write leaves the state where it was, so the same message is still allowed by the
  // table afterwards.
  if (status == kZelOk) Advance(session, t);
  return status;
}

int ConnectTcp(const char* target) {
  in_addr address;
  // Takes a dotted IPv4 address and nothing else: a host name gives -1 without any name lookup.
  if (inet_pton(AF_INET, target, &address) != 1) return -1;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(kEvtSwitcherTcpPort));
  peer.sin_addr = address;
  if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The first usable switcher socket in directory order; stale files are
// skipped, never removed.
int ConnectLocal() {
  const char* dir = ZelTmpDir();
  if (!dir || !*dir) dir = "/tmp";
  DIR* d = opendir(dir);
  if (!d) return -1;
  char path[4096];
  int fd = -1;
  while (dirent* entry = readdir(d)) {
    // The size of the prefix array counts its terminating zero, hence the minus 1 here and below.
    if (strncmp(entry->d_name, kSocketPrefix, sizeof kSocketPrefix - 1) != 0) continue;
    int n = snprintf(path, sizeof path, "%s/%s", dir, entry->d_name);
    // A path that did not fit was cut short and could name another file, so the entry is passed
    // over.
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) continue;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    if (access(path, R_OK | W_OK) != 0) continue;
    // The rest of the name has to be a process id and nothing more: a suffix of 123 is accepted,
    // while 12a, 0 or an empty suffix is skipped.
    const char* digits = entry->d_name + sizeof kSocketPrefix - 1;
    char* end = nullptr;
    errno = 0;
    long pid = strtol(digits, &end, 10);
    if (end == digits || *end != 0 || errno != 0 || pid <= 0 || pid > INT_MAX) continue;
    // Signal 0 is not delivered; it only tests whether the process exists. EPERM means that it
    // does but belongs to another user, so such a socket stays a candidate.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) continue;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is far shorter than the path buffer. An equal length is refused too, because the
    // terminating zero needs a place.
    if (strlen(path) >= sizeof address.sun_path) continue;
    memcpy(address.sun_path, path, strlen(path) + 1);
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      fd = -1;
    }
    break;
  }
  closedir(d);
  return fd;
}

}  // namespace

// --- Wire format ---

void TvBusEncodeHeader(const TvBusHeader& header, uint8_t out[kTvBusHeaderSize]) {
  // Four words at offsets 0, 4, 8 and 12, then three single bytes and a zero. All 20 bytes are
  // written, so callers can pass an uninitialised array. TvBusDecodeHeader must keep the same
  // offsets.
  EvtPutWireWord(out, 0, header.key0);
  EvtPutWireWord(out, 4, header.key1);
  EvtPutWireWord(out, 8, header.protocolId);
  EvtPutWireWord(out, 12, header.length);
  out[16] = header.stateBefore;
  out[17] = header.stateAfter;
  out[18] = header.flags;
  out[19] = 0;
}

void TvBusDecodeHeader(const uint8_t in[kTvBusHeaderSize], TvBusHeader* out) {
  out->key0 = EvtGetWireWord(in, 0);
  out->key1 = EvtGetWireWord(in, 4);
  out->protocolId = EvtGetWireWord(in, 8);
  out->length = EvtGetWireWord(in, 12);
  out->stateBefore = in[16];
  out->stateAfter = in[17];
  out->flags = in[18];
}

void TvBusEncodeSpecial(uint32_t kind, uint32_t arg1, uint32_t arg2, uint8_t out[kTvBusSpecialSize]) {
  memset(out, 0, kTvBusSpecialSize);
  EvtPutWireWord(out, 0, kind);
  EvtPutWireWord(out, 4, arg1);
  EvtPutWireWord(out, 8, arg2);
}

// The type id is the second word, behind the magic. Callers pass the result straight to the
// transition lookup, so a payload without a stream header is looked up as type 0.
uint32_t TvBusPayloadTypeId(const void* payload, uint32_t length) {
  if (!payload || length < 12) return 0;
  const auto* p = static_cast<const uint8_t*>(payload);
  if (EvtGetWireWord(p, 0) != kTvBusStreamMagic) return 0;
  return EvtGetWireWord(p, 4);
}

// --- Connection ---

ZelStatus TvBusConnect(TvMarshalCallouts* callouts, TvBusConnection** out) {
  *out = nullptr;
  const char* target = getenv("TVBUS_SERVER");
  // When the variable is set, the local socket is not tried, even if the TCP connection fails.
  int fd = target ? ConnectTcp(target) : ConnectLocal();
  if (fd < 0) return errEvtNoSwitcher;

  EvtHandshake handshake;
  EvtDecodeKey(getenv("KELU_KEY"), handshake.key);
  handshake.transport = EVT_TRANSPORT_BUS;
  handshake.groupId = 0;
  uint8_t image[kEvtHandshakeSize];
  EvtEncodeHandshake(handshake, image);
  uint8_t reply[kEvtHandshake2Size];
  // The handshake must be complete before the first bus message, and the reply carries the
  // connection id. The record is allocated afterwards, so a failure up to here has just the socket
  // to close.
  if (!ZelSendAll(fd, image, sizeof image) || ReadFully(fd, reply, sizeof reply) != kZelOk) {
    close(fd);
    return errTvBusSocket;
  }

  auto* connection = static_cast<TvBusConnection*>(CalloutAlloc(callouts, sizeof(TvBusConnection)));
  if (!connection) {
    close(fd);
    return errTvBusAllocFailed;
  }
  connection->callouts = callouts;
  connection->fd = fd;
  // This id becomes key0 of every session opened on the connection, which keeps equal session
  // numbers from different clients apart.
  connection->connectionId = EvtDecodeHandshake2(reply);
  connection->pending = 0;
  connection->pid = static_cast<int32_t>(getpid());
  connection->registrations = nullptr;
  connection->sessions = nullptr;
  connection->nextSessionNumber = 0;
  *out = connection;
  return kZelOk;
}

void TvBusDisconnect(TvBusConnection* connection) {
  if (!connection) return;
  // Each registration leaves the list before its release function runs, so that function does not
  // find it there.
  while (TvBusServerRegistration* r = connection->registrations) {
    connection->registrations = r->next;
    DestroyRegistration(connection, r);
  }
  if (connection->fd >= 0) close(connection->fd);
  CalloutFree(connection->callouts, connection);
}

int32_t TvBusGetFd(TvBusConnection* connection) { return connection->fd; }

ZelStatus TvBusAcknowledgeStartup(TvBusConnection* connection) {
  return SendSpecial(connection, 0, 0, TVBUS_SPECIAL_ACKNOWLEDGE_STARTUP, 0, 0);
}

// --- Servers ---

ZelStatus TvBusRegisterServer(TvBusConnection* connection, uint32_t protocolId, uint32_t checksum,
                              TvBusAcceptFn accept, void* userData, TvBusReleaseFn release) {
  // On this failure and on a failed allocation the release function is not called, and the user
  // data stays with the caller. Once the record is linked the registration holds it, even if the
  // announcement below fails.
  if (!LookupProtocol(connection->callouts, protocolId)) return errTvBusBadState;
  auto* r = static_cast<TvBusServerRegistration*>(
      CalloutAlloc(connection->callouts, sizeof(TvBusServerRegistration)));
  if (!r) return errTvBusAllocFailed;
  r->connection = connection;
  r->protocolId = protocolId;
  r->checksum = checksum;
  r->accept = accept;
  r->userData = userData;
  r->release = release;
  // New registrations go to the front. With two for one protocol id, TvBusDispatch uses the later
  // one, and TvBusUnregisterServer removes that one first.
  r->next = connection->registrations;
  connection->registrations = r;
  return SendSpecial(connection, 0, 0, TVBUS_SPECIAL_REGISTER, protocolId, checksum);
}

// Sessions already accepted stay open: they hold their own protocol pointer and functions and do
// not refer back to the registration.
ZelStatus TvBusUnregisterServer(TvBusConnection* connection, uint32_t protocolId) {
  for (TvBusServerRegistration** at = &connection->registrations; *at; at = &(*at)->next)
    if ((*at)->protocolId == protocolId) {
      TvBusServerRegistration* r = *at;
      *at = r->next;
      DestroyRegistration(connection, r);
      break;
    }
  return SendSpecial(connection, 0, 0, TVBUS_SPECIAL_UNREGISTER, protocolId, 0);
}

// --- Sessions ---

ZelStatus TvBusOpenSession(TvBusConnection* connection, uint32_t protocolId, uint32_t checksum,
                           TvBusEventFn eventFn, TvBusCloseFn closeFn, void* userData,
                           TvBusDestroyFn destroyFn, TvBusSession** out) {
  *out = nullptr;
  const TvBusProtocol* protocol = LookupProtocol(connection->callouts, protocolId);
  if (!protocol) return errTvBusBadState;
  auto* s = static_cast<TvBusSession*>(CalloutAlloc(connection->callouts, sizeof(TvBusSession)));
  if (!s) return errTvBusAllocFailed;
  // The memory is not cleared here, unlike in TvBusDispatch, so a field added to the record also
  // needs a line in this block.
  s->client = 1;
  s->connection = connection;
  s->key0 = connection->connectionId;
  // Bit 31 is kept for the accepted end, so a client number must not carry it: a counter of
  // 0x80000005 gives 5.
  s->key1 = connection->nextSessionNumber & ~kTvBusServerEndBit;
  connection->nextSessionNumber++;
  s->protocolId = protocolId;
  s->checksum = checksum;
  s->eventFn = eventFn;
  s->closeFn = closeFn;
  s->userData = userData;
  s->destroyFn = destroyFn;
  s->state = TvBusSession::kOpen;
  s->protocol = protocol;
  s->currentState = 0;
  s->previousState = -1;
  s->next = connection->sessions;
  connection->sessions = s;
  *out = s;
  return kZelOk;
}

int32_t TvBusSessionIsOpen(TvBusSession* session) {
  return OnList(session) && session->state == TvBusSession::kOpen;
}

// Despite the name this moves the session, which suits receipt, where the message has already
// arrived. The sending functions use FindTransition instead and leave the move to SendChecked. The
// state before is read ahead of the move, and each of the three results may be null.
ZelStatus TvBusCheckTransition(TvBusSession* session, uint32_t direction, uint32_t typeId,
                               int32_t* before, int32_t* after, uint32_t* flags) {
  const TvBusProtocolTransition* t = nullptr;
  ZelStatus status = FindTransition(session, direction, typeId, &t);
  if (status != kZelOk) return status;
  if (before) *before = session->currentState;
  Advance(session, t);
  if (after) *after = session->currentState;
  if (flags) *flags = t->flags;
  return kZelOk;
}

ZelStatus TvBusSend(TvBusSession* session, uint32_t length, const void* payload) {
  if (!TvBusSessionIsOpen(session)) return errTvBusSessionNotOpen;
  const TvBusProtocolTransition* t = nullptr;
  ZelStatus status =
      FindTransition(session, SendDirection(session), TvBusPayloadTypeId(payload, length), &t);
  if (status != kZelOk) return status;
  return SendChecked(session, t, length, payload);
}

ZelStatus TvBusSendMessage(TvBusSession* session, uint32_t typeId, const void* structure) {
  if (!TvBusSessionIsOpen(session)) return errTvBusSessionNotOpen;
  const TvBusProtocolTransition* t = nullptr;
  // The lookup comes before marshalling, so a message the current state does not allow is refused
  // with nothing allocated.
  ZelStatus status = FindTransition(session, SendDirection(session), typeId, &t);
  if (status != kZelOk) return status;
  TvMarshalCallouts* callouts = session->connection->callouts;
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  status = TvMarshal(callouts, typeId, structure, &bytes, &length);
  if (status != kZelOk) return status;
  status = SendChecked(session, t, length, bytes);
  CalloutFree(callouts, bytes);
  return status;
}

void TvBusCloseSession(TvBusSession* session) {
  // Null, a session off the list and a second close are ignored. After this test the state is
  // either open or closed by the peer.
  if (!OnList(session) || session->state == TvBusSession::kClosedHere) return;
  TvBusConnection* connection = session->connection;
  // A client session sends its close and is destroyed in both states. An accepted session that is
  // open sends a close and stays listed until TvBusDispatch sees the client's close; one the peer
  // has closed already is destroyed without sending. The status of the write is ignored, so a dead
  // socket does not keep the record alive.
  int32_t wasOpen = session->state == TvBusSession::kOpen;
  if (wasOpen || session->client)
    SendSpecial(connection, session->key0, session->key1, TVBUS_SPECIAL_CLOSE, 0, 0);
  if (session->client || !wasOpen) {
    session->state = TvBusSession::kClosedHere;
    Unlink(session);
    DestroySession(session);
    return;
  }
  // The server's record waits for the client's own close.
  session->state = TvBusSession::kClosedHere;
}

// --- Receiving ---

ZelStatus TvBusRawReceive(TvBusConnection* connection, const ZelTime* timeout, TvBusHeader* header,
                          void** payload) {
  *payload = nullptr;
  int fd = connection->fd;
  // With no time-out the call skips the wait and blocks in the read. The time-out covers the wait
  // for the first bytes; once they arrive, the rest of the message is read without a limit.
  if (timeout) {
    int64_t ns = timeout->Value();
    if (ns < 0) ns = 0;
    timeval wait;
    // Splits nanoseconds into seconds and microseconds: 1500000000 gives 1 and 500000. Less than
    // 1000 rounds down to 0, which just polls, as does a negative value.
    wait.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    wait.tv_usec = static_cast<suseconds_t>((ns % 1000000000LL) / 1000);
    if (fd < 0 || fd >= FD_SETSIZE) return errTvBusTimeout;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    if (select(fd + 1, &readable, nullptr, nullptr, &wait) != 1) return errTvBusTimeout;
  }
  // Unread payload bytes would be taken for a header, so nothing is read until TvBusDiscardPayload
  // has removed them.
  if (connection->pending != 0) return errTvBusPayloadPending;
  uint8_t image[kTvBusHeaderSize];
  ZelStatus status = ReadFully(fd, image, sizeof image);
  if (status != kZelOk) return status;
  TvBusDecodeHeader(image, header);
  // 131072 bytes still pass, 131073 do not. The shutdown makes further traffic fail but leaves the
  // descriptor open for TvBusDisconnect to close.
  if (header->length > kTvBusMaxPayload) {
    // The peer's length cannot be trusted, and with it nothing after it on
    // the stream: refuse the message and end the connection's traffic.
    shutdown(fd, SHUT_RDWR);
    return errTvBusSocket;
  }
  // Set before the allocation: if that fails, the payload is still in the stream and the count
  // tells TvBusDiscardPayload how much to drop.
  connection->pending = header->length;
  if (header->length == 0) return kZelOk;
  void* bytes = CalloutAlloc(connection->callouts, header->length);
  if (!bytes) return errTvBusAllocFailed;
  status = ReadFully(fd, bytes, header->length);
  if (status != kZelOk) {
    CalloutFree(connection->callouts, bytes);
    return status;
  }
  connection->pending -= header->length;
  *payload = bytes;
  return kZelOk;
}

ZelStatus TvBusReceive(TvBusConnection* connection, const ZelTime* timeout, TvBusSession** session,
                       TvBusHeader* header, void** payload) {
  *session = nullptr;
  ZelStatus status = TvBusRawReceive(connection, timeout, header, payload);
  if (status != kZelOk) return status;
  // Both key words have to match. Sessions in a closed state are found as well, since
  // TvBusDispatch needs them to finish a close. No match is not an error: it may be a new client's
  // first message.
  for (TvBusSession* s = connection->sessions; s; s = s->next)
    if (s->key0 == header->key0 && s->key1 == header->key1) {
      *session = s;
      break;
    }
  return kZelOk;
}

ZelStatus TvBusDispatch(TvBusConnection* connection, TvBusSession* session, const TvBusHeader& header,
                        void* payload) {
  TvMarshalCallouts* callouts = connection->callouts;
  // The destructor frees the payload on every return path below, after the event function has
  // finished with it.
  struct FreeAtEnd {
    TvMarshalCallouts* callouts;
    void* payload;
    ~FreeAtEnd() { CalloutFree(callouts, payload); }
  } freeAtEnd{callouts, payload};

  // The kind of the special is not looked at: one that carries a session's key counts as a close,
  // so "no server" ends a client session the same way. Specials for unknown keys are dropped.
  if (header.protocolId == 0) {
    if (!session) return kZelOk;
    if (session->state == TvBusSession::kOpen) {
      // The state changes before the close function runs, so that function may call
      // TvBusCloseSession, which can free the record. The session is therefore not touched after
      // the call. Without such a call the record stays listed until someone closes it.
      session->state = TvBusSession::kClosedByPeer;
      if (session->closeFn) session->closeFn(session, session->userData);
    } else if (!session->client && session->state == TvBusSession::kClosedHere) {
      Unlink(session);
      DestroySession(session);
    }
    return kZelOk;
  }

  if (!session) {
    TvBusServerRegistration* r = connection->registrations;
    while (r && r->protocolId != header.protocolId) r = r->next;
    // A message for a protocol not served here is dropped and reported as success.
    if (!r) return kZelOk;
    const TvBusProtocol* protocol = LookupProtocol(callouts, r->protocolId);
    if (!protocol) return errTvBusBadState;
    auto* s = static_cast<TvBusSession*>(CalloutAlloc(callouts, sizeof(TvBusSession)));
    if (!s) return errTvBusAllocFailed;
    // Clearing the record makes the function pointers null, so those the accept function does not
    // fill are skipped later.
    memset(s, 0, sizeof *s);
    s->client = 0;
    s->connection = connection;
    s->key0 = header.key0;
    s->key1 = header.key1;
    s->protocolId = r->protocolId;
    s->checksum = r->checksum;
    s->state = TvBusSession::kOpen;
    s->protocol = protocol;
    s->currentState = 0;
    s->previousState = -1;
    // The session is not on the list yet, so a TvBusSend from inside the accept function gets
    // errTvBusSessionNotOpen. The result is ignored, and the message that caused the accept goes
    // on to delivery below.
    if (r->accept) r->accept(s, r->userData, &s->eventFn, &s->closeFn, &s->userData, &s->destroyFn);
    s->next = connection->sessions;
    connection->sessions = s;
    session = s;
  }
  // Messages that were under way when either side closed are dropped here without moving the
  // state.
  if (session->state != TvBusSession::kOpen) return kZelOk;

  int32_t before, after;
  uint32_t flags = 0;
  // The state moves before delivery, so the event function can send its reply from the new state.
  // An error it returns does not move the state back.
  ZelStatus status = TvBusCheckTransition(session, ReceiveDirection(session),
                                          TvBusPayloadTypeId(payload, header.length), &before,
                                          &after, &flags);
  if (status != kZelOk) return status;
  if (flags & kTvBusFlagNotDelivered) return kZelOk;
  // A session nobody gave an event function has no one to hear it.
  if (!session->eventFn) return kZelOk;
  // The event function may close and so free the session, which is why nothing below uses it.
  return session->eventFn(session, header.length, payload, session->userData);
}

ZelStatus TvBusProcessOneEvent(TvBusConnection* connection, const ZelTime* timeout) {
  TvBusSession* session = nullptr;
  TvBusHeader header;
  void* payload = nullptr;
  ZelStatus status = TvBusReceive(connection, timeout, &session, &header, &payload);
  if (status != kZelOk) return status;
  return TvBusDispatch(connection, session, header, payload);
}

// Works below the session level: it waits without a limit, looks up no session and moves no state.
// The keys and protocol id are filled in even when the checks after them fail.
ZelStatus TvBusRawReceiveAndUnmarshal(TvBusConnection* connection, uint32_t* key0, uint32_t* key1,
                                      uint32_t* protocolId, uint32_t* typeOrKind, void** message) {
  *message = nullptr;
  TvBusHeader header;
  void* payload = nullptr;
  ZelStatus status = TvBusRawReceive(connection, nullptr, &header, &payload);
  if (status != kZelOk) return status;
  *key0 = header.key0;
  *key1 = header.key1;
  *protocolId = header.protocolId;
  if (header.protocolId == 0) {
    // The length test also protects the read of the kind below, as an empty message has a null
    // payload.
    if (header.length != kTvBusSpecialSize) {
      CalloutFree(connection->callouts, payload);
      return errTvBusPayloadOverrun;
    }
    // The payload already is the 32-byte copy from the callouts.
    *typeOrKind = EvtGetWireWord(static_cast<const uint8_t*>(payload), 0);
    *message = payload;
    return kZelOk;
  }
  *typeOrKind = TvBusPayloadTypeId(payload, header.length);
  status = TvUnmarshal(connection->callouts, payload, header.length, message);
  // The marshalled bytes are freed whether or not unmarshalling worked. In the special case above
  // the payload itself is handed over, and the caller frees it.
  CalloutFree(connection->callouts, payload);
  return status;
}

// --- Accessors ---

TvBusConnection* TvBusSessionGetConnection(TvBusSession* session) { return session->connection; }
// This is the life of the session, 1 to 3 as in the record's enum. TvBusSessionGetCurrentState
// below answers the index into the protocol's vState instead.
int32_t TvBusSessionGetState(TvBusSession* session) { return session->state; }
int32_t TvBusSessionGetCurrentState(TvBusSession* session) { return session->currentState; }
int32_t TvBusSessionGetPreviousState(TvBusSession* session) { return session->previousState; }
uint32_t TvBusConnectionGetId(TvBusConnection* connection) { return connection->connectionId; }
TvMarshalCallouts* TvBusConnectionGetCallouts(TvBusConnection* connection) {
  return connection->callouts;
}
// Memory from here has to go back through the same callouts, as TvBusFree does on this connection.
void* TvBusAlloc(TvBusConnection* connection, uint32_t size) {
  return CalloutAlloc(connection->callouts, size);
}
void TvBusFree(TvBusConnection* connection, void* memory) {
  CalloutFree(connection->callouts, memory);
}

// Lets a connection go on after TvBusRawReceive could not allocate a payload. If the allocation
// fails here too, the count is unchanged and the call can be repeated.
ZelStatus TvBusDiscardPayload(TvBusConnection* connection) {
  if (connection->pending == 0) return kZelOk;
  void* bytes = CalloutAlloc(connection->callouts, connection->pending);
  if (!bytes) return errTvBusAllocFailed;
  ZelStatus status = ReadFully(connection->fd, bytes, connection->pending);
  if (status == kZelOk) connection->pending = 0;
  CalloutFree(connection->callouts, bytes);
  return status;
}
