/*
 * Sets up the OSD device and the manager that the current thread group holds, and runs the CS22
 * chip's memory and display. Create probes for a device, stores it in the group and initializes
 * it; later callers fetch it through Current. Initialize opens the descriptor that Request uses,
 * so it has to run before On, Off or Write. PlaceBlock hands each pixmap the next stretch of chip
 * memory and links it to the block before, Write moves bytes there, and ResetChain starts the
 * layout over with the display off. The time stamp kept by Off makes a following Write wait.
 */
#include "graphics/osd.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>

#include "graphics/osdcolormap.h"
#include "graphics/osdpixmap.h"
#include "graphics/osdregion.h"
#include "platform/devshim.h"
#include "platform/osddevice.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zelfdset.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"

namespace {

ZelThreadGroup* Context() { return ZelThread::CurrentGroup(); }

}  // namespace

Osd::Osd() : ZelCore(kOwnerOsd) {}

Osd::~Osd() {}

ref<Osd> Osd::Current() {
  ZelThreadGroup* group = Context();
  if (!group) return nullptr;
  ref<ZelCore> device = group->OsdDevice();
  return ref<Osd>(static_cast<Osd*>(device.get()));
}

int32_t Osd::Create(ZelMempool* pool) {
  ZelThreadGroup* group = Context();
  // Current() also returns null when there is no group, so the group is tested on its own to tell
  // that case from a free slot.
  if (!group || Current()) return kOsdRefused;
  bool found = false;
  if (const char* use = getenv("USE_OSD_HW")) {
    if (strncmp(use, "CS", 2) == 0) {
      found = OsdCS22::Probe();
      if (!found) fputs("CS22 OSD device not available, using default.\n", stdout);
    } else if (strncmp(use, "BR", 2) == 0) {
      fputs("Broadcom OSD device not available, using default.\n", stdout);
    } else if (strncmp(use, "SH", 2) == 0) {
      fputs("Shared OSD simulator not available, using default.\n", stdout);
    }
  }
  // USE_OSD_HW only affects the messages: each path without a found device ends at this probe, so
  // a failed "CS" choice probes twice.
  if (!found) found = OsdCS22::Probe();
  if (!found) {
    fputs("Couldn't find any supported OSD device\n", stdout);
    fflush(stdout);
    return kOsdRefused;
  }
  ref<Osd> device(new (pool) OsdCS22());
  // The group gets its reference before Initialize runs, so Current() already finds the device
  // during setup.
  group->SetOsdDevice(device);
  int32_t status = device->Initialize();
  fflush(stdout);
  return status;
}

void Osd::Destroy() {
  // Close comes before the slot is cleared, because other references may keep the object alive and
  // would otherwise keep the descriptor open with it.
  if (ref<Osd> device = Current()) device->Close();
  if (ZelThreadGroup* group = Context()) group->SetOsdDevice(nullptr);
}

int32_t Osd::AttachOwner(ZelCore* owner) {
  if (ownerM) return kOsdRefused;
  ownerM = owner;
  return 0;
}

int32_t Osd::ReleaseOwner(ZelCore* owner) {
  // The null test comes first so that releasing a null owner is refused too, rather than matching
  // an empty slot.
  if (!ownerM || ownerM.get() != owner) return kOsdRefused;
  ownerM = nullptr;
  return 0;
}

void Osd::CreateRegion(ref<OsdRegion>* out, OsdManager* manager, const Rect& rect, int32_t format,
                       int32_t word1, int32_t word2, int32_t inMemory) {
  *out = new (Pool()) OsdRegion(manager, rect, format, word1, word2, inMemory);
  (*out)->AboutToDraw();
}

void Osd::CreateMemoryRegion(ref<OsdRegion>* out, OsdManager* manager, int32_t width,
                             int32_t height, int32_t format) {
  CreateRegion(out, manager, Rect(0, 0, width, height), format, 1, 0, 1);
}

void Osd::CreateMemoryRegionIfRoom(ref<OsdRegion>* out, OsdManager* manager, int32_t width, int32_t height,
                                   int32_t format) {
  *out = new (Pool()) OsdRegion(manager, Rect(0, 0, width, height), format, 1, 0, 1);
  // On failure, assigning null drops the region just made, so the caller never sees one without
  // pixels.
  if (!(*out)->AllocatePixmapIfRoom()) {
    *out = nullptr;
    return;
  }
  (*out)->AboutToDraw();
}

