// The packed resource file's writer. Words go into the buffer big-endian
// field by field, and offsets, not pointers, are kept across allocations,
// since the buffer moves when it grows.
#include "graphics/resourcefilebuilder.h"

#include <cstring>

#include "db/core/dbdatabase.h"
#include "db/core/dbretry.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbimage.h"
#include "db/schema/dbresourcegroup.h"
#include "graphics/resourcefile.h"
#include "mfs/fsfile.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"

namespace {

// Assembles the image in a growing buffer and then stores it as one file. Build reserves the
// header, each group is appended in a transaction of its own, and Record creates the file and
// points the groups at it. A block takes two passes over the items: the first finds the item type
// and the slot count, the second fills the slots and appends the texts. These steps share one
// cursor, and a repeated transaction sets it back to where its group began.
constexpr const char* kIdent = "ResourceManager";
constexpr int32_t kBatch = 50;

// The item's own type, and for type 2 the referenced object (opened).
ZelStatus ItemType(DbObject* item, int32_t* type, ref<DbObject>* object) {
  *type = kRmTypeString;
  // An item's own string wins over a referenced object, and an item with neither counts as a
  // string too. In both cases object stays unset.
  if (item->GetCount(kRmItemString) > 0 || item->GetCount(kRmItemObject) == 0) return kZelOk;
  if (ZelStatus err = item->GetObject(kRmItemObject, 0, object)) return err;
  uint16_t code = (*object)->GetType();
  if (code == kRmLoopSetType) *type = kRmTypeObject;
  if (code == kRmImageType || code == kRmFontType || code == kRmSoundFileType) *type = kRmTypeFile;
  return kZelOk;
}

}  // namespace

VxResourceFileBuilder::VxResourceFileBuilder()
    : ZelCore(kOwnerExecutive),
      pBufferM(static_cast<uint8_t*>(Pool()->GetChunk(kStartBytes, kOwnerExecutive))),
      nEndM(kStartBytes),
      nCursorM(0) {
  ZelRtAssert(pBufferM, "VxResourceFileBuilder");
}

VxResourceFileBuilder::~VxResourceFileBuilder() {
  if (pBufferM) Pool()->ReturnChunk(pBufferM);
}

// Doubles the current size until needed fits: 0x80000 reaches the limit of 0x1000000 in five
// steps. On failure the old buffer and the cursor stay as they were.
bool VxResourceFileBuilder::Grow(uint64_t needed) {
  uint64_t size = nEndM;
  while (size < needed) size *= 2;
  if (size > kMaxBytes) return false;
  auto* bigger = static_cast<uint8_t*>(Pool()->GetChunk(static_cast<uint32_t>(size), kOwnerExecutive));
  if (!bigger) return false;
  memcpy(bigger, pBufferM, nCursorM);
  Pool()->ReturnChunk(pBufferM);
  pBufferM = bigger;
  nEndM = static_cast<uint32_t>(size);
  return true;
}

int64_t VxResourceFileBuilder::AllocString(uint32_t n) {
  uint64_t end = uint64_t{nCursorM} + n;
  if (end > nEndM && !Grow(end)) return -1;
  uint32_t at = nCursorM;
  memset(pBufferM + at, 0, n);
  nCursorM = static_cast<uint32_t>(end);
  return at;
}

int64_t VxResourceFileBuilder::AllocAligned(uint32_t n) {
  // A cursor at 13 needs 3 bytes of padding. At 12 the inner term gives 4, which the outer % 4
  // turns into 0.
  if (AllocString((4 - nCursorM % 4) % 4) < 0) return -1;
  return AllocString(n);
}

void VxResourceFileBuilder::PutWord(uint32_t offset, uint32_t value) { ZelPutBe32(pBufferM + offset, value); }

