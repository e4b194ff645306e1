#pragma once
// The interface's event source: the input devices' user event source that
// also stamps the interface library's last-user-activity time on every key
// press (repeats are not presses and leave it alone).
#include "input/usersource.h"

class VismoraEventSource : public UserEventSource {
 public:
  // REQUIRES: made by operator new (size, pool); graph may be null (keys
  // then go nowhere).
  explicit VismoraEventSource(EvtPipeControl* graph) : UserEventSource(graph) {}

  // Stores now as the globals' last user activity; answers code.
  TvKeyCode OnUserActivity(TvKeyCode code) override;
};

// The process's user event source, whose key repeat the trick-play keys
// switch: the one the remote-input set-up registered in the interface
// library's globals, which keep it until the stop. Null before that, after
// it, and in processes without remote input.
UserSource* GetUserEventSource();
