#pragma once
// Before a recording request is made, the scheduler's proposal says what it
// would do to the schedule; the conflict dialog shows that to the viewer
// (what would be cancelled, what is recording now, the pay-per-view ones,
// what the request itself records) and the answer decides whether the
// caller goes ahead. One ConflictManager is made for each dialog. Event
// thread only.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "graphics/resourcemanager.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class DbRecordingListItem;
class ScheduleEvent;
class TvChangeRecordingInfo;
class TvExplicitSelectionInfo;
class TvProgramSourceInfo;
class TvSchedulerConflictInfo;
class ZelMempool;

// What the dialogs ask of the scheduler and the video manager: the
// process's own unless a test installs others (SetConflictSources).
class ConflictSources {
 public:
  virtual ~ConflictSources() = default;
  // The scheduler's proposals; errTvSchedMissing without a scheduler.
  virtual ZelStatus ProposeExplicitSelection(TvExplicitSelectionInfo* request);
  virtual ZelStatus ProposeChange(TvChangeRecordingInfo* request);
  virtual ZelStatus ProposeSource(TvProgramSourceInfo* request);
  // The video manager's tuner count (1 without a video manager).
  virtual int32_t TunerCount(ZelMempool* pool);
  // Whether the recording is being recorded now (0 without a manager).
  virtual int32_t FIsRecording(const DbObjId& recording);
  // Digital satellite tuners of the box.
  virtual int32_t DigitalTunerCount();
};
// null puts the process's own back. REQUIRES: sources outlives its use.
void SetConflictSources(ConflictSources* sources);
ConflictSources* GetConflictSources();

// Bit 0: a pay-per-view recording was listed in the last conflict dialog
// and the viewer has not yet been offered the purchases screen.
extern int32_t fPpvConflictPendingG;

class ConflictManager : public ZelCore {
 public:
  // Dialog modes: the caller's kind of request.
  static constexpr int32_t kModeRecordDialog = 0x100;
  static constexpr int32_t kModeChangeRecording = 0x200;
  static constexpr int32_t kModeChangeItem = 0x400;
  static constexpr int32_t kModeScreen = 0x800;
  static constexpr int32_t kModeScreenAlternative = 0x1000;
  static constexpr int32_t kModeSourceFirst = 0x2000;
  static constexpr int32_t kModeSourceSecond = 0x4000;
  static constexpr int32_t kModeSourceSingle = 0x40000;
  // Low bytes of the program-source modes.
  static constexpr int32_t kSourceSeriesPass = 6;
  static constexpr int32_t kSourceRepeatingManual = 0xA;
  static constexpr int32_t kSourceStandingSearch = 0x12;

  // Answers.
  static constexpr int32_t kAccept = 0;
  static constexpr int32_t kDecline = 1;
  static constexpr int32_t kShowSecondView = 4;
  static constexpr int32_t kShowFirstView = 5;
  static constexpr int32_t kNothingToConfirm = 6;

  static constexpr int32_t kPurchasesContext = 86;
  static constexpr int32_t kHeaderWidth = 510;

  // The row of one recording: title, date, start, end, station.
  static constexpr const char* kRowFormat = "\t<15>%s\t<165>%s\t<225>%s-%s\t<405>%s";

  // REQUIRES: made by operator new (size, pool). Sets fPpvConflictPendingG
  // to 0.
  ConflictManager();
  ~ConflictManager() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // Each proposes the request (the caller owns it) and shows what it would
  // do. Answers kAccept (go ahead), kDecline (declined, refused or the
  // proposal failed) or kNothingToConfirm (no conflicts: go ahead).
  static int32_t DoRecordShowing(ZelMempool* pool, TvExplicitSelectionInfo* request, int32_t fScreenWording,
                                 int32_t fAlternative);
  static int32_t DoChangeRecording(ZelMempool* pool, TvChangeRecordingInfo* request);
  // REQUIRES: request->pRecordingItemM set; its paddings and quality are
  // copied into the request first.
  static int32_t DoChangeRecordingItem(ZelMempool* pool, TvChangeRecordingInfo* request);
  // mode: kModeSourceSingle, or kModeSourceFirst / kModeSourceSecond (the
  // viewer toggles between them), with the source's low byte. The request
  // is proposed again for each view.
  static int32_t DoProgramSource(ZelMempool* pool, TvProgramSourceInfo* request, int32_t mode);
  // After a conflict dialog that listed a pay-per-view recording, offers
  // the screen contextId once. 1 when it went there.
  static int32_t OfferPurchasesScreen(int32_t contextId);

  // The tabbed row of an item (kRowFormat), or with shortForm resource
  // 0x29005D of (title, start, end). A new string in pool.
  static void FormatConflictRow(ref<ZelString>* out, ZelMempool* pool, const DbRecordingListItem* item,
                                bool shortForm);
  // Resource 0x29005E of the entry's date and time of day.
  static void FormatTimedRow(ref<ZelString>* out, ZelMempool* pool, const ScheduleEvent* entry);
  // The information dialog for a request the scheduler would not record.
  static void ShowCannotRecord(ZelMempool* pool, RmId textId);
  // The internal-error dialog for a failed proposal; proposal names it.
  static void ReportProposalError(ZelMempool* pool, const char* operation, const char* proposal, ZelStatus status);

  // Fills the texts and counts from the request's lists.
  void CollectConflicts(ZelMempool* pool, TvSchedulerConflictInfo* request, int32_t mode);
  // The header text before wrapping.
  void BuildHeader(ZelMempool* pool, int32_t mode, ref<ZelString>* out);
  // The whole body: wrapped header and the headed blocks.
  void BuildBody(ZelMempool* pool, int32_t mode, ref<ZelString>* out);
  // The dialog's title resource.
  RmId TitleResource(ZelMempool* pool) const;
  // The header resource for mode with the counts so far; 0 when none.
  RmId HeaderResource(int32_t mode) const;

 private:
  static int32_t RunConflictDialog(ZelMempool* pool, TvSchedulerConflictInfo* request, int32_t mode);
  // 1 when lines were added.
  int32_t AddConflictRow(ZelMempool* pool, ref<ZelString>* text, const ScheduleEvent* entry, int32_t fRowOnly);
  // Adds the mode's choices to the prepared dialog and sets its selection
  // and default. Answers the number added.
  int32_t AddChoices(int32_t mode);

  // Fields in order.
  int32_t fPpvConflictM;
  int32_t fSourceReplacedM;
  int32_t cKind4NewM;
  int32_t cKind4M;
  int32_t cKind3M;
  int32_t cKind1M;
  ref<ZelString> pSourceTextM;
  ref<ZelString> pNotRecordingTextM;
  ref<ZelString> pRecordingNowTextM;
  ref<ZelString> pPpvTextM;
  ref<ZelString> pKind1TextM;
};
