// Images and logos read from the media file system into pool chunks.
#include "graphics/imagecache.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/core/dbretry.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbimage.h"
#include "db/schema/dblogogroup.h"
#include "graphics/osdregion.h"
#include "graphics/resourcemanager.h"
#include "mfs/fsfile.h"
#include "mfs/nmscan.h"
#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"

// --- ImageCacheItem ---

ImageCacheItem::ImageCacheItem(uint32_t fileId, int32_t format)
    : ZelCore(kOwnerOsd), nFileIdM(fileId), nFormatM(format), pDataM(nullptr), nSizeM(0) {}

ImageCacheItem::~ImageCacheItem() { FreeData(); }

// Only the bytes go: the stamp and any decoded picture stay. The null pointer makes
// LoadImageNoRetry read the file again even if its stamp is unchanged.
void ImageCacheItem::FreeData() {
  if (pDataM) Pool()->ReturnChunk(pDataM);
  pDataM = nullptr;
  nSizeM = 0;
}

// The old chunk is returned first, so chunk must not be the one already held. The stamp and
// decoded picture described the old bytes and are dropped with them.
void ImageCacheItem::AdoptData(uint8_t* chunk, uint32_t size) {
  FreeData();
  pDataM = chunk;
  nSizeM = size;
  fStampedM = false;
  decodedM = nullptr;
}

// --- ImageCache ---

ImageCache::ImageCache() : ZelCore(kOwnerOsd), residentM(kOwnerOsd) {}

void ImageCache::Clear() {
  residentM.RemoveAll();
  // The lock guards the slots and nBytesM, which are reset together so that the total keeps
  // matching the pictures held.
  ZelSpinGuard guard(&nLockM);
  for (Slot& slot : slotsM) slot = Slot{};
  nBytesM = 0;
}

// Keep removes a file's old picture before storing a new one, so a file id fills at most one slot
// and the first match is the only one.
int32_t ImageCache::SlotOf(uint32_t fileId) const {
  for (int32_t i = 0; i < kDecodedSlots; i++)
    if (slotsM[i].image && slotsM[i].image->GetFileId() == fileId) return i;
  return -1;
}

// The reference keeps the picture alive if its slot is emptied afterwards. A lookup here does not
// count as a use for the eviction order.
ref<DecodedImage> ImageCache::FindDecoded(uint32_t fileId) {
  ZelSpinGuard guard(&nLockM);
  int32_t i = SlotOf(fileId);
  return i < 0 ? nullptr : slotsM[i].image;
}

void ImageCache::DropDecoded(uint32_t fileId) {
  // The picture itself goes when its last holder lets it go, outside the lock.
  ref<DecodedImage> gone;
  // Declared after gone and so destroyed before it: the lock is released before the reference is
  // dropped.
  ZelSpinGuard guard(&nLockM);
  int32_t i = SlotOf(fileId);
  if (i < 0) return;
  gone = slotsM[i].image;
  nBytesM -= gone->Bytes();
  slotsM[i] = Slot{};
}

uint32_t ImageCache::DecodedBytes() {
  ZelSpinGuard guard(&nLockM);
  return nBytesM;
}

int32_t ImageCache::DecodedCount() {
  ZelSpinGuard guard(&nLockM);
  int32_t n = 0;
  for (const Slot& slot : slotsM) n += slot.image ? 1 : 0;
  return n;
}

ref<DecodedImage> ImageCache::Decoded(ImageCacheItem* item) {
  if (!item || !OsdDrawShortcuts()) return nullptr;
  // A carried picture needs no stamp check here: GetImageUnnoted attaches one only after matching
  // its stamp to the file's.
  if (ref<DecodedImage> carried = item->GetDecoded()) return carried;
  // Without a stamp a picture could not later be matched to the file's contents, so it is not
  // decoded for keeping.
  if (!item->IsStamped() || item->GetFileId() == 0) return nullptr;
  {
    ZelSpinGuard guard(&nLockM);
    int32_t i = SlotOf(item->GetFileId());
    // A picture under another stamp is passed over and stays in its slot until Keep replaces it.
    if (i >= 0 && slotsM[i].image->GetStamp() == item->GetStamp()) {
      slotsM[i].lastUse = ++nUseM;
      return slotsM[i].image;
    }
  }
  // Decoded outside the lock: another thread drawing meanwhile decodes its
  // own, and the later one is kept.
  ref<DecodedImage> decoded = DecodedImage::Decode(Pool(), item, kDecodedMaxBytes);
  if (decoded) Keep(decoded.get());
  return decoded;
}

