// The video presentation service of the interface's bus.
#include "ui/watch/videopresentation.h"

#include <unistd.h>

#include <cstring>

#include "events/tvbushandler.h"
#include "graphics/osd.h"
#include "graphics/vxosdscreen.h"
#include "input/tvremoteprotocol.h"
#include "ui/watch/watchvideowidget.h"
#include "video/videoproxy.h"

namespace {

// The screens' own display mode; a session shows in mode 1.
constexpr int32_t kScreensDisplayMode = 2;
constexpr int32_t kPresentationDisplayMode = 1;

// The widget's drawing, reached from the session.
class PresentationWidget : public WatchVideoWidget {
 public:
  using WatchVideoWidget::WatchVideoWidget;
  void Redraw() { DrawIndicator(); }
};

void SetDisplayMode(int32_t mode) {
  if (ref<Osd> osd = Osd::Current()) osd->SetDisplayMode(mode);
}

// Between the two steps the id must still be 0: anyone else changing it
// means two processes believe they draw.
void HandOverAccessor(OsdManager* manager, int32_t pid) {
  if (!manager) return;
  manager->ClearAccessor();
  RegisterOsdAccessorPid(manager, pid);
}

}  // namespace

VideoPresentationSession::VideoPresentationSession(TvBusServiceZelImpl* service, TvBusSession* busSession)
    : OutputControlSession(service, busSession), nSavedAccessorPidM(0) {
  ref<OsdManager> manager = GetOsdManager();
  if (manager) nSavedAccessorPidM = manager->nAccessorPidM;
  HandOverAccessor(manager.get(), static_cast<int32_t>(getpid()));

  pScreenM = new (Pool()) VxOsdScreen();
  Rect full;
  full.SetXYWH(0, 0, 720, 480);
  ref<VxOsdRegion> region = pScreenM->CreateRegion(full, 1, 1);
  if (region && region->GetOsdRegion()) region->GetOsdRegion()->SetShown(1);
  SetDisplayMode(kPresentationDisplayMode);
  pScreenM->Clear();

  // The base made the watch proxy of the output-control session type.
  auto* proxy = static_cast<TvVideoWatchProxy*>(pProxyM.get());
  pWidgetM = new (Pool()) PresentationWidget(proxy, region.get(), nullptr);
  pWidgetM->Erase();
}

VideoPresentationSession::~VideoPresentationSession() {
  pWidgetM = nullptr;
  if (pProxyM) pProxyM->Close();
  pProxyM = nullptr;
  // Nested sessions each put back the id they found.
  HandOverAccessor(GetOsdManager().get(), nSavedAccessorPidM);
  pScreenM = nullptr;
  SetDisplayMode(kScreensDisplayMode);
}

TvVideoRect VideoPresentationSession::ScaledVideoRect(const VideoWindowSet& rect) {
  // 16-bit arithmetic, as the output takes it.
  auto scale = [](uint16_t v) { return static_cast<int16_t>(static_cast<int16_t>(v * 11) / 10); };
  return TvVideoRect{scale(rect.x), static_cast<int16_t>(rect.y), scale(rect.width), static_cast<int16_t>(rect.height)};
}

void VideoPresentationSession::ApplyVideoRect(const TvVideoRect& rect) {
  if (pProxyM) pProxyM->SetVideoRect(rect, nullptr);
}

ZelStatus VideoPresentationSession::HandleMessage(uint32_t typeId, void* message) {
  switch (typeId) {
    case kPresentationIndicatorId: {
      // A malformed peer's missing record reads as 0 but is still answered.
      int32_t flag = 0;
      if (message) memcpy(&flag, message, sizeof flag);
      pWidgetM->SetShowIndicator(flag);
      Answer(kPresentationIndicatorSetId, &flag, false);
      return kZelOk;
    }
    case kPresentationKeyId:
      if (message) pWidgetM->HandleKey(static_cast<TvRemoteEvent*>(message)->keyCode);
      return kZelOk;
    case kVideoWindowId: {
      if (!message) return kVideoBusNotHandled;
      auto* m = static_cast<VideoWindow*>(message);
      VideoWindowSet rect = {m->x, m->y, m->width, m->height};
      pWidgetM->SetRect(TvVideoRect{static_cast<int16_t>(rect.x), static_cast<int16_t>(rect.y),
                                    static_cast<int16_t>(rect.width), static_cast<int16_t>(rect.height)});
      pWidgetM->Erase();
      static_cast<PresentationWidget*>(pWidgetM.get())->Redraw();
      ApplyVideoRect(ScaledVideoRect(rect));
      return Answer(kVideoWindowSetId, &rect, false);
    }
    default:
      return OutputControlSession::HandleMessage(typeId, message);
  }
}

void RegisterVideoPresentationService(ZelMempool* pool, TvBusHandlerZelImpl* handler) {
  if (!handler) return;
  ref<TvBusServiceZelImpl> service = new (pool) VideoPresentationService();
  handler->AddService(service.get());
}
