#pragma once
// Runtime threads are processes made with fork(). Every pool is mapped at the
// same address in every process of a program, so a thread object, its
// semaphores and its group are shared; process globals (the current thread,
// the launch record, the saved arguments) are private copies after the fork.
//
// Each program has one ZelThreadGroup in its main pool, made with the main
// thread; it holds the program's singletons.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ZelMempool;
class ZelSema;
class ZelThreadGroup;
struct ZelMessage;
class ZelFdSet;
class ZelTime;

// fork() failed in ZelThread::Start.
constexpr ZelStatus errZelForkFailed = 0x50008;

// Real-time classes.
enum ZelRtClass : int32_t {
  kRtStandard = 0,
  kRtViewer = 1,
  kRtPipeline = 2,
  kRtGroupMaster = 3,
  kRtSwitcher = 4,
};

// The process's saved command line. Start-up (main) calls ZelSaveArgs first
// thing; the process title writes over the area these arguments occupy.
void ZelSaveArgs(int argc, char** argv);
int ZelSavedArgc();
char** ZelSavedArgv();
// Writes `name` as the process title: the argument area (when argv was
// saved) and the kernel's command name (prctl PR_SET_NAME).
void ZelSetProcessTitle(const char* name);

using ZelThreadEntry = ZelStatus (*)(int32_t argument);

class ZelThread : public ZelCore {
 public:
  static constexpr int32_t kNameBytes = 32;
  static constexpr uint32_t kFlagStarted = 1;
  static constexpr uint32_t kFlagExited = 2;
  static constexpr int32_t kMailboxKeyBase = 0x60000000;

  // Make with operator new(size, pool), normally the caller's pool. The
  // parent is the current thread; flags 0; user flag 1.
  ZelThread(ZelThreadEntry entry, const char* name);
  ~ZelThread() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  // The main thread of a program (start-up, before anything else): made in
  // `pool`, current, started, its signals installed, its mailbox made and a
  // new ZelThreadGroup made in `pool`. The caller holds the one reference.
  static ZelThread* CreateMainThread(ZelMempool* pool, const char* name);

  // Launches the process: 0, or errZelForkFailed. Starting a started or
  // exited thread is an assertion failure named Start.
  ZelStatus Start(int32_t argument);
  // Waits until the entry has returned; answers the exit-status field (0).
  int32_t Join();
  const char* Name() const { return aNameM; }

  // Waits on the block semaphore, releasing `callerLock` atomically. When the
  // thread is not started the lock is released and -1 answered.
  int32_t block(volatile int32_t* callerLock, const ZelTime* timeout);
  void unblock();

  void SetUserFlag(uint32_t flag) { nUserFlagM = flag; }
  uint32_t GetUserFlag() const { return nUserFlagM; }

  void SetRealtimePriority(int32_t rtClass);

  // The thread's mailbox (key pid + 0x60000000) in its pool's registry.
  int32_t Send(const ZelMessage* message);
  int32_t Receive(ZelMessage* out, const ZelTime* timeout, ZelFdSet* readSet = nullptr,
                  ZelFdSet* writeSet = nullptr);
  int32_t NextIsType(int32_t type);
  int32_t HasType(int32_t type);
  void Flush();

  // Signals to the thread's process (only a real pid above 1).
  int32_t SendQuit();
  int32_t SendKill();
  int32_t SendStop();
  int32_t SendContinue();

