// IR code records as downloads deliver them: the own format's attribute
// value lists and the compact format's device and protocol values, read
// into a record's rows. Whatever the values, every command's once and
// repeat parts lie inside its row, and the rows encode for the micro.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "input/hangoformatwave.h"
#include "input/irencoders.h"
#include "input/keluformatwave.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "testing/fuzz/kelufuzz.h"

namespace {

ZelMempool* poolG = nullptr;

// Big-endian words; 0 past the end.
struct Reader {
  const uint8_t* p;
  size_t n;
  uint32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v = v << 8 | (n ? (n--, *p++) : 0);
    return v;
  }
  std::vector<uint32_t> List(uint32_t cap) {
    uint32_t count = Word() % (cap + 1);
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < count; i++) v.push_back(Word());
    return v;
  }
};

struct Writer {
  std::vector<uint8_t> bytes;
  Writer& W(uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<uint8_t>(v >> s));
    return *this;
  }
  Writer& L(const std::vector<uint32_t>& v) {
    W(static_cast<uint32_t>(v.size()));
    for (uint32_t x : v) W(x);
    return *this;
  }
};

void Check(IrDbInterface* r, int32_t rows) {
  for (int32_t c = -1; c <= rows; c++) {
    int32_t n = 0;
    const uint32_t* e = r->Fetch(&n, c);
    if (!e) continue;  // the blaster sends nothing of such a command
    int32_t once = r->Once(c), repeat = r->Repeat(c);
    if (once < 0 || repeat < 0 || once + repeat > n) {
      fprintf(stderr, "irrecord: command %d splits %d + %d of %d entries\n", c, once, repeat, n);
      abort();
    }
    std::vector<uint16_t> train;
    for (int32_t i = 0; i < n; i++) train.push_back(static_cast<uint16_t>(e[i]));
    IrBlastRecord record = {static_cast<uint32_t>(r->Carrier()), static_cast<uint32_t>(train.size()), 0, train.data()};
    NewAtmel encoded(record);
    if (encoded.Size() > NewAtmel::kBytes) abort();
  }
}

}  // namespace

void KeluFuzzSetUp() {
  if (ZelMempool::CreatePrivate("irfuzz", 4u << 20, nullptr, &poolG) != 0) abort();
  ZelSetLogMin(-1);  // the records' complaints are expected here
}

// The layout: flags (bit 0: a cable box), the own format's rows (count,
// then row index and value list each), then the compact format's protocol
// (id, options, outcodes, 14 timing words) and device (carrier, syscode,
// repeats, key codes).
std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  auto compact = [](Writer& w, uint32_t id, std::vector<uint32_t> options, std::vector<uint32_t> outcodes) {
    w.W(id).L(options).L(outcodes);
    for (uint32_t t : {0x9200u, 0x9100u, 0xC500u, 0x9000u, 0u, 10u, 30u, 50u, 160u, 80u, 1000u, 2000u, 0u, 0u})
      w.W(t);
    w.W(105).W(0x1234).W(0).L({1, 2, 3, 0x85, 5});
  };
  Writer own;
  own.W(0).W(3).W(1).L({9, 48, 1, 2, 20, 30, 40, 50, 60, 70}).W(23).L({0, 0, 0, 0, 7}).W(4).L({0, 48, 40, 9, 1, 2});
  compact(own, 1, {0, 0, 0x30}, {0x03, 0xFF});
  Writer frames;
  frames.W(1).W(0);
  compact(frames, 1, {0x80, 0x02, 0xF3}, {0x03, 0xF0, 0x3F, 0x0B, 0x5E});
  Writer eleven;
  eleven.W(0).W(0);
  compact(eleven, 11, {0x02, 0x03, 0}, {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x91, 0x92});
  return {{"own-and-compact", own.bytes}, {"repeat-frames-cable", frames.bytes}, {"format-eleven", eleven.bytes}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const uint32_t flags = in.Word();

  std::vector<std::vector<uint32_t>> lists(KeluFormatWave::kRows);
  IrValueList rows[KeluFormatWave::kRows] = {};
  for (uint32_t k = 0, count = in.Word() % 32; k < count; k++) {
    uint32_t row = in.Word() % KeluFormatWave::kRows;
    lists[row] = in.List(64);
    rows[row] = {lists[row].data(), static_cast<int32_t>(lists[row].size())};
  }
  ref<KeluFormatWave> own = new (poolG) KeluFormatWave();
  own->CopyRows(rows);
  Check(own.get(), KeluFormatWave::kRows);

  IrFormatValues format;
  format.id = static_cast<int32_t>(in.Word());
  std::vector<uint32_t> options = in.List(4), outcodes = in.List(10);
  format.options = options.data();
  format.optionCount = static_cast<int32_t>(options.size());
  format.outcodes = outcodes.data();
  format.outcodeCount = static_cast<int32_t>(outcodes.size());
  for (int32_t* w : {&format.logic1, &format.logic0, &format.lead, &format.repeat, &format.end, &format.timedb1,
                     &format.timedb2, &format.timedb3, &format.timedw1, &format.timedw2, &format.word1,
                     &format.word2})
    *w = static_cast<int32_t>(in.Word());
  in.Word();
  in.Word();
  IrBlastValues blast;
  blast.carrier = static_cast<int32_t>(in.Word());
  blast.syscode = static_cast<int32_t>(in.Word());
  blast.numRepeats = static_cast<int32_t>(in.Word());
  std::vector<uint32_t> keys = in.List(40);
  blast.keyCodes = keys.data();
  blast.keyCodeCount = static_cast<int32_t>(keys.size());
  ref<HanGoFormatWave> compact = new (poolG) HanGoFormatWave();
  compact->CopyDbData(flags & 1 ? 'C' : 'S', format, blast);
  Check(compact.get(), compact->Rows());
  return 0;
}
