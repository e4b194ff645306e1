#include "mfs/mfscheck.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "mfs/fsnodetable.h"
#include "mfs/fsstream.h"
#include "mfs/fsvolume.h"
#include "mfs/mfscheckdb.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zelinit.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "runtime/zelwrite.h"

namespace {

// Object record and file layout of the database (big-endian).
constexpr uint32_t kDbFileHeader = 8;
constexpr uint32_t kDbObjectHeader = 16;
constexpr uint16_t kDbPrimary = 0x2000;
constexpr uint16_t kDbSecondary = 0x1000;
constexpr uint16_t kDbDeleted = 0x0020;
constexpr uint16_t kDbUnusedBits = 0x0FFF;
constexpr uint16_t kDbAttrIndexMade = 0x2000;
constexpr uint32_t kDbAttrIndexUsed = 5;
constexpr uint32_t kDbAttrIndexUsedBy = 6;
constexpr uint32_t kKindObject = 2;
constexpr uint32_t kKindFile = 3;
constexpr uint32_t kInlineBytes = 452;
constexpr uint32_t kTarBlock = 512;
constexpr uint32_t kTarBlocksPerWrite = 20;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

FsToolSink sinkG("mfscheck", 5, 3);

#define PRINT(level, ...) MfsCheckSink()->Print(level, __VA_ARGS__)

// Walks the object records of a database file's contents; stops at the
// first slot that does not fit (f(nullptr) is never called for it).
template <class F>
bool ForEachObject(const uint8_t* contents, uint32_t end, F f) {
  uint32_t pos = kDbFileHeader;
  while (pos < end) {
    if (end - pos < kDbObjectHeader) return false;
    const uint8_t* obj = contents + pos;
    uint32_t sObject = Get16(obj), sAlloc = Get16(obj + 2);
    if (sAlloc < kDbObjectHeader || sAlloc > end - pos || sObject < kDbObjectHeader || sObject > sAlloc)
      return false;
    if (Get16(obj + 4) != 0) f(obj, sObject);
    pos += sAlloc;
  }
  return true;
}

// Calls f(kind, number, indexMade, values, valueBytes) for every attribute
// record that lies inside the object.
template <class F>
void ForEachAttribute(const uint8_t* obj, uint32_t sObject, F f) {
  uint32_t a = kDbObjectHeader;
  while (a + 4 <= sObject) {
    uint16_t head = Get16(obj + a), len = Get16(obj + a + 2);
    if (len == 0 || len > sObject - a) return;
    // A length below the header's own 4 bytes pads to a record without values.
    f(head >> 14, head & 0xFFFu, (head & kDbAttrIndexMade) != 0, obj + a + 4, len >= 4 ? len - 4u : 0u);
    a += (len + 3u) & ~3u;
  }
}

bool FPrimaryObject(const uint8_t* obj) {
  return Get32(obj + 12) == 1 || (Get16(obj + 6) & kDbPrimary) != 0;
}

uint64_t StreamBytes(const FsNode* h) {
  return static_cast<uint64_t>(h->sRecInUseM) * h->cRecRecordedM;
}

// The size the reports use: file bytes, or what a stream has recorded.
uint64_t ReportSize(const FsNode* h) {
  return h->typeM == FsFile::tyStream ? StreamBytes(h) : h->sizeM;
}

const char* LocalTimeText() {
  static char text[64];
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
  return text;
}

}  // namespace

FsToolSink* MfsCheckSink() { return &sinkG; }

namespace mfscheck {

// --- counting containers ---

SparseArray::SparseArray() : table("SparseArray", &HashTable::HashInt, &HashTable::CmpInt, nullptr, nullptr) {}

int32_t SparseArray::Get(uint32_t fsid) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(table.Lookup(Key(fsid))));
}

void SparseArray::Set(uint32_t fsid, int32_t value) {
  table.Insert(Key(fsid), reinterpret_cast<void*>(static_cast<intptr_t>(value)));
}

std::vector<uint32_t> SparseArray::Keys() {
  std::vector<uint32_t> keys;
  for (table.First(); table.IsValid(); table.Next())
    keys.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(table.Key())));
  return keys;
}

IntBag::IntBag() : pItemsM(static_cast<int32_t*>(malloc(2 * sizeof(int32_t)))), cUsedM(0), cRoomM(2) {
  ZelAssert(pItemsM != nullptr);
}

IntBag::~IntBag() { free(pItemsM); }

void IntBag::Expand() {
  int32_t room = cRoomM + cRoomM / 2;
  ZelAssert(room > cRoomM);
  auto* items = static_cast<int32_t*>(realloc(pItemsM, sizeof(int32_t) * static_cast<size_t>(room)));
  ZelAssert(items != nullptr);
  pItemsM = items;
  cRoomM = room;
}

void IntBag::Add(int32_t value) {
  if (cUsedM == cRoomM) Expand();
  pItemsM[cUsedM++] = value;
}

namespace {
void FreeBag(void* bag) { delete static_cast<IntBag*>(bag); }
}  // namespace

SparseBagArray::SparseBagArray()
    : table("SparseBagArray", &HashTable::HashInt, &HashTable::CmpInt, nullptr, &FreeBag) {}

IntBag* SparseBagArray::Get(uint32_t fsid) { return static_cast<IntBag*>(table.Lookup(SparseArray::Key(fsid))); }

