// Stand-ins for the bus half of the switcher (transport 3), weak so that the
// service bus replaces them with its relay: the TvBusHeader and its payload,
// the specials (close, protocol announcements, ACKNOWLEDGE_STARTUP), the
// sessions and the monitor service. Until then a bus client's handshake is
// answered and its first message ends the connection.
#include "events/evtswitcher.h"
#include "runtime/zellogger.h"

#define EVT_WEAK __attribute__((weak))

EVT_WEAK void EvtSwitcherBusMessage(EvtSwitcher* switcher, TvEventSwitcherClient* client) {
  switcher->Logger()->LogAtDefault("Client %s disconnecting", client->Describe());
  switcher->MarkDead(client);
}
EVT_WEAK void EvtSwitcherBusClientAttached(EvtSwitcher*, TvEventSwitcherClient*) {}
EVT_WEAK void EvtSwitcherBusClientRemoved(EvtSwitcher*, TvEventSwitcherClient*) {}
