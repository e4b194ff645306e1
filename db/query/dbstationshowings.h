#pragma once
// One station's showings read once for a query's steps: from the first
// showing of the schedule entry on the air at a time, on through a few past
// it, in one transaction. The lookups of DbFindShowingsOfStation for one
// showing are then answered from memory wherever the kept stretch decides
// them alone; elsewhere, and once the schedule directory or a day read has
// changed, the caller asks the database as before.
//
// The stretch is kept only while it is plain: every entry of the station
// parses, and the walk stops before a superseded showing, one of another
// station, one not after time zero, or one whose table start is not its own.
#include <cstdint>

#include "db/cache/dbtablereader.h"
#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class ZelMempool;

class DbStationShowings {
 public:
  // Nothing kept. The arrays live in pool (the query's).
  explicit DbStationShowings(ZelMempool* pool);
  DbStationShowings(const DbStationShowings&) = delete;
  DbStationShowings& operator=(const DbStationShowings&) = delete;

  // REQUIRES: a current database job and transaction. Drops what was kept,
  // then keeps the station's showings from the start of the entry on the
  // air at time until `after` of them end after time (or the data ends).
  // A scan or fetch error drops everything and is answered; a station
  // without entries keeps nothing and answers 0.
  ZelStatus Load(uint32_t station, const ZelTime& time, int32_t after);
  void Drop();
  // True while something is kept and nothing it was read from has changed;
  // a change drops it.
  bool FValid();

  // What DbFindShowingsOfStation(station, time, forward, 1, ...) answers,
  // when the kept stretch decides it: true and the kept showing's index.
  bool Find(uint32_t station, const ZelTime& time, int32_t forward, int32_t* index) const;
  int32_t Count() const { return showingsM.Count() / kShowingWords; }
  DbObjId Id(int32_t index) const;
  ZelTime Start(int32_t index) const { return TimeAt(showingsM, index * kShowingWords + 2); }
  ZelTime End(int32_t index) const { return TimeAt(showingsM, index * kShowingWords + 4); }

 private:
  // Per showing: fsid, subobject, start (2 words), end (2), entry index.
  static constexpr int32_t kShowingWords = 7;
  static ZelTime TimeAt(const ZelArray& a, int32_t at);
  static void AppendTime(ZelArray* a, const ZelTime& t);
  int32_t EntryOf(int32_t index) const { return static_cast<int32_t>(showingsM.Get(index * kShowingWords + 6)); }
  // The first walked entry whose end is after time, -1 when none is or
  // when an entry before the walk may also be.
  int32_t Position(const ZelTime& time) const;

  uint32_t stationM;
  int32_t keptM;
  // Every entry before the walk ends by this time.
  ZelTime beforeEndM;
  // The walked entries' ends (2 words each).
  ZelArray entryEndsM;
  ZelArray showingsM;
  // The last walked entry was left part-way; its other rows start at or
  // after restStartM by its table.
  int32_t lastPartialM;
  ZelTime restStartM;
  DbFsidWatchList watchesM;
};
