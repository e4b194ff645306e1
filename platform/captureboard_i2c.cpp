/*
 * Keeps byte-level models of a video decoder, a sound processor and a DSP memory window, and
 * records transfers in a trace file. The I2C calls work on register arrays. The DSP is driven
 * through memory alone: a loader fills it, the write to offset 2 sets it running, and a request
 * left in the handshake word is answered when that word is next read while the program runs. Text
 * commands and callbacks from other modules change what the driver sees. The state is guarded by
 * gLock, which is held while the callbacks run, so a callback must not call back into this class.
 */
#include "platform/captureboard_i2c.h"

#include "platform/captureboard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/kelupath.h"

namespace {

constexpr int kDecoder = 0x42;
constexpr int kMsp = 0x88;
constexpr uint32_t kDataMemory = 0x10000;
constexpr uint32_t kDataCells = 0x4000;
constexpr uint32_t kMailboxCommand = 0x1FF60;
constexpr uint32_t kMailboxResult0 = 0x1FF68;
constexpr uint32_t kMailboxResult1 = 0x1FF6C;
constexpr uint32_t kMailboxHandshake = 0x1FF70;
// The memory test and the clearing both end on this cell: what the loader
// writes after it is the program.
constexpr uint32_t kLastTestCell = 16351;

std::mutex gLock;
int gTrace = -1;

uint8_t gDecoder[256];
std::vector<uint8_t> gStatusScript;
// Runs on past the end of the script; DecoderStatus then repeats the last byte.
size_t gStatusAt;
uint8_t (*gStatusSource)();
void (*gDecoderObserver)(int, const unsigned char*, int);

uint16_t gMspVersion[2];
int gMspFail;

unsigned char gDsp[kCaptureBoardDspBytes];
// Masks applied when a data cell is written, so a value already there keeps its bits.
uint16_t gStuck[kDataCells];
bool gHang, gRunning;
// The handshake value awaiting an answer; 0 means none.
uint16_t gPending;
uint32_t gPmHalves, gDmCells;
uint32_t gTuneWord;
// A word the peer set outranks the tuner's own until the board restarts.
bool gTuneForced;
uint32_t (*gTuneSource)();

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
  if (gTrace < 0) return;
  char line[512];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0) return;
  if (n > static_cast<int>(sizeof line) - 2) n = sizeof line - 2;
  line[n++] = '\n';
  if (write(gTrace, line, static_cast<size_t>(n)) < 0) return;
}

void TraceBytes(int device, char op, int sub, const unsigned char* bytes, int length) {
  char text[400];
  size_t at = 0;
  // Three characters a byte, so a trace line shows 132 bytes at most; the transfer itself is not
  // cut.
  for (int i = 0; i < length && at + 4 < sizeof text; ++i) at += snprintf(text + at, sizeof text - at, " %02x", bytes[i]);
  text[at] = '\0';
  Trace("i2c %02x %c %02x%s", device, op, sub, text);
}

uint16_t Raw(uint32_t offset) { return static_cast<uint16_t>(gDsp[offset] << 8 | gDsp[offset + 1]); }
void SetRaw(uint32_t offset, uint16_t value) {
  gDsp[offset] = static_cast<unsigned char>(value >> 8);
  gDsp[offset + 1] = static_cast<unsigned char>(value);
}

uint32_t TuneWord() { return gTuneSource && !gTuneForced ? gTuneSource() : gTuneWord; }

// The loaded program answers a pending mailbox command when the driver
// looks at the handshake word.
void Answer() {
  // A hung or stopped DSP leaves the handshake word as it was written, so a driver polling for 0
  // goes on waiting.
  if (!gRunning || gHang || gPending == 0) return;
  // 0xFFFF means the command is in its own mailbox word, with its number in the low byte; other
  // values are themselves the request.
  if (gPending == 0xFFFF) {
    uint16_t word = Raw(kMailboxCommand);
    int command = word & 0xFF;
    SetRaw(kMailboxResult0, static_cast<uint16_t>(command == 27 ? TuneWord() : 0));
    Trace("dsp %d %04x", command, word & 0xFF00);
  } else {
    // Only the low 16 bits survive the shift: 0x0123 gives 0x1230, 0x12345 gives 0x3450.
    if (gPending == 4) SetRaw(kMailboxResult1, static_cast<uint16_t>(TuneWord() << 4));
    Trace("dsp1 %d", gPending);
  }
  gPending = 0;
  // Cleared before DspRead fetches the word, so the read that triggers the answer already returns
  // 0.
  SetRaw(kMailboxHandshake, 0);
}

