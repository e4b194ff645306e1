// The screens' shared database operations.
#include "ui/framework/uidataops.h"

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbstationdaystatistics.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/core/dbstatus.h"
#include "db/query/dbshowcasehelper.h"
#include "db/schema/dbapgprogram.h"
#include "db/schema/dbclipplaylist.h"
#include "db/schema/dbdatabasestate.h"
#include "db/schema/dbitemtype.h"
#include "db/schema/dbmessageitem.h"
#include "db/schema/dbpackage.h"
#include "db/schema/dbpackageitem.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowcase.h"
#include "db/schema/dbshowcaseitem.h"
#include "graphics/uilibglobals.h"
#include "mfs/nmscan.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/reboot.h"

namespace {

constexpr int32_t kMessageLifetimeDays = 14;
constexpr int32_t kAllDays = 127;
constexpr uint8_t kPresentedExpired = 6;

// Local day minus UTC day at the time: -1, 0 or 1.
int32_t LocalDayShift(const UiTime& time) {
  ZelTime gmt = time.ToZelTime(), local;
  ZelTime::AddSeconds(&local, gmt, GetTimeZoneOffset(1), FDaylightSavings(1));
  int32_t gmtDay = 0, localDay = 0, second = 0;
  gmt.ToDaySeconds(&gmtDay, &second);
  local.ToDaySeconds(&localDay, &second);
  return localDay - gmtDay;
}

int32_t RotateDays(int32_t mask, int32_t by) {
  if (mask == 0 || mask == kAllDays) return mask;
  int32_t out = 0;
  for (int32_t d = 0; d < 7; d++)
    if (mask & (1 << d)) out |= 1 << (((d + by) % 7 + 7) % 7);
  return out;
}

void SetFlag(DbMessageItem* message, int32_t bit, bool on) {
  int32_t flags = message->GetMessageFlags();
  message->SetMessageFlags(on ? flags | bit : flags & ~bit);
}

}  // namespace

ZelStatus RequestDatabaseZapNoRetry(int32_t kind) {
  DbTxnGuard guard;
  ref<DbDatabaseState> state;
  ZelStatus s = DbDatabaseState::FetchByPath(kDatabaseStatePath, &state);
  if (s == kZelOk) {
    state->ClearZapRequest();
    state->AddZapRequest(kind);
    s = DbJobSaveObject(state.get());
  }
  return guard.End(s);
}

ZelStatus RequestDatabaseZap(ZelMempool* pool, int32_t kind) {
  ZelStatus s = DbRetryJob(pool, [&]() { return RequestDatabaseZapNoRetry(kind); });
  // Only a saved request may restart the box: without it the wipe would not
  // happen and the restart would be for nothing.
  if (s == kZelOk) ZelReboot(1);
  return s;
}

int32_t CountComponentsOfType1(ZelMempool* pool) {
  int32_t n = 0;
  for (NmScanNoTrans scan(pool, "/Component/Type/1", nullptr, nullptr); scan.FValid(); scan.Next()) n++;
  return n;
}

void ResetMessage(DbMessageItem* message) {
  ZelTime now;
  now.Now();
  int32_t day = 0, second = 0;
  now.ToDaySeconds(&day, &second);
  message->ClearSubject();
  message->ClearFrom();
  message->ClearBody();
  message->SetFromId(2);
  message->SetPriority(3);
  message->SetDateGenerated(day);
  message->SetTimeGenerated(second);
  message->SetExpirationDate(day + kMessageLifetimeDays);
  message->SetDateRead(0);
  message->SetTimeRead(0);
  message->SetMessageFlags(0);
  message->SetDeleted(0);
  message->ClearDestination();
  message->SetDisplayFrequency(0);
  message->SetWrvnCountRemaining(0);
  message->ClearLocalMessageType();
}