  // --- fields as getters and setters ---
  // A new reference to the group (null until started, except the main thread).
  ref<ZelThreadGroup> Group() const;
  // The group object without a new reference.
  ZelThreadGroup* GroupPtr() const { return pGroupM; }
  void* CurrentTransaction() const { return pTransactionM; }
  void SetCurrentTransaction(void* transaction) { pTransactionM = transaction; }
  ref<ZelCore> DatabaseState() const;
  void SetDatabaseState(ZelCore* state);
  ZelSema* WakeSema() const { return pWakeSemaM; }
  uint32_t Flags() const;
  int32_t Pid() const { return nPidM; }
  int32_t OwnPid() const { return nOwnPidM; }
  int32_t MailboxKey() const { return nMailboxKeyM; }
  int32_t ExitStatus() const { return nExitStatusM; }
  ZelThreadEntry Entry() const { return pEntryM; }
  // Start gate: a caller may give its own before Start (it then posts it).
  ZelSema* StartGate() const { return pStartGateM; }
  void SetStartGate(ZelSema* gate) { pStartGateM = gate; }
  int32_t Children() const;
  ZelThread* Parent() const { return pParentM; }
  int32_t RtClass() const { return nRtClassM; }

  // --- the calling process's view ---
  static ZelThread* Current();
  static void SetCurrent(ZelThread* thread);
  // The current thread's name, or null without a current thread.
  static const char* CurrentName();
  // The current thread's group (no new reference), or null.
  static ZelThreadGroup* CurrentGroup();
  static ZelMempool* CurrentPool();
  static void SetCurrentPool(ZelMempool* pool);
  // Group id of the calling program: the process id of its first process.
  static int32_t CurrentGroupId();
  static void SetCurrentGroupId(int32_t groupId);
  // The calling process's own id, as the thread records it.
  static int32_t CurrentPid();
  // Real-time class of the calling thread (0 standard).
  static int32_t CurrentRtClass();
  static void SetCurrentRtClass(int32_t rtClass);
  // Installs the dispositions every thread process has (SIGCHLD stays
  // default, so program exit statuses remain observable) and prepares the
  // fatal handler (ZelFatalPrepare).
  static void InstallSignals();

  // Fields in order.
  ZelThreadGroup* pGroupM;  // counted
  void* pTransactionM;
  ZelCore* pDatabaseStateM;  // counted
  char aNameM[kNameBytes];
  volatile int32_t nStateLockM;
  ZelSema* pWakeSemaM;
  volatile uint32_t nFlagsM;
  volatile int32_t nPidM;
  volatile int32_t nOwnPidM;
  int32_t nMailboxKeyM;
  int32_t nExitStatusM;
  ZelThreadEntry pEntryM;
  ZelSema* pStartGateM;
  ZelSema* pExitSemaM;
  ZelSema* pBlockSemaM;
  volatile int32_t nChildrenM;
  volatile int32_t nChildrenLockM;
  ZelSema* pChildrenGoneM;
  ZelThread* pParentM;
  int32_t nRtClassM;
  volatile uint32_t nUserFlagM;
  // The class whose setting the process last had applied (-1: none known).
  int32_t nAppliedRtClassM;
};

// For the current thread.
void ZelSetRealtimePriority(int32_t rtClass);

// A start function and an exit function run around every thread body.
class ZelThreadHook : public ZelCore {
 public:
  using Fn = void (*)();
  ZelThreadHook(int32_t value, Fn start, Fn exit);
  void Query(void* interfaceId, ref<ZelCore>* out) override;
  int32_t nValueM;
  Fn pStartM;
  Fn pExitM;
};

// Slots holding counted references answer new references; setters swap
// under the group's lock and release the old reference.
class ZelThreadGroup : public ZelCore {
 public:
  // Records getpid() as the group id and makes the process a process-group
  // leader; makes the hardware capabilities and the performance registry.
  ZelThreadGroup();
  ~ZelThreadGroup() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  // The performance log registers how the group makes its registry (the
  // group's pool is passed); without it the slot stays empty.
  using RegistryMaker = ZelCore* (*)(ZelMempool* pool);
  static void SetPerformanceRegistryMaker(RegistryMaker maker);

  int32_t StartupComplete();
  void SetStartupComplete(int32_t value);
  int32_t GroupId() const { return nGroupIdM; }
  // Answers the current value and increments it.
  int32_t NextTaskSerial();

