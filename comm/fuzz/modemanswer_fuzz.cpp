// The modem's answers as the dialler reads them: reset, identification,
// the line checks and set-up, the dial result, then the terminal server's
// login lines up to the "PPP" that hands the line to pppd. The whole
// dialogue runs on its real port, read through the Expect library.
//
// Input: byte 0 the settings (bit 0 phone check, 1 dial-tone check, 2 an
// extension pick-up threshold, 3-4 the modem mode, 5 the UK, 6 pulse
// dialling, 7 the external port); the rest is what the modem says, a line
// at a time: through each newline, or up to a NUL (a prompt that ends
// without one; the NUL itself is not said).
//
// The modem is a thread on the far side of a pseudo-terminal: whenever the
// dialogue waits for more (blocked reading the port with nothing queued) it
// says its next line, and once its lines are spent it hangs up, so the
// waits never run into a time-out. What the dialogue sends is read and
// dropped.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "comm/commglobals.h"
#include "comm/dialconfig.h"
#include "comm/modem.h"
#include "platform/modemlines.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "testing/fuzz/kelufuzz.h"

namespace {

ZelMempool* poolG = nullptr;
pid_t dialogueG = 0;  // the thread that runs the dialogue
int syscallG = -1;    // its /proc "syscall" and "status"
int statusG = -1;

// The number after `key` in a /proc file, or -1.
long ReadNumber(int fd, const char* key) {
  char text[4096];
  ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return -1;
  text[n] = '\0';
  const char* at = strstr(text, key);
  return at ? strtol(at + strlen(key), nullptr, 10) : -1;
}

// The dialogue sits in read(2): "syscall" names it by number ("running"
// while it runs).
bool InRead() {
  char text[32];
  ssize_t n = pread(syscallG, text, sizeof text - 1, 0);
  if (n <= 0 || text[0] < '0' || text[0] > '9') return false;
  text[n] = '\0';
  return strtol(text, nullptr, 10) == SYS_read;
}

// One dialogue's modem: the lines of `answers`, each said when the
// dialogue waits for more.
class FarEnd {
 public:
  FarEnd(int master, int slave, const std::string& answers) : masterM(master), slaveM(slave), answersM(answers) {}
  void Run() {
    long blocks = -1;  // the dialogue's sleeps when the last line went out
    size_t next = 0;
    char heard[512];
    for (int idle = 0; !stopM;) {
      while (read(masterM, heard, sizeof heard) > 0) {
      }
      int queued = 0;
      long now = ReadNumber(statusG, "voluntary_ctxt_switches:");
      // Blocked again since the last line, nothing queued, and still blocked.
      bool waiting = InRead() && now > blocks && ioctl(slaveM, FIONREAD, &queued) == 0 && queued == 0 && InRead();
      if (waiting) {
        if (next >= answersM.size()) break;
        // A line is said through its newline; a NUL ends one without being said.
        size_t end = answersM.find_first_of(std::string("\n\0", 2), next);
        size_t said = end == std::string::npos ? answersM.size() : end + (answersM[end] == '\n');
        size_t from = next;
        next = end == std::string::npos ? said : end + 1;
        if (said == from) continue;  // nothing said: the dialogue would not wake
        if (write(masterM, answersM.data() + from, said - from) != static_cast<ssize_t>(said - from)) break;
        blocks = now;
        idle = 0;
        continue;
      }
      // Short turns while the dialogue is busy, then naps.
      if (++idle < 200) {
        sched_yield();
      } else {
        pollfd p{masterM, POLLIN, 0};
        poll(&p, 1, 1);
      }
    }
    close(masterM);  // the line goes dead: the dialogue's reads end
  }
  std::atomic<bool> stopM{false};

 private:
  int masterM;
  int slaveM;
  const std::string& answersM;
};

std::string Says(std::initializer_list<const char*> answers) {
  std::string text;
  for (const char* a : answers) text += a;
  return text;
}

}  // namespace

