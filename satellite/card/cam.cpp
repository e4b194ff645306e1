// The access card interface: parser, cache, state and sends.
#include "satellite/card/cam.h"

#include <cstdio>
#include <cstring>

#include "db/cache/dbjob.h"
#include "events/evtpipe.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/cammanager.h"
#include "satellite/card/cammsg.h"
#include "satellite/card/cammsgca.h"
#include "satellite/card/cammsgcard.h"
#include "satellite/card/cammsgemail.h"
#include "satellite/card/cammsgppv.h"
#include "satellite/card/cammsgtune.h"
#include "satellite/card/camservices.h"
#include "satellite/card/camstate.h"

namespace {
constexpr int32_t kOwner = kOwnerApg;

bool Ignored(uint16_t c) {
  return c == 0x010E || (c >= 0x0110 && c <= 0x0112) || (c >= 0x0213 && c <= 0x0216) ||
         (c >= 0x040C && c <= 0x0410) || c == 0x0A02 || c == 0x0B04;
}
}  // namespace

Cam::Cam(EvtPipeControl* graph)
    : ZelCore(kOwnerApg), aCacheM(Pool(), kOwner), pLockM(new (Pool()) ZelLockUnshared()), nCookieM(kCamFirstCookie) {
  CamLockGuard guard(pLockM.get());
  pServicesM = new (Pool()) CamServices(graph, this);
  pManagerM = new (Pool()) CamManager(graph, this, pServicesM.get());
  nCookieM = kCamFirstCookie;
  ref<ZelHwCap> cap = new (Pool()) ZelHwCap();
  nDigitalTunersM = cap->GetDigitalTunerCount();
  pStateM = new (Pool()) CamState(nDigitalTunersM);
}

Cam::~Cam() {
  if (!nStoppedM) Stop();
}

void Cam::Stop() {
  nStoppedM = 1;
  if (pManagerM) pManagerM->Stop();
  if (pServicesM) pServicesM->Stop();
  pManagerM = nullptr;
  pServicesM = nullptr;
}

uint32_t Cam::SendMessage(int32_t input, CamMsg* message) {
  CamLockGuard guard(pLockM.get());
  return SendMessageLocked(input, message);
}

uint32_t Cam::SendMessageLocked(int32_t input, CamMsg* message) {
  if (message->GetCookie() == 0) message->SetCookie(NextCookie());
  message->SetFlag(input);
  if (pManagerM) pManagerM->Send(message->GetBuffer());
  return message->GetCookie();
}

bool Cam::SendAndWait(int32_t input, CamMsg* request, CamMsg* response, const timeval* timeout) {
  CamLockGuard guard(pLockM.get());
  if (request->GetCookie() == 0) request->SetCookie(NextCookie());
  request->SetFlag(input);
  response->SetFlag(input);
  response->SetCookie(request->GetCookie());
  if (!pManagerM) return false;
  if (!pManagerM->SetAndWait(request->GetBuffer(), response->GetBuffer(), timeout)) return false;
  return response->GetCookie() == request->GetCookie();
}

int32_t Cam::CacheFind(uint32_t cookie) {
  for (int32_t i = 0; i < aCacheM.Count(); i++)
    if (static_cast<CamMsg*>(aCacheM.Get(i).get())->GetCookie() == cookie) return i;
  return -1;
}

void Cam::CacheRemoveAt(int32_t i) {
  ref<ZelCore> m = aCacheM.Get(i);
  nNodesCachedM--;
  nBytesCachedM -= static_cast<CamMsg*>(m.get())->GetLength();
  aCacheM.Remove(i, 1);
}

void Cam::CacheAdd(CamMsg* message) {
  if (aCacheM.Count() >= kCamCacheMax) CacheRemoveAt(0);
  message->StampCachedAt();
  aCacheM.Append(message);
  nNodesCachedM++;
  // The ever counts run on in 32 bits, wrapping as the board's do: the
  // lengths are the card's claims, up to 65,535 a message.
  nNodesEverM = static_cast<int32_t>(static_cast<uint32_t>(nNodesEverM) + 1);
  nBytesCachedM += message->GetLength();
  nBytesEverM = static_cast<int32_t>(static_cast<uint32_t>(nBytesEverM) + message->GetLength());
}

int32_t Cam::CachedCount() {
  CamLockGuard guard(pLockM.get());
  return aCacheM.Count();
}

