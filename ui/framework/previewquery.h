#pragma once
// Resolving a broadcast preview tag (or a link) to something the viewer can
// act on takes several database reads, so the preview widget runs it as a
// task of the object cache's task manager: one step per run, progress told
// to the widget's pipe element with events of type 38 (word 1 the task's
// serial, word 3 the stage). The widget reads the results only after an
// event says they are ready.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"
#include "runtime/zeltask.h"
#include "runtime/zeltime.h"

class DbChannelListItem;
class DbLinkTag;
class DbShowing;
class EvtPipeElem;
class ZelMempool;

// The upcoming showings of one program, in the program index's order.
class ProgramShowings : public ZelCore {
 public:
  struct Item {
    DbObjId showing;
    ZelTime start;
  };
  // REQUIRES: made by operator new (size, pool).
  explicit ProgramShowings(ZelMempool* pool);
  ~ProgramShowings() override;

  void Append(const Item& item);
  // REQUIRES: 0 <= index < Count() (assertion "ItemAt").
  const Item& ItemAt(int32_t index) const;
  int32_t Count() const { return nCountM; }
  int32_t Capacity() const { return nCapacityM; }
  void Clear() { nCountM = 0; }
  // The showings of the program starting now or later. The end of the
  // index ends the list; any other error empties it and is answered.
  // REQUIRES: a current database job with the cache's index readers.
  ZelStatus CollectShowings(const DbObjId& program, const ZelTime& now);

  // Fields in order.
  ZelMempool* pPoolM;
  int32_t nCountM;
  int32_t nCapacityM;
  Item* pItemsM;
};

// Progress event: type 38, sub-code 0 finished or 2 progress.
constexpr uint16_t kPreviewQueryEventType = 38;
enum : uint16_t { kPreviewQueryFinished = 0, kPreviewQueryProgress = 2 };
// Word 3 of a progress event.
enum : int32_t {
  kPreviewStageShowing = 1,
  kPreviewStageDetails = 2,
  kPreviewStageShowcase = 3,
  kPreviewStageLink = 4,
};

class PreviewQuery : public ZelTask {
 public:
  static constexpr int32_t kTagBytes = 24;
  static constexpr uint16_t kAnyService = 4095;
  static constexpr uint16_t kShowcaseService = 4094;
  static constexpr int32_t kMaxSkipped = 512;
  static constexpr uint8_t kProgramNameType = 8;
  static constexpr int32_t kMaxStages = 4;
  enum : int32_t { kFindShowings = 1, kShowingDetails = 2, kFinished = 3, kShowcaseLookup = 4, kLinkLookup = 5 };
  enum : int32_t { kByNumber = 0, kByKey = 1, kByLink = 3 };
  enum : int32_t { kResultNone = 0, kResultLink = 1, kResultLinkOwn = 2, kResultShowing = 3 };

  // REQUIRES (all): made by operator new (size, pool). owner receives the
  // progress events (null: none).
  PreviewQuery(EvtPipeElem* owner, int32_t programNumber);
  // tag: the 24 big-endian bytes of an in-stream preview tag.
  PreviewQuery(EvtPipeElem* owner, const uint8_t* tag);
  PreviewQuery(EvtPipeElem* owner, DbLinkTag* link);
  ~PreviewQuery() override;

  int32_t Run() override;
  // Hands the query to the object cache's task manager; 0 without one.
  int32_t Start();
  void Cancel() { fCancelledM = 1; }

