// The callouts object over a type registry, and the client globals.
#include "events/tvmarshalcallouts.h"

#include <cstddef>

#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zelthread.h"

namespace {

// Connects a type registry to the plain function table that the marshaller calls. The static
// callbacks turn the table's userData back into the owning object and use that object's pool or
// registry. The table is embedded in its object, so its address is good only while something holds
// a reference; the factories take one and TvReleaseMarshalCallouts drops it. The client globals
// keep one registry and one callouts object in the current thread group's slot.
void* CalloutAlloc(size_t size, void* userData) {
  auto* self = static_cast<TvMarshalCalloutsZelImplClientData*>(userData);
  // Pool sizes are 32 bits wide here; a request above 0x7fffffff gives null instead of being cut
  // down by the cast.
  if (size > 0x7fffffffu) return nullptr;
  return self->Pool()->Alloc(static_cast<uint32_t>(size), kOwnerIdl);
}

void CalloutFree(void* memory, void* userData) {
  auto* self = static_cast<TvMarshalCalloutsZelImplClientData*>(userData);
  if (memory) self->Pool()->Free(memory);
}

void* CalloutLookup(void* userData, uint32_t typeId, uint32_t* kind) {
  auto* self = static_cast<TvMarshalCalloutsZelImplClientData*>(userData);
  // FindStruct in the marshaller takes a null result to mean that there is no definition.
  return self->pRegistryM ? self->pRegistryM->GetDefinitionData(typeId, kind) : nullptr;
}

}  // namespace

TvMarshalCalloutsZelImplClientData::TvMarshalCalloutsZelImplClientData(TvIdlRegistryZelImpl* registry,
                                                                       TvIdlLookupFn lookup,
                                                                       void* lookupUserData)
    : ZelCore(kOwnerIdl), pRegistryM(registry), pfnLookupM(lookup), pLookupUserDataM(lookupUserData) {
  // The callbacks and FromCallouts cast this pointer back, so it must stay the object itself.
  calloutsM.userData = this;
  calloutsM.alloc = &CalloutAlloc;
  calloutsM.free = &CalloutFree;
  calloutsM.lookup = &CalloutLookup;
  // The lookup pair takes effect only in a registry made here; a registry passed in keeps its own
  // lookup and search setting.
  if (!pRegistryM) {
    pRegistryM = new (Pool()) TvIdlRegistryZelImpl(pfnLookupM, pLookupUserDataM);
    pRegistryM->SetSearchFiles(1);
  }
  pRegistryM->SetCallouts(&calloutsM);
}

TvMarshalCalloutsZelImplClientData::~TvMarshalCalloutsZelImplClientData() {
  // Another callouts object over the same registry may have put in its own record since; that one
  // must stay.
  if (pRegistryM && pRegistryM->Callouts() == &calloutsM) pRegistryM->SetCallouts(nullptr);
  pRegistryM = nullptr;
}

void TvMarshalCalloutsZelImplClientData::Query(void* interfaceId, ref<ZelCore>* out) {
  ZelCore::Query(interfaceId, out);
}

TvMarshalCalloutsZelImplClientData* TvMarshalCalloutsZelImplClientData::FromCallouts(
    const TvMarshalCallouts* callouts) {
  return callouts ? static_cast<TvMarshalCalloutsZelImplClientData*>(callouts->userData) : nullptr;
}

static TvMarshalCallouts* Hand(TvMarshalCalloutsZelImplClientData* object) {
  ZelCore::Ref(object);  // the record's reference, dropped by TvReleaseMarshalCallouts
  return object->Callouts();
}

TvMarshalCallouts* TvNewMarshalCalloutsForRegistry(ZelMempool* pool, TvIdlRegistryZelImpl* registry) {
  return Hand(new (pool) TvMarshalCalloutsZelImplClientData(registry, nullptr, nullptr));
}

TvMarshalCallouts* TvNewMarshalCalloutsWithLookup(ZelMempool* pool, TvIdlLookupFn lookup,
                                                  void* lookupUserData) {
  return Hand(new (pool) TvMarshalCalloutsZelImplClientData(nullptr, lookup, lookupUserData));
}

TvMarshalCallouts* TvNewMarshalCallouts(ZelMempool* pool) {
  return Hand(new (pool) TvMarshalCalloutsZelImplClientData(nullptr, nullptr, nullptr));
}

void TvReleaseMarshalCallouts(TvMarshalCallouts* callouts) {
  if (callouts) ZelCore::Unref(TvMarshalCalloutsZelImplClientData::FromCallouts(callouts));
}

// --- client globals ---

TvIdlZelClientGlobals::TvIdlZelClientGlobals() : ZelCore(kOwnerDatabase), nLockM(0) {
  pRegistryM = new (Pool()) TvIdlRegistryZelImpl(nullptr, nullptr);
  pRegistryM->SetSearchFiles(1);
  // Sharing the registry made above keeps the constructor from creating a second one.
  pCalloutsM = new (Pool()) TvMarshalCalloutsZelImplClientData(pRegistryM.get(), nullptr, nullptr);
}

TvIdlZelClientGlobals::~TvIdlZelClientGlobals() {
  // Definitions loaded from files free their data through the callouts:
  // let the callouts object drop the registry's last reference.
  pRegistryM = nullptr;
  pCalloutsM = nullptr;
}

void TvIdlZelClientGlobals::Query(void* interfaceId, ref<ZelCore>* out) {
  ZelCore::Query(interfaceId, out);
}

void TvIdlZelClientGlobals::Install(ZelMempool* pool) {
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  if (!group) return;
  ref<TvIdlZelClientGlobals> globals = new (pool) TvIdlZelClientGlobals;
  group->SetBusGlobals(globals.get());
}

void TvIdlZelClientGlobals::Clear() {
  if (ZelThreadGroup* group = ZelThread::CurrentGroup()) group->SetBusGlobals(nullptr);
}

ref<TvIdlZelClientGlobals> TvIdlZelClientGlobals::Get() {
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  if (!group) return nullptr;
  ref<ZelCore> slot = group->BusGlobals();
  // The slot is typed as ZelCore, so this cast relies on Install being what fills it.
  return ref<TvIdlZelClientGlobals>(static_cast<TvIdlZelClientGlobals*>(slot.get()));
}

TvMarshalCallouts* TvIdlZelClientGlobals::ClientCallouts() {
  ref<TvIdlZelClientGlobals> globals = Get();
  if (!globals) return nullptr;
  // Declared after globals, so the lock is released before that reference drops; the lock lives
  // inside the object.
  ZelSpinGuard guard(&globals->nLockM);
  return globals->pCalloutsM->Callouts();
}

ref<TvIdlRegistryZelImpl> TvIdlZelClientGlobals::ClientRegistry() {
  ref<TvIdlZelClientGlobals> globals = Get();
  if (!globals) return nullptr;
  ZelSpinGuard guard(&globals->nLockM);
  // The returned reference is made while the lock is still held, since the guard is destroyed
  // after the return value is built.
  return globals->pRegistryM;
}
