#pragma once
// Fetching a font named by an "http://host[:port]/path" URL with a plain
// HTTP/1.0 request.
#include <cstdint>

class ZelMempool;

// Fetch results.
enum : int32_t {
  kTvHttpOk = 0,
  kTvHttpBadUrl = -1,
  kTvHttpIoError = -2,
  kTvHttpNoConnect = -3,
  kTvHttpNotOk = -4,      // no "HTTP/1.0 200" answer, or nothing came
  kTvHttpTooLarge = -5,   // a header or a body past its limit
};

// The largest header and body the fetch takes: a font must fit the pool.
constexpr uint32_t kTvHttpMaxHeader = 16384;
constexpr uint32_t kTvHttpMaxBody = 0x80000;

// Answers a result above. With wantBody and result 0, *data (a block of
// pool, the caller's to free) and *length hold the body; on any other
// result *data is null and *length 0: an error page never becomes a font.
int32_t TvFontFetchHttp(const char* url, ZelMempool* pool, uint8_t** data, uint32_t* length, int32_t wantBody);
