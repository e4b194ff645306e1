/*
 * Keeps a channel scan running while the screen is entered: Enter creates the scanner, heartbeats
 * and video session events drive it, and Exit or destruction drops it.
 */
#include "ui/setup/setupchannelscontext.h"

#include "runtime/mempool.h"

SetupChannelsContext::SetupChannelsContext(const ContextRow* row) : SetupStandInContext(row) {}

SetupChannelsContext::~SetupChannelsContext() { scannerM = nullptr; }

void SetupChannelsContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  SetupStandInContext::Enter(args, previousId, previous);
  scannerM = new (Pool()) ChannelScanner(Pool(), this);
  // When the check fails no scan starts, but the scanner stays and still gets polls and events.
  if (scannerM->PrepareAndCheck()) scannerM->StartScan();
}

void SetupChannelsContext::Exit(ContextArgs* args) {
  // Dropping the scanner closes its watch proxy.
  scannerM = nullptr;
  SetupStandInContext::Exit(args);
}

void SetupChannelsContext::OnHeartbeat() {
  SetupStandInContext::OnHeartbeat();
  // The scanner is null before Enter and after Exit.
  if (scannerM) scannerM->Poll();
}

void SetupChannelsContext::HandleVideoSessionEvent(const EvtEvent& event) {
  if (scannerM) scannerM->OnVideoEvent(event);
}

ZelStatus MakeSetupChannelsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SetupChannelsContext(row);
  return 0;
}
