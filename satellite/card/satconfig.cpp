// The dish set-up object and the guide channel records behind a channel.
#include "satellite/card/satconfig.h"

#include <cstdlib>

#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgchanneldefinition.h"
#include "db/schema/dbapgfrequency.h"
#include "db/schema/dbapgprogram.h"
#include "db/schema/dbapgupdatelist.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbsatconfig.h"
#include "db/schema/dbsatnetworkportinfo.h"
#include "db/schema/dbtable.h"
#include "mfs/nmscan.h"
#include "runtime/zelassert.h"
#include "runtime/zelstring.h"

ZelStatus GetSatConfigNoRetry(ref<DbSatConfig>* out) {
  DbTxnGuard guard;
  ZelStatus s = DbSatConfig::FetchByPath(kSatConfigPath, out);
  if (s == errDbNotFound) {
    s = DbSatConfig::New(2, out);
    if (s == kZelOk) s = DbJobSaveObject(out->get());
  }
  return guard.End(s);
}

void GetSatConfig(ZelMempool* pool, ref<DbSatConfig>* out) {
  ZelStatus s = DbRetryJob(pool, [&]() { return GetSatConfigNoRetry(out); });
  if (s != kZelOk) ZelAssertionFailure("GetSatConfigNoRetry", __FILE__, __LINE__, __func__);
}

ZelStatus FindSatConfigPort(DbSatConfig* config, int32_t network, int32_t polarization, int32_t* port) {
  int32_t n = config->GetNetworkPortInfoCount();
  for (int32_t i = 0; i < n; i++) {
    ref<DbSatNetworkPortInfo> info;
    ZelStatus s = config->GetNetworkPortInfoObject(i, &info);
    if (s != kZelOk) return s;
    if (info->GetNetworkId() != network) continue;
    if (info->GetPolarizationA() == polarization) {
      *port = info->GetPortNumberA();
      return kZelOk;
    }
    if (info->GetPolarizationB() == polarization) {
      *port = info->GetPortNumberB();
      return kZelOk;
    }
    return errDbNotFound;
  }
  return errDbNotFound;
}

ZelStatus GetApgChannelDefinition(const DbObjId* channel, ref<DbApgChannel>* guideChannel,
                                  ref<DbApgChannelDefinition>* definition) {
  if (!channel) return errSatNoChannel;
  ref<DbChannel> c;
  ZelStatus s = DbChannel::Fetch(*channel, &c);
  if (s != kZelOk) return s;
  if (!c->HasApgChannel()) return errSatNoGuideChannel;
  s = c->GetApgChannelObject(guideChannel);
  if (s != kZelOk) return s;
  return (*guideChannel)->GetChannelDefinitionObject(0, definition);
}

// Whether update list `list` names the guide channel at its version.
static bool ListsChannel(DbApgUpdateList* list, int32_t objectId, int32_t version) {
  int32_t n = list->GetApgChannelObjectIdCount();
  if (list->GetApgChannelVersionCount() < n) n = list->GetApgChannelVersionCount();
  for (int32_t i = 0; i < n; i++)
    if (list->GetApgChannelObjectId(i) == objectId && list->GetApgChannelVersion(i) == version) return true;
  return false;
}

ZelStatus CheckApgChannel(ZelMempool* pool, DbApgChannel* guideChannel, int32_t* network) {
  *network = 0;
  if (!guideChannel->HasServerVersion() || !guideChannel->HasApgObjectId()) return kZelOk;
  if (guideChannel->HasTransmitNetworkId() && guideChannel->GetTransmitNetworkId() >= 0) {
    *network = guideChannel->GetTransmitNetworkId();
    return kZelOk;
  }
  ZelStatus s = kZelOk;
  // The scan reads the name space under a transaction of its own: callers
  // come from jobs that have none open (the tuning path).
  DbReadOnlyTxnGuard reading;
  NmPrefixScan scan(pool, "/ApgNetwork", "ULO");
  for (; scan.FValid(); scan.Next()) {
    if (scan.GetType() != 8) continue;
    ref<DbApgUpdateList> list;
    s = DbApgUpdateList::Fetch(DbObjId{scan.GetFsId(), -1}, &list);
    if (s == errDbSchemaViolation) continue;
    if (s != kZelOk) return s;
    if (ListsChannel(list.get(), guideChannel->GetApgObjectId(), guideChannel->GetServerVersion())) {
      *network = list->GetNetworkId();
      return kZelOk;
    }
  }
  // No list names it: network 0, as for a channel the lists do not know.
  if (scan.Error() != kZelOk && scan.Error() != errNmNameNotFound) return scan.Error();
  return kZelOk;
}

