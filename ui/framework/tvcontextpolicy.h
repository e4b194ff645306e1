#pragma once
// The television interface's answers to the context manager: the error
// screen when a screen cannot start, the hidden maintenance actions, which
// saved events are posted again, whether queued keys may be flushed, and
// the pool-check switch.
#include <cstdint>

#include "events/evtevent.h"
#include "ui/framework/contextmanager.h"

class VxContextMgrPolicy : public ContextMgrPolicy {
 public:
  // REQUIRES: made by operator new (size, pool); contexts outlives the policy.
  explicit VxContextMgrPolicy(ContextManager* contexts) : pContextsM(contexts), fCheckPoolsM(0) {}

  // Stores the error screen's record (text, detail, return id 2) and
  // answers the error screen; the failed id and status are not shown.
  int32_t OnVisitError(ContextManager* manager, int32_t id, ZelStatus status) override;
  // The action after the watcher's keys, only while the interface globals
  // enable the hidden mode: 1 when it
  // acted and was confirmed with five beeps, else 0 (the key goes on).
  int32_t FTriggerBackdoorAction(int32_t action) override;
  // Passes every switch on to the navigation's policy.
  void OnGotoContext(int32_t id) override;
  // Every saved event but the main-menu key while the central menu is shown.
  int32_t ShouldRepostEvent(const EvtEvent& event) override;
  // Queued keys may be dropped after a slow one, except in the globals' test mode.
  int32_t FAllowInputFlush() override;
  // A plain word: the periodic tick senders read it from their threads.
  int32_t FCheckPools() override { return fCheckPoolsM; }

 private:
  static void ToggleSwitch(const char* name, const char* value);
  void Confirm();
  static void RefreshCachedValues();

  ContextManager* pContextsM;
  int32_t fCheckPoolsM;
};
