#include "mfs/fsnodetable.h"

#include <unistd.h>

#include <cstring>
#include <new>

#include "mfs/fsbuffer.h"
#include "mfs/fscrc.h"
#include "mfs/fsglobals.h"
#include "mfs/fslock.h"
#include "mfs/fslog.h"
#include "mfs/fspagecache.h"
#include "mfs/fsnotifier.h"
#include "mfs/fsrun.h"
#include "mfs/fszone.h"
#include "runtime/zelassert.h"
#include "mfs/fsstreamtrack.h"  // streams: the tracking table keeps sizes current
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"

// streams: every written node reaches the stream tracking table.
void (*FsNodeWrittenHook)(const FsNode& node) = &FsStreamTrack::NodeWritten;

namespace {

constexpr uint32_t kNoPage = 0xFFFFFFFF;

uint32_t Flags(const uint8_t* page) { return FsGet32(page + kNodePageFlags); }
void SetFlags(uint8_t* page, uint32_t flags) { FsPut32(page + kNodePageFlags, flags); }

uint32_t NowSeconds() {
  ZelTime t;
  t.Now();
  int32_t s = 0, ns = 0;
  t.ToSecondsNs(&s, &ns);
  return static_cast<uint32_t>(s);
}

// While a commit writes its nodes back they all carry the date read at its
// first node: one clock read a commit instead of one a node, and none for a
// commit that writes no node (a look-up's).
thread_local int32_t writeBackDepthG = 0;
thread_local uint32_t writeBackSecondsG = 0;
thread_local bool writeBackDatedG = false;

uint32_t NodeDate() {
  if (writeBackDepthG == 0) return NowSeconds();
  if (!writeBackDatedG) {
    writeBackSecondsG = NowSeconds();
    writeBackDatedG = true;
  }
  return writeBackSecondsG;
}

// After a file-system assertion in another process no node page may be
// written any more: wait until the box stops.
void WaitWhilePanicStopped() {
  FsVolumeGlobals* g = pVolumeG ? pVolumeG->Globals() : nullptr;
  if (!g) return;
  for (;;) {
    int32_t holder = g->nPanicStopHolderM;
    if (holder == 0 || holder == ZelThread::CurrentPid()) return;
    ZelSleepTicks(60);
  }
}

void Release(FsBuffer* buffer) {
  if (buffer) pVolumeG->ReleaseBuffer(buffer);
}

const char* const kAlarmNames[] = {"Green", "Yellow", "Orange", "Red"};

}  // namespace

void FsNodePageSeal(uint8_t* page) { FsCrcSeal(page, kFsNodePageBytes, kNodePageCrc); }
bool FsNodePageValid(const uint8_t* page) {
  return FsCrcValid(page, kFsNodePageBytes, kNodePageCrc);
}

FsNodeTable* FsTheNodeTable() {
  return pVolumeG && pVolumeG->Globals() ? pVolumeG->Globals()->pNodeTableM : nullptr;
}

FsNodeWriteBack::FsNodeWriteBack() {
  if (writeBackDepthG++ == 0) writeBackDatedG = false;
}

FsNodeWriteBack::~FsNodeWriteBack() { writeBackDepthG--; }

// --- FsDataBuffer ---

void* FsDataBuffer::operator new(size_t s) noexcept { return FsAlloc(static_cast<uint32_t>(s)); }
void FsDataBuffer::operator delete(void* p) noexcept { FsFree(p); }

FsDataBuffer* FsDataBuffer::Create(ZelStatus* status) {
  if (status) *status = kZelOk;
  // The object and its content share one heap block: one allocation a
  // node read instead of two.
  constexpr uint32_t kHead = (sizeof(FsDataBuffer) + 15) & ~15u;
  uint8_t* block = nullptr;
  for (;;) {
    block = static_cast<uint8_t*>(FsAlloc(kHead + kFsNodePageBytes));
    if (block) break;
    // Cached buffers are the one thing the heap can give back on demand.
    if (!pVolumeG || !pVolumeG->Globals() || !pVolumeG->ScavengeBuffers()) {
      MfsLog("No heap memory for inline content (%u bytes free)\n", FsHeapFreeBytes());
      if (status) *status = errFsNoMemory;
      return nullptr;
    }
  }
  FsDataBuffer* b = ::new (block) FsDataBuffer();
  b->pDataM = block + kHead;
  memset(b->pDataM, 0, kFsNodePageBytes);
  return b;
}