void ImageCache::Keep(DecodedImage* image) {
  // Collects the pictures pushed out, with room for every slot. It is declared before the guard,
  // so the references are dropped after the lock is released.
  ref<DecodedImage> gone[kDecodedSlots + 1];
  int32_t n = 0;
  ZelSpinGuard guard(&nLockM);
  int32_t at = SlotOf(image->GetFileId());
  if (at >= 0) {
    gone[n++] = slotsM[at].image;
    nBytesM -= slotsM[at].image->Bytes();
    slotsM[at] = Slot{};
  }
  // The least recently used go until the picture fits the bytes and a slot.
  for (;;) {
    // Each round looks for an empty slot and the least recently used picture, then stores or
    // evicts one. With 250 KiB kept and 20 KiB coming, 270 exceeds 256; evicting 10 KiB leaves
    // 260, still too much, so the next oldest goes too.
    int32_t free = -1, oldest = -1;
    for (int32_t i = 0; i < kDecodedSlots; i++) {
      if (!slotsM[i].image) {
        if (free < 0) free = i;
      } else if (oldest < 0 || slotsM[i].lastUse < slotsM[oldest].lastUse) {
        oldest = i;
      }
    }
    if (free >= 0 && nBytesM + image->Bytes() <= kDecodedBytes) {
      slotsM[free].image = image;
      slotsM[free].lastUse = ++nUseM;
      nBytesM += image->Bytes();
      return;
    }
    if (oldest < 0) return;  // larger than the whole budget: not kept
    gone[n++] = slotsM[oldest].image;
    nBytesM -= slotsM[oldest].image->Bytes();
    slotsM[oldest] = Slot{};
  }
}

ref<ImageCacheItem> ImageCache::FindResident(uint32_t fileId) {
  // The walk uses the list's own cursor, so a search must not run inside another walk of the same
  // list.
  for (residentM.First(); residentM.IsValid(); residentM.Next()) {
    auto* item = static_cast<ImageCacheItem*>(residentM.Current().get());
    if (item->GetFileId() == fileId) return item;
  }
  return nullptr;
}

// --- ImageCacheFile ---

namespace {
// "ImageCacheItem:%p" of the item.
struct ItemName {
  // The longest text on a 64-bit system, 15 characters of prefix and about 18 of pointer, fits in
  // 48 bytes. The temporary lives until the ZelFile constructor returns, so the name is valid
  // throughout that call.
  explicit ItemName(const void* item) { snprintf(text, sizeof text, "ImageCacheItem:%p", item); }
  char text[48];
};
}  // namespace

ImageCacheFile::ImageCacheFile(ImageCacheItem* item)
    : ZelFile(ItemName(item).text, kOwnerOsd), itemM(item) {}

ImageCacheFile::~ImageCacheFile() {
  if (nOpenM) Close();
}

int32_t ImageCacheFile::Open() {
  if (nOpenM) return 1;
  ZelRtAssert(itemM, "Open");
  if (!itemM->GetData()) return 0;
  // The pointer is borrowed from the item. itemM keeps the item alive but not its chunk, so the
  // item must not be reloaded or have its data freed before Close.
  pDataM = itemM->GetData();
  nPositionM = 0;
  nSizeM = static_cast<int32_t>(itemM->GetSize());
  nOpenM = 1;
  return 1;
}

void ImageCacheFile::Close() {
  nOpenM = 0;
  pDataM = nullptr;
}

int32_t ImageCacheFile::Compare(ZelFile* other) {
  ZelRtAssert(other->Kind() == kKindImageCache, "Compare");
  auto* file = static_cast<ImageCacheFile*>(other);
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(itemM.get()) - reinterpret_cast<intptr_t>(file->itemM.get()));
}

