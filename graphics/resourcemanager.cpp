// The resource manager: the packed file's lookups, and the state's start-up
// that finds the file the resource groups name, builds it when they
// disagree, and loads and checks it.
#include "graphics/resourcemanager.h"

#include <cstdlib>
#include <cstring>

#include "db/core/dbdatabase.h"
#include "db/core/dbretry.h"
#include "db/core/dbstatus.h"
#include "db/cache/dbjob.h"
#include "db/schema/dbresourcegroup.h"
#include "db/schema/dbswsystem.h"
#include "graphics/resourcefilebuilder.h"
#include "mfs/fsfile.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

// Starts a state for the thread group from the database and then answers resource queries from
// memory. Register runs Initialize, which lists the groups of the active system, settles on one
// packed file, loads it and prepares images and logos; a state becomes current only after all this
// has succeeded. The heavy state holds the whole file in one buffer, the light one just the header
// and the blocks asked for. Getters that take an id go through Lookup, which checks the item and
// returns its block, so they work out the item's place in it again.
constexpr const char* kIdent = "ResourceManager";
constexpr int32_t kBatch = 50;

// Passes no buffer and a length of 0, since just the reported file size is wanted.
ZelStatus FileSize(TmTransaction* trans, uint32_t fileId, uint32_t* size) {
  uint32_t read = 0;
  return FsFile::Get(trans, FsFile::tyFile, fileId, nullptr, 0, &read, size);
}

}  // namespace

// --- lookups ---

void ResourceManagerState::ReportGroupMissing(RmId id, bool report) {
  if (report)
    ZelLog(0, prierr, kIdent, "Resource group not found: RmId 0x%x (see src/data/resource/resources.h)", id);
}

// Gives back the block itself, so that the caller can reach the item's word and, for type 2, its
// flag byte as well. A zero word counts as missing, like an item number past the table.
const uint8_t* ResourceManagerState::Find(const uint8_t* block, RmId id, int32_t type, bool report) {
  if (static_cast<int32_t>(RmBlockType(block)) != type) {
    if (report)
      ZelLog(0, prierr, kIdent, "Resource type mismatch: RmId 0x%x (types %d %ld)(see src/data/resource/resources.h)",
             id, type, static_cast<long>(static_cast<int32_t>(RmBlockType(block))));
    return nullptr;
  }
  uint32_t i = RmItemOf(id);
  if (i >= RmBlockCount(block) || RmItemWord(block, i) == 0) {
    if (report)
      ZelLog(0, prierr, kIdent, "Resource item not found: RmId 0x%x (see src/data/resource/resources.h)", id);
    return nullptr;
  }
  return block;
}

// pFileM is null before a load and after a failed one, and a lookup then ends as a missing group.
const uint8_t* ResourceManagerStateHeavy::Lookup(RmId id, int32_t type, bool report) {
  uint32_t g = RmGroupOf(id);
  if (!pFileM || g >= RmGroupCount(pFileM) || RmGroupOffset(pFileM, g) == 0) {
    ReportGroupMissing(id, report);
    return nullptr;
  }
  return Find(pFileM + RmGroupOffset(pFileM, g), id, type, report);
}

const uint8_t* ResourceManagerStateLight::Lookup(RmId id, int32_t type, bool report) {
  RmId group = id & 0xFFFF0000;
  // Slot k of ppBlocksM belongs to entry k of wantedM, because LoadCompressedFile loads in that
  // order and stops at the first failure. pHeaderM is set whenever nBlocksM is above 0, so the
  // loop body can read it.
  for (int32_t k = 0; k < nBlocksM; k++) {
    if (wantedM.Get(k) != group) continue;
    uint32_t g = RmGroupOf(id);
    if (!ppBlocksM[k] || g >= RmGroupCount(pHeaderM) || RmGroupOffset(pHeaderM, g) == 0) break;
    return Find(ppBlocksM[k], id, type, report);
  }
  ReportGroupMissing(id, report);
  return nullptr;
}

// --- start-up ---

