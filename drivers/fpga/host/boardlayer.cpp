// The board layer over the simulated capture board.
#include <cstdio>
#include <cstring>

#include "drivers/fpga/board.h"
#include "platform/captureboard.h"
#include "platform/captureboard_encoder.h"
#include "platform/captureboard_i2c.h"
#include "platform/captureboard_tuner.h"

extern "C" {

// Gives the driver the C functions it expects from board and kernel, and forwards nearly all of
// them to the simulator classes. I2C, DMA and clock calls pass straight through, while register
// windows go by address: ioremap hands out a physical address as a pointer, and in_be16 and
// out_be16 turn it back into an offset for the encoder or the DSP. The program that starts the
// board must set ms_base_addr from CaptureBoard::Registers() before init_module runs.
volatile uint32_t* ms_base_addr;

int I2CWrite(int device, int reg, const unsigned char* buffer, int length) {
  return CaptureBoardI2c::Write(device, reg, buffer, length);
}
int I2CRead(int device, int reg, unsigned char* buffer, int length) {
  return CaptureBoardI2c::Read(device, reg, buffer, length);
}
// Carries no register number, and goes to the tuner simulator instead of the I2C one.
int I2CWriteNoSub(int device, const unsigned char* buffer, int length) {
  return CaptureBoardTuner::Write(device, buffer, length);
}
int I2CReadMsp(int device, int port, int regHigh, int regLow, unsigned char* buffer) {
  return CaptureBoardI2c::ReadMsp(device, port, regHigh, regLow, buffer);
}

int DmaChRingStart(int channel, uint32_t physical, uint32_t length) {
  return CaptureBoard::RingStart(channel, physical, length);
}
int DmaChRingStop(int channel) { return CaptureBoard::RingStop(channel); }
int DmaChGetAddr(int channel, uint32_t* address) { return CaptureBoard::GetAddr(channel, address); }
void DmaChDebugPrint(int channel, int argument) {
  // Level 6 passes the default console level of 6 and is dropped at 5.
  printk("<6>%s (%d)\n", CaptureBoard::DebugText(channel).c_str(), argument);
}

int get_videoconfig(void) { return CaptureBoard::VideoConfig(); }
// Each half samples the clock anew, so a caller joining them must reread the upper half to catch a
// carry in between.
uint32_t mftbu(void) { return static_cast<uint32_t>(CaptureBoardTuner::TimeBase() >> 32); }
uint32_t mftbl(void) { return static_cast<uint32_t>(CaptureBoardTuner::TimeBase()); }
uint32_t mem_get_input_contigmem_start(void) { return kCaptureBoardMemPhysical; }
uint32_t mem_get_input_contigmem_size(void) { return kCaptureBoardMemBytes; }

void* phys_to_virt(uint32_t physical) { return CaptureBoard::Memory(physical, 0); }

namespace {
bool InEncoder(uintptr_t physical, uint32_t size) {
  // Comparing size with the bytes left avoids overflow in physical + size. A 2-byte access at the
  // window's last byte has 1 left and is refused.
  return physical >= kCaptureBoardEncoderPhysical && physical - kCaptureBoardEncoderPhysical < kCaptureBoardEncoderBytes &&
         size <= kCaptureBoardEncoderBytes - (physical - kCaptureBoardEncoderPhysical);
}
}  // namespace

// A window's address stands for its physical address: the accessors hand
// each access to the chip's simulator, and a plain dereference faults.
void* ioremap(uint32_t physical, uint32_t size) {
  // The whole range must lie in one window.
  if (!InEncoder(physical, size) && !CaptureBoardI2c::HasWindow(physical, size)) return nullptr;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(physical));
}
// ioremap allocates nothing, so there is nothing to release.
void iounmap(void*) {}

uint16_t in_be16(const volatile uint16_t* address) {
  uintptr_t physical = reinterpret_cast<uintptr_t>(address);
  if (InEncoder(physical, 2))
    return CaptureBoardEncoder::Read(static_cast<uint32_t>(physical - kCaptureBoardEncoderPhysical));
  // An address outside both windows reads as all ones.
  if (!CaptureBoardI2c::HasWindow(physical, 2)) return 0xFFFF;
  return CaptureBoardI2c::DspRead(static_cast<uint32_t>(physical - kCaptureBoardDspPhysical));
}
void out_be16(volatile uint16_t* address, uint16_t value) {
  uintptr_t physical = reinterpret_cast<uintptr_t>(address);
  if (InEncoder(physical, 2)) {
    CaptureBoardEncoder::Write(static_cast<uint32_t>(physical - kCaptureBoardEncoderPhysical), value);
    return;
  }
  // Writes outside both windows are dropped silently.
  if (!CaptureBoardI2c::HasWindow(physical, 2)) return;
  CaptureBoardI2c::DspWrite(static_cast<uint32_t>(physical - kCaptureBoardDspPhysical), value);
}

}  // extern "C"
