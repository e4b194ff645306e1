#pragma once
// ZelAnchorTimelist: a clip file's index from records to times. One bit per
// record marks the records that hold an anchor; every group of 64 records
// carries the time of its first marked record, and the field after a group
// bounds it from above. Circular like the file: a wrapped live cache reuses
// the first groups.
//
// Table image (also what the clip file header stores): `entries` groups of
// (time bytes + bitmap bytes), then one more time field. Times are unsigned
// big-endian counts of `units` per second; 0 means no time. Record r of a
// group is bit (r % 8), from the least significant, of byte (r / 8).
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zeltime.h"

class ZelAnchorTimelist : public ZelCore {
 public:
  static constexpr int32_t kRecordsPerGroup = 64;

  ZelAnchorTimelist();
  ~ZelAnchorTimelist() override;

  // A zeroed table of tableBytes + timeBytes from the list's pool, or the
  // stored table copied in (tableBytes of it). REQUIRES: 1 <= timeBytes <= 8,
  // bitmapBytes 8, 1 <= units <= 1e9. Answers 0, or 1 without memory.
  int32_t Init(int32_t timeBytes, int32_t bitmapBytes, int32_t units, int32_t tableBytes,
               const uint8_t* stored);
  // Empties the table.
  void Reset();
  // Marks record `record` as an anchor at `time` (ns); negative times are
  // ignored, 0 is kept as 1. REQUIRES: record / 64 < entries.
  void SetAbsolute(int32_t record, ZelTime time);
  // Unmarks a record whose contents were lost (a failed write); times and
  // counts stay. Records beyond the table are ignored.
  void ClearMark(int32_t record);
  ZelTime Latest() const;
  // The smallest time above 0, or 0.
  ZelTime Earliest() const;
  // The anchor record near *time (forward: first at or after, else last at
  // or before the estimated record), or -1. *time may be raised to the
  // earliest group when it lies before everything (forward only).
  int32_t FindByTime(ZelTime* time, int32_t forward);
  // The record reached after passing |n| anchors in n's direction, or -1.
  int32_t StepAnchors(int32_t record, int32_t n) const;
  ZelTime MeanAnchorInterval() const;
  // Bytes of the table in use (what the clip file stores).
  int32_t UsedBytes() const;

  int32_t TimeBytes() const { return nTimeBytesM; }
  int32_t BitmapBytes() const { return nBitmapBytesM; }
  int32_t Units() const { return nUnitsM; }
  int32_t TableBytes() const { return sTableM; }
  int32_t Entries() const { return nEntriesM; }
  int32_t Current() const { return nCurrentM; }
  int32_t Wrapped() const { return fWrappedM; }
  int64_t AnchorCount() const { return nAnchorsM; }
  const uint8_t* Table() const { return pTableM; }

  // Fields in order.
  int32_t nTimeBytesM;
  int32_t nBitmapBytesM;
  int32_t nEntriesM;
  int32_t nCurrentM;
  int32_t nLastRecordM;
  int32_t sTableM;
  uint8_t* pTableM;
  int32_t nUnitsM;
  int32_t fWrappedM;
  int64_t nAnchorsM;
  int64_t tFirstM;
  int64_t tLastM;
  // Ours beyond those: while the time fields rise (never fall) from group 0
  // to the last one above 0 and are 0 after it, as a recording written from
  // its start leaves them, FindByTime halves its way to the group; any other
  // shape (a wrap, a clock that went back) is scanned whole.
  int32_t fInOrderM;
  int32_t nTopM;  // the last time field above 0 while in order; -1 none

 private:
  int32_t GroupBytes() const { return nTimeBytesM + nBitmapBytesM; }
  int64_t Divisor() const { return 1000000000LL / nUnitsM; }
  // Time field i (i == entries: the field after the last group), stored units.
  uint64_t Field(int32_t i) const;
  void SetField(int32_t i, uint64_t value);
  // Keeps the order flag after time field i was written.
  void NoteField(int32_t i);
  // The order flag from a look at every time field.
  void CheckOrder();
  // Which group holds `want` (stored units), as the whole scan finds it:
  // the first group by index whose span holds it, and the earliest one.
  void ScanGroups(int64_t want, int32_t* found, int32_t* lowest) const;
  void SearchGroups(int64_t want, int32_t* found, int32_t* lowest) const;
  uint8_t* Bitmap(int32_t group) const { return pTableM + group * GroupBytes() + nTimeBytesM; }
  bool Bit(int32_t group, int32_t bit) const { return (Bitmap(group)[bit / 8] >> (bit % 8)) & 1; }
  // The group's first set bit from `from` up, or last from `from` down; -1.
  int32_t ScanBits(int32_t group, int32_t from, int32_t forward) const;
  // The neighbour group to search after running off one end, or -1.
  int32_t NeighbourAnswer(int32_t group, int32_t forward) const;
};
