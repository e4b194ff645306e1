// The type registry: definitions by id and names, served from a chained
// lookup, the two built-ins or the type files on the search path.
#include "events/tvidl.h"

#include <string>

#include "events/tvtypefile.h"
#include "runtime/zelinit.h"
#include "runtime/zellog.h"

namespace {

// Finds type definitions by id or name and keeps each one it finds. Lookup tries the stored table,
// the chained function, the built-in structs and, if allowed, files; ParseIdl checks a file's
// record before wrapping it. Both ways end in Store, which registers the name before the
// definition, so ids and names stay one to one. Unmarshalling a file needs definitions itself and
// can come back through LookupCallout, which is why the load depth is counted.
constexpr int32_t kLogLevel = priinfo;
// Definition records are loaded through definitions that may themselves
// need loading; a file that names its own kind would recurse for ever.
constexpr int32_t kMaxLoadDepth = 8;

// --- the switcher's monitor protocol ---

uint32_t wBool[] = {kTvTypeBoolean};
uint32_t wULong[] = {kTvTypeUnsignedLong};
uint32_t wString[] = {kTvTypeString};
// A type is a list of words read from the left: wrappers first, then the element type.
uint32_t wULongSeq[] = {kTvTypeSequence, kTvTypeUnsignedLong};
uint32_t wOctetSeq[] = {kTvTypeSequence, kTvTypeOctet};
// A struct word is followed by the id of the struct meant, which AddReferencedTypes picks up.
uint32_t wSession[] = {kTvTypeStruct, kTvBusDebugSessionId};

template <size_t N>
TvBusSequence<uint32_t> Words(uint32_t (&w)[N]) {
  // The count comes from the array's own size, so a word list can be changed without touching a
  // number.
  return {static_cast<uint32_t>(N), w};
}

TvBusStructMember mSelect[] = {{"fIncludeConnectionStatus", Words(wBool)},
                               {"vProtocolId", Words(wULongSeq)}};
TvBusStructMember mConnectionStatus[] = {
    {"idConnection", Words(wULong)}, {"strClientName", Words(wString)}, {"fOpen", Words(wBool)}};
TvBusStructMember mSession[] = {
    {"idConnection", Words(wULong)}, {"idSession", Words(wULong)}, {"idProtocol", Words(wULong)}};
TvBusStructMember mSessionStatus[] = {{"session", Words(wSession)}, {"fOpen", Words(wBool)}};
TvBusStructMember mEvent[] = {{"session", Words(wSession)},
                              {"fFromServer", Words(wBool)},
                              {"stateBefore", Words(wULong)},
                              {"serialEvent", Words(wOctetSeq)},
                              {"stateAfter", Words(wULong)}};

// The member counts are written by hand and must match the arrays above: 2, 3, 3, 2 and 5.
TvBusStruct sDebugStructs[] = {
    {kTvBusDebugSelectId, "TvBusDebugSelect", 0x903927bf, {2, mSelect}},
    {kTvBusDebugConnectionStatusId, "TvBusDebugConnectionStatus", 0xb745cae5, {3, mConnectionStatus}},
    {kTvBusDebugSessionId, "TvBusDebugSession", 0x9b7955cd, {3, mSession}},
    {kTvBusDebugSessionStatusId, "TvBusDebugSessionStatus", 0x4ed5260d, {2, mSessionStatus}},
    {kTvBusDebugEventId, "TvBusDebugEvent", 0xa9d52daa, {5, mEvent}},
};

// The message ids in these transitions are what the protocol's AddReferencedTypes reports, so each
// needs an entry in sDebugStructs to be found.
TvBusProtocolTransition tStart[] = {{2, kTvBusDebugSelectId, 1, 0}};
TvBusProtocolTransition tRunning[] = {{1, kTvBusDebugConnectionStatusId, 1, 0},
                                      {1, kTvBusDebugSessionStatusId, 1, 0},
                                      {1, kTvBusDebugEventId, 1, 0}};
TvBusProtocolState sDebugStates[] = {{"Start", {1, tStart}}, {"Running", {3, tRunning}}};
TvBusProtocol sDebugProtocol = {kTvBusDebugProtocolId, "TvBusDebug", kTvBusDebugProtocolChecksum,
                                {2, sDebugStates}};

// --- table keys ---

uint32_t DefinitionKey(TvIdlDefinitionZelImpl* definition) { return definition->Id(); }
ZelString* NameKey(TvIdlRegistryZelImpl::NameRecord* record) { return record->pNameM.get(); }

}  // namespace

