// The capture driver's request path as a box process reaches it: packets of
// the device shim's wire (devshim_wire.h) decoded by the user-space kernel
// and served by the driver core on its open files, with the caller's memory
// only what the packet carries. The board simulator and the interrupt
// thread run as in fpgahost.
//
// Input: byte 0 the board kind (1 + b % 4); then records
//   node (byte: % 12, the nodes in fpgahost's order, 11 the /proc report;
//         bit 7 releases the node's file after the request)
//   length (2 bytes, big-endian), the packet.
// A node's file is opened on its first record; every file is released at
// the end of the input, and the module reloaded when the next input asks
// for another kind. The kernel skips its sleeps (KELU_KERNEL_SKIP_SLEEPS).
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/fpga/board.h"
#include "drivers/fpga/fpga.h"
#include "drivers/fpga/host/hostkernel.h"
#include "drivers/fpga/host/hostrequest.h"
#include "platform/captureboard.h"
#include "platform/captureboard_encoder.h"
#include "platform/captureboard_i2c.h"
#include "platform/devshim_wire.h"
#include "platform/kelupath.h"
#include "runtime/zellog.h"
#include "testing/fuzz/kelufuzz.h"

extern "C" {
int init_module(void);
void cleanup_module(void);
}

namespace {

constexpr unsigned int kMinors[] = {0, 4, 8, 16, 16, 20, 28, 9, 5, 10, 6};
constexpr int kNodes = 12;
constexpr int kProc = 11;
int gKind = 0;

void Load(int kind) {
  HostLock();
  if (gKind) cleanup_module();
  // The version word the module reads at load names the board kind.
  static const uint32_t kVersions[] = {0, 0xABCD0000u, 0xABCD1200u, 0xABCD5600u, 0xABCD0101u};
  ms_base_addr[0x1600 / 4] = __builtin_bswap32(kVersions[kind]);
  if (init_module() != 0) abort();
  HostUnlock();
  gKind = kind;
}

struct Open {
  file f;
  bool open = false;
  bool refused = false;
};

void Release(Open* o, bool proc) {
  if (!o->open) return;
  if (!proc) {
    HostLock();
    HostCharDevice()->release(nullptr, &o->f);
    HostUnlock();
  }
  o->open = false;
}

// --- seeds: packets as the shim builds them ---
constexpr uint64_t kRecord = 0x7f0000001000ull;  // where a caller's record stands
constexpr uint64_t kCode = 0x7f0000002000ull;

struct Builder {
  std::vector<uint8_t> bytes;
  explicit Builder(int kind) { bytes.push_back(static_cast<uint8_t>(kind - 1)); }
  // One request on `node`; `record` words are the caller's big-endian record.
  Builder& Ask(int node, uint32_t op, uint32_t command, uint64_t argument, const std::vector<uint32_t>& record = {},
               bool writable = false, const std::vector<uint8_t>& extra = {}) {
    std::vector<uint8_t> p(sizeof(DevRequest));
    uint32_t segments = (record.empty() ? 0 : 1) + (extra.empty() ? 0 : 1);
    DevRequest r{op, command, argument, segments, 0};
    memcpy(p.data(), &r, sizeof r);
    auto table = [&](uint64_t address, uint32_t length, bool w) {
      DevSegment s{address, length, w ? 1u : 0u};
      const uint8_t* b = reinterpret_cast<const uint8_t*>(&s);
      p.insert(p.end(), b, b + sizeof s);
    };
    if (!record.empty()) table(argument, static_cast<uint32_t>(record.size() * 4), writable);
    if (!extra.empty()) table(kCode, static_cast<uint32_t>(extra.size()), false);
    for (uint32_t w : record)
      for (int i = 3; i >= 0; --i) p.push_back(static_cast<uint8_t>(w >> (8 * i)));
    p.insert(p.end(), extra.begin(), extra.end());
    bytes.push_back(static_cast<uint8_t>(node));
    bytes.push_back(static_cast<uint8_t>(p.size() >> 8));
    bytes.push_back(static_cast<uint8_t>(p.size()));
    bytes.insert(bytes.end(), p.begin(), p.end());
    return *this;
  }
  Builder& Ioctl(int node, uint32_t command, uint64_t value) { return Ask(node, kDevOpIoctl, command, value); }
};

constexpr int kNodeInfo = 0, kNodeAudio = 1, kNodeVideo = 2, kNodeEvent = 3, kNodeVsync = 5, kNodeVbi = 6, kNodeDigital = 7;

}  // namespace