IntBag* SparseBagArray::GetOrMake(uint32_t fsid) {
  IntBag* bag = Get(fsid);
  if (!bag) {
    bag = new IntBag();
    table.Insert(SparseArray::Key(fsid), bag);
  }
  return bag;
}

std::vector<uint32_t> SparseBagArray::Keys() {
  std::vector<uint32_t> keys;
  for (table.First(); table.IsValid(); table.Next())
    keys.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(table.Key())));
  return keys;
}

// --- RefCount ---

RefCount::RefCount(bool fix, bool pedantic, bool allRefs, const std::vector<uint32_t>& findRefs)
    : fFixM(fix), fPedanticM(pedantic), fAllRefsM(allRefs), findRefsM(findRefs), fDirsDamagedM(false) {}

void RefCount::During(const FsNode* h, const uint8_t* contents, uint32_t) {
  storedM.Set(h->idM, static_cast<int32_t>(h->cRefM));
  typesM.Set(h->idM, h->typeM);
  if (h->typeM == FsFile::tyDir && contents) CheckDirectory(h, contents);
  if (h->typeM == FsFile::tyDb && contents) CheckDatabaseFile(h, contents);
}

void RefCount::CheckDirectory(const FsNode* h, const uint8_t* page) {
  const long fsid = static_cast<long>(h->idM);
  const uint32_t size = h->sizeM;
  uint32_t dirSize = size >= 2 ? Get16(page) : 0;
  // A file shorter than the node header is no node, whatever it says.
  if (dirSize != size || size < 4) {
    PRINT(1, "Directory %ld, size mismatch: MFS size = %ld, dir size = %d\n", fsid, static_cast<long>(size),
          static_cast<int>(dirSize));
    fDirsDamagedM = true;
  }
  const uint32_t end = std::min(dirSize, size);
  MfsCheckDirNode* node = nullptr;
  if (fFixM) {
    node = &dirPagesM[h->idM];
    node->leaf = size >= 3 && (page[2] & 1) != 0;
    node->entries.clear();
  }
  const char* previous = nullptr;
  uint32_t previousLen = 0;
  for (uint32_t pos = 4; pos < end;) {
    uint32_t recSize = end - pos >= 6 ? page[pos + 4] : 0;
    if (recSize == 0 || recSize > end - pos || recSize % 4 != 0 || recSize < 8) {
      PRINT(1, "Directory %ld: entry has bad size (%d)\n", fsid, static_cast<int>(recSize));
      fDirsDamagedM = true;
      break;
    }
    const char* name = reinterpret_cast<const char*>(page + pos + 6);
    uint32_t nameLen = static_cast<uint32_t>(strnlen(name, recSize - 6));
    if (previous) {
      int c = memcmp(previous, name, std::min(previousLen, nameLen));
      if (c > 0 || (c == 0 && previousLen >= nameLen)) {
        PRINT(1, "Directory %ld: entries out of order\n", fsid);
        fDirsDamagedM = true;
      }
    }
    previous = name;
    previousLen = nameLen;
    uint32_t target = Get32(page + pos);
    fromDirsM.GetOrMake(target)->Add(static_cast<int32_t>(h->idM));
    if (node) node->entries.push_back({target, page[pos + 5], std::string(name, nameLen)});
    pos += recSize;
  }
}

bool RefCount::CheckObject(uint32_t fsid, const uint8_t* obj, uint32_t sObject, bool* primary,
                           bool* secondary) {
  const long id = static_cast<long>(fsid);
  bool good = true;
  uint16_t bits = Get16(obj + 6);
  bool isPrimary = FPrimaryObject(obj), isSecondary = (bits & kDbSecondary) != 0;
  if (isPrimary) {
    // Still the file's primary object, flagged secondary or not.
    if (isSecondary) {
      PRINT(1, "Object in file %ld is both primary and secondary\n", id);
      good = false;
    }
    if (*primary) {
      PRINT(1, "Found two primary objects in file %ld\n", id);
      good = false;
    }
    *primary = true;
  } else if (isSecondary) {
    if (*secondary) {
      PRINT(1, "Found two secondary objects in file %ld\n", id);
      good = false;
    }
    *secondary = true;
  }
  if (bits & kDbDeleted) {
    PRINT(1, "Deleted object found in file %ld\n", id);
    good = false;
  }
  if (bits & kDbUnusedBits & ~kDbDeleted) {
    PRINT(1, "MBZ bits not zero in object in file %ld\n", id);
    good = false;
  }
  uint32_t a = kDbObjectHeader;
  bool attrsGood = true;
  while (a < sObject) {
    uint32_t len = sObject - a >= 4 ? Get16(obj + a + 2) : 0xFFFFFFFFu;
    if (len == 0) {
      PRINT(1, "Attribute has zero size in file %ld\n", id);
      attrsGood = false;
      break;
    }
    if (len > sObject - a) {
      PRINT(1, "Malformed attribute in file %ld\n", id);
      attrsGood = false;
      break;
    }
    a += (len + 3) & ~3u;
  }
  if (attrsGood && a != sObject) {
    PRINT(1, "Malformed attribute(s) in file %ld\n", id);
    attrsGood = false;
  }
  if (attrsGood && MfsCheckTheDatabase()->Validate(fsid, obj, sObject) != kZelOk) {
    PRINT(1, "Object %ld does not obey schema\n", id);
    good = false;
  }
  return good && attrsGood;
}