// Has the form of a chained lookup. The answers point into static tables and must not be freed; on
// a miss kind is left as it was.
void* TvIdlBusDebugLookup(void*, uint32_t typeId, uint32_t* kind) {
  if (typeId == kTvBusDebugProtocolId) {
    *kind = kTvKindProtocol;
    return &sDebugProtocol;
  }
  for (TvBusStruct& s : sDebugStructs) {
    if (s.id == typeId) {
      *kind = kTvKindStruct;
      return &s;
    }
  }
  return nullptr;
}

// --- definitions ---

TvIdlDefinitionZelImpl::TvIdlDefinitionZelImpl(TvMarshalCallouts* callouts, void* data, int32_t owns)
    : ZelCore(kOwnerIdl), pCalloutsM(callouts), fOwnsDataM(owns), pDataM(data) {}

// Only data unmarshalled from a file is owned. Records from the chained lookup or the built-ins
// come with owns 0 and are left alone.
TvIdlDefinitionZelImpl::~TvIdlDefinitionZelImpl() {
  if (fOwnsDataM && pDataM && pCalloutsM) pCalloutsM->free(pDataM, pCalloutsM->userData);
}

// Every record kind starts with the id and then the name pointer.
namespace {
struct DefinitionHead {
  uint32_t id;
  const char* name;
};
}  // namespace

// Works for each record kind because the id lies at the same place in all of them; the data must
// not be null.
uint32_t TvIdlDefinitionZelImpl::Id() { return static_cast<DefinitionHead*>(pDataM)->id; }

const char* TvIdlDefinitionZelImpl::NameText() const {
  const char* name = static_cast<DefinitionHead*>(pDataM)->name;
  // A null name becomes an empty text, so callers can build a string from it unchecked.
  return name ? name : "";
}

void TvIdlDefinitionZelImpl::Name(ref<ZelString>* out) { ZelString::Create(out, Pool(), NameText()); }

// The answer for kinds without an override: no checksum, with 0 written so the caller never reads
// an unset value.
ZelStatus TvIdlDefinitionZelImpl::Checksum(uint32_t* checksum) {
  *checksum = 0;
  return 2;
}

static void DescribeInto(ZelMempool* pool, uint32_t kind, const void* data, ref<ZelString>* out) {
  std::string text;
  TvIdlDescribeData(kind, data, &text);
  ZelString::Create(out, pool, text.c_str());
}

// Collects the ids of structs and enums that the members name, one for each mention, so an id used
// by two members appears twice. Ids gathered before a bad descriptor stay in the array.
ZelStatus TvIdlDefinitionZelImplForStruct::AddReferencedTypes(ZelArray* ids) {
  auto* s = static_cast<TvBusStruct*>(pDataM);
  for (uint32_t m = 0; m < s->vMember.count; m++) {
    const TvBusSequence<uint32_t>& d = s->vMember.elements[m].vType;
    if (d.count == 0) continue;
    // Steps over the wrappers. For {sequence, struct, id} i stops at 1 and the id is taken from
    // index 2; {sequence, unsigned long} adds nothing.
    uint32_t i = 0;
    while (i < d.count && (d.elements[i] == kTvTypeSequence || d.elements[i] == kTvTypeOptional)) i++;
    // Wrappers with nothing inside, such as a lone sequence word, describe no type.
    if (i == d.count) return errTvIdlBadDescriptor;
    if ((d.elements[i] == kTvTypeStruct || d.elements[i] == kTvTypeEnum) && i + 1 < d.count)
      ids->Append(d.elements[i + 1]);
  }
  return kZelOk;
}

void TvIdlDefinitionZelImplForStruct::Describe(ref<ZelString>* out) {
  DescribeInto(Pool(), kTvKindStruct, pDataM, out);
}

ZelStatus TvIdlDefinitionZelImplForEnum::AddReferencedTypes(ZelArray*) { return kZelOk; }

void TvIdlDefinitionZelImplForEnum::Describe(ref<ZelString>* out) {
  DescribeInto(Pool(), kTvKindEnum, pDataM, out);
}

// A message used in several transitions is listed once for each of them.
ZelStatus TvIdlDefinitionZelImplForProtocol::AddReferencedTypes(ZelArray* ids) {
  auto* p = static_cast<TvBusProtocol*>(pDataM);
  for (uint32_t s = 0; s < p->vState.count; s++) {
    const TvBusProtocolState& state = p->vState.elements[s];
    for (uint32_t t = 0; t < state.vTransition.count; t++) ids->Append(state.vTransition.elements[t].idMessage);
  }
  return kZelOk;
}

ZelStatus TvIdlDefinitionZelImplForProtocol::Checksum(uint32_t* checksum) {
  *checksum = static_cast<TvBusProtocol*>(pDataM)->checksum;
  return kZelOk;
}

