#pragma once
// What travels on a connection to the event switcher: the 52-byte
// INITIAL_HANDSHAKE, the bus client's TvEventHandshake2 reply, bare 32-byte
// event records and the control events of type 19 (EVT_SWITCHER). Every
// word is a 32-bit big-endian field; images are built field by field.
#include <cstddef>
#include <cstdint>

#include "runtime/zelbyteorder.h"
#include "runtime/zelstatus.h"

// No switcher to connect to, or the connection to it failed.
inline constexpr ZelStatus errEvtNoSwitcher = 0x190001;

// Name of the switcher's server socket: "S_EventSwitcherSocket<pgid>" in the
// temporary directory (runtime/zelserversocket.h finds it).
inline constexpr const char kEvtSwitcherSocketName[] = "EventSwitcherSocket";
// TCP port of the bus listener when the switcher runs with "tcp_tvbus".
inline constexpr int32_t kEvtSwitcherTcpPort = 53162;

// Also the protocol version: the switcher refuses any other value.
inline constexpr uint32_t kEvtHandshakeMagic = 0x12340001;
inline constexpr size_t kEvtHandshakeSize = 52;
inline constexpr size_t kEvtKeySize = 16;
// Length of "KELU_KEY" that is decoded into the key; any other leaves it 0.
inline constexpr size_t kEvtKeyTextLength = 2 * kEvtKeySize;
inline constexpr size_t kEvtHandshake2Size = 32;
// An event record on the wire: exactly the 32 bytes of an EvtEvent.
inline constexpr size_t kEvtWireEventSize = 32;

// Byte offsets of the handshake's fields (28 to 51 are zero).
inline constexpr size_t kEvtHandshakeMagicOffset = 0;
inline constexpr size_t kEvtHandshakeKeyOffset = 4;
inline constexpr size_t kEvtHandshakeTransportOffset = 20;
inline constexpr size_t kEvtHandshakeGroupOffset = 24;

// Transport types (word at offset 20 of the handshake).
enum EvtTransportType : uint32_t {
  EVT_TRANSPORT_EVENT = 1,      // event client: 32-byte records both ways
  EVT_TRANSPORT_BUS = 3,        // bus client: TvEventHandshake2, then bus messages
  EVT_TRANSPORT_LAUNCH = 100,   // launch the services; the switcher drops the connection
  EVT_TRANSPORT_TERMINATE = 101,  // the switcher is asked to terminate
};

// Event type of the switcher's control events (EVT_SWITCHER of the pipes).
inline constexpr uint32_t kEvtSwitcherEventType = 19;

// Sub-codes of type 19 (bits 16-31 of word 0).
enum EvtSwitcherCode : uint32_t {
  CLIENT_FINISHED = 2,   // word 1: thread-group id
  UNLISTEN = 5,          // logged and echoed back
  CLIENT_DIE = 7,        // switcher to every event client when it terminates
  MFS_ACTIVE = 8,        // word 1: thread-group id; word 2: pid of the sender
  ON_EVENT = 9,          // word 1: thread-group id; word 3: event type
  OFF_EVENT = 10,        // word 1: thread-group id; word 3: event type
  ALL_EVENT = 11,        // word 1: thread-group id
  UNALL_EVENT = 12,      // word 1: thread-group id
  CLIENT_STARTUP = 18,   // word 1: number of start-up messages in all
  PING = 19,             // echoed back to the sender
};

// Word indexes of the control events' arguments.
inline constexpr int kEvtControlGroupWord = 1;
inline constexpr int kEvtControlCountWord = 1;
inline constexpr int kEvtControlPidWord = 2;
inline constexpr int kEvtControlTypeWord = 3;

// Big-endian word access in a byte image.
inline uint32_t EvtGetWireWord(const uint8_t* image, size_t offset) { return ZelGetBe32(image + offset); }
inline void EvtPutWireWord(uint8_t* image, size_t offset, uint32_t value) { ZelPutBe32(image + offset, value); }

// Word 0 of a control event, and its parts.
constexpr uint32_t EvtControlWord0(uint32_t subCode) {
  return (subCode << 16) | kEvtSwitcherEventType;
}
constexpr uint32_t EvtEventTypeOf(uint32_t word0) { return word0 & 0xFFFF; }
constexpr uint32_t EvtSubCodeOf(uint32_t word0) { return word0 >> 16; }

// The handshake in memory.
struct EvtHandshake {
  uint32_t magic = kEvtHandshakeMagic;
  uint8_t key[kEvtKeySize] = {};
  uint32_t transport = EVT_TRANSPORT_EVENT;
  uint32_t groupId = 0;  // 0 when not given
};

// The 52-byte image: magic, key, transport, group id, 24 zero bytes.
void EvtEncodeHandshake(const EvtHandshake& handshake, uint8_t out[kEvtHandshakeSize]);
// Takes the fields as they are; the caller checks the magic (a wrong one
// ends only that connection). Bytes 28 to 51 are not looked at.
void EvtDecodeHandshake(const uint8_t in[kEvtHandshakeSize], EvtHandshake* out);

// The key from "KELU_KEY" text: exactly 32 characters give 16 bytes, pairs
// high digit first, v(c) = c - 87 for 'a'..'f' and c - 48 for anything else,
// each byte (16 v1 + v2) mod 256. So upper-case letters do not decode as hex.
// Null or any other length gives the zero key.
void EvtDecodeKey(const char* text, uint8_t key[kEvtKeySize]);
// The key as 32 lower-case hexadecimal digits and a NUL (what the launcher
// exports in "KELU_KEY").
void EvtEncodeKeyText(const uint8_t key[kEvtKeySize], char out[kEvtKeyTextLength + 1]);

// TvEventHandshake2: word 0 the connection id (1 to 65535), words 1-7 zero.
void EvtEncodeHandshake2(uint32_t connectionId, uint8_t out[kEvtHandshake2Size]);
uint32_t EvtDecodeHandshake2(const uint8_t in[kEvtHandshake2Size]);

// A 32-byte control event image: word 0 (subCode << 16) | 19, the given
// words 1 to 3, the rest zero.
void EvtEncodeControl(uint32_t subCode, uint32_t word1, uint32_t word2, uint32_t word3,
                      uint8_t out[kEvtWireEventSize]);

// "CLIENT_FINISHED", "ON_EVENT", ... for the sub-codes above; null otherwise.
const char* EvtSwitcherCodeName(uint32_t subCode);
