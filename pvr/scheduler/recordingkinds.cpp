// Tags and names of the scheduler's codes, written to logs and stored.
#include "pvr/scheduler/recordingkinds.h"

namespace {

const char* const kUnknownTag = "UKN";

// Entry i names reason i + 1, so the order is fixed: "Expired" at index 5 is reason 6. A name
// inserted in the middle would shift the meaning of those after it.
const char* const kCancelReasonNames[] = {
    "SwitchToLiveTv", "RecordDifferentShowing", "StayOnLiveTv", "InternalError", "PowerWasOff", "Expired",
    "GotBetterSuggestion", "DemoMode", "UnexpectedConflict", "UserRequestedRecording", "UserRequestedEpisodia",
    "ExplicitlyDeleted", "ChannelLineupChanged", "ProgramGuideChanged", "RecorderEmergency",
    "UserCancelledEpisodia", "FuzziesTurnedOff", "FuzzyStoppedEarly", "Unknown", "ProgramSourceConflict",
    "ConvertedLiveCache", "LiveCacheOnlySuccessful", "ProgramSourceDiskConflict", "ExplicitlyDeletedFromToDo",
    "ProgramSourceModified", "NotAuthorized", "NoReRecord", "NoSignal",
};
constexpr int32_t kCancelReasonCount = sizeof(kCancelReasonNames) / sizeof(kCancelReasonNames[0]);

// Kind 8 has no name of its own.
const char* const kSimEventKindNames[] = {
    "START", "STOP", "DISK_STATUS_CHANGE", "SHORTENED_DISK", "DELETED_MAXRECORDINGS", "CANCELLED_DISK",
    "CANCELLED_TUNER", "CANCELLED_DUPLICATE", "XXX", "CANCELLED_MAXRECORDINGS", "DELETE_EXPIRED",
    "SAMESHOWING", "START_LATE", "STOP_EARLY",
};
// Indexed by the kind itself, from 0: 14 names cover kinds 0 to 13, and the "XXX" at index 8 keeps
// the later names in place.
constexpr int32_t kSimEventKindCount = sizeof(kSimEventKindNames) / sizeof(kSimEventKindNames[0]);

const char* const kUnscheduledUnknown = "Unknown - discovered in SaveUnscheduledNoRetry";

// 19 and 9 are the reasons of a plain rebuild; they say nothing about why
// this recording lost, so the conflict's own reason takes their place.
int32_t ReasonUnlessPlain(int32_t callerReason, int32_t own) {
  // A caller's 14 (program guide changed) is kept, while 19 or 9 gives way to own, such as 20 for
  // a tuner conflict.
  return callerReason == kCancelUnknown || callerReason == kCancelUnexpectedConflict ? own : callerReason;
}

}  // namespace

// Tags can't be mapped back to values, since 1 and 14 are both "Exp". "Qz " carries a trailing
// space to fill three characters.
const char* TvTunerBehaviorTag(int32_t value, TvTagColumn column) {
  switch (value) {
    case 1: return "Exp";
    case 2: return "Qz ";
    case 3: return "Ppv";
    case 4: return "Wtc";
    case 5: return "Dta";
    case 6: return "Kec";
    case 7: return "Fzy";
    case 9: return "Bdt";
    case 12: return "Epg";
    case 13: return "Tme";
    case 14: return "Exp";
    default: return column == TvTagColumn::kListEntry ? "" : kUnknownTag;
  }
}

// The column matters only for 2 and 3; an untagged value such as 6 gives "UKN" in both columns,
// unlike the tuner tags.
const char* TvDiskBehaviorTag(int32_t value, TvTagColumn column) {
  bool list = column == TvTagColumn::kListEntry;
  switch (value) {
    case 1: return "Ppv";
    case 2: return list ? "KHe" : "KFe";
    case 3: return list ? "KHs" : "KFs";
    case 4: return "Kl ";
    case 5: return "Usr";
    case 7: return "Wtc";
    case 8: return "PlY";
    case 10: return "Fzy";
    case 12: return "LC ";
    case 15: return "Blz";
    default: return kUnknownTag;
  }
}

const char* TvCancelReasonName(int32_t reason) {
  // Reasons count from 1, hence the index shift below. The deliberately unnamed 29 and 33 lie past
  // the table and get the invalid text.
  if (reason < 1 || reason > kCancelReasonCount) return "INVALID CANCEL REASON";
  return kCancelReasonNames[reason - 1];
}

const char* TvSimEventKindName(int32_t kind) {
  if (kind < 0 || kind >= kSimEventKindCount) return "XXX";
  return kSimEventKindNames[kind];
}

// Only tuner and max-recordings conflicts let the caller's reason through: kind 6 committed with
// 14 stores 14, with 19 it stores 20. Kind 5 stores 23 whatever the caller passed.
TvConflictOutcome TvConflictOutcomeFor(int32_t kind, int32_t callerReason) {
  switch (kind) {
    case kSimEventCancelledDisk: return {true, kCancelProgramSourceDiskConflict};
    case kSimEventCancelledTuner: return {true, ReasonUnlessPlain(callerReason, kCancelProgramSourceConflict)};
    case kSimEventCancelledDuplicate: return {true, kCancelRecordDifferentShowing};
    case kSimEventCancelledUnwanted: return {true, kCancelProgramSourceModified};
    case kSimEventCancelledMaxRecordings: return {true, ReasonUnlessPlain(callerReason, kCancelMaxRecordings)};
    default: return {false, 0};
  }
}

// The reason depends on the kind alone. namesKept must stay true exactly where errorFormat holds a
// "%s", as it tells the caller whether a description is to be filled in.
TvUnscheduledOutcome TvUnscheduledOutcomeFor(int32_t kind) {
  switch (kind) {
    case kSimEventCancelledDisk:
      return {true, kCancelProgramSourceDiskConflict, "Not enough disk space available", false};
    case kSimEventCancelledTuner: return {true, kCancelProgramSourceConflict, "Tuner conflict with %s", true};
    case kSimEventCancelledDuplicate: return {true, kCancelRecordDifferentShowing, "Duplicate of - %s", true};
    case kSimEventCancelledMaxRecordings:
      return {true, kCancelMaxRecordings, "Max recordings for source exceeded", false};
    case kSimEventSameShowing: return {false, 0, nullptr, false};
    // Kind 8 lands here as well and is saved with reason 19, whereas TvConflictOutcomeFor gives it
    // 25.
    default: return {true, kCancelUnknown, kUnscheduledUnknown, false};
  }
}

