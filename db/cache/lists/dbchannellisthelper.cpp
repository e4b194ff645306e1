// The two editions' helpers of the channel lineup, their cached data, and
// the factories the start-up registers.
#include "db/cache/lists/dbchannellisthelper.h"

#include <cstring>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbstation.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

// --- ChannelListItemCachedData ---

ChannelListItemCachedData::ChannelListItemCachedData()
    : ZelCore(kOwnerDatabase), pExpressionM(nullptr), logoIndexM(0), callsignM{}, expressionLengthM(0),
      flagsM(kDbCachedViewable) {}

ChannelListItemCachedData::~ChannelListItemCachedData() { SetExpression(nullptr, 0); }

void ChannelListItemCachedData::SetExpression(uint8_t* bytes, int32_t length) {
  if (pExpressionM) Pool()->Free(pExpressionM);
  pExpressionM = bytes;
  expressionLengthM = static_cast<uint8_t>(bytes ? length : 0);
}

void ChannelListItemCachedData::SetCallsign(const char* text) {
  strncpy(callsignM, text ? text : "", kDbCallsignMax);
  callsignM[kDbCallsignMax] = 0;
}

namespace {

// Delete drops the key; modify needs existing data; create reuses or makes.
// *data null: nothing more to do.
ZelStatus PrepareEntry(DbChannelList* list, uint32_t key, uint32_t kind, const char* what,
                       ref<ChannelListItemCachedData>* data) {
  *data = nullptr;
  if (kind == 0) return kDbNothingEvaluated;
  if (kind & kDbChannelKindDeleted) {
    list->DropCachedData(key);
    return kZelOk;
  }
  *data = list->CachedDataForKey(key);
  if (kind & kDbChannelKindModified && !*data) {
    ZelLog(0, 6, "dbcache", "Couldn't find a pItemCachedData to MODIFY on %s = %ld! (ignoring)", what,
           static_cast<long>(static_cast<int32_t>(key)));
    return kZelOk;
  }
  if (!*data) *data = new (list->Pool()) ChannelListItemCachedData();
  return kZelOk;
}

}  // namespace

// --- standalone ---

uint32_t DbStandaloneChannelListHelper::GetCacheKey(const uint32_t* entry) const { return entry[kDbEntryStation]; }

ZelStatus DbStandaloneChannelListHelper::HandleCacheEntry(DbChannelList* list, uint32_t key, uint32_t kind) {
  ref<ChannelListItemCachedData> data;
  ZelStatus status = PrepareEntry(list, key, kind, "idStation", &data);
  if (!data) return status;
  ref<DbStation> station;
  status = DbStation::Fetch(DbObjId{key, -1}, &station);
  if (DbJobFRetryable(status) || status == errDbTooManyFiles) return status;
  if (status != kZelOk) {
    ZelLog(0, 6, "dbcache", "HandleStationCacheEntry: Open err = %s on %ld, callsign will be ???", ZelErrorName(status),
           static_cast<long>(static_cast<int32_t>(key)));
    return kZelOk;
  }
  ref<ZelString> callsign;
  station->GetCallSign(&callsign);
  data->SetCallsign(callsign ? callsign->Utf8() : "");
  data->logoIndexM = station->HasLogoIndex() ? station->GetLogoIndex() : 0;
  list->StoreCachedData(key, data.get());
  return kZelOk;
}

ZelStatus DbStandaloneChannelListHelper::FetchCacheObject(uint32_t key) {
  ref<DbStation> station;
  return DbStation::Fetch(DbObjId{key, -1}, &station);
}

// --- satellite ---

uint32_t DbStelvixChannelListHelper::GetCacheKey(const uint32_t* entry) const { return entry[kDbEntrySecond]; }

void DbStelvixChannelListHelper::SetEvaluator(DbCondExprEvaluator* evaluator) {
  evaluatorM = evaluator;
  evaluatorPresentM = 1;
}

ZelStatus DbStelvixChannelListHelper::HandleCacheEntry(DbChannelList* list, uint32_t key, uint32_t kind) {
  ref<ChannelListItemCachedData> data;
  ZelStatus status = PrepareEntry(list, key, kind, "idApgChannel", &data);
  if (!data) return status;
  ref<DbApgChannel> channel;
  status = DbApgChannel::Fetch(DbObjId{key, -1}, &channel);
  if (DbJobFRetryable(status) || status == errDbTooManyFiles) return status;
  if (status != kZelOk) {
    ZelLog(0, 6, "dbcache", "HandleApgChannelCacheEntry: Open err = %s on %ld, callsign will be ???",
           ZelErrorName(status), static_cast<long>(static_cast<int32_t>(key)));
    return kZelOk;
  }
  ref<ZelString> name;
  if (channel->HasShortName()) channel->GetShortName(&name);
  data->SetCallsign(name ? name->Utf8() : "");
  data->logoIndexM = channel->HasLogoIndex() ? channel->GetLogoIndex() : 0;
  data->SetExpression(nullptr, 0);
  if (channel->HasGuideInclusionExpr()) {
    int32_t length = 0;
    uint8_t* bytes = nullptr;
    if (channel->GetGuideInclusionExprBytes(list->Pool(), &length, &bytes) == kZelOk)
      data->SetExpression(bytes, length);
  }
  if (channel->GetCanBeViewed())
    data->flagsM |= kDbCachedViewable;
  else
    data->flagsM &= ~kDbCachedViewable;
  if (channel->HasFrameHeaderNetworkId() && channel->GetFrameHeaderNetworkId() == kDbServiceNetworkId)
    data->flagsM |= kDbCachedServiceNetwork;
  else
    data->flagsM &= ~kDbCachedServiceNetwork;
  list->StoreCachedData(key, data.get());
  return kZelOk;
}

