#pragma once
// The list of suggested recordings: the best-rated upcoming showings found
// so far, one per program, up to 120 kept (trimmed whenever it grows past
// 150). Candidates live here; the written entries stand for the pending
// recordings the flush has made. A candidate's rating is always read from
// its series (the rating source), never kept from the offer.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "db/core/dbobjid.h"
#include "db/core/dbthumbsrating.h"
#include "runtime/zelstatus.h"

struct Top100Entry {
  DbObjId programM = DbNullObjId;
  DbObjId recordingM = DbNullObjId;
  DbObjId showingM = DbNullObjId;
  DbObjId seriesM = DbNullObjId;
  int64_t tEndM = 0;  // the showing's end, whole seconds
  std::string sTitleM;
  DbThumbsRating ratingM;
};

// The fixed numbers of the list.
constexpr int kTop100Keep = 120;
constexpr int kTop100TrimAbove = 150;

class Top100 {
 public:
  // The first ThumbData value of the entry's series, or no rating.
  using RatingSource = std::function<ZelStatus(const Top100Entry& entry, DbThumbsRating* out)>;
  // A 32-bit number from the system's random source.
  using RandomSource = std::function<uint32_t()>;

  // random null: the box's random device.
  explicit Top100(RatingSource ratings, RandomSource random = nullptr);

  // Every operation below but the lock pair, GetGeneration and the
  // accessors REQUIRES the lock.
  void Lock() { lockM.lock(); }
  void Unlock() { lockM.unlock(); }
  uint32_t GetGeneration() const { return nGenerationM; }

  // What the showing evaluation offers.
  struct Offered {
    Top100Entry entry;  // program, showing, series, end, title
    bool fShowingStored = true;
    bool fProgramRemoved = false;  // either removal mark of Bits
  };
  ZelStatus Offer(const Offered& offer, DbThumbsRating rating, bool changed);
  ZelStatus Trim(int keep);
  ZelStatus Resort();
  ZelStatus RefreshRatings();
  // index -1 (or one whose candidate holds another program): the
  // program's candidate wherever it stands.
  ZelStatus RemoveAt(int index, DbObjId program, bool* removed);
  ZelStatus DropEndedCandidates(int64_t time);
  bool ContainsProgram(DbObjId program) const;

  // Start-up: an entry read from "/Recording/Pending" with its recording's
  // State. A second one for the program, a showing never stored or a rating
  // not above the floor is rejected: its recording is to be deleted (reason
  // 7) only while its State is still 1, one the scheduler has taken on is
  // left alone. Otherwise it joins both arrays.
  enum class LoadVerdict { kKept, kDelete, kLeave };
  LoadVerdict AddLoaded(const Top100Entry& entry, bool fShowingStored, DbThumbsRating rating, int32_t state);
  // After the last AddLoaded.
  ZelStatus FinishLoad();

  // The database side of the flush and the clean-up.
  struct PendingHooks {
    // The recording's State; 0x30001 when it is gone.
    std::function<ZelStatus(DbObjId recording, int32_t* state)> fetchState;
    // Deletes it with cancel reason 7.
    std::function<void(DbObjId recording)> deleteRecording;
    std::function<ZelStatus(DbObjId recording, DbThumbsRating score)> storeScore;
    // A pending recording (State 1, suggestion) for the candidate.
    std::function<ZelStatus(const Top100Entry& candidate, DbThumbsRating rating, DbObjId* recording)> create;
    // "%s at line %d" under "prioritizer".
    std::function<void(ZelStatus status, int line)> log;
  };
  // Brings the pending recordings in line with the candidates; answers the
  // number of changes. A recording is deleted only while its State is 1.
  int32_t WriteToPending(const PendingHooks& hooks);
  // Drops the written entries whose showing ended by time, deleting their
  // recordings still in State 1. REQUIRES: the lock is not held.
  void DropEndedSuggestions(int64_t time, const PendingHooks& hooks);

  // Re-rates every candidate with the current profile: rate runs without
  // the list's lock; a changed rating is stored as the series' rating and
  // one below the floor removes the candidate; a failed rating changes
  // nothing. Changes made meanwhile by others (the generation moved)
  // restart the walk at 0. Takes the lock.
  void Rerate(const std::function<ZelStatus(DbObjId program, DbThumbsRating* out)>& rate,
              const std::function<void(DbObjId series, DbThumbsRating rating)>& storeSeries);

  int GetCount() const { return static_cast<int>(candidatesM.size()); }
  DbObjId GetProgramRefAt(int i) const;
  DbObjId GetShowingRefAt(int i) const;
  DbObjId GetSeriesRefAt(int i) const;
  DbObjId GetRecordingRefAt(int i) const;
  DbThumbsRating GetRatingAt(int i) const;
  std::string GetTitleAt(int i) const;
  const std::vector<Top100Entry>& Written() const { return writtenM; }
  DbThumbsRating Threshold() const { return thresholdM; }
  int32_t Ties() const { return nTiesM; }

  // Level +1, predicted, value 0.
  static DbThumbsRating BaseRating();

 private:
  int IndexOf(const std::vector<Top100Entry>& list, DbObjId program) const;
  static void Sort(std::vector<Top100Entry>* list);

  RatingSource ratingsM;
  RandomSource randomM;
  DbThumbsRating baseRatingM;
  std::vector<Top100Entry> candidatesM;
  std::vector<Top100Entry> writtenM;
  DbThumbsRating thresholdM;
  int32_t nTiesM = 0;
  std::mutex lockM;
  uint32_t nGenerationM = 0;
};

// How far ahead the night walk must be: now + 5 h + 5 s of guide time for
// every second since its clock (re)started.
int64_t FullSearchHorizon(int64_t now, int64_t tStart);