void RefCount::CheckDatabaseFile(const FsNode* h, const uint8_t* contents) {
  const uint32_t fsid = h->idM, size = h->sizeM;
  bool good = true;
  uint32_t dbSize = size >= kDbFileHeader ? (Get32(contents + 4) & 0xFFFFFF) : 0;
  if (dbSize != size) {
    PRINT(1, "Object %ld size mismatch: MFS size = %ld, obj size = %d\n", static_cast<long>(fsid),
          static_cast<long>(size), static_cast<int>(dbSize));
    good = false;
  }
  bool primary = false, secondary = false;
  const uint32_t end = std::min(dbSize, size);
  bool chainGood = ForEachObject(contents, end, [&](const uint8_t* obj, uint32_t sObject) {
    if (!CheckObject(fsid, obj, sObject, &primary, &secondary)) good = false;
  });
  if (!chainGood) {
    // A slot that overruns the file would walk us off its end.
    PRINT(1, "Malformed object in file %ld\n", static_cast<long>(fsid));
    good = false;
  }
  if (!primary) {
    PRINT(1, "Database file %ld has no primary object\n", static_cast<long>(fsid));
    good = false;
  }
  if (!good) {
    corruptM.Set(fsid, 1);
    return;
  }
  dbFilesM.Set(fsid, 1);
  ForEachObject(contents, end, [&](const uint8_t* obj, uint32_t sObject) { CollectReferences(fsid, obj, sObject); });
}

void RefCount::CollectReferences(uint32_t fsid, const uint8_t* obj, uint32_t sObject) {
  const int32_t self = static_cast<int32_t>(fsid);
  ForEachAttribute(obj, sObject,
                   [&](uint32_t kind, uint32_t number, bool derived, const uint8_t* values, uint32_t bytes) {
                     if (kind == kKindFile) {
                       SparseBagArray& bag = derived ? fromDerivedM : fromFileRefsM;
                       for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
                         uint32_t target = Get32(values + i);
                         // 0 is how a record says "no file".
                         if (target != 0) bag.GetOrMake(target)->Add(self);
                       }
                     } else if (kind == kKindObject) {
                       SparseBagArray& bag = derived ? fromDerivedM : fromObjRefsM;
                       for (uint32_t i = 0; i + 8 <= bytes; i += 8) {
                         uint32_t target = Get32(values + i);
                         if (target == fsid) continue;
                         bag.GetOrMake(target)->Add(self);
                         if (number == kDbAttrIndexUsed) usedM.Add(target, 1);
                         if (number == kDbAttrIndexUsedBy) usedM.Add(fsid, -1);
                       }
                     }
                   });
}

void RefCount::PrintReferences(uint32_t fsid) {
  PRINT(4, "References to file %d:\n", static_cast<int>(fsid));
  struct {
    const char* heading;
    SparseBagArray* bags;
  } kinds[] = {{"From directories", &fromDirsM},
               {"From objects (base attributes)", &fromFileRefsM},
               {"From objects (base attributes)", &fromObjRefsM},
               {"From objects (derived attributes)", &fromDerivedM}};
  for (auto& k : kinds) {
    std::string line = std::string("    ") + k.heading + ":";
    if (IntBag* bag = k.bags->Get(fsid)) {
      for (int32_t i = 0; i < bag->Count(); i++) line += " " + std::to_string(bag->At(i));
    }
    PRINT(4, "%s\n", line.c_str());
  }
}

void RefCount::RemoveDangling() {
  SparseBagArray* bags[] = {&fromDirsM, &fromFileRefsM, &fromObjRefsM, &fromDerivedM};
  for (SparseBagArray* bags1 : bags) {
    for (uint32_t target : bags1->Keys()) {
      if (storedM.Has(target)) continue;
      IntBag* bag = bags1->Get(target);
      for (int32_t i = 0; i < bag->Count(); i++) {
        uint32_t from = static_cast<uint32_t>(bag->At(i));
        if (destroyedM.Has(from)) continue;  // its references went with it
        if (bags1 == &fromDirsM) {
          PRINT(1, "Directory %ld has dangling reference to %ld\n", static_cast<long>(from),
                static_cast<long>(target));
          fDirsDamagedM = true;
        } else {
          PRINT(1, "Database object %ld has dangling reference to %ld\n", static_cast<long>(from),
                static_cast<long>(target));
          corruptM.Set(from, 1);
        }
      }
      bags1->Forget(target);
    }
  }
}

void RefCount::DestroyFile(uint32_t fsid) {
  TmTransaction* t = new TmTransaction();
  PRINT(3, "Destroying file %d\n", static_cast<int>(fsid));
  int32_t dropped = 0;
  ZelStatus err;
  while ((err = FsFile::Deref(t, fsid)) == kZelOk) dropped++;
  if (err != errFsActiveNoRef)
    ZelLog(0, 3, "mfscheck", "unexpected error deleting file %ld: %s", static_cast<long>(fsid), ZelErrorName(err));
  if (dropped == 0) {
    PRINT(3, "   abort\n");
    if (t->State() == TmTransaction::tyActive) t->Abort(err);
  } else {
    TmTransaction::CommitOrAbort(t, kZelOk);
  }
  delete t;
  storedM.Set(fsid, 0);
  dbFilesM.Set(fsid, 0);
  destroyedM.Set(fsid, 1);
  fDirsDamagedM = true;
}

