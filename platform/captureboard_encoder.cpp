/*
 * Stands in for the encoder chip: a register write is traced, stored and then acted on as a
 * command, which may latch status bits and queue an interrupt through the callbacks Start was
 * given. Register access, picture making and the text commands share one chip state under gLock.
 * Code that raises an interrupt from outside the driver, as Picture and the error command do,
 * calls the kernel's drain after releasing that lock, since it is not recursive and a handler that
 * reads the status registers takes it again.
 */
#include "platform/captureboard_encoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/kelupath.h"

namespace {

struct Chip {
  uint16_t regs[kCaptureBoardEncoderBytes / 2] = {};
  // Overrides what Read returns; writes to such a register are still stored and still act as
  // commands.
  std::map<uint32_t, uint16_t> stuck;
  uint16_t statusA = 0, statusB = 0;
  int failBoot = 0, failLsi = 0, failStop = 0;
  uint16_t progress = 12;
  bool loaded = false;
  // Good for one reset: the reset itself, a boot or another value in 0x410 clears it.
  bool armed = false;
  bool encoding = false;
  // Zero words means no load is under way, which is how the next microcode word is known to be the
  // first.
  uint32_t words = 0, sum = 0;
  uint16_t first = 0, last = 0;
};

std::mutex gLock;
Chip gChip;
CaptureBoardKernel gKernel;
int gTraceFd = -1;

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
  if (gTraceFd < 0) return;
  char line[96];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf gives the length of the uncut text, so n may pass the end of the buffer; at most 94
  // characters are kept and the newline replaces the terminator.
  if (n > static_cast<int>(sizeof line) - 2) n = sizeof line - 2;
  line[n++] = '\n';
  if (write(gTraceFd, line, static_cast<size_t>(n)) < 0) return;  // a lost line is only a lost trace
}

// Holding gLock. Raising only queues the interrupt: the kernel runs the
// handler once the driver lets go of its lock.
void Raise(uint16_t a, uint16_t b) {
  // Bits pile up until acknowledged: 0x2000 followed by 0x200 leaves 0x2200 in status A.
  gChip.statusA |= a;
  gChip.statusB |= b;
  Trace("irq 0x%04x 0x%04x", gChip.statusA, gChip.statusB);
  if (gKernel.irqRaised) gKernel.irqRaised(kCaptureBoardEncoderIrq);
}

bool Consume(int* fail) {
  if (*fail <= 0) return false;
  --*fail;
  return true;
}

void EndLoad() {
  if (gChip.words == 0) return;
  Trace("ucode %u 0x%04x 0x%04x 0x%08x", gChip.words, gChip.first, gChip.last, gChip.sum);
  gChip.words = 0;
  gChip.sum = 0;
}

void Command(uint32_t reg, uint16_t value) {
  switch (reg) {
    case 0x400:
      if (value != 1) break;
      // A boot forgets the load, so 0x430 reads 0 again until 0x486 is written.
      gChip.loaded = gChip.encoding = gChip.armed = false;
      if (!Consume(&gChip.failBoot)) Raise(0x8000, 0);
      break;
    case 0x484:
      if (gChip.words == 0) gChip.first = value;
      gChip.last = value;
      gChip.sum += value;
      ++gChip.words;
      break;
    case 0x486: EndLoad(); gChip.loaded = true; break;
    case 0x410: gChip.armed = value == 0xE20F; break;
    case 0x402:
      if (value != 1 || !gChip.armed) break;
      gChip.armed = false;
      gChip.encoding = false;
      // A planned failure swallows the interrupt alone; the state above has changed as usual.
      if (!Consume(&gChip.failLsi)) Raise(0x4000, 0);
      break;
    case 0x404: if (value == 1) gChip.encoding = true; break;
    case 0x406:
      if (value != 1) break;
      gChip.encoding = false;
      if (!Consume(&gChip.failStop)) Raise(0x200, 0);
      break;
    // Written ones clear: 0x2000 against a status of 0xA000 leaves 0x8000.
    case 0x414: gChip.statusA &= static_cast<uint16_t>(~value); break;
    case 0x416: gChip.statusB &= static_cast<uint16_t>(~value); break;
    default: break;
  }
}

