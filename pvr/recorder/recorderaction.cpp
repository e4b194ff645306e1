// Recording actions: the phase tasks, their table and the stop and abort
// paths shared by every action.
#include "pvr/recorder/recorderaction.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "graphics/resourcemanager.h"
#include "media/tags/tvtagmanager.h"
#include "pvr/recorder/clipallocation.h"
#include "pvr/recorder/normalrecordingaction.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/recordingdeletion.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/recorder/watchonlyaction.h"
#include "runtime/backtrace.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "runtime/zelstring.h"
#include "video/videoproxy.h"

namespace {

// One row of the phase table: deadline lead resources and the rest.
struct PhaseRow {
  // Also the task's name and the text PhaseName answers, so it must be static text.
  const char* name;
  uint32_t lead;    // subtracted from start or end (0: none)
  uint32_t window;  // also added to end, interval or now as the table says
  int32_t priority;
  int32_t placement;
};

// Indexed by the TvPhase number: the rows must stay in the enum's order and in step with kMethods.
// The lead and window columns are resource ids that T() turns into times, not times themselves.
const PhaseRow kPhases[kPhaseCount] = {
    {"Initial", 0, 0x180015, 1, 1},        {"RequestTuner", 0x180016, 0x180017, 1, 1},
    {"Allocate", 0x180018, 0x180019, 1, 1}, {"Start", 0x18001A, 0x18001B, 2, 0},
    {"Check", 0x180024, 0x180025, 0, 1},   {"Update", 0x180026, 0x180027, 0, 1},
    {"IncrementalAlloc", 0, 0x180021, 2, 1}, {"deletion", 0, 0x180023, 1, 1},
    {"StopPending", 0x18001C, 0x18001D, 2, 1}, {"Stop", 0x18001E, 0x18001F, 2, 0},
    {"Cleanup", 0, 0x180028, 1, 1},
};

// Same index as kPhases. Row 7, named "deletion", runs EmergencyDeleteTimeout; the others run the
// method of their phase's name.
const TvPhaseMethod kMethods[kPhaseCount] = {
    &TvRecorderAction::InitialAction,          &TvRecorderAction::RequestTunerAction,
    &TvRecorderAction::AllocateAction,         &TvRecorderAction::StartAction,
    &TvRecorderAction::CheckAction,            &TvRecorderAction::UpdateAction,
    &TvRecorderAction::IncrementalAllocAction, &TvRecorderAction::EmergencyDeleteTimeout,
    &TvRecorderAction::StopPendingAction,      &TvRecorderAction::StopAction,
    &TvRecorderAction::CleanupAction,
};

// Attempts and wait of a deletion while the recording is played back.
constexpr int32_t kInUseAttempts = 10;
// Ten attempts have nine waits between them, so Abort can spend 9 * 15 = 135 ticks here, and the
// recorder's thread does nothing else meanwhile.
constexpr int32_t kInUseWaitTicks = 15;
// A stop this much before the end is logged with a back trace.
constexpr int64_t kEarlyStopSeconds = 14;

// Id 0 means the table gives no time and yields a zero span without a resource look-up.
ZelTime T(uint32_t id) { return id ? RmGetTime(id) : ZelTime(); }
// Cuts off the fraction: 2.9 seconds become 2.
int32_t Seconds(const ZelTime& t) { return static_cast<int32_t>(t.Value() / ZelTime::kNsPerSec); }
ZelTime Now() {
  ZelTime now;
  now.SetNow();
  return now;
}

// Both pointers are null until they are filled through GetTvPolicySeam, so the users below test a
// pointer before calling it.
TvPolicySeam gPolicySeam;

}  // namespace

TvPolicySeam* GetTvPolicySeam() { return &gPolicySeam; }

// A cross-cast: null when the concrete host is not a TvRecorderSpace as well, so callers must be
// ready for null.
TvRecorderSpace* TvRecorderActionHost::GetRecorderSpace() { return dynamic_cast<TvRecorderSpace*>(this); }

