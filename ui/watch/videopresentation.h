#pragma once
// Full-screen video for another process over the bus: while a client's
// session exists the interface's process owns the on-screen display, and
// the client drives a speed indicator over the picture and the picture's
// rectangle.
#include <cstdint>

#include "events/tvbusservice.h"
#include "events/tvbussession.h"
#include "runtime/zelstatus.h"
#include "ui/framework/uilibservices.h"
#include "video/outputstate.h"
#include "video/videobus.h"

class VxOsdScreen;
class WatchVideoWidget;
class ZelMempool;

inline constexpr uint32_t kVideoPresentationProtocol = 0x10300;
inline constexpr uint32_t kVideoPresentationSignature = 0x6B5A0E31;
// events/idl/videobus.idl
inline constexpr uint32_t kPresentationIndicatorId = 0x10301;
inline constexpr uint32_t kPresentationIndicatorSetId = 0x10302;
inline constexpr uint32_t kPresentationKeyId = 0x12004;

class VideoPresentationSession : public OutputControlSession {
 public:
  // Takes the display over for this process (see the source for the order).
  VideoPresentationSession(TvBusServiceZelImpl* service, TvBusSession* busSession);
  // Gives the display back to the process that had it before.
  ~VideoPresentationSession() override;

  ZelStatus HandleMessage(uint32_t typeId, void* message) override;

  WatchVideoWidget* Widget() const { return pWidgetM.get(); }
  VxOsdScreen* Screen() const { return pScreenM.get(); }
  int32_t SavedAccessorPid() const { return nSavedAccessorPidM; }

  // The picture's rectangle from a client's: x and width grow by a tenth.
  static TvVideoRect ScaledVideoRect(const VideoWindowSet& rect);

 protected:
  // The output's picture rectangle; a test replaces it.
  virtual void ApplyVideoRect(const TvVideoRect& rect);

 private:
  ref<WatchVideoWidget> pWidgetM;
  ref<VxOsdScreen> pScreenM;
  int32_t nSavedAccessorPidM;
};

class VideoPresentationService
    : public VideoBusService<VideoPresentationSession, kVideoPresentationProtocol, kVideoPresentationSignature> {
 public:
};
