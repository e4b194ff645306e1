// The station day's showing table.
#include <algorithm>
#include <cstdint>

#include "db/cache/dbglobals.h"
#include "db/core/dbobject.h"
#include "db/core/dbrecord.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbstationday.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"

namespace {

constexpr int32_t kSecondsPerDay = 86400;
constexpr uint16_t kShowingType = DbShowingBaseData::kTypeCode;
// Kept in the table, not in a field.
constexpr DbAttrId kStationDayShowing = DbMakeAttrId(DbStationDayBaseData::kTypeCode, 0x12);
constexpr DbAttrId kShowingDate = DbShowingBaseData::kAttrDate;
constexpr DbAttrId kShowingTime = DbShowingBaseData::kAttrTime;
// Day's dirty bit (saved field 4) also stands for the Showing list.
constexpr uint32_t kDayDirty = DbDirtyBit(4);
static_assert(kStationDayShowing == 0x60012 && kDayDirty == 0x200);

int32_t IntOr(const DbObjectHeader* record, DbAttrId id, int32_t otherwise) {
  return record->Count(id) == 1 ? GetIntFromObject(record, id) : otherwise;
}

}  // namespace

int32_t DbStationDayShowingTimeExtractor::StartSeconds(int32_t day, int32_t date, int32_t time) {
  // Far dates overflow 32 bits: hold the result to the range so the order
  // stays right (far ones last, with the filler).
  int64_t seconds = (static_cast<int64_t>(std::max(date, day)) - day) * kSecondsPerDay + time;
  return static_cast<int32_t>(std::clamp<int64_t>(seconds, INT32_MIN, INT32_MAX));
}

uint32_t DbStationDayShowingTimeExtractor::Map(const DbObjectHeader* record) {
  // Date and Time are single, so every stored showing has them; a damaged
  // one counts from the day's start instead of stopping the box.
  int32_t date = IntOr(record, kShowingDate, dayM);
  int32_t time = IntOr(record, kShowingTime, 0);
  return static_cast<uint32_t>(StartSeconds(dayM, date, time));
}

DbStationDayData::DbStationDayData() : countM(0), capacityM(0), pTableM(nullptr) {}

DbStationDayData::~DbStationDayData() { FreeTable(); }

void DbStationDayData::FreeTable() {
  if (pTableM) Pool()->Free(pTableM);
  pTableM = nullptr;
  countM = 0;
  capacityM = 0;
}

void DbStationDayData::Load(DbObject* object) {
  DbStationDayBaseData::Load(object);
  BuildTable(object);
}

void DbStationDayData::BuildTable(DbObject* object) {
  FreeTable();
  DbStationDayShowingTimeExtractor extractor(DayM);
  uint32_t* pairs = nullptr;
  int32_t n = object->ListObjectsOfType(Pool(), kShowingType, &extractor, &pairs);
  pTableM = reinterpret_cast<DbStationDayEntry*>(pairs);
  countM = n;
  capacityM = n;
  std::sort(pTableM, pTableM + n, [](const DbStationDayEntry& a, const DbStationDayEntry& b) {
    return a.startSeconds < b.startSeconds;
  });
}

ZelStatus DbStationDayData::Save(DbObject* object) {
  ZelStatus status = DbStationDayBaseData::Save(object);
  if (status || !(flagsM & kDayDirty)) return status;
  object->RemoveAttribute(kStationDayShowing);
  for (int32_t i = 0; i < countM; i++)
    object->AddObjectId(kStationDayShowing, DbObjId{objectIdM, pTableM[i].idSubobject});
  return DbSaveStatus();
}

void DbStationDayData::CloneFrom(const DbCachedData* other) {
  DbStationDayBaseData::CloneFrom(other);
  const DbStationDayData* source = static_cast<const DbStationDayData*>(other);
  if (source == this) return;
  FreeTable();
  ReserveShowings(source->capacityM);
  std::copy(source->pTableM, source->pTableM + source->countM, pTableM);
  countM = source->countM;
}

