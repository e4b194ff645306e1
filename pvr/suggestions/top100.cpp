// The list of suggested recordings.
#include "pvr/suggestions/top100.h"

#include <algorithm>

#include "runtime/zelrandom.h"

namespace {

bool FGreater(DbThumbsRating a, DbThumbsRating b) { return DbThumbsRating::FGreater(a, b); }

DbThumbsRating ExplicitLevel0() {
  DbThumbsRating r;
  r.SetLevel(0, 3);
  return r;
}

}  // namespace

// The lowest bar of the list: thresholdM starts here and falls back to it, and AddLoaded keeps
// only entries rated above it.
DbThumbsRating Top100::BaseRating() {
  DbThumbsRating r;
  r.Set(1, 1, 0);
  return r;
}

Top100::Top100(RatingSource ratings, RandomSource random)
    : ratingsM(std::move(ratings)), randomM(std::move(random)), baseRatingM(BaseRating()), thresholdM(baseRatingM) {
  // Offer calls randomM on a tie without testing it, so an empty source has to be replaced here.
  if (!randomM)
    randomM = [] {
      uint32_t v;
      ZelReadRandom(&v, sizeof v);
      return v;
    };
}

int Top100::IndexOf(const std::vector<Top100Entry>& list, DbObjId program) const {
  for (size_t i = 0; i < list.size(); i++)
    if (list[i].programM == program) return static_cast<int>(i);
  return -1;
}

bool Top100::ContainsProgram(DbObjId program) const { return IndexOf(candidatesM, program) >= 0; }

// Best rating first, and among equals the one that ends sooner; entries equal in both keep their
// order. Trim relies on this, since it cuts from the back.
void Top100::Sort(std::vector<Top100Entry>* list) {
  std::stable_sort(list->begin(), list->end(), [](const Top100Entry& a, const Top100Entry& b) {
    if (FGreater(a.ratingM, b.ratingM)) return true;
    if (FGreater(b.ratingM, a.ratingM)) return false;
    return a.tEndM < b.tEndM;
  });
}

// Decides admission from the rating passed in and thresholdM. A program already listed is never
// added twice: it is dropped or kept by its new rating, and the result of the draw is ignored for
// it.
ZelStatus Top100::Offer(const Offered& offer, DbThumbsRating rating, bool changed) {
  const Top100Entry& e = offer.entry;
  if (!offer.fShowingStored || e.programM == DbNullObjId || offer.fProgramRemoved) return kZelOk;
  bool admitted = false;
  if (FGreater(rating, thresholdM)) {
    admitted = true;
  } else if (rating.Word() == thresholdM.Word()) {
    // Each tie lowers the odds of the next: with nTiesM at 0 the first tie gets in with chance 1
    // in 3, the second with 1 in 4. The count starts again when the threshold moves.
    nTiesM++;
    admitted = randomM() % static_cast<uint32_t>(nTiesM + 2) == 0;
  }
  bool change = false;
  int existing = IndexOf(candidatesM, e.programM);
  if (existing >= 0) {
    // A tie with the threshold keeps the entry; only a rating below it, or below an explicit level
    // 0, drops it.
    if (FGreater(thresholdM, rating) || FGreater(ExplicitLevel0(), rating)) {
      candidatesM.erase(candidatesM.begin() + existing);
      change = true;
    } else {
      change = changed || rating.FKind3();
    }
  } else if (admitted) {
    Top100Entry added = e;
    // The caller's recording and rating are not taken over: WriteToPending fills in the first,
    // RefreshRatings the second.
    added.recordingM = DbNullObjId;
    added.ratingM = DbThumbsRating();
    candidatesM.push_back(added);
    change = true;
  }
  ZelStatus status = kZelOk;
  // Runs after the insert, so the newcomer competes with the rest and may be cut at once.
  if (static_cast<int>(candidatesM.size()) > kTop100TrimAbove) status = Trim(kTop100Keep);
  if (change) nGenerationM++;
  return status;
}

ZelStatus Top100::RefreshRatings() {
  for (auto& c : candidatesM) {
    ZelStatus status = ratingsM(c, &c.ratingM);
    // Stops at the first failure with earlier candidates refreshed and later ones not, so callers
    // must not sort after an error.
    if (status != kZelOk) return status;
  }
  return kZelOk;
}

ZelStatus Top100::Trim(int keep) {
  if (static_cast<int>(candidatesM.size()) <= keep) return kZelOk;
  // Needed before the sort, because entries added by Offer still carry a blank rating and would
  // sink to the end.
  ZelStatus status = RefreshRatings();
  if (status != kZelOk) return status;
  Sort(&candidatesM);
  candidatesM.resize(keep);
  nGenerationM++;
  // Guards back() below for a keep of 0.
  if (candidatesM.empty()) {
    thresholdM = baseRatingM;
    return kZelOk;
  }
  DbThumbsRating last;
  status = ratingsM(candidatesM.back(), &last);
  if (status != kZelOk) return status;
  // Trimming only ever raises the bar; lowering it is left to Resort. Ties counted against the old
  // bar no longer matter.
  if (FGreater(last, thresholdM)) {
    thresholdM = last;
    nTiesM = 0;
  }
  return kZelOk;
}

