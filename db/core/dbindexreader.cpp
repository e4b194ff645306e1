// The index reader: the key file in memory, blocks read under the reader's
// watch on the index directory and kept in a rotating cache.
#include "db/core/dbindexreader.h"

#include <algorithm>
#include <cstring>

#include "mfs/fsfile.h"
#include "mfs/fsglobals.h"
#include "mfs/fslock.h"
#include "mfs/fsvolume.h"
#include "mfs/nmpath.h"
#include "runtime/mempool.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zelsema.h"

namespace {

// Goes through the mounted volume on each call, so building, using and destroying a reader all
// need pVolumeG to be set.
FsDibs* Dibs() { return pVolumeG->Globals()->pDibsM; }

// Releases the lock on every early return. The public operations take it once; the private methods
// they call expect it to be held and do not take it themselves.
class ReaderGuard {
 public:
  explicit ReaderGuard(ZelLockUnshared* lock) : pLockM(lock) { pLockM->Lock(); }
  ~ReaderGuard() { pLockM->Unlock(); }
  ReaderGuard(const ReaderGuard&) = delete;
  ReaderGuard& operator=(const ReaderGuard&) = delete;

 private:
  ZelLockUnshared* pLockM;
};

// Turns the name layer's "not found" into errDbNotFound, the status callers of the reader are
// promised for a missing directory or file. Other errors pass through unchanged.
ZelStatus LookupPath(ZelMempool* pool, const ZelString* path, uint32_t* fsid) {
  uint8_t type = 0;
  ZelStatus err = NmPath::Lookup(pool, path->Utf8(), fsid, &type);
  return err == errNmNameNotFound ? static_cast<ZelStatus>(errDbNotFound) : err;
}

// The header is trusted only when its counts agree with each other, with
// both file sizes and with the comparator's entry size.
ZelStatus CheckKeyHeader(const uint8_t* hdr, uint32_t keySize, uint32_t indexSize,
                         DbCompareFn compare) {
  // With e = 16 and b = 64, per must be 4. With n = 10 the index file must be 160 bytes, k must be
  // (160 + 63) / 64 = 3, and the key file must hold three 16-byte keys after its header.
  uint32_t e = ZelGetBe32(hdr + kDbKeyEntrySize);
  uint32_t n = ZelGetBe32(hdr + kDbKeyEntryCount);
  uint32_t b = ZelGetBe32(hdr + kDbKeyBlockSize);
  uint32_t per = ZelGetBe32(hdr + kDbKeyEntriesPerBlock);
  uint32_t k = ZelGetBe32(hdr + kDbKeyBlockCount);
  // A block size that is a multiple of the entry size means no entry straddles two blocks, which
  // the position arithmetic in Read and FindPosition relies on. The zero tests come first because
  // of the divisions.
  if (e == 0 || b == 0 || b % e != 0 || b > kDbIndexMaxBlock || per != b / e)
    return errDbCorruptObject;
  uint32_t compared = DbCompareKeySize(compare);
  if (compared > e) return errDbCorruptObject;  // a key may lead a longer entry
  // Computed in 64 bits, since a large count times the entry size could wrap in 32 bits and then
  // match the file size by accident.
  uint64_t bytes = uint64_t{n} * e;
  if (bytes != indexSize || k != (bytes + b - 1) / b) return errDbCorruptObject;
  if (uint64_t{k} * e + kDbKeyHeaderBytes != keySize) return errDbCorruptObject;
  return kZelOk;
}

}  // namespace