uint8_t DecoderStatus() {
  if (!gStatusScript.empty()) {
    // With the script 1 2 the reads give 1, 2, 2, 2. The script outranks the source until Start or
    // an empty dec status drops it.
    uint8_t v = gStatusScript[gStatusAt < gStatusScript.size() ? gStatusAt : gStatusScript.size() - 1];
    ++gStatusAt;
    return v;
  }
  return gStatusSource ? gStatusSource() : gDecoder[0x1F];
}

bool DspControl(const char* request, char* answer, size_t size) {
  unsigned a = 0, b = 0;
  // a is unsigned, so a negative cell becomes huge and fails the range check.
  if (sscanf(request, "dsp stuck %i %i", &a, &b) == 2 && a < kDataCells) {
    gStuck[a] = static_cast<uint16_t>(b);
  } else if (sscanf(request, "dsp hang %i", &a) == 1) {
    gHang = a != 0;
  } else if (sscanf(request, "dsp tune %i", &a) == 1) {
    gTuneWord = a;
    gTuneForced = true;
  } else if (sscanf(request, "dsp dm %i", &a) == 1 && a < kDataCells) {
    snprintf(answer, size, "ok 0x%04x", Raw(kDataMemory + 4 * a));
    return true;
  } else if (sscanf(request, "dsp pm %i", &a) == 1 && a < kDataCells) {
    snprintf(answer, size, "ok 0x%04x 0x%04x", Raw(4 * a), Raw(4 * a + 2));
    return true;
  } else {
    return false;
  }
  snprintf(answer, size, "ok");
  return true;
}

bool DecoderControl(const char* request, char* answer, size_t size) {
  unsigned a = 0, b = 0;
  if (strncmp(request, "dec status", 10) == 0) {
    gStatusScript.clear();
    gStatusAt = 0;
    const char* p = request + 10;
    char* end;
    // strtoul leaves end at p when no number follows, which ends the loop.
    for (unsigned long v = strtoul(p, &end, 0); end != p; v = strtoul(p, &end, 0)) {
      gStatusScript.push_back(static_cast<uint8_t>(v));
      p = end;
    }
  } else if (sscanf(request, "dec reg %i %i", &a, &b) == 2) {
    gDecoder[a & 0xFF] = static_cast<uint8_t>(b);
  } else {
    return false;
  }
  snprintf(answer, size, "ok");
  return true;
}

}  // namespace