ZelStatus Top100::Resort() {
  ZelStatus status = RefreshRatings();
  if (status != kZelOk) return status;
  for (auto& w : writtenM) {
    status = ratingsM(w, &w.ratingM);
    if (status != kZelOk) return status;
  }
  Sort(&candidatesM);
  Sort(&writtenM);
  DbThumbsRating was = thresholdM;
  // A list below kTop100Keep has room, so the bar returns to the base rating. Otherwise it is the
  // rating of the last candidate, the weakest after the sort.
  thresholdM = static_cast<int>(candidatesM.size()) < kTop100Keep ? baseRatingM : candidatesM.back().ratingM;
  if (thresholdM.Word() != was.Word()) nTiesM = 0;
  return kZelOk;
}

ZelStatus Top100::RemoveAt(int index, DbObjId program, bool* removed) {
  *removed = false;
  // The index is only a hint, used if that row still holds the program; after a re-sort, or with
  // -1, the program is searched for.
  int at = index >= 0 && index < GetCount() && candidatesM[index].programM == program ? index
                                                                                     : IndexOf(candidatesM, program);
  if (at < 0) return kZelOk;
  candidatesM.erase(candidatesM.begin() + at);
  ZelStatus status = Resort();
  if (status != kZelOk) return status;
  nGenerationM++;
  *removed = true;
  return kZelOk;
}

ZelStatus Top100::DropEndedCandidates(int64_t time) {
  size_t before = candidatesM.size();
  // Only candidates go, including one ending exactly at time. Their written entries stay until
  // WriteToPending or DropEndedSuggestions deals with the recordings.
  candidatesM.erase(std::remove_if(candidatesM.begin(), candidatesM.end(),
                                   [time](const Top100Entry& c) { return c.tEndM <= time; }),
                    candidatesM.end());
  if (candidatesM.size() != before) nGenerationM++;
  return Resort();
}

Top100::LoadVerdict Top100::AddLoaded(const Top100Entry& entry, bool fShowingStored, DbThumbsRating rating,
                                      int32_t state) {
  // A second recording of a program, one without a stored showing or one not rated above the base
  // is refused. The caller has to act on the verdict, and kDelete is given only in State 1.
  if (IndexOf(writtenM, entry.programM) >= 0 || !fShowingStored || !FGreater(rating, baseRatingM))
    return state == 1 ? LoadVerdict::kDelete : LoadVerdict::kLeave;
  Top100Entry e = entry;
  e.ratingM = rating;
  // The entry goes into both lists, so the next flush finds it written and creates no second
  // recording. Nothing is sorted or trimmed until FinishLoad.
  candidatesM.push_back(e);
  writtenM.push_back(e);
  return LoadVerdict::kKept;
}

ZelStatus Top100::FinishLoad() {
  ZelStatus status = Resort();
  nGenerationM++;
  // Trim runs even if Resort failed, and the earlier error is the one answered. Recordings of
  // trimmed programs go at the next flush.
  ZelStatus trimmed = Trim(kTop100Keep);
  return status != kZelOk ? status : trimmed;
}

DbObjId Top100::GetProgramRefAt(int i) const { return i >= 0 && i < GetCount() ? candidatesM[i].programM : DbNullObjId; }
DbObjId Top100::GetShowingRefAt(int i) const { return i >= 0 && i < GetCount() ? candidatesM[i].showingM : DbNullObjId; }
DbObjId Top100::GetSeriesRefAt(int i) const { return i >= 0 && i < GetCount() ? candidatesM[i].seriesM : DbNullObjId; }
DbObjId Top100::GetRecordingRefAt(int i) const {
  return i >= 0 && i < GetCount() ? candidatesM[i].recordingM : DbNullObjId;
}
DbThumbsRating Top100::GetRatingAt(int i) const {
  return i >= 0 && i < GetCount() ? candidatesM[i].ratingM : DbThumbsRating();
}
std::string Top100::GetTitleAt(int i) const { return i >= 0 && i < GetCount() ? candidatesM[i].sTitleM : ""; }

namespace {
constexpr ZelStatus kNotFound = 0x30001;
}  // namespace

