/*
 * Plays a video and audio fixture in a loop into the board's DMA rings, frame by frame, as if live
 * signals were arriving. Start loads and cuts the fixture; then a pacing thread or the play
 * command calls Play, which runs PlayFrame on the inputs under gLock and drains the board after
 * releasing it. Units go into the video and audio rings, and an event record giving the position
 * follows. The analog kind sends separate stamp events and VBI lines, while the satellite kinds
 * carry clock and captions inside the picture. Text commands change the per-input state between
 * frames.
 */
#include "platform/captureboard_player.h"

#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/captureboard.h"
#include "platform/captureboard_tuner.h"
#include "platform/clock.h"
#include "platform/mpegunits.h"

namespace {

constexpr uint32_t kAudioFrameTicks = 972000;  // 1152 samples at 32 kHz, in 27 MHz ticks
constexpr int kMaxInputs = 2;
constexpr size_t kMaxCaptionBytes = 4096;

struct Fixture {
  std::string video, audio;
  std::vector<MpegUnit> units;
  std::vector<std::pair<size_t, size_t>> frames;  // audio frames: offset, length
  uint32_t frameTicks = 900900;                   // one frame in 27 MHz ticks
  int64_t frameNs = 33366667;
};

struct Input {
  bool present = false;
  int video = -1, audio = -1, vbi = -1;
  int videoStream = 0, audioStream = 1, changeStream = -1;
  // The ring's start count last seen; a different count means the ring was started anew.
  uint32_t seenStarts = 0;
  size_t unit = 0, audioFrame = 0;
  uint64_t videoTicks = 0, audioTicks = 0;  // programme time, for interleaving
  uint32_t clock = 0;                       // the encoder's 27 MHz clock
  bool locked = true, resync = false, channelChange = false;
  uint32_t stall = 0;
  std::deque<uint8_t> captions[2];
  // Byte pairs a satellite picture may carry for the field; 0 holds the captions back. VBI lines
  // ignore it and take one pair a frame.
  uint32_t perPicture[2] = {1, 1};
  uint8_t audioEvent = kBoardEventAudioPes;
  bool audio27 = false;
  uint32_t frames = 0, pictures = 0, audioFrames = 0, vbiLines = 0, events = 0;
};

std::mutex gLock;
Fixture gFixture;
bool gHaveSignal = false;
bool gAnalog = true;
int gEventChannel = 4;
Input gInputs[kMaxInputs];
std::atomic<bool> gPacing{false};

bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !bytes->empty();
}

