#pragma once
// The master control server: registers the daemons' clients and actions,
// keeps a copy of every action's attributes and state, counts a tick every
// second and triggers the actions that are due: Countdown actions once their
// period has run out, Repeatcount actions every period, Serialized actions
// one at a time, the most overdue first, only while no Preemptive or
// Serialized action runs.
//
// McpServerCore is the protocol's state machine on its own, fed messages and
// ticks and answering through a reply function, so that it can be driven
// without a pipe graph; McpServer is the pipe element that runs it in its
// secondary thread "Mcp event hdlr".
#include <cstdint>

#include "events/mcpaction.h"
#include "events/mcpclient.h"
#include "events/mcpmessage.h"
#include "runtime/hash.h"
#include "runtime/zelcore.h"
#include "runtime/zellogger.h"
#include "runtime/zelsema.h"

// The server's record of one client: its id, name and actions (the server's
// view of them). A plain record, not a pipe element: the server never
// delivers to it.
class McpClientRecord : public ZelCore {
 public:
  // REQUIRES: made with operator new (size, pool).
  McpClientRecord(uint8_t clientId, const char* name);
  ~McpClientRecord() override;

  McpAction* FindAction(uint8_t actionId);

  // Fields in order.
  uint8_t nClientIdM;
  char aNameM[kMcpMaxClientName + 1];
  McpActionTable actionsM;
  ref<ZelLogger> pLoggerM;  // "MCPclient"
};

class McpServerCore {
 public:
  using ReplyFn = void (*)(void* context, const McpMessage& message);

  // REQUIRES: `pool` is the pool the owner lives in (shared by the server's
  // threads).
  McpServerCore(ZelMempool* pool, ReplyFn reply, void* context);
  ~McpServerCore();

  // One message of type 42, in the server's thread.
  void HandleMessage(const McpMessage& message);
  // One tick; `now` is a time-base stamp.
  void Tick(uint64_t now);
  // Writes the client and action tables to the log (the caller holds the
  // table lock).
  void WriteTables();

  McpClientRecord* FindClient(uint8_t clientId);
  McpAction* FindAction(uint8_t clientId, uint8_t actionId);
  int32_t ClientCount() const { return clientsM.Count(); }
  int32_t DumpFlag() const { return bDumpM; }

  // Fields in order (after the owner's main wait).
  ZelHashIntToCore<McpClientRecord> clientsM;
  ref<ZelLogger> pLoggerM;  // "MCPserver"
  ref<ZelSema> pTableLockM;
  uint8_t nNextClientIdM;
  int32_t bDumpM;
  uint64_t nLastDumpM;  // time-base stamp
  ReplyFn pfnReplyM;
  void* pReplyContextM;

 private:
  void Reply(const McpMessage& message) { pfnReplyM(pReplyContextM, message); }
  void RegisterClient(const McpMessage& m);
  void DeleteClient(const McpMessage& m);
  void RegisterAction(const McpMessage& m);
  void UnregisterAction(const McpMessage& m);
  void SetField(const McpMessage& m);
  void UnsetField(const McpMessage& m);
  void SetState(const McpMessage& m);
  void TriggerAction(McpAction* action);
  void UnpauseAction(McpAction* action);
  void DumpAction(McpAction* action);
};

class McpServer : public Mcp {
 public:
  // Element "Mcp": starts "Mcp event hdlr", joins the master element both
  // ways, ticks every second, subscribes the master to 42 and itself to 42
  // and 22, and acknowledges start-up to the launcher.
  explicit McpServer(EvtPipeControl* control);
  ~McpServer() override;

  // Every message is handled in the server's thread.
  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;

  // Nothing posts it: the main thread waits on it for the process's life.
  ZelSema* MainWait() const { return pMainWaitM.get(); }
  ZelLogger* Logger() { return coreM.pLoggerM.get(); }
  McpServerCore* Core() { return &coreM; }

  // Fields in order.
  ref<ZelSema> pMainWaitM;
  McpServerCore coreM;

 private:
  static void SendReply(void* server, const McpMessage& message);
};
