/*
 * Registers a client and its actions with the master and turns the master's messages into calls on
 * those actions. Connect comes first, then SendRegisterClient; the confirmation brings the client
 * id and leads to Start, after which actions can be registered under that id. Classify sees an
 * event first, in the delivering thread: it queues confirmations for Handle and passes triggers,
 * pauses and unpauses to Dispatch at once. What is queued reaches Handle in the client's own
 * thread. Disconnect undoes all this in reverse order.
 */
#include "events/mcpclient.h"

#include <cstdio>
#include <cstring>

#include "runtime/zellog.h"
#include "runtime/zeltime.h"

namespace {

// The client's name as the confirmation can carry it.
struct CutName {
  char text[kMcpMaxClientName + 1];
  // Handle compares the name in the confirmation with the client's own, so a name too long for the
  // message is cut here to let the two match. Null gives an empty name.
  explicit CutName(const char* name) {
    int32_t i = 0;
    for (; name && name[i] && i < kMcpMaxClientName; i++) text[i] = name[i];
    text[i] = 0;
  }
};


}  // namespace

McpClient::McpClient(EvtPipeControl* control, const char* name)
    : Mcp(control, CutName(name).text),
      nClientIdM(0),
      bExitM(0),
      actionsM(Pool(), 1, 1, kOwnerMcp),
      bRegisteredM(0),
      nNextActionIdM(1),
      nUnansweredM(0),
      nLastRegisterM(0) {
  pLoggerM = McpMakeLogger(Pool(), prinotice, "MCPclient");
}

McpClient::~McpClient() {
  actionsM.RemoveAll();
  pLoggerM = nullptr;
}

void McpClient::Start(uint8_t) {}
void McpClient::Hook() {}

// Joins client and master in both directions and subscribes both to the protocol's event type.
// Without a master, just the client's own subscription is made.
void McpClient::Connect() {
  EvtPipeControl* control = Control();
  if (!control) return;
  ref<EvtPipeElem> master = control->Master();
  if (master) {
    control->Connect(master, this);
    control->Connect(this, master);
    master->Subscribe(kMcpEventType);
  }
  Subscribe(kMcpEventType);
}

void McpClient::SendRegisterClient() {
  // The stamp first: a loop in another thread looks at the count.
  nLastRegisterM = ZelReadTimeBase();
  // Were the count raised before the stamp, the other thread could pair it with the old stamp and
  // register again at once.
  nUnansweredM++;
  SendMcp(McpMessage::RegisterClient(DisplayName()));
}

// Meant to be called repeatedly; returns 1 when it sent a registration. Each one renews the stamp,
// so the full interval has to pass before the next. A count of 0 means no answer is awaited.
int32_t McpClient::RegisterAgainIfUnanswered(uint64_t now) {
  if (bRegisteredM || nUnansweredM == 0) return 0;
  if (ZelTimeBaseInterval(now - nLastRegisterM).Value() < kRegisterAgainSeconds * ZelTime::kNsPerSec) return 0;
  SendRegisterClient();
  return 1;
}

// Returns the new id, or 0 with nothing stored or sent when all 255 are in use. Call it after the
// client's confirmation: the action takes the client id as it is now, and Disconnect does not
// unregister an action that holds client id 0.
uint8_t McpClient::RegisterAction(McpAction* action) {
  uint8_t id = McpAllocateId(&nNextActionIdM,
                             [this](uint8_t c) { return actionsM.LookupPair(c) != nullptr; });
  // Id 0 would be stored over nothing and mean nothing to the server.
  if (id == 0) return 0;
  action->nActionIdM = id;
  action->nClientIdM = nClientIdM;
  // Stored before the message goes out, so that the confirmation finds the action.
  actionsM.Store(id, action);
  SendMcp(McpMessage::Make(MCP_REGISTER_ACTION, nClientIdM, id));
  return id;
}

void McpClient::UnregisterAction(McpAction* action) {
  if (action->bDeletedM) return;
  // The action stays in the table, marked, until the master confirms. Meanwhile Dispatch refuses
  // its triggers and pauses, and a second call here does nothing.
  action->bDeletedM = 1;
  SendMcp(McpMessage::Make(MCP_UNREGISTER_ACTION, nClientIdM, action->nActionIdM));
}