// MPEG-1 Layer II frames; false at the first header that is not one.
bool CutAudio(const std::string& a, std::vector<std::pair<size_t, size_t>>* frames) {
  static const uint32_t kRates[] = {44100, 48000, 32000, 0};
  static const uint32_t kKbits[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
  size_t at = 0;
  while (at + 4 <= a.size()) {
    const auto* h = reinterpret_cast<const uint8_t*>(a.data() + at);
    // Sync bits, then MPEG-1 and Layer II; the mask lets the protection bit be either value.
    if (h[0] != 0xFF || (h[1] & 0xFE) != 0xFC) return false;
    uint32_t kbits = kKbits[h[2] >> 4], rate = kRates[(h[2] >> 2) & 3];
    if (!kbits || !rate) return false;
    // 192 kbit/s at 32 kHz gives 144 * 192000 / 32000 = 864 bytes, plus one when the padding bit
    // is set.
    size_t length = 144 * kbits * 1000 / rate + ((h[2] >> 1) & 1);
    if (at + length > a.size()) break;
    frames->push_back({at, length});
    at += length;
  }
  return !frames->empty();
}

void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint8_t OddParity(uint8_t b) {
  b &= 0x7F;
  // Bit 7 makes the count of ones odd: 0x00 becomes 0x80, 0x01 stays.
  return __builtin_parity(b) ? b : static_cast<uint8_t>(b | 0x80);
}

// The MPEG-2 systems layout of a 33-bit time with its 4-bit prefix.
void PutTime(uint8_t* p, uint8_t prefix, uint64_t t) {
  // The time is split into 3, 15 and 15 bits, each part closed by a 1 bit. Prefix 2 and time 90000
  // (0x15F90) give 21 00 05 BF 21.
  p[0] = static_cast<uint8_t>(prefix << 4 | ((t >> 29) & 0x0E) | 1);
  p[1] = static_cast<uint8_t>(t >> 22);
  p[2] = static_cast<uint8_t>(((t >> 14) & 0xFE) | 1);
  p[3] = static_cast<uint8_t>(t >> 7);
  p[4] = static_cast<uint8_t>(((t << 1) & 0xFE) | 1);
}

// Packs type into the top 8 bits, stream into the next 4 and word0Low, which must fit in 20 bits,
// below them. A record the board does not take is dropped and not counted.
void Event(Input& in, uint8_t type, int stream, uint32_t word0Low, uint32_t word1) {
  uint8_t record[8];
  Put32(record, static_cast<uint32_t>(type) << 24 | (static_cast<uint32_t>(stream) & 15) << 20 | word0Low);
  Put32(record + 4, word1);
  if (CaptureBoard::WriteBytes(gEventChannel, record, sizeof record) == 0) ++in.events;
}

// The 90 kHz stamp of 27 MHz clock value `clock`: a 33-bit field whose bit
// 32 stays 0, as the clock is 32 bits wide.
void Stamp(Input& in, int stream, uint32_t clock) { Event(in, kBoardEventStamp, stream, 0, clock / 300); }

// Writes a unit into a ring, then its record; false when the ring is not running.
bool Unit(Input& in, int channel, uint8_t type, int stream, const void* bytes, size_t n) {
  CaptureBoardWrite where;
  if (CaptureBoard::WriteBytes(channel, bytes, static_cast<uint32_t>(n), &where) != 0) return false;
  // Written after the bytes, so that a reader who sees the record finds the unit already in the
  // ring.
  Event(in, type, stream, 0, CaptureBoardEventPosition(where.start, where.length, where.offset));
  return true;
}

// The satellite service's picture: its user data after the picture coding
// extension (or the picture header when it has none).
std::string SatellitePicture(Input& in, const MpegUnit& u) {
  const std::string& v = gFixture.video;
  size_t ext = MpegFindStartCode(v, u.start + 4, u.end, 0xB5);
  size_t at = MpegFindStartCode(v, (ext < u.end ? ext : u.start) + 4, u.end);
  uint8_t flags = 0x10;  // top field first, no repeat
  if (ext + 7 < u.end) {
    uint8_t b = static_cast<uint8_t>(v[ext + 7]);
    // Bit 7 of this byte is top_field_first and bit 1 repeat_first_field; both are stored
    // inverted. 0x80 gives 0x10, 0x00 gives 0x90 and 0x82 gives 0x00.
    flags = static_cast<uint8_t>(((b & 0x80) ? 0 : 0x80) | ((b & 0x02) ? 0 : 0x10));
  }
  uint32_t c = in.clock;
  // The clock is cut into 2, 7, 8, 7 and 8 bits. The 0x80 set in the 7-bit parts keeps zero bytes
  // from running together into a start code. 0x12345678 becomes 00 A4 68 D6 78.
  std::string data = {0, 0, 1, static_cast<char>(0xB2), 6, 2, static_cast<char>(c >> 30), static_cast<char>(0x80 | ((c >> 23) & 0x7F)),
                      static_cast<char>(c >> 15), static_cast<char>(0x80 | ((c >> 8) & 0x7F)), static_cast<char>(c),
                      2, 7, static_cast<char>(flags)};
  for (int field = 0; field < 2; ++field)
    for (uint32_t k = 0; k < in.perPicture[field] && in.captions[field].size() >= 2; ++k) {
      data += {3, static_cast<char>(field ? 10 : 9), static_cast<char>(in.captions[field][0]),
               static_cast<char>(in.captions[field][1])};
      in.captions[field].erase(in.captions[field].begin(), in.captions[field].begin() + 2);
    }
  data += '\0';
  return v.substr(u.start, at - u.start) + data + v.substr(at, u.end - at);
}

uint8_t PictureEvent(uint8_t pictureType) {
  return pictureType == 1 ? kBoardEventIPicture : pictureType == 2 ? kBoardEventPPicture : kBoardEventBPicture;
}

// The units up to and including the next picture; with `write` false the
// programme only moves on (a lost signal).
void VideoFrame(Input& in, bool write) {
  const std::vector<MpegUnit>& units = gFixture.units;
  // At most one turn through the fixture, so the loop ends even without a usable picture; in.unit
  // wraps, which repeats the programme.
  for (size_t guard = 0; guard < units.size(); ++guard) {
    const MpegUnit& u = units[in.unit];
    in.unit = (in.unit + 1) % units.size();
    bool picture = u.code == 0x00 && u.pictureType >= 1 && u.pictureType <= 3;
    if (write && (picture || u.code == 0xB3 || u.code == 0xB8)) {
      if (picture && gAnalog) Stamp(in, in.videoStream, in.clock);
      uint8_t type = picture ? PictureEvent(u.pictureType) : u.code == 0xB3 ? kBoardEventSequence : kBoardEventGop;
      if (picture && !gAnalog) {
        std::string bytes = SatellitePicture(in, u);
        Unit(in, in.video, type, in.videoStream, bytes.data(), bytes.size());
      } else {
        Unit(in, in.video, type, in.videoStream, gFixture.video.data() + u.start, u.end - u.start);
      }
      in.pictures += picture;
    }
    // A sequence end code and bytes before the first start code are never
    // sent: the board's encoder does not end its sequence.
    if (picture) return;
  }
}

void AudioFrame(Input& in, bool write) {
  auto [offset, length] = gFixture.frames[in.audioFrame];
  in.audioFrame = (in.audioFrame + 1) % gFixture.frames.size();
  // in.clock belongs to videoTicks, so the stamp is set back by however far the audio lags. On the
  // third frame of a run that began with both at 0, at 900900 ticks a frame, videoTicks is 1801800
  // and audioTicks 972000, which puts the stamp 829800 ticks before in.clock.
  uint32_t clock = in.clock - static_cast<uint32_t>(in.videoTicks - in.audioTicks);
  in.audioTicks += kAudioFrameTicks;
  if (!write) return;
  const char* frame = gFixture.audio.data() + offset;
  if (gAnalog) {
    Stamp(in, in.audioStream, clock);
    in.audioFrames += Unit(in, in.audio, kBoardEventAudioFrame, in.audioStream, frame, length);
    return;
  }
  std::string pes(in.audio27 ? 11 : 14, '\0');
  auto* h = reinterpret_cast<uint8_t*>(pes.data());
  h[2] = 1;
  h[3] = 0xC0;
  // Counts what follows the length field: a 14-byte header and an 864-byte frame give 872, or
  // 0x0368.
  size_t packet = pes.size() - 6 + length;
  h[4] = static_cast<uint8_t>(packet >> 8);
  h[5] = static_cast<uint8_t>(packet);
  if (in.audio27) {
    PutTime(h + 6, 2, clock);
  } else {
    h[6] = 0x80;
    h[7] = 0x80;
    h[8] = 5;
    // clock / 300 reaches at most 14316557, so the remainder changes just that value, to 0.
    PutTime(h + 9, 2, (clock / 300) % 14316557);
  }
  pes.append(frame, length);
  in.audioFrames += Unit(in, in.audio, in.audioEvent, in.audioStream, pes.data(), pes.size());
}

void VbiLines(Input& in) {
  for (uint8_t field = 0; field < 2; ++field) {
    uint8_t line[kBoardVbiLineBytes] = {0x8A, 0x4B};
    const uint8_t number = 21;
    line[2] = OddParity(static_cast<uint8_t>((number >> 3) | field << 6));
    line[3] = OddParity(static_cast<uint8_t>(5 | (number & 7) << 4));
    // Zero with odd parity, sent when no caption is waiting; queued bytes go out as given, with no
    // parity added.
    line[4] = line[5] = 0x80;
    std::deque<uint8_t>& queue = in.captions[field];
    if (queue.size() >= 2) {
      line[4] = queue[0];
      line[5] = queue[1];
      queue.erase(queue.begin(), queue.begin() + 2);
    }
    line[46] = 0x80;
    line[47] = OddParity(0);
    in.vbiLines += CaptureBoard::WriteBytes(in.vbi, line, sizeof line) == 0;
  }
}

// Moves on to the fixture's next sequence header, where the encoder starts.
void ToSequence(Input& in) {
  const std::vector<MpegUnit>& units = gFixture.units;
  for (size_t guard = 0; guard < units.size() && units[in.unit].code != 0xB3; ++guard)
    in.unit = (in.unit + 1) % units.size();
}

void PlayFrame(Input& in) {
  if (!in.present || !CaptureBoard::Running(in.video)) return;
  uint32_t starts = CaptureBoard::Starts(in.video);
  // The ring was restarted: begin again at a sequence header, with the audio time level with the
  // video.
  if (starts != in.seenStarts) {
    in.seenStarts = starts;
    in.resync = true;
    in.audioTicks = in.videoTicks;
    if (!gAnalog) in.channelChange = true;
  }
  // Worked out before the count goes down, so a stall of 1 withholds exactly one frame. A resync
  // due meanwhile waits for the first frame written.
  bool write = in.locked && in.stall == 0;
  if (in.stall) --in.stall;
  if (write && in.resync) {
    ToSequence(in);
    in.resync = false;
  }
  if (write && in.channelChange && in.changeStream >= 0) {
    Event(in, kBoardEventChannelChange, in.changeStream, 0, 0);
    in.channelChange = false;
  }
  // A stalled DMA holds the programme; a lost signal lets it run on.
  if (write || !in.locked) {
    VideoFrame(in, write);
    while (in.audioTicks <= in.videoTicks) AudioFrame(in, write);
    in.videoTicks += gFixture.frameTicks;
  }
  // The first frame after the lock returns then starts at a sequence header, not in the middle of
  // a group.
  if (!in.locked) in.resync = true;
  if (write && gAnalog && CaptureBoard::Running(in.vbi)) VbiLines(in);
  // The clock runs on through stalls and lost signals, unlike videoTicks, which a stall holds.
  in.clock += gFixture.frameTicks;
  in.frames += write;
}

// What the front end tells of an input's signal: a digital input's status
// register (lock, video and audio while it plays), the analog tuner's
// lock (input 0).
void FrontEnd(int input) {
  const Input& in = gInputs[input];
  if (gAnalog) {
    if (input == 0) CaptureBoardTuner::SetSignal(in.locked);
    return;
  }
  uint32_t status = in.present && gHaveSignal && in.locked ? 0xE0000000u : 0;
  // Swapped so that a little-endian host stores the bytes high first: E0 00 00 00.
  CaptureBoard::Registers()[(kCaptureBoardFrontEndStatus + 4 * static_cast<uint32_t>(input)) / 4] =
      __builtin_bswap32(status);
}

// The board kind's inputs: their DMA channels and stream numbers.
void Plan(int kind) {
  for (Input& in : gInputs) in = Input{};
  gAnalog = kind == 1;
  gEventChannel = kind == 2 ? 11 : 4;
  Input& first = gInputs[0];
  first.present = true;
  if (kind == 1) {
    first.video = 1, first.audio = 2, first.vbi = 3;
    return;
  }
  first.video = 8, first.audio = 9, first.videoStream = 2, first.audioStream = 3;
  // Without a changeStream, which only kind 4 sets, no channel-change event is sent.
  if (kind != 4) return;
  first.changeStream = 3;
  Input& second = gInputs[1];
  second.present = true;
  second.video = 17, second.audio = 18, second.changeStream = 2;
}

void Pace() {
  uint64_t next = KeluReadTimeBase();
  while (gPacing) {
    // Deadlines are absolute steps from the start, so a late wake-up does not shift the later
    // frames; the time base has to count in CLOCK_MONOTONIC nanoseconds.
    next += static_cast<uint64_t>(gFixture.frameNs);
    uint64_t now = KeluReadTimeBase();
    if (now > next + 1000000000ull) next = now;  // a stopped host does not burst
    timespec at{static_cast<time_t>(next / 1000000000ull), static_cast<long>(next % 1000000000ull)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    CaptureBoardPlayer::Play(1);
  }
}

bool HexBytes(const char* text, std::deque<uint8_t>* out) {
  // Filled first and appended at the end, so bad text leaves the queue untouched. The count must
  // be even because captions are taken in pairs: 9420 is accepted, 94 and 942 are not.
  std::deque<uint8_t> bytes;
  for (const char* p = text; *p; p += 2) {
    unsigned v;
    if (!p[1] || sscanf(p, "%2x", &v) != 1) return false;
    bytes.push_back(static_cast<uint8_t>(v));
  }
  if (bytes.size() % 2 || out->size() + bytes.size() > kMaxCaptionBytes) return false;
  out->insert(out->end(), bytes.begin(), bytes.end());
  return true;
}

std::string TraceText() {
  std::string text;
  for (int i = 0; i < kMaxInputs; ++i) {
    const Input& in = gInputs[i];
    if (!in.present) continue;
    char line[256];
    snprintf(line, sizeof line,
             "input %d: frames %u pictures %u audio %u vbi %u events %u clock 0x%x lock %d stall %u\n", i,
             in.frames, in.pictures, in.audioFrames, in.vbiLines, in.events, in.clock, in.locked ? 1 : 0, in.stall);
    text += line;
  }
  return text;
}

// Except for play, the caller holds gLock; Play takes that lock itself and would block on it.
std::string Run(const char* request) {
  char word[24] = {}, hex[1025] = {};
  int input = -1;
  long long value = 0;
  unsigned frames, field, per;
  if (sscanf(request, "play %u", &frames) == 1) {
    if (frames > 100000) return "error too many frames";
    CaptureBoardPlayer::Play(frames);
    return "ok " + std::to_string(frames);
  }
  if (strcmp(request, "trace player") == 0) return TraceText();
  int n = sscanf(request, "%23s %d", word, &input);
  if (n < 2 || input < 0 || input >= kMaxInputs || !gInputs[input].present) return "error no such input";
  Input& in = gInputs[input];
  std::string name = word;
  if (name == "channelchange") {
    in.channelChange = true;
  } else if (name == "caption" && sscanf(request, "caption %*d %u %u %1024s", &field, &per, hex) == 3) {
    if (field > 1 || per > 16 || !HexBytes(hex, &in.captions[field])) return "error bad captions";
    in.perPicture[field] = per;
  } else if (sscanf(request, "%*s %*d %lld", &value) != 1) {
    return "error unknown command";
  } else if (name == "lock") {
    in.locked = value != 0;
    FrontEnd(input);
  } else if (name == "stall") {
    in.stall = static_cast<uint32_t>(value);
  } else if (name == "clock") {
    // Added modulo 2^32, so a negative value turns the clock back.
    in.clock += static_cast<uint32_t>(value);
  } else if (name == "audioevent" && (value == 8 || value == 10)) {
    in.audioEvent = static_cast<uint8_t>(value);
  } else if (name == "audioform" && (value == 90 || value == 27)) {
    in.audio27 = value == 27;
  } else {
    return "error unknown command";
  }
  return "ok";
}

}  // namespace

uint32_t CaptureBoardEventPosition(uint32_t ringStart, uint32_t ringLength, uint32_t offset) {
  // The lead is added before the remainder, so the position wraps inside the ring: for a length of
  // 0x1000 and a sum of 0x1004 it is ringStart + 4, before the mask.
  return (ringStart + (offset + kBoardEventPositionLead) % ringLength) & kBoardEventPositionMask;
}

bool CaptureBoardPlayer::Start(std::string* error) {
  Plan(CaptureBoard::Kind());
  CaptureBoard::AddCommands(&CaptureBoardPlayer::Command);
  const char* media = getenv("KELU_BOARD_MEDIA");
  // No media is not an error: the commands are there, but Play returns at once for want of a
  // signal.
  if (!media || !*media) return true;
  const char* standard = getenv("KELU_BOARD_STANDARD");
  bool pal = standard && strcmp(standard, "PAL") == 0;
  std::string base = std::string(media) + (pal ? "/fixture-pal" : "/fixture");
  Fixture f;
  if (!ReadFile(base + ".m2v", &f.video) || !ReadFile(base + ".mp2", &f.audio)) {
    *error = "cannot read the fixtures " + base + ".m2v and .mp2";
    return false;
  }
  f.units = MpegCutUnits(f.video);
  bool pictures = false;
  for (const MpegUnit& u : f.units) pictures |= u.code == 0x00;
  // pictures is tested first, which makes units[0] exist. CutAudio succeeds only with at least one
  // frame, which the modulo in AudioFrame relies on.
  if (!pictures || f.units[0].code != 0xB3 || !CutAudio(f.audio, &f.frames)) {
    *error = "the fixtures " + base + " are not MPEG-2 video and MP2";
    return false;
  }
  if (pal) {
    f.frameTicks = 1080000;
    f.frameNs = 40000000;
  }
  {
    std::lock_guard<std::mutex> hold(gLock);
    gFixture = std::move(f);
    gHaveSignal = true;
    for (int i = 0; i < kMaxInputs; ++i) FrontEnd(i);
  }
  const char* pace = getenv("KELU_BOARD_PACE");
  // With manual pacing no thread runs, and frames wait for the play command or a direct call.
  if (!pace || strcmp(pace, "manual") != 0) {
    gPacing = true;
    std::thread(Pace).detach();
  }
  return true;
}

// The detached thread sees this the next time round its loop.
void CaptureBoardPlayer::Stop() { gPacing = false; }

void CaptureBoardPlayer::Play(uint32_t frames) {
  {
    std::lock_guard<std::mutex> hold(gLock);
    if (!gHaveSignal) return;
    // Inputs take turns frame by frame under a single hold of the lock; the board is drained once,
    // after it is released.
    for (uint32_t k = 0; k < frames; ++k)
      for (Input& in : gInputs) PlayFrame(in);
  }
  CaptureBoard::Drain();
}

bool CaptureBoardPlayer::Command(const char* request, std::string* answer) {
  static const char* const kWords[] = {"play ", "lock ", "stall ", "clock ", "caption ", "audioevent ",
                                       "audioform ", "channelchange ", "trace player"};
  bool ours = false;
  for (const char* w : kWords) ours |= strncmp(request, w, strlen(w)) == 0;
  if (!ours) return false;
  if (strncmp(request, "play ", 5) == 0) {
    *answer = Run(request);  // takes the lock itself
    return true;
  }
  std::lock_guard<std::mutex> hold(gLock);
  *answer = Run(request);
  return true;
}
