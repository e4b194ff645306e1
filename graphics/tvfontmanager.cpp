// One manager per shared pool, found under key 0 of the pool's registry.
// Font entries come from chunks of 64 so the table never allocates per
// font; tables are changed under the manager's lock without growth and grown
// outside it.
#include "graphics/tvfontmanager.h"

#include <new>

#include "runtime/mempool.h"
#include "runtime/poolregistry.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zelinit.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

// Hands out shared fonts by URL and style, and takes their memory back when the pool runs out.
// TvFontManagerInit attaches or creates the pool and registers the manager; GetFont then gets the
// descriptor and moves an entry from the free list to the in-use list. Reclaim, run by the pool's
// out-of-space handler, starts at the least recently used font. It takes nLockM itself, so nothing
// may allocate from the pool while holding that lock; lookups that need room leave the lock, grow
// and start again.
const char* const kTvBuiltInFonts[4] = {
    "file:///tvlib/font/ArialBlack.ttf",
    "file:///tvlib/font/FranklinGothicLight.ttf",
    "file:///tvlib/font/Monaco.ttf",
    "file:///tvlib/font/Verdana.ttf",
};

namespace {

constexpr const char* kIdent = "TvFontManager";
constexpr const char* kPoolName = "TvFont";

// The font entries of a chunk, all fields zero.
TvFont* ConstructFont(void* at) {
  if (!at) ZelAssertionFailure("", "", 53, "__nw");
  return new (at) TvFont();
}

}  // namespace

TvFontManager::TvFontManager() : ZelSeed(kOwnerFont) {
  ZelMempool* pool = Pool();
  pDescriptorsM = new (pool) TvHashTable(1, kOwnerFont);
  pFontsM = new (pool) TvHashTable(kFontBuckets, kOwnerFont);
  pInUseM = new (pool) TvList(kOwnerFont);
  pFreeM = new (pool) TvList(kOwnerFont);
  ppChunksM = nullptr;
  nChunkCountM = 0;
  nAttachCountM = 1;
  nMagicM = kMagic;
  nLockM = 0;
  GrowFontTable();
  pScratchM = ConstructFont(pool->Alloc(sizeof(TvFont), kOwnerFont));
  for (const char* url : kTvBuiltInFonts) GetDescriptor(url)->nCmapPreferenceM = kBuiltInPreference;
}

namespace {
void DeleteDescriptor(TvHashKey* entry) { delete static_cast<TvFontDescriptor*>(entry); }
// Font entries sit inside chunks and cannot be freed one by one, so they are only flushed;
// descriptors are separate blocks and are deleted.
void FlushFont(TvHashKey* entry) { entry->Release(); }
}  // namespace

TvFontManager::~TvFontManager() {
  ZelMempool* pool = Pool();
  pFontsM->ReleaseAll(FlushFont);
  delete pFontsM;
  pDescriptorsM->ReleaseAll(DeleteDescriptor);
  delete pDescriptorsM;
  pScratchM->~TvFont();
  pool->Free(pScratchM);
  delete pInUseM;
  delete pFreeM;
  for (int32_t i = 0; i < nChunkCountM; i++) {
    for (int32_t k = 0; k < kFontsPerChunk; k++) ppChunksM[i][k].~TvFont();
    pool->ReturnChunk(ppChunksM[i]);
  }
  if (ppChunksM) pool->Free(ppChunksM);
  nMagicM = 0;
}

TvFontManager* TvFontManager::Get() {
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  auto* m = group ? static_cast<TvFontManager*>(group->FontManager()) : nullptr;
  if (!m || m->nMagicM != kMagic) ZelAssertionFailure("", "", 271, "Get");
  return m;
}