void McpClient::Disconnect() {
  // The loop marks actions and sends messages but removes no entry, so the table does not change
  // under the iterator.
  for (ZelHashIterator it(&actionsM); it.IsValid(); it.Next()) {
    McpAction* action = reinterpret_cast<McpActionTable::Pair*>(it.Current())->value;
    if (action->nClientIdM) {
      printf("Unregistering %p\n", static_cast<void*>(action));
      UnregisterAction(action);
    } else {
      printf("No need to unregister %p\n", static_cast<void*>(action));
    }
  }
  const ZelTime wait(10 * ZelTime::kNsPerSec);
  // Entries leave the table as Handle receives the unregister confirmations. A poll that ends with
  // NOEVENT gives up on the rest.
  while (!actionsM.IsEmpty()) {
    if (PollEvent(&wait) == NOEVENT) break;
  }
  // A late confirmation must not register the client again.
  nUnansweredM = 0;
  if (bRegisteredM) {
    if (!actionsM.IsEmpty())
      pLoggerM->LogAtDefault("Deleting client %s (%d) with outstanding actions", Name(), nClientIdM);
    bRegisteredM = 0;
    SendMcp(McpMessage::Make(MCP_DELETE_CLIENT, nClientIdM, 0));
  }
  // The pipes are cut last, because the unregister and delete messages above still need them.
  EvtPipeControl* control = Control();
  if (!control) return;
  ref<EvtPipeElem> master = control->Master();
  if (master) {
    control->Disconnect(master, this);
    control->Disconnect(this, master);
  }
}

void McpClient::SendMcp(const McpMessage& message) { Send(message); }

McpAction* McpClient::FindAction(uint8_t actionId) {
  McpActionTable::Pair* pair = actionsM.LookupPair(actionId);
  return pair ? pair->value : nullptr;
}

int32_t McpClient::Classify(EvtEvent event) {
  if (event.Type() != kMcpEventType) return NOINTEREST;
  switch (event.SubCode()) {
    case MCP_CLIENT_REGISTERED:
    case MCP_ACTION_REGISTERED:
    case 17:
    case MCP_UNREGISTER_COMPLETE:
      // Confirmations change the table and the ids, so they wait for Handle in the client's own
      // thread.
      return QEVENT;
    case MCP_TRIGGER:
    case MCP_PAUSE:
    case MCP_UNPAUSE:
      // The action's answer goes back to the caller: QEVENT brings the same message to Handle
      // later, CONSUMED ends it here.
      return Dispatch(McpMessage(event), 1);
    default:
      return CONSUMED;
  }
}

int32_t McpClient::Handle(EvtEvent event) {
  McpMessage m(event);
  if (m.Type() == kMcpEventType) {
    switch (m.SubCode()) {
      case MCP_CLIENT_REGISTERED: {
        char name[kMcpMaxClientName + 2];
        m.Name(5, name, sizeof name);
        // The name identifies the answer, since the client has no id before this message.
        if (strcmp(name, Name()) == 0) {
          // An answer to a registration sent again: the client keeps its
          // first id and the server forgets the other record.
          if (bRegisteredM && nUnansweredM > 0) {
            nUnansweredM--;
            // Two registrations sent, count 2: the answer with id 4 registers the client and
            // leaves 1. The answer with id 5 then leaves 0 and has record 5 deleted, while the
            // client stays 4.
            if (m.ClientId() != nClientIdM) SendMcp(McpMessage::Make(MCP_DELETE_CLIENT, m.ClientId(), 0));
            break;
          }
          if (nUnansweredM > 0) nUnansweredM--;
          bRegisteredM = 1;
          // Stored before Start, so that actions registered from there carry the new id.
          nClientIdM = m.ClientId();
          Start(nClientIdM);
        }
        break;
      }
      case MCP_ACTION_REGISTERED: {
        if (m.ClientId() != nClientIdM) break;
        ref<McpAction> action = FindAction(m.ActionId());
        if (!action) {
          pLoggerM->LogAtDefault("Client %d doesn't know about action %d", m.ClientId(), m.ActionId());
        } else if (!action->bDeletedM) {
          // Disabled is announced before the callback, so a state that RegisterComplete sets is
          // sent after it and stands.
          action->SetState(this, kMcpDisabled);
          action->RegisterComplete(this);
        }
        break;
      }
      case MCP_TRIGGER:
      case MCP_PAUSE:
      case MCP_UNPAUSE: {
        // Another client's or an unknown action's message still ends the
        // loop once the exit flag is set.
        int32_t answer = Dispatch(m, 0);
        return bExitM ? DONE : answer;
      }
      case MCP_UNREGISTER_COMPLETE:
        HandleUnregisterComplete(m);
        break;
      default:  // 17 and anything else: nothing
        break;
    }
  }
  return bExitM ? DONE : CONSUMED;
}

