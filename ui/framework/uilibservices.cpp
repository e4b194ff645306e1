// The interface library's bus services.
#include "ui/framework/uilibservices.h"

namespace {
constexpr const char* kServiceName = "uilib";
}

UiLibServices::UiLibServices() : TvBusServicesHelper(kOwnerOsd) {}

int32_t UiLibServices::AddServices(ZelMempool* pool) {
  const int32_t enabled = TvBusServiceEnabled(kServiceName);
  if (enabled == 1 && RegisterVideoPresentationService) RegisterVideoPresentationService(pool, pHandlerM.get());
  return enabled;
}

int32_t UiLibServices::RemoveServices(ZelMempool*) { return TvBusServiceEnabled(kServiceName); }
