/*
 * Keeps the server's tables of clients and actions and decides once a tick which actions to
 * trigger or unpause. McpServer queues messages and ticks to its own thread, which passes them to
 * McpServerCore; answers go back through the reply function to the element's edges. Messages
 * change the tables, while Tick acts on the states and countdowns they left there. A trigger does
 * not change an action's state: it stays pending until the client reports one with MCP_SET_STATE,
 * except for Repeatcount actions.
 */
#include "events/mcpserver.h"

#include <cstdio>
#include <cstring>

#include "events/evtconnection.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"
#include "runtime/zelthread.h"

namespace {

constexpr int64_t kDumpIntervalSeconds = 86400;

// Walks every action of every client, in hash-table order.
template <class Fn>
void ForEachAction(ZelHashIntToCore<McpClientRecord>* clients, Fn fn) {
  // The callbacks passed in change fields of the actions but neither store nor remove entries, so
  // the two iterators stay on unchanged tables.
  for (ZelHashIterator ci(clients); ci.IsValid(); ci.Next()) {
    McpClientRecord* client = reinterpret_cast<ZelHashIntToCore<McpClientRecord>::Pair*>(ci.Current())->value;
    for (ZelHashIterator ai(&client->actionsM); ai.IsValid(); ai.Next())
      fn(reinterpret_cast<McpActionTable::Pair*>(ai.Current())->value);
  }
}

int32_t IsSet(const McpAction* a, int32_t index) { return a->Attr(index).set; }

// An action whose policy attribute is not set matches no policy, so the Serialized and Preemptive
// passes of Tick pass over it.
int32_t HasPolicy(const McpAction* a, int32_t policy) {
  return IsSet(a, kMcpAttrPolicy) && a->Low(kMcpAttrPolicy) == policy;
}

// Holds the table semaphore for a scope, so the early returns of the handlers release it too.
// WriteTables takes no lock itself because Tick calls it with this one held.
class TableLock {
 public:
  explicit TableLock(ZelSema* sema) : pSemaM(sema) { pSemaM->Down(); }
  ~TableLock() { pSemaM->Up(); }

 private:
  ZelSema* pSemaM;
};

}  // namespace

// --- client records ---

McpClientRecord::McpClientRecord(uint8_t clientId, const char* name)
    : ZelCore(kOwnerMcp), nClientIdM(clientId), actionsM(Pool(), 1, 1, kOwnerMcp) {
  int32_t i = 0;
  for (; name && name[i] && i < kMcpMaxClientName; i++) aNameM[i] = name[i];
  // At most 22 characters are copied, so the zero lands at index 22 at the latest, the last of the
  // 23 bytes. A null name gives an empty one, which WriteTables fills in.
  aNameM[i] = 0;
  pLoggerM = McpMakeLogger(Pool(), prinotice, "MCPclient");
}

McpClientRecord::~McpClientRecord() {
  actionsM.RemoveAll();
  pLoggerM = nullptr;
}

McpAction* McpClientRecord::FindAction(uint8_t actionId) {
  McpActionTable::Pair* pair = actionsM.LookupPair(actionId);
  return pair ? pair->value : nullptr;
}

// --- the state machine ---

McpServerCore::McpServerCore(ZelMempool* pool, ReplyFn reply, void* context)
    : clientsM(pool, 1, 1, kOwnerMcp),
      pLoggerM(McpMakeLogger(pool, prinotice, "MCPserver")),
      pTableLockM(new (pool) ZelSema(1)),
      nNextClientIdM(1),
      bDumpM(0),
      nLastDumpM(ZelReadTimeBase()),
      pfnReplyM(reply),
      pReplyContextM(context) {}

McpServerCore::~McpServerCore() { clientsM.RemoveAll(); }

McpClientRecord* McpServerCore::FindClient(uint8_t clientId) {
  ZelHashIntToCore<McpClientRecord>::Pair* pair = clientsM.LookupPair(clientId);
  return pair ? pair->value : nullptr;
}

// Null stands for an unknown client as well as for an unknown action; callers that log the two
// cases apart look up the client first.
McpAction* McpServerCore::FindAction(uint8_t clientId, uint8_t actionId) {
  McpClientRecord* client = FindClient(clientId);
  return client ? client->FindAction(actionId) : nullptr;
}

