#pragma once
// The one object through which the user-interface process talks to the
// access card. It owns the card manager (reads the card), the card services
// element (the card's modem requests) and the card state; it turns each
// received message into an object, caches it by cookie and announces it as
// event 49 so any screen can take it. One lock guards the cache, the cookie
// counter, the card state and every send. Lives in a shared pool: the card
// manager's thread is another process.
#include <sys/time.h>

#include <cstdint>

#include "events/evtevent.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelsema.h"
#include "runtime/zelstring.h"

class CamManager;
class CamMsg;
class CamServices;
class CamState;
class EvtPipeControl;
class EvtPipeElem;

constexpr uint16_t kEvtCamMessage = 49;
constexpr uint32_t kCamFirstCookie = 0x01000000;
// Messages nobody collects would otherwise pile up for ever; past this the
// oldest is dropped.
constexpr int32_t kCamCacheMax = 64;

class Cam : public ZelCore {
 public:
  // Creates the services element, the card manager and the card state.
  explicit Cam(EvtPipeControl* graph);
  // Stops unless stopped.
  ~Cam() override;

  // Stops the card manager (joins its thread, closes the device) and the
  // services element, and drops both.
  void Stop();

  // Gives the message a fresh cookie when it has none, sets bit 12 for
  // input 1 and writes it; answers the cookie whether or not it was written.
  uint32_t SendMessage(int32_t input, CamMsg* message);
  // The same with the lock already held.
  uint32_t SendMessageLocked(int32_t input, CamMsg* message);
  // Request/response under the lock (default time-out 20 s): true only when
  // the exchange worked and the response still has the request's cookie.
  bool SendAndWait(int32_t input, CamMsg* request, CamMsg* response, const timeval* timeout = nullptr);
  // Removes and hands over the first cached message with the cookie, or null.
  ref<CamMsg> TakeCachedMessage(uint32_t cookie);
  // On the card manager's thread: parse, cache (replacing one with the same
  // cookie), announce.
  void HandleIncomingMessage(const uint8_t* received);
  // Connects `element` behind the card manager and announces every cached
  // message to it again, in cache order.
  void RepostCachedMessages(EvtPipeControl* graph, EvtPipeElem* element);
  // The default answer to a card message no screen took care of.
  void AnswerCamEvent(CamMsg* message);
  // A purchase by the guide: the CAM status (3 on failure).
  uint8_t SendPurchaseAction(int32_t input, const char* text, uint32_t offerValue, uint8_t* programStatus,
                             uint8_t* caStatus, const timeval* timeout = nullptr);
  // The guide's purchase question: the 127-byte PIP record and its message
  // tag; the card status (3 when no answer came, both statuses 0).
  uint8_t SendPurchaseAction(int32_t input, const uint8_t* pipRecord, uint32_t tag, uint8_t* programStatus,
                             uint8_t* caStatus, const timeval* timeout);
  // The card id (ExecuteTest selector 4), 0 when unknown.
  uint32_t GetCardId(const timeval* timeout = nullptr);

  // Per-input settings, sent only when they change.
  void SetInputStateEnable(int32_t input, bool allowed);
  void SetInputStateFlag(int32_t input, bool allowed);
  void SetInputStateMode(int32_t input, bool enabled);

  // Copies taken under the lock.
  bool IsInputReady(int32_t input);
  bool GetInputMenuAllowed(int32_t input);
  bool GetInputAvEnabled(int32_t input);
  int32_t GetInputControlA(int32_t input);
  int32_t GetInputControlB(int32_t input);
  uint8_t GetTimeZoneByte();
  uint8_t GetTimeZone();
  bool GetDaylightSaving();
  uint8_t GetMessageCode();
  // A new buffer from the Cam's pool (length + 1 bytes, NUL-terminated);
  // the caller frees it with the pool.
  char* GetMessageText();
  uint8_t GetCss();
  bool GetMarketId(uint8_t* marketId);
  uint8_t GetCwStat();
  uint32_t GetLastMenuAllowedCookie();
  uint32_t GetLastMessageAllowedCookie();
  bool IsCardPresent();
  bool IsCardPaired();
  bool HasDynamicCamMenu();
  // A new string with the menu name, or null.
  ref<ZelString> GetDynamicMenuName();
  bool HasNewEmail();
  void SetTimeZoneByte(uint8_t value);
  void SetNewEmail(bool value);
  void SetCardPresent(bool value);

  // Prints the cache and its statistics.
  void DumpCache();

  CamManager* Manager() const { return pManagerM.get(); }
  CamServices* Services() const { return pServicesM.get(); }
  int32_t CachedCount();

 private:
  // The parser: a message object, or null (ignored, not recognized).
  // REQUIRES: the lock.
  ref<CamMsg> ParseMessage(const uint8_t* received);
  ref<CamMsg> BuildMessage(uint16_t command, const uint8_t* received);
  void UpdateState(uint16_t command, CamMsg* message);
  void UpdateFromSetCamConfig(CamMsg* message);
  void UpdateFromMarketId(CamMsg* message);
  void PostCamEvent(uint16_t command, uint32_t cookie);
  uint32_t NextCookie() { return nCookieM++; }
  void CacheAdd(CamMsg* message);
  void CacheRemoveAt(int32_t i);
  int32_t CacheFind(uint32_t cookie);
  // Sends a one-flag setting when it differs from *stored.
  uint32_t SendSetting(int32_t input, int32_t* stored, bool value, CamMsg* message);

  ZelCoreArray aCacheM;
  ref<ZelLockUnshared> pLockM;
  ref<CamServices> pServicesM;
  ref<CamManager> pManagerM;
  uint32_t nCookieM;
  ref<CamState> pStateM;
  int32_t nNodesCachedM = 0;
  int32_t nNodesEverM = 0;
  int32_t nBytesCachedM = 0;
  int32_t nBytesEverM = 0;
  int32_t nStoppedM = 0;
  int32_t nDigitalTunersM = 0;
};

// The lock held for a scope.
class CamLockGuard {
 public:
  explicit CamLockGuard(ZelLockUnshared* lock) : lockM(lock) { lockM->Lock(); }
  ~CamLockGuard() { lockM->Unlock(); }
  CamLockGuard(const CamLockGuard&) = delete;
  CamLockGuard& operator=(const CamLockGuard&) = delete;

 private:
  ZelLockUnshared* lockM;
};
