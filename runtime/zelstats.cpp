#include "runtime/zelstats.h"

uint32_t ZelStatCounterHash(const ZelStatCounterKey* k) {
  return k->key ^ (static_cast<uint32_t>(k->pid) & 0xFFFF);
}

int32_t ZelStatCounterCompare(const ZelStatCounterKey* a, const ZelStatCounterKey* b) {
  if (a->key != b->key) return a->key < b->key ? -1 : 1;
  if (a->pid != b->pid) return a->pid < b->pid ? -1 : 1;
  return 0;
}

ZelStatCounter::ZelStatCounter(uint32_t key, int32_t pid) : ZelCore(kOwnerExecutive), accM{}, idM{key, pid} {
  accM.startMark = ZelReadTimeBase();
}

ZelStatCounter::~ZelStatCounter() {}

ZelStatElement::ZelStatElement(int32_t type, uint32_t key, int32_t pid)
    : ZelCore(kOwnerExecutive),
      startMarkM(ZelReadTimeBase()),
      durationMsM(0),
      keyM(key),
      typeM(type),
      key2M(0),
      parentKeyM(0),
      valueM(0),
      pidM(pid),
      depthM(0) {
  timeM.Now();
}

ZelStatElement::~ZelStatElement() {}

ZelStatPidMapping::ZelStatPidMapping(int32_t pid, const char* name)
    : ZelCore(kOwnerExecutive), depthM(0), pidM(pid), stackM(kOwnerExecutive) {
  if (name) ZelString::Create(&nameM, Pool(), name);
}

ZelStatPidMapping::~ZelStatPidMapping() {}