TvBaseAction::~TvBaseAction() = default;

// The action pointer is not counted. The action must therefore withdraw its tasks before it goes,
// which its destructor does.
TvRecordingPhaseTask::TvRecordingPhaseTask(int32_t type, const char* name, const ZelTime& deadline, int32_t relative,
                                           int32_t windowSeconds, int32_t priority, int32_t placement,
                                           TvRecorderAction* action, TvPhaseMethod method)
    : ZelDeadlineTask(name, deadline, relative, windowSeconds, priority, placement),
      TaskType(type),
      pActionM(action),
      methodM(method) {}

TvRecordingPhaseTask::~TvRecordingPhaseTask() = default;

// Runs one phase on behalf of the deadline scheduler. A failed phase ends in Abort, which picks by
// state: before the recording runs it is deleted, afterwards it is stopped and kept.
int32_t TvRecordingPhaseTask::Run(int32_t) {
  TvRecorderAction* action = pActionM;
  // Taken off the pending list first. A phase such as Check plans its own type again, and FindTask
  // must then find the new task and not the one that is running.
  action->ForgetTask(this);
  // The reason persists between phases, so it is put back to the default here. A phase that fails
  // for a more exact reason can set its own before it returns, and Abort uses that one.
  action->SetCancelReason(kCancelInternalError);
  ZelStatus s = (action->*methodM)();
  if (s != kZelOk) {
    char text[160];
    std::snprintf(text, sizeof text, "Error in %s: %s", pNameM, ZelErrorName(s));
    ZelLog(0, priinfo, "Recorder", "%s", text);
    action->Abort(text);
  }
  return s;
}

// startTimeM and endTimeM are not known yet. That is enough for the Initial task, whose deadline
// counts from now; the tasks of the next three phases are planned from startTimeM and must wait
// until it is set.
TvRecorderAction::TvRecorderAction(DbRecordingListItem* item, TvRecorderActionHost* recorder)
    : loggerM(recorder->GetLogger()),
      itemM(item),
      recordingRefM(item->GetRecordingRef()),
      pRecorderM(recorder),
      cancelReasonM(kCancelInternalError),
      stateM(kActionCreated),
      tasksM(item->Pool(), kOwnerZel),
      allocatedSizeM(0),
      fUpdateSoonM(0) {
  AddTask(kPhaseInitial);
}

// The tasks hold an uncounted pointer to this action, so they leave the scheduler before the
// members go. The proxy is closed explicitly rather than just released.
TvRecorderAction::~TvRecorderAction() {
  RemoveAllTasks();
  if (proxyM) proxyM->Close();
  proxyM = nullptr;
}

ZelStatus TvRecorderAction::HandleTagData(GXDataType*, const TvTagRecord&) { return kZelOk; }
int32_t TvRecorderAction::FOwnsClip(int32_t) { return 0; }
ZelStatus TvRecorderAction::PrepareForDeletion() { return kZelOk; }
// 1 lets the recorder's RetireActions drop a cleaned-up action in the first pass that sees it. An
// override answering 0 is asked again at later heartbeats.
int32_t TvRecorderAction::FReadyForDeletion() { return 1; }
ZelTime TvRecorderAction::GetStartTime() { return startTimeM; }
ZelTime TvRecorderAction::GetEndTime() { return endTimeM; }
void TvRecorderAction::OnAbort(const char*) {}

// Text beyond 511 characters is cut. The finished text is passed on through "%s", so a percent
// sign in a recording's name is not read as a format.
void TvRecorderAction::Log(int32_t level, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (loggerM)
    loggerM->Log(level, "%s", text);
  else
    ZelLog(0, level, "Recorder", "%s", text);
}

// Answers the member buffer, which the next call overwrites; a caller that needs the text for
// longer must copy it.
const char* TvRecorderAction::Name() {
  std::string name = RecordingListItemName(Pool(), itemM.get());
  std::snprintf(nameTextM, sizeof nameTextM, "%s", name.c_str());
  return nameTextM;
}