ref<CamMsg> Cam::TakeCachedMessage(uint32_t cookie) {
  CamLockGuard guard(pLockM.get());
  int32_t i = CacheFind(cookie);
  if (i < 0) return nullptr;
  ref<CamMsg> m(static_cast<CamMsg*>(aCacheM.Get(i).get()));
  CacheRemoveAt(i);
  return m;
}

void Cam::HandleIncomingMessage(const uint8_t* received) {
  CamLockGuard guard(pLockM.get());
  ref<CamMsg> m = ParseMessage(received);
  if (!m) return;
  int32_t i = CacheFind(m->GetCookie());
  if (i >= 0) CacheRemoveAt(i);
  CacheAdd(m.get());
  PostCamEvent(m->GetCommand(), m->GetCookie());
}

void Cam::PostCamEvent(uint16_t command, uint32_t cookie) {
  if (!pManagerM) return;
  EvtEvent e = EvtEvent::Make(kEvtCamMessage);
  e.SetWord(1, static_cast<uint32_t>(command) << 16);
  e.SetWord(2, cookie);
  pManagerM->PostEvent(e);
}

void Cam::RepostCachedMessages(EvtPipeControl* graph, EvtPipeElem* element) {
  CamLockGuard guard(pLockM.get());
  if (!pManagerM) return;
  graph->Connect(pManagerM.get(), element);
  for (int32_t i = 0; i < aCacheM.Count(); i++) {
    CamMsg* m = static_cast<CamMsg*>(aCacheM.Get(i).get());
    PostCamEvent(m->GetCommand(), m->GetCookie());
  }
}

ref<CamMsg> Cam::BuildMessage(uint16_t c, const uint8_t* r) {
  ZelMempool* p = Pool();
  switch (c) {
    case kCamSetControlWord: return new (p) SetControlWord(r);
    case kCamChannelChange: return new (p) ChannelChange(r);
    case kCamTuneToChannel: return new (p) TuneToChannel(r);
    case kCamAutoConfigureProgressReport: return new (p) AutoConfigureProgressReport(r);
    case kCamSignalStrengthReport: return new (p) SignalStrengthReport(r);
    case kCamAutoConfigureResultsReport: return new (p) AutoConfigureResultsReport(r);
    case kCamChannelChangeResponse: return new (p) ChannelChangeResponse(r);
    case kCamDisplayMessage: return new (p) DisplayMessage(r);
    case kCamCaDisplayMenu: return new (p) CaDisplayMenu(r);
    case kCamDisplayCaDialogBox: return new (p) DisplayCaDialogBox(r);
    case kCamDisplayCaTextEntry: return new (p) DisplayCaTextEntry(r);
    case kCamDefineCaMenu: return new (p) DefineCaMenu(r);
    case kCamCaPlainMessage: return new (p) CamMsg(r);
    case kCamNewEmail: return new (p) NewEmail(r);
    case kCamEmailAvailable: return new (p) EmailAvailable(r);
    case kCamDeleteEmailResponse: return new (p) DeleteEmailResponse(r);
    case kCamHandlePurchaseOffer: return new (p) HandlePurchaseOffer(r);
    case kCamPurchaseAbort: return new (p) PurchaseAbort(r);
    case kCamPurchaseActionResponse: return new (p) PurchaseActionResponse(r);
    case kCamCancelPurchaseResponse: return new (p) CancelPurchaseResponse(r);
    case kCamRetrievePurchasesResponse: return new (p) RetrievePurchasesResponse(r);
    case kCamSetCamConfig: return new (p) SetCamConfig(r);
    case kCamCopyStatus: return new (p) CopyStatus(r);
    case kCamUICamInserted: return new (p) UICamInserted(r);
    case kCamUICamRemoved: return new (p) UICamRemoved(r);
    case kCamExecuteTestResponse: return new (p) ExecuteTestResponse(r);
    case kCamServiceMessage: return new (p) CamServiceMessage(r);
    case kCamGetSubscriberInfoResponse: return new (p) GetSubscriberInfoResponse(r);
    case kCamGetUserLimitsResponse: return new (p) GetUserLimitsResponse(r);
    case kCamSetUserLimitsResponse: return new (p) SetUserLimitsResponse(r);
    case kCamPasswordCleared: return new (p) PasswordCleared(r);
    case kCamSetMarketId: return new (p) SetMarketId(r);
    default: break;
  }
  if (c >= kCamModemFirst && c <= kCamModemLast) return new (p) CamServiceMessage(r);
  return nullptr;
}

