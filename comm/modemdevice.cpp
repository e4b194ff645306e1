// The modem port's descriptor and terminal settings.
#include "comm/modemdevice.h"

#include <fcntl.h>
#include <unistd.h>

#include "comm/commglobals.h"
#include "platform/devshim.h"
#include "platform/modemlines.h"

ModemDescriptor::ModemDescriptor(int32_t external) : ZelCore(kOwnerCommModem) {
  nFdM = KeluDevOpen(external ? kKeluDiagnosticSerial : kKeluModemPort, O_RDWR | O_NOCTTY);
  if (nFdM < 0) CommGlobals::GetLogger()->Notice("ModemDescriptor::ModemDescriptor open returns %d", nFdM);
}

ModemDescriptor::~ModemDescriptor() {
  if (nFdM < 0) return;
  // Waits until written bytes have left the port, so a last command such as "ATH" is not cut off
  // by the close.
  int status = tcdrain(nFdM);
  if (status != 0) CommGlobals::GetLogger()->Notice("ModemDescriptor::~ModemDescriptor tcdrain() status %d", status);
  status = KeluDevClose(nFdM);
  if (status != 0) CommGlobals::GetLogger()->Notice("ModemDescriptor::~ModemDescriptor close() status %d", status);
}

ModemDevice::ModemDevice() : ZelCore(kOwnerCommModem) {
  // This descriptor closes when the constructor ends; the settings stay with the terminal device
  // for the descriptors opened later.
  ref<ModemDescriptor> port = new (CommGlobals::Get()->Pool()) ModemDescriptor(0);
  int fd = port->Fd();
  if (fd < 0) return;
  int status = tcgetattr(fd, &savedM);
  if (status != 0) {
    CommGlobals::GetLogger()->Notice("ModemDevice::ModemDevice: tcgetattr() status = %d", status);
    return;
  }
  // Set before the new settings are tried, so the destructor restores the old ones even if a later
  // step fails.
  fSavedM = 1;
  status = tcflush(fd, TCIOFLUSH);
  if (status != 0) CommGlobals::GetLogger()->Notice("ModemDevice::ModemDevice tcflush() status = %d", status);
  struct termios t = savedM;
  t.c_iflag = 0;
  t.c_oflag = 0;
  t.c_lflag = 0;
  // Replaces all control flags, speed bits included, so the speeds must be set after it. Leaving
  // out HUPCL keeps the line up when a descriptor closes between operations.
  t.c_cflag = CS8 | CREAD | CLOCAL | CRTSCTS;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B57600);
  cfsetospeed(&t, B57600);
  status = tcsetattr(fd, TCSANOW, &t);
  if (status != 0) CommGlobals::GetLogger()->Notice("ModemDevice::ModemDevice tcsetattr() status = %d", status);
}

ModemDevice::~ModemDevice() {
  // Without a successful save, savedM is all zeros and must not be written to the device.
  if (!fSavedM) return;
  ref<ModemDescriptor> port = new (CommGlobals::Get()->Pool()) ModemDescriptor(0);
  int fd = port->Fd();
  if (fd < 0) return;
  // Pending output has to leave before the settings change, or it would be sent at the restored
  // speed.
  int status = tcdrain(fd);
  if (status != 0) CommGlobals::GetLogger()->Notice("ModemDevice::~ModemDevice tcdrain() status %d", status);
  status = tcsetattr(fd, TCSANOW, &savedM);
  if (status != 0) CommGlobals::GetLogger()->Notice("ModemDevice::~ModemDevice tcsetattr() status %d", status);
}