DbIndexReader::DbIndexReader(const char* dir, const char* name, uint32_t cacheBudget,
                             DbCompareFn compare)
    : ZelCore(kOwner),
      cbBudgetM(cacheBudget),
      pCompareM(compare),
      pLockM(new (Pool()) ZelLockUnshared()),
      nOwnerM(Dibs()->NewOwnerId()),
      pKeyImageM(nullptr),
      dirFsidM(0),
      keyFsidM(0),
      indexFsidM(0),
      cSlotsM(0),
      nNextSlotM(0),
      pSlotBlockM(nullptr),
      ppSlotBufferM(nullptr),
      nLastPositionM(-1),
      cOpensM(0) {
  ZelString::Create(&dirM, Pool(), dir);
  ZelString::Format(&keyPathM, Pool(), "%s/%s.key", dir, name);
  ZelString::Format(&indexPathM, Pool(), "%s/%s.index", dir, name);
}

// Close must come first: it gives up the watch under nOwnerM, which has to be a live owner id
// until then. No operation may be running, as the lock is deleted here.
DbIndexReader::~DbIndexReader() {
  Close();
  delete pLockM;
  Dibs()->FreeOwnerId(nOwnerM);
}

// These accessors read big-endian fields straight from the key image, so they may be called only
// while the reader is open, that is after EnsureOpen succeeded and before Close.
uint32_t DbIndexReader::EntrySize() const { return ZelGetBe32(pKeyImageM + kDbKeyEntrySize); }
uint32_t DbIndexReader::EntryCount() const { return ZelGetBe32(pKeyImageM + kDbKeyEntryCount); }
uint32_t DbIndexReader::BlockSize() const { return ZelGetBe32(pKeyImageM + kDbKeyBlockSize); }
uint32_t DbIndexReader::BlockCount() const { return ZelGetBe32(pKeyImageM + kDbKeyBlockCount); }
uint32_t DbIndexReader::PerBlock() const { return ZelGetBe32(pKeyImageM + kDbKeyEntriesPerBlock); }
// The key stored for a block is its highest one: FindPosition takes a key above BlockKey(k - 1) to
// lie past the end of the index.
const uint8_t* DbIndexReader::BlockKey(uint32_t block) const {
  return pKeyImageM + kDbKeyHeaderBytes + block * EntrySize();
}

// The image and cached blocks are used again only while the watch on the directory still holds.
// Any other answer from CheckWatch leads to a full reopen by path.
ZelStatus DbIndexReader::EnsureOpen() {
  if (pKeyImageM && Dibs()->CheckWatch(nOwnerM, dirFsidM) == kZelOk) return kZelOk;
  nLastPositionM = -1;
  ZelStatus err = DbInTransaction([this](TmTransaction* trans) { return Open(trans); });
  if (!err) cOpensM++;
  return err;
}

// Starts by dropping the old state and drops the new one on failure, so the reader is left either
// fully open or fully closed.
ZelStatus DbIndexReader::Open(TmTransaction* trans) {
  Close();
  ZelStatus err = OpenFiles(trans);
  if (!err) err = MakeSlots();
  if (err) {
    Close();
    return err;
  }
  return kZelOk;
}

ZelStatus DbIndexReader::OpenFiles(TmTransaction* trans) {
  uint32_t dirFsid = 0, keyFsid = 0, indexFsid = 0;
  ZelStatus err = LookupPath(Pool(), dirM, &dirFsid);
  if (!err) err = LookupPath(Pool(), keyPathM, &keyFsid);
  if (!err) err = LookupPath(Pool(), indexPathM, &indexFsid);
  if (!err) err = LoadKeyFile(trans, keyFsid, indexFsid);
  if (!err) err = Dibs()->Watch(nOwnerM, dirFsid);
  if (err) return err;
  // The members are set only after Watch succeeded, because a non-zero dirFsidM tells Close that
  // there is a watch to give up. An image already loaded is returned by the Close in Open.
  dirFsidM = dirFsid;
  keyFsidM = keyFsid;
  indexFsidM = indexFsid;
  return kZelOk;
}

