#include "pvr/scheduler/capturereqpass.h"

#include <string>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbstatus.h"
#include "db/query/dbaffiliationfilter.h"
#include "db/query/dbshowingindex.h"
#include "db/query/dbtmslookup.h"
#include "db/schema/dbcapturerequest.h"
#include "db/schema/dbcapturerequestbehavior.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "mfs/nmscan.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/dailydatasource.h"
#include "pvr/scheduler/seriespass.h"
#include "pvr/scheduler/sourcepolicies.h"
#include "pvr/scheduler/sourceutil.h"
#include "runtime/zelstring.h"

namespace {

bool In(int32_t v, std::initializer_list<int32_t> set) {
  for (int32_t x : set)
    if (v == x) return true;
  return false;
}

// A plain priority as the packed rating form the suggestions' scores use.
int32_t PackScore(int32_t value) {
  if (value >= 0x10000000 && value <= 0x1FFFFFFF) return value;
  int32_t v = value + 23;
  v = v < -768 ? -768 : v > 1023 ? 1023 : v;
  return static_cast<int32_t>(0x10010000u | (static_cast<uint32_t>(v) & 0xFFFFu));
}

}  // namespace

TvCaptureBehaviors TvMapCaptureBehaviors(const TvCaptureBehaviorValues& v, int32_t keepTime, int32_t seriesId,
                                         int32_t prePad, int32_t postPad, int32_t defaultDisk) {
  TvCaptureBehaviors b;
  b.tuner = In(v.tuner, {1, 2, 5, 6, 9, 14}) ? v.tuner : 7;
  b.programGuide = In(v.programGuide, {1, 5}) ? v.programGuide : 2;
  b.presentation = In(v.presentation, {1, 2, 3, 5, 8, 9, 10}) ? v.presentation : 7;
  switch (v.disk) {
    case 2:
      b.disk = v.presentation == 2 || seriesId ? 3 : In(v.presentation, {1, 10}) ? 2 : defaultDisk;
      break;
    case 8: b.disk = 15; break;
    case 9: b.disk = 5; break;
    case 10: b.disk = 10; break;
    default: b.disk = defaultDisk; break;
  }
  if (keepTime != kTvDefaultSourceKeepTime && In(b.presentation, {1, 10, 5})) b.disk = 4;
  b.partition = v.partition;
  b.usedBy = v.hasUsedBy ? v.usedBy : v.partition == 11 ? 4 : 1;
  b.startPadding = prePad > 0 ? prePad : 0;
  b.endPadding = postPad > 0 ? postPad : 0;
  return b;
}

TvCaptureBehaviors TvDefaultCaptureBehaviors(int32_t contentType, int32_t selectionType, int32_t keepTime,
                                             int32_t defaultDisk) {
  TvCaptureBehaviors b;
  if (contentType == 4) {
    b = {6, keepTime == kTvDefaultSourceKeepTime ? defaultDisk : 4, 5, 5, 11, 4};
  } else if (selectionType == 6) {
    b = {7, 10, 5, 7, 10, 1};
  } else {
    b = {1, defaultDisk, 1, 1, 10, 1};
  }
  return b;
}

TvCaptureReqPass::TvCaptureReqPass() : TvProgramSource(kSourceCaptureRequest) {}
TvCaptureReqPass::~TvCaptureReqPass() = default;

ZelStatus TvCaptureReqPass::InitFromObject(DbEpisodia* object) {
  pObjectM = object;
  idM = object->GetObjectRef();
  nKeepTimeM = kTvDefaultSourceKeepTime;
  nMaxRecordingsM = 0;
  nStartPaddingM = nEndPaddingM = 0;
  nShowStatusM = 0;
  nSourceTypeM = static_cast<uint8_t>(object->GetType());
  return kZelOk;
}

