#pragma once
// The decoder's on-screen display behind "/dev/mpeg0v", simulated in
// software. The host has no decoder chip, so the device is a shared-memory
// file at KeluPath("/dev/mpeg0v"): a small state header in host byte order
// (it never leaves this host), a trace of every request with its time, and
// the OSD memory the box writes its big-endian block chain into. Any process
// of the box (or a tool) maps the same file, so a snapshot sees what the
// drawing process has shown.
//
// File layout:
//     0: magic "KOSD"          4: probe answer (1: a CS22 OSD is present)
//     8: buffer size          12: chain base (request 1028)
//    16: display on (1011/1012) 20: set-up value (request 1029)
//    24: requests traced so far (the trace is a ring of kKeluOsdTraceEntries)
//    32: trace entries {time ns (CLOCK_MONOTONIC), request, argument, offset, length}
//     kKeluOsdMemoryOffset: the OSD memory, buffer size bytes
#include <cstdint>
#include <string>
#include <vector>

// The device's requests.
enum KeluOsdRequest : uint32_t {
  kOsdIoProbe = 1098,       // argument 0; answers 1 when a CS22 OSD is present
  kOsdIoBufferSize = 1026,  // argument: address of an int32_t that receives the size
  kOsdIoSetup = 1029,       // argument 24 after the size query
  kOsdIoChainBase = 1028,   // argument: offset of the first block
  kOsdIoEnable = 1011,      // no argument
  kOsdIoDisable = 1012,     // no argument
  kOsdIoWrite = 1027,       // argument: address of a KeluOsdWriteRecord
};

// Request 1027's record: copy `length` bytes from `source` (an address in
// the caller's memory) to `offset` in OSD memory.
struct KeluOsdWriteRecord {
  uint32_t offset;
  uint32_t length;
  const void* source;
};

constexpr uint32_t kKeluOsdTraceEntries = 4096;
constexpr uint32_t kKeluOsdMemoryOffset = 32 + kKeluOsdTraceEntries * 24;
// Largest OSD memory the simulation makes.
constexpr uint32_t kKeluOsdMaxBytes = 16u << 20;

// One traced request. For 1027 offset and length are the record's; for the
// other requests the argument is the integer passed (0 for address arguments).
struct KeluOsdTraceEntry {
  int64_t timeNs;
  uint32_t request;
  uint32_t argument;
  uint32_t offset;
  uint32_t length;
};

// Makes (or remakes, cleared) the device file with `bytes` of OSD memory and
// the given probe answer. False when bytes is 0 or above kKeluOsdMaxBytes,
// or the file cannot be written.
bool KeluOsdDeviceCreate(uint32_t bytes, int32_t probeAnswer = 1);
// Removes the device file: the box then finds no OSD.
void KeluOsdDeviceRemove();

// Opens the box path "/dev/mpeg0v" (any other path fails with ENOENT);
// flags as open(2). A descriptor, or -1 with errno (ENOENT when the device
// file is missing or not a device file).
int KeluOsdOpen(const char* boxPath, int flags);
// One request on a descriptor from KeluOsdOpen. 0 (or the probe's answer),
// or -1 with errno: EBADF for another descriptor, EINVAL for an unknown
// request, a null address, or a write outside OSD memory (nothing copied).
int KeluOsdIoctl(int fd, uint32_t request, uintptr_t argument);
int KeluOsdClose(int fd);

// A read-only view of the device state, for snapshots, tools and tests.
struct KeluOsdState {
  uint32_t bufferSize = 0;
  uint32_t chainBase = 0;
  uint32_t displayOn = 0;
  uint32_t setupValue = 0;
  std::vector<uint8_t> memory;
  std::vector<KeluOsdTraceEntry> trace;  // oldest first, at most the ring
};
// False when the device file is missing or damaged.
bool KeluOsdReadState(KeluOsdState* out);
// Forgets the trace (tests read what one step did).
void KeluOsdClearTrace();

// Renders what the screen shows: walks the chain from the chain base (when
// the display is on), decodes each block's header and palette back to RGBA
// and composes the blocks over transparent black on a canvas of at least
// 720 x 480. Damaged chains stop at the first bad block.
struct KeluOsdImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> rgba;  // 0xRRGGBBAA per pixel, rows top to bottom
  int32_t blocks = 0;          // blocks drawn
};
void KeluOsdRender(const KeluOsdState& state, KeluOsdImage* out);
// Writes an image as an 8-bit RGBA PNG (0600, no symlink followed). False
// with a reason in *error.
bool KeluOsdWritePng(const KeluOsdImage& image, const std::string& hostPath, std::string* error);
// Source over destination, both 0xRRGGBBAA, not premultiplied.
uint32_t KeluOsdOver(uint32_t dst, uint32_t src);
// A 16-bit palette entry (Y 6 bits, Cb 4, Cr 4, transparency level 2) back
// to 0xRRGGBBAA.
uint32_t KeluOsdEntryToRgba(uint16_t entry);
