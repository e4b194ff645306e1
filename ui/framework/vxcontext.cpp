// The card's messages on their way to the screens: the context manager takes
// each announced message out of the card's cache once, and the parts that
// may want it see it in a fixed order before the current screen does; what
// nobody takes gets the card's default answer, so the card never waits.
#include "ui/framework/vxcontext.h"

#include <cstring>

#include "db/config/dbsetupgeneralconfig.h"
#include "events/evtpipe.h"
#include "input/usersource.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/userbroker.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "satellite/card/cam.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammanager.h"
#include "satellite/card/cammsg.h"
#include "satellite/card/cammsgcard.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/screenbase.h"
#include "video/satvideomanager.h"
#include "video/videomanager.h"

// Linked in with the satellite screens (null otherwise). The guide machine's
// look at every card message: 1 when it consumed it.
int32_t SatelliteCardMessage(CamMsg* message) __attribute__((weak));
// Demo mode follows the dealer record the card accepts.
void UpdateDealerDemoMode(ZelMempool* pool) __attribute__((weak));
// The subscriber number (or why there is none) as a text.
void GetSubscriberInfoText(ref<ZelString>* out, ZelMempool* pool, const GetSubscriberInfoResponse* response)
    __attribute__((weak));

namespace {

constexpr int32_t kChainingContext = 95;
constexpr int32_t kChainingMenuItem = 25;
constexpr uint8_t kChainingStatus = 7;
constexpr uint16_t kEvtCardText = 69;
// The text's room in the event: 19 characters and the NUL.
constexpr int32_t kCardTextBytes = 20;
constexpr int32_t kCardTextOffset = 4;

int32_t VideoManagerTakes(CamMsg* message) {
  ref<TvVideoManager> video = GetVideoManager();
  auto* satellite = dynamic_cast<TvVideoStelvixGuts*>(video.get());
  return satellite ? satellite->HandleCamMessage(message) : 0;
}

int32_t BrokerTakes(CamMsg* message) {
  // Read without the getter's check: a box whose broker did not start
  // still takes card messages.
  ref<ZelCore> held;
  PVRGlobals::GetEntry(&PVRGlobals::pUserBrokerM, &held);
  return held ? static_cast<UserBroker*>(held.get())->HandleCamMessage(message) : 0;
}

}  // namespace

void ConnectCardToScreens(EvtPipeControl* cardGraph, ContextManager* contexts) {
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (cam && cardGraph && contexts) cam->RepostCachedMessages(cardGraph, contexts);
}

void DisconnectCardFromScreens(EvtPipeControl* cardGraph, ContextManager* contexts) {
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (cam && cam->Manager() && cardGraph && contexts) cardGraph->Disconnect(cam->Manager(), contexts);
}

void BaseContext::HandleCamMessage(ContextManager* contexts, const EvtEvent& event) {
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (!cam) return;
  ref<CamMsg> message = cam->TakeCachedMessage(event.Word(2));
  if (!message) return;
  if (SatelliteCardMessage && SatelliteCardMessage(message.get())) return;
  if (VideoManagerTakes(message.get())) return;
  if (BrokerTakes(message.get())) return;
  ref<BaseContext> screen = contexts ? contexts->GetCurrentContext() : nullptr;
  if (screen && screen->OnCamMessage(message.get())) return;
  cam->AnswerCamEvent(message.get());
}

void BaseContext::OnCardMessage(const EvtEvent& event) {
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (!cam) return;
  ref<CamMsg> message = cam->TakeCachedMessage(event.Word(2));
  if (message && !OnCamMessage(message.get())) cam->AnswerCamEvent(message.get());
}

int32_t VxContext::OnCamMessage(CamMsg* message) {
  if (!message || FInGosub()) return 0;
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (!cam) return 0;
  ZelMempool* pool = ZelThread::CurrentPool();
  switch (message->GetCommand()) {
    case kCamSetCamConfig:
    case kCamUICamInserted:
      if (UpdateDealerDemoMode) UpdateDealerDemoMode(pool);
      return 1;
    case kCamCopyStatus: {
      if (static_cast<CopyStatus*>(message)->GetCopyStatus() != kChainingStatus) return 0;
      ZelLog(0, 6, "Vismora", "**Cam Initiated Chaining**");
      RecordUserActivity();
      if (FSetupNotComplete(1) || !pContextsM || pContextsM->GetCurrentContextId() == kChainingContext) return 1;
      NavigationMgr* navigation = pContextsM->GetNavigationMgr();
      if (navigation && navigation->GetCurrentItem() != kChainingMenuItem)
        navigation->GotoMenuItem(kChainingMenuItem, nullptr);
      return 1;
    }
    case kCamGetSubscriberInfoResponse: {
      ref<ZelString> text;
      if (GetSubscriberInfoText)
        GetSubscriberInfoText(&text, pool, static_cast<GetSubscriberInfoResponse*>(message));
      EvtEvent notice = EvtEvent::Make(kEvtCardText);
      if (text) {
        const std::string utf8 = text->Utf8();
        memcpy(notice.Bytes() + kCardTextOffset, utf8.data(),
               utf8.size() < kCardTextBytes - 1 ? utf8.size() : kCardTextBytes - 1);
      }
      if (pContextsM) pContextsM->PostEvent(notice);
      return 1;
    }
    default:
      return 0;
  }
}