ZelStatus VxResourceFileBuilder::Build(const DbIdList& groups, int32_t count, uint32_t* fileId) {
  *fileId = 0;
  // The zeroed table marks each group as absent until BuildGroup puts its offset in.
  if (AllocAligned(kRmHeaderBytes + 4 * static_cast<uint32_t>(count)) < 0) return errDbNoMemory;
  PutWord(0, kRmFileVersion);
  PutWord(4, static_cast<uint32_t>(count));
  for (int32_t k = 0; k < groups.Count(); k++)
    if (ZelStatus err = BuildGroup(groups.GetAt(k), count)) return err;
  return Record(groups, fileId);
}

ZelStatus VxResourceFileBuilder::BuildGroup(DbObjId id, int32_t count) {
  // A repeated attempt has to start at the same place, or the abandoned block would stay in the
  // image. The buffer may have grown meanwhile, but the offset still holds.
  uint32_t saved = nCursorM;
  return DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    nCursorM = saved;
    ref<DbObject> group;
    if (ZelStatus err = DbDatabase::OpenObjectByObjId(Pool(), id, &group)) return err;
    uint32_t g = static_cast<uint32_t>(group->GetIntOr(DbResourceGroupBaseData::kAttrId, 0)) >> 16;
    int32_t type = kRmTypeNone;
    uint32_t slots = 0;
    for (int32_t i = 0; i < group->GetCount(kRmGroupItem); i++) {
      ref<DbObject> item, object;
      if (ZelStatus err = group->GetObject(kRmGroupItem, i, &item)) return err;
      // The first item sets the type of the whole block; FillGroup leaves out items of another
      // type.
      if (i == 0) {
        if (ZelStatus err = ItemType(item, &type, &object)) return err;
      }
      uint32_t number = static_cast<uint32_t>(item->GetIntOr(kRmItemId, 0)) & 0xFFFF;
      // Slots go by item number, not by position: numbers 0, 2 and 5 need six slots, and 1, 3 and
      // 4 stay zero, which lookups take as missing.
      if (number + 1 > slots) slots = number + 1;
    }
    uint32_t bytes = kRmBlockBytes + (type == kRmTypeFile ? 5 : 4) * slots;
    int64_t block = AllocAligned(bytes);
    if (block < 0) return errDbNoMemory;
    PutWord(static_cast<uint32_t>(block), static_cast<uint32_t>(type));
    PutWord(static_cast<uint32_t>(block) + 4, slots);
    if (ZelStatus err = FillGroup(group, static_cast<uint32_t>(block), type)) return err;
    // The header has count slots; a group renumbered since they were
    // counted stays out of the file (its lookups report it missing).
    if (g < static_cast<uint32_t>(count))
      PutWord(kRmHeaderBytes + 4 * g, static_cast<uint32_t>(block));
    else
      ZelLog(0, prierr, kIdent, "Resource group %u beyond the %d counted", g, count);
    return ZelStatus{kZelOk};
  });
}

ZelStatus VxResourceFileBuilder::FillGroup(DbObject* group, uint32_t block, int32_t type) {
  uint32_t slots = ZelGetBe32(pBufferM + block + 4);
  for (int32_t i = 0; i < group->GetCount(kRmGroupItem); i++) {
    ref<DbObject> item, object;
    int32_t own = kRmTypeString;
    ZelStatus err = group->GetObject(kRmGroupItem, i, &item);
    if (!err) err = ItemType(item, &own, &object);
    if (err) return err;
    if (own != type) continue;
    uint32_t number = static_cast<uint32_t>(item->GetIntOr(kRmItemId, 0)) & 0xFFFF;
    uint32_t word = block + kRmBlockBytes + 4 * number;
    if (type == kRmTypeString) {
      const char* text = item->GetCount(kRmItemString) > 0 ? item->GetStringAt(kRmItemString, 0) : "";
      uint32_t n = static_cast<uint32_t>(strlen(text)) + 1;
      int64_t at = AllocString(n);
      if (at < 0) return errDbNoMemory;
      memcpy(pBufferM + at, text, n);
      // Text offsets count from the block's start, so a block can be read on its own, as the light
      // state does. With 3 slots the first text lies at 20.
      PutWord(word, static_cast<uint32_t>(at) - block);
    } else if (type == kRmTypeFile) {
      uint8_t flag = 0;
      uint32_t fileAttr = kRmFontFile;
      if (object->GetType() == kRmImageType) {
        fileAttr = DbImageBaseData::kAttrFile;
        bool set = false;
        int32_t preload = item->GetIntIfSet(kRmItemPreLoad, &set);
        flag = static_cast<uint8_t>(((set && preload) ? kRmFlagPreload : 0) |
                                    (object->GetIntOr(DbImageBaseData::kAttrFormat, 0) & kRmFlagFormatMask));
      } else if (object->GetType() == kRmSoundFileType) {
        fileAttr = kRmSoundFile;
      }
      PutWord(word, object->GetCount(fileAttr) > 0 ? object->GetFileAt(fileAttr, 0) : 0);
      // The flag bytes follow the whole word table: with 3 slots, item 2 has its word at block +
      // 16 and its flag at block + 22.
      pBufferM[block + kRmBlockBytes + 4 * slots + number] = flag;
    } else {
      PutWord(word, item->GetObjId(kRmItemObject).idFile);
    }
  }
  return kZelOk;
}

