#pragma once
// The pipe element that feeds a process's key events (type 28) to a remote
// bus component and serves the component's bus connection from the same
// thread, so the component never sees two threads.
#include <cstdint>

#include "events/evtpipe.h"
#include "input/tvremotecomponent.h"

class TvRemoteListener : public EvtPipeElem {
 public:
  // Make with operator new(size, pool); takes a reference to the component.
  // Subscribes to types 28 and 2.
  TvRemoteListener(EvtPipeControl* control, TvRemoteComponent* component);
  ~TvRemoteListener() override;

  // Every key and stop event is queued for the loop's thread.
  int32_t Classify(EvtEvent event) override;
  // Type 2 sets the stop flag; type 28 goes to the key's holder.
  int32_t Handle(EvtEvent event) override;
  // The secondary thread runs the loop.
  int32_t RunUntilDone() override;

  // Registers the component, then waits for events and bus input until the
  // stop flag or an error; the bus's 0x18000A is a normal end (0).
  ZelStatus Loop();
  // The loop on a secondary thread named "remote-component".
  ZelStatus StartThread();
  // Sends type 2 and waits for the thread, when it was started.
  void Stop();

  // Fields in order.
  ref<TvRemoteComponent> pComponentM;
  int32_t fThreadStartedM;
  volatile int32_t fStopM;
};
