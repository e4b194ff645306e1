#pragma once
// A program's connection to the event switcher: the event-layer globals in
// the thread group's event-switcher slot, the connect with the 52-byte
// handshake, the "PipeListener" thread that sends what the switcher writes
// into the graph, and the module records "EvtMaster" and "EvtMasterPipe".
//
// A program that exchanges events names evtMasterPipeInfoG among the module
// records it needs; "EvtMaster" comes with it.
#include <cstdint>

#include "events/evtmaster.h"
#include "events/evtpipe.h"
#include "events/evtwire.h"
#include "runtime/zelcore.h"
#include "runtime/zelinit.h"
#include "runtime/zelstatus.h"

class ZelMempool;
class ZelSocket;
class ZelThread;
class ZelThreadGroup;

// Held in the event-switcher slot of the program's ZelThreadGroup, so every
// thread of the program reaches the same object. Getters answer new
// references taken under the lock; setters swap under it and release the old
// object outside it, so a field may be cleared while others still use it.
class EvtGlobals : public ZelCore {
 public:
  // Make with operator new(size, pool).
  EvtGlobals();
  ~EvtGlobals() override;
  static void* InterfaceId();
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  // The globals of a group's slot (null group: the current thread's), or
  // null when the slot is empty.
  static ref<EvtGlobals> Of(ZelThreadGroup* group);
  static ref<EvtGlobals> Current() { return Of(nullptr); }

  ref<EvtMasterPipeElem> Master();
  void SetMaster(EvtMasterPipeElem* master);
  ref<EvtPipeControl> PipeControl();
  void SetPipeControl(EvtPipeControl* control);
  ref<ZelSocket> Socket();
  void SetSocket(ZelSocket* socket);
  ref<ZelThread> Listener();
  void SetListener(ZelThread* listener);

  // Writes one 32-byte image with one send. *hadSocket (when given) tells
  // whether there was a socket; without one nothing is written and 0 is
  // answered.
  ZelStatus SendImage(const uint8_t image[kEvtWireEventSize], bool* hadSocket = nullptr);

  // Fields in order.
  volatile int32_t nLockM;
  ref<EvtMasterPipeElem> pMasterM;
  ref<EvtPipeControl> pControlM;
  ref<ZelSocket> pSocketM;
  ref<ZelThread> pListenerM;
};

// Looks up "EventSwitcherSocket", connects, stores the socket in the current
// program's globals (made in `pool` when the slot is empty) and writes the
// handshake (transport 1, the group id, the key from "KELU_KEY"). Nothing
// is read back. errEvtNoSwitcher when there is no switcher or the connect
// fails; else the status of the handshake write.
ZelStatus EvtConnectToSwitcher(ZelMempool* pool);

// The program's pipe control and master element, or null.
void EvtGetPipeGraph(ref<EvtPipeControl>* out);
ref<EvtPipeControl> EvtGetPipeGraph();
void EvtGetMasterPipeElem(ref<EvtMasterPipeElem>* out);
void EvtGetMasterPipeElem(ref<EvtPipeElem>* out);
ref<EvtMasterPipeElem> EvtGetMasterPipeElem();

// The switcher socket of the current thread's program, or null when the
// slot is empty or holds no socket. (Runtime threads interface; it lives
// here because it needs the event-layer globals.)
void ZelCurrentSwitcherSocket(ref<ZelSocket>* out);

// CLIENT_STARTUP with `count` in word 1; nothing without a socket. A failed
// write is logged, not answered.
void SendClientStartup(int32_t count);

// Body of the file system's MfsFsInitializedHook (mfs/fsinit.h), which the
// event layer installs before main: MFS_ACTIVE with the group id and the
// calling thread's pid, when the program has a socket.
void EvtAnnounceMfsActive();

// The module records, for personalities that name them.
extern ZelInitInfo evtMasterInfoG;
extern ZelInitInfo evtMasterPipeInfoG;

// The listener thread's body ("PipeListener"); the argument is unused.
ZelStatus EvtPipeListener(int32_t argument);

// --- Forms the shell and later subsystems call ---
// Globals in the current pool when missing, then EvtConnectToSwitcher; 0 at
// once when already connected.
ZelStatus EvtOpenSwitcherConnection();
// The pipe control and the master element, as "EvtMasterPipe" init1 makes
// them. No listener: a caller that reads the socket itself stays the only
// reader.
ZelStatus EvtCreateMasterPipe();
// When connected: CLIENT_FINISHED, then the socket is dropped.
void EvtCloseSwitcherConnection();
// Stops a listener if one runs, shuts the graph down and uninstalls the
// control and the master; without a socket left the globals go too.
void EvtDestroyMasterPipe();
// The connection's socket, or null when not connected.
ref<ZelSocket> EvtGetSwitcherSession();
