// The event command, its registry of scripts and its queue. The switcher's
// records are read in the interpreter's thread (a file handler of the event
// loop, and "event poll"), never in a signal handler.
#include "shell/zeltclprocevent.h"

#include <cstdlib>
#include <cstring>

#include "events/evtconnection.h"
#include "events/evtevent.h"
#include "events/evtpipe.h"
#include "events/evtwire.h"
#include "mfs/fsinit.h"
#include "runtime/zellog.h"
#include "runtime/zelserversocket.h"
#include "runtime/zelsocket.h"
#include "shell/kelush.h"
#include "shell/zeltclproctrans.h"

namespace {

// Connects the shell to the event switcher and runs Tcl scripts for the events it sends.
// DrainSwitcher moves records from the socket into a ring; from there either the event source
// hands them to Tcl's own queue or "event poll" takes one, and both ways end in Dispatch, which
// runs the script registered for the type. Ring, registry and file handler are shared by the whole
// process, while the connected flag and the fail script belong to the command. Connect must
// succeed before any verb but "disconnect" is served, and registrations outlast a disconnect.
const char* const kEventNames[] = {"event"};
constexpr uint16_t kFailureType = EVT_SWITCHER;

// An event as raw bytes, copied by value, so the ring and Tcl's queue hold no pointers into each
// other.
struct Record {
  uint8_t bytes[EvtEvent::kBytes];
};

// One entry per event type, in a singly linked list. The entry owns one reference to its script.
// It comes from the pool without a constructor, so Register must set every field.
struct Registration {
  int32_t type;
  Registration* next;
  Tcl_Obj* script;
};

// The registry and the queue: one per process.
struct ZelTclEvent {
  ZelTclProcEvent* command = nullptr;
  Registration* registrations = nullptr;
  // Stays true after a disconnect, so connecting again doesn't install a second event source.
  bool sourceInstalled = false;
  Record* queue = nullptr;
  int capacity = 0;
  // The next slot to write; readIndex is the oldest record. Equal indexes mean empty, so the ring
  // holds at most capacity - 1 records.
  int writeIndex = 0;
  int readIndex = 0;
  bool overflowLogged = false;
  // The descriptor with a Tcl file handler on it, or -1 when there is none.
  int handlerFd = -1;
};

ZelTclEvent eventsG;
ZelTclProcEvent* processEventG = nullptr;

// Subcode 14 is also what DrainSwitcher writes into the record it makes up when the connection is
// lost.
bool IsFailure(const EvtEvent& e) {
  return e.Type() == kFailureType && (e.SubCode() == 14 || e.SubCode() == 7);
}

// A full ring gives up its oldest record. With capacity 4, readIndex 0 and writeIndex 3, the
// record goes into slot 3, writeIndex wraps to 0 and meets readIndex, which moves to 1: slot 0 is
// lost and three records remain. The loss is logged once per process.
void QEvent(const Record& record) {
  ZelTclEvent& q = eventsG;
  q.queue[q.writeIndex] = record;
  q.writeIndex = (q.writeIndex + 1) % q.capacity;
  if (q.writeIndex == q.readIndex) {
    q.readIndex = (q.readIndex + 1) % q.capacity;
    if (!q.overflowLogged) {
      q.overflowLogged = true;
      ZelLog(0, priinfo, "ZelTclEvent::QEvent", "Event Q reached max size, events have been lost");
    }
  }
}

bool TakeOldest(Record* out) {
  ZelTclEvent& q = eventsG;
  if (q.readIndex == q.writeIndex) return false;
  *out = q.queue[q.readIndex];
  q.readIndex = (q.readIndex + 1) % q.capacity;
  return true;
}

// Can be called repeatedly. Disconnect calls it before closing the connection, so Tcl doesn't go
// on watching a closed descriptor.
void StopReading() {
  if (eventsG.handlerFd >= 0) Tcl_DeleteFileHandler(eventsG.handlerFd);
  eventsG.handlerFd = -1;
}

// Reads every record the switcher has sent into the queue (the body of the
// asynchronous handler).
void DrainSwitcher() {
  ref<ZelSocket> socket = EvtGetSwitcherSession();
  if (!socket) return;
  static const char kIdent[] = "ZelTclEvent::asyncIOHandler";
  // Without a fail script nobody would deal with a lost switcher, and with the file system running
  // the process then exits instead of carrying on.
  bool noHandler = !processEventG || !processEventG->pFailScriptM;
  // Recv is called only while data is waiting, so draining ends when the socket is empty.
  while (IsDataPresent(socket)) {
    Record record;
    if (socket->Recv(record.bytes, EvtEvent::kBytes) != kZelOk) {
      if (noHandler && ShellFsIsStarted()) {
        ZelLog(0, prialert, kIdent, "Switcher was lost with MFS active, terminating self");
        exit(1);
      }
      ZelLog(0, prialert, kIdent, "Switcher was lost, but MFS not active or handled");
      // Recv failed, so the buffer is overwritten with a made-up failure event that travels
      // through the queue like a received one.
      EvtEvent::Make(kFailureType, 14).Store(record.bytes);
      QEvent(record);
      // A closed socket stays readable: stop looking at it.
      StopReading();
      return;
    }
    if (IsFailure(EvtEvent::Load(record.bytes)) && noHandler && ShellFsIsStarted()) {
      ZelLog(0, prialert, kIdent, "No handler registered for switcher failure");
      exit(1);
    }
    QEvent(record);
  }
}

// Only queues; scripts run later, when Tcl services the event.
void FileProc(ClientData, int) { DrainSwitcher(); }

// Runs the script of the first matching registration with type and subcode appended as words. It
// returns right after the script, which may have changed the list being walked; a type without a
// registration is dropped silently.
void Dispatch(const Record& record) {
  EvtEvent e = EvtEvent::Load(record.bytes);
  for (Registration* r = eventsG.registrations; r; r = r->next) {
    if (IsFailure(e)) {
      if (processEventG) processEventG->Disconnect();
      return;
    }
    if (r->type != e.Type()) continue;
    Tcl_Interp* interp = processEventG->pWrapperM->Interp();
    // Working on a copy keeps the registered script free of the appended words, and keeps the
    // command intact if the script registers another in its place.
    Tcl_Obj* command = Tcl_DuplicateObj(r->script);
    Tcl_IncrRefCount(command);
    char words[32];
    snprintf(words, sizeof words, " %d %d", e.Type(), e.SubCode());
    Tcl_AppendStringsToObj(command, words, static_cast<char*>(nullptr));
    // The script finds the 24 data bytes, which follow the first 4 bytes of the record, in a
    // global that exists only while it runs.
    Tcl_SetVar2Ex(interp, "EventData", nullptr, Tcl_NewByteArrayObj(record.bytes + 4, 24), TCL_GLOBAL_ONLY);
    // The event loop has no caller to return an error to, so it goes to Tcl's background error
    // handling.
    if (Tcl_GlobalEvalObj(interp, command) == TCL_ERROR) Tcl_BackgroundError(interp);
    Tcl_UnsetVar(interp, "EventData", TCL_GLOBAL_ONLY);
    Tcl_DecrRefCount(command);
    return;
  }
}

// The header must stay first: Tcl passes a Tcl_Event pointer that EventProc casts back to this
// type.
struct QueuedEvent {
  Tcl_Event header;
  Record record;
};

// Returning 1 tells Tcl the event is done, and Tcl then frees the block, which is why CheckProc
// gets it from Tcl_Alloc.
int EventProc(Tcl_Event* event, int) {
  Dispatch(reinterpret_cast<QueuedEvent*>(event)->record);
  return 1;
}

// With records waiting in the ring the loop must not sleep, as the socket may have nothing more to
// wake it.
void SetupProc(ClientData, int) {
  if (eventsG.readIndex != eventsG.writeIndex) {
    Tcl_Time none = {0, 0};
    Tcl_SetMaxBlockTime(&none);
  }
}

// Empties the ring into Tcl's queue, oldest first. A record moved there is out of reach of "event
// poll" and "event qsize". Without a session the ring is left alone.
void CheckProc(ClientData, int) {
  if (!EvtGetSwitcherSession()) return;
  for (Record record; TakeOldest(&record);) {
    auto* event = reinterpret_cast<QueuedEvent*>(Tcl_Alloc(sizeof(QueuedEvent)));
    event->header.proc = EventProc;
    event->record = record;
    Tcl_QueueEvent(&event->header, TCL_QUEUE_TAIL);
  }
}

// Does nothing without a master pipe; Connect subscribes all registered types once it has one.
void SubscribeMaster(int32_t type) {
  ref<EvtMasterPipeElem> master = EvtGetMasterPipeElem();
  if (master) master->Subscribe(type);
}

}  // namespace

