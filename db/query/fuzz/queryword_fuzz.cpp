// The guide's text indexes from outside (they arrive in slices) through the
// word-index reader: seeks over chunks, walks both ways across chunk
// boundaries, range loads and look-ups. The input is the index file; the
// keys come from a fixed list and from the input's first line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/core/fuzz/dbfuzzvolume.h"
#include "db/query/queryword.h"

namespace {

constexpr int kInputsPerVolume = 256;
int inputsG = 0;

std::string Join(const std::vector<std::string>& lines) {
  std::string text = "\n";
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// Sorted "KEY TAB payload" lines, as the text indexers write them: n of
// them spread over the letters, long enough to fill several chunks.
std::vector<uint8_t> Lines(int n) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; i++) {
    char buf[64];
    snprintf(buf, sizeof buf, "%c%05d\t%x%s", 'A' + i * 26 / n, i, i + 1, i % 7 == 0 ? " 10 ff" : "");
    lines.push_back(buf);
  }
  std::string text = Join(lines);
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Words() {
  std::string text = Join({"AB\t1", "DON'T\t2 3", "MAIN\t4", "MAIN, THE\t5", "MAINLY\t6 7 8", "ZEBRA-CROSSING\t9"});
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

void KeluFuzzSetUp() { dbfuzz::SetUp(); }

std::vector<kelufuzz::Seed> KeluFuzzSeeds() { return {{"words", Words()}, {"chunks", Lines(3000)}}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 17) return 0;
  if (++inputsG % kInputsPerVolume == 0) dbfuzz::Remount();
  uint32_t fsid = dbfuzz::PutFile(data, static_cast<uint32_t>(size));
  if (!fsid) return 0;
  std::string first;
  for (size_t i = size && data[0] == '\n' ? 1 : 0; i < size && data[i] != '\t' && data[i] != '\n' && first.size() < 40; i++)
    first += data[i] ? static_cast<char>(data[i]) : ' ';
  ref<QueryWord> reader = new (dbfuzz::pool) QueryWord();
  reader->Attach(fsid);
  dbfuzz::Tx([&]() -> ZelStatus {
    ZelCoreArray out(dbfuzz::pool, kOwnerDatabase);
    for (const char* key : {"", "A", "MAIN", "M00000", "Z99999", "~", first.c_str()}) {
      int32_t exact = 0, before = 0, after = 0;
      reader->Seek(key, &exact, 0);
      reader->Seek(key, &exact, 1);
      reader->GetNextEntries(key, nullptr, 5, &out);
      reader->GetPrevEntriesTruncated(key, nullptr, 5, &out);
      reader->GetEntriesEndingAt(key, nullptr, 5, &out);
      if (*key) reader->LoadRange(key, 3, 3, &before, &after, &out);
      reader->LookupAll(key, &out, 1, 20);
      ref<ZelString> line;
      for (int n = 0; n < 3 && reader->ReadNext(nullptr, &line) == 0; n++) {
      }
      for (int n = 0; n < 3 && reader->ReadPrev(nullptr, &line) == 0; n++) {
      }
    }
    return ZelStatus{kZelOk};
  });
  // The file goes with its reference, so the volume does not fill.
  dbfuzz::Tx([&]() -> ZelStatus { return FsFile::Deref(TmTransaction::Current(), fsid); });
  return 0;
}
