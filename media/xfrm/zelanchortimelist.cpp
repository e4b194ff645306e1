// The anchor time list of a clip file.
#include "media/xfrm/zelanchortimelist.h"

#include <cstring>

#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"

// Units start at 1e9 so that Divisor is 1 and not a division by zero. -1 in nCurrentM, tFirstM and
// nTopM stands for none yet, and an empty table counts as in order.
ZelAnchorTimelist::ZelAnchorTimelist()
    : ZelCore(kOwnerMom), nTimeBytesM(0), nBitmapBytesM(0), nEntriesM(0), nCurrentM(-1),
      nLastRecordM(0), sTableM(0), pTableM(nullptr), nUnitsM(1000000000), fWrappedM(0), nAnchorsM(0),
      tFirstM(-1), tLastM(0), fInOrderM(1), nTopM(-1) {}

ZelAnchorTimelist::~ZelAnchorTimelist() {
  if (pTableM) Pool()->Free(pTableM);
}

int32_t ZelAnchorTimelist::Init(int32_t timeBytes, int32_t bitmapBytes, int32_t units,
                                int32_t tableBytes, const uint8_t* stored) {
  // These bounds carry the arithmetic: a time field fits in 64 bits, 8 bitmap bytes give the 64
  // records of a group, and units up to 1e9 keep Divisor at 1 or more.
  ZelRtAssert(timeBytes >= 1 && timeBytes <= 8 && bitmapBytes == 8 && units >= 1 &&
                  units <= 1000000000 && tableBytes >= 0,
              "Init");
  if (pTableM) Pool()->Free(pTableM);
  // The extra timeBytes hold the field after the last group, which bounds that group from above.
  pTableM = static_cast<uint8_t*>(Pool()->GetSBlockZero(static_cast<uint32_t>(tableBytes + timeBytes), kOwnerMom, 0));
  if (!pTableM) return 1;
  nTimeBytesM = timeBytes;
  nBitmapBytesM = bitmapBytes;
  nUnitsM = units;
  sTableM = tableBytes;
  // Bytes that do not fill a whole group are not used for one: with 5 + 8 bytes a group, 1300
  // bytes give 100 entries and so do 1310.
  nEntriesM = tableBytes / GroupBytes();
  tFirstM = -1;
  nAnchorsM = 0;
  tLastM = 0;
  fWrappedM = 0;
  nCurrentM = -1;
  nLastRecordM = 0;
  fInOrderM = 1;
  nTopM = -1;
  if (!stored) return 0;
  memcpy(pTableM, stored, static_cast<size_t>(tableBytes));
  CheckOrder();
  for (int32_t g = 0; g < nEntriesM; g++)
    for (int32_t b = 0; b < nBitmapBytesM; b++) nAnchorsM += __builtin_popcount(Bitmap(g)[b]);
  tFirstM = static_cast<int64_t>(Field(0)) * Divisor();
  tLastM = static_cast<int64_t>(Field(nEntriesM)) * Divisor();
  nCurrentM = nEntriesM - 1;
  if (nCurrentM >= 0) {
    // The last marked record of the last group (its highest set bit).
    int32_t top = ScanBits(nCurrentM, kRecordsPerGroup - 1, 0);
    // A last group without marks counts as if its record 0 were the last. With group 9 and highest
    // bit 12 the result is 9 * 64 + 12 = 588.
    nLastRecordM = nCurrentM * kRecordsPerGroup + (top < 0 ? 0 : top);
  }
  return 0;
}

// The memory and the layout from Init are kept. nLastRecordM may keep its old value, because
// FindByTime reads it just for group nCurrentM, and SetAbsolute sets both together.
void ZelAnchorTimelist::Reset() {
  if (pTableM) memset(pTableM, 0, static_cast<size_t>(sTableM + nTimeBytesM));
  nCurrentM = -1;
  fWrappedM = 0;
  tFirstM = -1;
  nAnchorsM = 0;
  tLastM = 0;
  fInOrderM = 1;
  nTopM = -1;
}

uint64_t ZelAnchorTimelist::Field(int32_t i) const {
  const uint8_t* p = pTableM + i * GroupBytes();
  uint64_t v = 0;
  // The first byte is the most significant: 01 02 reads as 258.
  for (int32_t k = 0; k < nTimeBytesM; k++) v = v << 8 | p[k];
  return v;
}

