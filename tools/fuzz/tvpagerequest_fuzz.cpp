// Request heads from a browser (any local program can connect): whatever
// arrives is answered with a status, never more than the fixed routes, and
// a key is accepted only with the token and a loopback Host.
#include <cstring>
#include <string>
#include <vector>

#include "testing/fuzz/kelufuzz.h"
#include "../tvpagerequest.h"

void KeluFuzzSetUp() {}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  auto seed = [](const char* name, const char* text) {
    return kelufuzz::Seed{name, std::vector<uint8_t>(text, text + strlen(text))};
  };
  return {seed("page", "GET /?t=0123456789abcdef HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n"),
          seed("key", "POST /key?t=0123456789abcdef&k=PLAY HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n"),
          seed("foreign", "GET /screen.png?t=x HTTP/1.0\r\nHost: example.org\r\nHost: 127.0.0.1\r\n\r\n"),
          seed("long", "GET /?t=0123&&&=&k= HTTP/1.1\r\nHost: localhost:99999999999\r\n\r\n")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string head(reinterpret_cast<const char*>(data), size);
  tvpage::Request request;
  const int status = tvpage::Check(head, "0123456789abcdef", 8080, &request);
  if (status != 400 && status != 403 && status != 404 && status != 405 && status != 200) __builtin_trap();
  if (status == 200 && tvpage::RouteOf(request.path) == tvpage::Route::kNone) __builtin_trap();
  return 0;
}
