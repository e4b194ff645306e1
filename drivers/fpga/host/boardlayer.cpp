// The board layer over the simulated capture board. The chips behind the
// I2C bus answer once their simulators attach; until then a write is taken
// and a read gives zeros.
#include <cstdio>
#include <cstring>

#include "drivers/fpga/board.h"
#include "platform/captureboard.h"
#include "platform/captureboard_encoder.h"

extern "C" {

volatile uint32_t* ms_base_addr;

int I2CWrite(int, int, const unsigned char*, int length) { return length; }
int I2CRead(int, int, unsigned char* buffer, int length) {
  if (length > 0) memset(buffer, 0, static_cast<size_t>(length));
  return length;
}
int I2CWriteNoSub(int, const unsigned char*, int length) { return length; }
int I2CReadMsp(int, int, int, int, unsigned char* buffer) {
  buffer[0] = buffer[1] = 0;
  return 0;
}

int DmaChRingStart(int channel, uint32_t physical, uint32_t length) {
  return CaptureBoard::RingStart(channel, physical, length);
}
int DmaChRingStop(int channel) { return CaptureBoard::RingStop(channel); }
int DmaChGetAddr(int channel, uint32_t* address) { return CaptureBoard::GetAddr(channel, address); }
void DmaChDebugPrint(int channel, int argument) {
  printk("<6>%s (%d)\n", CaptureBoard::DebugText(channel).c_str(), argument);
}

int get_videoconfig(void) { return 0; }
uint32_t mem_get_input_contigmem_start(void) { return kCaptureBoardMemPhysical; }
uint32_t mem_get_input_contigmem_size(void) { return kCaptureBoardMemBytes; }

void* phys_to_virt(uint32_t physical) { return CaptureBoard::Memory(physical, 0); }

// A window's address stands for its physical address: the accessors hand
// each access to the chip's simulator, and a plain dereference faults.
void* ioremap(uint32_t physical, uint32_t size) {
  uint32_t at = physical - kCaptureBoardEncoderPhysical;
  if (physical < kCaptureBoardEncoderPhysical || at >= kCaptureBoardEncoderBytes ||
      size > kCaptureBoardEncoderBytes - at)
    return nullptr;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(physical));
}
void iounmap(void*) {}

uint16_t in_be16(const volatile uint16_t* address) {
  uintptr_t physical = reinterpret_cast<uintptr_t>(address);
  if (physical < kCaptureBoardEncoderPhysical) return 0xFFFF;
  return CaptureBoardEncoder::Read(static_cast<uint32_t>(physical - kCaptureBoardEncoderPhysical));
}
void out_be16(volatile uint16_t* address, uint16_t value) {
  uintptr_t physical = reinterpret_cast<uintptr_t>(address);
  if (physical < kCaptureBoardEncoderPhysical) return;
  CaptureBoardEncoder::Write(static_cast<uint32_t>(physical - kCaptureBoardEncoderPhysical), value);
}

}  // extern "C"
