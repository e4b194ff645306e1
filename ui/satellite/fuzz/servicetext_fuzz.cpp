// Card and service texts (the card's messages, menus and mail) through the
// cleaner with every argument the callers use and some they do not: byte 0
// picks the destination size, byte 1 the wrap column, byte 2 the line limit
// and the two flags, the rest is the text. The destination is an exact heap
// block, so a write past it is caught; the answer must fit it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/fuzz/kelufuzz.h"
#include "ui/satellite/tvapgutil.h"

void KeluFuzzSetUp() {}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  auto seed = [](const char* name, uint8_t size, uint8_t wrap, uint8_t limits, const std::string& text) {
    std::vector<uint8_t> in = {size, wrap, limits};
    in.insert(in.end(), text.begin(), text.end());
    return kelufuzz::Seed{name, in};
  };
  return {
      seed("message", 82, 40, 0x02 | 0x10, "Press ~ to buy\r\nthis showing now\t$3.99"),
      seed("leading", 82, 61, 0x02 | 0x10 | 0x20, "   indented\tline\n\x80\x9f high bytes"),
      seed("unlimited", 255, 255, 0x0F, std::string(200, 'x') + "~~~~"),
      seed("tiny", 2, 1, 0x01, "~a"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t dstSize = data[0];
  const int32_t wrap = data[1] == 255 ? -1 : data[1];
  const int32_t limit = (data[2] & 0x0F) == 0x0F ? -1 : data[2] & 0x0F;
  const int32_t keepBreaks = (data[2] >> 4) & 1;
  const int32_t keepBlanks = (data[2] >> 5) & 1;
  const int32_t srcLength = static_cast<int32_t>(size - 3);
  char* src = static_cast<char*>(malloc(size - 3 + 1));
  memcpy(src, data + 3, size - 3);
  char* dst = static_cast<char*>(malloc(dstSize > 0 ? static_cast<size_t>(dstSize) : 1));
  const int32_t n = FormatServiceText(src, srcLength, dst, dstSize, wrap, limit, keepBreaks, keepBlanks);
  if (n < 0 || (n > 0 && (n >= dstSize || dst[n] != '\0' || strlen(dst) != static_cast<size_t>(n)))) abort();
  for (int32_t i = 0; i < n; i++)
    if (dst[i] != '\n' && (dst[i] < 0x20 || dst[i] > 0x7D)) abort();
  free(dst);
  free(src);
  return 0;
}