const char* TvRecorderAction::PhaseName(int32_t type) {
  return type >= 0 && type < kPhaseCount ? kPhases[type].name : "?";
}

int32_t TvRecorderAction::GetSessionId() const { return proxyM ? proxyM->GetSessionId() : 0; }

void TvRecorderAction::GetRecordingRef(DbObjId* out) const {
  *out = itemM ? itemM->GetRecordingRef() : DbNullObjId;
}

// Without a policy, or before the seam is filled, this answers kZelOk and leaves *a and *b
// untouched, so callers must preset them. Null a or b is replaced by a local, so the seam gets
// valid pointers.
ZelStatus TvRecorderAction::CallPolicy(int32_t slot, int32_t* a, int32_t* b) {
  if (!policyM || !gPolicySeam.call) return kZelOk;
  int32_t ignoredA = 0, ignoredB = 0;
  return gPolicySeam.call(policyM.get(), slot, itemM.get(), pRecorderM->GetPipeElem(), a ? a : &ignoredA,
                          b ? b : &ignoredB);
}

// The job may run the call more than once, so the policy slot must bear being repeated.
ZelStatus TvRecorderAction::CallPolicyRetried(int32_t slot) {
  if (!policyM) return kZelOk;
  return DbRetryJob(Pool(), [&] { return CallPolicy(slot); });
}

void TvRecorderAction::AddPhaseTask(int32_t type, const ZelTime& deadline, int32_t relative, int32_t windowSeconds,
                                    int32_t priority, int32_t placement, TvPhaseMethod method) {
  // The local reference keeps the task alive until the pending list and the scheduler have taken
  // it. The two belong together: RemoveTask undoes both, ForgetTask only the list.
  ref<TvRecordingPhaseTask> task = new (Pool())
      TvRecordingPhaseTask(type, PhaseName(type), deadline, relative, windowSeconds, priority, placement, this, method);
  tasksM.Append(task.get());
  pRecorderM->AddDeadlineTask(task.get());
}

// Turns a table row into a deadline and a window in whole seconds. An unknown type is ignored.
// Callers must set what the row counts from beforehand: startTimeM, endTimeM or fUpdateSoonM.
void TvRecorderAction::AddTask(int32_t type, const ZelTime& interval) {
  if (type < 0 || type >= kPhaseCount) return;
  const PhaseRow& row = kPhases[type];
  ZelTime window = T(row.window);
  ZelTime deadline;
  int32_t relative = 0;
  switch (type) {
    case kPhaseInitial:
    case kPhaseCleanup:
      deadline = Now() + window;
      break;
    case kPhaseRequestTuner:
    case kPhaseAllocate:
    case kPhaseStart:
      // With a start at 20:00:00 and a lead of 10 seconds the deadline is 19:59:50.
      deadline = startTimeM - T(row.lead);
      break;
    case kPhaseUpdate:
      // Runnable after the short delay, due by the window's end.
      deadline = fUpdateSoonM ? ZelTime(kFirstUpdateSeconds * ZelTime::kNsPerSec) + window : T(row.lead);
      // A relative deadline is a span and not a clock time. With the soon flag and a window of 10
      // seconds it is 3 + 10 = 13 seconds, so the task can run from second 3 on.
      relative = 1;
      break;
    case kPhaseCheck:
      deadline = T(row.lead);
      relative = 1;
      break;
    case kPhaseIncrementalAlloc:
    case kPhaseDeletion:
      // The window is added so that the full interval passes first: 60 seconds with a window of 10
      // give a deadline of 70, runnable from 60.
      deadline = interval + window;
      relative = 1;
      break;
    default:  // StopPending, Stop: begin the lead before the end
      // With the end at 21:00:00, a lead of 5 seconds and a window of 10, the deadline is 21:00:05
      // and the task may run from 20:59:55.
      deadline = endTimeM - T(row.lead) + window;
      break;
  }
  AddPhaseTask(type, deadline, relative, Seconds(window), row.priority, row.placement, kMethods[type]);
}