int32_t McpClient::HandleUnregisterComplete(const McpMessage& m) {
  if (m.ClientId() != nClientIdM) return CONSUMED;
  // The reference keeps the action alive after its table entry is removed below.
  ref<McpAction> action = FindAction(m.ActionId());
  if (!action) {
    pLoggerM->LogAtDefault("MCP tells us UnregisterComplete for unknown action (%d:%d)", m.ClientId(),
                           m.ActionId());
    return CONSUMED;
  }
  // An unexpected confirmation is logged, yet the action is still removed, as the master no longer
  // knows it.
  if (!action->bDeletedM)
    pLoggerM->LogAtDefault("Got delete response for action NOT deleted (%d:%d)", m.ClientId(),
                           m.ActionId());
  if (!actionsM.RemoveKey(m.ActionId()))
    pLoggerM->LogAtDefault("%s, deleting unknown action %d client %d", Name(), m.ActionId(),
                           nClientIdM);
  action->UnregisterComplete(this);
  // Written directly, because SetState ignores this value, and after the callback, so a state set
  // there does not remain.
  action->nStateM = kMcpDisconnected;
  return CONSUMED;
}

// Runs a trigger, pause or unpause on the action it names. d is 1 from Classify and 0 from Handle,
// so a trigger answered with QEVENT passes through twice. Hits and times are kept for the pass
// with d 0, which counts such a trigger once; one finished in the delivering thread is not counted
// at all.
int32_t McpClient::Dispatch(const McpMessage& m, int32_t d) {
  if (m.ClientId() != nClientIdM) return CONSUMED;
  int32_t kind = m.SubCode() == MCP_TRIGGER ? 0 : (m.SubCode() == MCP_PAUSE ? 1 : 2);
  ref<McpAction> action = FindAction(m.ActionId());
  if (!action || action->bDeletedM) {
    // The trigger texts name the client first, pause and unpause the action.
    bool deleted = static_cast<bool>(action);
    if (kind == 0)
      pLoggerM->LogAtDefault(deleted ? "MCP tells us to trigger a deleted action (%d:%d)"
                                     : "MCP tells us to trigger an action we don't know about (%d:%d)",
                             m.ClientId(), m.ActionId());
    else if (kind == 1)
      pLoggerM->LogAtDefault(deleted ? "MCP tells us to pause a deleted action (a=%d, c=%d)"
                                     : "MCP tells us to pause an action we don't know about (a=%d, c=%d)",
                             m.ActionId(), m.ClientId());
    else
      pLoggerM->LogAtDefault(deleted ? "MCP tells us to unpause a deleted action (a=%d, c=%d)"
                                     : "MCP tells us to unpause an action we don't know about (a=%d, c=%d)",
                             m.ActionId(), m.ClientId());
    return CONSUMED;
  }
  int32_t answer;
  if (kind == 0) {
    uint64_t start = ZelReadTimeBase();
    if (d == 0) {
      const McpAction::Attribute& hits = action->Attr(kMcpAttrHits);
      // Raised before the call, so Trigger already sees its own run in the hits.
      action->SetAttribute64(kMcpAttrHits, hits.value + 1);
    }
    answer = action->Trigger(this, d);
    if (d == 0) {
      uint64_t now = ZelReadTimeBase();
      int64_t t = ZelTimeBaseInterval(now - start).Value();
      int64_t shortest = static_cast<int64_t>(action->Attr(kMcpAttrMinTime).value);
      // Zero stands for no time yet. Runs of 50, 30 and 0 ns give a minimum of 50, then 30, and
      // the last leaves it at 30.
      if (shortest == 0 || (t < shortest && t > 0)) action->SetAttribute64(kMcpAttrMinTime, t);
      if (t > static_cast<int64_t>(action->Attr(kMcpAttrMaxTime).value))
        action->SetAttribute64(kMcpAttrMaxTime, t);
      action->SetAttribute64(kMcpAttrTotalTime, action->Attr(kMcpAttrTotalTime).value + t);
      // The changed statistics collect in the action and go out after a trigger when more than 60
      // seconds have passed since the last report, or since the action was made.
      if (ZelTimeBaseInterval(now - action->nLastReportM).Value() > 60 * ZelTime::kNsPerSec) {
        action->SendAllFields(this);
        action->nLastReportM = now;
      }
    }
  } else if (kind == 1) {
    answer = action->Pause(this, d);
  } else {
    answer = action->Unpause(this, d);
  }
  // The exit flag replaces the answer in the client's own loop; in the delivering thread the
  // answer must stay, as it decides whether the event is queued.
  if (d == 0 && bExitM) return DONE;
  return answer;
}
