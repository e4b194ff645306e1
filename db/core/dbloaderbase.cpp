#include "db/core/dbloaderbase.h"

#include <charconv>

#include "db/core/dbloadgeneric.h"

DbLoaderBase::DbLoaderBase(int32_t mode)
    : ZelCore(kOwnerDatabase), pGenericM(nullptr) {
  pGenericM = new (Pool()) DbLoadGeneric(this, mode);
  ZelCore::Ref(pGenericM);
}

DbLoaderBase::~DbLoaderBase() { ZelCore::Unref(pGenericM); }

ZelStatus DbLoaderBase::AttrIntObj(uint32_t attr, int32_t serverId, int32_t type) {
  // The id's decimal text, as "%ld" writes it; every reference of a slice
  // comes this way, so no formatting call per value.
  char text[16];
  *std::to_chars(text, text + sizeof text - 1, serverId).ptr = '\0';
  return AttrObj(attr, text, type);
}
