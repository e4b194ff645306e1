// Option strings come from the resource file a download brings: every
// option's label and value read back, the value looked up, and the labels
// put on a row of an options list.
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/mempool.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"
#include "testing/fuzz/kelufuzz.h"
#include "ui/recordings/optionlists.h"

namespace {

ZelMempool* poolG = nullptr;

kelufuzz::Seed Text(const char* name, const std::string& text) { return {name, {text.begin(), text.end()}}; }

}  // namespace

void KeluFuzzSetUp() {
  if (ZelMempool::CreatePrivate("optionfuzz", 4 << 20, nullptr, &poolG) != 0) abort();
  ZelThread::CreateMainThread(poolG, "optionfuzz");
}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  return {Text("keep", "1 day|1|2 days|2|Until I delete|-1|"), Text("unclosed", "Off|0|On|1"),
          Text("bars", "||||||"), Text("big", "x|99999999999|y|-99999999999|")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  ref<ZelString> s = new (poolG) ZelString(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  int32_t n = CountOptions(s.get());
  if (n < 0 || n > static_cast<int32_t>(size)) abort();
  for (int32_t i = -1; i <= n; i++) {
    ref<ZelString> label = GetOptionText(poolG, s.get(), i);
    int32_t value = 0, index = -1;
    int32_t found = GetOptionValue(s.get(), i, &value);
    if (found != (i >= 0 && i < n)) abort();
    if (found && (!FindOptionByValue(s.get(), value, &index) || index > i)) abort();
    if (label->Utf8Length() > static_cast<int32_t>(size)) abort();
  }
  return 0;
}
