// Compiled-in definitions of the "dbquery" bus types and protocols.
#include "db/query/dbquerybustypes.h"

#include "events/TvBusTransport.h"
#include "events/tvidl.h"
#include "events/tvtypefile.h"
#include "security/tvsectypes.h"

namespace {

// The member tables point into these arrays without copying them, so the arrays must live as long
// as the definitions do.
uint32_t wLong[] = {kTvTypeLong};
uint32_t wULong[] = {kTvTypeUnsignedLong};
uint32_t wUShort[] = {kTvTypeUnsignedShort};
uint32_t wString[] = {kTvTypeString};
// A type can take several words, here optional, then struct, then the struct's id. The optional
// word is what lets a reply carry a null channel.
uint32_t wChannel[] = {kTvTypeOptional, kTvTypeStruct, kDbChannelInfoId};

// The length is taken from the array's type, so it cannot drift from the contents: wLong gives 1
// and wChannel gives 3.
template <size_t N>
TvBusSequence<uint32_t> Words(uint32_t (&w)[N]) {
  return {static_cast<uint32_t>(N), w};
}
template <class T, size_t N>
TvBusSequence<T> Seq(T (&m)[N]) {
  return {static_cast<uint32_t>(N), m};
}

TvBusStructMember mRequest[] = {{"value", Words(wLong)}};
// Order and types must match the fields of DbQueryRangeRequest one for one. With five longs in a
// row, two swapped rows would still compile but would put values in the wrong fields.
TvBusStructMember mRange[] = {{"mode", Words(wLong)},
                              {"visibleStart", Words(wLong)},
                              {"visibleCount", Words(wLong)},
                              {"before", Words(wLong)},
                              {"after", Words(wLong)}};
TvBusStructMember mSettled[] = {{"start", Words(wLong)},
                                {"held", Words(wLong)},
                                {"moreAbove", Words(wLong)},
                                {"moreBelow", Words(wLong)}};
TvBusStructMember mUriRequest[] = {{"uri", Words(wString)}};
// number and second are the two 16-bit members. Widening either one here without changing
// DbChannelInfo would shift callsign and flags away from where the record has them.
TvBusStructMember mChannelInfo[] = {{"objectId", Words(wULong)}, {"subobject", Words(wLong)},
                                    {"number", Words(wUShort)},  {"second", Words(wUShort)},
                                    {"callsign", Words(wString)}, {"flags", Words(wULong)}};
TvBusStructMember mUriReply[] = {{"channel", Words(wChannel)}};

TvBusStruct* Structs(int32_t* count) {
  // Built at the first call and then shared by later ones, so a pointer handed out by the lookup
  // stays good after the call returns.
  static TvBusStruct defs[] = {
      {kDbQueryRequestId, "DbQueryRequest", 0, Seq(mRequest)},
      {kDbQueryRangeRequestId, "DbQueryRangeRequest", 0, Seq(mRange)},
      {kDbQueryResetNoticeId, "DbQueryResetNotice", 0, {0, nullptr}},
      {kDbQuerySettledNoticeId, "DbQuerySettledNotice", 0, Seq(mSettled)},
      {kDbChannelFromUriRequestId, "DbChannelFromUriRequest", 0, Seq(mUriRequest)},
      {kDbChannelFromUriReplyId, "DbChannelFromUriReply", 0, Seq(mUriReply)},
      {kDbChannelInfoId, "DbChannelInfo", 0, Seq(mChannelInfo)},
  };
  // Checksums follow the type files' rule, computed once.
  static const bool summed = [] {
    // Overwrites the 0 each row starts with. This runs in the initializer of a static, so it
    // happens once and is finished before a caller gets the table, even if two threads arrive
    // together.
    for (TvBusStruct& d : defs) d.checksum = TvIdlChecksumOf(kTvKindStruct, &d);
    return true;
  }();
  (void)summed;
  *count = static_cast<int32_t>(sizeof defs / sizeof defs[0]);
  return defs;
}

// The session may always be told; a client may always ask again.
TvBusProtocolTransition tPolicy[] = {
    {kTvBusDirReceive, kDbQueryRequestId, 0, 0},      {kTvBusDirReceive, kDbQueryRangeRequestId, 0, 0},
    {kTvBusDirSend, kDbQueryResetNoticeId, 0, 0},     {kTvBusDirSend, kDbQuerySettledNoticeId, 0, 0},
    {kTvBusDirSend, kTvSecPolicyDataId, 0, 0}};
// With one state, and 0 as the next state in each transition, no message leaves "Open".
TvBusProtocolState sPolicy[] = {{"Open", Seq(tPolicy)}};
TvBusProtocol pPolicy = {kDbSecurityPolicyQueryProtocol, "DbSecurityPolicyQuery", kDbSecurityPolicyQueryChecksum,
                         Seq(sPolicy)};

// One request, one reply.
TvBusProtocolTransition tUriIdle[] = {{kTvBusDirReceive, kDbChannelFromUriRequestId, 1, 0}};
TvBusProtocolTransition tUriAsked[] = {{kTvBusDirSend, kDbChannelFromUriReplyId, 2, 0}};
// "Answered" has no transitions, so no message can follow the reply.
TvBusProtocolState sUri[] = {{"Idle", Seq(tUriIdle)}, {"Asked", Seq(tUriAsked)}, {"Answered", {0, nullptr}}};
TvBusProtocol pUri = {kDbChannelFromUriProtocol, "DbChannelFromUri", kDbChannelFromUriChecksum, Seq(sUri)};

}  // namespace

// The result points at the shared definitions themselves, not at a copy, so callers must neither
// free nor change it.
void* DbQueryTypeLookup(void* userData, uint32_t typeId, uint32_t* kind) {
  if (typeId == kDbSecurityPolicyQueryProtocol || typeId == kDbChannelFromUriProtocol) {
    *kind = kTvKindProtocol;
    return typeId == kDbSecurityPolicyQueryProtocol ? &pPolicy : &pUri;
  }
  int32_t count = 0;
  TvBusStruct* defs = Structs(&count);
  for (int32_t i = 0; i < count; i++) {
    if (defs[i].id == typeId) {
      *kind = kTvKindStruct;
      return &defs[i];
    }
  }
  // Ids not found above go on to the security types. kTvSecPolicyDataId, which the policy protocol
  // sends, is not defined in this table.
  return TvSecTypeLookup(userData, typeId, kind);
}
