#pragma once
// The context manager: owns the screen registry and the current screen and
// switches screens. Every screen operation runs on its event thread.
#include <cstdint>

#include "events/evtpipe.h"
#include "input/usersource.h"
#include "runtime/zelarray.h"
#include "runtime/zelstring.h"
#include "ui/framework/screenbase.h"

class ContextMgrPolicy;
class DialogManager;
class NavigationMgr;
class TvRemoteComponent;
class VxOsdScreen;
class VxOsdRegion;
class ZelFdTaskManager;

// The event types the manager takes, in the order it subscribes to them.
constexpr int32_t kSubscriptions[21] = {20, 28, 22, 2, 25, 32, 38, 30, 77, 44, 49, 62, 57, 61, 51, 71, 73, 56, 80, 82, 85};

// The hidden key watcher's keys: ENTER, DISPLAY, ENTER.
constexpr int32_t kWatcherKeys[3] = {26, 12, 26};

// What a modal loop (a sub-screen or a dialog) keeps of the events it does
// not handle, to hand them back to the screen once it ends. Lives on the
// loop's stack.
struct ContextDeferral {
  static constexpr int32_t kSlots = 13;
  static constexpr int32_t kQueryMax = 64;

  ContextDeferral() { Clear(); }
  // Every flag and slot cleared, the reason released, the queue emptied.
  void Clear();
  // Ends the dialogs open now; reason is a constant text.
  void Force(const char* why);

  int32_t fForced;
  const char* reason;  // null: none given
  int32_t fPlayStatus;
  int32_t present[kSlots + 1];  // slots 1 to 13
  EvtEvent slots[kSlots + 1];
  EvtEvent queries[kQueryMax];  // type 38, in arrival order
  int32_t nQueries;
};

class ContextManager : public EvtPipeElem {
 public:
  // REQUIRES: made by operator new (size, pool). control may be null for a
  // manager outside any graph (its events then go nowhere).
  explicit ContextManager(EvtPipeControl* control);
  ~ContextManager() override;

  // Every subscribed event goes to the event thread's queue; ticks are
  // counted (the pool check and usage line).
  int32_t Classify(EvtEvent event) override;
  // The event thread's dispatch of one event.
  int32_t Handle(EvtEvent event) override;
  // Sends itself a stop (type 2) and marks the stop, then waits for the
  // event thread.
  void StopSecondaryThread() override;
  // Key events (type 28) are the ones FlushInputEvents drops.
  int32_t ShouldFlush(const EvtEvent& queued) override;
  // The event thread: its bus connection, the remote component and the
  // loop of events, descriptors and OnIdle until the stop.
  int32_t RunUntilDone() override;

  // The registry from rows (replacing the built-in one), the navigation and
  // dialog managers, the first screen; then starts the event thread
  // "ContextMgr event handler" and sends it the start event (type 25).
  // REQUIRES: rows outlive the manager. Answers the thread's start status.
  ZelStatus Setup(const ContextRow* rows, int32_t count, int32_t firstId, int32_t firstArgument);
  // As Setup without a thread: for tests that drive Handle themselves.
  void SetupWithoutThread(const ContextRow* rows, int32_t count, int32_t firstId, int32_t firstArgument);
  // Dispatch by type to the current screen; answers 7 once the manager
  // was told to stop (type 2), else 3.
  int32_t SecondaryEventCallback(const EvtEvent& event);
  // The hidden key watcher: 1 when it consumed the key.
  int32_t HandleBackdoorEvent(int32_t key);
  // The screen the first start event (type 25) shows, with its argument.
  void SetFirstContext(int32_t id, int32_t argument);

  // Switches the current screen. Inside a sub-screen nothing switches.
  void GotoContext(int32_t id, int32_t argument, ZelCore* object);
  // Runs id's screen modally over the current one until it sets its result,
  // STANDBY is pressed or seconds pass (OnTimeout each time). Answers the
  // result (may be null; null at once for a row without a screen or a screen
  // that cannot start). Event thread only.
  ref<ZelCore> GosubContext(int32_t id, int32_t argument, ZelCore* object, int32_t seconds);
  // Stores the sub-screen's result and ends it.
  void SetGosubResult(ZelCore* object);

