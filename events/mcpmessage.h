#pragma once
// The master control protocol: events of type 42 whose sub-code names the
// message. Fields by byte offset in the 32-byte big-endian image: byte 4
// client id, byte 5 action id, word 2 field index or state, words 3 and 4 a
// 64-bit value (word 3 the high half). A client's name is a NUL-terminated
// text from byte 4 (registration) or byte 5 (its confirmation). Unused bytes
// are 0.
#include <cstdint>

#include "events/evtevent.h"

constexpr uint16_t kMcpEventType = EVT_MCP;

enum McpSubcode : uint16_t {
  MCP_DUMP = 1,
  MCP_REGISTER_CLIENT = 2,
  MCP_CLIENT_REGISTERED = 3,
  MCP_DELETE_CLIENT = 4,
  MCP_REGISTER_ACTION = 5,
  MCP_ACTION_REGISTERED = 6,
  MCP_UNREGISTER_ACTION = 7,
  MCP_SET_FIELD = 8,
  MCP_UNSET_FIELD = 10,
  MCP_TRIGGER = 11,
  MCP_PAUSE = 14,
  MCP_UNPAUSE = 15,
  MCP_UNREGISTER_COMPLETE = 18,
  MCP_SET_STATE = 19,
  kMcpLastSubcode = 19,
};

// Action states (word 2 of MCP_SET_STATE).
enum McpState : int32_t {
  kMcpDisconnected = 0,
  kMcpDisabled = 1,
  kMcpEnabled = 2,
  kMcpRunning = 3,
  kMcpPaused = 4,
};

// Policies (attribute 9, low word).
enum McpPolicy : int32_t {
  kMcpSerialized = 2,
  kMcpPreemptive = 3,
  kMcpCountdown = 4,
  kMcpRepeatcount = 5,
};

// Attribute indexes of MCP_SET_FIELD.
enum McpAttribute : int32_t {
  kMcpAttrFirst = 1,
  kMcpAttrPolicy = 9,
  kMcpAttrPeriod = 10,
  kMcpAttrName0 = 11,
  kMcpAttrName1 = 12,
  kMcpAttrHits = 13,
  kMcpAttrTotalTime = 14,
  kMcpAttrMinTime = 15,
  kMcpAttrMaxTime = 16,
  kMcpAttrLast = 16,
};

// A client's name with its zero must end within byte 27 of the confirmation,
// since a mailbox keeps only words 0 to 6.
constexpr int32_t kMcpMaxClientName = 22;
// An action's name: attributes 11 and 12 hold its 16 bytes.
constexpr int32_t kMcpActionNameBytes = 16;

const char* McpStateName(int32_t state);    // "Unknown" past the table
const char* McpPolicyName(int32_t policy);  // "unknown" past the table

// One message: an event of type 42 read and built through its fields.
struct McpMessage : EvtEvent {
  // Only words 0 to 6 survive a mailbox.
  static constexpr int32_t kMailboxBytes = 4 * EvtEvent::kMessageWords;

  McpMessage() {}
  explicit McpMessage(const EvtEvent& event) : EvtEvent(event) {}
  // A message of the sub-code with the two ids, everything else 0.
  static McpMessage Make(uint16_t subcode, uint8_t clientId, uint8_t actionId);
  // MCP_REGISTER_CLIENT: the name and its zero from byte 4, cut to 22 chars.
  static McpMessage RegisterClient(const char* name);
  // MCP_CLIENT_REGISTERED: the id in byte 4, the name from byte 5.
  static McpMessage ClientRegistered(uint8_t clientId, const char* name);
  static McpMessage SetField(uint8_t clientId, uint8_t actionId, int32_t index, uint64_t value);
  static McpMessage UnsetField(uint8_t clientId, uint8_t actionId, int32_t index);
  static McpMessage SetState(uint8_t clientId, uint8_t actionId, int32_t state);

  uint8_t ClientId() const { return aBytesM[4]; }
  uint8_t ActionId() const { return aBytesM[5]; }
  // Word 2 as a signed field index or state.
  int32_t Index() const { return static_cast<int32_t>(Word(2)); }
  uint64_t Value() const { return (static_cast<uint64_t>(Word(3)) << 32) | Word(4); }

  // Copies the name text that starts at byte `offset` into out (which holds
  // `size` bytes, zero included). The text ends at its zero or before byte
  // 28, whichever comes first, so a name without zero is never read past
  // what a mailbox keeps; a longer text is cut to size - 1.
  void Name(int32_t offset, char* out, int32_t size) const;
};
static_assert(sizeof(McpMessage) == 32, "master control message size");
