/*
 * Models a tuner by arithmetic: a four-byte write yields a divider, and its distance to the
 * nearest carrier of the plan decides lock and tuning bits. Changes to divider, plan or signal end
 * in Refresh, which republishes the mailbox word, while the decoder's status byte is worked out on
 * demand. The state sits in file-level variables guarded by gLock, which is not recursive, so
 * helpers in the unnamed namespace expect it held and public methods take it themselves.
 */
#include "platform/captureboard_tuner.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr uint32_t kStepHz = 31250;  // one divider step
constexpr size_t kMaxCarriers = 64;

std::mutex gLock;
int gAddress = 0xC6;
std::vector<uint32_t> gCarriers;
bool gBaseband;
bool gSignal = true;  // false: the input's signal is gone (the player's "lock")
bool gOnTuner = true;
unsigned char gWord[4];
int32_t gDivider = -1;  // none programmed yet
uint32_t gWrites;
uint64_t gTimeBaseOffset;
bool gTimeBaseHeld;  // then it moves only by steps
uint64_t gTimeBaseValue;
volatile uint32_t gStatusWord;

// Divider distance to the nearest carrier; false without a carrier near.
bool Distance(int32_t* d) {
  // On false, *d may be unset, so callers must test the result first.
  if (gDivider < 0 || !gSignal) return false;
  bool found = false;
  for (uint32_t hz : gCarriers) {
    // Rounds to the nearest step: 500,020,000 Hz gives 16001, 500,000,000 Hz gives 16000.
    int32_t carrier = static_cast<int32_t>((hz + kStepHz / 2) / kStepHz);
    int32_t here = gDivider - carrier;
    // The strict comparison keeps the earlier carrier on a tie, so plan order can decide the sign
    // of d.
    if (!found || abs(here) < abs(*d)) *d = here, found = true;
  }
  return found && abs(*d) <= kTunerLockSteps;
}

uint32_t StatusLocked() {
  int32_t d;
  if (!Distance(&d)) return 0;
  // d = -5 gives 1, -1 gives 3, 0 gives 2; d = 5 gives 0 although locked, the same value as no
  // carrier.
  return (d < 0 ? 1u : 0u) | (abs(d) <= 1 ? 2u : 0u);
}

// Status 3 becomes 0x30, stored as bytes 00 00 00 30 on a little-endian host.
void Refresh() { gStatusWord = __builtin_bswap32(StatusLocked() << 4); }

// A plan of Hz values separated by spaces; at most kMaxCarriers are kept.
std::vector<uint32_t> ParseCarriers(const char* text) {
  std::vector<uint32_t> plan;
  const char* p = text;
  char* end;
  // strtoul leaves end at p when it finds no number, so parsing stops at the first word that isn't
  // one and keeps what came before.
  for (unsigned long hz = strtoul(p, &end, 10); end != p && plan.size() < kMaxCarriers; hz = strtoul(p, &end, 10)) {
    plan.push_back(static_cast<uint32_t>(hz));
    p = end;
  }
  return plan;
}

}  // namespace

void CaptureBoardTuner::Start(int videoConfig) {
  const char* carriers = getenv("KELU_BOARD_CARRIERS");
  std::lock_guard<std::mutex> hold(gLock);
  gAddress = videoConfig == 7 ? 0xC2 : 0xC6;
  gCarriers = carriers ? ParseCarriers(carriers) : std::vector<uint32_t>();
  gSignal = true;
  Refresh();
}

int CaptureBoardTuner::Write(int address, const unsigned char* bytes, int length) {
  std::lock_guard<std::mutex> hold(gLock);
  if (address != gAddress || length != 4) return -1;
  memcpy(gWord, bytes, 4);
  // The divider is 15 bits, high byte first: 0x3E 0x80 gives 16000, which is 500 MHz.
  gDivider = ((bytes[0] & 0x7F) << 8) | bytes[1];
  ++gWrites;
  Refresh();
  return length;
}

