#pragma once
// The scheduler's small vocabulary: recording kinds and their log tags,
// the recording states it tells apart, simulation event kinds and cancel
// reasons. The values are stored in recordings and written to logs, so
// none of them may change.
#include <cstdint>


// Recording states the scheduler tells apart.
enum TvRecordingState : int32_t {
  kRecStateCancelled = 2,
  kRecStateRecording = 3,
  kRecStateCompleted = 4,
  kRecStateDeleted = 5,
  kRecStateScheduled = 6,
  kRecStateActive7 = 7,
};

// Kinds of the schedule simulation's events.
enum TvSimEventKind : int32_t {
  kSimEventStart = 0,
  kSimEventStop = 1,
  kSimEventDiskStatusChange = 2,
  kSimEventShortenedDisk = 3,
  kSimEventDeletedMaxRecordings = 4,
  kSimEventCancelledDisk = 5,
  kSimEventCancelledTuner = 6,
  kSimEventCancelledDuplicate = 7,
  kSimEventCancelledUnwanted = 8,  // the proposed source no longer wants it
  kSimEventCancelledMaxRecordings = 9,
  kSimEventDeleteExpired = 10,
  kSimEventSameShowing = 11,
  kSimEventStartLate = 12,
  kSimEventStopEarly = 13,
};

// Cancel reasons the scheduler itself stores.
enum TvCancelReason : int32_t {
  kCancelRecordDifferentShowing = 2,
  kCancelInternalError = 4,
  kCancelUnexpectedConflict = 9,
  kCancelExplicitlyDeleted = 12,
  kCancelProgramGuideChanged = 14,
  kCancelUnknown = 19,  // the attribute's default
  kCancelProgramSourceConflict = 20,
  kCancelProgramSourceDiskConflict = 23,
  kCancelExplicitlyDeletedFromToDo = 24,
  kCancelProgramSourceModified = 25,
  kCancelNoReRecord = 27,
  kCancelMaxRecordings = 29,          // unnamed on purpose
  kCancelDeletedMaxRecordings = 33,   // unnamed on purpose
};

// Which description a tag is for: a simulated recording's, or the
// scheduler's description of a recording-list entry.
enum class TvTagColumn { kSimRecording, kListEntry };

// The three-character tag of a TunerBehavior. An untagged value is "UKN"
// for a simulated recording and "" for a list entry.
const char* TvTunerBehaviorTag(int32_t value, TvTagColumn column);
// The three-character tag of a DiskBehavior; untagged values are "UKN".
// Values 2 and 3 differ between the columns ("KFe"/"KHe", "KFs"/"KHs").
const char* TvDiskBehaviorTag(int32_t value, TvTagColumn column);

// The constant name of a cancel reason; "INVALID CANCEL REASON" for any
// value outside 1 to 28.
const char* TvCancelReasonName(int32_t reason);

// The name of a simulation event kind; "XXX" for 8 and unknown values.
const char* TvSimEventKindName(int32_t kind);

// What committing a conflict does to a stored recording that a victim
// event names.
struct TvConflictOutcome {
  bool cancel;     // false: left alone (or handled by the update steps)
  int32_t reason;  // the cancel reason when cancel
};
// callerReason is the reason the caller commits with (19 for a rebuild).
TvConflictOutcome TvConflictOutcomeFor(int32_t kind, int32_t callerReason);

// What a candidate that stays unscheduled is saved with.
struct TvUnscheduledOutcome {
  bool save;                // false for kind 11: nothing is saved
  int32_t reason;
  const char* errorFormat;  // "%s" takes the kept recording's description
  bool namesKept;           // errorFormat has a "%s"
};
TvUnscheduledOutcome TvUnscheduledOutcomeFor(int32_t kind);

