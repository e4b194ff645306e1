#pragma once
// Pictures for the screens: the bytes of one image file of the media file
// system with its format code (ImageCacheItem), a read-only file over them
// for the PNG decoder (ImageCacheFile), the resident images the resources
// mark for preloading (ImageCache), and the channel logos (LogoImage).
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelfile.h"
#include "runtime/zellist.h"
#include "runtime/zelstatus.h"

class ZelMempool;

// Format code of a PNG image, the only one drawn.
constexpr int32_t kImageFormatPng = 2;

class ImageCacheItem : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool). Unloaded: no data.
  ImageCacheItem(uint32_t fileId, int32_t format);
  // Returns the data chunk.
  ~ImageCacheItem() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  uint32_t GetFileId() const { return nFileIdM; }
  int32_t GetFormat() const { return nFormatM; }
  // Borrowed: valid until the item is loaded again or freed.
  const uint8_t* GetData() const { return pDataM; }
  uint32_t GetSize() const { return nSizeM; }
  // Returns the data chunk early; the item then has no data.
  void FreeData();
  // Takes over a chunk of this item's pool holding size bytes.
  void AdoptData(uint8_t* chunk, uint32_t size);

 private:
  uint32_t nFileIdM;
  int32_t nFormatM;
  uint8_t* pDataM;
  uint32_t nSizeM;
};

// The resident images, held as long as the cache.
class ImageCache : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool).
  ImageCache();
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // The first resident item of that file id (format not compared), or null.
  ref<ImageCacheItem> FindResident(uint32_t fileId);
  void AddResident(ImageCacheItem* item) { residentM.Append(item); }
  void Clear() { residentM.RemoveAll(); }

 private:
  ZelList residentM;
};

class ImageCacheFile : public ZelFile {
 public:
  // REQUIRES: made by operator new (size, pool); item may be null (Open
  // then asserts).
  explicit ImageCacheFile(ImageCacheItem* item);
  ~ImageCacheFile() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // 1 when open; an item without data gives 0. Already open: unchanged.
  int32_t Open() override;
  void Close() override;
  uint32_t Hash() override { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(itemM.get())); }
  int32_t Kind() override { return kKindImageCache; }
  // REQUIRES: other is an ImageCacheFile (assertion Compare).
  int32_t Compare(ZelFile* other) override;
  ref<ImageCacheItem> GetItem() const { return itemM; }

 private:
  ref<ImageCacheItem> itemM;
};

// One logo number's images: two logo spaces by two sizes.
class LogoImage : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool).
  LogoImage() : ZelCore(kOwnerOsd) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // Null for a space or size other than 1 and 2.
  ref<ImageCacheItem> Get(int32_t space, int32_t size) const;
  // Stores nothing for a space or size other than 1 and 2.
  void Set(int32_t space, int32_t size, ImageCacheItem* item);

 private:
  ref<ImageCacheItem> imagesM[4];
};

// Reads the item's file into a new chunk inside the caller's database job,
// in the current transaction or one of its own. REQUIRES: a file id
// (assertion LoadImageNoRetry). A zero-length file leaves the item as it is.
ZelStatus LoadImageNoRetry(ImageCacheItem* item);
// The resident item of that file id, else a new item read from its file in
// a retried job; null when it cannot be read. Not added to the cache.
ref<ImageCacheItem> GetImage(ImageCache* cache, uint32_t fileId, int32_t format);
// The logo of that number for (space, size), read again from its file, in
// the caller's job. REQUIRES: a registered resource state (assertion
// GetLogoNoRetry). 0 with a null item for a logo that does not exist or
// whose Image has no File.
ZelStatus GetLogoNoRetry(ZelMempool* pool, int32_t number, int32_t space, int32_t size, ref<ImageCacheItem>* out);
// GetLogoNoRetry in a retried job (space 0 counts as 1); null on failure.
ref<ImageCacheItem> GetLogoImage(ZelMempool* pool, int32_t number, int32_t space, int32_t size);
// Fills table (LogoImage references by logo number) from the logo groups
// of "/LogoGroup", unloaded. REQUIRES: no transaction, a database job.
ZelStatus BuildLogoTableFrom(ZelMempool* pool, ZelCoreArray* table);
