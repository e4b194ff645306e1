// The card's modem requests, carried out on the modem port.
#include "satellite/card/camservices.h"

#include <fcntl.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/config/dbsetupphoneconfig.h"
#include "platform/devshim.h"
#include "platform/kelupath.h"
#include "platform/modemlines.h"
#include "runtime/zellog.h"
#include "runtime/zelprogram.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "runtime/zelwrite.h"
#include "satellite/card/apgmsg.h"
#include "satellite/card/cam.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/cammsg.h"
#include "satellite/card/cammsgcard.h"

namespace {

constexpr uint16_t kEvtShutdown = 2;
constexpr char kLockPath[] = "/var/tmp/modemlock";
constexpr char kInitString[] = "ATS6=2S7=30S8=2S9=6S10=7S11=70%C0&D2+MS=V22B\r";
constexpr uint32_t kGetStringMax = kCamReceiveBufferBytes - 15;
constexpr uint32_t kLineClosed = 2;

// The card device of the element that holds the modem port (this process
// and the threads it forks after the open).
TCamDriver* gCarrierTarget = nullptr;
// Where service texts go: undecided, the console and log, or the serial file.
enum ServiceDestination { kUndecided, kConsole, kSerial };
ServiceDestination gServiceDestination = kUndecided;
FILE* gServiceSerial = nullptr;

// Copies a configured prefix, noting one that does not fit.
void CopyPrefix(const ZelString* text, char* into, size_t size, bool* fits) {
  const char* utf8 = text ? ZelString::Utf8(text) : "";
  if (snprintf(into, size, "%s", utf8) >= static_cast<int>(size)) {
    into[0] = '\0';
    *fits = false;
  }
}

void ConfiguredDialOptions(CamDialOptions* out) {
  ZelMempool* pool = ZelThread::CurrentPool();
  out->pulse = GetDialMethod();
  ref<ZelString> text;
  if (GetDialPrefix(pool, &text)) CopyPrefix(text.get(), out->prefix, sizeof out->prefix, &out->fits);
  text = nullptr;
  if (GetCallWaitingPrefix(pool, &text))
    CopyPrefix(text.get(), out->callWaitingPrefix, sizeof out->callWaitingPrefix, &out->fits);
}

CamServices::DialOptionsReader gDialOptions = &ConfiguredDialOptions;

int64_t NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void LogResult(const char* name, uint32_t status) {
  ZelLog(0, 6, "CamServices", "%s returnd 0x%08X\n", name, status);
}

// What a card may ask to dial: digits and the dial modifiers. Anything else
// (a "\r" above all) would reach the modem as a command of its own.
bool IsDialNumber(const char* number) {
  if (!*number) return false;
  for (const char* p = number; *p; p++)
    if (!strchr("0123456789*#,Ww-", *p)) return false;
  return true;
}

// The port's stream writes through the device shim.
ssize_t WriteDiagnostic(void* cookie, const char* bytes, size_t n) {
  size_t written = 0;
  ZelDevWriteAll(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), bytes, n, &written);
  return written > 0 || n == 0 ? static_cast<ssize_t>(written) : -1;
}

int CloseDiagnostic(void* cookie) { return KeluDevClose(static_cast<int>(reinterpret_cast<intptr_t>(cookie))); }

// The capture file as "w" would make it, but never through a link planted
// at its name, and readable by the box's own user alone (the shim's).
FILE* OpenDiagnosticSerial() {
  int fd = KeluDevOpen(kKeluDiagnosticSerial, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return nullptr;
  cookie_io_functions_t io = {nullptr, WriteDiagnostic, nullptr, CloseDiagnostic};
  FILE* file = fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "w", io);
  if (!file) KeluDevClose(fd);
  return file;
}

}  // namespace

int32_t CamModemLock(const char* boxPath) {
  std::string path = KeluPath(boxPath);
  for (int attempt = 0; attempt < 2; attempt++) {
    int fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      char text[16];
      int n = snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
      ZelWriteAll(fd, text, static_cast<size_t>(n));
      return fd;
    }
    if (errno != EEXIST) return -1;
    // The owner's pid tells a live owner from a crashed one; a file without
    // one may be just being written, so it stays busy.
    int old = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (old < 0) continue;
    char text[16] = {0};
    ssize_t got = read(old, text, sizeof text - 1);
    close(old);
    long owner = got > 0 ? strtol(text, nullptr, 10) : 0;
    if (owner <= 0 || ZelProcessExists(static_cast<pid_t>(owner)) == kZelOk) return -1;
    unlink(path.c_str());
  }
  return -1;
}