void TvFontManager::GrowFontTable() {
  ZelMempool* pool = Pool();
  int32_t count = nChunkCountM + 1;
  // The count is stored in 8 bits, so 255 chunks is the most it can hold.
  if (count > 255) ZelAssertionFailure("", "", 306, "GrowFontTable");
  // Memory is taken before the lock: the pool's handler takes it too.
  auto* chunks = static_cast<TvFont**>(pool->Alloc(sizeof(TvFont*) * count, kOwnerFont));
  void* chunk = pool->GetChunk(sizeof(TvFont) * kFontsPerChunk, kOwnerFont);
  if (!chunk) ZelAssertionFailure("", "", 306, "GrowFontTable");
  TvFont** old;
  {
    ZelSpinGuard guard(&nLockM);
    for (int32_t i = 0; i < nChunkCountM; i++) chunks[i] = ppChunksM[i];
    old = ppChunksM;
    auto* fonts = static_cast<TvFont*>(chunk);
    // Only the array of chunk pointers is replaced; the chunks stay where they are, so font
    // pointers already given out remain valid.
    chunks[nChunkCountM] = fonts;
    ppChunksM = chunks;
    nChunkCountM = static_cast<uint8_t>(count);
    for (int32_t k = 0; k < kFontsPerChunk; k++) pFreeM->Push(ConstructFont(&fonts[k]));
  }
  if (old) pool->Free(old);
}

TvFontDescriptor* TvFontManager::GetDescriptor(const char* url) {
  for (;;) {
    // Serves as the search key and, when the URL is new, as the entry itself.
    auto* fresh = new (Pool()) TvFontDescriptor(url);
    TvFontDescriptor* found = nullptr;
    int32_t result;
    {
      ZelSpinGuard guard(&nLockM);
      found = static_cast<TvFontDescriptor*>(pDescriptorsM->Find(fresh));
      result = found ? 0 : pDescriptorsM->Insert(fresh, fresh, true);
    }
    if (found) {
      delete fresh;
      return found;
    }
    if (result == 0) return fresh;
    // The first URL finds no slots, grows the bucket to 1 and goes in on the second round; the
    // second grows it to 2 and the third to 4, so the fourth fits at once.
    pDescriptorsM->Grow(fresh, &nLockM);
    delete fresh;
  }
}

// The font must be on the in-use list, since it is unlinked from there; a font whose use count
// fell to 0 may have been moved to the free list by Reclaim.
void TvFontManager::Touch(TvFont* font) {
  // A text touches its font at every step: the most recent one already is
  // at the head, and moving it there again would only take the lock.
  if (pInUseM->HeadHint() == font) return;
  ZelSpinGuard guard(&nLockM);
  pInUseM->Unlink(font);
  pInUseM->Push(font);
}

void TvFontManager::GetFont(TvFontHandle* out, const char* url, int32_t size, int32_t square, int32_t italic,
                            int32_t bold) {
  uint16_t style = TvFontStyleWord(size, square, italic, bold);
  for (;;) {
    TvFontDescriptor* d = GetDescriptor(url);
    TvFont* font = nullptr;
    bool grow = false, growBucket = false;
    {
      ZelSpinGuard guard(&nLockM);
      // The scratch font is a key shared between processes, so it has to be filled and read under
      // the lock.
      pScratchM->pDescriptorM = d;
      pScratchM->nStyleM = style;
      font = static_cast<TvFont*>(pFontsM->Find(pScratchM));
      if (font) {
        pInUseM->Unlink(font);
        pInUseM->Push(font);
      } else if (auto* entry = static_cast<TvFont*>(pFreeM->Tail())) {
        if (pFontsM->Insert(pScratchM, entry, true) == 0) {
          // The entry was placed by the scratch font's hash, so it must take the same descriptor
          // and style before the lock goes, or later lookups and Remove would miss it.
          entry->pDescriptorM = d;
          entry->nStyleM = style;
          pFreeM->Unlink(entry);
          pInUseM->Push(entry);
          font = entry;
        } else {
          growBucket = true;
        }
      } else {
        grow = true;
      }
    }
    if (font) {
      *out = TvFontHandle(font);
      return;
    }
    if (grow) GrowFontTable();
    if (growBucket) {
      // A key of its own, because the scratch font may change once the lock is released.
      TvFont key;
      key.pDescriptorM = d;
      key.nStyleM = style;
      pFontsM->Grow(&key, &nLockM);
    }
  }
}

