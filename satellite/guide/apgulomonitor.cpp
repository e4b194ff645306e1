// The update-list monitor: entries are kept sorted by object id, so an
// arriving object is found by bisection.
#include "satellite/guide/apgulomonitor.h"

#include "db/cache/dbjob.h"
#include "runtime/spinlock.h"
#include "runtime/zellog.h"
#include "satellite/guide/apgidcache.h"

ApgULOMonitor::ApgULOMonitor(ZelMempool* pool) {
  ZelLogger* logger = new (pool) ZelLogger();
  logger->nDefaultLevelM = priinfo;
  logger->pNameM = new (pool) ZelString("ApgULOMonitor");
  pLoggerM = logger;
  pCollectorM = new (pool) ApgULOCollector(this);
}

ApgULOMonitor::~ApgULOMonitor() {
  pCollectorM = nullptr;
  pUloM = nullptr;
  pLoggerM = nullptr;
}

void ApgULOMonitor::Set(ApgUpdateListObject* list) {
  ZelSpinGuard guard(&lockM);
  pUloM = list;
  if (list) {
    fCheckedM = 0;
    pCollectorM->nEncounteredM++;
  }
}

void ApgULOMonitor::AddULO(ApgUpdateListObject* list) {
  ref<ApgUpdateListObject> current = GetUlo();
  if (current && list && current->object_idM == list->object_idM && current->object_versionM == list->object_versionM)
    return;
  Set(list);
}

ref<ApgUpdateListObject> ApgULOMonitor::GetUlo() {
  ZelSpinGuard guard(&lockM);
  return pUloM;
}

void ApgULOMonitor::ObjectSeen(const ApgObjectHeader& header) {
  ZelSpinGuard guard(&lockM);
  if (!pUloM) return;
  int32_t lo = 0, hi = pUloM->EntryCount() - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    uint32_t id = pUloM->EntryObjectId(mid);
    if (id == header.object_id) {
      pUloM->MarkEntrySeen(mid, header.object_id, header.object_version);
      return;
    }
    if (id < header.object_id)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
}

void ApgULOMonitor::CheckAgainstCache(ZelMempool* pool, ApgIdInfoCache* cache) {
  ref<ApgUpdateListObject> list = GetUlo();
  if (!list || list->PendingCount() == 0 || fCheckedM) return;
  fScanningM = 1;
  for (int32_t i = 0; i < list->EntryCount(); i++) {
    ref<ApgUpdateListObject> now = GetUlo();
    if (now != list) {
      // A newer list came meanwhile: check that one from its start.
      if (!now || now->PendingCount() == 0 || fCheckedM) break;
      list = now;
      i = -1;
      continue;
    }
    uint32_t id = list->EntryObjectId(i);
    uint16_t dbType = ApgObjectDbType(list->EntryObjectType(i));
    int32_t version = 0, state = 0;
    ZelStatus s = DbRetryJob(pool, [&]() { return cache->LookupOnDisk(id, dbType, &version, &state); });
    if (s == kZelOk && state == ApgIdInfoCache::kStateComplete) {
      ZelSpinGuard guard(&lockM);
      list->MarkEntrySeen(i, id, static_cast<uint32_t>(version));
    }
  }
  fScanningM = 0;
  fCheckedM = 1;
}

int32_t ApgULOMonitor::WantsObjectType(uint8_t type) { return GetUlo() || type == 0x92; }

int32_t ApgULOMonitor::IsCompleteFor(uint16_t network) {
  ref<ApgUpdateListObject> list = GetUlo();
  return list && list->PendingCount() == 0 && list->NetworkId() == network;
}

void ApgULOMonitor::GetCounts(uint32_t* entries, uint32_t* parsed) {
  ref<ApgUpdateListObject> list = GetUlo();
  *entries = list ? static_cast<uint32_t>(list->EntryCount()) : 0;
  *parsed = list ? *entries - list->PendingCount() : 0;
}

int32_t ApgULOMonitor::HasZeroCarouselMask() {
  ref<ApgUpdateListObject> list = GetUlo();
  if (!list || fScanningM) return 0;
  return list->CheckChannelCarouselMasks() ? 1 : 0;
}

int32_t ApgULOMonitor::ListPending(uint32_t* ids, uint8_t* versions, int32_t max) {
  ZelSpinGuard guard(&lockM);
  int32_t n = 0;
  for (int32_t i = 0; pUloM && i < pUloM->EntryCount() && n < max; i++) {
    ApgUpdateListObject::ObjectState* e = pUloM->EntryAt(i);
    if (e->seen) continue;
    ids[n] = e->objectId;
    versions[n] = static_cast<uint8_t>(e->version);
    n++;
  }
  return n;
}

void ApgULOMonitor::Dump(ZelLogger* logger) {
  ref<ApgUpdateListObject> list = GetUlo();
  if (!list) return;
  logger->LogAtDefault("ULO %lx has %ld objects left", static_cast<unsigned long>(list->object_idM),
                       static_cast<long>(list->PendingCount()));
  for (int32_t i = 0; i < list->EntryCount(); i++) {
    ApgUpdateListObject::ObjectState* e = list->EntryAt(i);
    if (!e->seen)
      logger->LogAtDefault(">>> Object: (%8lu) Version: (%3lu)", static_cast<unsigned long>(e->objectId),
                           static_cast<unsigned long>(e->version));
  }
}

void ApgULOMonitor::ApgULOCollector::Report(ZelLogger* logger) {
  ApgMetricCollector::Report(logger);
  logger->LogAtDefault("    %s : %lu", pEncounteredLabelM, static_cast<unsigned long>(nEncounteredM));
  logger->LogAtDefault("    %s :", pPendingLabelM);
  uint32_t entries = 0, parsed = 0;
  pMonitorM->GetCounts(&entries, &parsed);
  logger->LogAtDefault("    Total  : %lu", static_cast<unsigned long>(entries));
  logger->LogAtDefault("    Parsed : %lu", static_cast<unsigned long>(parsed));
  pMonitorM->Dump(logger);
}
