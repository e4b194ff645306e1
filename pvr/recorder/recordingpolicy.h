#pragma once
// The recording policy ranks recordings: which one the recorder deletes
// first when space runs out, whether the viewer must be asked, how
// recordings rank in the scheduler's conflicts, which behaviours a new or
// changed recording gets and how long recordings are kept. One policy per
// recording process, registered in PVRGlobals; it holds no data.
//
// Priorities are {level, first tie-break, second tie-break}; lower is more
// deletable and ranks first.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"
#include "db/core/dbobjid.h"

class DbApgChannel;
class DbRecordingListItem;
class DbShowing;
class ZelMempool;

struct TvPriority {
  uint32_t level = 0;
  uint32_t tie1 = 0;
  uint32_t tie2 = 0;
  // "%2ld:%08lx:%08lx" in a static buffer (overwritten by the next call).
  const char* Text() const;
};

// The scheduler's recording options: seven consecutive yes/no fields
// (F1 to F7); a change names the item it changes.
struct TvRecordingRequest {
  uint8_t f[7] = {};
  bool F(int32_t n) const { return f[n - 1] != 0; }
};
struct TvRecordingChangeRequest {
  TvRecordingRequest options;
  const DbRecordingListItem* item = nullptr;
};

// Low-space threshold, suggestion keep window and look-ahead, data-capture
// keep window and the daily-data source's time.
constexpr uint32_t kRmLowSpaceThreshold = 0x18002A;
constexpr uint32_t kRmSuggestionKeepWindow = 0x18002B;
constexpr uint32_t kRmSuggestionLookahead = 0x18002C;
constexpr uint32_t kRmDataCaptureKeepWindow = 0x18002D;
constexpr uint32_t kRmDailyDataTime = 0x18002E;

// Deletion levels up to this one go without the viewer's question.
constexpr uint32_t kLevelNeverAsked = 9;

class TvRecordingPolicy : public ZelCore {
 public:
  // Registers the new policy in PVRGlobals (made first when missing).
  // REQUIRES: made by operator new (size, pool), a thread context.
  TvRecordingPolicy();
  // The registered policy, or null.
  static void Get(ref<TvRecordingPolicy>* out);

  virtual int32_t GetLowSpaceThreshold() = 0;
  virtual TvPriority GetDeletionPriority(const DbRecordingListItem* item, ZelTime now) = 0;
  virtual TvPriority ComputeDeletionPriority(const DbRecordingListItem* item, int32_t expired, int32_t beingRecorded,
                                             int32_t early) = 0;
  virtual int32_t CompareDeletionPriorities(const TvPriority& a, const TvPriority& b) = 0;
  virtual uint32_t GetLevelValue(int32_t level) = 0;
  virtual TvPriority GetSchedulingPriority(const DbRecordingListItem* item) = 0;
  virtual int32_t CompareSchedulingPriorities(const TvPriority& a, const TvPriority& b) = 0;
  virtual uint32_t GetExplicitRecordingLevel(int32_t flag) = 0;
  virtual uint8_t ChooseTunerBehavior(const TvRecordingRequest& request) = 0;
  virtual uint8_t ChooseDiskBehavior(const TvRecordingRequest& request) = 0;
  virtual uint8_t ChooseProgramGuideBehavior(const TvRecordingRequest& request) = 0;
  virtual uint8_t ChoosePresentationBehavior(const TvRecordingRequest& request) = 0;
  virtual uint8_t KeepTunerBehavior(const TvRecordingChangeRequest& request) = 0;
  virtual uint8_t KeepDiskBehavior(const TvRecordingChangeRequest& request) = 0;
  virtual uint8_t KeepProgramGuideBehavior(const TvRecordingChangeRequest& request) = 0;
  virtual uint8_t KeepPresentationBehavior(const TvRecordingChangeRequest& request) = 0;
  virtual uint8_t GetDefaultDiskBehavior() = 0;
  virtual int32_t FNotViewerDeleted(const DbRecordingListItem* item) = 0;
  virtual int32_t FStateAndDiskTest(const DbRecordingListItem* item) = 0;
  virtual int32_t FGuideIdTracked(const DbRecordingListItem* item) = 0;
  virtual int32_t FNoReRecordApplies(const DbRecordingListItem* item) = 0;
  virtual int32_t FStillOpen(const DbRecordingListItem* item, ZelTime now) = 0;
  virtual int32_t FPresentationShown(const DbRecordingListItem* item) = 0;
  virtual int32_t FPresentationShownToo(const DbRecordingListItem* item) = 0;
  virtual int32_t FPresentationHidden(const DbRecordingListItem* item) = 0;
  virtual int32_t FPresentationHiddenToo(const DbRecordingListItem* item) = 0;
  virtual int32_t FNeverA(ZelTime a, ZelTime b) = 0;
  virtual int32_t FNeverB(ZelTime a, ZelTime b) = 0;
  virtual ZelTime GetSuggestionKeepWindow() = 0;
  virtual ZelTime GetSuggestionLookahead() = 0;
  virtual ZelTime GetDataCaptureKeepWindow() = 0;
  virtual ZelTime GetDailyDataTime() = 0;
  virtual int32_t GetStartProximity(const DbRecordingListItem* item, ZelTime now) = 0;
  // When a recording of showing expires: never for pay-per-view, else the
  // default keep time after its start. 0 or a database error (out then
  // holds the start plus the keep time). Runs inside the caller's job.
  virtual ZelStatus GetExpirationTime(const DbShowing* showing, ZelTime* out) = 0;
  virtual ZelTime GetDefaultKeepTime() = 0;
  virtual int32_t FNotWatchOnly(const DbRecordingListItem* item) = 0;
  // Whether the candidate of that priority may go for the claim toBeat of
  // needing (null: the live cache). A null candidate: 1.
  virtual int32_t FShouldConsiderDeleting(const DbRecordingListItem* candidate, const TvPriority& priority,
                                          const DbRecordingListItem* needing, const TvPriority& toBeat) = 0;
  virtual int32_t FNeedToAsk(const DbRecordingListItem* candidate, const TvPriority& priority, ZelTime now) = 0;
  virtual int32_t FAtMost(const TvPriority& a, const TvPriority& b) = 0;
};

