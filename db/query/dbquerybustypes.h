#pragma once
// Bus types of the "dbquery" services: the query session's messages, the
// channel-from-URI request and reply, and the two protocols. Each record is
// laid out by the marshaller's rules (tvmarshal.h), so it is exactly what
// TvUnmarshal builds from the type's stream.
#include <cstdint>

#include "events/tvmarshal.h"

inline constexpr uint32_t kDbQueryRequestId = 0x10105;        // a query session's request
inline constexpr uint32_t kDbQueryRangeRequestId = 0x10201;   // client to session
inline constexpr uint32_t kDbQueryResetNoticeId = 0x10202;    // session to client, no values
inline constexpr uint32_t kDbQuerySettledNoticeId = 0x10203;  // session to client
inline constexpr uint32_t kDbChannelFromUriRequestId = 0x10801;
inline constexpr uint32_t kDbChannelFromUriReplyId = 0x10802;
inline constexpr uint32_t kDbChannelInfoId = 0x10803;  // the reply's channel record

inline constexpr uint32_t kDbSecurityPolicyQueryProtocol = 0x14100;
inline constexpr uint32_t kDbSecurityPolicyQueryChecksum = 0xA98782A8;
inline constexpr uint32_t kDbChannelFromUriProtocol = 0x10800;
inline constexpr uint32_t kDbChannelFromUriChecksum = 0x9E8E1C09;

struct DbQueryRequest {
  int32_t value;
};

struct DbQueryRangeRequest {
  int32_t mode;  // 1 urgent, 2 normal, other background
  int32_t visibleStart;
  int32_t visibleCount;
  int32_t before;  // items wanted above the visible range
  int32_t after;   // and below it
};

struct DbQuerySettledNotice {
  int32_t start;  // first visible item held
  int32_t held;   // visible items held
  int32_t moreAbove;
  int32_t moreBelow;
};

struct DbChannelFromUriRequest {
  const char* uri;
};

enum : uint32_t { kDbChannelInfoFavorite = 1, kDbChannelInfoSurf = 2, kDbChannelInfoRecord = 4 };

struct DbChannelInfo {
  uint32_t objectId;
  int32_t subobject;
  uint16_t number;  // low 16 bits of the lineup's number word
  uint16_t second;  // its bits 16 to 30
  const char* callsign;
  uint32_t flags;
};

// The channel, or none when the URI names no channel here.
struct DbChannelFromUriReply {
  DbChannelInfo* channel;
};

// The definitions above, then the access policy's, in the shape of a
// callouts' lookup: the data and its kind (0x10002 or 0x10009), or null
// with the kind untouched. User data unused. Every process that serves or
// uses "dbquery" chains it into its registry.
void* DbQueryTypeLookup(void* userData, uint32_t typeId, uint32_t* kind);
