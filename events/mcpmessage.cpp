/*
 * Builds and reads master control messages as bytes and words of one 32-byte event. Make writes
 * the type, the sub-code and the two ids; the other builders start from it and add word 2, words 3
 * and 4, or a name. Name reads back what PutName wrote.
 */
#include "events/mcpmessage.h"

#include <cstring>

namespace {

// Indexed by McpState, so the order must follow its values 0 to 4.
const char* const kStateNames[] = {"Disconnected", "Disabled", "Enabled", "Running", "Paused"};

// Writes the name and its zero from byte `offset`, cut to the 22 characters
// whose zero still stands within the bytes a mailbox keeps after byte 5.
void PutName(McpMessage* m, int32_t offset, const char* name) {
  int32_t room = kMcpMaxClientName;
  int32_t i = 0;
  for (; name && name[i] && i < room; i++) m->aBytesM[offset + i] = static_cast<uint8_t>(name[i]);
  // From byte 5, 22 characters fill bytes 5 to 26 and this zero takes byte 27, the last one kept.
  m->aBytesM[offset + i] = 0;
}

}  // namespace

const char* McpStateName(int32_t state) {
  return state >= 0 && state <= kMcpPaused ? kStateNames[state] : "Unknown";
}

const char* McpPolicyName(int32_t policy) {
  switch (policy) {
    case kMcpSerialized: return "Serialized";
    case kMcpPreemptive: return "Preemptive";
    case kMcpCountdown: return "Countdown";
    case kMcpRepeatcount: return "Repeatcount";
    default: return "unknown";
  }
}

McpMessage McpMessage::Make(uint16_t subcode, uint8_t clientId, uint8_t actionId) {
  McpMessage m;
  // The type is the low half of word 0: MCP_TRIGGER (11) gives 0x000B002A.
  m.SetWord(0, static_cast<uint32_t>(subcode) << 16 | kMcpEventType);
  m.aBytesM[4] = clientId;
  m.aBytesM[5] = actionId;
  return m;
}

McpMessage McpMessage::RegisterClient(const char* name) {
  McpMessage m = Make(MCP_REGISTER_CLIENT, 0, 0);
  PutName(&m, 4, name);
  return m;
}

McpMessage McpMessage::ClientRegistered(uint8_t clientId, const char* name) {
  McpMessage m = Make(MCP_CLIENT_REGISTERED, clientId, 0);
  // The name overlays the action id, so ActionId() means nothing in this message.
  PutName(&m, 5, name);
  return m;
}

McpMessage McpMessage::SetField(uint8_t clientId, uint8_t actionId, int32_t index, uint64_t value) {
  McpMessage m = Make(MCP_SET_FIELD, clientId, actionId);
  m.SetWord(2, static_cast<uint32_t>(index));
  m.SetWord(3, static_cast<uint32_t>(value >> 32));
  m.SetWord(4, static_cast<uint32_t>(value));
  return m;
}

McpMessage McpMessage::UnsetField(uint8_t clientId, uint8_t actionId, int32_t index) {
  McpMessage m = Make(MCP_UNSET_FIELD, clientId, actionId);
  m.SetWord(2, static_cast<uint32_t>(index));
  return m;
}

McpMessage McpMessage::SetState(uint8_t clientId, uint8_t actionId, int32_t state) {
  McpMessage m = Make(MCP_SET_STATE, clientId, actionId);
  m.SetWord(2, static_cast<uint32_t>(state));
  return m;
}

void McpMessage::Name(int32_t offset, char* out, int32_t size) const {
  int32_t i = 0;
  // The bound is tested before the byte is read. `size` must be at least 1, since the zero is
  // written in every case.
  for (; offset + i < kMailboxBytes && i < size - 1 && aBytesM[offset + i]; i++)
    out[i] = static_cast<char>(aBytesM[offset + i]);
  out[i] = 0;
}