void CamModemUnlock(const char* boxPath, int fd) {
  if (fd >= 0) close(fd);
  unlink(KeluPath(boxPath).c_str());
}

void CamServices::SetDialOptionsReader(DialOptionsReader reader) {
  gDialOptions = reader ? reader : &ConfiguredDialOptions;
}

uint32_t CamServices::HostSerial() {
  const char* serial = getenv("SerialNumber");
  if (!serial || strlen(serial) < 8) return 0;
  unsigned long id = 0;
  if (sscanf(serial + 7, "%8lX", &id) != 1) return 0;
  return static_cast<uint32_t>(id);
}

CamServices::CamServices(EvtPipeControl* graph, Cam* cam) : EvtPipeElem(graph, "CamServices"), pCamM(cam) {
  memset(&savedM, 0, sizeof savedM);
  memset(&workingM, 0, sizeof workingM);
  const char* tuner = getenv("maintuner");
  int32_t opened = driverM.OpenIndex(tuner ? static_cast<int32_t>(strtol(tuner, nullptr, 10)) : 0);
  StartSecondaryThread("CamBot", 0);
  Subscribe(kEvtCamMessage);
  Subscribe(kEvtShutdown);
  if (opened != 0) printf("ERROR - couldn't open cam driver.\n");
  if (driverM.Reset(HostSerial()) != 0) printf("ERROR - couldn't init 5505.\n");
  fflush(stdout);
}

CamServices::~CamServices() { Stop(); }

void CamServices::Stop() {
  pCamM = nullptr;
  if (SecondaryThread()) {
    SendToSelf(EvtEvent::Make(kEvtShutdown));
    StopSecondaryThread();
  }
  driverM.Close();
}

int32_t CamServices::Classify(EvtEvent event) {
  if (event.Type() == kEvtShutdown) return QEVENT;
  if (event.Type() != kEvtCamMessage) return NOINTEREST;
  if ((event.Word(1) >> 16) == 0x0910) HangUp();
  return QEVENT;
}

int32_t CamServices::Handle(EvtEvent event) {
  if (event.Type() == kEvtShutdown) return DONE;
  if (event.Type() == kEvtCamMessage) HandleRequest(event);
  return CONSUMED;
}

void CamServices::HandleRequest(const EvtEvent& event) {
  Cam* cam = pCamM;
  if (!cam) return;
  ref<CamMsg> request = cam->TakeCachedMessage(event.Word(2));
  if (!request) return;
  uint8_t status[3] = {0, 0, 0};
  switch (request->GetCommandWord()) {
    case 0x0901: status[0] = ModemOpen(); Reply(request.get(), 0x0902, status, 1); LogResult("ModemOpen", status[0]); break;
    case 0x0903: status[0] = ModemInit(); Reply(request.get(), 0x0904, status, 1); LogResult("ModemInit", status[0]); break;
    case 0x0905: status[0] = ModemDial(request.get()); Reply(request.get(), 0x0906, status, 1); LogResult("ModemDial", status[0]); break;
    case 0x0907: status[0] = ModemGetStatus(); Reply(request.get(), 0x0908, status, 1); LogResult("ModemGetStatus", status[0]); break;
    case 0x0909: ModemPutString(request.get()); break;
    case 0x090B: ModemGetString(request.get()); break;
    case 0x090D: status[0] = ModemOnHook(); Reply(request.get(), 0x090E, status, 1); LogResult("ModemOnHook", status[0]); break;
    case 0x0911: CloseSerialPort(); break;
    case kCamServiceMessage: LogServiceMessage(request.get()); break;
    default: break;
  }
}

void CamServices::Reply(const CamMsg* request, uint16_t command, const uint8_t* payload, uint32_t payloadBytes) {
  uint8_t reply[kCamReceiveBufferBytes];
  uint32_t length = ApgMsgRoundLength(12 + payloadBytes);
  memset(reply, 0, length);
  ApgMsgSetLength(reply, length);
  ApgMsgSetCommand(reply, command);
  reply[4] = kCamSequenceByte;
  ApgMsgSetCookie(reply, request->GetCookie());
  memcpy(reply + 12, payload, payloadBytes);
  driverM.Write(reply);
}

int32_t CamServices::ConfigurePort() {
  int fd = nPortFdM;
  if (tcgetattr(fd, &savedM) != 0) memset(&savedM, 0, sizeof savedM);
  workingM = savedM;
  cfmakeraw(&workingM);
  workingM.c_cflag = CS8 | CREAD | CRTSCTS;
  cfsetispeed(&workingM, B57600);
  cfsetospeed(&workingM, B57600);
  tcflush(fd, TCIFLUSH);
  return tcsetattr(fd, TCSANOW, &workingM);
}