// --- LogoImage ---

ref<ImageCacheItem> LogoImage::Get(int32_t space, int32_t size) const {
  if (space < 1 || space > 2 || size < 1 || size > 2) return nullptr;
  // Space first, then size: space 2, size 1 gives index 2, and space 2, size 2 gives index 3.
  return imagesM[(space - 1) * 2 + (size - 1)];
}

void LogoImage::Set(int32_t space, int32_t size, ImageCacheItem* item) {
  if (space < 1 || space > 2 || size < 1 || size > 2) return;
  imagesM[(space - 1) * 2 + (size - 1)] = item;
}

// --- stamps read within a draw ---

namespace {

// The thread's stamp memory: depth counts the open ImageStampScopes, and files gains entries only
// while it is above zero. Being per thread, it needs no lock.
struct StampsRead {
  int32_t depth = 0;
  std::vector<std::pair<uint32_t, FsFileStamp>> files;
};

thread_local StampsRead tStamps;

// Null means either no open scope or a file not yet looked at. The pointer leads into the vector,
// so it must be used before the next NoteStamp, which may move the entries.
const FsFileStamp* StampRead(uint32_t fileId) {
  if (tStamps.depth == 0) return nullptr;
  for (const auto& [id, stamp] : tStamps.files)
    if (id == fileId) return &stamp;
  return nullptr;
}

void NoteStamp(uint32_t fileId, const FsFileStamp& stamp) {
  if (tStamps.depth == 0) return;
  for (auto& [id, kept] : tStamps.files)
    if (id == fileId) {
      kept = stamp;
      return;
    }
  tStamps.files.emplace_back(fileId, stamp);
}

thread_local ImageUses* tUses = nullptr;

void NoteUse(uint32_t fileId, const ImageCacheItem* item) {
  if (!tUses) return;
  if (!item || !item->IsStamped()) {
    // A picture without a stamp cannot be checked later, so the whole list stops vouching for the
    // draw.
    tUses->complete = false;
    return;
  }
  for (auto& [id, stamp] : tUses->files)
    if (id == fileId) {
      // The file changed during the draw: no single stamp describes both uses, so the copy cannot
      // be confirmed.
      if (stamp != item->GetStamp()) tUses->complete = false;
      return;
    }
  tUses->files.emplace_back(fileId, item->GetStamp());
}

}  // namespace

// Recorders form a stack through outerM and must close in reverse order of opening. uses must
// outlive the recorder; what an inner one notes is not passed to the outer.
ImageUseRecorder::ImageUseRecorder(ImageUses* uses) : outerM(tUses) { tUses = uses; }

ImageUseRecorder::~ImageUseRecorder() { tUses = outerM; }

// Stamps already read in this scope are compared first, so a known mismatch costs no transaction;
// only the remaining files go to the database. A complete list without files holds at once.
bool ImageUsesHold(ZelMempool* pool, const ImageUses& uses) {
  if (!uses.complete) return false;
  std::vector<const std::pair<uint32_t, FsFileStamp>*> unread;
  for (const auto& use : uses.files) {
    if (const FsFileStamp* read = StampRead(use.first)) {
      if (*read != use.second) return false;
    } else {
      unread.push_back(&use);
    }
  }
  if (unread.empty()) return true;
  bool same = false;
  ZelStatus err = DbRetryJob(pool, [&]() {
    return DbInTransaction([&](TmTransaction* trans) -> ZelStatus {
      // The job may run this body again, so a result from an earlier attempt must not survive.
      same = false;
      for (const auto* use : unread) {
        FsFileStamp stamp;
        bool stable = false;
        if (ZelStatus e = FsFile::GetStamp(trans, use->first, &stamp, &stable)) return e;
        // A changed file is an answer, not an error: the job ends normally with same still false,
        // and nothing is retried.
        if (!stable || stamp != use->second) return kZelOk;
      }
      same = true;
      return kZelOk;
    });
  });
  if (err != kZelOk || !same) return false;
  // Noted only after the job has succeeded. Each stamp read equalled the one in the list, so the
  // list's own can be stored.
  for (const auto* use : unread) NoteStamp(use->first, use->second);
  return true;
}