void TvIdlDefinitionZelImplForProtocol::Describe(ref<ZelString>* out) {
  DescribeInto(Pool(), kTvKindProtocol, pDataM, out);
}

TvIdlDefinitionZelImpl* TvIdlNewDefinition(ZelMempool* pool, TvMarshalCallouts* callouts,
                                           uint32_t kind, void* data, int32_t owns) {
  switch (kind) {
    case kTvKindStruct:
      return new (pool) TvIdlDefinitionZelImplForStruct(callouts, data, owns);
    case kTvKindEnum:
      return new (pool) TvIdlDefinitionZelImplForEnum(callouts, data, owns);
    case kTvKindProtocol:
      return new (pool) TvIdlDefinitionZelImplForProtocol(callouts, data, owns);
    default:
      // No object is made, so the data stays with the caller. Lookup reports this as a missing
      // definition; ParseIdl has already refused other kinds.
      return nullptr;
  }
}

// --- registry ---

TvIdlRegistryZelImpl::TvIdlRegistryZelImpl(TvIdlLookupFn chained, void* chainedUserData)
    : ZelCore(kOwnerIdl),
      tDefinitionsM(Pool(), 128, 1, &DefinitionKey, &ZelHashU32, &ZelCompareU32, kOwnerIdl),
      tNamesM(Pool(), 128, 1, &NameKey, &ZelHashStringRef, &ZelCompareStringRef, kOwnerZel),
      pfnChainedM(chained),
      pChainedUserDataM(chainedUserData) {
  ZelLogger* logger = new (Pool()) ZelLogger;
  logger->nLogIdM = 0;
  logger->nDefaultLevelM = kLogLevel;
  ZelString::Create(&logger->pNameM, Pool(), "TvIdlRegistryZelImpl");
  // The logger is held by a plain pointer, so the reference taken here is given back by hand in
  // the destructor.
  pLoggerM = static_cast<ZelLogger*>(ZelCore::Ref(logger));
}

TvIdlRegistryZelImpl::~TvIdlRegistryZelImpl() {
  // Definitions that own their data free it through pCalloutsM, so the callouts must outlive the
  // registry's tables.
  tDefinitionsM.RemoveAll();
  tNamesM.RemoveAll();
  ZelCore::Unref(pLoggerM);
}

// Looks only at what is stored. Unlike Lookup it loads nothing, and an unknown id gives an empty
// reference.
ref<TvIdlDefinitionZelImpl> TvIdlRegistryZelImpl::Find(uint32_t typeId) {
  return ref<TvIdlDefinitionZelImpl>(tDefinitionsM.LookupEntry(typeId));
}

ZelStatus TvIdlRegistryZelImpl::Lookup(uint32_t typeId, ref<TvIdlDefinitionZelImpl>* out) {
  *out = nullptr;
  if (TvIdlDefinitionZelImpl* held = tDefinitionsM.LookupEntry(typeId)) {
    *out = held;
    return kZelOk;
  }
  // Preset to struct for a chained function that returns data without setting the kind.
  uint32_t kind = kTvKindStruct;
  void* data = nullptr;
  if (pfnChainedM) data = pfnChainedM(pChainedUserDataM, typeId, &kind);
  if (!data) {
    // Set again, because a chained function that found nothing may still have changed it.
    kind = kTvKindStruct;
    data = const_cast<TvBusStruct*>(TvBuiltinStructDefinition(typeId));
  }
  // LoadById stores what it reads, so the answer is fetched from the table. A file may hold
  // another id than the one asked for; that definition stays stored, but this lookup still fails.
  if (!data && fSearchFilesM && LoadById(typeId) == kZelOk) {
    if (TvIdlDefinitionZelImpl* loaded = tDefinitionsM.LookupEntry(typeId)) {
      *out = loaded;
      return kZelOk;
    }
  }
  if (!data) {
    pLoggerM->LogAtDefault("Lookup failed for 0x%lx", static_cast<unsigned long>(typeId));
    return errTvIdlNoDefinition;
  }
  // A chained answer of a kind we cannot hold is refused, not stored.
  ref<TvIdlDefinitionZelImpl> definition(TvIdlNewDefinition(Pool(), pCalloutsM, kind, data, 0));
  if (!definition) {
    pLoggerM->LogAtDefault("Lookup failed for 0x%lx", static_cast<unsigned long>(typeId));
    return errTvIdlNoDefinition;
  }
  // Storing makes the next lookup of this id end at the table. It can fail on a name already bound
  // to another id; the exact status is only logged, and the caller gets errTvIdlNoDefinition.
  ZelStatus st = Store(definition);
  if (st != kZelOk) {
    pLoggerM->LogAtDefault("Store failed for 0x%lx --> %s", static_cast<unsigned long>(typeId),
                           ZelHexString(st));
    return errTvIdlNoDefinition;
  }
  *out = definition;
  return kZelOk;
}

