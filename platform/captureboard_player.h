#pragma once
// The capture board's stream player: what the board's encoder, VBI slicer
// and digital front end put into a running input's rings, played from the
// MPEG fixtures at their rate.
//
// Settings (fpgahost's environment):
//   "KELU_BOARD_MEDIA"     the fixtures' folder (fixture.m2v and fixture.mp2;
//                          fixture-pal.* for PAL); unset: no signal
//   "KELU_BOARD_STANDARD"  "NTSC" (default) or "PAL": the signal played
//   "KELU_BOARD_PACE"      "manual": frames only advance by the "play"
//                          command; anything else: one frame per frame
//                          period of the time base
//
// An input plays while its video ring runs; each (re)start of that ring
// begins at the fixture's next sequence header. Per frame period it writes
// the video units up to and including one picture, the audio frames due by
// then and, on the analog board, two VBI lines. Data goes into a ring first,
// then the event record that announces it.
//
// Event record (8 bytes, two big-endian words):
//   word 0: type << 24 | stream << 20 | (stamps: bit 32 of the stamp)
//   word 1: units: (ring start + (unit offset + 5) mod ring length) & 0x07FFFFFF
//           stamps: bits 0..31 of the stamp
// Types: 1 sequence header, 2 GOP, 3 I, 4 P, 5 B picture; 9 analog audio
// frame; 8 (or 10, "audioevent") audio PES; 0x80 time stamp; 0x8F channel
// change. Streams are the board kind's (kind 1: video 0, audio 1; kinds 2
// and 3: 2, 3; kind 4: input 0 2, 3, channel change 3; input 1 0, 1, 2).
// Stamps (analog board only, one before each picture's and each audio
// frame's record, on that stream): the encoder's 32-bit 27 MHz clock / 300,
// 90 kHz ticks in a 33-bit field, so they wrap after 14,316,557 ticks.
//
// Analog board: the video ring holds the elementary stream, the audio ring
// the MP2 frames (864 bytes), the VBI ring 48-byte line records: per frame
// line 21 of field 0 and of field 1, line type 5, bytes 4 and 5 the caption
// pair of that field (scripted, else 0x80 0x80), byte 46 0x80, byte 47 0x80
// (trailer 0), odd parity in bit 7 of bytes 2, 3 and 47.
//
// Digital boards play the satellite service's form: after each picture's
// coding extension the picture user data 00 00 01 B2 with the descriptors
// {6, 2, picture time} (the 27 MHz clock in the 38-bit layout, marker bits
// set), {2, 7, field flags of the picture's own extension}, one {3, 9, c1,
// c2} per field-1 pair and one {3, 10, c1, c2} per field-2 pair scripted for
// the picture, then a 0 length; each MP2 frame in an audio PES packet
// (stream 0xC0) whose time is the 90 kHz PTS at bytes 9..13 (flags 0x80
// 0x80 0x05) or, with "audioform <input> 27", the 27 MHz count in the PTS
// layout at bytes 6..10 (prefix 0x2).
//
// Control node commands (each answered "ok ..." or "error ..."):
//   play <frames>                      plays that many frame periods now
//   lock <input> 0|1                   signal lost (nothing written, the
//                                      programme runs on) or back (resumes
//                                      at the next sequence header); the
//                                      front end follows: the tuner's and
//                                      decoder's lock on the analog board,
//                                      the input's status register
//                                      (kCaptureBoardFrontEndStatus) on
//                                      the digital ones, set while a
//                                      fixture plays
//   stall <input> <frames>             writes nothing for that many frames,
//                                      then goes on where it was
//   clock <input> <delta>              adds delta (signed) to the 27 MHz clock
//   caption <input> <field> <per picture> <hex pairs>
//                                      queues caption bytes of field 0 or 1
//   audioevent <input> 8|10            the audio PES record's type
//   audioform <input> 90|27            the audio PES time's form
//   channelchange <input>              the next frame begins with a 0x8F
//   trace player                       one line of counts per input
#include <cstdint>
#include <string>

constexpr uint8_t kBoardEventSequence = 1;
constexpr uint8_t kBoardEventGop = 2;
constexpr uint8_t kBoardEventIPicture = 3;
constexpr uint8_t kBoardEventPPicture = 4;
constexpr uint8_t kBoardEventBPicture = 5;
constexpr uint8_t kBoardEventAudioPes = 8;
constexpr uint8_t kBoardEventAudioFrame = 9;
constexpr uint8_t kBoardEventAudioPesAlt = 10;
constexpr uint8_t kBoardEventStamp = 0x80;
constexpr uint8_t kBoardEventChannelChange = 0x8F;
constexpr uint32_t kBoardEventPositionMask = 0x07FFFFFF;
// The encoder reports a unit's position this many bytes into it.
constexpr uint32_t kBoardEventPositionLead = 5;
constexpr uint32_t kBoardVbiLineBytes = 48;

// Word 1 of a unit's record for a unit at `offset` of the ring.
uint32_t CaptureBoardEventPosition(uint32_t ringStart, uint32_t ringLength, uint32_t offset);

class CaptureBoardPlayer {
 public:
  // Loads the fixtures and, unless paced by hand, starts the pacing thread;
  // adds the commands to the control node. Without "KELU_BOARD_MEDIA" the
  // board has no signal (true). False with *error when a fixture is unusable.
  static bool Start(std::string* error);
  static void Stop();
  // Plays `frames` frame periods on every input; returns once the kernel has
  // handled the wraps they raised.
  static void Play(uint32_t frames);
  // A control node command (see above); false when not the player's.
  static bool Command(const char* request, std::string* answer);
};
