// The interface's input factory.
#include "input/remoteinput/makeremoteinput.h"

#include "db/config/dbsetupgeneralconfig.h"
#include "graphics/uilibglobals.h"
#include "input/remoteselect.h"
#include "pvr/recorder/runningversion.h"
#include "runtime/zelstring.h"
#include "ui/framework/vismoraeventsource.h"

namespace {

// Creates the input device from the resource flags and the serial-control feature, then connects
// it to the interface. The device gets its front-panel table, its accepted address and the repeat
// timer of a new event source built over the given graph. Device and source are also handed to the
// interface globals, which are created on the way when absent.
int32_t SerialControlEnabled(ZelMempool* pool) {
  ref<ZelString> feature = new (pool) ZelString("SF_SerialCtrl");
  return IsServiceFeatureOn(pool, feature);
}

}  // namespace

ref<IrDevice> MakeRemoteInput(ZelMempool* pool, EvtPipeControl* graph) {
  if (!graph) return nullptr;
  RemoteProtocolFlags flags = ReadRemoteProtocolFlags();
  // No configuration says the satellite receiver is worked by IR: 0 keeps
  // the serial link's choice to the service feature and "qsvcon".
  const int32_t satelliteIr = 0;
  ref<IrDevice> device = CreateRemoteDevice(pool, flags.sony20, flags.sony15, flags.sony12, flags.nec,
                                            flags.standAloneOff, flags.comboOff, satelliteIr,
                                            SerialControlEnabled(pool));
  if (!device) return nullptr;
  device->SetLookupTable(kFrontPanelProtocol, BuildFrontPanelTable());
  ref<UiLibGlobals> globals = GetUiLibGlobals();
  // If the globals cannot be created, the device is still set up and returned, only without being
  // registered.
  if (!globals && CreateUiLibGlobals() == 0) globals = GetUiLibGlobals();
  if (globals) globals->SetIrDevice(device.get());
  device->SetAcceptedAddress(GetRemoteAddress());
  ref<VismoraEventSource> source = new (pool) VismoraEventSource(graph);
  device->SetRepeatTimer(&source->Timer());
  if (globals) globals->SetInputSource(source.get());
  return device;
}
