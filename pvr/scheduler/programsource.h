#pragma once
// Program sources: the standing reasons to record (series passes, repeating
// manual recordings, standing searches, the suggestions, capture requests,
// the daily data). Each is one Episodia object; in memory a TvProgramSource
// of the class its Type selects. The scheduler walks the sources in
// priority order and asks each for candidates through its Iterator; every
// recording made for a source carries a TvProgramSourcePolicy of its kind,
// which the recorder calls at fixed points of the recording's life.
//
// Sources, iterators and policies are used by one thread at a time; their
// database work runs in the caller's job or a retried job of their own.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbEpisodia;
class DbRecordingListItem;
class DbShowing;
class EvtPipeElem;
class ZelMempool;
class ZelString;

// The Episodia Type values; stored in the database and exchanged with the
// service.
enum TvSourceType : uint8_t {
  kSourceSeriesPass = 1,
  kSourceRepeatingManual = 2,
  kSourceThemePass = 3,
  kSourceFuzzy = 4,
  kSourceCaptureRequest = 5,
  kSourceDailyData = 6,
  kSourceThemePassSuggestions = 10,
};

// An Episodia Type no class stands for.
constexpr ZelStatus errTvUnknownSourceType = 0x9000a;
// A keep time that means the recording policy's default keep time.
constexpr int32_t kTvDefaultSourceKeepTime = 172800;
// Priority of a source made in memory, and of an object without one.
constexpr int32_t kTvNewSourcePriority = 4999;
constexpr int32_t kTvStoredSourcePriority = 5000;
// Show status that admits first-run showings only.
constexpr int32_t kTvShowStatusFirstRun = 1;

// The policy every recording of a source carries. Created per use, freed
// by its last reference. Every operation answers a status; the base answers
// success and leaves the out values as documented.
class TvProgramSourcePolicy : public ZelCore {
 public:
  TvProgramSourcePolicy() : ZelCore(kOwnerScheduler) {}
  ~TvProgramSourcePolicy() override;

  virtual ZelStatus OnScheduled();
  virtual ZelStatus OnUnscheduled();
  // *allowed 1, *reason 0 unless the kind refuses.
  virtual ZelStatus FAllowedToRecord(DbRecordingListItem* item, EvtPipeElem* element, int32_t* allowed,
                                     int32_t* reason);
  // Policies that know a limit delete the source's oldest finished
  // recordings until fewer than the maximum remain.
  virtual ZelStatus EnsureUnderMaxRecordingsForSource(DbRecordingListItem* item, EvtPipeElem* element);
  virtual ZelStatus OnRecordingStarted(DbRecordingListItem* item, EvtPipeElem* element);
  virtual ZelStatus OnRecordingAborted(DbRecordingListItem* item, EvtPipeElem* element);
  virtual ZelStatus OnStopPending(DbRecordingListItem* item, EvtPipeElem* element);
  virtual ZelStatus OnRecordingFinished(DbRecordingListItem* item, EvtPipeElem* element);
  // *cancel 0, *reason 0 unless the kind cancels a recording in progress
  // or found partial.
  virtual ZelStatus FCancelRecording(DbRecordingListItem* item, EvtPipeElem* element, int32_t* cancel,
                                     int32_t* reason);
};

class TvProgramSource : public ZelCore {
 public:
  // One candidate gathering over a source. A kind's iterator fills its
  // list in its constructor and stands on the first acceptable entry, so
  // FMore answers at once. A non-zero status ends the walk and is what the
  // scheduler reports.
  class Iterator : public ZelCore {
   public:
    // Make with operator new (size, pool).
    Iterator(TvProgramSource* source, const ZelTime& windowStart, int32_t includeRunning);
    ~Iterator() override;

    // The status is 0 and the index is inside the list.
    virtual bool FMore();
    // A new recording-list item for the current entry; null and a status
    // on failure (the status also ends the walk).
    virtual ZelStatus GetCandidate(ref<DbRecordingListItem>* out) = 0;
    // The current entry's showing (a new reference); null past the end.
    virtual ZelStatus GetShowing(ref<DbShowing>* out);
    // One step, then skips what the kind does not accept (Position).
    virtual ZelStatus Next();

    ZelStatus GetStatus() const { return statusM; }
    void SetStatus(ZelStatus status) { statusM = status; }
    TvProgramSource* GetSource() const { return pSourceM.get(); }
    ZelTime GetWindowStart() const { return tWindowStartM; }
    int32_t GetIncludeRunning() const { return fIncludeRunningM; }

