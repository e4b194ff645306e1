// The small guide objects' programs and readers.
#include "satellite/guide/objsmall.h"

#include <cstdlib>

#include "db/schema/dbapgdealerpip.h"
#include "db/schema/dbapgpip.h"
#include "db/schema/dbapgupdatelist.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "satellite/guide/apgstatus.h"
#include "satellite/guide/apgutil.h"
#include "satellite/guide/objclasses.h"

namespace {

constexpr char kUloIdent[] = "ApgUpdateListObject";
constexpr uint16_t kPipType = DbApgPip::kTypeCode;
constexpr uint16_t kDealerPipType = DbApgDealerPip::kTypeCode;
constexpr uint16_t kUpdateListType = DbApgUpdateList::kTypeCode;
constexpr uint32_t kPipBytes = 127;

template <class T>
T* As(ApgObject* o) {
  return static_cast<T*>(o);
}

ZelStatus SetDeletionRangeFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return As<ApgDeletionObject>(o)->SetDeletionRange(f);
}
ZelStatus BeginDeletionListFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return As<ApgDeletionObject>(o)->BeginDeletionList(f);
}
ZelStatus AddDeletionIdFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return As<ApgDeletionObject>(o)->AddDeletionId(f, v);
}
ZelStatus SetMarkerValuesFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return As<ApgMarkerObject>(o)->SetMarkerValues(f);
}
ZelStatus SetTimeFromObjectFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return As<ApgTimeObject>(o)->SetTimeFromObject(f);
}
ZelStatus BeginPipFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return As<ApgPipObject>(o)->BeginPip(f);
}
ZelStatus FinishPipFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return As<ApgPipObject>(o)->FinishPip(f);
}
ZelStatus BeginUpdateListFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return As<ApgUpdateListObject>(o)->BeginUpdateList(f);
}
ZelStatus AddUpdateListEntryFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return As<ApgUpdateListObject>(o)->AddUpdateListEntry(f);
}
ZelStatus SortUpdateListEntriesFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return As<ApgUpdateListObject>(o)->SortUpdateListEntries(f);
}
ZelStatus ReadVendorPayloadFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return As<ApgVendorObject>(o)->ReadVendorPayload(f);
}
ZelStatus BeginDealerPipFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return As<ApgVendorObject>(o)->BeginDealerPip(f, v);
}

const ApgProgramTable& ClusterProgram() {
  static const ApgProgramTable p = {
      ApgOp(eLoadRegister, 8, 0),  ApgOp(eStartLoopRegister, 0),   ApgOp(eSkipLengthBytes, 16),
      ApgFnInt(16, &ApgNestedObjectStep), ApgOp(eEndLoop), ApgOp(eDescriptors, 16), ApgOp(eEOP),
  };
  return p;
}

const ApgProgramTable& ConditionalProgram() {
  static const ApgProgramTable p = {
      ApgOp(eLoadExprRegister, 8, 0),
      ApgOp(eIfEqual, 0, ApgRange(1, 1)),
      ApgFnInt(16, &ApgNestedObjectStep),
      ApgOp(eEndIf),
      ApgOp(eIfEqual, 0, ApgRange(0, 0)),
      ApgOp(eSkipLengthBytes, 16),
      ApgOp(eEndIf),
      ApgOp(eDescriptors, 16),
      ApgOp(eEOP),
  };
  return p;
}

const ApgProgramTable& DeletionProgram() {
  static const ApgProgramTable p = {
      ApgOp(eReserved, 7),
      ApgOp(eLoadRegister, 1, 0),
      ApgOp(eIfEqual, 0, ApgRange(1, 1)),
      ApgOp(eLoadRegister, 32, 1),
      ApgOp(eLoadRegister, 32, 2),
      ApgFn(&SetDeletionRangeFn),
      ApgOp(eEndIf),
      ApgOp(eIfEqual, 0, ApgRange(0, 0)),
      ApgOp(eLoadRegister, 8, 3),
      ApgFn(&BeginDeletionListFn),
      ApgOp(eStartLoopRegister, 3),
      ApgFnInt(32, &AddDeletionIdFn),
      ApgOp(eEndLoop),
      ApgOp(eEndIf),
      ApgOp(eDescriptors, 16),
      ApgOp(eEOP),
  };
  return p;
}

const ApgProgramTable& MarkerProgram() {
  static const ApgProgramTable p = {
      ApgOp(eLoadRegister, 16, 0), ApgOp(eLoadRegister, 8, 1), ApgOp(eLoadRegister, 8, 2),
      ApgOp(eLoadRegister, 8, 3),  ApgOp(eLoadRegister, 8, 4), ApgOp(eDescriptors, 16),
      ApgFn(&SetMarkerValuesFn),   ApgOp(eEOP),
  };
  return p;
}

