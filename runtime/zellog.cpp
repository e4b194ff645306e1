#include "runtime/zellog.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "platform/kelupath.h"
#include "platform/processid.h"
#include "runtime/zelsignaltext.h"

namespace {

// Per-process settings: a forked thread sees a stale pid and opens its own
// descriptor.
struct LogSettings {
  int32_t stdoutFlag;
  int32_t pid;
  int32_t fd;  // -1 not open, 1 standard output, else the syslog socket
};
LogSettings settingsG = {0, -1, -1};
int32_t nLogMinG = priinfo;

// The level check of a suppressed record must cost next to nothing: the pid
// is the kept one, set again in every child.
inline void RefreshSettings() {
  int32_t pid = KeluSelfPid();
  if (__builtin_expect(pid == settingsG.pid, 1)) return;
  // The parent's connection stays the parent's: the child opens its own.
  settingsG.fd = -1;
  settingsG.stdoutFlag = 0;
  if (const char* min = getenv("ZEL_LOGMIN")) nLogMinG = ZelLogLevelFromName(min);
  settingsG.pid = pid;
}

// The socket address of a box path; false when there is none (a root too
// deep for a socket address simply has no syslog socket).
bool AddressOf(const char* boxPath, sockaddr_un* addr, socklen_t* len) {
  std::string path = KeluPath(boxPath);
  if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
  memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// Async-signal-safe: socket and connect only.
int ConnectAddress(int type, const sockaddr_un& addr, socklen_t len) {
  int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int ChooseDescriptor() {
  if (settingsG.fd != -1 && settingsG.fd != 1) return settingsG.fd;
  if (settingsG.stdoutFlag) return settingsG.fd = 1;
  // A path with nothing on it cannot connect: without a log daemon a record
  // costs a look at the two paths, not four sockets made and closed.
  sockaddr_un addr[2];
  socklen_t len[2];
  bool present[2];
  int i = 0;
  for (const char* path : {"/dev/log", "/var/dev/log"}) {
    struct stat st;
    present[i] = AddressOf(path, &addr[i], &len[i]) && stat(addr[i].sun_path, &st) == 0;
    i++;
  }
  for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
    for (i = 0; i < 2; i++) {
      if (!present[i]) continue;
      int fd = ConnectAddress(type, addr[i], len[i]);
      if (fd >= 0) return settingsG.fd = fd;
    }
  }
  // Try the sockets again at the next record.
  return settingsG.fd = 1;
}

// One send of the whole record; true when all of it went.
bool SendRecord(int fd, const char* record, size_t bytes) {
  ssize_t n;
  int tries = 0;
  do {
    n = send(fd, record, bytes, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR && ++tries < 3);
  return n == static_cast<ssize_t>(bytes);
}

void WriteFallback(char* record, size_t len) {
  record[len] = '\n';
  iovec parts[2] = {{const_cast<char*>("ZelLogger: "), 11}, {record, len + 1}};
  ssize_t ignored = writev(1, parts, 2);
  (void)ignored;
}

// What a signal handler needs to write a record, gathered beforehand: it
// may not allocate, read the environment or ask the time-zone code.
struct SignalSafeSettings {
  sockaddr_un address[2];  // "/dev/log", "/var/dev/log"
  socklen_t length[2];
  int32_t count;
  int64_t clockOffsetNs;  // box clock minus host CLOCK_REALTIME
  int64_t zoneOffsetSec;  // local time minus UTC
  int32_t silent;         // "SILENT_LOG"
};
SignalSafeSettings safeG;
volatile sig_atomic_t fSafeReadyG = 0;
// A socket the handler connected itself, and the process it belongs to.
int nSafeFdG = -1;
int32_t nSafeFdPidG = 0;

// "Mmm dd hh:mm:ss" of a local time in seconds, as ctime gives it.
void AddStamp(ZelSignalText* out, int64_t local) {
  int64_t days = local / 86400, rest = local % 86400;
  if (rest < 0) {
    rest += 86400;
    days--;
  }
  // Civil date from days since 1970 (proleptic Gregorian calendar).
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  out->Add(kMonths + 3 * (month - 1), 3).AddChar(' ');
  out->AddChar(day < 10 ? ' ' : static_cast<char>('0' + day / 10)).AddChar(static_cast<char>('0' + day % 10));
  out->AddChar(' ');
  out->AddDecimal(rest / 36000).AddDecimal(rest / 3600 % 10).AddChar(':');
  out->AddDecimal(rest / 600 % 6).AddDecimal(rest / 60 % 10).AddChar(':');
  out->AddDecimal(rest % 60 / 10).AddDecimal(rest % 10);
}

int SignalSafeDescriptor(int32_t pid) {
  if (settingsG.pid == pid) {
    if (settingsG.stdoutFlag) return 1;
    if (settingsG.fd != -1 && settingsG.fd != 1) return settingsG.fd;
  }
  if (nSafeFdG >= 0 && nSafeFdPidG == pid) return nSafeFdG;
  if (!fSafeReadyG) return -1;
  for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
    for (int32_t i = 0; i < safeG.count; i++) {
      int fd = ConnectAddress(type, safeG.address[i], safeG.length[i]);
      if (fd >= 0) {
        nSafeFdG = fd;
        nSafeFdPidG = pid;
        return fd;
      }
    }
  }
  return -1;
}

struct NameValue {
  const char* name;
  int32_t value;
};

const NameValue kLevelNamesG[] = {
    {"priemerg", priemerg}, {"prialert", prialert},   {"pricrit", pricrit}, {"prierr", prierr},
    {"priwarn", priwarn},   {"prinotice", prinotice}, {"priinfo", priinfo}, {nullptr, -1},
};

const NameValue kFacilityNamesG[] = {
    {"faczel", 0},  {"facmom", 0},     {"facmfs", 0}, {"facdb", 0},   {"facexec", 0},
    {"fackelush", 0}, {"facmachine", 0}, {"facmcp", 0}, {"faccomm", 1}, {nullptr, -1},
};

const char* NameOf(const NameValue* table, int32_t value) {
  for (; table->name; table++)
    if (table->value == value) return table->name;
  return nullptr;
}

int32_t ValueOf(const NameValue* table, const char* name) {
  if (!name) return -1;
  for (; table->name; table++)
    if (strcmp(table->name, name) == 0) return table->value;
  return -1;
}

}  // namespace

void ZelLogV(int32_t logId, int32_t level, const char* ident, const char* format, va_list args) {
  RefreshSettings();
  if (nLogMinG < level) return;

  char record[512];
  time_t now = static_cast<time_t>(KeluClockNow() / 1000000000);
  char stamp[32];
  if (!ctime_r(&now, stamp)) strcpy(stamp, "??? ??? ?? ??:??:?? ????\n");
  int header = snprintf(record, sizeof record, "<%d>%.15s %.32s[%d]: ",
                        level | ((16 + logId) << 3), stamp + 4, ident, settingsG.pid);
  if (header < 0) return;
  if (header > 510) header = 510;
  int body = vsnprintf(record + header, 511 - header, format, args);
  size_t len = static_cast<size_t>(header);
  if (body > 0) len += (static_cast<size_t>(body) < 510u - len) ? static_cast<size_t>(body) : 510u - len;
  record[len] = '\0';

  int fd = ChooseDescriptor();
  if (fd == 1) {
    if (getenv("SILENT_LOG")) return;
    WriteFallback(record, len);
    return;
  }
  // One send per record, so records of different processes never mix; a
  // vanished stream peer must not kill the process with SIGPIPE. A log
  // daemon that went away or was restarted gets one fresh connection for
  // this same record.
  for (int attempt = 0; attempt < 2 && fd != 1; attempt++) {
    if (SendRecord(fd, record, len + 1)) return;
    close(fd);
    settingsG.fd = -1;
    if (attempt == 0) fd = ChooseDescriptor();
  }
  WriteFallback(record, len);
}

void ZelLog(int32_t logId, int32_t level, const char* ident, const char* format, ...) {
  RefreshSettings();
  if (nLogMinG < level) return;
  va_list args;
  va_start(args, format);
  ZelLogV(logId, level, ident, format, args);
  va_end(args);
}

int32_t ZelLogMin() {
  RefreshSettings();
  return nLogMinG;
}

void ZelSetLogMin(int32_t level) {
  // Refresh first, so that the first record does not undo the setting.
  RefreshSettings();
  nLogMinG = level;
}

void ZelLogToStdout(int32_t flag) {
  RefreshSettings();
  if (settingsG.fd != -1 && settingsG.fd != 1) close(settingsG.fd);
  settingsG.stdoutFlag = flag;
  settingsG.fd = -1;
}

void ZelLogPrepareSignalSafe() {
  fSafeReadyG = 0;
  safeG.count = 0;
  for (const char* path : {"/dev/log", "/var/dev/log"})
    if (AddressOf(path, &safeG.address[safeG.count], &safeG.length[safeG.count])) safeG.count++;
  safeG.clockOffsetNs = KeluClockOffset();
  time_t now = time(nullptr);
  tm local;
  safeG.zoneOffsetSec = localtime_r(&now, &local) ? local.tm_gmtoff : 0;
  safeG.silent = getenv("SILENT_LOG") != nullptr;
  fSafeReadyG = 1;
}

void ZelLogSignalSafe(int32_t logId, int32_t level, const char* ident, const char* text) {
  if (nLogMinG < level) return;
  int32_t pid = static_cast<int32_t>(getpid());
  timespec host;
  clock_gettime(CLOCK_REALTIME, &host);
  // Whole seconds rounded down, as ZelLog's division of a positive time: a
  // negative offset must not round towards zero.
  const int64_t ns = safeG.clockOffsetNs + host.tv_nsec;
  int64_t now = host.tv_sec + ns / 1000000000 - (ns % 1000000000 < 0 ? 1 : 0);
  ZelSignalText record;
  record.AddChar('<').AddDecimal(level | ((16 + logId) << 3)).AddChar('>');
  AddStamp(&record, now + safeG.zoneOffsetSec);
  record.AddChar(' ').Add(ident, 32).AddChar('[').AddDecimal(pid).Add("]: ").Add(text);
  record.Cut(510);
  int fd = SignalSafeDescriptor(pid);
  if (fd >= 0 && fd != 1) {
    const size_t bytes = record.Size() + 1;
    if (send(fd, record.Text(), bytes, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes)) return;
    if (fd == nSafeFdG) {
      close(fd);
      nSafeFdG = -1;
    }
  } else if (safeG.silent) {
    return;
  }
  iovec parts[3] = {{const_cast<char*>("ZelLogger: "), 11},
                    {const_cast<char*>(record.Text()), record.Size()},
                    {const_cast<char*>("\n"), 1}};
  ssize_t ignored = writev(1, parts, 3);
  (void)ignored;
}

const char* ZelLogLevelName(int32_t level) { return NameOf(kLevelNamesG, level); }
int32_t ZelLogLevelFromName(const char* name) { return ValueOf(kLevelNamesG, name); }
const char* ZelLogFacilityName(int32_t logId) { return NameOf(kFacilityNamesG, logId); }
int32_t ZelLogFacilityFromName(const char* name) { return ValueOf(kFacilityNamesG, name); }

int32_t ZelLogNoOp(int32_t value, ...) { return value; }
