#pragma once
// The recording options of one request as the viewer edits them: quality,
// how many recordings to keep and for how long, the paddings, and which
// showings a series pass takes. Filled from a program source, a recording
// or the box's defaults, edited by the recording-options screen, and written
// back into a program source or a scheduler request.
//
// Held by one screen on the event thread; only InitFromRecording reads the
// database.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"
#include "src/data/resource/resources.h"

class DbRecording;
class DbRecordingBehavior;
class TvChangeRecordingInfo;
class TvExplicitSelectionInfo;
class TvProgramSource;
class ZelMempool;

class RecordingOptionsInfo : public ZelCore {
 public:
  // What the options belong to (eKindM); the screens set others by SetKind.
  static constexpr int32_t kKindSeriesPass = 0;
  static constexpr int32_t kKindRepeatingManual = 1;
  static constexpr int32_t kKindStandingSearch = 2;
  static constexpr int32_t kKindRecording = 4;
  // nKeepDaysM: until the viewer deletes, and the default keep period.
  static constexpr int32_t kKeepUntilDeleted = -1;
  static constexpr int32_t kKeepDefault = 0;
  static constexpr int32_t kDefaultKeepDays = 2;
  static constexpr int32_t kDefaultMaxRecordings = 5;
  // GetKeepText's second text, after a blank line.
  static constexpr RmId kRmKeepAllText = 0x20281;

  // REQUIRES: made by operator new (size, pool). The box's record quality,
  // five recordings, keep 2 days with fSourceDefaults else the default keep.
  explicit RecordingOptionsInfo(int32_t fSourceDefaults);
  ~RecordingOptionsInfo() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  void SetKind(int32_t kind) { eKindM = kind; }

  // From a series pass, repeating manual recording or standing search.
  void InitFromSource(const TvProgramSource* source);
  // From a recording: its showing and RecordingBehavior are fetched in
  // retried jobs (a showing that cannot be fetched counts as starting now;
  // without a RecordingBehavior the keep stays as it was).
  void InitFromRecording(DbRecording* recording);
  void ApplyToSource(TvProgramSource* source) const;
  // The request's showing gives the expiration's day and time of day.
  void ApplyToExplicitSelection(TvExplicitSelectionInfo* request) const;
  void ApplyToChangeRecording(TvChangeRecordingInfo* request) const;
  // A new string in pool: text textId, with the 0x20281 text after a blank
  // line when recordings are limited and kept until deleted.
  ref<ZelString> GetKeepText(ZelMempool* pool, RmId textId) const;

  // Fields in order.
  int32_t nQualityChoiceM;
  int32_t nMaxRecordingsM;
  int32_t nKeepDaysM;
  int32_t nStartPaddingM;
  int32_t nEndPaddingM;
  int32_t nShowStatusM;
  ZelTime tExpirationM;
  ZelTime tStartM;
  ref<DbRecording> pRecordingM;
  ref<DbRecordingBehavior> pRecordingBehaviorM;
  int32_t fCancelledM;
  int32_t fStartFixedM;
  int32_t fQualityFixedM;
  int32_t fCompleteM;
  int32_t eKindM;
};
