#pragma once
// TvNormalRecording: the action of every recording but watch-only
// pay-per-view events. It decides at the Initial phase whether the recording
// may go ahead, opens a recording proxy of the video manager, asks for a
// tuner, allocates the first clip (or turns the live cache into the
// recording), starts, keeps clips, showings and end time up to date while it
// runs, stops, and at its cleanup records the clip times, cancels an empty
// recording and marks the rest complete.
//
// Clip sizing, further allocation and the viewer's deletion question are
// the action's TvClipAllocation (clipallocation.h), the live-cache
// conversion and the stream's tags its TvLiveCacheConversion
// (livecacheconversion.h); both reach back through TvConversionOwner.
#include <cstdint>

#include "pvr/recorder/clipallocation.h"
#include "pvr/recorder/livecacheconversion.h"
#include "pvr/recorder/recorderaction.h"

class DbShowing;
class TuningData;

// The usage record of a recording's start and end: EVT_BACKHAUL (45),
// sub-code 13.
constexpr uint32_t kEvtRecordingUsage = 0xD002D;
// EVT_DATA_CHANGED (23), sub-code 2: a recording completed.
constexpr uint32_t kEvtRecordingDataChanged = 0x20017;
// Fewer records than this in a lone part make a recording empty.
constexpr int32_t kMinRecordsOfRecording = 6;

class TvNormalRecording : public TvRecorderAction, public TvConversionOwner {
 public:
  // REQUIRES: made by operator new(size, pool); as TvRecorderAction.
  TvNormalRecording(DbRecordingListItem* item, TvRecorderActionHost* recorder);
  ~TvNormalRecording() override;

  // Slots (in the order of the base's table).
  ZelStatus HandleTagData(GXDataType* tag, const TvTagRecord& context) override;
  int32_t FOwnsClip(int32_t clipId) override;  // in the clip ids
  ZelStatus PrepareForDeletion() override;
  int32_t FReadyForDeletion() override;
  void OnAbort(const char* text) override;
  void Spare() override {}
  void DumpMembers(ZelDumper* dumper) override;
  ZelStatus HandleRecorderEvent(const EvtEvent& event) override;  // the deletion question's answers
  ZelStatus HandleVideoSessionEvent(const EvtEvent& event) override;
  ZelStatus Initial() override;
  ZelStatus RequestTuner() override;
  ZelStatus Allocate() override;
  ZelStatus Start() override;
  ZelStatus Check() override;
  ZelStatus Update() override;
  ZelStatus IncrementalAlloc() override;
  ZelStatus StopPending() override;
  ZelStatus Stop() override;
  ZelStatus Cleanup() override;
  ZelStatus DeletionTimeout() override;
  virtual ZelStatus OpenProxy();
  // *ok whether the recording may go ahead, *reason the cancel reason when not.
  virtual ZelStatus FOkToRecord(int32_t* ok, int32_t* reason);
  virtual ZelStatus InitialActionNoRetry();

  // The input the proxy's session is on, -1 when it has none.
  int32_t ProxyInput();
  // Session type of the proxy from the item's tuner behaviour.
  int32_t GetSessionType() const;
  // Tuning data for the item's station; null when none was found.
  void GetTuningData(ref<TuningData>* out);
  // Records the showing on the air at `time` as an actual showing.
  ZelStatus CheckShowing(const ZelTime& time);
  ZelStatus CheckShowingNoRetry(const ZelTime& time);
  // *cancelled when the recording was empty or its policy cancelled it.
  ZelStatus CancelIfAppropriateNoRetry(int32_t* cancelled);
  ZelStatus FRecordingEmpty(int32_t* empty);
  // The usage records; posted only when the recording can be fetched.
  void LogRecordingStart();
  void LogRecordingEnd(int32_t endCode);
  // Replaces the item with the list's fresh entry of this recording.
  ZelStatus RefreshItem();
  // *converted when the live cache became this recording.
  ZelStatus TryToConvertLiveCache(int32_t* converted);

  // TvClipAllocationOwner.
  TvRecorderSpace* GetRecorderSpace() override;
  TvSpaceProxy* GetSpaceProxy() override;
  DbRecordingListItem* GetItem() override { return itemM.get(); }
  DbObjId GetRecordingId() override;
  const char* GetRecordingName() override;
  int32_t GetDiskBehavior() override;
  int32_t GetDiskPartition() override;
  TvPriority GetDeletionPriorityAtStart(DbRecordingListItem* item) override;
  ZelTime GetEndTime() override { return endTimeM; }
  int32_t GetState() override { return stateM; }
  void AddAllocatedSize(int32_t kb) override { allocatedSizeM += kb; }
  int32_t FDeletionTaskPending() override { return FHasTask(kPhaseDeletion); }
  ZelStatus AddDeletionTask(ZelTime needed) override;
  ZelStatus AddIncrementalAllocTask(ZelTime at) override;
  ZelStatus StopAction() override { return TvRecorderAction::StopAction(); }
  ZelStatus Abort(const char* text) override;
  ZelStatus ResetEndTime() override { return TvRecorderAction::ResetEndTime(); }
  void AppendErrorString(const char* text) override;
  // TvConversionOwner.
  ZelTime GetShowingStart() override { return itemM->GetShowingStartTime(); }
  int32_t GetRecordQuality() override { return itemM->GetRecordQuality(); }
  DbObjId GetScheduledRecordingId() override { return recordingRefM; }
  void SetItemRecording(DbObjId recording) override { itemM->SetRecordingRef(recording); }
  ZelStatus StartConverted(ZelTime start) override;

  // Fields in order (the clip fields are the allocation's).
  TvClipAllocation allocM;
  TvLiveCacheConversion convM;  // its originM: the stream time of time zero
  int32_t watchOwnerM;
  int32_t watchedIdM;
  ref<DbShowing> currentShowingM;
  int32_t fTuneM;
  int32_t recordingInputM;  // the input the recording started on

 protected:
  void RecordFinalClipTimes() override;

 private:
  ZelStatus DeleteThisRecording(int32_t reason, const char* text);
  void PostUsageRecord(int32_t atEnd, int32_t code);
  ref<TvSpaceProxy> spaceProxyM;
};