ref<CamMsg> Cam::ParseMessage(const uint8_t* received) {
  uint16_t command = CamMsgGetCommand(received);
  if (Ignored(command)) return nullptr;
  ref<CamMsg> m = BuildMessage(command, received);
  if (!m) {
    printf("* Danger of memory corruption - CAM: Incoming message,not recognized: 0x%x\n", command);
    fflush(stdout);
    return nullptr;
  }
  UpdateState(command, m.get());
  return m;
}

void Cam::UpdateState(uint16_t command, CamMsg* m) {
  CamState* st = pStateM.get();
  switch (command) {
    case kCamSetControlWord: {
      auto* w = static_cast<SetControlWord*>(m);
      st->nCwStatM = w->GetCwStat();
      CamInputState* in = st->Input(m->GetFlag() ? 1 : 0);
      if (in && (w->GetControlFlags() & 0x80)) in->nControlAM = st->nCwStatM & 1;
      if (in && (w->GetControlFlags() & 0x40)) in->nControlBM = st->nCwStatM & 1;
      break;
    }
    case kCamDisplayMessage: {
      auto* d = static_cast<DisplayMessage*>(m);
      st->nMessageCodeM = d->GetMessageCode();
      if (st->nMessageCodeM == 0xFF) {
        char text[kCamMessageTextMax + 1];
        uint32_t n = d->GetMessageText(text, sizeof text);
        st->SetMessageText(text, n);
      }
      break;
    }
    case kCamDefineCaMenu: {
      char name[kCamReceiveBufferBytes];
      static_cast<DefineCaMenu*>(m)->GetMenuName(name, sizeof name);
      st->pDynamicMenuNameM = new (Pool()) ZelString(name);
      printf("CAM sent FutureCamMenu name=%s\n", name);
      fflush(stdout);
      break;
    }
    case kCamNewEmail: st->nNewEmailM = static_cast<NewEmail*>(m)->IsEmailWaiting() ? 1 : 0; break;
    case kCamSetCamConfig: UpdateFromSetCamConfig(m); break;
    case kCamUICamInserted: {
      st->nCardPresentM = 1;
      ref<GetSubscriberInfo> info = new (Pool()) GetSubscriberInfo();
      SendMessageLocked(0, info.get());
      break;
    }
    case kCamUICamRemoved:
      st->nCardPresentM = 0;
      st->nPairedM = 0;
      break;
    case kCamGetUserLimitsResponse:
      st->nCardPresentM = static_cast<GetUserLimitsResponse*>(m)->GetStatus() == 0 ? 1 : 0;
      break;
    case kCamSetMarketId: UpdateFromMarketId(m); break;
    default: break;
  }
}

void Cam::UpdateFromSetCamConfig(CamMsg* m) {
  auto* c = static_cast<SetCamConfig*>(m);
  CamState* st = pStateM.get();
  st->nDynamicMenuM = c->HasDynamicMenu() ? 1 : 0;
  if (st->nDynamicMenuM) printf("CAM just turned on fHasDynamicCamMenu!\n");
  int32_t wasPaired = st->nPairedM;
  st->nPairedM = c->IsPaired() ? 1 : 0;
  if (c->GetCss() != st->nCssM) {
    st->nCssM = c->GetCss();
    if (DbRetryJob(Pool(), [&]() { return st->SaveCss(); }) != kZelOk)
      ZelLog(0, 6, "cam", "Can't update css in SatConfig");
  }
  ZelLog(0, 6, "cam", "Received SetCamConfig 0x0801, css = 0x%x", c->GetCss());
  if (!wasPaired && st->nPairedM) {
    printf("**Transition from unpaired to paired card.**\n");
    ref<GetUserLimits> limits = new (Pool()) GetUserLimits();
    SendMessageLocked(0, limits.get());
  }
  fflush(stdout);
}

void Cam::UpdateFromMarketId(CamMsg* m) {
  CamState* st = pStateM.get();
  uint8_t id = static_cast<SetMarketId*>(m)->GetMarketId();
  if (id != st->nMarketIdM || !st->nMarketIdKnownM) {
    st->nMarketIdM = id;
    st->nMarketIdKnownM = 1;
    if (DbRetryJob(Pool(), [&]() { return st->SaveMarketId(); }) != kZelOk)
      ZelLog(0, 6, "Cam", "Can't update market id in SatConfig");
  }
  ZelLog(0, 6, "Cam", "Received StsMarketId 0x0E0C, marketId = 0x%x", id);
}