int32_t TvFontManager::Reclaim() {
  ZelMempool* pool = Pool();
  int32_t success = 0;
  ZelSpinGuard guard(&nLockM);
  uint32_t free = pool->FreeBytes();
  uint32_t used = pool->Size() - free;
  if (used < kReclaimBytes) return 0;
  auto* font = static_cast<TvFont*>(pInUseM->Tail());
  while (font && pool->FreeBytes() < free + kReclaimBytes) {
    // Read now, because the steps below relink the font.
    auto* next = static_cast<TvFont*>(font->pTowardHeadM);
    // Fails while anyone holds the font's lock, which passes over a font in the middle of use,
    // even by the process whose allocation led here.
    if (font->Flush()) {
      success = 1;
      pInUseM->Unlink(font);
      pInUseM->Push(font);
    }
    if (font->UseCount() == 0) {
      // Only a font without handles leaves the table; one still held keeps its entry, and Prepare
      // can rebuild what was flushed.
      pFontsM->Remove(font, font->Hash());
      pInUseM->Unlink(font);
      pFreeM->Push(font);
    }
    font = next;
  }
  return success;
}

int32_t TvFontManager::FreeSpace(ZelMempool* pool) {
  // The lookup finds nothing until Init has registered the manager, so an allocation inside its
  // constructor gets 0 here.
  auto* m = static_cast<TvFontManager*>(pool->GetRegistry()->Lookup(0));
  return m && m->nMagicM == kMagic ? m->Reclaim() : 0;
}

ZelStatus TvFontManagerInit(ZelMempool*) {
  void* placement = nullptr;
  uint32_t size = 0;
  if (ZelMempool::FindNamed("tvfont", &placement, &size) != kZelOk) ZelAssertionFailure("", "", 145, "Init");
  ZelMempool* pool = nullptr;
  if (ZelMempool::Attach(kPoolName, &pool) != kZelOk || !pool) {
    ZelLog(0, priinfo, kIdent, "Creating new TvFont shared mempool (size: 0x%x).", size);
    if (ZelMempool::CreateShared(kPoolName, size, placement, &pool) != kZelOk || !pool)
      ZelAssertionFailure("", "", 145, "Init");
  } else {
    ZelLog(0, priinfo, kIdent, "Attached to TvFont shared mempool successfully.");
  }
  pool->SetOutOfSpaceHandler(&TvFontManager::FreeSpace);
  ZelPoolRegistry* registry = pool->GetRegistry();
  auto* m = static_cast<TvFontManager*>(registry->Lookup(0));
  if (m) {
    ZelSpinGuard guard(&m->nLockM);
    m->nAttachCountM++;
  } else {
    m = new (pool) TvFontManager();
    registry->Register(0, m);
  }
  if (ZelThreadGroup* group = ZelThread::CurrentGroup()) group->SetFontManager(m);
  return kZelOk;
}

void TvFontManagerShutdown() {
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  auto* m = group ? static_cast<TvFontManager*>(group->FontManager()) : nullptr;
  if (!m) return;
  ZelMempool* pool = m->Pool();
  bool last;
  {
    ZelSpinGuard guard(&m->nLockM);
    m->nAttachCountM--;
    pool->SetOutOfSpaceHandler(nullptr);
    // Decided under the lock, so of several processes leaving at once just one sees 0 and deletes
    // the manager.
    last = m->nAttachCountM == 0;
  }
  if (last) {
    ZelLog(0, priinfo, kIdent, "Deleting TvFont shared mempool.");
    // Unregistered before deletion, so that a lookup under key 0 cannot return a manager being
    // destroyed.
    pool->GetRegistry()->Unregister(0);
    delete m;
    pool->RemoveSegment();
  }
  group->SetFontManager(nullptr);
  pool->~ZelMempool();  // detaches this process's mapping
}

ZelInitInfo tvFontManagerInfoG("TvFontManager", TvFontManagerInit, nullptr, nullptr, TvFontManagerShutdown, 0,
                               nullptr);
