#pragma once
// What the screens ask before the viewer commits: a proposal simulates one
// request (record a showing, change a recording) against the stored
// schedule without writing anything and fills the request's record with
// the outcome; the matching create commits what was shown, simulated once
// more against the schedule of that moment. Each public operation holds
// the scheduler's lock for its whole run and does its database work in
// retried jobs. These are the scheduler's operations; they live beside its
// class until its header carries them.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "pvr/recorder/recordingpolicy.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbRecording;
class DbRecordingListItem;
class DbShowing;
class SimConflictInfo;
class SimRecordingInfo;
class SimulatorEvent;
class TvChangeRecordingInfo;
class TvExplicitSelectionInfo;
class TvProgramSource;
class TvProgramSourceInfo;
class TvScheduler;
class TvSchedulerConflictInfo;
class ZelMempool;

// The screens' kinds of a ScheduleEvent.
enum TvScheduleEventKind : int32_t {
  kScheduleEventNone = 0,
  kScheduleEventShortenedDisk = 1,
  kScheduleEventDeletedMaxRecordings = 2,
  kScheduleEventCancelledDisk = 3,
  kScheduleEventCancelledTuner = 4,
  kScheduleEventCancelledDuplicate = 5,
  kScheduleEventCancelledMaxRecordings = 6,
  kScheduleEventStartLate = 7,
  kScheduleEventStopEarly = 8,
};

// One entry of a request record's three lists.
class ScheduleEvent : public ZelCore {
 public:
  // Make with operator new (size, pool): no entries, time 0, kind 0.
  ScheduleEvent() : ZelCore(kOwnerScheduler) {}
  ~ScheduleEvent() override;
  // From a simulation event: its recording's item, the item of the
  // recording kept instead (when any), its time and the screens' kind.
  static ref<ScheduleEvent> FromSimulatorEvent(ZelMempool* pool, const SimulatorEvent* event);
  static int32_t KindFor(int32_t simEventKind);

  // Fields in order.
  ref<DbRecordingListItem> pItemM;
  ZelTime tWhenM;
  int32_t nKindM = 0;
  ref<DbRecordingListItem> pOtherItemM;
};

// What a candidate is built from.
struct TvCandidateRequest {
  DbShowing* showing = nullptr;
  const DbRecordingListItem* existing = nullptr;  // a change's entry, else null
  int32_t tunerBehavior = 0, diskBehavior = 0, programGuideBehavior = 0, presentationBehavior = 0;
  int32_t createdBy = 1, usedBy = 1, diskPartitionId = 10;
  int32_t startPadding = 0, endPadding = 0, quality = 0;
  ZelTime expiration;
  int32_t sourcePriority = 0;
  DbObjId idSource = DbNullObjId;
};

struct TvSchedulerProposals {
  // REQUIRES: a job. The candidate's entry is detached; its size is
  // planned over the window the recording can still take.
  static ZelStatus CreateCandidate(ZelMempool* pool, const TvCandidateRequest& request, ref<SimRecordingInfo>* out);
  // The record's lists, refusal and kept-space flag from outcome; wto hides
  // recordings displaced for disk space; threshold is a disk class.
  static void FillConflictInfo(SimConflictInfo* outcome, int32_t wto, uint32_t threshold,
                               TvSchedulerConflictInfo* record);

  // Writes nothing. 0x9000a when the candidate ends or expires before it
  // starts (the record untouched).
  static ZelStatus ProposeExplicitSelection(TvScheduler* scheduler, TvExplicitSelectionInfo* record);
  // Commits the record's outcome; *out (may be null) the recording made.
  static ZelStatus CreateExplicit(TvScheduler* scheduler, TvExplicitSelectionInfo* record, ref<DbRecording>* out);
  // With a scheduled outcome, CreateExplicit, then the cached recording
  // list's entry of the recording made (*out; null when none was made).
  static ZelStatus CreateExplicitAndFindItem(TvScheduler* scheduler, TvExplicitSelectionInfo* record,
                                             ref<DbRecordingListItem>* out);
  static ZelStatus ProposeChange(TvScheduler* scheduler, TvChangeRecordingInfo* record);
  static ZelStatus ChangeRecording(TvScheduler* scheduler, TvChangeRecordingInfo* record);
  // A new source (no id) is proposed at priority 0 with fMax (its
  // candidates at tuner class 13), else 4999. Writes nothing.
  static ZelStatus ProposeSource(TvScheduler* scheduler, TvProgramSourceInfo* record);
  // Saves the source (a new one numbered first with fMax, else last) and
  // commits the record's outcome.
  static ZelStatus CreateSource(TvScheduler* scheduler, TvProgramSourceInfo* record);

  // The outcome's change and unscheduled events, then its scheduled
  // candidates simulated again and committed. REQUIRES: the lock held.
  static ZelStatus CommitProposal(TvScheduler* scheduler, SimConflictInfo* outcome, TvProgramSource* source,
                                  int32_t reason, const char* text);
  // REQUIRES: a job and the lock held. events gets what was committed.
  static ZelStatus RescheduleProposal(TvScheduler* scheduler, SimConflictInfo* outcome, TvProgramSource* source,
                                      int32_t reason, const char* text, ZelCoreArray* events);
  // Saves each event as unscheduled, from the last, emptying the list.
  static ZelStatus SaveAllUnscheduled(TvScheduler* scheduler, ZelCoreArray* events);
};
