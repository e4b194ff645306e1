// The request is "GET /<path> HTTP/1.0 \r\n\r\n" with no header lines; the
// answer's header ends at the first "\r\n\r\n", which may arrive split
// across reads.
#include "graphics/tvfonthttp.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "runtime/mempool.h"
#include "runtime/zelcore.h"
#include "runtime/zelsocket.h"

namespace {

// Downloads one URL over a plain socket into a block of the caller's pool. TvFontFetchHttp splits
// the URL, connects, sends the request and passes the socket to Receive, which gathers the header
// in a string and the rest in a Body. The status line and the declared length are judged only
// after reading ends, so Receive may report success on an answer that is then refused.
constexpr int32_t kWaitMs = 30000;
constexpr int32_t kReadBytes = 4096;

int64_t TimeBaseMs() { return static_cast<int64_t>(KeluReadTimeBase() / 1000000); }
TvHttpClock gClockG = TimeBaseMs;

// The caller has already checked the prefix. What follows it, say "host:8080/a/b.ttf", gives the
// host, 8080 and "a/b.ttf" without the slash, which the request adds back; a URL with no slash
// after the host is refused.
bool ParseUrl(const char* url, std::string* host, int32_t* port, std::string* path) {
  const char* rest = url + strlen("http://");
  const char* slash = strchr(rest, '/');
  if (!slash) return false;
  const char* colon = static_cast<const char*>(memchr(rest, ':', slash - rest));
  *host = std::string(rest, (colon ? colon : slash) - rest);
  *port = 80;
  if (colon) {
    char* end = nullptr;
    long p = strtol(colon + 1, &end, 10);
    // The number must run right up to the slash, which refuses "80x"; an empty port parses as 0
    // and is refused as well.
    if (end != slash || p <= 0 || p > 65535) return false;
    *port = static_cast<int32_t>(p);
  }
  *path = slash + 1;
  return !host->empty();
}

// The body: grows by doubling, never past the limit.
struct Body {
  ZelMempool* pool;
  uint8_t* data = nullptr;
  uint32_t length = 0, room = 0;

  bool Reserve(uint32_t want) {
    // Refusing first bounds the doubling below: for 5000 bytes an empty body goes from 4096 to
    // 8192.
    if (want > kTvHttpMaxBody) return false;
    if (want <= room) return true;
    uint32_t grown = room ? room : kReadBytes;
    while (grown < want) grown *= 2;
    if (grown > kTvHttpMaxBody) grown = kTvHttpMaxBody;
    auto* more = static_cast<uint8_t*>(pool->GetSBlock(grown, kOwnerFont, 0));
    if (!more) return false;
    if (data) {
      memcpy(more, data, length);
      pool->Free(data);
    }
    data = more;
    room = grown;
    return true;
  }
  bool Append(const char* bytes, uint32_t n) {
    if (!Reserve(length + n)) return false;
    memcpy(data + length, bytes, n);
    length += n;
    return true;
  }
};

// The Content-Length of the header, or -1 without one, or -2 past the limit.
int64_t ContentLength(const std::string& header) {
  size_t at = header.find("Content-Length: ");
  if (at == std::string::npos) return -1;
  const char* p = header.c_str() + at + strlen("Content-Length: ");
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    value = value * 10 + (*p - '0');
    // Checked at each digit, so a long run of digits cannot overflow the value.
    if (value > kTvHttpMaxBody) return -2;
  }
  return value;
}

