#pragma once
// The service bus transport: plain records and functions under the bus
// classes. One connection of transport type 3 to the switcher per
// TvBusConnect, the server registrations and sessions on it, the 20-byte
// message header and the 32-byte specials. Everything runs in the calling
// thread and takes no lock: one thread at a time uses a connection.
//
// Every failure is a status code (below); nothing is logged here.
#include <cstddef>
#include <cstdint>

#include "events/evtwire.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

struct TvMarshalCallouts;  // events/tvmarshal.h
struct TvBusConnection;
struct TvBusSession;
struct TvBusServerRegistration;
struct TvBusProtocol;  // events/tvidl.h: the protocol record the lookup answers

// --- Status codes ---
inline constexpr ZelStatus errTvBusAllocFailed = 0x180001;     // the callouts' alloc gave nothing
inline constexpr ZelStatus errTvBusSessionNotOpen = 0x18000B;  // not on its list, or not in state 1
inline constexpr ZelStatus errTvBusTimeout = 0x18000C;         // nothing within the time-out / wait failed
inline constexpr ZelStatus errTvBusBadState = 0x18000D;        // not a protocol, or not allowed now
// errEvtNoSwitcher (0x190001, evtwire.h): no switcher to connect to.
inline constexpr ZelStatus errTvBusSocket = 0x190002;          // send or receive failed or was short
inline constexpr ZelStatus errTvBusPayloadPending = 0x190003;  // header read with payload unread
inline constexpr ZelStatus errTvBusPayloadOverrun = 0x190004;  // more payload asked than held

// --- Wire format ---
inline constexpr size_t kTvBusHeaderSize = 20;
inline constexpr size_t kTvBusSpecialSize = 32;
// Direction flag in key word 1: set on the accepted (server) end.
inline constexpr uint32_t kTvBusServerEndBit = 0x80000000u;
// A payload length from a peer above this refuses the message and ends the
// connection, before anything is allocated for it.
inline constexpr uint32_t kTvBusMaxPayload = 128 * 1024;
// The stream header's magic (events/tvmarshal.h marshals it).
inline constexpr uint32_t kTvBusStreamMagic = 0x12340002;
// Definition kinds the callouts' lookup answers.
inline constexpr uint32_t kTvBusKindStruct = 0x10002;
inline constexpr uint32_t kTvBusKindEnum = 0x10004;
inline constexpr uint32_t kTvBusKindProtocol = 0x10009;
// Transition directions and flags.
inline constexpr uint32_t kTvBusDirSend = 1;     // server to client
inline constexpr uint32_t kTvBusDirReceive = 2;  // client to server
inline constexpr uint32_t kTvBusFlagNotDelivered = 1;

// Kinds of TvBusSpecial (word 0).
enum TvBusSpecialKind : uint32_t {
  TVBUS_SPECIAL_CLOSE = 1,          // close of a session, either direction
  TVBUS_SPECIAL_REGISTER = 2,       // protocol id, checksum: served here
  TVBUS_SPECIAL_NO_SERVER = 3,      // protocol id: switcher to a client, like a close
  TVBUS_SPECIAL_UNREGISTER = 4,     // protocol id: no longer served here
  TVBUS_SPECIAL_ACKNOWLEDGE_STARTUP = 5,
};

// The header in memory; the wire image is big-endian words and bytes.
struct TvBusHeader {
  uint32_t key0 = 0;
  uint32_t key1 = 0;
  uint32_t protocolId = 0;  // 0: a special message
  uint32_t length = 0;      // payload bytes
  uint8_t stateBefore = 0;
  uint8_t stateAfter = 0;
  uint8_t flags = 0;
};
void TvBusEncodeHeader(const TvBusHeader& header, uint8_t out[kTvBusHeaderSize]);
// Takes the fields as they are; byte 19 is not looked at.
void TvBusDecodeHeader(const uint8_t in[kTvBusHeaderSize], TvBusHeader* out);
// Word 0 the kind, then up to two arguments, the rest 0.
void TvBusEncodeSpecial(uint32_t kind, uint32_t arg1, uint32_t arg2, uint8_t out[kTvBusSpecialSize]);
// The stream's type id: 0 when shorter than 12 bytes or without the magic.
uint32_t TvBusPayloadTypeId(const void* payload, uint32_t length);

// --- Functions the records carry ---
// (session, payload length, payload, user data). The payload is freed after
// the call: copy or unmarshal what is kept.
using TvBusEventFn = ZelStatus (*)(TvBusSession* session, uint32_t length, void* payload,
                                   void* userData);
using TvBusCloseFn = void (*)(TvBusSession* session, void* userData);
using TvBusDestroyFn = void (*)(void* userData, TvBusSession* session);
// Fills the new accepted session's functions and user data; the result is ignored.
using TvBusAcceptFn = ZelStatus (*)(TvBusSession* session, void* registrationUserData,
                                    TvBusEventFn* eventFn, TvBusCloseFn* closeFn,
                                    void** userData, TvBusDestroyFn* destroyFn);
using TvBusReleaseFn = void (*)(void* userData);

// --- Records (fields in order) ---
struct TvBusConnection {
  TvMarshalCallouts* callouts;
  int32_t fd;
  uint32_t connectionId;  // word 0 of TvEventHandshake2
  uint32_t pending;       // payload bytes of the current message not yet read
  int32_t pid;
  TvBusServerRegistration* registrations;
  TvBusSession* sessions;
  uint32_t nextSessionNumber;
};