void Cam::AnswerCamEvent(CamMsg* message) {
  CamLockGuard guard(pLockM.get());
  int32_t input = message->GetFlag() ? 1 : 0;
  switch (message->GetCommand()) {
    case kCamDisplayMessage: {
      ref<DisplayMessageResponse> r = new (Pool()) DisplayMessageResponse(3);
      SendMessageLocked(input, r.get());
      return;
    }
    case kCamHandlePurchaseOffer: {
      ref<HandlePurchaseOfferResponse> r = new (Pool()) HandlePurchaseOfferResponse(1);
      SendMessageLocked(input, r.get());
      return;
    }
    case 0x0301: case 0x0402: case 0x0801: case 0x080E: case 0x080F: case 0x0B02: case 0x0B06: return;
    default:
      ZelLog(0, 3, "Cam", "Dropped card event 0x%x", message->GetCommand());
      return;
  }
}

uint8_t Cam::SendPurchaseAction(int32_t input, const char* text, uint32_t offerValue, uint8_t* programStatus,
                                uint8_t* caStatus, const timeval* timeout) {
  ref<PurchaseAction> action = new (Pool()) PurchaseAction();
  action->SetAction(0);
  action->SetOfferValue(offerValue);
  action->SetMessageText(text);
  ref<PurchaseActionResponse> response = new (Pool()) PurchaseActionResponse();
  if (!SendAndWait(input, action.get(), response.get(), timeout)) {
    *programStatus = 0;
    *caStatus = 0;
    return 3;
  }
  *programStatus = response->GetProgramStatus();
  *caStatus = response->GetCaStatus();
  return response->GetCamStatus();
}

uint8_t Cam::SendPurchaseAction(int32_t input, const uint8_t* pipRecord, uint32_t tag, uint8_t* programStatus,
                                uint8_t* caStatus, const timeval* timeout) {
  ref<PurchaseAction> action = new (Pool()) PurchaseAction();
  action->SetAction(0);
  action->SetOfferValue(tag);
  action->SetPipRecord(pipRecord);
  ref<PurchaseActionResponse> response = new (Pool()) PurchaseActionResponse();
  if (!SendAndWait(input, action.get(), response.get(), timeout)) {
    *programStatus = 0;
    *caStatus = 0;
    return 3;
  }
  *programStatus = response->GetProgramStatus();
  *caStatus = response->GetCaStatus();
  return response->GetCamStatus();
}

uint32_t Cam::GetCardId(const timeval* timeout) {
  ref<ExecuteTest> test = new (Pool()) ExecuteTest(4);
  ref<ExecuteTestResponse> response = new (Pool()) ExecuteTestResponse();
  uint32_t id = 0;
  if (!SendAndWait(0, test.get(), response.get(), timeout) || !response->GetCardId(&id)) return 0;
  return id;
}

uint32_t Cam::SendSetting(int32_t input, int32_t* stored, bool value, CamMsg* message) {
  if (*stored == (value ? 1 : 0)) return 0;
  *stored = value ? 1 : 0;
  return SendMessageLocked(input, message);
}

void Cam::SetInputStateEnable(int32_t input, bool allowed) {
  ref<CaMessageAllowed> m = new (Pool()) CaMessageAllowed(allowed);
  CamLockGuard guard(pLockM.get());
  CamInputState* in = pStateM->Input(input);
  if (!in) return;
  uint32_t cookie = SendSetting(input, &in->nMessageAllowedM, allowed, m.get());
  if (cookie) pStateM->nLastMessageAllowedCookieM = cookie;
}

void Cam::SetInputStateFlag(int32_t input, bool allowed) {
  ref<CaMenuAllowed> m = new (Pool()) CaMenuAllowed(allowed);
  CamLockGuard guard(pLockM.get());
  CamInputState* in = pStateM->Input(input);
  if (!in) return;
  uint32_t cookie = SendSetting(input, &in->nMenuAllowedM, allowed, m.get());
  if (cookie) pStateM->nLastMenuAllowedCookieM = cookie;
}

void Cam::SetInputStateMode(int32_t input, bool enabled) {
  ref<EnableAVProcessing> m = new (Pool()) EnableAVProcessing(enabled);
  CamLockGuard guard(pLockM.get());
  CamInputState* in = pStateM->Input(input);
  if (in) SendSetting(input, &in->nAvEnabledM, enabled, m.get());
}