// Searches from the newest entry back, so the latest of several tasks of one type is found. A
// running task has already been forgotten and does not count.
TvRecordingPhaseTask* TvRecorderAction::FindTask(int32_t type) const {
  for (int32_t i = tasksM.Count() - 1; i >= 0; i--) {
    auto* task = static_cast<TvRecordingPhaseTask*>(tasksM.Get(i).get());
    if (task && task->TaskType == type) return task;
  }
  return nullptr;
}

int32_t TvRecorderAction::FHasTask(int32_t type) const { return FindTask(type) != nullptr; }

// The scheduler is left alone, because it is the one running this task. The local reference keeps
// the task valid should the list have held the last one.
void TvRecorderAction::ForgetTask(TvRecordingPhaseTask* task) {
  ref<TvRecordingPhaseTask> hold(task);
  tasksM.RemoveValue(task);
}

// Null is accepted, so callers can pass FindTask's answer straight in. The local reference keeps
// the task alive between leaving the list and leaving the scheduler.
void TvRecorderAction::RemoveTask(TvRecordingPhaseTask* task) {
  if (!task) return;
  ref<TvRecordingPhaseTask> hold(task);
  tasksM.RemoveValue(task);
  pRecorderM->RemoveDeadlineTask(task);
}

// RemoveTask shortens the list, so entry 0 is a new task in each round.
void TvRecorderAction::RemoveAllTasks() {
  while (tasksM.Count() > 0) RemoveTask(static_cast<TvRecordingPhaseTask*>(tasksM.Get(0).get()));
}

ZelStatus TvRecorderAction::InitialAction() {
  Log(priinfo, "InitialAction %s", Name());
  // Looked up afresh; when it stays null, CallPolicy answers success and the action runs without a
  // policy.
  policyM = nullptr;
  if (gPolicySeam.getPolicyForItem) gPolicySeam.getPolicyForItem(itemM.get(), &policyM);
  ZelStatus s = Initial();
  if (s != kZelOk) {
    Log(prierr, "InitialAction %s failed %s", Name(), ZelErrorName(s));
    return s;
  }
  // Initial can abort the action and still answer success. Abort has then removed the tasks, and
  // planning another would revive a finished action.
  if (stateM == kActionAborted) {
    Log(priinfo, "InitialAction: Recording purposely stopped");
    return kZelOk;
  }
  AddTask(kPhaseRequestTuner);
  return kZelOk;
}

ZelStatus TvRecorderAction::RequestTunerAction() {
  Log(priinfo, "RequestTuner %s", Name());
  ZelStatus s = RequestTuner();
  if (s != kZelOk) {
    Log(prierr, "RequestTuner %s failed %s", Name(), ZelErrorName(s));
    return s;
  }
  // A phase that aborted the action must keep state 6; overwriting it would hide the action from
  // RetireActions.
  if (stateM != kActionAborted) {
    stateM = kActionTunerRequested;
    AddTask(kPhaseAllocate);
  }
  return kZelOk;
}

ZelStatus TvRecorderAction::AllocateAction() {
  Log(priinfo, "Allocate %s", Name());
  ZelStatus s = Allocate();
  if (s != kZelOk) {
    Log(priinfo, "Allocate %s failed %s", Name(), ZelErrorName(s));
    return s;
  }
  // Allocate can move the action to the recording state itself by converting the live cache. A
  // Start task would then start it a second time.
  if (stateM == kActionRecording) {
    Log(priinfo, "The recording is already InProgress!  We must have done a live cache conversion");
  } else if (stateM != kActionAborted) {
    Log(priinfo, "Allocate success! Adding START task");
    stateM = kActionAllocated;
    AddTask(kPhaseStart);
  }
  return kZelOk;
}