// Two passes: the first settles written entries whose candidate is gone or whose rating moved, the
// second creates recordings for candidates not yet written. Failed steps leave their entry as it
// was, so the next call tries again; the answer counts only the changes made.
int32_t Top100::WriteToPending(const PendingHooks& h) {
  int32_t changes = 0;
  // Runs backwards because the erase shifts only entries already visited. It also leaves the
  // reference written unusable, hence the continue.
  for (int w = static_cast<int>(writtenM.size()) - 1; w >= 0; w--) {
    Top100Entry& written = writtenM[w];
    int c = IndexOf(candidatesM, written.programM);
    if (c < 0) {
      int32_t state = 0;
      ZelStatus status = h.fetchState(written.recordingM, &state);
      if (status == kZelOk) {
        // In any other state the recording is left alone and only the list forgets it.
        if (state == 1) h.deleteRecording(written.recordingM);
        writtenM.erase(writtenM.begin() + w);
        changes++;
      } else if (status != kNotFound) {
        h.log(status, 661);
      }
      continue;
    }
    Top100Entry& candidate = candidatesM[c];
    DbThumbsRating rating;
    ZelStatus status = ratingsM(candidate, &rating);
    // Compared with the rating last stored, not with candidate.ratingM, which may be older or
    // blank.
    if (status == kZelOk && rating.Word() != written.ratingM.Word()) {
      status = h.storeScore(written.recordingM, rating);
      if (status == kZelOk) {
        // Updated only after the store succeeded; otherwise the next flush would see no difference
        // and never retry.
        written.ratingM = rating;
        changes++;
      } else {
        h.log(status, 726);
      }
    }
    // A program removed and offered again before a flush comes back with a blank recordingM and
    // gets its existing recording here.
    if (candidate.recordingM == DbNullObjId && !(written.recordingM == DbNullObjId))
      candidate.recordingM = written.recordingM;
  }
  for (auto& candidate : candidatesM) {
    if (IndexOf(writtenM, candidate.programM) >= 0) continue;
    DbThumbsRating rating;
    DbObjId recording = DbNullObjId;
    ZelStatus status = ratingsM(candidate, &rating);
    if (status == kZelOk) status = h.create(candidate, rating, &recording);
    if (status != kZelOk) {
      h.log(status, 795);
      continue;
    }
    // A create that succeeds without a recording adds no written entry and counts as no change, so
    // the next flush asks again.
    if (recording == DbNullObjId) continue;
    candidate.recordingM = recording;
    Top100Entry added = candidate;
    added.ratingM = rating;
    writtenM.push_back(added);
    changes++;
  }
  return changes;
}

void Top100::DropEndedSuggestions(int64_t time, const PendingHooks& h) {
  // Ended entries are moved out under the lock and the hooks run after Unlock, so the lock is not
  // held during their work. The entries are off the list whatever the hooks answer.
  std::vector<Top100Entry> ended;
  Lock();
  for (int w = static_cast<int>(writtenM.size()) - 1; w >= 0; w--)
    if (writtenM[w].tEndM <= time) {
      ended.push_back(writtenM[w]);
      writtenM.erase(writtenM.begin() + w);
    }
  Unlock();
  for (const auto& e : ended) {
    int32_t state = 0;
    ZelStatus status = h.fetchState(e.recordingM, &state);
    if (status == kZelOk && state == 1) h.deleteRecording(e.recordingM);
    else if (status != kZelOk && status != kNotFound) h.log(status, 1015);
  }
}

// Rates each candidate again with the lock released around rate, using nGenerationM to notice
// changes made meanwhile. It returns only when it reaches the end with the generation unchanged;
// otherwise it starts again from the first candidate.
void Top100::Rerate(const std::function<ZelStatus(DbObjId program, DbThumbsRating* out)>& rate,
                    const std::function<void(DbObjId series, DbThumbsRating rating)>& storeSeries) {
  Lock();
  uint32_t generation = nGenerationM;
  Unlock();
  int i = 0;
  for (;;) {
    Lock();
    if (i >= GetCount()) {
      bool same = generation == nGenerationM;
      generation = nGenerationM;
      Unlock();
      if (same) return;
      i = 0;
      continue;
    }
    // Copied, because the vector may change or move once the lock is released.
    Top100Entry candidate = candidatesM[i];
    DbThumbsRating current;
    ratingsM(candidate, &current);
    Unlock();
    DbThumbsRating rated;
    // A rating that failed is no rating of none: it must not clear the
    // series' own nor drop the candidate.
    if (rate(candidate.programM, &rated) != kZelOk || rated.Word() == current.Word()) {
      i++;
      continue;
    }
    Lock();
    // If the list changed during rate, index i may mean another candidate, so the result is thrown
    // away and the walk restarts. storeSeries runs with the lock held.
    if (generation == nGenerationM) {
      storeSeries(candidate.seriesM, rated);
      bool removed = false;
      if (FGreater(baseRatingM, rated)) RemoveAt(i, candidate.programM, &removed);
      // After a removal i already points at another candidate or the end, so it must not advance.
      if (!removed) i++;
    } else {
      i = 0;
    }
    // Takes in the step made by RemoveAt, so the walk does not mistake its own removal for a
    // change from outside.
    generation = nGenerationM;
    Unlock();
  }
}

// With tStart 600 before now the answer is now + 18000 + 3000; with both equal it is now + 18000.
int64_t FullSearchHorizon(int64_t now, int64_t tStart) { return now + 18000 + 5 * (now - tStart); }