// The content goes with the object's block (operator delete).
FsDataBuffer::~FsDataBuffer() = default;

// --- FsNodeTable ---

FsNodeTable::FsNodeTable(uint32_t size) : ZelSeed(kFsOwner), sizeM(size) {
  memset(aOldSizesM, 0, sizeof aOldSizesM);
}

FsNodeTable::~FsNodeTable() {
  if (pReservedM) FsFree(pReservedM);
}

ZelStatus FsNodeTable::MountTable(FsVolumeGlobals* g) {
  if (g->pNodeTableM) return kZelOk;
  ZelStatus status = kZelOk;
  FsNodeTable* table = FsNew<FsNodeTable>(&status, g->nodeRegionM.GetTotal() / 2);
  if (!table) return status;
  const uint32_t bytes = table->sizeM / 8 + 1;
  table->pReservedM = static_cast<uint8_t*>(FsAlloc(bytes, &status));
  if (!table->pReservedM) {
    delete table;
    return status ? status : errFsNoMemory;
  }
  memset(table->pReservedM, 0, bytes);
  uint32_t slot = 0, previous = 0;
  for (FsZone* z = g->nodeRegionM.FirstZone(); z; z = z->NextInRegion()) {
    if (z->Cutoff() != previous) {
      // More cutoffs than the list holds would hash old ids wrongly.
      FsAssertText(table->RegisterCutoff(z->Cutoff(), slot), "RegisterCutoff");
      previous = z->Cutoff();
    }
    slot += z->NPage() / 2;
  }
  g->pNodeTableM = table;
  return kZelOk;
}

bool FsNodeTable::RegisterCutoff(uint32_t idLimit, uint32_t size) {
  if (nOldSizesM >= kMaxOldSizes) return false;
  aOldSizesM[nOldSizesM].idLimitM = idLimit;
  aOldSizesM[nOldSizesM].sizeM = size;
  nOldSizesM++;
  return true;
}

uint32_t FsNodeTable::SizeFor(uint32_t id) const {
  for (int32_t i = 0; i < nOldSizesM; i++)
    if (aOldSizesM[i].idLimitM > id) return aOldSizesM[i].sizeM;
  return sizeM;
}

uint32_t FsNodeTable::HomeSlot(uint32_t id) const { return SlotOf(id, SizeFor(id)); }

uint32_t FsNodeTable::AreaSector(uint32_t areaOffset) {
  return pVolumeG->Globals()->nodeRegionM.FromRegionRelative(areaOffset);
}

ZelStatus FsNodeTable::GetPage(uint32_t page, FsBuffer** out) {
  *out = nullptr;
  const uint32_t sector = AreaSector(2 * page);
  FsBuffer* buffer = nullptr;
  ZelStatus err = pVolumeG->SearchOrMakeBuffer(sector, &buffer);
  if (err) return err;
  FsAssertText(buffer && buffer->Data(), "pEntry");
  buffer->SetKind(BUFFER_MIRRORED);
  if (buffer->IsVerified()) {
    *out = buffer;
    return kZelOk;
  }
  if (FsNodePageValid(buffer->Data())) {
    buffer->SetVerified();
    FsPageCache::NoteVerified(sector, buffer->Data());
    *out = buffer;
    return kZelOk;
  }
  ZelLog(0, 3, "FsNodeTable", "Inode page %ld has bad CRC in primary", static_cast<long>(page));
  // The secondary is read beside the buffer, which keeps naming the primary
  // sector all along, so no other looker makes a second buffer for it.
  alignas(8) uint8_t secondary[kFsNodePageBytes];
  err = pVolumeG->Read(AreaSector(2 * page + 1), secondary, kFsNodePageBytes);
  if (err) {
    Release(buffer);
    return err;
  }
  if (!FsNodePageValid(secondary)) {
    ZelLog(0, 3, "FsNodeTable", "Inode page %ld has bad CRC in secondary",
           static_cast<long>(page));
    Release(buffer);
    FsAssertText(false, "false");
  }
  memcpy(buffer->Data(), secondary, kFsNodePageBytes);
  buffer->Dirty();
  buffer->SetVerified();
  err = buffer->Flush();  // both copies: repairs the primary
  FsAssertText(err == kZelOk, "err == 0x00000000");
  *out = buffer;
  return kZelOk;
}