ZelStatus TvRecorderAction::StartAction() {
  Log(priinfo, "Start %s", Name());
  ZelStatus s = Start();
  if (s != kZelOk) {
    // The unexpected proxy is only logged more quietly; it is still returned, and Run aborts the
    // action as for other failures.
    Log(s == kVideoErrNotExpectedProxy ? priinfo : prierr, "Start %s failed %s", Name(), ZelErrorName(s));
    return s;
  }
  if (stateM == kActionAborted) return kZelOk;
  // Must precede ResetEndTime, which does nothing outside this state; the recording would then
  // have no Stop task.
  stateM = kActionRecording;
  // Must be set before the Update task is planned, as AddTask reads it to choose the short first
  // delay.
  fUpdateSoonM = 1;
  AddTask(kPhaseCheck);
  AddTask(kPhaseUpdate);
  return ResetEndTime();
}

// Check repeats by planning one successor after each good run. The chain ends when the action
// leaves the recording state.
ZelStatus TvRecorderAction::CheckAction() {
  if (stateM == kActionStopping) return kZelOk;
  ZelStatus s = Check();
  if (s != kZelOk) {
    Log(prierr, "Check %s failed %s", Name(), ZelErrorName(s));
    return s;
  }
  if (stateM == kActionRecording)
    AddTask(kPhaseCheck);
  else
    Log(priinfo, "Recording no longer in progress. Not adding check task");
  return kZelOk;
}

ZelStatus TvRecorderAction::UpdateAction() {
  ZelStatus s = Update();
  // Stopped while this update was due: the input is gone, and the cleanup
  // stores the final clip times.
  if (s == kVideoErrNoInput && stateM == kActionStopping) return kZelOk;
  // Run hands this failure to Abort, which in the recording state stops the recording and keeps
  // it.
  if (s != kZelOk) {
    Log(prierr, "Update %s failed %s", Name(), ZelErrorName(s));
    return s;
  }
  if (stateM == kActionRecording)
    AddTask(kPhaseUpdate);
  else
    Log(priinfo, "Recording no longer in progress. Not adding update task");
  return kZelOk;
}

// Replaces a pending task, so at most one incremental allocation planned this way is waiting, with
// the newest interval.
void TvRecorderAction::AddIncrementalAllocTask(const ZelTime& interval) {
  RemoveTask(FindTask(kPhaseIncrementalAlloc));
  AddTask(kPhaseIncrementalAlloc, interval);
}

// A task that comes due after the recording state has ended is dropped without an error. No
// successor is planned here, unlike Check.
ZelStatus TvRecorderAction::IncrementalAllocAction() {
  if (stateM != kActionRecording) return kZelOk;
  Log(priinfo, "IncrementalAlloc %s", Name());
  ZelStatus s = IncrementalAlloc();
  if (s != kZelOk) Log(prierr, "IncrementalAlloc %s failed %s", Name(), ZelErrorName(s));
  return s;
}

// Earlier deletion tasks stay pending, unlike with AddIncrementalAllocTask.
void TvRecorderAction::AddDeletionTask(const ZelTime& interval) { AddTask(kPhaseDeletion, interval); }

ZelStatus TvRecorderAction::EmergencyDeleteTimeout() {
  Log(priinfo, "EmergencyDeleteTimeout %s", Name());
  ZelStatus s = DeletionTimeout();
  if (s != kZelOk)
    Log(prierr, "EmergencyDeleteTimeout %s failed %s", Name(), ZelErrorName(s));
  else
    Log(priinfo, "EmergencyDelete succeeded!");
  return s;
}

// A showing that ends at 21:00:00 with 120 seconds of padding gives 21:02:00. The padding is
// widened to 64 bits first, since 120 seconds in nanoseconds already exceed 32 bits.
ZelStatus TvRecorderAction::ComputeEndTime(ZelTime* out) {
  *out = itemM->GetShowingEndTime() + ZelTime(static_cast<int64_t>(itemM->GetEndPadding()) * ZelTime::kNsPerSec);
  return kZelOk;
}

