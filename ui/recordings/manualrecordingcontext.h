#pragma once
// Manual recording (context 11): the viewer records by channel and time
// instead of from the guide, once on a date or repeating on weekdays. SELECT
// checks the entries, confirms, then proposes one explicit recording of a
// made-up showing or a repeating manual pass to the scheduler. Every visit
// starts again from the current time and the channel being watched.
#include <cstdint>

#include "pvr/scheduler/schedulerconflictinfo.h"
#include "runtime/zelcore.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/screenbase.h"
#include "ui/framework/uitime.h"

class ArrowControl;
class ChannelTextControl;
class SelectorControl;
class DbChannelListItem;
class DbShowing;
class RatingsLimits;
class TextControl;
class TvRepeatingManual;

// The unlock dialog for a parental-limits result (null: none); caller kind
// 4 one-time recording, 5 repeating, other screens their own. 1 when the
// viewer may go on.
int32_t RunLimitsDialog(ZelMempool* pool, int32_t callerKind, const RatingsLimits* result);
// The lock kind RunLimitsDialog asks ContextUtil::UnlockForLock for.
int32_t ChooseLimitsLockKind(int32_t callerKind, const RatingsLimits* result);

class ManualRecordingContext : public VxContext {
 public:
  static constexpr int32_t kContextId = 11;
  enum Field : int32_t {
    kRecordType = 0, kRecordOn, kChannel, kStartHour, kStartMin, kStartAmPm, kStopHour, kStopMin, kStopAmPm, kQuality
  };
  static constexpr int32_t kLastDay = 1460;
  static constexpr int32_t kLongRecordingSeconds = 8 * 3600;
  static constexpr int32_t kBusyX = 264;
  static constexpr int32_t kBusyY = 97;
  static constexpr int32_t kOptionsContext = 72;
  static constexpr int32_t kPurchasesContext = 86;
  static constexpr uint32_t kChannelFilter = 0x12;
  static constexpr uint16_t kAllDirty = 0xffff;

  explicit ManualRecordingContext(const ContextRow* row);
  ~ManualRecordingContext() override;

  ZelStatus Initialize() override;
  // Resets the screen from the current time and channel, then draws.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void OnUpDown(int32_t down) override;
  void OnLeftRight(int32_t right) override;
  void OnSurf(int32_t up) override;
  void OnNumber(int32_t digit) override;
  void OnEnter() override;
  // Completes a timed-out channel-number entry.
  void OnHeartbeat() override;
  // The separator of a two-part channel number; CATCHUP stands in for it
  // on remotes without the key.
  void OnDelimiter() override;
  void OnCatchup() override;
  // Ends a channel-number entry, else resets the whole screen.
  void OnClear() override;
  // The fifteen checks, the confirmation and the proposal.
  void OnSelect() override;
  int32_t OnBackDoor(int32_t action) override;
  void UpdateData() override;
  void DisplayEverything(int32_t draw, int32_t onlyDirty, int32_t slideIn) override;
  void DumpState(ZelDumper* dumper) override;

  // Twenty-four-hour seconds since midnight. REQUIRES: hours 1..12,
  // minutes 0..59 (assertion "HoursMinutesPmToSeconds").
  static int32_t HoursMinutesPmToSeconds(int32_t hours, int32_t minutes, int32_t pm);
  // Weekday mask of a repeat type 1..9; 0 for another value.
  static uint32_t RepeatTypeToDays(int32_t repeatType);
  // The dialog result: 0 record, 1 do not record, 2 recording options.
  int32_t ConfirmRecording();
  // 1 when the recording was made (the screen has moved on), else 0.
  virtual int32_t ProposeSpecifiedShowing();
  virtual int32_t ProposeManualEpisodia();
  void SetDefaultTimes();
  // 1 when the date stayed inside today .. today + 1460.
  int32_t StepRecordDate(int32_t days);
  // 1 when every step found a channel.
  int32_t StepChannel(int32_t backward, int32_t count);
  // The chosen channel; with makeRecordable a typed number outside the
  // lineup gets a fake channel (the typed item when that fails).
  ref<DbChannelListItem> GetCurrentChannel(int32_t makeRecordable);
  // False for none, and for a typed item left without a station.
  static bool FRecordableChannel(const DbChannelListItem* channel);

  // Views for tests and the state dump.
  int32_t GetRecordType() const;
  int32_t GetRepeatType() const;
  int32_t GetFocus() const { return tyUIStateM; }
  UiTime GetRecordDate() const { return recordDateM; }
  UiTime GetStartTime() const { return startTimeM; }
  UiTime GetRealStopTime() const { return realStopTimeM; }
  UiTime GetDuration() const { return durationM; }
  void GetStart(int32_t* hours, int32_t* minutes, int32_t* pm) const;
  void GetStop(int32_t* hours, int32_t* minutes, int32_t* pm) const;
  int32_t FStopChanged() const { return fStopChangedM; }
  DbChannelListItem* GetRecordChannel() const { return pRecordChannelM.get(); }
  const TvExplicitSelectionInfo& GetExplicitRequest() const { return explicitRequestM; }
  TvRepeatingManual* GetManualSource() const { return manualSourceM.get(); }
  void SetRecordType(int32_t repeating);
  // 1-based repeat choice.
  void SetRepeatType(int32_t repeatType);