ImageStampScope::ImageStampScope() { tStamps.depth++; }

ImageStampScope::~ImageStampScope() {
  // Only the outermost scope forgets, so the next draw sees files written in between.
  if (--tStamps.depth == 0) tStamps.files.clear();
}

// --- loading ---

ZelStatus LoadImageNoRetry(ImageCacheItem* item) {
  ZelRtAssert(item->GetFileId() != 0, "LoadImageNoRetry");
  return DbInTransaction([&](TmTransaction* trans) -> ZelStatus {
    FsFileStamp stamp;
    bool stable = false;
    ZelStatus err = FsFile::GetStamp(trans, item->GetFileId(), &stamp, &stable);
    if (err) return err;
    // The bytes in hand are already those of this stamp. An item whose data was freed fails the
    // GetData test and is read again.
    if (stable && item->GetData() && item->IsStamped() && item->GetStamp() == stamp) return ZelStatus{kZelOk};
    uint32_t size = 0, read = 0;
    // A first call without a buffer only learns the size. The stamp, size and bytes are all read
    // in one transaction, so they belong together.
    err = FsFile::Get(trans, FsFile::tyFile, item->GetFileId(), nullptr, 0, &read, &size);
    if (err || size == 0) return err;
    // The size comes from the disk: a chunk the pool cannot give is this
    // image's failure, not the box's.
    auto* chunk = static_cast<uint8_t*>(item->Pool()->GetChunk(size, kOwnerOsd));
    if (!chunk) return errDbNoMemory;
    uint32_t again = 0;
    err = FsFile::Get(trans, FsFile::tyFile, item->GetFileId(), chunk, size, &read, &again);
    // A short read counts as failure, so a partly filled chunk never reaches the item.
    if (!err && read != size) err = errDbNoMemory;
    if (err) {
      item->Pool()->ReturnChunk(chunk);
    } else {
      item->AdoptData(chunk, size);
      // Otherwise the item stays unstamped, as AdoptData left it: its picture is not kept, and a
      // recorded draw using it counts as incomplete.
      if (stable) item->SetStamp(stamp);
    }
    return err;
  });
}

namespace {

ref<ImageCacheItem> GetImageUnnoted(ImageCache* cache, uint32_t fileId, int32_t format) {
  ref<ImageCacheItem> item = new (cache->Pool()) ImageCacheItem(fileId, format);
  // A kept picture stands for the file while the file's stamp is the one it
  // was read under: nothing to read or decode.
  if (ref<DecodedImage> kept = OsdDrawShortcuts() ? cache->FindDecoded(fileId) : nullptr) {
    // Inside a scope an earlier look at the file is enough, and no transaction is needed.
    if (const FsFileStamp* read = StampRead(fileId); read && *read == kept->GetStamp()) {
      item->SetStamp(*read);
      item->SetDecoded(kept.get());
      return item;
    }
    FsFileStamp stamp;
    bool stable = false;
    ZelStatus err = DbRetryJob(cache->Pool(), [&]() {
      return DbInTransaction([&](TmTransaction* trans) { return FsFile::GetStamp(trans, fileId, &stamp, &stable); });
    });
    // An error, an unstable stamp or a different one all lead on to dropping the kept picture and
    // reading the file afresh.
    if (err == kZelOk && stable && stamp == kept->GetStamp()) {
      NoteStamp(fileId, stamp);
      item->SetStamp(stamp);
      item->SetDecoded(kept.get());
      return item;
    }
    cache->DropDecoded(fileId);
  }
  // An image that cannot be read is drawn as nothing; the screens go on.
  if (DbRetryJob(cache->Pool(), [&]() { return LoadImageNoRetry(item); }) != kZelOk) return nullptr;
  if (item->IsStamped()) NoteStamp(fileId, item->GetStamp());
  return item;
}

}  // namespace