ZelStatus TvRecorderAction::ResetEndTime() {
  if (stateM != kActionRecording) return kZelOk;
  ZelTime end;
  if (ZelStatus s = ComputeEndTime(&end)) return s;
  TvRecordingPhaseTask* stop = FindTask(kPhaseStop);
  // An unchanged end is only good enough while a Stop task is pending; the first call after the
  // start finds none and must plan it.
  if (end == endTimeM && stop) return kZelOk;
  // Stored before the AddTask calls, which work out both deadlines from it.
  endTimeM = end;
  RemoveTask(stop);
  RemoveTask(FindTask(kPhaseStopPending));
  AddTask(kPhaseStop);
  AddTask(kPhaseStopPending);
  return kZelOk;
}

ZelStatus TvRecorderAction::StopPendingAction() {
  Log(priinfo, "StopPending %s", Name());
  ZelStatus s = StopPending();
  if (s != kZelOk) Log(prierr, "StopPending %s failed %s", Name(), ZelErrorName(s));
  return s;
}

// Reached from the Stop task, StopNow and Abort, hence the Stop task is withdrawn too. A pending
// Update stays; UpdateAction copes with the missing input. Cleanup is not planned here.
ZelStatus TvRecorderAction::StopAction() {
  Log(priinfo, "Stop %s", Name());
  RemoveTask(FindTask(kPhaseCheck));
  RemoveTask(FindTask(kPhaseStopPending));
  RemoveTask(FindTask(kPhaseStop));
  ZelStatus s = Stop();
  // A failed stop leaves the state as it was, so Abort can tell that it has to complete the
  // recording itself.
  if (s != kZelOk)
    Log(prierr, "Stop %s failed %s", Name(), ZelErrorName(s));
  else
    stateM = kActionStopping;
  return s;
}

// Accepts the recording state as well, for a recording that ends without StopAction. The state
// moves to stopping, so pending checks and updates plan no successors.
void TvRecorderAction::ScheduleCleanup() {
  Log(priinfo, "ScheduleCleanup %s", Name());
  if (stateM != kActionRecording && stateM != kActionStopping) {
    Log(prierr, "Schedule Cleanup, not in progress");
    return;
  }
  stateM = kActionStopping;
  AddTask(kPhaseCleanup);
  RemoveTask(FindTask(kPhaseCheck));
  RemoveTask(FindTask(kPhaseStopPending));
  RemoveTask(FindTask(kPhaseStop));
}

// State 5 lets RetireActions take the action over. On failure the action is still in the stopping
// state, and Run's Abort completes the recording through KeepRecording.
ZelStatus TvRecorderAction::CleanupAction() {
  Log(priinfo, "Cleanup %s", Name());
  ZelStatus s = Cleanup();
  if (s != kZelOk)
    Log(prierr, "Cleanup %s failed %s", Name(), ZelErrorName(s));
  else
    stateM = kActionCleanedUp;
  return s;
}

ZelStatus TvRecorderAction::StopNow(int32_t reason, const char* text) {
  Log(priinfo, "StopNow %s", Name());
  ZelTime now = Now();
  // Whole seconds are compared: 14.9 seconds before the end count as 14 and are not logged, 15
  // are.
  if ((endTimeM - now).Value() / ZelTime::kNsPerSec > kEarlyStopSeconds) {
    ref<ZelString> trace;
    ZelBacktraceString(&trace, Pool(), 14, 1);
    Log(priinfo, "RECORDER_TIMING:Stopping early! stoptime %ld now %ld backtrace %s",
        static_cast<long>(Seconds(itemM ? itemM->GetPaddedEndTime() : endTimeM)), static_cast<long>(Seconds(now)),
        trace ? trace->Utf8() : "");
  }
  if (stateM == kActionRecording) {
    TvDbUtil::AppendErrorString(Pool(), CurrentRecording(), text);
    return StopAction();
  }
  if (stateM == kActionStopping || stateM == kActionCleanedUp) {
    // Already stopping or stopped: what was recorded stays.
    TvDbUtil::AppendErrorString(Pool(), CurrentRecording(), text);
    return kZelOk;
  }
  // Set before Abort, which passes it to the deletion. States 0 to 2 are deleted there; an action
  // already aborted stays as it is.
  cancelReasonM = reason;
  Abort(text);
  return kZelOk;
}

