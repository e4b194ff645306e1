// The guide's card interfaces. Round trips to the card run outside the
// lock; the lock guards the state copies, the cookie counter and the cache.
#include "satellite/guide/apgcam.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgpip.h"
#include "db/schema/dbsatconfig.h"
#include "events/evtpipe.h"
#include "mfs/fsfile.h"
#include "mfs/nmscan.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"
#include "satellite/card/cam.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsg.h"
#include "satellite/card/cammsgcard.h"
#include "satellite/card/cammsgppv.h"
#include "satellite/card/packedbytes.h"
#include "satellite/card/satconfig.h"
#include "satellite/guide/condexpr.h"
#include "satellite/guide/evalcontext.h"
#include "satellite/guide/pipcache.h"

namespace {

constexpr char kBaseIdent[] = "ApgCamInterfaceBase";
constexpr timeval kCardWait = {20, 0};
constexpr timeval kUiCardWait = {1, 0};

class LockGuard {
 public:
  explicit LockGuard(ZelLockUnshared* lock) : lockM(lock) { lockM->Lock(); }
  ~LockGuard() { lockM->Unlock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  ZelLockUnshared* lockM;
};


// A decimal field of an index name, [begin, end).
bool ParseDecimal(const char* begin, const char* end, int32_t* out) {
  if (begin == end || end - begin > 11) return false;
  char text[12];
  memcpy(text, begin, static_cast<size_t>(end - begin));
  text[end - begin] = 0;
  char* stop = nullptr;
  long v = strtol(text, &stop, 10);
  if (*stop != 0) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// The last colon before end, or null.
const char* LastColon(const char* begin, const char* end) {
  for (const char* p = end; p > begin; p--)
    if (p[-1] == ':') return p - 1;
  return nullptr;
}

}  // namespace

ZelStatus ApgParseServerName(const char* name, ApgServerEntry* entry) {
  const char* end = name + strlen(name);
  const char* c3 = LastColon(name, end);
  const char* c2 = c3 ? LastColon(name, c3) : nullptr;
  const char* c1 = c2 ? LastColon(name, c2) : nullptr;
  int32_t type = 0, version = 0, flag = 0;
  if (!c1 || !ParseDecimal(c1 + 1, c2, &type) || !ParseDecimal(c2 + 1, c3, &version) ||
      !ParseDecimal(c3 + 1, end, &flag) || type < 0 || type > 0xFFFF)
    return kApgExprError;
  entry->type = static_cast<uint16_t>(type);
  entry->versionValid = version >= 0;
  entry->version = static_cast<uint8_t>(version);
  entry->found = !(end - c3 == 2 && c3[1] == '1');
  return kZelOk;
}

// ---- Base

ApgCamInterfaceBase::ApgCamInterfaceBase(ZelMempool* pool)
    : ZelCore(kOwnerApg), lockM(new (pool) ZelLockUnshared()), pipCacheM(new (pool) ApgPipCache(pool)) {}

ApgCamInterfaceBase::~ApgCamInterfaceBase() = default;

ZelStatus ApgCamInterfaceBase::FindServerObject(uint32_t id, ApgServerEntry* entry) {
  *entry = ApgServerEntry();
  char prefix[16];
  snprintf(prefix, sizeof prefix, "A%08x", id);
  DbTxnGuard guard;
  ZelStatus s = errNmNameNotFound;
  {
    NmPrefixScan scan(Pool(), "/Server", prefix);
    if (scan.FValid()) {
      s = ApgParseServerName(scan.GetName(), entry);
      if (s != kZelOk) {
        ZelLog(0, 6, kBaseIdent, "FindServerObject: couldn't parse, GetInfoFromApgServerName returned err = %s",
               ZelErrorName(s));
        ZelLog(0, 6, kBaseIdent, "FindServerObject: scanner trouble, err = %s", ZelErrorName(s));
      } else {
        entry->object = DbObjId{scan.GetFsId(), -1};
        if (!entry->found) s = errNmNameNotFound;
      }
    } else if (scan.Error() != kZelOk && scan.Error() != errNmNameNotFound) {
      s = scan.Error();
      ZelLog(0, 6, kBaseIdent, "FindServerObject: scanner trouble, err = %s", ZelErrorName(s));
    }
  }
  if (s == errNmNameNotFound) {
    ZelLog(0, 6, kBaseIdent, "FindServerObject: scanner found nothing at %s, err = %s", prefix, ZelErrorName(s));
    s = errDbNotFound;
  }
  return guard.End(s);
}

ZelStatus ApgCamInterfaceBase::GetChannelPipEntry(uint32_t channelId, int32_t index, uint32_t* pipId,
                                                  uint32_t* tag) {
  ApgServerEntry e;
  ZelStatus s = FindServerObject(channelId, &e);
  if (s != kZelOk) return s;
  if (!e.found || e.type != kApgTypeChannel) return errDbNotFound;
  ref<DbApgChannel> channel;
  if ((s = DbApgChannel::Fetch(e.object, &channel)) != kZelOk) return s;
  return ApgChannelPipEntry(channel.get(), index, pipId, tag);
}

ZelStatus ApgCamInterfaceBase::FindPip(uint32_t pipId, uint8_t* version, int32_t* versionValid) {
  ApgServerEntry e;
  ZelStatus s = FindServerObject(pipId, &e);
  *version = e.version;
  *versionValid = e.versionValid;
  if (s != kZelOk) return s;
  if (e.found && e.type == kApgTypePip) return kZelOk;
  return errDbNotFound;
}

ZelStatus ApgCamInterfaceBase::GetPipData(uint32_t pipId, uint8_t* version, int32_t* versionValid,
                                          uint8_t** bytes) {
  *bytes = nullptr;
  ApgServerEntry e;
  ZelStatus s = FindServerObject(pipId, &e);
  *version = e.version;
  *versionValid = e.versionValid;
  if (s != kZelOk) return s;
  if (!e.found || e.type != kApgTypePip) return errDbNotFound;
  DbTxnGuard guard;
  ref<DbApgPip> pip;
  if ((s = DbApgPip::Fetch(e.object, &pip)) != kZelOk) return guard.End(s);
  if (!ApgPipHasData(pip.get())) return guard.End(kApgExprError);
  int32_t length = 0;
  uint8_t* block = nullptr;
  ApgPipCopyData(Pool(), pip.get(), &length, &block);
  if (length != kApgPipDataLength && block) {
    Pool()->Free(block);
    block = nullptr;
  }
  uint32_t date = 0;
  if ((s = FsFile::GetModdate(TmTransaction::Current(), e.object.idFile, &date)) != kZelOk) {
    if (block) Pool()->Free(block);
    return guard.End(s);
  }
  // Old PIP objects are saved again to renew their file time, spread over
  // 100 to 199 hours by file id so they do not all come due at once.
  ZelTime now;
  now.SetNow();
  int64_t age = now.Value() / ZelTime::kNsPerSec - static_cast<int64_t>(date);
  int64_t limit = (100 + static_cast<int64_t>(e.object.idFile % 100)) * 3600;
  if ((age > limit || -age > limit) && pip->HasServerVersion()) {
    pip->SetServerVersion(pip->GetServerVersion());
    s = DbJobSaveObject(pip.get());
  }
  *bytes = block;
  if (s != kZelOk && block) {
    Pool()->Free(block);
    *bytes = nullptr;
  }
  return guard.End(s);
}

uint32_t ApgCamInterfaceBase::TestMarketId(uint32_t selector) {
  if ((selector & 0x00FFFF00) != 0 || (selector >> 24) != 2) return 0;
  uint8_t marketId = 0;
  if (!GetMarketId(&marketId)) return 0;
  return marketId == (selector & 0xFF) ? 1 : 0;
}

ZelStatus ApgCamInterfaceBase::ReadSatConfig(uint8_t* marketId, int32_t* known, uint8_t* css, uint8_t* cwStat) {
  ref<DbSatConfig> config;
  ZelStatus s = GetSatConfigNoRetry(&config);
  if (s != kZelOk) {
    if (!DbJobFRetryable(s)) ZelLog(0, 6, kBaseIdent, "Couldn't open /State/SatConfig: err = %s", ZelErrorName(s));
    return s;
  }
  if (config->HasMarketId()) {
    *marketId = static_cast<uint8_t>(config->GetMarketId());
    *known = 1;
    ZelLog(0, 6, kBaseIdent, "Initialized marketId = 0x%x", *marketId);
  }
  if (config->HasCss()) {
    *css = static_cast<uint8_t>(config->GetCss());
    ZelLog(0, 6, kBaseIdent, "Initialized css to %x", *css);
  }
  if (config->HasCwStat()) {
    *cwStat = static_cast<uint8_t>(config->GetCwStat());
    ZelLog(0, 6, kBaseIdent, "Initialized cwStat to %x", *cwStat);
  }
  return kZelOk;
}

bool ApgCamInterfaceBase::CacheLookup(uint8_t maxAge, uint32_t tag, uint32_t pipId, uint8_t version,
                                      uint8_t* programStatus, uint8_t* caStatus) {
  LockGuard guard(lockM.get());
  return pipCacheM->Lookup(maxAge, tag, pipId, version, programStatus, caStatus) != 0;
}

void ApgCamInterfaceBase::CacheInsert(uint32_t tag, uint32_t pipId, uint8_t version, uint8_t programStatus,
                                      uint8_t caStatus) {
  LockGuard guard(lockM.get());
  pipCacheM->Insert(tag, pipId, version, programStatus, caStatus);
}

namespace {

void SendGuideEvent(EvtPipeElem* element, int32_t subCode, uint8_t value) {
  EvtEvent e = EvtEvent::Make(kEvtApgGuide, static_cast<uint16_t>(subCode));
  e.SetByte(5, value);
  EvtPipeGraph::Send(element->Control(), element, e);
  EvtPipeGraph::SendTo(element->Control(), element, e);
}

}  // namespace

int32_t ApgCamInterfaceBase::HandleCamMessage(CamMsg* message, EvtPipeElem* element) {
  if (!message) return 0;
  ref<Cam> card;
  GetCamGlobalsCam(&card);
  if (!card) return 0;
  switch (message->GetCommand()) {
    case kCamSetControlWord: SendGuideEvent(element, kApgEventCwStat, card->GetCwStat()); return 0;
    case kCamSetCamConfig: SendGuideEvent(element, kApgEventCss, card->GetCss()); return 0;
    case kCamSetMarketId: {
      uint8_t marketId = 0;
      card->GetMarketId(&marketId);
      SendGuideEvent(element, kApgEventMarketId, marketId);
      return 1;
    }
    default: return 0;
  }
}

void ApgCamInterfaceBase::PostCamState(EvtPipeElem* element) {
  ref<Cam> card;
  GetCamGlobalsCam(&card);
  if (!card) return;
  uint8_t marketId = 0;
  if (card->GetMarketId(&marketId)) SendGuideEvent(element, kApgEventMarketId, marketId);
  SendGuideEvent(element, kApgEventCss, card->GetCss());
  SendGuideEvent(element, kApgEventCwStat, card->GetCwStat());
}

// ---- The guide manager's card interface

ApgCamInterfaceForApg::ApgCamInterfaceForApg(ZelMempool* pool) : ApgCamInterfaceBase(pool) {}

ApgCamInterfaceForApg::~ApgCamInterfaceForApg() {
  if (driverOpenM) driverM.Close();
}

void ApgCamInterfaceForApg::Create(ZelMempool* pool, ref<ApgCamInterfaceBase>* out) {
  ref<ApgCamInterfaceForApg> c = new (pool) ApgCamInterfaceForApg(pool);
  ZelStatus s = DbRetryJob(pool, [&]() {
    return ReadSatConfig(&c->marketIdM, &c->marketIdKnownM, &c->cssM, &c->cwStatM);
  });
  if (s != kZelOk) ZelLog(0, 6, "ApgCamInterfaceForApg", "Can't initialize market id and css from SatConfig");
  const char* tuner = getenv("maintuner");
  int32_t index = tuner ? static_cast<int32_t>(strtol(tuner, nullptr, 10)) : 0;
  if (c->driverM.OpenIndex(index) == 0) c->driverOpenM = 1;
  c->messageCookieM |= kApgFirstMessageCookie;
  *out = c.get();
}

ZelStatus ApgCamInterfaceBase::PreparePurchase(uint32_t pipId, uint32_t tag, uint8_t maxAge,
                                               uint8_t* programStatus, uint8_t* caStatus, uint32_t* cardStatus,
                                               uint8_t* version, uint8_t** bytes) {
  *bytes = nullptr;
  *cardStatus = kApgCamNoAnswer;
  int32_t valid = 0;
  ZelStatus s = FindPip(pipId, version, &valid);
  if (s != kZelOk) return s;
  if (valid && CacheLookup(maxAge, tag, pipId, *version, programStatus, caStatus)) {
    *cardStatus = 0;
    return kZelOk;
  }
  uint8_t* data = nullptr;
  if ((s = GetPipData(pipId, version, &valid, &data)) != kZelOk) return s;
  if (!valid || !data) {
    if (data) Pool()->Free(data);
    return kApgExprError;
  }
  *bytes = data;
  return kZelOk;
}

uint32_t ApgCamInterfaceForApg::NextCookie() {
  LockGuard guard(lockM.get());
  return messageCookieM++;
}

ZelStatus ApgCamInterfaceForApg::SendGetPurchaseAction(uint32_t pipId, uint32_t tag, uint8_t maxAge,
                                                       uint8_t* programStatus, uint8_t* caStatus,
                                                       uint32_t* cardStatus) {
  *programStatus = 0;
  *caStatus = 0;
  *cardStatus = 0;
  if (!driverOpenM) return kZelOk;
  uint8_t version = 0;
  uint8_t* bytes = nullptr;
  ZelStatus s = PreparePurchase(pipId, tag, maxAge, programStatus, caStatus, cardStatus, &version, &bytes);
  if (s != kZelOk || !bytes) return s;
  ref<PurchaseAction> request = new (Pool()) PurchaseAction();
  request->SetAction(0);
  request->SetOfferValue(tag);
  request->SetPipRecord(bytes);
  Pool()->Free(bytes);
  ref<PurchaseActionResponse> response = new (Pool()) PurchaseActionResponse();
  uint32_t cookie = NextCookie();
  request->SetCookie(cookie);
  response->SetCookie(cookie);
  int32_t r = driverM.Transact(request->GetBuffer(), response->GetBuffer(), &kCardWait);
  if (r != 0) {
    ZelLog(0, 3, "ApgCamInterfaceForApg::SendGetPurchaseAction", "send of msg PurchaseAction --> %d", r);
    return kZelOk;
  }
  *programStatus = response->GetProgramStatus();
  *caStatus = response->GetCaStatus();
  *cardStatus = response->GetCamStatus();
  if (*cardStatus == 0) CacheInsert(tag, pipId, version, *programStatus, *caStatus);
  return kZelOk;
}

uint32_t ApgCamInterfaceForApg::GetCardId() {
  if (!driverOpenM) return 0;
  ref<ExecuteTest> request = new (Pool()) ExecuteTest(4);
  ref<ExecuteTestResponse> response = new (Pool()) ExecuteTestResponse();
  uint32_t cookie = NextCookie();
  request->SetCookie(cookie);
  response->SetCookie(cookie);
  int32_t r = driverM.Transact(request->GetBuffer(), response->GetBuffer(), &kCardWait);
  if (r != 0) {
    ZelLog(0, 3, "ApgCamInterfaceForApg::GetCardId", "send of msg ExecuteTest --> %d", r);
    return 0;
  }
  uint32_t id = 0;
  return response->GetCardId(&id) ? id : 0;
}

ZelStatus ApgCamInterfaceForApg::GetCardMessage(ref<ZelString>* text, uint8_t* code) {
  *text = nullptr;
  *code = 0;
  return kZelOk;
}

uint8_t ApgCamInterfaceForApg::GetCss() {
  LockGuard guard(lockM.get());
  return cssM;
}

void ApgCamInterfaceForApg::SetCss(uint8_t css) {
  LockGuard guard(lockM.get());
  cssM = css;
}

uint8_t ApgCamInterfaceForApg::GetCwStat() {
  LockGuard guard(lockM.get());
  return cwStatM;
}

void ApgCamInterfaceForApg::SetCwStat(uint8_t value) {
  LockGuard guard(lockM.get());
  cwStatM = value;
}

void ApgCamInterfaceForApg::SetMarketId(uint8_t marketId) {
  LockGuard guard(lockM.get());
  marketIdM = marketId;
  marketIdKnownM = 1;
}

int32_t ApgCamInterfaceForApg::GetMarketId(uint8_t* marketId) {
  LockGuard guard(lockM.get());
  *marketId = marketIdM;
  return marketIdKnownM;
}

ZelStatus ApgCamInterfaceForApg::SendMessage(CamMsg* message) {
  if (!driverOpenM) return kZelOk;
  if (message->GetCookie() == 0) message->SetCookie(NextCookie());
  int32_t r = driverM.Write(message->GetBuffer());
  if (r != 0) {
    ZelLog(0, 3, "ApgCamInterfaceForApg::SendMessage", "send of msg 0x%x --> %d", message->GetCommand(), r);
    return kApgExprError;
  }
  return kZelOk;
}

// ---- The user interface's card interface

ApgCamInterfaceForVismora::ApgCamInterfaceForVismora(ZelMempool* pool, Cam* card)
    : ApgCamInterfaceBase(pool), cardM(card) {}

ApgCamInterfaceForVismora::~ApgCamInterfaceForVismora() = default;

void ApgCamInterfaceForVismora::Create(ZelMempool* pool, Cam* card, ref<ApgCamInterfaceBase>* out) {
  ref<ApgCamInterfaceForVismora> c = new (pool) ApgCamInterfaceForVismora(pool, card);
  DbRetryJob(pool, [&]() { return ReadSatConfig(&c->marketIdM, &c->marketIdKnownM, &c->cssM, &c->cwStatM); });
  *out = c.get();
}

ZelStatus ApgCamInterfaceForVismora::SendGetPurchaseAction(uint32_t pipId, uint32_t tag, uint8_t maxAge,
                                                           uint8_t* programStatus, uint8_t* caStatus,
                                                           uint32_t* cardStatus) {
  *programStatus = 0;
  *caStatus = 0;
  *cardStatus = 0;
  if (!cardM) return kZelOk;
  uint8_t version = 0;
  uint8_t* bytes = nullptr;
  ZelStatus s = PreparePurchase(pipId, tag, maxAge, programStatus, caStatus, cardStatus, &version, &bytes);
  if (s != kZelOk || !bytes) return s;
  *cardStatus = cardM->SendPurchaseAction(0, bytes, tag, programStatus, caStatus, &kUiCardWait);
  if (*cardStatus == 0) CacheInsert(tag, pipId, version, *programStatus, *caStatus);
  Pool()->Free(bytes);
  return kZelOk;
}

uint32_t ApgCamInterfaceForVismora::GetCardId() {
  if (!cardM) return 0;
  LockGuard guard(lockM.get());
  return cardM->GetCardId(&kUiCardWait);
}

ZelStatus ApgCamInterfaceForVismora::GetCardMessage(ref<ZelString>* text, uint8_t* code) {
  LockGuard guard(lockM.get());
  *text = nullptr;
  *code = 0;
  if (!cardM) return kZelOk;
  *code = cardM->GetMessageCode();
  if (*code == 255) {
    char* message = cardM->GetMessageText();
    if (message) {
      ZelString::Create(text, Pool(), message);
      cardM->Pool()->Free(message);
    }
  }
  return kZelOk;
}

uint8_t ApgCamInterfaceForVismora::GetCss() {
  LockGuard guard(lockM.get());
  return cardM ? cssM : 255;
}

void ApgCamInterfaceForVismora::SetCss(uint8_t css) {
  LockGuard guard(lockM.get());
  cssM = css;
}

uint8_t ApgCamInterfaceForVismora::GetCwStat() {
  LockGuard guard(lockM.get());
  return cardM ? cwStatM : 0;
}

void ApgCamInterfaceForVismora::SetCwStat(uint8_t value) {
  LockGuard guard(lockM.get());
  cwStatM = value;
}

void ApgCamInterfaceForVismora::SetMarketId(uint8_t marketId) {
  LockGuard guard(lockM.get());
  marketIdM = marketId;
  marketIdKnownM = 1;
}

int32_t ApgCamInterfaceForVismora::GetMarketId(uint8_t* marketId) {
  LockGuard guard(lockM.get());
  if (!cardM) {
    *marketId = 0;
    return 1;
  }
  *marketId = marketIdM;
  return marketIdKnownM;
}

ZelStatus ApgCamInterfaceForVismora::SendMessage(CamMsg* message) {
  // A stream or peer can reach this through the guide's code paths: refuse
  // it with a log line instead of stopping the user interface.
  ZelLog(0, 3, "ApgCamInterfaceForVismora", "SendMessage: not supported here (msg 0x%x)",
         message ? message->GetCommand() : 0);
  return kApgExprError;
}
