// The modem dialogue over the Expect library's C interface.
#include "comm/modem.h"

#include <expect.h>
#include <termios.h>
#include <time.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/commglobals.h"
#include "comm/modemdevice.h"
#include "platform/devshim.h"
#include "platform/modemlines.h"
#include "runtime/commlog.h"
#include "runtime/zelwrite.h"

namespace {

// Expect hands back the value paired with the pattern that matched; its own outcomes such as
// EXP_TIMEOUT and EXP_EOF are negative, so a positive value cannot be mistaken for one of them.
constexpr int kMatch = 1;

// The whole text must be a decimal number from 0 to 100000. An unset or empty variable, "10s"
// (strtol stops at the "s") or "-1" gives the fallback; "0" is accepted as it stands.
int32_t Setting(const char* name, int32_t fallback) {
  const char* text = getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  long value = strtol(text, &end, 10);
  return *end == '\0' && value >= 0 && value <= 100000 ? static_cast<int32_t>(value) : fallback;
}

// 1500 ms becomes 1 s and 500000000 ns. nanosleep writes the unslept rest back into ts, so a
// signal neither shortens the pause nor starts it afresh.
void PauseMs(int32_t ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

char* Pattern(const char* text) { return const_cast<char*>(text); }

// An absent string counts as empty, so an optional prefix simply adds nothing to the dial command.
const char* Text(ZelString* s) { return s ? s->Utf8() : ""; }

}  // namespace

// One descriptor handed to Expect for one operation.
struct ModemPort {
  // The logger is kept as a plain pointer, so the caller's reference must outlive the port.
  // Callers test fd before use: it is negative when the open failed.
  ModemPort(CommLogger* logger, int32_t external, ZelMempool* pool = CommGlobals::Get()->Pool()) : loggerM(logger) {
    descriptorM = new (pool) ModemDescriptor(external);
    fd = descriptorM->Fd();
    // What the modem said to an earlier operation (the OK of a hang-up)
    // must not answer this one.
    if (fd >= 0) tcflush(fd, TCIFLUSH);
    if (fd >= 0) fd = exp_spawnfd(fd);
    // This Expect global stops the library from copying the dialogue to standard output.
    exp_loguser = 0;
  }
  void Send(const char* text) { ZelDevWriteAll(descriptorM->Fd(), text, strlen(text)); }
  // The outcome of a wait, the modem's answer line by line after a match.
  int LogResult(int result) {
    // The result goes through unchanged, so a call can wrap exp_expectl directly. The named
    // outcomes are tested before the general negative one, the only case where errno is logged.
    if (result == EXP_TIMEOUT) loggerM->Info("ModemImpl: EXP_TIMEOUT");
    else if (result == EXP_EOF) loggerM->Info("ModemImpl: EXP_EOF");
    else if (result == EXP_FULLBUFFER) loggerM->Info("ModemImpl: EXP_FULLBUFFER");
    else if (result < 0) loggerM->Info("ModemImpl: -1, errno=%d", errno);
    else if (exp_buffer && exp_match_end && exp_match_end >= exp_buffer) {
      // The text runs from the start of the buffer, not of the match, so echo and lines that came
      // before the match are logged too.
      std::string answer(exp_buffer, static_cast<size_t>(exp_match_end - exp_buffer));
      // Modems end lines with CR LF; with each CR turned into a newline, LogLines can split at one
      // character.
      for (char& c : answer)
        if (c == '\r') c = '\n';
      loggerM->LogLines(answer.c_str(), '\n', 1, 0);
    }
    return result;
  }
  // Waits up to the global exp_timeout, which Init, Dial and LogStatistics set; exp_end closes the
  // pattern list and must come last.
  int Expect(const char* glob) { return LogResult(exp_expectl(fd, exp_glob, Pattern(glob), kMatch, exp_end)); }
  bool SendExpect(const char* command, const char* glob) {
    Send(command);
    return Expect(glob) == kMatch;
  }

  // The guard time, "+++", the guard time, "ATH".
  void HangUp(int32_t guardMs) {
    // A modem in data mode takes "+++" as an escape only with silence on both sides; without the
    // pauses it would pass as data and "ATH" would go to the far end. The answers are not awaited
    // here, so a later ModemPort flushes them. With the default guard time this blocks for two
    // seconds.
    PauseMs(guardMs);
    Send("+++");
    PauseMs(guardMs);
    Send("ATH\r");
  }