const ApgProgramTable& TimeProgram() {
  static const ApgProgramTable p = {
      ApgOp(eLoadRegister, 32, 0), ApgOp(eLoadRegister, 8, 1), ApgOp(eDescriptors, 16),
      ApgFn(&SetTimeFromObjectFn), ApgOp(eEOP),
  };
  return p;
}

const ApgProgramTable& PipProgram() {
  static const ApgProgramTable p = {
      ApgFn(&BeginPipFn),
      ApgOp(eStoreBytes, kPipBytes, ApgFieldKey(0, kPipType, "Pip")),
      ApgOp(eDescriptors, 16),
      ApgFn(&FinishPipFn),
      ApgOp(eEOP),
  };
  return p;
}

const ApgProgramTable& UpdateListProgram() {
  static const ApgProgramTable p = {
      ApgOp(eLoadRegister, 8, 0),   ApgFn(&BeginUpdateListFn),     ApgOp(eStartLoop, 16),
      ApgOp(eLoadRegister, 32, 0),  ApgOp(eLoadRegister, 8, 1),    ApgOp(eLoadRegister, 8, 2),
      ApgOp(eLoadRegister, 8, 3),   ApgFn(&AddUpdateListEntryFn),  ApgOp(eEndLoop),
      ApgOp(eDescriptors, 16),      ApgFn(&SortUpdateListEntriesFn), ApgOp(eEOP),
  };
  return p;
}

const ApgProgramTable& VendorProgram() {
  static const ApgProgramTable p = {
      ApgOp(eLoadRegister, 16, 0), ApgOp(eLoadRegister, 16, 1), ApgOp(eLoadRegister, 16, 2),
      ApgFn(&ReadVendorPayloadFn), ApgOp(eDescriptors, 16),     ApgOp(eEOP),
  };
  return p;
}

const ApgProgramTable& DealerPipProgram() {
  static const ApgProgramTable p = {
      ApgFnInt(32, &BeginDealerPipFn),
      ApgOp(eStoreBytes, kPipBytes, ApgFieldKey(0, kDealerPipType, "Pip")),
      ApgOp(eEOP),
  };
  return p;
}

}  // namespace

// ---- Cluster and conditional

ApgObject* ApgClusterObject::Create(ZelMempool* pool, uint32_t id, uint8_t version) {
  return new (pool) ApgClusterObject(id, version);
}
void ApgClusterObject::GetObjectProgram(const ApgInstruction** program, int32_t* count) {
  ClusterProgram().Answer(program, count);
}

ApgObject* ApgConditionalObject::Create(ZelMempool* pool, uint32_t id, uint8_t version) {
  return new (pool) ApgConditionalObject(id, version);
}
void ApgConditionalObject::GetObjectProgram(const ApgInstruction** program, int32_t* count) {
  ConditionalProgram().Answer(program, count);
}

// ---- Deletion

ApgObject* ApgDeletionObject::Create(ZelMempool* pool, uint32_t id, uint8_t version) {
  return new (pool) ApgDeletionObject(id, version);
}

ApgDeletionObject::~ApgDeletionObject() {
  if (pIdsM) Pool()->Free(pIdsM);
}

void ApgDeletionObject::GetObjectProgram(const ApgInstruction** program, int32_t* count) {
  DeletionProgram().Answer(program, count);
}

ZelStatus ApgDeletionObject::SetDeletionRange(ApgParseFrame* frame) {
  isRangeM = 1;
  firstIdM = frame->GetRegister(1);
  lastIdM = frame->GetRegister(2);
  return kZelOk;
}

ZelStatus ApgDeletionObject::BeginDeletionList(ApgParseFrame* frame) {
  isRangeM = 0;
  idCountM = 0;
  idCapacityM = frame->GetRegister(3);
  if (pIdsM) Pool()->Free(pIdsM);
  pIdsM = static_cast<uint32_t*>(Pool()->AllocZero((idCapacityM + 1) * sizeof(uint32_t), kOwnerApg));
  return kZelOk;
}

ZelStatus ApgDeletionObject::AddDeletionId(ApgParseFrame*, uint32_t value) {
  if (!pIdsM || idCountM >= idCapacityM) return errApgNoTarget;
  pIdsM[idCountM++] = value;
  return kZelOk;
}