void* TvIdlRegistryZelImpl::GetDefinitionData(uint32_t typeId, uint32_t* kind) {
  ref<TvIdlDefinitionZelImpl> definition;
  if (Lookup(typeId, &definition) != kZelOk) {
    *kind = 0;
    return nullptr;
  }
  *kind = definition->Kind();
  // The local reference ends here; the pointer stays valid because the table still holds the
  // definition.
  return definition->Data();
}

// Gives the marshalling callouts a plain function to call, with the registry as its user data.
void* TvIdlRegistryZelImpl::LookupCallout(void* registry, uint32_t typeId, uint32_t* kind) {
  return static_cast<TvIdlRegistryZelImpl*>(registry)->GetDefinitionData(typeId, kind);
}

ZelStatus TvIdlRegistryZelImpl::Store(TvIdlDefinitionZelImpl* definition) {
  uint32_t id = definition->Id();
  // A second definition for an id is refused even when it is identical; the first one stays.
  if (tDefinitionsM.LookupEntry(id)) return errTvIdlAlreadyStored;
  // The name goes first, so a clash leaves the definition table unchanged.
  ZelStatus st = RegisterName(id, definition->NameText());
  if (st != kZelOk) return st;
  tDefinitionsM.Store(definition);
  return kZelOk;
}

// Keeps ids and names one to one. With 7 bound to "A", the pair 7 and "A" is accepted again, 7 and
// "B" gives errTvIdlIdHasOtherName, and 8 and "A" gives errTvIdlNameHasOtherId.
ZelStatus TvIdlRegistryZelImpl::RegisterName(uint32_t typeId, ZelString* name) {
  // The table is keyed by name, so finding an id means going through its records.
  for (ZelHashIterator it(&tNamesM); it.IsValid(); it.Next()) {
    auto* record = reinterpret_cast<NameRecord*>(it.Current());
    if (record->nIdM == typeId) {
      if (!ZelString::Equals(record->pNameM, name)) return errTvIdlIdHasOtherName;
      return kZelOk;
    }
  }
  if (NameRecord* other = tNamesM.LookupEntry(name)) {
    if (other->nIdM != typeId) return errTvIdlNameHasOtherId;
    return kZelOk;
  }
  ref<NameRecord> record(new (Pool()) NameRecord);
  // The name must be set before the store, because the table takes its key from this field.
  record->pNameM = name;
  record->nIdM = typeId;
  tNamesM.Store(record);
  return kZelOk;
}

ZelStatus TvIdlRegistryZelImpl::RegisterName(uint32_t typeId, const char* name) {
  ref<ZelString> text;
  ZelString::Create(&text, Pool(), name);
  return RegisterName(typeId, text);
}

ZelStatus TvIdlRegistryZelImpl::NameOf(uint32_t typeId, ref<ZelString>* out) {
  *out = nullptr;
  // A name can be registered without its definition, so the names are asked first; only an unknown
  // id goes to Lookup, which may load a file.
  for (ZelHashIterator it(&tNamesM); it.IsValid(); it.Next()) {
    auto* record = reinterpret_cast<NameRecord*>(it.Current());
    if (record->nIdM == typeId) {
      *out = record->pNameM;
      return kZelOk;
    }
  }
  ref<TvIdlDefinitionZelImpl> definition;
  if (Lookup(typeId, &definition) != kZelOk) return errTvIdlNoDefinition;
  definition->Name(out);
  return kZelOk;
}

ZelStatus TvIdlRegistryZelImpl::IdOf(ZelString* name, uint32_t* typeId) {
  *typeId = 0;
  // Only registered names are found here. A definition from the chained lookup or the built-ins
  // becomes known by name once it has been looked up by id.
  if (NameRecord* record = tNamesM.LookupEntry(name)) {
    *typeId = record->nIdM;
    return kZelOk;
  }
  if (fSearchFilesM) {
    const char* text = name ? name->Utf8() : "";
    ref<ZelString> path;
    ZelStatus st = TvEventUtil::FindIdlFile(Pool(), text, &path);
    if (st != kZelOk) {
      pLoggerM->LogAtDefault("Error 0x%lx searching for idl file for %s", static_cast<unsigned long>(st), text);
      return errTvIdlNoDefinition;
    }
    // The read status is not used: what counts is whether the name is registered afterwards, since
    // a file may define something else.
    ReadIdlFile(path->Utf8());
    if (NameRecord* record = tNamesM.LookupEntry(name)) {
      *typeId = record->nIdM;
      return kZelOk;
    }
  }
  return errTvIdlNoDefinition;
}

