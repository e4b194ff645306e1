#pragma once
// The context manager: owns the screen registry and the current screen and
// switches screens. Every screen operation runs on its event thread.
#include <cstdint>

#include "events/evtpipe.h"
#include "runtime/zelarray.h"
#include "runtime/zelstring.h"
#include "ui/framework/screenbase.h"

class ContextMgrPolicy;
class DialogManager;
class NavigationMgr;

// The event types the manager takes, in the order it subscribes to them.
constexpr int32_t kSubscriptions[21] = {20, 28, 22, 2, 25, 32, 38, 30, 77, 44, 49, 62, 57, 61, 51, 71, 73, 56, 80, 82, 85};

// The hidden key watcher's keys: ENTER, DISPLAY, ENTER.
constexpr int32_t kWatcherKeys[3] = {26, 12, 26};

class ContextManager : public EvtPipeElem {
 public:
  // REQUIRES: made by operator new (size, pool). control may be null for a
  // manager outside any graph (its events then go nowhere).
  explicit ContextManager(EvtPipeControl* control);
  ~ContextManager() override;

  // Every subscribed event goes to the event thread's queue.
  int32_t Classify(EvtEvent event) override;
  // The event thread's dispatch of one event.
  int32_t Handle(EvtEvent event) override;
  // Dispatch by type to the current screen; answers 7 once the manager
  // was told to stop (type 2), else 3.
  int32_t SecondaryEventCallback(const EvtEvent& event);
  // The hidden key watcher: 1 when it consumed the key.
  int32_t HandleBackdoorEvent(int32_t key);
  // The screen the first start event (type 25) shows, with its argument.
  void SetFirstContext(int32_t id, int32_t argument);

  // Switches the current screen. Inside a sub-screen nothing switches.
  void GotoContext(int32_t id, int32_t argument, ZelCore* object);
  // Stores the sub-screen's result and ends it.
  void SetGosubResult(ZelCore* object);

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
  // The status of id, falling back to id 0's; never null.
  ContextStatus* GetStatus(int32_t id) const;
  DialogManager* GetDialogManager() const { return pDialogsM; }
  NavigationMgr* GetNavigationMgr() const { return pNavigationM; }
  ContextMgrPolicy* GetPolicy() const { return policyM.get(); }
  void SetPolicy(ContextMgrPolicy* policy);
  int32_t FInTransition() const { return fTransitionM; }

  // For tests that run a screen as if a sub-screen were open.
  void SetGosubDepthForTesting(int32_t depth) { nGosubDepthM = depth; }

 private:
  // The screen of status made and initialised when it can be; null when the
  // row has none. *retry gets the id the policy answers on a failed
  // Initialize (the same id when it has no other).
  BaseContext* Prepare(ContextStatus* status, int32_t id, int32_t* retry);
  void Reenter(BaseContext* screen, int32_t id, ContextArgs* args, BaseContext* previous, int32_t previousId);

  void DispatchKey(const EvtEvent& event);
  void SetConnectionIndicator(int32_t on);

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
  ref<ContextMgrPolicy> policyM;
};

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
};
