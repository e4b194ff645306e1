// The card's copy of code and limits. The card is told after every change;
// what it says back (its code, the lock state) wins, since the card is what
// the service resets when a viewer forgets the code.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pvr/recorder/userbroker.h"
#include "satellite/card/cam.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsgcard.h"
#include "ui/framework/user.h"
#include "ui/framework/userbroker.h"

namespace {

// Null unless a cam exists and its card is both present and paired, so callers need just one null
// check before they talk to the card.
ref<Cam> PairedCam() {
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (cam && (!cam->IsCardPresent() || !cam->IsCardPaired())) cam = nullptr;
  return cam;
}

}  // namespace

StelvixUser::StelvixUser(ZelMempool* pool, const DbObjId& object, int32_t satellite, UserBroker* broker)
    : User(pool, object, satellite), pBrokerM(broker) {}

StelvixUser::~StelvixUser() = default;

// Packs the lock code and the lock flag into one 32-bit value: the code in the low 31 bits, the
// flag in the top bit. Code "1234" with the locks on gives 0x800004D2.
void StelvixUser::FillLimits(SetUserLimits* message, int32_t lockState) const {
  // The sentinel reads as 0: the card then holds no code either.
  uint32_t code = static_cast<uint32_t>(strtoul(GetLockCode(), nullptr, 10)) & 0x7fffffffu;
  // Only kLocksOn sets the flag, so locks that are temporarily off go to the card as off.
  if (lockState == kLocksOn) code |= 0x80000000u;
  int32_t tv = TvRank(limitsM->nTvLimitM), movie = MovieRank(limitsM->nMpaaLimitM);
  message->SetLimit(code);
  // The message has one rating byte for both scales, so the higher of the TV and movie ranks is
  // sent.
  message->SetByte17(static_cast<uint8_t>(tv > movie ? tv : movie));
  // The card's figure is a hundred times the stored limit: 25 is sent as 2500.
  message->SetWord18(static_cast<uint16_t>(nSpendingLimitM * 100));
}

// Sends code, rating, spending limit and lock state together, whichever of them changed. Does
// nothing without a paired card; without a broker the locks count as off.
void StelvixUser::SendLimitsToCard() {
  ref<Cam> cam = PairedCam();
  if (!cam) return;
  ref<SetUserLimits> message(new (pPoolM) SetUserLimits());
  FillLimits(message.get(), pBrokerM ? pBrokerM->nLockStateM : kLocksOff);
  cam->SendMessage(0, message.get());
}

// Answers 1 when the message was one of the two limit responses, even a failed one, and 0 for
// anything else.
int32_t StelvixUser::HandleCamMessage(CamMsg* message) {
  if (!message) return 0;
  switch (message->GetCommand()) {
    case kCamGetUserLimitsResponse: {
      ref<GetUserLimitsResponse> response(new (pPoolM) GetUserLimitsResponse(message->GetBuffer()));
      if (response->GetStatus() != 0) return 1;
      char code[16];
      // Padded to four digits so that it compares equal to a stored code with leading zeros: 42
      // becomes "0042".
      snprintf(code, sizeof code, "%.4ld", static_cast<long>(response->GetLimitValue()));
      // A card without a code holds 0, which is what the box sends when it
      // has none: that is no code, not the code "0000".
      bool bothWithout = response->GetLimitValue() == 0 && !response->GetLimitFlag() && !HasLockCode();
      // Calls the base class on purpose: this class's own SetLockCode would send the limits back
      // to the card that just reported them.
      if (!bothWithout && strcmp(code, GetLockCode()) != 0) User::SetLockCode(code);
      if (pBrokerM) pBrokerM->SetLockStateHeld(response->GetLimitFlag() ? kLocksOn : kLocksOff);
      return 1;
    }
    case kCamSetUserLimitsResponse:
      return 1;
    default:
      return 0;
  }
}

// The card is told only after the base class has stored the code. The status is that of the
// storing; the sending does not affect it. The two setters below work the same way.
ZelStatus StelvixUser::SetLockCode(const char* code) {
  ZelStatus s = User::SetLockCode(code);
  if (s == kZelOk) SendLimitsToCard();
  return s;
}

ZelStatus StelvixUser::SetRatingsLimits(const RatingsLimits* limits) {
  ZelStatus s = User::SetRatingsLimits(limits);
  if (s == kZelOk) SendLimitsToCard();
  return s;
}

ZelStatus StelvixUser::SetSpendingLimit(int32_t limit) {
  ZelStatus s = User::SetSpendingLimit(limit);
  if (s == kZelOk) SendLimitsToCard();
  return s;
}

StelvixUserBroker::StelvixUserBroker(ZelMempool* pool, int32_t satellite) : UserBroker(pool, satellite) {}

StelvixUserBroker::~StelvixUserBroker() = default;

int32_t StelvixUserBroker::HandleCamMessage(CamMsg* message) {
  if (!message) return 0;
  // Held to the end of the method, so it also covers the user's handling below, which changes the
  // lock state through SetLockStateHeld.
  BrokerHold hold(pLockM);
  uint16_t command = message->GetCommand();
  // A newly inserted card is only asked for its limits; its answer comes back through this method
  // as a later message, which the user handles. A cleared password drops the code, the failed
  // attempts and the lock here, again through the base setter so that nothing is sent to the card.
  if (command == kCamUICamInserted || command == kCamPasswordCleared) {
    ref<Cam> cam = PairedCam();
    if (cam && command == kCamUICamInserted) {
      ref<GetUserLimits> ask(new (pPoolM) GetUserLimits());
      cam->SendMessage(0, ask.get());
    } else if (cam) {
      userM->User::SetLockCode(kNoLockCode);
      userM->SetFailedAttempts(0);
      SetLockStateHeld(kLocksOff);
    }
  }
  return userM->HandleCamMessage(message);
}

ZelStatus StelvixUserBroker::SetLockState(int32_t state) {
  // Must come before the send, because SendLimitsToCard reads the lock state from the broker
  // instead of being given it.
  ZelStatus s = UserBroker::SetLockState(state);
  if (s == kZelOk && state >= kLocksOff && state <= kLocksTemporarilyOff) {
    // The cast is unchecked: userM must hold a StelvixUser.
    auto* user = static_cast<StelvixUser*>(userM.get());
    if (PairedCam()) user->SendLimitsToCard();
  }
  return s;
}