void TvRecorderAction::KeepRecording(const char* text) {
  Log(priinfo, "Abr-- recording %ld reason %s: keeping what was recorded", static_cast<long>(recordingRefM.idFile),
      text ? text : "");
  // Comes before the recording is completed, while the concrete action may still be able to read
  // its clip times.
  RecordFinalClipTimes();
  OnAbort(text);
  RemoveAllTasks();
  // With state 6 RetireActions drops the action without calling PrepareForDeletion.
  stateM = kActionAborted;
  if (text) TvDbUtil::AppendErrorString(Pool(), CurrentRecording(), text);
  SetRecordingComplete(Pool(), CurrentRecording());
}

// The state decides: 0 to 2 delete the recording, 3 stops it, 4 completes it as it is, and 5 and 6
// do nothing.
void TvRecorderAction::Abort(const char* text) {
  if (stateM == kActionAborted) return;
  if (stateM == kActionCleanedUp) return;  // complete; PrepareForDeletion still tidies it
  if (stateM == kActionRecording) {
    // The recording has begun: stop it and keep it; its stop event brings
    // the cleanup. Without a working stop it is completed at once.
    if (text) TvDbUtil::AppendErrorString(Pool(), CurrentRecording(), text);
    if (StopAction() == kZelOk) return;
    // Null, because the text was appended above and would otherwise appear twice.
    KeepRecording(nullptr);
    return;
  }
  if (stateM == kActionStopping) {
    KeepRecording(text);
    return;
  }
  OnAbort(text);
  RemoveAllTasks();
  stateM = kActionAborted;
  Log(priinfo, "Abr-- recording %ld reason %s", static_cast<long>(recordingRefM.idFile), text ? text : "");
  DbObjId recording = CurrentRecording();
  ZelStatus s = kZelOk;
  for (int32_t attempt = 0; attempt < kInUseAttempts; attempt++) {
    s = TvDbUtil::DeleteRecording(Pool(), recording, cancelReasonM, nullptr, text);
    // Only a recording in use is worth another try; success or a different error ends the loop at
    // once.
    if (s != kErrRecordingInUse) break;
    if (attempt + 1 < kInUseAttempts) ZelSleepTicks(kInUseWaitTicks);
  }
  // The failure is only logged: the action is already in state 6 and does not try the deletion
  // again.
  if (s != kZelOk) Log(prierr, "CancelRecording returned %s in Abr--", ZelErrorName(s));
}

void TvRecorderAction::DumpState(ZelDumper* dumper) {
  dumper->DumpInt("recordingId", itemM ? static_cast<int32_t>(itemM->GetRecordingRef().idFile) : 0);
  dumper->DumpInt("stateM", stateM);
  for (int32_t i = 0; i < tasksM.Count(); i++) {
    auto* task = static_cast<TvRecordingPhaseTask*>(tasksM.Get(i).get());
    dumper->DumpCString("Task", task->pNameM);
    dumper->DumpInt("TaskType", task->TaskType);
    dumper->DumpTime("Deadline", task->deadlineM);
    dumper->DumpInt("Priority", task->nPriorityM);
  }
  DumpMembers(dumper);
}

// The constructor has already handed the Initial task to the scheduler, so the caller must keep
// the answered reference; dropping it withdraws the task again.
ZelStatus CreateRecorderAction(TvRecorderActionHost* recorder, DbRecordingListItem* item,
                               ref<TvRecorderAction>* out) {
  ZelLogger* logger = recorder->GetLogger();
  if (item->GetTunerBehavior() == kTunerBehaviorWatchOnly) {
    if (logger) logger->Log(priinfo, "Creating watch only PPV action");
    *out = new (item->Pool()) TvWatchOnlyRecording(item, recorder);
  } else {
    if (logger) logger->Log(priinfo, "Creating normal action");
    *out = new (item->Pool()) TvNormalRecording(item, recorder);
  }
  return kZelOk;
}