ZelStatus FsNodeTable::WritePage(FsBuffer* buffer) {
  WaitWhilePanicStopped();
  FsNodePageSeal(buffer->Data());
  buffer->SetKind(BUFFER_MIRRORED);
  buffer->Dirty();
  buffer->SetVerified();
  return buffer->Flush();
}

void FsNodeTable::UpdateAlarm(uint32_t probes) {
  // Every rise needs more than 31 probes: a short probe changes nothing and
  // takes no lock.
  if (probes <= 31) return;
  FsVolumeGlobals* g = pVolumeG->Globals();
  FsLockGuard lock(g->pIdLockM);
  const int32_t c = g->nNodeAlertConditionM;
  int32_t next = c;
  if (c <= 0 && probes > 31) next = 1;
  if (c <= 1 && probes > 63) next = 2;
  if (c <= 2 && probes > 255) next = 3;
  if (next <= c) return;
  g->nNodeAlertConditionM = next;
  g->nNodeAlertCountdownM = sizeM / 10;
  ZelLog(0, 4, "FsNodeTable", "%s alert!", kAlarmNames[next]);
}

ZelStatus FsNodeTable::Lookup(uint32_t id, uint32_t pageHint, bool create, bool cachedOnly,
                              FsBuffer** buffer) {
  if (pageHint != kNoPage) {
    Release(*buffer);
    return GetPage(pageHint, buffer);
  }
  if (*buffer && FsGet32((*buffer)->Data() + kNodeId) == id) return kZelOk;
  FsAssertText(!cachedOnly && !*buffer, "! fCachedOnly && !pBufferRet");

  const uint32_t size = SizeFor(id);
  uint32_t slot = SlotOf(id, size);
  uint32_t probes = 0;
  FsBuffer* page = nullptr;
  for (;;) {
    if (++probes > size) {
      // Every slot of the chain's size was looked at.
      Release(page);
      if (create) UpdateAlarm(probes);
      if (create) return errFsNodeTableFull;
      return errFsNoSuchId;
    }
    Release(page);
    page = nullptr;
    ZelStatus err = GetPage(slot, &page);
    if (err) return err;
    uint8_t* data = page->Data();
    const uint32_t pageId = FsGet32(data + kNodeId);
    const uint32_t cRef = FsGet32(data + kNodeRefCount);
    if (create) {
      if (pageId == 0 && !FReserved(slot)) break;
      if (pageId == id && cRef != 0) {
        Release(page);
        return errFsIdExists;
      }
    } else if (pageId == id && cRef != 0) {
      *buffer = page;
      return kZelOk;
    }
    uint32_t flags = Flags(data);
    if (create && !(flags & kFsNodeFlagChain)) {
      flags |= kFsNodeFlagChain;
      SetFlags(data, flags);
      err = WritePage(page);
      FsAssertText(err == kZelOk, "err == 0x00000000");
    }
    if (!(flags & kFsNodeFlagChain)) {
      Release(page);
      return errFsNoSuchId;
    }
    slot = slot + 1 >= size ? 0 : slot + 1;
  }
  uint8_t* data = page->Data();
  FsAssertText(FsGet32(data + kNodeId) == 0, "pEntry->hdrM.idM == 0");
  FsPut32(data + kNodeIPage, slot);
  UpdateAlarm(probes);
  *buffer = page;
  return kZelOk;
}