void McpServerCore::HandleMessage(const McpMessage& m) {
  uint16_t subcode = m.SubCode();
  // Only numbers outside 1 to 19 are logged. One inside the range without a handler, such as 12,
  // is dropped silently by the default case below.
  if (subcode == 0 || subcode > kMcpLastSubcode) {
    pLoggerM->LogAtDefault("McpServer unknown event: %d %d", m.Type(), subcode);
    return;
  }
  switch (subcode) {
    // Just a request: the next Tick writes the tables and clears the flag.
    case MCP_DUMP: bDumpM = 1; break;
    case MCP_REGISTER_CLIENT: RegisterClient(m); break;
    case MCP_DELETE_CLIENT: DeleteClient(m); break;
    case MCP_REGISTER_ACTION: RegisterAction(m); break;
    case MCP_UNREGISTER_ACTION: UnregisterAction(m); break;
    case MCP_SET_FIELD: SetField(m); break;
    case MCP_UNSET_FIELD: UnsetField(m); break;
    case MCP_SET_STATE: SetState(m); break;
    default: break;  // 12 and the server's own messages
  }
}

void McpServerCore::RegisterClient(const McpMessage& m) {
  char name[kMcpMaxClientName + 1];
  m.Name(4, name, sizeof name);
  TableLock lock(pTableLockM);
  // The lambda tells the allocator which ids are taken. The lock is held from here to the Store,
  // so the table cannot change under a lock holder between choosing the id and using it.
  uint8_t id = McpAllocateId(&nNextClientIdM, [this](uint8_t c) { return FindClient(c) != nullptr; });
  // Every id taken: the client is refused rather than the box stopped.
  if (id == 0) {
    pLoggerM->LogAtDefault("No client id left, refusing client %s", name);
    return;
  }
  ref<McpClientRecord> client = new (clientsM.Pool()) McpClientRecord(id, name);
  clientsM.Store(id, client);
  // The client does not know its id yet and finds its confirmation by the name. The record is
  // stored first, so that actions registered in answer to this find their client.
  Reply(McpMessage::ClientRegistered(id, name));
}

void McpServerCore::DeleteClient(const McpMessage& m) {
  TableLock lock(pTableLockM);
  McpClientRecord* client = FindClient(m.ClientId());
  if (!client) {
    pLoggerM->LogAtDefault("Unknown client unregister client ID %d", m.ClientId());
    return;
  }
  // Emptied explicitly, so the actions leave the table even if another reference keeps the record
  // alive.
  client->actionsM.RemoveAll();
  clientsM.RemoveKey(m.ClientId());
}

void McpServerCore::RegisterAction(const McpMessage& m) {
  TableLock lock(pTableLockM);
  McpClientRecord* client = FindClient(m.ClientId());
  if (!client) {
    pLoggerM->LogAtDefault("HandleRegisterAction Unknown client %d registering action", m.ClientId());
    return;
  }
  // The first registration wins: a duplicate keeps the attributes and state already collected, and
  // gets no second confirmation.
  if (client->FindAction(m.ActionId())) {
    pLoggerM->LogAtDefault("Client %d already has action %d. Ignoring duplicate register", m.ClientId(),
                           m.ActionId());
    return;
  }
  // The action id was chosen by the client and is taken over as it is. The copy starts without a
  // name, which arrives later as attributes 11 and 12 through SetField.
  ref<McpAction> action = new (clientsM.Pool()) McpAction(m.ClientId(), nullptr);
  action->nActionIdM = m.ActionId();
  client->actionsM.Store(m.ActionId(), action);
  Reply(McpMessage::Make(MCP_ACTION_REGISTERED, m.ClientId(), m.ActionId()));
}