 protected:
  // Seams: the channel the video manager shows, the maintenance mode, the
  // creation calls and the waits.
  virtual ref<DbChannelListItem> WatchedChannel();
  virtual int32_t FBackdoorsEnabled();
  virtual void Pause(int32_t ticks);
  virtual ZelStatus CreateExplicitSelection();
  virtual ZelStatus CreateProgramSource();
  // The recording options screen over info; its fCancelledM tells.
  virtual void RunOptionsScreen(ZelCore* info);

  void Reset(int32_t fromEntry);
  void StepTime(int32_t field, int32_t down);
  void StopFollowsStart();
  void RefreshChannelRows();
  void UseCurrentChannel();
  void RebuildDateRows();
  void DoTripletListUpDown(ListControl* list, int32_t forward, int32_t step);
  void UpdateArrows(ArrowControl* arrow, ListControl* list, int32_t triplet);
  void TakeTypedChannel();
  void CommitExplicitSelection();
  void CommitProgramSource();
  void Committed(int32_t subCode, RmId scheduledText);
  // One of the OK dialogs; the check stops.
  void ShowOk(RmId title, ZelString* text);
  // The two-choice question of steps 10 and 11: 1 to go on.
  int32_t AskGoOn(RmId title, ZelString* text);
  void FinishSelect();
  // Step 13: 1 when the span's parental limits let the viewer go on.
  int32_t CheckChannelLimits(DbChannelListItem* channel, const UiTime& start, const UiTime& stop);
  void LeaveScreen();
  // The time boxes of the row holding the focus take the focused images.
  void SetTimeBoxImages();
  // Boxes, texts and arrow of the start (0) or stop (1) row, over its
  // cleared old image.
  void DrawTimeRow(int32_t stop);
  // The marker beside the record-type, record-on or channel row.
  void DrawRowMarker(int32_t row);
  void FillTripletList(ListControl* list, const ZelString* const* texts, int32_t n);
  void SetTripletListCurSel(ListControl* list, int32_t n);
  static int32_t GetTripletListCurSel(const ListControl* list);
  static int32_t GetTripletListMaxItems(const ListControl* list);

  // Fields in order.
  int32_t nFirstFieldM;
  int32_t nLastFieldM;
  uint16_t mDirtyBitsM;
  int32_t tyPrevUIStateM;
  int32_t tyUIStateM;
  UiTime recordDateM;
  UiTime nowLocalM;
  int32_t startHoursM, startMinutesM, startPmM;
  int32_t stopHoursM, stopMinutesM, stopPmM;
  int32_t fStopChangedM;
  ref<DbChannelListItem> pRecordChannelM;
  int32_t fAtStartOfChannelsM, fAtEndOfChannelsM;
  int32_t fHiddenRequestM;
  UiTime startTimeM;
  UiTime realStopTimeM;
  UiTime durationM;
  ref<DbShowing> foundShowingM;
  TvExplicitSelectionInfo explicitRequestM;
  TvProgramSourceInfo sourceRequestM;
  ref<TvRepeatingManual> manualSourceM;
  ref<TextControl> pTitleTextCtrlM, pRecordTypeLabelCtrlM, pRecordOnLabelCtrlM, pChannelLabelCtrlM,
      pInstructionsLabelCtrlM;
  ref<ListControl> pRecordTypeListCtrlM, pRecordDayListCtrlM, pRecordRepeatListCtrlM, pChannelListCtrlM;
  ref<ChannelTextControl> pChannelTextCtrlM;
  ref<TextControl> pStartLabelCtrlM, pStopLabelCtrlM;
  ref<TextControl> pStartHoursCtrlM, pStartColonCtrlM, pStartMinutesCtrlM, pStartAmPmCtrlM;
  ref<TextControl> pStopHoursCtrlM, pStopColonCtrlM, pStopMinutesCtrlM, pStopAmPmCtrlM;
  ref<ArrowControl> pRecordTypeArrowCtrlM, pRecordOnArrowCtrlM, pChannelArrowCtrlM, pStartArrowCtrlM,
      pStopArrowCtrlM;
  int32_t nQualityChoiceM;
  // Behind the start's hours, minutes and half of day, then the stop's.
  ref<SelectorControl> timeBoxesM[6];
  int32_t nConfirmResultM;  // the last ConfirmRecording's answer
};

// The registry's factory of row 11.
ZelStatus MakeManualRecordingContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