void SetMessageFlag0(DbMessageItem* message, bool on) { SetFlag(message, 1, on); }
void SetMessageFlag1(DbMessageItem* message, bool on) { SetFlag(message, 2, on); }
void SetMessageFlag2(DbMessageItem* message, bool on) { SetFlag(message, 4, on); }
bool FMessageFlag2(const DbMessageItem* message) { return (message->GetMessageFlags() & 4) != 0; }

void SetDisplayFrequency(DbMessageItem* message, const ZelTime& interval) {
  message->SetDisplayFrequency(static_cast<int32_t>(interval.Value() / ZelTime::kNsPerSec));
}

void StampMessage(DbMessageItem* message, const ZelTime& time) {
  int32_t day = 0, second = 0;
  time.ToDaySeconds(&day, &second);
  message->SetDateGenerated(day);
  message->SetTimeGenerated(second);
}

void StampMessageNow(DbMessageItem* message) {
  ZelTime now;
  now.Now();
  StampMessage(message, now);
}

void MessageExpirationTime(ZelTime* out, const DbMessageItem* message) {
  out->FromDaySeconds(message->GetExpirationDate(), 0);
}

int32_t Identity(int32_t value) { return value; }

bool FGuideDataCurrent() {
  if (!FSetupCompleteBit2(1)) return true;
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbStationDayStatistics> statistics;
  if (manager) manager->GetStationDayStatistics(&statistics);
  int32_t found = 0, firstDay = 0, lastDay = 0;
  if (statistics) statistics->GetBounds(&found, &firstDay, &lastDay);
  if (!found) return false;
  ZelTime end, now;
  end.FromDaySeconds(lastDay + 1, 0);
  now.Now();
  return end.Value() > now.Value();
}

bool FRecordingExpired(const DbRecordingListEntry& entry) {
  if (entry.presentationBehavior == kPresentedExpired) return true;
  ZelTime now;
  now.Now();
  return entry.ExpirationTime().Value() < now.Value();
}

void ClearMessageManager() { PVRGlobals::SetMessageManager(nullptr); }

UiTime UiTimeDaylightOffset(const UiTime& time) {
  UiTime out;
  out.Clear();
  if (!FDaylightSavings(1)) return out;
  ZelTime gmt = time.ToZelTime(), shifted;
  ZelTime::AddSeconds(&shifted, gmt, 0, 1);
  out.seconds = static_cast<uint32_t>((shifted.Value() - gmt.Value()) / ZelTime::kNsPerSec);
  return out;
}

int32_t WeekdayMaskToUtc(int32_t mask, const UiTime& time) { return RotateDays(mask, -LocalDayShift(time)); }

int32_t WeekdayMaskToLocal(int32_t mask, const UiTime& time) { return RotateDays(mask, LocalDayShift(time)); }

namespace {

template <class Item>
ZelStatus ItemTarget(ZelMempool* pool, const Item* item, ref<ZelString>* target) {
  *target = nullptr;
  switch (item->GetItemType()) {
    case kDbItemPackage:
      if (item->GetPackage().idFile) {
        ref<DbPackage> package;
        if (ZelStatus s = item->GetPackageObject(&package)) return s;
        package->GetServerId(target);
        return kZelOk;
      }
      break;
    case kDbItemProgram:
      if (item->GetProgram().idFile) {
        ref<DbProgram> program;
        if (ZelStatus s = item->GetProgramObject(&program)) return s;
        *target = new (pool) ZelString(
            TvDbUtil::FormatPackedId(TvDbUtil::GetPackedProgramId(program.get())).c_str());
        return kZelOk;
      }
      break;
    default:
      break;
  }
  if (item->GetIdentifierCount() > 0) item->GetIdentifier(0, target);
  return kZelOk;
}

}  // namespace

bool CheckShowcaseItem(ZelMempool* pool, const DbObjId& item) {
  ref<DbShowcaseItemHelper> helper;
  if (DbRetryJob(pool, [&]() { return DbShowcaseItemHelper::Create(pool, item, &helper); }) != kZelOk) return false;
  if (helper->GetItemKind() != kDbItemClipPlayList) return false;
  int32_t none = 1;
  return DbFItemHasNoClipRetried(pool, helper.get(), &none) == kZelOk && none == 0;
}

