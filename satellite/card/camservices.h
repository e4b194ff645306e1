#pragma once
// The card's modem: the card reports purchases by telephone through the
// box's modem, asking in modem requests (0x09xx) that this element carries
// out on "/dev/cua1", one at a time on its "CamBot" thread, answering each
// with a reply on its own handle of the card device. It also prints the
// card's service messages (0x0B03).
#include <termios.h>

#include <cstdint>

#include "events/evtpipe.h"
#include "satellite/card/camdriver.h"

class Cam;
class CamMsg;

// Modem lock statuses of 0x0902.
enum CamModemOpenStatus : uint8_t {
  kModemOpened = 0,
  kModemAlreadyOpen = 1,
  kModemPortFailed = 3,
  kModemLockBusy = 4,
};

// Dial results of 0x0906.
enum CamDialResult : uint8_t {
  kDialConnect300 = 1,
  kDialNoCarrier = 3,
  kDialFailed = 4,
  kDialConnect1200 = 5,
  kDialNoDialTone = 6,
  kDialBusy = 7,
  kDialNoAnswer = 8,
  kDialConnect = 10,
};

// The dial options of the phone configuration. A prefix too long for its
// buffer leaves fits false, and the dial is refused rather than cut short.
struct CamDialOptions {
  int32_t pulse = 0;
  char prefix[256] = "";
  char callWaitingPrefix[256] = "";
  bool fits = true;
};

class CamServices : public EvtPipeElem {
 public:
  // Registers as "CamServices", opens the card device of "maintuner",
  // starts "CamBot", subscribes to 49 and 2, and tells the card the host's
  // identity from "SerialNumber".
  CamServices(EvtPipeControl* graph, Cam* cam);
  ~CamServices() override;

  // Ends "CamBot" (a shutdown event to itself), joins it, closes the device.
  void Stop();
  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;

  // The host identifier "SerialNumber" gives: hex digits from its eighth
  // character, 0 when it is unset or shorter than eight characters.
  static uint32_t HostSerial();
  // Writes 0x090F to the card device of the element that holds the modem
  // port, if any.
  static void SendCarrierDropped();

  // Reads the dial options (the phone configuration by default); tests
  // replace it.
  using DialOptionsReader = void (*)(CamDialOptions* out);
  static void SetDialOptionsReader(DialOptionsReader reader);

  int32_t PortDescriptor() const { return nPortFdM; }
  int32_t LockDescriptor() const { return nLockFdM; }

 private:
  void HandleRequest(const EvtEvent& event);
  void Reply(const CamMsg* request, uint16_t command, const uint8_t* payload, uint32_t payloadBytes);
  uint8_t ModemOpen();
  uint8_t ModemInit();
  uint8_t ModemDial(const CamMsg* request);
  uint8_t ModemGetStatus();
  void ModemPutString(const CamMsg* request);
  void ModemGetString(const CamMsg* request);
  uint8_t ModemOnHook();
  void CloseSerialPort();
  void LogServiceMessage(const CamMsg* request);
  void HangUp();
  int32_t ConfigurePort();

  uint32_t GetLineStatus();
  uint32_t DropLine();
  // Reads at most capacity bytes until the time-out (ms, in/out: what is
  // left is written back), stopping after a newline when asked.
  int32_t ReadLine(char* buffer, int32_t capacity, int64_t* timeoutMs, bool stopAtNewline);
  bool WaitForString(const char* expected, int64_t timeoutMs);
  bool WritePort(const void* bytes, size_t n);

  TCamDriver driverM;
  Cam* pCamM;
  struct termios savedM;
  struct termios workingM;
  volatile int32_t nPortFdM = -1;
  volatile int32_t nLockFdM = -1;
};

// Creates the modem lock file for this process: 0, or -1 when another live
// process holds it. A lock whose owner is dead is taken over.
int32_t CamModemLock(const char* boxPath);
// Removes the lock file.
void CamModemUnlock(const char* boxPath, int fd);