class TvKeluRecordingPolicy : public TvRecordingPolicy {
 public:
  // REQUIRES: made by operator new (size, pool), a thread context.
  TvKeluRecordingPolicy() = default;

  int32_t GetLowSpaceThreshold() override;
  TvPriority GetDeletionPriority(const DbRecordingListItem* item, ZelTime now) override;
  TvPriority ComputeDeletionPriority(const DbRecordingListItem* item, int32_t expired, int32_t beingRecorded,
                                     int32_t early) override;
  int32_t CompareDeletionPriorities(const TvPriority& a, const TvPriority& b) override;
  uint32_t GetLevelValue(int32_t level) override;
  TvPriority GetSchedulingPriority(const DbRecordingListItem* item) override;
  int32_t CompareSchedulingPriorities(const TvPriority& a, const TvPriority& b) override;
  uint32_t GetExplicitRecordingLevel(int32_t flag) override;
  uint8_t ChooseTunerBehavior(const TvRecordingRequest& request) override;
  uint8_t ChooseDiskBehavior(const TvRecordingRequest& request) override;
  uint8_t ChooseProgramGuideBehavior(const TvRecordingRequest& request) override;
  uint8_t ChoosePresentationBehavior(const TvRecordingRequest& request) override;
  uint8_t KeepTunerBehavior(const TvRecordingChangeRequest& request) override;
  uint8_t KeepDiskBehavior(const TvRecordingChangeRequest& request) override;
  uint8_t KeepProgramGuideBehavior(const TvRecordingChangeRequest& request) override;
  uint8_t KeepPresentationBehavior(const TvRecordingChangeRequest& request) override;
  uint8_t GetDefaultDiskBehavior() override { return 5; }
  int32_t FNotViewerDeleted(const DbRecordingListItem* item) override;
  int32_t FStateAndDiskTest(const DbRecordingListItem* item) override;
  int32_t FGuideIdTracked(const DbRecordingListItem* item) override;
  int32_t FNoReRecordApplies(const DbRecordingListItem* item) override;
  int32_t FStillOpen(const DbRecordingListItem* item, ZelTime now) override;
  int32_t FPresentationShown(const DbRecordingListItem* item) override;
  int32_t FPresentationShownToo(const DbRecordingListItem* item) override { return FPresentationShown(item); }
  int32_t FPresentationHidden(const DbRecordingListItem* item) override;
  int32_t FPresentationHiddenToo(const DbRecordingListItem* item) override { return FPresentationHidden(item); }
  int32_t FNeverA(ZelTime, ZelTime) override { return 0; }
  int32_t FNeverB(ZelTime, ZelTime) override { return 0; }
  ZelTime GetSuggestionKeepWindow() override;
  ZelTime GetSuggestionLookahead() override;
  ZelTime GetDataCaptureKeepWindow() override;
  ZelTime GetDailyDataTime() override;
  int32_t GetStartProximity(const DbRecordingListItem* item, ZelTime now) override;
  ZelStatus GetExpirationTime(const DbShowing* showing, ZelTime* out) override;
  ZelTime GetDefaultKeepTime() override;
  int32_t FNotWatchOnly(const DbRecordingListItem* item) override;
  int32_t FShouldConsiderDeleting(const DbRecordingListItem* candidate, const TvPriority& priority,
                                  const DbRecordingListItem* needing, const TvPriority& toBeat) override;
  int32_t FNeedToAsk(const DbRecordingListItem* candidate, const TvPriority& priority, ZelTime now) override;
  int32_t FAtMost(const TvPriority& a, const TvPriority& b) override;
};

// The registered policy's comparisons, for callers without a reference.
// REQUIRES: a registered policy.
int32_t CompareDeletionPriorities(const TvPriority& a, const TvPriority& b);
int32_t CompareSchedulingPriorities(const TvPriority& a, const TvPriority& b);
// Forgets the registered policy (the recorder's teardown).
void UnregisterRecordingPolicy();

// Pay-per-view. Units without a satellite tuner: the showing's station's
// PayPerView. Units with one: the showing's guide event names a PIP tag.
// 0 or a database error (null showing: 0x30001). Runs inside the caller's
// job.
ZelStatus IsPayPerViewShowing(const DbShowing* showing, int32_t* flag);
// The retried form: the flag, 0 on any error.
int32_t CheckPayPerViewShowing(ZelMempool* pool, const DbShowing* showing);

// The tag that names the showing's pay-per-view event to the card, -1 when
// none: 0 or an error code (missing guide data: 0x150001..0x150006).
// checkOnly: only whether it is pay-per-view (the tag stays -1). Runs
// inside the caller's job.
ZelStatus GetPipMessageTagNoRetry(const DbShowing* showing, int32_t* tag, bool checkOnly);
// The retried form: the tag, or -1.
int32_t GetPipMessageTag(ZelMempool* pool, const DbShowing* showing);
// The PIP number of a satellite-guide channel: its own when it has one,
// else number (16 bits).
uint32_t GetPipChannelNumber(const DbApgChannel* guide, uint32_t number);
// The satellite-guide channel of the station's channel-list entry, and that
// entry's number when number is not null: 0, 0x150005 when there is none,
// or a database error.
ZelStatus GetStationPipGuideChannel(const DbObjId& station, ref<DbApgChannel>* guide, uint32_t* number);