void ZelAnchorTimelist::SetField(int32_t i, uint64_t value) {
  uint8_t* p = pTableM + i * GroupBytes();
  // Bytes are filled from the last one back. A value too wide for the field loses its high bits:
  // 0x12345 in two bytes is kept as 0x2345.
  for (int32_t k = nTimeBytesM - 1; k >= 0; k--) {
    p[k] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

// A field above INT64_MAX would compare out of order as the search's
// signed times do: a stored table may hold one.
void ZelAnchorTimelist::NoteField(int32_t i) {
  // Once lost, the order is not regained by later writes; Reset, Init or CheckOrder sets the flag
  // again.
  if (!fInOrderM) return;
  const uint64_t v = Field(i);
  const uint64_t below = i > 0 ? Field(i - 1) : 0;
  bool ok = v <= static_cast<uint64_t>(INT64_MAX) && below <= v;
  if (i < nTopM) {
    ok = ok && v <= Field(i + 1);
  } else if (i == nTopM) {
    // A 0 written over the top field would leave nTopM on a field without a time, so it ends the
    // order.
    ok = ok && v != 0;
  } else if (v != 0) {
    // A new top must directly follow the old one. With top 3, a write to field 5 leaves a 0 in
    // field 4 between two times, which breaks the rise that SearchGroups relies on.
    ok = ok && (nTopM < 0 || i == nTopM + 1);
    if (ok) nTopM = i;
  } else {
    ok = true;  // 0 after the last field: the tail stays as it was
  }
  if (!ok) fInOrderM = 0;
}

void ZelAnchorTimelist::CheckOrder() {
  fInOrderM = 1;
  nTopM = -1;
  for (int32_t i = 0; pTableM && i <= nEntriesM; i++)
    if (Field(i) != 0) nTopM = i;
  for (int32_t i = 0; i <= nTopM; i++) {
    uint64_t v = Field(i);
    if (v > static_cast<uint64_t>(INT64_MAX) || (i > 0 && Field(i - 1) > v)) fInOrderM = 0;
  }
}

void ZelAnchorTimelist::SetAbsolute(int32_t record, ZelTime time) {
  int64_t t = time.Value();
  // Negative times return before the assertions, so the record number is not checked for them.
  if (t < 0) return;
  if (t == 0) t = 1;
  ZelRtAssert(record >= 0 && pTableM, "SetAbsolute");
  int32_t g = record / kRecordsPerGroup;
  // With g below nEntriesM, field g + 1 always exists, at the latest as the extra field behind the
  // groups.
  ZelRtAssert(g < nEntriesM, "SetAbsolute");
  uint64_t stored = static_cast<uint64_t>(t / Divisor());
  nAnchorsM++;
  if (tFirstM < 0) tFirstM = t;
  tLastM = t;
  if (g != nCurrentM) {
    // A group reused after a wrap still holds the marks of the overwritten records, so it is
    // emptied before its new start time goes in.
    memset(pTableM + g * GroupBytes(), 0, static_cast<size_t>(GroupBytes()));
    SetField(g, stored);
    NoteField(g);
    // The last group is being left, so its upper bound is closed with the new time and the table
    // counts as circular from now on.
    if (nEntriesM == nCurrentM + 1) {
      SetField(nEntriesM, stored);
      NoteField(nEntriesM);
      fWrappedM = 1;
    }
  }
  // Keeps the group's upper bound at its newest anchor. After a wrap this field is also the start
  // of the next, older group: with fields 200 and 300 there, raising the first to 900 leaves that
  // group without a span, and searches pass over it.
  if (Field(g + 1) < stored) {
    SetField(g + 1, stored);
    NoteField(g + 1);
  }
  int32_t r = record % kRecordsPerGroup;
  Bitmap(g)[r / 8] = static_cast<uint8_t>(Bitmap(g)[r / 8] | 1 << (r % 8));
  nCurrentM = g;
  nLastRecordM = record;
}

void ZelAnchorTimelist::ClearMark(int32_t record) {
  if (record < 0 || !pTableM || record / kRecordsPerGroup >= nEntriesM) return;
  int32_t g = record / kRecordsPerGroup, r = record % kRecordsPerGroup;
  Bitmap(g)[r / 8] = static_cast<uint8_t>(Bitmap(g)[r / 8] & ~(1 << (r % 8)));
}

ZelTime ZelAnchorTimelist::Latest() const {
  uint64_t best = 0;
  // After a wrap the largest time can lie in any field, so all are read. The result is in whole
  // stored units: at 1000 units a second, 5123456789 ns comes back as 5123000000.
  for (int32_t i = 0; pTableM && i <= nEntriesM; i++)
    if (Field(i) > best) best = Field(i);
  return ZelTime(static_cast<int64_t>(best) * Divisor());
}

ZelTime ZelAnchorTimelist::Earliest() const {
  uint64_t best = 0;
  for (int32_t i = 0; pTableM && i <= nEntriesM; i++) {
    uint64_t f = Field(i);
    if (f > 0 && (best == 0 || f < best)) best = f;
  }
  return ZelTime(static_cast<int64_t>(best) * Divisor());
}

int32_t ZelAnchorTimelist::ScanBits(int32_t group, int32_t from, int32_t forward) const {
  // A start outside 0 to 63 ends the loop at once and gives -1.
  for (int32_t b = from; b >= 0 && b < kRecordsPerGroup; b += forward ? 1 : -1)
    if (Bit(group, b)) return b;
  return -1;
}

int32_t ZelAnchorTimelist::NeighbourAnswer(int32_t group, int32_t forward) const {
  int32_t g = group + (forward ? 1 : -1);
  if (g >= nEntriesM || g < 0) {
    // Without a wrap nothing lies beyond the first or last group, so the search ends here.
    if (!fWrappedM) return -1;
    g = forward ? 0 : nEntriesM - 1;
  }
  // A group whose end is not above its start is unused or partly overwritten, and its marks are
  // not to be used. Just this one neighbour is tried, even if groups further on hold marks.
  if (!(Field(g) < Field(g + 1))) return -1;
  int32_t b = ScanBits(g, forward ? 0 : kRecordsPerGroup - 1, forward);
  return b < 0 ? -1 : g * kRecordsPerGroup + b;
}

void ZelAnchorTimelist::ScanGroups(int64_t want, int32_t* found, int32_t* lowest) const {
  uint64_t lowestT0 = 0;
  for (int32_t g = 0; g < nEntriesM; g++) {
    uint64_t t0 = Field(g), t1 = Field(g + 1);
    if (!(t0 < t1)) continue;
    if (*lowest < 0 || t0 < lowestT0) {
      *lowest = g;
      lowestT0 = t0;
    }
    // Both ends belong to the span and the first match stays: with spans 100 to 200 and 200 to
    // 300, a want of 200 finds the earlier index.
    if (*found < 0 && static_cast<int64_t>(t0) <= want && want <= static_cast<int64_t>(t1)) *found = g;
  }
}

// Fields 0 .. top rise, so only groups below top have a span (t0 < t1),
// the first of them is the earliest, and the first group ending at or after
// `want` holds it when any does, or the next one with a span when it is flat.
void ZelAnchorTimelist::SearchGroups(int64_t want, int32_t* found, int32_t* lowest) const {
  // Field top closes group top - 1, so the groups to search are those below top. The cap keeps the
  // index among real groups, and a top of -1 leaves none to search.
  const int32_t top = nTopM < nEntriesM ? nTopM : nEntriesM;
  // The first group below top for which ends(group) holds; top when none.
  auto first = [&](auto ends) {
    int32_t lo = 0, hi = top > 0 ? top : 0;
    // Halving works because the fields rise: once ends holds for a group, it holds for the later
    // ones below top as well.
    while (lo < hi) {
      int32_t mid = lo + (hi - lo) / 2;
      if (ends(mid))
        hi = mid;
      else
        lo = mid + 1;
    }
    return lo;
  };
  auto endsAbove = [&](uint64_t v) { return first([&](int32_t g) { return Field(g + 1) > v; }); };
  int32_t g1 = endsAbove(Field(0));
  if (g1 >= top) return;  // no group has a span
  *lowest = g1;
  int32_t g = first([&](int32_t k) { return static_cast<int64_t>(Field(k + 1)) >= want; });
  if (g >= top) return;
  // With fields 10, 10, 30 and a want of 10, group 0 is the first to end at 10 but is flat, so the
  // search moves on to group 1, as the whole scan would.
  if (!(Field(g) < Field(g + 1))) g = endsAbove(Field(g));
  if (g < top && static_cast<int64_t>(Field(g)) <= want) *found = g;
}

int32_t ZelAnchorTimelist::FindByTime(ZelTime* time, int32_t forward) {
  if (!pTableM || nEntriesM <= 0) return -1;
  const int64_t div = Divisor();
  int64_t want = time->Value() / div;
  int32_t found = -1, lowest = -1;
  if (fInOrderM)
    SearchGroups(want, &found, &lowest);
  else
    ScanGroups(want, &found, &lowest);
  const uint64_t lowestT0 = lowest >= 0 ? Field(lowest) : 0;
  if (found < 0) {
    // Times after the last span, in a gap between spans, or before everything when searching
    // backward have no answer.
    if (!(forward && lowest >= 0 && want <= static_cast<int64_t>(lowestT0))) return -1;
    ZelLog(0, priinfo, "ZelAnchortimelist::Trace", "TRICKPLAY WEDGED LOW!");
    want = static_cast<int64_t>(lowestT0);
    *time = ZelTime(want * div);
    found = lowest;
  }
  int64_t t0 = static_cast<int64_t>(Field(found)), t1 = static_cast<int64_t>(Field(found + 1));
  // The group still being written covers records up to its last mark: with nLastRecordM 73 that is
  // 73 % 64 + 1 = 10. Other groups are taken as full.
  int64_t m = found == nCurrentM ? nLastRecordM % kRecordsPerGroup + 1 : kRecordsPerGroup;
  // The span must be at least 64 units, so that divided by m, at most 64, the step cannot become
  // 0.
  if (t1 - t0 < kRecordsPerGroup) t1 += kRecordsPerGroup;
  int64_t step = (t1 - t0) / m;
  // Half a step is added so that the estimate rounds to the nearest record. For a span of 1000 to
  // 1640 and m = 64 the step is 10, and a want of 1047 gives (47 + 5) / 10 = 5.
  int64_t k = ((want - t0) + (t1 - t0) / (2 * m)) / step;
  // A want at the very end of the span yields m, one past the last record, and is pulled back.
  if (k >= m) k = m - 1;
  int32_t b = ScanBits(found, static_cast<int32_t>(k), forward);
  if (b >= 0) return found * kRecordsPerGroup + b;
  return NeighbourAnswer(found, forward);
}

int32_t ZelAnchorTimelist::StepAnchors(int32_t record, int32_t n) const {
  if (n == 0 || !pTableM) return record;
  const int32_t d = n > 0 ? 1 : -1;
  const int32_t limit = nEntriesM * kRecordsPerGroup;
  int32_t left = n > 0 ? n : -n;
  // A wrapped table without a mark would be walked round for ever.
  int32_t sinceMark = 0;
  while (left > 0) {
    if (++sinceMark > limit) return -1;
    // The move comes before the bit test, so the starting record is not counted even when it is
    // marked.
    record += d;
    if (record < 0) {
      if (!fWrappedM) return -1;
      record = limit - 1;
    } else if (record >= limit) {
      if (!fWrappedM) return -1;
      record = 0;
    }
    if (Bit(record / kRecordsPerGroup, record % kRecordsPerGroup)) {
      left--;
      sinceMark = 0;
    }
  }
  return record;
}

ZelTime ZelAnchorTimelist::MeanAnchorInterval() const {
  int64_t mean = nAnchorsM > 0 ? (tLastM - tFirstM) / nAnchorsM : ZelTime::kNsPerSec / 2;
  // Averages below 15 ms are raised to 15 ms, and negative ones with them: 14999999 ns divides to
  // 14 and is lifted.
  if (mean / 1000000 <= 14) mean = 15 * 1000000LL;
  return ZelTime(mean);
}

int32_t ZelAnchorTimelist::UsedBytes() const {
  // An empty list still needs one blank group and the time field that closes it.
  if (nCurrentM == -1) return nTimeBytesM * 2 + nBitmapBytesM;
  if (fWrappedM) return sTableM + nTimeBytesM;
  // The groups up to the current one and the field after them: with 8 time bytes and nCurrentM 4
  // that is 8 + 5 * 16 = 88.
  return nTimeBytesM + (nCurrentM + 1) * GroupBytes();
}