bool Cam::IsInputReady(int32_t input) {
  CamLockGuard guard(pLockM.get());
  CamInputState* in = pStateM->Input(input);
  if (!pStateM->nCardPresentM) return true;
  return in && in->nMessageAllowedM;
}
bool Cam::GetInputMenuAllowed(int32_t input) {
  CamLockGuard guard(pLockM.get());
  CamInputState* in = pStateM->Input(input);
  return in && in->nMenuAllowedM;
}
bool Cam::GetInputAvEnabled(int32_t input) {
  CamLockGuard guard(pLockM.get());
  CamInputState* in = pStateM->Input(input);
  return in && in->nAvEnabledM;
}
int32_t Cam::GetInputControlA(int32_t input) {
  CamLockGuard guard(pLockM.get());
  CamInputState* in = pStateM->Input(input);
  return in ? in->nControlAM : 0;
}
int32_t Cam::GetInputControlB(int32_t input) {
  CamLockGuard guard(pLockM.get());
  CamInputState* in = pStateM->Input(input);
  return in ? in->nControlBM : 0;
}

#define CAM_GETTER(type, name, expr) \
  type Cam::name() {                 \
    CamLockGuard guard(pLockM.get());      \
    return expr;                     \
  }
CAM_GETTER(uint8_t, GetTimeZoneByte, pStateM->nTimeZoneByteM)
CAM_GETTER(uint8_t, GetTimeZone, static_cast<uint8_t>(pStateM->nTimeZoneByteM & 0x7F))
CAM_GETTER(bool, GetDaylightSaving, (pStateM->nTimeZoneByteM & 0x80) != 0)
CAM_GETTER(uint8_t, GetMessageCode, pStateM->nMessageCodeM)
CAM_GETTER(uint8_t, GetCss, pStateM->nCssM)
CAM_GETTER(uint8_t, GetCwStat, pStateM->nCwStatM)
CAM_GETTER(uint32_t, GetLastMenuAllowedCookie, pStateM->nLastMenuAllowedCookieM)
CAM_GETTER(uint32_t, GetLastMessageAllowedCookie, pStateM->nLastMessageAllowedCookieM)
CAM_GETTER(bool, IsCardPresent, pStateM->nCardPresentM != 0)
CAM_GETTER(bool, IsCardPaired, pStateM->nPairedM != 0)
CAM_GETTER(bool, HasDynamicCamMenu, pStateM->nDynamicMenuM && pStateM->pDynamicMenuNameM)
CAM_GETTER(bool, HasNewEmail, pStateM->nNewEmailM != 0)
#undef CAM_GETTER

char* Cam::GetMessageText() {
  CamLockGuard guard(pLockM.get());
  uint32_t n = pStateM->nMessageLengthM;
  char* text = static_cast<char*>(Pool()->Alloc(n + 1, kOwner));
  memcpy(text, pStateM->MessageText(), n);
  text[n] = 0;
  return text;
}

bool Cam::GetMarketId(uint8_t* marketId) {
  CamLockGuard guard(pLockM.get());
  *marketId = pStateM->nMarketIdM;
  return pStateM->nMarketIdKnownM != 0;
}

ref<ZelString> Cam::GetDynamicMenuName() {
  CamLockGuard guard(pLockM.get());
  if (!pStateM->nDynamicMenuM || !pStateM->pDynamicMenuNameM) return nullptr;
  return new (Pool()) ZelString(pStateM->pDynamicMenuNameM.get());
}

void Cam::SetTimeZoneByte(uint8_t value) {
  CamLockGuard guard(pLockM.get());
  pStateM->nTimeZoneByteM = value;
}
void Cam::SetNewEmail(bool value) {
  CamLockGuard guard(pLockM.get());
  pStateM->nNewEmailM = value ? 1 : 0;
}
void Cam::SetCardPresent(bool value) {
  CamLockGuard guard(pLockM.get());
  pStateM->nCardPresentM = value ? 1 : 0;
}

void Cam::DumpCache() {
  CamLockGuard guard(pLockM.get());
  printf("\n    -------------- CAM CACHE -----------\n\n");
  for (int32_t i = 0; i < aCacheM.Count(); i++) {
    printf("    -------BEGIN CAM MESSAGE--------\n");
    static_cast<CamMsg*>(aCacheM.Get(i).get())->Dump();
    printf("    --------END CAM MESSAGE---------\n\n");
  }
  printf("    ------------------------------------\n");
  printf("    -----------CAM CACHE INF0------------\n");
  printf("    |    Nodes Currently Cached     %ld\n", static_cast<long>(nNodesCachedM));
  printf("    |    Nodes EVER Cached          %ld\n", static_cast<long>(nNodesEverM));
  printf("    |    Bytes Currently Used       %ld\n", static_cast<long>(nBytesCachedM));
  printf("    |    Bytes EVER Used            %ld\n", static_cast<long>(nBytesEverM));
  printf("    -------------------------------------\n");
  fflush(stdout);
}
