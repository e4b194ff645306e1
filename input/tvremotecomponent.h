#pragma once
// The remote-control bus component: bus clients grab keys, and every key
// event of a grabbed key goes to its holder instead of the screens. Used from
// one thread (the context manager's, or the stand-alone program's listener),
// so it takes no lock of its own.
#include <cstdint>

#include "events/TvBusServerComponentZelImpl.h"
#include "input/tvremoteprotocol.h"
#include "runtime/zelarray.h"

// Status of SendEvent: no client holds the key (the screens take it).
inline constexpr ZelStatus kTvRemoteNotHeld = 0x1C0001;
// Status of BuildEvent: the key has no bus number.
inline constexpr ZelStatus kTvRemoteNoBusNumber = 0xFFFF;

class TvRemoteComponent : public TvBusServerComponentZelImpl {
 public:
  // One per connected client.
  class Client : public Session {
   public:
    Client(TvRemoteComponent* component, TvBusSession* busSession);
    ~Client() override;
    // The bus key numbers granted to it.
    ZelArray keysM;
  };

  // Make with operator new(size, pool).
  TvRemoteComponent();
  ~TvRemoteComponent() override;

  // Connects to the bus and serves 0x12005 with the protocol's descriptions.
  ZelStatus Register();

  ZelStatus CreateClient(TvBusSession* busSession, ZelCore** out) override;
  // Releases the client's keys, then closes its session.
  void OnClientClosed(ZelCore* client) override;
  // A request (re)grants keys; any other message answers 0x180009.
  ZelStatus HandleMessage(ZelCore* client, uint32_t typeId, void* message) override;

  // Updates the keys down and the repeat count for a press (0), release (1)
  // or repeat (2), and makes the event in the component's pool (free it with
  // FreeEvent). 0, or 0xFFFF when the key has no bus number (the event is
  // made all the same).
  ZelStatus BuildEvent(uint16_t subCode, TvKeyCode code, int32_t address, int32_t source, TvRemoteEvent** out);
  // To the client holding the event's key: 0 when sent, 0x1C0001 when nobody
  // holds it, or the bus's send status (logged).
  ZelStatus SendEvent(const TvRemoteEvent* event);
  void FreeEvent(TvRemoteEvent* event);

  // The holder of a bus key, or null.
  Client* Owner(int32_t busKey) const;

  // Fields in order.
  ZelCoreArray ownersM;  // by bus key number
  ZelArray keysDownM;    // bus key numbers in press order
  int32_t nRepeatM;

 private:
  void Release(Client* client);
  ZelStatus Grant(Client* client, const TvRemoteRequest* request);
};
