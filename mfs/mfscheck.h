#pragma once
// mfscheck: checks the higher layer of a volume (directory nodes, database
// files, every reference count) in one volume scan, can repair counts and
// the name space, dump every file as tar members and print statistics.
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mfs/fsscan.h"
#include "mfs/fstool.h"
#include "runtime/hash.h"

struct FsNode;
class ZelMempool;

// The tool's message sink: 0 warning, 1 severe, 2 fatal (counted), 3
// information, 4 heading.
FsToolSink* MfsCheckSink();

// The tool's own classes keep to a namespace: keluapp links every tool.
namespace mfscheck {

// Integer values by fsid; a missing key reads as 0.
class SparseArray {
 public:
  SparseArray();
  int32_t Get(uint32_t fsid);
  void Set(uint32_t fsid, int32_t value);  // 0 removes the key
  void Add(uint32_t fsid, int32_t delta) { Set(fsid, Get(fsid) + delta); }
  bool Has(uint32_t fsid) { return table.Lookup(Key(fsid)) != nullptr; }
  void Clear() { table.Clear(); }
  // Keys in the table's order.
  std::vector<uint32_t> Keys();
  HashTable table;

  static void* Key(uint32_t fsid) { return reinterpret_cast<void*>(static_cast<uintptr_t>(fsid)); }
};

class IntBag {
 public:
  IntBag();
  ~IntBag();
  IntBag(const IntBag&) = delete;
  IntBag& operator=(const IntBag&) = delete;
  void Add(int32_t value);
  int32_t Count() const { return cUsedM; }
  int32_t At(int32_t i) const { return pItemsM[i]; }

 private:
  void Expand();
  int32_t* pItemsM;
  int32_t cUsedM;
  int32_t cRoomM;
};

// An IntBag per fsid.
class SparseBagArray {
 public:
  SparseBagArray();
  IntBag* Get(uint32_t fsid);  // null when none
  IntBag* GetOrMake(uint32_t fsid);
  void Forget(uint32_t fsid) { table.Remove(SparseArray::Key(fsid)); }
  std::vector<uint32_t> Keys();
  HashTable table;
};

// A directory node's entries as the scan read them, for the name walk.
struct MfsCheckDirEntry {
  uint32_t fsid;
  uint8_t type;
  std::string name;
};
struct MfsCheckDirNode {
  bool leaf = false;
  std::vector<MfsCheckDirEntry> entries;
};

class RefCount : public FsScanOp {
 public:
  RefCount(bool fix, bool pedantic, bool allRefs, const std::vector<uint32_t>& findRefs);
  void Before() override {}
  void During(const FsNode* header, const uint8_t* contents, uint32_t index) override;
  void After() override;

  // Every name that reaches each file (not directories), walking the tree
  // from the root as far as the scanned nodes can be read.
  // The named directories go to dirs when given.
  std::map<uint32_t, std::vector<std::string>> NamesByFile(std::vector<std::string>* dirs = nullptr);

 private:
  void CheckDirectory(const FsNode* h, const uint8_t* contents);
  void CheckDatabaseFile(const FsNode* h, const uint8_t* contents);
  bool CheckObject(uint32_t fsid, const uint8_t* obj, uint32_t sObject, bool* primary,
                   bool* secondary);
  void CollectReferences(uint32_t fsid, const uint8_t* obj, uint32_t sObject);
  void PrintReferences(uint32_t fsid);
  void RemoveDangling();
  void DestroyFile(uint32_t fsid);
  void CompareCounts();
  void RebuildNameSpace(ZelMempool* pool);
  int32_t Computed(uint32_t fsid);
  void WalkDirectory(uint32_t fsid, const std::string& path, std::set<uint32_t>* seen,
                     std::map<uint32_t, std::vector<std::string>>* names,
                     std::vector<std::string>* dirs);

  bool fFixM;
  bool fPedanticM;
  bool fAllRefsM;
  std::vector<uint32_t> findRefsM;
  SparseBagArray fromDirsM;
  SparseBagArray fromFileRefsM;
  SparseBagArray fromObjRefsM;
  SparseBagArray fromDerivedM;
  SparseArray storedM;
  SparseArray typesM;  // node types, for the rebuild
  SparseArray dbFilesM;
  SparseArray usedM;
  SparseArray corruptM;
  bool fDirsDamagedM;
  SparseArray destroyedM;
  // Directory pages, kept for the rebuild only.
  std::map<uint32_t, MfsCheckDirNode> dirPagesM;
  std::vector<uint32_t> dirOrderM;
};

// The number pattern of a dump name: the first "%d"-style conversion (flags
// "0" and "-", a width, "l", then d, i or u) takes the number, "%%" is one
// "%", everything else is literal. False (and the name unchanged) when the
// name has no such pattern.
bool MfsCheckDumpName(const std::string& pattern, int32_t number, std::string* out);

// One tar header block for the node.
void MfsCheckTarHeader(const FsNode* h, uint8_t block[512]);
// A number field of width n: octal digits right-aligned in n - 2 bytes, a
// blank and a NUL; a value with more digits in the base-256 form.
void MfsCheckTarNumber(uint8_t* field, uint32_t width, uint64_t value);

class Dump : public FsScanOp {
 public:
  static constexpr uint64_t kSwitchBytes = 0x7fff0000;
  // Ends the process with status 1 when the output cannot be made.
  explicit Dump(const std::string& name, uint64_t switchBytes = kSwitchBytes);
  ~Dump() override;
  void Before() override {}
  void During(const FsNode* header, const uint8_t* contents, uint32_t index) override;
  void After() override;

 private:
  void Open();
  // Buffers bytes; false after a failed write.
  bool Put(const void* data, uint32_t size);
  bool Flush();
  bool DumpStream(const FsNode* h, const char** why);
  [[noreturn]] void Fail(const char* why);

  std::string patternM;
  bool fNumberedM;
  int32_t iFileM;
  std::string nameM;
  int fdM;
  uint64_t cTotalM;
  uint64_t cSwitchM;
  std::vector<uint8_t> bufferM;
  uint32_t cBufferedM;
};

class PrintStreams : public FsScanOp {
 public:
  void Before() override {}
  void During(const FsNode* header, const uint8_t* contents, uint32_t index) override;
  void After() override;

 private:
  int64_t cBlocksM = 0;
};

class Histogram : public FsScanOp {
 public:
  explicit Histogram(uint32_t bucket);
  void Before() override {}
  void During(const FsNode* header, const uint8_t* contents, uint32_t index) override;
  void After() override;

 private:
  uint32_t sBucketM;
  HashTable countsM;  // bucket -> files; buckets may pass 32 bits
};

class Progress : public FsScanOp {
 public:
  void Before() override;
  void During(const FsNode* header, const uint8_t* contents, uint32_t index) override;
  void After() override;

 private:
  uint32_t cNodesM = 1;
  int32_t iLastM = -1;
};

class PrintSizes : public FsScanOp {
 public:
  void Before() override {}
  void During(const FsNode* header, const uint8_t* contents, uint32_t index) override;
  void After() override;

 private:
  struct Row {
    int32_t count = 0, inline_ = 0;
    int64_t bytes = 0, pages = 0;
  };
  void Count(int32_t category, uint32_t size);
  std::map<int32_t, Row> rowsM;
  // Plain files and their sizes, classified after the scan by referrer.
  std::map<uint32_t, uint32_t> plainM;
  std::map<uint32_t, int32_t> referredTypeM;  // plain file -> type of a referring object
};

}  // namespace mfscheck

int mfscheck_main(int argc, char** argv);