void McpServerCore::UnregisterAction(const McpMessage& m) {
  McpClientRecord* client = FindClient(m.ClientId());
  if (!client) {
    pLoggerM->LogAtDefault("Unregister for unknown client %d", m.ClientId());
    return;
  }
  // A counted reference, so the action outlives its removal from the table below.
  ref<McpAction> action = client->FindAction(m.ActionId());
  if (!action) {
    pLoggerM->LogAtDefault("Unregister for unknown action (%d:%d)", m.ClientId(), m.ActionId());
    return;
  }
  if (action->bDeletedM) return;
  action->bDeletedM = 1;
  action->nStateM = kMcpDisconnected;
  client->actionsM.RemoveKey(m.ActionId());
  // The client's Disconnect waits for this answer.
  Reply(McpMessage::Make(MCP_UNREGISTER_COMPLETE, m.ClientId(), m.ActionId()));
}

void McpServerCore::SetField(const McpMessage& m) {
  TableLock lock(pTableLockM);
  McpClientRecord* client = FindClient(m.ClientId());
  if (!client) {
    pLoggerM->LogAtDefault("Unknown client during SetField (c=%d,a=%d)", m.ClientId(), m.ActionId());
    return;
  }
  McpAction* action = client->FindAction(m.ActionId());
  int32_t index = m.Index();
  // The index comes straight from the message, so it must be checked before Attr uses it.
  if (!action || !McpAction::ValidIndex(index)) return;
  McpAction::Attribute& a = action->Attr(index);
  a.value = m.Value();
  a.set = 1;
  a.changed = 0;
  // A new period restarts the countdown at once: a value of 60 sets it to 60 ticks, however far
  // the old one had run.
  if (index == kMcpAttrPeriod) action->nCountdownM = static_cast<int32_t>(a.value);
}

void McpServerCore::UnsetField(const McpMessage& m) {
  TableLock lock(pTableLockM);
  McpClientRecord* client = FindClient(m.ClientId());
  if (!client) {
    pLoggerM->LogAtDefault("Unknown client during UnsetField (c=%d,a=%d)", m.ClientId(), m.ActionId());
    return;
  }
  McpAction* action = client->FindAction(m.ActionId());
  if (!action) {
    pLoggerM->LogAtDefault("Unknown action during UnsetField (c=%d,a=%d)", m.ClientId(), m.ActionId());
    return;
  }
  int32_t index = m.Index();
  if (!McpAction::ValidIndex(index)) return;
  // Clearing the period leaves nCountdownM as it was, but Tick neither counts down nor triggers an
  // action whose period is not set.
  action->Attr(index) = McpAction::Attribute{0, 0, 0};
}

void McpServerCore::SetState(const McpMessage& m) {
  McpClientRecord* client = FindClient(m.ClientId());
  if (!client) {
    pLoggerM->LogAtDefault("SetState for unknown client %d", m.ClientId());
    return;
  }
  McpAction* action = client->FindAction(m.ActionId());
  if (!action) {
    pLoggerM->LogAtDefault("SetState for unknown action (%d:%d)", m.ClientId(), m.ActionId());
    return;
  }
  if (action->bDeletedM) return;
  int32_t state = m.Index();
  // The countdown restarts only on a change into Enabled. With a period of 60, Running to Enabled
  // sets it to 60, while a repeated Enabled report lets it run on.
  if (state != action->nStateM) {
    action->nStateM = state;
    if (state == kMcpEnabled) action->nCountdownM = action->Low(kMcpAttrPeriod);
  }
  // A report of the unchanged state clears these too. It answers the trigger, and until then Tick
  // does not trigger the action again.
  action->bPendingTriggerM = 0;
  action->bPendingPauseM = 0;
}

// Leaves nStateM alone: the client reports Running itself. The pending flag covers the time
// between, when the state still reads Enabled.
void McpServerCore::TriggerAction(McpAction* action) {
  Reply(McpMessage::Make(MCP_TRIGGER, action->nClientIdM, action->nActionIdM));
  action->bPendingTriggerM = 1;
  action->bPendingPauseM = 0;
}

void McpServerCore::UnpauseAction(McpAction* action) {
  if (action->nStateM != kMcpPaused)
    pLoggerM->LogAtDefault("Unpausing action who's never been paused (a=%d, c=%d)", action->nActionIdM,
                           action->nClientIdM);
  // Sent even after the log line above. The state stays Paused until the client reports another.
  Reply(McpMessage::Make(MCP_UNPAUSE, action->nClientIdM, action->nActionIdM));
  action->bPendingTriggerM = 0;
  action->bPendingPauseM = 0;
}

