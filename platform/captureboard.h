#pragma once
// The capture board as the user-space kernel `fpgahost` drives it: the
// register window and the contiguous input memory as shared files under
// "KELU_ROOT", and the DMA channels that write rings into that memory.
//
// Registers: KeluPath(kCaptureBoardRegsPath), 0x2000 bytes of 32-bit
// big-endian words (the front panel's simulator reads words 0 and 4).
// Memory: KeluPath("/dev/mem"), the board's physical memory from
// kCaptureBoardMemPhysical on, mapped at kCaptureBoardMemAddress in every
// process (PORTING: device windows at one fixed address).
//
// The chips (encoder, decoder, sound, tuner) attach here later; the stream
// player (captureboard_player.h) writes the inputs' rings, and the control
// node can also write a counting byte pattern into a ring.
#include <cstdint>
#include <string>

constexpr const char* kCaptureBoardRegsPath = "/dev/captureboard.regs";
constexpr const char* kCaptureBoardControlPath = "/dev/captureboard.ctl";
constexpr uint32_t kCaptureBoardRegsBytes = 0x2000;
constexpr uint32_t kCaptureBoardMemPhysical = 0x80800000u;
constexpr uint32_t kCaptureBoardMemBytes = 0x00800000u;
// Above the heap, whose start a non-PIE program finds anywhere in the
// first 1 GiB past its image, and below the pools.
constexpr uintptr_t kCaptureBoardMemAddress = 0x48000000u;
constexpr int kCaptureBoardChannels = 22;
// The digital front end's status of input i (kinds 2 to 4), the register
// word at this offset + 4 i: bit 31 locked, 30 video, 29 audio present.
// The stream player keeps it (its "lock" command clears it).
constexpr uint32_t kCaptureBoardFrontEndStatus = 0x1100;

// How the board reaches its kernel: a DMA channel wrapped, or an interrupt
// line was raised. Called from board threads; the kernel queues and answers
// at once. `drain` returns when everything raised so far has been handled.
struct CaptureBoardKernel {
  void (*dmaWrapped)(int channel);
  void (*irqRaised)(int line);
  void (*drain)();
};

// A command of the control node that a part of the board serves: true when
// it took `request` (its answer in *answer).
using CaptureBoardCommand = bool (*)(const char* request, std::string* answer);

// Where a write into a ring went.
struct CaptureBoardWrite {
  uint32_t start, length;  // the ring
  uint32_t offset;         // where the first byte went
};

class CaptureBoard {
 public:
  // Creates (or re-creates) both shared files and maps them. The board kind
  // (1..4, "KELU_BOARD_KIND", default 1) sets the version word.
  static bool Start(const CaptureBoardKernel& kernel, std::string* error);
  // Serves the control node until Stop: one text command per packet,
  //   "dma <channel> <bytes>"  the channel's DMA writes that many bytes
  // answered "ok <write address>" once its wraps have been handled, or
  // "error <why>"; the chips' commands (captureboard_i2c.h) and those the
  // board's parts added with AddCommands too.
  static bool StartControl(std::string* error);
  // Adds a part's commands (before StartControl; at most eight).
  static void AddCommands(CaptureBoardCommand command);
  static void Stop();

  static volatile uint32_t* Registers();
  // The board's video configuration ("KELU_VIDEO_CONFIG", default 1: one
  // SAA7114 input with its tuner at 0xC6).
  static int VideoConfig();
  // Host address of board memory, null outside it.
  static void* Memory(uint32_t physical, uint32_t length);
  static uint32_t Register(uint32_t offset);

  // DMA engine. Start refuses a ring outside board memory (-1).
  static int RingStart(int channel, uint32_t physical, uint32_t length);
  static int RingStop(int channel);
  static int GetAddr(int channel, uint32_t* address);
  static std::string DebugText(int channel);
  // Writes `bytes` of the pattern into a running channel's ring, raising a
  // wrap at each end of the ring. -1 when the channel is not running.
  static int Write(int channel, uint32_t bytes);
  // Writes `n` bytes into a running channel's ring at its position, as the
  // DMA engine does (wraps raised to the kernel); -1 when not running.
  static int WriteBytes(int channel, const void* bytes, uint32_t n, CaptureBoardWrite* where = nullptr);
  // How often the channel's ring has been started since the board started.
  static uint32_t Starts(int channel);
  static bool Running(int channel);
  // Returns when the kernel has handled every wrap raised so far.
  static void Drain();
  // The board kind of the version word (1..4).
  static int Kind();
};

// Sends one command to a running board's control node (the peer's side):
// false when no board answers; else *answer holds its answer.
bool CaptureBoardAsk(const std::string& command, std::string* answer);

// Maps board memory into this process at its fixed address (a user of
// "/dev/mem"): the host address for `physical`, or null.
void* CaptureBoardMapMemory(int fd, uint32_t physical, uint32_t length);
