#pragma once
// The callouts object that ties the bus and the marshaller to a type
// registry, and the per-program client globals that hold the registry for
// bus clients (kept in the thread group's bus globals slot).
#include <cstdint>

#include "events/tvidl.h"
#include "events/tvmarshal.h"
#include "runtime/zelcore.h"

class ZelMempool;

class TvMarshalCalloutsZelImplClientData : public ZelCore {
 public:
  // Make with operator new(size, pool). Without a registry a new one is made
  // over the chained lookup, with file search on; the registry then
  // allocates its definition data through these callouts.
  TvMarshalCalloutsZelImplClientData(TvIdlRegistryZelImpl* registry, TvIdlLookupFn lookup,
                                     void* lookupUserData);
  // Detaches the callouts from the registry and releases it.
  ~TvMarshalCalloutsZelImplClientData() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  TvMarshalCallouts* Callouts() { return &calloutsM; }
  TvIdlRegistryZelImpl* Registry() const { return pRegistryM.get(); }
  // The object whose embedded record this is.
  static TvMarshalCalloutsZelImplClientData* FromCallouts(const TvMarshalCallouts* callouts);

  ref<TvIdlRegistryZelImpl> pRegistryM;
  TvIdlLookupFn pfnLookupM;
  void* pLookupUserDataM;
  TvMarshalCallouts calloutsM;
};

// Factories: the embedded record, holding one reference to its object.
TvMarshalCallouts* TvNewMarshalCalloutsForRegistry(ZelMempool* pool, TvIdlRegistryZelImpl* registry);
TvMarshalCallouts* TvNewMarshalCalloutsWithLookup(ZelMempool* pool, TvIdlLookupFn lookup,
                                                  void* lookupUserData);
TvMarshalCallouts* TvNewMarshalCallouts(ZelMempool* pool);
// Drops the reference a factory gave (null ignored).
void TvReleaseMarshalCallouts(TvMarshalCallouts* callouts);

class TvIdlZelClientGlobals : public ZelCore {
 public:
  // Make with operator new(size, pool): a registry with file search on and no
  // chained lookup, and callouts over it.
  TvIdlZelClientGlobals();
  ~TvIdlZelClientGlobals() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  // Puts a new one (made in pool) into the current thread group's slot,
  // releasing the previous one.
  static void Install(ZelMempool* pool);
  static void Clear();
  // A new reference to the installed one, or null.
  static ref<TvIdlZelClientGlobals> Get();
  // The installed one's callouts record, without a new reference;
  // null when none is installed.
  static TvMarshalCallouts* ClientCallouts();
  // A new reference to the installed one's registry, or null.
  static ref<TvIdlRegistryZelImpl> ClientRegistry();

  volatile int32_t nLockM;
  ref<TvIdlRegistryZelImpl> pRegistryM;
  ref<TvMarshalCalloutsZelImplClientData> pCalloutsM;
};
