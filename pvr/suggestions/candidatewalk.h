#pragma once
// The walk over the suggestion list that the removal actions share: a
// candidate whose showing is gone is removed, one the action's test drops
// is removed with its still-pending recording, and after every drop the
// walk starts again at 0 (the removal resorted the list).
#include <cstdint>
#include <functional>

#include "db/core/dbobjid.h"
#include "pvr/suggestions/top100.h"

struct WalkCandidate {
  DbObjId program = DbNullObjId;  // null: not fetched
  bool fShowing = false;          // the showing could be fetched
  DbObjId showing = DbNullObjId;
  DbObjId recording = DbNullObjId;
  int32_t recordingState = 0;
};

struct CandidateWalkHooks {
  // Under the list's lock: candidate i's fetched objects.
  std::function<WalkCandidate(Top100& list, int i)> fetch;
  // Outside the lock: whether the action drops the candidate.
  std::function<bool(const WalkCandidate& candidate)> fDrop;
  // Deletes a pending recording with cancel reason 7.
  std::function<void(DbObjId recording)> deleteRecording;
};

// REQUIRES: the caller does not hold the list's lock.
void WalkCandidates(Top100* list, const CandidateWalkHooks& hooks);
