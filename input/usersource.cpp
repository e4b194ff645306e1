// Key events into the event pipes, auto-repeat and the last user activity.
#include "input/usersource.h"

#include <cstring>
#include <initializer_list>

#include "events/evtpipe.h"
#include "input/inputclock.h"
#include "runtime/perflog.h"
#include "runtime/spinlock.h"
#include "runtime/zelthread.h"

EvtEvent MakeKeyEvent(uint16_t subCode, TvKeyCode code, int32_t address, int32_t source, ZelTime when) {
  EvtEvent e = EvtEvent::Make(kEvtKey, subCode);
  e.SetWord(1, static_cast<uint32_t>(code));
  e.SetWord(2, static_cast<uint32_t>(address));
  e.SetWord(3, static_cast<uint32_t>(source));
  e.SetWord(5, static_cast<uint32_t>(when.High()));
  e.SetWord(6, when.Low());
  return e;
}

EvtEvent MakeTuneDoneEvent(uint16_t tag, int32_t value) {
  EvtEvent e = EvtEvent::Make(kEvtTuneDone, 0);
  e.SetWord(1, static_cast<uint32_t>(value));
  e.SetWord(2, tag);
  return e;
}

Repeater::Repeater() : nStartM(InputNowMs()), nIntervalM(0), nRateM(0), pSourceM(nullptr), nActiveM(0) {}

void Repeater::Start(UserSource* source, int32_t delayMs, int32_t rateMs) {
  if (source == nullptr) return;
  pSourceM = source;
  nIntervalM = delayMs;
  nRateM = rateMs;
  nStartM = InputNowMs();
  nActiveM = 1;
}

void Repeater::HeartBeat() {
  if (!nActiveM || pSourceM == nullptr) return;
  if (InputNowMs() - nStartM <= nIntervalM) return;
  nIntervalM = nRateM;
  // A repeat that takes longer than its interval only makes the next one
  // late; the loop goes on.
  pSourceM->KeyRepeat();
  nStartM = InputNowMs();
}

UserEventSource::UserEventSource(EvtPipeControl* graph)
    : pGraphM(graph), nHeldKeyM(TVKEY_NONE), nHeldSourceM(0), nHeldAddressM(0) {
  ZelCore::Ref(pGraphM);
  memset(aRepeatM, 0, sizeof aRepeatM);
  for (TvKeyCode k : {TVKEY_UP, TVKEY_DOWN, TVKEY_LEFT, TVKEY_RIGHT}) aRepeatM[k] = {500, 150};
  for (TvKeyCode k : {TVKEY_SURFUP, TVKEY_SURFDOWN}) aRepeatM[k] = {500, 250};
}

UserEventSource::~UserEventSource() { ZelCore::Unref(pGraphM); }

void UserEventSource::Post(uint16_t subCode, TvKeyCode code, int32_t source, int32_t address) {
  ZelTime now;
  now.SetNow();
  if (pGraphM) pGraphM->Broadcast(MakeKeyEvent(subCode, code, address, source, now));
}

void UserEventSource::KeyDown(TvKeyCode code, int32_t source, int32_t address) {
  nHeldKeyM = code;
  nHeldSourceM = source;
  nHeldAddressM = address;
  OnUserActivity(code);
  if (GetRepeatDelay(code) != 0) aRepeaterM.Start(this, GetRepeatDelay(code), GetRepeatRate(code));
  // The key-to-screen intervals the user interface closes.
  ZelPerformance::StartInterval(0x60002);
  if (code == TVKEY_KELU) ZelPerformance::StartInterval(0x60000);
  if (code == TVKEY_LIVETV) ZelPerformance::StartInterval(0x60001);
  Post(kKeyPress, code, source, address);
}

void UserEventSource::KeyUp(TvKeyCode code, int32_t source, int32_t address) {
  aRepeaterM.Stop();
  Post(kKeyRelease, code, source, address);
}

void UserEventSource::KeyRepeat() { Post(kKeyRepeat, nHeldKeyM, nHeldSourceM, nHeldAddressM); }

void UserEventSource::PostCommandDone(uint16_t tag, int32_t value) {
  if (pGraphM) pGraphM->Broadcast(MakeTuneDoneEvent(tag, value));
}

int32_t UserEventSource::GetRepeatDelay(TvKeyCode code) {
  return code >= 0 && code < kTvKeyEvents ? aRepeatM[code].delayMs : 0;
}
int32_t UserEventSource::GetRepeatRate(TvKeyCode code) {
  return code >= 0 && code < kTvKeyEvents ? aRepeatM[code].rateMs : 0;
}
void UserEventSource::ClearKeyRepeat(TvKeyCode code) { SetKeyRepeat(code, 0, 0); }
void UserEventSource::SetKeyRepeat(TvKeyCode code, int32_t delayMs, int32_t rateMs) {
  if (code < 0 || code >= kTvKeyEvents) return;
  aRepeatM[code] = {delayMs, rateMs};
}

// RemoteGlobals

namespace {

// The process's record lives in its thread group, which every thread of the
// process shares.
RemoteGlobals* Globals() {
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  if (group == nullptr) return nullptr;
  ref<ZelCore> core = group->RemoteGlobals();
  // The group's reference keeps it alive after this one is dropped.
  return static_cast<RemoteGlobals*>(core.get());
}

}  // namespace

RemoteGlobals::RemoteGlobals() : ZelCore(kOwnerZel), nCableReplyM(0), nCableStateM(0), nLockM(0) {
  memset(aCableTextM, 0, sizeof aCableTextM);
}

int32_t RemoteGlobals::GetCableLinkState() {
  ZelSpinGuard guard(&nLockM);
  return nCableStateM;
}

void RemoteGlobals::GetCableBoxInfo(char text[6], uint8_t* reply) {
  ZelSpinGuard guard(&nLockM);
  memcpy(text, aCableTextM, 5);
  text[5] = 0;
  if (reply) *reply = nCableReplyM;
}

void RemoteGlobals::SetCableBoxInfo(const char text[5], uint8_t reply, int16_t state) {
  ZelSpinGuard guard(&nLockM);
  memcpy(aCableTextM, text, 5);
  nCableReplyM = reply;
  nCableStateM = state;
}

void InstallRemoteGlobals(RemoteGlobals* globals) {
  if (ZelThreadGroup* group = ZelThread::CurrentGroup()) group->SetRemoteGlobals(globals);
}

ref<RemoteGlobals> GetRemoteGlobals() { return ref<RemoteGlobals>(Globals()); }

void RecordUserActivity() {
  RemoteGlobals* g = Globals();
  if (!g) return;
  ZelTime now;
  now.SetNow();
  ZelSpinGuard guard(&g->nLockM);
  g->tLastActivityM = now;
}

ZelTime GetLastUserActivityTime() {
  RemoteGlobals* g = Globals();
  if (!g) return ZelTime();
  ZelSpinGuard guard(&g->nLockM);
  return g->tLastActivityM;
}

ZelTime GetTimeSinceUserActivity() {
  ZelTime last = GetLastUserActivityTime();
  ZelTime now;
  now.SetNow();
  if (now < last) return ZelTime();
  return ZelTime(now.Value() - last.Value());
}
