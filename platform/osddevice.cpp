/*
 * Simulates an on-screen display device as a regular file that processes map and share: a header
 * with settings and a ring of traced requests, then the display memory. Requests change the mapped
 * file directly, so another process can take a snapshot with KeluOsdReadState. From such a
 * snapshot KeluOsdRender walks the chain of blocks and blends them into an RGBA image, which
 * KeluOsdWritePng saves. The file must be created before it can be opened, and requests are
 * accepted only on descriptors from KeluOsdOpen.
 */
#include "platform/osddevice.h"

#include <fcntl.h>
#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/kelupath.h"

namespace {

constexpr uint32_t kOsdMagic = 0x4b4f5344;  // "KOSD"
constexpr char kDeviceBoxPath[] = "/dev/mpeg0v";

// The start of the device file, byte for byte. Display memory follows at kKeluOsdMemoryOffset, and
// the assertions below stop the build if a changed field would shift it.
struct OsdShared {
  uint32_t magic;
  int32_t probeAnswer;
  uint32_t bufferSize;
  uint32_t chainBase;
  uint32_t displayOn;
  uint32_t setupValue;
  uint32_t traced;
  uint32_t pad;
  KeluOsdTraceEntry trace[kKeluOsdTraceEntries];
};
static_assert(sizeof(KeluOsdTraceEntry) == 24, "trace entry layout");
static_assert(sizeof(OsdShared) == kKeluOsdMemoryOffset, "device file layout");

// The descriptors this process opened on the device, with their mappings.
struct OpenDevice {
  // -1 marks a free slot.
  int fd = -1;
  OsdShared* shared = nullptr;
  size_t bytes = 0;
};
constexpr int kMaxOpen = 8;
OpenDevice gOpen[kMaxOpen];

std::string DevicePath() { return KeluPath(kDeviceBoxPath); }

int64_t MonotonicNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Maps the device file of fd; null when it is not a device file.
OsdShared* MapDevice(int fd, int prot, size_t* bytes) {
  struct stat st;
  // The size is checked before mapping, because touching a mapped page past the end of the file
  // would raise SIGBUS when the header is read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size < static_cast<off_t>(sizeof(OsdShared)))
    return nullptr;
  void* at = mmap(nullptr, static_cast<size_t>(st.st_size), prot, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) return nullptr;
  auto* shared = static_cast<OsdShared*>(at);
  // The file states its own memory size, so that is checked against the real length before anyone
  // indexes by it.
  if (shared->magic != kOsdMagic ||
      static_cast<off_t>(kKeluOsdMemoryOffset) + shared->bufferSize > st.st_size) {
    munmap(at, static_cast<size_t>(st.st_size));
    return nullptr;
  }
  *bytes = static_cast<size_t>(st.st_size);
  return shared;
}

OpenDevice* Find(int fd) {
  for (OpenDevice& d : gOpen)
    if (d.fd >= 0 && d.fd == fd) return &d;
  return nullptr;
}

// Appends to a ring shared by all processes that map the device. The counter keeps the total, not
// the slot, so a reader can tell how many entries are valid; the atomic add gives concurrent
// callers different numbers.
void Trace(OsdShared* s, uint32_t request, uint32_t argument, uint32_t offset, uint32_t length) {
  uint32_t n = __atomic_fetch_add(&s->traced, 1, __ATOMIC_ACQ_REL);
  KeluOsdTraceEntry& e = s->trace[n % kKeluOsdTraceEntries];
  e.timeNs = MonotonicNs();
  e.request = request;
  e.argument = argument;
  e.offset = offset;
  e.length = length;
}

int Fail(int error) {
  errno = error;
  return -1;
}

int WriteRequest(OsdShared* s, uintptr_t argument) {
  if (argument == 0) return Fail(EINVAL);
  KeluOsdWriteRecord record;
  memcpy(&record, reinterpret_cast<const void*>(argument), sizeof record);
  // The record comes from the caller: the copy must stay inside OSD memory.
  if (record.source == nullptr || record.offset > s->bufferSize ||
      record.length > s->bufferSize - record.offset)
    return Fail(EINVAL);
  uint8_t* memory = reinterpret_cast<uint8_t*>(s) + kKeluOsdMemoryOffset;
  memmove(memory + record.offset, record.source, record.length);
  Trace(s, kOsdIoWrite, 0, record.offset, record.length);
  return 0;
}

}  // namespace

