#pragma once
// What the access card last told the box: presence, pairing, css, market
// id, time zone, its menu, its last on-screen message, and one record per
// tuner input of what the box told the card. Touched only under the Cam's
// lock (Cam), except in the constructor. Market id, css and cwStat have
// persistent copies in "/State/SatConfig".
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

constexpr uint32_t kCamMessageTextMax = 80;

class CamInputState : public ZelCore {
 public:
  CamInputState() : ZelCore(kOwnerApg) {}
  int32_t nAvEnabledM = 1;
  int32_t nMenuAllowedM = 1;
  int32_t nMessageAllowedM = 1;
  int32_t nControlAM = 0;
  int32_t nControlBM = 0;
};

class CamState : public ZelCore {
 public:
  // One input per digital tuner; loads market id, css and cwStat from the
  // satellite configuration in a retried job. Make in a shared pool.
  explicit CamState(int32_t digitalTuners);
  ~CamState() override;

  // Inside the caller's job.
  ZelStatus LoadFromSatConfig();
  ZelStatus SaveMarketId();
  ZelStatus SaveCss();
  ZelStatus SaveCwStat();

  // The input record of an index, or null for one the box does not have.
  CamInputState* Input(int32_t index) const;
  int32_t InputCount() const { return aInputsM.Count(); }
  // Stores the card's message text, capped at 80 bytes, NUL after it.
  void SetMessageText(const char* text, uint32_t length);
  const char* MessageText() const { return pTextM; }

  int32_t nPairedM = 0;
  int32_t nCardPresentM = 0;
  int32_t nNewEmailM = 0;
  uint8_t nTimeZoneByteM = 0;
  int32_t nDynamicMenuM = 0;
  ref<ZelString> pDynamicMenuNameM;
  uint8_t nCssM = 0;
  uint8_t nMarketIdM = 0;
  int32_t nMarketIdKnownM = 0;
  uint8_t nMessageCodeM = 0;
  uint8_t nMessageLengthM = 0;
  char* pTextM = nullptr;
  uint8_t nCwStatM = 0;
  uint32_t nLastMenuAllowedCookieM = 0;
  uint32_t nLastMessageAllowedCookieM = 0;
  ZelCoreArray aInputsM;
};