int32_t RefCount::Computed(uint32_t fsid) {
  int32_t computed = 0;
  for (SparseBagArray* bags : {&fromDirsM, &fromFileRefsM}) {
    if (IntBag* bag = bags->Get(fsid)) {
      for (int32_t i = 0; i < bag->Count(); i++)
        if (!destroyedM.Has(static_cast<uint32_t>(bag->At(i)))) computed++;
    }
  }
  // A database file that nothing names still holds its own reference.
  if (computed == 0 && dbFilesM.Has(fsid)) computed = 1;
  if (fsid == kNmRootFsid) computed++;
  return computed;
}

void RefCount::CompareCounts() {
  for (uint32_t fsid : storedM.Keys()) {
    int32_t stored = storedM.Get(fsid), computed = Computed(fsid);
    if (stored == computed) continue;
    bool db = dbFilesM.Has(fsid);
    bool reasonable = db && stored > computed;
    const char* object = db ? " object" : "";
    const char* why = reasonable ? " reasonable" : "";
    if (!fFixM) {
      if (!reasonable) {
        PRINT(1, "file %ld refcount (file has %ld, computed %ld)%s%s\n", static_cast<long>(fsid),
              static_cast<long>(stored), static_cast<long>(computed), object, why);
      } else if (fPedanticM) {
        PRINT(3, "file %ld refcount (file has %ld, computed %ld)%s%s\n", static_cast<long>(fsid),
              static_cast<long>(stored), static_cast<long>(computed), object, why);
      }
      continue;
    }
    PRINT(0, "FIXING: file %ld refcount (changing from %ld to %ld)%s%s\n", static_cast<long>(fsid),
          static_cast<long>(stored), static_cast<long>(computed), object, why);
    TmTransaction* t = new TmTransaction();
    ZelStatus err = kZelOk;
    for (int32_t n = stored; n < computed && !err; n++) {
      err = FsFile::Ref(t, fsid);
      if (err) PRINT(2, "FsFile::Ref returned %s\n", ZelErrorName(err));
    }
    for (int32_t n = stored; n > computed && !err; n--) {
      err = FsFile::Deref(t, fsid);
      if (err) PRINT(2, "FsFile::Deref returned %s\n", ZelErrorName(err));
    }
    ZelStatus done = TmTransaction::CommitOrAbort(t, err);
    if (done && !err) PRINT(2, "Commit returned %s\n", ZelErrorName(done));
    delete t;
    if (!done) storedM.Set(fsid, computed);
  }
}

void RefCount::WalkDirectory(uint32_t nodeFsid, const std::string& path, std::set<uint32_t>* seen,
                             std::map<uint32_t, std::vector<std::string>>* names,
                             std::vector<std::string>* dirs) {
  if (!seen->insert(nodeFsid).second) return;  // a loop in a damaged tree
  auto it = dirPagesM.find(nodeFsid);
  if (it == dirPagesM.end()) return;
  for (const MfsCheckDirEntry& e : it->second.entries) {
    if (!it->second.leaf) {
      WalkDirectory(e.fsid, path, seen, names, dirs);
      continue;
    }
    if (e.name.empty() || e.name.find('/') != std::string::npos) continue;
    std::string full = path + "/" + e.name;
    if (full.size() >= kNmPathMax) continue;
    // The node's own type, not the entry's copy: a wrong type byte must not
    // hide a file's name or a directory's contents.
    if (typesM.Get(e.fsid) == FsFile::tyDir) {
      dirs->push_back(full);
      WalkDirectory(e.fsid, full, seen, names, dirs);
    } else {
      (*names)[e.fsid].push_back(full);
    }
  }
}

std::map<uint32_t, std::vector<std::string>> RefCount::NamesByFile(std::vector<std::string>* dirs) {
  std::map<uint32_t, std::vector<std::string>> names;
  std::set<uint32_t> seen;
  std::vector<std::string> made;
  WalkDirectory(kNmRootFsid, "", &seen, &names, dirs ? dirs : &made);
  return names;
}

void RefCount::RebuildNameSpace(ZelMempool* pool) {
  PRINT(4, "Rebulding all directories\n");
  // Every name the old tree still gives, read before the root is replaced.
  std::vector<std::string> dirs;
  std::map<uint32_t, std::vector<std::string>> names = NamesByFile(&dirs);

  static const uint8_t kEmptyRoot[4] = {0x00, 0x04, 0x03, 0x00};
  TmTransaction* t = new TmTransaction();
  ZelStatus err = FsFile::Set(t, FsFile::tyDir, kNmRootFsid, kEmptyRoot, sizeof kEmptyRoot);
  err = TmTransaction::CommitOrAbort(t, err);
  delete t;
  PRINT(3, "Wrote new, empty root directory (%s)\n", ZelErrorName(err));
  if (err) PRINT(2, "Error re-creating root directory: %s\n", ZelErrorName(err));
  NmPath::FlushNameCache();

  for (uint32_t fsid : storedM.Keys()) {
    IntBag* bag = fromDirsM.Get(fsid);
    std::vector<std::string> paths;
    if (typesM.Get(fsid) != FsFile::tyDir) {
      auto it = names.find(fsid);
      if (it != names.end()) paths = it->second;
    }
    const bool db = dbFilesM.Has(fsid);
    if (!bag && paths.empty() && !db) continue;
    t = new TmTransaction();
    err = kZelOk;
    for (int32_t i = 0; bag && i < bag->Count() && !err; i++) err = FsFile::Deref(t, fsid);
    fromDirsM.Forget(fsid);
    if (!err && db) err = MfsCheckTheDatabase()->PathNames(pool, fsid, &paths);
    std::set<std::string> linked;
    for (const std::string& path : paths) {
      if (err) break;
      if (!linked.insert(path).second) continue;
      err = NmPath::LinkMakingDirectories(pool, path.c_str(), fsid);
      PRINT(3, "Link %6ld %-30s (%s)\n", static_cast<long>(fsid), path.c_str(), ZelErrorName(err));
    }
    err = TmTransaction::CommitOrAbort(t, err);
    if (err) PRINT(2, "Error re-linking file %ld: %s\n", static_cast<long>(fsid), ZelErrorName(err));
    delete t;
  }
  // Named directories come back too, empty ones included.
  for (const std::string& dir : dirs) {
    t = new TmTransaction();
    err = NmPath::MakeDirectories(pool, (dir + "/").c_str());
    err = TmTransaction::CommitOrAbort(t, err);
    if (err) PRINT(2, "Error re-making directory %s: %s\n", dir.c_str(), ZelErrorName(err));
    delete t;
  }
}