  CommLogger* loggerM;
  // This reference keeps the device open for the life of the ModemPort; dropping the last one
  // drains and closes it, so fd must not be used beyond that.
  ref<ModemDescriptor> descriptorM;
  int fd = -1;
};

ModemImpl::ModemImpl(ModemSetup* setup)
    : ZelCore(kOwnerCommModem), loggerM(CommGlobals::GetLogger()), setupM(setup) {
  nExpectTimeoutM = Setting("MODEM_EXPECT_TIMEOUT", 10);
  nDialTimeoutM = Setting("MODEM_DIAL_TIMEOUT", 100);
  nGuardMsM = Setting("MODEM_GUARD_MS", 1000);
}

// Opens a port of its own, because the one in Init closed when Init returned. Unlike Reset, it
// hangs up whatever fPppOverSerial says.
ModemImpl::~ModemImpl() {
  Port port(loggerM.get(), setupM->fExternalPort);
  if (port.fd >= 0) port.HangUp(nGuardMsM);
}

void ModemImpl::SetBaudRate(Port* port, int32_t baud) {
  struct termios t;
  if (tcgetattr(port->descriptorM->Fd(), &t) != 0) {
    loggerM->Notice("Failed to get modem attributes, %d", errno);
    return;
  }
  // Only the local copy is changed here. Raw mode reaches the device together with the speed in
  // tcsetattr, so an unlisted baud rate leaves the port exactly as it was.
  cfmakeraw(&t);
  loggerM->Notice("Setting modem to %d baud", baud);
  static const struct {
    int32_t baud;
    speed_t speed;
  } kSpeeds[] = {{300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},     {2400, B2400},
                 {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},   {57600, B57600},
                 {115200, B115200}, {230400, B230400}};
  for (const auto& s : kSpeeds) {
    if (s.baud != baud) continue;
    cfsetispeed(&t, s.speed);
    cfsetospeed(&t, s.speed);
    if (tcsetattr(port->descriptorM->Fd(), TCSANOW, &t) != 0)
      loggerM->Notice("Failed to set modem attributes, %d", errno);
    return;
  }
  loggerM->Notice("Unsupported baud rate");
}

ZelStatus ModemImpl::Init(int32_t* code) {
  loggerM->Notice("Opening device");
  // One port serves the whole dialogue, so the descriptor stays open from reset to login and
  // closes on return, before Modem::Connect can call Reset.
  Port port(loggerM.get(), setupM->fExternalPort);
  // exp_timeout is global to the library and may hold another operation's value, so it is set
  // before the first wait.
  exp_timeout = nExpectTimeoutM;
  *code = 46;
  if (port.fd < 0) return 0xffff;
  if (setupM->fExternalPort) SetBaudRate(&port, setupM->nPortSpeed);
  loggerM->Notice("Initializing modem");
  // The leading "*" in the pattern takes in the echoed command and line ends before "OK".
  if (!port.SendExpect("ATZ\r", "*OK")) {
    loggerM->Notice("Could not initialize modem");
    return 0xffff;
  }
  // An external modem skips Identify and with it every set-up command: after ATZ it is dialled as
  // it is.
  if (setupM->fExternalPort) {
    loggerM->Notice("External port");
    nModemTypeM = kModemExternal;
  } else if (Identify(&port, code) != 0) {
    return 0xffff;
  }
  loggerM->Notice("Trying to connect");
  int32_t result = Dial(&port);
  if (result == 1) {
    loggerM->Notice("Got a connection.");
    loggerM->Notice("Trying to login");
    if (Login(&port) == 0) {
      loggerM->Notice("Login is complete.");
      *code = 1;
      return 0;
    }
    loggerM->Notice("Could not login");
    // A failed login is reported with the same code as a dial time-out. It skips the table below,
    // having logged its own line.
    result = 13;
  } else {
    static const struct {
      int32_t code;
      const char* text;
    } kFailures[] = {{0, "Failed to get a connection for unknown reason."},
                     {9, "Failed to get a connection.  Phone off hook."},
                     {10, "Failed to get a connection.  No dial tone."},
                     {12, "Failed to get a connection.  No Carrier."},
                     {13, "Failed to get a connection.  Time Out."},
                     {24, "Failed to get a connection.  Busy."}};
    // For example, a busy line makes Dial return 24: "Busy" is logged, *code becomes 24 and the
    // modem is hung up.
    for (const auto& f : kFailures)
      if (f.code == result) loggerM->Notice("%s", f.text);
  }
  *code = result;
  // Failures before the dial returned earlier without this hang-up; Connect handles those that
  // carry code 46.
  port.HangUp(nGuardMsM);
  return 0xffff;
}

// Steps 5 to 8 of the dialogue: type, set-up, tone, pick-up voltage.
ZelStatus ModemImpl::Identify(Port* port, int32_t* code) {
  loggerM->Notice("Determining modem type");
  port->Send("ATI3\r");
  // The patterns are tried in order and each returns its ModemType. "P2107" and "P2109" must stand
  // before the general "P", which would match them as well.
  int r = port->LogResult(exp_expectl(port->fd, exp_regexp, Pattern(".*\r\nV.*OK"), kModemOld, exp_regexp,
                                      Pattern(".*\r\nP2107.*OK"), kModem2107, exp_regexp,
                                      Pattern(".*\r\nP2109.*OK"), kModem2109, exp_regexp,
                                      Pattern(".*\r\nP.*OK"), kModemNew, exp_end));
  static const char* const kNames[] = {"Modem is OLD", "Modem is a 2107", "Modem is a 2109", "Generic new modem"};
  // Time-outs and other negative outcomes end here, which also keeps the index into kNames within
  // range: kModem2107 is 3, and 3 - 2 picks entry 1.
  if (r < kModemOld || r > kModemNew) {
    loggerM->Notice("Could not determine modem type.");
    *code = 46;
    return 0xffff;
  }
  nModemTypeM = r;
  loggerM->Notice("%s", kNames[r - kModemOld]);
  loggerM->Notice("Set up modem and check for availability");
  if (nModemTypeM == kModemOld) {
    loggerM->Notice("Setting up old modem");
    if (SetupOldModem(port, code) != 0) {
      loggerM->Notice("Could not setup old modem");
      return 0xffff;
    }
  } else {
    loggerM->Notice("Setting up new modem");
    if (SetupNewModem(port, code) != 0) {
      loggerM->Notice("Could not setup new modem");
      return 0xffff;
    }
  }
  loggerM->Notice("Modem set up and onhook.");
  *code = 46;
  if (!setupM->fDialToneDetect) {
    loggerM->Notice("Turning off dial tone detection");
    // This must follow the set-up, since SetupNewModem ends with "ATX4", which would undo an
    // earlier "ATX3".
    if (!port->SendExpect("ATX3\r", "*OK")) {
      loggerM->Notice("Could not turn off dial tone detection");
      return 0xffff;
    }
  }
  // The same threshold test chose "AT-STE=2" in SetupNewModem; the old modem's set-up has no such
  // command.
  if (nModemTypeM != kModemOld && setupM->nDetectThreshold > 0) {
    loggerM->Notice("Setting extension pickup voltage");
    if (SetPickupVoltage(port) != 0) {
      loggerM->Notice("Could not set extension pickup voltage");
      return 0xffff;
    }
  }
  return 0;
}

ZelStatus ModemImpl::SetupNewModem(Port* port, int32_t* code) {
  *code = 46;
  if (setupM->fPhoneAvailDetect) {
    port->Send("AT-TRV\r");
    if (port->LogResult(exp_expectl(port->fd, exp_regexp, Pattern("[^0-9]*([0-9]+).*OK"), kMatch, exp_end)) != kMatch)
      return 0xffff;
    // The library keeps no sub-match of an uncompiled pattern: the
    // voltage is the first number of the match.
    const char* at = exp_match;
    while (at < exp_match_end && !isdigit(static_cast<unsigned char>(*at))) at++;
    // An answer of 12 gives code 9, logged nowhere here but returned to Connect; 48 lets the
    // set-up go on. The echoed "AT-TRV" holds no digit, so it cannot be taken for the reading.
    if (at < exp_match_end && atoi(at) <= 15) {
      *code = 9;
      return 0xffff;
    }
  }
  std::string country = std::string("AT+GCI=") + (setupM->fUkCountry ? "B4" : "B5") + "\r";
  // A mode other than 0 or 1 gives null, and the chain below then leaves this command out.
  const char* mode = setupM->nModemMode == 0   ? "ATW2S6=8S7=50S11=100%C0&D2+MS=V34\r"
                     : setupM->nModemMode == 1 ? "ATW2S6=8S7=50S11=100%C0&D2+MS=V90,1,300,33600,300,56000\r"
                                               : nullptr;
  // The chain stops at the first command not answered with OK. "ATQ0" comes first because it turns
  // result codes on, which each later wait relies on; "ATW1X4" comes last, so its W1 replaces the
  // W2 of the mode command.
  if (!port->SendExpect("ATQ0\r", "*OK") || !port->SendExpect("ATS0=0\r", "*OK") ||
      !port->SendExpect(country.c_str(), "*OK") ||
      !port->SendExpect(setupM->nDetectThreshold > 0 ? "AT-STE=2\r" : "AT-STE=0\r", "*OK") ||
      (mode && !port->SendExpect(mode, "*OK")) || !port->SendExpect("ATW1X4\r", "*OK"))
    return 0xffff;
  return 0;
}

ZelStatus ModemImpl::SetupOldModem(Port* port, int32_t* code) {
  *code = 46;
  // The modem prompts with the register's address and the new value is typed after it, so the
  // prompt has to be seen before "02 " is sent.
  if (!port->SendExpect("AT!0007m\r", "0007:*") || !port->SendExpect("02 ", "*OK")) return 0xffff;
  if (setupM->fPhoneAvailDetect) {
    if (!port->SendExpect("AT!0007m\r", "*07:*") || !port->SendExpect("00 ", "*OK")) return 0xffff;
    port->Send("AT!0007\r \r");
    // The character after "07: " decides: an even hex digit goes on, an odd one such as 3 gives
    // code 9, and no usable answer gives code 0.
    int r = port->LogResult(exp_expectl(port->fd, exp_glob, Pattern("*07: [02468ACE]*OK"), 1, exp_glob,
                                        Pattern("*07: [13579BDF]*OK"), 2, exp_end));
    if (r != 1) {
      *code = r == 2 ? 9 : 0;
      return 0xffff;
    }
    // Puts back the value written at the top, which the check replaced with "00 ".
    if (!port->SendExpect("AT!0007m\r", "*07:*") || !port->SendExpect("02 ", "*OK")) return 0xffff;
  }
  if (!port->SendExpect("ATQ0\r", "*OK") || !port->SendExpect("ATS0=0\r", "*OK") ||
      !port->SendExpect("ATW2S6=8S7=50S11=100%C0&D2+MS=11,1,300,33600,0,0\r", "*OK"))
    return 0xffff;
  return 0;
}

ZelStatus ModemImpl::SetPickupVoltage(Port* port) {
  // A threshold of 30 sends "AT-TTE=1500,30,500". Only an OK to this command gives 0.
  std::string command = "AT-TTE=1500," + std::to_string(setupM->nDetectThreshold) + ",500\r";
  port->Send(command.c_str());
  int r = port->LogResult(exp_expectl(port->fd, exp_glob, Pattern("*OK"), 1, exp_glob, Pattern("*ERROR"), 2, exp_end));
  if (r == 1) return 0;
  if (r == 2) {
    port->Send("AT-TTE=1500,200,500\r");
    port->Expect("*");
  }
  return 0xffff;
}

int32_t ModemImpl::Dial(Port* port) {
  // Tone dialling with prefix "9," and number "5550100" sends "ATDT9,5550100"; the call-waiting
  // prefix, if set, goes between the two.
  std::string command = std::string("ATD") + (setupM->fPulseDial ? "P" : "T") + Text(setupM->dialPrefix.get()) +
                        Text(setupM->callWaitingPrefix.get()) + Text(setupM->number.get()) + "\r";
  port->Send(command.c_str());
  // Dialling and training take far longer than a command's answer, so the limit is raised for this
  // one wait and put back before Login uses it.
  exp_timeout = nDialTimeoutM;
  // The values are the result codes that Init reports, with 1 for a connection; 100 is used only
  // inside this method and becomes 0 below.
  int r = port->LogResult(exp_expectl(port->fd, exp_glob, Pattern("*LINE IN USE"), 9, exp_glob, Pattern("*CONNECT*"),
                                      1, exp_glob, Pattern("*NO DIALTONE"), 10, exp_glob, Pattern("*NO CARRIER"), 12,
                                      exp_glob, Pattern("*NO ANSWER"), 13, exp_glob, Pattern("*BUSY"), 24, exp_glob,
                                      Pattern("*ERROR"), 100, exp_end));
  exp_timeout = nExpectTimeoutM;
  // EXP_TIMEOUT is negative too, so it must be tested before the general failure, or a time-out
  // would be reported as 0 instead of 13.
  if (r == EXP_TIMEOUT) return 13;
  if (r == 100 || r < 0) return 0;
  return r;
}

ZelStatus ModemImpl::Login(Port* port) {
  int r = EXP_TIMEOUT;
  // Only a time-out sends another return, up to three in all, or 30 seconds by default; an end of
  // file or other failure stops at once.
  for (int i = 0; i < 3 && r == EXP_TIMEOUT; i++) {
    port->Send("\r");
    // Leaving off the first letters lets "Username:", "Login:" and "login:" all match whatever
    // their capitals.
    r = port->LogResult(exp_expectl(port->fd, exp_glob, Pattern("*ame:"), kMatch, exp_glob, Pattern("*ogin:"),
                                    kMatch, exp_end));
  }
  if (r != kMatch) return 0xffff;
  // The name goes out without a return; SendExpect sends that and then waits for the password
  // prompt.
  port->Send(Text(setupM->pppUser.get()));
  if (!port->SendExpect("\r", "*sword:")) return 0xffff;
  port->Send(Text(setupM->pppPassword.get()));
  // The outcome is logged but does not affect the result: once the password prompt was seen, Login
  // returns 0.
  port->SendExpect("\r", "*PPP*");
  return 0;
}


void ModemImpl::Reset() {
  if (setupM->fPppOverSerial) return;
  Port port(loggerM.get(), setupM->fExternalPort);
  if (port.fd >= 0) port.HangUp(nGuardMsM);
}

void ModemImpl::LogStatistics(ZelMempool* pool) {
  ref<CommLogger> logger = CommGlobals::GetLogger();
  // Works on the internal modem. The local logger reference is declared before the port and so
  // outlives it.
  Port port(logger.get(), 0, pool);
  if (port.fd < 0) return;
  exp_timeout = Setting("MODEM_EXPECT_TIMEOUT", 10);
  int32_t guard = Setting("MODEM_GUARD_MS", 1000);
  bool ok = port.SendExpect("AT&V1&V2\r", "*OK");
  if (!ok) {
    logger->Notice("ModemImpl::LogStatistics Could not get modem stats. Trying 1 more time");
    // The modem may still be in data mode, where commands go unanswered; the hang-up brings it
    // back to command mode for the second try.
    port.HangUp(guard);
    port.SendExpect("AT&V1&V2\r", "*OK");
    port.Send("ATZ\r");
    // The reset's answer is not awaited here; the pause gives the modem time before the descriptor
    // closes.
    PauseMs(guard);
    return;
  }
  port.SendExpect("ATZ\r", "*OK");
}

void ModemImpl::EnableLineStatusInterrupt() {
  // The type comes from Identify, so before a successful identification it is still kModemUnknown
  // and the interrupt stays off.
  if (nModemTypeM != kModemOld) {
    loggerM->Notice("ModemImpl::enableLineStatusInterrupt: modem of type %d, lineStatusInterrupt DISABLED",
                    nModemTypeM);
    return;
  }
  ref<ModemDescriptor> port = new (CommGlobals::Get()->Pool()) ModemDescriptor(0);
  int32_t status = port->Fd() < 0 ? -1 : KeluDevIoctl(port->Fd(), kSerialIoLineStatusInterrupt, 0);
  loggerM->Notice("ModemImpl::enableLineStatusInterrupt old modem, set status %d.", status);
}

Modem::Modem(ModemSetup* setup) : ZelCore(kOwnerCommModem), setupM(setup) {
  implM = new (CommGlobals::Get()->Pool()) ModemImpl(setup);
}

// Releases implM; when that was the last reference, ModemImpl's destructor hangs up the line.
Modem::~Modem() = default;

ZelStatus Modem::Connect(int32_t* code) {
  ZelStatus status = implM->Init(code);
  // Init sets *code on each path, so it can be logged whatever the outcome, and it is logged
  // before any reset.
  ZelServiceLog("vrclient_dialcode",
                "CODE=%d PHONE=%s PREFIX=%s CALL_WAIT_PREFIX=%s PHONE_AVAIL_DETECT=%d DIAL_TONE_DETECT=%d "
                "TONE_OR_PULSE=%d MODEM_MODE=%d",
                *code, Text(setupM->number.get()), Text(setupM->dialPrefix.get()),
                Text(setupM->callWaitingPrefix.get()), setupM->fPhoneAvailDetect, setupM->fDialToneDetect,
                setupM->fPulseDial, setupM->nModemMode);
  // Code 46 marks failures before dialling, which Init leaves without a hang-up; after a failed
  // dial or login it has already hung up.
  if (*code == 46) implM->Reset();
  return status == 0 ? 0 : 0xffff;
}

void Modem::EnableLineStatusInterrupt() { implM->EnableLineStatusInterrupt(); }

void Modem::LogStatistics(ZelMempool* pool) { ModemImpl::LogStatistics(pool); }
