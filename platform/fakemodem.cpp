// The fake modem: a command interpreter on the far end of a pseudo-terminal.
#include "platform/fakemodem.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <list>
#include <optional>

#include "platform/kelupath.h"
#include "platform/simprocess.h"
#include "platform/modemlines.h"
#include "platform/satframe.h"

namespace {

// Line compares this with the whole command, case included, so a line that differs by one
// character is answered like an unknown command.
constexpr char kInitString[] = "ATS6=2S7=30S8=2S9=6S10=7S11=70%C0&D2+MS=V22B";

// The path always hangs on kKeluModemPort, even when the profile puts the terminal on the other
// port. That lets KeluFakeModemControl reach the modem without knowing its profile.
std::string ControlPath() { return KeluPath(kKeluModemPort) + ".lines"; }

// The monotonic clock keeps wait deadlines unaffected when the wall clock is set.
int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The four words form a 16-byte header in front of the payload. KeluFakeModemControl takes a
// shorter reply as a failure, so the two spare zero words have to be sent too.
bool Reply(int fd, int32_t result, uint32_t w1, const std::string& payload = "") {
  uint32_t words[4] = {static_cast<uint32_t>(result), w1, 0, 0};
  return KeluFrameSend(fd, KeluFrame(words, 4, payload.data(), payload.size()));
}

// A control request that is answered later. The descriptor is still owned by controlsM; Control
// removes the entry before closing it.
struct Wait {
  int fd;
  uint32_t count;
  int64_t deadline;
};

// One thread serves both the terminal and the control connections, so no state needs a lock.
// Terminal bytes enter through Input and go to Commands or Data depending on carrierM and
// escapedM; control frames enter through Control, which reads or changes the same state. Open must
// succeed before Run, and Cleanup follows once Run has returned.
class Modem {
 public:
  Modem(const std::vector<KeluModemDial>& table, const std::optional<KeluModemProfile>& profile)
      : tableM(table), profileM(profile) {}
  bool Open();
  void Run();
  void Cleanup() {
    unlink(KeluPath(PortName()).c_str());
    unlink(ControlPath().c_str());
  }

 private:
  const char* PortName() const {
    return profileM && profileM->external ? kKeluDiagnosticSerial : kKeluModemPort;
  }
  void Input();
  void Line(const std::string& line);
  bool Dialogue(const std::string& line);
  void Commands(const char* data, size_t n);
  void Data(const char* data, size_t n);
  void Register(char c);
  void Dial(const std::string& dialled);
  void Send(const std::string& text);
  void Control(int fd);
  int Timeout() const;

  enum Login { kLoginNone, kLoginWait, kLoginUser, kLoginPassword };
  std::vector<KeluModemDial> tableM;
  std::optional<KeluModemProfile> profileM;
  // Differs from kLoginNone only between a connect and the end of the password prompt; while it
  // does, data is gathered into lines instead of echoed.
  Login loginM = kLoginNone;
  bool escapedM = false;      // "+++" seen: commands again, carrier kept
  bool registerM = false;     // after "AT!0007m": the value up to a blank
  std::string valueM;
  // The value last written through Register. The read command replaces its bit 0 with the
  // profile's.
  uint32_t register7M = 0;
  int masterM = -1;
  int slaveM = -1;  // held open so the terminal never hangs up
  int listenerM = -1;
  std::vector<int> controlsM;
  std::list<Wait> waitsM;
  // Entries are only ever appended, so an index stays valid once the count has passed it. Besides
  // modem commands it holds login names, passwords, register values and line status interrupts.
  std::vector<std::string> commandsM;
  // The unfinished line, shared by command mode and the login prompts. Both swap it empty when a
  // terminator arrives, and an escape clears it.
  std::string lineM;
  bool carrierM = false;
  bool stopM = false;
};

bool Modem::Open() {
  if (!KeluOpenLinkedPty(PortName(), &masterM, &slaveM)) return false;
  listenerM = KeluFrameListen(ControlPath());
  return listenerM >= 0;
}

void Modem::Run() {
  while (!stopM) {
    // Entry 0 is the terminal and entry 1 the listener; control connections start at index 2,
    // which the loop below relies on.
    std::vector<struct pollfd> fds = {{masterM, POLLIN, 0}, {listenerM, POLLIN, 0}};
    for (int fd : controlsM) fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), Timeout()) < 0 && errno != EINTR) return;
    if (fds[0].revents & POLLIN) Input();
    if (fds[1].revents & POLLIN) {
      int fd = accept4(listenerM, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) controlsM.push_back(fd);
    }
    // This walks the snapshot in fds rather than controlsM, because Control may erase from
    // controlsM. A connection accepted just above is first polled in the next pass. Hang-ups count
    // as events too, so that Control reads the end of the stream and drops the client.
    for (size_t i = fds.size(); i > 2; i--)
      if (fds[i - 1].revents) Control(fds[i - 1].fd);
    int64_t now = NowMs();
    for (auto w = waitsM.begin(); w != waitsM.end();) {
      // The iterator moves on before the erase, which would invalidate it.
      auto here = w++;
      // Waits are checked after the terminal and control input of the same pass, so a request
      // whose count is already reached is answered at once. Reaching the count wins over a
      // deadline that expires in the same pass.
      bool done = commandsM.size() >= here->count;
      if (done || here->deadline <= now) {
        Reply(here->fd, done ? 0 : -1, 0);
        waitsM.erase(here);
      }
    }
  }
}