bool ApgDeletionObject::Covers(uint32_t id) const {
  if (isRangeM) return firstIdM <= id && id <= lastIdM;
  for (uint32_t i = 0; i < idCountM; i++)
    if (pIdsM[i] == id) return true;
  return false;
}

// ---- Marker and time

ApgObject* ApgMarkerObject::Create(ZelMempool* pool, uint32_t id, uint8_t version) {
  return new (pool) ApgMarkerObject(id, version);
}
void ApgMarkerObject::GetObjectProgram(const ApgInstruction** program, int32_t* count) {
  MarkerProgram().Answer(program, count);
}
ZelStatus ApgMarkerObject::SetMarkerValues(ApgParseFrame* frame) {
  markerValueM = static_cast<uint16_t>(frame->GetRegister(0));
  markerByte1M = static_cast<uint8_t>(frame->GetRegister(1));
  markerByte2M = static_cast<uint8_t>(frame->GetRegister(2));
  markerByte3M = static_cast<uint8_t>(frame->GetRegister(3));
  markerByte4M = static_cast<uint8_t>(frame->GetRegister(4));
  return kZelOk;
}

ApgObject* ApgTimeObject::Create(ZelMempool* pool, uint32_t id, uint8_t version) {
  return new (pool) ApgTimeObject(id, version);
}
void ApgTimeObject::GetObjectProgram(const ApgInstruction** program, int32_t* count) {
  TimeProgram().Answer(program, count);
}
ZelStatus ApgTimeObject::SetTimeFromObject(ApgParseFrame* frame) {
  gpsSecondsM = frame->GetRegister(0);
  gpsUtcOffsetM = static_cast<uint8_t>(frame->GetRegister(1));
  return ApgUtil::MaybeSetTime(gpsSecondsM, gpsUtcOffsetM, frame->State(), 1);
}

// ---- PIP

ApgObject* ApgPipObject::Create(ZelMempool* pool, uint32_t id, uint8_t version) {
  return new (pool) ApgPipObject(id, version);
}
ApgPipObject::~ApgPipObject() = default;
void ApgPipObject::GetObjectProgram(const ApgInstruction** program, int32_t* count) {
  PipProgram().Answer(program, count);
}
ZelStatus ApgPipObject::BeginPip(ApgParseFrame* frame) {
  DbApgPip::NewDetached(&pipM, frame->Pool());
  frame->PushTarget(pipM.get());
  return ApgAddObjectFromHeader(this, pipM.get());
}
ZelStatus ApgPipObject::FinishPip(ApgParseFrame* frame) {
  DbCached* pip = frame->GetTarget(0);
  if (!pip) return errApgNoTarget;
  ApgSetServerId(pip, object_idM);
  return kZelOk;
}

// ---- Update list

ApgObject* ApgUpdateListObject::Create(ZelMempool* pool, uint32_t id, uint8_t version) {
  return new (pool) ApgUpdateListObject(pool, id, version);
}

ApgUpdateListObject::ApgUpdateListObject(ZelMempool* pool, uint32_t id, uint8_t version)
    : ApgObject(id, version), entriesM(pool, kOwnerApg) {}

ApgUpdateListObject::~ApgUpdateListObject() = default;

void ApgUpdateListObject::GetObjectProgram(const ApgInstruction** program, int32_t* count) {
  UpdateListProgram().Answer(program, count);
}

ZelStatus ApgUpdateListObject::BeginUpdateList(ApgParseFrame* frame) {
  pendingCountM = 0;
  networkIdM = frame->Lexer() ? frame->Lexer()->NetworkId() : kBootLevelNetwork;
  if (networkIdM == kBootLevelNetwork) return kZelOk;
  listValueM = static_cast<uint16_t>(frame->GetRegister(0));
  ref<DbApgUpdateList> list;
  DbApgUpdateList::NewDetached(&list, frame->Pool(), networkIdM);
  ApgSetServerId(list.get(), object_idM);
  frame->PushTarget(list.get());
  return ApgAddObjectFromHeader(this, list.get());
}