ZelStatus ResourceManagerState::CollectGroups(DbIdList* groups, int32_t* count) {
  ZelMempool* pool = Pool();
  uint32_t systemId = 0;
  int32_t total = 0;
  char checksum[64] = "";
  bool hasChecksum = false;
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) {
    ref<DbObject> system;
    ZelStatus e = DbDatabase::OpenObject(pool, "/SwSystem/ACTIVE", &system);
    if (e) return e;
    // The batches below open the system by this id, so they read the same one even if ACTIVE
    // changes in between.
    systemId = system->GetFsId();
    const char* text = system->GetStringIfSet(DbSwSystemBaseData::kAttrResourceChecksum);
    hasChecksum = text != nullptr;
    if (text) ZelStrCopy(checksum, text, sizeof checksum);
    total = system->GetCount(DbSwSystemBaseData::kAttrResourceGroup);
    return ZelStatus{kZelOk};
  });
  if (err) return err;
  // A missing or different checksum is only logged; start-up goes on.
  if (!hasChecksum)
    ZelLog(0, prierr, kIdent, "SwSystem has no resource checksum");
  else if (strcmp(checksum, kRmBuiltInChecksum) != 0)
    ZelLog(0, prierr, kIdent, "Resource checksum is %s, should be %s", checksum, kRmBuiltInChecksum);

  *count = 0;
  for (int32_t first = 0; first < total; first += kBatch) {
    // A repeated attempt first drops what the earlier one appended, or groups would be listed
    // twice.
    err = DbRetriedTransaction([&](TmTransaction*) {
      while (groups->Count() > first) groups->RemoveRange(first, groups->Count() - first);
      ref<DbObject> system;
      ZelStatus e = DbDatabase::OpenPrimaryObject(pool, systemId, &system);
      for (int32_t i = first; !e && i < total && i < first + kBatch; i++) {
        ref<DbObject> group;
        e = system->GetObject(DbSwSystemBaseData::kAttrResourceGroup, i, &group);
        if (e) break;
        // The count is the highest group number plus one, not the number of groups: 0, 2 and 5
        // give 6 header slots, three of them absent.
        int32_t number = (group->GetIntOr(DbResourceGroupBaseData::kAttrId, 0) >> 16) + 1;
        if (number > *count) *count = number;
        groups->Append(group->GetObjIdOf());
      }
      return e;
    });
    if (err) return err;
  }
  return kZelOk;
}

// A file is accepted only when all groups name the same one. The first group's file is the
// candidate, and *fileId carries it from batch to batch.
ZelStatus ResourceManagerState::FindPackedFile(const DbIdList& groups, uint32_t* fileId) {
  *fileId = 0;
  if (groups.Count() == 0) return errDbNotFound;
  ZelMempool* pool = Pool();
  for (int32_t first = 0; first < groups.Count(); first += kBatch) {
    ZelStatus err = DbRetriedTransaction([&](TmTransaction*) {
      for (int32_t i = first; i < groups.Count() && i < first + kBatch; i++) {
        ref<DbObject> group;
        if (ZelStatus e = DbDatabase::OpenObjectByObjId(pool, groups.GetAt(i), &group)) return e;
        bool set = false;
        uint32_t file = group->GetFileIfSet(DbResourceGroupBaseData::kAttrCompressedFile, &set);
        if (i == 0 && set) *fileId = file;
        if (!set || file != *fileId) return kRmBadFile;
      }
      return ZelStatus{kZelOk};
    });
    if (err) return err;
  }
  return kZelOk;
}

ZelStatus ResourceManagerState::Initialize() {
  DbIdList groups(Pool());
  int32_t count = 0;
  if (ZelStatus err = CollectGroups(&groups, &count)) return err;
  uint32_t fileId = 0;
  // Any error leads to a build, a failed database read as well as a disagreement; the builder
  // resets fileId itself. With no groups at all the build fails too, and start-up with it.
  if (FindPackedFile(groups, &fileId) != kZelOk) {
    if (ZelStatus err = BuildResourceFile(Pool(), groups, count, &fileId)) return err;
  }
  // Preloading finds its images through the flag bytes of the loaded file, so the file has to come
  // first.
  if (ZelStatus err = LoadCompressedFile(fileId)) return err;
  if (ZelStatus err = PreloadImages()) return err;
  return DbRetryJob(Pool(), [&]() { return BuildLogoTable(); });
}

// --- heavy ---

ResourceManagerStateHeavy::ResourceManagerStateHeavy()
    : imageCacheM(new (Pool()) ImageCache()),
      logoTableM(Pool(), kOwnerExecutive),
      nFileSizeM(0),
      pFileM(nullptr) {}

ResourceManagerStateHeavy::~ResourceManagerStateHeavy() {
  FreeBuffer();
  if (imageCacheM) imageCacheM->Clear();
}

void ResourceManagerStateHeavy::FreeBuffer() {
  if (pFileM) Pool()->ReturnChunk(pFileM);
  pFileM = nullptr;
  nFileSizeM = 0;
}

ref<LogoImage> ResourceManagerStateHeavy::GetLogo(int32_t index) {
  if (index < 0 || index >= logoTableM.Count()) return nullptr;
  return static_cast<LogoImage*>(logoTableM.Get(index).get());
}