ZelTclProcEvent::ZelTclProcEvent(ZelTclInterp* wrapper) : ZelTclProc(wrapper, kEventNames, 1) {
  eventsG.capacity = kQueueDefault;
  eventsG.queue = static_cast<Record*>(TclPoolAlloc(sizeof(Record) * kQueueDefault));
  processEventG = this;
}

// Disconnect comes first because it may still run the fail script. The process pointer is cleared
// only if no newer command has replaced it.
ZelTclProcEvent::~ZelTclProcEvent() {
  Disconnect();
  if (pFailScriptM) Tcl_DecrRefCount(pFailScriptM);
  if (processEventG == this) processEventG = nullptr;
}

ZelTclProcEvent* ZelTclProcEvent::Process() { return processEventG; }

// Does nothing when already connected. If the pipe can't be made, the switcher connection is
// closed again, so a later attempt starts afresh.
int ZelTclProcEvent::Connect() {
  if (fConnectedM) return TCL_OK;
  if (ZelFindServerSocket(kEvtSwitcherSocketName, nullptr) != kZelOk || EvtOpenSwitcherConnection() != kZelOk)
    return ZelTclError(Interp(), "No EventSwitcher active");
  if (EvtCreateMasterPipe() != kZelOk) {
    EvtCloseSwitcherConnection();
    return ZelTclError(Interp(), "No EventSwitcher active");
  }
  fConnectedM = 1;
  if (!eventsG.sourceInstalled) {
    eventsG.sourceInstalled = true;
    eventsG.command = this;
    Tcl_CreateEventSource(SetupProc, CheckProc, nullptr);
  }
  // Registrations kept from an earlier connection need subscribing again on the new pipe.
  for (Registration* r = eventsG.registrations; r; r = r->next) SubscribeMaster(r->type);
  ref<ZelSocket> socket = EvtGetSwitcherSession();
  eventsG.handlerFd = socket->GetFd();
  Tcl_CreateFileHandler(eventsG.handlerFd, TCL_READABLE, FileProc, nullptr);
  return TCL_OK;
}