// Gives poll the time to the nearest deadline: with deadlines 5000 and 3000 at time 2600 it is
// 400. No waits means sleeping until input comes, and an overdue one gives 0. The cap of 60000
// merely causes an extra pass through the loop.
int Modem::Timeout() const {
  if (waitsM.empty()) return -1;
  int64_t first = waitsM.front().deadline;
  for (const Wait& w : waitsM) first = w.deadline < first ? w.deadline : first;
  int64_t wait = first - NowMs();
  return wait < 0 ? 0 : static_cast<int>(wait > 60000 ? 60000 : wait);
}

void Modem::Input() {
  char buffer[512];
  ssize_t n = read(masterM, buffer, sizeof buffer);
  if (n > 0) Commands(buffer, static_cast<size_t>(n));
}

// Also entered from Data with the bytes that follow an escape, so one read may switch between the
// modes several times.
void Modem::Commands(const char* buffer, size_t n) {
  if (carrierM && !escapedM) {
    Data(buffer, n);
    return;
  }
  for (size_t i = 0; i < n; i++) {
    char c = buffer[i];
    // The register value ends at a blank, not at CR or LF, so it has to be taken before the line
    // splitting below.
    if (registerM) {
      Register(c);
      continue;
    }
    if (c != '\r' && c != '\n') {
      // Characters beyond 1024 are dropped up to the next terminator; the shortened line is still
      // executed.
      if (lineM.size() < 1024) lineM += c;
      continue;
    }
    std::string line;
    line.swap(lineM);
    // An escape while already in command mode changes nothing.
    if (profileM && line.compare(0, 3, "+++") == 0) line.erase(0, 3);
    // CR LF makes an empty second line, which must not be logged or answered with an error.
    if (!line.empty()) Line(line);
    // A connect switches to data mode: the rest of this read is data.
    if (carrierM && !escapedM && i + 1 < n) {
      // With "ATDT5\rabc" and a reply that connects, "abc" is handed over here instead of being
      // collected as a command.
      Data(buffer + i + 1, n - i - 1);
      return;
    }
  }
}

void Modem::Data(const char* data, size_t n) {
  std::string text(data, n);
  size_t escape = profileM ? text.find("+++") : std::string::npos;
  if (escape != std::string::npos) {
    // The text before the first "+++" holds no escape itself, so this call goes no deeper. It may
    // still advance the login, which is why loginM is reset only afterwards.
    Data(data, escape);
    escapedM = true;
    loginM = kLoginNone;
    lineM.clear();
    Send("\r\nOK\r\n");
    // For "abc+++ATH\r" the modem echoes "abc", sends OK and then runs "ATH" from here. escapedM
    // must already be set, or Commands would pass the bytes straight back to Data.
    Commands(data + escape + 3, n - escape - 3);
    return;
  }
  if (loginM == kLoginNone) {
    Send(text);
    return;
  }
  for (char c : text) {
    if (c != '\r' && c != '\n') {
      if (lineM.size() < 1024) lineM += c;
      continue;
    }
    std::string line;
    line.swap(lineM);
    // Any terminator, even on an empty line, brings up the login prompt. The two later states
    // ignore empty lines, so the LF of a CR LF pair is not taken as an empty name or password.
    if (loginM == kLoginWait) {
      Send("\r\nlogin: ");
      loginM = kLoginUser;
    } else if (loginM == kLoginUser && !line.empty()) {
      commandsM.push_back(line);
      Send("\r\nPassword: ");
      loginM = kLoginPassword;
    } else if (loginM == kLoginPassword && !line.empty()) {
      commandsM.push_back(line);
      Send("\r\nPPP\r\n");
      loginM = kLoginNone;
    }
  }
}

