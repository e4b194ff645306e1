#include "db/core/dbloaderbase.h"

#include <cstdio>

#include "db/core/dbloadgeneric.h"

DbLoaderBase::DbLoaderBase(int32_t mode)
    : ZelCore(kOwnerDatabase), pGenericM(nullptr) {
  pGenericM = new (Pool()) DbLoadGeneric(this, mode);
  ZelCore::Ref(pGenericM);
}

DbLoaderBase::~DbLoaderBase() { ZelCore::Unref(pGenericM); }

ZelStatus DbLoaderBase::AttrIntObj(uint32_t attr, int32_t serverId, int32_t type) {
  char text[16];
  snprintf(text, sizeof text, "%ld", static_cast<long>(serverId));
  return AttrObj(attr, text, type);
}
