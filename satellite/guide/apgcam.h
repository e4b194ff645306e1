#pragma once
// The guide's view of the access card: the database objects behind guide
// object ids (channels, PIP objects) through the server index, market-id
// tests, and the card's answers to purchase questions, cached. Two kinds:
// the guide manager's, which talks to the card through the guide data
// device itself, and the user interface's, which goes through its Cam.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelsema.h"
#include "runtime/zelstatus.h"
#include "satellite/card/apgdriver.h"

class ApgPipCache;
class Cam;
class CamMsg;
class EvtPipeElem;
class ZelMempool;
class ZelString;

// Card status when the card said nothing.
constexpr uint32_t kApgCamNoAnswer = 3;
constexpr uint32_t kApgFirstMessageCookie = 0x100000;
// Guide object types in the server index.
constexpr uint16_t kApgTypePip = 86;
constexpr uint16_t kApgTypeChannel = 87;
// PIP data the card is given is exactly this long.
constexpr int32_t kApgPipDataLength = 127;
// Guide event sub-codes of the card's state.
constexpr int32_t kApgEventCss = 15;
constexpr int32_t kApgEventMarketId = 16;
constexpr int32_t kApgEventCwStat = 17;
constexpr uint16_t kEvtApgGuide = 50;

// What the server index says of a guide object id.
struct ApgServerEntry {
  DbObjId object = DbNullObjId;
  uint16_t type = 0;
  uint8_t version = 0;
  int32_t versionValid = 0;
  int32_t found = 0;
};

// Parses an index name "id:type:version:incomplete" from its end (the id
// may hold colons). 0, or 0xFFFF when it does not parse.
ZelStatus ApgParseServerName(const char* name, ApgServerEntry* entry);

class ApgCamInterfaceBase : public ZelCore {
 public:
  explicit ApgCamInterfaceBase(ZelMempool* pool);
  ~ApgCamInterfaceBase() override;

  // PIP entry index of the channel with that guide object id. errDbNotFound
  // when the index does not list it as a complete ApgChannel.
  // REQUIRES: a job.
  virtual ZelStatus GetChannelPipEntry(uint32_t channelId, int32_t index, uint32_t* pipId, uint32_t* tag);
  // The PIP object's version and its 127 bytes (a block from this object's
  // pool the caller frees; null when the length is not 127). Renews an old
  // object file by saving it. REQUIRES: a job.
  virtual ZelStatus GetPipData(uint32_t pipId, uint8_t* version, int32_t* versionValid, uint8_t** bytes);
  // The PIP object's version from the index. REQUIRES: a job.
  virtual ZelStatus FindPip(uint32_t pipId, uint8_t* version, int32_t* versionValid);
  // The card's answer for the PIP entry, from the cache when it is younger
  // than maxAge seconds. cardStatus 0 means the card answered.
  virtual ZelStatus SendGetPurchaseAction(uint32_t pipId, uint32_t tag, uint8_t maxAge, uint8_t* programStatus,
                                          uint8_t* caStatus, uint32_t* cardStatus) = 0;
  virtual uint32_t GetCardId() = 0;
  virtual ZelStatus GetCardMessage(ref<ZelString>* text, uint8_t* code) = 0;
  virtual uint8_t GetCss() = 0;
  virtual void SetCss(uint8_t css) = 0;
  // 1 when the selector's top byte is 2, bits 8-23 are clear and the
  // market id is known and equals its low byte.
  virtual uint32_t TestMarketId(uint32_t selector);
  virtual uint8_t GetCwStat() = 0;
  virtual void SetCwStat(uint8_t value) = 0;
  virtual void SetMarketId(uint8_t marketId) = 0;
  virtual ZelStatus SendMessage(CamMsg* message) = 0;
  // 1 when the market id is known.
  virtual int32_t GetMarketId(uint8_t* marketId) = 0;

  // The server index entry of a guide object id. REQUIRES: a job.
  ZelStatus FindServerObject(uint32_t id, ApgServerEntry* entry);

