#pragma once
// The modem dialogue, driven through the Expect library: reset, identify,
// set up for the country and the line, dial, log in to the terminal
// server; and the facade the call phases use.
//
// Settings (environment; the defaults are the dialogue's own):
// "MODEM_EXPECT_TIMEOUT" seconds per answer (10), "MODEM_DIAL_TIMEOUT"
// seconds for the dial result (100), "MODEM_GUARD_MS" the pause around
// "+++" (1000).
#include <cstdint>

#include "comm/commlogger.h"
#include "comm/dialconfig.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ZelMempool;
struct ModemPort;

enum ModemType : int32_t {
  kModemUnknown = 0,
  kModemNotDetermined = 1,
  kModemOld = 2,
  kModem2107 = 3,
  kModem2109 = 4,
  kModemNew = 5,
  kModemExternal = 6,
};

class ModemImpl : public ZelCore {
 public:
  explicit ModemImpl(ModemSetup* setup);
  // Hangs up on the configured port.
  ~ModemImpl() override;

  // The whole dialogue up to the login. 0 with *code 1, or 0xffff with the
  // dial result code of the failure.
  ZelStatus Init(int32_t* code);
  // Hangs up, unless the call runs PPP over serial.
  void Reset();
  // "AT&V1&V2" logged, then a reset of the internal modem.
  static void LogStatistics(ZelMempool* pool);
  // The old modem's line-status interrupt, on a fresh descriptor.
  void EnableLineStatusInterrupt();
  int32_t Type() const { return nModemTypeM; }

 private:
  using Port = ModemPort;
  ZelStatus Identify(Port* port, int32_t* code);
  ZelStatus SetupNewModem(Port* port, int32_t* code);
  ZelStatus SetupOldModem(Port* port, int32_t* code);
  ZelStatus SetPickupVoltage(Port* port);
  int32_t Dial(Port* port);
  ZelStatus Login(Port* port);
  void SetBaudRate(Port* port, int32_t baud);

  ref<CommLogger> loggerM;
  ref<ModemSetup> setupM;
  int32_t nExpectTimeoutM = 10;
  int32_t nDialTimeoutM = 100;
  int32_t nModemTypeM = kModemUnknown;
  int32_t nGuardMsM = 1000;
};

class Modem : public ZelCore {
 public:
  // REQUIRES: a setup (ParseDialCode).
  explicit Modem(ModemSetup* setup);
  ~Modem() override;

  // Writes "vrclient_dialcode" with *code; 0 when connected and logged in,
  // else 0xffff (after code 46 the modem line is reset).
  ZelStatus Connect(int32_t* code);
  // After pppd is up: only the old modem's interrupt is switched on.
  void EnableLineStatusInterrupt();
  // After a call that used the modem; needs no Modem of its own.
  static void LogStatistics(ZelMempool* pool);
  int32_t FPppOverSerial() const { return setupM ? setupM->fPppOverSerial : 0; }
  int32_t FSerialPort() const { return setupM ? setupM->fExternalPort : 0; }
  int32_t FBroadband() const { return setupM ? setupM->fBroadband : 0; }
  int32_t GetPortSpeed() const { return setupM ? setupM->nPortSpeed : 0; }
  int32_t Type() const { return implM ? implM->Type() : kModemUnknown; }

 private:
  ref<ModemSetup> setupM;
  ref<ModemImpl> implM;
};