void KeluFuzzSetUp() {
  if (ZelMempool::CreatePrivate("modemfuzz", 4 << 20, nullptr, &poolG) != 0) abort();
  // No thread group: the client's globals then go without the dial texts,
  // which would need the database.
  ZelThread::SetCurrentPool(poolG);
  if (CommGlobals::Init(poolG) != 0) abort();
  // The guard pauses around "+++" are a second each; the answer waits stay
  // bounded should the far end ever miss one.
  setenv("MODEM_GUARD_MS", "0", 1);
  setenv("MODEM_EXPECT_TIMEOUT", "5", 1);
  setenv("MODEM_DIAL_TIMEOUT", "5", 1);
  // The dialogue's records stop before the log sink.
  ZelSetLogMin(-1);
  dialogueG = static_cast<pid_t>(syscall(SYS_gettid));
  std::string task = "/proc/self/task/" + std::to_string(dialogueG);
  syscallG = open((task + "/syscall").c_str(), O_RDONLY | O_CLOEXEC);
  statusG = open((task + "/status").c_str(), O_RDONLY | O_CLOEXEC);
  if (syscallG < 0 || statusG < 0) abort();
}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  auto seed = [](const char* name, uint8_t settings, const std::string& text) {
    std::vector<uint8_t> bytes{settings};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return kelufuzz::Seed{name, bytes};
  };
  const std::string login = std::string("\r\nlogin: \0\r\nPassword: \0\r\nPPP\r\n", 30);
  const std::string newSetup = "OK\r\nOK\r\nOK\r\nOK\r\nOK\r\nOK\r\n";
  return {
      seed("new-modem", 0x07,
           Says({"OK\r\n", "\r\nP2109-V90\r\n\r\nOK\r\n", "\r\n48\r\nOK\r\n"}) + newSetup + "OK\r\n" +
               "CONNECT 31200\r\n" + login),
      seed("v90-uk-no-tone", 0x2D,
           Says({"OK\r\n", "\r\nP2107\r\n\r\nOK\r\n", "\r\n51\r\nOK\r\n"}) + newSetup + "OK\r\nOK\r\n" +
               "CONNECT 48000/V90\r\n" + login),
      seed("old-modem", 0x03,
           std::string("OK\r\n\r\nV1.301-V34\r\n\r\nOK\r\n\r\n0007: 00 \0OK\r\n\r\n0007: 00 \0OK\r\n"
                       "\r\n07: 2\r\nOK\r\n\r\n0007: 02 \0OK\r\nOK\r\nOK\r\nOK\r\nCONNECT 28800\r\n",
                       112) +
               login),
      seed("off-hook", 0x07, Says({"OK\r\n", "\r\nP2109\r\n\r\nOK\r\n", "\r\n3\r\nOK\r\n"})),
      seed("busy", 0x04, Says({"OK\r\n", "\r\nP2109\r\n\r\nOK\r\n"}) + newSetup + "OK\r\nOK\r\nBUSY\r\n"),
      seed("tte-error", 0x06, Says({"OK\r\n", "\r\nP2109\r\n\r\nOK\r\n"}) + newSetup + "ERROR\r\nOK\r\n"),
      seed("external", 0x80, "OK\r\nCONNECT 115200\r\n" + login),
      seed("pulse-no-carrier", 0x40, Says({"OK\r\n", "\r\nP2109\r\n\r\nOK\r\n"}) + newSetup + "OK\r\nNO CARRIER\r\n"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t settings = data[0];
  // A fresh line for each dialogue, raw as the modem port is.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  char name[64];
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0)
    abort();
  int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw;
  if (slave < 0 || tcgetattr(slave, &raw) != 0) abort();
  cfmakeraw(&raw);
  if (tcsetattr(slave, TCSANOW, &raw) != 0) abort();
  std::string link = kelufuzz::Root() + (settings >> 7 ? kKeluDiagnosticSerial : kKeluModemPort);
  unlink(link.c_str());
  if (symlink(name, link.c_str()) != 0) abort();
  std::string answers(reinterpret_cast<const char*>(data + 1), size - 1);
  FarEnd far(master, slave, answers);
  std::thread line([&far] { far.Run(); });
  ref<ModemSetup> setup = new (poolG) ModemSetup();
  setup->fPhoneAvailDetect = settings & 1;
  setup->fDialToneDetect = (settings >> 1) & 1;
  setup->nDetectThreshold = (settings >> 2) & 1 ? 200 : 0;
  setup->nModemMode = (settings >> 3) & 3;
  setup->fUkCountry = (settings >> 5) & 1;
  setup->fPulseDial = (settings >> 6) & 1;
  setup->fExternalPort = settings >> 7;
  setup->nPortSpeed = 115200;
  setup->dialPrefix = new (poolG) ZelString(",#034");
  setup->callWaitingPrefix = new (poolG) ZelString("*70,");
  setup->number = new (poolG) ZelString("18005551234");
  setup->pppUser = new (poolG) ZelString("boxuser");
  setup->pppPassword = new (poolG) ZelString("secret");
  {
    ref<ModemImpl> modem = new (poolG) ModemImpl(setup.get());
    int32_t code = 0;
    ZelStatus status = modem->Init(&code);
    // Connected and logged in is code 1 and status 0, and only then.
    if ((status == 0) != (code == 1)) __builtin_trap();
    far.stopM = true;
    line.join();
  }
  close(slave);
  return 0;
}