  int32_t GetState() const { return nStateM; }
  int32_t GetMode() const { return nModeM; }
  int32_t FLinkResolved() const { return nResultKindM == kResultLink; }
  int32_t FLinkOwnObject() const { return nResultKindM == kResultLinkOwn; }
  int32_t GetResultKind() const { return nResultKindM; }
  DbObjId GetResultRef() const { return resultRefM; }
  const ZelString* GetShowcasePath() const { return pShowcasePathM.get(); }
  int32_t FShowcaseFound() const { return fShowcaseFoundM; }
  ref<ZelCore> GetShowcase() const { return pShowcaseM; }
  ref<DbChannelListItem> GetChannelResult() const;
  ref<DbShowing> GetShowingResult() const;
  int32_t FFound() const { return fFoundM; }
  // The stage of the index-th progress event posted (0 past the last). The
  // screens hand their widgets only the query's id, not the stage word, so
  // a widget counts the events it had and looks the stage up here.
  int32_t PostedStage(int32_t index) const {
    return index >= 0 && index < __atomic_load_n(&nStagesM, __ATOMIC_ACQUIRE) ? aStagesM[index] : 0;
  }
  ref<ProgramShowings> GetShowings() const { return pShowingsM; }
  // The link's target text, or null when it has none.
  ref<ZelString> GetLinkTarget() const;
  // The key letters, number and series flag (by key).
  void GetProgramKey(char letters[3], uint64_t* number, int32_t* series) const;
  uint16_t GetWantedService() const { return nServiceM; }
  DbObjId GetFoundShowing() const { return foundShowingM; }
  DbObjId GetFoundStation() const { return foundStationM; }
  ZelTime GetFoundStart() const { return foundStartM; }

 protected:
  // The database reads, each inside the caller's retried job.
  virtual ZelStatus FindProgramByNumber(int32_t number, DbObjId* program);
  virtual ZelStatus FindProgramByKey(const char letters[2], uint64_t number, int32_t series, DbObjId* program);
  virtual ZelStatus CollectShowings(const DbObjId& program, ProgramShowings* out);
  // The showing's station and its guide channel (null when none).
  virtual ZelStatus ChannelForShowing(const DbObjId& showing, DbObjId* station, ref<DbChannelListItem>* channel);
  // The channel's service id: the satellite affiliation, else the station's.
  virtual ZelStatus ServiceOf(const DbChannelListItem* channel, int32_t* service);
  virtual ZelStatus FindShowingAtTime(const DbObjId& station, const ZelTime& start, ref<DbShowing>* out);
  // Outside any job (the lookup retries on its own).
  virtual ref<ZelCore> LookupShowcase(const ZelString* path);
  virtual ZelStatus ResolveTarget(const ZelString* target, DbObjId* out);
  virtual ZelTime Now();
  virtual ZelStatus RetryJob(ZelStatus (*body)(PreviewQuery* self));

 private:
  void Init(EvtPipeElem* owner, int32_t mode, int32_t state);
  void Post(uint16_t subCode, int32_t stage);
  int32_t StepFindShowings();
  int32_t StepShowingDetails();
  int32_t StepShowcase();
  int32_t StepLink();
  static ZelStatus FindShowingsJob(PreviewQuery* self);
  static ZelStatus DetailsJob(PreviewQuery* self);
  int32_t FSkipped(const DbObjId& station) const;
  void Skip(const DbObjId& station);

 public:
  // Fields in order (after the task).
  int32_t nStateM;
  ref<EvtPipeElem> pOwnerM;
  int32_t nModeM;
  int32_t nProgramNumberM;
  char aKeyLettersM[2];
  uint64_t nKeyNumberM;
  int32_t fSeriesM;
  int32_t fCancelledM;
  int32_t fFoundM;
  ref<ZelString> pShowcasePathM;
  int32_t fShowcaseFoundM;
  ref<DbLinkTag> pLinkM;
  DbObjId resultRefM;
  int32_t nResultKindM;
  uint16_t nServiceM;
  DbObjId foundShowingM;
  DbObjId foundStationM;
  ZelTime foundStartM;
  ref<DbChannelListItem> pChannelResultM;
  ref<DbShowing> pShowingResultM;
  ref<ZelCore> pShowcaseM;
  ref<ProgramShowings> pShowingsM;
  int32_t nSkippedM;
  DbObjId aSkippedM[kMaxSkipped];
  int32_t nStagesM;
  int32_t aStagesM[kMaxStages];
};