ZelStatus ResourceManagerStateHeavy::LoadCompressedFile(uint32_t fileId) {
  return DbRetriedTransaction([&](TmTransaction* trans) -> ZelStatus {
    uint32_t size = 0;
    ZelStatus err = FileSize(trans, fileId, &size);
    if (err) {
      // These codes are returned like the others, but without the warning.
      if (err != 0x21001 && err != 0x21005 && err != 0x10014 && err != 0x10001 && err != 0x30021)
        ZelLog(0, priwarn, kIdent, "LoadCompressedFile FsFile::Get on id %ld returns %s\n",
               static_cast<long>(static_cast<int32_t>(fileId)), ZelErrorName(err));
      return err;
    }
    FreeBuffer();
    if (size < kRmHeaderBytes) return kRmBadFile;
    pFileM = static_cast<uint8_t*>(Pool()->GetChunk(size, kOwnerExecutive));
    if (!pFileM) return kRmBadFile;
    nFileSizeM = size;
    uint32_t read = 0;
    err = FsFile::Get(trans, FsFile::tyFile, fileId, pFileM, size, &read, &size);
    // Lookups read the file without bounds checks, so a short read or a failed check must be
    // refused here. Freeing the buffer then leaves pFileM null.
    if (!err && (read != nFileSizeM || RmCheckFile(pFileM, nFileSizeM) != kZelOk)) err = kRmBadFile;
    if (err) FreeBuffer();
    return err;
  });
}

ZelStatus ResourceManagerStateHeavy::PreloadImages() {
  if (!pFileM) return kZelOk;
  for (uint32_t g = 0; g < RmGroupCount(pFileM); g++) {
    uint32_t offset = RmGroupOffset(pFileM, g);
    // Only type 2 blocks have flag bytes; in another block RmFlagByte would read texts or run past
    // the end.
    if (offset == 0 || RmBlockType(pFileM + offset) != kRmTypeFile) continue;
    const uint8_t* block = pFileM + offset;
    for (uint32_t i = 0; i < RmBlockCount(block); i++) {
      uint8_t flag = RmFlagByte(block, i);
      if (!(flag & kRmFlagPreload)) continue;
      // The file id is not zero here, as RmCheckBlock refuses a flag byte on a zero word. An image
      // that cannot be had is passed over and does not fail start-up.
      ref<ImageCacheItem> item = GetImage(imageCacheM, RmItemWord(block, i), flag & kRmFlagFormatMask);
      if (item) imageCacheM->AddResident(item);
    }
  }
  return kZelOk;
}

ZelStatus ResourceManagerStateHeavy::BuildLogoTable() { return BuildLogoTableFrom(Pool(), &logoTableM); }

// --- light ---

ResourceManagerStateLight::ResourceManagerStateLight()
    : wantedM(Pool(), kOwnerExecutive),
      ppBlocksM(nullptr),
      pBlockBytesM(nullptr),
      nBlocksM(0),
      pHeaderM(nullptr),
      nHeaderBytesM(0) {}

ResourceManagerStateLight::~ResourceManagerStateLight() { FreeBlocks(); }

// Ids are reduced to their group, so 0x00030001 and 0x00030007 load one block. Call it before
// Initialize, which is where the wanted blocks are read.
void ResourceManagerStateLight::AddWanted(RmId id) {
  if (!wantedM.Contains(id & 0xFFFF0000)) wantedM.Append(id & 0xFFFF0000);
}

void ResourceManagerStateLight::FreeBlocks() {
  for (int32_t k = 0; k < nBlocksM; k++)
    if (ppBlocksM[k]) Pool()->Free(ppBlocksM[k]);
  if (ppBlocksM) Pool()->Free(ppBlocksM);
  if (pBlockBytesM) Pool()->Free(pBlockBytesM);
  if (pHeaderM) Pool()->Free(pHeaderM);
  ppBlocksM = nullptr;
  pBlockBytesM = nullptr;
  nBlocksM = 0;
  pHeaderM = nullptr;
  nHeaderBytesM = 0;
}