ZelStatus TvIdlRegistryZelImpl::IdOf(const char* name, uint32_t* typeId) {
  ref<ZelString> text;
  ZelString::Create(&text, Pool(), name);
  return IdOf(text, typeId);
}

ZelStatus TvIdlRegistryZelImpl::ChecksumOf(uint32_t typeId, uint32_t* checksum) {
  *checksum = 0;
  ref<TvIdlDefinitionZelImpl> definition;
  if (Lookup(typeId, &definition) != kZelOk) return errTvIdlNoDefinition;
  // A definition that has no checksum gives 1, which tells it apart from an unknown id.
  return definition->Checksum(checksum) == kZelOk ? kZelOk : 1;
}

ZelStatus TvIdlRegistryZelImpl::LoadById(uint32_t typeId) {
  ref<ZelString> path;
  ZelStatus st = TvEventUtil::FindIdlFile(Pool(), typeId, &path);
  if (st != kZelOk) {
    pLoggerM->LogAtDefault("Error 0x%lx searching for idl file for 0x%lx", static_cast<unsigned long>(st),
                           static_cast<unsigned long>(typeId));
    return st;
  }
  return ReadIdlFile(path->Utf8());
}

ZelStatus TvIdlRegistryZelImpl::LoadIds(const uint32_t* ids, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    ZelStatus st = LoadById(ids[i]);
    // Stops at the first failure; definitions loaded before it stay stored.
    if (st != kZelOk) return st;
  }
  return kZelOk;
}

ZelStatus TvIdlRegistryZelImpl::ReadIdlFile(const char* path) {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  // Without callouts there is nothing to hold the file's contents.
  ZelStatus st = pCalloutsM ? TvIdlReadFile(pCalloutsM, path, &bytes, &length) : errTvIdlNoMemory;
  if (st != kZelOk) {
    pLoggerM->LogAtDefault("Error 0x%lx reading idl from %s", static_cast<unsigned long>(st), path);
    return st;
  }
  pLoggerM->LogAtDefault("Read idl from %s", path);
  st = ParseIdl(bytes, length);
  // The file's bytes are freed whatever the parse answered, as the definition keeps its own
  // unmarshalled data.
  pCalloutsM->free(bytes, pCalloutsM->userData);
  return st;
}

ZelStatus TvIdlRegistryZelImpl::ParseIdl(const uint8_t* bytes, uint32_t length) {
  if (!pCalloutsM) return errTvIdlNoMemory;
  uint32_t kind = TvStreamTypeId(bytes, length);
  // A file must hold a definition record; a stream of another type is refused before anything is
  // unmarshalled.
  if (kind != kTvKindStruct && kind != kTvKindEnum && kind != kTvKindProtocol) return errTvMalformed;
  if (nLoadDepthM >= kMaxLoadDepth) return errTvMalformed;
  void* data = nullptr;
  // Unmarshalling may ask the registry for the definition of the record kind and so load another
  // file. Depths 0 to 7 are let through and a ninth nested parse is refused.
  nLoadDepthM++;
  ZelStatus st = TvUnmarshal(pCalloutsM, bytes, length, &data);
  // Counted down before the status is looked at, so a failed parse does not use up a level.
  nLoadDepthM--;
  if (st != kZelOk) return st;
  if (!data) return errTvMalformed;
  // The definition's methods follow counts and pointers without further checks, so the record is
  // checked first. Until it is wrapped, it must be freed by hand.
  st = TvIdlCheckDefinition(kind, data);
  if (st != kZelOk) {
    pCalloutsM->free(data, pCalloutsM->userData);
    return st;
  }
  // The definition owns the data from here on, also when the store fails.
  ref<TvIdlDefinitionZelImpl> definition(TvIdlNewDefinition(Pool(), pCalloutsM, kind, data, 1));
  return Store(definition);
}

ZelStatus TvIdlRegistryZelImpl::Describe(uint32_t typeId, ref<ZelString>* out) {
  ref<TvIdlDefinitionZelImpl> definition;
  if (Lookup(typeId, &definition) != kZelOk) {
    // The caller gets a printable text even on failure, along with the error status.
    ZelString::Format(out, Pool(), "Unknown IDL type 0x%lx", static_cast<unsigned long>(typeId));
    return errTvIdlNothingToDescribe;
  }
  definition->Describe(out);
  return kZelOk;
}
