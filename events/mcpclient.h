#pragma once
// A daemon's part in master control: a pipe element that registers with the
// master control process and holds the daemon's actions. Every program
// subscribed to type 42 sees every master control message, so the client
// filters by its id or name.
#include <cstdint>

#include "events/evtpipe.h"
#include "events/mcpaction.h"
#include "events/mcpmessage.h"
#include "runtime/hash.h"
#include "runtime/zellogger.h"

// The base of client and server; adds nothing to the element.
class Mcp : public EvtPipeElem {
 public:
  Mcp(EvtPipeControl* control, const char* name) : EvtPipeElem(control, name) {}
};

using McpActionTable = ZelHashIntToCore<McpAction>;

class McpClient : public Mcp {
 public:
  // A name longer than 22 characters is cut: the confirmation could not
  // carry more. REQUIRES: made with operator new (size, pool).
  McpClient(EvtPipeControl* control, const char* name);
  // Empties the action table, releases the logger.
  ~McpClient() override;

  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;
  // Slot 11: called once the client is registered; daemons register their
  // actions here.
  virtual void Start(uint8_t clientId);
  // Slot 12: not called.
  virtual void Hook();

  // Edges master <-> client both ways, both subscribed to 42.
  void Connect();
  // Names the element "0x%#x" of its address when it has no name, then
  // sends MCP_REGISTER_CLIENT.
  void SendRegisterClient();
  // A registration sent before the master control process subscribed is
  // dropped at the switcher, so a daemon that comes up first would wait for
  // good. The daemon's loop calls this: while the client is unregistered
  // and kRegisterAgainSeconds have passed since its last registration, it
  // is sent again. `now` is a time-base stamp; 1 when it was sent.
  int32_t RegisterAgainIfUnanswered(uint64_t now);
  static constexpr int32_t kRegisterAgainSeconds = 5;
  // Allocates an action id, stores it and the client id in the action, puts
  // the action in the table, sends MCP_REGISTER_ACTION. 0 when all 255 ids
  // are taken (nothing is sent), else the id.
  uint8_t RegisterAction(McpAction* action);
  // Unless already deleted: marks it deleted, sends MCP_UNREGISTER_ACTION.
  void UnregisterAction(McpAction* action);
  // Unregisters every action, waits for the answers (at most 10 s without
  // a message), deletes the client at the server and removes the edges.
  void Disconnect();

  // Sends one message from this element along its edges.
  void SendMcp(const McpMessage& message);
  // The action of the id in the table, no new reference; null when absent.
  McpAction* FindAction(uint8_t actionId);

  uint8_t ClientId() const { return nClientIdM; }
  int32_t IsRegistered() const { return bRegisteredM; }
  void SetExit(int32_t flag) { bExitM = flag; }
  int32_t ExitFlag() const { return bExitM; }
  McpActionTable* Actions() { return &actionsM; }
  ZelLogger* Logger() { return pLoggerM.get(); }

  // Fields in order.
  uint8_t nClientIdM;
  volatile int32_t bExitM;
  McpActionTable actionsM;
  ref<ZelLogger> pLoggerM;
  int32_t bRegisteredM;
  uint8_t nNextActionIdM;
  // Registrations sent and not yet confirmed; the confirmation of one sent
  // again after the first was answered names a second record, which goes.
  int32_t nUnansweredM;
  uint64_t nLastRegisterM;  // time-base stamp of the last registration

 private:
  // Trigger, pause and unpause (sub-code), in the delivering thread or not.
  int32_t Dispatch(const McpMessage& message, int32_t inDeliveringThread);
  int32_t HandleUnregisterComplete(const McpMessage& message);
};