ZelStatus VxResourceFileBuilder::Record(const DbIdList& groups, uint32_t* fileId) {
  ZelMempool* pool = Pool();
  ZelStatus err = errFsFileNotFound;
  if (groups.Count() > 0) {
    // Creating the file and naming it in the first group share one transaction, so they take
    // effect together.
    err = DbRetriedTransaction([&](TmTransaction* trans) -> ZelStatus {
      if (ZelStatus e = FsFile::Put(trans, pBufferM, nCursorM, fileId)) return e;
      ref<DbObject> group;
      if (ZelStatus e = DbDatabase::OpenObjectByObjId(pool, groups.GetAt(0), &group)) return e;
      group->SetFile(DbResourceGroupBaseData::kAttrCompressedFile, *fileId);
      return ZelStatus{kZelOk};
    });
  }
  if (err) {
    *fileId = 0;
    ZelLog(0, prierr, kIdent, "Unable to record compressed resource file at all!");
    return err;
  }
  bool failed = false;
  for (int32_t next = 1; next < groups.Count();) {
    int32_t first = next;
    int32_t failedAt = -1;
    ZelStatus e = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      failedAt = -1;
      for (next = first; next < groups.Count() && next < first + kBatch; next++) {
        ref<DbObject> group;
        ZelStatus s = DbDatabase::OpenObjectByObjId(pool, groups.GetAt(next), &group);
        // A transient error goes back to DbRetriedTransaction. Another error just ends the batch,
        // because returning it would also give up the groups already set.
        if (DbFTransient(s)) return s;
        if (s) {
          failedAt = next;  // ends the batch; what came before it is kept
          break;
        }
        group->SetFile(DbResourceGroupBaseData::kAttrCompressedFile, *fileId);
      }
      return ZelStatus{kZelOk};
    });
    if (e || failedAt >= 0) {
      failed = true;
      // Passes over the group that failed: if group 7 fails in a batch from 1, the next batch
      // starts at 8. When no single group is known to be at fault, the batch's first one is passed
      // over, so the loop still advances.
      next = (failedAt >= 0 ? failedAt : first) + 1;
    }
  }
  if (failed)
    ZelLog(0, prierr, kIdent, "Unable to record compressed resource file FsId (%d)on one or more resource groups.",
           static_cast<int32_t>(*fileId));
  // Success even if later groups could not be updated: the file exists and is usable now, and at
  // the next start FindPackedFile sees that the groups disagree and a new file is built.
  return kZelOk;
}

ZelStatus BuildResourceFile(ZelMempool* pool, const DbIdList& groups, int32_t count, uint32_t* fileId) {
  ref<VxResourceFileBuilder> builder = new (pool) VxResourceFileBuilder();
  return builder->Build(groups, count, fileId);
}
