#pragma once
// The remote-control bus protocol: a client grabs keys from the television
// user interface and gets their presses, repeats and releases itself. Its
// messages in memory, their descriptions for the bus, and the bus's own key
// and source numbers.
#include <cstdint>

#include "events/tvmarshal.h"
#include "input/tvkeycode.h"

inline constexpr uint32_t kTvRemoteSourceEnumId = 0x12000;
inline constexpr uint32_t kTvRemoteKeyEnumId = 0x12001;
inline constexpr uint32_t kTvRemoteRequestId = 0x12002;
inline constexpr uint32_t kTvRemoteResponseId = 0x12003;
inline constexpr uint32_t kTvRemoteEventId = 0x12004;
inline constexpr uint32_t kTvRemoteProtocolId = 0x12005;
inline constexpr uint32_t kTvRemoteRequestChecksum = 0x8ACE030F;
inline constexpr uint32_t kTvRemoteResponseChecksum = 0x156B29E0;
inline constexpr uint32_t kTvRemoteEventChecksum = 0x391955C6;
inline constexpr uint32_t kTvRemoteProtocolChecksum = 0x5BE3492A;

// A key without a bus number.
inline constexpr int32_t kTvRemoteNoBusKey = -1;
// Bus key numbers run from 0 to 175; no client may hold another.
inline constexpr int32_t kTvRemoteBusKeys = 176;
inline constexpr int32_t kTvRemoteBusKeyCount = 140;

// Messages as the marshaller lays them out (BOOLEAN is a 32-bit 0 or 1).
struct TvRemoteRequest {
  TvBusSequence<int32_t> vDesiredKey;
};
struct TvRemoteResponse {
  uint32_t fRequestGranted;
  TvBusSequence<int32_t> vGrantedKey;
};
// One block: the keys down follow the fields.
struct TvRemoteEvent {
  int32_t source;
  uint32_t fKeyPress;
  int32_t nRepeat;
  int32_t keyCode;
  TvBusSequence<int32_t> vKeyDown;
};

// The bus number of a key code (kTvRemoteNoBusKey when it has none).
int32_t TvRemoteBusKey(TvKeyCode code);
// The key code of a bus number (TVKEY_NONE when none).
TvKeyCode TvRemoteKeyOfBusKey(int32_t busKey);
// Sources 1 and 4 are the remote (1), 2 and 3 keep their numbers; any other
// gives 0 and *known 0.
int32_t TvRemoteBusSource(int32_t source, int32_t* known);

// The descriptions of 0x12002 to 0x12004 (kind 0x10002) and 0x12005 (kind
// 0x10009), for the callouts' lookup; null for any other id.
void* TvRemoteLookup(void* userData, uint32_t typeId, uint32_t* kind);