  ref<ZelCore> EventSwitcherConnection();
  void SetEventSwitcherConnection(ZelCore* value);
  ref<ZelCore> StreamState();
  void SetStreamState(ZelCore* value);
  ref<ZelCore> DatabaseContext();
  // Set only when empty: 1 when stored, 0 when a context was there already.
  int32_t SetDatabaseContext(ZelCore* value);
  ref<ZelCore> PerformanceRegistry();
  void SetPerformanceRegistry(ZelCore* value);
  ref<ZelCore> BusGlobals();
  void SetBusGlobals(ZelCore* value);
  ref<ZelCore> ResourceManager();
  void SetResourceManager(ZelCore* value);
  ref<ZelCore> UiGlobals();
  void SetUiGlobals(ZelCore* value);
  ref<ZelCore> OsdDevice();
  void SetOsdDevice(ZelCore* value);
  ref<ZelCore> OsdManager();
  void SetOsdManager(ZelCore* value);
  ref<ZelCore> MediaDeviceGlobals();
  void SetMediaDeviceGlobals(ZelCore* value);
  ref<ZelCore> MediaGlobals();
  void SetMediaGlobals(ZelCore* value);
  ref<ZelCore> RemoteGlobals();
  void SetRemoteGlobals(ZelCore* value);
  ref<ZelCore> CardGlobals();
  void SetCardGlobals(ZelCore* value);
  ref<ZelCore> ServiceConnectionGlobals();
  void SetServiceConnectionGlobals(ZelCore* value);
  ref<ZelCore> RecorderGlobals();
  void SetRecorderGlobals(ZelCore* value);
  // The recorder registry is the recorder-globals slot: the answer is a new
  // reference (null when none is stored); the setter keeps its own reference
  // and releases the previous one after the lock is dropped.
  void GetPvrGlobals(ref<ZelCore>* out) { *out = RecorderGlobals(); }
  void SetPvrGlobals(ZelCore* value) { SetRecorderGlobals(value); }
  ref<ZelCore> UiLibGlobals();
  void SetUiLibGlobals(ZelCore* value);
  void* FontManager();
  void SetFontManager(void* value);
  ref<ZelCore> HardwareCapabilities();
  void SetHardwareCapabilities(ZelCore* value);

  void AddHook(int32_t value, ZelThreadHook::Fn start, ZelThreadHook::Fn exit);
  int32_t HookCount();
  // Runs the start functions in order / the exit functions in reverse order.
  void RunStartHooks();
  void RunExitHooks();

  int32_t AssertionFlag();
  void SetAssertionFlag();

  // Fields in order.
  volatile int32_t nLockM;
  int32_t nStartupCompleteM;
  int32_t nGroupIdM;
  ZelCore* pEventSwitcherM;
  int32_t nNextTaskSerialM;
  ZelCore* pStreamStateM;
  ZelCore* pDatabaseContextM;
  ZelCore* pPerfRegistryM;
  ZelCore* pBusGlobalsM;
  ZelCore* pResourceManagerM;
  ZelCore* pUiGlobalsM;
  ZelCore* pOsdDeviceM;
  ZelCore* pOsdManagerM;
  ZelCore* pMediaDeviceGlobalsM;
  ZelCore* pMediaGlobalsM;
  ZelCore* pRemoteGlobalsM;
  ZelCore* pCardGlobalsM;
  ZelCore* pServiceConnGlobalsM;
  ZelCore* pRecorderGlobalsM;
  ZelCore* pUiLibGlobalsM;
  void* pFontManagerM;
  ZelCore* pHwCapM;
  ZelThreadHook** ppHooksM;  // pool block of hook references
  int32_t nHooksM;
  int32_t nHookRoomM;
  volatile int32_t nAssertionFlagM;

 private:
  ref<ZelCore> GetSlot(ZelCore* const* slot);
  void SetSlot(ZelCore** slot, ZelCore* value);
};

// The recorder's name for the process's context object.
using ZelThreadContext = ZelThreadGroup;
