#pragma once
// What the record key and the record choices of the watching and guide
// screens share: the record dialog, the road from a record answer through
// the conflict dialogs to an explicit recording, the confirmation before a
// program source is cancelled, and the activity events of what the viewer
// chose. Event-handler thread only; database work runs in retried jobs.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class BaseContext;
class DbChannelListItem;
class DbShowing;
class EvtEvent;
class FindActionsInfo;
class TvExplicitSelectionInfo;
class TvProgramSource;
class TvVideoWatchProxy;
class ZelMempool;

// Where the calling screen goes next: {0, 0} stays.
struct RecordDialogResult {
  int32_t contextId = 0;
  int32_t argument = 0;
};

// The record-choice event's choice codes.
enum RecordChoice : int32_t {
  kRecordChoiceKeep = 0,
  kRecordChoiceScheduledOptions = 1,
  kRecordChoiceRecord = 2,
  kRecordChoiceOptions = 3,
  kRecordChoiceDontRecord = 4,
};

// The showing-action event's action codes.
enum ShowingAction : int32_t {
  kShowingActionRequested = 0,
  kShowingActionCreated = 2,
};

constexpr uint32_t kRecordChoiceEventWord = 0x0004002D;
constexpr uint32_t kShowingActionEventWord = 0x0007002D;
// Type 23, sub-code 1: the schedule changed.
constexpr uint32_t kScheduleChangedEventWord = 0x00010017;
// Type 23, sub-code 4: a program source was cancelled.
constexpr uint32_t kSourceCancelledEventWord = 0x00040017;

// The record dialog for showing on channel. proxy (may be null) is paused
// first when fPause is set and it plays; it plays again unless a screen is
// named. Results only through the outs: *showingOut the showing when it is
// scheduled or was recorded (else null), *result the next screen,
// *purchased for a pay-per-view showing, *paused whether the proxy stays
// paused. nSound 0 skips the opening sound.
void RunRecordDialog(ZelMempool* pool, TvVideoWatchProxy* proxy, DbChannelListItem* channel, DbShowing* showing,
                     int32_t fPause, int32_t fSessionRequest, int32_t fNoAssumePurchase, ref<DbShowing>* showingOut,
                     RecordDialogResult* result, int32_t* purchased, int32_t* paused, int32_t nSound);

// The cancel of a scheduled or running recording from another screen: asks
// first, stops the recording when it is being recorded, else removes the
// scheduled one ("Cancelled by user"). 1 when it did.
int32_t CancelRecordingWithConfirm(BaseContext* screen, FindActionsInfo* info);
// The cancel of a series pass (or another source): asks first, then the
// scheduler cancels it. 1 when it was cancelled.
int32_t CancelEpisodiaWithConfirm(BaseContext* screen, TvProgramSource* source);

class RecordActions {
 public:
  // The lock check, the conflict dialogs and the explicit selection; the
  // showing when a recording was made, else null.
  static ref<DbShowing> DoRecordShowing(ZelMempool* pool, DbShowing* showing, int32_t fFixedQuality);
  // The scheduler's explicit selection of request; failures are shown.
  static ZelStatus DoCreateExplicitSelection(ZelMempool* pool, TvExplicitSelectionInfo* request);
  // Two choices about cancelling source; 1 when confirmed (0 without a
  // dialog when its title cannot be read).
  static int32_t ConfirmCancelSource(ZelMempool* pool, TvProgramSource* source, int32_t restore);
  // The record-choice event 0x0004002D.
  static void LogRecordChoice(ZelMempool* pool, DbShowing* showing, int32_t choice);
  // The showing-action event 0x0007002D; nothing without a showing.
  static void LogShowingAction(ZelMempool* pool, int32_t action, int32_t contextId, DbShowing* showing);
  // Along the context manager's out-edges.
  static void SendUiEvent(const EvtEvent& event);
};
