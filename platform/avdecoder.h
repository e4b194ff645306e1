#pragma once
// The board's MPEG decoder and sound mixer, simulated in a process of its
// own (KeluStartDecoderSimulator). Its nodes are SOCK_SEQPACKET sockets in
// KeluPath(kKeluDecoderSocketDir) speaking devshim_wire.h; the box reaches
// them by their device names through the device shim. "/dev/mpeg0v" is one
// node for the box: the shim sends the OSD's requests (platform/osddevice.h)
// to the OSD and everything else to the video decoder here.
//
// What the decoder does:
// - Writes are PES packets (program-stream packs and other streams are
//   skipped; the video decoder also takes elementary stream written outside
//   a packet); the payload goes into the decoder's buffer, which accepts
//   what fits. On the real clock a video write that does not fit while the
//   decoder plays waits, as a board's driver blocks it, until the buffer
//   has taken all of it; a reset or flush of the node, a pause or stop, or
//   no room made for "KELU_DECODER_STALL_MS" (2000) answers it with what it
//   took, and the writer's close ends it. Otherwise a full buffer answers a
//   short write at once (the manual clock: tests fill it on purpose).
// - Video: pictures are cut at their start codes, put in display order and
//   shown one per frame period (sequence header's rate) times (1 + repeat
//   factor) while playing; pause holds the picture, scan mode shows I
//   pictures only, the step request shows one picture while paused. With
//   A/V sync on and the STC set, a picture waits until the STC reaches its
//   PTS; after a restart request the next one does not, while the picture
//   on screen keeps its repeats (they pace trick play). Shown pictures leave the buffer; register 0x182 holds the PTS of
//   the one on screen (after a flush, until the new stream's first picture
//   shows, that of the first one waiting) and the time code follows the
//   GOP headers.
// - Audio ("/dev/mpeg0a", "/dev/mp2"): once started the buffer drains at the
//   bit rate of the stream's first frame header.
// - Mixer ("/dev/mixaud2"): 16-bit big-endian mono samples, drained at
//   kKeluMixerRate once started.
// - "/dev/mem2": the output window, a shared file of kKeluMem2Bytes.
// - Scaling (kVidWindow): the picture is shown in a rectangle of the
//   720 x 480 screen, full screen at start. A transition moves the window
//   from where it is shown now in steps of 33 ms, each step one even share
//   of the way (as the board's scaler, 12 pixels of width per step between
//   the full screen and a small window); under 33 ms it moves at once. A
//   new request during a move starts from the window shown at that moment;
//   one at once for the rectangle the window is already moving to (or is
//   in) lets the move go on.
//   An empty rectangle, or one outside the screen, is refused (EINVAL) and
//   the window stays.
//
// Time: the host's monotonic clock, or with "KELU_DECODER_CLOCK=manual" a
// clock at 0 that only kDecSimAdvance moves, so tests never wait.
//
// Records, in KeluPath("/var/decoder/"), per node NAME (mpeg0v, mpeg0a, mp2,
// mixaud2): NAME.trace (lines "time-ns request value answer"; writes as
// request "write", value the count; a write that starts waiting also as
// "wait" with what it took so far, one given up as "stall"), NAME.written (the bytes written),
// mpeg0v.m2v / mpeg0a.mp2 / mp2.mp2 (the elementary stream),
// mpeg0v.pictures (lines "time-ns index type temporal-ref pts"),
// mpeg0v.window (lines "time-ns left top right bottom", one per window
// shown: each step of a transition),
// mixaud2.raw (s16be) and mixaud2.wav; mpeg0v.screen holds the picture on
// screen, decoded, for snapshots (platform/avpicture.h).
#include <sys/types.h>

#include <cstdint>

// Video decoder ("/dev/mpeg0v").
enum KeluVideoRequest : uint32_t {
  kVidPlay = 1000,
  kVidPause = 1001,
  kVidReset = 1002,        // flushes the buffer and the picture queue
  kVidBufferLevel = 1003,  // answer: low 16 bits, 32-byte units
  kVidStartDecode = 1005,
  kVidStopDecode = 1006,
  kVidStop = 1009,         // stops showing
  kVidDisplayOff = 1012,   // the OSD's (display off)
  kVidRepeat = 1015,       // value: each picture shows 1 + value periods
  kVidSetStcHigh = 1018,   // value: STC bits 30-32
  kVidSetStcLow = 1019,    // value: STC bits 0-29
  kVidGetStcHigh = 1020,
  kVidGetStcLow = 1021,
  kVidAvSync = 1031,       // value 1 on, 0 off
  kVidReadRegister = 1036, // pointer: KeluDecoderRegisterRead
  kVidCaptionField1 = 1038,
  kVidCaptionField2 = 1039,
  kVidTimeCode = 1040,     // pointer: KeluDecoderTimeCode
  kVidScanMode = 1041,
  kVidStep = 1042,         // trick command 28: one picture while paused
  kVidRfOutput = 1043,
  kVidRestart = 1044,      // the next picture does not wait for the STC
  kVidNewStream = 1045,    // leaves scan mode, clears the sync wait
  kVidAspect = 1046,       // value 1-3
  kVidDefaultAspect = 1047,
  kVidBlank = 1051,
  kVidUnblank = 1052,
  kVidUnblankAfter = 1053, // value: pictures to wait
  kVidFlush = 1056,        // flushes the buffer and the picture queue
  kVidStandbyOn = 1057,
  kVidStandbyOff = 1058,
  kVidAudioStart = 1060,   // value 21 at audio start
  kVidEvent58 = 1063,      // value 0/1
  kVidAudioClockLock = 1102,
  kVidSetAudioStcHigh = 1104,
  kVidSetAudioStcLow = 1105,
  kVidWss = 1120,          // pointer: KeluDecoderWss
  kVidWindow = 1130,       // pointer: KeluDecoderWindow, the window to reach
  kVidGetWindow = 1131,    // pointer: KeluDecoderWindowState
};

