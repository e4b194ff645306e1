/*
 * Keeps an action's attributes and state and reports them through a client. Setting or clearing an
 * attribute just marks its slot as changed; SendField later turns the mark into a message and
 * removes it, while SetState sends at once. The messages carry the client and action ids stored in
 * the action, so these must be assigned before anything is sent. The name travels as two
 * attributes of eight bytes each.
 */
#include "events/mcpaction.h"

#include <cstring>

#include "events/mcpclient.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

namespace {

// Bytes `first`..`first` + 7 of the name as a 64-bit value whose 32-bit
// halves each hold their first byte lowest: bytes 0-3 the low half.
uint64_t NameHalf(const uint8_t* bytes) {
  uint64_t v = 0;
  // Runs from the last byte down, so byte 0 ends up lowest: "ab" followed by zeros gives 0x6261.
  for (int32_t i = 7; i >= 0; i--) v = (v << 8) | bytes[i];
  return v;
}

// The inverse of NameHalf. It writes exactly eight characters and no terminator.
void UnpackNameHalf(uint64_t v, char* out) {
  for (int32_t i = 0; i < 8; i++) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

ref<ZelLogger> McpMakeLogger(ZelMempool* pool, int32_t level, const char* name) {
  ref<ZelLogger> logger = new (pool) ZelLogger;
  logger->nLogIdM = 0;
  logger->nDefaultLevelM = level;
  logger->pNameM = new (pool) ZelString(name);
  return logger;
}

McpAction::McpAction(uint8_t clientId, const char* name)
    : ZelCore(kOwnerMcp),
      nLastReportM(ZelReadTimeBase()),
      bPendingTriggerM(0),
      bPendingPauseM(0),
      nCountdownM(0),
      nActionIdM(0),
      nClientIdM(clientId),
      bDeletedM(0),
      nStateM(kMcpDisconnected) {
  memset(aAttributesM, 0, sizeof aAttributesM);
  pLoggerM = McpMakeLogger(Pool(), prinotice, "MCPaction");
  if (name) {
    uint8_t bytes[kMcpActionNameBytes] = {};
    // Stops at the terminator or after 16 bytes, so a longer name is cut.
    for (int32_t i = 0; i < kMcpActionNameBytes && name[i]; i++) bytes[i] = static_cast<uint8_t>(name[i]);
    SetAttribute64(kMcpAttrName0, NameHalf(bytes));
    // Set even when a short name leaves this half zero, because NameText wants both halves set.
    SetAttribute64(kMcpAttrName1, NameHalf(bytes + 8));
  }
}

McpAction::~McpAction() { pLoggerM = nullptr; }

// The defaults accept the request and do nothing; a subclass overrides those it acts on.
int32_t McpAction::Trigger(McpClient*, int32_t) { return CONSUMED; }
int32_t McpAction::Pause(McpClient*, int32_t) { return CONSUMED; }
int32_t McpAction::Unpause(McpClient*, int32_t) { return CONSUMED; }
void McpAction::UnregisterComplete(McpClient*) {}
void McpAction::RegisterComplete(McpClient*) {}

void McpAction::SetAttribute(int32_t index, uint32_t low, uint32_t high) {
  if (!ValidIndex(index)) return;
  Attribute& a = Attr(index);
  a.value = (static_cast<uint64_t>(high) << 32) | low;
  a.set = 1;
  // Marked even when the value is the same as before, so the next SendField sends it again.
  a.changed = 1;
}

void McpAction::ClearAttribute(int32_t index) {
  if (!ValidIndex(index)) return;
  Attribute& a = Attr(index);
  a.value = 0;
  a.set = 0;
  a.changed = 1;
}

void McpAction::SendField(McpClient* client, int32_t index) {
  if (!ValidIndex(index)) return;
  Attribute& a = Attr(index);
  if (!a.changed) return;
  if (a.set)
    client->SendMcp(McpMessage::SetField(nClientIdM, nActionIdM, index, a.value));
  else
    client->SendMcp(McpMessage::UnsetField(nClientIdM, nActionIdM, index));
  // A second SendField without a new change sends nothing.
  a.changed = 0;
}

void McpAction::SendAllFields(McpClient* client) {
  // An action whose id has left the client's table, as after its unregistration completes, reports
  // nothing but this log line.
  if (client->FindAction(nActionIdM) == nullptr) {
    char name[kMcpActionNameBytes + 1];
    NameText(name);
    pLoggerM->LogAtDefault("%s not (or no longer) registered for action %d with client %d", name,
                           nActionIdM, nClientIdM);
    return;
  }
  for (int32_t i = kMcpAttrFirst; i <= kMcpAttrLast; i++) SendField(client, i);
}

void McpAction::SetState(McpClient* client, int32_t state) {
  // The disconnected state is never announced; the client writes it straight into nStateM when an
  // unregistration completes.
  if (state == kMcpDisconnected) return;
  nStateM = state;
  client->SendMcp(McpMessage::SetState(nClientIdM, nActionIdM, state));
}

void McpAction::NameText(char* out) const {
  if (!Attr(kMcpAttrName0).set || !Attr(kMcpAttrName1).set) {
    strcpy(out, "NameNotSet");
    return;
  }
  UnpackNameHalf(Attr(kMcpAttrName0).value, out);
  UnpackNameHalf(Attr(kMcpAttrName1).value, out + 8);
  // A name of 16 characters fills both halves and brings no terminator of its own.
  out[kMcpActionNameBytes] = 0;
}
