#include "runtime/poolregistry.h"

#include "runtime/spinlock.h"

ZelPoolRegistry::ZelPoolRegistry(int32_t owner) : ZelSeed(owner), pHeadM(nullptr), nLockM(0) {}

ZEL_FOREIGN_OBJECTS int32_t ZelPoolRegistry::Register(int32_t key, ZelSeed* object) {
  ZelSpinGuard guard(&nLockM);
  Entry** tail = &pHeadM;
  for (Entry* e = pHeadM; e; e = e->next) {
    if (e->key == key) return 0;
    tail = &e->next;
  }
  Entry* entry = static_cast<Entry*>(pPoolM->Alloc(sizeof(Entry), kOwnerZel));
  entry->key = key;
  entry->object = ZelSeed::RefSeed(object);
  entry->next = nullptr;
  *tail = entry;
  return 1;
}

ZEL_FOREIGN_OBJECTS ZelSeed* ZelPoolRegistry::Lookup(int32_t key) {
  ZelSpinGuard guard(&nLockM);
  for (Entry* e = pHeadM; e; e = e->next)
    if (e->key == key) return e->object;
  return nullptr;
}

ZEL_FOREIGN_OBJECTS ZelSeed* ZelPoolRegistry::Unregister(int32_t key) {
  Entry* found = nullptr;
  {
    ZelSpinGuard guard(&nLockM);
    for (Entry** link = &pHeadM; *link; link = &(*link)->next) {
      if ((*link)->key == key) {
        found = *link;
        *link = found->next;
        break;
      }
    }
  }
  if (!found) return nullptr;
  ZelSeed* object = found->object;
  pPoolM->Free(found);
  // A null object may have been registered; it holds no reference.
  if (object) __atomic_fetch_sub(&object->nRefsM, 1, __ATOMIC_ACQ_REL);
  return object;
}