bool KeluOsdDeviceCreate(uint32_t bytes, int32_t probeAnswer) {
  if (bytes == 0 || bytes > kKeluOsdMaxBytes) return false;
  std::string path = DevicePath();
  if (!KeluMakeDirs(path.substr(0, path.rfind('/')))) return false;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t total = kKeluOsdMemoryOffset + static_cast<size_t>(bytes);
  // Cutting to zero before growing discards an earlier device's contents, so settings, trace and
  // memory all start as zeros.
  bool ok = ftruncate(fd, 0) == 0 && ftruncate(fd, static_cast<off_t>(total)) == 0;
  if (ok) {
    void* at = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ok = at != MAP_FAILED;
    if (ok) {
      auto* s = static_cast<OsdShared*>(at);
      s->probeAnswer = probeAnswer;
      s->bufferSize = bytes;
      // The magic goes in last: until then it reads as zero and MapDevice rejects the file.
      __atomic_store_n(&s->magic, kOsdMagic, __ATOMIC_RELEASE);
      munmap(at, total);
    }
  }
  close(fd);
  return ok;
}

void KeluOsdDeviceRemove() { unlink(DevicePath().c_str()); }

// Returns a real descriptor, but it must be closed with KeluOsdClose, which also frees the mapping
// and the slot. The caller's access mode is ignored, since the shared mapping needs both reading
// and writing; only O_NONBLOCK is passed on.
int KeluOsdOpen(const char* boxPath, int flags) {
  if (!boxPath || strcmp(boxPath, kDeviceBoxPath) != 0) return Fail(ENOENT);
  OpenDevice* slot = nullptr;
  for (OpenDevice& d : gOpen)
    if (d.fd < 0 && !slot) slot = &d;
  if (!slot) return Fail(EMFILE);
  int fd = open(DevicePath().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (flags & O_NONBLOCK));
  if (fd < 0) return -1;
  size_t bytes = 0;
  OsdShared* shared = MapDevice(fd, PROT_READ | PROT_WRITE, &bytes);
  if (!shared) {
    close(fd);
    return Fail(ENOENT);
  }
  slot->fd = fd;
  slot->shared = shared;
  slot->bytes = bytes;
  return fd;
}

// Settings requests break out of the switch to the common trace call at the end. Probe returns
// early because its answer is the return value, and a write traces its own offset and length.
// Requests refused with EINVAL leave no trace entry.
int KeluOsdIoctl(int fd, uint32_t request, uintptr_t argument) {
  OpenDevice* d = Find(fd);
  if (!d) return Fail(EBADF);
  OsdShared* s = d->shared;
  switch (request) {
    case kOsdIoProbe:
      Trace(s, request, static_cast<uint32_t>(argument), 0, 0);
      return s->probeAnswer;
    case kOsdIoBufferSize: {
      if (argument == 0) return Fail(EINVAL);
      int32_t size = static_cast<int32_t>(s->bufferSize);
      memcpy(reinterpret_cast<void*>(argument), &size, sizeof size);
      Trace(s, request, 0, 0, 0);
      return 0;
    }
    case kOsdIoSetup:
      s->setupValue = static_cast<uint32_t>(argument);
      break;
    case kOsdIoChainBase:
      // This only checks that the base lies inside memory; whether a whole block fits there is
      // decided by DecodeHeader when rendering.
      if (argument >= s->bufferSize) return Fail(EINVAL);
      s->chainBase = static_cast<uint32_t>(argument);
      break;
    case kOsdIoEnable:
      s->displayOn = 1;
      break;
    case kOsdIoDisable:
      s->displayOn = 0;
      break;
    case kOsdIoWrite:
      return WriteRequest(s, argument);
    default:
      return Fail(EINVAL);
  }
  Trace(s, request, static_cast<uint32_t>(argument), 0, 0);
  return 0;
}

