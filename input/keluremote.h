#pragma once
// The front-panel micro on its serial line: 6-byte packets from five IR
// protocols and the panel's buttons decoded into keys, the panel's LEDs,
// IR blasts streamed with flow control, and captures of remote data.
#include <cstdint>

#include "input/irdevice.h"

class SerialPortArbitrator;

// One queued IR blast.
class PendingBlastBuffer : public ZelCore {
 public:
  static constexpr int32_t kMaxBytes = 2048;
  PendingBlastBuffer() : ZelCore(kOwnerZel) {}
  ~PendingBlastBuffer() override;

  uint8_t aDataM[kMaxBytes];
  int32_t nLengthM = 0;
  int32_t nSequenceM = 0;
  int32_t nPositionM = 0;
  int64_t nGapNsM = 0;
  PendingBlastBuffer* pNextM = nullptr;  // owned reference
  int32_t nCommandStartM = 0;
  int32_t nNotifyM = 0;
  int32_t nNotifyValueM = 0;
  uint16_t nNotifyTagM = 0;
};

// Packet types.
enum : uint8_t {
  IRPACK_VERSION = 0x30,
  IRPACK_SONY12 = 0x31,
  IRPACK_SONY15 = 0x32,
  IRPACK_NEC = 0x33,
  IRPACK_SONY20 = 0x36,
  IRPACK_FRONTPANEL = 0x37,
};
// SetLookupTable's protocol for the front-panel table.
constexpr int32_t kFrontPanelProtocol = 55;
// A front-panel table row; a table ends at buttons 0.
struct FrontPanelEntry {
  uint32_t buttons;
  int32_t key;
};

// The NEC code of a packet's five data bytes, and its 4-bit address.
uint32_t MicroNecCode(const uint8_t p[5]);
int32_t MicroNecAddress(const uint8_t p[5]);
// The five data bytes of an NEC code and address (the encoding the micro
// uses; for the simulator and tests).
void MicroNecBytes(uint32_t code, int32_t address, uint8_t p[5]);
// The code tables; 178 when the code is not there.
TvKeyCode CodeFromNecTable(uint32_t code);
TvKeyCode CodeFromSonyStandAloneTable(uint32_t command);
TvKeyCode CodeFromSonyComboTable(uint32_t command);
// The NEC code a remote sends for `key` (the first row that gives it, the
// version-5 remote for TVKEY_KELU); 0 when no NEC key gives it.
uint32_t NecCodeForKey(TvKeyCode key);
// The five data bytes of the stand-alone Sony 20-bit remote's packet for
// `key`, sent as the recorder's own device (category 0x135A, address 1), for
// the keys the NEC remote lacks; false when that remote has no such key.
bool SonyStandAloneBytesForKey(TvKeyCode key, uint8_t p[5]);

class KeluRemote : public IrDevice {
 public:
  KeluRemote(int32_t sony20, int32_t sony15, int32_t sony12, int32_t nec, int32_t standAloneOff,
             int32_t comboOff);
  ~KeluRemote() override;

  // Opens "REMOTE_DEVICE" (default "/dev/ttyS0"), resets the micro and asks
  // its version; the device works without a descriptor when it is missing.
  int32_t Initialize() override;
  int32_t HasKey(TvKeyCode code) override;
  void SetLookupTable(int32_t protocol, void* table) override;
  void SetLed(int32_t n) override;
  void ClearLed(int32_t n) override;
  void SetAuxLed(int32_t flag) override;
  void QueueBlast(const uint8_t* data, int32_t length, int64_t gapNs, int32_t commandStart, int32_t notify,
                  int32_t value, uint16_t tag) override;
  void CancelPendingBlasts() override;
  int32_t GetCapturedLength() override;
  void ClearCapture() override;
  void GetCapturedData(uint8_t* buffer, int32_t max) override;
  const char* GetMicroVersion() override { return aVersionM; }
  int32_t DecodeByte(uint8_t byte, TvKeyCode* key, int32_t* address) override;
  void OnIdle() override;

  // Opens `boxPath` as the micro line (Initialize's steps 5 to 7, without
  // the reset); for tests and the arbitrator's return of the line.
  int32_t OpenLine(const char* boxPath);
  // The arbitrator's side: close the line for a borrower (every usable LED
  // to be sent again), and open it again with the micro reset.
  void LendLine();
  void ReopenLine();
  SerialPortArbitrator* Arbitrator() const { return pArbitratorM; }
  // One LED update (one command at most).
  void UpdateLeds();
  // Asks the micro's version once: 1 when an answer was accepted.
  int32_t RequestVersion();
  // Counters for tools and tests.
  int32_t CompletedBlasts() const { return nCompletedM; }
  int32_t QueuedBlasts();

  uint8_t nLedStateM;
  uint32_t nLedDirtyM;
  volatile int32_t nLedLockM;
  char aVersionM[8];
  int32_t nSentM, nAckedM;
  int32_t nPacketPosM;
  uint8_t aPacketM[6];
  int32_t nCaptureActiveM;
  uint8_t aCaptureM[256];
  int32_t nCaptureLengthM;
  int64_t nLastCaptureMsM;
  PendingBlastBuffer* pHeadM;  // owned chain
  PendingBlastBuffer* pTailM;
  int32_t nSequenceM, nCompletedM;
  int64_t nNextBlastMsM;
  // When a key-code byte last flushed the input of the blast in flight
  // (or its last acknowledgement since); -1 when none did.
  int64_t nFlushedMsM = -1;
  int32_t nResetPendingM;
  volatile int32_t nBlastLockM;
  int32_t nSony20M, nSony15M, nSony12M, nNecM;
  int32_t nNecVersionM;
  int32_t nSeen12E0M, nSeen13E0M, nSeenNecM, nSeenStandAloneM, nSeenComboM, nSeenPanelM, nSeenPowerM;
  int32_t nStandAloneOffM, nComboOffM;
  FrontPanelEntry* pPanelTableM;
  int32_t nPalM;  // LED 7 is usable on PAL units
  SerialPortArbitrator* pArbitratorM;  // owned reference

 private:
  void ResetMicro();
  void SendByte(uint8_t byte);
  TvKeyCode DecodePacket(int32_t* address);
  TvKeyCode Nec(int32_t* address);
  TvKeyCode StandAlone(uint32_t command);
  TvKeyCode Combo(uint32_t command);
  void CaptureNec(uint32_t code);
  void BlastByte(uint8_t byte);
  void ServiceBlasts();
  void StreamBlast();
  void CompleteHead();
};
