// Sorted index files from outside (the guide's indexes arrive in slices)
// through the index reader: the key file's header and block keys, the
// bisection over blocks and inside a block, the block cache. Input: a
// byte choosing the comparator, a big-endian u16 key-file length, the key
// file, then the index file; both are linked under a fresh directory.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/core/dbindexreader.h"
#include "db/core/dbindexwriter.h"
#include "db/core/fuzz/dbfuzzvolume.h"
#include "mfs/nmpath.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr DbCompareFn kCompare[] = {DbCompareKey4, DbCompareKey8, DbCompareKey12, DbCompareKey16, DbCompareKey64};
constexpr int kInputsPerVolume = 256;
int inputsG = 0;

Bytes FileAt(const std::string& path) {
  Bytes out;
  dbfuzz::Tx([&]() -> ZelStatus {
    uint32_t fsid = 0, got = 0, size = 0;
    uint8_t type = 0;
    ZelStatus s = NmPath::Lookup(dbfuzz::pool, path.c_str(), &fsid, &type);
    if (!s) s = FsFile::Get(TmTransaction::Current(), FsFile::tyFile, fsid, nullptr, 0, &got, &size);
    if (s) return s;
    out.assign(size, 0);
    return FsFile::Get(TmTransaction::Current(), FsFile::tyFile, fsid, out.data(), size, &got, &size);
  });
  return out;
}

// An index the writer builds: n entries of e bytes (keys 0, 3, 6, ...).
kelufuzz::Seed Written(const char* name, int compare, uint32_t e, uint32_t n, uint32_t block) {
  ref<DbIndexWriter> w = new (dbfuzz::pool) DbIndexWriter();
  if (w->Init(e, 1 << 16, block, "/Seeds", name, kCompare[compare])) abort();
  Bytes entry(e, 0);
  for (uint32_t i = 0; i < n; i++) {
    uint32_t k = (n - i) * 3;
    for (uint32_t b = 0; b < 4 && b < e; b++) entry[b] = static_cast<uint8_t>(k >> (24 - 8 * b));
    entry[e - 1] = static_cast<uint8_t>(i);
    if (w->Add(entry.data())) abort();
  }
  if (w->Finish(20000)) abort();
  Bytes key = FileAt(std::string("/Seeds/") + name + ".key"), index = FileAt(std::string("/Seeds/") + name + ".index");
  Bytes in{static_cast<uint8_t>(compare), static_cast<uint8_t>(key.size() >> 8), static_cast<uint8_t>(key.size())};
  in.insert(in.end(), key.begin(), key.end());
  in.insert(in.end(), index.begin(), index.end());
  return {name, in};
}

uint32_t Be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }

}  // namespace

void KeluFuzzSetUp() { dbfuzz::SetUp(); }

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  return {Written("small8", 1, 8, 10, 512), Written("blocks4", 0, 4, 700, 512), Written("wide16", 3, 16, 100, 1024)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 1u << 17) return 0;
  if (++inputsG % kInputsPerVolume == 0) dbfuzz::Remount();
  DbCompareFn compare = kCompare[data[0] % 5];
  size_t keyBytes = (size_t{data[1]} << 8) | data[2];
  if (3 + keyBytes > size) return 0;
  const uint8_t* key = data + 3;
  const uint8_t* index = key + keyBytes;
  uint32_t indexBytes = static_cast<uint32_t>(size - 3 - keyBytes);
  std::string dir = "/Fuzz/" + std::to_string(inputsG);
  ZelStatus s = dbfuzz::Tx([&]() -> ZelStatus {
    TmTransaction* t = TmTransaction::Current();
    uint32_t k = 0, i = 0;
    ZelStatus e = FsFile::Put(t, key, static_cast<uint32_t>(keyBytes), &k);
    if (!e) e = FsFile::Put(t, index, indexBytes, &i);
    if (!e) e = NmPath::LinkMakingDirectories(dbfuzz::pool, (dir + "/I.key").c_str(), k);
    if (!e) e = NmPath::LinkMakingDirectories(dbfuzz::pool, (dir + "/I.index").c_str(), i);
    return e;
  });
  if (s) return 0;
  ref<DbIndexReader> r = new (dbfuzz::pool) DbIndexReader(dir.c_str(), "I", 3 * 4096, compare);
  uint32_t count = 0;
  ZelTime stamp;
  r->Count(&count);
  r->GetStamp(&stamp);
  // Entries are copied at the key file's entry size: only sizes a caller
  // could hold get the seeks.
  uint32_t entrySize = keyBytes >= 4 ? Be32(key) : 0;
  if (entrySize == 0 || entrySize > 4096) return 0;
  Bytes probe(entrySize, 0), out(entrySize);
  r->First(out.data(), &stamp);
  for (int round = 0; round < 4; round++) {
    if (round == 1) std::fill(probe.begin(), probe.end(), 0xFF);
    if (round == 2) memcpy(probe.data(), index, std::min<size_t>(entrySize, indexBytes));
    if (round == 3) std::fill(probe.begin(), probe.end(), 0x01);
    r->Seek(probe.data(), out.data(), &stamp);
    r->SeekBefore(probe.data(), out.data(), &stamp);
  }
  for (int n = 0; n < 64 && r->Seek(probe.data(), out.data(), &stamp) == 0; n++) probe = out;
  return 0;
}