ZelStatus GetChannelTunability(ZelMempool* pool, DbApgChannel* guideChannel, DbApgChannelDefinition* definition,
                               int32_t* network, int32_t* frequencyIndex) {
  *network = 0;
  *frequencyIndex = 0;
  ZelStatus s = CheckApgChannel(pool, guideChannel, network);
  if (DbJobFRetryable(s)) return s;
  if (s != kZelOk) *network = 0;
  if (!definition->HasFrequencyIndex()) return errSatNoTransponder;
  *frequencyIndex = definition->GetFrequencyIndex();
  return s;
}

ZelStatus GetApgChannelPip(DbApgChannel* guideChannel, int32_t i, int32_t* objectId, int32_t* messageTag) {
  if (i < 0 || i >= guideChannel->GetPipMessageTagCount() || i >= guideChannel->GetPipApgObjectIdCount())
    return errSatBadPipIndex;
  *objectId = guideChannel->GetPipApgObjectId(i);
  *messageTag = guideChannel->GetPipMessageTag(i);
  return kZelOk;
}

int32_t ApgChannelCategoryIndex(DbApgChannel* guideChannel, int32_t i) {
  return static_cast<int32_t>(static_cast<uint32_t>(guideChannel->GetCategory(i)) >> 20);
}

int32_t ApgFrequencyPolarization(DbApgFrequency* f) { return (f->GetParameters() >> 13) & 0xFF; }
int32_t ApgFrequencySystemCode(DbApgFrequency* f) { return (f->GetParameters() >> 8) & 0x1F; }
int32_t ApgFrequencyTransponder(DbApgFrequency* f) { return f->GetParameters() & 0xFF; }
int32_t ApgFrequencyFrequency(DbApgFrequency* f) { return f->GetLnbCount() > 0 ? f->GetLnb(0) & 0x3FFFF : 0; }
int32_t ApgFrequencyLnbIndex(DbApgFrequency* f, int32_t i) {
  return static_cast<int32_t>(static_cast<uint32_t>(f->GetLnb(i)) >> 20);
}

int32_t ApgProgramCategoryIndex(DbApgProgram* p, int32_t i) {
  return static_cast<int32_t>(static_cast<uint32_t>(p->GetCategory(i)) >> 20);
}
bool ApgProgramCategoryFlag17(DbApgProgram* p, int32_t i) { return (p->GetCategory(i) >> 17) & 1; }
bool ApgProgramCategoryFlag16(DbApgProgram* p, int32_t i) { return (p->GetCategory(i) >> 16) & 1; }
int32_t ApgProgramCategoryCode(DbApgProgram* p, int32_t i) { return p->GetCategory(i) & 0xFFFF; }
bool ApgProgramCategoryIsRating(DbApgProgram* p, int32_t i) {
  int32_t code = ApgProgramCategoryCode(p, i);
  return code >= 32 && code <= 41;
}

ZelStatus LookUpAffiliation(ZelMempool* pool, int32_t number, int32_t* index) {
  (void)pool;
  ref<DbTable> table;
  ZelStatus s = DbTable::FetchByPath("/Table/ApgAffiliation", &table);
  if (s != kZelOk) return s;
  for (int32_t i = 0; i < table->GetStringDataCount(); i++) {
    ref<ZelString> text;
    table->GetStringData(i, &text);
    if (!text || strtol(text->Utf8(), nullptr, 10) != number) continue;
    if (i >= table->GetIndexCount()) break;
    *index = table->GetIndex(i);
    return kZelOk;
  }
  return errDbNotFound;
}

ZelStatus LookUpAffiliationName(ZelMempool* pool, int32_t number, ref<ZelString>* name) {
  int32_t index = 0;
  ZelStatus s = LookUpAffiliation(pool, number, &index);
  if (s != kZelOk) return s;
  ref<DbTable> table;
  s = DbTable::FetchByPath("/Table/KeluAffiliation", &table);
  if (s != kZelOk) return s;
  for (int32_t i = 0; i < table->GetIndexCount(); i++) {
    if (table->GetIndex(i) != index) continue;
    if (i >= table->GetStringDataCount()) break;
    table->GetStringData(i, name);
    return kZelOk;
  }
  return errDbNotFound;
}

ZelStatus GetStationAffiliation(ZelMempool* pool, const DbObjId* channel, int32_t* affiliation) {
  ref<DbApgChannel> guide;
  ref<DbApgChannelDefinition> definition;
  ZelStatus s = GetApgChannelDefinition(channel, &guide, &definition);
  if (s != kZelOk && !guide) return s;
  *affiliation = guide->GetSourceId();
  int32_t index = 0;
  if (LookUpAffiliation(pool, *affiliation, &index) == kZelOk) *affiliation = index;
  return kZelOk;
}
