#include "platform/avdecoder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/avpicture.h"
#include "platform/devshim_wire.h"
#include "platform/kelupath.h"
#include "platform/simprocess.h"

namespace {

const char* const kNodeNames[kDecNodeCount] = {"mpeg0v", "mpeg0a", "mp2", "mixaud2"};
const char* const kEsNames[kDecNodeCount] = {"mpeg0v.m2v", "mpeg0a.mp2", "mp2.mp2", nullptr};

volatile sig_atomic_t gStop = 0;
void OnTerm(int) { gStop = 1; }

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// A record holds at most "KELU_DECODER_RECORD_MAX_MB" megabytes (256 by
// default), then begins again: a box left playing for hours must not fill
// the host's disk, and the latest of what the decoder got is what is looked at.
uint64_t RecordLimit() {
  static const uint64_t limit = [] {
    const char* text = getenv("KELU_DECODER_RECORD_MAX_MB");
    char* end = nullptr;
    unsigned long long mb = text ? strtoull(text, &end, 10) : 0;
    if (!text || end == text || *end != '\0' || mb == 0 || mb > (1ULL << 20)) mb = 256;
    return static_cast<uint64_t>(mb) << 20;
  }();
  return limit;
}

// Bytes written to each open record since it began, by descriptor; one past
// the table is not written to.
constexpr int kRecordTable = 1024;
uint64_t gRecorded[kRecordTable];

int OpenRecord(const std::string& name) {
  int fd = open((KeluPath("/var/decoder/") + name).c_str(),
                O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0 && fd < kRecordTable) gRecorded[fd] = 0;
  return fd;
}

void Put(int fd, const void* bytes, size_t n) {
  if (fd < 0 || fd >= kRecordTable || n > RecordLimit()) return;
  if (gRecorded[fd] + n > RecordLimit()) {
    // A reader may have emptied the record since: its size is the truth.
    struct stat st;
    gRecorded[fd] = fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : RecordLimit();
    if (gRecorded[fd] + n > RecordLimit()) {
      if (ftruncate(fd, 0) != 0) return;
      gRecorded[fd] = 0;
    }
  }
  gRecorded[fd] += n;
  const char* p = static_cast<const char*>(bytes);
  while (fd >= 0 && n > 0) {
    ssize_t k = write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return;  // a full disk loses records, not the decoder
    p += k;
    n -= static_cast<size_t>(k);
  }
}

void PutLine(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PutLine(int fd, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n > 0) Put(fd, line, static_cast<size_t>(n < static_cast<int>(sizeof line) ? n : sizeof line - 1));
}

// Cuts a byte stream into PES packets; packs, system headers and other
// streams are skipped, bytes without a start code are dropped until one. A
// video packet of length 0 runs to the next system start code: its payload
// is passed on as it comes. The video decoder also takes the elementary
// stream outside a packet, as a board's does: a play that starts at a
// record's sequence header (or its I picture) after a flush writes it
// without the PES header before it, and the picture must still show.
class PesParser {
 public:
  explicit PesParser(bool video) : videoM(video) {}
  // payload(bytes, n, hasPts, pts)
  template <class F>
  void Feed(const uint8_t* bytes, size_t n, F&& payload) {
    pendingM.insert(pendingM.end(), bytes, bytes + n);
    size_t at = 0;
    for (;;) {
      if (unboundedM) {
        size_t end = at;
        while (end + 4 <= pendingM.size() &&
               !(pendingM[end] == 0 && pendingM[end + 1] == 0 && pendingM[end + 2] == 1 && pendingM[end + 3] >= 0xB9))
          end++;
        bool found = end + 4 <= pendingM.size();
        if (!found) {
          // Keeps what may begin a start code for the next write.
          end = pendingM.size();
          while (end > at && pendingM.size() - end < 3 && pendingM[end - 1] <= 1) end--;
        }
        if (end > at) payload(pendingM.data() + at, end - at, unboundedPtsM, ptsM);
        if (end > at) unboundedPtsM = false;
        at = end;
        if (!found) break;
        unboundedM = false;
        continue;
      }
      while (at + 3 <= pendingM.size() &&
             !(pendingM[at] == 0 && pendingM[at + 1] == 0 && pendingM[at + 2] == 1))
        at++;
      if (at + 6 > pendingM.size()) break;
      uint8_t id = pendingM[at + 3];
      size_t whole;
      if (id == 0xBA) {
        if (at + 14 > pendingM.size()) break;
        whole = (pendingM[at + 4] >> 6) == 1 ? 14 + (pendingM[at + 13] & 7) : 12;
      } else if ((id & 0xF0) == 0xE0 && pendingM[at + 4] == 0 && pendingM[at + 5] == 0) {
        if (at + 9 > pendingM.size() || at + 9 + pendingM[at + 8] > pendingM.size()) break;
        const uint8_t* p = pendingM.data() + at;
        unboundedPtsM = (p[7] & 0x80) != 0 && p[8] >= 5;
        if (unboundedPtsM) ptsM = Pts(p + 9);
        unboundedM = true;
        at += 9 + p[8];
        continue;
      } else if (id >= 0xBB) {
        whole = 6 + (static_cast<size_t>(pendingM[at + 4]) << 8 | pendingM[at + 5]);
      } else if (videoM && id < 0xB9) {
        // The elementary stream outside a packet: payload up to the next
        // system start code, without a PTS.
        unboundedM = true;
        unboundedPtsM = false;
        continue;
      } else {
        at += 3;  // a start code the decoder does not take
        continue;
      }
      if (at + whole > pendingM.size()) break;
      const uint8_t* p = pendingM.data() + at;
      bool mine = (id & 0xF0) == 0xE0 || (id & 0xE0) == 0xC0;
      if (mine && whole >= 9 && (p[6] & 0xC0) == 0x80) {
        size_t start = 9 + p[8];
        bool hasPts = (p[7] & 0x80) != 0 && p[8] >= 5;
        uint64_t pts = 0;
        if (hasPts) pts = Pts(p + 9);
        if (start < whole) payload(p + start, whole - start, hasPts, pts);
      }
      at += whole;
    }
    pendingM.erase(pendingM.begin(), pendingM.begin() + static_cast<std::ptrdiff_t>(at));
  }
  size_t Pending() const { return pendingM.size(); }
  void Clear() {
    pendingM.clear();
    unboundedM = false;
  }