void RefCount::After() {
  for (uint32_t fsid : findRefsM) PrintReferences(fsid);
  if (fAllRefsM) {
    for (uint32_t fsid : dbFilesM.Keys()) PrintReferences(fsid);
  }
  PRINT(4, "Checking reference counts\n");
  const int32_t severeBefore = MfsCheckSink()->Count(1);
  ZelMempool* pool = nullptr;
  if (ZelMempool::CreatePrivate("RefCount", 0x100000, nullptr, &pool) != kZelOk || !pool) {
    fprintf(stderr, "Error creating mempool in RefCount::After\n");
    exit(1);
  }
  for (uint32_t fsid : usedM.Keys()) {
    int32_t used = usedM.Get(fsid);
    if (used == 0) continue;
    PRINT(1, "'used' count on %ld is %ld, should be 0\n", static_cast<long>(fsid), static_cast<long>(used));
    // Only a file that exists can be destroyed.
    if (storedM.Has(fsid)) corruptM.Set(fsid, 1);
  }
  RemoveDangling();
  int32_t destroyed = 0;
  while (fFixM && corruptM.table.LiveCount() > 0) {
    PRINT(1, "There are %d database objects marked corrupt.\n", static_cast<int>(corruptM.table.LiveCount()));
    pVolumeG->SetCondition(kFsConditionInconsistent);
    for (uint32_t fsid : corruptM.Keys()) {
      if (destroyedM.Has(fsid)) continue;
      DestroyFile(fsid);
      destroyed++;
    }
    corruptM.Clear();
    RemoveDangling();
  }
  if (destroyed) PRINT(3, "Destroyed a total of %ld files\n", static_cast<long>(destroyed));
  CompareCounts();
  if (fFixM && fDirsDamagedM) RebuildNameSpace(pool);
  if (MfsCheckSink()->Count(1) == severeBefore) PRINT(3, "All reference counts are OK.\n");
  pool->~ZelMempool();
}

// --- tar members ---