ZelStatus TvCaptureReqPass::LoadRequest() {
  if (fLoadedM) return kZelOk;
  if (!pObjectM || pObjectM->GetType() != kSourceCaptureRequest || !pObjectM->HasCaptureRequestName())
    return errDbCorruptObject;
  ref<ZelString> name;
  pObjectM->GetCaptureRequestName(&name);
  ref<DbCaptureRequest> r;
  ZelStatus s = TvFindCaptureRequestByName(name ? name->Utf8() : nullptr, &r);
  if (s == errDbNotFound) return kZelOk;
  if (s != kZelOk) return s;
  if (!TvFCaptureRequestSchedulable(r.get())) return errDbCorruptObject;
  idM = pObjectM->GetObjectRef();
  int32_t quality = r->GetRecordQuality();
  nRecordQualityM = static_cast<uint8_t>(quality < 0 ? 0 : quality > 255 ? 255 : quality);
  nKeepTimeM = kTvDefaultSourceKeepTime;
  nMaxRecordingsM = 0;
  nStartPaddingM = nEndPaddingM = 0;
  nShowStatusM = 0;
  nPriorityM = r->GetRecordingPriority();
  nSourceTypeM = static_cast<uint8_t>(pObjectM->GetType());
  // Days in 64 bits and clamped: a request from outside may name any number.
  if (r->HasKeepTime()) {
    int64_t keep = static_cast<int64_t>(r->GetKeepTime()) * 86400;
    nKeepTimeM = keep < 0 ? 0 : keep > INT32_MAX ? INT32_MAX : static_cast<int32_t>(keep);
  }
  if (r->HasExpiration()) nExpirationM = r->GetExpiration();
  int32_t seriesId = 0;
  if (r->HasTmsId()) {
    ref<ZelString> tms;
    r->GetTmsId(&tms);
    std::string text = tms ? tms->Utf8() : "";
    seriesId = TvDbUtil::NormalizeTmsId(&text);
    s = DbSimpleQuery::FindProgramByTmsId(text.c_str(), seriesId, &idProgramM);
    if (s == errDbNotFound) idProgramM = DbNullObjId;
    else if (s != kZelOk) return s;
  }
  if (r->HasAffiliation()) r->GetAffiliation(&pAffiliationM);
  TvCaptureBehaviors b;
  if (r->GetFormatVersion() == 2 && r->HasCaptureRequestBehavior()) {
    ref<DbCaptureRequestBehavior> o;
    if ((s = r->GetCaptureRequestBehaviorObject(&o))) return s;
    if (!o) return errDbNotFound;
    TvCaptureBehaviorValues v{o->GetTunerBehavior(), o->GetDiskBehavior(), o->GetProgramGuideBehavior(),
                              o->GetPresentationBehavior(), o->GetDiskPartitionId(), o->HasUsedBy(),
                              o->HasUsedBy() ? o->GetUsedBy() : 0};
    b = TvMapCaptureBehaviors(v, nKeepTimeM, seriesId, r->GetCapturePrePadSeconds(), r->GetCapturePostPadSeconds(),
                              TvDefaultDiskBehavior());
  } else {
    b = TvDefaultCaptureBehaviors(r->GetContentType(), r->GetSelectionType(), nKeepTimeM, TvDefaultDiskBehavior());
  }
  nTunerBehaviorM = static_cast<uint8_t>(b.tuner);
  nDiskBehaviorM = static_cast<uint8_t>(b.disk);
  nProgramGuideBehaviorM = static_cast<uint8_t>(b.programGuide);
  nPresentationBehaviorM = static_cast<uint8_t>(b.presentation);
  nDiskPartitionIdM = b.partition;
  nUsedByM = static_cast<uint8_t>(b.usedBy);
  nStartPaddingM = static_cast<int16_t>(b.startPadding > 32767 ? 32767 : b.startPadding);
  nEndPaddingM = static_cast<int16_t>(b.endPadding > 32767 ? 32767 : b.endPadding);
  fLoadedM = 1;
  return kZelOk;
}

ZelStatus TvCaptureReqPass::CreateIterator(const ZelTime& windowStart, int32_t includeRunning,
                                           ref<TvProgramSource::Iterator>* out) {
  *out = nullptr;
  if (ZelStatus s = LoadRequest()) return s;
  *out = new (Pool()) Iterator(this, windowStart, includeRunning);
  return (*out)->GetStatus();
}

// A showing belongs to the pass when its program is the one the request
// names, or its program's series is.
ZelStatus TvCaptureReqPass::FIncludesShowing(DbShowing* showing, int32_t* out) {
  *out = 0;
  if (!showing) return kZelOk;
  if (ZelStatus s = LoadRequest()) return s;
  if (pAffiliationM) {
    ref<DbStation> station;
    if (ZelStatus s = showing->GetStationObject(&station)) return s;
    int32_t match = 0;
    if (ZelStatus s = DbStationMatchesAffiliation(Pool(), station.get(), pAffiliationM.get(), &match)) return s;
    if (!match) return kZelOk;
  }
  ref<DbProgram> program;
  if (ZelStatus s = showing->GetProgramObject(&program)) return s;
  if (!program || TvFRemoved(program.get()) || !program->HasSeries()) return kZelOk;
  *out = program->GetObjectRef() == idProgramM || program->GetSeries() == idProgramM;
  return kZelOk;
}

