#pragma once
// One station's showings read once for a query's steps: from the first
// showing of the schedule entry on the air at a time, on through a few past
// it, in one transaction. The lookups of DbFindShowingsOfStation for one
// showing are then answered from memory wherever the kept stretch decides
// them alone; elsewhere, and once the schedule directory or a day read has
// changed, the caller asks the database as before.
//
// What a load reads (each station's schedule entries, each day's showings)
// is also kept for the process across loads and queries, stamped with the
// change generations of the schedule directory and of the day's file: a
// later load uses it only while the stamp is the same, so a commit of any
// process that changes, adds or deletes a day or a showing sends the next
// load back to the database.
//
// The stretch is kept only while it is plain: every entry of the station
// parses, and the walk stops before a superseded showing, one of another
// station, one not after time zero, or one whose table start is not its own.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class ZelMempool;

class DbStationShowings {
 public:
  // Rows kept before the first that ends after the load's time; the rows
  // before them are only summed up (their latest end).
  static constexpr int32_t kBefore = 8;
  static constexpr int32_t kMaxRows = 48;
  static constexpr int32_t kMaxEntries = 16;

  // Nothing kept; the pool is the query's.
  explicit DbStationShowings(ZelMempool* pool);
  DbStationShowings(const DbStationShowings&) = delete;
  DbStationShowings& operator=(const DbStationShowings&) = delete;

  // REQUIRES: a current database job and transaction. Drops what was kept,
  // then reads the station's showings from the start of the entry on the
  // air at time until `after` of them end after time (or the data ends, or
  // kMaxRows are kept). A scan or fetch error drops everything and is
  // answered; a station without entries keeps nothing and answers 0.
  ZelStatus Load(uint32_t station, const ZelTime& time, int32_t after);
  void Drop();
  // True while something is kept and nothing it was read from has changed;
  // a change drops it.
  bool FValid();

  // What DbFindShowingsOfStation(station, time, forward, 1, ...) answers,
  // when the kept stretch decides it: true and the kept showing's index.
  bool Find(uint32_t station, const ZelTime& time, int32_t forward, int32_t* index) const;
  // True when the kept stretch decides that DbFindShowingsOfStation(station,
  // time, 1, 1, ...) finds nothing: the walk read every row of the
  // station's entries from its start to the last entry, and none of them
  // that could answer ends after time. A window reaching past the guide's
  // last showing asks this on every fill.
  bool FNoneForward(uint32_t station, const ZelTime& time) const;
  int32_t Count() const { return countM; }
  // REQUIRES: 0 <= index < Count().
  DbObjId Id(int32_t index) const { return DbObjId{rowsM[index].fsid, rowsM[index].subobject}; }
  ZelTime Start(int32_t index) const { return ZelTime(rowsM[index].start); }
  ZelTime End(int32_t index) const { return ZelTime(rowsM[index].end); }

 private:
  // Kept in the object: a query's fetches allocate nothing for it.
  struct Row {
    uint32_t fsid;
    int32_t subobject;
    int64_t start;
    int64_t end;
    int32_t entry;  // index among the walked entries
  };
  void Keep(const Row& row, bool summed);
  // The first walked entry whose end is after time, -1 when none is or
  // when an entry before the walk may also be.
  int32_t Position(const ZelTime& time) const;

  uint32_t stationM;
  int32_t keptM;
  // Every entry before the walk ends by this time.
  int64_t beforeEndM;
  // The latest end of the rows read but not kept (all before the kept).
  int64_t droppedEndM;
  // The last walked entry was left part-way; its other rows start at or
  // after restStartM by its table.
  int32_t lastPartialM;
  int64_t restStartM;
  // The walk went on to the station's last entry and read it whole.
  int32_t walkedToEndM;
  int32_t entriesM;
  int64_t entryEndsM[kMaxEntries];
  // The walked days' files with their change stamps, and the schedule
  // directory's.
  uint32_t dayFsidsM[kMaxEntries];
  uint64_t dayStampsM[kMaxEntries];
  uint32_t dirFsidM;
  uint64_t dirStampM;
  int32_t countM;
  Row rowsM[kMaxRows];
};

// The station's day on the air at time from the process's kept copy of its
// schedule entries (read now when none is kept or the schedule directory
// changed since), as DbFindStationDayAtTime's scan would find it: true with
// *fsid the day's file (0 for none) and *afterGuide 1 when no entry ends
// after time. False when the copy cannot answer (the entries not plain, no
// watch table, a read error): the caller scans. REQUIRES: a transaction.
bool DbKeptStationDayAtTime(uint32_t station, const ZelTime& time, uint32_t* fsid, int32_t* afterGuide);

// At most this many station days' showings are kept for the process.
constexpr int32_t kDbKeptGuideDays = 8192;