void Osd::CreateSubRegion(ref<OsdRegion>* out, OsdRegion* parent, const Rect& rect) {
  *out = new (parent->Pool()) OsdRegion(parent, rect);
}

void Osd::CreatePixmap(ref<OsdPixmap>* out, const Rect&, OsdColorMap*, int32_t, int32_t) {
  *out = nullptr;
}

void Osd::CreateColorMap(ref<OsdColorMap>* out, int32_t) { *out = nullptr; }

// --- CS22 ---

OsdCS22::OsdCS22()
    : nFdM(-1), nChainBaseM(0), nNextFreeM(0), nBufferSizeM(0), nLastOffM(0), nDisplayOnM(0) {
  ZelCalibrateTimeBase();
  // The display counts as off from construction, so a Write before the first On measures its wait
  // from this reading.
  nLastOffM = ZelReadTimeBase();
}

OsdCS22::~OsdCS22() {
  // The tail is dropped while the descriptor is still open, so anything its release sets off still
  // finds an open device.
  chainTailM = nullptr;
  if (nFdM >= 0) KeluDevClose(nFdM);
}

bool OsdCS22::Probe() {
  int fd = KeluDevOpen("/dev/mpeg0v", O_RDWR);
  if (fd < 0) return false;
  int answer = KeluDevIoctl(fd, kOsdIoProbe, 0);
  KeluDevClose(fd);
  // Only an exact 1 counts; an ioctl error or another positive answer means no device.
  return answer == 1;
}

void OsdCS22::Request(uint32_t request, uintptr_t argument, int line, const char* ident) {
  // Any nonzero result is a failure here, positive ones included, so this suits only requests that
  // answer 0 on success.
  if (KeluDevIoctl(nFdM, request, argument) != 0) ZelAssertionFailure("", "", line, ident);
}

int32_t OsdCS22::Initialize() {
  nFdM = KeluDevOpen("/dev/mpeg0v", O_RDWR);
  if (nFdM < 0) ZelAssertionFailure("", "", 70, "Initialize");
  int32_t size = 0;
  Request(kOsdIoBufferSize, reinterpret_cast<uintptr_t>(&size), 77, "Initialize");
  printf("osd buffer size = %ld\n", static_cast<long>(size));
  nChainBaseM = 0;
  nNextFreeM = 0;
  nBufferSizeM = static_cast<uint32_t>(size);
  chainTailM = nullptr;
  Request(kOsdIoSetup, 24, 90, "Initialize");
  return 0;
}

void OsdCS22::Close() {
  if (nFdM >= 0) KeluDevClose(nFdM);
  // The -1 keeps the destructor, or a second Close, from closing the same descriptor number again.
  nFdM = -1;
}

void OsdCS22::CreatePixmap(ref<OsdPixmap>* out, const Rect& rect, OsdColorMap* colorMap,
                           int32_t word1, int32_t word2) {
  *out = new (Pool()) OsdPixmapCS22(rect, colorMap, word1, word2);
}

void OsdCS22::CreateColorMap(ref<OsdColorMap>* out, int32_t format) {
  // Formats above 2 have no palette entries (see EntryCountOf), so they need no map that can be
  // uploaded.
  if (format > 2)
    *out = new (Pool()) OsdColorMap(format);
  else
    *out = new (Pool()) OsdColorMapCS22(format);
}

void OsdCS22::On() {
  nDisplayOnM = 1;
  // The chain base is handed over before the enable request, so the display does not start with a
  // stale base.
  Request(kOsdIoChainBase, nChainBaseM, 170, "On");
  Request(kOsdIoEnable, 0, 172, "On");
}

void OsdCS22::Off() {
  // A repeated Off leaves nLastOffM alone, so it does not restart the wait in Write.
  if (!nDisplayOnM) return;
  Request(kOsdIoDisable, 0, 116, "Off");
  nDisplayOnM = 0;
  nLastOffM = ZelReadTimeBase();
}