// Collects up to eight characters and drops more, so the hexadecimal value fits 32 bits. "1E " is
// logged with its blank and stores 0x1E; a blank alone stores 0.
void Modem::Register(char c) {
  if (c != ' ' && valueM.size() < 8) {
    valueM += c;
    return;
  }
  if (c != ' ') return;
  commandsM.push_back(valueM + " ");
  register7M = static_cast<uint32_t>(strtoul(valueM.c_str(), nullptr, 16));
  valueM.clear();
  registerM = false;
  Send("\r\nOK\r\n");
}

// The service modem's commands; false for one it does not know.
bool Modem::Dialogue(const std::string& line) {
  // profileM is dereferenced unchecked, so callers must make sure there is a profile, as Line
  // does.
  const KeluModemProfile& p = *profileM;
  // Matches prefixes without regard to case, so the order of the tests matters: a longer command
  // has to come before its own prefix, as "AT!0007m" before "AT!0007" and the full "AT-TTE"
  // setting before "AT-TTE=".
  auto starts = [&](const char* prefix) { return strncasecmp(line.c_str(), prefix, strlen(prefix)) == 0; };
  if (starts("ATI3")) {
    Send(p.ident.empty() ? "ERROR\r\n" : "\r\n" + p.ident + "\r\n\r\nOK\r\n");
  } else if (starts("AT-TRV")) {
    Send("\r\n" + std::to_string(p.voltage) + "\r\nOK\r\n");
  } else if (starts("AT!0007m")) {
    char prompt[32];
    snprintf(prompt, sizeof prompt, "\r\n0007: %02X ", register7M & 0xFFu);
    Send(prompt);
    // No OK follows the prompt; Register sends it once the value is complete.
    registerM = true;
  } else if (starts("AT!0007")) {
    char answer[32];
    // With 5 written and a profile bit of 0 the answer is 4; with a profile bit of 1 it is 5.
    // Writing the register thus cannot change the line-taken bit.
    snprintf(answer, sizeof answer, "\r\n07: %X\r\nOK\r\n", (register7M & ~1u) | (p.register7 & 1u));
    Send(answer);
  } else if (starts("AT-TTE=1500,200,500")) {
    Send("OK\r\n");
  } else if (starts("AT-TTE=")) {
    Send(p.tteOk ? "OK\r\n" : "ERROR\r\n");
  } else if (starts("AT&V1&V2")) {
    Send("\r\nTERMINATION REASON.......... LOCAL REQUEST\r\nLAST TX rate........ 31200 BPS\r\nOK\r\n");
  } else if (starts("ATH")) {
    carrierM = false;
    escapedM = false;
    Send("OK\r\n");
  } else if (starts("ATZ") || starts("ATQ0") || starts("ATS0=0") || starts("AT+GCI=") || starts("AT-STE=") ||
             starts("ATW2S6=") || starts("ATW1X4") || starts("ATX3")) {
    Send("OK\r\n");
  } else {
    return false;
  }
  return true;
}

void Modem::Line(const std::string& line) {
  // The register read is followed by a lone blank.
  if (profileM && line.find_first_not_of(' ') == std::string::npos) return;
  // Logged before it is interpreted, so commands answered with ERROR, or with nothing, are counted
  // as well.
  commandsM.push_back(line);
  // The profile's commands are tried first; what Dialogue does not know, such as a bare "AT" or a
  // dial, falls through to the basic set.
  if (profileM && Dialogue(line)) return;
  if (line == kInitString || line == "AT" || line == "at") {
    Send("OK\r\n");
  } else if (line.size() >= 3 && strncasecmp(line.c_str(), "ATD", 3) == 0) {
    std::string dialled = line.substr(3);
    if (!dialled.empty() && strchr("TtPp", dialled[0])) dialled.erase(0, 1);
    Dial(dialled);
  } else {
    Send("ERROR\r\n");
  }
}