// Takes the connection down, shuts the file system down if it runs, empties the ring, and runs the
// fail script last. By then the command counts as disconnected, so the script may itself connect
// again.
void ZelTclProcEvent::Disconnect() {
  if (!EvtGetSwitcherSession() && !fConnectedM) return;
  StopReading();
  EvtCloseSwitcherConnection();
  EvtDestroyMasterPipe();
  fConnectedM = 0;
  if (ShellFsIsStarted()) FsShutdown();
  eventsG.readIndex = eventsG.writeIndex = 0;
  if (pFailScriptM && Interp()) {
    Tcl_Obj* script = pFailScriptM;
    // The script may call "event fail" and so drop the command's own reference while it is still
    // running; this one keeps it alive.
    Tcl_IncrRefCount(script);
    if (Tcl_GlobalEvalObj(Interp(), script) == TCL_ERROR) Tcl_BackgroundError(Interp());
    Tcl_DecrRefCount(script);
  }
}

int ZelTclProcEvent::Command(int objc, Tcl_Obj* const objv[]) {
  const char* verb = objc > 1 ? Tcl_GetString(objv[1]) : "";
  // Handled before Connect, which would otherwise open a connection just to close it. Every other
  // word, even an unknown one, connects first.
  if (strcmp(verb, "disconnect") == 0) {
    if (!fConnectedM) {
      Tcl_SetObjResult(Interp(), Tcl_NewStringObj("Not connected", -1));
      return TCL_OK;
    }
    Disconnect();
    return TCL_OK;
  }
  if (Connect() != TCL_OK) return TCL_ERROR;
  if (strcmp(verb, "connect") == 0) return TCL_OK;
  if (strcmp(verb, "fail") == 0) return Fail(objc, objv);
  if (strcmp(verb, "register") == 0) return Register(objc, objv);
  if (strcmp(verb, "send") == 0) return Send(objc, objv);
  if (strcmp(verb, "poll") == 0) return Poll(objc);
  if (strcmp(verb, "qsize") == 0) return QueueSize(objc, objv);
  return ZelTclError(Interp(), "unknown event command: %s", verb);
}

int ZelTclProcEvent::Fail(int objc, Tcl_Obj* const objv[]) {
  if (objc < 3) return ZelTclError(Interp(), "usage: event fail <SCRIPT>");
  if (pFailScriptM) {
    // The old script is returned as the result, which takes its own reference before ours is
    // dropped. An empty new script just clears the old one.
    Tcl_SetObjResult(Interp(), pFailScriptM);
    Tcl_DecrRefCount(pFailScriptM);
    pFailScriptM = nullptr;
  }
  int length = 0;
  Tcl_GetStringFromObj(objv[2], &length);
  if (length > 0) {
    pFailScriptM = objv[2];
    Tcl_IncrRefCount(pFailScriptM);
  }
  return TCL_OK;
}

