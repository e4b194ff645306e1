// The reference count's look at each node: directory pages and database
// files are checked, and the references they hold are collected.
#include <algorithm>
#include <cstring>

#include "mfs/mfscheck_internal.h"
#include "mfs/mfscheckdb.h"

using namespace mfscheck_internal;

namespace {

// Object record bits and attribute numbers only these checks read.
constexpr uint16_t kDbSecondary = 0x1000;
constexpr uint16_t kDbDeleted = 0x0020;
// This mask includes the deleted bit, which CheckObject takes out again so that it gets its own
// message.
constexpr uint16_t kDbUnusedBits = 0x0FFF;
constexpr uint32_t kDbAttrIndexUsed = 5;
constexpr uint32_t kDbAttrIndexUsedBy = 6;
constexpr uint32_t kKindObject = 2;

}  // namespace

namespace mfscheck {

RefCount::RefCount(bool fix, bool pedantic, bool allRefs, const std::vector<uint32_t>& findRefs)
    : fFixM(fix), fPedanticM(pedantic), fAllRefsM(allRefs), findRefsM(findRefs), fDirsDamagedM(false) {}

// Stored count and type are noted for every node the scan passes in; references are collected only
// when the contents came along.
void RefCount::During(const FsNode* h, const uint8_t* contents, uint32_t) {
  storedM.Set(h->idM, static_cast<int32_t>(h->cRefM));
  typesM.Set(h->idM, h->typeM);
  if (h->typeM == FsFile::tyDir && contents) CheckDirectory(h, contents);
  if (h->typeM == FsFile::tyDb && contents) CheckDatabaseFile(h, contents);
}

// A page starts with its size in 2 bytes and a flag byte whose low bit marks a leaf; entries begin
// at byte 4. An entry is a 4-byte fsid, its own size, a type byte and the name. The empty root 00
// 04 03 00 thus reads as size 4, leaf, no entries.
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
  // The smaller size bounds the walk: a page claiming 600 bytes in a 512-byte file is read up to
  // 512.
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
    // With fewer than 6 bytes left the size byte is not read; 0 stands in and is rejected below.
    uint32_t recSize = end - pos >= 6 ? page[pos + 4] : 0;
    // A bad size leaves no way to find the next entry, and 0 would loop forever, so the walk ends
    // here. Entries already read stay counted.
    if (recSize == 0 || recSize > end - pos || recSize % 4 != 0 || recSize < 8) {
      PRINT(1, "Directory %ld: entry has bad size (%d)\n", fsid, static_cast<int>(recSize));
      fDirsDamagedM = true;
      break;
    }
    const char* name = reinterpret_cast<const char*>(page + pos + 6);
    // The name need not end in a NUL: a 12-byte entry yields at most 6 name bytes.
    uint32_t nameLen = static_cast<uint32_t>(strnlen(name, recSize - 6));
    if (previous) {
      int c = memcmp(previous, name, std::min(previousLen, nameLen));
      // Order must be strictly ascending, and on a common prefix the shorter name comes first.
      // "ab" before "abc" passes; "abc" before "ab", or the same name twice, is reported.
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

// Goes on after most errors so that one run reports several. The two flags belong to the caller
// and span all objects of the file, which is how a second primary or secondary is noticed.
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
  // With bits 0x2021 the deleted bit 0x0020 was reported above, and the remaining 0x0001 is
  // reported here.
  if (bits & kDbUnusedBits & ~kDbDeleted) {
    PRINT(1, "MBZ bits not zero in object in file %ld\n", id);
    good = false;
  }
  uint32_t a = kDbObjectHeader;
  bool attrsGood = true;
  while (a < sObject) {
    // Fewer than 4 bytes cannot hold an attribute header; the huge length sends that case to the
    // malformed branch below.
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
  // Rounding up to 4 can step past the end: an object of 22 bytes with a 6-byte attribute at 16
  // ends the walk at 24 and is malformed.
  if (attrsGood && a != sObject) {
    PRINT(1, "Malformed attribute(s) in file %ld\n", id);
    attrsGood = false;
  }
  // The database sees a record only after its attribute chain has proved sound.
  if (attrsGood && MfsCheckTheDatabase()->Validate(fsid, obj, sObject) != kZelOk) {
    PRINT(1, "Object %ld does not obey schema\n", id);
    good = false;
  }
  return good && attrsGood;
}

// Works in two passes, first checking every used object and then collecting references, so a file
// found bad in its last object contributes none.
void RefCount::CheckDatabaseFile(const FsNode* h, const uint8_t* contents) {
  const uint32_t fsid = h->idM, size = h->sizeM;
  bool good = true;
  // The size is the low 24 bits of the second word: 0x01000200 gives 512. A file too short for the
  // header gives 0.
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
    // A corrupt file stays out of dbFilesM, so the rebuild does not ask the database for its path
    // names.
    corruptM.Set(fsid, 1);
    return;
  }
  dbFilesM.Set(fsid, 1);
  ForEachObject(contents, end, [&](const uint8_t* obj, uint32_t sObject) { CollectReferences(fsid, obj, sObject); });
}

// The bags are keyed by the target and hold the referring file. Index-made attributes go to a bag
// array of their own, whichever kind they are.
void RefCount::CollectReferences(uint32_t fsid, const uint8_t* obj, uint32_t sObject) {
  const int32_t self = static_cast<int32_t>(fsid);
  ForEachAttribute(obj, sObject,
                   [&](uint32_t kind, uint32_t number, bool derived, const uint8_t* values, uint32_t bytes) {
                     if (kind == kKindFile) {
                       SparseBagArray& bag = derived ? fromDerivedM : fromFileRefsM;
                       // Trailing bytes that do not fill a value are ignored: 10 bytes give the
                       // values at 0 and 4.
                       for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
                         uint32_t target = Get32(values + i);
                         // 0 is how a record says "no file".
                         if (target != 0) bag.GetOrMake(target)->Add(self);
                       }
                     } else if (kind == kKindObject) {
                       SparseBagArray& bag = derived ? fromDerivedM : fromObjRefsM;
                       // An object reference takes 8 bytes, and its first 4 are the fsid.
                       // References within the same file are skipped and touch neither the bags
                       // nor usedM.
                       for (uint32_t i = 0; i + 8 <= bytes; i += 8) {
                         uint32_t target = Get32(values + i);
                         if (target == fsid) continue;
                         bag.GetOrMake(target)->Add(self);
                         // The two index attributes should cancel out. If A lists B under 5, B
                         // gets +1; if B lists A under 6, B gets -1. A sum other than 0 shows that
                         // one side is missing.
                         if (number == kDbAttrIndexUsed) usedM.Add(target, 1);
                         if (number == kDbAttrIndexUsedBy) usedM.Add(fsid, -1);
                       }
                     }
                   });
}

}  // namespace mfscheck
