// Compiled-in definitions of the access policy's bus types.
#include "security/tvsectypes.h"

#include "events/tvtypefile.h"

namespace {

// Describes the policy's structs to the marshaller as static tables and finds them by type id.
// Word arrays spell out member types, member arrays list a struct's fields, and Definitions joins
// them into one table whose checksums are filled in on the first call. The lookup hands out
// pointers into that table, so a caller must not free them. Member order must follow the records
// in tvsectypes.h.
uint32_t wULong[] = {kTvTypeUnsignedLong};
uint32_t wLong[] = {kTvTypeLong};
uint32_t wString[] = {kTvTypeString};
uint32_t wOctets[] = {kTvTypeSequence, kTvTypeOctet};
uint32_t wULongs[] = {kTvTypeSequence, kTvTypeUnsignedLong};
// A type reads from the outside in: a sequence, of structs, with the last word giving the struct's
// id.
uint32_t wOperations[] = {kTvTypeSequence, kTvTypeStruct, kTvSecOperationId};
uint32_t wPermissions[] = {kTvTypeSequence, kTvTypeStruct, kTvSecPermissionEntryId};
uint32_t wLocals[] = {kTvTypeSequence, kTvTypeStruct, kTvSecLocalEntryId};
uint32_t wSerials[] = {kTvTypeSequence, kTvTypeStruct, kTvSecSerialNumberId};
uint32_t wAuthorities[] = {kTvTypeSequence, kTvTypeStruct, kTvSecAuthorityEntryId};

// The count comes from the array's type, so wOctets gives 2; the result points at the array, which
// must outlive it.
template <size_t N>
TvBusSequence<uint32_t> Words(uint32_t (&w)[N]) {
  return {static_cast<uint32_t>(N), w};
}
template <size_t N>
TvBusSequence<TvBusStructMember> Members(TvBusStructMember (&m)[N]) {
  return {static_cast<uint32_t>(N), m};
}

TvBusStructMember mModExp[] = {{"vModulus", Words(wOctets)}, {"vExponent", Words(wOctets)}};
TvBusStructMember mString[] = {{"vValue", Words(wOctets)}};
TvBusStructMember mOperation[] = {{"kind", Words(wULong)}, {"vData", Words(wOctets)}};
TvBusStructMember mPermission[] = {{"idGroup", Words(wULong)}, {"vOperation", Words(wOperations)}};
TvBusStructMember mLocal[] = {{"reserved", Words(wULong)}, {"idLocal", Words(wLong)}, {"vGroup", Words(wULongs)}};
TvBusStructMember mSerial[] = {{"vSerial", Words(wOctets)}};
TvBusStructMember mAuthority[] = {
    {"name", Words(wString)},        {"algorithm", Words(wULong)},    {"kind", Words(wULong)},
    {"vKey", Words(wOctets)},        {"reserved5", Words(wULong)},    {"reserved6", Words(wULong)},
    {"vReserved7", Words(wOctets)},  {"vGroup", Words(wULongs)},      {"vRevoked", Words(wSerials)},
    {"vValue", Words(wULongs)}};
TvBusStructMember mPolicyData[] = {{"vPermission", Words(wPermissions)}, {"vLocal", Words(wLocals)},
                                   {"vAuthority", Words(wAuthorities)},  {"reserved1", Words(wULong)},
                                   {"reserved2", Words(wULong)}};

// Checksums follow the type files' rule, computed once.
TvBusStruct* Definitions() {
  static TvBusStruct defs[] = {
      {kTvSecModExpKeyId, "TvSecModExpKey", 0, Members(mModExp)},
      {kTvSecStringKeyId, "TvSecStringKey", 0, Members(mString)},
      {kTvSecPolicyDataId, "TvSecPolicyData", 0, Members(mPolicyData)},
      {kTvSecOperationId, "TvSecurityOperation", 0, Members(mOperation)},
      {kTvSecPermissionEntryId, "TvSecPermissionEntry", 0, Members(mPermission)},
      {kTvSecLocalEntryId, "TvSecLocalEntry", 0, Members(mLocal)},
      {kTvSecSerialNumberId, "TvSecSerialNumber", 0, Members(mSerial)},
      {kTvSecAuthorityEntryId, "TvSecAuthorityEntry", 0, Members(mAuthority)},
  };
  // Runs once, after the table is built, because a local static is initialised a single time; the
  // zero checksums in the rows last only until then.
  static const bool summed = [] {
    for (TvBusStruct& d : defs) d.checksum = TvIdlChecksumOf(kTvKindStruct, &d);
    return true;
  }();
  (void)summed;
  return defs;
}

// Must equal the number of rows in defs, whose size is lost in the returned pointer: a smaller
// number hides the last rows, a larger one reads past the end.
constexpr int kDefinitionCount = 8;

}  // namespace

void* TvSecTypeLookup(void*, uint32_t typeId, uint32_t* kind) {
  TvBusStruct* defs = Definitions();
  for (int i = 0; i < kDefinitionCount; i++) {
    if (defs[i].id == typeId) {
      *kind = kTvKindStruct;
      return &defs[i];
    }
  }
  // Operation kinds such as 0x14007 have no row, so they end here and a chained lookup can try
  // elsewhere.
  return nullptr;
}