void OsdCS22::Write(uint32_t offset, uint32_t length, const void* source) {
  if (!nDisplayOnM) {
    // The chip needs 40 ms after switching off before its memory is written.
    uint64_t ticks = ZelReadTimeBase() - nLastOffM;  // unsigned: wraps correctly
    // Dividing by 1000000 gives microseconds, so the factor is in picoseconds per tick.
    int64_t us = static_cast<int64_t>(ticks * static_cast<uint64_t>(ZelTimeBaseFactor()) / 1000000);
    if (us < 40000) {
      // ZelTime is given nanoseconds: if 15000 us have passed, the remaining 25000 us become
      // 25000000. Select without descriptors serves as a plain sleep.
      ZelTime wait((40000 - us) * 1000);
      ZelFdSet::Select(nullptr, nullptr, nullptr, &wait);
    }
  }
  // The record carries the source pointer, not the bytes. Upload frees its buffer as soon as Write
  // returns, so the request must be finished with the memory by then.
  KeluOsdWriteRecord record = {offset, length, source};
  Request(kOsdIoWrite, reinterpret_cast<uintptr_t>(&record), 207, "Write");
}

ref<OsdPixmapCS22> OsdCS22::PlaceBlock(OsdPixmapCS22* pixmap, bool* placed) {
  uint64_t size = pixmap->GetBlockSize();
  *placed = false;
  // The 64-bit size widens the sum, so it cannot wrap at 32 bits. A block that ends exactly at the
  // buffer size still fits.
  if (nNextFreeM + size > nBufferSizeM) return nullptr;
  pixmap->SetBlockOffset(static_cast<int32_t>(nNextFreeM));
  // The last block links to its own offset, and the old tail is redirected to the new block. With
  // A at 0 and B placed at 128, A's link changes from 0 to 128 and B's link is 128.
  pixmap->SetLink(static_cast<int32_t>(nNextFreeM));
  if (chainTailM) chainTailM->SetLink(static_cast<int32_t>(nNextFreeM));
  ref<OsdPixmapCS22> previous = chainTailM;
  chainTailM = pixmap;
  // Rounds the next start up to a multiple of 32: a 100-byte block at 0 gives (100 + 31) & ~31 =
  // 128. The result may pass the buffer's end, in which case the size check refuses the next
  // block.
  nNextFreeM = static_cast<uint32_t>((nNextFreeM + size + 31) & ~static_cast<uint64_t>(31));
  *placed = true;
  return previous;
}

void OsdCS22::ResetChain(OsdPixmapCS22* pixmap) {
  pixmap->SetBlockOffset(-1);
  pixmap->SetLink(-1);
  nNextFreeM = nChainBaseM;
  ref<OsdPixmapCS22> tail;
  // Detach empties chainTailM at once, while the local reference lives until the function returns,
  // after Off. A pixmap destroyed by that last release therefore meets an empty chain and a
  // display that is already off.
  tail.Adopt(chainTailM.Detach());  // dropped after the state is consistent
  Off();
}

// --- manager ---

void OsdManager::Create(ZelMempool* pool) {
  if (ZelThreadGroup* group = Context()) group->SetOsdManager(ref<OsdManager>(new (pool) OsdManager()));
}

void OsdManager::Destroy() {
  if (ZelThreadGroup* group = Context()) group->SetOsdManager(nullptr);
}

ref<OsdManager> GetOsdManager() {
  ZelThreadGroup* group = Context();
  if (!group) return nullptr;
  ref<ZelCore> manager = group->OsdManager();
  return ref<OsdManager>(static_cast<OsdManager*>(manager.get()));
}

int32_t OsdManager::ClearAccessor() {
  int32_t previous = nAccessorPidM;
  nAccessorPidM = 0;
  return previous;
}

int32_t OsdManager::AttachHardware() {
  ref<Osd> device = Osd::Current();
  return device ? device->AttachOwner(this) : kOsdRefused;
}

int32_t OsdManager::ReleaseHardware() {
  PrintPerfStats(stdout);
  ref<Osd> device = Osd::Current();
  return device ? device->ReleaseOwner(this) : kOsdRefused;
}

void OsdManager::PrintPerfStats(FILE* stream) {
  fputs("TV_FEATURE_OSD_PERFORMANCE disabled. OsdPerfStats unavailable.\n", stream);
}

void RegisterOsdAccessorPid(OsdManager* manager, int32_t pid) {
  // Accessor 0 means none is registered, so ClearAccessor must run before another process can take
  // over.
  if (manager->nAccessorPidM != 0) ZelAssertionFailure("", "", 112, "RegisterOsdAccessorPid");
  manager->nAccessorPidM = pid;
}

void CHECK_ACCESSOR_PID(OsdManager* manager) {
  // A null manager or an accessor of 0 lets every caller pass.
  if (manager && manager->nAccessorPidM != 0 && manager->nAccessorPidM != ZelThread::CurrentPid())
    ZelAssertionFailure("", "", 141, "CHECK_ACCESSOR_PID");
}
