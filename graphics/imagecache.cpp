// Images and logos read from the media file system into pool chunks.
#include "graphics/imagecache.h"

#include <cstdio>
#include <cstring>

#include "db/cache/dbjob.h"
#include "db/core/dbretry.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbimage.h"
#include "db/schema/dblogogroup.h"
#include "graphics/resourcemanager.h"
#include "mfs/fsfile.h"
#include "mfs/nmscan.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"

// --- ImageCacheItem ---

ImageCacheItem::ImageCacheItem(uint32_t fileId, int32_t format)
    : ZelCore(kOwnerOsd), nFileIdM(fileId), nFormatM(format), pDataM(nullptr), nSizeM(0) {}

ImageCacheItem::~ImageCacheItem() { FreeData(); }

void ImageCacheItem::FreeData() {
  if (pDataM) Pool()->ReturnChunk(pDataM);
  pDataM = nullptr;
  nSizeM = 0;
}

void ImageCacheItem::AdoptData(uint8_t* chunk, uint32_t size) {
  FreeData();
  pDataM = chunk;
  nSizeM = size;
}

// --- ImageCache ---

ImageCache::ImageCache() : ZelCore(kOwnerOsd), residentM(kOwnerOsd) {}

ref<ImageCacheItem> ImageCache::FindResident(uint32_t fileId) {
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
  return imagesM[(space - 1) * 2 + (size - 1)];
}

void LogoImage::Set(int32_t space, int32_t size, ImageCacheItem* item) {
  if (space < 1 || space > 2 || size < 1 || size > 2) return;
  imagesM[(space - 1) * 2 + (size - 1)] = item;
}

// --- loading ---

ZelStatus LoadImageNoRetry(ImageCacheItem* item) {
  ZelRtAssert(item->GetFileId() != 0, "LoadImageNoRetry");
  return DbInTransaction([&](TmTransaction* trans) -> ZelStatus {
    uint32_t size = 0, read = 0;
    ZelStatus err = FsFile::Get(trans, FsFile::tyFile, item->GetFileId(), nullptr, 0, &read, &size);
    if (err || size == 0) return err;
    // The size comes from the disk: a chunk the pool cannot give is this
    // image's failure, not the box's.
    auto* chunk = static_cast<uint8_t*>(item->Pool()->GetChunk(size, kOwnerOsd));
    if (!chunk) return errDbNoMemory;
    uint32_t again = 0;
    err = FsFile::Get(trans, FsFile::tyFile, item->GetFileId(), chunk, size, &read, &again);
    if (!err && read != size) err = errDbNoMemory;
    if (err) {
      item->Pool()->ReturnChunk(chunk);
    } else {
      item->AdoptData(chunk, size);
    }
    return err;
  });
}

ref<ImageCacheItem> GetImage(ImageCache* cache, uint32_t fileId, int32_t format) {
  if (ref<ImageCacheItem> resident = cache->FindResident(fileId)) return resident;
  ref<ImageCacheItem> item = new (cache->Pool()) ImageCacheItem(fileId, format);
  // An image that cannot be read is drawn as nothing; the screens go on.
  if (fileId == 0 || DbRetryJob(cache->Pool(), [&]() { return LoadImageNoRetry(item); }) != kZelOk) return nullptr;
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
  return *out ? LoadImageNoRetry(*out) : ZelStatus{kZelOk};
}

ref<ImageCacheItem> GetLogoImage(ZelMempool* pool, int32_t number, int32_t space, int32_t size) {
  if (space == 0) space = 1;
  ref<ImageCacheItem> item;
  ZelStatus err = DbRetryJob(pool, [&]() { return GetLogoNoRetry(pool, number, space, size, &item); });
  return err == kZelOk ? item : nullptr;
}

namespace {

ZelStatus AddLogoGroup(ZelMempool* pool, uint32_t fsid, ZelCoreArray* table) {
  ref<DbLogoGroup> group;
  if (ZelStatus err = DbLogoGroup::Fetch(DbObjId{fsid, -1}, &group)) return err;
  for (int32_t i = 0; i < group->GetImageCount(); i++) {
    int32_t number = i < group->GetIndexCount() ? group->GetIndex(i) : -1;
    ref<DbImage> image;
    if (ZelStatus err = group->GetImageObject(i, &image)) return err;
    if (!image || number < 0) continue;
    ref<ImageCacheItem> item = new (pool) ImageCacheItem(image->GetFile(), image->GetFormat());
    if (table->Count() < number + 1) table->SetCount(number + 1);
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
    NmScanNoTrans scan(pool, "/LogoGroup", nullptr, nullptr);
    for (; scan.FValid(); scan.Next()) groups.Append(scan.GetFsId());
    if (scan.Error() == errNmNameNotFound) return kZelOk;
    if (scan.Error() != kZelOk) return scan.Error();
  }
  table->Remove(0, table->Count());
  for (int32_t k = 0; k < groups.Count(); k++)
    if (ZelStatus err = AddLogoGroup(pool, groups.Get(k), table)) return err;
  return kZelOk;
}