ZelStatus ApgUpdateListObject::AddUpdateListEntry(ApgParseFrame* frame) {
  ref<ObjectState> e = new (frame->Pool()) ObjectState();
  e->objectId = frame->GetRegister(0);
  e->objectType = frame->GetRegister(1);
  e->version = frame->GetRegister(2);
  e->carouselMask = frame->GetRegister(3);
  if (e->objectType == 0x84 && networkIdM != kBootLevelNetwork) {
    DbCached* list = frame->GetTarget(0);
    if (!list) return errApgNoTarget;
    list->AddIntAt(ApgFieldKey(0, kUpdateListType, "ApgChannelObjectId") & 0xFFFFFF,
                   static_cast<int32_t>(e->objectId));
    list->AddIntAt(ApgFieldKey(0, kUpdateListType, "ApgChannelVersion") & 0xFFFFFF,
                   static_cast<int32_t>(e->version));
  }
  ApgState* state = frame->State();
  if (state && !state->IsInterested(e->objectType)) return kZelOk;
  ApgRunlet* runlet = state ? state->Runlet() : nullptr;
  if (runlet && runlet->IdInfoHolds(e->objectId, static_cast<uint8_t>(e->version))) return kZelOk;
  entriesM.Append(e.get());
  pendingCountM++;
  return kZelOk;
}

ZelStatus ApgUpdateListObject::SortUpdateListEntries(ApgParseFrame*) {
  // Insertion sort: lists are short and the comparisons are what log the
  // twice-named ids.
  bool duplicates = false;
  int32_t n = entriesM.Count();
  for (int32_t i = 1; i < n; i++) {
    ref<ZelCore> moving = entriesM.Get(i);
    uint32_t id = static_cast<ObjectState*>(moving.get())->objectId;
    int32_t j = i - 1;
    for (; j >= 0; j--) {
      uint32_t other = EntryAt(j)->objectId;
      if (other == id) {
        ZelLog(0, priinfo, kUloIdent, "ULO references object %lu twice!", static_cast<unsigned long>(id));
        duplicates = true;
      }
      if (other <= id) break;
      entriesM.Set(j + 1, entriesM.Get(j).get());
    }
    entriesM.Set(j + 1, moving.get());
  }
  if (duplicates)
    ZelLog(0, priinfo, kUloIdent, "ULO %lu v%u contains duplicate entries!", static_cast<unsigned long>(object_idM),
           static_cast<unsigned>(object_versionM));
  return kZelOk;
}

bool ApgUpdateListObject::HasBootEntry() const {
  for (int32_t i = 0; i < EntryCount(); i++)
    if (EntryObjectType(i) == 0x81) return true;
  return false;
}

bool ApgUpdateListObject::CheckChannelCarouselMasks() const {
  bool found = false;
  for (int32_t i = 0; i < EntryCount(); i++) {
    ObjectState* e = EntryAt(i);
    if (e->objectType != 0x84 || e->seen || e->carouselMask != 0) continue;
    ZelLog(0, priinfo, kUloIdent, "CO id=%ld v=%ld has 0 carousel mask", static_cast<long>(e->objectId),
           static_cast<long>(e->version));
    found = true;
  }
  return found;
}

int32_t ApgUpdateListObject::MarkEntrySeen(int32_t i, uint32_t objectId, uint32_t version) {
  ObjectState* e = EntryAt(i);
  if (e->seen) return 1;
  if (e->objectId != objectId || (e->version & 0xFF) != (version & 0xFF)) return 0;
  e->seen = 1;
  if (pendingCountM) pendingCountM--;
  return 1;
}

// ---- Vendor

ApgObject* ApgVendorObject::Create(ZelMempool* pool, uint32_t id, uint8_t version) {
  return new (pool) ApgVendorObject(id, version);
}
ApgVendorObject::~ApgVendorObject() = default;
void ApgVendorObject::GetObjectProgram(const ApgInstruction** program, int32_t* count) {
  VendorProgram().Answer(program, count);
}

ZelStatus ApgVendorObject::ReadVendorPayload(ApgParseFrame* frame) {
  if ((frame->GetRegister(0) & 0xFFFF) == 0 && (frame->GetRegister(1) & 0xFFFF) == 0) {
    const ApgInstruction* program = nullptr;
    int32_t count = 0;
    DealerPipProgram().Answer(&program, &count);
    isDealerPipM = 1;
    return frame->Run(program, count);
  }
  isDealerPipM = 0;
  frame->Lexer()->SkipBytes(frame->GetRegister(2) & 0xFFFF);
  if (!frame->Lexer()->IsValid()) return errApgLexerExhausted;
  return kZelOk;
}

ZelStatus ApgVendorObject::BeginDealerPip(ApgParseFrame* frame, uint32_t messageTag) {
  DbApgDealerPip::NewDetached(&dealerPipM, frame->Pool(), static_cast<int32_t>(messageTag));
  ApgSetServerId(dealerPipM.get(), object_idM);
  frame->PushTarget(dealerPipM.get());
  return ApgAddObjectFromHeader(this, dealerPipM.get());
}