void CaptureBoardTuner::SetCarriers(const std::vector<uint32_t>& hz) {
  std::lock_guard<std::mutex> hold(gLock);
  gCarriers = hz;
  Refresh();
}

void CaptureBoardTuner::SetSignal(bool present) {
  std::lock_guard<std::mutex> hold(gLock);
  gSignal = present;
  Refresh();
}

void CaptureBoardTuner::SetBasebandLock(bool locked) {
  std::lock_guard<std::mutex> hold(gLock);
  gBaseband = locked;
}

void CaptureBoardTuner::DecoderWrite(int reg, const unsigned char* bytes, int length) {
  // A burst counts if it covers register 0x02: from register 0 it needs three bytes, and the mode
  // is then bytes[2].
  if (length <= 0 || reg > 0x02 || reg + length <= 0x02) return;
  std::lock_guard<std::mutex> hold(gLock);
  unsigned char mode = bytes[0x02 - reg];
  gOnTuner = mode == 0xC0 || mode == 0x8F;
}

uint8_t CaptureBoardTuner::StatusByte() {
  std::lock_guard<std::mutex> hold(gLock);
  int32_t d;
  bool locked = gOnTuner ? Distance(&d) : gBaseband && gSignal;
  return locked ? 0x00 : 0x40;
}

uint32_t CaptureBoardTuner::TuningStatus() {
  std::lock_guard<std::mutex> hold(gLock);
  return StatusLocked();
}

volatile uint32_t* CaptureBoardTuner::StatusWord() { return &gStatusWord; }

uint64_t CaptureBoardTuner::TimeBase() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // 54 ticks per microsecond; multiplying first keeps fractions, so 500 ns gives 27 ticks.
  uint64_t ticks = static_cast<uint64_t>(now.tv_sec) * kTimeBaseHz + static_cast<uint64_t>(now.tv_nsec) * 54 / 1000;
  std::lock_guard<std::mutex> hold(gLock);
  return gTimeBaseHeld ? gTimeBaseValue : ticks + gTimeBaseOffset;
}

bool CaptureBoardTuner::Control(const char* request, char* answer, size_t size) {
  unsigned long ms;
  int flag;
  if (strcmp(request, "timebase hold") == 0) {
    // TimeBase locks gLock itself, so it must be read before the lock below.
    uint64_t now = TimeBase();
    std::lock_guard<std::mutex> hold(gLock);
    gTimeBaseValue = now;
    gTimeBaseHeld = true;
    snprintf(answer, size, "ok");
    return true;
  }
  if (sscanf(request, "timebase %lu", &ms) == 1) {
    std::lock_guard<std::mutex> hold(gLock);
    uint64_t step = static_cast<uint64_t>(ms) * (kTimeBaseHz / 1000);
    // Both move, so a step works held or running: 20 ms adds 1,080,000 ticks.
    gTimeBaseOffset += step;
    gTimeBaseValue += step;
    snprintf(answer, size, "ok");
    return true;
  }
  if (strncmp(request, "tuner carriers", 14) == 0) {
    // Without numbers this empties the plan and answers "ok 0".
    std::vector<uint32_t> plan = ParseCarriers(request + 14);
    SetCarriers(plan);
    snprintf(answer, size, "ok %zu", plan.size());
    return true;
  }
  if (sscanf(request, "tuner baseband %d", &flag) == 1) {
    SetBasebandLock(flag != 0);
    snprintf(answer, size, "ok");
    return true;
  }
  if (strcmp(request, "tuner") == 0) {
    std::lock_guard<std::mutex> hold(gLock);
    int32_t d;
    // The lock shown is the tuner's own, even while the decoder is on a baseband input; n is -1
    // before the first write.
    snprintf(answer, size, "ok n %d pll %02x %02x %02x %02x writes %u lock %d", gDivider, gWord[0], gWord[1],
             gWord[2], gWord[3], gWrites, Distance(&d) ? 1 : 0);
    return true;
  }
  return false;
}