// Reads twice: the eight fixed bytes give the group count and with it the full header's size, 168
// bytes for 40 groups. Then the whole header is read again and checked.
ZelStatus ResourceManagerStateLight::LoadHeader(uint32_t fileId, uint32_t* fileSize) {
  return DbRetriedTransaction([&](TmTransaction* trans) -> ZelStatus {
    if (pHeaderM) Pool()->Free(pHeaderM);
    pHeaderM = nullptr;
    uint8_t first[kRmHeaderBytes];
    uint32_t read = 0;
    ZelStatus err = FsFile::Get(trans, FsFile::tyFile, fileId, first, sizeof first, &read, fileSize);
    if (err) return err;
    if (read != sizeof first || RmWord(first, 0) != kRmFileVersion) return kRmBadFile;
    uint64_t bytes = kRmHeaderBytes + 4ull * RmGroupCount(first);
    // Bounds the group count by the file size before it sizes an allocation, which also lets the
    // sum fit the 32-bit casts below.
    if (bytes > *fileSize) return kRmBadFile;
    pHeaderM = static_cast<uint8_t*>(Pool()->Alloc(static_cast<uint32_t>(bytes), kOwnerExecutive));
    nHeaderBytesM = static_cast<uint32_t>(bytes);
    err = FsFile::Get(trans, FsFile::tyFile, fileId, pHeaderM, nHeaderBytesM, &read, fileSize);
    if (!err && (read != nHeaderBytesM || RmCheckHeader(pHeaderM, nHeaderBytesM, *fileSize))) err = kRmBadFile;
    if (err) {
      Pool()->Free(pHeaderM);
      pHeaderM = nullptr;
    }
    return err;
  });
}

ZelStatus ResourceManagerStateLight::LoadGroup(uint32_t fileId, uint32_t fileSize, RmId wanted) {
  uint32_t g = RmGroupOf(wanted);
  if (g >= RmGroupCount(pHeaderM) || RmGroupOffset(pHeaderM, g) == 0) return errDbNotFound;
  uint32_t offset = RmGroupOffset(pHeaderM, g);
  // The next larger offset, not group g + 1's: groups may be missing or
  // laid out in any order.
  uint32_t bytes = RmGroupEnd(pHeaderM, g, fileSize) - offset;
  int32_t k = nBlocksM;
  ZelStatus err = DbRetriedTransaction([&](TmTransaction* trans) -> ZelStatus {
    uint8_t* block = static_cast<uint8_t*>(Pool()->Alloc(bytes, kOwnerExecutive));
    uint32_t read = 0, size = 0;
    ZelStatus e = FsFile::GetPart(trans, FsFile::tyFile, fileId, offset, block, bytes, &read, &size);
    // The next offset may be only 4 bytes further on, so RmCheckBlock also has to see that the
    // block's own two words fit.
    if (!e && (read != bytes || RmCheckBlock(block, bytes))) e = kRmBadFile;
    if (e) {
      Pool()->Free(block);
      return e;
    }
    ppBlocksM[k] = block;
    pBlockBytesM[k] = bytes;
    return ZelStatus{kZelOk};
  });
  // The count rises only after success, so Lookup and FreeBlocks see just the filled slots.
  if (!err) nBlocksM++;
  return err;
}

ZelStatus ResourceManagerStateLight::LoadCompressedFile(uint32_t fileId) {
  // LoadGroup stores at index nBlocksM, which has to start at 0 for the slots to line up with
  // wantedM.
  FreeBlocks();
  uint32_t fileSize = 0;
  if (ZelStatus err = LoadHeader(fileId, &fileSize)) return err;
  int32_t n = wantedM.Count();
  // The extra entry keeps both sizes above zero when no group is wanted.
  ppBlocksM = static_cast<uint8_t**>(Pool()->AllocZero(sizeof(uint8_t*) * (n + 1), kOwnerExecutive));
  pBlockBytesM = static_cast<uint32_t*>(Pool()->AllocZero(sizeof(uint32_t) * (n + 1), kOwnerExecutive));
  // One wanted group that is absent or bad ends the load. Blocks read before it stay allocated
  // until the next FreeBlocks.
  for (int32_t k = 0; k < n; k++)
    if (ZelStatus err = LoadGroup(fileId, fileSize, wantedM.Get(k))) return err;
  return kZelOk;
}

// --- the free functions ---

ref<ResourceManagerState> GetResourceManagerState() {
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  if (!group) return nullptr;
  ref<ZelCore> state = group->ResourceManager();
  return static_cast<ResourceManagerState*>(state.get());
}

namespace {

// The ref holds the state from the start, so if Initialize fails the state is dropped and the
// thread group is left without one.
ZelStatus Register(ResourceManagerState* made) {
  ref<ResourceManagerState> state = made;
  if (ZelStatus err = state->Initialize()) return err;
  ZelThread::CurrentGroup()->SetResourceManager(state);
  return kZelOk;
}

// The text of a missing id, in the state's pool or the thread's.
ref<ZelString> MissingText(ResourceManagerState* state, RmId id) {
  ref<ZelString> text;
  ZelString::Format(&text, state ? state->Pool() : ZelThread::CurrentPool(), "0x%08lx",
                    static_cast<unsigned long>(id));
  return text;
}

}  // namespace