int ZelTclProcEvent::Register(int objc, Tcl_Obj* const objv[]) {
  if (objc < 4) return ZelTclError(Interp(), "usage: event register <TYPE> <SCRIPT>");
  int type = 0;
  if (Tcl_GetIntFromObj(Interp(), objv[2], &type) != TCL_OK) return TCL_ERROR;
  int length = 0;
  Tcl_GetStringFromObj(objv[3], &length);
  // Walking by the address of the link lets one loop serve both outcomes: a found entry can be
  // unlinked through it, and otherwise it is the null link at the end where the new entry goes.
  Registration** at = &eventsG.registrations;
  while (*at && (*at)->type != type) at = &(*at)->next;
  if (Registration* r = *at) {
    Tcl_SetObjResult(Interp(), r->script);
    Tcl_DecrRefCount(r->script);
    if (length == 0) {
      // The subscription stays; only the script goes.
      *at = r->next;
      TclPoolFree(r);
    } else {
      r->script = objv[3];
      Tcl_IncrRefCount(r->script);
    }
    return TCL_OK;
  }
  auto* r = static_cast<Registration*>(TclPoolAlloc(sizeof(Registration)));
  if (!r) return ZelTclError(Interp(), "out of memory");
  r->type = type;
  r->next = nullptr;
  r->script = objv[3];
  Tcl_IncrRefCount(r->script);
  *at = r;
  if (fConnectedM) SubscribeMaster(type);
  return TCL_OK;
}

int ZelTclProcEvent::Send(int objc, Tcl_Obj* const objv[]) {
  if (objc != 4 && objc != 5) return ZelTclError(Interp(), "usage: event send <TYPE> [<SUBTYPE>] <DATA>");
  int type = 0, subType = 0;
  if (Tcl_GetIntFromObj(Interp(), objv[2], &type) != TCL_OK) return TCL_ERROR;
  if (objc == 5 && Tcl_GetIntFromObj(Interp(), objv[3], &subType) != TCL_OK) return TCL_ERROR;
  int length = 0;
  // The data is the last word, with or without a subtype. It may be shorter than 24 bytes; then
  // only its own length is copied over the event.
  const unsigned char* data = Tcl_GetByteArrayFromObj(objv[objc - 1], &length);
  if (length > 24) return ZelTclError(Interp(), "event data object is too big");
  EvtEvent event = EvtEvent::Make(static_cast<uint16_t>(type), static_cast<uint16_t>(subType));
  memcpy(event.Bytes() + 4, data, static_cast<size_t>(length));
  ref<EvtMasterPipeElem> master = EvtGetMasterPipeElem();
  ref<EvtPipeControl> graph = EvtGetPipeGraph();
  if (!master || !graph) return ZelTclError(Interp(), "No EventSwitcher active");
  master->Subscribe(type);
  EvtPipeGraph::SendTo(graph, master, event);
  return TCL_OK;
}

// Reads all that has arrived but dispatches at most one record, so a script calls it until it
// answers 0.
int ZelTclProcEvent::Poll(int objc) {
  if (objc != 2) return ZelTclError(Interp(), "usage: event poll");
  Record record;
  bool taken = false;
  if (EvtGetSwitcherSession()) {
    DrainSwitcher();
    taken = TakeOldest(&record);
  }
  if (taken) Dispatch(record);
  // Set after Dispatch, since the script it runs leaves its own result in the interpreter.
  Tcl_SetObjResult(Interp(), Tcl_NewStringObj(taken ? "1" : "0", -1));
  return TCL_OK;
}

// The ring follows the requested size; the newest records that fit stay.
int ZelTclProcEvent::QueueSize(int objc, Tcl_Obj* const objv[]) {
  if (objc != 3) return ZelTclError(Interp(), "usage: event qsize <NEVENTS>");
  int wanted = 0;
  if (Tcl_GetIntFromObj(Interp(), objv[2], &wanted) != TCL_OK) return TCL_ERROR;
  if (wanted <= 0 || wanted > kQueueMax) return ZelTclError(Interp(), "requested queue size is invalid");
  if (wanted == eventsG.capacity) return TCL_OK;
  // The new ring is allocated before the old one is touched, so running out of memory leaves the
  // queue as it was.
  auto* grown = static_cast<Record*>(TclPoolAlloc(sizeof(Record) * static_cast<size_t>(wanted)));
  if (!grown) return ZelTclError(Interp(), "insufficient memory available to allocate new queue");
  // Adding the capacity keeps the difference from going negative: with capacity 8, writeIndex 2
  // and readIndex 6, 4 records are held. Shrinking to 4 leaves room for 3, so skip is 1 and the
  // oldest is dropped.
  int held = (eventsG.writeIndex - eventsG.readIndex + eventsG.capacity) % eventsG.capacity;
  int skip = held > wanted - 1 ? held - (wanted - 1) : 0;
  int n = 0;
  for (int i = skip; i < held; i++) grown[n++] = eventsG.queue[(eventsG.readIndex + i) % eventsG.capacity];
  TclPoolFree(eventsG.queue);
  eventsG.queue = grown;
  eventsG.capacity = wanted;
  eventsG.readIndex = 0;
  eventsG.writeIndex = n % wanted;
  return TCL_OK;
}
