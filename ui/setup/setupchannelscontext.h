#pragma once
// The channels setup screen: the setup stand-in's rows, and during guided
// setup the scan that tunes every channel of the antenna lineup once
// (ChannelScanner), driven by the screen's heartbeat and its video events.
#include "ui/framework/channelscanner.h"
#include "ui/setup/setupstandins.h"

class SetupChannelsContext : public SetupStandInContext {
 public:
  explicit SetupChannelsContext(const ContextRow* row);
  ~SetupChannelsContext() override;

  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnHeartbeat() override;
  void HandleVideoSessionEvent(const EvtEvent& event) override;

  // The visit's scanner; null outside a visit.
  ChannelScanner* GetScanner() const { return scannerM.get(); }

 private:
  ref<ChannelScanner> scannerM;
};

ZelStatus MakeSetupChannelsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