struct TvBusServerRegistration {
  TvBusServerRegistration* next;
  TvBusConnection* connection;
  uint32_t protocolId;
  uint32_t checksum;
  TvBusAcceptFn accept;
  void* userData;
  TvBusReleaseFn release;  // may be null
};

struct TvBusSession {
  enum : int32_t { kOpen = 1, kClosedByPeer = 2, kClosedHere = 3 };
  TvBusSession* next;
  int32_t client;  // 1 opened here, 0 accepted from a peer
  TvBusConnection* connection;
  uint32_t key0;   // connection id of the client end
  uint32_t key1;   // session number; bit 31 set on the accepted end
  uint32_t protocolId;
  uint32_t checksum;
  TvBusEventFn eventFn;
  TvBusCloseFn closeFn;      // may be null
  void* userData;
  TvBusDestroyFn destroyFn;  // may be null
  int32_t state;
  const TvBusProtocol* protocol;
  int32_t currentState;   // 0 at creation
  int32_t previousState;  // -1 at creation
};

// --- Connection ---
// "TVBUS_SERVER" (a dotted IPv4 address, port 53162) when set, else the
// local switcher's socket under "TMP_DIR"; handshake of transport 3 with the
// key of "KELU_KEY".
ZelStatus TvBusConnect(TvMarshalCallouts* callouts, TvBusConnection** out);
// Destroys the registrations (sending nothing), closes, frees. The caller
// closes the sessions first.
void TvBusDisconnect(TvBusConnection* connection);
int32_t TvBusGetFd(TvBusConnection* connection);
// Special kind 5; the write's status.
ZelStatus TvBusAcknowledgeStartup(TvBusConnection* connection);

// --- Servers ---
// 0x18000D when the protocol id is not a protocol; else registers (kept
// also when the announcement fails) and answers the announcement's status.
ZelStatus TvBusRegisterServer(TvBusConnection* connection, uint32_t protocolId, uint32_t checksum,
                              TvBusAcceptFn accept, void* userData, TvBusReleaseFn release);
// Removes the first registration of the id (if any) and sends kind 4 anyway.
ZelStatus TvBusUnregisterServer(TvBusConnection* connection, uint32_t protocolId);

// --- Sessions ---
// A client session in state 1; nothing is sent until the first message.
ZelStatus TvBusOpenSession(TvBusConnection* connection, uint32_t protocolId, uint32_t checksum,
                           TvBusEventFn eventFn, TvBusCloseFn closeFn, void* userData,
                           TvBusDestroyFn destroyFn, TvBusSession** out);
int32_t TvBusSessionIsOpen(TvBusSession* session);
// An already marshalled structure (with its stream header). The state
// advances only when the message went out. A payload above kTvBusMaxPayload
// is not sent (0x190002): the switcher would end the connection for it.
ZelStatus TvBusSend(TvBusSession* session, uint32_t length, const void* payload);
// Checks, marshals with the connection's callouts, sends, frees.
ZelStatus TvBusSendMessage(TvBusSession* session, uint32_t typeId, const void* structure);
// See the states: client sessions are destroyed at once; an accepted open
// one waits for the client's own close.
void TvBusCloseSession(TvBusSession* session);

// --- Receiving ---
// TvBusReceive then TvBusDispatch.
ZelStatus TvBusProcessOneEvent(TvBusConnection* connection, const ZelTime* timeout);
ZelStatus TvBusReceive(TvBusConnection* connection, const ZelTime* timeout, TvBusSession** session,
                       TvBusHeader* header, void** payload);
// One message; the payload comes from the callouts (null for length 0).
// A length above kTvBusMaxPayload is refused with 0x190002 before anything
// is allocated: the stream can no longer be trusted.
ZelStatus TvBusRawReceive(TvBusConnection* connection, const ZelTime* timeout, TvBusHeader* header,
                          void** payload);
// Always frees the payload.
ZelStatus TvBusDispatch(TvBusConnection* connection, TvBusSession* session, const TvBusHeader& header,
                        void* payload);
// One message, unmarshalled (protocol message: *typeOrKind the type id) or a
// copy of the 32-byte special (*typeOrKind its kind); *message from the
// callouts. A special of another length is 0x190004.
ZelStatus TvBusRawReceiveAndUnmarshal(TvBusConnection* connection, uint32_t* key0, uint32_t* key1,
                                      uint32_t* protocolId, uint32_t* typeOrKind, void** message);

// --- Accessors ---
TvBusConnection* TvBusSessionGetConnection(TvBusSession* session);
int32_t TvBusSessionGetState(TvBusSession* session);
int32_t TvBusSessionGetCurrentState(TvBusSession* session);
int32_t TvBusSessionGetPreviousState(TvBusSession* session);
uint32_t TvBusConnectionGetId(TvBusConnection* connection);
TvMarshalCallouts* TvBusConnectionGetCallouts(TvBusConnection* connection);
void* TvBusAlloc(TvBusConnection* connection, uint32_t size);
void TvBusFree(TvBusConnection* connection, void* memory);
// Reads and drops the rest of the current message's payload.
ZelStatus TvBusDiscardPayload(TvBusConnection* connection);

// The state check of sending and receipt: the first transition of the
// current state with this direction and message type. 0x18000D changes
// nothing; on success the indexes move and before, after and flags are given.
ZelStatus TvBusCheckTransition(TvBusSession* session, uint32_t direction, uint32_t typeId,
                               int32_t* before, int32_t* after, uint32_t* flags);
