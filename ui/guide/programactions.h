#pragma once
// What the choices of the program-actions screen do: record a showing, get
// or change a series pass or repeating manual recording, change a
// recording's options or keep it longer, play, delete, undelete, expunge,
// cancel, watch now, view the source, list the upcoming episodes, and buy a
// pay-per-view showing. The screen owns its state in a ProgramActionsScreen
// and hands it to every action; the actions draw, ask and move on through
// it. Event-handler thread only; database work runs in retried jobs.
#include <cstdint>
#include <vector>

#include "events/evtevent.h"
#include "pvr/scheduler/schedulerconflictinfo.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"
#include "src/data/resource/resources.h"
#include "ui/framework/screenbase.h"
#include "ui/recordings/findactionsinfo.h"
#include "video/videoproxy.h"

class PayPerView;
class RecordingOptionsInfo;
class TvProgramSource;
class ZelMempool;

// The screen's context ids (its modes).
constexpr int32_t kActionsRecordingMode = 8;
constexpr int32_t kActionsShowingMode = 12;
constexpr int32_t kActionsShowcaseMode = 40;
constexpr int32_t kActionsSuggestionsMode = 47;
constexpr int32_t kActionsWatchMode = 107;

// Statuses the actions answer besides the scheduler's and the database's.
constexpr ZelStatus kActionNothingToDo = 0xFFFF;
constexpr ZelStatus kActionNoInfoAfterKeep = 0x9000A;

// The tune-away proxy's modes: tune to buy, tune to buy and record.
constexpr int32_t kTuneToBuy = 0;
constexpr int32_t kTuneToRecord = 1;

// The state of the program-actions screen the actions read and change, and
// the screen operations they need. The screen derives from it next to its
// VxContext base and implements the operations.
class ProgramActionsScreen {
 public:
  // REQUIRES: pool outlives the screen (the request lives in it).
  explicit ProgramActionsScreen(ZelMempool* pool) : request(pool) {}
  virtual ~ProgramActionsScreen() = default;
  ProgramActionsScreen(const ProgramActionsScreen&) = delete;
  ProgramActionsScreen& operator=(const ProgramActionsScreen&) = delete;

  // The screen itself (events, regions, the loop set, sounds).
  virtual BaseContext* ActionsContext() = 0;
  // The full redraw; fSlideIn plays the slide-in.
  virtual void RedrawAll(int32_t fSlideIn) = 0;
  // UpdateScreenInfo; fRefetch asks the originating screen for a new info.
  virtual void UpdateScreenInfo(int32_t fRefetch) = 0;
  // The busy image centred on the cleared screen.
  virtual void ShowBusy() = 0;
  // The error screen with "The error occurred in the FindActions
  // context.\nError code: %s" of text.
  virtual void ShowInternalError(const char* text) = 0;

  // The item and where the screen came from.
  ref<FindActionsInfo> info;
  int32_t idThisContextM = kActionsShowingMode;
  int32_t idFromContextM = 0;
  ref<BaseContext> fromContext;
  // The EpisodePickerData shared with the episode picker, or null.
  ref<ZelCore> argumentObject;
  // Its fields the actions read and set (the screen copies them in and out).
  int32_t nArgReturnIdM = 0;
  int32_t fArgOfferEpisodesM = 1;

  int32_t fMoveWienerM = 0;
  int32_t iCurrentQualityChoiceM = 0;
  // The highlight is in the options field of the choice being run.
  int32_t bOptionsSelectM = 0;
  // The CLEAR key picked the running choice.
  int32_t fClearM = 0;
  // A pay-per-view tune is pending.
  int32_t fKeyLockM = 0;
  // Recordings requested here carry the BLZ flag.
  int32_t fDebugM = 0;
  // The explicit selection the record actions fill.
  TvExplicitSelectionInfo request;
  // Opened on entry by the screen; null before.
  ref<TvVideoTuneawayProxy> tuneAway;
  int32_t nTuneAwayModeM = kTuneToBuy;
};