uint8_t CamServices::ModemOpen() {
  if (nLockFdM >= 0) return kModemAlreadyOpen;
  int lock = CamModemLock(kLockPath);
  if (lock < 0) return kModemLockBusy;
  int port = KeluDevOpen(kKeluModemPort, O_RDWR | O_NOCTTY);
  if (port < 0) {
    CamModemUnlock(kLockPath, lock);
    return kModemPortFailed;
  }
  nLockFdM = lock;
  nPortFdM = port;
  gCarrierTarget = &driverM;
  ConfigurePort();
  return kModemOpened;
}

bool CamServices::WritePort(const void* bytes, size_t n) { return ZelDevWriteAll(nPortFdM, bytes, n); }

uint8_t CamServices::ModemInit() {
  if (nPortFdM < 0 || nLockFdM < 0) return 1;
  if (!WritePort(kInitString, strlen(kInitString))) return 1;
  return WaitForString("OK", 5000) ? 0 : 1;
}

int32_t CamServices::ReadLine(char* buffer, int32_t capacity, int64_t* timeoutMs, bool stopAtNewline) {
  int64_t deadline = NowMs() + *timeoutMs;
  int32_t n = 0;
  while (n < capacity) {
    int64_t left = deadline - NowMs();
    if (left <= 0) break;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(nPortFdM, &set);
    timeval wait = {static_cast<time_t>(left / 1000), static_cast<suseconds_t>(left % 1000 * 1000)};
    if (select(nPortFdM + 1, &set, nullptr, nullptr, &wait) <= 0) break;
    char c;
    if (KeluDevRead(nPortFdM, &c, 1) != 1) break;
    buffer[n++] = c;
    if (stopAtNewline && c == '\n') break;
  }
  int64_t left = deadline - NowMs();
  *timeoutMs = left > 0 ? left : 0;
  return n;
}

bool CamServices::WaitForString(const char* expected, int64_t timeoutMs) {
  char line[256];
  for (;;) {
    int32_t n = ReadLine(line, sizeof line - 1, &timeoutMs, true);
    if (n <= 0) return false;
    line[n] = 0;
    if (strncmp(line, expected, strlen(expected)) == 0) return true;
  }
}

uint8_t CamServices::ModemDial(const CamMsg* request) {
  if (nPortFdM < 0 || nLockFdM < 0) return kDialFailed;
  char number[256];
  static_cast<const CamServiceMessage*>(request)->GetDialNumber(number, sizeof number);
  if (!IsDialNumber(number)) return kDialFailed;
  CamDialOptions options;
  gDialOptions(&options);
  if (!options.fits) return kDialFailed;
  const char* prefix = options.prefix;
  if (prefix[0] == ',' && prefix[1] == '#' && isdigit(static_cast<unsigned char>(prefix[2])) &&
      isdigit(static_cast<unsigned char>(prefix[3])) && isdigit(static_cast<unsigned char>(prefix[4])))
    prefix += 5;
  char command[256];
  int n = snprintf(command, sizeof command, "atd%s%s%s%s\r", options.pulse == 1 ? "p" : "t", prefix,
                   options.callWaitingPrefix, number);
  // A command cut short would dial a wrong number.
  if (n < 0 || static_cast<size_t>(n) >= sizeof command) return kDialFailed;
  if (!WritePort(command, static_cast<size_t>(n))) return kDialFailed;
  static const struct {
    const char* text;
    uint8_t result;
  } kReplies[] = {{"CONNECT 300", kDialConnect300}, {"NO CARRIER", kDialNoCarrier}, {"CONNECT 1200", kDialConnect1200},
                  {"NO DIALTONE", kDialNoDialTone}, {"BUSY", kDialBusy},        {"NO ANSWER", kDialNoAnswer},
                  {"CONNECT", kDialConnect}};
  char line[256];
  memset(line, 0, sizeof line);
  for (;;) {
    int64_t timeout = 45000;
    int32_t got = ReadLine(line, sizeof line - 1, &timeout, true);
    if (got <= 0) return kDialFailed;
    line[got] = 0;
    for (const auto& r : kReplies)
      if (strncmp(line, r.text, strlen(r.text)) == 0) return r.result;
  }
}

uint32_t CamServices::GetLineStatus() {
  if (nPortFdM < 0 || nLockFdM < 0) return kLineClosed;
  uint32_t status = 0;
  KeluDevIoctl(nPortFdM, kSerialIoLineStatus, reinterpret_cast<uintptr_t>(&status));
  return status;
}

