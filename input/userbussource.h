#pragma once
// A user source whose keys go to the remote bus instead of an event pipe
// graph: each press, repeat and release reaches the bus client holding the
// key, through a component of its own.
#include <cstdint>

#include "input/tvremotecomponent.h"
#include "input/usersource.h"

class UserBusSource : public UserSource {
 public:
  // Makes and registers the component; without a bus the source has none
  // and its keys go nowhere. Arrows {500, 150}, surf {500, 250}.
  // REQUIRES: made by operator new (size, pool).
  UserBusSource();

  void PostCommandDone(uint16_t, int32_t) override {}
  void KeyUp(TvKeyCode code, int32_t source, int32_t address) override;
  void KeyDown(TvKeyCode code, int32_t source, int32_t address) override;
  void KeyRepeat() override;
  int32_t GetRepeatDelay(TvKeyCode code) override;
  int32_t GetRepeatRate(TvKeyCode code) override;
  // The component's descriptor, -1 without one.
  int32_t GetInputFd() override;
  // One bus event of the component.
  void ProcessInput() override;
  void ClearKeyRepeat(TvKeyCode code) override { SetKeyRepeat(code, 0, 0); }
  void SetKeyRepeat(TvKeyCode code, int32_t delayMs, int32_t rateMs) override;

  Repeater& Timer() { return aRepeaterM; }
  // The last key's send status: 0, 0x1C0001 (nobody holds it), 0xFFFF (no
  // bus number, not sent) or the bus's.
  ZelStatus LastStatus() const { return nLastStatusM; }

  UserEventSource::RepeatEntry aRepeatM[kTvKeyEvents];
  Repeater aRepeaterM;
  ref<TvRemoteComponent> componentM;
  TvKeyCode nHeldKeyM;
  int32_t nHeldSourceM;
  int32_t nHeldAddressM;

 private:
  void Send(uint16_t subCode, TvKeyCode code, int32_t source, int32_t address);
  ZelStatus nLastStatusM;
};
