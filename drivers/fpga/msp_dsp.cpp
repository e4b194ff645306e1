// The AD2183 audio DSP: boot through its memory windows, a data-memory
// test, and the mailbox the start, stop and tuning paths talk through.
#include <cstdint>

#include "drivers/fpga/fpga.h"
#include "drivers/fpga/msp.h"

uint32_t gDspCheck = 0xBEEFCAFEu;

namespace {

constexpr uint32_t kDataMemory = 0x10000;  // byte offsets in the window
constexpr uint32_t kMailboxCommand = 0x1FF60;
constexpr uint32_t kMailboxResult0 = 0x1FF68;
constexpr uint32_t kMailboxResult1 = 0x1FF6C;
constexpr uint32_t kMailboxHandshake = 0x1FF70;
constexpr int kDataCells = 16352;

const DspProgram* gProgram = &kDspPrograms[0];
// Mapped on first use; on the board the window is there from power-on.
volatile unsigned char* gWindow;

volatile unsigned char* Window() {
  if (gWindow == nullptr) gWindow = static_cast<volatile unsigned char*>(ioremap(kDspWindowPhysical, kDspWindowBytes));
  return gWindow;
}

volatile uint16_t* At(uint32_t offset) { return reinterpret_cast<volatile uint16_t*>(Window() + offset); }
uint16_t Get(uint32_t offset) { return in_be16(At(offset)); }
void Put(uint32_t offset, uint16_t value) { out_be16(At(offset), value); }
uint32_t DataCell(uint32_t address) { return kDataMemory + 4 * address; }

// Busy waits measured in empty iterations, as the DSP's timing was.
void Spin(int iterations) {
  for (int i = 0; i < iterations; ++i) asm volatile("");
}

void ResetPulse() {
  for (int i = 0; i < 10; ++i) {
    MsWriteReg(0, MsReadReg(0) | 0x4);
    Spin(13000);
    if (MsReadReg(0) & 0x4) break;
  }
  Spin(13000);
  MsWriteReg(0, MsReadReg(0) & ~0x4u);
}

uint32_t TestDataMemory() {
  uint32_t failed = 0;
  for (int i = 0; i < kDataCells; ++i) {
    uint16_t pattern = static_cast<uint16_t>(1u << (i % 16));
    Put(DataCell(i), pattern);
    if (Get(DataCell(i)) != pattern) ++failed;
  }
  Spin(10);
  Spin(10);
  for (int i = 0; i < kDataCells; ++i) Put(DataCell(i), 0);
  Spin(10);
  Spin(10);
  return failed;
}

void Download(const DspProgram& p) {
  for (uint32_t s = 0; s < p.dmCount; ++s) {
    const uint16_t* segment = p.dmSegments[s];
    uint32_t length = p.dmLengths[s] & 0xFFFF;
    for (uint32_t k = 1; k < length; ++k) Put(DataCell(segment[0] + k - 1), segment[k]);
  }
  for (uint32_t s = 0; s < p.pmCount; ++s) {
    const uint16_t* segment = p.pmSegments[s];
    uint32_t length = p.pmLengths[s] & 0xFFFF;
    // The instruction at 0 goes in last: the DSP starts once it is whole.
    uint32_t first = segment[0] == 0 ? 3 : 1;
    uint32_t at = 4 * segment[0] + (segment[0] == 0 ? 4 : 0);
    for (uint32_t k = first; k < length; ++k, at += 2) Put(at, segment[k]);
  }
  if (p.pmCount > 0) {
    Put(0, p.pmSegments[0][1]);
    Put(2, p.pmSegments[0][2]);
  }
}

// The DSP's attention pulse.
void Attention() {
  MsWriteReg(4, MsReadReg(4) | 0x40000);
  Spin(1300);
  MsWriteReg(4, MsReadReg(4) & ~0x40000u);
  Spin(13000);
}

}  // namespace

int DspCommand(int command, int value, uint32_t* result) {
  if (Window() == nullptr) return 1;
  if (gProgram->kind == 0) {
    Put(kMailboxCommand, static_cast<uint16_t>(command | value));
    Put(kMailboxHandshake, 0xFFFF);
  } else {
    if (command == 1) {
      *result = Get(kMailboxCommand);
      return 0;
    }
    uint16_t request = command == 13 ? 1 : command == 14 ? 2 : command == 27 ? 4 : 0;
    if (request == 0) return -1;
    Put(kMailboxHandshake, request);
  }
  Attention();
  if (gProgram->kind != 0) {
    for (int reread = 0; Get(kMailboxHandshake) != 0; ++reread) {
      if (reread == 20) return 1;
      Spin(1300);
    }
    if (command == 27) *result = Get(kMailboxResult1) >> 4;
    return 0;
  }
  Spin(13000);
  for (int reread = 0; Get(kMailboxHandshake) & 0x8000; ++reread) {
    if (reread == 20) return 1;
    Spin(13000);
  }
  *result = Get(kMailboxResult0);
  return 0;
}

void DspBoot(int program) {
  if (Window() == nullptr || program < 0 || program > 1) return;
  ResetPulse();
  gDspCheck = TestDataMemory();
  gProgram = &kDspPrograms[program];
  Download(*gProgram);
  uint32_t ignored;
  DspCommand(1, 0, &ignored);
}

void AudioSetRouting(int videoConfig) {
  if (videoConfig != 7)
    gStandins[kAain1].flags |= 0x80000000u;
  else
    gStandins[kAain1].flags &= ~0x80000000u;
}

int AudioStartup(int program) {
  // The program number comes from the caller's reset record.
  if (program < 0 || program > 1) return 0;
  uint32_t ignored;
  MsWriteReg(4, MsReadReg(4) & ~0x20000u);
  DspBoot(program);
  DspCommand(24, 0x0600, &ignored);
  DspCommand(25, 0xFC00, &ignored);
  DspCommand(26, 0xC800, &ignored);
  MspInit(1);
  if (gStandins[kAain1].flags & 0x80000000u) MsWriteReg(4, MsReadReg(4) | 0x20000);
  DspCommand(3, 0x4200, &ignored);
  DspCommand(4, 0x0200, &ignored);
  DspCommand(5, 0x0100, &ignored);
  DspCommand(6, 0x6000, &ignored);
  DspCommand(7, 0x0300, &ignored);
  DspCommand(19, 0, &ignored);
  return 0;
}

void DspStart() {
  uint32_t ignored;
  DspCommand(13, 0, &ignored);
}

void DspStop() {
  uint32_t ignored;
  DspCommand(14, 0, &ignored);
}

uint32_t DspTuneStatus() {
  uint32_t status = 0;
  DspCommand(27, 0x3000, &status);
  return status;
}

uint32_t DspCheck() { return gDspCheck; }