void McpServerCore::Tick(uint64_t now) {
  // nLastDumpM starts at construction, so the first daily dump comes a day later. A dump asked for
  // by MCP_DUMP does not move it.
  if (ZelTimeBaseInterval(now - nLastDumpM).Value() > kDumpIntervalSeconds * ZelTime::kNsPerSec) {
    nLastDumpM = now;
    bDumpM = 1;
  }
  TableLock lock(pTableLockM);
  if (bDumpM) {
    WriteTables();
    bDumpM = 0;
  }

  // The countdown keeps falling below 0 while the action stays enabled.
  ForEachAction(&clientsM, [](McpAction* a) {
    if (a->nStateM == kMcpEnabled && IsSet(a, kMcpAttrPeriod)) a->nCountdownM--;
  });

  // Countdown and Repeatcount actions are triggered here without regard to the busy test below, so
  // they may run beside a Serialized or Preemptive one.
  ForEachAction(&clientsM, [this](McpAction* a) {
    // The pending test keeps a Countdown action from being triggered again on each tick while its
    // count stands at or below 0 and its client has not answered.
    if (a->nStateM != kMcpEnabled || !IsSet(a, kMcpAttrPolicy) || a->bPendingTriggerM) return;
    int32_t policy = a->Low(kMcpAttrPolicy);
    if (policy != kMcpCountdown && policy != kMcpRepeatcount) return;
    if (!IsSet(a, kMcpAttrPeriod) || a->nCountdownM > 0) return;
    TriggerAction(a);
    // A repeating action comes again after one more period whatever its
    // client reports.
    if (policy == kMcpRepeatcount) {
      // With a period of 60 the count reaches 0 on tick 60, is set back to 60 here, and reaches 0
      // again on tick 120.
      a->nCountdownM = a->Low(kMcpAttrPeriod);
      a->bPendingTriggerM = 0;
    }
  });

  int32_t busy = 0;
  ForEachAction(&clientsM, [&busy](McpAction* a) {
    // A pending trigger counts as running, since the client's Running report may still be on its
    // way; without it the next tick could start a second Serialized action. A paused action does
    // not count, so it cannot block its own unpausing.
    if ((HasPolicy(a, kMcpPreemptive) || HasPolicy(a, kMcpSerialized)) &&
        (a->nStateM == kMcpRunning || a->bPendingTriggerM))
      busy = 1;
  });
  if (busy) return;

  ForEachAction(&clientsM, [this](McpAction* a) {
    // The state remains Paused until the client reports, so the message is repeated on later ticks
    // that get this far.
    if (HasPolicy(a, kMcpSerialized) && a->nStateM == kMcpPaused) UnpauseAction(a);
  });
  McpAction* chosen = nullptr;
  ForEachAction(&clientsM, [&chosen](McpAction* a) {
    if (!HasPolicy(a, kMcpSerialized) || a->nStateM != kMcpEnabled || a->bPendingTriggerM ||
        !IsSet(a, kMcpAttrPeriod))
      return;
    // The smallest count is the most overdue: of two actions at -3 and -8, the one at -8 goes
    // first. On a tie the later one in table order is taken.
    if (!chosen || a->nCountdownM <= chosen->nCountdownM) chosen = a;
  });
  // The chosen action has the lowest count, so if it is above 0 no other candidate is due either.
  if (chosen && chosen->nCountdownM <= 0) TriggerAction(chosen);
}

void McpServerCore::WriteTables() {
  // Walks the clients itself instead of using ForEachAction, so that a client without actions is
  // listed too.
  for (ZelHashIterator ci(&clientsM); ci.IsValid(); ci.Next()) {
    McpClientRecord* client = reinterpret_cast<ZelHashIntToCore<McpClientRecord>::Pair*>(ci.Current())->value;
    if (!client->aNameM[0])
      snprintf(client->aNameM, sizeof client->aNameM, "0x%#x",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(client)));
    client->pLoggerM->LogAtDefault("%d %s", client->nClientIdM, client->aNameM);
    for (ZelHashIterator ai(&client->actionsM); ai.IsValid(); ai.Next())
      DumpAction(reinterpret_cast<McpActionTable::Pair*>(ai.Current())->value);
    client->pLoggerM->LogAtDefault(" ");
  }
}