// Also the bounds check for regs, whose index is reg / 2; 0xFFE is the last register.
bool Inside(uint32_t reg) { return reg % 2 == 0 && reg < kCaptureBoardEncoderBytes; }

}  // namespace

bool CaptureBoardEncoder::Start(const CaptureBoardKernel& kernel, std::string* error) {
  std::lock_guard<std::mutex> hold(gLock);
  gKernel = kernel;
  gChip = Chip();
  if (gTraceFd >= 0) close(gTraceFd);
  std::string path = KeluPath(kCaptureBoardEncoderTracePath);
  gTraceFd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (gTraceFd < 0) {
    *error = "cannot make " + path;
    return false;
  }
  return true;
}

void CaptureBoardEncoder::Stop() {
  std::lock_guard<std::mutex> hold(gLock);
  if (gTraceFd >= 0) close(gTraceFd);
  gTraceFd = -1;
}

uint16_t CaptureBoardEncoder::Read(uint32_t reg) {
  if (!Inside(reg)) return 0xFFFF;
  std::lock_guard<std::mutex> hold(gLock);
  auto stuck = gChip.stuck.find(reg);
  if (stuck != gChip.stuck.end()) return stuck->second;
  switch (reg) {
    case 0x4B0: return gChip.statusA;
    case 0x4B2: return gChip.statusB;
    case 0x430: return gChip.loaded ? gChip.progress : 0;
    default: return gChip.regs[reg / 2];
  }
}

void CaptureBoardEncoder::Write(uint32_t reg, uint16_t value) {
  if (!Inside(reg)) return;
  std::lock_guard<std::mutex> hold(gLock);
  // The microcode port takes thousands of words: they are summed in one line.
  if (reg != 0x484) {
    EndLoad();
    Trace("w 0x%04x 0x%04x", reg, value);
  }
  switch (reg) {
    case 0x4B0: case 0x4B2: case 0x430: break;  // read-only
    default: gChip.regs[reg / 2] = value; break;
  }
  Command(reg, value);
}

bool CaptureBoardEncoder::Picture() {
  {
    std::lock_guard<std::mutex> hold(gLock);
    if (!gChip.encoding) return false;
    // Fifteen bits, so 0x7FFF is followed by 0.
    gChip.regs[0x2E4 / 2] = static_cast<uint16_t>((gChip.regs[0x2E4 / 2] + 1) & 0x7FFF);
    Raise(0x2000, 0);
  }
  if (gKernel.drain) gKernel.drain();
  return true;
}

std::string CaptureBoardEncoder::Control(const std::string& command) {
  char what[16] = {};
  int a = 0, b = 0;
  // In a fail command %i stops at the word after the verb, so fields is 1 and the line is scanned
  // again below.
  int fields = sscanf(command.c_str(), "%15s %i %i", what, &a, &b);
  std::string verb = fields >= 1 ? what : "";
  if (verb == "pictures" && fields == 2) {
    int made = 0;
    while (made < a && Picture()) ++made;
    return made == a ? "ok " + std::to_string(made) : "error not encoding after " + std::to_string(made);
  }
  if (verb == "error" && fields == 2) {
    {
      std::lock_guard<std::mutex> hold(gLock);
      // Set before the interrupt so that the handler finds the code.
      gChip.regs[0x4B4 / 2] = static_cast<uint16_t>(a);
      Raise(0, 0x8000);
    }
    if (gKernel.drain) gKernel.drain();
    return "ok";
  }
  // Taken only now because Picture and the error branch lock for themselves.
  std::lock_guard<std::mutex> hold(gLock);
  if (verb == "fail" && sscanf(command.c_str(), "fail %15s %d", what, &a) == 2 && a >= 0) {
    std::string kind = what;
    int* counter = kind == "boot" ? &gChip.failBoot : kind == "lsi" ? &gChip.failLsi
                 : kind == "stop" ? &gChip.failStop : nullptr;
    if (counter == nullptr) return "error unknown command";
    *counter = a;
    return "ok";
  }
  if (verb == "progress" && fields == 2) {
    gChip.progress = static_cast<uint16_t>(a);
    return "ok";
  }
  if (verb == "stick" && fields == 3 && a >= 0 && Inside(static_cast<uint32_t>(a))) {
    gChip.stuck[static_cast<uint32_t>(a)] = static_cast<uint16_t>(b);
    return "ok";
  }
  return "error unknown command";
}
