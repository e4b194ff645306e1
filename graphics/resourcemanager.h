#pragma once
// Every text, number, picture, font, sound and object reference the screens
// show is named by an RmId and read from the packed resource file through
// the state this process registered: the whole file (heavy, the user
// interface) or only the groups the process names (light).
#include <cstdint>

#include "db/core/dbidlist.h"
#include "db/core/dbobjid.h"
#include "graphics/imagecache.h"
#include "graphics/resourcefile.h"
#include "src/data/resource/resources.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

class ZelMempool;

class ResourceManagerState : public ZelCore {
 public:
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // The block holding item id of type `type`, or null (reported at level 3
  // when report is set). Borrowed: lives as long as the state.
  virtual const uint8_t* Lookup(RmId, int32_t, bool) { return nullptr; }
  virtual ref<ImageCache> GetImageCache() { return nullptr; }
  virtual ref<LogoImage> GetLogo(int32_t) { return nullptr; }
  virtual int32_t GetLogoCount() { return 0; }
  virtual ZelStatus BuildLogoTable() = 0;
  virtual ZelStatus PreloadImages() = 0;
  virtual ZelStatus LoadCompressedFile(uint32_t fileId) = 0;

  // Collects the groups, finds or builds the packed file, loads it,
  // preloads images and builds the logo table. REQUIRES: no transaction.
  ZelStatus Initialize();

 protected:
  // REQUIRES: made by operator new (size, pool).
  ResourceManagerState() : ZelCore(kOwnerExecutive) {}
  // The missing-resource reports of a lookup.
  static const uint8_t* Find(const uint8_t* block, RmId id, int32_t type, bool report);
  static void ReportGroupMissing(RmId id, bool report);

 private:
  ZelStatus CollectGroups(DbIdList* groups, int32_t* count);
  ZelStatus FindPackedFile(const DbIdList& groups, uint32_t* fileId);
};

class ResourceManagerStateHeavy : public ResourceManagerState {
 public:
  // REQUIRES: made by operator new (size, pool).
  ResourceManagerStateHeavy();
  // Frees the file buffer, the logo table and the image cache.
  ~ResourceManagerStateHeavy() override;

  const uint8_t* Lookup(RmId id, int32_t type, bool report) override;
  ref<ImageCache> GetImageCache() override { return imageCacheM; }
  ref<LogoImage> GetLogo(int32_t index) override;
  int32_t GetLogoCount() override { return logoTableM.Count(); }
  ZelStatus BuildLogoTable() override;
  ZelStatus PreloadImages() override;
  // Reads the whole file and checks it (kRmBadFile when it does not hold).
  ZelStatus LoadCompressedFile(uint32_t fileId) override;

 private:
  void FreeBuffer();

  ref<ImageCache> imageCacheM;
  ZelCoreArray logoTableM;
  uint32_t nFileSizeM;
  uint8_t* pFileM;
};

class ResourceManagerStateLight : public ResourceManagerState {
 public:
  // REQUIRES: made by operator new (size, pool).
  ResourceManagerStateLight();
  ~ResourceManagerStateLight() override;

  // Adds id's group unless it is wanted already.
  void AddWanted(RmId id);
  const uint8_t* Lookup(RmId id, int32_t type, bool report) override;
  ZelStatus BuildLogoTable() override { return kZelOk; }
  ZelStatus PreloadImages() override { return kZelOk; }
  // The header and each wanted group's block; 0x30001 for a wanted group
  // the file lacks.
  ZelStatus LoadCompressedFile(uint32_t fileId) override;

 private:
  void FreeBlocks();
  ZelStatus LoadHeader(uint32_t fileId, uint32_t* fileSize);
  ZelStatus LoadGroup(uint32_t fileId, uint32_t fileSize, RmId wanted);

  ZelArray wantedM;
  // Pool blocks parallel to wantedM (owner 9), null until loaded.
  uint8_t** ppBlocksM;
  uint32_t* pBlockBytesM;
  int32_t nBlocksM;
  uint8_t* pHeaderM;
  uint32_t nHeaderBytesM;
};

// The registered state's block for the item, or null (no report without a state).
const uint8_t* RmLookup(RmId id, int32_t type, bool report);
// 1 when a string item exists; never reports.
int32_t RmHasString(RmId id);
// The text in place, or "0x%08lx" of a missing id (reported), in the
// state's pool. Without a state: the "0x%08lx" text in the thread's pool.
ref<ZelString> RmGetString(RmId id);
int32_t RmHasNonEmptyString(RmId id);
// strtol base 10 of the text; 0 when missing.
int32_t RmGetInteger(RmId id);
// RmGetInteger seconds in nanoseconds.
ZelTime RmGetTime(RmId id);
// {item word, -1} of a type-3 item; the null reference when missing.
DbObjId RmGetObjectRef(RmId id);
// Null for id 0, a missing item or a state without an image cache.
ref<ImageCacheItem> RmGetImage(RmId id);
// The file id of a type-2 item; 0 when missing.
uint32_t RmGetFileId(RmId id);
ref<ImageCacheItem> RmGetImageByFile(uint32_t fileId, int32_t format);
int32_t SerialCableControlAvailable();

// Create and register the process's state; 0 at once when one is there.
ZelStatus CreateResourceManagerStateHeavy(ZelMempool* pool);
ZelStatus CreateResourceManagerStateLight(ZelMempool* pool, const RmId* ids, int32_t count);
void DestroyResourceManagerState();
// The registered state, or null.
ref<ResourceManagerState> GetResourceManagerState();