  // The status of id, or null (no fallback).
  ContextStatus* FindContextStatus(int32_t id) const;
  // Along the manager's out-edges in the pipe graph.
  int32_t PostEvent(const EvtEvent& event);
  // Onto the manager's own queue (no subscription test).
  int32_t PostToSelf(const EvtEvent& event);
  // For modal loops: waits at most *remainingNs (0: only what is queued)
  // for an event the loop takes, lowering *remainingNs by the wait. 1 with
  // *out filled, 0 on time-out. Types a modal loop must not see are
  // dropped; 73 and 82 go straight to the current screen. Once the manager
  // is stopping (a stop event taken here marks it) it answers 0 at once
  // with *remainingNs 0, so every modal loop ends as on its time-out.
  int32_t GetNextInputEvent(int64_t* remainingNs, EvtEvent* out);
  // Drops the queued remote keys when the policy allows it.
  void FlushInputEvents();
  static int32_t IsKeyEvent(const EvtEvent& event) { return event.Type() == kEvtKey; }
  // The remote component first, then screen (may be null) for a key no bus
  // client holds. 1 when consumed.
  int32_t DispatchKey(BaseContext* screen, const EvtEvent& event);
  // The start of every modal loop: the modal flag must be 0 and becomes 1,
  // queued keys are flushed, the record is cleared.
  void BeginModal(ContextDeferral* deferral);
  // What a modal loop does with an event it does not handle itself.
  void HandleModalSystemEvent(ContextDeferral* deferral, const EvtEvent& event);
  // Puts the kept events back on the queue in their order; clears the
  // modal flag.
  void RedeliverDeferredEvents(ContextDeferral* deferral);
  // The event to re-post after the current dispatch (the key that closed an
  // information dialog).
  void SetRepostEvent(const EvtEvent& event);
  // Draws the busy picture at (x, y); -1 takes the unit's place.
  void ShowBusyIndicator(int32_t x, int32_t y);
  // OnEnterStandby of every screen made so far.
  void ForEachCachedScreen();
  // At the interface's stop, once its thread is stopped: drops every screen
  // made, the current one, the busy picture and the dialogs' screen, so that
  // whoever still holds the manager (a query under way) frees no screen
  // after the fonts went.
  void ReleaseScreens();
  int32_t FModal() const { return fModalM; }
  // 1 once a stop was asked for (by StopSecondaryThread or a stop event in
  // a modal loop): the event thread ends at its next look.
  int32_t FStopping() const { return __atomic_load_n(&fStopM, __ATOMIC_ACQUIRE); }
  void SetModal(int32_t modal) { fModalM = modal; }
  // The remote component keys go to before the screens; null: none.
  void SetRemoteComponent(TvRemoteComponent* component);
  int32_t GetHeartbeatCount() const { return nHeartbeatsM; }
  // Seconds on the box's clock since a screen last became current (large
  // before the first, and when the clock was set back before it).
  int64_t SecondsSinceSwitch() const;

  // The error screen's record: title, text, detail (each may be null) and
  // the code (the id the screen returns to).
  void SetErrorMessage(ZelString* title, ZelString* text, ZelString* detail, int32_t code);
  // SetErrorMessage with a null title; id is the screen that failed.
  void ShowError(int32_t id, ZelString* text, ZelString* detail, int32_t code);
  ref<ZelString> GetErrorTitle() const { return errorTitleM; }
  ref<ZelString> GetErrorText() const { return errorTextM; }
  ref<ZelString> GetErrorDetail() const { return errorDetailM; }
  int32_t GetErrorCode() const { return nErrorCodeM; }

  // Replaces "/tmp/vxstate" with a "context" section of the current
  // screen's DumpState (the file is made 0600 and never through a link).
  void WriteContextStatus();

  int32_t GetGosubDepth() const { return nGosubDepthM; }
  int32_t GetCurrentContextId() const { return nCurrentIdM; }
  BaseContext* GetCurrentContext() const { return currentM.get(); }
  int32_t GetDisplayMode() const { return nDisplayModeM; }
  // The status of id, falling back to id 0's; null once the registry was
  // emptied by the stop.
  ContextStatus* GetStatus(int32_t id) const;
  DialogManager* GetDialogManager() const { return pDialogsM; }
  NavigationMgr* GetNavigationMgr() const { return pNavigationM; }
  ContextMgrPolicy* GetPolicy() const { return policyM.get(); }
  void SetPolicy(ContextMgrPolicy* policy);
  // Held by the manager; the start-up or a test gives them.
  void SetNavigationMgr(NavigationMgr* navigation);
  void SetDialogManager(DialogManager* dialogs);
  int32_t FInTransition() const { return fTransitionM; }

