#pragma once
// A server component serves one protocol from a loop its owner runs (in the
// owner's thread, without locks).
#include <cstdint>

#include "events/tvbusservice.h"
#include "runtime/zelcore.h"
#include "runtime/zellogger.h"
#include "runtime/zelstatus.h"

struct TvBusConnection;
struct TvBusSession;
struct TvMarshalCallouts;

class TvBusServerComponentZelImpl : public ZelCore {
 public:
  // The default client object.
  class Session : public ZelCore {
   public:
    Session(TvBusServerComponentZelImpl* component, TvBusSession* busSession);
    ~Session() override;
    ref<TvBusServerComponentZelImpl> pComponentM;
    TvBusSession* pBusSessionM;
  };

  TvBusServerComponentZelImpl(const char* name, uint32_t protocolId, uint32_t checksum);
  ~TvBusServerComponentZelImpl() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  // 0x180008 unless started; unregisters, disconnects an own connection.
  virtual ZelStatus Stop();
  // A client object for a new bus session (one reference to the caller), or
  // null for none.
  virtual ZelStatus CreateClient(TvBusSession* busSession, ZelCore** out);
  // Default: closes the client's bus session and forgets it.
  virtual void OnClientClosed(ZelCore* client);
  // The message becomes the implementation's (free it through GetCallouts()).
  // 0x18000A ends the run loop.
  virtual ZelStatus HandleMessage(ZelCore* client, uint32_t typeId, void* message) = 0;

  // 0x180007 when started.
  ZelStatus StartOwnConnection(TvBusChainedLookupFn lookup, void* lookupUserData);
  ZelStatus Attach(TvBusConnection* connection);
  int32_t GetFd() const;
  ZelStatus ProcessOneEvent();
  TvMarshalCallouts* GetCallouts() const { return pCalloutsM; }
  ZelStatus Run(TvBusChainedLookupFn lookup, void* lookupUserData);
  ZelStatus RunLoop();

  ZelStatus Status() const { return nStatusM; }
  int32_t Registered() const { return bRegisteredM; }

  // Fields in order.
  uint32_t nProtocolIdM;
  uint32_t nChecksumM;
  TvMarshalCallouts* pCalloutsM;
  ref<ZelLogger> pLoggerM;
  ZelStatus nStatusM;
  TvBusConnection* pConnectionM;
  int32_t bOwnConnectionM;
  int32_t bRegisteredM;
  int32_t bRunM;
  // Callouts this component made for its own connection (released on Stop).
  TvMarshalCallouts* pOwnCalloutsM;

 private:
  ZelStatus Register();
};

class TvBusAutoServerComponentZelImpl : public TvBusServerComponentZelImpl {
 public:
  TvBusAutoServerComponentZelImpl(const char* name, uint32_t protocolId, uint32_t checksum)
      : TvBusServerComponentZelImpl(name, protocolId, checksum) {
    bRunM = 1;
  }
};
