// The remote bus protocol's descriptions and numbers.
#include "input/tvremoteprotocol.h"

#include <algorithm>
#include <iterator>

#include "events/tvidl.h"

namespace {

struct BusKeyPair {
  TvKeyCode code;
  int32_t busKey;
};

// Codes 0-38 and 60-134, 160-175 keep their numbers, 42-51 close the gap
// left by 39-41; the undefined codes have none.
constexpr auto kBusKeys = [] {
  struct Table {
    BusKeyPair pairs[kTvRemoteBusKeyCount];
  } t{};
  int n = 0;
  for (int c = 0; c <= 38; c++) t.pairs[n++] = {c, c};
  for (int c = 42; c <= 51; c++) t.pairs[n++] = {c, c - 3};
  for (int c = 60; c <= 134; c++) t.pairs[n++] = {c, c};
  for (int c = 160; c <= 175; c++) t.pairs[n++] = {c, c};
  return t;
}();
static_assert(kBusKeys.pairs[kTvRemoteBusKeyCount - 1].code == 175);

uint32_t dBool[] = {kTvTypeBoolean};
uint32_t dLong[] = {kTvTypeLong};
uint32_t dKey[] = {kTvTypeEnum, kTvRemoteKeyEnumId};
uint32_t dSource[] = {kTvTypeEnum, kTvRemoteSourceEnumId};
uint32_t dKeys[] = {kTvTypeSequence, kTvTypeEnum, kTvRemoteKeyEnumId};

TvBusStructMember mRequest[] = {{"vDesiredKey", {3, dKeys}}};
TvBusStructMember mResponse[] = {{"fRequestGranted", {1, dBool}}, {"vGrantedKey", {3, dKeys}}};
TvBusStructMember mEvent[] = {{"source", {2, dSource}}, {"fKeyPress", {1, dBool}}, {"nRepeat", {1, dLong}},
                              {"keyCode", {2, dKey}}, {"vKeyDown", {3, dKeys}}};
TvBusStruct sRequest = {kTvRemoteRequestId, "TvRemoteRequest", kTvRemoteRequestChecksum, {1, mRequest}};
TvBusStruct sResponse = {kTvRemoteResponseId, "TvRemoteResponse", kTvRemoteResponseChecksum, {2, mResponse}};
TvBusStruct sEvent = {kTvRemoteEventId, "TvRemoteEvent", kTvRemoteEventChecksum, {5, mEvent}};

// direction 1 server to client, 2 client to server.
TvBusProtocolTransition tStart[] = {{2, kTvRemoteRequestId, 1, 0}};
TvBusProtocolTransition tResponding[] = {{1, kTvRemoteResponseId, 2, 0}};
TvBusProtocolTransition tSending[] = {{2, kTvRemoteRequestId, 3, 0}, {1, kTvRemoteEventId, 2, 0}};
TvBusProtocolTransition tChanging[] = {{1, kTvRemoteEventId, 3, 0}, {1, kTvRemoteResponseId, 2, 0}};
TvBusProtocolState stRemote[] = {
    {"Start", {1, tStart}}, {"Responding", {1, tResponding}}, {"Sending", {2, tSending}}, {"Changing", {2, tChanging}}};
TvBusProtocol pRemote = {kTvRemoteProtocolId, "TvRemoteProtocol", kTvRemoteProtocolChecksum, {4, stRemote}};

}  // namespace

int32_t TvRemoteBusKey(TvKeyCode code) {
  const BusKeyPair* begin = std::begin(kBusKeys.pairs);
  const BusKeyPair* end = std::end(kBusKeys.pairs);
  const BusKeyPair* it =
      std::lower_bound(begin, end, code, [](const BusKeyPair& p, TvKeyCode c) { return p.code < c; });
  return it != end && it->code == code ? it->busKey : kTvRemoteNoBusKey;
}

TvKeyCode TvRemoteKeyOfBusKey(int32_t busKey) {
  for (const BusKeyPair& p : kBusKeys.pairs)
    if (p.busKey == busKey) return p.code;
  return TVKEY_NONE;
}

int32_t TvRemoteBusSource(int32_t source, int32_t* known) {
  *known = 1;
  switch (source) {
    case 1:
    case 4: return 1;
    case 2: return 2;
    case 3: return 3;
    default: *known = 0; return 0;
  }
}

void* TvRemoteLookup(void*, uint32_t typeId, uint32_t* kind) {
  switch (typeId) {
    case kTvRemoteRequestId: *kind = kTvKindStruct; return &sRequest;
    case kTvRemoteResponseId: *kind = kTvKindStruct; return &sResponse;
    case kTvRemoteEventId: *kind = kTvKindStruct; return &sEvent;
    case kTvRemoteProtocolId: *kind = kTvKindProtocol; return &pRemote;
    default: return nullptr;
  }
}