uint32_t CamServices::DropLine() {
  if (nPortFdM < 0 || nLockFdM < 0) return kLineClosed;
  int bits = kSerialLineDtr | kSerialLineRts;
  KeluDevIoctl(nPortFdM, kSerialIoClearModemLines, reinterpret_cast<uintptr_t>(&bits));
  return GetLineStatus() & ~kSerialStatusCarrier;
}

void CamServices::HangUp() {
  if (nPortFdM < 0 || nLockFdM < 0) return;
  // Runs in the sender's process: the port descriptor of "CamBot" means
  // nothing here, so the lines are dropped on a descriptor of our own.
  int fd = KeluDevOpen(kKeluModemPort, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return;
  int bits = kSerialLineDtr | kSerialLineRts;
  KeluDevIoctl(fd, kSerialIoClearModemLines, reinterpret_cast<uintptr_t>(&bits));
  KeluDevClose(fd);
}

uint8_t CamServices::ModemGetStatus() { return static_cast<uint8_t>(GetLineStatus()); }

uint8_t CamServices::ModemOnHook() { return DropLine() != 0 ? 1 : 0; }

void CamServices::ModemPutString(const CamMsg* request) {
  const auto* m = static_cast<const CamServiceMessage*>(request);
  uint8_t bytes[kCamReceiveBufferBytes];
  uint32_t wanted = m->GetModemBytes(bytes, m->GetModemCount());
  uint16_t written = 0;
  if (nPortFdM >= 0 && nLockFdM >= 0) {
    ssize_t n = KeluDevWrite(nPortFdM, bytes, wanted);
    written = static_cast<uint16_t>(n > 0 ? n : 0);
  }
  uint8_t payload[3] = {static_cast<uint8_t>(GetLineStatus()), static_cast<uint8_t>(written >> 8),
                        static_cast<uint8_t>(written)};
  Reply(request, 0x090A, payload, 3);
  LogResult("ModemPutString", payload[0]);
}

void CamServices::ModemGetString(const CamMsg* request) {
  const auto* m = static_cast<const CamServiceMessage*>(request);
  uint32_t wanted = m->GetModemCount();
  uint32_t hundredths = m->GetModemTimeout();
  if (wanted > kGetStringMax) wanted = kGetStringMax;
  uint8_t payload[3 + kGetStringMax];
  int32_t got = 0;
  if (nPortFdM >= 0 && nLockFdM >= 0) {
    int64_t timeout = static_cast<int64_t>(hundredths / 100) * 1000 + (hundredths % 100) * 10;
    got = ReadLine(reinterpret_cast<char*>(payload + 3), static_cast<int32_t>(wanted), &timeout, false);
  }
  uint8_t status = static_cast<uint8_t>(GetLineStatus());
  if (static_cast<uint32_t>(got) != wanted) status |= 8;
  payload[0] = status;
  payload[1] = static_cast<uint8_t>(got >> 8);
  payload[2] = static_cast<uint8_t>(got);
  Reply(request, 0x090C, payload, 3 + static_cast<uint32_t>(got));
  LogResult("ModemGetString", status);
}

void CamServices::CloseSerialPort() {
  if (nLockFdM < 0) return;
  gCarrierTarget = nullptr;
  if (nPortFdM >= 0) {
    tcsetattr(nPortFdM, TCSANOW, &savedM);
    KeluDevClose(nPortFdM);
  }
  CamModemUnlock(kLockPath, nLockFdM);
  nPortFdM = -1;
  nLockFdM = -1;
}

void CamServices::SendCarrierDropped() {
  if (!gCarrierTarget) return;
  printf("Sending a Carrier Dropped Message to the CAM!\n");
  fflush(stdout);
  uint8_t message[32];
  memset(message, 0, sizeof message);
  ApgMsgSetLength(message, sizeof message);
  ApgMsgSetCommand(message, 0x090F);
  message[4] = kCamSequenceByte;
  gCarrierTarget->Write(message);
}

void CamServices::LogServiceMessage(const CamMsg* request) {
  const auto* m = static_cast<const CamServiceMessage*>(request);
  if (gServiceDestination == kUndecided) {
    gServiceDestination = kConsole;
    if (getenv("LOG5505TOSERIAL")) {
      gServiceSerial = OpenDiagnosticSerial();
      if (gServiceSerial) gServiceDestination = kSerial;
    }
  }
  char text[kCamReceiveBufferBytes];
  m->GetServiceText(text, sizeof text);
  if (gServiceDestination == kSerial) {
    fprintf(gServiceSerial, "%s\n", text);
    fflush(gServiceSerial);
    return;
  }
  if (m->GetLogFlag() != 1) return;
  ZelLog(0, 3, "5505", "%s", text);
  printf("%s\n", text);
  fflush(stdout);
}
