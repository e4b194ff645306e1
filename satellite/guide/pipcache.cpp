// The purchase-answer cache: purged by age once insertions reach half the
// entries left by the last purge, and shrunk after a peak has passed.
#include "satellite/guide/pipcache.h"

namespace {

const ApgPipKey* KeyOf(ApgPipCacheElem* e) { return &e->key; }
uint32_t HashOf(const ApgPipKey* k) { return k->pipId ^ k->tag; }
int32_t CompareKeys(const ApgPipKey* a, const ApgPipKey* b) {
  int32_t c = ZelCompareU32(a->pipId, b->pipId);
  return c != 0 ? c : ZelCompareU32(a->tag, b->tag);
}

}  // namespace

ApgPipCache::ApgPipCache(ZelMempool* pool)
    : ZelCore(kOwnerApg), tableM(pool, 4, 1, &KeyOf, &HashOf, &CompareKeys, kOwnerZel) {}

ApgPipCache::~ApgPipCache() { tableM.RemoveAll(); }

bool ApgPipCache::Expired(const ApgPipCacheElem* e, uint8_t age, const ZelTime& now) {
  ZelTime limit = e->stamp + ZelTime(static_cast<int64_t>(age) * ZelTime::kNsPerSec);
  return now >= limit || e->stamp > now;
}

int32_t ApgPipCache::Lookup(uint8_t maxAge, uint32_t tag, uint32_t pipId, uint8_t version, uint8_t* programStatus,
                            uint8_t* caStatus) {
  if (maxAge > maxAgeM) maxAgeM = maxAge;
  *programStatus = 0;
  *caStatus = 0;
  ApgPipKey key = {pipId, tag};
  ApgPipCacheElem* e = tableM.LookupEntry(&key);
  if (!e) return 0;
  ZelTime now;
  now.SetNow();
  if (e->version == version && !Expired(e, maxAge, now)) {
    *programStatus = e->programStatus;
    *caStatus = e->caStatus;
    return 1;
  }
  tableM.RemoveKey(&key);
  if (insertCountM != 0) insertCountM--;
  return 0;
}

void ApgPipCache::Insert(uint32_t tag, uint32_t pipId, uint8_t version, uint8_t programStatus, uint8_t caStatus) {
  if (maxAgeM != 0 && insertCountM > 3 && insertCountM >= purgeThresholdM) Purge(maxAgeM);
  ApgPipCacheElem* e = new (Pool()) ApgPipCacheElem();
  e->stamp.SetNow();
  e->key = {pipId, tag};
  e->version = version;
  e->programStatus = programStatus;
  e->caStatus = caStatus;
  tableM.Store(e);
  insertCountM++;
}

void ApgPipCache::Purge(uint8_t age) {
  uint32_t half = static_cast<uint32_t>(tableM.Count()) / 2;
  if (half > peakHalfCountM) peakHalfCountM = half;
  ZelTime now;
  now.SetNow();
  for (ZelHashIterator it(&tableM); it.IsValid();) {
    if (Expired(reinterpret_cast<ApgPipCacheElem*>(it.Current()), age, now))
      it.RemoveCurrent();
    else
      it.Next();
  }
  insertCountM = 0;
  purgeThresholdM = static_cast<uint32_t>(tableM.Count()) / 2;
  if (purgeThresholdM * 2 < peakHalfCountM) Shrink();
}

void ApgPipCache::Shrink() {
  uint32_t want = static_cast<uint32_t>(tableM.Count()) / 2, buckets = 1;
  while (buckets * 2 <= want) buckets *= 2;
  tableM._GrowTable(static_cast<int32_t>(buckets));
  peakHalfCountM = static_cast<uint32_t>(tableM.Count()) / 2;
}
