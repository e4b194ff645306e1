/*
 * Resolves a preview's program number, binary tag or link, in the background, to an upcoming
 * showing on a channel in the guide, a showcase clip or a linked object. The query is a task with
 * a state: each Run call performs one step, which stores its results in the query, posts a
 * progress event to the owner and picks the next state. A link that does not resolve directly
 * falls back to its program key and joins the showing search, and a found showing leads on to a
 * details step. Database reads go through retry jobs, so their bodies must tolerate being run
 * again.
 */
#include "ui/framework/previewquery.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/query/dbshowcasehelper.h"
#include "db/query/dbshowingindex.h"
#include "db/query/dbsimplequery.h"
#include "db/query/dbtmslookup.h"
#include "db/schema/dbclip.h"
#include "db/schema/dblinktag.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "events/evtevent.h"
#include "events/evtpipe.h"
#include "mfs/nmpath.h"
#include "runtime/mempool.h"
#include "runtime/zelarray.h"
#include "runtime/zelassert.h"
#include "satellite/card/satconfig.h"

namespace {

constexpr int32_t kInitialCapacity = 8;
constexpr int32_t kTaskPriority = 1;

// Reads four bytes, highest first. The casts come before the shifts so that a top byte of 128 or
// more does not overflow a signed int.
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

// --- ProgramShowings ---

ProgramShowings::ProgramShowings(ZelMempool* pool)
    : ZelCore(kOwnerOsd), pPoolM(pool), nCountM(0), nCapacityM(0), pItemsM(nullptr) {}

ProgramShowings::~ProgramShowings() {
  if (pItemsM) pPoolM->Free(pItemsM);
}

// The array doubles when full (8, 16, 32), so appending stays cheap on average. Growing moves the
// items, which makes a reference from ItemAt invalid after a later Append.
void ProgramShowings::Append(const Item& item) {
  if (nCountM == nCapacityM) {
    const int32_t capacity = nCapacityM ? nCapacityM * 2 : kInitialCapacity;
    auto* items = static_cast<Item*>(pPoolM->Alloc(static_cast<uint32_t>(capacity * sizeof(Item)), kOwnerOsd));
    ZelRtAssert(items != nullptr, "Append");
    for (int32_t i = 0; i < nCountM; i++) items[i] = pItemsM[i];
    if (pItemsM) pPoolM->Free(pItemsM);
    pItemsM = items;
    nCapacityM = capacity;
  }
  pItemsM[nCountM++] = item;
}

const ProgramShowings::Item& ProgramShowings::ItemAt(int32_t index) const {
  ZelRtAssert(index >= 0 && index < nCountM, "ItemAt");
  return pItemsM[index];
}

ZelStatus ProgramShowings::CollectShowings(const DbObjId& program, const ZelTime& now) {
  Clear();
  ZelCoreArray found(pPoolM, kOwnerOsd);
  // Walk by end time: the index's start test is strict, and a showing that
  // starts right now is still upcoming.
  ZelStatus status = DbGetShowingsOfProgram(program, DbNullObjId, now, 1, -1, &found);
  // A program without showings is a normal outcome: the list stays empty and the call succeeds.
  if (status == errDbNotFound) return kZelOk;
  if (status != kZelOk) return status;
  for (int32_t i = 0; i < found.Count(); i++) {
    auto* showing = static_cast<DbShowing*>(found.Get(i).get());
    Item item;
    item.showing = showing->GetObjectRef();
    showing->GetStartTime(&item.start);
    // The walk by end time also returns a showing already under way. At 20:10 one that began at
    // 20:00 is dropped here, while one starting exactly at 20:10 is kept.
    if (item.start < now) continue;
    Append(item);
  }
  return kZelOk;
}

// --- PreviewQuery ---

void PreviewQuery::Init(EvtPipeElem* owner, int32_t mode, int32_t state) {
  // Sets the common starting values; the constructors call it first and then overwrite what their
  // kind of request needs.
  nStateM = state;
  pOwnerM = owner;
  nModeM = mode;
  nProgramNumberM = 0;
  aKeyLettersM[0] = aKeyLettersM[1] = 0;
  nKeyNumberM = 0;
  fSeriesM = 0;
  fCancelledM = 0;
  fFoundM = 0;
  fShowcaseFoundM = 0;
  resultRefM = DbNullObjId;
  nResultKindM = kResultNone;
  nServiceM = kAnyService;
  foundShowingM = DbNullObjId;
  foundStationM = DbNullObjId;
  nSkippedM = 0;
  nStagesM = 0;
}

PreviewQuery::PreviewQuery(EvtPipeElem* owner, int32_t programNumber) : ZelTask(kTaskPriority, 0) {
  Init(owner, kByNumber, kFindShowings);
  nProgramNumberM = programNumber;
}

// REQUIRES: at least 17 readable bytes at tag. Letters are taken from bytes 12 and 13, the service
// from 10 and 11, and the number from byte 16 above the 32 bits of bytes 0 to 3.
PreviewQuery::PreviewQuery(EvtPipeElem* owner, const uint8_t* tag) : ZelTask(kTaskPriority, 0) {
  Init(owner, kByKey, kFindShowings);
  aKeyLettersM[0] = static_cast<char>(tag[12]);
  aKeyLettersM[1] = static_cast<char>(tag[13]);
  nKeyNumberM = static_cast<uint64_t>(tag[16]) << 32 | Be32(tag);
  nServiceM = static_cast<uint16_t>(tag[10] << 8 | tag[11]);
  // An episode number ending in four zeros names the series itself.
  if (aKeyLettersM[0] == 'E' && aKeyLettersM[1] == 'P' && nKeyNumberM % 10000 == 0) {
    // For example EP with 123450000 becomes SH with 12345 and the series flag set.
    aKeyLettersM[0] = 'S';
    aKeyLettersM[1] = 'H';
    nKeyNumberM /= 10000;
    fSeriesM = 1;
  }
  // A showcase tag replaces the starting state, so the showing search is never entered. With
  // number 12345 the path is "1/12345".
  if (nServiceM == kShowcaseService) {
    char path[48];
    snprintf(path, sizeof path, "%d/%" PRIu64, 1, nKeyNumberM);
    pShowcasePathM = new (Pool()) ZelString(path);
    nStateM = kShowcaseLookup;
  }
}

PreviewQuery::PreviewQuery(EvtPipeElem* owner, DbLinkTag* link) : ZelTask(kTaskPriority, 0) {
  Init(owner, kByLink, kLinkLookup);
  pLinkM = link;
}

PreviewQuery::~PreviewQuery() = default;

// Answers 0 when there is no cache manager or task manager; the query is then not woken.
int32_t PreviewQuery::Start() {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<ZelTaskManager> tasks;
  if (manager) manager->GetTaskManager(&tasks);
  if (!tasks) return 0;
  tasks->Wake(this);
  return 1;
}

ref<DbChannelListItem> PreviewQuery::GetChannelResult() const { return pChannelResultM; }
ref<DbShowing> PreviewQuery::GetShowingResult() const { return pShowingResultM; }

ref<ZelString> PreviewQuery::GetLinkTarget() const {
  if (!pLinkM || !pLinkM->HasIdentifier()) return nullptr;
  ref<ZelString> target;
  pLinkM->GetIdentifier(&target);
  if (!target || target->Length() == 0) return nullptr;
  return target;
}

void PreviewQuery::GetProgramKey(char letters[3], uint64_t* number, int32_t* series) const {
  letters[0] = aKeyLettersM[0];
  letters[1] = aKeyLettersM[1];
  letters[2] = 0;
  *number = nKeyNumberM;
  *series = fSeriesM;
}

void PreviewQuery::Post(uint16_t subCode, int32_t stage) {
  // Kept before the send: the reader looks it up once the event is in.
  if (subCode == kPreviewQueryProgress && nStagesM < kMaxStages) {
    aStagesM[nStagesM] = stage;
    // The stage is written before the count is released, so a reader that loads the count with
    // acquire order sees every stage it covers. Once the array is full, stages are no longer
    // recorded but their events still go out.
    __atomic_store_n(&nStagesM, nStagesM + 1, __ATOMIC_RELEASE);
  }
  if (!pOwnerM) return;
  EvtEvent event = EvtEvent::Make(kPreviewQueryEventType, subCode);
  event.SetWord(1, nSerialM);
  event.SetWord(2, 0);
  event.SetWord(3, static_cast<uint32_t>(stage));
  EvtPipeGraph::SendTo(pOwnerM->Control(), pOwnerM.get(), event);
}

int32_t PreviewQuery::Run() {
  // Cancelling is looked at only between steps: a step already running still posts its events,
  // while a cancelled query ends here without a finished event. Steps answer 1 when another state
  // is waiting and 0 when the work is over.
  if (fCancelledM) return 0;
  switch (nStateM) {
    case kFindShowings:
      return StepFindShowings();
    case kShowingDetails:
      return StepShowingDetails();
    case kFinished:
      return 0;
    case kShowcaseLookup:
      return StepShowcase();
    case kLinkLookup:
      return StepLink();
    default:
      ZelRtAssert(false, "Run");
      return 0;
  }
}

// --- state 1 ---

int32_t PreviewQuery::FSkipped(const DbObjId& station) const {
  for (int32_t i = 0; i < nSkippedM; i++)
    if (aSkippedM[i] == station) return 1;
  return 0;
}

void PreviewQuery::Skip(const DbObjId& station) {
  // The list only saves repeated service lookups. When it is full the station is not remembered,
  // and its later showings are just checked again.
  if (nSkippedM < kMaxSkipped) aSkippedM[nSkippedM++] = station;
}

// Finds the program, gathers its upcoming showings and takes the first whose channel is in the
// guide and, if a service is wanted, belongs to it. The choice is left in the query's fields for
// the later steps.
ZelStatus PreviewQuery::FindShowingsJob(PreviewQuery* self) {
  DbObjId program = DbNullObjId;
  ZelStatus s = self->nModeM == kByNumber
                    ? self->FindProgramByNumber(self->nProgramNumberM, &program)
                    : self->FindProgramByKey(self->aKeyLettersM, self->nKeyNumberM, self->fSeriesM, &program);
  if (s != kZelOk) return s;
  if (!self->pShowingsM) self->pShowingsM = new (self->Pool()) ProgramShowings(self->Pool());
  if ((s = self->CollectShowings(program, self->pShowingsM.get())) != kZelOk) return s;

  // The job may run again: start the walk afresh each time.
  self->nSkippedM = 0;
  self->fFoundM = 0;
  self->pChannelResultM = nullptr;
  for (int32_t i = 0; i < self->pShowingsM->Count(); i++) {
    const ProgramShowings::Item& item = self->pShowingsM->ItemAt(i);
    DbObjId station = DbNullObjId;
    ref<DbChannelListItem> channel;
    if ((s = self->ChannelForShowing(item.showing, &station, &channel)) != kZelOk) {
      // A showing whose record or channel is not found is passed over; another error ends the job
      // and goes back to the retry helper.
      if (s != errDbNotFound) return s;
      continue;
    }
    if (self->FSkipped(station) || !channel || !channel->FInGuide(false)) continue;
    if (self->nServiceM != kAnyService) {
      // If no affiliation is found this stays -1, which equals no wanted service, since those come
      // from unsigned 16-bit values. The station is then skipped.
      int32_t service = -1;
      if ((s = self->ServiceOf(channel.get(), &service)) != kZelOk && s != errDbNotFound) return s;
      if (service != self->nServiceM) {
        self->Skip(station);
        continue;
      }
    }
    self->fFoundM = 1;
    self->foundShowingM = item.showing;
    self->foundStationM = station;
    // The start time is kept with the station because the details step finds the showing by that
    // pair.
    self->foundStartM = item.start;
    self->pChannelResultM = channel;
    break;
  }
  return kZelOk;
}

int32_t PreviewQuery::StepFindShowings() {
  if (RetryJob(FindShowingsJob) != kZelOk) {
    // A failed job may have left the flag set by an earlier attempt.
    fFoundM = 0;
  } else if (fFoundM) {
    // A link with a target gets here only after StepLink failed to resolve that target, so the
    // result is marked differently from a plain showing.
    nResultKindM = pLinkM && GetLinkTarget() ? kResultLinkOwn : kResultShowing;
    Post(kPreviewQueryProgress, kPreviewStageShowing);
    nStateM = kShowingDetails;
    return 1;
  } else if (pShowingsM && pShowingsM->Count() > 0) {
    // Upcoming showings, none on a wanted channel: the owner is told the
    // program resolved to nothing (the found flag clear).
    Post(kPreviewQueryProgress, kPreviewStageShowing);
  }
  nStateM = kFinished;
  Post(kPreviewQueryFinished, 0);
  return 0;
}

// --- state 2 ---

ZelStatus PreviewQuery::DetailsJob(PreviewQuery* self) {
  return self->FindShowingAtTime(self->foundStationM, self->foundStartM, &self->pShowingResultM);
}

int32_t PreviewQuery::StepShowingDetails() {
  // Missing details only cost the progress event. The showing found before remains the result and
  // the query finishes normally.
  if (RetryJob(DetailsJob) == kZelOk && pShowingResultM) Post(kPreviewQueryProgress, kPreviewStageDetails);
  nStateM = kFinished;
  Post(kPreviewQueryFinished, 0);
  return 0;
}

// --- states 4 and 5 ---

int32_t PreviewQuery::StepShowcase() {
  pShowcaseM = LookupShowcase(pShowcasePathM.get());
  if (pShowcaseM) {
    fShowcaseFoundM = 1;
    Post(kPreviewQueryProgress, kPreviewStageShowcase);
  }
  nStateM = kFinished;
  Post(kPreviewQueryFinished, 0);
  return 0;
}

// Tries the link's own target first and its program key second. Only a well-formed key continues,
// by turning the query into a key search; otherwise it finishes with no result.
int32_t PreviewQuery::StepLink() {
  if (ref<ZelString> target = GetLinkTarget()) {
    DbObjId object = DbNullObjId;
    if (ResolveTarget(target.get(), &object) == kZelOk && !(object == DbNullObjId)) {
      resultRefM = object;
      nResultKindM = kResultLink;
      Post(kPreviewQueryProgress, kPreviewStageLink);
      nStateM = kFinished;
      Post(kPreviewQueryFinished, 0);
      return 0;
    }
  }
  ref<ZelString> key;
  if (pLinkM && pLinkM->HasTmsId()) pLinkM->GetTmsId(&key);
  const char* text = key ? key->Utf8() : nullptr;
  // Two letters and at least one digit; anything else is not a key.
  if (text && text[0] && text[1] && text[2] >= '0' && text[2] <= '9') {
    uint64_t number = 0;
    bool digits = true;
    for (const char* p = text + 2; *p; p++) {
      // The limit is tested before multiplying, so number * 10 + 9 still fits in 64 bits. A longer
      // number is rejected instead of wrapping round to another program's key.
      if (*p < '0' || *p > '9' || number > (UINT64_MAX - 9) / 10) {
        digits = false;
        break;
      }
      number = number * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (digits) {
      nModeM = kByKey;
      aKeyLettersM[0] = text[0];
      aKeyLettersM[1] = text[1];
      nKeyNumberM = number;
      fSeriesM = 0;
      nServiceM = pLinkM->HasAffiliate() ? static_cast<uint16_t>(pLinkM->GetAffiliate()) : kAnyService;
      nStateM = kFindShowings;
      return 1;
    }
  }
  nStateM = kFinished;
  Post(kPreviewQueryFinished, 0);
  return 0;
}

// --- the database reads ---

ZelStatus PreviewQuery::FindProgramByNumber(int32_t number, DbObjId* program) {
  char path[32];
  // Number 42 is looked up as "/Server/42".
  snprintf(path, sizeof path, "/Server/%d", number);
  uint32_t fsid = 0;
  uint8_t type = 0;
  DbReadOnlyTxnGuard txn;
  if (ZelStatus s = NmPath::Lookup(Pool(), path, &fsid, &type)) return s;
  // The path can name an object of another type, which counts as not found.
  if (type != kProgramNameType) return errDbNotFound;
  *program = DbObjId{fsid, -1};
  return kZelOk;
}

ZelStatus PreviewQuery::FindProgramByKey(const char letters[2], uint64_t number, int32_t series,
                                         DbObjId* program) {
  // The lookup takes the number as two 32-bit halves, high half first.
  return DbSimpleQuery::FindProgramByTmsParts(letters[0], letters[1], static_cast<uint32_t>(number >> 32),
                                              static_cast<uint32_t>(number), series, program);
}

ZelStatus PreviewQuery::CollectShowings(const DbObjId& program, ProgramShowings* out) {
  return out->CollectShowings(program, Now());
}

ZelStatus PreviewQuery::ChannelForShowing(const DbObjId& showing, DbObjId* station,
                                          ref<DbChannelListItem>* channel) {
  ref<DbShowing> record;
  if (ZelStatus s = DbShowing::Fetch(showing, &record)) return s;
  *station = record->GetStation();
  ref<DbChannelList> list;
  if (ZelStatus s = DbGetChannelList(&list)) return s;
  return list->GetChannelForStation(*station, false, 0, nullptr, channel);
}

ZelStatus PreviewQuery::ServiceOf(const DbChannelListItem* channel, int32_t* service) {
  const DbObjId id = channel->GetChannelRef();
  // Any failure of the direct lookup, not just a missing entry, leads to reading the affiliation
  // from the station record.
  if (GetStationAffiliation(Pool(), &id, service) == kZelOk) return kZelOk;
  ref<DbStation> station;
  if (ZelStatus s = channel->FetchStation(&station)) return s;
  *service = station->GetAffiliationIndex();
  return kZelOk;
}

ZelStatus PreviewQuery::FindShowingAtTime(const DbObjId& station, const ZelTime& start, ref<DbShowing>* out) {
  ref<DbStationDay> day;
  int32_t index = 0;
  // The day record and index are required by the call but not needed afterwards.
  return DbFindShowingAtTime(station, start, &day, &index, out);
}

ref<ZelCore> PreviewQuery::LookupShowcase(const ZelString* path) {
  ref<DbClip> clip = DbShowcaseLookup(Pool(), path);
  return ref<ZelCore>(clip.get());
}

ZelStatus PreviewQuery::ResolveTarget(const ZelString* target, DbObjId* out) {
  const char* text = ZelString::Utf8(target);
  // Only an absolute path is looked up; other text answers not found, which sends StepLink on to
  // the program key.
  if (!text || text[0] != '/') return errDbNotFound;
  return DbRetryJob(Pool(), [&]() -> ZelStatus {
    uint32_t fsid = 0;
    uint8_t type = 0;
    // Opened inside the job body, so each attempt reads in a transaction of its own.
    DbReadOnlyTxnGuard txn;
    if (ZelStatus s = NmPath::Lookup(Pool(), text, &fsid, &type)) return s;
    *out = DbObjId{fsid, -1};
    return kZelOk;
  });
}

ZelTime PreviewQuery::Now() {
  ZelTime now;
  now.SetNow();
  return now;
}

// Binds a static step body to this query. The body may run more than once, so it has to reset
// whatever an earlier attempt left in the fields.
ZelStatus PreviewQuery::RetryJob(ZelStatus (*body)(PreviewQuery* self)) {
  return DbRetryJob(Pool(), [&]() -> ZelStatus { return body(this); });
}
