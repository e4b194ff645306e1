// Quick and full searches over the guide's showings.
#include "pvr/suggestions/showingiterator.h"

#include "pvr/suggestions/top100.h"

namespace {
constexpr int64_t kAhead = 3600;
}  // namespace

// Nothing is fetched yet, so FValid() stays false until Reset() or Next() fills a batch.
QuickSearch::QuickSearch(int32_t genre, ShowingSource source, ShowingClock clock)
    : genreM(genre), sourceM(std::move(source)), clockM(std::move(clock)) {
  resumeM = clockM();
}

void QuickSearch::Reset() {
  batchM.clear();
  ShowingQuery q;
  q.genre = genreM;
  q.from = clockM() + kAhead;
  std::vector<GuideShowing> found;
  if (sourceM(q, &found) == kZelOk) batchM = std::move(found);
  cursorM = 0;
}

// Moves the cursor past showings that now start less than an hour ahead, so call it before
// Current(). False means this batch is used up; Next() may still fetch more.
bool QuickSearch::FValid() {
  int64_t bound = clockM() + kAhead;
  for (; cursorM < batchM.size(); cursorM++)
    if (batchM[cursorM].start >= bound) return true;
  return false;
}

ZelStatus QuickSearch::Next() {
  cursorM++;
  if (cursorM < batchM.size()) return kZelOk;
  int64_t from = clockM() + kAhead;
  if (resumeM > from) from = resumeM;
  ShowingQuery q;
  q.genre = genreM;
  q.from = from;
  // Take now = 5000 and a last showing from 10000 to 11800: from is 8600, so the query continues
  // after that showing. resumeM becomes 11800 even if the query fails, and the next fetch starts
  // no earlier.
  if (!batchM.empty() && batchM.back().start >= from) {
    q.fAfter = true;
    q.after = batchM.back();
  }
  batchM.clear();
  std::vector<GuideShowing> found;
  ZelStatus status = sourceM(q, &found);
  if (status == kZelOk) batchM = std::move(found);
  if (q.fAfter) resumeM = q.after.end;
  cursorM = 0;
  return status;
}

bool QuickSearch::FIsDone() const { return batchM.empty() || batchM.back().start < clockM(); }

FullSearch::FullSearch(ShowingSource source, ShowingClock clock) : sourceM(std::move(source)), clockM(std::move(clock)) {}

// A failing query leaves the previous batch and index in place, though the clock has already
// restarted.
void FullSearch::Reset() {
  tStartM = clockM();
  ShowingQuery q;
  q.from = tStartM + kAhead;
  std::vector<GuideShowing> found;
  if (sourceM(q, &found) == kZelOk) {
    batchM = std::move(found);
    nIndexM = 0;
  }
}

ZelStatus FullSearch::Next() {
  // An empty batch ends the walk; only Reset() can start it again.
  if (batchM.empty()) return kZelOk;
  if (nIndexM + 1 < batchM.size()) {
    nIndexM++;
    return kZelOk;
  }
  const GuideShowing last = batchM.back();
  int64_t horizon = FullSearchHorizon(clockM(), tStartM);
  ShowingQuery q;
  // A last showing that starts before the horizon makes the walk jump ahead to it; otherwise it
  // continues right after that showing.
  if (last.start < horizon) {
    q.from = horizon;
  } else {
    q.from = last.end;
    q.fAfter = true;
    q.after = last;
  }
  std::vector<GuideShowing> found;
  ZelStatus status = sourceM(q, &found);
  if (status == kZelOk) {
    batchM = std::move(found);
    nIndexM = 0;
    return kZelOk;
  }
  switch (status) {
    case 0x21001: case 0x21005: case 0x10014: case 0x10001: case 0x30021:
      // The index still points at the last entry, so the next call retries from the same showing.
      break;
    default:
      batchM.clear();
  }
  return status;
}