int KeluOsdClose(int fd) {
  OpenDevice* d = Find(fd);
  if (!d) return Fail(EBADF);
  munmap(d->shared, d->bytes);
  close(d->fd);
  *d = OpenDevice();
  return 0;
}

bool KeluOsdReadState(KeluOsdState* out) {
  int fd = open(DevicePath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  size_t bytes = 0;
  OsdShared* s = MapDevice(fd, PROT_READ, &bytes);
  // The mapping outlives the descriptor, so it can be closed before the copy.
  close(fd);
  if (!s) return false;
  out->bufferSize = s->bufferSize;
  out->chainBase = s->chainBase;
  out->displayOn = s->displayOn;
  out->setupValue = s->setupValue;
  const uint8_t* memory = reinterpret_cast<const uint8_t*>(s) + kKeluOsdMemoryOffset;
  out->memory.assign(memory, memory + s->bufferSize);
  uint32_t traced = __atomic_load_n(&s->traced, __ATOMIC_ACQUIRE);
  uint32_t kept = traced < kKeluOsdTraceEntries ? traced : kKeluOsdTraceEntries;
  out->trace.clear();
  // Copies oldest first. If the ring held 4 entries and 6 requests were traced, this would visit
  // numbers 2 to 5, in slots 2, 3, 0 and 1.
  for (uint32_t i = traced - kept; i != traced; i++)
    out->trace.push_back(s->trace[i % kKeluOsdTraceEntries]);
  munmap(s, bytes);
  return true;
}

void KeluOsdClearTrace() {
  int fd = open(DevicePath().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  size_t bytes = 0;
  OsdShared* s = MapDevice(fd, PROT_READ | PROT_WRITE, &bytes);
  close(fd);
  if (!s) return;
  // Resetting the count is enough: the old entries stay in the file, but KeluOsdReadState copies
  // only as many as the count covers.
  __atomic_store_n(&s->traced, 0, __ATOMIC_RELEASE);
  munmap(s, bytes);
}

namespace {

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

int32_t Clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

}  // namespace

// Blends src over dst, both 0xRRGGBBAA with colour not premultiplied by alpha. White at alpha 127
// (0xffffff7f) over opaque black (0x000000ff) gives alpha 127 + 255 * 128 / 255 = 255 and colour
// 127, so 0x7f7f7fff. The early return for alpha 0 also keeps outA from being zero in the
// division.
uint32_t KeluOsdOver(uint32_t dst, uint32_t src) {
  uint32_t sa = src & 0xff;
  if (sa == 255) return src;
  if (sa == 0) return dst;
  uint32_t da = dst & 0xff;
  uint32_t outA = sa + da * (255 - sa) / 255;
  uint32_t out = outA;
  for (int shift = 8; shift <= 24; shift += 8) {
    uint32_t s = (src >> shift) & 0xff, d = (dst >> shift) & 0xff;
    uint32_t c = (s * sa * 255 + d * da * (255 - sa)) / (outA * 255);
    // The clamp is needed because outA is rounded down. White at alpha 1 over white at alpha 1 has
    // outA 1, and the quotient comes to 509.
    out |= (c > 255 ? 255 : c) << shift;
  }
  return out;
}

namespace {

// One block of the chain, decoded from its header words.
struct Block {
  // Position and height are in pixels, stride is in bytes per row, and link is a byte offset from
  // the start of display memory.
  uint32_t x, y, stride, height, bpp, link;
};

// Unpacks two big-endian words and returns false for a block that is not marked valid or does not
// fit in memory. Positions and heights are stored halved: a height field of 240 means 480 rows.
bool DecodeHeader(const std::vector<uint8_t>& memory, uint32_t offset, Block* b) {
  if (offset > memory.size() || memory.size() - offset < 8) return false;
  uint32_t w0 = Be32(&memory[offset]), w1 = Be32(&memory[offset + 4]);
  if (!(w0 & 0x80000000u)) return false;
  b->x = (w0 & 0x1ff) * 2;
  b->y = ((w0 >> 9) & 0x1ff) * 2;
  // Bit 18 selects 8 bits per pixel and a stride field one bit wider, starting at bit 23.
  // Otherwise bit 15 of the second word chooses 2 or 4 bits. A stride field of 90 is 360 bytes, or
  // 720 pixels at 4 bits.
  if (w0 & (1u << 18)) {
    b->bpp = 8;
    b->stride = ((w0 >> 23) & 0xff) * 4;
  } else {
    b->bpp = (w1 & (1u << 15)) ? 2 : 4;
    b->stride = ((w0 >> 24) & 0x7f) * 4;
  }
  b->height = ((w1 >> 6) & 0x1ff) * 2;
  b->link = (w1 >> 16) * 32;
  // Header, palette and rows must all lie inside memory, since DrawBlock indexes them unchecked. A
  // 4-bit block of 360 by 480 bytes takes 8 + 32 + 172800 = 172840 bytes.
  uint64_t end = static_cast<uint64_t>(offset) + 8 + 2u * (1u << b->bpp) +
                 static_cast<uint64_t>(b->stride) * b->height;
  return end <= memory.size();
}

uint32_t PixelIndex(const uint8_t* row, uint32_t x, uint32_t bpp) {
  if (bpp == 8) return row[x];
  // The left pixel of a pair is the low nibble: 0x21 holds index 1, then 2.
  if (bpp == 4) return (row[x / 2] >> ((x & 1) * 4)) & 0xf;
  // 2 bits: x mod 4 = 0 in bits 0-1, then 6-7, 4-5, 2-3.
  static const int kShift[4] = {0, 6, 4, 2};
  // The byte 0xE4 gives the indices 0, 3, 2, 1 from left to right.
  return (row[x / 4] >> kShift[x & 3]) & 3;
}

// Expects a block that DecodeHeader accepted. The palette is converted once per block, and parts
// beyond the image's right or bottom edge are clipped.
void DrawBlock(const std::vector<uint8_t>& memory, uint32_t offset, const Block& b,
               KeluOsdImage* out) {
  uint32_t entries = 1u << b.bpp;
  uint32_t palette[256];
  for (uint32_t i = 0; i < entries; i++)
    palette[i] = KeluOsdEntryToRgba(static_cast<uint16_t>(memory[offset + 8 + 2 * i] << 8 |
                                                          memory[offset + 9 + 2 * i]));
  const uint8_t* pixels = &memory[offset + 8 + 2 * entries];
  uint32_t width = b.stride * 8 / b.bpp;
  for (uint32_t r = 0; r < b.height && b.y + r < static_cast<uint32_t>(out->height); r++) {
    const uint8_t* row = pixels + static_cast<size_t>(r) * b.stride;
    uint32_t* dst = &out->rgba[static_cast<size_t>(b.y + r) * out->width];
    for (uint32_t c = 0; c < width && b.x + c < static_cast<uint32_t>(out->width); c++)
      dst[b.x + c] = KeluOsdOver(dst[b.x + c], palette[PixelIndex(row, c, b.bpp)]);
  }
}

}  // namespace

uint32_t KeluOsdEntryToRgba(uint16_t entry) {
  // Zero is the fully transparent entry. Without this case its low bits would select alpha 255.
  if (entry == 0) return 0;
  static const uint32_t kAlpha[4] = {255, 209, 127, 42};
  // An entry is 6 bits of luma, 4 each of Cb and Cr, then a 2-bit alpha index. Chroma field 8 is
  // neutral, so 0xFE20 (luma 63, both chroma 8, alpha index 0) becomes opaque white.
  int32_t y = ((entry >> 10) & 0x3f) * 255 / 63;
  int32_t cb = ((entry >> 6) & 0xf) * 16 - 128;
  int32_t cr = ((entry >> 2) & 0xf) * 16 - 128;
  // These are the BT.601 factors scaled by 256, for example 359 / 256 for about 1.402; strong
  // chroma can leave the byte range, hence the clamp.
  int32_t r = Clamp255(y + (359 * cr) / 256);
  int32_t g = Clamp255(y - (88 * cb + 183 * cr) / 256);
  int32_t b = Clamp255(y + (454 * cb) / 256);
  return static_cast<uint32_t>(r) << 24 | static_cast<uint32_t>(g) << 16 |
         static_cast<uint32_t>(b) << 8 | kAlpha[entry & 3];
}

// Works in two passes, because the image size is known only after the whole chain has been read.
// With the display off no block is collected, and the result is a transparent 720 by 480 image.
void KeluOsdRender(const KeluOsdState& state, KeluOsdImage* out) {
  constexpr uint32_t kMaxBlocks = 256, kMaxSide = 2048;
  std::vector<std::pair<uint32_t, Block>> chain;
  uint32_t width = 720, height = 480;
  // The block limit ends a chain that loops through several blocks, which the self-link test below
  // would not catch.
  for (uint32_t offset = state.chainBase; state.displayOn && chain.size() < kMaxBlocks;) {
    Block b;
    // A bad header ends the walk, but the blocks before it are still drawn.
    if (!DecodeHeader(state.memory, offset, &b)) break;
    chain.emplace_back(offset, b);
    // The image grows to hold blocks that reach past 720 by 480: one at x 700 that is 100 wide
    // makes it 800 wide, up to kMaxSide.
    uint32_t right = b.x + b.stride * 8 / b.bpp, bottom = b.y + b.height;
    if (right > width) width = right < kMaxSide ? right : kMaxSide;
    if (bottom > height) height = bottom < kMaxSide ? bottom : kMaxSide;
    if (b.link == offset) break;  // the last block links to itself
    offset = b.link;
  }
  out->width = static_cast<int32_t>(width);
  out->height = static_cast<int32_t>(height);
  out->rgba.assign(static_cast<size_t>(width) * height, 0);
  out->blocks = static_cast<int32_t>(chain.size());
  // Drawn in chain order, so a later block covers an earlier one.
  for (const auto& [offset, b] : chain) DrawBlock(state.memory, offset, b, out);
}

namespace {

// libpng reports errors by a long jump back here; nothing set before the
// jump is read after it.
bool WriteRows(png_structp png, png_infop info, FILE* f, const KeluOsdImage& image,
               std::vector<uint8_t>* row) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < image.height; y++) {
    for (int32_t x = 0; x < image.width; x++) {
      uint32_t p = image.rgba[static_cast<size_t>(y) * image.width + x];
      // Writes red first and alpha last, as PNG expects: 0x11223344 becomes 11 22 33 44.
      for (int i = 0; i < 4; i++) (*row)[4 * x + i] = static_cast<uint8_t>(p >> (24 - 8 * i));
    }
    png_write_row(png, row->data());
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool KeluOsdWritePng(const KeluOsdImage& image, const std::string& hostPath, std::string* error) {
  int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = hostPath + ": " + strerror(errno);
    return false;
  }
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    // The stream takes over the descriptor only when fdopen succeeds, so here it is closed by
    // hand.
    close(fd);
    *error = hostPath + ": " + strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // The row buffer lives here, not in WriteRows, so that a long jump out of libpng does not skip
  // its destructor.
  std::vector<uint8_t> row(static_cast<size_t>(image.width) * 4);
  bool ok = png && info && WriteRows(png, info, f, image, &row);
  if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  // fclose stands first so that it runs even after a failed write, and its own failure counts too,
  // as buffered data may be written only then.
  ok = (fclose(f) == 0) && ok;
  if (!ok) *error = hostPath + ": the PNG could not be written";
  return ok;
}