ZelStatus CreateResourceManagerStateHeavy(ZelMempool* pool) {
  if (GetResourceManagerState()) return kZelOk;
  return Register(new (pool) ResourceManagerStateHeavy());
}

// An existing state of either kind is kept as it is, and ids is then not looked at.
ZelStatus CreateResourceManagerStateLight(ZelMempool* pool, const RmId* ids, int32_t count) {
  if (GetResourceManagerState()) return kZelOk;
  auto* state = new (pool) ResourceManagerStateLight();
  ref<ResourceManagerState> hold = state;
  for (int32_t i = 0; i < count; i++) state->AddWanted(ids[i]);
  return Register(state);
}

void DestroyResourceManagerState() { ZelThread::CurrentGroup()->SetResourceManager(nullptr); }

// The block belongs to the state, and the local ref ends on return, so the pointer is good only
// while the thread group keeps its state.
const uint8_t* RmLookup(RmId id, int32_t type, bool report) {
  ref<ResourceManagerState> state = GetResourceManagerState();
  return state ? state->Lookup(id, type, report) : nullptr;
}

int32_t RmHasString(RmId id) { return RmLookup(id, kRmTypeString, false) != nullptr; }

// A missing id gives its own number as hex text instead of null, so 0x30002 reads as 0x00030002.
ref<ZelString> RmGetString(RmId id) {
  ref<ResourceManagerState> state = GetResourceManagerState();
  const uint8_t* block = state ? state->Lookup(id, kRmTypeString, true) : nullptr;
  if (!block) return MissingText(state, id);
  const char* text = reinterpret_cast<const char*>(block + RmItemWord(block, RmItemOf(id)));
  return new (state->Pool()) ZelStringConstUtf8(text);
}

int32_t RmHasNonEmptyString(RmId id) { return RmGetString(id)->Utf8Length() != 0; }

// strtol takes the leading decimal number, so "12 ms" gives 12 and a text without digits 0. A
// missing id gives 0 as well; only the log tells them apart.
int32_t RmGetInteger(RmId id) {
  const uint8_t* block = RmLookup(id, kRmTypeString, true);
  if (!block) return 0;
  return static_cast<int32_t>(strtol(reinterpret_cast<const char*>(block + RmItemWord(block, RmItemOf(id))), nullptr, 10));
}

// The widening comes before the multiplication: a value of 3 already gives 3000000000, which is
// beyond a signed 32-bit integer.
ZelTime RmGetTime(RmId id) { return ZelTime(int64_t{RmGetInteger(id)} * 1000000000); }

// The file keeps just the idFile part of an object id, so the second part is set to -1 here.
DbObjId RmGetObjectRef(RmId id) {
  const uint8_t* block = RmLookup(id, kRmTypeObject, true);
  if (!block) return DbNullObjId;
  return DbObjId{RmItemWord(block, RmItemOf(id)), -1};
}

ref<ImageCacheItem> RmGetImage(RmId id) {
  if (id == kRmNone) return nullptr;
  ref<ResourceManagerState> state = GetResourceManagerState();
  const uint8_t* block = state ? state->Lookup(id, kRmTypeFile, true) : nullptr;
  ref<ImageCache> cache = state ? state->GetImageCache() : nullptr;
  if (!block || !cache) return nullptr;
  uint32_t i = RmItemOf(id);
  return GetImage(cache, RmItemWord(block, i), RmFlagByte(block, i) & kRmFlagFormatMask);
}

// Serves images, fonts and sounds alike, since they share type 2; 0 means missing.
uint32_t RmGetFileId(RmId id) {
  const uint8_t* block = RmLookup(id, kRmTypeFile, true);
  return block ? RmItemWord(block, RmItemOf(id)) : 0;
}

// Goes past the resource lookup, so the caller has to supply the format that a flag byte would
// otherwise give.
ref<ImageCacheItem> RmGetImageByFile(uint32_t fileId, int32_t format) {
  ref<ResourceManagerState> state = GetResourceManagerState();
  ref<ImageCache> cache = state ? state->GetImageCache() : nullptr;
  return cache ? GetImage(cache, fileId, format) : nullptr;
}

// A missing resource reads as 0 and so counts as not available, though RmGetInteger asks for it to
// be logged.
int32_t SerialCableControlAvailable() { return RmGetInteger(kRmSerialCableControl) == 1; }
