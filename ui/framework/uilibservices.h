#pragma once
// The interface library's own bus services ("uilib"): the video
// presentation service, which lives with the watching screens and is
// reached through a weak declaration.
#include <cstdint>

#include "events/tvbusservice.h"

class TvBusHandlerZelImpl;
class ZelMempool;

// Defined by the watching screens' library; absent (null) without it.
void RegisterVideoPresentationService(ZelMempool* pool, TvBusHandlerZelImpl* handler) __attribute__((weak));

class UiLibServices : public TvBusServicesHelper {
 public:
  UiLibServices();
  // With "uilib" enabled, the presentation service joins the handler.
  int32_t AddServices(ZelMempool* pool) override;
  int32_t RemoveServices(ZelMempool* pool) override;
};
