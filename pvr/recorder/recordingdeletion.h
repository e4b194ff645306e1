#pragma once
// Deleting a recording (TvDbUtil::DeleteRecording): its state, cancel date and reason, and its clips,
// anchors and aux infos removed in small steps (at most 64 per transaction,
// last entry first, so removing one never moves those still to come).
#include <cstdint>

#include "db/cache/dbjob.h"
#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbCached;
class DbRecording;
class EvtPipeElem;
class ZelMempool;

// The answer for a recording that is being watched.
constexpr ZelStatus kErrRecordingInUse = 0x21004;
// The usage log's deletion event (type 45, sub-code 11), word 1 the recording.
constexpr uint32_t kEvtRecordingDeleted = 0xB002D;
// Cancel reasons that leave a deletion record in the usage log.
constexpr int32_t kCancelExpired = 6;
constexpr int32_t kCancelExplicitlyDeleted = 12;
constexpr int32_t kCancelRecorderEmergency = 15;

// Removes the entries of one of the recording's lists, last first: each
// step marks the entry's object rubbish, saves it, drops the entry and
// saves the recording. A step past the current list does nothing.
class TvSmartDeleteListDoer : public DbJob::SmartTxnDoer {
 public:
  TvSmartDeleteListDoer(ZelMempool* pool, DbRecording* recording);
  ~TvSmartDeleteListDoer() override;
  int32_t Count() override { return ListCount(); }
  ZelStatus DoOne(int32_t index) override;

 protected:
  virtual int32_t ListCount() = 0;
  virtual ZelStatus Fetch(int32_t entry, ref<DbCached>* out) = 0;
  virtual void RemoveAt(int32_t entry) = 0;

  ref<DbRecording> recordingM;
  int32_t countWhenMadeM = 0;
};

class TvSmartDeleteClipDoer : public TvSmartDeleteListDoer {
 public:
  TvSmartDeleteClipDoer(ZelMempool* pool, DbRecording* recording);

 protected:
  int32_t ListCount() override;
  ZelStatus Fetch(int32_t entry, ref<DbCached>* out) override;
  void RemoveAt(int32_t entry) override;
};

class TvSmartDeleteAnchorDoer : public TvSmartDeleteListDoer {
 public:
  TvSmartDeleteAnchorDoer(ZelMempool* pool, DbRecording* recording);

 protected:
  int32_t ListCount() override;
  ZelStatus Fetch(int32_t entry, ref<DbCached>* out) override;
  void RemoveAt(int32_t entry) override;
};

class TvSmartDeleteAuxInfoDoer : public TvSmartDeleteListDoer {
 public:
  TvSmartDeleteAuxInfoDoer(ZelMempool* pool, DbRecording* recording);

 protected:
  int32_t ListCount() override;
  ZelStatus Fetch(int32_t entry, ref<DbCached>* out) override;
  void RemoveAt(int32_t entry) override;
};