void MfsCheckTarNumber(uint8_t* field, uint32_t width, uint64_t value) {
  uint32_t digits = 1;
  for (uint64_t v = value >> 3; v; v >>= 3) digits++;
  if (digits <= width - 2) {
    memset(field, ' ', width - 2);
    uint64_t v = value;
    for (uint32_t i = width - 2; i-- > width - 2 - digits;) {
      field[i] = static_cast<uint8_t>('0' + (v & 7));
      v >>= 3;
    }
    field[width - 2] = ' ';
    field[width - 1] = 0;
    return;
  }
  // Too many digits: the base-256 form (a set top bit, then big-endian).
  field[0] = 0x80;
  uint64_t v = value;
  for (uint32_t i = width; i-- > 1;) {
    field[i] = static_cast<uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

void MfsCheckTarHeader(const FsNode* h, uint8_t block[512]) {
  memset(block, 0, 512);
  char kind = 'u', flag = '0';
  uint64_t size = 0;
  switch (h->typeM) {
    case FsFile::tyFile: kind = 'f'; size = h->sizeM; break;
    case FsFile::tyStream: kind = 's'; size = StreamBytes(h); flag = '7'; break;
    // A directory member ('5') carries no data for tar readers: the node
    // page goes in a regular member, its name still says "d".
    case FsFile::tyDir: kind = 'd'; size = h->sizeM; break;
    case FsFile::tyDb: kind = 'b'; size = h->sizeM; break;
    default: break;
  }
  snprintf(reinterpret_cast<char*>(block), 100, "%c%ld", kind, static_cast<long>(h->idM));
  MfsCheckTarNumber(block + 100, 8, 0666);
  MfsCheckTarNumber(block + 108, 8, 0);
  MfsCheckTarNumber(block + 116, 8, 0);
  MfsCheckTarNumber(block + 124, 12, size);
  MfsCheckTarNumber(block + 136, 12, h->dateM);
  block[156] = static_cast<uint8_t>(flag);
  memcpy(block + 257, "ustar", 6);
  memcpy(block + 263, "00", 2);
  memcpy(block + 265, "qev", 3);
  memcpy(block + 297, "qev", 3);
  MfsCheckTarNumber(block + 329, 8, h->typeM == FsFile::tyStream ? h->sRecInUseM : 0);
  MfsCheckTarNumber(block + 337, 8, h->cRefM);
  memset(block + 148, ' ', 8);
  uint32_t sum = 0;
  for (int i = 0; i < 500; i++) sum += block[i];
  char digits[8];
  snprintf(digits, sizeof digits, "%06o", sum & 0777777);
  memcpy(block + 148, digits, 6);
  block[154] = 0;
  block[155] = ' ';
}

bool MfsCheckDumpName(const std::string& pattern, int32_t number, std::string* out) {
  std::string result;
  bool numbered = false;
  for (size_t i = 0; i < pattern.size(); i++) {
    char c = pattern[i];
    if (c != '%') {
      result += c;
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      result += '%';
      i++;
      continue;
    }
    if (numbered) {
      result += c;
      continue;
    }
    // %[0-][width][l](d|i|u)
    size_t j = i + 1;
    bool zero = false, left = false;
    for (; j < pattern.size() && (pattern[j] == '0' || pattern[j] == '-'); j++) {
      if (pattern[j] == '0') zero = true;
      if (pattern[j] == '-') left = true;
    }
    uint32_t width = 0;
    for (; j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && width < 100; j++)
      width = width * 10 + static_cast<uint32_t>(pattern[j] - '0');
    if (j < pattern.size() && pattern[j] == 'l') j++;
    if (j >= pattern.size() || (pattern[j] != 'd' && pattern[j] != 'i' && pattern[j] != 'u') || width >= 100) {
      result += c;
      continue;
    }
    std::string digits = std::to_string(number);
    std::string pad(digits.size() < width ? width - digits.size() : 0, zero && !left ? '0' : ' ');
    result += left ? digits + pad : pad + digits;
    numbered = true;
    i = j;
  }
  *out = numbered ? result : pattern;
  return numbered;
}

Dump::Dump(const std::string& name, uint64_t switchBytes)
    : patternM(name),
      fNumberedM(false),
      iFileM(1),
      fdM(-1),
      cTotalM(0),
      cSwitchM(switchBytes),
      bufferM(kTarBlock * kTarBlocksPerWrite),
      cBufferedM(0) {
  fNumberedM = MfsCheckDumpName(patternM, iFileM, &nameM);
  Open();
}

Dump::~Dump() {
  if (fdM >= 0) close(fdM);
}

void Dump::Open() {
  // The name comes from the command line: never follow a planted link.
  fdM = open(nameM.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fdM < 0) {
    perror("Can't open output");
    exit(1);
  }
}

void Dump::Fail(const char* why) {
  fprintf(stderr, "Error in Dump: %s\n", why);
  exit(1);
}

bool Dump::Flush() {
  if (cBufferedM == 0) return true;
  if (!ZelWriteAll(fdM, bufferM.data(), cBufferedM)) {
    if (errno) {
      perror("Error writing data");
    } else {
      fprintf(stderr, "Error writing data: short write\n");
    }
    return false;
  }
  cTotalM += cBufferedM;
  cBufferedM = 0;
  if (cTotalM > cSwitchM) {
    PRINT(3, "Approaching 2-gigabyte file size...\n");
    if (!fNumberedM) {
      PRINT(3, "Dump aborted!\n");
      return false;
    }
    close(fdM);
    fdM = -1;
    MfsCheckDumpName(patternM, ++iFileM, &nameM);
    PRINT(3, "Switching to output file %s\n", nameM.c_str());
    Open();
    cTotalM = 0;
  }
  return true;
}

bool Dump::Put(const void* data, uint32_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    uint32_t n = std::min(size, static_cast<uint32_t>(bufferM.size()) - cBufferedM);
    memcpy(bufferM.data() + cBufferedM, p, n);
    cBufferedM += n;
    p += n;
    size -= n;
    if (cBufferedM == bufferM.size() && !Flush()) return false;
  }
  return true;
}

bool Dump::DumpStream(const FsNode* h, const char** why) {
  const uint32_t fsid = h->idM, sRec = h->sRecInUseM;
  ZelStatus err = FsStream::Play(nullptr, fsid, h->sRecMaxM, 0);
  if (err) {
    fprintf(stderr, "err = %s\n", ZelErrorName(err));
    *why = "error in FsStream::Play";
    return false;
  }
  uint8_t* record = static_cast<uint8_t*>(malloc(sRec ? sRec : 1));
  if (!record) {
    fprintf(stderr, "Can't malloc %ld-byte play buffer!\n", static_cast<long>(sRec));
    FsStream::Stop(fsid);
    *why = "out of memory";
    return false;
  }
  bool good = true;
  for (uint32_t i = 0; i < h->cRecRecordedM && good; i++) {
    err = FsStream::Read(fsid, i, record, sRec);
    if (err) {
      fprintf(stderr, "Error %d reading record %ld!\n", static_cast<int>(err), static_cast<long>(i));
      *why = "can't read stream file";
      good = false;
    } else if (!Put(record, sRec)) {
      *why = "i/o failure";
      good = false;
    }
  }
  free(record);
  if (FsStream::Stop(fsid) != kZelOk && good) {
    *why = "can't Stop() stream file";
    good = false;
  }
  return good;
}

void Dump::During(const FsNode* h, const uint8_t* contents, uint32_t) {
  uint8_t block[kTarBlock];
  MfsCheckTarHeader(h, block);
  if (!Put(block, kTarBlock)) Fail("i/o failure");
  uint64_t size = 0;
  if (h->typeM == FsFile::tyFile || h->typeM == FsFile::tyDir || h->typeM == FsFile::tyDb) {
    size = h->sizeM;
    if (contents) {
      if (!Put(contents, h->sizeM)) Fail("i/o failure");
    } else {
      std::vector<uint8_t> chunk(64 * 1024);
      for (uint32_t offset = 0; offset < h->sizeM;) {
        uint32_t want = std::min<uint32_t>(static_cast<uint32_t>(chunk.size()), h->sizeM - offset);
        uint32_t got = 0, fileSize = 0;
        ZelStatus err = FsFile::GetPart(TmTransaction::Current(), h->typeM, h->idM, offset, chunk.data(), want,
                                        &got, &fileSize);
        if (err) {
          fprintf(stderr, "FsFile::GetPart failed on file %ld: %s\n", static_cast<long>(h->idM), ZelErrorName(err));
          exit(1);
        }
        ZelAssert(got == want && fileSize == h->sizeM);
        if (!Put(chunk.data(), got)) Fail("i/o failure");
        offset += got;
      }
    }
  } else if (h->typeM == FsFile::tyStream) {
    size = StreamBytes(h);
    const char* why = nullptr;
    if (!DumpStream(h, &why)) Fail(why);
  } else {
    Fail("Unknown file format.  Fatal error.");
  }
  static const uint8_t kZeros[kTarBlock] = {};
  uint32_t tail = static_cast<uint32_t>(size % kTarBlock);
  if (tail && !Put(kZeros, kTarBlock - tail)) Fail("i/o failure");
}

void Dump::After() {
  if (cBufferedM == 0) return;
  if (!ZelWriteAll(fdM, bufferM.data(), cBufferedM)) {
    fprintf(stderr, "i/o error writing last bit\n");
    exit(1);
  }
  cTotalM += cBufferedM;
  cBufferedM = 0;
}

// --- statistics ---

void PrintStreams::During(const FsNode* h, const uint8_t*, uint32_t) {
  if (h->typeM != FsFile::tyStream) return;
  uint64_t count = h->sizeM, size = h->sRecInUseM;
  if (FsStream::Play(nullptr, h->idM, h->sRecMaxM, 0) == kZelOk) {
    int32_t allocated = 0, sRec = 0;
    if (FsStream::GetCRecAllocated(h->idM, &allocated) == kZelOk) count = static_cast<uint32_t>(allocated);
    if (FsStream::GetSRec(h->idM, 0, &sRec) == kZelOk) size = static_cast<uint32_t>(sRec);
    FsStream::Stop(h->idM);
  }
  cBlocksM += static_cast<int64_t>(count * size / 512);
}

void PrintStreams::After() { PRINT(3, "Total stream space used: %lld blocks\n", static_cast<long long>(cBlocksM)); }

Histogram::Histogram(uint32_t bucket)
    : sBucketM(bucket), countsM("Histogram", &HashTable::HashInt, &HashTable::CmpInt, nullptr, nullptr) {
  ZelAssert(bucket > 0);
}

void Histogram::During(const FsNode* h, const uint8_t*, uint32_t) {
  // A node of no known type is damage on the disk, not a reason to stop:
  // it counts with size 0, as its tar header says.
  bool known = h->typeM == FsFile::tyFile || h->typeM == FsFile::tyStream || h->typeM == FsFile::tyDir ||
               h->typeM == FsFile::tyDb;
  void* key = reinterpret_cast<void*>(static_cast<uintptr_t>((known ? ReportSize(h) : 0) / sBucketM));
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
  cNodesM = table && table->Size() ? table->Size() : 1;
}

void Progress::During(const FsNode*, const uint8_t*, uint32_t index) {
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
  if (size > kInlineBytes) pages = ((static_cast<uint64_t>(size) + 511) / 512 + 7) & ~7ull;
  if (pages == 0) r.inline_++;
  r.bytes += size;
  r.pages += static_cast<int64_t>(pages);
}

void PrintSizes::During(const FsNode* h, const uint8_t* contents, uint32_t) {
  if (h->typeM == FsFile::tyFile) {
    plainM[h->idM] = h->sizeM;
  } else if (h->typeM == FsFile::tyDir) {
    Count(1, h->sizeM);
  } else if (h->typeM == FsFile::tyDb && contents) {
    uint32_t end = h->sizeM;
    if (end >= kDbFileHeader) end = std::min(end, Get32(contents + 4) & 0xFFFFFF);
    int32_t type = -1;
    ForEachObject(contents, end, [&](const uint8_t* obj, uint32_t) {
      if (type < 0 && FPrimaryObject(obj)) type = Get16(obj + 4);
    });
    if (type < 0) type = 0;
    Count(2 * type, h->sizeM);
    ForEachObject(contents, end, [&](const uint8_t* obj, uint32_t sObject) {
      ForEachAttribute(obj, sObject, [&](uint32_t kind, uint32_t, bool, const uint8_t* values, uint32_t bytes) {
        if (kind != kKindFile) return;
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

// --- the personality ---

namespace {

constexpr size_t kMaxDumpName = 1024;
constexpr size_t kMaxFindRefs = 100;

void Usage() {
  fprintf(stderr,
          "usage: mfscheck [-fix] [-nokill] [-syslog] [-pedantic] [-findref fsid] [-findallrefs]\n"
          "                [-dump name] [-histo bytes] [-stream] [-sizes] [-progress]\n");
}

// A whole decimal (or 0x) number of at most 32 bits; a leading 0 is not
// octal, since fsids are printed in decimal.
bool ParseNumber(const char* text, uint32_t* out) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  unsigned long long v = strtoull(text, &end, hex ? 16 : 10);
  if (errno || *end || v > 0xFFFFFFFFull || text[0] == '-') return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

int mfscheck_main(int argc, char** argv) {
  using namespace mfscheck;
  enum { kHelp = 1, kDump, kFix, kHisto, kProgress, kFindRef, kStream, kNoKill, kSizes, kSyslog, kPedantic, kAllRefs };
  static const struct option options[] = {
      {"help", no_argument, nullptr, kHelp},         {"dump", required_argument, nullptr, kDump},
      {"fix", no_argument, nullptr, kFix},           {"histo", required_argument, nullptr, kHisto},
      {"progress", no_argument, nullptr, kProgress}, {"findref", required_argument, nullptr, kFindRef},
      {"stream", no_argument, nullptr, kStream},     {"nokill", no_argument, nullptr, kNoKill},
      {"sizes", no_argument, nullptr, kSizes},       {"syslog", no_argument, nullptr, kSyslog},
      {"pedantic", no_argument, nullptr, kPedantic}, {"findallrefs", no_argument, nullptr, kAllRefs},
      {nullptr, 0, nullptr, 0}};
  bool fix = false, progress = false, streams = false, noKill = false, sizes = false, syslog = false;
  bool pedantic = false, allRefs = false;
  std::string dumpName;
  bool dump = false;
  uint32_t histo = 0;
  std::vector<uint32_t> findRefs;
  optind = 1;
  for (int c; (c = getopt_long_only(argc, argv, "", options, nullptr)) != -1;) {
    switch (c) {
      case kDump:
        // A command-line argument: refused, not asserted.
        if (strlen(optarg) > kMaxDumpName) {
          fprintf(stderr, "mfscheck: -dump name longer than %zu bytes\n", kMaxDumpName);
          return 1;
        }
        dumpName = optarg;
        dump = true;
        break;
      case kFix: fix = true; break;
      case kHisto:
        if (!ParseNumber(optarg, &histo) || histo == 0) {
          fprintf(stderr, "mfscheck: -histo needs a bucket size of at least 1 byte\n");
          return 1;
        }
        break;
      case kProgress: progress = true; break;
      case kFindRef: {
        uint32_t fsid = 0;
        if (!ParseNumber(optarg, &fsid)) {
          fprintf(stderr, "mfscheck: -findref needs an fsid\n");
          return 1;
        }
        if (findRefs.size() >= kMaxFindRefs) {
          fprintf(stderr, "Too many -findref options\n");
          return 1;
        }
        findRefs.push_back(fsid);
        break;
      }
      case kStream: streams = true; break;
      case kNoKill: noKill = true; break;
      case kSizes: sizes = true; break;
      case kSyslog: syslog = true; break;
      case kPedantic: pedantic = true; break;
      case kAllRefs: allRefs = true; break;
      default: Usage(); return 1;
    }
  }
  if (optind < argc) {
    Usage();
    return 1;
  }
  FsToolSink* sink = MfsCheckSink();
  sink->SetSyslog(syslog);

  // The volume is mounted below, with the heap this tool creates.
  static ZelInitInfo info("mfscheck", 0, nullptr);
  InitializeProgramOrDie(&argc, argv, 0x400000, &info);
  MfsCheckDatabase* db = MfsCheckTheDatabase();
  db->AttachThread(ZelThread::CurrentPool());
  if (!noKill) FsToolStopBox();

  FsSetCreateHeapRequest(true);
  fsInitParamsG.repairLevelM = CHECK_MOUNT;
  ZelStatus status = FsInit();
  if (status != kZelOk) {
    fprintf(stderr, "FsInit failed: %s\n", ZelHexString(static_cast<uint32_t>(status)));
    return 1;
  }

  std::vector<FsScanOp*> ops;
  ops.push_back(new RefCount(fix, pedantic, allRefs, findRefs));
  if (dump) ops.push_back(new Dump(dumpName));
  if (streams) ops.push_back(new PrintStreams());
  if (histo) ops.push_back(new Histogram(histo));
  if (progress) ops.push_back(new Progress());
  if (sizes) ops.push_back(new PrintSizes());

  sink->Print(3, "mfscheck scan begins\n");
  if (!db->ChecksSchema()) sink->Print(3, "Database schema not checked: no object database in this build\n");
  ScanMfsExtended(static_cast<int32_t>(ops.size()), ops.data());
  sink->Print(3, "mfscheck scan ends\n");
  for (FsScanOp* op : ops) delete op;

  const int32_t fatal = sink->Count(2), severe = sink->Count(1), warnings = sink->Count(0);
  sink->Print(4, "mfscheck: %d fatal error%s, %d severe error%s, %d warning%s.\n\n", fatal, FsPlural(fatal), severe,
              FsPlural(severe), warnings, FsPlural(warnings));
  sink->Print(4, "You must manually restart the EventSwitcher\n");
  int result = 0;
  if (fatal) {
    sink->Print(4, "Filesystem is probably still damaged!\n");
    pVolumeG->SetCondition(kFsConditionInconsistent);
    result = 1;
  } else if (fix) {
    pVolumeG->SetCondition(kFsConditionClean);
  } else {
    pVolumeG->Sync();
  }
  fflush(stdout);
  db->ReleaseThread();
  FsShutdown();
  CommonShutdown();
  return result;
}