ZelStatus FsNodeTable::ReadNode(TranId /*tid*/, uint32_t id, FsNode& node, FsRunList** runList,
                                FsDataBuffer** content) {
  MfsTraceLevel(0x2000, "ReadNode %ld", static_cast<long>(id));
  *runList = nullptr;
  *content = nullptr;
  pVolumeG->FreeMemory();
  FsBuffer* page = nullptr;
  ZelStatus err = Lookup(id, kNoPage, false, false, &page);
  if (err) return err;
  FsAssertText(page != nullptr, "buffer");
  const uint8_t* data = page->Data();
  node.Decode(data);
  FsNotifier::NotifyNodeChange(node.idM, node.cRefM, node.dateM, node.typeM, 1);
  if (Flags(data) & kFsNodeFlagInline) {
    FsDataBuffer* buffer = FsDataBuffer::Create(&err);
    if (!buffer) {
      Release(page);
      return err;
    }
    memcpy(buffer->Data(), data + kNodePageBody, kFsNodeInlineBytes);
    *content = buffer;
  } else {
    FsRunList* list = new FsRunList();
    if (!list) {
      Release(page);
      return errFsNoMemory;
    }
    const uint32_t nRuns = FsGet32(data + kNodePageRunCount);
    for (uint32_t i = 0; i < nRuns; i++) {
      const uint8_t* run = data + kNodePageBody + kFsRunEntryBytes * i;
      err = list->Append(FsGet32(run), FsGet32(run + 4));
      if (err) {
        delete list;
        Release(page);
        return err;
      }
    }
    *runList = list;
  }
  Release(page);
  return kZelOk;
}

ZelStatus FsNodeTable::WriteNode(TranId /*tid*/, uint32_t id, FsNode& node,
                                 const FsRunList* runList, const FsDataBuffer* content,
                                 uint32_t reserved) {
  ZelRtAssert(!(runList && content), "FsNodeTable::WriteNode");
  node.dateM = NodeDate();
  MfsTraceLevel(0x1000, "FsNodeTable:WriteNode %ld refcnt %ld", static_cast<long>(id),
                static_cast<long>(node.cRefM));
  WaitWhilePanicStopped();
  pVolumeG->FreeMemory();

  const bool fresh = node.iPageM == kNoPage;
  FsBuffer* page = nullptr;
  ZelStatus err;
  if (fresh && reserved != kNoPage) {
    // The slot was found and held at prepare: nobody else took it.
    err = GetPage(reserved, &page);
    if (err) return err;
    FsAssertText(FsGet32(page->Data() + kNodeId) == 0 && FReserved(reserved),
                 "pEntry->hdrM.idM == 0");
    FsPut32(page->Data() + kNodeIPage, reserved);
    node.iPageM = reserved;
  } else if (fresh) {
    err = Lookup(id, kNoPage, true, false, &page);
    if (err) return err;
    node.iPageM = FsGet32(page->Data() + kNodeIPage);
    FsAssertText(node.iPageM != kNoPage, "pNode->iPageM != ((unsigned int) (-1))");
  } else {
    err = Lookup(id, node.iPageM, false, false, &page);
    if (err) return err;
  }
  uint8_t* data = page->Data();
  FsAssertText(FsGet32(data + kNodeIPage) == node.iPageM, "pEntry->hdrM.iPageM == pNode->iPageM");
  node.Encode(data);

  uint32_t flags = Flags(data);
  uint32_t nRuns = 0;
  if (runList) {
    FsAssertText(node.cRefM != 0, "pEntry->hdrM.cRefM");
    flags &= ~kFsNodeFlagInline;
    for (const FsRun* run = runList->First(); run; run = run->pNextM, nRuns++) {
      FsAssertText(nRuns < kFsNodeMaxRuns,
                   "nRunsM <= ((512 - sizeof(FsNodePageBase)) / sizeof(FsRunEntry))");
      uint8_t* entry = data + kNodePageBody + kFsRunEntryBytes * nRuns;
      FsPut32(entry, run->iPageM);
      FsPut32(entry + 4, run->cPageM);
    }
  }
  FsPut32(data + kNodePageRunCount, nRuns);
  if (content) {
    memcpy(data + kNodePageBody, content->Data(), kFsNodeInlineBytes);
    flags |= kFsNodeFlagInline;
  } else {
    // A slot reused after an inline node keeps its flag otherwise, and the
    // new node would read back the old one's bytes as its content.
    flags &= ~kFsNodeFlagInline;
    for (uint32_t i = nRuns; i < kFsNodeMaxRuns; i++)
      FsPut32(data + kNodePageBody + kFsRunEntryBytes * i + 4, 0);
  }
  SetFlags(data, flags);
  if (node.idM == 0 && node.cRefM == 0 && (flags & kFsNodeFlagChain)) ClearChainBit(page);

  err = WritePage(page);
  FsAssertText(err == kZelOk, "err == 0x00000000");
  Release(page);
  if (FsNodeWrittenHook) {
    // streams: a deleted node's header has id 0; the table needs its fsid.
    FsNode written = node;
    written.idM = id;
    FsNodeWrittenHook(written);
  }
  FsNotifier::NotifyNodeChange(node.idM, node.cRefM, node.dateM, node.typeM, fresh ? 2 : 4);
  return kZelOk;
}