  // For tests that run a screen as if a sub-screen were open.
  void SetGosubDepthForTesting(int32_t depth) { nGosubDepthM = depth; }

 private:
  // The screen of status made and initialised when it can be; null when the
  // row has none. *retry gets the id the policy answers on a failed
  // Initialize (the same id when it has no other).
  BaseContext* Prepare(ContextStatus* status, int32_t id, int32_t* retry);
  void Reenter(BaseContext* screen, int32_t id, ContextArgs* args, BaseContext* previous, int32_t previousId);
  // After entering a screen that does not keep the video: output 0's
  // window back to the full screen.
  void ResetVideoWindow();
  // Hides the screen's drawing screen and frees its regions' pixels.
  void LeaveDrawingScreen(BaseContext* screen);

  void SetConnectionIndicator(int32_t on);
  void ReportViewing();
  void Start();
  void Shutdown();
  void FillRegistry(const ContextRow* rows, int32_t count);
  // 1 when stopping with no stop event left in the queue (a modal loop
  // took it): the event thread must end on the mark alone.
  int32_t StopEventLost();

  ZelCoreArray registryM;
  int32_t nFirstIdM;
  int32_t nFirstArgumentM;
  int32_t nWatcherStateM;
  ref<BaseContext> currentM;
  int32_t nCurrentIdM;
  int32_t nDisplayModeM;
  int32_t fTransitionM;
  int32_t nGosubDepthM;
  int32_t fEndGosubM;
  ref<ZelCore> gosubResultM;
  ref<ZelString> errorTitleM;
  ref<ZelString> errorTextM;
  ref<ZelString> errorDetailM;
  int32_t nErrorCodeM;
  DialogManager* pDialogsM;
  NavigationMgr* pNavigationM;
  ref<ZelCore> dialogsHoldM;
  ref<ZelCore> navigationHoldM;
  ref<ContextMgrPolicy> policyM;
  int32_t nEventThreadM;
  volatile int32_t nHeartbeatsM;
  int32_t fModalM;
  uint64_t nLastReportM;
  int32_t fRepostM;
  EvtEvent repostM;
  EvtEvent lastStatusM;
  int32_t fLastStatusM;
  ref<ZelFdTaskManager> selectLoopM;
  ref<TvRemoteComponent> remoteM;
  ref<VxOsdScreen> busyM;
  ref<VxOsdRegion> busyRegionM;
  int32_t nBusyXM;
  int32_t nBusyYM;
  uint64_t nLastSwitchM;  // the box's clock in ns
  // Shared with the event thread's process; Setup clears it for its thread.
  volatile int32_t fStopM;
};

// Makes the process's manager in pool on control, registers it in the
// graphics globals, ticks every 100 ms and joins it both ways with the
// master element. Answers the manager (held by the globals too).
ref<ContextManager> CreateContextManager(ZelMempool* pool, EvtPipeControl* control);
// The process's manager (from the graphics globals), or null.
ContextManager* GetContextManager();
DialogManager* GetDialogManager();
NavigationMgr* GetNavigationMgr();

// What the manager asks when a screen cannot start.
class ContextMgrPolicy : public ZelCore {
 public:
  ContextMgrPolicy() : ZelCore(kOwnerOsd) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }
  // After id's Initialize failed with status: stores the error screen's
  // record and answers the error screen.
  virtual int32_t OnVisitError(ContextManager* manager, int32_t id, ZelStatus status);
  // The key after the watcher's three keys: 1 when it acted (consumed).
  virtual int32_t FTriggerBackdoorAction(int32_t action) { (void)action; return 0; }
  // Told every id the manager switches to.
  virtual void OnGotoContext(int32_t id) { (void)id; }
  // Whether queued remote keys may be dropped (not in test mode).
  virtual int32_t FAllowInputFlush() { return 1; }
  // Whether the event kept for re-posting goes back on the queue.
  virtual int32_t ShouldRepostEvent(const EvtEvent& event) { (void)event; return 1; }
  // The debug switch of the main pool check every 1000th tick.
  virtual int32_t FCheckPools() { return 0; }
};