// Resets the chips but leaves the registered callbacks in place. If the trace cannot be opened the
// chips work untraced.
void CaptureBoardI2c::Start() {
  std::lock_guard<std::mutex> hold(gLock);
  if (gTrace >= 0) close(gTrace);
  gTrace = open(KeluPath(kCaptureBoardChipTracePath).c_str(),
                O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  memset(gDecoder, 0, sizeof gDecoder);
  gStatusScript.clear();
  gStatusAt = 0;
  gMspVersion[0] = 0x0004;
  gMspVersion[1] = 0x0A23;
  unsigned hw, rom;
  const char* version = getenv("KELU_MSP_VERSION");
  // Both words are needed, in decimal or 0x form; otherwise the defaults stand.
  if (version && sscanf(version, "%i,%i", &hw, &rom) == 2) {
    gMspVersion[0] = static_cast<uint16_t>(hw);
    gMspVersion[1] = static_cast<uint16_t>(rom);
  }
  const char* fail = getenv("KELU_MSP_FAIL");
  gMspFail = fail ? atoi(fail) : 0;
  memset(gDsp, 0, sizeof gDsp);
  memset(gStuck, 0, sizeof gStuck);
  gHang = gRunning = false;
  gPending = 0;
  gPmHalves = gDmCells = 0;
  gTuneWord = 0;
  gTuneForced = false;
}

int CaptureBoardI2c::Write(int device, int reg, const unsigned char* buffer, int length) {
  if (length < 0 || (length > 0 && buffer == nullptr)) return -1;
  std::lock_guard<std::mutex> hold(gLock);
  TraceBytes(device, 'w', reg, buffer, length);
  // Other devices, the sound processor among them, just have the write recorded and reported as
  // complete.
  if (device != kDecoder) return length;
  for (int i = 0; i < length; ++i) gDecoder[(reg + i) & 0xFF] = buffer[i];
  if (gDecoderObserver) gDecoderObserver(reg, buffer, length);
  return length;
}

int CaptureBoardI2c::Read(int device, int reg, unsigned char* buffer, int length) {
  if (length < 0 || (length > 0 && buffer == nullptr)) return -1;
  std::lock_guard<std::mutex> hold(gLock);
  for (int i = 0; i < length; ++i) {
    int r = (reg + i) & 0xFF;
    // A block read that passes over 0x1F uses up one step of the status script.
    buffer[i] = device != kDecoder ? 0 : r == 0x1F ? DecoderStatus() : gDecoder[r];
  }
  TraceBytes(device, 'r', reg, buffer, length);
  return length;
}

// The buffer must hold two bytes, filled high byte first and left alone on failure. Failures
// planned at Start are spent on version reads; other registers read 0.
int CaptureBoardI2c::ReadMsp(int device, int port, int regHigh, int regLow, unsigned char* buffer) {
  std::lock_guard<std::mutex> hold(gLock);
  if (device != kMsp) return -1;
  int reg = (regHigh & 0xFF) << 8 | (regLow & 0xFF);
  uint16_t value = 0;
  if (port == 0x13 && (reg == 0x1E || reg == 0x1F)) {
    if (gMspFail > 0) {
      --gMspFail;
      Trace("i2c %02x r %02x %02x %02x fail", device, port, regHigh & 0xFF, regLow & 0xFF);
      return -1;
    }
    value = gMspVersion[reg - 0x1E];
  }
  buffer[0] = static_cast<unsigned char>(value >> 8);
  buffer[1] = static_cast<unsigned char>(value);
  Trace("i2c %02x r %02x %02x %02x %02x %02x", device, port, regHigh & 0xFF, regLow & 0xFF, buffer[0], buffer[1]);
  return 0;
}

bool CaptureBoardI2c::HasWindow(uint64_t physical, uint64_t length) {
  // Tested in this order the subtractions cannot wrap. At offset 0x1FFFE a length of 2 fits
  // (0x1FFFE <= 0x1FFFE) and a length of 4 does not (0x1FFFE > 0x1FFFC).
  return physical >= kCaptureBoardDspPhysical && length <= kCaptureBoardDspBytes &&
         physical - kCaptureBoardDspPhysical <= kCaptureBoardDspBytes - length;
}

uint16_t CaptureBoardI2c::DspRead(uint32_t offset) {
  std::lock_guard<std::mutex> hold(gLock);
  // Drops the low bit and wraps at the window's size: 0x20003 becomes 2.
  offset &= (kCaptureBoardDspBytes - 1) & ~1u;
  if (offset == kMailboxHandshake) Answer();
  return Raw(offset);
}

void CaptureBoardI2c::DspWrite(uint32_t offset, uint16_t value) {
  std::lock_guard<std::mutex> hold(gLock);
  offset &= (kCaptureBoardDspBytes - 1) & ~1u;
  if (offset < kDataMemory) {
    SetRaw(offset, value);
    ++gPmHalves;
    // The loader writes the boot instruction's second half last.
    if (offset == 2) {
      gRunning = true;
      Trace("dsp boot pm %u dm %u", gPmHalves, gDmCells);
    } else {
      // Touching another program word means a new load, so new handshake values are ignored until
      // offset 2 is written.
      gRunning = false;
    }
    return;
  }
  uint32_t cell = (offset - kDataMemory) / 4;
  // Only a loader writes data memory below the mailbox: the DSP was reset
  // and waits for its boot word.
  if (offset < kMailboxCommand) {
    gRunning = false;
    gPending = 0;
  }
  SetRaw(offset, static_cast<uint16_t>(value & ~gStuck[cell]));
  if (offset == kMailboxHandshake && gRunning) gPending = value;
  if (cell == kLastTestCell) {
    gPmHalves = gDmCells = 0;
  } else {
    ++gDmCells;
  }
}

void CaptureBoardI2c::SetStatusSource(uint8_t (*source)()) {
  std::lock_guard<std::mutex> hold(gLock);
  gStatusSource = source;
}

void CaptureBoardI2c::SetDecoderObserver(void (*observer)(int, const unsigned char*, int)) {
  std::lock_guard<std::mutex> hold(gLock);
  gDecoderObserver = observer;
}

void CaptureBoardI2c::SetTuneStatusSource(uint32_t (*source)()) {
  std::lock_guard<std::mutex> hold(gLock);
  gTuneSource = source;
}

bool CaptureBoardI2c::Control(const char* request, char* answer, size_t size) {
  std::lock_guard<std::mutex> hold(gLock);
  if (strncmp(request, "dsp ", 4) == 0) return DspControl(request, answer, size);
  if (strncmp(request, "dec ", 4) == 0) return DecoderControl(request, answer, size);
  return false;
}
