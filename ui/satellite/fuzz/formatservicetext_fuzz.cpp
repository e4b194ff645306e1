// Card and service texts from outside through the cleaning into buffers of
// every size the callers use and a few they do not: the buffer is exactly
// its size, so a write past it is caught, and the answer must match the
// text left in it. Byte 0 picks the buffer size, byte 1 the wrap column,
// byte 2 the line limit and the two flags, the rest is the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "testing/fuzz/kelufuzz.h"
#include "ui/satellite/formatservicetext.h"

void KeluFuzzSetUp() {}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  auto seed = [](const char* name, uint8_t size, uint8_t wrap, uint8_t mode, const char* text) {
    std::vector<uint8_t> in = {size, wrap, mode};
    in.insert(in.end(), text, text + strlen(text));
    return kelufuzz::Seed{name, in};
  };
  return {seed("card", 82, 40, 0x0A, "Your card\r\nneeds ~ to   renew\tnow"),
          seed("song", 82, 61, 0x0E, "\x85  Title of the song that runs long"),
          seed("short", 4, 0xFF, 0xFF, "a longer text than the buffer"),
          seed("tabs", 20, 3, 0x03, "\t\t\t~~~\x01\x7f")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t bufferSize = data[0] % 100;
  const int32_t wrap = data[1] == 0xFF ? -1 : data[1] % 90;
  const int32_t lines = (data[2] & 7) == 7 ? -1 : data[2] & 7;
  const int32_t keepBreaks = (data[2] >> 3) & 1;
  const int32_t keepBlanks = (data[2] >> 4) & 1;
  std::vector<char> text(data + 3, data + size);
  std::vector<char> out(static_cast<size_t>(bufferSize > 0 ? bufferSize : 1), 'x');
  int32_t n = FormatServiceText(text.data(), static_cast<int32_t>(text.size()), bufferSize > 0 ? out.data() : nullptr,
                                bufferSize, wrap, lines, keepBreaks, keepBlanks);
  if (n < 0 || (bufferSize > 0 && n >= bufferSize)) abort();
  if (n > 0 && strlen(out.data()) != static_cast<size_t>(n)) abort();
  for (int32_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(out[static_cast<size_t>(i)]);
    if (c != '\n' && (c < 0x20 || c > 0x7E || c == '~')) abort();
  }
  return 0;
}
