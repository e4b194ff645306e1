// Resource texts from outside (the resource file comes with the service's
// software) read as formats: only a text whose conversions match the
// caller's is formatted, with the arguments the caller would pass.
#include <cstring>
#include <string>
#include <vector>

#include "db/core/fuzz/dbfuzzvolume.h"
#include "ui/setup/resourceformat.h"

void KeluFuzzSetUp() { dbfuzz::SetUp(); }

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  auto seed = [](const char* name, const char* text) {
    return kelufuzz::Seed{name, std::vector<uint8_t>(text, text + strlen(text))};
  };
  return {seed("string", "The guide could not be loaded. %s"), seed("hours", "Purchases open %d hour%s before."),
          seed("percent", "100%% %-5.2s %03x"), seed("bad", "%n%*d%f %")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  // With the arguments the screens pass for the two shapes they use.
  ref<ZelString> out;
  FormatTextChecked(&out, dbfuzz::pool, text.c_str(), 0x220072, "s", "text");
  FormatTextChecked(&out, dbfuzz::pool, text.c_str(), 0x110091, "ds", 24, "s");
  return 0;
}