// Reads the answer until the peer closes or the deadline passes: the
// header up to its blank line (found across reads), then the body when
// wanted. A result of the fetch.
int32_t Receive(int fd, bool wantBody, int64_t deadline, std::string* header, Body* body) {
  bool headerDone = false;
  int32_t result = kTvHttpOk;
  char block[kReadBytes];
  for (;;) {
    int64_t left = deadline - gClockG();
    if (left <= 0) {
      result = kTvHttpTimedOut;
      break;
    }
    // With 12000 ms left the wait is 12000 and its expiry loops back to report the timeout; with
    // 40000 left it is 30000 and its expiry ends the reading with what came.
    int32_t wait = left < kWaitMs ? static_cast<int32_t>(left) : kWaitMs;
    pollfd p = {fd, POLLIN, 0};
    int ready = poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      result = kTvHttpIoError;
      break;
    }
    if (ready == 0 && wait < kWaitMs) continue;  // the deadline, seen above
    if (ready == 0) break;                       // a silent server: take what came
    ssize_t got = recv(fd, block, sizeof block, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const char* bytes = block;
    uint32_t n = static_cast<uint32_t>(got);
    if (!headerDone) {
      // Backs up three characters for a split blank line: with 100 held, ending in "\r\n\r", the
      // search starts at 97 and finds the end once "\n" arrives.
      size_t searchFrom = header->size() > 3 ? header->size() - 3 : 0;
      header->append(block, n);
      size_t end = header->find("\r\n\r\n", searchFrom);
      if (end == std::string::npos) {
        if (header->size() > kTvHttpMaxHeader) {
          result = kTvHttpTooLarge;
          break;
        }
        continue;
      }
      headerDone = true;
      size_t rest = header->size() - (end + 4);
      // Only this block can hold body bytes, since the blank line was not complete before it. With
      // 90 header bytes held, 50 read and the blank line at 96, rest is 40 and the body starts at
      // block + 10.
      bytes = block + (n - rest);
      n = static_cast<uint32_t>(rest);
      header->resize(end + 4);
      if (header->size() > kTvHttpMaxHeader) {
        result = kTvHttpTooLarge;
        break;
      }
      if (wantBody) {
        int64_t declared = ContentLength(*header);
        if (declared == -2 || !body->Reserve(declared > 0 ? static_cast<uint32_t>(declared) : kReadBytes)) {
          result = kTvHttpTooLarge;
          break;
        }
      }
    }
    if (wantBody && n && !body->Append(bytes, n)) {
      result = kTvHttpTooLarge;
      break;
    }
  }
  return result;
}

}  // namespace

void TvFontSetFetchClock(TvHttpClock clock) { gClockG = clock ? clock : TimeBaseMs; }

int32_t TvFontFetchHttp(const char* url, ZelMempool* pool, uint8_t** data, uint32_t* length, int32_t wantBody) {
  *data = nullptr;
  *length = 0;
  // Taken before connecting, so the time spent there counts against the deadline.
  int64_t deadline = gClockG() + kTvHttpDeadlineMs;
  std::string host, path;
  int32_t port;
  if (!url || strncmp(url, "http://", 7) != 0 || !ParseUrl(url, &host, &port, &path)) return kTvHttpBadUrl;
  ref<ZelSocket> socket;
  if (ZelSocket::Connect(pool, host.c_str(), port, &socket) != kZelOk) return kTvHttpNoConnect;
  std::string request = "GET /" + path + " HTTP/1.0 \r\n\r\n";
  if (socket->Send(request.data(), static_cast<int32_t>(request.size())) != kZelOk) return kTvHttpIoError;

  std::string header;
  Body body{pool};
  int32_t result = Receive(socket->GetFd(), wantBody, deadline, &header, &body);
  if (result == kTvHttpOk && header.compare(0, 12, "HTTP/1.0 200") != 0) result = kTvHttpNotOk;
  // A body that ended before its declared length is a cut font, not a font.
  if (result == kTvHttpOk && wantBody && ContentLength(header) > static_cast<int64_t>(body.length))
    result = kTvHttpIoError;
  // Receive may have reserved a block before it failed or the answer was refused, so the block is
  // freed here and the caller's pointer stays null.
  if (result != kTvHttpOk || !wantBody) {
    if (body.data) pool->Free(body.data);
    return result;
  }
  *data = body.data;
  *length = body.length;
  return kTvHttpOk;
}
