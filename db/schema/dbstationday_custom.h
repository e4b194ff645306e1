#pragma once
// A station day keeps, beside its generated fields, the table of its
// showings sorted by start: built in one pass over the stored showing
// subobjects when the record is loaded, and written back to the Showing
// attribute in table order when the day's Day bit is dirty. Included by the
// generated header after the Base classes.
#include "db/core/dbfile.h"
#include "db/schema/dbshowing.h"
#include "runtime/zeltime.h"

// One table entry: a showing's subobject index and its start in seconds
// from the beginning of the station day.
struct DbStationDayEntry {
  int32_t idSubobject;
  int32_t startSeconds;
};

class DbStationDayData : public DbStationDayBaseData {
 public:
  // The start seconds of unused entries: after every real one.
  static constexpr int32_t kFillerStart = 0x7fffffff;

  DbStationDayData();
  ~DbStationDayData() override;

  void Load(DbObject* object) override;
  ZelStatus Save(DbObject* object) override;
  // Keeps the source's capacity: copy-on-write must not grow the table.
  void CloneFrom(const DbCachedData* other) override;

  // Room for n more entries (nothing for n <= 0), filled with the filler.
  void ReserveShowings(int32_t n);
  // errDbCorruptObject and nothing changed when no room was reserved.
  ZelStatus AddShowing(int32_t idSubobject, int32_t startSeconds);

  // Fields in order.
  int32_t countM;
  int32_t capacityM;
  DbStationDayEntry* pTableM;  // capacityM entries from the record's pool

 private:
  void FreeTable();
  void BuildTable(DbObject* object);
};

// Reads one stored showing's start for the table without opening it.
class DbStationDayShowingTimeExtractor : public DbRecordMapper {
 public:
  explicit DbStationDayShowingTimeExtractor(int32_t day) : dayM(day) {}
  // (max(Date, Day) - Day) x 86400 + Time in 64 bits, held to 32 bits.
  static int32_t StartSeconds(int32_t day, int32_t date, int32_t time);
  uint32_t Map(const DbObjectHeader* record) override;

  int32_t dayM;
};

class DbStationDay : public DbStationDayBase {
 public:
  using DbStationDayBase::DbStationDayBase;

  static ZelStatus Fetch(const DbObjId& id, ref<DbStationDay>* out) { return DbStationDayBase::Fetch(id, out); }
  static ZelStatus FetchByPath(const ZelString* path, ref<DbStationDay>* out) {
    return DbStationDayBase::FetchByPath(path, out);
  }
  static ZelStatus FetchByPath(const char* path, ref<DbStationDay>* out) {
    return DbStationDayBase::FetchByPath(path, out);
  }

  int32_t GetShowingCount() const { return Table()->countM; }
  // REQUIRES: 0 <= index < GetShowingCount() (assertion GetShowingId).
  DbObjId GetShowingId(int32_t index) const;
  // Fetches entry index's showing. REQUIRES: index in range (assertion).
  ZelStatus GetShowing(int32_t index, ref<DbShowing>* out) const;
  // Entry index's start as the table holds it, without fetching the
  // showing. REQUIRES: index in range (assertion).
  ZelTime GetTableStart(int32_t index) const;
  // The showing on the air at t: only the latest entry starting at or
  // before t is looked at. errDbNotFound (out empty) when none covers t.
  ZelStatus GetShowingAt(const ZelTime& t, int32_t* index, ref<DbShowing>* out) const;
  // errDbNotFound on an empty day.
  ZelStatus GetFirstStartTime(ZelTime* out) const;
  ZelStatus GetLastEndTime(ZelTime* out) const;

  // For a writer that holds the record alone (made by NewDetached): these
  // change the record in place, without copy-on-write.
  void ReserveShowings(int32_t n) { Table()->ReserveShowings(n); }
  // Appends without sorting and marks the Showing list for saving.
  // errDbCorruptObject (nothing changed) past the reserved room.
  ZelStatus AddShowing(const DbObjId& showing, int32_t startSeconds) {
    return Table()->AddShowing(showing.idSubobject, startSeconds);
  }
  // Replaces entry index's subobject index; no dirty bit. errDbCorruptObject
  // (nothing changed) for an index out of range.
  ZelStatus SetShowingId(int32_t index, const DbObjId& showing);

  // The generated rows, then every entry's showing.
  ZelStatus ResolveReferences() override;

 private:
  DbStationDayData* Table() const { return static_cast<DbStationDayData*>(Data()); }
};