// Compares the end of the dialled text, so an entry "5551234" also matches "9,5551234". The first
// match wins: an entry "1234" placed earlier would hide the longer one. Entries with an empty
// number are skipped.
void Modem::Dial(const std::string& dialled) {
  std::string reply = "NO CARRIER";
  for (const KeluModemDial& d : tableM) {
    if (!d.number.empty() && dialled.size() >= d.number.size() &&
        dialled.compare(dialled.size() - d.number.size(), d.number.size(), d.number) == 0) {
      reply = d.reply;
      break;
    }
  }
  // An entry with an empty reply plays a silent modem: nothing is sent, and the carrier and login
  // state stay as they were.
  if (reply.empty()) return;
  std::string last;
  size_t start = 0;
  // "RINGING\nCONNECT 28800" is sent as two lines. Because the bound is inclusive, a reply ending
  // in a newline has an empty last line, and then no carrier is raised.
  while (start <= reply.size()) {
    size_t end = reply.find('\n', start);
    if (end == std::string::npos) end = reply.size();
    last = reply.substr(start, end - start);
    Send(last + "\r\n");
    start = end + 1;
  }
  carrierM = last.compare(0, 7, "CONNECT") == 0;
  escapedM = false;
  loginM = carrierM && profileM && profileM->login ? kLoginWait : kLoginNone;
}