// Record, series pass and keep longer.
ZelStatus SelectRecord(ProgramActionsScreen* screen);
// 0 or 6 go on (6: no conflicts), 1 cancelled, else the conflict
// dialog's answer; the request is filled.
int32_t PrepareRecordRequest(ProgramActionsScreen* screen);
ZelStatus DoProposeExplicitSelection(ProgramActionsScreen* screen, int32_t fLeave, int32_t fConfirm,
                                     int32_t fKeepInInfo);
ZelStatus SelectEpisodia(ProgramActionsScreen* screen);
ZelStatus SelectChangeOptions(ProgramActionsScreen* screen);
ZelStatus SelectKeepOrChange(ProgramActionsScreen* screen);
ZelStatus SelectKeepLonger(ProgramActionsScreen* screen);
// The days dialog of a new repeating manual recording: the day mask (bit 0
// Sunday) or 0 when cancelled. weekday is the showing's local weekday.
int32_t AskRepeatDays(ZelMempool* pool, int32_t weekday);

// Play, delete, cancel and navigation.
ZelStatus LeaveActions(ProgramActionsScreen* screen);
ZelStatus SelectPlay(ProgramActionsScreen* screen);
ZelStatus SelectRecordToVCR(ProgramActionsScreen* screen);
ZelStatus SelectDeleteNow(ProgramActionsScreen* screen);
ZelStatus SelectUndelete(ProgramActionsScreen* screen);
ZelStatus SelectExpunge(ProgramActionsScreen* screen);
ZelStatus SelectCancelRecording(ProgramActionsScreen* screen);
// The stop of a recording being recorded (the recording list's choice).
ZelStatus SelectStopRecording(ProgramActionsScreen* screen);
ZelStatus SelectCancelSource(ProgramActionsScreen* screen);
ZelStatus WatchNow(ProgramActionsScreen* screen);
ZelStatus SelectWatchClip(ProgramActionsScreen* screen);
ZelStatus SelectViewSource(ProgramActionsScreen* screen);
ZelStatus SelectUpcomingEpisodes(ProgramActionsScreen* screen);
ZelStatus SelectInternalError(ProgramActionsScreen* screen);

// Pay-per-view (satellite units).
// One row of a choice list as the actions see it; the screen makes its
// choices from these. textId 0 with text set: a ready text.
struct ProgramActionChoice {
  RmId textId = 0;
  ref<ZelString> text;
  ZelStatus (*action)(ProgramActionsScreen* screen) = nullptr;
  int32_t fBack = 0;
  int32_t fInit = 0;
  int32_t fOptions = 0;
  int32_t fClear = 0;
};
// The pay-per-view choice list of the screen's info, in display order; the
// highlight starts on the first. REQUIRES: an info.
void BuyActionsMenu(ProgramActionsScreen* screen, std::vector<ProgramActionChoice>* out);
ZelStatus SelectTuneToBuy(ProgramActionsScreen* screen);
ZelStatus SelectRecordPurchased(ProgramActionsScreen* screen);
ZelStatus SelectPurchase(ProgramActionsScreen* screen);
ZelStatus SelectPurchaseAndRecord(ProgramActionsScreen* screen);
ZelStatus SelectPurchases(ProgramActionsScreen* screen);
// "$%d.%02d" of cents; 0x02012F for a negative price. A new string of pool.
ref<ZelString> PpvPriceText(ZelMempool* pool, int32_t cents);
// The access card's purchase: PurchasePPV unless a test puts its own
// card in (null puts PurchasePPV back).
using PpvPurchaseFn = ZelStatus (*)(ZelMempool* pool, PayPerView* message, uint32_t cardRef, ref<ZelString>* text);
void SetPpvPurchaseFn(PpvPurchaseFn fn);
// The tune-away proxy's session events (type 71); others are ignored.
void HandleTuneAwayEvent(ProgramActionsScreen* screen, const EvtEvent& event);