  // The user interface's card events: the guide event for a card message
  // the process's Cam has handled; 1 only for a market id message.
  static int32_t HandleCamMessage(CamMsg* message, EvtPipeElem* element);
  // The card's current state as three guide events.
  static void PostCamState(EvtPipeElem* element);

 protected:
  // The market id, css and cwStat from "/State/SatConfig". REQUIRES: a job.
  static ZelStatus ReadSatConfig(uint8_t* marketId, int32_t* known, uint8_t* css, uint8_t* cwStat);
  // What a purchase question needs: the cache's answer (cardStatus 0,
  // *bytes null), or the PIP object's version and bytes to send (a block
  // the caller frees; cardStatus says no answer until the card gives one).
  ZelStatus PreparePurchase(uint32_t pipId, uint32_t tag, uint8_t maxAge, uint8_t* programStatus, uint8_t* caStatus,
                            uint32_t* cardStatus, uint8_t* version, uint8_t** bytes);
  // Cache look-up and insert under the lock.
  bool CacheLookup(uint8_t maxAge, uint32_t tag, uint32_t pipId, uint8_t version, uint8_t* programStatus,
                   uint8_t* caStatus);
  void CacheInsert(uint32_t tag, uint32_t pipId, uint8_t version, uint8_t programStatus, uint8_t caStatus);

  ref<ZelLockUnshared> lockM;
  ref<ApgPipCache> pipCacheM;
};

class ApgCamInterfaceForApg : public ApgCamInterfaceBase {
 public:
  // Reads the SatConfig state and opens the guide data device of
  // "maintuner"; a device that fails to open makes the card silent.
  static void Create(ZelMempool* pool, ref<ApgCamInterfaceBase>* out);
  explicit ApgCamInterfaceForApg(ZelMempool* pool);
  ~ApgCamInterfaceForApg() override;

  ZelStatus SendGetPurchaseAction(uint32_t pipId, uint32_t tag, uint8_t maxAge, uint8_t* programStatus,
                                  uint8_t* caStatus, uint32_t* cardStatus) override;
  uint32_t GetCardId() override;
  ZelStatus GetCardMessage(ref<ZelString>* text, uint8_t* code) override;
  uint8_t GetCss() override;
  void SetCss(uint8_t css) override;
  uint8_t GetCwStat() override;
  void SetCwStat(uint8_t value) override;
  void SetMarketId(uint8_t marketId) override;
  ZelStatus SendMessage(CamMsg* message) override;
  int32_t GetMarketId(uint8_t* marketId) override;

  bool DriverOpen() const { return driverOpenM != 0; }

 private:
  uint32_t NextCookie();

  int32_t driverOpenM = 0;
  TApgDriver driverM;
  uint32_t messageCookieM = 0;
  uint8_t cssM = 0;
  uint8_t cwStatM = 0;
  uint8_t marketIdM = 0;
  int32_t marketIdKnownM = 0;
};

class ApgCamInterfaceForVismora : public ApgCamInterfaceBase {
 public:
  // card may be null (a process without the card connection).
  static void Create(ZelMempool* pool, Cam* card, ref<ApgCamInterfaceBase>* out);
  ApgCamInterfaceForVismora(ZelMempool* pool, Cam* card);
  ~ApgCamInterfaceForVismora() override;

  ZelStatus SendGetPurchaseAction(uint32_t pipId, uint32_t tag, uint8_t maxAge, uint8_t* programStatus,
                                  uint8_t* caStatus, uint32_t* cardStatus) override;
  uint32_t GetCardId() override;
  ZelStatus GetCardMessage(ref<ZelString>* text, uint8_t* code) override;
  uint8_t GetCss() override;
  void SetCss(uint8_t css) override;
  uint8_t GetCwStat() override;
  void SetCwStat(uint8_t value) override;
  void SetMarketId(uint8_t marketId) override;
  // This process's card messages go through its Cam: refused, 0xFFFF.
  ZelStatus SendMessage(CamMsg* message) override;
  int32_t GetMarketId(uint8_t* marketId) override;

 private:
  ref<Cam> cardM;
  uint8_t cssM = 0;
  uint8_t cwStatM = 0;
  uint8_t marketIdM = 0;
  int32_t marketIdKnownM = 0;
};
