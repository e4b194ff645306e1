#pragma once
// How a call reaches the service: the number, the server, the PPP login and
// the dial prefixes, from the phone settings, the dial-up resources and the
// optional "/etc/vrclient.conf"; and the modem settings a dial code typed
// into the dial prefix can change.
#include <cstdint>

#include "graphics/src/data/resource/resources.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class ZelMempool;

// The dial-up text of a name ("DefHost", "DefPort", "DefPhone", "BakPhone",
// "EmgHost", ...), read from the process's resources (group 0x31, started
// with the call's globals); empty when it is missing. The two PPP passwords
// ("DefPppPasswd", "EmgPppPasswd") are settings of those names whose default
// is the resource's text.
void CommDialResource(ref<ZelString>* out, ZelMempool* pool, const char* name);
// The resource id of a dial-up name; 0 for any other name.
RmId CommDialResourceId(const char* name);
// 1 for the names whose values never reach a log.
int32_t CommFDialSecret(const char* name);

class DialConfig : public ZelCore {
 public:
  // Reads the dial prefix, call-waiting prefix, dial method, hook and tone
  // checks. REQUIRES: made by operator new (size, pool), a database.
  explicit DialConfig(ZelMempool* pool);
  ~DialConfig() override;

  // The line of the code in the configuration file fills number, host,
  // port, PPP user, password and domain (empty fields change nothing) and
  // the configuration line. 0 or 0xffff.
  ZelStatus ReadConfigFile(const char* code);

  ref<ZelString> number, localAccessNumber, localAreaCode, areaCodeVersion, host, port, pppUser, pppPassword,
      pppDomain, dialPrefix, dialPrefix2, dialInAreaCode, callWaitingPrefix, dialConfigCode, dialMethod, hookCheck,
      toneCheck, tollFreeAuth, configLine;
};

// REQUIRES: inside a call request (serial number, call id, PAL flag).
// *out holds the configuration, or stays null with the failure.
ZelStatus MakeDialConfig(ZelMempool* pool, int32_t useBackupTollFree, int32_t forceTollFree, ref<DialConfig>* out);

class ModemSetup : public ZelCore {
 public:
  ModemSetup();
  ~ModemSetup() override;

  int32_t fDialToneDetect = 1;
  int32_t fPhoneAvailDetect = 1;
  int32_t fExternalPort = 0;
  int32_t fPppOverSerial = 0;
  int32_t fBroadband = 0;
  int32_t nDetectThreshold = 200;
  int32_t nPortSpeed = 38400;
  int32_t nModemMode = 0;
  int32_t fPulseDial = 0;
  int32_t fUkCountry = 0;
  ref<ZelString> dialPrefix, callWaitingPrefix, number, pppUser, pppPassword;
};

// The modem settings from the globals' dial configuration and the ",#"
// dial code in its prefix.
void ParseDialCode(ref<ModemSetup>* out, ZelMempool* pool);
// The same from a given configuration. REQUIRES: inside a call request.
void ParseDialCodeFrom(ref<ModemSetup>* out, ZelMempool* pool, DialConfig* config, int32_t pal);
