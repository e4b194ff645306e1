// The schedule check's triggers, its gate and its walk of the list.
#include "pvr/recorder/checkschedule.h"

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbwatchtable.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "graphics/resourcemanager.h"
#include "pvr/recorder/recorderaction.h"
#include "pvr/recorder/recordercore.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "runtime/zelstring.h"

namespace {

constexpr int64_t kWindowNs = 10 * ZelTime::kNsPerSec;

ZelTime Now() {
  ZelTime now;
  now.SetNow();
  return now;
}

}  // namespace

TvCheckScheduleTask::TvCheckScheduleTask(TvRecorder* recorder, const ZelTime& delay)
    : ZelDeadlineTask("CheckSchedule", delay, 1, 10, 1, 1), pRecorderM(recorder) {}

int32_t TvCheckScheduleTask::Run(int32_t) {
  ZelStatus s = pRecorderM->RunCheckSchedule();
  if (s) ZelLog(0, prierr, "TvCheckScheduleTask::Run", "error %s", ZelErrorName(s));
  return s;
}

void TvRecorder::AddCheckScheduleTask(int32_t delaySeconds) {
  ZelTime delay(static_cast<int64_t>(delaySeconds) * ZelTime::kNsPerSec + kWindowNs);
  if (checkTaskM) {
    // Only an earlier deadline replaces the pending check.
    if (checkTaskM->TimeLeft() <= delay) return;
    schedulerM->Remove(checkTaskM.get());
    checkTaskM = nullptr;
  }
  checkTaskM = new (Pool()) TvCheckScheduleTask(this, delay);
  schedulerM->Add(checkTaskM.get());
  loggerM->Log(priinfo, "Adding check schedule task");
}

void TvRecorder::AddDeadlineTask(ZelDeadlineTask* task) { schedulerM->Add(task); }

void TvRecorder::RemoveDeadlineTask(ZelDeadlineTask* task) { schedulerM->Remove(task); }

int32_t TvRecorder::FRecordingAllowed() {
  if (!nRecordingAllowedM) return 0;
  int32_t notComplete = FSetupNotComplete(1);
  if (notComplete != nGuidedSetupM) {
    nGuidedSetupM = notComplete;
    loggerM->Log(priinfo, "Guided setup (%d): %s", notComplete,
                 notComplete ? "started, NO RECORDINGS WILL START" : "ended");
  }
  return notComplete ? 0 : 1;
}

ZelStatus TvRecorder::RunCheckSchedule() {
  // The task runs once: the scheduler drops it after Run.
  checkTaskM = nullptr;
  FsDibs* dibs = DbWatchTable();
  if (dibs && nWatchOwnerM) dibs->Unwatch(nWatchOwnerM, static_cast<uint32_t>(nWatchedIdM));
  ZelStatus status = kZelOk;
  if (FRecordingAllowed()) {
    uint64_t start = ZelReadTimeBase();
    status = DbRetryJob(Pool(), [&]() -> ZelStatus { return CheckScheduleNoRetry(); });
    int64_t ms = ZelTimeBaseInterval(ZelReadTimeBase() - start).Value() / 1000000;
    if (ms > 10000) loggerM->Log(prierr, "CheckSchedule took %ld milliseconds", static_cast<long>(ms));
  } else {
    AddCheckScheduleTask(60);
    if (dibs && nWatchOwnerM) status = dibs->Watch(nWatchOwnerM, static_cast<uint32_t>(nWatchedIdM));
  }
  if (status) loggerM->Log(prierr, "Error checking schedule: %s", ZelErrorName(status));
  AnswerStartRequest();
  return status;
}

namespace {

// The watch goes on again when a walk ends (not after the item limit).
ZelStatus SetWatch(TvRecorder* recorder) {
  FsDibs* dibs = DbWatchTable();
  if (!dibs || !recorder->nWatchOwnerM) return kZelOk;
  return dibs->Watch(recorder->nWatchOwnerM, static_cast<uint32_t>(recorder->nWatchedIdM));
}

// "Err %s from %s"; the codes that make the job run again are not logged.
void LogUnlessTransient(ZelLogger* logger, const char* from, ZelStatus s) {
  if (!TvDbUtil::FTransient(s)) logger->Log(prierr, "Err %s from %s", ZelErrorName(s), from);
}

}  // namespace

ZelStatus TvRecorder::CheckScheduleNoRetry() {
  nextCheckM = TvDbUtil::MaxTime();
  ref<DbCacheList> cached;
  ref<DbCacheManager> cache;
  DbGetCacheManager(&cache);
  if (!cache) return errDbNotFound;
  if (ZelStatus s = cache->GetRecordingList(&cached)) return s;
  if (!cached) return errDbNotFound;
  auto* list = static_cast<DbRecordingList*>(cached.get());
  ref<DbRecordingListItem> item;
  if (ZelStatus s = list->GetFirstScheduled(&item)) return s == errDbNotFound ? SetWatch(this) : s;
  ZelTime lead = RmGetTime(kRmCreationLead);
  // Items that already have their action are passed over without being
  // counted: counted, a follow-up check would stop at the same eleven and
  // never reach the twelfth.
  int32_t looked = 0;
  while (item) {
    bool running = FindActionForRecording(item->GetRecordingRef()) != nullptr;
    if (!running && looked == kCheckScheduleItemsPerPass) {
      AddCheckScheduleTask(0);
      return kZelOk;
    }
    if (!running) {
      looked++;
      ZelTime creation = item->GetPaddedStartTime() - lead;
      std::string name;
      if (ZelStatus s = RecordingListItemNameNoRetry(Pool(), item.get(), &name)) {
        LogUnlessTransient(loggerM.get(), "RecordingListItemNameNoRetry", s);
        return s;
      }
      if (Now() >= creation) {
        loggerM->Log(priinfo, "CheckSchedule: creating action for: %s", name.c_str());
        if (ZelStatus s = CreateRecorderAction(item.get()))
          LogUnlessTransient(loggerM.get(), "CreateRecorderAction", s);
      } else {
        nextCheckM = creation;
        if (creation != lastNextCreationM || !lastNextNameM || name != lastNextNameM->Utf8()) {
          int32_t day = 0, second = 0;
          creation.ToDaySeconds(&day, &second);
          loggerM->Log(priinfo, "CheckSchedule: next creation at %d:%d : %s", day, second, name.c_str());
          lastNextCreationM = creation;
          lastNextNameM = new (Pool()) ZelString(name.c_str());
        }
        break;
      }
    }
    ref<DbRecordingListItem> next;
    if (ZelStatus s = list->GetNextItem(item.get(), &next)) {
      LogUnlessTransient(loggerM.get(), "GetNextRecording", s);
      return s;
    }
    item = next;
  }
  return SetWatch(this);
}

ZelStatus TvRecorder::CreateRecorderAction(DbRecordingListItem* item) {
  // The maker logs which kind it makes.
  ref<TvRecorderAction> action;
  ZelStatus s = ::CreateRecorderAction(this, item, &action);
  if (action) AppendAction(action.get());
  return s;
}

void TvRecorder::AppendAction(TvRecorderAction* action) { actionsM.Append(action); }