// Carries on after partial writes and interrupted calls; on another error the rest of the text is
// dropped.
void Modem::Send(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(masterM, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void Modem::Control(int fd) {
  std::vector<uint8_t> frame;
  ssize_t got = KeluFrameReceive(fd, &frame, 64, nullptr);
  if (got < 16) {
    // A closed or failed connection, or a frame shorter than the four words, ends the client. Its
    // waits go first: the system may reuse the descriptor number, and a late reply would then
    // reach another connection.
    waitsM.remove_if([fd](const Wait& w) { return w.fd == fd; });
    close(fd);
    controlsM.erase(std::find(controlsM.begin(), controlsM.end(), fd));
    return;
  }
  uint32_t op = KeluFrameGet32(frame.data());
  uint32_t a = KeluFrameGet32(frame.data() + 4);
  uint32_t b = KeluFrameGet32(frame.data() + 8);
  if (op == kModemCtlStop) {
    // Run tests the flag at the top of its loop, so the answer below goes out and the current pass
    // is completed first.
    stopM = true;
    Reply(fd, 0, 0);
  } else if (op == kModemCtlLineStatus) {
    Reply(fd, 0, carrierM ? kSerialStatusCarrier : 0);
  } else if (op == kModemCtlClearLines) {
    // Only DTR has an effect; clearing other lines is still answered with success.
    if (b & kSerialLineDtr) {
      carrierM = false;
      escapedM = false;
      loginM = kLoginNone;
    }
    Reply(fd, 0, 0);
  } else if (op == kModemCtlCommandCount) {
    Reply(fd, 0, static_cast<uint32_t>(commandsM.size()));
  } else if (op == kModemCtlCommand && a < commandsM.size()) {
    Reply(fd, 0, 0, commandsM[a]);
  } else if (op == kModemCtlLineStatusInterrupt) {
    // Stored in the command log, so it also counts towards waits: a value of 17 reads back as
    // "0x545E 17".
    commandsM.push_back("0x545E " + std::to_string(a));
    Reply(fd, 0, 0);
  } else if (op == kModemCtlWaitCommands) {
    // Nothing is replied here. Run answers when the count or the deadline is reached, at the
    // earliest in this same pass.
    waitsM.push_back({fd, a, NowMs() + b});
  } else {
    Reply(fd, -1, 0);
  }
}

}  // namespace

namespace {

// Starting and serving both use this word, which is how the new process finds its role.
constexpr char kKind[] = "modem";

// The table's count and entries, then the profile's fields when there is one.
std::string Describe(const std::vector<KeluModemDial>& table, const std::optional<KeluModemProfile>& profile) {
  std::vector<std::string> fields = {std::to_string(table.size())};
  for (const KeluModemDial& d : table) {
    fields.push_back(d.number);
    fields.push_back(d.reply);
  }
  if (profile) {
    fields.insert(fields.end(), {profile->ident, std::to_string(profile->voltage), std::to_string(profile->register7),
                                 std::to_string(profile->tteOk), std::to_string(profile->login),
                                 std::to_string(profile->external)});
  }
  return KeluSimulatorFields(fields);
}

bool Parse(const std::string& description, std::vector<KeluModemDial>* table,
           std::optional<KeluModemProfile>* profile) {
  std::vector<std::string> fields;
  if (!KeluSimulatorParseFields(description, &fields)) return false;
  auto number = [](const std::string& f) { return strtol(f.c_str(), nullptr, 10); };
  size_t count = static_cast<size_t>(number(fields[0]));
  // The number of fields tells whether a profile follows: with one dial entry there are 3 without
  // it and 9 with it.
  if (fields.size() != 1 + 2 * count && fields.size() != 7 + 2 * count) return false;
  for (size_t i = 0; i < count; i++) table->push_back({fields[1 + 2 * i], fields[2 + 2 * i]});
  if (fields.size() == 7 + 2 * count) {
    // The six fields are read by position, so their order must stay that of Describe.
    const std::string* f = &fields[1 + 2 * count];
    KeluModemProfile p;
    p.ident = f[0];
    p.voltage = static_cast<int>(number(f[1]));
    p.register7 = static_cast<uint32_t>(strtoul(f[2].c_str(), nullptr, 10));
    p.tteOk = number(f[3]) != 0;
    p.login = number(f[4]) != 0;
    p.external = number(f[5]) != 0;
    *profile = p;
  }
  return true;
}

void ServeIfAsked() {
  // Empty until a description has been parsed. Both callbacks work on this one object: the first
  // builds and opens it, the second runs it until it is stopped.
  std::optional<Modem> modem;
  KeluServeSimulatorIfAsked(
      kKind,
      [&](const std::string& description) {
        std::vector<KeluModemDial> table;
        std::optional<KeluModemProfile> profile;
        if (!Parse(description, &table, &profile)) return false;
        modem.emplace(table, profile);
        return modem->Open();
      },
      [&] {
        modem->Run();
        modem->Cleanup();
      });
}

// The initialiser runs during static initialisation, before main, so a process started as the
// modem can take up that role ahead of the program's own work.
[[maybe_unused]] const bool kServedG = (ServeIfAsked(), true);

pid_t StartModem(const std::vector<KeluModemDial>& table, const std::optional<KeluModemProfile>& profile) {
  return KeluSpawnSimulator(kKind, Describe(table, profile));
}

}  // namespace

pid_t KeluFakeModemStart(const std::vector<KeluModemDial>& table) { return StartModem(table, std::nullopt); }

pid_t KeluFakeModemStart(const std::vector<KeluModemDial>& table, const KeluModemProfile& profile) {
  return StartModem(table, profile);
}

// Uses a new connection for each request. True means only that a full reply arrived; the result
// word may still be -1, so callers that care must read it.
bool KeluFakeModemControl(const uint32_t words[4], std::vector<uint8_t>* reply) {
  int fd = KeluFrameConnect(ControlPath());
  if (fd < 0) return false;
  // A modem that stopped serving fails the request instead of hanging its
  // caller: it answers at once, or after the wait it was asked for.
  uint64_t ms = 60000 + (words[0] == kModemCtlWaitCommands ? words[2] : 0);
  // A wait of 1500 ms gives 61500, that is 61 s and 500000 us. The wait is added so that the
  // modem's own timeout answer comes before the caller gives up.
  struct timeval patience = {static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  bool ok = KeluFrameSend(fd, KeluFrame(words, 4)) && KeluFrameReceive(fd, reply, 2048, nullptr) >= 16;
  close(fd);
  return ok;
}

void KeluFakeModemStop(pid_t pid) {
  // Takes the -1 of a failed start as nothing to do; passed on, kill and waitpid would apply it to
  // more than one process.
  if (pid <= 0) return;
  uint32_t words[4] = {kModemCtlStop, 0, 0, 0};
  std::vector<uint8_t> reply;
  // One that does not answer would never end by itself.
  if (!KeluFakeModemControl(words, &reply)) kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

std::vector<std::string> KeluFakeModemCommands() {
  std::vector<std::string> out;
  std::vector<uint8_t> reply;
  uint32_t count[4] = {kModemCtlCommandCount, 0, 0, 0};
  if (!KeluFakeModemControl(count, &reply)) return out;
  // Lines that arrive after this count are left out, while those below it keep their index during
  // the loop.
  uint32_t n = KeluFrameGet32(reply.data() + 4);
  for (uint32_t i = 0; i < n; i++) {
    uint32_t one[4] = {kModemCtlCommand, i, 0, 0};
    if (!KeluFakeModemControl(one, &reply)) break;
    // The text starts after the 16-byte header, so a reply without payload gives an empty string.
    out.emplace_back(reply.begin() + 16, reply.end());
  }
  return out;
}

bool KeluFakeModemWaitCommands(uint32_t count, uint32_t ms) {
  uint32_t words[4] = {kModemCtlWaitCommands, count, ms, 0};
  std::vector<uint8_t> reply;
  // A wait that ran out is also answered, with -1, so the result word has to be tested as well as
  // the exchange.
  return KeluFakeModemControl(words, &reply) && KeluFrameGet32(reply.data()) == 0;
}
