// The MSP34x0 sound processor: detected once, then switched between the
// baseband inputs and tuner audio by the start-up and the tunes.
#include "drivers/fpga/msp.h"

#include <cstdio>

#include "drivers/fpga/fpga.h"

MspState gMsp;

namespace {

constexpr int kPortDemod = 0x10;
constexpr int kPortDsp = 0x12;
constexpr int kPortDspRead = 0x13;

// The build's prescale profile: baseband levels (register 0x000D) and the
// tuner audio's high byte of register 0x000E.
constexpr int kProfileBaseband3410 = kPrescaleProfile == 1 ? 0x1B00 : 0x3200;
constexpr int kProfileBasebandOther = kPrescaleProfile == 1 ? 0x1900 : 0x3200;
constexpr int kProfileTunerHigh = kPrescaleProfile == 1 ? 0x20 : 0x7F;

void Write(int port, int reg, int value) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(reg >> 8), static_cast<unsigned char>(reg),
                                  static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  I2CWrite(kMspAddress, port, bytes, 4);
}

int Read(int reg, int* value) {
  unsigned char bytes[2] = {0, 0};
  int rc = I2CReadMsp(kMspAddress, kPortDspRead, (reg >> 8) & 0xFF, reg & 0xFF, bytes);
  *value = (bytes[0] << 8) | bytes[1];
  return rc;
}

// Reset, versions and product; false leaves the detection for next time.
bool Detect() {
  static const unsigned char kReset[2] = {0x80, 0x00};
  static const unsigned char kRun[2] = {0x00, 0x00};
  I2CWrite(kMspAddress, 0x00, kReset, 2);
  I2CWrite(kMspAddress, 0x00, kRun, 2);
  int hw, rom;
  if (Read(0x001E, &hw) < 0) {
    printk("<4>Msp: error reading  MSP HW ver.\n");
    return false;
  }
  gMsp.revision = hw & 0xFF;
  printk("<4>Msp: MajorRevCode Version 0x%x\n", gMsp.revision);
  if (Read(0x001F, &rom) < 0) {
    printk("<4>Msp: error reading ROM ver.\n");
    return false;
  }
  printk("<4>Msp: ROM Version 0x%x\n", rom);
  gMsp.product = (rom >> 8) & 0xFF;
  gMsp.rom = rom & 0xFF;
  printk("<4>Msp: ProductCode = 0x%x\n", gMsp.product);
  gMsp.scart = 0;
  if (gMsp.product == 10) {
    printk("<4>Msp: MSP3410\n");
    if (gMsp.revision == 4) {
      printk("MSP34X0D\n");
    } else if (gMsp.revision == 7) {
      printk("MSP34X0G\n");
    } else {
      printk("<4>Msp: ...unexpected version...0x%x\n", gMsp.revision);
      return false;
    }
    gMsp.scart = 0x40;
  } else if (gMsp.product == 30) {
    // The kernel joins the two halves of this line; one printk here.
    if (gMsp.revision != 7) {
      printk("<4>Msp: MSP3430...unexpected version!!!...0x%x\n", gMsp.revision);
      return false;
    }
    printk("<4>Msp: MSP3430G\n");
  } else {
    printk("<4>Msp: *** Unknown MSP product!!! ***0x%x\n", gMsp.product);
    return false;
  }
  gMsp.detected = 1;
  return true;
}

}  // namespace

void MspInit(int mode) {
  if (!gMsp.detected && !Detect()) return;
  const bool is3410 = gMsp.product == 10;
  if (mode == 0) {
    if (is3410)
      Write(kPortDemod, 0x0083, 0x8050);
    else
      Write(kPortDemod, 0x0030, 0x0060);
    Write(kPortDsp, 0x000B, 0x0220);
    Write(kPortDsp, 0x0013, (gMsp.scart | 3) << 8);
    Write(kPortDsp, 0x000D, is3410 ? kProfileBaseband3410 : kProfileBasebandOther);
    return;
  }
  if (mode != 1 && mode != 2) return;
  if (is3410)
    Write(kPortDemod, 0x0083, 0x8050);
  else
    Write(kPortDemod, 0x0030, 0x0061);
  Write(kPortDemod, 0x0020, mode == 2 ? 0x0021 : (is3410 ? 0x000A : 0x0020));
  if (is3410) Write(kPortDemod, 0x0021, 0x0001);
  Write(kPortDemod, 0x00BB, is3410 ? 0x02D0 : 0x008A);
  Write(kPortDsp, 0x000B, gMsp.rom == 0x41 || is3410 ? 0x0120 : 0x0420);
  if (is3410) Write(kPortDsp, 0x0010, 0x4900);
  Write(kPortDsp, 0x000E, (kProfileTunerHigh << 8) | (is3410 ? 0 : 2));
}
