#pragma once
// TvWatchOnlyRecording: a pay-per-view event bought to watch, not to keep.
// It runs the phases of every action but records nothing: at Start it has
// the video manager admit the pending watch-only event, posts the usage
// start record, and ends itself, deleting its recording with reason 22
// ("LiveCacheOnlySuccessful"). Its events change nothing.
#include <cstdint>

#include "pvr/recorder/recorderaction.h"

class TvWatchOnlyRecording : public TvRecorderAction {
 public:
  // REQUIRES: made by operator new(size, pool); as TvRecorderAction.
  TvWatchOnlyRecording(DbRecordingListItem* item, TvRecorderActionHost* recorder);
  ~TvWatchOnlyRecording() override;

  ZelStatus HandleTagData(GXDataType* tag, const TvTagRecord& context) override;
  int32_t FOwnsClip(int32_t) override { return 0; }
  ZelStatus PrepareForDeletion() override { return kZelOk; }
  int32_t FReadyForDeletion() override { return 1; }
  void OnAbort(const char* text) override;
  void Spare() override {}
  void DumpMembers(ZelDumper*) override {}
  ZelStatus HandleRecorderEvent(const EvtEvent&) override { return kZelOk; }
  ZelStatus HandleVideoSessionEvent(const EvtEvent&) override { return kZelOk; }
  ZelStatus Initial() override;
  ZelStatus RequestTuner() override;
  ZelStatus Allocate() override { return kZelOk; }
  ZelStatus Start() override;
  ZelStatus Check() override { return kZelOk; }
  ZelStatus Update() override { return kZelOk; }
  ZelStatus IncrementalAlloc() override { return kZelOk; }
  ZelStatus StopPending() override { return kZelOk; }
  ZelStatus Stop() override { return kZelOk; }
  ZelStatus Cleanup() override { return kZelOk; }
  ZelStatus DeletionTimeout() override { return kZelOk; }
  virtual ZelStatus OpenProxy();
  // *ok: now at or before the padded end (reason 5), the policy's slot 4
  // having the last word.
  virtual ZelStatus FOkToRecord(int32_t* ok, int32_t* reason);
  ZelStatus InitialActionNoRetry();

  // Fields in order.
  int32_t fTuneM;

 private:
  // The usage record with the recording's SelectionType and ContentType.
  void PostUsageRecord(int32_t atEnd, int32_t code);
};
