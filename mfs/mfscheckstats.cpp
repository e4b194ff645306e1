// Statistics of the scan: stream space, a size histogram, progress and
// the summary of object sizes.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "mfs/fsnodetable.h"
#include "mfs/fsstream.h"
#include "mfs/mfscheck_internal.h"
#include "mfs/mfscheckdb.h"
#include "mfs/nmscan.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"

using namespace mfscheck_internal;

namespace {

// Gathers figures while a scan hands over one node at a time, and prints them when the scan ends.
// The classes take During for each node and After for the report, and Progress also needs Before
// to learn the number of nodes. PrintSizes cannot tell which object type a plain file belongs to
// until all objects have been seen, so it stores plain file sizes and sorts them into categories
// in After.
constexpr uint32_t kInlineBytes = 452;

// The text lives in one static buffer that the next call overwrites, so it must be used before
// then.
const char* LocalTimeText() {
  static char text[64];
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
  return text;
}

}  // namespace

namespace mfscheck {

void PrintStreams::During(const FsNode* h, const uint8_t*, uint32_t) {
  if (h->typeM != FsFile::tyStream) return;
  uint64_t count = h->sizeM, size = h->sRecInUseM;
  // The header's figures stand unless the stream can be opened, and each is replaced separately,
  // so one failed query keeps the header's value for that figure. Stop is reached whether or not
  // the queries succeed.
  if (FsStream::Play(nullptr, h->idM, h->sRecMaxM, 0) == kZelOk) {
    int32_t allocated = 0, sRec = 0;
    if (FsStream::GetCRecAllocated(h->idM, &allocated) == kZelOk) count = static_cast<uint32_t>(allocated);
    if (FsStream::GetSRec(h->idM, 0, &sRec) == kZelOk) size = static_cast<uint32_t>(sRec);
    FsStream::Stop(h->idM);
  }
  // Dividing after the product loses at most part of one block per stream: 8 records of 131072
  // bytes add 2048 blocks.
  cBlocksM += static_cast<int64_t>(count * size / 512);
}

void PrintStreams::After() { PRINT(3, "Total stream space used: %lld blocks\n", static_cast<long long>(cBlocksM)); }

Histogram::Histogram(uint32_t bucket)
    : sBucketM(bucket), countsM("Histogram", &HashTable::HashInt, &HashTable::CmpInt, nullptr, nullptr) {
  // During divides by the bucket width.
  ZelAssert(bucket > 0);
}

void Histogram::During(const FsNode* h, const uint8_t*, uint32_t) {
  // A node of no known type is damage on the disk, not a reason to stop:
  // it counts with size 0, as its tar header says.
  bool known = h->typeM == FsFile::tyFile || h->typeM == FsFile::tyStream || h->typeM == FsFile::tyDir ||
               h->typeM == FsFile::tyDb;
  // The bucket number itself is the key and the count is the value, both held as pointers, so
  // there is no object to own. With a width of 1000, a size of 2500 gives key 2, which After
  // prints as 2000.
  void* key = reinterpret_cast<void*>(static_cast<uintptr_t>((known ? ReportSize(h) : 0) / sBucketM));
  // A bucket not met before has to come back as null, which reads as 0.
  intptr_t count = reinterpret_cast<intptr_t>(countsM.Lookup(key));
  countsM.Insert(key, reinterpret_cast<void*>(count + 1));
}

void Histogram::After() {
  PRINT(4, "Histogram Data:\n");
  PRINT(4, "    File Size    Number of Files\n");
  for (countsM.First(); countsM.IsValid(); countsM.Next()) {
    uint64_t bucket = reinterpret_cast<uintptr_t>(countsM.Key());
    PRINT(3, "    %010llu   %08ld\n", static_cast<unsigned long long>(bucket * sBucketM),
          static_cast<long>(reinterpret_cast<intptr_t>(countsM.Value())));
  }
}

void Progress::Before() {
  PRINT(4, "mfscheck started at %s\n", LocalTimeText());
  FsNodeTable* table = FsTheNodeTable();
  // Kept at 1 or more because During divides by it.
  cNodesM = table && table->Size() ? table->Size() : 1;
}

void Progress::During(const FsNode*, const uint8_t*, uint32_t index) {
  // The product is taken in 64 bits so that a large index cannot overflow; index 50 of 200 gives
  // 25.
  int32_t percent = static_cast<int32_t>(static_cast<uint64_t>(index) * 100 / cNodesM);
  if (percent != iLastM) {
    fflush(stdout);
    iLastM = percent;
  }
}

void Progress::After() { PRINT(4, "mfscheck finished at %s\n", LocalTimeText()); }

void PrintSizes::Count(int32_t category, uint32_t size) {
  Row& r = rowsM[category];
  r.count++;
  uint64_t pages = 0;
  // Sizes above the inline limit round up to 512-byte units and then to a multiple of 8: 453 bytes
  // count as 8 pages, 5000 bytes need 10 and count as 16. Widening first keeps the sum from
  // wrapping for sizes near 4 GB.
  if (size > kInlineBytes) pages = ((static_cast<uint64_t>(size) + 511) / 512 + 7) & ~7ull;
  if (pages == 0) r.inline_++;
  r.bytes += size;
  r.pages += static_cast<int64_t>(pages);
}

void PrintSizes::During(const FsNode* h, const uint8_t* contents, uint32_t) {
  if (h->typeM == FsFile::tyFile) {
    // Held by id until After, since an object that refers to this file may come later in the scan.
    plainM[h->idM] = h->sizeM;
  } else if (h->typeM == FsFile::tyDir) {
    Count(1, h->sizeM);
  } else if (h->typeM == FsFile::tyDb && contents) {
    uint32_t end = h->sizeM;
    // Taking the smaller value keeps the walk within the node's size when the contents claim more.
    if (end >= kDbFileHeader) end = std::min(end, Get32(contents + 4) & 0xFFFFFF);
    int32_t type = -1;
    // The first primary object sets the type for the whole file, so this pass must finish before
    // the references are recorded.
    ForEachObject(contents, end, [&](const uint8_t* obj, uint32_t) {
      if (type < 0 && FPrimaryObject(obj)) type = Get16(obj + 4);
    });
    if (type < 0) type = 0;
    // Objects of type 5 fall in category 10 and the files they refer to in 11.
    Count(2 * type, h->sizeM);
    ForEachObject(contents, end, [&](const uint8_t* obj, uint32_t sObject) {
      ForEachAttribute(obj, sObject, [&](uint32_t kind, uint32_t, bool, const uint8_t* values, uint32_t bytes) {
        if (kind != kKindFile) return;
        // A tail shorter than four bytes is ignored, and a file named more than once keeps the
        // type written last.
        for (uint32_t i = 0; i + 4 <= bytes; i += 4) referredTypeM[Get32(values + i)] = type;
      });
    });
  }
}

void PrintSizes::After() {
  for (auto& [fsid, size] : plainM) {
    auto it = referredTypeM.find(fsid);
    Count(it == referredTypeM.end() ? 0 : 2 * it->second + 1, size);
  }
  std::map<int32_t, std::string> typeNames;
  ZelMempool* pool = nullptr;
  if (ZelMempool::CreatePrivate("PrintSizes", 0x40000, nullptr, &pool) == kZelOk && pool) {
    {
      // The inner block ends the scan before its pool is destroyed.
      NmScanNoTrans scan(pool, "/ObjectType", nullptr, nullptr);
      for (; scan.FValid(); scan.Next()) {
        std::string name;
        int32_t type = 0;
        if (MfsCheckTheDatabase()->ObjectTypeName(pool, scan.GetFsId(), &name, &type)) typeNames[type] = name;
      }
    }
    pool->~ZelMempool();
  }
  PRINT(4, "Summary of object sizes:\n\n");
  PRINT(4, "%-20s   %6s   %6s   %8s   %6s\n", "type", "total", "inline", "bytes", "pages");
  PRINT(4, "%s\n", std::string(58, '-').c_str());
  Row total;
  for (auto& [category, r] : rowsM) {
    if (r.count == 0) continue;
    std::string name;
    if (category == 0) {
      name = "plain file";
    } else if (category == 1) {
      name = "directory";
    } else {
      auto it = typeNames.find(category / 2);
      name = it != typeNames.end() ? it->second : "type " + std::to_string(category);
      if (category % 2) name += " file";
    }
    PRINT(3, "%-20s   %6d   %6d   %8lld   %6lld\n", name.c_str(), r.count, r.inline_,
          static_cast<long long>(r.bytes), static_cast<long long>(r.pages));
    total.count += r.count;
    total.inline_ += r.inline_;
    total.bytes += r.bytes;
    total.pages += r.pages;
  }
  PRINT(3, "\n");
  PRINT(3, "%-20s   %6d   %6d   %8lld   %6lld\n", "TOTAL", total.count, total.inline_,
        static_cast<long long>(total.bytes), static_cast<long long>(total.pages));
}

}  // namespace mfscheck