void DbStationDayData::ReserveShowings(int32_t n) {
  if (n <= 0) return;
  // Sizes are 32-bit byte counts.
  constexpr int32_t kMaxEntries = INT32_MAX / static_cast<int32_t>(sizeof(DbStationDayEntry));
  if (n > kMaxEntries - countM) {
    ZelLog(DbGetLogId(), prierr, "DbStationDay", "ReserveShowings: %d more than %d is too many", n, countM);
    return;
  }
  int32_t capacity = countM + n;
  uint32_t bytes = static_cast<uint32_t>(capacity) * sizeof(DbStationDayEntry);
  void* table = pTableM ? Pool()->Realloc(pTableM, bytes) : Pool()->Alloc(bytes, kOwnerDatabase);
  pTableM = static_cast<DbStationDayEntry*>(table);
  for (int32_t i = countM; i < capacity; i++) pTableM[i] = DbStationDayEntry{0, kFillerStart};
  capacityM = capacity;
}

ZelStatus DbStationDayData::AddShowing(int32_t idSubobject, int32_t startSeconds) {
  if (countM >= capacityM) {
    ZelLog(DbGetLogId(), prierr, "DbStationDay", "AddShowing: no room reserved (%d of %d)", countM, capacityM);
    return errDbCorruptObject;
  }
  pTableM[countM++] = DbStationDayEntry{idSubobject, startSeconds};
  flagsM |= kDayDirty | kDbCachedResolve;
  return kZelOk;
}

DbObjId DbStationDay::GetShowingId(int32_t index) const {
  const DbStationDayData* t = Table();
  ZelRtAssert(index >= 0 && index < t->countM, "GetShowingId");
  return DbObjId{t->objectIdM, t->pTableM[index].idSubobject};
}

ZelStatus DbStationDay::GetShowing(int32_t index, ref<DbShowing>* out) const {
  ZelRtAssert(index >= 0 && index < Table()->countM, "GetShowing");
  return DbShowingBase::Fetch(GetShowingId(index), out);
}

ZelTime DbStationDay::GetTableStart(int32_t index) const {
  ZelRtAssert(index >= 0 && index < Table()->countM, "GetTableStart");
  ZelTime start;
  start.FromDaySeconds(Table()->DayM, Table()->pTableM[index].startSeconds);
  return start;
}

ZelStatus DbStationDay::GetShowingAt(const ZelTime& t, int32_t* index, ref<DbShowing>* out) const {
  *out = nullptr;
  const DbStationDayData* table = Table();
  int32_t i = table->countM - 1;
  for (; i >= 0; i--) {
    ZelTime start;
    start.FromDaySeconds(table->DayM, table->pTableM[i].startSeconds);
    if (start.Value() <= t.Value()) break;
  }
  if (i < 0) return errDbNotFound;
  ref<DbShowing> showing;
  ZelStatus status = DbShowingBase::Fetch(GetShowingId(i), &showing);
  if (status) return status;
  ZelTime start, end;
  showing->GetStartTime(&start);
  showing->GetEndTime(&end);
  if (start.Value() > t.Value() || t.Value() >= end.Value()) return errDbNotFound;
  *index = i;
  *out = showing;
  return kZelOk;
}

ZelStatus DbStationDay::GetFirstStartTime(ZelTime* out) const {
  const DbStationDayData* t = Table();
  if (t->countM == 0) return errDbNotFound;
  out->FromDaySeconds(t->DayM, t->pTableM[0].startSeconds);
  return kZelOk;
}

ZelStatus DbStationDay::GetLastEndTime(ZelTime* out) const {
  int32_t n = Table()->countM;
  if (n == 0) return errDbNotFound;
  ref<DbShowing> showing;
  ZelStatus status = GetShowing(n - 1, &showing);
  if (status) return status;
  showing->GetEndTime(out);
  return kZelOk;
}

ZelStatus DbStationDay::SetShowingId(int32_t index, const DbObjId& showing) {
  DbStationDayData* t = Table();
  if (index < 0 || index >= t->countM) {
    ZelLog(DbGetLogId(), prierr, "DbStationDay", "SetShowingId: index %d of %d", index, t->countM);
    return errDbCorruptObject;
  }
  t->pTableM[index].idSubobject = showing.idSubobject;
  return kZelOk;
}

ZelStatus DbStationDay::ResolveReferences() {
  ZelStatus status = DbStationDayBase::ResolveReferences();
  if (status) return status;
  for (int32_t i = 0; i < GetShowingCount(); i++) {
    status = ResolveReference(GetShowingId(i), kShowingType);
    if (status) return status;
  }
  return kZelOk;
}