ZelStatus FsNodeTable::Reserve(uint32_t id, uint32_t* slot) {
  *slot = kNoPage;
  FsBuffer* page = nullptr;
  ZelStatus err = Lookup(id, kNoPage, true, false, &page);
  if (err) return err;
  const uint32_t found = FsGet32(page->Data() + kNodeIPage);
  Release(page);
  // Prepares run under the commit lock; the bit is set atomically anyway,
  // as lookups of other processes read it.
  __atomic_fetch_or(&pReservedM[found / 8], static_cast<uint8_t>(1u << (found % 8)),
                    __ATOMIC_SEQ_CST);
  *slot = found;
  return kZelOk;
}

void FsNodeTable::Unreserve(uint32_t slot) {
  if (slot >= sizeM) return;
  __atomic_fetch_and(&pReservedM[slot / 8], static_cast<uint8_t>(~(1u << (slot % 8))),
                     __ATOMIC_SEQ_CST);
}

bool FsNodeTable::FReserved(uint32_t slot) const {
  if (!pReservedM || slot >= sizeM) return false;
  return (__atomic_load_n(&pReservedM[slot / 8], __ATOMIC_SEQ_CST) >> (slot % 8)) & 1u;
}

void FsNodeTable::ClearChainBit(FsBuffer* buffer) {
  uint8_t* mine = buffer->Data();
  const uint32_t a = FsGet32(mine + kNodeIPage);
  uint32_t p = a;
  for (int32_t step = 0; step < 20; step++) {
    p = p + 1 >= sizeM ? 0 : p + 1;
    // A tiny table wraps back to the slot being written, which is busy.
    if (p == a) return;
    for (int32_t i = 0; i < nOldSizesM; i++)
      if (aOldSizesM[i].sizeM == p) return;
    // A held slot gets a node whose probe may have passed a.
    if (FReserved(p)) return;
    FsBuffer* other = nullptr;
    if (GetPage(p, &other) != kZelOk) return;
    const uint8_t* data = other->Data();
    const uint32_t id = FsGet32(data + kNodeId);
    const uint32_t chain = Flags(data) & kFsNodeFlagChain;
    Release(other);
    if (id != 0) {
      const uint32_t h = HomeSlot(id);
      const bool between = p > a ? (a < h && h <= p) : (h > a || h <= p);
      if (!between) return;  // that node's probe passed a
    }
    if (!chain) {
      SetFlags(mine, Flags(mine) & ~kFsNodeFlagChain);
      return;
    }
  }
}

ZelStatus FsNodeTable::Format() {
  constexpr uint32_t kPagesPerWrite = 64;
  static_assert(kPagesPerWrite * kFsNodePageBytes == 32768, "one write of 64 sectors");
  uint8_t* pages = static_cast<uint8_t*>(FsAlloc(kPagesPerWrite * kFsNodePageBytes));
  if (!pages) return errFsNoMemory;
  memset(pages, 0, kPagesPerWrite * kFsNodePageBytes);
  for (uint32_t i = 0; i < kPagesPerWrite; i++) {
    uint8_t* page = pages + i * kFsNodePageBytes;
    FsPut32(page + kNodePageMagic, kFsNodeMagic);
    FsNodePageSeal(page);
  }
  const uint64_t total = 2ull * sizeM;
  ZelStatus err = kZelOk;
  for (uint64_t off = 0; off < total && err == kZelOk;) {
    uint32_t left = 0;
    const uint32_t sector =
        pVolumeG->Globals()->nodeRegionM.FromRegionRelative(static_cast<uint32_t>(off), &left);
    uint64_t n = total - off;
    if (n > kPagesPerWrite) n = kPagesPerWrite;
    // A write never crosses from one node zone into the next.
    if (left && n > left) n = left;
    err = pVolumeG->Write(sector, pages, static_cast<uint32_t>(n) * kFsNodePageBytes);
    off += n;
  }
  FsFree(pages);
  return err;
}