void KeluFuzzSetUp() {
  // The driver's settle times and time-outs pass at once, and its records
  // stop before the log sink: waits and a socket connection per record
  // would be nearly all of an input's time.
  setenv("KELU_KERNEL_SKIP_SLEEPS", "1", 1);
  ZelSetLogMin(-1);
  std::string error;
  if (!CaptureBoard::Start({HostDmaWrapped, HostIrqRaised, HostDrainInterrupts}, &error)) abort();
  ms_base_addr = CaptureBoard::Registers();
  HostStartInterrupts();
}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  const uint32_t mem = kCaptureBoardMemPhysical;
  std::vector<kelufuzz::Seed> seeds;
  seeds.push_back({"info", Builder(1)
                               .Ioctl(kNodeInfo, MS_GET_BOARD_KIND, 0)
                               .Ioctl(kNodeInfo, MS_GET_ANALOG_INPUTS, 0)
                               .Ask(kNodeInfo, kDevOpIoctl, MS_GET_REG, kRecord, {0x1600, 0}, true)
                               .Ask(kNodeInfo, kDevOpIoctl, MS_WRITE_REG, kRecord, {4, 0x55})
                               .Ask(kNodeInfo, kDevOpIoctl, MS_SET_REG_BITS, kRecord, {0x1004, 0x10})
                               .Ioctl(kNodeInfo, MS_SET_CTRL_MODE, 0x40000000u)
                               .Ask(kProc, kDevOpRead, 64, kRecord, std::vector<uint32_t>(16), true)
                               .Ask(kProc, kDevOpRead, 4096, kRecord, std::vector<uint32_t>(1024), true)
                               .bytes});
  seeds.push_back({"event-ring", Builder(1)
                                     .Ioctl(kNodeEvent, MS_SET_ADDR, mem)
                                     .Ioctl(kNodeEvent, MS_SET_LEN, 64)
                                     .Ioctl(kNodeEvent, MS_START, 0)
                                     .Ask(kNodeEvent, kDevOpIoctl, MS_GET_ADDR, kRecord, {0}, true)
                                     .Ioctl(kNodeEvent, MS_STOP, 0)
                                     .bytes});
  seeds.push_back({"video-boot-tune", Builder(1)
                                          .Ioctl(kNodeVideo, MS_GET_BUFFER_BASE, 0)
                                          .Ask(kNodeVideo, kDevOpIoctl, MS_BOOT_ENCODER, kRecord, {0x1F, 0, 0, 0, 0})
                                          .Ask(kNodeVideo, kDevOpIoctl, MS_BOOT_ENCODER_UCODE, kRecord,
                                               {0x1F, 0, 0, static_cast<uint32_t>(kCode), 64}, false,
                                               std::vector<uint8_t>(64, 0xA5))
                                          .Ask(kNodeVideo, kDevOpIoctl, MS_TUNE, kRecord, {1, 4, 0, 0, 0, 0, 0, 0})
                                          .Ask(kNodeVideo, kDevOpIoctl, MS_RAW_TUNE, kRecord, {1, 7, 0, 0, 0, 0, 0, 0})
                                          .Ask(kNodeVideo, kDevOpIoctl, MS_CHECK_LOCK, kRecord, {0, 0, 0}, true)
                                          .Ask(kNodeVideo, kDevOpIoctl, MS_GET_ADJUSTMENTS, kRecord,
                                               std::vector<uint32_t>(32), true)
                                          .Ask(kNodeVideo, kDevOpIoctl, MS_SET_ENCODER_PARAMS, kRecord,
                                               std::vector<uint32_t>(16, 1))
                                          .Ioctl(kNodeVideo, MS_SET_TAILS, mem + 0x4000)
                                          .Ioctl(kNodeVideo, MS_SET_ADDR, mem + 0x10000)
                                          .Ioctl(kNodeVideo, MS_SET_LEN, 0x10000)
                                          .Ioctl(kNodeVideo, MS_START, 0)
                                          .Ioctl(kNodeVideo, MS_STOP, 0)
                                          .bytes});
  seeds.push_back({"vbi-audio-vsync", Builder(1)
                                          .Ask(kNodeVbi, kDevOpIoctl, MS_SET_VBI_LINES, kRecord, {21, 1, 0x01000000})
                                          .Ask(kNodeVbi, kDevOpIoctl, MS_SET_PRESCALE, kRecord, {0x01020304, 0x05000000})
                                          .Ask(kNodeAudio, kDevOpIoctl, MS_RESET_INPUT, kRecord, {0, 0, 1, 0, 0})
                                          .Ask(kNodeAudio, kDevOpIoctl, MS_GET_DSP_CHECK, kRecord, {0}, true)
                                          .Ioctl(kNodeVsync, MS_SET_DEBUG, 1)
                                          .Ask(kNodeVsync, kDevOpRead, 16, kRecord, std::vector<uint32_t>(4), true)
                                          .Ask(kNodeVsync, kDevOpWrite, 16, kRecord, std::vector<uint32_t>(4))
                                          .bytes});
  seeds.push_back({"digital", Builder(4)
                                  .Ioctl(kNodeInfo, MS_GET_DIGITAL_INPUTS, 0)
                                  .Ask(kNodeDigital, kDevOpIoctl, MS_RESET_INPUT, kRecord, {0x3, 0, 0, 0, 0})
                                  .Ask(kNodeDigital, kDevOpIoctl, MS_CHECK_LOCK, kRecord, {0, 0, 0}, true)
                                  .Ioctl(kNodeDigital, MS_SET_FINE_TUNE, 3)
                                  .Ask(kProc, kDevOpRead, 300, kRecord, std::vector<uint32_t>(75), true)
                                  .bytes});
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The board's traces are for tests to read back: here they are cut now
  // and then, so a long run does not fill the disk.
  static unsigned runs;
  if (++runs % 256 == 0)
    for (const char* trace : {kCaptureBoardEncoderTracePath, kCaptureBoardChipTracePath})
      if (truncate(KeluPath(trace).c_str(), 0) != 0) abort();
  if (size < 1) return 0;
  int kind = 1 + data[0] % 4;
  if (kind != gKind) Load(kind);
  Open files[kNodes];
  size_t at = 1;
  while (size - at >= 3) {
    int node = (data[at] & 0x7F) % kNodes;
    bool release = data[at] & 0x80;
    size_t length = static_cast<size_t>(data[at + 1]) << 8 | data[at + 2];
    at += 3;
    if (length > size - at) length = size - at;
    Open* o = &files[node];
    if (!o->open && !o->refused) {
      o->f = file{node == kProc ? 0 : kMinors[node], 0, nullptr};
      int opened = 0;
      if (node != kProc) {
        HostLock();
        opened = HostCharDevice()->open(nullptr, &o->f);
        HostUnlock();
      }
      o->open = opened == 0;
      o->refused = opened != 0;
    }
    if (o->open) {
      std::vector<unsigned char> reply = HostServeRequest(&o->f, node == kProc, data + at, length);
      if (reply.size() < sizeof(DevAnswer)) abort();
    }
    if (release) Release(o, node == kProc), o->refused = false;
    at += length;
  }
  for (int node = 0; node < kNodes; ++node) Release(&files[node], node == kProc);
  return 0;
}
