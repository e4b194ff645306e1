#pragma once
// Pictures for the screens: the bytes of one image file of the media file
// system with its format code (ImageCacheItem), a read-only file over them
// for the PNG decoder (ImageCacheFile), the resident images the resources
// mark for preloading and the decoded pictures kept (ImageCache), and the
// channel logos (LogoImage).
#include <cstdint>
#include <utility>
#include <vector>

#include "graphics/decodedimage.h"
#include "mfs/fsfile.h"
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
  // Takes over a chunk of this item's pool holding size bytes; the item is
  // then unstamped until SetStamp.
  void AdoptData(uint8_t* chunk, uint32_t size);
  // The file's stamp its bytes (or its decoded picture) were read under.
  void SetStamp(const FsFileStamp& stamp) {
    stampM = stamp;
    fStampedM = true;
  }
  bool IsStamped() const { return fStampedM; }
  const FsFileStamp& GetStamp() const { return stampM; }
  // A kept picture of the file under the item's stamp, handed out in place
  // of the bytes (null when the item has its bytes).
  void SetDecoded(DecodedImage* decoded) { decodedM = decoded; }
  ref<DecodedImage> GetDecoded() const { return decodedM; }

 private:
  uint32_t nFileIdM;
  int32_t nFormatM;
  uint8_t* pDataM;
  uint32_t nSizeM;
  FsFileStamp stampM;
  bool fStampedM = false;
  ref<DecodedImage> decodedM;
};

// The resident images, held as long as the cache, and the decoded pictures
// kept: at most kDecodedBytes of samples in all (in the cache's pool), each
// at most kDecodedMaxBytes, kDecodedSlots pictures; the least recently used
// goes first. A picture is found by its file id and used only under the
// stamp it was read with, so a file written since is read again.
class ImageCache : public ZelCore {
 public:
  static constexpr uint32_t kDecodedBytes = 256 * 1024;
  static constexpr uint32_t kDecodedMaxBytes = 64 * 1024;
  static constexpr int32_t kDecodedSlots = 64;

  // REQUIRES: made by operator new (size, pool).
  ImageCache();
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // The first resident item of that file id (format not compared), or null.
  ref<ImageCacheItem> FindResident(uint32_t fileId);
  void AddResident(ImageCacheItem* item) { residentM.Append(item); }
  // Drops the resident items and the decoded pictures.
  void Clear();

  // The kept picture of the file, whatever its stamp, or null.
  ref<DecodedImage> FindDecoded(uint32_t fileId);
  // The item's picture: the one it carries, the one kept under its stamp,
  // else decoded from its bytes and kept. Null when it cannot be kept
  // (DecodedImage::Decode) or decoding is off (OsdDrawShortcuts).
  ref<DecodedImage> Decoded(ImageCacheItem* item);
  void DropDecoded(uint32_t fileId);
  // What the kept pictures hold now.
  uint32_t DecodedBytes();
  int32_t DecodedCount();

 private:
  struct Slot {
    ref<DecodedImage> image;
    uint64_t lastUse = 0;
  };
  // REQUIRES: the lock held.
  int32_t SlotOf(uint32_t fileId) const;
  void Keep(DecodedImage* image);

  ZelList residentM;
  volatile int32_t nLockM = 0;
  uint64_t nUseM = 0;
  uint32_t nBytesM = 0;
  Slot slotsM[kDecodedSlots];
};

// One draw's look at the files behind the kept pictures: within the
// scope a file's stamp, once read, is taken as it stands, so a picture
// drawn several times in a draw costs one check. Scopes nest (the
// outermost forgets); the drawing thread's own.
class ImageStampScope {
 public:
  ImageStampScope();
  ~ImageStampScope();
  ImageStampScope(const ImageStampScope&) = delete;
  ImageStampScope& operator=(const ImageStampScope&) = delete;
};

// The pictures of the files a draw used, each with the stamp it was drawn
// under, as GetImage handed them out while an ImageUseRecorder was open: a
// copy of that draw's pixels stands while every file keeps its stamp. A
// file that could not be read or stamped leaves the list incomplete.
struct ImageUses {
  std::vector<std::pair<uint32_t, FsFileStamp>> files;
  bool complete = true;
};

// Notes the drawing thread's pictures into uses while open; the innermost
// recorder takes them.
class ImageUseRecorder {
 public:
  explicit ImageUseRecorder(ImageUses* uses);
  ~ImageUseRecorder();
  ImageUseRecorder(const ImageUseRecorder&) = delete;
  ImageUseRecorder& operator=(const ImageUseRecorder&) = delete;

 private:
  ImageUses* outerM;
};

// True when the list is complete and every file still has its stamp, the
// files not yet looked at in this ImageStampScope read in one read-only
// transaction.
bool ImageUsesHold(ZelMempool* pool, const ImageUses& uses);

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
// in the current transaction or one of its own, and stamps the item with
// the file's stamp (unless this transaction writes the file). REQUIRES: a
// file id (assertion LoadImageNoRetry). A zero-length file leaves the item
// as it is; bytes already read under the file's stamp are not read again.
ZelStatus LoadImageNoRetry(ImageCacheItem* item);
// The resident item of that file id; else, while the file's stamp is the
// one its kept picture was read under, a new item carrying that picture and
// no bytes; else a new item read from its file. Each in a retried job; null
// when the file cannot be read. Not added to the cache.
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
