// The board layer over the simulated capture board. The chips behind the
// I2C bus answer once their simulators attach; until then a write is taken
// and a read gives zeros.
#include <cstdio>
#include <cstring>

#include "drivers/fpga/board.h"
#include "platform/captureboard.h"
#include "platform/captureboard_tuner.h"

extern "C" {

volatile uint32_t* ms_base_addr;

// Until the decoder's simulator attaches, the tuner's answers its status.
int I2CWrite(int device, int reg, const unsigned char* buffer, int length) {
  if (device == 0x42) CaptureBoardTuner::DecoderWrite(reg, buffer, length);
  return length;
}
int I2CRead(int device, int reg, unsigned char* buffer, int length) {
  if (length > 0) memset(buffer, 0, static_cast<size_t>(length));
  if (device == 0x42 && reg == 0x1F && length > 0) buffer[0] = CaptureBoardTuner::StatusByte();
  return length;
}
int I2CWriteNoSub(int device, const unsigned char* buffer, int length) {
  return CaptureBoardTuner::Write(device, buffer, length);
}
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

int get_videoconfig(void) { return CaptureBoard::VideoConfig(); }
uint32_t mftbu(void) { return static_cast<uint32_t>(CaptureBoardTuner::TimeBase() >> 32); }
uint32_t mftbl(void) { return static_cast<uint32_t>(CaptureBoardTuner::TimeBase()); }
uint32_t mem_get_input_contigmem_start(void) { return kCaptureBoardMemPhysical; }
uint32_t mem_get_input_contigmem_size(void) { return kCaptureBoardMemBytes; }

void* phys_to_virt(uint32_t physical) {
  // The DSP mailbox word of the tuning status, until the DSP's windows attach.
  if (physical == 0xFD01FF6Cu) return const_cast<uint32_t*>(CaptureBoardTuner::StatusWord());
  return CaptureBoard::Memory(physical, 0);
}

}  // extern "C"
