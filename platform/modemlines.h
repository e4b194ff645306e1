#pragma once
// The modem port's lines. The board's serial driver drops DTR and RTS on
// request 0x5417 and reports the line status (bit 0: carrier) on 0x545F.
// On this host the modem port "/dev/cua1" is a pseudo-terminal served by the
// fake modem (platform/fakemodem.h), which has no modem lines: for that port
// the requests travel to the modem over its control socket,
// KeluPath("/dev/cua1") + ".lines". Every other descriptor and request goes
// to ioctl(2) unchanged.
//
// "/dev/ttyQSV", the diagnostic serial device, is a plain capture file
// under KELU_ROOT on this host: what the box writes there, tests read back.
// While a serial peer runs (platform/serialpeer.h) it is that peer's line.
#include <cstdint>

enum KeluSerialRequest : uint32_t {
  kSerialIoClearModemLines = 0x5417,  // argument: int* bits to clear
  kSerialIoLineStatus = 0x545F,       // argument: uint32_t* status word
  kSerialIoLineStatusInterrupt = 0x545E,  // argument: the value itself
};
constexpr int kSerialLineDtr = 0x002;
constexpr int kSerialLineRts = 0x004;
constexpr uint32_t kSerialStatusCarrier = 0x1;

constexpr char kKeluModemPort[] = "/dev/cua1";
constexpr char kKeluDiagnosticSerial[] = "/dev/ttyQSV";

// ioctl(2) for serial ports, with the modem lines of the fake modem.
// 0, or -1 with errno (EIO when the modem does not answer).
int KeluSerialIoctl(int fd, uint32_t request, void* argument);