ZelStatus DescribeShowcaseTargetNoRetry(ZelMempool* pool, const DbObjId& object, char* code, ref<ZelString>* target) {
  *code = '0';
  *target = nullptr;
  ref<DbCached> cached;
  if (ZelStatus s = DbCachedFetchAnyType(object, &cached)) return s;
  switch (cached->GetTypeCode()) {
    case DbShowcase::kTypeCode:
      *code = 'S';
      static_cast<DbShowcase*>(cached.get())->GetServerId(target);
      return kZelOk;
    case DbPackage::kTypeCode:
      *code = 'P';
      static_cast<DbPackage*>(cached.get())->GetServerId(target);
      return kZelOk;
    case DbShowcaseItem::kTypeCode:
      *code = 'S';
      return ItemTarget(pool, static_cast<DbShowcaseItem*>(cached.get()), target);
    case DbPackageItem::kTypeCode:
      *code = 'P';
      return ItemTarget(pool, static_cast<DbPackageItem*>(cached.get()), target);
    default:
      return errDbCorruptObject;
  }
}

ZelStatus DescribeShowcaseTarget(ZelMempool* pool, const DbObjId& object, char* code, ref<ZelString>* target) {
  return DbRetryJob(pool, [&]() {
    DbReadOnlyTxnGuard read;
    return DescribeShowcaseTargetNoRetry(pool, object, code, target);
  });
}

ZelStatus GetShowcaseEntryNoRetry(ZelMempool* pool, int32_t index, const DbObjId& container, char* code,
                                  ref<ZelString>* target, ref<DbClipPlayList>* clips) {
  *code = '0';
  *target = nullptr;
  *clips = nullptr;
  DbReadOnlyTxnGuard read;
  ref<DbShowcaseHelper> owner;
  if (ZelStatus s = DbShowcaseHelper::Create(pool, container, &owner)) return s;
  // The index comes with a record posted earlier: the list may have shrunk.
  int32_t count = owner->showcaseM ? owner->showcaseM->GetItemCount() : owner->packageM->GetItemCount();
  if (index < 0 || index >= count) return errDbNotFound;
  ref<DbShowcaseItemHelper> item;
  if (ZelStatus s = owner->GetItem(pool, index, &item)) return s;
  DbObjId itemId = item->showcaseItemM ? item->showcaseItemM->GetObjectRef() : item->packageItemM->GetObjectRef();
  if (ZelStatus s = DescribeShowcaseTargetNoRetry(pool, itemId, code, target)) return s;
  return item->GetClipPlayList(clips);
}

ZelStatus GetShowcaseEntry(ZelMempool* pool, int32_t index, const DbObjId& container, char* code,
                           ref<ZelString>* target, ref<DbClipPlayList>* clips) {
  return DbRetryJob(pool, [&]() { return GetShowcaseEntryNoRetry(pool, index, container, code, target, clips); });
}

ZelStatus FillProgramSatelliteLists(ZelMempool* pool, const DbProgram* program, std::vector<int32_t>* numbers,
                                    std::vector<DbObjId>* references) {
  numbers->clear();
  references->clear();
  if (!program || !program->HasApgProgram()) return kZelOk;
  return DbRetryJob(pool, [&]() -> ZelStatus {
    numbers->clear();
    references->clear();
    ref<DbApgProgram> guide;
    if (ZelStatus s = program->GetApgProgramObject(&guide)) return s;
    for (int32_t i = 0; i < guide->GetCategoryCount(); i++) numbers->push_back(guide->GetCategory(i));
    references->push_back(program->GetApgProgram());
    return kZelOk;
  });
}

void GetUiLibObject(ref<ZelCore>* out) {
  ref<UiLibGlobals> globals = GetUiLibGlobals();
  *out = globals ? globals->GetLibServices() : nullptr;
}

UiTime UiTimeNow() {
  UiTime now;
  now.Now();
  now.microseconds = 0;
  return now;
}