ZelStatus TvCaptureReqPass::GetPolicyNoRetry(ref<TvProgramSourcePolicy>* out) {
  *out = nullptr;
  if (ZelStatus s = LoadRequest()) return s;
  if (nUsedByM == 2 || nUsedByM == 3)
    *out = new (Pool()) TvDailyDataPolicy();
  else
    *out = new (Pool()) TvCaptureRequestPolicy();
  return kZelOk;
}

ZelStatus TvCaptureReqPass::Describe(ref<ZelString>* out) {
  ZelString::Format(out, Pool(), "CR %ld", static_cast<long>(static_cast<int32_t>(GetId().idFile)));
  return kZelOk;
}

TvCaptureReqPass::Iterator::Iterator(TvCaptureReqPass* pass, const ZelTime& windowStart, int32_t includeRunning)
    : TvProgramSource::Iterator(pass, windowStart, includeRunning) {
  ZelTime now;
  now.SetNow();
  ZelTime expires;
  if (pass->GetExpiration() != -1) {
    expires = TvDaySeconds(pass->GetExpiration(), 0);
    if (expires < now) return;
  }
  if (pass->GetProgram() == DbNullObjId) return;
  ZelString* affiliation = pass->GetAffiliation();
  ZelStatus s = DbGetShowingsOfProgramFiltered(Pool(), pass->GetProgram(), windowStart, expires, includeRunning, -1,
                                               affiliation ? affiliation->Utf8() : nullptr, 0, nullptr,
                                               pass->GetTunerBehavior() == 9, &entriesM);
  statusM = s == errDbNotFound ? kZelOk : s;
  if (statusM == kZelOk) Position();
}

void TvCaptureReqPass::Iterator::Position() {
  for (; statusM == kZelOk && indexM < entriesM.Count(); indexM++) {
    int32_t ppv = 0;
    ZelStatus s = TvIsPayPerViewShowing(static_cast<DbShowing*>(entriesM.Get(indexM).get()), &ppv);
    if (s != kZelOk && s != 0x150002) {
      statusM = s;
      return;
    }
    if (!ppv) return;
  }
}

ZelStatus TvCaptureReqPass::Iterator::GetCandidate(ref<DbRecordingListItem>* out) {
  *out = nullptr;
  auto* pass = static_cast<TvCaptureReqPass*>(pSourceM.get());
  auto* showing = static_cast<DbShowing*>(entriesM.Get(indexM).get());
  ref<DbProgram> program;
  if (ZelStatus s = showing->GetProgramObject(&program)) return statusM = s;
  TvCandidateFields fields;
  fields.showingStart = TvShowingStart(showing);
  fields.showingEnd = fields.showingStart + TvSeconds(showing->GetDuration());
  fields.recordQuality = pass->GetRecordQuality();
  fields.tunerBehavior = pass->GetTunerBehavior();
  fields.diskBehavior = pass->GetDiskBehavior();
  fields.programGuideBehavior = pass->GetProgramGuideBehavior();
  fields.presentationBehavior = pass->GetPresentationBehavior();
  fields.diskPartitionId = pass->GetDiskPartitionId();
  fields.createdBy = 2;
  fields.usedBy = pass->GetUsedBy();
  int32_t priority = pass->GetPriority();
  fields.score = fields.tunerBehavior == 7 ? PackScore(priority < 0 ? 0 : priority > 1000 ? 1000 : priority) : priority;
  if (fields.diskBehavior == 2 || fields.diskBehavior == 3)
    fields.expiration = TvDbUtil::MaxTime();
  else if (pass->GetKeepTime() == kTvDefaultSourceKeepTime)
    fields.expiration = fields.showingStart + TvDefaultKeepTime();
  else
    fields.expiration = fields.showingStart + TvSeconds(pass->GetKeepTime());
  fields.startPadding = pass->GetStartPadding();
  fields.endPadding = pass->GetEndPadding();
  fields.station = showing->GetStation();
  fields.program = showing->GetProgram();
  fields.source = pass->GetId();
  ZelStatus s = TvBuildCandidate(Pool(), fields, showing, program.get(), out);
  if (s != kZelOk) statusM = s;
  return s;
}

CaptureSourceList::Iterator::Iterator(int32_t priorityClass) : idsM(Pool(), kOwnerScheduler) {
  statusM = TvInJob(Pool(), [&]() -> ZelStatus {
    ZelStatus s = Fill(priorityClass);
    indexM = 0;
    pSourceM = nullptr;
    if (s == kZelOk && nCountM > 0) s = TvProgramSource::Open(DbObjId{idsM.Get(0), -1}, Pool(), &pSourceM);
    return s;
  });
}

