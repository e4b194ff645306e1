#pragma once
// Capture-request passes: the Type-5 Episodia objects the capture request
// processor makes, each naming its request, as a program source whose
// candidates are the requested program's showings with the request's
// behaviours.
#include <cstdint>

#include "pvr/scheduler/programsource.h"

class DbCaptureRequest;
class DbCaptureRequestBehavior;
class DbProgram;
class DbStation;

// The behaviour codes a request maps to.
struct TvCaptureBehaviors {
  int32_t tuner = 0, disk = 0, programGuide = 0, presentation = 0;
  int32_t partition = 10, usedBy = 1;
  int32_t startPadding = 0, endPadding = 0;
};
// Version-2 requests: from the behaviour object's values (keepTime in
// seconds, 172800 for none; seriesId whether the TMS id names a series).
struct TvCaptureBehaviorValues {
  int32_t tuner, disk, programGuide, presentation, partition;
  int32_t hasUsedBy, usedBy;
};
TvCaptureBehaviors TvMapCaptureBehaviors(const TvCaptureBehaviorValues& v, int32_t keepTime, int32_t seriesId,
                                         int32_t prePad, int32_t postPad, int32_t defaultDisk);
// Version-1 requests: by ContentType and SelectionType.
TvCaptureBehaviors TvDefaultCaptureBehaviors(int32_t contentType, int32_t selectionType, int32_t keepTime,
                                             int32_t defaultDisk);

class TvCaptureReqPass : public TvProgramSource {
 public:
  class Iterator : public TvProgramSource::Iterator {
   public:
    Iterator(TvCaptureReqPass* source, const ZelTime& windowStart, int32_t includeRunning);
    ZelStatus GetCandidate(ref<DbRecordingListItem>* out) override;

   protected:
    void Position() override;
  };

  TvCaptureReqPass();
  ~TvCaptureReqPass() override;

  // Keeps the object; the request is read when first needed.
  ZelStatus InitFromObject(DbEpisodia* object) override;
  ZelStatus CreateIterator(const ZelTime& windowStart, int32_t includeRunning,
                           ref<TvProgramSource::Iterator>* out) override;
  ZelStatus FIncludesShowing(DbShowing* showing, int32_t* out) override;
  // TvDailyDataPolicy for used-by 2 or 3, else TvCaptureRequestPolicy.
  ZelStatus GetPolicyNoRetry(ref<TvProgramSourcePolicy>* out) override;
  ZelStatus Describe(ref<ZelString>* out) override;

  // Reads the request the object names (once); a missing request leaves
  // the pass without candidates.
  ZelStatus LoadRequest();

  int32_t GetExpiration() const { return nExpirationM; }
  DbObjId GetProgram() const { return idProgramM; }
  ZelString* GetAffiliation() const { return pAffiliationM.get(); }
  uint8_t GetTunerBehavior() const { return nTunerBehaviorM; }
  uint8_t GetProgramGuideBehavior() const { return nProgramGuideBehaviorM; }
  uint8_t GetPresentationBehavior() const { return nPresentationBehaviorM; }
  uint8_t GetDiskBehavior() const { return nDiskBehaviorM; }
  int32_t GetDiskPartitionId() const { return nDiskPartitionIdM; }
  uint8_t GetUsedBy() const { return nUsedByM; }
  int32_t FLoaded() const { return fLoadedM; }

 private:
  // Fields in order.
  ref<DbEpisodia> pObjectM;
  int32_t nExpirationM = -1;
  DbObjId idProgramM = DbNullObjId;
  ref<ZelString> pAffiliationM;
  uint8_t nTunerBehaviorM = 0;
  uint8_t nProgramGuideBehaviorM = 0;
  uint8_t nPresentationBehaviorM = 0;
  uint8_t nDiskBehaviorM = 0;
  int32_t nDiskPartitionIdM = 0;
  uint8_t nUsedByM = 0;
  int32_t fLoadedM = 0;
};

// The program a TMS id names and the station of its first upcoming
// showing on the affiliation (errDbNotFound when none).
ZelStatus FindCaptureRequestStation(ZelMempool* pool, ZelString* tmsId, ZelString* affiliation, DbObjId* program,
                                    DbObjId* station);
// A saved series pass of source type 1 with these values.
ZelStatus CreateEpisodia(ZelMempool* pool, int32_t quality, int32_t priority, int32_t keepTime, int32_t maxRecordings,
                         const DbObjId& series, const DbObjId& station, ref<TvProgramSource>* out);