ZelStatus FsNodeTable::GetNodes(uint32_t* cursor, FsNode* dest, uint32_t* count) {
  uint32_t copied = 0;
  ZelStatus last = kZelOk;
  while (*cursor < sizeM && copied < *count) {
    FsBuffer* page = nullptr;
    ZelStatus err = GetPage(*cursor, &page);
    (*cursor)++;
    // The status is the last read's: one bad slot is passed over.
    last = err;
    if (err) continue;
    if (FsGet32(page->Data() + kNodeRefCount) != 0) dest[copied++].Decode(page->Data());
    Release(page);
  }
  *count = copied;
  if (last) return last;
  if (copied == 0) return errFsNoNodesCopied;
  return kZelOk;
}

ZelStatus FsNodeTable::ProcessLoggedNode(const uint8_t* record, uint32_t bytes) {
  FsAssertText(record != nullptr, "rec");
  // The lengths come from the disk: a bad one is a damaged log, which the
  // mount reports, not a stop that would meet the same record next boot.
  if (bytes < kFsNodeLogFixedBytes) return errFsLogDamaged;
  const uint32_t id = FsGet32(record + 12);
  const uint32_t inlineData = FsGet32(record + kNodeLogDataFlag);
  const uint32_t length = FsGet32(record + kNodeLogContentBytes);
  if (length > (inlineData ? kFsNodeInlineBytes : kFsNodeRunBytes) ||
      bytes < kFsNodeLogFixedBytes + length) {
    MfsLog("Logged node %u has a bad content length %u\n", id, length);
    return errFsLogDamaged;
  }

  FsBuffer* page = nullptr;
  ZelStatus err = Lookup(id, kNoPage, false, false, &page);
  if (err == errFsNoSuchId && FsGet32(record + kNodeLogNode + kNodeRefCount) == 0) {
    // A deletion of a node the disk no longer holds: nothing to free, and
    // no slot is taken for it (the table may be full).
    pVolumeG->SetIdNext(id);
    return kZelOk;
  }
  if (err) {
    page = nullptr;
    err = Lookup(id, kNoPage, true, false, &page);
  }
  if (err) {
    ZelLog(0, 4, "FsNodeTable", "Inode creation attempt failed");
    return err;
  }
  uint8_t* data = page->Data();
  const uint32_t iPage = FsGet32(data + kNodeIPage);
  memcpy(data, record + kNodeLogNode, kFsNodeBytes);
  FsPut32(data + kNodeIPage, iPage);
  FsPut32(data + kNodePageMagic, kFsNodeMagic);
  uint32_t flags = Flags(data) & kFsNodeFlagsKept;
  memcpy(data + kNodePageBody, record + kNodeLogContent, length);
  // What follows the logged content means nothing; keep unused runs at 0.
  memset(data + kNodePageBody + length, 0, kFsNodeInlineBytes - length);
  if (inlineData) {
    FsPut32(data + kNodePageRunCount, 0);
    flags |= kFsNodeFlagInline;
  } else {
    FsPut32(data + kNodePageRunCount, length / kFsRunEntryBytes);
    flags &= ~kFsNodeFlagInline;
  }
  SetFlags(data, flags);
  pVolumeG->SetIdNext(id);
  FsPut32(data + kNodeDate, NowSeconds());
  err = WritePage(page);
  FsAssertText(err == kZelOk, "err == 0x00000000");
  Release(page);
  return kZelOk;
}

uint32_t FsNodeTable::CopyOut(const FsDataBuffer* content, uint32_t offset, void* dest,
                              uint32_t length) {
  if (offset >= kFsNodeInlineBytes) return 0;
  if (length > kFsNodeInlineBytes - offset) length = kFsNodeInlineBytes - offset;
  // A caller that only asks for the size passes no buffer.
  if (length) memcpy(dest, content->Data() + offset, length);
  return length;
}

uint32_t FsNodeTable::CopyIn(FsDataBuffer* content, uint32_t offset, const void* src,
                             uint32_t length) {
  if (offset >= kFsNodeInlineBytes) return 0;
  if (length > kFsNodeInlineBytes - offset) length = kFsNodeInlineBytes - offset;
  if (length) memcpy(content->Data() + offset, src, length);
  return length;
}
