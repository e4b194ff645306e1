// The front panel's micro: a pty, a register word to watch, a control socket.
#include "platform/frontpanel.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/captureboard.h"
#include "platform/kelupath.h"
#include "platform/satframe.h"
#include "platform/simprocess.h"

namespace {

constexpr size_t kControlBytes = 4096;
// A blast that gets no byte for longer than this is ended as an underflow by Tick.
constexpr int kStarveMs = 100;
// Later blasts are still acknowledged but no longer recorded.
constexpr size_t kMaxLoggedBlasts = 256;

int64_t NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Reads one word and leaves the stream behind it, so further operands can follow. An odd last
// digit is ignored: "abc" gives the single byte AB. A pair that cannot be read empties the whole
// result.
std::vector<uint8_t> ParseHex(std::istringstream& in) {
  std::vector<uint8_t> bytes;
  std::string word;
  in >> word;
  for (size_t i = 0; i + 1 < word.size(); i += 2) {
    unsigned v = 0;
    if (sscanf(word.c_str() + i, "%2x", &v) != 1) return {};
    bytes.push_back(static_cast<uint8_t>(v));
  }
  return bytes;
}

// An NEC frame as this micro reports it (address 0): the code inverted and
// spread over five 7-bit bytes.
std::vector<uint8_t> NecPacket(uint32_t code) {
  // For 0x8530FF00 the inverse is 0x7ACF00FF and the packet B3 7A 1E 03 78 0F. The bits cut off to
  // keep a byte within 7 bits travel in later bytes, such as bit 31 in the third. The lowest four
  // bits are not carried.
  uint32_t raw = ~code;
  return {0xB3,
          static_cast<uint8_t>((raw >> 24) & 0x7F),
          static_cast<uint8_t>(((raw >> 16) & 0x3F) << 1 | (raw >> 31)),
          static_cast<uint8_t>(((raw >> 8) & 0x1F) << 2 | ((raw >> 22) & 3)),
          static_cast<uint8_t>(((raw >> 13) & 7) | (0xF << 3)),
          static_cast<uint8_t>((raw >> 4) & 0xF)};
}

// Remote data as a capture: the start code, one code per byte (the byte in
// bits 8 to 15), the end code.
std::vector<uint8_t> CapturePackets(const std::vector<uint8_t>& data) {
  // A data byte 0x12 travels as the code 0x85301200. Every code takes six bytes, so n data bytes
  // give 6 * (n + 2), and empty data still gives the start and end packets.
  std::vector<uint8_t> out = NecPacket(0x8530FF00u);
  for (uint8_t b : data) {
    std::vector<uint8_t> p = NecPacket(0x85300000u | static_cast<uint32_t>(b) << 8);
    out.insert(out.end(), p.begin(), p.end());
  }
  std::vector<uint8_t> end = NecPacket(0x8530FE00u);
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

// The body is kept as received; BlastText decodes the durations when asked.
struct Blast {
  int carrier = 0;
  std::vector<uint8_t> body;
};

// A single loop in Serve feeds line bytes to a state machine in Byte, answers text requests on the
// control socket, and polls the reset bit and the timers. The control requests mostly set knobs
// that the blast handling uses up later, so a test can arrange a fault before the box sends. Open
// has to succeed before Serve.
class Micro {
 public:
  Micro(std::string device, std::string version) : deviceM(std::move(device)), versionM(std::move(version)) {
    // The version answer has a fixed size, so shorter text is padded and longer text cut: "1.2"
    // becomes "1.2" and two blanks.
    versionM.resize(5, ' ');
  }

  bool Open() {
    int slave = -1;
    char name[128];
    if (openpty(&masterM, &slave, name, nullptr, nullptr) != 0) return false;
    termios t;
    tcgetattr(masterM, &t);
    // Raw mode stops the terminal from echoing or translating bytes, which would corrupt the
    // binary protocol.
    cfmakeraw(&t);
    tcsetattr(masterM, TCSANOW, &t);
    // The slave stays open here too, so that the box's close and reopen
    // (the arbitrator lends the line) never hangs up the master.
    slaveM = slave;
    std::string link = KeluPath(deviceM);
    KeluMakeDirs(link.substr(0, link.rfind('/')));
    // symlink fails on an existing name, so a link left by an earlier run has to go first.
    unlink(link.c_str());
    if (symlink(name, link.c_str()) != 0) return false;
    controlM = KeluFrameListen(link + ".ctl");
    return controlM >= 0;
  }

  void Serve() {
    std::vector<pollfd> fds;
    while (runningM) {
      fds.clear();
      fds.push_back({masterM, POLLIN, 0});
      fds.push_back({controlM, POLLIN, 0});
      for (int c : clientsM) fds.push_back({c, POLLIN, 0});
      // The short timeout lets the reset watch and the timers run even when no descriptor is
      // active.
      poll(fds.data(), fds.size(), 10);
      if (fds[0].revents & POLLIN) ReadLine();
      if (fds[1].revents & POLLIN) {
        int c = accept4(controlM, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) clientsM.push_back(c);
      }
      // Index i here is client i - 2. That holds because accepting appends at the end and a closed
      // client is only marked -1; the marked ones are taken out after the loop.
      for (size_t i = 2; i < fds.size(); i++)
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) Serve(clientsM[i - 2]);
      std::vector<int> open;
      for (int c : clientsM)
        if (c >= 0) open.push_back(c);
      clientsM = open;
      WatchReset();
      Tick();
    }
    unlink((KeluPath(deviceM) + ".ctl").c_str());
    unlink(KeluPath(deviceM).c_str());
  }

 private:
  void Send(const std::vector<uint8_t>& bytes) {
    if (!bytes.empty() && write(masterM, bytes.data(), bytes.size()) < 0) return;
  }

  void ReadLine() {
    uint8_t buf[512];
    ssize_t n = read(masterM, buf, sizeof buf);
    for (ssize_t i = 0; i < n; i++) Byte(buf[i]);
    if (n > 0) lastByteMsM = NowMs();
  }

  void Byte(uint8_t b) {
    bytesM++;
    // The order of the tests is the state machine: resynchronising, then header, then blast body,
    // and only then commands. A byte such as 0x41 inside a blast is therefore data.
    if (resyncM) {
      // After an underflow the bytes still in flight are the old blast's:
      // only its header again starts anything.
      memmove(windowM, windowM + 1, 3);
      windowM[3] = b;
      // A sliding window of the last four bytes is compared with the header of the aborted blast.
      // Carrier and length are still those of that header, so only the body is cleared. All other
      // bytes are swallowed here, commands included.
      if (memcmp(windowM, headerBytesM, 4) == 0) {
        resyncM = false;
        blastM.body.clear();
        inBlastM = true;
      }
      return;
    }
    if (headerM > 0) {
      // headerM counts the bytes still to come, so 3, 2, 1 fill the places 1, 2, 3 behind the 'G'.
      headerBytesM[4 - headerM] = b;
      if (--headerM == 0) {
        blastM = Blast();
        blastM.carrier = headerBytesM[1];
        // Low byte first: 2C 01 is 300. A length of 0 starts no blast, and the next byte is a
        // command again.
        lengthM = headerBytesM[2] | headerBytesM[3] << 8;
        inBlastM = lengthM > 0;
      }
      return;
    }
    if (inBlastM) {
      BlastByte(b);
      return;
    }
    if (b == 0x41) {
      asM++;
    } else if (b == 0x43) {
      versionsM++;
      std::vector<uint8_t> p = {0xB0};
      for (char c : versionM) p.push_back(static_cast<uint8_t>(c) & 0x7F);
      Send(p);
    } else if (b >= 0x50 && b <= 0x57) {
      // The low three bits select the LED: 0x53 sets bit 3 and 0x63 clears it.
      ledsM |= 1u << (b - 0x50);
    } else if (b >= 0x60 && b <= 0x67) {
      ledsM &= ~(1u << (b - 0x60));
    } else if (b == 'G') {
      headerBytesM[0] = b;
      headerM = 3;
    }
  }

  void BlastByte(uint8_t b) {
    blastM.body.push_back(b);
    size_t got = blastM.body.size();
    // Halves round down, so a length of 5 acts at the second byte, and a length of 1 never gets
    // here because the count is already 1.
    if (got == static_cast<size_t>(lengthM) / 2) Midway();
    // Midway may have ended the blast with an underflow, after which neither an acknowledgement
    // nor a completion may follow.
    if (!inBlastM) return;
    if (got == static_cast<size_t>(lengthM)) {
      // The last byte is answered with 2 alone, even where the count is a multiple of four.
      Send({2});
      if (blastsM.size() < kMaxLoggedBlasts) blastsM.push_back(blastM);
      inBlastM = false;
      return;
    }
    if (got % 4 == 0) {
      if (lostAcksM > 0) {
        lostAcksM--;
      } else {
        // Sends the count modulo 256: 4, 8 and so on to 252, then 0 at 256 and 4 at 260. The two
        // low bits stay clear, which keeps it apart from the codes 1 and 2.
        Send({static_cast<uint8_t>(got & 0xFC)});
      }
    }
  }

  // The key and the error are sent once and then cleared, while underflows are counted down one
  // per pass. With a count of 2 the repeated blast fails as well. The underflow comes last because
  // it ends the blast.
  void Midway() {
    if (!keyMidM.empty()) Send(keyMidM), keyMidM.clear();
    if (errorM >= 0) Send({static_cast<uint8_t>(errorM)}), errorM = -1;
    if (underflowsM > 0) {
      underflowsM--;
      Underflow();
    }
  }

  // The header bytes and the length are kept on purpose, since Byte needs them to recognise the
  // repeat. The window is zeroed so that old bytes cannot form part of a match.
  void Underflow() {
    Send({1});
    inBlastM = false;
    headerM = 0;
    resyncM = true;
    memset(windowM, 0, sizeof windowM);
  }

  void WatchReset() {
    int fd = open(KeluPath(kCaptureBoardRegsPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    uint8_t w[4];
    bool ok = pread(fd, w, 4, 0) == 4;
    close(fd);
    if (!ok) return;
    bool held = KeluFrameGet32(w) & kFrontPanelResetBit;
    // The micro restarts when the bit is released, not while it is held. The restart leaves the
    // resync state, so the next byte is read as a command; counters, knobs and recorded blasts
    // survive it.
    if (heldM && !held) {
      resetsM++;
      ledsM = 1;
      inBlastM = false;
      resyncM = false;
      headerM = 0;
    }
    heldM = held;
  }

  void Tick() {
    int64_t now = NowMs();
    if (inBlastM && now - lastByteMsM > kStarveMs) {
      lastByteMsM = now;
      Underflow();
    }
    if (!heldKeyM.empty() && now >= nextResendMsM) {
      if (now >= holdUntilMsM) {
        heldKeyM.clear();
      } else {
        Send(heldKeyM);
        // Adding to the planned time instead of the current one keeps the repeats at a steady pace
        // when a pass runs late.
        nextResendMsM += kFrontPanelResendMs;
      }
    }
  }

  std::string Status() {
    char line[256];
    snprintf(line, sizeof line, "ok leds=%02x version=%s blasts=%zu resets=%d versions=%d bytes=%ld", ledsM,
             versionM.c_str(), blastsM.size(), resetsM, versionsM, bytesM);
    return line;
  }

  std::string BlastText(size_t i) {
    if (i >= blastsM.size()) return "error no such blast";
    std::string out = "ok carrier=" + std::to_string(blastsM[i].carrier) + " durations=";
    const std::vector<uint8_t>& b = blastsM[i].body;
    for (size_t k = 0; k < b.size(); k++) {
      unsigned v = b[k];
      // A 1 announces a 16-bit duration, low byte first: 05 01 2C 01 reads "5,300". A 1 with fewer
      // than two bytes behind it counts as itself.
      if (v == 1 && k + 2 < b.size()) v = b[k + 1] | b[k + 2] << 8, k += 2;
      if (out.back() != '=') out += ',';
      out += std::to_string(v);
    }
    return out;
  }

  std::string Request(const std::string& text) {
    std::istringstream in(text);
    std::string op;
    in >> op;
    if (op == "stop") {
      // The loop ends only after this pass, so the "ok" still reaches the caller.
      runningM = false;
      return "ok";
    }
    if (op == "status") return Status();
    if (op == "blast") {
      size_t i = 0;
      in >> i;
      return BlastText(i);
    }
    if (op == "send") {
      std::vector<uint8_t> p = ParseHex(in);
      int hold = 0;
      in >> hold;
      if (p.empty()) return "error bad bytes";
      Send(p);
      // A hold no longer than the resend interval is a single press. A longer one replaces the key
      // held before.
      if (hold > kFrontPanelResendMs) {
        heldKeyM = p;
        nextResendMsM = NowMs() + kFrontPanelResendMs;
        holdUntilMsM = NowMs() + hold;
      }
      return "ok";
    }
    if (op == "knob") {
      std::string which;
      in >> which;
      if (which == "underflow") in >> underflowsM;
      else if (which == "lostacks") in >> lostAcksM;
      else if (which == "error") in >> std::hex >> errorM;
      else if (which == "keymid") keyMidM = ParseHex(in);
      else if (which == "capture") Send(CapturePackets(ParseHex(in)));
      else return "error unknown knob";
      return "ok";
    }
    return "error unknown request";
  }

  // The parameter refers to the entry in clientsM, so setting it to -1 tells the loop that the
  // client is gone.
  void Serve(int& fd) {
    std::vector<uint8_t> frame;
    ssize_t n = KeluFrameReceive(fd, &frame, kControlBytes, nullptr);
    if (n <= 0) {
      close(fd);
      fd = -1;
      return;
    }
    std::string answer = Request(std::string(frame.begin(), frame.end()));
    std::vector<uint8_t> reply(answer.begin(), answer.end());
    KeluFrameSend(fd, reply);
  }

  std::string deviceM, versionM;
  int masterM = -1, slaveM = -1, controlM = -1;
  std::vector<int> clientsM;
  bool runningM = true;
  unsigned ledsM = 1;
  int asM = 0, versionsM = 0, resetsM = 0;
  long bytesM = 0;
  bool heldM = false;
  uint8_t headerBytesM[4] = {};
  uint8_t windowM[4] = {};
  bool resyncM = false;
  int headerM = 0;
  bool inBlastM = false;
  int lengthM = 0;
  Blast blastM;
  std::vector<Blast> blastsM;
  int64_t lastByteMsM = 0;
  int underflowsM = 0, lostAcksM = 0;
  // -1 means no error is pending, which leaves 0 usable as an error code.
  int errorM = -1;
  std::vector<uint8_t> keyMidM;
  std::vector<uint8_t> heldKeyM;
  int64_t nextResendMsM = 0, holdUntilMsM = 0;
};

}  // namespace

// Runs the micro in the calling process and does not return until a "stop" request; false means
// that it could not open.
bool KeluFrontPanelServe(const std::string& device, const std::string& version) {
  Micro micro(device, version);
  if (!micro.Open()) return false;
  micro.Serve();
  return true;
}

namespace {

constexpr char kKind[] = "frontpanel";

// The description: the device's box path and the version it reports.
void ServeIfAsked() {
  std::optional<Micro> micro;
  KeluServeSimulatorIfAsked(
      kKind,
      [&](const std::string& description) {
        std::vector<std::string> fields;
        if (!KeluSimulatorParseFields(description, &fields) || fields.size() != 2) return false;
        micro.emplace(fields[0], fields[1]);
        return micro->Open();
      },
      [&] { micro->Serve(); });
}

// Evaluated before main, so a process started as the front panel serves from here.
[[maybe_unused]] const bool kServedG = (ServeIfAsked(), true);

}  // namespace

pid_t KeluFrontPanelStart(const std::string& device, const std::string& version) {
  return KeluSpawnSimulator(kKind, KeluSimulatorFields({device, version}));
}

// An empty string means that there was no connection or no answer; the micro's own answers start
// with "ok" or "error".
std::string KeluFrontPanelControl(const std::string& request, const std::string& device) {
  int fd = KeluFrameConnect(KeluPath(device) + ".ctl");
  if (fd < 0) return "";
  std::vector<uint8_t> frame(request.begin(), request.end());
  std::string answer;
  if (KeluFrameSend(fd, frame) && KeluFrameReceive(fd, &frame, kControlBytes, nullptr) > 0)
    answer.assign(frame.begin(), frame.end());
  close(fd);
  return answer;
}

void KeluFrontPanelStop(pid_t pid, const std::string& device) {
  // A failed start leaves no child to wait for, and waitpid with -1 would wait for any child of
  // the caller.
  if (pid <= 0) return;
  KeluFrontPanelControl("stop", device);
  waitpid(pid, nullptr, 0);
}