ref<ImageCacheItem> GetImage(ImageCache* cache, uint32_t fileId, int32_t format) {
  // A resident picture is held as it was read, and no file stands behind
  // id 0.
  if (ref<ImageCacheItem> resident = cache->FindResident(fileId)) return resident;
  if (fileId == 0) return nullptr;
  ref<ImageCacheItem> item = GetImageUnnoted(cache, fileId, format);
  // A null item is noted too, which marks the recorder's list incomplete. Resident pictures
  // returned above are not noted at all.
  NoteUse(fileId, item.get());
  return item;
}

ZelStatus GetLogoNoRetry(ZelMempool*, int32_t number, int32_t space, int32_t size, ref<ImageCacheItem>* out) {
  ref<ResourceManagerState> state = GetResourceManagerState();
  ZelRtAssert(state, "GetLogoNoRetry");
  *out = nullptr;
  if (number < 0 || number >= state->GetLogoCount()) return kZelOk;
  ref<LogoImage> logo = state->GetLogo(number);
  if (logo) *out = logo->Get(space, size);
  // A logo Image without File is database input, not a fault of the box:
  // no logo, as for any other image that cannot be read.
  if (*out && (*out)->GetFileId() == 0) *out = nullptr;
  // The item belongs to the shared logo table and is loaded in place, so a later call reads the
  // bytes again only if the stamp no longer matches.
  return *out ? LoadImageNoRetry(*out) : ZelStatus{kZelOk};
}

ref<ImageCacheItem> GetLogoImage(ZelMempool* pool, int32_t number, int32_t space, int32_t size) {
  if (space == 0) space = 1;
  ref<ImageCacheItem> item;
  ZelStatus err = DbRetryJob(pool, [&]() { return GetLogoNoRetry(pool, number, space, size, &item); });
  // GetLogoNoRetry sets item before loading it, so after a failure it may hold a logo without
  // bytes; the status decides.
  return err == kZelOk ? item : nullptr;
}

namespace {

ZelStatus AddLogoGroup(ZelMempool* pool, uint32_t fsid, ZelCoreArray* table) {
  ref<DbLogoGroup> group;
  if (ZelStatus err = DbLogoGroup::Fetch(DbObjId{fsid, -1}, &group)) return err;
  for (int32_t i = 0; i < group->GetImageCount(); i++) {
    // An image beyond the end of the index list gets -1 and is skipped below, as is one with a
    // negative index.
    int32_t number = i < group->GetIndexCount() ? group->GetIndex(i) : -1;
    ref<DbImage> image;
    if (ZelStatus err = group->GetImageObject(i, &image)) return err;
    if (!image || number < 0) continue;
    ref<ImageCacheItem> item = new (pool) ImageCacheItem(image->GetFile(), image->GetFormat());
    // The logo number is the table position: number 7 in a table of 3 entries makes it 8 long.
    if (table->Count() < number + 1) table->SetCount(number + 1);
    // Groups for different spaces and sizes share one LogoImage per number. A later group with the
    // same space and size replaces the earlier item.
    ref<LogoImage> logo = static_cast<LogoImage*>(table->Get(number).get());
    if (!logo) logo = new (pool) LogoImage();
    logo->Set(group->GetLogoSpace(), group->GetSize(), item);
    table->Set(number, logo);
  }
  return kZelOk;
}

}  // namespace

ZelStatus BuildLogoTableFrom(ZelMempool* pool, ZelCoreArray* table) {
  ZelArray groups(pool, kOwnerOsd);
  {
    // The ids are gathered first and the scan ends with this block, before any group is fetched.
    NmScanNoTrans scan(pool, "/LogoGroup", nullptr, nullptr);
    for (; scan.FValid(); scan.Next()) groups.Append(scan.GetFsId());
    // A missing directory counts as success and returns before the table is cleared, so its
    // entries stay.
    if (scan.Error() == errNmNameNotFound) return kZelOk;
    if (scan.Error() != kZelOk) return scan.Error();
  }
  // Cleared only once the scan has succeeded. If a group fails afterwards, the table keeps the
  // logos added up to then.
  table->Remove(0, table->Count());
  for (int32_t k = 0; k < groups.Count(); k++)
    if (ZelStatus err = AddLogoGroup(pool, groups.Get(k), table)) return err;
  return kZelOk;
}