ZelStatus DbIndexReader::LoadKeyFile(TmTransaction* trans, uint32_t keyFsid, uint32_t indexFsid) {
  uint32_t got = 0, keySize = 0, indexSize = 0;
  // These two calls pass no buffer and are made only for the file sizes, which the header check
  // needs.
  ZelStatus err = FsFile::Get(trans, FsFile::tyFile, keyFsid, nullptr, 0, &got, &keySize);
  if (!err) err = FsFile::Get(trans, FsFile::tyFile, indexFsid, nullptr, 0, &got, &indexSize);
  if (err) return err;
  if (keySize < kDbKeyHeaderBytes) return errDbCorruptObject;
  // The header is checked before it sizes anything.
  alignas(4) uint8_t hdr[kDbKeyHeaderBytes];
  err = FsFile::GetPart(trans, FsFile::tyFile, keyFsid, 0, hdr, kDbKeyHeaderBytes, &got, &keySize);
  if (!err && got != kDbKeyHeaderBytes) err = errDbCorruptObject;
  if (!err) err = CheckKeyHeader(hdr, keySize, indexSize, pCompareM);
  if (err) return err;
  uint8_t* image = static_cast<uint8_t*>(Pool()->GetChunk(keySize, kOwner));
  if (!image) return errDbNoMemory;
  uint32_t size = 0;
  err = FsFile::Get(trans, FsFile::tyFile, keyFsid, image, keySize, &got, &size);
  // The file is read a second time here, so its length and header must still be those that were
  // checked; otherwise the counts used later would be unproven.
  if (!err && (got != keySize || memcmp(image, hdr, kDbKeyHeaderBytes) != 0))
    err = errDbCorruptObject;
  if (err) {
    Pool()->ReturnChunk(image);
    return err;
  }
  pKeyImageM = image;
  return kZelOk;
}

// The budget is divided into whole blocks: 100000 bytes with blocks of 32768 give 3 slots. A
// budget smaller than one block still gets one slot, as ReadBlock needs somewhere to read into.
ZelStatus DbIndexReader::MakeSlots() {
  uint32_t slots = cbBudgetM / BlockSize();
  if (slots < 1) slots = 1;
  pSlotBlockM = static_cast<int32_t*>(Pool()->GetSBlockZero(slots * sizeof(int32_t), kOwner, 0));
  ppSlotBufferM = static_cast<uint8_t**>(Pool()->GetSBlockZero(slots * sizeof(uint8_t*), kOwner, 0));
  if (!pSlotBlockM || !ppSlotBufferM) return errDbNoMemory;
  // Set before the buffers are allocated, so that after a failure halfway Close returns those
  // already made. The zeroed array marks the others as absent.
  cSlotsM = slots;
  for (uint32_t i = 0; i < slots; i++) {
    pSlotBlockM[i] = -1;
    ppSlotBufferM[i] = static_cast<uint8_t*>(Pool()->GetChunk(BlockSize(), kOwner));
    if (!ppSlotBufferM[i]) return errDbNoMemory;
  }
  return kZelOk;
}

// Works on a half-open reader too, since each part is given back only if present. Everything is
// then reset, so a second call finds nothing to do.
void DbIndexReader::Close() {
  if (dirFsidM) Dibs()->Unwatch(nOwnerM, dirFsidM);
  if (pKeyImageM) Pool()->ReturnChunk(pKeyImageM);
  for (uint32_t i = 0; ppSlotBufferM && i < cSlotsM; i++) {
    if (ppSlotBufferM[i]) Pool()->ReturnChunk(ppSlotBufferM[i]);
  }
  if (pSlotBlockM) Pool()->Free(pSlotBlockM);
  if (ppSlotBufferM) Pool()->Free(ppSlotBufferM);
  pKeyImageM = nullptr;
  dirFsidM = keyFsidM = indexFsidM = 0;
  cSlotsM = nNextSlotM = 0;
  pSlotBlockM = nullptr;
  ppSlotBufferM = nullptr;
  nLastPositionM = -1;
}