   protected:
    // From the index on, stops on the first entry the kind takes; the
    // base takes every entry.
    virtual void Position() {}

    // Fields in order.
    ref<TvProgramSource> pSourceM;
    ZelStatus statusM = kZelOk;
    ZelTime tWindowStartM;
    int32_t fIncludeRunningM;
    ZelCoreArray entriesM;
    int32_t indexM = 0;
  };

  // Make with operator new (size, pool). The null id, priority 4999,
  // quality 100, keep time 172800, everything else 0.
  explicit TvProgramSource(uint8_t sourceType);
  ~TvProgramSource() override;

  // Writes the fields into object (paddings clamped at 0); kinds call the
  // base first, then write their own attributes.
  virtual ZelStatus SaveToObject(DbEpisodia* object);
  // Reads them back: id from the object's reference, the eight attributes,
  // paddings clamped at 0.
  virtual ZelStatus InitFromObject(DbEpisodia* object);
  // Marks the source's object removed (Bits bit 0); a capture request the
  // object names gets Processed 2. Nothing for an unsaved source. On
  // success the id becomes null.
  virtual ZelStatus Remove();
  // The kind's iterator in *out (also on failure) and its status.
  virtual ZelStatus CreateIterator(const ZelTime& windowStart, int32_t includeRunning, ref<Iterator>* out) = 0;
  // Whether showing belongs to the source.
  virtual ZelStatus FIncludesShowing(DbShowing* showing, int32_t* out) = 0;
  // A new policy of the kind.
  virtual ZelStatus GetPolicyNoRetry(ref<TvProgramSourcePolicy>* out) = 0;
  // Whether to gather candidates now; the base answers 1.
  virtual ZelStatus FWantsCandidates(int32_t* out);
  // A new string of the source's pool: "QZ %ld:%s", "RM %ld:%s", "YX %ld",
  // "FZ %ld", "CR %ld" or "DD %ld".
  virtual ZelStatus Describe(ref<ZelString>* out) = 0;

  DbObjId GetId() const { return idM; }
  void SetId(const DbObjId& id) { idM = id; }
  uint8_t GetSourceType() const { return nSourceTypeM; }
  int32_t GetPriority() const { return nPriorityM; }
  void SetPriority(int32_t value) { nPriorityM = value; }
  uint8_t GetRecordQuality() const { return nRecordQualityM; }
  void SetRecordQuality(uint8_t value) { nRecordQualityM = value; }
  int32_t GetKeepTime() const { return nKeepTimeM; }
  void SetKeepTime(int32_t seconds) { nKeepTimeM = seconds; }
  uint8_t GetMaxRecordings() const { return nMaxRecordingsM; }
  void SetMaxRecordings(uint8_t value) { nMaxRecordingsM = value; }
  int16_t GetStartPadding() const { return nStartPaddingM; }
  void SetStartPadding(int16_t seconds) { nStartPaddingM = seconds; }
  int16_t GetEndPadding() const { return nEndPaddingM; }
  void SetEndPadding(int16_t seconds) { nEndPaddingM = seconds; }
  int32_t GetShowStatus() const { return nShowStatusM; }
  void SetShowStatus(int32_t value) { nShowStatusM = value; }

  // Fetches the Episodia object id names and makes the class of its Type
  // in pool (errTvUnknownSourceType for another Type), filled by
  // InitFromObject. Null *out and the status on failure. REQUIRES: a job.
  static ZelStatus Open(const DbObjId& id, ZelMempool* pool, ref<TvProgramSource>* out);
  // Open in a retried job.
  static ZelStatus OpenRetried(const DbObjId& id, ZelMempool* pool, ref<TvProgramSource>* out);
  // In a write transaction: a new object for a null id, else the stored
  // one, SaveToObject, saved; on success the id is the object's.
  static ZelStatus Save(TvProgramSource* source);
  // InitFromObject again from the stored object.
  static ZelStatus Reload(TvProgramSource* source);
  // Renumbers every user source consecutively with source first (0, the
  // others from 1) or last (the others from 0, source after them); saves
  // only those whose priority changes, and source. The first failure.
  static ZelStatus SetPriorityOrder(ZelMempool* pool, TvProgramSource* source, int32_t first);
  // The policy of a recording: its source's, else the daily data policy
  // for used-by 2 or 3, else the single explicit policy. REQUIRES: a job.
  static ZelStatus GetPolicyForRecordingNoRetry(const DbRecordingListItem* item, ZelMempool* pool,
                                                ref<TvProgramSourcePolicy>* out);
  // The same in a retried job.
  static ZelStatus GetPolicyForRecording(ref<TvProgramSourcePolicy>* out, const DbRecordingListItem* item,
                                         ZelMempool* pool);

