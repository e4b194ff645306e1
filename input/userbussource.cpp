#include "input/userbussource.h"

#include <cstring>
#include <initializer_list>

#include "runtime/zellog.h"

UserBusSource::UserBusSource()
    : nHeldKeyM(TVKEY_NONE), nHeldSourceM(0), nHeldAddressM(0), nLastStatusM(kZelOk) {
  memset(aRepeatM, 0, sizeof aRepeatM);
  for (TvKeyCode k : {TVKEY_UP, TVKEY_DOWN, TVKEY_LEFT, TVKEY_RIGHT}) aRepeatM[k] = {500, 150};
  for (TvKeyCode k : {TVKEY_SURFUP, TVKEY_SURFDOWN}) aRepeatM[k] = {500, 250};
  ref<TvRemoteComponent> component(new (Pool()) TvRemoteComponent());
  ZelStatus status = component->Register();
  if (status == kZelOk) {
    componentM = component;
  } else {
    ZelLog(0, priwarn, "UserBusSource", "no remote bus: %s", ZelErrorName(status));
  }
}

void UserBusSource::Send(uint16_t subCode, TvKeyCode code, int32_t source, int32_t address) {
  if (!componentM) return;
  TvRemoteEvent* event = nullptr;
  ZelStatus status = componentM->BuildEvent(subCode, code, address, source, &event);
  if (status == kZelOk) status = componentM->SendEvent(event);
  componentM->FreeEvent(event);
  nLastStatusM = status;
}

void UserBusSource::KeyDown(TvKeyCode code, int32_t source, int32_t address) {
  nHeldKeyM = code;
  nHeldSourceM = source;
  nHeldAddressM = address;
  OnUserActivity(code);
  if (GetRepeatDelay(code) != 0) aRepeaterM.Start(this, GetRepeatDelay(code), GetRepeatRate(code));
  Send(kKeyPress, code, source, address);
}

void UserBusSource::KeyUp(TvKeyCode code, int32_t source, int32_t address) {
  aRepeaterM.Stop();
  Send(kKeyRelease, code, source, address);
}

void UserBusSource::KeyRepeat() { Send(kKeyRepeat, nHeldKeyM, nHeldSourceM, nHeldAddressM); }

int32_t UserBusSource::GetRepeatDelay(TvKeyCode code) {
  return code >= 0 && code < kTvKeyEvents ? aRepeatM[code].delayMs : 0;
}
int32_t UserBusSource::GetRepeatRate(TvKeyCode code) {
  return code >= 0 && code < kTvKeyEvents ? aRepeatM[code].rateMs : 0;
}
void UserBusSource::SetKeyRepeat(TvKeyCode code, int32_t delayMs, int32_t rateMs) {
  if (code < 0 || code >= kTvKeyEvents) return;
  aRepeatM[code] = {delayMs, rateMs};
}

int32_t UserBusSource::GetInputFd() { return componentM ? componentM->GetFd() : -1; }

void UserBusSource::ProcessInput() {
  if (componentM) (void)componentM->ProcessOneEvent();
}