int32_t DbIndexReader::SlotOf(uint32_t block) const {
  for (uint32_t i = 0; i < cSlotsM; i++) {
    if (pSlotBlockM[i] == static_cast<int32_t>(block)) return static_cast<int32_t>(i);
  }
  return -1;
}

// Finds the first entry not smaller than key. With block keys 20, 40, 60 and key 30, lo and hi go
// from 0 and 3 to 1 and 3, then 1 and 2, which selects block 1.
ZelStatus DbIndexReader::FindPosition(const void* key, int32_t* position) {
  uint32_t k = BlockCount();
  if (k == 0 || pCompareM(key, BlockKey(k - 1)) > 0) return errDbNotFound;
  uint32_t lo = 0, hi = k;
  while (lo + 1 < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (pCompareM(BlockKey(mid - 1), key) < 0) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const uint8_t* data = nullptr;
  uint32_t n = 0;
  ZelStatus err = ReadBlock(lo, &data, &n);
  if (err) return err;
  // h starts at the last entry, already known to be no smaller than key, and l just before the
  // first. In a block of 25, 28, 35, 40 key 30 ends at h = 2; with 4 entries per block that is
  // position 1 * 4 + 2 = 6.
  int32_t l = -1, h = static_cast<int32_t>(n) - 1;
  while (l + 1 < h) {
    int32_t mid = (l + h) / 2;
    if (pCompareM(data + mid * EntrySize(), key) < 0) {
      l = mid;
    } else {
      h = mid;
    }
  }
  *position = static_cast<int32_t>(lo * PerBlock()) + h;
  return kZelOk;
}

// The returned pointer lasts only until a later call reuses the slot or the reader closes. After
// an error the reader may be closed, so callers must return without touching the image.
ZelStatus DbIndexReader::ReadBlock(uint32_t block, const uint8_t** data, uint32_t* count) {
  uint32_t per = PerBlock();
  // The last block may be short: 10 entries at 4 per block leave 2 in block 2.
  uint32_t n = std::min(per, EntryCount() - block * per);
  int32_t slot = SlotOf(block);
  if (slot < 0) {
    slot = static_cast<int32_t>(nNextSlotM);
    nNextSlotM = (nNextSlotM + 1) % cSlotsM;
    // The slot is marked empty before it is overwritten. If the read fails, SlotOf must not find
    // the old block number above half-replaced bytes.
    pSlotBlockM[slot] = -1;
    ZelStatus err = DbInTransaction(
        [&](TmTransaction* trans) { return FillSlot(trans, static_cast<uint32_t>(slot), block, n); });
    if (err == errFsWatchBroken) Close();  // the next operation reopens
    if (err) return err;
    pSlotBlockM[slot] = static_cast<int32_t>(block);
  }
  *data = ppSlotBufferM[slot];
  *count = n;
  return kZelOk;
}

ZelStatus DbIndexReader::FillSlot(TmTransaction* trans, uint32_t slot, uint32_t block,
                                  uint32_t count) {
  // The read holds the watch as a shared lock, so no writer breaks it midway.
  ZelStatus err = Dibs()->ShareLockFromWatch(nOwnerM, dirFsidM);
  if (err) return err;
  uint32_t want = count * EntrySize(), got = 0, size = 0;
  err = FsFile::GetPart(trans, FsFile::tyFile, indexFsidM, block * BlockSize(),
                        ppSlotBufferM[slot], want, &got, &size);
  // Done before the result is looked at, so the lock is turned back into a watch even when the
  // read failed.
  Dibs()->LockToWatch(nOwnerM, dirFsidM);
  if (!err && got != want) err = errDbCorruptObject;
  return err;
}

ZelStatus DbIndexReader::Read(int32_t position, void* entry, ZelTime* stamp) {
  // Seek and SeekBefore rely on this test: they pass EntryCount() or -1 when no entry follows or
  // precedes the key.
  if (position < 0 || static_cast<uint32_t>(position) >= EntryCount()) return errDbNotFound;
  uint32_t per = PerBlock();
  const uint8_t* data = nullptr;
  uint32_t n = 0;
  ZelStatus err = ReadBlock(static_cast<uint32_t>(position) / per, &data, &n);
  if (err) return err;
  memcpy(entry, data + EntrySize() * (static_cast<uint32_t>(position) % per), EntrySize());
  nLastPositionM = position;
  if (stamp) GetStampLocked(stamp);
  return kZelOk;
}

// Serves callers that walk the index by passing back the entry they just got, saving both
// bisections. It gives up when that entry's block has been replaced in the cache.
bool DbIndexReader::FShortcut(const void* key) {
  if (nLastPositionM < 0) return false;
  uint32_t per = PerBlock();
  int32_t slot = SlotOf(static_cast<uint32_t>(nLastPositionM) / per);
  if (slot < 0) return false;
  const uint8_t* at = ppSlotBufferM[slot] + EntrySize() * (static_cast<uint32_t>(nLastPositionM) % per);
  return pCompareM(key, at) == 0;
}

void DbIndexReader::GetStampLocked(ZelTime* stamp) const {
  stamp->FromDaySeconds(static_cast<int32_t>(ZelGetBe32(pKeyImageM + kDbKeyStamp)), 0);
}

ZelStatus DbIndexReader::Seek(const void* key, void* entry, ZelTime* stamp) {
  ReaderGuard guard(pLockM);
  ZelStatus err = EnsureOpen();
  if (err) return err;
  // Used only if FShortcut holds; otherwise FindPosition replaces it. With entries 10, 20, 30, key
  // 15 finds 20 at position 1, which is greater and is returned; key 20 finds the same position,
  // is equal, and position 2 follows.
  int32_t p = nLastPositionM;
  if (!FShortcut(key)) {
    err = FindPosition(key, &p);
    if (err) return err;
    // Compared inside the block: key may be the caller's entry buffer.
    uint32_t per = PerBlock();
    const uint8_t* data = nullptr;
    uint32_t n = 0;
    err = ReadBlock(static_cast<uint32_t>(p) / per, &data, &n);
    if (err) return err;
    if (pCompareM(data + EntrySize() * (static_cast<uint32_t>(p) % per), key) > 0)
      return Read(p, entry, stamp);
  }
  return Read(p + 1, entry, stamp);
}

ZelStatus DbIndexReader::SeekBefore(const void* key, void* entry, ZelTime* stamp) {
  ReaderGuard guard(pLockM);
  ZelStatus err = EnsureOpen();
  if (err) return err;
  int32_t p = nLastPositionM;
  if (!FShortcut(key)) {
    uint32_t k = BlockCount();
    if (k > 0 && pCompareM(key, BlockKey(k - 1)) <= 0) {
      err = FindPosition(key, &p);
      if (err) return err;
    } else {
      // A key above every entry gets the position after the end, so Read(p - 1) yields the last
      // entry. In an empty index that becomes -1 and errDbNotFound.
      p = static_cast<int32_t>(EntryCount());
    }
  }
  return Read(p - 1, entry, stamp);
}

ZelStatus DbIndexReader::First(void* entry, ZelTime* stamp) {
  ReaderGuard guard(pLockM);
  ZelStatus err = EnsureOpen();
  if (err) return err;
  // Read also records position 0 as the last one, so a following Seek with this entry can take the
  // shortcut.
  return Read(0, entry, stamp);
}

ZelStatus DbIndexReader::Count(uint32_t* count) {
  ReaderGuard guard(pLockM);
  ZelStatus err = EnsureOpen();
  if (err) return err;
  *count = EntryCount();
  return kZelOk;
}

ZelStatus DbIndexReader::GetStamp(ZelTime* stamp) {
  ReaderGuard guard(pLockM);
  ZelStatus err = EnsureOpen();
  if (err) return err;
  GetStampLocked(stamp);
  return kZelOk;
}