// Audio decoder of the MPEG/CS22 sinks ("/dev/mpeg0a").
enum KeluAudioRequest : uint32_t {
  kAudBufferLevel = 1010,  // answer: low 16 bits, 64-byte units
  kAudInit = 1017,
  kAudAvSync = 1031,
  kAudFlush = 1049,
  kAudStop = 1061,
  kAudStart = 1062,
  kAudSetMode = 1119,      // MPEG_AUDIO_SET_MODE, value 0-3
};

// Audio decoder of the 5505 sink ("/dev/mp2").
enum KeluMp2Request : uint32_t {
  kMp2SetStc = 0x4001,     // value: PTS bits 0-31
  kMp2Stop = 0x4004,
  kMp2Start = 0x400b,      // pointer: 4-byte block
  kMp2FreeBytes = 0x400d,  // pointer: a 32-bit word receives the free bytes
  kMp2Parameters = 0x4011, // pointer: six 16-bit parameters
  kMp2SetMode = 1119,
};

// Sound mixer ("/dev/mixaud2"), _IO('m', n).
enum KeluMixerRequest : uint32_t {
  kMixStart = 0x20006d01,
  kMixStop = 0x20006d02,
  kMixFlush = 0x20006d04,
  kMixStatus = 0x20006d0b,  // pointer: KeluMixerStatus
};

// "/dev/mem2": the output window's base and size (no argument).
constexpr uint32_t kMem2GetBase = 4;
constexpr uint32_t kMem2GetSize = 5;
constexpr uint32_t kKeluMem2Bytes = 0x100000;
constexpr uint32_t kKeluMem2Physical = 0x81000000u;
// Beside the capture board's memory window.
constexpr uintptr_t kKeluMem2Address = 0x48800000u;

// Any node, for tests: moves the manual clock on by `value` microseconds.
constexpr uint32_t kDecSimAdvance = 0x7d00;

constexpr uint32_t kKeluMixerRate = 32000;
constexpr uint32_t kKeluVideoBufferBytes = 0x180000;
constexpr uint32_t kKeluAudioBufferBytes = 0x10000;
constexpr uint32_t kKeluMixerBufferSamples = 0x4000;
constexpr uint32_t kKeluDecoderRegisterPts = 0x182;

// The blocks behind pointer requests: host memory of the caller, in host
// order, as the OSD's write record.
struct KeluDecoderRegisterRead {
  uint32_t reg;
  uint32_t size;  // bytes wanted at data (at most 4 are answered)
  void* data;
};
struct KeluDecoderTimeCode {
  uint8_t frames, seconds, minutes, hours;
};
struct KeluDecoderWss {
  uint16_t noWord;  // 1 while no sequence header gave an aspect
  uint16_t word;
};
struct KeluDecoderWindow {
  int16_t left, top, right, bottom;  // right and bottom exclusive
  int16_t pad[2];
  int64_t transitionNs;  // 0 (or under a step): at once
};
struct KeluDecoderWindowState {
  KeluDecoderWindow shown;   // transitionNs: time left until the target
  KeluDecoderWindow target;  // the last accepted request
  int32_t steps;             // of the last request's move (0: at once)
  int32_t pad;
};
constexpr int16_t kKeluScreenWidth = 720;
constexpr int16_t kKeluScreenHeight = 480;
constexpr int64_t kKeluWindowStepNs = 33000000LL;
struct KeluMixerStatus {
  int32_t playing;
  int32_t freeSamples;
};

constexpr const char* kKeluDecoderSocketDir = "/dev/avdecoder";

enum KeluDecoderNode : int {
  kDecNodeVideo,
  kDecNodeAudio,
  kDecNodeMp2,
  kDecNodeMixer,
  kDecNodeCount,
};

// The node of a box device name, or kDecNodeCount.
KeluDecoderNode KeluDecoderNodeOf(const char* boxName);
// A node's name ("mpeg0v", ...): its socket in kKeluDecoderSocketDir.
const char* KeluDecoderNodeName(KeluDecoderNode node);
// What a pointer request carries: bytes of the caller's block and whether
// the decoder fills them (kVidReadRegister's data is carried beside it).
struct KeluDecoderRecord {
  uint32_t bytes;
  bool out;
};
KeluDecoderRecord KeluDecoderRecordOf(KeluDecoderNode node, uint32_t command);

// Starts the simulator (a child that dies with the caller): makes the
// record folder afresh, "/dev/mem2" and the sockets. Its pid, or -1.
pid_t KeluStartDecoderSimulator();
// Stops it (SIGTERM, then reaps).
void KeluStopDecoderSimulator(pid_t pid);

// Maps the output window opened from "/dev/mem2" at kKeluMem2Address;
// physical must lie in the window. Null with errno on failure.
void* KeluMem2Map(int fd, uint32_t physical, uint32_t length);