 private:
  static uint64_t Pts(const uint8_t* p) {
    return (static_cast<uint64_t>(p[0] & 0x0E) << 29) | (static_cast<uint64_t>(p[1]) << 22) |
           (static_cast<uint64_t>(p[2] & 0xFE) << 14) | (static_cast<uint64_t>(p[3]) << 7) | (p[4] >> 1);
  }

  bool videoM;
  std::vector<uint8_t> pendingM;
  bool unboundedM = false;
  bool unboundedPtsM = false;
  uint64_t ptsM = 0;
};

struct Picture {
  uint64_t bytes = 0;
  int type = 0;  // 1 I, 2 P, 3 B
  int tref = 0;
  bool hasPts = false;
  uint64_t pts = 0;
  KeluDecoderTimeCode gop{};
  uint64_t number = 0;  // in stream order, as the picture decoder knows it
};

class Node {
 public:
  explicit Node(KeluDecoderNode kind) : kindM(kind) {
    std::string name = kNodeNames[kind];
    traceM = OpenRecord(name + ".trace");
    writtenM = OpenRecord(name + ".written");
    if (kEsNames[kind]) esM = OpenRecord(kEsNames[kind]);
    if (kind == kDecNodeVideo) {
      picturesM = OpenRecord(name + ".pictures");
      windowM = OpenRecord(name + ".window");
      screenM.Open();
      ShowWindow(0, shownWindowM);
    }
    if (kind == kDecNodeMixer) {
      esM = OpenRecord(name + ".raw");
      wavM = open((KeluPath("/var/decoder/") + name + ".wav").c_str(),
                  O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
      WavHeader();
    }
  }

  void Trace(int64_t now, const char* request, int64_t value, int64_t answer) {
    PutLine(traceM, "%lld %s %lld %lld\n", static_cast<long long>(now), request,
            static_cast<long long>(value), static_cast<long long>(answer));
  }

  // Moves the node's state on to `now`.
  void Advance(int64_t now) {
    if (kindM == kDecNodeVideo) {
      AdvanceWindow(now);
      AdvanceVideo(now);
    } else if (kindM == kDecNodeMixer) {
      if (startedM) {
        uint64_t due = static_cast<uint64_t>((now - drainFromM) / (1000000000LL / kKeluMixerRate));
        uint64_t n = due < levelM ? due : levelM;
        levelM -= n;
        drainFromM += static_cast<int64_t>(due) * (1000000000LL / kKeluMixerRate);
      } else {
        drainFromM = now;
      }
    } else if (startedM && bitRateM > 0) {
      uint64_t due = static_cast<uint64_t>(now - drainFromM) * bitRateM / 8 / 1000000000ULL;
      if (due > 0) {
        uint64_t n = due < levelM ? due : levelM;
        levelM -= n;
        drainFromM += static_cast<int64_t>(due * 8 * 1000000000ULL / bitRateM);
      }
    } else {
      drainFromM = now;
    }
  }

  // Whether the buffer empties by itself: a write waits for room only then.
  bool Drains() const { return kindM == kDecNodeVideo && playingM && !pausedM; }

  // Nanoseconds until the node next changes by itself (-1: never).
  int64_t NextChange(int64_t now) const {
    if (kindM == kDecNodeVideo) {
      int64_t next = playingM && !pausedM ? (nextShowM > now ? nextShowM - now : 0) : -1;
      if (stepM < stepsM) {
        int64_t step = moveFromM + (stepM + 1) * kKeluWindowStepNs - now;
        if (step < 0) step = 0;
        next = next < 0 || step < next ? step : next;
      }
      return next;
    }
    return startedM && levelM > 0 ? 1000000 : -1;
  }

  // Takes what fits; `trace` false leaves the trace line to the caller.
  ssize_t Write(int64_t now, const uint8_t* bytes, uint32_t n, bool trace = true) {
    Advance(now);
    uint32_t room;
    if (kindM == kDecNodeMixer) {
      uint64_t freeSamples = kKeluMixerBufferSamples - levelM;
      room = static_cast<uint32_t>(freeSamples * 2);
      if (n % 2) n--;  // whole samples only
    } else {
      uint64_t cap = kindM == kDecNodeVideo ? kKeluVideoBufferBytes : kKeluAudioBufferBytes;
      uint64_t used = Level();
      room = used >= cap ? 0 : static_cast<uint32_t>(cap - used);
    }
    uint32_t take = n < room ? n : room;
    Put(writtenM, bytes, take);
    if (kindM == kDecNodeMixer) {
      Put(esM, bytes, take);
      std::vector<uint8_t> le(bytes, bytes + take);
      for (uint32_t i = 0; i + 1 < take; i += 2) std::swap(le[i], le[i + 1]);
      if (wavM >= 0 && 44 + (samplesM + take / 2) * 2 > RecordLimit() && ftruncate(wavM, 44) == 0)
        samplesM = 0;
      if (wavM >= 0 && pwrite(wavM, le.data(), take, 44 + static_cast<off_t>(samplesM) * 2) == take)
        samplesM += take / 2;
      WavHeader();
      levelM += take / 2;
    } else {
      pesM.Feed(bytes, take, [&](const uint8_t* p, size_t k, bool hasPts, uint64_t pts) {
        Put(esM, p, k);
        if (kindM == kDecNodeVideo) {
          Video(p, k, hasPts, pts);
        } else {
          Audio(p, k);
        }
      });
    }
    if (trace) Trace(now, "write", n, take);
    if (kindM == kDecNodeVideo) {
      lastWriteM = now;
      AdvanceVideo(now);
    }
    return take;
  }

  int32_t Ioctl(int64_t now, uint32_t command, uint64_t value, uint8_t* block, uint32_t blockBytes,
                uint8_t* data, uint32_t dataBytes, uint32_t* dataAnswered) {
    Advance(now);
    int32_t answer = kindM == kDecNodeVideo   ? VideoIoctl(now, command, value, block, data, dataBytes, dataAnswered)
                     : kindM == kDecNodeMixer ? MixerIoctl(now, command, block)
                                              : AudioIoctl(now, command, value, block, blockBytes);
    char name[16];
    snprintf(name, sizeof name, "%u", command);
    Trace(now, name, static_cast<int64_t>(value), answer);
    return answer;
  }

 private:
  uint64_t Level() const {
    if (kindM == kDecNodeVideo) return esPendingM + pesM.Pending();
    return levelM + pesM.Pending();
  }

  void WavHeader() {
    if (wavM < 0) return;
    uint8_t h[44];
    auto le32 = [&](int at, uint32_t v) {
      for (int i = 0; i < 4; i++) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto le16 = [&](int at, uint32_t v) {
      h[at] = static_cast<uint8_t>(v);
      h[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    uint32_t data = static_cast<uint32_t>(samplesM * 2);
    memcpy(h, "RIFF", 4);
    le32(4, 36 + data);
    memcpy(h + 8, "WAVEfmt ", 8);
    le32(16, 16);
    le16(20, 1);
    le16(22, 1);
    le32(24, kKeluMixerRate);
    le32(28, kKeluMixerRate * 2);
    le16(32, 2);
    le16(34, 16);
    memcpy(h + 36, "data", 4);
    le32(40, data);
    if (pwrite(wavM, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) return;
  }

  // --- audio ---
  void Audio(const uint8_t* p, size_t n) {
    levelM += n;
    for (size_t i = 0; bitRateM == 0 && i < n; i++) {
      headerM.push_back(p[i]);
      if (headerM.size() > 4) headerM.erase(headerM.begin());
      if (headerM.size() == 4 && headerM[0] == 0xFF && (headerM[1] & 0xE0) == 0xE0) {
        static const uint32_t kL2[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
        static const uint32_t kL3[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
        static const uint32_t kL1[16] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0};
        int layer = (headerM[1] >> 1) & 3;  // 3: layer I, 2: II, 1: III
        int index = headerM[2] >> 4;
        uint32_t kbps = layer == 3 ? kL1[index] : layer == 2 ? kL2[index] : layer == 1 ? kL3[index] : 0;
        bitRateM = kbps * 1000;
      }
    }
  }

  int32_t AudioIoctl(int64_t now, uint32_t command, uint64_t value, uint8_t* block, uint32_t blockBytes) {
    bool mp2 = kindM == kDecNodeMp2;
    if (command == kAudSetMode) return value <= 3 ? 0 : -EINVAL;
    if (!mp2) {
      switch (command) {
        case kAudBufferLevel: return static_cast<int32_t>((Level() / 64) & 0xFFFF);
        case kAudInit: return 0;
        case kAudAvSync: syncM = value != 0; return 0;
        case kAudFlush: levelM = 0; pesM.Clear(); return 0;
        case kAudStop: startedM = false; return 0;
        case kAudStart: startedM = true; drainFromM = now; return 0;
        default: break;
      }
    } else {
      switch (command) {
        case kMp2SetStc: stcM = value & 0xFFFFFFFFu; return 0;
        case kMp2Stop: startedM = false; return 0;
        case kMp2Start: startedM = true; drainFromM = now; return 0;
        case kMp2FreeBytes: {
          uint64_t used = Level();
          uint32_t free = used >= kKeluAudioBufferBytes ? 0 : static_cast<uint32_t>(kKeluAudioBufferBytes - used);
          if (blockBytes < 4) return -EFAULT;
          memcpy(block, &free, 4);
          return 0;
        }
        case kMp2Parameters: return 0;
        default: break;
      }
    }
    return -EINVAL;
  }

  // --- mixer ---
  int32_t MixerIoctl(int64_t now, uint32_t command, uint8_t* block) {
    switch (command) {
      case kMixStart: startedM = true; drainFromM = now; return 0;
      case kMixStop: startedM = false; return 0;
      case kMixFlush: levelM = 0; return 0;
      case kMixStatus: {
        KeluMixerStatus s{startedM && levelM > 0 ? 1 : 0,
                          static_cast<int32_t>(kKeluMixerBufferSamples - levelM)};
        memcpy(block, &s, sizeof s);
        return 0;
      }
      default: return -EINVAL;
    }
  }

  // --- video ---
  // Scans the payload for start codes; `esAtM` counts every byte so far.
  void Video(const uint8_t* p, size_t n, bool hasPts, uint64_t pts) {
    if (hasPts) {
      ptsPendingM = true;
      ptsM = pts;
      ptsFromM = esAtM;
    }
    esPendingM += n;
    for (size_t i = 0; i < n; i++) {
      codedM.push_back(p[i]);
      esAtM++;
      ScanByte(p[i]);
    }
    // Bytes no picture start closes are not kept without end.
    if (codedM.size() > kMaxCodedBytes) {
      codedM.clear();
      codedFromM = esAtM;
    }
  }

  // Start codes are found on every byte; a header's fields are its first
  // eight bytes, or fewer when the next start code comes sooner.
  void ScanByte(uint8_t b) {
    if (prefixM) {
      prefixM = false;
      zerosM = 0;
      if (collectingM) Header();
      headerCodeM = b;
      headerAtM = esAtM - 4;
      hdrM.clear();
      collectingM = StartCode();
      return;
    }
    if (collectingM) {
      hdrM.push_back(b);
      if (hdrM.size() == 8) Header();
    }
    if (b == 1 && zerosM >= 2) prefixM = true;
    zerosM = b == 0 ? zerosM + 1 : 0;
  }

  // At a start code: closes the picture in progress. False when the
  // header needs no fields.
  bool StartCode() {
    int code = headerCodeM;
    if ((code == 0x00 || code == 0xB3 || code == 0xB8 || code == 0xB7) && inPictureM) ClosePicture(headerAtM);
    if (code == 0xB7) EndOfStream();
    return code == 0x00 || code == 0xB3 || code == 0xB8;
  }

  void Header() {
    collectingM = false;
    hdrM.resize(8, 0);
    const uint8_t* h = hdrM.data();
    if (headerCodeM == 0xB3) {
      aspectM = h[3] >> 4;
      static const int kNum[9] = {0, 24000, 24, 25, 30000, 30, 50, 60000, 60};
      static const int kDen[9] = {1, 1001, 1, 1, 1001, 1, 1, 1001, 1};
      int rate = h[3] & 15;
      if (rate >= 1 && rate <= 8) {
        periodM = 1000000000LL * kDen[rate] / kNum[rate];
        ptsPeriodM = (90000LL * kDen[rate] + kNum[rate] / 2) / kNum[rate];
      }
    } else if (headerCodeM == 0xB8) {
      gopM.hours = static_cast<uint8_t>((h[0] >> 2) & 31);
      gopM.minutes = static_cast<uint8_t>(((h[0] & 3) << 4) | (h[1] >> 4));
      gopM.seconds = static_cast<uint8_t>(((h[1] & 7) << 3) | (h[2] >> 5));
      gopM.frames = static_cast<uint8_t>(((h[2] & 31) << 1) | (h[3] >> 7));
    } else {
      current_ = Picture{};
      current_.tref = (h[0] << 2) | (h[1] >> 6);
      current_.type = (h[1] >> 3) & 7;
      current_.gop = gopM;
      if (ptsPendingM && headerAtM >= ptsFromM) {
        current_.hasPts = true;
        current_.pts = ptsM;
        ptsPendingM = false;
      }
      inPictureM = true;
    }
  }

  void ClosePicture(uint64_t end) {
    current_.number = ++numberM;
    // The picture decodes in stream order, with the headers before it.
    if (closedAtM >= codedFromM && end <= codedFromM + codedM.size() && end > closedAtM)
      pictureDecoderM.Feed(codedM.data() + (closedAtM - codedFromM), end - closedAtM, current_.number);
    if (end >= codedFromM && end <= codedFromM + codedM.size()) {
      codedM.erase(codedM.begin(), codedM.begin() + static_cast<std::ptrdiff_t>(end - codedFromM));
      codedFromM = end;
    }
    current_.bytes = end - closedAtM;
    closedAtM = end;
    inPictureM = false;
    // Display order: a B picture shows at once, a reference picture when
    // the next reference arrives.
    if (current_.type == 3) {
      displayM.push_back(current_);
    } else {
      FlushReference();
      heldM = current_;
      holdingM = true;
    }
  }

  void FlushReference() {
    if (holdingM) displayM.push_back(heldM);
    holdingM = false;
  }

  // The last picture of a stream is shown, and decoded, without waiting
  // for the next reference.
  void EndOfStream() {
    FlushReference();
    pictureDecoderM.Drain();
  }

  // What the screen shows: the last decoded picture, unless blanked.
  void Publish() {
    if (decodedM && !blankM && !standbyM) {
      screenM.Show(screenPictureM);
    } else {
      screenM.Hide();
    }
  }

  void Flush() {
    // A picture without a PTS no longer follows the old stream's.
    freshM = true;
    ptsKnownM = false;
    displayM.clear();
    holdingM = false;
    inPictureM = false;
    collectingM = prefixM = false;
    zerosM = 0;
    hdrM.clear();
    pesM.Clear();
    esPendingM = 0;
    closedAtM = esAtM;
    codedM.clear();
    codedFromM = esAtM;
    pictureDecoderM.Flush();
    ptsPendingM = false;
  }

  uint64_t Stc(int64_t now) const {
    if (!stcSetM) return 0;
    return (stcBaseM + static_cast<uint64_t>((now - stcAtM) / 100000 * 9)) & 0x1FFFFFFFFULL;
  }

  // Takes the next picture to show; false when none may show yet.
  bool Next(int64_t now, Picture* out) {
    while (!displayM.empty()) {
      Picture p = displayM.front();
      if (scanModeM && p.type != 1) {
        Drain(p);
        displayM.pop_front();
        continue;
      }
      if (syncM && stcSetM && p.hasPts && p.pts > Stc(now) && !unsyncedM) return false;
      unsyncedM = false;
      displayM.pop_front();
      *out = p;
      return true;
    }
    return false;
  }

  void Drain(const Picture& p) { esPendingM = esPendingM > p.bytes ? esPendingM - p.bytes : 0; }

  void Show(int64_t now, const Picture& p) {
    Drain(p);
    shownM++;
    // A picture without a PTS follows the one before it.
    if (p.hasPts) {
      shownPtsM = p.pts;
      ptsKnownM = true;
    } else if (ptsKnownM) {
      shownPtsM = (shownPtsM + static_cast<uint64_t>(ptsPeriodM)) & 0x1FFFFFFFFULL;
    }
    onScreenM = p;
    haveScreenM = true;
    if (ptsKnownM) freshM = false;
    if (!stcSetM && p.hasPts) {
      stcSetM = true;
      stcBaseM = p.pts;
      stcAtM = now;
    }
    if (unblankAfterM > 0 && --unblankAfterM == 0) blankM = false;
    if (pictureDecoderM.Take(p.number, &screenPictureM)) decodedM = true;

    Publish();
    static const char kTypes[] = "?IPBD???";
    PutLine(picturesM, "%lld %llu %c %d %lld\n", static_cast<long long>(now),
            static_cast<unsigned long long>(shownM), kTypes[p.type & 7], p.tref,
            ptsKnownM ? static_cast<long long>(shownPtsM) : -1LL);
    holdLeftM = repeatM;
  }

  void AdvanceVideo(int64_t now) {
    if (!playingM || pausedM) return;
    if (idleM) {
      // The first picture after a gap shows when it is there.
      if (displayM.empty()) return;
      idleM = false;
      nextShowM = now;
    }
    while (nextShowM <= now) {
      if (holdLeftM > 0) {
        holdLeftM--;
      } else {
        Picture p;
        if (Next(nextShowM, &p)) {
          Show(nextShowM, p);
        } else if (displayM.empty() && (inPictureM || holdingM) && pesM.Pending() == 0 &&
                   nextShowM >= lastWriteM + periodM) {
          // Starved for a frame period: the end of the stream, whose last
          // picture no start code closes.
          if (inPictureM) ClosePicture(esAtM);
          EndOfStream();
          continue;
        } else if (displayM.empty()) {
          idleM = true;
          return;
        }
      }
      nextShowM += periodM;
    }
  }

  int32_t VideoIoctl(int64_t now, uint32_t command, uint64_t value, uint8_t* block, uint8_t* data,
                     uint32_t dataBytes, uint32_t* dataAnswered) {
    uint32_t v = static_cast<uint32_t>(value);
    switch (command) {
      case kVidPlay:
      case kVidStartDecode:
        if (!playingM || pausedM) nextShowM = now;
        playingM = true;
        pausedM = false;
        scanModeM = command == kVidPlay ? false : scanModeM;
        AdvanceVideo(now);
        return 0;
      case kVidPause: pausedM = true; return 0;
      case kVidStopDecode:
      case kVidStop: playingM = false; return 0;
      case kVidReset:
      case kVidFlush: Flush(); return 0;
      case kVidBufferLevel: return static_cast<int32_t>((Level() / 32) & 0xFFFF);
      case kVidRepeat: repeatM = v > 15 ? 15 : static_cast<int>(v); return 0;
      case kVidSetStcHigh:
        stcBaseM = (Stc(now) & 0x3FFFFFFFULL) | (static_cast<uint64_t>(v & 7) << 30);
        stcAtM = now;
        stcSetM = true;
        return 0;
      case kVidSetStcLow:
        stcBaseM = (Stc(now) & ~0x3FFFFFFFULL) | (v & 0x3FFFFFFFu);
        stcAtM = now;
        stcSetM = true;
        return 0;
      case kVidGetStcHigh: return static_cast<int32_t>(Stc(now) >> 30);
      case kVidGetStcLow: return static_cast<int32_t>(Stc(now) & 0x3FFFFFFF);
      case kVidAvSync: syncM = v != 0; return 0;
      case kVidReadRegister: {
        KeluDecoderRegisterRead r;
        memcpy(&r, block, sizeof r);
        if (r.reg != kKeluDecoderRegisterPts) return -EINVAL;
        uint32_t n = dataBytes < 4 ? dataBytes : 4;
        uint64_t pts = haveScreenM ? shownPtsM : 0;
        // After a flush the picture on screen is the old stream's: a board's
        // register follows the pictures it decodes, which run ahead of those
        // it shows, so it holds the new stream's first PTS as soon as that
        // picture is in. The sink's A/V check reads it against the new STC.
        if (freshM) {
          const Picture* next = nullptr;
          for (const Picture& q : displayM)
            if (!next && q.hasPts) next = &q;
          if (!next && holdingM && heldM.hasPts) next = &heldM;
          if (!next && inPictureM && current_.hasPts) next = &current_;
          if (next) pts = next->pts;
        }
        // As the PES header holds bits 0-29, marker bits set.
        uint8_t reg[4] = {static_cast<uint8_t>(pts >> 22), static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1),
                          static_cast<uint8_t>(pts >> 7), static_cast<uint8_t>(((pts << 1) & 0xFE) | 1)};
        if (data && n) memcpy(data, reg, n);
        else n = 0;
        *dataAnswered = n;
        return static_cast<int32_t>(n);
      }
      case kVidTimeCode: {
        KeluDecoderTimeCode t{};
        if (haveScreenM) {
          t = onScreenM.gop;
          uint32_t frames = t.frames + static_cast<uint32_t>(onScreenM.tref);
          uint32_t fps = static_cast<uint32_t>((1000000000LL + periodM / 2) / periodM);
          uint32_t secs = t.seconds + frames / fps, mins = t.minutes + secs / 60;
          t.frames = static_cast<uint8_t>(frames % fps);
          t.seconds = static_cast<uint8_t>(secs % 60);
          t.minutes = static_cast<uint8_t>(mins % 60);
          t.hours = static_cast<uint8_t>(t.hours + mins / 60);
        }
        memcpy(block, &t, sizeof t);
        return 0;
      }
      case kVidScanMode: scanModeM = true; return 0;
      case kVidStep: {
        Picture p;
        if (pausedM && Next(now, &p)) Show(now, p);
        return 0;
      }
      case kVidRestart:
        // The picture on screen keeps its periods: the repeat factor is what
        // paces trick play, one restart a buffer must not cut it short.
        unsyncedM = true;
        AdvanceVideo(now);
        return 0;
      case kVidNewStream: scanModeM = false; return 0;
      case kVidAspect: if (v < 1 || v > 3) return -EINVAL; setAspectM = static_cast<int>(v); return 0;
      case kVidDefaultAspect: setAspectM = 0; return 0;
      case kVidBlank: blankM = true; unblankAfterM = 0; Publish(); return 0;
      case kVidUnblank: blankM = false; unblankAfterM = 0; Publish(); return 0;
      case kVidUnblankAfter:
        unblankAfterM = static_cast<int>(v);
        if (v == 0) blankM = false;
        Publish();
        return 0;
      case kVidStandbyOn: standbyM = true; Publish(); return 0;
      case kVidStandbyOff: standbyM = false; Publish(); return 0;
      case kVidWss: {
        // The 625-line signalling word of the stream's aspect: 4:3 full
        // frame, or 16:9 anamorphic.
        KeluDecoderWss w{static_cast<uint16_t>(aspectM == 0 ? 1 : 0),
                         static_cast<uint16_t>(aspectM == 3 ? 0x7 : 0x8)};
        memcpy(block, &w, sizeof w);
        return 0;
      }
      case kVidWindow: {
        KeluDecoderWindow w;
        memcpy(&w, block, sizeof w);
        return MoveWindow(now, w);
      }
      case kVidGetWindow: {
        KeluDecoderWindowState state{};
        state.shown = shownWindowM;
        state.shown.transitionNs = stepM < stepsM ? moveFromM + stepsM * kKeluWindowStepNs - now : 0;
        state.target = targetM;
        state.steps = stepsM;
        memcpy(block, &state, sizeof state);
        return 0;
      }
      case kVidCaptionField1: case kVidCaptionField2: case kVidRfOutput: case kVidAudioStart:
      case kVidEvent58: case kVidAudioClockLock: case kVidSetAudioStcHigh: case kVidSetAudioStcLow:
        return 0;
      default: return -EINVAL;
    }
  }

  // --- scaling ---
  static bool OnScreen(const KeluDecoderWindow& w) {
    return w.left >= 0 && w.top >= 0 && w.right <= kKeluScreenWidth && w.bottom <= kKeluScreenHeight &&
           w.left < w.right && w.top < w.bottom;
  }

  static bool SameRect(const KeluDecoderWindow& a, const KeluDecoderWindow& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }

  int32_t MoveWindow(int64_t now, const KeluDecoderWindow& to) {
    if (!OnScreen(to) || to.transitionNs < 0) return -EINVAL;
    AdvanceWindow(now);
    // The window already on its way there (or there) at once: the move
    // goes on as it was.
    if (to.transitionNs < kKeluWindowStepNs && SameRect(to, targetM)) return 0;
    fromWindowM = shownWindowM;
    targetM = to;
    moveFromM = now;
    stepM = 0;
    stepsM = static_cast<int32_t>(to.transitionNs / kKeluWindowStepNs);
    if (stepsM == 0) ShowWindow(now, to);
    return 0;
  }

  // The steps of a move that are due by `now`, each recorded.
  void AdvanceWindow(int64_t now) {
    while (stepM < stepsM && moveFromM + (stepM + 1) * kKeluWindowStepNs <= now) {
      stepM++;
      auto at = [&](int16_t a, int16_t b) {
        return static_cast<int16_t>(a + (static_cast<int32_t>(b) - a) * stepM / stepsM);
      };
      KeluDecoderWindow w{};
      w.left = at(fromWindowM.left, targetM.left);
      w.top = at(fromWindowM.top, targetM.top);
      w.right = at(fromWindowM.right, targetM.right);
      w.bottom = at(fromWindowM.bottom, targetM.bottom);
      ShowWindow(moveFromM + stepM * kKeluWindowStepNs, w);
    }
  }

  void ShowWindow(int64_t at, const KeluDecoderWindow& w) {
    shownWindowM = w;
    shownWindowM.transitionNs = 0;
    screenM.Window(w.left, w.top, w.right, w.bottom);
    PutLine(windowM, "%lld %d %d %d %d\n", static_cast<long long>(at), w.left, w.top, w.right, w.bottom);
  }

  KeluDecoderNode kindM;
  int traceM = -1, writtenM = -1, esM = -1, picturesM = -1, wavM = -1, windowM = -1;
  KeluDecoderWindow shownWindowM{0, 0, kKeluScreenWidth, kKeluScreenHeight, {0, 0}, 0};
  KeluDecoderWindow fromWindowM = shownWindowM, targetM = shownWindowM;
  int64_t moveFromM = 0;
  int32_t stepM = 0, stepsM = 0;
  PesParser pesM{kindM == kDecNodeVideo};
  bool startedM = false, syncM = false;
  uint64_t levelM = 0;
  int64_t drainFromM = 0;
  uint64_t bitRateM = 0;
  std::vector<uint8_t> headerM;
  uint64_t stcM = 0;
  uint64_t samplesM = 0;

  // Video.
  std::vector<uint8_t> hdrM;
  int headerCodeM = -1, zerosM = 0;
  bool prefixM = false, collectingM = false;
  uint64_t headerAtM = 0, esAtM = 0, closedAtM = 0, esPendingM = 0;
  bool ptsPendingM = false;
  uint64_t ptsM = 0, ptsFromM = 0;
  KeluDecoderTimeCode gopM{};
  Picture current_, heldM, onScreenM;
  bool inPictureM = false, holdingM = false, haveScreenM = false;
  bool freshM = false;  // flushed, nothing of the new stream shown yet
  std::deque<Picture> displayM;
  int64_t periodM = 1000000000LL * 1001 / 30000, ptsPeriodM = 3003;
  bool ptsKnownM = false;
  int64_t nextShowM = 0, lastWriteM = 0;
  bool playingM = false, pausedM = false, scanModeM = false, idleM = false;
  int repeatM = 0, holdLeftM = 0;
  bool unsyncedM = false;  // a restart: the next picture does not wait for the STC
  bool stcSetM = false;
  uint64_t stcBaseM = 0;
  int64_t stcAtM = 0;
  uint64_t shownM = 0, shownPtsM = 0;
  int aspectM = 0, setAspectM = 0;
  bool blankM = false, standbyM = false;
  int unblankAfterM = 0;
  // The picture behind the OSD.
  static constexpr size_t kMaxCodedBytes = 8u << 20;
  std::vector<uint8_t> codedM;  // the stream's bytes from codedFromM on
  uint64_t codedFromM = 0, numberM = 0;
  KeluPictureDecoder pictureDecoderM;
  KeluScreenWriter screenM;
  KeluScreenPicture screenPictureM;
  bool decodedM = false;
};

class Decoder {
 public:
  bool Open() {
    manualM = getenv("KELU_DECODER_CLOCK") && strcmp(getenv("KELU_DECODER_CLOCK"), "manual") == 0;
    if (const char* stall = getenv("KELU_DECODER_STALL_MS")) {
      char* end = nullptr;
      long ms = strtol(stall, &end, 10);
      if (*stall && !*end && ms > 0 && ms <= 3600000) stallNsM = ms * 1000000LL;
    }
    startM = MonotonicNs();
    std::string records = KeluPath("/var/decoder");
    std::string sockets = KeluPath(kKeluDecoderSocketDir);
    if (!KeluMakeDirs(records) || !KeluMakeDirs(sockets)) return false;
    int mem2 = open(KeluPath("/dev/mem2").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (mem2 < 0 || ftruncate(mem2, kKeluMem2Bytes) != 0) return false;
    close(mem2);
    for (int n = 0; n < kDecNodeCount; n++) {
      nodesM[n] = std::make_unique<Node>(static_cast<KeluDecoderNode>(n));
      std::string path = sockets + "/" + kNodeNames[n];
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      if (path.size() >= sizeof addr.sun_path) return false;
      memcpy(addr.sun_path, path.c_str(), path.size() + 1);
      unlink(path.c_str());
      listenM[n] = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      if (listenM[n] < 0 || bind(listenM[n], reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
          chmod(path.c_str(), 0600) != 0 || listen(listenM[n], 8) != 0)
        return false;
    }
    return true;
  }

  void Serve() {
    // SIGTERM stays blocked but inside ppoll: one that lands between the
    // stop check and the wait would otherwise leave the wait endless.
    sigset_t term, waitMask;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    signal(SIGTERM, OnTerm);
    std::vector<unsigned char> packet(kDevMaxPacket);
    while (!gStop) {
      std::vector<pollfd> fds;
      for (int n = 0; n < kDecNodeCount; n++) fds.push_back({listenM[n], POLLIN, 0});
      for (const Client& c : clientsM) fds.push_back({c.fd, POLLIN, 0});
      int64_t now = Now();
      int timeout = -1;
      auto within = [&](int64_t ns) {
        int ms = static_cast<int>(ns / 1000000) + 1;
        timeout = timeout < 0 || ms < timeout ? ms : timeout;
      };
      if (!manualM) {
        for (auto& node : nodesM) {
          int64_t next = node->NextChange(now);
          if (next >= 0) within(next);
        }
        for (const Client& c : clientsM)
          if (c.waiting) within(c.progressAt + stallNsM > now ? c.progressAt + stallNsM - now : 0);
      }
      timespec limit{timeout / 1000, (timeout % 1000) * 1000000L};
      int r = ppoll(fds.data(), fds.size(), timeout < 0 ? nullptr : &limit, &waitMask);
      if (r < 0 && errno != EINTR) break;
      now = Now();
      for (auto& node : nodesM) node->Advance(now);
      ServeWaiting(now);
      if (r <= 0) continue;
      for (int n = 0; n < kDecNodeCount; n++) {
        if (!(fds[n].revents & POLLIN)) continue;
        int fd = accept4(listenM[n], nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        DevOpenAnswer answer{0};
        if (send(fd, &answer, sizeof answer, MSG_NOSIGNAL) != sizeof answer) {
          close(fd);
          continue;
        }
        Client c;
        c.fd = fd;
        c.node = static_cast<KeluDecoderNode>(n);
        clientsM.push_back(std::move(c));
      }
      for (size_t i = kDecNodeCount; i < fds.size(); i++) {
        if (!fds[i].revents) continue;
        int fd = fds[i].fd;
        Client* c = Find(fd);
        if (!c) continue;  // dropped on the way
        ssize_t got = recv(fd, packet.data(), packet.size(), 0);
        // A waiting writer's close ends its write: nobody reads the answer.
        if (got <= 0) {
          Drop(fd);
          continue;
        }
        // Another request on a waiting connection (its sharers' lock is
        // gone): the write is answered first, so answers keep their order.
        if (c->waiting && !Finish(c, now)) {
          Drop(fd);
          continue;
        }
        if (!Answer(c, packet.data(), static_cast<size_t>(got))) Drop(fd);
      }
    }
  }

 private:
  // A connection; `waiting` while its write waits for room, the bytes not
  // yet taken in `rest`.
  struct Client {
    int fd = -1;
    KeluDecoderNode node = kDecNodeCount;
    bool waiting = false;
    std::vector<uint8_t> rest;
    uint32_t count = 0, taken = 0;
    int64_t progressAt = 0;
  };

  int64_t Now() const { return manualM ? manualNowM : MonotonicNs() - startM; }

  Client* Find(int fd) {
    for (Client& c : clientsM)
      if (c.fd == fd) return &c;
    return nullptr;
  }

  void Drop(int fd) {
    for (size_t i = 0; i < clientsM.size(); i++)
      if (clientsM[i].fd == fd) clientsM.erase(clientsM.begin() + static_cast<std::ptrdiff_t>(i));
    close(fd);
  }

  // Answers a waiting write with what it took; false when the answer
  // cannot be sent.
  bool Finish(Client* c, int64_t now) {
    nodesM[c->node]->Trace(now, "write", c->count, c->taken);
    c->waiting = false;
    c->rest.clear();
    DevAnswer answer{static_cast<int32_t>(c->taken), 0};
    return send(c->fd, &answer, sizeof answer, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof answer);
  }

  // Waiting writes take the room the decoder made. One ends when all of it
  // is taken, when its node stops draining (paused or stopped), or when the
  // node made no room for the stall limit (a picture held by A/V sync).
  void ServeWaiting(int64_t now) {
    std::vector<int> failed;
    for (Client& c : clientsM) {
      if (!c.waiting) continue;
      Node& node = *nodesM[c.node];
      bool done = !node.Drains();
      if (!done) {
        auto took = static_cast<uint32_t>(node.Write(now, c.rest.data(), static_cast<uint32_t>(c.rest.size()), false));
        if (took > 0) {
          c.rest.erase(c.rest.begin(), c.rest.begin() + took);
          c.taken += took;
          c.progressAt = now;
        }
        done = c.rest.empty();
        if (!done && now - c.progressAt >= stallNsM) {
          node.Trace(now, "stall", c.count, c.taken);
          done = true;
        }
      }
      if (done && !Finish(&c, now)) failed.push_back(c.fd);
    }
    for (int fd : failed) Drop(fd);
  }

  // A reset or flush answers the node's waiting writes with what they
  // took: the rest belongs to the stream that was flushed. So does a pause
  // or stop, at once: nothing makes room until the node plays again.
  void WakeWriters(KeluDecoderNode kind, int64_t now) {
    std::vector<int> failed;
    for (Client& c : clientsM)
      if (c.waiting && c.node == kind && !Finish(&c, now)) failed.push_back(c.fd);
    for (int fd : failed) Drop(fd);
  }

  // One request; false when it is malformed (the connection goes).
  bool Answer(Client* client, unsigned char* p, size_t n) {
    int fd = client->fd;
    KeluDecoderNode kind = client->node;
    if (kind == kDecNodeCount || n < sizeof(DevRequest)) return false;
    DevRequest request;
    memcpy(&request, p, sizeof request);
    if (request.segments > kDevMaxSegments) return false;
    size_t table = sizeof request + request.segments * sizeof(DevSegment);
    if (table > n) return false;
    DevSegment segs[kDevMaxSegments];
    unsigned char* bytes[kDevMaxSegments];
    size_t at = table;
    for (uint32_t i = 0; i < request.segments; i++) {
      memcpy(&segs[i], p + sizeof request + i * sizeof(DevSegment), sizeof(DevSegment));
      if (segs[i].length > n - at) return false;
      bytes[i] = p + at;
      at += segs[i].length;
    }
    int64_t now = Now();
    Node& node = *nodesM[kind];
    int32_t result;
    if (request.op == kDevOpWrite && request.segments == 1) {
      uint32_t count = segs[0].length;
      auto took = static_cast<uint32_t>(node.Write(now, bytes[0], count, false));
      // A board's driver blocks the writer until the decoder has room. On
      // the manual clock nothing drains while a write waits: it stays short.
      if (took < count && !manualM && node.Drains()) {
        client->waiting = true;
        client->rest.assign(bytes[0] + took, bytes[0] + count);
        client->count = count;
        client->taken = took;
        client->progressAt = now;
        node.Trace(now, "wait", count, took);
        return true;
      }
      node.Trace(now, "write", count, took);
      result = static_cast<int32_t>(took);
    } else if (request.op == kDevOpWrite) {
      result = request.command == 0 ? 0 : -EFAULT;
      if (request.segments == 0) node.Trace(now, "write", 0, result);
    } else if (request.op == kDevOpIoctl && request.command == kDecSimAdvance) {
      // Steps of a millisecond at most, so every frame period is met.
      int64_t to = manualNowM + static_cast<int64_t>(request.argument & 0xFFFFFFFFu) * 1000;
      while (manualM && manualNowM < to) {
        manualNowM = to - manualNowM > 1000000 ? manualNowM + 1000000 : to;
        for (auto& each : nodesM) each->Advance(manualNowM);
      }
      result = manualM ? 0 : -EINVAL;
    } else if (request.op == kDevOpIoctl) {
      KeluDecoderRecord record = KeluDecoderRecordOf(kind, request.command);
      if (record.bytes && (request.segments < 1 || segs[0].length != record.bytes)) {
        result = -EFAULT;
      } else {
        uint32_t answered = 0;
        bool nested = request.segments >= 2;
        result = node.Ioctl(now, request.command, request.argument, record.bytes ? bytes[0] : nullptr,
                            record.bytes, nested ? bytes[1] : nullptr, nested ? segs[1].length : 0, &answered);
        if (kind == kDecNodeVideo &&
            (request.command == kVidReset || request.command == kVidFlush || !node.Drains()))
          WakeWriters(kind, now);
      }
    } else {
      result = -EINVAL;
    }
    // The writable segments go back whole.
    std::vector<unsigned char> reply(sizeof(DevAnswer));
    DevAnswer answer{result, 0};
    for (uint32_t i = 0; i < request.segments; i++) {
      if (!segs[i].writable) continue;
      answer.segments++;
      reply.insert(reply.end(), bytes[i], bytes[i] + segs[i].length);
    }
    memcpy(reply.data(), &answer, sizeof answer);
    return send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(reply.size());
  }

  bool manualM = false;
  int64_t startM = 0, manualNowM = 0;
  int64_t stallNsM = 2000000000LL;
  int listenM[kDecNodeCount] = {-1, -1, -1, -1};
  std::unique_ptr<Node> nodesM[kDecNodeCount];
  std::vector<Client> clientsM;
};

}  // namespace

KeluDecoderNode KeluDecoderNodeOf(const char* boxName) {
  if (!boxName || strncmp(boxName, "/dev/", 5) != 0) return kDecNodeCount;
  for (int n = 0; n < kDecNodeCount; n++)
    if (strcmp(boxName + 5, kNodeNames[n]) == 0) return static_cast<KeluDecoderNode>(n);
  return kDecNodeCount;
}

const char* KeluDecoderNodeName(KeluDecoderNode node) {
  return node >= 0 && node < kDecNodeCount ? kNodeNames[node] : "";
}

KeluDecoderRecord KeluDecoderRecordOf(KeluDecoderNode node, uint32_t command) {
  switch (node) {
    case kDecNodeVideo:
      if (command == kVidReadRegister) return {sizeof(KeluDecoderRegisterRead), false};
      if (command == kVidTimeCode) return {sizeof(KeluDecoderTimeCode), true};
      if (command == kVidWss) return {sizeof(KeluDecoderWss), true};
      if (command == kVidWindow) return {sizeof(KeluDecoderWindow), false};
      if (command == kVidGetWindow) return {sizeof(KeluDecoderWindowState), true};
      break;
    case kDecNodeMp2:
      if (command == kMp2Start) return {4, false};
      if (command == kMp2FreeBytes) return {4, true};
      if (command == kMp2Parameters) return {12, false};
      break;
    case kDecNodeMixer:
      if (command == kMixStatus) return {sizeof(KeluMixerStatus), true};
      break;
    default: break;
  }
  return {0, false};
}

namespace {

constexpr char kKind[] = "decoder";

// Its settings come from the environment the image inherits.
void ServeIfAsked() {
  std::unique_ptr<Decoder> decoder;
  KeluServeSimulatorIfAsked(
      kKind,
      [&](const std::string&) {
        decoder = std::make_unique<Decoder>();
        return decoder->Open();
      },
      [&] { decoder->Serve(); });
}

[[maybe_unused]] const bool kServedG = (ServeIfAsked(), true);

}  // namespace

pid_t KeluStartDecoderSimulator() { return KeluSpawnSimulator(kKind, ""); }

void KeluStopDecoderSimulator(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void* KeluMem2Map(int fd, uint32_t physical, uint32_t length) {
  uint64_t offset = static_cast<uint64_t>(physical) - kKeluMem2Physical;
  if (physical < kKeluMem2Physical || length == 0 || offset + length > kKeluMem2Bytes || offset % 4096) {
    errno = EINVAL;
    return nullptr;
  }
  void* at = reinterpret_cast<void*>(kKeluMem2Address + offset);
  void* p = mmap(at, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE, fd,
                 static_cast<off_t>(offset));
  if (p == MAP_FAILED) return nullptr;
  if (p != at) {
    munmap(p, length);
    errno = EEXIST;
    return nullptr;
  }
  return p;
}
