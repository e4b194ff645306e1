// The listener between the event pipes and the remote bus component.
#include "input/tvremotelistener.h"

#include <poll.h>

#include <cstdio>

#include "input/usersource.h"
#include "runtime/zelfdset.h"
#include "runtime/zelthread.h"

namespace {

constexpr uint16_t kEvtStopThread = 2;
constexpr ZelStatus kBusEndLoop = 0x18000A;

}  // namespace

TvRemoteListener::TvRemoteListener(EvtPipeControl* control, TvRemoteComponent* component)
    : EvtPipeElem(control, "TvRemoteListener"), pComponentM(component), fThreadStartedM(0), fStopM(0) {
  Subscribe(kEvtKey);
  Subscribe(kEvtStopThread);
}

TvRemoteListener::~TvRemoteListener() = default;

int32_t TvRemoteListener::Classify(EvtEvent event) {
  return event.Type() == kEvtKey || event.Type() == kEvtStopThread ? QEVENT : NOINTEREST;
}

int32_t TvRemoteListener::Handle(EvtEvent event) {
  if (event.Type() == kEvtStopThread) {
    fStopM = 1;
    return CONSUMED;
  }
  if (event.Type() != kEvtKey) {
    fprintf(stderr, "Unexpected event type: 0x%x\n", event.Type());
    return CONSUMED;
  }
  TvRemoteEvent* built = nullptr;
  ZelStatus status = pComponentM->BuildEvent(event.SubCode(), static_cast<TvKeyCode>(event.Word(1)),
                                             static_cast<int32_t>(event.Word(2)), static_cast<int32_t>(event.Word(3)),
                                             &built);
  if (status == kZelOk) status = pComponentM->SendEvent(built);
  pComponentM->FreeEvent(built);
  if (status != kZelOk) fprintf(stderr, "Event not sent! (s=%s)\n", ZelErrorName(status));
  return CONSUMED;
}

ZelStatus TvRemoteListener::Loop() {
  ZelStatus status = pComponentM->Register();
  while (status == kZelOk && !fStopM) {
    ZelFdSet ready;
    ready.Set(pComponentM->GetFd());
    PollEvent(nullptr, &ready);
    if (fStopM) break;
    // The set may still name the descriptor after an event: ask it directly.
    pollfd p = {pComponentM->GetFd(), POLLIN, 0};
    if (poll(&p, 1, 0) == 1) status = pComponentM->ProcessOneEvent();
  }
  pComponentM->Stop();
  return status == kBusEndLoop ? kZelOk : status;
}

int32_t TvRemoteListener::RunUntilDone() { return Loop(); }

ZelStatus TvRemoteListener::StartThread() {
  ZelStatus status = StartSecondaryThread("remote-component", 0);
  if (status == kZelOk) fThreadStartedM = 1;
  return status;
}

void TvRemoteListener::Stop() {
  if (!fThreadStartedM) return;
  Enqueue(EvtEvent::Make(kEvtStopThread));
  StopSecondaryThread();
  fThreadStartedM = 0;
}