ZelStatus DbStelvixChannelListHelper::FetchCacheObject(uint32_t key) {
  ref<DbApgChannel> channel;
  return DbApgChannel::Fetch(DbObjId{key, -1}, &channel);
}

namespace {

ZelStatus SetInGuide(uint32_t* entry, bool on, int32_t* changed, ZelStatus result) {
  uint32_t before = entry[kDbEntryFlags];
  if (on)
    entry[kDbEntryFlags] |= kDbEntryInGuide;
  else
    entry[kDbEntryFlags] &= ~kDbEntryInGuide;
  *changed = before != entry[kDbEntryFlags];
  return result;
}

}  // namespace

ZelStatus DbStelvixChannelListHelper::Evaluate(DbChannelList* list, uint32_t* entry, ChannelListItemCachedData* data,
                                               int32_t* changed) {
  *changed = 0;
  if (!entry) return kDbNothingEvaluated;
  if (!evaluatorPresentM || !data) return SetInGuide(entry, false, changed, kDbNothingEvaluated);
  if (list && list->hideServiceNetworkM && data->FServiceNetwork())
    return SetInGuide(entry, false, changed, kDbNothingEvaluated);
  if (!data->pExpressionM) return SetInGuide(entry, true, changed, kDbNothingEvaluated);
  if (!data->FViewable() || entry[kDbEntryNumber] == kDbNoChannelNumber)
    return SetInGuide(entry, false, changed, kDbNothingEvaluated);
  if (evaluationOffM) return SetInGuide(entry, true, changed, kZelOk);
  evaluatorM->SetExpression(data->pExpressionM, data->expressionLengthM);
  evaluatorM->SetChannel(DbObjId{entry[kDbEntryChannelFile], static_cast<int32_t>(entry[kDbEntryChannelSub])});
  int32_t inGuide = 0;
  ZelStatus status = evaluatorM->Evaluate(&inGuide);
  if (status == kZelOk) return SetInGuide(entry, inGuide != 0, changed, kZelOk);
  char number[16];
  DbFormatChannelNumber(entry[kDbEntryNumber], number, sizeof(number));
  ZelLog(0, 6, "dbcache", "Evaluate on channel #%s not errOk, returned %s", number, ZelErrorName(status));
  if (DbJobFRetryable(status)) return status;
  return SetInGuide(entry, false, changed, status);
}

// --- edition selection ---

namespace {

DbChannelListHelperFactory gStelvixFactory = nullptr;
DbChannelListHelperFactory gStandaloneFactory = nullptr;

void MakeStelvix(ZelMempool* pool, ref<DbChannelListHelper>* out) { *out = new (pool) DbStelvixChannelListHelper(); }
void MakeStandalone(ZelMempool* pool, ref<DbChannelListHelper>* out) {
  *out = new (pool) DbStandaloneChannelListHelper();
}

struct DbStelvixChannelListHelperInitializer {
  DbStelvixChannelListHelperInitializer() { DbSetStelvixChannelListHelperFactory(MakeStelvix); }
} gStelvixInitializer;

struct DbStandaloneChannelListHelperInitializer {
  DbStandaloneChannelListHelperInitializer() { DbSetStandaloneChannelListHelperFactory(MakeStandalone); }
} gStandaloneInitializer;

}  // namespace

void DbSetStelvixChannelListHelperFactory(DbChannelListHelperFactory factory) {
  ZelRtAssert(gStelvixFactory == nullptr && factory != nullptr, "DbSetStelvixChannelListHelperFactory");
  gStelvixFactory = factory;
}

void DbSetStandaloneChannelListHelperFactory(DbChannelListHelperFactory factory) {
  ZelRtAssert(gStandaloneFactory == nullptr && factory != nullptr, "DbSetStandaloneChannelListHelperFactory");
  gStandaloneFactory = factory;
}

DbChannelListHelperFactory DbGetStelvixChannelListHelperFactory() { return gStelvixFactory; }
DbChannelListHelperFactory DbGetStandaloneChannelListHelperFactory() { return gStandaloneFactory; }