CaptureSourceList::Iterator::~Iterator() = default;

ZelStatus CaptureSourceList::Iterator::Fill(int32_t priorityClass) {
  while (idsM.Count() > 0) idsM.Remove(idsM.Count() - 1, 1);
  nCountM = 0;
  ZelArray scanned(Pool(), kOwnerScheduler);
  {
    DbReadOnlyTxnGuard read;
    NmScan scan(Pool(), "/Episodia/KeluClip", nullptr);
    for (; scan.FValid(); scan.Next()) scanned.Append(scan.GetFsId());
    ZelStatus e = scan.Error();
    if (e != kZelOk && e != errNmNameNotFound) return e;
  }
  for (int32_t i = 0; i < scanned.Count(); i++) {
    ref<DbEpisodia> object;
    if (ZelStatus s = DbEpisodia::Fetch(DbObjId{scanned.Get(i), -1}, &object)) return s;
    if (!object->HasCaptureRequestName()) continue;
    ref<ZelString> name;
    object->GetCaptureRequestName(&name);
    ref<DbCaptureRequest> r;
    ZelStatus s = TvFindCaptureRequestByName(name ? name->Utf8() : nullptr, &r);
    if (s == errDbNotFound) continue;
    if (s != kZelOk) return s;
    if (r->GetProcessed() == 0 || !TvFCaptureRequestSchedulable(r.get())) continue;
    int32_t srp = r->GetServiceRecordingPriority();
    if ((srp == 2 && (priorityClass & kCaptureClassNormal)) || (srp == 3 && (priorityClass & kCaptureClassHigh)))
      idsM.Append(scanned.Get(i));
  }
  nCountM = idsM.Count();
  return kZelOk;
}

void CaptureSourceList::Iterator::Next() {
  if (!FMore()) return;
  indexM++;
  OpenCurrent();
}

void CaptureSourceList::Iterator::OpenCurrent() {
  pSourceM = nullptr;
  if (indexM >= nCountM) return;
  statusM = TvInJob(Pool(), [&]() -> ZelStatus {
    ref<DbEpisodia> object;
    if (ZelStatus s = DbEpisodia::Fetch(DbObjId{idsM.Get(indexM), -1}, &object)) return s;
    if (object->GetType() != kSourceCaptureRequest) return errDbCorruptObject;
    ref<TvProgramSource> pass = new (Pool()) TvCaptureReqPass();
    if (ZelStatus s = pass->InitFromObject(object.get())) return s;
    pSourceM = pass;
    return kZelOk;
  });
}

ZelStatus OpenCaptureSourceList(ref<CaptureSourceList::Iterator>* out, ZelMempool* pool, int32_t priorityClass) {
  *out = new (pool) CaptureSourceList::Iterator(priorityClass);
  return (*out)->GetError();
}

ZelStatus FindCaptureRequestStation(ZelMempool* pool, ZelString* tmsId, ZelString* affiliation, DbObjId* program,
                                    DbObjId* station) {
  ref<ZelString> id(tmsId), aff(affiliation);  // dropped on the way out
  *program = *station = DbNullObjId;
  if (ZelStatus s = DbSimpleQuery::FindProgramByTmsId(id ? id->Utf8() : "", 1, program)) return s;
  ZelTime now;
  now.SetNow();
  ZelCoreArray showings(pool, kOwnerScheduler);
  ZelStatus s = DbGetShowingsOfProgramFiltered(pool, *program, now, ZelTime(), 1, -1, aff ? aff->Utf8() : nullptr, 0,
                                               nullptr, 0, &showings);
  if (s != kZelOk) return s;
  if (showings.Count() == 0) return errDbNotFound;
  *station = static_cast<DbShowing*>(showings.Get(0).get())->GetStation();
  return kZelOk;
}

ZelStatus CreateEpisodia(ZelMempool* pool, int32_t quality, int32_t priority, int32_t keepTime, int32_t maxRecordings,
                         const DbObjId& series, const DbObjId& station, ref<TvProgramSource>* out) {
  ref<TvEpisodia> pass;
  TvEpisodia::Create(pool, quality, priority, keepTime, maxRecordings, series, station, &pass);
  *out = nullptr;
  if (ZelStatus s = TvProgramSource::Save(pass.get())) return s;
  *out = pass.get();
  return kZelOk;
}
