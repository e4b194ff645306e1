#pragma once
// One piece of a daemon's background work as the master control protocol
// sees it. The same class serves the client (the daemon's own actions,
// subclassed) and the server (its copy of every action's attributes, state,
// pending trigger and pause and countdown).
#include <cstdint>

#include "events/evtevent.h"
#include "events/mcpmessage.h"
#include "runtime/zelcore.h"
#include "runtime/zellogger.h"

class McpClient;

class McpAction : public ZelCore {
 public:
  struct Attribute {
    uint64_t value;
    int32_t set;
    int32_t changed;
  };

  // Attributes 11 and 12 take the first 16 bytes of the name (zeros after
  // its end); a null name leaves them unset, as the server's records start.
  // REQUIRES: made with operator new (size, pool).
  McpAction(uint8_t clientId, const char* name);
  ~McpAction() override;

  // Slot 2 to 6. `inDeliveringThread` is 1 from the client's Classify (the
  // switcher listener), 0 from Handle in the client's own thread. A Trigger
  // that wants to run in the client's thread answers QEVENT when called
  // with 1.
  virtual int32_t Trigger(McpClient* client, int32_t inDeliveringThread);
  virtual int32_t Pause(McpClient* client, int32_t inDeliveringThread);
  virtual int32_t Unpause(McpClient* client, int32_t inDeliveringThread);
  virtual void UnregisterComplete(McpClient* client);
  virtual void RegisterComplete(McpClient* client);

  // Stores the value, set and changed; nothing is sent.
  void SetAttribute(int32_t index, uint32_t low, uint32_t high);
  void SetAttribute64(int32_t index, uint64_t value) {
    SetAttribute(index, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32));
  }
  // Value 0, not set, changed (the next SendField sends MCP_UNSET_FIELD).
  void ClearAttribute(int32_t index);
  // Only a changed slot is sent (MCP_SET_FIELD or MCP_UNSET_FIELD).
  void SendField(McpClient* client, int32_t index);
  // SendField 1 to 16 when the client's table holds this action's id.
  void SendAllFields(McpClient* client);
  // State 0 does nothing; otherwise stored and MCP_SET_STATE sent.
  void SetState(McpClient* client, int32_t state);

  // The slot of index 1 to 16. REQUIRES: a valid index.
  Attribute& Attr(int32_t index) { return aAttributesM[index - 1]; }
  const Attribute& Attr(int32_t index) const { return aAttributesM[index - 1]; }
  static int32_t ValidIndex(int32_t index) { return index >= kMcpAttrFirst && index <= kMcpAttrLast; }
  // The attribute's low word, for policy, period and hits.
  int32_t Low(int32_t index) const { return static_cast<int32_t>(Attr(index).value); }
  // The 16 name bytes of attributes 11 and 12 when both are set, else
  // "NameNotSet"; out holds at least 17 bytes.
  void NameText(char* out) const;

  uint8_t ActionId() const { return nActionIdM; }
  uint8_t ClientId() const { return nClientIdM; }
  int32_t State() const { return nStateM; }

  // Fields in order.
  uint64_t nLastReportM;  // time-base stamp
  int32_t bPendingTriggerM;
  int32_t bPendingPauseM;
  int32_t nCountdownM;
  uint8_t nActionIdM;
  uint8_t nClientIdM;
  int32_t bDeletedM;
  Attribute aAttributesM[kMcpAttrLast];
  int32_t nStateM;
  ref<ZelLogger> pLoggerM;
};

// Id allocation for action ids in a client and client ids in the server:
// ids 1 to 255 from *next on, skipping those `taken`; 0 when all are taken,
// else the id, with *next moved past it (1 after 255).
template <class Taken>
uint8_t McpAllocateId(uint8_t* next, Taken taken) {
  uint8_t start = *next ? *next : 1;
  uint8_t candidate = start;
  while (taken(candidate)) {
    candidate = candidate == 255 ? 1 : static_cast<uint8_t>(candidate + 1);
    if (candidate == start) return 0;
  }
  *next = candidate == 255 ? 1 : static_cast<uint8_t>(candidate + 1);
  return candidate;
}

// A logger of log id 0 in the pool.
ref<ZelLogger> McpMakeLogger(ZelMempool* pool, int32_t level, const char* name);