void McpServerCore::DumpAction(McpAction* a) {
  char name[kMcpActionNameBytes + 1];
  a->NameText(name);
  ZelLogger* log = a->pLoggerM.get();
  // The stars mark an action that runs or has been told to.
  log->LogAtDefault("    %d:%d %s%s", a->nClientIdM, a->nActionIdM,
                    a->nStateM == kMcpRunning || a->bPendingTriggerM ? "*** " : "", name);

  int32_t hits = a->Low(kMcpAttrHits);
  ZelTime shortest, average, longest;
  // Without hits the three times keep their default value and the division is skipped. Otherwise a
  // total of 2000 over 4 hits gives an average of 500.
  if (hits != 0) {
    shortest = ZelTime(static_cast<int64_t>(a->Attr(kMcpAttrMinTime).value));
    // Both come from the client: the one quotient that overflows (and traps)
    // is taken as its wrapped value.
    int64_t total = static_cast<int64_t>(a->Attr(kMcpAttrTotalTime).value);
    average = ZelTime(hits == -1 ? static_cast<int64_t>(0 - static_cast<uint64_t>(total)) : total / hits);
    longest = ZelTime(static_cast<int64_t>(a->Attr(kMcpAttrMaxTime).value));
  }
  char minText[64], aveText[64], maxText[64];
  shortest.FormatIntervalText(minText, sizeof minText);
  average.FormatIntervalText(aveText, sizeof aveText);
  longest.FormatIntervalText(maxText, sizeof maxText);
  log->LogAtDefault("        %d hits, %s min, %s ave, %s max", hits, minText, aveText, maxText);

  // An unset policy is passed as 0, which McpPolicyName prints as "unknown".
  log->LogAtDefault("        %s, %d of %d tics, %s. %s %s",
                    McpPolicyName(IsSet(a, kMcpAttrPolicy) ? a->Low(kMcpAttrPolicy) : 0), a->nCountdownM,
                    a->Low(kMcpAttrPeriod), McpStateName(a->nStateM),
                    a->bPendingTriggerM ? "pending trigger" : "", a->bPendingPauseM ? "pending pause" : "");
}

// --- the element ---

McpServer::McpServer(EvtPipeControl* control)
    : Mcp(control, "Mcp"), pMainWaitM(new (Pool()) ZelSema(0)), coreM(Pool(), &SendReply, this) {
  // The thread reads the tick interval when it first waits, so the element
  // is wired before the thread starts; what arrives meanwhile waits in the
  // mailbox.
  ref<EvtPipeElem> master = control ? control->Master() : nullptr;
  if (master) {
    control->Connect(master, this);
    control->Connect(this, master);
  }
  // Countdowns are counted in these ticks, one a second, so another interval would rescale the
  // periods of all actions.
  SetTickInterval(1000);
  if (master) master->Subscribe(kMcpEventType);
  Subscribe(kMcpEventType);
  Subscribe(EVT_TICK);
  StartSecondaryThread("Mcp event hdlr", kRtStandard);
  // Comes after the subscription to type 42, because a registration sent before that is dropped at
  // the switcher.
  SendClientStartup(1);
}

McpServer::~McpServer() {}

// A plain function, as ReplyFn requires; `server` is the `this` handed to coreM in the
// constructor.
void McpServer::SendReply(void* server, const McpMessage& message) {
  static_cast<McpServer*>(server)->Send(message);
}

// Queueing everything makes messages and ticks run one after another in the secondary thread,
// never in the thread that delivers them.
int32_t McpServer::Classify(EvtEvent) { return QEVENT; }

int32_t McpServer::Handle(EvtEvent event) {
  if (event.Type() == EVT_TICK)
    coreM.Tick(ZelReadTimeBase());
  else if (event.Type() == kMcpEventType)
    coreM.HandleMessage(McpMessage(event));
  // Events of other types are consumed as well, without effect.
  return CONSUMED;
}