  // The first-run filter: true to skip showing (null, or show status 1
  // and not within 28 days of its episode's first airing). A program that
  // cannot be fetched sets the iterator's status and answers true.
  bool FSkipAsRepeat(Iterator* iterator, DbShowing* showing);

 protected:
  // Fields in order.
  DbObjId idM = DbNullObjId;
  int32_t nPriorityM = kTvNewSourcePriority;
  uint8_t nRecordQualityM = 100;
  uint8_t nSourceTypeM;
  int32_t nKeepTimeM = kTvDefaultSourceKeepTime;
  uint8_t nMaxRecordingsM = 0;
  int16_t nStartPaddingM = 0;
  int16_t nEndPaddingM = 0;
  int32_t nShowStatusM = 0;
};

// The ids of every user source (series passes, repeating manual
// recordings, standing searches) in the cached source list's order. Empties
// ids first. REQUIRES: a job.
ZelStatus GetAllEpisodiaIdsNoRetry(ZelArray* ids);
// The same in a retried job. ids holds object ids; each names the primary
// object {id, -1}.
ZelStatus GetProgramSourceIds(ZelMempool* pool, ZelArray* ids);

// An abstract walk over a list of sources.
class ProgramSourceListAbs {
 public:
  class Iterator : public ZelCore {
   public:
    Iterator() : ZelCore(kOwnerScheduler) {}
    ~Iterator() override;
    virtual bool FMore() = 0;
    // The current source (a new reference), null past the end.
    virtual void GetSource(ref<TvProgramSource>* out) = 0;
    // Opens the next source; a failure ends the walk.
    virtual void Next() = 0;
    virtual ZelStatus GetError() { return kZelOk; }
  };
};

// The user sources in the cached source list's order, the first already
// opened. Not a ProgramSourceListAbs: the scheduler walks it inside its own
// job, and Next opens the next source in that job.
class TvProgramSourceList {
 public:
  class Iterator : public ZelCore {
   public:
    // Make with operator new (size, pool). Fills the list and opens the
    // first source, in a retried job unless one runs.
    Iterator();
    ~Iterator() override;
    bool FMore() const { return statusM == kZelOk && indexM < nCountM; }
    void GetSource(ref<TvProgramSource>* out) const { *out = pSourceM; }
    void Next();
    ZelStatus GetError() const { return statusM; }

   private:
    void OpenCurrent();

    // Fields in order.
    ZelStatus statusM = kZelOk;
    int32_t indexM = 0;
    ref<TvProgramSource> pSourceM;
    ZelArray idsM;
    int32_t nCountM = 0;
  };
};

// Capture-request passes' priority classes.
enum : int32_t {
  kCaptureClassNormal = 1,  // ServiceRecordingPriority 2
  kCaptureClassHigh = 2,    // ServiceRecordingPriority 3
};

// The capture-request passes of one priority class.
class CaptureSourceList {
 public:
  class Iterator : public ProgramSourceListAbs::Iterator {
   public:
    // Make with operator new (size, pool). Fills the list and opens the
    // first pass, in a retried job unless one runs.
    explicit Iterator(int32_t priorityClass);
    ~Iterator() override;
    bool FMore() override { return statusM == kZelOk && indexM < nCountM; }
    void GetSource(ref<TvProgramSource>* out) override { *out = pSourceM; }
    void Next() override;
    ZelStatus GetError() override { return statusM; }

   private:
    ZelStatus Fill(int32_t priorityClass);
    void OpenCurrent();

    // Fields in order.
    ZelStatus statusM = kZelOk;
    int32_t indexM = 0;
    ref<TvProgramSource> pSourceM;
    ZelArray idsM;
    int32_t nCountM = 0;
  };
};

// The two list iterators, made in pool.
ZelStatus OpenProgramSourceList(ref<TvProgramSourceList::Iterator>* out, ZelMempool* pool);
ZelStatus OpenCaptureSourceList(ref<CaptureSourceList::Iterator>* out, ZelMempool* pool, int32_t priorityClass);

// The two single system sources ("004" and "006" in "/Episodia/Special"),
// created when absent; 0x30020 when the object found has another Type.
ZelStatus GetFuzzySource(ZelMempool* pool, ref<TvProgramSource>* out);
ZelStatus GetDailyDataSource(ZelMempool* pool, ref<TvProgramSource>* out);
