// The watch-only pay-per-view action: admits the event, records nothing.
#include "pvr/recorder/watchonlyaction.h"

#include <string>

#include "db/cache/dbjob.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "events/evtevent.h"
#include "input/tuningdata.h"
#include "pvr/recorder/normalrecordingaction.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zellog.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"

namespace {

constexpr int32_t kPolicyMayRecord = 4, kPolicyGoesAhead = 5, kPolicyStarted = 6, kPolicyAborted = 7;

ZelTime Now() {
  ZelTime now;
  now.SetNow();
  return now;
}
ZelTime Sec(int64_t s) { return ZelTime(s * ZelTime::kNsPerSec); }

}  // namespace

TvWatchOnlyRecording::TvWatchOnlyRecording(DbRecordingListItem* item, TvRecorderActionHost* recorder)
    : TvRecorderAction(item, recorder), fTuneM(0) {}

TvWatchOnlyRecording::~TvWatchOnlyRecording() = default;

ZelStatus TvWatchOnlyRecording::HandleTagData(GXDataType*, const TvTagRecord&) { return kZelOk; }

ZelStatus TvWatchOnlyRecording::Initial() {
  ZelStatus s = DbRetryJob(Pool(), [&] { return InitialActionNoRetry(); });
  if (s == kZelOk && stateM != kActionAborted) return OpenProxy();
  return s;
}

ZelStatus TvWatchOnlyRecording::OpenProxy() {
  if (proxyM) proxyM->Close();
  proxyM = CreateRecordingProxy(kSessionWatchOnlyPPV, pRecorderM->GetPipeElem());
  return kZelOk;
}

ZelStatus TvWatchOnlyRecording::InitialActionNoRetry() {
  if (!itemM) {
    Log(prierr, "No recording item in InitialActionNoRetry!");
    return errTvRecorderNotFound;
  }
  ref<DbRecording> recording;
  ref<DbShowing> showing;
  if (ZelStatus s = itemM->FetchRecording(&recording)) return s;
  if (ZelStatus s = recording->GetShowingObject(&showing)) return s;
  if (!showing) return errTvRecorderNotFound;
  ZelTime start, end;
  showing->GetStartTime(&start);
  showing->GetEndTime(&end);
  startTimeM = start - Sec(recording->GetStartPadding());
  endTimeM = end + Sec(recording->GetEndPadding());
  int32_t ok = 0, reason = 0;
  if (ZelStatus s = FOkToRecord(&ok, &reason)) return s;
  if (!ok) {
    std::string name;
    RecordingListItemNameNoRetry(Pool(), itemM.get(), &name);
    Log(priinfo, "Cancelling recording %s, reason code %ld", name.c_str(), static_cast<long>(reason));
    ZelStatus s = TvDbUtil::DeleteRecordingNoRetry(Pool(), CurrentRecording(), reason, nullptr, nullptr);
    if (s != kZelOk) return s;
    RemoveAllTasks();
    stateM = kActionAborted;
    return kZelOk;
  }
  return CallPolicy(kPolicyGoesAhead);
}

ZelStatus TvWatchOnlyRecording::FOkToRecord(int32_t* ok, int32_t* reason) {
  *ok = Now() <= itemM->GetPaddedEndTime();
  *reason = kCancelPowerWasOff;
  // The policy is asked even when the padded end has passed.
  return CallPolicy(kPolicyMayRecord, ok, reason);
}

ZelStatus TvWatchOnlyRecording::RequestTuner() {
  ref<DbChannelListItem> channel;
  ref<TuningData> tuning;
  ZelStatus s = ChooseChannelForRecording(Pool(), itemM->GetStationRef(), &channel, 0, 0);
  if (s == kZelOk && channel) tuning = CreateTuningData(Pool(), channel.get());
  if (!tuning) Log(prierr, "%s from ChooseChannelForRecording", ZelErrorName(s ? s : errTvRecorderNotFound));
  if (proxyM) proxyM->RecordingTunerRequest(tuning.get(), recordingRefM, startTimeM);
  ref<TvRecordingPolicy> policy;
  PVRGlobals::GetRecordingPolicy(&policy);
  fTuneM = policy ? policy->FNotWatchOnly(itemM.get()) : 0;
  return kZelOk;
}

ZelStatus TvWatchOnlyRecording::Start() {
  if (!proxyM || proxyM->FClosed()) {
    Log(prierr, "No session open in TvWatchOnlyRecording::Start");
    return errTvRecorderNotFound;
  }
  ZelStatus s = proxyM->PerformPendingWatchOnlyPPV();
  if (s != kZelOk) {
    char text[128];
    std::snprintf(text, sizeof text, "Error from PerformPendingWatchOnlyPPV: %s", ZelErrorName(s));
    Abort(text);
    return s;
  }
  PostUsageRecord(0, 0);
  if ((s = CallPolicyRetried(kPolicyStarted)) != kZelOk) return s;
  cancelReasonM = kCancelLiveCacheOnlySuccessful;
  Abort("WatchOnly recording");
  return kZelOk;
}

void TvWatchOnlyRecording::OnAbort(const char*) {
  PostUsageRecord(1, cancelReasonM);
  ZelStatus s = CallPolicyRetried(kPolicyAborted);
  if (s != kZelOk) Log(prierr, "%s from the policy's abort", ZelErrorName(s));
}

void TvWatchOnlyRecording::PostUsageRecord(int32_t atEnd, int32_t code) {
  ref<DbRecording> recording;
  uint64_t key = 0;
  ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus {
    key = 0;
    if (ZelStatus e = itemM->FetchRecording(&recording)) return e;
    ref<DbProgram> program;
    if (DbProgramBase::Fetch(itemM->GetProgramRef(), &program) == kZelOk)
      key = TvDbUtil::GetPackedProgramId(program.get());
    return kZelOk;
  });
  if (s != kZelOk || !recording) return;
  EvtEvent event(kEvtRecordingUsage);
  event.SetWord(1, itemM->GetStationRef().idFile);
  event.SetWord(3, static_cast<uint32_t>(key >> 32));
  event.SetWord(4, static_cast<uint32_t>(key));
  event.SetWord(5, static_cast<uint32_t>(startTimeM.Value() / ZelTime::kNsPerSec));
  event.SetByte(24, static_cast<uint8_t>(atEnd));
  event.SetByte(25, static_cast<uint8_t>(recording->GetSelectionType()));
  event.SetByte(26, static_cast<uint8_t>(recording->GetContentType()));
  event.SetByte(27, static_cast<uint8_t>(code));
  pRecorderM->SendEvent(event);
}
