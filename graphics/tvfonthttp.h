#pragma once
// Fetching a font named by an "http://host[:port]/path" URL with a plain
// HTTP/1.0 request.
#include <cstdint>

class ZelMempool;

// Fetch results.
enum : int32_t {
  kTvHttpOk = 0,
  kTvHttpBadUrl = -1,
  kTvHttpIoError = -2,    // a failed read, or a body shorter than its Content-Length
  kTvHttpNoConnect = -3,
  kTvHttpNotOk = -4,      // no "HTTP/1.0 200" answer, or nothing came
  kTvHttpTooLarge = -5,   // a header or a body past its limit
  kTvHttpTimedOut = -6,   // the whole fetch took longer than its deadline
};

// The largest header and body the fetch takes: a font must fit the pool.
constexpr uint32_t kTvHttpMaxHeader = 16384;
constexpr uint32_t kTvHttpMaxBody = 0x80000;
// The whole fetch's limit in milliseconds, beside the 30 s each read may
// wait: a server that trickles bytes may not hold a font's first use
// without end. 300 s brings the largest font (512 KiB) over 28.8 kbit/s.
constexpr int64_t kTvHttpDeadlineMs = 300000;

// The clock the deadline is measured on, in milliseconds from any origin.
using TvHttpClock = int64_t (*)();
// For tests: replaces the clock (null: the box's time base again).
void TvFontSetFetchClock(TvHttpClock clock);

// Answers a result above. With wantBody and result 0, *data (a block of
// pool, the caller's to free) and *length hold the body; on any other
// result *data is null and *length 0: an error page never becomes a font.
int32_t TvFontFetchHttp(const char* url, ZelMempool* pool, uint8_t** data, uint32_t* length, int32_t wantBody);
